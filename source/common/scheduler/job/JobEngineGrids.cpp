// Data grids and statements: database rows into a grid, and every grid row back out as one
// statement in a transaction of its own. Which rows and statements is configuration (query
// defines); the column ids below carry the only rules the engine itself knows.
//
// Values reach a statement through the column's type letter: numbers are converted, texts have
// their single quotes doubled. Lookups of a row by its two keys (401001, 401002) go through an
// index built once per run; a duplicate key keeps its first row, as a scan from the top finds it.
#include "common/scheduler/job/JobEngine.h"
#include "common/scheduler/job/RowBatch.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <unordered_map>

namespace {

constexpr int kKeyTable = 410001;
constexpr int kKey1 = 401001;
constexpr int kKey2 = 401002;
constexpr int kKind = 401004;
constexpr int kTarget1 = 401006;
constexpr int kTarget2 = 401109;
constexpr int kFromKeyFirst = 401111;
constexpr int kFromKeyLast = 401113;
constexpr int kAlwaysOne = 401114;
constexpr int kState = 401115;
constexpr int kDerived1 = 401501;
constexpr int kDerived2 = 401502;
constexpr int kDerived3 = 401503;
constexpr int kDerived4 = 401504;
constexpr int kDerived5 = 401505;
constexpr int kAscii = 402671;
constexpr int kShort = 403165;
constexpr int kRowResult = 231004;

int Table(const _define_listitem& item)
{
    return item.number[1];
}
int Column(const _define_listitem& item)
{
    return item.number[2];
}
int FormatId(const _define_listitem& item)
{
    return item.number[3];
}

std::string Value(const CSchedulerData& grid, int table, int row, int column)
{
    std::string v;
    if (!grid.GetValue(table, row, column, v))
        v.clear();
    return v;
}

// A pattern piece taken literally inside another pattern.
std::string Literal(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

std::string Progress(int position, int total)
{
    return "WORKING - [ " + std::to_string(position) + " / " + std::to_string(total) + " ]";
}

// The value of a column as a writer puts it into a statement.
std::string WriteValue(const CSchedulerData& grid, int table, int row, int column)
{
    const int kind = SchedAtoi(Value(grid, table, row, kKind));
    const int state = SchedAtoi(Value(grid, table, row, kState));
    switch (column) {
    case kAlwaysOne:
        return "1";
    case kDerived1:
        return Value(grid, table, row, kind == 0 || kind == 2 ? kTarget1 : kTarget2);
    case kDerived2:
        return Value(grid, table, row, kind == 1 || kind == 3 ? kTarget1 : kTarget2);
    case kDerived3:
        return state == 1 || state == 3 ? "1" : "0";
    case kDerived4:
        return state == 3 ? "1" : "0";
    case kDerived5:
        return Value(grid, table, row, kFromKeyFirst);
    case kShort: {
        std::string own = Value(grid, table, row, column);
        return own.size() > 2 ? std::string("0") : own;
    }
    default:
        return Value(grid, table, row, column);
    }
}

// The value of a column as a check statement selects it.
std::string CheckValue(const CSchedulerData& grid, int table, int row, int column)
{
    const int kind = SchedAtoi(Value(grid, table, row, kKind));
    const int state = SchedAtoi(Value(grid, table, row, kState));
    switch (column) {
    case kAlwaysOne:
        return "1";
    case kDerived1:
        return kind == 1 ? Value(grid, table, row, kTarget1) : std::string("0");
    case kDerived2:
        return kind == 1 ? std::string("0") : Value(grid, table, row, kTarget1);
    case kDerived3:
        return state == 1 ? "1" : "0";
    case kDerived4:
        return state == 3 ? "1" : "0";
    case kDerived5:
        return Value(grid, table, row, kFromKeyFirst);
    default:
        return Value(grid, table, row, column);
    }
}

// Cut before the first byte outside 0x20-0x7E.
std::string CutToAscii(const std::string& text)
{
    std::size_t n = 0;
    while (n < text.size()) {
        const auto c = static_cast<unsigned char>(text[n]);
        if (c < 0x20 || c > 0x7E)
            break;
        ++n;
    }
    return text.substr(0, n);
}

} // namespace

// The first row of table 410001 of a grid for each pair of keys, built on first use.
class CJobEngine::GridIndex {
public:
    explicit GridIndex(const CSchedulerData& grid) : m_grid(grid) {}
    // The row, -1 when there is none.
    int Find(const std::string& key1, const std::string& key2)
    {
        if (!m_built) {
            const int rows = m_grid.GetRowCount(kKeyTable);
            m_rows.reserve(rows > 0 ? static_cast<std::size_t>(rows) : 0);
            for (int r = 0; r < rows; ++r) {
                std::string a, b;
                if (!m_grid.GetValue(kKeyTable, r, kKey1, a) || !m_grid.GetValue(kKeyTable, r, kKey2, b))
                    continue;                 // a row without both keys never matches
                m_rows.emplace(Key(a, b), r); // the first row of a duplicate key stays
            }
            m_built = true;
        }
        const auto found = m_rows.find(Key(key1, key2));
        return found == m_rows.end() ? -1 : found->second;
    }

private:
    static std::string Key(const std::string& a, const std::string& b)
    {
        std::string k;
        k.reserve(a.size() + b.size() + 1);
        k += a;
        k += '\0';
        k += b;
        return k;
    }
    const CSchedulerData& m_grid;
    std::unordered_map<std::string, int> m_rows;
    bool m_built = false;
};

struct CJobEngine::RowSource {
    // The value of an "IN" item before the piece rule; null: "IN" items give nothing.
    std::function<std::string(const _define_listitem&)> in;
    // The value of an "I/F" item's column; null: "I/F" items give nothing.
    std::function<std::string(const _define_listitem&)> raw;
};

int32_t CJobEngine::GetDefineTableId(int32_t id) const
{
    if (id < 1)
        return 0;
    _recordhead* record = nullptr;
    if (!m_info.GetRecord(id, std::string(), record))
        return 0;
    return record->fourth;
}

void CJobEngine::ShowProgress(int position, int total) const
{
    SetStatusText(0, Progress(position, total));
}

std::string CJobEngine::InPiece(const _define_listitem& item, std::string value) const
{
    if (FormatId(item) > 0)
        value = m_info.FormatFieldValue(FormatId(item), value);
    if (value.empty())
        value = m_info.GetDefaultFieldValue(Column(item), std::string());
    const std::string& field = item.text3;
    const std::string pattern = field.empty() ? item.text2 + Literal(item.text4)
                                              : Literal(field) + " = " + item.text2 + Literal(item.text4);
    return m_info.FormatColumnSql(Column(item), value, pattern);
}

std::string CJobEngine::BuildStatement(const _define_lq& define, const RowSource& source, std::string* key1,
                                       std::string* key2)
{
    std::string statement;
    for (const _define_listitem& item : define.items) {
        const std::string& segment = item.text1;
        if (segment == "IN" && source.in) {
            std::string value = source.in(item);
            if (key1 && Table(item) == kKeyTable && (Column(item) == kKey1 || Column(item) == kKey2)) {
                const std::string key =
                    FormatId(item) > 0 ? m_info.FormatFieldValue(FormatId(item), value) : value;
                *(Column(item) == kKey1 ? key1 : key2) = key;
            }
            statement += InPiece(item, std::move(value));
        } else if (segment == "I/F" && source.raw) {
            std::string value = source.raw(item);
            if (FormatId(item) > 0)
                value = m_info.FormatFieldValue(FormatId(item), value);
            if (value.empty())
                value = m_info.GetDefaultFieldValue(FormatId(item), std::string());
            statement += m_info.FormatColumnSql(FormatId(item), value, item.text2) + item.text4;
        } else if (segment == "FIX" || (segment == "O/F" && source.raw)) {
            statement += CSchedulerInfo::FormatPattern(item.text2, item.text4);
        }
        PumpMessages();
    }
    return statement;
}

bool CJobEngine::RunRowStatements(CADODatabase& db, const std::string* first, const std::string& main) const
{
    if (first && !first->empty() && !db.Execute(*first))
        ReportError(db.GetLastErrorString()); // noted, and the row goes on
    if (db.Execute(main))
        return true;
    ReportError(db.GetLastErrorString());
    return false;
}

int CJobEngine::RunInTransaction(CADODatabase& db, const std::string* first, const std::string& main) const
{
    db.BeginTrans();
    if (RunRowStatements(db, first, main)) {
        db.CommitTrans();
        return 1;
    }
    db.RollbackTrans();
    return 0;
}

int CJobEngine::LoadGridFromDb(const std::string& address, const std::string& connection, int32_t queryId,
                               int, CSchedulerData* grid)
{
    if (address.empty() || connection.empty() || queryId < 1 || !grid)
        return -1;
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    if (!db)
        return -1;
    std::vector<std::string> params;
    m_info.GetQueryParams(queryId, params);
    const std::string sql = m_info.MakeQueryText(params, queryId, std::string(), 0);
    CADORecordset rs(db.get(), false);
    if (sql.empty() || !rs.Open(sql)) {
        ReportError(sql.empty() ? "query " + std::to_string(queryId) + " gives no statement"
                                : db->GetLastErrorString());
        return -1;
    }
    _define_lq* define = nullptr;
    if (!m_info.GetQueryDefine(queryId, std::string(), define))
        return -1;
    int rows = 0;
    try {
        grid->RemoveData(0, 0);
        grid->CreateTable(GetDefineTableId(define->fourth));
        long total = 0;
        if (!rs.IsEof()) {
            rs.MoveFirst();
            total = rs.GetRecordCount();
        }
        for (; !rs.IsEof(); rs.MoveNext(), ++rows) {
            ShowProgress(rows + 1, static_cast<int>(total));
            int kind = 0;
            int derived3 = 0;
            for (const _define_listitem& item : define->items) {
                if (item.text1 == "O/F" || item.text1 == "OUT") {
                    Variant field;
                    std::string value;
                    if (rs.GetFieldValue(item.text3, field))
                        value = CSchedulerInfo::VariantToString(field);
                    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
                        value.pop_back();
                    if (FormatId(item) > 0)
                        value = m_info.FormatFieldValue(FormatId(item), value);
                    const int table = Table(item);
                    auto store = [&](int column, const std::string& v) {
                        grid->SetValue(table, rows, column, v, false);
                    };
                    switch (Column(item)) {
                    case kKind:
                        kind = SchedAtoi(value);
                        break;
                    case kDerived1:
                        store(kind == 1 || kind == 4 ? kTarget1 : kTarget2, value);
                        break;
                    case kDerived2:
                        store(kind == 2 || kind == 5 ? kTarget1 : kTarget2, value);
                        break;
                    case kDerived3:
                        derived3 = SchedAtoi(value);
                        if (derived3 > 0)
                            store(kState, value);
                        break;
                    case kDerived4:
                        if (derived3 != 1 && SchedAtoi(value) == 3)
                            store(kState, value);
                        break;
                    case kDerived5:
                        store(kFromKeyFirst, value);
                        break;
                    case kAscii:
                        value = CutToAscii(value);
                        break;
                    default:
                        break;
                    }
                    store(Column(item), value);
                }
                PumpMessages();
            }
        }
        rs.Close();
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
        return -1;
    }
    return rows;
}

int CJobEngine::UpdateDbFromGrid(const std::string& address, const std::string& connection, int32_t queryId,
                                 int, int32_t readyQueryId, int)
{
    if (address.empty() || connection.empty() || queryId < 1)
        return 0;
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    if (!db)
        return 0;
    _define_lq* define = nullptr;
    _define_lq* ready = nullptr;
    if (!m_info.GetQueryDefine(queryId, std::string(), define) ||
        (readyQueryId > 0 && !m_info.GetQueryDefine(readyQueryId, std::string(), ready)))
        return 0;
    CSchedulerData& grid1 = *Grid(1);
    const int table = GetDefineTableId(define->fourth);
    const int n = grid1.GetRowCount(table);
    if (n < 1)
        return 0;
    GridIndex grid2(*Grid(2));
    int result = n;
    // Each row is its own transaction, nested in a batch committed as a whole.
    CRowBatch batch(*db);
    int committed = 0;
    for (int r = 0; r < n; ++r) {
        ShowProgress(r, n);
        std::string key1, key2, readyText;
        RowSource plain;
        plain.in = [&](const _define_listitem& item) { return Value(grid1, Table(item), r, Column(item)); };
        if (ready)
            readyText = BuildStatement(*ready, plain, &key1, &key2);
        RowSource main;
        main.in = [&](const _define_listitem& item) {
            if (Table(item) == kKeyTable && Column(item) >= kFromKeyFirst && Column(item) <= kFromKeyLast) {
                const int found = grid2.Find(key1, key2);
                if (found >= 0)
                    return Value(*Grid(2), kKeyTable, found, Column(item));
            }
            return Value(grid1, Table(item), r, Column(item));
        };
        const std::string text = BuildStatement(*define, main, nullptr, nullptr);
        try {
            const std::string first = ready ? readyText : std::string();
            CADODatabase* d = db.get();
            batch.Row([this, d, first, text] { return RunRowStatements(*d, &first, text); },
                      [&committed, r] { committed = r + 1; });
        } catch (const CADOException& e) {
            // The transaction itself failed: the rows before stay committed, the run ends here.
            ReportError(AdoErrorReport("CJobEngine", e));
            result = r;
            break;
        }
    }
    batch.Commit();
    if (batch.LostRows() > 0) {
        ReportError(std::to_string(batch.LostRows()) + " rows could not be committed: " + batch.LastError());
        result = std::min(result, committed);
    }
    SetStatusText(0, std::string());
    try {
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    return result;
}

int CJobEngine::WriteGridToDb(const std::string& address, const std::string& connection, CSchedulerData* grid,
                              int32_t insertQueryId, int32_t updateQueryId, int32_t checkQueryId,
                              int32_t preQueryId, int passCode, const std::vector<bool>* skip)
{
    if (address.empty() || connection.empty() || (insertQueryId < 1 && updateQueryId < 1) || !grid)
        return -1;
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    if (!db)
        return -1;
    const int32_t headId = preQueryId >= 1 ? preQueryId : insertQueryId > 0 ? insertQueryId : updateQueryId;
    _define_lq* head = nullptr;
    if (!m_info.GetQueryDefine(headId, std::string(), head))
        return -1;
    _define_lq* pre = preQueryId >= 1 ? head : nullptr;
    const int table = GetDefineTableId(head->fourth);
    const int n = grid->GetRowCount(table);
    if (n < 1)
        return n;
    CSchedulerData& grid1 = *Grid(1);
    GridIndex same(*grid);
    int result = n;
    // Each row is its own transaction, nested in a batch committed as a whole; a row counts as
    // written (its result column) once its batch is committed.
    CRowBatch batch(*db);
    int durableRows = 0;
    for (int j = 0; j < n; ++j) {
        ShowProgress(j + 1, n);
        if ((passCode == 241074 || passCode == 241076) && SchedAtoi(Value(*grid, table, j, kRowResult)) < 1)
            continue;
        if (skip && static_cast<std::size_t>(j) < skip->size() && (*skip)[static_cast<std::size_t>(j)])
            continue;
        std::string key1, key2, preText;
        if (pre) {
            RowSource fromGrid1;
            fromGrid1.in = [&](const _define_listitem& item) {
                return Value(grid1, Table(item), j, Column(item));
            };
            preText = BuildStatement(*pre, fromGrid1, &key1, &key2);
        }
        int32_t chosen = 0;
        if (checkQueryId >= 1) {
            const std::string check = MakeGridRowQuery(grid, checkQueryId, std::string(), j);
            CADORecordset rs(db.get(), false);
            if (!check.empty() && rs.Open(check)) {
                try {
                    if (rs.IsEof())
                        chosen = insertQueryId;
                    else if (rs.GetRecordCount() != 0)
                        chosen = updateQueryId > 0 ? updateQueryId : 0;
                    else
                        chosen = insertQueryId > 0 ? insertQueryId : 0;
                    rs.Close();
                } catch (const CADOException& e) {
                    ReportError(AdoErrorReport("CJobEngine", e));
                    chosen = 0;
                }
            } else if (!check.empty()) {
                ReportError(db->GetLastErrorString());
            }
        } else if (insertQueryId > 0 && updateQueryId < 1) {
            chosen = insertQueryId;
        } else if (updateQueryId > 0 && insertQueryId < 1) {
            chosen = updateQueryId;
        }
        if (chosen < 1)
            continue;
        _define_lq* define = nullptr;
        if (!m_info.GetQueryDefine(chosen, std::string(), define)) {
            result = -1;
            break;
        }
        RowSource row;
        row.in = [&](const _define_listitem& item) {
            if (Table(item) == kKeyTable && Column(item) >= kFromKeyFirst && Column(item) <= kFromKeyLast &&
                !key1.empty() && !key2.empty()) {
                const int found = same.Find(key1, key2);
                if (found >= 0)
                    return Value(*grid, kKeyTable, found, Column(item));
            }
            return WriteValue(*grid, Table(item), j, Column(item));
        };
        row.raw = [&](const _define_listitem& item) { return Value(*grid, Table(item), j, Column(item)); };
        const std::string text = BuildStatement(*define, row, nullptr, nullptr);
        try {
            if (passCode < 1)
                grid->SetValue(table, j, kRowResult, "0", false);
            const std::string first = pre ? preText : std::string();
            CADODatabase* d = db.get();
            batch.Row([this, d, first, text] { return RunRowStatements(*d, &first, text); },
                      [&, j] {
                          if (batch.LostRows() == 0)
                              durableRows = j + 1;
                          if (passCode < 1)
                              grid->SetValue(table, j, kRowResult, "1", false);
                      });
        } catch (const CADOException& e) {
            // The row's statements could not even be tried: the rows before stay, the run ends here.
            ReportError(AdoErrorReport("CJobEngine", e));
            result = j;
            break;
        }
    }
    batch.Commit();
    if (batch.LostRows() > 0) {
        ReportError(std::to_string(batch.LostRows()) + " rows could not be committed: " + batch.LastError());
        result = std::min(result, durableRows);
    }
    SetStatusText(0, std::string());
    try {
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    return result;
}

namespace {

// 128 random bits in hex: a batch's token, unique across every shop that sends to the server.
// "" when the system gives no randomness.
std::string NewBatchToken()
{
    try {
        std::random_device random;
        std::string token;
        char piece[9];
        for (int i = 0; i < 4; ++i) {
            std::snprintf(piece, sizeof piece, "%08x", static_cast<unsigned>(random()));
            token += piece;
        }
        return token;
    } catch (const std::exception&) {
        return {};
    }
}

// What a statement that reads nothing gives: whether it opens (the table it names is there and
// may be read), else the error's code and description.
struct ProbeResult {
    bool ok = false;
    std::uint32_t code = 0;
    std::string why;
};
ProbeResult Probe(CADODatabase& db, const std::string& probe)
{
    ProbeResult result;
    try {
        CADORecordset rs(&db, false);
        if (rs.Open(probe)) {
            rs.Close();
            result.ok = true;
            return result;
        }
        result.code = rs.GetLastError();
        const std::string report = rs.GetLastErrorString();
        const std::size_t at = report.find("Description = ");
        result.why =
            at == std::string::npos ? report : report.substr(at + 14, report.find('\n', at) - (at + 14));
    } catch (const CADOException& e) {
        result.code = e.GetCode();
        result.why = e.GetDescription();
    }
    return result;
}

bool Answers(CADODatabase& db, const std::string& probe)
{
    return Probe(db, probe).ok;
}

void RollbackAll(CADODatabase& db) noexcept
{
    try {
        while (db.GetTransLevel() > 0)
            db.RollbackTrans();
    } catch (const CADOException&) {
    }
}

std::string TokenRow(const std::string& token)
{
    return std::string("INSERT INTO ") + CJobEngine::kSyncBatchTable + " (SYNC_TOKEN) VALUES (" +
           CSchedulerInfo::SqlLiteral(token) + ")";
}

// The grid cells a copy job's statements read from a row: those the defines' items name, and those
// the writers derive values from.
std::vector<std::pair<int, int>> CopyCells(const _define_lq& insert, const _define_lq* mark, int table)
{
    std::vector<std::pair<int, int>> cells = {
        {table, kKind}, {table, kState}, {table, kTarget1}, {table, kTarget2}, {table, kFromKeyFirst}};
    for (const _define_lq* define : {&insert, mark})
        if (define)
            for (const _define_listitem& item : define->items)
                if (Column(item) > 0)
                    cells.emplace_back(Table(item), Column(item));
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
}

// A row's values as its batch record keeps them: "<table> <column> <length>:<value>" for each cell
// that holds one.
std::string RowRecord(const CSchedulerData& grid, int row, const std::vector<std::pair<int, int>>& cells)
{
    std::string record;
    for (const auto& [table, column] : cells) {
        std::string value;
        if (!grid.GetValue(table, row, column, value))
            continue;
        record += std::to_string(table) + ' ' + std::to_string(column) + ' ' + std::to_string(value.size()) +
                  ':' + value;
    }
    return record;
}

// A recorded row back into row 0 of `grid`; false for a record that is not one.
bool ReadRowRecord(const std::string& record, CSchedulerData& grid)
{
    std::size_t at = 0;
    while (at < record.size()) {
        int table = 0, column = 0;
        unsigned long length = 0;
        int used = 0;
        if (std::sscanf(record.c_str() + at, "%d %d %lu:%n", &table, &column, &length, &used) != 3 ||
            used < 1 || record.size() - at - static_cast<std::size_t>(used) < length)
            return false;
        at += static_cast<std::size_t>(used);
        grid.SetValue(table, 0, column, record.substr(at, length), true);
        at += length;
    }
    return true;
}

// Whether `value` reaches a statement of a column of type `type` as it is: a whole number within
// 32 bits for B, L and W (sent as SchedAtoi reads it: "12.5" would go as 12, "abc" as 0), a number
// for F; an empty value (the column's default goes) and texts always.
bool SentAsLoaded(char type, const std::string& value)
{
    if (value.empty())
        return true;
    if (type == 'B' || type == 'L' || type == 'W') {
        std::size_t at = value[0] == '-' || value[0] == '+' ? 1 : 0;
        const std::size_t digits = at;
        while (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at])))
            ++at;
        if (at == digits || at - digits > 10)
            return false;
        const long long whole = std::stoll(value.substr(0, at));
        if (whole < INT32_MIN || whole > INT32_MAX)
            return false;
        if (at < value.size() && value[at] == '.') // 12.0: a whole number all the same
            for (++at; at < value.size() && value[at] == '0';)
                ++at;
        return at == value.size();
    }
    if (type == 'F') {
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        return end == value.c_str() + value.size() && std::isfinite(number);
    }
    return true;
}

// Whether a failure on the server is this login's own (a statement or name the server refuses, a
// right the login lacks, a constraint), which every run meets again until someone changes the
// server, rather than the server's state at the time (busy, locked, a time-out, a lost connection).
bool LoginFault(std::uint32_t code)
{
    return code == AdoCode::Syntax || code == AdoCode::NoSuchTable || code == AdoCode::Integrity ||
           code == AdoCode::TypeMismatch;
}

// Whether a statement's failure is the statement's own (its text or what it names), which no
// later run mends, rather than the database's state at the time.
bool RefusedAsWritten(std::uint32_t code)
{
    return code == AdoCode::Syntax || code == AdoCode::NoSuchTable;
}

} // namespace

void CJobEngine::StopCopy(CopyStop stop, const std::string& text)
{
    if (m_copyStop != CopyStop::None)
        return; // the first cause is the one told
    m_copyStop = stop;
    m_copyStopText = text;
}

bool CJobEngine::MakeCopyBatchTables(CADODatabase& server, CADODatabase& local)
{
    // A fault of this login stops the job as a fault of the configuration (78); the server's state
    // at the time (a lock held past the wait, a time-out, a lost connection) as a server that could
    // not do the work now (69).
    const std::string batches = kSyncBatchTable;
    const std::string probe = "SELECT SYNC_TOKEN FROM " + batches + " WHERE 1 = 0";
    const auto stop = [this, &batches](std::uint32_t code, const std::string& what, const std::string& why) {
        const bool login = LoginFault(code);
        StopCopy(login ? CopyStop::BatchTable : CopyStop::Server,
                 "the server's table " + batches + " " + what + (login ? " with this login: " : " now: ") +
                     why);
    };
    const ProbeResult found = Probe(server, probe);
    if (!found.ok && found.code != AdoCode::NoSuchTable) {
        stop(found.code, "cannot be read (" + probe + ")", found.why);
        return false;
    }
    if (!found.ok) {
        const bool made =
            server.Execute("CREATE TABLE " + batches + " (SYNC_TOKEN VARCHAR(32) NOT NULL PRIMARY KEY)");
        const std::uint32_t code = server.GetLastError();
        const std::string why = server.GetLastErrorDescription();
        // Another shop may have made it at the same moment: look again.
        if (!made) {
            const ProbeResult again = Probe(server, probe);
            if (!again.ok && again.code == AdoCode::NoSuchTable) {
                stop(code, "is missing and cannot be made", why);
                return false;
            }
            if (!again.ok) {
                stop(again.code, "cannot be read (" + probe + ")", again.why);
                return false;
            }
        }
    }
    // The settling of a stopped run's batch rests on the token being the table's key: a token
    // stored twice is refused. A table made otherwise (by hand, without its key) would let a batch
    // go twice, so it stops the job.
    const std::string probeToken = NewBatchToken();
    if (probeToken.empty()) {
        StopCopy(CopyStop::Server, "no token for a batch: the system gives no random numbers");
        return false;
    }
    bool taken = false, twice = false;
    std::string why;
    std::uint32_t code = 0;
    try {
        server.BeginTrans();
        taken = server.Execute(TokenRow(probeToken));
        why = server.GetLastErrorDescription();
        code = server.GetLastError();
        twice = taken && server.Execute(TokenRow(probeToken));
        RollbackAll(server);
    } catch (const CADOException& e) {
        RollbackAll(server);
        why = e.GetDescription();
        code = e.GetCode();
        taken = false;
    }
    if (!taken) {
        stop(code, "takes no token (" + TokenRow(probeToken) + ")", why);
        return false;
    }
    if (twice) {
        StopCopy(CopyStop::BatchTable,
                 "the server's table " + batches + " takes a SYNC_TOKEN twice: SYNC_TOKEN must be its key");
        return false;
    }
    const std::string marks = kSyncMarkTable;
    const std::string markProbe = "SELECT SYNC_TOKEN FROM " + marks + " WHERE 1 = 0";
    if (!Answers(local, markProbe) &&
        !local.Execute(
            "CREATE TABLE " + marks +
            " (SYNC_JOB VARCHAR(8), SYNC_TOKEN VARCHAR(32), SYNC_ORDER INTEGER, SYNC_STATEMENT TEXT, "
            "SYNC_ROW TEXT)") &&
        !Answers(local, markProbe)) {
        StopCopy(CopyStop::Local, "the local table " + marks +
                                      " is missing and cannot be made: " + local.GetLastErrorDescription());
        return false;
    }
    // A table made before rows were recorded by their values.
    const std::string rowProbe = "SELECT SYNC_ROW FROM " + marks + " WHERE 1 = 0";
    if (!Answers(local, rowProbe) && !local.Execute("ALTER TABLE " + marks + " ADD COLUMN SYNC_ROW TEXT") &&
        !Answers(local, rowProbe)) {
        StopCopy(CopyStop::Local,
                 "the local table " + marks +
                     " lacks the column SYNC_ROW, which cannot be added: " + local.GetLastErrorDescription());
        return false;
    }
    return true;
}

bool CJobEngine::RunRecordedMarks(CADODatabase& local, const std::string& token,
                                  const std::vector<std::string>& marks, int32_t markQueryId,
                                  bool statementsOnly)
{
    std::string failed;
    std::uint32_t code = 0;
    std::vector<std::string> unmatched;
    try {
        local.BeginTrans();
        for (const std::string& mark : marks) {
            if (mark.empty())
                continue;
            if (!local.Execute(mark)) {
                failed = local.GetLastErrorDescription();
                code = local.GetLastError();
                break;
            }
            if (local.GetRecordsAffected() < 1)
                unmatched.push_back(mark);
        }
        if (failed.empty() && !local.Execute(std::string("DELETE FROM ") + kSyncMarkTable +
                                             " WHERE SYNC_TOKEN = " + CSchedulerInfo::SqlLiteral(token)))
            failed = local.GetLastErrorDescription();
        if (failed.empty()) {
            local.CommitTrans();
            // A row changed while the job ran: the server holds it as loaded, and as it is now it
            // waits for the next run.
            for (const std::string& mark : unmatched)
                ReportError("a row of batch " + token +
                            " is on the server as it was loaded but has changed "
                            "since, so its mark finds no waiting row (" +
                            mark + "); as it is now it goes at the next run");
            return true;
        }
    } catch (const CADOException& e) {
        failed = e.GetDescription();
        code = e.GetCode();
    }
    RollbackAll(local);
    const std::string head =
        "the rows of batch " + token + " are on the server but their marks cannot be written";
    if (!RefusedAsWritten(code)) {
        StopCopy(CopyStop::Local, head + " (the next run writes them): " + failed);
    } else if (statementsOnly) {
        StopCopy(CopyStop::Local,
                 head + ": the local database refuses the mark statement that was recorded with the batch (" +
                     failed +
                     "), and no run can write it; mark the batch's rows by hand and remove its record: "
                     "DELETE FROM " +
                     kSyncMarkTable + " WHERE SYNC_TOKEN = '" + token + "'");
    } else {
        StopCopy(CopyStop::Local, head + ": the local database refuses the mark statement of query define " +
                                      std::to_string(markQueryId) + " (" + failed +
                                      "); no run writes them until that define is mended, and the run after "
                                      "the mend marks the batch's rows by it");
    }
    return false;
}

std::vector<bool> CJobEngine::RowsSentChanged(const CSchedulerData& grid, int table,
                                              std::initializer_list<int32_t> defines)
{
    const int n = grid.GetRowCount(table);
    std::vector<bool> changed(n > 0 ? static_cast<std::size_t>(n) : 0, false);
    std::vector<const _define_lq*> checked;
    for (int32_t id : defines) {
        _define_lq* define = nullptr;
        if (id >= 1 && m_info.GetQueryDefine(id, std::string(), define))
            checked.push_back(define);
    }
    for (int j = 0; j < n; ++j) {
        const RowSource row = CopyRowSource(grid, j);
        std::string why;
        for (const _define_lq* define : checked) {
            for (const _define_listitem& item : define->items) {
                if (item.text1 != "IN" || Column(item) < 1)
                    continue;
                // The value as InPiece hands it to the column's type.
                std::string value = row.in(item);
                if (FormatId(item) > 0)
                    value = m_info.FormatFieldValue(FormatId(item), value);
                if (value.empty())
                    value = m_info.GetDefaultFieldValue(Column(item), std::string());
                const char type = m_info.GetColumnType(Column(item));
                if (SentAsLoaded(type, value))
                    continue;
                why = "its value '" + value + "' of column " + std::to_string(Column(item)) +
                      (type == 'F' ? " is not a number" : " is not a whole number within 32 bits");
                break;
            }
            if (!why.empty())
                break;
        }
        if (why.empty())
            continue;
        changed[static_cast<std::size_t>(j)] = true;
        ReportError("the row " + Value(grid, table, j, kKey1) + "/" + Value(grid, table, j, kKey2) +
                    " is not sent and stays waiting: " + why + ", which the server would get changed");
    }
    return changed;
}

CJobEngine::RowSource CJobEngine::CopyRowSource(const CSchedulerData& grid, int row) const
{
    RowSource source;
    source.in = [&grid, row](const _define_listitem& item) {
        return WriteValue(grid, Table(item), row, Column(item));
    };
    source.raw = [&grid, row](const _define_listitem& item) {
        return Value(grid, Table(item), row, Column(item));
    };
    return source;
}

// The shipped marks find their one waiting row by the kind, the send flag and the key as the load
// delivered it (COALESCE(SYNC_DEPT, 0), COALESCE(SYNC_PLU, 0)); without an index on exactly those,
// every mark reads the whole table, which only grows (sent rows stay), so a copy of tens of
// thousands of rows took minutes under the work-folder lock. Made where the table is there and the
// index is not; a database that refuses it (another engine, no right) copies as before.
void CJobEngine::MakeWaitingRowIndex(CADODatabase& db) const
{
    try {
        CADORecordset rs(&db, false);
        if (!rs.Open("SELECT SYNC_KIND, SYNC_SEND, SYNC_DEPT, SYNC_PLU FROM SYNC_OUT WHERE 1 = 0"))
            return;
        rs.Close();
        db.Execute("CREATE INDEX IF NOT EXISTS NV_SYNC_OUT_WAITING ON SYNC_OUT (SYNC_KIND, SYNC_SEND, "
                   "(COALESCE(SYNC_DEPT, 0)), (COALESCE(SYNC_PLU, 0)))");
    } catch (const CADOException&) {
    }
}

int CJobEngine::SettleCopyBatches(const std::string& serverDb, const std::string& localDb,
                                  const std::string& job, int32_t markQueryId)
{
    if (serverDb.empty() || localDb.empty())
        return 0;
    std::unique_ptr<CADODatabase> out = OpenDatabase(serverDb);
    if (!out) {
        StopCopy(CopyStop::Server, "the server's database does not open");
        return -1;
    }
    std::unique_ptr<CADODatabase> in = OpenDatabase(localDb);
    if (!in) {
        StopCopy(CopyStop::Local, "the local database does not open");
        return -1;
    }
    if (!MakeCopyBatchTables(*out, *in))
        return -1;
    MakeWaitingRowIndex(*in);
    _define_lq* mark = nullptr;
    if (markQueryId >= 1 && !m_info.GetQueryDefine(markQueryId, std::string(), mark))
        mark = nullptr;
    // The batches recorded, each with its marks in order (order 0 is the batch's own row): made
    // from the recorded row by the mark define, or the statement recorded where no row is.
    struct Recorded {
        std::string token;
        std::vector<std::string> marks;
        bool statementsOnly = false;
    };
    std::vector<Recorded> batches;
    try {
        CADORecordset rs(in.get(), false);
        if (!rs.Open(std::string("SELECT SYNC_TOKEN, SYNC_ORDER, SYNC_STATEMENT, SYNC_ROW FROM ") +
                     kSyncMarkTable + " WHERE SYNC_JOB = " + CSchedulerInfo::SqlLiteral(job) +
                     " ORDER BY SYNC_TOKEN, SYNC_ORDER")) {
            StopCopy(CopyStop::Local,
                     "the batches recorded cannot be read: " + in->GetLastErrorDescription());
            return -1;
        }
        for (; !rs.IsEof(); rs.MoveNext()) {
            std::string token, order, statement, row;
            rs.GetFieldValue(0, token);
            rs.GetFieldValue(1, order);
            rs.GetFieldValue(2, statement);
            rs.GetFieldValue(3, row);
            if (batches.empty() || batches.back().token != token)
                batches.push_back({token, {}, false});
            Recorded& batch = batches.back();
            CSchedulerData values;
            if (SchedAtoi(order) < 1 || !mark) {
                batch.marks.push_back(SchedAtoi(order) < 1 ? std::string() : statement);
            } else if (!row.empty() && ReadRowRecord(row, values)) {
                batch.marks.push_back(BuildStatement(*mark, CopyRowSource(values, 0), nullptr, nullptr));
            } else {
                batch.marks.push_back(statement);
                batch.statementsOnly = true;
            }
        }
        rs.Close();
    } catch (const CADOException& e) {
        StopCopy(CopyStop::Local, "the batches recorded cannot be read: " + e.GetDescription());
        return -1;
    }
    int settled = 0;
    for (const auto& [token, marks, statementsOnly] : batches) {
        // The token is the key of the server's table: when it goes in, the server never committed
        // the batch (the token row goes again with the rollback).
        bool stored = false;
        std::string refusal;
        try {
            out->BeginTrans();
            stored = out->Execute(TokenRow(token));
            refusal = out->GetLastErrorDescription();
            out->RollbackTrans();
        } catch (const CADOException& e) {
            RollbackAll(*out);
            StopCopy(CopyStop::Server,
                     "batch " + token + " left by a stopped run cannot be settled: " + e.GetDescription());
            return -1;
        }
        if (stored) {
            try {
                in->BeginTrans();
                if (!in->Execute(std::string("DELETE FROM ") + kSyncMarkTable +
                                 " WHERE SYNC_TOKEN = " + CSchedulerInfo::SqlLiteral(token))) {
                    const std::string why = in->GetLastErrorDescription();
                    RollbackAll(*in);
                    StopCopy(CopyStop::Local, "the record of batch " + token + " cannot be removed: " + why);
                    return -1;
                }
                in->CommitTrans();
            } catch (const CADOException& e) {
                RollbackAll(*in);
                StopCopy(CopyStop::Local,
                         "the record of batch " + token + " cannot be removed: " + e.GetDescription());
                return -1;
            }
            continue;
        }
        // Refused: the server holds the batch when it finds the token.
        std::string count;
        bool looked = false;
        try {
            CADORecordset rs(out.get(), false);
            if (rs.Open(std::string("SELECT COUNT(*) FROM ") + kSyncBatchTable +
                        " WHERE SYNC_TOKEN = " + CSchedulerInfo::SqlLiteral(token))) {
                looked = !rs.IsEof() && rs.GetFieldValue(0, count);
                rs.Close();
            }
        } catch (const CADOException&) {
            looked = false;
        }
        if (!looked) {
            StopCopy(CopyStop::Server, "batch " + token +
                                           " left by a stopped run cannot be looked up on the server: " +
                                           out->GetLastErrorDescription());
            return -1;
        }
        if (SchedAtoi(count) < 1) {
            StopCopy(CopyStop::Server, "the server refuses the token of batch " + token +
                                           " left by a stopped run and does not hold it: " + refusal);
            return -1;
        }
        if (!RunRecordedMarks(*in, token, marks, markQueryId, statementsOnly))
            return -1;
        ++settled;
    }
    return settled;
}

int CJobEngine::CopyRowsMarkingEach(const std::string& server, const std::string& serverDb,
                                    CSchedulerData* grid, int32_t insertQueryId, const std::string& local,
                                    const std::string& localDb, int32_t markQueryId, const std::string& job)
{
    if (server.empty() || serverDb.empty() || local.empty() || localDb.empty() || insertQueryId < 1 || !grid)
        return -1;
    _define_lq* insert = nullptr;
    _define_lq* mark = nullptr;
    if (!m_info.GetQueryDefine(insertQueryId, std::string(), insert))
        return -1;
    if (markQueryId >= 1 && !m_info.GetQueryDefine(markQueryId, std::string(), mark))
        return -1;
    std::unique_ptr<CADODatabase> out = OpenDatabase(serverDb);
    if (!out)
        return -1;
    std::unique_ptr<CADODatabase> in = OpenDatabase(localDb);
    if (!in)
        return -1;
    const int table = GetDefineTableId(insert->fourth);
    const int n = grid->GetRowCount(table);
    if (n < 1)
        return n;
    // Never a row sent without its batch's token.
    if (!MakeCopyBatchTables(*out, *in))
        return -1;
    // A row the send would change is not sent: it would reach the server as another row than its
    // mark looks for, and go again at every run.
    const std::vector<bool> changed = RowsSentChanged(*grid, table, {insertQueryId, markQueryId});
    auto sourceFor = [&](int j) { return CopyRowSource(*grid, j); };
    const std::vector<std::pair<int, int>> cells = CopyCells(*insert, mark, table);
    const std::string records = std::string("INSERT INTO ") + kSyncMarkTable +
                                " (SYNC_JOB, SYNC_TOKEN, SYNC_ORDER, SYNC_STATEMENT, SYNC_ROW) VALUES (" +
                                CSchedulerInfo::SqlLiteral(job) + ", ";
    int held = 0;
    // 500 rows at a time: the server's transaction of a batch stays short, and so does the work a
    // stopped run leaves to be sent again.
    constexpr int chunk = 500;
    for (int from = 0; from < n; from += chunk) {
        const int to = std::min(n, from + chunk);
        const std::string token = NewBatchToken();
        if (token.empty()) {
            StopCopy(CopyStop::Server, "no token for a batch: the system gives no random numbers");
            break;
        }
        // 1. The batch's rows and its token in one server transaction; a row the server refuses
        //    rolls back only itself and is named.
        std::vector<int> kept;
        bool serverFailed = false;
        try {
            out->BeginTrans();
            for (int j = from; j < to && !serverFailed; ++j) {
                ShowProgress(j + 1, n);
                grid->SetValue(table, j, kRowResult, "0", false);
                if (changed[static_cast<std::size_t>(j)])
                    continue;
                const std::string text = BuildStatement(*insert, sourceFor(j), nullptr, nullptr);
                if (out->BeginTrans() < 2) {
                    serverFailed = true;
                    break;
                }
                if (out->Execute(text)) {
                    out->CommitTrans(); // releases the row's savepoint
                    kept.push_back(j);
                } else {
                    ReportError("the server refuses the row " + text +
                                "; it is left out: " + out->GetLastErrorDescription());
                    out->RollbackTrans();
                }
                serverFailed = out->GetTransLevel() < 1;
            }
            if (serverFailed) {
                RollbackAll(*out);
                StopCopy(CopyStop::Server,
                         "the server ended the transaction of a batch; its rows are sent again "
                         "at the next run");
                break;
            }
            if (kept.empty()) {
                out->RollbackTrans();
                continue;
            }
            if (!out->Execute(TokenRow(token))) {
                const std::string why = out->GetLastErrorDescription();
                RollbackAll(*out);
                StopCopy(CopyStop::Server, "the server refuses the token of a batch: " + why);
                break;
            }
        } catch (const CADOException& e) {
            RollbackAll(*out);
            StopCopy(CopyStop::Server, "a batch cannot be sent: " + e.GetDescription());
            break;
        }
        // 2. The batch recorded in the local database with its rows, each by its values and its
        //    mark statement.
        std::vector<std::string> marks;
        if (mark)
            for (int j : kept)
                marks.push_back(BuildStatement(*mark, sourceFor(j), nullptr, nullptr));
        std::string recordFailed;
        try {
            in->BeginTrans();
            if (!in->Execute(records + CSchedulerInfo::SqlLiteral(token) + ", 0, '', '')"))
                recordFailed = in->GetLastErrorDescription();
            for (std::size_t i = 0; i < marks.size() && recordFailed.empty(); ++i)
                if (!in->Execute(records + CSchedulerInfo::SqlLiteral(token) + ", " + std::to_string(i + 1) +
                                 ", " + CSchedulerInfo::SqlLiteral(marks[i]) + ", " +
                                 CSchedulerInfo::SqlLiteral(RowRecord(*grid, kept[i], cells)) + ")"))
                    recordFailed = in->GetLastErrorDescription();
            if (recordFailed.empty())
                in->CommitTrans();
        } catch (const CADOException& e) {
            recordFailed = e.GetDescription();
        }
        if (!recordFailed.empty()) {
            RollbackAll(*in);
            RollbackAll(*out);
            StopCopy(CopyStop::Local, "a batch cannot be recorded in the local database; nothing of it was "
                                      "sent: " +
                                          recordFailed);
            break;
        }
        // 3. The server commits: recorded as it is, the batch is settled by the next run whatever
        //    becomes of this one.
        SetStatusText(0, Caption(116090));
        try {
            out->CommitTrans();
        } catch (const CADOException& e) {
            RollbackAll(*out);
            StopCopy(CopyStop::Server, "the server did not commit batch " + token +
                                           " (the next run settles it): " + e.GetDescription());
            break;
        }
        // 4. The marks, and the record forgotten, in one local transaction.
        SetStatusText(0, Caption(116089));
        if (!RunRecordedMarks(*in, token, marks, markQueryId, false))
            break;
        for (int j : kept)
            grid->SetValue(table, j, kRowResult, "1", false);
        held += static_cast<int>(kept.size());
    }
    SetStatusText(0, std::string());
    for (auto* db : {out.get(), in.get()}) {
        try {
            db->Close();
        } catch (const CADOException& e) {
            ReportError(AdoErrorReport("CJobEngine", e));
        }
    }
    return held;
}

std::string CJobEngine::MakeGridRowQuery(CSchedulerData* grid, int32_t queryId, const std::string& name,
                                         int row)
{
    int32_t id = queryId;
    std::string resolved = name;
    if (!grid || row < 0 || !m_info.ResolveIdName(id, resolved))
        return {};
    _define_lq* define = nullptr;
    if (!m_info.GetQueryDefine(id, std::string(), define))
        return {};
    std::string statement;
    for (const _define_listitem& item : define->items) {
        const std::string& segment = item.text1;
        if (Column(item) == 0) {
            if (segment == "FIX")
                statement += CSchedulerInfo::FormatPattern(item.text2, item.text4);
        } else if (segment == "IN") {
            if (row < grid->GetRowCount(Table(item))) {
                const std::string value = CheckValue(*grid, Table(item), row, Column(item));
                if (!item.text3.empty())
                    statement += item.text3 + " = ";
                statement += m_info.FormatColumnSql(Column(item), value, item.text2);
                statement += item.text4;
            }
        } else if (segment == "O/F") {
            statement += item.text4;
        } else if (segment == "OUT") {
            statement += item.text3 + item.text4;
        } else if (segment == "FIX") {
            statement += CSchedulerInfo::FormatPattern(item.text2, item.text4);
        }
        PumpMessages();
    }
    return statement;
}

int CJobEngine::UpdateDbFromGridByKey(const std::string& address, const std::string& connection,
                                      int32_t queryId, int, const std::vector<RowMap>& rows)
{
    if (address.empty() || connection.empty() || queryId < 1)
        return 0;
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    _define_lq* define = nullptr;
    if (!db || !m_info.GetQueryDefine(queryId, std::string(), define) || rows.empty())
        return 0;
    const int count = static_cast<int>(rows.size());
    for (int i = 0; i < count; ++i) {
        ShowProgress(i, count);
        RowSource source;
        source.in = [&](const _define_listitem& item) {
            const auto found = rows[static_cast<std::size_t>(i)].find(std::to_string(Column(item)));
            return found != rows[static_cast<std::size_t>(i)].end()
                       ? found->second
                       : m_info.GetDefaultFieldValue(Column(item), std::string());
        };
        const std::string text = BuildStatement(*define, source, nullptr, nullptr);
        try {
            RunInTransaction(*db, nullptr, text);
        } catch (const CADOException& e) {
            ReportError(AdoErrorReport("CJobEngine", e));
            break;
        }
    }
    try {
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    return 0;
}

int CJobEngine::ExecuteQueryDefine(const std::string&, const std::string& connection,
                                   const std::string& statement, int32_t queryId)
{
    if (connection.empty() || (statement.empty() && queryId < 1))
        return 0;
    const std::string text =
        statement.empty() ? m_info.MakeQueryText({}, queryId, std::string(), 0) : statement;
    if (text.empty())
        return 0;
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    if (!db)
        return 0;
    int result = 0;
    try {
        result = RunInTransaction(*db, nullptr, text);
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
        return 0;
    }
    return result;
}
