// The communication library with the real PX300 interpreter plug-in and two simulated PX300s, each on
// its own loopback address: identification, an item written, read back and deleted on both scales at
// once, and the DATAOPTION.INI of the documents folder reaching the interpreter.
#include "platform/ModuleLoader.h"
#include "tests/peers/Px300TcpServer.h"
#include "tests/standins/comm/CommTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace commtest;

namespace {

// Fixture in which scale i listens on kAddress[i] and is connected under number i + 1. The helpers
// rely on that numbering: Packet puts it into each request, and Both uses it to file each answer
// under the right scale.
class CommPx300Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder is shared by the whole program, so it can still hold what an earlier test
        // left. Closing comes before the reset so that whatever the close reports is wiped as
        // well.
        CloseCommLibrary();
        rec.Reset();
        ASSERT_NE(SetCommLibrary(COMM_KIND_TCPIP, "ZEVTCPIP.DLL", 1), 0);
        // The main program's set-up: the MV interpreter does not exist, the PX300 one does.
        EXPECT_EQ(AddInterpreter(100, 1200, "MVInterpreter.dll"), 0);
        ASSERT_EQ(AddInterpreter(100, 300, "PX300Interpreter.dll"), 1);
        for (int i = 0; i < 2; ++i) {
            // Start comes before the registration because the port passed on below is asked from
            // the running server.
            ASSERT_TRUE(servers[i].Start(kAddress[i]));
            ASSERT_NE(AddProcConnectionEx(1, kAddress[i], servers[i].Port(), 100, 300, 60000, 3, 10,
                                          &Recorder::ReceiveCallback, &Recorder::StatusCallback,
                                          int16_t(i + 1), 0),
                      0);
            ASSERT_EQ(Connect(kAddress[i], i + 1), 1);
        }
    }
    void TearDown() override
    {
        // The fixture's members are destroyed after TearDown, so the library lets go of its
        // connections while both servers still exist.
        CloseCommLibrary();
        rec.Reset();
    }

    // A request to scale i with the firmware the simulator has (10.32).
    INTERPRETER_PACKET Packet(int i, uint8_t code, uint16_t command, const void* data, uint16_t length)
    {
        INTERPRETER_PACKET p = Request(kAddress[i], int16_t(i + 1), code, command, data, length);
        p.nVersionMajor = 10;
        p.nVersionMinor = 32;
        return p;
    }
    static PLU_TRANSFER_RECORD Item(int32_t plu, const char* name, int32_t price)
    {
        PLU_TRANSFER_RECORD r{};
        r.wDeptNo = 1;
        r.nPluNo = plu;
        r.byField004 = 1;
        // snprintf cuts a long name to the field and still ends it with a zero.
        std::snprintf(r.szField010, sizeof r.szField010, "%s", name);
        r.nField006 = price;
        return r;
    }
    // Sends one request to each scale and waits for both replies; the replies by scale.
    std::vector<Reply> Both(uint8_t code, uint16_t command, const PLU_TRANSFER_RECORD* records)
    {
        // The record grows through a test, so the answers to this call are those from this index
        // on. In the item test the second call starts with before = 2, waits for 4 replies and
        // copies indexes 2 and 3.
        const size_t before = rec.Replies().size();
        // Both requests go out before any waiting, so the two exchanges can be under way at the
        // same time.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(SendDataEx(Packet(i, code, command, records ? &records[i] : nullptr,
                                        records ? uint16_t(sizeof(PLU_TRANSFER_RECORD)) : 0)),
                      1);
        // An EXPECT, since ASSERT macros cannot be used in a function that returns a value. If an
        // answer stays out, its slot keeps an empty Reply and PluOf gives 0 for it.
        EXPECT_TRUE(rec.WaitReplies(before + 2));
        std::vector<Reply> out(2);
        const auto all = rec.Replies();
        // The scales may answer in either order, so the slot follows the scale number and not the
        // arrival: number 2 goes to out[1]. This needs numbers 1 and 2 only.
        for (size_t k = before; k < all.size(); ++k)
            out[all[k].packet.nScaleNo - 1] = all[k];
        return out;
    }
    // Reads the PLU number from bytes 2 to 5 of the answer, behind the two-byte department. Data
    // shorter than six bytes gives 0, which no item in these tests uses as its number. The copy
    // avoids reading an integer from an unaligned address.
    static int32_t PluOf(const Reply& r)
    {
        int32_t v = 0;
        if (r.data.size() >= 6)
            std::memcpy(&v, r.data.data() + 2, 4);
        return v;
    }

    static constexpr const char* kAddress[2] = {"127.0.0.2", "127.0.0.3"};
    // Declared ahead of the servers, which are constructed from them: members are built in
    // declaration order and destroyed in reverse.
    Px300Sim sims[2];
    Px300TcpServer servers[2] = {Px300TcpServer(sims[0]), Px300TcpServer(sims[1])};
    Recorder& rec = Recorder::Get();
};

TEST_F(CommPx300Test, IdentificationNamesTheModel)
{
    const auto replies = Both(61, IP_CMD_READ, nullptr);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Stops the test on a short answer before the copies below read at fixed offsets.
        ASSERT_GE(replies[i].data.size(), IDENTIFY_RECORD_SIZE);
        uint16_t model = 0, ok = 0;
        std::memcpy(&ok, replies[i].data.data() + IDENTIFY_OFFSET_OK, 2);
        std::memcpy(&model, replies[i].data.data() + IDENTIFY_OFFSET_MODEL, 2);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(model, 300);
        EXPECT_EQ(replies[i].packet.wDeviceModel, 300); // written back by the interpreter
        EXPECT_EQ(replies[i].address, kAddress[i]);
    }
}

TEST_F(CommPx300Test, AnItemIsWrittenReadBackAndDeletedOnTwoScales)
{
    // The two items differ in number, name and price, so an answer or a write that reached the
    // wrong scale would show.
    const PLU_TRANSFER_RECORD items[2] = {Item(42, "Apples", 199), Item(43, "Pears", 249)};
    auto replies = Both(241, IP_CMD_WRITE, items);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(PluOf(replies[i]), int32_t(items[i].nPluNo)) << i; // acknowledged
        ASSERT_EQ(sims[i].ItemCount(), 1u);
        EXPECT_EQ(sims[i].Items()[0].Name(), i == 0 ? "Apples" : "Pears");
        EXPECT_EQ(sims[i].Items()[0].UnitPrice(), int32_t(items[i].nField006));
    }

    // The keys have an empty name and price 0, so the name and price checked after the read must
    // come from the scale and not from the request sent back.
    PLU_TRANSFER_RECORD keys[2] = {Item(42, "", 0), Item(43, "", 0)};
    replies = Both(241, IP_CMD_READ, keys);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(replies[i].data.size(), 7 + 40u);
        EXPECT_EQ(PluOf(replies[i]), int32_t(items[i].nPluNo));
        // The bytes sit in a std::string, which ends with a zero of its own, so the comparison
        // cannot run past the data.
        EXPECT_STREQ(replies[i].data.data() + offsetof(PLU_TRANSFER_RECORD, szField010), items[i].szField010);
        int32_t price = 0;
        std::memcpy(&price, replies[i].data.data() + offsetof(PLU_TRANSFER_RECORD, nField006), 4);
        EXPECT_EQ(price, int32_t(items[i].nField006));
    }

    replies = Both(241, IP_CMD_DELETE, keys);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(PluOf(replies[i]), int32_t(items[i].nPluNo)) << i;
        EXPECT_EQ(sims[i].ItemCount(), 0u) << i;
    }
    // Covers all three exchanges, as the record is not reset between them. The counts are
    // unsigned, so a sum of 0 means that each one is 0.
    EXPECT_EQ(rec.CountState(COMM_STATE_NO_REPLY) + rec.CountState(COMM_STATE_LOST) +
                  rec.CountState(COMM_STATE_CANNOT_SEND),
              0u);
}

TEST_F(CommPx300Test, ARefusedItemReachesTheCallbackAsTheScalesError)
{
    // Only the first scale gets the fault; the second shows that a refusal on one connection
    // leaves the other's write alone.
    sims[0].AddFault(Px300Fault::Refusal(88).ForKind('L', Px300Op::Write).Next(1));
    const PLU_TRANSFER_RECORD items[2] = {Item(5, "Figs", 100), Item(6, "Kiwis", 100)};
    const auto replies = Both(241, IP_CMD_WRITE, items);
    // PluOf also gives 0 for a missing answer, so the check for the E88 text below is what shows
    // that the refusal itself arrived.
    EXPECT_EQ(PluOf(replies[0]), 0);
    EXPECT_NE(replies[0].data.find("E88"), std::string::npos);
    EXPECT_EQ(PluOf(replies[1]), 6);
    EXPECT_EQ(sims[0].ItemCount(), 0u);
}

TEST_F(CommPx300Test, TheDocumentsFolderDataOptionReachesTheInterpreter)
{
    nvtest::TempFolder docs{"comm"}, cwd{"comm"};
    const std::string folder = docs.Path() + "/ZEV/Norvale";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/DATAOPTION.INI") << "[PLU_STRUCTURE_1200QT]\r\nPLU_STRUCTURE_USE=1\r\n"
                                                 "PLU_STRUCTURE_ITEM_COUNT=1\r\nPLU_FIELD1_CODE=10\r\n"
                                                 "PLU_FIELD1_LEVEL=2\r\n";
    // The process's current folder has no DATAOPTION.INI: only the named file can satisfy the load.
    const auto previous = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    std::filesystem::current_path(cwd.Path());
    plat::Module px300;
    // The path is given to the library but the result is asked through this handle, so the test
    // depends on both using the same loaded plug-in and its state.
    ASSERT_TRUE(px300.Load("PX300Interpreter.so", NV_BIN_DIR));
    auto setDataStruct = px300.Bind<PFN_IP_SetDataStruct>("SetDataStruct");
    // The 0 here shows that the later 1 is due to the path and not to something read earlier.
    EXPECT_EQ(setDataStruct(9), 0); // nothing named yet
    // Backslashes on purpose: the folder was created with forward slashes, so the call succeeds
    // only if the Windows spelling is translated.
    ASSERT_EQ(SetDataOptionFilePath((docs.Path() + "\\ZEV\\Norvale\\DATAOPTION.INI").c_str()), 1);
    EXPECT_EQ(setDataStruct(9), 1); // the item structure of the documents folder was read
    std::filesystem::current_path(previous);
}

} // namespace
