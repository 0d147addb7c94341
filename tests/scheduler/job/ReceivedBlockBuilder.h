#pragma once
// A little-endian builder of received record blocks for tests and benchmarks: report and sale
// records with a value in every field that is read, the block head pointing at them, the packet
// pointing at the head, and the same block as a block file (the scale's 184-byte head, then the
// records).
#include "common/include/InterpreterPacket.h"
#include "common/include/LittleEndian.h"
#include "common/include/ReceivedRecordBlock.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace jobtest {

class RecordBuilder {
public:
    explicit RecordBuilder(std::size_t size) : m_bytes(size, 0) {}
    RecordBuilder& U8(std::size_t at, uint8_t v)
    {
        m_bytes.at(at) = v;
        return *this;
    }
    RecordBuilder& U16(std::size_t at, uint16_t v)
    {
        PutU16(&m_bytes.at(at + 1) - 1, v);
        return *this;
    }
    RecordBuilder& I32(std::size_t at, int32_t v)
    {
        PutU32(&m_bytes.at(at + 3) - 3, static_cast<uint32_t>(v));
        return *this;
    }
    // The bytes of `text` (in the scale's code page), NUL-padded to `width`; a text of the whole
    // width has no NUL.
    RecordBuilder& Text(std::size_t at, const std::string& text, std::size_t width)
    {
        if (text.size() > width)
            throw std::length_error("text wider than its field");
        std::fill(m_bytes.begin() + static_cast<long>(at), m_bytes.begin() + static_cast<long>(at + width),
                  0);
        std::copy(text.begin(), text.end(), m_bytes.begin() + static_cast<long>(at));
        return *this;
    }
    RecordBuilder& Fill(std::size_t at, std::size_t count, uint8_t v)
    {
        std::fill_n(m_bytes.begin() + static_cast<long>(at), count, v);
        return *this;
    }
    RecordBuilder& Date(std::size_t at, uint8_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s)
    {
        return U8(at, y).U8(at + 1, mo).U8(at + 2, d).U8(at + 3, h).U8(at + 4, mi).U8(at + 5, s);
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// A report record with a value in every field that is read.
inline RecordBuilder Report()
{
    RecordBuilder r(kReportRecordSize);
    r.U8(0, 2).U8(1, 5).U8(2, 6).I32(3, 100).I32(7, 1);
    for (int i = 0; i < 6; ++i)
        r.I32(11 + 4 * static_cast<std::size_t>(i), 1100 + 400 * i);
    r.U8(35, 9).U8(36, 4).I32(37, 1001).U8(41, 1).U8(42, 2).I32(43, 777).I32(47, 12345);
    r.U16(51, 65535).U16(53, 300).I32(55, 5500).I32(59, -59).I32(63, 6300).U16(67, 67).I32(69, 4242);
    r.U8(73, 73).U8(74, 74).I32(75, 75).I32(79, -79).U16(83, 83).U8(85, 0xAA).U16(86, 86);
    r.Text(88, "Beef \xE9", 55).Text(143, "Loin", 55).Text(198, "Farm", 55).Text(253, "AB\tCD", 32);
    r.Text(285, "KR0001", 20).Text(305, "LOT-14", 14).Text(319, "Origin", 10).Text(329, "Cut hall", 20);
    r.Text(349, "12", 11).Date(360, 11, 3, 5, 10, 20, 30).U8(366, 8).Date(367, 11, 3, 4, 9, 8, 7);
    return r;
}

// A sale record with a value in every field that is read, and bytes in the unread rest.
inline RecordBuilder Sale(int32_t plu = 1001)
{
    RecordBuilder r(kSaleRecordStride);
    r.U8(0, 0xEE).U8(1, 1).U8(2, 1).U8(3, 5).I32(4, plu).I32(8, 250).I32(12, 40000).I32(16, 10000);
    r.I32(20, 400000).Text(24, "Chef's \xE9grill", 101).I32(125, 125).I32(129, -129);
    r.Date(133, 11, 3, 5, 9, 30, 0).Text(139, "Text 139", 32).Text(171, "ABC-0042", 11).I32(182, 182);
    r.U8(186, 86);
    return r.Fill(kSaleRecordRead, kSaleRecordStride - kSaleRecordRead, 0x5A);
}

// A received block: the records, the head pointing at them, and the packet pointing at the head.
class Block {
public:
    Block& Add(const RecordBuilder& r)
    {
        m_records.insert(m_records.end(), r.Bytes().begin(), r.Bytes().end());
        ++m_count;
        return *this;
    }
    // Announces another count than the records added.
    Block& Announce(uint16_t count)
    {
        m_announced = count;
        return *this;
    }
    // The block file of the records: the head (count at 178, the address slot left zero), then the
    // records.
    std::string FileBytes() const
    {
        std::string bytes(kReceivedBlockFileHead, '\0');
        const uint16_t count = m_announced >= 0 ? static_cast<uint16_t>(m_announced) : m_count;
        PutU16(reinterpret_cast<uint8_t*>(&bytes[kReceivedCountOffset]), count);
        bytes.append(m_records.begin(), m_records.end());
        return bytes;
    }
    INTERPRETER_PACKET Packet(char code, const char* address = "10.0.0.5,1234")
    {
        m_head.wRecordCount = m_announced >= 0 ? static_cast<uint16_t>(m_announced) : m_count;
        m_head.lpRecords = m_records.data();
        m_head.nRecordBytes = m_records.size();
        INTERPRETER_PACKET p;
        p.byDataCode = static_cast<uint8_t>(code);
        p.lpszAddress = address;
        p.wModel = 100;
        p.wDeviceModel = 41;
        p.nVersionMajor = 3;
        p.lpData = &m_head;
        p.wDataLength = sizeof m_head;
        return p;
    }

private:
    std::vector<uint8_t> m_records;
    uint16_t m_count = 0;
    int m_announced = -1;
    ReceivedRecordBlock m_head;
};

} // namespace jobtest
