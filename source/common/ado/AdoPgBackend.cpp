/*
 * Runs statements on a PostgreSQL server through libpq's non-blocking calls, so that a silent
 * server is noticed by a deadline. A connection text becomes libpq parameters and time-outs, and
 * the constructor connects with them. A statement hands its work as a list of send commands to
 * Guarded, which adds a savepoint inside a transaction; RoundTrip then sends the list together and
 * gathers one result per command. Server errors come back as results and are thrown by
 * ThrowResult, while a lost or silent connection goes through GiveUp, which closes it for good.
 * Statements hold a reference to the backend and share its connection.
 */
#include "common/ado/AdoPgBackend.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/ado/ADOException.h"
#include "common/ado/AdoConnection.h"
#include "common/ado/ConnectionText.h"
#include "common/ado/JetSql.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

namespace {

const char* const kSource = "PostgreSQL";

// Type OIDs of the server's built-in types.
enum : unsigned {
    kBool = 16,
    kBytea = 17,
    kName = 19,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kNumeric = 1700,
};

// The steady clock does not jump when the system time is set, so a deadline keeps its length.
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "30 s", or "300 ms" for a time-out that is not whole seconds.
std::string DurationText(long ms)
{
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

long long DeadlineAfter(long ms)
{
    return ms > 0 ? NowMs() + ms : 0; // 0: none
}

std::string Trimmed(const char* text)
{
    return plat::TrimBlanks(text ? text : "", " \t\r\n");
}

// A null result is not an error here; callers that need one test for null themselves.
// PGRES_PIPELINE_ABORTED counts as an error because a command skipped after an earlier failure did
// not run.
bool IsError(const PGresult* r)
{
    if (!r) {
        return false;
    }
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_BAD_RESPONSE || s == PGRES_FATAL_ERROR || s == PGRES_NONFATAL_ERROR ||
           s == PGRES_PIPELINE_ABORTED;
}

// Leading blanks and opening parentheses are skipped, so "(SELECT ..." starts with SELECT. The
// character after the word must not be a letter or digit, which keeps "SELECTED" from matching.
bool StartsWithWord(const std::string& sql, const char* word)
{
    std::size_t i = sql.find_first_not_of(" \t\r\n(");
    const std::size_t len = std::strlen(word);
    return i != std::string::npos && plat::EqualsNoCase(std::string_view(sql).substr(i, len), word) &&
           (i + len >= sql.size() || !std::isalnum(static_cast<unsigned char>(sql[i + len])));
}

// The highest $n marker of a statement in the server's SQL.
int MarkerCount(const std::string& sql)
{
    std::vector<SqlToken> t;
    std::string error;
    if (!TokenizeSql(sql, t, error)) {
        return 0;
    }
    // The highest number counts, not the number of markers, because one parameter may be used
    // several times: "a = $2 OR b = $1 OR c = $2" has two parameters. A text that cannot be split
    // into tokens counts as having none.
    int count = 0;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i].kind == SqlToken::Punct && t[i].text == "$" && t[i + 1].kind == SqlToken::Number) {
            count = std::max(count, std::atoi(t[i + 1].text.c_str()));
        }
    }
    return count;
}

// A value as the text the server reads it from.
bool ValueText(const Variant& v, std::string& out)
{
    char buf[64];
    switch (v.vt()) {
    // False means the value is sent as NULL, and out is then left as it was.
    case VT_EMPTY:
    case VT_NULL:
        return false;
    case VT_BOOL:
        // No parameter types are sent, so the server infers them; "1" and "0" are read both by a
        // boolean and by an integer column.
        out = v.boolVal() ? "1" : "0";
        return true;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_UI8: {
        auto r = std::to_chars(buf, buf + sizeof buf, v.llVal());
        out.assign(buf, r.ptr);
        return true;
    }
    case VT_R4:
    case VT_R8: {
        const double d = v.dblVal();
        if (std::isnan(d)) {
            out = "NaN";
        } else if (std::isinf(d)) {
            out = d > 0 ? "Infinity" : "-Infinity";
        } else {
            // to_chars writes the shortest text that reads back as the same number, with a point
            // whatever the locale.
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            out.assign(buf, r.ptr);
        }
        return true;
    }
    case VT_CY: {
        const long long cy = v.cyVal();
        // Currency is a whole number of ten-thousandths. The sign is taken off in unsigned
        // arithmetic, because negating the smallest long long would overflow. For -12345, abs is
        // 12345, which gives "-1.2345"; the four-digit padding turns 5 into "0.0005".
        const unsigned long long abs = cy < 0 ? 0ull - static_cast<unsigned long long>(cy) : cy;
        std::snprintf(buf, sizeof buf, "%s%llu.%04llu", cy < 0 ? "-" : "", abs / 10000, abs % 10000);
        out = buf;
        return true;
    }
    case VT_DECIMAL:
        out = v.decVal().ToText();
        return true;
    case VT_DATE: {
        const plat::DateTime dt = plat::DateTime::FromOleDate(v.date());
        if (!dt.IsValid()) {
            return false;
        }
        out = dt.Format("%Y-%m-%d %H:%M:%S");
        return true;
    }
    case VT_BSTR:
        out = v.bstrVal();
        return true;
    default: {
        static const char hex[] = "0123456789abcdef";
        // The hex input form of bytea, two digits per byte: the bytes 10 and 27 become \x0a1b.
        out = "\\x";
        for (std::uint8_t b : v.bytes()) {
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        return true;
    }
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// How a column's values are read.
enum class PgClass : std::uint8_t { Text, Bool, Integer, Real, Bytes, Timestamp };

// Decides how a cell is decoded. Types not listed, such as numeric, date and time, fall to Text
// and are passed on as the server wrote them, so a numeric keeps its exact digits.
PgClass ClassOf(unsigned type)
{
    switch (type) {
    case kBool:
        return PgClass::Bool;
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
        return PgClass::Integer;
    case kFloat4:
    case kFloat8:
        return PgClass::Real;
    case kBytea:
        return PgClass::Bytes;
    case kTimestamp:
    case kTimestampTz:
        return PgClass::Timestamp;
    default:
        return PgClass::Text;
    }
}

// A timestamp's text as "%Y-%m-%d %H:%M:%S": fractions of a second and the zone go.
std::string_view TimestampText(std::string_view v)
{
    // "2024-03-05 10:20:30.123+02" has a blank at index 10 and a point at index 19, so its first
    // 19 characters are returned. A text of another shape, such as "infinity", is returned whole.
    // The result is a view into the memory of the argument.
    return v.size() > 19 && v[10] == ' ' && v[19] != ':' ? v.substr(0, 19) : v;
}

// bytea's hex output ("\x0a1b...") as bytes, appended to `out`.
void AppendBytea(const char* v, int len, std::string& out)
{
    // For "\x0a1b" the loop starts after the prefix and gives 0 * 16 + 10 = 10 and 1 * 16 + 11 =
    // 27. Decoding stops at a pair that is not hex, and a value without the prefix is copied byte
    // for byte.
    if (len >= 2 && v[0] == '\\' && v[1] == 'x') {
        for (int i = 2; i + 1 < len; i += 2) {
            const int hi = HexValue(v[i]), lo = HexValue(v[i + 1]);
            if (hi < 0 || lo < 0) {
                break;
            }
            out += static_cast<char>(hi * 16 + lo);
        }
    } else {
        out.append(v, static_cast<std::size_t>(len));
    }
}

// The rows of a result, read where libpq keeps them. bytea values are decoded once, up front.
class PgRows : public AdoRowSource {
public:
    // Takes over the result and piles the decoded bytea values of the rows into one buffer.
    // Offsets are recorded and not pointers, because the buffer may move while it grows. Once the
    // constructor is done nothing changes it, so Cell can hand out addresses in it.
    explicit PgRows(AdoPgBackend::Result result)
        : m_result(std::move(result)), m_rows(static_cast<std::size_t>(PQntuples(m_result.get()))),
          m_cols(PQnfields(m_result.get()))
    {
        std::vector<int> byteaCols;
        for (int c = 0; c < m_cols; ++c) {
            m_classes.push_back(ClassOf(PQftype(m_result.get(), c)));
            m_byteaIndex.push_back(m_classes.back() == PgClass::Bytes ? static_cast<int>(byteaCols.size())
                                                                      : -1);
            if (m_classes.back() == PgClass::Bytes) {
                byteaCols.push_back(c);
            }
        }
        if (!byteaCols.empty()) {
            m_byteaAt.resize(m_rows * byteaCols.size());
            for (std::size_t r = 0; r < m_rows; ++r) {
                for (std::size_t b = 0; b < byteaCols.size(); ++b) {
                    const int row = static_cast<int>(r);
                    const std::size_t start = m_bytes.size();
                    AppendBytea(PQgetvalue(m_result.get(), row, byteaCols[b]),
                                PQgetlength(m_result.get(), row, byteaCols[b]), m_bytes);
                    // Slots run row by row: with two bytea columns, the second one in row 3 has
                    // slot 3 * 2 + 1 = 7. Cell computes the same index.
                    m_byteaAt[r * byteaCols.size() + b] = {start, m_bytes.size() - start};
                }
            }
            m_byteaCount = byteaCols.size();
        }
    }
    std::size_t Rows() const override { return m_rows; }
    bool TextCell(std::size_t row, std::size_t col, std::string_view& text, bool& wholeNumber) const override
    {
        // Booleans, reals, bytea and timestamps are turned down because their server text is not
        // the final form: a boolean is "t" or "f", and a timestamp may still carry fractions and a
        // zone.
        const PgClass k = m_classes[col];
        if (k != PgClass::Text && k != PgClass::Integer) {
            return false;
        }
        const int r = static_cast<int>(row), f = static_cast<int>(col);
        const PGresult* res = m_result.get();
        if (PQgetisnull(res, r, f)) {
            return false;
        }
        // The server writes whole numbers in plain decimal digits, as they are written here.
        text = std::string_view(PQgetvalue(res, r, f), static_cast<std::size_t>(PQgetlength(res, r, f)));
        wholeNumber = k == PgClass::Integer;
        return true;
    }
    AdoCell Cell(std::size_t row, std::size_t col) const override
    {
        // A NULL leaves the cell in this initial state. Text and blob cells carry addresses into
        // the result or the decoded bytes, so they are good as long as this object lives.
        AdoCell c{};
        const int r = static_cast<int>(row), f = static_cast<int>(col);
        const PGresult* res = m_result.get();
        if (PQgetisnull(res, r, f)) {
            return c;
        }
        const char* v = PQgetvalue(res, r, f);
        const int len = PQgetlength(res, r, f);
        switch (m_classes[col]) {
        case PgClass::Bool:
            c.type = AdoCell::Integer;
            c.i = v[0] == 't' ? 1 : 0;
            break;
        case PgClass::Integer:
            c.type = AdoCell::Integer;
            std::from_chars(v, v + len, c.i);
            break;
        case PgClass::Real:
            c.type = AdoCell::Real;
            std::from_chars(v, v + len, c.d);
            break;
        case PgClass::Bytes: {
            // Uses the column's position among the bytea columns, not its position in the row;
            // m_byteaIndex is -1 for columns of other classes.
            const auto& at = m_byteaAt[row * m_byteaCount + static_cast<std::size_t>(m_byteaIndex[col])];
            c.type = AdoCell::Blob;
            c.external = 1;
            c.off = reinterpret_cast<std::uint64_t>(m_bytes.data() + at.first);
            c.len = static_cast<std::uint32_t>(at.second);
            break;
        }
        default: {
            const std::string_view text =
                m_classes[col] == PgClass::Timestamp
                    ? TimestampText(std::string_view(v, static_cast<std::size_t>(len)))
                    : std::string_view(v, static_cast<std::size_t>(len));
            c.type = AdoCell::Text;
            c.external = 1;
            c.off = reinterpret_cast<std::uint64_t>(text.data());
            c.len = static_cast<std::uint32_t>(text.size());
            break;
        }
        }
        return c;
    }

private:
    AdoPgBackend::Result m_result;
    std::size_t m_rows;
    int m_cols;
    std::vector<PgClass> m_classes;
    std::vector<int> m_byteaIndex;
    std::string m_bytes;
    std::vector<std::pair<std::size_t, std::size_t>> m_byteaAt;
    std::size_t m_byteaCount = 0;
};

// A prepared statement that is parsed on the server when first needed, not when constructed. The
// first Step runs it and fetches its whole result, and later Steps move through the rows on the
// client. Reset drops the result but keeps the parsed statement and the bindings, so the next Step
// runs it again without parsing. The cell readers need a current row, that is a Step that returned
// true.
class PgStatement : public AdoStatement {
public:
    // The initialisers depend on the order of the members: the parameter count is taken from m_sql
    // after the text was moved there, and it then sizes the two binding vectors.
    PgStatement(AdoPgBackend& backend, std::string sql)
        : m_backend(backend), m_sql(std::move(sql)), m_name(backend.NextStatementName()),
          m_paramCount(MarkerCount(m_sql)), m_values(static_cast<std::size_t>(m_paramCount)),
          m_set(static_cast<std::size_t>(m_paramCount), false)
    {
    }
    ~PgStatement() override
    {
        // A statement that was never parsed has no name on the server, so there is nothing to
        // deallocate. The backend has to be alive at this point.
        if (m_parsed) {
            m_backend.Forget(m_name);
        }
    }

    int ParameterCount() const override { return m_paramCount; }
    void Bind(int index, const Variant& value) override
    {
        // Parameters are numbered from 1, as the $n markers are, while the vectors start at 0.
        if (index < 1 || index > m_paramCount) {
            throw CADOException(AdoCode::ArgumentsWrong, kSource,
                                "The statement has no parameter " + std::to_string(index) + ".");
        }
        const auto i = static_cast<std::size_t>(index - 1);
        // The flag is false for NULL, and Run then sends a null pointer instead of the text. A
        // parameter that was never bound is sent as NULL in the same way.
        m_set[i] = ValueText(value, m_values[i]);
    }
    void ClearBindings() noexcept override { m_set.assign(m_set.size(), false); }
    bool Step() override
    {
        if (!m_result) {
            Run();
        }
        // A statement without rows ends here. Its result stays, so a further Step does not run it
        // a second time before Reset.
        if (PQresultStatus(m_result.get()) != PGRES_TUPLES_OK) {
            return false;
        }
        // m_row starts at -1, so the first Step lands on row 0. The decoded blobs belong to the
        // row being left, which ends the life of views returned by Blob.
        ++m_row;
        m_blobs.clear();
        return m_row < PQntuples(m_result.get());
    }
    void Reset() noexcept override
    {
        m_result.reset();
        m_row = -1;
        m_blobs.clear();
    }
    bool IsReadOnly() const override { return StartsWithWord(m_sql, "SELECT"); }
    long long RowCountHint() const override
    {
        // -1 stands for not known: the statement has not run yet, or it gives no rows.
        return m_result && PQresultStatus(m_result.get()) == PGRES_TUPLES_OK ? PQntuples(m_result.get()) : -1;
    }
    std::shared_ptr<const AdoRowSource> TakeRows() override
    {
        // Rows can be handed over just after the first Step, while the statement stands on row 0;
        // later the caller would get rows it has already read.
        if (!m_result || PQresultStatus(m_result.get()) != PGRES_TUPLES_OK || m_row != 0) {
            return nullptr;
        }
        // The columns stay described by a copy of the result's descriptions.
        m_described.reset(PQcopyResult(m_result.get(), PG_COPYRES_ATTRS));
        auto rows = std::make_shared<PgRows>(std::move(m_result));
        // PQcopyResult gives PGRES_TUPLES_OK, so Step still takes this for a result that has run:
        // it moves to row 1, finds 0 rows and returns false instead of running the statement
        // again.
        m_result.reset(PQcopyResult(m_described.get(), PG_COPYRES_ATTRS)); // no rows: Step gives false
        m_row = 0;
        return rows;
    }

    int ColumnCount() const override { return PQnfields(Described()); }
    AdoColumn Column(int col) const override
    {
        const PGresult* r = Described();
        AdoColumn c;
        c.name = PQfname(r, col) ? PQfname(r, col) : "";
        c.declType = PgDeclType(PQftype(r, col), PQfmod(r, col));
        const unsigned table = PQftable(r, col);
        // A computed column has no table, so its table and origin stay empty. For a real column
        // SourceOf may send a query the first time a table is met.
        if (table != InvalidOid) {
            const auto source = m_backend.SourceOf(table, PQftablecol(r, col));
            c.table = source.first;
            c.origin = source.second;
        }
        return c;
    }
    // Reads the current row, so the same column may be Null in one row and something else in the
    // next. Types not listed are reported as Text, numeric among them.
    AdoKind Kind(int col) const override
    {
        if (PQgetisnull(m_result.get(), m_row, col)) {
            return AdoKind::Null;
        }
        switch (PQftype(m_result.get(), col)) {
        case kBool:
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
            return AdoKind::Integer;
        case kFloat4:
        case kFloat8:
            return AdoKind::Real;
        case kBytea:
            return AdoKind::Blob;
        default:
            return AdoKind::Text;
        }
    }
    std::int64_t Int64(int col) const override
    {
        const char* v = PQgetvalue(m_result.get(), m_row, col);
        if (PQftype(m_result.get(), col) == kBool) {
            return v[0] == 't' ? 1 : 0;
        }
        std::int64_t x = 0;
        // Reading stops at the first character that is not part of a whole number: "12.50" gives
        // 12, and a text without leading digits gives 0.
        std::from_chars(v, v + PQgetlength(m_result.get(), m_row, col), x);
        return x;
    }
    double Double(int col) const override
    {
        const char* v = PQgetvalue(m_result.get(), m_row, col);
        double d = 0;
        std::from_chars(v, v + PQgetlength(m_result.get(), m_row, col), d);
        return d;
    }
    std::string_view Text(int col) const override
    {
        const std::string_view v(PQgetvalue(m_result.get(), m_row, col),
                                 static_cast<std::size_t>(PQgetlength(m_result.get(), m_row, col)));
        return ClassOf(PQftype(m_result.get(), col)) == PgClass::Timestamp ? TimestampText(v) : v;
    }
    std::string_view Blob(int col) const override
    {
        // One buffer per column, in a map because its elements do not move: a view of one column
        // stays good while another is decoded. Asking for the same column again rewrites its
        // buffer with the same bytes.
        std::string& out = m_blobs[col];
        out.clear();
        AppendBytea(PQgetvalue(m_result.get(), m_row, col), PQgetlength(m_result.get(), m_row, col), out);
        return out;
    }

private:
    // Sends the statement (parsed on the server in the same round trip the first time) and keeps
    // its whole result.
    void Run()
    {
        // The pointers refer to the strings in m_values, and a null pointer stands for NULL. Both
        // have to stay unchanged until the round trip has ended.
        std::vector<const char*> values(static_cast<std::size_t>(m_paramCount), nullptr);
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = m_set[i] ? m_values[i].c_str() : nullptr;
        }
        // Runs once, or twice when the first attempt fails because the kept plan no longer fits
        // the table.
        for (int attempt = 0;; ++attempt) {
            std::vector<AdoPgBackend::Command> commands;
            const bool parse = !m_parsed;
            if (parse) {
                commands.push_back([this](PGconn* c) {
                    // With no parameter types given, the server infers them from how the markers
                    // are used.
                    return PQsendPrepare(c, m_name.c_str(), m_sql.c_str(), 0, nullptr) == 1;
                });
            }
            commands.push_back([this, &values](PGconn* c) {
                // The lengths and formats are left out, so parameters go as zero-terminated text,
                // and the final 0 asks for results as text, which the cell readers parse.
                return PQsendQueryPrepared(c, m_name.c_str(), m_paramCount, values.data(), nullptr, nullptr,
                                           0) == 1;
            });
            std::vector<bool> succeeded;
            try {
                auto results = m_backend.Guarded(commands, &succeeded);
                m_parsed = true;
                m_result = std::move(results.back());
                m_row = -1;
                // PQcmdTuples is an empty text for a command that counts no rows, and atoll makes
                // that 0.
                m_backend.SetChanges(std::atoll(PQcmdTuples(m_result.get())));
                return;
            } catch (const CADOException& e) {
                if (parse) {
                    m_parsed = succeeded.front(); // a parsed statement stays, whatever came after it
                }
                // The table changed under a kept statement: parse it again (under a new name), once.
                const bool stale =
                    e.GetDescription().find("cached plan must not change result type") != std::string::npos;
                if (!stale || attempt > 0) {
                    throw;
                }
                if (m_parsed) {
                    m_backend.Forget(m_name);
                    m_parsed = false;
                }
                // A new name, because the old one may still exist on the server: Forget only
                // queues it for a later round trip. Inside a transaction Guarded has already
                // rolled back to its savepoint, so the second attempt can run there.
                m_name = m_backend.NextStatementName();
            }
        }
    }

    // The result that describes the columns: the rows' own, or a description asked for.
    const PGresult* Described() const
    {
        // The columns can be asked for before the statement has run. In that case it is parsed and
        // described in one round trip and both outcomes are kept, so a later Run does not parse
        // again.
        if (m_result) {
            return m_result.get();
        }
        if (!m_described) {
            auto* self = const_cast<PgStatement*>(this);
            std::vector<AdoPgBackend::Command> commands;
            if (!m_parsed) {
                commands.push_back([self](PGconn* c) {
                    return PQsendPrepare(c, self->m_name.c_str(), self->m_sql.c_str(), 0, nullptr) == 1;
                });
            }
            commands.push_back(
                [self](PGconn* c) { return PQsendDescribePrepared(c, self->m_name.c_str()) == 1; });
            std::vector<bool> succeeded;
            try {
                auto results = m_backend.Guarded(commands, &succeeded);
                self->m_parsed = true;
                self->m_described = std::move(results.back());
            } catch (const CADOException&) {
                self->m_parsed = self->m_parsed || succeeded.front();
                throw;
            }
        }
        return m_described.get();
    }

    AdoPgBackend& m_backend;
    std::string m_sql;
    std::string m_name;
    // True while the server holds a statement under m_name; it decides whether the parse step is
    // sent and whether Forget is needed.
    bool m_parsed = false;
    int m_paramCount;
    // Texts of the bound parameters. An entry counts only while its flag in m_set is true, since
    // ClearBindings resets the flags and leaves the texts.
    std::vector<std::string> m_values;
    std::vector<bool> m_set;
    AdoPgBackend::Result m_result;
    AdoPgBackend::Result m_described;
    int m_row = -1;
    mutable std::map<int, std::string> m_blobs;
};

} // namespace

// Maps a server type to a declared type name in Jet's style. The modifier is -1 when the column
// has no limit; otherwise it is the length plus 4, so a modifier of 54 on a varchar gives
// VARCHAR(50). A type that is not listed gives an empty text.
std::string PgDeclType(unsigned typeOid, int typmod)
{
    switch (typeOid) {
    case kBool:
        return "BIT";
    case kBytea:
        return "LONGBINARY";
    case kInt2:
        return "SMALLINT";
    case kInt4:
    case kOid:
        return "INTEGER";
    case kInt8:
        return "BIGINT";
    case kFloat4:
        return "REAL";
    case kFloat8:
        return "DOUBLE";
    case kText:
        return "MEMO";
    case kName:
        return "VARCHAR(63)";
    case kVarchar:
        return typmod >= 4 ? "VARCHAR(" + std::to_string(typmod - 4) + ")" : "MEMO";
    case kBpchar:
        return typmod >= 4 ? "CHAR(" + std::to_string(typmod - 4) + ")" : "CHAR";
    case kDate:
        return "DATE";
    case kTime:
        return "TIME";
    case kTimestamp:
    case kTimestampTz:
        return "DATETIME";
    case kNumeric: {
        if (typmod < 4) {
            return "DECIMAL";
        }
        // Precision sits in the upper 16 bits and scale in the lower ones, after 4 is taken off.
        // For numeric(19,4) the modifier is 19 * 65536 + 4 + 4 = 1245192: less 4, the upper half
        // is 19 and the lower half 4.
        const int precision = ((typmod - 4) >> 16) & 0xFFFF;
        const int scale = (typmod - 4) & 0xFFFF;
        if (precision == 19 && scale == 4) {
            return "CURRENCY"; // what Jet's CURRENCY columns are made of here
        }
        return "DECIMAL(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
    }
    default:
        return "";
    }
}

// One changeable set of defaults for the process. ParsePgConnectionText copies the values, so a
// change reaches connections opened afterwards and leaves open ones as they are.
PgDeadlines& PgDefaultDeadlines()
{
    static PgDeadlines deadlines;
    return deadlines;
}

namespace {

[[noreturn]] void Unreadable(const std::string& why)
{
    throw CADOException(AdoCode::Fail, kSource,
                        "The PostgreSQL connection text cannot be read (" + why +
                            "; see the forms \"Provider=PostgreSQL;Data Source=...\", \"host=... "
                            "dbname=...\" and \"postgresql://...\").");
}

// Whole seconds of a time-out value ("30"); -1 when it is not one.
long Seconds(const std::string& value)
{
    const std::string v = plat::TrimBlanks(value);
    long n = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    return r.ec == std::errc() && r.ptr == v.data() + v.size() && n >= 0 ? n : -1;
}

// The query parameter `key` of a URI, taken out of it; its value in `value`.
bool TakeUriParameter(std::string& uri, const std::string& key, std::string& value)
{
    const std::size_t query = uri.find('?');
    if (query == std::string::npos) {
        return false;
    }
    bool found = false;
    std::string rest;
    std::size_t p = query + 1;
    while (p <= uri.size()) {
        std::size_t amp = uri.find('&', p);
        if (amp == std::string::npos) {
            amp = uri.size();
        }
        const std::string item = uri.substr(p, amp - p);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos && plat::ToLowerAscii(item.substr(0, eq)) == key) {
            value = item.substr(eq + 1);
            found = true;
        } else if (!item.empty()) {
            rest += (rest.empty() ? "" : "&") + item;
        }
        p = amp + 1;
    }
    uri = uri.substr(0, query) + (rest.empty() ? "" : "?" + rest);
    return found;
}

// libpq's own keyword for the ADO form's key, or nullptr.
const char* LibpqKeyOf(const std::string& adoKey)
{
    struct Key {
        const char* ado;
        const char* libpq;
    };
    // The lookup is exact, so the caller passes the key in lower case. Several spellings lead to
    // the same libpq keyword, and keys without an entry are left to the caller.
    static const Key kKeys[] = {
        {"data source", "host"},
        {"server", "host"},
        {"host", "host"},
        {"port", "port"},
        {"initial catalog", "dbname"},
        {"database", "dbname"},
        {"dbname", "dbname"},
        {"user id", "user"},
        {"uid", "user"},
        {"user", "user"},
        {"password", "password"},
        {"pwd", "password"},
        {"ssl mode", "sslmode"},
        {"sslmode", "sslmode"},
        {"application name", "application_name"},
        {"keepalives", "keepalives"},
        {"keepalives idle", "keepalives_idle"},
        {"keepalives interval", "keepalives_interval"},
        {"keepalives count", "keepalives_count"},
        {"tcp user timeout", "tcp_user_timeout"},
    };
    for (const Key& k : kKeys) {
        if (adoKey == k.ado) {
            return k.libpq;
        }
    }
    return nullptr;
}

} // namespace

// Reads the three forms of connection text into libpq parameters and two time-outs. The connect
// time-out is taken from the text, else from the connection object, else from the defaults; the
// command time-out from the text, else from the defaults.
PgConnectSettings ParsePgConnectionText(const std::string& text, long objectTimeoutSeconds)
{
    PgConnectSettings s;
    s.commandTimeoutMs = PgDefaultDeadlines().commandMs;
    long connectSeconds = -1;
    auto commandTimeout = [&s](const std::string& value) {
        const long seconds = Seconds(value);
        if (seconds < 0) {
            Unreadable("the command time-out is not a number of seconds");
        }
        s.commandTimeoutMs = seconds * 1000; // 0: no limit, as asked
    };
    const std::string t = plat::TrimBlanks(text);
    switch (ConnectionFormOf(t)) {
    case ConnectionForm::Uri: {
        // libpq reads the URI itself; the command time-out is ours and taken out first.
        std::string uri = t, value;
        // libpq refuses a URI with a query parameter it does not know, so this one must be gone
        // before PQconninfoParse sees the text.
        if (TakeUriParameter(uri, "command_timeout", value)) {
            commandTimeout(value);
        }
        char* error = nullptr;
        PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
        if (!options) {
            PQfreemem(error);
            Unreadable("not a libpq URI");
        }
        // The array lists the options libpq knows and ends with a null keyword; those the URI does
        // not set have a null value and are skipped. The strings are copied before the array is
        // freed.
        for (PQconninfoOption* o = options; o->keyword; ++o) {
            if (o->val) {
                s.params.emplace_back(o->keyword, o->val);
            }
        }
        PQconninfoFree(options);
        break;
    }
    case ConnectionForm::Keywords: {
        std::vector<ConnectionPair> pairs;
        std::string error;
        if (!ParseKeywordConnectionText(t, pairs, error)) {
            Unreadable(error);
        }
        for (const ConnectionPair& p : pairs) {
            if (p.key == "command_timeout") {
                commandTimeout(p.value);
            } else if (IsLibpqKeyword(p.key)) {
                // In this form an unknown key is an error, so a misspelt one is noticed. The ADO
                // form below ignores keys it has no use for, such as Provider.
                s.params.emplace_back(p.key, p.value);
            } else {
                Unreadable("unknown key \"" + p.key + "\"");
            }
        }
        break;
    }
    case ConnectionForm::Ado:
        for (const ConnectionPair& p : ParseAdoConnectionText(t)) {
            const std::string key = plat::ToLowerAscii(p.key);
            if (const char* libpq = LibpqKeyOf(key)) {
                s.params.emplace_back(libpq, p.value);
            } else if (key == "connect timeout" || key == "connection timeout" || key == "timeout") {
                // A value that is not a number gives -1, which counts as not given further down;
                // the command time-out throws in that case.
                connectSeconds = Seconds(p.value);
            } else if (key == "command timeout") {
                commandTimeout(p.value);
            }
        }
        break;
    }
    // The URI and keyword forms name the time-out this way. It has to be picked out here because
    // libpq ignores connect_timeout for connections started without blocking; the constructor's
    // own deadline does that work.
    for (const auto& p : s.params) {
        if (p.first == "connect_timeout") {
            connectSeconds = Seconds(p.second);
        }
    }
    if (connectSeconds > 0) {
        s.connectTimeoutMs = connectSeconds * 1000;
    } else if (objectTimeoutSeconds > 0) {
        s.connectTimeoutMs = objectTimeoutSeconds * 1000;
    } else {
        s.connectTimeoutMs = PgDefaultDeadlines().connectMs;
    }
    // A server or a network that goes quiet without closing the connection is noticed by TCP
    // keepalives, unless the text sets them itself.
    auto given = [&s](const char* key) {
        for (const auto& p : s.params) {
            if (p.first == key) {
                return true;
            }
        }
        return false;
    };
    // With these values a silent peer is given up after about 30 + 3 * 10 = 60 seconds. They are
    // filled in one by one, so a text that sets just the idle time keeps the other three defaults.
    static const std::pair<const char*, const char*> kKeepalives[] = {
        {"keepalives", "1"},
        {"keepalives_idle", "30"},
        {"keepalives_interval", "10"},
        {"keepalives_count", "3"},
    };
    for (const auto& k : kKeepalives) {
        if (!given(k.first)) {
            s.params.emplace_back(k.first, k.second);
        }
    }
    // libpq uses this name when no application name was given otherwise.
    s.params.emplace_back("fallback_application_name", "Norvale");
    return s;
}

void AdoPgBackend::ResultDeleter::operator()(PGresult* r) const
{
    PQclear(r);
}

// Connects and sets up the session before it returns, so a constructed backend has a usable
// connection. On failure it throws and leaves no connection open.
AdoPgBackend::AdoPgBackend(const std::string& connectionText, long objectTimeoutSeconds)
{
    const PgConnectSettings settings = ParsePgConnectionText(connectionText, objectTimeoutSeconds);
    // Set before the session setup below, which already runs under the command time-out.
    m_commandTimeoutMs = settings.commandTimeoutMs;
    // The arrays hold pointers into settings, so settings must live until PQconnectStartParams has
    // read them. Both arrays end with a null pointer, and when a keyword is repeated libpq keeps
    // the last value.
    std::vector<const char*> keys, values;
    for (const auto& p : settings.params) {
        keys.push_back(p.first.c_str());
        values.push_back(p.second.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    m_conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!m_conn) {
        throw CADOException(AdoCode::OutOfMemory, kSource, "Cannot start a PostgreSQL connection.");
    }
    // The destructor does not run when a constructor throws, so the connection has to be freed
    // here.
    auto fail = [this](const std::string& why) {
        const std::string message = why;
        PQfinish(m_conn);
        m_conn = nullptr;
        throw CADOException(AdoCode::Fail, kSource, message);
    };
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        fail("Cannot connect to the PostgreSQL server: " + Trimmed(PQerrorMessage(m_conn)));
    }
    // Connecting without blocking, so that the time-out holds whatever the server does.
    const long long deadline = DeadlineAfter(settings.connectTimeoutMs);
    // libpq asks for this starting state: before the first PQconnectPoll, the caller waits until
    // the socket is writable.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED) {
            fail("Cannot connect to the PostgreSQL server: " + Trimmed(PQerrorMessage(m_conn)));
        }
        // The socket is asked for again in each round, because libpq may open another one while it
        // tries further addresses of the host.
        pollfd p{PQsocket(m_conn), static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const long long left = deadline - NowMs();
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) == 0) {
            fail("Cannot connect to the PostgreSQL server: no answer within " +
                 DurationText(settings.connectTimeoutMs) + ".");
        }
        state = PQconnectPoll(m_conn);
    }
    // From here on a send may leave data in libpq's buffer, which is why RoundTrip calls Flush
    // before it reads results.
    PQsetnonblocking(m_conn, 1);
    // The readers depend on this setup: TimestampText expects ISO dates, and RefusedRow counts
    // characters as UTF-8. A failure frees the connection here for the same reason as above.
    try {
        // The server's notices ("already exists, skipping") are no news to the caller; left on,
        // the client library prints each on standard error. Warnings still come through.
        Run("SET DateStyle = 'ISO, YMD'; SET IntervalStyle = 'postgres'; SET extra_float_digits = 1; "
            "SET client_encoding = 'UTF8'; SET client_min_messages = warning");
    } catch (...) {
        PQfinish(m_conn);
        m_conn = nullptr;
        throw;
    }
}

AdoPgBackend::~AdoPgBackend()
{
    try {
        Close();
    } catch (...) {
    }
}

void AdoPgBackend::Close()
{
    if (!m_conn) {
        return;
    }
    // An open transaction, a failed one included, is rolled back before the connection ends.
    // Closing goes on when that fails.
    if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
        try {
            Run("ROLLBACK");
        } catch (const CADOException&) {
        }
    }
    // Tested again because a ROLLBACK that ran into its deadline or a lost connection has already
    // freed it through GiveUp.
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

// Entry check of the calls that need the server. After GiveUp the connection is null, so later
// calls fail here with the reason kept in m_lastError; there is no reconnecting.
void AdoPgBackend::RequireConnection() const
{
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        throw CADOException(AdoCode::Fail, kSource,
                            "The connection to the PostgreSQL server was lost" +
                                (m_lastError.empty() ? std::string(".") : ": " + m_lastError));
    }
}

// Ends the connection and throws. It cannot be kept after a time-out or a broken exchange: the
// late answer to this statement would be read as the answer to the next one.
void AdoPgBackend::GiveUp(const std::string& why)
{
    m_lastError = why;
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    throw CADOException(AdoCode::Fail, kSource, why);
}

void AdoPgBackend::Wait(bool write, long long deadline)
{
    // While writing, incoming data is waited for as well. A server that cannot get rid of its
    // output may stop reading, and then neither side would move.
    pollfd p{PQsocket(m_conn), static_cast<short>(write ? (POLLOUT | POLLIN) : POLLIN), 0};
    for (;;) {
        // The time left is worked out anew in each round, so a wait interrupted by a signal does
        // not start the full time-out again. A deadline of 0 turns into -1, with which poll waits
        // without limit.
        const long long left = deadline == 0 ? -1 : deadline - NowMs();
        if (deadline != 0 && left <= 0) {
            GiveUp("The PostgreSQL server did not answer within " + DurationText(m_commandTimeoutMs) +
                   "; the connection was given up.");
        }
        const int n = ::poll(&p, 1, deadline == 0 ? -1 : static_cast<int>(left));
        // An error or hang-up on the socket also ends the wait; the libpq call that follows
        // reports it.
        if (n > 0) {
            return;
        }
        if (n < 0 && errno != EINTR) {
            GiveUp("Waiting for the PostgreSQL server failed.");
        }
    }
}

void AdoPgBackend::Flush(long long deadline)
{
    for (;;) {
        // PQflush returns 0 when the buffer is empty, 1 when data is left and -1 on failure.
        const int rc = PQflush(m_conn);
        if (rc == 0) {
            return;
        }
        if (rc < 0) {
            GiveUp("The connection to the PostgreSQL server was lost: " + Trimmed(PQerrorMessage(m_conn)));
        }
        Wait(true, deadline);
        // Reading what has arrived frees the server to take more of the commands; without it, a
        // long list of commands could stall with the buffers full on both sides.
        if (!PQconsumeInput(m_conn)) {
            GiveUp("The connection to the PostgreSQL server was lost: " + Trimmed(PQerrorMessage(m_conn)));
        }
    }
}

// Sends the commands together and returns one result per command, in the same order. Errors
// reported by the server are left in the results for the caller to judge; trouble with the
// connection itself throws through GiveUp. Two or more commands use libpq's pipeline mode, where a
// failure makes the server skip the rest up to the sync point.
std::vector<AdoPgBackend::Result> AdoPgBackend::RoundTrip(const std::vector<Command>& commands,
                                                          bool withForgotten)
{
    RequireConnection();
    // Statements let go of since the last round trip are deallocated in this one, when it is one
    // that can carry them (extended protocol) and the transaction, if any, is sound.
    std::vector<Command> all;
    std::vector<std::string> forgotten;
    const PGTransactionStatusType status = PQtransactionStatus(m_conn);
    // In a failed transaction the server would refuse DEALLOCATE and the commands behind it would
    // be skipped, so the names stay queued for a later round trip.
    if (withForgotten && (status == PQTRANS_IDLE || status == PQTRANS_INTRANS)) {
        forgotten = std::move(m_forgotten);
        m_forgotten.clear();
    }
    for (const std::string& name : forgotten) {
        const std::string sql = "DEALLOCATE " + name;
        all.push_back([sql](PGconn* c) {
            return PQsendQueryParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
        });
    }
    // The results of the DEALLOCATE commands stand in front and are cut off at the end: with 2
    // forgotten names and 3 commands, 5 results arrive and the first 2 are dropped.
    const std::size_t skip = all.size();
    all.insert(all.end(), commands.begin(), commands.end());
    // One deadline covers sending and reading for the whole list, not each command by itself.
    const long long deadline = DeadlineAfter(m_commandTimeoutMs);
    const bool pipeline = all.size() > 1;
    if (pipeline && PQenterPipelineMode(m_conn) != 1) {
        GiveUp("The PostgreSQL connection is in an unexpected state.");
    }
    // With bounds, rows are taken one at a time (single-row mode, set for each command before its
    // results are read): a row the bounds refuse is dropped as it arrives, never held with the others.
    const bool rowByRow = m_bounds.maxRowBytes > 0 || !m_bounds.textWidths.empty();
    for (const Command& c : all) {
        if (!c(m_conn)) {
            GiveUp("The connection to the PostgreSQL server was lost: " + Trimmed(PQerrorMessage(m_conn)));
        }
        if (rowByRow && !pipeline) {
            PQsetSingleRowMode(m_conn);
        }
    }
    // The sync point closes the list. Its own result, PGRES_PIPELINE_SYNC, is what ends the
    // reading loop below.
    if (pipeline && PQpipelineSync(m_conn) != 1) {
        GiveUp("The connection to the PostgreSQL server was lost: " + Trimmed(PQerrorMessage(m_conn)));
    }
    Flush(deadline);
    std::vector<Result> results(all.size());
    std::vector<Result> rows(all.size()); // the rows taken so far, a command's at a time
    std::vector<std::string> refused;
    // The command whose results are being read. It moves on when PQgetResult returns null in
    // pipeline mode.
    std::size_t index = 0;
    bool nextCommand = true;
    for (;;) {
        if (rowByRow && pipeline && nextCommand) {
            PQsetSingleRowMode(m_conn);
        }
        nextCommand = false;
        // PQgetResult blocks while libpq is busy, beyond the reach of the deadline, so data is
        // taken in here until a result is complete.
        while (PQisBusy(m_conn)) {
            Wait(false, deadline);
            if (!PQconsumeInput(m_conn)) {
                GiveUp("The connection to the PostgreSQL server was lost: " +
                       Trimmed(PQerrorMessage(m_conn)));
            }
        }
        PGresult* r = PQgetResult(m_conn);
        // Null marks the end of one command's results. Without a pipeline that is the end of the
        // exchange; in a pipeline the next command's results follow, or the sync result.
        if (!r) {
            if (!pipeline) {
                break;
            }
            // On a broken connection nulls could come without end and the sync result never
            // arrive; the count stops that.
            if (++index > all.size() + 1 || PQstatus(m_conn) != CONNECTION_OK) {
                GiveUp("The connection to the PostgreSQL server was lost: " +
                       Trimmed(PQerrorMessage(m_conn)));
            }
            nextCommand = true;
            continue;
        }
        if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            break;
        }
        if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
            const Result row(r);
            if (index >= rows.size()) {
                continue;
            }
            if (const std::string why = RefusedRow(row.get()); !why.empty()) {
                refused.push_back(why);
                continue;
            }
            // The first accepted row creates an empty result with the same columns, to which the
            // rows are added. When no row is accepted the slot stays null and the server's own
            // closing result, which has no rows, is used.
            if (!rows[index]) {
                rows[index].reset(PQcopyResult(row.get(), PG_COPYRES_ATTRS));
            }
            PGresult* into = rows[index].get();
            // Read once before the loop: PQsetvalue with a row number equal to the row count adds
            // a row, and the remaining columns then fill that same row. A length of -1 stores
            // NULL, which keeps it apart from an empty text.
            const int n = PQntuples(into);
            bool copied = into != nullptr;
            for (int col = 0; copied && col < PQnfields(row.get()); ++col) {
                const bool null = PQgetisnull(row.get(), 0, col);
                copied = PQsetvalue(into, n, col, null ? nullptr : PQgetvalue(row.get(), 0, col),
                                    null ? -1 : PQgetlength(row.get(), 0, col)) == 1;
            }
            if (!copied) {
                GiveUp("Out of memory for the rows of the PostgreSQL server.");
            }
            continue;
        }
        // In single-row mode a command ends with a result without rows, and the gathered rows take
        // its place. When an error arrives instead, the error becomes the result and the rows
        // gathered so far are dropped.
        if (rows.size() > index && rows[index] && PQresultStatus(r) == PGRES_TUPLES_OK) {
            PQclear(r); // the end of a command's rows: the rows taken are its result
            r = rows[index].release();
        }
        // A text with several statements gives several results in one slot. The last one stays,
        // but an error is not overwritten by what follows it.
        if (index < results.size() && (!results[index] || !IsError(results[index].get()))) {
            results[index].reset(r); // the last result of a command, unless an error came first
        } else {
            PQclear(r);
        }
    }
    if (pipeline) {
        // libpq refuses to leave pipeline mode while results are waiting, so they are read and
        // dropped first. Without leaving it, the simple protocol that Run uses could not be sent.
        while (PQexitPipelineMode(m_conn) != 1) {
            PGresult* r = PQgetResult(m_conn);
            if (!r && PQisBusy(m_conn)) {
                Wait(false, deadline);
                PQconsumeInput(m_conn);
            } else if (!r) {
                GiveUp("The PostgreSQL connection is in an unexpected state.");
            }
            PQclear(r);
        }
    }
    if (PQstatus(m_conn) != CONNECTION_OK) {
        GiveUp("The connection to the PostgreSQL server was lost: " + Trimmed(PQerrorMessage(m_conn)));
    }
    results.erase(results.begin(), results.begin() + static_cast<long>(skip));
    // Told after the exchange is over and pipeline mode has been left, so the callback does not
    // run in the middle of reading results.
    if (m_bounds.refused) {
        for (const std::string& why : refused) {
            m_bounds.refused(why);
        }
    }
    return results;
}

std::string AdoPgBackend::RefusedRow(const PGresult* row) const
{
    // The row is named by its first two columns (the key of the item rows the jobs read).
    auto name = [row] {
        // Built only for a row that is refused. Values are cut to 40 bytes to keep the message
        // short.
        std::string key;
        for (int col = 0; col < std::min(PQnfields(row), 2); ++col) {
            const std::string value =
                PQgetisnull(row, 0, col)
                    ? std::string("NULL")
                    : std::string(PQgetvalue(row, 0, col),
                                  static_cast<std::size_t>(std::min(PQgetlength(row, 0, col), 40)));
            key += (col ? ", " : "") + std::string(PQfname(row, col) ? PQfname(row, col) : "?") + " " +
                   plat::EscapeControls(value);
        }
        return "A row of the PostgreSQL server (" + key + ")";
    };
    // Sizes are those of the text the server sent, with NULL as 0. A bytea value therefore counts
    // in hex: 100 bytes make 2 + 200 = 202.
    std::size_t bytes = 0;
    for (int col = 0; col < PQnfields(row); ++col) {
        bytes += static_cast<std::size_t>(PQgetlength(row, 0, col));
    }
    if (m_bounds.maxRowBytes > 0 && bytes > m_bounds.maxRowBytes) {
        return name() + " has " + std::to_string(bytes) + " bytes, more than the " +
               std::to_string(m_bounds.maxRowBytes) + " a row may have: it is left out";
    }
    for (int col = 0; col < PQnfields(row) && !m_bounds.textWidths.empty(); ++col) {
        if (PQgetisnull(row, 0, col) || ClassOf(PQftype(row, col)) != PgClass::Text) {
            continue;
        }
        const char* field = PQfname(row, col) ? PQfname(row, col) : "";
        // The field name is looked up in upper case, so the names in textWidths have to be in
        // upper case to be found.
        const auto width = m_bounds.textWidths.find(plat::ToUpperAscii(field));
        if (width == m_bounds.textWidths.end()) {
            continue;
        }
        // Characters of UTF-8: every byte that does not continue a character.
        std::size_t characters = 0;
        const char* v = PQgetvalue(row, 0, col);
        for (int i = 0; i < PQgetlength(row, 0, col); ++i) {
            // A two-byte letter such as C3 A9 counts once: C3 masked with C0 gives C0, while A9
            // gives 80 and is left out.
            characters += (static_cast<unsigned char>(v[i]) & 0xC0) != 0x80;
        }
        if (characters > width->second) {
            return name() + " has a text of " + std::to_string(characters) + " characters in " + field +
                   ", wider than the " + std::to_string(width->second) +
                   " of the local column: it is left out";
        }
    }
    // An empty text means the row is accepted.
    return {};
}

// Runs the commands so that a failure leaves an open transaction usable, and throws the first real
// error. When succeeded is given, it tells per command what worked, and it is filled before the
// throw, so a statement can learn that its parse step went through although the execution failed.
std::vector<AdoPgBackend::Result> AdoPgBackend::Guarded(const std::vector<Command>& commands,
                                                        std::vector<bool>* succeeded)
{
    RequireConnection();
    if (succeeded) {
        succeeded->assign(commands.size(), false);
    }
    auto note = [succeeded](const std::vector<Result>& results, std::size_t from) {
        for (std::size_t i = 0; succeeded && i < succeeded->size() && from + i < results.size(); ++i) {
            (*succeeded)[i] = results[from + i] && !IsError(results[from + i].get());
        }
    };
    // A transaction that has already failed is not INTRANS, so it takes the plain path below and
    // the server's refusal is thrown.
    const bool inTransaction = PQtransactionStatus(m_conn) == PQTRANS_INTRANS;
    if (!inTransaction) {
        std::vector<Result> results = RoundTrip(commands);
        note(results, 0);
        // The first bad result is the cause, since those after it in a pipeline were merely
        // skipped.
        for (const Result& r : results) {
            if (!r || IsError(r.get())) {
                ThrowResult(r.get());
            }
        }
        return results;
    }
    // Under a savepoint of its own, in the same round trip: a failure undoes only this statement.
    std::vector<Command> all;
    auto simple = [](const char* sql) {
        return [sql](PGconn* c) {
            return PQsendQueryParams(c, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
        };
    };
    all.push_back(simple("SAVEPOINT nv_statement"));
    all.insert(all.end(), commands.begin(), commands.end());
    all.push_back(simple("RELEASE SAVEPOINT nv_statement"));
    std::vector<Result> results = RoundTrip(all);
    // The savepoint's result stands in front, so the caller's first command is at index 1.
    note(results, 1);
    const PGresult* failure = nullptr;
    for (std::size_t i = 1; i + 1 < results.size() && !failure; ++i) {
        if (!results[i] || IsError(results[i].get())) {
            failure = results[i].get();
        }
    }
    if (IsError(results.front().get())) {
        ThrowResult(results.front().get()); // the savepoint itself failed: the transaction was broken
    }
    if (failure || IsError(results.back().get())) {
        Result first;
        // Looks for the error itself and passes over skipped commands. With SAVEPOINT done, the
        // parse failed, and the execution and RELEASE aborted, the parse error is the one thrown.
        for (std::size_t i = 1; i + 1 < results.size(); ++i) {
            if (results[i] && IsError(results[i].get()) &&
                PQresultStatus(results[i].get()) != PGRES_PIPELINE_ABORTED) {
                first = std::move(results[i]);
                break;
            }
        }
        // Has to come before the throw: until the rollback, the server refuses further statements
        // in the transaction. ROLLBACK TO keeps the savepoint, so it is released as well. If this
        // fails, its own error is thrown instead.
        Run("ROLLBACK TO SAVEPOINT nv_statement; RELEASE SAVEPOINT nv_statement");
        ThrowResult(first ? first.get() : results.back().get());
    }
    // Takes off the results of SAVEPOINT and RELEASE, so the caller gets one result per command it
    // passed in.
    results.erase(results.begin());
    results.pop_back();
    return results;
}

// Turns a failed result into an exception. The message comes from the primary error text, else the
// full text of the result, else the connection; a null result goes straight to the last of these.
void AdoPgBackend::ThrowResult(const PGresult* r)
{
    std::string message = r ? Trimmed(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)) : "";
    if (message.empty()) {
        message = r ? Trimmed(PQresultErrorMessage(r)) : "";
    }
    if (message.empty() && m_conn) {
        message = Trimmed(PQerrorMessage(m_conn));
    }
    const std::string state =
        r && PQresultErrorField(r, PG_DIAG_SQLSTATE) ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : "";
    m_lastError = message;
    // A statement can fail because the connection died. It is then freed here, so that later calls
    // stop in RequireConnection.
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        if (m_conn) {
            PQfinish(m_conn);
            m_conn = nullptr;
        }
        throw CADOException(AdoCode::Fail, kSource,
                            "The connection to the PostgreSQL server was lost: " + message);
    }
    std::uint32_t code = AdoCode::Fail;
    // The first two characters of the state are its class: 23505, a duplicate key, falls under 23
    // and gives Integrity. 42P01 is tested before class 42, which would otherwise turn a missing
    // table into a syntax error.
    if (state == "42P01") {
        code = AdoCode::NoSuchTable;
    } else if (state.rfind("42", 0) == 0 || state.rfind("0A", 0) == 0) {
        code = AdoCode::Syntax;
    } else if (state.rfind("23", 0) == 0) {
        code = AdoCode::Integrity;
    } else if (state.rfind("22", 0) == 0) {
        code = AdoCode::TypeMismatch;
    } else if (state.rfind("53", 0) == 0) {
        code = AdoCode::OutOfMemory;
    }
    throw CADOException(code, kSource, message.empty() ? "The statement failed." : message);
}

std::string AdoPgBackend::NextStatementName()
{
    // The counter only goes up, so a name is not used twice on a connection, even while the
    // DEALLOCATE of an old statement is still queued.
    return "nv_" + std::to_string(++m_nextName);
}

// Called from statement destructors, so it just queues the name and lets no exception out;
// RoundTrip sends the DEALLOCATE later. Without a connection there is nothing to do, since
// prepared statements end with the server session.
void AdoPgBackend::Forget(const std::string& statementName) noexcept
{
    try {
        if (m_conn) {
            m_forgotten.push_back(statementName);
        }
    } catch (...) {
    }
}

bool AdoPgBackend::Rewrite(const std::string& jetSql, std::string& out, std::string& error) const
{
    return RewriteJetSql(jetSql, SqlDialect::Postgres, out, error);
}

std::string AdoPgBackend::QuoteName(const std::string& name) const
{
    const std::string t = plat::TrimBlanks(name);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
        return t; // quoted: exactly as written
    }
    // As the server folds a name written without quotes.
    return QuoteExactName(plat::ToLowerAscii(UnquoteSqlName(t)));
}

// Finds how a table is really spelt, so that a name written in Jet's case-blind way reaches a
// table created with capitals. An empty result means not found or not clear, and callers then use
// the name as written.
std::string AdoPgBackend::FindTable(const std::string& name)
{
    const std::string t = plat::TrimBlanks(name);
    const auto known = m_tableSpelling.find(t);
    if (known != m_tableSpelling.end()) {
        return known->second;
    }
    const bool quoted = t.size() >= 2 && t.front() == '"' && t.back() == '"';
    const std::string bare = UnquoteSqlName(t);
    // The lookup covers the schemas on the search path without the system ones, so a name that
    // brings its own schema, such as sales.orders, is not looked up.
    if (bare.empty() || (!quoted && t.find('.') != std::string::npos && t.front() != '[')) {
        return {}; // a schema in front: as the server reads it
    }
    const Result r = Query("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                           "WHERE lower(c.relname) = lower($1) AND c.relkind IN ('r', 'p', 'v', 'm', 'f') "
                           "AND n.nspname = ANY (current_schemas(false)) "
                           "ORDER BY array_position(current_schemas(false), n.nspname), c.relname",
                           {bare});
    std::vector<std::string> names;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        names.push_back(PQgetvalue(r.get(), i, 0));
    }
    auto has = [&names](const std::string& n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    std::string found;
    // An exact match wins, then the lower-case spelling the server itself would pick, then a
    // single match without regard to case. With tables Orders and ORDERS, the unquoted name orders
    // fits neither of the first two and has two candidates, so nothing is chosen. A quoted name
    // accepts the exact match alone.
    if (has(bare)) {
        found = bare;
    } else if (!quoted && has(plat::ToLowerAscii(bare))) {
        found = plat::ToLowerAscii(bare);
    } else if (!quoted && names.size() == 1) {
        found = names.front();
    }
    // A miss is not kept, so a table created later is found on the next call.
    if (!found.empty()) {
        m_tableSpelling[t] = found;
    }
    return found;
}

std::string AdoPgBackend::QuoteTableName(const std::string& name)
{
    const std::string found = FindTable(name);
    return found.empty() ? QuoteName(name) : QuoteExactName(found);
}

// Sends nothing to the server: a mistake in the statement shows when it is first stepped or its
// columns are asked for.
std::unique_ptr<AdoStatement> AdoPgBackend::Prepare(const std::string& sql, bool)
{
    RequireConnection();
    if (plat::TrimBlanks(sql).empty()) {
        throw CADOException(AdoCode::Syntax, kSource, "The statement is empty.");
    }
    // A statement that changes tables may change what the kept names of columns are.
    if (StartsWithWord(sql, "ALTER") || StartsWithWord(sql, "DROP") || StartsWithWord(sql, "CREATE")) {
        m_tables.clear();
        m_tableSpelling.clear();
    }
    return std::make_unique<PgStatement>(*this, sql);
}

// Runs a text without parameters outside Guarded, so there is no savepoint and an error inside a
// transaction leaves that transaction failed. Guarded itself uses it to roll back to its
// savepoint.
void AdoPgBackend::Run(const std::string& sql)
{
    // The simple protocol (several statements in one text) runs alone, outside any pipeline.
    std::vector<Result> results =
        RoundTrip({[&sql](PGconn* c) { return PQsendQuery(c, sql.c_str()) == 1; }}, false);
    if (!results.front() || IsError(results.front().get())) {
        ThrowResult(results.front().get());
    }
}

bool AdoPgBackend::InTransaction() const
{
    if (!m_conn) {
        return false;
    }
    const PGTransactionStatusType s = PQtransactionStatus(m_conn);
    // A failed transaction counts as open, because the server still waits for its ROLLBACK.
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

// Used for the catalog lookups. Going through Guarded means that a failed lookup does not break
// the caller's transaction. The pointers refer to params, which outlives the call.
AdoPgBackend::Result AdoPgBackend::Query(const std::string& sql, const std::vector<std::string>& params)
{
    std::vector<const char*> values;
    for (const std::string& p : params) {
        values.push_back(p.c_str());
    }
    auto results = Guarded({[&](PGconn* c) {
        return PQsendQueryParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0) == 1;
    }});
    return std::move(results.front());
}

// Gives the table and column a result column comes from. The first question about a table fetches
// the names of its columns together, so a wide result costs one query per table and not one per
// column. A system column or a table that is gone gives two empty names.
std::pair<std::string, std::string> AdoPgBackend::SourceOf(unsigned tableOid, int column)
{
    auto it = m_tables.find(tableOid);
    if (it == m_tables.end()) {
        const Result r =
            Query("SELECT c.relname, a.attnum, a.attname FROM pg_class c JOIN pg_attribute a ON "
                  "a.attrelid = c.oid WHERE c.oid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped",
                  {std::to_string(tableOid)});
        TableNames names;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            names.name = PQgetvalue(r.get(), i, 0);
            names.columns[std::atoi(PQgetvalue(r.get(), i, 1))] = PQgetvalue(r.get(), i, 2);
        }
        it = m_tables.emplace(tableOid, std::move(names)).first;
    }
    const auto col = it->second.columns.find(column);
    if (col == it->second.columns.end()) {
        return {};
    }
    return {it->second.name, col->second};
}

// Finds the columns that pick out one row of a table. When there are none, reason says why and
// columns stays empty.
AdoRowIdentity AdoPgBackend::RowIdentity(const std::string& table)
{
    AdoRowIdentity id;
    std::string name, error;
    if (!RewriteJetSql(table, SqlDialect::Postgres, name, error)) {
        id.reason = "the table name cannot be read";
        return id;
    }
    Result r;
    try {
        // The outer joins keep a table without a primary key in the result, as one row with a NULL
        // column name. A key of two columns gives two rows, in the order of the key. to_regclass
        // gives NULL for an unknown name, so a missing table gives no rows and not an error.
        r = Query("SELECT c.relname, c.relkind, a.attname FROM pg_class c "
                  "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
                  "LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = ANY (i.indkey) "
                  "WHERE c.oid = to_regclass($1) ORDER BY array_position(i.indkey::int2[], a.attnum)",
                  {name});
    } catch (const CADOException& e) {
        // A lost connection is passed on as an error; other failures only mean that this table
        // cannot be identified.
        if (!m_conn) {
            throw;
        }
        id.reason = "the table '" + table + "' cannot be looked up: " + e.GetDescription();
        return id;
    }
    if (PQntuples(r.get()) == 0) {
        id.reason = "there is no table '" + table + "'";
        return id;
    }
    id.table = PQgetvalue(r.get(), 0, 0);
    const std::string kind = PQgetvalue(r.get(), 0, 1);
    if (kind == "v" || kind == "m") {
        id.reason = "'" + id.table + "' is a view";
        return id;
    }
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        if (!PQgetisnull(r.get(), i, 2)) {
            id.columns.push_back(QuoteExactName(PQgetvalue(r.get(), i, 2)));
        }
    }
    if (id.columns.empty()) {
        // Only an ordinary table may fall back on ctid. In a partitioned table the same ctid can
        // occur in several partitions, so it would not name one row.
        if (kind == "r") {
            id.columns.push_back("ctid"); // the row's place: good until the row is written
        } else {
            id.reason = "the table '" + id.table + "' has no primary key";
        }
    }
    return id;
}

std::vector<AdoTableInfo> AdoPgBackend::Tables()
{
    const Result r = Query("SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = "
                           "c.relnamespace WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND n.nspname = ANY "
                           "(current_schemas(false)) ORDER BY c.relname",
                           {});
    std::vector<AdoTableInfo> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const std::string kind = PQgetvalue(r.get(), i, 1);
        // Views and materialized views are reported as VIEW; ordinary, partitioned and foreign
        // tables as TABLE.
        out.push_back({PQgetvalue(r.get(), i, 0), kind == "v" || kind == "m" ? "VIEW" : "TABLE"});
    }
    return out;
}

// Lists the columns in table order. An unknown table gives an empty list, because to_regclass is
// NULL and matches no column.
std::vector<AdoColumnInfo> AdoPgBackend::Columns(const std::string& table)
{
    const Result r =
        Query("SELECT a.attname, a.atttypid, a.atttypmod, a.attnotnull, pg_get_expr(d.adbin, "
              "d.adrelid) FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND "
              "d.adnum = a.attnum WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT "
              "a.attisdropped ORDER BY a.attnum",
              {QuoteTableName(table)});
    std::vector<AdoColumnInfo> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        AdoColumnInfo c;
        // Counted from the rows and not taken from attnum, which keeps gaps after dropped columns:
        // attnum 1 and 3 become ordinals 1 and 2.
        c.ordinal = i + 1;
        c.name = PQgetvalue(r.get(), i, 0);
        c.declType = PgDeclType(static_cast<unsigned>(std::atol(PQgetvalue(r.get(), i, 1))),
                                std::atoi(PQgetvalue(r.get(), i, 2)));
        c.nullable = PQgetvalue(r.get(), i, 3)[0] != 't';
        c.hasDefault = !PQgetisnull(r.get(), i, 4);
        // PQgetvalue gives an empty text for NULL, so hasDefault is what tells a missing default
        // from an empty one.
        c.defaultText = PQgetvalue(r.get(), i, 4);
        out.push_back(std::move(c));
    }
    return out;
}
