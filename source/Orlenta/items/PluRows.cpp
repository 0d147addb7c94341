#include "Orlenta/items/PluRows.h"

#include "platform/Ini.h"

std::size_t CPluRows::Append(PluRow row)
{
    m_rows.push_back(std::make_unique<PluRow>(std::move(row)));
    return m_rows.size() - 1;
}

long CPluRows::PositionOf(const PluRow* row) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].get() == row)
            return static_cast<long>(i);
    return -1;
}

void CPluRows::Erase(const std::vector<std::size_t>& positions)
{
    std::vector<bool> gone(m_rows.size(), false);
    for (std::size_t p : positions)
        if (p < gone.size())
            gone[p] = true;
    std::size_t out = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (!gone[i])
            m_rows[out++] = std::move(m_rows[i]);
    m_rows.resize(out);
}

void CPluRows::Rebuild(const std::function<int(const PluRow&)>& departmentOf)
{
    m_index.Clear();
    for (std::size_t i = m_rows.size(); i-- > 0;)
        Index(departmentOf(*m_rows[i]), plat::AtoI(m_rows[i]->GetString(2)), static_cast<int>(i));
}

void CPluRows::Clear()
{
    while (!m_rows.empty())
        m_rows.pop_back();
    m_index.Clear();
}
