#pragma once
// AdoConnection: the shared connection object behind CADODatabase, CADORecordset and CADOCommand
// (the one connection a database, its recordsets and commands share). Every holder keeps it alive; closing it
// closes the database for all of them. It talks to the database only through its statement backend
// (AdoBackend), chosen by the connection text. All failures throw CADOException.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/ado/ADOException.h"
#include "common/ado/AdoBackend.h"
#include "common/ado/AdoReader.h"
#include "common/ado/Variant.h"

// The parts of a connection text this layer understands.
struct AdoConnectionText {
    enum Kind { Jet, PostgreSql, Unknown, Empty };
    Kind kind = Empty;
    std::string provider;   // as written
    std::string dataSource; // as written (Windows-shaped allowed)
};
// Keys are case-insensitive, pairs separated by ';', values may be quoted with " or '.
AdoConnectionText ParseConnectionText(const std::string& text);
// The connection text with every password value replaced by "***" (keys Password, Pwd, Jet
// OLEDB:Database Password, ...; the user:password of a postgresql:// URI and its password=
// parameter), for error texts. Works on the ADO form (pairs separated by ';') and on the
// space-separated key=value form.
std::string MaskConnectionPasswords(const std::string& text);
// Turns a Data Source value into the POSIX path of an existing file (case-insensitive per
// component); relative values are taken from the current folder.
std::string ResolveDataSource(const std::string& dataSource);

class AdoConnection {
public:
    AdoConnection() = default;
    ~AdoConnection(); // closes; never throws
    AdoConnection(const AdoConnection&) = delete;
    AdoConnection& operator=(const AdoConnection&) = delete;

    // Opens the database named by the connection text: a Jet text opens a SQLite file (never creating
    // it), a PostgreSQL text connects to the server (AdoPgBackend).
    void Open(const std::string& connectionText, long timeoutSeconds);
    void Close();
    bool IsOpen() const { return m_backend != nullptr; }
    // The file of a file database (resolved path), "" otherwise.
    const std::string& Path() const { return m_path; }
    AdoBackend& Backend() const; // throws ObjectClosed when closed

    // Runs one statement (Jet syntax rewritten) with positional parameters; returns rows changed.
    long Execute(const std::string& sql, const std::vector<Variant>& params = {});

    // A statement for `sql` (Jet syntax, rewritten for the backend), reset and cleared, from a
    // small cache keyed by the text. The statement stays owned by the connection.
    AdoStatement& Prepare(const std::string& sql);
    // A statement of the caller's own (for one that lives long, such as a recordset's stream).
    std::unique_ptr<AdoStatement> PrepareOwn(const std::string& sql);
    // Binds `params` to a statement; throws ArgumentsWrong when the count differs.
    static void BindAll(AdoStatement& stmt, const std::vector<Variant>& params);

    long BeginTrans();
    long CommitTrans();
    long RollbackTrans();
    long TransLevel() const { return m_transLevel; }
    // The backend's count of changes committed by other connections (PRAGMA data_version).
    long long DataVersion();

    // Recordsets reading rows as the caller moves. Before any statement that may change data or
    // end a transaction, they take all their rows (SettleStreams); closing ends them.
    void AddStream(IAdoReader* rs);
    void RemoveStream(IAdoReader* rs);
    void SettleStreams();
    // SettleStreams here and on this thread's other connections to the same file; every write first.
    void SettleBeforeWrite();

    void RequireOpen() const; // throws ObjectClosed when closed

    // True when a connection of this process has the file open (any spelling of its POSIX path).
    static bool IsFileOpen(const std::string& path);
    // SettleStreams on every connection opened by the calling thread.
    static void SettleThreadStreams();

private:
    std::string Native(const std::string& sql) const; // throws Syntax
    void ClearCache();
    // The backend waits for the file: this thread's readers on other connections to it let go.
    bool SettleOthersOnBusy();

    std::unique_ptr<AdoBackend> m_backend;
    std::string m_path;
    long m_transLevel = 0;
    struct CacheEntry {
        std::unique_ptr<AdoStatement> stmt;
        std::list<std::string>::iterator lru;
    };
    std::unordered_map<std::string, CacheEntry> m_cache;
    std::list<std::string> m_lru;
    std::vector<IAdoReader*> m_streams;
    std::thread::id m_owner; // the thread that opened the connection
};
