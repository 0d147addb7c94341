// The communication library's cost per exchange and its concurrency, against baselines measured in
// the same run:
//  - one request and its reply through the library (fake interpreter, loopback peer) against a bare
//    loopback ping-pong with the same two thread hand-offs (caller -> worker thread -> socket -> peer ->
//    worker -> caller);
//  - 100 scales, each doing 10 exchanges with a peer that waits 20 ms before every reply, against one
//    scale doing its 10: the connections' threads must let the scales run side by side.
#include "bench/BenchSupport.h"
#include "common/include/CommLibrary.h"
#include "platform/ModuleLoader.h"
#include "tests/peers/FakeInterpreter.h"
#include "tests/peers/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kFake = std::string(NV_TEST_DIR) + "/FakeInterpreter.so";

// Replies arrive here from the library's threads.
struct Inbox {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> perScale = std::vector<int>(128, 0);
    long total = 0;
    std::string request = "PING\n";
    int exchangesPerScale = 0; // > 0: the callback sends the next request itself until this many replies
};
Inbox g_inbox;

int OnReceive(INTERPRETER_PACKET p)
{
    int done;
    {
        std::lock_guard lock(g_inbox.m);
        done = ++g_inbox.perScale[p.nScaleNo];
        ++g_inbox.total;
    }
    g_inbox.cv.notify_all();
    if (g_inbox.exchangesPerScale > 0 && done < g_inbox.exchangesPerScale) {
        INTERPRETER_PACKET next = p;
        next.lpData = g_inbox.request.data();
        next.wDataLength = static_cast<uint16_t>(g_inbox.request.size());
        SendDataEx(next);
    }
    return 1;
}

int OnStatus(int16_t, const char*, int32_t, int32_t, int32_t, const uint16_t* state)
{
    if (*state != COMM_STATE_CONNECTED)
        std::fprintf(stderr, "state %u\n", *state);
    return 1;
}

void WaitTotal(long n)
{
    std::unique_lock lock(g_inbox.m);
    g_inbox.cv.wait(lock, [&] { return g_inbox.total >= n; });
}

std::string Address(int i)
{
    return "127.0.0." + std::to_string(2 + i);
}

struct Setup {
    Setup()
    {
        SetCommLibrary(COMM_KIND_TCPIP, "ZEVTCPIP.DLL", 1);
        AddInterpreter(100, 300, kFake.c_str());
        fake.Load(kFake);
        state = fake.Bind<PFN_FakeInterpreterControl>("FakeInterpreterControl")();
    }
    ~Setup() { CloseCommLibrary(); }
    plat::Module fake;
    FakeInterpreterState* state = nullptr;
};

void AddScale(const LoopbackPeer& peer, int16_t number)
{
    AddProcConnectionEx(1, peer.Address().c_str(), peer.Port(), 100, 300, 60000, 3, 10, OnReceive, OnStatus,
                        number, 0);
    Connect(peer.Address().c_str(), number);
}

PeerReply Echo(const std::string& r)
{
    return PeerReply::Text("re:" + r);
}

void BM_LibraryExchange(benchmark::State& st)
{
    Setup setup;
    LoopbackPeer peer(Echo);
    peer.Start(Address(0));
    AddScale(peer, 1);
    g_inbox.exchangesPerScale = 0;
    const std::string address = peer.Address();
    long sent = 0;
    {
        std::lock_guard lock(g_inbox.m);
        g_inbox.total = 0;
    }
    for (auto _ : st) {
        INTERPRETER_PACKET p{};
        p.nScaleNo = 1;
        p.lpszAddress = address.c_str();
        p.byLinkType = 1;
        p.byDataCode = 13;
        p.wModel = 100;
        p.wCommand = 2;
        p.lpData = g_inbox.request.data();
        p.wDataLength = static_cast<uint16_t>(g_inbox.request.size());
        SendDataEx(p);
        WaitTotal(++sent);
        if (sent % 4096 == 0)
            setup.state->Reset(); // the fake's call log stays small
    }
    CloseCommLibrary(); // before the peer goes
}

// The baseline: a worker thread owns a socket to the same kind of peer; the caller hands it each request
// and waits for it to hand back the reply.
void BM_BareLoopbackPingPong(benchmark::State& st)
{
    LoopbackPeer peer(Echo);
    peer.Start(Address(0));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(peer.Port());
    ::inet_pton(AF_INET, peer.Address().c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        st.SkipWithError("connect");
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    long requested = 0, answered = 0;
    bool stop = false;
    std::thread worker([&] {
        std::vector<char> buf(8192);
        long done = 0;
        for (;;) {
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return stop || requested > done; });
                if (stop)
                    return;
            }
            const std::string& req = g_inbox.request;
            ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
            size_t got = 0;
            while (got < req.size() + 3) {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 20);
                const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
                if (n > 0)
                    got += static_cast<size_t>(n);
            }
            ++done;
            {
                std::lock_guard lock(m);
                answered = done;
            }
            cv.notify_all();
        }
    });
    for (auto _ : st) {
        long want;
        {
            std::lock_guard lock(m);
            want = ++requested;
        }
        cv.notify_all();
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return answered >= want; });
    }
    {
        std::lock_guard lock(m);
        stop = true;
    }
    cv.notify_all();
    worker.join();
    ::close(fd);
}

// `scales` scales, each 10 exchanges one after another with a peer that waits 20 ms before each reply.
void RunScales(benchmark::State& st, int scales)
{
    Setup setup;
    std::vector<std::unique_ptr<LoopbackPeer>> peers;
    for (int i = 0; i < scales; ++i) {
        peers.push_back(
            std::make_unique<LoopbackPeer>([](const std::string& r) { return Echo(r).After(20ms); }));
        peers.back()->Start(Address(i));
        AddScale(*peers.back(), static_cast<int16_t>(i + 1));
    }
    g_inbox.exchangesPerScale = 10;
    for (auto _ : st) {
        {
            std::lock_guard lock(g_inbox.m);
            g_inbox.total = 0;
            std::fill(g_inbox.perScale.begin(), g_inbox.perScale.end(), 0);
        }
        for (int i = 0; i < scales; ++i) {
            const std::string address = Address(i);
            INTERPRETER_PACKET p{};
            p.nScaleNo = static_cast<int16_t>(i + 1);
            p.lpszAddress = address.c_str();
            p.byLinkType = 1;
            p.byDataCode = 13;
            p.wModel = 100;
            p.wCommand = 2;
            p.lpData = g_inbox.request.data();
            p.wDataLength = static_cast<uint16_t>(g_inbox.request.size());
            SendDataEx(p);
        }
        WaitTotal(10L * scales);
        setup.state->Reset();
    }
    g_inbox.exchangesPerScale = 0;
    CloseCommLibrary(); // before the peers go
}

void BM_OneScaleTenExchanges(benchmark::State& st)
{
    RunScales(st, 1);
}

void BM_HundredScalesTenExchanges(benchmark::State& st)
{
    RunScales(st, 100);
}

BENCHMARK(BM_LibraryExchange)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_BareLoopbackPingPong)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_OneScaleTenExchanges)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_HundredScalesTenExchanges)->UseRealTime()->Iterations(3)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeInterleaved(argc, argv))
        return 1;
    bench::FastestRecorder rec(bench::FastestRecorder::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&rec);
    benchmark::Shutdown();
    bench::PrintRatio(rec.times, "library exchange / bare loopback ping-pong with two thread hand-offs",
                      "BM_LibraryExchange", "BM_BareLoopbackPingPong", "1.3");
    bench::PrintRatio(rec.times, "100 scales x 10 exchanges (20 ms replies) / one scale x 10",
                      "BM_HundredScalesTenExchanges", "BM_OneScaleTenExchanges", "1.5");
    return 0;
}
