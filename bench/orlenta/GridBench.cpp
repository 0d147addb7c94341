// The item grid on 10,000 and 50,000 items: showing every row, a find that lists every row, a
// numeric sort of the price column and the local delete of every second item. Each is printed as
// its growth from 10k to 50k items (5 times the items: about 6 for n log n, 25 for quadratic).
#include "Orlenta/grid/PluGrid.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "bench/BenchSupport.h"
#include "platform/FakeUi.h"
#include "tests/Orlenta/SmallStructure.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using orltest::Def;

// The first argument is the field number, which MakeSheet uses to set values and the benchmarks
// use to find columns. The numbers have gaps, so a field number is not a position in this list.
// MakeSheet sets a value for every field listed here, so a new one needs a value there too.
std::vector<PluFieldDef> Structure()
{
    return {Def(1, 'L', "Dept"),
            Def(2, 'L', "PLU No", 999999),
            Def(3, 'S', "Item code", 0, 0, 12),
            Def(4, 'B', "Type"),
            Def(5, 'B', "Unit"),
            Def(6, 'L', "Price", 9999999),
            Def(9, 'B', "Group"),
            Def(10, 'S', "Name", 0, 0, 40),
            Def(11, 'L', "Sell-by days", 999),
            Def(13, 'L', "Weight", 99999),
            Def(16, 'L', "Packed", 999999),
            Def(30, 'S', "Name 2", 0, 0, 40),
            Def(31, 'S', "Name 3", 0, 0, 40)};
}

// A sheet without a window or database, its rows made up, every field shown.
std::unique_ptr<COrlentasheet> MakeSheet(int items)
{
    auto sheet = std::make_unique<COrlentasheet>();
    sheet->SetFieldDefs(Structure());
    // Done before BuildPluColumns below, so the columns are built with no field hidden.
    for (int i = 0; i < sheet->FieldDefCount(); ++i)
        sheet->MutableFieldDef(i).hidden = 0;
    // The fixed seed makes every sheet of a given size identical, so repetitions work on the same
    // data. Each row draws three numbers in the same order, so the first 10,000 rows of the large
    // sheet equal the small sheet.
    std::srand(7);
    for (int i = 0; i < items; ++i) {
        PluRow row;
        row.Set(1, "01. Meat");
        row.Set(2, std::to_string(i + 1));
        // Item codes run from "01100000" to "01149999" for 50,000 items: all different and 8
        // characters long, within the field's 12.
        row.Set(3, "01" + std::to_string(100000 + i));
        row.Set(4, "1. Weight");
        row.Set(5, "1. 1 kg");
        row.Set(6, std::to_string(std::rand() % 100000));
        row.Set(9, "01. Beef");
        row.Set(10, "Item " + std::to_string(std::rand()));
        row.Set(11, "3");
        // Only 5,000 different weights exist, so with 50,000 items about ten rows share each one
        // and the numeric sort meets many ties.
        row.Set(13, std::to_string(std::rand() % 5000));
        row.Set(16, "241231");
        row.Set(30, "second line");
        row.Set(31, "");
        sheet->AddRow(std::move(row));
    }
    sheet->PluGrid().BuildPluColumns();
    sheet->PluGrid().ShowPluRows(false);
    return sheet;
}

// MakeSheet has already shown the rows once, so the timed calls show them again in a grid that is
// filled.
template <int N> void BM_Show(benchmark::State& state)
{
    auto sheet = MakeSheet(N);
    for (auto _ : state)
        sheet->PluGrid().ShowPluRows(false);
    benchmark::DoNotOptimize(sheet->PluGrid().ItemCount());
}

template <int N> void BM_FindAll(benchmark::State& state)
{
    auto sheet = MakeSheet(N);
    // Empty criteria leave no row out, so the find handles all N items. They are set once, outside
    // the timed loop.
    sheet->PluGrid().SetFindCriteria({});
    for (auto _ : state)
        sheet->PluGrid().OnFindPlu();
    benchmark::DoNotOptimize(sheet->PluGrid().ItemCount());
}

template <int N> void BM_SortNumeric(benchmark::State& state)
{
    // A click on the price header, then on the weight header, and so on: every sort starts from
    // the order of the other column.
    auto sheet = MakeSheet(N);
    CPluGrid& grid = sheet->PluGrid();
    // The sort takes a column position, not a field number, so price (6) and weight (13) are
    // looked up first.
    const int columns[2] = {grid.GetFieldColumn(6), grid.GetFieldColumn(13)};
    int turn = 0;
    for (auto _ : state) {
        grid.SortPluListNumeric(columns[turn], true, 0, -1);
        // Switches between 0 and 1. The 20 iterations registered below give ten sorts by price and
        // ten by weight, beginning with price.
        turn ^= 1;
    }
}

// Deleting uses up the rows, so each pass needs a fresh sheet. Building, sorting, checking and
// destroying it all happen with the timer paused, and only OnDeletePlu is timed.
template <int N> void BM_DeleteHalf(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto sheet = MakeSheet(N);
        CPluGrid& grid = sheet->PluGrid();
        // The names end in random numbers, so after this sort the list is no longer in item number
        // order. Checking every second line then picks items scattered over the numbers instead of
        // a regular pattern.
        grid.SortPluListText(grid.GetFieldColumn(10), true, 0, -1);
        for (std::size_t i = 0; i < grid.ItemCount(); i += 2)
            grid.SetChecked(i, true);
        state.ResumeTiming();
        grid.OnDeletePlu(false); // the prompts answer Yes
        state.PauseTiming();
        if (sheet->RowCount() != static_cast<std::size_t>(N / 2))
            state.SkipWithError("wrong number of rows left");
        // Destroyed here while the timer is still paused; left to the end of the scope, the
        // destruction would come after ResumeTiming and be measured. grid refers into the sheet
        // and must not be used after this.
        sheet.reset();
        state.ResumeTiming();
    }
}

BENCHMARK_TEMPLATE(BM_Show, 10000)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK_TEMPLATE(BM_Show, 50000)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK_TEMPLATE(BM_FindAll, 10000)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK_TEMPLATE(BM_FindAll, 50000)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK_TEMPLATE(BM_SortNumeric, 10000)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK_TEMPLATE(BM_SortNumeric, 50000)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK_TEMPLATE(BM_DeleteHalf, 10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_TEMPLATE(BM_DeleteHalf, 50000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path docs = fs::temp_directory_path() / ("nv_grid_bench_" + std::to_string(::getpid()));
    fs::create_directories(docs);
    // Set before the benchmarks create any sheet, so they all run with the temporary folder in the
    // environment.
    setenv("NORVALE_DOCUMENTS", docs.c_str(), 1);
    // Has to exist before the benchmarks run, because the delete raises prompts that need an
    // answer without a user.
    plat::ScopedFakeUi ui;
    bench::FastestRecorder recorder(bench::FastestRecorder::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(docs, ec);
    // The 8 lies between the growth of about 6 expected for n log n (5 x 10.8 / 9.2 = 5.9) and the
    // 25 of quadratic work, so it leaves room for noise but still tells the two apart.
    bench::PrintRatio(recorder.times, "show 50k items / show 10k items", "BM_Show<50000>", "BM_Show<10000>",
                      "8");
    bench::PrintRatio(recorder.times, "find-all 50k items / 10k items", "BM_FindAll<50000>",
                      "BM_FindAll<10000>", "8");
    bench::PrintRatio(recorder.times, "numeric sort 50k items / 10k items", "BM_SortNumeric<50000>",
                      "BM_SortNumeric<10000>", "8");
    bench::PrintRatio(recorder.times, "delete half of 50k items / of 10k items", "BM_DeleteHalf<50000>",
                      "BM_DeleteHalf<10000>", "8");
    return 0;
}
