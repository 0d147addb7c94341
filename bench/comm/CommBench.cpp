// The communication library's cost per exchange and its concurrency, against baselines measured in
// the same run:
//  - one request and its reply through the library (fake interpreter, loopback peer) against a bare
//    loopback ping-pong with the same two thread hand-offs (caller -> worker thread -> socket -> peer ->
//    worker -> caller); the ratio compares the medians of the two taken in turns, one after the other;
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
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
        state->Reset();
        state->SetRecording(false); // a trivial interpreter: the frame is the request, the reply the piece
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

// A bare loopback ping-pong with the library's two hand-offs: the caller hands a request to a worker
// thread that owns a socket to the peer; the worker writes it, waits for the reply and hands it back.
class BarePingPong {
public:
    explicit BarePingPong(const LoopbackPeer& peer)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(peer.Port());
        ::inet_pton(AF_INET, peer.Address().c_str(), &a.sin_addr);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        m_worker = std::thread([this] { Work(); });
    }
    ~BarePingPong()
    {
        {
            std::lock_guard lock(m_m);
            m_stop = true;
        }
        m_cv.notify_all();
        m_worker.join();
        ::close(m_fd);
    }
    bool Ok() const { return m_ok; }
    void Exchange()
    {
        long want;
        {
            std::lock_guard lock(m_m);
            want = ++m_requested;
        }
        m_cv.notify_all();
        std::unique_lock lock(m_m);
        m_cv.wait(lock, [&] { return m_answered >= want; });
    }

private:
    void Work()
    {
        std::vector<char> buf(8192);
        long done = 0;
        for (;;) {
            {
                std::unique_lock lock(m_m);
                m_cv.wait(lock, [&] { return m_stop || m_requested > done; });
                if (m_stop)
                    return;
            }
            const std::string& req = g_inbox.request;
            ::send(m_fd, req.data(), req.size(), MSG_NOSIGNAL);
            size_t got = 0;
            while (got < req.size() + 3) {
                pollfd p{m_fd, POLLIN, 0};
                ::poll(&p, 1, 20);
                const ssize_t n = ::recv(m_fd, buf.data(), buf.size(), MSG_DONTWAIT);
                if (n > 0)
                    got += static_cast<size_t>(n);
            }
            ++done;
            {
                std::lock_guard lock(m_m);
                m_answered = done;
            }
            m_cv.notify_all();
        }
    }

    int m_fd = -1;
    bool m_ok = false;
    std::mutex m_m;
    std::condition_variable m_cv;
    long m_requested = 0, m_answered = 0;
    bool m_stop = false;
    std::thread m_worker;
};

// The two exchanges taken in turns, so that both meet the same load; the median of each is kept.
double g_libraryMedian = 0, g_bareMedian = 0;
// The process's processor time per exchange (all threads: caller, library or worker, peer), which a busy
// machine's waiting does not inflate.
double g_libraryCpu = 0, g_bareCpu = 0;

double ProcessCpuUs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

void BM_ExchangesInTurn(benchmark::State& st)
{
    Setup setup;
    LoopbackPeer peerA(Echo), peerB(Echo);
    peerA.Start(Address(0));
    peerB.Start(Address(1));
    AddScale(peerA, 1);
    BarePingPong bare(peerB);
    if (!bare.Ok()) {
        st.SkipWithError("connect");
        return;
    }
    g_inbox.exchangesPerScale = 0;
    {
        std::lock_guard lock(g_inbox.m);
        g_inbox.total = 0;
    }
    const std::string address = peerA.Address();
    std::vector<double> lib, base;
    double libCpu = 0, bareCpu = 0;
    long sent = 0;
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
        const double c0 = ProcessCpuUs();
        const auto t0 = std::chrono::steady_clock::now();
        SendDataEx(p);
        WaitTotal(++sent);
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = ProcessCpuUs();
        bare.Exchange();
        const auto t2 = std::chrono::steady_clock::now();
        const double c2 = ProcessCpuUs();
        libCpu += c1 - c0;
        bareCpu += c2 - c1;
        lib.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        base.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        if (sent % 4096 == 0)
            setup.state->Reset();
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    g_libraryMedian = median(lib);
    g_bareMedian = median(base);
    g_libraryCpu = sent ? libCpu / double(sent) : 0;
    g_bareCpu = sent ? bareCpu / double(sent) : 0;
    st.counters["library_cpu_us"] = g_libraryCpu;
    st.counters["bare_cpu_us"] = g_bareCpu;
    st.counters["library_us"] = g_libraryMedian;
    st.counters["bare_us"] = g_bareMedian;
    CloseCommLibrary(); // before the peers go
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

BENCHMARK(BM_ExchangesInTurn)->UseRealTime()->Iterations(4000);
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
    // Medians of exchanges taken in turns: a busy machine's stalls hit both alike.
    if (g_bareMedian > 0)
        std::printf("ratio: library exchange / bare loopback ping-pong with two thread hand-offs (medians, "
                    "in turns) = "
                    "%.2f (target <= 1.3)\n",
                    g_libraryMedian / g_bareMedian);
    else
        std::printf("ratio: library exchange / bare loopback ping-pong with two thread hand-offs = n/a "
                    "(target <= 1.3)\n");
    if (g_bareCpu > 0)
        std::printf("ratio: processor time per exchange, library / bare ping-pong = %.2f (target <= 1.3)\n",
                    g_libraryCpu / g_bareCpu);
    bench::PrintRatio(rec.times, "100 scales x 10 exchanges (20 ms replies) / one scale x 10",
                      "BM_HundredScalesTenExchanges", "BM_OneScaleTenExchanges", "1.5");
    return 0;
}
