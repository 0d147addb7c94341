// libFuzzer entry: the records of an .xls workbook stream inside a valid compound file. The input is
// the stream itself (what the byte-level .xls target reaches only through the file's sector tables);
// the harness lays it out as a compound file (CompoundFileBuilder.h) and opens it through
// the same entry as a file from disk. The first input byte chooses the stream's name: "Workbook" (the
// binary format of Excel 97 and later) or "Book" (Excel 5/95).
#include "tests/platform/workbook/CompoundFileBuilder.h"
#include "tests/platform/workbook/WorkbookFuzzing.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    static const std::string path = nvfuzz::ScratchFile("xls-records");
    const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string file = nvtest::CompoundFile(stream, (data[0] & 1) ? "Book" : "Workbook");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    nvfuzz::ReadWorkbook(path, 8);
    return 0;
}
