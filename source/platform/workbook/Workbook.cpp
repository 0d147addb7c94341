// The workbook layer's shared parts: cell ranges, opening by content, cell references, dates.
#include "platform/workbook/Workbook.h"

#include "platform/workbook/WorkbookReaders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace plat {

const char* CellTypeName(CellType type)
{
    switch (type) {
    case CellType::Empty:
        return "empty";
    case CellType::Number:
        return "number";
    case CellType::Currency:
        return "currency";
    case CellType::Date:
        return "date";
    case CellType::Text:
        return "text";
    case CellType::Boolean:
        return "boolean";
    case CellType::Error:
        return "error";
    }
    return "empty";
}

CellRange::CellRange(int firstRow, int firstColumn, int rows, int columns)
    : m_firstRow(firstRow), m_firstColumn(firstColumn), m_rows(std::max(rows, 0)),
      m_columns(std::max(columns, 0)), m_rowStart(static_cast<std::size_t>(m_rows) + 1, 0)
{
}

void CellRange::Add(int row, int column, Cell cell)
{
    m_entries.push_back({row, column, std::move(cell)});
}

void CellRange::Finish()
{
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    // Of two cells at one place the later one (last in the stable order) wins.
    std::vector<Entry> kept;
    kept.reserve(m_entries.size());
    for (auto& e : m_entries) {
        if (!kept.empty() && kept.back().row == e.row && kept.back().column == e.column)
            kept.back() = std::move(e);
        else
            kept.push_back(std::move(e));
    }
    m_entries = std::move(kept);
    m_rowStart.assign(static_cast<std::size_t>(m_rows) + 1, 0);
    std::size_t i = 0;
    for (int r = 1; r <= m_rows; ++r) {
        m_rowStart[static_cast<std::size_t>(r - 1)] = static_cast<std::uint32_t>(i);
        while (i < m_entries.size() && m_entries[i].row == r)
            ++i;
    }
    m_rowStart[static_cast<std::size_t>(m_rows)] = static_cast<std::uint32_t>(m_entries.size());
}

const Cell& CellRange::At(int row, int column) const
{
    static const Cell empty;
    if (row < 1 || row > m_rows || column < 1 || column > m_columns || m_rowStart.size() <= 1)
        return empty;
    auto first = m_entries.begin() + m_rowStart[static_cast<std::size_t>(row - 1)];
    auto last = m_entries.begin() + m_rowStart[static_cast<std::size_t>(row)];
    auto it = std::lower_bound(first, last, column, [](const Entry& e, int c) { return e.column < c; });
    return (it != last && it->column == column) ? it->cell : empty;
}

namespace detail {

RangeCollector::RangeCollector(int firstRow, int firstColumn, int lastRow, int lastColumn,
                               std::size_t maxCells)
    : m_used(false), m_firstRow(firstRow), m_firstColumn(firstColumn), m_lastRow(lastRow),
      m_lastColumn(lastColumn), m_maxCells(maxCells)
{
}

RangeCollector::RangeCollector(std::size_t maxCells) : m_used(true), m_maxCells(maxCells)
{
}

void RangeCollector::Take(int row, int column, Cell&& cell)
{
    if (cell.IsEmpty())
        return;
    if (!m_used && (row < m_firstRow || row > m_lastRow || column < m_firstColumn || column > m_lastColumn))
        return;
    if (m_cells.size() >= m_maxCells)
        throw WorkbookError("The sheet holds more than " + std::to_string(m_maxCells) +
                            " cells with a value");
    if (m_cells.empty()) {
        m_minRow = m_maxRow = row;
        m_minColumn = m_maxColumn = column;
    } else {
        m_minRow = std::min(m_minRow, row);
        m_maxRow = std::max(m_maxRow, row);
        m_minColumn = std::min(m_minColumn, column);
        m_maxColumn = std::max(m_maxColumn, column);
    }
    m_cells.push_back({row, column, std::move(cell)});
}

CellRange RangeCollector::Finish()
{
    int top = m_firstRow, left = m_firstColumn, bottom = m_lastRow, right = m_lastColumn;
    if (m_used) {
        if (m_cells.empty()) {
            top = left = bottom = right = 1;
        } else {
            top = m_minRow;
            left = m_minColumn;
            bottom = m_maxRow;
            right = m_maxColumn;
        }
    }
    CellRange range(top, left, bottom - top + 1, right - left + 1);
    for (auto& c : m_cells)
        range.Add(c.row - top + 1, c.column - left + 1, std::move(c.cell));
    m_cells.clear();
    m_cells.shrink_to_fit();
    range.Finish();
    return range;
}

} // namespace detail

std::unique_ptr<Workbook> Workbook::Open(const std::string& path, const WorkbookLimits& limits)
{
    unsigned char magic[4] = {};
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw WorkbookError("Cannot open the workbook \"" + path + "\"");
        in.read(reinterpret_cast<char*>(magic), sizeof magic);
        if (in.gcount() < static_cast<std::streamsize>(sizeof magic))
            throw WorkbookError("\"" + path + "\" is not a workbook (too short)");
    }
    static const unsigned char kZip[4] = {'P', 'K', 3, 4};
    static const unsigned char kCompound[4] = {0xD0, 0xCF, 0x11, 0xE0};
    if (std::memcmp(magic, kZip, 4) == 0)
        return detail::OpenXlsx(path, limits);
    if (std::memcmp(magic, kCompound, 4) == 0)
        return detail::OpenXls(path, limits);
    throw WorkbookError("\"" + path + "\" is neither an .xlsx nor an .xls workbook");
}

std::string ColumnLetters(int column)
{
    std::string s;
    while (column > 0) {
        const int d = (column - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + d));
        column = (column - 1) / 26;
    }
    return s;
}

int ColumnNumber(const std::string& letters)
{
    if (letters.empty() || letters.size() > 3)
        return 0;
    int n = 0;
    for (char c : letters) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            return 0;
        n = n * 26 + (c - 'A' + 1);
    }
    return n <= kMaxSheetColumns ? n : 0;
}

bool ParseCellReference(const std::string& reference, int& row, int& column)
{
    std::size_t i = 0;
    while (i < reference.size() &&
           ((reference[i] >= 'A' && reference[i] <= 'Z') || (reference[i] >= 'a' && reference[i] <= 'z')))
        ++i;
    const int c = ColumnNumber(reference.substr(0, i));
    if (c == 0 || i == reference.size() || reference.size() - i > 7)
        return false;
    long r = 0;
    for (std::size_t j = i; j < reference.size(); ++j) {
        if (reference[j] < '0' || reference[j] > '9')
            return false;
        r = r * 10 + (reference[j] - '0');
    }
    if (r < 1 || r > kMaxSheetRows)
        return false;
    row = static_cast<int>(r);
    column = c;
    return true;
}

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long DaysFromCivil(long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, long& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

const long kEpoch18991230 = DaysFromCivil(1899, 12, 30);

} // namespace

double DateSerial(int year, int month, int day, int hour, int minute, double second)
{
    long days = 0; // a time of day alone has no date (0/0/0)
    if (year != 0 || month != 0 || day != 0) {
        days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch18991230;
        if (days < 61) // before 1 March 1900 Excel counts from 31 December 1899 (its phantom 29 February)
            days -= 1;
    }
    return static_cast<double>(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

std::string DateSerialText(double serial)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958465.999999)
        return "";
    long long totalSeconds = std::llround(serial * 86400.0);
    long days = static_cast<long>(totalSeconds / 86400);
    const long secs = static_cast<long>(totalSeconds % 86400);
    char time[16];
    std::snprintf(time, sizeof time, "%02ld:%02ld:%02ld", secs / 3600, (secs / 60) % 60, secs % 60);
    if (days == 0)
        return time;
    char date[32];
    if (days == 60) {
        std::snprintf(date, sizeof date, "1900-02-29");
    } else {
        if (days < 60)
            days += 1;
        long y;
        unsigned m, d;
        CivilFromDays(days + kEpoch18991230, y, m, d);
        std::snprintf(date, sizeof date, "%04ld-%02u-%02u", y, m, d);
    }
    return secs == 0 ? std::string(date) : std::string(date) + " " + time;
}

} // namespace plat
