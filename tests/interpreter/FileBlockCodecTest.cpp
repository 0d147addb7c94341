// Block-wise file download (data code 105).
#include "tests/interpreter/InterpreterTestSupport.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

// Sends a file to a scale block by block through one interpreter: each build call with a request
// gives one frame holding at most 256 bytes of the file, and each acknowledgement fed back decides
// whether the next build moves on or repeats the block. The position is kept inside the
// interpreter for each connection, so AddBuffer has to come first, then the request with the path,
// then builds and acknowledgements in turn. The tests also pin the size limits, the refused
// requests and the read direction.
constexpr int kCode = 105;

class FileBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without this context every build would give 0 bytes, so a failure here ends the test at
        // once. The second call answers 0 because the connection already has one.
        ASSERT_EQ(in->AddBuffer("127.0.0.1", 0, 1, kCode), 1);
        EXPECT_EQ(in->AddBuffer("127.0.0.1", 0, 1, kCode), 0);
    }

    // A file of `size` bytes: header bytes 26-27 the file number 0x0A0B, then a counting pattern.
    std::string MakeFile(std::size_t size)
    {
        Bytes b(size);
        // The pattern repeats every 256 bytes (256 * 13 is a multiple of 256), so two full blocks
        // carry equal data and only the offset before it, with the checksum, tells them apart.
        for (std::size_t i = 0; i < size; ++i)
            b[i] = uint8_t(i * 13 + 1);
        if (size >= 28) {
            b[26] = 0x0B;
            b[27] = 0x0A;
        }
        const std::string path = (dir / ("f" + std::to_string(size) + ".bin")).string();
        // The unnamed stream is closed at the end of this statement, so the file is complete on
        // disk before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(size));
        return path;
    }
    Bytes Request(uint16_t fileNo, uint16_t mode, const std::string& path = {})
    {
        // File number and mode, both low byte first, then the path from offset 4 with its closing
        // NUL.
        Bytes r = {uint8_t(fileNo), uint8_t(fileNo >> 8), uint8_t(mode), uint8_t(mode >> 8)};
        for (char c : path)
            r.push_back(uint8_t(c));
        r.push_back(0);
        return r;
    }
    Result Ack() { return d.Feed(kCode, 3, ReplyFrameBytes('G', 'J', Bytes{1, 0})); }

    // The order of these members matters: dir is taken from m_temp, and d refers to the
    // interpreter held by in.
    nvtest::TempFolder m_temp{"px300-file"};
    std::filesystem::path dir = m_temp.Path();
    std::unique_ptr<CPX300Interpreter> in = std::make_unique<CPX300Interpreter>();
    Driver d{*in};
};

TEST_F(FileBlockTest, ThreeBlocksWithStatuses332)
{
    const std::string path = MakeFile(32 + 600);
    std::ifstream f(path, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Bytes stream(file.begin() + 28, file.end());
    ASSERT_EQ(stream.size(), 604u);

    const std::size_t sizes[] = {256, 256, 92};
    const int statuses[] = {3, 3, 2};
    std::size_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Only the first request names the file, with mode 1; the later ones carry mode 99 and no
        // path, and rely on the position the interpreter kept.
        const Bytes frame = d.BuildFrame(kCode, 3, i == 0 ? Request(7, 1, path) : Request(0, 99));
        Bytes data = {0x0B, 0x0A};
        // The block's offset in the stream, low byte first: 0, then 256 as 00 01, then 512 as 00
        // 02.
        data.push_back(uint8_t(offset));
        data.push_back(uint8_t(offset >> 8));
        data.insert(data.end(), stream.begin() + long(offset), stream.begin() + long(offset + sizes[i]));
        EXPECT_EQ(frame, ReplyFrameBytes('W', 'J', data));
        Result r = Ack();
        EXPECT_EQ(r.ret, 373);
        EXPECT_EQ(r.Status(), statuses[i]);
        EXPECT_EQ(R16(r.Record()), 1);
        // While blocks remain the record hands back 99, the mode of the next request; after the
        // last block it is 0.
        EXPECT_EQ(R16(r.Record() + 2), statuses[i] == 3 ? 99 : 0);
        offset += sizes[i];
    }
    // After the last block: an empty block at the end of the stream.
    const Bytes frame = d.BuildFrame(kCode, 3, Request(0, 99));
    // 0x025C is 604, the length of the whole stream.
    EXPECT_EQ(frame, ReplyFrameBytes('W', 'J', Bytes{0x0B, 0x0A, 0x5C, 0x02}));
}

TEST_F(FileBlockTest, FailedAcknowledgementResendsTheSameBlock)
{
    const std::string path = MakeFile(32 + 600);
    const Bytes first = d.BuildFrame(kCode, 3, Request(7, 1, path));
    EXPECT_EQ(Ack().Status(), 3);
    const Bytes second = d.BuildFrame(kCode, 3, Request(0, 99));
    Result r = d.Feed(kCode, 3, NakFrame('J', 'R'));
    EXPECT_EQ(r.Status(), 1);
    // For this code the refusal's byte is shown as its number, 'R' being 82; a read of code 29
    // turns the same byte into E99.
    EXPECT_EQ(Text(r.Record() + 264), "R02:E82");
    EXPECT_EQ(d.BuildFrame(kCode, 3, Request(0, 99)), second); // resent, not skipped
    Bytes badSum = ReplyFrameBytes('G', 'J', Bytes{1, 0});
    badSum[badSum.size() - 2] ^= 1;
    r = d.Feed(kCode, 3, badSum);
    EXPECT_EQ(Text(r.Record() + 264), "R02:E97");
    EXPECT_EQ(d.BuildFrame(kCode, 3, Request(0, 99)), second);
    EXPECT_EQ(Ack().Status(), 3);
    d.BuildFrame(kCode, 3, Request(0, 99));
    EXPECT_EQ(Ack().Status(), 2); // complete only when every block was acknowledged
    EXPECT_NE(first, second);
}

TEST_F(FileBlockTest, FileSizeLimitsAndModes)
{
    int n = -1;
    d.Build(kCode, 3, Request(7, 1, MakeFile(32 + 12288)), 0, &n);
    // 8 header bytes, 13 of framing, 4 for file number and offset, then a full block of 256.
    EXPECT_EQ(n, 25 + 256);
    d.Build(kCode, 3, Request(7, 1, MakeFile(32 + 12289)), 0, &n);
    // A length of 8 is the result header alone, with no frame to send; 0 further down means the
    // request was not handled at all.
    EXPECT_EQ(n, 8);
    d.Build(kCode, 3, Request(7, 1, MakeFile(31)), 0, &n);
    EXPECT_EQ(n, 8);
    d.Build(kCode, 3, Request(7, 1, MakeFile(32)), 0, &n);
    EXPECT_EQ(n, 25 + 4); // the stream is header bytes 28-31
    d.Build(kCode, 3, Request(7, 1, (dir / "missing").string()), 0, &n);
    EXPECT_EQ(n, 8);
    d.Build(kCode, 3, Request(0, 1, MakeFile(100)), 0, &n);
    EXPECT_EQ(n, 8);
    d.Build(kCode, 3, Request(7, 2, MakeFile(100)), 0, &n);
    EXPECT_EQ(n, 0);
    d.Build(kCode, 3, Request(7, 1), 0, &n);
    EXPECT_EQ(n, 0); // empty path
    d.Build(kCode, 4, Request(7, 1), 0, &n);
    EXPECT_EQ(n, 0);

    // The path is bounded by the record's length: no NUL inside it means no usable path.
    Bytes unterminated = Request(7, 1, MakeFile(100));
    unterminated.pop_back();
    unterminated.resize(unterminated.size() - 1); // "…/f100.bi": does not exist
    d.Build(kCode, 3, unterminated, 0, &n);
    EXPECT_EQ(n, 8);

    Driver other(*in, "127.0.0.9", 1);
    other.Build(kCode, 3, Request(7, 1, MakeFile(100)), 0, &n);
    EXPECT_EQ(n, 0); // no AddBuffer for that connection
    // An acknowledgement without a download under way ends with status 1.
    EXPECT_EQ(other.Feed(kCode, 3, ReplyFrameBytes('G', 'J', Bytes{1, 0})).Status(), 1);
}

TEST_F(FileBlockTest, ReadRequestAndReply)
{
    Bytes rec(4, 0);
    int n = -1;
    d.Build(kCode, 2, rec, 0, &n);
    EXPECT_EQ(n, 8);
    Le16(rec, 0, 3);
    EXPECT_EQ(d.BuildFrame(kCode, 2, rec), ReplyFrameBytes('R', 'J', Bytes{3, 0, 0, 0}));
    Result r = d.Feed(kCode, 2, ReplyFrameBytes('W', 'J', Bytes{3, 0, 1, 2}));
    // 8 header bytes and a record of 1305. Even a good read reply ends with status 1 here, unlike
    // the table reads, which end with 2.
    EXPECT_EQ(r.ret, 1313);
    EXPECT_EQ(r.Status(), 1);
    r = d.Feed(kCode, 2, ReplyFrameBytes('X', 'J', Bytes{3, 0, 1, 2}));
    EXPECT_EQ(Text(r.Record() + 2), "R02:E84");
}

} // namespace
