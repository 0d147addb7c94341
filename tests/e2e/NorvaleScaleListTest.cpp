// The scale list and Multi Download in the real program, with simulated PX300s on one address and
// two ports:
//  - the list file holds both scales, one of them twice, and entries that are not address:port: the
//    editor and the network control list each scale once; the network control's list text names
//    every entry left out, once, with its key;
//  - Multi Download of three items to both: each scale gets the items on its own port, each row
//    (named address:port, with its scale's ID) ends Complete, and the toolbar shows both finished;
//  - Multi Download with no item checked is refused with the editor's "You must select a PLU!": no
//    put run starts, nothing is sent.
#include "main/comm/NetctrlWnd.h"
#include "main/frame/MainFrameWnd.h"
#include "main/frame/MenuCaptions.h"
#include "tests/e2e/RoadHarness.h"

#include <set>

namespace {

using namespace road;

CNetctrlWnd* NetControl()
{
    auto* frame = dynamic_cast<CMainFrameWnd*>(wxTheApp->GetTopWindow());
    return frame ? dynamic_cast<CNetctrlWnd*>(frame->CommSlot()) : nullptr;
}

std::string NetText()
{
    CNetctrlWnd* net = NetControl();
    return net ? net->ListText() : "(no network control)";
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::set<int> Plus(const std::vector<Px300PeerItem>& items)
{
    std::set<int> out;
    for (const Px300PeerItem& i : items)
        out.insert(i.plu);
    return out;
}

// The files of the put run's folder.
std::vector<std::string> PutFiles(const std::string& documents)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const fs::directory_entry& e :
         fs::directory_iterator(plat::ResolveCase(documents + "/ZEV/Norvale/data/PutData"), ec))
        out.push_back(e.path().filename().string());
    return out;
}

TEST(NorvaleScaleListTest, ScalesOnOneAddressEachGetTheItemsOnTheirOwnPortAndBadEntriesAreNamed)
{
    Road road{Road::Link::Tcp};
    road.RunFromOwnProgramFolder();
    // Two scales on one address, each on a port the system chooses.
    road.ScalesAt({"127.0.68.2:0", "127.0.68.2:0"}, 0);
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    if (road.External())
        GTEST_SKIP() << "needs two scales on one address";
    const std::string first = road.Endpoints().at(0), second = road.Endpoints().at(1);
    ASSERT_EQ(first.rfind("127.0.68.2:", 0), 0u) << first;
    ASSERT_EQ(second.rfind("127.0.68.2:", 0), 0u) << second;
    ASSERT_NE(first, second);
    {
        std::ofstream ini(road.Documents() + "/ZEV/Norvale/Config/VozOROV.ini",
                          std::ios::binary | std::ios::trunc);
        ini << "[IPLIST]\r\nIP000=" << first << ",S\r\nIP001=" << second << ",S\r\nIP002=" << first
            << ",S\r\n";
        ini << "IP003=abc def:20304,S\r\nIP004=127.0.68:20304,S\r\nIP005=1:20304\r\n"
               "IP006=127.0.68.999:20304\r\nIP007=127.0.68.4\r\nIP008=:99999\r\n"
               "[SCALEVERSION]\r\nIP000=10.32,0,0\r\nIP001=10.32,0,0\r\nIP002=10.32,0,0\r\n"
               "[MODEL]\r\nIP000=PX300\r\nIP001=PX300\r\nIP002=PX300\r\nIP003=PX300\r\nIP004=PX300\r\n"
               "[ID]\r\nIP000=1\r\nIP001=2\r\nIP002=3\r\n";
    }
    std::vector<Step> steps;
    std::vector<int> chosen;
    steps.push_back({"the editor shows the items and its scale list",
                     [] {
                         return ItemGrid() && ItemGrid()->GetItemCount() >= 3 && ScaleList() &&
                                ScaleList()->GetItemCount() >= 2 && ScaleList()->IsShownOnScreen();
                     },
                     [first, second] {
                         // Each scale once; nothing made of the entries that are not address:port.
                         EXPECT_EQ(ScaleList()->GetItemCount(), 2);
                         const std::string text = NetText();
                         EXPECT_EQ(Count(text, first + "  ID 1"), 1) << text;
                         EXPECT_EQ(Count(text, second + "  ID 2"), 1) << text;
                         for (const char* made : {"0.0.0.0", "127.0.68.0", "1.0.0.0"})
                             EXPECT_EQ(Count(text, made), 0) << made << "\n" << text;
                         // Every entry left out named once, with its key, and why.
                         EXPECT_EQ(Count(text, "Left out of the scale list:"), 1) << text;
                         for (const std::string& named : std::vector<std::string>{
                                  "IP002 " + first + ",S: the same scale as IP000",
                                  "IP003 abc def:20304,S: not an address",
                                  "IP004 127.0.68:20304,S: not an address", "IP005 1:20304: not an address",
                                  "IP006 127.0.68.999:20304: not an address", "IP007 127.0.68.4: no port",
                                  "IP008 :99999: not an address"})
                             EXPECT_EQ(Count(text, named), 1) << named << "\n" << text;
                         for (long r : {0L, 1L, 2L})
                             CheckRow(ItemGrid(), r);
                         CheckRow(ScaleList(), 0);
                         CheckRow(ScaleList(), 1);
                     }});
    steps.push_back({"three items and both scales are checked",
                     [] {
                         return Checked(ItemGrid(), {0, 1, 2}) && Checked(ScaleList(), {0, 1});
                     },
                     [&chosen] {
                         const std::vector<int> plus = GridPluNumbers();
                         chosen.assign(plus.begin(), plus.begin() + 3);
                         ChooseMenu(ID_MULTI_DOWNLOAD);
                     }});
    steps.push_back({"the put run's dialog shows both scales",
                     [] { return StatusDialog() && StatusDialog()->Model().Rows().size() == 2; }, nullptr});
    steps.push_back({"the dialog ends both scales", [] { return StatusFinished(); },
                     [&] {
                         const CCommStatusModel& m = StatusDialog()->Model();
                         ASSERT_EQ(m.Rows().size(), 2u);
                         EXPECT_EQ(m.Rows()[0].ip, first);
                         EXPECT_EQ(m.Rows()[0].scaleNo, 1);
                         EXPECT_EQ(m.Rows()[0].count, "Complete");
                         EXPECT_EQ(m.Rows()[1].ip, second);
                         EXPECT_EQ(m.Rows()[1].scaleNo, 2);
                         EXPECT_EQ(m.Rows()[1].count, "Complete");
                         EXPECT_EQ(m.Status(), "[ Download Complete! ]");
                         // Each scale holds the items, on its own port.
                         const std::set<int> want(chosen.begin(), chosen.end());
                         EXPECT_EQ(Plus(road.Items(0)), want) << first;
                         EXPECT_EQ(Plus(road.Items(1)), want) << second;
                         SaveStatusPicture("scale-list-one-address-two-ports.png");
                         CloseStatusDialog();
                     },
                     std::chrono::seconds(60)});
    steps.push_back({"the dialog closes; the toolbar shows both scales finished",
                     [] { return DialogsGone() && Count(NetText(), "finished") == 2; }, nullptr});
    steps.push_back({"close the program", nullptr, [] { wxTheApp->GetTopWindow()->Close(); }});
    EXPECT_EQ(road.Run(std::move(steps), "box NO\n"), 0) << road.PromptLog();
}

TEST(NorvaleScaleListTest, MultiDownloadWithNoItemCheckedIsRefused)
{
    Road road{Road::Link::Tcp};
    road.RunFromOwnProgramFolder();
    road.ScalesAt({"127.0.69.2", "127.0.69.3"}, 20304);
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    const std::string refusal = "You must select a PLU!";
    std::vector<Step> steps;
    steps.push_back({"the editor shows the items and both scales",
                     [] {
                         return ItemGrid() && ItemGrid()->GetItemCount() >= 3 && ScaleList() &&
                                ScaleList()->GetItemCount() == 2 && ScaleList()->IsShownOnScreen();
                     },
                     [] {
                         CheckRow(ScaleList(), 0);
                         CheckRow(ScaleList(), 1);
                     }});
    steps.push_back({"both scales checked, no item",
                     [] {
                         if (!Checked(ScaleList(), {0, 1}))
                             return false;
                         for (long r = 0; r < ItemGrid()->GetItemCount(); ++r)
                             if (ItemGrid()->IsItemChecked(r))
                                 return false;
                         return true;
                     },
                     [] { ChooseMenu(ID_MULTI_DOWNLOAD); }});
    // The refusal is answered by the prompt script; no put run follows it.
    steps.push_back({"the editor says no item is checked",
                     [&] { return road.PromptLog().find(refusal) != std::string::npos && DialogsGone(); },
                     [&] {
                         EXPECT_EQ(StatusDialog(), nullptr);
                         EXPECT_TRUE(PutFiles(road.Documents()).empty());
                         if (!road.External()) {
                             EXPECT_TRUE(road.Items(0).empty());
                             EXPECT_TRUE(road.Items(1).empty());
                         }
                     },
                     std::chrono::seconds(30)});
    steps.push_back({"close the program", nullptr, [] { wxTheApp->GetTopWindow()->Close(); }});
    EXPECT_EQ(road.Run(std::move(steps), "box OK\nbox NO\n"), 0) << road.PromptLog();
    const std::string prompts = road.PromptLog();
    EXPECT_EQ(Count(prompts, refusal), 1) << prompts;
    EXPECT_EQ(Count(prompts, "Complete"), 0) << prompts;
}

} // namespace
