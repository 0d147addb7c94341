#pragma once
// CADODatabase: the connection class. The connection text is parsed:
//   "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<path>;Jet OLEDB:Database Password=...;"
// opens the SQLite file at <path> (Windows-shaped paths allowed, resolved without regard to case)
// without ever creating it; the password is accepted and ignored.
//   "Provider=PostgreSQL;Data Source=<host or socket folder>;Port=...;Initial Catalog=<database>;
//    User ID=...;Password=...;[Connect Timeout=<s>;][Command Timeout=<s>;]", "host=... dbname=..."
// or "postgresql://..." connect to a PostgreSQL server. Other providers are refused.
// Statements may use the Jet forms (#date# literals, left()/right()/mid(), TOP n, ...); they are
// rewritten for the engine.
#include <cstdint>
#include <memory>
#include <string>

#include "common/ado/ADOException.h"

class AdoConnection;
struct AdoRowBounds;
class CADORecordset;

class CADODatabase {
public:
    explicit CADODatabase(bool reportErrors = NV_ADO_REPORTS);
    virtual ~CADODatabase(); // closes; never throws

    CADODatabase(const CADODatabase&) = delete;
    CADODatabase& operator=(const CADODatabase&) = delete;

    // Closes first when open. A non-empty text replaces the stored one; an empty text reopens the
    // stored one. User and password are accepted and ignored. Errors: report, false.
    bool Open(const std::string& lpstrConnection = "", const std::string& lpstrUserID = "",
              const std::string& lpstrPassword = "");
    void Close(); // throws CADOException when closing fails
    // Bounds on the rows the open database's statements read (see AdoRowBounds).
    void SetRowBounds(const AdoRowBounds& bounds);
    bool IsOpen() const; // throws nothing here (there is nothing to fail)

    // Runs one statement that returns no rows. Errors: report, false; the connection stays open.
    bool Execute(const std::string& lpstrExec);
    // Rows changed by the last successful Execute.
    long GetRecordsAffected() const { return m_nRecordsAffected; }

    // Transactions nest: level 1 is a transaction, deeper levels are savepoints.
    // They throw CADOException (closed connection, nothing to commit, engine failure).
    long BeginTrans();    // returns the new nesting level
    long CommitTrans();   // 0
    long RollbackTrans(); // 0
    long GetTransLevel() const;

    std::shared_ptr<AdoConnection> GetActiveConnection() const { return m_pConnection; }
    std::string GetConnectionString() const { return m_strConnection; }
    // The row count of a recordset by the rule of CADORecordset::GetRecordCount (throws).
    long GetRecordCount(CADORecordset& rs);

    std::string GetLastErrorString() const { return m_strLastError; } // "Connection String = ...\n<report>"
    std::string GetLastErrorDescription() const { return m_strErrorDescription; }
    std::uint32_t GetLastError() const { return m_dwLastError; }

    // Seconds; applied by Open when nonzero: SQLite's wait for a busy file (default 5 s); PostgreSQL's
    // connect time-out when the text names none (default 10 s).
    void SetConnectionTimeout(long nConnectionTimeout = 30) { m_nConnectionTimeout = nConnectionTimeout; }
    long GetConnectionTimeout() const { return m_nConnectionTimeout; }

    void SetReportErrors(bool on) { m_bReport = on; }

    // Work on database files as a whole, by path (a POSIX path, or a Windows-shaped one resolved as
    // a Data Source is). Every database file the programs read or write goes through these classes.
    // None reports through the error box; false (or a text) says what failed.
    //
    // Backup: a copy of the database `source` (while others hold it open) at `destination`, written
    // beside it, checked and then renamed into place (a file of that name is replaced); on failure
    // the destination is as it was.
    static bool BackupDatabase(const std::string& source, const std::string& destination, std::string& error);
    // Integrity check: "" when the file is a sound database, else what is wrong with it.
    static std::string CheckDatabaseIntegrity(const std::string& path);
    // The number of tables of a database file; -1 when it cannot be read as a database.
    static long CountTables(const std::string& path);
    // "" when the file begins as a database; else why not ("the file is empty", ...).
    static std::string DatabaseFileProblem(const std::string& path);
    // A new database file without tables (for the schema library's templates); false when a file is
    // already at the path or it cannot be made.
    static bool CreateDatabaseFile(const std::string& path, std::string& error);

private:
    void dump_com_error(const CADOException& e);

    std::shared_ptr<AdoConnection> m_pConnection;
    std::string m_strConnection;
    std::string m_strLastError;
    std::string m_strErrorDescription;
    std::uint32_t m_dwLastError = 0;
    long m_nConnectionTimeout = 0;
    long m_nRecordsAffected = 0;
    bool m_bReport = true;
};

// Has every recordset of the calling thread that is still reading its rows keep them and let go
// of its database file. For an event loop to call when it goes idle or before it dispatches a
// message in the middle of a long read, so that other programs' writers are not held up.
void SettleAdoReaders();
