#include "Orlenta/items/PluRows.h"

#include "platform/Ini.h"

std::size_t CPluRows::Append(PluRow row)
{
    m_rows.push_back(std::make_unique<PluRow>(std::move(row)));
    return m_rows.size() - 1;
}

void CPluRows::Rebuild()
{
    m_index.Clear();
    for (std::size_t i = m_rows.size(); i-- > 0;)
        Index(kIndexDepartment, plat::AtoI(m_rows[i]->GetString(2)), static_cast<int>(i));
}

void CPluRows::Clear()
{
    while (!m_rows.empty())
        m_rows.pop_back();
    m_index.Clear();
}
