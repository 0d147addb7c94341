#pragma once
// The lookup structures of a definition table: record id to owned record, and record name to id.
// Both are open-addressing tables in one array each (no allocation per entry) that keep their
// storage when emptied, so loading the same files again allocates nothing for them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

struct _recordhead;

// Record id to the record it owns. The first record of an id stays.
class CRecordIndex {
public:
    using Deleter = void (*)(_recordhead*);

    CRecordIndex() = default;
    ~CRecordIndex() { Clear(); }
    CRecordIndex(const CRecordIndex&) = delete;
    CRecordIndex& operator=(const CRecordIndex&) = delete;

    std::size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    _recordhead* Find(int32_t id) const;
    // Takes ownership; false (and the record deleted) when the id already has a record.
    bool Insert(int32_t id, _recordhead* record, Deleter deleter);
    // Deletes every record; the slots stay allocated.
    void Clear();

private:
    struct Entry {
        _recordhead* record;
        Deleter deleter;
    };
    struct Slot {
        int32_t id = 0;
        uint32_t entry = 0; // 1 + index into m_entries; 0: free slot
    };
    std::size_t Home(uint32_t hash) const;
    void Grow();

    std::vector<Slot> m_slots;    // a power of two in size, at most 70 % full
    std::vector<Entry> m_entries; // in the order of insertion (emptied in that order, too)
    unsigned m_shift = 64;        // 64 - log2(slot count)
};

// Record name to id; names are copied into blocks the index owns.
class CNameIndex {
public:
    CNameIndex() = default;
    CNameIndex(const CNameIndex&) = delete;
    CNameIndex& operator=(const CNameIndex&) = delete;

    std::size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    // Enters the name or points it to another id.
    void Set(std::string_view name, int32_t id);
    bool Find(std::string_view name, int32_t& id) const;
    // Forgets every name; the slots and the text blocks stay allocated.
    void Clear();

private:
    struct Entry {
        const char* text;
        uint32_t size;
        int32_t id;
    };
    struct Slot {
        uint32_t hash = 0;
        uint32_t entry = 0; // 1 + index into m_entries; 0: free slot
    };
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
    };
    static uint32_t Hash(std::string_view name);
    std::size_t Home(uint32_t hash) const;
    const char* Store(std::string_view name);
    void Grow();

    std::vector<Slot> m_slots;    // a power of two in size, at most 70 % full
    std::vector<Entry> m_entries; // in the order of insertion
    unsigned m_shift = 64;        // 64 - log2(slot count)
    std::vector<Block> m_blocks;
    std::size_t m_block = 0; // block being filled
    std::size_t m_used = 0;  // bytes used in it
};
