/*
 * Imports items from workbooks into the sheet and routes other file types to the text importer.
 * Import picks the road: by the main style and the stored import style it goes to the fixed-column
 * dialog or to ImportFromFile, which chooses by file extension. Both workbook importers open the
 * file, offer its headings in a dialog, then read the rows twice: once to note the keys written in
 * full, once to check and convert the values. The sheet's items change only after the last row has
 * been read, and refused cells are gathered and shown at the end.
 */
#include "Orlenta/import/ExcelImport.h"

#include "Orlenta/import/ImportValues.h"
#include "Orlenta/import/TextImport.h"
#include "Orlenta/items/SmallHelpers.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "platform/workbook/Workbook.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <new>
#include <unistd.h>

namespace {

// A workbook that would take more memory than there is ends the import, not the program.
std::string NotEnoughMemory(const std::string& what)
{
    return "Not enough memory to read \"" + what + "\"";
}

const char* const kCaption = "Norvale";

// A mapped item field: its definition, its sheet column and heading, and the rule its values meet.
struct MappedField {
    const PluFieldDef* def;
    int column;
    std::string header;
    orlenta::ImportField rule;
};

std::string TrimRight(const std::string& s)
{
    std::size_t n = s.size();
    // The cast keeps the bytes of UTF-8 characters above 127 from counting as negative and being
    // cut off as blanks. A text of blanks alone becomes empty.
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= 32)
        --n;
    return s.substr(0, n);
}

std::string ExtensionOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/data.v2/items" has no extension, while
    // "/data/Items.XLSX" gives "xlsx".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return plat::ToLowerAscii(path.substr(dot + 1));
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Hooks that show the dialogs to a user. While one is empty and no prepared answers exist, its
// dialog counts as cancelled.
std::function<bool(CImportDlg17&)> CExcelImport::s_showFixed;
std::function<bool(CJDlgSelectImport&)> CExcelImport::s_showCommon;
std::function<bool(CDlgKorImportChk&)> CExcelImport::s_showChooser;

ImportRoad DispatchImport(const std::string& path, const std::string& country)
{
    // The extension is already in lower case here; the country changes the road only for text
    // files and for names of no known type.
    const std::string ext = ExtensionOf(path);
    const bool tr = plat::EqualsNoCase(country, "TR");
    if (ext == "xls" || ext == "xlsx")
        return ImportRoad::Excel;
    if (ext == "plu")
        return ImportRoad::PluFile;
    if (ext == "txt" || ext == "dat")
        return plat::EqualsNoCase(country, "HU") ? ImportRoad::SemicolonLines : ImportRoad::TextLayout;
    // Tested before the fallback, so that a .csv file is turned away for TR too, where other
    // unknown extensions are read as text.
    if (ext == "csv")
        return ImportRoad::None;
    return tr ? ImportRoad::TextLayout : ImportRoad::None;
}

std::string NotImportedText(const std::string& path, const std::string& country)
{
    const std::string texts = plat::EqualsNoCase(country, "TR") ? "text files of any other name but .csv"
                                                                : "text files (.txt, .dat)";
    return "\"" + FileNameOf(path) +
           "\" was not imported: Import reads workbooks (.xls, .xlsx), .plu files and " + texts +
           "; a file dropped on the editor is imported when it is a workbook.";
}

// Turns a cell into the text that the import rules and the conversion work on. Dates give an empty
// text, just as empty cells do, so a caller that must tell them apart has to look at the cell's
// type, as KindOf does.
std::string CExcelImport::VariantToText(const plat::Cell& cell)
{
    switch (cell.type) {
    case plat::CellType::Number:
    case plat::CellType::Currency: {
        // A whole number as an integer; one with a fraction in its shortest decimal form (2.49),
        // for the conversion to keep or refuse. A currency cell gives its number too.
        const double t = std::trunc(cell.number);
        if (!std::isfinite(t))
            return "0";
        // A number beyond the integers is written out too, for the field's range to refuse it.
        if (t != cell.number || std::fabs(t) >= 9.2e18) {
            char buf[64];
            const auto done = std::to_chars(buf, buf + sizeof buf, cell.number, std::chars_format::fixed);
            if (done.ec == std::errc())
                return std::string(buf, done.ptr);
        }
        return std::to_string(static_cast<long long>(t));
    }
    case plat::CellType::Boolean:
        return cell.number != 0 ? "-1" : "0";
    case plat::CellType::Text:
        return orlenta::FirstChars(cell.text, kMaxCellText);
    case plat::CellType::Error: {
        char buf[16];
        // The error code is written as eight hexadecimal digits: 7 gives "00000007". ShownValue
        // falls back on this form when the cell carries no error text.
        std::snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(cell.number));
        return buf;
    }
    case plat::CellType::Date:
    case plat::CellType::Empty:
        break;
    }
    return "";
}

void CExcelImport::ShowError(const std::string& text) const
{
    plat::Ui().MessageBox(text, kCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

std::unique_ptr<plat::Workbook> CExcelImport::ReadHeaders(const std::string& path, int columns,
                                                          CImportMapping& dialog)
{
    // The fixed dialog's headings are cut shorter than the common one's. The cut is made on a
    // UTF-8 text, and blanks are trimmed after it because the cut may leave one at the end.
    const std::size_t headerBytes = columns == kFixedColumns ? 127 : 499;
    try {
        auto book = plat::Workbook::Open(path);
        for (int s = 1; s <= book->SheetCount(); ++s) {
            // Names and heading lists are added in step, one of each per sheet, so the same index
            // serves both. The caller must have cleared the dialog data first, as this only
            // appends.
            dialog.m_sheetNames.push_back(book->SheetName(s));
            std::vector<ImportHeader> headers;
            const plat::CellRange header = book->ReadRange(s, 1, 1, 1, columns);
            for (int k = 1; k <= columns; ++k) {
                const std::string text =
                    TrimRight(plat::CutUtf8(VariantToText(header.At(1, k)), headerBytes));
                // Blank headings are left out, so the position in the list is not the column; the
                // sheet column k, counted from 1, is stored with the text.
                if (!text.empty())
                    headers.push_back({text, k});
            }
            dialog.m_headers.push_back(std::move(headers));
        }
        // The open workbook goes to the caller, which reads the rows from it later. A null result
        // means that the user has already seen the error, and the caller just stops.
        return book;
    } catch (const plat::WorkbookError& e) {
        ShowError(e.what());
        return nullptr;
    } catch (const std::bad_alloc&) {
        ShowError(NotEnoughMemory(path));
        return nullptr;
    }
}

namespace {

// The used range of the chosen sheet of the open workbook, or an error message.
bool ReadUsedRange(plat::Workbook& book, const std::string& sheetName, bool& found, plat::CellRange& used,
                   std::string& error)
{
    // A missing sheet is no error: the result is true with found false. False comes back only when
    // reading failed, and then error holds the text to show.
    found = false;
    try {
        for (int s = 1; s <= book.SheetCount(); ++s)
            if (book.SheetName(s) == sheetName) {
                found = true;
                used = book.UsedRange(s);
                return true;
            }
        return true;
    } catch (const plat::WorkbookError& e) {
        error = e.what();
        return false;
    } catch (const std::bad_alloc&) {
        error = NotEnoughMemory(sheetName);
        return false;
    }
}

// The cell of a sheet row and column within the used range (empty beyond it).
const plat::Cell& CellAt(const plat::CellRange& used, int sheetRow, int sheetColumn)
{
    // The used range need not start at A1. If it starts at row 3, column 2, the cell in sheet row
    // 5, column 4 is cell (3, 3) of the range.
    return used.At(sheetRow - used.FirstRow() + 1, sheetColumn - used.FirstColumn() + 1);
}

// A cell's kind for the import's rule (a currency is a number) and its text.
orlenta::ImportCell KindOf(const plat::Cell& cell, const std::string& text)
{
    switch (cell.type) {
    case plat::CellType::Number:
    case plat::CellType::Currency:
        return orlenta::ImportCell::Number;
    case plat::CellType::Boolean:
        return orlenta::ImportCell::Boolean;
    case plat::CellType::Error:
        return orlenta::ImportCell::Error;
    case plat::CellType::Date:
        return orlenta::ImportCell::Date;
    case plat::CellType::Text:
        // A formula that yields "" is a text cell with no text; it counts as empty, so it does not
        // make a blank row look filled.
        return text.empty() ? orlenta::ImportCell::Empty : orlenta::ImportCell::Text;
    case plat::CellType::Empty:
        break;
    }
    return orlenta::ImportCell::Empty;
}

// A refused cell's value as the user sees it in the workbook: "#DIV/0!", "2024-03-05", "TRUE".
std::string ShownValue(const plat::Cell& cell, const std::string& text)
{
    switch (cell.type) {
    case plat::CellType::Error:
        return cell.text.empty() ? text : cell.text;
    case plat::CellType::Date:
        // The text of a date cell is empty by VariantToText, so the date has to be formed from its
        // serial number for the message.
        return plat::DateSerialText(cell.number);
    case plat::CellType::Boolean:
        return cell.number != 0 ? "TRUE" : "FALSE";
    default:
        return text;
    }
}

// One cell of a data row: its text, its kind and what the rule of its field made of it.
struct RowCell {
    // Points into the used range and is valid only as long as that range lives. One set of these
    // is reused for all rows, each reading replacing the last.
    const plat::Cell* cell = nullptr;
    std::string text;
    orlenta::ImportCell kind = orlenta::ImportCell::Empty;
    orlenta::ImportValue checked;
};

void ReadRowCell(const plat::CellRange& used, int sheetRow, int sheetColumn, const orlenta::ImportField& rule,
                 RowCell& out)
{
    out.cell = &CellAt(used, sheetRow, sheetColumn);
    out.text = CExcelImport::VariantToText(*out.cell);
    // The order matters: the kind depends on the text just made, and the check needs both.
    out.kind = KindOf(*out.cell, out.text);
    out.checked = orlenta::CheckImportValue(rule, out.kind, out.text);
}

// The item key and the PLU type: a row whose cell of one of them is refused is not imported.
bool IsRowField(int field)
{
    // 1 is the department, 2 the PLU number and 4 the PLU type. A refusal in another field costs
    // only that field, not the row.
    return field == 1 || field == 2 || field == 4;
}

const char* const kRowNotImported = "; the row was not imported";

// How a refused cell is named: "row 7, column E (6.Price)".
std::string CellName(int sheetRow, int sheetColumn, const std::string& header)
{
    return "row " + std::to_string(sheetRow) + ", column " + plat::ColumnLetters(sheetColumn) +
           (header.empty() ? std::string() : " (" + header + ")");
}

// How a row is named in a refusal of its key: "row 7".
std::string RowName(int sheetRow)
{
    return "row " + std::to_string(sheetRow);
}

// A row whose PLU number and department (when mapped) were taken as written gives a real key.
bool IsRealKey(const RowCell& plu, const RowCell* dept)
{
    // A department that was raised to 1 is not what the workbook says, so such a row must not
    // reserve department 1 ahead of a row that really names it.
    return !plu.checked.refused && !plu.checked.value.empty() &&
           (!dept || (!dept->checked.refused && !dept->checked.raised));
}

orlenta::ItemKey KeyOf(const RowCell& plu, const RowCell* dept)
{
    // Without a department column the items go to department 1, so two rows with PLU 15 share the
    // key 1/15 and collide.
    return {dept ? plat::AtoI(dept->checked.value) : 1, plat::AtoI(plu.checked.value)};
}

// A row whose fields 1, 2 and 4 were taken: a row without a PLU number, and one whose key an earlier
// row of the workbook took (or, with a department raised to 1, a real row or a kept item has), is
// listed and not imported. True when the row takes its key.
bool TakeRowKey(orlenta::CImportKeys& keyRule, orlenta::CRefusedCells& refused, int r,
                const std::vector<MappedField>& mappedFields, const std::vector<RowCell>& cells,
                std::size_t pluCell, const std::size_t* deptCell, bool kept)
{
    const MappedField& pluField = mappedFields[pluCell];
    const RowCell& plu = cells[pluCell];
    // Checked before the key is built, since an empty number would be read as 0 and take a key of
    // its own.
    if (plu.checked.value.empty()) {
        refused.Add(CellName(r, pluField.column, pluField.header), "(empty)",
                    std::string("no PLU number") + kRowNotImported);
        return false;
    }
    const RowCell* dept = deptCell ? &cells[*deptCell] : nullptr;
    const bool raised = dept && dept->checked.raised;
    // An empty reason means that the key is now taken by this row; a text says why it was denied.
    const std::string reason = keyRule.Take(KeyOf(plu, dept), raised, RowName(r), kept);
    if (reason.empty())
        return true;
    // The message should point at the cell that caused the clash. When the reason opens with "read
    // as 1" that is the department cell, otherwise the PLU cell. This relies on the wording that
    // the key rule returns, so the two must change together.
    const bool atDept = raised && reason.rfind("read as 1", 0) == 0;
    const MappedField& m = atDept ? mappedFields[*deptCell] : pluField;
    const RowCell& c = atDept ? *dept : plu;
    refused.Add(CellName(r, m.column, m.header), ShownValue(*c.cell, c.text), reason + kRowNotImported);
    return false;
}

bool ShowFixedDialog(CImportDlg17& dlg)
{
    // Must run first: the default answers below are built from the entries and selections it
    // leaves.
    dlg.OnInitDialog();
    if (plat::Ui().AnswersDialog("Excel Import (like TB-1V1.7)")) {
        // The prepared answers are one list: the sheet name first, then one entry text for each of
        // the dialog's items.
        std::vector<std::string> values{dlg.m_sheetNames.empty() ? "" : dlg.m_sheetNames[0]};
        for (int i = 0; i < CImportDlg17::kItems; ++i)
            values.push_back(dlg.Entries()[static_cast<std::size_t>(dlg.m_nSelection[i])]);
        return plat::RunAnsweredDialog(
            "Excel Import (like TB-1V1.7)", values, [&dlg](const std::vector<std::string>& v) {
                // The sheet is set before the entries are compared, because the texts are looked
                // up in what the dialog offers at that moment. Choosing the current sheet again is
                // avoided.
                for (std::size_t s = 0; s < dlg.m_sheetNames.size(); ++s)
                    if (!v.empty() && dlg.m_sheetNames[s] == v[0] &&
                        static_cast<int>(s) != dlg.CurrentSheet())
                        dlg.SelectSheet(static_cast<int>(s));
                for (std::size_t i = 1; i < v.size() && i <= CImportDlg17::kItems; ++i) {
                    // An answer that matches no entry leaves the item at entry 0.
                    dlg.m_nSelection[i - 1] = 0;
                    for (std::size_t e = 0; e < dlg.Entries().size(); ++e)
                        if (dlg.Entries()[e] == v[i]) {
                            dlg.m_nSelection[i - 1] = static_cast<int>(e);
                            break;
                        }
                }
                dlg.OnOK();
                return true;
            });
    }
    if (CExcelImport::s_showFixed && CExcelImport::s_showFixed(dlg))
        return true;
    return false;
}

bool ShowCommonDialog(CJDlgSelectImport& dlg)
{
    // As in the fixed dialog, the rows have to be set up before their columns can serve as default
    // answers.
    dlg.OnInitDialog();
    if (plat::Ui().AnswersDialog("Excel Import")) {
        std::vector<std::string> values{dlg.m_sheetNames.empty() ? "" : dlg.m_sheetNames[0]};
        for (const auto& row : dlg.Rows())
            values.push_back(row.column);
        return plat::RunAnsweredDialog("Excel Import", values, [&dlg](const std::vector<std::string>& v) {
            for (std::size_t s = 0; s < dlg.m_sheetNames.size(); ++s)
                if (!v.empty() && dlg.m_sheetNames[s] == v[0] && static_cast<int>(s) != dlg.CurrentSheet())
                    dlg.OnSelChangeSheet(static_cast<int>(s));
            for (std::size_t k = 1; k < v.size() && k - 1 < dlg.Rows().size(); ++k) {
                // Each answer is applied the way a user would do it: select the item's row, pick
                // the column, then assign it. Answer k belongs to row k - 1, since answer 0 is the
                // sheet.
                dlg.OnClickItemList(static_cast<int>(k - 1));
                // Reset for each item, so that an answer naming no known column clears the
                // assignment instead of reusing the previous item's pick.
                dlg.m_nColumnSelection = -1;
                for (std::size_t c = 0; c < dlg.Columns().size(); ++c)
                    if (dlg.Columns()[c] == v[k])
                        dlg.m_nColumnSelection = static_cast<int>(c);
                if (dlg.m_nColumnSelection >= 0)
                    dlg.OnAssignNext();
                else
                    dlg.OnClearCurrent();
            }
            dlg.OnOK();
            return true;
        });
    }
    return CExcelImport::s_showCommon ? CExcelImport::s_showCommon(dlg) : false;
}

} // namespace

int CExcelImport::ImportExcelFixedStyle()
{
    CExFileDialog dialog(true, "Excel", "*.xls", 0, "Excel File (*.xls)|*.xls|Excel File (*.xlsx)|*.xlsx||");
    if (!dialog.DoModal()) {
        m_sheet.UpdateTitle();
        return 0;
    }
    return ImportFixed(dialog.GetPathName());
}

// Replaces the sheet's items with those of a workbook. Each path returns 0, so the result does not
// tell a cancelled or failed import from a finished one.
int CExcelImport::ImportFixed(const std::string& path)
{
    // The dialog data is a member and outlives one import; without clearing, the sheets and
    // headings of the last file would stay in front of the new ones.
    m_fixed.Clear();
    m_fixed.m_strFileName = FileNameOf(path);
    m_fixed.m_strRootPath = m_sheet.HostInfo().rootPath;
    m_fixed.m_captions = COrlentasheet::ImportCaptions();
    m_fixed.ResetColumnNumbers();
    for (int j = 0; j < m_sheet.FieldDefCount(); ++j) {
        const PluFieldDef& d = m_sheet.FieldDef(j);
        // Hidden fields are not offered for assignment here, unlike in ImportExcelMapped, and the
        // numbers end at 101.
        if (!d.hidden && d.fieldNo >= 1 && d.fieldNo <= 101)
            m_fixed.m_items.push_back({d.fieldNo, plat::TrimBlanks(d.caption)});
    }
    // The workbook stays open from its headers to its last row, so the rows come from the file
    // whose columns the dialog offered.
    const std::unique_ptr<plat::Workbook> book = ReadHeaders(path, kFixedColumns, m_fixed);
    if (!book)
        return 0;
    // A confirmed dialog with nothing assigned is treated like a cancelled one.
    if (!ShowFixedDialog(m_fixed) || m_fixed.m_nMappedCount == 0)
        return 0;
    bool found = false;
    plat::CellRange used;
    std::string error;
    if (!ReadUsedRange(*book, m_fixed.m_strSheetName, found, used, error)) {
        ShowError(error);
        m_sheet.UpdateTitle();
        return 0;
    }
    if (!found) {
        m_sheet.UpdateTitle();
        return 0;
    }
    // The mapped definitions with their sheet columns and rules, looked up once for all rows.
    std::vector<MappedField> mappedFields;
    std::size_t pluCell = 0, deptCell = 0; // their places in mappedFields
    // Separate flags are needed because place 0 in the list is a valid one and cannot mean "not
    // mapped".
    bool pluMapped = false, deptMapped = false;
    for (int j = 0; j < m_sheet.FieldDefCount(); ++j) {
        const PluFieldDef& d = m_sheet.FieldDef(j);
        if (d.fieldNo < 1 || d.fieldNo > 101)
            continue;
        // A field finds its column in two steps: its trimmed caption leads to the chosen heading,
        // and the heading to the sheet column. A miss in either step leaves the field out.
        auto mapped = m_fixed.m_captionToColumn.find(plat::TrimBlanks(d.caption));
        if (mapped == m_fixed.m_captionToColumn.end() || mapped->second.empty())
            continue;
        auto column = m_fixed.m_columnPosition.find(mapped->second);
        if (column == m_fixed.m_columnPosition.end())
            continue;
        if (d.fieldNo == 2 && !pluMapped) {
            pluMapped = true;
            pluCell = mappedFields.size();
        }
        if (d.fieldNo == 1 && !deptMapped) {
            deptMapped = true;
            deptCell = mappedFields.size();
        }
        mappedFields.push_back({&d, column->second, mapped->second, orlenta::ImportFieldOf(m_sheet, d)});
    }
    // Without a PLU number no row could form a key, so the import stops before any row is read.
    if (!pluMapped) {
        const PluFieldDef* plu = m_sheet.FindFieldDef(2);
        ShowError("No column is assigned to \"" +
                  (plu ? plat::TrimBlanks(plu->caption) : std::string("PLU No")) +
                  "\": the items cannot be imported without it.");
        m_sheet.UpdateTitle();
        return 0;
    }
    orlenta::CRefusedCells refused;
    std::vector<RowCell> cells(mappedFields.size());
    // The last row as a sheet row number: a range that starts at row 3 and has 10 rows ends at row
    // 12.
    const int lastRow = used.FirstRow() + used.RowCount() - 1;
    // The rows end at the first whose first cell of the used range is empty (a formula giving "" too)
    // or a date; the rows below it that hold values are not read, and the message says so.
    int endRow = lastRow + 1;
    // Row 1 holds the headings and is passed over even when the used range starts there. Dates
    // give an empty text and so end the list like an empty cell.
    for (int r = std::max(2, used.FirstRow()); r <= lastRow; ++r)
        if (VariantToText(CellAt(used, r, used.FirstColumn())).empty()) {
            endRow = r;
            break;
        }
    if (endRow <= lastRow) {
        int unread = 0;
        for (int r = endRow; r <= lastRow; ++r) {
            bool anyValue = false;
            // Only mapped columns count; a remark in an unmapped column below the end does not
            // make its row a lost one.
            for (const MappedField& m : mappedFields)
                anyValue = anyValue || CellAt(used, r, m.column).type != plat::CellType::Empty;
            unread += anyValue ? 1 : 0;
        }
        if (unread > 0) {
            // The type is asked again because the text alone cannot tell a date from an empty
            // cell.
            const bool date = CellAt(used, endRow, used.FirstColumn()).type == plat::CellType::Date;
            refused.AddNote("The import ended at row " + std::to_string(endRow) +
                            ", whose first cell (column " + plat::ColumnLetters(used.FirstColumn()) + ") " +
                            (date ? "holds a date" : "is empty") + ": " + std::to_string(unread) +
                            (unread == 1 ? " row from there on that holds values was"
                                         : " rows from there on that hold values were") +
                            " not read.");
        }
    }
    // The keys of the rows whose department was not raised to 1, before any row takes its key.
    orlenta::CImportKeys keyRule;
    // The first pass reads just the key cells. It lets a later row with a written department 1
    // keep its key against an earlier row whose department was merely raised to 1.
    for (int r = std::max(2, used.FirstRow()); r < endRow; ++r) {
        ReadRowCell(used, r, mappedFields[pluCell].column, mappedFields[pluCell].rule, cells[pluCell]);
        if (deptMapped)
            ReadRowCell(used, r, mappedFields[deptCell].column, mappedFields[deptCell].rule, cells[deptCell]);
        if (IsRealKey(cells[pluCell], deptMapped ? &cells[deptCell] : nullptr))
            keyRule.NoteReal(KeyOf(cells[pluCell], deptMapped ? &cells[deptCell] : nullptr), RowName(r));
    }
    // The rows are read before any row of the editor changes: a workbook that gives none leaves them.
    std::vector<PluRow> rows;
    for (int r = std::max(2, used.FirstRow()); r < endRow; ++r) {
        bool anyValue = false, rowRefused = false;
        for (std::size_t k = 0; k < mappedFields.size(); ++k) {
            const MappedField& m = mappedFields[k];
            ReadRowCell(used, r, m.column, m.rule, cells[k]);
            anyValue = anyValue || cells[k].kind != orlenta::ImportCell::Empty;
            // The loop goes on after a refusal, so that each refused key or type cell of the row
            // is listed in one import.
            if (cells[k].checked.refused && IsRowField(m.def->fieldNo)) {
                refused.Add(CellName(r, m.column, m.header), ShownValue(*cells[k].cell, cells[k].text),
                            cells[k].checked.reason + kRowNotImported);
                rowRefused = true;
            }
        }
        // A row with no value in a mapped column is skipped silently; a refused one has been
        // listed already.
        if (!anyValue || rowRefused)
            continue;
        // Nothing is kept from the sheet on this road, so a key can clash only with other rows of
        // the workbook.
        if (!TakeRowKey(keyRule, refused, r, mappedFields, cells, pluCell, deptMapped ? &deptCell : nullptr,
                        false))
            continue;
        PluRow row;
        bool hasDept = false, hasType = false;
        for (std::size_t k = 0; k < mappedFields.size(); ++k) {
            const MappedField& m = mappedFields[k];
            const RowCell& c = cells[k];
            // The field stays unset in the new row, which is still imported.
            if (c.checked.refused) {
                refused.Add(CellName(r, m.column, m.header), ShownValue(*c.cell, c.text), c.checked.reason);
                continue;
            }
            const int field = m.def->fieldNo;
            if (field == 1 || field == 4)
                (field == 1 ? hasDept : hasType) = true;
            // The value is used, but differs from the one in the workbook, so it is listed as a
            // change and not as a refusal.
            if (c.checked.raised)
                refused.AddChange(CellName(r, m.column, m.header), ShownValue(*c.cell, c.text), "read as 1");
            row.Set(static_cast<std::size_t>(field),
                    orlenta::ConvertImportValue(m_sheet, *m.def, c.checked.value, false));
        }
        // Department and PLU type must have a value. When their columns are not mapped, "1" goes
        // through the same conversion as a cell's text, so that it has the form the field expects.
        for (int field : {1, 4})
            if (!(field == 1 ? hasDept : hasType)) {
                const PluFieldDef* def = m_sheet.FindFieldDef(field);
                row.Set(static_cast<std::size_t>(field),
                        def ? orlenta::ConvertImportValue(m_sheet, *def, "1", false) : "1");
            }
        rows.push_back(std::move(row));
    }
    if (rows.empty()) {
        refused.AddNote("No item was read from the workbook: the editor's items were kept.");
    } else {
        // The old items go only now that there are new ones. The index is rebuilt after the last
        // row is added, because it has to describe the final rows, and the grid is refreshed after
        // that.
        m_sheet.ClearPluRows();
        for (PluRow& row : rows)
            m_sheet.AddRow(std::move(row));
        m_sheet.RebuildPluIndex();
        m_sheet.PluGrid().ShowPluRows(false);
        m_sheet.SetModified(1);
    }
    m_sheet.UpdateTitle();
    refused.Show();
    return 0;
}

// Imports a workbook by the common dialog, either replacing the items or updating them by key.
// False means that the file could not be read or the dialog gave no mapping; once a mapping exists
// the result is true, even when the import then stops with a message.
bool CExcelImport::ImportExcelMapped(const std::string& path, const std::string& fileName)
{
    m_common.Clear();
    m_common.m_strFileName = fileName;
    m_common.m_strRootPath = m_sheet.HostInfo().rootPath;
    m_common.m_strCaptionFile = m_sheet.CaptionFilePath();
    m_common.m_captions = COrlentasheet::ImportCaptions();
    m_common.ResetColumnNumbers();
    for (int j = 0; j < m_sheet.FieldDefCount(); ++j) {
        const PluFieldDef& d = m_sheet.FieldDef(j);
        // Hidden fields are offered too, and the numbers go up to 106, the same limit as in the
        // loop that builds the mapping below.
        if (d.fieldNo >= 1 && d.fieldNo <= 106)
            m_common.m_items.push_back({d.fieldNo, plat::TrimBlanks(d.caption)});
    }
    const std::unique_ptr<plat::Workbook> book = ReadHeaders(path, kCommonColumns, m_common);
    if (!book)
        return false;
    if (!ShowCommonDialog(m_common) || m_common.m_nMappedCount == 0)
        return false;

    // Everything is read and checked before any row changes.
    auto columnOf = [this](int field) {
        // Gives the sheet column assigned to a field, or 0 for none; sheet columns count from 1,
        // so 0 is free to mean that.
        const PluFieldDef* def = m_sheet.FindFieldDef(field);
        if (!def)
            return 0;
        auto mapped = m_common.m_captionToColumn.find(plat::TrimBlanks(def->caption));
        if (mapped == m_common.m_captionToColumn.end() || mapped->second.empty())
            return 0;
        auto column = m_common.m_columnPosition.find(mapped->second);
        return column == m_common.m_columnPosition.end() ? 0 : column->second;
    };
    const int pluColumn = columnOf(2);
    const int deptColumn = columnOf(1);
    bool found = false;
    plat::CellRange used;
    std::string error;
    if (!ReadUsedRange(*book, m_common.m_strSheetName, found, used, error)) {
        ShowError(error);
        m_sheet.UpdateTitle();
        return true;
    }
    if (!found) {
        m_sheet.UpdateTitle();
        return true;
    }
    if (pluColumn == 0) {
        const PluFieldDef* plu = m_sheet.FindFieldDef(2);
        ShowError("No column is assigned to \"" +
                  (plu ? plat::TrimBlanks(plu->caption) : std::string("PLU No")) +
                  "\": the items cannot be imported without it.");
        m_sheet.UpdateTitle();
        return true;
    }
    // With an empty grid there is nothing to update, so the question is not asked.
    bool overwrite = true;
    if (m_sheet.PluGrid().ItemCount() > 0) {
        const int answer = plat::Ui().MessageBox(
            m_sheet.GetCaption(
                "PLU_MSG", "MSG_UPLOAD",
                "Do you want to Update or Overwrite the PLU's?\r\n\r\n(Yes:Overwrite, No:Update)"),
            kCaption, plat::MB_YESNO | plat::MB_ICONQUESTION);
        // An answer other than Yes means update, the choice that removes no items.
        overwrite = answer == plat::IDYES;
    }
    // Overwrite replaces the items only once the workbook has given at least one row; update changes
    // a found item only in the fields the workbook has a column for.
    orlenta::CImportKeyMap keys(m_sheet);

    // The mapped definitions with their sheet columns and rules, looked up once for all rows.
    std::vector<MappedField> mappedFields;
    std::size_t pluCell = 0, deptCell = 0; // their places in mappedFields
    for (int j = 0; j < m_sheet.FieldDefCount(); ++j) {
        const PluFieldDef& d = m_sheet.FieldDef(j);
        if (d.fieldNo < 1 || d.fieldNo > 106)
            continue;
        if (const int column = columnOf(d.fieldNo)) {
            // Remembers where the two key fields land in the list, because the passes below read
            // them by place.
            if (column == pluColumn && d.fieldNo == 2)
                pluCell = mappedFields.size();
            if (column == deptColumn && d.fieldNo == 1)
                deptCell = mappedFields.size();
            mappedFields.push_back({&d, column, m_common.m_captionToColumn[plat::TrimBlanks(d.caption)],
                                    orlenta::ImportFieldOf(m_sheet, d)});
        }
    }
    std::string defaultText[2]; // fields 1 and 4 of a new item when the workbook gives none
    for (int i = 0; i < 2; ++i) {
        // Converted once before the rows, as the same two texts serve each new item.
        const PluFieldDef* def = m_sheet.FindFieldDef(i == 0 ? 1 : 4);
        defaultText[i] = def ? orlenta::ConvertImportValue(m_sheet, *def, "1", false) : "1";
    }

    m_sheet.ShowProgress("Importing...");
    orlenta::CRefusedCells refused;
    const int lastRow = used.FirstRow() + used.RowCount() - 1;
    std::vector<RowCell> cells(mappedFields.size());
    // The keys of the rows whose department was not raised to 1, before any row takes its key.
    orlenta::CImportKeys keyRule;
    // A null pointer stands for an unmapped department throughout the rest, so that the 0 in
    // deptCell is not mistaken for a place.
    const std::size_t* deptPlace = deptColumn ? &deptCell : nullptr;
    // First pass, over the key cells alone. Unlike the fixed road there is no early end at an
    // empty first cell: the rows go on to the end of the used range, and blank ones are skipped
    // later.
    for (int r = std::max(2, used.FirstRow()); r <= lastRow; ++r) {
        ReadRowCell(used, r, pluColumn, mappedFields[pluCell].rule, cells[pluCell]);
        if (deptPlace)
            ReadRowCell(used, r, deptColumn, mappedFields[deptCell].rule, cells[deptCell]);
        if (IsRealKey(cells[pluCell], deptPlace ? &cells[deptCell] : nullptr))
            keyRule.NoteReal(KeyOf(cells[pluCell], deptPlace ? &cells[deptCell] : nullptr), RowName(r));
    }
    // Every row is read and checked before any item changes: the rows that give an item, each with the
    // position of the item it updates (-1: a new item), in a deque that gives back their memory as they
    // go into the sheet.
    struct ReadRow {
        // Found before any item changes. It stays usable because the items are cleared only on
        // overwrite, and then each row carries -1.
        long existing;
        PluRow row;
    };
    std::deque<ReadRow> read;
    for (int r = std::max(2, used.FirstRow()); r <= lastRow; ++r) {
        // Multiplied in 64 bits so that a long sheet cannot overflow: row 500 of 2000 gives 25.
        m_sheet.StepProgress(lastRow > 0 ? static_cast<int>(static_cast<long long>(r) * 100 / lastRow) : 100);
        bool anyValue = false, rowRefused = false;
        for (std::size_t k = 0; k < mappedFields.size(); ++k) {
            const MappedField& m = mappedFields[k];
            ReadRowCell(used, r, m.column, m.rule, cells[k]);
            anyValue = anyValue || cells[k].kind != orlenta::ImportCell::Empty;
            if (cells[k].checked.refused && IsRowField(m.def->fieldNo)) {
                refused.Add(CellName(r, m.column, m.header), ShownValue(*cells[k].cell, cells[k].text),
                            cells[k].checked.reason + kRowNotImported);
                rowRefused = true;
            }
        }
        if (!anyValue || rowRefused)
            continue; // a row without a value in any mapped cell is no item
        // The cells were filled by the loop above, and refused rows have left already, so the key
        // is built from accepted values.
        const orlenta::ItemKey key = KeyOf(cells[pluCell], deptPlace ? &cells[deptCell] : nullptr);
        // On overwrite the present items are about to go, so a match among them must not count.
        // The lookup comes before the key is taken, because the key rule has to know whether a
        // kept item owns it.
        const long existing = overwrite ? -1 : keys.Find(key);
        if (!TakeRowKey(keyRule, refused, r, mappedFields, cells, pluCell, deptPlace, existing >= 0))
            continue;
        // A found item starts from its own fields and changes in those of the mapped columns only; a
        // new one starts empty.
        PluRow row = existing >= 0 ? m_sheet.Row(static_cast<std::size_t>(existing)) : PluRow();
        bool hasDept = false, hasType = false;
        for (std::size_t k = 0; k < mappedFields.size(); ++k) {
            const MappedField& m = mappedFields[k];
            const RowCell& c = cells[k];
            const int field = m.def->fieldNo;
            if (c.checked.refused) {
                // A found item keeps its value; a new one has none.
                refused.Add(CellName(r, m.column, m.header), ShownValue(*c.cell, c.text), c.checked.reason);
                continue;
            }
            // An empty department or PLU type cell gives no value: a found item keeps its own, a new
            // one takes 1.
            if ((field == 1 || field == 4) && c.kind == orlenta::ImportCell::Empty)
                continue;
            // Set only after the empty and refused cases have been left, so the flags mean that
            // the workbook really gave a value.
            if (field == 1 || field == 4)
                (field == 1 ? hasDept : hasType) = true;
            if (c.checked.raised)
                refused.AddChange(CellName(r, m.column, m.header), ShownValue(*c.cell, c.text), "read as 1");
            std::string converted = orlenta::ConvertImportValue(m_sheet, *m.def, c.checked.value, false);
            // Field 16 is a date and gets the sheet's date form after the conversion; other fields
            // are stored as converted.
            row.Set(static_cast<std::size_t>(field),
                    field == 16 ? m_sheet.FormatDateField(converted) : std::move(converted));
        }
        // The defaults are for new items alone; a found one would lose its own department or type
        // to them.
        if (existing < 0) {
            if (!hasDept)
                row.Set(1, defaultText[0]);
            if (!hasType)
                row.Set(4, defaultText[1]);
        }
        read.push_back({existing, std::move(row)});
    }
    bool changed = false;
    if (read.empty()) {
        refused.AddNote("No item was read from the workbook: the editor's items were kept.");
    } else {
        if (overwrite)
            m_sheet.ClearPluRows();
        // Views into the row at the front of the queue, handed over in one call. They are refilled
        // for each changed item and must not be used after that row is popped.
        std::array<std::string_view, kPluRowFields> views;
        for (; !read.empty(); read.pop_front()) {
            ReadRow& r = read.front();
            if (r.existing < 0) {
                m_sheet.AddRow(std::move(r.row));
                changed = true;
                continue;
            }
            // An update that changes nothing is passed over, so importing the same workbook twice
            // does not mark the sheet as modified the second time.
            if (m_sheet.Row(static_cast<std::size_t>(r.existing)) == r.row)
                continue;
            for (std::size_t f = 0; f < kPluRowFields; ++f)
                views[f] = r.row.Get(f);
            m_sheet.Rows().Edit(static_cast<std::size_t>(r.existing)).Assign(views);
            changed = true;
        }
        changed = changed || overwrite;
        // Runs after all additions and edits, since new rows and changed key fields would leave an
        // earlier index out of date.
        m_sheet.RebuildPluIndex();
        m_sheet.PluGrid().ShowPluRows(false);
    }
    if (changed)
        m_sheet.SetModified(1);
    // The progress display is closed before the list of refused cells appears.
    m_sheet.EndProgress();
    refused.Show();
    return true;
}

// Lets the user choose a file and sends it down the road for its type. The result is 0 in each
// case; failures are told to the user, not to the caller.
int CExcelImport::ImportFromFile()
{
    const bool tr = plat::EqualsNoCase(m_sheet.Country(), "TR");
    // For TR the last filter admits any file name, in step with DispatchImport, which reads
    // unknown extensions as text there.
    CExFileDialog dialog(
        true, "Excel", "*.xls", 0,
        tr ? "Excel File (*.xls;*.xlsx)|*.xls;*.xlsx|Text File (*.txt)|*.txt|Text File (*.dat)|*.dat|"
             "Text File (*.*)|*.*|"
           : "Excel File (*.xls)|*.xls|Excel File (*.xlsx)|*.xlsx|Text File (*.txt)|*.txt|");
    if (!dialog.DoModal())
        return 0;
    const std::string path = dialog.GetPathName();
    CTextImport text(m_sheet);
    switch (DispatchImport(path, m_sheet.Country())) {
    case ImportRoad::Excel:
        ImportExcelMapped(path, FileNameOf(path));
        break;
    case ImportRoad::PluFile:
        text.ReadImportTextFile(path);
        break;
    case ImportRoad::SemicolonLines:
        text.ImportTextLines(path);
        break;
    case ImportRoad::TextLayout:
        // Reached by .txt and .dat files outside HU, and for TR by the other names that are not
        // .csv.
        text.ImportTextFile(path, "", 0);
        break;
    case ImportRoad::None:
        ShowError(NotImportedText(path, m_sheet.Country()));
        break;
    }
    return 0;
}

namespace {

// Where the style keys go when the caption file in the program folder cannot be written: the
// same file name in the user's settings folder, read first.
std::string StyleOverlayPath(const COrlentasheet& sheet)
{
    return plat::DocumentsRoot() + "/ZEV/Norvale/config/orlenta_" + sheet.Country() + ".cap";
}

} // namespace

std::string CExcelImport::ReadStyleKey(const std::string& key) const
{
    // A key in the user's own file hides the one in the caption file. A key found in neither place
    // reads as "0", which for IMPORTCHECK means that the chooser is shown.
    if (auto v = plat::Ini::Lookup(StyleOverlayPath(m_sheet), "PLU_MAIN", key))
        return *v;
    return m_sheet.GetCaption("PLU_MAIN", key, "0");
}

void CExcelImport::WriteStyleKey(const std::string& key, int value) const
{
    const std::string caption = m_sheet.CaptionFilePath();
    const std::size_t slash = caption.find_last_of('/');
    // A caption path without a slash lies in the current folder.
    const std::string folder = slash == std::string::npos ? "." : caption.substr(0, slash);
    // Once the user's file exists, writing goes there even if the program folder is writable:
    // ReadStyleKey looks there first, so a value written to the caption file could be hidden by an
    // older one. A caption file that does not exist yet is acceptable when its folder can be
    // written.
    const bool programWritable = ::access(folder.c_str(), W_OK) == 0 &&
                                 (!plat::FileExists(caption) || ::access(caption.c_str(), W_OK) == 0) &&
                                 !plat::FileExists(StyleOverlayPath(m_sheet));
    // A failed write falls through to the user's file as well, so the choice is still stored
    // there.
    if (programWritable && plat::Ini::WriteInt(caption, "PLU_MAIN", key, value))
        return;
    plat::CreateDirectories(plat::DocumentsRoot() + "/ZEV/Norvale/config");
    plat::Ini::WriteInt(StyleOverlayPath(m_sheet), "PLU_MAIN", key, value);
}

int CExcelImport::Import()
{
    int result = 0;
    // Main style 0 has no choice of import styles, so neither the stored keys nor the chooser are
    // consulted.
    if (m_sheet.MainStyle() == 0) {
        result = ImportFromFile();
    } else {
        int style = plat::AtoI(ReadStyleKey("IMPORTTYPE"));
        const int check = plat::AtoI(ReadStyleKey("IMPORTCHECK"));
        // A stored check other than 0 means that the earlier choice is to be used again without
        // asking.
        if (check == 0) {
            m_chooser.m_nStyle = style;
            bool ok = false;
            if (plat::Ui().AnswersDialog("엑셀 가져오기")) {
                ok = plat::RunAnsweredDialog("엑셀 가져오기", {std::to_string(m_chooser.m_nStyle), "0"},
                                             [this](const std::vector<std::string>& v) {
                                                 // The first answer is the style, where 0 selects the
                                                 // first option; the second tells whether to remember
                                                 // it. Missing answers count as the other option and
                                                 // as not remembering.
                                                 m_chooser.OnOK(!v.empty() && plat::AtoI(v[0]) == 0,
                                                                v.size() > 1 && plat::AtoI(v[1]) != 0);
                                                 return true;
                                             });
            } else if (s_showChooser) {
                ok = s_showChooser(m_chooser);
            }
            // A cancelled chooser leaves before the keys are written, so the stored style stays as
            // it was.
            if (!ok)
                return 0;
            style = m_chooser.m_nStyle;
            WriteStyleKey("IMPORTTYPE", style);
            WriteStyleKey("IMPORTCHECK", m_chooser.m_nRemember);
        }
        // Style 0 is the fixed-column import, which replaces the items; the others open the
        // general file dialog.
        result = style == 0 ? ImportExcelFixedStyle() : ImportFromFile();
    }
    // Runs after a cancelled or failed file dialog too; only a cancelled chooser skips it.
    m_sheet.PluGrid().AutoSizeColumns();
    return result;
}
