#pragma once
// CTableCodec: the single-record table kinds of the PX300 (data codes 13, 14, 16, 17, 29, 40, 101,
// 107, 170, 180, 184, 242, 245), one codec object per kind, each driven by its row of the kind table.
// The objects stand for CTable13Codec ... CTable245Codec.
#include "interpreter/Codec.h"
#include "interpreter/FrameCodec.h"

#include <cstddef>
#include <span>

struct FieldMap {
    uint16_t recordOff;
    uint16_t dataOff;
    uint16_t width;
};

enum : uint8_t { kCmdRead = 1, kCmdWrite = 2, kCmdDelete = 4, kCmdDeleteAll = 8 };

// Where the key of a read or delete frame comes from (and the gate that must be non-zero).
enum class KeySource : uint8_t {
    None,       // no key (read of code 40: N = 0)
    RecordNo,   // the 16-bit record number at offset 0, 32 bits in the frame
    RecordNo16, // the 16-bit record number, N = 2 (delete of code 170)
    U32At0,     // the 32-bit value at record offset 0 (code 107)
    U32At4,     // the 32-bit value at record offset 4, gated by the record number (delete of 245)
    U32At117,   // the 32-bit value at record offset 117 (delete of 180)
};

struct TableKind {
    uint8_t dataCode;
    char letter;
    uint16_t recordSize;
    uint8_t commands; // kCmd* bits
    uint16_t writeN;
    ReassemblyVariant variant;
    bool inObject; // one reply state in the codec object instead of one per connection
    uint16_t textOffset;
    KeySource readKey;
    KeySource deleteKey;
    bool gateAllByRecordNo; // 245: every request needs a non-zero record number
    std::span<const FieldMap> writeMap;
    std::span<const FieldMap> readMap;
};

// The kind table (13 rows).
std::span<const TableKind> TableKinds();
const TableKind* FindTableKind(int dataCode);

class CTableCodec : public CCodec {
public:
    explicit CTableCodec(const TableKind& kind) : m_kind(kind) {}
    int Deinterpret(INTERPRETER_PACKET& packet, uint8_t* out, int follow) override;
    int Interpret(INTERPRETER_PACKET& packet) override;
    const TableKind& Kind() const { return m_kind; }

private:
    bool Handles(Command cmd) const;
    RECEIVE_BUFFER* ObtainReply(const INTERPRETER_PACKET& p);
    RECEIVE_BUFFER* FindReply(const INTERPRETER_PACKET& p);
    int BuildRead(const RecordView& rec, uint8_t* out);
    int BuildWrite(const RecordView& rec, uint8_t* out);
    int BuildDelete(const RecordView& rec, uint8_t* out);
    int BuildDeleteAll(const RecordView& rec, uint8_t* out);
    int ParseData(INTERPRETER_PACKET& p, RECEIVE_BUFFER& b, Reassembly r);
    int ParseAck(INTERPRETER_PACKET& p, RECEIVE_BUFFER& b, Reassembly r);

    const TableKind& m_kind;
    ConnectionMap<RECEIVE_BUFFER> m_replies;
    RECEIVE_BUFFER m_ownReply;
};
