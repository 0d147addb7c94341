// COrlentasheet: the field definitions of the PLU structure file, the item rows and their index.
#include "Orlenta/sheet/Orlentasheet.h"

#include "platform/Ini.h"
#include "platform/Path.h"

#include <algorithm>

void COrlentasheet::LoadPluStructure()
{
    // The structure file of the country, else the common one; without either the table stays.
    std::string path =
        plat::Resolve(m_host.rootPath, "config\\" + m_strCountry + "\\plustruct_" + m_strCountry + ".str");
    if (!plat::FileExists(path))
        path = plat::Resolve(m_host.rootPath, "config\\plustruct.str");
    if (!plat::FileExists(path))
        return;
    // The file is read by the shared structure parser (common/plu) once it is part of the build.
}

void COrlentasheet::SetFieldDefs(std::vector<PluFieldDef> defs)
{
    if (defs.size() > static_cast<std::size_t>(kMaxFieldDefs))
        defs.resize(kMaxFieldDefs);
    m_nFieldDefCount = static_cast<int>(defs.size());
    defs.resize(kMaxFieldDefs);
    m_fieldDefs = std::move(defs);
    for (int i = 0; i < m_nFieldDefCount; ++i)
        m_fieldDefs[i].hidden = IsFieldAvailable(m_fieldDefs[i].fieldNumber) ? 0 : 1;
    IndexFieldDefs();
}

void COrlentasheet::IndexFieldDefs()
{
    m_defByField.assign(PluRow::kFieldCount, -1);
    for (int i = 0; i < m_nFieldDefCount; ++i) {
        const int f = m_fieldDefs[i].fieldNumber;
        if (f >= 0 && f < PluRow::kFieldCount && m_defByField[f] < 0)
            m_defByField[f] = i;
    }
}

const PluFieldDef* COrlentasheet::FindFieldDef(int fieldNumber) const
{
    if (fieldNumber < 0 || fieldNumber >= static_cast<int>(m_defByField.size()))
        return nullptr;
    const int i = m_defByField[static_cast<std::size_t>(fieldNumber)];
    return i < 0 || i >= m_nFieldDefCount ? nullptr : &m_fieldDefs[i];
}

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
        def.listColumn = (i < m_nFieldDefCount && !def.hidden) ? static_cast<std::uint16_t>(column++) : 0;
    }
}

int COrlentasheet::FieldNumberOfColumn(int listColumn) const
{
    if (listColumn <= 0)
        return 0;
    for (int i = 0; i < m_nFieldDefCount; ++i)
        if (m_fieldDefs[i].listColumn == listColumn)
            return m_fieldDefs[i].fieldNumber;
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

void COrlentasheet::RebuildPluIndex()
{
    m_rows.Rebuild();
}

void COrlentasheet::ClearPluRows()
{
    m_rows.Clear();
}

std::size_t COrlentasheet::AddRow(PluRow row)
{
    const int plu = plat::AtoI(row[2]);
    const std::size_t position = m_rows.Append(std::move(row));
    m_rows.Index(CPluRows::kIndexDepartment, plu, static_cast<int>(position));
    return position;
}
