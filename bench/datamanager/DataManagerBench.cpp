// The data manager's MakeDownFile (the display maps, the item rows through the shipped structure
// and every code table) on 10,000 and 50,000 items with 1,000-row code tables, against raw SQLite
// stepping the same statements and taking every column of every row as text, in the same run.
// The item rows show their linked codes through the display maps' reverse index, so the cost grows
// with the items, not with items x table rows. Each size is measured on its second load.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "bench/BenchSupport.h"
#include "main/data/MenuData.h"
#include "standins/schema/SchemaDatabase.h"
#include "standins/schema/SchemaFile.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTableRows = 1000;

void Exec(sqlite3* db, const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "setup failed: %s\n%s\n", err ? err : "?", sql.substr(0, 200).c_str());
        std::exit(1);
    }
}

// "WITH RECURSIVE n(i) ... INSERT INTO <table> (<columns>) SELECT <values of i> FROM n"
std::string Rows(int count, const std::string& table, const std::string& columns, const std::string& values)
{
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(count) + ") INSERT INTO " + table + " (" + columns + ") SELECT " + values +
           " FROM n;";
}

struct Fixture {
    fs::path root;
    std::map<int, fs::path> databases;   // by item count
    std::vector<std::string> statements; // what MakeDownFile runs, for the raw baseline
};

fs::path MakeDatabase(const fs::path& root, int items)
{
    const fs::path path = root / ("main-" + std::to_string(items) + ".mdb");
    CSchema schema;
    std::string error;
    CSchemaDatabase maker;
    if (!CSchemaFile::Load(std::string(NV_SOURCE_DIR) + "/resources/config/VrkSchema.txt", schema, error) ||
        !maker.Create(path.string(), error) || !maker.AddMissing(schema, error)) {
        std::fprintf(stderr, "setup failed: %s\n", error.c_str());
        std::exit(1);
    }
    maker.Close();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Exec(db, "BEGIN");
    const int t = kTableRows;
    Exec(db, Rows(t, "TABLE1_DEPT", "DEPT_CODE, DEPT_SPEEDKEY, DEPT_NAME", "i, i, 'Department ' || i"));
    Exec(db, Rows(t, "TABLE1_GROUP", "GROUP_CODE, GROUP_DESCRIPTION", "i, 'Group ' || i"));
    Exec(db, Rows(t, "TABLE1_TAXRATE", "TAXRATE_CODE, TAXRATE_TYPE, TAXRATE_RATIO", "i, i % 2, i * 10"));
    Exec(db, Rows(t, "TABLE1_LABEL", "LABEL_CODE, LABEL_MESSAGE", "i, 'Label ' || i"));
    Exec(db, Rows(t, "TABLE1_ORIGIN", "ORIGIN_CODE, ORIGIN_TEXT", "i, 'Origin ' || i"));
    Exec(db, Rows(t, "TABLE1_BARCODE",
                  "BARCODE_NUM, BARCODE_TYPE, BARCODE_FORMATNUM, BARCODE_DESCRIPTION, BARCODE_FORMAT",
                  "i, 0, 1, 'Barcode ' || i, 'FFPPPPPWWWWWC'"));
    Exec(db, Rows(t, "TABLE1_TARE", "TARE_CODE, TARE_TYPE, TARE_VALUE, TARE_NAME", "i, 0, i, 'Tare ' || i"));
    Exec(db, Rows(t, "TABLE1_PCSUNIT", "PCSUNIT_CODE, PCSUNIT_UNIT", "i, 'u' || i"));
    Exec(db, Rows(t, "INGREDIENT", "INGREDIENT_CODE, INGREDIENT_TEXT",
                  "i, printf('Ingredient %d: %.200c', i, 'x')"));
    Exec(db,
         Rows(t, "NUTRITION_FACT", "NUTRITION_FACT_CODE, NUTRITION_FACT_DESCRIPTION, NUTRITION_FACT_CALORIES",
              "i, 'Nutrition ' || i, i"));
    Exec(db, Rows(t, "TRACEABILITY", "TRACEABILITY_CODE, COUNTRY_CODE_BORN, TRACEABILITY_TEXT",
                  "i, i, 'Trace ' || i"));
    Exec(db, Rows(t, "COUNTRY", "COUNTRY_CODE, COUNTRY_TEXT", "i, 'Country ' || i"));
    Exec(db, Rows(t, "SLAUGHTERHOUSE", "SLAUGHTERHOUSE_CODE, COUNTRY_CODE, SLAUGHTERHOUSE_TEXT",
                  "i, i, 'S ' || i"));
    Exec(db,
         Rows(t, "CUTTING_HALL", "CUTTING_HALL_CODE, COUNTRY_CODE, CUTTING_HALL_TEXT", "i, i, 'C ' || i"));
    Exec(db, Rows(t, "SHOP_STORE", "STORE_NO, STORE_NAME, STORE_TEL, STORE_TEXT",
                  "i, 'Store ' || i, '555', 'Text'"));
    Exec(db, Rows(t, "SHOP_CUSTOMER", "CUSTOMER_NO, CUSTOMER_NAME, CUSTOMER_CREDIT",
                  "i, 'Customer ' || i, i * 100"));
    Exec(db, Rows(t, "SHOP_SCROLL", "SCROLL_NO, SCROLL_MESSAGE, SCROLL_STARTDATE",
                  "i, 'Scroll ' || i, '2024-05-06 00:00:00'"));
    Exec(db, Rows(t, "SHOP_USER", "USER_NO, USER_NAME, USER_LEVEL", "i, 'User ' || i, 1"));
    Exec(db, Rows(t, "SHOP_SCANNER", "SCANNER_NO, SCANNER_CODE, SCANNER_PLUNO", "i, '400' || i, i"));
    Exec(db, Rows(t, "SHOP_CAPTION", "CAPTION_NO, CAPTION_TEXT", "i, 'Caption ' || i"));
    Exec(db, Rows(t, "DISCOUNT_DATA", "DEPT_CODE, DATA_PLU, DATA_NAME, DATA_STARTTIME, DATA_WEEK",
                  "1, i, 'Discount ' || i, '1899-12-30 09:30:00', '135'"));
    // Every field of the shipped structure: linked codes spread over the 1,000 rows of their tables.
    std::string cols, vals;
    for (int f = 1; f <= 106; ++f) {
        const bool text =
            f == 3 || f == 10 || f == 30 || f == 31 || f == 49 || (f >= 92 && f <= 96) || f == 99 || f == 101;
        char name[8];
        std::snprintf(name, sizeof name, "ID%03d", f);
        cols += std::string(cols.empty() ? "" : ", ") + name;
        if (f == 2)
            vals += ", i";
        else if (text)
            vals += std::string(", '") + "Text " + std::to_string(f) + " ' || i";
        else
            vals += ", (i * " + std::to_string(f) + ") % " + std::to_string(kTableRows) + " + 1";
    }
    Exec(db, Rows(items, "PLU_DATA", cols, vals.substr(2)));
    Exec(db, "COMMIT");
    sqlite3_close(db);
    return path;
}

Fixture& Data()
{
    static Fixture f = [] {
        Fixture fx;
        char pattern[] = "/tmp/nv-bench-data-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        fx.root = pattern;
        fs::create_directories(fx.root / "program");
        fs::copy(fs::path(NV_SOURCE_DIR) / "resources" / "config", fx.root / "program" / "config",
                 fs::copy_options::recursive);
        fs::create_directories(fx.root / "documents" / "ZEV" / "Norvale" / "Config");
        for (int n : {10000, 50000})
            fx.databases[n] = MakeDatabase(fx.root, n);
        for (const char* table : {"TABLE1_DEPT", "TABLE1_TAXRATE", "TABLE1_GROUP", "TABLE1_TARE",
                                  "TABLE1_PCSUNIT", "TABLE1_ORIGIN", "TABLE1_BARCODE", "TABLE1_LABEL",
                                  "INGREDIENT", "TRACEABILITY", "NUTRITION_FACT"})
            fx.statements.push_back(std::string("SELECT * FROM ") + table);
        fx.statements.push_back("SELECT * FROM PLU_DATA ORDER BY ID001,ID002");
        for (const TableKindInfo& k : kTableKinds)
            if (k.kind != TableKind::GlobalDiscount)
                fx.statements.push_back(CTableStore::QueryOf(k.kind));
        return fx;
    }();
    return f;
}

CSettings SettingsFor(int items)
{
    Fixture& fx = Data();
    const CSettings s = CSettings::For((fx.root / "program").string(), (fx.root / "documents").string());
    s.vrkPc.WriteString("PATH", "PLU", fx.databases.at(items).string());
    return s;
}

void BM_MakeDownFile(benchmark::State& state, int items)
{
    const CSettings settings = SettingsFor(items);
    std::size_t rows = 0;
    {
        CMenuData data(settings);
        data.Init();
        // One load first: every measured load then finds the heap pages it needs (the first load's
        // page faults cost what the operating system makes them cost, not what the loader does).
        data.MakeDownFile();
        for (auto _ : state) {
            data.MakeDownFile();
            rows += data.Plu().Rows().size();
        }
        if (data.Plu().Rows().size() != static_cast<std::size_t>(items))
            state.SkipWithError("not every item loaded");
    } // (its compaction on exit runs outside the measured loop)
    benchmark::DoNotOptimize(rows);
}

void BM_RawSqlite(benchmark::State& state, int items)
{
    Fixture& fx = Data();
    const fs::path& path = fx.databases.at(items);
    std::size_t bytes = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        std::string value;
        for (const std::string& sql : fx.statements) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
            const int columns = sqlite3_column_count(st);
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < columns; ++c) {
                    const unsigned char* t = sqlite3_column_text(st, c);
                    value.assign(t ? reinterpret_cast<const char*>(t) : "",
                                 static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
                    bytes += value.size();
                }
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
    benchmark::DoNotOptimize(bytes);
}

// Repetitions: the ratio lines compare the fastest repetition of each (CPU time).
BENCHMARK_CAPTURE(BM_MakeDownFile, 10k, 10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK_CAPTURE(BM_MakeDownFile, 50k, 50000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK_CAPTURE(BM_RawSqlite, 10k, 10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK_CAPTURE(BM_RawSqlite, 50k, 50000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    Data(); // the databases are made outside the measured runs
    // CPU time: the work is one thread's, and a busy machine shows less in it than in the wall time.
    bench::FastestRecorder recorder(bench::FastestRecorder::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Data().root, ec);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak memory: %.1f MiB (whole run; up to 50,000 items, 20 code tables of %d rows)\n",
                ru.ru_maxrss / 1024.0, kTableRows);
    bench::PrintRatio(recorder.times, "MakeDownFile 50k items / raw sqlite reading the same rows",
                      "BM_MakeDownFile/50k", "BM_RawSqlite/50k", "3");
    bench::PrintRatio(recorder.times, "MakeDownFile 50k items / 10k items", "BM_MakeDownFile/50k",
                      "BM_MakeDownFile/10k", "6");
    return 0;
}
