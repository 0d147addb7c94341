#pragma once
// AdoConnection: the shared connection object behind CADODatabase, CADORecordset and CADOCommand
// (what the ADO Connection is in the original design). Every holder keeps it alive; closing it
// closes the SQLite handle for all of them. All failures throw CADOException.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/ado/ADOException.h"
#include "common/ado/AdoReader.h"
#include "common/ado/Variant.h"

struct sqlite3;
struct sqlite3_stmt;

// The parts of a connection text this layer understands.
struct AdoConnectionText {
    enum Kind { Jet, PostgreSql, Unknown, Empty };
    Kind kind = Empty;
    std::string provider;   // as written
    std::string dataSource; // as written (Windows-shaped allowed)
};
// Keys are case-insensitive, pairs separated by ';', values may be quoted with " or '.
AdoConnectionText ParseConnectionText(const std::string& text);
// Turns a Data Source value into the POSIX path of an existing file (case-insensitive per
// component); relative values are taken from the current folder.
std::string ResolveDataSource(const std::string& dataSource);

class AdoConnection {
public:
    AdoConnection() = default;
    ~AdoConnection(); // closes; never throws
    AdoConnection(const AdoConnection&) = delete;
    AdoConnection& operator=(const AdoConnection&) = delete;

    // Opens the database named by a Jet connection text; never creates a file.
    void Open(const std::string& connectionText, long timeoutSeconds);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    sqlite3* Handle() const { return m_db; }
    const std::string& Path() const { return m_path; }

    // Runs one statement (Jet syntax rewritten) with positional parameters; returns rows changed.
    long Execute(const std::string& sql, const std::vector<Variant>& params = {});

    // A prepared statement for `sql` (already in SQLite syntax), reset and cleared, from a small
    // cache keyed by the text. The statement stays owned by the connection.
    sqlite3_stmt* Prepare(const std::string& sql);

    long BeginTrans();
    long CommitTrans();
    long RollbackTrans();
    long TransLevel() const { return m_transLevel; }
    // The engine's count of changes committed to the file by other connections (PRAGMA data_version).
    long long DataVersion();

    // Recordsets reading rows as the caller moves. Before any statement that may change data or
    // end a transaction, they take all their rows (SettleStreams); closing ends them.
    void AddStream(IAdoReader* rs);
    void RemoveStream(IAdoReader* rs);
    void SettleStreams();
    // SettleStreams here and on this thread's other connections to the same file; every write first.
    void SettleBeforeWrite();

    // Throws the current SQLite error as a CADOException (code mapped from the engine's error).
    [[noreturn]] void ThrowEngineError(const std::string& context = "") const;
    void RequireOpen() const; // throws ObjectClosed when closed

    // True when a connection of this process has the file open (any spelling of its POSIX path).
    static bool IsFileOpen(const std::string& path);
    // SettleStreams on every connection opened by the calling thread.
    static void SettleThreadStreams();

private:
    void ClearCache();
    static int BusyHandler(void* self, int count);

    sqlite3* m_db = nullptr;
    std::string m_path;
    long m_transLevel = 0;
    struct CacheEntry {
        sqlite3_stmt* stmt;
        std::list<std::string>::iterator lru;
    };
    std::unordered_map<std::string, CacheEntry> m_cache;
    std::list<std::string> m_lru;
    std::vector<IAdoReader*> m_streams;
    long m_timeoutMs = 5000;
    std::thread::id m_owner; // the thread that opened the connection
};

// Binds a variant to a statement parameter (1-based) the way values are stored: dates as text
// "%Y-%m-%d %H:%M:%S", booleans as 1/0, currency and decimal as their numbers, bytes as a blob.
void BindVariant(sqlite3_stmt* stmt, int index, const Variant& v);
