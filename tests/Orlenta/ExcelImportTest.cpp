// The Excel import on workbooks that openpyxl (.xlsx) and xlwt (.xls) write at test time: both
// styles, overwrite and update, the mapping dialogs' rules and their file, the style chooser, the
// file dispatcher and dropped files.
#include "Orlenta/import/ExcelImport.h"
#include "Orlenta/exchange/PluExport.h"
#include "platform/FaultPoint.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookWriter.h"
#include "tests/Orlenta/GridTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orltest;

namespace {

TEST(ExcelCellText, VariantToText)
{
    struct Case {
        plat::CellType type;
        double number;
        const char* text;
        const char* out;
    } cases[] = {
        {plat::CellType::Empty, 0, "", ""},
        {plat::CellType::Number, 12.99, "", "12.99"}, // the conversion keeps or refuses a fraction
        {plat::CellType::Number, -7.75, "", "-7.75"},
        {plat::CellType::Number, 12.0, "", "12"},
        {plat::CellType::Number, 1e20, "", "100000000000000000000"}, // for the field's range to refuse
        {plat::CellType::Number, 2.49, "", "2.49"},
        {plat::CellType::Number, 0.1, "", "0.1"},
        {plat::CellType::Currency, 3.5, "", "3.5"}, // a currency cell gives its number
        {plat::CellType::Boolean, 1, "", "-1"},
        {plat::CellType::Boolean, 0, "", "0"},
        {plat::CellType::Text, 0, "Şeker", "Şeker"},
        {plat::CellType::Error, plat::kCellErrorNA, "#N/A", "800a07fa"},
        {plat::CellType::Date, 45356, "", ""},
    };
    for (const Case& c : cases) {
        plat::Cell cell;
        cell.type = c.type;
        cell.number = c.number;
        cell.text = c.text;
        EXPECT_EQ(c.out, CExcelImport::VariantToText(cell)) << c.out;
    }
    plat::Cell longText{plat::CellType::Text, 0, std::string(9000, 'x')};
    EXPECT_EQ(CExcelImport::kMaxCellText, CExcelImport::VariantToText(longText).size());
}

TEST(ExcelDispatcher, ByExtensionAndCountry)
{
    struct Case {
        const char* path;
        const char* country;
        ImportRoad road;
    } cases[] = {
        {"/a/items.xls", "UN", ImportRoad::Excel},      {"/a/ITEMS.XLSX", "KR", ImportRoad::Excel},
        {"/a/items.plu", "UN", ImportRoad::PluFile},    {"/a/items.txt", "HU", ImportRoad::SemicolonLines},
        {"/a/items.dat", "UN", ImportRoad::TextLayout}, {"/a/items.csv", "TR", ImportRoad::None},
        {"/a/items.asc", "TR", ImportRoad::TextLayout}, {"/a/items.asc", "UN", ImportRoad::None},
        {"/a.b/items", "TR", ImportRoad::TextLayout},   {"/a.b/items", "UN", ImportRoad::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.road, DispatchImport(c.path, c.country)) << c.path << " " << c.country;
}

// ---------------------------------------------------------------------------------------------
// The mapping dialogs

class MappingTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetUi(&m_ui); }
    void TearDown() override { plat::SetUi(nullptr); }
    template <class Dialog> void Fill(Dialog& d, std::vector<std::vector<ImportHeader>> headers)
    {
        d.Clear();
        d.m_strRootPath = m_folders.Prog();
        d.ResetColumnNumbers();
        d.m_items = {{1, "Dept"}, {2, "PLU No"}, {10, "Name"}, {6, "Price"}};
        for (std::size_t s = 0; s < headers.size(); ++s)
            d.m_sheetNames.push_back("Sheet" + std::to_string(s + 1));
        d.m_headers = std::move(headers);
    }
    std::string MappingFile() const { return m_folders.Prog() + "/config/plustr_import.def"; }

    Folders m_folders;
    plat::FakeUi m_ui;
};

TEST_F(MappingTest, HeaderNumbersAndNames)
{
    struct Case {
        const char* header;
        bool numbered;
        int number;
        const char* name;
    } cases[] = {{"3.Name", true, 3, "Name"},
                 {"Name", false, 0, "Name"},
                 {"3.Name.Long", true, 3, "Name.Long"},
                 {".Odd", true, 0, "Odd"},
                 {"12.", true, 12, ""}};
    for (const Case& c : cases) {
        int n = 0;
        EXPECT_EQ(c.numbered, CImportMapping::ColumnNumber(c.header, n)) << c.header;
        EXPECT_EQ(c.number, n) << c.header;
        EXPECT_EQ(c.name, CImportMapping::ColumnName(c.header)) << c.header;
    }
}

TEST_F(MappingTest, FixedStyleDefaultsSaveAndPrefixLoad)
{
    CImportDlg17 d;
    Fill(d, {{{"1.Dept", 1}, {"2.PLU No", 2}, {"10.Name", 4}, {"10.Name Long", 5}, {"Price", 6}}});
    d.OnInitDialog(); // no mapping file: matched by number, the later of two columns wins
    EXPECT_EQ("Dept", d.Entries()[static_cast<std::size_t>(d.m_nSelection[0])]);
    EXPECT_EQ("Name Long", d.Entries()[static_cast<std::size_t>(d.m_nSelection[2])]);
    EXPECT_EQ(0, d.m_nSelection[3]); // "Price" has no number: never matched by default
    EXPECT_EQ(4, d.VisibleItems());
    d.m_nSelection[2] = 3; // "Name"
    ASSERT_TRUE(d.OnSave());
    EXPECT_EQ("0:Dept\r\n1:PLU "
              "No\r\n2:Name\r\n3:NONE\r\n4:NONE\r\n5:NONE\r\n6:NONE\r\n7:NONE\r\n8:NONE\r\n9:NONE\r\n"
              "10:NONE\r\n11:NONE\r\n",
              nvtest::ReadFile(MappingFile()));
    // Loading selects the first entry that begins with the saved value, any case, from entry 1.
    m_folders.Write("prog/config/plustr_import.def", "0:dep\r\n1:\r\n2:NAME\r\n3:none\r\n");
    EXPECT_TRUE(d.OnLoad());
    EXPECT_EQ("Dept", d.Entries()[static_cast<std::size_t>(d.m_nSelection[0])]);
    EXPECT_EQ(0, d.m_nSelection[1]);
    EXPECT_EQ("Name", d.Entries()[static_cast<std::size_t>(d.m_nSelection[2])]);
    EXPECT_EQ(0, d.m_nSelection[3]); // "NONE" itself, found after wrapping round
    d.OnOK();
    EXPECT_EQ(2, d.m_nMappedCount);
    EXPECT_EQ("Sheet1", d.m_strSheetName);
    EXPECT_EQ(4, d.m_columnPosition["Name"]); // its real column, past the gap
}

TEST_F(MappingTest, CommonStyleButtonsAndExactLoad)
{
    CJDlgSelectImport d;
    Fill(d, {{{"2.PLU No", 1}, {"10.Name", 2}, {"2.Other PLU", 3}}, {{"Price", 3}}});
    m_folders.Write("prog/config/plustr_import.def", "0:NONE\r\n1:plu no\r\n2:Name\r\n");
    d.OnInitDialog();
    EXPECT_EQ("", d.Rows()[0].column); // NONE is no column here
    EXPECT_EQ("", d.Rows()[1].column); // the exact name only ("PLU No")
    EXPECT_EQ("Name", d.Rows()[2].column);
    d.OnDefault(); // the later column with number 2 replaces the earlier one in the first row of field 2
    EXPECT_EQ("Other PLU", d.Rows()[1].column);
    EXPECT_EQ("Name", d.Rows()[2].column);
    d.OnClickItemList(3);
    d.m_nColumnSelection = 0;
    d.OnAssignNext();
    EXPECT_EQ("PLU No", d.Rows()[3].column);
    EXPECT_EQ(3, d.CurrentRow()); // the last row stays current
    d.OnMoveUp();
    EXPECT_EQ("PLU No", d.Rows()[2].column);
    EXPECT_EQ("Name", d.Rows()[3].column);
    d.OnClearCurrent();
    EXPECT_EQ("", d.Rows()[2].column);
    d.OnAssignAll();
    EXPECT_EQ("Other PLU", d.Rows()[2].column);
    EXPECT_EQ("Name", d.Rows()[3].column); // no fourth column: the row keeps its own
    d.OnOK();
    EXPECT_EQ(4, d.m_nMappedCount);
    d.OnSelChangeSheet(1); // another sheet clears every assignment
    d.OnOK();
    EXPECT_EQ(0, d.m_nMappedCount);
    EXPECT_EQ("Sheet2", d.m_strSheetName);
}

TEST_F(MappingTest, SavesUnderFaultsLeaveThePreviousFile)
{
    CJDlgSelectImport d;
    Fill(d, {{{"2.PLU No", 1}}});
    d.OnInitDialog();
    const std::string before = m_folders.Write("prog/config/plustr_import.def", "0:Before\r\n");
    for (long n = 1;; ++n) {
        plat::ArmFaultPoint(plat::kFaultFiles, n);
        const bool ok = d.OnSave();
        const long failures = plat::FaultPointFailures();
        plat::DisarmFaultPoint();
        if (!failures) {
            EXPECT_TRUE(ok);
            break;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ("0:Before\r\n", nvtest::ReadFile(before));
    }
}

TEST_F(MappingTest, CommonStyleReadsItsOwnCaptions)
{
    CJDlgSelectImport d;
    Fill(d, {{{"2.PLU No", 1}}});
    d.m_strCaptionFile =
        m_folders.WriteCaptions("[PLU_IMPORT]\nIMPTITLE=Workbook\\\\Import\nIMPLST02=Spalte\n");
    d.OnInitDialog();
    EXPECT_EQ("Workbook\\Import", d.m_strTitle);
    EXPECT_EQ("Spalte", d.m_strColumnHeading);
    EXPECT_EQ("List", d.m_strListHeading);
}

// A mapping in the user's settings folder (where it goes when the program folder cannot be written)
// is read before the program folder's.
TEST_F(MappingTest, UserFolderMappingIsReadFirst)
{
    CJDlgSelectImport d;
    Fill(d, {{{"2.PLU No", 1}, {"10.Name", 2}}});
    m_folders.Write("prog/config/plustr_import.def", "0:\r\n1:PLU No\r\n");
    m_folders.Write("docs/ZEV/Norvale/config/plustr_import.def", "0:\r\n1:\r\n2:Name\r\n");
    d.OnInitDialog();
    EXPECT_EQ("", d.Rows()[1].column);
    EXPECT_EQ("Name", d.Rows()[2].column);
    EXPECT_EQ(m_folders.Docs() + "/ZEV/Norvale/config/plustr_import.def", d.MappingPathForWrite());
}

// The program ships no mapping file: the columns a user maps are the headers of the user's own
// workbooks. On the shipped program folder the fixed style's dialog therefore matches columns by
// the numbers in their headers, and the common style's dialog opens with nothing assigned.
TEST_F(MappingTest, NoMappingFileShipsSoTheDialogsStartFromTheHeaders)
{
    const std::string shipped = NV_SOURCE_DIR "/resources";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(shipped))
        EXPECT_FALSE(plat::EqualsNoCase(entry.path().filename().string(), "plustr_import.def"))
            << entry.path();
    CImportDlg17 fixed;
    Fill(fixed, {{{"10.Name", 1}, {"2.PLU No", 2}, {"1.Dept", 3}}});
    fixed.m_strRootPath = shipped;
    EXPECT_FALSE(fixed.OnLoad());
    fixed.OnInitDialog();
    EXPECT_EQ("Dept", fixed.Entries()[static_cast<std::size_t>(fixed.m_nSelection[0])]);
    EXPECT_EQ("PLU No", fixed.Entries()[static_cast<std::size_t>(fixed.m_nSelection[1])]);
    EXPECT_EQ("Name", fixed.Entries()[static_cast<std::size_t>(fixed.m_nSelection[2])]);
    CJDlgSelectImport common;
    Fill(common, {{{"10.Name", 1}, {"2.PLU No", 2}, {"1.Dept", 3}}});
    common.m_strRootPath = shipped;
    common.OnInitDialog();
    for (const auto& row : common.Rows())
        EXPECT_EQ("", row.column) << row.caption;
}

// ---------------------------------------------------------------------------------------------
// Imports on a sheet

class ExcelImportTest : public GridFixture {
protected:
    static void SetUpTestSuite()
    {
        s_books = new nvtest::TempFolder("import-books");
        ASSERT_EQ(0, std::system(("/usr/bin/python3 " NV_SOURCE_DIR
                                  "/tests/Orlenta/import/make_import_workbooks.py " +
                                  s_books->Path())
                                     .c_str()));
    }
    static void TearDownTestSuite()
    {
        delete s_books;
        s_books = nullptr;
    }
    void SetUp() override { plat::SetUi(&m_ui); }
    void TearDown() override { plat::SetUi(nullptr); }

    // The common style's answer: the sheet, then a column per item (the items are the structure's
    // fields 1 to 106 in order: Dept, PLU No, Type, Unit, Price, Group, Name, Ingredient, Name 2,
    // Sell-by date, Weight, Quantity).
    void AnswerCommon(const std::string& sheet, std::vector<std::string> columns)
    {
        columns.insert(columns.begin(), sheet);
        m_ui.QueueDialog("Excel Import", columns);
    }
    std::string Field(std::size_t row, int field) const
    {
        return m_sheet.Row(row).GetString(static_cast<std::size_t>(field));
    }
    static std::string Book(const std::string& name) { return s_books->Path(name); }

    static nvtest::TempFolder* s_books;
    plat::FakeUi m_ui;
};

nvtest::TempFolder* ExcelImportTest::s_books = nullptr;

const std::vector<std::string> kAllColumns = {"Dept",  "PLU No", "", "",       "Price",
                                              "Group", "Name",   "", "Name 2", "Sell-by date"};

TEST_F(ExcelImportTest, CommonStyleOverwriteBothFormats)
{
    for (const char* book : {"import.xlsx", "import.xls"}) {
        SCOPED_TRACE(book);
        Start({});
        AnswerCommon("Items", kAllColumns);
        ASSERT_TRUE(m_sheet.ExcelImport().ImportExcelMapped(Book(book), book));
        // Every sheet row (an empty first cell does not end the common style); the second row of a
        // key is listed, not imported.
        ASSERT_EQ((std::vector<int>{101, 102, 103, 104}), RowPlus());
        EXPECT_EQ("Apples", Field(0, 10)); // read from column D, past the gap in the header row
        // 12.99, the currency 3.5 and -7.25 are refused, not cut (the price has 2 decimals here), and
        // so are the date, the error value and the name longer than its field; the rest of their rows
        // is imported.
        EXPECT_EQ("", Field(0, 6));
        EXPECT_EQ("", Field(1, 6));
        EXPECT_EQ("", Field(2, 6));
        EXPECT_EQ("1", Field(3, 6));
        const std::string decimals =
            " (Price is written without its decimal point (2 decimals: 1234 for 12.34))";
        const bool xlsx = std::string(book) == "import.xlsx"; // (the .xls has no error cell)
        ASSERT_EQ(1u, m_ui.MessageTexts().size());
        EXPECT_EQ(
            "These values were not imported, because their fields cannot hold them as written (the other "
            "values were):\r\nrow 2, column E (Price): 12.99" +
                decimals + (xlsx ? "\r\nrow 2, column H (Name 2): #N/A (an error value)" : "") +
                "\r\nrow 2, column G (Sell-by date): 2024-03-05 (a date; the field does not take dates)"
                "\r\nrow 3, column E (Price): 3.5" +
                decimals +
                "\r\nrow 3, column D (Name): 한글 사과 (characters that code page 1252 cannot hold)"
                "\r\nrow 3, column H (Name 2): Şeker İçli (characters that code page 1252 cannot hold)"
                "\r\nrow 4, column E (Price): -7.25" +
                decimals + "\r\nrow 4, column D (Name): " + std::string(40, 'L') +
                "... (longer than the 40 bytes the field takes (300))"
                "\r\nrow 5, column B (PLU No): 101 (the same item as row 2; the row was not imported)"
                "\r\n\r\nThese values were imported changed, as their fields or the file's format take them:"
                "\r\nrow 4, column A (Dept): 0 (read as 1)",
            ListedMessage(m_ui.MessageTexts()[0]));
        m_ui.Clear();
        // The shop's code page (1252) holds neither name: both are refused, the rest of the row stays.
        EXPECT_EQ("", Field(1, 10));
        EXPECT_EQ("", Field(1, 30));
        EXPECT_EQ("", Field(2, 10));
        EXPECT_EQ(1, plat::AtoI(Field(2, 1))); // department 0 becomes 1
        EXPECT_EQ(3, plat::AtoI(Field(1, 1)));
        EXPECT_EQ(1, plat::AtoI(Field(3, 1))); // the empty department cell
        EXPECT_EQ("", Field(0, 16));           // the date cell
        EXPECT_EQ("", Field(0, 30));           // #N/A
        EXPECT_EQ(1, plat::AtoI(Field(1, 9))); // TRUE is 1
        EXPECT_EQ(4u, m_grid.ItemCount());
        m_sheet.ExitCleanup();
    }
}

// .xls files as LibreOffice Calc and Gnumeric save them (committed with the script that made
// them): formulas with saved results, error results, dates, booleans, merged cells.
TEST_F(ExcelImportTest, XlsFromSpreadsheetPrograms)
{
    for (const char* book : {"libreoffice.xls", "gnumeric.xls"}) {
        SCOPED_TRACE(book);
        Start({});
        AnswerCommon("Items", {"Dept", "PLU No", "", "", "Price", "", "Name", "", "Div"});
        ASSERT_TRUE(m_sheet.ExcelImport().ImportExcelMapped(
            std::string(NV_SOURCE_DIR "/tests/platform/workbook/programs/") + book, book));
        // The prices have fractions and the price field takes them without its decimal point, the
        // error results are no texts: they are listed, not changed.
        ASSERT_FALSE(m_ui.MessageTexts().empty());
        EXPECT_NE(std::string::npos, m_ui.MessageTexts().back().find("row 2, column E (Price): 12.99"))
            << m_ui.MessageTexts().back();
        // The shop's code page (1252) holds none of the Korean and Turkish names: they are refused
        // (the long one for that before its length).
        for (const char* line :
             {"row 2, column I (Div): #DIV/0! (an error value)",
              "row 5, column A (Dept): Merged over A5:C5 (not a number; the row was not imported)",
              "row 3, column C (Name): 한글 상품명 사과 (characters that code page 1252 cannot hold)",
              "row 6, column C (Name): Şeker İçli Ğüzel ılık (characters that code page 1252 cannot hold)",
              "row 7, column C (Name): 가나다라 mix 가나다라 mix"})
            EXPECT_NE(std::string::npos, m_ui.MessageTexts().back().find(line)) << m_ui.MessageTexts().back();
        // Every row of the used range that holds an item: the empty row is skipped.
        ASSERT_EQ((std::vector<int>{101, 102, 103, 104}), RowPlus());
        EXPECT_EQ("Apples", Field(0, 10));
        EXPECT_EQ("", Field(0, 6));  // the currency cell's 12.99 was refused
        EXPECT_EQ("", Field(0, 30)); // =1/0 saved as #DIV/0! was refused
        EXPECT_EQ("", Field(1, 10));
        EXPECT_EQ("", Field(2, 10));
        m_sheet.ExitCleanup();
    }
}

TEST_F(ExcelImportTest, CommonStyleUpdateKeepsOtherRows)
{
    Start({{1, 101, "Old apples"}, {3, 9, "Cod"}});
    AnswerCommon("Items", kAllColumns);
    m_ui.QueueAnswer(plat::IDNO); // update
    ASSERT_TRUE(m_sheet.ExcelImport().ImportExcelMapped(Book("import.xlsx"), "import.xlsx"));
    // 101 of department 1 updated by the first sheet row of its key (the second is listed), 102, 103
    // and 104 added, Cod kept.
    EXPECT_EQ((std::vector<int>{101, 9, 102, 103, 104}), RowPlus());
    EXPECT_EQ("Apples", Field(0, 10));
    EXPECT_NE(std::string::npos,
              m_ui.MessageTexts().back().find(
                  "row 5, column B (PLU No): 101 (the same item as row 2; the row was not imported)"))
        << m_ui.MessageTexts().back();
    EXPECT_EQ("Cod", Field(1, 10));
    EXPECT_EQ("Do you want to Update or Overwrite the PLU's?\r\n\r\n(Yes:Overwrite, No:Update)",
              m_ui.MessageTexts().front());
}

// In update mode an item keeps its own value for a field whose cell was refused; a refused PLU
// number, or none, refuses the row; a row with no value in a mapped column is skipped without a word.
TEST_F(ExcelImportTest, CommonStyleUpdateKeepsTheValuesItsCellsCannotGive)
{
    Start({{1, 101, "Old apples", "", 0, 2, 100}, {3, 9, "Cod"}});
    AnswerCommon("Refusals", {"Dept", "PLU No", "", "", "Price", "Group", "Name"});
    m_ui.QueueAnswer(plat::IDNO); // update
    ASSERT_TRUE(m_sheet.ExcelImport().ImportExcelMapped(Book("import.xlsx"), "import.xlsx"));
    EXPECT_EQ((std::vector<int>{101, 9}), RowPlus());
    EXPECT_EQ("Apples new", Field(0, 10));
    EXPECT_EQ("100", Field(0, 6));
    EXPECT_EQ(2, plat::AtoI(Field(0, 9)));
    ASSERT_EQ(2u, m_ui.MessageTexts().size());
    EXPECT_EQ("These values were not imported, because their fields cannot hold them as written (the other "
              "values were):"
              "\r\nrow 2, column D (Price): 70000000 (the field takes 0 to 9999999)"
              "\r\nrow 2, column E (Group): abc (not a number)"
              "\r\nrow 3, column B (PLU No): 12.5 (the field takes whole numbers; the row was not imported)"
              "\r\nrow 5, column B (PLU No): (empty) (no PLU number; the row was not imported)",
              ListedMessage(m_ui.MessageTexts()[1]));
}

TEST_F(ExcelImportTest, SecondSheetStartingInColumnC)
{
    Start({});
    AnswerCommon("Other", {"", "PLU No", "", "", "", "", "Name"});
    ASSERT_TRUE(m_sheet.ExcelImport().ImportExcelMapped(Book("import.xls"), "import.xls"));
    EXPECT_EQ((std::vector<int>{201, 202}), RowPlus());
    EXPECT_EQ("Plums", Field(1, 10));
}

// The key needs the PLU number column; without it nothing is cleared or imported.
TEST_F(ExcelImportTest, NoPluColumnChangesNothing)
{
    Start({{1, 5, "Beef"}});
    AnswerCommon("Items", {"Dept", "", "", "", "Price", "", "Name"});
    m_ui.QueueAnswer(plat::IDYES); // would overwrite
    ASSERT_TRUE(m_sheet.ExcelImport().ImportExcelMapped(Book("import.xlsx"), "import.xlsx"));
    EXPECT_EQ((std::vector<int>{5}), RowPlus());
    EXPECT_NE(std::string::npos, m_ui.MessageTexts().back().find("PLU No")) << m_ui.MessageTexts().back();
}

TEST_F(ExcelImportTest, MalformedWorkbookChangesNothing)
{
    Start({{1, 5, "Beef"}});
    const std::string bad = m_f.Write("bad.xlsx", "PK\x03\x04 not really a zip");
    EXPECT_FALSE(m_sheet.ExcelImport().ImportExcelMapped(bad, "bad.xlsx"));
    EXPECT_EQ((std::vector<int>{5}), RowPlus());
    ASSERT_FALSE(m_ui.MessageTexts().empty());
    EXPECT_NE(std::string::npos, m_ui.MessageTexts().back().find("damaged"));
    // Cancel, and OK with nothing mapped: nothing either.
    EXPECT_FALSE(m_sheet.ExcelImport().ImportExcelMapped(Book("import.xlsx"), "import.xlsx"));
    AnswerCommon("Items", {});
    EXPECT_FALSE(m_sheet.ExcelImport().ImportExcelMapped(Book("import.xlsx"), "import.xlsx"));
    EXPECT_EQ((std::vector<int>{5}), RowPlus());
}

// A small file whose cells would hold 1.5 GB of text is refused with a message; the items stay.
TEST_F(ExcelImportTest, TextBombIsRefused)
{
    Start({{1, 5, "Beef"}});
    AnswerCommon("Literal", {"Dept", "PLU No", "", "", "", "", "Name"});
    m_ui.QueueAnswer(plat::IDYES); // would overwrite
    m_sheet.ExcelImport().ImportExcelMapped(Book("text-bomb.xlsx"), "text-bomb.xlsx");
    EXPECT_EQ((std::vector<int>{5}), RowPlus());
    ASSERT_FALSE(m_ui.MessageTexts().empty());
    EXPECT_NE(std::string::npos, m_ui.MessageTexts().back().find("bytes of text (refused)"))
        << m_ui.MessageTexts().back();
}

TEST_F(ExcelImportTest, FixedStyleStopsAtTheFirstEmptyCell)
{
    Start({{1, 5, "Beef"}});
    // No mapping file: the columns are matched by their numbers; the answer keeps them.
    m_ui.QueueDialog("Excel Import (like TB-1V1.7)", std::vector<std::string>{"Items"});
    m_sheet.ExcelImport().ImportFixed(Book("import.xlsx"));
    // Replaced, to the empty first cell; the second row of 101 is listed, and so is where the rows
    // ended with the row below it that was not read.
    EXPECT_EQ((std::vector<int>{101, 102, 103}), RowPlus());
    EXPECT_EQ("Apples", Field(0, 10));
    EXPECT_EQ("", Field(0, 6)); // 12.99 refused
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_NE(std::string::npos, m_ui.MessageTexts()[0].find("row 2, column E (Price): 12.99"));
    EXPECT_NE(std::string::npos,
              m_ui.MessageTexts()[0].find("row 5, column B (PLU No): 101 (the same item as row 2"));
    EXPECT_NE(std::string::npos,
              m_ui.MessageTexts()[0].find("\r\n\r\nThe import ended at row 6, whose first cell "
                                          "(column A) is empty: 1 row from there on that holds "
                                          "values was not read."))
        << m_ui.MessageTexts()[0];
    EXPECT_NE(std::string::npos, m_ui.MessageTexts()[0].find("row 4, column E (Price): -7.25"));
}

// One row per key: the first row of a key is imported, a later one is listed; a department below 1 is
// read as 1 and listed, and a row so raised never takes the key of a real row of the workbook, nor
// (in update mode) of an item the editor keeps; a PLU number below 1 (a FALSE cell among them) is
// refused. The same in both styles (the fixed one stops at its empty first cell).
TEST_F(ExcelImportTest, KeysAreGivenOnceAndRaisedDepartmentsAreListed)
{
    const std::string refusedHeading =
        "These values were not imported, because their fields cannot hold them as "
        "written (the other values were):";
    const std::string changedHeading =
        "\r\n\r\nThese values were imported changed, as their fields or the file's format take them:";
    const std::string top =
        refusedHeading +
        "\r\nrow 3, column B (PLU No): 1001 (the same item as row 2; the row was not imported)"
        "\r\nrow 4, column A (Dept): -5 (read as 1, the same item as row 6; the row was not "
        "imported)"
        "\r\nrow 5, column B (PLU No): (empty) (no PLU number; the row was not imported)"
        "\r\nrow 8, column B (PLU No): FALSE (the field takes 1 to 999999; the row was not "
        "imported)"
        "\r\nrow 9, column B (PLU No): 0 (the field takes 1 to 999999; the row was not imported)";
    // The common style, overwrite.
    Start({});
    AnswerCommon("Keys", {"Dept", "PLU No", "", "", "Price", "", "Name"});
    ASSERT_TRUE(m_sheet.ExcelImport().ImportExcelMapped(Book("import.xlsx"), "import.xlsx"));
    EXPECT_EQ((std::vector<int>{1001, 2001, 3001, 4001, 5001}), RowPlus());
    EXPECT_EQ("First", Field(0, 10));
    EXPECT_EQ("Real 2001", Field(1, 10));
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_EQ(top + changedHeading +
                  "\r\nrow 7, column A (Dept): 0 (read as 1)\r\nrow 12, column A (Dept): -2 (read as 1)",
              ListedMessage(m_ui.MessageTexts()[0]));
    m_ui.Clear();
    m_sheet.ExitCleanup();

    // The common style, update: the raised row of 5001 would replace the kept item 1/5001.
    Start({{1, 5001, "Kept 5001"}, {1, 1001, "Old 1001"}});
    AnswerCommon("Keys", {"Dept", "PLU No", "", "", "Price", "", "Name"});
    m_ui.QueueAnswer(plat::IDNO); // update
    ASSERT_TRUE(m_sheet.ExcelImport().ImportExcelMapped(Book("import.xlsx"), "import.xlsx"));
    EXPECT_EQ((std::vector<int>{1001, 5001, 2001, 3001, 4001}), RowPlus());
    EXPECT_EQ("First", Field(0, 10));
    EXPECT_EQ("Kept 5001", Field(1, 10));
    ASSERT_EQ(2u, m_ui.MessageTexts().size());
    EXPECT_EQ(top +
                  "\r\nrow 12, column A (Dept): -2 (read as 1, the same item as the item 1/5001 kept in the "
                  "editor; the row was not imported)" +
                  changedHeading + "\r\nrow 7, column A (Dept): 0 (read as 1)",
              ListedMessage(m_ui.MessageTexts()[1]));
    m_ui.Clear();
    m_sheet.ExitCleanup();

    // The fixed style: the same to its empty first cell, which it names with the rows not read.
    Start({{1, 5, "Beef"}});
    m_ui.QueueDialog("Excel Import (like TB-1V1.7)", std::vector<std::string>{"Keys"});
    m_sheet.ExcelImport().ImportFixed(Book("import.xlsx"));
    EXPECT_EQ((std::vector<int>{1001, 2001, 3001}), RowPlus());
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_EQ(
        top + changedHeading +
            "\r\nrow 7, column A (Dept): 0 (read as 1)"
            "\r\n\r\nThe import ended at row 10, whose first cell (column A) is empty: 2 rows from there "
            "on that hold values were not read.",
        ListedMessage(m_ui.MessageTexts()[0]));
}

// The fixed style reads its rows before it clears the editor's: a workbook whose first column is
// empty in row 2 gives no row and leaves the items, and the message says why.
TEST_F(ExcelImportTest, FixedStyleThatReadsNoRowKeepsTheItems)
{
    Start({{1, 5, "Beef"}, {3, 9, "Cod"}});
    m_ui.QueueDialog("Excel Import (like TB-1V1.7)", std::vector<std::string>{"NoteFirst"});
    m_sheet.ExcelImport().ImportFixed(Book("import.xlsx"));
    EXPECT_EQ((std::vector<int>{5, 9}), RowPlus());
    EXPECT_EQ(2u, m_grid.ItemCount());
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_EQ(
        "The import ended at row 2, whose first cell (column A) is empty: 2 rows from there on that hold "
        "values were not read.\r\n\r\nNo item was read from the workbook: the editor's items were kept.",
        ListedMessage(m_ui.MessageTexts()[0]));
}

// The workbook export read back by the common style gives every field of every type unchanged:
// lookup codes (L, B, W), whole numbers, prices, the date, texts with commas, quotes and line breaks,
// the weight-or-count field of either PLU type.
TEST_F(ExcelImportTest, ExportedWorkbookImportsUnchanged)
{
    // (A text with a CR is left out: the writer stores it as _x000D_, which the reader keeps as text.)
    Start({{1, 5, "Beef, \"best\"", "Line\nbreak; \"q\"", 241231, 2, 1250},
           {3, 9, "Cod", "", 0, 1, 99},
           {4, 77, "Crème brûlée", "Ça coûte", 10203, 1, 0}}); // texts the shop's code page holds
    m_sheet.Rows().Edit(0).Set(4, "2. Count");
    m_sheet.Rows().Edit(0).Set(103, "12");
    m_sheet.Rows().Edit(1).Set(13, "1500");
    m_sheet.Rows().Edit(1).Set(25, "0003. Flour, water\r\nsalt");
    m_sheet.Rows().Edit(1).Set(103, "250");
    m_grid.ShowPluRows(false);
    // The stored text, the date as its number (the export writes it with six digits: 010203).
    const auto Value = [this](std::size_t row, int field) {
        return field == 16 ? std::to_string(plat::AtoI(Field(row, field))) : Field(row, field);
    };
    std::vector<std::vector<std::string>> before;
    for (std::size_t i = 0; i < m_sheet.RowCount(); ++i) {
        before.emplace_back();
        for (const PluFieldDef& d : SmallStructure())
            before.back().push_back(std::to_string(d.fieldNo) + "=" + Value(i, d.fieldNo));
    }
    const std::string path = m_f.Path() + "/export.xlsx";
    std::string error;
    ASSERT_TRUE(CPluExport(m_sheet).WriteWorkbook(path, &error, {})) << error;

    AnswerCommon("PLU", {"Dept", "PLU No", "Type", "Unit", "Price", "Group", "Name", "Ingredient", "Name 2",
                         "Sell-by date", "Weight", "Quantity"});
    m_ui.QueueAnswer(plat::IDYES); // overwrite
    ASSERT_TRUE(m_sheet.ExcelImport().ImportExcelMapped(path, "export.xlsx"));
    std::vector<std::vector<std::string>> after;
    for (std::size_t i = 0; i < m_sheet.RowCount(); ++i) {
        after.emplace_back();
        for (const PluFieldDef& d : SmallStructure())
            after.back().push_back(std::to_string(d.fieldNo) + "=" + Value(i, d.fieldNo));
    }
    EXPECT_EQ(before, after);
    EXPECT_EQ(1u, m_ui.MessageTexts().size()) << m_ui.MessageTexts().back(); // the overwrite question only
}

// The workbook whose headers the mapping dialog showed is the one the rows come from: it stays open
// from the headers to the last row, so a file removed or replaced while the dialog is open changes
// nothing of what is imported.
TEST_F(ExcelImportTest, WorkbookStaysOpenWhileTheDialogIsShown)
{
    // Prompts recorded, the mapping dialogs shown through their window hooks.
    struct WindowUi : plat::FakeUi {
        bool AnswersDialog(const std::string&) override { return false; }
    } ui;
    plat::SetUi(&ui);
    struct Reset {
        plat::FakeUi& ui;
        ~Reset()
        {
            CExcelImport::s_showCommon = nullptr;
            CExcelImport::s_showFixed = nullptr;
            plat::SetUi(&ui);
        }
    } reset{m_ui};
    for (const char* book : {"import.xlsx", "import.xls"}) {
        SCOPED_TRACE(book);
        const std::string path = m_f.Path() + "/open-" + book;
        const auto copyBook = [&] {
            ASSERT_EQ(0, std::system(("cp '" + Book(book) + "' '" + path + "'").c_str()));
        };
        const auto removeBook = [&] { ASSERT_EQ(0, std::remove(path.c_str())); };
        // The common style, the columns matched by their numbers.
        Start({});
        copyBook();
        CExcelImport::s_showCommon = [&](CJDlgSelectImport& d) {
            removeBook();
            d.OnDefault();
            d.OnOK();
            return true;
        };
        ASSERT_TRUE(m_sheet.ExcelImport().ImportExcelMapped(path, book));
        EXPECT_EQ((std::vector<int>{101, 102, 103, 104}), RowPlus());
        // Only the list of the refused prices, no error.
        ASSERT_EQ(1u, ui.MessageTexts().size());
        EXPECT_EQ(0u, ui.MessageTexts()[0].find("These values were not imported")) << ui.MessageTexts()[0];
        ui.Clear();
        // The fixed style (no mapping file: matched by number when the dialog opened).
        copyBook();
        CExcelImport::s_showFixed = [&](CImportDlg17& d) {
            removeBook();
            d.OnOK();
            return true;
        };
        m_sheet.ExcelImport().ImportFixed(path);
        EXPECT_EQ((std::vector<int>{101, 102, 103}), RowPlus());
        ASSERT_EQ(1u, ui.MessageTexts().size());
        EXPECT_EQ(0u, ui.MessageTexts()[0].find("These values were not imported")) << ui.MessageTexts()[0];
        ui.Clear();
        m_sheet.ExitCleanup();
    }
}

// A workbook of text cells on sheet "Prices" (the first row its headers), written by the workbook layer.
std::string PriceBook(const std::string& path, const std::vector<std::vector<std::string>>& rows)
{
    plat::WorkbookWriter book(path);
    EXPECT_TRUE(book.AddSheet("Prices")) << book.Error();
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].empty()) {
                EXPECT_TRUE(book.WriteText(static_cast<int>(r + 1), static_cast<int>(c + 1), rows[r][c]));
            }
    EXPECT_TRUE(book.Close()) << book.Error();
    return path;
}

// The rows are read and checked before any item changes: a workbook that gives no item, in either
// mode, leaves the items and the changed mark as they were and says so.
TEST_F(ExcelImportTest, CommonStyleThatReadsNoItemKeepsTheItems)
{
    const std::vector<std::string> header = {"1.Dept", "2.PLU No", "10.Name"};
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> rows;
        int answer;
        std::string listed;
    } cases[] = {
        {"only its header row, overwrite", {header}, plat::IDYES, ""},
        {"only its header row, update", {header}, plat::IDNO, ""},
        {"every row refused, overwrite",
         {header, {"1", "abc", "Apples"}, {"1", "0", "Pears"}},
         plat::IDYES,
         "These values were not imported, because their fields cannot hold them as written (the other values "
         "were):\r\nrow 2, column B (PLU No): abc (not a number; the row was not imported)\r\nrow 3, column "
         "B "
         "(PLU No): 0 (the field takes 1 to 999999; the row was not imported)\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start({{1, 5, "Beef"}, {3, 9, "Cod"}});
        m_ui.Clear();
        const std::string book = PriceBook(m_f.Path() + "/prices.xlsx", c.rows);
        AnswerCommon("Prices", {"Dept", "PLU No", "", "", "", "", "Name"});
        m_ui.QueueAnswer(c.answer);
        ASSERT_TRUE(m_sheet.ExcelImport().ImportExcelMapped(book, "prices.xlsx"));
        EXPECT_EQ((std::vector<int>{5, 9}), RowPlus());
        EXPECT_EQ(2u, m_grid.ItemCount());
        EXPECT_EQ("Beef", Field(0, 10));
        EXPECT_EQ(0, m_sheet.IsModified());
        ASSERT_EQ(2u, m_ui.MessageTexts().size()); // update or overwrite, then the message
        EXPECT_EQ(c.listed + "No item was read from the workbook: the editor's items were kept.",
                  ListedMessage(m_ui.MessageTexts()[1]));
        m_sheet.ExitCleanup();
    }
}

// An update changes a found item only in the fields the workbook has a column for: an empty cell
// clears its field, but an empty department or PLU type keeps the item's own. A new item takes
// department and PLU type 1 where its cells are empty.
TEST_F(ExcelImportTest, CommonStyleUpdateChangesOnlyTheMappedFields)
{
    Start({{1, 101, "Apples", "Green", 0, 2, 250}, {3, 9, "Cod", "", 0, 4, 900}});
    const auto stored = [this](int field, const std::string& text) {
        return orlenta::ConvertImportValue(m_sheet, *m_sheet.FindFieldDef(field), text, false);
    };
    ASSERT_NE(stored(4, "2"), stored(4, "1"));
    m_sheet.Rows().Edit(0).Set(4, stored(4, "2")); // both sold by count
    m_sheet.Rows().Edit(1).Set(4, stored(4, "2"));
    const PluRow apples = m_sheet.Row(0), cod = m_sheet.Row(1);
    const std::string book =
        PriceBook(m_f.Path() + "/prices.xlsx", {{"2.PLU No", "1.Dept", "Type", "6.Price", "9.Group"},
                                                {"101", "", "", "199", ""},
                                                {"9", "3", "", "950", "5"},
                                                {"300", "", "", "5", ""}});
    AnswerCommon("Prices", {"Dept", "PLU No", "Type", "", "Price", "Group"});
    m_ui.QueueAnswer(plat::IDNO); // update
    ASSERT_TRUE(m_sheet.ExcelImport().ImportExcelMapped(book, "prices.xlsx"));
    EXPECT_EQ((std::vector<int>{101, 9, 300}), RowPlus());
    // Apples: the price, and the group cleared by its empty cell; Cod: price and group; the rest of
    // either as it was.
    PluRow want = apples;
    want.Set(6, stored(6, "199"));
    want.Set(9, stored(9, ""));
    for (std::size_t f = 0; f < kPluRowFields; ++f)
        EXPECT_EQ(want.Get(f), m_sheet.Row(0).Get(f)) << "Apples, field " << f;
    want = cod;
    want.Set(6, stored(6, "950"));
    want.Set(9, stored(9, "5"));
    for (std::size_t f = 0; f < kPluRowFields; ++f)
        EXPECT_EQ(want.Get(f), m_sheet.Row(1).Get(f)) << "Cod, field " << f;
    EXPECT_EQ(stored(4, "1"), Field(2, 4));
    EXPECT_EQ(1, m_sheet.RowDepartment(m_sheet.Row(2)));
    EXPECT_EQ("5", Field(2, 6));
    EXPECT_EQ(1, m_sheet.IsModified());
}

// A dropped workbook is opened by the path as given (its case kept) and imported in the common style;
// it marks the editor changed. A dropped file that is not a workbook is not imported, and the user is
// told which files Import reads.
TEST_F(ExcelImportTest, DroppedWorkbook)
{
    Start({});
    const std::string path = m_f.Path() + "/Dropped Items.XLSX";
    ASSERT_EQ(0, std::system(("cp '" + Book("import.xlsx") + "' '" + path + "'").c_str()));
    AnswerCommon("Items", kAllColumns);
    m_sheet.OnDropFiles({path, Book("import.xls")});
    EXPECT_EQ(4u, m_sheet.RowCount()); // the second row of 101 is listed
    EXPECT_EQ(1, m_sheet.IsModified());
    m_sheet.SetModified(0);
    m_ui.Clear();
    m_sheet.OnDropFiles({m_f.Write("notes.txt", "x")}); // not a workbook: not imported
    EXPECT_EQ(4u, m_sheet.RowCount());
    EXPECT_EQ(0, m_sheet.IsModified());
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_EQ(
        "\"notes.txt\" was not imported: Import reads workbooks (.xls, .xlsx), .plu files and text files "
        "(.txt, .dat); a file dropped on the editor is imported when it is a workbook.",
        m_ui.MessageTexts()[0]);
}

// Import marks the editor changed exactly when it changed an item: a file of a type no import reads
// is named with the types Import reads and changes nothing; an update that gives every item its own
// values changes nothing; one that changes a value marks it.
TEST_F(ExcelImportTest, TheChangedMarkFollowsWhatTheImportDid)
{
    Start({{1, 5, "Beef"}, {3, 9, "Cod"}});
    m_sheet.SetModified(0);
    m_ui.QueuePath(m_f.Path() + "/prices.csv");
    EXPECT_EQ(0, m_sheet.Import());
    EXPECT_EQ(0, m_sheet.IsModified());
    EXPECT_EQ((std::vector<int>{5, 9}), RowPlus());
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_EQ("\"prices.csv\" was not imported: Import reads workbooks (.xls, .xlsx), .plu files and text "
              "files (.txt, .dat); a file dropped on the editor is imported when it is a workbook.",
              m_ui.MessageTexts()[0]);

    const struct {
        const char* name;
        std::string name5;
        int modified;
    } cases[] = {{"the names the items have", "Beef", 0}, {"a new name", "Roast beef", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sheet.SetModified(0);
        m_ui.Clear();
        const std::string book =
            PriceBook(m_f.Path() + "/names.xlsx", {{"1.Dept", "2.PLU No", "10.Name"}, {"1", "5", c.name5}});
        m_ui.QueuePath(book);
        AnswerCommon("Prices", {"Dept", "PLU No", "", "", "", "", "Name"});
        m_ui.QueueAnswer(plat::IDNO); // update
        EXPECT_EQ(0, m_sheet.Import());
        EXPECT_EQ(c.modified, m_sheet.IsModified());
        EXPECT_EQ(c.name5, Field(0, 10));
    }
}

TEST_F(ExcelImportTest, ChooserRemembersTheStyle)
{
    m_f.WriteCaptions("[PLU_MAIN]\nMAINSTYLE=1\nIMPORTTYPE=0\nIMPORTCHECK=0\n");
    Start({});
    m_ui.QueueDialog("엑셀 가져오기", std::vector<std::string>{"1", "1"}); // common style, remember
    m_ui.QueuePath(Book("import.xlsx"));
    AnswerCommon("Items", kAllColumns);
    EXPECT_EQ(0, m_sheet.Import());
    EXPECT_EQ(4u, m_sheet.RowCount()); // the second row of 101 is listed
    EXPECT_EQ(1, m_sheet.IsModified());
    const std::string caps = m_f.Prog() + "/config/UN/orlenta_UN.cap";
    EXPECT_EQ("1", plat::Ini::GetString(caps, "PLU_MAIN", "IMPORTTYPE", "", 16));
    EXPECT_EQ("1", plat::Ini::GetString(caps, "PLU_MAIN", "IMPORTCHECK", "", 16));
    // Now the chooser is not shown: the file dialog comes at once (cancelled here).
    const std::size_t before = m_ui.Prompts().size();
    EXPECT_EQ(0, m_sheet.Import());
    ASSERT_EQ(before + 1, m_ui.Prompts().size());
    EXPECT_EQ(plat::FakeUi::Kind::OpenFile, m_ui.Prompts().back().kind);
    // Cancel in the chooser imports nothing.
    m_f.WriteCaptions("[PLU_MAIN]\nMAINSTYLE=1\nIMPORTTYPE=0\nIMPORTCHECK=0\n");
    plat::Ini::ClearCache();
    EXPECT_EQ(0, m_sheet.Import());
    EXPECT_EQ(4u, m_sheet.RowCount()); // the second row of 101 is listed
}

} // namespace
