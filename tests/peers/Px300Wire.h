// Wire format of the PX300 label printer, seen from the device's side.
//
// Written for the simulated printer that the tests talk to, independently of the
// interpreter plug-in, so that a fault shared by both ends cannot hide.
//
// Known (and used here):
//   frame  = type, kind letter, 4-byte address, ',', N (16-bit LE), ':', N data bytes, ':',
//            checksum, CR; 13 + N bytes. The checksum is the 8-bit sum of the bytes from the
//            address up to and including the closing ':'.
//   host -> device: 'R' read, 'W' write or delete; address always 0.
//   device -> host: 'W' data reply, 'G' acknowledgement, 'N' negative reply (N = 5, the fifth
//            data byte is an error number or the character 'R').
//   identification queries outside the frame format: "R88A" LF + XOR of those 5 bytes (0x19),
//            and "RV" CR.
// Doubtful / our choice:
//   what a real device does with bytes that cannot start a request: the simulator skips them
//   one byte at a time until an 'R' or 'W' can start one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// One decoded frame.
struct Px300Frame {
    char cType = 0;
    char cLetter = 0;
    uint32_t nAddress = 0;
    std::vector<uint8_t> data;
    bool bChecksumOk = true;
};

// What the bytes at the start of the device's input hold.
enum class Px300Scan {
    NeedMore,    // not enough bytes yet to tell
    Frame,       // a complete frame of nLength bytes
    QueryTokens, // the 6-byte token-list identification query
    QueryShort,  // the 3-byte "RV" CR identification query
    Garbage,     // nLength bytes that cannot start a request
};

struct Px300ScanResult {
    Px300Scan kind = Px300Scan::NeedMore;
    size_t nLength = 0;
};

class Px300Wire {
public:
    static constexpr uint8_t CR = 13;
    static constexpr uint8_t LF = 10;
    // Largest data block the simulator takes in one request (keeps a request within 8196 bytes).
    static constexpr size_t kMaxRequestData = 8183;

    // 8-bit sum of the bytes.
    static uint8_t Checksum(std::span<const uint8_t> bytes);
    // XOR of the bytes.
    static uint8_t XorChecksum(std::span<const uint8_t> bytes);

    // Builds one frame.
    static std::vector<uint8_t> Encode(char cType, char cLetter, std::span<const uint8_t> data,
                                       uint32_t nAddress = 0);
    // Decodes one complete frame (exactly 13 + N bytes). False when the bytes are not shaped
    // like a frame (length, separators, CR); a wrong checksum is reported in bChecksumOk.
    static bool Decode(std::span<const uint8_t> bytes, Px300Frame& frame);

    // Looks at the start of the device's pending input.
    static Px300ScanResult ScanRequest(std::span<const uint8_t> pending);

    // The two ASCII identification queries, as a host sends them.
    static std::vector<uint8_t> TokenQuery();
    static std::vector<uint8_t> ShortQuery();

    // Little-endian helpers.
    static void PutU16(std::vector<uint8_t>& out, uint16_t v);
    static void PutU32(std::vector<uint8_t>& out, uint32_t v);
    static void SetU16(uint8_t* p, uint16_t v);
    static void SetU32(uint8_t* p, uint32_t v);
    static uint16_t GetU16(const uint8_t* p);
    static uint32_t GetU32(const uint8_t* p);
};
