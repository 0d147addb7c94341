/*
 * Holds the logic behind the two Excel column mapping dialogs, which pair PLU items with the
 * columns of a sheet. Both take a sheet's headers through TakeSheetColumns, and OnOK turns the
 * user's choices into a map from item caption to column name, a count and the sheet name. They
 * save to and load from the same text file, in which line k belongs to item k. CImportDlg17 stores
 * an index per item into a list headed by "NONE", while CJDlgSelectImport stores the column name
 * in each row. The sheet has to be loaded before a mapping, since saved names are matched against
 * its columns.
 */
#include "Orlenta/import/ImportMapping.h"

#include "Orlenta/import/ImportValues.h"
#include "common/models/Caption.h"
#include "platform/FileReplace.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Ui.h"

#include <unistd.h>

namespace {

const char* const kCaption = "Norvale";

// Cut after the last byte above 32 (empty when there is none).
std::string TrimRight(const std::string& s)
{
    std::size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= 32)
        --n;
    return s.substr(0, n);
}

std::string UserMappingPath()
{
    return plat::ResolveCase(plat::DocumentsRoot() + "/ZEV/Norvale/config/plustr_import.def");
}

} // namespace

// Sheet -1 means that none has been taken; OnOK in both dialogs then leaves the sheet name empty.
void CImportMapping::Clear()
{
    m_sheetNames.clear();
    m_headers.clear();
    m_items.clear();
    m_captionToColumn.clear();
    m_columnPosition.clear();
    m_nMappedCount = 0;
    m_strSheetName.clear();
    m_nSheet = -1;
}

// Cuts at the first dot only: "3.Price.Net" gives "Price.Net", and a header without a dot is
// returned whole.
std::string CImportMapping::ColumnName(const std::string& header)
{
    const std::size_t dot = header.find('.');
    return dot == std::string::npos ? header : header.substr(dot + 1);
}

// Reads the part before the first dot, so "3.Price" gives 3. Without a dot it returns false and
// leaves `number` untouched.
bool CImportMapping::ColumnNumber(const std::string& header, int& number)
{
    const std::size_t dot = header.find('.');
    if (dot == std::string::npos)
        return false;
    number = plat::AtoI(header.substr(0, dot));
    return true;
}

// The sheet index is used unchecked, so callers have to test it against m_headers first, as both
// dialogs do. If two headers share a name, both stay in the returned list, but m_columnPosition
// keeps the position of the later one.
std::vector<std::string> CImportMapping::TakeSheetColumns(int sheet)
{
    m_nSheet = sheet;
    m_columnPosition.clear();
    std::vector<std::string> names;
    const auto& headers = m_headers[static_cast<std::size_t>(sheet)];
    for (std::size_t k = 0; k < headers.size(); ++k) {
        int number = 0;
        // Headers beyond the end of m_columnNumbers still get a name and a position, just no
        // number.
        if (ColumnNumber(headers[k].text, number) && k < m_columnNumbers.size())
            m_columnNumbers[k] = number;
        const std::string name = ColumnName(headers[k].text);
        names.push_back(name);
        m_columnPosition[name] = headers[k].column;
    }
    return names;
}

// The user's own file wins as soon as it exists; otherwise the one in the program's config folder
// is read.
std::string CImportMapping::MappingPathForRead() const
{
    const std::string user = UserMappingPath();
    if (plat::FileExists(user))
        return user;
    return plat::Resolve(m_strRootPath, "config\\plustr_import.def");
}

// The program's file is written only if its folder is writable and the user has no file. Once a
// user file exists it must be the target, because MappingPathForRead prefers it and would hide
// anything saved to the program folder.
std::string CImportMapping::MappingPathForWrite() const
{
    const std::string program = plat::Resolve(m_strRootPath, "config\\plustr_import.def");
    const std::size_t slash = program.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
    if (::access(folder.c_str(), W_OK) == 0 && !plat::FileExists(UserMappingPath()))
        return program;
    return UserMappingPath();
}

// Produces one value per line, by position; the number before the colon is not checked. On failure
// `values` keeps its old content, because it is cleared only after the file has been read.
bool CImportMapping::ReadMapping(std::vector<std::string>& values) const
{
    std::string bytes;
    if (!orlenta::ReadFileBounded(MappingPathForRead(), 1u << 20, bytes))
        return false;
    values.clear();
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        // Only the first 511 bytes of a line are used. The rest is dropped, since the next line
        // starts after the newline in any case.
        std::string line = bytes.substr(start, std::min<std::size_t>(end - start, 511));
        start = end + 1;
        std::size_t stop = 0;
        // Cuts at the first control byte, which also removes the carriage return. The unsigned
        // cast keeps UTF-8 bytes of 128 and above from looking negative and ending the line.
        while (stop < line.size() && static_cast<unsigned char>(line[stop]) >= 32)
            ++stop;
        line.resize(stop);
        const std::size_t colon = line.find(':');
        // "3:Price" gives "Price". A line without a colon still adds an empty value, so the lines
        // after it keep their item. Only the first colon separates, so a name may contain others.
        values.push_back(colon == std::string::npos ? "" : TrimRight(line.substr(colon + 1)));
    }
    return true;
}

// Unassigned items are written as well, for example "4:", because ReadMapping finds items by line
// position. The folder is created first, as the user's one may not exist yet.
bool CImportMapping::WriteMapping(const std::vector<std::string>& names, std::string* error) const
{
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k)
        text += std::to_string(k) + ":" + names[k] + "\r\n";
    const std::string path = MappingPathForWrite();
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos)
        plat::CreateDirectories(path.substr(0, slash));
    return plat::WriteFileReplacing(path, text, error);
}

// ---------------------------------------------------------------------------------------------
// Dialog 6004

void CImportDlg17::OnInitDialog()
{
    SelectSheet(0);
}

void CImportDlg17::SelectSheet(int sheet)
{
    if (sheet < 0 || static_cast<std::size_t>(sheet) >= m_sheetNames.size() ||
        static_cast<std::size_t>(sheet) >= m_headers.size())
        return;
    // Entry 0 stands for no column, so column k of the sheet is entry k + 1.
    m_entries.assign(1, "NONE");
    for (const std::string& name : TakeSheetColumns(sheet))
        m_entries.push_back(name);
    // The old selections index the previous sheet's entries. They are reset before OnLoad, which
    // leaves them alone when there is no readable file.
    for (int& s : m_nSelection)
        s = 0;
    if (!OnLoad())
        OnDefaultSetting();
}

// Items beyond kItems have no choice in this dialog and are left out of the mapping.
int CImportDlg17::VisibleItems() const
{
    return static_cast<int>(std::min<std::size_t>(kItems, m_items.size()));
}

void CImportDlg17::OnClear()
{
    for (int& s : m_nSelection)
        s = 0;
}

void CImportDlg17::OnDefaultSetting()
{
    OnClear();
    for (int i = 0; i < VisibleItems(); ++i)
        for (std::size_t k = 0; k + 1 < m_entries.size(); ++k)
            if (ColumnNumberAt(k) > 0 && ColumnNumberAt(k) == m_items[static_cast<std::size_t>(i)].field)
                m_nSelection[i] = static_cast<int>(k) + 1;
}

bool CImportDlg17::OnSave()
{
    std::vector<std::string> names;
    // All kItems slots are written, with "NONE" for those without a column. This needs m_entries
    // to be filled, since index 0 is read even for unused slots.
    for (int i = 0; i < kItems; ++i)
        names.push_back(m_entries[static_cast<std::size_t>(m_nSelection[i])]);
    std::string error;
    if (WriteMapping(names, &error))
        return true;
    plat::Ui().MessageBox(error, kCaption, plat::MB_OK | plat::MB_ICONERROR);
    return false;
}

// Returns true once the file has been read, even if no value matched, so SelectSheet uses the
// default only when there is no readable file.
bool CImportDlg17::OnLoad()
{
    std::vector<std::string> values;
    if (!ReadMapping(values))
        return false;
    OnClear();
    for (std::size_t k = 0; k < static_cast<std::size_t>(kItems) && k < values.size(); ++k) {
        if (values[k].empty())
            continue;
        // The first entry, from entry 1 round to entry 0, that begins with the value (any case).
        for (std::size_t n = 0; n < m_entries.size(); ++n) {
            // With four entries the order is 1, 2, 3, 0. Real columns are tried before "NONE", so
            // a value "no" picks a column "Note" first.
            const std::size_t e = (n + 1) % m_entries.size();
            const std::string& entry = m_entries[e];
            if (entry.size() >= values[k].size() &&
                plat::EqualsNoCase(std::string_view(entry).substr(0, values[k].size()), values[k])) {
                m_nSelection[k] = static_cast<int>(e);
                break;
            }
        }
    }
    return true;
}

// Only assigned items enter the map here, whereas CJDlgSelectImport::OnOK also enters the
// unassigned ones, with an empty column.
void CImportDlg17::OnOK()
{
    m_captionToColumn.clear();
    m_nMappedCount = 0;
    for (int i = 0; i < VisibleItems(); ++i) {
        if (m_nSelection[i] <= 0)
            continue;
        const std::string& text = m_entries[static_cast<std::size_t>(m_nSelection[i])];
        m_captionToColumn[m_items[static_cast<std::size_t>(i)].name] = text;
        if (!text.empty())
            ++m_nMappedCount;
    }
    m_strSheetName = m_nSheet >= 0 ? m_sheetNames[static_cast<std::size_t>(m_nSheet)] : "";
}

// ---------------------------------------------------------------------------------------------
// Dialog 6003

void CJDlgSelectImport::OnInitDialog()
{
    if (!m_strCaptionFile.empty()) {
        m_strTitle = ReadCaption(m_strCaptionFile, "PLU_IMPORT", "IMPTITLE", "Excel Import");
        m_strColumnsLabel = ReadCaption(m_strCaptionFile, "PLU_IMPORT", "IMPTXT03", "Excel sheet");
        m_strItemsLabel = ReadCaption(m_strCaptionFile, "PLU_IMPORT", "IMPTXT04", "Select Item");
        m_strListHeading = ReadCaption(m_strCaptionFile, "PLU_IMPORT", "IMPLST01", "List");
        m_strColumnHeading = ReadCaption(m_strCaptionFile, "PLU_IMPORT", "IMPLST02", "Column");
    }
    // The order matters: LoadMapping compares against the sheet's columns and fills rows that must
    // already exist. Without a mapping file the rows stay blank, and no default is applied.
    LoadSheetColumns(0);
    FillItemRows();
    m_nCurrent = 0;
    m_nMappedCount = 0;
    LoadMapping();
}

void CJDlgSelectImport::OnSelChangeSheet(int sheet)
{
    // The saved mapping is not loaded again, so after a change of sheet the items start without
    // columns.
    LoadSheetColumns(sheet);
    FillItemRows();
}

void CJDlgSelectImport::LoadSheetColumns(int sheet)
{
    if (sheet < 0 || static_cast<std::size_t>(sheet) >= m_sheetNames.size() ||
        static_cast<std::size_t>(sheet) >= m_headers.size())
        return;
    m_columns = TakeSheetColumns(sheet);
    // The old index pointed into the previous sheet's columns.
    m_nColumnSelection = -1;
}

void CJDlgSelectImport::FillItemRows()
{
    m_rows.clear();
    for (const ImportFieldEntry& item : m_items)
        m_rows.push_back({item.name, item.field, ""});
}

void CJDlgSelectImport::LoadMapping()
{
    std::vector<std::string> values;
    if (!ReadMapping(values))
        return;
    // Row k takes line k. The name must match a column exactly, including case, unlike the prefix
    // match in CImportDlg17::OnLoad. A name the sheet lacks, such as a saved "NONE", leaves the
    // row blank.
    for (std::size_t k = 0; k < values.size() && k < m_rows.size(); ++k) {
        if (values[k].empty())
            continue;
        m_rows[k].column.clear();
        for (const std::string& c : m_columns)
            if (c == values[k]) {
                m_rows[k].column = c;
                break;
            }
    }
}

void CJDlgSelectImport::OnClickItemList(int row)
{
    if (row >= 0 && static_cast<std::size_t>(row) < m_rows.size())
        m_nCurrent = row;
}

void CJDlgSelectImport::OnAssignNext()
{
    if (m_nColumnSelection < 0 || static_cast<std::size_t>(m_nColumnSelection) >= m_columns.size() ||
        static_cast<std::size_t>(m_nCurrent) >= m_rows.size())
        return;
    m_rows[static_cast<std::size_t>(m_nCurrent)].column =
        m_columns[static_cast<std::size_t>(m_nColumnSelection)];
    // Moving on lets repeated calls fill successive rows; on the last row the position stays.
    if (static_cast<std::size_t>(m_nCurrent) + 1 < m_rows.size())
        ++m_nCurrent;
}

void CJDlgSelectImport::OnClearCurrent()
{
    if (static_cast<std::size_t>(m_nCurrent) < m_rows.size())
        m_rows[static_cast<std::size_t>(m_nCurrent)].column.clear();
}

// Pairs rows and columns by position. With 5 rows and 3 columns, the last two rows keep what they
// had.
void CJDlgSelectImport::OnAssignAll()
{
    for (std::size_t k = 0; k < m_rows.size() && k < m_columns.size(); ++k)
        m_rows[k].column = m_columns[k];
}

// Unlike OnClear, this also returns to the first row.
void CJDlgSelectImport::OnClearAll()
{
    OnClear();
    m_nCurrent = 0;
}

// Only the assigned columns are swapped; captions and fields stay in place. The current row
// follows the moved column, so repeated calls carry it further up.
void CJDlgSelectImport::OnMoveUp()
{
    if (m_nCurrent <= 0 || static_cast<std::size_t>(m_nCurrent) >= m_rows.size())
        return;
    std::swap(m_rows[static_cast<std::size_t>(m_nCurrent)].column,
              m_rows[static_cast<std::size_t>(m_nCurrent) - 1].column);
    --m_nCurrent;
}

void CJDlgSelectImport::OnMoveDown()
{
    // Adding 1 to the row, instead of subtracting 1 from the size, makes this hold for an empty
    // list too.
    if (static_cast<std::size_t>(m_nCurrent) + 1 >= m_rows.size())
        return;
    std::swap(m_rows[static_cast<std::size_t>(m_nCurrent)].column,
              m_rows[static_cast<std::size_t>(m_nCurrent) + 1].column);
    ++m_nCurrent;
}

void CJDlgSelectImport::OnDefault()
{
    OnClear();
    for (std::size_t k = 0; k < m_columns.size(); ++k) {
        const int number = ColumnNumberAt(k);
        if (number <= 0)
            continue;
        // The first row with the matching field gets the column. If two columns carry the same
        // number, the later one replaces the earlier.
        for (ItemRow& row : m_rows)
            if (row.field == number) {
                row.column = m_columns[k];
                break;
            }
    }
}

void CJDlgSelectImport::OnClear()
{
    for (ItemRow& row : m_rows)
        row.column.clear();
}

bool CJDlgSelectImport::OnSave()
{
    std::vector<std::string> names;
    for (const ItemRow& row : m_rows)
        names.push_back(row.column);
    std::string error;
    if (WriteMapping(names, &error))
        return true;
    plat::Ui().MessageBox(error, kCaption, plat::MB_OK | plat::MB_ICONERROR);
    return false;
}

void CJDlgSelectImport::OnOK()
{
    m_captionToColumn.clear();
    m_nMappedCount = 0;
    for (const ItemRow& row : m_rows) {
        // Unassigned captions go into the map with an empty column but are not counted.
        m_captionToColumn[row.caption] = row.column;
        if (!row.column.empty())
            ++m_nMappedCount;
    }
    m_strSheetName = m_nSheet >= 0 ? m_sheetNames[static_cast<std::size_t>(m_nSheet)] : "";
}
