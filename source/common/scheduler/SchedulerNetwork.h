#pragma once
// CSchedulerNetwork: builds the 42-byte request frame (40-byte block, XOR checksum, end byte 0x03)
// and checks a received frame's end byte and checksum.
#include <cstddef>
#include <cstdint>

// The source of a frame: a 40-byte request block and the value used by request 202108.
struct SchedulerFrameSource {
    uint8_t block[40] = {};
    int32_t value = 0;
};

class CSchedulerNetwork {
public:
    static constexpr int kFrameValid = 211001;
    static constexpr int kChecksumWrong = 216001;
    static constexpr int kNoEndByte = 216003;
    static constexpr std::size_t kOutputSize = 4096;

    CSchedulerNetwork() = default;
    virtual ~CSchedulerNetwork() = default;

    // XOR of the first `length` bytes; 0 for missing bytes or a length below 1.
    static uint8_t CalcChecksum(const uint8_t* bytes, int length);
    // 211001 valid, 216001 checksum wrong, 216003 last byte not 0x03 (also for fewer than 2 bytes).
    int CheckFrame(int, int, const uint8_t* bytes, int length) const;
    // Builds the frame into `output` (kOutputSize bytes); sets `length` to 42 and returns 42.
    int BuildFrame(int request, int, const SchedulerFrameSource& source, uint8_t* output, int& length) const;
    int StubReturn0(int, int, int) const { return 0; }
};
