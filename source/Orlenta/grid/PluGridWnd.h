#pragma once
// CPluGridWnd: the PLU list (control 6005), a virtual report list over the sheet's grid model with
// check boxes, striped rows and checked rows in yellow; the in-place edit (6035) and the drop-down
// list laid over its cells; and the structure list (6006) that takes its place in the inhibit view.
// Keys and clicks are forwarded to the editing core (CCellEditing) the way the system's windows
// forward them: keys when they are released, Enter and Esc marked as pressed.
#include "Orlenta/grid/CellEditing.h"

#include <wx/listctrl.h>

#include <cstdint>

class COrlentasheet;
class CPluGrid;
class wxListBox;
class wxTextCtrl;

class CPluGridWnd : public wxListCtrl, public ICellGeometry {
public:
    CPluGridWnd(wxWindow* parent, COrlentasheet& sheet);
    ~CPluGridWnd() override;

    // Columns and items again from the model.
    void Rebuild();
    // The editors as the editing core has them.
    void SyncEditors();
    // Lays the editors over the cursor cell where it is now.
    void PositionEditors();
    wxTextCtrl* CellEdit() const { return m_edit; }
    wxListBox* DropDown() const { return m_dropDown; }
    wxWindow* DropDownHost() const { return m_dropHost; }
    wxListCtrl* StructureList() const { return m_structure; }
    // The column headings' window over the rows.
    wxWindow* HeaderWindow() const;
    // Shows the structure list instead of the PLU list, or back.
    void ShowInhibitView(bool inhibit);

    // ICellGeometry, in this list's coordinates.
    bool CellRect(long item, int column, ::CellRect& rect) const override;
    ::CellRect VisibleRect() const override;
    long ItemAt(int x, int y) const override;
    void EnsureCellVisible(long item, int column) override;
    void ScrollToLeftEdge() override;
    // Scrolls the rows sideways by at least `pixels` (to the right when positive).
    void ScrollSideways(int pixels);
    int DropDownEntryHeight() const override;

private:
    wxString OnGetItemText(long item, long column) const override;
    bool OnGetItemIsChecked(long item) const override;
    wxItemAttr* OnGetItemAttr(long item) const override;

    void RebuildColumns();
    // Redraws the header when the rows were scrolled sideways since it was last drawn.
    void FollowHorizontalScroll();
    // The width that shows a column's heading (headingWidth, as the list fits it) and its texts whole.
    int FittingWidth(int column, int headingWidth) const;
    void Forward(EditorSource source, int message, int key, const wxPoint& listPoint);
    wxPoint MainOffset() const;
    wxWindow* MainWindow() const;
    void OnListKeyUp(wxKeyEvent& event);
    void OnListKeyDown(wxKeyEvent& event);
    void OnListMouse(wxMouseEvent& event);
    void OnEditChar(wxKeyEvent& event);
    void OnEditKeyDown(wxKeyEvent& event);
    void OnEditKeyUp(wxKeyEvent& event);
    // A printable key pressed in a number, date or time cell: typed by the edit's rules, never by the
    // toolkit. False when the key is not such a key.
    bool TypeIntoNumber(const wxKeyEvent& event);
    void OnEditPaste(wxClipboardTextEvent& event);
    void OnEditText(wxCommandEvent& event);
    void OnEditMouse(wxMouseEvent& event);
    void DoubleClickAt(const wxPoint& listPoint);
    // The last left press on the list or the idle edit, for a double-click that spans both.
    void RememberPress(const wxMouseEvent& event, wxWindow* window);
    bool IsSecondPress(const wxMouseEvent& event, wxWindow* window) const;
    void ReadEdit(); // the control's text, caret and selection into the core

    COrlentasheet& m_sheet;
    CPluGrid& m_grid;
    CCellEditing& m_editing;
    wxTextCtrl* m_edit = nullptr;
    wxListBox* m_dropDown = nullptr;
    wxWindow* m_dropHost = nullptr;
    wxListCtrl* m_structure = nullptr;
    mutable wxItemAttr m_even, m_odd, m_checked;
    bool m_syncing = false;
    struct Press {
        bool valid = false;
        std::uint32_t time = 0; // the event's time stamp (milliseconds)
        wxPoint at;             // on the screen
    } m_lastPress;
    bool m_openedByPress = false; // the editor was opened by the second press of a double-click
    mutable wxWindow* m_main = nullptr;
    int m_headerScrolledTo = 0; // the rows' horizontal scroll position the header was drawn for
};
