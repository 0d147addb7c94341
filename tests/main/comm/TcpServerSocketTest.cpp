// The TCP listener on loopback: accepted clients in the table, their bytes handed on in records of at
// most 1,024 bytes and written back, closes removing them, the transfer-rate text.
#include "main/comm/TcpServerSocket.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Runs the listener and its clients in one thread: the test connects plain blocking sockets, then
// turns the event loop until the server has accepted, read or closed. The server reports to a
// message target through the two message numbers here, one for socket events and one for data
// records. Sockets are read directly only after the loop has let the server write.
constexpr unsigned kSocketMsg = 0x400 + 300, kDataMsg = 0x400 + 301;

// Returns a connected descriptor that the caller must close, or -1. The blocking connect succeeds
// before the server accepts, because the system completes connections to a listening socket by
// itself.
int ConnectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? fd : -1;
}

// Returns at least n bytes unless the line stays silent for 30 seconds, closes or fails; then it
// returns what came so far. It can return more than n, as each read takes up to 4096 bytes.
std::string ReadSome(int fd, size_t n)
{
    std::string got;
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0)
            break;
        char b[4096];
        const ssize_t r = ::recv(fd, b, sizeof b, 0);
        if (r <= 0)
            break;
        got.append(b, static_cast<size_t>(r));
    }
    return got;
}

TEST(TcpServerSocket, ClientsAreTabledTheirBytesHandedOnAndWrittenBack)
{
    plat::PlainEventLoop loop;
    plat::ScopedFakeUi ui;
    std::vector<TcpServerDataRecord> records;
    std::vector<unsigned> events;
    plat::MessageTarget window(
        [&](unsigned m, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
            // The record is copied while the message is handled, so later checks do not depend on
            // the pointer it carried.
            if (m == kDataMsg)
                records.push_back(*reinterpret_cast<const TcpServerDataRecord*>(l));
            if (m == kSocketMsg)
                events.push_back(static_cast<unsigned>(w));
            return 0;
        },
        &loop);
    CTcpServerSocket server(&loop);
    server.SetNotifyMessages(kSocketMsg, kDataMsg);
    server.SetNotifyWindow(window.handle());
    // Port 0 lets the system choose a free port, which Port() then tells.
    ASSERT_TRUE(server.StartServer(0, "127.0.0.1"));
    EXPECT_EQ(server.Message().rfind("Local Host: ", 0), 0u);

    const int a = ConnectTo(server.Port());
    ASSERT_GE(a, 0);
    ASSERT_TRUE(loop.RunUntil([&] { return server.ClientCount() == 1; }, 30000));
    EXPECT_EQ(server.ClientAt(0)->peerText, "127.0.0.1");

    // 3,000 bytes arrive: handed on in records of at most 1,024 bytes, all written back.
    std::string big(3000, 'x');
    // The alphabet repeats every 26 bytes, and 1,024 is no multiple of 26, so full records in the
    // wrong order would not compare equal.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(::send(a, big.data(), big.size(), 0), 3000);
    std::string handed;
    ASSERT_TRUE(loop.RunUntil(
        [&] {
            // The condition can run many times, so the text is rebuilt from all records each time;
            // appending alone would count bytes twice.
            handed.clear();
            for (const auto& r : records)
                handed.append(reinterpret_cast<const char*>(r.data), r.length);
            return handed.size() >= big.size();
        },
        30000));
    EXPECT_EQ(handed, big);
    for (const auto& r : records) {
        EXPECT_LE(r.length, 1024);
        EXPECT_EQ(r.clientIndex, 0);
        EXPECT_EQ(r.peerAddress, 0x0100007Fu);
    }
    EXPECT_EQ(ReadSome(a, big.size()), big);
    EXPECT_EQ(server.ReceivedBytes(), 3000u);
    EXPECT_EQ(server.SendToClient(0, "hello", 5), 5);
    EXPECT_EQ(ReadSome(a, 5), "hello");
    // No client has index 3, so nothing is sent and the count is 0.
    EXPECT_EQ(server.SendToClient(3, "x", 1), 0);

    ::close(a);
    ASSERT_TRUE(loop.RunUntil([&] { return server.ClientCount() == 0; }, 30000));
    EXPECT_EQ(server.ClosedCount(), 1u);
    EXPECT_EQ(server.AcceptedCount(), 1u);
    loop.RunUntilIdle();
    EXPECT_NE(std::find(events.begin(), events.end(), 2u), events.end()); // accept
    EXPECT_NE(std::find(events.begin(), events.end(), 9u), events.end()); // close
    EXPECT_TRUE(ui.MessageTexts().empty());
}

TEST(TcpServerSocket, APortInUseIsReported)
{
    plat::PlainEventLoop loop;
    plat::ScopedFakeUi ui;
    CTcpServerSocket first(&loop), second(&loop);
    ASSERT_TRUE(first.StartServer(0, "127.0.0.1"));
    EXPECT_FALSE(second.StartServer(first.Port(), "127.0.0.1"));
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0].rfind("M11=", 0), 0u);
}

TEST(TcpServerSocket, TransferRateText)
{
    // 2,000 ms are 2.0 seconds, and 2048 / 1024 / 2 gives 1.0.
    EXPECT_EQ(CTcpServerSocket::FormatTransferRate(2048, 1000, 3000),
              "2048 bytes in 2.0 seconds (1.0 Kbytes/sec)\n");
    // Up to 55 ms count as 27 ms.
    EXPECT_EQ(CTcpServerSocket::FormatTransferRate(27, 0, 40), "27 bytes in 0.0 seconds (0.9 Kbytes/sec)\n");
}

} // namespace
