#pragma once
// CTableStore: the data manager's code-table record lists, one per record kind (TableRecords.h).
// A list is filled as a whole: by its database loader, by the global-discount loader, or by an
// editor plug-in's hand-over; each replaces what the list held.
//
// The database loaders run the kind's statement and read one zero-filled record per row through
// the kind's column table: numbers keep their low bytes (32-bit fields the whole value); texts lose
// trailing white space and are cut to the field width without splitting a character; dates and
// times give 255 in each byte when NULL; a column the table lacks reads as NULL. The discount
// sequence counts the records from 1.
#include "common/include/TableRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

class CADODatabase;
class CCaptionReader;

class CTableStore {
public:
    void Clear(TableKind kind);
    void ClearAll();
    // Replaces a list by copies of `count` records of the kind's size.
    void Replace(TableKind kind, const void* const* records, std::size_t count);
    void Append(TableKind kind, const void* record);

    std::size_t Count(TableKind kind) const { return List(kind).size() / TableKindOf(kind).recordSize; }
    const uint8_t* Record(TableKind kind, std::size_t i) const
    {
        return List(kind).data() + i * TableKindOf(kind).recordSize;
    }
    // A copy of record i of a kind (T is the kind's record type).
    template <class T> T At(TableKind kind, std::size_t i) const
    {
        T out;
        static_assert(std::is_trivially_copyable_v<T>);
        std::memcpy(&out, Record(kind, i),
                    sizeof out < TableKindOf(kind).recordSize ? sizeof out : TableKindOf(kind).recordSize);
        return out;
    }

    // The statement a database loader runs.
    static std::string QueryOf(TableKind kind);
    // Loads one kind from the main database (every kind but the global discounts). The list is
    // emptied first, also when nothing can be read. A record with a date the record cannot hold
    // (a year outside 2000 to 2254) is left out, and the user is told which. Returns 1.
    int LoadTable(CADODatabase& db, TableKind kind);
    // The three global discounts from VrkGlobal.ini ([DISCOUNT_WEIGHT], [DISCOUNT_COUNT],
    // [DISCOUNT_PCS]; caption file kind 122). Returns 1.
    int LoadGlobalDiscount(const CCaptionReader& captions);

    // The text rule of the record fields: `text` without trailing white space, cut to `width`
    // bytes on a character boundary, copied to `field`; the rest of the field zero.
    static void PutText(uint8_t* field, std::size_t width, const std::string& text);

private:
    std::vector<uint8_t>& List(TableKind kind) { return m_lists[static_cast<std::size_t>(kind)]; }
    const std::vector<uint8_t>& List(TableKind kind) const { return m_lists[static_cast<std::size_t>(kind)]; }

    std::array<std::vector<uint8_t>, TABLE_KIND_COUNT> m_lists;
};
