#pragma once
// Window tests under Xvfb: a wx application for the whole test program, a loop that runs events
// until a condition holds, and a screen capture of a window.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/wx.h>

namespace wxtest {

// Starts wx (with the image handlers, for PNG output) before the first test and ends it after the last.
// Register once per program: AddGlobalTestEnvironment(new wxtest::Environment("<program>")).
class Environment : public ::testing::Environment {
public:
    explicit Environment(std::string programName) : m_name(std::move(programName)) {}
    void SetUp() override
    {
        static int argc = 1;
        m_argv[0] = m_name.data();
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, m_argv));
        ASSERT_TRUE(wxTheApp->CallOnInit());
        wxInitAllImageHandlers();
    }
    void TearDown() override
    {
        wxTheApp->OnExit();
        wxEntryCleanup();
    }

private:
    std::string m_name;
    char* m_argv[2] = {nullptr, nullptr};
};

// Runs a wx event loop until `done` holds (checked after every event) or a long safety limit passed.
inline void RunWxUntil(const std::function<bool()>& done)
{
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        loop.DispatchTimeout(20);
        wxTheApp->ProcessPendingEvents();
    }
}

// Captures the window's area of the screen; Xvfb has no compositor, so the screen holds what was drawn.
inline wxImage Capture(wxWindow* window)
{
    const wxRect r = window->GetScreenRect();
    wxBitmap bitmap(r.width, r.height, 24);
    {
        wxMemoryDC mem(bitmap);
        wxScreenDC screen;
        mem.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
    }
    return bitmap.ConvertToImage();
}

} // namespace wxtest
