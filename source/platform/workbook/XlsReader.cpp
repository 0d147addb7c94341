// The .xls (BIFF) reader over freexl, the only .xls reader Debian packages.
//
// Known: freexl gives each cell as null, integer, double, text, or a date, date-time or time as text
// ("YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS", "HH:MM:SS"); the date's serial number is recomputed here in
// the 1900 system. Sheet names and texts arrive as UTF-8.
// Doubtful: freexl does not tell a boolean from a number (TRUE arrives as 1) nor an error cell from
// an empty one; nor a currency format from a plain number. The README lists these.
// Open: password-protected (obfuscated) files are refused.
#include "platform/workbook/WorkbookReaders.h"

#include <algorithm>
#include <cstdio>
#include <freexl.h>

namespace plat::detail {
namespace {

double IsoTextSerial(const char* text, unsigned type)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (type == FREEXL_CELL_TIME) {
        std::sscanf(text, "%d:%d:%d", &h, &mi, &s);
        return DateSerial(0, 0, 0, h, mi, s);
    }
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    if (mo < 1 || mo > 12 || d < 1 || d > 31)
        return 0;
    return DateSerial(y, mo, d, h, mi, s);
}

class XlsWorkbook : public Workbook {
public:
    XlsWorkbook(const std::string& path, const WorkbookLimits& limits) : m_path(path), m_limits(limits)
    {
        const int rc = freexl_open(path.c_str(), &m_handle.h);
        if (rc != FREEXL_OK)
            throw WorkbookError("The workbook \"" + path +
                                "\" is damaged or not an .xls file (freexl error " + std::to_string(rc) +
                                ")");
        unsigned info = 0;
        if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
            info == FREEXL_BIFF_OBFUSCATED)
            throw WorkbookError("The workbook \"" + path + "\" is protected by a password");
        unsigned count = 0;
        if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
            throw WorkbookError("Cannot read the sheets of \"" + path + "\"");
        for (unsigned i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(m_handle, static_cast<unsigned short>(i), &name) != FREEXL_OK)
                throw WorkbookError("Cannot read the name of sheet " + std::to_string(i + 1) + " of \"" +
                                    path + "\"");
            m_names.push_back(name ? name : "");
        }
    }

    int SheetCount() const override { return static_cast<int>(m_names.size()); }

    const std::string& SheetName(int sheet) const override
    {
        Check(sheet);
        return m_names[static_cast<std::size_t>(sheet - 1)];
    }

    CellRange ReadRange(int sheet, int firstRow, int firstColumn, int lastRow, int lastColumn) override
    {
        if (firstRow < 1 || firstColumn < 1 || lastRow < firstRow || lastColumn < firstColumn ||
            lastRow > kMaxSheetRows || lastColumn > kMaxSheetColumns)
            throw WorkbookError("The range asked of \"" + m_path + "\" is out of the sheet's limits");
        RangeCollector out(firstRow, firstColumn, lastRow, lastColumn, m_limits.maxCells);
        Read(sheet, out, lastRow, lastColumn);
        return out.Finish();
    }

    CellRange UsedRange(int sheet) override
    {
        RangeCollector out(m_limits.maxCells);
        Read(sheet, out, kMaxSheetRows, kMaxSheetColumns);
        return out.Finish();
    }

private:
    void Check(int sheet) const
    {
        if (sheet < 1 || sheet > SheetCount())
            throw WorkbookError("The workbook \"" + m_path + "\" has no sheet " + std::to_string(sheet));
    }

    void Read(int sheet, RangeCollector& out, int lastRow, int lastColumn)
    {
        Check(sheet);
        unsigned rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(sheet - 1)) != FREEXL_OK ||
            freexl_worksheet_dimensions(m_handle, &rows, &columns) != FREEXL_OK)
            throw WorkbookError("Cannot read sheet " + std::to_string(sheet) + " of \"" + m_path + "\"");
        const unsigned maxRow = std::min<unsigned>(rows, static_cast<unsigned>(lastRow));
        const unsigned maxColumn = std::min<unsigned>(columns, static_cast<unsigned>(lastColumn));
        for (unsigned r = 0; r < maxRow; ++r) {
            for (unsigned c = 0; c < maxColumn; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(m_handle, r, static_cast<unsigned short>(c), &v) != FREEXL_OK)
                    throw WorkbookError("Cannot read the cell " + ColumnLetters(static_cast<int>(c) + 1) +
                                        std::to_string(r + 1) + " of \"" + m_path + "\"");
                Cell cell;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    cell.type = CellType::Number;
                    cell.number = v.value.int_value;
                    break;
                case FREEXL_CELL_DOUBLE:
                    cell.type = CellType::Number;
                    cell.number = v.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    cell.type = CellType::Text;
                    cell.text = v.value.text_value ? v.value.text_value : "";
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    cell.type = CellType::Date;
                    cell.number = v.value.text_value ? IsoTextSerial(v.value.text_value, v.type) : 0;
                    break;
                default:
                    break;
                }
                out.Take(static_cast<int>(r) + 1, static_cast<int>(c) + 1, std::move(cell));
            }
        }
    }

    std::string m_path;
    WorkbookLimits m_limits;
    // freexl wants its handle closed also after a failed open; as a member it is closed when the
    // constructor throws too.
    struct Handle {
        const void* h = nullptr;
        ~Handle()
        {
            if (h)
                freexl_close(h);
        }
        operator const void*() const { return h; }
    } m_handle;
    std::vector<std::string> m_names;
};

} // namespace

std::unique_ptr<Workbook> OpenXls(const std::string& path, const WorkbookLimits& limits)
{
    return std::make_unique<XlsWorkbook>(path, limits);
}

} // namespace plat::detail
