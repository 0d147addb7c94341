// The network control in the main window's toolbar (network type TCP/IP): its window in the control's
// slot with the scale list of VozOROV.ini, the view given the control before its initial update, the
// Download button switched by WM_USER+38, and a picture of the toolbar in $NORVALE_TEST_OUTPUT.
#include "main/app/VRKmgrApp.h"
#include "main/comm/Netctrl.h"
#include "main/comm/NetctrlWnd.h"
#include "main/frame/MainFrameWnd.h"
#include "main/shared/Settings.h"
#include "main/view/VRKmgrView.h"
#include "platform/wx/WxEventLoop.h"
#include "tests/WxTestSupport.h"
#include "tests/main/ShellFixture.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/toolbar.h>

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new wxtest::RouterEnvironment("netctrl-gui"));

class NetctrlGuiTest : public ShellTest {
protected:
    CMainFrameWnd* Make()
    {
        WriteDoc("ZEV/Norvale/Config/VrkPC.ini",
                 "[STARTUP]\nCOUNTRY=UN\n[MENU]\nTYPE=0\n[COMMUNICATION]\nNetwork Type=3\n"
                 "[TIME]\nSTART=700\nMONITOR=1500\n");
        WriteDoc("ZEV/Norvale/Config/MVVER.ini", "[LASTUPDATE]\nVER=1.0.0\n");
        WriteDoc("ZEV/Norvale/Config/VozOROV.ini",
                 "[IPLIST]\nIP000=127.0.0.2:20304\nIP001=127.0.0.3:20304\nIP003=127.0.0.4:20304,C\n"
                 "IP004=127.0.0.5:20304\nIP005=127.0.0.6:20304\n"
                 "[MODEL]\nIP000=PX300\nIP001=PX300\nIP003=MV1200\n[ID]\nIP000=1\nIP001=2\nIP003=3\nIP004="
                 "4\nIP005=5\n");
        // The toolbar's pictures, as the program folder has them.
        std::filesystem::create_directories(m_prog + "/images");
        std::filesystem::copy(std::string(NV_BIN_DIR) + "/images/toolbar", m_prog + "/images/toolbar",
                              std::filesystem::copy_options::recursive);
        plat::Ini::ClearCache();
        m_app = std::make_unique<CVRKmgrApp>(m_settings);
        auto* frame = new CMainFrameWnd(*m_app);
        EXPECT_TRUE(frame->CreateFrame());
        return frame;
    }
    void Close(CMainFrameWnd* frame)
    {
        frame->Close(true);
        for (int i = 0; i < 20; ++i)
            wxTheApp->ProcessIdle();
    }
    std::unique_ptr<CVRKmgrApp> m_app;
};

TEST_F(NetctrlGuiTest, TheNetworkControlSitsInTheToolbarWithTheScaleList)
{
    CMainFrameWnd* frame = Make();
    Cnetctrl* net = frame->NetControl();
    ASSERT_NE(net, nullptr);
    ASSERT_EQ(net->ScaleList().size(), 5u);
    EXPECT_EQ(net->StartPeriod(), 700);
    EXPECT_EQ(net->MonitorPeriod(), 1500);
    auto* wnd = dynamic_cast<CNetctrlWnd*>(frame->CommSlot());
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(wnd->GetId(), 134);
    EXPECT_EQ(wnd->GetParent(), frame->GetToolBar());
    EXPECT_NE(wnd->ListText().find("127.0.0.3:20304  ID 2  ready"), std::string::npos);

    // Some statuses, as a transfer leaves them.
    net->ScaleList()[0].status = SCALE_STATUS_REPLY;
    net->ScaleList()[1].status = SCALE_STATUS_CONNECTED;
    net->ScaleList()[2].status = SCALE_STATUS_NOT_SELECTED;
    net->ScaleList()[3].status = SCALE_STATUS_NO_ANSWER;
    net->SetStatusText("5 scales");
    frame->Show();
    frame->SetSize(800, 200); // the default width
    wxtest::RunWxUntil([&] { return wnd->IsShownOnScreen(); });
    for (int i = 0; i < 10; ++i) {
        wxTheApp->ProcessIdle();
        wxYield();
    }
    EXPECT_NE(wnd->ListText().find("127.0.0.2:20304  ID 1  reply received"), std::string::npos);
    // Each state its own colour in the toolbar's cells: "connection failed" and "no answer" apart.
    EXPECT_NE(CNetctrlWnd::StatusColour(SCALE_STATUS_CONNECT_FAILED),
              CNetctrlWnd::StatusColour(SCALE_STATUS_NO_ANSWER));
    EXPECT_NE(CNetctrlWnd::StatusColour(SCALE_STATUS_NO_ANSWER),
              CNetctrlWnd::StatusColour(SCALE_STATUS_REPLY));
    const wxRect r = wnd->GetScreenRect();
    const wxRect t = frame->GetToolBar()->GetScreenRect();
    EXPECT_TRUE(t.Contains(r.GetTopLeft()))
        << r.x << "," << r.y << " in " << t.x << "," << t.y << " " << t.width;
    EXPECT_GE(r.width, 100);
    EXPECT_LE(r.GetRight(), t.GetRight()); // not pushed into the overflow
    wnd->Refresh();
    wnd->Update();
    if (const char* out = std::getenv("NORVALE_TEST_OUTPUT")) {
        std::filesystem::create_directories(out);
        EXPECT_TRUE(
            wxtest::Capture(frame).SaveFile(std::string(out) + "/netctrl_toolbar.png", wxBITMAP_TYPE_PNG));
    }

    // WM_USER+38: the frame greys the Download button, the toolbar with 215 enables it again.
    // (Without a plug-in the view's own rule keeps the button grey; the message's switch is the frame's.)
    wxToolBar* tb = frame->GetToolBar();
    const int download = 32776 - 0x8000 + 6000;
    ASSERT_NE(tb->FindById(download), nullptr);
    EXPECT_TRUE(frame->Core().DownloadButtonEnabled());
    EXPECT_EQ(plat::MessageRouter::Send(frame->FrameHandle(), CMainFrame::WM_DOWNLOAD_BUTTON, 0, 0), 0);
    EXPECT_FALSE(frame->Core().DownloadButtonEnabled());
    EXPECT_FALSE(tb->GetToolEnabled(download));
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(tb->GetToolEnabled(download));
    plat::MessageRouter::Send(frame->ToolbarHandle(), CMainFrame::WM_DOWNLOAD_BUTTON, 214, 0);
    EXPECT_FALSE(frame->Core().DownloadButtonEnabled());
    plat::MessageRouter::Send(frame->FrameHandle(), CMainFrame::WM_DOWNLOAD_BUTTON, 215,
                              0); // the frame only greys
    EXPECT_FALSE(frame->Core().DownloadButtonEnabled());
    EXPECT_EQ(plat::MessageRouter::Send(frame->ToolbarHandle(), CMainFrame::WM_DOWNLOAD_BUTTON, 215, 0), 0);
    EXPECT_TRUE(frame->Core().DownloadButtonEnabled());

    // The frame's counter reset before Download reaches the list.
    net->ScaleList()[0].sequence = 9;
    frame->Core().OnCommand(32776);
    EXPECT_EQ(net->ScaleList()[0].sequence, 0);
    Close(frame);
}

} // namespace
