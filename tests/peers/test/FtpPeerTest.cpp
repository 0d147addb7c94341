// The FTP peer itself: it listens where it says, several peers share one port on different
// loopback addresses, and the silent peer accepts but never says a word.
#include "tests/peers/FtpPeer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// Connects and returns the first bytes the peer sends within `waitMs` ("" when none).
std::string Greeting(const std::string& host, uint16_t port, int waitMs, bool* connected)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    *connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    std::string text;
    if (*connected) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) > 0) {
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                text.assign(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return text;
}

TEST(FtpPeer, GreetsOnThePortItReports)
{
    nvtest::TempFolder temp{"ftppeer"};
    FtpPeer peer;
    FtpPeerOptions o;
    o.host = "127.0.0.4";
    o.root = temp.Path("root");
    o.folders = {"movie", "picture"};
    ASSERT_TRUE(peer.Start(o)) << peer.Error();
    EXPECT_NE(peer.Port(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(temp.Path("root/movie")));
    bool connected = false;
    // The first reply of an FTP server is 220; wait as long as a busy machine may need.
    EXPECT_EQ(Greeting("127.0.0.4", peer.Port(), 60000, &connected).substr(0, 4), "220 ");
    EXPECT_TRUE(connected);
    peer.Stop();
    EXPECT_FALSE(peer.IsRunning());
    Greeting("127.0.0.4", peer.Port(), 0, &connected);
    EXPECT_FALSE(connected);
}

TEST(FtpPeer, AGroupSharesOnePortOnSeveralAddresses)
{
    nvtest::TempFolder temp{"ftppeer"};
    FtpPeerGroup group;
    std::vector<FtpPeerOptions> options(3);
    for (std::size_t i = 0; i < options.size(); ++i) {
        options[i].host = "127.0.0." + std::to_string(i + 1);
        options[i].root = temp.Path("scale" + std::to_string(i));
    }
    options[2].silent = true;
    ASSERT_TRUE(group.Start(options)) << group.Error();
    ASSERT_EQ(group.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(group[i].Port(), group.Port());
    bool connected = false;
    EXPECT_EQ(Greeting("127.0.0.2", group.Port(), 60000, &connected).substr(0, 3), "220");
    // The silent one accepts and says nothing (a short look is enough to see no greeting yet;
    // the client's own time-out is what the tests measure).
    EXPECT_EQ(Greeting("127.0.0.3", group.Port(), 200, &connected), "");
    EXPECT_TRUE(connected);
    // An address without a peer refuses.
    Greeting("127.0.0.5", group.Port(), 0, &connected);
    EXPECT_FALSE(connected);
}

TEST(FtpPeer, OnlyLoopbackAddresses)
{
    FtpPeer peer;
    FtpPeerOptions o;
    o.host = "10.0.0.1";
    o.silent = true;
    EXPECT_FALSE(peer.Start(o));
}

} // namespace
