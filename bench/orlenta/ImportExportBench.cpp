// The Excel import of 20,000 rows × 30 mapped columns (.xlsx and .xls) against reading the same
// cells through the workbook layer with no item logic; the export of 50,000 items × 120 fields to
// .xlsx and to text against writing the same cells or bytes without formatting; and the merge-mode
// text import (country "TR") from 10k to 50k lines, which must grow near-linearly. The peak memory
// of the run is printed at the end.
#include "Orlenta/exchange/PluExport.h"
#include "Orlenta/import/ExcelImport.h"
#include "Orlenta/import/TextImport.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "bench/BenchSupport.h"
#include "platform/FakeUi.h"
#include "platform/FileReplace.h"
#include "platform/Ini.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Folder of this process below the temp directory. main sets it before the first use; inputs,
// outputs and the sheet's configuration live in it until main removes it.
fs::path g_folder;
// Borrowed from a local of main, which sets it before the benchmarks run. Import queues its dialog
// answers here.
plat::FakeUi* g_ui = nullptr;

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

// Department, PLU number, price, then text fields up to `count` definitions.
std::vector<PluFieldDef> Structure(int count)
{
    std::vector<PluFieldDef> defs{Def(1, 'L', "Dept"), Def(2, 'L', "PLU No"), Def(6, 'L', "Price")};
    // Numbers start at 10 and leave out 16. For a count of 30 the three fixed fields are followed
    // by 27 texts, fields 10 to 37 without 16.
    for (int f = 10; static_cast<int>(defs.size()) < count && f < 120; ++f)
        if (f != 16)
            defs.push_back(Def(f, 'S', "Text " + std::to_string(f)));
    return defs;
}

// A sheet without a window, ready for import or export. main has written the ini file before this
// is called, and the host info is set before the country is loaded, so both orders matter.
std::unique_ptr<COrlentasheet> MakeSheet(int fields)
{
    auto sheet = std::make_unique<COrlentasheet>();
    SheetHostInfo info;
    info.rootPath = (g_folder / "prog").string();
    sheet->SetHostInfo(info);
    sheet->SetFieldDefs(Structure(fields));
    for (int i = 0; i < sheet->FieldDefCount(); ++i)
        sheet->MutableFieldDef(i).hidden = 0;
    sheet->LoadCountry();
    sheet->PluGrid().BuildPluColumns();
    return sheet;
}

// The column is 1-based. Row 20001 gives 4, 20001, 40007 and then texts such as "Text 20001/4":
// 20001 % 9 is 3, and 140007 % 100000 is 40007. Column 2 is the row itself, so PLU numbers don't
// repeat. The Python script in MakeWorkbooks holds the same formula; change both together.
std::string CellText(int row, int column)
{
    if (column == 1)
        return std::to_string(1 + row % 9);
    if (column == 2)
        return std::to_string(row);
    if (column == 3)
        return std::to_string(row * 7 % 100000);
    return "Text " + std::to_string(row) + "/" + std::to_string(column);
}

// The 20,000-row workbooks, written once: .xlsx by the layer, .xls by xlwt.
void MakeWorkbooks()
{
    const std::vector<PluFieldDef> defs = Structure(30);
    plat::WorkbookWriter w((g_folder / "import.xlsx").string());
    w.AddSheet("Items");
    for (std::size_t c = 0; c < defs.size(); ++c)
        w.WriteText(1, static_cast<int>(c) + 1, std::to_string(defs[c].fieldNo) + "." + defs[c].caption);
    for (int r = 2; r <= 20001; ++r)
        for (int c = 1; c <= 30; ++c)
            w.WriteText(r, c, CellText(r, c));
    w.Close();
    // xlwt counts rows and columns from 0, so the script loops over the 1-based numbers that
    // CellText takes and subtracts 1 only when it places the cell.
    const std::string script =
        "import xlwt\n"
        "wb = xlwt.Workbook(encoding='utf-8'); ws = wb.add_sheet('Items')\n"
        "heads = open('" +
        (g_folder / "heads.txt").string() +
        "').read().split('\\n')\n"
        "for c, h in enumerate(heads): ws.write(0, c, h)\n"
        "for r in range(2, 20002):\n"
        "    for c in range(1, 31):\n"
        "        v = (str(1 + r % 9) if c == 1 else str(r) if c == 2 else str(r * 7 % 100000) if c == 3 "
        "else 'Text %d/%d' % (r, c))\n"
        "        ws.write(r - 1, c - 1, v)\n"
        "wb.save('" +
        (g_folder / "import.xls").string() + "')\n";
    // Joined by newlines with none at the end: the script's split would turn a trailing one into
    // an extra empty heading.
    std::string heads;
    for (std::size_t c = 0; c < defs.size(); ++c)
        heads += (c ? "\n" : "") + std::to_string(defs[c].fieldNo) + "." + defs[c].caption;
    plat::WriteFileReplacing((g_folder / "heads.txt").string(), heads, nullptr);
    plat::WriteFileReplacing((g_folder / "make_xls.py").string(), script, nullptr);
    std::system(("/usr/bin/python3 " + (g_folder / "make_xls.py").string()).c_str());
}

// The queued answer for the import dialog: the sheet name first, then one caption per workbook
// column in column order, without the field number that the headings have in front.
std::vector<std::string> AllColumns()
{
    std::vector<std::string> answer{"Items"};
    for (const PluFieldDef& d : Structure(30))
        answer.push_back(d.caption);
    return answer;
}

void Import(benchmark::State& state, const char* file)
{
    auto sheet = MakeSheet(30);
    for (auto _ : state) {
        // The answer has to be waiting before the import asks for it, as no user is there to fill
        // in the dialog.
        g_ui->QueueDialog("Excel Import", AllColumns());
        sheet->ExcelImport().ImportExcelMapped((g_folder / file).string(), file);
        // An import that stops early would look fast, so a wrong row count voids the result.
        if (sheet->RowCount() != 20000)
            state.SkipWithError("the import did not give 20,000 rows");
    }
}

// The baseline for Import. Opening the workbook is inside the loop, and each cell is turned into
// text by the import's own VariantToText, so the ratio shows what the item logic adds.
void Parse(benchmark::State& state, const char* file)
{
    for (auto _ : state) {
        auto book = plat::Workbook::Open((g_folder / file).string());
        const plat::CellRange header = book->ReadRange(1, 1, 1, 1, 78);
        const plat::CellRange used = book->UsedRange(1);
        std::size_t bytes = 0;
        for (int r = 1; r <= used.RowCount(); ++r)
            for (int c = 1; c <= 30; ++c)
                bytes += CExcelImport::VariantToText(used.At(r, c)).size();
        benchmark::DoNotOptimize(bytes + header.Entries().size());
    }
}

void BM_ImportXlsx(benchmark::State& state)
{
    Import(state, "import.xlsx");
}
void BM_ParseXlsx(benchmark::State& state)
{
    Parse(state, "import.xlsx");
}
void BM_ImportXls(benchmark::State& state)
{
    Import(state, "import.xls");
}
void BM_ParseXls(benchmark::State& state)
{
    Parse(state, "import.xls");
}

// 50,000 items × 120 fields, shown in the grid.
COrlentasheet& ExportSheet()
{
    // Built on the first call and then shared by the export benchmarks and their baselines. They
    // call it before their timed loops, so the cost of filling it stays out of the figures.
    static std::unique_ptr<COrlentasheet> sheet = [] {
        auto s = MakeSheet(120);
        for (int i = 0; i < 50000; ++i) {
            PluRow row;
            // Values go by position but are stored under the field number: for item 5, fields 1,
            // 2, 6 and 10 get 6, 5, 35 and "Text 5/4".
            for (int j = 0; j < s->FieldDefCount(); ++j)
                row.Set(s->FieldDef(j).fieldNo, CellText(i, j + 1));
            s->AddRow(std::move(row));
        }
        // The baselines take their row count and texts from the grid, so it has to be filled
        // before they loop over it.
        s->PluGrid().ShowPluRows(false);
        return s;
    }();
    return *sheet;
}

void BM_ExportXlsx(benchmark::State& state)
{
    CPluExport exporter(ExportSheet());
    for (auto _ : state) {
        std::string error;
        if (!exporter.WriteWorkbook((g_folder / "export.xlsx").string(), &error))
            state.SkipWithError(error.c_str());
    }
}

void BM_WriteXlsxCells(benchmark::State& state)
{
    COrlentasheet& sheet = ExportSheet();
    for (auto _ : state) {
        plat::WorkbookWriter w((g_folder / "plain.xlsx").string());
        w.AddSheet("PLU");
        for (int j = 0; j < sheet.FieldDefCount(); ++j)
            w.WriteText(1, j + 1, sheet.FieldDef(j).caption);
        for (std::size_t i = 0; i < sheet.PluGrid().ItemCount(); ++i)
            for (int j = 0; j < sheet.FieldDefCount(); ++j)
                w.WriteText(static_cast<int>(i) + 2, j + 1, sheet.PluGrid().CellText(i, j + 1));
        w.Close();
    }
}

void BM_ExportText(benchmark::State& state)
{
    CPluExport exporter(ExportSheet());
    for (auto _ : state) {
        std::string error;
        if (!exporter.WriteText((g_folder / "export.txt").string(), &error))
            state.SkipWithError(error.c_str());
    }
}

void BM_WriteTextBytes(benchmark::State& state)
{
    COrlentasheet& sheet = ExportSheet();
    for (auto _ : state) {
        std::string bytes;
        for (std::size_t i = 0; i < sheet.PluGrid().ItemCount(); ++i) {
            for (int j = 0; j < sheet.FieldDefCount(); ++j) {
                bytes += sheet.PluGrid().CellText(i, j + 1);
                bytes += ',';
            }
            bytes += "\r\n";
        }
        plat::WriteFileReplacing((g_folder / "plain.txt").string(), bytes, nullptr);
    }
}

// Merge mode: n lines over n rows (every line updates its row), 20 fields each.
template <int N> void BM_MergeText(benchmark::State& state)
{
    std::string file;
    for (int i = 0; i < N; ++i) {
        char line[160];
        // Fixed columns at offsets 0, 3, 10 and 31, which the layout below repeats: item 0 is "01
        // 000001 Item 0" padded to offset 30, then a space and 000000. The numbers i + 1 differ,
        // so each line has a row of its own.
        std::snprintf(line, sizeof line, "01 %06d %-20s %06d\n", i + 1, ("Item " + std::to_string(i)).c_str(),
                      i % 999);
        file += line;
    }
    std::vector<TextFieldRange> layout{{1, "Dept", 0, 2, 1}, {2, "PLU No", 3, 6, 1}, {6, "Price", 31, 6, 1}};
    // Fields 10 to 26 all read the same 20 characters of the name, which brings the layout to 20
    // fields without longer lines.
    for (int f = 10; layout.size() < 20; ++f)
        layout.push_back({f, "Text", 10, 20, 1});
    for (auto _ : state) {
        // Untimed, a new sheet takes in the file once; the timed second import then finds the rows
        // there and updates them instead of adding.
        state.PauseTiming();
        auto sheet = MakeSheet(30);
        CTextImport first(*sheet);
        first.ImportLines(file, layout, 1);
        state.ResumeTiming();
        CTextImport(*sheet).ImportLines(file, layout, 1);
    }
}

BENCHMARK(BM_ImportXlsx)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ParseXlsx)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ImportXls)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ParseXls)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
BENCHMARK(BM_WriteXlsxCells)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
BENCHMARK(BM_ExportText)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_WriteTextBytes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_TEMPLATE(BM_MergeText, 10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_TEMPLATE(BM_MergeText, 50000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    g_folder = fs::temp_directory_path() / ("nv_import_bench_" + std::to_string(::getpid()));
    fs::create_directories(g_folder / "prog" / "config");
    fs::create_directories(g_folder / "docs" / "ZEV" / "Norvale" / "Config");
    // Set before a sheet exists, so that documents and settings come from the temporary folder and
    // not from the user's own.
    setenv("NORVALE_DOCUMENTS", (g_folder / "docs").c_str(), 1);
    plat::Ini::WriteString((g_folder / "docs/ZEV/Norvale/Config/VrkPC.ini").string(), "STARTUP", "COUNTRY",
                           "TR");
    plat::ScopedFakeUi ui;
    ui.SetDefaultAnswer(plat::IDYES); // overwrite
    g_ui = &ui;
    MakeWorkbooks();
    bench::FastestRecorder recorder(bench::FastestRecorder::Clock::Cpu); // a busy machine moves wall time
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    std::error_code ec;
    // The overload with an error code doesn't throw, so a file that can't be removed doesn't cost
    // the results printed next.
    fs::remove_all(g_folder, ec);
    bench::PrintRatio(recorder.times, "import 20k×30 .xlsx / read the same cells", "BM_ImportXlsx",
                      "BM_ParseXlsx", "2");
    bench::PrintRatio(recorder.times, "import 20k×30 .xls / read the same cells", "BM_ImportXls",
                      "BM_ParseXls", "2");
    bench::PrintRatio(recorder.times, "export 50k×120 .xlsx / write the same cells", "BM_ExportXlsx",
                      "BM_WriteXlsxCells", "2");
    bench::PrintRatio(recorder.times, "export 50k×120 text / write the same bytes", "BM_ExportText",
                      "BM_WriteTextBytes", "2");
    // Five times the lines: linear growth gives 5 and quadratic growth about 25, so 8 leaves room
    // for noise but not for a search through the rows for each line.
    bench::PrintRatio(recorder.times, "merge-mode text import 50k lines / 10k lines", "BM_MergeText<50000>",
                      "BM_MergeText<10000>", "8");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB, hence the division. It is the peak of the whole process,
    // including what is built outside the timed loops.
    std::printf("peak memory: %ld MiB\n", usage.ru_maxrss / 1024);
    return 0;
}
