/*
 * Runs the ADO layer's statements on SQLite files: a backend object owns one connection, turns Jet
 * SQL into the engine's dialect and hands out prepared statements that bind variants and read
 * cells back. Opening it registers the text functions and the NV_DECIMAL collation, then searches
 * the schema to learn whether the file keeps decimals as texts; that flag steers both rewriting
 * and binding from then on. Statements that fail to prepare or step end in ThrowSqliteError, which
 * reads the connection's last error. The free functions at the end check, copy, create and compact
 * files by path on short-lived connections, and report by return value.
 */
#include "common/ado/AdoSqliteBackend.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/ado/ADOException.h"
#include "common/ado/JetSql.h"
#include "platform/DateTime.h"
#include "platform/FaultPoint.h"
#include "platform/FileReplace.h"
#include "platform/Text.h"

namespace {

const char* const kSource = "SQLite";

// The name of a backup copy in its private folder while it is made.
const char* const kBackupPartName = "backup.part";

// --- Jet's text functions ----------------------------------------------------------------------

// Byte offset of the first `chars` UTF-8 characters of `s` (length `len`).
int Utf8Prefix(const unsigned char* s, int len, long long chars)
{
    // A character is one byte plus the continuation bytes (10xxxxxx) after it: for C3 A9 31 and
    // one character the result is 2. The scan stops at `len`, so asking for too many characters
    // gives the whole length, and zero or fewer gives 0.
    int i = 0;
    while (i < len && chars > 0) {
        ++i;
        while (i < len && (s[i] & 0xC0) == 0x80) {
            ++i;
        }
        --chars;
    }
    return i;
}

long long Utf8Count(const unsigned char* s, int len)
{
    long long n = 0;
    for (int i = 0; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

void FnLeft(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // The types are asked for before the values are read, because reading a value as text may
    // convert it and leave its type undefined.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The text is fetched before its length: the byte count then belongs to the UTF-8 form just
    // made, also when the argument was a number.
    const unsigned char* s = sqlite3_value_text(argv[0]);
    int len = sqlite3_value_bytes(argv[0]);
    long long n = sqlite3_value_int64(argv[1]);
    if (n < 0) {
        sqlite3_result_error(ctx, "Invalid procedure call or argument", -1);
        return;
    }
    // A count beyond the end returns the whole text, since the prefix stops at `len`.
    // SQLITE_TRANSIENT makes the engine copy the bytes, which belong to the argument.
    sqlite3_result_text(ctx, reinterpret_cast<const char*>(s), Utf8Prefix(s, len, n), SQLITE_TRANSIENT);
}

void FnRight(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const unsigned char* s = sqlite3_value_text(argv[0]);
    int len = sqlite3_value_bytes(argv[0]);
    long long n = sqlite3_value_int64(argv[1]);
    if (n < 0) {
        sqlite3_result_error(ctx, "Invalid procedure call or argument", -1);
        return;
    }
    long long total = Utf8Count(s, len);
    // Skips the characters in front of the wanted ones. For 61 C3 B1 62 (three characters) and n =
    // 2, one character is skipped, start is 1 and the last three bytes are returned.
    int start = n >= total ? 0 : Utf8Prefix(s, len, total - n);
    sqlite3_result_text(ctx, reinterpret_cast<const char*>(s) + start, len - start, SQLITE_TRANSIENT);
}

void FnMid(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // Serves both the two and the three argument form, so the loop looks at as many arguments as
    // were passed.
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    }
    const unsigned char* s = sqlite3_value_text(argv[0]);
    int len = sqlite3_value_bytes(argv[0]);
    long long start = sqlite3_value_int64(argv[1]);
    // -1 stands for "no count given". An explicit negative count is refused just below, so from
    // there on a negative count can only mean "to the end".
    long long count = argc > 2 ? sqlite3_value_int64(argv[2]) : -1;
    if (start < 1 || (argc > 2 && count < 0)) {
        sqlite3_result_error(ctx, "Invalid procedure call or argument", -1);
        return;
    }
    // Positions are counted from 1. For "abcdef", start 3 and count 2: b is 2, e is 4, and the
    // result is "cd". A start past the end puts b at `len` and gives an empty text.
    int b = Utf8Prefix(s, len, start - 1);
    int e = count < 0 ? len : b + Utf8Prefix(s + b, len - b, count);
    sqlite3_result_text(ctx, reinterpret_cast<const char*>(s) + b, e - b, SQLITE_TRANSIENT);
}

// --- NV_DECIMAL: decimal texts compared as numbers --------------------------------------------

// A decimal text as sign, significant digits and the exponent e of 0.d1d2... x 10^e.
struct DecimalText {
    // The form is unique for each value, so equal numbers have equal fields: "12.50" and "12.5"
    // both become digits "125" with exponent 2, and "0.0012" becomes "12" with exponent -2.
    bool negative = false;
    std::string digits; // no leading or trailing zeros; empty for zero
    long exponent = 0;
};

bool ReadDecimalText(const unsigned char* s, int len, DecimalText& out)
{
    // The whole text must be a number: blanks or other characters anywhere make the result false.
    // `out` is meant to start fresh and is complete only after a true result, as the sign is
    // stored before the rest is read.
    int i = 0;
    if (i < len && (s[i] == '+' || s[i] == '-')) {
        out.negative = s[i] == '-';
        ++i;
    }
    std::string all; // every digit of the mantissa
    long intLen = 0; // digits before the point
    bool point = false;
    for (; i < len; ++i) {
        const unsigned char ch = s[i];
        if (ch >= '0' && ch <= '9') {
            all += static_cast<char>(ch);
            intLen += point ? 0 : 1;
        } else if (ch == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // At least one digit is needed, on either side of the point: "5." and ".5" are numbers, "-"
    // and "." are not.
    if (all.empty()) {
        return false;
    }
    long exp10 = 0;
    if (i < len && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < len && (s[i] == '+' || s[i] == '-')) {
            neg = s[i] == '-';
            ++i;
        }
        if (i >= len) {
            return false;
        }
        for (; i < len && s[i] >= '0' && s[i] <= '9'; ++i) {
            // The cap keeps a long run of exponent digits from overflowing the sum.
            exp10 = std::min(exp10 * 10 + (s[i] - '0'), 100000L);
        }
        exp10 = neg ? -exp10 : exp10;
    }
    if (i != len) {
        return false;
    }
    // value = 0.<all> x 10^(intLen + exp10); leading zeros move the point, trailing ones do nothing.
    std::size_t first = 0;
    // For "0.0012" the digits are 00012 with one before the point; dropping three zeros takes
    // intLen from 1 to -2.
    while (first < all.size() && all[first] == '0') {
        ++first;
        --intLen;
    }
    std::size_t last = all.size();
    while (last > first && all[last - 1] == '0') {
        --last;
    }
    out.digits = all.substr(first, last - first);
    // Zero has one form only, with no digits, exponent 0 and no sign, so "-0.00" equals "0".
    out.exponent = out.digits.empty() ? 0 : intLen + exp10;
    out.negative = out.negative && !out.digits.empty();
    return true;
}

int CompareMagnitude(const DecimalText& a, const DecimalText& b)
{
    // Zero has no meaningful exponent to compare, so it is settled first: equal to another zero,
    // smaller than anything else.
    if (a.digits.empty() || b.digits.empty()) {
        return a.digits.empty() == b.digits.empty() ? 0 : (a.digits.empty() ? -1 : 1);
    }
    // The first digit is never 0, so the larger exponent decides alone: 1000 (exponent 4) is above
    // 999 (exponent 3) although its digits sort lower.
    if (a.exponent != b.exponent) {
        return a.exponent < b.exponent ? -1 : 1;
    }
    // With equal exponents the digits are fractions lined up at the point, so text order is number
    // order: "12" comes before "125" as 0.12 is below 0.125, and "9" comes after both.
    const int c = a.digits.compare(b.digits);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Numbers before other texts; numbers by value; other texts byte by byte.
int CompareDecimalTexts(void*, int la, const void* pa, int lb, const void* pb)
{
    // Indexes on NV_DECIMAL columns are stored in the order this function gives. A change to that
    // order would make the existing indexes in users' files wrong until they are rebuilt.
    DecimalText a, b;
    const bool na = ReadDecimalText(static_cast<const unsigned char*>(pa), la, a);
    const bool nb = ReadDecimalText(static_cast<const unsigned char*>(pb), lb, b);
    if (na && nb) {
        // Signs as -1, 0 or 1 settle every pair of different sign. Only values on the same side of
        // zero reach the magnitudes.
        const int sa = a.digits.empty() ? 0 : (a.negative ? -1 : 1);
        const int sb = b.digits.empty() ? 0 : (b.negative ? -1 : 1);
        if (sa != sb) {
            return sa < sb ? -1 : 1;
        }
        const int m = CompareMagnitude(a, b);
        // Among negatives the larger magnitude is the smaller number: for -5 and -3 the magnitudes
        // give 1, and the result is -1.
        return sa < 0 ? -m : m;
    }
    if (na != nb) {
        return na ? -1 : 1;
    }
    const int c = std::memcmp(pa, pb, static_cast<std::size_t>(std::min(la, lb)));
    // When the common bytes are equal the shorter text comes first, so only identical texts
    // compare as equal here.
    return c != 0 ? c : (la < lb ? -1 : (la > lb ? 1 : 0));
}

// --- values ------------------------------------------------------------------------------------

void BindText(sqlite3_stmt* stmt, int index, const std::string& t)
{
    // The engine takes its own copy (SQLITE_TRANSIENT), so a temporary string may be passed. The
    // length is given, so a zero byte inside the text does not end it.
    sqlite3_bind_text(stmt, index, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// A decimal as the engine's own number when that keeps its value exactly: an integer when it is
// whole and fits 64 bits, a double when it has at most 15 significant digits (a double gives those
// back); otherwise the bytes of its text (a blob, stored as it is whatever the column's affinity).
void BindDecimal(sqlite3_stmt* stmt, int index, const Decimal& d)
{
    const std::string text = d.ToText();
    const std::size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    // Zeros at the end of the fraction add nothing to the value: "12.00" counts as whole and
    // "12.50" keeps the fraction "5".
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    std::int64_t i = 0;
    if (fraction.empty() &&
        std::from_chars(whole.data(), whole.data() + whole.size(), i).ptr == whole.data() + whole.size()) {
        sqlite3_bind_int64(stmt, index, i);
        return;
    }
    // Counts significant digits without sign, point or outer zeros: "-0.00120" gives 00012 here
    // and "12" after the leading zeros are erased. The min turns "no other digit found" into the
    // full length, so that erase stays in range.
    std::string digits = (!whole.empty() && whole[0] == '-' ? whole.substr(1) : whole) + fraction;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
    }
    double x = 0;
    // The double is read from the full text, not from the stripped digits, which have lost the
    // point. from_chars ignores the locale, so the point is the decimal sign everywhere.
    if (digits.size() <= 15 &&
        std::from_chars(text.data(), text.data() + text.size(), x).ptr == text.data() + text.size()) {
        sqlite3_bind_double(stmt, index, x);
        return;
    }
    sqlite3_bind_blob(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// `decimalTexts`: the file keeps decimals as texts (its DECIMAL columns carry NV_DECIMAL).
void BindVariant(sqlite3_stmt* stmt, int index, const Variant& v, bool decimalTexts)
{
    // What is bound here decides the storage class, and so the kind of cell that is read back
    // later. `index` counts from 1, as the engine's parameters do.
    switch (v.vt()) {
    case VT_EMPTY:
    case VT_NULL:
        sqlite3_bind_null(stmt, index);
        break;
    case VT_BOOL:
        // True is stored as 1, whatever non-zero value stands for it in the variant.
        sqlite3_bind_int(stmt, index, v.boolVal() ? 1 : 0);
        break;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_UI8:
        sqlite3_bind_int64(stmt, index, v.llVal());
        break;
    case VT_R4:
    case VT_R8:
        sqlite3_bind_double(stmt, index, v.dblVal());
        break;
    case VT_CY:
        // Currency is an integer of ten-thousandths. 120000 is whole and goes in as the integer
        // 12; 125000 goes in as the double 12.5.
        if (v.cyVal() % 10000 == 0) {
            sqlite3_bind_int64(stmt, index, v.cyVal() / 10000);
        } else {
            sqlite3_bind_double(stmt, index, static_cast<double>(v.cyVal()) / 10000.0);
        }
        break;
    case VT_DECIMAL:
        if (decimalTexts) {
            BindText(stmt, index, v.decVal().ToText());
        } else {
            BindDecimal(stmt, index, v.decVal());
        }
        break;
    case VT_DATE: {
        // Dates are kept as text to the second. With the year first and fixed widths, four-digit
        // years sort as text in the order of time. A date that cannot be converted becomes null.
        plat::DateTime dt = plat::DateTime::FromOleDate(v.date());
        if (!dt.IsValid()) {
            sqlite3_bind_null(stmt, index);
        } else {
            BindText(stmt, index, dt.Format("%Y-%m-%d %H:%M:%S"));
        }
        break;
    }
    case VT_BSTR:
        BindText(stmt, index, v.bstrVal());
        break;
    default:
        sqlite3_bind_blob(stmt, index, v.bytes().data(), static_cast<int>(v.bytes().size()),
                          SQLITE_TRANSIENT);
        break;
    }
}

std::string ColumnText(sqlite3_stmt* stmt, int col)
{
    // Copies the text at once, because the engine's pointer ends with the next step or conversion.
    // Null becomes an empty string, so a caller that must tell the two apart has to ask for the
    // kind.
    const unsigned char* t = sqlite3_column_text(stmt, col);
    return t ? reinterpret_cast<const char*>(t) : "";
}

// Owns the prepared statement and finalizes it, but only borrows the connection, which it needs
// for error texts. Parameters count from 1, columns from 0. Text and Blob return views into the
// engine's memory that last until the next Step, Reset or conversion of that column.
class SqliteStatement : public AdoStatement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt, bool decimalTexts = false)
        : m_db(db), m_stmt(stmt), m_decimalTexts(decimalTexts)
    {
    }
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }

    int ParameterCount() const override { return sqlite3_bind_parameter_count(m_stmt); }
    void Bind(int index, const Variant& value) override { BindVariant(m_stmt, index, value, m_decimalTexts); }
    void ClearBindings() noexcept override { sqlite3_clear_bindings(m_stmt); }
    bool Step() override
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        // The error is taken from the connection, so no other call on it may come between the
        // failed step and this one.
        ThrowSqliteError(m_db);
    }
    // Reset rewinds the statement and keeps its bound values; ClearBindings sets them to null.
    // Using a statement again with fewer values needs both.
    void Reset() noexcept override { sqlite3_reset(m_stmt); }
    bool IsReadOnly() const override { return sqlite3_stmt_readonly(m_stmt) != 0; }

    int ColumnCount() const override { return sqlite3_column_count(m_stmt); }
    AdoColumn Column(int col) const override
    {
        // A computed column such as count(*) has no declared type, table or origin. The engine
        // gives null for these, which become empty strings.
        AdoColumn c;
        const char* name = sqlite3_column_name(m_stmt, col);
        const char* decl = sqlite3_column_decltype(m_stmt, col);
        const char* table = sqlite3_column_table_name(m_stmt, col);
        const char* origin = sqlite3_column_origin_name(m_stmt, col);
        c.name = name ? name : "";
        c.declType = decl ? decl : "";
        c.table = table ? table : "";
        c.origin = origin ? origin : "";
        return c;
    }
    AdoKind Kind(int col) const override
    {
        // This is the kind of the value in the current row, which can differ from row to row in
        // one column. Ask for it before Text or Blob, as a conversion leaves it undefined.
        switch (sqlite3_column_type(m_stmt, col)) {
        case SQLITE_INTEGER:
            return AdoKind::Integer;
        case SQLITE_FLOAT:
            return AdoKind::Real;
        case SQLITE_TEXT:
            return AdoKind::Text;
        case SQLITE_BLOB:
            return AdoKind::Blob;
        default:
            return AdoKind::Null;
        }
    }
    std::int64_t Int64(int col) const override { return sqlite3_column_int64(m_stmt, col); }
    double Double(int col) const override { return sqlite3_column_double(m_stmt, col); }
    std::string_view Text(int col) const override
    {
        // The text comes before its length, so that the count is that of the UTF-8 form.
        const unsigned char* t = sqlite3_column_text(m_stmt, col);
        const int len = sqlite3_column_bytes(m_stmt, col);
        return t ? std::string_view(reinterpret_cast<const char*>(t), static_cast<std::size_t>(len))
                 : std::string_view();
    }
    std::string_view Blob(int col) const override
    {
        // The engine gives a null pointer for an empty blob as well as for null. Both become an
        // empty view here, and only Kind tells them apart.
        const void* b = sqlite3_column_blob(m_stmt, col);
        const int len = sqlite3_column_bytes(m_stmt, col);
        return b ? std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(len))
                 : std::string_view();
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    bool m_decimalTexts; // the file keeps decimals as texts
};

// Resets a statement when the scope ends.
struct ResetOnExit {
    // Held by reference, so the statement must outlive this object.
    AdoStatement& stmt;
    ~ResetOnExit() { stmt.Reset(); }
};

} // namespace

void ThrowSqliteError(sqlite3* db, const std::string& context)
{
    // Code and message are copied first, before another call on the connection can replace them.
    const int rc = sqlite3_errcode(db);
    std::string msg = sqlite3_errmsg(db);
    // The engine's text for a file moved, renamed or replaced under an open connection is "attempt
    // to write a readonly database", which sends the user looking at the file's permissions.
    if (sqlite3_extended_errcode(db) == SQLITE_READONLY_DBMOVED)
        msg = "the database file was moved, renamed or replaced while it was open (" + msg + ")";
    std::uint32_t code = AdoCode::Fail;
    // The low byte is the primary code; an extended code keeps its detail in the bits above.
    switch (rc & 0xFF) {
    case SQLITE_ERROR:
        // The engine has one code for missing tables and bad SQL, so only the message tells them
        // apart. Anything else under that code, an unknown column for example, is reported as a
        // syntax error.
        code = msg.find("no such table") != std::string::npos ? AdoCode::NoSuchTable : AdoCode::Syntax;
        break;
    case SQLITE_CONSTRAINT:
        code = AdoCode::Integrity;
        break;
    case SQLITE_NOMEM:
        code = AdoCode::OutOfMemory;
        break;
    case SQLITE_MISMATCH:
        code = AdoCode::TypeMismatch;
        break;
    default:
        code = AdoCode::Fail;
        break;
    }
    throw CADOException(code, kSource, context.empty() ? msg : context + ": " + msg);
}

void RegisterJetFunctions(sqlite3* db)
{
    // Every connection needs these before it runs SQL that names them, which is why both the
    // backend and OpenExisting call this. SQLITE_DETERMINISTIC promises the same result for the
    // same arguments, so a function that depends on anything else must not take these flags.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db, "nv_left", 2, flags, nullptr, FnLeft, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "nv_right", 2, flags, nullptr, FnRight, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "mid", 2, flags, nullptr, FnMid, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "mid", 3, flags, nullptr, FnMid, nullptr, nullptr, nullptr);
    sqlite3_create_collation_v2(db, "NV_DECIMAL", SQLITE_UTF8, nullptr, CompareDecimalTexts, nullptr);
}

AdoSqliteBackend::AdoSqliteBackend(const std::string& path, const std::string& shownName, long timeoutMs,
                                   std::function<bool()> onBusy)
    : m_timeoutMs(timeoutMs), m_onBusy(std::move(onBusy))
{
    // The header is looked at before the engine opens the file, because the engine takes an empty
    // file for a new, empty database and would accept it.
    const std::string problem = SqliteFileProblem(path);
    if (!problem.empty()) {
        throw CADOException(AdoCode::Fail, kSource,
                            "Unrecognized database format '" + shownName + "': " + problem + ".");
    }
    sqlite3* db = nullptr;
    // Never SQLITE_OPEN_CREATE: a missing file is an error. A connection is used on one thread.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : "cannot open";
        // A failed open usually still leaves a handle, which holds the message and has to be
        // closed. Closing null does nothing.
        sqlite3_close_v2(db);
        throw CADOException(AdoCode::Fail, kSource, "Cannot open '" + shownName + "': " + msg);
    }
    sqlite3_extended_result_codes(db, 0);
    // The handler gets this object's address, so the object must not move while the connection is
    // open. It is set before the first read, so that the check below already waits for a locked
    // file.
    sqlite3_busy_handler(db, &AdoSqliteBackend::BusyHandler, this);
    // A file that is not a database fails here rather than at the first statement.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        throw CADOException(AdoCode::Fail, kSource,
                            "Unrecognized database format '" + shownName + "': " + msg);
    }
    RegisterJetFunctions(db);
    // Up to here a throwing constructor closes the handle itself, because the destructor does not
    // run for an object that was never completed. From here on the member owns it.
    m_db = db;
    // A file made when DECIMAL columns held decimal texts (declared with NV_DECIMAL) keeps that form.
    sqlite3_stmt* legacy = nullptr;
    // The underscore is escaped because LIKE takes a bare one for any character. One declaration
    // with the collation is enough to set the flag for the whole file.
    if (sqlite3_prepare_v2(db,
                           "SELECT 1 FROM sqlite_master WHERE sql LIKE '%COLLATE NV\\_DECIMAL%' ESCAPE '\\' "
                           "LIMIT 1",
                           -1, &legacy, nullptr) == SQLITE_OK) {
        m_decimalTexts = sqlite3_step(legacy) == SQLITE_ROW;
    }
    sqlite3_finalize(legacy);
}

AdoSqliteBackend::~AdoSqliteBackend()
{
    // An exception leaving a destructor would end the program, so a failed close is dropped here.
    // Call Close directly to hear of it.
    try {
        Close();
    } catch (...) {
    }
}

void AdoSqliteBackend::Close()
{
    if (!m_db) {
        return;
    }
    // The kept statement belongs to this connection and is finalized before it. Statements still
    // held by callers do not block the close: sqlite3_close_v2 lets the connection linger until
    // the last one is finalized.
    m_dataVersion.reset();
    // Autocommit is off while a transaction is open. Closing rolls it back, so work must be
    // committed before.
    if (!sqlite3_get_autocommit(m_db)) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3* db = m_db;
    // Cleared before the result is looked at, so the object counts as closed even when this
    // throws, and a second Close does nothing.
    m_db = nullptr;
    if (sqlite3_close_v2(db) != SQLITE_OK) {
        throw CADOException(AdoCode::Fail, kSource, "The database could not be closed.");
    }
}

int AdoSqliteBackend::BusyHandler(void* selfPtr, int count)
{
    // Called by the engine when a lock is held by another; `count` is how often it has been called
    // for this same wait. Returning 1 makes the engine try again, 0 makes the statement fail as
    // busy.
    auto* self = static_cast<AdoSqliteBackend*>(selfPtr);
    // The callback is asked only on the first call of a wait, so one that keeps answering true
    // cannot cause endless retries without a pause.
    if (count == 0 && self->m_onBusy && self->m_onBusy()) {
        return 1; // something let go of the file: try again at once
    }
    // Otherwise wait, as the engine's own busy timeout does.
    static const int delays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int n = static_cast<int>(sizeof delays / sizeof delays[0]);
    long waited = 0;
    // The time waited is worked out from the count, not measured: the fourth call (count 3) takes
    // it as 1 + 2 + 5 = 8 ms.
    for (int i = 0; i < std::min(count, n); ++i) {
        waited += delays[i];
    }
    if (count >= n) {
        waited += static_cast<long>(count - n + 1) * 100;
    }
    if (waited >= self->m_timeoutMs) {
        return 0;
    }
    const int delay = count < n ? delays[count] : 100;
    // The last pause is cut to what is left: with a limit of 10 ms and 8 ms waited, the 10 ms step
    // sleeps for 2. The next call then finds the limit passed and gives up.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(delay, self->m_timeoutMs - waited)));
    return 1;
}

bool AdoSqliteBackend::Rewrite(const std::string& jetSql, std::string& out, std::string& error) const
{
    // The dialect must match the way BindVariant stores decimals in this file, so both follow the
    // same flag.
    return RewriteJetSql(jetSql, m_decimalTexts ? SqlDialect::SqliteDecimalTexts : SqlDialect::Sqlite, out,
                         error);
}

std::string AdoSqliteBackend::QuoteName(const std::string& name) const
{
    return QuoteSqlName(name);
}

std::unique_ptr<AdoStatement> AdoSqliteBackend::Prepare(const std::string& sql, bool keep)
{
    if (plat::TrimBlanks(sql).empty()) {
        throw CADOException(AdoCode::Syntax, kSource, "The statement is empty.");
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // `keep` tells the engine that the statement will live long, so that it does not tie up the
    // small memory pool meant for short-lived ones.
    const int rc = sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()),
                                      keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail);
    if (rc != SQLITE_OK) {
        ThrowSqliteError(m_db);
    }
    // Text holding only a comment prepares without an error but yields no statement.
    if (!stmt) {
        throw CADOException(AdoCode::Syntax, kSource, "The statement is empty.");
    }
    // The engine compiles up to the first semicolon and points `tail` at the rest. "SELECT 1; "
    // passes, while "SELECT 1; SELECT 2" is refused instead of silently losing its second half.
    // Nothing owns the statement yet, so it is finalized before the throw.
    if (tail && !plat::TrimBlanks(tail).empty()) {
        sqlite3_finalize(stmt);
        throw CADOException(AdoCode::Syntax, kSource, "Characters found after end of SQL statement.");
    }
    return std::make_unique<SqliteStatement>(m_db, stmt, m_decimalTexts);
}

void AdoSqliteBackend::Run(const std::string& sql)
{
    // Takes several statements separated by semicolons and discards their rows. It stops at the
    // first failure; outside a transaction the statements before that one stay done.
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        ThrowSqliteError(m_db);
    }
}

long long AdoSqliteBackend::Changes() const
{
    // Counts the rows of the latest INSERT, UPDATE or DELETE. Other statements leave the number as
    // it was, so read it right after the change.
    return sqlite3_changes64(m_db);
}

long long AdoSqliteBackend::LastRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

std::string AdoSqliteBackend::ErrorText() const
{
    return m_db ? sqlite3_errmsg(m_db) : "";
}

bool AdoSqliteBackend::InTransaction() const
{
    return m_db && !sqlite3_get_autocommit(m_db);
}

long long AdoSqliteBackend::DataVersion()
{
    // Prepared once and kept until Close. The number changes when another connection commits to
    // the file, not through this connection's own changes, and it can be compared only with
    // earlier readings from the same connection.
    if (!m_dataVersion) {
        m_dataVersion = Prepare("PRAGMA data_version", true);
    }
    // The kept statement is reset however this scope ends, so it does not stay active between
    // calls and starts afresh at the next one.
    ResetOnExit reset{*m_dataVersion};
    if (!m_dataVersion->Step()) {
        throw CADOException(AdoCode::Fail, kSource, "The data version cannot be read.");
    }
    return m_dataVersion->Int64(0);
}

AdoRowIdentity AdoSqliteBackend::RowIdentity(const std::string& table)
{
    // The result holds either one column that identifies a row or the reason why there is none.
    AdoRowIdentity id;
    const std::string name = UnquoteSqlName(table);
    const std::string written = plat::TrimBlanks(table);
    // Only a qualifier other than main is refused: "main.T" goes on, "temp.T" does not. A name
    // that starts with a quote or bracket is not split, as the point in [a.b] may belong to the
    // name.
    const std::size_t dot = written.find('.');
    if (dot != std::string::npos && written.front() != '"' && written.front() != '[' &&
        !plat::EqualsNoCase(UnquoteSqlName(written.substr(0, dot)), "main")) {
        id.reason = "'" + written + "' is not a table of this database";
        return id;
    }
    auto find =
        Prepare("SELECT name, type, sql FROM sqlite_master WHERE type IN ('table', 'view') AND name = ? "
                "COLLATE NOCASE",
                false);
    find->Bind(1, Variant::Text(name));
    if (!find->Step()) {
        id.reason = "there is no table '" + name + "'";
        return id;
    }
    // The table's name is taken from the schema, in the case it was created with, whatever case
    // the caller used.
    id.table = std::string(find->Text(0));
    if (find->Text(1) == "view") {
        id.reason = "'" + id.table + "' is a view";
        return id;
    }
    if (plat::ToUpperAscii(find->Text(2)).find("WITHOUT ROWID") != std::string::npos) {
        id.reason = "the table '" + id.table + "' has no row ids";
        return id;
    }
    // rowid, unless a column of that name hides it; then one of its other names.
    std::vector<std::string> taken;
    for (const AdoColumnInfo& c : Columns(id.table)) {
        taken.push_back(plat::ToLowerAscii(c.name));
    }
    // The engine gives the row id three names, and a real column hides the one it shares. A table
    // with its own column "rowid" is therefore identified by "_rowid_". The names taken were
    // lowered above to match this spelling.
    for (const char* alias : {"rowid", "_rowid_", "oid"}) {
        if (std::find(taken.begin(), taken.end(), alias) == taken.end()) {
            id.columns.push_back(alias);
            return id;
        }
    }
    id.reason = "the columns of '" + id.table + "' hide its row ids";
    return id;
}

std::vector<AdoTableInfo> AdoSqliteBackend::Tables()
{
    auto stmt =
        Prepare("SELECT name, type FROM sqlite_master WHERE type IN ('table','view') ORDER BY name", false);
    std::vector<AdoTableInfo> out;
    while (stmt->Step()) {
        AdoTableInfo t;
        t.name = std::string(stmt->Text(0));
        const std::string_view type = stmt->Text(1);
        // The engine reserves names that begin with "sqlite_" for its own tables, such as
        // sqlite_sequence.
        t.type = type == "view" ? "VIEW" : (t.name.rfind("sqlite_", 0) == 0 ? "SYSTEM TABLE" : "TABLE");
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<AdoColumnInfo> AdoSqliteBackend::Columns(const std::string& table)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT cid, name, type, \"notnull\", dflt_value FROM pragma_table_info(?)",
                           -1, &raw, nullptr) != SQLITE_OK) {
        ThrowSqliteError(m_db);
    }
    // The wrapper now owns the statement; `raw` stays in use only for reading texts and must not
    // be finalized.
    SqliteStatement stmt(m_db, raw);
    stmt.Bind(1, Variant::Text(table));
    std::vector<AdoColumnInfo> out;
    while (stmt.Step()) {
        AdoColumnInfo c;
        // The engine numbers columns from 0, the ordinal from 1.
        c.ordinal = static_cast<int>(stmt.Int64(0)) + 1;
        c.name = ColumnText(raw, 1);
        c.declType = ColumnText(raw, 2);
        c.nullable = stmt.Int64(3) == 0;
        // Asked before the text is read: afterwards a missing default and an empty one would look
        // the same.
        c.hasDefault = stmt.Kind(4) != AdoKind::Null;
        c.defaultText = ColumnText(raw, 4);
        out.push_back(std::move(c));
    }
    return out;
}

namespace {

// "ok" from the integrity check on an open connection.
bool IntegrityOk(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    bool ok = false;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        // A sound file gives exactly one row, "ok". Anything else, including an error after that
        // row, counts as failure.
        ok = ColumnText(stmt, 0) == "ok" && sqlite3_step(stmt) == SQLITE_DONE;
    }
    sqlite3_finalize(stmt);
    return ok;
}

// Opens an existing database file (never creating one) that waits up to `waitMs` for others.
sqlite3* OpenExisting(const std::string& path, int flags, long waitMs)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, static_cast<int>(waitMs));
    RegisterJetFunctions(db); // indexes on DECIMAL columns need their collation
    return db;
}

} // namespace

std::string SqliteFileProblem(const std::string& path)
{
    // The magic is 16 bytes with its closing zero, so the array is filled character by character
    // and compared by size, not as a string.
    static const char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                    'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        return "the file cannot be read";
    }
    char head[sizeof kMagic] = {};
    f.read(head, sizeof head);
    // Tells an empty file from a foreign one. A file shorter than the header fails the next test.
    // Only these bytes are looked at; damage further on is for the integrity check to find.
    if (f.gcount() == 0) {
        return "the file is empty";
    }
    if (f.gcount() != static_cast<std::streamsize>(sizeof head) ||
        std::memcmp(head, kMagic, sizeof head) != 0) {
        return "the file is not a database";
    }
    return "";
}

std::string SqliteIntegrityProblem(const std::string& path, long waitMs)
{
    if (std::string problem = SqliteFileProblem(path); !problem.empty()) {
        return problem;
    }
    sqlite3* db = OpenExisting(path, SQLITE_OPEN_READONLY, waitMs);
    if (!db) {
        return "the file cannot be opened";
    }
    std::string verdict;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK) {
        verdict = sqlite3_errmsg(db);
    } else {
        int rc;
        // A damaged file gives one row for each problem found, and they are joined as "first;
        // second". An empty verdict means the file is sound.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const std::string line = ColumnText(stmt, 0);
            if (line != "ok") {
                verdict += (verdict.empty() ? "" : "; ") + line;
            }
        }
        // A check that broke off must not pass as sound, so the engine's error stands in when no
        // row told of a problem.
        if (rc != SQLITE_DONE && verdict.empty()) {
            verdict = sqlite3_errmsg(db);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return verdict;
}

long SqliteTableCount(const std::string& path, long waitMs)
{
    if (!SqliteFileProblem(path).empty()) {
        return -1;
    }
    sqlite3* db = OpenExisting(path, SQLITE_OPEN_READONLY, waitMs);
    if (!db) {
        return -1;
    }
    // -1 means that the count could not be read; 0 is a real answer for a database without tables.
    // The engine's own stored tables are counted too.
    long count = -1;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'", -1, &stmt,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        count = static_cast<long>(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return count;
}

bool SqliteBackupTo(const std::string& source, const std::string& target, long waitMs, std::string& error)
{
    if (std::string problem = SqliteFileProblem(source); !problem.empty()) {
        error = source + ": " + problem;
        return false;
    }
    // The engine opens the copy (and its journal) by name: it is made in a folder beside the target
    // that only this user may enter, so no link or file of another user's at that name is written
    // through, and only the finished copy is renamed out.
    plat::PrivateFolderBeside folder(target);
    if (!folder.Ok()) {
        error = folder.Error();
        return false;
    }
    const std::string part = folder.PathOf(kBackupPartName);
    sqlite3* src = OpenExisting(source, SQLITE_OPEN_READONLY, waitMs);
    sqlite3* dst = nullptr;
    bool ok = false;
    // Each branch runs only when the one before it succeeded, so every failure leaves its own
    // message and `ok` stays false until the copy is complete.
    if (!src) {
        error = "cannot open " + source;
    } else if (sqlite3_open_v2(part.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
               SQLITE_OK) {
        error = "cannot create a copy beside " + target;
    } else if (sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main"); !b) {
        error = sqlite3_errmsg(dst);
    } else {
        // The whole file in one step; while others hold it, the step waits for them (busy time-out).
        const int step = sqlite3_backup_step(b, -1);
        // Finishing frees the backup object, so it is called after a failed step too. Only
        // SQLITE_DONE means that every page was copied.
        const int fin = sqlite3_backup_finish(b);
        if (step != SQLITE_DONE || fin != SQLITE_OK) {
            error = std::string("the copy failed: ") + sqlite3_errstr(step != SQLITE_DONE ? step : fin);
        } else {
            ok = true;
        }
    }
    if (dst) {
        // The close stands first in the condition so that it runs even when `ok` is already false.
        // The copy must be closed before it is checked and renamed, and a failed close spoils it.
        ok = sqlite3_close(dst) == SQLITE_OK && ok;
    }
    if (src) {
        sqlite3_close_v2(src);
    }
    if (ok) {
        // The finished copy is opened anew and checked in full before it can take the target's
        // name.
        if (std::string verdict = SqliteIntegrityProblem(part, waitMs); !verdict.empty()) {
            ok = false;
            error = "the copy is damaged (" + verdict + ")";
        }
    }
    // Never more open than the database it copies. A copy not renamed out goes with the folder,
    // and so does the journal a failed write may have left.
    struct stat st {};
    // Keeps the read and write bits only: a source of 0755 gives 0644, one of 0640 gives 0640.
    // When the source cannot be asked, only the owner gets access.
    const mode_t mode = ::stat(source.c_str(), &st) == 0 ? (st.st_mode & 0666) : 0600;
    std::string why;
    if (ok && !folder.MoveOut(kBackupPartName, target, mode, &why)) {
        ok = false;
        error = "cannot write " + target;
    }
    return ok;
}

bool SqliteCreateEmpty(const std::string& path, std::string& error)
{
    // Refused before anything is opened, so a file found here is neither changed nor removed by
    // the clean-up below.
    if (::access(path.c_str(), F_OK) == 0) {
        error = path + ": the file exists already";
        return false;
    }
    sqlite3* db = nullptr;
    // The engine writes nothing until there is something to write: an empty schema version makes
    // it write the header, so that the file is a database (and not an empty file) from now on.
    const bool ok =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE,
                        nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA user_version = 0; VACUUM;", nullptr, nullptr, nullptr) == SQLITE_OK &&
        SqliteFileProblem(path).empty();
    if (!ok) {
        // The message is read while the handle is still open. The handle is null only when there
        // was no memory for it.
        error = path + ": cannot create the database: " + (db ? sqlite3_errmsg(db) : "out of memory");
    }
    sqlite3_close_v2(db);
    if (!ok) {
        ::unlink(path.c_str());
    }
    return ok;
}

bool SqliteIntegrityOk(const std::string& path)
{
    sqlite3* db = OpenExisting(path, SQLITE_OPEN_READONLY, 5000);
    if (!db) {
        return false;
    }
    // Gives only yes or no; SqliteIntegrityProblem runs the same check and returns what it found.
    const bool ok = IntegrityOk(db);
    sqlite3_close_v2(db);
    return ok;
}

bool SqliteCompactInPlace(const std::string& path, long waitMs)
{
    if (!SqliteFileProblem(path).empty()) {
        return false;
    }
    // A new connection has no transaction open, inside which VACUUM would refuse to run. Locks
    // held by others are waited for up to `waitMs`.
    sqlite3* db = OpenExisting(path, SQLITE_OPEN_READWRITE, waitMs);
    if (!db) {
        return false;
    }
    // VACUUM rewrites the file through its journal: on any failure the file stays as it was.
    const bool ok = sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK && IntegrityOk(db);
    // A false result can also mean that the rewrite went through but the check after it failed.
    sqlite3_close_v2(db);
    return ok;
}

bool SqliteVacuumInto(const std::string& source, const std::string& target, long waitMs)
{
    if (!SqliteFileProblem(source).empty()) {
        return false;
    }
    sqlite3* db = OpenExisting(source, SQLITE_OPEN_READONLY, waitMs);
    if (!db) {
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    // The target is bound as a value, so quotes in its path do no harm. The engine refuses a
    // target that exists and is not empty, which gives false here. The source is only read, and
    // the new file is not checked afterwards.
    bool ok = sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &stmt, nullptr) == SQLITE_OK &&
              sqlite3_bind_text(stmt, 1, target.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
              sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return ok;
}
