// The communication library against the fake interpreter plug-in and scripted loopback peers: the calling
// order of the interpreter, copies of everything handed in, time-outs and resends on a fake clock, the
// connection states, calls from inside the callbacks and the lock for the kinds with one reply state.
#include "platform/DateTime.h"
#include "platform/ModuleLoader.h"
#include "tests/peers/FakeInterpreter.h"
#include "tests/peers/LoopbackPeer.h"
#include "tests/standins/comm/CommTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

using namespace commtest;

namespace {

// The library loads this file through AddInterpreter and the fixture loads it a second time, to
// reach the controls of the fake.
const std::string kFake = std::string(NV_TEST_DIR) + "/FakeInterpreter.so";

// Sets up the library with one registered interpreter, group 100 and code 300, and gives the tests
// helpers to add connections, send requests and read the calls the fake has logged. The library
// and the recorder are shared by the whole process, so both are reset before and after each test.
class CommLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts from a closed library, whatever ran before in this process. The kind has to be
        // chosen and the interpreter registered before a test adds connections that name it.
        CloseCommLibrary();
        Recorder::Get().Reset();
        ASSERT_NE(SetCommLibrary(COMM_KIND_TCPIP, "ZEVTCPIP.DLL", 1), 0);
        ASSERT_EQ(AddInterpreter(100, 300, kFake.c_str()), 1);
        ASSERT_TRUE(fakeModule.Load(kFake)) << fakeModule.Error();
        // The dynamic loader keeps one instance per file, so this second handle reaches the same
        // state that the library's calls write to.
        fake = fakeModule.Bind<PFN_FakeInterpreterControl>("FakeInterpreterControl")();
        fake->Reset();
    }
    void TearDown() override
    {
        // The library is closed before the recorder is cleared. In the other order a late callback
        // could still write into the cleared recorder.
        CloseCommLibrary();
        Recorder::Get().Reset();
    }

    // A connection to the peer through the fake interpreter (code 300).
    void Add(const LoopbackPeer& peer, int16_t number, uint16_t timeout = 60000, uint16_t retry = 3,
             uint16_t interpreter = 300)
    {
        ConnectDescriptor d;
        d.nConnectNo = number;
        // The descriptor wants a writable char pointer, hence the local string. It is gone when
        // Add returns, so the connection can later be found by address only from a copy.
        std::string address = peer.Address();
        d.lpszAddress = address.data();
        d.wPort = peer.Port();
        d.wInterpreterGroup = 100;
        d.wInterpreter = interpreter;
        // The default of 60 seconds is far longer than a loopback reply takes, so tests that do
        // not deal with time-outs see no resends.
        d.wTimeout = timeout;
        d.wRetry = retry;
        d.byLinkType = LINK_TCPIP;
        d.byBaudCode = 1;
        d.byParam = 10;
        d.pfnReceive = &Recorder::ReceiveCallback;
        d.pfnStatus = &Recorder::StatusCallback;
        ASSERT_EQ(AddConnectionEx(d), 1);
    }
    // A result of 1 means only that the request was accepted; the reply or a failure state reaches
    // the recorder later. The length is narrowed to 16 bits, so data must stay below 65,536 bytes.
    int Send(const std::string& address, int16_t number, const std::string& data, uint8_t code = 13,
             uint16_t command = IP_CMD_READ)
    {
        return SendDataEx(
            Request(address.c_str(), number, code, command, data.data(), uint16_t(data.size())));
    }
    // Returns copies of the logged calls to one function in the order they were made, so their
    // number and sequence can both be checked.
    std::vector<FakeInterpreterCall> CallsOf(const std::string& fn)
    {
        std::vector<FakeInterpreterCall> out;
        for (auto& c : fake->Calls())
            if (c.fn == fn)
                out.push_back(c);
        return out;
    }

    // Holds the plug-in loaded for the life of the fixture, so the pointer below stays usable when
    // the library lets go of its own handle.
    plat::Module fakeModule;
    FakeInterpreterState* fake = nullptr;
    Recorder& rec = Recorder::Get();
};

// Echoes the request behind "re:", so "PING\n" comes back as "re:PING\n" and a test can tell which
// request a reply belongs to.
PeerReply Pong(const std::string& req)
{
    return PeerReply::Text("re:" + req);
}

// Follows one exchange from end to end: what the peer receives, what the callback is given and
// which interpreter calls lie between. Deinterpret builds the outgoing bytes and Interpret reads
// the answer.
TEST_F(CommLibraryTest, RequestAndReplyFollowTheInterpreterCallingOrder)
{
    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, 5);
    ASSERT_EQ(Connect("127.0.0.2", 5), 1);
    ASSERT_TRUE(rec.WaitState(COMM_STATE_CONNECTED));
    EXPECT_EQ(rec.States()[0].number, 5);
    EXPECT_EQ(rec.States()[0].address, "127.0.0.2");

    // The length of 5 counts the newline. Version and parameters get distinct values, so a field
    // that was lost or swapped on the way to the interpreter or back shows up.
    INTERPRETER_PACKET p = Request("127.0.0.2", 5, 9, IP_CMD_WRITE, "PING\n", 5);
    p.nVersionMajor = 10;
    p.nVersionMinor = 32;
    p.nParam1 = 3;
    p.nParam2 = 17;
    ASSERT_EQ(SendDataEx(p), 1);
    ASSERT_TRUE(rec.WaitReplies(1));
    const Reply r = rec.Replies()[0];
    EXPECT_EQ(r.data, "re:PING\n"); // the record after the result header
    EXPECT_EQ(r.address, "127.0.0.2");
    EXPECT_EQ(r.packet.nScaleNo, 5);
    EXPECT_EQ(r.packet.byDataCode, 9);
    EXPECT_EQ(r.packet.wCommand, IP_CMD_WRITE);
    EXPECT_EQ(r.packet.nParam2, 17);
    EXPECT_NE(r.thread, std::this_thread::get_id()); // on the library's own thread
    EXPECT_EQ(peer.Requests(), std::vector<std::string>{"PING\n"});

    std::vector<std::string> order;
    for (auto& c : fake->Calls())
        order.push_back(c.fn);
    // The whole list is compared, so an extra call fails the test just as a missing one or a wrong
    // order does.
    EXPECT_EQ(order, (std::vector<std::string>{"AddBuffer", "SetDataStruct", "Deinterpret", "Interpret"}));
    const auto d = CallsOf("Deinterpret")[0];
    EXPECT_EQ(d.address, "127.0.0.2");
    EXPECT_EQ(d.scaleNo, 5);
    EXPECT_EQ(d.versionMajor, 10);
    EXPECT_EQ(d.param1, 3);
    EXPECT_TRUE(d.zeroFilled); // the request record is zero-filled to 8,196 bytes
    EXPECT_TRUE(d.outZeroed);  // and the output buffer to 8,193
    const auto i = CallsOf("Interpret")[0];
    EXPECT_EQ(i.data, "re:PING\n");
    EXPECT_TRUE(i.zeroFilled);          // a zero-filled buffer of at least 8,196 bytes
    EXPECT_EQ(i.command, IP_CMD_WRITE); // a copy of the whole request packet
    EXPECT_EQ(i.versionMinor, 32);
    EXPECT_EQ(i.param2, 17);
    EXPECT_EQ(fake->MaxConcurrentCalls(), 1);
}

TEST_F(CommLibraryTest, TheCallerMayFreeItsBuffersRightAfterSendDataEx)
{
    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, 1);
    ASSERT_EQ(Connect("127.0.0.2", 1), 1);
    for (int i = 0; i < 3; ++i) {
        auto address = std::make_unique<char[]>(16);
        std::strcpy(address.get(), "127.0.0.2");
        auto data = std::make_unique<char[]>(6000);
        // The three requests carry 'a', 'b' and 'c', so a reply built from another request's
        // buffer is noticed. With the newline each is exactly 6,000 bytes.
        std::memset(data.get(), 'a' + i, 5999);
        data[5999] = '\n';
        ASSERT_EQ(SendDataEx(Request(address.get(), 1, 13, IP_CMD_READ, data.get(), 6000)), 1);
        // Overwritten before being freed, because freed memory often keeps its old content and a
        // pointer held too long could then go unnoticed.
        std::memset(data.get(), 'X', 6000);
        std::memset(address.get(), 'X', 15);
        data.reset();
        address.reset();
    }
    ASSERT_TRUE(rec.WaitReplies(3));
    const auto replies = rec.Replies();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(replies[i].address, "127.0.0.2");
        EXPECT_EQ(replies[i].data, "re:" + std::string(5999, char('a' + i)) + "\n");
    }
}

// Refused connections are reported twice: Connect itself returns 0, and the status callback gets
// the state with the connection's number and address.
TEST_F(CommLibraryTest, AClosedPortGivesState8)
{
    std::uint16_t port;
    {
        // The peer is started only to obtain a free port. It is destroyed at the end of the block,
        // which leaves a port number that nobody listens on.
        LoopbackPeer probe(Pong);
        ASSERT_TRUE(probe.Start("127.0.0.2"));
        port = probe.Port();
    }
    ASSERT_NE(AddProcConnectionEx(1, "127.0.0.2", port, 100, 300, 3000, 3, 10, &Recorder::ReceiveCallback,
                                  &Recorder::StatusCallback, 7, 0),
              0);
    EXPECT_EQ(Connect("127.0.0.2", 7), 0);
    ASSERT_TRUE(rec.WaitState(COMM_STATE_CONNECT_FAILED));
    EXPECT_EQ(rec.States().back().number, 7);
    EXPECT_EQ(rec.States().back().address, "127.0.0.2");
}

TEST_F(CommLibraryTest, ASilentPeerGetsWRetryResendsThenState20)
{
    // Installed before the connection exists, so its time-outs are measured on the fake clock from
    // the start. They then run out only when the test moves the clock.
    plat::FakeClock clock(plat::DateTime(2024, 1, 2, 3, 4, 5));
    LoopbackPeer peer([](const std::string&) { return PeerReply::Silent(); });
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, 2, 3000, 3);
    ASSERT_EQ(Connect("127.0.0.2", 2), 1);
    ASSERT_EQ(Send("127.0.0.2", 2, "HELLO\n"), 1);
    // Each round waits for request n, moves the clock 2,999 ms without effect and then the last
    // millisecond. Rounds 1 to 3 each cause a resend; round 4 finds the retries used up and ends
    // in the no-reply state, after 12,000 ms of fake time.
    for (size_t n = 1; n <= 4; ++n) {
        ASSERT_TRUE(peer.WaitForRequests(n, 60s)) << n;
        EXPECT_EQ(rec.CountState(COMM_STATE_NO_REPLY), 0u);
        clock.AdvanceMs(2999);
        // Not yet: one millisecond short of the time-out.
        EXPECT_FALSE(peer.WaitForRequests(n + 1, 50ms));
        clock.AdvanceMs(1);
    }
    ASSERT_TRUE(rec.WaitState(COMM_STATE_NO_REPLY));
    EXPECT_EQ(peer.RequestCount(), 4u); // the request and wRetry = 3 resends
    EXPECT_EQ(rec.States().back().number, 2);
    EXPECT_TRUE(rec.Replies().empty());
    EXPECT_EQ(CallsOf("Deinterpret").size(), 4u); // each resend built again
}

TEST_F(CommLibraryTest, ATricklingPeerCannotKeepAnExchangeOpen)
{
    // One garbage byte per second of the clock, never a whole reply (time-out 3000 ms, 3 retries): the
    // time-out bounds the whole reply, so the request is sent 4 times and state 20 follows.
    plat::FakeClock clock(plat::DateTime(2024, 1, 2, 3, 4, 5));
    LoopbackPeer peer([](const std::string&) { return PeerReply::Silent(); });
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, 2, 3000, 3);
    fake->SetTerminator('\n'); // each garbage byte is "wait for more"
    ASSERT_EQ(Connect("127.0.0.2", 2), 1);
    ASSERT_EQ(Send("127.0.0.2", 2, "HELLO\n"), 1);
    ASSERT_TRUE(peer.WaitForRequests(1, 60s));
    int seconds = 0;
    for (; seconds < 40 && rec.CountState(COMM_STATE_NO_REPLY) == 0; ++seconds) {
        // Counted before the byte is pushed, so a higher number afterwards means that this byte
        // was taken and not an earlier one.
        const size_t taken = CallsOf("Interpret").size();
        clock.AdvanceMs(1000);
        ASSERT_TRUE(peer.Push("x"));
        // The library takes the byte (or gives up) before the clock moves on.
        ASSERT_TRUE(WaitUntil(
            [&] { return CallsOf("Interpret").size() > taken || rec.CountState(COMM_STATE_NO_REPLY) > 0; }));
    }
    EXPECT_EQ(rec.CountState(COMM_STATE_NO_REPLY), 1u);
    // Four sends of 3 s make 12 s, and the limit leaves one step more. If each byte restarted the
    // time-out, the loop would run on to its bound of 40.
    EXPECT_LE(seconds, 13); // 4 sends of 3 s each, whatever kept arriving
    // The peer reads on a thread of its own: the last resends may reach it after the state.
    EXPECT_TRUE(peer.WaitForRequests(4, 60s));
    EXPECT_EQ(peer.RequestCount(), 4u);
    EXPECT_TRUE(rec.Replies().empty());
}

TEST_F(CommLibraryTest, RequestsHandedOverOneByOneFromOneThreadReachEveryConnection)
{
    // As the window's thread does: one thread hands over each connection's next request when its reply
    // comes. The I/O threads that sleep meanwhile are woken by that thread or by each other; no request
    // may be left waiting.
    constexpr int kConnections = 10;
    // Ten connections with 60 requests each make 600 replies for the loop below to see.
    constexpr int kEach = 60;
    std::vector<std::unique_ptr<LoopbackPeer>> peers;
    for (int i = 0; i < kConnections; ++i) {
        peers.push_back(std::make_unique<LoopbackPeer>(Pong));
        ASSERT_TRUE(peers.back()->Start("127.0.0.2"));
        Add(*peers.back(), static_cast<int16_t>(i + 1));
        // Connection numbers start at 1 and the vectors at 0, which is why the index is later
        // taken as nScaleNo - 1.
        ASSERT_EQ(Connect("127.0.0.2", i + 1), 1);
    }
    std::vector<int> sent(kConnections, 0);
    // Numbers the requests of each connection R0, R1 and so on. The counter moves only after the
    // request was accepted, so the numbers have no gaps.
    auto next = [&](int i) {
        ASSERT_EQ(Send("127.0.0.2", static_cast<int16_t>(i + 1), "R" + std::to_string(sent[i]) + "\n"), 1);
        ++sent[i];
    };
    for (int i = 0; i < kConnections; ++i)
        next(i);
    size_t seen = 0;
    // Waits for at least one unseen reply, then works through the snapshot. Each reply releases
    // the next request of its own connection only, so a connection never has more than one request
    // under way; replies that arrive meanwhile are picked up in the next round.
    while (seen < static_cast<size_t>(kConnections * kEach)) {
        ASSERT_TRUE(rec.WaitReplies(seen + 1)) << seen;
        const auto replies = rec.Replies();
        for (; seen < replies.size(); ++seen) {
            const int i = replies[seen].packet.nScaleNo - 1;
            ASSERT_GE(i, 0);
            ASSERT_LT(i, kConnections);
            if (sent[i] < kEach)
                next(i);
        }
    }
    for (int i = 0; i < kConnections; ++i) {
        // The peers' own logs are checked as well: each must hold R0 to R59 exactly once.
        const auto got = peers[static_cast<size_t>(i)]->Requests();
        ASSERT_EQ(got.size(), static_cast<size_t>(kEach)) << i;
        for (int k = 0; k < kEach; ++k)
            EXPECT_EQ(got[static_cast<size_t>(k)], "R" + std::to_string(k) + "\n"); // in order
    }
    EXPECT_EQ(rec.CountState(COMM_STATE_NO_REPLY) + rec.CountState(COMM_STATE_LOST), 0u);
}

TEST_F(CommLibraryTest, APeerThatNeverReadsNeverHoldsUpTheCaller)
{
    // Far more than the link takes: every hand-over returns at once; the link's own thread waits.
    LoopbackPeer peer(Pong);
    // Switched off before the peer starts, so not even the first bytes are read and the link's
    // buffers can only fill up.
    peer.SetReading(false);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    // No retries, so a time-out during the test would not add resends to the requests already
    // waiting.
    Add(peer, 1, 3000, 0);
    ASSERT_EQ(Connect("127.0.0.2", 1), 1);
    const std::string big = std::string(8000, 'b') + "\n";
    for (int i = 0; i < 1000; ++i) // 8 MB
        ASSERT_EQ(Send("127.0.0.2", 1, big), 1) << i;
    EXPECT_TRUE(rec.Replies().empty());
}

TEST_F(CommLibraryTest, APeerThatClosesGivesState22)
{
    // The peer closes the link instead of answering, so the loss falls into a running exchange.
    // The second half of the test covers a loss with no request under way.
    LoopbackPeer peer([](const std::string&) { return PeerReply::Close(); });
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, 3);
    ASSERT_EQ(Connect("127.0.0.2", 3), 1);
    ASSERT_EQ(Send("127.0.0.2", 3, "BYE\n"), 1);
    ASSERT_TRUE(rec.WaitState(COMM_STATE_LOST));
    EXPECT_EQ(rec.States().back().number, 3);
    EXPECT_TRUE(rec.Replies().empty());

    // While idle too: the next request connects again, then the peer drops the link.
    LoopbackPeer idle(Pong);
    ASSERT_TRUE(idle.Start("127.0.0.3"));
    Add(idle, 4);
    ASSERT_EQ(Connect("127.0.0.3", 4), 1);
    // Connect can succeed before the peer has accepted the link on its side. Without this wait
    // DropConnections might find nothing to drop.
    ASSERT_TRUE(idle.WaitForOpen(1, 60s));
    idle.DropConnections();
    // The count is 2 because the first connection has already reported one loss.
    ASSERT_TRUE(rec.WaitStateCount(COMM_STATE_LOST, 2));
    EXPECT_EQ(rec.States().back().number, 4);
    EXPECT_EQ(rec.States().back().address, "127.0.0.3");
}

TEST_F(CommLibraryTest, SendingWithoutConnectConnectsFirst)
{
    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, 1);
    ASSERT_EQ(Send("127.0.0.2", 1, "A\n"), 1);
    ASSERT_TRUE(rec.WaitReplies(1));
    // No Connect was called, so the connected state can only come from the send itself.
    EXPECT_EQ(rec.States().at(0).state, COMM_STATE_CONNECTED);
    EXPECT_EQ(rec.Replies()[0].data, "re:A\n");
}

TEST_F(CommLibraryTest, SendDataExAndDisconnectFromInsideTheCallback)
{
    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, 1);
    ASSERT_EQ(Connect("127.0.0.2", 1), 1);
    int sent = 1;
    // Runs inside the receive callback. Replies 1 and 2 send N2 and N3; at reply 3 the counter
    // stands at 3 and the link is closed instead. The handler refers to a local counter, so it has
    // to be removed before the test body ends.
    rec.onReply = [&](const INTERPRETER_PACKET& p) {
        if (sent < 3) {
            // The string lives only to the end of this block, so here too the library must have
            // copied the data when SendDataEx returns.
            const std::string next = "N" + std::to_string(++sent) + "\n";
            EXPECT_EQ(SendDataEx(Request(p.lpszAddress, p.nScaleNo, 13, IP_CMD_READ, next.data(),
                                         uint16_t(next.size()))),
                      1);
        } else {
            // Called on the thread that delivers the reply, so a Disconnect that waited for that
            // delivery to finish would never return.
            EXPECT_NE(Disconnect(p.lpszAddress, p.nScaleNo), 0);
        }
    };
    ASSERT_EQ(Send("127.0.0.2", 1, "N1\n"), 1);
    ASSERT_TRUE(rec.WaitReplies(3));
    ASSERT_TRUE(peer.WaitForOpen(0, 60s)); // the link was closed
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{"N1\n", "N2\n", "N3\n"}));
    for (const State& s : rec.States())
        EXPECT_EQ(s.state, COMM_STATE_CONNECTED); // a requested disconnect reports nothing
    // The connection stays known: the next request connects again.
    rec.onReply = nullptr;
    ASSERT_EQ(Send("127.0.0.2", 1, "N4\n"), 1);
    ASSERT_TRUE(rec.WaitReplies(4));
    // One link from the explicit Connect and one opened by N4.
    EXPECT_EQ(peer.ConnectionsAccepted(), 2u);
}

TEST_F(CommLibraryTest, RepliesAreJudgedByTheResultHeaderNotByTheReturnValue)
{
    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, 1);
    // The two results set status and return value against each other: status 1 with return value
    // 9, then status 2 with return value 1. Both must end in a delivered record, which a library
    // going by the return value would not manage for the second.
    FakeInterpreterResult failure;
    failure.status = 1;
    failure.returnValue = 9;
    failure.record = "W02:E42";
    fake->PushResult(failure);
    FakeInterpreterResult ack; // an item acknowledgement returns 1, like an incomplete reply
    ack.status = 2;
    ack.returnValue = 1;
    ack.record = "GL";
    fake->PushResult(ack);
    ASSERT_EQ(Send("127.0.0.2", 1, "W1\n", 241, IP_CMD_WRITE), 1);
    // The second request waits for the first reply, which ties each scripted result to its
    // request.
    ASSERT_TRUE(rec.WaitReplies(1));
    ASSERT_EQ(Send("127.0.0.2", 1, "W2\n", 241, IP_CMD_WRITE), 1);
    ASSERT_TRUE(rec.WaitReplies(2));
    EXPECT_EQ(rec.Replies()[0].data, "W02:E42"); // the scripted failure reaches the callback
    EXPECT_EQ(rec.Replies()[1].data, "GL");
    EXPECT_EQ(rec.CountState(COMM_STATE_NO_REPLY), 0u);
}

TEST_F(CommLibraryTest, PiecesAreGatheredUntilTheInterpreterCallsTheReplyComplete)
{
    // The reply arrives in pieces, and with the terminator set the fake calls it complete only at
    // the newline.
    LoopbackPeer peer([](const std::string&) { return PeerReply::Split("PART-ONE|PART-TWO\n", {4, 5}); });
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, 1);
    fake->SetTerminator('\n');
    ASSERT_EQ(Send("127.0.0.2", 1, "Q\n"), 1);
    ASSERT_TRUE(rec.WaitReplies(1));
    EXPECT_EQ(rec.Replies()[0].data, "PART-ONE|PART-TWO\n");
    // The number of Interpret calls is not checked, since TCP may merge pieces. Joining their data
    // shows whether a byte was handed over twice or left out.
    std::string joined;
    for (auto& c : CallsOf("Interpret")) {
        joined += c.data;
        EXPECT_TRUE(c.zeroFilled);
    }
    EXPECT_EQ(joined, "PART-ONE|PART-TWO\n"); // every byte handed on once, in order
}

TEST_F(CommLibraryTest, NothingToSendEndsWithAnEmptyRecordAndARefusalWithState21)
{
    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, 1);
    // The fake's behaviour is set per data code, so one connection shows both outcomes: code 13
    // has nothing to send and code 14 is refused.
    fake->SetBuild(13, FakeBuild::NothingToSend);
    fake->SetBuild(14, FakeBuild::Refuse);
    ASSERT_EQ(Send("127.0.0.2", 1, "X\n", 13), 1);
    ASSERT_TRUE(rec.WaitReplies(1));
    EXPECT_EQ(rec.Replies()[0].packet.wDataLength, 0);
    ASSERT_EQ(Send("127.0.0.2", 1, "Y\n", 14), 1);
    ASSERT_TRUE(rec.WaitState(COMM_STATE_CANNOT_SEND));
    // Neither request got as far as the peer, although the first one did produce a reply callback.
    EXPECT_EQ(peer.RequestCount(), 0u);
}

TEST_F(CommLibraryTest, AModelWithoutItsInterpreterFileEndsInState21)
{
    EXPECT_EQ(AddInterpreter(100, 1200, "MVInterpreter.dll"), 0); // no such file is built
    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    // The connection can be added although its interpreter 1200 failed to register. The gap shows
    // only when a request needs it.
    Add(peer, 1, 60000, 3, 1200);
    ASSERT_EQ(Send("127.0.0.2", 1, "R\n", 241, IP_CMD_READ), 1);
    ASSERT_TRUE(rec.WaitState(COMM_STATE_CANNOT_SEND));
    EXPECT_EQ(rec.States().back().number, 1);
    // The peer is listening all the while, so the failure comes from the interpreter and not from
    // the link.
    EXPECT_EQ(peer.RequestCount(), 0u);
    EXPECT_TRUE(CallsOf("Deinterpret").empty());
}

TEST_F(CommLibraryTest, IdentificationGoesToAnInterpreterThatKnowsItWhateverTheModel)
{
    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, -1, 60000, 3, 1200); // registered as the MV model, whose interpreter is missing
    for (uint8_t code : {61, 62, 65}) {
        ASSERT_EQ(Send("127.0.0.2", -1, "ID\n", code), 1);
        ASSERT_TRUE(rec.WaitReplies(1));
        EXPECT_EQ(rec.Replies().back().packet.byDataCode, code);
        // Cleared in each round, so that WaitReplies(1) waits for the reply to this code and is
        // not satisfied by the previous one.
        rec.Reset();
    }
    // With the only registered interpreter no longer recognising the code, nothing is left to
    // build the request.
    fake->SetRecognisesIdentification(false);
    ASSERT_EQ(Send("127.0.0.2", -1, "ID\n", 61), 1);
    ASSERT_TRUE(rec.WaitState(COMM_STATE_CANNOT_SEND));
    // The three requests of the loop; the fourth was never sent.
    EXPECT_EQ(peer.RequestCount(), 3u);
}

TEST_F(CommLibraryTest, ANullAddressOrDataPointerIsRefused)
{
    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, 1);
    EXPECT_EQ(SendDataEx(Request(nullptr, 1, 13, IP_CMD_READ, "x", 1)), 0);
    // A null pointer is refused because the length claims 10 bytes. With length 0 the same pointer
    // is accepted further down.
    EXPECT_EQ(SendDataEx(Request("127.0.0.2", 1, 13, IP_CMD_READ, nullptr, 10)), 0);
    EXPECT_EQ(SendDataEx(Request("127.0.0.9", 1, 13, IP_CMD_READ, "x", 1)), 0); // no such connection
    EXPECT_EQ(Connect(nullptr, 1), 0);
    EXPECT_EQ(Disconnect(nullptr, 1), 0);
    EXPECT_EQ(GetConnectInfoEx(nullptr, -1, nullptr), 0);
    EXPECT_EQ(AddProcConnection(1, nullptr, 1, 100, 300, 3000, 3, 10, nullptr, nullptr), 0);
    // An empty record is fine: it goes out zero-filled.
    EXPECT_EQ(SendDataEx(Request("127.0.0.2", 1, 13, IP_CMD_READ, nullptr, 0)), 1);
    // Connect was not called in this test, so this state shows that the empty record really set
    // the link going.
    ASSERT_TRUE(rec.WaitState(COMM_STATE_CONNECTED));
}

TEST_F(CommLibraryTest, TheSharedReplyKindsRunOneExchangeAtATimePerInterpreter)
{
    // Two scales answer slowly; a code-40 exchange of one must not start while the other's runs.
    LoopbackPeer a([](const std::string& r) { return Pong(r).After(50ms); });
    LoopbackPeer b([](const std::string& r) { return Pong(r).After(50ms); });
    ASSERT_TRUE(a.Start("127.0.0.2"));
    ASSERT_TRUE(b.Start("127.0.0.3"));
    Add(a, 1);
    Add(b, 2);
    ASSERT_EQ(Connect("127.0.0.2", 1), 1);
    ASSERT_EQ(Connect("127.0.0.3", 2), 1);
    // Requests for the two scales are handed over in turn without waiting, so both have work
    // queued and would overlap if nothing held them apart.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Send("127.0.0.2", 1, "A\n", 40), 1);
        ASSERT_EQ(Send("127.0.0.3", 2, "B\n", 40), 1);
    }
    ASSERT_TRUE(rec.WaitReplies(6));
    // Replays the log: Deinterpret marks its address as running, and the next Interpret must come
    // from the same address and clears the mark. Two Deinterpret calls in a row would find the
    // mark still set and fail.
    std::string open; // the connection whose exchange is running
    for (auto& c : fake->Calls()) {
        if (c.fn == "Deinterpret") {
            EXPECT_EQ(open, "") << "an exchange started while " << open << "'s ran";
            open = c.address;
        } else if (c.fn == "Interpret") {
            EXPECT_EQ(c.address, open);
            open.clear();
        }
    }
    EXPECT_EQ(fake->MaxConcurrentCalls(), 1);
}

// RemoveConnection ends and forgets exactly the connection with that address and number; a request
// for it afterwards is refused, the other connection of the address goes on.
TEST_F(CommLibraryTest, RemoveConnectionForgetsExactlyThatConnection)
{
    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, 1);
    Add(peer, 2);
    // Only connection 1 is opened. Connection 2 stays unopened until its first request, so
    // removing 1 is tested with a neighbour that has no link yet.
    ASSERT_EQ(Connect("127.0.0.2", 1), 1);
    EXPECT_EQ(RemoveConnection("127.0.0.2", 3), 0); // no such number
    EXPECT_EQ(RemoveConnection(nullptr, 1), 0);
    EXPECT_EQ(RemoveConnection("127.0.0.2", 1), 1);
    EXPECT_EQ(RemoveConnection("127.0.0.2", 1), 0); // gone already
    ConnectDescriptor d{};
    EXPECT_EQ(GetConnectInfoEx("127.0.0.2", 1, &d), 0);
    EXPECT_EQ(GetConnectInfoEx("127.0.0.2", 2, &d), 1);
    ASSERT_EQ(Send("127.0.0.2", 2, "A\n", 13), 1);
    // The reply is awaited before connection 2 is removed, so no exchange is still running at that
    // point.
    ASSERT_TRUE(rec.WaitReplies(1));
    EXPECT_EQ(RemoveConnection("127.0.0.2", 2), 1);
    EXPECT_EQ(GetConnectInfoEx("127.0.0.2", 2, &d), 0);
    EXPECT_EQ(Send("127.0.0.2", 2, "A\n", 13), 0);
}

TEST_F(CommLibraryTest, ConnectionInfoIsReadAndChanged)
{
    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, -1, 3000, 3, 1200);
    ConnectDescriptor none{}; // both text pointers null, as the serial link passes it
    none.lpszAddress = nullptr;
    ASSERT_EQ(GetConnectInfoEx("127.0.0.2", -1, &none), 1);
    EXPECT_EQ(none.wInterpreter, 1200);
    EXPECT_EQ(none.wPort, peer.Port());
    // The caller supplies the text buffers, sized by the library's own constants. With null
    // pointers, as in the first call, only the other fields are filled in.
    char address[COMM_ADDRESS_SIZE] = {};
    char info[COMM_INFO_SIZE] = {};
    ConnectDescriptor d{};
    d.lpszAddress = address;
    d.lpszInfo = info;
    ASSERT_EQ(GetConnectInfoEx("127.0.0.2", -1, &d), 1);
    EXPECT_STREQ(address, "127.0.0.2");
    EXPECT_NE(std::string(info).find("127.0.0.2"), std::string::npos);
    // Identified: the connection switches to the PX300 interpreter with the device's version.
    d.wInterpreter = 300;
    d.nVersionMajor = 10;
    d.nVersionMinor = 32;
    d.pfnReceive = nullptr; // null keeps the callbacks
    // The descriptor was filled by GetConnectInfoEx, so fields not changed here go back with the
    // values just read.
    ASSERT_EQ(SetConnectInfoEx("127.0.0.2", -1, d), 1);
    ASSERT_EQ(Send("127.0.0.2", -1, "R\n", 241), 1);
    ASSERT_TRUE(rec.WaitReplies(1));
    const auto calls = CallsOf("Deinterpret");
    // Fatal, because the next lines index the first call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].versionMajor, 10); // the connection's version for a request without one
    EXPECT_EQ(calls[0].versionMinor, 32);
}

TEST_F(CommLibraryTest, TheDataOptionPathReachesTheInterpreter)
{
    nvtest::TempFolder docs{"comm"};
    const std::string folder = docs.Path() + "/ZEV/Norvale";
    std::filesystem::create_directories(folder);
    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // before its path is handed over.
    std::ofstream(folder + "/DATAOPTION.INI") << "[PLU_STRUCTURE_1200QT]\r\nPLU_STRUCTURE_USE=3\r\n";
    // Uses backslashes for the part below the temporary folder. The interpreter must be given the
    // same path with forward slashes, as the next check shows.
    const std::string winPath = docs.Path() + "\\ZEV\\Norvale\\DATAOPTION.INI";
    ASSERT_EQ(SetDataOptionFilePath(winPath.c_str()), 1);
    EXPECT_EQ(fake->DataOptionFile(), folder + "/DATAOPTION.INI");

    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, 1);
    ASSERT_EQ(Send("127.0.0.2", 1, "P\n", 9, IP_CMD_WRITE), 1);
    ASSERT_TRUE(rec.WaitReplies(1));
    EXPECT_EQ(fake->DataOptionStructureUse(), "3");

    // An interpreter registered later gets the path too.
    nvtest::TempFolder copyDir{"comm"};
    // A copy under another name is loaded as an instance of its own, with its own state. A path
    // found there cannot have come from the first interpreter.
    const std::string second = copyDir.Path() + "/Second.so";
    std::filesystem::copy_file(kFake, second);
    ASSERT_EQ(AddInterpreter(100, 1400, second.c_str()), 1);
    plat::Module m;
    ASSERT_TRUE(m.Load(second));
    EXPECT_EQ(m.Bind<PFN_FakeInterpreterControl>("FakeInterpreterControl")()->DataOptionFile(),
              folder + "/DATAOPTION.INI");
}

TEST_F(CommLibraryTest, PassThroughWithoutAnInterpreterHandsTheBytesOn)
{
    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    // The connection number is not set, and the connection is afterwards addressed as -1. Group
    // 600 with code 20 was never registered, so there is no interpreter that could take part.
    ConnectDescriptor d;
    std::string address = "127.0.0.2";
    d.lpszAddress = address.data();
    d.wPort = peer.Port();
    d.wInterpreterGroup = 600;
    d.wInterpreter = 20;
    d.wTimeout = 60000;
    d.wRetry = 3;
    d.byLinkType = LINK_PASSTHROUGH;
    d.byParam = 27;
    d.pfnReceive = &Recorder::ReceiveCallback;
    d.pfnStatus = &Recorder::StatusCallback;
    ASSERT_EQ(AddConnectionEx(d), 1);
    ASSERT_EQ(Connect("127.0.0.2", -1), 1);
    INTERPRETER_PACKET p = Request("127.0.0.2", -1, 5, IP_CMD_READ, "RAW\n", 4);
    // The packet names the same link type as the connection it is meant for.
    p.byLinkType = LINK_PASSTHROUGH;
    ASSERT_EQ(SendDataEx(p), 1);
    ASSERT_TRUE(rec.WaitReplies(1));
    EXPECT_EQ(rec.Replies()[0].data, "re:RAW\n");
}

TEST_F(CommLibraryTest, CheckIpAnswersForAnOpenPortAndNotForAClosedOne)
{
    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    EXPECT_EQ(CheckIp(1, "127.0.0.2", peer.Port()), 1);
    // Saved before the peer stops, so the second check asks for the very port that answered a
    // moment ago.
    const uint16_t port = peer.Port();
    peer.Stop();
    EXPECT_EQ(CheckIp(1, "127.0.0.2", port), 0);
    EXPECT_EQ(CheckIp(1, "127.0.0.2", 0), 1); // database server form: resolves and routable
    EXPECT_EQ(CheckIp(1, "localhost", 0), 1);
    EXPECT_EQ(CheckIp(1, "no-such-host.invalid", 0), 0); // does not resolve
    // An empty name and a null one give the same 0 as a host that does not resolve.
    EXPECT_EQ(CheckIp(1, "", 0), 0);
    EXPECT_EQ(CheckIp(1, nullptr, 0), 0);
}

TEST_F(CommLibraryTest, EachScaleKeepsItsOwnConnectionAndReplies)
{
    std::vector<std::unique_ptr<LoopbackPeer>> peers;
    for (int i = 0; i < 4; ++i) {
        const std::string address = "127.0.0." + std::to_string(10 + i);
        peers.push_back(std::make_unique<LoopbackPeer>(
            [address](const std::string& r) { return PeerReply::Text(address + ":" + r); }));
        ASSERT_TRUE(peers.back()->Start(address));
        Add(*peers.back(), int16_t(i + 1));
    }
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(
                Send("127.0.0." + std::to_string(10 + i), int16_t(i + 1), "r" + std::to_string(round) + "\n"),
                1);
    // Three rounds over four connections. The rounds do not wait for replies, so requests queue up
    // on each connection.
    ASSERT_TRUE(rec.WaitReplies(12));
    for (const Reply& r : rec.Replies()) {
        EXPECT_EQ(r.data.substr(0, r.address.size() + 1), r.address + ":");
        EXPECT_EQ(r.packet.nScaleNo, std::stoi(r.address.substr(8)) - 9);
    }
}

} // namespace

namespace {

TEST_F(CommLibraryTest, ConnectRightAfterDisconnectOpensANewLink)
{
    LoopbackPeer peer(Pong);
    ASSERT_TRUE(peer.Start("127.0.0.2"));
    Add(peer, 1);
    ASSERT_EQ(Connect("127.0.0.2", 1), 1);
    // Lets the peer take the first link before it is closed, so that this link is sure to be among
    // those counted.
    ASSERT_TRUE(peer.WaitForAccepted(1, 60s));
    // Connect follows at once while the old link may still be closing. It must open a new link
    // each time and not report success for the one on its way out.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(Disconnect("127.0.0.2", 1), 0);
        ASSERT_EQ(Connect("127.0.0.2", 1), 1);
    }
    ASSERT_TRUE(peer.WaitForAccepted(4, 60s));
    ASSERT_EQ(Send("127.0.0.2", 1, "X\n"), 1);
    ASSERT_TRUE(rec.WaitReplies(1));
    EXPECT_EQ(rec.Replies()[0].data, "re:X\n");
    // One connected state for the first Connect and one for each of the three in the loop,
    // matching the four links the peer accepted.
    EXPECT_EQ(rec.CountState(COMM_STATE_CONNECTED), 4u);
}

} // namespace
