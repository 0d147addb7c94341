// The put run's progress dialog under Xvfb: a Multi Download of 20 items to two scales through the
// real uploader (dry run, the second scale refusing its fifth record), the rows drawn by the wx view
// of the shared progress model; a picture of the dialog is saved in $NORVALE_TEST_OUTPUT.
#include "common/progress/CommStatusWnd.h"
#include "main/data/MenuData.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/WxTestSupport.h"
#include "tests/main/data/DataTestSupport.h"

#include <gtest/gtest.h>

using namespace datatest;

namespace {

// Runs one put run from the hand-over of scales and items to the closed transmit log.
// StartPutDownload calls the dialog runner, and the window made there sends its notices to the
// view target, which passes them to the data manager: one names the progress window, another
// starts the uploader. The uploader's reports return through the same target as copy-data and
// reach the rows through the shared model. The target must therefore be attached, and the runner
// set, before the run starts.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new wxtest::RouterEnvironment("main_PutRunGuiTest"));

TEST(PutRunGuiTest, TheProgressDialogWithTwoScales)
{
    Folders f;
    plat::ScopedFakeUi ui;
    // Names the second address below, so row 0 is expected to complete and row 1 to fail.
    nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", "fail:127.0.0.3@5"};
    ASSERT_TRUE(plat::Ini::WriteString((f.Program() / "config" / "Scheduler.cfg").string(), "ENVIRONMENT",
                                       "FOLDER_LOG", (f.Root() / "Log").string()));
    fs::create_symlink(fs::path(NV_BIN_DIR) / "roz.ero", f.Program() / "roz.ero");
    CMenuData data(CSettings::For(f.Program().string(), f.Documents().string()));
    data.InitScheduler();
    // Declared after data, which the handler captures by reference, so it is destroyed first.
    plat::MessageTarget view([&](unsigned msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        if (msg == WM_COMM_NOTIFY && w == 10)
            data.SetProgressWindow(static_cast<plat::Handle>(l));
        else if (msg == WM_COMM_NOTIFY && w == 1)
            data.StartPutExe(2);
        else if (msg == plat::WM_COPYDATA) {
            const auto* cds = reinterpret_cast<const plat::CopyDataStruct*>(l);
            data.OnPutCopyData(cds->lpData, cds->cbData);
        }
        return 1;
    });
    data.Attach(view.handle(), nullptr);
    std::vector<DownloadScaleEntry> scales(2);
    const char* addresses[2] = {"127.0.0.2", "127.0.0.3"};
    for (int i = 0; i < 2; ++i) {
        // Zeroing first keeps the address terminated, as strncpy copies at most one byte less than
        // the field. The port stays 0.
        std::memset(&scales[i], 0, sizeof scales[i]);
        scales[i].byLinkKind = 1;
        std::strncpy(scales[i].szAddress, addresses[i], sizeof scales[i].szAddress - 1);
        scales[i].nModel = 300;
    }
    data.SetScaleList(scales);
    std::vector<PluRow> rows(20);
    for (int i = 0; i < 20; ++i) {
        rows[i].Set(1, "1");
        rows[i].Set(2, std::to_string(i + 1));
        rows[i].Set(3, "Item " + std::to_string(i + 1));
    }
    data.Plu().Rows() = rows;

    bool shown = false;
    data.SetPutDialogRunner([&](CCommStatusModel& model, const CMenuData::PutDialogSetup& s) {
        auto* window = new CCommStatusWnd(nullptr, model, s.mode, s.recordsPerScale, s.linkType);
        window->StartShown(); // the program runs it modally; here the test drives the loop
        wxtest::RunWxUntil([&] { return !data.IsPutRunActive(); });
        EXPECT_FALSE(data.IsPutRunActive());
        EXPECT_EQ(model.Rows().at(0).count, "Complete");
        EXPECT_TRUE(model.Rows().at(1).failed);
        EXPECT_EQ(model.Status(), "[ FAIL! ]");
        window->UpdateFromModel();
        wxImage image;
        // The first capture comes 200 ms from here at the earliest; returning false in between
        // lets the loop handle paint events.
        auto last = std::chrono::steady_clock::now();
        wxtest::RunWxUntil([&] {
            if (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(200))
                return false;
            last = std::chrono::steady_clock::now();
            window->Raise();
            window->Refresh();
            window->Update();
            image = wxtest::Capture(window);
            // An unpainted black corner sums to 0 and is tried again; a light grey of 240 per
            // channel gives 720 and ends the wait.
            return image.IsOk() && image.GetRed(4, 4) + image.GetGreen(4, 4) + image.GetBlue(4, 4) > 150;
        });
        wxtest::SavePicture(window, "put_run_progress.png");
        shown = true;
        window->Close(); // Cancel: the view hears 9
        window->Destroy();
    });
    // The result is 1 although one scale failed: that failure shows only in the model.
    ASSERT_EQ(data.StartPutDownload(2), 1);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(data.Logs().IsOpen(CTransferLogs::kTransmit));
}

} // namespace
