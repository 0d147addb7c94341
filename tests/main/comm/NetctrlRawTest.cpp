// The network control's raw TCP path against raw-path scales on their own loopback addresses: frames to
// one slot or to all, replies split over pieces, the reply counter, resends, closes, entries that are
// finished, and the START and MONITOR timers on a fake clock.
#include "main/comm/Netctrl.h"
#include "platform/DateTime.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/main/comm/NetFakes.h"
#include "tests/peers/RawScale.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace std::chrono_literals;
using namespace rawframe;

const std::string kDelete = "C43F13,0100012C\n";

class NetctrlRawTest : public ::testing::Test {
protected:
    void SetUp() override { plat::Ini::ClearCache(); }

    // A control whose list holds one entry per scale (in order), with the given ports.
    Cnetctrl& Make(const std::vector<std::pair<std::string, uint16_t>>& scales)
    {
        std::string text = "[IPLIST]\n";
        for (size_t i = 0; i < scales.size(); ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "IP%03d", static_cast<int>(i));
            text += std::string(key) + "=" + scales[i].first + ":" + std::to_string(scales[i].second) + "\n";
        }
        const std::string pc = m_dir.Write("VrkPC.ini", "[COMMUNICATION]\nNetwork Type=1\n");
        const std::string oz = m_dir.Write("VozOROV.ini", text);
        plat::Ini::ClearCache();
        m_ctrl = std::make_unique<Cnetctrl>(plat::IniFile(pc), plat::IniFile(oz), m_dir.Path(), lib, &loop);
        m_ctrl->SetView(&view);
        m_ctrl->OnInitDialog();
        return *m_ctrl;
    }
    // Hands a raw frame over as the plug-in does: the bytes, then the 4-byte starting sequence.
    void Raw(int slot, const std::string& frame, int32_t sequence)
    {
        std::vector<char> buf(frame.begin(), frame.end());
        buf.resize(frame.size() + 4);
        std::memcpy(buf.data() + frame.size(), &sequence, 4);
        const std::uintptr_t w = (static_cast<std::uintptr_t>(slot) << 16) | frame.size();
        plat::MessageRouter::Send(m_ctrl->CommandHandle(), WM_NET_COMMAND, w,
                                  reinterpret_cast<std::intptr_t>(buf.data()));
    }
    bool Until(const std::function<bool()>& done) { return loop.RunUntil(done, 60000); }
    size_t Count(const std::string& fn) const { return view.Of(fn).size(); }
    void Tick(unsigned timer)
    {
        plat::MessageRouter::Send(m_ctrl->CommandHandle(), plat::WM_TIMER, timer, 0);
    }
    bool TimerSet(unsigned timer) const { return loop.IsTimerSet(m_ctrl->CommandHandle(), timer); }
    uint8_t Status(int i) const { return m_ctrl->ScaleList()[static_cast<size_t>(i)].status; }

    plat::FakeClock clock{plat::DateTime(2024, 5, 6, 7, 8, 9)};
    nvtest::TempFolder m_dir{"main"};
    plat::PlainEventLoop loop;
    plat::ScopedFakeUi ui;
    FakeLibrary lib;
    FakeView view;
    std::unique_ptr<Cnetctrl> m_ctrl;
};

TEST_F(NetctrlRawTest, AFrameForOneSlotConnectsSendsAndReportsTheReply)
{
    RawScale scale;
    ASSERT_TRUE(scale.Start("127.0.0.2"));
    Cnetctrl& c = Make({{"127.0.0.2", scale.Port()}});
    Raw(0, kDelete, 5);
    EXPECT_FALSE(TimerSet(NETCTRL_TIMER_START)); // one slot starts no timer
    EXPECT_FALSE(TimerSet(NETCTRL_TIMER_MONITOR));
    ASSERT_TRUE(Until([&] { return Count("OnSerialResult") == 1; }));
    const ViewCall r = view.Of("OnSerialResult")[0];
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.sequence, 6);
    EXPECT_EQ(r.letter, 'C');
    EXPECT_EQ(r.result, 'O');
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(Status(0), SCALE_STATUS_REPLY);
    EXPECT_EQ(scale.Requests(), std::vector<std::string>{kDelete});
    // Connected and sent at once (2), then the reply (3), reported on row 0.
    std::vector<int> reported;
    for (const ViewCall& s : view.Of("SetNetStatus")) {
        EXPECT_EQ(s.index, 0);
        reported.push_back(s.entry.status);
    }
    EXPECT_EQ(reported, (std::vector<int>{2, 3}));
    EXPECT_TRUE(c.HasSocket(0));
}

TEST_F(NetctrlRawTest, AFrameForAllStartsBothTimersAndReachesEveryScale)
{
    RawScale a, b;
    ASSERT_TRUE(a.Start("127.0.0.2"));
    ASSERT_TRUE(b.Start("127.0.0.3"));
    Make({{"127.0.0.2", a.Port()}, {"127.0.0.3", b.Port()}});
    Raw(255, kDelete, 0);
    EXPECT_TRUE(TimerSet(NETCTRL_TIMER_START));
    EXPECT_TRUE(TimerSet(NETCTRL_TIMER_MONITOR));
    ASSERT_TRUE(Until([&] { return Status(0) == 3 && Status(1) == 3; }));
    EXPECT_EQ(a.Requests().size(), 1u);
    EXPECT_EQ(b.Requests().size(), 1u);
    // No entry at 0 any more: the next START tick stops the timer.
    loop.AdvanceClock(clock, 1000);
    EXPECT_FALSE(TimerSet(NETCTRL_TIMER_START));
    // The entries finish: MONITOR reports them again and then stops.
    plat::MessageRouter::Send(m_ctrl->CommandHandle(), WM_NET_LOCAL_EVENT, 9, 255);
    view.calls.clear();
    loop.AdvanceClock(clock, 2000);
    EXPECT_EQ(Count("SetNetStatus"), 2u);
    EXPECT_FALSE(TimerSet(NETCTRL_TIMER_MONITOR));
}

TEST_F(NetctrlRawTest, RepliesSplitOverPiecesAndTheReplyCounter)
{
    RawScale scale;
    ASSERT_TRUE(scale.Start("127.0.0.2"));
    scale.AnswerSplit(Data('R', 5, "abc") + Result('W', 1, 'E', "5"), {3, 4, 6});
    scale.Answer(Result('W', 1, 'O', "0") + Write('i', 2, "1F", "2", "xy"));
    Cnetctrl& c = Make({{"127.0.0.2", scale.Port()}});
    Raw(0, kDelete, 5);
    ASSERT_TRUE(Until([&] { return Count("OnSerialResult") == 1; }));
    const auto data = view.Of("OnSerialDataRecv");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].letter, 'R');
    EXPECT_EQ(data[0].data, "abc");
    EXPECT_EQ(view.Of("OnSerialResult")[0].sequence, 5); // W with E leaves the counter where it was
    c.Resend(0);
    ASSERT_TRUE(Until([&] { return Count("OnSerialResult") == 2 && Count("CallCodeWrite") == 1; }));
    EXPECT_EQ(view.Of("OnSerialResult")[1].sequence, 6); // with O it is one higher
    const ViewCall w = view.Of("CallCodeWrite")[0];
    EXPECT_EQ(w.number, 2);
    EXPECT_EQ(w.addressValue, 0x1F);
    EXPECT_EQ(w.value, 2);
    EXPECT_EQ(w.data, "xy");
    EXPECT_EQ(scale.Requests().size(), 2u);
}

TEST_F(NetctrlRawTest, ResultE254MakesTheViewResend)
{
    RawScale scale;
    ASSERT_TRUE(scale.Start("127.0.0.2"));
    scale.Answer(Result('R', 1, 'E', "FE"));
    Cnetctrl& c = Make({{"127.0.0.2", scale.Port()}});
    view.onResult = [&](int slot, int, char, char result, int value) {
        if (result == 'E' && value == 254)
            c.Resend(slot); // what the view does for this result
    };
    Raw(0, kDelete, 1);
    ASSERT_TRUE(Until([&] { return scale.Requests().size() == 2 && Count("OnSerialResult") == 2; }));
    EXPECT_EQ(scale.Requests()[1], kDelete);
}

TEST_F(NetctrlRawTest, FinishedEntriesGetNoFrameNotEvenFromResend)
{
    // Two scales on one address (a list names a scale once: two ports).
    RawScale scale, other;
    ASSERT_TRUE(scale.Start("127.0.0.2"));
    ASSERT_TRUE(other.Start("127.0.0.2"));
    Cnetctrl& c = Make({{"127.0.0.2", scale.Port()}, {"127.0.0.2", other.Port()}});
    ASSERT_EQ(c.ScaleList().size(), 2u);
    c.ScaleList()[0].status = SCALE_STATUS_FINISHED;
    c.ScaleList()[1].status = SCALE_STATUS_NOT_SELECTED;
    Raw(0, kDelete, 1);
    Raw(1, kDelete, 1);
    c.Resend(0);
    c.Resend(1);
    loop.RunUntilIdle();
    EXPECT_FALSE(c.HasSocket(0));
    EXPECT_FALSE(c.HasSocket(1));
    EXPECT_EQ(scale.Peer().ConnectionsAccepted(), 0u);
    EXPECT_EQ(other.Peer().ConnectionsAccepted(), 0u);
    // A slot beyond the list: nothing; a notice for a slot above 99: "Over SID".
    Raw(7, kDelete, 1);
    plat::MessageRouter::Send(c.CommandHandle(), plat::WM_TCP_RECEIVE, 0, 100);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Over SID"});
}

TEST_F(NetctrlRawTest, StartTimerMarksScalesThatNeverConnectedAndRetriesFailedOnes)
{
    RawScale up;
    ASSERT_TRUE(up.Start("127.0.0.2"));
    uint16_t closed;
    {
        RawScale gone;
        ASSERT_TRUE(gone.Start("127.0.0.3"));
        closed = gone.Port();
    }
    Cnetctrl& c = Make({{"127.0.0.2", up.Port()}, {"127.0.0.3", closed}});
    // Three START ticks before any connect notice was handled: both entries are still at 0 -> 6.
    Raw(255, kDelete, 0);
    Tick(NETCTRL_TIMER_START);
    Tick(NETCTRL_TIMER_START);
    EXPECT_TRUE(TimerSet(NETCTRL_TIMER_START));
    EXPECT_EQ(Status(0), SCALE_STATUS_READY);
    Tick(NETCTRL_TIMER_START);
    EXPECT_FALSE(TimerSet(NETCTRL_TIMER_START));
    EXPECT_EQ(Status(0), SCALE_STATUS_NO_ANSWER);
    EXPECT_EQ(Status(1), SCALE_STATUS_NO_ANSWER);
    // The notices then arrive: the open scale connects and gets its frame, the closed one fails (5).
    ASSERT_TRUE(
        Until([&] { return Status(0) == SCALE_STATUS_REPLY && Status(1) == SCALE_STATUS_CONNECT_FAILED; }));

    // A new frame for all, while the first scale's connection is pending (0): on the third tick the
    // failed entry goes back to 0 and is tried again, and the pending one is given up (6).
    c.ScaleList()[0].status = SCALE_STATUS_READY;
    Raw(255, kDelete, 0);
    EXPECT_EQ(Status(1), SCALE_STATUS_CONNECT_FAILED); // a failed entry is left to the timer
    EXPECT_FALSE(c.HasSocket(1));
    Tick(NETCTRL_TIMER_START);
    Tick(NETCTRL_TIMER_START);
    EXPECT_EQ(Status(1), SCALE_STATUS_CONNECT_FAILED);
    Tick(NETCTRL_TIMER_START);
    EXPECT_EQ(Status(0), SCALE_STATUS_NO_ANSWER);
    EXPECT_EQ(Status(1), SCALE_STATUS_READY);
    EXPECT_TRUE(c.HasSocket(1)); // connecting again
    ASSERT_TRUE(Until([&] { return Status(1) == SCALE_STATUS_CONNECT_FAILED; }));
}

TEST_F(NetctrlRawTest, StartTimerRunsOnTheClock)
{
    RawScale up;
    ASSERT_TRUE(up.Start("127.0.0.2"));
    Make({{"127.0.0.2", up.Port()}});
    SCOPED_TRACE("periods from the frame");
    m_ctrl->SetPeriods(500, 700);
    Raw(255, kDelete, 0);
    EXPECT_EQ(loop.NextTimerDue(), plat::Clock::NowMs() + 500);
    ASSERT_TRUE(Until([&] { return Status(0) == SCALE_STATUS_REPLY; }));
    loop.AdvanceClock(clock, 499);
    EXPECT_TRUE(TimerSet(NETCTRL_TIMER_START));
    loop.AdvanceClock(clock, 1); // no entry at 0: the tick stops the timer
    EXPECT_FALSE(TimerSet(NETCTRL_TIMER_START));
    EXPECT_TRUE(TimerSet(NETCTRL_TIMER_MONITOR));
}

TEST_F(NetctrlRawTest, MonitorResendsAfterTwoSilentPeriods)
{
    RawScale scale;
    ASSERT_TRUE(scale.Start("127.0.0.2"));
    scale.StaySilent(2);
    Make({{"127.0.0.2", scale.Port()}});
    Raw(255, kDelete, 0);
    ASSERT_TRUE(Until([&] { return Status(0) == SCALE_STATUS_SENDING && scale.Requests().size() == 1; }));
    Tick(NETCTRL_TIMER_MONITOR);
    loop.RunUntilIdle();
    EXPECT_EQ(scale.Requests().size(), 1u); // one silent period is not enough
    Tick(NETCTRL_TIMER_MONITOR);
    ASSERT_TRUE(scale.Peer().WaitForRequests(2, 60s));
    Tick(NETCTRL_TIMER_MONITOR);
    Tick(NETCTRL_TIMER_MONITOR);
    ASSERT_TRUE(scale.Peer().WaitForRequests(3, 60s)); // the default answer this time
    ASSERT_TRUE(Until([&] { return Status(0) == SCALE_STATUS_REPLY; }));
}

TEST_F(NetctrlRawTest, MonitorGivesASilentScaleUpAfterTwoResendsAndStops)
{
    RawScale scale;
    ASSERT_TRUE(scale.Start("127.0.0.2"));
    scale.SetDefault(""); // never answers
    Make({{"127.0.0.2", scale.Port()}});
    Raw(255, kDelete, 0);
    ASSERT_TRUE(Until([&] { return Status(0) == SCALE_STATUS_SENDING && scale.Requests().size() == 1; }));
    int periods = 0;
    for (; periods < 30 && TimerSet(NETCTRL_TIMER_MONITOR); ++periods) {
        loop.AdvanceClock(clock, 2000);
        loop.RunUntilIdle();
    }
    EXPECT_FALSE(TimerSet(NETCTRL_TIMER_MONITOR));
    EXPECT_LE(periods, 7);
    EXPECT_EQ(Status(0), SCALE_STATUS_NOT_SELECTED); // ended, failed
    EXPECT_FALSE(m_ctrl->HasSocket(0));
    EXPECT_EQ(view.Of("SetNetStatus").back().entry.status, SCALE_STATUS_NOT_SELECTED);
    ASSERT_TRUE(scale.Peer().WaitForRequests(3, 60s));
    EXPECT_EQ(scale.Requests().size(), 3u); // the frame and NETCTRL_MONITOR_RESENDS resends
}

TEST_F(NetctrlRawTest, BytesOfAReplacedSocketNeverReachTheNewConnection)
{
    // The scale answers with two replies in one burst; the first makes the plug-in hand over a new
    // frame for every scale, which replaces the slot's socket: the rest of the burst belongs to the
    // old connection and is dropped, not parsed as the new connection's reply.
    RawScale scale;
    ASSERT_TRUE(scale.Start("127.0.0.2"));
    scale.Answer(Command(1, "O0") + Command(2, "O7"));
    scale.SetDefault(""); // the new connection's request gets no answer
    Cnetctrl& c = Make({{"127.0.0.2", scale.Port()}});
    bool handedOver = false;
    view.onResult = [&](int, int, char, char, int) {
        if (!handedOver) {
            handedOver = true;
            Raw(255, kDelete, 0);
        }
    };
    Raw(0, kDelete, 0);
    ASSERT_TRUE(Until([&] { return handedOver && scale.Requests().size() == 2; }));
    loop.RunUntilIdle();
    const auto results = view.Of("OnSerialResult");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value, 0);
    EXPECT_TRUE(c.HasSocket(0));
    EXPECT_NE(Status(0), SCALE_STATUS_REPLY); // the new connection has had no reply
}

TEST_F(NetctrlRawTest, ACloseSetsReadyAndDropsTheSocket)
{
    RawScale scale;
    ASSERT_TRUE(scale.Start("127.0.0.2"));
    scale.CloseOnNext();
    Cnetctrl& c = Make({{"127.0.0.2", scale.Port()}});
    Raw(0, kDelete, 0);
    ASSERT_TRUE(Until([&] { return !c.HasSocket(0) && scale.Requests().size() == 1; }));
    EXPECT_EQ(Status(0), SCALE_STATUS_READY);
    EXPECT_EQ(view.Of("SetNetStatus").back().entry.status, SCALE_STATUS_READY);
}

TEST_F(NetctrlRawTest, AnEntryConnectedByTheLibraryGetsASocketFirstAndLongFramesStayWhole)
{
    RawScale scale;
    ASSERT_TRUE(scale.Start("127.0.0.2"));
    Cnetctrl& c = Make({{"127.0.0.2", scale.Port()}});
    c.ScaleList()[0].status = SCALE_STATUS_REPLY; // from the library path: this path has no socket
    const std::string longFrame = "C43F13," + std::string(3000, '7') + "\n";
    Raw(0, longFrame, 0);
    ASSERT_TRUE(Until([&] { return scale.Requests().size() == 1; }));
    EXPECT_EQ(scale.Requests()[0], longFrame);
    EXPECT_EQ(c.KeptFrame(0).size(), longFrame.size());
    ASSERT_TRUE(Until([&] { return Count("OnSerialResult") == 1; }));
    c.Resend(0);
    ASSERT_TRUE(Until([&] { return scale.Requests().size() == 2; }));
    EXPECT_EQ(scale.Requests()[1], longFrame);
}

} // namespace
