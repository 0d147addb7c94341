// The communication library's handling of reply pieces: what goes to the interpreter, when a reply
// is final, and which bytes the receive callback gets.
#include "standins/comm/ReplyPieces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Value-initialised, so the data pointer and length start out empty; a test sees them filled only
// by the call it makes.
INTERPRETER_PACKET Request()
{
    INTERPRETER_PACKET p{};
    p.nScaleNo = 7;
    p.lpszAddress = "127.0.0.2";
    p.byDataCode = 241;
    return p;
}

// An interpreter that writes `reply` over the buffer and gives `ret`.
comm::InterpretFn Answering(std::string reply, int ret)
{
    // The reply is captured by value because the returned function outlives this call. The copy
    // has no bounds check, so a case's reply must fit the result buffer it is run with.
    return [reply, ret](INTERPRETER_PACKET* p) {
        std::memcpy(p->lpData, reply.data(), reply.size());
        p->wDataLength = static_cast<uint16_t>(reply.size());
        return ret;
    };
}

TEST(ReplyPieces, ThePieceGoesToTheInterpreterInACopyOfTheRequest)
{
    // Filled with 0xEE so that zeros found after the piece must have been written by the call, not
    // left over.
    std::vector<uint8_t> result(64, 0xEE);
    INTERPRETER_PACKET seen{};
    std::string bytes;
    INTERPRETER_PACKET answer{};
    const uint8_t piece[] = {'a', 'b', 'c'};
    comm::InterpretPiece(
        [&](INTERPRETER_PACKET* p) {
            seen = *p;
            // Read during the call, while the buffer holds the interpreter's input: 3 bytes of
            // piece and the 5 after them.
            bytes.assign(reinterpret_cast<const char*>(p->lpData), 8);
            return 0;
        },
        Request(), piece, sizeof piece, result, answer);
    EXPECT_EQ(seen.nScaleNo, 7);
    EXPECT_EQ(seen.byDataCode, 241);
    EXPECT_EQ(seen.wDataLength, 3);
    EXPECT_EQ(seen.lpData, result.data());
    EXPECT_EQ(bytes, std::string("abc\0\0\0\0\0", 8)); // the rest of the buffer zero-filled
}

TEST(ReplyPieces, ResultsOfTheInterpreter)
{
    const struct {
        const char* name;
        // The first 8 bytes are the header when ret is 1. "0200000/rec" is 11 bytes, so the record
        // is the last 3, while 8 bytes alone leave an empty one. With ret 3 the record starts at
        // byte 0.
        std::string reply;
        int ret;
        comm::PieceResult result;
        std::string record; // the receive callback's bytes when final
    } cases[] = {
        {"not taken", "", 0, comm::PieceResult::NotTaken, ""},
        {"incomplete", std::string("0000000/", 8), 1, comm::PieceResult::NeedMore, ""},
        {"final with a record", std::string("0200000/rec", 11), 1, comm::PieceResult::Final, "rec"},
        {"ended, error text", std::string("0100000/R02:E99", 15), 1, comm::PieceResult::Final, "R02:E99"},
        {"no header: the bytes as they are", "raw", 3, comm::PieceResult::Final, "raw"},
        {"a header cut short carries nothing", std::string("0200000/", 8), 1, comm::PieceResult::Final, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> result(64, 0);
        INTERPRETER_PACKET answer{};
        const uint8_t piece[] = {1, 2};
        EXPECT_EQ(
            comm::InterpretPiece(Answering(c.reply, c.ret), Request(), piece, sizeof piece, result, answer),
            c.result);
        if (c.result != comm::PieceResult::Final)
            continue;
        // The record points into result, so that buffer has to outlive it.
        const INTERPRETER_PACKET record = comm::FinalRecord(answer, result);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.lpData), record.wDataLength), c.record);
    }
}

TEST(ReplyPieces, RecordNeverReachesPastTheBuffer)
{
    std::vector<uint8_t> result(16, 0);
    std::memcpy(result.data(), "0200000/", 8);
    INTERPRETER_PACKET answer = Request();
    // Of the 16 bytes the header takes 8, so the record is cut to 8 rather than 5000 - 8 = 4992.
    answer.wDataLength = 5000; // more than the buffer holds
    const INTERPRETER_PACKET record = comm::FinalRecord(answer, result);
    EXPECT_EQ(record.lpData, result.data() + 8);
    EXPECT_EQ(record.wDataLength, 8);

    // 8 bytes cannot fit in 4. The interpreter here would give 1, so NotTaken comes from the size
    // and not from its answer.
    std::vector<uint8_t> small(4, 0);
    const uint8_t big[8] = {};
    EXPECT_EQ(comm::InterpretPiece(Answering("x", 1), Request(), big, sizeof big, small, answer),
              comm::PieceResult::NotTaken);
}

} // namespace
