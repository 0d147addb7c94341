// The raw-path scale and its loopback peer: frames built to the reply grammar by hand, answers in
// script order (whole, split, silent, closing), each scale on its own loopback address.
#include "tests/peers/RawScale.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The caller owns the returned descriptor and closes it. On -1 there is nothing to close, because
// the failed socket is closed here.
int ConnectTo(const std::string& address, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until `n` bytes arrived or the peer closed; what arrived.
std::string ReadN(int fd, size_t n)
{
    std::string got;
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        // Each wait is limited to 30 s, so an answer that never comes ends in a short string and a
        // failed comparison instead of a hang. An answer sent in pieces is gathered by the loop.
        if (::poll(&p, 1, 30000) <= 0)
            break;
        char b[256];
        const ssize_t r = ::recv(fd, b, sizeof b, 0);
        if (r <= 0)
            break;
        // A chunk may carry the result past `n`. The surplus is kept, so an answer with extra
        // bytes fails the caller's exact comparison.
        got.append(b, static_cast<size_t>(r));
    }
    return got;
}

void SendText(int fd, const std::string& s)
{
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end
    // the test program. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
}

TEST(RawFrames, BuiltByTheGrammar)
{
    struct Case {
        const char* name;
        std::string got;
        std::string want;
    };
    // The last byte of the data and write frames is the XOR of the payload alone: 0x61 ^ 0x62 ^
    // 0x63 = 0x60, the same under both headers. Numbers are written in hex, so 0x63 gives "63" and
    // a length of 26 gives "1A".
    const Case cases[] = {
        {"result O", rawframe::Result('R', 1, 'O', "0"), "R01:O0\n"},
        {"result E 254", rawframe::Result('R', 1, 'E', "FE"), "R01:EFE\n"},
        {"data", rawframe::Data('R', 5, "abc"), std::string("R05:L3,abc") + char(0x60)},
        {"command", rawframe::Command(1, "O12"), "C01:O12\n"},
        {"write", rawframe::Write('W', 1, "1F", "2", "abc"), std::string("W01A1F,2L3:abc") + char(0x60)},
        {"long data length in hex", rawframe::Data('I', 0x63, std::string(26, 'x')).substr(0, 7), "I63:L1A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(RawScale, AnswersInScriptOrderOnItsOwnAddress)
{
    RawScale a, b;
    ASSERT_TRUE(a.Start("127.0.0.2"));
    ASSERT_TRUE(b.Start("127.0.0.3"));
    // The script is filled before any client connects. Each request to `a` takes the next entry,
    // so three entries serve the three requests below.
    a.Answer(rawframe::Result('R', 1, 'O', "0"));
    a.AnswerSplit(rawframe::Result('R', 1, 'E', "FE"), {2, 3});
    a.StaySilent();

    const int fa = ConnectTo("127.0.0.2", a.Port());
    const int fb = ConnectTo("127.0.0.3", b.Port());
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    SendText(fa, "C43F13,0100012C\n");
    EXPECT_EQ(ReadN(fa, 7), "R01:O0\n");
    SendText(fa, "C43F13,0100012C\n");
    EXPECT_EQ(ReadN(fa, 8), "R01:EFE\n");
    SendText(fa, "X\n");
    // The silent entry leaves nothing to read, so the test waits until the peer has counted the
    // third request; without that, Requests() could be compared too early.
    ASSERT_TRUE(a.Peer().WaitForRequests(3, 30s));
    SendText(fb, "Y\n");
    EXPECT_EQ(ReadN(fb, 7), "C01:O0\n"); // the default answer
    // Requests are kept with their line end, repeated ones are kept twice, and the unanswered one
    // is listed too.
    EXPECT_EQ(a.Requests(), (std::vector<std::string>{"C43F13,0100012C\n", "C43F13,0100012C\n", "X\n"}));
    EXPECT_EQ(b.Requests(), (std::vector<std::string>{"Y\n"}));
    ::close(fa);
    ::close(fb);
}

TEST(RawScale, ClosesWhenToldAndRefusesNonLoopbackAddresses)
{
    RawScale s;
    EXPECT_FALSE(s.Start("10.0.0.1"));
    // A refused Start leaves the scale usable: the same object starts on a loopback address.
    ASSERT_TRUE(s.Start("127.0.0.4"));
    s.CloseOnNext();
    const int fd = ConnectTo("127.0.0.4", s.Port());
    ASSERT_GE(fd, 0);
    SendText(fd, "C43F13,0100012C\n");
    // ReadN also returns an empty string after a timeout, so the wait for zero open connections is
    // what confirms the close. The client's own descriptor is still open at that point.
    EXPECT_EQ(ReadN(fd, 1), ""); // closed without an answer
    ASSERT_TRUE(s.Peer().WaitForOpen(0, 30s));
    ::close(fd);
}

TEST(LoopbackPeer, DelayedRepliesOnSeveralConnectionsDoNotWaitForEachOther)
{
    LoopbackPeer peer([](const std::string& r) { return PeerReply::Text("re:" + r).After(300ms); });
    ASSERT_TRUE(peer.Start("127.0.0.5"));
    std::vector<int> fds;
    for (int i = 0; i < 5; ++i) {
        fds.push_back(ConnectTo("127.0.0.5", peer.Port()));
        ASSERT_GE(fds.back(), 0);
    }
    // The clock starts once all connections stand, so only the replies are timed.
    const auto start = std::chrono::steady_clock::now();
    // All requests go out before the first read. Sending and reading in turn would add up the
    // delays even with a peer that serves its connections side by side.
    for (int fd : fds)
        SendText(fd, "q\n");
    for (int fd : fds)
        EXPECT_EQ(ReadN(fd, 5), "re:q\n");
    // Five sequential replies would take 1.5 s; side by side they take one delay (generous bound).
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1400ms);
    for (int fd : fds)
        ::close(fd);
}

} // namespace
