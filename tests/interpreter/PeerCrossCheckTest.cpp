// Cross-check against the simulated PX300 of tests/peers (written independently of this codec):
// the interpreter's frames go to the simulator in process, its replies come back piece by piece.
// A fault shared by both ends would hide in each one's own tests; here the two must agree.
#include "tests/interpreter/InterpreterTestSupport.h"
#include "tests/peers/Px300Sim.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

// Connects the interpreter to a simulated printer: Exchange takes the frame that Deinterpret
// built, hands it to the simulator without its header and returns the answer's pieces through
// Interpret. Tests then compare the result record with what the simulator stored, so both
// directions are covered. Firmware sets the version on both ends together; a mismatch would leave
// them expecting different item layouts. The simulator keeps its contents within a test, and the
// upload, delete and read-back steps depend on the writes before them.
class PeerCrossCheck : public ::testing::Test {
protected:
    // Address and scale number must equal the Driver defaults, or the later requests would not
    // belong to these buffers.
    void SetUp() override
    {
        ASSERT_EQ(in->AddBuffer("127.0.0.1", 0, 1, 241), 1);
        ASSERT_EQ(in->AddBuffer("127.0.0.1", 0, 1, 105), 1);
    }
    void Firmware(int major, int minor)
    {
        sim.SetFirmware(major, minor);
        d.major = major;
        d.minor = minor;
    }
    // One request: build, let the printer answer, feed its pieces until a final status.
    Result Exchange(int code, int cmd, const Bytes& record, int follow = 0,
                    INTERPRETER_PACKET* seen = nullptr)
    {
        const Bytes out = d.Build(code, cmd, record, follow);
        EXPECT_GT(out.size(), 8u) << "nothing to send";
        // Eight bytes or fewer hold no frame. The empty Result has status -1, which matches none
        // of the statuses the tests accept.
        if (out.size() <= 8)
            return {};
        const Bytes request(out.begin() + 8, out.end());
        const auto outputs = sim.Feed(request);
        EXPECT_EQ(outputs.size(), 1u);
        Result r;
        if (outputs.empty())
            return r;
        for (const auto& piece : outputs[0].pieces) {
            r = d.Feed(code, cmd, Bytes(piece.begin(), piece.end()), seen);
            // Status 0 asks for more. Any other status ends the exchange, including 3, which the
            // file download answers with a further request.
            if (r.Status() != 0)
                break;
        }
        return r;
    }
    // Copies the struct as raw bytes, so its memory layout is the record layout. snprintf cuts a
    // long name to the field and terminates it. The constant in nField103 shows whether the extra
    // item data survives the round trip.
    Bytes Item(int32_t plu, const char* name, int32_t price)
    {
        PLU_TRANSFER_RECORD r{};
        r.wDeptNo = 1;
        r.nPluNo = plu;
        r.byField004 = 1;
        std::snprintf(r.szField010, sizeof r.szField010, "%s", name);
        r.nField006 = price;
        r.nField103 = 0x01020304;
        return Bytes(reinterpret_cast<uint8_t*>(&r), reinterpret_cast<uint8_t*>(&r) + sizeof r);
    }

    std::unique_ptr<CPX300Interpreter> in = std::make_unique<CPX300Interpreter>();
    Px300Sim sim;
    Driver d{*in};
};

TEST_F(PeerCrossCheck, ItemDownloadUploadAndDelete)
{
    for (auto [major, minor] : {std::pair{10, 32}, {10, 31}}) {
        SCOPED_TRACE(std::to_string(major) + "." + std::to_string(minor));
        // Both passes use the same simulator, so the count of three below needs an empty start.
        sim.ClearItems();
        Firmware(major, minor);
        const struct {
            int32_t plu;
            const char* name;
            int32_t price;
        } items[] = {{5, "Apples", 199}, {7, "Pears", 249}, {9, "Plums", 399}};
        for (const auto& it : items) {
            Result r = Exchange(241, 3, Item(it.plu, it.name, it.price));
            ASSERT_EQ(r.Status(), 2);
            EXPECT_EQ(R16(r.Record()), 1);
            EXPECT_EQ(R32(r.Record() + 2), uint32_t(it.plu));
            EXPECT_EQ(Text(r.Record() + 7), "GL");
        }
        ASSERT_EQ(sim.ItemCount(), 3u);
        auto pears = sim.FindItem(1, 7);
        ASSERT_TRUE(pears);
        EXPECT_EQ(pears->Name(), "Pears");
        EXPECT_EQ(pears->UnitPrice(), 249);
        const auto requests = sim.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().op, Px300Op::Write);
        // From minor version 32 on, an item write carries 16 more data bytes (165 against 149).
        // With 10.31 the value in nField103 is not transferred and reads back as 0 in the upload
        // below.
        EXPECT_EQ(requests.back().data.size(), minor >= 32 ? 165u : 149u);

        // Upload: ask for the last PLU received + 1 until the end mark.
        std::vector<int32_t> got;
        int32_t next = 1;
        // The printer answers with the first item at or above the requested PLU: asking for 1
        // gives 5, 6 gives 7, 8 gives 9, and 10 gives the end mark E95. The guard stops the loop
        // if the PLU does not advance.
        for (int guard = 0; guard < 10; ++guard) {
            Result r = Exchange(241, 2, Item(next, "", 0));
            if (r.Status() != 2) {
                EXPECT_EQ(Text(r.Record() + 7), "R02:E95");
                break;
            }
            PLU_TRANSFER_RECORD rec;
            std::memcpy(&rec, r.Record(), sizeof rec);
            const int32_t plu = rec.nPluNo, price = rec.nField006, extra = rec.nField103; // packed: by value
            got.push_back(plu);
            if (plu == 7) {
                EXPECT_STREQ(rec.szField010, "Pears");
                EXPECT_EQ(price, 249);
                EXPECT_EQ(extra, minor >= 32 ? 0x01020304 : 0);
            }
            next = plu + 1;
        }
        EXPECT_EQ(got, std::vector<int32_t>({5, 7, 9}));

        // Delete one, then all (delete all only from firmware 10.32 on).
        Result r = Exchange(241, 4, Item(7, "", 0));
        EXPECT_EQ(r.Status(), 2);
        EXPECT_EQ(R32(r.Record() + 2), 7u);
        EXPECT_EQ(sim.ItemCount(), 2u);
        if (minor >= 32) {
            r = Exchange(241, 5, Bytes{});
            EXPECT_EQ(r.Status(), 2);
            EXPECT_EQ(sim.ItemCount(), 0u);
        } else {
            int n = 0;
            // Called without Exchange, which would fail its own check because the result is the
            // eight-byte header alone.
            d.Build(241, 5, Bytes{}, 0, &n);
            EXPECT_EQ(n, 8);
        }
    }
}

TEST_F(PeerCrossCheck, PrinterFaults)
{
    // Each fault applies to the next reply only, so the exchanges after it start clean.
    sim.AddFault(Px300Fault::Refusal(88).Next(1));
    Result r = Exchange(241, 3, Item(5, "A", 1));
    EXPECT_EQ(r.Status(), 1);
    EXPECT_EQ(Text(r.Record() + 7), "W02:E88");

    sim.AddFault(Px300Fault::Refusal('R').Next(1));
    r = Exchange(241, 2, Item(5, "", 0));
    EXPECT_EQ(Text(r.Record() + 7), "R02:E99");

    sim.AddFault(Px300Fault::Checksum().Next(1));
    r = Exchange(241, 3, Item(5, "A", 1));
    EXPECT_EQ(Text(r.Record() + 7), "R02:E97");

    d.link = LINK_RS232;
    // The pieces are passed on in process, so no delay is needed. Exchange feeds them one at a
    // time, and the acknowledgement is complete only with the last.
    sim.AddFault(Px300Fault::SplitReply({3, 7}, std::chrono::milliseconds(0)).Next(1));
    r = Exchange(241, 3, Item(6, "B", 2));
    EXPECT_EQ(r.Status(), 2);
    EXPECT_EQ(R32(r.Record() + 2), 6u);
}

TEST_F(PeerCrossCheck, Identification)
{
    Firmware(10, 32);
    d.link = LINK_RS232;
    INTERPRETER_PACKET seen;
    // Three query forms follow one another on the same interpreter. Each must report its own
    // model, 300, 1200 and 41, with nothing left from the query before.
    Result r = Exchange(61, 2, Bytes{}, 0, &seen);
    ASSERT_EQ(r.Status(), 2);
    EXPECT_EQ(seen.wDeviceModel, 300);
    EXPECT_EQ(R16(r.Record() + IDENTIFY_OFFSET_MODEL), 300);
    EXPECT_EQ(R32(r.Record() + IDENTIFY_OFFSET_VERSION_MAJOR), 10u);
    EXPECT_EQ(R32(r.Record() + IDENTIFY_OFFSET_VERSION_MINOR), 32u);
    EXPECT_EQ(R16(r.Record() + IDENTIFY_OFFSET_VALUE_A), 1); // "KR"

    r = Exchange(62, 2, Bytes{}, 0, &seen);
    ASSERT_EQ(r.Status(), 2);
    EXPECT_EQ(seen.wDeviceModel, 1200);
    EXPECT_EQ(R16(r.Record() + 117), 5);
    EXPECT_EQ(R32(r.Record() + 119), 7u);

    r = Exchange(65, 2, Bytes{}, 0, &seen);
    ASSERT_EQ(r.Status(), 2);
    EXPECT_EQ(seen.wDeviceModel, 41);
    EXPECT_EQ(R16(r.Record() + 119), 1); // "KOR"
    EXPECT_EQ(R32(r.Record() + 109), 123u);
}

TEST_F(PeerCrossCheck, TablesAndSettings)
{
    Bytes rec = RecordWithNumber(103, 5);
    std::memcpy(rec.data() + 2, "ABC", 3);
    EXPECT_EQ(Exchange(13, 3, rec).Status(), 2);
    Result r = Exchange(13, 2, RecordWithNumber(103, 5));
    ASSERT_EQ(r.Status(), 2);
    EXPECT_EQ(R16(r.Record()), 5);
    EXPECT_EQ(Text(r.Record() + 2), "ABC");
    // Record 6 was not written, so the simulator refuses the read and the error text takes the
    // place of the name at offset 2.
    r = Exchange(13, 2, RecordWithNumber(103, 6));
    EXPECT_EQ(Text(r.Record() + 2), "R02:E99");

    Bytes block(113, 0);
    for (int i = 0; i < 10; ++i)
        block[std::size_t(103 + i)] = uint8_t(0x60 + i);
    EXPECT_EQ(Exchange(57, 3, block).Status(), 2);
    // The read needs no input record: code 57 alone selects block 4, and its ten bytes return to
    // offsets 103 to 112.
    r = Exchange(57, 2, Bytes{});
    ASSERT_EQ(r.Status(), 2);
    EXPECT_EQ(r.Record()[0], 4);
    EXPECT_EQ(Bytes(r.Record() + 103, r.Record() + 113), Bytes(block.begin() + 103, block.end()));
}

TEST_F(PeerCrossCheck, FileDownload)
{
    nvtest::TempFolder temp{"px300-peer"};
    const std::filesystem::path path = temp.Path("file.bin");
    Bytes file(32 + 600);
    // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so a lost or shifted
    // part shows up in the final comparison.
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = uint8_t(i * 5 + 2);
    // Bytes 26 and 27 hold the file number 0x0021, which matches the request and the simulator
    // lookup. The simulator stores the content from byte 28 on, 604 of the 632 bytes.
    file[26] = 0x21;
    file[27] = 0x00;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the interpreter opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // The record holds the file number, the word 1 to start a transfer, and then the path with its
    // closing zero.
    Bytes req = {0x21, 0, 1, 0};
    for (char c : path.string())
        req.push_back(uint8_t(c));
    req.push_back(0);
    int statuses = 0;
    Result r = Exchange(105, 3, req);
    // Status 3 means that more of the file remains. The follow-up requests carry 99 and no path,
    // so the interpreter must remember the file between calls. The expected sequence is 3, 3, 2,
    // which makes the count 2; the limit of 10 stops a transfer that does not end.
    for (; r.Status() == 3 && statuses < 10; ++statuses)
        r = Exchange(105, 3, Bytes{0, 0, 99, 0});
    EXPECT_EQ(r.Status(), 2);
    EXPECT_EQ(statuses, 2);
    auto stored = sim.File(0x21);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, Bytes(file.begin() + 28, file.end()));
}

} // namespace
