// The Excel import road in the real program: Norvale starts on its demo items; the user chooses
// Import, picks a workbook (written by openpyxl at test time) whose headers name none of the editor's
// fields, and maps its columns in the column mapping dialog's own window by clicking an item, a
// column and ">" for each; the items replace the demo items in the grid; Save puts them in the item
// database; Export writes them to a workbook, which the workbook layer and openpyxl read back.
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "main/frame/MenuCaptions.h"
#include "platform/workbook/Workbook.h"
#include "tests/e2e/RoadHarness.h"

#include <wx/listbox.h>

#include <algorithm>
#include <map>

namespace {

using namespace road;

// One imported item as the workbook gives it.
struct Item {
    int plu;
    std::string name;
    int price;
    int dept;
};
const Item kItems[] = {
    {9001, "Road apple", 199, 1},
    {9002, "İçli köfte", 2500, 2},
    {9003, "한글 배", 1234, 1},
};
// The dialog's item (its caption) and the workbook column the user assigns to it.
const std::pair<const char*, const char*> kMapping[] = {
    {"Department", "Dept"},
    {"PLU No.", "PLU"},
    {"Unit price", "Price"},
    {"Name", "Item name"},
};

// The column mapping dialog while it is shown, or null.
wxDialog* MappingDialog()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->GetId() == 6003 && d->IsShown())
            return d;
    return nullptr;
}
wxListCtrl* MappingItems()
{
    wxDialog* d = MappingDialog();
    return d ? dynamic_cast<wxListCtrl*>(d->FindWindow(6051)) : nullptr;
}
wxListBox* MappingColumns()
{
    wxDialog* d = MappingDialog();
    return d ? dynamic_cast<wxListBox*>(d->FindWindow(6050)) : nullptr;
}

long RowOf(wxListCtrl* list, const std::string& caption)
{
    for (long r = 0; list && r < list->GetItemCount(); ++r)
        if (list->GetItemText(r, 0).utf8_string() == caption)
            return r;
    return -1;
}

void ClickListRow(wxListCtrl* list, long row)
{
    list->EnsureVisible(row);
    wxRect r;
    list->GetItemRect(row, r);
    ClickAt(list, wxPoint(r.x + std::min(20, r.width / 2), r.y + r.height / 2));
}

// Clicks a list box's row where the list box shows it.
void ClickListBoxRow(wxListBox* box, int row)
{
    box->EnsureVisible(row);
    const wxSize s = box->GetClientSize();
    int first = -1, last = -1;
    for (int y = 0; y < s.y; ++y)
        if (box->HitTest(wxPoint(s.x / 2, y)) == row) {
            first = first < 0 ? y : first;
            last = y;
        }
    ASSERT_GE(first, 0) << "row " << row << " of the column list is not on screen";
    ClickAt(box, wxPoint(s.x / 2, (first + last) / 2));
}

// The names the item grid shows, by PLU number.
void ShownNames(std::map<int, std::string>& shown)
{
    wxListCtrl* grid = ItemGrid();
    const int name = ColumnOf(grid, "Name");
    ASSERT_GE(name, 0) << "the grid has a Name column";
    const std::vector<int> plus = GridPluNumbers();
    for (long r = 0; r < grid->GetItemCount(); ++r)
        shown[plus[static_cast<std::size_t>(r)]] = grid->GetItemText(r, name).utf8_string();
}

// The texts of a sheet's rows, by column header.
std::map<std::string, std::string> RowByHeader(const plat::CellRange& used, int row)
{
    std::map<std::string, std::string> out;
    for (int c = 1; c <= used.ColumnCount(); ++c)
        out[used.At(1, c).text] = used.At(row, c).text;
    return out;
}

class NorvaleImportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(road.Prepare()); }
    Road road{Road::Link::Tcp};
};

TEST_F(NorvaleImportTest, ImportThroughTheMappingDialogSaveAndExport)
{
    nvtest::TempFolder& dir = road.Folder();
    const std::string book = dir.Path("prices.xlsx");
    const std::string exported = dir.Path("exported.xlsx");
    ASSERT_EQ(0, std::system(
                     ("/usr/bin/python3 " NV_SOURCE_DIR "/tests/e2e/make_road_workbook.py " + book).c_str()));

    std::vector<Step> steps;
    steps.push_back({"the editor shows its demo items",
                     [] { return ItemGrid() && ItemGrid()->GetItemCount() > 3; },
                     [] { ChooseMenu(ID_FILE_IMPORT); }});
    steps.push_back(
        {"the column mapping dialog shows the workbook's columns",
         [] {
             return MappingDialog() && MappingDialog()->IsModal() && MappingItems() &&
                    MappingItems()->GetItemCount() > 0 && MappingColumns() &&
                    MappingColumns()->GetCount() == 5;
         },
         [] {
             std::vector<std::string> columns;
             for (unsigned i = 0; i < MappingColumns()->GetCount(); ++i)
                 columns.push_back(MappingColumns()->GetString(i).utf8_string());
             EXPECT_EQ(columns, (std::vector<std::string>{"Item name", "Note", "PLU", "Price", "Dept"}));
             for (long r = 0; r < MappingItems()->GetItemCount(); ++r)
                 EXPECT_EQ(MappingItems()->GetItemText(r, 1).utf8_string(), "")
                     << "nothing is mapped before the user maps it: row " << r;
         }});
    // Each item: click it in the item list, click its column, then ">".
    for (const auto& [caption, column] : kMapping) {
        const std::string item = caption, name = column;
        steps.push_back({"the dialog offers the item " + item,
                         [item] { return RowOf(MappingItems(), item) >= 0; },
                         [item] { ClickListRow(MappingItems(), RowOf(MappingItems(), item)); }});
        steps.push_back({"the item " + item + " is chosen",
                         [item] {
                             return MappingItems()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) ==
                                    RowOf(MappingItems(), item);
                         },
                         [name] {
                             ClickListBoxRow(MappingColumns(),
                                             MappingColumns()->FindString(wxString::FromUTF8(name)));
                         }});
        steps.push_back({"the column " + name + " is chosen",
                         [name] {
                             return MappingColumns()->GetSelection() ==
                                    MappingColumns()->FindString(wxString::FromUTF8(name));
                         },
                         [] { ClickWindow(MappingDialog()->FindWindow(6052)); }});
        steps.push_back(
            {"the item " + item + " shows the column " + name,
             [item, name] {
                 return MappingItems()->GetItemText(RowOf(MappingItems(), item), 1).utf8_string() == name;
             },
             nullptr});
    }
    steps.push_back({"the dialog shows the mapping", nullptr, [] {
                         wxDialog* d = MappingDialog();
                         d->Update();
                         wxtest::SavePicture(d, "import-mapping-dialog.png");
                         int mapped = 0;
                         for (long r = 0; r < MappingItems()->GetItemCount(); ++r)
                             mapped += MappingItems()->GetItemText(r, 1).empty() ? 0 : 1;
                         EXPECT_EQ(mapped, static_cast<int>(std::size(kMapping)));
                         ClickWindow(d->FindWindow(wxID_OK));
                     }});
    // The grid had items: the import asks Update or Overwrite; the script answers Overwrite.
    steps.push_back({"the grid shows the imported items",
                     [] {
                         std::vector<int> plus = GridPluNumbers();
                         std::sort(plus.begin(), plus.end());
                         return !MappingDialog() && plus == std::vector<int>{9001, 9002, 9003};
                     },
                     [] {
                         std::map<int, std::string> shown;
                         ASSERT_NO_FATAL_FAILURE(ShownNames(shown));
                         for (const Item& i : kItems)
                             EXPECT_EQ(shown[i.plu], i.name) << i.plu;
                         ChooseMenu(ID_FILE_SAVE);
                     }});
    steps.push_back({"the save is completed",
                     [this] { return road.PromptLog().find("Save is completed!") != std::string::npos; },
                     [] { ChooseMenu(ID_FILE_EXPORT); }});
    steps.push_back({"the export is complete",
                     [this] { return road.PromptLog().find("Excel Export Complete!") != std::string::npos; },
                     [] { wxTheApp->GetTopWindow()->Close(); }});

    // The import's file, the mapping dialog shown (driven by the steps above), Overwrite, the save's
    // message, the export's file and message; "Save changes?" would be answered No on closing.
    EXPECT_EQ(road.Run(std::move(steps), "file " + book + "\nshow Excel Import\nbox YES\nbox OK\nfile " +
                                             exported + "\nbox OK\nbox NO\n"),
              0);
    const std::string log = road.PromptLog();
    SCOPED_TRACE(log);
    EXPECT_NE(log.find("shown\tExcel Import"), std::string::npos) << "the dialog's window was shown";
    EXPECT_EQ(log.find("dialog\tExcel Import"), std::string::npos) << "no dialog line answered it";
    EXPECT_NE(log.find("Do you want to Update or Overwrite"), std::string::npos);
    EXPECT_EQ(log.find("Save changes?"), std::string::npos) << "the save left nothing unsaved";

    // The item database holds the three items and nothing else.
    const std::string path = road.Documents() + "/ZEV/Norvale/Data/MAINDATA.MDB";
    CADODatabase db(false);
    ASSERT_TRUE(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path +
                        ";Jet OLEDB:Database Password=dbk947;"));
    CADORecordset rs(&db, false);
    ASSERT_TRUE(rs.Open("SELECT ID001, ID002, ID003, ID006, ID010 FROM PLU_DATA ORDER BY ID002",
                        CADORecordset::openQuery));
    std::vector<Item> stored;
    for (; !rs.IsEof(); rs.MoveNext()) {
        Item i{};
        std::string code;
        ASSERT_TRUE(rs.GetFieldValue("ID001", i.dept));
        ASSERT_TRUE(rs.GetFieldValue("ID002", i.plu));
        ASSERT_TRUE(rs.GetFieldValue("ID003", code));
        ASSERT_TRUE(rs.GetFieldValue("ID006", i.price));
        ASSERT_TRUE(rs.GetFieldValue("ID010", i.name));
        EXPECT_EQ(code, "") << "the unmapped Note column went nowhere";
        stored.push_back(i);
    }
    rs.Close();
    db.Close();
    ASSERT_EQ(stored.size(), std::size(kItems));
    for (std::size_t k = 0; k < stored.size(); ++k) {
        EXPECT_EQ(stored[k].plu, kItems[k].plu);
        EXPECT_EQ(stored[k].name, kItems[k].name);
        EXPECT_EQ(stored[k].price, kItems[k].price);
        EXPECT_EQ(stored[k].dept, kItems[k].dept);
    }

    // The export read back by the workbook layer: a header row, then the three items.
    auto exportedBook = plat::Workbook::Open(exported);
    ASSERT_EQ(exportedBook->SheetCount(), 1);
    EXPECT_EQ(exportedBook->SheetName(1), "PLU");
    const plat::CellRange used = exportedBook->UsedRange(1);
    ASSERT_EQ(used.RowCount(), 1 + static_cast<int>(std::size(kItems)));
    std::map<int, std::map<std::string, std::string>> rows;
    for (int r = 2; r <= used.RowCount(); ++r) {
        auto row = RowByHeader(used, r);
        rows[std::atoi(row["2.PLU No."].c_str())] = row;
    }
    for (const Item& i : kItems) {
        SCOPED_TRACE(i.plu);
        ASSERT_EQ(rows.count(i.plu), 1u);
        EXPECT_EQ(rows[i.plu]["10.Name"], i.name);
        EXPECT_EQ(rows[i.plu]["6.Unit price"], std::to_string(i.price));
        EXPECT_EQ(rows[i.plu]["1.Department"], std::to_string(i.dept));
    }
    // And by openpyxl.
    const std::string dump = dir.Path("exported.jsonl");
    ASSERT_EQ(0, std::system(("/usr/bin/python3 " NV_SOURCE_DIR "/tests/platform/workbook/openpyxl_dump.py " +
                              exported + " > " + dump)
                                 .c_str()));
    const std::string seen = nvtest::ReadFile(dump);
    for (const Item& i : kItems)
        EXPECT_NE(seen.find("\"value\": \"" + i.name + "\""), std::string::npos) << i.name << "\n" << seen;
    EXPECT_NE(seen.find("\"value\": \"9003\""), std::string::npos) << seen;
}

// .xls files as LibreOffice Calc and Gnumeric save them (tests/platform/workbook/programs): the
// mapping dialog answered by the script (the sheet, then a column per item in the dialog's order:
// Department, PLU No., Item code, PLU type, Unit weight, Unit price, Tax rate, Group, Name),
// Overwrite; the grid shows the items.
void ImportProgramXls(Road& road, const std::string& book)
{
    std::vector<Step> steps;
    steps.push_back({"the editor shows its demo items",
                     [] { return ItemGrid() && ItemGrid()->GetItemCount() > 3; },
                     [] { ChooseMenu(ID_FILE_IMPORT); }});
    steps.push_back({"the grid shows the imported items",
                     [] {
                         std::vector<int> plus = GridPluNumbers();
                         std::sort(plus.begin(), plus.end());
                         return plus == std::vector<int>{0, 0, 101, 102, 103, 104};
                     },
                     [] {
                         std::map<int, std::string> shown;
                         ASSERT_NO_FATAL_FAILURE(ShownNames(shown));
                         EXPECT_EQ(shown[101], "Apples");
                         EXPECT_EQ(shown[102], "한글 상품명 사과");
                         EXPECT_EQ(shown[103], "Şeker İçli Ğüzel ılık");
                         wxTheApp->GetTopWindow()->Close();
                     }});
    EXPECT_EQ(
        road.Run(std::move(steps),
                 "file " + book +
                     "\ndialog Excel Import|Items|Dept|PLU No||||Price|||Name\nbox YES\nbox OK\nbox NO\n"),
        0);
    const std::string log = road.PromptLog();
    EXPECT_NE(log.find("dialog\tExcel Import"), std::string::npos) << log;
    EXPECT_EQ(log.find("Cannot"), std::string::npos) << log;
    // The prices have fractions, the price field takes whole numbers: they are listed, not cut.
    EXPECT_NE(log.find("row 2, column E (Price): 12.99"), std::string::npos) << log;
}

TEST_F(NorvaleImportTest, LibreOfficeXls)
{
    ImportProgramXls(road, NV_SOURCE_DIR "/tests/platform/workbook/programs/libreoffice.xls");
}

TEST_F(NorvaleImportTest, GnumericXls)
{
    ImportProgramXls(road, NV_SOURCE_DIR "/tests/platform/workbook/programs/gnumeric.xls");
}

} // namespace
