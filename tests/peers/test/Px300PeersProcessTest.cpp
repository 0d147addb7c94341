// px300-peers as a test drives it: a serial printer switched off is gone for good under the name the
// program was given, even though the system hands the freed pseudo-terminal's number to the next
// terminal opened anywhere on the machine (the lowest free number) — another test's printer, say.
#include "tests/peers/Px300PeersProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

TEST(Px300PeersProcessTest, ASerialPrinterSwitchedOffIsGoneUnderItsNameWhenItsTerminalIsReused)
{
    Px300PeersProcess peers;
    ASSERT_TRUE(peers.StartSerial(std::string(NV_BIN_DIR) + "/px300-peers")) << peers.Error();
    const std::string name = peers.Endpoints().at(0);
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
    ASSERT_TRUE(peers.SwitchOff("serial"));
    // Someone opens a pseudo-terminal right after: it gets the number the printer's terminal had.
    const int other = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::grantpt(other), 0);
    ASSERT_EQ(::unlockpt(other), 0);
    fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_LT(fd, 0) << name << " still opens after the printer was switched off (now " << ::ptsname(other)
                     << " is someone else's terminal)";
    if (fd >= 0)
        ::close(fd);
    ::close(other);
    peers.Stop();
}

} // namespace
