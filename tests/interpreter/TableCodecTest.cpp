// Single-record table kinds: one parameterised suite over the kinds, then the special cases.
#include "tests/interpreter/InterpreterTestSupport.h"

#include <algorithm>
#include <memory>

namespace {

// The kinds as the device protocol defines them (written out here, not taken from the codec).
struct KindRow {
    int code;
    char letter;
    std::size_t size;
    const char* cmds; // R W D A
    // Data bytes of a write frame; the whole message is 21 longer, 8 for the header and 13 for the
    // framing. It is 0 for code 40, which has no write.
    int writeN;
    // Where the decoded record holds its text, which is also where an error text such as R02:E84
    // lands.
    std::size_t textOffset;
};
// Codes 101 and 180 share the letter s, so a letter alone does not identify a kind. Each row is
// run through the branches of RequestsAndReplies that its `cmds` allows.
const KindRow kKinds[] = {
    {13, 'Q', 103, "RWD", 36, 2},    {14, 't', 106, "RWD", 10, 3},  {16, 'O', 107, "RWDA", 36, 6},
    {17, 'B', 156, "RWD", 36, 55},   {29, 'c', 206, "RWD", 130, 2}, {40, 'N', 133, "R", 0, 2},
    {101, 's', 44, "RWD", 46, 6},    {107, 'h', 103, "RWD", 34, 2}, {170, 'a', 96, "RWD", 28, 14},
    {180, 's', 258, "RWDA", 150, 2}, {184, 'z', 107, "RWD", 4, 2},  {242, 'Z', 109, "W", 6, 2},
    {245, 'j', 131, "RWDA", 9, 13},
};

// GoogleTest finds this function through the namespace of KindRow, so it has to stay here; without
// it a failure would print the raw bytes of the row.
void PrintTo(const KindRow& k, std::ostream* os)
{
    *os << "code " << k.code;
}

bool Has(const KindRow& k, char c)
{
    return std::string(k.cmds).find(c) != std::string::npos;
}

// A record that passes every gate: record number 7 and non-zero keys at 4 and 117.
Bytes GoodRecord(const KindRow& k)
{
    Bytes r = RecordWithNumber(k.size, 7);
    // A four-byte key at 117 ends at byte 120, so the record must be longer than 120 bytes to hold
    // it.
    if (k.size > 120) {
        Le32(r, 117, 7);
    }
    Le32(r, 4, 7);
    // This kind has a 32-bit key at offset 0, so all four bytes are set and the key reads as
    // exactly 7.
    if (k.code == 107)
        Le32(r, 0, 7);
    return r;
}

// AddBuffer is not called: unlike item reads and writes, these kinds build their requests without
// a PLU context.
class TableKindTest : public ::testing::TestWithParam<KindRow> {
protected:
    std::unique_ptr<CPX300Interpreter> in = std::make_unique<CPX300Interpreter>();
    Driver d{*in};
};

TEST_P(TableKindTest, RequestsAndReplies)
{
    const KindRow& k = GetParam();
    int n = -1;
    // Read.
    if (Has(k, 'R')) {
        const Bytes frame = d.BuildFrame(k.code, 2, GoodRecord(k));
        EXPECT_EQ(frame[0], 'R');
        EXPECT_EQ(frame[1], uint8_t(k.letter));
        // Code 40 reads without a key, leaving just the 13 framing bytes. The other kinds add a
        // four-byte key, 13 + 4 = 17, and refuse a key of zero.
        if (k.code == 40) {
            EXPECT_EQ(frame.size(), 13u);
        } else {
            ASSERT_EQ(frame.size(), 17u);
            EXPECT_EQ(R32(frame.data() + 10), 7u);
            d.Build(k.code, 2, Bytes(k.size, 0), 0, &n);
            EXPECT_EQ(n, 8) << "zero key";
        }
        // A reply of the wrong type: error 84 at the kind's text offset.
        d.BuildFrame(k.code, 2, GoodRecord(k));
        // The letter is right and only the type is wrong, so the error must come from the type
        // check.
        Result r = d.Feed(k.code, 2, ReplyFrameBytes('X', k.letter, Bytes(40, 1)));
        EXPECT_EQ(r.ret, int(8 + k.size));
        EXPECT_EQ(r.Status(), 1);
        EXPECT_EQ(Text(r.Record() + k.textOffset), "R02:E84");
    } else {
        d.Build(k.code, 2, GoodRecord(k), 0, &n);
        EXPECT_EQ(n, 0);
    }
    // Write.
    if (Has(k, 'W')) {
        d.Build(k.code, 3, GoodRecord(k), 0, &n);
        EXPECT_EQ(n, 21 + k.writeN);
        const Bytes frame = d.BuildFrame(k.code, 3, GoodRecord(k));
        EXPECT_EQ(frame[0], 'W');
        EXPECT_EQ(frame[1], uint8_t(k.letter));
        EXPECT_EQ(R16(frame.data() + 7), k.writeN);
        // An all-zero record fails the gate of every writable kind, whichever offset that gate
        // looks at, and yields just the 8-byte header.
        d.Build(k.code, 3, Bytes(k.size, 0), 0, &n);
        EXPECT_EQ(n, 8) << "zero gate";
        // Acknowledgement of number 0 gives 1; the record has the kind's size.
        d.BuildFrame(k.code, 3, GoodRecord(k));
        Result r = d.Feed(k.code, 3, ReplyFrameBytes('G', k.letter, Bytes{0, 0}));
        EXPECT_EQ(r.Status(), 2);
        EXPECT_EQ(r.RecordSize(), k.size);
        EXPECT_EQ(R16(r.Record()), 1);
        d.BuildFrame(k.code, 3, GoodRecord(k));
        // A refusal 'R' is reported with the prefix R02 even though the request was a write.
        r = d.Feed(k.code, 3, NakFrame(k.letter, 'R'));
        EXPECT_EQ(Text(r.Record() + k.textOffset), "R02:E99");
    }
    // Delete.
    if (Has(k, 'D')) {
        d.Build(k.code, 4, GoodRecord(k), 0, &n);
        // The key of a delete has four bytes, 21 + 4 = 25, except for code 170, which sends a
        // two-byte number, 21 + 2 = 23.
        EXPECT_EQ(n, k.code == 170 ? 23 : 25);
    }
    // Delete all.
    d.Build(k.code, 5, GoodRecord(k), 0, &n);
    // Delete-all is a write frame with four zero bytes. Kinds without it build nothing, which
    // differs from a refusal of 8 bytes.
    if (Has(k, 'A')) {
        const Bytes frame = d.BuildFrame(k.code, 5, GoodRecord(k));
        EXPECT_EQ(frame, ReplyFrameBytes('W', k.letter, Bytes(4, 0)));
    } else {
        EXPECT_EQ(n, 0);
    }
}

// Test names must be unique within the suite, so a code may appear in just one row of kKinds.
INSTANTIATE_TEST_SUITE_P(Kinds, TableKindTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return "code" + std::to_string(info.param.code); });

class TableSpecialTest : public ::testing::Test {
protected:
    std::unique_ptr<CPX300Interpreter> in = std::make_unique<CPX300Interpreter>();
    Driver d{*in};
};

// Every carried field of every kind, both ways, written out from the protocol's field tables:
// {record offset, data offset, width}. Write frames carry exactly these bytes (the rest zero);
// read replies fill exactly these record bytes (the rest zero).
struct Carried {
    int record, data, width;
};
struct KindLayout {
    int code;
    char letter;
    std::size_t size;
    int writeN;
    std::vector<Carried> write; // empty: no write
    std::vector<Carried> read;  // empty: read not decoded
};
// The two directions are listed apart because they differ: code 16 writes its text from record
// offset 2 but reads it into offset 6, and code 107 writes a four-byte key but reads back two
// bytes. Codes 40 and 170 are missing here and have tests of their own.
const KindLayout kLayouts[] = {
    {13, 'Q', 103, 36, {{0, 0, 2}, {2, 4, 31}}, {{0, 0, 2}, {2, 4, 31}}},
    {14, 't', 106, 10, {{0, 0, 2}, {2, 4, 1}, {104, 6, 2}}, {{0, 0, 2}, {2, 4, 1}, {104, 6, 2}}},
    {16, 'O', 107, 36, {{0, 0, 2}, {2, 4, 31}}, {{0, 0, 2}, {6, 4, 31}}},
    {17,
     'B',
     156,
     36,
     {{0, 0, 2}, {2, 4, 1}, {4, 5, 31}},
     {{0, 0, 2}, {2, 4, 1}, {3, 39, 1}, {4, 5, 31}, {35, 71, 121}}},
    {29,
     'c',
     206,
     130,
     {{0, 0, 2}, {2, 4, 24}, {103, 28, 8}, {154, 36, 8}, {205, 44, 1}},
     {{0, 0, 2}, {2, 4, 24}, {103, 28, 8}, {154, 36, 8}, {205, 44, 1}}},
    {101, 's', 44, 46, {{0, 0, 2}, {2, 4, 42}}, {{0, 0, 2}, {2, 4, 42}}},
    {107, 'h', 103, 34, {{0, 0, 4}, {4, 4, 29}}, {{0, 0, 2}, {2, 4, 29}}},
    {180,
     's',
     258,
     150,
     {{103, 0, 13}, {117, 13, 24}, {142, 37, 16}, {159, 53, 18}, {178, 71, 60}, {239, 131, 19}},
     {}},
    {184, 'z', 107, 4, {{103, 0, 4}}, {{0, 0, 2}, {2, 4, 31}}},
    {242, 'Z', 109, 6, {{103, 0, 6}}, {}},
    {245,
     'j',
     131,
     9,
     {{4, 0, 4}, {130, 4, 1}, {126, 5, 4}},
     {{0, 0, 2}, {4, 0, 4}, {8, 8, 1}, {9, 49, 4}, {13, 9, 40}, {114, 4, 4}}},
};

TEST_F(TableSpecialTest, EveryCarriedFieldBothWays)
{
    for (const KindLayout& k : kLayouts) {
        SCOPED_TRACE(k.code);
        Bytes rec(k.size);
        for (std::size_t i = 0; i < rec.size(); ++i)
            rec[i] = uint8_t(i * 7 + 3); // record number 0x0A03, every gate non-zero
        // Data bytes that no entry covers stay zero. For code 14 these are bytes 5, 8 and 9 of the
        // 10.
        Bytes data(std::size_t(k.writeN), 0);
        for (const Carried& c : k.write)
            std::copy_n(rec.begin() + c.record, c.width, data.begin() + c.data);
        EXPECT_EQ(d.BuildFrame(k.code, 3, rec), ReplyFrameBytes('W', k.letter, data));
        if (k.read.empty())
            continue;
        // Must reach past the longest read layout: code 17 takes 121 bytes from data offset 71 and
        // so ends at 192.
        Bytes reply(200);
        for (std::size_t i = 0; i < reply.size(); ++i)
            reply[i] = uint8_t(i * 5 + 1); // record number 0x0601
        // Comparing against a zeroed record also catches bytes that the decoder fills without an
        // entry in the table.
        Bytes expected(k.size, 0);
        for (const Carried& c : k.read)
            std::copy_n(reply.begin() + c.data, c.width, expected.begin() + c.record);
        d.Build(k.code, 2, rec);
        Result r = d.Feed(k.code, 2, ReplyFrameBytes('W', k.letter, reply));
        EXPECT_EQ(r.Status(), 2);
        EXPECT_EQ(Bytes(r.Record(), r.Record() + r.RecordSize()), expected);
    }
}

TEST_F(TableSpecialTest, Code13WriteLayout)
{
    Bytes rec = RecordWithNumber(103, 5);
    std::memcpy(rec.data() + 2, "ABC", 3);
    // The text field covers record bytes 2 to 32, 31 in all. Filling it to its last byte shows
    // that a text without a closing zero is carried in full.
    for (std::size_t i = 5; i < 33; ++i)
        rec[i] = uint8_t(i);
    const Bytes frame = d.BuildFrame(13, 3, rec);
    Bytes data = {5, 0, 0, 0, 'A', 'B', 'C'};
    for (std::size_t i = 5; i < 33; ++i)
        data.push_back(uint8_t(i));
    // Number and gap take 4 bytes and the text 31, so one zero brings the data to the 36 bytes of
    // this kind.
    data.push_back(0);
    EXPECT_EQ(frame, ReplyFrameBytes('W', 'Q', data));
}

TEST_F(TableSpecialTest, ReadLayoutsOfCodes16And17And245)
{
    Bytes data(45, 0);
    Le16(data, 0, 3);
    std::memcpy(data.data() + 4, "Shelf", 5);
    d.Build(16, 2, RecordWithNumber(107, 3));
    Result r = d.Feed(16, 2, ReplyFrameBytes('W', 'O', data));
    EXPECT_EQ(Text(r.Record() + 6), "Shelf");
    // A write takes the text from offset 2, but a read leaves bytes 2 to 5 zero and starts the
    // text at 6.
    EXPECT_EQ(Bytes(r.Record() + 2, r.Record() + 6), Bytes(4, 0));

    // 192 bytes are just enough for the last field, 121 bytes from offset 71. The byte at 39 lies
    // behind the name in the reply but goes before it in the record.
    Bytes b(192, 0);
    Le16(b, 0, 4);
    b[4] = 9;
    b[39] = 8;
    std::memcpy(b.data() + 5, "Name", 4);
    b[71] = 'x';
    d.Build(17, 2, RecordWithNumber(156, 4));
    r = d.Feed(17, 2, ReplyFrameBytes('W', 'B', b));
    EXPECT_EQ(r.Record()[2], 9);
    EXPECT_EQ(r.Record()[3], 8);
    EXPECT_EQ(Text(r.Record() + 4), "Name");
    EXPECT_EQ(r.Record()[35], 'x');

    Bytes j(53, 0);
    // The value is used twice: its low half gives the record number 6, and all 32 bits go to
    // offset 4.
    Le32(j, 0, 0x00050006);
    Le32(j, 4, 0x11223344);
    j[8] = 0x55;
    std::memcpy(j.data() + 9, "Text", 4);
    Le32(j, 49, 0x66778899);
    d.Build(245, 2, RecordWithNumber(131, 6));
    r = d.Feed(245, 2, ReplyFrameBytes('W', 'j', j));
    EXPECT_EQ(r.Status(), 2);
    EXPECT_EQ(R16(r.Record()), 6);
    EXPECT_EQ(R32(r.Record() + 4), 0x00050006u);
    EXPECT_EQ(r.Record()[8], 0x55);
    EXPECT_EQ(R32(r.Record() + 9), 0x66778899u);
    EXPECT_EQ(Text(r.Record() + 13), "Text");
    EXPECT_EQ(R32(r.Record() + 114), 0x11223344u);

    // 0xFFFF from code 245 ends without a text.
    Le16(j, 0, 0xFFFF);
    d.Build(245, 2, RecordWithNumber(131, 6));
    r = d.Feed(245, 2, ReplyFrameBytes('W', 'j', j));
    EXPECT_EQ(r.Status(), 1);
    EXPECT_EQ(Text(r.Record() + 13), "Text");
}

TEST_F(TableSpecialTest, Code107KeysAreThirtyTwoBits)
{
    // Cut to 16 bits, 70000 would become 4464, and 65536 would become 0 and be refused as a zero
    // key.
    for (uint32_t key : {70000u, 65536u}) {
        Bytes rec(103, 0);
        Le32(rec, 0, key);
        EXPECT_EQ(R32(d.BuildFrame(107, 2, rec).data() + 10), key);
        EXPECT_EQ(R32(d.BuildFrame(107, 4, rec).data() + 10), key);
        EXPECT_EQ(R32(d.BuildFrame(107, 3, rec).data() + 10), key);
    }
}

TEST_F(TableSpecialTest, Code170TypeBytes)
{
    Bytes rec = RecordWithNumber(96, 0x0102);
    // Each marker tells its own offset, 0x20 or 0x30 plus the index, so the expected heads show
    // which record bytes were taken.
    rec[2] = 0x21;
    rec[3] = 0x22;
    rec[5] = 0x25;
    rec[7] = 0x27;
    for (int i = 11; i <= 13; ++i)
        rec[std::size_t(i)] = uint8_t(0x30 + i);
    const struct {
        uint8_t type;
        Bytes head;
    } cases[] = {
        {'B', {0x02, 0x01, 0x21, 0x22, 'B', 0x25, 0x3B, 0x3C, 0x3D}},
        {'I', {0x02, 0x01, 0x21, 0x22, 'I', 0x25, 0x27}},
        {'T', {0x02, 0x01, 0x21, 0x22, 'T', 0x25, 0, 0x27, 0, 0, 0}},
        {'?', {0x02, 0x01, 0x21, 0x22}}, // other types: the 28 announced bytes, zero after the fourth
    };
    for (const auto& c : cases) {
        rec[4] = c.type;
        if (c.type == 'T') {
            rec[6] = 0;
            rec[8] = rec[9] = rec[10] = 0;
        }
        Bytes data = c.head;
        data.resize(28, 0);
        int n = 0;
        d.Build(170, 3, rec, 0, &n);
        EXPECT_EQ(n, 49) << c.type;
        EXPECT_EQ(d.BuildFrame(170, 3, rec), ReplyFrameBytes('W', 'a', data)) << c.type;
    }
    // A delete carries just the number 0x0102, low byte first, whatever the type byte holds.
    EXPECT_EQ(d.BuildFrame(170, 4, rec), ReplyFrameBytes('W', 'a', Bytes{0x02, 0x01}));

    // Type B is unpacked the other way round: data bytes 6 to 8 return to record offsets 11 to 13.
    // A reply of 9 bytes is accepted although a write sends 28.
    Bytes reply = {0x09, 0, 0, 0, 'B', 0x45, 0x46, 0x47, 0x48};
    d.Build(170, 2, rec);
    Result r = d.Feed(170, 2, ReplyFrameBytes('W', 'a', reply));
    EXPECT_EQ(r.Status(), 2);
    EXPECT_EQ(Bytes(r.Record() + 4, r.Record() + 6), Bytes({'B', 0x45}));
    EXPECT_EQ(Bytes(r.Record() + 11, r.Record() + 14), Bytes({0x46, 0x47, 0x48}));
}

TEST_F(TableSpecialTest, Code180DeleteGateAndUndecodedReply)
{
    Bytes rec(258, 0);
    int n = 0;
    d.Build(180, 4, rec, 0, &n);
    EXPECT_EQ(n, 8);
    // The delete of this kind is gated by the key at offset 117, not by the record number at
    // offset 0.
    Le32(rec, 117, 0x01020304);
    EXPECT_EQ(R32(d.BuildFrame(180, 4, rec).data() + 10), 0x01020304u); // record number 0 but sent
    // Delete-all has no such gate here: a record of zeros still gives 8 + 13 + 4 = 25 bytes.
    d.Build(180, 5, Bytes(258, 0), 0, &n);
    EXPECT_EQ(n, 25);

    d.Build(180, 2, RecordWithNumber(258, 3));
    // The type and letter are right, but read data of this kind is not decoded, so even a
    // well-formed reply ends as an error.
    Result r = d.Feed(180, 2, ReplyFrameBytes('W', 's', Bytes(150, 3)));
    EXPECT_EQ(r.Status(), 1);
    EXPECT_EQ(Text(r.Record() + 2), "R02:E99");
}

TEST_F(TableSpecialTest, Code245DeleteAllIsGated)
{
    int n = 0;
    // For this kind delete-all is refused when the record is all zero, unlike code 180.
    d.Build(245, 5, Bytes(131, 0), 0, &n);
    EXPECT_EQ(n, 8);
    Bytes rec = RecordWithNumber(131, 1);
    d.Build(245, 4, rec, 0, &n);
    EXPECT_EQ(n, 8); // the delete key at offset 4 is 0
    Le32(rec, 4, 0xA0B0C0D0);
    EXPECT_EQ(R32(d.BuildFrame(245, 4, rec).data() + 10), 0xA0B0C0D0u);
}

TEST_F(TableSpecialTest, Code242IsWriteOnlyAndAcksOne)
{
    int n = -1;
    d.Build(242, 2, RecordWithNumber(109, 4), 0, &n);
    EXPECT_EQ(n, 0);
    Bytes rec = RecordWithNumber(109, 4);
    std::memcpy(rec.data() + 103, "\x01\x02\x03\x04\x05\x06", 6);
    EXPECT_EQ(d.BuildFrame(242, 3, rec), ReplyFrameBytes('W', 'Z', Bytes{1, 2, 3, 4, 5, 6}));
    // The acknowledgement names record 9, yet the result reports 1: the number in the reply is not
    // used.
    Result r = d.Feed(242, 3, ReplyFrameBytes('G', 'Z', Bytes{9, 0}));
    EXPECT_EQ(R16(r.Record()), 1);
}

TEST_F(TableSpecialTest, Code40ReadOnly)
{
    int n = -1;
    // Write and delete answer 1 here, neither the 0 of an unsupported command nor the 8 of a
    // refusal.
    Bytes out = d.Build(40, 3, Bytes(133, 0), 0, &n);
    EXPECT_EQ(n, 1);
    d.Build(40, 4, Bytes(133, 0), 0, &n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(d.Feed(40, 3, Bytes{1, 2, 3}).ret, 1);
    // The read needs no record at all. Its length field is 0, so the two colons stand next to each
    // other.
    EXPECT_EQ(d.Build(40, 2, Bytes{}), Bytes({'0', '2', '0', '0', '0', '0', '0', '/', 'R',  'N', 0,
                                              0,   0,   0,   ',', 0,   0,   ':', ':', 0xA0, '\r'}));
    // 30 bytes fill the record from offset 103 to its end at 133. The number 1 and the text
    // W61:O01 are set by the codec, since the reply holds nothing but the letter n.
    Bytes data(30, 'n');
    Result r = d.Feed(40, 2, ReplyFrameBytes('W', 'N', data));
    EXPECT_EQ(r.Status(), 2);
    EXPECT_EQ(R16(r.Record()), 1);
    EXPECT_EQ(Text(r.Record() + 2), "W61:O01");
    EXPECT_EQ(Bytes(r.Record() + 103, r.Record() + 133), data);
}

TEST_F(TableSpecialTest, WriteClearsTheOutputBuffer)
{
    Bytes rec = RecordWithNumber(206, 2);
    // The packet is built by hand so that the test owns the output buffer and can fill it
    // beforehand.
    INTERPRETER_PACKET p = d.Packet(29, 3);
    p.lpData = rec.data();
    p.wDataLength = uint16_t(rec.size());
    // With 0xEE everywhere, a byte the codec skips cannot pass for a zero it wrote.
    Bytes out(IP_DEINTERPRET_OUT_SIZE, 0xEE);
    ASSERT_EQ(in->Deinterpret(&p, out.data(), 0), 151);
    // The last carried field of code 29 is data byte 44. From 45 up to 130 the frame is padding,
    // found behind 8 header and 10 frame bytes.
    for (std::size_t i = 8 + 10 + 45; i < 8 + 10 + 130; ++i)
        ASSERT_EQ(out[i], 0) << i;
}

} // namespace
