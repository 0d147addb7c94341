#pragma once
// The PX300's item data block and where each of its bytes sits in the PLU transfer record: the PX300
// interpreter copies records to and from item frames by this table, and the item editor learns from
// it which item fields a PX300 keeps (an update from such a scale changes those and no others).
//
// {block offset, width, record offset}; 16- and 32-bit values keep their little-endian order. The
// block is 149 bytes; from firmware 10.32 on a tail of 16 bytes follows (fields 103 to 106).
#include <cstdint>

struct Px300BlockField {
    uint16_t blockOff;
    uint16_t width;
    uint16_t recordOff;
};

inline constexpr Px300BlockField kPx300ItemBlock[] = {
    {0, 2, 0},      {2, 4, 2},      {6, 1, 6},     {7, 40, 7},    {47, 40, 108}, {87, 5, 209},
    {92, 2, 310},   {94, 2, 413},   {96, 2, 415},  {98, 2, 417},  {100, 1, 419}, {101, 4, 420},
    {105, 4, 435},  {109, 2, 439},  {111, 1, 441}, {112, 1, 442}, {113, 4, 443}, {117, 1, 451},
    {118, 2, 5527}, {120, 1, 5532}, {121, 4, 453}, {125, 1, 457}, {126, 2, 467}, {128, 2, 469},
    {130, 2, 473},  {132, 2, 475},  {134, 1, 477}, {135, 4, 479}, {139, 1, 483}, {140, 2, 487},
    {142, 2, 5362}, {144, 2, 493},  {146, 1, 495},
};
inline constexpr Px300BlockField kPx300LongBlockTail = {149, 16, 5533}; // nField103 .. nField106

// The firmware sends the long block (the tail too).
constexpr bool Px300HasLongBlock(int32_t versionMajor, int32_t versionMinor)
{
    const auto major = static_cast<uint32_t>(versionMajor);
    return major > 10 || (major == 10 && versionMinor >= 32);
}

// Some byte of record bytes [recordOff, recordOff + size) travels in a PX300 item frame.
constexpr bool Px300CarriesRecordBytes(unsigned recordOff, unsigned size, bool longBlock)
{
    auto overlaps = [&](const Px300BlockField& f) {
        return recordOff < unsigned(f.recordOff) + f.width && unsigned(f.recordOff) < recordOff + size;
    };
    for (const Px300BlockField& f : kPx300ItemBlock)
        if (overlaps(f))
            return true;
    return longBlock && overlaps(kPx300LongBlockTail);
}
