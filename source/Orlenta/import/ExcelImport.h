#pragma once
// The Excel import of the item editor: the Import command with its style chooser (dialog 6016,
// CDlgKorImportChk), the file dispatcher, the fixed style (dialog 6004, twelve items, replaces all
// rows) and the common style (dialog 6003, items 1 to 106, overwrite or update), reading workbooks
// through the workbook layer.
//
// What keeps an import sound on sheets as shops make them: each item's data come from the sheet column
// of its header (gaps in the header row and a used range that does not start at A read the right
// cells); the common style needs only the PLU number column for its key (the department column,
// when mapped, is part of the key; otherwise department 1) and the whole used range is read and
// checked before any item changes (a workbook that gives no item leaves them and says so); an update
// changes a found item only in the fields of the mapped columns (an empty department or PLU type
// cell keeps the item's own); a currency cell gives its number; a cell beyond the used range is
// empty; a workbook that cannot be read is reported and changes nothing. A value its field cannot
// hold (orlenta::CheckImportValue) is left out and listed at the end, never changed into another.
// An import marks the editor changed exactly when it changed an item.
#include "Orlenta/import/ImportMapping.h"

#include <functional>
#include <memory>
#include <string>

class COrlentasheet;
namespace plat {
struct Cell;
class Workbook;
} // namespace plat

// Dialog 6016 without its window.
class CDlgKorImportChk {
public:
    int m_nStyle = 0;    // 0 fixed style, 1 common style
    int m_nRemember = 0; // the check box 6139
    // OK with the radio 6137 (fixed) checked or not and the check box's state.
    void OnOK(bool fixedChecked, bool rememberChecked)
    {
        m_nStyle = fixedChecked ? 0 : 1;
        m_nRemember = rememberChecked ? 1 : 0;
    }
};

// What the file dispatcher does with a file, by its extension and the country.
enum class ImportRoad { None, Excel, PluFile, SemicolonLines, TextLayout };
ImportRoad DispatchImport(const std::string& path, const std::string& country);
// What the user is told of a file no import reads (ImportRoad::None), or of a dropped file that is
// not a workbook: which files Import reads.
std::string NotImportedText(const std::string& path, const std::string& country);

class CExcelImport {
public:
    static constexpr int kFixedColumns = 49;  // A1:AW1
    static constexpr int kCommonColumns = 78; // A1:BZ1
    static constexpr std::size_t kMaxCellText = 8191;

    explicit CExcelImport(COrlentasheet& sheet) : m_sheet(sheet) {}

    // The dialogs' windows (installed by the wx side). Without them the dialogs are answered
    // through the prompts (Ui().AnswerDialog: "Excel Import" with the sheet name, then one column
    // name per item; "엑셀 가져오기" with the style and the remember flag), or cancelled.
    static std::function<bool(CImportDlg17&)> s_showFixed;
    static std::function<bool(CJDlgSelectImport&)> s_showCommon;
    static std::function<bool(CDlgKorImportChk&)> s_showChooser;

    // The text of a cell as the import reads it.
    static std::string VariantToText(const plat::Cell& cell);

    int Import();
    int ImportFromFile();
    int ImportExcelFixedStyle();
    bool ImportExcelMapped(const std::string& path, const std::string& fileName);
    // The fixed style's data phase after its file dialog (tests start here).
    int ImportFixed(const std::string& path);

    // The dialog objects live as long as the import object (the sheet keeps one).
    CImportDlg17& FixedDialog() { return m_fixed; }
    CJDlgSelectImport& CommonDialog() { return m_common; }
    CDlgKorImportChk& Chooser() { return m_chooser; }

private:
    // Opens the workbook and gives the dialog its sheet names and header lists; the open workbook,
    // or null when it cannot be read (the error was shown).
    std::unique_ptr<plat::Workbook> ReadHeaders(const std::string& path, int columns, CImportMapping& dialog);
    std::string ReadStyleKey(const std::string& key) const;
    void WriteStyleKey(const std::string& key, int value) const;
    void ShowError(const std::string& text) const;

    COrlentasheet& m_sheet;
    CImportDlg17 m_fixed;
    CJDlgSelectImport m_common;
    CDlgKorImportChk m_chooser;
};
