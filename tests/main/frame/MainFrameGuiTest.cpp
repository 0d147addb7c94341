// The main window built for real (without the start-up around it): captioned menus without tab
// accelerators, greyed Tool items, the toolbar and the slot of the link or network control for
// each menu and network type, the placement read from [WINDOW], and the close writing it back.
#include "main/app/VRKmgrApp.h"
#include "main/frame/MainFrameWnd.h"
#include "main/frame/MenuCaptions.h"
#include "main/view/VRKmgrView.h"
#include "platform/wx/CommandId.h"

#include "platform/wx/CommandId.h"
#include "platform/wx/WxEventLoop.h"
#include "tests/WxTestSupport.h"
#include "tests/main/ShellFixture.h"
#include "tests/main/plugin/PluginLog.h"

#include <dlfcn.h>

#include <algorithm>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/control.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new wxtest::RouterEnvironment("main-frame"));

class MainFrameGuiTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        m_app = std::make_unique<CVRKmgrApp>(m_settings);
    }
    CMainFrameWnd* Make(const std::string& settings)
    {
        WriteDoc("ZEV/Norvale/Config/VrkPC.ini", settings);
        WriteDoc("ZEV/Norvale/Config/MVVER.ini", "[LASTUPDATE]\nVER=1.0.0\n");
        plat::Ini::ClearCache();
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

// Runs the events for a while, so that a window is drawn before its picture is taken.
void Settle(int ms)
{
    bool done = false;
    wxTimer settle;
    settle.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { done = true; });
    settle.StartOnce(ms);
    wxtest::RunWxUntil([&] { return done; });
}

wxString Label(wxMenuBar* bar, int menu, int pos)
{
    return bar->GetMenu(menu)->FindItemByPosition(pos)->GetItemLabel();
}

TEST_F(MainFrameGuiTest, CaptionsAreAppliedAndToolItemsGreyed)
{
    WriteProg("config/UN/main_UN.cap", "[TITLE]\nTITLE_FILE=Datei\\tX\n[TOOL_USE]\nTOOL_STORE=0\n");
    CMainFrameWnd* frame = Make("[STARTUP]\nCOUNTRY=UN\n[USE_SCALE]\n");
    m_app->Settings().country = "UN";
    frame->LoadMenuCaptions("UN");
    frame->FinishMenus();
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 6u);
    EXPECT_EQ(bar->GetMenuLabel(0), "Datei    X");
    EXPECT_EQ(bar->GetMenuLabelText(1), "Edit");
    // The shown accelerator text stays text: no tab in any label.
    EXPECT_EQ(Label(bar, 3, 0), "Edit PLU    (&P)");
    EXPECT_EQ(Label(bar, 0, 0), "&New    Ctrl+N");
    for (std::size_t m = 0; m < bar->GetMenuCount(); ++m)
        for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems())
            EXPECT_EQ(item->GetItemLabel().Find('\t'), wxNOT_FOUND) << item->GetItemLabel();
    // Outside "TR" the text-file commands are gone: File has 13 entries.
    EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 13u);
    // Edit Table3 is greyed by the caption file's switch, Edit Table1 is not.
    auto toolItem = [&](const char* text) {
        for (wxMenuItem* item : bar->GetMenu(3)->GetMenuItems())
            if (item->GetItemLabelText().StartsWith(text))
                return item->GetId();
        return int(wxNOT_FOUND);
    };
    const int table3 = toolItem("Edit Table3");
    ASSERT_NE(table3, wxNOT_FOUND);
    EXPECT_TRUE(bar->IsEnabled(toolItem("Edit Table1")));
    EXPECT_FALSE(bar->IsEnabled(table3));
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(bar->IsEnabled(table3));
    // The stored accelerators are in a table of their own.
    EXPECT_TRUE(frame->GetAcceleratorTable()->IsOk());
    Close(frame);
}

// A plug-in's control whose id is also a command's (the item editor's Add PLU button 6012 is Report's,
// 32780) keeps its own state when the caption file switches that Tool item off: only the frame's
// menu and toolbar are greyed.
TEST_F(MainFrameGuiTest, PluginControlsKeepTheirStateBesideASwitchedOffToolItem)
{
    WriteProg("config/UN/main_UN.cap", "[TOOL_USE]\nTOOL_REPORT=0\n");
    CMainFrameWnd* frame = Make("[STARTUP]\nCOUNTRY=UN\n[USE_SCALE]\n");
    m_app->Settings().country = "UN";
    frame->LoadMenuCaptions("UN");
    frame->FinishMenus();
    const int report = plat::wx::WxId(ID_EDIT_REPORT);
    ASSERT_EQ(report, 6012);
    ASSERT_TRUE(frame->GetMenuBar()->FindItem(report));
    auto* panel = new wxPanel(frame);
    auto* add = new wxButton(panel, report, "Add PLU");
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(report));
    EXPECT_TRUE(add->IsEnabled());
    Close(frame);
}

// The Edit items have no handler and are greyed; no label binds a key of its own (the hints stay
// text, the accelerator table alone binds keys).
TEST_F(MainFrameGuiTest, EditItemsAreGreyedAndLabelsBindNoKeys)
{
    CMainFrameWnd* frame = Make("[STARTUP]\nCOUNTRY=UN\n");
    frame->LoadMenuCaptions("UN");
    frame->FinishMenus();
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxMenuBar* bar = frame->GetMenuBar();
    wxMenu* edit = bar->GetMenu(1);
    int items = 0;
    for (wxMenuItem* item : edit->GetMenuItems()) {
        if (item->IsSeparator())
            continue;
        ++items;
        EXPECT_FALSE(item->IsEnabled()) << item->GetItemLabel();
    }
    EXPECT_EQ(items, 4);
    EXPECT_EQ(Label(bar, 1, 4), "&Paste    Shift+Ins");
    for (std::size_t m = 0; m < bar->GetMenuCount(); ++m)
        for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems()) {
            std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
            EXPECT_EQ(accel, nullptr) << item->GetItemLabel();
        }
    const int about = bar->FindMenuItem("Help", "About Norvale(A)...");
    EXPECT_NE(about, wxNOT_FOUND);
    EXPECT_TRUE(bar->IsEnabled(about));
    frame->Show();
    wxtest::RunWxUntil([&] { return frame->IsShownOnScreen(); });
    // The Edit menu opened from the menu bar, for the picture.
    auto gtk = [](const char* name) { return dlsym(RTLD_DEFAULT, name); };
    auto* select = reinterpret_cast<void (*)(void*, void*)>(gtk("gtk_menu_shell_select_item"));
    auto* attached = reinterpret_cast<void* (*)(void*)>(gtk("gtk_menu_get_attach_widget"));
    auto* toplevel = reinterpret_cast<void* (*)(void*)>(gtk("gtk_widget_get_toplevel"));
    auto* deselect = reinterpret_cast<void (*)(void*)>(gtk("gtk_menu_shell_deactivate"));
    ASSERT_TRUE(select && attached && toplevel && deselect);
    select(bar->GetHandle(), attached(edit->m_menu));
    Settle(500);
    wxtest::SavePicture(frame, "main_frame_menus.png");
    wxtest::SaveGtkPicture(toplevel(edit->m_menu), "main_frame_edit_menu.png");
    deselect(bar->GetHandle());
    Close(frame);
}

// Menu events of the plug-in's windows pass through the frame on their way up; only the frame's own
// commands (its menu bar, toolbar and accelerators) are run. A plug-in's item 1 or 2 loads no editor.
TEST_F(MainFrameGuiTest, OnlyTheFramesOwnMenuCommandsAreRouted)
{
    CMainFrameWnd* frame = Make("[STARTUP]\nCOUNTRY=UN\n");
    frame->LoadMenuCaptions("UN");
    frame->FinishMenus();
    auto* pluginWindow = new wxPanel(frame->ViewWindow());
    for (const int id : {1, 2}) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(pluginWindow);
        pluginWindow->GetEventHandler()->ProcessEvent(event);
    }
    EXPECT_TRUE(m_ui.MessageTexts().empty()) << m_ui.MessageTexts().front();

    // The frame's own Configuration item still loads its editor (here: the missing file's message).
    int config = wxNOT_FOUND;
    for (wxMenuItem* item : frame->GetMenuBar()->GetMenu(3)->GetMenuItems())
        if (item->GetItemLabelText().StartsWith("Configuration"))
            config = item->GetId();
    ASSERT_NE(config, wxNOT_FOUND);
    wxCommandEvent event(wxEVT_MENU, config);
    event.SetEventObject(frame->GetMenuBar()->GetMenu(3));
    frame->GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(m_ui.MessageTexts(), std::vector<std::string>{"DLL Code43.dll not found"});
    Close(frame);
}

// Making Multi Download File (32799) has no menu item or tool: sent to the frame itself it runs the
// view's command (here its refusal: no scale list); passing up from a plug-in's window it runs nothing.
TEST_F(MainFrameGuiTest, ACommandWithoutAMenuItemRunsWhenSentToTheFrame)
{
    CMainFrameWnd* frame = Make("[STARTUP]\nCOUNTRY=UN\n");
    frame->LoadMenuCaptions("UN");
    frame->FinishMenus();
    const int id = plat::wx::WxId(ID_MAKE_MULTI_FILE);
    ASSERT_EQ(frame->GetMenuBar()->FindItem(id), nullptr);
    auto* pluginWindow = new wxPanel(frame->ViewWindow());
    wxCommandEvent fromPlugin(wxEVT_MENU, id);
    fromPlugin.SetEventObject(pluginWindow);
    pluginWindow->GetEventHandler()->ProcessEvent(fromPlugin);
    EXPECT_TRUE(m_ui.MessageTexts().empty()) << m_ui.MessageTexts().front();

    wxCommandEvent toFrame(wxEVT_MENU, id);
    toFrame.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(toFrame);
    EXPECT_EQ(m_ui.MessageTexts(), std::vector<std::string>{"Not exist IP list."});
    Close(frame);
}

TEST_F(MainFrameGuiTest, ToolbarSlotPerMenuAndNetworkType)
{
    struct Case {
        const char* settings;
        bool toolbar;
        int slotId; // 0: no control slot
    };
    const Case cases[] = {
        {"[MENU]\nTYPE=0\n[COMMUNICATION]\nNetwork Type=2\n", true, 130},
        {"[MENU]\nTYPE=1\n[COMMUNICATION]\nNetwork Type=1\n", true, 134},
        {"[MENU]\nTYPE=3\n[COMMUNICATION]\nNetwork Type=3\n", true, 134},
        {"[STARTUP]\nCOUNTRY=KR\n[COMMUNICATION]\nNetwork Type=4\n", true, 130},
        {"[MENU]\nTYPE=0\n[COMMUNICATION]\nNetwork Type=0\n", true, 0},
        {"[MENU]\nTYPE=7\n[COMMUNICATION]\nNetwork Type=1\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        CMainFrameWnd* frame = Make(c.settings);
        EXPECT_EQ(frame->GetToolBar() != nullptr, c.toolbar);
        if (c.slotId) {
            ASSERT_NE(frame->CommSlot(), nullptr);
            EXPECT_EQ(frame->CommSlot()->GetId(), c.slotId);
            EXPECT_EQ(frame->CommSlot()->GetParent(), frame->GetToolBar());
        } else {
            EXPECT_EQ(frame->CommSlot(), nullptr);
        }
        ASSERT_NE(frame->GetStatusBar(), nullptr);
        EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 4);
        Close(frame);
    }
}

// The status bar's CAP, NUM and SCRL panes follow their keys: empty while the key is off (Xvfb
// starts with every lock key off), the text while it is on.
TEST_F(MainFrameGuiTest, LockKeyPanesFollowTheirKeys)
{
    CMainFrameWnd* frame = Make("[STARTUP]\nCOUNTRY=UN\n");
    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    auto panes = [&] {
        wxTheApp->ProcessIdle();
        return std::vector<std::string>{status->GetStatusText(1).utf8_string(),
                                        status->GetStatusText(2).utf8_string(),
                                        status->GetStatusText(3).utf8_string()};
    };
    EXPECT_EQ(panes(), (std::vector<std::string>{"", "", ""}));
    std::set<int> on = {WXK_CAPITAL};
    frame->SetKeyStateSource([&](int key) { return on.count(key) > 0; });
    EXPECT_EQ(panes(), (std::vector<std::string>{"CAP", "", ""}));
    on = {WXK_NUMLOCK, WXK_SCROLL};
    EXPECT_EQ(panes(), (std::vector<std::string>{"", "NUM", "SCRL"}));
    frame->Show();
    wxtest::RunWxUntil([&] { return frame->IsShownOnScreen(); });
    Settle(300);
    wxtest::SavePicture(frame, "main_frame_lock_keys.png");
    Close(frame);
}

TEST_F(MainFrameGuiTest, PlacementIsReadAndWrittenBack)
{
    CMainFrameWnd* frame =
        Make("[WINDOW]\nLeft=30\nTop=40\nWidth=700\nHeight=500\nState=1\n[LASTUPDATE]\nVER=0.9\n");
    EXPECT_EQ(frame->GetSize(), wxSize(700, 500));
    frame->SetSize(650, 480);
    Close(frame);
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "WINDOW", "Width", 0), 650);
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "WINDOW", "Height", 0), 480);
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "WINDOW", "State", 0), 1);
    EXPECT_EQ(plat::Ini::GetString(Pc(), "LASTUPDATE", "VER", ""), "1.0.0");
}

TEST(MainFrameKeys, VirtualKeyCodes)
{
    const std::pair<int, int> keys[] = {
        {'A', 'A'},       {'z', 'Z'},          {'7', '7'},         {WXK_F1, 0x70},     {WXK_F12, 0x7B},
        {WXK_LEFT, 0x25}, {WXK_DOWN, 0x28},    {WXK_DELETE, 0x2E}, {WXK_INSERT, 0x2D}, {WXK_RETURN, 13},
        {WXK_ESCAPE, 27}, {WXK_NUMPAD3, 0x63}, {WXK_HOME, 0x24}};
    for (const auto& [wx, vk] : keys)
        EXPECT_EQ(CMainFrameWnd::VirtualKey(wx), vk) << wx;
}

} // namespace

// The Tool item of the loaded editor carries the check mark in the menu; the others do not.
TEST_F(MainFrameGuiTest, ToolItemOfTheLoadedEditorIsChecked)
{
    CMainFrameWnd* frame =
        Make("[STARTUP]\nCOUNTRY=UN\n[USE_SCALE]\nMV1200=0\nMV1200QT=0\nMV1400=0\nMV2600=0\n"
             "TB41=0\nPX300=0\nTALLIER=1\nMV0800=0\nMV1300=0\n");
    m_app->Settings().country = "UN";
    frame->LoadMenuCaptions("UN");
    frame->FinishMenus();
    frame->View()->SetPluginFolder(NV_TEST_PLUGIN_DIR);
    frame->View()->LoadCodeDll(0x19);
    ASSERT_EQ(frame->View()->CurrentCode(), 0x19);
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxMenuBar* bar = frame->GetMenuBar();
    int checked = 0;
    for (wxMenuItem* item : bar->GetMenu(3)->GetMenuItems()) {
        if (item->IsSeparator())
            continue;
        const bool report = item->GetItemLabelText().StartsWith("Report");
        // Edit Inventory has no check rule: a plain item, which a click cannot leave checked.
        EXPECT_EQ(item->IsCheckable(), !item->GetItemLabelText().StartsWith("Edit Inventory"))
            << item->GetItemLabelText();
        EXPECT_EQ(item->IsCheckable() && item->IsChecked(), report) << item->GetItemLabelText();
        checked += item->IsCheckable() && item->IsChecked();
    }
    EXPECT_EQ(checked, 1);
    Close(frame);
}

// A main window destroyed without its close still ends the plug-in before its editor window goes.
TEST_F(MainFrameGuiTest, DestroyedWindowEndsThePluginBeforeItsEditorWindowGoes)
{
    testplugin::Clear();
    CMainFrameWnd* frame = Make("[STARTUP]\nCOUNTRY=UN\n");
    frame->View()->SetPluginFolder(NV_TEST_PLUGIN_DIR);
    frame->View()->LoadCodeDll(0x21);
    ASSERT_EQ(frame->View()->CurrentCode(), 0x21);
    frame->Destroy();
    for (int i = 0; i < 20; ++i)
        wxTheApp->ProcessIdle();
    const auto calls = testplugin::CallTexts("wx21");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CodeExit()"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "EditorDestroyedBeforeCodeExit()"), 0);
}
