/*
 * Passes reply bytes through the interpreter in one caller-owned buffer and cuts the finished
 * record out of it. InterpretPiece fills that buffer and sets the answer only on Final;
 * FinalRecord then needs the same buffer, unchanged.
 */
#include "standins/comm/ReplyPieces.h"

#include <algorithm>
#include <cstring>

namespace comm {

PieceResult InterpretPiece(const InterpretFn& interpret, const INTERPRETER_PACKET& request,
                           const uint8_t* piece, std::size_t length, std::vector<uint8_t>& result,
                           INTERPRETER_PACKET& answer)
{
    // The length must also fit the 16-bit wDataLength: 65536 would narrow to 0.
    if (length > result.size() || length > UINT16_MAX)
        return PieceResult::NotTaken;
    std::fill(result.begin(), result.end(), 0);
    if (length)
        std::memcpy(result.data(), piece, length);
    INTERPRETER_PACKET p = request;
    p.lpData = result.data();
    p.wDataLength = static_cast<uint16_t>(length);
    if (interpret(&p) == 0)
        return PieceResult::NotTaken;
    if (InterpreterResultStatus(result.data()) == IP_STATUS_INCOMPLETE)
        return PieceResult::NeedMore;
    answer = p;
    return PieceResult::Final;
}

// The record points into result and owns nothing, so result must outlive it and not be resized
// meanwhile.
INTERPRETER_PACKET FinalRecord(const INTERPRETER_PACKET& answer, std::vector<uint8_t>& result)
{
    INTERPRETER_PACKET record = answer;
    const bool header = InterpreterResultStatus(result.data()) > 0;
    // An answer claiming 500 bytes in a 300-byte buffer counts as 300.
    const std::size_t length = std::min<std::size_t>(answer.wDataLength, result.size());
    if (header) {
        record.lpData = result.data() + IP_RESULT_HEADER_SIZE;
        record.wDataLength =
            static_cast<uint16_t>(length >= IP_RESULT_HEADER_SIZE ? length - IP_RESULT_HEADER_SIZE : 0);
    } else {
        record.lpData = result.data();
        record.wDataLength = static_cast<uint16_t>(length);
    }
    return record;
}

} // namespace comm
