// The simulator's frame encoder and decoder against byte vectors written out by hand from
// the protocol description (checksums summed by hand), never produced by the code under test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/peers/Px300Sim.h"
#include "tests/peers/Px300Wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Read request for record 7 of kind 'c': sum of offsets 2..14 = 44 + 4 + 58 + 7 + 58 = 171.
const Bytes kReadC7 = {'R', 'c', 0, 0, 0, 0, ',', 4, 0, ':', 7, 0, 0, 0, ':', 0xAB, 13};

TEST(Px300Wire, ChecksumIsTheEightBitSum)
{
    EXPECT_EQ(Px300Wire::Checksum(Bytes{1, 2, 255}), 2);
    EXPECT_EQ(Px300Wire::XorChecksum(Text("R88A\n")), 0x19);
}

struct EncodeCase {
    const char* name;
    char cType;
    char cLetter;
    Bytes data;
    Bytes expected;
};

TEST(Px300Wire, EncodesFramesByteForByte)
{
    const std::vector<EncodeCase> cases = {
        {"read c 7", 'R', 'c', {7, 0, 0, 0}, kReadC7},
        // Identification query of data code 61: N = 0, checksum 44 + 58 + 58 = 0xA0.
        {"identify frame", 'R', 'V', {}, {'R', 'V', 0, 0, 0, 0, ',', 0, 0, ':', ':', 0xA0, 13}},
        // Code 13 write of record 5 with ABC: 36 data bytes; 44+36+58+5+65+66+67+58 = 399.
        {"write Q 5 ABC", 'W', 'Q', Cat({{5, 0, 0, 0, 'A', 'B', 'C'}, Bytes(29, 0)}),
         Cat({{'W', 'Q', 0, 0, 0, 0, ',', 36, 0, ':', 5, 0, 0, 0, 'A', 'B', 'C'},
              Bytes(29, 0),
              {':', 0x8F, 13}})},
        // Item delete, department 1, PLU 123: 44+6+58+1+123+58 = 290.
        {"delete item",
         'W',
         'L',
         {1, 0, 123, 0, 0, 0},
         {'W', 'L', 0, 0, 0, 0, ',', 6, 0, ':', 1, 0, 123, 0, 0, 0, ':', 0x22, 13}},
        // Item delete all: six zero bytes, 44+6+58+58 = 166.
        {"delete all items",
         'W',
         'L',
         Bytes(6, 0),
         {'W', 'L', 0, 0, 0, 0, ',', 6, 0, ':', 0, 0, 0, 0, 0, 0, ':', 0xA6, 13}},
        // Negative reply with error number 33: 44+5+58+33+58 = 198.
        {"refusal 33",
         'N',
         'L',
         {0, 0, 0, 0, 33},
         {'N', 'L', 0, 0, 0, 0, ',', 5, 0, ':', 0, 0, 0, 0, 33, ':', 0xC6, 13}},
        // Item acknowledgement n = 5,000,123 = 0x004C4BBB: 44+4+58+0xBB+0x4B+0x4C+58 = 502.
        {"ack 5000123",
         'G',
         'L',
         {0xBB, 0x4B, 0x4C, 0x00},
         {'G', 'L', 0, 0, 0, 0, ',', 4, 0, ':', 0xBB, 0x4B, 0x4C, 0x00, ':', 0xF6, 13}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Px300Wire::Encode(c.cType, c.cLetter, c.data), c.expected);
    }
}

TEST(Px300Wire, AsciiIdentificationQueries)
{
    EXPECT_EQ(Px300Wire::TokenQuery(), (Bytes{'R', '8', '8', 'A', 10, 0x19}));
    EXPECT_EQ(Px300Wire::ShortQuery(), (Bytes{'R', 'V', 13}));
}

TEST(Px300Wire, DecodesAFrameAndReportsItsChecksum)
{
    Px300Frame f;
    ASSERT_TRUE(Px300Wire::Decode(kReadC7, f));
    EXPECT_EQ(f.cType, 'R');
    EXPECT_EQ(f.cLetter, 'c');
    EXPECT_EQ(f.nAddress, 0u);
    EXPECT_EQ(f.data, (Bytes{7, 0, 0, 0}));
    EXPECT_TRUE(f.bChecksumOk);

    Bytes bad = kReadC7;
    bad[15] = 0xAC;
    ASSERT_TRUE(Px300Wire::Decode(bad, f));
    EXPECT_FALSE(f.bChecksumOk);

    Bytes noComma = kReadC7;
    noComma[6] = '.';
    EXPECT_FALSE(Px300Wire::Decode(noComma, f));
    EXPECT_FALSE(Px300Wire::Decode(Bytes(kReadC7.begin(), kReadC7.end() - 1), f));
}

TEST(Px300Wire, ScansTheStartOfTheInput)
{
    struct Case {
        const char* name;
        Bytes input;
        Px300Scan kind;
        size_t nLength;
    };
    const std::vector<Case> cases = {
        {"empty", {}, Px300Scan::NeedMore, 0},
        {"one R", {'R'}, Px300Scan::NeedMore, 0},
        {"RV CR", {'R', 'V', 13, 'R'}, Px300Scan::QueryShort, 3},
        {"token query", {'R', '8', '8', 'A', 10, 0x19}, Px300Scan::QueryTokens, 6},
        {"token query, part", {'R', '8', '8'}, Px300Scan::NeedMore, 0},
        {"token query, wrong xor", {'R', '8', '8', 'A', 10, 0x18}, Px300Scan::Garbage, 1},
        {"stray byte", {'x', 'R'}, Px300Scan::Garbage, 1},
        {"frame without its CR", Bytes(kReadC7.begin(), kReadC7.end() - 1), Px300Scan::NeedMore, 0},
        {"frame", Cat({kReadC7, {'R'}}), Px300Scan::Frame, 17},
        {"no comma", {'R', 'c', 0, 0, 0, 0, '.', 4}, Px300Scan::Garbage, 1},
        {"no colon", {'R', 'c', 0, 0, 0, 0, ',', 4, 0, '.'}, Px300Scan::Garbage, 1},
        {"N too large", {'W', 'c', 0, 0, 0, 0, ',', 0xFF, 0xFF, ':'}, Px300Scan::Garbage, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Px300ScanResult r = Px300Wire::ScanRequest(c.input);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.nLength, c.nLength);
    }
}

// The simulator fed a literal request in every possible two-piece split answers once, with a
// literal reply.
TEST(Px300Wire, SimAnswersALiteralRequestInAnySplit)
{
    // Missing record: 'W','c', N = 130 zero bytes; 44 + 130 + 58 + 58 = 290 -> 0x22.
    const Bytes expected = Cat({{'W', 'c', 0, 0, 0, 0, ',', 130, 0, ':'}, Bytes(130, 0), {':', 0x22, 13}});
    for (size_t cut = 0; cut <= kReadC7.size(); ++cut) {
        SCOPED_TRACE(cut);
        Px300Sim sim;
        const auto first = sim.Feed(std::span(kReadC7).first(cut));
        const auto second = sim.Feed(std::span(kReadC7).subspan(cut));
        ASSERT_EQ(first.size() + second.size(), 1u);
        const Px300Output& out = first.empty() ? second[0] : first[0];
        EXPECT_EQ(out.Joined(), expected);
        ASSERT_EQ(sim.RequestCount(), 1u);
        EXPECT_EQ(sim.Requests()[0].nKey, 7u);
        EXPECT_EQ(sim.Requests()[0].op, Px300Op::Read);
    }
}

TEST(Px300Wire, SimIdentificationRepliesAreLiteral)
{
    Px300Sim sim; // firmware 10.32, model 300, country KR
    // Frame form: data 0 = 1, model 300 (2C 01), major 10 sent as 1, minor 32, "KR";
    // 44 + 16 + 58 + (1 + 0x2C + 1 + 1 + 32 + 'K' + 'R') + 58 = 412 -> 0x9C.
    const Bytes frame = {'W', 'V', 0, 0,  0, 0, ',', 16, 0, ':', 1,   0x2C, 0x01, 0, 0,
                         0,   1,   0, 32, 0, 0, 0,   0,  0, 'K', 'R', ':',  0x9C, 13};
    auto out = sim.Feed(Bytes{'R', 'V', 0, 0, 0, 0, ',', 0, 0, ':', ':', 0xA0, 13});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Joined(), frame);

    // Token list: "W8", 8 filler bytes, L with the length - 18 in hex, the tokens.
    sim.SetFirmware(12, 34);
    out = sim.Feed(Bytes{'R', '8', '8', 'A', 10, 0x19});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Joined(), Text("W800000000L18:V=3132.S=3334.W=35.C=7.M=MV."));

    // Short form, 20 bytes: checksum at 18 over bytes 2..17 = 878 -> 0x6E.
    out = sim.Feed(Bytes{'R', 'V', 13});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Joined(), Cat({Text("WV000001KOR001123:"), {0x6E, 13}}));

    Px300Identity id = sim.Identity();
    id.bShortRefuses = true;
    sim.SetIdentity(id);
    out = sim.Feed(Bytes{'R', 'V', 13});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Joined(), (Bytes{'N', 'V', 13}));
}

// Item read by department key 7,000,123 = 0x006AD03B, written out by hand.
TEST(Px300Wire, SimDecodesADepartmentKey)
{
    Px300Sim sim;
    sim.SetExactItemRead(true);
    sim.PutItem(Px300Sim::MakeItemBlock(7, 123, "SEVEN", 700));
    // 44 + 4 + 58 + 0x3B + 0xD0 + 0x6A + 58 = 537 -> 0x19.
    const auto out =
        sim.Feed(Bytes{'R', 'L', 0, 0, 0, 0, ',', 4, 0, ':', 0x3B, 0xD0, 0x6A, 0x00, ':', 0x19, 13});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(sim.Requests()[0].nKey, 7000123u);
    const Bytes reply = out[0].Joined();
    ASSERT_EQ(reply.size(), 13u + 4 + 165);
    EXPECT_EQ(Bytes(reply.begin() + 14, reply.begin() + 20), (Bytes{7, 0, 123, 0, 0, 0}));
}

} // namespace
