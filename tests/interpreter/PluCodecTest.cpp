// Item codec: firmware thresholds, item block layout, keys, replies, acknowledgements, data-option load.
#include "tests/interpreter/InterpreterTestSupport.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

// The code registered by the fixture and used wherever a case names no other. Its reads address an
// item by number alone, while its writes and deletes carry the department too.
constexpr int kCode = 241;

// The department takes two bytes at offset 0 and the item number four at offset 2, little endian;
// the rest stays zero. The cast keeps the bits of a negative number, so -1 reaches the codec as FF
// FF FF FF.
Bytes PluRecord(int32_t plu, uint16_t dept = 1)
{
    Bytes r(PLU_TRANSFER_RECORD_SIZE, 0);
    Le16(r, 0, dept);
    Le32(r, 2, uint32_t(plu));
    return r;
}

class PluTest : public ::testing::Test {
protected:
    // Read and write requests build nothing until AddBuffer has set up the PLU context of the
    // connection, so a test must not go on without it. The first registration answers 1.
    void SetUp() override { ASSERT_EQ(in->AddBuffer("127.0.0.1", 0, 1, kCode), 1); }
    std::unique_ptr<CPX300Interpreter> in = std::make_unique<CPX300Interpreter>();
    // Built on the interpreter, so it must stay declared after `in`: members are initialised in
    // declaration order.
    Driver d{*in};
};

TEST_F(PluTest, FirmwareThresholds)
{
    // At major 10 the minor part decides: 10.31 gets the short form, 10.32 the long one. 9.50
    // stays short despite its larger minor part, and 11.0 is long despite its 0.
    const struct {
        int32_t major, minor;
        // A whole message is 8 header bytes, 13 framing bytes and the data: 8 + 13 + 149 = 170, 8
        // + 13 + 165 = 186, 8 + 13 + 6 = 27. A bare 8 is the header alone, the answer to a refused
        // request.
        int writeResult, deleteAllResult;
    } cases[] = {
        {10, 31, 170, 8}, {10, 32, 186, 27}, {11, 0, 186, 27}, {12, 5, 186, 27},
        {9, 50, 170, 8},  {0, 0, 170, 8},    {-1, 0, 186, 27}, // the major part compares unsigned
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        d.major = c.major;
        d.minor = c.minor;
        int n = 0;
        Bytes out = d.Build(kCode, 3, PluRecord(5), 0, &n);
        EXPECT_EQ(n, c.writeResult);
        // Behind the 8 header bytes come two letters, four address bytes and a comma, so the
        // length field starts 7 bytes into the frame.
        EXPECT_EQ(R16(out.data() + 8 + 7), c.writeResult - 21); // N
        out = d.Build(kCode, 5, PluRecord(5), 0, &n);
        EXPECT_EQ(n, c.deleteAllResult);
        // The long form sends six zero data bytes although the record names item 5. Below the
        // threshold no frame is built, just the header that reports the refusal.
        if (n == 27)
            EXPECT_EQ(Bytes(out.begin() + 8, out.end()),
                      Bytes({'W', 'L', 0, 0, 0, 0, ',', 6, 0, ':', 0, 0, 0, 0, 0, 0, ':', 0xA6, '\r'}));
        else
            EXPECT_EQ(std::string(out.begin(), out.end()), "0100000/");
    }
}

// The item block as the device expects it: {block offset, width, record offset}.
struct Place {
    // `block` counts from the start of the item block, which is byte 10 of the frame; `record`
    // counts from the start of the transfer record.
    int block, width, record;
};
// Block bytes 147 and 148 have no entry, and the write test expects zero there. The last entry
// starts at 149, where the short block ends, and reaches 165, the end of the long one. Record
// offsets do not rise with block offsets, so an entry cannot be derived from its neighbours.
const Place kBlockPlaces[] = {
    {0, 2, 0},      {2, 4, 2},      {6, 1, 6},     {7, 40, 7},      {47, 40, 108}, {87, 5, 209},
    {92, 2, 310},   {94, 2, 413},   {96, 2, 415},  {98, 2, 417},    {100, 1, 419}, {101, 4, 420},
    {105, 4, 435},  {109, 2, 439},  {111, 1, 441}, {112, 1, 442},   {113, 4, 443}, {117, 1, 451},
    {118, 2, 5527}, {120, 1, 5532}, {121, 4, 453}, {125, 1, 457},   {126, 2, 467}, {128, 2, 469},
    {130, 2, 473},  {132, 2, 475},  {134, 1, 477}, {135, 4, 479},   {139, 1, 483}, {140, 2, 487},
    {142, 2, 5362}, {144, 2, 493},  {146, 1, 495}, {149, 16, 5533},
};

Bytes PatternRecord()
{
    Bytes r(PLU_TRANSFER_RECORD_SIZE);
    // 7 shares no factor with 256, so values repeat only every 256 bytes and a field taken from a
    // slightly wrong offset shows up.
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = uint8_t(i * 7 + 3);
    // The pattern would put 0x261F1811 here, while a read reply with number 70000 already ends
    // with status 1. 4242 lets the round trip reach status 2.
    Le32(r, 2, 4242); // a PLU number above 0
    return r;
}

TEST_F(PluTest, WriteCarriesEveryBlockField)
{
    const Bytes rec = PatternRecord();
    for (int32_t minor : {31, 32}) {
        d.minor = minor;
        const Bytes frame = d.BuildFrame(kCode, 3, rec);
        const std::size_t n = minor >= 32 ? 165 : 149;
        ASSERT_EQ(frame.size(), 13 + n);
        EXPECT_EQ(frame[0], 'W');
        EXPECT_EQ(frame[1], 'L');
        const uint8_t* block = frame.data() + 10;
        // Starting from zeros makes the comparison cover the block bytes without a table entry as
        // well.
        Bytes expected(n, 0);
        for (const Place& pl : kBlockPlaces)
            if (std::size_t(pl.block) < n)
                std::copy_n(rec.begin() + pl.record, pl.width, expected.begin() + pl.block);
        EXPECT_EQ(Bytes(block, block + n), expected);
        EXPECT_EQ(frame[10 + n], ':');
        EXPECT_EQ(frame[12 + n], '\r');
    }
    // Named fields land where the device reads them.
    PLU_TRANSFER_RECORD r{};
    r.wDeptNo = 1;
    r.nPluNo = 123;
    r.nField006 = 1999;
    std::memcpy(r.szField010, "Apples", 7);
    r.nField103 = 77;
    Bytes raw(reinterpret_cast<uint8_t*>(&r), reinterpret_cast<uint8_t*>(&r) + sizeof r);
    // `minor` is still 32 from the last pass of the loop. The check at block offset 149 depends on
    // that, because the short block ends there.
    const Bytes frame = d.BuildFrame(kCode, 3, raw);
    EXPECT_EQ(R32(frame.data() + 10 + 2), 123u);
    EXPECT_EQ(R32(frame.data() + 10 + 113), 1999u);
    EXPECT_EQ(Text(frame.data() + 10 + 7), "Apples");
    EXPECT_EQ(R32(frame.data() + 10 + 149), 77u);
}

TEST_F(PluTest, ReadKeysAndGates)
{
    const struct {
        int code;
        int follow;
        uint16_t dept;
        int32_t plu;
        char letter;
        // Code 109 folds the department into the key: 7 * 1,000,000 + 123 = 7000123. Codes 241 and
        // 9 send the number alone. With the follow-up flag, 241 changes to the small letter and
        // takes the key from the record's follow-up field; 109 ignores the flag.
        uint32_t key;
    } cases[] = {
        {109, 0, 7, 123, 'L', 7000123}, {241, 0, 7, 123, 'L', 123}, {241, 1, 1, 123, 'l', 0xBEEF},
        {109, 1, 7, 123, 'L', 7000123}, {9, 0x100, 1, 5, 'L', 5}, // only the low byte of follow counts
    };
    for (const auto& c : cases) {
        Bytes rec = PluRecord(c.plu, c.dept);
        // Set in every case, so a key wrongly taken from this field would show up as 0xBEEF.
        Le16(rec, PLU_FOLLOWUP_KEY_OFFSET, 0xBEEF);
        const Bytes frame = d.BuildFrame(c.code, 2, rec, c.follow);
        ASSERT_EQ(frame.size(), 17u);
        EXPECT_EQ(frame[1], c.letter);
        EXPECT_EQ(R32(frame.data() + 10), c.key);
    }
    int n = -1;
    // Item number 0 is refused with the bare header, whereas code 96 builds nothing at all for a
    // read.
    d.Build(kCode, 2, PluRecord(0), 0, &n);
    EXPECT_EQ(n, 8);
    d.Build(96, 2, PluRecord(5), 0, &n);
    EXPECT_EQ(n, 0);
}

TEST_F(PluTest, WriteAndDeleteGates)
{
    const struct {
        int code, cmd;
        int32_t plu;
        int follow;
        // 0 means nothing was built, 8 a refusal, and a larger value a whole message. The gates
        // depend on the command: code 9 is refused for a write but accepted for a delete.
        int result;
    } cases[] = {
        {9, 3, 5, 0, 8},     {kCode, 3, -1, 0, 8}, {kCode, 3, 0, 0, 8}, {kCode, 3, 5, 1, 0},
        {100, 3, 5, 0, 186}, {228, 3, 5, 0, 186},  {240, 3, 5, 0, 186}, {kCode, 4, 5, 0, 27},
        {9, 4, 5, 0, 27},    {10, 4, 5, 0, 8},     {96, 4, 5, 0, 8},    {109, 4, 5, 0, 8},
        {110, 4, 5, 0, 8},   {kCode, 4, -3, 0, 8}, {kCode, 6, 5, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.cmd));
        int n = -1;
        d.Build(c.code, c.cmd, PluRecord(c.plu, 3), c.follow, &n);
        EXPECT_EQ(n, c.result);
    }
    // 70000 is 0x00011170 and does not fit two bytes. Behind the length 6 come department 3 and
    // then the number, as 03 00 70 11 01 00.
    const Bytes del = d.BuildFrame(kCode, 4, PluRecord(70000, 3));
    EXPECT_EQ(Bytes(del.begin() + 7, del.begin() + 16), Bytes({6, 0, ':', 3, 0, 0x70, 0x11, 0x01, 0}));
}

TEST(PluContext, ReadAndWriteNeedAddBufferDeleteDoesNot)
{
    // The fixture is not used here, since its SetUp would register the very context whose absence
    // is tested.
    auto in = std::make_unique<CPX300Interpreter>();
    Driver d(*in);
    int n = -1;
    d.Build(kCode, 2, PluRecord(5), 0, &n);
    EXPECT_EQ(n, 0);
    d.Build(kCode, 3, PluRecord(5), 0, &n);
    EXPECT_EQ(n, 0);
    d.Build(kCode, 4, PluRecord(5), 0, &n);
    EXPECT_EQ(n, 27);
    // A write acknowledgement for a connection without a PLU context ends with status 1.
    Result r = d.Feed(kCode, 3, ReplyFrameBytes('G', 'L', Bytes{0x7B, 0, 0, 0}));
    EXPECT_EQ(r.Status(), 1);
    // The context serves every PLU code of the connection; a second AddBuffer answers 0.
    EXPECT_EQ(in->AddBuffer("127.0.0.1", 0, 1, 9), 1);
    EXPECT_EQ(in->AddBuffer("127.0.0.1", 0, 1, 241), 0);
    // The context was registered with code 9, yet a read with 241 now builds its 8 + 13 + 4 = 25
    // bytes.
    d.Build(kCode, 2, PluRecord(5), 0, &n);
    EXPECT_EQ(n, 25);
}

Bytes ItemReply(uint32_t plu, std::size_t blockSize = 165, uint32_t followKey = 0x1234)
{
    // A read reply puts a four-byte follow-up key before the item block, which moves the block's
    // department and number to data offsets 4 and 6.
    Bytes data(4 + blockSize, 0);
    Le32(data, 0, followKey);
    Le16(data, 4, 1);
    Le32(data, 6, plu);
    return ReplyFrameBytes('W', 'L', data);
}

TEST_F(PluTest, DataReplies)
{
    Bytes badSum = ItemReply(5);
    // The check byte is the last but one, before the closing CR. Flipping one bit of it leaves
    // letters, length and data intact.
    badSum[badSum.size() - 2] ^= 0x40;
    const struct {
        const char* name;
        int code;
        Bytes reply;
        // 2 stands for a decoded item, 1 for an error. 65535 and 70000 both end with 1 and still
        // hand their number back, but 70000 brings no text. The same refusal 'R' becomes E99 for
        // code 9 and E82 for code 109.
        int status;
        uint32_t plu;
        const char* text;
    } cases[] = {
        {"65534", kCode, ItemReply(65534), 2, 65534, ""},
        {"65535", kCode, ItemReply(65535), 1, 65535, "R02:E95"},
        {"70000", kCode, ItemReply(70000), 1, 70000, ""},
        {"zero", kCode, ItemReply(0), 1, 0, "R02:E99"},
        {"nak R item", 9, NakFrame('L', 'R'), 1, 0, "R02:E99"},
        {"nak R dept key", 109, NakFrame('L', 'R'), 1, 0, "R02:E82"},
        {"nak 88", kCode, NakFrame('L', 88), 1, 0, "R02:E88"},
        {"wrong type", kCode, ReplyFrameBytes('G', 'L', Bytes(169, 0)), 1, 0, "R02:E84"},
        {"empty", kCode, ReplyFrameBytes('W', 'L', Bytes{}), 1, 0, "R02:E84"},
        {"checksum", kCode, badSum, 1, 0, "R02:E97"},
        {"follow-up reply", kCode, ReplyFrameBytes('W', 'l', Bytes(20, 'a')), 1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture has already registered this connection, so the call answers 0 and its result
        // is not checked.
        in->AddBuffer("127.0.0.1", 0, 1, c.code);
        d.Build(c.code, 2, PluRecord(5));
        Result r = d.Feed(c.code, 2, c.reply);
        // 8 header bytes plus the record of 5549, which ends with the 16-byte field at offset
        // 5533.
        EXPECT_EQ(r.ret, 5557);
        ASSERT_EQ(r.RecordSize(), PLU_TRANSFER_RECORD_SIZE);
        EXPECT_EQ(r.Status(), c.status);
        EXPECT_EQ(R32(r.Record() + 2), c.plu);
        // Error texts land at offset 7, the place of the item name.
        EXPECT_EQ(Text(r.Record() + 7), c.text);
    }
}

TEST_F(PluTest, ReplyRoundTripKeepsTheBlockFields)
{
    for (int32_t minor : {31, 32}) {
        d.minor = minor;
        const Bytes rec = PatternRecord();
        const Bytes frame = d.BuildFrame(kCode, 3, rec);
        const std::size_t n = frame.size() - 13;
        Bytes data = {0x34, 0x12, 0, 0};
        // The block of the write frame becomes the data of a read reply, behind the follow-up key
        // 0x1234.
        data.insert(data.end(), frame.begin() + 10, frame.begin() + 10 + long(n));
        d.Build(kCode, 2, PluRecord(4242));
        Result r = d.Feed(kCode, 2, ReplyFrameBytes('W', 'L', data));
        ASSERT_EQ(r.Status(), 2);
        EXPECT_EQ(R16(r.Record() + PLU_FOLLOWUP_KEY_OFFSET), 0x1234);
        for (const Place& pl : kBlockPlaces) {
            // With the short block the field at 149 is not transmitted, so its record bytes must
            // come back as zero.
            if (std::size_t(pl.block) >= n) {
                EXPECT_EQ(Bytes(r.Record() + pl.record, r.Record() + pl.record + pl.width),
                          Bytes(pl.width, 0));
                continue;
            }
            EXPECT_EQ(Bytes(r.Record() + pl.record, r.Record() + pl.record + pl.width),
                      Bytes(rec.begin() + pl.record, rec.begin() + pl.record + pl.width))
                << "record offset " << pl.record;
        }
        EXPECT_EQ(r.Record()[8 + 40], 0); // the name is cut at 40 bytes
    }
}

TEST_F(PluTest, Acknowledgements)
{
    Bytes badSum = ReplyFrameBytes('G', 'L', Bytes{1, 2, 3, 4});
    badSum[badSum.size() - 2] ^= 1;
    const struct {
        const char* name;
        int cmd;
        // The small letter is accepted as the answer to a write, but for a delete it counts as a
        // wrong reply, E84.
        Bytes reply;
        int status;
        // The acknowledged key is split at 1,000,000: 0x004C4BBB = 5,000,123 gives department 5
        // and item 123. The zero key of a delete-all comes back as 1 for both.
        uint16_t dept;
        uint32_t plu;
        const char* text;
    } cases[] = {
        {"write", 3, ReplyFrameBytes('G', 'L', Bytes{0xBB, 0x4B, 0x4C, 0x00}), 2, 5, 123, "GL"}, // 5,000,123
        {"write l", 3, ReplyFrameBytes('G', 'l', Bytes{0xBB, 0x4B, 0x4C, 0x00}), 2, 5, 123, "GL"},
        {"delete", 4, ReplyFrameBytes('G', 'L', Bytes{0xBB, 0x4B, 0x4C, 0x00}), 2, 5, 123, "GL"},
        {"delete l", 4, ReplyFrameBytes('G', 'l', Bytes{0xBB, 0x4B, 0x4C, 0x00}), 1, 0, 0, "W02:E84"},
        {"delete all", 5, ReplyFrameBytes('G', 'L', Bytes{0, 0, 0, 0}), 2, 1, 1, "GL"},
        {"checksum", 3, badSum, 1, 0, 0, "R02:E97"},
        {"nak 33", 3, NakFrame('L', 33), 1, 0, 0, "W02:E33"},
        {"nak R", 4, NakFrame('L', 'R'), 1, 0, 0, "W02:E82"},
        {"nak 88", 3, NakFrame('L', 88), 1, 0, 0, "W02:E88"},
        {"wrong", 3, ReplyFrameBytes('W', 'L', Bytes{1}), 1, 0, 0, "W02:E84"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d.Build(kCode, c.cmd, PluRecord(123, 5));
        INTERPRETER_PACKET seen;
        Result r = d.Feed(kCode, c.cmd, c.reply, &seen);
        // A data reply returns the message length; an acknowledgement returns 1, and the length
        // has to be taken from the packet.
        EXPECT_EQ(r.ret, 1);
        EXPECT_EQ(seen.wDataLength, 4798);
        EXPECT_EQ(r.Status(), c.status);
        EXPECT_EQ(R16(r.Record()), c.dept);
        EXPECT_EQ(R32(r.Record() + 2), c.plu);
        EXPECT_EQ(Text(r.Record() + 7), c.text);
        if (c.status == 2) {
            EXPECT_EQ(r.Record()[6], 1);
            EXPECT_EQ(R32(r.Record() + 443), 1u);
        }
    }
}

TEST_F(PluTest, LongReadRepliesAreCutAt604Or620)
{
    d.link = LINK_RS232;
    for (auto [code, cut] : {std::pair{9, 604}, {kCode, 620}}) {
        SCOPED_TRACE(code);
        in->AddBuffer("127.0.0.1", 0, 1, code);
        d.Build(code, 2, PluRecord(5));
        // 800 data bytes make a frame of 813, longer than both limits, so the cut comes before the
        // frame's own end.
        Bytes reply = ReplyFrameBytes('W', 'L', Bytes(800, 1));
        Result r = d.Feed(code, 2, Bytes(reply.begin(), reply.begin() + cut - 1));
        // One byte short of the limit the reply is still open, which is status 0; the next byte
        // completes it.
        EXPECT_EQ(r.Status(), 0);
        r = d.Feed(code, 2, Bytes{reply[std::size_t(cut - 1)]});
        EXPECT_EQ(r.ret, 5557);
    }
}

TEST_F(PluTest, ItemRepliesAreAppendedOnEveryLink)
{
    for (uint8_t link : {LINK_TCPIP, LINK_RS232}) {
        d.link = link;
        d.Build(kCode, 2, PluRecord(5));
        EXPECT_EQ(d.FeedBytewise(kCode, 2, ItemReply(5)).Status(), 2);
        d.Build(kCode, 3, PluRecord(5));
        Result r = d.FeedSplit(kCode, 3, ReplyFrameBytes('G', 'L', Bytes{5, 0, 0, 0}), {3, 7});
        EXPECT_EQ(r.Status(), 2);
    }
}

class DataOptionTest : public ::testing::Test {
protected:
    void SetUp() override { in->PluCodec().SetDataOptionFolder(dir.string()); }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next load. Each call replaces the earlier text.
    void Write(const std::string& text) { std::ofstream(dir / "DATAOPTION.INI") << text; }
    // Must stay declared before `dir`, which is initialised from it.
    nvtest::TempFolder m_temp{"px300-dataoption"};
    std::filesystem::path dir = m_temp.Path();
    std::unique_ptr<CPX300Interpreter> in = std::make_unique<CPX300Interpreter>();
};

TEST_F(DataOptionTest, LoadsOnceFromTheFieldTable)
{
    Write("[FILE_INFO]\r\nFILE_USE=1\r\n[PLU_STRUCTURE_1200QT]\r\nPLU_STRUCTURE_USE=1\r\n"
          "PLU_STRUCTURE_ITEM_COUNT=2\r\nPLU_FIELD1_CODE= 10 \r\nPLU_FIELD1_LEVEL=3\r\n"
          "PLU_FIELD2_CODE=6\r\nPLU_FIELD2_LEVEL=1\r\n");
    EXPECT_EQ(in->SetDataStruct(13), 1); // not a structure code
    EXPECT_EQ(in->SetDataStruct(9), 1);
    // The table maps a field code to its level. The blanks around 10 in the file are cut off,
    // otherwise this lookup would throw.
    EXPECT_EQ(in->PluCodec().DataOptionTable().at("10"), "3");
    EXPECT_EQ(in->SetDataStruct(9), 0); // already loaded
    // 241 answers 1 even with the table loaded, so a 1 alone does not prove that a load took
    // place.
    EXPECT_EQ(in->SetDataStruct(241), 1);
}

TEST_F(DataOptionTest, EmptyOrMissingTableGivesZero)
{
    EXPECT_EQ(in->SetDataStruct(110), 0); // no file
    Write("[PLU_STRUCTURE_1200QT]\nPLU_STRUCTURE_USE=1\nPLU_STRUCTURE_ITEM_COUNT=256\nPLU_FIELD1_CODE=10\n");
    EXPECT_EQ(in->SetDataStruct(10), 0); // 256: low byte 0
    Write("[PLU_STRUCTURE_1200QT]\nPLU_STRUCTURE_USE=1\nPLU_STRUCTURE_ITEM_COUNT=1\nPLU_FIELD1_CODE=10\n");
    // The earlier answers of 0 did not mark the table as loaded. A field without a level line does
    // not make the load fail.
    EXPECT_EQ(in->SetDataStruct(218), 1); // a failed load may be retried
}

} // namespace

TEST_F(DataOptionTest, NamedFileWinsOverTheFolderAndIsReadAgainWhenNamed)
{
    Write("[PLU_STRUCTURE_1200QT]\nPLU_STRUCTURE_USE=1\nPLU_STRUCTURE_ITEM_COUNT=1\nPLU_FIELD1_CODE=10\n"
          "PLU_FIELD1_LEVEL=1\n");
    // The two files differ only in the level, 1 against 7, so the value tells which one was read.
    const auto other = dir / "other.ini";
    std::ofstream(other) << "[PLU_STRUCTURE_1200QT]\nPLU_STRUCTURE_USE=1\nPLU_STRUCTURE_ITEM_COUNT=1\n"
                            "PLU_FIELD1_CODE=10\nPLU_FIELD1_LEVEL=7\n";
    in->PluCodec().SetDataOptionFile(other.string());
    EXPECT_EQ(in->SetDataStruct(9), 1);
    EXPECT_EQ(in->PluCodec().DataOptionTable().at("10"), "7");
    EXPECT_EQ(in->SetDataStruct(9), 0); // loaded
    // Clearing the name also drops the loaded state; otherwise the next call would answer 0 and
    // the table would keep the 7.
    in->PluCodec().SetDataOptionFile({});
    EXPECT_EQ(in->SetDataStruct(9), 1); // back to the folder's file, read again
    EXPECT_EQ(in->PluCodec().DataOptionTable().at("10"), "1");
}
