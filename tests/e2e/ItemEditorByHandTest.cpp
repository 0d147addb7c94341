// The item editor used as a user uses it, in the real program: the buttons, menu commands, keys and
// mouse of the item grid and its in-place editors, each checked on what the window shows and what
// the database or the folder holds afterwards.
#include "main/frame/MenuCaptions.h"
#include "tests/e2e/RoadHarness.h"

#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

using namespace road;

// The row that shows this PLU number (-1 when none).
long RowOfPlu(int plu)
{
    const std::vector<int> plus = GridPluNumbers();
    const auto it = std::find(plus.begin(), plus.end(), plu);
    return it == plus.end() ? -1 : static_cast<long>(it - plus.begin());
}

wxRect CellOnScreen(long row, int column)
{
    wxListCtrl* grid = ItemGrid();
    grid->EnsureVisible(row);
    wxRect r;
    grid->GetSubItemRect(row, column, r, wxLIST_RECT_LABEL);
    return r;
}

void ClickCell(long row, int column)
{
    const wxRect r = CellOnScreen(row, column);
    ClickAt(ItemGrid(), wxPoint(r.x + std::min(8, r.width / 2), r.y + r.height / 2));
}

void Key(int key)
{
    wxUIActionSimulator sim;
    sim.Char(key);
}

wxTextCtrl* CellEdit()
{
    return dynamic_cast<wxTextCtrl*>(Find(6035));
}

// The drop-down of the in-place editor (a list box inside the grid), or null.
wxListBox* DropDown()
{
    wxListCtrl* grid = ItemGrid();
    if (!grid)
        return nullptr;
    for (wxWindow* child : grid->GetChildren())
        for (wxWindow* inner : child->GetChildren())
            if (auto* box = dynamic_cast<wxListBox*>(inner))
                return box;
    return nullptr;
}

bool DropDownOpen()
{
    wxListBox* box = DropDown();
    return box && box->IsShownOnScreen() && wxWindow::FindFocus() == box;
}

// The focus is in the item grid's rows (not in an editor, not in another control).
bool FocusInGrid()
{
    wxWindow* focus = wxWindow::FindFocus();
    return focus && ItemGrid() &&
           (focus == ItemGrid() || (focus->GetParent() == ItemGrid() && focus != CellEdit() &&
                                    dynamic_cast<wxListBox*>(focus) == nullptr));
}

// The focus is in the grid or one of its in-place editors.
bool FocusInEditor()
{
    wxWindow* focus = wxWindow::FindFocus();
    for (wxWindow* w = focus; w; w = w->GetParent())
        if (w == ItemGrid())
            return true;
    return false;
}

std::string FocusName()
{
    wxWindow* focus = wxWindow::FindFocus();
    if (!focus)
        return "nothing";
    return wxString(focus->GetClassInfo()->GetClassName()).utf8_string() + " " +
           std::to_string(focus->GetId()) + " \"" + focus->GetLabel().utf8_string() + "\"";
}

bool EditorReady()
{
    return ItemGrid() && ItemGrid()->GetItemCount() >= 3 && ItemGrid()->IsShownOnScreen() && ScaleList();
}

// The main window made as wide as the screen, so that the grid shows the columns up to the tax rate.
bool WideEditor()
{
    static bool asked = false;
    if (!EditorReady())
        return false;
    if (!asked) {
        asked = true;
        wxTheApp->GetTopWindow()->SetSize(0, 0, 1280, 1000);
    }
    return ItemGrid()->GetClientSize().x > 1000;
}

class ItemEditorByHandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(road.Prepare()); }

    // The scale list holds no scale.
    void NoScales()
    {
        std::ofstream ini(road.Documents() + "/ZEV/Norvale/Config/VozOROV.ini",
                          std::ios::binary | std::ios::trunc);
        ini << "[IPLIST]\r\n";
    }

    static Step Close()
    {
        return {"close the program", nullptr, [] { wxTheApp->GetTopWindow()->Close(); }};
    }

    Road road{Road::Link::Tcp};
};

// Add PLU (the button) appends an item with the next free number, selected, and marks the items
// changed; the button is enabled with the item list shown.
TEST_F(ItemEditorByHandTest, AddPluButtonAddsAnItem)
{
    long before = 0;
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items", EditorReady, [&] {
                         before = ItemGrid()->GetItemCount();
                         ItemGrid()->GetParent()->UpdateWindowUI(wxUPDATE_UI_RECURSE);
                         EXPECT_TRUE(Find(6012)->IsEnabled()) << "Add PLU is disabled";
                         ClickWindow(Find(6012));
                     }});
    steps.push_back({"a row was added", [&] { return ItemGrid()->GetItemCount() == before + 1; },
                     [&] {
                         const std::vector<int> plus = GridPluNumbers();
                         const int added = plus.back();
                         EXPECT_GT(added, 0);
                         EXPECT_EQ(std::count(plus.begin(), plus.end(), added), 1);
                         EXPECT_EQ(ItemGrid()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED),
                                   before);
                     }});
    steps.push_back(Close());
    EXPECT_EQ(road.Run(std::move(steps), "box NO\n"), 0);
    EXPECT_NE(road.PromptLog().find("Save changes?"), std::string::npos) << road.PromptLog();
}

// Delete PLU without "Delete in Scale" deletes the checked item from the grid, with no scale
// configured at all: no scale is asked for.
TEST_F(ItemEditorByHandTest, DeletePluLocallyNeedsNoScale)
{
    NoScales();
    long before = 0;
    int doomed = 0;
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items", EditorReady, [&] {
                         before = ItemGrid()->GetItemCount();
                         doomed = GridPluNumbers().at(1);
                         CheckRow(ItemGrid(), 1);
                     }});
    steps.push_back({"the item is checked", [] { return ItemGrid()->IsItemChecked(1); },
                     [] {
                         auto* box = dynamic_cast<wxCheckBox*>(Find(6037));
                         ASSERT_TRUE(box);
                         EXPECT_FALSE(box->GetValue());
                         ClickWindow(Find(6024));
                     }});
    steps.push_back({"the item is gone", [&] { return ItemGrid()->GetItemCount() == before - 1; },
                     [&] { EXPECT_EQ(RowOfPlu(doomed), -1); }, std::chrono::seconds(20)});
    steps.push_back(Close());
    EXPECT_EQ(road.Run(std::move(steps), "box YES\nbox NO\n"), 0);
    const std::string log = road.PromptLog();
    EXPECT_EQ(log.find("You must select a Scale!"), std::string::npos) << log;
    EXPECT_NE(log.find("Do you want to delete the selected PLUs?"), std::string::npos) << log;
}

// Choosing an editor that is not installed says so and keeps the item editor with its unsaved
// changes; closing then asks whether to save them.
TEST_F(ItemEditorByHandTest, AnEditorThatIsNotInstalledKeepsTheItemEditor)
{
    long before = 0;
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items", EditorReady, [&] {
                         before = ItemGrid()->GetItemCount();
                         ClickWindow(Find(6012));
                     }});
    steps.push_back({"an item was added", [&] { return ItemGrid()->GetItemCount() == before + 1; },
                     [] { ChooseMenu(ID_EDIT_TABLE1); }});
    steps.push_back({"the message was shown",
                     [&] { return road.PromptLog().find("not found") != std::string::npos; },
                     [&] {
                         ASSERT_TRUE(ItemGrid()) << "the item editor was released";
                         EXPECT_TRUE(ItemGrid()->IsShownOnScreen());
                         EXPECT_EQ(ItemGrid()->GetItemCount(), before + 1) << "the added item is kept";
                     }});
    steps.push_back(Close());
    EXPECT_EQ(road.Run(std::move(steps), "box OK\nbox NO\n"), 0);
    const std::string log = road.PromptLog();
    EXPECT_NE(log.find("DLL Code20.dll not found"), std::string::npos) << log;
    EXPECT_NE(log.find("Save changes?"), std::string::npos) << "the unsaved item was not asked about\n"
                                                            << log;
}

// The columns and cells of a row, for a failure's message.
std::string Titles()
{
    std::string out;
    for (int c = 0; c < ItemGrid()->GetColumnCount(); ++c) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        ItemGrid()->GetColumn(c, item);
        out += "[" + item.GetText().utf8_string() + "]";
    }
    return out;
}

// Escape in a drop-down cell abandons the choice: the cell keeps its value, the focus goes back to
// the grid, and the arrow keys and Enter that follow act on the grid's cells, not on other controls.
TEST_F(ItemEditorByHandTest, EscapeInADropDownKeepsTheValue)
{
    long row = -1;
    int column = -1;
    std::string before;
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items", EditorReady, [&] {
                         row = RowOfPlu(15);
                         column = ColumnOf(ItemGrid(), "Department");
                         ASSERT_GE(row, 0);
                         ASSERT_GT(column, 0) << Titles();
                         before = ItemGrid()->GetItemText(row, column).utf8_string();
                         ClickCell(row, column);
                     }});
    steps.push_back({"the cell is the cursor's",
                     [&] { return ItemGrid()->GetItemState(row, wxLIST_STATE_SELECTED) != 0; },
                     [] {
                         ItemGrid()->SetFocus();
                         Key(WXK_RETURN);
                     }});
    steps.push_back({"the drop-down opens", DropDownOpen, [] { Key(WXK_ESCAPE); }});
    steps.push_back({"the drop-down closes", [] { return !DropDown()->IsShownOnScreen(); },
                     [&] {
                         EXPECT_EQ(ItemGrid()->GetItemText(row, column).utf8_string(), before);
                         EXPECT_TRUE(FocusInGrid()) << FocusName();
                         Key(WXK_RIGHT);
                         Key(WXK_RIGHT);
                     }});
    steps.push_back({"the keys are handled", nullptr, [] { Key(WXK_RETURN); }});
    steps.push_back({"Enter is handled", nullptr, [] { Key(WXK_ESCAPE); }});
    steps.push_back({"the focus is back in the grid", FocusInGrid, nullptr, std::chrono::seconds(10)});
    steps.push_back({"the cells are as they were", nullptr, [&] {
                         EXPECT_EQ(ItemGrid()->GetItemText(row, column).utf8_string(), before);
                         EXPECT_FALSE(ItemGrid()->IsItemChecked(row));
                         EXPECT_FALSE(dynamic_cast<wxCheckBox*>(Find(6037))->GetValue());
                         EXPECT_TRUE(FocusInGrid()) << FocusName();
                     }});
    steps.push_back(Close());
    EXPECT_EQ(road.Run(std::move(steps), "box NO\n"), 0);
}

// After a value is chosen in a drop-down cell with Enter, Right moves the cell cursor in the grid
// and the next Enter opens that cell: the focus never goes to "Delete in Scale".
TEST_F(ItemEditorByHandTest, ArrowsAfterADropDownStayInTheGrid)
{
    long row = -1;
    int column = -1;
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items", WideEditor, [&] {
                         row = 1;
                         column = ColumnOf(ItemGrid(), "Tax rate");
                         ASSERT_GT(column, 0) << Titles();
                         ClickCell(row, column);
                     }});
    steps.push_back({"the cell is the cursor's",
                     [&] { return ItemGrid()->GetItemState(row, wxLIST_STATE_SELECTED) != 0; },
                     [] {
                         ItemGrid()->SetFocus();
                         Key(WXK_RETURN);
                     }});
    steps.push_back({"the drop-down opens", DropDownOpen, [] {
                         Key(WXK_DOWN);
                         Key(WXK_RETURN);
                     }});
    // Enter moves on to the next cell (the direction is Right) and opens it: Esc leaves it.
    steps.push_back({"the choice is taken", [] { return !DropDownOpen() || DropDown()->GetSelection() >= 0; },
                     [] { Key(WXK_ESCAPE); }});
    steps.push_back(
        {"the focus is in the grid", FocusInGrid, [] { Key(WXK_RIGHT); }, std::chrono::seconds(10)});
    steps.push_back({"Right is handled", nullptr, [] {
                         EXPECT_TRUE(FocusInGrid()) << FocusName();
                         Key(WXK_RETURN);
                     }});
    steps.push_back({"Enter is handled", nullptr, [] {
                         EXPECT_FALSE(dynamic_cast<wxCheckBox*>(Find(6037))->GetValue())
                             << "Delete in Scale was ticked";
                         EXPECT_TRUE(FocusInEditor()) << FocusName();
                         Key(WXK_ESCAPE);
                     }});
    steps.push_back(Close());
    EXPECT_EQ(road.Run(std::move(steps), "box NO\n"), 0);
}

// File > New with a name typed without an extension creates the database with the extension of the
// dialog's filter.
TEST_F(ItemEditorByHandTest, NewDatabaseNameGetsTheExtension)
{
    const std::string chosen = road.Documents() + "/NEW1";
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items", EditorReady, [] { ChooseMenu(ID_FILE_NEW); }});
    steps.push_back({"the new database is shown",
                     [] { return ItemGrid() && ItemGrid()->GetItemCount() == 0; }, nullptr,
                     std::chrono::seconds(20)});
    steps.push_back(Close());
    EXPECT_EQ(road.Run(std::move(steps), "file " + chosen + "\n"), 0);
    EXPECT_TRUE(fs::exists(chosen + ".MDB")) << road.PromptLog();
    EXPECT_FALSE(fs::exists(chosen));
}

} // namespace
