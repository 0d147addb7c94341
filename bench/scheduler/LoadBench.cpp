// Loading the shipped definition set plus a generated define file of 20,000 records, against
// reading and splitting the same bytes into tokens without building any table.
#include "bench/BenchSupport.h"
#include "common/scheduler/SchedulerInfo.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kGeneratedRecords = 20000;

struct Folder {
    fs::path root;
    std::vector<fs::path> files; // everything the engine reads: settings, five definition files, scale file
};

// Appends kGeneratedRecords define records of the kinds a define file mostly holds: column
// defines, line layouts over several lines and file formats.
void AppendGeneratedDefines(const fs::path& file)
{
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << "\n// generated for the benchmark\n";
    for (int i = 0; i < kGeneratedRecords; ++i) {
        const int id = 420000 + i;
        switch (i % 5) {
        case 0:
        case 1:
        case 2:
            out << "\"DT\",\"L1\"," << id << ",0,0,\"" << (i % 2 ? "S" : "L") << "\"," << (i % 40 + 1)
                << ",0,0,0,0,\"\",\"\",\"DT_BENCH_COLUMN_" << i << "\";\n";
            break;
        case 3:
            out << "\"DT\",\"FS\"," << id << ",0,0,\"DT_BENCH_LINE_" << i << "\",\n"
                << "    \"DT,DT," << id << ",\",0,0,0,\n"
                << "    \"%d,\",402041,0,0,\n"
                << "    \"\\\"%s\\\";\",402043,0,0;\n";
            break;
        default:
            out << "\"DT\",\"FF\"," << id << ",0,0,\"DT_BENCH_FORMAT_" << i << "\",414001,241051,0,0,"
                << (id - 1) << ",241053,0,0;\n";
            break;
        }
    }
}

Folder MakeFolder()
{
    char pattern[] = "/tmp/nv-bench-scheduler-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    Folder f;
    f.root = pattern;
    const fs::path config = f.root / "config";
    fs::copy(fs::path(NV_SOURCE_DIR) / "resources" / "config", config, fs::copy_options::recursive);
    AppendGeneratedDefines(config / "UN" / "Define.def");
    f.files = {config / "Scheduler.cfg",     config / "UN" / "Caption.def",  config / "UN" / "Control.def",
               config / "UN" / "Define.def", config / "UN" / "Property.def", config / "UN" / "Code.def",
               config / "UN" / "Scale.def"};
    return f;
}

Folder& TheFolder()
{
    static Folder folder = MakeFolder();
    return folder;
}

// The baseline: read every file line by line, strip trailing blanks and split each line into
// tokens by the record grammar (quotes, escapes, ',' and ';', comments), keeping nothing.
std::size_t ReadAndSplit(const std::vector<fs::path>& files)
{
    std::size_t tokens = 0;
    std::string line, token;
    std::vector<std::string> record;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        while (std::getline(in, line)) {
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
                line.pop_back();
            bool quoted = false;
            token.clear();
            for (std::size_t i = 0; i < line.size(); ++i) {
                const char c = line[i];
                if (c == '"') {
                    quoted = !quoted;
                } else if (quoted && c == '\\') {
                    if (i + 1 < line.size())
                        token += line[++i];
                } else if (quoted) {
                    token += c;
                } else if (c == ',' || c == ';') {
                    record.push_back(token);
                    token.clear();
                    if (c == ';') {
                        tokens += record.size();
                        record.clear();
                    }
                } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
                    break;
                } else if (c != ' ' && c != '\t' && c != '/') {
                    token += c;
                }
            }
        }
    }
    return tokens;
}

void BM_ReadAndSplit(benchmark::State& state)
{
    const auto& files = TheFolder().files;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadAndSplit(files));
}

void BM_Initialize(benchmark::State& state)
{
    CSchedulerInfo info;
    info.SetWorkDirectory(TheFolder().root.string());
    for (auto _ : state) {
        const int result = info.Initialize();
        if (result != 1) {
            state.SkipWithError("Initialize did not load the set");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.counters["defines"] = static_cast<double>(info.GetDefineTable().GetRecordCount());
}

// The tables alone: the settings file and the definition files, without emptying the tables before
// (Reset runs outside the timing) and without the property pages.
void BM_LoadDefinitions(benchmark::State& state)
{
    CSchedulerInfo info;
    info.SetWorkDirectory(TheFolder().root.string());
    for (auto _ : state) {
        state.PauseTiming();
        info.Reset(0);
        state.ResumeTiming();
        const int result = info.LoadDefinitions({});
        if (result != 1) {
            state.SkipWithError("LoadDefinitions did not load the set");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}

// Repetitions: the ratio lines compare the fastest repetition of each, which keeps a busy machine's
// noise out of the comparison (the same rule for the baseline and the engine).
BENCHMARK(BM_ReadAndSplit)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Initialize)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LoadDefinitions)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    // CPU time: steadier than wall time on a busy machine; both sides are single-threaded.
    bench::FastestRecorder recorder(bench::FastestRecorder::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(TheFolder().root, ec);
    int missing = 0;
    const auto line = [&](const char* what, const char* name) {
        if (!bench::PrintRatio(recorder.times, what, name, "BM_ReadAndSplit", "3"))
            ++missing;
    };
    line("Initialize (shipped set + 20k defines) / read+split, cpu time", "BM_Initialize");
    line("LoadDefinitions without reset and property pages / read+split, cpu time", "BM_LoadDefinitions");
    return missing ? 1 : 0;
}
