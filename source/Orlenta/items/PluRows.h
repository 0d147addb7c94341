#pragma once
// The editor's item rows: PluRow (120 texts indexed by PLU field number) in creation order, and the
// row index from department and PLU number to the row's position.
//
// One key everywhere: a row is indexed under its department and its PLU number, so items of
// different departments with the same number never collide. The grid and the transfers reach a row
// through the grid item that shows it, not through the index.
//
// The rows also know what the editor changed since they were read from the item database, so that
// a save writes those changes and nothing else (other programs write the same table meanwhile):
// - a row read from the database keeps its origin: the table row it came from (SQLite's rowid) and
//   the key it had there;
// - a row is changed only through Edit, which keeps a copy of its values as read before the first
//   change (rows never changed keep no copy);
// - a row of the database that the editor removes (Erase, Clear) is kept as a deletion.
// After a save, Settle makes what was written the rows' new starting point.
#include "common/plu/PluRow.h"
#include "common/plu/PluRowIndex.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CPluRows {
public:
    // Where a row came from in the item table: its rowid (0: not from the table, a new item) and
    // the department and PLU number stored there.
    struct Origin {
        std::int64_t id = 0;
        int department = 0;
        int plu = 0;
    };

    CPluRows() = default;
    CPluRows(CPluRows&&) noexcept = default;
    CPluRows& operator=(CPluRows&&) noexcept = default;

    std::size_t Count() const { return m_rows.size(); }
    const PluRow& At(std::size_t position) const { return *m_rows[position]; }
    // The row at `position` (or the row object `row`, which must be one of these rows) for a change:
    // the values as read are kept first, once.
    PluRow& Edit(std::size_t position);
    PluRow& Edit(const PluRow& row);
    // Appends a new item (not indexed); returns its position.
    std::size_t Append(PluRow row);
    // Appends a row read from the item table (not indexed); returns its position.
    std::size_t AppendLoaded(PluRow row, const Origin& origin);
    void Reserve(std::size_t count) { m_rows.reserve(count); }
    // The position of a row object, or -1 when it is not one of these rows.
    long PositionOf(const PluRow* row) const;
    // Frees the rows at the given positions (any order, repeats ignored) in one pass, keeping the
    // order of the others; the index is not touched (rebuild it). Rows read from the table are kept
    // as deletions.
    void Erase(const std::vector<std::size_t>& positions);

    void Index(int department, int pluNumber, int position) { m_index.Set(department, pluNumber, position); }
    void Remove(int department, int pluNumber) { m_index.Remove(department, pluNumber); }
    int Lookup(int department, int pluNumber) const { return m_index.Lookup(department, pluNumber); }
    // Empties the index and adds every row, from the last to the first, under its department (as
    // `departmentOf` reads it) and its PLU number (field 2 read as an integer).
    void Rebuild(const std::function<int(const PluRow&)>& departmentOf);
    // Frees every row and empties the index; rows read from the table are kept as deletions.
    void Clear();
    // Frees every row, empties the index and forgets every origin and deletion: the rows of another
    // database come next.
    void Forget();
    // Rows read from the table keep no origin any more: they are new items (the database they came
    // from is not the one they go to).
    void ForgetOrigins();
    // The rows of `other` (put aside, then given up) count as removed: their origins and deletions
    // become deletions of these rows.
    void TakeDeletionsOf(CPluRows& other);
    std::size_t IndexSize() const { return m_index.Size(); }

    // ---- what a save needs
    const Origin& OriginOf(std::size_t position) const { return m_rows[position]->origin; }
    // The row's values as read, or null when the editor has not changed it (or it is new).
    const PluRow* LoadedOf(std::size_t position) const { return m_rows[position]->loaded.get(); }
    // The table rows the editor removed.
    const std::vector<Origin>& Deletions() const { return m_deleted; }
    // After a save: each row's values become its values as read, its origin `origins[position]`
    // (same count as the rows), and no deletion is left.
    void Settle(const std::vector<Origin>& origins);

private:
    struct Held : PluRow {
        explicit Held(PluRow&& row) : PluRow(std::move(row)) {}
        Origin origin;
        std::unique_ptr<PluRow> loaded; // the values as read, kept from the first change
    };
    void KeepDeletion(Held& held);

    std::vector<std::unique_ptr<Held>> m_rows;
    std::vector<Origin> m_deleted;
    CPluRowIndex m_index;
};
