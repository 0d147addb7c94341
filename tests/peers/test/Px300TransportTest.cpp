// The simulated printer through its transports, seen by a raw client: the same scenarios run
// over TCP (127.0.0.1, ephemeral port) and over a pseudo-terminal opened like a serial port.
// Waits are bounded by deadlines; nothing sleeps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/peers/Px300PtyServer.h"
#include "tests/peers/Px300Sim.h"
#include "tests/peers/Px300TcpServer.h"
#include "tests/peers/Px300Wire.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
// An upper limit for a failing test. A passing one goes on as soon as the bytes or the event
// arrive.
constexpr auto kDeadline = 5s;

Bytes U32(uint32_t v)
{
    Bytes b;
    Px300Wire::PutU32(b, v);
    return b;
}

// A raw byte link to the printer: a TCP socket or the pty's slave side.
class RawLink {
public:
    // Takes over the descriptor and closes it in the destructor. A negative one stands for a link
    // that could not be opened.
    explicit RawLink(int fd) : m_fd(fd) {}
    ~RawLink()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }

    // A write may accept only part of the bytes, so the loop continues from where it stopped.
    // False means that some bytes may already be on their way.
    bool Send(const Bytes& b)
    {
        size_t done = 0;
        while (done < b.size()) {
            const ssize_t n = ::write(m_fd, b.data() + done, b.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads exactly n bytes; false at the deadline or when the other side closed.
    bool Read(size_t n, Bytes& out, std::chrono::milliseconds timeout = kDeadline)
    {
        out.clear();
        // The end is fixed once for all n bytes, so a slow trickle cannot extend the wait.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (out.size() < n) {
            if (!WaitReadable(end))
                return false;
            uint8_t buf[4096];
            // Never takes more than is still missing. What follows stays in the link for the next
            // Read, which lets tests fetch a reply piece by piece.
            const ssize_t got = ::read(m_fd, buf, std::min(sizeof buf, n - out.size()));
            if (got <= 0)
                return false;
            out.insert(out.end(), buf, buf + got);
        }
        return true;
    }

    // Reads one whole frame (13 + N bytes).
    bool ReadFrame(Px300Frame& f, Bytes* raw = nullptr)
    {
        // The first 10 bytes hold the data length N at byte 7; N + 3 more complete the frame. For
        // N = 130 that is 10 + 133 = 143. Each of the two reads has the full deadline.
        Bytes head, rest;
        if (!Read(10, head))
            return false;
        const size_t n = Px300Wire::GetU16(&head[7]);
        if (!Read(n + 3, rest))
            return false;
        head.insert(head.end(), rest.begin(), rest.end());
        // Set before decoding, so the caller has the bytes even when they do not decode.
        if (raw)
            *raw = head;
        return Px300Wire::Decode(head, f);
    }

    // True when the other side closed the connection before the deadline.
    bool WaitClosed(std::chrono::milliseconds timeout = kDeadline)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        // Bytes still arriving are read and thrown away, because the end of the connection shows
        // only after them. A read error counts as closed too.
        while (WaitReadable(end)) {
            uint8_t buf[256];
            if (::read(m_fd, buf, sizeof buf) <= 0)
                return true;
        }
        return false;
    }

    // Whether any byte arrives within a short look.
    bool AnythingWithin(std::chrono::milliseconds t)
    {
        // Only looks and takes nothing, so the bytes are there for the next Read. A closed link
        // also makes poll return, and so counts as something.
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(t.count())) > 0;
    }

private:
    // True also when the other side hung up: the read that follows then returns 0 or an error,
    // which is how the callers notice it.
    bool WaitReadable(std::chrono::steady_clock::time_point end)
    {
        for (;;) {
            // Worked out anew in each pass, so an interrupted poll waits only for what is left.
            // Less than a millisecond rounds down to 0 and ends the wait.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
                return false;
        }
    }

    int m_fd;
};

// Returns an object in every case, so callers test Ok() and not the pointer.
std::unique_ptr<RawLink> ConnectTcp(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // A failed connect has to close its socket here, as the link returned gets -1 and knows
    // nothing of it. If the socket itself failed, its negative value is passed on below.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return std::make_unique<RawLink>(-1);
    }
    return std::make_unique<RawLink>(fd);
}

// Opens the pty like a serial port: raw, no controlling terminal.
std::unique_ptr<RawLink> OpenSerial(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    // Without raw mode the terminal would echo bytes, translate carriage returns and hold input
    // back until a line ends, all of which spoils binary frames.
    if (fd >= 0 && ::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B9600);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    return std::make_unique<RawLink>(fd);
}

enum class Transport { Tcp, Pty };

class TransportTest : public ::testing::TestWithParam<Transport> {
protected:
    // Creates just one of the two servers. The other pointer stays null, and that is how TearDown
    // and Release know what to act on.
    void SetUp() override
    {
        if (GetParam() == Transport::Tcp) {
            m_tcp = std::make_unique<Px300TcpServer>(sim);
            ASSERT_TRUE(m_tcp->Start());
            ASSERT_NE(m_tcp->Port(), 0);
        } else {
            m_pty = std::make_unique<Px300PtyServer>(sim);
            ASSERT_TRUE(m_pty->Start());
            ASSERT_FALSE(m_pty->SlavePath().empty());
        }
        Reopen();
    }
    void TearDown() override
    {
        // The client side closes first, then the server stops, while the simulated printer still
        // exists.
        link.reset();
        if (m_tcp)
            m_tcp->Stop();
        if (m_pty)
            m_pty->Stop();
    }
    void Reopen()
    {
        // The old link is closed before the new one opens. Over TCP each call adds one to the
        // accepted connections.
        link.reset();
        link = GetParam() == Transport::Tcp ? ConnectTcp(m_tcp->Port()) : OpenSerial(m_pty->SlavePath());
        ASSERT_TRUE(link->Ok());
    }
    // Lets one held piece go; a reply with two cuts needs two calls.
    void Release()
    {
        if (m_tcp)
            m_tcp->ReleaseHeld();
        if (m_pty)
            m_pty->ReleaseHeld();
    }
    // One request and its whole reply. EXPECT is used because the function returns a value, so
    // after a failure the test goes on with whatever the frame holds.
    Px300Frame Exchange(char cType, char cLetter, const Bytes& data)
    {
        Px300Frame f;
        EXPECT_TRUE(link->Send(Px300Wire::Encode(cType, cLetter, data)));
        EXPECT_TRUE(link->ReadFrame(f));
        return f;
    }
    // The reply to a read of the missing record 1 of kind 'c' (143 bytes).
    static Bytes MissingCReply() { return Px300Wire::Encode('W', 'c', Bytes(130, 0)); }
    static Bytes ReadC(uint32_t n) { return Px300Wire::Encode('R', 'c', U32(n)); }

    // Declared before the servers that work on it. Members are destroyed in reverse order, so it
    // outlives them.
    Px300Sim sim;
    std::unique_ptr<RawLink> link;
    std::unique_ptr<Px300TcpServer> m_tcp;
    std::unique_ptr<Px300PtyServer> m_pty;
};

TEST_P(TransportTest, ItemWriteReadAndDelete)
{
    const Bytes block = Px300Sim::MakeItemBlock(1, 4711, "CHEESE", 1999);
    Px300Frame f = Exchange('W', 'L', block);
    EXPECT_EQ(f.cType, 'G');
    EXPECT_EQ(f.cLetter, 'L');
    // Department 1 * 1000000 + PLU 4711.
    EXPECT_EQ(Px300Wire::GetU32(f.data.data()), 1004711u);

    f = Exchange('R', 'L', U32(4711));
    EXPECT_EQ(f.cType, 'W');
    ASSERT_EQ(f.data.size(), 4u + 165);
    EXPECT_EQ(Bytes(f.data.begin() + 4, f.data.end()), block);
    EXPECT_TRUE(f.bChecksumOk);

    Bytes del;
    Px300Wire::PutU16(del, 1);
    Px300Wire::PutU32(del, 4711);
    f = Exchange('W', 'L', del);
    EXPECT_EQ(f.cType, 'G');
    EXPECT_FALSE(sim.FindItem(1, 4711));
    f = Exchange('R', 'L', U32(4711));
    // The PLU follows the 4-byte key and the 2-byte department, hence byte 6.
    EXPECT_EQ(Px300Wire::GetU32(f.data.data() + 6), 65535u); // end of the table

    const auto reqs = sim.Requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].op, Px300Op::Write);
    EXPECT_EQ(reqs[2].op, Px300Op::Delete);
}

TEST_P(TransportTest, Identification)
{
    Px300Frame f = Exchange('R', 'V', {});
    EXPECT_EQ(f.cType, 'W');
    EXPECT_EQ(f.cLetter, 'V');
    ASSERT_EQ(f.data.size(), 16u);
    EXPECT_EQ(Px300Wire::GetU16(&f.data[1]), 300);

    Bytes bytes;
    ASSERT_TRUE(link->Send(Px300Wire::TokenQuery()));
    // The text reply has no length field to go by, so exactly its 42 characters are read; one left
    // over would disturb the next reply.
    ASSERT_TRUE(link->Read(42, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "W800000000L18:V=3130.S=3332.W=35.C=7.M=MV.");

    ASSERT_TRUE(link->Send(Px300Wire::ShortQuery()));
    ASSERT_TRUE(link->Read(20, bytes));
    // The first 11 characters and the final carriage return are compared; the 8 bytes between them
    // are left open.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 11), "WV000001KOR");
    EXPECT_EQ(bytes[19], 13);
    EXPECT_EQ(sim.RequestCount(), 3u);
}

TEST_P(TransportTest, RequestSentByteByByte)
{
    const Bytes req = ReadC(1);
    // One write for each of the 17 bytes, so the printer has to put the request together from
    // whatever portions it receives.
    for (uint8_t b : req)
        ASSERT_TRUE(link->Send(Bytes{b}));
    Bytes reply;
    ASSERT_TRUE(link->Read(143, reply));
    EXPECT_EQ(reply, MissingCReply());
    EXPECT_EQ(sim.RawReceived(), req);
}

TEST_P(TransportTest, RefusalAndCorruptChecksum)
{
    // A fault without a count meets one request, so each exchange here has its own and the last
    // one gets a normal reply.
    sim.AddFault(Px300Fault::Refusal(33));
    Px300Frame f = Exchange('R', 'c', U32(1));
    EXPECT_EQ(f.cType, 'N');
    ASSERT_EQ(f.data.size(), 5u);
    EXPECT_EQ(f.data[4], 33);

    sim.AddFault(Px300Fault::Checksum());
    f = Exchange('R', 'c', U32(1));
    EXPECT_EQ(f.cType, 'W');
    // A wrong checksum does not make decoding fail: Exchange still gets its frame, and only this
    // flag tells.
    EXPECT_FALSE(f.bChecksumOk);

    f = Exchange('R', 'c', U32(1));
    EXPECT_TRUE(f.bChecksumOk);
}

TEST_P(TransportTest, HeldSplitArrivesPieceByPiece)
{
    // Three pieces: 3, 7 and the remaining 133 bytes. The first goes out by itself, each of the
    // others after a release.
    sim.AddFault(Px300Fault::HeldSplit({3, 7}));
    ASSERT_TRUE(link->Send(ReadC(1)));
    Bytes a, b, c;
    ASSERT_TRUE(link->Read(3, a));
    EXPECT_FALSE(link->AnythingWithin(20ms)); // held until released
    Release();
    ASSERT_TRUE(link->Read(7, b));
    Release();
    ASSERT_TRUE(link->Read(133, c));
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    EXPECT_EQ(all, MissingCReply());
}

TEST_P(TransportTest, SplitWithGapsAndDelayedReplyArriveWhole)
{
    // Four pieces, 1 + 1 + 1 + 140 bytes, with a gap between them.
    sim.AddFault(Px300Fault::SplitReply({1, 1, 1}, 5ms));
    // Lets the first request pass, so the split reply and the delayed one fall on different
    // requests.
    sim.AddFault(Px300Fault::Delayed(10ms).After(1));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(link->Send(ReadC(1)));
        Bytes reply;
        ASSERT_TRUE(link->Read(143, reply));
        EXPECT_EQ(reply, MissingCReply());
    }
    EXPECT_EQ(sim.FaultsPending(), 0u);
}

TEST_P(TransportTest, SilentRequestGetsNoReply)
{
    sim.AddFault(Px300Fault::Silence());
    ASSERT_TRUE(link->Send(ReadC(1)));
    // The next request's reply is the first thing to arrive.
    Bytes reply;
    ASSERT_TRUE(link->Send(Px300Wire::Encode('R', 'N', {})));
    ASSERT_TRUE(link->Read(13 + 30, reply));
    // Had the silent request been answered, its reply would have come first and this letter would
    // be 'c'.
    EXPECT_EQ(reply[1], 'N');
    // The request without a reply was received and counted all the same.
    EXPECT_EQ(sim.RequestCount(), 2u);
}

TEST_P(TransportTest, DropAfterSomeBytes)
{
    sim.AddFault(Px300Fault::DropLink(5));
    ASSERT_TRUE(link->Send(ReadC(1)));
    Bytes part;
    ASSERT_TRUE(link->Read(5, part));
    const Bytes whole = MissingCReply();
    EXPECT_EQ(part, Bytes(whole.begin(), whole.begin() + 5));
    // Over TCP the drop closes the connection and a new one is needed. The pseudo-terminal has no
    // connection to lose, so the same link is used on.
    if (GetParam() == Transport::Tcp) {
        EXPECT_TRUE(link->WaitClosed());
        EXPECT_TRUE(m_tcp->WaitForOpen(0, kDeadline));
        Reopen();
        // One connection from SetUp and one from Reopen.
        EXPECT_TRUE(m_tcp->WaitForAccepted(2, kDeadline));
    }
    // The printer serves the next request in full.
    ASSERT_TRUE(link->Send(ReadC(1)));
    Bytes reply;
    ASSERT_TRUE(link->Read(143, reply));
    EXPECT_EQ(reply, MissingCReply());
}

INSTANTIATE_TEST_SUITE_P(Px300, TransportTest, ::testing::Values(Transport::Tcp, Transport::Pty),
                         [](const auto& info) {
                             // Puts Tcp or Pty at the end of the test name in place of a number,
                             // as in Px300/TransportTest.Identification/Tcp.
                             return std::string(info.param == Transport::Tcp ? "Tcp" : "Pty");
                         });

// --- Transport specifics ---------------------------------------------------------------------

TEST(Px300TcpServer, ConnectionsAreServedApartAndCanBeDropped)
{
    Px300Sim sim;
    Px300TcpServer server(sim);
    ASSERT_TRUE(server.Start());
    auto a = ConnectTcp(server.Port());
    auto b = ConnectTcp(server.Port());
    // A connect can succeed before the server has accepted it, so the test waits until both are
    // really open.
    ASSERT_TRUE(server.WaitForOpen(2, kDeadline));
    // Half a request on each connection, then the rest: two replies, nothing mixed.
    const Bytes req = Px300Wire::Encode('R', 'c', U32(1));
    // The requests are cut at different places, 8 and 4 bytes, and sent in turn. With one shared
    // buffer the parts would mix and some would end up as garbage.
    ASSERT_TRUE(a->Send(Bytes(req.begin(), req.begin() + 8)));
    ASSERT_TRUE(b->Send(Bytes(req.begin(), req.begin() + 4)));
    ASSERT_TRUE(a->Send(Bytes(req.begin() + 8, req.end())));
    ASSERT_TRUE(b->Send(Bytes(req.begin() + 4, req.end())));
    Bytes ra, rb;
    ASSERT_TRUE(a->Read(143, ra));
    ASSERT_TRUE(b->Read(143, rb));
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(sim.GarbageBytes(), 0u);

    server.DropConnections();
    EXPECT_TRUE(a->WaitClosed());
    EXPECT_TRUE(b->WaitClosed());
    EXPECT_TRUE(server.WaitForOpen(0, kDeadline));
    // Counts the connections ever accepted, so it stays at 2 after both are closed.
    EXPECT_EQ(server.ConnectionsAccepted(), 2u);
}

TEST(Px300TcpServer, StopEndsAHeldReply)
{
    Px300Sim sim;
    Px300TcpServer server(sim);
    ASSERT_TRUE(server.Start());
    sim.AddFault(Px300Fault::HeldSplit({2}));
    auto a = ConnectTcp(server.Port());
    ASSERT_TRUE(a->Send(Px300Wire::Encode('R', 'c', U32(1))));
    Bytes first;
    // Once these two bytes are here, the server has begun the reply and holds back the other 141.
    // Stop then has a held reply to end.
    ASSERT_TRUE(a->Read(2, first));
    server.Stop(); // must not wait for a release
    EXPECT_TRUE(a->WaitClosed());
    // A second Stop on a stopped server has to be harmless.
    server.Stop();
}

TEST(Px300PtyServer, LineCanBeOpenedAgain)
{
    Px300Sim sim;
    Px300PtyServer server(sim);
    ASSERT_TRUE(server.Start());
    for (int round = 0; round < 2; ++round) {
        // The link closes at the end of each round, so the second round opens the same path after
        // a client has left it.
        auto link = OpenSerial(server.SlavePath());
        ASSERT_TRUE(link->Ok());
        ASSERT_TRUE(link->Send(Px300Wire::ShortQuery()));
        Bytes reply;
        ASSERT_TRUE(link->Read(20, reply));
        EXPECT_EQ(reply[0], 'W');
    }
    // Both rounds reached the same simulated printer.
    EXPECT_EQ(sim.RequestCount(), 2u);
}

} // namespace
