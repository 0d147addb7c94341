/*
 * Keeps one process-wide table from handles to handlers and the loop queues they run on. Calls
 * that use a handle copy its shared pointer under the table's lock and release that lock before
 * running a handler or locking a queue, so a handler may call the router again. Queued messages
 * carry the handle, not the target, and look it up again when they run. Each queue's own mutex
 * guards its tasks and timers.
 */
#include "platform/MessageRouter.h"

#include "platform/DateTime.h"
#include "platform/EventLoop.h"
#include "platform/LoopQueue.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace plat {

namespace {

struct Target {
    MessageHandler handler;
    std::shared_ptr<LoopQueue> queue;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<Handle, std::shared_ptr<Target>> targets;
    Handle next = 0;
};

Registry& registry()
{
    static Registry* r = new Registry; // lives until the process ends: loops may outlive statics
    return *r;
}

// The returned pointer keeps the target alive after the lock is released, even if another thread
// unregisters it meanwhile.
std::shared_ptr<Target> Find(Handle handle)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.targets.find(handle);
    return it == r.targets.end() ? nullptr : it->second;
}

std::intptr_t Dispatch(Handle handle, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Holding the pointer during the call lets a handler unregister its own handle without being
    // destroyed while it runs.
    std::shared_ptr<Target> t = Find(handle);
    if (!t || !t->handler)
        return 0;
    return t->handler(msg, wParam, lParam);
}

// The reply slot of a Send made from another thread.
struct SendState {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::intptr_t result = 0;

    void Finish(std::intptr_t value)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The first result stands. If a handler returns 7, the completer's later Finish(0)
            // changes nothing and the sender gets 7.
            if (done)
                return;
            done = true;
            result = value;
        }
        cv.notify_all();
    }
};

// Owned by the queued work: when the work is dropped without running (loop destroyed), the
// sender is released with 0.
struct SendCompleter {
    explicit SendCompleter(std::shared_ptr<SendState> s) : state(std::move(s)) {}
    SendCompleter(const SendCompleter&) = delete;
    SendCompleter& operator=(const SendCompleter&) = delete;
    ~SendCompleter() { state->Finish(0); }
    std::shared_ptr<SendState> state;
};

} // namespace

Handle MessageRouter::Register(MessageHandler handler, EventLoop* loop)
{
    if (!loop)
        loop = EventLoop::Main();
    if (!loop)
        throw std::logic_error("MessageRouter::Register: no event loop");
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Incremented before use, so the first handle is 1 and 0 stays free to mean none.
    Handle h = ++r.next;
    r.targets[h] = std::make_shared<Target>(Target{std::move(handler), loop->Queue()});
    return h;
}

void MessageRouter::Unregister(Handle handle)
{
    std::shared_ptr<Target> t;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.targets.find(handle);
        if (it == r.targets.end())
            return;
        t = std::move(it->second);
        r.targets.erase(it);
    }
    // The table's lock is already released, so the two locks are not held together. The target is
    // declared before this lock and so outlives it: if this was the last reference, the handler is
    // destroyed with neither lock held.
    std::lock_guard<std::mutex> lock(t->queue->mutex);
    t->queue->timers.KillAll(handle);
}

void MessageRouter::UnregisterLoop(EventLoop* loop)
{
    std::vector<std::shared_ptr<Target>> dropped; // handlers are destroyed outside the lock
    Registry& r = registry();
    // Declared after the vector, so it is released first; a handler's destructor may then call the
    // router and take this mutex again.
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.targets.begin(); it != r.targets.end();) {
        if (it->second->queue->owner == loop) {
            dropped.push_back(std::move(it->second));
            it = r.targets.erase(it);
        } else {
            ++it;
        }
    }
}

bool MessageRouter::IsHandle(Handle handle)
{
    return Find(handle) != nullptr;
}

EventLoop* MessageRouter::LoopOf(Handle handle)
{
    std::shared_ptr<Target> t = Find(handle);
    return t ? t->queue->owner : nullptr;
}

std::intptr_t MessageRouter::Send(Handle handle, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::shared_ptr<Target> t = Find(handle);
    if (!t)
        return 0;
    // On the loop's own thread a queued message could not run while this call waits, so the
    // handler is called directly, ahead of messages already queued.
    if (t->queue->IsLoopThread())
        return t->handler ? t->handler(msg, wParam, lParam) : 0;

    auto state = std::make_shared<SendState>();
    auto completer = std::make_shared<SendCompleter>(state);
    t->queue->Post([completer, handle, msg, wParam, lParam] {
        completer->state->Finish(Dispatch(handle, msg, wParam, lParam));
    });
    // The queued work must be the completer's only owner. If this reference were kept, dropping
    // the work unrun would not call Finish(0) and the wait below would never end. When the queue
    // was already closed, this reset itself releases the sender.
    completer.reset();
    // A waiting sender should not keep an unregistered handler alive.
    t.reset();
    std::unique_lock<std::mutex> lock(state->mutex);
    state->cv.wait(lock, [&] { return state->done; });
    return state->result;
}

bool MessageRouter::Post(Handle handle, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::shared_ptr<Target> t = Find(handle);
    if (!t)
        return false;
    return t->queue->Post([handle, msg, wParam, lParam] { Dispatch(handle, msg, wParam, lParam); });
}

bool MessageRouter::SetTimer(Handle handle, unsigned id, unsigned elapseMs)
{
    std::shared_ptr<Target> t = Find(handle);
    if (!t)
        return false;
    std::lock_guard<std::mutex> lock(t->queue->mutex);
    // Checked under the same lock that guards the timers, so the queue cannot close between the
    // check and the Set.
    if (t->queue->closed)
        return false;
    t->queue->timers.Set(handle, id, elapseMs, Clock::NowMs());
    t->queue->Changed();
    return true;
}

bool MessageRouter::PostCall(Handle handle, std::function<void()> call)
{
    std::shared_ptr<Target> t = Find(handle);
    // The handle is looked up only now: once queued, the call runs even if the handle is
    // unregistered first, unlike a posted message.
    return t && t->queue->Post(std::move(call));
}

bool MessageRouter::KillTimer(Handle handle, unsigned id)
{
    std::shared_ptr<Target> t = Find(handle);
    if (!t)
        return false;
    std::lock_guard<std::mutex> lock(t->queue->mutex);
    bool killed = t->queue->timers.Kill(handle, id);
    // The loop is woken only when a timer was removed, so that it can work out its next wait
    // again.
    if (killed)
        t->queue->Changed();
    return killed;
}

} // namespace plat
