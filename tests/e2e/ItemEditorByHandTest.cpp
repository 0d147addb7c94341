// The item editor used as a user uses it, in the real program: the buttons, menu commands, keys and
// mouse of the item grid and its in-place editors, each checked on what the window shows and what
// the database or the folder holds afterwards.
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "main/frame/MenuCaptions.h"
#include "platform/workbook/Workbook.h"
#include "tests/e2e/RoadHarness.h"

#include <wx/clipbrd.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>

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

// The cell lies within the grid's width; otherwise the grid is scrolled sideways towards it, as the
// user does with its scroll bar, and the cell is in view at a later look.
bool CellWithinWidth(long row, int column)
{
    const wxRect r = CellOnScreen(row, column);
    return r.x >= 0 && r.x + r.width <= ItemGrid()->GetClientSize().x;
}

bool CellInView(long row, int column)
{
    if (CellWithinWidth(row, column))
        return true;
    const wxRect r = CellOnScreen(row, column);
    const int width = ItemGrid()->GetClientSize().x;
    int unit = 0, unused = 0;
    ItemGrid()->GetScrollPixelsPerUnit(&unit, &unused);
    const int pixels = r.x < 0 ? r.x - 10 : r.x + r.width - width + 10;
    ItemGrid()->Scroll(ItemGrid()->GetViewStart().x + pixels / std::max(unit, 1) + (pixels > 0 ? 1 : -1), -1);
    return false;
}

void ClickCell(long row, int column)
{
    const wxRect r = CellOnScreen(row, column);
    ClickAt(ItemGrid(), wxPoint(r.x + std::min(8, r.width / 2), r.y + r.height / 2));
}

void Key(int key, int modifiers = wxMOD_NONE)
{
    wxUIActionSimulator sim;
    sim.Char(key, modifiers);
}

// A double-click of the mouse at the middle of a cell.
void DoubleClickCell(long row, int column)
{
    const wxRect r = CellOnScreen(row, column);
    wxUIActionSimulator sim;
    sim.MouseMove(ItemGrid()->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2)));
    sim.MouseDblClick();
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

// The in-place edit is open for typing over this cell: shown, editable and focused.
bool EditOpenOn(long row, int column)
{
    wxTextCtrl* edit = CellEdit();
    if (!edit || !edit->IsShownOnScreen() || !edit->IsEditable() || wxWindow::FindFocus() != edit ||
        !(ItemGrid()->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED))
        return false;
    const wxRect cell = CellOnScreen(row, column);
    return edit->GetRect().Contains(cell.x + cell.width / 2, cell.y + cell.height / 2);
}

// The edit lies idle (not editable) over this cell, where a click on the cell puts it.
bool IdleEditOn(long row, int column)
{
    wxTextCtrl* edit = CellEdit();
    const wxRect cell = CellOnScreen(row, column);
    return edit && edit->IsShownOnScreen() && !edit->IsEditable() &&
           edit->GetRect().Contains(cell.x + cell.width / 2, cell.y + cell.height / 2);
}

std::string EditText()
{
    return CellEdit()->GetValue().utf8_string();
}

// The caret has moved back from the end of the edit's text (a Left after the keys under test
// shows that they have all been handled).
bool CaretBeforeEnd()
{
    return CellEdit()->GetInsertionPoint() < CellEdit()->GetLastPosition();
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
    EXPECT_EQ(road.Run(std::move(steps), "box YES\n"), 0);
    EXPECT_EQ(road.PromptLog().find("Save changes?"), std::string::npos) << "nothing was changed";

    // The database still holds the item's department (a blank cell used to be saved as 0).
    CADODatabase db(false);
    ASSERT_TRUE(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + road.Documents() +
                        "/ZEV/Norvale/Data/MAINDATA.MDB;Jet OLEDB:Database Password=dbk947;"));
    CADORecordset rs(&db, false);
    ASSERT_TRUE(rs.Open("SELECT ID001 FROM PLU_DATA WHERE ID002 = 15", CADORecordset::openQuery));
    ASSERT_FALSE(rs.IsEof());
    long department = 0;
    ASSERT_TRUE(rs.GetFieldValue("ID001", department));
    EXPECT_EQ(department, 1) << "the Department cell showed " << before;
    rs.Close();
    db.Close();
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

    // The new file holds no item (the template's demo items stay behind) but the code tables.
    CADODatabase db(false);
    ASSERT_TRUE(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + chosen +
                        ".MDB;Jet OLEDB:Database Password=dbk947;"));
    CADORecordset items(&db, false);
    ASSERT_TRUE(items.Open("SELECT ID002 FROM PLU_DATA", CADORecordset::openQuery));
    EXPECT_TRUE(items.IsEof()) << "the new database holds items";
    CADORecordset departments(&db, false);
    ASSERT_TRUE(departments.Open("SELECT DEPT_CODE FROM TABLE1_DEPT", CADORecordset::openQuery));
    EXPECT_FALSE(departments.IsEof()) << "the code tables were not kept";
}

// How often `what` stands in `text`.
std::size_t CountOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Files the program holds open (its descriptors).
std::size_t OpenFiles()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// A new, empty database exported to .xlsx again and again: each export writes a workbook of the
// header row alone, and none leaves a file open in the program.
TEST_F(ItemEditorByHandTest, EmptyDatabaseExportedToXlsxLeavesNoFileOpen)
{
    const std::string chosen = road.Documents() + "/EMPTY1";
    const std::string book = road.Documents() + "/empty.xlsx";
    constexpr int kExports = 4;
    std::size_t openAfterFirst = 0;
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items", EditorReady, [] { ChooseMenu(ID_FILE_NEW); }});
    steps.push_back({"the new database is shown",
                     [] { return ItemGrid() && ItemGrid()->GetItemCount() == 0; },
                     [] { ChooseMenu(ID_FILE_EXPORT); }, std::chrono::seconds(20)});
    for (int n = 1; n <= kExports; ++n) {
        steps.push_back(
            {"export " + std::to_string(n) + " is written",
             [&, n] { return CountOf(road.PromptLog(), "Excel Export Complete!") >= std::size_t(n); },
             [&, n] {
                 if (n == 1)
                     openAfterFirst = OpenFiles();
                 if (n == kExports)
                     EXPECT_EQ(OpenFiles(), openAfterFirst) << "files left open by the exports";
                 else
                     ChooseMenu(ID_FILE_EXPORT);
             },
             std::chrono::seconds(20)});
    }
    steps.push_back(Close());
    std::string answers = "file " + chosen + "\n";
    for (int n = 1; n <= kExports; ++n)
        answers += "file " + book + "\nbox OK\n";
    EXPECT_EQ(road.Run(std::move(steps), answers), 0) << road.PromptLog();
    auto exported = plat::Workbook::Open(book);
    ASSERT_EQ(exported->SheetCount(), 1);
    EXPECT_LE(exported->UsedRange(1).RowCount(), 1) << "an empty database exports its header row at most";
}

// The demo items saved with the whole grid shown (File > Save), then exported to a name ending in
// .csv: the save completes, the export writes nothing and says which kinds it writes.
TEST_F(ItemEditorByHandTest, SaveTheDemoItemsThenExportToCsv)
{
    const std::string csv = road.Documents() + "/items.csv";
    Clock::time_point saveStart{};
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items", EditorReady, [&] {
                         EXPECT_GE(ItemGrid()->GetItemCount(), 300);
                         saveStart = Clock::now();
                         ChooseMenu(ID_FILE_SAVE);
                     }});
    steps.push_back(
        {"the save is completed",
         [&] { return road.PromptLog().find("Save is completed!") != std::string::npos; },
         [&] {
             std::cout
                 << "save of " << ItemGrid()->GetItemCount() << " items with the grid shown: "
                 << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - saveStart).count()
                 << " ms" << std::endl;
             wxtest::SavePicture(wxTheApp->GetTopWindow(), "item-editor-saved.png");
             ChooseMenu(ID_FILE_EXPORT);
         },
         std::chrono::seconds(30)});
    steps.push_back({"the export is refused",
                     [&] { return road.PromptLog().find("was not exported") != std::string::npos; }, nullptr,
                     std::chrono::seconds(10)});
    steps.push_back(Close());
    EXPECT_EQ(road.Run(std::move(steps), "box OK\nfile " + csv + "\nbox OK\n"), 0);
    const std::string log = road.PromptLog();
    EXPECT_NE(log.find("items can be exported only to .xls, .xlsx and .txt files."), std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(csv));
}

// A double-click on a cell opens the cell's editor: the text edit over a text cell, the drop-down
// over a lookup cell, and the text edit again over the cell where the idle edit already lies (both
// presses then come to the edit).
TEST_F(ItemEditorByHandTest, DoubleClickOpensTheCellEditor)
{
    long row = 1;
    int name = -1, department = -1;
    std::string text;
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items", EditorReady, [&] {
                         name = ColumnOf(ItemGrid(), "Name");
                         department = ColumnOf(ItemGrid(), "Department");
                         ASSERT_GT(name, 0) << Titles();
                         ASSERT_GT(department, 0) << Titles();
                         text = ItemGrid()->GetItemText(row, name).utf8_string();
                         ASSERT_FALSE(text.empty());
                     }});
    steps.push_back({"the name is in view", [&] { return CellInView(row, name); },
                     [&] { DoubleClickCell(row, name); }, std::chrono::seconds(10)});
    steps.push_back({"a double-click on a text cell opens its edit", [&] { return EditOpenOn(row, name); },
                     [&] {
                         EXPECT_EQ(EditText(), text);
                         EXPECT_TRUE(CellWithinWidth(row, name)) << "the list scrolled the cell away";
                         long from = 0, to = 0;
                         CellEdit()->GetSelection(&from, &to);
                         EXPECT_EQ(from, to) << "the double-click selected a word";
                         EXPECT_EQ(CellEdit()->GetInsertionPoint(), CellEdit()->GetLastPosition());
                         wxtest::SavePicture(wxTheApp->GetTopWindow(), "item-editor-double-click.png");
                         Key(WXK_ESCAPE);
                     },
                     std::chrono::seconds(10)});
    steps.push_back(
        {"the edit is idle over the cell",
         [&] { return !CellEdit()->IsEditable() && CellEdit()->IsShownOnScreen() && FocusInGrid(); }, nullptr,
         std::chrono::seconds(10)});
    steps.push_back({"the department is in view", [&] { return CellInView(row, department); },
                     [&] { DoubleClickCell(row, department); }, std::chrono::seconds(10)});
    steps.push_back({"a double-click on a lookup cell opens the drop-down", DropDownOpen,
                     [] { Key(WXK_ESCAPE); }, std::chrono::seconds(10)});
    steps.push_back({"the drop-down closes", [] { return !DropDown()->IsShownOnScreen() && FocusInGrid(); },
                     nullptr, std::chrono::seconds(10)});
    steps.push_back({"the name is in view again", [&] { return CellInView(row, name); },
                     [&] { ClickCell(row, name); }, std::chrono::seconds(10)});
    steps.push_back({"the idle edit lies over the clicked cell", [&] { return IdleEditOn(row, name); },
                     [&] { DoubleClickCell(row, name); }, std::chrono::seconds(10)});
    steps.push_back({"a double-click on the idle edit opens it", [&] { return EditOpenOn(row, name); },
                     [&] {
                         EXPECT_EQ(EditText(), text);
                         EXPECT_TRUE(CellWithinWidth(row, name)) << "the list scrolled the cell away";
                         Key(WXK_ESCAPE);
                     },
                     std::chrono::seconds(10)});
    steps.push_back({"the edit is idle again", [] { return !CellEdit()->IsEditable() && FocusInGrid(); },
                     nullptr, std::chrono::seconds(10)});
    steps.push_back(Close());
    EXPECT_EQ(road.Run(std::move(steps), "box NO\n"), 0);
    EXPECT_EQ(road.PromptLog().find("Save changes?"), std::string::npos) << "nothing was changed";
}

// The item editor of a Korean shop: texts go to the scales in code page 949, where a Hangul syllable
// takes 2 bytes.
class KoreanItemEditorByHandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(road.Prepare()); }
    Road road{Road::Link::Tcp, "KR"};
};

// n Hangul syllables from U+AC00 on (2 bytes each in code page 949).
std::string Hangul(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        const unsigned cp = 0xAC00 + static_cast<unsigned>(i) * 28;
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

void PasteText(const std::string& utf8)
{
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(utf8.c_str())));
    wxTheClipboard->Close();
    Key('v', wxMOD_CONTROL);
}

// The name cell (100 bytes) takes 50 syllables, typed or pasted: a longer paste is cut after the
// 50th, a letter typed after it is refused, and with one byte left a pasted syllable is not split.
// The cell and the saved database hold what the edit shows, as the scale receives it.
TEST_F(KoreanItemEditorByHandTest, NameCellKeepsToItsSizeInBytes)
{
    const std::string full = Hangul(50);         // 100 bytes
    const std::string almost = Hangul(49) + "a"; // 99 bytes
    long row = 0;
    int name = -1, plu = 0;
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items", EditorReady, [&] {
                         name = ColumnOf(ItemGrid(), "Name");
                         ASSERT_GT(name, 0) << Titles();
                         plu = GridPluNumbers().at(static_cast<std::size_t>(row));
                     }});
    steps.push_back({"the name is in view", [&] { return CellInView(row, name); },
                     [&] { ClickCell(row, name); }, std::chrono::seconds(10)});
    steps.push_back({"the clicked cell is the cursor's", [&] { return IdleEditOn(row, name); },
                     [] {
                         ItemGrid()->SetFocus();
                         Key(WXK_RETURN);
                     }});
    steps.push_back({"the name's edit is open", [&] { return EditOpenOn(row, name); },
                     [] {
                         CellEdit()->SelectAll();
                         PasteText(Hangul(60)); // 120 bytes
                     },
                     std::chrono::seconds(10)});
    steps.push_back({"the paste is taken", [] { return EditText().rfind(Hangul(1), 0) == 0; },
                     [&] {
                         EXPECT_EQ(EditText(), full) << "60 syllables pasted into 100 bytes";
                         wxtest::SavePicture(wxTheApp->GetTopWindow(), "item-editor-korean-name-cut.png");
                         Key('x');
                         Key(WXK_LEFT);
                     },
                     std::chrono::seconds(10)});
    std::string before;
    steps.push_back({"the typed letter and Left are handled", CaretBeforeEnd,
                     [&] {
                         EXPECT_EQ(EditText(), full) << "a letter typed into the full name";
                         before = EditText();
                         Key(WXK_END);
                         Key(WXK_BACK);
                         Key('a');
                         PasteText(Hangul(2));
                         Key(WXK_LEFT);
                     },
                     std::chrono::seconds(10)});
    steps.push_back({"the paste into the last byte is handled",
                     [&] { return EditText() != before && CaretBeforeEnd(); },
                     [&] {
                         EXPECT_EQ(EditText(), almost) << "two syllables pasted into one byte";
                         // The edit shows the end of the text, where the caret is.
                         wxtest::SavePicture(wxTheApp->GetTopWindow(), "item-editor-korean-name-end.png");
                         Key(WXK_RETURN);
                     },
                     std::chrono::seconds(10)});
    steps.push_back({"the name is stored in the cell",
                     [&] { return ItemGrid()->GetItemText(row, name).utf8_string() == almost; },
                     [] { Key(WXK_ESCAPE); }, std::chrono::seconds(10)});
    steps.push_back({"the focus is back in the grid", FocusInGrid, [] { wxTheApp->GetTopWindow()->Close(); },
                     std::chrono::seconds(10)});
    EXPECT_EQ(road.Run(std::move(steps), "box YES\n"), 0);
    EXPECT_NE(road.PromptLog().find("Save changes?"), std::string::npos) << road.PromptLog();

    CADODatabase db(false);
    ASSERT_TRUE(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + road.Documents() +
                        "/ZEV/Norvale/Data/MAINDATA.MDB;Jet OLEDB:Database Password=dbk947;"));
    CADORecordset rs(&db, false);
    ASSERT_TRUE(
        rs.Open("SELECT ID010 FROM PLU_DATA WHERE ID002 = " + std::to_string(plu), CADORecordset::openQuery));
    ASSERT_FALSE(rs.IsEof());
    std::string stored;
    ASSERT_TRUE(rs.GetFieldValue("ID010", stored));
    EXPECT_EQ(stored, almost);
    rs.Close();
    db.Close();
}

} // namespace

namespace {

using namespace road;

// A file chooser (to open or to save) was shown.
bool ChooserShown(const std::string& log)
{
    const std::string lines = "\n" + log;
    return lines.find("\nfile\t") != std::string::npos || lines.find("\nsave\t") != std::string::npos;
}

// Cancel at "Save changes?" (its button, or Escape, which closes the box the same way) ends File >
// Open and File > New: no file chooser is shown and the items stay as they were, with the change
// still unsaved.
TEST_F(ItemEditorByHandTest, CancelAtSaveChangesEndsOpenAndNewWithNothingChanged)
{
    // Another database that the chooser would open, were it shown.
    const std::string other = road.Documents() + "/OTHER.MDB";
    fs::copy_file(plat::ResolveCase(road.Documents() + "/ZEV/Norvale/Data/MAINDATA.MDB"), other);
    long before = 0;
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items", EditorReady, [&] {
                         before = ItemGrid()->GetItemCount();
                         ClickWindow(Find(6012));
                     }});
    steps.push_back({"an item was added", [&] { return ItemGrid()->GetItemCount() == before + 1; }, nullptr});
    for (const int command : {ID_FILE_OPEN, ID_FILE_NEW}) {
        const std::size_t asked = command == ID_FILE_OPEN ? 1 : 2;
        const std::string name = command == ID_FILE_OPEN ? "Open" : "New";
        steps.push_back({name + ": chosen", nullptr, [command] { ChooseMenu(command); }});
        steps.push_back(
            {name + ": asked and cancelled",
             [&, asked] { return CountOf(road.PromptLog(), "Save changes?") >= asked && DialogsGone(); },
             [&, name] {
                 EXPECT_EQ(ItemGrid()->GetItemCount(), before + 1) << name << " changed the items";
                 EXPECT_FALSE(ChooserShown(road.PromptLog())) << name << ": " << road.PromptLog();
             },
             std::chrono::seconds(20)});
    }
    steps.push_back(Close());
    EXPECT_EQ(road.Run(std::move(steps), "box CANCEL\nfile " + other + "\nbox CANCEL\nbox NO\n"), 0);
    const std::string log = road.PromptLog();
    EXPECT_EQ(CountOf(log, "Save changes?"), 3u) << "the added item stays unsaved to the end\n" << log;
}

// Opens the text edit of the name cell of `row` (a click puts the cursor there, Enter opens it) and
// types `text` over the name; the edit is left open.
void TypeName(std::vector<Step>& steps, const std::string& what, long row, const std::string& text)
{
    steps.push_back({what + ": the name is in view",
                     [row] { return CellInView(row, ColumnOf(ItemGrid(), "Name")); },
                     [row] { ClickCell(row, ColumnOf(ItemGrid(), "Name")); }, std::chrono::seconds(10)});
    steps.push_back({what + ": the clicked cell is the cursor's",
                     [row] { return IdleEditOn(row, ColumnOf(ItemGrid(), "Name")); },
                     [] {
                         ItemGrid()->SetFocus();
                         Key(WXK_RETURN);
                     },
                     std::chrono::seconds(10)});
    steps.push_back({what + ": the name's edit is open",
                     [row] { return EditOpenOn(row, ColumnOf(ItemGrid(), "Name")); },
                     [text] {
                         CellEdit()->SelectAll();
                         for (char c : text)
                             Key(c);
                     },
                     std::chrono::seconds(10)});
    steps.push_back({what + ": the text is typed", [text] { return EditText() == text; }, nullptr,
                     std::chrono::seconds(10)});
}

// Tab in the cell's text edit ends the edit as Enter does without moving on: the value is checked
// and stored, the cursor stays on the cell and the focus in the grid, so the Enter that follows
// opens the same cell again (and not the toolbar's Open).
TEST_F(ItemEditorByHandTest, TabEndsTheEditAndKeepsTheFocusInTheGrid)
{
    const long row = 1;
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items", EditorReady, nullptr});
    TypeName(steps, "tab", row, "tabbed");
    steps.push_back({"tab: Tab is pressed", nullptr, [] { Key(WXK_TAB); }});
    steps.push_back({"tab: the edit has ended", [] { return !CellEdit()->IsEditable(); },
                     [] {
                         const int name = ColumnOf(ItemGrid(), "Name");
                         EXPECT_EQ(ItemGrid()->GetItemText(row, name).utf8_string(), "tabbed");
                         EXPECT_TRUE(FocusInGrid()) << FocusName();
                         EXPECT_TRUE(IdleEditOn(row, name)) << "the cursor left the cell";
                         Key(WXK_RETURN);
                     },
                     std::chrono::seconds(10)});
    steps.push_back({"tab: Enter opens the same cell again",
                     [] { return EditOpenOn(row, ColumnOf(ItemGrid(), "Name")); },
                     [] {
                         EXPECT_EQ(EditText(), "tabbed");
                         Key(WXK_ESCAPE);
                     },
                     std::chrono::seconds(10)});
    steps.push_back({"tab: the focus is back in the grid", FocusInGrid, nullptr, std::chrono::seconds(10)});
    steps.push_back(Close());
    EXPECT_EQ(road.Run(std::move(steps), "box NO\n"), 0);
    const std::string log = road.PromptLog();
    EXPECT_NE(log.find("Save changes?"), std::string::npos) << "the stored value was not a change\n" << log;
    EXPECT_FALSE(ChooserShown(log)) << log;
}

// The item editor and the job engine on one shop's database, as a shop runs them: Norvale shows the
// demo items; the user renames PLU 12 (not saved yet); cron's import-received (the Scheduler program,
// its local database Norvale's own) sets PLU 11's price and marks, and adds PLU 950; another writer
// sets PLU 13's price; then File > Save. The table keeps all of it: the editor's name, the job's
// price, marks and new item, the other writer's price.
TEST_F(ItemEditorByHandTest, SaveKeepsWhatTheJobsWroteSinceTheEditorOpened)
{
    NoScales();
    const std::string bin = NV_BIN_DIR;
    const std::string db = road.Documents() + "/ZEV/Norvale/Data/MAINDATA.MDB";
    const std::string work = road.Documents() + "/jobs";
    fs::create_directories(work + "/Config");
    fs::create_directories(work + "/Queue");
    fs::copy(bin + "/config/UN", work + "/Config/UN", fs::copy_options::recursive);
    const std::string demo = std::string(NV_SOURCE_DIR) + "/resources/jobs-demo";
    fs::copy_file(demo + "/Queue/ITEM01.TXT", work + "/Queue/ITEM01.TXT");
    std::string cfg;
    {
        std::ifstream in(demo + "/Config/Scheduler.cfg", std::ios::binary);
        cfg.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"@WORK@/Data/MAINDATA.MDB", db},
                                   {"@WORK@", work},
                                   {"@SERVER@", ""}})
        for (std::size_t at; (at = cfg.find(from)) != std::string::npos;)
            cfg.replace(at, from.size(), to);
    std::ofstream(work + "/Config/Scheduler.cfg", std::ios::binary) << cfg;

    int jobExit = -1;
    std::vector<Step> steps;
    steps.push_back(
        {"the editor shows the demo items", EditorReady, [] { ASSERT_EQ(GridPluNumbers().at(1), 12); }});
    TypeName(steps, "rename", 1, "beefsteakspecial");
    steps.push_back({"the name is typed and ended", nullptr, [] { Key(WXK_TAB); }});
    steps.push_back({"the jobs run", [] { return !CellEdit()->IsEditable(); },
                     [&] {
                         const std::string command = "'" + bin + "/Scheduler' --workdir '" + work +
                                                     "' import-received >'" + work + "/job.log' 2>&1";
                         const int status = std::system(command.c_str());
                         jobExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                         sqlite3* other = nullptr;
                         ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
                         ASSERT_EQ(sqlite3_exec(other,
                                                "UPDATE PLU_DATA SET ID006=2650 WHERE ID001=1 AND ID002=13",
                                                nullptr, nullptr, nullptr),
                                   SQLITE_OK);
                         sqlite3_close(other);
                         ChooseMenu(ID_FILE_SAVE);
                     }});
    steps.push_back({"the save is completed",
                     [&] { return road.PromptLog().find("Save is completed!") != std::string::npos; },
                     nullptr, std::chrono::seconds(30)});
    steps.push_back(Close());
    EXPECT_EQ(road.Run(std::move(steps), "box OK\n"), 0);
    EXPECT_EQ(jobExit, 0) << nvtest::ReadFile(work + "/job.log");

    const auto rows = [&db](const std::string& sql) {
        std::vector<std::string> out;
        sqlite3* d = nullptr;
        sqlite3_open(db.c_str(), &d);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(d, sql.c_str(), -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const unsigned char* t = sqlite3_column_text(stmt, c);
                row += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "<null>");
            }
            out.push_back(row);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(d);
        return out;
    };
    EXPECT_EQ(rows("SELECT ID002, ID006, ID010, ID111, ID114, ID115 FROM PLU_DATA WHERE ID001=1 AND ID002 IN "
                   "(11, 12, 13, 950) ORDER BY ID002"),
              (std::vector<std::string>{
                  "11|3190|Beef steak|1|1|3", "12|3901|beefsteakspecial|<null>|<null>|<null>",
                  "13|2650|Beef steak family pack|<null>|<null>|<null>", "950|1850|Lamb chops|0|1|3"}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM PLU_DATA"), std::vector<std::string>{"301"});
}

// A value typed into a cell and not yet ended (no Enter, no Tab) is an unsaved change when File >
// Open, File > New or Exit asks about the changes: "Save changes?" is asked, and Yes saves it.
TEST_F(ItemEditorByHandTest, AValueTypedAndNotEndedIsAnUnsavedChange)
{
    struct Case {
        std::string name;
        int command; // 0: close the program
        long row;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"open", ID_FILE_OPEN, 0, "pendingopen"},
        {"new", ID_FILE_NEW, 1, "pendingnew"},
        {"exit", 0, 2, "pendingexit"},
    };
    std::vector<int> plus;
    std::vector<Step> steps;
    steps.push_back({"the editor shows the demo items", EditorReady, [&] { plus = GridPluNumbers(); }});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        TypeName(steps, c.name, c.row, c.text);
        steps.push_back({c.name + ": the command", nullptr, [c] {
                             if (c.command)
                                 ChooseMenu(c.command);
                             else
                                 wxTheApp->GetTopWindow()->Close();
                         }});
        if (c.command)
            steps.push_back(
                {c.name + ": the pending value is saved",
                 [&, i] { return CountOf(road.PromptLog(), "Save is completed!") >= i + 1 && DialogsGone(); },
                 nullptr, std::chrono::seconds(20)});
    }
    // Each command asks, Yes saves, the save is reported; Open's and New's choosers are cancelled.
    EXPECT_EQ(road.Run(std::move(steps), "box YES\nbox OK\nbox YES\nbox OK\nbox YES\nbox OK\n"), 0);
    const std::string log = road.PromptLog();
    EXPECT_EQ(CountOf(log, "Save changes?"), cases.size()) << log;

    CADODatabase db(false);
    ASSERT_TRUE(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + road.Documents() +
                        "/ZEV/Norvale/Data/MAINDATA.MDB;Jet OLEDB:Database Password=dbk947;"));
    for (const Case& c : cases) {
        ASSERT_GT(plus.size(), static_cast<std::size_t>(c.row));
        CADORecordset rs(&db, false);
        ASSERT_TRUE(rs.Open("SELECT ID010 FROM PLU_DATA WHERE ID002 = " +
                                std::to_string(plus[static_cast<std::size_t>(c.row)]),
                            CADORecordset::openQuery));
        ASSERT_FALSE(rs.IsEof()) << c.name;
        std::string stored;
        ASSERT_TRUE(rs.GetFieldValue("ID010", stored));
        EXPECT_EQ(stored, c.text) << c.name;
        rs.Close();
    }
    db.Close();
}

} // namespace
