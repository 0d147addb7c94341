/*
 * Keeps the PLU list: which fields are columns, which rows of the sheet are items, their shown
 * texts, check marks and order. Items and texts lie in stored order, the texts column by column,
 * and m_order maps list positions to stored indices, so a sort rearranges only m_order. Each item
 * points to a row owned by the sheet, so the list must be emptied before rows are freed. Bulk
 * changes run silently and end with one ItemsChanged, which lets the cell editors follow and then
 * tells the window. Commands do nothing while the sheet is busy, and those that move or refill
 * items first commit a pending edit.
 */
#include "Orlenta/grid/PluGrid.h"

#include "Orlenta/items/EditFormat.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "common/models/ModelUtil.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace {

// CellText returns a reference, so its empty answer needs an object that outlives the call.
const std::string kEmpty;

// Marks the sheet busy for the life of a long loop.
class BusyLoop {
public:
    // The loops pump messages, so clicks can arrive in the middle of one. The command handlers
    // test IsBusy and return, which keeps them from changing the items under the loop. The
    // destructor ends the state on every way out.
    explicit BusyLoop(COrlentasheet& sheet) : m_sheet(sheet) { m_sheet.EnterBusy(); }
    ~BusyLoop() { m_sheet.LeaveBusy(); }
    BusyLoop(const BusyLoop&) = delete;
    BusyLoop& operator=(const BusyLoop&) = delete;

private:
    COrlentasheet& m_sheet;
};

std::string Format(const char* format, int value)
{
    char text[32];
    // The format must take exactly one int; the result is cut at 31 characters.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

CPluGrid::CPluGrid(COrlentasheet& sheet) : m_sheet(sheet)
{
}

// ---------------------------------------------------------------------------------------------
// Columns

int CPluGrid::WidthFactor(int f)
{
    // The factor is multiplied by the caption's length in bytes: a 5-letter caption with the
    // default 11 gives 55. BuildPluColumns also uses 28 to pick the columns that are set
    // right-to-left, so changing a 28 here changes their alignment too.
    switch (f) {
    case 1:
        return 9;
    case 4:
        return 10;
    case 9:
    case 14:
        return 14;
    case 10:
    case 30:
    case 31:
    case 90:
    case 92:
    case 93:
    case 94:
    case 95:
    case 96:
        return 28;
    default:
        return 11;
    }
}

bool CPluGrid::IsFieldUsedByEnabledModel(int defPosition) const
{
    const std::string settings = m_sheet.SettingsFilePath();
    for (int m = 0; m < static_cast<int>(g_strModelNames.size()); ++m) {
        // A model without an entry gets the default "1" and counts as enabled.
        const std::string value = plat::Ini::GetString(settings, "USE_SCALE", g_strModelNames[m], "1", 512);
        if (plat::AtoI(value) == 1 && m_sheet.IsFieldUsedByModel(defPosition, m))
            return true;
    }
    return false;
}

void CPluGrid::BuildPluColumns()
{
    // Zero marks a free slot. It cannot be confused with a column to size, because column 0 is the
    // check column.
    std::fill(std::begin(m_autoSize), std::end(m_autoSize), 0);
    m_columns.clear();
    // The stored texts belong to the old columns, so the items go as well. A caller that wants the
    // list filled again has to call ShowPluRows afterwards, as OnToggleInhibit does.
    ClearAllItems();
    const int count = m_sheet.FieldDefCount();
    if (count < 0 || count > COrlentasheet::kMaxFieldDefs) {
        if (onColumnsChanged)
            onColumnsChanged();
        return;
    }
    for (int i = 0; i < count; ++i) {
        PluFieldDef& def = m_sheet.MutableFieldDef(i);
        // A listColumn of 0 means not shown, so numbers from an earlier layout must be wiped
        // before new ones are given out. The hidden mark is only set here, never cleared: a field
        // no enabled model uses stays out even if the inhibit view has just released it.
        def.listColumn = 0;
        if (!IsFieldUsedByEnabledModel(i))
            def.hidden = 1;
    }
    // The check column comes first and belongs to no field. Field columns therefore start at 1,
    // which leaves 0 free to mean "no column".
    m_columns.push_back({"A", kFormatLeft, 22, 0, -1});
    const bool rtl = m_sheet.Country() == "IR" || m_sheet.Country() == "AR";
    int autoSize = 0;
    for (int i = 0; i < count; ++i) {
        PluFieldDef& def = m_sheet.MutableFieldDef(i);
        if (def.hidden)
            continue;
        // Taken before the push_back, so it is the index the new column will have.
        const int column = static_cast<int>(m_columns.size());
        def.listColumn = static_cast<std::uint16_t>(column);
        PluGridColumn c;
        c.heading = def.caption;
        c.fieldNumber = def.fieldNo;
        c.defPosition = i;
        c.format = def.storageType == 'S'               ? kFormatLeft
                   : GetFieldEditType(def.fieldNo) != 0 ? kFormatRight
                                                        : kFormatLeft;
        const int factor = WidthFactor(def.fieldNo);
        c.width = static_cast<int>(def.caption.size()) * factor;
        if (factor == 28 && rtl)
            c.format = kFormatRightRtl;
        const int f = def.fieldNo;
        // Eight field numbers pass this test (10, 30, 31 and 92 to 96), and the counter stops at
        // eight entries.
        if ((f == 10 || f == 30 || f == 31 || (f >= 92 && f <= 96)) && autoSize < 8)
            m_autoSize[autoSize++] = column;
        m_columns.push_back(std::move(c));
    }
    // One text column per list column, the check column included, so that both are reached with
    // the same index.
    m_cells.assign(m_columns.size(), {});
    if (onColumnsChanged)
        onColumnsChanged();
    ItemsChanged();
}

void CPluGrid::AutoSizeColumns()
{
    for (int column : m_autoSize)
        if (column > 0 && column < ColumnCount())
            m_columns[static_cast<std::size_t>(column)].width = -2;
    if (onColumnsChanged)
        onColumnsChanged();
}

int CPluGrid::GetFieldEditType(int f) const
{
    // The result steers more than the editor. Type 0 makes a column left-aligned and sorted as
    // text, and OnAddPlu fills such a field through FormatLookupText; types 2 to 5 start as "0".
    // Fields 15, 25 and 55 switch between 5 and 0 with the sheet's settings, so their alignment
    // and sorting switch too.
    switch (f) {
    case 15:
        return m_sheet.NumericEntry15() == 'Y' ? 5 : 0;
    case 25:
        return m_sheet.NumericEntry25() == 'Y' ? 5 : 0;
    case 55:
        return m_sheet.NumericEntry55() == 'Y' ? 5 : 0;
    case 0:
    case 1:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 12:
    case 35:
    case 51:
    case 61:
    case 62:
    case 64:
    case 70:
    case 71:
    case 85:
    case 86:
    case 90:
        return 0;
    case 2:
    case 11:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 22:
    case 50:
    case 60:
    case 65:
    case 66:
    case 68:
    case 69:
    case 80:
    case 81:
        return 5;
    case 6:
    case 21:
    case 26:
    case 91:
    case 104:
    case 106:
        return 3;
    case 13:
    case 100:
        return 2;
    case 23:
    case 24:
        return 4;
    case 101:
        return 8;
    case 103:
    case 105:
        return 9;
    default:
        // The same two ranges get lookup texts in OnAddPlu; keep both places in step.
        if ((f >= 39 && f <= 46) || (f >= 76 && f <= 79))
            return 0;
        return 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Items

const std::string& CPluGrid::CellText(std::size_t item, int column) const
{
    if (item >= m_order.size() || column < 0 || static_cast<std::size_t>(column) >= m_cells.size())
        return kEmpty;
    // The item is a list position and goes through m_order to the stored index. If m_order is {2,
    // 0, 1}, item 0 shows the text stored at 2.
    return m_cells[static_cast<std::size_t>(column)][m_order[item]];
}

void CPluGrid::SetCellText(std::size_t item, int column, const std::string& text)
{
    // Column 0 is refused because it holds the check mark and no text. Only the shown text changes
    // here, not the sheet's row.
    if (item >= m_order.size() || column <= 0 || static_cast<std::size_t>(column) >= m_cells.size())
        return;
    m_cells[static_cast<std::size_t>(column)].Set(m_order[item], text);
    ItemChanged(static_cast<long>(item));
}

std::string CPluGrid::ShownText(const PluRow& row, int f) const
{
    const std::string text = row.GetString(static_cast<std::size_t>(f));
    if (f == 103 || f == 105) {
        // These two fields are formatted according to the row's field 4: types 1 and 2 go through
        // FormatFieldValueEx, any other type shows the stored text as it is. A change of field 4
        // therefore changes how they must be shown.
        const int type = plat::AtoI(row.GetString(4));
        if (type == 1 || type == 2)
            return m_sheet.FormatFieldValueEx(f, type, text, 1);
        return text;
    }
    std::string shown = m_sheet.FormatFieldValue(f, text, 1);
    // Field 16 takes a second step, from the formatted value to the display form of a date.
    if (f == 16)
        shown = m_sheet.DateToDisplay(shown);
    return shown;
}

void CPluGrid::AppendItem(const PluRow* row)
{
    // The store's size before the push is the index the new item gets, so this line must come
    // first.
    m_order.push_back(static_cast<std::uint32_t>(m_store.size()));
    m_store.push_back({row, false});
    if (m_cells.size() < m_columns.size())
        m_cells.resize(m_columns.size());
    // Every column gets an entry, an empty one if it shows no field. A column that was skipped
    // would have all its later texts one item out of step. No notification is sent, so callers
    // adding many rows send one at the end.
    for (std::size_t c = 0; c < m_cells.size(); ++c) {
        const int f = c < m_columns.size() ? m_columns[c].fieldNumber : 0;
        if (c > 0 && f > 0 && f < static_cast<int>(kPluRowFields))
            m_cells[c].push_back(ShownText(*row, f));
        else
            m_cells[c].push_back({});
    }
}

void CPluGrid::ShowStoredRow(const PluRow* row)
{
    if (!row)
        return;
    const long item = ItemOfRow(row);
    // A row that is not listed is added at the end, even if it does not match the last find. A
    // listed one is refreshed in place and keeps its position and check mark.
    if (item < 0) {
        AppendItem(row);
        ItemsChanged();
        return;
    }
    for (std::size_t c = 1; c < m_cells.size() && c < m_columns.size(); ++c) {
        const int f = m_columns[c].fieldNumber;
        if (f > 0 && f < static_cast<int>(kPluRowFields))
            m_cells[c].Set(m_order[static_cast<std::size_t>(item)], ShownText(*row, f));
    }
    ItemChanged(item);
}

void CPluGrid::ClearAllItems()
{
    // Columns and sheet rows stay; only the items and their texts go. The window is not told,
    // because callers usually refill at once and call ItemsChanged themselves.
    m_store.clear();
    m_order.clear();
    for (auto& column : m_cells)
        column.clear();
    m_selected = -1;
    m_nChecked = 0;
}

bool CPluGrid::ShowPluRows(bool withProgress)
{
    // Stays busy until the return, so the handlers called from PumpMessages cannot start a find, a
    // sort or a delete while the items are being built.
    BusyLoop busy(m_sheet);
    if (withProgress)
        m_sheet.ShowProgress("Reading PLU...");
    ClearAllItems();
    const std::size_t rows = m_sheet.RowCount();
    m_store.reserve(rows);
    m_order.reserve(rows);
    for (auto& column : m_cells)
        column.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        AppendItem(&m_sheet.Row(i));
        if (withProgress) {
            // Percent done: row 50 of 200 gives 25. The division is reached only when there is at
            // least one row.
            m_sheet.StepProgress(static_cast<int>(i * 100 / rows));
            m_sheet.PumpMessages();
        }
    }
    if (withProgress)
        m_sheet.EndProgress();
    ItemsChanged();
    m_sheet.UpdateTitle();
    return true;
}

void CPluGrid::ClearItems()
{
    ClearAllItems();
    ItemsChanged();
}

CPluGrid::ItemsPutAside CPluGrid::TakeItems()
{
    ItemsPutAside items;
    items.store = std::move(m_store);
    items.cells = std::move(m_cells);
    items.order = std::move(m_order);
    items.selected = m_selected;
    items.checked = m_nChecked;
    // The move leaves m_cells without its columns. They are made again, empty, so that the list
    // can be filled while the old items are away.
    m_cells.assign(items.cells.size(), {});
    ClearAllItems();
    ItemsChanged();
    return items;
}

void CPluGrid::PutItemsBack(ItemsPutAside items)
{
    // Texts put aside under another number of columns no longer match, so the list is refilled
    // from the sheet, and the old check marks, order and selection are lost. Otherwise the items
    // come back with their row pointers, so no row may be freed between TakeItems and this call.
    if (items.cells.size() != m_cells.size()) {
        ShowPluRows(false);
        return;
    }
    m_store = std::move(items.store);
    m_cells = std::move(items.cells);
    m_order = std::move(items.order);
    m_selected = items.selected;
    m_nChecked = items.checked;
    ItemsChanged();
}

long CPluGrid::ItemOfRow(const PluRow* row) const
{
    // Compares addresses, not PLU numbers, so two rows with equal numbers stay distinct. The
    // search runs through the whole list, so avoid calling it for every item of a long one.
    for (std::size_t i = 0; i < m_order.size(); ++i)
        if (m_store[m_order[i]].row == row)
            return static_cast<long>(i);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Selection and check marks

void CPluGrid::Select(long item)
{
    // A position outside the list clears the selection instead of being refused.
    m_selected = item >= 0 && static_cast<std::size_t>(item) < m_order.size() ? item : -1;
}

void CPluGrid::SetChecked(std::size_t item, bool checked)
{
    // The early return keeps m_nChecked exact: checking an item twice must count it once.
    if (item >= m_order.size() || At(item).checked == checked)
        return;
    At(item).checked = checked;
    m_nChecked += checked ? 1 : -1;
    ItemChanged(static_cast<long>(item));
}

void CPluGrid::SetAllPluChecks(bool checked)
{
    for (PluGridItem& item : m_store)
        item.checked = checked;
    m_nChecked = checked ? static_cast<int>(m_store.size()) : 0;
    ItemsChanged();
}

bool CPluGrid::FindCheckedPluFrom()
{
    // The position stays on the item found. A caller has to advance m_nScan before searching
    // again, or it gets the same item.
    for (; m_nScan >= 0 && static_cast<std::size_t>(m_nScan) < m_order.size(); ++m_nScan)
        if (At(static_cast<std::size_t>(m_nScan)).checked)
            return true;
    return false;
}

bool CPluGrid::FindCheckedPluRow(int& position) const
{
    // Does the same search on the caller's own position, which changes only on success. A negative
    // start counts as 0.
    for (int i = std::max(position, 0); static_cast<std::size_t>(i) < m_order.size(); ++i) {
        if (Item(static_cast<std::size_t>(i)).checked) {
            position = i;
            return true;
        }
    }
    return false;
}

void CPluGrid::CheckPluRange(int from, int to)
{
    if (from > to)
        std::swap(from, to);
    // Both ends belong to the range. Marks are only added, so items outside it keep theirs, and
    // because some inside may have been checked before, the total is counted anew.
    for (PluGridItem& item : m_store) {
        const int plu = plat::AtoI(item.row->GetString(2));
        if (plu >= from && plu <= to)
            item.checked = true;
    }
    m_nChecked = static_cast<int>(
        std::count_if(m_store.begin(), m_store.end(), [](const PluGridItem& i) { return i.checked; }));
    ItemsChanged();
}

// ---------------------------------------------------------------------------------------------
// Sorting

template <class Key, class Less>
int CPluGrid::SortRange(int first, int last, bool ascending, Key key, Less less)
{
    // A negative last means the end of the list. A range of fewer than two items returns 0 without
    // a notification.
    if (last < 0)
        last = static_cast<int>(m_order.size()) - 1;
    if (first < 0 || first >= last || static_cast<std::size_t>(last) >= m_order.size())
        return 0;
    // The selection is a list position, so the row is remembered and looked up again after the
    // sort; the cursor stays on the same PLU.
    const PluRow* selectedRow = m_selected >= 0 ? Item(static_cast<std::size_t>(m_selected)).row : nullptr;
    using K = decltype(key(std::uint32_t{0}));
    // (key, list position): equal keys keep their list order, so the result does not depend on the
    // sort's inner workings.
    // The keys are read in stored order (one pass along the column's texts), then picked in list order.
    std::vector<K> byStored;
    byStored.reserve(m_store.size());
    for (std::uint32_t stored = 0; stored < m_store.size(); ++stored)
        byStored.push_back(key(stored));
    std::vector<std::pair<K, std::uint32_t>> keys;
    keys.reserve(static_cast<std::size_t>(last - first + 1));
    for (int i = first; i <= last; ++i)
        keys.emplace_back(byStored[m_order[static_cast<std::size_t>(i)]], static_cast<std::uint32_t>(i));
    // The descending order swaps only the key comparison, not the tie-break. With A=5, B=5 and C=7
    // in the list, it gives C, A, B, so equal items do not change places.
    if (ascending)
        std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
            return less(a.first, b.first) || (!less(b.first, a.first) && a.second < b.second);
        });
    else
        std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
            return less(b.first, a.first) || (!less(a.first, b.first) && a.second < b.second);
        });
    // Collected apart because m_order is still being read; writing into it at once would overwrite
    // entries needed later in the loop.
    std::vector<std::uint32_t> order;
    order.reserve(keys.size());
    for (const auto& k : keys)
        order.push_back(m_order[k.second]);
    std::copy(order.begin(), order.end(), m_order.begin() + first);
    if (selectedRow)
        m_selected = ItemOfRow(selectedRow);
    ItemsChanged();
    return 1;
}

int CPluGrid::SortPluListText(int column, bool ascending, int first, int last)
{
    if (column < 0 || column >= ColumnCount())
        return 0;
    const auto c = static_cast<std::size_t>(column);
    return SortRange(
        first, last, ascending,
        [this, c](std::uint32_t stored) -> const std::string* { return &m_cells[c][stored]; },
        [](const std::string* a, const std::string* b) {
            return std::strcmp(a->c_str(), b->c_str()) < 0; // bytes, no case folding
        });
}

int CPluGrid::SortPluListNumeric(int column, bool ascending, int first, int last)
{
    if (column < 0 || column >= ColumnCount())
        return 0;
    const auto c = static_cast<std::size_t>(column);
    return SortRange(
        first, last, ascending,
        [this, c](std::uint32_t stored) { return orlenta::EditAtoF(m_cells[c][stored]); },
        [](double a, double b) { return a < b; });
}

int CPluGrid::SortPluList(int departmentColumn, int pluColumn, bool ascending, int first, int last)
{
    if (departmentColumn < 0 || departmentColumn >= ColumnCount() || pluColumn < 0 ||
        pluColumn >= ColumnCount())
        return 0;
    const auto d = static_cast<std::size_t>(departmentColumn), p = static_cast<std::size_t>(pluColumn);
    // Department first, then PLU number (a pair: a 6-digit PLU number never reaches the next department).
    return SortRange(
        first, last, ascending,
        [this, d, p](std::uint32_t stored) {
            return std::make_pair(orlenta::EditAtoF(m_cells[d][stored]),
                                  orlenta::EditAtoF(m_cells[p][stored]));
        },
        [](const std::pair<double, double>& a, const std::pair<double, double>& b) { return a < b; });
}

void CPluGrid::OnPluColumnClick(int column)
{
    if (m_sheet.IsBusy())
        return;
    if (column == 0) {
        // Every item checked unless all of them are; then none. What the check marks are now
        // decides, not what the last click did: the list is refilled (Open, a find, an upload) and
        // items are checked one by one (edits, a download's selection) in between.
        const bool allChecked = !m_store.empty() && m_nChecked == static_cast<int>(m_store.size());
        // With 3 of 10 items checked the click checks all 10, and the next click clears them. An
        // empty list counts as not all checked.
        m_nCheckAll = allChecked ? 0 : 1;
        SetAllPluChecks(m_nCheckAll != 0);
        return;
    }
    const int index = FindFieldIndex(column, 0);
    if (index < 0)
        return;
    m_sheet.CellEditing().CommitPendingEdit(); // ended before the items move
    // The first click on a column sorts ascending; each further click on the same column turns the
    // direction round.
    m_bAscending = column != m_nLastSorted ? true : !m_bAscending;
    m_nLastSorted = column;
    const PluFieldDef& def = m_sheet.FieldDef(index);
    // The same test sets the alignment of the columns. As text "10" comes before "9"; as numbers 9
    // comes before 10.
    if (def.storageType == 'S' || GetFieldEditType(def.fieldNo) == 0)
        SortPluListText(column, m_bAscending, 0, -1);
    else
        SortPluListNumeric(column, m_bAscending, 0, -1);
}

void CPluGrid::PrepareSave()
{
    const int pluColumn = GetFieldColumn(2);
    // Before any column has been sorted, m_nLastSorted is 0 and the list goes by field 2,
    // ascending. If that field is not shown either, column 0 is used, and its empty texts leave
    // the order as it is.
    if (m_nLastSorted != 0 || pluColumn <= 0)
        SortPluListNumeric(m_nLastSorted, m_bAscending, 0, -1);
    else
        SortPluListNumeric(pluColumn, true, 0, -1);
}

// ---------------------------------------------------------------------------------------------
// The inhibit view

void CPluGrid::OnToggleInhibit()
{
    if (m_sheet.IsBusy())
        return;
    // Either way the PLU list's columns go or come back: the value typed in one is ended first.
    m_sheet.CellEditing().CommitPendingEdit();
    if (!m_bInhibit) {
        m_bInhibit = true;
        m_strInhibitButton = "PLU Show";
        FillStructureList();
    } else {
        m_bInhibit = false;
        m_strInhibitButton = "Inhibit";
        // The order matters: the check marks set the hidden flags, BuildPluColumns reads them and
        // empties the list, and ShowPluRows fills it again. All rows are shown then, whatever the
        // last find had left in the list, and the items' check marks are gone.
        ApplyInhibitChecks();
        BuildPluColumns();
        ShowPluRows(false);
    }
    if (onInhibitChanged)
        onInhibitChanged(m_bInhibit);
}

void CPluGrid::FillStructureList()
{
    m_structure.clear();
    for (int i = 0; i < m_sheet.FieldDefCount(); ++i) {
        const PluFieldDef& def = m_sheet.FieldDef(i);
        const int f = def.fieldNo;
        if (f == 2 || f == 4 || f == 6 || f == 10 || f == 14)
            continue; // these can never be hidden
        StructureListItem item;
        // A check mark here means hidden, not shown.
        item.checked = def.hidden != 0;
        item.identify = Format("%d", f);
        item.name = def.caption;
        item.column = Format("%d", def.listColumn);
        item.storageType = std::string(1, def.storageType);
        item.size = Format("%d", def.length);
        item.decimals = Format("%d", def.decimals);
        m_structure.push_back(std::move(item));
    }
}

void CPluGrid::ApplyInhibitChecks()
{
    for (const StructureListItem& item : m_structure) {
        // Matched by field number, not by position, because the structure list leaves some fields
        // out and its positions differ from those of the definitions. Fields left out keep their
        // hidden flag.
        const int f = plat::AtoI(item.identify);
        for (int i = 0; i < m_sheet.FieldDefCount(); ++i) {
            PluFieldDef& def = m_sheet.MutableFieldDef(i);
            if (def.fieldNo == f) {
                def.hidden = item.checked ? 1 : 0;
                break;
            }
        }
    }
}

void CPluGrid::SetStructureCheck(std::size_t item, bool checked)
{
    if (item < m_structure.size())
        m_structure[item].checked = checked;
}

void CPluGrid::OnStructureColumnClick(int column)
{
    if (column != 0)
        return;
    // Each mark is turned round on its own, unlike the header of the PLU list, which sets all
    // items alike.
    for (StructureListItem& item : m_structure)
        item.checked = !item.checked;
}

// ---------------------------------------------------------------------------------------------
// Finding

int CPluGrid::GetFieldColumn(int f) const
{
    if (f == 1 && m_sheet.DepartmentUse() == 'N')
        return 1;
    const PluFieldDef* def = m_sheet.FindFieldDef(f);
    // Zero is the answer both for a hidden field and for an unknown one, so callers test for a
    // column above 0.
    return def ? def->listColumn : 0;
}

int CPluGrid::FindFieldIndex(int column, int fieldNumber) const
{
    // A column of 0 or more decides alone; fieldNumber counts only when column is negative. Hidden
    // fields carry listColumn 0, so without the test for column 0 the check column would be taken
    // for the first hidden field.
    if (column >= 0) {
        if (column == 0)
            return -1; // the check column shows no field
        for (int i = 0; i < m_sheet.FieldDefCount(); ++i)
            if (m_sheet.FieldDef(i).listColumn == column)
                return i;
        return -1;
    }
    if (fieldNumber > 0)
        for (int i = 0; i < m_sheet.FieldDefCount(); ++i)
            if (m_sheet.FieldDef(i).fieldNo == fieldNumber)
                return i;
    return -1;
}

int CPluGrid::FindPluRow(int department, int pluNumber, const std::string& departmentText,
                         const std::string& pluText, bool byText) const
{
    if (byText) {
        department = 1;
        if (pluText.empty())
            return -2;
        pluNumber = plat::AtoI(pluText);
    } else {
        department = departmentText.empty() ? 1 : plat::AtoI(departmentText);
        if (pluText.empty())
            return -2;
        pluNumber = plat::AtoI(pluText);
    }
    // The result comes from the sheet's index, not from the list, so it also finds a PLU that is
    // not listed at the moment. -2 means no number was given, -1 that the PLU does not exist.
    const int row = m_sheet.LookupPluIndex(department > 0 ? department : 1, pluNumber);
    return row < 0 ? -1 : row;
}

void CPluGrid::OnFindPlu()
{
    if (m_sheet.IsBusy())
        return;
    // The value typed and not yet ended goes into its item before the list is refilled (as Add PLU
    // and Save end it), rather than being dropped with the editor.
    m_sheet.CellEditing().CommitPendingEdit();
    BusyLoop busy(m_sheet);
    const PluFieldDef* pluDef = m_sheet.FindFieldDef(2);
    // One above the field's maximum serves as the upper bound: with a maximum of 9999, a "to" of
    // -5 or 20000 becomes 10000. An impossible "from" becomes 1.
    const int d = (pluDef ? pluDef->maximum : 0) + 1;
    int from = m_find.from.empty() ? 0 : plat::AtoI(m_find.from);
    int to = m_find.to.empty() ? 0 : plat::AtoI(m_find.to);
    if (to < 0 || to > d)
        to = d;
    if (from < 0 || from > d)
        from = 1;
    if (to < from)
        std::swap(from, to);
    int group = 0;
    // A group text with "00." in it, an empty one or one the lookup does not know leaves group at
    // 0, which means no group filter.
    if (!m_find.group.empty() && m_find.group.find("00.") == std::string::npos) {
        if (const CLookup* lookup = m_sheet.LookupOfField(9))
            if (const std::string* code = lookup->CodeOf(m_find.group)) {
                group = plat::AtoI(*code);
                if (group < 0 || group > 99)
                    group = 1;
            }
    }
    // The range filter needs both ends. With only "from" set to 100, the swap above makes it 0 to
    // 100, and the 0 switches the filter off.
    const bool byRange = from > 0 && to > 0;
    const std::string name = plat::ToUpperAscii(m_find.name);
    const bool byName = !name.empty();
    const bool byGroup = group > 0;

    // The editors are hidden before the items vanish, so none is left lying over a cell that no
    // longer exists.
    m_sheet.CellEditing().HideCellEditors(true);
    ClearAllItems();
    m_sheet.ShowProgress("Reading PLU...");
    const std::size_t rows = m_sheet.RowCount();
    for (std::size_t i = 0; i < rows; ++i) {
        const PluRow& row = m_sheet.Row(i);
        // A row must pass every filter that is set. With none set all rows are listed, which is
        // how DeleteLocally gets its list back.
        bool shown = true;
        if (byRange) {
            const int plu = plat::AtoI(row.GetString(2));
            shown = from <= plu && plu <= to;
        }
        if (shown && byName) {
            bool found = false;
            // The name may stand anywhere in one of the three fields, and ASCII letters match in
            // either case.
            for (int f : {10, 30, 31})
                if (plat::ToUpperAscii(row.Get(static_cast<std::size_t>(f))).find(name) != std::string::npos)
                    found = true;
            shown = found;
        }
        if (shown && byGroup)
            shown = plat::AtoI(row.GetString(9)) == group;
        if (shown)
            AppendItem(&row); // shown exactly as ShowPluRows shows it
        m_sheet.StepProgress(static_cast<int>(i * 100 / rows));
        m_sheet.PumpMessages();
    }
    ItemsChanged();
    m_sheet.UpdateTitle();
    m_sheet.EndProgress();
}

// ---------------------------------------------------------------------------------------------
// Adding

int CPluGrid::NextFreePluNumber(int department) const
{
    // Without departments every row counts as department 1, whatever its field 1 holds.
    const bool departments = m_sheet.DepartmentUse() != 'N';
    if (!departments)
        department = 1;
    std::vector<int> numbers;
    // Looks through all rows of the sheet, not only the listed ones, so a number hidden by a find
    // is not given out twice.
    for (std::size_t i = 0; i < m_sheet.RowCount(); ++i) {
        const PluRow& row = m_sheet.Row(i);
        const int dept = departments ? plat::AtoI(m_sheet.ToStoredValue(row.GetString(1), 0, 1)) : 1;
        const int plu = plat::AtoI(row.GetString(2));
        if (dept == department && plu >= 1)
            numbers.push_back(plu);
    }
    if (numbers.empty())
        return 1;
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // The lowest gap wins: 1, 2, 5 gives 3; 3, 4 gives 1; 1, 2, 3 gives 4.
    if (numbers.front() > 1)
        return 1;
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i + 1] > numbers[i] + 1)
            return numbers[i] + 1;
    return numbers.back() + 1;
}

void CPluGrid::OnAddPlu()
{
    if (m_sheet.IsBusy())
        return;
    CCellEditing& editing = m_sheet.CellEditing();
    editing.CommitPendingEdit();
    editing.HideCellEditors(true);
    // Without a column for field 2 the new number could not be seen, so nothing is added. A
    // pending edit has been committed by then all the same.
    if (GetFieldColumn(2) <= 0)
        return;
    editing.ScrollToLeftEdge();

    // Department 1 matches the "1" that field 1 gets below.
    const int plu = NextFreePluNumber(1);
    PluRow row;
    std::string text;
    for (int i = 0; i < m_sheet.FieldDefCount(); ++i) {
        const int f = m_sheet.FieldDef(i).fieldNo;
        // Field numbers outside the row's fields have no place to be stored.
        if (f <= 0 || f >= static_cast<int>(kPluRowFields))
            continue;
        if (f == 1) {
            text = m_sheet.FormatLookupText("", "1", 0, 1);
        } else if (f == 2) {
            text = Format("%d", plu);
        } else if (f == 4) {
            text = m_sheet.PluTypeUse() == 'N' ? "1" : m_sheet.FormatLookupText("", "1", 0, 4);
        } else if ((f >= 39 && f <= 46) || f == 51 || (f >= 76 && f <= 79)) {
            text = m_sheet.FormatLookupText("", "", 0, f);
        } else if (f == 103 || f == 105) {
            text = "0";
        } else {
            // Type 0 takes a lookup text and types 2 to 5 a zero. What is left, such as the type 1
            // fields, starts empty.
            const int kind = GetFieldEditType(f);
            if (kind == 0)
                text = m_sheet.FormatLookupText("", "", 0, f);
            else if (kind >= 2 && kind <= 5)
                text = "0";
            else
                text.clear();
        }
        row.Set(static_cast<std::size_t>(f), text);
    }
    const std::size_t position = m_sheet.Rows().Append(std::move(row));
    // The index is updated at once, so FindPluRow finds the new PLU without a full rebuild.
    m_sheet.IndexPluRow(m_sheet.RowDepartment(m_sheet.Row(position)), plu, static_cast<int>(position));

    // The item must point to the sheet's own row, since the local one has been moved from.
    AppendItem(&m_sheet.Row(position));
    const long added = static_cast<long>(m_order.size()) - 1;
    const int deptColumn = GetFieldColumn(1);
    // Blanks only the shown text; the row keeps its department. The Set takes a stored index, and
    // the item just appended has the last one.
    if (deptColumn > 0 && static_cast<std::size_t>(deptColumn) < m_cells.size())
        m_cells[static_cast<std::size_t>(deptColumn)].Set(m_store.size() - 1, {}); // empty until refilled

    int column = 0;
    // Takes the first field that is not hidden, in the order of the definitions, as the column for
    // the editor.
    for (int i = 0; i < m_sheet.FieldDefCount() && column == 0; ++i)
        if (!m_sheet.FieldDef(i).hidden)
            column = m_sheet.FieldDef(i).listColumn;
    ItemsChanged();
    // Selected only after ItemsChanged, in which the editors still follow the old cursor.
    // ShowIdleEditor then lays the edit over the new item.
    m_selected = added;
    editing.ShowIdleEditor(added, column);
    m_sheet.SetModified(1);
    m_sheet.UpdateTitle();
}

// ---------------------------------------------------------------------------------------------
// Deleting

void CPluGrid::OnDeletePlu(bool inScale)
{
    if (m_sheet.IsBusy())
        return;
    const std::string caption = COrlentasheet::kProgramName;
    if (m_order.empty()) {
        plat::Ui().MessageBox(m_sheet.GetCaption("PLU_MSG", "MSG_DOWN03", "There is no item in list"),
                              caption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    if (inScale)
        DeleteOnScales();
    else
        DeleteLocally();
}

void CPluGrid::DeleteOnScales()
{
    const std::string caption = COrlentasheet::kProgramName;
    const CScaleList& scales = m_sheet.ScaleList();
    // An RS-232 link goes on without a checked scale; the other link types need at least one.
    if (scales.LinkType() != CScaleList::kLinkRs232 && scales.CountCheckedScales() == 0) {
        plat::Ui().MessageBox(m_sheet.GetCaption("PLU_MSG", "MSG_DOWN01", "You must select a Scale!"),
                              caption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    // The scan starts at the top and leaves m_nScan on the first checked item, where the deletion
    // on the scales can begin.
    m_nScan = 0;
    if (!FindCheckedPluFrom()) {
        plat::Ui().MessageBox(m_sheet.GetCaption("PLU_MSG", "MSG_DOWN02", "You must select a PLU!"), caption,
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    if (plat::Ui().MessageBox(
            m_sheet.GetCaption("PLU_MSG", "MSG_DELETE", "Do you want to delete the selected PLUs?"), caption,
            plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
        return;
    // Only the request is passed on, with the number of checked items. Neither the list nor the
    // sheet's rows change here.
    if (onDeleteInScale)
        onDeleteInScale(CountCheckedPluRows());
}

void CPluGrid::DeleteLocally()
{
    const std::string caption = COrlentasheet::kProgramName;
    if (m_nChecked == 0) {
        plat::Ui().MessageBox(m_sheet.GetCaption("PLU_MSG", "MSG_DOWN02", "You must select a PLU!"), caption,
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    if (plat::Ui().MessageBox(
            m_sheet.GetCaption("PLU_MSG", "MSG_DELETE", "Do you want to delete the selected PLUs?"), caption,
            plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
        return;
    {
        // The block ends the busy state before OnFindPlu runs. OnFindPlu returns at once while the
        // sheet is busy, and the list would stay empty.
        BusyLoop busy(m_sheet);
        m_sheet.CellEditing().HideCellEditors(true);
        m_sheet.ShowProgress("Delete checked plu");
        // Every checked item is resolved to its row first, through the row it carries; only then
        // are the rows removed (in one pass), and the index rebuilt.
        std::unordered_map<const PluRow*, std::size_t> positions;
        positions.reserve(m_sheet.RowCount());
        // Maps each row's address to its position once, so the loop below does not search all rows
        // for every checked item.
        for (std::size_t i = 0; i < m_sheet.RowCount(); ++i)
            positions.emplace(&m_sheet.Row(i), i);
        std::vector<std::size_t> doomed;
        const std::size_t items = m_order.size();
        for (std::size_t done = 0; done < items; ++done) {
            // Walks the list from its end. After a sort the positions collected are in no
            // particular order, so Erase must not be given the task of relying on one.
            const PluGridItem& item = Item(items - 1 - done);
            if (item.checked) {
                auto it = positions.find(item.row);
                if (it != positions.end())
                    doomed.push_back(it->second);
            }
            m_sheet.StepProgress(static_cast<int>(done * 100 / items));
            m_sheet.PumpMessages();
        }
        ClearAllItems(); // no item may keep a freed row
        m_sheet.Rows().Erase(doomed);
        // Removing rows shifts the positions of those behind them, so the old index entries would
        // lead to wrong rows.
        m_sheet.RebuildPluIndex();
        m_sheet.EndProgress();
    }
    // Refills the list with the find settings still in force, so a filtered view stays filtered
    // after the delete.
    OnFindPlu();
    m_nCheckAll = 0;
    m_sheet.SetModified(1);
}

// ---------------------------------------------------------------------------------------------

void CPluGrid::ItemsChanged()
{
    // The editors are moved or dropped first, so the listener meets them in a state that fits the
    // new items.
    m_sheet.CellEditing().FollowItems();
    if (onItemsChanged)
        onItemsChanged();
}

void CPluGrid::ItemChanged(long item)
{
    // One item's text or mark has changed but no item has moved, so the editors are left where
    // they are.
    if (onItemChanged)
        onItemChanged(item);
}
