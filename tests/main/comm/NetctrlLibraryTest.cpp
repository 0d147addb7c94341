// The network control over the real communication library, its PX300 interpreter and simulated PX300s
// on their own loopback addresses: a connect request and an item written through the plug-in's requests,
// the replies reaching the view on the control's thread, and a scale that drops the link.
#include "main/comm/Netctrl.h"
#include "platform/DateTime.h"
#include "platform/EventLoop.h"
#include "platform/Ini.h"
#include "tests/main/comm/NetFakes.h"
#include "tests/peers/Px300TcpServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// Starts two simulated scales, points a network control at them through freshly written INI files,
// and drives it with command messages. Connect and Write each pack a request and send it to the
// control's command handle. What comes back is recorded by the fake view as calls that the tests
// look up by name. Replies arrive later through the event loop, so a test has to run Until before
// it reads them.
class NetctrlLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The servers must be listening before the INI text is built, because their Port() values
        // go into IPLIST.
        ASSERT_TRUE(servers[0].Start("127.0.0.2"));
        ASSERT_TRUE(servers[1].Start("127.0.0.3"));
        const std::string pc = m_dir.Write("VrkPC.ini", "[COMMUNICATION]\nNetwork Type=1\n");
        const std::string oz =
            m_dir.Write("VozOROV.ini", "[IPLIST]\nIP000=127.0.0.2:" + std::to_string(servers[0].Port()) +
                                           "\nIP001=127.0.0.3:" + std::to_string(servers[1].Port()) +
                                           "\n[MODEL]\nIP000=PX300\nIP001=PX300\n[ID]\nIP000=1\nIP001=2\n"
                                           "[SCALEVERSION]\nIP000=10.32,0,0\nIP001=10.32,0,0\n");
        // Drops cached INI values so that the control reads the files just written.
        plat::Ini::ClearCache();
        ctrl = std::make_unique<Cnetctrl>(plat::IniFile(pc), plat::IniFile(oz), m_dir.Path(),
                                          ICommLibrary::Exports(), &loop);
        ctrl->SetView(&view);
        ctrl->OnInitDialog();
        ASSERT_EQ(ctrl->InitProtocolLibrary(), 1); // the PX300 interpreter; no MV interpreter exists
    }
    // Destroys the control while the view, loop and servers it works with still exist.
    void TearDown() override { ctrl.reset(); }

    void Connect(int i)
    {
        INTERPRETER_PACKET p{};
        // Rows count from 0 but scale numbers from 1: row 1 is sent as scale 2, matching IP001=2
        // under [ID].
        p.nScaleNo = static_cast<int16_t>(i + 1);
        p.lpszAddress = kAddress[i];
        p.byDataCode = 6;
        p.wCommand = 18;
        plat::MessageRouter::Send(ctrl->CommandHandle(), WM_NET_COMMAND, 0,
                                  reinterpret_cast<std::intptr_t>(&p));
    }
    void Write(int i, int32_t plu, const char* name)
    {
        PLU_TRANSFER_RECORD r{};
        r.wDeptNo = 1;
        r.nPluNo = plu;
        r.byField004 = 1;
        std::snprintf(r.szField010, sizeof r.szField010, "%s", name);
        INTERPRETER_PACKET p{};
        p.nScaleNo = static_cast<int16_t>(i + 1);
        p.lpszAddress = kAddress[i];
        p.byLinkType = 1;
        p.byOption = 1;
        p.byDataCode = 241;
        p.wModel = 100;
        p.wDeviceModel = 300;
        p.wCommand = IP_CMD_WRITE;
        // The packet only points at the local record, so both have to stay alive until Send
        // returns.
        p.wDataLength = sizeof r;
        p.lpData = &r;
        plat::MessageRouter::Send(ctrl->CommandHandle(), WM_NET_COMMAND, 0,
                                  reinterpret_cast<std::intptr_t>(&p));
    }
    bool Until(const std::function<bool()>& done) { return loop.RunUntil(done, 60000); }

    static constexpr const char* kAddress[2] = {"127.0.0.2", "127.0.0.3"};
    plat::FakeClock clock{plat::DateTime(2024, 1, 1)}; // the library's time-outs pass only when told
    // Declared before the servers, which are constructed from these simulators and so must be
    // destroyed first.
    Px300Sim sims[2];
    Px300TcpServer servers[2] = {Px300TcpServer(sims[0]), Px300TcpServer(sims[1])};
    nvtest::TempFolder m_dir{"comm"};
    plat::PlainEventLoop loop;
    FakeView view;
    std::unique_ptr<Cnetctrl> ctrl;
};

TEST_F(NetctrlLibraryTest, ItemsGoOutThroughTheLibraryAndRepliesComeBackOnTheControlsThread)
{
    Connect(0);
    Connect(1);
    // Checked without running the loop: the connect has to be complete when Send returns.
    EXPECT_EQ(ctrl->ScaleList()[0].status, SCALE_STATUS_CONNECTED);
    EXPECT_EQ(ctrl->ScaleList()[1].status, SCALE_STATUS_CONNECTED);
    Write(0, 42, "Apples");
    Write(1, 43, "Pears");
    // The two replies may come in either order, so each is matched by its address below.
    ASSERT_TRUE(Until([&] { return view.Of("OnRecvData").size() == 2; }));
    for (const ViewCall& r : view.Of("OnRecvData")) {
        ASSERT_GE(r.data.size(), 6u);
        int32_t plu = 0;
        // The item number occupies bytes 2 to 5 of the reply, hence the minimum size of 6; memcpy
        // avoids an unaligned read.
        std::memcpy(&plu, r.data.data() + 2, 4);
        EXPECT_EQ(plu, r.address == "127.0.0.2" ? 42 : 43);
        EXPECT_EQ(r.packet.wCommand, IP_CMD_WRITE);
    }
    EXPECT_EQ(sims[0].Items().at(0).Name(), "Apples");
    EXPECT_EQ(sims[1].Items().at(0).Name(), "Pears");
    // The library's "connected" states were reported on each scale's own row.
    ASSERT_TRUE(Until([&] { return view.Of("SetNetStatus").size() >= 4; }));
    for (const ViewCall& s : view.Of("SetNetStatus"))
        EXPECT_EQ(s.index, std::string(s.entry.ipText) == "127.0.0.3" ? 1 : 0);
}

TEST_F(NetctrlLibraryTest, AScaleThatDropsTheLinkEndsInState22OnItsRow)
{
    Connect(1);
    // Armed after Connect, so that the fault meets the write and not the connect request.
    sims[1].AddFault(Px300Fault::DropLink().Next(1));
    Write(1, 7, "Figs");
    ASSERT_TRUE(Until([&] {
        for (const ViewCall& s : view.Of("SetNetStatus"))
            if (s.entry.status == COMM_STATE_LOST)
                return true;
        return false;
    }));
    // Other states may have been reported before the loss, so only the lost entries are checked.
    for (const ViewCall& s : view.Of("SetNetStatus"))
        if (s.entry.status == COMM_STATE_LOST) {
            EXPECT_EQ(s.index, 1);
            EXPECT_EQ(s.entry.scaleId, 2);
        }
    // The dropped write must not surface as a reply.
    EXPECT_TRUE(view.Of("OnRecvData").empty());
}

} // namespace
