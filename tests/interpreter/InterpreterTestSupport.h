#pragma once
// Test helpers: a request/reply driver over CPX300Interpreter and a small reply-frame encoder of the
// tests' own (checked against literal byte vectors in FrameCodecTest).
#include "interpreter/PX300Interpreter.h"
#include "tests/interpreter/InterpreterWire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct Result {
    int ret = 0;
    Bytes bytes; // lpData after the call, wDataLength bytes
    int Status() const { return bytes.size() >= 8 ? bytes[1] - '0' : -1; }
    const uint8_t* Record() const { return bytes.data() + 8; }
    std::size_t RecordSize() const { return bytes.size() >= 8 ? bytes.size() - 8 : 0; }
};

// Drives one interpreter object as the communication library does.
class Driver {
public:
    explicit Driver(CPX300Interpreter& in, std::string address = "127.0.0.1", int16_t scaleNo = 1)
        : m_in(in), m_address(std::move(address)), m_scaleNo(scaleNo)
    {
    }

    INTERPRETER_PACKET Packet(int code, int cmd, uint8_t link = LINK_TCPIP) const
    {
        INTERPRETER_PACKET p;
        p.nScaleNo = m_scaleNo;
        p.lpszAddress = m_address.c_str();
        p.byLinkType = link;
        p.byDataCode = uint8_t(code);
        p.wModel = 100;
        p.wDeviceModel = 300;
        p.wCommand = uint16_t(cmd);
        p.nVersionMajor = major;
        p.nVersionMinor = minor;
        return p;
    }

    // Deinterpret: returns the bytes written (empty when 0 was returned); `ret` gets the count.
    Bytes Build(int code, int cmd, const Bytes& record, int follow = 0, int* ret = nullptr)
    {
        INTERPRETER_PACKET p = Packet(code, cmd, link);
        Bytes rec = record;
        p.lpData = rec.empty() ? nullptr : rec.data();
        p.wDataLength = uint16_t(rec.size());
        Bytes out(IP_DEINTERPRET_OUT_SIZE, 0xEE);
        const int n = m_in.Deinterpret(&p, out.data(), follow);
        if (ret)
            *ret = n;
        out.resize(std::size_t(n > 0 ? n : 0));
        return out;
    }
    // The frame part of a status-2 Deinterpret result.
    Bytes BuildFrame(int code, int cmd, const Bytes& record, int follow = 0)
    {
        Bytes out = Build(code, cmd, record, follow);
        EXPECT_GE(out.size(), 8u);
        if (out.size() < 8)
            return {};
        EXPECT_EQ(std::string(out.begin(), out.begin() + 8), "0200000/");
        return Bytes(out.begin() + 8, out.end());
    }

    // Interpret one piece.
    Result Feed(int code, int cmd, const Bytes& piece, INTERPRETER_PACKET* seen = nullptr)
    {
        INTERPRETER_PACKET p = Packet(code, cmd, link);
        Bytes buf(IP_INTERPRET_BUFFER_SIZE, 0xEE);
        std::copy(piece.begin(), piece.end(), buf.begin());
        p.lpData = buf.data();
        p.wDataLength = uint16_t(piece.size());
        Result r;
        r.ret = m_in.Interpret(&p);
        r.bytes.assign(buf.begin(), buf.begin() + p.wDataLength);
        if (seen)
            *seen = p;
        return r;
    }
    // Interpret a reply split at the given sizes (the rest in the last piece); every piece before the
    // last must answer status 0. Returns the last result.
    Result FeedSplit(int code, int cmd, const Bytes& reply, const std::vector<std::size_t>& sizes,
                     INTERPRETER_PACKET* seen = nullptr)
    {
        std::size_t pos = 0;
        for (std::size_t s : sizes) {
            Bytes piece(reply.begin() + pos, reply.begin() + std::min(reply.size(), pos + s));
            pos += piece.size();
            Result r = Feed(code, cmd, piece, seen);
            EXPECT_EQ(r.Status(), 0) << "piece ending at " << pos;
            EXPECT_EQ(r.ret, 1);
        }
        return Feed(code, cmd, Bytes(reply.begin() + pos, reply.end()), seen);
    }
    Result FeedBytewise(int code, int cmd, const Bytes& reply, INTERPRETER_PACKET* seen = nullptr)
    {
        return FeedSplit(code, cmd, reply, std::vector<std::size_t>(reply.size() - 1, 1), seen);
    }

    uint8_t link = LINK_TCPIP;
    int32_t major = 10;
    int32_t minor = 32;

private:
    CPX300Interpreter& m_in;
    std::string m_address;
    int16_t m_scaleNo;
};

// A record of `size` bytes with the record number at offset 0.
inline Bytes RecordWithNumber(std::size_t size, uint16_t number)
{
    Bytes r(size, 0);
    Le16(r, 0, number);
    return r;
}
