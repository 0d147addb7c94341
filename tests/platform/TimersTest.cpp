// Timers of the message router on a fake clock: due order, repeat, replace, kill, catching up.
#include "platform/DateTime.h"
#include "platform/EventLoop.h"
#include "platform/MessageRouter.h"
#include "platform/TimerQueue.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace plat;

namespace {

// Timers are set on named targets and run against a clock that moves only when a test moves it, so
// the expected times are exact. Each firing is written down as text with target, id and elapsed
// time, and comparing the whole list checks order, count and moment together. AdvanceClock steps
// through the due times on its way, while moving the clock directly leaves the loop behind until
// RunPending. The clock member has to stay above the start time, which is read from it during
// construction.
class TimersTest : public ::testing::Test {
protected:
    FakeClock clock{DateTime(2024, 5, 6, 7, 8, 9)};
    PlainEventLoop loop;
    std::vector<std::string> fired; // "<target>:<id>@<ms since start>"
    std::int64_t start = Clock::NowMs();

    MessageTarget MakeTarget(const std::string& name, std::function<void(unsigned id)> also = {})
    {
        return MessageTarget(
            [this, name, also](unsigned msg, std::uintptr_t w, std::intptr_t) -> std::intptr_t {
                if (msg == WM_TIMER) {
                    fired.push_back(name + ":" + std::to_string(w) + "@" +
                                    std::to_string(Clock::NowMs() - start));
                    // The firing is recorded first, so a handler that kills its own timer still
                    // leaves its entry.
                    if (also)
                        also(static_cast<unsigned>(w));
                }
                return 0;
            },
            &loop);
    }
};

using Fired = std::vector<std::string>;

TEST_F(TimersTest, TimersRepeatAndRunInDueOrder)
{
    MessageTarget a = MakeTarget("a"), b = MakeTarget("b");
    MessageRouter::SetTimer(a.handle(), 1, 100);
    MessageRouter::SetTimer(b.handle(), 2, 30);
    MessageRouter::SetTimer(a.handle(), 3, 60);
    loop.AdvanceClock(clock, 99);
    // Both timers are due at 60. a:3 has waited since 0 and b:2 only since its run at 30, and the
    // longer wait goes first.
    EXPECT_EQ(fired, (Fired{"b:2@30", "a:3@60", "b:2@60", "b:2@90"}));
    fired.clear();
    loop.AdvanceClock(clock, 21);
    EXPECT_EQ(fired, (Fired{"a:1@100", "a:3@120", "b:2@120"}));
}

TEST_F(TimersTest, NothingRunsBeforeItIsDue)
{
    MessageTarget a = MakeTarget("a");
    MessageRouter::SetTimer(a.handle(), 1, 3000);
    loop.AdvanceClock(clock, 2999);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(loop.NextTimerDue(), start + 3000);
    loop.AdvanceClock(clock, 1);
    EXPECT_EQ(fired, (Fired{"a:1@3000"}));
}

TEST_F(TimersTest, SettingAnIdAgainReplacesIt)
{
    MessageTarget a = MakeTarget("a");
    MessageRouter::SetTimer(a.handle(), 1, 100);
    loop.AdvanceClock(clock, 50);
    // Set at 0 and again at 50, the timer is due at 150 instead of 100: nothing has run at 149,
    // and the next millisecond brings it.
    MessageRouter::SetTimer(a.handle(), 1, 100); // counts again from now
    loop.AdvanceClock(clock, 99);
    EXPECT_TRUE(fired.empty());
    loop.AdvanceClock(clock, 1);
    EXPECT_EQ(fired, (Fired{"a:1@150"}));
    MessageRouter::SetTimer(a.handle(), 1, 20); // a new interval
    loop.AdvanceClock(clock, 40);
    EXPECT_EQ(fired, (Fired{"a:1@150", "a:1@170", "a:1@190"}));
}

TEST_F(TimersTest, KillStopsOnlyThatTimerAndTheHandlerMayKillItself)
{
    // The lambda refers to the variable being initialised here. That works because it is called
    // only when a timer fires, long after the handle exists.
    MessageTarget once =
        MakeTarget("once", [&](unsigned id) { MessageRouter::KillTimer(once.handle(), id); });
    MessageTarget a = MakeTarget("a");
    MessageRouter::SetTimer(once.handle(), 1075, 3000);
    MessageRouter::SetTimer(a.handle(), 1, 1000);
    MessageRouter::SetTimer(a.handle(), 2, 1000);
    EXPECT_TRUE(MessageRouter::KillTimer(a.handle(), 2));
    EXPECT_FALSE(MessageRouter::KillTimer(a.handle(), 2));
    EXPECT_FALSE(MessageRouter::KillTimer(a.handle(), 99));
    loop.AdvanceClock(clock, 7000);
    EXPECT_EQ(fired, (Fired{"a:1@1000", "a:1@2000", "once:1075@3000", "a:1@3000", "a:1@4000", "a:1@5000",
                            "a:1@6000", "a:1@7000"}));
    EXPECT_FALSE(loop.IsTimerSet(once.handle(), 1075));
}

TEST_F(TimersTest, ALateLoopRunsAMissedTimerOnceAndCountsOnFromNow)
{
    MessageTarget a = MakeTarget("a");
    MessageRouter::SetTimer(a.handle(), 1, 100);
    clock.AdvanceMs(1050); // the loop did not run for a while
    loop.RunPending();
    // The due times 100 to 1000 all passed unseen, yet there is one run, at 1050. The next is 1050
    // + 100 = 1150, not 1100 as the old rhythm would give.
    EXPECT_EQ(fired, (Fired{"a:1@1050"}));
    loop.AdvanceClock(clock, 100);
    EXPECT_EQ(fired, (Fired{"a:1@1050", "a:1@1150"}));
}

TEST_F(TimersTest, TimerQueueOrdersTiesBySettingOrderAndKeepsTheMinimumInterval)
{
    TimerQueue q;
    // The queue reads no clock: the last argument is the current time, and PopDue is likewise told
    // what time it is.
    q.Set(1, 5, 100, 0);
    q.Set(2, 5, 100, 0);
    q.Set(1, 4, 0, 0); // shorter than the minimum
    EXPECT_EQ(q.NextDue(), TimerQueue::kMinimumMs);
    auto f = q.PopDue(100);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->id, 4u);
    f = q.PopDue(100);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->handle, 1);
    EXPECT_EQ(f->id, 5u);
    f = q.PopDue(100);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->handle, 2);
    // Popping a timer sets it again, counted from the time given, so at 100 each of the three has
    // run once and none is due.
    EXPECT_FALSE(q.PopDue(100));
    // KillAll takes both timers of handle 1 and leaves handle 2, whose timer is still set after
    // having been popped.
    q.KillAll(1);
    EXPECT_FALSE(q.IsSet(1, 4));
    EXPECT_TRUE(q.IsSet(2, 5));
}

} // namespace
