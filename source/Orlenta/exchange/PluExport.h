#pragma once
// The item export: the items shown in the PLU list, in the list's order, to a comma-separated
// text file or to a workbook (sheet "PLU"), one column per field definition in table order.
//
// Both files are written beside their target and renamed into place only when complete, so an
// older file of that name survives any failure, and a failure is reported, never "Complete".
// Text fields that hold a comma, a quote or a line break are quoted (quotes doubled) so that the
// columns stay in place; every other field is written as it is.
#include <functional>
#include <string>

class COrlentasheet;

class CPluExport {
public:
    explicit CPluExport(COrlentasheet& sheet) : m_sheet(sheet) {}

    // The column header of a field definition: "%d.%s" of its field number and caption.
    std::string Header(int defPosition) const;
    // The exported value of a list item's field (empty for a hidden field). `forWorkbook` selects
    // the workbook's rules (text fields unchanged; fields 103 and 105 by the item's PLU type).
    std::string Value(std::size_t item, int defPosition, bool forWorkbook) const;

    // The text file's content: the header line, then one line per list item, CR LF after each.
    std::string TextContent() const;
    // Writes the text file / the workbook. False with the reason in `error`; the path is then as it was.
    bool WriteText(const std::string& path, std::string* error) const;
    bool WriteWorkbook(const std::string& path, std::string* error,
                       const std::function<void(int)>& progress = {}) const;

    // A field for a comma-separated line: quoted when it holds ',', '"', CR or LF.
    static std::string CsvField(const std::string& text);

    // The export command: the save dialog, then the file by its extension ("txt" text; "xls",
    // "xlsx" a workbook; any other: nothing), with the message of its outcome.
    void Run();

private:
    COrlentasheet& m_sheet;
};
