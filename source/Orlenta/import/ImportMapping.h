#pragma once
// The column mapping dialogs of the Excel import without their windows: dialog 6004 (CImportDlg17,
// the fixed style: twelve items, each with a drop-down of the sheet's columns) and dialog 6003
// (CJDlgSelectImport, the common style: the item rows and a list of columns that buttons assign),
// and the mapping file "plustr_import.def" they save and load.
//
// Each header keeps the sheet column it came from: the import reads every item's data from that
// column, so gaps in the header row and a used range that does not start at A read the right cells.
#include "Orlenta/import/MatchRules.h"

#include <map>
#include <string>
#include <vector>

// One non-empty cell of a sheet's header row.
struct ImportHeader {
    std::string text;
    int column = 0; // 1-based sheet column
};

// What both dialogs share: the workbook's sheets and headers, the offered items, the column numbers
// and positions of the current sheet, and the result of OK.
class CImportMapping {
public:
    static constexpr int kMaxColumnNumbers = 100;

    // The import fills these before the dialog opens.
    std::string m_strFileName;
    std::string m_strRootPath;
    std::vector<std::string> m_sheetNames;
    std::vector<std::vector<ImportHeader>> m_headers; // per sheet
    std::vector<ImportFieldEntry> m_items;
    // The shared captions the sheet read at set-up (IMPTXT01, IMPTXT02, IMPBTN01 to IMPBTN06).
    std::vector<std::string> m_captions{"File Name", "Sheet Name", "Default", "Save",
                                        "Reset",     "OK",         "Cancel",  "Load"};
    // The caption file the common style's dialog reads its own captions from when it opens.
    std::string m_strCaptionFile;
    void ResetColumnNumbers() { m_columnNumbers.assign(kMaxColumnNumbers, 0); }
    void Clear(); // sheet names, headers, items, maps

    // The result of OK: item caption → column name, the count of mapped items, the chosen sheet.
    std::map<std::string, std::string> m_captionToColumn;
    int m_nMappedCount = 0;
    std::string m_strSheetName;
    // Column name → its sheet column (1-based), for the current sheet.
    std::map<std::string, int> m_columnPosition;
    int CurrentSheet() const { return m_nSheet; }

    // "3.Name" gives the number 3 and the name "Name"; a text without '.' keeps the number given
    // and is its own name.
    static std::string ColumnName(const std::string& header);
    static bool ColumnNumber(const std::string& header, int& number);

    // The mapping file: read from the user's settings folder first, else the program folder's
    // config folder; written into the program folder when it can be, else the user's folder.
    std::string MappingPathForRead() const;
    std::string MappingPathForWrite() const;
    // Lines of the mapping file: the value after the first ':' of each line (trimmed at the first
    // byte below 32; a value without a byte above 32 is empty). False when there is no file.
    bool ReadMapping(std::vector<std::string>& values) const;
    bool WriteMapping(const std::vector<std::string>& names, std::string* error) const;

protected:
    // Steps 1-3 of selecting a sheet: column numbers, names and positions; the names are returned.
    std::vector<std::string> TakeSheetColumns(int sheet);
    int ColumnNumberAt(std::size_t k) const { return k < m_columnNumbers.size() ? m_columnNumbers[k] : 0; }

    int m_nSheet = -1;
    std::vector<int> m_columnNumbers = std::vector<int>(kMaxColumnNumbers, 0);
};

// Dialog 6004: the fixed style.
class CImportDlg17 : public CImportMapping {
public:
    static constexpr int kItems = 12;

    void OnInitDialog();
    void SelectSheet(int sheet);
    // The twelve drop-downs: entry 0 is "NONE", then the column names; the selection of each.
    const std::vector<std::string>& Entries() const { return m_entries; }
    int m_nSelection[kItems] = {};
    int VisibleItems() const; // ShowItems: the labels shown
    void OnClear();
    void OnDefaultSetting();
    bool OnSave();
    bool OnLoad();
    void OnOK();

private:
    std::vector<std::string> m_entries{"NONE"};
};

// Dialog 6003: the common style.
class CJDlgSelectImport : public CImportMapping {
public:
    struct ItemRow {
        std::string caption;
        int field = 0;
        std::string column;
    };

    void OnInitDialog();
    // Its own captions ([PLU_IMPORT] IMPTITLE, IMPTXT03, IMPTXT04, IMPLST01, IMPLST02), read when it opens.
    std::string m_strTitle = "Excel Import", m_strColumnsLabel = "Excel sheet",
                m_strItemsLabel = "Select Item", m_strListHeading = "List", m_strColumnHeading = "Column";
    void OnSelChangeSheet(int sheet);
    void LoadSheetColumns(int sheet);
    void FillItemRows();
    void LoadMapping();
    const std::vector<std::string>& Columns() const { return m_columns; }
    const std::vector<ItemRow>& Rows() const { return m_rows; }
    int m_nColumnSelection = -1; // list box 6050
    int CurrentRow() const { return m_nCurrent; }
    void OnClickItemList(int row);
    void OnAssignNext();
    void OnClearCurrent();
    void OnAssignAll();
    void OnClearAll();
    void OnMoveUp();
    void OnMoveDown();
    void OnDefault();
    void OnClear();
    bool OnSave();
    void OnOK();

private:
    std::vector<std::string> m_columns;
    std::vector<ItemRow> m_rows;
    int m_nCurrent = 0;
};
