#pragma once
// The editor's item rows: PluRow (120 texts indexed by PLU field number) in creation order, and the
// row index from the key "%d-%d" (department, PLU number) to the row's position.
//
// One key everywhere: every row is indexed under department 1 and its PLU number, the way the
// grid, the edits and the transfers find rows; a row's real department is a field like any other.
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct PluRow {
    static constexpr int kFieldCount = 120;
    std::array<std::string, kFieldCount> field;
    std::string& operator[](int fieldNumber) { return field[static_cast<std::size_t>(fieldNumber)]; }
    const std::string& operator[](int fieldNumber) const
    {
        return field[static_cast<std::size_t>(fieldNumber)];
    }
};

class CPluRows {
public:
    // The department every row is indexed under.
    static constexpr int kIndexDepartment = 1;

    std::size_t Count() const { return m_rows.size(); }
    PluRow& At(std::size_t position) { return *m_rows[position]; }
    const PluRow& At(std::size_t position) const { return *m_rows[position]; }
    // Appends a row (not indexed); returns its position.
    std::size_t Append(PluRow row);
    void Reserve(std::size_t count) { m_rows.reserve(count); }

    static std::string Key(int department, int pluNumber);
    void Index(int department, int pluNumber, int position);
    void Remove(int department, int pluNumber);
    int Lookup(int department, int pluNumber) const; // -1 when absent
    // Empties the index and adds every row, from the last to the first, under department 1 and
    // the row's PLU number (field 2 read as an integer).
    void Rebuild();
    void Clear(); // frees every row and empties the index
    std::size_t IndexSize() const { return m_index.size(); }

private:
    std::vector<std::unique_ptr<PluRow>> m_rows;
    std::unordered_map<std::string, int> m_index;
};
