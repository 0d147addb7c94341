/*
 * Edits the cells of the item grid in place, with a text editor or a drop-down laid over the cell
 * under the cursor. Key, mouse and double-click handlers move the cursor, BeginCellEdit chooses
 * and fills the editor by the kind of the field, and EndCellEditWith formats the value and puts it
 * into both the grid and the item. The cell being edited is remembered in m_saved by item and
 * field number, so the value still finds its place after the list has changed. A pending edit has
 * to be ended before the cursor moves, because moving replaces the editor's text. Each item
 * written to is also checked in the grid, and its place in the number index is kept up to date.
 */
#include "Orlenta/grid/CellEditing.h"
#include "Orlenta/items/SmallHelpers.h"

#include "Orlenta/grid/PluGrid.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "platform/Ui.h"

#include <algorithm>

namespace {

// The picture chooser: the options to hide the read-only box (4) and to ask before overwriting (2),
// and the view command that shows thumbnails.
constexpr unsigned kPictureDialogFlags = 0x4 | 0x2;
constexpr int kThumbnailView = 28717;

// The grid shows numbers with a decimal point but the item keeps the digits alone: "12.50" becomes
// "1250". Other characters, a comma included, stay.
std::string WithoutDots(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
    return text;
}

// An empty prefix matches any text, so an empty cell selects the first entry of the drop-down.
// Case is folded for ASCII letters; other bytes must be equal.
bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (plat::ToUpperAscii(text[i]) != plat::ToUpperAscii(prefix[i]))
            return false;
    return true;
}

} // namespace

CCellEditing::CCellEditing(COrlentasheet& sheet) : m_sheet(sheet)
{
}

CPluGrid& CCellEditing::Grid()
{
    return m_sheet.PluGrid();
}

const CPluGrid& CCellEditing::Grid() const
{
    return const_cast<COrlentasheet&>(m_sheet).PluGrid();
}

void CCellEditing::Changed()
{
    if (onEditorsChanged)
        onEditorsChanged();
}

// An entry outside the list becomes -1, "nothing chosen"; ending the drop-down then closes it
// without storing a value.
void CCellEditing::SelectDropDown(int entry)
{
    m_nDropDownSel = entry >= 0 && entry < static_cast<int>(m_dropDown.size()) ? entry : -1;
}

// Takes a picture of the cell under the cursor. The item pointer and the field number are what
// EndCellEditWith goes by later; row and column are positions that a sort or a new column layout
// makes stale.
CCellEditing::SavedState CCellEditing::ReadCursor() const
{
    SavedState s;
    const CPluGrid& grid = Grid();
    s.row = grid.Selected();
    s.column = m_nCurrentColumn;
    s.fieldIndex = grid.FindFieldIndex(s.column, 0);
    // 0 stands for a column without a field; EndCellEditWith refuses to store for it.
    s.fieldNumber = s.fieldIndex >= 0 ? m_sheet.FieldDef(s.fieldIndex).fieldNo : 0;
    s.pluColumn = grid.GetFieldColumn(2);
    if (s.row >= 0 && static_cast<std::size_t>(s.row) < grid.ItemCount())
        s.item = grid.Item(static_cast<std::size_t>(s.row)).row;
    if (s.pluColumn > 0 && s.row >= 0)
        s.pluText = grid.CellText(static_cast<std::size_t>(s.row), s.pluColumn);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Input

void CCellEditing::OnListMouseMessage(const EditorNotifyRecord& record)
{
    m_nCheckedCount = 0;
    // Two cells are in play here: `cur` is the cell under the cursor now, m_saved the one left by
    // the previous notification. Keys act on `cur`, a click elsewhere ends the edit of m_saved.
    SavedState cur = ReadCursor();
    cur.record = record;
    const bool press = record.message == kMsgLButtonDown || record.message == kMsgRButtonDown;
    if (press) {
        // A press inside an open editor belongs to that editor and leaves the focus there, unless
        // the list has the focus already.
        const bool inEditors = (m_edit.IsShown() && m_editRect.Contains(record.x, record.y)) ||
                               (m_bDropDownShown && m_dropDownRect.Contains(record.x, record.y));
        if (!inEditors || m_focus == kFocusList)
            ListTakesFocus();
    }

    // Starts from the row and column read before the edit was ended. With a setting other than
    // right or down the cursor stays where it is.
    auto enterDirection = [&] {
        if (m_nEnterDirection == kEnterRight)
            MoveToNextCell(kRight, cur.row, cur.column);
        else if (m_nEnterDirection == kEnterDown)
            MoveToNextCell(kDown, cur.row, cur.column);
    };

    switch (record.source) {
    case EditorSource::List:
        if (record.message == kMsgKeyDown && record.key == kVkReturn) {
            BeginCellEdit();
        } else if (record.message == kMsgKeyUp && (record.key == kVkPrior || record.key == kVkNext)) {
            // The page keys change the selected row themselves; on key-up the editor is brought to
            // that row, in the same column as before.
            if (cur.row >= 0 && cur.column >= 0) {
                MoveCellCursor(kAbsolute, 1, cur.row, cur.column, false);
            } else {
                m_edit.Show(false);
                m_bDropDownShown = false;
            }
        } else if (press) {
            long row = -1;
            int column = -1;
            HitTestCell(record.x, record.y, row, column);
            // HitTestCell looks at columns from 1 on, so a row without a column is taken as the
            // check box. With 1 row checked, a click on that row gives 0 and the tool bar gets
            // state 0; a click on another row gives 2 and state 1.
            if (row >= 0 && column == -1) {
                // A click on a check box: what the count will be once the list has toggled it.
                const int now = Grid().CountCheckedPluRows();
                m_nCheckedCount = Grid().IsRowChecked(static_cast<std::size_t>(row)) ? now - 1 : now + 1;
                if (onToolBar)
                    onToolBar(215, m_nCheckedCount > 0 ? 1 : 0);
            }
            // Must run before MoveCellCursor below, which overwrites the editor's text. Mode 3
            // ends whichever editor is open and does nothing when both are idle.
            if (row != m_saved.row || column != m_saved.column || m_edit.IsEnabled())
                EndCellEditWith(m_saved, 3);
            if (row < 0 || column < 0) {
                m_edit.Show(false);
                m_bDropDownShown = false;
                if (row >= 0)
                    Grid().Select(row);
            } else {
                // A single click only places the editor: it shows the cell's text but is disabled
                // until Enter or a double click begins an edit. It stays hidden when PlaceEditor
                // found the cell reaching below the visible area.
                MoveCellCursor(kAbsolute, 1, row, column, false);
                m_edit.Enable(false);
                m_edit.Show(!m_bEditorHidden);
                m_bDropDownShown = false;
                m_bDropDownEnabled = false;
            }
        }
        break;

    case EditorSource::Edit:
        if (record.message == kMsgKeyDown && record.key == kVkReturn) {
            if (m_edit.IsShiftMode()) {
                Changed();
                return; // a new line in the text; the saved state stays
            }
            if (EndCellEditWith(cur, 1))
                EditBackToEditorRect();
            enterDirection();
        } else if (record.message == kMsgKeyUp && record.key == kVkTab) {
            // Tab ends the edit as Enter does, without moving on: the cursor stays on the cell and
            // the list takes the focus (Tab never leaves the grid from an editor).
            if (m_edit.IsEnabled() && EndCellEditWith(cur, 1))
                EditBackToEditorRect();
            ListTakesFocus();
        } else if (record.message == kMsgKeyDown && record.key == kVkEscape) {
            // Escape puts the grid's text back and disables the editor without ending the edit, so
            // neither the grid nor the item is written.
            if (cur.row >= 0)
                m_edit.SetText(Grid().CellText(static_cast<std::size_t>(cur.row), cur.column));
            if (m_edit.IsEnabled()) {
                EditBackToEditorRect();
                m_edit.Enable(false);
            }
            ListTakesFocus();
        } else if (record.message == kMsgKeyUp && (record.key == kVkLeft || record.key == kVkUp ||
                                                   record.key == kVkRight || record.key == kVkDown)) {
            // The value is stored before the cursor moves, as MoveCellCursor loads the text of the
            // new cell into the same editor.
            if (EndCellEditWith(cur, 1))
                EditBackToEditorRect();
            const int direction = record.key == kVkLeft    ? kLeft
                                  : record.key == kVkUp    ? kUp
                                  : record.key == kVkRight ? kRight
                                                           : kDown;
            MoveCellCursor(direction, 1, cur.row, cur.column, false);
        }
        break;

    case EditorSource::DropDown:
        if (record.message == kMsgKeyDown && record.key == kVkReturn) {
            EndCellEditWith(cur, 2);
            enterDirection();
        } else if (record.message == kMsgKeyDown && record.key == kVkEscape) {
            // Closing the drop-down without calling EndCellEditWith drops the choice; the disabled
            // text editor is shown again in its place.
            m_bDropDownEnabled = false;
            m_bDropDownShown = false;
            if (!m_edit.IsShown())
                m_edit.Show(true);
            if (m_edit.IsEnabled())
                m_edit.Enable(false);
            ListTakesFocus();
        } else if (record.message == kMsgLButtonDblClk) {
            EndCellEditWith(cur, 2);
        } else if (record.message == kMsgKeyUp && record.key == kVkTab) {
            // Tab takes the choice as Enter does, without moving on.
            EndCellEditWith(cur, 2);
        }
        break;
    }
    // The saved state describes the cell under the cursor once the notification is handled: an
    // Enter that moved on and opened the next cell's editor leaves that cell as the pending one, so
    // a later click or save ends the edit of the cell that is really open.
    m_saved = ReadCursor();
    // ReadCursor does not fill in the notification, so it is added afterwards.
    m_saved.record = record;
    Changed();
}

void CCellEditing::OnPluDblClk(long item, int column)
{
    // Without the column of field 2, the PLU number, a double click is ignored.
    if (Grid().GetFieldColumn(2) <= 0)
        return;
    if (item < 0 || column <= 0 || column >= Grid().ColumnCount()) {
        m_edit.Show(false);
        Changed();
        return;
    }
    Grid().Select(item);
    m_nCurrentColumn = column;
    // The editor's rectangle has to be set first: BeginCellEdit derives the size of the edit box
    // from it and takes the column from m_nCurrentColumn.
    PlaceEditor(item, column, true);
    BeginCellEdit();
}

void CCellEditing::OnPluKeyDown(int key)
{
    const long row = Grid().Selected();
    switch (key) {
    case kVkLeft:
        MoveCellCursor(kLeft, 1, row, m_nCurrentColumn, false);
        break;
    case kVkRight:
        MoveCellCursor(kRight, 1, row, m_nCurrentColumn, false);
        break;
    case kVkUp:
        MoveCellCursor(kUp, 1, row, m_nCurrentColumn, false);
        break;
    case kVkDown:
        MoveCellCursor(kDown, 1, row, m_nCurrentColumn, false);
        break;
    default:
        // Other keys leave the focus and the editors as they are.
        return;
    }
    ListTakesFocus();
    Changed();
}

// ---------------------------------------------------------------------------------------------
// The cursor

bool CCellEditing::MoveCellCursor(int direction, int step, long row, int column, bool select)
{
    CPluGrid& grid = Grid();
    const long items = static_cast<long>(grid.ItemCount());
    // The four directions start from the grid's selection and m_nCurrentColumn; the `row` and
    // `column` arguments count for kAbsolute alone.
    long r = grid.Selected();
    switch (direction) {
    case kLeft:
        // Column 0 is not a cell the cursor can stand on: from column 3 a step of 1 gives 2, from
        // column 1 the cursor stays.
        if (step < m_nCurrentColumn)
            m_nCurrentColumn -= step;
        break;
    case kRight:
        if (m_nCurrentColumn + step < grid.ColumnCount())
            m_nCurrentColumn += step;
        break;
    case kUp:
        // Without a selection r is -1 and both vertical moves leave it so. Otherwise a long step
        // stops at the first or the last row: row 2 with a step of 5 goes to 0.
        if (r > 0)
            r = std::max(0L, r - step);
        break;
    case kDown:
        if (r >= 0 && r < items - 1)
            r = std::min(items - 1, r + step);
        break;
    case kAbsolute:
        // A target outside the grid leaves the cursor where it was, but the editor is emptied and
        // the caller gets false.
        if (row >= 0 && row < items && column > 0 && column < grid.ColumnCount()) {
            r = row;
            m_nCurrentColumn = column;
        } else {
            m_edit.SetText({});
            Changed();
            return false;
        }
        break;
    default:
        return false;
    }
    (void)select; // the model's selection is the cursor row in every case
    grid.Select(r);
    if (r >= 0)
        m_edit.SetText(grid.CellText(static_cast<std::size_t>(r), m_nCurrentColumn));
    // The cursor is final by now, so the editor is placed on the new cell. Only an absolute move
    // may mark the editor as hidden.
    PlaceEditor(r, m_nCurrentColumn, direction == kAbsolute);
    ListTakesFocus();
    Changed();
    return true;
}

bool CCellEditing::MoveToNextCell(int direction, long row, int column)
{
    CPluGrid& grid = Grid();
    const long items = static_cast<long>(grid.ItemCount());
    if (direction < 0 || direction > 3 || row < 0 || column < 0)
        return false;
    // With at most one item there is no other row to go to; moving right is still possible within
    // the row.
    if (direction != kRight && items <= 1)
        return false;
    const int last = grid.ColumnCount() - 1;
    if (column > last)
        return false;
    // Right from the last column wraps to column 1 of the next row: with 6 columns, row 2 column 5
    // goes to row 3 column 1. On the last row the cursor stays and no editor is opened.
    if (column == last && direction == kRight) {
        if (row >= items - 1)
            return false;
        MoveCellCursor(kAbsolute, 1, row + 1, 1, true);
        BeginCellEdit();
        return true;
    }
    MoveCellCursor(direction, 1, row, column, true);
    // Unlike a plain cursor move, going on with Enter opens the editor of the new cell at once.
    BeginCellEdit();
    return true;
}

// Sets m_editorRect, the box over the cell, and m_editRect, which starts equal to it and is
// enlarged by BeginCellEdit. Without a geometry, a row or a cell rectangle both keep their old
// values.
void CCellEditing::PlaceEditor(long row, int column, bool absolute)
{
    m_bEditorHidden = false;
    if (!m_pGeometry || row < 0)
        return;
    // Scrolling comes first, because it changes where the cell is and so the rectangle read next.
    m_pGeometry->EnsureCellVisible(row, column);
    ::CellRect cell;
    if (!m_pGeometry->CellRect(row, column, cell))
        return;
    const ::CellRect visible = m_pGeometry->VisibleRect();
    if (absolute && cell.bottom > visible.bottom)
        m_bEditorHidden = true;
    // A cell from (100, 40) to (180, 60) gives an editor from (103, 41) to (182, 62).
    m_editorRect = {cell.left + 3, cell.top + 1, cell.right + 2, cell.bottom + 2};
    m_editRect = m_editorRect;
}

void CCellEditing::ScrollToLeftEdge()
{
    if (m_pGeometry)
        m_pGeometry->ScrollToLeftEdge();
}

// Has three outcomes: no row (both -1), a row without a cell (column -1, returns false) and a full
// hit (returns true). The mouse handler tells a check-box click by the middle one, so `row` stays
// set there.
bool CCellEditing::HitTestCell(int x, int y, long& row, int& column) const
{
    row = -1;
    column = -1;
    if (!m_pGeometry)
        return false;
    row = m_pGeometry->ItemAt(x, y);
    if (row < 0)
        return false;
    for (int c = 1; c < Grid().ColumnCount(); ++c) {
        ::CellRect cell;
        if (m_pGeometry->CellRect(row, c, cell) && cell.Contains(x, y)) {
            column = c;
            return true;
        }
    }
    return false;
}

// Puts the cursor on a cell without starting an edit. m_saved is renewed at the end, so the next
// click is compared with this cell. A negative item or column 0 is ignored.
void CCellEditing::ShowIdleEditor(long item, int column)
{
    if (item < 0 || column <= 0)
        return;
    Grid().Select(item);
    m_nCurrentColumn = column;
    PlaceEditor(item, column, true);
    m_edit.SetText(Grid().CellText(static_cast<std::size_t>(item), column));
    m_edit.Enable(false);
    m_edit.Show(true);
    ListTakesFocus();
    m_saved = ReadCursor();
    Changed();
}

// Closes both editors without storing what was typed; a caller that wants to keep the value ends
// the edit first. With `hide` false nothing happens.
void CCellEditing::HideCellEditors(bool hide)
{
    if (!hide)
        return;
    m_bDropDownShown = false;
    m_bDropDownEnabled = false;
    m_edit.Show(false);
    m_edit.Enable(false);
    Changed();
}

// For use after the list has changed: when the selection no longer names an item, the open editors
// are closed and their value is dropped.
void CCellEditing::FollowItems()
{
    if (!m_edit.IsShown() && !m_bDropDownShown)
        return;
    const long selected = Grid().Selected();
    if (selected < 0 || static_cast<std::size_t>(selected) >= Grid().ItemCount())
        HideCellEditors(true);
}

// ---------------------------------------------------------------------------------------------
// Starting an edit

void CCellEditing::BeginCellEdit()
{
    CPluGrid& grid = Grid();
    const long row = grid.Selected();
    // Without a selected row or a field in the current column there is nothing to edit.
    const int fieldIndex = grid.FindFieldIndex(m_nCurrentColumn, 0);
    if (row < 0 || fieldIndex < 0) {
        Changed();
        return;
    }
    const PluFieldDef& def = m_sheet.FieldDef(fieldIndex);
    const int f = def.fieldNo;
    std::string text = grid.CellText(static_cast<std::size_t>(row), m_nCurrentColumn);
    int decimals = 0, maximum = 0;
    const int kind = m_sheet.GetFieldFormat(f, decimals, maximum);
    const int size = def.length;

    if (kind == kKindLookup) {
        // The list is filled before its rectangle is computed, as the height depends on the number
        // of entries.
        FillDropDownList(f);
        if (!m_dropDown.empty()) {
            m_edit.Show(false);
            m_dropDownRect = GetDropDownRect();
            m_nDropDownSel = 0;
            // Opens on the first entry that begins with the cell's text, whatever its case; when
            // none does, entry 0 stays selected.
            for (std::size_t i = 0; i < m_dropDown.size(); ++i)
                if (StartsWithNoCase(m_dropDown[i], text)) {
                    m_nDropDownSel = static_cast<int>(i);
                    break;
                }
            m_bDropDownEnabled = true;
            m_bDropDownShown = true;
            m_focus = kFocusDropDown;
        } else {
            // Without entries there is no drop-down; the text editor is shown but not enabled
            // here.
            m_edit.Show(true);
        }
        Changed();
        return;
    }

    // Text lengths count as the scale receives the text: in bytes of the country's code page.
    m_edit.SetCodePage(plat::CodePageForCountry(m_sheet.Country()).codePage);
    // The first argument is the input type. EndCellEditWith asks for it again: types 1 and 8, used
    // below for texts and pictures, may be left empty, while an empty number is not stored.
    if (kind >= kKindWeight && kind <= kKindNumber) {
        m_edit.SetFormat(kind, size, 0.0f, static_cast<float>(maximum), decimals, 1);
    } else if (kind == kKindPicture) {
        m_edit.SetFormat(8, size, 0.0f, 0.0f, 0, 1);
    } else if (kind == kKindWeightOrCount) {
        // What this field holds depends on field 4 of the same item: type 1 takes a value with the
        // field's decimals and maximum, type 2 a whole number up to 999999. For another type no
        // edit starts.
        const PluRow* r = grid.Item(static_cast<std::size_t>(row)).row;
        const int type = plat::AtoI(m_sheet.ToStoredValue(r->GetString(4), 0, 4));
        if (type == 1) {
            m_edit.SetFormat(2, size, 0.0f, static_cast<float>(maximum), decimals, 1);
        } else if (type == 2) {
            m_edit.SetFormat(5, size, 0.0f, 999999.0f, 0, 1);
        } else {
            Changed();
            return;
        }
    } else {
        m_edit.SetFormat(1, size, 0.0f, 0.0f, 0, 1);
    }

    // Numbers are edited as bare digits: a value formatted as "12.50" appears in the editor as
    // "1250".
    if ((kind >= kKindWeight && kind <= kKindNumber) || kind == kKindWeightOrCount)
        text = WithoutDots(m_sheet.FormatFieldValue(f, m_sheet.FormatFieldValue(f, text, 2), 1));
    m_edit.SetText(text);

    // Comes after SetText, because ChoosePicture replaces the editor's text with the chosen name.
    // False means the user refused a new picture folder; the edit then does not start.
    if (kind == kKindPicture && !ChoosePicture()) {
        m_edit.Enable(false);
        Changed();
        return;
    }

    m_edit.Enable(true);
    m_edit.Show(true);
    m_focus = kFocusEdit;
    m_edit.SetSelection(m_edit.GetText().size(), m_edit.GetText().size(), m_edit.GetText().size());
    m_nEditingField = f;
    // The edit box may grow beyond the cell. From top 41 and bottom 62, fields 30 and 31 in UN and
    // US get bottom 83 (twice the height), field 99 gets 202 and the others 64. m_editorRect
    // itself keeps the cell's size.
    m_editRect = m_editorRect;
    if ((f == 30 || f == 31) && (m_sheet.Country() == "UN" || m_sheet.Country() == "US"))
        m_editRect.bottom = 2 * m_editorRect.bottom - m_editorRect.top;
    else if (f == 99)
        m_editRect.bottom = m_editorRect.bottom + 140;
    else
        m_editRect.bottom = m_editorRect.bottom + 2;
    // With everything selected, the first digit typed replaces the old number; plain texts and
    // picture names keep the caret at the end.
    if (kind != kKindPlain && kind != kKindPicture)
        m_edit.SelectAll();
    // Makes this cell the pending one, which CommitPendingEdit and the next click will end.
    m_saved = ReadCursor();
    Changed();
}

CExFileDialog CCellEditing::PictureDialog(const std::string& pictureFolder)
{
    CExFileDialog dialog(
        true, "Image", "*.jpg", kPictureDialogFlags,
        "JPG files (*.jpg)|*.jpg|GIF files (*.gif)|*.gif|PNG files (*.png)|*.png|BMP files (*.bmp)|*.bmp|All "
        "files (*.*)|*.*|",
        kThumbnailView);
    if (!pictureFolder.empty())
        dialog.SetInitialFolder(pictureFolder);
    return dialog;
}

// Puts the chosen file's name into the editor and keeps its folder in the settings, since an item
// holds the name alone. Returns false only when the user declines to change the folder; nothing is
// written then.
bool CCellEditing::ChoosePicture()
{
    plat::IUi& ui = plat::Ui();
    CExFileDialog dialog = PictureDialog(m_sheet.PicturePath());
    const std::string chosen = dialog.DoModal() ? dialog.GetPathName() : std::string();
    // A cancelled dialog counts as an empty name, and the edit goes on with an empty editor.
    if (chosen.empty()) {
        m_edit.SetText({});
        return true;
    }
    // Either slash separates: "pics/apple.jpg" gives the folder "pics" and the name "apple.jpg".
    // Without a slash the folder is empty.
    const std::size_t slash = chosen.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : chosen.substr(0, slash);
    const std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    const std::string remembered = m_sheet.PicturePath();
    // All items share one picture folder, so another folder needs a Yes. The same folder as before
    // passes without a message.
    if (!remembered.empty() && remembered != folder) {
        const std::string question = m_sheet.GetCaption(
            "PLU_MSG", "MSG_PIC_PATH02",
            "The image folder path has been changed. You can select only one image folder for the PLU "
            "image.\r\nAre you sure?");
        if (ui.MessageBox(question, COrlentasheet::kProgramName, plat::MB_YESNO | plat::MB_ICONQUESTION) !=
            plat::IDYES)
            return false;
        plat::Ini::WriteString(m_sheet.SettingsFilePath(), "PATH", "PLU_PICTURE", folder);
    } else if (remembered.empty()) {
        const std::string info =
            m_sheet.GetCaption("PLU_MSG", "MSG_PIC_PATH01", "The Image folder path is set to follows.") +
            "\r\n\r\n" + folder;
        ui.MessageBox(info, COrlentasheet::kProgramName, plat::MB_OK | plat::MB_ICONINFORMATION);
        plat::Ini::WriteString(m_sheet.SettingsFilePath(), "PATH", "PLU_PICTURE", folder);
    }
    m_edit.SetText(name);
    m_sheet.SetPicturePath(folder);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The drop-down

void CCellEditing::ClearDropDownList()
{
    m_dropDown.clear();
    m_nDropDownSel = -1;
}

void CCellEditing::FillDropDownList(int f)
{
    ClearDropDownList();
    // Fields switched to numeric entry get no list, and BeginCellEdit then shows the text editor
    // instead of a drop-down.
    if ((f == 15 && m_sheet.NumericEntry15() == 'Y') || (f == 25 && m_sheet.NumericEntry25() == 'Y') ||
        (f == 55 && m_sheet.NumericEntry55() == 'Y'))
        return;
    const CLookup* lookup = m_sheet.LookupOfField(f);
    if (!lookup)
        return;
    for (const std::string& key : lookup->Keys()) {
        if (f == 1 && key.find(m_sheet.UndefinedText()) != std::string::npos)
            continue;
        m_dropDown.push_back(key);
    }
    // Sorted as text, so "10" comes before "2". The selection is an index into this order and has
    // to be looked up after the sort.
    std::sort(m_dropDown.begin(), m_dropDown.end());
}

::CellRect CCellEditing::GetDropDownRect() const
{
    ::CellRect cell;
    if (!m_pGeometry || !m_pGeometry->CellRect(Grid().Selected(), m_nCurrentColumn, cell))
        return {};
    const ::CellRect area = m_pGeometry->VisibleRect();
    // Each entry takes its height plus 2: 5 entries of 16 need 5 * 18 = 90, limited to
    // kDropDownHeight.
    const int height = std::min(kDropDownHeight, static_cast<int>(m_dropDown.size()) *
                                                     (m_pGeometry->DropDownEntryHeight() + 2));
    ::CellRect r{cell.left, cell.top, cell.left + std::max(kDropDownMinWidth, cell.Width()),
                 cell.top + height};
    // Too close to the lower edge, the list opens upwards from the cell's bottom. With the area
    // ending at 500, a cell from 400 to 420 and a height of 90, the bottom 490 exceeds 480, so the
    // list runs from 330 to 420.
    if (r.bottom > area.bottom - 20) {
        r.top = cell.bottom - height;
        r.bottom = cell.bottom;
    }
    if (r.right > area.right) {
        // The left edge is set first: Width() still needs the old right edge.
        r.left = cell.right - r.Width();
        r.right = cell.right;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Ending an edit

bool CCellEditing::EndCellEdit(int mode)
{
    // Ends the edit for the cell under the cursor now, whereas CommitPendingEdit goes by the
    // remembered cell.
    const bool ok = EndCellEditWith(ReadCursor(), mode);
    Changed();
    return ok;
}

// Stores what is still being typed or chosen, for callers about to use the items. Idle editors
// store nothing, though the owner is notified in either case.
void CCellEditing::CommitPendingEdit()
{
    if (m_edit.IsEnabled())
        EndCellEditWith(m_saved, 1);
    else if (m_bDropDownEnabled)
        EndCellEditWith(m_saved, 2);
    Changed();
}

bool CCellEditing::EndCellEditWith(const SavedState& saved, int mode)
{
    // Mode 3 means "whatever is open", the text editor before the drop-down; with neither open it
    // becomes 0 and the call returns false.
    if (mode == 3)
        mode = m_edit.IsEnabled() ? 1 : m_bDropDownShown ? 2 : 0;
    if (mode != 1 && mode != 2)
        return false;
    CPluGrid& grid = Grid();
    // Where the item and the field of the edit are now: the list may have been refilled, sorted or
    // given other columns since the value was typed.
    SavedState s = saved;
    s.row = s.item ? grid.ItemOfRow(s.item) : -1;
    s.column = s.fieldNumber > 0 ? grid.GetFieldColumn(s.fieldNumber) : 0;
    s.pluColumn = grid.GetFieldColumn(2);
    const int shownIndex = s.column > 0 ? grid.FindFieldIndex(s.column, 0) : -1;
    if (s.row < 0 || shownIndex < 0 || m_sheet.FieldDef(shownIndex).fieldNo != s.fieldNumber) {
        // The item or its field is gone: the value has nowhere to go.
        if (mode == 1) {
            m_edit.Enable(false);
        } else {
            m_bDropDownEnabled = false;
            m_bDropDownShown = false;
            m_edit.Enable(false);
        }
        ListTakesFocus();
        return false;
    }
    const auto item = static_cast<std::size_t>(s.row);

    if (mode == 1) {
        const int f = s.fieldNumber;
        std::string result;
        // These two fields are formatted by the item's type in field 4. For a type other than 1 or
        // 2 the result stays empty.
        if (f == 103 || f == 105) {
            const int type = plat::AtoI(m_sheet.ToStoredValue(grid.Item(item).row->GetString(4), 0, 4));
            if (type == 1 || type == 2)
                result = m_sheet.FormatFieldValueEx(f, type, m_edit.GetText(), 1);
        } else {
            result = m_sheet.FormatFieldValue(f, m_edit.GetText(), 0);
        }
        // A text is stored and shown as the next load reads it back: without leading and trailing blanks.
        if (const PluFieldDef* def = m_sheet.FindFieldDef(f); def && def->IsText())
            result = plat::TrimBlanks(result);
        if (s.column > 0 && s.column == s.pluColumn) {
            // Numbers are unique within the item's own department.
            const int department = m_sheet.RowDepartment(*grid.Item(item).row);
            // The search has to come before the grid is written, or it would find the new number
            // in this very cell.
            if (grid.FindPluRow(department, 0, std::to_string(department), result, false) >= 0) {
                // Another item of the department (or this one) has that number already.
                m_edit.SetText(grid.CellText(item, s.column));
                if (onBeep)
                    onBeep();
                m_edit.Enable(false);
                ListTakesFocus();
                return false;
            }
        }
        const int type = m_edit.GetInputType();
        if (type >= 2 && type <= 5 && !result.empty())
            m_edit.SetText(result);
        // An emptied number keeps its old value in the grid and the item; an emptied text or
        // picture name is stored as empty.
        if (!result.empty() || type == 1 || type == 8) {
            grid.SetCellText(item, s.column, result);
            StoreCellValue(s.row, s.column, result);
        }
        m_edit.Enable(false);
        ListTakesFocus();
        m_sheet.SetModified(1);
        return true;
    }

    // mode 2: the drop-down
    const std::string value = m_nDropDownSel >= 0 && m_nDropDownSel < static_cast<int>(m_dropDown.size())
                                  ? m_dropDown[m_nDropDownSel]
                                  : "";
    // With nothing chosen the item stays as it is, but the drop-down is still closed below.
    if (!value.empty()) {
        const bool typeColumn = s.column == grid.GetFieldColumn(4);
        // The old type is read now because StoreCellValue overwrites field 4 a few lines on.
        const int oldType =
            typeColumn ? plat::AtoI(m_sheet.ToStoredValue(grid.Item(item).row->GetString(4), 0, 4)) : 0;
        m_edit.SetText(value);
        grid.SetCellText(item, s.column, value);
        StoreCellValue(s.row, s.column, value);
        // Another type: its dependent values start at 0, in the grid and in the item alike. The type
        // the item has already (the drop-down opens on it) changes nothing.
        if (typeColumn && plat::AtoI(value) != oldType)
            ResetUnitDependentCells(plat::AtoI(value), s.row);
    }
    m_bDropDownEnabled = false;
    m_bDropDownShown = false;
    if (!m_edit.IsShown())
        m_edit.Show(true);
    m_edit.Enable(false);
    ListTakesFocus();
    m_sheet.SetModified(1);
    return true;
}

// Writes one cell's value into its item in the stored form and checks the row. Returns false, with
// nothing changed, when the item or the column's field does not exist. The grid's own text is left
// to the caller.
bool CCellEditing::StoreCellValue(long item, int column, const std::string& newText)
{
    CPluGrid& grid = Grid();
    if (item < 0 || static_cast<std::size_t>(item) >= grid.ItemCount())
        return false;
    const int fieldIndex = grid.FindFieldIndex(column, 0);
    if (fieldIndex < 0)
        return false;
    const int f = m_sheet.FieldDef(fieldIndex).fieldNo;
    const PluRow* shown = grid.Item(static_cast<std::size_t>(item)).row;
    if (!shown)
        return false;
    std::string text = newText;
    int decimals = 0, maximum = 0;
    const int kind = m_sheet.GetFieldFormat(f, decimals, maximum);
    if ((kind >= kKindWeight && kind <= kKindNumber) || kind == kKindWeightOrCount)
        text = WithoutDots(text);
    if (f == 16)
        text = m_sheet.FormatDateField(text);
    // Read before the item changes: the index entry to remove is filed under the old department
    // and number.
    const int oldDepartment = m_sheet.RowDepartment(*shown);
    const int oldPlu = plat::AtoI(shown->GetString(2));
    PluRow* row = &m_sheet.Rows().Edit(*shown);
    row->Set(static_cast<std::size_t>(f), text);
    // Downloads take the checked rows, so a changed item is included in the next one.
    grid.SetChecked(static_cast<std::size_t>(item), true);
    if (f == 1 || f == 2) {
        const long position = m_sheet.Rows().PositionOf(row);
        if (position >= 0) {
            // The old entry is removed only if it leads to this row; with a duplicate number it
            // may belong to another item. Changing PLU 5 of department 1 to 7 removes (1, 5) and
            // enters (1, 7) with the same position.
            if (m_sheet.LookupPluIndex(oldDepartment, oldPlu) == position)
                m_sheet.RemovePluIndex(oldDepartment, oldPlu);
            m_sheet.IndexPluRow(m_sheet.RowDepartment(*row), plat::AtoI(row->GetString(2)),
                                static_cast<int>(position));
        }
    }
    return true;
}

void CCellEditing::ResetUnitDependentCells(int pluType, long item)
{
    CPluGrid& grid = Grid();
    if (item < 0 || static_cast<std::size_t>(item) >= grid.ItemCount())
        return;
    const auto i = static_cast<std::size_t>(item);
    // Each value is shown and kept as 0 in the new type's format: what the grid shows is what is
    // saved and sent.
    auto reset = [&](int f, const std::string& zero) {
        // A shown field is set in the grid and the item. A field that is defined but has no column
        // is written to the item directly, with the dots removed here as StoreCellValue would do.
        // An undefined field is skipped.
        if (const int c = grid.GetFieldColumn(f); c > 0) {
            grid.SetCellText(i, c, zero);
            StoreCellValue(item, c, zero);
        } else if (m_sheet.FindFieldDef(f)) {
            m_sheet.Rows().Edit(*grid.Item(i).row).Set(static_cast<std::size_t>(f), WithoutDots(zero));
        }
    };
    // Fields 103 and 105 have a format for types 1 and 2 only; for other types they keep their
    // values.
    if (pluType == 1 || pluType == 2) {
        const std::string zero = m_sheet.FormatFieldValueEx(103, pluType, "0", 1);
        for (int f : {103, 105})
            reset(f, zero);
    }
    // Fields 104 and 106 are reset for every type, both with the zero of field 104's format.
    const std::string zero = m_sheet.FormatFieldValue(104, "0", 1);
    for (int f : {104, 106})
        reset(f, zero);
}
