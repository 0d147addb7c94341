#pragma once
// The editor's item rows: PluRow (120 texts indexed by PLU field number) in creation order, and the
// row index from department and PLU number to the row's position.
//
// One key everywhere: a row is indexed under its department and its PLU number, so items of
// different departments with the same number never collide. The grid and the transfers reach a row
// through the grid item that shows it, not through the index.
#include "common/plu/PluRow.h"
#include "common/plu/PluRowIndex.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class CPluRows {
public:
    std::size_t Count() const { return m_rows.size(); }
    PluRow& At(std::size_t position) { return *m_rows[position]; }
    const PluRow& At(std::size_t position) const { return *m_rows[position]; }
    // Appends a row (not indexed); returns its position.
    std::size_t Append(PluRow row);
    void Reserve(std::size_t count) { m_rows.reserve(count); }
    // The position of a row object, or -1 when it is not one of these rows.
    long PositionOf(const PluRow* row) const;
    // Frees the rows at the given positions (any order, repeats ignored) in one pass, keeping the
    // order of the others; the index is not touched (rebuild it).
    void Erase(const std::vector<std::size_t>& positions);

    void Index(int department, int pluNumber, int position) { m_index.Set(department, pluNumber, position); }
    void Remove(int department, int pluNumber) { m_index.Remove(department, pluNumber); }
    int Lookup(int department, int pluNumber) const { return m_index.Lookup(department, pluNumber); }
    // Empties the index and adds every row, from the last to the first, under its department (as
    // `departmentOf` reads it) and its PLU number (field 2 read as an integer).
    void Rebuild(const std::function<int(const PluRow&)>& departmentOf);
    void Clear(); // frees every row and empties the index
    std::size_t IndexSize() const { return m_index.Size(); }

private:
    std::vector<std::unique_ptr<PluRow>> m_rows;
    CPluRowIndex m_index;
};
