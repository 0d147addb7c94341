// The wx side under Xvfb: the program's event loop runs posted and sent messages and timers on the
// wx main thread, and a window opens and is captured as a PNG in $NORVALE_TEST_OUTPUT.
#include "platform/DateTime.h"
#include "platform/MessageRouter.h"
#include "platform/Process.h"
#include "platform/wx/WxEventLoop.h"
#include "platform/wx/WxUi.h"
#include "tests/WxTestSupport.h"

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

// The transfer, link and upload dialogs are modal and live on router timers and posted messages:
// while a modal dialog runs, a timer set before it opened fires and messages queued behind the one
// that opened it are delivered, wherever it was opened from (a wx event, a posted message, a timer).
TEST(WxEventLoopGuiTest, TimersAndQueuedMessagesRunWhileAModalDialogRuns)
{
    enum class Opener { WxEvent, PostedMessage, TimerHandler, MessageBehindTheOpener };
    struct Case {
        const char* name;
        Opener opener;
    };
    const Case cases[] = {
        {"opened from a wx event", Opener::WxEvent},
        {"opened by a posted message", Opener::PostedMessage},
        {"opened by a timer", Opener::TimerHandler},
        {"a message queued behind the opener ends it", Opener::MessageBehindTheOpener},
    };
    constexpr unsigned kOpen = WM_USER + 5, kEnd = WM_USER + 6;
    constexpr unsigned kTick = 7, kOpenTimer = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WxEventLoop loop;
        auto* dialog = new wxDialog(nullptr, wxID_ANY, "Modal");
        int ticks = 0, opened = 0, result = 0;
        bool ended = false;
        Handle h = 0;
        // Ends the dialog when it still runs (a late message after a failed case must not assert).
        auto end = [&](int code) {
            if (dialog->IsModal())
                dialog->EndModal(code);
        };
        MessageTarget target([&](unsigned msg, std::uintptr_t id, std::intptr_t) -> std::intptr_t {
            if (msg == kOpen || (msg == WM_TIMER && id == kOpenTimer && opened == 0)) {
                // Nothing here touches the timers or the queue before the dialog runs.
                ++opened;
                result = dialog->ShowModal();
                if (msg == WM_TIMER)
                    MessageRouter::KillTimer(h, kOpenTimer);
            } else if (msg == WM_TIMER && id == kTick && ++ticks == 2 &&
                       c.opener != Opener::MessageBehindTheOpener) {
                MessageRouter::KillTimer(h, kTick);
                end(wxID_OK);
            } else if (msg == kEnd) {
                end(wxID_OK);
            }
            return 0;
        });
        h = target.handle();
        // Only a guard against hanging: a dialog still open after this long failed the test.
        wxTimer guard;
        guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { end(wxID_CANCEL); });
        guard.StartOnce(30000);

        if (c.opener != Opener::MessageBehindTheOpener) {
            ASSERT_TRUE(MessageRouter::SetTimer(h, kTick, 30));
        }
        switch (c.opener) {
        case Opener::WxEvent:
            result = dialog->ShowModal();
            ended = true;
            break;
        case Opener::PostedMessage:
            MessageRouter::Post(h, kOpen);
            break;
        case Opener::TimerHandler:
            ASSERT_TRUE(MessageRouter::SetTimer(h, kOpenTimer, 10));
            break;
        case Opener::MessageBehindTheOpener:
            MessageRouter::Post(h, kOpen);
            MessageRouter::Post(h, kEnd);
            break;
        }
        if (!ended)
            RunWxUntil([&] { return result != 0; });
        guard.Stop();
        EXPECT_EQ(result, wxID_OK);
        if (c.opener != Opener::MessageBehindTheOpener) {
            EXPECT_EQ(ticks, 2);
        }
        dialog->Destroy();
    }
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
