// What the user is shown when a scale fails, in the real program with simulated PX300s: one that goes
// away midway (it drops the link after its first item), one that goes silent, one switched off.
//  - Download to two scales: the one gone midway fails its row while the other still runs, and the
//    status dialog keeps running (status and Cancel) until every scale has ended; Cancel stops the
//    rest and its message names the scale cut short with its count.
//  - The network control's cell and tooltip, and the editor's status picture of the scale, show the
//    failed state (a failed connect or a lost connection: "connection failed", a time-out: "no
//    answer") after Download and after Upload, until the next run starts.
//  - Multi Download: each row shows its scale's ID, counts the items sent, and a failed row names the
//    item that was being sent; the end says how many records were left out.
#include "main/comm/NetctrlWnd.h"
#include "main/frame/MainFrameWnd.h"
#include "main/frame/MenuCaptions.h"
#include "tests/e2e/RoadHarness.h"

namespace {

using namespace road;

constexpr int kScaleStatusColumn = 3; // the editor's scale list: the status picture

// The network control in the toolbar.
CNetctrlWnd* NetControl()
{
    auto* frame = dynamic_cast<CMainFrameWnd*>(wxTheApp->GetTopWindow());
    return frame ? dynamic_cast<CNetctrlWnd*>(frame->CommSlot()) : nullptr;
}

// The network control's tooltip line of a scale ("address:port  ID n  word").
std::string NetLine(const std::string& address)
{
    CNetctrlWnd* net = NetControl();
    if (!net)
        return "(no network control)";
    const std::string text = net->ListText();
    for (const std::string& line : Split(text, '\n'))
        if (line.rfind(address + ":", 0) == 0)
            return line;
    return "(no line for " + address + ")";
}

bool NetSays(const std::string& address, const std::string& word)
{
    const std::string line = NetLine(address);
    return line.size() >= word.size() && line.compare(line.size() - word.size(), word.size(), word) == 0;
}

// The status picture the editor's scale list shows for a row.
int EditorStatusImage(long row)
{
    wxListCtrl* list = ScaleList();
    if (!list || row >= list->GetItemCount())
        return -1;
    wxListItem item;
    item.SetId(row);
    item.SetColumn(kScaleStatusColumn);
    item.SetMask(wxLIST_MASK_IMAGE);
    return list->GetItem(item) ? item.GetImage() : -1;
}

void SaveMainPicture(const std::string& name)
{
    if (wxWindow* top = wxTheApp->GetTopWindow()) {
        top->Refresh();
        top->Update();
        wxtest::SavePicture(top, name);
    }
}

void CheckOnly(std::vector<Step>& steps, const std::string& name, long scaleRow)
{
    steps.push_back({name + ": only scale " + std::to_string(scaleRow + 1) + " checked",
                     [] { return DialogsGone(); },
                     [scaleRow] {
                         for (long r = 0; r < ScaleList()->GetItemCount(); ++r)
                             CheckRow(ScaleList(), r, r == scaleRow);
                     }});
    steps.push_back({name + ": the choice shows",
                     [scaleRow] {
                         for (long r = 0; r < ScaleList()->GetItemCount(); ++r)
                             if (ScaleList()->IsItemChecked(r) != (r == scaleRow))
                                 return false;
                         return true;
                     },
                     nullptr});
}

TEST(NorvaleScaleFailureShownTest, EveryScalesStateIsShownAsItIsWhenScalesFail)
{
    Road road{Road::Link::Tcp};
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    if (road.External())
        GTEST_SKIP() << "the scales are not ours to break";
    const std::string a = road.Address(0), b = road.Address(1);
    std::vector<Step> steps;
    std::vector<int> chosen;
    CheckThreeItemsAndBothScales(steps, chosen);

    // ---- Download: the second scale goes away after its first item, the first goes silent after
    // its second.
    steps.push_back({"download: the scales' faults", nullptr, [&road] {
                         ASSERT_TRUE(road.DropAfter(1, 1));
                         ASSERT_TRUE(road.Silent(0, 2));
                     }});
    steps.push_back({"download: start", nullptr, [] { ChooseMenu(ID_TRANSFER_DOWNLOAD); }});
    steps.push_back({"download: the second scale failed while the first waits after two items",
                     [] {
                         const CCommStatusWnd* d = StatusDialog();
                         return d && d->Model().Rows().size() == 2 && d->Model().Rows()[1].failed &&
                                d->Model().Rows()[0].done == 2;
                     },
                     [a, b] {
                         const CCommStatusModel& m = StatusDialog()->Model();
                         EXPECT_EQ(m.Status(), "[ Downloading . . . ]");
                         EXPECT_EQ(m.Button(), "Cancel");
                         EXPECT_FALSE(m.Rows()[0].failed);
                         EXPECT_EQ(m.Rows()[0].count, "2/3");
                         EXPECT_EQ(StatusDialog()->FindWindow(wxID_CANCEL)->GetLabel(), "Cancel");
                         EXPECT_TRUE(NetSays(b, "connection failed")) << NetLine(b);
                         SaveStatusPicture("failure-shown-download-running.png");
                         SaveMainPicture("failure-shown-download-running-main.png");
                         CloseStatusDialog(); // Cancel
                     }});
    steps.push_back({"download: cancelled", [] { return DialogsGone(); },
                     [&road, a, b] {
                         const std::string log = road.PromptLog();
                         EXPECT_NE(log.find("The transfer was cancelled before these scales had ended:\\n" +
                                            a + " (ID 1): 2/3"),
                                   std::string::npos)
                             << log;
                         EXPECT_EQ(log.find(b + " (ID 2)"), std::string::npos)
                             << "the failed scale had ended";
                         // The scale gone midway shows the failed connection, not "reply received".
                         EXPECT_TRUE(NetSays(b, "connection failed")) << NetLine(b);
                         EXPECT_EQ(EditorStatusImage(1), 5);
                         SaveMainPicture("failure-shown-after-download.png");
                     }});

    // ---- Upload from the second scale, switched off: its row fails; the control and the editor
    // show the failed connect, not "ready" or "finished".
    steps.push_back({"upload-off: the second scale switched off", nullptr, [&road] {
                         ASSERT_TRUE(road.Heal(0));
                         ASSERT_TRUE(road.Heal(1));
                         ASSERT_TRUE(road.SwitchOff(1));
                     }});
    CheckOnly(steps, "upload-off", 1);
    steps.push_back({"upload-off: start", nullptr, [] { ChooseMenu(ID_TRANSFER_UPLOAD); }});
    steps.push_back({"upload-off: the dialog ends by itself", [] { return StatusFinished(); },
                     [b] {
                         EXPECT_EQ(ReadStatus().status, "[ FAIL! ]");
                         SaveStatusPicture("failure-shown-upload-off.png");
                         CloseStatusDialog();
                     },
                     std::chrono::seconds(120)});
    steps.push_back({"upload-off: closed", [] { return DialogsGone(); },
                     [b] {
                         EXPECT_TRUE(NetSays(b, "connection failed")) << NetLine(b);
                         EXPECT_EQ(EditorStatusImage(1), 5);
                         SaveMainPicture("failure-shown-after-upload-off.png");
                     }});

    // ---- Upload from the first scale, silent: the time-out shows "no answer".
    steps.push_back(
        {"upload-silent: the first scale silent", nullptr, [&road] { ASSERT_TRUE(road.Silent(0, 0)); }});
    CheckOnly(steps, "upload-silent", 0);
    steps.push_back({"upload-silent: start", nullptr, [] { ChooseMenu(ID_TRANSFER_UPLOAD); }});
    steps.push_back({"upload-silent: the dialog ends by itself", [] { return StatusFinished(); },
                     [] {
                         EXPECT_EQ(ReadStatus().status, "[ FAIL! ]");
                         CloseStatusDialog();
                     },
                     std::chrono::seconds(120)});
    steps.push_back({"upload-silent: closed", [] { return DialogsGone(); },
                     [a, b] {
                         EXPECT_TRUE(NetSays(a, "no answer")) << NetLine(a);
                         EXPECT_EQ(EditorStatusImage(0), 6);
                         SaveMainPicture("failure-shown-after-upload-silent.png");
                     }});

    // ---- Delete PLU with "Delete in Scale" (the editor's own command: no scale is selected first),
    // the second scale still switched off after the last run left it "not selected".
    steps.push_back(
        {"delete: the first scale answers again", nullptr, [&road] { ASSERT_TRUE(road.Heal(0)); }});
    steps.push_back({"delete: both scales, Delete in Scale", [] { return DialogsGone(); },
                     [] {
                         for (long r = 0; r < ScaleList()->GetItemCount(); ++r)
                             CheckRow(ScaleList(), r);
                         auto* inScale = dynamic_cast<wxCheckBox*>(Find(6037));
                         if (inScale && !inScale->GetValue())
                             ClickWindow(inScale);
                     }});
    steps.push_back({"delete: the choice shows",
                     [] {
                         auto* inScale = dynamic_cast<wxCheckBox*>(Find(6037));
                         return Checked(ScaleList(), {0, 1}) && inScale && inScale->GetValue();
                     },
                     [] { ClickWindow(Find(6024)); }});
    steps.push_back({"delete: the dialog ends by itself", [] { return StatusFinished(); },
                     [a, b] {
                         const StatusTexts t = ReadStatus();
                         EXPECT_EQ(t.status, "[ FAIL! ]");
                         EXPECT_EQ(t.row(a), "Complete");
                         EXPECT_TRUE(t.failedRow(b)) << t.row(b);
                         CloseStatusDialog();
                     },
                     std::chrono::seconds(120)});
    steps.push_back({"delete: closed", [] { return DialogsGone(); },
                     [b] {
                         EXPECT_TRUE(NetSays(b, "connection failed")) << NetLine(b);
                         EXPECT_EQ(EditorStatusImage(1), 5);
                         SaveMainPicture("failure-shown-after-delete-off.png");
                     }});

    // ---- Download to the first scale, which refuses every request: it answered, but its end is a
    // failure, shown as such and not as "reply received".
    CheckOnly(steps, "refused", 0);
    steps.push_back({"refused: the first scale refuses", nullptr, [&road] { ASSERT_TRUE(road.Refuse(0)); }});
    steps.push_back({"refused: start", nullptr, [] { ChooseMenu(ID_TRANSFER_DOWNLOAD); }});
    steps.push_back({"refused: the dialog ends by itself", [] { return StatusFinished(); },
                     [a] {
                         const StatusTexts t = ReadStatus();
                         EXPECT_TRUE(t.failedRow(a)) << t.row(a);
                         CloseStatusDialog();
                     },
                     std::chrono::seconds(120)});
    steps.push_back({"refused: closed", [] { return DialogsGone(); },
                     [a] {
                         EXPECT_TRUE(NetSays(a, "connection failed")) << NetLine(a);
                         SaveMainPicture("failure-shown-after-refusals.png");
                     }});
    steps.push_back({"close the program", nullptr, [] { wxTheApp->GetTopWindow()->Close(); }});
    // The Cancel's message (OK), the two uploads' question (No: update), the delete's confirmation
    // (Yes); "save changes?" (No).
    EXPECT_EQ(road.Run(std::move(steps), "box OK\nbox NO\nbox NO\nbox YES\nbox NO\n"), 0) << road.PromptLog();
}

// Multi Download through the host's uploader, the second scale going away after its first item.
TEST(NorvaleScaleFailureShownTest, MultiDownloadRowsShowTheirScaleTheItemsSentAndTheItemThatFailed)
{
    Road road{Road::Link::Tcp};
    road.RunFromOwnProgramFolder();
    road.ScalesAt({"127.0.27.2", "127.0.27.3"}, 20304);
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    if (road.External())
        GTEST_SKIP() << "the scales are not ours to break";
    const std::string a = road.Address(0), b = road.Address(1);
    std::vector<Step> steps;
    std::vector<int> chosen;
    CheckThreeItemsAndBothScales(steps, chosen);
    steps.push_back({"multi: the second scale goes away after one item", nullptr,
                     [&road] { ASSERT_TRUE(road.DropAfter(1, 1)); }});
    steps.push_back({"multi: start", nullptr, [] { ChooseMenu(ID_MULTI_DOWNLOAD); }});
    steps.push_back({"multi: the dialog ends by itself", [] { return StatusFinished(); },
                     [&chosen, a, b] {
                         const CCommStatusModel& m = StatusDialog()->Model();
                         ASSERT_EQ(m.Rows().size(), 2u);
                         EXPECT_EQ(m.Rows()[0].scaleNo, 1);
                         EXPECT_EQ(m.Rows()[1].scaleNo, 2);
                         EXPECT_EQ(m.Rows()[0].total, 3) << "the three items sent";
                         EXPECT_EQ(m.Rows()[0].count, "Complete");
                         EXPECT_TRUE(m.Rows()[1].failed);
                         EXPECT_EQ(m.Rows()[1].count, "Fail - Dept:1, PLU:" + std::to_string(chosen.at(1)));
                         EXPECT_EQ(m.Status(), "[ FAIL! ]");
                         SaveStatusPicture("failure-shown-multi-download.png");
                         // The status line, and once under it what the run left out.
                         const std::string shown = StatusDialog()->FindWindow(1028)->GetLabel().utf8_string();
                         EXPECT_EQ(shown.rfind("[ FAIL! ]\n", 0), 0u) << shown;
                         EXPECT_NE(shown.find("left out: the scales are sent items only."), std::string::npos)
                             << shown;
                         CloseStatusDialog();
                     },
                     std::chrono::seconds(120)});
    steps.push_back({"multi: closed", [] { return DialogsGone(); },
                     [a, b] {
                         // The toolbar shows how the run ended on each scale, not "ready".
                         EXPECT_TRUE(NetSays(a, "finished")) << NetLine(a);
                         EXPECT_TRUE(NetSays(b, "connection failed")) << NetLine(b);
                     }});
    steps.push_back({"close the program", nullptr, [] { wxTheApp->GetTopWindow()->Close(); }});
    EXPECT_EQ(road.Run(std::move(steps), "box NO\n"), 0) << road.PromptLog();
}

} // namespace
