// The workbook readers on files crafted to break them: each is built here, in memory, and each
// ends refused with a message or read, at a cost bounded by its size. The cost is told by the
// readers' work counter (records, XML elements, bytes the XML parser scans, characters of number
// formats classified), never by a clock.
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookReaders.h"
#include "tests/platform/workbook/CompoundFileBuilder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <zip.h>

namespace {

using plat::CellType;
using plat::Workbook;
using plat::WorkbookError;

// --- .xls: records of the binary format -------------------------------------------------------

std::string U16(unsigned v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string U32(std::uint32_t v)
{
    return U16(v & 0xFFFF) + U16(v >> 16);
}

std::string F64(double v)
{
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}

std::string Rec(unsigned type, const std::string& body)
{
    return U16(type) + U16(static_cast<unsigned>(body.size())) + body;
}

// A BIFF8 beginning of the globals (kind 5) or of a worksheet (kind 0x10).
std::string Bof(unsigned kind)
{
    return Rec(0x0809, U16(0x0600) + U16(kind) + std::string(12, '\0'));
}

const std::string kEof = Rec(0x000A, "");

std::string BoundSheet(std::uint32_t at, const std::string& name)
{
    return Rec(0x0085, U32(at) + std::string(2, '\0') + static_cast<char>(name.size()) + '\0' + name);
}

std::string Number(unsigned row, unsigned column, double v, unsigned xf = 0)
{
    return Rec(0x0203, U16(row) + U16(column) + U16(xf) + F64(v));
}

// A workbook stream: the globals (`globals` between their beginning and the sheet list) and the
// sheets (their records between BOF and EOF), each sheet at its own offset.
std::string XlsStream(const std::string& globals, const std::vector<std::string>& sheets)
{
    std::size_t globalsSize = Bof(5).size() + globals.size() + kEof.size();
    for (std::size_t i = 0; i < sheets.size(); ++i)
        globalsSize += BoundSheet(0, "S" + std::to_string(i + 1)).size();
    std::string head = Bof(5) + globals, body;
    std::size_t at = globalsSize;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        head += BoundSheet(static_cast<std::uint32_t>(at), "S" + std::to_string(i + 1));
        const std::string sheet = Bof(0x10) + sheets[i] + kEof;
        body += sheet;
        at += sheet.size();
    }
    return head + kEof + body;
}

// The used range of every sheet and the header row of each: what the import asks.
void ReadAll(Workbook& book)
{
    for (int s = 1; s <= book.SheetCount(); ++s) {
        book.ReadRange(s, 1, 1, 1, 78);
        book.UsedRange(s);
    }
}

// The message of the error a read of the whole workbook ends in ("" when it is read).
std::string ErrorOf(const std::string& bytes, const plat::WorkbookLimits& limits = {})
{
    try {
        auto book = Workbook::OpenMemory(bytes, "crafted", limits);
        ReadAll(*book);
        return "";
    } catch (const WorkbookError& e) {
        return e.what();
    }
}

std::uint64_t& Work()
{
    return plat::detail::Work();
}

// Excel 2 to 4 wrote no compound files: one whose stream begins as theirs do is refused, from a
// file and from memory, whatever else its directory holds (a root name length of 0x1600).
TEST(CraftedXls, StreamOlderThanExcel5IsRefused)
{
    nvtest::TempFolder folder("crafted");
    for (unsigned bof : {0x0009u, 0x0209u, 0x0409u}) {
        SCOPED_TRACE(bof);
        const std::string stream = Rec(bof, U16(2) + U16(0x10)) + Number(0, 0, 1) + kEof;
        const std::string file = nvtest::CompoundFile(stream, "Workbook", 0x1600);
        const std::string path = folder.Write("old.xls", file);
        for (bool fromFile : {true, false}) {
            try {
                fromFile ? Workbook::Open(path) : Workbook::OpenMemory(file, path);
                ADD_FAILURE() << "read";
            } catch (const WorkbookError& e) {
                EXPECT_NE(std::string::npos, std::string(e.what()).find("older than Excel 5")) << e.what();
            }
        }
    }
}

// Sheets that share an offset, lie in the globals or inside another sheet, or are more than the
// readers keep, are refused before they are read again and again.
TEST(CraftedXls, SheetListIsBounded)
{
    const std::string sheet = Bof(0x10) + Number(0, 0, 1) + kEof;
    auto globalsWith = [](const std::vector<std::uint32_t>& offsets) {
        std::string g = Bof(5);
        for (std::size_t i = 0; i < offsets.size(); ++i)
            g += BoundSheet(offsets[i], "S" + std::to_string(i + 1));
        return g + kEof;
    };
    const std::size_t g2 = globalsWith({0, 0}).size(),
                      g20 = globalsWith(std::vector<std::uint32_t>(20)).size();
    struct Case {
        const char* name;
        std::string stream;
        const char* says;
    } cases[] = {
        {"twenty sheets at one offset",
         globalsWith(std::vector<std::uint32_t>(20, static_cast<std::uint32_t>(g20))) + sheet, "share"},
        {"a sheet inside the globals", globalsWith({static_cast<std::uint32_t>(g2), 0}) + sheet, "overlap"},
        {"a sheet inside another",
         globalsWith({static_cast<std::uint32_t>(g2), static_cast<std::uint32_t>(g2 + Bof(0x10).size())}) +
             Bof(0x10) + Bof(0x10) + Number(0, 0, 1) + kEof + kEof,
         "overlap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = ErrorOf(nvtest::CompoundFile(c.stream));
        EXPECT_NE(std::string::npos, error.find(c.says)) << error;
    }
    std::vector<std::string> many(1025, Number(0, 0, 1));
    const std::string error = ErrorOf(nvtest::CompoundFile(XlsStream("", many)));
    EXPECT_NE(std::string::npos, error.find("more than 1024 sheets")) << error;
    many.resize(1024);
    EXPECT_EQ("", ErrorOf(nvtest::CompoundFile(XlsStream("", many))));
}

// A read of the header row stops once past it: its cost does not grow with the rows below.
TEST(CraftedXls, RowReadStopsPastTheRowsAsked)
{
    std::string cells = Number(0, 0, 7);
    for (unsigned r = 1; r < 50000; ++r)
        cells += Number(r, 1, r);
    auto book = Workbook::OpenMemory(nvtest::CompoundFile(XlsStream("", {cells})), "crafted");
    Work() = 0;
    const plat::CellRange header = book->ReadRange(1, 1, 1, 1, 78);
    EXPECT_LT(Work(), 1000u);
    EXPECT_EQ(7, header.At(1, 1).number);
    EXPECT_EQ(50000, book->UsedRange(1).RowCount());
}

// One long number format used by many cell formats is classified once.
TEST(CraftedXls, NumberFormatIsClassifiedOnce)
{
    const std::string code(30000, '0');
    // FORMAT 164: the text's first part in the record, the rest in CONTINUE records (each after its
    // own flags byte).
    std::string globals =
        Rec(0x041E, U16(164) + U16(static_cast<unsigned>(code.size())) + '\0' + code.substr(0, 8000));
    for (std::size_t at = 8000; at < code.size(); at += 8000)
        globals += Rec(0x003C, '\0' + code.substr(at, 8000));
    for (int i = 0; i < 10000; ++i)
        globals += Rec(0x00E0, U16(0) + U16(164) + std::string(16, '\0'));
    const std::string stream = XlsStream(globals, {Number(0, 0, 2.5, 9999)});
    Work() = 0;
    auto book = Workbook::OpenMemory(nvtest::CompoundFile(stream), "crafted");
    EXPECT_LT(Work(), 4 * stream.size());
    EXPECT_EQ(CellType::Number, book->UsedRange(1).At(1, 1).type);
}

// A text whose UTF-16 character is split between a record and its CONTINUE record is damage, in
// the shared strings and in a cell's own text.
TEST(CraftedXls, ContinueSplittingACharacterIsDamage)
{
    // "ABŃ" in UTF-16: the record ends after the first byte of 'Ń' (0x0143).
    const std::string wideHead = U16(3) + '\x01' + "A" + '\0' + "B" + '\0' + '\x43';
    const std::string rest = std::string("\x01", 1) + '\x01' + std::string(1, '\0');
    const std::string sst = Rec(0x00FC, U32(1) + U32(1) + wideHead) + Rec(0x003C, rest);
    const std::string labelSst = Rec(0x00FD, U16(0) + U16(0) + U16(0) + U32(0));
    const std::string label = Rec(0x0204, U16(0) + U16(0) + U16(0) + wideHead) + Rec(0x003C, rest);
    for (const auto& [name, stream] :
         {std::pair<const char*, std::string>{"shared string", XlsStream(sst, {labelSst})},
          {"cell text", XlsStream("", {label})}}) {
        SCOPED_TRACE(name);
        const std::string error = ErrorOf(nvtest::CompoundFile(stream));
        EXPECT_NE(std::string::npos, error.find("damaged (a text is split inside a character)")) << error;
    }
}

// A formula with a text result is followed by the STRING record that holds it; without it the
// sheet is damaged, not a cell quietly dropped.
TEST(CraftedXls, TextFormulaWithoutItsStringIsDamage)
{
    const std::string textFormula =
        Rec(0x0006, U16(0) + U16(0) + U16(0) + std::string(6, '\0') + U16(0xFFFF) + std::string(6, '\0'));
    const std::string string = Rec(0x0207, U16(2) + '\0' + "ok");
    struct Case {
        const char* name;
        std::string cells;
        const char* says; // "" when read
    } cases[] = {
        {"followed by its text", textFormula + string, ""},
        {"followed by a number", textFormula + Number(1, 0, 1), "holds no text result"},
        {"at the end of the sheet", textFormula, "holds no text result"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = nvtest::CompoundFile(XlsStream("", {c.cells}));
        const std::string error = ErrorOf(bytes);
        if (*c.says == '\0') {
            EXPECT_EQ("", error);
            EXPECT_EQ("ok", Workbook::OpenMemory(bytes, "crafted")->UsedRange(1).At(1, 1).text);
        } else {
            EXPECT_NE(std::string::npos, error.find(c.says)) << error;
        }
    }
}

// The shared-string table is bounded as the cells are.
TEST(CraftedXls, SharedStringCountIsBounded)
{
    std::string sst = U32(2001) + U32(2001);
    for (int i = 0; i < 2001; ++i)
        sst += U16(0) + '\0';
    plat::WorkbookLimits limits;
    limits.maxSharedStrings = 2000;
    const std::string error =
        ErrorOf(nvtest::CompoundFile(XlsStream(Rec(0x00FC, sst), {Number(0, 0, 1)})), limits);
    EXPECT_NE(std::string::npos, error.find("more than 2000 shared strings")) << error;
}

// --- .xlsx: parts in a zip ----------------------------------------------------------------------

constexpr const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
constexpr const char* kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
constexpr const char* kWorkbook =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Items\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

std::string WorkbookRels(const std::string& sheetTarget)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
           "Target=\"" +
           sheetTarget +
           "\"/><Relationship Id=\"rId3\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
           "Target=\"sharedStrings.xml\"/></Relationships>";
}

std::string Sheet(const std::string& sheetData)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           sheetData + "</sheetData></worksheet>";
}

// The bytes of an .xlsx of one sheet (its part at `sheetPart`, the workbook's relationship to it
// `sheetTarget`) and, when given, shared strings.
std::string Xlsx(const std::string& sheet, const std::string& sharedStrings = "",
                 const std::string& sheetTarget = "worksheets/sheet1.xml",
                 const std::string& sheetPart = "xl/worksheets/sheet1.xml")
{
    nvtest::TempFolder folder("crafted-xlsx");
    const std::string path = folder.Path("book.xlsx");
    int err = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(nullptr, zip);
    const std::string rels = WorkbookRels(sheetTarget);
    std::vector<std::pair<std::string, const std::string*>> parts;
    const std::string contentTypes = kContentTypes, rootRels = kRootRels, workbook = kWorkbook;
    parts.push_back({"[Content_Types].xml", &contentTypes});
    parts.push_back({"_rels/.rels", &rootRels});
    parts.push_back({"xl/workbook.xml", &workbook});
    parts.push_back({"xl/_rels/workbook.xml.rels", &rels});
    parts.push_back({sheetPart, &sheet});
    if (!sharedStrings.empty())
        parts.push_back({"xl/sharedStrings.xml", &sharedStrings});
    for (const auto& [name, text] : parts) {
        zip_source_t* src = zip_source_buffer(zip, text->data(), text->size(), 0);
        EXPECT_GE(zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    EXPECT_EQ(0, zip_close(zip));
    return nvtest::ReadFile(path);
}

std::string SharedStrings(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
           items + "</sst>";
}

// Elements nested past any real sheet are refused as soon as they pass the bound, not parsed and
// kept to the end of the part; a sheet nested as deep as the bound reads.
TEST(CraftedXlsx, DeepNestingIsRefused)
{
    std::string deep;
    for (int i = 0; i < 300000; ++i)
        deep += "<a>";
    Work() = 0;
    const std::string error = ErrorOf(Xlsx(Sheet(deep)));
    EXPECT_NE(std::string::npos, error.find("nests elements deeper than 64")) << error;
    EXPECT_LT(Work(), deep.size() / 2); // what a chunk or two of the part costs

    std::string inner = "<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>";
    for (int i = 0; i < 59; ++i) // with worksheet, sheetData, row, c and v: 64 levels
        inner = "<x:ext xmlns:x=\"urn:x\">" + inner + "</x:ext>";
    auto book = Workbook::OpenMemory(Xlsx(Sheet(inner)), "crafted");
    EXPECT_EQ(5, book->UsedRange(1).At(1, 1).number);
}

// The central directory's compressed size of a part is taken no larger than the archive: a claim
// of 0x7FFFFFFF does not lift the zip-bomb ratio off a part that inflates 1000 times.
TEST(CraftedXlsx, ClaimedCompressedSizeIsBoundedByTheArchive)
{
    const std::string bytes = Xlsx(Sheet(std::string(34u << 20, ' ')));
    std::string claimed = bytes;
    const std::string name = "xl/worksheets/sheet1.xml";
    for (std::size_t at = claimed.find("PK\x01\x02"); at != std::string::npos;
         at = claimed.find("PK\x01\x02", at + 4)) {
        const std::size_t nameLength = static_cast<unsigned char>(claimed[at + 28]) |
                                       (static_cast<unsigned char>(claimed[at + 29]) << 8);
        if (claimed.compare(at + 46, nameLength, name) == 0)
            claimed.replace(at + 20, 4, U32(0x7FFFFFFF));
    }
    ASSERT_NE(bytes, claimed);
    for (const std::string& file : {bytes, claimed}) {
        const std::string error = ErrorOf(file);
        EXPECT_NE(std::string::npos, error.find("zip bomb")) << error;
    }
}

// The shared strings are bounded in count and in what they cost, as the cells kept are.
TEST(CraftedXlsx, SharedStringsAreBounded)
{
    std::string empty, long100;
    for (int i = 0; i < 2001; ++i)
        empty += "<si/>";
    for (int i = 0; i < 200; ++i)
        long100 += "<si><t>" + std::string(100, 'x') + "</t></si>";
    const std::string sheet = Sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
    plat::WorkbookLimits limits;
    limits.maxSharedStrings = 2000;
    std::string error = ErrorOf(Xlsx(sheet, SharedStrings(empty)), limits);
    EXPECT_NE(std::string::npos, error.find("more than 2000 shared strings")) << error;
    limits = {};
    limits.maxTextBytes = 10000;
    error = ErrorOf(Xlsx(sheet, SharedStrings(long100)), limits);
    EXPECT_NE(std::string::npos, error.find("bytes of shared strings")) << error;
    EXPECT_EQ("", ErrorOf(Xlsx(sheet, SharedStrings(long100))));
}

// A token the parser cannot finish within one chunk (a long comment) is fed in doubling chunks, so
// that the bytes the parser scans stay linear in the part's size.
TEST(CraftedXlsx, LongTokenIsScannedLinearly)
{
    const std::string sheet =
        Sheet("<row r=\"1\"><c r=\"A1\"><v>3</v></c></row><!--" + std::string(4u << 20, 'c') + "-->");
    auto book = Workbook::OpenMemory(Xlsx(sheet), "crafted");
    Work() = 0;
    EXPECT_EQ(3, book->UsedRange(1).At(1, 1).number);
    EXPECT_LT(Work(), 4 * sheet.size());
}

// Numbers as cells write them: a sign once, subnormal numbers read, a shared-string index whole.
TEST(CraftedXlsx, NumbersAndIndexes)
{
    struct Case {
        const char* cell;
        double number;    // when read
        const char* says; // "" when read
    } cases[] = {
        {"<c r=\"A1\"><v>+-1</v></c>", 0, "not a number"},
        {"<c r=\"A1\"><v>-+1</v></c>", 0, "not a number"},
        {"<c r=\"A1\"><v>+1</v></c>", 1, ""},
        {"<c r=\"A1\"><v>-1</v></c>", -1, ""},
        {"<c r=\"A1\"><v>1e-310</v></c>", 1e-310, ""},
        {"<c r=\"A1\"><v>-4.9e-324</v></c>", -4.9e-324, ""},
        {"<c r=\"A1\"><v>1e400</v></c>", 0, "not a finite number"},
        {"<c r=\"A1\"><v>1e-400</v></c>", 0, ""},
        {"<c r=\"A1\" t=\"s\"><v>0.5</v></c>", 0, "shared string 0.5"},
        {"<c r=\"A1\" t=\"s\"><v>1e0</v></c>", 0, "shared string 1e0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        const std::string bytes = Xlsx(Sheet(std::string("<row r=\"1\">") + c.cell + "</row>"),
                                       SharedStrings("<si><t>a</t></si><si><t>b</t></si>"));
        const std::string error = ErrorOf(bytes);
        if (*c.says == '\0') {
            EXPECT_EQ("", error);
            const plat::Cell cell = Workbook::OpenMemory(bytes, "crafted")->UsedRange(1).At(1, 1);
            EXPECT_EQ(CellType::Number, cell.type);
            EXPECT_EQ(c.number, cell.number);
        } else {
            EXPECT_NE(std::string::npos, error.find(c.says)) << error;
        }
    }
}

// A relationship target is resolved segment by segment ("..", "." anywhere); one that climbs above
// the package root is damage.
TEST(CraftedXlsx, RelationshipTargets)
{
    const std::string sheet = Sheet("<row r=\"1\"><c r=\"A1\"><v>4</v></c></row>");
    struct Case {
        const char* target;
        const char* part;
        const char* says; // "" when read
    } cases[] = {
        {"worksheets/sheet1.xml", "xl/worksheets/sheet1.xml", ""},
        {"worksheets/../worksheets/sheet1.xml", "xl/worksheets/sheet1.xml", ""},
        {"./worksheets/./sheet1.xml", "xl/worksheets/sheet1.xml", ""},
        {"worksheets/x/../../sheets/sheet1.xml", "xl/sheets/sheet1.xml", ""},
        {"../sheet1.xml", "sheet1.xml", ""},
        {"/xl/worksheets/../sheet1.xml", "xl/sheet1.xml", ""},
        {"../../sheet1.xml", "sheet1.xml", "above the package root"},
        {"worksheets/../../../sheet1.xml", "sheet1.xml", "above the package root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string bytes = Xlsx(sheet, "", c.target, c.part);
        const std::string error = ErrorOf(bytes);
        if (*c.says == '\0') {
            EXPECT_EQ("", error);
            if (error.empty()) {
                EXPECT_EQ(4, Workbook::OpenMemory(bytes, "crafted")->UsedRange(1).At(1, 1).number);
            }
        } else {
            EXPECT_NE(std::string::npos, error.find(c.says)) << error;
        }
    }
}

} // namespace
