#pragma once
// What the benchmark programs share: interleaved repetitions, the fastest time of every benchmark,
// and the `ratio: <what> = <value> (target <= <target>)` lines comparing two of them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Initializes Google Benchmark with repetitions taking turns, so a change in the machine's load hits
// every compared benchmark alike. False when the command line has arguments it does not know.
inline bool InitializeInterleaved(int argc, char** argv)
{
    static std::vector<char*> args;
    args.assign(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    argc = static_cast<int>(args.size());
    benchmark::Initialize(&argc, args.data());
    return !benchmark::ReportUnrecognizedArguments(argc, args.data());
}

// Keeps the fastest time per iteration (real or CPU) of every benchmark over its repetitions.
class FastestRecorder : public benchmark::ConsoleReporter {
public:
    enum class Clock { Real, Cpu };
    explicit FastestRecorder(Clock clock) : m_clock(clock) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.run_name.function_name;
            const double t = m_clock == Clock::Cpu ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
            auto it = times.find(name);
            if (it == times.end() || t < it->second)
                times[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;

private:
    Clock m_clock;
};

// Prints the ratio line of benchmark `ours` against benchmark `base` ("n/a" when either did not run);
// `target` is printed as given. False for "n/a".
inline bool PrintRatio(const std::map<std::string, double>& times, const char* what, const char* ours,
                       const char* base, const char* target)
{
    const auto a = times.find(ours);
    const auto b = times.find(base);
    if (a == times.end() || b == times.end() || b->second <= 0) {
        std::printf("ratio: %s = n/a (target <= %s)\n", what, target);
        return false;
    }
    std::printf("ratio: %s = %.2f (target <= %s)\n", what, a->second / b->second, target);
    return true;
}

} // namespace bench
