// libFuzzer target: reply pieces as the communication library hands them to the PX300 interpreter
// and turns a final result into the receive callback's record. Input: [code index] [command]
// [firmware] [flags], then pieces, each [length] bytes. With flag bit 0 a pass-through interpreter
// (no result header) stands in. The record must lie inside the interpreter's buffer.
#include "interpreter/PX300Interpreter.h"
#include "standins/comm/ReplyPieces.h"

#include <cstdlib>
#include <vector>

namespace {

const uint8_t kCodes[] = {9,  10, 13, 16, 17,  29,  40,  41,  49,  50,  54,
                          61, 62, 65, 96, 100, 109, 110, 170, 211, 241, 245};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint8_t code = kCodes[data[0] % sizeof kCodes];
    INTERPRETER_PACKET request{};
    request.nScaleNo = 1;
    request.lpszAddress = "127.0.0.1";
    request.byLinkType = LINK_TCPIP;
    request.byDataCode = code;
    request.wModel = 100;
    request.wDeviceModel = 300;
    request.wCommand = uint16_t(2 + data[1] % 4);
    request.nVersionMajor = (data[2] & 1) ? 10 : 9;
    request.nVersionMinor = (data[2] & 2) ? 32 : 31;
    std::vector<uint8_t> record(64, 0);
    request.lpData = record.data();
    request.wDataLength = uint16_t(record.size());

    CPX300Interpreter interpreter;
    interpreter.AddBuffer("127.0.0.1", 0, 1, code);
    std::vector<uint8_t> out(16384, 0);
    INTERPRETER_PACKET build = request;
    if (interpreter.Deinterpret(&build, out.data(), 0) <= 0)
        return 0;
    const bool passThrough = data[3] & 1;
    const comm::InterpretFn interpret = [&](INTERPRETER_PACKET* p) {
        return passThrough ? int(p->wDataLength) : interpreter.Interpret(p);
    };

    std::vector<uint8_t> result(16384, 0);
    std::size_t pos = 4;
    while (pos < size) {
        const std::size_t len = std::min<std::size_t>(std::size_t(data[pos]) * 33, size - pos - 1);
        ++pos;
        INTERPRETER_PACKET answer{};
        const comm::PieceResult r = comm::InterpretPiece(interpret, request, data + pos, len, result, answer);
        pos += len;
        if (r != comm::PieceResult::Final)
            continue;
        const INTERPRETER_PACKET got = comm::FinalRecord(answer, result);
        const uint8_t* begin = static_cast<const uint8_t*>(got.lpData);
        if (begin < result.data() || begin + got.wDataLength > result.data() + result.size())
            std::abort();
        volatile uint8_t sink = 0;
        for (std::size_t i = 0; i < got.wDataLength; ++i)
            sink = sink ^ begin[i];
        (void)sink;
    }
    return 0;
}
