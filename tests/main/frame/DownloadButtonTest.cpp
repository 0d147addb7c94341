// WM_USER+38 on the frame's core: the frame's message greys the Download button, the toolbar's with 215
// (and only 215) enables it again; both return 0.
#include "main/frame/MainFrame.h"
#include "main/shared/Settings.h"

#include <gtest/gtest.h>

namespace {

TEST(DownloadButton, FrameGreysToolbarEnablesWith215)
{
    const CSettings settings = CSettings::For("/nonexistent-program", "/nonexistent-documents");
    CMainFrame frame(settings, false);
    EXPECT_TRUE(frame.DownloadButtonEnabled());
    EXPECT_EQ(frame.OnEnableDownloadButton(215), 0);
    EXPECT_TRUE(frame.DownloadButtonEnabled());
    EXPECT_EQ(frame.OnDisableDownloadButton(), 0);
    EXPECT_FALSE(frame.DownloadButtonEnabled());
    for (std::uintptr_t w : {0u, 1u, 214u, 216u, 0x10000u + 215u}) {
        EXPECT_EQ(frame.OnEnableDownloadButton(w), 0);
        EXPECT_FALSE(frame.DownloadButtonEnabled()) << w;
    }
    frame.OnEnableDownloadButton(215);
    EXPECT_TRUE(frame.DownloadButtonEnabled());
    frame.SetNetworkType(2);
    EXPECT_EQ(frame.NetworkType(), 2);
}

} // namespace
