// The reply grammar of the raw path as a table: every case fed whole, one byte at a time and in
// three-byte pieces (the parser keeps its state between pieces), with the frames that must come out.
#include "main/comm/RawReplyParser.h"
#include "tests/peers/RawScale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A frame as text for comparison: "<kind> <letter><number> <result>=<value> @<address> [data]".
std::string Show(const RawFrame& f)
{
    // The enum value is used directly as the index, so these names must stay in the order of
    // RawFrame::Kind. A kind added there needs its name at the same position, or the lookup reads
    // past the end of the array.
    const char* kind[] = {"data", "result", "command", "write"};
    std::string s = std::string(kind[int(f.kind)]) + " " + f.letter + std::to_string(f.number);
    // Values are printed in decimal although the wire carries hex digits: "R01:EFE" comes out as
    // "result R1 E=254".
    if (f.kind == RawFrame::Kind::Result || f.kind == RawFrame::Kind::Command)
        s += std::string(" ") + f.result + "=" + std::to_string(f.value);
    if (f.kind == RawFrame::Kind::Write)
        s += " @" + std::to_string(f.address) + " v" + std::to_string(f.value);
    if (!f.data.empty())
        s += " [" + std::string(f.data.begin(), f.data.end()) + "]";
    return s;
}

// Each call uses one fresh parser for the whole input, so nothing carries over between cases. The
// piece size must be at least 1, as a step of zero would never reach the end. A frame is turned
// into text as soon as Feed returns true, before the next byte goes in.
std::vector<std::string> Parse(const std::string& bytes, size_t piece)
{
    CRawReplyParser p;
    std::vector<std::string> out;
    for (size_t at = 0; at < bytes.size(); at += piece)
        for (char c : bytes.substr(at, piece))
            if (p.Feed(static_cast<uint8_t>(c)))
                out.push_back(Show(p.Frame()));
    return out;
}

using namespace rawframe;
using Frames = std::vector<std::string>;

TEST(RawReplyParser, TableOfFramesInAnySplit)
{
    const std::string abc = "abc";
    struct Case {
        const char* name;
        std::string bytes;
        Frames want;
    };
    // Numbers on the wire are hex: "R63" is 99, the highest accepted, and "R64" is 100 and
    // dropped. In the write case "1F" becomes address 31. A command gives both the parsed value
    // and its raw text, so "C01:O12" shows O=18 and [12]. In the bad check case 0x61 is one off
    // 0x60, the exclusive-or of a, b and c. An empty list means the bytes must pass without a
    // frame.
    const Case cases[] = {
        {"result O", "R01:O0\n", {"result R1 O=0"}},
        {"result E 254", "R01:EFE\n", {"result R1 E=254"}},
        {"R data", Data('R', 5, abc), {"data R5 [abc]"}},
        {"I data", Data('I', 2, abc), {"data I2 [abc]"}},
        {"i data", Data('i', 2, abc), {"data i2 [abc]"}},
        {"empty data", "R05:L0," + std::string(1, '\0'), {"data R5"}},
        {"command", "C01:O12\n", {"command C1 O=18 [12]"}},
        {"write", Write('W', 1, "1F", "2", abc), {"write W1 @31 v2 [abc]"}},
        {"i write", Write('i', 3, "A", "B", "xy"), {"write i3 @10 v11 [xy]"}},
        {"W result", "W02:O5\n", {"result W2 O=5"}},
        {"I result", "I02:EA\n", {"result I2 E=10"}},
        {"R 00 is dropped", "R00:O0\n", {}},
        {"R 64 is dropped up to the next letter", "R64:O0\nR01:O1\n", {"result R1 O=1"}},
        {"R 63 is accepted", "R63:O0\n", {"result R99 O=0"}},
        {"bad check byte is dropped silently", "R05:L3,abc" + std::string(1, 0x61), {}},
        {"lower-case digit ends a number", "R0a:O0\n", {}},
        {"lower-case digit ends a length", "R05:La,abc\n", {}},
        {"lower-case after O in R counts 10-15", "R01:Ofe\n", {"result R1 O=254"}},
        {"lower-case after O in I ends the frame", "I01:Ofe\n", {}},
        {"W with L goes idle at the next byte",
         "W01:L3,abc" + std::string(1, 0x60) + "W01:O1\n",
         {"result W1 O=1"}},
        {"garbage between frames is skipped",
         "xx\r\nR01:O0\nzz C02:E7\n",
         {"result R1 O=0", "command C2 E=7 [7]"}},
        {"unknown byte after colon drops", "R01:X0\nR01:O2\n", {"result R1 O=2"}},
        {"two frames back to back", "R01:O0\nR01:O1\n", {"result R1 O=0", "result R1 O=1"}},
        {"a data length over the buffer drops the frame", "R01:L12C0,", {}},
    };
    for (const Case& c : cases) {
        // An empty case would give a piece size of 0 and an endless loop in Parse, hence the
        // fallback to 1.
        for (size_t piece : {c.bytes.size() ? c.bytes.size() : 1, size_t(1), size_t(3)}) {
            EXPECT_EQ(Parse(c.bytes, piece), c.want) << c.name << " (pieces of " << piece << ")";
        }
    }
}

TEST(RawReplyParser, DataUpToTheBufferRoomAndNotBeyond)
{
    const std::string full(CRawReplyParser::kDataMax, 'z');
    // Exactly kDataMax data bytes still make a frame; one byte more loses the whole frame rather
    // than cutting it short.
    EXPECT_EQ(Parse(Data('R', 1, full), 7).size(), 1u);
    EXPECT_TRUE(Parse(Data('R', 1, full + "z"), 7).empty());
    // A command text without an end stops at the room and goes idle; the next frame is read.
    EXPECT_EQ(Parse("C01:" + std::string(6000, 'O') + "\nR01:O3\n", 64), (Frames{"result R1 O=3"}));
}

TEST(RawReplyParser, ARoomOfItsOwn)
{
    // The RS-232 link reads replies of up to 15,999 data bytes.
    CRawReplyParser p(15999);
    int frames = 0;
    // Feed's true counts as 1, so the sum is the number of completed frames.
    for (char c : Data('R', 1, std::string(15999, 'q')))
        frames += p.Feed(static_cast<uint8_t>(c));
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(p.Frame().data.size(), 15999u);
    // The same parser gets one data byte more than its room, and the count staying at 1 shows that
    // this frame was dropped.
    for (char c : Data('R', 1, std::string(16000, 'q')))
        frames += p.Feed(static_cast<uint8_t>(c));
    EXPECT_EQ(frames, 1);
}

TEST(RawReplyParser, AWrongCheckByteIsToldWithTheFramesLetter)
{
    struct Case {
        const char* name;
        std::string frame;
        char letter;
    };
    const Case cases[] = {
        {"R data", Data('R', 1, "abc"), 'R'},
        {"I data", Data('I', 2, "abc"), 'I'},
        {"i data", Data('i', 3, "abc"), 'i'},
        {"write", Write('W', 4, "10", "20", "xyz"), 'W'},
    };
    for (const Case& c : cases) {
        CRawReplyParser p;
        std::string bad = c.frame;
        // Exclusive-or with a non-zero constant changes any byte, so the final check byte is wrong
        // whatever its right value was.
        bad.back() = static_cast<char>(bad.back() ^ 0x55);
        // The loop stops one byte early: until the check byte arrives there is neither a frame nor
        // a letter to report.
        for (size_t i = 0; i + 1 < bad.size(); ++i) {
            EXPECT_FALSE(p.Feed(static_cast<uint8_t>(bad[i])));
            EXPECT_EQ(p.BadCheckLetter(), 0) << c.name;
        }
        EXPECT_FALSE(p.Feed(static_cast<uint8_t>(bad.back())));
        EXPECT_EQ(p.BadCheckLetter(), c.letter) << c.name;
        EXPECT_FALSE(p.Feed('x'));
        EXPECT_EQ(p.BadCheckLetter(), 0) << c.name; // only for the byte that ended the frame
        // The intact frame goes into the parser that has just refused the damaged one, so a
        // leftover letter would show here.
        for (char ch : c.frame)
            p.Feed(static_cast<uint8_t>(ch));
        EXPECT_EQ(p.BadCheckLetter(), 0) << c.name; // a good one after it
    }
}

TEST(RawReplyParser, LongDigitRunsStopAtTheLargestValue)
{
    // Forty F digits stay at 4294967295, the largest 32-bit value, instead of wrapping round. For
    // the frame number below, a wrap could land a huge number inside the accepted range.
    EXPECT_EQ(Parse("R01:O" + std::string(40, 'F') + "\n", 5), (Frames{"result R1 O=4294967295"}));
    EXPECT_TRUE(Parse("R" + std::string(40, '9') + ":O1\n", 5).empty()); // a number far above 99
}

} // namespace
