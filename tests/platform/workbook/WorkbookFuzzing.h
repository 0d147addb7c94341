#pragma once
// What the workbook fuzzers share: a scratch file of their own and the reads every input gets.
#include "platform/workbook/Workbook.h"

#include <string>
#include <unistd.h>

namespace nvfuzz {

// A file of its own for this fuzzer process, "/tmp/nv-fuzz-<tag>-XXXXXX".
inline std::string ScratchFile(const std::string& tag)
{
    std::string name = "/tmp/nv-fuzz-" + tag + "-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd >= 0)
        ::close(fd);
    return name;
}

// Opens the workbook at `path` under small limits, so that a run never grows large, and reads the
// name, header range and used range of up to `maxSheets` sheets. A WorkbookError is the expected
// answer to bad input.
inline void ReadWorkbook(const std::string& path, int maxSheets)
{
    plat::WorkbookLimits limits;
    limits.maxPartBytes = 8u << 20;
    limits.maxTotalBytes = 32u << 20;
    limits.maxCells = 100000;
    try {
        auto book = plat::Workbook::Open(path, limits);
        for (int s = 1; s <= book->SheetCount() && s <= maxSheets; ++s) {
            (void)book->SheetName(s);
            const plat::CellRange header = book->ReadRange(s, 1, 1, 1, 78);
            (void)header.At(1, 1);
            const plat::CellRange used = book->UsedRange(s);
            for (const auto& e : used.Entries())
                (void)plat::DateSerialText(e.cell.number);
        }
    } catch (const plat::WorkbookError&) {
    }
}

} // namespace nvfuzz
