// libFuzzer target: the item codec's round trip. An item record made of the input is encoded as a
// write frame; the frame's item block comes back as a scale's read reply and is decoded into a new
// record; encoding that record again must give the same frame (encode, decode, encode = encode: the
// codec cuts and converts texts, and what it wrote once must survive its own reading unchanged).
#include "interpreter/PX300Interpreter.h"
#include "tests/interpreter/InterpreterWire.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kCode = 241; // one item, by department and number
constexpr int kRead = 2, kWrite = 3;

INTERPRETER_PACKET Packet(int cmd, int32_t minor)
{
    INTERPRETER_PACKET p{};
    p.nScaleNo = 1;
    p.lpszAddress = "127.0.0.1";
    p.byLinkType = LINK_TCPIP;
    p.byDataCode = kCode;
    p.wModel = 100;
    p.wDeviceModel = 300;
    p.wCommand = uint16_t(cmd);
    p.nVersionMajor = 10;
    p.nVersionMinor = minor;
    return p;
}

// The frame of a write of `record`, or nothing when the codec builds none.
Bytes WriteFrame(CPX300Interpreter& in, const Bytes& record, int32_t minor)
{
    INTERPRETER_PACKET p = Packet(kWrite, minor);
    Bytes rec = record;
    p.lpData = rec.data();
    p.wDataLength = uint16_t(rec.size());
    Bytes out(IP_DEINTERPRET_OUT_SIZE, 0);
    const int n = in.Deinterpret(&p, out.data(), 0);
    if (n <= 8 || std::string(out.begin(), out.begin() + 8) != "0200000/")
        return {};
    return Bytes(out.begin() + 8, out.begin() + n);
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "item codec round trip: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int32_t minor = (data[0] & 1) ? 32 : 31; // the long and the short item block
    Bytes record(PLU_TRANSFER_RECORD_SIZE, 0);
    std::copy(data + 1, data + std::min(size, record.size() + 1), record.begin());

    CPX300Interpreter in;
    in.AddBuffer("127.0.0.1", 0, 1, kCode);
    const Bytes frame = WriteFrame(in, record, minor);
    if (frame.size() < 13)
        return 0;
    // T L address(4) ',' length(2) ':' block ':' check CR
    Bytes reply = {0, 0, 0, 0};
    reply.insert(reply.end(), frame.begin() + 10, frame.end() - 3);

    // Ask for the item, then hand the scale's reply in.
    INTERPRETER_PACKET ask = Packet(kRead, minor);
    Bytes key = record;
    ask.lpData = key.data();
    ask.wDataLength = uint16_t(key.size());
    Bytes out(IP_DEINTERPRET_OUT_SIZE, 0);
    if (in.Deinterpret(&ask, out.data(), 0) <= 0)
        Fail("the read of an item that was written cannot be asked for");
    INTERPRETER_PACKET p = Packet(kRead, minor);
    Bytes buf(IP_INTERPRET_BUFFER_SIZE, 0);
    const Bytes wire = ReplyFrameBytes('W', 'L', reply);
    std::copy(wire.begin(), wire.end(), buf.begin());
    p.lpData = buf.data();
    p.wDataLength = uint16_t(wire.size());
    if (in.Interpret(&p) <= 0 || p.wDataLength < 8 + PLU_TRANSFER_RECORD_SIZE)
        Fail("the reply of a written item is not taken");
    if (buf[1] != '2')
        return 0; // a reply the codec reports as an item it cannot show (no number, ...)
    Bytes back(buf.begin() + 8, buf.begin() + 8 + PLU_TRANSFER_RECORD_SIZE);
    std::fill(back.begin() + PLU_FOLLOWUP_KEY_OFFSET, back.begin() + PLU_FOLLOWUP_KEY_OFFSET + 2, 0);
    if (WriteFrame(in, back, minor) != frame)
        Fail("the item read back is written otherwise");
    return 0;
}
