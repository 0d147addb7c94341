/*
 * Holds each row in its own allocation, so a row's address stays the same when the vector grows or
 * closes gaps, while its position may change. Edit preserves the first state of a database row,
 * and Erase and Clear pass removed rows through KeepDeletion, which records database origins only.
 * A save can therefore compare values and origins, then call Settle to start over. Appending and
 * erasing leave the index alone, so the caller must index or rebuild.
 */
#include "Orlenta/items/PluRows.h"

#include "platform/Ini.h"

PluRow& CPluRows::Edit(std::size_t position)
{
    Held& held = *m_rows[position];
    // New rows have id 0 and need no copy. A second edit keeps the first one: a text read as "5",
    // then set to "6" and "7", still has "5" in loaded.
    if (held.origin.id != 0 && !held.loaded)
        held.loaded = std::make_unique<PluRow>(static_cast<const PluRow&>(held));
    return held;
}

PluRow& CPluRows::Edit(const PluRow& row)
{
    // Every row object handed out by these rows is a Held.
    Held& held = static_cast<Held&>(const_cast<PluRow&>(row));
    if (held.origin.id != 0 && !held.loaded)
        held.loaded = std::make_unique<PluRow>(static_cast<const PluRow&>(held));
    return held;
}

std::size_t CPluRows::Append(PluRow row)
{
    m_rows.push_back(std::make_unique<Held>(std::move(row)));
    return m_rows.size() - 1;
}

std::size_t CPluRows::AppendLoaded(PluRow row, const Origin& origin)
{
    m_rows.push_back(std::make_unique<Held>(std::move(row)));
    m_rows.back()->origin = origin;
    return m_rows.size() - 1;
}

long CPluRows::PositionOf(const PluRow* row) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].get() == row)
            return static_cast<long>(i);
    return -1;
}

void CPluRows::KeepDeletion(Held& held)
{
    if (held.origin.id != 0)
        m_deleted.push_back(held.origin);
}

void CPluRows::Erase(const std::vector<std::size_t>& positions)
{
    // Flags instead of the raw list let repeated positions record one deletion only, and need no
    // sorting.
    std::vector<bool> gone(m_rows.size(), false);
    for (std::size_t p : positions)
        if (p < gone.size())
            gone[p] = true;
    std::size_t out = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // Kept rows slide down to out: erasing position 1 of A, B, C, D leaves A, C, D. Until the
        // first gap out equals i, and a unique_ptr moved onto itself keeps its row.
        if (gone[i])
            KeepDeletion(*m_rows[i]);
        else
            m_rows[out++] = std::move(m_rows[i]);
    }
    m_rows.resize(out);
}

void CPluRows::Rebuild(const std::function<int(const PluRow&)>& departmentOf)
{
    m_index.Clear();
    // Going backwards makes the first of several rows with the same key the last one set. The test
    // before the decrement ends the unsigned counter at 0.
    for (std::size_t i = m_rows.size(); i-- > 0;)
        Index(departmentOf(*m_rows[i]), plat::AtoI(m_rows[i]->GetString(2)), static_cast<int>(i));
}

void CPluRows::Clear()
{
    // Origins are saved before the rows holding them are freed.
    for (const auto& held : m_rows)
        KeepDeletion(*held);
    while (!m_rows.empty())
        m_rows.pop_back();
    m_index.Clear();
}

void CPluRows::Forget()
{
    while (!m_rows.empty())
        m_rows.pop_back();
    m_index.Clear();
    m_deleted.clear();
    m_deleted.shrink_to_fit();
}

void CPluRows::ForgetOrigins()
{
    for (const auto& held : m_rows) {
        held->origin = Origin{};
        held->loaded.reset();
    }
    m_deleted.clear();
}

void CPluRows::TakeDeletionsOf(CPluRows& other)
{
    for (const auto& held : other.m_rows)
        KeepDeletion(*held);
    m_deleted.insert(m_deleted.end(), other.m_deleted.begin(), other.m_deleted.end());
    other.m_deleted.clear();
    // With their origins gone, a later Clear of the other rows cannot record the same deletions
    // again.
    for (auto& held : other.m_rows)
        held->origin = Origin{};
}

void CPluRows::Settle(const std::vector<Origin>& origins)
{
    for (std::size_t i = 0; i < m_rows.size() && i < origins.size(); ++i) {
        m_rows[i]->origin = origins[i];
        // Dropping the copy makes the next Edit take a new one from the values just saved.
        m_rows[i]->loaded.reset();
    }
    m_deleted.clear();
    m_deleted.shrink_to_fit();
}
