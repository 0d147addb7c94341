// The simulated printer's core without sockets: storage per kind, identification, the file
// download and the fault script. Requests are built with the encoder that Px300WireTest
// checks against literal bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/peers/Px300Sim.h"
#include "tests/peers/Px300Wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives a number as a field of its own, so that it can be the whole data part of a read or be
// joined to other fields with Cat.
Bytes U32(uint32_t v)
{
    Bytes b;
    Px300Wire::PutU32(b, v);
    return b;
}

// Joins the parts in the order given, with nothing between them and no length added; the caller
// has to know the layout.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The frame is filled only when bFrame is true. The output is kept beside it because pieces,
// delay, hold and drop are lost once the reply is decoded.
struct Reply {
    Px300Frame frame;
    bool bFrame = false;
    Px300Output out;
};

// Sends one request frame and decodes the single reply.
class SimFixture : public ::testing::Test {
protected:
    Reply Ask(char cType, char cLetter, const Bytes& data)
    {
        return AskRaw(Px300Wire::Encode(cType, cLetter, data));
    }
    // Takes ready bytes, so a test can send a damaged request that Ask could not build.
    Reply AskRaw(const Bytes& raw)
    {
        Reply r;
        const auto outs = sim.Feed(raw);
        // EXPECT instead of ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value; hence the separate check for an empty list below.
        EXPECT_EQ(outs.size(), 1u);
        if (outs.empty())
            return r;
        r.out = outs[0];
        // The pieces are joined first, so a reply cut up by a fault decodes like a whole one.
        r.bFrame = Px300Wire::Decode(r.out.Joined(), r.frame);
        return r;
    }
    // Two bytes of department, then four of PLU: six bytes in all. A delete goes out as a 'W' of
    // kind 'L' just like a write, and its short data is what sets it apart.
    Bytes ItemDelete(uint16_t dept, int32_t plu)
    {
        Bytes d;
        Px300Wire::PutU16(d, dept);
        Px300Wire::PutU32(d, static_cast<uint32_t>(plu));
        return d;
    }
    // For items, n is department * 1000000 + PLU, so department 1 and PLU 42 are acknowledged with
    // 1000042. A failed ASSERT in here leaves only this helper; the test that called it goes on.
    void ExpectAck(const Reply& r, char cLetter, uint32_t n)
    {
        ASSERT_TRUE(r.bFrame);
        EXPECT_EQ(r.frame.cType, 'G');
        EXPECT_EQ(r.frame.cLetter, cLetter);
        ASSERT_GE(r.frame.data.size(), 4u);
        EXPECT_EQ(Px300Wire::GetU32(r.frame.data.data()), n);
    }
    // The refusal number is the last of five data bytes. It may be a plain number such as 33 or a
    // character such as 'R', which converts to int. The letter of the refusal is not compared.
    void ExpectRefusal(const Reply& r, int nNumber)
    {
        ASSERT_TRUE(r.bFrame);
        EXPECT_EQ(r.frame.cType, 'N');
        ASSERT_EQ(r.frame.data.size(), 5u);
        EXPECT_EQ(r.frame.data[4], nNumber);
    }
    // PLU number in an item data reply (after the 4-byte follow-up key).
    static int32_t ReplyPlu(const Reply& r)
    {
        // Skips the 4-byte key and the 2-byte department, so the PLU starts at data byte 6. The
        // length is not checked here: the reply needs at least 10 data bytes.
        return static_cast<int32_t>(Px300Wire::GetU32(r.frame.data.data() + 4 + 2));
    }

    // GoogleTest builds a new fixture for each test, so items, faults and request counts start
    // afresh and tests may check absolute counts.
    Px300Sim sim;
};

// --- Items -----------------------------------------------------------------------------------

TEST_F(SimFixture, ItemWriteThenReadReturnsTheBlock)
{
    const Bytes block = Px300Sim::MakeItemBlock(1, 42, "APPLES", 1234);
    ExpectAck(Ask('W', 'L', block), 'L', 1000042);
    ASSERT_EQ(sim.ItemCount(), 1u);
    const auto item = sim.FindItem(1, 42);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Name(), "APPLES");
    EXPECT_EQ(item->UnitPrice(), 1234);

    // The key 42 names no department, yet finds the item stored under department 1.
    const Reply r = Ask('R', 'L', U32(42));
    ASSERT_TRUE(r.bFrame);
    EXPECT_EQ(r.frame.cType, 'W');
    EXPECT_EQ(r.frame.cLetter, 'L');
    // The 4-byte follow-up key comes before the 165-byte block, so the comparison below starts at
    // byte 4.
    ASSERT_EQ(r.frame.data.size(), 4u + 165);
    EXPECT_EQ(Bytes(r.frame.data.begin() + 4, r.frame.data.end()), block);
}

TEST_F(SimFixture, ItemBlockSizeFollowsTheFirmware)
{
    struct Case {
        int nMajor, nMinor;
        size_t nBlock;
    };
    // The major number decides first: 11.0 has the long block although its minor is 0, and 9.50
    // the short one although its minor is above 32. Within major 10 the change lies between 31 and
    // 32.
    for (const Case c : {Case{10, 31, 149}, Case{10, 32, 165}, Case{11, 0, 165}, Case{9, 50, 149}}) {
        SCOPED_TRACE(std::to_string(c.nMajor) + "." + std::to_string(c.nMinor));
        // A printer of its own for each case, so no item or firmware setting carries over.
        Px300Sim s;
        s.SetFirmware(c.nMajor, c.nMinor);
        // A 149-byte write is kept; the read answers in the firmware's block size.
        s.Feed(Px300Wire::Encode('W', 'L', Px300Sim::MakeItemBlock(1, 5, "X", 1, 149)));
        const auto outs = s.Feed(Px300Wire::Encode('R', 'L', U32(5)));
        ASSERT_EQ(outs.size(), 1u);
        Px300Frame f;
        ASSERT_TRUE(Px300Wire::Decode(outs[0].Joined(), f));
        EXPECT_EQ(f.data.size(), 4 + c.nBlock);
    }
}

TEST_F(SimFixture, ItemReadFindsTheNextItemOrTheEndMark)
{
    for (int plu : {5, 9, 70000})
        sim.PutItem(Px300Sim::MakeItemBlock(1, plu, "I", plu));
    // The same PLU 9 in a second department shows whether a search stays within the department of
    // its key.
    sim.PutItem(Px300Sim::MakeItemBlock(2, 9, "DEPT2", 0));
    struct Case {
        uint32_t nKey;
        int32_t nPlu;
        uint16_t wDept;
    };
    // A key is department * 1000000 + PLU, and a key below 1000000 means department 1. Key 6 finds
    // no PLU 6 and moves on to 9; 1000006 does the same. Key 70001 is past the last item of
    // department 1, so it gets the end mark, PLU 65535 with department 0, and not the item of
    // department 2.
    const std::vector<Case> cases = {
        {1, 5, 1},         {5, 5, 1},       {6, 9, 1},           {10, 70000, 1},
        {70001, 65535, 0}, {2000001, 9, 2}, {2000010, 65535, 0}, {1000006, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nKey);
        const Reply r = Ask('R', 'L', U32(c.nKey));
        ASSERT_TRUE(r.bFrame);
        EXPECT_EQ(ReplyPlu(r), c.nPlu);
        EXPECT_EQ(Px300Wire::GetU16(r.frame.data.data() + 4), c.wDept);
    }
    // With exact reads there is no moving on: key 6 now answers PLU 0 where it answered 9 before,
    // while the stored PLU 9 is still found.
    sim.SetExactItemRead(true);
    EXPECT_EQ(ReplyPlu(Ask('R', 'L', U32(6))), 0);
    EXPECT_EQ(ReplyPlu(Ask('R', 'L', U32(9))), 9);
}

TEST_F(SimFixture, ItemDeleteAndDeleteAll)
{
    for (int plu : {1, 2, 3})
        sim.PutItem(Px300Sim::MakeItemBlock(1, plu, "I", 0));
    ExpectAck(Ask('W', 'L', ItemDelete(1, 2)), 'L', 1000002);
    EXPECT_FALSE(sim.FindItem(1, 2));
    EXPECT_EQ(sim.ItemCount(), 2u);
    ExpectAck(Ask('W', 'L', ItemDelete(1, 99)), 'L', 1000099); // not there: still acknowledged
    // Six zero bytes have the length of a single delete, but department 0 with PLU 0 clears the
    // whole table and is acknowledged with 0.
    ExpectAck(Ask('W', 'L', Bytes(6, 0)), 'L', 0);
    EXPECT_EQ(sim.ItemCount(), 0u);
    // Only requests that came in through Feed are logged; the three PutItem calls above leave no
    // entry.
    const auto reqs = sim.Requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].op, Px300Op::Delete);
    EXPECT_EQ(reqs[2].op, Px300Op::DeleteAll);
}

TEST_F(SimFixture, FollowUpReadEchoesTheKey)
{
    // No item is stored here, and the lower-case kind still answers: the reply holds the four key
    // bytes and nothing more.
    const Reply r = Ask('R', 'l', U32(77));
    ASSERT_TRUE(r.bFrame);
    EXPECT_EQ(r.frame.cType, 'W');
    EXPECT_EQ(r.frame.cLetter, 'l');
    EXPECT_EQ(r.frame.data, U32(77));
    EXPECT_EQ(sim.Requests()[0].op, Px300Op::FollowRead);
}

// --- Table kinds -----------------------------------------------------------------------------

TEST_F(SimFixture, TableKindsWriteReadDelete)
{
    struct Case {
        char cLetter;
        size_t nWrite;
        size_t nReply; // data bytes of a read reply
        size_t nKeyAt; // where the written record's key sits in the write data
        bool bKey16;
    };
    // Kind 's' has two write sizes, and the longer one carries its key at byte 13. 'B', 'z' and
    // 'j' answer a read with more bytes than were written. 'a' is the one kind here with a 16-bit
    // key.
    const std::vector<Case> cases = {
        {'Q', 36, 36, 0, false},    {'t', 10, 10, 0, false},   {'O', 36, 36, 0, false},
        {'B', 36, 192, 0, false},   {'c', 130, 130, 0, false}, {'s', 46, 46, 0, false},
        {'s', 150, 150, 13, false}, {'h', 34, 34, 0, false},   {'a', 28, 28, 0, true},
        {'z', 4, 35, 0, false},     {'j', 9, 53, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.cLetter) + std::to_string(c.nWrite));
        Px300Sim s;
        Bytes data(c.nWrite);
        // The values run from 0x40 to 0x71, so no byte is zero and a shifted or cleared byte shows
        // up in the comparison.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(0x40 + i % 50);
        const uint32_t key = 7;
        // The key goes in after the pattern, which would otherwise overwrite it. For 'a' just two
        // bytes are replaced.
        if (c.bKey16)
            Px300Wire::SetU16(&data[c.nKeyAt], 7);
        else
            Px300Wire::SetU32(&data[c.nKeyAt], key);

        auto outs = s.Feed(Px300Wire::Encode('W', c.cLetter, data));
        Px300Frame f;
        ASSERT_EQ(outs.size(), 1u);
        ASSERT_TRUE(Px300Wire::Decode(outs[0].Joined(), f));
        EXPECT_EQ(f.cType, 'G');
        EXPECT_EQ(Px300Wire::GetU32(f.data.data()), key);
        ASSERT_TRUE(s.FindRecord(c.cLetter, key));

        outs = s.Feed(Px300Wire::Encode('R', c.cLetter, U32(key)));
        ASSERT_TRUE(Px300Wire::Decode(outs.at(0).Joined(), f));
        EXPECT_EQ(f.cType, 'W');
        ASSERT_EQ(f.data.size(), c.nReply);
        // Compares as many bytes as were written. Where the reply is longer, as for 'z' with 4
        // written and 35 returned, the rest is covered by the size check alone.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), f.data.begin()));

        // Delete ('a' sends the 16-bit number), then the read answers record number 0.
        const Bytes del = c.cLetter == 'a' ? Bytes{7, 0} : U32(key);
        // Both consist of four bytes holding just the key, so the length cannot tell them apart.
        if (c.cLetter != 'z') { // a 'z' delete looks like a 'z' write
            // A write holding nothing but the key deletes the record. This holds for the 150-byte
            // 's' too, though its key sat at byte 13 when it was written.
            outs = s.Feed(Px300Wire::Encode('W', c.cLetter, del));
            ASSERT_TRUE(Px300Wire::Decode(outs.at(0).Joined(), f));
            EXPECT_EQ(f.cType, 'G');
            EXPECT_FALSE(s.FindRecord(c.cLetter, key));
            outs = s.Feed(Px300Wire::Encode('R', c.cLetter, U32(key)));
            ASSERT_TRUE(Px300Wire::Decode(outs.at(0).Joined(), f));
            // Sixteen bits are enough to tell 0 from the key 7, and they suit both the 16-bit and
            // the 32-bit keys.
            EXPECT_EQ(Px300Wire::GetU16(f.data.data()), 0);
        }
    }
}

TEST_F(SimFixture, TableSpecialKinds)
{
    // 'O' delete all: four zero bytes.
    Ask('W', 'O', Cat({U32(1), Bytes(32, 'a')}));
    // A second record, so that the request below has to clear the table and not just one entry.
    Ask('W', 'O', Cat({U32(2), Bytes(32, 'b')}));
    ExpectAck(Ask('W', 'O', U32(0)), 'O', 0);
    EXPECT_TRUE(sim.Records('O').empty());
    EXPECT_EQ(sim.Requests().back().op, Px300Op::DeleteAll);

    // 'Z' is write only and acknowledged with 1.
    ExpectAck(Ask('W', 'Z', {1, 2, 3, 4, 5, 6}), 'Z', 1);
    ExpectRefusal(Ask('R', 'Z', U32(1)), 'R');

    // 'N' is read with N = 0 and answers the 30-byte device text.
    const Reply n = Ask('R', 'N', {});
    ASSERT_TRUE(n.bFrame);
    ASSERT_EQ(n.frame.data.size(), 30u);
    EXPECT_EQ(std::string(n.frame.data.begin(), n.frame.data.begin() + 5), "PX300");
}

TEST_F(SimFixture, MultiRecordKindU)
{
    // Stored directly, because 'U' records cannot be written over the wire. The last argument
    // comes back as the address of the reply frame. The record has 8 bytes and the reply 177, so
    // the test looks at the size and the leading bytes.
    sim.PutRecord('U', 500000007, Cat({U32(500000007), Bytes{1, 2, 3, 4}}), 0x1234);
    const Reply r = Ask('R', 'U', U32(500000007));
    ASSERT_TRUE(r.bFrame);
    EXPECT_EQ(r.frame.cType, 'W');
    EXPECT_EQ(r.frame.nAddress, 0x1234u);
    ASSERT_EQ(r.frame.data.size(), 177u);
    EXPECT_EQ(Px300Wire::GetU32(r.frame.data.data()), 500000007u);
    EXPECT_EQ(r.frame.data[4], 1);

    ExpectRefusal(Ask('R', 'U', U32(200000000)), 'R'); // missing
    // Messages of four and of eight bytes are acknowledged with their first number, although no
    // record with that number was stored; the 36-byte one below is refused.
    ExpectAck(Ask('W', 'U', U32(100000000)), 'U', 100000000);
    ExpectAck(Ask('W', 'U', Cat({U32(200000000), U32(0)})), 'U', 200000000);
    EXPECT_EQ(sim.Requests().back().data.size(), 8u);
    ExpectRefusal(Ask('W', 'U', Bytes(36, 0)), 'R'); // the printer takes no 'U' writes
}

TEST_F(SimFixture, SettingsBlocksP)
{
    // Block 4 takes its number and exactly ten bytes. Nine bytes are refused further down.
    ExpectAck(Ask('W', 'P', Cat({U32(4), Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}})), 'P', 4);
    EXPECT_EQ(sim.SettingsBlock(4), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    Reply r = Ask('R', 'P', U32(4));
    ASSERT_TRUE(r.bFrame);
    EXPECT_EQ(r.frame.data, Cat({U32(4), Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}));
    r = Ask('R', 'P', U32(1));
    // The length depends on the block: 4 bytes of number and 100 of content here, against 10 for
    // block 4. A block that was never written can still be read.
    EXPECT_EQ(r.frame.data.size(), 104u);
    // The number alone resets the block. It keeps its ten bytes, all zero, and does not disappear.
    ExpectAck(Ask('W', 'P', U32(4)), 'P', 4);
    EXPECT_EQ(sim.SettingsBlock(4), Bytes(10, 0));
    ExpectRefusal(Ask('W', 'P', Cat({U32(4), Bytes(9, 0)})), 'R'); // wrong block size
    ExpectRefusal(Ask('R', 'P', U32(8)), 'R');
}

TEST_F(SimFixture, FileDownloadInBlocks)
{
    // 604 bytes make two full blocks of 256 and a last one of 92. Since 7 is odd, the pattern runs
    // through all 256 byte values before it repeats, so a shifted byte is noticed.
    Bytes stream(604);
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<uint8_t>(i * 7);
    // Builds the data of one download request: file number 3, the offset, then n bytes of the
    // stream from that offset. Offset plus n must not go beyond the stream.
    auto block = [&](uint16_t off, size_t n) {
        Bytes d;
        Px300Wire::PutU16(d, 3);
        Px300Wire::PutU16(d, off);
        d.insert(d.end(), stream.begin() + off, stream.begin() + off + static_cast<std::ptrdiff_t>(n));
        return d;
    };
    // The first element spells out the pair type, from which the type of the list is deduced; the
    // other braces depend on it.
    for (auto [off, n] : {std::pair<uint16_t, size_t>{0, 256}, {256, 256}, {512, 92}}) {
        const Reply r = Ask('W', 'J', block(off, n));
        ASSERT_TRUE(r.bFrame);
        EXPECT_EQ(r.frame.cType, 'G');
        EXPECT_EQ(r.frame.cLetter, 'J');
        // The acknowledgement repeats the offset behind its first two bytes, which ties it to the
        // block just sent.
        EXPECT_EQ(Px300Wire::GetU16(&r.frame.data[2]), off);
    }
    ASSERT_TRUE(sim.File(3));
    EXPECT_EQ(*sim.File(3), stream);
    // The block at 256 sent again replaces what followed it; a hole is refused.
    Ask('W', 'J', block(256, 256));
    // 256 + 256 = 512: the 92 bytes that had followed are gone.
    EXPECT_EQ(sim.File(3)->size(), 512u);
    ExpectRefusal(Ask('W', 'J', Bytes{3, 0, 0x10, 0x03, 1, 1, 1, 1}), 'R'); // offset 784
    // An empty block after the last one is acknowledged.
    const Reply r = Ask('W', 'J', Bytes{3, 0, 0x00, 0x02});
    // Offset 0x0200 is 512, exactly the current size, so it leaves no hole and adds nothing.
    EXPECT_EQ(r.frame.cType, 'G');
    EXPECT_EQ(sim.File(3)->size(), 512u);
    // A read of 'J' returns no content. It answers the file number when the file is there and 0
    // when it is not.
    EXPECT_EQ(Ask('R', 'J', U32(3)).frame.data, U32(3));
    EXPECT_EQ(Ask('R', 'J', U32(4)).frame.data, U32(0));
}

// --- Bad input -------------------------------------------------------------------------------

TEST_F(SimFixture, BadRequestsAreRefused)
{
    Bytes bad = Px300Wire::Encode('R', 'c', U32(7));
    // The second to last byte belongs to the checksum. Changing one bit there leaves the length
    // and the data intact, so only the checksum can cause the refusal, which has a number of its
    // own, 97.
    bad[bad.size() - 2] ^= 0x01;
    ExpectRefusal(AskRaw(bad), 97);
    ExpectRefusal(Ask('R', 'y', U32(7)), 'R');        // unknown kind
    ExpectRefusal(Ask('W', 'L', Bytes(100, 1)), 'R'); // no item block of that size
    ExpectRefusal(Ask('W', 'l', U32(5)), 'R');        // follow-up kind is read only
    EXPECT_EQ(sim.ItemCount(), 0u);
}

TEST_F(SimFixture, GarbageIsSkippedAndRequestsMayArriveTogether)
{
    // Four bytes that start no request, then two whole requests in a single call. The stray bytes
    // are counted but must not cost a reply.
    const Bytes two = Cat(
        {Bytes{0, 'x', 13, 10}, Px300Wire::Encode('R', 'c', U32(1)), Px300Wire::Encode('R', 'c', U32(2))});
    const auto outs = sim.Feed(two);
    EXPECT_EQ(outs.size(), 2u);
    EXPECT_EQ(sim.GarbageBytes(), 4u);
    EXPECT_EQ(sim.RawReceived(), two);
    // Channels keep their partial input apart.
    const Bytes req = Px300Wire::Encode('R', 'c', U32(3));
    // The request has 17 bytes, so neither 5 nor 9 of them bring a reply. In a shared buffer the
    // two beginnings would run into each other.
    EXPECT_TRUE(sim.Feed(1, std::span(req).first(5)).empty());
    EXPECT_TRUE(sim.Feed(2, std::span(req).first(9)).empty());
    EXPECT_EQ(sim.Feed(1, std::span(req).subspan(5)).size(), 1u);
    // Drops the 9 bytes waiting on channel 2, which would otherwise stand in front of the next
    // request.
    sim.ResetChannel(2);
    EXPECT_EQ(sim.Feed(2, req).size(), 1u);
}

// --- Fault script ----------------------------------------------------------------------------

TEST_F(SimFixture, RefusalsByCountKindAndPosition)
{
    const Bytes block = Px300Sim::MakeItemBlock(1, 5, "A", 1);
    // Without a kind the fault meets the next two requests, whatever they are: here a read of 'c'
    // and a write of 'L'.
    sim.AddFault(Px300Fault::Refusal(33).Next(2));
    ExpectRefusal(Ask('R', 'c', U32(1)), 33);
    ExpectRefusal(Ask('W', 'L', block), 33);
    EXPECT_EQ(sim.ItemCount(), 0u); // a refused write changes nothing
    EXPECT_EQ(sim.FaultsPending(), 0u);
    ExpectAck(Ask('W', 'L', block), 'L', 1000005);

    // Only item writes, let the first one through, then every one.
    sim.AddFault(Px300Fault::Refusal('R').ForKind('L', Px300Op::Write).After(1).Always());
    // A read of the same kind neither meets the fault nor uses up the one write that After(1) lets
    // through.
    EXPECT_EQ(Ask('R', 'L', U32(5)).frame.cType, 'W');
    ExpectAck(Ask('W', 'L', block), 'L', 1000005);
    ExpectRefusal(Ask('W', 'L', block), 'R');
    ExpectRefusal(Ask('W', 'L', block), 'R');
    EXPECT_EQ(Ask('R', 'L', U32(5)).frame.cType, 'W');
    // A fault set to Always does not run out, so it has to be removed before the write can succeed
    // again.
    sim.ClearFaults();
    ExpectAck(Ask('W', 'L', block), 'L', 1000005);

    // A refusal that still applies the request (the reply was lost, the item kept).
    sim.AddFault(Px300Fault::Refusal(88).Applying(true));
    ExpectRefusal(Ask('W', 'L', Px300Sim::MakeItemBlock(1, 6, "B", 1)), 88);
    EXPECT_TRUE(sim.FindItem(1, 6));

    // Identification: the ASCII queries are refused with 'N', a byte, CR.
    sim.AddFault(Px300Fault::Refusal('R').ForOp(Px300Op::Identify).Next(2));
    EXPECT_EQ(sim.Feed(Px300Wire::ShortQuery()).at(0).Joined(), (Bytes{'N', 'V', 13}));
    // Also an identification, but sent as a frame, so it is refused with a frame. It uses up the
    // second of the two refusals.
    ExpectRefusal(Ask('R', 'V', {}), 'R');
}

TEST_F(SimFixture, ShapingFaults)
{
    const Bytes req = Px300Wire::Encode('R', 'c', U32(1));
    // The reply to compare with. The same request is repeated below, so any difference comes from
    // the fault.
    const Bytes normal = sim.Feed(req).at(0).Joined();
    ASSERT_EQ(normal.size(), 143u);

    sim.AddFault(Px300Fault::Checksum());
    Bytes bytes = sim.Feed(req).at(0).Joined();
    ASSERT_EQ(bytes.size(), normal.size());
    EXPECT_NE(bytes[141], normal[141]);
    EXPECT_TRUE(std::equal(normal.begin(), normal.begin() + 141, bytes.begin()));

    // The list gives the sizes of the first pieces and the remainder forms the last: 3 + 7 + 133 =
    // 143.
    sim.AddFault(Px300Fault::SplitReply({3, 7}, std::chrono::milliseconds(5)));
    Px300Output out = sim.Feed(req).at(0);
    ASSERT_EQ(out.pieces.size(), 3u);
    EXPECT_EQ(out.pieces[0].size(), 3u);
    EXPECT_EQ(out.pieces[1].size(), 7u);
    EXPECT_EQ(out.gap, std::chrono::milliseconds(5));
    EXPECT_EQ(out.Joined(), normal);

    // One size gives two pieces, 10 and 133 bytes. The hold flag tells the transport to wait for a
    // release between them.
    sim.AddFault(Px300Fault::HeldSplit({10}));
    out = sim.Feed(req).at(0);
    EXPECT_TRUE(out.bHold);
    EXPECT_EQ(out.pieces.size(), 2u);

    sim.AddFault(Px300Fault::Delayed(std::chrono::milliseconds(30)));
    out = sim.Feed(req).at(0);
    EXPECT_EQ(out.delay, std::chrono::milliseconds(30));
    EXPECT_EQ(out.Joined(), normal);

    sim.AddFault(Px300Fault::Silence().ForKind('L'));
    const Bytes block = Px300Sim::MakeItemBlock(1, 8, "S", 1);
    // Silence still yields one output, with no pieces and no drop, and the write is not carried
    // out.
    out = sim.Feed(Px300Wire::Encode('W', 'L', block)).at(0);
    EXPECT_TRUE(out.pieces.empty());
    EXPECT_FALSE(out.bDrop);
    EXPECT_EQ(sim.ItemCount(), 0u);

    sim.AddFault(Px300Fault::DropLink(5));
    out = sim.Feed(req).at(0);
    EXPECT_TRUE(out.bDrop);
    EXPECT_EQ(out.Joined(), Bytes(normal.begin(), normal.begin() + 5));

    // A split write that is applied stores the item.
    sim.AddFault(Px300Fault::SplitReply({1}));
    // Splitting changes only the way the reply travels, so the write takes effect without
    // Applying, unlike under the silence above.
    sim.Feed(Px300Wire::Encode('W', 'L', block));
    EXPECT_TRUE(sim.FindItem(1, 8));
    // All eight requests count, including the one left unanswered and the one cut off.
    EXPECT_EQ(sim.RequestCount(), 8u);
}

} // namespace

namespace {

TEST_F(SimFixture, AnswerFaultSendsTheGivenBytes)
{
    // A well-formed frame of a type no test expects from the printer, so the answer can only come
    // from the fault.
    const Bytes wrongType = Px300Wire::Encode('X', 'L', U32(1));
    sim.AddFault(Px300Fault::Answer(wrongType).ForKind('L', Px300Op::Write));
    const Reply r = Ask('W', 'L', Px300Sim::MakeItemBlock(1, 3, "A", 1));
    EXPECT_EQ(r.out.Joined(), wrongType);
    EXPECT_EQ(sim.ItemCount(), 0u);
    // The given bytes need not form a frame; a single byte will do. With Applying the write is
    // carried out as well, which it was not above.
    sim.AddFault(Px300Fault::Answer({'G'}).Applying(true));
    Ask('W', 'L', Px300Sim::MakeItemBlock(1, 3, "A", 1));
    EXPECT_TRUE(sim.FindItem(1, 3));
}

// Whatever arrives, the printer neither crashes nor reads out of bounds (run under ASan):
// random bytes, and valid requests of every kind with bytes changed, cut or repeated.
TEST_F(SimFixture, NeverCrashesOnMalformedInput)
{
    std::vector<Bytes> seeds;
    // Going through std::string leaves out the terminating zero that a loop over the literal would
    // include. The letters cover the known kinds and the unknown 'y'; the types include 'G' and
    // 'N', which are replies.
    for (char c : std::string("LlQtOBcNshazZjUPJVy"))
        for (char t : {'R', 'W', 'G', 'N'})
            for (size_t n : {0, 1, 2, 4, 6, 8, 9, 10, 28, 36, 46, 149, 150, 165})
                seeds.push_back(Px300Wire::Encode(t, c, Bytes(n, static_cast<uint8_t>(n))));
    seeds.push_back(Px300Wire::TokenQuery());
    seeds.push_back(Px300Wire::ShortQuery());

    // A fixed start value makes every run send the same input, so a failure can be repeated.
    uint32_t state = 12345;
    auto rnd = [&] {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, and the small remainders
        // taken below would show it; the shift drops them.
        return state >> 8;
    };
    size_t nOutputs = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes in = seeds[rnd() % seeds.size()];
        switch (rnd() % 4) {
        case 0:
            in[rnd() % in.size()] = static_cast<uint8_t>(rnd());
            break;
        case 1:
            // Anything from nothing at all to the full length may remain.
            in.resize(rnd() % (in.size() + 1));
            break;
        case 2:
            in.insert(in.end(), in.begin(), in.end());
            break;
        default:
            // The limit is drawn again at each step, so the number of added bytes varies between 1
            // and 40.
            for (size_t i = 0; i < 1 + rnd() % 40; ++i)
                in.push_back(static_cast<uint8_t>(rnd()));
        }
        // Three channels take turns and are not reset, so a request cut short in one round meets
        // the input of a later one.
        nOutputs += sim.Feed(static_cast<int>(round % 3), in).size();
    }
    // Makes sure that the loop really reached the answering code and was not just skipped as
    // garbage.
    EXPECT_GT(nOutputs, 1000u);
    // One output for each request counted, however damaged the input around it was.
    EXPECT_EQ(sim.RequestCount(), nOutputs);
}

} // namespace
