// Cserial over a pseudo-terminal (the master side plays the scale), with its notifications on a
// plain event loop run by the test.
#include "main/comm/Serial.h"
#include "main/comm/SerialPortEnum.h"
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

TEST_F(SerialTest, TransmitCharsWritesAtOnceAndNeedsAnOpenPort)
{
    EXPECT_FALSE(serial.TransmitChars(reinterpret_cast<const std::uint8_t*>("x"), 1));
    EXPECT_EQ(serial.StatusText(), "연결이 끊어졌읍니다");
    ASSERT_TRUE(serial.OpenPort()) << serial.StatusText();
    EXPECT_TRUE(serial.TransmitChars(reinterpret_cast<const std::uint8_t*>("\x13"
                                                                           "AB"),
                                     3));
    EXPECT_EQ(pty.Read(3), "\x13"
                           "AB");
}

// CancelIo drops the output not yet written: the queued blocks and the rest of the block being
// written, without reporting them as failed writes; the port writes again afterwards.
TEST_F(SerialTest, CancelIoDropsPendingOutput)
{
    int writeFailures = 0;
    plat::MessageTarget failures(
        [&](unsigned msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
            writeFailures += msg == WM_SERIAL_WRITE_FAILED;
            return 0;
        },
        &loop);
    serial.SetNotify(failures.handle(), WM_SERIAL_RECEIVE, WM_SERIAL_LOST, WM_SERIAL_WRITE_FAILED);
    EXPECT_EQ(serial.CancelIo(), 0) << "nothing open, nothing pending";
    ASSERT_TRUE(serial.OpenPort()) << serial.StatusText();
    // The test does not read the line: a large block fills it and waits, two more wait behind it.
    const std::vector<std::uint8_t> big(1 << 20, 'b');
    ASSERT_NE(serial.QueueWrite(big.data(), big.size()), 0u);
    ASSERT_NE(serial.QueueWrite(big.data(), 10), 0u);
    ASSERT_NE(serial.QueueWrite(big.data(), 10), 0u);
    EXPECT_EQ(serial.WritesPending(), 3u);
    EXPECT_EQ(serial.CancelIo(), 0);
    ASSERT_TRUE(Until([&] { return serial.WritesPending() == 0; }));
    // What the line took before the cancel, then nothing more: far less than was queued.
    std::string line;
    for (std::string part; !(part = pty.ReadNow()).empty();)
        line += part;
    EXPECT_LT(line.size(), big.size());
    const std::uint8_t ok[] = {'o', 'k'};
    ASSERT_NE(serial.QueueWrite(ok, 2), 0u);
    EXPECT_EQ(pty.Read(2), "ok");
    loop.RunUntilIdle();
    EXPECT_EQ(writeFailures, 0);
}

// The serial devices present, each named by the COM number the system's COM rule gives it (the
// device path where no number leads to it); the friendly name is the device path.
TEST(SerialPortEnum, ListsTheDevicesWithTheirComNames)
{
    nvtest::TempFolder dev("dev");
    for (const char* name : {"ttyS0", "ttyS1", "ttyUSB0", "console"})
        dev.Write(name, "");
    nvtest::ScopedEnv com1{"NORVALE_COM1", dev.Path("ttyS0")};
    nvtest::ScopedEnv com3{"NORVALE_COM3", dev.Path("ttyUSB0")};
    nvtest::ScopedEnv com4{"NORVALE_COM4", dev.Path("ttyUSB0")};
    std::vector<SerialPortInfo> ports;
    ASSERT_EQ(CSerialPortEnum::EnumPorts(ports, dev.Path()), 3);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].portName, "COM1");
    EXPECT_EQ(ports[0].friendlyName, dev.Path("ttyS0"));
    EXPECT_EQ(ports[1].portName, dev.Path("ttyS1")) << "no COM number leads to it";
    EXPECT_EQ(ports[1].friendlyName, dev.Path("ttyS1"));
    EXPECT_EQ(ports[2].portName, "COM3") << "the lowest number that leads to it";
    EXPECT_EQ(ports[2].friendlyName, dev.Path("ttyUSB0"));

    nvtest::TempFolder empty("dev");
    EXPECT_EQ(CSerialPortEnum::EnumPorts(ports, empty.Path()), 0);
    EXPECT_TRUE(ports.empty());
}

TEST(SerialPortEnum, TheSystemCodeIsNoneOfTheOldOnes)
{
    // No pause between written bytes (that is for codes below 0x140) and no registry walk.
    EXPECT_EQ(CSerialPortEnum::GetOSVersionCode(), 0xFFFF);
}

} // namespace
