// The put run's reports: 10 scales x 50,000 records, each a PutProgressRecord sent by another thread
// on the copy-data channel, taken on the loop thread by the data manager (checked, one transmit-log
// line, one progress message to the dialog's model), against the same records through a bare socket
// pair whose reader writes the same log lines with plain formatting.
#include "bench/BenchSupport.h"
#include "common/include/PutProgress.h"
#include "main/data/MenuData.h"
#include "platform/CopyData.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each scale gets 50,000 steps and one final, so a run is 10 x 50,001 = 500,010 records.
constexpr int kScales = 10;
constexpr int kRecords = 50000;

struct Fixture {
    fs::path root;
};

// The fixture is a function-local static: the first call builds the folders and settings, later
// calls return the same object. main makes that first call before the benchmarks, so none of the
// setup falls into a measured run.
Fixture& Data()
{
    static Fixture f = [] {
        Fixture fx;
        char pattern[] = "/tmp/nv-bench-put-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern has to be a writable array and
        // holds the real folder name afterwards.
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        fx.root = pattern;
        fs::create_directories(fx.root / "program");
        fs::copy(fs::path(NV_SOURCE_DIR) / "resources" / "config", fx.root / "program" / "config",
                 fs::copy_options::recursive);
        fs::create_directories(fx.root / "documents" / "ZEV" / "Norvale" / "Config");
        // This changes the copied config, so the source tree stays as it is, and puts the log
        // folder under the root that main removes at the end.
        plat::Ini::WriteString((fx.root / "program" / "config" / "Scheduler.cfg").string(), "ENVIRONMENT",
                               "FOLDER_LOG", (fx.root / "Log").string());
        setenv("NORVALE_RUNTIME_DIR", fx.root.c_str(), 1);
        return fx;
    }();
    return f;
}

std::string Address(int scale)
{
    return "127.0.0." + std::to_string(scale + 2);
}

// The records the uploader sends: for each record a step of every scale, then a final of each.
std::vector<std::pair<PutProgressRecord, std::size_t>> Reports()
{
    std::vector<std::pair<PutProgressRecord, std::size_t>> out;
    out.reserve(kScales * (kRecords + 1));
    for (int r = 1; r <= kRecords; ++r)
        for (int s = 0; s < kScales; ++s) {
            PutProgressRecord rec;
            // The returned size is kept beside the record because both senders pass it as the
            // number of bytes to send, not sizeof rec.
            const std::size_t size =
                MakePutProgress(rec, PUT_ACTION_STEP, PUT_STATUS_SUCCESS, r, r + 4, Address(s), "");
            out.emplace_back(rec, size);
        }
    // The finals come after every step, so no scale is reported complete while steps of another
    // are still to be sent. The last record of the run is scale 9's final.
    for (int s = 0; s < kScales; ++s) {
        PutProgressRecord rec;
        const std::size_t size =
            MakePutProgress(rec, PUT_ACTION_FINAL, PUT_STATUS_COMPLETE, kRecords, 0, Address(s), "done");
        out.emplace_back(rec, size);
    }
    return out;
}

void BM_PutRunReports(benchmark::State& state)
{
    Fixture& fx = Data();
    // Declared first and so destroyed last, after the data manager, the message target and the
    // channel built below.
    plat::PlainEventLoop loop;
    plat::ScopedFakeUi ui;
    const auto reports = Reports();
    CMenuData data(CSettings::For((fx.root / "program").string(), (fx.root / "documents").string()));
    data.InitScheduler();
    std::vector<DownloadScaleEntry> scales(kScales);
    for (int s = 0; s < kScales; ++s) {
        // Zeroing the whole entry first leaves every field not set below at zero.
        std::memset(&scales[s], 0, sizeof scales[s]);
        scales[s].byLinkKind = 1;
        std::snprintf(scales[s].szAddress, sizeof scales[s].szAddress, "%s", Address(s).c_str());
        scales[s].nModel = 300;
    }
    data.SetScaleList(scales);
    // Rows are numbered 1 to 50,000, the same range as r in Reports, so each step number has a
    // row: r = 1 goes with rows[0], "Item 1".
    std::vector<PluRow> rows(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        rows[i].Set(1, "1");
        rows[i].Set(2, std::to_string(i + 1));
        rows[i].Set(3, "Item " + std::to_string(i + 1));
    }
    data.Plu().Rows() = std::move(rows);

    // Stands in for the main window. A notification with w == 10 carries the dialog's window
    // handle in l, and a copy-data message carries a pointer to the record, which is handed on
    // before the handler returns. The lambda holds data by reference, so data must be declared
    // before view and outlive it.
    plat::MessageTarget view([&](unsigned msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        if (msg == WM_COMM_NOTIFY && w == 10)
            data.SetProgressWindow(static_cast<plat::Handle>(l));
        else if (msg == plat::WM_COPYDATA) {
            const auto* cds = reinterpret_cast<const plat::CopyDataStruct*>(l);
            data.OnPutCopyData(cds->lpData, cds->cbData);
        }
        return 1;
    });
    data.Attach(view.handle(), nullptr);
    plat::CopyDataReceiver channel(view.handle(), sizeof(PutProgressRecord));
    if (!channel.Open()) {
        state.SkipWithError("no channel");
        return;
    }
    for (auto _ : state) {
        // Each run a new put run: the dialog is open while the reports arrive.
        data.SetPutDialogRunner([&](CCommStatusModel& model, const CMenuData::PutDialogSetup& s) {
            model.Start(s.mode, s.recordsPerScale,
                        s.linkType); // announces the dialog (no uploader: 1 is not routed)
            // The sender needs its own thread because this one is busy in RunUntil taking the
            // records. If Connect fails nothing is sent, RunUntil ends only at its limit, and the
            // DoneScales check then reports the run as failed.
            std::thread sender([&] {
                plat::CopyDataSender out;
                if (!out.Connect(std::to_string(channel.ChannelId())))
                    return;
                for (const auto& [rec, size] : reports)
                    out.Send(0, &rec, size);
            });
            loop.RunUntil([&] { return !data.IsPutRunActive(); }, 600000);
            // Joined only after the loop has run. This thread takes the records, so waiting for
            // the sender first would leave the channel without a reader.
            sender.join();
            if (model.DoneScales() != kScales)
                state.SkipWithError("not every scale ended");
            model.Cancel();
        });
        data.StartPutDownload(2);
    }
}

// The same records through a socket pair; the reader writes the same log lines plainly.
void BM_BareSocketAndLog(benchmark::State& state)
{
    Fixture& fx = Data();
    const auto reports = Reports();
    for (auto _ : state) {
        int sv[2];
        // SOCK_SEQPACKET keeps record boundaries and order: one send arrives as one recv, so got
        // is the size of exactly one record and no framing is needed.
        socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv);
        std::thread sender([&] {
            for (const auto& [rec, size] : reports)
                send(sv[0], &rec, size, MSG_NOSIGNAL);
            // Closing this end is what stops the reader: once the queued records are read, recv
            // returns 0 and the loop below ends. Without it the reader would wait forever.
            close(sv[0]);
        });
        std::FILE* log = std::fopen((fx.root / "bare.log").c_str(), "wb");
        PutProgressRecord rec;
        std::size_t n = 0;
        ssize_t got;
        while ((got = recv(sv[1], &rec, sizeof rec, 0)) > 0) {
            PutProgress p;
            if (!ReadPutProgress(&rec, static_cast<std::size_t>(got), p))
                continue;
            std::fprintf(log,
                         "2024-05-06 07:08:09,\"Norvale\",0,0,599104,%d,%d,\"%s\",%d,%d,\"%s\",\"%s\"\r\n",
                         p.nAction, p.nStatus, p.address.c_str(), p.nValue, p.nLineNo,
                         "DT,DT,414005,1,1,\\\"Item 1\\\",0,0,0", p.message.c_str());
            // Flushing after each record hands every line to the system by itself instead of in
            // large blocks, so the cost of a write per record is part of this baseline.
            std::fflush(log);
            ++n;
        }
        std::fclose(log);
        sender.join();
        close(sv[1]);
        benchmark::DoNotOptimize(n);
    }
}

// The work is spread over two threads, so both benchmarks are timed by the wall clock, and main's
// recorder compares the same clock. One iteration is one complete run of all the records.
BENCHMARK(BM_PutRunReports)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_BareSocketAndLog)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    Data();
    bench::FastestRecorder recorder(bench::FastestRecorder::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    std::error_code ec;
    // Data() still returns the fixture built at the start. The error_code form does not throw, so
    // a folder that cannot be removed does not keep the ratio from being printed.
    fs::remove_all(Data().root, ec);
    bench::PrintRatio(recorder.times, "put run, 10 scales x 50,000 reports / bare socket pair and log lines",
                      "BM_PutRunReports", "BM_BareSocketAndLog", "2");
    return 0;
}
