// The caption reader, the PLU options and field kinds, the display maps and the item rows loaded
// from PLU_DATA through the structure table.
#include "main/data/PluTable.h"
#include "common/models/Caption.h"
#include "main/data/CaptionReader.h"
#include "main/data/DisplayMaps.h"
#include "main/data/PluOptions.h"
#include "tests/main/data/DataTestSupport.h"

#include "common/ado/ADOException.h"
#include "platform/Ini.h"

#include <gtest/gtest.h>

using namespace datatest;

namespace {

TEST(CaptionReader, EscapesAsATable)
{
    // The left texts carry C++ escapes as well, so four backslashes here are two in the caption
    // and come out as one. An unknown escape vanishes together with its letter, which turns a\qb
    // into ab, and a single backslash at the end is dropped.
    const std::pair<std::string, std::string> cases[] = {
        {"a\\\\b\\nc", "a\\b\nc"},
        {"a\\qb", "ab"},
        {"tab\\there", "tab\there"},
        {"cr\\r", "cr\r"},
        {"end\\", "end"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(UnescapeCaption(in), out) << in;
}

// The kind number selects the file and the reader's country code completes its name: 140 leads to
// table2_KR.cap, 111 to orlenta_KR.cap and 191 to config_KR.cap.
TEST(CaptionReader, FilesByKind)
{
    Folders f;
    WriteFile(f.Program() / "config" / "KR" / "table2_KR.cap",
              "[TB2_SHEET]\nGRCOUNT=2\nGRITEM01=1,A\\tB,1\n");
    WriteFile(f.Program() / "config" / "KR" / "orlenta_KR.cap", "[PLU_MAIN]\nPLUUNDEF=N/A\n");
    // Kind 122 is answered from this file in the Norvale folder, without a country in its name,
    // although the reader is given only the program folder.
    WriteFile(f.Norvale() / "config" / "VrkGlobal.ini", "[DISCOUNT_PCS]\nDATA_NAME=Pieces\n");
    const CCaptionReader c(f.Program().string(), "KR");
    EXPECT_EQ(c.GetCaptionString(140, "TB2_SHEET", "GRITEM01", ""), "1,A\tB,1");
    EXPECT_EQ(c.GetCaptionString(111, "PLU_MAIN", "PLUUNDEF", "UNDEFINE"), "N/A");
    EXPECT_EQ(c.GetCaptionString(111, "PLU_MAIN", "MISSING", "x\\ty"), "x\ty")
        << "the default is unescaped too";
    EXPECT_EQ(c.GetCaptionString(122, "DISCOUNT_PCS", "DATA_NAME", ""), "Pieces");
    EXPECT_EQ(c.GetCaptionString(130, "S", "K", "def"), "def") << "missing file";
    EXPECT_EQ(c.GetCaptionString(999, "S", "K", "def"), "def") << "no file for the kind";
    EXPECT_EQ(c.FilePath(999), "");
    EXPECT_NE(c.FilePath(191).find("config/KR/config_KR.cap"), std::string::npos);
}

TEST(PluOptions, OptionsAndFieldKinds)
{
    Folders f;
    const CCaptionReader c(f.Program().string(), "UN");
    CPluOptions o;
    o.Load(c); // no caption file: the defaults
    EXPECT_EQ(o.m_strUndefined, "UNDEFINE");
    EXPECT_EQ(std::string(
                  {o.m_cMainP55Edit, o.m_cMainP15Edit, o.m_cMainP25Edit, o.m_cDeptEnable, o.m_cPTypeEnable}),
              "NNNYY");
    // Blanks around a value are ignored, but then only the exact capital letter counts. ' Y ' and
    // ' N' take effect, while y, Yes and n give the same result as no entry, hence YNNYN below.
    WriteFile(f.Program() / "config" / "UN" / "orlenta_UN.cap",
              "[PLU_MAIN]\nPLUUNDEF=N/A\nMAINP55_EDIT= Y \nMAINP15_EDIT=y\nMAINP25_EDIT=Yes\n"
              "[PLU_PROPERTY]\nPLU_DEPT_ENABLE=n\nPLU_PTYPE_ENABLE= N\n");
    // The first Load already looked for this file before it existed. Clearing the cache makes the
    // second Load go by the disk and not by an earlier answer.
    plat::Ini::ClearCache();
    o.Load(c);
    EXPECT_EQ(o.m_strUndefined, "N/A");
    EXPECT_EQ(std::string(
                  {o.m_cMainP55Edit, o.m_cMainP15Edit, o.m_cMainP25Edit, o.m_cDeptEnable, o.m_cPTypeEnable}),
              "YNNYN");

    // The field-kind table, every field number once.
    CPluOptions n; // MAINP55_EDIT and MAINP25_EDIT 'N'
    // Each field adds one digit, its kind plus one, so that kind -1 fits in as '0'. Field 15 is
    // the fifth digit of the 11-20 row, a '1', which stands for kind 0, kLinked.
    std::string kinds;
    for (int field = 0; field <= 120; ++field)
        kinds += static_cast<char>('0' + 1 + n.GetPluFieldKind(field)); // -1 -> '0'
    // clang-format off
    const std::string want =
        "0"           // 0
        "1621141112"  // 1-10
        "6136166666"  // 11-20
        "4655142222"  // 21-30
        "2222122211"  // 31-40
        "1111112226"  // 41-50
        "1222122226"  // 51-60
        "1121662661"  // 61-70
        "1222211116"  // 71-80
        "6222112221"  // 81-90
        "4222222223"  // 91-100
        "2222222222"  // 101-110
        "2222222222"; // 111-120
    // clang-format on
    EXPECT_EQ(kinds, want);
    // Field 15 follows m_cMainP55Edit together with field 55. The similarly named m_cMainP15Edit
    // is left alone here and plays no part in the result.
    CPluOptions y;
    y.m_cMainP55Edit = 'Y';
    y.m_cMainP25Edit = 'Y';
    EXPECT_EQ(y.GetPluFieldKind(15), CPluOptions::kNumber);
    EXPECT_EQ(y.GetPluFieldKind(55), CPluOptions::kNumber);
    EXPECT_EQ(y.GetPluFieldKind(25), CPluOptions::kNumber);
    EXPECT_EQ(n.GetPluFieldKind(15), CPluOptions::kLinked);
}

// The rows carry the edge cases of the maps: department 5 stands twice, the department codes are
// not in order, and 'Meat  ' and 'Pork, salt ' end in blanks. Map sizes and display texts in the
// tests depend on them.
const char* kCodes = R"sql(
INSERT INTO TABLE1_DEPT (DEPT_CODE, DEPT_NAME) VALUES (5, 'Meat  '), (1, 'Fish'), (5, 'Beef');
INSERT INTO TABLE1_TAXRATE (TAXRATE_CODE, TAXRATE_TYPE, TAXRATE_RATIO) VALUES (2, 1, 10);
INSERT INTO TABLE1_GROUP (GROUP_CODE, GROUP_DESCRIPTION) VALUES (3, 'Lamb');
INSERT INTO TABLE1_TARE (TARE_CODE, TARE_NAME) VALUES (4, 'Tray');
INSERT INTO TABLE1_PCSUNIT (PCSUNIT_CODE, PCSUNIT_UNIT) VALUES (1, 'pcs');
INSERT INTO TABLE1_ORIGIN (ORIGIN_CODE, ORIGIN_TEXT) VALUES (7, 'Norway');
INSERT INTO TABLE1_BARCODE (BARCODE_NUM, BARCODE_DESCRIPTION) VALUES (2, 'Price EAN-13');
INSERT INTO TABLE1_LABEL (LABEL_CODE, LABEL_MESSAGE) VALUES (1, 'Keep cold');
INSERT INTO INGREDIENT (INGREDIENT_CODE, INGREDIENT_TEXT) VALUES (12, 'Pork, salt ');
INSERT INTO TRACEABILITY (TRACEABILITY_CODE, TRACEABILITY_TEXT) VALUES (1, 'Born in Ireland');
INSERT INTO NUTRITION_FACT (NUTRITION_FACT_CODE, NUTRITION_FACT_DESCRIPTION) VALUES (3, 'Beef mince');
)sql";

// SetUp only creates the database file. Each test opens it itself, so that it can first add rows
// through RawExec, and then builds the maps if its fields need them. ADO errors collect in
// m_reports, which lets a test demand that none occurred.
class PluData : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAdoErrorReporter([this](const std::string& r) { m_reports.push_back(r); });
        MakeMainDatabase(m_folders.MainDatabase(), kCodes);
    }
    // The reporter captures this fixture, so it has to go before the fixture does; otherwise a
    // later error would be written into a destroyed m_reports.
    void TearDown() override { SetAdoErrorReporter(nullptr); }
    void Open() { ASSERT_TRUE(m_db.Open(JetConnection(m_folders.MainDatabase()))); }
    void BuildMaps()
    {
        // Field number 0 builds the whole group of maps, a real field number just the one behind
        // it. The undefined text becomes part of the key for code 0.
        m_maps.BuildCodeNameMaps(m_db, 0, m_options.m_strUndefined);
        m_maps.BuildTextCodeMaps(m_db, 0, m_options.m_strUndefined);
    }

    Folders m_folders;
    // Declared after m_folders and therefore destroyed before it, so the connection goes away
    // ahead of the folders that hold its file.
    CADODatabase m_db;
    CPluOptions m_options;
    CDisplayMaps m_maps;
    std::vector<std::string> m_reports;
};

TEST_F(PluData, DisplayMapsKeysAndLinkedValues)
{
    Open();
    BuildMaps();
    const auto& dept = m_maps.Get(CDisplayMaps::kDept);
    // Three rows and the undefined entry make four. The display text is the key and the code the
    // value, so both names of code 5 keep an entry of their own.
    EXPECT_EQ(dept.size(), 4u);
    EXPECT_EQ(dept.at("05. Meat"), "5");
    EXPECT_EQ(dept.at("05. Beef"), "5");
    EXPECT_EQ(dept.at("01. Fish"), "1");
    EXPECT_EQ(dept.at("00. <UNDEFINE>"), "0");
    EXPECT_EQ(m_maps.Get(CDisplayMaps::kTaxRate).at("2. Type1, Rate10"), "2");
    EXPECT_EQ(m_maps.Get(CDisplayMaps::kPcsUnit).at("1. pcs"), "1");
    EXPECT_EQ(m_maps.Get(CDisplayMaps::kOrigin).at("007. Norway"), "7");
    EXPECT_EQ(m_maps.Get(CDisplayMaps::kIngredient).at("012. Pork, salt"), "12") << "trimmed on the right";
    EXPECT_EQ(m_maps.Get(CDisplayMaps::kField4).size(), 0u);

    struct Case {
        const char* code;
        int field;
        const char* shown;
    };
    // The field decides the width of the number: code 3 becomes 03. for field 9, 003. for field 70
    // and 3. for field 5. A code without a row keeps its number before <UNDEFINE>, while an empty
    // code, the undefined text itself or field 0 gives the bare undefined text.
    const Case cases[] = {
        {"5", 1, "05. Meat"}, // two names of one code: the first row the database returned
        {"5", 61, "05. Meat"},
        {"1", 71, "01. Fish"},
        {"12", 1, "12. <UNDEFINE>"},
        {"0", 1, "00. <UNDEFINE>"},
        {"0", 85, "00. <UNDEFINE>"},
        {"2", 8, "2. Type1, Rate10"},
        {"3", 9, "03. Lamb"},
        {"4", 12, "04. Tray"},
        {"1", 15, "1. pcs"},
        {"12", 25, "012. Pork, salt"},
        {"1", 35, "01. Born in Ireland"},
        {"7", 55, "007. Norway"},
        {"3", 70, "003. Beef mince"},
        {"2", 86, "02. Price EAN-13"},
        {"1", 90, "01. Keep cold"},
        {"3", 5, "3. <UNDEFINE>"}, // field 5 has a map nothing fills
        {"9", 4, "9. <UNDEFINE>"},
        {"3", 7, "3. <UNDEFINE>"}, // no map
        {"", 1, "UNDEFINE"},
        {"UNDEFINE", 9, "UNDEFINE"},
        {"5", 0, "UNDEFINE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_maps.FormatLinkedValue(c.code, c.field, m_options), c.shown)
            << c.code << " / " << c.field;

    CPluOptions off;
    off.m_cPTypeEnable = 'N';
    // With m_cPTypeEnable at 'N' field 4 ignores the code it is given: 9 comes out as a plain 1,
    // not as the "9. <UNDEFINE>" of the table above.
    EXPECT_EQ(m_maps.FormatLinkedValue("9", 4, off), "1");
    CPluOptions empty;
    empty.m_strUndefined = "";
    // An empty undefined text would leave nothing to show for a missing code, so 0 takes its
    // place.
    EXPECT_EQ(m_maps.FormatLinkedValue("", 1, empty), "0");

    // Rebuilding one map by its field number leaves the others; a closed database changes nothing.
    RawExec(m_folders.MainDatabase().string(),
            "INSERT INTO TABLE1_GROUP VALUES (8, 'Goat'); DELETE FROM TABLE1_DEPT;");
    m_maps.BuildCodeNameMaps(m_db, 9, "N/A");
    // Lamb, the new Goat and the undefined entry. TABLE1_DEPT is empty by now, so a department map
    // rebuilt by mistake would have lost its three named entries and could not still hold four.
    EXPECT_EQ(m_maps.Get(CDisplayMaps::kGroup).size(), 3u);
    EXPECT_EQ(m_maps.Get(CDisplayMaps::kGroup).at("00. <N/A>"), "0");
    EXPECT_EQ(m_maps.Get(CDisplayMaps::kDept).size(), 4u);
    m_db.Close();
    m_maps.BuildCodeNameMaps(m_db, 0, "X");
    EXPECT_EQ(m_maps.Get(CDisplayMaps::kDept).size(), 4u);
    EXPECT_TRUE(m_reports.empty());
}

PluStructEntry Entry(uint16_t field, char storage)
{
    PluStructEntry e;
    e.fieldNo = e.pValue = field;
    e.storageType = storage;
    return e;
}

TEST_F(PluData, ItemRowsThroughTheStructureTable)
{
    // Department 5 goes in ahead of 1 to prove the sorting, 12 has no department name, 70001 and
    // 70000 do not fit into 16 bits, and NULL stands in number columns as well as in a text
    // column.
    RawExec(m_folders.MainDatabase().string(), R"sql(
        INSERT INTO PLU_DATA (ID001, ID002, ID004, ID006, ID009, ID010, ID013, ID015, ID030, ID055, ID100) VALUES
            (5, 70001, 9, 123456, 3, '  Beef steak  ', 70000, 1, NULL, 7, -2),
            (1, 2, NULL, NULL, 99, 'Cod', NULL, NULL, 'line' || char(13) || char(10) || 'two', NULL, NULL),
            (12, 1, 1, 100, 0, 'Orphan', 0, 0, '', 0, 0);
    )sql");
    Open();
    BuildMaps();
    CPluTable table;
    table.SetStructure({Entry(1, 'W'), Entry(2, 'L'), Entry(4, 'B'), Entry(6, 'L'), Entry(9, 'W'),
                        Entry(10, 'S'), Entry(13, 'M'), Entry(15, 'B'), Entry(30, 'S'), Entry(55, 'W'),
                        Entry(100, 'L'), Entry(101, 'S'), // a column the table lacks: reads as NULL
                        Entry(102, 11)});                 // no storage type: not read
    // The result is a position in the structure, not a field number: field 13 is the seventh
    // entry, so 6. A field that is not listed gives -1.
    EXPECT_EQ(table.FindPluField(-1, 13), 6);
    EXPECT_EQ(table.FindPluField(-1, 14), -1);
    EXPECT_EQ(table.FindPluField(-1, 0), -1);
    // The structure still lists field 101, so dropping the column before the load creates the
    // mismatch between structure and table that the load has to survive.
    RawExec(m_folders.MainDatabase().string(), "ALTER TABLE PLU_DATA DROP COLUMN ID101;");
    EXPECT_EQ(table.LoadPluTable(m_db, m_maps, m_options), 3);
    const auto& rows = table.Rows();
    ASSERT_EQ(rows.size(), 3u);
    // ORDER BY ID001, ID002: department 1 first.
    EXPECT_EQ(rows[0].Get(1), "01. Fish");
    EXPECT_EQ(rows[0].Get(2), "2");
    EXPECT_EQ(rows[0].Get(4), "0. <UNDEFINE>") << "NULL reads as 0; field 4 has no filled map";
    EXPECT_EQ(rows[0].Get(6), "0");
    EXPECT_EQ(rows[0].Get(9), "99. <UNDEFINE>");
    EXPECT_EQ(rows[0].Get(30), "line\r\ntwo");
    // Code 0 is written with two digits even for the origin, whose other keys have three, as in
    // "007. Norway".
    EXPECT_EQ(rows[0].Get(55), "00. <UNDEFINE>");
    EXPECT_EQ(rows[1].Get(1), "05. Meat");
    EXPECT_EQ(rows[1].Get(2), "70001") << "32-bit values stay whole";
    EXPECT_EQ(rows[1].Get(6), "123456");
    EXPECT_EQ(rows[1].Get(9), "03. Lamb");
    EXPECT_EQ(rows[1].Get(10), "Beef steak") << "texts trimmed on both sides";
    EXPECT_EQ(rows[1].Get(13), "70000");
    EXPECT_EQ(rows[1].Get(15), "1. pcs");
    EXPECT_EQ(rows[1].Get(30), "");
    EXPECT_EQ(rows[1].Get(55), "007. Norway");
    EXPECT_EQ(rows[1].Get(100), "-2");
    EXPECT_EQ(rows[1].Get(101), "");
    EXPECT_EQ(rows[1].Get(102), "");
    EXPECT_EQ(rows[2].Get(1), "12. <UNDEFINE>");
    // The row index: a display text indexes by its number.
    EXPECT_EQ(table.Index().Lookup(1, 2), 0);
    EXPECT_EQ(table.Index().Lookup(5, 70001), 1);
    EXPECT_EQ(table.Index().Lookup(12, 1), 2);

    // A second load replaces the rows and the index.
    RawExec(m_folders.MainDatabase().string(), "DELETE FROM PLU_DATA WHERE ID001 = 12;");
    EXPECT_EQ(table.LoadPluTable(m_db, m_maps, m_options), 2);
    EXPECT_EQ(table.Rows().size(), 2u);
    EXPECT_EQ(table.Index().Lookup(12, 1), -1);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();

    // With MAINP55_EDIT 'Y' fields 15 and 55 load as plain numbers.
    CPluOptions y;
    // The maps still hold "1. pcs" and "007. Norway"; the option alone makes the load pass them
    // by.
    y.m_cMainP55Edit = 'Y';
    table.LoadPluTable(m_db, m_maps, y);
    EXPECT_EQ(table.Rows()[1].Get(15), "1");
    EXPECT_EQ(table.Rows()[1].Get(55), "7");
}

TEST_F(PluData, WithoutTheKeyFieldsRowsIndexUnderZero)
{
    RawExec(m_folders.MainDatabase().string(),
            "INSERT INTO PLU_DATA (ID001, ID002, ID010) VALUES (3, 4, 'A');");
    Open();
    CPluTable table;
    // Fields 1 and 2 are not in this structure, so the load never reads them and the item (3, 4)
    // is indexed as (0, 0). Adding field 2 alone below moves it to (0, 4).
    table.SetStructure({Entry(10, 'S')});
    table.LoadPluTable(m_db, m_maps, m_options);
    ASSERT_EQ(table.Rows().size(), 1u);
    EXPECT_EQ(table.Index().Lookup(0, 0), 0);
    table.SetStructure({Entry(2, 'L')});
    table.LoadPluTable(m_db, m_maps, m_options);
    EXPECT_EQ(table.Index().Lookup(0, 4), 0);

    CPluTable none; // no structure: one empty row per item
    none.LoadPluTable(m_db, m_maps, m_options);
    ASSERT_EQ(none.Rows().size(), 1u);
    EXPECT_EQ(none.Rows()[0].Get(10), "");
    m_db.Close();
    // The return value counts the rows of this load, so it is 0 here although Rows() still holds
    // the row of the previous one.
    EXPECT_EQ(none.LoadPluTable(m_db, m_maps, m_options), 0);
    EXPECT_EQ(none.Rows().size(), 1u) << "a closed database leaves the rows";
}

// A structure handed in whole is bounded as the file reader bounds it: an entry whose field number
// has no place in a row (0, or above 119) is dropped, so loading never writes past a row's fields.
TEST_F(PluData, AStructureWithoutPlaceInTheRowIsBounded)
{
    RawExec(m_folders.MainDatabase().string(),
            "INSERT INTO PLU_DATA (ID001, ID002, ID010) VALUES (3, 4, 'A');");
    Open();
    CPluTable table;
    // Field numbers 1 to 119 have a place, so 0, 120, 4000 and 0x7FFF go. The others keep their
    // order, which matters because FindPluField answers with positions in the shortened list.
    table.SetStructure({Entry(0, 'L'), Entry(2, 'L'), Entry(120, 'S'), Entry(4000, 'S'), Entry(0x7FFF, 'L'),
                        Entry(119, 'S'), Entry(10, 'S')});
    std::vector<uint16_t> kept;
    for (const PluStructEntry& e : table.Structure())
        kept.push_back(e.fieldNo);
    EXPECT_EQ(kept, (std::vector<uint16_t>{2, 119, 10}));
    EXPECT_EQ(table.FindPluField(-1, 4000), -1);
    EXPECT_EQ(table.LoadPluTable(m_db, m_maps, m_options), 1);
    ASSERT_EQ(table.Rows().size(), 1u);
    EXPECT_EQ(table.Rows()[0].Get(2), "4");
    EXPECT_EQ(table.Rows()[0].Get(10), "A");
}

TEST(PluTable, StructureOfTheCountryOrTheCommonFile)
{
    Folders f;
    CPluTable t;
    EXPECT_TRUE(t.LoadPluStructure(f.Program().string(), "UN")) << "the shipped country file";
    const std::size_t shipped = t.Structure().size();
    EXPECT_GT(shipped, 50u);
    EXPECT_LE(shipped, kHostPluStructMax);
    EXPECT_TRUE(t.LoadPluStructure(f.Program().string(), "KR")) << "falls back to config/plustruct.str";
    // The two files have equally many entries, so the size cannot tell which one was read.
    // Removing the common file below proves that KR depended on it.
    EXPECT_EQ(t.Structure().size(), shipped);
    std::filesystem::remove(f.Program() / "config" / "plustruct.str");
    EXPECT_FALSE(t.LoadPluStructure(f.Program().string(), "KR"));
    EXPECT_EQ(t.Structure().size(), shipped) << "the table stays as it was";
}

} // namespace
