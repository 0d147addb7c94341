#pragma once
// Window tests under Xvfb: a wx application for the whole test program, a loop that runs events
// until a condition holds, a screen capture of a window and a picture of a window saved for people.
#include "platform/wx/WxEventLoop.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/wx.h>

namespace wxtest {

// Starts wx (with the image handlers, for PNG output) before the first test and ends it after the last.
// Register once per program: AddGlobalTestEnvironment(new wxtest::Environment("<program>")).
// Without a display (neither DISPLAY nor WAYLAND_DISPLAY set) every test of the program is skipped
// with a message saying so; a display that is named but cannot be opened fails the program. The
// tear-down ends only what the set-up started.
class Environment : public ::testing::Environment {
public:
    explicit Environment(std::string programName) : m_name(std::move(programName)) {}
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
            GTEST_SKIP() << "No display: the window tests of " << m_name
                         << " are skipped (run them under xvfb-run, as scripts/test does).";
        static int argc = 1;
        m_argv[0] = m_name.data();
        wxApp::SetInstance(new wxApp);
        m_entered = wxEntryStart(argc, m_argv);
        ASSERT_TRUE(m_entered) << "wx could not start on the display " << DisplayName();
        m_initialised = wxTheApp->CallOnInit();
        ASSERT_TRUE(m_initialised);
        wxInitAllImageHandlers();
    }
    void TearDown() override
    {
        if (m_initialised && wxTheApp)
            wxTheApp->OnExit();
        if (m_entered)
            wxEntryCleanup();
        m_initialised = m_entered = false;
    }
    // True once wx runs (the tests then run too).
    bool Started() const { return m_initialised; }

private:
    static std::string DisplayName()
    {
        const char* x = std::getenv("DISPLAY");
        const char* w = std::getenv("WAYLAND_DISPLAY");
        return x ? x : (w ? w : "");
    }

    std::string m_name;
    char* m_argv[2] = {nullptr, nullptr};
    bool m_entered = false;
    bool m_initialised = false;
};

// The same with the program's message router running on wx (timers and posted messages are
// delivered by the wx loop, under modal dialogs too), and a wx assertion failing the running test
// instead of waiting on its dialog.
class RouterEnvironment : public Environment {
public:
    using Environment::Environment;
    void SetUp() override
    {
        wxSetAssertHandler(
            [](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
                ADD_FAILURE() << "wx assertion " << file << ":" << line << " " << cond << " " << msg;
            });
        Environment::SetUp();
        if (Started())
            m_loop = std::make_unique<plat::WxEventLoop>();
    }
    void TearDown() override
    {
        m_loop.reset();
        Environment::TearDown();
    }

private:
    std::unique_ptr<plat::WxEventLoop> m_loop;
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

// Saves a picture of a top-level GTK window (a GtkWidget*) as <NORVALE_TEST_OUTPUT>/<name> (nothing
// when the variable is not set). The picture is read from the window itself through GDK: a copy of
// the screen (as Capture makes it) may show what an earlier window left there once a window has
// been closed.
inline void SaveGtkPicture(void* gtkWidget, const std::string& name)
{
    const char* out = std::getenv("NORVALE_TEST_OUTPUT");
    if (!out)
        return;
    auto fn = [](const char* symbol) {
        void* f = dlsym(RTLD_DEFAULT, symbol); // GTK and GDK as wx has loaded them
        EXPECT_NE(f, nullptr) << symbol;
        return f;
    };
    void* gdkWindow = reinterpret_cast<void* (*)(void*)>(fn("gtk_widget_get_window"))(gtkWidget);
    ASSERT_NE(gdkWindow, nullptr);
    const int w = reinterpret_cast<int (*)(void*)>(fn("gdk_window_get_width"))(gdkWindow);
    const int h = reinterpret_cast<int (*)(void*)>(fn("gdk_window_get_height"))(gdkWindow);
    void* pixbuf = reinterpret_cast<void* (*)(void*, int, int, int, int)>(fn("gdk_pixbuf_get_from_window"))(
        gdkWindow, 0, 0, w, h);
    ASSERT_NE(pixbuf, nullptr);
    const wxBitmap picture(static_cast<GdkPixbuf*>(pixbuf)); // takes the pixbuf
    std::filesystem::create_directories(out);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxLogNull quiet; // a failure is the test's, not a log window's that would wait for someone
    EXPECT_TRUE(picture.ConvertToImage().SaveFile(std::string(out) + "/" + name, wxBITMAP_TYPE_PNG));
}

// The same for a wx top-level window.
inline void SavePicture(wxWindow* topLevel, const std::string& name)
{
    SaveGtkPicture(topLevel->GetHandle(), name);
}

} // namespace wxtest
