#include "SchedulerIndex.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

constexpr std::size_t kFirstSlots = 64;
constexpr std::size_t kBlockSize = 64 * 1024;

// Fibonacci hashing spreads runs of neighbouring ids over the whole table.
inline std::size_t Spread(uint32_t value, std::size_t mask)
{
    return static_cast<std::size_t>((value * 2654435769u) ^ (value >> 16)) & mask;
}

} // namespace

std::size_t CRecordIndex::Home(int32_t id) const
{
    return Spread(static_cast<uint32_t>(id), m_slots.size() - 1);
}

_recordhead* CRecordIndex::Find(int32_t id) const
{
    if (m_size == 0)
        return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = Home(id);; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (!s.record)
            return nullptr;
        if (s.id == id)
            return s.record;
    }
}

bool CRecordIndex::Insert(int32_t id, _recordhead* record, Deleter deleter)
{
    if ((m_size + 1) * 2 > m_slots.size())
        Grow();
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = Home(id);; i = (i + 1) & mask) {
        Slot& s = m_slots[i];
        if (!s.record) {
            s.record = record;
            s.deleter = deleter;
            s.id = id;
            ++m_size;
            return true;
        }
        if (s.id == id) {
            deleter(record);
            return false;
        }
    }
}

void CRecordIndex::Grow()
{
    std::vector<Slot> old(std::max(kFirstSlots, m_slots.size() * 2));
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& s : old) {
        if (!s.record)
            continue;
        std::size_t i = Home(s.id);
        while (m_slots[i].record)
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

void CRecordIndex::Clear()
{
    if (m_size == 0)
        return;
    for (Slot& s : m_slots) {
        if (s.record) {
            _recordhead* record = s.record;
            s.record = nullptr;
            s.deleter(record);
        }
    }
    m_size = 0;
}

uint32_t CNameIndex::Hash(std::string_view name)
{
    return static_cast<uint32_t>(std::hash<std::string_view>{}(name));
}

const char* CNameIndex::Store(std::string_view name)
{
    if (name.empty())
        return nullptr;
    for (;;) {
        if (m_block < m_blocks.size()) {
            Block& b = m_blocks[m_block];
            if (b.capacity - m_used >= name.size()) {
                char* p = b.data.get() + m_used;
                std::memcpy(p, name.data(), name.size());
                m_used += name.size();
                return p;
            }
            ++m_block;
            m_used = 0;
            continue;
        }
        const std::size_t capacity = std::max(kBlockSize, name.size());
        m_blocks.push_back(Block{std::make_unique<char[]>(capacity), capacity});
    }
}

void CNameIndex::Set(std::string_view name, int32_t id)
{
    if ((m_size + 1) * 2 > m_slots.size())
        Grow();
    const uint32_t hash = Hash(name);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = Spread(hash, mask);; i = (i + 1) & mask) {
        Slot& s = m_slots[i];
        if (!s.used) {
            s.text = Store(name);
            s.size = static_cast<uint32_t>(name.size());
            s.hash = hash;
            s.id = id;
            s.used = true;
            ++m_size;
            return;
        }
        if (s.hash == hash && std::string_view(s.text ? s.text : "", s.size) == name) {
            s.id = id;
            return;
        }
    }
}

bool CNameIndex::Find(std::string_view name, int32_t& id) const
{
    if (m_size == 0)
        return false;
    const uint32_t hash = Hash(name);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = Spread(hash, mask);; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (!s.used)
            return false;
        if (s.hash == hash && std::string_view(s.text ? s.text : "", s.size) == name) {
            id = s.id;
            return true;
        }
    }
}

void CNameIndex::Grow()
{
    std::vector<Slot> old(std::max(kFirstSlots, m_slots.size() * 2));
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& s : old) {
        if (!s.used)
            continue;
        std::size_t i = Spread(s.hash, mask);
        while (m_slots[i].used)
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

void CNameIndex::Clear()
{
    if (m_size != 0)
        std::fill(m_slots.begin(), m_slots.end(), Slot());
    m_size = 0;
    m_block = 0;
    m_used = 0;
}
