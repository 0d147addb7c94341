// Consistency of the definition set the program ships (resources/config): the engine loads it and
// every id that the data manager, the transfer logs and the job services rely on is there, with
// the right kind, a field format for every field code and forms the safe formatter accepts.
#include "common/scheduler/SchedulerInfo.h"
#include "platform/SafeFormat.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Loads a copy of the shipped configuration with the real engine and follows its ids from record
// to record. File formats lead to line layouts, layouts to field codes, and those to field formats
// and columns; the expected field codes per line kind are listed by PutValues. Layout and Render
// turn a layout into the line it would print, which the engine's own Tokenize then splits again.
// Other tests walk the property pages and save settings into the temporary copy. The last one
// reads the definition files line by line and compares them with the loaded tables.
std::vector<int32_t> Range(int32_t first, int32_t last)
{
    std::vector<int32_t> out;
    for (int32_t i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

// Joins the lists in the order given, without sorting or dropping repeats. Single codes can be
// mixed with Range spans, whose two ends both count.
std::vector<int32_t> Concat(std::initializer_list<std::vector<int32_t>> parts)
{
    std::vector<int32_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Field codes each put-file line kind fills; a layout field outside its kind's list would print
// the value of the field before it.
const std::map<int32_t, std::vector<int32_t>>& PutValues()
{
    // Built once, on the first call, and shared by the tests after that.
    static const std::map<int32_t, std::vector<int32_t>> values = [] {
        std::map<int32_t, std::vector<int32_t>> v;
        std::vector<int32_t> plu;
        // These are offsets from 401000, added in the loop body: 1 becomes 401001 and 100 becomes
        // 401100.
        for (int n : Concat({Range(1, 26),
                             {30, 31, 35},
                             Range(39, 46),
                             {50, 51, 55},
                             Range(60, 62),
                             Range(64, 66),
                             Range(68, 71),
                             Range(76, 81),
                             {85},
                             Range(90, 96),
                             {99, 100}}))
            plu.push_back(401000 + n);
        // Used for both 414006 and 414026. It holds 4 + 12 = 16 codes, so a line of either kind
        // must split into 19 tokens: the 16 values and three leading ones.
        const auto discount = Concat({{401001, 401002, 401004, 401010}, Range(402001, 402012)});
        v[414001] = {204001, 204002, 204003, 204009};
        v[414002] = Range(204001, 204008);
        // An empty list still checks something: a layout for this kind may hold literals only, and
        // a field item in it fails the comparison.
        v[414003] = {};
        v[414004] = Concat({Range(204010, 204011),
                            Range(204013, 204015),
                            {204017},
                            Range(204019, 204021),
                            Range(204024, 204027),
                            Range(204043, 204047)});
        v[414005] = plu;
        v[414006] = discount;
        v[414007] = Range(402041, 402043);
        v[414008] = Range(402051, 402052);
        v[414009] = Range(402061, 402064);
        v[414010] = Range(402071, 402072);
        v[414011] = Range(402081, 402082);
        v[414012] = Range(402091, 402095);
        v[414013] = Range(402111, 402114);
        v[414014] = Range(402121, 402122);
        v[414015] = Range(402131, 402132);
        v[414016] = Range(402141, 402163);
        v[414017] = Range(402301, 402306);
        v[414018] = Range(402401, 402402);
        v[414019] = Range(402411, 402413);
        v[414020] = Range(402421, 402423);
        v[414021] = Range(402431, 402434);
        v[414022] = Range(402451, 402458);
        v[414023] = Range(402481, 402495);
        v[414024] = Range(402501, 402505);
        v[414025] = Range(402521, 402524);
        v[414026] = discount;
        v[414027] = Range(402531, 402532);
        return v;
    }();
    return values;
}

// Field codes a transfer-log data line fills; any other field code takes its system value.
const std::set<int32_t> kLogDataFields = {204009, 204015, 204031, 204032, 204033, 204034,
                                          204035, 204036, 204037, 204038, 204039};
// The four holes matter. 204009 counts as filled only through the log rules, while 204015 is both
// a system value and a data field. 204031 lies above the range, so it is acceptable on a data line
// alone.
bool IsSystemValue(int32_t id)
{
    return id >= 204001 && id <= 204027 && id != 204009 && id != 204012 && id != 204016 && id != 204018;
}

// Letters of the fields that take an integer argument. The text letter 'S' is left out and tested
// by the callers.
bool IsNumberLetter(char c)
{
    return c == 'B' || c == 'L' || c == 'M' || c == 'W';
}

// One FS item: the form and the field code (0 for a literal).
struct LayoutItem {
    // For a literal this is the printed text itself; for a field it is a format string with one
    // conversion.
    std::string form;
    int32_t field;
};

class ShippedSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path source = fs::path(NV_SOURCE_DIR) / "resources" / "config";
        fs::create_directories(m_root / "program");
        // The tests need a copy because one of them rewrites Scheduler.cfg and saves property
        // values into it.
        fs::copy(source, m_root / "program" / "config", fs::copy_options::recursive);
        fs::create_directories(m_root / "documents");
        fs::create_directories(m_root / "common");
        ASSERT_TRUE(m_info.SetWorkDirectory((m_root / "program").string()));
        // The result is stored and not asserted here, so each test states for itself that it needs
        // a full load.
        m_init = m_info.Initialize();
    }
    fs::path Country() const { return m_root / "program" / "config" / "UN"; }

    std::vector<LayoutItem> Layout(int32_t id)
    {
        std::vector<LayoutItem> out;
        _recordhead* rec = nullptr;
        // The kind must be checked before the downcast, since the lookup hands back only the
        // common record head. An unknown id, a record of another kind and a layout without items
        // all give an empty list; a caller that must tell them apart has to look up the record
        // itself.
        if (!m_info.GetDefineById(id, rec) || rec->kind != "FS")
            return out;
        // The field code is the first entry of textList, and an item without entries becomes field
        // 0, a literal.
        for (const auto& item : static_cast<_define_fs*>(rec)->items)
            out.push_back({item.text2, item.textList.empty() ? 0 : SchedAtoi(item.textList[0])});
        return out;
    }

    // Gives null for an unknown id as well as for a record that is not an FF, so callers assert
    // the pointer before using it.
    const _define_ff* FileFormat(int32_t id)
    {
        _recordhead* rec = nullptr;
        if (!m_info.GetDefine415(id, {}, rec) || rec->kind != "FF")
            return nullptr;
        return static_cast<const _define_ff*>(rec);
    }

    // The line a layout prints for sample values (numbers 7, texts "x"), as the writers build it.
    std::string Render(const std::vector<LayoutItem>& items)
    {
        std::string line;
        for (const auto& item : items) {
            if (item.field <= 0) {
                line += item.form;
                continue;
            }
            _fieldformat ff;
            // A field without a format adds nothing to the line, so its value is missing when the
            // tokens are counted.
            if (!m_info.GetFieldFormat(item.field, {}, ff))
                continue;
            const char letter = ff.typeLetter.empty() ? '\0' : ff.typeLetter[0];
            // Neither sample value contains a quote, comma or semicolon, so every separator in the
            // line comes from the layout. The argument type must fit the letter, because the
            // formatter refuses a mismatch.
            line += letter == 'S' ? plat::SafeFormatText(item.form, {std::string("x")})
                                  : plat::SafeFormatText(item.form, {std::int64_t{7}});
        }
        return line;
    }

    // The order of these members matters. The root path comes from the temporary folder, both
    // variables are built from that path, and all are in place before the engine is constructed.
    // Destruction runs backwards, so the engine goes first and the folder last.
    nvtest::TempFolder m_temp{"shipped"};
    fs::path m_root = m_temp.Path();
    nvtest::ScopedEnv m_documents{"NORVALE_DOCUMENTS", (m_root / "documents").string()};
    nvtest::ScopedEnv m_common{"NORVALE_COMMON_DOCUMENTS", (m_root / "common").string()};
    CSchedulerInfo m_info;
    int m_init = 0;
};

TEST_F(ShippedSet, LoadsWithTheEngine)
{
    EXPECT_EQ(m_init, 1);
    // A second load on a loaded engine must succeed too; the empty argument makes it use the
    // directory and file name already set.
    EXPECT_EQ(m_info.LoadDefinitions({}), 1);
    for (int kind = 2; kind <= 5; ++kind)
        EXPECT_GT(m_info.GetFileVersion(kind), 0) << "file kind " << kind;
    const auto& program = m_info.GetProgramSetting();
    EXPECT_EQ(program.country, "UN");
    EXPECT_EQ(program.lang, "0");
    EXPECT_EQ(program.dataFileFormatCode, 415002);
    EXPECT_EQ(program.commandFileFormatCode, 415003);
    EXPECT_EQ(program.transFileFormatCode, 415004);
    EXPECT_EQ(program.networkFileFormatCode, 415003);
    EXPECT_FALSE(program.title.empty());
    for (int kind : {12, 13, 14})
        EXPECT_FALSE(m_info.GetLogFilePath(kind).empty()) << "log kind " << kind;
}

TEST_F(ShippedSet, DownloadFormatListsEveryLineKindInOrder)
{
    ASSERT_EQ(m_init, 1);
    const _define_ff* ff = FileFormat(415002);
    ASSERT_NE(ff, nullptr);
    // The comparison is by position, so the 27 line kinds must be present, without repeats and in
    // ascending order.
    EXPECT_EQ(ff->array1, Range(414001, 414027));
    // array1 and array2 run in parallel: entry i of the second tells how often the line kind in
    // entry i of the first is printed. Equal sizes are asserted because the loop indexes both.
    ASSERT_EQ(ff->array2.size(), ff->array1.size());
    for (std::size_t i = 0; i < ff->array1.size(); ++i) {
        const int32_t code = ff->array1[i];
        _recordhead* rec = nullptr;
        EXPECT_TRUE(m_info.GetDefine414(code, {}, rec) && rec->kind == "FS") << code;
        // 241051 one line, 241060 one line per scale, 241053 one line per data row
        const int32_t step = code == 414004 ? 241060 : code <= 414003 ? 241051 : 241053;
        // For example 414002 must have 241051, 414004 must have 241060 and 414005 must have
        // 241053.
        EXPECT_EQ(ff->array2[i], step) << code;
    }
}

TEST_F(ShippedSet, PutLinesCarryTheirKindsFieldsAsOneRecord)
{
    ASSERT_EQ(m_init, 1);
    for (const auto& [code, fields] : PutValues()) {
        SCOPED_TRACE(code);
        const auto items = Layout(code);
        std::vector<int32_t> printed;
        for (const auto& item : items)
            if (item.field > 0)
                printed.push_back(item.field);
        // Multisets ignore the order of the fields on the line but still catch a field that is
        // printed twice or left out.
        EXPECT_EQ(std::multiset<int32_t>(printed.begin(), printed.end()),
                  std::multiset<int32_t>(fields.begin(), fields.end()));
        if (items.empty())
            continue;
        // The put run reads the file back with the record grammar: each line is exactly one record,
        // data lines start with DT,DT and carry one token per field after the record code.
        const std::string line = Render(items);
        Tokens tokens;
        EXPECT_TRUE(m_info.Tokenize(line, tokens)) << line;
        // Asserted rather than expected, because the next lines index the tokens.
        ASSERT_GE(tokens.size(), 2u) << line;
        const bool data = tokens[0] == "DT" && tokens[1] == "DT";
        EXPECT_EQ(data, code >= 414005) << line;
        if (code >= 414005) {
            // The three extra tokens are DT, DT and the record code. Kind 414027 has two fields,
            // so its line must give five tokens.
            EXPECT_EQ(tokens.size(), fields.size() + 3) << line;
            EXPECT_EQ(tokens[2], std::to_string(code));
        }
        EXPECT_EQ(line.back(), ';') << line;
    }
}

TEST_F(ShippedSet, EveryFieldItemHasAFormatAndAFittingForm)
{
    ASSERT_EQ(m_init, 1);
    const auto& fsIds = m_info.GetDefineTable().GetList(CSchedulerDefine::FS);
    ASSERT_FALSE(fsIds.empty());
    int fieldItems = 0;
    for (int32_t id : fsIds) {
        for (const auto& item : Layout(id)) {
            if (item.field <= 0)
                continue;
            ++fieldItems;
            SCOPED_TRACE(testing::Message()
                         << "layout " << id << " field " << item.field << " form " << item.form);
            _fieldformat ff;
            ASSERT_TRUE(m_info.GetFieldFormat(item.field, {}, ff));
            ASSERT_FALSE(ff.typeLetter.empty());
            const char letter = ff.typeLetter[0];
            ASSERT_TRUE(IsNumberLetter(letter) || letter == 'S') << ff.typeLetter;
            EXPECT_GT(ff.width, 0);
            // Exactly one conversion of the field's kind: the formatter refuses surplus, missing and
            // mismatched arguments.
            const plat::FormatArg number = std::int64_t{12};
            const plat::FormatArg text = std::string("ab");
            // This call alone fixes the count at one. A form without a conversion fails on a
            // surplus argument, and one with two fails on a missing argument.
            EXPECT_TRUE(plat::SafeFormat(item.form, {letter == 'S' ? text : number}).ok);
            EXPECT_FALSE(plat::SafeFormat(item.form, {letter == 'S' ? number : text}).ok);
            EXPECT_FALSE(plat::SafeFormat(item.form, {}).ok);
        }
    }
    // Guards against an empty pass: if the layouts came back without field items, the loops above
    // would check nothing and still succeed.
    EXPECT_GT(fieldItems, 200);
}

TEST_F(ShippedSet, EveryColumnAndValueTheWritersUseHasAFormat)
{
    ASSERT_EQ(m_init, 1);
    // A set, so a code shared by several line kinds is checked once.
    std::set<int32_t> ids(kLogDataFields.begin(), kLogDataFields.end());
    for (const auto& [code, fields] : PutValues())
        ids.insert(fields.begin(), fields.end());
    for (int32_t id : ids) {
        _fieldformat ff;
        EXPECT_TRUE(m_info.GetFieldFormat(id, {}, ff)) << id;
        // Only codes in this range need a column definition besides their format. 402111 needs
        // both, while 204010 needs just the format.
        if (id >= 401001 && id <= 402999) {
            _fielditem* column = nullptr;
            EXPECT_TRUE(m_info.GetColumnDefine(id, {}, column)) << id;
        }
    }
}

TEST_F(ShippedSet, LogFormatsHaveHeaderAndDataLines)
{
    ASSERT_EQ(m_init, 1);
    for (int32_t id : {415003, 415004}) {
        SCOPED_TRACE(id);
        const _define_ff* ff = FileFormat(id);
        ASSERT_NE(ff, nullptr);
        int headers = 0, data = 0;
        for (std::size_t g = 0; g < ff->array1.size(); ++g) {
            const int32_t step = ff->array2.at(g);
            _recordhead* rec = nullptr;
            // Stops the test on failure, since the record is dereferenced on the next line.
            ASSERT_TRUE(m_info.GetLayoutDefine(ff->array1[g], rec)) << ff->array1[g];
            EXPECT_EQ(rec->kind, "FS");
            // The comparisons add 0 or 1. A format needs at least one header line and exactly one
            // data line; a line with another step counts as neither.
            headers += step == 241051;
            data += step == 241053;
            for (const auto& item : Layout(ff->array1[g])) {
                if (item.field <= 0)
                    continue;
                // A data line can print the codes of kLogDataFields, any other line only 204009;
                // whatever is left must be a system value. So 204031 passes on a data line and
                // fails on a header, whereas 204001 passes on both.
                const bool filled =
                    step == 241053 ? kLogDataFields.count(item.field) > 0 : item.field == 204009;
                EXPECT_TRUE(filled || IsSystemValue(item.field)) << "field " << item.field;
            }
        }
        EXPECT_GE(headers, 1);
        EXPECT_EQ(data, 1);
    }
}

TEST_F(ShippedSet, CaptionsResolveInBothLanguages)
{
    ASSERT_EQ(m_init, 1);
    const std::vector<int32_t> needed = Concat({Range(116069, 116071),
                                                Range(116053, 116061),
                                                {116082},
                                                Range(116089, 116091),
                                                {116094, 116095, 116098, 116099},
                                                Range(116105, 116107)});
    // The first-language texts have to be collected before the switch below, because GetCaption
    // answers in the current language.
    std::map<int32_t, std::string> first;
    for (int32_t id : needed) {
        std::string text;
        EXPECT_TRUE(m_info.GetCaption(id, {}, text)) << id;
        first[id] = text;
    }
    // The language list of property 301004 switches LANG; its second entry selects the second texts.
    std::string second;
    ASSERT_TRUE(m_info.GetCaption(110012, {}, second));
    ASSERT_TRUE(m_info.SetPropertyString(0, 0, 301004, second));
    EXPECT_EQ(m_info.GetProgramSetting().lang, "1");
    for (int32_t id : needed) {
        // Declared inside the loop on purpose: a caption with an empty text leaves the output
        // untouched, so a text kept from the id before would hide the gap.
        std::string text;
        EXPECT_TRUE(m_info.GetCaption(id, {}, text)) << id;
        EXPECT_FALSE(text.empty()) << id;
    }
    std::string transmit;
    ASSERT_TRUE(m_info.GetCaption(116070, {}, transmit));
    // Finding a text for each id would also succeed if the language had not changed; this
    // difference rules that out for one caption.
    EXPECT_NE(transmit, first[116070]);
}

TEST_F(ShippedSet, PropertyPagesResolveToItemsWithTheirValues)
{
    ASSERT_EQ(m_init, 1);
    int items = 0;
    // The walk has three levels: the ids of a page are groups (PA), the ids of a group are items
    // (PI), and the ids of a LIST item are the captions of its entries. EDIT items have no entries
    // to check here.
    for (int32_t page : {351011, 351012}) {
        _propertyitem* rec = nullptr;
        ASSERT_TRUE(m_info.GetPropertyRecord(page, {}, rec)) << page;
        ASSERT_FALSE(rec->ids.empty());
        for (int32_t groupId : rec->ids) {
            _propertyitem* group = nullptr;
            ASSERT_TRUE(m_info.GetPropertyRecord(groupId, {}, group)) << groupId;
            EXPECT_EQ(group->kind, "PA");
            // rfind with position 0 can match only at the start, so this tests for a prefix. The
            // group names serve as section names in the settings file.
            EXPECT_EQ(group->name.rfind("PP_ASS_", 0), 0u) << group->name;
            for (int32_t itemId : group->ids) {
                SCOPED_TRACE(itemId);
                _propertyitem* item = nullptr;
                ASSERT_TRUE(m_info.GetPropertyRecord(itemId, {}, item));
                ++items;
                EXPECT_EQ(item->kind, "PI");
                ASSERT_TRUE(item->editType == "LIST" || item->editType == "EDIT") << item->editType;
                if (item->editType != "LIST")
                    continue;
                EXPECT_EQ(item->valueKind, "N");
                ASSERT_FALSE(item->ids.empty());
                std::set<std::string> texts;
                for (int32_t entry : item->ids) {
                    std::string text;
                    EXPECT_TRUE(m_info.GetCaption(entry, {}, text)) << entry;
                    texts.insert(text);
                }
                // Equal texts collapse in the set and make it smaller than the id list. A list
                // value is chosen by its caption text, so two entries with one text could not be
                // told apart.
                EXPECT_EQ(texts.size(), item->ids.size()) << "entries share a caption";
                EXPECT_GE(item->selectedIndex, 0);
                // selectedIndex is a position in ids, so it must lie between 0 and the size minus
                // one.
                EXPECT_LT(item->selectedIndex, static_cast<int32_t>(item->ids.size()));
            }
        }
    }
    EXPECT_GT(items, 20);
    // The file location stays off the database (2 would need a local database and query 413022).
    EXPECT_EQ(m_info.GetPropertyInt(301067, 0, 0), 0);
    EXPECT_EQ(m_info.GetPropertyString(301067, 0, 0), "Program folder");
    for (int32_t id :
         {301003, 301004, 301099, 301038, 301068, 301116, 301150, 301183, 301184, 301195, 301196}) {
        _propertyitem* item = nullptr;
        EXPECT_TRUE(m_info.GetPropertyRecord(id, {}, item)) << id;
    }
    _propertyitem* location = nullptr;
    ASSERT_TRUE(m_info.GetPropertyRecord(301067, {}, location));
    EXPECT_EQ(location->name, "PP_ITEM_FILELOCATION");
    // The shop name is reachable as a property and as a program setting, and both must give the
    // same value.
    EXPECT_EQ(m_info.GetPropertyString(301001, 0, 0), m_info.GetProgramSetting().shopName);
}

// Each settings page saves its own changed values, whichever page is saved first: a change on one
// page is not taken as saved when the other page was.
TEST_F(ShippedSet, EachSettingsPageSavesItsOwnChanges)
{
    ASSERT_EQ(m_init, 1);
    const std::string cfg = (m_root / "program" / "config" / "Scheduler.cfg").string();
    // The file is read as bytes before any change, so that each case can start from exactly the
    // shipped settings.
    const std::string original = [&] {
        std::ifstream in(cfg, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    struct Case {
        const char* name;
        std::vector<int32_t> order;
    };
    const Case cases[] = {{"program page first", {351011, 351012}},
                          {"connections page first", {351012, 351011}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before the engine below reads it.
        std::ofstream(cfg, std::ios::binary | std::ios::trunc) << original;
        // A new engine for each case, so no property value or modified mark carries over from the
        // other order of saving.
        CSchedulerInfo info;
        ASSERT_TRUE(info.SetWorkDirectory((m_root / "program").string()));
        ASSERT_EQ(info.Initialize(), 1);
        ASSERT_TRUE(info.SetPropertyString(0, 0, 301001, "Corner Shop")); // program page
        ASSERT_TRUE(info.SetPropertyString(0, 0, 301010, "192.168.7.9")); // connections page
        // The second connections value belongs to another group than the first, so saving the page
        // has to cover more than one section of the file.
        ASSERT_TRUE(info.SetPropertyString(0, 0, 301038, "DSN=local"));   // connections page, another group
        for (int32_t page : c.order)
            EXPECT_EQ(info.SavePropertyValues({}, page), 1) << page;
        // The mark covers the whole table and drops to 0 only when both pages are saved.
        EXPECT_EQ(info.GetPropertyTable().GetModified(), 0);
        // Reads the settings file and not the property table, so it shows what was really written.
        EXPECT_EQ(CSchedulerInfo::GetProfileString(cfg, "PP_ASS_PROGRAMSET", "PP_ITEM_SHOPNAME", ""),
                  "Corner Shop");
        EXPECT_EQ(CSchedulerInfo::GetProfileString(cfg, "PP_ASS_NETWORKSET", "PP_ITEM_UPLINKIP", ""),
                  "192.168.7.9");
        EXPECT_EQ(CSchedulerInfo::GetProfileString(cfg, "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", ""),
                  "DSN=local");

        // Saving a page again, with nothing changed on it, writes nothing.
        const auto stamp = fs::last_write_time(cfg);
        // Leaves a change pending on the connections page while the program page is saved. That
        // save must still return 1, yet neither touch the file nor clear the mark.
        ASSERT_TRUE(info.SetPropertyString(0, 0, 301011, "20304")); // connections page
        EXPECT_EQ(info.SavePropertyValues({}, 351011), 1);
        EXPECT_EQ(fs::last_write_time(cfg), stamp);
        EXPECT_EQ(info.GetPropertyTable().GetModified(), 1); // the connections change is still to save
        EXPECT_EQ(info.SavePropertyValues({}, 351012), 1);
        EXPECT_EQ(CSchedulerInfo::GetProfileString(cfg, "PP_ASS_NETWORKSET", "PP_ITEM_UPLINKPORT", ""),
                  "20304");
        EXPECT_EQ(info.GetPropertyTable().GetModified(), 0);
    }
}

// Quote-aware count of ';' outside quotes before a "//" comment.
int RecordEnds(const std::string& line)
{
    // The line "a;b",1; // x; gives 1: the first semicolon is inside quotes, the second counts,
    // and the third is never reached because the comment ends the scan. Quoting starts afresh with
    // each line.
    int ends = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes a backslash takes the next character with it, so an escaped quote does not
        // end the text.
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            break;
        } else if (!quoted && c == ';') {
            ++ends;
        }
    }
    return ends;
}

// What one definition file must hold: tag is the first token of its records, and low and high are
// the id limits, both included.
struct FileCase {
    const char* file;
    const char* tag;
    int32_t low, high;
};

TEST_F(ShippedSet, FilesHoldOneRecordPerLineAndEachIdOnceInItsRange)
{
    ASSERT_EQ(m_init, 1);
    const FileCase cases[] = {
        {"Caption.def", "DC", 100000, 199999}, {"Control.def", "CT", 500000, 599999},
        {"Define.def", "DT", 400000, 499999},  {"Property.def", "PP", 300000, 399999},
        {"Code.def", "CD", 200000, 299999},
    };
    // The keys must match the file names in cases exactly, since at() throws for an unknown key.
    const std::map<std::string, std::size_t> loaded = {
        {"Caption.def", m_info.GetCaptionTable().GetRecordCount()},
        {"Control.def", m_info.GetControlTable().GetRecordCount()},
        {"Define.def", m_info.GetDefineTable().GetRecordCount()},
        {"Property.def", m_info.GetPropertyTable().GetRecordCount()},
        {"Code.def", m_info.GetCodeTable().GetRecordCount()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Binary mode keeps a carriage return visible to the check below; text mode could remove
        // it on some platforms.
        std::ifstream in(Country() / c.file, std::ios::binary);
        ASSERT_TRUE(in.good());
        std::string line;
        // Kept outside the read loop because Tokenize returns false until a record is complete,
        // and the tokens so far must survive to the next line. They are cleared only after a
        // complete record, so anything left at the end of the file is an unfinished one.
        Tokens tokens;
        std::set<int32_t> ids;
        int lineNo = 0, records = 0;
        bool first = true;
        while (std::getline(in, line)) {
            ++lineNo;
            EXPECT_EQ(line.find('\r'), std::string::npos) << "line " << lineNo;
            EXPECT_LE(RecordEnds(line), 1) << "line " << lineNo << " holds two records";
            if (!m_info.Tokenize(line, tokens))
                continue;
            if (first) {
                EXPECT_EQ(tokens.at(0), "CM") << "the file starts with its version header";
                first = false;
            } else if (tokens.at(0) != "CM") {
                // CM records are not counted, as the total is compared with the records in the
                // table.
                ++records;
                EXPECT_EQ(tokens.at(0), c.tag) << "line " << lineNo;
                const int32_t id = SchedAtoi(tokens.at(2));
                // The code file may also use ids from 1 to 99999. An id of 500 is therefore
                // accepted under CD but not under DC, where the lowest is 100000.
                const bool inRange =
                    (id >= c.low && id <= c.high) || (c.tag == std::string("CD") && id > 0 && id < 100000);
                EXPECT_TRUE(inRange) << "line " << lineNo << " id " << id;
                EXPECT_FALSE(id >= 121001 && id <= 121999) << "system caption ids are computed";
                EXPECT_TRUE(ids.insert(id).second) << "line " << lineNo << " repeats id " << id;
                // A caption with an empty text gives nothing in that language (the output keeps
                // whatever it held), so every shipped caption fills both of its texts.
                if (c.tag == std::string("DC")) {
                    // The size test comes first so that tokens 6 and 7, the two texts, are read
                    // only when they exist.
                    EXPECT_TRUE(tokens.size() >= 8 && !tokens[6].empty() && !tokens[7].empty())
                        << "line " << lineNo << " caption without both texts";
                }
                // The name's prefix leads the universal resolver to the record's own table.
                int32_t byId = id;
                // ResolveIdName works both ways through the same two arguments: an id with an
                // empty name fills in the name, and id 0 with a name fills in the id. The round
                // trip must return to the id it started from.
                std::string name;
                EXPECT_TRUE(m_info.ResolveIdName(byId, name)) << "line " << lineNo;
                EXPECT_EQ(name.substr(0, 2), c.tag) << "line " << lineNo << " name " << name;
                int32_t byName = 0;
                EXPECT_TRUE(m_info.ResolveIdName(byName, name) && byName == id)
                    << "line " << lineNo << " name " << name;
            }
            tokens.clear();
        }
        EXPECT_TRUE(tokens.empty()) << "a record is left open at the end";
        // Fails when the engine skipped a record that the file holds, because the table then has
        // fewer entries than were counted here.
        EXPECT_EQ(static_cast<std::size_t>(records), loaded.at(c.file)) << "every record reached its table";
    }
    EXPECT_TRUE(fs::is_regular_file(Country() / "Scale.def"));
}

} // namespace
