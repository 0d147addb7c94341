#pragma once
// CRecordsetColumns: the columns a loader reads, found once per statement. A column the statement
// does not have reads as NULL on every row (without an error report), never as a value left from
// an earlier read. Reads go by column position where the name identifies one.
#include "platform/DateTime.h"

#include <string>
#include <vector>

class CADORecordset;

class CRecordsetColumns {
public:
    // Finds `names` in the open recordset `rs`.
    void Resolve(CADORecordset& rs, const std::vector<std::string>& names);
    bool IsMissing(std::size_t i) const { return m_columns[i].index == kMissing; }

    // Column i of the current row. NULL, a missing column and a value that is no number give 0.
    long Int(CADORecordset& rs, std::size_t i) const;
    // NULL and a missing column give "".
    std::string Text(CADORecordset& rs, std::size_t i) const;
    // The same into `out` (its storage is reused).
    void Text(CADORecordset& rs, std::size_t i, std::string& out) const;
    // NULL, a missing column and a value that is no date give an invalid value.
    plat::DateTime Date(CADORecordset& rs, std::size_t i) const;

private:
    static constexpr int kMissing = -1;
    static constexpr int kByName = -2; // present, read by its name
    struct Column {
        std::string name;
        int index = kMissing;
    };
    std::vector<Column> m_columns;
};
