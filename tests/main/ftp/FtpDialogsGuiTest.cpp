// The FTP dialogs as windows under Xvfb, opened through the view's FTP command with a stand-in
// network control: each one mid-run against FTP peers (one scale served, one silent), a picture of
// it saved in the tests' output folder, then closed, which stops the run.
#include "main/frame/MenuCaptions.h"
#include "main/ftp/DlgMV26UpdateWnd.h"
#include "main/ftp/DlgMovieWnd.h"
#include "main/ftp/DlgPictureWnd.h"
#include "main/view/INetControl.h"
#include "main/view/VRKmgrView.h"

#include "platform/Ini.h"
#include "platform/wx/WxEventLoop.h"
#include "tests/WxTestSupport.h"
#include "tests/main/ShellFixture.h"
#include "tests/main/ftp/FtpDialogFixture.h"

#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/timer.h>

namespace {

// The initialiser registers the wx environment before main starts, so wx is set up once around the
// whole test program. GoogleTest takes ownership of the environment, and the pointer is kept only
// to give the call somewhere to run.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new wxtest::Environment("ftp-dialogs"));

// Gives the view its scales without a network. The fixture fills the list, the view hands it to
// the dialog hook, and the remaining calls do nothing, so a menu command leaves no state behind
// here.
struct FakeNet : INetControl {
    plat::MessageTarget target; // no commands reach it here
    std::vector<ScaleNetInfo> list;
    plat::Handle CommandHandle() const override { return target.handle(); }
    std::vector<ScaleNetInfo>& ScaleList() override { return list; }
    void SetTransferMode(int) override {}
    void MarkSelectedScales(const uint32_t*, int) override {}
    void Resend(int) override {}
};

// Each test installs a dialog hook on the view, sends a menu command and receives the dialog
// through the hook. Peers, options and view are made anew for every test.
class FtpDialogsGuiTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        m_loop = std::make_unique<plat::WxEventLoop>();
        std::vector<FtpPeerOptions> peers(2);
        peers[0].host = "127.0.0.1";
        peers[0].root = m_dir.Path() + "/scale1";
        peers[0].folders = {"movie", "picture"};
        peers[1].host = "127.0.0.3";
        peers[1].silent = true;
        ASSERT_TRUE(m_peers.Start(peers)) << m_peers.Error();
        // The port is known only once the peers have started, so the options can be filled in no
        // earlier.
        m_options.port = m_peers.Port();
        m_options.connectTimeoutMs = 600000; // the silent scale keeps the run going until the close
        m_options.responseTimeoutMs = 15000;
        // The order fixes the rows of the dialogs' scale lists: row 0 is the served scale and row
        // 1 the silent one, and the cell checks below rely on it.
        m_net.list = {ftptest::Scale("127.0.0.1"), ftptest::Scale("127.0.0.3")};
        m_view = std::make_unique<CVRKmgrView>(m_settings);
        m_view->SetNetControl(&m_net);
    }
    void TearDown() override
    {
        // The view goes first because it was built on the base's settings and given the address of
        // m_net. The base is taken down last.
        m_view.reset();
        m_loop.reset();
        ShellTest::TearDown();
    }
    // Writes the country where the program reads it. The cache must be cleared afterwards, or a
    // country read earlier in the same process could still be answered.
    void SetCountry(const std::string& country)
    {
        WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nCOUNTRY=" + country + "\n");
        plat::Ini::ClearCache();
    }
    // Runs the button's handler directly, so its work is done when this returns. Such an event
    // would reach a disabled button too, hence the check for enabled. A failed ASSERT leaves only
    // this helper, not the calling test.
    static void Click(wxWindow* dialog, int id)
    {
        auto* button = dynamic_cast<wxButton*>(dialog->FindWindow(id));
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->IsEnabled()) << id;
        wxCommandEvent e(wxEVT_BUTTON, id);
        e.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(e);
    }
    // A list event is a command event, so it climbs from the list to the dialog if the list does
    // not handle it. The column goes into m_col, where the handler's GetColumn finds it.
    static void ClickHeader(wxWindow* dialog, int listId, int column)
    {
        auto* list = dynamic_cast<wxListCtrl*>(dialog->FindWindow(listId));
        ASSERT_NE(list, nullptr);
        wxListEvent e(wxEVT_LIST_COL_CLICK, listId);
        e.SetEventObject(list);
        e.m_col = column;
        list->GetEventHandler()->ProcessEvent(e);
    }
    // A missing list gives "?", so the comparison in the test fails with a readable text instead
    // of crashing on a null pointer.
    static std::string Cell(wxWindow* dialog, int listId, long row, int column)
    {
        auto* list = dynamic_cast<wxListCtrl*>(dialog->FindWindow(listId));
        return list ? list->GetItemText(row, column).utf8_string() : "?";
    }
    // Lets the window map and paint, then saves its picture.
    static void Screenshot(wxWindow* window, const std::string& name)
    {
        window->Raise();
        bool settled = false;
        wxTimer settle;
        settle.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { settled = true; });
        // One shot after 700 ms: until it fires the loop keeps handling events, which is when the
        // raised window gets mapped and painted. A plain sleep would leave those events waiting.
        settle.StartOnce(700);
        wxtest::RunWxUntil([&] { return settled; });
        window->Update();
        // The output folder comes from the environment, and a test without it fails here rather
        // than saving its picture somewhere unexpected.
        const char* out = std::getenv("NORVALE_TEST_OUTPUT");
        ASSERT_NE(out, nullptr);
        std::filesystem::create_directories(out);
        const std::string png = std::string(out) + "/" + name + ".png";
        ASSERT_TRUE(wxtest::Capture(window).SaveFile(wxString::FromUTF8(png), wxBITMAP_TYPE_PNG));
        // A picture of a real window takes more than 1000 bytes, so a nearly empty file counts as
        // a failure.
        EXPECT_GT(std::filesystem::file_size(png), 1000u);
    }
    // Closes a dialog whose run is going: the close is held until the run has stopped.
    static void CloseDuringRun(wxDialog* dialog)
    {
        dialog->Close();
        EXPECT_TRUE(dialog->IsShown()) << "held until the run has stopped";
        // The stop completes through the event loop, so events must be handled here. The dialog is
        // then hidden but not destroyed, which lets the tests read its cells afterwards and
        // obliges them to call Destroy.
        wxtest::RunWxUntil([&] { return !dialog->IsShown(); });
        EXPECT_FALSE(dialog->IsShown());
    }

    std::unique_ptr<plat::WxEventLoop> m_loop;
    FtpPeerGroup m_peers;
    FtpOptions m_options;
    // Declared before m_view, which is given its address, so it is also destroyed after the view.
    FakeNet m_net;
    std::unique_ptr<CVRKmgrView> m_view;
};

// The hook only counts, so no window opens. With "UN" the movie and picture commands leave the
// count at 0 and the program update makes it 1; with "CN" the other two bring it to 3.
TEST_F(FtpDialogsGuiTest, MovieAndPictureOpenOnlyForChina)
{
    int opened = 0;
    m_view->SetFtpDialogHook([&](FtpDialogKind, const std::vector<ScaleNetInfo>&, const std::string&,
                                 const std::string&) { ++opened; });
    SetCountry("UN");
    m_view->OnCommand(ID_MOVIE_DOWNLOAD);
    m_view->OnCommand(ID_PICTURE_DOWNLOAD);
    EXPECT_EQ(opened, 0);
    m_view->OnCommand(ID_PROGRAM_UPDATE);
    EXPECT_EQ(opened, 1);
    // The view is not rebuilt, so this also shows that the country is looked up at each command
    // and not once when the view is made.
    SetCountry("CN");
    m_view->OnCommand(ID_MOVIE_DOWNLOAD);
    m_view->OnCommand(ID_PICTURE_DOWNLOAD);
    EXPECT_EQ(opened, 3);
}

// Runs one movie to both scales. The served one completes while the silent one keeps connecting,
// which gives a steady middle of the run to check, picture and close.
TEST_F(FtpDialogsGuiTest, MovieDialogMidRun)
{
    SetCountry("CN");
    CDlgMovieWnd* dlg = nullptr;
    m_view->SetFtpDialogHook([&](FtpDialogKind kind, const std::vector<ScaleNetInfo>& scales,
                                 const std::string& user, const std::string& password) {
        // A failed ASSERT here leaves only the lambda. The dialog pointer then stays null and the
        // check after the command ends the test.
        ASSERT_EQ(kind, FtpDialogKind::Movie);
        auto core = std::make_unique<CDlgMovie>();
        core->SetScaleList(scales.data(), static_cast<int>(scales.size()));
        core->SetFtpLogin(user, password);
        core->SetFtpOptions(m_options);
        // The window takes over the core, which stays reachable through Core(). It has no parent
        // to delete it, so the test destroys it at the end.
        dlg = new CDlgMovieWnd(nullptr, std::move(core));
        dlg->Show();
    });
    m_view->OnCommand(ID_MOVIE_DOWNLOAD);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetTitle(), "Movie Download");
    // Button 1029 starts the run and is disabled in a fresh dialog. The later Click asserts that
    // choosing a movie and checking the scales has enabled it.
    EXPECT_FALSE(dlg->FindWindow(1029)->IsEnabled());
    const std::string movie = ftptest::Bytes(200000, 5);
    // The answer is queued before the click, because the file prompt is answered while the
    // button's handler runs.
    m_ui.QueuePath(m_dir.Write("Clips/promo.avi", movie));
    Click(dlg, 1011);
    ClickHeader(dlg, 1019, 0); // check all
    Click(dlg, 1029);
    // Only the served scale can finish, so a count of 1 is reached once and holds until the close.
    wxtest::RunWxUntil([&] { return dlg->Core().FinishedCount() == 1; });
    EXPECT_EQ(Cell(dlg, 1019, 0, 1), "127.0.0.1");
    EXPECT_EQ(Cell(dlg, 1019, 0, 2), "Complete!");
    EXPECT_EQ(Cell(dlg, 1019, 1, 2), "Connecting...");
    EXPECT_EQ(dynamic_cast<wxStaticText*>(dlg->FindWindow(1032))->GetLabel(), "1/2");
    EXPECT_TRUE(dynamic_cast<wxActivityIndicator*>(dlg->FindWindow(1031))->IsRunning());
    EXPECT_FALSE(dlg->FindWindow(1029)->IsEnabled());
    Screenshot(dlg, "ftp_movie_midrun");
    CloseDuringRun(dlg);
    // Stopping the run ends the pending connection, and its row changes from "Connecting..." to
    // the failure text.
    EXPECT_EQ(Cell(dlg, 1019, 1, 2), "Connect Fail!");
    EXPECT_EQ(m_ui.MessageTexts(),
              (std::vector<std::string>{"Download stopped! 1 of 2 scales received the movie."}));
    EXPECT_EQ(ftptest::ReadBytes(m_dir.Path() + "/scale1/movie/promo.avi"), movie);
    // Destroy lets wx delete the window once its pending events are handled; a plain delete could
    // pull it away from under them.
    dlg->Destroy();
}

// Sends three pictures chosen in two rounds, then closes while the silent scale is still being
// connected.
TEST_F(FtpDialogsGuiTest, PictureDialogMidRun)
{
    SetCountry("CN");
    CDlgPictureWnd* dlg = nullptr;
    m_view->SetFtpDialogHook([&](FtpDialogKind kind, const std::vector<ScaleNetInfo>& scales,
                                 const std::string& user, const std::string& password) {
        ASSERT_EQ(kind, FtpDialogKind::Picture);
        auto core = std::make_unique<CDlgPicture>();
        core->SetScaleList(scales.data(), static_cast<int>(scales.size()));
        core->SetFtpLogin(user, password);
        core->SetFtpOptions(m_options);
        dlg = new CDlgPictureWnd(nullptr, std::move(core));
        dlg->Show();
    });
    m_view->OnCommand(ID_PICTURE_DOWNLOAD);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetTitle(), "Picture");
    m_ui.QueuePaths({m_dir.Write("Pics/a.jpg", "a"), m_dir.Write("Pics/b.jpg", "b")});
    Click(dlg, 1011);
    // The second choice is added to the first: a.jpg and b.jpg hold rows 0 and 1, so c.jpg must
    // appear in row 2 of list 1020. List 1019 holds the scales.
    m_ui.QueuePaths({m_dir.Write("More/c.jpg", "c")});
    Click(dlg, 1011);
    EXPECT_EQ(Cell(dlg, 1020, 2, 0), "c.jpg");
    ClickHeader(dlg, 1019, 0);
    Click(dlg, 1029);
    // Pictures cannot be added while a run is going.
    EXPECT_FALSE(dlg->FindWindow(1011)->IsEnabled());
    // This dialog writes "Complete" without the exclamation mark the movie dialog uses, and the
    // comparison is exact.
    wxtest::RunWxUntil([&] { return Cell(dlg, 1019, 0, 2) == "Complete"; });
    EXPECT_EQ(Cell(dlg, 1019, 0, 2), "Complete");
    EXPECT_TRUE(dlg->Core().Running());
    Screenshot(dlg, "ftp_picture_midrun");
    CloseDuringRun(dlg);
    EXPECT_EQ(m_ui.MessageTexts(),
              (std::vector<std::string>{"Download stopped! 1 of 2 scales received the pictures."}));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        EXPECT_TRUE(std::filesystem::exists(m_dir.Path() + "/scale1/picture/" + name)) << name;
    dlg->Destroy();
}

// This dialog takes its scale address and login from its own fields, so the hook passes on neither
// the scale list nor the user.
TEST_F(FtpDialogsGuiTest, ProgramUpdateDialogMidRun)
{
    SetCountry("UN"); // the program update has no country condition
    CDlgMV26UpdateWnd* dlg = nullptr;
    m_view->SetFtpDialogHook([&](FtpDialogKind kind, const std::vector<ScaleNetInfo>&,
                                 const std::string& user, const std::string&) {
        ASSERT_EQ(kind, FtpDialogKind::ProgramUpdate);
        EXPECT_EQ(user, "");
        auto core = std::make_unique<CDlgMV26Update>();
        core->SetFtpOptions(m_options);
        dlg = new CDlgMV26UpdateWnd(nullptr, std::move(core));
        dlg->Show();
    });
    m_view->OnCommand(ID_PROGRAM_UPDATE);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetTitle(), "MV2600 Program Update");
    // Two files at the top and one in a subfolder: the count of 3 shows that subfolders are
    // searched.
    m_dir.Write("update/a", "a");
    m_dir.Write("update/b", "b");
    m_dir.Write("update/fonts/c", "c");
    m_ui.QueuePath(m_dir.Path() + "/update");
    Click(dlg, 1011);
    EXPECT_EQ(dynamic_cast<wxStaticText*>(dlg->FindWindow(1032))->GetLabel(), "Update Files: 0/3");
    dynamic_cast<wxTextCtrl*>(dlg->FindWindow(1036))->SetValue("zev");
    dynamic_cast<wxTextCtrl*>(dlg->FindWindow(1037))->SetValue("wirmo735hpd");

    // The silent scale: the run waits on its connection.
    dynamic_cast<wxTextCtrl*>(dlg->FindWindow(1034))->SetValue("127.0.0.3");
    Click(dlg, 1029);
    // Checked straight after the click, without running the loop: the handler itself locks the
    // start button and the address field.
    EXPECT_FALSE(dlg->FindWindow(1029)->IsEnabled());
    EXPECT_FALSE(dlg->FindWindow(1034)->IsEnabled());
    Screenshot(dlg, "ftp_update_midrun");
    CloseDuringRun(dlg);
    // The closing message counts files here, not scales, and none got through to the silent scale.
    EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{"Download stopped! 0 of 3 files were sent."}));

    dlg->Destroy();
}

// The same dialog against the served scale, left to finish by itself. No country is set, as this
// command opens without one.
TEST_F(FtpDialogsGuiTest, ProgramUpdateDialogAfterAFullRun)
{
    CDlgMV26UpdateWnd* dlg = nullptr;
    m_view->SetFtpDialogHook(
        [&](FtpDialogKind, const std::vector<ScaleNetInfo>&, const std::string&, const std::string&) {
            auto core = std::make_unique<CDlgMV26Update>();
            core->SetFtpOptions(m_options);
            dlg = new CDlgMV26UpdateWnd(nullptr, std::move(core));
            dlg->Show();
        });
    m_dir.Write("update/a", "a");
    m_dir.Write("update/b", "b");
    m_dir.Write("update/fonts/c", "c");
    m_view->OnCommand(ID_PROGRAM_UPDATE);
    ASSERT_NE(dlg, nullptr);
    m_ui.QueuePath(m_dir.Path() + "/update");
    Click(dlg, 1011);
    dynamic_cast<wxTextCtrl*>(dlg->FindWindow(1036))->SetValue("zev");
    dynamic_cast<wxTextCtrl*>(dlg->FindWindow(1037))->SetValue("wirmo735hpd");
    dynamic_cast<wxTextCtrl*>(dlg->FindWindow(1034))->SetValue("127.0.0.1");
    Click(dlg, 1029);
    wxtest::RunWxUntil([&] { return !dlg->Core().Running(); });
    EXPECT_EQ(dynamic_cast<wxStaticText*>(dlg->FindWindow(1032))->GetLabel(), "Update Files: 3/3");
    EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{CDlgMV26Update::kCompleted}));
    // The remote path is joined with backslashes. On this platform they are ordinary characters in
    // a file name, so the peer's root holds one file called sysupdate\fonts\c and no nested
    // folders.
    EXPECT_EQ(ftptest::ReadBytes(m_dir.Path() + "/scale1/sysupdate\\fonts\\c"), "c");
    Screenshot(dlg, "ftp_update_done");
    dlg->Destroy();
}

} // namespace
