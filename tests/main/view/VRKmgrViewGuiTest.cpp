// The view's window under Xvfb: the panel hands itself to the plug-in as its parent, the plug-in's
// editor window fills it, follows its size changes, and is gone after CodeExit. Saves a screenshot
// of the view in $NORVALE_TEST_OUTPUT.
#include "main/shared/Settings.h"
#include "main/view/VRKmgrView.h"
#include "main/view/VRKmgrViewWnd.h"
#include "platform/FakeUi.h"
#include "platform/wx/WxEventLoop.h"
#include "tests/WxTestSupport.h"
#include "tests/main/plugin/PluginLog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/wx.h>

namespace {

// Registering from a namespace-scope initialiser puts the environment in place before the tests
// run. googletest takes ownership of the object, so nothing here deletes it.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new wxtest::Environment("main_VRKmgrViewGuiTest"));

using wxtest::Capture;
using wxtest::RunWxUntil;

// Keeps the event loop running for the given time: a one-shot timer sets the flag that RunWxUntil
// checks. A plain sleep would hold up painting on this same thread.
void Settle(int ms)
{
    bool done = false;
    wxTimer settle;
    settle.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { done = true; });
    settle.StartOnce(ms);
    RunWxUntil([&] { return done; });
}

TEST(VRKmgrViewGuiTest, PluginWindowFillsTheViewAndFollowsItsSize)
{
    nvtest::TempFolder docs{"main"};
    // Both variables must be set before FromEnvironment below, which builds the settings from
    // them.
    setenv("NORVALE_DOCUMENTS", docs.Path().c_str(), 1);
    setenv("NORVALE_COMMON_DOCUMENTS", (docs.Path() + "/common").c_str(), 1);
    plat::WxEventLoop events;
    plat::ScopedFakeUi ui;
    testplugin::Clear();

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Norvale", wxDefaultPosition, wxSize(640, 480));
    const CSettings settings = CSettings::FromEnvironment();
    CVRKmgrView core(settings);
    core.SetPluginFolder(NV_TEST_PLUGIN_DIR);
    auto* panel = new CVRKmgrViewWnd(frame, core);
    frame->Show();
    frame->Raise();
    // The panel needs its real size before the load, as the editor is compared with its client
    // area right afterwards.
    RunWxUntil([&] { return panel->GetClientSize().GetWidth() > 100; });

    core.LoadCodeDll(0x21);
    ASSERT_EQ(core.CurrentCode(), 0x21);
    EXPECT_TRUE(ui.Prompts().empty());
    ASSERT_EQ(panel->GetChildren().GetCount(), 1u) << "the plug-in's editor window";
    wxWindow* editor = panel->GetChildren().GetFirst()->GetData();
    EXPECT_EQ(editor->GetSize(), panel->GetClientSize());
    EXPECT_EQ(testplugin::CallTexts().front(), "SetWindow(window,target)");

    frame->SetSize(wxSize(800, 600));
    // Equal sizes are not enough as a condition, because editor and panel already match before the
    // resize. The width above 700 proves that the new 800-pixel frame has reached the panel.
    RunWxUntil([&] {
        return editor->GetSize() == panel->GetClientSize() && panel->GetClientSize().GetWidth() > 700;
    });
    EXPECT_EQ(editor->GetSize(), panel->GetClientSize());
    // Matching sizes do not mean the new area is painted, so the loop runs a little longer before
    // the pixels are read.
    Settle(700);
    frame->Update();

    // The plug-in's colour covers the view up to its corners.
    const wxImage view = Capture(panel);
    ASSERT_TRUE(view.IsOk());
    if (const char* out = std::getenv("NORVALE_TEST_OUTPUT")) {
        std::filesystem::create_directories(out);
        EXPECT_TRUE(Capture(frame).SaveFile(std::string(out) + "/main_view_plugin.png", wxBITMAP_TYPE_PNG));
    }
    const int w = view.GetWidth(), h = view.GetHeight();
    // The centre and two opposite corners, each two pixels inside the edge: for a width of 800 the
    // last point has x = 797, while the last column is 799.
    for (const wxPoint p : {wxPoint(w / 2, h / 2), wxPoint(2, 2), wxPoint(w - 3, h - 3)}) {
        EXPECT_EQ(view.GetRed(p.x, p.y), 40) << p.x << "," << p.y;
        EXPECT_EQ(view.GetGreen(p.x, p.y), 110) << p.x << "," << p.y;
        EXPECT_EQ(view.GetBlue(p.x, p.y), 170) << p.x << "," << p.y;
    }

    core.CallCodeExit();
    RunWxUntil([&] { return panel->GetChildren().GetCount() == 0; });
    EXPECT_EQ(panel->GetChildren().GetCount(), 0u);
    delete frame; // the panel goes with it, before the core
}

} // namespace
