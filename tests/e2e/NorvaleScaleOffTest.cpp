// A scale that is switched off, or that stays silent, in the real program: every transfer that
// starts on it (Download, Delete PLU with "Delete in Scale", Delete All on the scales, Upload) ends,
// with that scale failed and the other one's result, so that the status dialog says how the run
// ended and the user closes it with Exit. Over TCP/IP the switched-off scale refuses the connection
// (its simulated PX300 has no listener) and the silent one takes the connection but answers nothing;
// over RS-232 the terminal is gone before the transfer starts (no device), or goes while the scale
// is being talked to (device gone).
#include "main/frame/MenuCaptions.h"
#include "tests/e2e/RoadHarness.h"

#include <algorithm>

namespace {

using namespace road;

wxCheckBox* DeleteInScale()
{
    return dynamic_cast<wxCheckBox*>(Find(6037));
}

// Checks the first three items, the scales named (by list row; none: the list is left alone) and
// unchecks the others; "Delete in Scale" as asked.
void Prepare(std::vector<Step>& steps, const std::string& name, std::vector<long> scales, bool deleteInScale)
{
    steps.push_back({name + ": the items and scales are chosen",
                     [] { return ItemGrid() && ItemGrid()->GetItemCount() >= 3 && DialogsGone(); },
                     [scales, deleteInScale] {
                         for (long r : {0L, 1L, 2L})
                             CheckRow(ItemGrid(), r);
                         if (ScaleList() && !scales.empty())
                             for (long r = 0; r < ScaleList()->GetItemCount(); ++r)
                                 CheckRow(ScaleList(), r,
                                          std::find(scales.begin(), scales.end(), r) != scales.end());
                         if (DeleteInScale() && DeleteInScale()->GetValue() != deleteInScale)
                             ClickWindow(DeleteInScale());
                     }});
    steps.push_back({name + ": the choice shows",
                     [scales, deleteInScale] {
                         if (!Checked(ItemGrid(), {0, 1, 2}))
                             return false;
                         if (ScaleList() && !scales.empty())
                             for (long r = 0; r < ScaleList()->GetItemCount(); ++r)
                                 if (ScaleList()->IsItemChecked(r) !=
                                     (std::find(scales.begin(), scales.end(), r) != scales.end()))
                                     return false;
                         return !DeleteInScale() || DeleteInScale()->GetValue() == deleteInScale;
                     },
                     nullptr});
}

// A transfer started by `start`; its status dialog must end every scale by itself (no Cancel), be
// checked, pictured and closed by the user with Exit.
void Transfer(std::vector<Step>& steps, const std::string& name, std::function<void()> start,
              std::function<void(const StatusTexts&)> check)
{
    steps.push_back({name + ": start", nullptr, std::move(start)});
    steps.push_back({name + ": the status dialog ends by itself", [] { return StatusFinished(); },
                     [check] {
                         check(ReadStatus());
                         StatusDialog()->UpdateFromModel();
                     },
                     std::chrono::seconds(120)});
    steps.push_back({name + ": the dialog shows its end", nullptr, [name] {
                         const StatusTexts t = ReadStatus();
                         SaveStatusPicture("scale-off-" + name + ".png");
                         CloseStatusDialog();
                     }});
    steps.push_back({name + ": the status dialog closes", [] { return DialogsGone(); }, nullptr});
}

void ClickDeletePlu()
{
    ClickWindow(Find(6024));
}

void ClickDeleteAll()
{
    ClickWindow(Find(6117));
}

TEST(NorvaleScaleOffTest, OverTcpEveryTransferToAScaleSwitchedOffOrSilentEndsWithThatScaleFailed)
{
    Road road{Road::Link::Tcp};
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    if (road.External())
        GTEST_SKIP() << "the scales are not ours to switch off";
    const std::string a = road.Address(0), b = road.Address(1);
    std::vector<Step> steps;
    steps.push_back(
        {"the editor shows both scales",
         [] { return ScaleList() && ScaleList()->GetItemCount() == 2 && ScaleList()->IsShownOnScreen(); },
         nullptr});
    // How the second scale fails: switched off (connection refused), then on but silent.
    for (const std::string how : {"off", "silent"}) {
        steps.push_back({how + ": the second scale " + how, nullptr, [&road, how] {
                             if (how == "off") {
                                 ASSERT_TRUE(road.SwitchOff(1));
                             } else {
                                 ASSERT_TRUE(road.SwitchOn(1));
                                 ASSERT_TRUE(road.Silent(1, 0));
                             }
                         }});
        auto bothEnd = [a, b, how](const std::string& what) {
            return [a, b, how, what](const StatusTexts& t) {
                EXPECT_FALSE(t.failedRow(a)) << how << " " << what << ": " << t.row(a);
                EXPECT_TRUE(t.failedRow(b)) << how << " " << what << ": " << t.row(b);
                EXPECT_EQ(t.status, "[ FAIL! ]") << how << " " << what;
            };
        };
        Prepare(steps, how + "-download", {0, 1}, false);
        Transfer(
            steps, how + "-download", [] { ChooseMenu(ID_TRANSFER_DOWNLOAD); }, bothEnd("download"));
        Prepare(steps, how + "-delete", {0, 1}, true);
        Transfer(steps, how + "-delete", ClickDeletePlu, [bothEnd, how](const StatusTexts& t) {
            bothEnd("delete")(t);
            // Only the reachable scale confirmed the delete: the retry must delete on the scales
            // again, not in the editor, so "Delete in Scale" stays checked.
            EXPECT_TRUE(DeleteInScale()->GetValue()) << how << ": Delete in Scale was cleared";
        });
        Prepare(steps, how + "-delete-all", {0, 1}, true);
        Transfer(steps, how + "-delete-all", ClickDeleteAll, bothEnd("delete all"));
        Prepare(steps, how + "-upload", {1}, false);
        Transfer(
            steps, how + "-upload", [] { ChooseMenu(ID_TRANSFER_UPLOAD); },
            [how](const StatusTexts& t) { EXPECT_EQ(t.status, "[ FAIL! ]") << how << " upload"; });
    }
    steps.push_back({"close the program", nullptr, [] { wxTheApp->GetTopWindow()->Close(); }});
    // Per round: the Delete PLU and Delete All confirmations (yes), the upload's question (No: update);
    // "save changes?" on closing (no).
    EXPECT_EQ(road.Run(std::move(steps), "box YES\nbox YES\nbox NO\nbox YES\nbox YES\nbox NO\nbox NO\n"), 0)
        << road.PromptLog();
}

// Over RS-232: no device at the start of each transfer, then a device that goes while the scale is
// talked to.
TEST(NorvaleScaleOffTest, OverRs232EveryTransferWithoutItsDeviceEnds)
{
    Road road{Road::Link::Serial};
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    if (road.External())
        GTEST_SKIP() << "the scale is not ours to switch off";
    std::vector<Step> steps;
    // The device goes while the download waits for the scale's answer to its first item.
    steps.push_back(
        {"the scale answers the identification only", nullptr, [&road] { ASSERT_TRUE(road.Silent(0, 1)); }});
    Prepare(steps, "device-gone-download", {}, false);
    steps.push_back({"device-gone-download: start", nullptr, [] { ChooseMenu(ID_TRANSFER_DOWNLOAD); }});
    steps.push_back({"device-gone-download: the dialog runs", [] { return StatusDialog() != nullptr; },
                     [&road] { ASSERT_TRUE(road.SwitchOff(0)); }});
    steps.push_back({"device-gone-download: the status dialog ends by itself",
                     [] { return StatusFinished(); },
                     [] {
                         EXPECT_EQ(ReadStatus().status.rfind("Fail", 0), 0u) << ReadStatus().status;
                         SaveStatusPicture("scale-off-device-gone-download.png");
                         CloseStatusDialog();
                     },
                     std::chrono::seconds(120)});
    steps.push_back(
        {"device-gone-download: the status dialog closes", [] { return DialogsGone(); }, nullptr});
    // From now on there is no device.
    auto failed = [](const std::string& what) {
        return [what](const StatusTexts& t) {
            EXPECT_TRUE(t.status.rfind("Fail", 0) == 0 || t.status == "[ FAIL! ]")
                << what << ": " << t.status;
        };
    };
    Prepare(steps, "no-device-download", {}, false);
    Transfer(
        steps, "no-device-download", [] { ChooseMenu(ID_TRANSFER_DOWNLOAD); }, failed("download"));
    Prepare(steps, "no-device-delete", {}, true);
    Transfer(steps, "no-device-delete", ClickDeletePlu, failed("delete"));
    Prepare(steps, "no-device-delete-all", {}, true);
    Transfer(steps, "no-device-delete-all", ClickDeleteAll, failed("delete all"));
    Prepare(steps, "no-device-upload", {}, false);
    Transfer(
        steps, "no-device-upload", [] { ChooseMenu(ID_TRANSFER_UPLOAD); }, failed("upload"));
    steps.push_back({"close the program", nullptr, [] { wxTheApp->GetTopWindow()->Close(); }});
    EXPECT_EQ(road.Run(std::move(steps), "box YES\nbox YES\nbox NO\nbox NO\n"), 0) << road.PromptLog();
}

// Multi Download through the host's uploader (port 20304, addresses of this test's own): the second
// scale switched off, then on but silent; the put run's dialog ends with that scale failed and the
// first one complete.
TEST(NorvaleScaleOffTest, MultiDownloadToAScaleSwitchedOffOrSilentEndsWithThatScaleFailed)
{
    Road road{Road::Link::Tcp};
    road.RunFromOwnProgramFolder();
    road.ScalesAt({"127.0.26.2", "127.0.26.3"}, 20304);
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    if (road.External())
        GTEST_SKIP() << "the scales are not ours to switch off";
    const std::string a = road.Address(0), b = road.Address(1);
    std::vector<Step> steps;
    std::vector<int> chosen;
    CheckThreeItemsAndBothScales(steps, chosen);
    for (const std::string how : {"off", "silent"}) {
        steps.push_back({"multi-" + how + ": the second scale " + how, nullptr, [&road, how] {
                             ASSERT_TRUE(road.ClearItems(0));
                             if (how == "off") {
                                 ASSERT_TRUE(road.SwitchOff(1));
                             } else {
                                 ASSERT_TRUE(road.SwitchOn(1));
                                 ASSERT_TRUE(road.Silent(1, 0));
                             }
                         }});
        Transfer(
            steps, "multi-" + how, [] { ChooseMenu(ID_MULTI_DOWNLOAD); },
            [&road, &chosen, a, b, how](const StatusTexts& t) {
                EXPECT_EQ(t.row(a), "Complete") << how;
                EXPECT_TRUE(t.failedRow(b)) << how << ": " << t.row(b);
                EXPECT_EQ(t.status, "[ FAIL! ]") << how;
                EXPECT_EQ(road.Items(0).size(), chosen.size()) << how;
            });
    }
    steps.push_back({"close the program", nullptr, [] { wxTheApp->GetTopWindow()->Close(); }});
    EXPECT_EQ(road.Run(std::move(steps), "box NO\n"), 0) << road.PromptLog();
}

} // namespace
