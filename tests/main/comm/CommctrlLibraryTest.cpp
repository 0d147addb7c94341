// The RS-232 link control's library path: the set-up, connect, disconnect, connection info and data
// requests against a recording fake library, the speed codes, the library's callbacks reaching the
// view, the control's other requests and local events, its settings; and end to end through the real
// library's serial transport to a simulated PX300 on a pseudo-terminal (identification, the switch to
// the identified model, an item written).
#include "main/comm/Commctrl.h"
#include "platform/DateTime.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/main/comm/NetFakes.h"
#include "tests/peers/Px300PtyServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Drives Ccommctrl through the two messages it receives, requests and local events, and checks
// what it passes on to a recording library and a recording view. Make writes the settings, builds
// the control and initialises it; Command and Local then send to its handle and return when it has
// dealt with the message. The library's callbacks take the other direction: they are posted to the
// event loop, so a test has to run the loop before the view shows anything. The last test puts the
// real library in the fake's place, with a simulated device at the far end of the line.
class CommctrlLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { plat::Ini::ClearCache(); }
    void TearDown() override
    {
        // The control was given the loop, the library and the view, so it must go before they do.
        // It is also declared last, which gives the same order when the fixture is destroyed.
        m_ctrl.reset();
        plat::Ini::ClearCache();
    }
    // May be called again within a test: the new control is built before the old one is destroyed,
    // and references to the old one are then invalid. Without a library argument the recording
    // fake is used.
    Ccommctrl&
    Make(const std::string& ini = "[COMMUNICATION]\nNetwork Type=2\nRS232C port=3\nRS232C speed=19200\n",
         ICommLibrary* library = nullptr)
    {
        const std::string pc = m_dir.Write("VrkPC.ini", ini);
        plat::Ini::ClearCache();
        m_ctrl = std::make_unique<Ccommctrl>(plat::IniFile(pc), m_dir.Path("prog"), m_dir.Path("docs"),
                                             library ? *library : lib, &loop);
        m_ctrl->SetView(&view);
        auto& hooks = m_ctrl->GetHooks();
        // The answer 0 declines, so being asked does not lead to a restart; the two counters can
        // be checked apart.
        hooks.askRestart = [this] {
            ++asked;
            return 0;
        };
        hooks.restart = [this] { ++restarts; };
        m_ctrl->OnInitDialog();
        return *m_ctrl;
    }
    // The packet is passed by pointer, so changes the control makes to it are visible to the
    // caller afterwards.
    std::intptr_t Command(std::uintptr_t w, INTERPRETER_PACKET* p = nullptr)
    {
        return plat::MessageRouter::Send(m_ctrl->CommandHandle(), WM_NET_COMMAND, w,
                                         reinterpret_cast<std::intptr_t>(p));
    }
    std::intptr_t Local(std::uintptr_t w, std::intptr_t l = 0)
    {
        return plat::MessageRouter::Send(m_ctrl->CommandHandle(), WM_NET_LOCAL_EVENT, w, l);
    }
    // The values common to the requests. On a connect, wModel 100 becomes the descriptor's
    // interpreter group and wDeviceModel 1200 its interpreter; scale number -1 matches the
    // connection number used on this link.
    static INTERPRETER_PACKET Packet(uint8_t code, uint16_t command)
    {
        INTERPRETER_PACKET p{};
        p.nScaleNo = -1;
        p.byDataCode = code;
        p.wCommand = command;
        p.byOption = 1;
        p.wModel = 100;
        p.wDeviceModel = 1200;
        return p;
    }

    plat::FakeClock clock{plat::DateTime(2024, 5, 6, 7, 8, 9)};
    nvtest::TempFolder m_dir{"main"};
    plat::PlainEventLoop loop;
    plat::ScopedFakeUi ui;
    FakeLibrary lib;
    FakeView view;
    int asked = 0, restarts = 0;
    std::unique_ptr<Ccommctrl> m_ctrl;
};

TEST_F(CommctrlLibraryTest, TheLibraryIsSetUpForTheSerialTransport)
{
    Ccommctrl& c = Make();
    EXPECT_EQ(c.InitProtocolLibrary(), 1);
    // The transport is set first, then the two interpreters are added, and the options file is
    // named last.
    EXPECT_EQ(lib.Names(), (std::vector<std::string>{"SetCommLibrary", "AddInterpreter", "AddInterpreter",
                                                     "SetDataOptionFilePath"}));
    EXPECT_EQ(lib.calls[0].a, COMM_KIND_RS232);
    EXPECT_EQ(lib.calls[0].text, "ZEVSERIAL.DLL");
    EXPECT_EQ(lib.calls[0].b, 1);
    EXPECT_EQ(lib.calls[1].b, 1200);
    EXPECT_EQ(lib.calls[1].text, "MVInterpreter.dll");
    EXPECT_EQ(lib.calls[2].b, 300);
    EXPECT_EQ(lib.calls[2].text, "PX300Interpreter.dll");
    EXPECT_EQ(lib.calls[3].text, m_dir.Path("docs") + "\\ZEV\\Norvale\\DATAOPTION.INI");

    lib.calls.clear();
    // When the library refuses the transport, set-up stops there and returns 0: no interpreter is
    // added and no options file is set.
    lib.setCommResult = 0;
    EXPECT_EQ(c.InitProtocolLibrary(), 0);
    EXPECT_EQ(lib.Names(), (std::vector<std::string>{"SetCommLibrary"}));

    lib.calls.clear();
    // Local event 20 names the options file again without repeating the rest of the set-up.
    Local(20);
    EXPECT_EQ(lib.Names(), (std::vector<std::string>{"SetDataOptionFilePath"}));
}

TEST_F(CommctrlLibraryTest, ConnectRequestsAddTheLinksConnectionWithItsSpeedCode)
{
    struct Case {
        const char* speed; // nullptr: not set
        uint8_t code;
    };
    // A speed outside the table, such as 230400, and text that is no number both give code 0. With
    // no speed set, the default of 9600 applies and gives code 7.
    const Case cases[] = {
        {"110", 1},     {"300", 2},     {"600", 3},     {"1200", 4},   {"2400", 5},   {"4800", 6},
        {"9600", 7},    {"14400", 8},   {"19200", 9},   {"38400", 10}, {"56000", 11}, {"57600", 12},
        {"115200", 13}, {"128000", 15}, {"256000", 16}, {"230400", 0}, {"abc", 0},    {nullptr, 7},
    };
    for (const Case& k : cases) {
        // Commands 17 and 18 are handled alike, so each speed is tried with both.
        for (uint16_t command : {uint16_t(17), uint16_t(18)}) {
            SCOPED_TRACE(std::string(k.speed ? k.speed : "(none)") + " command " + std::to_string(command));
            Make(std::string("[COMMUNICATION]\nRS232C port=12\n") +
                 (k.speed ? std::string("RS232C speed=") + k.speed + "\n" : ""));
            lib.calls.clear();
            INTERPRETER_PACKET p = Packet(6, command);
            // Starts at 0 so that the 3 found afterwards must have been put there by the control,
            // in the caller's own packet.
            p.byLinkType = 0;
            EXPECT_EQ(Command(0, &p), 0);
            EXPECT_EQ(p.byLinkType, 3); // marked as an RS-232 request
            ASSERT_EQ(lib.Names(), (std::vector<std::string>{"AddConnectionEx", "Connect"}));
            const ConnectDescriptor& d = lib.calls[0].d;
            // Windows needs this device form of the name for ports from COM10 up; the control uses
            // it for low numbers as well.
            EXPECT_EQ(lib.calls[0].dAddress, "\\\\.\\COM12");
            EXPECT_EQ(d.nConnectNo, -1);
            // Not the COM port: the settings say 12, and that number travels only in the address.
            EXPECT_EQ(d.wPort, 10);
            EXPECT_EQ(d.wInterpreterGroup, 100);
            EXPECT_EQ(d.wInterpreter, 1200);
            EXPECT_EQ(d.wTimeout, 3000);
            EXPECT_EQ(d.wRetry, 3);
            EXPECT_EQ(d.byLinkType, 3);
            EXPECT_EQ(d.byBaudCode, k.code);
            EXPECT_EQ(d.byParam, 10);
            EXPECT_EQ(d.nVersionMajor, 0);
            EXPECT_EQ(d.pfnReceive, &Ccommctrl::ReceiveCallback);
            EXPECT_EQ(d.pfnStatus, &Ccommctrl::StatusCallback);
            EXPECT_EQ(lib.calls[1].address, "\\\\.\\COM12");
            EXPECT_EQ(lib.calls[1].number, -1);
        }
    }
    // The connect's result is the request's.
    Ccommctrl& c = Make();
    // The fake is told to answer 0 for this address, and ConnectProtocol has to hand that back
    // unchanged.
    lib.connectResult["\\\\.\\COM3"] = 0;
    INTERPRETER_PACKET p = Packet(6, 18);
    EXPECT_EQ(c.ConnectProtocol(p), 0);
}

TEST_F(CommctrlLibraryTest, DisconnectAndConnectionInfo)
{
    Make();
    INTERPRETER_PACKET p = Packet(6, 9);
    Command(0, &p);
    ASSERT_EQ(lib.Names(), (std::vector<std::string>{"Disconnect"}));
    EXPECT_EQ(lib.calls[0].address, "\\\\.\\COM3");
    EXPECT_EQ(lib.calls[0].number, -1);

    lib.calls.clear();
    // What the library reports as the present connection. The request below changes the
    // interpreter from 1200 to 300 and sets versions and parameters, while timeout 3000 and baud
    // code 9 must come through untouched. That is why the information is read before it is
    // written.
    lib.info.wInterpreter = 1200;
    lib.info.wTimeout = 3000;
    lib.info.byBaudCode = 9;
    p = Packet(6, 20);
    p.wDeviceModel = 300;
    p.nVersionMajor = 10;
    p.nVersionMinor = 32;
    p.nParam1 = 4;
    p.nParam2 = 5;
    Command(0, &p);
    ASSERT_EQ(lib.Names(), (std::vector<std::string>{"GetConnectInfoEx", "SetConnectInfoEx"}));
    EXPECT_EQ(lib.calls[0].address, "\\\\.\\COM3");
    EXPECT_EQ(lib.calls[0].number, -1);
    EXPECT_EQ(lib.calls[0].a, 0); // an all-zero descriptor: no text buffers
    EXPECT_EQ(lib.calls[0].b, 0);
    EXPECT_EQ(lib.calls[0].d.wInterpreter, 0);
    const ConnectDescriptor& d = lib.calls[1].d;
    EXPECT_EQ(lib.calls[1].address, "\\\\.\\COM3");
    EXPECT_EQ(d.wInterpreter, 300);
    EXPECT_EQ(d.wTimeout, 3000); // the rest as the library had it
    EXPECT_EQ(d.byBaudCode, 9);
    EXPECT_EQ(d.nVersionMajor, 10);
    EXPECT_EQ(d.nVersionMinor, 32);
    EXPECT_EQ(d.nParam1, 4);
    EXPECT_EQ(d.nParam2, 5);

    // Other connection commands do nothing.
    lib.calls.clear();
    // Commands 15, 0 and 21 are ignored when they come with data code 6, and so is a request
    // without a packet.
    for (uint16_t command : {uint16_t(15), uint16_t(0), uint16_t(21)}) {
        p = Packet(6, command);
        Command(0, &p);
    }
    EXPECT_TRUE(lib.calls.empty());
    Command(0, nullptr);
    EXPECT_TRUE(lib.calls.empty());
}

TEST_F(CommctrlLibraryTest, DataRequestsGoToTheLinksAddress)
{
    Make();
    const char data[] = "key";
    // Of these commands 2, 3, 4, 5 and 21 are sent to the library; 0, 1, 9, 20 and 22 are dropped.
    // Commands 9 and 20 have a meaning only with data code 6, where they disconnect and change the
    // connection information.
    for (uint16_t command : {uint16_t(0), uint16_t(1), uint16_t(2), uint16_t(3), uint16_t(4), uint16_t(5),
                             uint16_t(9), uint16_t(20), uint16_t(21), uint16_t(22)}) {
        SCOPED_TRACE(command);
        lib.calls.clear();
        INTERPRETER_PACKET p = Packet(241, command);
        // The packet names a network address and link type 1. Both are replaced on the way out, by
        // \\.\COM3 and 3, because this control has just the one line.
        const char* other = "192.168.0.10";
        p.lpszAddress = other;
        p.byLinkType = 1;
        p.lpData = const_cast<char*>(data);
        // The length leaves out the terminating zero, so exactly the three letters arrive.
        p.wDataLength = 3;
        p.nVersionMajor = 10;
        p.nVersionMinor = 32;
        p.nParam1 = 7;
        p.nParam2 = 8;
        // A visible pattern in the reserved bytes: the zeros checked below show that they are not
        // carried over from the caller.
        std::memset(p.byReserved3, 0x5A, sizeof p.byReserved3);
        Command(0, &p);
        const bool sent = command == 2 || command == 3 || command == 4 || command == 5 || command == 21;
        ASSERT_EQ(lib.calls.size(), sent ? 1u : 0u);
        if (!sent)
            continue;
        const LibCall& c = lib.calls[0];
        EXPECT_EQ(c.fn, "SendDataEx");
        EXPECT_EQ(c.address, "\\\\.\\COM3");
        EXPECT_EQ(c.p.nScaleNo, -1);
        EXPECT_EQ(c.p.byLinkType, 3);
        EXPECT_EQ(c.p.byOption, 1);
        EXPECT_EQ(c.p.byDataCode, 241);
        EXPECT_EQ(c.p.wModel, 100);
        EXPECT_EQ(c.p.wDeviceModel, 1200);
        EXPECT_EQ(c.p.wCommand, command);
        EXPECT_EQ(c.data, "key");
        EXPECT_EQ(c.p.nVersionMajor, 10);
        EXPECT_EQ(c.p.nVersionMinor, 32);
        EXPECT_EQ(c.p.nParam1, 7);
        EXPECT_EQ(c.p.nParam2, 8);
        for (uint8_t b : c.p.byReserved3)
            EXPECT_EQ(b, 0);
    }
}

TEST_F(CommctrlLibraryTest, TheLibrarysRepliesAndStatesReachTheView)
{
    Make();
    const char data[] = "reply data";
    INTERPRETER_PACKET p = Packet(61, 2);
    const std::string address = "\\\\.\\COM3";
    p.lpszAddress = address.c_str();
    p.lpData = const_cast<char*>(data);
    // Counts the terminating zero: ten characters and the zero make 11 bytes, and the view must
    // receive all of them.
    p.wDataLength = sizeof data;
    EXPECT_EQ(Ccommctrl::ReceiveCallback(p), 1);
    EXPECT_TRUE(view.calls.empty()); // posted to the control's loop
    loop.RunUntilIdle();
    ASSERT_EQ(view.Of("OnRecvData").size(), 1u);
    EXPECT_EQ(view.Of("OnRecvData")[0].address, address);
    EXPECT_EQ(view.Of("OnRecvData")[0].data, std::string(data, sizeof data));
    EXPECT_EQ(view.Of("OnRecvData")[0].packet.byDataCode, 61);

    // Of the eight states 1, 8, 20, 21 and 22 are passed to the view, while 2, 9 and 23 are held
    // back. The call with a null state below adds nothing either.
    for (uint16_t state : {uint16_t(1), uint16_t(2), uint16_t(8), uint16_t(9), uint16_t(20), uint16_t(21),
                           uint16_t(22), uint16_t(23)})
        Ccommctrl::StatusCallback(-1, address.c_str(), 0, 0, 0, &state);
    Ccommctrl::StatusCallback(-1, address.c_str(), 0, 0, 0, nullptr);
    loop.RunUntilIdle();
    const auto states = view.Of("SetNetStatus");
    ASSERT_EQ(states.size(), 5u);
    const uint8_t want[] = {1, 8, 20, 21, 22};
    // The states arrive in the order in which they were reported. The link is always entry 0, with
    // the device name in the address text and the COM number as its port.
    for (std::size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(states[i].index, 0);
        EXPECT_EQ(states[i].entry.status, want[i]);
        EXPECT_STREQ(states[i].entry.ipText, address.c_str());
        EXPECT_EQ(states[i].entry.scaleId, -1);
        EXPECT_EQ(states[i].entry.port, 3);
    }

    // After the control is gone its callbacks reach nothing.
    EXPECT_EQ(Ccommctrl::ReceiveCallback(p), 1);
    // One reply is still waiting in the loop when the control goes. Running the loop must drop it,
    // and a reply that comes later is still answered with 1 but not delivered, so the view's count
    // stays at 1.
    m_ctrl.reset();
    loop.RunUntilIdle();
    EXPECT_EQ(Ccommctrl::ReceiveCallback(p), 1);
    loop.RunUntilIdle();
    EXPECT_EQ(view.Of("OnRecvData").size(), 1u);
}

TEST_F(CommctrlLibraryTest, OtherRequestsAndLocalEvents)
{
    Make();
    // Request 1 does nothing, 2 and 5 ask about a restart, and 6 restarts without asking. Hence
    // asked is 2 and restarts is 1 before the local events begin.
    Command(1);
    EXPECT_EQ(asked + restarts, 0);
    Command(2);
    Command(5);
    EXPECT_EQ(asked, 2);
    Command(6);
    EXPECT_EQ(restarts, 1);
    // Local event 2 asks the same question as requests 2 and 5, and event 10 is handed to the
    // view. The other numbers tried have no effect.
    Local(2);
    EXPECT_EQ(asked, 3);
    Local(10);
    ASSERT_EQ(view.calls.size(), 1u);
    EXPECT_EQ(view.calls[0].fn, "OnTransferDelete");
    for (std::uintptr_t e : {0u, 3u, 4u, 99u})
        Local(e);
    EXPECT_EQ(view.calls.size(), 1u);
    EXPECT_TRUE(lib.calls.empty());
    EXPECT_EQ(asked, 3);
}

TEST_F(CommctrlLibraryTest, Settings)
{
    struct Colour {
        const char* value;
        Ccommctrl::Colour want;
    };
    // Missing parts repeat the last number given: "128" fills all three and "10,20" becomes
    // 10,20,20. Spaces and letters inside a number are skipped, so "1 0" reads as 10 and "2x0" as
    // 20. Signs are kept, no range is enforced, a fourth number is ignored, and an empty text
    // gives zeros.
    const Colour colours[] = {
        {"128", {128, 128, 128}}, {"10,20,30", {10, 20, 30}},
        {"10,20", {10, 20, 20}},  {"1 0, 2x0 ,3", {10, 20, 3}},
        {"", {0, 0, 0}},          {"+5,-1,7,9", {5, -1, 7}},
    };
    for (const Colour& k : colours)
        EXPECT_EQ(Ccommctrl::ParseColour(k.value), k.want) << k.value;

    Ccommctrl& c = Make();
    EXPECT_EQ(c.BackgroundColour(), (Ccommctrl::Colour{128, 128, 128}));
    // Without a CAPTURE_FILE entry the capture goes to the program folder; a path from the
    // settings is taken as it stands, as the second half shows.
    EXPECT_EQ(c.CapturePath(), m_dir.Path("prog") + "/capture.cap");
    EXPECT_EQ(c.ComPort(), 3);
    EXPECT_EQ(c.Speed(), 19200);
    EXPECT_EQ(c.DeviceName(), "\\\\.\\COM3");
    // Network Type=2 in the settings is reported as 1, and a missing entry as 0.
    EXPECT_EQ(c.GetNetworkType(), 1);
    // The link record has no network address; its ip field carries the COM number.
    EXPECT_EQ(c.LinkRecord().ip, 3u);

    Make("[COMMUNICATION]\nRS232C port=300\n[DIALOG]\nDLG_SERIAL_BKCOLOR=0,64,255\n[CAPTURE]\n"
         "CAPTURE_FILE=/var/tmp/x.cap\n");
    // Only the low eight bits of the port are kept: 300 becomes 44.
    EXPECT_EQ(m_ctrl->ComPort(), 300 & 0xFF); // a byte
    EXPECT_EQ(m_ctrl->Speed(), 9600);
    EXPECT_EQ(m_ctrl->BackgroundColour(), (Ccommctrl::Colour{0, 64, 255}));
    EXPECT_EQ(m_ctrl->CapturePath(), "/var/tmp/x.cap");
    EXPECT_EQ(m_ctrl->GetNetworkType(), 0);
}

// Through the real library's serial transport to a simulated PX300: the requests of an item transfer as
// the editor sends them on the RS-232 link, and the replies reaching the view.
TEST_F(CommctrlLibraryTest, EndToEndIdentificationAndAnItemOverTheSerialLine)
{
    // Declared before the server, which works on it, so that it is destroyed after it.
    Px300Sim sim;
    Px300PtyServer server(sim);
    ASSERT_TRUE(server.Start());
    // Maps COM9 to the simulated device's end of the pseudo-terminal. The number has to match the
    // port in the settings below.
    nvtest::ScopedEnv com{"NORVALE_COM9", server.SlavePath()};
    Ccommctrl& c =
        Make("[COMMUNICATION]\nNetwork Type=2\nRS232C port=9\nRS232C speed=9600\n", &ICommLibrary::Exports());
    ASSERT_EQ(c.InitProtocolLibrary(), 1); // the PX300 interpreter (there is no MV one)
    // Asks the view anew at each call, so the wait conditions see replies that arrived in the
    // meantime.
    auto replies = [&] { return view.Of("OnRecvData"); };

    INTERPRETER_PACKET connect = Packet(6, 18);
    Command(0, &connect);
    INTERPRETER_PACKET id = Packet(61, 2);
    Command(0, &id);
    // Replies reach the view only through the loop, so the test has to run it while it waits.
    ASSERT_TRUE(loop.RunUntil([&] { return !replies().empty(); }, 60000));
    const ViewCall reply = replies()[0];
    EXPECT_EQ(reply.address, "\\\\.\\COM9");
    EXPECT_EQ(reply.packet.byDataCode, 61);
    ASSERT_GE(reply.data.size(), IDENTIFY_RECORD_SIZE);
    // The reply is a plain byte string, so the fields are copied out at their offsets instead of
    // being read through a cast pointer, which could be misaligned.
    uint16_t ok = 0, model = 0;
    std::memcpy(&ok, reply.data.data() + IDENTIFY_OFFSET_OK, 2);
    std::memcpy(&model, reply.data.data() + IDENTIFY_OFFSET_MODEL, 2);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(model, 300);

    // The connection was made with Packet's model 1200. This request switches it to the identified
    // 300 before the item is written, so that the write goes through the matching interpreter.
    INTERPRETER_PACKET info = Packet(6, 20);
    info.wDeviceModel = model;
    info.nVersionMajor = 10;
    info.nVersionMinor = 32;
    Command(0, &info);

    PLU_TRANSFER_RECORD item{};
    item.wDeptNo = 1;
    item.nPluNo = 77;
    item.byField004 = 1;
    std::snprintf(item.szField010, sizeof item.szField010, "%s", "Plums");
    item.nField006 = 321;
    INTERPRETER_PACKET write = Packet(241, IP_CMD_WRITE);
    write.wDeviceModel = model;
    write.nVersionMajor = 10;
    write.nVersionMinor = 32;
    // The packet only points at the item, which stays in scope until the reply has come.
    write.lpData = &item;
    write.wDataLength = sizeof item;
    Command(0, &write);
    ASSERT_TRUE(loop.RunUntil([&] { return replies().size() >= 2; }, 60000));
    EXPECT_EQ(replies()[1].packet.byDataCode, 241);
    ASSERT_EQ(sim.ItemCount(), 1u);
    EXPECT_EQ(sim.Items()[0].Name(), "Plums");
    EXPECT_EQ(sim.Items()[0].UnitPrice(), 321);

    // While the control's own port holds the line, the library cannot have it (and the other way round).
    INTERPRETER_PACKET disconnect = Packet(6, 9);
    Command(0, &disconnect);
    // (The library lets go of the line on its connection's thread, soon after the request.)
    ASSERT_TRUE(loop.RunUntil([&] { return c.OpenPort(); }, 60000));
    connect = Packet(6, 18);
    // OpenPort has just taken the line for the control itself, so the library's connect must fail
    // until ClosePort gives it back.
    EXPECT_NE(c.ConnectProtocol(connect), 1);
    c.ClosePort();
    EXPECT_EQ(c.ConnectProtocol(connect), 1);
    // Now the library holds the line, and the control's own open fails in turn.
    EXPECT_FALSE(c.OpenPort());
    m_ctrl.reset(); // ends the library's connection
    // The simulated device stops last, when the library no longer uses the line.
    server.Stop();
}

} // namespace
