// Encode and decode cost of the PX300 interpreter against a baseline that does only the copying and
// buffer clearing the protocol requires (clear the 8,193-byte output, copy the frame bytes, clear
// the 8,204-byte reply state; for a reply: copy the piece into the reply buffer and into a working
// buffer, zero the result record, copy the fields out, clear the reply state), measured in the same
// run. Also counts heap allocations per call after warm-up with a replaced operator new.
#include "interpreter/PX300Interpreter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

// Counts calls of the replaced operator new, and frees do not lower it. The default array form
// forwards to that operator, so arrays count too, while requests for over-aligned types go through
// another overload and do not. Relaxed order is enough because no other data depends on the
// counter.
static std::atomic<long> g_allocations{0};

// The replacements pair malloc with free; GCC cannot see that across inlining.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failed request here. Asking for at least
    // one byte gives a zero-size new the non-null pointer the language requires.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

constexpr std::size_t kRecvState = 8204;

// Builds a reply: two letters, four zero bytes, a comma, the data length in two bytes with the low
// byte first, a colon, the data, a colon, the checksum and a carriage return. The data therefore
// starts at offset 10 and a frame is 13 bytes longer than its data: the 4-byte item
// acknowledgement becomes 17 bytes, with length bytes 4 and 0.
std::vector<uint8_t> Frame(char t, char l, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> f = {uint8_t(t), uint8_t(l), 0, 0, 0, 0, ','};
    f.push_back(uint8_t(data.size()));
    f.push_back(uint8_t(data.size() >> 8));
    f.push_back(':');
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(':');
    // The sum leaves out the two letters and keeps only its low byte. For the table
    // acknowledgement with data 7, 0 it is 44 (comma) + 2 (length) + 58 (colon) + 7 + 58 = 169,
    // stored as 0xA9.
    unsigned s = 0;
    for (std::size_t i = 2; i < f.size(); ++i)
        s += f[i];
    f.push_back(uint8_t(s));
    f.push_back('\r');
    return f;
}

// Holds the inputs of the interpreter benchmarks and the interpreter they share. Packets point
// into plu, table29 and address instead of copying them, so this object must outlive every packet
// made from it.
struct Setup {
    CPX300Interpreter in;
    PLU_TRANSFER_RECORD plu{};
    // The parentheses matter: they give 206 zero bytes, while braces would give a vector of the
    // two bytes 206 and 0.
    std::vector<uint8_t> table29 = std::vector<uint8_t>(206, 0);
    std::vector<uint8_t> itemReply, itemAck, tableAck;
    std::string address = "192.168.100.100"; // longer than a short-string buffer
    Setup()
    {
        plu.wDeptNo = 1;
        plu.nPluNo = 4711;
        // 11 bytes are the ten characters and the terminating zero.
        std::memcpy(plu.szField010, "Bench item", 11);
        table29[0] = 7;
        // 12 is the scale number Packet fills in and 241 the data code of the item benchmarks;
        // they have to stay in step.
        in.AddBuffer(address.c_str(), 0, 12, 241);
        // 169 bytes in all, the same count BaselineDecodeItemReply copies out as fields.
        std::vector<uint8_t> data(4 + 165, 0);
        data[4] = 1;
        // Low byte first, 0x67 0x12 is 0x1267 = 4711, the item number set in plu. The item
        // acknowledgement below begins with the same two bytes.
        data[6] = 0x67;
        data[7] = 0x12;
        itemReply = Frame('W', 'L', data);
        itemAck = Frame('G', 'L', {0x67, 0x12, 0x0F, 0x00});
        tableAck = Frame('G', 'c', {7, 0});
    }
    // Fills in what all requests share. lpData and wDataLength are left to the caller and must be
    // set before the packet is used.
    INTERPRETER_PACKET Packet(int code, int cmd)
    {
        INTERPRETER_PACKET p;
        p.nScaleNo = 12;
        p.lpszAddress = address.c_str();
        p.byLinkType = LINK_TCPIP;
        p.byDataCode = uint8_t(code);
        p.wCommand = uint16_t(cmd);
        p.nVersionMajor = 10;
        p.nVersionMinor = 32;
        return p;
    }
};

// Built on first use and kept until the program ends, so the interpreter and its connection state
// carry over from one benchmark to the next.
Setup& S()
{
    static Setup s;
    return s;
}

// The interpreter runs and the baselines work in these same buffers, so both sides get the same
// alignment and sizes.
alignas(64) uint8_t g_out[IP_DEINTERPRET_OUT_SIZE];
alignas(64) uint8_t g_buf[IP_INTERPRET_BUFFER_SIZE];
alignas(64) uint8_t g_recv[kRecvState];
alignas(64) uint8_t g_work[8193];

// ---- interpreter

void EncodeItemWrite(benchmark::State& st)
{
    // Command 3 is a write and 2 a read. The packet is made once outside the loop, so only the
    // Deinterpret call is timed.
    INTERPRETER_PACKET p = S().Packet(241, 3);
    p.lpData = &S().plu;
    p.wDataLength = sizeof(PLU_TRANSFER_RECORD);
    for (auto _ : st)
        benchmark::DoNotOptimize(S().in.Deinterpret(&p, g_out, 0));
}
void EncodeItemRead(benchmark::State& st)
{
    INTERPRETER_PACKET p = S().Packet(241, 2);
    p.lpData = &S().plu;
    p.wDataLength = sizeof(PLU_TRANSFER_RECORD);
    for (auto _ : st)
        benchmark::DoNotOptimize(S().in.Deinterpret(&p, g_out, 0));
}
void EncodeTableWrite(benchmark::State& st)
{
    INTERPRETER_PACKET p = S().Packet(29, 3);
    p.lpData = S().table29.data();
    p.wDataLength = uint16_t(S().table29.size());
    for (auto _ : st)
        benchmark::DoNotOptimize(S().in.Deinterpret(&p, g_out, 0));
}
// Times Interpret on one prepared reply. The request is encoded once up front, outside the timing,
// with the same code and command as the reply that follows.
void Decode(benchmark::State& st, int code, int cmd, const std::vector<uint8_t>& reply)
{
    INTERPRETER_PACKET req = S().Packet(code, cmd);
    req.lpData = code == 241 ? static_cast<void*>(&S().plu) : static_cast<void*>(S().table29.data());
    req.wDataLength = uint16_t(code == 241 ? sizeof(PLU_TRANSFER_RECORD) : S().table29.size());
    S().in.Deinterpret(&req, g_out, 0); // creates the connection's reply state
    for (auto _ : st) {
        // The packet and the reply bytes are set anew on every pass, so each call starts from an
        // intact reply whatever the previous one left in g_buf. The copy is timed, and BaseDecode
        // makes the same one.
        INTERPRETER_PACKET p = S().Packet(code, cmd);
        std::memcpy(g_buf, reply.data(), reply.size());
        p.lpData = g_buf;
        p.wDataLength = uint16_t(reply.size());
        benchmark::DoNotOptimize(S().in.Interpret(&p));
    }
}
void DecodeItemReply(benchmark::State& st)
{
    Decode(st, 241, 2, S().itemReply);
}
void DecodeItemAck(benchmark::State& st)
{
    Decode(st, 241, 3, S().itemAck);
}
void DecodeTableAck(benchmark::State& st)
{
    Decode(st, 29, 3, S().tableAck);
}

// ---- baselines: only the copying and clearing the protocol requires

void BaseEncodeWrite(std::size_t n, benchmark::State& st)
{
    const auto* rec = reinterpret_cast<const uint8_t*>(&S().plu);
    for (auto _ : st) {
        std::memset(g_out, 0, IP_DEINTERPRET_OUT_SIZE);
        std::memcpy(g_out, "0200000/", 8);
        std::memcpy(g_out + 18, rec, n);
        std::memset(g_recv, 0, kRecvState);
        // Tells the compiler that memory may be read at this point, so the clears and copies above
        // count as used and are not optimized away.
        benchmark::ClobberMemory();
    }
}
void BaselineEncodeItemWrite(benchmark::State& st)
{
    BaseEncodeWrite(165, st);
}
void BaselineEncodeTableWrite(benchmark::State& st)
{
    BaseEncodeWrite(130, st);
}
void BaselineEncodeItemRead(benchmark::State& st)
{
    for (auto _ : st) {
        // The count is given as 18 because the literal has zero bytes inside it, where a string
        // copy would stop. Its length bytes 4 and 0 announce the 4-byte item number that the next
        // line appends.
        std::memcpy(g_out, "0200000/RL\0\0\0\0,\4\0:", 18);
        std::memcpy(g_out + 18, &S().plu.nPluNo, 4);
        std::memset(g_recv, 0, kRecvState);
        benchmark::ClobberMemory();
    }
}
// record is the size of the result to clear and fields the number of data bytes copied into it.
// For the item acknowledgement the reply is 17 bytes, and the 4 data bytes at g_work[10] to
// g_work[13] land in g_buf[8] to g_buf[11].
void BaseDecode(benchmark::State& st, const std::vector<uint8_t>& reply, std::size_t record,
                std::size_t fields)
{
    for (auto _ : st) {
        std::memcpy(g_buf, reply.data(), reply.size());
        std::memset(g_recv, 0, 8193);
        // g_buf is both the input and the place of the result, so the reply has to be copied away
        // before g_buf is cleared below.
        std::memcpy(g_recv, g_buf, reply.size());
        std::memcpy(g_work, g_recv, reply.size());
        std::memset(g_buf, 0, 8 + record);
        std::memcpy(g_buf + 8, g_work + 10, fields);
        std::memset(g_recv, 0, kRecvState);
        benchmark::ClobberMemory();
    }
}
void BaselineDecodeItemReply(benchmark::State& st)
{
    BaseDecode(st, S().itemReply, PLU_TRANSFER_RECORD_SIZE, 169);
}
void BaselineDecodeItemAck(benchmark::State& st)
{
    BaseDecode(st, S().itemAck, PLU_ACK_RECORD_SIZE, 4);
}
void BaselineDecodeTableAck(benchmark::State& st)
{
    BaseDecode(st, S().tableAck, 206, 2);
}

BENCHMARK(EncodeItemWrite);
BENCHMARK(BaselineEncodeItemWrite);
BENCHMARK(EncodeItemRead);
BENCHMARK(BaselineEncodeItemRead);
BENCHMARK(EncodeTableWrite);
BENCHMARK(BaselineEncodeTableWrite);
BENCHMARK(DecodeItemReply);
BENCHMARK(BaselineDecodeItemReply);
BENCHMARK(DecodeItemAck);
BENCHMARK(BaselineDecodeItemAck);
BENCHMARK(DecodeTableAck);
BENCHMARK(BaselineDecodeTableAck);

// Keeps the time of each benchmark under its name and then lets the base class print as usual.
// main looks the times up by these names, which are the registered function names; a second run of
// the same name replaces the first.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Allocations of `calls` calls after a warm-up call.
template <class Fn> long AllocationsPerCall(Fn fn, int calls = 1000)
{
    fn();
    const long before = g_allocations.load();
    for (int i = 0; i < calls; ++i)
        fn();
    return (g_allocations.load() - before) / calls;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    // Allocation counts per call after warm-up, with a fresh interpreter and a new connection.
    long allocs[5] = {};
    {
        auto in = std::make_unique<CPX300Interpreter>();
        const std::string addr = "192.168.100.101";
        in->AddBuffer(addr.c_str(), 0, 3, 241);
        // Packet fills in the shared address and scale 12, so both are replaced by the ones
        // registered with this interpreter. addr must live as long as the packets, which hold only
        // a pointer to it.
        auto packet = [&](int code, int cmd, void* data, std::size_t n) {
            INTERPRETER_PACKET p = S().Packet(code, cmd);
            p.lpszAddress = addr.c_str();
            p.nScaleNo = 3;
            p.lpData = data;
            p.wDataLength = uint16_t(n);
            return p;
        };
        auto enc = [&](int code, int cmd) {
            INTERPRETER_PACKET p = code == 241 ? packet(code, cmd, &S().plu, sizeof(PLU_TRANSFER_RECORD))
                                               : packet(code, cmd, S().table29.data(), S().table29.size());
            in->Deinterpret(&p, g_out, 0);
        };
        // Needs an enc call for the same code and command before it, because encoding a request
        // creates the reply state of the connection. The reply must be in g_buf before Interpret
        // runs.
        auto dec = [&](int code, int cmd, const std::vector<uint8_t>& reply) {
            INTERPRETER_PACKET p = packet(code, cmd, g_buf, reply.size());
            std::memcpy(g_buf, reply.data(), reply.size());
            in->Interpret(&p);
        };
        allocs[0] = AllocationsPerCall([&] { enc(241, 3); });
        allocs[1] = AllocationsPerCall([&] { enc(241, 2); });
        allocs[2] = AllocationsPerCall([&] {
            enc(241, 2);
            dec(241, 2, S().itemReply);
        });
        allocs[3] = AllocationsPerCall([&] {
            enc(241, 3);
            dec(241, 3, S().itemAck);
        });
        allocs[4] = AllocationsPerCall([&] {
            enc(29, 3);
            dec(29, 3, S().tableAck);
        });
    }

    const struct {
        const char* what;
        const char* op;
        const char* base;
    } pairs[] = {
        {"encode item write / baseline", "EncodeItemWrite", "BaselineEncodeItemWrite"},
        {"encode item read / baseline", "EncodeItemRead", "BaselineEncodeItemRead"},
        {"encode table write / baseline", "EncodeTableWrite", "BaselineEncodeTableWrite"},
        {"decode item read reply / baseline", "DecodeItemReply", "BaselineDecodeItemReply"},
        {"decode item acknowledgement / baseline", "DecodeItemAck", "BaselineDecodeItemAck"},
        {"decode table acknowledgement / baseline", "DecodeTableAck", "BaselineDecodeTableAck"},
    };
    std::printf("\n");
    // Tied to allocs by index alone, so the names must stay in the order in which the five counts
    // are taken.
    const char* allocNames[] = {"item write", "item read", "item read + reply", "item write + ack",
                                "table write + ack"};
    for (int i = 0; i < 5; ++i)
        std::printf("ratio: allocations per call after warm-up, %s = %ld (target <= 0)\n", allocNames[i],
                    allocs[i]);
    for (const auto& p : pairs) {
        auto op = collector.times.find(p.op);
        auto base = collector.times.find(p.base);
        // A benchmark left out by a command-line filter has no time, and its pair is then skipped
        // without a line. The last test prevents a division by zero.
        if (op == collector.times.end() || base == collector.times.end() || base->second <= 0)
            continue;
        std::printf("ratio: %s = %.2f (target <= 3)\n", p.what, op->second / base->second);
    }
    return 0;
}
