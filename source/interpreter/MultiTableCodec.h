#pragma once
// The multi-record table kinds: 'U' (CTable30Codec: codes 30, 41-45, 49-53, 211-214, 230-232, 238,
// 244) and 'P' (CTable54Codec: codes 54-60, seven settings blocks).
#include "interpreter/Codec.h"
#include "interpreter/FrameCodec.h"

#include <span>

// One row of the 'U' table.
struct UKind {
    uint8_t dataCode;
    uint32_t base; // read key = base + record number (fixed key when fixedKey)
    bool fixedKey; // 50-53: the key is `base` itself
    bool hasRead;  // 30, 244: no read
    bool gated;    // 45, 238: a zero record value sends nothing
    uint16_t recordSize;
    uint16_t textOffset;
    uint8_t layout; // result layout (see MultiTableCodec.cpp)
};
std::span<const UKind> UKinds();
const UKind* FindUKind(int dataCode);

class CTable30Codec : public CCodec {
public:
    int Deinterpret(INTERPRETER_PACKET& packet, uint8_t* out, int follow) override;
    int Interpret(INTERPRETER_PACKET& packet) override;
    static bool IsCode(int dataCode) { return FindUKind(dataCode) != nullptr; }

private:
    int ParseData(INTERPRETER_PACKET& p, const UKind& kind, RECEIVE_BUFFER& b, Reassembly r);
    int ParseAck(INTERPRETER_PACKET& p, RECEIVE_BUFFER& b, Reassembly r);
    ConnectionMap<RECEIVE_BUFFER> m_replies;
};

// One row of the 'P' table: k = data code - 53.
struct PKind {
    uint8_t k;
    uint16_t blockSize;
    uint16_t recordSize; // 103 + block size
};
std::span<const PKind> PKinds();

class CTable54Codec : public CCodec {
public:
    int Deinterpret(INTERPRETER_PACKET& packet, uint8_t* out, int follow) override;
    int Interpret(INTERPRETER_PACKET& packet) override;
    static bool IsCode(int dataCode) { return dataCode >= 54 && dataCode <= 60; }

private:
    RECEIVE_BUFFER m_reply;
};
