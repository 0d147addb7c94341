// The main window's toolbar in the real program at the default width (800 pixels): with the longer
// toolbar of menu types 2 and 3 (country KR, or [MENU] TYPE=3) the scale network control still sits
// in the toolbar, whole and visible, after the last button.
#include "tests/e2e/RoadHarness.h"

#include <dlfcn.h>
#include <wx/toolbar.h>

namespace {

using namespace road;

// What GTK shows: an item it moved into the toolbar's overflow menu is not mapped, though wx still
// reports it shown.
bool MappedByGtk(wxWindow* window)
{
    using GetMapped = int (*)(void*);
    static const auto getMapped = reinterpret_cast<GetMapped>(dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
    return !getMapped || getMapped(window->GetHandle()) != 0;
}

void NetControlFitsAt800(Road& road, const std::string& picture)
{
    std::vector<Step> steps;
    steps.push_back({"the main window shows its toolbar with the network control",
                     [] {
                         auto* frame = dynamic_cast<wxFrame*>(wxTheApp->GetTopWindow());
                         return frame && frame->IsShown() && frame->GetToolBar() &&
                                wxWindow::FindWindowByName("CommControlSlot") && ItemGrid() &&
                                ItemGrid()->IsShownOnScreen() &&
                                MappedByGtk(wxWindow::FindWindowByName("CommControlSlot"));
                     },
                     [picture] {
                         auto* frame = dynamic_cast<wxFrame*>(wxTheApp->GetTopWindow());
                         wxToolBar* tb = frame->GetToolBar();
                         wxWindow* net = wxWindow::FindWindowByName("CommControlSlot");
                         frame->Update();
                         wxtest::SavePicture(frame, picture);
                         EXPECT_EQ(frame->GetSize().x, 800);
                         EXPECT_EQ(net->GetParent(), tb);
                         EXPECT_TRUE(net->IsShownOnScreen());
                         EXPECT_TRUE(MappedByGtk(net)) << "GTK dropped the control from the toolbar";
                         const wxRect r = net->GetRect();
                         EXPECT_GE(r.x, 0);
                         EXPECT_GT(r.width, 40) << "the control has room for its cells";
                         EXPECT_LE(r.GetRight(), tb->GetClientSize().x)
                             << "the control ends inside the toolbar (x " << r.x << ", width " << r.width
                             << ", toolbar " << tb->GetClientSize().x << ")";
                         frame->Close();
                     },
                     std::chrono::seconds(20)});
    EXPECT_EQ(road.Run(std::move(steps), "box NO\n"), 0) << road.PromptLog();
}

TEST(NorvaleToolbarTest, KoreaKeepsTheNetworkControlVisibleAt800)
{
    Road road{Road::Link::Tcp, "KR"};
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    NetControlFitsAt800(road, "toolbar-kr-800.png");
}

TEST(NorvaleToolbarTest, MenuType3KeepsTheNetworkControlVisibleAt800)
{
    Road road{Road::Link::Tcp};
    road.RunFromOwnProgramFolder();
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    plat::Ini::WriteString(road.Documents() + "/ZEV/Norvale/Config/VrkPC.ini", "MENU", "TYPE", "3");
    NetControlFitsAt800(road, "toolbar-type3-800.png");
}

} // namespace

namespace {

TEST(NorvaleToolbarTest, TheDefaultToolbarKeepsTheNetworkControlVisibleAt800)
{
    road::Road road{road::Road::Link::Tcp};
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    NetControlFitsAt800(road, "toolbar-type0-800.png");
}

} // namespace
