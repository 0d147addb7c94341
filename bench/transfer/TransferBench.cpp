// A download of 2,000 items to 10 simulated PX300s over loopback through the whole road (the transfer
// engine, the host's network control, the communication library, the PX300 interpreter, TCP), against
// a bare client that drives the same simulated printers with the same frames, one request in flight
// per printer, in the same run. Also prints the user-interface thread's time per reply (the engine's
// reply handling including the next request's hand-over).
#include "bench/BenchSupport.h"
#include "common/include/PluginApi.h"
#include "main/comm/INetView.h"
#include "main/comm/Netctrl.h"
#include "platform/EventLoop.h"
#include "platform/Ini.h"
#include "tests/Orlenta/TransferFakes.h"
#include "tests/peers/Px300TcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace {

constexpr int kScales = 10;
constexpr int kItems = 2000;

// Receives what the network control reports and passes write replies on to the engine under a
// clock. The engine pointer is not tested for null, so Rig sets it before the first download can
// bring a write reply.
class Routing : public INetView {
public:
    void OnRecvData(const INTERPRETER_PACKET& p) override
    {
        const auto t0 = std::chrono::steady_clock::now();
        if (p.wCommand == IP_CMD_WRITE)
            engine->OnDownloadReply(p);
        uiNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                    .count();
        // Counts packets of every command, also those not passed to the engine, so the average
        // printed in main is per packet received.
        ++replies;
    }
    void CallSetNetStatus(int, const ScaleNetInfo&) override {}
    void SendNetList() override {}
    void OnTransferDelete() override {}
    void OnSerialDataRecv(int, char, const void*, int) override {}
    void OnSerialResult(int, int, char, char, int) override {}
    void CallCodeWrite(int, int, int, int, const void*, int) override {}
    CTransferEngine* engine = nullptr;
    long long uiNs = 0;
    long long replies = 0;
};

// The host link with the time of each hand-over counted (the network control and the library's copy).
class TimedHost : public ITransferHost {
public:
    explicit TimedHost(ITransferHost& inner) : m_inner(inner) {}
    // Times only this call and passes the host's answer through unchanged, so the engine behaves
    // as it would without the wrapper. A refused packet counts as a call too.
    bool SendCommand(const INTERPRETER_PACKET& packet) override
    {
        const auto t0 = std::chrono::steady_clock::now();
        const bool taken = m_inner.SendCommand(packet);
        ns += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                  .count();
        ++calls;
        return taken;
    }
    void SendRawFrame(uint32_t wParam, const char* bytes) override { m_inner.SendRawFrame(wParam, bytes); }
    void LocalEvent(int wParam, int lParam) override { m_inner.LocalEvent(wParam, lParam); }
    long long ns = 0;
    long long calls = 0;

private:
    ITransferHost& m_inner;
};

// Everything one download needs: the simulated printers, the network control, the host link and
// the engine. The constructor writes a configuration, starts the servers, links the parts and
// makes one recording download. An early return leaves ok false, which both benchmarks test before
// they touch anything else.
struct Rig {
    Px300Sim sims[kScales];
    std::unique_ptr<Px300TcpServer> servers[kScales];
    std::string dir;
    plat::PlainEventLoop loop;
    Routing view;
    // These four are declared in the order they depend on each other: the host link posts to the
    // control's handle, the timed wrapper refers to the host link, and the engine refers to the
    // wrapper. Keep that order, because members are destroyed in reverse.
    std::unique_ptr<Cnetctrl> ctrl;
    std::unique_ptr<CRouterTransferHost> host;
    std::unique_ptr<TimedHost> timed;
    std::unique_ptr<CTransferEngine> engine;
    nvtest::FakeItems items;
    nvtest::FakeDialogs dialogs;
    std::vector<std::vector<std::vector<uint8_t>>> frames; // per scale, the write frames
    bool ok = false;

    Rig()
    {
        dir = (std::filesystem::temp_directory_path() / ("nv-transfer-bench-" + std::to_string(::getpid())))
                  .string();
        std::filesystem::create_directories(dir + "/config");
        // The temporary streams close at the end of their statements, so the files are complete on
        // disk before the control reads them.
        std::ofstream(dir + "/config/VRKMENU.ini") << "[MENUUSE]\nPLU=300\n";
        std::ofstream(dir + "/VrkPC.ini") << "[COMMUNICATION]\nNetwork Type=1\n";
        std::string list = "[IPLIST]\n", model = "[MODEL]\n", id = "[ID]\n", version = "[SCALEVERSION]\n";
        for (int i = 0; i < kScales; ++i) {
            servers[i] = std::make_unique<Px300TcpServer>(sims[i]);
            const std::string ip = "127.0.0." + std::to_string(10 + i);
            if (!servers[i]->Start(ip))
                return;
            char key[8];
            std::snprintf(key, sizeof key, "IP%03d", i);
            list += std::string(key) + "=" + ip + ":" + std::to_string(servers[i]->Port()) + "\n";
            model += std::string(key) + "=PX300\n";
            id += std::string(key) + "=" + std::to_string(i + 1) + "\n";
            version += std::string(key) + "=10.32,0,0\n";
        }
        std::ofstream(dir + "/VozOROV.ini") << list << model << id << version;
        // Has to come after the files are written and before they are opened below, so that no
        // earlier cached content is used in their place.
        plat::Ini::ClearCache();
        ctrl =
            std::make_unique<Cnetctrl>(plat::IniFile(dir + "/VrkPC.ini"), plat::IniFile(dir + "/VozOROV.ini"),
                                       dir, ICommLibrary::Exports(), &loop);
        // The view is attached before the control starts, and the command handle is taken only
        // after the protocol library has answered 1.
        ctrl->SetView(&view);
        ctrl->OnInitDialog();
        if (ctrl->InitProtocolLibrary() != 1)
            return;
        host = std::make_unique<CRouterTransferHost>(ctrl->CommandHandle(), WM_NET_COMMAND,
                                                     ctrl->CommandHandle(), WM_NET_LOCAL_EVENT);
        timed = std::make_unique<TimedHost>(*host);
        engine = std::make_unique<CTransferEngine>(*timed);
        view.engine = engine.get();
        TransferSettings s;
        s.rootPath = dir;
        engine->SetSettings(s);
        for (int p = 1; p <= kItems; ++p)
            items.Add(p, "Item " + std::to_string(p));
        engine->SetItems(&items);
        engine->SetDialogs(&dialogs);
        TransferScales scales;
        scales.listSize = kScales;
        scales.checked = ctrl->ScaleList();
        engine->SetScales(scales);
        // One run to take the frames the bare client sends.
        if (!Download())
            return;
        // Download empties the logs when it starts, so they now hold this run alone. Only the raw
        // bytes of write requests are kept, in the order each printer received them, which lets
        // the bare client send exactly what the engine sent.
        frames.resize(kScales);
        for (int i = 0; i < kScales; ++i)
            for (const Px300Request& r : sims[i].Requests())
                if (r.op == Px300Op::Write)
                    frames[i].push_back(r.raw);
        ok = frames[0].size() == kItems;
    }
    ~Rig()
    {
        // The engine is freed by hand because items and dialogs are declared after it. Plain
        // member destruction would free those two first, while the engine still had their
        // addresses. The control goes before the servers it connects to are stopped.
        engine.reset();
        ctrl.reset();
        for (auto& s : servers)
            if (s)
                s->Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Starts a download and runs the event loop until every printer has reported its end, or the
    // limit passes, which gives false. Both benchmarks empty the printers inside the timed part,
    // so that cost falls on both sides.
    bool Download()
    {
        for (Px300Sim& sim : sims) {
            sim.ClearItems();
            sim.ClearLog();
        }
        // A fresh progress object sets the count of ends back to zero. Otherwise the wait below
        // would be over at once on the second run.
        dialogs.progress = nvtest::FakeProgress();
        if (engine->Download() != 1)
            return false;
        auto ended = [&] { return dialogs.progress.ends >= kScales; };
        const bool done = loop.RunUntil(ended, 120000);
        dialogs.EndDialog();
        // Handles the events still queued, also after a timeout, so that they are not carried into
        // the next run.
        loop.RunUntilIdle();
        return done;
    }
};

Rig& TheRig()
{
    // Built at the first call, recording download included, and shared by both benchmarks and
    // main. Its destructor runs at program exit and removes the temporary folder.
    static Rig rig;
    return rig;
}

// One printer's frames over a plain socket: write a request, read its whole reply, next.
bool DriveOne(uint16_t port, const std::string& ip, const std::vector<std::vector<uint8_t>>& frames)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return false;
    }
    // Turns off Nagle's algorithm, so a small request leaves at once instead of waiting for
    // earlier data to be acknowledged.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8_t buf[8192];
    for (const auto& f : frames) {
        if (::write(fd, f.data(), f.size()) != static_cast<ssize_t>(f.size()))
            break;
        // A reply is 13 bytes plus the length held in bytes 7 and 8, low byte first. Starting at
        // 13 keeps the loop reading until both length bytes are there. With 0x02 and 0x01 the
        // length is 258, so need becomes 271. Reading as much as the buffer takes is fine, since
        // the next request is not sent until this reply is complete.
        std::size_t have = 0, need = 13;
        while (have < need) {
            const ssize_t n = ::read(fd, buf + have, sizeof buf - have);
            if (n <= 0) {
                ::close(fd);
                return false;
            }
            have += static_cast<std::size_t>(n);
            if (have >= 9)
                need = 13 + (buf[7] | buf[8] << 8);
        }
    }
    ::close(fd);
    return true;
}

void BM_EngineDownload(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.ok) {
        state.SkipWithError("the rig did not start");
        return;
    }
    // One iteration is one whole download, 10 times 2000 items, so 20,000 items are counted for
    // it.
    for (auto _ : state)
        if (!rig.Download())
            state.SkipWithError("the download did not end");
    state.SetItemsProcessed(state.iterations() * kScales * kItems);
}

void BM_BareClient(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.ok) {
        state.SkipWithError("the rig did not start");
        return;
    }
    for (auto _ : state) {
        for (Px300Sim& sim : rig.sims) {
            sim.ClearItems();
            sim.ClearLog();
        }
        // One thread per printer keeps ten requests in flight at a time, one on each connection.
        // The index is captured by value because the loop changes it while threads are starting.
        // The rest is captured by reference, which holds because all threads are joined before the
        // iteration ends.
        std::vector<std::thread> threads;
        std::atomic<int> good{0};
        for (int i = 0; i < kScales; ++i)
            threads.emplace_back([&, i] {
                good += DriveOne(rig.servers[i]->Port(), rig.servers[i]->Address(), rig.frames[i]) ? 1 : 0;
            });
        for (auto& t : threads)
            t.join();
        if (good != kScales)
            state.SkipWithError("a bare client failed");
    }
    state.SetItemsProcessed(state.iterations() * kScales * kItems);
}

// Real time is used because the work is spread over threads and sockets, where the calling
// thread's CPU time would leave out most of it.
BENCHMARK(BM_EngineDownload)->UseRealTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareClient)->UseRealTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    bench::FastestRecorder rec(bench::FastestRecorder::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&rec);
    Rig& rig = TheRig();
    // The totals cover every download since the rig was built, the recording run included.
    // Nanoseconds become microseconds: 400,000,000 ns over 20,000 replies prints 20.0 us.
    if (rig.view.replies > 0)
        std::printf("UI thread time per reply: %.1f us (%lld replies)\n",
                    rig.view.uiNs / 1000.0 / static_cast<double>(rig.view.replies), rig.view.replies);
    // The wrapper is null when the rig gave up before creating it, so the pointer is tested first.
    if (rig.timed && rig.timed->calls > 0)
        std::printf("  of which the hand-over of the next request to the host: %.1f us per request\n",
                    rig.timed->ns / 1000.0 / static_cast<double>(rig.timed->calls));
    bench::PrintRatio(rec.times,
                      "download of 2000 items to 10 scales, whole road / bare client with the same frames",
                      "BM_EngineDownload", "BM_BareClient", "2");
    benchmark::Shutdown();
    return 0;
}
