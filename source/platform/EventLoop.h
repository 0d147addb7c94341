#pragma once
// The event loop of the user-interface thread: a FIFO queue of work posted from any thread and the
// timers of the message router, run on the thread that owns the loop.
//
// The program installs the wx-backed loop (platform/wx/WxEventLoop.h), which wakes wx and runs the
// work on the wx main thread. Tests use PlainEventLoop and run it by hand: RunPending(),
// RunUntilIdle(), and AdvanceClock() with a FakeClock for timers, without sleeping.
//
// The first loop constructed becomes the main loop (the one message targets join by default) until
// it is destroyed. Destroying a loop drops the targets registered on it and releases every sender
// still waiting on it (their Send returns 0); work posted to it afterwards is dropped.
#include "platform/TimerQueue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

class FakeClock;
struct LoopQueue;

class EventLoop {
public:
    using Task = std::function<void()>;

    EventLoop(); // owned by the constructing thread
    virtual ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // The main loop: the first loop alive, or the one made main explicitly.
    static EventLoop* Main();
    void MakeMain();

    bool IsLoopThread() const;
    // Hands the loop to the calling thread (a test that builds the loop on one thread and runs it on
    // another).
    void AdoptCurrentThread();

    // Queues work; safe from any thread. Work runs in the order it was posted. False (and the work
    // dropped) when the loop is shutting down.
    bool PostTask(Task task);

    // Timers for the message router (WM_TIMER with the id as wParam to the handle's handler).
    void SetTimer(std::intptr_t handle, unsigned id, unsigned elapseMs);
    bool KillTimer(std::intptr_t handle, unsigned id);
    void KillTimers(std::intptr_t handle);
    bool IsTimerSet(std::intptr_t handle, unsigned id) const;

    // On the loop thread: runs the work queued before the call, then the timers due now (each at
    // most once). Returns how many items ran.
    std::size_t RunPending();
    // RunPending until nothing is left to run now (bounded, so a handler that keeps posting cannot
    // hang a test).
    std::size_t RunUntilIdle(std::size_t limit = 1000000);
    // Runs one queued item or one due timer ("dispatch pending work once" for long loops that must
    // keep the program alive). The wx loop also dispatches one pending wx event. True when
    // something ran.
    virtual bool PumpOnce();
    // Runs work as it arrives (waiting when there is none) until `done` is true or `timeoutMs` of
    // real time passed; timers run when due on the clock. True when `done` became true.
    bool RunUntil(const std::function<bool()>& done, std::int64_t timeoutMs = 30000);

    std::size_t QueuedCount() const;
    // The earliest due time of a timer (monotonic ms), or -1 when none is set.
    std::int64_t NextTimerDue() const;

    // The queue shared with the message router (kept alive by the router while it is in use).
    const std::shared_ptr<LoopQueue>& Queue() const { return m_queue; }

protected:
    // A backend's hook, called (from any thread, under the queue's lock, so it must not call back
    // into the loop) after work was queued or the timers changed. Clear it in the backend's
    // destructor before its state goes.
    void SetWakeHook(std::function<void()> hook);
    // Called on the loop thread just before each queued item or timer runs, once it has been taken
    // (a timer already holds its next due time). What is left then is what a loop nested in that
    // handler (a modal dialog's) has to run: the wx loop arms its wake-ups for it here.
    virtual void BeforeDispatch() {}

private:
    bool RunOneTask();
    bool RunOneTimer(std::int64_t now);

    std::shared_ptr<LoopQueue> m_queue;
};

// A loop that only runs when told: for tests and for programs without wx.
class PlainEventLoop : public EventLoop {
public:
    // Moves the fake clock forward by `ms`, stopping at every due time on the way to run the timers
    // due then (and the work they post), so a repeating timer runs once per interval.
    void AdvanceClock(FakeClock& clock, std::int64_t ms);
};

// Dispatches pending work once on the main loop (no-op without one or off its thread).
bool PumpMessages();

} // namespace plat
