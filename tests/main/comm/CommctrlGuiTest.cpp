// The RS-232 link control in the main window's toolbar (network type RS-232): its window in the
// control's slot, the view given the link before its initial update, the frame's counter reset before
// Download reaching the link, the retransmission timer running while a modal dialog (the transfer's
// progress dialog) runs, and a picture of the window in $NORVALE_TEST_OUTPUT.
#include "main/app/VRKmgrApp.h"
#include "main/comm/Commctrl.h"
#include "main/comm/CommctrlWnd.h"
#include "main/frame/MainFrameWnd.h"
#include "main/shared/Settings.h"
#include "main/view/VRKmgrView.h"
#include "platform/DateTime.h"
#include "platform/SerialPort.h"
#include "platform/wx/WxEventLoop.h"
#include "tests/WxTestSupport.h"
#include "tests/main/ShellFixture.h"
#include "tests/support/PtyPair.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new wxtest::RouterEnvironment("commctrl-gui"));

using Pty = nvtest::PtyPair;

const std::string kDelete = "C43F13,0100012C\n";

class CommctrlGuiTest : public ShellTest {
protected:
    CMainFrameWnd* Make()
    {
        WriteDoc("ZEV/Norvale/Config/VrkPC.ini",
                 "[STARTUP]\nCOUNTRY=UN\n[MENU]\nTYPE=0\n[COMMUNICATION]\nNetwork Type=2\nRS232C port=6\n"
                 "RS232C speed=9600\n[CAPTURE]\nCAPTURE_ON=1\nCAPTURE_FILE=" +
                     m_dir.Path("captures/link.cap") + "\n[DIALOG]\nDLG_SERIAL_BKCOLOR=200,210,225\n");
        WriteDoc("ZEV/Norvale/Config/MVVER.ini", "[LASTUPDATE]\nVER=1.0.0\n");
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
    // Hands a frame over as the plug-in does: the bytes, then the 4-byte counter value.
    void Frame(Ccommctrl& link, int number, const std::string& frame, int32_t value)
    {
        std::vector<char> buf(frame.begin(), frame.end());
        buf.resize(frame.size() + 4);
        std::memcpy(buf.data() + frame.size(), &value, 4);
        const std::uintptr_t w = (static_cast<std::uintptr_t>(number) << 16) | frame.size();
        plat::MessageRouter::Send(link.CommandHandle(), WM_NET_COMMAND, w,
                                  reinterpret_cast<std::intptr_t>(buf.data()));
    }

    Pty pty;
    nvtest::ScopedEnv m_com{"NORVALE_COM6", pty.slave};
    std::unique_ptr<CVRKmgrApp> m_app;
};

TEST_F(CommctrlGuiTest, TheLinkControlSitsInTheToolbarAndRetransmitsUnderAModalDialog)
{
    ASSERT_FALSE(pty.slave.empty());
    plat::FakeClock clock{plat::DateTime(2024, 5, 6, 7, 8, 9)};
    CMainFrameWnd* frame = Make();
    EXPECT_EQ(frame->NetControl(), nullptr);
    Ccommctrl* link = frame->LinkControl();
    ASSERT_NE(link, nullptr);
    auto* wnd = dynamic_cast<CCommctrlWnd*>(frame->CommSlot());
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(wnd->GetId(), 130);
    EXPECT_EQ(wnd->GetParent(), frame->GetToolBar());
    EXPECT_EQ(link->ComPort(), 6);
    EXPECT_EQ(wnd->StateText(), "RS-232 COM6: closed");

    // A frame opens the port (with capture); the picture follows.
    Frame(*link, 3, kDelete, 9);
    EXPECT_TRUE(link->IsPortOpen());
    EXPECT_EQ(link->StatusPicture(), COMMCTRL_PICTURE_CAPTURE);
    EXPECT_EQ(wnd->StateText(), "RS-232 COM6, 9600 baud: open, capturing");
    EXPECT_EQ(pty.Read(kDelete.size()), kDelete); // written by the port's writer

    frame->Show();
    frame->SetSize(800, 200);
    wxtest::RunWxUntil([&] { return wnd->IsShownOnScreen(); });
    for (int i = 0; i < 10; ++i) {
        wxTheApp->ProcessIdle();
        wxYield();
    }
    const wxRect r = wnd->GetScreenRect();
    const wxRect t = frame->GetToolBar()->GetScreenRect();
    EXPECT_TRUE(t.Contains(r.GetTopLeft()))
        << r.x << "," << r.y << " in " << t.x << "," << t.y << " " << t.width;
    EXPECT_GE(r.width, 80);
    EXPECT_LE(r.GetRight(), t.GetRight()); // not pushed into the overflow
    wnd->Refresh();
    wnd->Update();
    wxtest::SavePicture(frame, "commctrl_toolbar.png");

    // No reply while the transfer's modal dialog runs: the timer still writes the frame once more.
    auto* dialog = new wxDialog(frame, wxID_ANY, "Transfer");
    std::string again;
    wxTimer poll, guard;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        again += pty.ReadNow();
        if (again.size() >= kDelete.size() && dialog->IsModal())
            dialog->EndModal(wxID_OK);
    });
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    });
    dialog->CallAfter([&] {
        clock.AdvanceMs(3000);
        plat::MessageRouter::PostCall(link->CommandHandle(), [] {}); // the loop looks at its timers again
        poll.Start(20);
        guard.StartOnce(30000);
    });
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);
    poll.Stop();
    guard.Stop();
    dialog->Destroy();
    EXPECT_EQ(again, kDelete);
    EXPECT_TRUE(link->IsWaiting());

    // The frame's counter reset before Download reaches the link.
    EXPECT_EQ(link->ReplyCounter(), 9);
    frame->Core().OnCommand(32776);
    EXPECT_EQ(link->ReplyCounter(), 0);
    Close(frame);
    // Closing the window closed the port.
    plat::SerialPort line;
    EXPECT_EQ(line.Open(pty.slave), plat::SerialStatus::Ok);
}

} // namespace
