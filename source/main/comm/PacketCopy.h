#pragma once
// A library reply copied off the library's thread: the packet, its address text and its data (into a
// zero-filled buffer of at least 8 KiB), so that it can be handed to the user-interface thread.
#include "common/include/InterpreterPacket.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct CPacketCopy {
    static constexpr std::size_t kMinimumData = 8192;

    explicit CPacketCopy(const INTERPRETER_PACKET& p)
        : packet(p), address(p.lpszAddress ? p.lpszAddress : ""),
          data(std::max<std::size_t>(p.wDataLength, kMinimumData), 0)
    {
        if (p.lpData && p.wDataLength)
            std::memcpy(data.data(), p.lpData, p.wDataLength);
    }
    // The packet pointing at the copies (valid while this object lives).
    INTERPRETER_PACKET Packet()
    {
        INTERPRETER_PACKET p = packet;
        p.lpszAddress = packet.lpszAddress ? address.c_str() : nullptr;
        p.lpData = data.data();
        return p;
    }

    INTERPRETER_PACKET packet;
    std::string address;
    std::vector<uint8_t> data;
};
