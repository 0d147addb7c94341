/*
 * Runs posted work and due timers one at a time on the thread that owns the loop, while other
 * threads may add to the shared queue under its mutex. Each item is taken out under that lock and
 * run after it is released, so a handler can post work, change timers or run the loop again. Tasks
 * are called directly; timers go through the message router as WM_TIMER. Destruction closes the
 * queue before the remaining work is destroyed.
 */
#include "platform/EventLoop.h"

#include "platform/DateTime.h"
#include "platform/LoopQueue.h"
#include "platform/MessageRouter.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace plat {

namespace {
std::atomic<EventLoop*> g_mainLoop{nullptr};
}

EventLoop::EventLoop() : m_queue(std::make_shared<LoopQueue>(this))
{
    // The exchange succeeds only while no loop is main, so a second loop leaves the first in
    // place.
    EventLoop* none = nullptr;
    g_mainLoop.compare_exchange_strong(none, this);
}

EventLoop::~EventLoop()
{
    // Clears the main pointer only if it still names this loop. The copy is needed because a
    // failed exchange overwrites its expected value.
    EventLoop* self = this;
    g_mainLoop.compare_exchange_strong(self, nullptr);
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        m_queue->closed = true;
        m_queue->wake = nullptr;
        // Moved out so that the tasks are destroyed after the lock is released; a destructor that
        // reaches the queue would otherwise wait for a mutex this thread already holds.
        dropped.swap(m_queue->tasks);
    }
    MessageRouter::UnregisterLoop(this);
    // Destroying the queued work releases the senders still waiting on it.
    dropped.clear();
}

EventLoop* EventLoop::Main()
{
    return g_mainLoop.load();
}

void EventLoop::MakeMain()
{
    g_mainLoop.store(this);
}

bool EventLoop::IsLoopThread() const
{
    return m_queue->IsLoopThread();
}

void EventLoop::AdoptCurrentThread()
{
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    m_queue->thread = std::this_thread::get_id();
}

void EventLoop::SetWakeHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    m_queue->wake = std::move(hook);
}

bool EventLoop::PostTask(Task task)
{
    return m_queue->Post(std::move(task));
}

void EventLoop::SetTimer(std::intptr_t handle, unsigned id, unsigned elapseMs)
{
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    if (m_queue->closed)
        return;
    m_queue->timers.Set(handle, id, elapseMs, Clock::NowMs());
    m_queue->Changed();
}

bool EventLoop::KillTimer(std::intptr_t handle, unsigned id)
{
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    bool killed = m_queue->timers.Kill(handle, id);
    if (killed)
        m_queue->Changed();
    return killed;
}

void EventLoop::KillTimers(std::intptr_t handle)
{
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    m_queue->timers.KillAll(handle);
}

bool EventLoop::IsTimerSet(std::intptr_t handle, unsigned id) const
{
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    return m_queue->timers.IsSet(handle, id);
}

std::size_t EventLoop::QueuedCount() const
{
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    return m_queue->tasks.size();
}

std::int64_t EventLoop::NextTimerDue() const
{
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    auto due = m_queue->timers.NextDue();
    return due ? *due : -1;
}

bool EventLoop::RunOneTask()
{
    Task task;
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        if (m_queue->tasks.empty())
            return false;
        task = std::move(m_queue->tasks.front());
        m_queue->tasks.pop_front();
    }
    BeforeDispatch();
    task();
    return true;
}

bool EventLoop::RunOneTimer(std::int64_t now)
{
    std::optional<TimerQueue::Fired> fired;
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        fired = m_queue->timers.PopDue(now);
    }
    if (!fired)
        return false;
    // The handle may no longer belong to this loop. Then all its timers are removed and nothing is
    // sent, yet the result is true, so callers count it as an item.
    if (MessageRouter::LoopOf(fired->handle) != this) {
        KillTimers(fired->handle); // the target is gone
    } else {
        BeforeDispatch();
        MessageRouter::Send(fired->handle, WM_TIMER, fired->id, 0);
    }
    return true;
}

std::size_t EventLoop::RunPending()
{
    // Taking the count first leaves work posted by these tasks for the next call: with 3 queued
    // and one of them posting another, 3 run and 1 stays.
    std::size_t queued = QueuedCount();
    std::size_t ran = 0;
    while (ran < queued && RunOneTask())
        ++ran;
    const std::int64_t now = Clock::NowMs();
    while (RunOneTimer(now))
        ++ran;
    return ran;
}

std::size_t EventLoop::RunUntilIdle(std::size_t limit)
{
    std::size_t total = 0;
    // The limit is checked between rounds, so with a limit of 10 two rounds of 8 return 16.
    while (total < limit) {
        std::size_t ran = RunPending();
        if (ran == 0)
            break;
        total += ran;
    }
    return total;
}

bool EventLoop::PumpOnce()
{
    return RunOneTask() || RunOneTimer(Clock::NowMs());
}

bool EventLoop::RunUntil(const std::function<bool()>& done, std::int64_t timeoutMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    for (;;) {
        if (done())
            return true;
        RunPending();
        if (done())
            return true;
        auto now = steady_clock::now();
        if (now >= deadline)
            return false;
        // Wait for new work; wake now and then to look at `done` and the timers.
        auto wait = std::min<steady_clock::duration>(deadline - now, milliseconds(20));
        // Shortens the wait to the next timer: one due in 5 ms waits 5, an overdue one waits 0.
        // Due times are on Clock, which may be a fake, while the timeout is real time.
        std::int64_t due = NextTimerDue();
        if (due >= 0)
            wait = std::min<steady_clock::duration>(
                wait, milliseconds(std::max<std::int64_t>(0, due - Clock::NowMs())));
        std::unique_lock<std::mutex> lock(m_queue->mutex);
        m_queue->cv.wait_for(lock, wait, [this] { return !m_queue->tasks.empty(); });
    }
}

void PlainEventLoop::AdvanceClock(FakeClock& clock, std::int64_t ms)
{
    // Fixed before any handler runs. From 1000 with ms 250 and a timer every 100, the clock stops
    // at 1100 and 1200, then moves the last 50 to 1250.
    const std::int64_t target = Clock::NowMs() + ms;
    RunUntilIdle();
    for (;;) {
        std::int64_t due = NextTimerDue();
        if (due < 0 || due > target)
            break;
        std::int64_t now = Clock::NowMs();
        if (due > now)
            clock.AdvanceMs(due - now);
        RunUntilIdle();
    }
    std::int64_t now = Clock::NowMs();
    if (target > now)
        clock.AdvanceMs(target - now);
    RunUntilIdle();
}

bool PumpMessages()
{
    EventLoop* loop = EventLoop::Main();
    if (!loop || !loop->IsLoopThread())
        return false;
    return loop->PumpOnce();
}

} // namespace plat
