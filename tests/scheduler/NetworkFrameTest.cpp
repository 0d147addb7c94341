// The 42-byte request frame: layout, checksum and the frame check.
#include "common/scheduler/SchedulerNetwork.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Byte 0 is the lowest: 04 03 02 01 reads as 0x01020304. The top byte is cast before its shift
// because a byte of 0x80 or more, shifted by 24 as an int, would not fit a positive int.
uint32_t Le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

TEST(NetworkFrame, BuildsTheFixedFields)
{
    struct Case {
        int request;
        uint32_t command, at24, at28, at32;
    };
    SchedulerFrameSource source;
    // Each block byte differs from the others (block[24] is 0xB8, block[39] is 0xC7), so a field
    // copied from the wrong offset gives a different number.
    for (int i = 0; i < 40; ++i)
        source.block[i] = static_cast<uint8_t>(0xA0 + i);
    source.value = 0x01020304;
    // Request 202108 puts its own number at 24, zero at 28 and the source value at 32. Request
    // 202105 puts its number at 28 and leaves the block's bytes at 24 and 32.
    const Case cases[] = {{202108, 202001, 202108, 0, 0x01020304},
                          {202105, 202002, Le32(source.block + 24), 202105, Le32(source.block + 32)}};
    CSchedulerNetwork net;
    for (const Case& c : cases) {
        // The 0xEE fill makes the later zero checks mean something: a zero at 42 or 4095 can only
        // come from BuildFrame.
        std::vector<uint8_t> out(CSchedulerNetwork::kOutputSize, 0xEE);
        int length = 0;
        ASSERT_EQ(net.BuildFrame(c.request, 0, source, out.data(), length), 42);
        EXPECT_EQ(length, 42);
        EXPECT_EQ(Le32(out.data()), Le32(source.block));
        EXPECT_EQ(Le32(out.data() + 4), 20u);
        EXPECT_EQ(Le32(out.data() + 8), 1u);
        EXPECT_EQ(Le32(out.data() + 12), 1u);
        EXPECT_EQ(Le32(out.data() + 16), Le32(source.block + 16));
        EXPECT_EQ(Le32(out.data() + 20), c.command);
        EXPECT_EQ(Le32(out.data() + 24), c.at24);
        EXPECT_EQ(Le32(out.data() + 28), c.at28);
        EXPECT_EQ(Le32(out.data() + 32), c.at32);
        EXPECT_EQ(Le32(out.data() + 36), 0u);
        // The checksum covers bytes 0 to 39 and is stored at 40, outside its own range; the end
        // byte follows at 41.
        EXPECT_EQ(out[40], CSchedulerNetwork::CalcChecksum(out.data(), 40));
        EXPECT_EQ(out[41], 0x03);
        EXPECT_EQ(out[42], 0); // the rest of the buffer is zeroed
        EXPECT_EQ(out[4095], 0);
        EXPECT_EQ(net.CheckFrame(0, 0, out.data(), 42), CSchedulerNetwork::kFrameValid);
    }
}

TEST(NetworkFrame, CheckFrameFindsEveryChangedByte)
{
    CSchedulerNetwork net;
    SchedulerFrameSource source;
    std::vector<uint8_t> frame(CSchedulerNetwork::kOutputSize);
    int length = 0;
    net.BuildFrame(202101, 0, source, frame.data(), length);
    // Flipping one bit in bytes 0 to 39 changes the computed checksum, and in byte 40 the stored
    // one. In byte 41 it turns 0x03 into 0x13, which is reported as a lost end byte instead.
    for (int i = 0; i <= 41; ++i) {
        std::vector<uint8_t> changed(frame.begin(), frame.begin() + 42);
        changed[static_cast<std::size_t>(i)] ^= 0x10;
        EXPECT_EQ(net.CheckFrame(0, 0, changed.data(), 42),
                  i == 41 ? CSchedulerNetwork::kNoEndByte : CSchedulerNetwork::kChecksumWrong)
            << i;
    }
}

TEST(NetworkFrame, ChecksumAndShortInput)
{
    const uint8_t three[] = {0x01, 0x02, 0x04};
    EXPECT_EQ(CSchedulerNetwork::CalcChecksum(three, 3), 0x07);
    EXPECT_EQ(CSchedulerNetwork::CalcChecksum(three, 0), 0);
    EXPECT_EQ(CSchedulerNetwork::CalcChecksum(nullptr, 3), 0);
    CSchedulerNetwork net;
    // The shortest valid frame has no payload: the checksum of zero bytes is 0, followed by the
    // end byte.
    const uint8_t two[] = {0x00, 0x03};
    EXPECT_EQ(net.CheckFrame(0, 0, two, 2), CSchedulerNetwork::kFrameValid);
    // The single byte is the right end byte, yet the frame is refused because no byte is left for
    // the checksum.
    const uint8_t one[] = {0x03};
    EXPECT_EQ(net.CheckFrame(0, 0, one, 1), CSchedulerNetwork::kNoEndByte);
    EXPECT_EQ(net.CheckFrame(0, 0, one, 0), CSchedulerNetwork::kNoEndByte);
    EXPECT_EQ(net.CheckFrame(0, 0, nullptr, 5), CSchedulerNetwork::kNoEndByte);
    EXPECT_EQ(net.StubReturn0(1, 2, 3), 0);
}

} // namespace
