/*
 * Implements two hash lookups with linear probing, one from ids to owned records and one from
 * names to ids. A slot holds the key or its hash plus a 1-based number into a dense entry vector,
 * so growing a table rearranges slots while the entries stay put. Insertion grows the table first
 * if needed, then walks from the home slot to a match or a free slot, and lookup takes the same
 * walk. Entries are removed only all at once, which is why a free slot proves that a key is
 * absent.
 */
#include "common/scheduler/SchedulerIndex.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

constexpr std::size_t kFirstSlots = 64;

// Tables grow before they are more than 70 % full.
inline bool Crowded(std::size_t entries, std::size_t slots)
{
    // With 64 slots, 44 entries pass (440 against 448) and 45 do not (450). With no slots, one
    // entry already counts as crowded, so the first insertion allocates. Some slot therefore stays
    // free, which is what ends the probe loops.
    return entries * 10 > slots * 7;
}
constexpr std::size_t kBlockSize = 64 * 1024;

// Fibonacci hashing: the high bits of the product spread runs of neighbouring values over the table.
inline std::size_t Spread(uint32_t value, unsigned shift)
{
    return static_cast<std::size_t>((static_cast<uint64_t>(value) * 0x9E3779B97F4A7C15ull) >> shift);
}

unsigned ShiftFor(std::size_t slots)
{
    // For 64 slots this gives 6 bits and a shift of 58, leaving products in the range 0 to 63.
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < slots)
        ++bits;
    return 64 - bits;
}

// Doubles the slots (to kFirstSlots at first) and enters every used slot again at the home of the
// hash `hashOf` gives for it.
template <class Slot, class HashOf> void Regrow(std::vector<Slot>& slots, unsigned& shift, HashOf hashOf)
{
    // Doubling from 64 keeps the size a power of two, which the mask below relies on.
    std::vector<Slot> old(std::max(kFirstSlots, slots.size() * 2));
    old.swap(slots);
    shift = ShiftFor(slots.size());
    const std::size_t mask = slots.size() - 1;
    for (const Slot& s : old) {
        if (s.entry == 0)
            continue;
        std::size_t i = Spread(hashOf(s), shift);
        // Keys in the old table are distinct, so a free slot is all that has to be found.
        while (slots[i].entry != 0)
            i = (i + 1) & mask;
        slots[i] = s;
    }
}

} // namespace

std::size_t CRecordIndex::Home(uint32_t hash) const
{
    return Spread(hash, m_shift);
}

_recordhead* CRecordIndex::Find(int32_t id) const
{
    // Also covers a table that was never allocated, where the mask would wrap around and m_shift
    // would still be 64, an undefined shift.
    if (m_entries.empty())
        return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = Home(static_cast<uint32_t>(id));; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (s.entry == 0)
            return nullptr;
        if (s.id == id)
            return m_entries[s.entry - 1].record;
    }
}

bool CRecordIndex::Insert(int32_t id, _recordhead* record, Deleter deleter)
{
    if (Crowded(m_entries.size() + 1, m_slots.size()))
        Grow();
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = Home(static_cast<uint32_t>(id));; i = (i + 1) & mask) {
        Slot& s = m_slots[i];
        if (s.entry == 0) {
            // The entry goes in first, so that the new size is its 1-based number and 0 keeps
            // meaning free.
            m_entries.push_back(Entry{record, deleter});
            s.id = id;
            s.entry = static_cast<uint32_t>(m_entries.size());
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
    Regrow(m_slots, m_shift, [](const Slot& s) { return static_cast<uint32_t>(s.id); });
}

void CRecordIndex::Clear()
{
    if (m_entries.empty())
        return;
    // Slots and entries are emptied before the deleters run, so a lookup made from a deleter finds
    // nothing instead of a dying record.
    std::fill(m_slots.begin(), m_slots.end(), Slot());
    std::vector<Entry> entries;
    entries.swap(m_entries);
    for (const Entry& e : entries)
        e.deleter(e.record);
    entries.clear();
    entries.swap(m_entries); // keeps the capacity for the next load
}

uint32_t CNameIndex::Hash(std::string_view name)
{
    return static_cast<uint32_t>(std::hash<std::string_view>{}(name));
}

std::size_t CNameIndex::Home(uint32_t hash) const
{
    return Spread(hash, m_shift);
}

const char* CNameIndex::Store(std::string_view name)
{
    // An empty name takes no block space; the comparisons turn the null back into "".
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
            // The rest of a block is given up when a name does not fit: with 65530 of 65536 bytes
            // used, a 10-byte name goes to the next block. Stored text never moves, so entry
            // pointers stay valid.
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
    if (Crowded(m_entries.size() + 1, m_slots.size()))
        Grow();
    const uint32_t hash = Hash(name);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = Home(hash);; i = (i + 1) & mask) {
        Slot& s = m_slots[i];
        if (s.entry == 0) {
            m_entries.push_back(Entry{Store(name), static_cast<uint32_t>(name.size()), id});
            s.hash = hash;
            s.entry = static_cast<uint32_t>(m_entries.size());
            return;
        }
        // Different names can share a 32-bit hash, so the text decides.
        if (s.hash == hash) {
            Entry& e = m_entries[s.entry - 1];
            if (std::string_view(e.text ? e.text : "", e.size) == name) {
                e.id = id;
                return;
            }
        }
    }
}

bool CNameIndex::Find(std::string_view name, int32_t& id) const
{
    if (m_entries.empty())
        return false;
    const uint32_t hash = Hash(name);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = Home(hash);; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (s.entry == 0)
            return false;
        if (s.hash == hash) {
            const Entry& e = m_entries[s.entry - 1];
            if (std::string_view(e.text ? e.text : "", e.size) == name) {
                id = e.id;
                return true;
            }
        }
    }
}

void CNameIndex::Grow()
{
    Regrow(m_slots, m_shift, [](const Slot& s) { return s.hash; });
}

void CNameIndex::Clear()
{
    if (!m_entries.empty())
        std::fill(m_slots.begin(), m_slots.end(), Slot());
    m_entries.clear();
    // Rewinds to the first block, so new names overwrite the old text.
    m_block = 0;
    m_used = 0;
}
