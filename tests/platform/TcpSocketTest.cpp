// Message-driven TCP sockets on loopback: connect, accept, receive, a send larger than the socket takes
// at once, the peer's close after its last bytes, and a refused connect.
#include "platform/TcpSocket.h"
#include "platform/EventLoop.h"
#include "platform/MessageRouter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

using namespace plat;

namespace {

// Each test plays both ends of a connection in one thread: listener, client and accepted socket
// all report to one target on one loop. The number given to a socket when it is made comes back as
// the last message value, which is how a test tells the ends apart. The target records every
// message and then calls an optional hook. The waits run the loop until a wanted message is on
// record, so a test waits for the accept message before it calls Accept, and for the connect
// message before it sends.
constexpr unsigned kAccept = WM_USER + 250;

struct Event {
    unsigned msg;
    std::uintptr_t w;
    std::intptr_t l;
};

class TcpSocketTest : public ::testing::Test {
protected:
    PlainEventLoop loop;
    std::vector<Event> events;
    MessageTarget target{[this](unsigned m, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
                             events.push_back({m, w, l});
                             // The event is recorded before the hook runs, so a wait still finds
                             // it when the hook destroys the socket. The hook gets a reference
                             // into the vector, so it must not run the loop and then go on using
                             // it: another push_back may move the elements.
                             if (onEvent)
                                 onEvent(events.back());
                             return 0;
                         },
                         &loop};
    std::function<void(const Event&)> onEvent;

    bool Saw(unsigned msg, std::intptr_t l) const
    {
        for (const Event& e : events)
            if (e.msg == msg && e.l == l)
                return true;
        return false;
    }
    bool WaitFor(unsigned msg, std::intptr_t l)
    {
        // The whole record is searched, not just new arrivals. An accept message that came in
        // during the wait for the connect therefore still satisfies the later wait for it. For the
        // same reason this cannot wait for a second message with the same pair of values.
        return loop.RunUntil([&] { return Saw(msg, l); }, 30000);
    }
    std::uintptr_t WParamOf(unsigned msg, std::intptr_t l) const
    {
        for (const Event& e : events)
            if (e.msg == msg && e.l == l)
                return e.w;
        // All bits set stands for "no such message", because 0 is the value of a successful
        // connect.
        return ~std::uintptr_t(0);
    }
};

TEST_F(TcpSocketTest, ConnectAcceptAndExchangeBothWays)
{
    TcpListener listener(target.handle(), kAccept, 99);
    // Port 0 lets the system pick a free port, so Port() has to be read after Listen.
    ASSERT_TRUE(listener.Listen("127.0.0.2", 0));
    ASSERT_NE(listener.Port(), 0);

    TcpClient client(target.handle(), 7);
    ASSERT_TRUE(client.Connect("127.0.0.2", listener.Port()));
    ASSERT_TRUE(WaitFor(WM_TCP_CONNECT, 7));
    EXPECT_EQ(WParamOf(WM_TCP_CONNECT, 7), 0u);
    EXPECT_TRUE(client.IsConnected());

    ASSERT_TRUE(WaitFor(kAccept, 99));
    std::string peer;
    const int fd = listener.Accept(&peer);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(peer, "127.0.0.1");
    auto server = TcpClient::Adopt(fd, target.handle(), 8);

    ASSERT_TRUE(client.Send("R01:O0\n", 7));
    ASSERT_TRUE(WaitFor(WM_TCP_RECEIVE, 8));
    char buf[64] = {};
    EXPECT_EQ(server->Receive(buf, sizeof buf), 7);
    EXPECT_EQ(std::string(buf, 7), "R01:O0\n");

    ASSERT_TRUE(server->Send("C43F13\n", 7));
    ASSERT_TRUE(WaitFor(WM_TCP_RECEIVE, 7));
    EXPECT_EQ(client.Receive(buf, sizeof buf), 7);
    EXPECT_EQ(std::string(buf, 7), "C43F13\n");
    EXPECT_EQ(client.Receive(buf, sizeof buf), 0); // nothing more now
}

TEST_F(TcpSocketTest, ReceiveIsPostedAgainOnlyAfterTheOwnerRead)
{
    TcpListener listener(target.handle(), kAccept, 1);
    ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
    TcpClient client(target.handle(), 2);
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port()));
    ASSERT_TRUE(WaitFor(kAccept, 1));
    auto server = TcpClient::Adopt(listener.Accept(), target.handle(), 3);
    ASSERT_TRUE(WaitFor(WM_TCP_CONNECT, 2));

    ASSERT_TRUE(client.Send("ab", 2));
    ASSERT_TRUE(WaitFor(WM_TCP_RECEIVE, 3));
    ASSERT_TRUE(client.Send("cd", 2));
    // Still unread: the second piece does not post a second message.
    int posted = 0;
    for (const Event& e : events)
        posted += e.msg == WM_TCP_RECEIVE && e.l == 3;
    loop.RunUntilIdle();
    // The first count is taken before the loop runs again and this one after it. With one message
    // on record the sum is 1 - 1 = 0; a second message would make it -1.
    for (const Event& e : events)
        posted -= e.msg == WM_TCP_RECEIVE && e.l == 3;
    EXPECT_EQ(posted, 0);
    std::string got;
    char buf[16];
    // TCP keeps no boundary between the two sends: "ab" and "cd" may come in one read or in two,
    // so the reads are joined until four bytes are there.
    ASSERT_TRUE(loop.RunUntil(
        [&] {
            const auto n = server->Receive(buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
            return got.size() >= 4;
        },
        30000));
    EXPECT_EQ(got, "abcd");
}

TEST_F(TcpSocketTest, LargeSendIsKeptAndCompletedWhenTheSocketTakesIt)
{
    TcpListener listener(target.handle(), kAccept, 1);
    ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
    TcpClient client(target.handle(), 2);
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port()));
    ASSERT_TRUE(WaitFor(kAccept, 1));
    auto server = TcpClient::Adopt(listener.Accept(), target.handle(), 3);
    ASSERT_TRUE(WaitFor(WM_TCP_CONNECT, 2));

    std::vector<std::uint8_t> big(16 * 1024 * 1024);
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is (1792 + 1) mod 256 = 1. Lost or shifted blocks would show in the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    ASSERT_TRUE(client.Send(big.data(), big.size()));
    EXPECT_GT(client.PendingSend(), 0u); // more than the socket takes at once

    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> buf(65536);
    // Both ends share this thread, so the reading has to happen inside the loop: each read makes
    // room in the socket, and the loop can then write more of what the client kept.
    ASSERT_TRUE(loop.RunUntil(
        [&] {
            const auto n = server->Receive(buf.data(), buf.size());
            if (n > 0)
                got.insert(got.end(), buf.begin(), buf.begin() + n);
            return got.size() >= big.size();
        },
        60000));
    EXPECT_TRUE(got == big);
    ASSERT_TRUE(WaitFor(WM_TCP_SEND, 2));
    EXPECT_EQ(client.PendingSend(), 0u);
}

TEST_F(TcpSocketTest, PeerCloseComesAfterItsLastBytes)
{
    TcpListener listener(target.handle(), kAccept, 1);
    ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
    TcpClient client(target.handle(), 2);
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port()));
    ASSERT_TRUE(WaitFor(kAccept, 1));
    auto server = TcpClient::Adopt(listener.Accept(), target.handle(), 3);
    ASSERT_TRUE(WaitFor(WM_TCP_CONNECT, 2));
    ASSERT_TRUE(server->Send("last", 4));
    server.reset();

    std::string got;
    // The server is already gone, but the loop has not run since its send, so the hook is in place
    // before the messages for those bytes are handled. Reading inside the hook means that "last"
    // must be collected before the close ends the wait below.
    onEvent = [&](const Event& e) {
        if (e.msg == WM_TCP_RECEIVE && e.l == 2) {
            char b[16];
            const auto n = client.Receive(b, sizeof b);
            if (n > 0)
                got.append(b, static_cast<size_t>(n));
        }
    };
    ASSERT_TRUE(WaitFor(WM_TCP_CLOSE, 2));
    EXPECT_EQ(got, "last");
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Send("x", 1));
}

TEST_F(TcpSocketTest, ConnectToAClosedPortReportsTheError)
{
    // A port that was just free: listen, note it, close.
    std::uint16_t port;
    {
        TcpListener probe(target.handle(), kAccept);
        ASSERT_TRUE(probe.Listen("127.0.0.1", 0));
        port = probe.Port();
    }
    TcpClient client(target.handle(), 5);
    int error = -1;
    // A refusal on loopback may be known at once or only later. The first comes back through the
    // error argument, the second as the value of the connect message, and either way the client
    // must end up unconnected.
    if (client.Connect("127.0.0.1", port, &error)) {
        ASSERT_TRUE(WaitFor(WM_TCP_CONNECT, 5));
        EXPECT_EQ(WParamOf(WM_TCP_CONNECT, 5), static_cast<std::uintptr_t>(ECONNREFUSED));
    } else {
        EXPECT_EQ(error, ECONNREFUSED);
    }
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Send("x", 1));
}

TEST_F(TcpSocketTest, AnOwnerMayDeleteTheSocketInsideItsOwnMessage)
{
    TcpListener listener(target.handle(), kAccept, 1);
    ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
    auto client = std::make_unique<TcpClient>(target.handle(), 2);
    ASSERT_TRUE(client->Connect("127.0.0.1", listener.Port()));
    ASSERT_TRUE(WaitFor(kAccept, 1));
    auto server = TcpClient::Adopt(listener.Accept(), target.handle(), 3);
    ASSERT_TRUE(WaitFor(WM_TCP_CONNECT, 2));
    // The client is captured by reference, so the reset destroys it while its own close message is
    // still being handled, and the test sees the null pointer afterwards.
    onEvent = [&](const Event& e) {
        if (e.msg == WM_TCP_CLOSE && e.l == 2)
            client.reset();
    };
    server.reset();
    ASSERT_TRUE(WaitFor(WM_TCP_CLOSE, 2));
    EXPECT_EQ(client, nullptr);
    // Another turn of the loop gives anything still queued for the destroyed socket a chance to
    // run.
    loop.RunUntilIdle();
}

} // namespace
