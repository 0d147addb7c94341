// The item editor's long loops in its real window against the same loops of the editor's core
// without a window: 50,000 items on the shipped configuration and template database, the editor
// loaded as the host loads it (COrlentaApp with the wx sheet in a shown frame, its grid holding every
// item, the percent window of each loop), under a display (Xvfb). The loops: save (of every item
// changed), load, Find,
// delete of the checked items, Delete All and the text import. Each window loop may cost at most half as much
// again as the same loop without a window: the progress and the message pump must not cost more than
// the work. Without a display nothing runs and every ratio reads n/a.
#include "Orlenta/OrlentaApp.h"
#include "Orlenta/grid/PluGrid.h"
#include "Orlenta/import/TextImport.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "Orlenta/sheet/SheetView.h"
#include "bench/BenchSupport.h"
#include "common/include/PluginApi.h"
#include "platform/FakeUi.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kItems = 50000;

void Exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n%s\n", error ? error : "", sql.c_str());
        std::exit(1);
    }
}

// The shipped template's items replaced by 50k items: every integer column a small number (codes of
// the shipped tables where there are any), every text column a short text, PLU numbers 1 to 50k.
void FillItems(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<std::pair<std::string, bool>> columns; // name, text
    sqlite3_stmt* info = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA table_info(PLU_DATA)", -1, &info, nullptr);
    while (sqlite3_step(info) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
        const char* type = reinterpret_cast<const char*>(sqlite3_column_text(info, 2));
        columns.push_back({name, !type || std::string(type).find("INT") == std::string::npos});
    }
    sqlite3_finalize(info);
    std::string cols, marks;
    for (const auto& c : columns) {
        cols += (cols.empty() ? "" : ", ") + c.first;
        marks += marks.empty() ? "?" : ", ?";
    }
    Exec(db, "BEGIN");
    Exec(db, "DELETE FROM PLU_DATA");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, ("INSERT INTO PLU_DATA(" + cols + ") VALUES (" + marks + ")").c_str(), -1, &stmt,
                       nullptr);
    for (int item = 0; item < kItems; ++item) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const int at = static_cast<int>(c) + 1;
            if (columns[c].second) {
                const std::string text = "Item " + std::to_string(item) + " text " + std::to_string(c);
                sqlite3_bind_text(stmt, at, text.c_str(), -1, SQLITE_TRANSIENT);
            } else if (columns[c].first == "ID002") {
                sqlite3_bind_int(stmt, at, item + 1);
            } else {
                sqlite3_bind_int(stmt, at, item % 5 + 1);
            }
        }
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    Exec(db, "COMMIT");
    sqlite3_close(db);
}

struct Fixture {
    fs::path dir;
    std::string windowDb, coreDb;
    std::string text; // the text import's file: one line per item
    plat::FakeUi ui;
    wxFrame* frame = nullptr;
    COrlentaApp app;
    COrlentasheet core;
    bool ready = false;
};

Fixture* g_fx = nullptr;

void Start(Fixture& f)
{
    char pattern[] = "/tmp/nv-bench-window-XXXXXX";
    f.dir = mkdtemp(pattern);
    const fs::path docs = f.dir / "docs";
    fs::create_directories(docs / "ZEV");
    fs::copy(std::string(NV_BIN_DIR) + "/AllUserDocumentFiles/ZEV/Norvale", docs / "ZEV/Norvale",
             fs::copy_options::recursive);
    setenv("NORVALE_DOCUMENTS", docs.c_str(), 1);
    f.windowDb = (docs / "ZEV/Norvale/Data/MAINDATA.MDB").string();
    if (!fs::exists(f.windowDb))
        f.windowDb = (docs / "ZEV/Norvale/Data/MAINDATA.mdb").string();
    FillItems(f.windowDb);
    f.coreDb = (docs / "ZEV/Norvale/Data/CORE.MDB").string();
    fs::copy_file(f.windowDb, f.coreDb);
    for (int item = 0; item < kItems; ++item) {
        char line[64];
        std::snprintf(line, sizeof line, "01 %06d Item %-5d 0250\n", item + 1, item % 100000);
        f.text += line;
    }

    f.ui.SetDefaultAnswer(plat::IDYES);
    plat::SetUi(&f.ui);
    f.frame = new wxFrame(nullptr, wxID_ANY, "Norvale", wxDefaultPosition, wxSize(1200, 800));
    auto* host = new wxPanel(f.frame, wxID_ANY);
    f.frame->Show();
    f.frame->Raise();
    wxYield();
    f.app.SetViewFactory(&CreateOrlentasheetWnd);
    static CODE_HOST_WINDOW record{host, 0};
    f.app.SetWindow(&record, host, 0);
    f.app.SetRoot(NV_BIN_DIR);
    f.app.SetMyDocumentPath(docs.c_str());
    f.app.CodeInit();
    f.app.CodeSize();
    wxYield();

    COrlentasheet* sheet = f.app.Sheet();
    if (!sheet || sheet->RowCount() != static_cast<std::size_t>(kItems)) {
        std::fprintf(stderr, "the editor did not load the items (%zu)\n", sheet ? sheet->RowCount() : 0);
        return;
    }
    // The core: the same structure and settings, no window, its own copy of the database.
    SheetHostInfo info = sheet->HostInfo();
    f.core.SetHostInfo(info);
    std::vector<PluFieldDef> defs;
    for (int j = 0; j < sheet->FieldDefCount(); ++j)
        defs.push_back(sheet->FieldDef(j));
    f.core.SetFieldDefs(defs);
    f.core.Initialize();
    if (!f.core.OpenPluDatabaseAt(f.coreDb) || f.core.RowCount() != static_cast<std::size_t>(kItems)) {
        std::fprintf(stderr, "the core did not load the items\n");
        return;
    }
    f.ready = true;
}

// The loops, on the window's sheet or the core's.
COrlentasheet& SheetOf(bool window)
{
    return window ? *g_fx->app.Sheet() : g_fx->core;
}

void Skip(benchmark::State& state)
{
    if (!g_fx || !g_fx->ready)
        state.SkipWithError("no display or no items");
}

// The items of the sheet's database read again and shown in its grid (the loop of Open and Show
// All, with its progress when asked). True when all are there.
bool Reload(bool window, bool withProgress)
{
    COrlentasheet& sheet = SheetOf(window);
    sheet.ClearPluRows();
    sheet.LoadPluRows();
    sheet.PluGrid().ShowPluRows(withProgress);
    sheet.SetModified(0);
    return sheet.RowCount() == static_cast<std::size_t>(kItems) &&
           sheet.PluGrid().ItemCount() == static_cast<std::size_t>(kItems);
}

// Lets the window handle everything pending (paint, sizes, the percent window's timers).
void Settle(bool window)
{
    if (!window)
        return;
    for (int i = 0; i < 3; ++i)
        wxTheApp->Yield(true);
}

// Runs `loop` once per iteration on freshly loaded items (the loading and `prepare` not measured).
template <typename Loop>
void Measure(benchmark::State& state, bool window, Loop loop, void (*prepare)(COrlentasheet&) = nullptr)
{
    Skip(state);
    for (auto _ : state) {
        if (!g_fx || !g_fx->ready)
            break;
        state.PauseTiming();
        if (!Reload(window, false))
            state.SkipWithError("reload");
        if (prepare)
            prepare(SheetOf(window));
        Settle(window); // what the preparation left to paint is not the loop's
        state.ResumeTiming();
        if (!loop(SheetOf(window)))
            state.SkipWithError("loop");
        // The one paint of the grid after the loop is not the loop's (it costs the same whatever
        // the number of items).
        state.PauseTiming();
        Settle(window);
        state.ResumeTiming();
    }
}

// Every item changed (its price and name) before the save: a save writes only what changed.
void ChangeEveryItem(COrlentasheet& sheet)
{
    static int round = 0;
    ++round;
    for (std::size_t i = 0; i < sheet.RowCount(); ++i) {
        PluRow& row = sheet.Rows().Edit(i);
        row.Set(6, std::to_string(round * 10 + static_cast<int>(i % 7)));
        row.Set(10, "Changed " + std::to_string(round) + " " + std::to_string(i));
    }
}

void Save(benchmark::State& state, bool window)
{
    Measure(
        state, window, [](COrlentasheet& sheet) { return sheet.SavePluRows(); }, &ChangeEveryItem);
}

void Load(benchmark::State& state, bool window)
{
    Measure(state, window, [window](COrlentasheet&) { return Reload(window, true); });
}

void Find(benchmark::State& state, bool window)
{
    Measure(state, window, [](COrlentasheet& sheet) {
        CPluGrid& grid = sheet.PluGrid();
        grid.SetFindCriteria({"", "", "ITEM 1", ""}); // the names of a ninth of the items
        grid.OnFindPlu();
        grid.SetFindCriteria({});
        return grid.ItemCount() > 0 && grid.ItemCount() < static_cast<std::size_t>(kItems);
    });
}

void Delete(benchmark::State& state, bool window)
{
    Measure(
        state, window,
        [](COrlentasheet& sheet) {
            sheet.PluGrid().OnDeletePlu(false);
            return sheet.RowCount() == static_cast<std::size_t>(kItems - kItems / 10);
        },
        [](COrlentasheet& sheet) {
            CPluGrid& grid = sheet.PluGrid();
            for (std::size_t i = 0; i < grid.ItemCount(); i += 10)
                grid.SetChecked(i, true);
        });
}

void DeleteAll(benchmark::State& state, bool window)
{
    Measure(state, window, [](COrlentasheet& sheet) {
        sheet.OnDeleteAll(false);
        return sheet.RowCount() == 0;
    });
}

void Import(benchmark::State& state, bool window)
{
    Measure(state, window, [](COrlentasheet& sheet) {
        const std::vector<TextFieldRange> layout = {
            {1, "Dept", 0, 2, 1}, {2, "PLU No", 3, 6, 1}, {10, "Name", 10, 10, 1}, {6, "Price", 21, 4, 1}};
        CTextImport import(sheet);
        return import.ImportLines(g_fx->text, layout, 1) &&
               sheet.RowCount() == static_cast<std::size_t>(kItems);
    });
}

void BM_SaveWindow(benchmark::State& s)
{
    Save(s, true);
}
void BM_SaveCore(benchmark::State& s)
{
    Save(s, false);
}
void BM_LoadWindow(benchmark::State& s)
{
    Load(s, true);
}
void BM_LoadCore(benchmark::State& s)
{
    Load(s, false);
}
void BM_FindWindow(benchmark::State& s)
{
    Find(s, true);
}
void BM_FindCore(benchmark::State& s)
{
    Find(s, false);
}
void BM_DeleteWindow(benchmark::State& s)
{
    Delete(s, true);
}
void BM_DeleteCore(benchmark::State& s)
{
    Delete(s, false);
}
void BM_DeleteAllWindow(benchmark::State& s)
{
    DeleteAll(s, true);
}
void BM_DeleteAllCore(benchmark::State& s)
{
    DeleteAll(s, false);
}
void BM_ImportWindow(benchmark::State& s)
{
    Import(s, true);
}
void BM_ImportCore(benchmark::State& s)
{
    Import(s, false);
}

BENCHMARK(BM_SaveWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SaveCore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_LoadWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_LoadCore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_FindWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_FindCore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_DeleteWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_DeleteCore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_DeleteAllWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_DeleteAllCore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ImportWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ImportCore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    static Fixture fixture;
    bool started = false;
    if (std::getenv("DISPLAY")) {
        static int wxArgc = 1;
        static char name[] = "bench_orlenta_window";
        static char* wxArgv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        started = wxEntryStart(wxArgc, wxArgv) && wxTheApp->CallOnInit();
        if (started) {
            Start(fixture);
            g_fx = &fixture;
        }
    } else {
        std::printf("No display: run under xvfb-run (the window loops need one).\n");
    }
    bench::FastestRecorder recorder(bench::FastestRecorder::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    bench::PrintRatio(recorder.times,
                      "save of 50k changed items in the editor's window / the core's save without a window",
                      "BM_SaveWindow", "BM_SaveCore", "1.5");
    bench::PrintRatio(recorder.times,
                      "load 50k items in the editor's window / the core's load without a window",
                      "BM_LoadWindow", "BM_LoadCore", "1.5");
    bench::PrintRatio(recorder.times, "Find among 50k items in the window / without a window",
                      "BM_FindWindow", "BM_FindCore", "1.5");
    bench::PrintRatio(recorder.times, "delete 5k checked of 50k items in the window / without a window",
                      "BM_DeleteWindow", "BM_DeleteCore", "1.5");
    bench::PrintRatio(recorder.times, "Delete All of 50k items in the window / without a window",
                      "BM_DeleteAllWindow", "BM_DeleteAllCore", "1.5");
    bench::PrintRatio(recorder.times, "text import of 50k lines in the window / without a window",
                      "BM_ImportWindow", "BM_ImportCore", "1.5");
    if (started) {
        fixture.app.CodeExit();
        plat::SetUi(nullptr);
        std::error_code ec;
        fs::remove_all(fixture.dir, ec);
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    return 0;
}
