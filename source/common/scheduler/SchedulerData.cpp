/*
 * Keeps a file's lines and, independently of them, numbered tables whose cells are all text. Table
 * and column numbers start at 1, while a row is its position from 0, so erasing one shifts those
 * behind it. The typed setters format their value and go through SetValue; the typed getters parse
 * what GetValue returns, and the searches compare text. The typed setters do not create a table,
 * so CreateTable or SetValue with create must come first.
 */
#include "common/scheduler/SchedulerData.h"

#include "platform/Path.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {
// Tables and columns are both keyed by the plain decimal text of their number, so every access has
// to go through here to find what another one stored.
std::string Key(int n)
{
    return std::to_string(n);
}
// Shared by SetValueDate and FindRowDate: a date is found by comparing text, so both must write it
// alike. GetValueDate splits at this format's separators.
const char* const kDateFormat = "%Y-%m-%d %H:%M:%S";
} // namespace

CSchedulerData::CSchedulerData() = default;

CSchedulerData::~CSchedulerData()
{
    m_lines.clear();
    RemoveData(0, 0);
}

int CSchedulerData::SetName(const std::string& name)
{
    // An empty name is refused and the earlier one stays.
    if (name.empty())
        return 0;
    m_name = name;
    return static_cast<int>(name.size());
}

int CSchedulerData::LoadLines(const std::string& path)
{
    // Whatever happens, no line of an earlier file stays: a report about line n of this file must
    // never show line n of the one before.
    m_lines.clear();
    if (path.empty())
        return 0;
    const std::string resolved = plat::ResolveCase(path);
    if (!plat::FileExists(resolved))
        return 0;
    // Binary mode leaves line ends as they are in the file, and the loop drops the CR itself.
    // "a\r\nb" gives two lines, "a" and "b"; a final line feed adds no empty line.
    std::ifstream in(resolved, std::ios::binary);
    if (!in)
        return 0;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_lines.push_back(line);
    }
    return static_cast<int>(m_lines.size());
}

CSchedulerData::Table* CSchedulerData::FindTable(int table)
{
    auto it = m_tables.find(Key(table));
    return it == m_tables.end() ? nullptr : it->second.get();
}

const CSchedulerData::Table* CSchedulerData::FindTable(int table) const
{
    auto it = m_tables.find(Key(table));
    return it == m_tables.end() ? nullptr : it->second.get();
}

int CSchedulerData::SetValue(int table, int row, int column, const std::string& text, bool create)
{
    // A negative row is let through on purpose of the append below; only table and column are
    // checked.
    if (table < 1 || column < 1)
        return 0;
    Table* t = FindTable(table);
    if (!t) {
        if (!create)
            return 0;
        t = (m_tables[Key(table)] = std::make_unique<Table>()).get();
    }
    // An existing row gets the cell added or overwritten, and the result is the number of columns
    // it then has.
    if (row >= 0 && row < static_cast<int>(t->size())) {
        Row& r = (*t)[static_cast<std::size_t>(row)];
        r[Key(column)] = text;
        return static_cast<int>(r.size());
    }
    // Any row outside the table appends a new one at the end, whatever number was asked for: with
    // three rows, row 7 is stored as row 3. The result is 1, the new row's single column.
    Row r;
    r[Key(column)] = text;
    t->push_back(std::move(r));
    return 1;
}

int CSchedulerData::SetValueInt(int table, int row, int column, int value)
{
    return SetValue(table, row, column, std::to_string(value), false);
}

int CSchedulerData::SetValueDouble(int table, int row, int column, double value)
{
    char buf[512];
    // "%f" keeps six decimals, so 1.5 is stored as "1.500000" and digits beyond the sixth are
    // rounded away. Even the largest double needs well under 512 characters.
    std::snprintf(buf, sizeof buf, "%f", value);
    return SetValue(table, row, column, buf, false);
}

int CSchedulerData::SetValueDate(int table, int row, int column, const plat::DateTime& value)
{
    return SetValue(table, row, column, value.Format(kDateFormat), false);
}

bool CSchedulerData::GetValue(int table, int row, int column, std::string& out) const
{
    if (table < 1 || row < 0 || column < 1)
        return false;
    const Table* t = FindTable(table);
    if (!t || row >= static_cast<int>(t->size()))
        return false;
    const Row& r = (*t)[static_cast<std::size_t>(row)];
    auto it = r.find(Key(column));
    if (it == r.end()) {
        // Only a missing column empties out; a bad number, table or row leaves it as the caller
        // had it.
        out.clear();
        return false;
    }
    out = it->second;
    return true;
}

bool CSchedulerData::GetValueInt(int table, int row, int column, int& out) const
{
    double d = 0;
    if (!GetValueDouble(table, row, column, d))
        return false;
    // Truncates toward zero; a value beyond the 32-bit range is clamped.
    d = std::trunc(d);
    // strtod accepts "nan", which passes both range tests below and must not reach the cast to
    // int.
    if (std::isnan(d))
        d = 0;
    if (d > INT_MAX)
        out = INT_MAX;
    else if (d < INT_MIN)
        out = INT_MIN;
    else
        out = static_cast<int>(d);
    return true;
}

bool CSchedulerData::GetValueDouble(int table, int row, int column, double& out) const
{
    std::string text;
    if (!GetValue(table, row, column, text))
        return false;
    // Text that does not start with a number reads as 0 and still counts as success; trailing
    // characters are ignored.
    out = std::strtod(text.c_str(), nullptr);
    return true;
}

bool CSchedulerData::GetValueDate(int table, int row, int column, plat::DateTime& out) const
{
    std::string text;
    if (!GetValue(table, row, column, text))
        return false;
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == ' ' || c == '-' || c == ':')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    // "2024-02-29 08:30:00" splits into exactly six pieces. A doubled separator makes an empty
    // piece, so the count no longer fits and the text is refused.
    if (pieces.size() != 6)
        return false;
    int n[6];
    for (int i = 0; i < 6; ++i)
        n[i] = std::atoi(pieces[static_cast<std::size_t>(i)].c_str());
    plat::DateTime value(n[0], n[1], n[2], n[3], n[4], n[5]);
    if (!value.IsValid())
        return false; // an impossible date (2024-02-31, 25:00) is refused
    out = value;
    return true;
}

bool CSchedulerData::ModifyValue(int table, int row, int column, const std::string& text)
{
    if (table < 1 || row < 0 || column < 1)
        return false;
    Table* t = FindTable(table);
    if (!t || row >= static_cast<int>(t->size()))
        return false;
    Row& r = (*t)[static_cast<std::size_t>(row)];
    auto it = r.find(Key(column));
    // Unlike SetValue, this changes only a cell that is already there and adds no column, row or
    // table.
    if (it == r.end())
        return false;
    it->second = text;
    return true;
}

int CSchedulerData::GetRowCount(int table) const
{
    if (table < 1)
        return -1;
    const Table* t = FindTable(table);
    // -1 means no such table, 0 an empty one.
    return t ? static_cast<int>(t->size()) : -1;
}

int CSchedulerData::GetColumnCount(int table) const
{
    if (table < 1)
        return 0;
    const Table* t = FindTable(table);
    if (!t || t->empty())
        return 0;
    // Only the first row is counted; others may hold different columns.
    return static_cast<int>((*t)[0].size());
}

int CSchedulerData::CreateTable(int table)
{
    if (table < 1)
        return 0;
    // -1 tells an existing table, which keeps its rows, from a bad number (0). Success gives the
    // new count of tables.
    if (FindTable(table))
        return -1;
    m_tables[Key(table)] = std::make_unique<Table>();
    return static_cast<int>(m_tables.size());
}

int CSchedulerData::GetTableIds(std::vector<int>& ids) const
{
    // Ids are appended to what the vector holds, and the result counts those too. The map sorts
    // its keys as text, so table 10 comes before table 2.
    for (const auto& entry : m_tables)
        ids.push_back(std::atoi(entry.first.c_str()));
    return static_cast<int>(ids.size());
}

int CSchedulerData::RemoveData(int table, int row)
{
    if (table >= 1) {
        Table* t = FindTable(table);
        if (!t)
            return 0;
        // A row below 1 empties the whole table but keeps it registered; a single row is erased
        // only from position 1 on.
        if (row < 1) {
            t->clear();
            return 1;
        }
        if (row >= static_cast<int>(t->size()))
            return 0;
        t->erase(t->begin() + row);
        return 1;
    }
    if (row >= 1)
        return 0;
    // Reached with a table below 1 and a row below 1, as from the destructor: every table goes.
    m_tables.clear();
    return m_tables.empty() ? 1 : 0;
}

int CSchedulerData::FindRow(int table, int column, const std::string& text) const
{
    // Column 0 switches the second condition off, leaving a search on one column.
    return FindRow2(table, column, 0, text, std::string());
}

int CSchedulerData::FindRowInt(int table, int column, int value) const
{
    // The match is on text: 5 finds "5" but not "5.000000" as SetValueDouble writes it.
    return FindRow(table, column, std::to_string(value));
}

int CSchedulerData::FindRowDate(int table, int column, const plat::DateTime& value) const
{
    return FindRow(table, column, value.Format(kDateFormat));
}

int CSchedulerData::FindRow2(int table, int column1, int column2, const std::string& text1,
                             const std::string& text2) const
{
    if (table < 1)
        return -1;
    // A condition with column 0 or an empty text is left out instead of matching empty cells; with
    // both left out the search gives -1.
    const bool use1 = column1 != 0 && !text1.empty();
    const bool use2 = column2 != 0 && !text2.empty();
    const int wanted = (use1 ? 1 : 0) + (use2 ? 1 : 0);
    if (wanted == 0)
        return -1;
    const Table* t = FindTable(table);
    if (!t)
        return -1;
    auto meets = [](const Row& r, int column, const std::string& text) {
        if (column <= 0)
            return false;
        auto it = r.find(Key(column));
        return it != r.end() && it->second == text;
    };
    for (std::size_t i = 0; i < t->size(); ++i) {
        int met = 0;
        if (use1 && meets((*t)[i], column1, text1))
            ++met;
        if (use2 && meets((*t)[i], column2, text2))
            ++met;
        // Every condition in use must hold, and the first such row wins.
        if (met == wanted)
            return static_cast<int>(i);
    }
    return -1;
}
