// The shell's dialogs as windows: the About box's hidden button, the model dialog's boxes and the
// database chooser's controls.
#include "main/app/AboutDlgWnd.h"
#include "main/app/DlgSelModelWnd.h"
#include "main/app/DlgSelectDBWnd.h"

#include "tests/main/ShellFixture.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/init.h>
#include <wx/textctrl.h>

namespace {

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        int argc = 1;
        static char name[] = "shell-dialogs";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv));
        wxTheApp->CallOnInit();
    }
    void TearDown() override { wxEntryCleanup(); }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

class DialogsGuiTest : public ShellTest {};

TEST_F(DialogsGuiTest, AboutBoxShowsItsHiddenButtonOnShiftDoubleClick)
{
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nDISABLEMUTEX=0\n");
    auto* about = new CAboutDlgWnd(nullptr, m_settings);
    EXPECT_EQ(about->GetTitle(), "About Norvale");
    ASSERT_NE(about->MultiInstanceButton(), nullptr);
    EXPECT_FALSE(about->MultiInstanceButton()->IsShown());
    about->DoubleClick(false);
    EXPECT_FALSE(about->MultiInstanceButton()->IsShown());
    about->DoubleClick(true);
    EXPECT_TRUE(about->MultiInstanceButton()->IsShown());
    wxCommandEvent click(wxEVT_BUTTON, 1012);
    about->MultiInstanceButton()->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "STARTUP", "DISABLEMUTEX", 0), 1);
    EXPECT_EQ(m_ui.MessageTexts().size(), 1u);
    about->Destroy();
}

TEST_F(DialogsGuiTest, ModelDialogBoxesAndOk)
{
    auto* dlg = new CDlgSelModelWnd(nullptr);
    EXPECT_EQ(dlg->GetTitle(), "Welcome to Norvale!");
    for (std::size_t i = 0; i < CDlgSelModel::kCheckIds.size(); ++i) {
        auto* box = dynamic_cast<wxCheckBox*>(dlg->FindWindow(CDlgSelModel::kCheckIds[i]));
        ASSERT_NE(box, nullptr) << i;
        EXPECT_EQ(box->GetLabel(), CDlgSelModel::CheckTexts()[i]);
    }
    // OK without a tick: the message, the dialog stays.
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    dlg->GetEventHandler()->ProcessEvent(ok);
    EXPECT_EQ(m_ui.MessageTexts(), std::vector<std::string>{"Please select a scale model!"});
    EXPECT_EQ(dlg->Core().m_flags, (std::array<int, 9>{}));
    dynamic_cast<wxCheckBox*>(dlg->FindWindow(1039))->SetValue(true);
    dlg->GetEventHandler()->ProcessEvent(ok);
    EXPECT_EQ(dlg->Core().m_flags, (std::array<int, 9>{0, 0, 0, 0, 0, 1, 0, 0, 0}));
    dlg->Destroy();
}

// Prompts that answer dialogs answer the model dialog: no window is made.
TEST_F(DialogsGuiTest, ModelDialogAnsweredByThePromptsMakesNoWindow)
{
    const std::size_t windows = wxTopLevelWindows.GetCount();
    m_ui.QueueDialog(CDlgSelModel::kTitle, std::vector<std::string>{"0", "0", "1"});
    EXPECT_EQ(CDlgSelModelWnd::Ask(nullptr), (std::array<int, 9>{0, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(wxTopLevelWindows.GetCount(), windows);
    ASSERT_EQ(m_ui.Prompts().size(), 1u);
    EXPECT_EQ(m_ui.Prompts()[0].caption, "Welcome to Norvale!");
}

TEST_F(DialogsGuiTest, ChooserChecksThePath)
{
    const std::string db = WriteDoc("ZEV/Norvale/Data/Other.mdb", "x");
    auto* dlg = new CDlgSelectDBWnd(nullptr, Pc());
    EXPECT_EQ(dlg->GetTitle(), "Select Database File");
    auto* edit = dynamic_cast<wxTextCtrl*>(dlg->FindWindow(1022));
    ASSERT_NE(edit, nullptr);
    m_ui.QueuePath(db);
    wxCommandEvent browse(wxEVT_BUTTON, 1011);
    dlg->FindWindow(1011)->GetEventHandler()->ProcessEvent(browse);
    EXPECT_EQ(edit->GetValue().utf8_string(), db);
    EXPECT_EQ(plat::Ini::GetString(Pc(), "PATH", "PLU", ""), db);
    edit->SetValue("/no/such/file.mdb");
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    dlg->GetEventHandler()->ProcessEvent(ok);
    EXPECT_EQ(m_ui.MessageTexts(), std::vector<std::string>{"Wrong file path! Please check the file path."});
    EXPECT_EQ(plat::Ini::GetString(Pc(), "PATH", "PLU", ""), db);
    dlg->Destroy();
}

} // namespace
