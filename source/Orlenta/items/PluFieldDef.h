#pragma once
// PluFieldDef: one item field as the editor holds it — the field definition of the PLU structure
// file (the shared reader's PluStructEntry) plus whether the grid hides it for the current model.
#include "common/plu/PluStructFile.h"

#include <cstdint>

struct PluFieldDef : PluStructEntry {
    std::uint8_t hidden = 0; // 1 when the current scale model does not use the field
};
