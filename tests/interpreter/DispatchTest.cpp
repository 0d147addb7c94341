// Dispatch by link type, data code and command; the buffer exports' results; echo; output bounds.
#include "tests/interpreter/InterpreterTestSupport.h"

#include <memory>

namespace {

class DispatchTest : public ::testing::Test {
protected:
    std::unique_ptr<CPX300Interpreter> in = std::make_unique<CPX300Interpreter>();
    Driver d{*in};
};

TEST_F(DispatchTest, PassThroughCopies)
{
    d.link = LINK_PASSTHROUGH;
    const Bytes req = {'a', 'b', 'c', 0, 'd'};
    int n = -1;
    EXPECT_EQ(d.Build(241, 3, req, 0, &n), req);
    EXPECT_EQ(n, 5);
    Result r = d.Feed(13, 2, req);
    EXPECT_EQ(r.ret, 5);
    EXPECT_EQ(r.bytes, req);
    // More than the output buffer holds is refused.
    Bytes big(IP_DEINTERPRET_OUT_SIZE + 1, 'x');
    d.Build(241, 3, big, 0, &n);
    EXPECT_EQ(n, 0);
}

TEST_F(DispatchTest, UnhandledLinkTypesAndCodes)
{
    for (uint8_t link : {0, 4, 255}) {
        d.link = link;
        int n = -1;
        d.Build(13, 2, RecordWithNumber(103, 7), 0, &n);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(d.Feed(13, 2, Bytes{1, 2}).ret, 0);
    }
    d.link = LINK_TCPIP;
    for (int code : {6, 99, 255, 0, 1, 46, 106}) {
        int n = -1;
        d.Build(code, 2, RecordWithNumber(300, 7), 0, &n);
        EXPECT_EQ(n, 0) << code;
        EXPECT_EQ(d.Feed(code, 2, Bytes{1, 2}).ret, 0) << code;
    }
}

TEST_F(DispatchTest, BufferExportsByCode)
{
    const struct {
        std::vector<int> codes;
        int add, del, setData;
    } rows[] = {
        {{9, 10, 109, 110, 218}, 1, 1, -1},
        {{97, 98, 100, 228, 240, 241}, 1, 1, 1},
        {{96}, 0, 0, 1},
        {{105}, 1, 1, 1},
        {{14, 17, 30, 40, 42, 43, 44,  45,  50,  51,  52,  53,
          54, 57, 60, 61, 62, 65, 212, 213, 214, 238, 242, 244},
         1,
         1,
         1},
        {{29, 101, 107, 170}, 1, 0, 1},
        {{5, 13, 16, 41, 49, 180, 184, 211, 230, 231, 232, 245}, 0, 0, 1},
        {{0, 6, 99, 255}, 0, 0, 1},
    };
    for (const auto& row : rows) {
        for (int code : row.codes) {
            SCOPED_TRACE(code);
            // Each code on a connection of its own, so the PLU codes each create a context.
            const std::string addr = "10.0.0." + std::to_string(code);
            EXPECT_EQ(in->AddBuffer(addr.c_str(), 0, 1, code), row.add);
            EXPECT_EQ(in->DeleteBuffer(addr.c_str(), 0, 0, code), row.del);
            if (row.setData >= 0) {
                EXPECT_EQ(in->SetDataStruct(code), row.setData);
            }
        }
    }
    // A second AddBuffer for a connection that has a context answers 0.
    EXPECT_EQ(in->AddBuffer("10.0.0.241", 0, 1, 9), 0);
    EXPECT_EQ(in->AddBuffer(nullptr, 0, 1, 241), 1); // a null address is the empty text
}

TEST_F(DispatchTest, Echo)
{
    int n = 0;
    Bytes out = d.Build(5, 77, Bytes{'a', 'b', 'c'}, 0, &n);
    EXPECT_EQ(n, 15);
    EXPECT_EQ(std::string(out.begin(), out.end()), "abc-Deinterpret");
    INTERPRETER_PACKET seen;
    Result r = d.Feed(5, 2, Bytes{'a', 'b', 'c'}, &seen);
    EXPECT_EQ(r.ret, 13);
    EXPECT_EQ(seen.wDataLength, 13);
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "abc-Interpret");

    // Bounded by the caller's capacity.
    Bytes big(IP_DEINTERPRET_OUT_SIZE - 12, 'x');
    d.Build(5, 2, big, 0, &n);
    EXPECT_EQ(n, 0);
    big.resize(IP_DEINTERPRET_OUT_SIZE - 13);
    d.Build(5, 2, big, 0, &n);
    EXPECT_EQ(n, int(big.size()) + 12);
    INTERPRETER_PACKET p = d.Packet(5, 2);
    Bytes buf(IP_INTERPRET_BUFFER_SIZE, 'y');
    p.lpData = buf.data();
    p.wDataLength = uint16_t(IP_INTERPRET_BUFFER_SIZE - 10);
    EXPECT_EQ(in->Interpret(&p), 0);
    p.wDataLength = uint16_t(IP_INTERPRET_BUFFER_SIZE - 11);
    EXPECT_EQ(in->Interpret(&p), int(IP_INTERPRET_BUFFER_SIZE) - 1);
}

TEST_F(DispatchTest, NullPointers)
{
    INTERPRETER_PACKET p = d.Packet(13, 2);
    Bytes out(IP_DEINTERPRET_OUT_SIZE);
    EXPECT_EQ(in->Deinterpret(nullptr, out.data(), 0), 0);
    EXPECT_EQ(in->Deinterpret(&p, nullptr, 0), 0);
    EXPECT_EQ(in->Interpret(nullptr), 0);
    p.lpData = nullptr;
    p.wDataLength = 100; // a length without data: an empty record
    EXPECT_EQ(in->Deinterpret(&p, out.data(), 0), 8);
    EXPECT_EQ(in->Interpret(&p), 0);
    p.lpszAddress = nullptr;
    EXPECT_EQ(in->Deinterpret(&p, out.data(), 0), 8);
    // A piece announced larger than the contracted reply buffer is not read.
    Bytes buf(IP_INTERPRET_BUFFER_SIZE);
    p.lpData = buf.data();
    p.wDataLength = uint16_t(IP_INTERPRET_BUFFER_SIZE + 1);
    EXPECT_EQ(in->Interpret(&p), 0);
}

} // namespace
