// The import dialogs' windows under Xvfb: the column mapping dialog 6003 on a workbook's headers
// and the field picker 129 on a loaded text file, with a range taken from the sample; pictures are
// saved in $NORVALE_TEST_OUTPUT.
#include "Orlenta/import/ImportDialogsWnd.h"
#include "platform/FakeUi.h"
#include "platform/workbook/Workbook.h"
#include "tests/Orlenta/OrlentaTestSupport.h"
#include "tests/WxTestSupport.h"

#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

using namespace orltest;

namespace {

// Runs the events for a while, so that a window is drawn before its picture is taken.
void Settle(int ms)
{
    bool done = false;
    wxTimer settle;
    settle.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { done = true; });
    settle.StartOnce(ms);
    wxtest::RunWxUntil([&] { return done; });
}

const auto* g_env =
    ::testing::AddGlobalTestEnvironment(new wxtest::Environment("orlenta_ImportDialogsGuiTest"));

TEST(ImportDialogsGui, ColumnMappingDialogOnAWorkbook)
{
    Folders f;
    plat::FakeUi ui;
    plat::SetUi(&ui);
    ASSERT_EQ(
        0, std::system(("/usr/bin/python3 " NV_SOURCE_DIR "/tests/Orlenta/import/make_import_workbooks.py " +
                        f.Path() + "/books")
                           .c_str()));
    CJDlgSelectImport core;
    core.m_strFileName = "import.xlsx";
    core.m_strRootPath = f.Prog();
    core.ResetColumnNumbers();
    core.m_items = {{1, "Dept"},  {2, "PLU No"}, {4, "Type"},
                    {6, "Price"}, {10, "Name"},  {16, "Sell-by date"}};
    auto book = plat::Workbook::Open(f.Path() + "/books/import.xlsx");
    for (int s = 1; s <= book->SheetCount(); ++s) {
        core.m_sheetNames.push_back(book->SheetName(s));
        std::vector<ImportHeader> headers;
        const plat::CellRange header = book->ReadRange(s, 1, 1, 1, 78);
        for (const auto& e : header.Entries())
            headers.push_back({e.cell.text, e.column});
        core.m_headers.push_back(headers);
    }
    core.OnInitDialog();
    core.OnDefault();
    auto* dlg = new CJDlgSelectImportWnd(nullptr, core, "Excel Import");
    dlg->Show();
    wxtest::RunWxUntil([&] { return dlg->IsShownOnScreen(); });
    auto* columns = static_cast<wxListBox*>(dlg->FindWindow(6050));
    auto* items = static_cast<wxListCtrl*>(dlg->FindWindow(6051));
    ASSERT_TRUE(columns && items);
    EXPECT_EQ(7u, columns->GetCount()); // the header row's non-empty cells
    EXPECT_EQ("Name", items->GetItemText(4, 1));
    EXPECT_EQ("PLU No", items->GetItemText(1, 1));
    Settle(500);
    wxtest::SavePicture(dlg, "orlenta_import_mapping.png");
    dlg->Destroy();
    plat::SetUi(nullptr);
}

TEST(ImportDialogsGui, FieldPickerWithALoadedFile)
{
    Folders f;
    plat::FakeUi ui;
    plat::SetUi(&ui);
    CTxtParse core;
    core.m_fields = {
        {1, "Dept", 0, 0, 0}, {2, "PLU No", 0, 0, 0}, {10, "Comm. Name(1)", 0, 0, 0}, {6, "Price", 0, 0, 0}};
    core.SetTextFile(f.Write("items.txt", "01 000101 Apples     0250\r\n03 000102 Pears      0099\r\n"));
    core.OnInitDialog();
    core.OnClickFieldList(1);
    core.TakeSelection(3, 9);
    core.OnClickFieldList(2);
    auto* dlg = new CTxtParseWnd(nullptr, core);
    dlg->Show();
    wxtest::RunWxUntil([&] { return dlg->IsShownOnScreen(); });
    auto* sample = static_cast<wxTextCtrl*>(dlg->FindWindow(1002));
    auto* fields = static_cast<wxListCtrl*>(dlg->FindWindow(1011));
    ASSERT_TRUE(sample && fields);
    EXPECT_EQ("01 000101 Apples     0250", sample->GetValue().utf8_string());
    EXPECT_EQ("9", fields->GetItemText(1, 3));
    // A selection in the sample becomes the selected row's range (the view's mouse-up handler).
    sample->SetSelection(10, 20);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetEventObject(sample);
    sample->GetEventHandler()->ProcessEvent(up);
    wxtest::RunWxUntil([&] { return fields->GetItemText(2, 4) == "10"; });
    EXPECT_EQ("10", fields->GetItemText(2, 2));
    EXPECT_TRUE(core.IsInAssignedRange(12));
    Settle(500);
    wxtest::SavePicture(dlg, "orlenta_field_picker.png");
    dlg->Destroy();
    plat::SetUi(nullptr);
}

// An assignment made below the mapping list's first screen leaves the list where it was: the row
// that got its column and the next one (the current row now) stay in view.
TEST(ImportDialogsGui, MappingListKeepsItsPlaceAfterAnAssignment)
{
    Folders f;
    plat::FakeUi ui;
    plat::SetUi(&ui);
    CJDlgSelectImport core;
    core.m_strFileName = "items.xlsx";
    core.m_strRootPath = f.Prog();
    core.ResetColumnNumbers();
    for (int i = 1; i <= 60; ++i)
        core.m_items.push_back({i, "Field " + std::to_string(i)});
    core.m_sheetNames = {"Sheet1"};
    core.m_headers = {{{"Dept", 1}, {"PLU No", 2}, {"Name", 3}}};
    core.OnInitDialog();
    auto* dlg = new CJDlgSelectImportWnd(nullptr, core, "Excel Import");
    dlg->Show();
    wxtest::RunWxUntil([&] { return dlg->IsShownOnScreen(); });
    auto* columns = static_cast<wxListBox*>(dlg->FindWindow(6050));
    auto* items = static_cast<wxListCtrl*>(dlg->FindWindow(6051));
    wxWindow* assign = dlg->FindWindow(6052);
    ASSERT_TRUE(columns && items && assign);
    ASSERT_EQ(60, items->GetItemCount());
    items->EnsureVisible(45);
    Settle(200);
    const long top = items->GetTopItem();
    ASSERT_GT(top, 30) << "the list did not scroll";

    // Row 40 chosen with the mouse, the sheet's column "PLU No" chosen, then ">".
    items->SetItemState(40, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                        wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    ASSERT_EQ(40, core.CurrentRow());
    columns->SetSelection(1);
    wxCommandEvent chosen(wxEVT_LISTBOX, columns->GetId());
    chosen.SetInt(1);
    chosen.SetEventObject(columns);
    columns->GetEventHandler()->ProcessEvent(chosen);
    wxCommandEvent press(wxEVT_BUTTON, assign->GetId());
    press.SetEventObject(assign);
    assign->GetEventHandler()->ProcessEvent(press);
    Settle(200);

    EXPECT_EQ("PLU No", items->GetItemText(40, 1));
    EXPECT_EQ(41, core.CurrentRow());
    EXPECT_TRUE(items->GetItemState(41, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED);
    EXPECT_EQ(top, items->GetTopItem()) << "the list jumped";
    EXPECT_EQ(1, columns->GetSelection());
    wxtest::SavePicture(dlg, "orlenta_import_mapping_scrolled.png");
    dlg->Destroy();
    plat::SetUi(nullptr);
}

// The field picker's ruler gives a double-width character (Chinese, Japanese, Korean) its width, as
// the sample above it shows it: no character is drawn over its neighbour.
TEST(ImportDialogsGui, FieldPickerRulerGivesWideCharactersTheirWidth)
{
    Folders f;
    plat::FakeUi ui;
    plat::SetUi(&ui);
    CTxtParse core;
    core.m_fields = {{1, "Dept", 0, 0, 0}, {2, "PLU No", 0, 0, 0}, {10, "Comm. Name(1)", 0, 0, 0}};
    const std::string line =
        "01 000101 \xE6\x9D\xB1\xE4\xBA\xAC\xE3\x83\xA9\xE3\x83\xBC\xE3\x83\xA1\xE3\x83\xB3 "
        "\xEA\xB9\x80\xEC\xB9\x98 0250"; // 東京ラーメン 김치
    core.SetTextFile(f.Write("items.txt", line + "\n"));
    core.OnInitDialog();
    core.OnClickFieldList(2);
    core.TakeSelection(10, 16);
    auto* dlg = new CTxtParseWnd(nullptr, core);
    dlg->Show();
    wxtest::RunWxUntil([&] { return dlg->IsShownOnScreen(); });
    Settle(300);

    const wxString shown = wxString::FromUTF8(line);
    const std::vector<int> places = dlg->RulerPlaces();
    ASSERT_GE(places.size(), shown.length());
    wxClientDC dc(dlg->FindWindow(1032));
    dc.SetFont(static_cast<wxTextCtrl*>(dlg->FindWindow(1002))->GetFont());
    for (std::size_t i = 0; i + 1 < shown.length(); ++i) {
        if (shown[i] == ' ')
            continue; // nothing drawn (its width follows its neighbours' font, as in the sample)
        const int width = dc.GetTextExtent(wxString(shown[i])).x;
        EXPECT_GE(places[i + 1] - places[i], width) << "character " << i << " is drawn over the next";
    }
    // A wide character takes about two places of a narrow one.
    const int narrow = places[1] - places[0];
    const int wide = places[11] - places[10];
    EXPECT_GE(wide, narrow * 3 / 2);
    wxtest::SavePicture(dlg, "orlenta_field_picker_wide.png");
    dlg->Destroy();
    plat::SetUi(nullptr);
}

} // namespace
