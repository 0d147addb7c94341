#pragma once
// PX300 frame codec: checksum, result header, frame building, per-connection reply state and the
// reassembly and reply checks shared by every codec. Pure functions on byte spans; no I/O.
#include "common/include/InterpreterPacket.h"
#include "common/include/LittleEndian.h"
#include "interpreter/Codes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

inline constexpr std::size_t kReceiveDataSize = 8196; // bytes one reply may occupy
inline constexpr std::size_t kOutClearSize = 8193;    // write builders clear this much of the output
inline constexpr std::size_t kFrameOverhead = 13;     // T L a0..a3 , Nlo Nhi : ... : ck CR
inline constexpr std::size_t kFrameDataOffset = 10;

// 8-bit sum of bytes[start] .. bytes[end - 1]; 0xFF when start is not below end.
uint8_t CalcFrameChecksum(const uint8_t* bytes, int end, int start);

// Writes "%02d%03d%02d/" of the status and two zeros (8 bytes, no NUL).
void WriteResultHeader(uint8_t* out, Status status);
// Writes the status-1 header alone and returns 8.
int WriteNothingToSend(uint8_t* out);

// Builds the status-2 header and a frame into `out`. Fill Data()[0..n) (zero unless written), then
// Finish(n) writes N, ':', checksum and CR and returns 21 + n.
class FrameWriter {
public:
    FrameWriter(uint8_t* out, char type, char letter);
    uint8_t* Data() { return m_frame + kFrameDataOffset; }
    int Finish(std::size_t n);

private:
    uint8_t* m_out;
    uint8_t* m_frame;
};

// A request record read through a bounded view: bytes beyond wDataLength (or all bytes, when
// lpData is null) read as zero, exactly as a zero-filled copy of min(wDataLength, size) bytes.
class RecordView {
public:
    explicit RecordView(const INTERPRETER_PACKET& packet)
        : m_p(static_cast<const uint8_t*>(packet.lpData)), m_len(packet.lpData ? packet.wDataLength : 0)
    {
    }
    RecordView(const uint8_t* p, std::size_t len) : m_p(p), m_len(p ? len : 0) {}
    uint8_t U8(std::size_t off) const { return off < m_len ? m_p[off] : 0; }
    uint16_t U16(std::size_t off) const { return uint16_t(U8(off) | (U8(off + 1) << 8)); }
    uint32_t U32(std::size_t off) const { return uint32_t(U16(off)) | (uint32_t(U16(off + 2)) << 16); }
    // Copies n bytes from off into dst, zero past the valid length.
    void Copy(uint8_t* dst, std::size_t off, std::size_t n) const;
    std::size_t Length() const { return m_len; }
    const uint8_t* Bytes() const { return m_p; }

private:
    const uint8_t* m_p;
    std::size_t m_len;
};

// Reply state of one connection and codec.
struct RECEIVE_BUFFER {
    int32_t received = 0; // bytes of the current reply collected so far
    int32_t expected = 0; // total length of the reply, 0 while unknown
    uint8_t data[kReceiveDataSize] = {};
    // Clears received, expected and every data byte ever written (the rest is still zero).
    void Clear();
    uint32_t dirty = 0; // high-water mark of written data bytes
};

enum class Reassembly : int {
    NeedMore = 0,
    Complete = 1,
    Discarded = -1, // the collected bytes could not begin a reply and were thrown away
    TooLong = 2,    // the reply would not fit the reply buffer; thrown away
};

// How a kind reassembles its replies.
enum class ReassemblyVariant {
    LinkAware, // serial: pieces appended; TCP/IP: each piece is a whole reply
    Stream,    // pieces appended on every link
};

// Appends the packet's piece by the common steps (or, for LinkAware on TCP/IP, takes it whole).
Reassembly Reassemble(RECEIVE_BUFFER& buffer, const INTERPRETER_PACKET& packet, ReassemblyVariant variant);
// The common steps with the expected length supplied by `expectedOf` (called once 10 bytes are in and
// the first byte passed its check). Used by the item codec.
template <class ExpectedFn>
Reassembly ReassembleWith(RECEIVE_BUFFER& buffer, const INTERPRETER_PACKET& packet, ExpectedFn expectedOf);
// Appends a piece (common steps 1-2). Returns false when it would overflow (buffer cleared).
bool AppendPiece(RECEIVE_BUFFER& buffer, const uint8_t* piece, std::size_t n);

// A complete reply in a receive buffer.
struct ReplyFrame {
    const uint8_t* d;
    int len; // bytes collected (the checksum sits at len - 2)
    uint8_t Type() const { return d[0]; }
    uint8_t Letter() const { return d[1]; }
    uint32_t Address() const { return GetU32(d + 2); }
    uint16_t N() const { return GetU16(d + 7); }
    const uint8_t* Data() const { return d + kFrameDataOffset; }
    bool ChecksumOk() const;
    // The device's number of a 5-byte negative reply, or 84; 'R' maps to rToNumber.
    int NakOrWrongType(int rToNumber) const;
};

inline ReplyFrame ReplyOf(const RECEIVE_BUFFER& b)
{
    return ReplyFrame{b.data, b.received};
}

// Reply checks of a data reply: wrong type (84 / negative reply number, 'R' -> rToNumber), N = 0 (98),
// checksum (97). 0 when it passes.
int CheckDataReply(const ReplyFrame& r, int rToNumber = int(ReplyError::NoRecord));
// Reply checks of an acknowledgement: 'G' + letter, else 84 / negative reply number; checksum 97.
int CheckAckReply(const ReplyFrame& r, char letter, int rToNumber = int(ReplyError::NoRecord));

// Writes the text of `format` (one %d conversion) and `number` at record offset `off`, bounded by
// the record size (the text is cut, never written past the record).
void WriteRecordText(uint8_t* record, std::size_t recordSize, std::size_t off, const char* format,
                     int number);
void WriteRecordLiteral(uint8_t* record, std::size_t recordSize, std::size_t off, const char* text);
// The failure text of an item acknowledgement record: a reply of the `expected` type with a bad
// checksum gives "R02:E97"; any other gives "W02:E" with the negative reply's number, or 84 for a
// wrong type or an incomplete reply.
void WriteAckFailure(uint8_t* ackRecord, const ReplyFrame& reply, bool expected, bool complete);

// Starts a result in lpData: zeroes header + record and returns the record pointer.
uint8_t* BeginResult(INTERPRETER_PACKET& packet, std::size_t recordSize);
// Writes the header, sets wDataLength to 8 + recordSize and returns it.
int FinishResult(INTERPRETER_PACKET& packet, Status status, std::size_t recordSize);
// The status-0 answer while a reply is incomplete: header alone, wDataLength 8, returns 1.
int AnswerIncomplete(INTERPRETER_PACKET& packet);

// Connection key "%s_%d" of address text and scale number, without allocating for usual addresses.
class ConnectionKey {
public:
    ConnectionKey(const char* address, int scaleNo);
    std::string_view View() const { return m_view; }

private:
    char m_buf[96];
    std::string m_long;
    std::string_view m_view;
};

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct KeyEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// Per-connection state of a codec: one heap block per connection key, kept until unload.
template <class T> class ConnectionMap {
public:
    T* Find(const ConnectionKey& key)
    {
        auto it = m_map.find(key.View());
        return it == m_map.end() ? nullptr : it->second.get();
    }
    T* Obtain(const ConnectionKey& key, bool* created = nullptr)
    {
        auto it = m_map.find(key.View());
        if (it != m_map.end()) {
            if (created)
                *created = false;
            return it->second.get();
        }
        auto block = std::make_unique<T>();
        T* raw = block.get();
        m_map.emplace(std::string(key.View()), std::move(block));
        if (created)
            *created = true;
        return raw;
    }
    std::size_t Size() const { return m_map.size(); }

private:
    std::unordered_map<std::string, std::unique_ptr<T>, KeyHash, KeyEq> m_map;
};

// ---------------------------------------------------------------------------------------------

template <class ExpectedFn>
Reassembly ReassembleWith(RECEIVE_BUFFER& b, const INTERPRETER_PACKET& packet, ExpectedFn expectedOf)
{
    const auto* piece = static_cast<const uint8_t*>(packet.lpData);
    const std::size_t n = piece ? packet.wDataLength : 0;
    if (n == 0)
        return Reassembly::NeedMore;
    if (!AppendPiece(b, piece, n))
        return Reassembly::TooLong;
    bool discarded = false;
    if (b.expected == 0 && b.received >= 10) {
        const uint8_t first = b.data[0];
        const bool read = packet.wCommand == uint16_t(Command::Read);
        const bool ok = read ? (first == 'W' || first == 'N') : (first == 'G' || first == 'N');
        if (!ok) {
            b.Clear();
            discarded = true;
        } else {
            b.expected = expectedOf(b);
            if (b.expected > int32_t(kReceiveDataSize)) {
                b.Clear();
                return Reassembly::TooLong;
            }
        }
    }
    if (b.expected != 0 && b.received >= b.expected)
        return Reassembly::Complete;
    return discarded ? Reassembly::Discarded : Reassembly::NeedMore;
}
