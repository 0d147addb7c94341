// The workbook layer on workbooks written at test time by openpyxl (.xlsx), xlwt (.xls) and from
// literal XML (inline strings, cached formula values, malformed files).
#include "platform/workbook/Workbook.h"
#include "platform/FaultPoint.h"
#include "platform/FileReplace.h"
#include "platform/workbook/WorkbookReaders.h"
#include "platform/workbook/WorkbookWriter.h"
#include "tests/platform/workbook/WorkbookFixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using plat::Cell;
using plat::CellType;
using plat::Workbook;

int Shell(const std::string& command)
{
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class WorkbookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new nvtest::TempFolder("workbooks");
        ASSERT_EQ(0, Shell("cp " + nvtest::WorkbookFixtures() + "/* " + s_folder->Path()));
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    static std::string File(const std::string& name) { return s_folder->Path(name); }

    static nvtest::TempFolder* s_folder;
};

nvtest::TempFolder* WorkbookTest::s_folder = nullptr;

// wbdump of each generated file equals what its producer wrote.
TEST_F(WorkbookTest, DumpEqualsWhatTheProducerWrote)
{
    for (const char* name : {"items.xlsx", "items.xls", "literal.xlsx", "million.xlsx"}) {
        SCOPED_TRACE(name);
        const std::string dump = File(std::string(name) + ".dump");
        ASSERT_EQ(0, Shell(std::string(NV_WBDUMP) + " " + File(name) + " > " + dump));
        EXPECT_EQ(0, Shell(std::string(NV_WORKBOOK_PYTHON) + " " NV_WORKBOOK_TESTS "/compare_dump.py " +
                           File(std::string(name) + ".jsonl") + " " + dump));
    }
}

// .xls files as LibreOffice Calc and Gnumeric save them (made by programs/make_program_xls.py and
// committed), as Excel 97 and (Gnumeric) Excel 95: texts, numbers, a currency, dates, times,
// booleans, formulas with their saved results (numbers, texts, booleans, errors), merged cells,
// empty rows and columns, three sheets.
TEST_F(WorkbookTest, XlsFromSpreadsheetProgramsIsRead)
{
    for (const char* name : {"libreoffice.xls", "gnumeric.xls", "gnumeric95.xls"}) {
        SCOPED_TRACE(name);
        const std::string file = std::string(NV_WORKBOOK_TESTS "/programs/") + name;
        const std::string dump = File(std::string(name) + ".dump");
        ASSERT_EQ(0, Shell(std::string(NV_WBDUMP) + " " + file + " > " + dump));
        EXPECT_EQ(0, Shell(std::string(NV_WORKBOOK_PYTHON) + " " NV_WORKBOOK_TESTS "/compare_dump.py " +
                           file + ".jsonl " + dump));
        auto book = Workbook::Open(file);
        ASSERT_EQ(3, book->SheetCount());
        EXPECT_EQ("Empty", book->SheetName(3));
        const plat::CellRange used = book->UsedRange(1);
        EXPECT_EQ(CellType::Error, used.At(2, 9).type);
        EXPECT_EQ(plat::kCellErrorDiv0, used.At(2, 9).number);
        EXPECT_EQ(plat::kCellErrorNA, used.At(2, 10).number);
        EXPECT_EQ(CellType::Boolean, used.At(2, 6).type);
        EXPECT_EQ(CellType::Currency, used.At(2, 5).type);
        EXPECT_EQ("Merged over A5:C5", used.At(5, 1).text);
        EXPECT_TRUE(used.At(5, 2).IsEmpty());
        EXPECT_EQ(1, book->UsedRange(3).RowCount()); // the empty sheet's used range is A1
        EXPECT_TRUE(book->UsedRange(3).Entries().empty());
    }
}

// A workbook held in memory reads as its file does (a fuzzer feeds the readers this way).
TEST_F(WorkbookTest, OpensFromMemory)
{
    for (const std::string& file :
         {File("items.xlsx"), File("items.xls"), std::string(NV_WORKBOOK_TESTS "/programs/gnumeric.xls")}) {
        SCOPED_TRACE(file);
        auto fromFile = Workbook::Open(file);
        auto fromMemory = Workbook::OpenMemory(nvtest::ReadFile(file), "memory");
        ASSERT_EQ(fromFile->SheetCount(), fromMemory->SheetCount());
        EXPECT_EQ(fromFile->SheetName(2), fromMemory->SheetName(2));
        const plat::CellRange a = fromFile->UsedRange(1), b = fromMemory->UsedRange(1);
        ASSERT_EQ(a.Entries().size(), b.Entries().size());
        EXPECT_EQ(a.At(3, 3).text, b.At(3, 3).text);
    }
    EXPECT_THROW(Workbook::OpenMemory("PK\x03\x04 not a zip", "memory"), plat::WorkbookError);
    EXPECT_THROW(Workbook::OpenMemory("", "memory"), plat::WorkbookError);
}

TEST_F(WorkbookTest, OpensByContentNotByName)
{
    const std::string xlsxNamedXls = s_folder->Path("really-xlsx.xls");
    ASSERT_EQ(0, Shell("cp " + File("items.xlsx") + " " + xlsxNamedXls));
    auto book = Workbook::Open(xlsxNamedXls);
    ASSERT_EQ(3, book->SheetCount());
    EXPECT_EQ("Items", book->SheetName(1));
    EXPECT_EQ("Second", book->SheetName(2));
    EXPECT_EQ("Empty", book->SheetName(3));
    auto xls = Workbook::Open(File("items.xls"));
    ASSERT_EQ(2, xls->SheetCount());
    EXPECT_EQ("Second", xls->SheetName(2));
}

// A header range is full size with its gaps; the used range carries its origin.
TEST_F(WorkbookTest, HeaderRangeAndUsedRangeOrigin)
{
    for (const char* name : {"items.xlsx", "items.xls"}) {
        SCOPED_TRACE(name);
        auto book = Workbook::Open(File(name));
        const plat::CellRange header = book->ReadRange(1, 1, 1, 1, 78);
        EXPECT_EQ(1, header.RowCount());
        EXPECT_EQ(78, header.ColumnCount());
        EXPECT_EQ("3.Name", header.At(1, 3).text);
        EXPECT_TRUE(header.At(1, 4).IsEmpty()); // the gap
        EXPECT_EQ("5.Price", header.At(1, 5).text);
        EXPECT_TRUE(header.At(1, 78).IsEmpty());

        const plat::CellRange second = book->UsedRange(2);
        EXPECT_EQ(2, second.FirstRow());
        EXPECT_EQ(3, second.FirstColumn());
        EXPECT_EQ(3, second.RowCount());
        EXPECT_EQ(2, second.ColumnCount());
        EXPECT_EQ("Pears", second.At(2, 2).text);
        EXPECT_EQ(202, second.At(3, 1).number);
        EXPECT_TRUE(second.At(4, 1).IsEmpty()); // outside the range
    }
}

// Both readers check a rectangle asked against the sheet's limits and the sheet number asked, and
// name the workbook in the message.
TEST_F(WorkbookTest, RangesOutOfTheSheetAndMissingSheetsAreRefused)
{
    struct Case {
        int sheet, firstRow, firstColumn, lastRow, lastColumn;
        const char* says; // after the workbook's name
    } cases[] = {
        {1, 0, 1, 1, 1, "\" is out of the sheet's limits"},
        {1, 1, 0, 1, 1, "\" is out of the sheet's limits"},
        {1, 2, 1, 1, 1, "\" is out of the sheet's limits"},
        {1, 1, 2, 1, 1, "\" is out of the sheet's limits"},
        {1, 1, 1, plat::kMaxSheetRows + 1, 1, "\" is out of the sheet's limits"},
        {1, 1, 1, 1, plat::kMaxSheetColumns + 1, "\" is out of the sheet's limits"},
        {0, 1, 1, 1, 1, "\" has no sheet 0"},
        {9, 1, 1, 1, 1, "\" has no sheet 9"},
    };
    for (const char* name : {"items.xlsx", "items.xls"}) {
        auto book = Workbook::Open(File(name));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.says);
            try {
                book->ReadRange(c.sheet, c.firstRow, c.firstColumn, c.lastRow, c.lastColumn);
                ADD_FAILURE() << "no error";
            } catch (const plat::WorkbookError& e) {
                EXPECT_NE(std::string::npos, std::string(e.what()).find(File(name) + c.says)) << e.what();
            }
        }
        for (int sheet : {0, book->SheetCount() + 1}) {
            try {
                book->UsedRange(sheet);
                ADD_FAILURE() << "no error for sheet " << sheet;
            } catch (const plat::WorkbookError& e) {
                EXPECT_NE(std::string::npos,
                          std::string(e.what()).find("has no sheet " + std::to_string(sheet)))
                    << e.what();
            }
        }
    }
}

TEST_F(WorkbookTest, TypedCells)
{
    auto book = Workbook::Open(File("items.xlsx"));
    const plat::CellRange used = book->UsedRange(1);
    EXPECT_EQ(1, used.FirstRow());
    EXPECT_EQ(8, used.RowCount());
    EXPECT_EQ(8, used.ColumnCount());
    struct Case {
        int row, col;
        CellType type;
        double number;
        const char* text;
    } cases[] = {
        {2, 2, CellType::Number, 101, ""},
        {2, 5, CellType::Currency, 12.99, ""},
        {2, 6, CellType::Boolean, 1, ""},
        {3, 6, CellType::Boolean, 0, ""},
        {2, 7, CellType::Date, 45356, ""},
        {2, 8, CellType::Error, plat::kCellErrorNA, "#N/A"},
        {3, 8, CellType::Error, plat::kCellErrorDiv0, "#DIV/0!"},
        {3, 3, CellType::Text, 0, "한글 상품명 사과"},
        {4, 3, CellType::Text, 0, "Şeker İçli Ğüzel ılık"},
        {7, 1, CellType::Empty, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
        const Cell& cell = used.At(c.row, c.col);
        EXPECT_EQ(c.type, cell.type);
        EXPECT_DOUBLE_EQ(c.number, cell.number);
        EXPECT_EQ(c.text, cell.text);
    }
    EXPECT_EQ(8103u, used.At(5, 3).text.size()); // the long text whole
    EXPECT_EQ("2023-12-31 10:30:00", plat::DateSerialText(used.At(3, 7).number));
    EXPECT_EQ("08:15:00", plat::DateSerialText(used.At(4, 7).number));
}

TEST(WorkbookDates, SerialNumbers)
{
    struct Case {
        int y, m, d;
        double serial;
        const char* text;
    } cases[] = {{1900, 1, 1, 1, "1900-01-01"},
                 {1900, 2, 28, 59, "1900-02-28"},
                 {1900, 3, 1, 61, "1900-03-01"},
                 {2024, 3, 5, 45356, "2024-03-05"},
                 {1899, 12, 31, 0, "00:00:00"}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.serial, plat::DateSerial(c.y, c.m, c.d)) << c.text;
        EXPECT_EQ(c.text, plat::DateSerialText(c.serial));
    }
    EXPECT_EQ("1900-02-29", plat::DateSerialText(60));
    EXPECT_EQ("2024-03-05 12:00:00", plat::DateSerialText(45356.5));
}

// Both readers make a number cell alike: its type from its number format, a date of a 1904 workbook
// moved into the 1900 date system.
TEST(WorkbookNumberCells, TypeFromTheFormatAndDatesOf1904Workbooks)
{
    using plat::detail::FormatKind;
    struct Case {
        double value;
        FormatKind kind;
        bool date1904;
        CellType type;
        double number;
    } cases[] = {
        {2.5, FormatKind::Number, false, CellType::Number, 2.5},
        {2.5, FormatKind::Number, true, CellType::Number, 2.5},
        {3.25, FormatKind::Currency, false, CellType::Currency, 3.25},
        {3.25, FormatKind::Currency, true, CellType::Currency, 3.25},
        {45000, FormatKind::Date, false, CellType::Date, 45000},
        {45000, FormatKind::Date, true, CellType::Date, 46462},
    };
    for (const Case& c : cases) {
        const Cell cell = plat::detail::NumberCell(c.value, c.kind, c.date1904);
        EXPECT_EQ(cell.type, c.type) << c.value << " " << c.date1904;
        EXPECT_EQ(cell.number, c.number) << c.value << " " << c.date1904;
        EXPECT_TRUE(cell.text.empty());
    }
}

TEST(WorkbookColumns, LettersAndReferences)
{
    struct Case {
        int column;
        const char* letters;
    } cases[] = {{1, "A"},   {26, "Z"},  {27, "AA"},  {30, "AD"},
                 {49, "AW"}, {78, "BZ"}, {120, "DP"}, {16384, "XFD"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.letters, plat::ColumnLetters(c.column));
        EXPECT_EQ(c.column, plat::ColumnNumber(c.letters));
    }
    int row = 0, column = 0;
    EXPECT_TRUE(plat::ParseCellReference("XFD1048576", row, column));
    EXPECT_EQ(1048576, row);
    EXPECT_EQ(16384, column);
    for (const char* bad : {"XFE1", "A0", "A1048577", "1A", "", "A", "A1B"})
        EXPECT_FALSE(plat::ParseCellReference(bad, row, column)) << bad;
}

// Malformed workbooks give a clear error (and never exhaust memory).
TEST_F(WorkbookTest, MalformedWorkbooksAreRefused)
{
    struct Case {
        const char* file;
        const char* says;
    } cases[] = {
        {"bad-truncated.xlsx", "damaged"},
        {"bad-missing-strings.xlsx", "shared string 0"},
        {"bad-string-index.xlsx", "shared string 5"},
        {"bad-reference.xlsx", "A1048577"},
        {"bad-column.xlsx", "XFE1"},
        {"bad-xml.xlsx", "not well-formed"},
        {"bad-number.xlsx", "not a number"},
        {"bad-bomb.xlsx", "zip bomb"},
        {"bad-doctype.xlsx", "document type"},
        {"bad-not-a-workbook.xlsx", "neither"},
        {"no-such-file.xlsx", "Cannot open"},
        {"bad-nan-index.xlsx", "shared string nan"},
        {"bad-nan-number.xlsx", "not a finite number"},
        {"bad-inf-number.xlsx", "not a finite number"},
        {"bad-row-past-last.xlsx", "more than 1048576 rows"},
        {"bad-text-bomb.xlsx", "bytes of text"},
        {"bad-fat-loop.xls", "damaged (a chain of sectors loops)"},
        {"bad-no-sheet.xls", "damaged (it has no worksheet)"},
        {"bad-no-sheet.xlsx", "damaged (it has no worksheet)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            auto book = Workbook::Open(File(c.file));
            for (int s = 1; s <= book->SheetCount(); ++s)
                book->UsedRange(s);
            ADD_FAILURE() << "no error";
        } catch (const plat::WorkbookError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.says)) << e.what();
        }
    }
}

// wbdump refuses a file that would take more memory than a read may hold, and says why.
TEST_F(WorkbookTest, DumpRefusesTheTextBomb)
{
    const std::string err = File("text-bomb.err");
    EXPECT_EQ(1, Shell(std::string(NV_WBDUMP) + " " + File("bad-text-bomb.xlsx") + " > /dev/null 2> " + err));
    EXPECT_NE(std::string::npos, nvtest::ReadFile(err).find("bytes of text (refused)"))
        << nvtest::ReadFile(err);
}

// A sheet that compresses far better than 250 times is read when what it inflates to is moderate.
TEST_F(WorkbookTest, WellCompressingSheetIsRead)
{
    auto book = Workbook::Open(File("repeated-text.xlsx"));
    const plat::CellRange used = book->UsedRange(1);
    ASSERT_EQ(100, used.RowCount());
    EXPECT_EQ(99994u, used.At(100, 1).text.size()); // "Apples and pears " 5,882 times
}

TEST_F(WorkbookTest, LimitsAreKept)
{
    plat::WorkbookLimits limits;
    limits.maxPartBytes = 4096;
    EXPECT_THROW(Workbook::Open(File("items.xlsx"), limits)->UsedRange(1), plat::WorkbookError);
    limits = {};
    limits.maxCells = 10;
    auto book = Workbook::Open(File("items.xlsx"), limits);
    EXPECT_THROW(book->UsedRange(1), plat::WorkbookError);
    EXPECT_EQ(8, book->ReadRange(1, 1, 1, 1, 49).Entries().size() + 1); // 7 headers fit
    auto xls = Workbook::Open(File("items.xls"), limits);
    EXPECT_THROW(xls->UsedRange(1), plat::WorkbookError);
}

TEST_F(WorkbookTest, WriterRoundTrip)
{
    const std::string path = s_folder->Path("written.xlsx");
    {
        plat::WorkbookWriter w(path);
        ASSERT_TRUE(w.AddSheet("PLU"));
        ASSERT_TRUE(w.WriteText(1, 1, "1.Dept"));
        ASSERT_TRUE(w.WriteText(1, 2, "2.PLU No"));
        ASSERT_TRUE(w.WriteText(2, 1, "1"));
        ASSERT_TRUE(w.WriteText(2, 2, "한글, \"quoted\""));
        ASSERT_TRUE(w.Close()) << w.Error();
    }
    auto book = Workbook::Open(path);
    ASSERT_EQ(1, book->SheetCount());
    EXPECT_EQ("PLU", book->SheetName(1));
    const plat::CellRange used = book->UsedRange(1);
    EXPECT_EQ(CellType::Text, used.At(2, 1).type); // every cell is a text
    EXPECT_EQ("1", used.At(2, 1).text);
    EXPECT_EQ("한글, \"quoted\"", used.At(2, 2).text);
    const std::string dump = s_folder->Path("written.openpyxl");
    ASSERT_EQ(0, Shell(std::string(NV_WORKBOOK_PYTHON) + " " NV_WORKBOOK_TESTS "/openpyxl_dump.py " + path +
                       " > " + dump));
    EXPECT_NE(std::string::npos, nvtest::ReadFile(dump).find("\"value\": \"한글, \\\"quoted\\\"\""));
}

// Texts with characters that XML cannot carry, and texts that look like the workbook's escape for
// them, come back as they were written (the writer's library stores a control character as "_x0001_").
TEST_F(WorkbookTest, WriterRoundTripKeepsControlCharactersAndEscapeLookalikes)
{
    const std::string texts[] = {
        "a\x01"
        "b",
        "_x0041_",
        "x_x005F_y",
        "_x12_",
        "tab\there",
        "\xF0\x9F\x8D\x96 steak",
        "__x0041__",
        "_X0041_",
        "%_x1121\x1f_]", // the form appears only once the control character is written
        "\x01x0041_",
        "_xD83C_\x01",
        "a\rb",
        "a\r\nb",
        "_x",
        "x_"};
    const std::string path = s_folder->Path("escapes.xlsx");
    {
        plat::WorkbookWriter w(path);
        ASSERT_TRUE(w.AddSheet("PLU"));
        for (int i = 0; i < int(std::size(texts)); ++i)
            ASSERT_TRUE(w.WriteText(i + 1, 1, texts[i]));
        ASSERT_TRUE(w.Close()) << w.Error();
    }
    auto book = Workbook::Open(path);
    const plat::CellRange used = book->UsedRange(1);
    for (int i = 0; i < int(std::size(texts)); ++i)
        EXPECT_EQ(texts[i], used.At(i + 1, 1).text) << "row " << i + 1;
}

// A text that holds no form of an escaped character is written as it is, also for a reader that
// does not decode the forms (openpyxl shows the stored text).
TEST_F(WorkbookTest, WriterKeepsTextsWithoutAnEscapeFormAsTheyAre)
{
    const std::string texts[] = {"Cut_x 2", "_xyz", "a_x12_b", "_X0041_", "x_"};
    const std::string path = s_folder->Path("plain-underscores.xlsx");
    {
        plat::WorkbookWriter w(path);
        ASSERT_TRUE(w.AddSheet("PLU"));
        for (int i = 0; i < int(std::size(texts)); ++i)
            ASSERT_TRUE(w.WriteText(i + 1, 1, texts[i]));
        ASSERT_TRUE(w.Close()) << w.Error();
    }
    const std::string dump = s_folder->Path("plain-underscores.openpyxl");
    ASSERT_EQ(0, Shell(std::string(NV_WORKBOOK_PYTHON) + " " NV_WORKBOOK_TESTS "/openpyxl_dump.py " + path +
                       " > " + dump));
    const std::string seen = nvtest::ReadFile(dump);
    for (const std::string& text : texts)
        EXPECT_NE(std::string::npos, seen.find("\"value\": \"" + text + "\"")) << text << "\n" << seen;
}

// A workbook that another program wrote with escaped characters (a surrogate pair too) reads them
// as the characters; a lone surrogate stays as it was written.
TEST_F(WorkbookTest, EscapedCharactersOfOtherWritersAreRead)
{
    const std::string path = File("escaped.xlsx");
    auto book = Workbook::Open(path);
    const plat::CellRange used = book->UsedRange(1);
    EXPECT_EQ("a\r\nb", used.At(1, 1).text);
    EXPECT_EQ("\xF0\x9F\x8D\x96", used.At(1, 2).text);
    EXPECT_EQ("_xD83C_", used.At(1, 3).text);
    EXPECT_EQ("\t", used.At(1, 4).text);
    EXPECT_EQ("x_x0041_", used.At(1, 5).text);
}

// Under the fault point a failed write leaves the previous file whole, and says so.
TEST_F(WorkbookTest, WriterFailureLeavesThePreviousFile)
{
    const std::string path = s_folder->Write("previous.xlsx", "previous content");
    for (long n = 1;; ++n) {
        plat::ArmFaultPoint(plat::kFaultFiles, n);
        plat::WorkbookWriter w(path);
        const bool ok = w.AddSheet("PLU") && w.WriteText(1, 1, "x") && w.Close();
        const long failures = plat::FaultPointFailures();
        plat::DisarmFaultPoint();
        if (failures == 0) {
            EXPECT_TRUE(ok);
            break;
        }
        EXPECT_FALSE(ok) << "fault " << n;
        EXPECT_FALSE(w.Error().empty());
        EXPECT_EQ("previous content", nvtest::ReadFile(path)) << "fault " << n;
    }
    EXPECT_EQ("x", Workbook::Open(path)->UsedRange(1).At(1, 1).text);
    EXPECT_NE(0, Shell("ls " + s_folder->Path() + " | grep -q part-")) << "a temporary file was left behind";
}

// What another user racing in a shared folder does: the moment a temporary file appears beside the
// target, it is swapped for a link to a file of the user's (his database).
std::string g_database;
void SwapTempForLink(const std::string& temp)
{
    ::unlink(temp.c_str());
    ASSERT_EQ(0, ::symlink(g_database.c_str(), temp.c_str()));
}

// The export is written where no other user can put a link for the library to follow, and the
// finished workbook does not take the mode of another user's file that stood at its name.
TEST_F(WorkbookTest, WriterNeverWritesThroughALinkNorTakesAnotherUsersMode)
{
    nvtest::TempFolder shared("export");
    g_database = shared.Write("MAINDATA.MDB", "the user's database");
    ASSERT_EQ(0, ::chmod(g_database.c_str(), 0600));
    const std::string path = shared.Write("export.xlsx", "another user's file");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(0, ::chown(path.c_str(), 65534, 65534));
    }
    const mode_t old = ::umask(022);
    plat::detail::g_tempMadeHook = &SwapTempForLink;
    {
        plat::WorkbookWriter w(path);
        EXPECT_TRUE(w.AddSheet("PLU") && w.WriteText(1, 1, "x") && w.Close()) << w.Error();
    }
    plat::detail::g_tempMadeHook = nullptr;
    ::umask(old);
    EXPECT_TRUE(nvtest::ReadFile(g_database) == "the user's database") << "the database was written through";
    EXPECT_EQ("x", Workbook::Open(path)->UsedRange(1).At(1, 1).text);
    struct stat st {};
    ASSERT_EQ(0, ::lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    if (root) {
        EXPECT_EQ(0644u, st.st_mode & 07777) << std::oct << st.st_mode;
    }
    EXPECT_NE(0, Shell("ls " + shared.Path() + " | grep -q part-")) << "a temporary file was left behind";
}

// Files the process holds open (its descriptors).
std::size_t OpenFiles()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// An export written, an export given up, and a workbook read, each many times, leave no file open
// (the writer's library keeps a temporary file per sheet while rows are streamed).
TEST_F(WorkbookTest, WritingAndReadingLeaveNoFileOpen)
{
    const std::string path = s_folder->Path("open-files.xlsx");
    const struct {
        const char* name;
        std::function<void()> step;
    } ways[] = {
        {"written and closed",
         [&] {
             plat::WorkbookWriter w(path);
             ASSERT_TRUE(w.AddSheet("PLU") && w.WriteText(1, 1, "x") && w.Close()) << w.Error();
         }},
        {"read", [&] { EXPECT_EQ("x", Workbook::Open(path)->UsedRange(1).At(1, 1).text); }},
        {"closed without a cell",
         [&] {
             plat::WorkbookWriter w(s_folder->Path("empty.xlsx"));
             ASSERT_TRUE(w.AddSheet("PLU") && w.Close()) << w.Error();
         }},
        {"given up before Close",
         [&] {
             plat::WorkbookWriter w(s_folder->Path("given-up.xlsx"));
             ASSERT_TRUE(w.AddSheet("PLU") && w.WriteText(1, 1, "x"));
         }},
        {"given up without a cell",
         [&] {
             plat::WorkbookWriter w(s_folder->Path("given-up.xlsx"));
             ASSERT_TRUE(w.AddSheet("PLU"));
         }},
        {"an empty sheet read",
         [&] { EXPECT_TRUE(Workbook::Open(s_folder->Path("empty.xlsx"))->UsedRange(1).Entries().empty()); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        way.step(); // the first run may open what a process keeps (the library's own set-up)
        const std::size_t before = OpenFiles();
        for (int i = 0; i < 20; ++i)
            way.step();
        EXPECT_EQ(before, OpenFiles());
    }
}

TEST_F(WorkbookTest, WriterIntoAMissingFolderFails)
{
    plat::WorkbookWriter w(s_folder->Path("no/such/folder/x.xlsx"));
    EXPECT_FALSE(w.AddSheet("PLU"));
    EXPECT_FALSE(w.Close());
    EXPECT_NE(std::string::npos, w.Error().find("Cannot create"));
}

} // namespace
