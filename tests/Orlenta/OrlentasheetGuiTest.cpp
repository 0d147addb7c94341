// The sheet's window under Xvfb on the shipped defaults (the program folder's configuration, the
// template database copied into a documents folder of its own): it fills the host window, its
// title counts the items of the database, and a picture of it is saved in $NORVALE_TEST_OUTPUT.
#include "Orlenta/OrlentaApp.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "Orlenta/sheet/SheetView.h"
#include "common/include/PluginApi.h"
#include "platform/FakeUi.h"
#include "tests/Orlenta/OrlentaTestSupport.h"
#include "tests/WxTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orltest;
namespace fs = std::filesystem;

namespace {

const auto* g_env =
    ::testing::AddGlobalTestEnvironment(new wxtest::Environment("orlenta_OrlentasheetGuiTest"));

std::string OutputFolder()
{
    const char* out = std::getenv("NORVALE_TEST_OUTPUT");
    const std::string folder = out ? out : (std::string(NV_TEST_DIR) + "/output");
    fs::create_directories(folder);
    return folder;
}

long CountItems(const std::string& db)
{
    return static_cast<long>(ReadItems(db, "ID002").size());
}

TEST(OrlentasheetGuiTest, TheSheetFillsTheHostAndCountsTheItems)
{
    Folders f;
    plat::ScopedFakeUi ui;
    // The shipped user configuration and database, as the main program's first start copies them.
    const std::string templ = std::string(NV_BIN_DIR) + "/AllUserDocumentFiles/ZEV/Norvale";
    fs::copy(templ, f.Docs() + "/ZEV/Norvale",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string db = f.DataFolder() + "/MAINDATA.MDB";
    ASSERT_TRUE(fs::exists(db));

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Norvale", wxDefaultPosition, wxSize(1000, 700));
    auto* host = new wxPanel(frame, wxID_ANY);
    frame->Show();
    frame->Raise();
    wxtest::RunWxUntil([&] { return host->GetClientSize().GetWidth() > 100; });

    COrlentaApp app;
    app.SetViewFactory(&CreateOrlentasheetWnd);
    CODE_HOST_WINDOW record{host, 0};
    app.SetWindow(&record, host, 0);
    app.SetRoot(NV_BIN_DIR);
    app.SetMyDocumentPath(f.Docs().c_str());
    app.CodeInit();
    app.CodeSize();
    ASSERT_NE(app.Sheet(), nullptr);
    ASSERT_NE(app.View(), nullptr);
    EXPECT_TRUE(app.Sheet()->IsDatabaseOpen());
    EXPECT_TRUE(ui.Prompts().empty());

    const long items = CountItems(db);
    EXPECT_EQ(app.Sheet()->RowCount(), static_cast<std::size_t>(items));
    EXPECT_EQ(app.Sheet()->SheetTitle(), "PLU Editor (" + std::to_string(items) + ")");
    EXPECT_EQ(frame->GetTitle().ToStdString(), "Norvale - [" + db + "]");

    wxWindow* sheet = host->FindWindow(4000);
    ASSERT_NE(sheet, nullptr);
    wxtest::RunWxUntil([&] { return sheet->IsShownOnScreen(); });
    EXPECT_EQ(sheet->GetSize(), host->GetClientSize());
    wxWindow* title = sheet->FindWindow(IDC_SHEET_TITLE);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetLabel().ToStdString(), app.Sheet()->SheetTitle());

    // A larger host: CodeSize makes the sheet follow.
    frame->SetSize(1100, 760);
    wxtest::RunWxUntil([&] { return host->GetClientSize().GetWidth() > 1050; });
    app.CodeSize();
    EXPECT_EQ(sheet->GetSize(), host->GetClientSize());

    // The picture once the sheet is drawn: its title bar's colour near the top left of the sheet.
    wxPoint at;
    wxImage image;
    auto last = std::chrono::steady_clock::now();
    auto drawn = [&] {
        // A look every 200 ms; the events in between paint the window.
        if (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(200))
            return false;
        last = std::chrono::steady_clock::now();
        frame->Raise();
        frame->Refresh();
        frame->Update();
        at = sheet->GetScreenPosition() - frame->GetScreenPosition() + wxPoint(3, 3);
        image = wxtest::Capture(frame);
        return image.IsOk() && wxColour(image.GetRed(at.x, at.y), image.GetGreen(at.x, at.y),
                                        image.GetBlue(at.x, at.y)) == wxColour(8, 30, 115);
    };
    wxtest::RunWxUntil(drawn);
    ASSERT_TRUE(image.IsOk());
    EXPECT_TRUE(image.SaveFile(OutputFolder() + "/orlenta_sheet.png", wxBITMAP_TYPE_PNG));
    EXPECT_EQ(wxColour(image.GetRed(at.x, at.y), image.GetGreen(at.x, at.y), image.GetBlue(at.x, at.y)),
              wxColour(8, 30, 115))
        << "the title bar is not drawn";

    // The Select button of the range edits (6091, 6092, 6093) checks the items numbered from the
    // first item's number to two above it, the edits in either order.
    const CPluGrid& grid = app.Sheet()->PluGrid();
    ASSERT_GT(grid.ItemCount(), 0u);
    const int low = std::atoi(grid.Item(0).row->GetString(2).c_str());
    auto* from = dynamic_cast<wxTextCtrl*>(sheet->FindWindow(IDC_RANGE_FROM));
    auto* to = dynamic_cast<wxTextCtrl*>(sheet->FindWindow(IDC_RANGE_TO));
    auto* select = dynamic_cast<wxButton*>(sheet->FindWindow(IDC_RANGE_BUTTON));
    ASSERT_TRUE(from && to && select);
    from->ChangeValue(std::to_string(low + 2));
    to->ChangeValue(std::to_string(low));
    wxCommandEvent click(wxEVT_BUTTON, IDC_RANGE_BUTTON);
    click.SetEventObject(select);
    select->GetEventHandler()->ProcessEvent(click);
    int inRange = 0;
    for (std::size_t i = 0; i < grid.ItemCount(); ++i) {
        const int plu = std::atoi(grid.Item(i).row->GetString(2).c_str());
        if (plu >= low && plu <= low + 2) {
            ++inRange;
            EXPECT_TRUE(grid.IsRowChecked(i)) << plu;
        }
    }
    EXPECT_GT(inRange, 0);
    EXPECT_EQ(grid.CountCheckedPluRows(), inRange);

    app.CodeExit();
    EXPECT_EQ(host->FindWindow(4000), nullptr);
    frame->Destroy();
    wxtest::RunWxUntil([] { return true; });
}

} // namespace
