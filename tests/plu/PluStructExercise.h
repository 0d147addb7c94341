#pragma once
// Runs arbitrary bytes through the structure reader in both table sizes (corpus test and fuzzer).
#include "common/plu/PluStructFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace exercise {

inline void Run(const uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t max : {kHostPluStructMax, kEditorPluStructMax}) {
        const auto entries = CPluStructFile::Parse(text, max);
        if (entries.size() > max)
            std::abort();
        for (const PluStructEntry& e : entries) {
            if (e.fieldNo == 0 || e.fieldNo > 119 || e.caption.size() > kPluCaptionMax ||
                e.modelUse.size() > kPluModelCount)
                std::abort();
        }
    }
    PluStructEntry one;
    CPluStructFile::ParseLine(text, one);
}

} // namespace exercise
