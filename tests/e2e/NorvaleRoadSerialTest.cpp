// The main road in the real program over RS-232: [COMMUNICATION] Network Type=2 with COM1 mapped to a
// pseudo-terminal whose other end plays one PX300 (px300-peers --serial). The user checks three items
// and downloads them, then uploads them back (overwrite) and sees them in the grid.
#include "main/frame/MenuCaptions.h"
#include "tests/e2e/RoadHarness.h"

#include <algorithm>
#include <set>

namespace {

using namespace road;

// Builds a list of steps first and plays it in road.Run at the end: each step waits for its
// condition, then acts, so none of the lambdas runs while the list is being filled.
TEST(NorvaleRoadSerialTest, DownloadThenUploadBackOverRs232)
{
    Road road{Road::Link::Serial};
    // A fatal failure inside Prepare leaves only Prepare; the macro makes it end this test too.
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    // Filled by one step and read by later ones through reference captures, so it must outlive
    // road.Run.
    std::vector<int> chosen;
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items",
                     [] { return ItemGrid() && ItemGrid()->GetItemCount() >= 3; },
                     [] {
                         for (long r : {0L, 1L, 2L})
                             CheckRow(ItemGrid(), r);
                     }});
    // The checks must show in the grid before the download is chosen, or it could start with fewer
    // than three items.
    steps.push_back({"three items are checked",
                     [] {
                         return ItemGrid()->IsItemChecked(0) && ItemGrid()->IsItemChecked(1) &&
                                ItemGrid()->IsItemChecked(2);
                     },
                     [&] {
                         const std::vector<int> plus = GridPluNumbers();
                         // Rows 0 to 2 are the checked ones, so the first three numbers are kept;
                         // the first step's wait for at least three rows keeps begin() + 3 in
                         // range.
                         chosen.assign(plus.begin(), plus.begin() + 3);
                         ChooseMenu(ID_TRANSFER_DOWNLOAD);
                     }});
    steps.push_back({"the download ends", [] { return StatusFinished(); },
                     [&] {
                         const StatusTexts t = ReadStatus();
                         SaveStatusPicture("road-serial-download.png");
                         EXPECT_EQ(t.status, "[ Download Complete! ]");
                         if (!road.External()) {
                             std::set<int> held;
                             for (const Px300PeerItem& i : road.Items(0))
                                 held.insert(i.plu);
                             // Compared as sets: the order does not matter, but a missing or an
                             // extra item fails.
                             EXPECT_EQ(held, std::set<int>(chosen.begin(), chosen.end()));
                         }
                         // Last, because the texts and the picture are read from the open dialog.
                         CloseStatusDialog();
                     },
                     std::chrono::seconds(90)});
    // The download's dialog must be gone first, or its finished state could satisfy the upload's
    // wait.
    steps.push_back(
        {"the download dialog closes", [] { return DialogsGone(); }, [] { ChooseMenu(ID_TRANSFER_UPLOAD); }});
    steps.push_back({"the upload ends", [] { return StatusFinished(); },
                     [&] {
                         const StatusTexts t = ReadStatus();
                         SaveStatusPicture("road-serial-upload.png");
                         EXPECT_EQ(t.status, "[ Upload Complete! ]");
                         CloseStatusDialog();
                     },
                     std::chrono::seconds(90)});
    steps.push_back({"the upload dialog closes", [] { return DialogsGone(); },
                     [&] {
                         // Sorted vectors rather than sets, so a row doubled by the upload fails:
                         // 1, 2, 2, 3 is not 1, 2, 3.
                         std::vector<int> shown = GridPluNumbers();
                         std::sort(shown.begin(), shown.end());
                         std::vector<int> want = chosen;
                         std::sort(want.begin(), want.end());
                         if (!road.External()) {
                             EXPECT_EQ(shown, want) << "the grid holds what the scale gave back";
                         }
                         wxTheApp->GetTopWindow()->Close();
                     }});
    // Prompts: the upload's question (Yes: overwrite), "save changes?" on closing (No).
    EXPECT_EQ(road.Run(std::move(steps), "box YES\nbox NO\n"), 0) << road.PromptLog();
}

} // namespace
