#pragma once
// PluFieldDef: one item field as the editor holds it — the field definition of the PLU structure
// file plus what the editor adds to it (hidden in the grid, the grid column).
#include <cstdint>
#include <string>

struct PluFieldDef {
    std::uint16_t number = 0;      // i: the definition's own number; kept, not used to identify the field
    std::string caption;           // C: column heading (at most 63 bytes)
    std::uint8_t hidden = 0;       // 1 when the current model does not use the field
    std::uint16_t rawP = 0;        // P as read
    std::uint16_t fieldNumber = 0; // P without bit 15: index into the row, column "ID%03d"
    std::int32_t d = 0;            // D
    std::int32_t maximum = 0;      // M: largest value of a numeric field
    char storage = 0;              // S: 'B', 'W', 'L', 'M' number, 'S' text
    std::uint16_t size = 0;        // L: longest text
    std::uint8_t n = 0;            // N
    std::uint8_t decimals = 0;     // O
    std::uint16_t z = 0;           // Z
    std::uint16_t listColumn = 0;  // the field's column in the item grid, 0 when not shown
    std::string modelUse;          // U: one digit per scale model, in the order of g_strModelNames

    bool IsNumeric() const { return storage == 'B' || storage == 'W' || storage == 'L' || storage == 'M'; }
    bool IsText() const { return storage == 'S'; }
};
