// The shell's dialogs as windows: the About box's hidden button, the model dialog's boxes and the
// database chooser's controls.
#include "main/app/AboutDlgWnd.h"
#include "main/app/DlgSelModelWnd.h"
#include "main/app/DlgSelectDBWnd.h"

#include "main/app/StartupRules.h"

#include "tests/WxTestSupport.h"
#include "tests/main/ShellFixture.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/init.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <dlfcn.h>

#include <filesystem>

namespace {

// GTK and Pango functions from the libraries wx has loaded (the tests need no GTK headers).
template <class F> F Gtk(const char* name)
{
    auto* f = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// wx with GTK's animations off, so that a picture shows a ticked box ticked.
class Environment : public wxtest::Environment {
public:
    Environment() : wxtest::Environment("main_ShellDialogsGuiTest") {}
    void SetUp() override
    {
        wxtest::Environment::SetUp();
        void* settings = Gtk<void* (*)()>("gtk_settings_get_default")();
        Gtk<void (*)(void*, const char*, ...)>("g_object_set")(settings, "gtk-enable-animations", 0, nullptr);
    }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// Runs the events for a while, so that a window is drawn before its picture is taken.
void Settle(int ms)
{
    bool done = false;
    wxTimer settle;
    settle.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { done = true; });
    settle.StartOnce(ms);
    wxtest::RunWxUntil([&] { return done; });
}

// Saves a picture of the window in the tests' output folder (NORVALE_TEST_OUTPUT).
void SavePicture(wxWindow* window, const std::string& name)
{
    if (const char* out = std::getenv("NORVALE_TEST_OUTPUT")) {
        std::filesystem::create_directories(out);
        EXPECT_TRUE(wxtest::Capture(window).SaveFile(std::string(out) + "/" + name, wxBITMAP_TYPE_PNG));
    }
}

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

// The window's close box leaves the first-start dialog without a model, whatever is ticked: the
// nine models are written as 0 and the dialog does not come back.
TEST_F(DialogsGuiTest, ModelDialogsCloseBoxLeavesWithoutModels)
{
    for (const bool tick : {false, true}) {
        SCOPED_TRACE(tick ? "PX300 ticked" : "nothing ticked");
        WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nSELMODEL=0\n");
        plat::Ini::ClearCache();
        m_ui.Clear();
        bool stayedOpen = false;
        const bool shown = CStartupRules::SelectModelsAtFirstStart(Pc(), [&] {
            CDlgSelModelWnd dlg(nullptr);
            dynamic_cast<wxCheckBox*>(dlg.FindWindow(1039))->SetValue(tick);
            if (tick) {
                dlg.Show();
                Settle(500);
                SavePicture(&dlg, "model_dialog_ticked.png");
                dlg.Hide();
            }
            dlg.CallAfter([&] {
                dlg.Close(); // what the window manager's close box does
                dlg.CallAfter([&] {
                    if (dlg.IsModal()) {
                        stayedOpen = true;
                        dlg.EndModal(wxID_CANCEL);
                    }
                });
            });
            return dlg.Run();
        });
        EXPECT_TRUE(shown);
        EXPECT_FALSE(stayedOpen);
        EXPECT_TRUE(m_ui.MessageTexts().empty());
        for (const char* model :
             {"MV1200", "MV1200QT", "MV1400", "MV2600", "TB41", "PX300", "TALLIER", "MV0800", "MV1300"})
            EXPECT_EQ(plat::Ini::GetString(Pc(), "USE_SCALE", model, "?"), "0") << model;
        EXPECT_EQ(plat::Ini::GetInt(Pc(), "STARTUP", "SELMODEL", 0), 1);
    }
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
