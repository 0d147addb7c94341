// The message router on a plain event loop: Send/Post ordering across threads, inline Send on the
// loop thread, dropped messages to destroyed targets, released senders.
#include "platform/MessageRouter.h"
#include "platform/EventLoop.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace plat;

namespace {

// Drives the message router through a fixture whose event loop runs on the test thread, so a
// posted message waits until the test calls RunPending, RunUntil, RunUntilIdle or PumpMessages.
// Recorder targets append what they get to the shared `seen` list under a mutex, and the tests
// compare its order, values and thread with what was sent. Worker threads send while the test
// thread pumps; a blocking Send returns once the loop has handled it, or once its target or loop
// is gone. Tests with such a waiting sender therefore pump or destroy first and join the thread
// afterwards.
constexpr unsigned WM_ITEM = WM_USER + 1;
constexpr unsigned WM_QUERY = WM_USER + 2;

// The thread id is kept so that a test can tell the handler ran on the loop's thread and not on
// the sender's.
struct Record {
    unsigned msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::thread::id thread;
};

class MessageRouterTest : public ::testing::Test {
protected:
    // Created on the test thread, which makes that thread the loop thread. The targets are locals
    // of the test bodies, so they are gone before the loop is.
    PlainEventLoop loop;
    std::mutex mutex;
    std::vector<Record> seen;

    // A target that records what it gets; WM_QUERY answers how many messages it saw before.
    MessageTarget MakeRecorder()
    {
        return MessageTarget(
            [this](unsigned msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
                std::lock_guard<std::mutex> lock(mutex);
                seen.push_back({msg, w, l, std::this_thread::get_id()});
                // The reply is this message's index in `seen` plus 1000: a first query answers
                // 1000, one stored at seen[5] answers 1005. The offset keeps a handler's answer
                // apart from the 0 a dropped send returns.
                return msg == WM_QUERY ? static_cast<std::intptr_t>(seen.size() - 1) + 1000 : 0;
            },
            &loop);
    }

    // Takes the lock because RunUntil conditions and tests ask for the count while workers may
    // exist. The tests read `seen` itself without it, on the loop thread, when no handler can be
    // running.
    std::size_t SeenCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }

    // Waits (bounded) until work is queued on the loop by another thread.
    void WaitQueued(std::size_t n)
    {
        // Gives up after 20000 rounds of 1 ms, so a sender that never queues fails the test
        // instead of hanging it.
        for (int i = 0; i < 20000 && loop.QueuedCount() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(loop.QueuedCount(), n);
    }
};

TEST_F(MessageRouterTest, FirstLoopIsMainAndTargetsJoinIt)
{
    EXPECT_EQ(EventLoop::Main(), &loop);
    // No loop is passed here, so the target falls to the main loop; the recorders name theirs.
    MessageTarget t([](unsigned, std::uintptr_t, std::intptr_t) -> std::intptr_t { return 5; });
    EXPECT_EQ(MessageRouter::LoopOf(t.handle()), &loop);
    EXPECT_NE(t.handle(), 0);
    MessageTarget u([](unsigned, std::uintptr_t, std::intptr_t) -> std::intptr_t { return 6; });
    EXPECT_NE(u.handle(), t.handle());
}

TEST_F(MessageRouterTest, SendOnLoopThreadRunsInlineAndPostWaitsForTheLoop)
{
    MessageTarget target = MakeRecorder();
    // The caller is already on the loop thread, so the handler runs inside Send. Nothing is
    // queued, and with `seen` empty before it the answer is 1000.
    EXPECT_EQ(MessageRouter::Send(target.handle(), WM_QUERY, 1, -2), 1000);
    ASSERT_EQ(SeenCount(), 1u);
    EXPECT_EQ(seen[0].wParam, 1u);
    EXPECT_EQ(seen[0].lParam, -2);
    EXPECT_EQ(loop.QueuedCount(), 0u);

    // seen[0] holds the query, so the posted values 1 to 3 land at the indexes 1 to 3.
    for (std::uintptr_t i = 1; i <= 3; ++i)
        EXPECT_TRUE(MessageRouter::Post(target.handle(), WM_ITEM, i, 0));
    EXPECT_EQ(SeenCount(), 1u);
    EXPECT_EQ(loop.RunPending(), 3u);
    ASSERT_EQ(SeenCount(), 4u);
    for (std::uintptr_t i = 1; i <= 3; ++i)
        EXPECT_EQ(seen[i].wParam, i);
}

TEST_F(MessageRouterTest, WorkersPostAndSendInOrderOnTheLoopThread)
{
    MessageTarget target = MakeRecorder();
    const Handle h = target.handle();
    constexpr int kWorkers = 4, kPosts = 200;
    std::atomic<int> finished{0};
    std::vector<std::intptr_t> replies(kWorkers);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            // wParam counts this worker's posts from 1 and lParam names the worker, so the
            // interleaved stream can be taken apart again below.
            for (int i = 1; i <= kPosts; ++i)
                MessageRouter::Post(h, WM_ITEM, static_cast<std::uintptr_t>(i), w);
            // Blocks until the loop thread has answered. The reply is stored before `finished`
            // goes up, so it is there when the loop stops running.
            replies[w] = MessageRouter::Send(h, WM_QUERY, 0, w);
            ++finished;
        });
    }
    // The loop must run before the joins: the workers sit in Send until this thread handles their
    // query, and joining first would deadlock.
    ASSERT_TRUE(loop.RunUntil([&] { return finished == kWorkers; }));
    for (auto& t : workers)
        t.join();

    ASSERT_EQ(SeenCount(), static_cast<std::size_t>(kWorkers * (kPosts + 1)));
    // Holds the wParam expected next from each worker. Workers may interleave freely, but each
    // one's own posts must arrive as 1, 2, 3 and so on.
    std::vector<int> next(kWorkers, 1);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Record& r = seen[i];
        EXPECT_EQ(r.thread, std::this_thread::get_id());
        const int w = static_cast<int>(r.lParam);
        if (r.msg == WM_ITEM) {
            EXPECT_EQ(r.wParam, static_cast<std::uintptr_t>(next[w])) << "worker " << w;
            ++next[w];
        } else {
            // The send came after all of this worker's posts, and the reply is the handler's.
            EXPECT_EQ(next[w], kPosts + 1) << "worker " << w;
            // The handler answered with the number of messages before it, which is the query's own
            // index i.
            EXPECT_EQ(replies[w], static_cast<std::intptr_t>(i) + 1000);
        }
    }
}

TEST_F(MessageRouterTest, SendFromHandlerToAnotherTargetNestsInline)
{
    MessageTarget inner = MakeRecorder();
    const Handle innerHandle = inner.handle();
    // The outer handler runs on the loop thread, so its Send must run inline; if it were queued,
    // the loop would wait for itself. The inner recorder answers 1000 and the outer one adds 1.
    MessageTarget outer(
        [innerHandle](unsigned, std::uintptr_t, std::intptr_t) -> std::intptr_t {
            return MessageRouter::Send(innerHandle, WM_QUERY) + 1;
        },
        &loop);
    std::intptr_t result = 0;
    std::thread worker([&] { result = MessageRouter::Send(outer.handle(), WM_ITEM); });
    ASSERT_TRUE(loop.RunUntil([&] { return SeenCount() == 1; }));
    worker.join();
    EXPECT_EQ(result, 1001);
}

TEST_F(MessageRouterTest, PostCallRunsInOrderWithPostedMessages)
{
    MessageTarget target = MakeRecorder();
    const Handle h = target.handle();
    std::thread worker([&] {
        MessageRouter::Post(h, WM_ITEM, 1);
        std::string owned = "owned by the call";
        // The string is copied into the call, since the worker's own is gone when the loop runs
        // it. Its Send then runs inline between the two posts, giving the wParams 1, 17 and 3.
        MessageRouter::PostCall(h, [h, owned] { MessageRouter::Send(h, WM_ITEM, owned.size()); });
        MessageRouter::Post(h, WM_ITEM, 3);
    });
    // Joining before the loop runs is fine here, as Post and PostCall do not wait. It also puts
    // all three items in the queue before the first is handled.
    worker.join();
    loop.RunUntilIdle();
    ASSERT_EQ(SeenCount(), 3u);
    EXPECT_EQ(seen[0].wParam, 1u);
    EXPECT_EQ(seen[1].wParam, std::string("owned by the call").size());
    EXPECT_EQ(seen[2].wParam, 3u);
    EXPECT_FALSE(MessageRouter::PostCall(0, [] {}));
}

TEST_F(MessageRouterTest, MessagesToDestroyedTargetsAreDropped)
{
    std::size_t calls = 0;
    auto target = std::make_unique<MessageTarget>(
        [&](unsigned, std::uintptr_t, std::intptr_t) -> std::intptr_t {
            return static_cast<std::intptr_t>(++calls);
        },
        &loop);
    const Handle h = target->handle();
    // The message and the timer are set up while the target lives, so its destruction has to
    // discard work that was already accepted.
    EXPECT_TRUE(MessageRouter::Post(h, WM_ITEM));
    ASSERT_TRUE(MessageRouter::SetTimer(h, 1, 10));
    target.reset();
    EXPECT_FALSE(MessageRouter::IsHandle(h));
    EXPECT_FALSE(loop.IsTimerSet(h, 1));
    loop.RunUntilIdle();
    EXPECT_EQ(calls, 0u);
    EXPECT_FALSE(MessageRouter::Post(h, WM_ITEM));
    // The handler would return at least 1, so this 0 can only mean that it was not called.
    EXPECT_EQ(MessageRouter::Send(h, WM_ITEM), 0);
    EXPECT_FALSE(MessageRouter::SetTimer(h, 1, 10));
    EXPECT_EQ(MessageRouter::Send(0, WM_ITEM), 0);
}

TEST_F(MessageRouterTest, WaitingSenderIsReleasedWhenTheTargetGoes)
{
    auto target = std::make_unique<MessageTarget>(MakeRecorder());
    const Handle h = target->handle();
    std::intptr_t result = -1;
    std::thread worker([&] { result = MessageRouter::Send(h, WM_QUERY); });
    // Without this wait the target could go before the worker sends, and the test would only cover
    // a send to a dead handle.
    WaitQueued(1);
    target.reset();
    loop.RunUntilIdle();
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(SeenCount(), 0u);
}

TEST_F(MessageRouterTest, WaitingSenderIsReleasedWhenItsLoopIsDestroyed)
{
    auto other = std::make_unique<PlainEventLoop>();
    bool called = false;
    // Registered directly, with no MessageTarget to end it, so that the loop's destruction alone
    // has to drop the handle and release the sender.
    Handle h = MessageRouter::Register(
        [&](unsigned, std::uintptr_t, std::intptr_t) -> std::intptr_t {
            called = true;
            return 1;
        },
        other.get());
    std::intptr_t result = -1;
    std::thread worker([&] { result = MessageRouter::Send(h, WM_QUERY); });
    // Waits by hand because WaitQueued watches the fixture's loop, not this one.
    for (int i = 0; i < 20000 && other->QueuedCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(other->QueuedCount(), 1u);
    other.reset();
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(called);
    EXPECT_FALSE(MessageRouter::IsHandle(h));
}

TEST_F(MessageRouterTest, PumpMessagesRunsOneItemAtATimeFromALongLoop)
{
    MessageTarget target = MakeRecorder();
    for (std::uintptr_t i = 1; i <= 3; ++i)
        MessageRouter::Post(target.handle(), WM_ITEM, i, 0);
    // A long handler that keeps the program alive by pumping: it sees the queued items one by one.
    std::vector<std::size_t> counts;
    // Each call handles one item and returns true, then false once the queue is empty, so the
    // counts grow by one.
    while (PumpMessages())
        counts.push_back(SeenCount());
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_FALSE(PumpMessages());
}

TEST_F(MessageRouterTest, PumpMessagesOffTheLoopThreadDoesNothing)
{
    MessageTarget target = MakeRecorder();
    MessageRouter::Post(target.handle(), WM_ITEM);
    // Starts as true, so the false below must come from the call.
    bool pumped = true;
    std::thread([&] { pumped = PumpMessages(); }).join();
    EXPECT_FALSE(pumped);
    EXPECT_EQ(loop.QueuedCount(), 1u);
}

TEST_F(MessageRouterTest, HandlerMayUnregisterItselfAndPostToOthers)
{
    MessageTarget other = MakeRecorder();
    const Handle otherHandle = other.handle();
    // Captured by reference, because the handle is known only when Register returns. The handler
    // first runs from the loop, after the assignment.
    Handle self = 0;
    self = MessageRouter::Register(
        [&](unsigned msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
            // The handler goes on using its captures after this, so the router must keep a running
            // handler alive although its target is already unregistered.
            MessageRouter::Unregister(self);
            MessageRouter::Post(otherHandle, msg + 1);
            return 7;
        },
        &loop);
    MessageRouter::Post(self, WM_ITEM);
    MessageRouter::Post(self, WM_ITEM); // dropped: the first one unregistered the target
    loop.RunUntilIdle();
    ASSERT_EQ(SeenCount(), 1u);
    EXPECT_EQ(seen[0].msg, WM_ITEM + 1);
}

} // namespace
