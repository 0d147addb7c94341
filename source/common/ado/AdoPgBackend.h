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
//    Command Timeout, else 30 s). Past it, or when the server goes away, the connection is given
//    up and the call fails; error texts never show the password.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/ado/AdoBackend.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// What a connection text asks of libpq.
struct PgConnectSettings {
    std::vector<std::pair<std::string, std::string>> params; // libpq keywords and values
    long connectTimeoutMs = 10000;
    long commandTimeoutMs = 30000; // 0: no limit
};
// Reads the three forms. `objectTimeoutSeconds`: the connection object's time-out (0: none).
// Throws CADOException for a text libpq cannot read (without repeating it).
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
    std::unique_ptr<AdoStatement> Prepare(const std::string& sql, bool keep) override;
    void Run(const std::string& sql) override;
    long long Changes() const override { return m_changes; }
    long long LastRowId() const override { return 0; }
    std::string ErrorText() const override { return m_lastError; }
    bool InTransaction() const override;
    bool StreamsRows() const override { return false; }
    long long DataVersion() override { return 0; }
    AdoRowIdentity RowIdentity(const std::string& table) override;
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
    std::map<unsigned, TableNames> m_tables; // by table OID
};

// The declared type (as the SQLite side names them: "INTEGER", "VARCHAR(40)", "DATETIME", ...) of
// a PostgreSQL type OID with its type modifier.
std::string PgDeclType(unsigned typeOid, int typmod);
