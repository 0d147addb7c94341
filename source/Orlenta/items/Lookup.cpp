/*
 * Keeps keys in insertion order with a hash map for each direction; the code-to-key map is
 * maintained while keys are only added and rebuilt on demand after a code changes.
 */
#include "Orlenta/items/Lookup.h"

void CLookup::Clear()
{
    m_keys.clear();
    m_byKey.clear();
    m_byCode.clear();
    m_reverseStale = false;
}

void CLookup::Add(const std::string& key, const std::string& code)
{
    auto [it, inserted] = m_byKey.try_emplace(key, code);
    if (inserted) {
        m_keys.push_back(key);
        if (!m_reverseStale)
            m_byCode.try_emplace(code, m_keys.size() - 1);
        return;
    }
    if (it->second != code) {
        it->second = code;
        m_reverseStale = true; // the old code may now belong to a later key
    }
}

const std::string* CLookup::CodeOf(const std::string& key) const
{
    auto it = m_byKey.find(key);
    return it == m_byKey.end() ? nullptr : &it->second;
}

const std::string* CLookup::KeyOf(const std::string& code) const
{
    // If A and B both carry 1 and A is changed to 2, code 1 must now find B, which only a rebuild
    // discovers.
    if (m_reverseStale)
        RebuildReverse();
    auto it = m_byCode.find(code);
    return it == m_byCode.end() ? nullptr : &m_keys[it->second];
}

void CLookup::RebuildReverse() const
{
    m_byCode.clear();
    // Going in insertion order, try_emplace lets the first key of a code win.
    for (std::size_t i = 0; i < m_keys.size(); ++i)
        m_byCode.try_emplace(m_byKey.at(m_keys[i]), i);
    m_reverseStale = false;
}
