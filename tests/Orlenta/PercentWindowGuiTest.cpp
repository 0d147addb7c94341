// The modeless percent window of work inside the editor, under Xvfb: the editor-only Delete All
// opens it over its parent and it hides itself once the work is done; part-way it shows its title
// and bar (a picture is saved in $NORVALE_TEST_OUTPUT), and its button ends it.
#include "Orlenta/transfer/TransferDialogsWnd.h"
#include "common/progress/CommProgressWnd.h"
#include "platform/FakeUi.h"
#include "tests/Orlenta/TransferFakes.h"
#include "tests/WxTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <wx/frame.h>

namespace {

const auto* g_env =
    ::testing::AddGlobalTestEnvironment(new wxtest::Environment("orlenta_PercentWindowGuiTest"));

void Report(ITransferProgress* window, int code, int value)
{
    CommStatusRecord r;
    r.nCode = code;
    r.nValue = value;
    window->OnProgress(COMM_PROGRESS_PERCENT, r);
}

TEST(PercentWindowGuiTest, DeleteAllInTheEditorShowsThePercentWindowUntilTheWorkIsDone)
{
    plat::ScopedFakeUi ui;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Norvale", wxDefaultPosition, wxSize(640, 480));
    frame->Show();
    {
        CTransferDialogsWnd dialogs(frame);
        nvtest::FakeHost host;
        CTransferEngine engine(host);
        nvtest::FakeItems items;
        for (int p = 1; p <= 300; ++p)
            items.Add(p, "Item " + std::to_string(p));
        engine.SetItems(&items);
        engine.SetDialogs(&dialogs);

        ui.QueueAnswer(plat::IDYES);
        ASSERT_EQ(engine.DeleteAll(false), 1);
        EXPECT_TRUE(items.rows.empty());
        CCommProgressWnd* window = dialogs.PercentWnd();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->IsShown());
        EXPECT_EQ(window->GetParent(), frame);
        EXPECT_EQ(dialogs.PercentModel().Status(), "Delete all PLU");
        EXPECT_EQ(dialogs.PercentModel().Bar(), 100);
        wxtest::RunWxUntil([&] { return !window->IsShown(); });
        EXPECT_FALSE(window->IsShown()) << "the window hides itself once the work is done";

        // Part-way through other work: the same window again, with its title and the bar at 40 %.
        ITransferProgress* percent = dialogs.PercentWindow("Reading PLU...");
        ASSERT_EQ(dialogs.PercentWnd(), window);
        Report(percent, COMM_CODE_START, 300);
        Report(percent, COMM_CODE_STEP, 40);
        EXPECT_TRUE(window->IsShown());
        auto* status = dynamic_cast<wxStaticText*>(window->FindWindow(1028));
        auto* bar = dynamic_cast<wxGauge*>(window->FindWindow(1027));
        ASSERT_NE(status, nullptr);
        ASSERT_NE(bar, nullptr);
        wxtest::RunWxUntil([&] { return bar->GetValue() == 40; });
        EXPECT_EQ(status->GetLabel(), "Reading PLU...");
        EXPECT_EQ(bar->GetValue(), 40);
        // The picture once the window is drawn: the window's background, not the screen's black.
        auto last = std::chrono::steady_clock::now();
        wxtest::RunWxUntil([&] {
            if (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(200))
                return false;
            last = std::chrono::steady_clock::now();
            window->Refresh();
            window->Update();
            const wxImage image = wxtest::Capture(window);
            return image.IsOk() && image.GetRed(4, 4) + image.GetGreen(4, 4) + image.GetBlue(4, 4) > 150;
        });
        wxtest::SavePicture(window, "orlenta_percent_window.png");

        // The button ends it: the work is told (0) and the window hides.
        int told = -1;
        auto* model = dynamic_cast<CCommProgressModel*>(percent);
        ASSERT_NE(model, nullptr);
        model->SetNotify([&](int n) { told = n; });
        auto* button = dynamic_cast<wxButton*>(window->FindWindow(wxID_CANCEL));
        ASSERT_NE(button, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
        EXPECT_EQ(told, 0);
        EXPECT_FALSE(window->IsShown());
    }
    frame->Destroy();
}

} // namespace
