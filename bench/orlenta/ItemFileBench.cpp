// The FTP scales' item text file of 10,000 items: writing it from transfer records and reading it back
// into received items, against a plain write of the same bytes and a plain read that cuts the same
// bytes into lines and fields.
#include "Orlenta/exchange/PluTextFile.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Times two pairs of loops over one shared Fixture, which holds the records, the text FormatFile
// makes of them and a folder for the files. The plain loops work on that stored text, while the
// item loops go through CPluTextFile. main builds the fixture before the run and afterwards sets
// each item loop against its plain partner by name.
constexpr int kItems = 10000;

// Zeroes the field, then copies at most size - 1 bytes, so the text always ends in a zero byte.
// With size 8, "Item name 0" is kept as "Item na". A size of 0 is not allowed, since size - 1
// would wrap.
void SetText(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

struct Fixture {
    std::vector<PLU_TRANSFER_RECORD> records;
    std::string text;
    fs::path dir;
    Fixture()
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/nv-itemfile-bench-XXXXXX";
        dir = ::mkdtemp(pattern) ? fs::path(pattern) : fs::temp_directory_path();
        records.resize(kItems);
        for (int i = 0; i < kItems; ++i) {
            PLU_TRANSFER_RECORD& r = records[static_cast<std::size_t>(i)];
            std::memset(&r, 0, sizeof r);
            r.wDeptNo = 1;
            r.nPluNo = i + 1;
            r.nField006 = 100 + i;
            SetText(r.szField010, sizeof r.szField010, "Item name " + std::to_string(i));
            // The line break is part of the value, yet BM_ReadItemFile still expects one item per
            // record.
            SetText(r.szField030, sizeof r.szField030, "second\r\nline");
            SetText(r.szField101, sizeof r.szField101, "picture" + std::to_string(i) + ".jpg");
            // A quarter of the records, 2,500 of 10,000, carry a long text, so line lengths vary.
            if (i % 4 == 0) {
                const std::string ingredients(300, 'i');
                SetText(r.szField099, sizeof r.szField099, ingredients);
                r.wField099Length = static_cast<uint16_t>(ingredients.size());
            }
        }
        // Must follow the loop, because Source() hands out the records as they stand.
        text = CPluTextFile::FormatFile(kPluTextDownload, Source());
    }
    ~Fixture()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    CPluTextFile::RecordSource Source() const
    {
        // The position is shared by copies of the callable, while each call of Source() starts
        // again at the first record. The callable keeps this, so it must not outlive the fixture.
        auto at = std::make_shared<std::size_t>(0);
        return [this, at](PLU_TRANSFER_RECORD& r) {
            if (*at >= records.size())
                return false;
            r = records[(*at)++];
            return true;
        };
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
};

Fixture& Data()
{
    static Fixture f;
    return f;
}

void BM_WriteRaw(benchmark::State& state)
{
    const Fixture& d = Data();
    for (auto _ : state) {
        const std::string part = d.Path("raw.txt.part");
        std::FILE* f = std::fopen(part.c_str(), "wb");
        if (!f || std::fwrite(d.text.data(), 1, d.text.size(), f) != d.text.size())
            state.SkipWithError("raw write");
        if (f)
            std::fclose(f);
        std::rename(part.c_str(), d.Path("raw.txt").c_str());
    }
}

void BM_WriteItemFile(benchmark::State& state)
{
    const Fixture& d = Data();
    // Each pass needs a new Source(), as a used one has no records left.
    for (auto _ : state)
        if (!CPluTextFile::WriteFile(d.Path("items.txt"), kPluTextDownload, d.Source()))
            state.SkipWithError("item file write");
}

void BM_ReadRaw(benchmark::State& state)
{
    const Fixture& d = Data();
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before the first timed read.
    std::ofstream(d.Path("read.txt"), std::ios::binary) << d.text;
    for (auto _ : state) {
        std::ifstream in(d.Path("read.txt"), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        const std::string bytes = s.str();
        std::vector<std::string> fields;
        std::size_t start = 0, count = 0;
        while (start < bytes.size()) {
            std::size_t end = bytes.find('\n', start);
            // A last line without a line feed runs to the end of the bytes; start then passes the
            // size and the loop ends.
            if (end == std::string::npos)
                end = bytes.size();
            const std::string line = bytes.substr(start, end - start);
            fields.clear();
            std::size_t f = 0;
            // Empty fields count too: "a|b|" gives three fields, the last one empty.
            for (;;) {
                const std::size_t bar = line.find('|', f);
                fields.push_back(line.substr(f, bar == std::string::npos ? std::string::npos : bar - f));
                if (bar == std::string::npos)
                    break;
                f = bar + 1;
            }
            count += fields.size();
            start = end + 1;
        }
        // Keeps the count in use, so the compiler cannot drop the cutting as dead work.
        benchmark::DoNotOptimize(count);
    }
}

void BM_ReadItemFile(benchmark::State& state)
{
    const Fixture& d = Data();
    std::ofstream(d.Path("read.txt"), std::ios::binary) << d.text;
    // Shared by all passes, so the size check holds on later passes only if ReadFile replaces the
    // old contents.
    std::vector<ReceivedPluItem> items;
    for (auto _ : state) {
        if (!CPluTextFile::ReadFile(d.Path("read.txt"), 1252, items) || items.size() != kItems)
            state.SkipWithError("item file read");
    }
}

BENCHMARK(BM_WriteRaw)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_WriteItemFile)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ReadRaw)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ReadItemFile)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    Data();
    bench::FastestRecorder recorder(bench::FastestRecorder::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    // Both names must match registered benchmarks, or there are no times to compare.
    bench::PrintRatio(recorder.times, "write a 10k-item file from records / plain write of its bytes",
                      "BM_WriteItemFile", "BM_WriteRaw", "25");
    bench::PrintRatio(recorder.times, "read a 10k-item file into items / plain cut into lines and fields",
                      "BM_ReadItemFile", "BM_ReadRaw", "25");
    return 0;
}
