// The server synchronisation (CJobEngine::RunServerDbSync) of N items from PostgreSQL into a SQLite
// backup database, with the local database's N items as the second source, against the same work
// done directly in the same run: the same two reads, the same per-row statements and transactions
// (a ready statement and an insert that takes the local price of the item with the same keys).
// Prints the ratio to the direct work at 100,000 items and the growth from 10,000 to 100,000.
#include "bench/BenchSupport.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/scheduler/job/JobEngine.h"
#include "platform/Ini.h"
#include "tests/ado/PgCluster.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The backup's insert takes the local price (401111, by the keys of the ready statement).
const char* kBenchDefines =
    "\"DT\",\"LQ\",413900,0,410001,\"DT_LQ_BENCH_BACKUP\","
    "\"INSERT INTO PLU_DATA (ID001, ID002, ID010, ID006) VALUES (\",0,0,0,0,\"FIX\",\"\",\"\","
    "\"%d\",0,410001,401001,0,\"IN\",\"\",\", \",\"%d\",0,410001,401002,0,\"IN\",\"\",\", \","
    "\"'%s'\",0,410001,401010,0,\"IN\",\"\",\", \",\"%d\",0,410001,401111,0,\"IN\",\"\",\")\";\n";

// Holds the server databases by pointer and owns them until main clears the map. error keeps the
// reason for a failed setup, which both benchmarks report when they skip.
struct World {
    bool ok = false;
    std::string error;
    std::string dir;
    PgCluster cluster;
    std::map<int, std::unique_ptr<PgScratchDatabase>> servers; // by row count
    std::map<int, std::string> locals;                         // connection texts by row count
};

std::string Jet(const std::string& path)
{
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";";
}

bool Sqlite(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    // The SQL runs only if the file opened. The handle is closed either way, and sqlite3_close
    // accepts a null one.
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Plain enough for PostgreSQL and SQLite alike, and closed with a semicolon so that callers can
// append the statement that fills or indexes the table.
const char* kPluTable =
    "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID006 INTEGER, ID010 VARCHAR(100));";

World& TheWorld()
{
    // The first call starts the cluster and fills all the databases; later calls return the same
    // object, also after a failed setup, which is not tried again.
    static World w = [] {
        World x;
        // In memory where the machine has it: the per-row commits then cost what the engine and
        // SQLite do, not what the disk does, which is the harder comparison.
        char pattern[] = "/dev/shm/nv-syncbench-XXXXXX";
        char fallback[] = "/tmp/nv-syncbench-XXXXXX";
        x.dir = mkdtemp(pattern) ? pattern : (mkdtemp(fallback) ? fallback : "");
        // The single quotes keep script and state paths with spaces in one piece for the shell.
        const std::string start =
            std::string("bash '") + NV_PG_CLUSTER_SCRIPT + "' start '" + NV_PG_STATE + "'";
        // The order matters: the cluster is started only once there is a folder, and its details
        // are read only after the script has succeeded.
        if (x.dir.empty() || std::system(start.c_str()) != 0 || !ReadPgCluster(x.cluster, x.error)) {
            x.error = "the PostgreSQL cluster did not start " + x.error;
            return x;
        }
        for (int rows : {10000, 100000}) {
            auto server = std::make_unique<PgScratchDatabase>(x.cluster);
            // Both generators below include their upper bound, so 0 to 9,999 makes 10,000 rows.
            const std::string n = std::to_string(rows - 1);
            // Row r = 12345 gets the keys 13 and 346 and the price 37035. VACUUM goes in a call of
            // its own because PostgreSQL refuses it inside a transaction, and several statements
            // sent together run as one.
            if (!server->Exec(
                    std::string(kPluTable) +
                        "INSERT INTO PLU_DATA SELECT r / 1000 + 1, r % 1000 + 1, r * 3, 'Item ' || r "
                        "FROM generate_series(0, " +
                        n + ") AS r",
                    &x.error) ||
                !server->Exec("VACUUM ANALYZE PLU_DATA", &x.error))
                return x;
            x.servers[rows] = std::move(server);
            const std::string local = x.dir + "/local" + std::to_string(rows) + ".db";
            // The keys are the same as on the server, but the price is r * 5, so r = 12345 has
            // 61725 here. The differing prices tell which of the two sources a backup row took its
            // price from.
            if (!Sqlite(local,
                        std::string(kPluTable) +
                            "WITH RECURSIVE s(r) AS (SELECT 0 UNION ALL SELECT r + 1 FROM s WHERE r < " + n +
                            ") INSERT INTO PLU_DATA SELECT r / 1000 + 1, r % 1000 + 1, r * 5, 'Local ' || r "
                            "FROM s;")) {
                x.error = "cannot make " + local;
                return x;
            }
            x.locals[rows] = Jet(local);
        }
        // The work folder: the shipped set with the benchmark's backup query.
        fs::create_directories(x.dir + "/work");
        // The definitions are copied so that the bench query is appended to the copy and the
        // source tree stays unchanged.
        fs::copy(fs::path(NV_SOURCE_DIR) / "resources/config", x.dir + "/work/config",
                 fs::copy_options::recursive);
        // Append mode keeps the shipped definitions and adds query 413900, which WriteSettings
        // selects for the backup database.
        std::ofstream(x.dir + "/work/config/UN/Define.def", std::ios::app) << kBenchDefines;
        x.ok = true;
        return x;
    }();
    return w;
}

// A fresh, empty backup database. Its items are keyed by department and PLU number, as a backup
// database's are, so that the ready statement finds its row without a scan.
std::string NewBackup(const World& w)
{
    const std::string path = w.dir + "/backup.db";
    // Each run has to begin with an empty backup, otherwise the ready statements would find the
    // rows of the run before.
    fs::remove(path);
    Sqlite(path, std::string(kPluTable) + "CREATE UNIQUE INDEX PLU_KEY ON PLU_DATA (ID001, ID002);");
    return path;
}

void WriteSettings(const World& w, int rows, const std::string& backup)
{
    // Starts from the source settings each time, so nothing from an earlier row count or backup is
    // carried over.
    std::ifstream in(std::string(NV_SOURCE_DIR) + "/resources/config/Scheduler.cfg");
    std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Replaces one whole line and keeps its line break. In "\nK=old\n" the key is found at p = 0
    // and the line ends at e = 6, so the five characters "K=old" are replaced. The newline before
    // the key keeps a longer key with the same ending from matching; the key has to be present,
    // and not on the first line.
    auto set = [&cfg](const std::string& key, const std::string& value) {
        const std::size_t p = cfg.find("\n" + key + "=");
        const std::size_t e = cfg.find('\n', p + 1);
        cfg.replace(p + 1, e - p - 1, key + "=" + value);
    };
    set("PP_ITEM_SERVERDBIP", "127.0.0.1");
    set("PP_ITEM_SERVERDBCONNECT", w.servers.at(rows)->ConnectionText());
    set("PP_ITEM_LOCALDBIP", "local");
    set("PP_ITEM_LOCALDBCONNECT", w.locals.at(rows));
    set("PP_ITEM_BACKUPDBIP", "backup");
    set("PP_ITEM_BACKUPDBCONNECT", Jet(backup));
    set("PP_ITEM_BACKUPDBQUERY", "413900");
    // The temporary stream closes here, before the cache is cleared, so the next Initialize reads
    // the finished file.
    std::ofstream(w.dir + "/work/config/Scheduler.cfg", std::ios::binary) << cfg;
    plat::Ini::ClearCache();
}

void BM_SyncEngine(benchmark::State& state)
{
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Has to come before Initialize, which loads the connections for this row count and the
        // fresh backup from these settings.
        WriteSettings(w, rows, NewBackup(w));
        CSchedulerInfo info;
        info.SetWorkDirectory(w.dir + "/work");
        info.Initialize();
        JobPlatform platform = MakeSystemJobPlatform();
        // The settings give "local" and "backup" as addresses, so the reachability check is
        // replaced by one that reports success for any address and costs no network time.
        platform.checkIp = [](int, const std::string&, std::uint16_t) { return 1; };
        platform.reportError = [](const std::string&) {};
        CJobEngine engine(info, platform);
        state.ResumeTiming();
        // Any result other than 1 marks the run as an error, and the recorder then ignores its
        // time.
        if (engine.RunServerDbSync(0) != 1)
            state.SkipWithError("the synchronisation failed");
    }
}

// Doubles single quotes so that a name can stand inside an SQL literal: O'Neil becomes O''Neil.
// The generated names have none, but the pass over the text is still part of the timed work.
std::string SqlText(const std::string& s)
{
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}

// The same reads, statements and transactions, issued directly through the database classes.
void BM_SyncDirect(benchmark::State& state)
{
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string backupPath = NewBackup(w);
        state.ResumeTiming();
        // The values stay as text, because they are only compared as keys and put back into SQL
        // text.
        struct Row {
            std::string dept, plu, name, price;
        };
        std::vector<Row> server;
        {
            // The recordset is declared after its database and is therefore destroyed before it.
            // The scope ends the server connection before the local one is opened.
            CADODatabase db(false);
            db.Open(w.servers.at(rows)->ConnectionText());
            CADORecordset rs(&db, false);
            rs.Open("SELECT ID001, ID002, ID010, ID006 FROM PLU_DATA ORDER BY ID001, ID002");
            for (; !rs.IsEof(); rs.MoveNext()) {
                Row r;
                rs.GetFieldValue("ID001", r.dept);
                rs.GetFieldValue("ID002", r.plu);
                rs.GetFieldValue("ID010", r.name);
                rs.GetFieldValue("ID006", r.price);
                server.push_back(std::move(r));
            }
        }
        // Keyed by the text of both key columns, so a lookup works only if both databases give the
        // numbers in the same form, such as "13" and "346".
        std::map<std::pair<std::string, std::string>, std::string> local;
        {
            CADODatabase db(false);
            db.Open(w.locals.at(rows));
            CADORecordset rs(&db, false);
            rs.Open("SELECT ID001, ID002, ID006 FROM PLU_DATA ORDER BY ID001, ID002");
            for (; !rs.IsEof(); rs.MoveNext()) {
                std::string d, p, v;
                rs.GetFieldValue("ID001", d);
                rs.GetFieldValue("ID002", p);
                rs.GetFieldValue("ID006", v);
                local.emplace(std::make_pair(d, p), v);
            }
        }
        CADODatabase backup(false);
        backup.Open(Jet(backupPath));
        for (const Row& r : server) {
            const auto found = local.find({r.dept, r.plu});
            // A server item without a local one would get the price 0. Here each key exists on
            // both sides, so the item with keys 13 and 346 is stored with the local 61725 and not
            // the server's 37035.
            const std::string price = found == local.end() ? "0" : found->second;
            // Delete and insert share one transaction, so if the insert fails, the rollback also
            // brings back a row the delete removed. On the empty backup the delete finds nothing,
            // but its cost is still counted.
            backup.BeginTrans();
            backup.Execute("DELETE FROM PLU_DATA WHERE ID001 = " + r.dept + " AND ID002 = " + r.plu);
            if (backup.Execute("INSERT INTO PLU_DATA (ID001, ID002, ID010, ID006) VALUES (" + r.dept + ", " +
                               r.plu + ", '" + SqlText(r.name) + "', " + price + ")"))
                backup.CommitTrans();
            else
                backup.RollbackTrans();
        }
        backup.Close();
    }
}

// The fastest repetition of each benchmark and argument ("BM_SyncEngine/100000").
class ArgRecorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Failed runs and aggregates are left out, so only times that were really measured can
            // become the fastest.
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // The function name and argument only, without the iteration and repetition settings
            // that the full run name carries; main looks the times up in this form.
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            const double t = run.GetAdjustedRealTime();
            const auto it = times.find(name);
            if (it == times.end() || t < it->second)
                times[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// A single repetition, so each ratio rests on one measured synchronisation per size.
BENCHMARK(BM_SyncEngine)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);
BENCHMARK(BM_SyncDirect)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    // The benchmarks are still started after this message, and each skips itself with the same
    // error.
    if (!TheWorld().ok)
        std::fprintf(stderr, "benchmarks skipped: %s\n", TheWorld().error.c_str());
    ArgRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    // The scratch databases are destroyed while their server is still running; stopping the
    // cluster first would leave them nothing to connect to.
    TheWorld().servers.clear();
    const std::string stop = std::string("bash '") + NV_PG_CLUSTER_SCRIPT + "' stop '" + NV_PG_STATE + "'";
    // A failed stop is only reported, so the folder is still removed and the ratios are still
    // printed.
    if (std::system(stop.c_str()) != 0)
        std::fprintf(stderr, "stopping the PostgreSQL cluster failed\n");
    std::error_code ec;
    fs::remove_all(TheWorld().dir, ec);
    const std::map<std::string, double>& times = recorder.times;
    bench::PrintRatio(
        times, "server sync of 100,000 items PostgreSQL -> SQLite / the same statements issued directly",
        "BM_SyncEngine/100000", "BM_SyncDirect/100000", "2");
    // Ten times the items give about 10 if the work per item stays constant and about 100 if each
    // item costs a pass over all the others; 20 separates the two.
    bench::PrintRatio(times, "server sync growth from 10,000 to 100,000 items", "BM_SyncEngine/100000",
                      "BM_SyncEngine/10000", "20");
    return 0;
}
