// The serial port over a pseudo-terminal: the master side plays the scale.
#include "platform/SerialPort.h"
#include "platform/IniFile.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Pty = nvtest::PtyPair;

// Reads from the port until n bytes came (the read waits; nothing is timed by the test).
std::string ReadPort(plat::SerialPort& port, std::size_t n)
{
    // May return more than n bytes, since a read takes whatever fits the buffer; callers compare
    // the whole text, so a surplus shows. A wait that runs out or an error ends the loop, and the
    // short text then fails the comparison instead of hanging the test.
    std::string got;
    while (got.size() < n) {
        char buf[8196];
        const auto r = port.Read(buf, sizeof buf, 10000);
        if (r <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
}

TEST(SerialPort, BytesGoBothWays)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    plat::SerialPort port;
    ASSERT_EQ(port.Open(pty.slave), plat::SerialStatus::Ok) << port.StatusText();
    EXPECT_TRUE(port.StatusText().empty());

    // Every byte value passes untouched (no echo, no CR/LF translation, no XON/XOFF).
    std::string all;
    // The 256 values include NUL, CR, LF and the XON and XOFF characters, which a terminal in its
    // usual mode would act on or change.
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    ASSERT_TRUE(port.Write(all.data(), all.size()));
    EXPECT_EQ(pty.Read(all.size()), all);

    ASSERT_EQ(::write(pty.master, all.data(), all.size()), 256);
    EXPECT_EQ(ReadPort(port, all.size()), all);

    // A larger burst than one read buffer arrives complete and in order.
    std::string big;
    // Pieces of 1000 bytes start at different letters, as 1000 is not a multiple of 26 (the
    // remainder is 12), so two neighbouring pieces that swapped places would show.
    for (int i = 0; i < 20000; ++i)
        big += static_cast<char>('A' + i % 26);
    // Writing needs its own thread. A pseudo-terminal buffers only a limited amount, so sending
    // all 20000 bytes before reading could block for good. A write may also take less than asked,
    // which is why off advances by w.
    std::thread writer([&] {
        std::size_t off = 0;
        while (off < big.size()) {
            const ssize_t w =
                ::write(pty.master, big.data() + off, std::min<std::size_t>(1000, big.size() - off));
            if (w <= 0)
                break;
            off += static_cast<std::size_t>(w);
        }
    });
    EXPECT_EQ(ReadPort(port, big.size()), big);
    // The thread uses big and pty by reference and has to end before they go. Destroying a thread
    // that was not joined would also terminate the program.
    writer.join();
}

TEST(SerialPort, ReadWithNothingThereReturnsZeroAndWakeEndsAWait)
{
    Pty pty;
    plat::SerialPort port;
    ASSERT_EQ(port.Open(pty.slave), plat::SerialStatus::Ok);
    char buf[16];
    // A limit of 0 does not wait, and an empty line is reported as 0, not as the -1 of an error.
    EXPECT_EQ(port.Read(buf, sizeof buf, 0), 0);
    // The wake may come before the read starts or while it waits. Both orders must end the read,
    // so a wake that comes early has to be remembered.
    std::thread waker([&] { port.Wake(); });
    EXPECT_EQ(port.Read(buf, sizeof buf, -1), 0); // without limit: only the wake ends it
    waker.join();
    EXPECT_EQ(port.Status(), plat::SerialStatus::Ok);
}

TEST(SerialPort, MissingDeviceFailsWithStatus)
{
    plat::SerialPort port;
    EXPECT_EQ(port.Open("/dev/nv-no-such-serial-device"), plat::SerialStatus::NoDevice);
    EXPECT_FALSE(port.IsOpen());
    // rfind with position 0 finds a match only at the very start, so this checks the beginning of
    // the text and leaves the rest open.
    EXPECT_EQ(port.StatusText().rfind("OpenPort[0001] NO_DEVICE", 0), 0u) << port.StatusText();
    EXPECT_FALSE(port.Write("x", 1));
    // The failed write replaced the NoDevice of the open, so the status tells about the latest
    // call.
    EXPECT_EQ(port.Status(), plat::SerialStatus::NotOpen);
    char buf[4];
    EXPECT_EQ(port.Read(buf, sizeof buf, 0), -1);
}

TEST(SerialPort, NotASerialLineIsRefused)
{
    nvtest::TempFolder dir("serial");
    const std::string file = dir.Write("plain", "x");
    plat::SerialPort port;
    // A plain file can be opened but is no terminal. The port must end up closed after this
    // refusal.
    EXPECT_EQ(port.Open(file), plat::SerialStatus::NotTerminal);
    EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPort, DeviceVanishingIsReportedAsLost)
{
    Pty pty;
    plat::SerialPort port;
    ASSERT_EQ(port.Open(pty.slave), plat::SerialStatus::Ok);
    // Proves that the line worked and empties it, so the next read meets the loss and not leftover
    // bytes.
    ASSERT_EQ(::write(pty.master, "ab", 2), 2);
    EXPECT_EQ(ReadPort(port, 2), "ab");
    // Closing the master hangs up the slave side, as when an adapter is unplugged.
    pty.CloseMaster();
    char buf[16];
    EXPECT_EQ(port.Read(buf, sizeof buf, 10000), -1);
    EXPECT_EQ(port.Status(), plat::SerialStatus::Lost);
    // Every later read says so at once instead of spinning on an empty line.
    EXPECT_EQ(port.Read(buf, sizeof buf, 10000), -1);
    EXPECT_FALSE(port.Write("x", 1));
    // A lost port keeps saying Lost after a write, unlike one that never opened, which says
    // NotOpen.
    EXPECT_EQ(port.Status(), plat::SerialStatus::Lost);
}

TEST(SerialPort, OpenIsExclusiveUntilClosed)
{
    Pty pty;
    // Both ports live in one process, so the exclusion has to work between two objects. A POSIX
    // record lock would not do, as it belongs to the whole process.
    plat::SerialPort first, second;
    ASSERT_EQ(first.Open(pty.slave), plat::SerialStatus::Ok);
    EXPECT_EQ(second.Open(pty.slave), plat::SerialStatus::Busy);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_NE(second.StatusText().find("PORT_BUSY"), std::string::npos) << second.StatusText();
    // The holder is unaffected.
    ASSERT_TRUE(first.Write("k", 1));
    EXPECT_EQ(pty.Read(1), "k");
    first.Close();
    EXPECT_EQ(second.Open(pty.slave), plat::SerialStatus::Ok) << second.StatusText();
    // Reopening the same object works as well.
    second.Close();
    EXPECT_EQ(second.Open(pty.slave), plat::SerialStatus::Ok);
}

TEST(SerialPort, SpeedsAreSetAndReadBack)
{
    // Rates without a termios constant, such as 14400 or 256000, must still be set and read back
    // exactly. SerialSpeedConstant answers 0 for them.
    struct Row {
        unsigned baud;
        bool constant; // a termios constant exists
    };
    const Row rows[] = {{110, true},    {300, true},     {1200, true},   {2400, true},   {9600, true},
                        {14400, false}, {19200, true},   {38400, true},  {56000, false}, {57600, true},
                        {115200, true}, {128000, false}, {256000, false}};
    Pty pty;
    for (const auto& row : rows) {
        EXPECT_EQ(plat::SerialSpeedConstant(row.baud) != 0, row.constant) << row.baud;
        // Made anew in each round, so that its destructor gives the line back. A port still open
        // from the row before would turn the next Open into Busy.
        plat::SerialPort port;
        plat::SerialSettings settings;
        settings.baud = row.baud;
        ASSERT_EQ(port.Open(pty.slave, settings), plat::SerialStatus::Ok) << row.baud << port.StatusText();
        EXPECT_EQ(port.LineBaud(), row.baud);
    }
    plat::SerialPort port;
    plat::SerialSettings zero;
    // In termios a speed of 0 means hang up, so it is refused and not passed on as a rate.
    zero.baud = 0;
    EXPECT_EQ(port.Open(pty.slave, zero), plat::SerialStatus::SetupFailed);
}

TEST(SerialPort, LineSettingsReachTheTerminal)
{
    Pty pty;
    plat::SerialPort port;
    plat::SerialSettings s;
    s.byteSize = 7;
    s.parity = 1;
    s.stopBits = 2;
    s.xonXoff = true;
    ASSERT_EQ(port.Open(pty.slave, s), plat::SerialStatus::Ok);
    // Asks the terminal itself through the port's descriptor, not the settings object that was
    // passed in.
    termios t{};
    ASSERT_EQ(tcgetattr(port.Descriptor(), &t), 0);
    // A pseudo-terminal always keeps 8 bits without parity, so only the rest can be seen here.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_EQ(t.c_cc[VSTART], 17);
    EXPECT_EQ(t.c_cc[VSTOP], 19);
    EXPECT_FALSE(t.c_lflag & ECHO);
}

TEST(ComDevicePath, NamesResolveThroughOneRule)
{
    // Clears the variable for COM3, so that the entry in the settings file decides, and sets the
    // one for COM7, which must win over the file's /dev/ignored.
    nvtest::ScopedEnv noEnv("NORVALE_COM3", std::nullopt);
    nvtest::ScopedEnv env("NORVALE_COM7", std::string("/dev/pts/77"));
    nvtest::TempFolder dir("serial");
    nvtest::TempFolder docs("serialdocs"); // the user's VrkPC.ini is not there
    nvtest::ScopedEnv docsEnv("NORVALE_DOCUMENTS", docs.Path());
    plat::IniFile ini(dir.Write("VrkPC.ini", "[SERIAL DEVICES]\nCOM3=/dev/ttyUSB0\nCOM7=/dev/ignored\n"));
    struct Case {
        const char* name;
        bool withIni;
        const char* device;
    };
    // The environment variable comes first, then the settings file, then the default, which counts
    // from 0: COM12 becomes /dev/ttyS11. A device path passes unchanged, and a name that is
    // neither gives an empty text.
    const Case cases[] = {
        {"\\\\.\\COM1", false, "/dev/ttyS0"},
        {"COM1", false, "/dev/ttyS0"},
        {"com12", false, "/dev/ttyS11"},
        {"\\\\.\\COM3", true, "/dev/ttyUSB0"},
        {"COM3", false, "/dev/ttyS2"},
        {"COM7", true, "/dev/pts/77"},
        {"/dev/pts/5", true, "/dev/pts/5"},
        {"COM0", false, ""},
        {"COMX", false, ""},
        {"LPT1", false, ""},
        {"", false, ""},
    };
    // A null ini leaves the user's own file to be asked. It is not written yet, so COM3 falls back
    // to /dev/ttyS2.
    for (const auto& c : cases)
        EXPECT_EQ(plat::ComDevicePath(c.name, c.withIni ? &ini : nullptr), c.device) << c.name;
    EXPECT_EQ(plat::ComNumber("\\\\.\\COM99"), 99);
    // Without a settings file given, the user's VrkPC.ini counts.
    docs.Write("ZEV/Norvale/Config/VrkPC.ini", "[SERIAL DEVICES]\nCOM2=/dev/ttyACM0\n");
    // The default would be /dev/ttyS1. The earlier calls found no file, so it must be looked for
    // again at this call.
    EXPECT_EQ(plat::ComDevicePath("COM2"), "/dev/ttyACM0");
    // 0 stands for no number, which fits COM0 being refused above.
    EXPECT_EQ(plat::ComNumber("COM"), 0);
}

TEST(EnumSerialDevices, ListsSerialNodesInOrder)
{
    nvtest::TempFolder dir("serialdev");
    // These are plain empty files, so the listing goes by name alone. tty0, ttySx and null have to
    // be left out.
    for (const char* n : {"ttyS10", "ttyS2", "ttyUSB0", "tty0", "ttySx", "ttyACM1", "null", "ttyS0"})
        dir.Write(n, "");
    // Sorted by kind, ttyS before ttyUSB before ttyACM, and then by number. Sorting as text would
    // put ttyS10 before ttyS2 and ttyACM1 first of all.
    const std::vector<std::string> want = {dir.Path("ttyS0"), dir.Path("ttyS2"), dir.Path("ttyS10"),
                                           dir.Path("ttyUSB0"), dir.Path("ttyACM1")};
    EXPECT_EQ(plat::EnumSerialDevices(dir.Path()), want);
}

} // namespace
