#pragma once
// The main window's rules without a window: the configuration sync before the window exists, the
// toolbar that fits the menu type and the slot of the link or network control, the window
// placement of [WINDOW], the close with the plug-in's veto, the restart, the idle status text, the
// menu labels and accelerators, and the command table routed to the view. The wx frame
// (MainFrameWnd.cpp) shows what this decides and forwards its events here.
#include "main/frame/MenuCaptions.h"
#include "main/shared/Settings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One toolbar button (id 0: a separator). `image` names the picture in images/toolbar/ ("" for a
// slot without a picture).
struct ToolButton {
    int id = 0;
    std::string image;
    bool IsSeparator() const { return id == 0; }
};

struct ToolbarLayout {
    int resource = 0;                // 167 or 174; 0: no toolbar
    std::vector<ToolButton> buttons; // in order, separators included
};

// Where the link or network control goes.
struct CommControlPlacement {
    int networkType = 0;  // 0 none, 1 RS-232 link control, 2 TCP/IP network control
    int slotIndex = -1;   // toolbar index the control covers (-1: no control)
    int controlId = 0;    // 130 link control, 134 network control; 138 for the spacer of type 0
    int spacerIndex = -1; // network type 0: index turned into a 200-pixel separator
};

struct WindowPlacement {
    int left = 0, top = 0, width = 800, height = 640;
    int state = 1; // 1 normal, 3 maximised
};

// A stored accelerator of the main menu. `key`: an upper-case letter, or one of the Key values.
struct MenuAccelerator {
    enum Key : int { Back = 0x100, Delete, Insert, F6 };
    bool ctrl = false, shift = false, alt = false;
    int key = 0;
    int command = 0;
};

class CMainFrame {
public:
    // What the frame needs from the view, the application and the window (all optional).
    struct Hooks {
        std::function<int()> queryCloseCodeDll; // 1 = the plug-in vetoes (unsaved data kept)
        std::function<void()> callCodeExit;
        std::function<void(int code)> loadCodeDll;
        std::function<void(int command)> viewCommand; // transfer commands of the view
        std::function<void()> resetTransferCounters;  // before Download and Multi Download
        std::function<void()> showAbout;
        std::function<void()> releaseInstanceLock; // the application's single-instance lock
        std::function<void()> setRestartFlag;      // the application's restart flag
        std::function<void()> hideWindow;
        std::function<void()> closeWindow; // runs the close (OnClose) of the window
    };

    // Brings the user's configuration up to date from the template (when asked) and reads the menu
    // type. `settings` must outlive the frame.
    explicit CMainFrame(const CSettings& settings, bool syncUserConfig = true);

    Hooks& GetHooks() { return m_hooks; }

    // [COMMUNICATION] Network Type: 0 -> 0, odd -> 2 (TCP/IP), other nonzero -> 1 (RS-232).
    static int GetNetworkType(const CSettings& settings);
    // 2 for country "KR", else [MENU] TYPE.
    static int GetMenuType(const CSettings& settings);
    // [STARTUP] COUNTRY of VrkPC.ini as it is now (default "UN").
    static std::string GetCountryCode(const CSettings& settings);

    int MenuType() const { return m_nMenuType; }
    int NetworkType() const { return m_nNetworkType; }
    // The network control changes the current network type (its transfer request 2).
    void SetNetworkType(int type) { m_nNetworkType = type; }

    // WM_USER+38 (WM_DOWNLOAD_BUTTON): sent to the frame it disables the Download button; sent to the
    // toolbar with wParam 215 it enables it again (other values do nothing). Both return 0.
    static constexpr unsigned WM_DOWNLOAD_BUTTON = 0x400 + 38;
    std::intptr_t OnDisableDownloadButton();
    std::intptr_t OnEnableDownloadButton(std::uintptr_t wParam);
    bool DownloadButtonEnabled() const { return m_bDownloadEnabled; }

    // Toolbar 167 for menu types 0 and 1; toolbar 174 for 3 and for 2 (so that country "KR" keeps
    // its toolbar and its link control); no toolbar for other menu types.
    static ToolbarLayout ToolbarFor(int menuType);
    // The control's slot: index 16 (menu types 0 and 1) or 17 (2 and 3) for network types 1 and 2;
    // network type 0 turns index 17 into a separator. Never a slot on a missing toolbar.
    static CommControlPlacement CommControlFor(int menuType, int networkType);
    CommControlPlacement CreateCommControl();

    // [WINDOW] Left/Top (default: the current position), Width 800, Height 640, State 1.
    WindowPlacement ReadPlacement(int currentLeft, int currentTop);
    int WindowState() const { return m_nWindowState; }

    // Close: false when the plug-in vetoes (nothing is saved then). Skips the question when the
    // restart already asked it.
    bool QueryClose(bool restarting);
    // After a close that goes ahead: CodeExit, the placement and the configuration version.
    void OnCloseConfirmed(bool maximised, bool minimised, const WindowPlacement& current);
    // [LASTUPDATE] VER of the user's MVVER.ini into VRKPC.ini, when both files exist.
    void SaveLastUpdateVersion();

    // The restart question ([MAIN_MSG] CF_MSG08, Yes/No); Yes restarts. Returns 0.
    int AskRestart(const std::string& captionFile);
    // Asks the plug-in first: on a veto nothing happens (the lock is kept) and false is returned.
    // Otherwise releases the lock, sets the restart flag, hides and closes the window; the new
    // instance is started by the application after this one has closed its database.
    bool Restart();
    bool RestartUnderway() const { return m_bRestarting; }

    // Idle status text (wParam 57345): the sender's text, or "" when there is none or it has a
    // backslash after its first character. Other wParams: nullopt (default handling).
    static std::optional<std::string> StatusText(unsigned wParam, const char* text);

    // The lock-key panes of the status bar (1 to 3): "CAP", "NUM" and "SCRL", each only while its
    // key is on, else empty.
    static std::array<std::string, 3> LockKeyPanes(bool capsLock, bool numLock, bool scrollLock);

    // True for the commands the frame handles itself: its command table (the editors, the transfer
    // commands, About) and the window's own (Exit, the View switches).
    static bool HandlesCommand(int commandId);
    // A menu item or tool is enabled when the frame or the view handles its command (an item that
    // nothing handles is greyed, so that no command is offered that would do nothing), the view's rule does
    // not disable it and the caption file's Tool switch does not turn it off.
    static bool IsItemEnabled(int commandId, bool viewHandles, std::optional<bool> viewEnabled,
                              bool switchedOff);

    // The command table: true when the command was handled.
    bool OnCommand(int commandId);
    // Command 32816: opens the traceability service's web page ([TRACEABILITY] URL of VrkPC.ini)
    // through the desktop's opener; without an address, or when the page cannot be opened, says so.
    void OnTraceability();
    // "The web connection failed."
    static constexpr const char* kWebConnectFailed = "웹 연결에 실패했습니다.";

    // A caption as a wx menu label: the tab part stays visible as text (tab -> spaces), so that
    // the label does not define an accelerator.
    static std::string MenuLabel(const std::string& caption);
    // The accelerators of the stored menu (Ctrl+N, Ctrl+O, ...).
    static std::vector<MenuAccelerator> StoredAccelerators();

    // Menu items that carry a check mark: the View switches and the Tool items of the editors the
    // view marks while they are loaded. Every other item is plain (a check item keeps the mark a
    // click gives it, so an item without a check rule must not be one).
    static bool IsCheckItem(int commandId);
    // The countries whose view builds the grade table once the menus are finished ("KR").
    static bool NeedsGradeTable(const std::string& country);
    // Whether the frame's key presses go to the loaded editor (its KeyControl): only the label editor
    // ("Label") takes them.
    static bool ForwardsKeysTo(const std::string& editorName);

private:
    const CSettings& m_settings;
    Hooks m_hooks;
    int m_nMenuType = 0;
    int m_nNetworkType = 0;
    int m_nWindowState = 1;
    bool m_bRestarting = false;
    bool m_bDownloadEnabled = true;
};
