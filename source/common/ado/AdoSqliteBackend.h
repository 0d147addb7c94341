#pragma once
// AdoSqliteBackend: the statement backend over one SQLite file (the Jet connection texts). The file
// is opened read-write and never created; a file that is not a database, or is empty, is refused. Jet's
// left(), right() and mid() are registered as SQL functions. While another connection holds the file, a
// statement waits up to the connection's time-out; the first time it has to wait, the connection's
// busy hook may free the file (its own readers taking their rows) and the statement tries again.
#include <functional>
#include <string>

#include "common/ado/AdoBackend.h"

struct sqlite3;

class AdoSqliteBackend : public AdoBackend {
public:
    // Opens `path` (an existing file). `shownName` names the file in error texts. `onBusy` runs when
    // a statement first has to wait for the file; true when it freed something worth trying again.
    AdoSqliteBackend(const std::string& path, const std::string& shownName, long timeoutMs,
                     std::function<bool()> onBusy);
    ~AdoSqliteBackend() override; // closes; never throws
    AdoSqliteBackend(const AdoSqliteBackend&) = delete;
    AdoSqliteBackend& operator=(const AdoSqliteBackend&) = delete;

    const char* Name() const override { return "SQLite"; }
    bool Rewrite(const std::string& jetSql, std::string& out, std::string& error) const override;
    std::string QuoteName(const std::string& name) const override;
    std::unique_ptr<AdoStatement> Prepare(const std::string& sql, bool keep) override;
    void Run(const std::string& sql) override;
    long long Changes() const override;
    long long LastRowId() const override;
    std::string ErrorText() const override;
    bool InTransaction() const override;
    bool StreamsRows() const override { return true; }
    long long DataVersion() override;
    AdoRowIdentity RowIdentity(const std::string& table) override;
    std::vector<AdoTableInfo> Tables() override;
    std::vector<AdoColumnInfo> Columns(const std::string& table) override;

    void Close() override;

private:
    static int BusyHandler(void* self, int count);

    sqlite3* m_db = nullptr;
    long m_timeoutMs;
    std::function<bool()> m_onBusy;
    std::unique_ptr<AdoStatement> m_dataVersion;
    // The file keeps DECIMAL values as decimal texts with the NV_DECIMAL collation (files made before
    // DECIMAL columns held numbers); read once when the file is opened.
    bool m_decimalTexts = false;
};

// Throws the engine's last error on `db` as a CADOException (code mapped from the engine's error).
[[noreturn]] void ThrowSqliteError(sqlite3* db, const std::string& context = "");
// Registers Jet's left/right/mid (counting UTF-8 characters) and the NV_DECIMAL collation (decimal
// texts compared as numbers, for the files whose DECIMAL columns were declared with it) on a
// connection.
void RegisterJetFunctions(sqlite3* db);

// Why the file at `path` cannot be a database ("the file is empty", "the file is not a database"),
// or "" when it begins as one. An empty file would be taken for a new, empty database by the engine.
std::string SqliteFileProblem(const std::string& path);

// File-level work of the compaction, each waiting up to `waitMs` for other connections:
// compacts the database at `path` where it is (VACUUM, then the integrity check); copies the
// database at `source` into the new file `target` (VACUUM INTO); runs the integrity check on a file.
bool SqliteCompactInPlace(const std::string& path, long waitMs);
bool SqliteVacuumInto(const std::string& source, const std::string& target, long waitMs);
bool SqliteIntegrityOk(const std::string& path);
// What the integrity check finds wrong with the database file at `path` ("" when it is sound; the
// file's own problem when it is not a database).
std::string SqliteIntegrityProblem(const std::string& path, long waitMs);
// The number of tables of the database file at `path`; -1 when it cannot be read.
long SqliteTableCount(const std::string& path, long waitMs);
// Copies the database at `source` into `target` with the engine's online backup: written beside as
// "<target>.part", checked, then renamed over `target` (a file of that name is replaced). On any
// failure (also one of the fault point's renames) `target` is left as it was and the part removed.
bool SqliteBackupTo(const std::string& source, const std::string& target, long waitMs, std::string& error);
// Creates a new database file with no tables; a file already at the path is an error.
bool SqliteCreateEmpty(const std::string& path, std::string& error);
