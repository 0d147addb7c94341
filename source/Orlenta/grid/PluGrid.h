#pragma once
// CPluGrid: the item grid of the editor sheet without its window — the list of items that the PLU
// list shows (one per item row, in list order, each with the shown text of every column and its
// check mark), its columns, the selected item, and the grid's commands: showing, finding, sorting,
// adding and deleting items, checking all, the structure list of the inhibit view and the widths
// that fit their contents. The wx side (PluGridWnd) is a virtual list over it.
//
// Every item carries the row it shows (its identity), so edits and deletes reach exactly that row
// whatever the list order and whatever department the item has; the row index is only used to
// refuse a PLU number that another row has. Sorting reorders the items, never the rows.
//
// Long loops (show, find, delete) keep the window painted through the sheet's pump and mark the
// sheet busy meanwhile: no command of the grid (or any other export) starts inside them.
#include "common/plu/PluRow.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class COrlentasheet;

// One list item (its texts: CPluGrid::CellText).
struct PluGridItem {
    const PluRow* row = nullptr; // the row the item shows (changed through the sheet's rows)
    bool checked = false;        // state image 2
};

// One column of the PLU list.
struct PluGridColumn {
    std::string heading;
    int format = 0;       // 0 left, 1 right (0x2001: right, reading order right to left)
    int width = 0;        // pixels; -2 after AutoSizeColumns: fit contents and heading
    int fieldNumber = 0;  // 0 for the check column
    int defPosition = -1; // position in the sheet's field definitions
};

// One item of the structure list (the inhibit view).
struct StructureListItem {
    bool checked = false; // the field is hidden
    std::string identify, name, column, storageType, size, decimals;
};

// The find controls as the user left them.
struct PluFindCriteria {
    std::string from;  // edit 6018
    std::string to;    // edit 6019
    std::string name;  // edit 6011
    std::string group; // combo 6044
};

class CPluGrid {
public:
    static constexpr int kFormatLeft = 0;
    static constexpr int kFormatRight = 1;
    static constexpr int kFormatRightRtl = 0x2001;

    explicit CPluGrid(COrlentasheet& sheet);

    // ---- columns
    void BuildPluColumns();
    bool IsFieldUsedByEnabledModel(int defPosition) const;
    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    const std::vector<PluGridColumn>& Columns() const { return m_columns; }
    // Fits the remembered columns (fields 10, 30, 31, 92 to 96) to their contents and headings.
    void AutoSizeColumns();
    const int* AutoSizeColumnList() const { return m_autoSize; } // eight, 0 = none
    static int WidthFactor(int fieldNumber);
    // The field kinds of the grid (column format, sort, defaults and editing): 0 lookup, 1 text,
    // 2 to 5 numbers, 8 picture, 9 weight or count by PLU type.
    int GetFieldEditType(int fieldNumber) const;

    // ---- items
    std::size_t ItemCount() const { return m_order.size(); }
    const PluGridItem& Item(std::size_t index) const { return m_store[m_order[index]]; }
    const std::string& CellText(std::size_t item, int column) const;
    void SetCellText(std::size_t item, int column, const std::string& text);
    // The shown text of a row's field as the list shows it (the same for show, find and add).
    std::string ShownText(const PluRow& row, int fieldNumber) const;
    bool ShowPluRows(bool withProgress);
    // Forgets every item (the rows are about to be freed).
    void ClearItems();
    // The items as they are (their order, texts, check marks and the selection), taken out of the
    // grid to be put back over the same rows later (an upload that may not end).
    struct ItemsPutAside; // below
    // Takes the items out; the grid is left empty.
    ItemsPutAside TakeItems();
    // Puts items taken out back (the grid's own items go); their rows must still be alive. When the
    // columns have changed meanwhile the rows are shown afresh instead.
    void PutItemsBack(ItemsPutAside items);
    // Shows a row that was stored from elsewhere (an upload): the item showing it gets its texts
    // again, or a new item is appended for it.
    void ShowStoredRow(const PluRow* row);

    // ---- selection and check marks
    long Selected() const { return m_selected; }
    void Select(long item);
    bool IsRowChecked(std::size_t item) const
    {
        return item < m_order.size() && m_store[m_order[item]].checked;
    }
    void SetChecked(std::size_t item, bool checked);
    void SetAllPluChecks(bool checked);
    int CheckAllFlag() const { return m_nCheckAll; }
    int CountCheckedPluRows() const { return m_nChecked; }
    bool FindCheckedPluFrom();
    int& ScanPosition() { return m_nScan; }
    bool FindCheckedPluRow(int& position) const;
    // Checks the items whose PLU numbers lie in from..to, either order (the select range of main style
    // 1); the other items keep their check marks.
    void CheckPluRange(int from, int to);

    // ---- sorting
    void OnPluColumnClick(int column);
    int SortPluList(int departmentColumn, int pluColumn, bool ascending, int first, int last);
    int SortPluListText(int column, bool ascending, int first, int last);
    int SortPluListNumeric(int column, bool ascending, int first, int last);
    void PrepareSave();
    int LastSortedColumn() const { return m_nLastSorted; }
    bool Ascending() const { return m_bAscending; }

    // ---- the inhibit view
    void OnToggleInhibit();
    bool IsInhibitView() const { return m_bInhibit; }
    void FillStructureList();
    void ApplyInhibitChecks();
    const std::vector<StructureListItem>& StructureItems() const { return m_structure; }
    void SetStructureCheck(std::size_t item, bool checked);
    void OnStructureColumnClick(int column);
    const std::string& InhibitButtonText() const { return m_strInhibitButton; }

    // ---- find, add, delete
    void SetFindCriteria(const PluFindCriteria& criteria) { m_find = criteria; }
    const PluFindCriteria& FindCriteria() const { return m_find; }
    void OnFindPlu();
    void OnAddPlu();
    int NextFreePluNumber(int department) const;
    // The delete button: on the scales when `inScale`, else the checked items locally.
    void OnDeletePlu(bool inScale);
    int FindPluRow(int department, int pluNumber, const std::string& departmentText,
                   const std::string& pluText, bool byText) const;
    int GetFieldColumn(int fieldNumber) const;
    int FindFieldIndex(int column, int fieldNumber) const;
    // The item that shows a row, or -1.
    long ItemOfRow(const PluRow* row) const;

    // ---- what the window and the transfers hook in
    std::function<void()> onColumnsChanged;  // columns rebuilt: headings, widths, formats
    std::function<void()> onItemsChanged;    // items replaced, reordered, added or removed
    std::function<void(long)> onItemChanged; // one item's texts or check mark
    std::function<void(bool)> onInhibitChanged;
    // Starts the delete on the scales (the transfer engine), with the number of checked items; the
    // checks and the question before it are the grid's.
    std::function<void(int)> onDeleteInScale;

private:
    friend class CCellEditing;
    void ItemsChanged();
    void ItemChanged(long item);
    // Appends an item showing a row, its texts as ShownText gives them.
    void AppendItem(const PluRow* row);
    void ClearAllItems();
    PluGridItem& At(std::size_t item) { return m_store[m_order[item]]; }
    template <class Key, class Less> int SortRange(int first, int last, bool ascending, Key key, Less less);
    void DeleteOnScales();
    void DeleteLocally();

    COrlentasheet& m_sheet;
    std::vector<PluGridColumn> m_columns;
    // The items and their texts are kept in the order they were added (the texts by column, so that
    // a column's texts lie together); m_order gives the list order. A sort reorders m_order only.
    std::vector<PluGridItem> m_store;
    // The shown texts of one column by stored item. An empty text, or the text of the item added
    // before, costs 4 bytes, not a string: most cells of a large import are empty or alike. A text
    // set anew gets a place of its own (a place may be shared).
    class ShownColumn {
    public:
        const std::string& operator[](std::size_t stored) const
        {
            static const std::string empty;
            const std::uint32_t k = m_index[stored];
            return k ? m_texts[k - 1] : empty;
        }
        void push_back(std::string text)
        {
            m_index.push_back(0);
            Set(m_index.size() - 1, std::move(text));
        }
        void Set(std::size_t stored, std::string text)
        {
            std::uint32_t& k = m_index[stored];
            if (text.empty()) {
                k = 0;
            } else if (!m_texts.empty() && m_texts.back() == text) {
                k = static_cast<std::uint32_t>(m_texts.size());
            } else if (!k || m_texts[k - 1] != text) {
                m_texts.push_back(std::move(text));
                k = static_cast<std::uint32_t>(m_texts.size());
            }
        }
        std::size_t size() const { return m_index.size(); }
        void reserve(std::size_t n) { m_index.reserve(n); }
        void clear()
        {
            m_index.clear();
            m_texts.clear();
        }

    private:
        std::vector<std::uint32_t> m_index; // by stored item: 0 for an empty text, else 1 + its place
        std::vector<std::string> m_texts;
    };
    std::vector<ShownColumn> m_cells;   // [column][stored item]
    std::vector<std::uint32_t> m_order; // list position -> stored item
    long m_selected = -1;
    int m_nChecked = 0;
    int m_nScan = 0;
    int m_nLastSorted = 0;
    bool m_bAscending = true;
    int m_nCheckAll = 0;
    int m_autoSize[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    bool m_bInhibit = false;
    std::string m_strInhibitButton = "Inhibit";
    std::vector<StructureListItem> m_structure;
    int m_nStructureCheckAll = 0;
    PluFindCriteria m_find;

public:
    struct ItemsPutAside {
        std::vector<PluGridItem> store;
        std::vector<ShownColumn> cells;
        std::vector<std::uint32_t> order;
        long selected = -1;
        int checked = 0;
    };
};
