/*
 * Decides how the main window behaves from the settings and the state passed in, and reaches the
 * view, the application and the real window only through hooks that may be empty. The constructor
 * fixes the menu type, which picks the toolbar and, with the network type, the place of the
 * communication control. A normal close asks QueryClose first and then runs OnCloseConfirmed,
 * which stores the placement. Restart asks the plug-in itself and sets m_bRestarting, so the close
 * it triggers does not ask again.
 */
#include "main/frame/MainFrame.h"

#include "common/models/Caption.h"
#include "main/app/ConfigSync.h"
#include "main/frame/MenuRules.h"
#include "platform/DesktopOpener.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Ui.h"

#include <cstring>

namespace {
constexpr unsigned kIdleMessage = 57345; // AFX_IDS_IDLEMESSAGE
// Used only by the F6 and Shift+F6 entries of StoredAccelerators.
constexpr int kNextPane = 57680, kPrevPane = 57681;
} // namespace

CMainFrame::CMainFrame(const CSettings& settings, bool syncUserConfig) : m_settings(settings)
{
    // Comes before GetMenuType, so that a country or menu type brought in by the sync can already
    // count.
    if (syncUserConfig)
        CConfigSync::SyncUserConfig(m_settings.programFolder, m_settings.documentsRoot);
    m_nMenuType = GetMenuType(m_settings);
}

std::string CMainFrame::GetCountryCode(const CSettings& settings)
{
    return settings.vrkPc.GetString("STARTUP", "COUNTRY", "UN", 512);
}

int CMainFrame::GetNetworkType(const CSettings& settings)
{
    const int t = settings.vrkPc.GetInt("COMMUNICATION", "Network Type", 0);
    if (t == 0)
        return 0;
    // Parity decides: 3 gives 2 and 4 gives 1. Testing for "not 0" also catches negative odd
    // values, since -3 % 2 is -1 in C++.
    return (t % 2 != 0) ? 2 : 1;
}

int CMainFrame::GetMenuType(const CSettings& settings)
{
    // The country wins over the stored TYPE, which is not even read for "KR".
    if (GetCountryCode(settings) == "KR")
        return 2;
    return plat::AtoI(settings.vrkPc.GetString("MENU", "TYPE", "0", 512));
}

ToolbarLayout CMainFrame::ToolbarFor(int menuType)
{
    ToolbarLayout t;
    // Value-initialised, so its id is 0, the value IsSeparator tests for.
    const ToolButton sep{};
    // The order is part of the contract with CommControlFor, which names slots by index,
    // separators included. Here index 16 is command 32832 and 17 is 32796; in the longer list
    // below, the inventory button shifts everything after it by one, so index 17 is 32795. Adding
    // or removing a button means adjusting those indexes.
    if (menuType == 0 || menuType == 1) {
        t.resource = 167;
        // clang-format off
        t.buttons = {{ID_FILE_OPEN, "open"}, {ID_FILE_SAVE, "save"}, {ID_FILE_PRINT, "print"}, sep,
                     {ID_EDIT_PLU, "plu"}, {ID_EDIT_TABLE1, "table1"}, {ID_EDIT_TABLE3, "table3"}, sep,
                     {ID_EDIT_REPORT, "report"}, {ID_EDIT_RECEIPT, "receipt"}, {ID_EDIT_KEYPAD, "keypad"}, sep,
                     {ID_TRANSFER_UPLOAD, "upload"}, {ID_TRANSFER_DOWNLOAD, "download"}, sep,
                     {ID_EDIT_CONFIG, "config"}, {32832, ""}, {32796, ""}};
        // clang-format on
    } else if (menuType == 2 || menuType == 3) {
        t.resource = 174;
        // clang-format off
        t.buttons = {{ID_FILE_OPEN, "open"}, {ID_FILE_SAVE, "save"}, {ID_FILE_PRINT, "print"}, sep,
                     {ID_EDIT_PLU, "plu"}, {ID_EDIT_TABLE1, "table1"}, {ID_EDIT_TABLE3, "table3"},
                     {ID_EDIT_INVENTORY, "inventory"}, sep,
                     {ID_EDIT_REPORT, "report"}, {ID_EDIT_RECEIPT, "receipt"}, {ID_EDIT_KEYPAD, "keypad"}, sep,
                     {ID_TRANSFER_UPLOAD, "upload"}, {ID_TRANSFER_DOWNLOAD, "download"}, sep,
                     {ID_EDIT_CONFIG, "config"}, {32795, ""}, {32796, ""}};
        // clang-format on
    }
    return t;
}

CommControlPlacement CMainFrame::CommControlFor(int menuType, int networkType)
{
    CommControlPlacement p;
    p.networkType = networkType;
    const ToolbarLayout layout = ToolbarFor(menuType);
    if (layout.resource == 0)
        return p; // no toolbar to place anything on
    // Type 0 leaves slotIndex at -1, so the toolbar builder meets only the spacer.
    if (networkType == 0) {
        p.spacerIndex = 17;
        p.controlId = 138;
        return p;
    }
    p.slotIndex = (menuType == 0 || menuType == 1) ? 16 : 17;
    p.controlId = networkType == 1 ? 130 : 134;
    return p;
}

std::intptr_t CMainFrame::OnDisableDownloadButton()
{
    m_bDownloadEnabled = false;
    return 0;
}

std::intptr_t CMainFrame::OnEnableDownloadButton(std::uintptr_t wParam)
{
    if (wParam == 215)
        m_bDownloadEnabled = true;
    return 0;
}

CommControlPlacement CMainFrame::CreateCommControl()
{
    // Until this has run, NetworkType() reports 0. SetNetworkType may replace the value later
    // without the placement being worked out again.
    m_nNetworkType = GetNetworkType(m_settings);
    return CommControlFor(m_nMenuType, m_nNetworkType);
}

WindowPlacement CMainFrame::ReadPlacement(int currentLeft, int currentTop)
{
    const plat::IniFile& pc = m_settings.vrkPc;
    WindowPlacement w;
    w.left = pc.GetInt("WINDOW", "Left", currentLeft);
    w.top = pc.GetInt("WINDOW", "Top", currentTop);
    w.width = pc.GetInt("WINDOW", "Width", 800);
    w.height = pc.GetInt("WINDOW", "Height", 640);
    w.state = pc.GetInt("WINDOW", "State", 1);
    m_nWindowState = w.state;
    return w;
}

bool CMainFrame::QueryClose(bool restarting)
{
    if (restarting || m_bRestarting)
        return true;
    // Only the answer 1 vetoes; any other number, or a missing hook, lets the window close.
    return !(m_hooks.queryCloseCodeDll && m_hooks.queryCloseCodeDll() == 1);
}

void CMainFrame::OnCloseConfirmed(bool maximised, bool minimised, const WindowPlacement& current)
{
    // CMainFrameWnd's destructor calls the view's CallCodeExit once more after a normal close, so
    // that call has to tolerate a repeat.
    if (m_hooks.callCodeExit)
        m_hooks.callCodeExit();
    const plat::IniFile& pc = m_settings.vrkPc;
    // The bounds of a maximised or minimised window are not stored, so the last normal ones
    // survive. With a stored Width of 1024, closing maximised writes State 3 and leaves 1024 in
    // place. A minimised window is stored as State 1, unless it counts as maximised too, because
    // that test comes first.
    if (maximised) {
        m_nWindowState = 3;
    } else {
        m_nWindowState = 1;
        if (!minimised) {
            pc.WriteInt("WINDOW", "Left", current.left);
            pc.WriteInt("WINDOW", "Top", current.top);
            pc.WriteInt("WINDOW", "Width", current.width);
            pc.WriteInt("WINDOW", "Height", current.height);
        }
    }
    pc.WriteInt("WINDOW", "State", m_nWindowState);
    SaveLastUpdateVersion();
}

void CMainFrame::SaveLastUpdateVersion()
{
    // Without the version file the read below would yield its default "" and overwrite the version
    // already stored.
    if (!m_settings.vrkPc.Exists() || !m_settings.mvVer.Exists())
        return;
    m_settings.vrkPc.WriteString("LASTUPDATE", "VER",
                                 m_settings.mvVer.GetString("LASTUPDATE", "VER", "", 128));
}

int CMainFrame::AskRestart(const std::string& captionFile)
{
    const std::string text =
        ReadCaption(captionFile, "MAIN_MSG", "CF_MSG08",
                    "You must restart this program for the changes to take effect.\r\n\r\n"
                    "Click Yes to restart now or No if you plan to restart later.");
    // The result is 0 for either answer; a caller that wants to know whether a restart began must
    // look at RestartUnderway().
    if (plat::Ui().MessageBox(text, "Norvale", plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES)
        Restart();
    return 0;
}

bool CMainFrame::Restart()
{
    // A repeated request counts as success but runs no hook a second time.
    if (m_bRestarting)
        return true;
    // The plug-in is asked first: unsaved item edits are not dropped by a restart.
    if (m_hooks.queryCloseCodeDll && m_hooks.queryCloseCodeDll() == 1)
        return false;
    // Must be set before closeWindow: the close handler calls QueryClose, which sees the flag and
    // skips the second question to the plug-in.
    m_bRestarting = true;
    if (m_hooks.releaseInstanceLock)
        m_hooks.releaseInstanceLock();
    if (m_hooks.hideWindow)
        m_hooks.hideWindow();
    if (m_hooks.setRestartFlag)
        m_hooks.setRestartFlag();
    // Stays last, because the wx frame's hook runs the whole close handler before it returns, and
    // that handler reads the application's restart flag.
    if (m_hooks.closeWindow)
        m_hooks.closeWindow();
    return true;
}

std::optional<std::string> CMainFrame::StatusText(unsigned wParam, const char* text)
{
    // nullopt tells the caller to leave the pane alone, whereas an empty string clears it.
    if (wParam != kIdleMessage)
        return std::nullopt;
    if (!text)
        return std::string();
    const std::size_t n = std::strlen(text);
    // The length test keeps n - 1 from wrapping around for an empty text. "C:\data" has its
    // backslash at index 2 and gives "", while "\data" has one only at index 0 and is shown.
    if (n > 1 && std::memchr(text + 1, '\\', n - 1))
        return std::string();
    return std::string(text, n);
}

std::array<std::string, 3> CMainFrame::LockKeyPanes(bool capsLock, bool numLock, bool scrollLock)
{
    return {capsLock ? "CAP" : "", numLock ? "NUM" : "", scrollLock ? "SCRL" : ""};
}

bool CMainFrame::HandlesCommand(int commandId)
{
    // This static test has no settings, so it passes false for the tallier flag; OnCommand passes
    // the real value when it needs the editor's code.
    if (EditorCodeForCommand(commandId, false))
        return true;
    switch (commandId) {
    case ID_TRANSFER_DOWNLOAD:
    case ID_MULTI_DOWNLOAD:
    case ID_TRANSFER_UPLOAD:
    case ID_MAKE_DOWNLOAD_FILE:
    case ID_MAKE_MULTI_FILE:
    case ID_DOWNLOAD_IMAGE:
    case ID_APP_ABOUT:
    // Exit and the two View switches have no case in OnCommand; CMainFrameWnd::OnMenu runs them
    // before it asks the core. Without these entries IsItemEnabled would grey them unless the view
    // handled them.
    case ID_APP_EXIT:
    case ID_VIEW_TOOLBAR:
    case ID_VIEW_STATUS_BAR:
        return true;
    default:
        return false;
    }
}

bool CMainFrame::IsItemEnabled(int commandId, bool viewHandles, std::optional<bool> viewEnabled,
                               bool switchedOff)
{
    if (!viewHandles && !HandlesCommand(commandId))
        return false;
    // An empty viewEnabled means that the view has no rule for the command, which does not disable
    // it.
    if (viewEnabled && !*viewEnabled)
        return false;
    return !switchedOff;
}

bool CMainFrame::OnCommand(int commandId)
{
    // Editor commands are looked up first and count as handled even when no loadCodeDll hook is
    // set, so they are not offered to the view afterwards.
    if (const auto code = EditorCodeForCommand(commandId, CMenuRules::IsTallierOnly(m_settings.vrkPc))) {
        if (m_hooks.loadCodeDll)
            m_hooks.loadCodeDll(*code);
        return true;
    }
    switch (commandId) {
    case ID_TRANSFER_DOWNLOAD:
    case ID_MULTI_DOWNLOAD:
        // Only the two downloads reset the counters, and they do so before viewCommand runs the
        // download itself.
        if (m_hooks.resetTransferCounters)
            m_hooks.resetTransferCounters();
        [[fallthrough]];
    case ID_TRANSFER_UPLOAD:
    case ID_MAKE_DOWNLOAD_FILE:
    case ID_MAKE_MULTI_FILE:
    case ID_DOWNLOAD_IMAGE:
        if (m_hooks.viewCommand)
            m_hooks.viewCommand(commandId);
        return true;
    case ID_APP_ABOUT:
        if (m_hooks.showAbout)
            m_hooks.showAbout();
        return true;
    case ID_TRACEABILITY:
        OnTraceability();
        return true;
    default:
        return false;
    }
}

void CMainFrame::OnTraceability()
{
    const auto failed = [] {
        plat::Ui().MessageBox(kWebConnectFailed, "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
    };
    const std::string address = plat::TrimBlanks(m_settings.vrkPc.GetString("TRACEABILITY", "URL", "", 512));
    if (!plat::IsWebAddress(address)) {
        failed();
        return;
    }
    // The callback keeps its own copy of failed, so it stays valid even if the opener reports
    // after this function has returned.
    plat::DesktopOpener().Open(address, [failed](bool ok, const std::string&) {
        if (!ok)
            failed();
    });
}

std::string CMainFrame::MenuLabel(const std::string& caption)
{
    std::string out;
    out.reserve(caption.size() + 8);
    // "Open\tCtrl+O" becomes "Open    Ctrl+O". Working byte by byte is fine for UTF-8, where these
    // control characters do not occur inside a longer sequence.
    for (char c : caption) {
        if (c == '\t')
            out += "    ";
        else if (c == '\r' || c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out;
}

bool CMainFrame::IsCheckItem(int commandId)
{
    // The view's check rules (CVRKmgrView::GetCommandState) and the frame's own View switches.
    static constexpr int kCheckItems[] = {
        ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_EDIT_PLU,    ID_EDIT_DISCOUNT, ID_EDIT_TABLE1,
        ID_EDIT_TABLE2,  ID_EDIT_TABLE3,     ID_EDIT_REPORT, ID_EDIT_LABEL,    ID_EDIT_KEYPAD,
        ID_EDIT_RECEIPT, ID_EDIT_CHECKSCALE, ID_EDIT_CONFIG,
    };
    for (int id : kCheckItems)
        if (id == commandId)
            return true;
    return false;
}

bool CMainFrame::NeedsGradeTable(const std::string& country)
{
    return country == "KR";
}

bool CMainFrame::ForwardsKeysTo(const std::string& editorName)
{
    return editorName == "Label";
}

std::vector<MenuAccelerator> CMainFrame::StoredAccelerators()
{
    using K = MenuAccelerator;
    // Each entry reads ctrl, shift, alt, key, command. Undo, cut, copy and paste include the older
    // chords such as Alt+Back and Shift+Insert. CMainFrameWnd::IsOwnCommand also searches this
    // list to recognise the frame's commands.
    return {
        {true, true, false, 'F', ID_GET_TEXT_FILE},     {true, false, false, 'N', ID_FILE_NEW},
        {true, false, false, 'O', ID_FILE_OPEN},        {true, false, false, 'S', ID_FILE_SAVE},
        {true, false, false, 'P', ID_FILE_PRINT},       {true, false, false, 'Z', ID_EDIT_UNDO},
        {false, false, true, K::Back, ID_EDIT_UNDO},    {true, false, false, 'X', ID_EDIT_CUT},
        {false, true, false, K::Delete, ID_EDIT_CUT},   {true, false, false, K::Insert, ID_EDIT_COPY},
        {false, true, false, K::Insert, ID_EDIT_PASTE}, {false, false, false, K::F6, kNextPane},
        {false, true, false, K::F6, kPrevPane},
    };
}
