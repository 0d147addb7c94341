// Cserial over a pseudo-terminal (the master side plays the scale), with its notifications on a
// plain event loop run by the test.
#include "main/comm/Serial.h"
#include "platform/EventLoop.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Pty = nvtest::PtyPair;

class SerialTest : public ::testing::Test {
protected:
    // The port index 6 (COM7) is the terminal.
    static constexpr int kIndex = 6;

    void SetUp() override
    {
        ASSERT_FALSE(pty.slave.empty());
        target = std::make_unique<plat::MessageTarget>(
            [this](unsigned msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
                if (msg == WM_SERIAL_RECEIVE) {
                    ++receives;
                    if (drain)
                        Drain();
                } else if (msg == WM_SERIAL_LOST) {
                    ++losses;
                }
                return 0;
            },
            &loop);
        serial.SetNotify(target->handle(), WM_SERIAL_RECEIVE, WM_SERIAL_LOST);
        serial.SetPortParams(kIndex, 19200, 8, 0, 0);
    }
    void Drain()
    {
        for (int b; (b = serial.GetRxByte()) != Cserial::kEmpty;)
            got += static_cast<char>(b);
    }
    bool Until(const std::function<bool()>& done) { return loop.RunUntil(done, 60000); }

    Pty pty;
    nvtest::ScopedEnv env{"NORVALE_COM7", pty.slave};
    plat::PlainEventLoop loop;
    std::unique_ptr<plat::MessageTarget> target;
    Cserial serial;
    std::string got;
    bool drain = true;
    int receives = 0;
    int losses = 0;
};

TEST_F(SerialTest, BytesArriveThroughTheRing)
{
    EXPECT_EQ(serial.GetRxByte(), Cserial::kEmpty);
    ASSERT_TRUE(serial.OpenPort()) << serial.StatusText();
    ASSERT_TRUE(serial.StartReadThread());
    EXPECT_EQ(serial.GetRxByte(), Cserial::kEmpty);
    drain = false;
    ASSERT_TRUE(pty.WriteAll("abc"));
    ASSERT_TRUE(Until([&] { return receives > 0 && serial.Pending() == 3; }));
    Drain();
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(serial.GetRxByte(), Cserial::kEmpty);

    // Bytes written go out to the line.
    for (char c : std::string("R01\n"))
        ASSERT_TRUE(serial.WriteChar(static_cast<std::uint8_t>(c)));
    EXPECT_EQ(pty.Read(4), "R01\n");
}

TEST_F(SerialTest, TheRingNeverLosesBytesWhenTheOwnerIsSlow)
{
    ASSERT_TRUE(serial.OpenPort());
    ASSERT_TRUE(serial.StartReadThread());
    drain = false; // the owner does not drain yet
    std::string burst;
    for (int i = 0; i < 3 * Cserial::kRingSize; ++i)
        burst += static_cast<char>(i * 7 % 251);
    std::thread writer([&] { pty.WriteAll(burst); });
    // The ring fills to its limit and no further (the rest waits in the line's buffers).
    ASSERT_TRUE(Until([&] { return serial.Pending() == Cserial::kRingSize - 1; }));
    drain = true;
    ASSERT_TRUE(Until([&] {
        Drain();
        return got.size() >= burst.size();
    }));
    writer.join();
    EXPECT_EQ(got, burst);
}

TEST_F(SerialTest, AVanishedDeviceStopsTheReaderAndIsReportedOnce)
{
    ASSERT_TRUE(serial.OpenPort());
    ASSERT_TRUE(serial.StartReadThread());
    pty.CloseMaster();
    ASSERT_TRUE(Until([&] { return losses > 0; }));
    loop.RunUntilIdle();
    EXPECT_EQ(losses, 1);
    EXPECT_TRUE(serial.IsLost());
    EXPECT_EQ(serial.StatusText(), "Disconnected");
    EXPECT_TRUE(serial.Close());
    EXPECT_FALSE(serial.IsOpen());
}

TEST_F(SerialTest, AMissingPortFailsWithAStatusText)
{
    nvtest::ScopedEnv missing{"NORVALE_COM7", std::string("/dev/nv-no-such-serial")};
    EXPECT_FALSE(serial.OpenPort());
    EXPECT_EQ(serial.StatusText().rfind("OpenPort[0001]", 0), 0u) << serial.StatusText();
    EXPECT_FALSE(serial.WriteChar('x'));
}

TEST_F(SerialTest, ASecondUserOfThePortIsRefusedAndCloseReleasesIt)
{
    ASSERT_TRUE(serial.OpenPort());
    ASSERT_TRUE(serial.StartReadThread());
    Cserial other;
    other.SetPortParams(kIndex, 9600, 8, 0, 0);
    EXPECT_FALSE(other.OpenPort());
    EXPECT_NE(other.StatusText().find("PORT_BUSY"), std::string::npos) << other.StatusText();
    // Closing while the reader waits on the line ends it at once.
    EXPECT_TRUE(serial.Close());
    EXPECT_TRUE(other.OpenPort()) << other.StatusText();
    other.Close();
    // The first port opens again.
    EXPECT_TRUE(serial.OpenPort());
    EXPECT_TRUE(serial.StartReadThread());
}

} // namespace
