// The database access classes against the engines' own clients in the same run:
//  - SQLite: open, iterate and read all 120 columns by name of a 50,000-row PLU_DATA (ID001..ID120,
//    text and integer columns), against stepping the same query and taking every column as text;
//    50,000 INSERT statements through CADODatabase::Execute in one transaction, against preparing,
//    stepping and finalizing the same statement texts;
//  - PostgreSQL (a throwaway cluster started for the run, tests/ado/pg-cluster): the same read
//    against raw libpq on the same query; 50,000 inserts through CADOCommand with parameters in one
//    transaction (each under its savepoint) against raw prepared libpq inserts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <libpq-fe.h>

#include <memory>

#include "bench/BenchSupport.h"
#include "common/ado/ADOCommand.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "tests/ado/PgCluster.h"

namespace {

// The ratio labels in main spell out "50k" and "120 columns" as plain text, so a change to either
// constant has to be made there too.
constexpr int kRows = 50000;
constexpr int kColumns = 120;

// The SQLite side's data: one database file holding a filled table to read and an empty one to
// insert into, plus strings built ahead of time so that making them is not part of any
// measurement.
struct Fixture {
    std::string dir;
    std::string path;
    std::vector<std::string> names;   // ID001..ID120
    std::vector<std::string> inserts; // the statement texts of the insert runs
};

// Pads to three digits, so 7 gives ID007 and 120 gives ID120. Both engines' tables and the reads
// by name take their column names from here.
std::string ColumnName(int i)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "ID%03d", i);
    return buf;
}

// Column i holds text when i is odd, a whole number when even.
std::string Literal(int row, int col)
{
    // Row 3, column 5 gives 'T3-5' with its SQL quotes; row 3, column 4 gives 3 * 7 + 4 = 25,
    // unquoted. The text never contains a quote itself, so nothing needs escaping.
    if (col % 2) {
        return "'T" + std::to_string(row) + "-" + std::to_string(col) + "'";
    }
    return std::to_string(row * 7 + col);
}

// For statements whose failure makes the whole run pointless: it prints SQLite's message and ends
// the process instead of returning an error.
void Exec(sqlite3* db, const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "setup failed: %s\n", err ? err : "?");
        std::exit(1);
    }
}

// The lambda initializes a function-local static, so the first call does all the work and later
// calls return the same object. main makes that first call before any benchmark is timed.
Fixture& Data()
{
    static Fixture f = [] {
        Fixture fx;
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/nv-bench-ado-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        fx.dir = pattern;
        fx.path = fx.dir + "/MAINDATA.MDB";
        for (int i = 1; i <= kColumns; ++i) {
            fx.names.push_back(ColumnName(i));
        }
        std::string ddl, cols;
        for (int i = 1; i <= kColumns; ++i) {
            // Odd columns are text and even ones whole numbers. Literal, the bind loop below,
            // RowTexts and the PostgreSQL tables all follow the same rule and must change
            // together.
            ddl += (i > 1 ? ", " : "") + fx.names[i - 1] + (i % 2 ? " TEXT(40) COLLATE NOCASE" : " LONG");
            cols += (i > 1 ? ", " : "") + fx.names[i - 1];
        }
        sqlite3* db = nullptr;
        sqlite3_open(fx.path.c_str(), &db);
        Exec(db, "CREATE TABLE PLU_DATA (" + ddl + ")");
        Exec(db, "CREATE TABLE PLU_COPY (" + ddl + ")");
        // One transaction around the whole fill; otherwise each of the 50,000 inserts would commit
        // to disk on its own.
        Exec(db, "BEGIN");
        sqlite3_stmt* st = nullptr;
        std::string marks;
        for (int i = 1; i <= kColumns; ++i) {
            marks += i > 1 ? ",?" : "?";
        }
        sqlite3_prepare_v2(db, ("INSERT INTO PLU_DATA VALUES (" + marks + ")").c_str(), -1, &st, nullptr);
        for (int r = 0; r < kRows; ++r) {
            for (int c = 1; c <= kColumns; ++c) {
                if (c % 2) {
                    std::string t = "T" + std::to_string(r) + "-" + std::to_string(c);
                    // SQLITE_TRANSIENT makes SQLite copy the text at once. It has to, because t is
                    // destroyed at the end of this branch, before sqlite3_step reads the bound
                    // values.
                    sqlite3_bind_text(st, c, t.c_str(), -1, SQLITE_TRANSIENT);
                } else {
                    // The largest value is 49,999 * 7 + 120 = 350,113, well inside an int.
                    sqlite3_bind_int64(st, c, r * 7 + c);
                }
            }
            sqlite3_step(st);
            // A stepped statement must be reset before it can be bound and run again. The old
            // bindings survive the reset, but the next row replaces all 120.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        Exec(db, "COMMIT");
        sqlite3_close(db);
        // One complete statement text per row, kept in memory for the whole run. Both SQLite
        // insert benchmarks execute these same strings, so neither is charged for building them.
        for (int r = 0; r < kRows; ++r) {
            std::string sql = "INSERT INTO PLU_COPY (" + cols + ") VALUES (";
            for (int c = 1; c <= kColumns; ++c) {
                sql += (c > 1 ? ", " : "") + Literal(r, c);
            }
            fx.inserts.push_back(sql + ")");
        }
        return fx;
    }();
    return f;
}

std::string Jet(const std::string& path)
{
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";Jet OLEDB:Database Password=dbk947;";
}

// Opening and closing the database sit inside the timed loop, as they do in BM_ReadAdo, so both
// sides pay for a connection per iteration.
void BM_ReadRaw(benchmark::State& state)
{
    Fixture& fx = Data();
    std::size_t bytes = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(fx.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM PLU_DATA", -1, &st, nullptr);
        // Declared outside the row loop so its buffer is reused from field to field.
        std::string value;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < kColumns; ++c) {
                // The text is fetched before its length: sqlite3_column_text converts an integer
                // column to text, and sqlite3_column_bytes then gives the size of that converted
                // form. A NULL column yields a null pointer and length 0, which becomes an empty
                // string.
                const unsigned char* t = sqlite3_column_text(st, c);
                value.assign(t ? reinterpret_cast<const char*>(t) : "",
                             static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
                bytes += value.size();
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    // Makes the total count as used, so the compiler cannot drop the copying that feeds it.
    benchmark::DoNotOptimize(bytes);
}

void BM_ReadAdo(benchmark::State& state)
{
    Fixture& fx = Data();
    std::size_t bytes = 0;
    for (auto _ : state) {
        CADODatabase db;
        if (!db.Open(Jet(fx.path))) {
            state.SkipWithError("open failed");
            // Leaving the timed loop early is allowed only because SkipWithError has been called
            // first.
            return;
        }
        CADORecordset rs(&db);
        if (!rs.Open("SELECT * FROM PLU_DATA", CADORecordset::openQuery)) {
            state.SkipWithError("query failed");
            return;
        }
        std::string value;
        if (!rs.IsEof()) {
            rs.MoveFirst();
        }
        while (!rs.IsEof()) {
            // The name is passed anew for every field of every row, 50,000 * 120 = 6,000,000 calls
            // per iteration, so the cost of finding a column by name is part of what is measured.
            for (const std::string& name : fx.names) {
                rs.GetFieldValue(name, value);
                bytes += value.size();
            }
            rs.MoveNext();
        }
        rs.Close();
    }
    benchmark::DoNotOptimize(bytes);
}

// The connection is opened once, outside the timed loop; only the transaction with its delete and
// inserts is measured.
void BM_InsertRaw(benchmark::State& state)
{
    Fixture& fx = Data();
    sqlite3* db = nullptr;
    sqlite3_open_v2(fx.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    for (auto _ : state) {
        Exec(db, "BEGIN");
        // Clears what an earlier iteration, repetition or the other insert benchmark left in the
        // shared table, so each commit ends with the same 50,000 rows instead of a growing table.
        Exec(db, "DELETE FROM PLU_COPY");
        for (const std::string& sql : fx.inserts) {
            sqlite3_stmt* st = nullptr;
            // If preparing fails, the || skips the step and st stays null, which sqlite3_finalize
            // accepts as a no-op.
            if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) !=
                    SQLITE_OK ||
                sqlite3_step(st) != SQLITE_DONE) {
                state.SkipWithError("insert failed");
            }
            sqlite3_finalize(st);
        }
        Exec(db, "COMMIT");
    }
    sqlite3_close(db);
}

// Mirrors BM_InsertRaw: same file, table and statement texts, with the connection again opened
// outside the timed loop.
void BM_InsertAdo(benchmark::State& state)
{
    Fixture& fx = Data();
    CADODatabase db;
    if (!db.Open(Jet(fx.path))) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        db.BeginTrans();
        db.Execute("DELETE FROM PLU_COPY");
        for (const std::string& sql : fx.inserts) {
            if (!db.Execute(sql)) {
                state.SkipWithError("insert failed");
            }
        }
        db.CommitTrans();
    }
}

// --- PostgreSQL --------------------------------------------------------------------------------

struct PgFixture {
    // Set only after every setup step has succeeded. The PostgreSQL benchmarks check it before
    // they touch db or conninfo; when it is false, error holds the reason.
    bool ok = false;
    std::string error;
    PgCluster cluster;
    // A pointer because the database can be created only once the cluster's details are read, and
    // because StopPg has to release it at a chosen moment, not at static destruction.
    std::unique_ptr<PgScratchDatabase> db;
    std::string conninfo; // libpq's form, for the raw runs
};

// Built once on first call, like Data(). Failures are returned in the fixture instead of ending
// the process, so the SQLite benchmarks still run on a machine without PostgreSQL.
PgFixture& Pg()
{
    static PgFixture f = [] {
        PgFixture fx;
        const std::string start =
            std::string("bash '") + NV_PG_CLUSTER_SCRIPT + "' start '" + NV_PG_STATE + "'";
        // The cluster's details are read only if the start script exited with 0.
        if (std::system(start.c_str()) != 0 || !ReadPgCluster(fx.cluster, fx.error)) {
            fx.error = "the PostgreSQL cluster did not start " + fx.error;
            return fx;
        }
        try {
            fx.db = std::make_unique<PgScratchDatabase>(fx.cluster);
        } catch (const std::exception& e) {
            fx.error = e.what();
            return fx;
        }
        // The host is the cluster's directory: libpq takes an absolute path here as the directory
        // of a Unix socket, not as a host name.
        fx.conninfo = "host=" + fx.cluster.dir + " port=" + fx.cluster.port + " user=" + fx.cluster.user +
                      " password=" + fx.cluster.password + " dbname=" + fx.db->Name();
        std::string ddl, values;
        for (int i = 1; i <= kColumns; ++i) {
            ddl += (i > 1 ? ", " : "") + ColumnName(i) + (i % 2 ? " varchar(40)" : " integer");
            // The server computes the rows itself from r. For r = 5, column 3 becomes T5-3 and
            // column 4 becomes 5 * 7 + 4 = 39, the same values as in the SQLite table.
            values += (i > 1 ? ", " : "") +
                      (i % 2 ? "'T' || r || '-' || " + std::to_string(i) : "r * 7 + " + std::to_string(i));
        }
        std::string error;
        // The chain stops at the first failing statement and keeps its message. VACUUM cannot run
        // inside a transaction block, so these statements must not be wrapped in one. It settles
        // the new table's housekeeping and statistics before the first measured read.
        if (!fx.db->Exec("CREATE TABLE plu_data (" + ddl + ")", &error) ||
            !fx.db->Exec("CREATE TABLE plu_copy (" + ddl + ")", &error) ||
            !fx.db->Exec("INSERT INTO plu_data SELECT " + values + " FROM generate_series(0, " +
                             std::to_string(kRows - 1) + ") AS r",
                         &error) ||
            !fx.db->Exec("VACUUM ANALYZE plu_data", &error)) {
            fx.error = error;
            return fx;
        }
        fx.ok = true;
        return fx;
    }();
    return f;
}

void StopPg()
{
    // Released while the server is still running, ahead of the stop script. After a failed setup
    // the pointer is null and this does nothing.
    Pg().db.reset();
    const std::string stop = std::string("bash '") + NV_PG_CLUSTER_SCRIPT + "' stop '" + NV_PG_STATE + "'";
    if (std::system(stop.c_str()) != 0) {
        std::fprintf(stderr, "stopping the PostgreSQL cluster failed\n");
    }
}

void BM_PgReadRaw(benchmark::State& state)
{
    PgFixture& fx = Pg();
    if (!fx.ok) {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        PGconn* c = PQconnectdb(fx.conninfo.c_str());
        // PQexec returns only when the whole result is in this process's memory, so all rows are
        // held at once and count towards the peak memory printed at the end.
        PGresult* r = PQexec(c, "SELECT * FROM plu_data");
        std::string value;
        const int rows = PQntuples(r), cols = PQnfields(r);
        for (int row = 0; row < rows; ++row) {
            for (int col = 0; col < cols; ++col) {
                value.assign(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
                bytes += value.size();
            }
        }
        PQclear(r);
        PQfinish(c);
    }
    benchmark::DoNotOptimize(bytes);
}

void BM_PgReadAdo(benchmark::State& state)
{
    PgFixture& fx = Pg();
    if (!fx.ok) {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    // The column names come from the SQLite fixture; the PostgreSQL tables were created with the
    // same ones.
    const Fixture& names = Data();
    std::size_t bytes = 0;
    for (auto _ : state) {
        CADODatabase db;
        if (!db.Open(fx.db->ConnectionText())) {
            state.SkipWithError("open failed");
            return;
        }
        CADORecordset rs(&db);
        // PostgreSQL folds unquoted names to lower case, so this is the table created as plu_data.
        if (!rs.Open("SELECT * FROM PLU_DATA", CADORecordset::openQuery)) {
            state.SkipWithError("query failed");
            return;
        }
        std::string value;
        while (!rs.IsEof()) {
            for (const std::string& name : names.names) {
                rs.GetFieldValue(name, value);
                bytes += value.size();
            }
            rs.MoveNext();
        }
    }
    benchmark::DoNotOptimize(bytes);
}

// Row r's values as texts (odd columns text, even whole numbers), as both insert runs bind them.
void RowTexts(int r, std::vector<std::string>& out)
{
    // Slot c - 1 holds column c. For r = 2, column 3 goes to slot 2 as T2-3 and column 4 to slot 3
    // as 18.
    out.resize(kColumns);
    for (int c = 1; c <= kColumns; ++c) {
        out[static_cast<std::size_t>(c - 1)] =
            c % 2 ? "T" + std::to_string(r) + "-" + std::to_string(c) : std::to_string(r * 7 + c);
    }
}

void BM_PgInsertRaw(benchmark::State& state)
{
    PgFixture& fx = Pg();
    if (!fx.ok) {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    PGconn* c = PQconnectdb(fx.conninfo.c_str());
    std::string marks;
    for (int i = 1; i <= kColumns; ++i) {
        // Builds libpq's numbered placeholders: $1, $2, $3 and so on up to $120.
        marks += (i > 1 ? ", $" : "$") + std::to_string(i);
    }
    // With no parameter types given, the server infers them from the target columns, which is why
    // whole numbers can be sent as text too.
    PQclear(PQprepare(c, "ins", ("INSERT INTO plu_copy VALUES (" + marks + ")").c_str(), 0, nullptr));
    std::vector<std::string> texts;
    std::vector<const char*> values(kColumns);
    for (auto _ : state) {
        PQclear(PQexec(c, "BEGIN"));
        PQclear(PQexec(c, "DELETE FROM plu_copy"));
        for (int r = 0; r < kRows; ++r) {
            RowTexts(r, texts);
            for (int i = 0; i < kColumns; ++i) {
                // These pointers refer into texts and are stale once RowTexts refills it, so they
                // are collected again for every row.
                values[static_cast<std::size_t>(i)] = texts[static_cast<std::size_t>(i)].c_str();
            }
            // Null lengths and formats mean that every value is a zero-terminated string in text
            // format.
            PGresult* res = PQexecPrepared(c, "ins", kColumns, values.data(), nullptr, nullptr, 0);
            if (PQresultStatus(res) != PGRES_COMMAND_OK) {
                state.SkipWithError("insert failed");
            }
            PQclear(res);
        }
        PQclear(PQexec(c, "COMMIT"));
    }
    PQfinish(c);
}

void BM_PgInsertAdo(benchmark::State& state)
{
    PgFixture& fx = Pg();
    if (!fx.ok) {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    CADODatabase db;
    if (!db.Open(fx.db->ConnectionText())) {
        state.SkipWithError("open failed");
        return;
    }
    std::string cols, marks;
    for (int i = 1; i <= kColumns; ++i) {
        cols += (i > 1 ? ", " : "") + ColumnName(i);
        marks += i > 1 ? ", ?" : "?";
    }
    const std::string sql = "INSERT INTO PLU_COPY (" + cols + ") VALUES (" + marks + ")";
    std::vector<std::string> texts;
    for (auto _ : state) {
        db.BeginTrans();
        db.Execute("DELETE FROM PLU_COPY");
        for (int r = 0; r < kRows; ++r) {
            RowTexts(r, texts);
            // A fresh command per row, so building it and adding its 120 parameters is part of the
            // measured cost; only the SQL text is shared between rows.
            CADOCommand cmd(&db, sql, adCmdText);
            for (int i = 0; i < kColumns; ++i) {
                // i counts from 0 here, so an even i is an odd column: i = 0 is ID001 and text, i
                // = 1 is ID002 and a number. The + 1 below restores the column number, giving r *
                // 7 + 2 for ID002 as in RowTexts.
                if (i % 2 == 0) {
                    cmd.AddParameter("", adVarWChar, adParamInput, 40, texts[static_cast<std::size_t>(i)]);
                } else {
                    cmd.AddParameter("", adInteger, adParamInput, 4, r * 7 + i + 1);
                }
            }
            if (!cmd.Execute()) {
                state.SkipWithError("insert failed");
            }
        }
        db.CommitTrans();
    }
}

// Repetitions: the ratio lines compare the fastest repetition of each, which keeps a busy machine's
// noise out of the comparison.
BENCHMARK(BM_ReadRaw)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);
BENCHMARK(BM_ReadAdo)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);
// One iteration is already a full transaction of 50,000 inserts, so the time reported is per
// transaction, not per row.
BENCHMARK(BM_InsertRaw)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_InsertAdo)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PgReadRaw)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);
BENCHMARK(BM_PgReadAdo)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);
BENCHMARK(BM_PgInsertRaw)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PgInsertAdo)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    // Checked before the fixtures exist, so a mistyped argument leaves no temporary directory or
    // running cluster behind.
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    Data(); // build the fixtures outside the measured runs
    // Not fatal: each PostgreSQL benchmark then reports itself as skipped, the recorder ignores
    // it, and its ratio line prints n/a.
    if (!Pg().ok) {
        std::fprintf(stderr, "PostgreSQL benchmarks skipped: %s\n", Pg().error.c_str());
    }
    // Wall-clock time, because PostgreSQL does much of its work in server processes whose
    // processor time this process's clock would not show.
    bench::FastestRecorder recorder(bench::FastestRecorder::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    StopPg();
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing and losing the results still
    // to be printed.
    std::filesystem::remove_all(Data().dir, ec);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Linux gives ru_maxrss in KiB, so dividing by 1024 yields MiB: 204,800 prints as 200.0. It
    // covers this process with its fixtures, but not the PostgreSQL server.
    std::printf("peak memory: %.1f MiB (whole run, %d rows x %d columns)\n", ru.ru_maxrss / 1024.0, kRows,
                kColumns);
    // The last two names must match the benchmark functions' names exactly, since the recorder
    // files times under them. Fastest times of 900 and 600 ms would print 1.50.
    bench::PrintRatio(recorder.times, "read 50k rows x 120 columns by name / raw sqlite", "BM_ReadAdo",
                      "BM_ReadRaw", "2.0");
    bench::PrintRatio(recorder.times, "50k INSERT via Execute in one transaction / raw sqlite",
                      "BM_InsertAdo", "BM_InsertRaw", "1.5");
    bench::PrintRatio(recorder.times, "PostgreSQL: read 50k rows x 120 columns by name / raw libpq",
                      "BM_PgReadAdo", "BM_PgReadRaw", "1.5");
    bench::PrintRatio(recorder.times,
                      "PostgreSQL: 50k parameter INSERTs in one transaction / raw prepared libpq",
                      "BM_PgInsertAdo", "BM_PgInsertRaw", "1.5");
    // The targets are only printed; a ratio above its target does not change the exit status.
    return 0;
}
