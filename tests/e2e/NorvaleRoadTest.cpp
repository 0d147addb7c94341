// The main road in the real program over TCP/IP, as a user takes it: Norvale starts on a documents
// folder whose scale list names two simulated PX300s, the item editor opens on the demo items; the user
// checks three items and both scales and downloads them, uploads them back from one scale (overwrite,
// then update) and sees them in the grid, deletes one item on the scales with "Delete in Scale",
// deletes all items on the scales, and downloads again while one scale stops answering midway.
// Each step is checked on what the scales hold and on what the status dialog says at its end.
#include "main/frame/MenuCaptions.h"
#include "tests/e2e/RoadHarness.h"

#include <algorithm>
#include <set>

namespace {

using namespace road;

// The PLU numbers a scale holds.
std::set<int> Plus(const std::vector<Px300PeerItem>& items)
{
    std::set<int> out;
    for (const Px300PeerItem& i : items)
        out.insert(i.plu);
    return out;
}

class NorvaleRoadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(road.Prepare()); }

    // Steps that run a transfer from a menu command or a button and end its status dialog.
    void TransferSteps(std::vector<Step>& steps, const std::string& name, std::function<void()> start,
                       std::function<void(const StatusTexts&)> check,
                       std::chrono::seconds limit = std::chrono::seconds(60))
    {
        steps.push_back({name + ": start", nullptr, std::move(start)});
        steps.push_back({name + ": the status dialog ends every scale", [] { return StatusFinished(); },
                         [check] {
                             check(ReadStatus());
                             StatusDialog()->UpdateFromModel();
                         },
                         limit});
        // A moment later, once the dialog has drawn its end, its picture; then the user ends it.
        steps.push_back({name + ": the dialog shows its end", nullptr, [name] {
                             SaveStatusPicture("road-" + name + ".png");
                             CloseStatusDialog();
                         }});
        steps.push_back({name + ": the status dialog closes", [] { return DialogsGone(); }, nullptr});
    }

    Road road{Road::Link::Tcp};
};

TEST_F(NorvaleRoadTest, DownloadUploadDeleteAndAScaleThatStopsMidway)
{
    const std::string a = road.Address(0), b = road.Address(1);
    std::vector<int> chosen; // the PLU numbers of the three checked rows
    std::vector<Step> steps;

    CheckThreeItemsAndBothScales(steps, chosen);

    // 1. Download to both scales.
    TransferSteps(
        steps, "download", [] { ChooseMenu(ID_TRANSFER_DOWNLOAD); },
        [&](const StatusTexts& t) {
            EXPECT_EQ(t.row(a), "Complete");
            EXPECT_EQ(t.row(b), "Complete");
            EXPECT_EQ(t.status, "[ Download Complete! ]");
            if (!road.External()) {
                const std::set<int> want(chosen.begin(), chosen.end());
                EXPECT_EQ(Plus(road.Items(0)), want);
                EXPECT_EQ(Plus(road.Items(1)), want);
            }
        });

    // 2. Upload them back from the first scale: overwrite, then update.
    steps.push_back({"only the first scale checked", nullptr, [] { CheckRow(ScaleList(), 1, false); }});
    steps.push_back(
        {"the second scale is unchecked", [] { return Checked(ScaleList(), {1}, false); }, nullptr});
    TransferSteps(
        steps, "upload-overwrite", [] { ChooseMenu(ID_TRANSFER_UPLOAD); },
        [&](const StatusTexts& t) { EXPECT_EQ(t.status, "[ Upload Complete! ]"); });
    steps.push_back({"the grid shows the scale's items", nullptr, [&] {
                         std::vector<int> shown = GridPluNumbers();
                         std::sort(shown.begin(), shown.end());
                         std::vector<int> want = chosen;
                         std::sort(want.begin(), want.end());
                         if (!road.External()) {
                             EXPECT_EQ(shown, want);
                         }
                     }});
    TransferSteps(
        steps, "upload-update", [] { ChooseMenu(ID_TRANSFER_UPLOAD); },
        [&](const StatusTexts& t) { EXPECT_EQ(t.status, "[ Upload Complete! ]"); });
    steps.push_back({"the update kept one row per item", nullptr, [&] {
                         if (!road.External()) {
                             EXPECT_EQ(GridPluNumbers().size(), chosen.size());
                         }
                     }});

    // 3. Delete PLU with "Delete in Scale": the first row's item goes from both scales.
    steps.push_back({"check both scales, the first item and Delete in Scale", nullptr, [] {
                         CheckRow(ScaleList(), 1);
                         if (!ItemGrid()->IsItemChecked(0))
                             CheckRow(ItemGrid(), 0);
                         ClickWindow(Find(6037));
                     }});
    int deleted = 0;
    steps.push_back(
        {"both scales, the first item and Delete in Scale are checked",
         [] {
             auto* box = dynamic_cast<wxCheckBox*>(Find(6037));
             return Checked(ScaleList(), {0, 1}) && Checked(ItemGrid(), {0}) && box && box->GetValue();
         },
         [&] { deleted = GridPluNumbers().at(0); }});
    TransferSteps(
        steps, "delete-in-scale", [] { ClickWindow(Find(6024)); },
        [&](const StatusTexts& t) {
            EXPECT_EQ(t.row(a), "Complete");
            EXPECT_EQ(t.row(b), "Complete");
            if (!road.External()) {
                EXPECT_EQ(Plus(road.Items(0)).count(deleted), 0u);
                EXPECT_EQ(Plus(road.Items(1)).count(deleted), 0u);
                EXPECT_EQ(Plus(road.Items(0)).size(), chosen.size() - 1);
            }
        });

    // 4. Delete All on the scales.
    steps.push_back({"Delete in Scale is checked for Delete All",
                     [] {
                         auto* box = dynamic_cast<wxCheckBox*>(Find(6037));
                         return box != nullptr;
                     },
                     [] {
                         auto* box = dynamic_cast<wxCheckBox*>(Find(6037));
                         if (!box->GetValue())
                             ClickWindow(box);
                     }});
    TransferSteps(
        steps, "delete-all", [] { ClickWindow(Find(6117)); },
        [&](const StatusTexts& t) {
            EXPECT_FALSE(t.failedRow(a)) << t.row(a);
            EXPECT_FALSE(t.failedRow(b)) << t.row(b);
            if (!road.External()) {
                EXPECT_TRUE(road.Items(0).empty());
                EXPECT_TRUE(road.Items(1).empty());
            }
        });

    // 5. The second scale stops answering after its first item: it ends failed, the first completes.
    if (!road.External()) {
        steps.push_back({"check three items again", nullptr, [&] {
                             ASSERT_TRUE(road.SilentAfter(1, 1));
                             for (long r = 0; r < std::min(3, ItemGrid()->GetItemCount()); ++r)
                                 if (!ItemGrid()->IsItemChecked(r))
                                     CheckRow(ItemGrid(), r);
                         }});
        steps.push_back({"the items are checked",
                         [] {
                             return Checked(ItemGrid(), {0, 1}) && Checked(ScaleList(), {0, 1});
                         },
                         nullptr});
        // The library gives up on the silent scale after its time-out and resends (3 s x 4).
        TransferSteps(
            steps, "scale-stops-midway", [] { ChooseMenu(ID_TRANSFER_DOWNLOAD); },
            [&](const StatusTexts& t) {
                EXPECT_EQ(t.row(a), "Complete");
                EXPECT_TRUE(t.failedRow(b)) << t.row(b);
                EXPECT_EQ(Plus(road.Items(1)).size(), 1u) << "only the item before the silence arrived";
            },
            std::chrono::seconds(120));
    }

    steps.push_back({"close the program", nullptr, [] { wxTheApp->GetTopWindow()->Close(); }});
    // Prompts in the order they come: the two upload questions (Yes: overwrite, No: update), the
    // delete and delete-all confirmations, and "save changes?" on closing.
    EXPECT_EQ(road.Run(std::move(steps), "box YES\nbox NO\nbox YES\nbox YES\nbox NO\n"), 0)
        << road.PromptLog();
    SCOPED_TRACE(road.PromptLog());
}

} // namespace
