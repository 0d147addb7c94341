/*
 * Builds the main window with wx and carries out what the CMainFrame core, m_core, decides.
 * CreateFrame fills the core's hooks, then builds the menus and the toolbar, which also creates
 * the network or link control, and only then creates the data manager and the view and joins them
 * to that control. Commands arrive in OnMenu and go to the core first and to the view second,
 * while OnUpdateUi keeps check marks and greying current. Closing runs through OnCloseWindow to
 * the destructor, whose release order matters because these objects hold pointers to one another.
 */
#include "main/frame/MainFrameWnd.h"

#include "common/models/Caption.h"
#include "common/progress/CommStatusWnd.h"
#include "main/app/AboutDlgWnd.h"
#include "main/app/VRKmgrApp.h"
#include "main/data/MenuData.h"
#include "main/ftp/FtpDialogsWnd.h"
#include "platform/Path.h"
#include "platform/Ui.h"
#include "platform/wx/CommandId.h"

#include "main/view/VRKmgrView.h"
#include "main/view/VRKmgrViewWnd.h"

#include "main/comm/Commctrl.h"
#include "main/comm/CommctrlWnd.h"
#include "main/comm/NetViewBinding.h"
#include "main/comm/Netctrl.h"
#include "main/comm/NetctrlWnd.h"
#include "main/shared/Settings.h"

#include <algorithm>

#include <wx/accel.h>
#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

namespace {

constexpr int kToolW = 36, kToolH = 31;
// The link or network control's narrowest width: its button and one scale cell.
constexpr int kCommSlotNarrowest = 62;

wxBitmap ToolBitmap(const std::string& programFolder, const std::string& name)
{
    wxImage image;
    const std::string file = plat::Resolve(programFolder, "images\\toolbar\\" + name + ".png");
    if (!name.empty() && plat::FileExists(file))
        image.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG);
    // Covers an empty name, a missing file and a picture that fails to load alike. The blank is
    // filled with its own mask colour, so it shows as fully transparent and the tool keeps its
    // normal size.
    if (!image.IsOk()) {
        image.Create(kToolW, kToolH);
        image.SetRGB(wxRect(0, 0, kToolW, kToolH), 225, 217, 204);
        image.SetMaskColour(225, 217, 204);
    }
    return wxBitmap(image);
}

using plat::wx::CommandOf;
using plat::wx::WxId;

// The Key values start at 0x100, above the letters, so the two kinds cannot collide: 'N' passes
// through unchanged, while Delete (0x101) has to be turned into WXK_DELETE.
int WxKey(int key)
{
    // clang-format off
    switch (key) {
    case MenuAccelerator::Back: return WXK_BACK;
    case MenuAccelerator::Delete: return WXK_DELETE;
    case MenuAccelerator::Insert: return WXK_INSERT;
    case MenuAccelerator::F6: return WXK_F6;
    default: return key;
    }
    // clang-format on
}

} // namespace

// The plug-in's KeyControl is given Windows virtual-key codes, which differ from wx codes for the
// special keys. The function and number-pad keys are consecutive in both sets, so an offset is
// enough: WXK_F5 gives 0x70 + 4 = 0x74 and WXK_NUMPAD3 gives 0x63. Lower-case letters become upper
// case, because a virtual key does not tell them apart.
int CMainFrameWnd::VirtualKey(int wxKey)
{
    if (wxKey >= WXK_F1 && wxKey <= WXK_F24)
        return 0x70 + (wxKey - WXK_F1);
    if (wxKey >= WXK_NUMPAD0 && wxKey <= WXK_NUMPAD9)
        return 0x60 + (wxKey - WXK_NUMPAD0);
    // clang-format off
    switch (wxKey) {
    case WXK_LEFT: return 0x25;
    case WXK_UP: return 0x26;
    case WXK_RIGHT: return 0x27;
    case WXK_DOWN: return 0x28;
    case WXK_PAGEUP: return 0x21;
    case WXK_PAGEDOWN: return 0x22;
    case WXK_END: return 0x23;
    case WXK_HOME: return 0x24;
    case WXK_INSERT: return 0x2D;
    case WXK_DELETE: return 0x2E;
    case WXK_SHIFT: return 0x10;
    case WXK_CONTROL: return 0x11;
    case WXK_ALT: return 0x12;
    default: break;
    }
    // clang-format on
    if (wxKey >= 'a' && wxKey <= 'z')
        return wxKey - 'a' + 'A';
    return wxKey; // letters, digits, Back, Tab, Return, Escape and Space share their codes
}

// The core keeps a reference to the application's settings, so the application must outlive the
// frame. Passing true runs the configuration sync here, before CreateFrame makes a window.
CMainFrameWnd::CMainFrameWnd(CVRKmgrApp& app) : m_app(app), m_core(app.Settings(), true)
{
}

CMainFrameWnd::~CMainFrameWnd()
{
    // A window destroyed without its close still ends the plug-in while the plug-in's editor window
    // lives (it is a child of the view's panel); then the panel goes before the view core it shows
    // (the core releases the plug-in).
    if (m_view)
        m_view->CallCodeExit();
    // Both controls outlive the view below, so their pointer to it is cleared while the view still
    // exists.
    if (m_netctrl)
        m_netctrl->SetView(nullptr);
    if (m_commctrl)
        m_commctrl->SetView(nullptr);
    // Done by hand, because wx would otherwise destroy the children in the base class destructor,
    // after the members are gone. The view's panel and the control windows were built on
    // references to m_view, m_netctrl and m_commctrl.
    DestroyChildren();
    // Goes before m_data and the two controls, since CreateFrame gave the view raw pointers to
    // them.
    m_view.reset();
    // After the plug-in is gone: the data manager closes the main database and compacts it (before
    // a restart starts the next instance).
    m_data.reset();
    m_netctrl.reset();  // ends the library's connections
    m_commctrl.reset(); // closes the link's port and its library connection
}

// The order of the steps matters: the hooks come first, the toolbar comes before the view because
// it creates the communication control, and the event handlers are bound last. A false return
// means that wx could not create the window and nothing else was built.
bool CMainFrameWnd::CreateFrame()
{
    if (!wxFrame::Create(nullptr, wxID_ANY, "Norvale", wxDefaultPosition, wxSize(800, 640)))
        return false;

    // The hooks are set before the view exists and look at m_view at the time of each call.
    // Without a view there is no veto, and the plug-in calls do nothing.
    auto& hooks = m_core.GetHooks();
    hooks.releaseInstanceLock = [this] { m_app.ReleaseInstanceLock(); };
    hooks.setRestartFlag = [this] { m_app.SetRestartFlag(); };
    hooks.hideWindow = [this] { Hide(); };
    // The forced form of Close: the handler is told that it cannot veto. Restart has already asked
    // the plug-in by then.
    hooks.closeWindow = [this] { Close(true); };
    hooks.showAbout = [this] { ShowAbout(); };
    hooks.queryCloseCodeDll = [this] { return m_view ? m_view->QueryCloseCodeDll() : 0; };
    hooks.callCodeExit = [this] {
        if (m_view)
            m_view->CallCodeExit();
    };
    hooks.loadCodeDll = [this](int code) {
        if (m_view)
            m_view->LoadCodeDll(code);
    };
    // At most one of the two controls exists, depending on the network type; for type 0 neither
    // does.
    hooks.resetTransferCounters = [this] {
        if (m_netctrl)
            m_netctrl->ResetSequences();
        if (m_commctrl)
            m_commctrl->ResetReplyCounter();
    };
    // The same message number means opposite things depending on the receiver, hence two targets:
    // this one disables the Download button whatever the parameters, and the toolbar's target
    // enables it only when the core accepts wParam.
    m_frameTarget = plat::MessageTarget([this](unsigned msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        if (msg == CMainFrame::WM_DOWNLOAD_BUTTON) {
            m_core.OnDisableDownloadButton();
            ShowDownloadButton();
        }
        return 0;
    });
    m_toolbarTarget =
        plat::MessageTarget([this](unsigned msg, std::uintptr_t w, std::intptr_t) -> std::intptr_t {
            if (msg == CMainFrame::WM_DOWNLOAD_BUTTON) {
                m_core.OnEnableDownloadButton(w);
                ShowDownloadButton();
            }
            return 0;
        });
    hooks.viewCommand = [this](int id) {
        if (!m_view)
            return;
        // The ids match the transfer cases of CMainFrame::OnCommand; a new transfer command needs
        // an entry in both places.
        switch (id) {
        case ID_TRANSFER_UPLOAD:
            m_view->OnTransferUpload();
            break;
        case ID_TRANSFER_DOWNLOAD:
            m_view->OnTransferDownload();
            break;
        case ID_MULTI_DOWNLOAD:
            m_view->OnMultiDownload();
            break;
        case ID_MAKE_DOWNLOAD_FILE:
            m_view->OnMakeDownloadFile();
            break;
        case ID_MAKE_MULTI_FILE:
            m_view->OnMakeMultiFile();
            break;
        case ID_DOWNLOAD_IMAGE:
            m_view->OnDownloadImage();
            break;
        default:
            break;
        }
    };

    // The built-in menu serves until FinishMenus replaces it with one that carries the loaded
    // captions.
    BuildMenuBar(StoredMainMenu());
    // Must run before the view is set up, because the code below tests m_netctrl and m_commctrl,
    // which are created here.
    BuildToolBar();

    wxStatusBar* status = CreateStatusBar(4);
    // The message pane takes what the three fixed lock-key panes leave: roughly 800 - 3 * 72 = 584
    // pixels at the default width, less borders.
    const int widths[4] = {-1, 72, 72, 72};
    status->SetStatusWidths(4, widths);
    SetStatusBarPane(0);
    UpdateLockKeyPanes();

    m_data = std::make_unique<CMenuData>(m_app.Settings());
    // The put run's progress dialog, modal over the frame.
    m_data->SetPutDialogRunner([this](CCommStatusModel& model, const CMenuData::PutDialogSetup& setup) {
        // ShowModal returns only when the dialog ends, so the put run's caller waits here and the
        // dialog can live on the stack.
        CCommStatusWnd dialog(this, model, setup.mode, setup.recordsPerScale, setup.linkType);
        dialog.ShowModal();
    });
    m_view = std::make_unique<CVRKmgrView>(m_app.Settings());
    m_view->SetFrame(this);
    // The frame keeps ownership; the view gets only the raw pointer.
    m_view->SetDataManager(m_data.get());
    m_view->SetFtpDialogHook([this](FtpDialogKind kind, const std::vector<ScaleNetInfo>& scales,
                                    const std::string& user, const std::string& password) {
        RunFtpDialogWnd(this, kind, scales, user, password, MainCaptionFilePath(m_app.Settings().country),
                        FtpOptionsFromEnvironment(scales));
    });
    if (m_netctrl) { // before the initial update, which hands the scale list to the plug-in
        m_view->SetNetControl(m_netctrl.get());
        m_netView = MakeNetView(*m_view);
        m_netctrl->SetView(m_netView.get());
    }
    if (m_commctrl) { // the same for the RS-232 link: the plug-in's requests go to its window
        m_view->SetRs232Link(m_commctrl.get());
        // Reuses m_netView without harm to the branch above, since BuildToolBar creates only one
        // of the two controls.
        m_netView = MakeNetView(*m_view);
        m_commctrl->SetView(m_netView.get());
    }
    // The panel belongs to the frame as its wx parent and is destroyed with the children;
    // m_viewWindow is only a reference to it.
    auto* panel = new CVRKmgrViewWnd(this, *m_view);
    m_viewWindow = panel;
    m_view->OnInitialUpdate();

    // The present position is the fallback for Left and Top, so without stored values the window
    // stays where it was first placed.
    const wxPoint pos = GetPosition();
    const WindowPlacement w = m_core.ReadPlacement(pos.x, pos.y);
    SetSize(w.left, w.top, w.width, w.height);
    // Read back rather than copied from w, since the window manager may have put the window
    // elsewhere. OnMoveWindow measures from this point, so it has to be set before that handler is
    // bound.
    m_lastPos = GetPosition();

    std::vector<wxAcceleratorEntry> accels;
    for (const MenuAccelerator& a : CMainFrame::StoredAccelerators()) {
        // Stays as it is for a key without modifiers, such as F6; the Shift+F6 entry adds
        // wxACCEL_SHIFT.
        int flags = wxACCEL_NORMAL;
        if (a.ctrl)
            flags |= wxACCEL_CTRL;
        if (a.shift)
            flags |= wxACCEL_SHIFT;
        if (a.alt)
            flags |= wxACCEL_ALT;
        accels.emplace_back(flags, WxKey(a.key), WxId(a.command));
    }
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(accels.size()), accels.data()));

    // Bound at the end, so that no handler meets a frame whose view or toolbar is still being
    // built.
    Bind(wxEVT_MENU, &CMainFrameWnd::OnMenu, this);
    Bind(wxEVT_TOOL, &CMainFrameWnd::OnMenu, this);
    Bind(wxEVT_UPDATE_UI, &CMainFrameWnd::OnUpdateUi, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrameWnd::OnCloseWindow, this);
    Bind(wxEVT_MOVE, &CMainFrameWnd::OnMoveWindow, this);
    Bind(wxEVT_CHAR_HOOK, &CMainFrameWnd::OnCharHook, this);
    // The lock keys are polled whenever the application falls idle, which also catches a change
    // made while another window had the focus.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        UpdateLockKeyPanes();
        event.Skip();
    });
    return true;
}

// Runs once with the built-in menu and again from FinishMenus, so it must be able to replace an
// existing bar.
void CMainFrameWnd::BuildMenuBar(const std::vector<MenuModel>& menus)
{
    auto* bar = new wxMenuBar;
    for (const MenuModel& m : menus) {
        auto* menu = new wxMenu;
        for (const MenuItemModel& item : m.items) {
            if (item.IsSeparator()) {
                menu->AppendSeparator();
                continue;
            }
            const wxString label = wxString::FromUTF8(CMainFrame::MenuLabel(item.text));
            // The kind is fixed on creation: wx can tick an item through the Check call in
            // OnUpdateUi only if it was appended as a check item.
            if (CMainFrame::IsCheckItem(item.id))
                menu->AppendCheckItem(WxId(item.id), label);
            else
                menu->Append(WxId(item.id), label);
        }
        bar->Append(menu, wxString::FromUTF8(CMainFrame::MenuLabel(m.title)));
    }
    // SetMenuBar detaches the old bar without deleting it, so it is deleted here, and only after
    // the new one is in place. On the first call old is null and the delete does nothing.
    wxMenuBar* old = GetMenuBar();
    SetMenuBar(bar);
    delete old;
}

void CMainFrameWnd::BuildToolBar()
{
    const ToolbarLayout layout = CMainFrame::ToolbarFor(m_core.MenuType());
    // Without a toolbar no communication control is created either, and the core's network type
    // keeps its initial 0.
    if (layout.resource == 0)
        return;
    wxToolBar* tb = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT, wxID_ANY);
    tb->SetToolBitmapSize(wxSize(kToolW, kToolH));
    // This call also stores the network type in the core, so it is more than a lookup.
    const CommControlPlacement slot = m_core.CreateCommControl();
    for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
        const ToolButton& b = layout.buttons[i];
        // An unused slotIndex or spacerIndex is -1 and never equals i.
        if (static_cast<int>(i) == slot.slotIndex) {
            // The place of the link or network control.
            // GTK moves a toolbar item that does not fit into the toolbar's overflow menu, where a
            // control is not shown: the control starts at its narrowest, which fits at the default
            // width (800) even after the longer toolbar of menu types 2 and 3, and widens to the room
            // the toolbar leaves it, up to its own width, whenever the toolbar is sized.
            if (slot.networkType == 2) {
                CreateNetControl(tb, slot.controlId, wxSize(kCommSlotNarrowest, kToolH));
                m_commSlotWidth = 110;
            } else if (slot.networkType == 1) {
                CreateLinkControl(tb, slot.controlId, wxSize(kCommSlotNarrowest, kToolH));
                m_commSlotWidth = 90;
            } else
                m_commSlot =
                    new wxControl(tb, slot.controlId, wxDefaultPosition, wxSize(300, kToolH), wxBORDER_NONE);
            m_commSlot->SetName("CommControlSlot");
            tb->AddControl(m_commSlot);
            // The control ends the toolbar. With menu type 0 and network type 2, indexes 0 to 15
            // are built, the control takes 16, and the entry at 17 is not added.
            break;
        }
        // Network type 0: an empty control of fixed width takes the place of entry 17 and ends the
        // toolbar in the same way.
        if (static_cast<int>(i) == slot.spacerIndex) {
            tb->AddControl(
                new wxControl(tb, slot.controlId, wxDefaultPosition, wxSize(200, kToolH), wxBORDER_NONE));
            break;
        }
        if (b.IsSeparator()) {
            tb->AddSeparator();
            continue;
        }
        if (b.image.empty())
            continue; // a slot without a picture
        tb->AddTool(WxId(b.id), wxEmptyString, ToolBitmap(m_app.Settings().programFolder, b.image));
    }
    // wx shows added tools and controls only after Realize.
    tb->Realize();
    if (m_commSlotWidth > 0)
        tb->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            event.Skip();
            // Put off until the size event has been dealt with, so that the fit measures the
            // toolbar's new size and its own Realize does not run in the middle of the layout.
            CallAfter([this] { FitCommSlot(); });
        });
}

// Gives the control the width the other items leave free, between its narrowest and its own full
// width.
void CMainFrameWnd::FitCommSlot()
{
    wxToolBar* tb = GetToolBar();
    if (!tb || !m_commSlot || m_commSlotWidth <= 0)
        return;
    // The toolbar's natural width is what GTK must have to show every item; the rest is the room.
    const int current = m_commSlot->GetSize().x;
    // wx caches the best size, so without this the sum could be taken from an earlier layout.
    tb->InvalidateBestSize();
    const int others = tb->GetBestSize().x - current;
    // Example with a control now 62 wide on a toolbar needing 760: the others take 698. A toolbar
    // 800 wide leaves 102, which is used as it is; one 1000 wide leaves 302, cut to the full 110
    // of the network control; one 700 wide leaves 2, raised to 62.
    const int width = std::clamp(tb->GetClientSize().x - others, kCommSlotNarrowest, m_commSlotWidth);
    // Also ends the cycle: the Realize below may cause another size event, which then finds the
    // width already right.
    if (width == current)
        return;
    const wxSize size(width, m_commSlot->GetSize().y);
    // The minimum is set along with the size, because the toolbar's layout goes by it when it
    // reserves room for the control.
    m_commSlot->SetMinSize(size);
    m_commSlot->SetSize(size);
    tb->Realize();
}

// The control's logic, m_netctrl, is created first and its window second, since the window works
// on a reference to it. The hooks are in place before OnInitDialog, so it can already use them.
void CMainFrameWnd::CreateNetControl(wxWindow* toolbar, int id, const wxSize& size)
{
    const CSettings settings = CSettings::FromEnvironment();
    m_netctrl = std::make_unique<Cnetctrl>(settings, ICommLibrary::Exports());
    auto& hooks = m_netctrl->GetHooks();
    hooks.askRestart = [this] { return AskRestart(); };
    hooks.restart = [this] { m_core.Restart(); };
    // Changes only the type the core remembers; the control already on the toolbar stays.
    hooks.setNetworkType = [this](int type) { m_core.SetNetworkType(type); };
    m_netctrl->OnInitDialog();
    // Narrow enough to stay in the toolbar of an 800-pixel window; the tooltip lists every scale.
    m_commSlot = new CNetctrlWnd(toolbar, id, *m_netctrl, size);
    m_netctrl->SetPeriods(settings.vrkPc.GetInt("TIME", "START", 1000),
                          settings.vrkPc.GetInt("TIME", "MONITOR", 2000));
    m_netctrl->SetProtocolType(settings.vrkPc.GetInt("PROTOCOL_TYPE", "MV2600", 2600));
    m_netctrl->InitProtocolLibrary(); // its result is not looked at: later calls fail inside the library
}

// Follows the same steps as CreateNetControl, but without a setNetworkType hook, so this control
// cannot change the core's network type.
void CMainFrameWnd::CreateLinkControl(wxWindow* toolbar, int id, const wxSize& size)
{
    const CSettings settings = CSettings::FromEnvironment();
    m_commctrl = std::make_unique<Ccommctrl>(settings, ICommLibrary::Exports());
    auto& hooks = m_commctrl->GetHooks();
    hooks.askRestart = [this] { return AskRestart(); };
    hooks.restart = [this] { m_core.Restart(); };
    m_commctrl->OnInitDialog();
    m_commSlot = new CCommctrlWnd(toolbar, id, *m_commctrl, size);
    m_commctrl->SetPeriods(settings.vrkPc.GetInt("TIME", "START", 1000),
                           settings.vrkPc.GetInt("TIME", "MONITOR", 2000));
    m_commctrl->SetProtocolType(settings.vrkPc.GetInt("PROTOCOL_TYPE", "MV2600", 2600));
    m_commctrl->InitProtocolLibrary(); // its result is not looked at, as for the network control
}

void CMainFrameWnd::ShowDownloadButton()
{
    // There may be no toolbar, and wx needs an existing tool to enable. OnUpdateUi applies the
    // same flag, as the next update would otherwise enable the button again.
    if (wxToolBar* tb = GetToolBar())
        if (tb->FindById(WxId(ID_TRANSFER_DOWNLOAD)))
            tb->EnableTool(WxId(ID_TRANSFER_DOWNLOAD), m_core.DownloadButtonEnabled());
}

void CMainFrameWnd::LoadMenuCaptions(const std::string& country)
{
    // Only loads the texts; the menus change when FinishMenus applies them, so this has to be
    // called first.
    m_captions.LoadMenuCaptions(MainCaptionFilePath(country));
}

// The steps depend on each other: the rebuilt bar has fresh, enabled items, so greying has to
// follow it, and the grade table is built once the menus stand.
void CMainFrameWnd::FinishMenus()
{
    const std::string& country = m_app.Settings().country;
    BuildMenuBar(m_captions.ApplyMenuCaptions(country));
    // Tooltips and status help of the toolbar from the menu texts.
    if (wxToolBar* tb = GetToolBar()) {
        for (const MenuModel& m : m_captions.ApplyMenuCaptions(country))
            for (const MenuItemModel& item : m.items)
                if (!item.IsSeparator() && tb->FindById(WxId(item.id))) {
                    // "&Open\tCtrl+O" gives "&Open" and then the tooltip "Open". Without a tab,
                    // find returns npos and substr keeps the whole text.
                    std::string text = item.text.substr(0, item.text.find('\t'));
                    std::erase(text, '&');
                    tb->SetToolShortHelp(WxId(item.id), wxString::FromUTF8(text));
                }
    }
    UpdateToolMenu();
    if (CMainFrame::NeedsGradeTable(country) && m_view)
        m_view->InitGradeTable();
}

void CMainFrameWnd::UpdateToolMenu()
{
    // The set is kept because OnUpdateUi consults it; disabling an item only here would last until
    // the next update. The loop below makes the greying visible at once, and items no longer in
    // the set are enabled again by OnUpdateUi.
    m_greyed = m_captions.ToolItemsToGrey();
    if (wxMenuBar* bar = GetMenuBar()) {
        for (int id : m_greyed)
            if (bar->FindItem(WxId(id)))
                bar->Enable(WxId(id), false);
        bar->Refresh();
    }
}

void CMainFrameWnd::UpdateFrameWindow()
{
    Refresh();
}

int CMainFrameWnd::AskRestart()
{
    return m_core.AskRestart(MainCaptionFilePath(m_app.Settings().country));
}

void CMainFrameWnd::SetMessageString(unsigned wParam, const char* text)
{
    // An empty text clears the pane, while nullopt leaves it as it is. Pane 0 is named because the
    // other three belong to the lock keys.
    if (const auto shown = CMainFrame::StatusText(wParam, text))
        SetStatusText(wxString::FromUTF8(*shown), 0);
}

void CMainFrameWnd::ShowAbout()
{
    CAboutDlgWnd dlg(this, m_app.Settings());
    dlg.ShowModal();
}

// Takes the wx id, not the command number, so the accelerator commands are converted with WxId
// before the comparison. They are searched too, because a shortcut's command need not have a menu
// item or a tool.
bool CMainFrameWnd::IsOwnCommand(int wxId) const
{
    if ((GetMenuBar() && GetMenuBar()->FindItem(wxId)) || (GetToolBar() && GetToolBar()->FindById(wxId)))
        return true;
    const auto accels = CMainFrame::StoredAccelerators();
    return std::any_of(accels.begin(), accels.end(),
                       [wxId](const MenuAccelerator& a) { return WxId(a.command) == wxId; });
}

bool CMainFrameWnd::IsFrameCommand(const wxEvent& event) const
{
    if (IsOwnCommand(event.GetId()))
        return true;
    // Accepts a command found in none of those places if the frame itself is the sender; the same
    // id from another window is refused.
    return event.GetEventObject() == this && CMainFrame::HandlesCommand(CommandOf(event.GetId()));
}

void CMainFrameWnd::OnMenu(wxCommandEvent& event)
{
    // Menu events of the plug-in's windows pass here on their way up: only the frame's own
    // commands are run (a plug-in's item 1 or 2 is not "load editor 0x01 / 0x42").
    if (!IsFrameCommand(event)) {
        event.Skip();
        return;
    }
    const int id = CommandOf(event.GetId());
    if (id == ID_APP_EXIT) {
        // Unlike the restart's Close(true), this one can be vetoed, so the plug-in may keep the
        // window open.
        Close();
        return;
    }
    if (id == ID_VIEW_TOOLBAR) {
        if (wxToolBar* tb = GetToolBar()) {
            tb->Show(!tb->IsShown());
            // Makes the frame lay itself out again, so that the view fills or gives up the strip
            // of the toolbar.
            SendSizeEvent();
        }
        return;
    }
    if (id == ID_VIEW_STATUS_BAR) {
        if (wxStatusBar* sb = GetStatusBar()) {
            sb->Show(!sb->IsShown());
            SendSizeEvent();
        }
        return;
    }
    // The view is asked only for what the core does not know. The core reports its own commands as
    // handled even if their hook found no view, so those never get a second try.
    if (m_core.OnCommand(id))
        return;
    if (m_view && m_view->OnCommand(id))
        return;
    event.Skip();
}

void CMainFrameWnd::OnUpdateUi(wxUpdateUIEvent& event)
{
    // Only the frame's own menu items and tools: the plug-in's windows keep their own states, also
    // a control whose id happens to be a command's (the item editor's Add PLU button is Report's).
    auto* from = dynamic_cast<wxWindow*>(event.GetEventObject());
    // A menu is not a wxWindow, so the cast yields null for menu items and they count as the
    // frame's own.
    const bool ownControl = !from || from == this || from == GetToolBar();
    if (!ownControl || !IsFrameCommand(event)) {
        event.Skip();
        return;
    }
    const int id = CommandOf(event.GetId());
    if (id == ID_VIEW_TOOLBAR) {
        event.Check(GetToolBar() && GetToolBar()->IsShown());
        return;
    }
    if (id == ID_VIEW_STATUS_BAR) {
        event.Check(GetStatusBar() && GetStatusBar()->IsShown());
        return;
    }
    ViewCommandState s;
    if (m_view)
        s = m_view->GetCommandState(id);
    // Check is called only when the view gives a value, so commands without a check rule are left
    // alone.
    if (s.checked)
        event.Check(*s.checked);
    // All conditions must hold: a command the view handles and allows is still greyed when its id
    // is in m_greyed.
    bool enabled = CMainFrame::IsItemEnabled(id, s.handled, s.enabled, m_greyed.count(id) != 0);
    // WM_USER+38 greys the toolbar's Download button only, not the menu item.
    if (id == ID_TRANSFER_DOWNLOAD && !m_core.DownloadButtonEnabled() &&
        event.GetEventObject() == GetToolBar())
        enabled = false;
    event.Enable(enabled);
}

void CMainFrameWnd::OnCloseWindow(wxCloseEvent& event)
{
    // The plug-in is asked even if the close cannot be vetoed, but its refusal counts only when it
    // can. A normal close answered with 1 stops here, while a forced one goes on.
    if (!m_core.QueryClose(m_app.RestartFlag() != 0) && event.CanVeto()) {
        event.Veto();
        return;
    }
    WindowPlacement current;
    // Read whatever the window's state; OnCloseConfirmed ignores these bounds for a maximised or
    // minimised window.
    const wxRect r = GetRect();
    current.left = r.x;
    current.top = r.y;
    current.width = r.width;
    current.height = r.height;
    m_core.OnCloseConfirmed(IsMaximized(), IsIconized(), current);
    // wx deletes a frame only after pending events are done, so this handler finishes before the
    // destructor starts.
    Destroy();
}

void CMainFrameWnd::OnMoveWindow(wxMoveEvent& event)
{
    // The plug-in is told the distance, not the position: from (100, 80) to (130, 75) it gets 30
    // and -5. An event without a real change is not passed on.
    const wxPoint pos = GetPosition();
    if (m_view && pos != m_lastPos)
        m_view->CallCodeMove(pos.x - m_lastPos.x, pos.y - m_lastPos.y);
    // Updated even without a view, so that a later move does not include earlier distances.
    m_lastPos = pos;
    event.Skip();
}

void CMainFrameWnd::UpdateLockKeyPanes()
{
    wxStatusBar* status = GetStatusBar();
    // Each index below is shifted by one past the message pane, so all four panes must exist.
    if (!status || status->GetFieldsCount() < 4)
        return;
    // m_keyState, when set, replaces the real keyboard. For the lock keys wxGetKeyState tells
    // whether the lock is on, not whether the key is held down.
    auto on = [this](wxKeyCode key) { return m_keyState ? m_keyState(key) : wxGetKeyState(key); };
    const auto panes = CMainFrame::LockKeyPanes(on(WXK_CAPITAL), on(WXK_NUMLOCK), on(WXK_SCROLL));
    for (std::size_t i = 0; i < panes.size(); ++i)
        if (panes[i] != m_lockPanes[i])
            status->SetStatusText(wxString::FromUTF8(panes[i]), static_cast<int>(i) + 1);
    m_lockPanes = panes;
}

void CMainFrameWnd::OnCharHook(wxKeyEvent& event)
{
    // The char hook comes before the focused control sees the key, so the label editor gets it
    // wherever the focus is in this window.
    if (m_view && CMainFrame::ForwardsKeysTo(m_view->EditorName()))
        m_view->CallKeyControl(VirtualKey(event.GetKeyCode()));
    // Without Skip the key would stop here and reach neither the focused control nor the
    // accelerators.
    event.Skip();
}
