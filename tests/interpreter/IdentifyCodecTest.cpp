// Device identification: queries, the four reply forms (whole, split and one byte at a time), the
// helpers and the country table.
#include "interpreter/CountryTable.h"
#include "tests/interpreter/InterpreterTestSupport.h"

#include <memory>

namespace {

// Builds identification replies byte by byte, feeds them to CPX300Interpreter through Driver and
// checks the record that comes back. Three builders make the framed reply (61), the token list
// (62) and the short form (65); the refusal is written out as literal bytes. IdentifyTest::Ask
// builds the query first, because a reply with no earlier query is not handled, and then delivers
// the reply whole, byte by byte or split. Fixed bytes such as 0x11, 0x33 and 0x0A0B differ from
// one another, so a field copied to the wrong record offset fails a check.
Bytes FrameReply(uint16_t model, uint16_t major, uint16_t minor, const char* country = nullptr)
{
    Bytes data(16, 0);
    data[0] = 0x11;
    Le16(data, 1, model);
    data[3] = 0x33;
    Le16(data, 4, 0x0504);
    Le16(data, 6, major);
    Le16(data, 8, minor);
    Le16(data, 10, 0x0A0B);
    if (country) {
        data[12] = 'x';
        data[14] = uint8_t(country[0]);
        data[15] = uint8_t(country[1]);
    }
    return ReplyFrameBytes('W', 'V', data);
}

// The body is padded with '#' to 0x40 + 18 = 82 bytes. The prefix takes 14 of them, so a token
// string longer than 68 characters would lose its end.
Bytes TokenReply(const std::string& tokens)
{
    std::string body = "W8abcdefghL40:" + tokens;
    body.resize(0x40 + 18, '#');
    return Bytes(body.begin(), body.end());
}

// Lays out 20 bytes: eight fixed characters, the country at 8 to 10, the digit at 13, three more
// digits at 14 to 16, the checksum at 18 and the CR. Both strings must have exactly three
// characters, because the sum covers the fixed range 2 to 17.
Bytes ShortReply(const char* country3, char digit, const char* digits3)
{
    std::string s = "WVxxxxx1";
    s += country3;
    s += "yy";
    s += digit;
    s += digits3;
    s += 'z';
    Bytes b(s.begin(), s.end());
    unsigned sum = 0;
    for (std::size_t i = 2; i < 18; ++i)
        sum += b[i];
    b.push_back(uint8_t(sum));
    b.push_back('\r');
    return b;
}

// The interpreter is declared before the driver, whose initializer dereferences it and keeps a
// reference.
class IdentifyTest : public ::testing::Test {
protected:
    void SetUp() override { d.link = LINK_RS232; }
    // Delivery 0 feeds the reply whole, 1 byte by byte, and another value as 3 bytes, 4 bytes and
    // the rest. The last two modes also expect status 0 for each piece before the last, so the
    // reply must not be complete any earlier.
    Result Ask(int code, const Bytes& reply, int delivery, INTERPRETER_PACKET* seen)
    {
        d.Build(code, 2, Bytes{});
        if (delivery == 0)
            return d.Feed(code, 2, reply, seen);
        if (delivery == 1)
            return d.FeedBytewise(code, 2, reply, seen);
        return d.FeedSplit(code, 2, reply, {3, 4}, seen);
    }
    std::unique_ptr<CPX300Interpreter> in = std::make_unique<CPX300Interpreter>();
    Driver d{*in, "/dev/pts/9", -1};
};

TEST_F(IdentifyTest, Queries)
{
    // The checksum starts at the third byte; with address and length zero it is 0x2c + 0x3a + 0x3a
    // = 0xa0.
    EXPECT_EQ(d.BuildFrame(61, 2, Bytes{}),
              Bytes({0x52, 0x56, 0, 0, 0, 0, 0x2c, 0, 0, 0x3a, 0x3a, 0xa0, 0x0d}));
    // The last byte equals the XOR of the five before it: 0x52 ^ 0x38 ^ 0x38 ^ 0x41 ^ 0x0a = 0x19.
    EXPECT_EQ(d.BuildFrame(62, 2, Bytes{}), Bytes({'R', '8', '8', 'A', '\n', 0x19}));
    EXPECT_EQ(d.BuildFrame(65, 2, Bytes{}), Bytes({'R', 'V', '\r'}));
    // Commands 3 and 4 give a count of 1, shorter than the eight-byte header that precedes a
    // frame, so there is nothing to send.
    for (int cmd : {3, 4}) {
        int n = -1;
        d.Build(61, cmd, Bytes{}, 0, &n);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(d.Feed(61, cmd, Bytes{1}).ret, 1);
    }
    int n = -1;
    d.Build(61, 5, Bytes{}, 0, &n);
    EXPECT_EQ(n, 0);
}

TEST(Identify, InterpretWithoutQueryIsNotHandled)
{
    auto in = std::make_unique<CPX300Interpreter>();
    Driver d(*in);
    EXPECT_EQ(d.Feed(61, 2, FrameReply(300, 10, 32)).ret, 0);
}

TEST_F(IdentifyTest, FrameFormInEveryDelivery)
{
    // The last two columns are expected record values. Majors 1, 2, 5 and 10 come back times ten
    // while 25 stays as sent. The country is 5 when no letters were sent and 0 for ZZ, which has
    // no number.
    const struct {
        uint16_t model, major, minor;
        const char* country;
        uint16_t major109;
        int country119;
    } cases[] = {
        {1210, 5, 0, nullptr, 50, 5}, {300, 1, 32, "DE", 10, 276}, {300, 10, 43, "KR", 100, 1},
        {300, 25, 1, "ZZ", 25, 0},    {41, 2, 0, "AN", 20, 530},   {1200, 1, 0, "SD", 10, 736},
    };
    for (int delivery : {0, 1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("model " + std::to_string(c.model) + " delivery " + std::to_string(delivery));
            INTERPRETER_PACKET seen;
            Result r = Ask(61, FrameReply(c.model, c.major, c.minor, c.country), delivery, &seen);
            EXPECT_EQ(r.ret, 131);
            ASSERT_EQ(r.RecordSize(), IDENTIFY_RECORD_SIZE);
            EXPECT_EQ(r.Status(), 2);
            // Driver::Packet presets 300, so it is the cases with models 1210, 41 and 1200 that
            // prove Interpret writes this field.
            EXPECT_EQ(seen.wDeviceModel, c.model);
            EXPECT_EQ(seen.byDataCode, 61);
            const uint8_t* rec = r.Record();
            EXPECT_EQ(R16(rec), 1);
            EXPECT_EQ(Text(rec + 2), "W88:O01");
            EXPECT_EQ(rec[103], 0x11);
            EXPECT_EQ(R16(rec + IDENTIFY_OFFSET_MODEL), c.model);
            EXPECT_EQ(rec[106], 0x33);
            EXPECT_EQ(R16(rec + 107), 0x0504);
            EXPECT_EQ(R32(rec + IDENTIFY_OFFSET_VERSION_MAJOR), c.major109);
            EXPECT_EQ(R32(rec + IDENTIFY_OFFSET_VERSION_MINOR), c.minor);
            EXPECT_EQ(R16(rec + IDENTIFY_OFFSET_VALUE_B), 0x0A0B);
            EXPECT_EQ(R16(rec + IDENTIFY_OFFSET_VALUE_A), c.country119);
        }
    }
}

TEST_F(IdentifyTest, TokenListInEveryDelivery)
{
    for (int delivery : {0, 1, 2}) {
        // V=3132 is the hex form of the characters "12" and gives 12 at offset 109; S=3334 gives
        // 34 and W=35 gives 5 in the same way. The second list adds a prefix and an X token, which
        // must not disturb these values, and its C=-7 needs a signed 32-bit read.
        for (auto [model, tokens] : {std::pair{1200, "V=3132.S=3334.W=35.C=7.M=MV."},
                                     {210, "D9:V=3132.X=1.S=3334.W=35.C=-7.M=QZ."}}) {
            SCOPED_TRACE(tokens);
            INTERPRETER_PACKET seen;
            Result r = Ask(62, TokenReply(tokens), delivery, &seen);
            EXPECT_EQ(r.ret, 131);
            EXPECT_EQ(r.Status(), 2);
            EXPECT_EQ(seen.wDeviceModel, model);
            EXPECT_EQ(seen.byDataCode, 62);
            const uint8_t* rec = r.Record();
            EXPECT_EQ(Text(rec + 2), "R88:O01");
            EXPECT_EQ(R16(rec + 104), model);
            EXPECT_EQ(R32(rec + 109), 12u);
            EXPECT_EQ(R32(rec + 113), 34u);
            EXPECT_EQ(R16(rec + 117), 5);
            EXPECT_EQ(int32_t(R32(rec + 119)), model == 1200 ? 7 : -7);
        }
    }
}

TEST_F(IdentifyTest, ShortFormAndRefusal)
{
    for (int delivery : {0, 1, 2}) {
        // "US?" still gives 2, so an odd third letter does not lose the country.
        for (auto [country, number] : {std::pair{"KOR", 1}, {"US?", 2}, {"DEU", 276}}) {
            SCOPED_TRACE(country);
            INTERPRETER_PACKET seen;
            Result r = Ask(65, ShortReply(country, '4', "123"), delivery, &seen);
            EXPECT_EQ(r.Status(), 2);
            EXPECT_EQ(seen.wDeviceModel, 41);
            EXPECT_EQ(seen.byDataCode, 65);
            const uint8_t* rec = r.Record();
            EXPECT_EQ(Text(rec + 2), "WV");
            EXPECT_EQ(rec[103], 100);
            EXPECT_EQ(R16(rec + 104), 41);
            EXPECT_EQ(rec[106], 1);
            EXPECT_EQ(R32(rec + 109), 123u);
            EXPECT_EQ(R16(rec + 117), 4);
            EXPECT_EQ(R16(rec + 119), number);
        }
        if (delivery == 2)
            continue; // three bytes: whole or one at a time
        INTERPRETER_PACKET seen;
        Result r = Ask(65, Bytes{'N', '?', '\r'}, delivery, &seen);
        EXPECT_EQ(r.Status(), 1);
        EXPECT_EQ(Text(r.Record() + 2), "RV:E97");
        EXPECT_EQ(R16(r.Record()), 0);
        EXPECT_EQ(seen.wDeviceModel, 41);
        EXPECT_EQ(seen.byDataCode, 65);
    }
}

TEST_F(IdentifyTest, FaultsAndGarbage)
{
    // Bytes before a reply are dropped; garbage alone keeps waiting.
    Bytes noisy = {'x', 'R', 0x01};
    const Bytes frame = FrameReply(300, 10, 32);
    noisy.insert(noisy.end(), frame.begin(), frame.end());
    INTERPRETER_PACKET seen;
    EXPECT_EQ(Ask(61, noisy, 0, &seen).Status(), 2);
    EXPECT_EQ(Ask(61, noisy, 1, &seen).Status(), 2);
    EXPECT_EQ(Ask(61, Bytes(40, 'q'), 0, &seen).Status(), 0);

    // A refusal after other bytes in the same piece is error 84.
    Result r = Ask(65, Bytes{'q', 'N', '?', '\r'}, 0, &seen);
    EXPECT_EQ(Text(r.Record() + 2), "RV:E84");

    Bytes bad = FrameReply(300, 10, 32);
    // The checksum is the byte before the CR. Flipping one bit leaves the frame complete, so the
    // result is an error and not more waiting.
    bad[bad.size() - 2] ^= 1;
    r = Ask(61, bad, 0, &seen);
    EXPECT_EQ(r.Status(), 1);
    EXPECT_EQ(Text(r.Record() + 2), "R88:E97");

    Bytes badShort = ShortReply("KOR", '1', "001");
    badShort[18] ^= 1;
    r = Ask(65, badShort, 0, &seen);
    EXPECT_EQ(Text(r.Record() + 2), "RV:E97");
}

TEST_F(IdentifyTest, EveryQueryStartsFromNothing)
{
    const Bytes frame = FrameReply(300, 10, 32);
    d.Build(61, 2, Bytes{});
    // Twelve bytes are the ten-byte frame head and two data bytes, so the reply is left half
    // received.
    EXPECT_EQ(d.Feed(61, 2, Bytes(frame.begin(), frame.begin() + 12)).Status(), 0); // reply times out
    // The retry: the remains of the first reply must not mix in.
    d.Build(61, 2, Bytes{});
    Result r = d.Feed(61, 2, frame);
    EXPECT_EQ(r.Status(), 2);
    EXPECT_EQ(Text(r.Record() + 2), "W88:O01");

    // A frame with a model code the interpreter does not know waits; the next query clears it.
    d.Build(61, 2, Bytes{});
    EXPECT_EQ(d.Feed(61, 2, FrameReply(777, 1, 0)).Status(), 0);
    d.Build(65, 2, Bytes{});
    EXPECT_EQ(d.Feed(65, 2, ShortReply("KOR", '1', "001")).Status(), 2);
}

TEST(IdentifyHelpers, DigitsAndCountries)
{
    EXPECT_EQ(CIdentifyCodec::HexDigitValue('7'), 7);
    EXPECT_EQ(CIdentifyCodec::HexDigitValue('b'), 11);
    EXPECT_EQ(CIdentifyCodec::HexDigitValue('F'), 15);
    // A character that is not a hex digit gives 0, the same as '0', so the result alone cannot
    // tell them apart.
    EXPECT_EQ(CIdentifyCodec::HexDigitValue('g'), 0);
    EXPECT_EQ(CIdentifyCodec::DecodeDigitPairs("3132"), "12");
    EXPECT_EQ(CIdentifyCodec::DecodeDigitPairs("393035"), "905");
    EXPECT_EQ(CIdentifyCodec::DecodeDigitPairs(""), "");
    EXPECT_EQ(kIsoCountryTableSize, 246u);
    // KR, US, EU and RU have small numbers of their own here, not ISO ones, while 4 is the ISO
    // number of AF. A result of 0 means no entry, which also covers lower-case letters.
    const struct {
        const char* code;
        int number;
    } cases[] = {{"KR", 1},   {"US", 2},   {"EU", 3},   {"RU", 5}, {"DE", 276},
                 {"AN", 530}, {"SD", 736}, {"IN", 356}, {"SS", 0}, {"BQ", 0},
                 {"CW", 0},   {"SX", 0},   {"de", 0},   {"AF", 4}, {"ZW", 716}};
    for (const auto& c : cases)
        EXPECT_EQ(CIdentifyCodec::CountryNumber(c.code[0], c.code[1]), c.number) << c.code;
}

} // namespace
