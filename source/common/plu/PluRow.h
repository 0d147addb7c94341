#pragma once
// PluRow: one item (PLU) as the data manager and the item editor hold it: 120 texts indexed by PLU
// field number, which is also the number nnn of the item table's column IDnnn. Field 1 is the
// department, field 2 the PLU number; field 0 is not used.
#include <array>
#include <cstddef>
#include <string>

inline constexpr std::size_t kPluRowFields = 120;

struct PluRow {
    std::array<std::string, kPluRowFields> field;
};
