// The item editor's load and save of 50,000 items (119 fields, the codes of 13 lookup fields
// against tables of 1,000 rows) against raw SQLite doing the same work: reading every column of
// every row into the same item rows; a save that changed the price and the name of every item
// against the same updates through each row's rowid in one transaction; and a save that changed 10
// of the items against the one that changed all of them.
#include "Orlenta/sheet/Orlentasheet.h"
#include "bench/BenchSupport.h"
#include "common/plu/PluRow.h"
#include "platform/FakeUi.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kItems = 50000;
constexpr int kLookupRows = 1000;
constexpr int kFields = 119; // field numbers 1..119: every place of a 120-text row but field 0

// Decides in one place which fields are text: the column type, the storage type of the definition,
// the values bound and the way RawLoad reads them all follow it. The rest are integers.
bool IsText(int field)
{
    return field == 3 || field == 10 || field == 30 || field == 31 || (field >= 110 && field <= 115) ||
           (field >= 27 && field <= 29);
}

struct LookupTable {
    const char* table;
    const char* code;
    const char* text;
    int field;
};
const LookupTable kLookups[] = {
    {"TABLE1_DEPT", "DEPT_CODE", "DEPT_NAME", 1},
    {"TABLE1_TAXRATE", "TAXRATE_CODE", nullptr, 8},
    {"TABLE1_GROUP", "GROUP_CODE", "GROUP_DESCRIPTION", 9},
    {"TABLE1_TARE", "TARE_CODE", "TARE_NAME", 12},
    {"TABLE1_PCSUNIT", "PCSUNIT_CODE", "PCSUNIT_UNIT", 15},
    {"INGREDIENT", "INGREDIENT_CODE", "INGREDIENT_TEXT", 25},
    {"TRACEABILITY", "TRACEABILITY_CODE", "TRACEABILITY_TEXT", 35},
    {"TABLE1_ORIGIN", "ORIGIN_CODE", "ORIGIN_TEXT", 55},
    {"NUTRITION_FACT", "NUTRITION_FACT_CODE", "NUTRITION_FACT_DESCRIPTION", 70},
    {"TABLE1_BARCODE", "BARCODE_NUM", "BARCODE_DESCRIPTION", 85},
    {"TABLE1_LABEL", "LABEL_CODE", "LABEL_MESSAGE", 90},
};

// Ends the process on an SQL error, since figures from a half-built database or a failed
// transaction would mean nothing.
void Exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n%s\n", error ? error : "", sql.c_str());
        std::exit(1);
    }
}

// Field 6 becomes "ID006"; five characters and the terminator fit the buffer for the field numbers
// used here.
std::string Column(int field)
{
    char name[8];
    std::snprintf(name, sizeof name, "ID%03d", field);
    return name;
}

struct Fixture {
    fs::path dir;
    std::string db;
    std::vector<PluFieldDef> defs;
    // The star returns the columns in the order of CREATE TABLE, so column c is field c + 1, which
    // RawLoad counts on.
    std::string select = "SELECT * FROM PLU_DATA ORDER BY ID001,ID002";
    std::string insert;
};

// Builds the folder, the settings and the database on the first call and returns the same fixture
// afterwards. Sheet and the raw benchmarks take their paths from here.
Fixture& Data()
{
    static Fixture fx = [] {
        Fixture f;
        char pattern[] = "/tmp/nv-bench-orlenta-XXXXXX";
        f.dir = mkdtemp(pattern);
        fs::create_directories(f.dir / "docs/ZEV/Norvale/Data");
        fs::create_directories(f.dir / "docs/ZEV/Norvale/Config");
        fs::create_directories(f.dir / "prog/config");
        // In place before a Sheet is made, so that the editor works in this folder and not in the
        // user's documents.
        setenv("NORVALE_DOCUMENTS", (f.dir / "docs").c_str(), 1);
        // The value is relative to the Norvale folder and names the file that f.db points to. That
        // file is an SQLite database in spite of its extension.
        std::ofstream(f.dir / "docs/ZEV/Norvale/Config/VrkPC.ini") << "[PATH]\nPLU=\\Data\\MAINDATA.MDB\n";
        f.db = (f.dir / "docs/ZEV/Norvale/Data/MAINDATA.MDB").string();

        // One loop makes the definitions, the table columns, the insert's column list and its
        // placeholders, which keeps the four in field order: parameter n of the insert is field n.
        std::string create = "CREATE TABLE PLU_DATA (", cols, marks;
        for (int field = 1; field <= kFields; ++field) {
            PluFieldDef d;
            d.identifier = static_cast<uint16_t>(field);
            d.caption = "Field " + std::to_string(field);
            d.pValue = d.fieldNo = static_cast<uint16_t>(field);
            d.storageType = IsText(field) ? 'S' : 'L';
            d.maximum = 99999999;
            d.length = 40;
            d.modelUse = "111111111";
            f.defs.push_back(d);
            create += (field > 1 ? ", " : "") + Column(field) +
                      (IsText(field) ? " TEXT COLLATE NOCASE" : " INTEGER");
            cols += (field > 1 ? ", " : "") + Column(field);
            marks += field > 1 ? ", ?" : "?";
        }
        f.insert = "INSERT INTO PLU_DATA(" + cols + ") VALUES (" + marks + ")";

        sqlite3* db = nullptr;
        sqlite3_open(f.db.c_str(), &db);
        Exec(db, create + ")");
        // One transaction covers the lookup tables and the items. Without it SQLite would commit
        // each insert on its own, and the fixture would take far longer to build.
        Exec(db, "BEGIN");
        for (const LookupTable& t : kLookups) {
            if (!t.text) {
                Exec(db, std::string("CREATE TABLE ") + t.table + " (" + t.code +
                             " INTEGER, TAXRATE_TYPE INTEGER, TAXRATE_RATIO INTEGER)");
                for (int i = 1; i <= kLookupRows; ++i)
                    Exec(db, std::string("INSERT INTO ") + t.table + " VALUES (" + std::to_string(i) +
                                 ", 0, " + std::to_string(i * 10) + ")");
                continue;
            }
            Exec(db,
                 std::string("CREATE TABLE ") + t.table + " (" + t.code + " INTEGER, " + t.text + " TEXT)");
            for (int i = 1; i <= kLookupRows; ++i)
                Exec(db, std::string("INSERT INTO ") + t.table + " VALUES (" + std::to_string(i) +
                             ", 'Entry " + std::to_string(i) + " of " + t.table + "')");
        }
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, f.insert.c_str(), -1, &stmt, nullptr);
        for (int item = 0; item < kItems; ++item) {
            for (int field = 1; field <= kFields; ++field) {
                if (IsText(field)) {
                    const std::string text =
                        "Item " + std::to_string(item) + " text " + std::to_string(field);
                    // The text ends with this block, before the step runs, so SQLite must take its
                    // own copy.
                    sqlite3_bind_text(stmt, field, text.c_str(), -1, SQLITE_TRANSIENT);
                } else if (field == 2) {
                    // Numbers 1 to 50,000 without repeats, so that items of the same department
                    // still sort in a fixed order.
                    sqlite3_bind_int(stmt, field, item + 1);
                } else {
                    // Stays within 1 to 1000, so a lookup code matches a row of its table: item
                    // 200, field 1 gives 1401 % 1000 + 1 = 402.
                    sqlite3_bind_int(stmt, field, (item * 7 + field) % kLookupRows + 1);
                }
            }
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        Exec(db, "COMMIT");
        sqlite3_close(db);
        return f;
    }();
    return fx;
}

// The editor's sheet on the fixture, without a window.
struct Sheet {
    // Declared before the sheet, so it is destroyed after it; the destructor clears the global
    // pointer before either goes.
    plat::FakeUi ui;
    COrlentasheet sheet;
    Sheet()
    {
        plat::SetUi(&ui);
        SheetHostInfo info;
        info.rootPath = (Data().dir / "prog").string();
        sheet.SetHostInfo(info);
        sheet.SetFieldDefs(Data().defs);
        sheet.LoadSettings();
    }
    ~Sheet() { plat::SetUi(nullptr); }
};

// Raw SQLite: every column of every row read into item rows.
std::vector<PluRow> RawLoad(sqlite3* db)
{
    std::vector<PluRow> rows;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, Data().select.c_str(), -1, &stmt, nullptr);
    // Kept across rows so that the strings can reuse their memory. Place 0 is not written and
    // stays empty, as the table has no field 0.
    std::array<std::string, kPluRowFields> texts;
    std::array<std::string_view, kPluRowFields> views{};
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < kFields; ++c) {
            std::string& out = texts[static_cast<std::size_t>(c + 1)];
            if (IsText(c + 1)) {
                // A NULL in a text column comes back as a null pointer and is read as an empty
                // text; in an integer column it would read as 0.
                const unsigned char* t = sqlite3_column_text(stmt, c);
                out.assign(t ? reinterpret_cast<const char*>(t) : "");
            } else {
                out = std::to_string(sqlite3_column_int(stmt, c));
            }
        }
        // The views are renewed for each row because assigning to a string can move its
        // characters.
        for (std::size_t f = 0; f < kPluRowFields; ++f)
            views[f] = texts[f];
        rows.emplace_back().Assign(views);
    }
    sqlite3_finalize(stmt);
    return rows;
}

void BM_LoadRaw(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(Data().db.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    for (auto _ : state) {
        auto rows = RawLoad(db);
        if (rows.size() != kItems)
            state.SkipWithError("raw load");
        benchmark::DoNotOptimize(rows.data());
    }
    sqlite3_close(db);
}

void BM_LoadEditor(benchmark::State& state)
{
    Sheet s;
    for (auto _ : state) {
        s.sheet.ClearPluRows();
        s.sheet.LoadPluRows();
        if (s.sheet.RowCount() != kItems)
            state.SkipWithError("editor load");
    }
}

// The fields a save that changes every item changes: a price and the name.
constexpr int kPriceField = 6;
constexpr int kNameField = 10;

// Raw SQLite: the same keyed writes as the editor's save that changes every item (the price and
// the name of each item, through its rowid), in one transaction.
void BM_SaveRaw(benchmark::State& state)
{
    // Static, so the count goes on over the repetitions and no item gets an earlier price again: i
    // % 7 stays below 10, and item 8 gets 11 in round 1 and 21 in round 2.
    static int round = 0;
    sqlite3* db = nullptr;
    sqlite3_open_v2(Data().db.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // Collected before the timing starts, so the loop measures keyed updates and not the search
    // for the keys.
    std::vector<sqlite3_int64> ids;
    {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT rowid FROM PLU_DATA ORDER BY ID001,ID002", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        db,
        ("UPDATE PLU_DATA SET " + Column(kPriceField) + "=?, " + Column(kNameField) + "=? WHERE rowid=?")
            .c_str(),
        -1, &stmt, nullptr);
    for (auto _ : state) {
        ++round;
        Exec(db, "BEGIN");
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::string name = "Raw " + std::to_string(round) + " " + std::to_string(i);
            sqlite3_bind_int(stmt, 1, round * 10 + static_cast<int>(i % 7));
            sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(stmt, 3, ids[i]);
            if (sqlite3_step(stmt) != SQLITE_DONE)
                state.SkipWithError("raw update");
            sqlite3_reset(stmt);
        }
        Exec(db, "COMMIT");
    }
    // Finalized before the close, because sqlite3_close refuses while a statement is open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// The editor's save of `changed` items (spread over the table) whose price and name it changed.
void SaveChanged(benchmark::State& state, std::size_t changed)
{
    // Shared by the full save and the save of ten items, so the values differ from those of
    // earlier editor rounds whichever runs first. The word "Editor" keeps the names apart from the
    // raw ones.
    static int round = 0;
    Sheet s;
    s.sheet.LoadPluRows();
    const std::size_t rows = s.sheet.RowCount();
    // Ten of 50,000 items give a stride of 5000, so items 0, 5000 and on to 45000 change; a full
    // save gives 1. The lower bound keeps the loop from editing item 0 over and over when there
    // are fewer rows than changes. The divisor must not be 0.
    const std::size_t stride = std::max<std::size_t>(1, rows / changed);
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (std::size_t i = 0, n = 0; i < rows && n < changed; i += stride, ++n) {
            PluRow& row = s.sheet.Rows().Edit(i);
            row.Set(kPriceField, std::to_string(round * 10 + static_cast<int>(i % 7)));
            row.Set(kNameField, "Editor " + std::to_string(round) + " " + std::to_string(i));
        }
        state.ResumeTiming();
        if (!s.sheet.SavePluRows()) {
            state.SkipWithError("editor save");
            break;
        }
    }
}

void BM_SaveEditor(benchmark::State& state)
{
    SaveChanged(state, kItems);
}

void BM_SaveEditorTen(benchmark::State& state)
{
    SaveChanged(state, 10);
}

BENCHMARK(BM_LoadRaw)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_LoadEditor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SaveRaw)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SaveEditor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SaveEditorTen)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    Data(); // the fixture is built outside the measured runs
    // Wall time, because CPU time would leave out the waits for the disk that a save can bring.
    bench::FastestRecorder recorder(bench::FastestRecorder::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Data().dir, ec);
    bench::PrintRatio(recorder.times, "load 50k items x 119 fields (13 lookups of 1k rows) / raw sqlite",
                      "BM_LoadEditor", "BM_LoadRaw", "2");
    bench::PrintRatio(recorder.times, "save of 50k changed items (price and name) / raw sqlite keyed updates",
                      "BM_SaveEditor", "BM_SaveRaw", "2");
    // Ten items are a five-thousandth of the table; a save that rewrote everything would come out
    // near 1, well above the 0.1 given here.
    bench::PrintRatio(recorder.times, "save of 10 changed items of 50k / save of 50k changed items",
                      "BM_SaveEditorTen", "BM_SaveEditor", "0.1");
    return 0;
}
