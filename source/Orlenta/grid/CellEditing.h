#pragma once
// CCellEditing: the in-place editing of the item grid without its windows — the cell cursor (the
// selected item and the current column), the typed edit (CJEdit) and the drop-down list laid over
// the cursor cell, and what each key and click forwarded by the list, the edit and the drop-down
// does: move the cursor, start an edit, end it (check, write the cell, store the value in the item's
// row, check the item for the next transfer), or abandon it.
//
// Keys act when they are released: the windows forward key-ups (Enter and Esc marked as key-downs)
// and clicks as EditorNotifyRecord. The geometry of the cells comes from ICellGeometry (the wx list,
// or a fixed grid in tests). The windows show the state after every call (onEditorsChanged).
#include "Orlenta/grid/JEdit.h"

#include <functional>
#include <string>
#include <vector>

class COrlentasheet;
class CPluGrid;
class PluRow;

class CExFileDialog;

struct CellRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const CellRect&) const = default;
};

// Where the cells of the PLU list are, in the sheet's coordinates.
class ICellGeometry {
public:
    virtual ~ICellGeometry() = default;
    // The label rectangle of a cell (column 1 up); false when the item or column does not exist.
    virtual bool CellRect(long item, int column, ::CellRect& rect) const = 0;
    // The list's client area (below the header, above a horizontal scroll bar).
    virtual ::CellRect VisibleRect() const = 0;
    // The item under a point, or -1.
    virtual long ItemAt(int x, int y) const = 0;
    // Scrolls the list so that the cell is fully in view (the check column too for column 1).
    virtual void EnsureCellVisible(long item, int column) = 0;
    virtual void ScrollToLeftEdge() = 0;
    virtual int DropDownEntryHeight() const = 0;
};

// The windows that forward input.
enum class EditorSource { List, Edit, DropDown };

// Messages and keys of a forwarded record (the system's values).
enum : int {
    kMsgKeyDown = 0x100,
    kMsgKeyUp = 0x101,
    kMsgLButtonDown = 0x201,
    kMsgLButtonDblClk = 0x203,
    kMsgRButtonDown = 0x204,
};
enum : int {
    kVkTab = 9,
    kVkReturn = 13,
    kVkEscape = 27,
    kVkPrior = 33,
    kVkNext = 34,
    kVkLeft = 37,
    kVkUp = 38,
    kVkRight = 39,
    kVkDown = 40,
};

struct EditorNotifyRecord {
    int message = 0;  // kMsg...; Enter and Esc are always kMsgKeyDown
    int key = 0;      // key code for keys
    int x = 0, y = 0; // sheet coordinates for clicks
    EditorSource source = EditorSource::List;
};

class CCellEditing {
public:
    enum Direction { kLeft = 0, kRight = 1, kUp = 2, kDown = 3, kAbsolute = 4 };
    enum Focus { kFocusList, kFocusEdit, kFocusDropDown };
    enum EnterDirection { kEnterNone = 0, kEnterRight = 1, kEnterDown = 2 };
    static constexpr int kDropDownHeight = 120;
    static constexpr int kDropDownMinWidth = 150;

    explicit CCellEditing(COrlentasheet& sheet);
    void SetGeometry(ICellGeometry* geometry) { m_pGeometry = geometry; }

    // ---- state the windows show
    CJEdit& Edit() { return m_edit; }
    const CJEdit& Edit() const { return m_edit; }
    const ::CellRect& EditRect() const { return m_editRect; }     // where the edit lies now
    const ::CellRect& EditorRect() const { return m_editorRect; } // as the cursor last placed it
    bool EditorHidden() const { return m_bEditorHidden; }
    const std::vector<std::string>& DropDownEntries() const { return m_dropDown; }
    int DropDownSelection() const { return m_nDropDownSel; }
    void SelectDropDown(int entry);
    bool DropDownShown() const { return m_bDropDownShown; }
    bool DropDownEnabled() const { return m_bDropDownEnabled; }
    const ::CellRect& DropDownRect() const { return m_dropDownRect; }
    Focus FocusOwner() const { return m_focus; }
    int CurrentColumn() const { return m_nCurrentColumn; }
    void SetCurrentColumn(int column) { m_nCurrentColumn = column; }
    int EnterDirectionSetting() const { return m_nEnterDirection; }
    void SetEnterDirection(int direction) { m_nEnterDirection = direction; }
    int EditingField() const { return m_nEditingField; }

    // ---- input (WM_EDITOR_NOTIFY and the list's own notifications)
    void OnListMouseMessage(const EditorNotifyRecord& record);
    void OnPluDblClk(long item, int column);
    void OnPluKeyDown(int key);

    // ---- the cursor and the editors
    void BeginCellEdit();
    bool EndCellEdit(int mode); // 1 edit, 2 drop-down, 3 whichever is active; from the saved state
    void CommitPendingEdit();
    // A value typed or chosen and not yet ended: the edit or the drop-down is open for input.
    bool HasPendingEdit() const { return m_edit.IsEnabled() || m_bDropDownEnabled; }
    // The row of the item the pending value was typed for; null when no value is pending.
    const PluRow* PendingItem() const { return HasPendingEdit() ? m_saved.item : nullptr; }
    // The rows are about to be freed: a value still pending can no longer reach its item and is
    // dropped when it ends (a freed row's place may hold another item later).
    void ForgetEditedItem() { m_saved.item = nullptr; }
    bool MoveCellCursor(int direction, int step, long row, int column, bool select);
    bool MoveToNextCell(int direction, long row, int column);
    bool HitTestCell(int x, int y, long& row, int& column) const;
    void FillDropDownList(int fieldNumber);
    ::CellRect GetDropDownRect() const;
    void ClearDropDownList();
    bool StoreCellValue(long item, int column, const std::string& newText);
    void ResetUnitDependentCells(int pluType, long item);
    void HideCellEditors(bool hide);
    // The grid holds other items now: the editors lie over the cursor's cell, and go when that cell
    // is gone (no item is under the cursor any more, as after a Delete All).
    void FollowItems();
    // The edit, disabled, over a cell with the cell's text (after Add PLU).
    void ShowIdleEditor(long item, int column);
    void ScrollToLeftEdge();
    // The picture chooser: an open dialog for image files that would show thumbnails (view command
    // 28717), hiding the read-only box and asking before overwriting, starting in `pictureFolder`
    // (the remembered image folder) when one is set.
    static CExFileDialog PictureDialog(const std::string& pictureFolder);
    // The predicted number of checked items after the last check-box click.
    int CheckedCount() const { return m_nCheckedCount; }

    // ---- what the windows hook in
    std::function<void()> onEditorsChanged;  // show the edit, the drop-down and the focus again
    std::function<void()> onBeep;            // a refused value
    std::function<void(int, int)> onToolBar; // (215, 1 or 0) after a check-box click

private:
    // The cell under the cursor at the last notification. The value typed there is stored into the
    // item (the row it shows) and the field it was typed for, wherever they are shown by then; when
    // the item or the field is no longer in the grid the value is dropped, never stored elsewhere.
    struct SavedState {
        EditorNotifyRecord record;
        int fieldIndex = -1, fieldNumber = 0;
        const PluRow* item = nullptr; // the row the cursor's item shows
        long row = -1;
        int column = -1, pluColumn = 0;
        std::string departmentText = "1", pluText;
    };
    SavedState ReadCursor() const;
    bool EndCellEditWith(const SavedState& state, int mode);
    bool ChoosePicture();
    void PlaceEditor(long row, int column, bool absolute);
    void EditBackToEditorRect() { m_editRect = m_editorRect; }
    void ListTakesFocus() { m_focus = kFocusList; }
    void Changed();
    CPluGrid& Grid();
    const CPluGrid& Grid() const;

    COrlentasheet& m_sheet;
    ICellGeometry* m_pGeometry = nullptr;
    CJEdit m_edit;
    ::CellRect m_editRect, m_editorRect;
    bool m_bEditorHidden = false;
    std::vector<std::string> m_dropDown;
    int m_nDropDownSel = -1;
    bool m_bDropDownShown = false, m_bDropDownEnabled = false;
    ::CellRect m_dropDownRect;
    Focus m_focus = kFocusList;
    int m_nCurrentColumn = 1;
    int m_nEnterDirection = kEnterRight;
    int m_nEditingField = 0;
    int m_nCheckedCount = 0;
    SavedState m_saved;
};
