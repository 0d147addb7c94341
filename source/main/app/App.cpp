// Norvale's wx application: installs the wx event loop, the prompts (wx boxes, or the scripted
// prompts of ScriptUi.h when NORVALE_UI_SCRIPT is set) and the database error box, then runs the
// start-up of CVRKmgrApp with the frame, the view and the dialogs. The environment switches for
// running without anyone at the screen are described in ScriptUi.h.
#include "common/ado/ADODatabase.h"
#include "common/ado/ADOException.h"
#include "main/app/AdoErrorBox.h"
#include "main/app/DbCheck.h"
#include "main/app/DlgSelModelWnd.h"
#include "main/app/DlgSelectDBWnd.h"
#include "main/app/ScriptUi.h"
#include "main/app/VRKmgrApp.h"
#include "main/frame/MainFrameWnd.h"
#include "platform/Ui.h"
#include "platform/wx/WxEventLoop.h"
#include "platform/wx/WxUi.h"

#include "main/app/App.h"
#include "main/view/VRKmgrView.h"

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <cstdlib>
#include <memory>

namespace {

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool SaveWindowPicture(wxWindow* window, const std::string& png)
{
    const wxRect r = window->GetScreenRect();
    wxBitmap bitmap(r.width, r.height, 24);
    {
        wxMemoryDC mem(bitmap);
        wxScreenDC screen;
        mem.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
    }
    return bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(png), wxBITMAP_TYPE_PNG);
}

} // namespace

class CNorvaleWxApp : public wxApp {
public:
    explicit CNorvaleWxApp(std::function<void()> afterStart) : m_afterStart(std::move(afterStart)) {}
    bool OnInit() override;
    int OnExit() override;

private:
    bool SelectDatabase(const std::string& ini);

    CVRKmgrApp m_app{CSettings::FromEnvironment()};
    std::unique_ptr<plat::WxEventLoop> m_loop;
    plat::WxUi m_wxUi;
    CScriptUi m_scriptUi;
    bool m_scripted = false;
    CMainFrameWnd* m_frame = nullptr;
    wxTimer m_screenshotTimer;
    std::function<void()> m_afterStart;
};

bool CNorvaleWxApp::SelectDatabase(const std::string& ini)
{
    if (m_scripted) {
        m_scriptUi.LogDialog("Select Database File", ini);
        CDlgSelectDB core(ini);
        return core.RunWithoutWindow();
    }
    CDlgSelectDBWnd dlg(m_frame, ini);
    return dlg.ShowModal() == wxID_OK;
}

bool CNorvaleWxApp::OnInit()
{
    wxInitAllImageHandlers();
    m_loop = std::make_unique<plat::WxEventLoop>();

    const std::string script = Env("NORVALE_UI_SCRIPT");
    if (!script.empty()) {
        const std::string log = Env("NORVALE_UI_LOG").empty() ? script + ".log" : Env("NORVALE_UI_LOG");
        m_scripted = m_scriptUi.Load(script, log);
    }
    plat::SetUi(m_scripted ? static_cast<plat::IUi*>(&m_scriptUi) : &m_wxUi);
    SetAdoErrorReporter(ShowAdoErrorBox);
    // A recordset still reading its rows holds its database file; let it go whenever the program
    // waits for the user, so that other writers (the uploader, the schema library) are not held up.
    Bind(wxEVT_IDLE, [](wxIdleEvent& event) {
        SettleAdoReaders();
        event.Skip();
    });

    auto& hooks = m_app.GetHooks();
    hooks.createFrame = [this] {
        m_frame = new CMainFrameWnd(m_app);
        if (!m_frame->CreateFrame()) {
            m_frame->Destroy();
            m_frame = nullptr;
            return false;
        }
        SetTopWindow(m_frame);
        m_wxUi.SetParent(m_frame);
        return true;
    };
    // Dialogs answer through the prompts when those answer dialogs (scripted runs), else show.
    hooks.askModels = [this] { return CDlgSelModelWnd::Ask(m_frame); };
    hooks.windowState = [this] { return m_frame->Core().WindowState(); };
    hooks.showFrame = [this](bool maximised) {
        if (maximised)
            m_frame->Maximize();
        m_frame->Show();
        m_frame->Update();
    };
    hooks.checkDatabases = [this] {
        SettleAdoReaders(); // the schema library writes through its own connection
        CDbCheck check(m_app.Settings());
        check.GetHooks().selectDatabase = [this](const std::string& ini) { return SelectDatabase(ini); };
        // The view opens the chosen database and loads its tables (WM_USER+40).
        check.GetHooks().databaseChosen = [this] {
            if (m_frame && m_frame->View())
                plat::MessageRouter::Send(m_frame->View()->Handle(), WM_MAKE_DOWNFILE);
        };
        return check.CheckDatabases();
    };
    hooks.loadMenuCaptions = [this](const std::string& country) { m_frame->LoadMenuCaptions(country); };
    hooks.loadCodeDll = [this](int code) {
        if (m_frame->View())
            m_frame->View()->LoadCodeDll(code);
    };
    hooks.setTitle = [this](const std::string& title) { m_frame->SetTitle(wxString::FromUTF8(title)); };
    hooks.finishMenus = [this] { m_frame->FinishMenus(); };

    if (!m_app.InitInstance()) {
        if (m_frame)
            m_frame->Destroy();
        return false;
    }

    const std::string png = Env("NORVALE_SCREENSHOT");
    if (!png.empty()) {
        m_screenshotTimer.Bind(wxEVT_TIMER, [this, png](wxTimerEvent&) {
            if (wxWindow* top = GetTopWindow()) {
                top->Raise();
                top->Update();
                SaveWindowPicture(top, png);
                top->Close();
            }
        });
        m_screenshotTimer.StartOnce(1500);
    }
    if (m_afterStart)
        CallAfter(m_afterStart);
    return true;
}

int CNorvaleWxApp::OnExit()
{
    m_screenshotTimer.Stop();
    // The frame, the view and the data manager are gone by now: a restart starts the new
    // instance only after this one has closed its database.
    const int code = m_app.ExitInstance();
    SetAdoErrorReporter(nullptr);
    plat::SetUi(nullptr);
    m_loop.reset();
    wxApp::OnExit();
    return code;
}

int NorvaleMain(int argc, char** argv, std::function<void()> afterStart)
{
    // The application object is made here rather than by a static initialiser, so that the program
    // and whoever runs it in process start the very same way.
    wxApp::SetInstance(new CNorvaleWxApp(std::move(afterStart)));
    return wxEntry(argc, argv);
}
