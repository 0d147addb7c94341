// The simulated PX300 listens on the loopback address it is given, so each simulated scale has its own.
#include "tests/peers/Px300TcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

bool Connects(const char* address, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

TEST(Px300TcpServer, ListensOnTheLoopbackAddressItIsGiven)
{
    Px300Sim sim2, sim3;
    Px300TcpServer s2(sim2), s3(sim3);
    ASSERT_TRUE(s2.Start("127.0.0.2"));
    ASSERT_TRUE(s3.Start("127.0.0.3"));
    EXPECT_EQ(s2.Address(), "127.0.0.2");
    EXPECT_TRUE(Connects("127.0.0.2", s2.Port()));
    EXPECT_FALSE(Connects("127.0.0.3", s2.Port()) && s2.Port() != s3.Port());
    EXPECT_TRUE(s2.WaitForAccepted(1, std::chrono::seconds(30)));

    Px300Sim sim;
    Px300TcpServer other(sim);
    EXPECT_FALSE(other.Start("192.0.2.1")); // never off loopback
    EXPECT_FALSE(other.Start("not an address"));
}

} // namespace
