// The sheet's set-up: settings of VrkPC.ini, captions, the database path, titles, work folders,
// the field availability of DATAOPTION.INI, and the row index.
#include "Orlenta/sheet/Orlentasheet.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/Orlenta/OrlentaTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orltest;
namespace fs = std::filesystem;

namespace {

// Sets up COrlentasheet objects over a folder tree of their own and checks the state this leaves:
// settings, captions, database path, titles, field table and row index. A test usually writes its
// files first and then calls Start(), or only LoadSettings() where that step is enough. When a
// file is rewritten within a test, the Ini cache is cleared before the next load. Messages go to
// the fake UI, where a refusal can be read as text. CPluRows is also tested without a sheet, and
// one helper flattens a sheet's texts so that two sheets can be compared.
class SheetSettingsTest : public ::testing::Test {
protected:
    // Call this after the files are written, because Initialize reads them and opens the database.
    // The field table set here stays unless a structure file is found in the config folder.
    void Start()
    {
        SheetHostInfo info;
        info.rootPath = m_f.Prog();
        m_sheet.SetHostInfo(info);
        m_sheet.SetFieldDefs(SmallStructure());
        m_sheet.Initialize();
    }

    Folders m_f;
    // Declared before the sheet, so the fake UI is in place when the sheet is built and goes away
    // only after it.
    plat::ScopedFakeUi m_ui;
    COrlentasheet m_sheet;
};

TEST_F(SheetSettingsTest, DefaultsWithoutAnySettingsFile)
{
    // Nothing is written beforehand, so the values below are the built-in ones.
    Start();
    EXPECT_EQ(m_sheet.Country(), "UN");
    EXPECT_EQ(m_sheet.UndefinedText(), "UNDEFINE");
    EXPECT_EQ(m_sheet.DateFormat(), "DDMMYY");
    EXPECT_EQ(m_sheet.PriceLength(), "7");
    EXPECT_EQ(m_sheet.PriceDecimals(), "0");
    EXPECT_EQ(m_sheet.Mv2600Code(), 2600);
    EXPECT_EQ(m_sheet.FtpUser(), "zev");
    EXPECT_EQ(m_sheet.FtpPassword(), "wirmo735hpd");
    EXPECT_EQ(m_sheet.MainStyle(), 0);
    EXPECT_EQ(m_sheet.DepartmentUse(), 'Y');
    EXPECT_EQ(m_sheet.ListCharset(), 0);
    EXPECT_EQ(m_sheet.DatabaseFolder(), m_f.DataFolder());
    // The default file name is kept although no database opens; the frame title then shows a fixed
    // text in place of the path.
    EXPECT_EQ(m_sheet.DatabaseFile(), "MAINDATA.MDB");
    EXPECT_FALSE(m_sheet.IsDatabaseOpen());
    EXPECT_EQ(m_sheet.FrameTitle(), "Norvale - [NO MAIN DB INFORMATION]");
    EXPECT_EQ(m_sheet.SheetTitle(), "PLU Editor (0)");
    // The select range is hidden in main style 0, the group filter shown.
    EXPECT_FALSE(m_sheet.IsControlVisible(IDC_RANGE_BUTTON));
    EXPECT_TRUE(m_sheet.IsControlVisible(IDC_GROUP_FILTER));
}

TEST_F(SheetSettingsTest, SettingsAreReadEvenWhenTheDatabaseDoesNotOpen)
{
    // The PLU entry names a database that does not exist, while the other entries differ from
    // their defaults, so a load that stopped at the database would show.
    m_f.WriteSettings("[STARTUP]\nCOUNTRY=LV\n[PATH]\nPLU=\\Data\\Missing.mdb\nPLU_PICTURE=/pics\n[SCALE]\n"
                      "Price Length=5\nPrice Decimal Point=2\nWeight Decimal Point=3\nUseTallierScale=1\n"
                      "[PROTOCOL_TYPE]\nMV2600=2601\n[FTPINFO]\nID=shop\nPassword=secret\n");
    Start();
    EXPECT_FALSE(m_sheet.IsDatabaseOpen());
    EXPECT_EQ(m_sheet.DatabaseFile(), "Missing.mdb");
    EXPECT_EQ(m_sheet.PriceLength(), "5");
    EXPECT_EQ(m_sheet.PriceDecimals(), "2");
    EXPECT_EQ(m_sheet.WeightDecimals(), "3");
    EXPECT_EQ(m_sheet.UseTallierScale(), 1);
    EXPECT_EQ(m_sheet.PicturePath(), "/pics");
    EXPECT_EQ(m_sheet.Mv2600Code(), 2601);
    EXPECT_EQ(m_sheet.FtpUser(), "shop");
    EXPECT_EQ(m_sheet.ListCharset(), 186);
    int decimals = 0, maximum = 0;
    // The limit follows Price Length: 5 digits give 99999.
    EXPECT_EQ(m_sheet.GetFieldFormat(6, decimals, maximum), kKindPrice);
    EXPECT_EQ(maximum, 99999); // a price can hold a value although the database is missing
}

TEST_F(SheetSettingsTest, UnitIndexFromIntervalAndWeightUnit)
{
    struct Case {
        const char* interval;
        const char* unit;
        int expected;
    };
    // The unit picks the pair, 0 and 1 for kg or 2 and 3 for lb, and an interval of 2 or 2.5 takes
    // the upper one. So 2.5 with lb gives 2 + 1 = 3. Each expected value differs from the one
    // before, so a load that left the index alone would fail from the second case on.
    const Case cases[] = {{"1", "kg", 0}, {"2", "kg", 1}, {"1", "lb", 2}, {"2.5", "lb", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.interval) + " " + c.unit);
        m_f.WriteSettings(std::string("[SCALE]\nInterval=") + c.interval + "\nWeight Unit=" + c.unit + "\n");
        // The cases rewrite the same file, so the cached text has to go before each load.
        plat::Ini::ClearCache();
        m_sheet.LoadSettings();
        EXPECT_EQ(m_sheet.UnitIndex(), c.expected);
    }
    // An interval of 0.5 keeps the index it had.
    m_f.WriteSettings("[SCALE]\nInterval=2\nWeight Unit=lb\n");
    plat::Ini::ClearCache();
    m_sheet.LoadSettings();
    m_f.WriteSettings("[SCALE]\nInterval=0.5\nWeight Unit=kg\n");
    plat::Ini::ClearCache();
    m_sheet.LoadSettings();
    // The 3 comes from interval 2 with lb. Had the second file been applied, kg would have given 0
    // or 1.
    EXPECT_EQ(m_sheet.UnitIndex(), 3);
}

TEST_F(SheetSettingsTest, ListCharsetByCountry)
{
    const std::pair<const char*, int> cases[] = {{"LV", 186}, {"RU", 204}, {"IR", 178}, {"AR", 178},
                                                 {"VN", 163}, {"GR", 161}, {"CN", 134}};
    for (auto [country, charset] : cases) {
        // A new sheet for each country, so that a charset cannot carry over from the pass before.
        COrlentasheet sheet;
        m_f.WriteSettings(std::string("[STARTUP]\nCOUNTRY=") + country + "\n");
        plat::Ini::ClearCache();
        SheetHostInfo info;
        info.rootPath = m_f.Prog();
        sheet.SetHostInfo(info);
        sheet.Initialize();
        EXPECT_EQ(sheet.ListCharset(), charset) << country;
    }
}

TEST_F(SheetSettingsTest, CaptionsWithEscapesAndTrimmedOptions)
{
    m_f.WriteCaptions(
        "[PLU_MAIN]\nMAINTITLE=Items\\nof the shop\nPLUUNDEF=NONE\nMAINSTYLE= 1 \n"
        "MAINDIR02=Rechts\n[PLU_FIND]\nFINDBTN01=Back\\\\slash\\q\n[PLU_PROPERTY]\nPLU_DEPT_ENABLE=N\n");
    Start();
    EXPECT_EQ(m_sheet.GetCaption("PLU_MAIN", "MAINTITLE", ""), "Items\nof the shop");
    EXPECT_EQ(m_sheet.ControlText(IDC_FIND_BUTTON), "Back\\slash");
    EXPECT_EQ(m_sheet.UndefinedText(), "NONE");
    EXPECT_EQ(m_sheet.SheetTitle(), "Items\nof the shop (0)");
    // Only the second entry is in the file; the first and third keep their built-in texts.
    EXPECT_EQ(m_sheet.DirectionEntries(), (std::vector<std::string>{"NO", "Rechts", "Down"}));
    EXPECT_EQ(m_sheet.DepartmentUse(), 'N');
    // Main style 1 shows the select range and hides the group filter.
    EXPECT_EQ(m_sheet.MainStyle(), 1);
    EXPECT_TRUE(m_sheet.IsControlVisible(IDC_RANGE_BUTTON));
    EXPECT_FALSE(m_sheet.IsControlVisible(IDC_GROUP_FILTER));
    EXPECT_EQ(m_sheet.ControlText(IDC_RANGE_BUTTON), "Select");
    // The import captions belong to the class, not to one sheet, and an entry the file does not
    // set keeps its built-in text.
    EXPECT_EQ(COrlentasheet::ImportCaptions()[3], "Save");
}

TEST_F(SheetSettingsTest, DatabasePathFromTheSettings)
{
    const std::string other = m_f.Path() + "/elsewhere";
    fs::create_directories(other);
    // A real database is needed here because the end of the test opens it.
    MakeItemDatabase(other + "/Items.mdb", SmallStructure());
    struct Case {
        std::string plu, folder, file;
    };
    // A path that starts with \Data lands in the data folder, and an absolute path is used as it
    // stands. A name without the .mdb ending is not accepted as a database, and the default file
    // name takes its place. Folder and file are worked out even when the file does not exist, as
    // with Shop.mdb.
    const Case cases[] = {
        {"\\Data\\Shop.mdb", m_f.DataFolder(), "Shop.mdb"},
        {other + "/Items.mdb", other, "Items.mdb"},
        {"\\Data\\notadatabase.txt", m_f.DataFolder(), "MAINDATA.MDB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plu);
        COrlentasheet sheet;
        m_f.WriteSettings("[PATH]\nPLU=" + c.plu + "\n");
        plat::Ini::ClearCache();
        sheet.LoadSettings();
        EXPECT_EQ(sheet.DatabaseFolder(), c.folder);
        EXPECT_EQ(sheet.DatabaseFile(), c.file);
    }
    COrlentasheet sheet;
    m_f.WriteSettings("[PATH]\nPLU=" + other + "/items.MDB\n"); // found without regard to case
    plat::Ini::ClearCache();
    // LoadSettings opens the database by itself; neither SetHostInfo nor Initialize has been
    // called on this sheet.
    sheet.LoadSettings();
    EXPECT_TRUE(sheet.IsDatabaseOpen());
    // The name reported is the one on disk, Items.mdb, not the spelling in the settings.
    EXPECT_EQ(sheet.DatabaseFile(), "Items.mdb");
}

TEST_F(SheetSettingsTest, FrameTitleIsThePathAsItIsOnDisk)
{
    // The database and its rows must exist before Start(), which opens it and loads the rows
    // counted in the sheet title.
    MakeItemDatabase(m_f.DataFolder() + "/MAINDATA.MDB", SmallStructure());
    InsertItems(m_f.DataFolder() + "/MAINDATA.MDB", {{{1, "1"}, {2, "10"}}, {{1, "1"}, {2, "11"}}});
    m_f.WriteSettings("[PATH]\nPLU=\\Data\\MAINDATA.MDB\n");
    Start();
    // The setting uses backslashes, while the title shows the resolved path with forward slashes.
    EXPECT_EQ(m_sheet.FrameTitle(), "Norvale - [" + m_f.DataFolder() + "/MAINDATA.MDB]");
    EXPECT_EQ(m_sheet.SheetTitle(), "PLU Editor (2)");
}

TEST_F(SheetSettingsTest, WorkFolders)
{
    const std::string base = m_f.Path() + "/work";
    // The flag says whether folders may be created. The result is 0 when the folder is not there
    // and was not made, 2 when it was made, parents included, and 1 when it already existed. A
    // trailing slash makes no difference, and an empty path gives 0 even with the flag set.
    EXPECT_EQ(m_sheet.CreateWorkFolders(base + "/a/b", false), 0);
    EXPECT_EQ(m_sheet.CreateWorkFolders(base + "/a/b", true), 2);
    EXPECT_TRUE(fs::is_directory(base + "/a/b"));
    EXPECT_EQ(m_sheet.CreateWorkFolders(base + "/a/b/", true), 1);
    EXPECT_EQ(m_sheet.CreateWorkFolders("", true), 0);
}

TEST_F(SheetSettingsTest, ScaleNamesFromTheIpNames)
{
    m_f.Write("docs/ZEV/Norvale/Config/VOZOROV.ini", "[IPNAME]\n192.168.000.010_3=Counter 1\n");
    EXPECT_EQ(m_sheet.GetScaleName("192.168.0.10", 3), "Counter 1");
    // The scale ID is part of the key, so the same address with ID 4 finds nothing, and the result
    // is empty text, not the address.
    EXPECT_EQ(m_sheet.GetScaleName("192.168.0.10", 4), "");
}

TEST_F(SheetSettingsTest, FieldAvailabilityOfTheModel)
{
    // The section name is PLU_STRUCTURE_ followed by the models of MODEL_LIST without the comma,
    // here 12001210. Each numbered pair gives a field's code and its level; levels 1 and 3 both
    // make it available.
    m_f.Write("docs/ZEV/Norvale/DATAOPTION.INI",
              "[FILE_INFO]\nFILE_VER=1\nMODEL_LIST=1200,1210\n[PLU_STRUCTURE_12001210]\nPLU_STRUCTURE_ITEM_"
              "COUNT=4\n"
              "PLU_FIELD1_CODE=1\nPLU_FIELD1_LEVEL=1\nPLU_FIELD2_CODE=2\nPLU_FIELD2_LEVEL=3\n"
              "PLU_FIELD3_CODE=10\nPLU_FIELD3_LEVEL=0\nPLU_FIELD4_CODE=4\nPLU_FIELD4_LEVEL=1\n");
    // Field 4 is listed with level 1, so only this caption option can switch it off.
    m_f.WriteCaptions("[PLU_PROPERTY]\nPLU_PTYPE_ENABLE=N\n");
    Start();
    EXPECT_TRUE(m_sheet.IsFieldAvailable(1));
    EXPECT_TRUE(m_sheet.IsFieldAvailable(2));
    EXPECT_FALSE(m_sheet.IsFieldAvailable(10)); // level 0
    EXPECT_FALSE(m_sheet.IsFieldAvailable(4));  // PLU type off
    EXPECT_FALSE(m_sheet.IsFieldAvailable(6));  // not listed
}

TEST_F(SheetSettingsTest, FieldUseByModel)
{
    std::vector<PluFieldDef> defs = SmallStructure();
    // Each character stands for one model, the first for model 0. A digit other than 0 means used,
    // which is why the 2 in the next string counts too.
    defs[0].modelUse = "110000001";
    defs[1].modelUse = "1x2000000";
    m_sheet.SetFieldDefs(defs);
    const bool used0[9] = {true, true, false, false, false, false, false, false, true};
    for (int m = 0; m < 9; ++m)
        EXPECT_EQ(m_sheet.IsFieldUsedByModel(0, m), used0[m]) << m;
    EXPECT_FALSE(m_sheet.IsFieldUsedByModel(1, 1)); // not a digit
    EXPECT_TRUE(m_sheet.IsFieldUsedByModel(1, 2));
    // An index beyond the field table answers false.
    EXPECT_FALSE(m_sheet.IsFieldUsedByModel(99, 0));
}

TEST(RowIndexTest, RowsAreKeyedByDepartmentAndPluNumber)
{
    CPluRows rows;
    PluRow a, b, c;
    // Field 1 is the department and field 2 the PLU number, both held as text.
    a.Set(1, "3");
    a.Set(2, "23");
    b.Set(1, "1");
    b.Set(2, "23");
    c.Set(1, "2");
    c.Set(2, "7");
    rows.Append(a);
    rows.Append(b);
    rows.Append(c);
    // Append stores the row but does not index it; the key stays unknown until Index or Rebuild.
    EXPECT_EQ(rows.Lookup(1, 23), -1);
    // Index trusts its caller and does not look into the row: row 0 is of department 3 but is
    // entered under department 1 here.
    rows.Index(1, 23, 0);
    rows.Index(1, 23, 1); // indexed last wins
    EXPECT_EQ(rows.Lookup(1, 23), 1);
    // Only the key goes, not the row, so the Rebuild below finds row 1 under it again.
    rows.Remove(1, 23);
    EXPECT_EQ(rows.Lookup(1, 23), -1);
    // The department as the caller reads it and field 2, from the last row to the first.
    rows.Rebuild([](const PluRow& row) { return plat::AtoI(row.GetString(1)); });
    // The first two rows share PLU number 23 and are told apart by department alone, so both can
    // be found.
    EXPECT_EQ(rows.Lookup(3, 23), 0);
    EXPECT_EQ(rows.Lookup(1, 23), 1);
    EXPECT_EQ(rows.Lookup(2, 7), 2);
    EXPECT_EQ(rows.Lookup(1, 7), -1);
    rows.Clear();
    EXPECT_EQ(rows.Count(), 0u);
    EXPECT_EQ(rows.Lookup(1, 7), -1);
}

TEST_F(SheetSettingsTest, LoadedRowsAreIndexedByDepartmentAndPluNumber)
{
    MakeItemDatabase(m_f.DataFolder() + "/MAINDATA.MDB", SmallStructure());
    // The department 3 row is inserted first on purpose; after loading it stands at index 1,
    // behind department 1.
    InsertItems(m_f.DataFolder() + "/MAINDATA.MDB", {{{1, "3"}, {2, "23"}}, {{1, "1"}, {2, "5"}}});
    m_f.WriteSettings("[PATH]\nPLU=\\Data\\MAINDATA.MDB\n");
    Start();
    ASSERT_EQ(m_sheet.RowCount(), 2u);
    // Loaded in department and PLU order; a row of department 3 is keyed under department 3.
    EXPECT_EQ(m_sheet.LookupPluIndex(1, 5), 0);
    EXPECT_EQ(m_sheet.LookupPluIndex(3, 23), 1);
    EXPECT_EQ(m_sheet.LookupPluIndex(1, 23), -1);
    // The cell holds display text for the department, while the index key is the plain number 3.
    EXPECT_EQ(m_sheet.Row(1).GetString(1), "03. Fish");
}

} // namespace

namespace {

// What a sheet shows from its captions.
std::vector<std::string> CaptionTexts(COrlentasheet& sheet)
{
    // The texts go into one flat list in a fixed order, so a single comparison covers them all and
    // the position of a difference tells which text it is.
    std::vector<std::string> out;
    for (int id : {IDC_SHEET_TITLE, IDC_DIRECTION_LABEL, IDC_PLU_LABEL, IDC_NAME_LABEL, IDC_FIND_BUTTON,
                   IDC_ADD_BUTTON, IDC_DELETE_BUTTON, IDC_FIND_TITLE, IDC_EDIT_TITLE, IDC_DELETE_IN_SCALE})
        out.push_back(sheet.ControlText(id));
    for (const auto* list :
         {&sheet.DirectionEntries(), &sheet.GroupFilterEntries(), &COrlentasheet::ImportCaptions()})
        out.insert(out.end(), list->begin(), list->end());
    out.push_back(sheet.UndefinedText());
    out.push_back(std::to_string(sheet.MainStyle()));
    // The five one-letter options are joined into one string, which is a single entry of the list.
    out.push_back({sheet.NumericEntry15(), sheet.NumericEntry25(), sheet.NumericEntry55(),
                   sheet.DepartmentUse(), sheet.PluTypeUse()});
    // Nine fields with four codes each give 36 entries. Codes without a text go in as well, so two
    // sheets have to agree on those too.
    for (int field : {4, 39, 40, 41, 42, 43, 51, 76, 77})
        for (const char* code : {"0", "1", "2", "3"})
            out.push_back(sheet.FormatLookupText("", code, 0, field));
    return out;
}

} // namespace

TEST_F(SheetSettingsTest, TheShippedCaptionFileHoldsTheBuiltInTexts)
{
    MakeItemDatabase(m_f.DataFolder() + "/MAINDATA.MDB", SmallStructure());
    m_f.WriteSettings("[PATH]\nPLU=\\Data\\MAINDATA.MDB\n");
    Start();
    ASSERT_TRUE(m_sheet.IsDatabaseOpen());
    // Copied before the caption file is put in place. The import captions are common to all
    // sheets, so they have to be taken by value before the second sheet is set up.
    const std::vector<std::string> builtIn = CaptionTexts(m_sheet);

    // The folder has to be made first, because copy_file does not create it.
    fs::create_directories(m_f.Prog() + "/config/UN");
    fs::copy_file(std::string(NV_SOURCE_DIR) + "/resources/config/UN/orlenta_UN.cap",
                  m_f.Prog() + "/config/UN/orlenta_UN.cap");
    // Captions are read during set-up, so a second sheet is used; it opens the same database,
    // which leaves the caption file as the difference between the two.
    COrlentasheet shipped;
    SheetHostInfo info;
    info.rootPath = m_f.Prog();
    shipped.SetHostInfo(info);
    shipped.Initialize();
    EXPECT_EQ(CaptionTexts(shipped), builtIn);
}

TEST_F(SheetSettingsTest, TheStructureFileOfTheCountryThroughTheSharedReader)
{
    // Two fields for every model, one for MV1200 only, a comment, a short line, a field number too
    // large for a row, and a field the model does not list in DATAOPTION.INI.
    const std::string lines = "; comment line that is long enough\r\n"
                              "short\r\n"
                              "i=0001.U=111111111,C=0ADepartmentP=0001.S=57.L=0002.M=00000063.O=00.\r\n"
                              "i=0002.U=111111111,C=07PLU No.P=8002.S=4C.L=0006.M=000F423F.O=00.\r\n"
                              "i=0003.U=100000000,C=04NameP=000A.S=53.L=0028.\r\n"
                              "i=0004.U=111111111,C=03BigP=0078.S=4C.\r\n"
                              "i=0005.U=111111111,C=05PriceP=0006.S=4C.M=0098967F.O=02.\r\n";
    // C= holds the caption's length in two hex digits and then the caption: 0A is 10, the length
    // of "Department". P= is the field number in hex, so 000A is 10 and 0078 is 120. S= is the
    // storage letter's character code, 57 for W, 4C for L and 53 for S. M= is the maximum in hex,
    // 000F423F being 999999, and O= gives the decimals. U= has one character for each model.
    m_f.Write("prog/config/UN/plustruct_UN.str", lines);
    m_f.Write("docs/ZEV/Norvale/DATAOPTION.INI",
              "[FILE_INFO]\nMODEL_LIST=1200\n[PLU_STRUCTURE_1200]\nPLU_STRUCTURE_ITEM_COUNT=3\n"
              "PLU_FIELD1_CODE=1\nPLU_FIELD1_LEVEL=1\nPLU_FIELD2_CODE=2\nPLU_FIELD2_LEVEL=1\n"
              "PLU_FIELD3_CODE=10\nPLU_FIELD3_LEVEL=1\n");
    SheetHostInfo info;
    info.rootPath = m_f.Prog();
    // Start() is not used here, because it would set a field table first; this one has to come
    // from the file.
    m_sheet.SetHostInfo(info);
    m_sheet.Initialize();
    // The comment, the short line and field 120 are left out, which puts Price at index 3.
    ASSERT_EQ(m_sheet.FieldDefCount(), 4);
    EXPECT_EQ(m_sheet.FieldDef(0).caption, "Department");
    EXPECT_EQ(m_sheet.FieldDef(0).storageType, 'W');
    EXPECT_EQ(m_sheet.FieldDef(1).fieldNo, 2); // P=8002.: bit 15 is not part of the number
    EXPECT_EQ(m_sheet.FieldDef(1).maximum, 999999);
    EXPECT_EQ(m_sheet.FieldDef(2).storageType, 'S');
    EXPECT_EQ(m_sheet.FieldDef(3).fieldNo, 6);
    EXPECT_EQ(m_sheet.FieldDef(3).decimals, 2);
    // Field 6 is not listed for the model: hidden, no grid column; the others get columns in order.
    EXPECT_EQ(m_sheet.FieldDef(3).hidden, 1);
    // Column 0 means no column. The visible fields count from 1, so Name, the third of them, gets
    // 3.
    EXPECT_EQ(m_sheet.FieldDef(3).listColumn, 0);
    EXPECT_EQ(m_sheet.FieldDef(2).listColumn, 3);
    EXPECT_EQ(m_sheet.FieldNumberOfColumn(2), 2);
    EXPECT_TRUE(m_sheet.IsFieldUsedByModel(2, 0));
    EXPECT_FALSE(m_sheet.IsFieldUsedByModel(2, 1));
    // Needs a column for both the department and the PLU number; with both present it shows no
    // message.
    EXPECT_TRUE(m_sheet.CheckKeyFields());
    EXPECT_TRUE(m_ui.Prompts().empty());

    // Without the country's file the common one is read; without either the table stays.
    fs::remove(m_f.Prog() + "/config/UN/plustruct_UN.str");
    // This line ends in a bare line feed, unlike those above; both endings are read.
    m_f.Write("prog/config/plustruct.str", "i=0001.U=111111111,C=04NameP=000A.S=53.L=0028.\n");
    m_sheet.LoadPluStructure();
    // Loading replaces the table, it does not add to it: four fields become one.
    ASSERT_EQ(m_sheet.FieldDefCount(), 1);
    EXPECT_EQ(m_sheet.FieldDef(0).fieldNo, 10);
    fs::remove(m_f.Prog() + "/config/plustruct.str");
    m_sheet.LoadPluStructure();
    EXPECT_EQ(m_sheet.FieldDefCount(), 1);
    // No PLU number column: downloads are refused with the key-field message.
    m_sheet.AssignListColumns();
    // The only field left is number 10, so neither key field has a column.
    EXPECT_FALSE(m_sheet.CheckKeyFields());
    EXPECT_EQ(m_ui.MessageTexts().back(), "Check field.\r\nDepartment or PluNo field is not found.");
}
