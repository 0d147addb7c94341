// The item grid after an Upload, in the real program: the grid shows its first columns (the check
// column "A" and the department), its header lies over the columns it names, and so it stays when
// the rows scroll; the user can still scroll sideways to every column and back.
#include "main/frame/MenuCaptions.h"
#include "tests/e2e/RoadHarness.h"

#include <algorithm>

namespace {

using namespace road;

// Where column `column` of the first shown row starts, in the grid's own coordinates.
int ColumnLeft(int column)
{
    wxListCtrl* grid = ItemGrid();
    wxRect r;
    if (!grid || grid->GetItemCount() == 0 || !grid->GetSubItemRect(grid->GetTopItem(), column, r))
        return -100000;
    return r.x;
}

// Scrolls the grid sideways by about `pixels`, as its scroll bar does.
void ScrollSideways(int pixels)
{
    wxListCtrl* grid = ItemGrid();
    int unit = 0, unused = 0;
    grid->GetScrollPixelsPerUnit(&unit, &unused);
    grid->Scroll(std::max(0, grid->GetViewStart().x + pixels / std::max(unit, 1)), -1);
}

// The grid shows its first columns and its header lies over them.
void ExpectLeftEdgeShown(const std::string& when)
{
    wxListCtrl* grid = ItemGrid();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->GetViewStart().x, 0) << when << ": the grid stays scrolled sideways";
    EXPECT_EQ(ColumnLeft(0), 0) << when << ": the check column is not at the grid's left edge";
}

TEST(NorvaleGridAfterUploadTest, TheGridShowsItsFirstColumnsAfterAnUploadAndWhenTheRowsScroll)
{
    Road road{Road::Link::Tcp};
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items and both scales",
                     [] {
                         return ItemGrid() && ItemGrid()->GetItemCount() >= 40 && ScaleList() &&
                                ScaleList()->GetItemCount() == 2 && ScaleList()->IsShownOnScreen();
                     },
                     [] {
                         CheckRow(ScaleList(), 0);
                         CheckRow(ScaleList(), 1, false);
                     }});
    std::vector<long> forty;
    for (long r = 0; r < 40; ++r)
        forty.push_back(r);
    CheckRowsInTurn(steps, "forty items", ItemGrid, forty);
    steps.push_back({"forty items and the first scale are checked",
                     [] {
                         return Checked(ItemGrid(), {0, 1, 2, 39}) && Checked(ScaleList(), {0});
                     },
                     [] { ChooseMenu(ID_TRANSFER_DOWNLOAD); }});
    steps.push_back({"the download ends", [] { return StatusFinished(); }, [] { CloseStatusDialog(); }});
    steps.push_back({"the download dialog closes", [] { return DialogsGone(); },
                     [] {
                         // The user has scrolled the grid sideways, to a column on the right.
                         ScrollSideways(600);
                     }});
    steps.push_back({"the grid is scrolled sideways", [] { return ItemGrid()->GetViewStart().x > 0; },
                     [] {
                         ItemGrid()->Update();
                         wxtest::SavePicture(wxTheApp->GetTopWindow(), "grid-before-upload.png");
                         ChooseMenu(ID_TRANSFER_UPLOAD);
                     }});
    steps.push_back({"the upload ends", [] { return StatusFinished(); },
                     [] {
                         EXPECT_EQ(ReadStatus().status, "[ Upload Complete! ]");
                         CloseStatusDialog();
                     }});
    steps.push_back({"the upload dialog closes", [] { return DialogsGone(); },
                     [] {
                         ItemGrid()->Update();
                         wxtest::SavePicture(wxTheApp->GetTopWindow(), "grid-after-upload.png");
                         EXPECT_GE(ItemGrid()->GetItemCount(), 30) << "the scale's items";
                         for (long id : {6016L, 6012L, 6024L})
                             EXPECT_TRUE(Find(id) && Find(id)->IsEnabled() && !Find(id)->GetLabel().empty())
                                 << "button " << id << " after the upload: "
                                 << (Find(id) ? Find(id)->GetLabel().utf8_string() : "none");
                         ExpectLeftEdgeShown("after the upload");
                         // The rows scroll as the user scrolls them.
                         ItemGrid()->EnsureVisible(ItemGrid()->GetItemCount() - 1);
                     }});
    steps.push_back({"the rows have scrolled", [] { return ItemGrid()->GetTopItem() > 0; },
                     [] {
                         ItemGrid()->Update();
                         wxtest::SavePicture(wxTheApp->GetTopWindow(), "grid-after-upload-scrolled.png");
                         ExpectLeftEdgeShown("with the rows scrolled");
                         // Sideways and back, as with the scroll bar.
                         ScrollSideways(400);
                     }});
    steps.push_back({"the grid has scrolled sideways", [] { return ItemGrid()->GetViewStart().x > 0; },
                     [] { ScrollSideways(-100000); }});
    steps.push_back({"the grid is back at its left edge", [] { return ItemGrid()->GetViewStart().x == 0; },
                     [] {
                         ExpectLeftEdgeShown("scrolled back");
                         wxTheApp->GetTopWindow()->Close();
                     }});
    // The upload's question (Yes: overwrite); "save changes?" on closing (no).
    EXPECT_EQ(road.Run(std::move(steps), "box YES\nbox NO\n"), 0) << road.PromptLog();
}

} // namespace
