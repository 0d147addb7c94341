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

    std::size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    _recordhead* Find(int32_t id) const;
    // Takes ownership; false (and the record deleted) when the id already has a record.
    bool Insert(int32_t id, _recordhead* record, Deleter deleter);
    // Deletes every record; the slots stay allocated.
    void Clear();

private:
    struct Slot {
        _recordhead* record = nullptr; // null: free slot
        Deleter deleter = nullptr;
        int32_t id = 0;
    };
    std::size_t Home(int32_t id) const;
    void Grow();

    std::vector<Slot> m_slots; // a power of two in size, at most half full
    std::size_t m_size = 0;
};

// Record name to id; names are copied into blocks the index owns.
class CNameIndex {
public:
    CNameIndex() = default;
    CNameIndex(const CNameIndex&) = delete;
    CNameIndex& operator=(const CNameIndex&) = delete;

    std::size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    // Enters the name or points it to another id.
    void Set(std::string_view name, int32_t id);
    bool Find(std::string_view name, int32_t& id) const;
    // Forgets every name; the slots and the text blocks stay allocated.
    void Clear();

private:
    struct Slot {
        const char* text = nullptr;
        uint32_t size = 0;
        uint32_t hash = 0;
        int32_t id = 0;
        bool used = false;
    };
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
    };
    static uint32_t Hash(std::string_view name);
    const char* Store(std::string_view name);
    void Grow();

    std::vector<Slot> m_slots; // a power of two in size, at most half full
    std::size_t m_size = 0;
    std::vector<Block> m_blocks;
    std::size_t m_block = 0; // block being filled
    std::size_t m_used = 0;  // bytes used in it
};
