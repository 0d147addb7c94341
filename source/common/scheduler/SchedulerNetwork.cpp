/*
 * Builds fixed-size request frames and verifies received ones. Both directions share one XOR
 * checksum, stored just before the end byte. The methods keep no state, so calls may come in any
 * order.
 */
#include "common/scheduler/SchedulerNetwork.h"

#include <cstring>

namespace {
void PutLe32(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}
} // namespace

uint8_t CSchedulerNetwork::CalcChecksum(const uint8_t* bytes, int length)
{
    if (!bytes || length < 1)
        return 0;
    uint8_t x = 0;
    for (int i = 0; i < length; ++i)
        x ^= bytes[i];
    return x;
}

int CSchedulerNetwork::CheckFrame(int, int, const uint8_t* bytes, int length) const
{
    // A frame needs at least its checksum and end byte; anything shorter is no frame.
    if (!bytes || length < 2 || bytes[length - 1] != 0x03)
        return kNoEndByte;
    // The checksum covers everything but the last two bytes. A two-byte frame therefore needs a
    // checksum of 0.
    return CalcChecksum(bytes, length - 2) == bytes[length - 2] ? kFrameValid : kChecksumWrong;
}

int CSchedulerNetwork::BuildFrame(int request, int, const SchedulerFrameSource& source, uint8_t* output,
                                  int& length) const
{
    // Works on a copy, so the source stays unchanged; bytes not overwritten below keep the
    // source's values.
    uint8_t block[40];
    std::memcpy(block, source.block, sizeof block);
    PutLe32(block + 4, 20);
    PutLe32(block + 8, 1);
    PutLe32(block + 12, 1);
    PutLe32(block + 36, 0);
    if (request == 202108) {
        PutLe32(block + 20, 202001);
        PutLe32(block + 24, 202108);
        PutLe32(block + 28, 0);
        PutLe32(block + 32, source.value);
    } else {
        PutLe32(block + 20, 202002);
        PutLe32(block + 28, request);
    }
    std::memset(output, 0, kOutputSize);
    std::memcpy(output, block, sizeof block);
    // Must follow all field writes, because the checksum covers the finished block.
    output[40] = CalcChecksum(block, 40);
    output[41] = 0x03;
    length = 42;
    return 42;
}
