// The Excel import road in the real program: Norvale starts on its demo items; the user chooses
// Import, picks a workbook (written by openpyxl at test time) whose headers name none of the editor's
// fields, and maps its columns in the column mapping dialog's own window by clicking an item, a
// column and ">" for each; the items replace the demo items in the grid; Save puts them in the item
// database; Export writes them to a workbook, which the workbook layer and openpyxl read back.
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "main/frame/MenuCaptions.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookWriter.h"
#include "tests/e2e/RoadHarness.h"

#include <wx/listbox.h>

#include <algorithm>
#include <fstream>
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
// Names with letters beyond ASCII that the shop's code page (1252) holds.
const Item kItems[] = {
    {9001, "Road apple", 199, 1},
    {9002, "Köfte à la crème", 2500, 2},
    {9003, "Smørrebrød pære", 1234, 1},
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
                         // The empty row gives no item; the merged row has a text as its department.
                         return plus == std::vector<int>{101, 102, 103, 104};
                     },
                     [] {
                         std::map<int, std::string> shown;
                         ASSERT_NO_FATAL_FAILURE(ShownNames(shown));
                         EXPECT_EQ(shown[101], "Apples");
                         // The shop's code page (1252) holds neither name: both were refused.
                         EXPECT_EQ(shown[102], "");
                         EXPECT_EQ(shown[103], "");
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
    // The prices have fractions, the price field takes whole numbers: they are listed, not cut; so is
    // the merged row.
    EXPECT_NE(log.find("row 2, column E (Price): 12.99 (the field takes whole numbers)"), std::string::npos)
        << log;
    EXPECT_NE(log.find("row 5, column A (Dept): Merged over A5:C5 (not a number; the row was not imported)"),
              std::string::npos)
        << log;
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

// ---------------------------------------------------------------------------------------------
// Values the fields cannot hold (tests/e2e/make_refusal_workbook.py): the import lists each such
// cell once at its end, with why, and stores every other value as written.

// The refusal message among the prompts, its lines as the program wrote them ("\r\n" between them),
// without its last paragraph, which names the file in the user's log folder that holds the whole
// list: the test fails unless the message names one and the file holds every line the message lists.
std::vector<std::string> RefusalLines(const std::string& log, const std::string& documents)
{
    std::size_t at = std::string::npos;
    for (const char* start : {"box\tNorvale\tThese values were not imported",
                              "box\tNorvale\tThese values were imported changed", "box\tNorvale\tThe "})
        if (at == std::string::npos)
            at = log.find(start);
    if (at == std::string::npos)
        return {};
    const std::size_t textAt = log.find('\t', at + 4) + 1;
    const std::string text = log.substr(textAt, log.find('\t', textAt) - textAt);
    std::vector<std::string> lines;
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find("\\r\\n", from);
        lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos)
            break;
        from = end + 4;
    }
    const std::string intro = "The whole list is in \"";
    const std::string folder = documents + "/ZEV/Norvale/Log/Import-";
    if (lines.size() < 2 || lines.back().rfind(intro + folder, 0) != 0 || !lines[lines.size() - 2].empty() ||
        lines.back().size() < intro.size() + 2) {
        ADD_FAILURE() << "the message names no file with the whole list: " << text;
        return lines;
    }
    const std::string file = lines.back().substr(intro.size(), lines.back().size() - intro.size() - 2);
    const std::string whole = nvtest::ReadFile(file);
    lines.resize(lines.size() - 2);
    for (const std::string& line : lines)
        if (!line.empty() && line.rfind("... and ", 0) != 0) {
            EXPECT_NE(whole.find(line.substr(0, line.find("... ("))), std::string::npos)
                << file << " lacks: " << line;
        }
    return lines;
}

// One stored item as the test reads it back from the item database.
struct StoredItem {
    int dept = 0, type = 0, price = 0, tax = 0, group = 0, itemNo = 0, quantity = 0, tare = 0;
    std::string code, name;
};

std::map<int, StoredItem> StoredItems(const std::string& documents)
{
    CADODatabase db(false);
    std::map<int, StoredItem> out;
    EXPECT_TRUE(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + documents +
                        "/ZEV/Norvale/Data/MAINDATA.MDB;Jet OLEDB:Database Password=dbk947;"));
    CADORecordset rs(&db, false);
    EXPECT_TRUE(rs.Open("SELECT * FROM PLU_DATA", CADORecordset::openQuery));
    for (; rs.IsOpen() && !rs.IsEof(); rs.MoveNext()) {
        int plu = 0;
        StoredItem i;
        rs.GetFieldValue("ID002", plu);
        rs.GetFieldValue("ID001", i.dept);
        rs.GetFieldValue("ID003", i.code);
        rs.GetFieldValue("ID004", i.type);
        rs.GetFieldValue("ID006", i.price);
        rs.GetFieldValue("ID008", i.tax);
        rs.GetFieldValue("ID009", i.group);
        rs.GetFieldValue("ID010", i.name);
        rs.GetFieldValue("ID011", i.itemNo);
        rs.GetFieldValue("ID014", i.quantity);
        rs.GetFieldValue("ID023", i.tare);
        out[plu] = i;
    }
    rs.Close();
    db.Close();
    return out;
}

// The import of `file`, answered by `mapping` (and `boxes`), then Save; the prompts the program showed.
// `chooser`: the answer of the prompt that comes before the file dialog.
std::string ImportAndSave(Road& road, const std::string& file, const std::string& mapping,
                          const std::string& boxes,
                          std::vector<int> expected = {801, 802, 804, 805, 806, 807, 810, 811, 812},
                          const std::string& chooser = "")
{
    std::vector<Step> steps;
    steps.push_back({"the editor shows its demo items",
                     [] { return ItemGrid() && ItemGrid()->GetItemCount() > 3; },
                     [] { ChooseMenu(ID_FILE_IMPORT); }});
    steps.push_back({"the grid shows the items the file could give",
                     [expected] {
                         std::vector<int> plus = GridPluNumbers();
                         std::sort(plus.begin(), plus.end());
                         return plus == expected;
                     },
                     [] { ChooseMenu(ID_FILE_SAVE); }});
    steps.push_back({"the save is completed",
                     [&road] { return road.PromptLog().find("Save is completed!") != std::string::npos; },
                     [] { wxTheApp->GetTopWindow()->Close(); }});
    EXPECT_EQ(road.Run(std::move(steps), (chooser.empty() ? "" : chooser + "\n") + "file " + file + "\n" +
                                             (mapping.empty() ? "" : mapping + "\n") + boxes),
              0);
    return road.PromptLog();
}

// What both imports store of the values the fields hold.
void ExpectStoredValues(const std::map<int, StoredItem>& stored)
{
    ASSERT_EQ(stored.size(), 9u);
    const StoredItem& a = stored.at(801);
    EXPECT_EQ(a.dept, 1);
    EXPECT_EQ(a.code, "A-1");
    EXPECT_EQ(a.type, 1);
    EXPECT_EQ(a.price, 249);
    EXPECT_EQ(a.tax, 1);
    EXPECT_EQ(a.group, 2);
    EXPECT_EQ(a.name, "O'Brien's ham");
    EXPECT_EQ(a.tare, 1234);
    const StoredItem& b = stored.at(802);
    EXPECT_EQ(b.dept, 2);
    EXPECT_EQ(b.code, "B-2");
    EXPECT_EQ(b.type, 2);
    EXPECT_EQ(b.name, "Pears");
    EXPECT_EQ(b.itemNo, 99999999);
    EXPECT_EQ(stored.at(804).group, 3);
    EXPECT_EQ(stored.at(805).name, "Plain text");
    EXPECT_EQ(stored.at(806).dept, 1);
    EXPECT_EQ(stored.at(807).price, 250);
    EXPECT_EQ(stored.at(807).quantity, 12);
    EXPECT_EQ(stored.at(810).dept, 1); // department 0 is 1
    EXPECT_EQ(stored.at(810).name, "Last");
    // The first row of a key; the real row of 811, not the one whose department was raised to 1.
    EXPECT_EQ(stored.at(801).name, "O'Brien's ham");
    EXPECT_EQ(stored.at(811).name, "Real 811");
    EXPECT_EQ(stored.at(811).price, 2);
    EXPECT_EQ(stored.at(812).dept, 1);
    EXPECT_EQ(stored.at(812).name, "Raised 812");
}

TEST_F(NorvaleImportTest, WorkbookValuesTheFieldsCannotHoldAreListedNotChanged)
{
    const std::string book = road.Folder().Path("refusals.xlsx");
    ASSERT_EQ(0, std::system(("/usr/bin/python3 " NV_SOURCE_DIR "/tests/e2e/make_refusal_workbook.py " +
                              book + " " + road.Folder().Path("refusals.txt"))
                                 .c_str()));
    // The mapping dialog's items in the structure's order, each with its column.
    const std::string log = ImportAndSave(
        road, book,
        "dialog Excel Import|Items|Dept|PLU|Code|Type||Price|Tax|Group|Name|Item no|||Qty||||||||Pct tare",
        "box YES\nbox OK\nbox OK\n"); // Overwrite, the refusals, the save
    SCOPED_TRACE(log);
    const std::vector<std::string> expected = {
        "These values were not imported, because their fields cannot hold them as written (the other values "
        "were):",
        "row 2, column I (Item no): 123456789012 (the field takes 0 to 99999999)",
        "row 2, column J (Qty): 70000 (the field takes 0 to 9999)",
        "row 3, column E (Price): -5 (the field takes 0 to 9999999)",
        "row 3, column G (Group): 65537 (the field takes 0 to 65535)",
        "row 3, column J (Qty): -2 (the field takes 0 to 9999)",
        "row 3, column K (Pct tare): 12.5 (Percent tare is written without its decimal point (2 decimals: "
        "1234 "
        "for 12.34))",
        "row 4, column A (Dept): 65537 (the field takes 1 to 65535; the row was not imported)",
        "row 5, column C (Code): ABCDEFGHIJKLMNO (longer than the 10 bytes the field takes (15))",
        "row 5, column E (Price): 12345678 (the field takes 0 to 9999999)",
        "row 5, column H (Name): " + std::string(40, 'N') +
            "... (longer than the 100 bytes the field takes (143))",
        "row 6, column E (Price): #DIV/0! (an error value)",
        "row 6, column I (Item no): 1 299 (not a number)",
        "row 6, column J (Qty): 2,49 (not a number)",
        "row 7, column C (Code): TRUE (TRUE or FALSE; the field takes a text)",
        "row 7, column E (Price): €2.49 (not a number)",
        "row 7, column G (Group): abc (not a number)",
        "row 7, column H (Name): #N/A (an error value)",
        "row 7, column J (Qty): 2024-03-05 (a date; the field does not take dates)",
        "row 8, column H (Name): 2024-03-05 (a date; the field does not take dates)",
        "row 9, column B (PLU): 12.5 (the field takes whole numbers; the row was not imported)",
        "row 10, column A (Dept): abc (not a number; the row was not imported)",
        "row 11, column D (Type): #N/A (an error value; the row was not imported)",
        "row 13, column B (PLU): (empty) (no PLU number; the row was not imported)",
        "row 14, column E (Price): 12.99 (the field takes whole numbers)",
        "row 15, column B (PLU): 801 (the same item as row 2; the row was not imported)",
        "row 16, column A (Dept): -5 (read as 1, the same item as row 19; the row was not imported)",
        "row 17, column B (PLU): 0 (the field takes 1 to 999999; the row was not imported)",
        "row 18, column B (PLU): FALSE (the field takes 1 to 999999; the row was not imported)",
        "",
        "These values were imported changed, as their fields or the file's format take them:",
        "row 14, column A (Dept): 0 (read as 1)",
        "row 20, column A (Dept): -3 (read as 1)",
    };
    EXPECT_EQ(RefusalLines(log, road.Documents()), expected);
    const std::map<int, StoredItem> stored = StoredItems(road.Documents());
    ASSERT_NO_FATAL_FAILURE(ExpectStoredValues(stored));
    EXPECT_EQ(stored.at(802).tax, 1);      // TRUE
    EXPECT_EQ(stored.at(804).quantity, 1); // TRUE
    EXPECT_EQ(stored.at(806).tax, 0);      // FALSE
    EXPECT_EQ(stored.at(806).code, "");    // refused (TRUE) in a new item: no value
}

TEST_F(NorvaleImportTest, TextFileValuesTheFieldsCannotHoldAreListedNotChanged)
{
    const std::string text = road.Folder().Path("refusals.txt");
    ASSERT_EQ(0, std::system(("/usr/bin/python3 " NV_SOURCE_DIR "/tests/e2e/make_refusal_workbook.py " +
                              road.Folder().Path("refusals.xlsx") + " " + text)
                                 .c_str()));
    // The picker: the start row (after the heading line), then each field's "start,length" in the
    // structure's order.
    const std::string log =
        ImportAndSave(road, text,
                      "dialog Select|2|0,6|6,8|14,16|30,6||36,12|48,6|54,8|110,200|62,14|||"
                      "76,10||||||||86,8",
                      "box OK\nbox OK\n"); // the refusals, the save
    SCOPED_TRACE(log);
    const std::vector<std::string> expected = {
        "These values were not imported, because their fields cannot hold them as written (the other values "
        "were):",
        "line 2, Item number (Start 62, End 76): 123456789012 (the field takes 0 to 99999999)",
        "line 2, Quantity (Start 76, End 86): 70000 (the field takes 0 to 9999)",
        "line 3, Unit price (Start 36, End 48): -5 (the field takes 0 to 9999999)",
        "line 3, Tax rate (Start 48, End 54): TRUE (not a number)",
        "line 3, Group (Start 54, End 62): 65537 (the field takes 0 to 65535)",
        "line 3, Quantity (Start 76, End 86): -2 (the field takes 0 to 9999)",
        "line 3, Percent tare (Start 86, End 94): 12.5 (Percent tare is written without its decimal point (2 "
        "decimals: 1234 for 12.34))",
        "line 4, Department (Start 0, End 6): 65537 (the field takes 1 to 65535; the line was not imported)",
        "line 5, Item code (Start 14, End 30): ABCDEFGHIJKLMNO (longer than the 10 bytes the field takes "
        "(15))",
        "line 5, Unit price (Start 36, End 48): 12345678 (the field takes 0 to 9999999)",
        "line 5, Name (Start 110, End 310): " + std::string(40, 'N') +
            "... (longer than the 100 bytes the field takes (143))",
        "line 5, Quantity (Start 76, End 86): TRUE (not a number)",
        "line 6, Unit price (Start 36, End 48): #DIV/0! (not a number)",
        "line 6, Item number (Start 62, End 76): 1 299 (not a number)",
        "line 6, Quantity (Start 76, End 86): 2,49 (not a number)",
        "line 7, Unit price (Start 36, End 48): €2.49 (not a number)",
        "line 7, Tax rate (Start 48, End 54): FALSE (not a number)",
        "line 7, Group (Start 54, End 62): abc (not a number)",
        "line 7, Quantity (Start 76, End 86): 2024-03-05 (not a number)",
        "line 9, PLU No. (Start 6, End 14): 12.5 (the field takes whole numbers; the line was not imported)",
        "line 10, Department (Start 0, End 6): abc (not a number; the line was not imported)",
        "line 11, PLU type (Start 30, End 36): #N/A (not a number; the line was not imported)",
        "line 13, PLU No. (Start 6, End 14): (empty) (no PLU number; the line was not imported)",
        "line 14, Unit price (Start 36, End 48): 12.99 (the field takes whole numbers)",
        "line 15, PLU No. (Start 6, End 14): 801 (the same item as line 2; the line was not imported)",
        "line 16, Department (Start 0, End 6): -5 (read as 1, the same item as line 19; the line was not "
        "imported)",
        "line 17, PLU No. (Start 6, End 14): 0 (the field takes 1 to 999999; the line was not imported)",
        "line 18, PLU No. (Start 6, End 14): FALSE (not a number; the line was not imported)",
        "",
        "These values were imported changed, as their fields or the file's format take them:",
        "line 14, Department (Start 0, End 6): 0 (read as 1)",
        "line 20, Department (Start 0, End 6): -3 (read as 1)",
    };
    EXPECT_EQ(RefusalLines(log, road.Documents()), expected);
    const std::map<int, StoredItem> stored = StoredItems(road.Documents());
    ASSERT_NO_FATAL_FAILURE(ExpectStoredValues(stored));
    // In a text file these are texts: a name and an item code as written.
    EXPECT_EQ(stored.at(806).code, "TRUE");
    EXPECT_EQ(stored.at(806).name, "#N/A");
    EXPECT_EQ(stored.at(807).name, "2024-03-05");
}

// A ".plu" record, each field padded to its width and followed by a separator: PLU number, name,
// second name, unit price, field 16, field 13, item number, group, (unused).
std::string PluRecord(const std::string& plu, const std::string& name, const std::string& price,
                      const std::string& group = "1", const std::string& itemNo = "3")
{
    auto pad = [](std::string s, std::size_t w) {
        return s.append(w > s.size() ? w - s.size() : 0, ' ').substr(0, w);
    };
    return pad(plu, 4) + "|" + pad(name, 28) + "|" + pad("", 28) + "|" + pad(price, 8) + "|" + pad("12", 3) +
           "|" + pad("50", 4) + "|" + pad(itemNo, 6) + "|" + pad(group, 2) + "|" + pad("", 3) + "|\r\n";
}

// A ".plu" file in the real program: every field through the import's rule, one message listing each
// refused value, the key given twice, the PLU numbers that are no number and the records after the
// end marker; Save stores everything else as written.
TEST_F(NorvaleImportTest, PluFileValuesTheFieldsCannotHoldAreListedNotChanged)
{
    const std::string file = road.Folder().Path("items.plu");
    {
        std::ofstream out(file, std::ios::binary);
        out << PluRecord("901", "Tea", "1250", "2") << PluRecord("902", "Big", "99999999")
            << PluRecord("903", "Negative", "-100") << PluRecord("904", "Group", "1", "-1")
            << PluRecord("905", "Item number", "1", "1", "-7") << PluRecord("906", "Exponent", "1e15")
            << PluRecord("907", "Comma", "2,49")
            << PluRecord("908", "Euro",
                         "\xe2\x82\xac"
                         "2.49")
            << PluRecord("12ab", "Letters", "1") << PluRecord("", "Blank", "1")
            << PluRecord("901", "Again", "7") << PluRecord("0", "End", "1")
            << PluRecord("909", "After the end", "1");
    }
    const std::string log =
        ImportAndSave(road, file, "", "box OK\nbox OK\n", {901, 902, 903, 904, 905, 906, 907, 908});
    SCOPED_TRACE(log);
    const std::vector<std::string> expected = {
        "These values were not imported, because their fields cannot hold them as written (the other values "
        "were):",
        "record 2, Unit price: 99999999 (the field takes 0 to 9999999)",
        "record 3, Unit price: -100 (the field takes 0 to 9999999)",
        "record 4, Group: -1 (the field takes 0 to 65535)",
        "record 5, Item number: -7 (the field takes 0 to 99999999)",
        "record 6, Unit price: 1e15 (not a number)",
        "record 7, Unit price: 2,49 (not a number)",
        "record 8, Unit price: \xe2\x82\xac"
        "2.49 (not a number)",
        "record 9, PLU No.: 12ab (not a number; the record was not imported)",
        "record 10, PLU No.: (empty) (no PLU number; the record was not imported)",
        "record 11, PLU No.: 901 (the same item as record 1; the record was not imported)",
        "",
        "The PLU number 0 of record 12 ends the file: the 1 record after it was not read.",
    };
    EXPECT_EQ(RefusalLines(log, road.Documents()), expected);
    const std::map<int, StoredItem> stored = StoredItems(road.Documents());
    ASSERT_EQ(stored.size(), 8u);
    EXPECT_EQ(stored.at(901).name, "Tea");
    EXPECT_EQ(stored.at(901).price, 1250);
    EXPECT_EQ(stored.at(901).group, 2);
    EXPECT_EQ(stored.at(901).itemNo, 3);
    EXPECT_EQ(stored.at(902).price, 0); // refused: no value
    EXPECT_EQ(stored.at(902).name, "Big");
    EXPECT_EQ(stored.at(905).itemNo, 0);
}

// A semicolon file in the real program of a Hungarian shop: the same rule for every field, the
// format's own cuts listed, one row per key.
TEST(NorvaleImportHuTest, SemicolonFileValuesTheFieldsCannotHoldAreListedNotChanged)
{
    Road road{Road::Link::Tcp, "HU"};
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    const std::string file = road.Folder().Path("items.txt");
    {
        std::ofstream out(file, std::ios::binary);
        out << "a;b;921;Alma;12.0;T;x;03;y;z;30\r\n"
               "a;b;922;Korte;2,49;T;x;01\r\n"
               "a;b;923;Szilva;12.345;T;x;01\r\n"
               "a;b;924;Negativ;-5;T;x;01\r\n"
               "a;b;12.5;Tort;1;T;x;01\r\n"
               "a;b;925;Osztaly;1;T;x;123\r\n"
               "a;b;926;" +
                   std::string(60, 'n') +
                   ";1;T;x;01\r\n"
                   "a;b;927;Datum;1;T;x;01;y;z;50101\r\n"
                   "a;b;928;Emelt;1;T;x;-5\r\n"
                   "a;b;928;Valodi;1;T;x;01\r\n"
                   "a;b;921;Ujra;1;T;x;03\r\n"
                   "a;b;abc;Betu;1;T;x;01\r\n"
                   "a;b;929;Nulla;1;T;x;0\r\n"
                   "a;b;0;Vege\r\n"
                   "a;b;930;Utana\r\n";
    }
    const std::string log =
        ImportAndSave(road, file, "", "box OK\nbox OK\n", {921, 922, 923, 924, 925, 926, 927, 928, 929});
    SCOPED_TRACE(log);
    // The shipped structure and settings: prices without decimals, Sell-by days up to 999.
    const std::vector<std::string> expected = {
        "These values were not imported, because their fields cannot hold them as written (the other values "
        "were):",
        "line 2, field 5 (Unit price): 2,49 (not a number)",
        "line 3, field 5 (Unit price): 12.345 (more decimals than the 0 the field takes)",
        "line 4, field 5 (Unit price): -5 (the field takes 0 to 9999999)",
        "line 5, field 3 (PLU No.): 12.5 (the field takes whole numbers; the record was not imported)",
        "line 9, field 8 (Department): -5 (read as 1, the same item as line 10; the record was not imported)",
        "line 11, field 3 (PLU No.): 921 (the same item as line 1; the record was not imported)",
        "line 12, field 3 (PLU No.): abc (not a number; the record was not imported)",
        "",
        "These values were imported changed, as their fields or the file's format take them:",
        "line 6, field 8 (Department): 123 (read as 12: the department is the field's first two characters)",
        "line 7, field 4 (Name): " + std::string(40, 'n') + "... (cut to its first 40 characters)",
        "line 8, field 11 (Sell-by days): 50101 (read as 0: the field takes a date of 50100 at most)",
        "line 13, field 8 (Department): 0 (read as 1)",
        "",
        "The PLU number 0 of line 14 ends the file: the 1 line after it was not read.",
    };
    EXPECT_EQ(RefusalLines(log, road.Documents()), expected);
    const std::map<int, StoredItem> stored = StoredItems(road.Documents());
    ASSERT_EQ(stored.size(), 9u);
    EXPECT_EQ(stored.at(921).price, 12);
    EXPECT_EQ(stored.at(921).dept, 3);
    EXPECT_EQ(stored.at(922).price, 0);
    EXPECT_EQ(stored.at(923).price, 0);
    EXPECT_EQ(stored.at(925).dept, 12);
    EXPECT_EQ(stored.at(926).name, std::string(40, 'n'));
    EXPECT_EQ(stored.at(928).name, "Valodi");
    EXPECT_EQ(stored.at(929).dept, 1);
}

StoredItem Stored(int dept, int type, int price, int tax, int group, int itemNo, const std::string& code,
                  const std::string& name)
{
    return {.dept = dept,
            .type = type,
            .price = price,
            .tax = tax,
            .group = group,
            .itemNo = itemNo,
            .code = code,
            .name = name};
}

// The fixed style in the real program of a shop whose caption file switches the editor to its second
// main style (PLU_MAIN MAINSTYLE=1, the shipped file with that one line changed): Import asks for the
// style, the user takes the fixed one and maps the twelve items. One message lists each refused cell,
// the departments read as 1 and where the rows ended; Save stores every other value as written, and
// the imported rows replace the editor's items.
TEST(NorvaleImportFixedStyleTest, WorkbookValuesTheFieldsCannotHoldAreListedNotChanged)
{
    Road road{Road::Link::Tcp};
    road.RunFromOwnProgramFolder();
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    // The program folder's settings of its own (the mirror links them to the build's), the main style
    // switched.
    const std::string config = road.ProgramFolder() + "/config";
    fs::remove(config);
    fs::copy(NV_BIN_DIR "/config", config, fs::copy_options::recursive);
    const std::string captions = config + "/UN/orlenta_UN.cap";
    std::string text = nvtest::ReadFile(captions);
    const std::size_t at = text.find("\nMAINSTYLE=0");
    ASSERT_NE(at, std::string::npos) << "the shipped caption file sets the main style";
    text[at + std::string("\nMAINSTYLE=").size()] = '1';
    std::ofstream(captions, std::ios::binary | std::ios::trunc) << text;

    const std::string book = road.Folder().Path("fixed.xlsx");
    ASSERT_EQ(
        0,
        std::system(("/usr/bin/python3 " NV_SOURCE_DIR "/tests/e2e/make_fixed_workbook.py " + book).c_str()));
    const std::string log = ImportAndSave(
        road, book,
        "dialog Excel Import (like TB-1V1.7)|Fixed|Dept|PLU|Code|Type||Price|Tax|Group|Name|Item no||",
        "box OK\nbox OK\n", // the refusals, the save
        {701, 702, 703, 704, 705, 706, 707}, "dialog 엑셀 가져오기|0|0");
    SCOPED_TRACE(log);
    const std::vector<std::string> expected = {
        "These values were not imported, because their fields cannot hold them as written (the other values "
        "were):",
        "row 3, column E (Price): -5 (the field takes 0 to 9999999)",
        "row 3, column G (Group): 65537 (the field takes 0 to 65535)",
        "row 4, column C (Code): ABCDEFGHIJKLMNO (longer than the 10 bytes the field takes (15))",
        "row 4, column E (Price): 12.99 (the field takes whole numbers)",
        "row 4, column H (Name): " + std::string(40, 'N') +
            "... (longer than the 100 bytes the field takes (143))",
        "row 4, column I (Item no): 1 299 (not a number)",
        "row 5, column C (Code): TRUE (TRUE or FALSE; the field takes a text)",
        "row 5, column E (Price): #DIV/0! (an error value)",
        "row 5, column G (Group): abc (not a number)",
        "row 5, column H (Name): 2024-03-05 (a date; the field does not take dates)",
        "row 6, column B (PLU): (empty) (no PLU number; the row was not imported)",
        "row 7, column B (PLU): 0 (the field takes 1 to 999999; the row was not imported)",
        "row 8, column B (PLU): FALSE (the field takes 1 to 999999; the row was not imported)",
        "row 9, column B (PLU): 701 (the same item as row 2; the row was not imported)",
        "row 11, column A (Dept): -5 (read as 1, the same item as row 12; the row was not imported)",
        "row 14, column A (Dept): 65537 (the field takes 1 to 65535; the row was not imported)",
        "row 15, column B (PLU): 12.5 (the field takes whole numbers; the row was not imported)",
        "row 16, column D (Type): #N/A (an error value; the row was not imported)",
        "",
        "These values were imported changed, as their fields or the file's format take them:",
        "row 10, column A (Dept): 0 (read as 1)",
        "row 13, column A (Dept): -3 (read as 1)",
        "",
        "The import ended at row 17, whose first cell (column A) holds a date: 3 rows from there on that "
        "hold "
        "values were not read.",
    };
    EXPECT_EQ(RefusalLines(log, road.Documents()), expected);
    EXPECT_NE(log.find("dialog\t엑셀"), std::string::npos) << "the style was asked";

    // The imported rows replaced the demo items; each value the fields hold is stored as written, a
    // refused one left empty.
    const std::map<int, StoredItem> stored = StoredItems(road.Documents());
    ASSERT_EQ(stored.size(), 7u);
    // PLU number: department, PLU type, price, tax, group, item number, code, name.
    const std::pair<int, StoredItem> rows[] = {
        {701, Stored(1, 1, 249, 1, 2, 12345, "A-1", "Fixed apple")},
        {702, Stored(2, 2, 0, 1, 0, 99999999, "B-2", "Pears")},
        {703, Stored(1, 1, 0, 0, 3, 0, "", "")},
        {704, Stored(1, 1, 0, 0, 0, 0, "", "")},
        {705, Stored(1, 1, 7, 0, 0, 0, "", "Dept zero")},
        {706, Stored(1, 1, 2, 0, 0, 0, "", "Real 706")},
        {707, Stored(1, 1, 3, 0, 0, 0, "", "Raised 707")},
    };
    for (const auto& [plu, want] : rows) {
        SCOPED_TRACE(plu);
        ASSERT_EQ(stored.count(plu), 1u);
        const StoredItem& s = stored.at(plu);
        EXPECT_EQ(s.dept, want.dept);
        EXPECT_EQ(s.type, want.type);
        EXPECT_EQ(s.price, want.price);
        EXPECT_EQ(s.tax, want.tax);
        EXPECT_EQ(s.group, want.group);
        EXPECT_EQ(s.itemNo, want.itemNo);
        EXPECT_EQ(s.code, want.code);
        EXPECT_EQ(s.name, want.name);
    }
}

// ---------------------------------------------------------------------------------------------
// Imports that read nothing, and price lists imported as updates: the item database compared value
// by value with what it held before.

namespace {

// A workbook of text cells as a shop writes a price list: sheet "Prices", the first row its headers.
void WritePriceBook(const std::string& path, const std::vector<std::vector<std::string>>& rows)
{
    plat::WorkbookWriter book(path);
    ASSERT_TRUE(book.AddSheet("Prices")) << book.Error();
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].empty()) {
                ASSERT_TRUE(book.WriteText(static_cast<int>(r + 1), static_cast<int>(c + 1), rows[r][c]))
                    << book.Error();
            }
    ASSERT_TRUE(book.Close()) << book.Error();
}

// Every column ID001 to ID120 of every stored item as text, by department and PLU number.
using StoredRow = std::map<int, std::string>;
std::map<std::pair<int, int>, StoredRow> StoredRows(const std::string& documents)
{
    CADODatabase db(false);
    std::map<std::pair<int, int>, StoredRow> out;
    EXPECT_TRUE(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + documents +
                        "/ZEV/Norvale/Data/MAINDATA.MDB;Jet OLEDB:Database Password=dbk947;"));
    CADORecordset rs(&db, false);
    EXPECT_TRUE(rs.Open("SELECT * FROM PLU_DATA", CADORecordset::openQuery));
    for (; rs.IsOpen() && !rs.IsEof(); rs.MoveNext()) {
        StoredRow row;
        char name[8];
        for (int f = 1; f <= 120; ++f) {
            std::snprintf(name, sizeof name, "ID%03d", f);
            std::string value;
            if (rs.GetFieldValue(name, value))
                row[f] = value;
        }
        out[{std::atoi(row[1].c_str()), std::atoi(row[2].c_str())}] = row;
    }
    rs.Close();
    db.Close();
    return out;
}

std::vector<int> PluNumbersOf(const std::map<std::pair<int, int>, StoredRow>& rows)
{
    std::vector<int> plus;
    for (const auto& [key, row] : rows)
        plus.push_back(key.second);
    std::sort(plus.begin(), plus.end());
    return plus;
}

// Every stored item and value as expected; each difference named by its item and field.
void ExpectStoredRows(const std::map<std::pair<int, int>, StoredRow>& stored,
                      const std::map<std::pair<int, int>, StoredRow>& expected)
{
    EXPECT_EQ(PluNumbersOf(stored), PluNumbersOf(expected));
    for (const auto& [key, row] : expected) {
        const auto it = stored.find(key);
        if (it == stored.end())
            continue;
        for (const auto& [field, value] : row)
            EXPECT_EQ(it->second.count(field) ? it->second.at(field) : "(none)", value)
                << key.first << "/" << key.second << " field " << field;
    }
}

std::size_t Occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The first steps of a test of what an import keeps: once the editor shows its demo items, File >
// Save; once saved, `before` gets the items as stored, then File > Import.
void SaveThenImport(std::vector<Step>& steps, Road& road, std::map<std::pair<int, int>, StoredRow>& before)
{
    steps.push_back({"the editor shows its demo items",
                     [] { return ItemGrid() && ItemGrid()->GetItemCount() > 3; },
                     [] { ChooseMenu(ID_FILE_SAVE); }});
    steps.push_back({"the first save is completed",
                     [&road] { return Occurrences(road.PromptLog(), "Save is completed!") == 1; },
                     [&road, &before] {
                         before = StoredRows(road.Documents());
                         ChooseMenu(ID_FILE_IMPORT);
                     }});
}

} // namespace

// Overwrite imports that read no item, in the real program: a price list with only its header row,
// one whose every row is refused, and a position-layout text file of blank and refused lines. Each
// says that the editor's items were kept and keeps them; Save stores the items the editor had.
TEST_F(NorvaleImportTest, AnImportThatReadsNoItemKeepsTheEditorsItems)
{
    const std::string headerOnly = road.Folder().Path("header-only.xlsx");
    const std::string allRefused = road.Folder().Path("all-refused.xlsx");
    const std::string text = road.Folder().Path("refused.txt");
    const std::vector<std::string> header = {"1.Department", "2.PLU No.", "10.Name", "6.Unit price"};
    ASSERT_NO_FATAL_FAILURE(WritePriceBook(headerOnly, {header}));
    ASSERT_NO_FATAL_FAILURE(
        WritePriceBook(allRefused, {header, {"1", "abc", "Apples", "100"}, {"1", "0", "Pears", "200"}}));
    std::ofstream(text, std::ios::binary) << "01 abcdef Apples\r\n\r\n   \r\n01 000000 Pears\r\n";

    // The items as Save stores them, before any import.
    std::map<std::pair<int, int>, StoredRow> before;
    const char* const kKept = "No item was read from the ";
    const char* const kSaved = "Save is completed!";
    std::vector<Step> steps;
    SaveThenImport(steps, road, before);
    for (std::size_t done = 1; done <= 3; ++done)
        steps.push_back({"import " + std::to_string(done) + " kept the items",
                         [this, done, &before, kKept] {
                             return Occurrences(road.PromptLog(), kKept) == done &&
                                    GridPluNumbers().size() == before.size();
                         },
                         [done] { ChooseMenu(done < 3 ? ID_FILE_IMPORT : ID_FILE_SAVE); }});
    steps.push_back({"the save is completed",
                     [this, kSaved] { return Occurrences(road.PromptLog(), kSaved) == 2; },
                     [] { wxTheApp->GetTopWindow()->Close(); }});
    // The mapping: the sheet, then a column for Department, PLU No., Unit price and Name (the items
    // in the structure's order); the picker: the start row, then Department and PLU No.'s ranges.
    const std::string mapping = "dialog Excel Import|Prices|Department|PLU No.||||Unit price|||Name\n";
    ASSERT_EQ(road.Run(std::move(steps), "box OK\nfile " + headerOnly + "\n" + mapping + "box YES\nbox OK\n" +
                                             "file " + allRefused + "\n" + mapping + "box YES\nbox OK\n" +
                                             "file " + text + "\ndialog Select|1|0,2|3,6\nbox OK\nbox OK\n"),
              0);
    const std::string log = road.PromptLog();
    SCOPED_TRACE(log);
    ASSERT_GT(before.size(), 3u);
    EXPECT_EQ(Occurrences(log, "No item was read from the workbook: the editor's items were kept."), 2u);
    EXPECT_EQ(Occurrences(log, "No item was read from the file: the editor's items were kept."), 1u);
    EXPECT_NE(log.find("row 2, column B (PLU No.): abc (not a number; the row was not imported)"),
              std::string::npos);
    EXPECT_NE(log.find("line 1, PLU No. (Start 3, End 9): abcdef (not a number; the line was not imported)"),
              std::string::npos);
    EXPECT_NE(log.find("line 3, PLU No. (Start 3, End 9): 000000 (the field takes 1 to 999999; the line was "
                       "not imported)"),
              std::string::npos);
    EXPECT_EQ(log.find("Save changes?"), std::string::npos);
    ExpectStoredRows(StoredRows(road.Documents()), before);
}

// A price list imported as an update, in the real program: the found items change in their prices
// only (an empty department or PLU type cell keeps the item's own: the count items stay count items,
// the item found under department 1 keeps its department); a new item gets department and PLU type
// 1 where its cells are empty. Every other value of every stored item is as it was.
TEST_F(NorvaleImportTest, AnUpdateChangesOnlyTheFieldsOfItsColumns)
{
    const std::string book = road.Folder().Path("prices.xlsx");
    // 491 and 492 are count items of department 6, 11 a weight item of department 1.
    ASSERT_NO_FATAL_FAILURE(WritePriceBook(book, {{"2.PLU No.", "1.Department", "4.PLU type", "6.Unit price"},
                                                  {"491", "6", "", "150"},
                                                  {"492", "6", "", "160"},
                                                  {"11", "", "", "3000"},
                                                  {"9999", "", "", "500"}}));
    // The items as Save stores them, before the import.
    std::map<std::pair<int, int>, StoredRow> before;
    const char* const kSaved = "Save is completed!";
    std::vector<Step> steps;
    SaveThenImport(steps, road, before);
    steps.push_back({"the grid shows the new item too",
                     [&before] { return GridPluNumbers().size() == before.size() + 1; },
                     [] { ChooseMenu(ID_FILE_SAVE); }});
    steps.push_back({"the save is completed",
                     [this, kSaved] { return Occurrences(road.PromptLog(), kSaved) == 2; },
                     [] { wxTheApp->GetTopWindow()->Close(); }});
    ASSERT_EQ(
        road.Run(std::move(steps), "box OK\nfile " + book +
                                       "\ndialog Excel Import|Prices|Department|PLU No.||PLU type||Unit "
                                       "price\nbox NO\nbox OK\n"),
        0);
    const std::string log = road.PromptLog();
    SCOPED_TRACE(log);
    EXPECT_NE(log.find("Do you want to Update or Overwrite"), std::string::npos);
    EXPECT_EQ(log.find("These values"), std::string::npos) << "nothing was refused";
    ASSERT_EQ(before.count({6, 491}) + before.count({6, 492}) + before.count({1, 11}), 3u);
    ASSERT_EQ(before.at({6, 491}).at(4), "2");
    ASSERT_EQ(before.at({1, 11}).at(4), "1");
    std::map<std::pair<int, int>, StoredRow> expected = before;
    expected.at({6, 491})[6] = "150";
    expected.at({6, 492})[6] = "160";
    expected.at({1, 11})[6] = "3000";
    std::map<std::pair<int, int>, StoredRow> after = StoredRows(road.Documents());
    ASSERT_EQ(after.count({1, 9999}), 1u) << "the new item, department 1";
    const StoredRow added = after.at({1, 9999});
    after.erase({1, 9999});
    EXPECT_EQ(added.at(4), "1");
    EXPECT_EQ(added.at(6), "500");
    ExpectStoredRows(after, expected);
}

namespace {

// Drops files on the item editor as the desktop does: the drop event to the editor's window (the
// first of the grid's parents that takes it).
void DropOnEditor(const std::vector<std::string>& paths)
{
    auto* files = new wxString[paths.size()]; // the event owns them
    for (std::size_t i = 0; i < paths.size(); ++i)
        files[i] = wxString::FromUTF8(paths[i]);
    wxDropFilesEvent drop(wxEVT_DROP_FILES, static_cast<int>(paths.size()), files);
    for (wxWindow* w = ItemGrid(); w; w = w->GetParent()) {
        drop.SetEventObject(w);
        if (w->GetEventHandler()->ProcessEvent(drop))
            return;
    }
    ADD_FAILURE() << "no window of the editor takes dropped files";
}

} // namespace

// A price list dropped on the editor, in the real program: its prices change the items and the
// editor is marked changed, so that closing asks to save them; a dropped file that is not a workbook
// is not imported, and the message names the files Import reads.
TEST_F(NorvaleImportTest, ADroppedPriceListMarksTheEditorChanged)
{
    const std::string book = road.Folder().Path("dropped.xlsx");
    const std::string csv = road.Folder().Path("prices.csv");
    ASSERT_NO_FATAL_FAILURE(
        WritePriceBook(book, {{"2.PLU No.", "1.Department", "6.Unit price"}, {"491", "6", "777"}}));
    std::ofstream(csv) << "491;777\n";
    std::vector<Step> steps;
    steps.push_back({"the editor shows its demo items",
                     [] { return ItemGrid() && ItemGrid()->GetItemCount() > 3; },
                     [book] { DropOnEditor({book}); }});
    steps.push_back({"the grid shows the dropped price",
                     [] {
                         wxListCtrl* grid = ItemGrid();
                         const int price = ColumnOf(grid, "Unit price");
                         const std::vector<int> plus = GridPluNumbers();
                         for (long r = 0; price >= 0 && r < grid->GetItemCount(); ++r)
                             if (plus[static_cast<std::size_t>(r)] == 491)
                                 return grid->GetItemText(r, price).utf8_string() == "777";
                         return false;
                     },
                     [csv] { DropOnEditor({csv}); }});
    steps.push_back(
        {"the dropped text file is refused",
         [this] { return road.PromptLog().find("prices.csv\" was not imported") != std::string::npos; },
         [] { wxTheApp->GetTopWindow()->Close(); }});
    // The mapping, Update, the refusal of the text file, "Save changes?" Yes, the save's message.
    ASSERT_EQ(road.Run(std::move(steps), "dialog Excel Import|Prices|Department|PLU No.||||Unit price\nbox "
                                         "NO\nbox OK\nbox YES\nbox OK\n"),
              0);
    const std::string log = road.PromptLog();
    SCOPED_TRACE(log);
    EXPECT_NE(
        log.find("\"prices.csv\" was not imported: Import reads workbooks (.xls, .xlsx), .plu files and "
                 "text files (.txt, .dat); a file dropped on the editor is imported when it is a workbook."),
        std::string::npos);
    EXPECT_NE(log.find("Save changes?"), std::string::npos);
    EXPECT_NE(log.find("Save is completed!"), std::string::npos);
    const auto stored = StoredRows(road.Documents());
    ASSERT_EQ(stored.count({6, 491}), 1u);
    EXPECT_EQ(stored.at({6, 491}).at(6), "777");
    EXPECT_EQ(stored.at({6, 491}).at(4), "2");
}
