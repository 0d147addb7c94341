#pragma once
// Private to the workbook layer: the two readers behind Workbook::Open.
#include "platform/workbook/Workbook.h"

namespace plat::detail {

std::unique_ptr<Workbook> OpenXlsx(const std::string& path, const WorkbookLimits& limits);
std::unique_ptr<Workbook> OpenXls(const std::string& path, const WorkbookLimits& limits);

// Keeps the cells of a sheet that fall inside a rectangle, or (used range) all of them with their
// bounding box, within the cell limit.
class RangeCollector {
public:
    // A rectangle read; `used` collects everything instead.
    RangeCollector(int firstRow, int firstColumn, int lastRow, int lastColumn, std::size_t maxCells);
    explicit RangeCollector(std::size_t maxCells);

    // Takes one cell (ignored when empty or outside the rectangle). Throws WorkbookError past the
    // cell limit.
    void Take(int row, int column, Cell&& cell);
    // True once rows past the rectangle's last row are reached (a reader may stop).
    bool PastEnd(int row) const { return !m_used && row > m_lastRow; }
    CellRange Finish();

private:
    bool m_used;
    int m_firstRow = 1, m_firstColumn = 1, m_lastRow = 0, m_lastColumn = 0;
    std::size_t m_maxCells;
    struct Taken {
        int row, column;
        Cell cell;
    };
    std::vector<Taken> m_cells;
    int m_minRow = 0, m_minColumn = 0, m_maxRow = 0, m_maxColumn = 0;
};

} // namespace plat::detail
