#include "Orlenta/grid/PluGridWnd.h"

#include "Orlenta/grid/PluGrid.h"
#include "Orlenta/sheet/Orlentasheet.h"

#include <wx/clipbrd.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <vector>

namespace {

wxString W(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

// Character position in a text <-> byte offset of its UTF-8.
std::size_t ByteOffset(const std::string& utf8, long chars)
{
    std::size_t i = 0;
    for (long n = 0; i < utf8.size() && n < chars; ++n) {
        ++i;
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

long CharCount(const std::string& utf8, std::size_t bytes)
{
    long n = 0;
    for (std::size_t i = 0; i < bytes && i < utf8.size(); ++i)
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
            ++n;
    return n;
}

// The sheet's number of a key it acts on (the arrows, the page keys, Tab, Enter and Esc); every other key
// reaches it as no key (0). A character key's code is the character itself ('\'' is 39, the number
// of Right), so a code passed through would type one key and act as another.
int VirtualKey(int wxKey)
{
    switch (wxKey) {
    case WXK_TAB:
        return kVkTab;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        return kVkReturn;
    case WXK_ESCAPE:
        return kVkEscape;
    case WXK_PAGEUP:
        return kVkPrior;
    case WXK_PAGEDOWN:
        return kVkNext;
    case WXK_LEFT:
        return kVkLeft;
    case WXK_UP:
        return kVkUp;
    case WXK_RIGHT:
        return kVkRight;
    case WXK_DOWN:
        return kVkDown;
    default:
        return 0;
    }
}

// GTK gives a widget that is shown or moved its place on the screen only when its top-level
// window's pending layout runs, and that layout does not always come: while the window is repainted
// at once again and again (Update(), as a busy loop or a progress display does), a newly shown
// overlay keeps GTK's empty allocation, nothing of it is drawn and the list's rows show where it
// should be (wx reports the size it was given all the same). The top-level window is laid out at
// once instead; widgets whose place did not change are left as they are.
void LayOutNow(wxWindow* window)
{
#ifdef __WXGTK__
    using CheckResize = void (*)(void*);
    static const auto checkResize =
        reinterpret_cast<CheckResize>(dlsym(RTLD_DEFAULT, "gtk_container_check_resize"));
    wxWindow* top = wxGetTopLevelParent(window);
    if (checkResize && top && top->GetHandle())
        checkResize(top->GetHandle());
#else
    (void)window;
#endif
}

// The character a key press gives with the modifiers held (Shift+5 gives '%'). The key-down event's
// own character is that of the key without its modifiers ('5'); GTK's key value has them.
wxChar PressedCharacter(const wxKeyEvent& event)
{
#ifdef __WXGTK__
    using KeyvalToUnicode = std::uint32_t (*)(unsigned);
    static const auto toUnicode =
        reinterpret_cast<KeyvalToUnicode>(dlsym(RTLD_DEFAULT, "gdk_keyval_to_unicode"));
    if (toUnicode && event.GetRawKeyCode() != 0) {
        const std::uint32_t ch = toUnicode(event.GetRawKeyCode());
        return ch ? static_cast<wxChar>(ch) : static_cast<wxChar>(WXK_NONE);
    }
#endif
    return event.GetUnicodeKey();
}

// Enter and Esc are forwarded as pressed, whether pressed or released.
int MessageOfKey(int vk, bool down)
{
    return (vk == kVkReturn || vk == kVkEscape || down) ? kMsgKeyDown : kMsgKeyUp;
}

} // namespace

CPluGridWnd::CPluGridWnd(wxWindow* parent, COrlentasheet& sheet)
    : wxListCtrl(parent, 6005, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES),
      m_sheet(sheet), m_grid(sheet.PluGrid()), m_editing(sheet.CellEditing())
{
    EnableCheckBoxes(true);
    m_even.SetBackgroundColour(wxColour(0xFF, 0xFF, 0xFF));
    m_odd.SetBackgroundColour(wxColour(0xF6, 0xF6, 0xF6));
    m_checked.SetBackgroundColour(wxColour(0xFF, 0xF4, 0x68)); // 0x68F4FF as the system writes it
    for (wxItemAttr* a : {&m_even, &m_odd, &m_checked})
        a->SetTextColour(*wxBLACK);

    wxWindow* main = MainWindow();
    // The overlays are the list's own children, laid out in its coordinates (those of its cell
    // rectangles), added after its row and header windows so that they lie above them.
    m_edit = new wxTextCtrl(this, 6035, "", wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_DONTWRAP | wxTE_NO_VSCROLL | wxTE_PROCESS_ENTER |
                                wxBORDER_SIMPLE);
    m_edit->Hide();
    // The drop-down sits in a panel of its own over the list (made after its row window, so above
    // it); both are laid out by GTK when shown or moved (LayOutNow).
    m_dropHost = new wxPanel(this, wxID_ANY);
    m_dropHost->Hide();
    m_dropDown = new wxListBox(m_dropHost, 1, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                               wxLB_SINGLE | wxLB_ALWAYS_SB);
    m_structure = new wxListCtrl(parent, 6006, wxDefaultPosition, wxDefaultSize,
                                 wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
    m_structure->EnableCheckBoxes(true);
    m_structure->Hide();

    main->Bind(wxEVT_KEY_UP, &CPluGridWnd::OnListKeyUp, this);
    // The list scrolls to a cell when it is next idle, and by the user: the editors and the header
    // follow.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        e.Skip();
        FollowHorizontalScroll();
        if (m_edit->IsShown() || m_dropHost->IsShown())
            PositionEditors();
    });
    main->Bind(wxEVT_KEY_DOWN, &CPluGridWnd::OnListKeyDown, this);
    main->Bind(wxEVT_LEFT_DOWN, &CPluGridWnd::OnListMouse, this);
    main->Bind(wxEVT_RIGHT_DOWN, &CPluGridWnd::OnListMouse, this);
    main->Bind(wxEVT_LEFT_DCLICK, &CPluGridWnd::OnListMouse, this);
    Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) {
        // A command of the grid: a sort sees the value being typed in its item; the check column's
        // header sees the check marks as they were before the value ended.
        m_sheet.BeginCommand(e.GetColumn() == 0 ? CommandItems::CheckedBefore : CommandItems::AsEdited);
        m_grid.OnPluColumnClick(e.GetColumn());
        SyncEditors();
    });
    Bind(wxEVT_LIST_ITEM_CHECKED,
         [this](wxListEvent& e) { m_grid.SetChecked(static_cast<std::size_t>(e.GetIndex()), true); });
    Bind(wxEVT_LIST_ITEM_UNCHECKED,
         [this](wxListEvent& e) { m_grid.SetChecked(static_cast<std::size_t>(e.GetIndex()), false); });
    Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
        if (m_syncing || e.GetIndex() == m_grid.Selected())
            return;
        // The list moved its selection itself (arrows, paging): the cursor follows.
        m_editing.MoveCellCursor(CCellEditing::kAbsolute, 1, e.GetIndex(), m_editing.CurrentColumn(), false);
    });
    Bind(wxEVT_LIST_KEY_DOWN, [this](wxListEvent& e) {
        const int key = e.GetKeyCode();
        if (key == WXK_LEFT || key == WXK_RIGHT)
            m_editing.OnPluKeyDown(VirtualKey(key));
        e.Skip();
    });

    m_edit->Bind(wxEVT_CHAR, &CPluGridWnd::OnEditChar, this);
    m_edit->Bind(wxEVT_KEY_DOWN, &CPluGridWnd::OnEditKeyDown, this);
    m_edit->Bind(wxEVT_KEY_UP, &CPluGridWnd::OnEditKeyUp, this);
    m_edit->Bind(wxEVT_TEXT_PASTE, &CPluGridWnd::OnEditPaste, this);
    m_edit->Bind(wxEVT_TEXT, &CPluGridWnd::OnEditText, this);
    m_edit->Bind(wxEVT_LEFT_DOWN, &CPluGridWnd::OnEditMouse, this);
    m_edit->Bind(wxEVT_LEFT_DCLICK, &CPluGridWnd::OnEditMouse, this);
    m_dropDown->Bind(wxEVT_KEY_UP, [this](wxKeyEvent& e) {
        const int vk = VirtualKey(e.GetKeyCode());
        m_editing.SelectDropDown(m_dropDown->GetSelection());
        Forward(EditorSource::DropDown, MessageOfKey(vk, false), vk, {});
    });
    m_dropDown->Bind(wxEVT_KEY_DOWN, [](wxKeyEvent& e) {
        // Tab acts when released (it ends the choice) and never moves the focus out of the grid.
        if (e.GetKeyCode() != WXK_RETURN && e.GetKeyCode() != WXK_ESCAPE && e.GetKeyCode() != WXK_TAB)
            e.Skip();
    });
    m_dropDown->Bind(wxEVT_LISTBOX,
                     [this](wxCommandEvent&) { m_editing.SelectDropDown(m_dropDown->GetSelection()); });
    m_dropDown->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
        m_editing.SelectDropDown(m_dropDown->GetSelection());
        Forward(EditorSource::DropDown, kMsgLButtonDblClk, 0, {});
    });
    m_structure->Bind(wxEVT_LIST_ITEM_CHECKED, [this](wxListEvent& e) {
        m_grid.SetStructureCheck(static_cast<std::size_t>(e.GetIndex()), true);
    });
    m_structure->Bind(wxEVT_LIST_ITEM_UNCHECKED, [this](wxListEvent& e) {
        m_grid.SetStructureCheck(static_cast<std::size_t>(e.GetIndex()), false);
    });
    m_structure->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) {
        m_grid.OnStructureColumnClick(e.GetColumn());
        for (std::size_t i = 0; i < m_grid.StructureItems().size(); ++i)
            m_structure->CheckItem(static_cast<long>(i), m_grid.StructureItems()[i].checked);
    });

    m_grid.onColumnsChanged = [this] { RebuildColumns(); };
    m_grid.onItemsChanged = [this] {
        SetItemCount(static_cast<long>(m_grid.ItemCount()));
        Refresh();
    };
    m_grid.onItemChanged = [this](long item) {
        if (item >= 0 && item < GetItemCount())
            RefreshItem(item);
    };
    m_editing.SetGeometry(this);
    m_editing.onEditorsChanged = [this] { SyncEditors(); };
    m_editing.onBeep = [] { wxBell(); };
}

CPluGridWnd::~CPluGridWnd()
{
    m_grid.onColumnsChanged = nullptr;
    m_grid.onItemsChanged = nullptr;
    m_grid.onItemChanged = nullptr;
    m_editing.SetGeometry(nullptr);
    m_editing.onEditorsChanged = nullptr;
    m_editing.onBeep = nullptr;
}

void CPluGridWnd::Rebuild()
{
    RebuildColumns();
    SetItemCount(static_cast<long>(m_grid.ItemCount()));
    Refresh();
    SyncEditors();
}

void CPluGridWnd::RebuildColumns()
{
    Freeze();
    DeleteAllColumns();
    for (std::size_t c = 0; c < m_grid.Columns().size(); ++c) {
        const PluGridColumn& col = m_grid.Columns()[c];
        const wxListColumnFormat format =
            col.format == CPluGrid::kFormatLeft ? wxLIST_FORMAT_LEFT : wxLIST_FORMAT_RIGHT;
        const int width = col.width == -2 ? wxLIST_AUTOSIZE_USEHEADER : std::max(col.width, c == 0 ? 22 : 24);
        InsertColumn(static_cast<long>(c), W(col.heading), format, width);
        if (col.width == -2) // the list fits the heading; the texts are measured here
            SetColumnWidth(static_cast<long>(c),
                           FittingWidth(static_cast<int>(c), GetColumnWidth(static_cast<long>(c))));
    }
    SetItemCount(static_cast<long>(m_grid.ItemCount()));
    Thaw();
}

int CPluGridWnd::FittingWidth(int column, int headingWidth) const
{
    // The texts measured are the column's longest by their length in bytes, a few of them: sizing a
    // column of 50,000 items costs one pass over its texts and no more measurements than these.
    constexpr std::size_t kMeasured = 16;
    constexpr int kMargin = 12; // the cell's space left and right of its text
    const auto longer = [](const std::string* a, const std::string* b) { return a->size() > b->size(); };
    std::vector<const std::string*> longest; // a heap with the shortest of them on top
    longest.reserve(kMeasured + 1);
    for (std::size_t item = 0; item < m_grid.ItemCount(); ++item) {
        const std::string& text = m_grid.CellText(item, column);
        if (longest.size() == kMeasured && text.size() <= longest.front()->size())
            continue;
        longest.push_back(&text);
        std::push_heap(longest.begin(), longest.end(), longer);
        if (longest.size() > kMeasured) {
            std::pop_heap(longest.begin(), longest.end(), longer);
            longest.pop_back();
        }
    }
    int width = headingWidth;
    for (const std::string* text : longest)
        width = std::max(width, GetTextExtent(W(*text)).x + kMargin);
    return width;
}

wxString CPluGridWnd::OnGetItemText(long item, long column) const
{
    if (item < 0 || static_cast<std::size_t>(item) >= m_grid.ItemCount())
        return {};
    return W(m_grid.CellText(static_cast<std::size_t>(item), static_cast<int>(column)));
}

bool CPluGridWnd::OnGetItemIsChecked(long item) const
{
    return item >= 0 && m_grid.IsRowChecked(static_cast<std::size_t>(item));
}

wxItemAttr* CPluGridWnd::OnGetItemAttr(long item) const
{
    if (item >= 0 && m_grid.IsRowChecked(static_cast<std::size_t>(item)))
        return &m_checked;
    return item % 2 ? &m_odd : &m_even;
}

void CPluGridWnd::ShowInhibitView(bool inhibit)
{
    if (inhibit) {
        m_structure->ClearAll();
        const char* headings[] = {"A", "Identify", "Name", "Column", "SType", "ISize", "Decimal"};
        const int widths[] = {22, 70, 150, 70, 70, 70, 70};
        for (int c = 0; c < 7; ++c)
            m_structure->InsertColumn(c, headings[c], c == 0 ? wxLIST_FORMAT_LEFT : wxLIST_FORMAT_CENTRE,
                                      widths[c]);
        const auto& items = m_grid.StructureItems();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const long row = m_structure->InsertItem(static_cast<long>(i), "");
            m_structure->SetItem(row, 1, W(items[i].identify));
            m_structure->SetItem(row, 2, W(items[i].name));
            m_structure->SetItem(row, 3, W(items[i].column));
            m_structure->SetItem(row, 4, W(items[i].storageType));
            m_structure->SetItem(row, 5, W(items[i].size));
            m_structure->SetItem(row, 6, W(items[i].decimals));
            m_structure->CheckItem(row, items[i].checked);
        }
    }
    m_structure->Show(inhibit);
    Show(!inhibit);
    GetParent()->Layout();
}

// ---------------------------------------------------------------------------------------------
// Geometry

wxWindow* CPluGridWnd::MainWindow() const
{
    // The report list draws its rows in a child window below its header, the window it scrolls;
    // that window's mouse positions are its own, below the header, while the cell rectangles are
    // the list's.
    if (!m_main) {
        m_main = GetTargetWindow();
        if (!m_main || m_main->GetParent() != this)
            m_main = const_cast<CPluGridWnd*>(this);
    }
    return m_main;
}

wxWindow* CPluGridWnd::HeaderWindow() const
{
    // The list's children: its header, the window of its rows and the editors laid over them.
    for (wxWindow* child : GetChildren())
        if (child != MainWindow() && child != m_edit && child != m_dropHost)
            return child;
    return nullptr;
}

void CPluGridWnd::FollowHorizontalScroll()
{
    // The list redraws its header when it is told of a scroll, before the rows have moved; a scroll
    // by the mouse wheel moves them without that, and the header stayed where it was drawn.
    const int x = GetViewStart().x;
    if (x == m_headerScrolledTo)
        return;
    m_headerScrolledTo = x;
    if (wxWindow* header = HeaderWindow())
        header->Refresh();
}

wxPoint CPluGridWnd::MainOffset() const
{
    wxWindow* main = MainWindow();
    return main == this ? wxPoint(0, 0) : main->GetPosition();
}

bool CPluGridWnd::CellRect(long item, int column, ::CellRect& rect) const
{
    if (item < 0 || item >= GetItemCount() || column < 0 || column >= GetColumnCount())
        return false;
    wxRect r;
    if (!const_cast<CPluGridWnd*>(this)->GetSubItemRect(item, column, r, wxLIST_RECT_LABEL))
        return false;
    rect = {r.x, r.y, r.x + r.width, r.y + r.height};
    return true;
}

::CellRect CPluGridWnd::VisibleRect() const
{
    const wxPoint offset = MainOffset();
    const wxSize size = MainWindow()->GetClientSize();
    return {offset.x, offset.y, offset.x + size.x, offset.y + size.y};
}

long CPluGridWnd::ItemAt(int x, int y) const
{
    int flags = 0;
    const wxPoint main = wxPoint(x, y) - MainOffset();
    const long item = const_cast<CPluGridWnd*>(this)->HitTest(main, flags);
    return item;
}

void CPluGridWnd::EnsureCellVisible(long item, int column)
{
    if (item < 0 || item >= GetItemCount())
        return;
    EnsureVisible(item);
    ::CellRect cell;
    if (!CellRect(item, column, cell))
        return;
    const ::CellRect visible = VisibleRect();
    if (cell.right > visible.right - 20)
        ScrollSideways(cell.right - visible.right + 20);
    else if (cell.left < visible.left)
        column == 1 ? ScrollToLeftEdge() : ScrollSideways(cell.left - visible.left);
}

void CPluGridWnd::ScrollSideways(int pixels)
{
    // The list's ScrollList moves its rows up and down only: sideways it scrolls in its units, at
    // least as far as asked.
    int unit = 0, unused = 0;
    GetScrollPixelsPerUnit(&unit, &unused);
    unit = std::max(unit, 1);
    const int units = pixels / unit + (pixels % unit == 0 ? 0 : (pixels > 0 ? 1 : -1));
    Scroll(std::max(0, GetViewStart().x + units), -1);
}

void CPluGridWnd::ScrollToLeftEdge()
{
    // Scroll to the first unit: a scroll by a large negative amount asks for a negative position,
    // which the list takes as "leave as it is".
    Scroll(0, -1);
}

int CPluGridWnd::DropDownEntryHeight() const
{
    return m_dropDown->GetCharHeight() + 2;
}

// ---------------------------------------------------------------------------------------------
// Showing the editors

void CPluGridWnd::SyncEditors()
{
    if (m_syncing)
        return;
    m_syncing = true;
    // Hiding a focused editor lets GTK give the focus to the next control of the sheet (a button,
    // "Delete in Scale"): whether an editor had it is known only before they are hidden.
    wxWindow* const focus = wxWindow::FindFocus();
    const bool editorFocused = focus && (focus == m_edit || focus == m_dropDown || focus == m_dropHost);
    const long selected = m_grid.Selected();
    if (selected >= 0 && selected < GetItemCount() &&
        !(GetItemState(selected, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED)) {
        SetItemState(selected, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        EnsureVisible(selected);
    }
    const CJEdit& edit = m_editing.Edit();
    PositionEditors();
    const wxString text = W(edit.GetText());
    if (m_edit->GetValue() != text)
        m_edit->ChangeValue(text);
    m_edit->SetEditable(edit.IsEnabled());
    m_edit->SetBackgroundColour(edit.IsEnabled() ? *wxWHITE : wxColour(0xF0, 0xF0, 0xF0));
    if (edit.IsEnabled()) {
        const std::string& t = edit.GetText();
        m_edit->SetSelection(CharCount(t, edit.SelStart()), CharCount(t, edit.SelEnd()));
    }
    if (edit.IsShown() && !m_edit->IsShown()) {
        m_edit->Show();
        m_edit->Raise();
        LayOutNow(this);
    } else if (!edit.IsShown()) {
        m_edit->Hide();
    }

    const auto& entries = m_editing.DropDownEntries();
    bool same = m_dropDown->GetCount() == entries.size();
    for (std::size_t i = 0; same && i < entries.size(); ++i)
        same = m_dropDown->GetString(static_cast<unsigned>(i)) == W(entries[i]);
    if (!same) {
        m_dropDown->Clear();
        for (const std::string& e : entries)
            m_dropDown->Append(W(e));
    }
    if (m_editing.DropDownSelection() >= 0)
        m_dropDown->SetSelection(m_editing.DropDownSelection());
    if (m_editing.DropDownShown() && !m_dropHost->IsShown()) {
        m_dropHost->Show();
        m_dropHost->Raise();
        LayOutNow(this);
    } else if (!m_editing.DropDownShown()) {
        m_dropHost->Hide();
    }
    m_dropDown->Enable(m_editing.DropDownEnabled());

    switch (m_editing.FocusOwner()) {
    case CCellEditing::kFocusEdit:
        if (m_edit->IsShown())
            m_edit->SetFocus();
        break;
    case CCellEditing::kFocusDropDown:
        if (m_dropHost->IsShown())
            m_dropDown->SetFocus();
        break;
    case CCellEditing::kFocusList:
        if (IsShown() &&
            (editorFocused || wxWindow::FindFocus() == m_edit || wxWindow::FindFocus() == m_dropDown)) {
            // GTK keeps the focus in a text view that stays shown: the idle edit lets it go by
            // being hidden for the moment the list takes it.
            const bool editShown = m_edit->IsShown();
            if (editShown)
                m_edit->Hide();
            MainWindow()->SetFocus();
            if (editShown)
                m_edit->Show();
        }
        break;
    }
    m_syncing = false;
}

void CPluGridWnd::PositionEditors()
{
    const long selected = m_grid.Selected();
    ::CellRect r = m_editing.EditRect();
    ::CellRect live;
    const bool cell = selected >= 0 && CellRect(selected, m_editing.CurrentColumn(), live);
    if (cell) {
        // Where the cell is now: the edit keeps its height rule.
        const int height = r.Height();
        r = {live.left + 3, live.top + 1, live.right + 2,
             live.top + 1 + (height > 0 ? height : live.Height() + 1)};
    }
    bool moved = false;
    if (r.Width() > 0 && r.Height() > 0 &&
        m_edit->GetRect() != wxRect(r.left, r.top, r.Width(), r.Height())) {
        m_edit->SetSize(r.left, r.top, r.Width(), r.Height());
        moved = m_edit->IsShown();
    }
    ::CellRect d = m_editing.DropDownRect();
    if (cell && m_editing.DropDownShown())
        d = m_editing.GetDropDownRect(); // the core's placement, from where the cell is now
    const wxRect onSheet(wxPoint(d.left, d.top), wxSize(d.Width(), d.Height()));
    if (d.Width() > 0 && d.Height() > 0 && m_dropHost->GetRect() != onSheet) {
        m_dropHost->SetSize(onSheet);
        m_dropHost->Raise();
        m_dropDown->SetSize(0, 0, d.Width(), d.Height());
        moved = moved || m_dropHost->IsShown();
    }
    if (moved)
        LayOutNow(this);
}

// ---------------------------------------------------------------------------------------------
// Input

void CPluGridWnd::Forward(EditorSource source, int message, int key, const wxPoint& listPoint)
{
    EditorNotifyRecord record;
    record.source = source;
    record.message = message;
    record.key = key;
    record.x = listPoint.x;
    record.y = listPoint.y;
    m_editing.OnListMouseMessage(record);
}

void CPluGridWnd::OnListKeyDown(wxKeyEvent& event)
{
    // Enter acts when it is released.
    if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER)
        return;
    event.Skip();
}

void CPluGridWnd::OnListKeyUp(wxKeyEvent& event)
{
    const int vk = VirtualKey(event.GetKeyCode());
    Forward(EditorSource::List, MessageOfKey(vk, false), vk, {});
    event.Skip();
}

void CPluGridWnd::OnListMouse(wxMouseEvent& event)
{
    const wxPoint p = event.GetPosition() + MainOffset();
    if (event.GetEventType() == wxEVT_LEFT_DCLICK) {
        m_lastPress.valid = false;
        DoubleClickAt(p);
        return;
    }
    if (event.GetEventType() == wxEVT_LEFT_DOWN)
        RememberPress(event, static_cast<wxWindow*>(event.GetEventObject()));
    Forward(EditorSource::List, event.GetEventType() == wxEVT_LEFT_DOWN ? kMsgLButtonDown : kMsgRButtonDown,
            0, p);
    event.Skip();
}

void CPluGridWnd::DoubleClickAt(const wxPoint& listPoint)
{
    long row = -1;
    int column = -1;
    m_editing.HitTestCell(listPoint.x, listPoint.y, row, column);
    m_editing.OnPluDblClk(row, column);
}

void CPluGridWnd::RememberPress(const wxMouseEvent& event, wxWindow* window)
{
    m_lastPress.valid = true;
    m_lastPress.time = static_cast<std::uint32_t>(event.GetTimestamp());
    m_lastPress.at = window->ClientToScreen(event.GetPosition());
}

bool CPluGridWnd::IsSecondPress(const wxMouseEvent& event, wxWindow* window) const
{
    if (!m_lastPress.valid)
        return false;
    auto metric = [](wxSystemMetric which, int fallback) {
        const int value = wxSystemSettings::GetMetric(which);
        return value > 0 ? value : fallback;
    };
    const std::uint32_t elapsed = static_cast<std::uint32_t>(event.GetTimestamp()) - m_lastPress.time;
    const wxPoint moved = window->ClientToScreen(event.GetPosition()) - m_lastPress.at;
    return elapsed <= static_cast<std::uint32_t>(metric(wxSYS_DCLICK_MSEC, 400)) &&
           std::abs(moved.x) <= metric(wxSYS_DCLICK_X, 4) && std::abs(moved.y) <= metric(wxSYS_DCLICK_Y, 4);
}

void CPluGridWnd::OnEditMouse(wxMouseEvent& event)
{
    // The idle edit lies over the cursor cell: the first click of a double-click on a cell shows it
    // there, so the second press comes to the edit and not to the list (a double-click of the
    // system's own never spans two windows). A press on the idle edit that follows a press within
    // the double-click time and distance is the list's double-click, and so is the edit's own
    // double-click while it is idle. The press that opened the editor is not the text's: its caret
    // stays where the editor put it, and the double-click that follows does not select a word.
    const wxPoint listPoint = event.GetPosition() + m_edit->GetPosition();
    const bool idle = !m_editing.Edit().IsEnabled();
    if (event.GetEventType() == wxEVT_LEFT_DCLICK) {
        if (idle) {
            DoubleClickAt(listPoint);
        } else if (m_openedByPress) {
            m_openedByPress = false;
        } else {
            event.Skip();
        }
        return;
    }
    m_openedByPress = false;
    if (idle && IsSecondPress(event, m_edit)) {
        m_lastPress.valid = false;
        m_openedByPress = true;
        DoubleClickAt(listPoint);
        return;
    }
    RememberPress(event, m_edit);
    Forward(EditorSource::Edit, kMsgLButtonDown, 0, listPoint);
    event.Skip();
}

void CPluGridWnd::ReadEdit()
{
    CJEdit& edit = m_editing.Edit();
    const std::string text = m_edit->GetValue().utf8_string();
    long from = 0, to = 0;
    m_edit->GetSelection(&from, &to);
    edit.SetText(text);
    edit.SetSelection(ByteOffset(text, from), ByteOffset(text, to),
                      ByteOffset(text, m_edit->GetInsertionPoint()));
}

void CPluGridWnd::OnEditChar(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        if (m_editing.Edit().IsShiftMode())
            event.Skip(); // a new line in the text
        return;
    }
    if (!m_editing.Edit().IsEnabled())
        return;
    const unsigned ch = key == WXK_BACK ? CJEdit::kBackspace : static_cast<unsigned>(event.GetUnicodeKey());
    if (ch == WXK_NONE) {
        event.Skip();
        return;
    }
    ReadEdit();
    CJEdit& edit = m_editing.Edit();
    switch (edit.OnChar(ch)) {
    case CJEdit::kChanged: {
        m_edit->ChangeValue(W(edit.GetText()));
        const long caret = CharCount(edit.GetText(), edit.Caret());
        m_edit->SetSelection(caret, caret);
        break;
    }
    case CJEdit::kPassedOn:
        event.Skip();
        break;
    case CJEdit::kRefused:
        break;
    }
}

void CPluGridWnd::OnEditKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_SHIFT) {
        m_editing.Edit().SetShiftMode(true);
        return;
    }
    if (key == WXK_ESCAPE)
        return;
    if (key == WXK_TAB)
        return; // acts when released (it ends the edit); the focus stays in the grid
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !m_editing.Edit().IsShiftMode())
        return; // acts when released
    if (TypeIntoNumber(event))
        return;
    event.Skip();
}

bool CPluGridWnd::TypeIntoNumber(const wxKeyEvent& event)
{
    // A printable key in a number, date or time cell is the edit's alone, decided when it is pressed:
    // the toolkit, given the key, first removes the selected text and only then offers the character,
    // so a key the edit refuses would still have emptied the cell (and an empty number is stored as
    // 0). Keys with Ctrl or Alt (copy, paste, select all) go on to the toolkit.
    CJEdit& edit = m_editing.Edit();
    const int type = edit.GetInputType();
    if (!edit.IsEnabled() || type < 2 || type > 7 || event.ControlDown() || event.AltDown())
        return false;
    const wxChar ch = PressedCharacter(event);
    if (ch == WXK_NONE || ch < 0x20 || ch == 0x7F)
        return false;
    ReadEdit();
    if (edit.OnChar(static_cast<unsigned>(ch)) == CJEdit::kChanged) {
        m_edit->ChangeValue(W(edit.GetText()));
        const long caret = CharCount(edit.GetText(), edit.Caret());
        m_edit->SetSelection(caret, caret);
    }
    return true;
}

void CPluGridWnd::OnEditKeyUp(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_SHIFT) {
        m_editing.Edit().SetShiftMode(false);
        return;
    }
    ReadEdit();
    const CJEdit& edit = m_editing.Edit();
    const bool noSelection = edit.SelStart() == edit.SelEnd();
    if (key == WXK_LEFT && !(noSelection && edit.Caret() == 0))
        return;
    if (key == WXK_RIGHT && !(noSelection && edit.Caret() == edit.GetText().size()))
        return;
    const int vk = VirtualKey(key);
    Forward(EditorSource::Edit, MessageOfKey(vk, false), vk, {});
}

void CPluGridWnd::OnEditText(wxCommandEvent& event)
{
    // Text that came in past the typing and paste rules (an input method's, a drop, the middle
    // button's paste of the selection) is cut to the field's length as well. (wx's own length
    // limit, SetMaxLength, is for single-line controls and counts characters: this edit is
    // multi-line for Shift+Enter, and its limit counts bytes of the country's code page.)
    event.Skip();
    if (m_syncing || !m_editing.Edit().IsEnabled())
        return;
    CJEdit& edit = m_editing.Edit();
    if (edit.FitChangedText(m_edit->GetValue().utf8_string())) {
        m_edit->ChangeValue(W(edit.GetText()));
        const long caret = CharCount(edit.GetText(), edit.Caret());
        m_edit->SetSelection(caret, caret);
    }
}

void CPluGridWnd::OnEditPaste(wxClipboardTextEvent&)
{
    // Pasted text goes through the typing rules (length, digits, range).
    if (!m_editing.Edit().IsEnabled())
        return;
    wxString pasted;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data))
            pasted = data.GetText();
        wxTheClipboard->Close();
    }
    ReadEdit();
    CJEdit& edit = m_editing.Edit();
    if (edit.Paste(pasted.utf8_string())) {
        m_edit->ChangeValue(W(edit.GetText()));
        const long caret = CharCount(edit.GetText(), edit.Caret());
        m_edit->SetSelection(caret, caret);
    }
}
