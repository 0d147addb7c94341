#pragma once
// The item grid's tests: a sheet on a generated item database whose every field is shown, a fixed
// cell geometry standing in for the list window, and helpers that press keys and click cells the
// way the windows forward them.
#include "Orlenta/grid/CellEditing.h"
#include "Orlenta/grid/PluGrid.h"
#include "Orlenta/import/ImportValues.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/Orlenta/OrlentaTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orltest {

// Cells of 80 x 18 pixels after a check column of 22; the header is 20 high; 30 rows are visible.
class FixedGeometry : public ICellGeometry {
public:
    explicit FixedGeometry(const CPluGrid& grid) : m_grid(grid) {}
    bool CellRect(long item, int column, ::CellRect& rect) const override
    {
        if (item < 0 || static_cast<std::size_t>(item) >= m_grid.ItemCount() || column < 1 ||
            column >= m_grid.ColumnCount())
            return false;
        rect.left = 22 + (column - 1) * 80;
        rect.right = rect.left + 80;
        rect.top = 20 + static_cast<int>(item) * 18;
        rect.bottom = rect.top + 18;
        return true;
    }
    ::CellRect VisibleRect() const override { return {0, 20, 2000, 20 + 30 * 18}; }
    long ItemAt(int x, int y) const override
    {
        if (x < 0 || y < 20)
            return -1;
        const long item = (y - 20) / 18;
        return static_cast<std::size_t>(item) < m_grid.ItemCount() ? item : -1;
    }
    void EnsureCellVisible(long, int) override {}
    void ScrollToLeftEdge() override {}
    int DropDownEntryHeight() const override { return 16; }

private:
    const CPluGrid& m_grid;
};

// One item of the generated database: department, PLU number, name, second name, sell-by date,
// group, price.
struct TestItem {
    int department;
    int plu;
    std::string name;
    std::string name2 = "";
    int date = 0;
    int group = 1;
    int price = 100;
};

class GridFixture : public ::testing::Test {
protected:
    void Start(const std::vector<TestItem>& items, const std::string& extraSettings = "")
    {
        const std::string db = m_f.DataFolder() + "/MAINDATA.MDB";
        MakeItemDatabase(db, SmallStructure());
        std::vector<std::vector<std::pair<int, std::string>>> rows;
        for (const TestItem& i : items)
            rows.push_back({{1, std::to_string(i.department)},
                            {2, std::to_string(i.plu)},
                            {4, "1"},
                            {6, std::to_string(i.price)},
                            {9, std::to_string(i.group)},
                            {10, "'" + i.name + "'"},
                            {30, "'" + i.name2 + "'"},
                            {16, std::to_string(i.date)}});
        if (!rows.empty())
            InsertItems(db, rows);
        m_f.WriteSettings("[STARTUP]\nCOUNTRY=UN\n[PATH]\nPLU=\\Data\\MAINDATA.MDB\n[SCALE]\nPrice Length=7\n"
                          "Price Decimal Point=2\nWeight Decimal Point=3\nDATEFORMAT=DD-MM-YY\n" +
                          extraSettings);
        m_f.Write("docs/ZEV/Norvale/DATAOPTION.INI", DataOptionForAll(SmallStructure()));
        SheetHostInfo info;
        info.rootPath = m_f.Prog();
        m_sheet.SetHostInfo(info);
        m_sheet.SetFieldDefs(SmallStructure());
        m_sheet.Initialize();
        ASSERT_TRUE(m_sheet.IsDatabaseOpen());
        m_sheet.RefreshFieldAvailability();
        m_editing.SetGeometry(&m_geometry);
        m_editing.onBeep = [this] { ++m_beeps; };
    }

    int Column(int field) const { return m_grid.GetFieldColumn(field); }
    std::string Cell(long item, int field) const
    {
        return m_grid.CellText(static_cast<std::size_t>(item), Column(field));
    }
    // The item showing a PLU number, or -1.
    long ItemOf(int plu) const
    {
        for (std::size_t i = 0; i < m_grid.ItemCount(); ++i)
            if (plat::AtoI(m_grid.Item(i).row->GetString(2)) == plu)
                return static_cast<long>(i);
        return -1;
    }
    std::vector<int> ShownPlus() const
    {
        std::vector<int> out;
        for (std::size_t i = 0; i < m_grid.ItemCount(); ++i)
            out.push_back(plat::AtoI(m_grid.CellText(i, Column(2))));
        return out;
    }
    std::vector<int> RowPlus() const
    {
        std::vector<int> out;
        for (std::size_t i = 0; i < m_sheet.RowCount(); ++i)
            out.push_back(plat::AtoI(m_sheet.Row(i).GetString(2)));
        return out;
    }

    // Input as the windows forward it.
    void Click(long item, int column)
    {
        ::CellRect r;
        ASSERT_TRUE(m_geometry.CellRect(item, column, r));
        Notify(EditorSource::List, kMsgLButtonDown, 0, r.left + 5, r.top + 5);
    }
    void Notify(EditorSource source, int message, int key, int x = 0, int y = 0)
    {
        EditorNotifyRecord record;
        record.source = source;
        record.message = message;
        record.key = key;
        record.x = x;
        record.y = y;
        m_editing.OnListMouseMessage(record);
    }
    void EnterOnList() { Notify(EditorSource::List, kMsgKeyDown, kVkReturn); }
    void EnterInEdit() { Notify(EditorSource::Edit, kMsgKeyDown, kVkReturn); }
    void EnterInDropDown() { Notify(EditorSource::DropDown, kMsgKeyDown, kVkReturn); }
    void Type(const std::string& text)
    {
        for (char c : text)
            m_editing.Edit().OnChar(static_cast<unsigned char>(c));
    }
    // Starts editing a cell: a click on it, then Enter on the list.
    void EditCell(long item, int field)
    {
        Click(item, Column(field));
        EnterOnList();
    }

    Folders m_f;
    plat::ScopedFakeUi m_ui;
    COrlentasheet m_sheet;
    CPluGrid& m_grid = m_sheet.PluGrid();
    CCellEditing& m_editing = m_sheet.CellEditing();
    FixedGeometry m_geometry{m_grid};
    int m_beeps = 0;
};

// An import's end message without its last paragraph, which names the file in the user's log folder
// that holds the whole list: the test fails unless the message names one and that file holds every
// line the message lists.
inline std::string ListedMessage(const std::string& text)
{
    const std::string named = "\r\n\r\nThe whole list is in \"";
    const std::size_t at = text.rfind(named);
    if (at == std::string::npos || text.size() < at + named.size() + 2 ||
        text.substr(text.size() - 2) != "\".") {
        ADD_FAILURE() << "the message names no file with the whole list:\n" << text;
        return text;
    }
    const std::string path = text.substr(at + named.size(), text.size() - 2 - at - named.size());
    EXPECT_EQ(0u, path.rfind(orlenta::ImportLogFolder() + "/Import-", 0)) << path;
    const std::string list = nvtest::ReadFile(path);
    const std::string shown = text.substr(0, at);
    for (std::size_t from = 0; from <= shown.size();) {
        std::size_t end = shown.find("\r\n", from);
        end = end == std::string::npos ? shown.size() : end;
        const std::string line = shown.substr(from, end - from);
        // A long value is shown by its start; "... and 5 more" stands for lines the file holds.
        const std::string start = line.substr(0, line.find("... ("));
        if (!line.empty() && line.rfind("... and ", 0) != 0) {
            EXPECT_NE(std::string::npos, list.find(start)) << path << " lacks: " << line;
        }
        from = end + 2;
    }
    return shown;
}

} // namespace orltest
