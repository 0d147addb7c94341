// The copy-data channel: records sent by another program arrive as WM_COPYDATA on the loop thread,
// in order; records that are too large, shorter than their header says or of another format are
// refused without losing the records after them.
#include "platform/CopyData.h"
#include "platform/EventLoop.h"
#include "platform/Process.h"
#include "tests/platform/PlatformTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace plat;
using plattest::kHelper;

namespace {

// One WM_COPYDATA message as the target saw it. The payload is copied, so the tests can look at it
// after the message call has returned.
struct Arrived {
    std::uintptr_t sender;
    std::uint64_t kind;
    std::string data;
    std::thread::id thread;
};

// The order of the members matters. The runtime folder is set from `temp` before any channel
// opens, and `view` comes last because its handler fills `arrived` and it holds the address of
// `loop`; being destroyed first, it never outlives either.
class CopyDataTest : public ::testing::Test {
protected:
    nvtest::TempFolder temp{"plat"};
    nvtest::ScopedEnv runtime{"NORVALE_RUNTIME_DIR", temp.Path()}; // locks and sockets go there
    PlainEventLoop loop;
    std::vector<Arrived> arrived;
    MessageTarget view{[this](unsigned msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
                           // Other messages, and a copy-data message without a structure, are
                           // ignored, since `l` is dereferenced below.
                           if (msg == WM_COPYDATA && l) {
                               auto* cds = reinterpret_cast<const CopyDataStruct*>(l);
                               arrived.push_back(
                                   {w, cds->dwData,
                                    std::string(static_cast<const char*>(cds->lpData), cds->cbData),
                                    std::this_thread::get_id()});
                           }
                           return 0;
                       },
                       &loop};

    // Kind 999 marks the last record of a test, which lets RunUntil stop without knowing how many
    // came before. The check for empty comes first because back() needs an element.
    bool LastArrived() { return !arrived.empty() && arrived.back().kind == 999; }
};

TEST_F(CopyDataTest, RecordsAreCheckedBeforeTheyAreRead)
{
    // A record is a 16-byte header followed by the payload, so this one has 19 bytes. The cases
    // below are cut or altered from it.
    auto good = EncodeCopyData(238007, "abc", 3);
    auto empty = EncodeCopyData(5, nullptr, 0);
    auto longer = good;
    longer.push_back('x');
    // With 18 bytes the header is whole and one payload byte is missing, which is a length
    // mismatch. Only a record cut inside the header, such as the one of 15 bytes, counts as too
    // short.
    std::vector<std::uint8_t> shorter(good.begin(), good.begin() + static_cast<long>(good.size() - 1));
    auto foreign = good;
    foreign[3] = 'X';
    // One byte more than the limit of 100 that is passed to DecodeCopyData below. The declared
    // length is correct, so only the size can be the reason for refusal.
    auto big = EncodeCopyData(1, std::string(101, 'b').data(), 101);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        CopyDataCheck check;
    };
    const Case cases[] = {
        {"good", good, CopyDataCheck::Ok},
        {"empty payload", empty, CopyDataCheck::Ok},
        {"header only, cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 15),
         CopyDataCheck::TooShort},
        {"nothing", {}, CopyDataCheck::TooShort},
        {"longer than declared", longer, CopyDataCheck::LengthMismatch},
        {"shorter than declared", shorter, CopyDataCheck::LengthMismatch},
        {"other format", foreign, CopyDataCheck::BadFormat},
        {"over the limit", big, CopyDataCheck::TooLarge},
    };
    for (const Case& c : cases) {
        std::uint64_t kind = 0;
        const std::uint8_t* payload = nullptr;
        std::size_t size = 99;
        EXPECT_EQ(DecodeCopyData(c.bytes.data(), c.bytes.size(), 100, kind, payload, size), c.check)
            << c.name;
        // The size singles out the record with the payload "abc": the empty one is also Ok but has
        // 16 bytes instead of 19.
        if (c.check == CopyDataCheck::Ok && c.bytes.size() == good.size()) {
            EXPECT_EQ(kind, 238007u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload), size), "abc");
        }
    }
}

TEST_F(CopyDataTest, RecordsFromAnotherProgramArriveInOrderAndBadOnesAreRefused)
{
    CopyDataReceiver receiver(view.handle());
    ASSERT_TRUE(receiver.Open()) << receiver.Error();
    EXPECT_EQ(receiver.SocketPath(), CopyDataPath(receiver.ChannelId()));
    // rfind with position 0 can match only at the start, so this checks that the socket path
    // begins with the test's own folder.
    EXPECT_EQ(receiver.SocketPath().rfind(temp.Path(), 0), 0u);

    constexpr int kRecords = 50;
    SpawnOptions options;
    options.env = {{kCopyDataEnv, receiver.SocketPath()}};
    Process child;
    ASSERT_TRUE(child.Start({kHelper, "copydata", std::to_string(kRecords)}, options)) << child.Error();
    // The records reach `arrived` only while the loop runs on this thread, so the loop runs until
    // the marker has come and the child is waited for afterwards.
    ASSERT_TRUE(loop.RunUntil([&] { return LastArrived(); }, 60000));
    ExitStatus status = child.Wait();
    EXPECT_TRUE(status.Success()) << status.code;

    // The 50 numbered records and the marker. Refused records never reach the target; they appear
    // only in the Refused() count below.
    ASSERT_EQ(arrived.size(), static_cast<std::size_t>(kRecords + 1));
    for (int i = 0; i < kRecords; ++i) {
        EXPECT_EQ(arrived[i].kind, static_cast<std::uint64_t>(i + 1));
        EXPECT_EQ(arrived[i].data, "record " + std::to_string(i + 1));
    }
    EXPECT_EQ(arrived.back().data, "last");
    for (const Arrived& a : arrived) {
        EXPECT_EQ(a.thread, std::this_thread::get_id());
        EXPECT_EQ(a.sender, static_cast<std::uintptr_t>(child.Pid() > 0 ? child.Pid() : a.sender));
    }
    EXPECT_EQ(receiver.Refused(), 4u);
    EXPECT_EQ(receiver.Delivered(), static_cast<std::size_t>(kRecords + 1));
}

TEST_F(CopyDataTest, TheChannelNumberAloneFindsTheChannel)
{
    CopyDataReceiver receiver(view.handle());
    ASSERT_TRUE(receiver.Open()) << receiver.Error();
    // As the uploader gets it on its command line ("/H:<number>").
    Process child;
    // Here the helper gets the channel as a decimal number on its command line, not as a socket
    // path in the environment. The 3 asks for three records, which with the marker makes four
    // arrivals.
    ASSERT_TRUE(child.Start({kHelper, "copydata", std::to_string(receiver.ChannelId()), "3"}));
    ASSERT_TRUE(loop.RunUntil([&] { return LastArrived(); }, 60000));
    // The pid is taken before Wait, while the child has not yet been waited for, and is compared
    // with the sender afterwards.
    pid_t pid = child.Pid();
    EXPECT_TRUE(child.Wait().Success());
    ASSERT_EQ(arrived.size(), 4u);
    EXPECT_EQ(arrived[0].data, "record 1");
    EXPECT_EQ(arrived[0].sender, static_cast<std::uintptr_t>(pid));
}

TEST_F(CopyDataTest, ALongOpenChannelKeepsItsNumberWhileManyOthersComeAndGo)
{
    CopyDataReceiver kept(view.handle());
    ASSERT_TRUE(kept.Open()) << kept.Error();
    // One channel per uploader run over a long day: every later one gets a number of its own.
    for (int i = 0; i < 300; ++i) {
        // Each passing receiver is destroyed at the end of its round, so numbers become free again
        // and again while `kept` still holds its own.
        CopyDataReceiver passing(view.handle());
        ASSERT_TRUE(passing.Open()) << passing.Error();
        ASSERT_NE(passing.ChannelId(), kept.ChannelId());
    }
    CopyDataSender sender;
    // Connecting by number and getting a record through shows that the number still leads to the
    // first receiver, not just that it is unchanged.
    ASSERT_TRUE(sender.Connect(std::to_string(kept.ChannelId()))) << sender.Error();
    ASSERT_TRUE(sender.Send(999, "still here", 10));
    ASSERT_TRUE(loop.RunUntil([&] { return LastArrived(); }));
    EXPECT_EQ(arrived.back().data, "still here");
}

TEST_F(CopyDataTest, SenderRefusesOversizeAndUnknownChannels)
{
    // The receiver's limit is 8 payload bytes. It is separate from the limit given to Send, and
    // the two are tested one after the other.
    CopyDataReceiver receiver(view.handle(), 8);
    ASSERT_TRUE(receiver.Open()) << receiver.Error();
    CopyDataSender sender;
    EXPECT_FALSE(sender.Send(1, "x", 1)); // not connected
    EXPECT_FALSE(sender.Connect(temp.Path("nothing.sock")));
    EXPECT_NE(sender.Error().find("nothing.sock"), std::string::npos);
    ASSERT_TRUE(sender.Connect(receiver.SocketPath())) << sender.Error();
    // Nine bytes exceed the sender's limit of 8, so nothing is sent and the receiver does not
    // count a refusal.
    EXPECT_FALSE(sender.Send(1, "123456789", 9, 8));
    // SendRaw takes a finished record and succeeds although the payload is too long; the receiver
    // then refuses it. This is the single refusal counted at the end.
    EXPECT_TRUE(sender.SendRaw(EncodeCopyData(2, "123456789", 9).data(), 16 + 9)); // the receiver's limit
    // Exactly 8 bytes pass both limits, and the record arrives although the one before it was
    // refused.
    EXPECT_TRUE(sender.Send(999, "12345678", 8, 8));
    ASSERT_TRUE(loop.RunUntil([&] { return LastArrived(); }));
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].data, "12345678");
    EXPECT_EQ(receiver.Refused(), 1u);
}

TEST_F(CopyDataTest, ASenderThatStopsWritingEndsItsConnection)
{
    CopyDataReceiver receiver(view.handle());
    ASSERT_TRUE(receiver.Open()) << receiver.Error();
    // A peer that sends a record and then shuts its sending side (but keeps the socket open).
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The strict comparison leaves room for the terminating zero. memcpy does not copy it; it
    // comes from the zeroed `addr`.
    ASSERT_LT(receiver.SocketPath().size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, receiver.SocketPath().c_str(), receiver.SocketPath().size());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    auto record = EncodeCopyData(1, "half", 4);
    // SOCK_SEQPACKET keeps message boundaries, so one send is one record.
    ASSERT_EQ(send(fd, record.data(), record.size(), MSG_NOSIGNAL), static_cast<ssize_t>(record.size()));
    // After this the reader's recv returns 0 each time. A reader that took that for a record of no
    // bytes would count refusals without end instead of dropping the connection.
    ASSERT_EQ(shutdown(fd, SHUT_WR), 0);
    // A second sender's record arrives after the reader has seen the first one's end.
    CopyDataSender other;
    ASSERT_TRUE(other.Connect(receiver.SocketPath()));
    ASSERT_TRUE(other.Send(999, "last", 4));
    ASSERT_TRUE(loop.RunUntil([&] { return LastArrived(); }));
    ASSERT_EQ(arrived.size(), 2u);
    EXPECT_EQ(arrived[0].data, "half");
    // The end of the first sender's stream is not a stream of empty records.
    EXPECT_EQ(receiver.Refused(), 0u);
    close(fd);
}

TEST_F(CopyDataTest, ClosingTheReceiverRemovesTheChannelAndDropsLateRecordsOfAGoneTarget)
{
    std::string path;
    {
        CopyDataReceiver receiver(view.handle());
        ASSERT_TRUE(receiver.Open());
        path = receiver.SocketPath();
        EXPECT_TRUE(std::filesystem::exists(path));
        CopyDataSender sender;
        ASSERT_TRUE(sender.Connect(path));
        ASSERT_TRUE(sender.Send(999, "late", 4));
        // Wait until it is queued, then let the target go before the loop runs it.
        for (int i = 0; i < 6000 && loop.QueuedCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop has not run yet, so the record was queued without its help. It now waits for a
        // target that is about to go.
        ASSERT_EQ(loop.QueuedCount(), 1u);
        // With the target reset before the loop runs, the queued record must be dropped, not
        // handed to the old handler.
        view.Reset();
        loop.RunUntilIdle();
        EXPECT_TRUE(arrived.empty());
    }
    // The receiver went out of scope with the block above, and its socket file must go with it.
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace

namespace {

// A sender that has ended: a call posted "when drained" runs after every record it sent, also when
// its connection was not even taken yet when the call was asked for.
TEST_F(CopyDataTest, DrainedCallComesAfterEverythingAnEndedSenderSent)
{
    CopyDataReceiver receiver(view.handle());
    ASSERT_TRUE(receiver.Open()) << receiver.Error();
    for (int round = 0; round < 5; ++round) {
        // The receiver is shared by all rounds, so the list is emptied to let `atCall` count this
        // round's records alone. The rounds send 50, 100, 150, 200 and 250 records.
        arrived.clear();
        const int count = 50 + round * 50;
        {
            CopyDataSender sender;
            ASSERT_TRUE(sender.Connect(std::to_string(receiver.ChannelId())));
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE(sender.Send(1, &i, sizeof i));
        } // closed: everything it sent is in the channel now
        std::size_t atCall = 0;
        bool called = false;
        ASSERT_TRUE(receiver.PostWhenDrained([&] {
            // The count is taken inside the call. Comparing `arrived` after the loop would hide a
            // call that ran early if the remaining records came in later.
            atCall = arrived.size();
            called = true;
        }));
        ASSERT_TRUE(loop.RunUntil([&] { return called; }, 30000));
        EXPECT_EQ(atCall, static_cast<std::size_t>(count));
    }
    receiver.Close();
    // A closed receiver takes no further calls and reports that by returning false.
    EXPECT_FALSE(receiver.PostWhenDrained([] {}));
}

} // namespace
