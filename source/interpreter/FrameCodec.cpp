// PX300 wire code: frames, checksum, reply reassembly and reply checks.
//
// What is known about the protocol:
//  - Every exchange is one request frame from the host and one reply from the device:
//      T L a0 a1 a2 a3 ',' Nlo Nhi ':' data[N] ':' ck CR      (13 + N bytes, little-endian)
//    T: 'R' read, 'W' write/delete (host) or data reply (device), 'G' acknowledgement, anything else
//    (normally 'N') a negative reply with N = 5 whose fifth data byte is the error number or 'R'.
//    L: the kind letter. The address is 0 in requests. ck is the 8-bit sum of bytes 2 .. 10 + N.
//  - Data replies begin with the 16-bit record number (0: no such record, 0xFFFF: end of table);
//    acknowledgements begin with the acknowledged number.
//  - Device identification also uses two ASCII queries outside this format (IdentifyCodec.cpp).
// What is doubtful:
//  - The checksum position of a reply is taken from the number of bytes collected, not from N, so
//    a stray trailing byte in the same piece fails the checksum. Kept: that is how replies are judged.
//  - On TCP/IP the link-aware kinds take every received piece as a whole reply (no first-byte check);
//    a device that splits such a reply over two segments is seen as two faulty replies.
//  - The meaning of the address field in device replies is only known for the 'U' kind.
// What is left open:
//  - Replies longer than the 8,196-byte reply buffer: refused here as error 84 (status 1).
//  - The contents of data bytes 0-3 of a negative reply; only the fifth byte is read.
//  - How long a caller waits for a reply that never completes (the communication library decides).
#include "interpreter/FrameCodec.h"

#include <algorithm>
#include <cstdio>

uint8_t CalcFrameChecksum(const uint8_t* bytes, int end, int start)
{
    if (start >= end)
        return 0xFF;
    unsigned s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int i = start;
    for (; i + 4 <= end; i += 4) {
        s0 += bytes[i];
        s1 += bytes[i + 1];
        s2 += bytes[i + 2];
        s3 += bytes[i + 3];
    }
    for (; i < end; ++i)
        s0 += bytes[i];
    return uint8_t(s0 + s1 + s2 + s3);
}

void WriteResultHeader(uint8_t* out, Status status)
{
    const int s = int(status);
    out[0] = uint8_t('0' + (s / 10) % 10);
    out[1] = uint8_t('0' + s % 10);
    std::memcpy(out + 2, "00000/", 6);
}

int WriteNothingToSend(uint8_t* out)
{
    WriteResultHeader(out, Status::Ended);
    return int(IP_RESULT_HEADER_SIZE);
}

FrameWriter::FrameWriter(uint8_t* out, char type, char letter)
    : m_out(out), m_frame(out + IP_RESULT_HEADER_SIZE)
{
    m_frame[0] = uint8_t(type);
    m_frame[1] = uint8_t(letter);
    std::memset(m_frame + 2, 0, 4);
    m_frame[6] = ',';
    m_frame[9] = ':';
}

int FrameWriter::Finish(std::size_t n)
{
    WriteResultHeader(m_out, Status::Accepted);
    PutU16(m_frame + 7, uint32_t(n));
    m_frame[kFrameDataOffset + n] = ':';
    m_frame[kFrameDataOffset + n + 1] = CalcFrameChecksum(m_frame, int(kFrameDataOffset + n + 1), 2);
    m_frame[kFrameDataOffset + n + 2] = '\r';
    return int(IP_RESULT_HEADER_SIZE + kFrameOverhead + n);
}

void RecordView::Copy(uint8_t* dst, std::size_t off, std::size_t n) const
{
    if (off + n <= m_len) { // the usual case: the whole field is in the record
        switch (n) {
        case 1:
            *dst = m_p[off];
            return;
        case 2:
            std::memcpy(dst, m_p + off, 2);
            return;
        case 4:
            std::memcpy(dst, m_p + off, 4);
            return;
        default:
            std::memcpy(dst, m_p + off, n);
            return;
        }
    }
    std::size_t avail = off < m_len ? std::min(n, m_len - off) : 0;
    if (avail)
        std::memcpy(dst, m_p + off, avail);
    if (avail < n)
        std::memset(dst + avail, 0, n - avail);
}

void RECEIVE_BUFFER::Clear()
{
    const uint32_t used = std::max<uint32_t>(dirty, uint32_t(std::max(received, 0)));
    std::memset(data, 0, std::min<std::size_t>(used, kReceiveDataSize));
    received = 0;
    expected = 0;
    dirty = 0;
}

bool AppendPiece(RECEIVE_BUFFER& b, const uint8_t* piece, std::size_t n)
{
    if (b.received > 0) {
        if (std::size_t(b.received) + n > kReceiveDataSize) {
            b.Clear();
            return false;
        }
        std::memcpy(b.data + b.received, piece, n);
        b.received += int32_t(n);
    } else {
        if (n > kReceiveDataSize) {
            b.Clear();
            return false;
        }
        b.Clear();
        std::memcpy(b.data, piece, n);
        b.received = int32_t(n);
    }
    b.dirty = std::max<uint32_t>(b.dirty, uint32_t(b.received));
    return true;
}

Reassembly Reassemble(RECEIVE_BUFFER& b, const INTERPRETER_PACKET& packet, ReassemblyVariant variant)
{
    if (variant == ReassemblyVariant::LinkAware && packet.byLinkType == uint8_t(LinkType::TcpIp)) {
        const auto* piece = static_cast<const uint8_t*>(packet.lpData);
        const std::size_t n = piece ? packet.wDataLength : 0;
        if (n == 0)
            return Reassembly::NeedMore;
        b.Clear();
        if (n > kReceiveDataSize)
            return Reassembly::TooLong;
        std::memcpy(b.data, piece, n);
        b.received = b.expected = int32_t(n);
        b.dirty = uint32_t(n);
        return Reassembly::Complete;
    }
    return ReassembleWith(b, packet,
                          [](const RECEIVE_BUFFER& buf) { return int32_t(GetU16(buf.data + 7)) + 13; });
}

bool ReplyFrame::ChecksumOk() const
{
    if (len < 2)
        return false;
    return d[len - 2] == CalcFrameChecksum(d, len - 2, 2);
}

int ReplyFrame::NakOrWrongType(int rToNumber) const
{
    if (N() != 5)
        return int(ReplyError::WrongType);
    const uint8_t b = d[kFrameDataOffset + 4];
    return b == 'R' ? rToNumber : int(int8_t(b));
}

int CheckDataReply(const ReplyFrame& r, int rToNumber)
{
    if (r.len <= 0)
        return int(ReplyError::WrongType);
    if (r.Type() != 'W')
        return r.NakOrWrongType(rToNumber);
    if (r.N() == 0)
        return int(ReplyError::EmptyData);
    if (!r.ChecksumOk())
        return int(ReplyError::Checksum);
    return 0;
}

int CheckAckReply(const ReplyFrame& r, char letter, int rToNumber)
{
    if (r.len <= 0)
        return int(ReplyError::WrongType);
    if (r.Type() != 'G' || r.Letter() != uint8_t(letter))
        return r.NakOrWrongType(rToNumber);
    if (!r.ChecksumOk())
        return int(ReplyError::Checksum);
    return 0;
}

void WriteRecordLiteral(uint8_t* record, std::size_t recordSize, std::size_t off, const char* text)
{
    if (off >= recordSize)
        return;
    const std::size_t room = recordSize - off; // the text may fill the field up to the record's end
    const std::size_t n = std::min(std::strlen(text), room);
    std::memcpy(record + off, text, n);
    if (n < room)
        record[off + n] = 0;
}

void WriteAckFailure(uint8_t* ackRecord, const ReplyFrame& reply, bool expected, bool complete)
{
    if (expected) {
        WriteRecordText(ackRecord, PLU_ACK_RECORD_SIZE, PLU_RESULT_TEXT_OFFSET, "R02:E%02d",
                        int(ReplyError::Checksum));
    } else {
        const int err = complete ? reply.NakOrWrongType('R') : int(ReplyError::WrongType);
        WriteRecordText(ackRecord, PLU_ACK_RECORD_SIZE, PLU_RESULT_TEXT_OFFSET, "W02:E%02d", err);
    }
}

void WriteRecordText(uint8_t* record, std::size_t recordSize, std::size_t off, const char* format, int number)
{
    char text[32];
    std::snprintf(text, sizeof text, format, number);
    WriteRecordLiteral(record, recordSize, off, text);
}

uint8_t* BeginResult(INTERPRETER_PACKET& packet, std::size_t recordSize)
{
    auto* out = static_cast<uint8_t*>(packet.lpData);
    std::memset(out, 0, IP_RESULT_HEADER_SIZE + recordSize);
    return out + IP_RESULT_HEADER_SIZE;
}

int FinishResult(INTERPRETER_PACKET& packet, Status status, std::size_t recordSize)
{
    WriteResultHeader(static_cast<uint8_t*>(packet.lpData), status);
    packet.wDataLength = uint16_t(IP_RESULT_HEADER_SIZE + recordSize);
    return packet.wDataLength;
}

int AnswerIncomplete(INTERPRETER_PACKET& packet)
{
    WriteResultHeader(static_cast<uint8_t*>(packet.lpData), Status::Incomplete);
    packet.wDataLength = uint16_t(IP_RESULT_HEADER_SIZE);
    return 1;
}

ConnectionKey::ConnectionKey(const char* address, int scaleNo)
{
    // "%s_%d" without the formatter (this runs on every call).
    if (!address)
        address = "";
    const std::size_t len = std::strlen(address);
    char digits[12];
    std::size_t nd = 0;
    unsigned v = scaleNo < 0 ? 0u - unsigned(scaleNo) : unsigned(scaleNo);
    do {
        digits[nd++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (scaleNo < 0)
        digits[nd++] = '-';
    const std::size_t total = len + 1 + nd;
    char* dst = m_buf;
    if (total > sizeof m_buf) {
        m_long.resize(total);
        dst = m_long.data();
    }
    std::memcpy(dst, address, len);
    dst[len] = '_';
    for (std::size_t i = 0; i < nd; ++i)
        dst[len + 1 + i] = digits[nd - 1 - i];
    m_view = std::string_view(dst, total);
}
