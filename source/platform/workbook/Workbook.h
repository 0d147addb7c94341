#pragma once
// The workbook layer: reads .xlsx (Office Open XML, through libzip and expat) and .xls (the binary
// format of Excel 5 and later; older ones are refused) workbooks into typed cells,
// and writes .xlsx workbooks (WorkbookWriter.h).
// The kind of a file is told by its first bytes, never by its name. Everything read is bounded:
// the bytes decompressed from each part of a zip and in total, and the number of cells kept, so a
// zip bomb or a sheet of a million rows is refused with a clear error instead of exhausting memory,
// and the text the cells kept hold in all (one shared text may be referred to by every cell); the
// shared strings in count and bytes; the nesting of XML elements; the sheets of an .xls.
//
// Known / doubtful / open:
// - Formulas give their cached value; a workbook saved without cached values gives empty cells.
// - A number cell is a date when its number format is a date or time format (built-in 14-22, 45-47
//   or a custom format with d, m, y, h or s outside quotes and brackets), a currency when the format
//   shows a currency symbol (built-in 5-8, or "$", "€", "£", "¥", "₩", "[$" in a custom format).
// - .xls of Excel 2 to 4 are refused ("older than Excel 5"): they are not compound files.
// - The used range is the bounding box of the cells that hold a value (Excel also counts formatted
//   empty cells). An empty sheet's used range is the single empty cell A1.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace plat {

// A failure to open or read a workbook; the text says what and where.
class WorkbookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class CellType : std::uint8_t { Empty, Number, Currency, Date, Text, Boolean, Error };

// The name used for a cell type in dumps ("empty", "number", "currency", "date", "text", "boolean",
// "error").
const char* CellTypeName(CellType type);

// Excel's error codes as its automation interface reports them (HRESULT form).
inline constexpr std::uint32_t kCellErrorNull = 0x800A07D0;  // #NULL!
inline constexpr std::uint32_t kCellErrorDiv0 = 0x800A07D7;  // #DIV/0!
inline constexpr std::uint32_t kCellErrorValue = 0x800A07DF; // #VALUE!
inline constexpr std::uint32_t kCellErrorRef = 0x800A07E7;   // #REF!
inline constexpr std::uint32_t kCellErrorName = 0x800A07ED;  // #NAME?
inline constexpr std::uint32_t kCellErrorNum = 0x800A07F4;   // #NUM!
inline constexpr std::uint32_t kCellErrorNA = 0x800A07FA;    // #N/A

// One cell. Number, Currency and Boolean (0 or 1) keep their value in `number`; Date keeps its
// serial number in the 1900 date system (1904 workbooks are shifted); Text keeps UTF-8 in `text`;
// Error keeps the code in `number` and its Excel text ("#N/A") in `text`.
struct Cell {
    CellType type = CellType::Empty;
    double number = 0;
    std::string text;

    bool IsEmpty() const { return type == CellType::Empty; }
};

// A rectangle of cells with 1-based row and column numbers of the sheet. Cells are kept sparsely
// (only those with a value), so a large rectangle with few values costs little.
class CellRange {
public:
    CellRange() = default;
    CellRange(int firstRow, int firstColumn, int rows, int columns);

    int FirstRow() const { return m_firstRow; }
    int FirstColumn() const { return m_firstColumn; }
    int RowCount() const { return m_rows; }
    int ColumnCount() const { return m_columns; }

    // The cell at (row, column) counted from 1 within the range; an empty cell outside it.
    const Cell& At(int row, int column) const;
    // Cells with a value, in row then column order, with their place within the range.
    struct Entry {
        int row;
        int column;
        Cell cell;
    };
    const std::vector<Entry>& Entries() const { return m_entries; }

    // Building: cells are added in any order (within the range), then Finish sorts them; of two
    // cells at one place the later one wins.
    void Add(int row, int column, Cell cell);
    void Finish();

private:
    int m_firstRow = 1, m_firstColumn = 1, m_rows = 0, m_columns = 0;
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_rowStart; // m_rows + 1 indexes into m_entries
};

// Bounds of what a read may cost.
struct WorkbookLimits {
    std::uint64_t maxPartBytes = 256ull << 20;   // decompressed bytes of one part of a zip
    std::uint64_t maxTotalBytes = 1024ull << 20; // decompressed bytes of one workbook, all reads
    std::size_t maxCells = 8u << 20;             // cells with a value kept for one read
    std::uint64_t maxTextBytes = 128ull << 20;   // bytes of text in the cells kept for one read
    std::size_t maxSharedStrings = 8u << 20;     // texts of a workbook's shared-string table
};

// Excel's sheet limits: a cell reference beyond them is an error.
inline constexpr int kMaxSheetRows = 1048576;
inline constexpr int kMaxSheetColumns = 16384;

class Workbook {
public:
    virtual ~Workbook() = default;

    // Opens the workbook at `path`, .xlsx or .xls by its content. Throws WorkbookError.
    static std::unique_ptr<Workbook> Open(const std::string& path, const WorkbookLimits& limits = {});
    // The same for a workbook held in memory; `name` names it in messages.
    static std::unique_ptr<Workbook> OpenMemory(std::string bytes, const std::string& name,
                                                const WorkbookLimits& limits = {});

    // Worksheets, numbered from 1, in the workbook's order.
    virtual int SheetCount() const = 0;
    virtual const std::string& SheetName(int sheet) const = 0;

    // The rectangle rows firstRow..lastRow × columns firstColumn..lastColumn of a sheet, full size.
    // Throws WorkbookError.
    virtual CellRange ReadRange(int sheet, int firstRow, int firstColumn, int lastRow, int lastColumn) = 0;
    // The sheet's used range: the bounding box of its cells with a value (A1 alone when there are
    // none). Throws WorkbookError.
    virtual CellRange UsedRange(int sheet) = 0;
};

// Column letters: 1 → "A", 26 → "Z", 27 → "AA"; and back (0 when not letters or out of range).
std::string ColumnLetters(int column);
int ColumnNumber(const std::string& letters);
// Parses "AB12" into (row, column); false when it is not a cell reference within the sheet limits.
bool ParseCellReference(const std::string& reference, int& row, int& column);

// Date serial numbers (1900 system, with Excel's phantom 29 February 1900): from y/m/d h:m:s and
// into the text "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS" (a serial below 1 is a time).
double DateSerial(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);
std::string DateSerialText(double serial);

} // namespace plat
