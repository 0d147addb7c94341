#pragma once
// The main window (wx): menu bar with the caption file's texts, toolbar with its pictures and the
// slot of the link or network control, status bar, and the view's panel in the client area. The
// rules live in CMainFrame (MainFrame.h); this class shows them and forwards the window's events.
#include "main/frame/MainFrame.h"
#include "main/frame/MenuCaptions.h"
#include "main/view/IFrameHost.h"
#include "platform/MessageRouter.h"

#include <wx/frame.h>

#include <array>
#include <functional>
#include <memory>
#include <set>

class CVRKmgrApp;
class CMenuData;
class CVRKmgrView;
class Cnetctrl;
class Ccommctrl;
class INetView;
class wxControl;

class CMainFrameWnd : public wxFrame, public IFrameHost {
public:
    explicit CMainFrameWnd(CVRKmgrApp& app);
    ~CMainFrameWnd() override;

    // Creates the window (toolbar, status bar, the control's slot, the view); false on failure.
    bool CreateFrame();

    CMainFrame& Core() { return m_core; }
    CVRKmgrView* View() { return m_view.get(); }
    wxWindow* ViewWindow() { return m_viewWindow; }
    // The place of the link or network control in the toolbar (null when there is none); with the
    // network type TCP/IP the network control's window.
    wxControl* CommSlot() { return m_commSlot; }
    // The scale network control (network type TCP/IP; null otherwise).
    Cnetctrl* NetControl() { return m_netctrl.get(); }
    // The RS-232 link control (network type RS-232; null otherwise).
    Ccommctrl* LinkControl() { return m_commctrl.get(); }
    // The targets of WM_USER+38: the frame (disables the Download button) and the toolbar (wParam 215
    // enables it again).
    plat::Handle FrameHandle() const { return m_frameTarget.handle(); }
    plat::Handle ToolbarHandle() const { return m_toolbarTarget.handle(); }

    void LoadMenuCaptions(const std::string& country);
    // Captions applied to the menu bar, the Tool items greyed, the country's set-up.
    void FinishMenus();
    void ShowAbout();
    // The restart question of the link controls (the caption file's [MAIN_MSG] CF_MSG08).
    int AskRestart();
    // WM_SETMESSAGESTRING: the idle text of pane 0 as CMainFrame::StatusText filters it.
    void SetMessageString(unsigned wParam, const char* text);

    // Where the states of the lock keys (WXK_CAPITAL, WXK_NUMLOCK, WXK_SCROLL) come from for the
    // status bar's panes: wxGetKeyState unless set (tests).
    void SetKeyStateSource(std::function<bool(int wxKey)> source) { m_keyState = std::move(source); }

    // A wx key code as the plug-in's KeyControl expects it (the Windows virtual-key code).
    static int VirtualKey(int wxKey);

    // IFrameHost
    int NetworkType() const override { return m_core.NetworkType(); }
    void UpdateToolMenu() override;
    void* LocalParameterBlock() override { return m_parameterBlock; }
    void UpdateFrameWindow() override;

private:
    void BuildMenuBar(const std::vector<MenuModel>& menus);
    void BuildToolBar();
    // The link or network control takes the room the toolbar leaves it, up to its own width.
    void FitCommSlot();
    // The frame's own commands: in its menu bar, its toolbar or its accelerator table (a wx id).
    bool IsOwnCommand(int wxId) const;
    // The event is one of the frame's commands: its own, or one of its command table sent to the frame
    // itself (not passing up from a plug-in's window), as the commands without a menu item or tool
    // come (Multi Download, Making Download File ...).
    bool IsFrameCommand(const wxEvent& event) const;
    void OnMenu(wxCommandEvent& event);
    void OnUpdateUi(wxUpdateUIEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnMoveWindow(wxMoveEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void CreateNetControl(wxWindow* toolbar, int id, const wxSize& size);
    void CreateLinkControl(wxWindow* toolbar, int id, const wxSize& size);
    void ShowDownloadButton();
    // The CAP, NUM and SCRL panes from the keys' states (checked whenever the program is idle).
    void UpdateLockKeyPanes();

    CVRKmgrApp& m_app;
    CMainFrame m_core;
    CMenuCaptions m_captions;
    std::set<int> m_greyed;
    std::unique_ptr<CMenuData> m_data; // the view's data manager; outlives the view
    std::unique_ptr<CVRKmgrView> m_view;
    wxWindow* m_viewWindow = nullptr;
    wxControl* m_commSlot = nullptr;
    int m_commSlotWidth = 0; // the link or network control's own width (0: none in the toolbar)
    std::unique_ptr<Cnetctrl> m_netctrl;
    std::unique_ptr<Ccommctrl> m_commctrl;
    std::unique_ptr<INetView> m_netView;
    plat::MessageTarget m_frameTarget;
    plat::MessageTarget m_toolbarTarget;
    wxPoint m_lastPos;
    std::function<bool(int wxKey)> m_keyState;
    std::array<std::string, 3> m_lockPanes;
    char m_parameterBlock[1024] = {};
};
