// Frame layout, checksum, result header, reassembly variants x link types x piece splits, and the
// reply checks with their error texts.
#include "interpreter/FrameCodec.h"
#include "tests/interpreter/InterpreterTestSupport.h"

#include <memory>

namespace {

// Checks how request frames are built and how replies, arriving whole or in pieces, become a
// result header and a record. A build call stores what reply the connection expects, and the feeds
// that follow collect pieces until the reply is complete or refused; most kinds need that build
// first, while the in-object ones parse without it. The frames fed in come from the test helpers,
// whose encoder is itself compared with literal bytes. Faulty replies yield a status and an error
// text of the form R02:E and a number.
class FrameTest : public ::testing::Test {
protected:
    std::unique_ptr<CPX300Interpreter> in = std::make_unique<CPX300Interpreter>();
    Driver d{*in};
};

TEST(FrameCodec, ChecksumAndHeader)
{
    const uint8_t bytes[] = {1, 2, 255};
    // The sum 1 + 2 + 255 is 258, whose low byte is 2. With nothing to add up the result is 0xFF,
    // not 0.
    EXPECT_EQ(CalcFrameChecksum(bytes, 3, 0), 2);
    EXPECT_EQ(CalcFrameChecksum(bytes, 0, 0), 0xFF);
    EXPECT_EQ(CalcFrameChecksum(bytes, 1, 2), 0xFF);
    uint8_t h[9] = {};
    for (auto [st, text] : {std::pair{Status::Incomplete, "0000000/"},
                            {Status::Ended, "0100000/"},
                            {Status::Accepted, "0200000/"},
                            {Status::NextDue, "0300000/"}}) {
        WriteResultHeader(h, st);
        // The status is the second character, as a digit; the other characters stay the same for
        // all four.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 8), text);
        EXPECT_EQ(InterpreterResultStatus(h), int(st));
    }
}

TEST(FrameCodec, TestEncoderMatchesLiteralBytes)
{
    // Other tests build their expected frames with this helper, so it is held against bytes
    // written by hand. The checksum leaves out the two leading letters and takes in the second
    // colon: 0x2C + 2 + 0x3A + 7 + 0x3A = 0xA9.
    const Bytes expected = {'W', 'c', 0, 0, 0, 0, ',', 2, 0, ':', 7, 0, ':', 0xA9, '\r'};
    EXPECT_EQ(ReplyFrameBytes('W', 'c', Bytes{7, 0}), expected);
}

TEST_F(FrameTest, ReadFrameGoldenAndRecordZero)
{
    const Bytes expected = {'R', 'c', 0, 0, 0, 0, ',', 4, 0, ':', 7, 0, 0, 0, ':', 0xAB, '\r'};
    int n = 0;
    Bytes out = d.Build(29, 2, RecordWithNumber(206, 7), 0, &n);
    // 8 header bytes and a frame of 17: 10 up to the first colon, 4 of data, then colon, checksum
    // and carriage return.
    EXPECT_EQ(n, 25);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 8), "0200000/");
    EXPECT_EQ(Bytes(out.begin() + 8, out.end()), expected);

    out = d.Build(29, 2, RecordWithNumber(206, 0), 0, &n);
    // Record number 0 asks for nothing, so only the header comes back, with status 1 and no frame.
    EXPECT_EQ(n, 8);
    EXPECT_EQ(std::string(out.begin(), out.end()), "0100000/");
}

TEST_F(FrameTest, ShortOrMissingRequestRecordReadsAsZeros)
{
    // Only two bytes of the record are valid: the rest reads as zero, never past the buffer.
    const Bytes twoBytes = {9, 0};
    Bytes frame = d.BuildFrame(13, 3, twoBytes);
    // 13 bytes of framing around 36 of data. The data starts at offset 10, so the number fills 10
    // to 13 and the zeros checked below run up to 45, just before the closing colon.
    ASSERT_EQ(frame.size(), 13u + 36);
    EXPECT_EQ(R32(frame.data() + 10), 9u);
    for (std::size_t i = 14; i < 46; ++i)
        EXPECT_EQ(frame[i], 0) << i;
    int n = -1;
    d.Build(13, 2, Bytes{}, 0, &n); // null lpData: record number 0
    EXPECT_EQ(n, 8);
}

// One reply kind of each reassembly variant, with a request that expects it and a good reply.
struct VariantCase {
    const char* name;
    int code;
    Bytes request;
    Bytes reply;
    bool linkAware; // on TCP/IP each piece is taken as a whole reply
    bool needsAddBuffer;
};

Bytes TableReply(char letter, uint16_t number, std::size_t n)
{
    // The filler is the letter 'A', which a good reply later shows as its text. The number
    // overwrites the first two bytes, so n must be at least 2.
    Bytes data(n, 0x41);
    Le16(data, 0, number);
    return ReplyFrameBytes('W', letter, data);
}

Bytes PluReply(uint32_t plu)
{
    Bytes data(4 + 165, 0);
    Le16(data, 4, 1);
    // The PLU number sits at offset 6 of the reply's data, but at offset 2 of the request record;
    // the case below uses 55 in both.
    Le32(data, 6, plu);
    return ReplyFrameBytes('W', 'L', data);
}

std::vector<VariantCase> VariantCases()
{
    Bytes plu(5549, 0);
    Le32(plu, 2, 55);
    Bytes p54(203, 0);
    Bytes pReply(104, 0);
    pReply[0] = 1;
    Bytes uReply(40, 0);
    Le32(uReply, 0, 500000007);
    return {
        {"per_connection_link_aware_29", 29, RecordWithNumber(206, 7), TableReply('c', 7, 130), true, false},
        {"per_connection_stream_13", 13, RecordWithNumber(103, 7), TableReply('Q', 7, 36), false, false},
        {"in_object_link_aware_17", 17, RecordWithNumber(156, 7), TableReply('B', 7, 192), true, false},
        {"items_241", 241, plu, PluReply(55), false, true},
        {"u_kind_41", 41, RecordWithNumber(401, 7), ReplyFrameBytes('W', 'U', uReply), true, false},
        {"p_kind_54", 54, p54, ReplyFrameBytes('W', 'P', pReply), true, false},
    };
}

TEST_F(FrameTest, ReassemblyVariantsByLinkTypeAndSplit)
{
    // Sizes of the leading pieces, the rest following as the last one: the whole reply at once, a
    // cut inside the head and one right after its 10 bytes (3 + 7), and twelve single bytes that
    // reach two bytes into the data.
    const std::vector<std::vector<std::size_t>> splits = {{}, {3, 7}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    for (const VariantCase& c : VariantCases()) {
        for (uint8_t link : {LINK_TCPIP, LINK_RS232}) {
            for (const auto& split : splits) {
                SCOPED_TRACE(std::string(c.name) + " link " + std::to_string(link) + " pieces " +
                             std::to_string(split.size() + 1));
                // A new interpreter for each combination, so no half-collected reply or context
                // carries over from the one before.
                CPX300Interpreter fresh;
                Driver dd(fresh);
                dd.link = link;
                if (c.needsAddBuffer) {
                    ASSERT_EQ(fresh.AddBuffer("127.0.0.1", 0, 1, c.code), 1);
                }
                // More than 8 bytes means that a frame follows the header. This build also
                // prepares the connection for the reply fed next.
                ASSERT_GT(dd.Build(c.code, 2, c.request).size(), 8u);
                if (c.linkAware && link == LINK_TCPIP && !split.empty()) {
                    // The first piece alone is the reply: too short, so it ends with an error.
                    Result r = dd.Feed(c.code, 2, Bytes(c.reply.begin(), c.reply.begin() + split[0]));
                    EXPECT_EQ(r.Status(), 1);
                    continue;
                }
                Result r = dd.FeedSplit(c.code, 2, c.reply, split);
                EXPECT_EQ(r.Status(), 2);
                // The next reply starts from an empty buffer.
                ASSERT_GT(dd.Build(c.code, 2, c.request).size(), 8u);
                EXPECT_EQ(dd.Feed(c.code, 2, c.reply).Status(), 2);
            }
        }
    }
}

TEST_F(FrameTest, EmptyPieceKeepsStatusZero)
{
    d.Build(13, 2, RecordWithNumber(103, 7));
    Result r = d.Feed(13, 2, Bytes{});
    // The return value is 1 although eight header bytes were written, so it cannot be used as the
    // length here.
    EXPECT_EQ(r.ret, 1);
    EXPECT_EQ(r.bytes, Bytes({'0', '0', '0', '0', '0', '0', '0', '/'}));
}

TEST_F(FrameTest, InterpretWithoutDeinterpretIsNotHandled)
{
    Result r = d.Feed(13, 2, TableReply('Q', 7, 36));
    // No build has been made for this connection, so there is no reply state to collect into.
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.bytes.size(), 36u + 13); // lpData untouched
    // In-object kinds parse whatever they are given.
    EXPECT_EQ(d.Feed(17, 2, TableReply('B', 7, 192)).Status(), 2);
}

// Reply faults -> error number, for a read of code 29 (text at record offset 2).
TEST_F(FrameTest, ReadReplyChecksGiveErrorTexts)
{
    Bytes badSum = TableReply('c', 7, 130);
    // The checksum is the last byte but one, before the carriage return; flipping a bit there
    // leaves the rest of the frame valid.
    badSum[badSum.size() - 2] ^= 1;
    // A refusal's byte is read as signed, so 200 gives E-56, and 'R' gives E99 instead of its
    // number 82. At the end of the table the record keeps the number 0xFFFF along with the error
    // text, while the other faults leave it 0.
    const struct {
        const char* name;
        Bytes reply;
        const char* text;
        int status;
        uint16_t number;
    } cases[] = {
        {"wrong type", ReplyFrameBytes('X', 'c', Bytes(130, 1)), "R02:E84", 1, 0},
        {"nak number", NakFrame('c', 33), "R02:E33", 1, 0},
        {"nak R", NakFrame('c', 'R'), "R02:E99", 1, 0},
        {"nak negative", NakFrame('c', 200), "R02:E-56", 1, 0},
        {"empty data", ReplyFrameBytes('W', 'c', Bytes{}), "R02:E98", 1, 0},
        {"checksum", badSum, "R02:E97", 1, 0},
        {"no record", TableReply('c', 0, 130), "R02:E99", 1, 0},
        {"end of table", TableReply('c', 0xFFFF, 130), "R02:E95", 1, 0xFFFF},
        {"good", TableReply('c', 7, 130), "AAAAAAAAAAAAAAAAAAAAAAAA", 2, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d.Build(29, 2, RecordWithNumber(206, 7));
        Result r = d.Feed(29, 2, c.reply);
        // The length is the same for good and bad replies: a full record always follows the
        // header, so only the status tells them apart.
        EXPECT_EQ(r.ret, 8 + 206);
        ASSERT_EQ(r.RecordSize(), 206u);
        EXPECT_EQ(r.Status(), c.status);
        EXPECT_EQ(R16(r.Record()), c.number);
        EXPECT_EQ(Text(r.Record() + 2, 24), c.text);
    }
}

TEST_F(FrameTest, AckChecks)
{
    // The record takes its number from the acknowledgement, low byte first (9, 1 is 0x0109), and
    // not from the request's 9. An acknowledged number of 0 is reported as 1.
    const struct {
        Bytes reply;
        int status;
        uint16_t number;
        const char* text;
    } cases[] = {
        {ReplyFrameBytes('G', 'c', Bytes{0, 0}), 2, 1, ""},
        {ReplyFrameBytes('G', 'c', Bytes{9, 1}), 2, 0x109, ""},
        {ReplyFrameBytes('G', 'x', Bytes{9, 1}), 1, 0, "R02:E84"},
        {NakFrame('c', 12), 1, 0, "R02:E12"},
    };
    for (const auto& c : cases) {
        d.Build(29, 4, RecordWithNumber(206, 9));
        Result r = d.Feed(29, 4, c.reply);
        EXPECT_EQ(r.Status(), c.status);
        EXPECT_EQ(R16(r.Record()), c.number);
        EXPECT_EQ(Text(r.Record() + 2), c.text);
    }
}

TEST_F(FrameTest, FirstByteCheckDiscardsOnSerial)
{
    d.link = LINK_RS232;
    d.Build(13, 2, RecordWithNumber(103, 7));
    // 'G' cannot begin a read reply: once 10 bytes are in the buffer is thrown away -> error 84.
    Result r = d.Feed(13, 2, ReplyFrameBytes('G', 'Q', Bytes{7, 0}));
    EXPECT_EQ(r.Status(), 1);
    EXPECT_EQ(Text(r.Record() + 2), "R02:E84");
}

TEST_F(FrameTest, RepliesLongerThanTheBufferAreRefused)
{
    d.link = LINK_RS232;
    // Announced length beyond 8,196 bytes.
    d.Build(13, 2, RecordWithNumber(103, 7));
    // Bytes 0x28 0x23 are 0x2328, or 9000. Only 12 bytes are fed, so the refusal comes from the
    // announced length alone, before the data arrives.
    Bytes head = {'W', 'Q', 0, 0, 0, 0, ',', 0x28, 0x23, ':', 7, 0}; // N = 9000
    Result r = d.Feed(13, 2, head);
    EXPECT_EQ(r.Status(), 1);
    EXPECT_EQ(Text(r.Record() + 2), "R02:E84");

    // Pieces that keep coming without a usable length ('W','l' with N = 450) overflow -> 84.
    Bytes plu(5549, 0);
    Le32(plu, 2, 5);
    // Code 241 needs a context for the connection before its first build.
    in->AddBuffer("127.0.0.1", 0, 1, 241);
    d.Build(241, 2, plu, 1);
    Bytes start = {'W', 'l', 0, 0, 0, 0, ',', 0xC2, 0x01, ':'}; // N = 450
    EXPECT_EQ(d.Feed(241, 2, start).Status(), 0);
    Result last;
    // The 10 bytes of the head and eight pieces make 8,010, still below 8,196; the ninth makes
    // 9,010. Ten rounds are therefore enough, and the bound keeps the loop from running on if no
    // error comes.
    for (int i = 0; i < 10 && last.Status() != 1; ++i)
        last = d.Feed(241, 2, Bytes(1000, 'x'));
    EXPECT_EQ(last.Status(), 1);
    // In this record the text starts at offset 7, not at 2 as in the table records.
    EXPECT_EQ(Text(last.Record() + 7), "R02:E84");

    // On TCP/IP a link-aware piece larger than the reply buffer.
    d.link = LINK_TCPIP;
    d.Build(29, 2, RecordWithNumber(206, 7));
    Bytes big(9000, 'W');
    INTERPRETER_PACKET p = d.Packet(29, 2);
    p.lpData = big.data();
    p.wDataLength = uint16_t(big.size());
    EXPECT_EQ(in->Interpret(&p, big.size()), 8 + 206);
    // The result is written over the input: 8 header bytes, the 2-byte record number, then the
    // text at offset 10.
    EXPECT_EQ(Text(big.data() + 10), "R02:E84");
}

TEST_F(FrameTest, ConnectionsKeepSeparateReplyState)
{
    Driver other(*in, "127.0.0.2", 1);
    Driver sameAddressOtherScale(*in, "127.0.0.1", 2);
    d.link = other.link = sameAddressOtherScale.link = LINK_RS232;
    d.Build(13, 2, RecordWithNumber(103, 7));
    other.Build(13, 2, RecordWithNumber(103, 8));
    const Bytes r7 = TableReply('Q', 7, 36), r8 = TableReply('Q', 8, 36);
    // The two replies are cut at different places, one inside the head and one 10 bytes into the
    // data, and their pieces alternate, so a shared buffer would mix them up.
    EXPECT_EQ(d.Feed(13, 2, Bytes(r7.begin(), r7.begin() + 5)).Status(), 0);
    EXPECT_EQ(other.Feed(13, 2, Bytes(r8.begin(), r8.begin() + 20)).Status(), 0);
    // The address alone does not pick the state: scale 2 at the same address has had no build, so
    // even a complete reply is not handled.
    EXPECT_EQ(sameAddressOtherScale.Feed(13, 2, r7).ret, 0); // no state for scale 2
    Result a = d.Feed(13, 2, Bytes(r7.begin() + 5, r7.end()));
    Result b = other.Feed(13, 2, Bytes(r8.begin() + 20, r8.end()));
    EXPECT_EQ(R16(a.Record()), 7);
    EXPECT_EQ(R16(b.Record()), 8);
}

} // namespace
