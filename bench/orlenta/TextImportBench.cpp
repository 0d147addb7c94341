// The position-layout text import (replace mode) of the most lines an import reads, 1,048,576
// lines of department 1 and a PLU number of their own (1 up: an import takes each key once) into a
// 30-field structure shown in the grid, against the same import of a tenth of them: the cost per row must not
// grow with the rows (target ratio <= 12). The peak memory of the run is printed at the end (run it alone,
// with
// --benchmark_filter, to see one size's peak).
#include "Orlenta/import/TextImport.h"
#include "Orlenta/import/TextLines.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "bench/BenchSupport.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path g_folder;

PluFieldDef Def(int field, char storage, std::string caption)
{
    PluFieldDef d;
    d.identifier = static_cast<std::uint16_t>(field);
    d.caption = std::move(caption);
    d.pValue = static_cast<std::uint16_t>(field);
    d.fieldNo = static_cast<std::uint16_t>(field);
    d.storageType = storage;
    d.maximum = 9999999;
    d.length = 40;
    d.modelUse = "111111111";
    return d;
}

std::unique_ptr<COrlentasheet> MakeSheet()
{
    std::vector<PluFieldDef> defs{Def(1, 'L', "Dept"), Def(2, 'L', "PLU No"), Def(6, 'L', "Price")};
    for (int f = 10; defs.size() < 30; ++f)
        if (f != 16)
            defs.push_back(Def(f, 'S', "Text " + std::to_string(f)));
    auto sheet = std::make_unique<COrlentasheet>();
    SheetHostInfo info;
    info.rootPath = (g_folder / "prog").string();
    sheet->SetHostInfo(info);
    sheet->SetFieldDefs(defs);
    for (int i = 0; i < sheet->FieldDefCount(); ++i)
        sheet->MutableFieldDef(i).hidden = 0;
    sheet->LoadCountry();
    sheet->PluGrid().BuildPluColumns();
    return sheet;
}

template <std::size_t N> void BM_LayoutImport(benchmark::State& state)
{
    // "1 0000001": the department at 0, the PLU number (7 digits: up to 9,999,999) at 2.
    std::string file;
    file.reserve(10 * N);
    char line[16];
    for (std::size_t i = 1; i <= N; ++i) {
        std::snprintf(line, sizeof line, "1 %07zu\n", i);
        file += line;
    }
    const std::vector<TextFieldRange> layout{{1, "Dept", 0, 1, 1}, {2, "PLU No", 2, 7, 1}};
    for (auto _ : state) {
        state.PauseTiming();
        auto sheet = MakeSheet();
        state.ResumeTiming();
        CTextImport(*sheet).ImportLines(file, layout, 1);
        if (sheet->RowCount() != N) {
            // The loop ends here: a skipped benchmark may not pause or resume its timing again.
            state.SkipWithError("the import did not give every row");
            break;
        }
        state.PauseTiming();
        sheet.reset();
        state.ResumeTiming();
    }
}

BENCHMARK_TEMPLATE(BM_LayoutImport, orlenta::kMaxImportRows / 10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_TEMPLATE(BM_LayoutImport, orlenta::kMaxImportRows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    g_folder = fs::temp_directory_path() / ("nv_textimport_bench_" + std::to_string(::getpid()));
    fs::create_directories(g_folder / "prog" / "config");
    fs::create_directories(g_folder / "docs" / "ZEV" / "Norvale" / "Config");
    setenv("NORVALE_DOCUMENTS", (g_folder / "docs").c_str(), 1);
    plat::ScopedFakeUi ui;
    bench::FastestRecorder recorder(bench::FastestRecorder::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(g_folder, ec);
    bench::PrintRatio(recorder.times, "layout text import 1,048,576 lines / 104,857 lines",
                      "BM_LayoutImport<orlenta::kMaxImportRows>",
                      "BM_LayoutImport<orlenta::kMaxImportRows / 10>", "12");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %ld MiB\n", usage.ru_maxrss / 1024);
    return 0;
}
