#pragma once
// CPluTable: the data manager's item fields and items. The PLU structure table (at most
// kHostPluStructMax entries, read from the country's structure file), the item rows and the row
// index ("%d-%d" of department and PLU number -> position in the row list).
//
// Load reads PLU_DATA ("SELECT * FROM PLU_DATA ORDER BY ID001,ID002") guided by the structure
// table: numbers ('B', 'L', 'M', 'W') as their full 32-bit decimal text, a field of the linked kind
// as the display text of its code; texts ('S') trimmed on both sides; other storage types are not
// read. A column the table lacks reads as NULL. Load replaces the rows and the index, so loading
// again does not add the items a second time.
#include "common/plu/PluRow.h"
#include "common/plu/PluRowIndex.h"
#include "common/plu/PluStructFile.h"

#include <string>
#include <vector>

class CADODatabase;
class CDisplayMaps;
class CPluOptions;

class CPluTable {
public:
    // Reads the country's structure file below the program folder. False (table unchanged) when
    // there is none or it cannot be read.
    bool LoadPluStructure(const std::string& programFolder, const std::string& country);
    // Takes a structure as given, bounded as the file reader bounds it: entries whose field number
    // has no place in a row (0, above 119) are dropped, at most kHostPluStructMax are kept.
    void SetStructure(std::vector<PluStructEntry> entries);
    const std::vector<PluStructEntry>& Structure() const { return m_structure; }

    // Position of the entry whose list column (0 or more) or, with a negative list column, whose
    // field number (above 0) matches; -1 when none.
    int FindPluField(int listColumn, int fieldNo) const;

    // Replaces the rows and the index by PLU_DATA; nothing happens while the database is closed.
    // Returns the number of rows read.
    int LoadPluTable(CADODatabase& db, const CDisplayMaps& maps, const CPluOptions& options);

    std::vector<PluRow>& Rows() { return m_rows; }
    const std::vector<PluRow>& Rows() const { return m_rows; }
    const CPluRowIndex& Index() const { return m_index; }
    void IndexPluRow(int dept, int plu, int position) { m_index.Set(dept, plu, position); }
    void Clear();

private:
    std::vector<PluStructEntry> m_structure;
    std::vector<PluRow> m_rows;
    CPluRowIndex m_index;
};
