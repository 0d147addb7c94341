// Rows stored by the job engine in batches against the same rows inserted directly in one
// transaction, in a folder on disk (each commit waits for the disk there, as in a shop's PC):
//  - a received item file of 20,000 rows (import-received),
//  - a received weight file of 2,000 rows (import-received),
//  - a server synchronisation of 30,000 items into a SQLite backup database (server-sync).
// Prints the ratio of each; the engine keeps each row all or nothing and records every stored row,
// the direct work does neither, so the ratio is what those promises cost.
#include "bench/BenchSupport.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/scheduler/job/JobEngine.h"
#include "platform/Ini.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Prepares input files and databases once, then times each job twice: through CJobEngine, and
// through direct database calls inside one transaction. TheWorld holds the shared paths and rows;
// the engine imports read the files, while the direct imports take the same rows from memory. Each
// pass writes to a new database that is created while timing is paused, so no pass meets rows of
// an earlier one. The engine's synchronisation also needs WriteSettings before NewEngine, because
// the settings carry the path of the backup. main removes the folder after the run and prints the
// ratios from the recorded times.
constexpr int kItemRows = 20000;
constexpr int kWeightRows = 2000;
constexpr int kSyncRows = 30000;

// The index covers the two columns the direct import searches before each insert; without it every
// search would scan all rows stored so far. It is not unique, so the table itself does not refuse
// a repeated key.
const char* kPluTable = "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID004 INTEGER, ID006 INTEGER, "
                        "ID010 VARCHAR(100), ID011 INTEGER, ID015 INTEGER, ID016 INTEGER, ID019 INTEGER, "
                        "ID030 VARCHAR(100), ID031 VARCHAR(100), ID051 INTEGER, ID092 VARCHAR(100), "
                        "ID111 INTEGER, ID114 INTEGER, ID115 INTEGER); "
                        "CREATE INDEX PLU_KEY ON PLU_DATA (ID001, ID002);";
const char* kLivestockTable =
    "CREATE TABLE LIVESTOCK (LS_INDEX INTEGER, LS_CATEGORY1 INTEGER, LS_INDIVIDUALNO "
    "VARCHAR(20), LS_WEIGHT INTEGER, LS_REMAIN_WEIGHT INTEGER, LS_WORKSTATE INTEGER, "
    "LS_REGISTDATE DATETIME, LS_TRANSMITSTATE INTEGER); "
    "CREATE INDEX LS_KEY ON LIVESTOCK (LS_INDEX);";
// The order of the columns matters: TheWorld fills this table with an INSERT that names no
// columns, so values land by position. It has no index of its own; the backup adds a unique one
// when it is created.
const char* kSyncTable =
    "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID006 INTEGER, ID010 VARCHAR(100));";
// The backup's insert for the synchronisation.
const char* kBenchDefines =
    "\"DT\",\"LQ\",413900,0,410001,\"DT_LQ_BENCH_BACKUP\","
    "\"INSERT INTO PLU_DATA (ID001, ID002, ID010, ID006) VALUES (\",0,0,0,0,\"FIX\",\"\",\"\","
    "\"%d\",0,410001,401001,0,\"IN\",\"\",\", \",\"%d\",0,410001,401002,0,\"IN\",\"\",\", \","
    "\"'%s'\",0,410001,401010,0,\"IN\",\"\",\", \",\"%d\",0,410001,401111,0,\"IN\",\"\",\")\";\n";

// ok turns true only at the end of the setup. The row lists hold the lines of the two files
// without their line ends, row i + 1 at index i.
struct World {
    bool ok = false;
    std::string dir;
    std::string itemFile, weightFile;
    std::vector<std::string> itemRows, weightRows;
};

// Every database here is an SQLite file, but the ADO classes and the engine's settings take it in
// this Jet form.
std::string Jet(const std::string& path)
{
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";";
}

// Creates the file if it is missing and runs all statements in sql; false if the opening or a
// statement fails.
bool Sqlite(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // Needed after a failed open as well, since sqlite3_open can hand back a handle even then;
    // closing a null handle does nothing.
    sqlite3_close(db);
    return ok;
}

World& TheWorld()
{
    // The lambda runs once, on the first call. Each early return gives back a World whose ok is
    // still false.
    static World w = [] {
        World x;
        // On disk, never in memory: what batching saves is the disk's wait at each commit.
        char pattern[] = "/var/tmp/nv-batchbench-XXXXXX";
        if (!mkdtemp(pattern))
            return x;
        x.dir = pattern;
        x.itemFile = x.dir + "/ITEM1.DAT";
        {
            // The stream has a block of its own, so the file is flushed and closed before an
            // import opens it.
            std::ofstream items(x.itemFile, std::ios::binary);
            for (int i = 1; i <= kItemRows; ++i) {
                // Fourteen fields, with a new first number at every thousand: i = 1000 gives
                // "2,1000,10,Item 1000,0,1,5,1100,a,b,2,3,7,x". The second number alone already
                // makes each row's key distinct.
                x.itemRows.push_back(std::to_string(i / 1000 + 1) + "," + std::to_string(i) + ",10,Item " +
                                     std::to_string(i) + ",0,1,5," + std::to_string(100 + i) +
                                     ",a,b,2,3,7,x");
                items << x.itemRows.back() << "\r\n";
            }
        }
        x.weightFile = x.dir + "/WGT1.DAT";
        {
            std::ofstream weights(x.weightFile, std::ios::binary);
            for (int i = 1; i <= kWeightRows; ++i) {
                // For i = 5 this is "5,2,KR5,12.5,1,20240102"; weight and date are the same in
                // every row, which the direct insert relies on.
                x.weightRows.push_back(std::to_string(i) + ",2,KR" + std::to_string(i) + ",12.5,1,20240102");
                weights << x.weightRows.back() << "\r\n";
            }
        }
        // The recursion starts at 0, so the last r is 29,999 for 30,000 rows.
        const std::string n = std::to_string(kSyncRows - 1);
        // Ends in an open "r * " that each database completes with its own factor and name.
        // Dividing r by 1000 and taking the remainder gives distinct key pairs that rise with r: r
        // = 1000 gives 2 and 1, r = 29,999 gives 30 and 1000.
        const std::string rows = "WITH RECURSIVE s(r) AS (SELECT 0 UNION ALL SELECT r + 1 FROM s WHERE r < " +
                                 n + ") INSERT INTO PLU_DATA SELECT r / 1000 + 1, r % 1000 + 1, r * ";
        // Both databases get the same keys but different values: for r = 1000, ID006 is 3000 in
        // the server's and 5000 in the local one, which shows whose value a synchronised row took.
        if (!Sqlite(x.dir + "/server.db", std::string(kSyncTable) + rows + "3, 'Item ' || r FROM s;") ||
            !Sqlite(x.dir + "/synclocal.db", std::string(kSyncTable) + rows + "5, 'Local ' || r FROM s;"))
            return x;
        // The copy creates only the config folder itself, so its parent must exist first.
        fs::create_directories(x.dir + "/work");
        fs::copy(fs::path(NV_SOURCE_DIR) / "resources/config", x.dir + "/work/config",
                 fs::copy_options::recursive);
        // Appends to the copy, so the definitions already there stay and the source tree is left
        // unchanged.
        std::ofstream(x.dir + "/work/config/UN/Define.def", std::ios::app) << kBenchDefines;
        x.ok = true;
        return x;
    }();
    return w;
}

std::string NewDb(const World& w, const char* name, const std::string& sql)
{
    const std::string path = w.dir + "/" + name;
    // SQLite would open an existing file with its old table and rows, and CREATE TABLE would then
    // fail.
    fs::remove(path);
    Sqlite(path, sql);
    return path;
}

// Starts from the source tree's settings every time, so values of an earlier pass never pile up.
// The query number set here, 413900, is the one that the line appended to Define.def carries.
void WriteSettings(const World& w, const std::string& backup)
{
    std::ifstream in(std::string(NV_SOURCE_DIR) + "/resources/config/Scheduler.cfg");
    std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Replaces one whole line. The leading line feed in the search keeps a key from matching
    // inside another, so the key must already be in the file, below its first line. In
    // "\nKEY=old\n" the 7 characters between the line feeds are replaced and both line feeds stay.
    auto set = [&cfg](const std::string& key, const std::string& value) {
        const std::size_t p = cfg.find("\n" + key + "=");
        const std::size_t e = cfg.find('\n', p + 1);
        cfg.replace(p + 1, e - p - 1, key + "=" + value);
    };
    set("PP_ITEM_SERVERDBIP", "server");
    set("PP_ITEM_SERVERDBCONNECT", Jet(w.dir + "/server.db"));
    set("PP_ITEM_LOCALDBIP", "local");
    set("PP_ITEM_LOCALDBCONNECT", Jet(w.dir + "/synclocal.db"));
    set("PP_ITEM_BACKUPDBIP", "backup");
    set("PP_ITEM_BACKUPDBCONNECT", Jet(backup));
    set("PP_ITEM_BACKUPDBQUERY", "413900");
    std::ofstream(w.dir + "/work/config/Scheduler.cfg", std::ios::binary) << cfg;
    // Has to come after the write: settings cached from the previous file would still name the old
    // values.
    plat::Ini::ClearCache();
}

// The caller owns info and passes it by reference. The callers here declare it before the engine,
// so it is destroyed after the engine.
std::unique_ptr<CJobEngine> NewEngine(CSchedulerInfo& info, const World& w, const std::string& local)
{
    info.SetWorkDirectory(w.dir + "/work");
    info.Initialize();
    info.SetPropertyString(0, 0, 301154, "0");
    // Points the engine at the database this pass has just created.
    info.SetPropertyString(0, 0, 301038, Jet(local));
    JobPlatform platform = MakeSystemJobPlatform();
    // Every address counts as reachable. WriteSettings uses plain words such as "server" for
    // addresses, and a real check would add network time to the measurement.
    platform.checkIp = [](int, const std::string&, std::uint16_t) { return 1; };
    platform.reportError = [](const std::string&) {};
    return std::make_unique<CJobEngine>(info, platform);
}

// One received file imported by the engine into a fresh database of `table`.
void ImportThroughEngine(benchmark::State& state, const std::string& file, const char* db, const char* table,
                         int kind, int32_t definition, int rows)
{
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        plat::Ini::ClearCache();
        const std::string local = NewDb(w, db, table);
        CSchedulerInfo info;
        auto engine = NewEngine(info, w, local);
        state.ResumeTiming();
        // The call returns the number of rows, so an import that stores only part of the file
        // counts as failed too.
        if (engine->ImportReceivedFile(file, 241124, kind, 0, definition, 1, 0, ",", "", "", "") != rows)
            state.SkipWithError("the import failed");
    }
}

void BM_ItemsEngine(benchmark::State& state)
{
    ImportThroughEngine(state, TheWorld().itemFile, "items.db", kPluTable, CJobEngine::kKindItems, 415201,
                        kItemRows);
}

void BM_WeightsEngine(benchmark::State& state)
{
    ImportThroughEngine(state, TheWorld().weightFile, "weights.db", kLivestockTable, CJobEngine::kKindWeights,
                        415204, kWeightRows);
}

// Cuts at every comma and keeps empty fields: "a,,b" gives "a", "" and "b". Quotes have no special
// meaning. A row without a comma comes back as one field, so the result is never empty.
std::vector<std::string> Split(const std::string& row)
{
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t comma; (comma = row.find(',', start)) != std::string::npos; start = comma + 1)
        f.push_back(row.substr(start, comma - start));
    // The text behind the last comma, which the loop leaves over.
    f.push_back(row.substr(start));
    return f;
}

// A find and an insert per row, all in one transaction, issued directly.
template <typename Find, typename Insert>
void OneTransaction(const std::string& path, const std::vector<std::string>& rows, Find find, Insert insert)
{
    CADODatabase db(false);
    db.Open(Jet(path));
    // Without this, SQLite would commit each insert by itself and wait for the disk every time.
    db.BeginTrans();
    for (const std::string& row : rows) {
        const std::vector<std::string> f = Split(row);
        CADORecordset rs(&db, false);
        rs.Open(find(f));
        const bool found = !rs.IsEof();
        // The search is closed before the insert, so no read is open on the table while it
        // changes.
        rs.Close();
        // With a new database and distinct keys every row is inserted; the search is still made
        // because it is part of the work being compared.
        if (!found)
            db.Execute(insert(f));
    }
    db.CommitTrans();
    db.Close();
}

void BM_ItemsOneTransaction(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string local = NewDb(w, "items.db", kPluTable);
        state.ResumeTiming();
        // Timing is already running here, so opening, committing and closing the database count as
        // well.
        OneTransaction(
            local, w.itemRows,
            [](const auto& f) {
                return "SELECT * FROM PLU_DATA WHERE ID001 = " + f[0] + " AND ID002 = " + f[1];
            },
            [](const auto& f) {
                // The last fields are not in file order: ID092 takes f[13], then ID114 and ID115
                // take f[11] and f[12]. The row for i = 1000 so ends in 2, 'x', 3, 7. ID006 and
                // ID111 are not named and stay null. The generated texts contain no single quote,
                // so they can be put between quotes as they are.
                return "INSERT INTO PLU_DATA (ID001, ID002, ID004, ID010, ID011, ID015, ID016, ID019, ID030, "
                       "ID031, "
                       "ID051, ID092, ID114, ID115) VALUES (" +
                       f[0] + ", " + f[1] + ", " + f[2] + ", '" + f[3] + "', " + f[4] + ", " + f[5] + ", " +
                       f[6] + ", " + f[7] + ", '" + f[8] + "', '" + f[9] + "', " + f[10] + ", '" + f[13] +
                       "', " + f[11] + ", " + f[12] + ")";
            });
    }
}

void BM_WeightsOneTransaction(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string local = NewDb(w, "weights.db", kLivestockTable);
        state.ResumeTiming();
        OneTransaction(
            local, w.weightRows,
            [](const auto& f) { return "SELECT * FROM LIVESTOCK WHERE LS_INDEX = " + f[0]; },
            [](const auto& f) {
                // Weight and date are written as constants because all rows share them: 12.5
                // becomes 12500 in both weight columns and 20240102 becomes a date with time. Only
                // the first three fields come from the row.
                return "INSERT INTO LIVESTOCK (LS_INDEX, LS_CATEGORY1, LS_INDIVIDUALNO, LS_WEIGHT, "
                       "LS_REMAIN_WEIGHT, "
                       "LS_WORKSTATE, LS_REGISTDATE, LS_TRANSMITSTATE) VALUES (" +
                       f[0] + ", " + f[1] + ", '" + f[2] + "', 12500, 12500, 1, '2024-01-02 00:00:00', 1)";
            });
    }
}

void BM_SyncEngine(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        // The unique index makes the backup refuse a second row with the same key pair.
        const std::string backup =
            NewDb(w, "backup.db",
                  std::string(kSyncTable) + "CREATE UNIQUE INDEX PLU_KEY ON PLU_DATA (ID001, ID002);");
        // Must come before NewEngine, which loads the settings and would otherwise miss the path
        // of this pass's backup.
        WriteSettings(w, backup);
        CSchedulerInfo info;
        auto engine = NewEngine(info, w, backup);
        state.ResumeTiming();
        // Here 1 means success; unlike the file import, the result is not a row count.
        if (engine->RunServerDbSync(0) != 1)
            state.SkipWithError("the synchronisation failed");
    }
}

// The same two reads and statements per row into the backup (the ready statement's delete and the
// insert), in one transaction.
void BM_SyncOneTransaction(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string backup =
            NewDb(w, "backup.db",
                  std::string(kSyncTable) + "CREATE UNIQUE INDEX PLU_KEY ON PLU_DATA (ID001, ID002);");
        state.ResumeTiming();
        // Loads a whole table into memory as strings, in the order of the SELECT: index 2 is the
        // name and index 3 is ID006. Its connection is gone when it returns, before the backup is
        // opened.
        auto read = [](const std::string& path, std::vector<std::vector<std::string>>& out) {
            CADODatabase db(false);
            db.Open(Jet(path));
            CADORecordset rs(&db, false);
            // The sorting is what makes row i of both lists carry the same key; the loop below
            // pairs them by position alone.
            rs.Open("SELECT ID001, ID002, ID010, ID006 FROM PLU_DATA ORDER BY ID001, ID002");
            for (; !rs.IsEof(); rs.MoveNext()) {
                std::vector<std::string> r(4);
                for (int i = 0; i < 4; ++i)
                    rs.GetFieldValue(i, r[static_cast<std::size_t>(i)]);
                out.push_back(std::move(r));
            }
        };
        std::vector<std::vector<std::string>> server, local;
        read(w.dir + "/server.db", server);
        read(w.dir + "/synclocal.db", local);
        CADODatabase db(false);
        db.Open(Jet(backup));
        db.BeginTrans();
        for (std::size_t i = 0; i < server.size(); ++i) {
            const auto& r = server[i];
            // On a new backup this finds nothing, but it is part of the work per row, and it would
            // clear the way for the insert under the unique index.
            db.Execute("DELETE FROM PLU_DATA WHERE ID001 = " + r[0] + " AND ID002 = " + r[1]);
            // Key and name come from the server, ID006 from the local row at the same position: i
            // = 1000 stores 2, 1, 'Item 1000', 5000. A server row with no local partner would get
            // 0.
            db.Execute("INSERT INTO PLU_DATA (ID001, ID002, ID010, ID006) VALUES (" + r[0] + ", " + r[1] +
                       ", '" + r[2] + "', " + (i < local.size() ? local[i][3] : std::string("0")) + ")");
        }
        db.CommitTrans();
        db.Close();
    }
}

// A pass handles a complete file or table, so one iteration is enough for a timing, and each
// benchmark gives the recorder three of them.
BENCHMARK(BM_ItemsEngine)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ItemsOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_WeightsEngine)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_WeightsOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SyncEngine)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SyncOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    if (!TheWorld().ok)
        std::fprintf(stderr, "benchmarks skipped: no folder on disk\n");
    // Wall time, because waiting for the disk at a commit uses almost no processor time and a CPU
    // clock would miss it.
    bench::FastestRecorder recorder(bench::FastestRecorder::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    std::error_code ec;
    // With the error code overload, a folder that cannot be removed does not throw and the ratios
    // are still printed.
    fs::remove_all(TheWorld().dir, ec);
    bench::PrintRatio(recorder.times, "import of 20,000 item rows on disk / one transaction",
                      "BM_ItemsEngine", "BM_ItemsOneTransaction", "3");
    bench::PrintRatio(recorder.times, "import of 2,000 weight rows on disk / one transaction",
                      "BM_WeightsEngine", "BM_WeightsOneTransaction", "3");
    bench::PrintRatio(recorder.times, "server-sync of 30,000 items into SQLite on disk / one transaction",
                      "BM_SyncEngine", "BM_SyncOneTransaction", "3");
    return 0;
}
