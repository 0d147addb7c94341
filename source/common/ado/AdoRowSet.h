#pragma once
// AdoRowSet: the materialised rows of a recordset (shared by its clones). Values are kept in
// compact cells as the statement returned them (integer, real, text, blob, null) with texts and
// blobs in one arena; the declared column type turns a cell into a variant when it is read.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/ado/AdoBackend.h"
#include "common/ado/Variant.h"

namespace plat {
class DateTime;
}

// The allocator of the large row buffers: blocks of 4 MiB and more are mapped on their own and
// asked for huge pages, so that filling a buffer of some hundred MiB does not take a page fault
// every 4 KiB (which costs more than the copying itself); smaller ones come from malloc.
void* AdoAllocateRows(std::size_t bytes);
void AdoFreeRows(void* p, std::size_t bytes) noexcept;
template <class T> struct AdoRowAllocator {
    using value_type = T;
    AdoRowAllocator() = default;
    template <class U> AdoRowAllocator(const AdoRowAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AdoAllocateRows(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { AdoFreeRows(p, n * sizeof(T)); }
    template <class U> bool operator==(const AdoRowAllocator<U>&) const noexcept { return true; }
};

// Case-insensitive (ASCII) hash and equality, with lookups by string_view.
struct AdoNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept;
};
struct AdoNameEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

struct AdoRowSet {
    std::vector<AdoColumn> columns; // the columns shown
    // Each row's identity (hidden columns read beside the shown ones; idCount per row) and the
    // table it is written back to; no table when the rows cannot be written (readOnlyReason says why).
    std::size_t idCount = 0;
    std::vector<AdoCell, AdoRowAllocator<AdoCell>> idCells;
    std::string writeTable;
    std::vector<std::string> idColumns; // the identity's expressions in that table
    std::string readOnlyReason;
    // Column names without regard to case: open addressing over (hash, column) slots.
    std::vector<std::pair<std::size_t, int>> nameSlots;
    bool sameNames = false; // two columns share a name (then the first one is found)
    std::vector<AdoCell, AdoRowAllocator<AdoCell>> cells; // rowCount * columns.size()
    std::vector<char, AdoRowAllocator<char>> arena;
    std::vector<std::uint8_t> deleted;
    std::size_t rowCount = 0;

    // Rows read in place from the engine's client (columns then identity); cells hold no rows then.
    std::shared_ptr<const AdoRowSource> base;

    std::size_t ColumnCount() const { return columns.size(); }
    int Find(std::string_view name) const; // -1 when absent
    // Find, trying the column at `hint` first; `hint` becomes the next column (names are mostly
    // read in column order).
    int Find(std::string_view name, std::size_t& hint) const;
    void AddColumn(AdoColumn c);
    AdoCell Cell(std::size_t row, std::size_t col) const
    {
        return base ? base->Cell(row, col) : cells[row * columns.size() + col];
    }
    AdoCell IdCell(std::size_t row, std::size_t k) const
    {
        return base ? base->Cell(row, columns.size() + k) : idCells[row * idCount + k];
    }
    // Copies rows read in place into cells of their own, as any change needs (no-op otherwise).
    void Own();
    // Adds an empty row (all null) at the end.
    void AddRow();

    // Reads every row of a prepared statement (columns taken from it first; its last `hidden`
    // columns are the rows' identity); throws what the statement throws.
    void Load(AdoStatement& stmt, std::size_t hidden = 0);
    void LoadColumns(const AdoStatement& stmt, std::size_t hidden = 0);
    void LoadRow(const AdoStatement& stmt, std::size_t row); // replaces an existing row's values
    // Appends a row of variants (stored the way BindVariant stores them).
    void AppendRow(const std::vector<Variant>& values);
    void SetCell(std::size_t row, std::size_t col, const Variant& v);

    Variant Value(std::size_t row, std::size_t col) const;
    // The text form (as GetFieldValue into text); false for currency and the like.
    bool Text(std::size_t row, std::size_t col, std::string& out, const std::string& dateFormat) const;
    std::string_view Bytes(const AdoCell& c) const
    {
        return c.external ? std::string_view(reinterpret_cast<const char*>(c.off), c.len)
                          : std::string_view(arena.data() + c.off, c.len);
    }
    std::size_t ActualSize(std::size_t row, std::size_t col) const;

    bool SaveXml(const std::string& path, std::string& error) const;
    static bool LoadXml(const std::string& path, AdoRowSet& out, std::string& error);

private:
    std::uint64_t Store(const void* data, std::size_t len);
};

// Converts a stored cell to a variant by the column's declared variant type.
Variant CellToVariant(const AdoCell& c, std::uint16_t vt, std::string_view bytes);
// Compares two values for sorting and searching: nulls first, numbers and dates by value,
// texts without regard to (ASCII) case. Mixed text/number compares as numbers when the text is one.
int CompareVariants(const Variant& a, const Variant& b);
