#pragma once
// The statement backend under AdoConnection: everything the connection, the recordset and the
// command ask of a database engine goes through these two interfaces, one implementation per engine
// (SQLite files for the Jet connection texts). Failures throw CADOException with the engine's text.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/ado/Variant.h"

// A result column: its name, declared type and, for a plain column of a table, where it comes from.
struct AdoColumn {
    std::string name;     // as the statement names it
    std::string declType; // declared type ("" for expressions)
    std::uint16_t vt = VT_EMPTY;
    std::string table;  // table the column comes from ("" for expressions)
    std::string origin; // column name in that table
};

// The kind of a value a statement returns.
enum class AdoKind : std::uint8_t { Null, Integer, Real, Text, Blob };

// A value as kept. Trivial, so that rows of cells are made by zero-filling: a zeroed cell is null.
// Texts and blobs lie in the row set's arena at `off`, or, when `external`, at the address `off`
// in memory that the holder of the cell keeps alive.
struct AdoCell {
    enum : std::uint8_t { Null = 0, Integer = 1, Real = 2, Text = 3, Blob = 4 };
    std::uint32_t len;
    std::uint8_t type;
    std::uint8_t external;
    union {
        std::int64_t i;
        double d;
        std::uint64_t off;
    };
};
static_assert(std::is_trivial_v<AdoCell> && sizeof(AdoCell) == 16);

// All the rows of a statement, kept by the engine's client as it received them (read in place
// instead of being copied). Columns count the hidden identity columns too.
class AdoRowSource {
public:
    virtual ~AdoRowSource() = default;
    virtual std::size_t Rows() const = 0;
    virtual AdoCell Cell(std::size_t row, std::size_t col) const = 0; // texts and blobs external
    // The cell as the text the client received it in, when that text is exactly how its value is
    // written (a text, or a whole number in plain decimal digits): reading it as text then needs
    // no conversion. False for a null and for anything else (Cell tells those).
    virtual bool TextCell(std::size_t /*row*/, std::size_t /*col*/, std::string_view& /*text*/,
                          bool& /*wholeNumber*/) const
    {
        return false;
    }
};

class AdoStatement {
public:
    virtual ~AdoStatement() = default;

    virtual int ParameterCount() const = 0;
    // Binds a value to the 1-based parameter `index` the way values are stored: dates as text
    // "%Y-%m-%d %H:%M:%S", booleans as 1/0, currency and decimal as their numbers, bytes as a blob.
    virtual void Bind(int index, const Variant& value) = 0;
    virtual void ClearBindings() noexcept = 0;
    // Runs the statement on to its next row: true when there is one, false when it is done.
    virtual bool Step() = 0;
    // Back to before the first row; bindings stay.
    virtual void Reset() noexcept = 0;
    // True when the statement cannot change any data.
    virtual bool IsReadOnly() const = 0;

    virtual int ColumnCount() const = 0;
    virtual AdoColumn Column(int col) const = 0; // vt is left VT_EMPTY
    // The current row's values; texts and blobs stay valid until the next Step or Reset.
    virtual AdoKind Kind(int col) const = 0;
    virtual std::int64_t Int64(int col) const = 0;
    virtual double Double(int col) const = 0;
    virtual std::string_view Text(int col) const = 0;
    virtual std::string_view Blob(int col) const = 0;
    // How many rows the statement returns in all, when it knows (its rows came buffered); else -1.
    virtual long long RowCountHint() const { return -1; }
    // After the first Step: all its rows (the current one first) as the client received them, when
    // the engine's client buffers them; the statement then has no more rows. Null otherwise.
    virtual std::shared_ptr<const AdoRowSource> TakeRows() { return nullptr; }
};

// A table or view as the schema rowsets list it.
struct AdoTableInfo {
    std::string name;
    std::string type; // "TABLE", "VIEW" or "SYSTEM TABLE"
};

// A column of a table as the schema rowsets list it.
struct AdoColumnInfo {
    int ordinal = 0; // 1-based
    std::string name;
    std::string declType;
    bool nullable = true;
    bool hasDefault = false;
    std::string defaultText;
};

// How the rows of a table are told apart: the engine's name of the table and the expressions that
// identify one of its rows (SQLite's rowid, a primary key, ...). No expressions when its rows have
// no identity (a view, ...); `reason` then says why.
struct AdoRowIdentity {
    std::string table;
    std::vector<std::string> columns;
    std::string reason;
};

// Bounds on the rows read from a database server (a broken or hostile one may send rows no
// record of ours holds): a row of more than `maxRowBytes` bytes (0: no bound), or with a text of
// more characters than `textWidths` gives its column (by the column's name in upper case), is left
// out of the result as it arrives, and `refused` is told which (named by its first column) and why
// once the statement's rows are in.
struct AdoRowBounds {
    std::size_t maxRowBytes = 0;
    std::map<std::string, std::size_t> textWidths;
    std::function<void(const std::string&)> refused;
};

class AdoBackend {
public:
    virtual ~AdoBackend() = default;

    // The engine's name, the source of its errors ("SQLite").
    virtual const char* Name() const = 0;
    // Turns the Jet forms of a statement into this engine's SQL; false and `error` when refused.
    virtual bool Rewrite(const std::string& jetSql, std::string& out, std::string& error) const = 0;
    // A table or column name ("PLU_DATA", "[PLU DATA]") quoted for this engine.
    virtual std::string QuoteName(const std::string& name) const = 0;
    // A table named on its own (a recordset or command opened on a table, the schema rowsets),
    // quoted so that a statement reaches that very table. By default as QuoteName.
    virtual std::string QuoteTableName(const std::string& name) { return QuoteName(name); }

    // One statement in this engine's SQL. `keep`: the statement is kept for many runs (a cache).
    virtual std::unique_ptr<AdoStatement> Prepare(const std::string& sql, bool keep) = 0;
    // Runs statements without parameters and rows (transaction commands).
    virtual void Run(const std::string& sql) = 0;
    // Rows changed by the last statement that wrote; the row id of the last row inserted.
    virtual long long Changes() const = 0;
    virtual long long LastRowId() const = 0;
    // The engine's text for its last error.
    virtual std::string ErrorText() const = 0;
    // True while the engine has a transaction open.
    virtual bool InTransaction() const = 0;

    // True when a statement's rows can be read as the caller moves while other statements run on
    // the same connection (then DataVersion tells whether others wrote in between).
    virtual bool StreamsRows() const = 0;
    // A number that changes when another connection has committed a change to the database.
    virtual long long DataVersion() = 0;

    // The row identity of a table named as a statement names it ("ITEMS", "[PLU DATA]").
    virtual AdoRowIdentity RowIdentity(const std::string& table) = 0;

    // The schema rowsets.
    virtual std::vector<AdoTableInfo> Tables() = 0;
    virtual std::vector<AdoColumnInfo> Columns(const std::string& table) = 0;

    // Bounds on the rows a statement reads (engines whose rows come from a server take them a row
    // at a time and hold each to them; a local engine's rows are its own and need none).
    virtual void SetRowBounds(AdoRowBounds) {}

    // Closes the database (an open transaction is rolled back); throws when the engine refuses.
    // Statements must be gone by then.
    virtual void Close() = 0;
};
