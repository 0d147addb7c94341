// The communication library over its RS-232 transport (ZEVSERIAL.so) to a simulated PX300 on a
// pseudo-terminal, addressed the way the RS-232 link control addresses it ("\\.\COM4", resolved to
// the terminal through the COM-name override): identification, then an item written and read back.
#include "platform/DateTime.h"
#include "platform/ModuleLoader.h"
#include "platform/SerialPort.h"
#include "tests/peers/FakeInterpreter.h"
#include "tests/peers/Px300PtyServer.h"
#include "tests/standins/comm/CommTestSupport.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace commtest;

namespace {

constexpr const char* kCom = "\\\\.\\COM4";

class CommSerialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CloseCommLibrary();
        rec.Reset();
        ASSERT_TRUE(server.Start());
        env = std::make_unique<nvtest::ScopedEnv>("NORVALE_COM4", server.SlavePath());
        ASSERT_NE(SetCommLibrary(COMM_KIND_RS232, "ZEVSERIAL.DLL", 1), 0);
        EXPECT_EQ(AddInterpreter(100, 1200, "MVInterpreter.dll"), 0);
        ASSERT_EQ(AddInterpreter(100, 300, "PX300Interpreter.dll"), 1);
        // The link control's connection: number -1, MV interpreter until identification says otherwise.
        ConnectDescriptor d;
        d.nConnectNo = -1;
        d.lpszAddress = const_cast<char*>(kCom);
        d.wPort = 10;
        d.wInterpreterGroup = 100;
        d.wInterpreter = 1200;
        d.wTimeout = 30000; // generous for sanitizer runs; nothing here waits for it to pass
        d.wRetry = 3;
        d.byLinkType = 3;
        d.byBaudCode = CommBaudCode(9600);
        d.byParam = 10;
        d.pfnReceive = &Recorder::ReceiveCallback;
        d.pfnStatus = &Recorder::StatusCallback;
        ASSERT_NE(AddConnectionEx(d), 0);
    }
    void TearDown() override
    {
        CloseCommLibrary();
        rec.Reset();
        server.Stop();
    }
    Reply Send(uint8_t code, uint16_t command, const void* data, uint16_t length)
    {
        const size_t before = rec.Replies().size();
        INTERPRETER_PACKET p = Request(kCom, -1, code, command, data, length);
        p.byLinkType = 3;
        p.nVersionMajor = 10;
        p.nVersionMinor = 32;
        EXPECT_EQ(SendDataEx(p), 1);
        EXPECT_TRUE(rec.WaitReplies(before + 1));
        const auto all = rec.Replies();
        return all.size() > before ? all[before] : Reply{};
    }

    Px300Sim sim;
    Px300PtyServer server{sim};
    std::unique_ptr<nvtest::ScopedEnv> env;
    Recorder& rec = Recorder::Get();
};

TEST_F(CommSerialTest, IdentificationAndAnItemOverTheSerialLine)
{
    ASSERT_EQ(Connect(kCom, -1), 1);

    // Identification goes to the PX300 interpreter although the connection names the MV one.
    const Reply id = Send(61, IP_CMD_READ, nullptr, 0);
    ASSERT_GE(id.data.size(), IDENTIFY_RECORD_SIZE);
    uint16_t ok = 0, model = 0;
    std::memcpy(&ok, id.data.data() + IDENTIFY_OFFSET_OK, 2);
    std::memcpy(&model, id.data.data() + IDENTIFY_OFFSET_MODEL, 2);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(model, 300);
    EXPECT_EQ(id.address, kCom);

    // The link control then switches the connection to the model it found.
    ConnectDescriptor d;
    ASSERT_EQ(GetConnectInfoEx(kCom, -1, &d), 1);
    d.wInterpreter = id.packet.wDeviceModel;
    d.nVersionMajor = 10;
    d.nVersionMinor = 32;
    ASSERT_EQ(SetConnectInfoEx(kCom, -1, d), 1);

    PLU_TRANSFER_RECORD item{};
    item.wDeptNo = 1;
    item.nPluNo = 77;
    item.byField004 = 1;
    std::snprintf(item.szField010, sizeof item.szField010, "%s", "Plums");
    item.nField006 = 321;
    Send(241, IP_CMD_WRITE, &item, sizeof item);
    ASSERT_EQ(sim.ItemCount(), 1u);
    EXPECT_EQ(sim.Items()[0].Name(), "Plums");
    EXPECT_EQ(sim.Items()[0].UnitPrice(), 321);

    PLU_TRANSFER_RECORD key{};
    key.wDeptNo = 1;
    key.nPluNo = 77;
    const Reply back = Send(241, IP_CMD_READ, &key, sizeof key);
    ASSERT_GE(back.data.size(), offsetof(PLU_TRANSFER_RECORD, szField010) + 6);
    EXPECT_STREQ(back.data.data() + offsetof(PLU_TRANSFER_RECORD, szField010), "Plums");
    EXPECT_EQ(rec.CountState(COMM_STATE_NO_REPLY) + rec.CountState(COMM_STATE_LOST) +
                  rec.CountState(COMM_STATE_CANNOT_SEND) + rec.CountState(COMM_STATE_CONNECT_FAILED),
              0u);
}

TEST_F(CommSerialTest, APortHeldElsewhereCannotBeConnected)
{
    plat::SerialPort own; // the link control's own port on the same line
    ASSERT_EQ(own.Open(plat::ComDevicePath(kCom)), plat::SerialStatus::Ok);
    EXPECT_NE(Connect(kCom, -1), 1);
    EXPECT_TRUE(rec.WaitState(COMM_STATE_CONNECT_FAILED));
    own.Close();
    EXPECT_EQ(Connect(kCom, -1), 1);
}

TEST(CommSerialNoise, ANoisyLineCannotKeepAnExchangeOpen)
{
    // A line that carries one noise byte per second of the clock and never a reply (time-out 3000 ms,
    // 3 retries): the request is written 4 times, then state 20.
    Recorder& rec = Recorder::Get();
    CloseCommLibrary();
    rec.Reset();
    plat::FakeClock clock(plat::DateTime(2024, 1, 2, 3, 4, 5));
    nvtest::PtyPair line;
    ASSERT_FALSE(line.slave.empty());
    nvtest::ScopedEnv env("NORVALE_COM5", line.slave);
    const std::string fakePath = std::string(NV_TEST_DIR) + "/FakeInterpreter.so";
    plat::Module fakeModule;
    ASSERT_TRUE(fakeModule.Load(fakePath)) << fakeModule.Error();
    FakeInterpreterState* fake = fakeModule.Bind<PFN_FakeInterpreterControl>("FakeInterpreterControl")();
    fake->Reset();
    fake->SetTerminator('\n');
    ASSERT_NE(SetCommLibrary(COMM_KIND_RS232, "ZEVSERIAL.DLL", 1), 0);
    ASSERT_EQ(AddInterpreter(100, 300, fakePath.c_str()), 1);
    const char* com = "\\\\.\\COM5";
    ConnectDescriptor d;
    d.nConnectNo = -1;
    d.lpszAddress = const_cast<char*>(com);
    d.wPort = 10;
    d.wInterpreterGroup = 100;
    d.wInterpreter = 300;
    d.wTimeout = 3000;
    d.wRetry = 3;
    d.byLinkType = 3;
    d.byBaudCode = CommBaudCode(9600);
    d.pfnReceive = &Recorder::ReceiveCallback;
    d.pfnStatus = &Recorder::StatusCallback;
    ASSERT_NE(AddConnectionEx(d), 0);
    ASSERT_EQ(Connect(com, -1), 1);
    INTERPRETER_PACKET p = Request(com, -1, 13, IP_CMD_READ, "HELLO\n", 6);
    p.byLinkType = 3;
    ASSERT_EQ(SendDataEx(p), 1);

    std::string written = line.Read(6); // the request went out: what comes now is an answer to it
    ASSERT_EQ(written, "HELLO\n");
    auto interprets = [&] {
        size_t n = 0;
        for (const auto& c : fake->Calls())
            n += c.fn == "Interpret";
        return n;
    };
    int seconds = 0;
    for (; seconds < 40 && rec.CountState(COMM_STATE_NO_REPLY) == 0; ++seconds) {
        const size_t taken = interprets();
        clock.AdvanceMs(1000);
        ASSERT_TRUE(line.WriteAll("x"));
        ASSERT_TRUE(
            WaitUntil([&] { return interprets() > taken || rec.CountState(COMM_STATE_NO_REPLY) > 0; }));
    }
    written += line.ReadNow();
    EXPECT_EQ(rec.CountState(COMM_STATE_NO_REPLY), 1u);
    EXPECT_LE(seconds, 13);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 4); // the request and 3 resends
    EXPECT_TRUE(rec.Replies().empty());
    CloseCommLibrary();
    rec.Reset();
}

TEST(CommBaudCode, SpeedsAndCodes)
{
    const struct {
        unsigned speed;
        uint8_t code;
    } rows[] = {{110, 1},     {300, 2},     {600, 3},     {1200, 4},   {2400, 5},   {4800, 6},
                {9600, 7},    {14400, 8},   {19200, 9},   {38400, 10}, {56000, 11}, {57600, 12},
                {115200, 13}, {128000, 15}, {256000, 16}, {230400, 0}, {0, 0},      {12345, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(CommBaudCode(r.speed), r.code) << r.speed;
        if (r.code) {
            EXPECT_EQ(CommBaudOfCode(r.code), r.speed) << int(r.code);
        }
    }
    EXPECT_EQ(CommBaudOfCode(14), 0u);
    EXPECT_EQ(CommBaudOfCode(200), 0u);
}

} // namespace
