// The item grid and its in-place editing over a fixed cell geometry: columns, sorts, check-all,
// find, add, delete, the inhibit view, and editing scenarios from a click to the saved database.
#include "Orlenta/sheet/SheetView.h"
#include "tests/Orlenta/GridTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace orltest;
namespace fs = std::filesystem;

namespace {

class PluGridTest : public GridFixture {};

std::vector<TestItem> FiveItems()
{
    return {{1, 5, "Beef", "", 241231, 1, 900},
            {1, 1, "Apple", "Apple Pie", 240101, 2, 10},
            {3, 9, "Cod", "", 0, 1, 1000},
            {1, 10, "Pork", "", 0, 2, 9},
            {1, 2, "Lamb", "", 0, 1, 500}};
}

TEST_F(PluGridTest, ColumnsFollowTheStructure)
{
    Start({});
    ASSERT_EQ(m_grid.ColumnCount(), static_cast<int>(SmallStructure().size()) + 1);
    EXPECT_EQ(m_grid.Columns()[0].heading, "A");
    EXPECT_EQ(m_grid.Columns()[0].width, 22);
    const PluGridColumn& name = m_grid.Columns()[static_cast<std::size_t>(Column(10))];
    EXPECT_EQ(name.heading, "Name");
    EXPECT_EQ(name.width, 4 * 28);
    EXPECT_EQ(name.format, CPluGrid::kFormatLeft);
    EXPECT_EQ(m_grid.Columns()[static_cast<std::size_t>(Column(2))].format, CPluGrid::kFormatRight);
    EXPECT_EQ(m_grid.Columns()[static_cast<std::size_t>(Column(1))].width, 4 * 9);
    EXPECT_EQ(m_grid.AutoSizeColumnList()[0], Column(10));
    EXPECT_EQ(m_grid.AutoSizeColumnList()[1], Column(30));
    m_grid.AutoSizeColumns();
    EXPECT_EQ(m_grid.Columns()[static_cast<std::size_t>(Column(10))].width, -2);
}

// Cells of equal texts (items of one department) and empty cells each change alone, and a text set
// back to an earlier one reads as set.
TEST_F(PluGridTest, CellsOfEqualTextsChangeAlone)
{
    Start(FiveItems());
    const int dept = Column(1), name2 = Column(30);
    ASSERT_EQ(m_grid.CellText(0, dept), m_grid.CellText(1, dept));
    const std::string shared = m_grid.CellText(0, dept);
    m_grid.SetCellText(0, dept, "x");
    EXPECT_EQ("x", m_grid.CellText(0, dept));
    EXPECT_EQ(shared, m_grid.CellText(1, dept));
    m_grid.SetCellText(1, dept, "");
    EXPECT_EQ("", m_grid.CellText(1, dept));
    EXPECT_EQ("x", m_grid.CellText(0, dept));
    m_grid.SetCellText(0, dept, shared);
    EXPECT_EQ(shared, m_grid.CellText(0, dept));
    EXPECT_EQ("", m_grid.CellText(2, name2));
    m_grid.SetCellText(2, name2, "Roe");
    EXPECT_EQ("Roe", m_grid.CellText(2, name2));
    EXPECT_EQ("", m_grid.CellText(3, name2));
    EXPECT_EQ("", m_grid.CellText(99, name2));
}

struct FreeCase {
    const char* name;
    std::vector<int> plus;
    int expected;
};

TEST_F(PluGridTest, NextFreePluNumber)
{
    // clang-format off
    const FreeCase cases[] = {
        {"empty grid",       {},        1},
        {"only 1",           {1},       2},
        {"only 2",           {2},       1},
        {"gap at 3",         {1, 2, 4}, 3},
        {"2 and 3",          {2, 3},    1},
        {"no gap",           {1, 2, 3}, 4},
    };
    // clang-format on
    Start({});
    for (const FreeCase& c : cases) {
        m_sheet.ClearPluRows();
        for (int plu : c.plus) {
            PluRow row;
            row.Set(1, "01. Meat");
            row.Set(2, std::to_string(plu));
            m_sheet.AddRow(std::move(row));
        }
        EXPECT_EQ(m_grid.NextFreePluNumber(1), c.expected) << c.name;
    }
    // A six-digit PLU number of department 1 is not a PLU number of department 2.
    m_sheet.ClearPluRows();
    PluRow big;
    big.Set(1, "01. Meat");
    big.Set(2, "100001");
    m_sheet.AddRow(std::move(big));
    EXPECT_EQ(m_grid.NextFreePluNumber(2), 1);
}

TEST_F(PluGridTest, SortsNumericAndTextAndReverses)
{
    Start(FiveItems());
    const int price = Column(6);
    m_grid.OnPluColumnClick(Column(2));
    EXPECT_EQ(ShownPlus(), (std::vector<int>{1, 2, 5, 9, 10})); // 9 before 10
    m_grid.OnPluColumnClick(Column(2));
    EXPECT_EQ(ShownPlus(), (std::vector<int>{10, 9, 5, 2, 1})); // a second click reverses
    m_grid.OnPluColumnClick(price);
    EXPECT_TRUE(m_grid.Ascending());
    EXPECT_EQ(ShownPlus(), (std::vector<int>{10, 1, 2, 5, 9}));
    // As text "10" comes before "9".
    EXPECT_EQ(m_grid.SortPluListText(Column(2), true, 0, -1), 1);
    EXPECT_EQ(ShownPlus(), (std::vector<int>{1, 10, 2, 5, 9}));
    EXPECT_EQ(m_grid.SortPluListText(99, true, 0, -1), 0);
    EXPECT_EQ(m_grid.SortPluListNumeric(Column(2), true, 3, 3), 0);
    // The rows keep their order.
    EXPECT_EQ(RowPlus(), (std::vector<int>{1, 2, 5, 10, 9})); // as loaded: department, PLU number
}

// The header of the check column checks every item unless all are checked, then unchecks them all,
// whatever the list went through since the last click (a refill loses the check marks, edits and
// single clicks check items one by one).
TEST_F(PluGridTest, HeaderOfTheCheckColumnGoesByTheCheckMarks)
{
    Start(FiveItems());
    const struct {
        const char* name;
        std::function<void()> before;
        int checkedAfter;
    } cases[] = {
        {"after a check-all and a refill",
         [&] {
             m_grid.OnPluColumnClick(0);
             m_grid.OnFindPlu();
         },
         5},
        {"with some checked", [&] { m_grid.SetChecked(1, true); }, 5},
        {"with all checked one by one",
         [&] {
             for (std::size_t i = 0; i < m_grid.ItemCount(); ++i)
                 m_grid.SetChecked(i, true);
         },
         0},
        {"after an uncheck-all and a check", [&] { m_grid.SetChecked(0, true); }, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_grid.SetAllPluChecks(false);
        c.before();
        m_grid.OnPluColumnClick(0);
        EXPECT_EQ(m_grid.CountCheckedPluRows(), c.checkedAfter);
    }
}

TEST_F(PluGridTest, HeaderOfTheCheckColumnChecksAndUnchecksAll)
{
    Start(FiveItems());
    m_grid.OnPluColumnClick(0);
    EXPECT_EQ(m_grid.CountCheckedPluRows(), 5);
    for (std::size_t i = 0; i < m_grid.ItemCount(); ++i)
        EXPECT_TRUE(m_grid.IsRowChecked(i));
    m_grid.OnPluColumnClick(0);
    EXPECT_EQ(m_grid.CountCheckedPluRows(), 0);
    int position = 0;
    EXPECT_FALSE(m_grid.FindCheckedPluRow(position));
    m_grid.SetChecked(3, true);
    EXPECT_TRUE(m_grid.FindCheckedPluRow(position));
    EXPECT_EQ(position, 3);
}

struct FindCase {
    const char* name;
    PluFindCriteria criteria;
    std::vector<int> expected;
};

TEST_F(PluGridTest, FindCriteria)
{
    Start(FiveItems());
    // clang-format off
    const FindCase cases[] = {
        {"no criteria: every row",       {"", "", "", ""},       {1, 2, 5, 10, 9}},
        {"only from: no range",          {"5", "", "", ""},      {1, 2, 5, 10, 9}},
        {"only to: no range",            {"", "5", "", ""},      {1, 2, 5, 10, 9}},
        {"range",                        {"2", "9", "", ""},     {2, 5, 9}},
        {"swapped range",                {"9", "2", "", ""},     {2, 5, 9}},
        {"to above the maximum",         {"6", "9999999", "", ""}, {10, 9}},
        {"name in field 30, any case",   {"", "", "apple pie", ""}, {1}},
        {"name in field 10",             {"", "", "OR", ""},     {10}},
        {"group Pork",                   {"", "", "", "02. Pork"}, {1, 10}},
        {"range and group",              {"1", "5", "", "01. Beef"}, {2, 5}},
    };
    // clang-format on
    for (const FindCase& c : cases) {
        m_grid.SetFindCriteria(c.criteria);
        m_grid.OnFindPlu();
        EXPECT_EQ(ShownPlus(), c.expected) << c.name;
    }
}

TEST_F(PluGridTest, FindShowsCellsAsTheFullListDoes)
{
    Start(FiveItems());
    const long beef = ItemOf(5);
    const std::string date = Cell(beef, 16);
    const std::string price = Cell(beef, 6);
    EXPECT_EQ(date, "311224");
    EXPECT_EQ(price, "9.00");
    m_grid.SetFindCriteria({"5", "5", "", ""});
    m_grid.OnFindPlu();
    ASSERT_EQ(m_grid.ItemCount(), 1u);
    EXPECT_EQ(Cell(0, 16), date);
    EXPECT_EQ(Cell(0, 6), price);
}

TEST_F(PluGridTest, ADateEditedAfterAFindRoundTrips)
{
    Start(FiveItems());
    m_grid.SetFindCriteria({"1", "5", "", ""});
    m_grid.OnFindPlu();
    const long beef = ItemOf(5);
    ASSERT_GE(beef, 0);
    const PluRow* row = m_grid.Item(static_cast<std::size_t>(beef)).row;
    // Edited and left as it was: the stored date stays.
    EditCell(beef, 16);
    ASSERT_TRUE(m_editing.Edit().IsEnabled());
    EXPECT_EQ(m_editing.Edit().GetText(), "311224");
    EnterInEdit();
    EXPECT_EQ(row->GetString(16), "241231");
    // A new date typed as shown (day, month, year) is stored as year, month, day.
    EditCell(beef, 16);
    Type("150325");
    EnterInEdit();
    EXPECT_EQ(row->GetString(16), "250315");
    EXPECT_EQ(Cell(beef, 16), "150325");
}

// A text typed with blanks around it is stored as the next load reads it back, so that a save of
// an untouched database after a load writes what it read.
TEST_F(PluGridTest, TypedTextIsStoredAsALoadReadsIt)
{
    Start(FiveItems());
    const long cod = ItemOf(9);
    EditCell(cod, 10);
    ASSERT_TRUE(m_editing.Edit().IsEnabled());
    m_editing.Edit().SetText("");
    Type("  Haddock ");
    EnterInEdit();
    EXPECT_EQ(m_grid.Item(static_cast<std::size_t>(cod)).row->GetString(10), "Haddock");
    EXPECT_EQ(Cell(cod, 10), "Haddock");
}

TEST_F(PluGridTest, EditStoreSave)
{
    Start(FiveItems());
    const long cod = ItemOf(9);
    EditCell(cod, 10);
    ASSERT_TRUE(m_editing.Edit().IsEnabled());
    EXPECT_EQ(m_editing.FocusOwner(), CCellEditing::kFocusEdit);
    m_editing.Edit().SetText("");
    Type("Haddock");
    EnterInEdit();
    EXPECT_EQ(Cell(cod, 10), "Haddock");
    EXPECT_TRUE(m_grid.IsRowChecked(static_cast<std::size_t>(cod)));
    EXPECT_EQ(m_sheet.IsModified(), 1);
    // The item of department 3 got the edit, not a department-1 row.
    EXPECT_EQ(m_grid.Item(static_cast<std::size_t>(cod)).row->GetString(10), "Haddock");

    // A price typed as digits: shown with its decimals, stored without.
    const long beef = ItemOf(5);
    EditCell(beef, 6);
    EXPECT_EQ(m_editing.Edit().GetText(), "900");
    Type("1250");
    EnterInEdit();
    EXPECT_EQ(Cell(beef, 6), "12.50");

    ASSERT_TRUE(m_sheet.DataSave(false));
    const auto items = ReadItems(m_f.DataFolder() + "/MAINDATA.MDB", "ID002, ID010, ID006, ID001");
    bool haddock = false, price = false;
    for (const auto& r : items) {
        if (r[0] == "9") {
            haddock = r[1] == "Haddock" && r[3] == "3";
        }
        if (r[0] == "5")
            price = r[2] == "1250";
    }
    EXPECT_TRUE(haddock);
    EXPECT_TRUE(price);
}

TEST_F(PluGridTest, DuplicatePluNumberIsRefusedWithABeep)
{
    Start(FiveItems());
    const long lamb = ItemOf(2);
    const PluRow* row = m_grid.Item(static_cast<std::size_t>(lamb)).row;
    EditCell(lamb, 2);
    Type("5");
    EnterInEdit();
    EXPECT_EQ(m_beeps, 1);
    EXPECT_EQ(row->GetString(2), "2");
    EXPECT_EQ(Cell(lamb, 2), "2");
    EXPECT_EQ(m_sheet.LookupPluIndex(1, 5), m_sheet.Rows().PositionOf(m_grid.Item(ItemOf(5)).row));

    // A free number: the row is indexed under it and checked.
    EditCell(lamb, 2);
    Type("77");
    EnterInEdit();
    EXPECT_EQ(m_beeps, 1);
    EXPECT_EQ(row->GetString(2), "77");
    EXPECT_EQ(m_sheet.LookupPluIndex(1, 77), m_sheet.Rows().PositionOf(row));
    EXPECT_LT(m_sheet.LookupPluIndex(1, 2), 0);
    EXPECT_TRUE(m_grid.IsRowChecked(static_cast<std::size_t>(lamb)));
}

// PLU numbers are unique within a department: Cod (department 3) may take Beef's number 5, and is
// then found under department 3; a second item of department 3 may not.
TEST_F(PluGridTest, APluNumberIsRefusedOnlyWhenItsOwnDepartmentHasIt)
{
    Start(FiveItems());
    const long cod = ItemOf(9);
    const PluRow* row = m_grid.Item(static_cast<std::size_t>(cod)).row;
    EditCell(cod, 2);
    Type("5");
    EnterInEdit();
    EXPECT_EQ(m_beeps, 0);
    EXPECT_EQ(row->GetString(2), "5");
    EXPECT_EQ(m_sheet.LookupPluIndex(3, 5), m_sheet.Rows().PositionOf(row));
    EXPECT_LT(m_sheet.LookupPluIndex(3, 9), 0);
    EXPECT_NE(m_sheet.LookupPluIndex(1, 5), m_sheet.Rows().PositionOf(row)) << "Beef keeps its key";
    EXPECT_GE(m_sheet.LookupPluIndex(1, 5), 0);

    m_sheet.AddRow([] {
        PluRow other;
        other.Set(1, "03. Fish");
        other.Set(2, "7");
        return other;
    }());
    m_grid.ShowPluRows(false);
    const long seven = ItemOf(7);
    EditCell(seven, 2);
    Type("5");
    EnterInEdit();
    EXPECT_EQ(m_beeps, 1);
    EXPECT_EQ(m_grid.Item(static_cast<std::size_t>(seven)).row->GetString(2), "7");
}

TEST_F(PluGridTest, DeleteAfterADescendingSortRemovesExactlyTheCheckedRows)
{
    Start(FiveItems());
    m_grid.OnPluColumnClick(Column(2));
    m_grid.OnPluColumnClick(Column(2)); // descending
    ASSERT_EQ(ShownPlus(), (std::vector<int>{10, 9, 5, 2, 1}));
    m_grid.SetChecked(0, true); // 10
    m_grid.SetChecked(1, true); // 9, department 3
    m_grid.SetChecked(3, true); // 2
    m_ui.QueueAnswer(plat::IDYES);
    m_grid.OnDeletePlu(false);
    std::vector<int> left = RowPlus();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<int>{1, 5}));
    EXPECT_EQ(m_grid.ItemCount(), 2u);
    EXPECT_EQ(m_grid.CountCheckedPluRows(), 0);
    EXPECT_EQ(m_sheet.IsModified(), 1);
    EXPECT_GE(m_sheet.LookupPluIndex(1, 5), 0);
    EXPECT_LT(m_sheet.LookupPluIndex(1, 10), 0);
}

TEST_F(PluGridTest, DeleteMessages)
{
    Start(FiveItems());
    m_grid.OnDeletePlu(false);
    ASSERT_EQ(m_ui.Prompts().size(), 1u);
    EXPECT_EQ(m_ui.Prompts()[0].text, "You must select a PLU!");
    // On the scales with no scale checked: the scale message before any question.
    m_grid.SetChecked(0, true);
    m_grid.OnDeletePlu(true);
    ASSERT_EQ(m_ui.Prompts().size(), 2u);
    EXPECT_EQ(m_ui.Prompts()[1].text, "You must select a Scale!");
    // Declined: nothing is deleted.
    m_ui.QueueAnswer(plat::IDNO);
    m_grid.OnDeletePlu(false);
    EXPECT_EQ(m_sheet.RowCount(), 5u);
    // An empty list.
    m_grid.SetFindCriteria({"", "", "nothing like this", ""});
    m_grid.OnFindPlu();
    m_grid.OnDeletePlu(false);
    EXPECT_EQ(m_ui.Prompts().back().text, "There is no item in list");
}

TEST_F(PluGridTest, DeleteOnTheScalesGoesToTheTransfer)
{
    Start(FiveItems());
    ScaleNetInfo scale{};
    std::snprintf(scale.ipText, sizeof scale.ipText, "127.0.0.5");
    m_sheet.OnNetListComplete(CScaleList::kLinkTcpIp, &scale, 1);
    int started = -1;
    m_grid.onDeleteInScale = [&](int items) { started = items; };
    m_grid.SetChecked(1, true);
    m_grid.SetChecked(2, true);
    m_ui.QueueAnswer(plat::IDYES);
    m_grid.OnDeletePlu(true);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(m_sheet.RowCount(), 5u);
}

// The Select button of main style 1 (edits 6091 and 6092): either order, both ends included; the
// items outside the range keep their check marks.
TEST_F(PluGridTest, SelectRangeChecksTheItemsInTheRangeAndKeepsTheOthers)
{
    Start(FiveItems());
    m_grid.SetChecked(static_cast<std::size_t>(ItemOf(10)), true);
    m_sheet.OnSelectRange("5", "2");
    for (int plu : {1, 2, 5, 9, 10})
        EXPECT_EQ(m_grid.IsRowChecked(static_cast<std::size_t>(ItemOf(plu))),
                  plu == 2 || plu == 5 || plu == 10)
            << plu;
    EXPECT_EQ(m_grid.CountCheckedPluRows(), 3);
}

TEST_F(PluGridTest, AddGivesTheNextFreeNumberAndAnIdleEditor)
{
    Start(FiveItems());
    m_grid.OnAddPlu();
    ASSERT_EQ(m_sheet.RowCount(), 6u);
    const long added = static_cast<long>(m_grid.ItemCount()) - 1;
    EXPECT_EQ(m_grid.Selected(), added);
    EXPECT_EQ(Cell(added, 2), "3");
    EXPECT_EQ(Cell(added, 6), "0.00");
    EXPECT_EQ(Cell(added, 1), ""); // the department cell stays empty until the list is refilled
    EXPECT_EQ(m_sheet.Row(5).GetString(1), "01. Meat");
    EXPECT_EQ(m_sheet.LookupPluIndex(1, 3), 5);
    EXPECT_TRUE(m_editing.Edit().IsShown());
    EXPECT_FALSE(m_editing.Edit().IsEnabled());
    EXPECT_EQ(m_sheet.IsModified(), 1);
    EXPECT_EQ(m_sheet.SheetTitle(), "PLU Editor (6)");
}

TEST_F(PluGridTest, EnterMovesAsTheDirectionSays)
{
    Start(FiveItems());
    const int last = m_grid.ColumnCount() - 1;
    // Right: the next column, editing.
    m_editing.SetEnterDirection(CCellEditing::kEnterRight);
    EditCell(0, 10);
    EnterInEdit();
    EXPECT_EQ(m_editing.CurrentColumn(), Column(10) + 1);
    EXPECT_EQ(m_grid.Selected(), 0);
    // Right in the last column: column 1 of the next row.
    Click(1, last);
    EnterOnList();
    EnterInEdit();
    EXPECT_EQ(m_grid.Selected(), 2);
    EXPECT_EQ(m_editing.CurrentColumn(), 1);
    // ... and in the last row it stays.
    Click(4, last);
    EnterOnList();
    EnterInEdit();
    EXPECT_EQ(m_grid.Selected(), 4);
    EXPECT_EQ(m_editing.CurrentColumn(), last);
    // Down: the next row, same column.
    m_editing.SetEnterDirection(CCellEditing::kEnterDown);
    EditCell(1, 10);
    EnterInEdit();
    EXPECT_EQ(m_grid.Selected(), 2);
    EXPECT_EQ(m_editing.CurrentColumn(), Column(10));
    EXPECT_TRUE(m_editing.Edit().IsEnabled());
    // NO: nothing moves.
    m_editing.SetEnterDirection(CCellEditing::kEnterNone);
    EditCell(3, 10);
    EnterInEdit();
    EXPECT_EQ(m_grid.Selected(), 3);
    EXPECT_EQ(m_editing.CurrentColumn(), Column(10));
    EXPECT_FALSE(m_editing.Edit().IsEnabled());
}

TEST_F(PluGridTest, ShiftEnterKeepsEditing)
{
    Start(FiveItems());
    EditCell(0, 30);
    m_editing.Edit().SetShiftMode(true);
    EnterInEdit();
    EXPECT_TRUE(m_editing.Edit().IsEnabled());
    m_editing.Edit().SetShiftMode(false);
}

TEST_F(PluGridTest, EscRestoresTheCell)
{
    Start(FiveItems());
    EditCell(0, 10);
    Type("xyz");
    Notify(EditorSource::Edit, kMsgKeyDown, kVkEscape);
    EXPECT_FALSE(m_editing.Edit().IsEnabled());
    EXPECT_EQ(m_editing.Edit().GetText(), "Apple");
    EXPECT_EQ(m_grid.Item(0).row->GetString(10), "Apple");
}

TEST_F(PluGridTest, DropDownChangesThePluType)
{
    Start(FiveItems());
    m_editing.SetEnterDirection(CCellEditing::kEnterNone);
    EditCell(0, 4);
    ASSERT_TRUE(m_editing.DropDownShown());
    EXPECT_EQ(m_editing.DropDownEntries(), (std::vector<std::string>{"1. Weight", "2. Count"}));
    EXPECT_EQ(m_editing.DropDownSelection(), 0);
    EXPECT_GE(m_editing.DropDownRect().Width(), CCellEditing::kDropDownMinWidth);
    m_editing.SelectDropDown(1);
    EnterInDropDown();
    EXPECT_FALSE(m_editing.DropDownShown());
    EXPECT_EQ(m_grid.Item(0).row->GetString(4), "2. Count");
    EXPECT_EQ(Cell(0, 103), "0");
    EXPECT_TRUE(m_grid.IsRowChecked(0));
}

// A change of the PLU type starts its dependent values (the quantity here) at 0 in the grid and in
// the item, which is what Save stores and a Download sends; a drop-down that ends on the type the
// item has already (it opens on it) changes neither.
TEST_F(PluGridTest, AnotherPluTypeKeepsTheZeroItShows)
{
    Start(FiveItems());
    m_editing.SetEnterDirection(CCellEditing::kEnterNone);
    const struct {
        const char* name;
        int entry; // the drop-down entry chosen: 0 weight, 1 count
        bool reset;
    } cases[] = {{"weight to count", 1, true}, {"count kept", 1, false}, {"count to weight", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditCell(0, 103);
        m_editing.Edit().SetText("");
        Type("555");
        EnterInEdit();
        const std::string shown = Cell(0, 103), kept = m_grid.Item(0).row->GetString(103);
        ASSERT_NE(kept, "0");
        EditCell(0, 4);
        ASSERT_TRUE(m_editing.DropDownShown());
        m_editing.SelectDropDown(c.entry);
        EnterInDropDown();
        if (c.reset) {
            EXPECT_EQ(Cell(0, 103), m_sheet.FormatFieldValueEx(103, c.entry + 1, "0", 1));
            EXPECT_EQ(plat::AtoI(m_grid.Item(0).row->GetString(103)), 0);
        } else {
            EXPECT_EQ(Cell(0, 103), shown);
            EXPECT_EQ(m_grid.Item(0).row->GetString(103), kept);
        }
    }
}

// Tab ends the edit as Enter does (the value is checked and stored), whatever the Enter direction,
// without moving on: the cursor stays on the cell and the list has the focus. In a drop-down it takes
// the choice the same way.
TEST_F(PluGridTest, TabEndsTheEditAndTheCursorStays)
{
    Start(FiveItems());
    m_editing.SetEnterDirection(CCellEditing::kEnterRight);
    EditCell(0, 10);
    m_editing.Edit().SetText("");
    Type("Quince");
    Notify(EditorSource::Edit, kMsgKeyUp, kVkTab);
    EXPECT_FALSE(m_editing.Edit().IsEnabled());
    EXPECT_EQ(Cell(0, 10), "Quince");
    EXPECT_EQ(m_grid.Item(0).row->GetString(10), "Quince");
    EXPECT_EQ(m_grid.Selected(), 0);
    EXPECT_EQ(m_editing.CurrentColumn(), Column(10));
    EXPECT_EQ(m_editing.FocusOwner(), CCellEditing::kFocusList);
    EXPECT_EQ(m_sheet.IsModified(), 1);

    EditCell(0, 4);
    ASSERT_TRUE(m_editing.DropDownShown());
    m_editing.SelectDropDown(1);
    Notify(EditorSource::DropDown, kMsgKeyUp, kVkTab);
    EXPECT_FALSE(m_editing.DropDownShown());
    EXPECT_EQ(m_grid.Item(0).row->GetString(4), "2. Count");
    EXPECT_EQ(m_grid.Selected(), 0);
    EXPECT_EQ(m_editing.CurrentColumn(), Column(4));
    EXPECT_EQ(m_editing.FocusOwner(), CCellEditing::kFocusList);
}

// A value typed and not yet ended is an unsaved change for every command that saves or leaves the
// items: closing (the host asks DataCheckSave, then the question), Open, Save As and New. Each saves
// it where it saves.
TEST_F(PluGridTest, AValueTypedAndNotEndedIsSavedByEveryCommandThatAsks)
{
    Start(FiveItems());
    const std::string db = m_f.DataFolder() + "/MAINDATA.MDB";
    const std::string copy = m_f.Path() + "/Copy.mdb";
    const std::string fresh = m_f.Path() + "/Fresh.mdb";
    m_f.Write("prog/AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.mdb", "");
    fs::copy_file(db, m_f.Prog() + "/AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.mdb",
                  fs::copy_options::overwrite_existing);
    struct Case {
        const char* name;
        int plu;
        std::function<bool()> command;
        std::string savedIn;
    };
    const Case cases[] = {
        {"close", 5,
         [&] {
             m_ui.QueueAnswer(plat::IDYES);
             return m_sheet.HasUnsavedChanges() && m_sheet.DataSave(true);
         },
         db},
        {"open", 1,
         [&] {
             m_ui.QueueAnswer(plat::IDYES);
             m_sheet.DataOpen(); // the chooser is cancelled
             return true;
         },
         db},
        {"save as", 10,
         [&] {
             m_ui.QueuePath(copy);
             return m_sheet.DataSaveAs();
         },
         copy},
        {"new", 2,
         [&] {
             m_ui.QueueAnswer(plat::IDYES);
             m_ui.QueuePath(fresh);
             return m_sheet.DataNew();
         },
         copy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(m_sheet.IsModified(), 0);
        const long item = ItemOf(c.plu);
        ASSERT_GE(item, 0);
        EditCell(item, 10);
        m_editing.Edit().SetText("");
        Type(std::string("Typed ") + c.name);
        ASSERT_TRUE(m_editing.HasPendingEdit());
        EXPECT_TRUE(c.command());
        bool saved = false;
        for (const auto& r : ReadItems(c.savedIn, "ID002, ID010"))
            saved = saved || (r[0] == std::to_string(c.plu) && r[1] == std::string("Typed ") + c.name);
        EXPECT_TRUE(saved) << "the typed value is not in " << c.savedIn;
    }
}

// A value typed and not yet ended goes into the item and the field it was typed for, whatever the
// list does meanwhile: a sort, the inhibit view and back, and Find end it first (Find used to drop
// it); a list reordered under a pending edit still gets it into its own item at the next click.
TEST_F(PluGridTest, AValueTypedAndNotEndedGoesIntoItsOwnItem)
{
    Start(FiveItems());
    const struct {
        const char* name;
        std::function<void()> command;
        bool refilled; // the list is refilled: its check marks go
    } cases[] = {
        {"a sort by name", [&] { m_grid.OnPluColumnClick(Column(10)); }, false},
        {"the same sort reversed", [&] { m_grid.OnPluColumnClick(Column(10)); }, false},
        {"inhibit and back",
         [&] {
             m_grid.OnToggleInhibit();
             m_grid.OnToggleInhibit();
         },
         true},
        {"find", [&] { m_grid.OnFindPlu(); }, true},
        {"a reorder, then a click elsewhere",
         [&] {
             m_grid.SortPluListNumeric(Column(2), false, 0, -1);
             Click(4, Column(6));
         },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string typed = "Typed " + std::to_string(++n);
        m_grid.SetAllPluChecks(false);
        const long beef = ItemOf(5);
        ASSERT_GE(beef, 0);
        EditCell(beef, 10);
        m_editing.Edit().SetText("");
        Type(typed);
        ASSERT_TRUE(m_editing.HasPendingEdit());
        c.command();
        Click(0, Column(6)); // ends whatever is still pending
        for (std::size_t i = 0; i < m_sheet.RowCount(); ++i) {
            const PluRow& row = m_sheet.Row(i);
            EXPECT_EQ(row.GetString(10) == typed, row.GetString(2) == "5") << "PLU " << row.GetString(2);
        }
        ASSERT_GE(ItemOf(5), 0);
        EXPECT_EQ(Cell(ItemOf(5), 10), typed);
        if (!c.refilled) {
            EXPECT_TRUE(m_grid.IsRowChecked(static_cast<std::size_t>(ItemOf(5))));
            EXPECT_EQ(m_grid.CountCheckedPluRows(), 1);
        }
    }
}

TEST_F(PluGridTest, ArrowsMoveTheCursor)
{
    Start(FiveItems());
    Click(2, 3);
    m_editing.OnPluKeyDown(kVkLeft);
    EXPECT_EQ(m_editing.CurrentColumn(), 2);
    m_editing.OnPluKeyDown(kVkUp);
    EXPECT_EQ(m_grid.Selected(), 1);
    m_editing.OnPluKeyDown(kVkDown);
    m_editing.OnPluKeyDown(kVkDown);
    EXPECT_EQ(m_grid.Selected(), 3);
    Click(0, 1);
    m_editing.OnPluKeyDown(kVkLeft); // column 1 is the leftmost
    EXPECT_EQ(m_editing.CurrentColumn(), 1);
    m_editing.OnPluKeyDown(kVkUp);
    EXPECT_EQ(m_grid.Selected(), 0);
}

TEST_F(PluGridTest, CheckBoxClickTellsTheToolbar)
{
    Start(FiveItems());
    std::vector<std::pair<int, int>> told;
    m_editing.onToolBar = [&](int a, int b) { told.emplace_back(a, b); };
    Notify(EditorSource::List, kMsgLButtonDown, 0, 5, 20 + 18 + 5); // item 1's check box
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::make_pair(215, 1));
    m_grid.SetChecked(1, true);
    Notify(EditorSource::List, kMsgLButtonDown, 0, 5, 20 + 18 + 5);
    EXPECT_EQ(told.back(), std::make_pair(215, 0));
}

TEST_F(PluGridTest, InhibitViewHidesFieldsButNeverTheKeyFields)
{
    Start(FiveItems());
    m_grid.OnToggleInhibit();
    EXPECT_TRUE(m_grid.IsInhibitView());
    EXPECT_EQ(m_grid.InhibitButtonText(), "PLU Show");
    for (const StructureListItem& item : m_grid.StructureItems())
        for (const char* id : {"2", "4", "6", "10", "14"})
            EXPECT_NE(item.identify, id);
    std::size_t name2 = 0;
    for (; name2 < m_grid.StructureItems().size(); ++name2)
        if (m_grid.StructureItems()[name2].identify == "30")
            break;
    ASSERT_LT(name2, m_grid.StructureItems().size());
    m_grid.SetStructureCheck(name2, true);
    const int before = m_grid.ColumnCount();
    m_grid.OnToggleInhibit();
    EXPECT_FALSE(m_grid.IsInhibitView());
    EXPECT_EQ(m_grid.ColumnCount(), before - 1);
    EXPECT_EQ(Column(30), 0);
    EXPECT_EQ(m_grid.ItemCount(), 5u);
}

// A window whose pump tries to start the grid's commands: none of them may run inside a loop.
class ReenteringView : public ISheetView {
public:
    explicit ReenteringView(COrlentasheet& sheet) : m_sheet(sheet) {}
    void SetFrameTitle(const std::string&) override {}
    void RefreshControls() override {}
    void ShowRows() override {}
    void HideCellEditors() override {}
    void LayoutSheet() override {}
    void PumpMessages() override
    {
        ++pumps;
        m_sheet.OnAddPlu();
        m_sheet.OnDeletePlu(false);
        m_sheet.OnFindPlu();
        m_sheet.PluGrid().OnPluColumnClick(2);
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void ShowProgress(const std::string&) override {}
    void StepProgress(int) override {}
    void EndProgress() override {}
    int pumps = 0;

private:
    COrlentasheet& m_sheet;
};

TEST_F(PluGridTest, PumpedLoopsCannotReenter)
{
    Start(FiveItems());
    ReenteringView view(m_sheet);
    m_sheet.SetView(&view);
    m_grid.OnFindPlu();
    EXPECT_EQ(view.pumps, 5);
    EXPECT_EQ(m_sheet.RowCount(), 5u);
    EXPECT_EQ(m_grid.ItemCount(), 5u);
    EXPECT_EQ(m_grid.LastSortedColumn(), 0);
    m_grid.SetChecked(0, true);
    m_ui.QueueAnswer(plat::IDYES);
    m_grid.OnDeletePlu(false);
    EXPECT_EQ(m_sheet.RowCount(), 4u);
    m_sheet.SetView(nullptr);
    EXPECT_FALSE(m_sheet.IsBusy());
}

TEST_F(PluGridTest, PrepareSaveSortsByTheLastColumnOrThePluNumber)
{
    Start(FiveItems());
    m_grid.SortPluListText(Column(10), true, 0, -1);
    m_grid.PrepareSave();
    EXPECT_EQ(ShownPlus(), (std::vector<int>{1, 2, 5, 9, 10}));
    m_grid.OnPluColumnClick(Column(6));
    m_grid.OnPluColumnClick(Column(6));
    m_grid.PrepareSave();
    EXPECT_EQ(ShownPlus(), (std::vector<int>{9, 5, 2, 1, 10}));
}

} // namespace
