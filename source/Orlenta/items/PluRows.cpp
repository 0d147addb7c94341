#include "Orlenta/items/PluRows.h"

#include "platform/Ini.h"

std::size_t CPluRows::Append(PluRow row)
{
    m_rows.push_back(std::make_unique<PluRow>(std::move(row)));
    return m_rows.size() - 1;
}

std::string CPluRows::Key(int department, int pluNumber)
{
    return std::to_string(department) + '-' + std::to_string(pluNumber);
}

void CPluRows::Index(int department, int pluNumber, int position)
{
    m_index[Key(department, pluNumber)] = position;
}

void CPluRows::Remove(int department, int pluNumber)
{
    m_index.erase(Key(department, pluNumber));
}

int CPluRows::Lookup(int department, int pluNumber) const
{
    auto it = m_index.find(Key(department, pluNumber));
    return it == m_index.end() ? -1 : it->second;
}

void CPluRows::Rebuild()
{
    m_index.clear();
    for (std::size_t i = m_rows.size(); i-- > 0;)
        Index(kIndexDepartment, plat::AtoI((*m_rows[i])[2]), static_cast<int>(i));
}

void CPluRows::Clear()
{
    while (!m_rows.empty())
        m_rows.pop_back();
    m_index.clear();
}
