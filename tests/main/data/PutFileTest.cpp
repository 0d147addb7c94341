// The put-file (download file) writers: a golden file over every line kind of the shipped layouts
// and the record count of the put run over it, the selection rule, the Part's edge cases as a table
// of layouts, the hostile-text round trip through the record tokenizer, and the file written beside
// and renamed into place under failing writes and renames.
#include "common/scheduler/PutFileText.h"
#include "main/data/MenuData.h"
#include "platform/FakeUi.h"
#include "platform/FaultPoint.h"
#include "platform/Ini.h"
#include "tests/main/data/DataTestSupport.h"

#include <gtest/gtest.h>

using namespace datatest;

namespace {

// Builds a scale entry whose values can be told apart in the written line. Link kind 3 is the
// serial link and gets a speed of 9600; other kinds get 0.
DownloadScaleEntry Scale(const char* address, uint8_t link, int32_t model)
{
    DownloadScaleEntry e;
    // Clearing the whole entry first supplies the terminating zeros, since each strncpy below
    // copies at most one byte less than its field holds.
    std::memset(&e, 0, sizeof e);
    std::strncpy(e.szName, "Counter", sizeof e.szName - 1);
    e.byLinkKind = link;
    std::strncpy(e.szAddress, address, sizeof e.szAddress - 1);
    e.wPort = 20304;
    std::strncpy(e.szText2, "second", sizeof e.szText2 - 1);
    e.nSpeed = link == 3 ? 9600 : 0;
    e.wTiming = 1234; // the writer prints 3000 and 3 whatever the entry holds
    e.byRepeat = 9;
    e.wValue124 = 100;
    e.nModel = model;
    e.wValue132 = 132;
    e.wValue134 = 134;
    e.wValue136 = 136;
    e.nVersionMajor = 1;
    e.nVersionMinor = 7;
    e.nVersion2 = 205;
    e.nVersionEntry = 3;
    return e;
}

// For the fixed character arrays of the records. A longer text is cut without notice, and a text
// of exactly the field's size leaves no terminating zero, a case LayoutCases relies on with its
// label of 30 characters.
template <class T> void SetText(T& field, const std::string& text)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

// One record of every code-table kind, filled with recognisable values.
void FillTables(CTableStore& t)
{
    // Replace takes an array of record pointers, and &rec serves as an array of one. Each kind
    // therefore ends up with a single record, on which the line and record counts of the golden
    // test are based.
    auto put = [&t](TableKind kind, const void* rec) { t.Replace(kind, &rec, 1); };
    DiscountRecord d{};
    d.wSequence = 1;
    d.DEPT_CODE = 2;
    d.DATA_PLU = 70000;
    SetText(d.DATA_NAME, "Half price");
    d.DATA_TYPE = 1;
    d.DATA_DCTYPE = 3;
    d.DATA_TARGET1 = 4;
    d.DATA_VALUE1 = 500;
    d.DATA_TARGET2 = 6;
    d.DATA_VALUE2 = -7;
    d.DATA_STARTYEAR = 24;
    d.DATA_STARTMONTH = 5;
    d.DATA_STARTDAY = 1;
    d.DATA_ENDYEAR = 24;
    d.DATA_ENDMONTH = 12;
    d.DATA_ENDDAY = 31;
    d.DATA_STARTTIME[0] = 9;
    d.DATA_STARTTIME[1] = 30;
    d.DATA_ENDTIME[0] = 255;
    d.DATA_ENDTIME[1] = 255;
    d.DATA_ENDTIME[2] = 255;
    d.DATA_WEEK = 49;
    d.DATA_FSP = 1;
    put(TableKind::Discount, &d);
    // The same discount goes in again as a global one. The new sequence and name keep the two
    // lines apart in the golden file.
    d.wSequence = 2;
    SetText(d.DATA_NAME, "Weight");
    put(TableKind::GlobalDiscount, &d);
    DeptRecord dept{3, 4, {}};
    // The quote and the comma would end the field early if the writer did not escape or quote
    // them.
    SetText(dept.DEPT_NAME, "Bob\"s, best");
    put(TableKind::Dept, &dept);
    GroupRecord g{5, {}};
    SetText(g.GROUP_DESCRIPTION, "Beef");
    put(TableKind::Group, &g);
    TaxRateRecord tax{1, 2, 700};
    put(TableKind::TaxRate, &tax);
    LabelRecord label{6, {}};
    SetText(label.LABEL_MESSAGE, "Keep cool\r\nEat soon"); // a line break, escaped
    put(TableKind::Label, &label);
    OriginRecord o{7, {}};
    SetText(o.ORIGIN_TEXT, "Ireland");
    put(TableKind::Origin, &o);
    BarcodeRecord b{};
    b.BARCODE_NUM = 8;
    SetText(b.BARCODE_DESCRIPTION, "EAN-13 weight");
    b.BARCODE_TYPE = 2;
    b.BARCODE_FORMATNUM = 3;
    SetText(b.BARCODE_FORMAT, "20DDDDDPPPPPC");
    put(TableKind::Barcode, &b);
    TareRecord tare{};
    tare.TARE_CODE = 9;
    SetText(tare.TARE_NAME, "Tray");
    tare.TARE_TYPE = 1;
    tare.TARE_VALUE = 15;
    put(TableKind::Tare, &tare);
    PcsUnitRecord pcs{10, {}};
    SetText(pcs.PCSUNIT_UNIT, "pcs");
    put(TableKind::PcsUnit, &pcs);
    IngredientRecord ing{};
    ing.INGREDIENT_CODE = 11;
    // A bare LF, where the label above has CR LF, so that both forms of line break pass through
    // the golden file.
    SetText(ing.INGREDIENT_TEXT, "Water\nsalt");
    put(TableKind::Ingredient, &ing);
    NutritionRecord n{};
    n.NUTRITION_FACT_CODE = 12;
    n.NUTRITION_FACT_TYPE = 1;
    SetText(n.NUTRITION_FACT_DESCRIPTION, "Per 100 g");
    SetText(n.NUTRITION_FACT_SERVING_SIZE_TXT, "1 slice");
    SetText(n.NUTRITION_FACT_SERVING_PER, "8");
    n.NUTRITION_FACT_CALORIES = 101;
    n.NUTRITION_FACT_ETC = 115;
    n.NUTRITION_FACT_BASE_SIZE = 100;
    n.NUTRITION_FACT_SERVING_SIZE = 25;
    n.NUTRITION_FACT_UNIT = 2;
    put(TableKind::Nutrition, &n);
    TraceabilityRecord tr{};
    tr.TRACEABILITY_CODE = 13;
    SetText(tr.TRACEABILITY_TEXT, "Batch 7");
    tr.COUNTRY_CODE_BORN = 372;
    tr.COUNTRY_CODE_BRED = 826;
    tr.SLAUGHTERHOUSE_CODE = 14;
    tr.CUTTING_HALL_CODE = 15;
    put(TableKind::Traceability, &tr);
    CountryRecord c{372, {}};
    SetText(c.COUNTRY_TEXT, "Ireland");
    put(TableKind::Country, &c);
    SlaughterhouseRecord sh{14, 372, {}};
    SetText(sh.SLAUGHTERHOUSE_TEXT, "North");
    put(TableKind::Slaughterhouse, &sh);
    CuttingHallRecord ch{15, 372, {}};
    SetText(ch.CUTTING_HALL_TEXT, "South");
    put(TableKind::CuttingHall, &ch);
    StoreRecord st{};
    st.STORE_NO = 16;
    SetText(st.STORE_NAME, "Corner");
    SetText(st.STORE_TEL, "555-0100");
    SetText(st.STORE_TEXT, "Open 8-20");
    put(TableKind::Store, &st);
    CustomerRecord cu{};
    cu.CUSTOMER_NO = 17;
    SetText(cu.CUSTOMER_NAME, "A. Smith");
    SetText(cu.CUSTOMER_ADDRESS1, "1 Main St");
    SetText(cu.CUSTOMER_TEL, "555-0101");
    cu.CUSTOMER_CREDIT = 70000;
    put(TableKind::Customer, &cu);
    ScrollRecord sc{};
    sc.SCROLL_NO = 18;
    sc.SCROLL_EFFECT = 2;
    SetText(sc.SCROLL_WEEK, "1111100");
    sc.SCROLL_DAILY = 1;
    // Outside quotes the semicolon would end the record, and the percent sign must come through as
    // text and not act as a format.
    SetText(sc.SCROLL_MESSAGE, "Fresh today; 50% off");
    sc.SCROLL_STARTDATE[0] = 24;
    sc.SCROLL_STARTDATE[1] = 5;
    sc.SCROLL_STARTDATE[2] = 6;
    sc.SCROLL_ENDDATE[0] = 24;
    sc.SCROLL_ENDDATE[1] = 6;
    sc.SCROLL_ENDDATE[2] = 30;
    sc.SCROLL_STARTTIME[0] = 8;
    sc.SCROLL_ENDTIME[0] = 20;
    sc.SCROLL_USE = 1;
    sc.SCROLL_SPEED = 3;
    put(TableKind::Scroll, &sc);
    UserRecord u{};
    u.USER_NO = 19;
    SetText(u.USER_NAME, "Ann");
    SetText(u.USER_NICKNAME, "ann");
    SetText(u.USER_PASSWORD, "pw\\1");
    u.USER_LEVEL = 2;
    put(TableKind::User, &u);
    ScannerRecord scan{};
    scan.SCANNER_NO = 20;
    SetText(scan.SCANNER_CODE, "4001234567890");
    scan.SCANNER_DEPARTNO = 1;
    scan.SCANNER_PLUNO = 70001;
    // The scanner line does not carry the name, so this text turning up in the output would show a
    // field too many.
    SetText(scan.SCANNER_PLUNAME, "not written");
    put(TableKind::Scanner, &scan);
    ShopCaptionRecord cap{21, {}};
    SetText(cap.CAPTION_TEXT, "Total");
    put(TableKind::ShopCaption, &cap);
}

// An item with its key in fields 1 and 2 and a line break in field 30. The layout carries field 99
// but not 110, so the text of 110 must not reach the file.
PluRow Item(int dept, int plu, const std::string& name)
{
    PluRow row;
    row.Set(1, std::to_string(dept));
    row.Set(2, std::to_string(plu));
    row.Set(3, name);
    row.Set(6, "1299");
    row.Set(30, "Line one\r\nline two");
    row.Set(99, "extra");
    row.Set(110, "not carried");
    return row;
}

// Reads a put file back the way every reader does: the record tokenizer over the lines, then each
// token's text. Only completed records.
std::vector<std::vector<std::string>> ReadRecords(CSchedulerInfo& engine, const fs::path& path)
{
    std::vector<std::vector<std::string>> out;
    // Binary mode keeps the CR of each CR LF on every platform; it is then taken off by hand
    // before the line reaches the tokenizer.
    std::ifstream in(path, std::ios::binary);
    Tokens tokens;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Until a record is complete its tokens stay in place for the next line, so they are
        // cleared only after a record has been stored. An unfinished record at the end of the file
        // is not returned.
        if (!engine.Tokenize(line, tokens, 0))
            continue;
        std::vector<std::string> record;
        // Escapes come off in two stages: the tokenizer removes the backslashes of the quoted
        // text, then UnescapePutText turns the & marks back into characters. The order is the
        // reverse of writing.
        for (const std::string& t : tokens)
            record.push_back(UnescapePutText(t));
        out.push_back(record);
        tokens.clear();
    }
    return out;
}

// A text as it reads back: every CR LF pair of it (one pass from the left) as LF.
std::string LfOnly(const std::string& t)
{
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Only a CR directly before an LF is skipped. The result is not scanned again, so CR CR LF
        // becomes CR LF and not a single LF, which is also how the writer pairs them.
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')
            continue;
        out += t[i];
    }
    return out;
}

class PutFile : public ::testing::Test {
protected:
    void SetUp() override { Init(); }
    // Starts over with a new CMenuData that reads the definitions and settings from disk. Scales,
    // items, tables and the selection given to the old object are gone afterwards, so a test that
    // needs them must set them after this call.
    void Init()
    {
        m_data =
            std::make_unique<CMenuData>(CSettings::For(m_f.Program().string(), m_f.Documents().string()));
        m_data->InitScheduler();
        m_data->LoadCommSettings();
    }
    // Replaces the definition line (or record) that starts with `start` by `text` and reloads.
    void ReplaceDefine(const std::string& start, const std::string& text)
    {
        const fs::path def = m_f.Program() / "config" / "UN" / "Define.def";
        std::string all = ReadFile(def);
        const std::size_t at = all.find(start);
        ASSERT_NE(at, std::string::npos) << start;
        // A definition ends at a semicolon followed by a newline, so a record spread over several
        // lines is replaced whole. The newline stays: text has to bring its own semicolon, and an
        // empty text leaves a blank line.
        const std::size_t end = all.find(";\n", at);
        all.replace(at, end + 1 - at, text);
        WriteFile(def, all);
        Init();
    }
    void FillAll()
    {
        const DownloadScaleEntry scales[] = {Scale("127.0.0.2", 1, 300), Scale("", 3, 1200)};
        m_data->SetScaleList(scales);
        m_data->Plu().Rows() = {Item(1, 100, "Steak"), Item(1, 101, "Ham \"sliced\"")};
        FillTables(m_data->Tables());
    }
    // The fixture does not create these folders; MakePutFile has to. The digits in the name are
    // the moment m_clock is set to.
    fs::path Put() const { return m_f.Root() / "out" / "PutData" / "Down_20240506070809.dat"; }

    Folders m_f;
    // A fixed time keeps anything taken from the clock the same in each run, as the comparison
    // with the golden file requires.
    plat::FakeClock m_clock{plat::DateTime(2024, 5, 6, 7, 8, 9)};
    plat::ScopedFakeUi m_ui;
    // Declared last and so destroyed first, while the fake clock and the fake user interface are
    // still there.
    std::unique_ptr<CMenuData> m_data;
};

TEST_F(PutFile, EveryKindOfTheShippedLayoutsAsTheGoldenFile)
{
    FillAll();
    // Selection 1 means every kind, so the selective run below writes the complete file.
    m_data->SetDownloadSelection(1);
    ASSERT_EQ(m_data->MakePutFile(Put().string(), 1), 1);
    const std::string golden =
        ReadFile(SourceDir() / "tests" / "main" / "data" / "golden" / "put_all_kinds.dat");
    const std::string written = ReadFile(Put());
    // The golden text was read before this point, so the run that rewrites the file still compares
    // with the old one. The new file counts from the next run on.
    if (std::getenv("NV_UPDATE_GOLDEN"))
        WriteFile(SourceDir() / "tests" / "main" / "data" / "golden" / "put_all_kinds.dat", written);
    EXPECT_EQ(written, golden);
    EXPECT_TRUE(m_ui.Prompts().empty());
    // Every line ends in CR LF, and only there.
    std::size_t lines = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\n') {
            ++lines;
            EXPECT_TRUE(i > 0 && written[i - 1] == '\r') << "at byte " << i;
        }
    }
    // header, shop, 2 scales, 2 items, 22 code-table kinds (each one record)
    EXPECT_EQ(lines, 28u);
    // The put run counts the data records: the items and one record of each code table.
    EXPECT_EQ(CPutRecordIndex::CountPutRecords(Put().string(), m_data->Scheduler()), 24);
    CPutRecordIndex index;
    EXPECT_EQ(index.IndexPutRecords(Put().string(), m_data->Scheduler()), 24);
    EXPECT_EQ(index.LineOf(1), 5);
    EXPECT_EQ(index.LineOf(24), 28);
}

TEST_F(PutFile, SelectionRule)
{
    struct Case {
        const char* name;
        int selective;
        int selection;
        std::vector<std::string> kinds; // record codes of the DT lines, in order
    };
    // One code for each data line: 414005 twice for the two items, then 414006 to 414027 for the
    // 22 code tables.
    const std::vector<std::string> all = {"414005", "414005", "414006", "414007", "414008", "414009",
                                          "414010", "414011", "414012", "414013", "414014", "414015",
                                          "414016", "414017", "414018", "414019", "414020", "414021",
                                          "414022", "414023", "414024", "414025", "414026", "414027"};
    // The selection matters only while selective is 1, as the last row shows: 131 picks
    // departments in the first row but changes nothing there. A selection that matches no kind
    // still produces a file, with the head lines alone.
    const Case cases[] = {
        {"selective, departments only", 1, 131, {"414007"}},
        {"selective, items only", 1, 111, {"414005", "414005"}},
        {"selective, global discounts", 1, 122, {"414026"}},
        {"selective, the captions' own value", 1, 156, {"414027"}},
        {"selective, a selection of no kind", 1, 999, {}},
        {"selective, every kind", 1, 1, all},
        {"not selective", 0, 131, all},
    };
    FillAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_data->SetDownloadSelection(c.selection);
        ASSERT_EQ(m_data->MakePutFile(Put().string(), c.selective), 1);
        std::vector<std::string> heads, kinds;
        for (const auto& r : ReadRecords(m_data->Scheduler(), Put())) {
            heads.push_back(r[0]);
            // Index 2 holds the record code. The checked access makes a DT record that is too
            // short fail the test and not read past its end.
            if (r[0] == "DT")
                kinds.push_back(r.at(2));
        }
        // Header, shop and both scales are always there, first.
        ASSERT_GE(heads.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(heads.begin(), heads.begin() + 4),
                  (std::vector<std::string>{"HD", "SH", "SC", "SC"}));
        EXPECT_EQ(kinds, c.kinds);
    }
}

// The Part's cases of single layouts: the label line (414010) laid out anew for each.
TEST_F(PutFile, LayoutCases)
{
    struct Case {
        const char* name;
        std::string layout;  // the items of DT_LINE_LABEL
        std::string typeDef; // replaces the L3 define of 402072 ("" keeps it)
        std::vector<std::string> labels;
        std::string expected; // the label lines
    };
    // The beginning of the shipped definition, used by ReplaceDefine to find it; it must match the
    // text in Define.def character for character.
    const std::string l402072 = "\"DT\",\"L3\",402072,";
    // A layout item is a text, a code and two zeros. With code 0 the text is literal, percent
    // signs included, so "A%d," prints as it stands. Any other code here names a field whose value
    // goes through the text as a format. If that cannot be done the item prints nothing, but the
    // items after it still do, which the lone | shows.
    const Case cases[] = {
        {"all literal: one identical line per record",
         "\"A%d,\",0,0,0,\"B\",0,0,0",
         "",
         {"x", "y"},
         "A%d,B\r\nA%d,B\r\n"},
        {"all literal, empty list: no line", "\"A\",0,0,0", "", {}, ""},
        {"no items: CR LF per record", "", "", {"x", "y"}, "\r\n\r\n"},
        {"a line break becomes &CR&", "\"%s\",402072,0,0", "", {"ab\r\ncd\ne\rf"}, "ab&CR&cd&CR&e\rf\r\n"},
        {"numeric type prints the leading number",
         "\"%d\",402072,0,0",
         "\"DT\",\"L3\",402072,0,0,\"L\",30,0,0,0,0,\"\",\"\",\"DT_LABEL_MESSAGE\";",
         {"24-05-01", "Keep\ncool"},
         "24\r\n0\r\n"},
        {"a text of the whole field width, nothing after it",
         "\"[%s]\",402072,0,0",
         "",
         {"123456789012345678901234567890"},
         "[123456789012345678901234567890]\r\n"},
        {"a field the kind does not fill has an empty value", "\"<%d>\",402081,0,0", "", {"12x"}, "<0>\r\n"},
        {"a form with two conversions gives nothing", "\"%s%s\",402072,0,0,\"|\",0,0,0", "", {"x"}, "|\r\n"},
        {"a field without a format gives nothing", "\"%s\",409999,0,0,\"|\",0,0,0", "", {"x"}, "|\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty layout also drops the comma before it, leaving a definition with no items at
        // all and not one with an empty item.
        ReplaceDefine("\"DT\",\"FS\",414010,", "\"DT\",\"FS\",414010,0,0,\"DT_LINE_LABEL\"" +
                                                   (c.layout.empty() ? std::string() : "," + c.layout) + ";");
        if (!c.typeDef.empty())
            ReplaceDefine(l402072, c.typeDef);
        // The labels are set only now, because each ReplaceDefine above ends in a new CMenuData
        // with empty tables.
        std::vector<LabelRecord> recs;
        for (const std::string& t : c.labels) {
            LabelRecord r{1, {}};
            SetText(r.LABEL_MESSAGE, t);
            recs.push_back(r);
        }
        // Pointers are taken once recs is complete; taken earlier, they could dangle when
        // push_back moves the records.
        std::vector<const void*> ptrs;
        for (const auto& r : recs)
            ptrs.push_back(&r);
        m_data->Tables().Replace(TableKind::Label, ptrs.data(), ptrs.size());
        m_data->SetDownloadSelection(134);
        ASSERT_EQ(m_data->MakePutFile(Put().string(), 1), 1);
        const std::string text = ReadFile(Put());
        // header and shop lines come first (no scales here)
        const std::size_t second = text.find("\r\n", text.find("\r\n") + 2);
        ASSERT_NE(second, std::string::npos);
        EXPECT_EQ(text.substr(second + 2), c.expected);
        // back to the shipped definitions for the next case
        WriteFile(m_f.Program() / "config" / "UN" / "Define.def",
                  ReadFile(SourceDir() / "resources" / "config" / "UN" / "Define.def"));
        Init();
    }
}

TEST_F(PutFile, ScalePortBySerialOrNetworkLink)
{
    const DownloadScaleEntry scales[] = {Scale("127.0.0.2", 1, 300), Scale("", 3, 1200)};
    m_data->SetScaleList(scales);
    ASSERT_TRUE(plat::Ini::WriteString((m_f.Norvale() / "Config" / "VrkIP.ini").string(), "COMMUNICATION",
                                       "RS232C port", "4"));
    // The port is taken over when the settings are loaded, so a new object is needed after the
    // change to the file, and the scale list has to be handed to it again.
    m_data = std::make_unique<CMenuData>(CSettings::For(m_f.Program().string(), m_f.Documents().string()));
    m_data->InitScheduler();
    m_data->LoadCommSettings();
    m_data->SetScaleList(scales);
    ASSERT_EQ(m_data->MakePutFile(Put().string(), 1), 1);
    const auto records = ReadRecords(m_data->Scheduler(), Put());
    // Header, shop and the two scales. Items and tables are empty here, so there are no data
    // lines.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2][1], "127.0.0.2");
    EXPECT_EQ(records[2][2], "20304"); // the entry's own port
    // Both entries carry port 20304, so the 4 can come only from the settings; link kind 3 makes
    // the difference.
    EXPECT_EQ(records[3][2], "4");     // the RS-232 port of the settings
}

TEST_F(PutFile, EscapeLineBreaks)
{
    EXPECT_EQ(CMenuData::EscapeLineBreaks("a\r\nb\nc\rd"), "a&CR&b&CR&c\rd");
    // The first LF gives one mark, the CR LF pair after it one more and not two, and the CR at the
    // end stays because no LF follows.
    EXPECT_EQ(CMenuData::EscapeLineBreaks("\n\r\n\r"), "&CR&&CR&\r");
    EXPECT_EQ(CMenuData::EscapeLineBreaks("plain"), "plain");
}

// Every text reads back exactly as it was written (a CR LF pair as LF), and a record stays one
// record: the count of data records is the count of items whatever their texts hold.
TEST_F(PutFile, HostileTextsRoundTrip)
{
    // Besides the characters that need escaping, the list holds texts that already look like
    // marks, such as &CR& and &#. Reading back must not mistake them for line breaks or escapes.
    const std::vector<std::string> texts = {
        "Bob\"s, best",
        "back\\slash",
        "ends with a backslash\\",
        "\\\"",
        "semi;colon, comma",
        "// not a comment",
        "two\nlines",
        "dos\r\nlines",
        "lone\rcarriage return",
        "&CR&",
        "a literal &CR& inside",
        "&&CR&",
        "&#",
        "&#CR&",
        "&\n",
        "&CR\n",
        "&CR\r\n&",
        "Salt & Pepper",
        "&",
        "&&&",
        "  blanks  around  ",
        "\ttab",
        "\"",
        "\"\"\"",
        "Ümlaut, 한국어, ½",
        "%d %s %%",
        "",
        "\n",
        "\r\n\r\n",
    };
    std::vector<PluRow> rows;
    int plu = 1;
    for (const std::string& t : texts) {
        PluRow row = Item(1, plu++, t);
        row.Set(30, t);
        // Two copies in one field show that an escape at the end of the first does not swallow
        // what follows it.
        row.Set(96, t + "|" + t);
        rows.push_back(row);
    }
    m_data->Plu().Rows() = rows;
    std::vector<DeptRecord> depts;
    for (const std::string& t : texts) {
        // All rows share department 1. The texts are matched by position below, so this also
        // relies on the table writing its records in the order given.
        DeptRecord d{1, 0, {}};
        // The cut is at 28 bytes, not characters, and the comparison below cuts in the same way.
        SetText(d.DEPT_NAME, t.substr(0, std::min<std::size_t>(t.size(), 28)));
        depts.push_back(d);
    }
    std::vector<const void*> ptrs;
    for (const auto& d : depts)
        ptrs.push_back(&d);
    m_data->Tables().Replace(TableKind::Dept, ptrs.data(), ptrs.size());
    m_data->SetDownloadSelection(1);
    ASSERT_EQ(m_data->MakePutFile(Put().string(), 1), 1);

    auto normalised = [](const std::string& t) { return LfOnly(t); };
    const auto records = ReadRecords(m_data->Scheduler(), Put());
    std::size_t item = 0, dept = 0;
    for (const auto& r : records) {
        if (r[0] != "DT")
            continue;
        if (r[2] == "414005") {
            ASSERT_LT(item, texts.size());
            const std::string& t = texts[item++];
            SCOPED_TRACE("item text: " + t);
            // Checked before any index is used. A quote or comma that got through unescaped would
            // split a field and change the count.
            ASSERT_EQ(r.size(), 69u);                  // DT, DT, the code and the 66 fields of the layout
            // The position is not simply the field number plus two, because the layout leaves some
            // numbers out: field 3 is at 5, but field 30 is at 29 and field 96 at 66.
            EXPECT_EQ(r[5], normalised(t));            // field 3
            EXPECT_EQ(r[29], normalised(t));           // field 30
            EXPECT_EQ(r[66], normalised(t + "|" + t)); // field 96
            EXPECT_EQ(r[67], "extra");                 // field 99: the fields after it stay in place
        } else if (r[2] == "414007") {
            ASSERT_LT(dept, depts.size());
            const std::string t = texts[dept++];
            SCOPED_TRACE("department name: " + t);
            ASSERT_EQ(r.size(), 6u);
            EXPECT_EQ(r[5], normalised(t.substr(0, std::min<std::size_t>(t.size(), 28))));
        }
    }
    EXPECT_EQ(item, texts.size());
    EXPECT_EQ(dept, texts.size());
    EXPECT_EQ(CPutRecordIndex::CountPutRecords(Put().string(), m_data->Scheduler()),
              static_cast<int>(texts.size() * 2));
    // Texts without anything to escape are written unchanged.
    const std::string file = ReadFile(Put());
    EXPECT_NE(file.find(",\"Salt & Pepper\","), std::string::npos);
    EXPECT_NE(file.find(",\"Ümlaut, 한국어, ½\","), std::string::npos);
}

TEST_F(PutFile, EscapesReadBackForEveryShortText)
{
    // Every text of up to four characters from the alphabet that makes escapes.
    const std::string alphabet = "&#CR\r\n\"\\x";
    std::vector<std::string> texts = {""};
    for (int len = 1; len <= 4; ++len) {
        // The longer texts collect in a list of their own, because adding to texts while the loop
        // below walks over it would invalidate the loop.
        std::vector<std::string> next;
        for (const std::string& t : texts)
            if (t.size() == static_cast<std::size_t>(len - 1))
                for (char c : alphabet)
                    next.push_back(t + c);
        texts.insert(texts.end(), next.begin(), next.end());
    }
    for (const std::string& t : texts) {
        const std::string expected = LfOnly(t);
        // The tokenizer's view of a quoted field: the backslashes of step 3 removed.
        Tokens tokens;
        const std::string line = "\"" + EscapePutText(t, true) + "\";";
        // Put files are read line by line, so a raw LF inside a field would tear its record in
        // two.
        ASSERT_EQ(line.find('\n'), std::string::npos) << t;
        ASSERT_TRUE(m_data->Scheduler().Tokenize(line, tokens, 0)) << t;
        // One token means that no quote or backslash of the text ended the field early.
        ASSERT_EQ(tokens.size(), 1u) << t;
        EXPECT_EQ(UnescapePutText(tokens[0]), expected) << t;
    }
}

TEST_F(PutFile, RefusalsLeaveNoFile)
{
    FillAll();
    // A listed code that is no define: the message, and no file (not even the kinds before it).
    ReplaceDefine("\"DT\",\"FS\",414008,", "");
    // Not selective, so every kind is due and the run is bound to reach the missing 414008.
    EXPECT_EQ(m_data->MakePutFile(Put().string(), 0), 0);
    EXPECT_FALSE(fs::exists(Put()));
    ASSERT_EQ(m_ui.Prompts().size(), 1u);
    EXPECT_EQ(m_ui.Prompts()[0].text, "Error MakePutFile");
    EXPECT_EQ(m_ui.Prompts()[0].type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    // Define 415002 missing: no file, no message.
    ReplaceDefine("\"DT\",\"FF\",415002,", "");
    // 414008 is still missing as well. That no message appears shows that 415002 is looked up
    // before the data kinds.
    EXPECT_EQ(m_data->MakePutFile(Put().string(), 0), 0);
    EXPECT_FALSE(fs::exists(Put()));
    EXPECT_EQ(m_ui.Prompts().size(), 1u);
    EXPECT_FALSE(fs::exists(Put().parent_path())); // nothing was created
}

TEST_F(PutFile, FolderCreatedWithItsParentsAndUnwritableFolderReported)
{
    const fs::path deep = m_f.Root() / "a" / "b" / "c" / "Down.dat";
    EXPECT_EQ(m_data->MakePutFile(deep.string(), 1), 1);
    EXPECT_TRUE(fs::exists(deep));
    EXPECT_TRUE(m_ui.Prompts().empty());
    // A folder that is a file: reported, 0.
    WriteFile(m_f.Root() / "blocker", "x");
    EXPECT_EQ(m_data->MakePutFile((m_f.Root() / "blocker" / "Down.dat").string(), 1), 0);
    ASSERT_EQ(m_ui.Prompts().size(), 1u);
    EXPECT_NE(m_ui.Prompts()[0].text.find("The download file cannot be written"), std::string::npos);
}

// Each write and rename failing in turn: the file is the old one or the complete new one, never a
// part, no part file is left, and a failure is said to the user.
TEST_F(PutFile, FailingWritesAndRenames)
{
    FillAll();
    m_data->SetDownloadSelection(1);
    ASSERT_EQ(m_data->MakePutFile(Put().string(), 1), 1);
    const std::string complete = ReadFile(Put());
    // Lets the first file operation fail, then the second, and so on, until a run has fewer
    // operations than nth and nothing fails. With three operations the rounds 1 to 3 would fail
    // and round 4 would end the loop.
    for (long nth = 1;; ++nth) {
        SCOPED_TRACE("failing call " + std::to_string(nth));
        WriteFile(Put(), "old contents\r\n");
        const std::size_t prompts = m_ui.Prompts().size();
        // Armed only after the old contents are written, so that operations of the test itself do
        // not count towards nth.
        plat::ArmFaultPoint(plat::kFaultFiles, nth);
        const int result = m_data->MakePutFile(Put().string(), 1);
        const long failures = plat::FaultPointFailures();
        // Disarmed before the checks, so the armed failure cannot hit the files they read.
        plat::DisarmFaultPoint();
        EXPECT_FALSE(fs::exists(Put().string() + ".part"));
        if (failures == 0) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(ReadFile(Put()), complete);
            // Ending in the first round would mean that the fault point was never reached and that
            // the test had proved nothing.
            EXPECT_GT(nth, 1) << "no write was made to fail";
            break;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ReadFile(Put()), "old contents\r\n");
        EXPECT_EQ(m_ui.Prompts().size(), prompts + 1);
        // Ends the loop if failures never stop, for example because the writer tries again without
        // limit.
        ASSERT_LT(nth, 20);
    }
}

} // namespace
