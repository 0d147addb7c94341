/*
 * Turns the grid's cell texts into export values and writes them as one header row followed by one
 * row per item. Run gets a path from the save dialog and picks the writer by its extension. Both
 * writers walk the field definitions in the same order and take each cell from Value, so headers
 * and values share a column number. Nothing is cached: every value is read from the sheet's grid
 * during the export, so the grid must not change until the writer returns.
 */
#include "Orlenta/exchange/PluExport.h"

#include "Orlenta/items/FieldValues.h"
#include "Orlenta/items/SmallHelpers.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "platform/FileReplace.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "platform/workbook/WorkbookWriter.h"

namespace {

bool IsTextStorage(char storage)
{
    return storage == 'D' || storage == 'S' || storage == 'T';
}

// The dot counts only when it comes after the last slash: "/a.b/list" gives "", "/a/List.XLSX"
// gives "xlsx". The lower case lets Run compare with plain lower-case names.
std::string ExtensionOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return plat::ToLowerAscii(path.substr(dot + 1));
}

} // namespace

std::string CPluExport::Header(int defPosition) const
{
    const PluFieldDef& def = m_sheet.FieldDef(defPosition);
    return std::to_string(def.fieldNo) + "." + def.caption;
}

// The checks run from the most special to the general: no column, workbook text, lookup,
// type-dependent field, then the ordinary format. A field that leaves early never reaches the
// later rules.
std::string CPluExport::Value(std::size_t item, int defPosition, bool forWorkbook) const
{
    const PluFieldDef& def = m_sheet.FieldDef(defPosition);
    const int field = def.fieldNo;
    CPluGrid& grid = m_sheet.PluGrid();
    const int column = grid.GetFieldColumn(field);
    // A field without a grid column has no cell to read, so this test must come before CellText.
    if (def.hidden || column <= 0)
        return "";
    const std::string& text = grid.CellText(item, column);
    if (forWorkbook && IsTextStorage(def.storageType))
        return text;
    int decimals = 0, maximum = 0;
    const int kind = m_sheet.GetFieldFormat(field, decimals, maximum);
    if (kind == kKindLookup) {
        const std::string stored = m_sheet.ToStoredValue(text, column, field);
        // A code that no lookup entry names ("100. <undefined>") is written as its code, as Save
        // stores it, so that the export read back gives the same item; the undefined entry alone is 0.
        if (!m_sheet.UndefinedText().empty() && stored.find(m_sheet.UndefinedText()) != std::string::npos)
            return std::to_string(StoredInteger(stored));
        return stored;
    }
    // How these two fields are formatted depends on the item's own field 4, so it is read from the
    // same row. Types other than 1 and 2 fall through to the ordinary format, as does the text
    // export.
    if (forWorkbook && (field == 103 || field == 105)) {
        const int type = plat::AtoI(grid.CellText(item, grid.GetFieldColumn(4)));
        if (type == 1 || type == 2)
            return m_sheet.FormatFieldValueEx(field, type, text, 2);
    }
    return m_sheet.FormatFieldValue(field, text, 2);
}

std::string CPluExport::CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    // For example, 5" pipe becomes "5"" pipe": the inner quote is doubled and the whole is wrapped
    // in quotes.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string CPluExport::TextContent() const
{
    const int defs = m_sheet.FieldDefCount();
    std::string out;
    for (int j = 0; j < defs; ++j) {
        out += CsvField(Header(j));
        if (j + 1 < defs)
            out += ',';
    }
    out += "\r\n";
    const std::size_t items = m_sheet.PluGrid().ItemCount();
    for (std::size_t i = 0; i < items; ++i) {
        for (int j = 0; j < defs; ++j) {
            // An empty value still gets its comma, which keeps each line at as many columns as the
            // header. With no items the content is the header line alone.
            out += CsvField(Value(i, j, false));
            if (j + 1 < defs)
                out += ',';
        }
        out += "\r\n";
    }
    return out;
}

bool CPluExport::WriteText(const std::string& path, std::string* error) const
{
    return plat::WriteFileReplacing(path, TextContent(), error);
}

bool CPluExport::WriteWorkbook(const std::string& path, std::string* error,
                               const std::function<void(int)>& progress) const
{
    plat::WorkbookWriter writer(path);
    const int defs = m_sheet.FieldDefCount();
    bool ok = writer.AddSheet("PLU");
    // Every loop tests ok, so the first failed write stops the export and Close is not called
    // after it.
    for (int j = 0; ok && j < defs; ++j)
        ok = writer.WriteText(1, j + 1, Header(j));
    const std::size_t items = m_sheet.PluGrid().ItemCount();
    for (std::size_t i = 0; ok && i < items; ++i) {
        for (int j = 0; ok && j < defs; ++j) {
            const std::string value = Value(i, j, true);
            if (!value.empty()) // hidden fields and empty values leave the cell empty
                ok = writer.WriteText(static_cast<int>(i) + 2, j + 1, value);
        }
        if (progress)
            progress(static_cast<int>(i * 100 / items));
    }
    ok = ok && writer.Close();
    if (!ok && error)
        *error = writer.Error();
    return ok;
}

void CPluExport::Run()
{
    CExFileDialog dialog(false, "xls", "PLUData.xls", 14,
                         "PLUDataFile (*.xls)|*.xls|PLUDataFile (*.xlsx)|*.xlsx|");
    if (!dialog.DoModal())
        return;
    const std::string path = dialog.GetPathName();
    const std::string extension = ExtensionOf(path);
    std::string error;
    if (extension == "txt") {
        if (WriteText(path, &error))
            plat::Ui().MessageBox("Text Export Complete!", COrlentasheet::kProgramName,
                                  plat::MB_OK | plat::MB_ICONINFORMATION);
        else
            plat::Ui().MessageBox(error, COrlentasheet::kProgramName, plat::MB_OK | plat::MB_ICONERROR);
    } else if (extension == "xls" || extension == "xlsx") {
        // A name ending in .xls gets an .xlsx workbook (no .xls writer exists here); readers tell
        // the two apart by content.
        m_sheet.ShowProgress("Export Start");
        const bool ok = WriteWorkbook(path, &error, [this](int percent) { m_sheet.StepProgress(percent); });
        // Runs on success and failure alike, before either message box waits for the user.
        m_sheet.EndProgress();
        if (ok)
            plat::Ui().MessageBox("Excel Export Complete!", COrlentasheet::kProgramName,
                                  plat::MB_OK | plat::MB_ICONINFORMATION);
        else
            plat::Ui().MessageBox(error, COrlentasheet::kProgramName, plat::MB_OK | plat::MB_ICONERROR);
    } else {
        // Any other extension (.csv among them): no file, an existing one is left alone, and the
        // user learns which kinds can be written.
        plat::Ui().MessageBox("\"" + path.substr(path.find_last_of('/') + 1) +
                                  "\" was not exported: items can be exported only to .xls, .xlsx and "
                                  ".txt files.",
                              COrlentasheet::kProgramName, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    }
}
