// libFuzzer entry: the records of an .xls workbook stream inside a valid compound file. The input is
// the stream itself (what the byte-level .xls target reaches only through the file's sector tables);
// the harness lays it out as a version 3 compound file (FAT, one directory sector, the stream's
// sectors; a small-stream cutoff of 0 so that no stream goes to the mini stream) and opens it through
// the same entry as a file from disk. The first input byte chooses the stream's name: "Workbook" (the
// binary format of Excel 97 and later) or "Book" (Excel 5/95).
#include "tests/platform/workbook/WorkbookFuzzing.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSector = 0xFFFFFFFD;
constexpr std::size_t kSector = 512;

void Put16(std::string& s, std::size_t at, std::uint16_t v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A directory entry: name, type (5 root, 2 stream), child, start sector, size.
void Entry(std::string& dir, std::size_t e, const std::string& name, unsigned type, std::uint32_t child,
           std::uint32_t start, std::uint32_t size)
{
    const std::size_t at = 128 * e;
    for (std::size_t i = 0; i < name.size(); ++i)
        Put16(dir, at + 2 * i, static_cast<unsigned char>(name[i]));
    Put16(dir, at + 0x40, static_cast<std::uint16_t>(2 * (name.size() + 1)));
    dir[at + 0x42] = static_cast<char>(type);
    dir[at + 0x43] = 1; // black
    Put32(dir, at + 0x44, kFree);
    Put32(dir, at + 0x48, kFree);
    Put32(dir, at + 0x4C, child);
    Put32(dir, at + 0x74, start);
    Put32(dir, at + 0x78, size);
}

// The compound file that holds `stream` under `name`.
std::string CompoundFile(const std::string& stream, const std::string& name)
{
    const std::size_t streamSectors = (stream.size() + kSector - 1) / kSector;
    std::size_t fatSectors = 1;
    while (fatSectors * (kSector / 4) < fatSectors + 1 + streamSectors)
        ++fatSectors;
    // Header, then FAT sectors 0.., the directory, the stream.
    std::string file(kSector * (1 + fatSectors + 1 + streamSectors), '\0');
    static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    file.replace(0, 8, reinterpret_cast<const char*>(kSignature), 8);
    Put16(file, 0x18, 0x3E);
    Put16(file, 0x1A, 3);
    Put16(file, 0x1C, 0xFFFE);
    Put16(file, 0x1E, 9);
    Put16(file, 0x20, 6);
    Put32(file, 0x2C, static_cast<std::uint32_t>(fatSectors));
    const auto dirSector = static_cast<std::uint32_t>(fatSectors);
    Put32(file, 0x30, dirSector);
    Put32(file, 0x38, 0); // small-stream cutoff: every stream in regular sectors
    Put32(file, 0x3C, kEnd);
    Put32(file, 0x40, 0);
    Put32(file, 0x44, kEnd);
    Put32(file, 0x48, 0);
    for (std::size_t i = 0; i < 109; ++i)
        Put32(file, 0x4C + 4 * i, i < fatSectors ? static_cast<std::uint32_t>(i) : kFree);

    std::string fat(fatSectors * kSector, '\xFF');
    for (std::size_t i = 0; i < fatSectors; ++i)
        Put32(fat, 4 * i, kFatSector);
    Put32(fat, 4 * dirSector, kEnd);
    const std::uint32_t first = dirSector + 1;
    for (std::size_t i = 0; i < streamSectors; ++i)
        Put32(fat, 4 * (first + i), i + 1 < streamSectors ? static_cast<std::uint32_t>(first + i + 1) : kEnd);
    file.replace(kSector, fat.size(), fat);

    std::string dir(kSector, '\0');
    Entry(dir, 0, "Root Entry", 5, 1, kEnd, 0);
    Entry(dir, 1, name, 2, kFree, streamSectors ? first : kEnd, static_cast<std::uint32_t>(stream.size()));
    for (std::size_t e = 2; e < 4; ++e) {
        Put32(dir, 128 * e + 0x44, kFree);
        Put32(dir, 128 * e + 0x48, kFree);
        Put32(dir, 128 * e + 0x4C, kFree);
    }
    file.replace(kSector * (1 + dirSector), kSector, dir);
    file.replace(kSector * (1 + first), stream.size(), stream);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    static const std::string path = nvfuzz::ScratchFile("xls-records");
    const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string file = CompoundFile(stream, (data[0] & 1) ? "Book" : "Workbook");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    nvfuzz::ReadWorkbook(path, 8);
    return 0;
}
