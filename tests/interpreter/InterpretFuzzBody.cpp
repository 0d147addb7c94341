/*
 * Turns one byte string into a single request and a series of reply pieces for one
 * CPX300Interpreter, and aborts when a result breaks its bounds. Deinterpret runs once, before the
 * pieces, so Interpret works with whatever state the request left. The same interpreter serves all
 * pieces of an input, which lets a reply build up across calls.
 */
#include "tests/interpreter/InterpretFuzzBody.h"

#include "interpreter/PX300Interpreter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Inputs select an entry by index, so inserting or reordering entries changes the code that a
// saved input exercises.
const uint8_t kCodes[] = {5,   9,   10,  13,  14,  16,  17,  29,  30,  40,  41,  42,  43,  44,  45,
                          49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  65,
                          96,  97,  98,  100, 101, 105, 107, 109, 110, 170, 180, 184, 211, 212, 213,
                          214, 218, 228, 230, 231, 232, 238, 240, 241, 242, 244, 245};

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

int RunInterpretInput(const uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const uint8_t code = kCodes[data[0] % sizeof kCodes];
    const uint16_t command = uint16_t(2 + data[1] % 4);
    const uint8_t link = (data[2] & 1) ? LINK_RS232 : LINK_TCPIP;
    // Bits 0 and 1 choose the version, bit 2 the piece length unit and bit 7 the follow argument:
    // 0x83 means 10.32 with follow 1.
    const uint8_t fw = data[3];
    std::size_t pos = 5;
    const std::size_t recLen = std::min<std::size_t>(data[4], size - pos);
    // The request record: a short, bounded record taken from the input (read as zero-extended).
    std::vector<uint8_t> record(data + pos, data + pos + recLen);
    pos += recLen;
    if (code == 105 && record.size() >= 4) { // never open files named by fuzz input
        record[2] = 99;
        record[3] = 0;
    }

    auto interpreter = std::make_unique<CPX300Interpreter>();
    interpreter->AddBuffer("127.0.0.1", 0, 1, code);

    INTERPRETER_PACKET p;
    p.nScaleNo = 1;
    p.lpszAddress = "127.0.0.1";
    p.byLinkType = link;
    p.byDataCode = code;
    p.wCommand = command;
    p.nVersionMajor = (fw & 1) ? 10 : 9;
    p.nVersionMinor = (fw & 2) ? 32 : 31;
    p.lpData = record.empty() ? nullptr : record.data();
    p.wDataLength = uint16_t(record.size());
    std::vector<uint8_t> out(IP_DEINTERPRET_OUT_SIZE);
    const int n = interpreter->Deinterpret(&p, out.data(), fw >> 7);
    Check(n >= 0 && std::size_t(n) <= out.size());

    std::vector<uint8_t> buffer(IP_INTERPRET_BUFFER_SIZE);
    while (pos < size) {
        const std::size_t lengthByte = data[pos];
        ++pos;
        std::size_t len = std::min<std::size_t>(lengthByte, size - pos);
        // The longest piece is 255 * 32 = 8160 bytes, which the buffer must be able to hold.
        if (fw & 4) // long pieces: the length byte counts 32-byte units
            len = std::min<std::size_t>(len * 32, size - pos);
        // Interpret rewrites packet fields, so each piece starts from a copy; only the data code
        // is carried over below.
        INTERPRETER_PACKET q = p;
        std::memcpy(buffer.data(), data + pos, len);
        pos += len;
        q.lpData = buffer.data();
        q.wDataLength = uint16_t(len);
        const int r = interpreter->Interpret(&q);
        Check(r >= 0 && std::size_t(r) <= IP_INTERPRET_BUFFER_SIZE);
        Check(q.wDataLength <= IP_INTERPRET_BUFFER_SIZE);
        // These requests are answered with a bare 1, so no status header is expected in the
        // buffer.
        const bool answersOne =
            (code == 40 || code == 61 || code == 62 || code == 65) && (command == 3 || command == 4);
        if (r != 0 && code != 5 && !answersOne) {
            const int status = InterpreterResultStatus(buffer.data());
            Check(status >= 0 && status <= 3);
            if (status == 0)
                Check(q.wDataLength == IP_RESULT_HEADER_SIZE);
        }
        p.byDataCode = q.byDataCode; // identification may rewrite it
    }
    return 0;
}
