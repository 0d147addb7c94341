// The workbook layer's shared parts: cell ranges, opening by content, cell references, dates.
#include "platform/workbook/Workbook.h"

#include "platform/workbook/WorkbookReaders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace plat {

// Opens workbooks by their leading bytes and gives the readers the shared pieces they need to
// deliver typed cells. Workbook::Open and OpenMemory choose a reader; a later ReadRange or
// UsedRange call makes a RangeCollector, has ReadSheet fill it, and turns what it kept into a
// CellRange. The collector works in sheet coordinates and the range in its own 1-based ones, the
// shift being made in RangeCollector::Finish. A CellRange is filled with Add and must then be
// finished before At can find its cells. The remaining functions classify number formats and
// translate error codes, cell references and date serials.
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

// Negative sizes become 0. The row index starts as rows + 1 zeros, so every row is an empty span
// and At gives empty cells until Finish has run.
CellRange::CellRange(int firstRow, int firstColumn, int rows, int columns)
    : m_firstRow(firstRow), m_firstColumn(firstColumn), m_rows(std::max(rows, 0)),
      m_columns(std::max(columns, 0)), m_rowStart(static_cast<std::size_t>(m_rows) + 1, 0)
{
}

// The place is not checked: Finish expects rows from 1 to m_rows, and one sorted before row 1
// would stall its index walk. Cells added after a Finish need another one, since the row index is
// not updated here.
void CellRange::Add(int row, int column, Cell cell)
{
    m_entries.push_back({row, column, std::move(cell)});
}

void CellRange::Finish()
{
    // The sort has to be stable: cells at the same place must stay in the order they were added
    // for the rule below to pick the later one.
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
    // Row r occupies the entries from m_rowStart[r - 1] up to, not including, m_rowStart[r]. With
    // three rows and entries in rows 1, 1 and 3 the index becomes 0, 2, 2, 3, so row 2 is an empty
    // span.
    m_rowStart.assign(static_cast<std::size_t>(m_rows) + 1, 0);
    std::size_t i = 0;
    for (int r = 1; r <= m_rows; ++r) {
        m_rowStart[static_cast<std::size_t>(r - 1)] = static_cast<std::uint32_t>(i);
        while (i < m_entries.size() && m_entries[i].row == r)
            ++i;
    }
    // The closing index gives the last row an end, so At needs no special case for it.
    m_rowStart[static_cast<std::size_t>(m_rows)] = static_cast<std::uint32_t>(m_entries.size());
}

const Cell& CellRange::At(int row, int column) const
{
    // One shared empty cell backs every miss, so the reference returned stays valid whatever
    // happens to the range.
    static const Cell empty;
    if (row < 1 || row > m_rows || column < 1 || column > m_columns || m_rowStart.size() <= 1)
        return empty;
    auto first = m_entries.begin() + m_rowStart[static_cast<std::size_t>(row - 1)];
    auto last = m_entries.begin() + m_rowStart[static_cast<std::size_t>(row)];
    // Binary search within the row's span; it relies on Finish having sorted the columns and
    // removed duplicates.
    auto it = std::lower_bound(first, last, column, [](const Entry& e, int c) { return e.column < c; });
    return (it != last && it->column == column) ? it->cell : empty;
}

namespace detail {

std::uint64_t& Work()
{
    // Each thread counts for itself, so reads on other threads do not disturb a measurement.
    // Nothing here resets the count; a caller compares values or sets it through the reference.
    thread_local std::uint64_t steps = 0;
    return steps;
}

Cell NumberCell(double value, FormatKind kind, bool date1904)
{
    Cell cell;
    cell.number = value;
    if (kind == FormatKind::Date) {
        cell.type = CellType::Date;
        // Day 0 of the 1904 system is 1 January 1904, which is serial 1462 in the 1900 system.
        // Only dates are shifted; amounts and plain numbers keep their value.
        if (date1904)
            cell.number += 1462;
    } else {
        cell.type = kind == FormatKind::Currency ? CellType::Currency : CellType::Number;
    }
    return cell;
}

RangeCollector::RangeCollector(int firstRow, int firstColumn, int lastRow, int lastColumn,
                               const WorkbookLimits& limits)
    : m_used(false), m_firstRow(firstRow), m_firstColumn(firstColumn), m_lastRow(lastRow),
      m_lastColumn(lastColumn), m_maxCells(limits.maxCells), m_maxTextBytes(limits.maxTextBytes)
{
}

// The rectangle keeps its default members here; m_used makes Take and Finish disregard them.
RangeCollector::RangeCollector(const WorkbookLimits& limits)
    : m_used(true), m_maxCells(limits.maxCells), m_maxTextBytes(limits.maxTextBytes)
{
}

void RangeCollector::Take(int row, int column, Cell&& cell)
{
    // Empty cells are dropped before anything is counted, so they neither use up the limits nor
    // widen the bounding box.
    if (cell.IsEmpty())
        return;
    // Cells outside the rectangle also leave before the limits are applied: a small read of a huge
    // sheet is charged only for what it keeps.
    if (!m_used && (row < m_firstRow || row > m_lastRow || column < m_firstColumn || column > m_lastColumn))
        return;
    // Tested before the cell is stored, so exactly m_maxCells cells are accepted and the next one
    // throws. Two cells at one place count twice, as duplicates are merged only later.
    if (m_cells.size() >= m_maxCells)
        throw WorkbookError("The sheet holds more than " + std::to_string(m_maxCells) +
                            " cells with a value");
    // One shared text may be referred to by every cell of a sheet: what the cells kept hold in all
    // is bounded, not only what the file holds.
    m_textBytes += cell.text.size();
    if (m_textBytes > m_maxTextBytes)
        throw WorkbookError("The sheet holds more than " + std::to_string(m_maxTextBytes) +
                            " bytes of text (refused)");
    // The first cell sets all four bounds; starting from their initial 0 would pin the minimums at
    // 0.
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
    // A rectangle read keeps the full size asked for, even with no cells in it; only a used range
    // shrinks to the bounds seen.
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
    // Both ends are inclusive, hence the + 1. For B3:D10 this gives 8 rows and 3 columns, and a
    // cell at C5 lands at row 3, column 2 of the range.
    CellRange range(top, left, bottom - top + 1, right - left + 1);
    for (auto& c : m_cells)
        range.Add(c.row - top + 1, c.column - left + 1, std::move(c.cell));
    // The cells have been moved out, so the storage is released before the range sorts and copies
    // its entries into a second vector.
    m_cells.clear();
    m_cells.shrink_to_fit();
    range.Finish();
    return range;
}

CellRange CollectingWorkbook::ReadRange(int sheet, int firstRow, int firstColumn, int lastRow, int lastColumn)
{
    // Checked before the collector is built: its size arithmetic needs ordered corners, and the
    // upper limits keep that arithmetic from overflowing.
    if (firstRow < 1 || firstColumn < 1 || lastRow < firstRow || lastColumn < firstColumn ||
        lastRow > kMaxSheetRows || lastColumn > kMaxSheetColumns)
        throw WorkbookError("The range asked of \"" + m_name + "\" is out of the sheet's limits");
    RangeCollector out(firstRow, firstColumn, lastRow, lastColumn, m_limits);
    ReadSheet(sheet, out);
    return out.Finish();
}

CellRange CollectingWorkbook::UsedRange(int sheet)
{
    RangeCollector out(m_limits);
    ReadSheet(sheet, out);
    return out.Finish();
}

// Date or time: d, m, y, h or s outside quoted text, escapes and [..] tags ([h], [mm], [ss] are
// elapsed times). Currency: a currency symbol anywhere, or a "[$X" tag other than a locale tag.
FormatKind ClassifyFormatCode(const std::string& code)
{
    // Charged by length up front, even when the scan below returns early.
    Work() += code.size();
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (quoted) {
            if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '\\' || c == '_' || c == '*') {
            // The character after a backslash, underscore or asterisk is literal, a width or a
            // fill, so it is skipped: the d in "0\d" does not make a date.
            ++i;
        } else if (c == '[') {
            const std::size_t close = code.find(']', i);
            // An unclosed bracket ends only the search for dates; the currency search below still
            // runs.
            if (close == std::string::npos)
                break;
            const std::string tag = code.substr(i + 1, close - i - 1);
            if (!tag.empty() && std::strchr("hHmMsS", tag[0]))
                return FormatKind::Date;
            // Continues after the bracket, so letters further inside a tag such as "[Red]" are not
            // taken for date letters.
            i = close;
        } else if (std::strchr("dDmMyYhHsS", c)) {
            return FormatKind::Date;
        }
    }
    // Reached only when no date part was found, so a date format that also holds a currency symbol
    // stays a date. Quotes are not considered here: a quoted symbol counts. In "[$€-407]" the
    // character after "$" is not "-", so it is a currency, while "[$-409]0.00" goes on to Number.
    static const char* const kSymbols[] = {"$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xA9"};
    for (const char* sym : kSymbols) {
        std::size_t at = code.find(sym);
        while (at != std::string::npos) {
            // "[$-409]" is only a locale tag.
            if (!(sym[0] == '$' && at > 0 && code[at - 1] == '[' && at + 1 < code.size() &&
                  code[at + 1] == '-'))
                return FormatKind::Currency;
            at = code.find(sym, at + 1);
        }
    }
    return FormatKind::Number;
}

FormatKind ClassifyBuiltIn(int id)
{
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return FormatKind::Date;
    if (id >= 5 && id <= 8)
        return FormatKind::Currency;
    return FormatKind::Number;
}

namespace {

// One row per error ties its text to both of its codes, so the two lookups below cannot disagree.
struct ErrorKind {
    const char* text;
    std::uint32_t code;
    unsigned byte; // the code of the binary format
};
const ErrorKind kErrorKinds[] = {{"#NULL!", kCellErrorNull, 0x00},   {"#DIV/0!", kCellErrorDiv0, 0x07},
                                 {"#VALUE!", kCellErrorValue, 0x0F}, {"#REF!", kCellErrorRef, 0x17},
                                 {"#NAME?", kCellErrorName, 0x1D},   {"#NUM!", kCellErrorNum, 0x24},
                                 {"#N/A", kCellErrorNA, 0x2A}};

} // namespace

std::uint32_t ErrorCodeOfText(const std::string& text)
{
    for (const auto& e : kErrorKinds)
        if (text == e.text)
            return e.code;
    return kCellErrorNA;
}

bool ErrorCellOfByte(unsigned code, Cell& cell)
{
    for (const auto& e : kErrorKinds)
        if (code == e.byte) {
            cell.type = CellType::Error;
            // A double holds any 32-bit code exactly. An unknown byte leaves the caller's cell
            // untouched.
            cell.number = e.code;
            cell.text = e.text;
            return true;
        }
    return false;
}

} // namespace detail

namespace {

// A zip that begins with a local file header, and the first half of the eight-byte signature of a
// compound file.
const unsigned char kZipMagic[4] = {'P', 'K', 3, 4};
const unsigned char kCompoundMagic[4] = {0xD0, 0xCF, 0x11, 0xE0};

} // namespace

std::unique_ptr<Workbook> Workbook::Open(const std::string& path, const WorkbookLimits& limits)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw WorkbookError("Cannot open the workbook \"" + path + "\"");
    unsigned char magic[4] = {};
    in.read(reinterpret_cast<char*>(magic), sizeof magic);
    if (in.gcount() < static_cast<std::streamsize>(sizeof magic))
        throw WorkbookError("\"" + path + "\" is not a workbook (too short)");
    // The zip reader gets the path and the limits, not this stream.
    if (std::memcmp(magic, kZipMagic, 4) == 0)
        return detail::OpenXlsx(path, limits);
    if (std::memcmp(magic, kCompoundMagic, 4) != 0)
        throw WorkbookError("\"" + path + "\" is neither an .xlsx nor an .xls workbook");
    // An .xls is read whole: its parts are chains of sectors anywhere in the file.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure. Both tests come before the buffer is allocated, so an oversized
    // file costs no memory.
    if (size < 0 || static_cast<std::uint64_t>(size) > limits.maxTotalBytes)
        throw WorkbookError("The workbook \"" + path + "\" is larger than the " +
                            std::to_string(limits.maxTotalBytes) + " bytes allowed (refused)");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size))
        throw WorkbookError("Cannot read the workbook \"" + path + "\"");
    return detail::OpenXls(std::move(bytes), path, limits);
}

std::unique_ptr<Workbook> Workbook::OpenMemory(std::string bytes, const std::string& name,
                                               const WorkbookLimits& limits)
{
    // Guards the two four-byte comparisons below against reading past the end.
    if (bytes.size() < 4)
        throw WorkbookError("\"" + name + "\" is not a workbook (too short)");
    if (std::memcmp(bytes.data(), kZipMagic, 4) == 0)
        return detail::OpenXlsxBytes(std::move(bytes), name, limits);
    if (std::memcmp(bytes.data(), kCompoundMagic, 4) == 0) {
        if (bytes.size() > limits.maxTotalBytes)
            throw WorkbookError("The workbook \"" + name + "\" is larger than the " +
                                std::to_string(limits.maxTotalBytes) + " bytes allowed (refused)");
        return detail::OpenXls(std::move(bytes), name, limits);
    }
    throw WorkbookError("\"" + name + "\" is neither an .xlsx nor an .xls workbook");
}

std::string ColumnLetters(int column)
{
    std::string s;
    while (column > 0) {
        // Letters are digits from 1 to 26 with no zero, so 1 is taken off before each division.
        // For 28 the last letter is 27 % 26 = 1, "B", and 27 / 26 = 1 leaves "A": "AB". A column
        // below 1 gives an empty string.
        const int d = (column - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + d));
        column = (column - 1) / 26;
    }
    return s;
}

int ColumnNumber(const std::string& letters)
{
    // Three letters are enough for the last column, "XFD" = 24 * 676 + 6 * 26 + 4 = 16384, and the
    // cap keeps the sum far from overflow.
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
    // At most seven digits, the length of 1048576, so the row cannot overflow. A reference without
    // letters, such as "12" or "$A$1", fails here because its column is 0.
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
    // The outputs are written only on success; after false they hold what they held before.
    row = static_cast<int>(r);
    column = c;
    return true;
}

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long DaysFromCivil(long y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too. An era is 400 years, or 146097 days, and 719468 is the
    // distance from 1 March of year 0 to 1970-01-01.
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
    // Takes the leap days out of the day of the era before dividing by 365, so the last day of a
    // leap year does not spill into the next.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March = 0, so 10 and 11 are January and February, which the last line
    // moves to the next calendar year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// This day as zero gives the right serial from 1 March 1900 on: 1970-01-01 is 25569.
const long kEpoch18991230 = DaysFromCivil(1899, 12, 30);

} // namespace

double DateSerial(int year, int month, int day, int hour, int minute, double second)
{
    long days = 0; // a time of day alone has no date (0/0/0)
    if (year != 0 || month != 0 || day != 0) {
        days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch18991230;
        // 1 January 1900 is 2 days after the epoch and becomes 1; 28 February becomes 59 and 1
        // March stays 61. Serial 60 is therefore never produced from a real date.
        if (days < 61) // before 1 March 1900 Excel counts from 31 December 1899 (its phantom 29 February)
            days -= 1;
    }
    return static_cast<double>(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

std::string DateSerialText(double serial)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958465.999999)
        return "";
    // Rounded to whole seconds before day and time are split, so a time within half a second of
    // midnight carries into the next day instead of printing 60 seconds.
    long long totalSeconds = std::llround(serial * 86400.0);
    long days = static_cast<long>(totalSeconds / 86400);
    const long secs = static_cast<long>(totalSeconds % 86400);
    char time[16];
    std::snprintf(time, sizeof time, "%02ld:%02ld:%02ld", secs / 3600, (secs / 60) % 60, secs % 60);
    if (days == 0)
        return time;
    char date[32];
    // Serial 60 is the phantom day, which CivilFromDays cannot produce, so its text is fixed.
    if (days == 60) {
        std::snprintf(date, sizeof date, "1900-02-29");
    } else {
        // Undoes the shift made in DateSerial: serial 1 becomes 2 days after the epoch,
        // 1900-01-01.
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
