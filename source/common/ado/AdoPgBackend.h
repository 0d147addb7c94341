#pragma once
// AdoPgBackend: the statement backend over a PostgreSQL server (libpq), chosen by the connection
// texts "Provider=PostgreSQL;Data Source=...;Port=...;Initial Catalog=...;User ID=...;Password=...",
// "host=... dbname=..." and "postgresql://...".
//  - A statement runs whole when it is first stepped: its rows come back buffered, so moving back
//    over them costs nothing. It is prepared on the server (named) in the same round trip.
//  - Inside a transaction every statement runs under a savepoint sent in that same round trip, so
//    a statement that fails leaves the transaction usable (one more round trip only on failure).
//  - Parameters go as text of unspecified type: the server reads them as what they are compared
//    with or stored into, as Jet converts its values.
//  - Every wait has a deadline: the connect time-out (the text's Connect Timeout / connect_timeout,
//    else the connection object's time-out, else 10 s) and the command time-out (the text's
//    Command Timeout / command_timeout, else 30 s). Past it, or when the server goes away, the
//    connection is given up and the call fails; error texts never show the password. TCP
//    keepalives notice a network that went quiet while the connection idles.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/ado/AdoBackend.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// The deadlines of a connection whose text names none: connecting, and each round trip of a
// command. Process-wide; tests shorten them.
struct PgDeadlines {
    long connectMs = 10000;
    long commandMs = 30000;
};
PgDeadlines& PgDefaultDeadlines();

// What a connection text asks of libpq.
struct PgConnectSettings {
    std::vector<std::pair<std::string, std::string>> params; // libpq keywords and values
    long connectTimeoutMs = 10000;
    long commandTimeoutMs = 30000; // 0: no limit
};
// Reads the three forms, each by its grammar (common/ado/ConnectionText.h). The command time-out
// is "Command Timeout" in the ADO form and "command_timeout" (seconds, 0: no limit) in libpq's
// keyword and URI forms; TCP keepalives are on unless the text sets them. `objectTimeoutSeconds`:
// the connection object's time-out (0: none). Throws CADOException for a text that cannot be read
// (without repeating it).
PgConnectSettings ParsePgConnectionText(const std::string& text, long objectTimeoutSeconds);

class AdoPgBackend : public AdoBackend {
public:
    AdoPgBackend(const std::string& connectionText, long objectTimeoutSeconds);
    ~AdoPgBackend() override; // closes; never throws
    AdoPgBackend(const AdoPgBackend&) = delete;
    AdoPgBackend& operator=(const AdoPgBackend&) = delete;

    const char* Name() const override { return "PostgreSQL"; }
    bool Rewrite(const std::string& jetSql, std::string& out, std::string& error) const override;
    std::string QuoteName(const std::string& name) const override;
    // Names in statements follow the server's rule (folded unless quoted); a table named on its own
    // follows Jet's, where case does not matter: written in double quotes, exactly that table;
    // else the table of exactly that spelling, else the one of the folded spelling, else the only
    // one whose name differs in case alone.
    std::string QuoteTableName(const std::string& name) override;
    std::unique_ptr<AdoStatement> Prepare(const std::string& sql, bool keep) override;
    void Run(const std::string& sql) override;
    long long Changes() const override { return m_changes; }
    long long LastRowId() const override { return 0; }
    std::string ErrorText() const override { return m_lastError; }
    bool InTransaction() const override;
    bool StreamsRows() const override { return false; }
    long long DataVersion() override { return 0; }
    AdoRowIdentity RowIdentity(const std::string& table) override;
    // Rows are then taken a row at a time (libpq's single-row mode), each held to the bounds.
    void SetRowBounds(AdoRowBounds bounds) override { m_bounds = std::move(bounds); }
    std::vector<AdoTableInfo> Tables() override;
    std::vector<AdoColumnInfo> Columns(const std::string& table) override;
    void Close() override;

    // For the statements of this backend.
    struct ResultDeleter {
        void operator()(PGresult* r) const;
    };
    using Result = std::unique_ptr<PGresult, ResultDeleter>;
    // One command of a round trip: sends itself (PQsend...); false when it could not be sent.
    using Command = std::function<bool(PGconn*)>;
    // Runs the commands in one round trip (inside a transaction, under a savepoint) and returns each
    // command's result; throws the first failure. `succeeded`, when given, tells (also when it throws)
    // which of the commands succeeded.
    std::vector<Result> Guarded(const std::vector<Command>& commands, std::vector<bool>* succeeded = nullptr);
    // The table and column names of a result column's source (PQftable, PQftablecol); empty when none.
    std::pair<std::string, std::string> SourceOf(unsigned tableOid, int column);
    std::string NextStatementName();
    void Forget(const std::string& statementName) noexcept; // deallocated with the next round trip
    void SetChanges(long long n) { m_changes = n; }
    [[noreturn]] void ThrowResult(const PGresult* r);

private:
    // Sends the commands (in a pipeline when several) and collects each one's result; with
    // `withForgotten`, the statements let go of since are deallocated first, in the same round trip.
    std::vector<Result> RoundTrip(const std::vector<Command>& commands, bool withForgotten = true);
    void Flush(long long deadline);
    void Wait(bool write, long long deadline);
    [[noreturn]] void GiveUp(const std::string& why);
    void RequireConnection() const;
    // Runs a catalog query with text parameters and returns its result (rows).
    Result Query(const std::string& sql, const std::vector<std::string>& params);
    // The server's spelling of a table named on its own (see QuoteTableName); empty when none.
    std::string FindTable(const std::string& name);
    // Why a row (a single-row result) is refused by the bounds; "" when it is taken.
    std::string RefusedRow(const PGresult* row) const;

    PGconn* m_conn = nullptr;
    long m_commandTimeoutMs = 30000;
    long long m_changes = 0;
    std::string m_lastError;
    int m_nextName = 0;
    std::vector<std::string> m_forgotten;
    struct TableNames {
        std::string name;
        std::map<int, std::string> columns; // by attribute number
    };
    std::map<unsigned, TableNames> m_tables;            // by table OID
    std::map<std::string, std::string> m_tableSpelling; // FindTable's answers
    AdoRowBounds m_bounds;
};

// The declared type (as the SQLite side names them: "INTEGER", "VARCHAR(40)", "DATETIME", ...) of
// a PostgreSQL type OID with its type modifier.
std::string PgDeclType(unsigned typeOid, int typmod);
