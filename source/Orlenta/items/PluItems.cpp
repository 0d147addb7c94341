// COrlentasheet: the field definitions of the PLU structure file, the item rows and their index.
#include "Orlenta/sheet/Orlentasheet.h"

#include "platform/Ini.h"
#include "platform/Path.h"

#include <algorithm>

void COrlentasheet::LoadPluStructure()
{
    // The structure file of the country, else the common one; without either (or when it cannot be
    // read) the table stays as it was.
    const std::string path = CPluStructFile::Find(m_host.rootPath, m_strCountry);
    std::vector<PluStructEntry> entries;
    if (path.empty() || !CPluStructFile::Read(path, kEditorPluStructMax, entries))
        return;
    // Each definition takes over the read entry as its base part; its own hidden flag stays 0
    // until SetFieldDefs works it out.
    std::vector<PluFieldDef> defs(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        static_cast<PluStructEntry&>(defs[i]) = std::move(entries[i]);
    SetFieldDefs(std::move(defs));
}

void COrlentasheet::SetFieldDefs(std::vector<PluFieldDef> defs)
{
    // Cutting before counting keeps m_nFieldDefCount at or below kMaxFieldDefs, so surplus entries
    // at the end are dropped.
    if (defs.size() > static_cast<std::size_t>(kMaxFieldDefs))
        defs.resize(kMaxFieldDefs);
    m_nFieldDefCount = static_cast<int>(defs.size());
    // The table is padded back to its full size with default entries, because AssignListColumns
    // walks all kMaxFieldDefs of them whatever the count.
    defs.resize(kMaxFieldDefs);
    m_fieldDefs = std::move(defs);
    // The flag is a snapshot of the field availability at this moment, so the availability must be
    // loaded first; RefreshFieldAvailability repeats this step later.
    for (int i = 0; i < m_nFieldDefCount; ++i)
        m_fieldDefs[i].hidden = IsFieldAvailable(m_fieldDefs[i].fieldNo) ? 0 : 1;
    IndexFieldDefs();
}

void COrlentasheet::IndexFieldDefs()
{
    m_defByField.assign(static_cast<int>(kPluRowFields), -1);
    for (int i = 0; i < m_nFieldDefCount; ++i) {
        const int f = m_fieldDefs[i].fieldNo;
        // The first definition of a field wins: with field 5 at positions 3 and 8, m_defByField[5]
        // stays 3. Numbers outside the row's fields get no index entry.
        if (f >= 0 && f < static_cast<int>(kPluRowFields) && m_defByField[f] < 0)
            m_defByField[f] = i;
    }
}

// The pointer leads into m_fieldDefs, so it must not be kept across SetFieldDefs, which replaces
// the table.
const PluFieldDef* COrlentasheet::FindFieldDef(int fieldNumber) const
{
    if (fieldNumber < 0 || fieldNumber >= static_cast<int>(m_defByField.size()))
        return nullptr;
    const int i = m_defByField[static_cast<std::size_t>(fieldNumber)];
    return i < 0 || i >= m_nFieldDefCount ? nullptr : &m_fieldDefs[i];
}

// modelUse holds one character per model, at the model's index. With "102", models 0 and 2 use the
// field, model 1 does not, and model 3 is past the end and gives false.
bool COrlentasheet::IsFieldUsedByModel(int defPosition, int modelIndex) const
{
    if (defPosition < 0 || defPosition >= m_nFieldDefCount || modelIndex < 0)
        return false;
    const std::string& use = m_fieldDefs[defPosition].modelUse;
    if (modelIndex >= static_cast<int>(use.size()))
        return false;
    const char c = use[static_cast<std::size_t>(modelIndex)];
    return c >= '1' && c <= '9';
}

void COrlentasheet::AssignListColumns()
{
    int column = 1;
    for (int i = 0; i < kMaxFieldDefs; ++i) {
        PluFieldDef& def = m_fieldDefs[i];
        // Hidden fields take no number, so the visible columns stay consecutive from 1: hidden
        // flags 0, 1, 0 give columns 1, 0, 2. Entries past the count are reset to 0 as well.
        def.listColumn = (i < m_nFieldDefCount && !def.hidden) ? static_cast<std::uint16_t>(column++) : 0;
    }
}

int COrlentasheet::FieldNumberOfColumn(int listColumn) const
{
    // Column 0 must be turned away before the search, since every hidden definition carries
    // listColumn 0 and would match.
    if (listColumn <= 0)
        return 0;
    for (int i = 0; i < m_nFieldDefCount; ++i)
        if (m_fieldDefs[i].listColumn == listColumn)
            return m_fieldDefs[i].fieldNo;
    return 0;
}

void COrlentasheet::IndexPluRow(int department, int pluNumber, int rowPosition)
{
    m_rows.Index(department, pluNumber, rowPosition);
}

void COrlentasheet::RemovePluIndex(int department, int pluNumber)
{
    m_rows.Remove(department, pluNumber);
}

int COrlentasheet::LookupPluIndex(int department, int pluNumber) const
{
    return m_rows.Lookup(department, pluNumber);
}

// Needed after rows are erased, because the remaining rows move to new positions. RowDepartment
// supplies the same department here as in AddRow, so both build equal keys.
void COrlentasheet::RebuildPluIndex()
{
    m_rows.Rebuild([this](const PluRow& row) { return RowDepartment(row); });
}

int COrlentasheet::RowDepartment(const PluRow& row) const
{
    // Field 1 holds the department's shown text ("03. Fish"); an empty or unknown one is 1.
    const int department = plat::AtoI(ToStoredValue(row.GetString(1), 0, 1));
    return department > 0 ? department : 1;
}

void COrlentasheet::ClearPluRows()
{
    // The pending edit and the grid items refer to row objects, so they let go of them before
    // Clear frees the rows.
    m_editing.ForgetEditedItem();
    m_grid.ClearItems();
    m_rows.Clear();
}

std::size_t COrlentasheet::AddRow(PluRow row)
{
    // Both key parts are read before the row is moved into m_rows; afterwards the local row no
    // longer holds its texts.
    const int department = RowDepartment(row);
    const int plu = plat::AtoI(row.GetString(2));
    const std::size_t position = m_rows.Append(std::move(row));
    m_rows.Index(department, plu, static_cast<int>(position));
    return position;
}
