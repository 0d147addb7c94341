// 'U' and 'P' kinds.
#include "tests/interpreter/InterpreterTestSupport.h"

#include <memory>

namespace {

// Checks 'U' and 'P' messages in both directions: built requests are compared with expected bytes
// or lengths, and encoded replies are fed to Interpret so that the record fields can be read back.
// Most cases build a request before they feed a reply, because the interpreter keeps reply state
// for the connection. GoogleTest creates a new fixture for each test, so that state carries over
// between the steps of one test but not between tests. 'U' data starts with a 32-bit key and 'P'
// data with a block number, and these tie a reply to its record.
class MultiTableTest : public ::testing::Test {
protected:
    std::unique_ptr<CPX300Interpreter> in = std::make_unique<CPX300Interpreter>();
    Driver d{*in};
};

// From offset 4 on, each data byte holds its own index. A result field that reads 4, 5, 6, 7 was
// therefore copied from data bytes 4 to 7, and the expected values below name their source offsets
// directly.
Bytes UReply(uint32_t key, std::size_t n = 40, uint32_t address = 0)
{
    Bytes data(n, 0);
    Le32(data, 0, key);
    for (std::size_t i = 4; i < n; ++i)
        data[i] = uint8_t(i);
    return ReplyFrameBytes('W', 'U', data, address);
}

TEST_F(MultiTableTest, UReadKeysAndResults)
{
    // For most codes the key is a base plus the record number: code 43 with number 9 sends
    // 300000000 + 9. Code 45 sends the bare number, and codes 50 to 53 send a fixed key and report
    // record 1 whatever number was asked for. Code 42 with number 0 gets its bare base key back,
    // which counts as an error (status 1).
    const struct {
        int code;
        uint16_t recNo;
        uint32_t key;      // sent
        std::size_t size;  // result record
        uint16_t resultNo; // record number of the result
        int status;
    } cases[] = {
        {41, 7, 500000007, 401, 7, 2},  {211, 7, 500000007, 401, 7, 2}, {42, 0, 200000000, 139, 0, 1},
        {43, 9, 300000009, 139, 9, 2},  {44, 9, 400000009, 139, 9, 2},  {212, 1, 200000001, 139, 1, 2},
        {49, 2, 600000002, 223, 2, 2},  {50, 5, 100000000, 139, 1, 2},  {51, 5, 100000001, 139, 1, 2},
        {52, 0, 100000002, 139, 1, 2},  {53, 0, 100000010, 139, 1, 2},  {230, 3, 700000003, 139, 3, 2},
        {231, 3, 800000003, 139, 3, 2}, {232, 3, 900000003, 139, 3, 2}, {45, 12, 12, 183, 12, 2},
        {238, 6, 120000006, 278, 6, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const Bytes frame = d.BuildFrame(c.code, 2, RecordWithNumber(300, c.recNo));
        // Ten head bytes, the four-byte key and three closing bytes make 17, so the key starts at
        // offset 10.
        ASSERT_EQ(frame.size(), 17u);
        EXPECT_EQ(frame[0], 'R');
        EXPECT_EQ(frame[1], 'U');
        EXPECT_EQ(R32(frame.data() + 10), c.key);
        Result r = d.Feed(c.code, 2, UReply(c.key, 80, 0x00010203));
        EXPECT_EQ(r.ret, int(8 + c.size));
        EXPECT_EQ(r.RecordSize(), c.size);
        EXPECT_EQ(r.Status(), c.status);
        EXPECT_EQ(R16(r.Record()), c.resultNo);
    }
}

TEST_F(MultiTableTest, UResultLayouts)
{
    // 41: record number at 0 and 119, the address field's low 16 bits at 4, fields from the data.
    d.BuildFrame(41, 2, RecordWithNumber(10, 7));
    // The address 0x00AB0102 has a non-zero upper half, which shows that only the low 16 bits,
    // 0x0102, reach the record.
    Result r = d.Feed(41, 2, UReply(500000007, 40, 0x00AB0102));
    EXPECT_EQ(R16(r.Record() + 119), 7);
    EXPECT_EQ(R16(r.Record() + 4), 0x0102);
    EXPECT_EQ(R32(r.Record() + 125), R32(Bytes{4, 5, 6, 7}.data()));
    EXPECT_EQ(R16(r.Record() + 385), R16(Bytes{22, 23}.data()));

    // 42: key minus base at 119 (4 bytes), low byte of the address at 4.
    d.BuildFrame(42, 2, RecordWithNumber(10, 3));
    r = d.Feed(42, 2, UReply(200000003, 40, 0x0102));
    EXPECT_EQ(R32(r.Record() + 119), 3u);
    EXPECT_EQ(r.Record()[4], 0x02);
    EXPECT_EQ(r.Record()[5], 0);
    EXPECT_EQ(R32(r.Record() + 135), R32(Bytes{8, 9, 10, 11}.data()));

    // 45: the value at data 4 split into department and PLU.
    Bytes data(24, 0);
    // The upper half of this key is not zero, yet the record number must come out as 9, so only
    // the low 16 bits count.
    Le32(data, 0, 0x00010009);
    // 5000123 is 5 * 1000000 + 123, giving 5 at offset 119 and 123 at offset 121.
    Le32(data, 4, 5000123);
    d.BuildFrame(45, 2, RecordWithNumber(10, 9));
    r = d.Feed(45, 2, ReplyFrameBytes('W', 'U', data));
    EXPECT_EQ(r.Status(), 2);
    EXPECT_EQ(R16(r.Record()), 9);
    EXPECT_EQ(R16(r.Record() + 119), 5);
    EXPECT_EQ(R32(r.Record() + 121), 123u);

    // 53: the six bytes from data 4 at offset 6.
    d.BuildFrame(53, 2, Bytes{});
    r = d.Feed(53, 2, UReply(100000010, 12));
    EXPECT_EQ(Bytes(r.Record() + 6, r.Record() + 12), Bytes({4, 5, 6, 7, 8, 9}));

    // 49: eight pairs.
    d.BuildFrame(49, 2, RecordWithNumber(10, 1));
    // Pair i starts at data offset 4 + 8 * i. The last one, i = 7, takes bytes 60 to 63 for the
    // table at 139 and 64 to 67 for the table at 179, so 80 data bytes cover all eight.
    r = d.Feed(49, 2, UReply(600000001, 80));
    EXPECT_EQ(R32(r.Record() + 139 + 4 * 7), R32(Bytes{60, 61, 62, 63}.data()));
    EXPECT_EQ(R32(r.Record() + 179 + 4 * 7), R32(Bytes{64, 65, 66, 67}.data()));
}

TEST_F(MultiTableTest, UGatesAndRequestsThatBuildNothing)
{
    int n = -1;
    d.Build(45, 2, RecordWithNumber(10, 0), 0, &n);
    // A count of 8 is the header without a frame, the answer to record number 0; a count of 0
    // below means that not even a header was written.
    EXPECT_EQ(n, 8);
    d.Build(238, 2, Bytes(10, 0), 0, &n);
    EXPECT_EQ(n, 8);
    for (int code : {30, 244}) {
        d.Build(code, 2, RecordWithNumber(10, 1), 0, &n);
        EXPECT_EQ(n, 0);
    }
    for (int code : {30, 41, 45, 53, 244}) {
        d.Build(code, 3, RecordWithNumber(10, 1), 0, &n);
        EXPECT_EQ(n, 0) << code;
        d.Build(code, 5, RecordWithNumber(10, 1), 0, &n);
        EXPECT_EQ(n, 0) << code;
    }
}

TEST_F(MultiTableTest, UDeleteForms)
{
    // The word at offset 2 selects the key for code 30: 3 gives 200,000,000 and an empty record
    // gives 100,000,000. Code 41 sends 100,000,000 although the word is 3. Code 244 also carries
    // record bytes 107 to 110 as data bytes 4 to 7.
    Bytes three(120, 0);
    Le16(three, 2, 3);
    three[107] = 0xA1;
    three[110] = 0xA4;
    Bytes d30 = {0x00, 0xC2, 0xEB, 0x0B, 0, 0, 0, 0}; // 200,000,000
    EXPECT_EQ(d.BuildFrame(30, 4, three), ReplyFrameBytes('W', 'U', d30));
    Bytes d244 = {0x00, 0xC2, 0xEB, 0x0B, 0xA1, 0, 0, 0xA4};
    EXPECT_EQ(d.BuildFrame(244, 4, three), ReplyFrameBytes('W', 'U', d244));
    const Bytes d100 = {0x00, 0xE1, 0xF5, 0x05}; // 100,000,000
    EXPECT_EQ(d.BuildFrame(41, 4, three), ReplyFrameBytes('W', 'U', d100));
    EXPECT_EQ(d.BuildFrame(30, 4, Bytes{}), ReplyFrameBytes('W', 'U', d100));
}

TEST_F(MultiTableTest, UAcknowledgements)
{
    Bytes badSum = ReplyFrameBytes('G', 'U', Bytes{1, 0, 0, 0});
    badSum[badSum.size() - 2] ^= 1;
    // A damaged checksum is reported with the prefix R02 even though the request was a delete,
    // while a refusal keeps W02. The refusal byte 'R' is 82 and appears here as E82; the refused
    // read of code 238 further down turns the same byte into E99.
    const struct {
        Bytes reply;
        int status;
        const char* text;
    } cases[] = {
        {ReplyFrameBytes('G', 'U', Bytes{1, 0, 0, 0}), 2, "GU"},
        {badSum, 1, "R02:E97"},
        {NakFrame('U', 33), 1, "W02:E33"},
        {NakFrame('U', 'R'), 1, "W02:E82"},
        {ReplyFrameBytes('X', 'U', Bytes{1}), 1, "W02:E84"},
    };
    for (const auto& c : cases) {
        d.BuildFrame(41, 4, Bytes{});
        INTERPRETER_PACKET seen;
        Result r = d.Feed(41, 4, c.reply, &seen);
        EXPECT_EQ(r.ret, 1);
        // The return value is 1 although a long record was written; the length comes back only
        // through wDataLength.
        EXPECT_EQ(seen.wDataLength, 4798);
        EXPECT_EQ(r.Status(), c.status);
        EXPECT_EQ(Text(r.Record() + 7), c.text);
        if (c.status == 2) {
            EXPECT_EQ(R16(r.Record()), 1);
            EXPECT_EQ(R32(r.Record() + 2), 1u);
            EXPECT_EQ(r.Record()[6], 1);
            EXPECT_EQ(R32(r.Record() + 443), 1u);
        }
    }
    // A 'U' write acknowledgement is parsed when the connection has reply state.
    EXPECT_EQ(d.Feed(41, 3, ReplyFrameBytes('G', 'U', Bytes{1, 0, 0, 0})).Status(), 2);
}

TEST_F(MultiTableTest, UErrorsAndUndefinedReplies)
{
    for (int code : {41, 49}) {
        d.BuildFrame(code, 2, RecordWithNumber(10, 1));
        Result r = d.Feed(code, 2, ReplyFrameBytes('X', 'U', Bytes(20, 1)));
        EXPECT_EQ(r.Status(), 1);
        // The error text starts at an offset that depends on the code: 12 for these, 4 for code
        // 238 and 7 for the delete acknowledgements.
        EXPECT_EQ(Text(r.Record() + 12), "R02:E84");
    }
    d.BuildFrame(238, 2, RecordWithNumber(10, 1));
    Result r = d.Feed(238, 2, NakFrame('U', 'R'));
    EXPECT_EQ(Text(r.Record() + 4), "R02:E99");
    // A data reply for 30 (which has no read): status 1 with error 84.
    d.BuildFrame(30, 4, Bytes{});
    r = d.Feed(30, 2, UReply(5));
    EXPECT_EQ(r.Status(), 1);
    EXPECT_EQ(Text(r.Record() + 12), "R02:E84");
}

TEST_F(MultiTableTest, PRequests)
{
    // The payload of a 'P' record starts at offset 103, and the frame puts a four-byte block
    // number before it. That number is the code minus 53: 57 gives 4, 54 gives 1 and 60 gives 7.
    Bytes rec(113, 0);
    for (int i = 0; i < 10; ++i)
        rec[std::size_t(103 + i)] = uint8_t(0x50 + i);
    Bytes data = {4, 0, 0, 0};
    data.insert(data.end(), rec.begin() + 103, rec.end());
    EXPECT_EQ(d.BuildFrame(57, 3, rec), ReplyFrameBytes('W', 'P', data)); // N = 14
    EXPECT_EQ(d.BuildFrame(54, 2, Bytes{}), ReplyFrameBytes('R', 'P', Bytes{1, 0, 0, 0}));
    EXPECT_EQ(d.BuildFrame(60, 4, Bytes{}), ReplyFrameBytes('W', 'P', Bytes{7, 0, 0, 0}));
    // 21 is the 8-byte header plus 13 bytes of framing, and n counts the block number and payload.
    // Code 57 gives 21 + 14 = 35, even for an empty record, so a write has its full length
    // whatever the input.
    for (auto [code, n] : {std::pair{54, 104}, {55, 124}, {56, 74}, {57, 14}, {58, 12}, {59, 20}, {60, 20}}) {
        int ret = 0;
        d.Build(code, 3, Bytes{}, 0, &ret);
        EXPECT_EQ(ret, 21 + n) << code;
    }
    int ret = -1;
    d.Build(54, 5, Bytes{}, 0, &ret);
    EXPECT_EQ(ret, 0);
}

TEST_F(MultiTableTest, PReplies)
{
    // The block number in the reply, not the requested code, sets the record size: 103 plus the
    // payload, so block 2 gives 103 + 120 = 223 for a code 54 request. Numbers 0, 8 and 255 are
    // errors with a 203-byte record, but 0 leaves the text empty.
    const struct {
        uint8_t k;
        std::size_t size;
        int status;
        const char* text;
    } cases[] = {
        {2, 223, 2, ""}, {1, 203, 2, ""},        {7, 119, 2, ""},
        {0, 203, 1, ""}, {8, 203, 1, "R02:E84"}, {255, 203, 1, "R02:E84"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.k));
        // 140 bytes exceed the longest block of 124, so the zeros at the end of block 7 cannot
        // come from a short reply.
        Bytes data(140, 0xCC);
        data[0] = c.k;
        d.BuildFrame(54, 2, Bytes{});
        Result r = d.Feed(54, 2, ReplyFrameBytes('W', 'P', data));
        EXPECT_EQ(r.RecordSize(), c.size);
        EXPECT_EQ(r.Status(), c.status);
        EXPECT_EQ(Text(r.Record() + 2), c.text);
        if (c.status == 2) {
            EXPECT_EQ(r.Record()[0], c.k);
            EXPECT_EQ(r.Record()[103], 0xCC);
        }
        if (c.k == 7) {
            EXPECT_EQ(r.Record()[103 + 13], 0xCC);
            EXPECT_EQ(r.Record()[117], 0); // only 14 bytes of blocks 6 and 7
            EXPECT_EQ(r.Record()[118], 0);
        }
    }
    d.BuildFrame(56, 4, Bytes{});
    Result r = d.Feed(56, 4, ReplyFrameBytes('G', 'P', Bytes{3, 0}));
    EXPECT_EQ(r.Status(), 2);
    EXPECT_EQ(r.RecordSize(), 173u);
    d.BuildFrame(56, 3, Bytes{});
    r = d.Feed(56, 3, NakFrame('P', 40));
    EXPECT_EQ(Text(r.Record() + 2), "R02:E40");
}

} // namespace
