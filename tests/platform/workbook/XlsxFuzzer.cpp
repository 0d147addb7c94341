// libFuzzer entry: arbitrary bytes as a workbook file (the .xlsx reader, and .xls when the bytes
// start like a compound file). Every sheet's header range and used range are read, under small
// limits so that a run never grows large; a WorkbookError is the expected answer to bad input.
#include "tests/platform/workbook/WorkbookFuzzing.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = nvfuzz::ScratchFile("xlsx");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    nvfuzz::ReadWorkbook(path, 8);
    return 0;
}
