// The scale network control over a fake communication library and a fake view: the scale list of
// VozOROV.ini with its versions, models and IDs; the connection descriptor of each model; the version
// fill of data requests; reload; the transfer requests (WM_NET_COMMAND 0-6) and local events
// (WM_NET_LOCAL_EVENT 1, 2, 9, 10, 20); the library's callbacks copied and posted to the control's thread,
// with the state filter and the reporting row.
#include "main/comm/Netctrl.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/main/comm/NetFakes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <cstring>
#include <thread>

namespace {

class NetctrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::Ini::ClearCache();
        Pc("[COMMUNICATION]\nNetwork Type=3\n");
    }
    void Pc(const std::string& text) { m_pc = m_dir.Write("docs/ZEV/Norvale/Config/VrkPC.ini", text); }
    void Scales(const std::string& text)
    {
        m_oz = m_dir.Write("docs/ZEV/Norvale/Config/VozOROV.ini", text);
        plat::Ini::ClearCache();
    }
    Cnetctrl& Make()
    {
        m_ctrl = std::make_unique<Cnetctrl>(
            plat::IniFile(m_pc), plat::IniFile(m_dir.Path() + "/docs/ZEV/Norvale/Config/VozOROV.ini"),
            m_dir.Path() + "/docs", lib, &loop);
        m_ctrl->SetView(&view);
        m_ctrl->GetHooks().askRestart = [this] {
            hooks.push_back("askRestart");
            return 0;
        };
        m_ctrl->GetHooks().restart = [this] { hooks.push_back("restart"); };
        m_ctrl->GetHooks().setNetworkType = [this](int t) { hooks.push_back("type" + std::to_string(t)); };
        m_ctrl->OnInitDialog();
        return *m_ctrl;
    }
    std::intptr_t Command(std::uintptr_t w, INTERPRETER_PACKET* p)
    {
        return plat::MessageRouter::Send(m_ctrl->CommandHandle(), WM_NET_COMMAND, w,
                                         reinterpret_cast<std::intptr_t>(p));
    }
    std::intptr_t Local(std::uintptr_t w, std::intptr_t l = 0)
    {
        return plat::MessageRouter::Send(m_ctrl->CommandHandle(), WM_NET_LOCAL_EVENT, w, l);
    }
    static INTERPRETER_PACKET Packet(const char* address, int16_t no, uint8_t code, uint16_t command)
    {
        INTERPRETER_PACKET p{};
        p.nScaleNo = no;
        p.lpszAddress = address;
        p.byLinkType = 1;
        p.byOption = 1;
        p.byDataCode = code;
        p.wModel = 100;
        p.wDeviceModel = 300;
        p.wCommand = command;
        return p;
    }

    nvtest::TempFolder m_dir{"main"};
    std::string m_pc, m_oz;
    plat::PlainEventLoop loop;
    FakeLibrary lib;
    FakeView view;
    std::vector<std::string> hooks;
    std::unique_ptr<Cnetctrl> m_ctrl;
};

const char* kThree =
    "[IPLIST]\nIP000=192.168.0.10:20304\nIP001=\nIP002=10.0.0.7:20304,C\nIP003=10.0.0.8:1234,X\n"
    "[MODEL]\nIP000=PX300\nIP002=MV1200QT\nIP003=TB8\n[ID]\nIP000=1\nIP002=2\nIP003=3\n"
    "[SCALEVERSION]\nIP000=1.62,1.7,3\nIP002=10.32,2.0.1,9\n";

TEST_F(NetctrlTest, ListFromTheScaleFile)
{
    Scales(std::string(kThree) + "IP004=1.2.3.4\n[IPLIST]\nIP004=10.0.0.9\nIP005=10.0.0.9:0\n");
    Cnetctrl& c = Make();
    const auto& list = c.ScaleList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[0].ipText, "192.168.0.10");
    EXPECT_EQ(list[0].ip, 0x0A00A8C0u);
    EXPECT_EQ(list[0].port, 20304);
    EXPECT_EQ(list[0].kind, 0);
    EXPECT_EQ(list[0].model, 300);
    EXPECT_EQ(list[0].scaleId, 1);
    EXPECT_EQ(list[0].status, 0);
    // IP001 is empty: the second entry comes from IP002 with IP002's model, ID and version.
    EXPECT_STREQ(list[1].ipText, "10.0.0.7");
    EXPECT_EQ(list[1].kind, 1);
    EXPECT_EQ(list[1].model, 2);
    EXPECT_EQ(list[1].scaleId, 2);
    EXPECT_EQ(c.EntryVersion(1).versionText1, "10.32");
    EXPECT_EQ(c.EntryVersion(1).versionText2, "2.0.1");
    EXPECT_EQ(c.EntryVersion(1).versionNumber, 9);
    EXPECT_EQ(list[2].kind, 9);
    EXPECT_EQ(list[2].model, 200);
    for (const ScaleNetInfo& e : list)
        for (uint8_t b : e.reserved52)
            EXPECT_EQ(b, 0);
}

// Entries that cannot be used are left out and named once each with their key, in file order: a
// value that is no address:port, and an entry of a scale already listed (the same address and port;
// another port on the same address is another scale). Reloading names them again, not twice.
TEST_F(NetctrlTest, EntriesLeftOutAreNamedOnceWithTheirKeys)
{
    Scales("[IPLIST]\nIP000=127.0.68.2:20305,S\nIP001=127.0.68.2:20304\nIP002=127.0.68.2:20305,C\n"
           "IP003=abc def:20304\nIP004=127.0.68:20304\nIP005=127.0.68.999:20304\nIP006=127.0.68.4\n"
           "IP007=:99999\nIP008=127.0.68.2:20305\nIP009=\nIP010=127.0.68.3:99999\n");
    Cnetctrl& c = Make();
    ASSERT_EQ(c.ScaleList().size(), 2u);
    EXPECT_EQ(c.ScaleList()[0].port, 20305);
    EXPECT_EQ(c.ScaleList()[1].port, 20304);
    const std::vector<std::string> skipped = {
        "IP002 127.0.68.2:20305,C: the same scale as IP000",
        "IP003 abc def:20304: not an address (four numbers from 0 to 255)",
        "IP004 127.0.68:20304: not an address (four numbers from 0 to 255)",
        "IP005 127.0.68.999:20304: not an address (four numbers from 0 to 255)",
        "IP006 127.0.68.4: no port (address:port)",
        "IP007 :99999: not an address (four numbers from 0 to 255)",
        "IP008 127.0.68.2:20305: the same scale as IP000",
        "IP010 127.0.68.3:99999: not a port from 1 to 65535",
    };
    EXPECT_EQ(c.SkippedEntries(), skipped);
    c.ReloadIpList();
    EXPECT_EQ(c.SkippedEntries(), skipped);
    EXPECT_EQ(c.ScaleList().size(), 2u);
}

TEST_F(NetctrlTest, ModelNamesAndVersionTexts)
{
    const std::pair<const char*, uint16_t> models[] = {
        {"MV1200", 1},   {"MV1200QT", 2},  {"MV1400", 1400}, {"MV2600", 2600}, {"PX300", 300},
        {"TB39", 39},    {"TB41", 41},     {"TB8N", 210},    {"TB8", 200},     {"TALLIER", 90},
        {"MV0800", 800}, {"MV1300", 1300}, {"mv1300", 1},    {"", 1},          {"PX-300", 1},
    };
    for (const auto& [name, code] : models)
        EXPECT_EQ(Cnetctrl::ModelCodeFromName(name), code) << name;

    struct Case {
        const char* text;
        const char* t1;
        const char* t2;
        int n;
    };
    const Case cases[] = {
        {"1.62,1.7,3", "1.62", "1.7", 3},
        {"1.62", "0", "0", 0},                      // no comma changes nothing
        {"1.62,1.7", "1.62", "0", 0},               // one comma reaches the first part only
        {"1234567890123,x,5", "123456789", "x", 5}, // each part at most 9 characters
    };
    for (const Case& c : cases) {
        ScaleVersionInfo v;
        Cnetctrl::ParseScaleVersion(c.text, v);
        EXPECT_EQ(v.versionText1, c.t1) << c.text;
        EXPECT_EQ(v.versionText2, c.t2) << c.text;
        EXPECT_EQ(v.versionNumber, c.n) << c.text;
    }
}

TEST_F(NetctrlTest, ConnectDescriptorPerModel)
{
    struct Case {
        const char* model;
        uint16_t interpreter, timeout;
        uint8_t link, baud;
    };
    const Case cases[] = {
        {"MV1200", 1200, 3000, 1, 1}, {"MV1200QT", 1210, 10000, 1, 1}, {"TB8", 200, 3000, 2, 2},
        {"PX300", 300, 3000, 1, 1},   {"TB41", 41, 3000, 1, 1},        {"MV2600", 2600, 3000, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.model);
        Scales(std::string("[IPLIST]\nIP000=127.0.0.2:20304\n[ID]\nIP000=4\n[SCALEVERSION]\nIP000=1.62,1.7,"
                           "3\n[MODEL]\nIP000=") +
               k.model + "\n");
        lib.calls.clear();
        view.calls.clear();
        Cnetctrl& c = Make();
        INTERPRETER_PACKET p = Packet("127.0.0.2 ", 4, 6, 18); // trailing blanks are dropped
        Command(0, &p);
        const auto add = lib.Of("AddConnectionEx");
        ASSERT_EQ(add.size(), 1u);
        const ConnectDescriptor& d = add[0].d;
        EXPECT_EQ(add[0].dAddress, "127.0.0.2");
        EXPECT_EQ(d.nConnectNo, 4);
        EXPECT_EQ(d.wPort, 20304);
        EXPECT_EQ(d.wInterpreterGroup, 100);
        EXPECT_EQ(d.wInterpreter, k.interpreter);
        EXPECT_EQ(d.wTimeout, k.timeout);
        EXPECT_EQ(d.wRetry, 3);
        EXPECT_EQ(d.byLinkType, k.link);
        EXPECT_EQ(d.byBaudCode, k.baud);
        EXPECT_EQ(d.byParam, 10);
        EXPECT_EQ(d.nVersionMajor, 1);
        EXPECT_EQ(d.nVersionMinor, 62);
        EXPECT_EQ(d.nParam1, 3);
        EXPECT_EQ(d.nParam2, 17);
        EXPECT_EQ(d.pfnReceive, &Cnetctrl::NetReceiveCallback);
        EXPECT_EQ(d.pfnStatus, &Cnetctrl::NetStatusCallback);
        const auto conn = lib.Of("Connect");
        ASSERT_EQ(conn.size(), 1u);
        EXPECT_EQ(conn[0].number, 4);
        EXPECT_EQ(c.ScaleList()[0].status, SCALE_STATUS_CONNECTED);
        ASSERT_EQ(view.Of("SetNetStatus").size(), 1u);
        EXPECT_EQ(view.Of("SetNetStatus")[0].entry.status, SCALE_STATUS_CONNECTED);
    }
}

TEST_F(NetctrlTest, ConnectRequestsThatMatchNoEntryOrLackTheirPort)
{
    Scales(kThree);
    Make();
    INTERPRETER_PACKET p = Packet("192.168.0.10", 9, 6, 18); // the address is listed, the ID is not
    EXPECT_EQ(Command(0, &p), 0);
    EXPECT_TRUE(lib.Of("AddConnectionEx").empty());
    EXPECT_TRUE(lib.Of("Connect").empty());

    // The pass-through form takes its port from the first two bytes of the data.
    INTERPRETER_PACKET pass = Packet("127.0.0.9", 0, 6, 18);
    pass.wDeviceModel = 20;
    EXPECT_EQ(m_ctrl->ConnectProtocol(pass, 1), 0); // no data: nothing is read, nothing connected
    EXPECT_TRUE(lib.Of("AddConnectionEx").empty());
    const uint16_t port = 4001;
    pass.lpData = const_cast<uint16_t*>(&port);
    pass.wDataLength = 2;
    EXPECT_EQ(m_ctrl->ConnectProtocol(pass, 1), 1);
    const auto add = lib.Of("AddConnectionEx");
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].d.nConnectNo, -1);
    EXPECT_EQ(add[0].d.wPort, 4001);
    EXPECT_EQ(add[0].d.wInterpreterGroup, 600);
    EXPECT_EQ(add[0].d.wInterpreter, 20);
    EXPECT_EQ(add[0].d.byParam, 27);
    EXPECT_EQ(add[0].d.nVersionMajor, 162);
    EXPECT_EQ(add[0].d.nParam2, 17);
    EXPECT_EQ(lib.Of("Connect")[0].number, -1);
    for (const ScaleNetInfo& e : m_ctrl->ScaleList())
        EXPECT_EQ(e.status, 0); // no entry changes

    INTERPRETER_PACKET none = Packet(nullptr, 1, 6, 18);
    EXPECT_EQ(Command(0, &none), 0);
    EXPECT_EQ(Command(0, nullptr), 0);
}

TEST_F(NetctrlTest, DataRequestsCarryTheScalesVersionAndSkipReadyEntries)
{
    Scales(kThree);
    Cnetctrl& c = Make();
    std::string record(5549, 'r');
    INTERPRETER_PACKET p = Packet("192.168.0.10", 1, 241, IP_CMD_WRITE);
    p.lpData = record.data();
    p.wDataLength = 5549;
    Command(0, &p);
    EXPECT_TRUE(lib.Of("SendDataEx").empty()); // status 0: not sent

    c.ScaleList()[0].status = SCALE_STATUS_NOT_SELECTED; // 10 is sent
    Command(0, &p);
    auto sent = lib.Of("SendDataEx");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].p.nVersionMajor, 1);
    EXPECT_EQ(sent[0].p.nVersionMinor, 62);
    EXPECT_EQ(sent[0].p.nParam1, 3);
    EXPECT_EQ(sent[0].p.nParam2, 17);
    EXPECT_EQ(sent[0].p.wCommand, IP_CMD_WRITE);
    EXPECT_EQ(sent[0].data, record);
    EXPECT_EQ(p.nVersionMajor, 0); // the plug-in's packet is left as it was

    // An ID that differs, an address that differs only in case of blanks, a command that is not sent.
    INTERPRETER_PACKET other = p;
    other.nScaleNo = 2;
    Command(0, &other);
    other = p;
    other.lpszAddress = "192.168.0.10 ";
    Command(0, &other);
    other = p;
    other.wCommand = 7;
    Command(0, &other);
    EXPECT_EQ(lib.Of("SendDataEx").size(), 1u);

    // wParam 3 sends the packet unchanged, without the version fill.
    INTERPRETER_PACKET raw = p;
    raw.nVersionMajor = 55;
    Command(3, &raw);
    sent = lib.Of("SendDataEx");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].p.nVersionMajor, 55);
    EXPECT_EQ(sent[1].p.nParam2, 0);
}

TEST_F(NetctrlTest, ReloadKeepsTheStatusOfAddressesThatStay)
{
    Scales("[IPLIST]\nIP000=10.0.0.1:1\nIP001=10.0.0.2:1\nIP002=10.0.0.3:1\n");
    Cnetctrl& c = Make();
    c.ScaleList()[0].status = 3;
    c.ScaleList()[1].status = 10;
    c.ScaleList()[2].status = 9;
    // 10.0.0.2 moves to another key, 10.0.0.3 goes, 10.0.0.4 is new.
    Scales("[IPLIST]\nIP000=10.0.0.1:1\nIP005=10.0.0.4:1\nIP007=10.0.0.2:1\n");
    Local(2);
    const auto& list = c.ScaleList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[0].ipText, "10.0.0.1");
    EXPECT_EQ(list[0].status, 3);
    EXPECT_STREQ(list[1].ipText, "10.0.0.4");
    EXPECT_EQ(list[1].status, 0);
    EXPECT_STREQ(list[2].ipText, "10.0.0.2");
    EXPECT_EQ(list[2].status, 10);
    EXPECT_EQ(view.Of("SendNetList").size(), 1u);
}

TEST_F(NetctrlTest, TransferRequestCommandsOneToSix)
{
    Scales(kThree);
    Cnetctrl& c = Make();
    Command(1, nullptr);
    Command(5, nullptr);
    Command(6, nullptr);
    EXPECT_EQ(hooks, (std::vector<std::string>{"askRestart", "askRestart", "restart"}));

    // 2 with TCP/IP configured: disconnect all, reload, list to the plug-in; the type becomes 2.
    hooks.clear();
    Command(2, nullptr);
    EXPECT_EQ(lib.Of("Disconnect").size(), 3u);
    EXPECT_EQ(view.Of("SendNetList").size(), 1u);
    EXPECT_EQ(hooks, std::vector<std::string>{"type2"});
    for (const ScaleNetInfo& e : c.ScaleList())
        EXPECT_EQ(e.status, SCALE_STATUS_NOT_SELECTED);
    // 2 with RS-232 configured: the restart question; with none: nothing. The type becomes 2 either way.
    hooks.clear();
    Pc("[COMMUNICATION]\nNetwork Type=4\n");
    Command(2, nullptr);
    Pc("[COMMUNICATION]\nNetwork Type=0\n");
    Command(2, nullptr);
    EXPECT_EQ(hooks, (std::vector<std::string>{"askRestart", "type2", "type2"}));

    // 4: connect by the packet's address with the port from its data (network type not 0).
    Pc("[COMMUNICATION]\nNetwork Type=1\n");
    const uint16_t port = 20304;
    INTERPRETER_PACKET p = Packet("127.0.0.5", 7, 6, 0);
    p.wDeviceModel = 2;
    p.lpData = const_cast<uint16_t*>(&port);
    p.wDataLength = 2;
    p.byLinkType = 0;
    Command(4, &p);
    const auto add = lib.Of("AddProc");
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].address, "127.0.0.5");
    EXPECT_EQ(add[0].d.wPort, 20304);
    EXPECT_EQ(add[0].d.wInterpreter, 1210);
    EXPECT_EQ(add[0].number, 7);
    EXPECT_EQ(p.byLinkType, 1);
    EXPECT_EQ(lib.Of("Connect").back().number, 7);
    // 3 was covered with the data requests.
}

TEST_F(NetctrlTest, LocalEventsOneTwoNineTenTwenty)
{
    Scales(kThree);
    Cnetctrl& c = Make();
    Local(1);
    EXPECT_EQ(hooks, std::vector<std::string>{"askRestart"});
    Local(2);
    EXPECT_EQ(view.Of("SendNetList").size(), 1u);
    Pc("[COMMUNICATION]\nNetwork Type=0\n");
    Local(2);
    EXPECT_EQ(hooks, (std::vector<std::string>{"askRestart", "askRestart"}));
    Local(10);
    EXPECT_EQ(view.Of("OnTransferDelete").size(), 1u);
    Local(20);
    ASSERT_EQ(lib.Of("SetDataOptionFilePath").size(), 1u);
    EXPECT_EQ(lib.Of("SetDataOptionFilePath")[0].text, m_dir.Path() + "/docs\\ZEV\\Norvale\\DATAOPTION.INI");

    // 9 with an index: that entry finishes; the mode stays while another entry runs.
    c.SetTransferMode(2);
    for (ScaleNetInfo& e : c.ScaleList())
        e.status = SCALE_STATUS_CONNECTED;
    view.calls.clear();
    Local(9, 1);
    EXPECT_EQ(c.ScaleList()[1].status, SCALE_STATUS_FINISHED);
    EXPECT_EQ(c.ScaleList()[0].status, SCALE_STATUS_CONNECTED);
    ASSERT_EQ(view.Of("SetNetStatus").size(), 1u);
    EXPECT_EQ(view.Of("SetNetStatus")[0].index, 1);
    EXPECT_EQ(view.Of("SetNetStatus")[0].entry.status, SCALE_STATUS_FINISHED);
    EXPECT_EQ(c.TransferMode(), 2);
    Local(9, 0);
    Local(9, 2);
    EXPECT_EQ(c.TransferMode(), 0); // none below 9 any more
    Local(9, 99);                   // not an entry: nothing
    // 255: every entry, and the mode.
    c.SetTransferMode(1);
    for (ScaleNetInfo& e : c.ScaleList())
        e.status = SCALE_STATUS_CONNECTED;
    view.calls.clear();
    Local(9, 255);
    EXPECT_EQ(view.Of("SetNetStatus").size(), 3u);
    for (const ScaleNetInfo& e : c.ScaleList())
        EXPECT_EQ(e.status, SCALE_STATUS_FINISHED);
    EXPECT_EQ(c.TransferMode(), 0);
}

TEST_F(NetctrlTest, LibrarySetUpConnectAllDisconnectAllAndSelection)
{
    Scales(kThree);
    Cnetctrl& c = Make();
    EXPECT_EQ(c.InitProtocolLibrary(), 1);
    EXPECT_EQ(lib.Names(), (std::vector<std::string>{"SetCommLibrary", "AddInterpreter", "AddInterpreter",
                                                     "SetDataOptionFilePath"}));
    EXPECT_EQ(lib.calls[0].text, "ZEVTCPIP.DLL");
    EXPECT_EQ(lib.calls[0].a, 1);
    EXPECT_EQ(lib.calls[1].text, "MVInterpreter.dll");
    EXPECT_EQ(lib.calls[1].b, 1200);
    EXPECT_EQ(lib.calls[2].text, "PX300Interpreter.dll");
    EXPECT_EQ(lib.calls[2].b, 300);
    lib.calls.clear();
    lib.setCommResult = 0;
    EXPECT_EQ(c.InitProtocolLibrary(), 0);
    EXPECT_EQ(lib.Names(), std::vector<std::string>{"SetCommLibrary"});

    // Connect all: every entry with its own model's interpreter code; the connect result is the status.
    lib.calls.clear();
    lib.connectResult["10.0.0.7"] = 0;
    EXPECT_EQ(Command(0,
                      [] {
                          static INTERPRETER_PACKET p = Packet("", 0, 6, 17);
                          return &p;
                      }()),
              0);
    ASSERT_TRUE(loop.RunUntil([&] { return !c.IsConnectingAll(); }, 60000));
    const auto add = lib.Of("AddProc");
    ASSERT_EQ(add.size(), 3u);
    EXPECT_EQ(add[0].d.wInterpreter, 300);
    EXPECT_EQ(add[1].d.wInterpreter, 1210);
    EXPECT_EQ(add[2].d.wInterpreter, 200); // its own code, not an earlier entry's
    EXPECT_EQ(add[0].number, -1);
    EXPECT_EQ(c.ScaleList()[0].status, SCALE_STATUS_CONNECTED);
    EXPECT_EQ(c.ScaleList()[1].status, SCALE_STATUS_READY);

    // Disconnect all: a found connection gives 10.
    lib.disconnectResult = 0;
    c.DisconnectAll();
    EXPECT_EQ(c.ScaleList()[0].status, SCALE_STATUS_CONNECTED);
    lib.disconnectResult = 1;
    INTERPRETER_PACKET all = Packet("", 0, 6, 9);
    Command(0, &all);
    for (const ScaleNetInfo& e : c.ScaleList())
        EXPECT_EQ(e.status, SCALE_STATUS_NOT_SELECTED);
    EXPECT_EQ(lib.Of("Disconnect")[4].number, 2);

    // Disconnect one passes the packet's address and number; no entry changes.
    INTERPRETER_PACKET one = Packet("10.0.0.8", 3, 6, 15);
    Command(0, &one);
    EXPECT_EQ(lib.Of("Disconnect").back().address, "10.0.0.8");

    // Selection: listed addresses become 0, the others 10, each reported.
    view.calls.clear();
    const uint32_t chosen[] = {0x0700000A};
    c.MarkSelectedScales(chosen, 1);
    EXPECT_EQ(c.ScaleList()[0].status, SCALE_STATUS_NOT_SELECTED);
    EXPECT_EQ(c.ScaleList()[1].status, SCALE_STATUS_READY);
    EXPECT_EQ(view.Of("SetNetStatus").size(), 3u);
}

// A library whose Connect blocks like a connection attempt to a scale that drops it, until the test
// lets it end (or a bounded while passes: then it fails).
class HangingConnects : public FakeLibrary {
public:
    int Connect(const char* address, int) override
    {
        std::unique_lock lock(m);
        const int me = started++;
        order.emplace_back(address ? address : "");
        cv.notify_all();
        const bool let = cv.wait_for(lock, std::chrono::seconds(2), [&] { return released > me; });
        ++finished;
        cv.notify_all();
        return let ? 1 : 0;
    }
    int Disconnect(const char* address, int) override
    {
        std::lock_guard lock(m);
        disconnected.emplace_back(address ? address : "");
        return 1;
    }
    void Release()
    {
        std::lock_guard lock(m);
        ++released;
        cv.notify_all();
    }
    bool WaitStarted(int n)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return started >= n; });
    }
    bool WaitFinished(int n)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished >= n; });
    }
    int Started()
    {
        std::lock_guard lock(m);
        return started;
    }
    int Finished()
    {
        std::lock_guard lock(m);
        return finished;
    }

    std::mutex m;
    std::condition_variable cv;
    int started = 0, released = 0, finished = 0;
    std::vector<std::string> order, disconnected;
};

TEST_F(NetctrlTest, ConnectAllRunsOffTheWindowsThreadInListOrderAndCanBeCancelled)
{
    Scales(kThree);
    HangingConnects hanging;
    struct ControlFirst { // the control goes before the library it calls
        std::unique_ptr<Cnetctrl>& control;
        ~ControlFirst() { control.reset(); }
    } controlFirst{m_ctrl};
    m_ctrl = std::make_unique<Cnetctrl>(plat::IniFile(m_pc),
                                        plat::IniFile(m_dir.Path() + "/docs/ZEV/Norvale/Config/VozOROV.ini"),
                                        m_dir.Path() + "/docs", hanging, &loop);
    m_ctrl->SetView(&view);
    m_ctrl->OnInitDialog();
    Cnetctrl& c = *m_ctrl;
    INTERPRETER_PACKET all = Packet("", 0, 6, 17);
    Command(0, &all);
    // The command came back while the first connection attempt still hangs.
    ASSERT_EQ(hanging.Finished(), 0);
    EXPECT_TRUE(c.IsConnectingAll());
    EXPECT_EQ(c.StatusText(), "Connecting 0/3");
    // The window's thread goes on meanwhile.
    bool ran = false;
    loop.PostTask([&] { ran = true; });
    loop.RunUntilIdle();
    EXPECT_TRUE(ran);

    // Results are applied here, in list order, as they come.
    ASSERT_TRUE(hanging.WaitStarted(1));
    hanging.Release();
    ASSERT_TRUE(loop.RunUntil([&] { return c.ScaleList()[0].status == SCALE_STATUS_CONNECTED; }, 60000));
    EXPECT_EQ(c.StatusText(), "Connecting 1/3");
    EXPECT_EQ(c.ScaleList()[1].status, SCALE_STATUS_READY);
    ASSERT_FALSE(view.Of("SetNetStatus").empty());
    EXPECT_EQ(view.Of("SetNetStatus").back().index, 0);

    // Cancel (the transfer's end sends disconnect-all) while the second attempt hangs: no third
    // attempt, and the late result of the second changes nothing.
    ASSERT_TRUE(hanging.WaitStarted(2));
    INTERPRETER_PACKET stop = Packet("", 0, 6, 9);
    Command(0, &stop);
    EXPECT_FALSE(c.IsConnectingAll());
    EXPECT_EQ(c.StatusText(), "");
    hanging.Release();
    ASSERT_TRUE(hanging.WaitFinished(2));
    loop.RunUntilIdle();
    m_ctrl.reset(); // joins the connecting thread
    EXPECT_EQ(hanging.Started(), 2);
    EXPECT_EQ(hanging.order, (std::vector<std::string>{"192.168.0.10", "10.0.0.7"}));
    for (const ViewCall& v : view.Of("SetNetStatus"))
        EXPECT_NE(v.entry.status == SCALE_STATUS_CONNECTED && v.index == 1, true);
}

TEST_F(NetctrlTest, UpdateConnectInfoSwitchesTheInterpreterAndVersion)
{
    Scales(kThree);
    Make();
    lib.info.wInterpreter = 1200;
    lib.info.wTimeout = 3000;
    lib.info.wPort = 20304;
    INTERPRETER_PACKET p = Packet("192.168.0.10   ", 0, 6, 20);
    p.wDeviceModel = 300;
    p.nVersionMajor = 10;
    p.nVersionMinor = 32;
    p.nParam1 = 7;
    p.nParam2 = 8;
    Command(0, &p);
    const auto get = lib.Of("GetConnectInfoEx");
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(get[0].address, "192.168.0.10");
    EXPECT_EQ(get[0].number, -1);
    EXPECT_EQ(get[0].a, 1); // text buffers handed in
    EXPECT_EQ(get[0].b, 1);
    const auto set = lib.Of("SetConnectInfoEx");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].d.wInterpreter, 300);
    EXPECT_EQ(set[0].d.wPort, 20304); // the rest as the library gave it
    EXPECT_EQ(set[0].d.nVersionMajor, 10);
    EXPECT_EQ(set[0].d.nVersionMinor, 32);
    EXPECT_EQ(set[0].d.nParam1, 7);
    EXPECT_EQ(set[0].d.nParam2, 8);
}

TEST_F(NetctrlTest, CallbacksAreCopiedPostedAndFilteredByState)
{
    Scales(kThree);
    Cnetctrl& c = Make();
    // From a library thread: the caller's buffers are gone when the control runs the reply.
    std::thread t([] {
        std::string address = "10.0.0.7";
        std::vector<char> data(5549, 'd');
        INTERPRETER_PACKET p = Packet(address.c_str(), 2, 241, IP_CMD_WRITE);
        p.lpData = data.data();
        p.wDataLength = static_cast<uint16_t>(data.size());
        EXPECT_EQ(Cnetctrl::NetReceiveCallback(p), 1);
        std::fill(data.begin(), data.end(), 'X');
        address = "garbage!";
        for (uint16_t s : {1, 2, 8, 20, 21, 22, 23, 0}) {
            EXPECT_EQ(Cnetctrl::NetStatusCallback(2, "10.0.0.7", 0, 0, 0, &s), 1);
        }
        const uint16_t lost = 22;
        Cnetctrl::NetStatusCallback(5, "172.16.0.1", 0, 0, 0, &lost); // not listed
    });
    t.join();
    EXPECT_TRUE(view.calls.empty());   // nothing ran on the library's thread
    EXPECT_EQ(loop.QueuedCount(), 1u); // one posted call hands the whole burst over, in order
    loop.RunUntilIdle();
    const auto replies = view.Of("OnRecvData");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].address, "10.0.0.7");
    EXPECT_EQ(replies[0].data, std::string(5549, 'd'));
    // The library's states reach the view as they came (zeroed records besides the address, the state
    // and the ID); the failed connect also left its entry in the failed state, reported once.
    std::vector<ViewCall> states, entryReports;
    for (const ViewCall& call : view.Of("SetNetStatus"))
        (call.entry.ip == 0 ? states : entryReports).push_back(call);
    ASSERT_EQ(states.size(), 6u);
    ASSERT_EQ(entryReports.size(), 1u);
    EXPECT_EQ(entryReports[0].index, 1);
    EXPECT_EQ(entryReports[0].entry.status, SCALE_STATUS_CONNECT_FAILED);
    const uint8_t want[] = {1, 8, 20, 21, 22};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(states[i].index, 1) << i; // the row of 10.0.0.7, not row 0
        EXPECT_EQ(states[i].entry.status, want[i]);
        EXPECT_STREQ(states[i].entry.ipText, "10.0.0.7");
        EXPECT_EQ(states[i].entry.scaleId, 2);
        EXPECT_EQ(states[i].entry.kind, 0);
        EXPECT_EQ(states[i].entry.ip, 0u); // a zeroed record besides
    }
    EXPECT_EQ(states[5].index, 0);
    EXPECT_EQ(states[5].entry.kind, SCALE_KIND_OTHER);
    EXPECT_EQ(states[5].entry.scaleId, 5);
    // The library's own states are never stored in the list: only the failed state they leave.
    EXPECT_EQ(c.ScaleList()[0].status, 0);
    EXPECT_EQ(c.ScaleList()[1].status, SCALE_STATUS_CONNECT_FAILED);
    EXPECT_EQ(c.ScaleList()[2].status, 0);

    // After the control is gone, a late callback reaches nothing.
    m_ctrl.reset();
    const uint16_t s = 1;
    EXPECT_EQ(Cnetctrl::NetStatusCallback(2, "10.0.0.7", 0, 0, 0, &s), 1);
    loop.RunUntilIdle();
    EXPECT_EQ(lib.Names().back(), "CloseCommLibrary");
}

TEST(NetctrlStateRulesTest, TheFailedStatusOfEachLibraryState)
{
    const struct {
        uint16_t state;
        uint8_t status;
    } cases[] = {{1, 0}, {8, 5}, {20, 6}, {21, 5}, {22, 5}, {23, 0}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Cnetctrl::FailedStatusOf(c.state), c.status) << c.state;
}

// A failure the library reports for an entry in the run (a scale switched off, silent, or gone
// midway) ends that entry's traffic: the entry shows the failed state, also after the editor's end of
// the transfer (local event 9) and the disconnect, until the next run selects the scales again;
// meanwhile no reply marks it, no raw frame goes to it and it keeps no transfer mode set.
TEST_F(NetctrlTest, ALibraryFailureShowsOnItsEntryUntilTheNextRunAndEndsItsTraffic)
{
    const struct Case {
        const char* name;
        uint8_t before;
        uint16_t state;
        uint8_t shown; // what the entry shows after the state, the local event 9 and the disconnect
        bool failed;
    } cases[] = {
        {"switched off: the connect failed", SCALE_STATUS_READY, 8, SCALE_STATUS_CONNECT_FAILED, true},
        {"silent: no reply after the retries", SCALE_STATUS_CONNECTED, 20, SCALE_STATUS_NO_ANSWER, true},
        {"gone midway: the connection lost", SCALE_STATUS_REPLY, 22, SCALE_STATUS_CONNECT_FAILED, true},
        {"the request cannot be sent", SCALE_STATUS_SENDING, 21, SCALE_STATUS_CONNECT_FAILED, true},
        {"connected is no failure", SCALE_STATUS_CONNECTED, 1, SCALE_STATUS_FINISHED, false},
        {"a finished entry stays finished", SCALE_STATUS_FINISHED, 22, SCALE_STATUS_FINISHED, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Scales(kThree);
        Cnetctrl& c = Make();
        const uint32_t selected = c.ScaleList()[1].ip;
        c.MarkSelectedScales(&selected, 1); // the run: 10.0.0.7 (ID 2) only
        c.SetTransferMode(2);
        c.ScaleList()[1].status = k.before;
        view.calls.clear();
        std::thread t([state = k.state] { Cnetctrl::NetStatusCallback(2, "10.0.0.7", 0, 0, 0, &state); });
        t.join();
        loop.RunUntilIdle();
        const uint8_t afterState = k.failed ? k.shown : k.before;
        EXPECT_EQ(c.ScaleList()[1].status, afterState);
        EXPECT_EQ(c.HasFailed(1), k.failed);
        EXPECT_EQ(c.IsTrafficEnded(1), k.failed || k.before >= SCALE_STATUS_FINISHED);
        EXPECT_EQ(c.TransferMode(), k.failed ? 0 : 2) << "the other entries are not selected";
        // The editor learns of the state, then its row shows what the entry shows.
        const auto reports = view.Of("SetNetStatus");
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports[0].entry.status, k.state);
        if (k.failed) {
            EXPECT_EQ(reports.back().entry.status, k.shown);
        }

        // No raw frame goes to an ended entry (a running one would be connected: not tried here).
        if (c.IsTrafficEnded(1)) {
            const uint8_t frame[] = {'R', '8', '8', 'A', '\n', 0, 0, 0, 0, 0};
            c.SendRaw(1, frame, 6);
            EXPECT_FALSE(c.HasSocket(1));
        }
        // The editor ends the transfer on the scale (local event 9), then disconnects all.
        view.calls.clear();
        Local(9, 1);
        EXPECT_EQ(c.ScaleList()[1].status, k.shown);
        ASSERT_FALSE(view.Of("SetNetStatus").empty());
        EXPECT_EQ(view.Of("SetNetStatus").back().entry.status, k.shown);
        EXPECT_EQ(c.TransferMode(), 0);
        INTERPRETER_PACKET off = Packet("10.0.0.7", 2, 6, 9);
        Command(0, &off);
        EXPECT_EQ(c.ScaleList()[1].status, k.failed ? k.shown : uint8_t(SCALE_STATUS_NOT_SELECTED));
        // The next run starts clean.
        c.MarkSelectedScales(&selected, 1);
        EXPECT_EQ(c.ScaleList()[1].status, SCALE_STATUS_READY);
        EXPECT_FALSE(c.HasFailed(1));
        EXPECT_FALSE(c.IsTrafficEnded(1));
    }
}

// The editor's end of a scale as failed (local event 11: a scale that refused every item, was full,
// or could not be sent to) shows on its entry as a failure of the library does, until the next run:
// after its "reply received" and after the local event 9 that ends the transfer on it. A failure the
// library reported first keeps its status.
TEST_F(NetctrlTest, TheEditorsFailedEndOfAScaleShowsOnItsEntryUntilTheNextRun)
{
    const struct Case {
        const char* name;
        uint16_t libraryState; // 0: none
        uint8_t status;        // what the editor says
        uint8_t shown;
    } cases[] = {
        {"refused every item", 0, SCALE_STATUS_CONNECT_FAILED, SCALE_STATUS_CONNECT_FAILED},
        {"busy", 0, SCALE_STATUS_NO_ANSWER, SCALE_STATUS_NO_ANSWER},
        {"not a failure status", 0, SCALE_STATUS_FINISHED, SCALE_STATUS_CONNECT_FAILED},
        {"the library said no answer first", 20, SCALE_STATUS_CONNECT_FAILED, SCALE_STATUS_NO_ANSWER},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Scales(kThree);
        Cnetctrl& c = Make();
        const uint32_t selected = c.ScaleList()[1].ip;
        c.MarkSelectedScales(&selected, 1);
        c.SetTransferMode(2);
        c.ScaleList()[1].status = SCALE_STATUS_REPLY; // the scale answered (with refusals)
        if (k.libraryState != 0) {
            std::thread t(
                [state = k.libraryState] { Cnetctrl::NetStatusCallback(2, "10.0.0.7", 0, 0, 0, &state); });
            t.join();
            loop.RunUntilIdle();
        }
        view.calls.clear();
        Local(NET_LOCAL_SCALE_FAILED, 1 | k.status << 16);
        EXPECT_EQ(c.ScaleList()[1].status, k.shown);
        EXPECT_TRUE(c.HasFailed(1));
        EXPECT_TRUE(c.IsTrafficEnded(1));
        EXPECT_EQ(c.TransferMode(), 0);
        ASSERT_FALSE(view.Of("SetNetStatus").empty());
        EXPECT_EQ(view.Of("SetNetStatus").back().entry.status, k.shown);
        Local(9, 1);
        EXPECT_EQ(c.ScaleList()[1].status, k.shown) << "the end of the transfer keeps the failure";
        Local(NET_LOCAL_SCALE_FAILED, 99 | k.status << 16); // not an entry: nothing
        c.MarkSelectedScales(&selected, 1);
        EXPECT_EQ(c.ScaleList()[1].status, SCALE_STATUS_READY) << "the next run starts clean";
        EXPECT_FALSE(c.HasFailed(1));
    }
}

// A run the editor starts on its own (Delete PLU, Delete All) selects no scales first: its connect
// request starts the run of that scale, so that an entry that had ended (not selected, finished, or
// failed in an earlier run) shows this run's failure too.
TEST_F(NetctrlTest, AConnectRequestStartsTheRunOfItsScale)
{
    for (const uint8_t before : {uint8_t(SCALE_STATUS_NOT_SELECTED), uint8_t(SCALE_STATUS_FINISHED)}) {
        Scales(kThree);
        Cnetctrl& c = Make();
        c.ScaleList()[1].status = before;
        lib.connectResult["10.0.0.7"] = 0; // switched off
        INTERPRETER_PACKET connect = Packet("10.0.0.7", 2, 6, 18);
        Command(0, &connect);
        EXPECT_EQ(c.ScaleList()[1].status, SCALE_STATUS_READY) << int(before);
        EXPECT_FALSE(c.IsTrafficEnded(1));
        std::thread t([] {
            const uint16_t refused = 8;
            Cnetctrl::NetStatusCallback(2, "10.0.0.7", 0, 0, 0, &refused);
        });
        t.join();
        loop.RunUntilIdle();
        EXPECT_EQ(c.ScaleList()[1].status, SCALE_STATUS_CONNECT_FAILED) << int(before);
        // The next connect request starts its run again.
        lib.connectResult["10.0.0.7"] = 1;
        Command(0, &connect);
        EXPECT_EQ(c.ScaleList()[1].status, SCALE_STATUS_CONNECTED);
        EXPECT_FALSE(c.HasFailed(1));
        lib.connectResult.clear();
    }
}

// A library state names its connection by the library's number; the editor knows the scale by its
// address and the list's scale ID, so the state goes on with the ID of the row it is reported on.
TEST_F(NetctrlTest, AStateReachesTheViewWithTheListsScaleIdOfItsRow)
{
    Scales(kThree);
    Make();
    std::thread t([] {
        const uint16_t refused = 8;
        Cnetctrl::NetStatusCallback(7, "10.0.0.7", 0, 0, 0, &refused); // a number the list does not use
        Cnetctrl::NetStatusCallback(-1, "10.0.0.7", 0, 0, 0, &refused);
    });
    t.join();
    loop.RunUntilIdle();
    // The library's states (zeroed records besides); the first also left the entry failed (reported).
    std::vector<ViewCall> states;
    for (const ViewCall& call : view.Of("SetNetStatus"))
        if (call.entry.ip == 0)
            states.push_back(call);
    ASSERT_EQ(states.size(), 2u);
    for (const auto& s : states) {
        EXPECT_EQ(s.index, 1);
        EXPECT_EQ(s.entry.status, 8);
        EXPECT_STREQ(s.entry.ipText, "10.0.0.7");
        EXPECT_EQ(s.entry.scaleId, 2) << "the list's ID of 10.0.0.7, not the library's number";
    }
}

TEST_F(NetctrlTest, SequencesResetAndUncalledOperations)
{
    Scales(kThree);
    Cnetctrl& c = Make();
    for (ScaleNetInfo& e : c.ScaleList())
        e.sequence = 5;
    c.ResetSequences();
    for (const ScaleNetInfo& e : c.ScaleList())
        EXPECT_EQ(e.sequence, 0);

    c.ExcludeSingleScale(1);
    EXPECT_EQ(c.ScaleList()[1].status, SCALE_STATUS_NOT_SELECTED);
    EXPECT_EQ(c.ScaleList()[0].status, SCALE_STATUS_READY);

    c.ScaleList()[0].status = SCALE_STATUS_CONNECTED;
    INTERPRETER_PACKET p = Packet(nullptr, 0, 62, IP_CMD_READ);
    c.BroadcastR88A(&p);
    const auto sent = lib.Of("SendDataEx");
    ASSERT_EQ(sent.size(), 2u); // entries whose status is not 0
    EXPECT_EQ(sent[0].address, "192.168.0.10");
    EXPECT_EQ(sent[0].data, std::string("R88A\n") + char(0x19));
}

} // namespace
