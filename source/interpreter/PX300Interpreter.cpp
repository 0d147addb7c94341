// Dispatcher of the PX300 interpreter.
#include "interpreter/PX300Interpreter.h"

#include <algorithm>
#include <cstring>

namespace {

// Routes each packet to the codec registered for its data code, using a 256-entry pointer table
// filled once in the constructor. Pass-through packets and the echo code are answered here without
// a codec. The codecs receive no buffer size, so capacity is checked here before they are called.
// The buffer calls answer by data code, and only the PLU and file codecs do work for AddBuffer.
bool In(int code, std::initializer_list<int> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}
bool InRange(int code, int lo, int hi)
{
    return code >= lo && code <= hi;
}

// AddBuffer answers 1 without doing anything for these codes.
bool AddBufferAnswersOne(int c)
{
    // The last four codes answer 1 here but 0 in DeleteBuffer, which tests them first.
    return In(c, {14, 17, 30, 40, 61, 62, 65, 238, 242, 244}) || InRange(c, 42, 45) || InRange(c, 50, 60) ||
           InRange(c, 212, 214) || In(c, {29, 101, 107, 170});
}

constexpr char kEchoDeinterpret[] = "-Deinterpret"; // appended with its NUL
constexpr char kEchoInterpret[] = "-Interpret";

} // namespace

CPX300Interpreter::CPX300Interpreter()
{
    m_byCode[5] = nullptr; // the echo code is handled here
    // Must match the list in CPluCodec::IsPluCode, which AddBuffer and DeleteBuffer use to
    // recognise the same codes.
    for (int c : {9, 10, 96, 97, 98, 100, 109, 110, 218, 228, 240, 241})
        m_byCode[std::size_t(c)] = &m_plu;
    for (int c = 54; c <= 60; ++c)
        m_byCode[std::size_t(c)] = &m_table54;
    for (const UKind& k : UKinds())
        m_byCode[k.dataCode] = &m_table30;
    for (int c : {61, 62, 65})
        m_byCode[std::size_t(c)] = &m_identify;
    m_byCode[105] = &m_file;
    // Runs last, so a code listed here replaces an earlier registration. Each codec is a separate
    // heap object, so the stored pointers survive growth of the vector.
    for (const TableKind& k : TableKinds()) {
        m_tables.push_back(std::make_unique<CTableCodec>(k));
        m_byCode[k.dataCode] = m_tables.back().get();
    }
}

int CPX300Interpreter::Deinterpret(INTERPRETER_PACKET* packet, unsigned char* out, int follow,
                                   std::size_t outCapacity)
{
    if (!packet || !out)
        return 0;
    INTERPRETER_PACKET& p = *packet;
    const auto* data = static_cast<const uint8_t*>(p.lpData);
    const std::size_t len = data ? p.wDataLength : 0;
    if (p.byLinkType == uint8_t(LinkType::PassThrough)) {
        // A null pointer with a nonzero length is refused. An empty packet also returns 0, so
        // callers cannot tell the two apart by the result.
        if (len > outCapacity || (p.wDataLength && !data))
            return 0;
        if (len)
            std::memcpy(out, data, len);
        return int(len);
    }
    if (p.byLinkType != uint8_t(LinkType::TcpIp) && p.byLinkType != uint8_t(LinkType::Serial))
        return 0;
    if (p.byDataCode == uint8_t(DataCode::Echo))
        return EchoDeinterpret(p, out, outCapacity);
    CCodec* codec = CodecFor(p.byDataCode);
    // The full contract size is required even for a short frame, because some writes clear a
    // fixed-size area of out first.
    if (!codec || outCapacity < IP_DEINTERPRET_OUT_SIZE)
        return 0;
    return codec->Deinterpret(p, out, follow);
}

int CPX300Interpreter::Interpret(INTERPRETER_PACKET* packet, std::size_t capacity)
{
    if (!packet)
        return 0;
    INTERPRETER_PACKET& p = *packet;
    if (p.byLinkType == uint8_t(LinkType::PassThrough))
        return p.wDataLength;
    if (p.byLinkType != uint8_t(LinkType::TcpIp) && p.byLinkType != uint8_t(LinkType::Serial))
        return 0;
    if (!p.lpData || p.wDataLength > capacity) // a piece cannot be larger than its buffer
        return 0;
    if (p.byDataCode == uint8_t(DataCode::Echo))
        return EchoInterpret(p, capacity);
    CCodec* codec = CodecFor(p.byDataCode);
    // The result is placed in the caller's receive buffer, so room for the header and a PLU
    // transfer record is demanded whatever the data code.
    if (!codec || capacity < IP_RESULT_HEADER_SIZE + PLU_TRANSFER_RECORD_SIZE)
        return 0;
    return codec->Interpret(p);
}

int CPX300Interpreter::EchoDeinterpret(const INTERPRETER_PACKET& p, uint8_t* out, std::size_t outCapacity)
{
    const auto* data = static_cast<const uint8_t*>(p.lpData);
    const std::size_t len = p.wDataLength;
    if (len && !data)
        return 0;
    // sizeof includes the NUL: 2 bytes of input need 15 bytes of space, while the returned length
    // is 14.
    if (len + sizeof kEchoDeinterpret > outCapacity)
        return 0;
    if (len)
        std::memcpy(out, data, len);
    std::memcpy(out + len, kEchoDeinterpret, sizeof kEchoDeinterpret);
    return int(len + sizeof kEchoDeinterpret - 1);
}

int CPX300Interpreter::EchoInterpret(INTERPRETER_PACKET& p, std::size_t capacity)
{
    const std::size_t len = p.wDataLength;
    if (len + sizeof kEchoInterpret > capacity)
        return 0;
    // Appends in place behind the received bytes; the NUL is written but not counted, so 5 bytes
    // become 15.
    std::memcpy(static_cast<uint8_t*>(p.lpData) + len, kEchoInterpret, sizeof kEchoInterpret);
    p.wDataLength = uint16_t(len + sizeof kEchoInterpret - 1);
    return p.wDataLength;
}

int CPX300Interpreter::AddBuffer(const char* address, int reserved, int scaleNo, int dataCode)
{
    // Code 96 is also a PLU code, so this test must precede the next one.
    if (dataCode == 96)
        return 0;
    if (CPluCodec::IsPluCode(dataCode))
        return m_plu.AddBuffer(address, reserved, scaleNo);
    if (dataCode == 105)
        return m_file.AddBuffer(address, reserved, scaleNo);
    return AddBufferAnswersOne(dataCode) ? 1 : 0;
}

int CPX300Interpreter::DeleteBuffer(const char*, int, int, int c)
{
    if (c == 96)
        return 0;
    if (CPluCodec::IsPluCode(c) || c == 105)
        return 1;
    // Must come before the final test, where these four codes would answer 1.
    if (In(c, {29, 101, 107, 170}))
        return 0;
    return AddBufferAnswersOne(c) ? 1 : 0;
}

int CPX300Interpreter::SetDataStruct(int dataCode)
{
    // LoadDataOption answers 1 only for the call that loads the options, so a repeated call for
    // these codes gives 0.
    if (In(dataCode, {9, 10, 109, 110, 218}))
        return m_plu.LoadDataOption();
    return 1;
}
