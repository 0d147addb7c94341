// libFuzzer entry: arbitrary bytes as a workbook file (the .xlsx reader, and .xls when the bytes
// start like a compound file). Every sheet's header range and used range are read, under small
// limits so that a run never grows large; a WorkbookError is the expected answer to bad input.
#include "platform/workbook/Workbook.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        char name[] = "/tmp/nv-fuzz-xlsx-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0)
            ::close(fd);
        return std::string(name);
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    plat::WorkbookLimits limits;
    limits.maxPartBytes = 8u << 20;
    limits.maxTotalBytes = 32u << 20;
    limits.maxCells = 100000;
    try {
        auto book = plat::Workbook::Open(path, limits);
        for (int s = 1; s <= book->SheetCount() && s <= 8; ++s) {
            (void)book->SheetName(s);
            const plat::CellRange header = book->ReadRange(s, 1, 1, 1, 78);
            (void)header.At(1, 1);
            const plat::CellRange used = book->UsedRange(s);
            for (const auto& e : used.Entries())
                (void)plat::DateSerialText(e.cell.number);
        }
    } catch (const plat::WorkbookError&) {
    }
    return 0;
}
