#pragma once
// Lays out a version 3 compound file around one workbook stream: the header, the allocation table
// (FAT), one directory sector (the root and the stream) and the stream's sectors, with a
// small-stream cutoff of 0 so that the stream never goes to the mini stream. The crafted-workbook
// tests and the records fuzzer build their .xls files with it.
#include <cstdint>
#include <string>

namespace nvtest {

namespace cfb {

constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSector = 0xFFFFFFFD;
constexpr std::size_t kSector = 512;

inline void Put16(std::string& s, std::size_t at, std::uint16_t v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

inline void Put32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A directory entry: name, type (5 root, 2 stream), child, start sector, size; `nameBytes` is the
// name length field as written (0: the name's own, with its terminator).
inline void Entry(std::string& dir, std::size_t e, const std::string& name, unsigned type,
                  std::uint32_t child, std::uint32_t start, std::uint32_t size, std::uint16_t nameBytes = 0)
{
    const std::size_t at = 128 * e;
    for (std::size_t i = 0; i < name.size(); ++i)
        Put16(dir, at + 2 * i, static_cast<unsigned char>(name[i]));
    Put16(dir, at + 0x40, nameBytes ? nameBytes : static_cast<std::uint16_t>(2 * (name.size() + 1)));
    dir[at + 0x42] = static_cast<char>(type);
    dir[at + 0x43] = 1; // black
    Put32(dir, at + 0x44, kFree);
    Put32(dir, at + 0x48, kFree);
    Put32(dir, at + 0x4C, child);
    Put32(dir, at + 0x74, start);
    Put32(dir, at + 0x78, size);
}

} // namespace cfb

// The compound file that holds `stream` under `name` ("Workbook" or "Book"). `rootNameBytes`, when
// not 0, is written as the root entry's name length (a damaged directory).
inline std::string CompoundFile(const std::string& stream, const std::string& name = "Workbook",
                                std::uint16_t rootNameBytes = 0)
{
    using namespace cfb;
    const std::size_t streamSectors = (stream.size() + kSector - 1) / kSector;
    std::size_t fatSectors = 1;
    while (fatSectors * (kSector / 4) < fatSectors + 1 + streamSectors)
        ++fatSectors;
    std::size_t difatSectors = 0; // the FAT's sectors past the 109 the header lists
    while (fatSectors > 109 + difatSectors * (kSector / 4 - 1)) {
        ++difatSectors;
        while (fatSectors * (kSector / 4) < fatSectors + difatSectors + 1 + streamSectors)
            ++fatSectors;
    }
    // Header, then FAT sectors 0.., DIFAT sectors, the directory, the stream.
    std::string file(kSector * (1 + fatSectors + difatSectors + 1 + streamSectors), '\0');
    static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    file.replace(0, 8, reinterpret_cast<const char*>(kSignature), 8);
    Put16(file, 0x18, 0x3E);
    Put16(file, 0x1A, 3);
    Put16(file, 0x1C, 0xFFFE);
    Put16(file, 0x1E, 9);
    Put16(file, 0x20, 6);
    Put32(file, 0x2C, static_cast<std::uint32_t>(fatSectors));
    const auto firstDifat = static_cast<std::uint32_t>(fatSectors);
    const auto dirSector = static_cast<std::uint32_t>(fatSectors + difatSectors);
    Put32(file, 0x30, dirSector);
    Put32(file, 0x38, 0); // small-stream cutoff: every stream in regular sectors
    Put32(file, 0x3C, kEnd);
    Put32(file, 0x40, 0);
    Put32(file, 0x44, difatSectors ? firstDifat : kEnd);
    Put32(file, 0x48, static_cast<std::uint32_t>(difatSectors));
    for (std::size_t i = 0; i < 109; ++i)
        Put32(file, 0x4C + 4 * i, i < fatSectors ? static_cast<std::uint32_t>(i) : kFree);
    for (std::size_t d = 0; d < difatSectors; ++d) {
        std::string sector(kSector, '\xFF');
        const std::size_t per = kSector / 4 - 1;
        for (std::size_t i = 0; i < per; ++i) {
            const std::size_t fat = 109 + d * per + i;
            if (fat < fatSectors)
                Put32(sector, 4 * i, static_cast<std::uint32_t>(fat));
        }
        Put32(sector, 4 * per, d + 1 < difatSectors ? static_cast<std::uint32_t>(firstDifat + d + 1) : kEnd);
        file.replace(kSector * (1 + firstDifat + d), kSector, sector);
    }

    std::string fat(fatSectors * kSector, '\xFF');
    for (std::size_t i = 0; i < fatSectors; ++i)
        Put32(fat, 4 * i, kFatSector);
    for (std::size_t d = 0; d < difatSectors; ++d)
        Put32(fat, 4 * (firstDifat + d), 0xFFFFFFFC); // a DIFAT sector
    Put32(fat, 4 * dirSector, kEnd);
    const std::uint32_t first = dirSector + 1;
    for (std::size_t i = 0; i < streamSectors; ++i)
        Put32(fat, 4 * (first + i), i + 1 < streamSectors ? static_cast<std::uint32_t>(first + i + 1) : kEnd);
    file.replace(kSector, fat.size(), fat);

    std::string dir(kSector, '\0');
    Entry(dir, 0, "Root Entry", 5, 1, kEnd, 0, rootNameBytes);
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

} // namespace nvtest
