#pragma once
// Named codes of the PX300 interpreter: link types, commands, result statuses, reply errors.
#include <cstdint>

enum class LinkType : uint8_t { TcpIp = 1, PassThrough = 2, Serial = 3 };

enum class Command : uint16_t { Read = 2, Write = 3, Delete = 4, DeleteAll = 5 };

// Status of the 8-byte result header.
enum class Status : int { Incomplete = 0, Ended = 1, Accepted = 2, NextDue = 3 };

// Error numbers carried in "R02:E%02d" / "W02:E%02d" texts (a device's own number otherwise).
enum class ReplyError : int {
    None = 0,
    WrongType = 84,  // wrong frame type or letter, or a reply that cannot be taken (too long)
    EndOfTable = 95, // record number 0xFFFF
    Checksum = 97,
    EmptyData = 98, // data reply with N = 0
    NoRecord = 99,  // record number 0, or a negative reply with 'R'
};

// Frame type bytes.
enum class FrameType : uint8_t { Read = 'R', Write = 'W', Ack = 'G', Nak = 'N' };

// Data codes with a name of their own (the kind tables list the others).
enum class DataCode : uint8_t {
    Echo = 5,
    IdentifyFrame = 61,
    IdentifyTokens = 62,
    IdentifyShort = 65,
    FileBlock = 105,
    PluDefault = 241,
};
