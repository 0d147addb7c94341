#pragma once
// What the communication library does with the bytes of a reply, apart from reading them: each
// piece goes to the interpreter in a copy of the request, and a final result becomes the record the
// receive callback gets. Pure functions on the bytes, so that they are tested and fuzzed without a
// connection.
#include "common/include/InterpreterPacket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace comm {

enum class PieceResult {
    NotTaken, // the interpreter did not take the piece (Interpret gave 0): wait for more
    NeedMore, // taken, the reply is not complete yet
    Final,    // the reply is complete: `answer` is the interpreter's result
};

using InterpretFn = std::function<int(INTERPRETER_PACKET*)>;

// Hands one piece to `interpret`: the piece is copied into `result` (zero-filled first), the
// interpreter's buffer, in a copy of `request` whose data is that buffer. A piece larger than the
// buffer is not taken.
PieceResult InterpretPiece(const InterpretFn& interpret, const INTERPRETER_PACKET& request,
                           const uint8_t* piece, std::size_t length, std::vector<uint8_t>& result,
                           INTERPRETER_PACKET& answer);

// The record of a final result: the bytes after the result header when the interpreter wrote one
// (none when it gave fewer bytes than a header), else all of them; never more than `result` holds.
INTERPRETER_PACKET FinalRecord(const INTERPRETER_PACKET& answer, std::vector<uint8_t>& result);

} // namespace comm
