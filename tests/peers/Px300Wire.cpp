/*
 * Builds, checks and takes apart the printer's byte format with stateless functions. On the
 * receiving side ScanRequest goes first: it tells what the pending bytes begin with and how many
 * belong to it, so that exactly that many can be given to Decode. Encode lays out the same offsets
 * that Decode reads, and both use Checksum over the same range.
 */
#include "tests/peers/Px300Wire.h"

#include <algorithm>

uint8_t Px300Wire::Checksum(std::span<const uint8_t> bytes)
{
    // Summed wide and cut at the end: 0xFF + 0x02 = 0x101 gives 0x01.
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return static_cast<uint8_t>(sum & 0xFF);
}

uint8_t Px300Wire::XorChecksum(std::span<const uint8_t> bytes)
{
    uint8_t x = 0;
    for (uint8_t b : bytes)
        x ^= b;
    return x;
}

void Px300Wire::PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Px300Wire::PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

void Px300Wire::SetU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Px300Wire::SetU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

uint16_t Px300Wire::GetU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Px300Wire::GetU32(const uint8_t* p)
{
    // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 as a plain
    // int would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::vector<uint8_t> Px300Wire::Encode(char cType, char cLetter, std::span<const uint8_t> data,
                                       uint32_t nAddress)
{
    std::vector<uint8_t> f;
    f.reserve(13 + data.size());
    f.push_back(static_cast<uint8_t>(cType));
    f.push_back(static_cast<uint8_t>(cLetter));
    PutU32(f, nAddress);
    f.push_back(',');
    PutU16(f, static_cast<uint16_t>(data.size()));
    f.push_back(':');
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(':');
    // Skips type and letter. With no data and address 0 the sum is ',' + ':' + ':' = 44 + 58 + 58
    // = 160, so 0xA0 is sent.
    f.push_back(Checksum(std::span<const uint8_t>(f).subspan(2)));
    f.push_back(CR);
    return f;
}

bool Px300Wire::Decode(std::span<const uint8_t> b, Px300Frame& frame)
{
    if (b.size() < 13)
        return false;
    // The size test above makes bytes 7 and 8 readable; the exact match below does the same for
    // the offsets that depend on n.
    const size_t n = GetU16(&b[7]);
    if (b.size() != 13 + n)
        return false;
    if (b[6] != ',' || b[9] != ':' || b[10 + n] != ':' || b[12 + n] != CR)
        return false;
    frame.cType = static_cast<char>(b[0]);
    frame.cLetter = static_cast<char>(b[1]);
    frame.nAddress = GetU32(&b[2]);
    frame.data.assign(b.begin() + 10, b.begin() + 10 + static_cast<std::ptrdiff_t>(n));
    // 9 + n covers address (4), comma, length (2), colon, data and closing colon. For n = 5 that
    // is bytes 2 to 15, with the checksum at 16 and CR at 17.
    frame.bChecksumOk = Checksum(b.subspan(2, 9 + n)) == b[11 + n];
    return true;
}

std::vector<uint8_t> Px300Wire::TokenQuery()
{
    std::vector<uint8_t> q = {'R', '8', '8', 'A', LF};
    q.push_back(XorChecksum(q));
    return q;
}

std::vector<uint8_t> Px300Wire::ShortQuery()
{
    return {'R', 'V', CR};
}

Px300ScanResult Px300Wire::ScanRequest(std::span<const uint8_t> p)
{
    if (p.empty())
        return {Px300Scan::NeedMore, 0};
    if (p[0] != 'R' && p[0] != 'W')
        return {Px300Scan::Garbage, 1};
    if (p.size() < 2)
        return {Px300Scan::NeedMore, 0};
    // "R8" is claimed for the query, so a read frame with kind letter '8' is not recognised. A
    // mismatch gives up one byte, so that a request starting right behind it is still found.
    if (p[0] == 'R' && p[1] == '8') {
        const std::vector<uint8_t> q = TokenQuery();
        const size_t have = std::min(p.size(), q.size());
        for (size_t i = 0; i < have; ++i)
            if (p[i] != q[i])
                return {Px300Scan::Garbage, 1};
        if (have < q.size())
            return {Px300Scan::NeedMore, 0};
        return {Px300Scan::QueryTokens, q.size()};
    }
    // "RV" without CR in third place falls through to the frame test. A frame with address 0 has a
    // 0 there, so the two do not clash.
    if (p[0] == 'R' && p[1] == 'V') {
        if (p.size() < 3)
            return {Px300Scan::NeedMore, 0};
        if (p[2] == CR)
            return {Px300Scan::QueryShort, 3};
    }
    if (p.size() < 10) {
        // Separators that are already in must be right.
        if (p.size() > 6 && p[6] != ',')
            return {Px300Scan::Garbage, 1};
        return {Px300Scan::NeedMore, 0};
    }
    if (p[6] != ',' || p[9] != ':')
        return {Px300Scan::Garbage, 1};
    const size_t n = GetU16(&p[7]);
    // Refused before waiting for the data; otherwise a stray length could hold the input back for
    // up to 65535 bytes.
    if (n > kMaxRequestData)
        return {Px300Scan::Garbage, 1};
    if (p.size() < 13 + n)
        return {Px300Scan::NeedMore, 0};
    // The checksum is not looked at here; a frame with a wrong one still counts as Frame and
    // Decode reports it.
    if (p[10 + n] != ':' || p[12 + n] != CR)
        return {Px300Scan::Garbage, 1};
    return {Px300Scan::Frame, 13 + n};
}
