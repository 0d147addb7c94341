// The wx side under Xvfb: the program's event loop runs posted and sent messages and timers on the
// wx main thread, and a window opens and is captured as a PNG in $NORVALE_TEST_OUTPUT.
#include "tests/WxTestSupport.h"
#include "platform/DateTime.h"
#include "platform/MessageRouter.h"
#include "platform/Process.h"
#include "platform/wx/WxEventLoop.h"
#include "platform/wx/WxUi.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/wx.h>

using namespace plat;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new wxtest::Environment("platform_WxGuiTest"));

using wxtest::Capture;
using wxtest::RunWxUntil;

TEST(WxEventLoopGuiTest, WorkerPostsAndSendsRunOnTheWxMainThreadInOrder)
{
    WxEventLoop loop;
    ASSERT_EQ(EventLoop::Main(), &loop);
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::uintptr_t> seen;
    bool offThread = false;
    MessageTarget target([&](unsigned msg, std::uintptr_t w, std::intptr_t) -> std::intptr_t {
        offThread |= std::this_thread::get_id() != mainThread;
        if (msg == WM_USER + 1)
            seen.push_back(w);
        return msg == WM_USER + 2 ? static_cast<std::intptr_t>(seen.size()) : 0;
    });
    constexpr int kPosts = 100;
    std::atomic<bool> finished{false};
    std::intptr_t reply = 0;
    std::thread worker([&] {
        for (int i = 1; i <= kPosts; ++i)
            MessageRouter::Post(target.handle(), WM_USER + 1, static_cast<std::uintptr_t>(i));
        reply = MessageRouter::Send(target.handle(), WM_USER + 2);
        finished = true;
    });
    RunWxUntil([&] { return finished.load(); });
    worker.join();
    EXPECT_FALSE(offThread);
    EXPECT_EQ(reply, kPosts);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i)
        EXPECT_EQ(seen[i], static_cast<std::uintptr_t>(i + 1));
    // From the main thread Send runs inline.
    EXPECT_EQ(MessageRouter::Send(target.handle(), WM_USER + 2), kPosts);
}

TEST(WxEventLoopGuiTest, TimersRunUntilKilled)
{
    WxEventLoop loop;
    int ticks = 0;
    Handle h = 0;
    MessageTarget target([&](unsigned msg, std::uintptr_t id, std::intptr_t) -> std::intptr_t {
        if (msg == WM_TIMER && id == 1245 && ++ticks == 3)
            MessageRouter::KillTimer(h, 1245);
        return 0;
    });
    h = target.handle();
    ASSERT_TRUE(MessageRouter::SetTimer(h, 1245, 15));
    RunWxUntil([&] { return !loop.IsTimerSet(h, 1245); });
    EXPECT_EQ(ticks, 3);
}

TEST(WxEventLoopGuiTest, PumpMessagesRunsPostedWorkFromALongLoop)
{
    WxEventLoop loop;
    std::vector<std::uintptr_t> seen;
    MessageTarget target([&](unsigned, std::uintptr_t w, std::intptr_t) -> std::intptr_t {
        seen.push_back(w);
        return 0;
    });
    for (std::uintptr_t i = 1; i <= 3; ++i)
        MessageRouter::Post(target.handle(), WM_USER, i);
    // A long operation on the main thread that keeps the program alive between its steps.
    for (int step = 0; step < 100000 && seen.size() < 3; ++step)
        PumpMessages();
    EXPECT_EQ(seen, (std::vector<std::uintptr_t>{1, 2, 3}));
}

TEST(WxUiGuiTest, FiltersTakeTheWxForm)
{
    EXPECT_EQ(WxUi::WxFilter("Text (*.txt)|*.txt|All files (*.*)|*.*||"),
              "Text (*.txt)|*.txt|All files (*.*)|*.*");
    EXPECT_EQ(WxUi::WxFilter("Data|*.dat"), "Data|*.dat");
    EXPECT_EQ(WxUi::WxFilter(""), "");
}

std::size_t DistinctColours(const wxImage& image)
{
    std::set<unsigned> colours;
    const unsigned char* p = image.GetData();
    for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i, p += 3)
        colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
    return colours.size();
}

TEST(WxWindowGuiTest, AFrameOpensAndIsCapturedAsPng)
{
    const char* out = std::getenv("NORVALE_TEST_OUTPUT");
    ASSERT_NE(out, nullptr);
    std::filesystem::create_directories(out);
    const std::string png = std::string(out) + "/platform_window.png";
    std::filesystem::remove(png);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Norvale", wxPoint(40, 40), wxSize(480, 200));
    auto* panel = new wxPanel(frame);
    panel->SetBackgroundColour(wxColour(235, 240, 250));
    auto* label = new wxStaticText(panel, wxID_ANY, "Norvale: platform window test", wxPoint(20, 20));
    label->SetForegroundColour(wxColour(20, 40, 120));
    auto* band = new wxPanel(panel, wxID_ANY, wxPoint(20, 70), wxSize(200, 40));
    band->SetBackgroundColour(wxColour(200, 30, 30));
    frame->Show();
    frame->Raise();

    // Let the window map and paint (events only; the check below looks at the pixels).
    bool shown = false;
    wxTimer settle;
    settle.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { shown = true; });
    settle.StartOnce(700);
    RunWxUntil([&] { return shown; });
    frame->Update();

    wxImage image = Capture(frame);
    ASSERT_TRUE(image.IsOk());
    EXPECT_TRUE(image.SaveFile(png, wxBITMAP_TYPE_PNG));
    EXPECT_GT(DistinctColours(image), 3u) << "the capture is blank";
    // The red band is where it was put.
    const wxPoint bandOnScreen = band->GetScreenPosition() - frame->GetScreenPosition() + wxPoint(100, 20);
    EXPECT_EQ(image.GetRed(bandOnScreen.x, bandOnScreen.y), 200);
    EXPECT_EQ(image.GetGreen(bandOnScreen.x, bandOnScreen.y), 30);
    frame->Destroy();
    RunWxUntil([] { return true; });
    EXPECT_TRUE(std::filesystem::exists(png));
}

} // namespace
