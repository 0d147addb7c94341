#pragma once
// Private to the workbook layer: the readers behind Workbook::Open and what they share.
#include "platform/workbook/Workbook.h"

namespace plat::detail {

// The steps the readers took on this thread: records and sectors read, XML elements started, bytes
// the XML parser scanned, characters of number formats classified. A test of a crafted file reads
// it to tell that the cost of a read is bounded by the file's size, without timing anything.
std::uint64_t& Work();

std::unique_ptr<Workbook> OpenXlsx(const std::string& path, const WorkbookLimits& limits);
std::unique_ptr<Workbook> OpenXlsxBytes(std::string bytes, const std::string& name,
                                        const WorkbookLimits& limits);
// An .xls (a compound file) from its bytes.
std::unique_ptr<Workbook> OpenXls(std::string bytes, const std::string& name, const WorkbookLimits& limits);

// What a number format shows a number as.
enum class FormatKind : std::uint8_t { Number, Date, Currency };
// A custom number format code ("yyyy-mm-dd", "#,##0.00 [$€-407]").
FormatKind ClassifyFormatCode(const std::string& code);
// A built-in number format id (14-22, 27-36, 45-47, 50-58 dates and times; 5-8 currency).
FormatKind ClassifyBuiltIn(int id);
// The cell of a number shown by a number format of `kind`: a date (a 1904 workbook's serial moved
// into the 1900 date system), an amount of money or a plain number.
Cell NumberCell(double value, FormatKind kind, bool date1904);

// Excel's error texts and codes: "#DIV/0!" ↔ kCellErrorDiv0; an unknown text is #N/A.
std::uint32_t ErrorCodeOfText(const std::string& text);
// The error cell of a code byte of the binary format (0x07 is #DIV/0!, ...); false when unknown.
bool ErrorCellOfByte(unsigned code, Cell& cell);

// Keeps the cells of a sheet that fall inside a rectangle, or (used range) all of them with their
// bounding box, within the cell and text limits.
class RangeCollector {
public:
    // A rectangle read; `used` collects everything instead.
    RangeCollector(int firstRow, int firstColumn, int lastRow, int lastColumn, const WorkbookLimits& limits);
    explicit RangeCollector(const WorkbookLimits& limits);

    // Takes one cell (ignored when empty or outside the rectangle). Throws WorkbookError past the
    // cell or text limit.
    void Take(int row, int column, Cell&& cell);
    // True once rows past the rectangle's last row are reached (a reader may stop).
    bool PastEnd(int row) const { return !m_used && row > m_lastRow; }
    // The last row and column a reader needs to look at (the sheet's limits for the used range).
    int LastRow() const { return m_used ? kMaxSheetRows : m_lastRow; }
    int LastColumn() const { return m_used ? kMaxSheetColumns : m_lastColumn; }
    CellRange Finish();

private:
    bool m_used;
    int m_firstRow = 1, m_firstColumn = 1, m_lastRow = 0, m_lastColumn = 0;
    std::size_t m_maxCells;
    std::uint64_t m_maxTextBytes, m_textBytes = 0;
    struct Taken {
        int row, column;
        Cell cell;
    };
    std::vector<Taken> m_cells;
    int m_minRow = 0, m_minColumn = 0, m_maxRow = 0, m_maxColumn = 0;
};

// A reader that reads a sheet by handing its cells to a RangeCollector. ReadRange checks the
// rectangle asked against the sheet's limits; both collect within the workbook's limits.
class CollectingWorkbook : public Workbook {
public:
    CellRange ReadRange(int sheet, int firstRow, int firstColumn, int lastRow, int lastColumn) final;
    CellRange UsedRange(int sheet) final;

protected:
    CollectingWorkbook(std::string name, const WorkbookLimits& limits)
        : m_name(std::move(name)), m_limits(limits)
    {
    }
    // Hands the cells of a sheet to `out`; it may stop at out.PastEnd(row) or past out.LastRow()
    // and out.LastColumn(). Throws WorkbookError (also for a sheet the workbook does not have).
    virtual void ReadSheet(int sheet, RangeCollector& out) = 0;

    std::string m_name; // the workbook in messages: its path, or the name given for its bytes
    WorkbookLimits m_limits;
};

} // namespace plat::detail
