#pragma once
// The tests' own PX300 reply frames and little-endian helpers, without GoogleTest, so that the fuzz
// targets use the same encoder (checked against literal byte vectors in FrameCodecTest).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void Le16(Bytes& b, std::size_t off, uint32_t v)
{
    if (b.size() < off + 2)
        b.resize(off + 2);
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
}
inline void Le32(Bytes& b, std::size_t off, uint32_t v)
{
    if (b.size() < off + 4)
        b.resize(off + 4);
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(v >> (8 * i));
}
inline uint16_t R16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t R32(const uint8_t* p)
{
    return uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24));
}
inline std::string Text(const uint8_t* p, std::size_t max = 32)
{
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), max));
}

// A reply frame as the device sends it: T L addr ',' N ':' data ':' ck CR.
inline Bytes ReplyFrameBytes(char type, char letter, const Bytes& data, uint32_t address = 0)
{
    Bytes f;
    f.push_back(uint8_t(type));
    f.push_back(uint8_t(letter));
    for (int i = 0; i < 4; ++i)
        f.push_back(uint8_t(address >> (8 * i)));
    f.push_back(',');
    f.push_back(uint8_t(data.size()));
    f.push_back(uint8_t(data.size() >> 8));
    f.push_back(':');
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(':');
    unsigned sum = 0;
    for (std::size_t i = 2; i < f.size(); ++i)
        sum += f[i];
    f.push_back(uint8_t(sum));
    f.push_back('\r');
    return f;
}
// A 5-byte negative reply whose fifth data byte is `number`.
inline Bytes NakFrame(char letter, uint8_t number)
{
    return ReplyFrameBytes('N', letter, Bytes{0, 0, 0, 0, number});
}
