#pragma once
// The small item structure of the item editor's tests and fuzz targets, and the DATAOPTION.INI
// that shows all of its fields (no test framework here).
#include "Orlenta/items/PluFieldDef.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orltest {

inline PluFieldDef Def(int field, char storage, const char* caption, int maximum = 0, int decimals = 0,
                       int size = 0)
{
    PluFieldDef d;
    d.identifier = static_cast<std::uint16_t>(field);
    d.caption = caption;
    d.pValue = static_cast<std::uint16_t>(field);
    d.fieldNo = static_cast<std::uint16_t>(field);
    d.storageType = storage;
    d.maximum = maximum;
    d.decimals = static_cast<std::uint8_t>(decimals);
    d.length = static_cast<std::uint16_t>(size);
    d.modelUse = "111111111";
    return d;
}

// A small structure: department, PLU number, type, unit, price, group, name, ingredient, a second
// name line, a sell-by date, a fixed weight, a weight-or-count.
inline std::vector<PluFieldDef> SmallStructure()
{
    return {Def(1, 'L', "Dept"),
            Def(2, 'L', "PLU No", 999999),
            Def(4, 'B', "Type"),
            Def(5, 'B', "Unit"),
            Def(6, 'L', "Price", 9999999),
            Def(9, 'B', "Group"),
            Def(10, 'S', "Name", 0, 0, 40),
            Def(25, 'W', "Ingredient"),
            Def(30, 'S', "Name 2", 0, 0, 40),
            Def(16, 'L', "Sell-by date", 999999),
            Def(13, 'L', "Weight", 99999),
            Def(103, 'L', "Quantity", 999999)};
}

// DATAOPTION.INI that lists every field of the small structure as used.
inline std::string DataOptionForAll(const std::vector<PluFieldDef>& defs)
{
    std::string text =
        "[FILE_INFO]\nFILE_VER=1\nMODEL_LIST=1200\n[PLU_STRUCTURE_1200]\nPLU_STRUCTURE_ITEM_COUNT=" +
        std::to_string(defs.size()) + "\n";
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        text +=
            "PLU_FIELD" + n + "_CODE=" + std::to_string(defs[i].fieldNo) + "\nPLU_FIELD" + n + "_LEVEL=1\n";
    }
    return text;
}

} // namespace orltest
