#pragma once
// The interface every codec offers to the dispatcher (CPX300Interpreter).
#include "common/include/InterpreterPacket.h"

#include <cstdint>

class CCodec {
public:
    virtual ~CCodec() = default;
    // Builds the result header and the frame of the request into out (at least 8,193 bytes).
    // Returns 0 (nothing built), 8 (status-1 header alone) or 8 + frame length.
    virtual int Deinterpret(INTERPRETER_PACKET& packet, uint8_t* out, int follow) = 0;
    // Takes one received piece at lpData; writes the result into lpData (at least 8,196 bytes).
    virtual int Interpret(INTERPRETER_PACKET& packet) = 0;
};
