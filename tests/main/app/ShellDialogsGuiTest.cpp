// The shell's dialogs as windows: the About box's hidden button, the model dialog's boxes and the
// database chooser's controls.
#include "main/app/AboutDlgWnd.h"
#include "main/app/DlgSelModelWnd.h"
#include "main/app/DlgSelectDBWnd.h"

#include "main/app/StartupRules.h"
#include "platform/wx/WxUi.h"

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
#include <functional>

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
        if (!Started())
            return;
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

using wxtest::SavePicture;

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

// The window's close box leaves the first-start dialog without a model, whatever is ticked: nothing
// is written, so the dialog comes back at the next start.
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
        EXPECT_EQ(nvtest::ReadFile(Pc()), "[STARTUP]\nSELMODEL=0\n");
    }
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

// Every control of the shell's dialogs is at least as large as its text needs (a button given a
// fixed width too small for GTK's padding shows no text at all).
TEST_F(DialogsGuiTest, ControlsAreSizedFromTheirTexts)
{
    struct Case {
        const char* picture;
        std::function<wxDialog*()> make;
    };
    const Case cases[] = {
        {"database_chooser.png", [this] { return new CDlgSelectDBWnd(nullptr, Pc()); }},
        {"model_dialog.png", [] { return new CDlgSelModelWnd(nullptr); }},
        {"about_box.png",
         [this] {
             auto* about = new CAboutDlgWnd(nullptr, m_settings);
             about->DoubleClick(true);
             return about;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        wxDialog* dlg = c.make();
        dlg->Show();
        Settle(300);
        SavePicture(dlg, c.picture);
        for (wxWindow* child : dlg->GetChildren()) {
            if (!child->IsShown())
                continue;
            const wxSize size = child->GetSize(), best = child->GetBestSize();
            EXPECT_GE(size.x, best.x) << child->GetLabel() << " " << child->GetClassInfo()->GetClassName();
            EXPECT_GE(size.y, best.y) << child->GetLabel() << " " << child->GetClassInfo()->GetClassName();
        }
        dlg->Destroy();
    }
}

// GTK's list node.
struct GList {
    void* data;
    GList* next;
    GList* prev;
};

// Characters of `text` that the widget's font and its fallbacks have no glyph for (drawn as boxes).
int UnknownGlyphs(void* gtkWidget, const std::string& text)
{
    void* layout =
        Gtk<void* (*)(void*, const char*)>("gtk_widget_create_pango_layout")(gtkWidget, text.c_str());
    const int unknown = Gtk<int (*)(void*)>("pango_layout_get_unknown_glyphs_count")(layout);
    Gtk<void (*)(void*)>("g_object_unref")(layout);
    return unknown;
}

// The Korean texts (the About box's hidden button, the box that confirms it) are drawn with glyphs:
// a font with Hangul is installed.
TEST_F(DialogsGuiTest, KoreanTextsHaveGlyphs)
{
    constexpr const char* kNotice = "Norvale 다중 실행이 가능하도록 변경되었습니다.";
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nDISABLEMUTEX=0\n");
    auto* about = new CAboutDlgWnd(nullptr, m_settings);
    about->DoubleClick(true);
    about->Show();
    Settle(300);
    EXPECT_EQ(UnknownGlyphs(about->MultiInstanceButton()->GetHandle(), CAboutDlg::kMultiButton), 0);
    SavePicture(about, "about_box_korean.png");

    // The confirmation in a real message box: found among GTK's windows while it runs, its picture
    // taken once it is drawn, then answered.
    plat::WxUi wxUi(about);
    plat::SetUi(&wxUi);
    int unknown = -1;
    bool seen = false;
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        GList* windows = Gtk<GList* (*)()>("gtk_window_list_toplevels")();
        for (GList* w = windows; w; w = w->next) {
            const char* title = Gtk<const char* (*)(void*)>("gtk_window_get_title")(w->data);
            if (!title || std::string(title) != "Norvale" ||
                !Gtk<int (*)(void*)>("gtk_widget_get_visible")(w->data))
                continue;
            seen = true;
            unknown = UnknownGlyphs(w->data, kNotice);
            wxtest::SaveGtkPicture(w->data, "multi_instance_notice.png");
            Gtk<void (*)(void*, int)>("gtk_dialog_response")(w->data, -5); // GTK_RESPONSE_OK
        }
        Gtk<void (*)(GList*)>("g_list_free")(windows);
    });
    answer.StartOnce(500);
    wxCommandEvent click(wxEVT_BUTTON, 1012);
    about->MultiInstanceButton()->GetEventHandler()->ProcessEvent(click);
    plat::SetUi(&m_ui);
    EXPECT_TRUE(seen);
    EXPECT_EQ(unknown, 0);
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "STARTUP", "DISABLEMUTEX", 0), 1);
    about->Destroy();
}

} // namespace
