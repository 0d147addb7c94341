// The FTP item exchange through the communication library: the file commands go from the exchange
// through the library (ROREVED.so) and an interpreter installed under the MV interpreter's file name
// (the fake interpreter: the MV protocol is the maker's) over TCP to packet-level MV2600 scales on
// 127.0.0.2 and 127.0.0.3, whose FTP services are pyftpdlib on the same addresses. The library's
// replies arrive on its own thread and are handed to the exchange on the test's thread, as the host
// posts them to its user-interface thread.
#include "common/include/CommLibrary.h"
#include "tests/Orlenta/exchange/ExchangeFixture.h"
#include "tests/peers/Mv2600Peer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

using namespace exchangetest;
using namespace std::chrono_literals;

namespace {

// What the library delivered (its callbacks carry no context, so one object per program).
struct Delivered {
    struct Copy {
        INTERPRETER_PACKET packet;
        std::string address, data;
    };
    std::mutex m;
    std::condition_variable cv;
    std::deque<Copy> replies;
    std::vector<std::pair<std::string, uint16_t>> states;

    static Delivered& Get()
    {
        static Delivered d;
        return d;
    }
    static int OnReply(INTERPRETER_PACKET p)
    {
        Delivered& d = Get();
        Copy c{p, p.lpszAddress ? p.lpszAddress : "", {}};
        if (p.lpData && p.wDataLength)
            c.data.assign(static_cast<const char*>(p.lpData), p.wDataLength);
        std::lock_guard lock(d.m);
        d.replies.push_back(std::move(c));
        d.cv.notify_all();
        return 1;
    }
    static int OnState(int16_t, const char* address, int32_t, int32_t, int32_t, const uint16_t* state)
    {
        Delivered& d = Get();
        std::lock_guard lock(d.m);
        d.states.emplace_back(address ? address : "", state ? *state : 0);
        d.cv.notify_all();
        return 1;
    }
    bool WaitState(const std::string& address, uint16_t state)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 60s, [&] {
            for (const auto& s : states)
                if (s.first == address && s.second == state)
                    return true;
            return false;
        });
    }
    // The next reply, handed to `exchange` on this thread; false when none came.
    bool Deliver(CPluExchange& exchange, int* result = nullptr)
    {
        Copy c;
        {
            std::unique_lock lock(m);
            if (!cv.wait_for(lock, 60s, [&] { return !replies.empty(); }))
                return false;
            c = std::move(replies.front());
            replies.pop_front();
        }
        c.data.resize(std::max<std::size_t>(c.data.size(), 8192), '\0');
        c.packet.lpszAddress = c.address.c_str();
        c.packet.lpData = c.data.data();
        const int r = exchange.CodeCommandRecv(c.packet);
        if (result)
            *result = r;
        return true;
    }
    bool NoReplies()
    {
        std::lock_guard lock(m);
        return replies.empty();
    }
    void Reset()
    {
        std::lock_guard lock(m);
        replies.clear();
        states.clear();
    }
};

class Mv2600Stack : public ExchangeTest {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        CloseCommLibrary();
        Delivered::Get().Reset();
        ASSERT_NE(SetCommLibrary(COMM_KIND_TCPIP, "ZEVTCPIP.DLL", 1), 0);
        // The MV interpreter's file, for the MV2600's code.
        const std::string mv = m_dir.Path("program/MVInterpreter.so");
        std::filesystem::create_directories(m_dir.Path("program"));
        std::filesystem::copy_file(std::string(NV_TEST_DIR) + "/FakeInterpreter.so", mv);
        ASSERT_EQ(AddInterpreter(100, 2600, m_dir.Path("program/MVInterpreter.dll").c_str()), 1);
        m_host.onRequest = [](const INTERPRETER_PACKET& p) { EXPECT_EQ(SendDataEx(p), 1); };
    }
    void TearDown() override
    {
        CloseCommLibrary();
        Delivered::Get().Reset();
    }

    // A scale: its MV2600 side on `host` (serving the FTP root of that address) and its connection.
    Mv2600Peer& AddScale(const std::string& host, int number, uint16_t timeoutMs = 60000, uint16_t retry = 0)
    {
        m_scales.push_back(std::make_unique<Mv2600Peer>(ScaleRoot(host)));
        Mv2600Peer& peer = *m_scales.back();
        EXPECT_TRUE(peer.Start(host));
        ConnectDescriptor d;
        d.nConnectNo = static_cast<int16_t>(number);
        std::string address = host;
        d.lpszAddress = address.data();
        d.wPort = peer.Port();
        d.wInterpreterGroup = 100;
        d.wInterpreter = 2600;
        d.wTimeout = timeoutMs;
        d.wRetry = retry;
        d.byLinkType = LINK_TCPIP;
        d.byBaudCode = 1;
        d.byParam = 10;
        d.pfnReceive = &Delivered::OnReply;
        d.pfnStatus = &Delivered::OnState;
        EXPECT_EQ(AddConnectionEx(d), 1);
        EXPECT_EQ(Connect(host.c_str(), number), 1);
        return peer;
    }

    Delivered& m_delivered = Delivered::Get();
    std::vector<std::unique_ptr<Mv2600Peer>> m_scales;
};

TEST_F(Mv2600Stack, DownloadToTwoScalesOneLoginFailing)
{
    StartScales({{"127.0.0.2"}, {"127.0.0.3", 0}});
    Mv2600Peer& a = AddScale("127.0.0.2", 1);
    Mv2600Peer& b = AddScale("127.0.0.3", 2);
    ASSERT_TRUE(m_exchange.WritePluTextFile(kPluTextDownload, From({Record(1, "Apple", "grown\r\nlocally"),
                                                                    Record(2, "Pear"), Record(3, "Fig")})));
    const std::string written = nvtest::ReadFile(Local(m_exchange.ItemFileName()));
    EXPECT_TRUE(m_exchange.StartScale(kFtpDownload, "127.0.0.2", 1));
    EXPECT_FALSE(m_exchange.StartScale(kFtpDownload, "127.0.0.3", 2));

    int handled = 0;
    ASSERT_TRUE(m_delivered.Deliver(m_exchange, &handled));
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(m_ends.ends, (std::vector<End>{{"EndScaleTransfer", "127.0.0.2", 1, kClassFileDone}}));
    // The scale loaded exactly the file written: line 1 and every line after it.
    EXPECT_EQ(a.Names(), std::vector<std::string>{"PLU_10.0.0.9_240506070809.txt"});
    EXPECT_EQ(a.LoadedHeader(), "1.0|3|4|949");
    std::string loaded = a.LoadedHeader() + "\r\n";
    for (const std::string& line : a.LoadedLines())
        loaded += line + "\r\n";
    EXPECT_EQ(loaded, written);
    EXPECT_EQ(b.Requests(), 0u) << "the scale whose login failed gets no file command";
    EXPECT_EQ(m_host.reports.back(), (Report{1, kCodeFtpConnectFailed, 0, "127.0.0.3", 2}));
}

TEST_F(Mv2600Stack, DeleteAllAndResultCodes)
{
    struct Case {
        Mv2600Peer::Next next;
        int wantClass;
    };
    const Case cases[] = {
        {Mv2600Peer::Next::Load, kClassFileDone},
        {Mv2600Peer::Next::Refuse, kClassFileFailed},
        {Mv2600Peer::Next::Busy, kClassBusy},
    };
    StartScales({{"127.0.0.2"}});
    Mv2600Peer& a = AddScale("127.0.0.2", 1);
    for (const Case& c : cases) {
        m_ends.ends.clear();
        a.Expect(c.next);
        ASSERT_TRUE(m_exchange.WritePluTextFile(kPluTextDeleteAll, {}));
        ASSERT_TRUE(m_exchange.StartScale(kFtpDeleteAll, "127.0.0.2", 1));
        ASSERT_TRUE(m_delivered.Deliver(m_exchange));
        EXPECT_EQ(m_ends.ends, (std::vector<End>{{"EndScaleDelete", "127.0.0.2", 1, c.wantClass}}));
    }
    EXPECT_EQ(a.LoadedLines(), std::vector<std::string>{"11|1.0.1.0"});
    EXPECT_EQ(a.LoadedHeader(), "1.0|5|1|949");
}

TEST_F(Mv2600Stack, UploadGetsTheScalesFile)
{
    StartScales({{"127.0.0.2"}});
    Mv2600Peer& a = AddScale("127.0.0.2", 1);
    a.Expect(Mv2600Peer::Next::Write);
    a.SetItemsToWrite("1.0|3|2|949\r\n11|1.0.1.0|1|7|1|250|Melon\r\n11|1.0.1.0|1|8|1|90|Lime||\r\n");
    ASSERT_TRUE(m_exchange.StartUpload("127.0.0.2", 1));
    ASSERT_TRUE(m_delivered.Deliver(m_exchange));
    ASSERT_EQ(m_stored.size(), 2u);
    EXPECT_EQ(m_stored[0].fields.at(10), "Melon");
    EXPECT_EQ(m_stored[0].fields.at(11), "250");
    EXPECT_EQ(m_stored[1].PluNumber(), 8);
    EXPECT_EQ(m_stored[1].fields.at(31), "");
    EXPECT_EQ(m_ends.ends, (std::vector<End>{{"EndSingleTransfer", "127.0.0.2", 1, kClassFileDone}}));
    ASSERT_EQ(a.Names().size(), 1u);
    EXPECT_FALSE(Exists(OnScale("127.0.0.2", "PLU/Get/" + a.Names()[0]))) << "fetched, then deleted there";
    EXPECT_FALSE(Exists(Local(a.Names()[0])));
}

TEST_F(Mv2600Stack, AScaleThatGoesSilentOrDropsEndsInALibraryStateAndNothingChanges)
{
    struct Case {
        const char* host;
        Mv2600Peer::Next next;
        uint16_t state;
    };
    const Case cases[] = {
        {"127.0.0.2", Mv2600Peer::Next::Silent, COMM_STATE_NO_REPLY},
        {"127.0.0.3", Mv2600Peer::Next::Drop, COMM_STATE_LOST},
    };
    StartScales({{"127.0.0.2"}, {"127.0.0.3"}});
    int number = 1;
    for (const Case& c : cases) {
        Mv2600Peer& peer = AddScale(c.host, number, 3000, 0);
        peer.Expect(c.next);
        peer.SetItemsToWrite("1.0|3|1|949\r\n11|1.0.1.0|1|7|1|250|Melon\r\n");
        ASSERT_TRUE(m_exchange.StartUpload(c.host, number));
        ASSERT_TRUE(peer.WaitForRequests(1));
        m_clock.AdvanceMs(3000); // the reply time-out passes on the library's clock
        EXPECT_TRUE(m_delivered.WaitState(c.host, c.state)) << c.host;
        EXPECT_TRUE(m_delivered.NoReplies());
        // The scale list ends the transfer on that state (through the engine); the exchange has
        // stored nothing and fetched nothing.
        EXPECT_TRUE(m_stored.empty());
        EXPECT_TRUE(m_ends.ends.empty());
        EXPECT_FALSE(Exists(Local(m_exchange.ReceivedFileName())));
        m_exchange.EndExchange();
        ++number;
    }
}

} // namespace
