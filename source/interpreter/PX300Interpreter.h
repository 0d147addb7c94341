#pragma once
// CPX300Interpreter: the interpreter object behind the ten exports. Dispatches by link type, data
// code and command to its codecs, and answers the buffer exports. Not thread-safe by itself: the
// exports serialise calls.
#include "interpreter/FileBlockCodec.h"
#include "interpreter/IdentifyCodec.h"
#include "interpreter/MultiTableCodec.h"
#include "interpreter/PluCodec.h"
#include "interpreter/TableCodec.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

class CPX300Interpreter {
public:
    CPX300Interpreter();

    // outCapacity: bytes available at out (the library contract is IP_DEINTERPRET_OUT_SIZE).
    int Deinterpret(INTERPRETER_PACKET* packet, unsigned char* out, int follow,
                    std::size_t outCapacity = IP_DEINTERPRET_OUT_SIZE);
    // capacity: bytes available at lpData (the library contract is IP_INTERPRET_BUFFER_SIZE).
    int Interpret(INTERPRETER_PACKET* packet, std::size_t capacity = IP_INTERPRET_BUFFER_SIZE);
    int AddBuffer(const char* address, int reserved, int scaleNo, int dataCode);
    int DeleteBuffer(const char* address, int a, int b, int dataCode);
    int SetDataStruct(int dataCode);

    CPluCodec& PluCodec() { return m_plu; }

private:
    int EchoDeinterpret(const INTERPRETER_PACKET& p, uint8_t* out, std::size_t outCapacity);
    int EchoInterpret(INTERPRETER_PACKET& p, std::size_t capacity);
    CCodec* CodecFor(int dataCode) { return m_byCode[std::size_t(dataCode & 0xFF)]; }

    CPluCodec m_plu;
    CTable54Codec m_table54;
    CTable30Codec m_table30;
    CIdentifyCodec m_identify;
    CFileBlockCodec m_file;
    std::vector<std::unique_ptr<CTableCodec>> m_tables;
    std::array<CCodec*, 256> m_byCode{};
};
