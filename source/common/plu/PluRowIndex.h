#pragma once
// CPluRowIndex: finds an item row by department and PLU number (the key "%d-%d" of both) and gives
// its position in the row list. Setting a key that exists replaces its position.
#include <cstdint>
#include <unordered_map>

class CPluRowIndex {
public:
    void Set(int dept, int plu, int position) { m_index[Key(dept, plu)] = position; }
    void Remove(int dept, int plu) { m_index.erase(Key(dept, plu)); }
    // The position, -1 when the key is not in the index.
    int Lookup(int dept, int plu) const
    {
        const auto it = m_index.find(Key(dept, plu));
        return it == m_index.end() ? -1 : it->second;
    }
    void Clear() { m_index.clear(); }
    // Room for `count` keys without growing the index on the way.
    void Reserve(std::size_t count) { m_index.reserve(count); }
    std::size_t Size() const { return m_index.size(); }

private:
    static uint64_t Key(int dept, int plu)
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(dept)) << 32) | static_cast<uint32_t>(plu);
    }
    std::unordered_map<uint64_t, int> m_index;
};
