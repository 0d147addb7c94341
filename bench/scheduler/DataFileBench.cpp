// The data-file job over user files (CJobEngine::MakeDataFile, mode 0) on a user file of N rows
// against its .BAK copy, in which every tenth row differs, against the plain work done directly in
// the same run: read both files, keep the rows the copy lacks through a hash set, write them as the
// data file and copy the user file over its .BAK copy. Prints the ratio to the direct work at
// 100,000 rows and the growth from 10,000 to 100,000 rows.
#include "bench/BenchSupport.h"
#include "common/scheduler/job/JobEngine.h"
#include "platform/FileReplace.h"
#include "platform/Ini.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

const char* kHeader = "\"CM\",\"VR\",0,0,0,1,0,\"x\",\"CM_VR_X\";\r\n";

// The codes tie these records together: 415005 names the row format 414005, while 414031 describes
// how a user-file row is split. Both list the columns in the order 401001, 401002, 401010, 401006,
// which is the order of the fields in the generated rows, so a change to one has to be made in all
// three places.
const char* kDefines =
    "\"DT\",\"L1\",401001,0,0,\"L\",4,0,0,0,0,\"\",\"\",\"DT_COL_DEPT\";\r\n"
    "\"DT\",\"L1\",401002,0,0,\"L\",6,0,0,0,0,\"\",\"\",\"DT_COL_PLU\";\r\n"
    "\"DT\",\"L1\",401006,0,0,\"L\",8,0,0,0,0,\"\",\"\",\"DT_COL_PRICE\";\r\n"
    "\"DT\",\"L1\",401010,0,0,\"S\",40,0,0,0,0,\"\",\"\",\"DT_COL_NAME\";\r\n"
    "\"DT\",\"CL\",410001,0,410001,\"DT_TB_ITEMS\";\r\n"
    "\"DT\",\"FS\",414031,0,410001,\"DT_FS_SPLIT\",\"%d\",401001,231009,0,\"%d\",401002,231009,0,"
    "\"%s\",401010,231009,0,\"%d\",401006,231009,0;\r\n"
    "\"DT\",\"FS\",414005,0,410001,\"DT_FS_ITEM\",\"DT,DT,414005,\",0,231001,0,\"%d,\",401001,231009,0,"
    "\"%d,\",401002,231009,0,\"\\\"%s\\\",\",401010,231009,0,\"%d;\",401006,231009,0;\r\n"
    "\"DT\",\"FF\",415005,0,0,\"DT_FF_JOB\",414005,241053,0,0;\r\n";

// The codes here have to match kDefines (415005, 414031, 410001), the file names have to match
// those TheWorld writes, and Queue and ITEMS.TXT have to match PrepareQueue.
const char* kConfig =
    "[ENVIRONMENT]\r\nVER=2.1\r\nCOUNTRY=UN\r\nFOLDER_CAPTION=Config\r\nFOLDER_CONTROL=Config\r\n"
    "FOLDER_STRUCTURE=Config\r\nFOLDER_CODE=Config\r\nFOLDER_SCALE=Config\r\n"
    "FOLDER_CONFIG=Config\r\nFOLDER_LOG=Log\r\nFILE_PROPERTY=prop.def\r\nFILE_CODE=code.def\r\n"
    "FILE_SCALE=scale.def\r\n"
    "[PP_ASS_OPTIONFILENAME]\r\nPP_ITEM_CAPTIONFILE=caption.def\r\n"
    "PP_ITEM_CONTROLFILE=control.def\r\nPP_ITEM_DEFINEFILE=define.def\r\n"
    "[PP_ASS_PROGRAMSET]\r\nPP_ITEM_LOCALFILEPATH=Queue\r\nPP_ITEM_DATAOFFILE=1\r\n"
    "PP_ITEM_DATAFILEFORMATCODE=415005\r\n"
    "[USERFILE]\r\nUSERFILE_COUNT=1\r\nUSERFILE000_NAME=ITEMS.TXT\r\nUSERFILE000_TYPE=241124\r\n"
    "USERFILE000_KIND=410001\r\nUSERFILE000_SOURCE=414031\r\nUSERFILE000_BEGINROW=1\r\n"
    "USERFILE000_ENDROW=0\r\nUSERFILE000_SEPSYMB=,\r\n";

void Write(const std::string& path, const std::string& bytes)
{
    // An ofstream does not create folders, so the parents are made first.
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before the next step reads it. Binary mode keeps "\r\n" as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct World {
    std::string dir;
    std::map<int, std::string> items, copies; // user file and .BAK bytes by row count
};

// Built on the first call and shared by both benchmarks, so they work on identical bytes and the
// building is not timed.
World& TheWorld()
{
    static World w = [] {
        World x;
        char pattern[] = "/tmp/nv-datafilebench-XXXXXX";
        // mkdtemp writes the final name into the array it is given, which is why pattern is a
        // local array and not a string literal.
        x.dir = mkdtemp(pattern) ? pattern : "";
        for (int rows : {10000, 100000}) {
            std::string items, copy;
            for (int r = 0; r < rows; ++r) {
                // Row r = 12345 becomes "13,346,Item number 12345,37035". The first two fields
                // together are unique per row, and so is the name.
                const std::string row = std::to_string(r / 1000 + 1) + "," + std::to_string(r % 1000 + 1) +
                                        ",Item number " + std::to_string(r) + "," + std::to_string(r * 3);
                items += row + "\r\n";
                // Every tenth row gets one more digit in the copy: for r = 10 the last field is 30
                // in the user file and 300 in the copy. The copy therefore lacks 1,000 of 10,000
                // rows, or 10,000 of 100,000.
                copy += (r % 10 == 0 ? row + "0" : row) + "\r\n";
            }
            x.items[rows] = items;
            x.copies[rows] = copy;
        }
        const std::string program = x.dir + "/program";
        Write(program + "/Config/Scheduler.cfg", kConfig);
        Write(program + "/Config/UN/define.def", std::string(kHeader) + kDefines);
        for (const char* name : {"caption.def", "control.def", "prop.def", "code.def"})
            Write(program + "/Config/UN/" + name, kHeader);
        Write(program + "/Config/scale.def", "");
        return x;
    }();
    return w;
}

// The queue folder with the user file and its copy, and no data file.
std::string PrepareQueue(int rows)
{
    World& w = TheWorld();
    const std::string queue = w.dir + "/program/Queue";
    // A run ends with the .BAK copy equal to the user file, so without a fresh folder the next run
    // would find no differing rows and have almost nothing to write.
    fs::remove_all(queue);
    Write(queue + "/ITEMS.TXT", w.items.at(rows));
    Write(queue + "/ITEMS.TXT.BAK", w.copies.at(rows));
    return queue;
}

void BM_DataFileEngine(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    // Cleared before Initialize, so that the settings come from the file in the bench folder.
    plat::Ini::ClearCache();
    CSchedulerInfo info;
    info.SetWorkDirectory(TheWorld().dir + "/program");
    // Loading the definitions stays outside the loop and is not part of the measured time.
    if (info.Initialize() != 1) {
        state.SkipWithError("the definitions do not load");
        return;
    }
    CJobEngine engine(info, MakeSystemJobPlatform());
    for (auto _ : state) {
        state.PauseTiming();
        PrepareQueue(rows);
        state.ResumeTiming();
        // The name of the data file is checked as well as the result, so a run that makes no file
        // is reported as an error instead of counting as a very fast one.
        if (engine.MakeDataFile("", 0) != 0 || engine.GetLastDataFile().empty())
            state.SkipWithError("no data file made");
    }
}

void BM_DataFileDirect(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string queue = PrepareQueue(rows);
        state.ResumeTiming();
        // Lookups in the set take constant time on average, so the direct work grows linearly with
        // the rows.
        std::unordered_set<std::string> sent;
        std::string line;
        {
            // The inner scope closes the copy before it is replaced below.
            std::ifstream bak(queue + "/ITEMS.TXT.BAK", std::ios::binary);
            while (std::getline(bak, line)) {
                // getline removes only the "\n", so the "\r" is taken off here and in the second
                // loop; the output adds both again.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                sent.insert(line);
            }
        }
        std::string out;
        std::ifstream in(queue + "/ITEMS.TXT", std::ios::binary);
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // For r = 10 the set holds "1,11,Item number 10,300", so "1,11,Item number 10,30" is
            // missing and goes out with the prefix "DT,DT,414005,".
            if (sent.count(line) == 0)
                out += "DT,DT,414005," + line + "\r\n";
        }
        // The copy is replaced only after the data file has been written, since || stops at the
        // first failure. The user file is read a second time for it, and that read is timed too.
        if (!plat::WriteFileReplacing(queue + "/ZEV_DIRECT.DAT", out) ||
            !plat::WriteFileReplacing(queue + "/ITEMS.TXT.BAK", Read(queue + "/ITEMS.TXT")))
            state.SkipWithError("cannot write");
    }
}

// One iteration per repetition means that each time is one whole job on a freshly prepared queue.
BENCHMARK(BM_DataFileEngine)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_DataFileDirect)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

// The fastest repetition of each benchmark and argument ("BM_DataFileEngine/100000").
class ArgRecorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // With repetitions the library also reports aggregates such as the standard deviation;
            // taken as a time, that small value would win as the fastest run.
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // Built from the function name and argument alone, because the full run name also
            // carries the iteration and repetition settings and would not match the keys used in
            // main.
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            const double t = run.GetAdjustedRealTime();
            const auto it = times.find(name);
            if (it == times.end() || t < it->second)
                times[name] = t;
        }
        // The base class still prints the usual console table.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    ArgRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    // With an error code, a failed removal does not throw and the ratios are still printed.
    std::error_code ec;
    fs::remove_all(TheWorld().dir, ec);
    bench::PrintRatio(
        recorder.times,
        "data file of a 100,000-row user file against its .BAK copy / hash-set compare and write",
        "BM_DataFileEngine/100000", "BM_DataFileDirect/100000", "2");
    // For ten times the rows, linear work gives a ratio near 10 and quadratic work one near 100;
    // 20 lies between them.
    bench::PrintRatio(recorder.times, "data file growth from 10,000 to 100,000 user-file rows",
                      "BM_DataFileEngine/100000", "BM_DataFileEngine/10000", "20");
    return 0;
}
