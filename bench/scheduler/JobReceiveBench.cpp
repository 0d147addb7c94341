// A block of 1,000 report records through CJobEngine::OnReceiveData into a SQLite copy of the
// template main database (the shipped query defines, a trace file per record), against the same
// work done plainly in the same run: per record the same item lookup, the same insert in a
// transaction of its own through the database classes, and the same trace file written with
// fopen/fwrite. The plain run's statements and file texts are prepared before it is timed (taken from
// what the engine stored and wrote), so the ratio counts everything the engine does besides the
// database and file work. Prints the ratio.
#include "bench/BenchSupport.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/scheduler/job/JobEngine.h"
#include "platform/Ini.h"
#include "tests/scheduler/job/ReceivedBlockBuilder.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 1000;

std::string Jet(const std::string& path)
{
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";";
}

struct World {
    bool ok = false;
    std::string error;
    std::string dir;
    std::string work;
    std::string database;             // the database of the run
    jobtest::Block block;             // 1,000 report records of 200 items
    std::vector<int> items;           // each record's item number
    std::vector<std::string> inserts; // the statements the engine ran, as plain INSERTs
    std::vector<std::string> traces;  // the trace files the engine wrote, in order
};

// A fresh copy of the template main database with 200 priced items.
bool FreshDatabase(const World& w)
{
    fs::remove(w.database);
    fs::copy_file(fs::path(NV_BIN_DIR) / "AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB", w.database);
    sqlite3* db = nullptr;
    bool ok =
        sqlite3_open(w.database.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db,
                     "DELETE FROM PLU_DATA; WITH RECURSIVE s(r) AS (SELECT 1 UNION ALL SELECT r + 1 FROM s "
                     "WHERE r < 200) INSERT INTO PLU_DATA (ID001, ID002, ID006, ID111) SELECT 1, r, r * 100, "
                     "r % 7 FROM s; CREATE INDEX PLU_BENCH ON PLU_DATA (ID002);",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

void EmptyTraceFolder(const World& w)
{
    fs::remove_all(w.work + "/Trace");
    fs::create_directories(w.work + "/Trace");
}

// The statements that put the rows of REPORT_REALTIME back as they are, in insert order.
std::vector<std::string> InsertsOf(const std::string& path)
{
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string columns, values;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('REPORT_REALTIME')", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        columns += (columns.empty() ? "" : ", ") + name;
        values += std::string(values.empty() ? "" : " || ', ' || ") + "quote(" + name + ")";
    }
    sqlite3_finalize(st);
    const std::string sql = "SELECT 'INSERT INTO REPORT_REALTIME (" + columns + ") VALUES (' || " + values +
                            " || ')' FROM REPORT_REALTIME ORDER BY rowid";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        out.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

std::unique_ptr<CJobEngine> NewEngine(const World& w, CSchedulerInfo& info)
{
    info.SetWorkDirectory(w.work);
    info.Initialize();
    info.SetPropertyString(0, 0, 301034, "localhost");
    info.SetPropertyString(0, 0, 301038, Jet(w.database));
    info.SetPropertyInt(0, 0, 301182, 1);
    JobPlatform platform = MakeSystemJobPlatform();
    platform.now = [] { return plat::DateTime(2011, 3, 5, 12, 0, 0); };
    platform.reportError = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    return std::make_unique<CJobEngine>(info, platform);
}

World& TheWorld()
{
    static World w = [] {
        World x;
        char pattern[] = "/dev/shm/nv-receivebench-XXXXXX";
        char fallback[] = "/tmp/nv-receivebench-XXXXXX";
        x.dir = mkdtemp(pattern) ? pattern : (mkdtemp(fallback) ? fallback : "");
        if (x.dir.empty()) {
            x.error = "no temporary folder";
            return x;
        }
        x.work = x.dir + "/work";
        x.database = x.dir + "/main.db";
        fs::create_directories(x.work);
        fs::copy(fs::path(NV_SOURCE_DIR) / "resources/config", x.work + "/config",
                 fs::copy_options::recursive);
        plat::Ini::ClearCache();
        for (int i = 0; i < kRecords; ++i) {
            const int item = i % 250 + 1; // items above 200 are unknown
            x.items.push_back(item);
            x.block.Add(jobtest::Report()
                            .I32(37, item)
                            .I32(43, i)
                            .I32(47, 100 + i)
                            .Text(285, "KR" + std::to_string(i), 20));
        }
        // One run of the engine gives the plain run its statements and file texts.
        if (!FreshDatabase(x)) {
            x.error = "cannot make the database";
            return x;
        }
        EmptyTraceFolder(x);
        CSchedulerInfo info;
        auto engine = NewEngine(x, info);
        if (engine->OnReceiveData(x.block.Packet('E')) != kRecords) {
            x.error = "the engine did not store the block";
            return x;
        }
        x.inserts = InsertsOf(x.database);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(x.work + "/Trace"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        for (const std::string& name : names) {
            std::ifstream in(x.work + "/Trace/" + name, std::ios::binary);
            x.traces.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        if (x.inserts.size() != kRecords || x.traces.size() != kRecords) {
            x.error = "the engine's rows or trace files are missing";
            return x;
        }
        x.ok = true;
        return x;
    }();
    return w;
}

void BM_ReceiveEngine(benchmark::State& state)
{
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        FreshDatabase(w);
        EmptyTraceFolder(w);
        CSchedulerInfo info;
        auto engine = NewEngine(w, info);
        state.ResumeTiming();
        if (engine->OnReceiveData(w.block.Packet('E')) != kRecords)
            state.SkipWithError("the block was not stored");
    }
}

void BM_ReceivePlain(benchmark::State& state)
{
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        FreshDatabase(w);
        EmptyTraceFolder(w);
        state.ResumeTiming();
        CADODatabase db(false);
        db.Open(Jet(w.database));
        for (int i = 0; i < kRecords; ++i) {
            CADORecordset rs(&db, false);
            rs.Open("Select ID006, ID111 from PLU_DATA where ID002=" + std::to_string(w.items[i]));
            std::string price, other;
            for (; !rs.IsEof(); rs.MoveNext()) {
                rs.GetFieldValue(0, price);
                rs.GetFieldValue(1, other);
            }
            rs.Close();
            db.BeginTrans();
            if (db.Execute(w.inserts[i]))
                db.CommitTrans();
            else
                db.RollbackTrans();
            const std::string name = w.work + "/Trace/plain" + std::to_string(i) + ".zev";
            if (FILE* f = std::fopen(name.c_str(), "wb")) {
                std::fwrite(w.traces[i].data(), 1, w.traces[i].size(), f);
                std::fclose(f);
            }
        }
        db.Close();
    }
}

BENCHMARK(BM_ReceiveEngine)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_ReceivePlain)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    bench::FastestRecorder recorder(bench::FastestRecorder::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    bench::PrintRatio(recorder.times, "1,000 received report records, engine / plain inserts and trace files",
                      "BM_ReceiveEngine", "BM_ReceivePlain", "2");
    const World& w = TheWorld();
    if (!w.dir.empty())
        fs::remove_all(w.dir);
    return 0;
}
