// The import of received files against the same work done plainly in the same run:
//  - the row reader (CJobEngine::ReadFileRows) on a 10 MB file against std::getline;
//  - a 2,000-row weight file imported into SQLite (a find and an insert per row, each insert in a
//    transaction of its own) against the same statements issued directly through the database
//    classes;
//  - item files of 100,000 and 1,000,000 rows imported into an empty PLU_DATA: each row is looked
//    up by its key first, so the time must grow with the rows (target: at most 12 times the time
//    for ten times the rows), not with their square.
#include "bench/BenchSupport.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/scheduler/job/JobEngine.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Both the number of rows generated and the result the engine has to return.
constexpr int kWeightRows = 2000;

// ok stays false until everything has been made. weightRows holds the rows of weightFile without
// their line ends, so the plain import works from memory while the engine reads the file.
struct World {
    bool ok = false;
    std::string dir;
    std::string bigFile;
    std::string weightFile;
    std::vector<std::string> weightRows;
};

World& TheWorld()
{
    static World w = [] {
        World x;
        // In memory where the machine has it: the per-row commits then cost what the engine and
        // SQLite do, not what the disk does.
        char pattern[] = "/dev/shm/nv-importbench-XXXXXX";
        char fallback[] = "/tmp/nv-importbench-XXXXXX";
        // mkdtemp fills in the name within the array. If both places fail, dir stays empty and the
        // early return leaves ok false.
        x.dir = mkdtemp(pattern) ? pattern : (mkdtemp(fallback) ? fallback : "");
        if (x.dir.empty())
            return x;
        x.bigFile = x.dir + "/BIG.DAT";
        {
            // The scope closes the stream, so the file is complete before it is read.
            std::ofstream big(x.bigFile, std::ios::binary);
            // tellp counts the bytes written so far, so the loop ends with the first row that
            // reaches 10,485,760 bytes; the file is over that by less than one row.
            for (int i = 0; big.tellp() < 10 * 1024 * 1024; ++i)
                big << i << ",2,KR" << i << ",12.5,1,20240102,some more text of a received row\r\n";
        }
        x.weightFile = x.dir + "/WGT1.DAT";
        std::ofstream weights(x.weightFile, std::ios::binary);
        // The first field runs from 1 to 2,000 without repeats, so on an empty table no lookup
        // finds a row and each one leads to an insert.
        for (int i = 1; i <= kWeightRows; ++i) {
            x.weightRows.push_back(std::to_string(i) + ",2,KR" + std::to_string(i) + ",12.5,1,20240102");
            weights << x.weightRows.back() << "\r\n";
        }
        // fs::copy creates the config folder but not its parent, so work has to exist first.
        fs::create_directories(x.dir + "/work");
        fs::copy(fs::path(NV_SOURCE_DIR) / "resources/config", x.dir + "/work/config",
                 fs::copy_options::recursive);
        x.ok = true;
        return x;
    }();
    return w;
}

std::string NewDb(const World& w)
{
    const std::string path = w.dir + "/local.db";
    // Rows left by an earlier repetition would be found by the lookups and their inserts skipped,
    // so each run starts from a new file.
    fs::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The index on LS_INDEX lets the lookup per row find its key without scanning the table.
    sqlite3_exec(
        db,
        "CREATE TABLE LIVESTOCK (LS_INDEX INTEGER, LS_CATEGORY1 INTEGER, LS_INDIVIDUALNO VARCHAR(20), "
        "LS_WEIGHT INTEGER, LS_REMAIN_WEIGHT INTEGER, LS_WORKSTATE INTEGER, LS_REGISTDATE DATETIME, "
        "LS_TRANSMITSTATE INTEGER); CREATE INDEX LS_KEY ON LIVESTOCK (LS_INDEX);",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The text has the form of a Jet connection, but its data source is the SQLite file just made.
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";";
}

// An item file of `rows` rows in the bench folder (made once per size).
std::string ItemFile(const World& w, int rows)
{
    // The row count is part of the name, so the files of both sizes can exist side by side and
    // later repetitions reuse them.
    const std::string path = w.dir + "/ITEM" + std::to_string(rows) + ".DAT";
    if (!fs::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        // Each row has 14 fields, for example "1,45,10,Item 1,0,1,5,1500,a,b,2,3,7,x"; only the
        // first field and the name change.
        for (int i = 1; i <= rows; ++i)
            out << i << ",45,10,Item " << i << ",0,1,5,1500,a,b,2,3,7,x\r\n";
    }
    return path;
}

std::string NewItemDb(const World& w)
{
    // The same path as in NewDb, so each of the two functions replaces the database the other
    // made.
    const std::string path = w.dir + "/local.db";
    fs::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The table has no index. An import that scanned it for each row would do work growing with
    // the square of the rows, about 100 times as much for ten times the rows, and the growth ratio
    // in main would show it.
    sqlite3_exec(
        db,
        "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID004 INTEGER, ID006 INTEGER, ID010 "
        "VARCHAR(100), ID011 INTEGER, ID015 INTEGER, ID016 INTEGER, ID019 INTEGER, ID030 VARCHAR(100), "
        "ID031 VARCHAR(100), ID051 INTEGER, ID092 VARCHAR(100), ID111 INTEGER, ID114 INTEGER, "
        "ID115 INTEGER);",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";";
}

void ImportItems(benchmark::State& state, int rows)
{
    World& w = TheWorld();
    // Made before the loop, so writing the item file is never timed.
    const std::string file = ItemFile(w, rows);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string connection = NewItemDb(w);
        CSchedulerInfo info;
        info.SetWorkDirectory(w.dir + "/work");
        info.Initialize();
        // Set after Initialize and before the engine is used; 301038 takes the connection text of
        // the fresh database.
        info.SetPropertyString(0, 0, 301154, "0");
        info.SetPropertyString(0, 0, 301038, connection);
        JobPlatform platform = MakeSystemJobPlatform();
        // Error texts are dropped, so a failure shows only in the result checked below.
        platform.reportError = [](const std::string&) {};
        CJobEngine engine(info, platform);
        state.ResumeTiming();
        // The result has to equal the full row count, so an import that skips rows is reported as
        // an error and not as a fast run.
        if (engine.ImportReceivedFile(file, 241124, CJobEngine::kKindItems, 0, 415201, 1, 0, ",", "", "",
                                      "") != rows)
            state.SkipWithError("the import failed");
    }
    // kIsRate divides by the measured time. The rows are counted once, which fits the single
    // iteration these benchmarks are registered with.
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsRate);
}

// Each size has a function of its own and so a name of its own, by which main picks the two times
// for the growth ratio.
void BM_ImportItems100k(benchmark::State& state)
{
    ImportItems(state, 100000);
}

void BM_ImportItems1M(benchmark::State& state)
{
    ImportItems(state, 1000000);
}

void BM_ReadRowsEngine(benchmark::State& state)
{
    World& w = TheWorld();
    CSchedulerInfo info;
    // Neither a work folder nor Initialize is needed here, because the reader is given the full
    // path of the file.
    CJobEngine engine(info, MakeSystemJobPlatform());
    for (auto _ : state) {
        // A new vector per iteration makes both readers pay for its growth from empty.
        std::vector<std::string> rows;
        benchmark::DoNotOptimize(engine.ReadFileRows(w.bigFile, 1, 0, rows));
    }
}

void BM_ReadRowsPlain(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        std::vector<std::string> rows;
        std::ifstream in(w.bigFile, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            // Files here end their rows with "\r\n" and getline removes only the "\n".
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            rows.push_back(line);
        }
        benchmark::DoNotOptimize(rows.size());
    }
}

void BM_ImportEngine(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string connection = NewDb(w);
        CSchedulerInfo info;
        info.SetWorkDirectory(w.dir + "/work");
        info.Initialize();
        info.SetPropertyString(0, 0, 301154, "0");
        info.SetPropertyString(0, 0, 301038, connection);
        JobPlatform platform = MakeSystemJobPlatform();
        platform.reportError = [](const std::string&) {};
        CJobEngine engine(info, platform);
        state.ResumeTiming();
        // All 2,000 rows have to be imported, or the run counts as an error.
        if (engine.ImportReceivedFile(w.weightFile, 241124, CJobEngine::kKindWeights, 0, 415204, 1, 0, ",",
                                      "", "", "") != kWeightRows)
            state.SkipWithError("the import failed");
    }
}

// The same find and insert per row, the insert in a transaction of its own, issued directly.
void BM_ImportPlain(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string connection = NewDb(w);
        state.ResumeTiming();
        // Opening the database is timed, because the engine too is handed only a connection text
        // and not an open connection.
        CADODatabase db(false);
        db.Open(connection);
        for (const std::string& row : w.weightRows) {
            std::vector<std::string> f;
            std::size_t start = 0;
            // Adds the text before each comma, and the line after the loop adds the rest.
            // "1,2,KR1,12.5,1,20240102" gives five fields here and "20240102" as the sixth; an
            // empty field stays as an empty string.
            for (std::size_t comma; (comma = row.find(',', start)) != std::string::npos; start = comma + 1)
                f.push_back(row.substr(start, comma - start));
            f.push_back(row.substr(start));
            CADORecordset rs(&db, false);
            rs.Open("select * from LIVESTOCK where LS_INDEX = " + f[0] + ";");
            // Read before Close, while the recordset still has its position.
            const bool found = !rs.IsEof();
            rs.Close();
            // Not taken on a freshly made table, but the lookup before it is part of the work
            // being compared.
            if (found)
                continue;
            db.BeginTrans();
            // Only the first three fields differ between rows. The weight 12.5 and the date
            // 20240102 are the same in all of them, so 12500 and the date stand in the statement
            // as constants.
            if (db.Execute("insert into LIVESTOCK (LS_INDEX, LS_CATEGORY1, LS_INDIVIDUALNO, LS_WEIGHT, "
                           "LS_REMAIN_WEIGHT, LS_WORKSTATE, LS_REGISTDATE, LS_TRANSMITSTATE) values (" +
                           f[0] + ", " + f[1] + ", '" + f[2] +
                           "', 12500, 12500, 1, #2024-01-02 00:00:00#, 1);"))
                db.CommitTrans();
            else
                db.RollbackTrans();
        }
        db.Close();
    }
}

// The readers leave their data unchanged, so the library may choose the number of iterations; the
// imports below run once per repetition, each on a new database.
BENCHMARK(BM_ReadRowsEngine)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ReadRowsPlain)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ImportEngine)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ImportPlain)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ImportItems100k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
BENCHMARK(BM_ImportItems1M)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    if (!TheWorld().ok)
        std::fprintf(stderr, "benchmarks skipped: no temporary folder\n");
    // Wall-clock time also includes waiting for files, which CPU time would leave out.
    bench::FastestRecorder recorder(bench::FastestRecorder::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(TheWorld().dir, ec);
    bench::PrintRatio(recorder.times, "received rows of a 10 MB file / std::getline", "BM_ReadRowsEngine",
                      "BM_ReadRowsPlain", "2");
    bench::PrintRatio(recorder.times,
                      "import of 2,000 weight rows into SQLite / the same statements issued directly",
                      "BM_ImportEngine", "BM_ImportPlain", "1.5");
    // Linear growth gives about 10 for ten times the rows, so 12 leaves a small margin, while
    // quadratic growth would give about 100.
    bench::PrintRatio(recorder.times, "import of 1,000,000 item rows / of 100,000 (linear growth)",
                      "BM_ImportItems1M", "BM_ImportItems100k", "12");
    return 0;
}
