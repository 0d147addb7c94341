#pragma once
// The state of an event loop that other threads reach through the message router: the work queue,
// the timers and the owning thread. Shared, so that a thread posting while the loop is being
// destroyed finds it closed instead of freed. Internal to the platform library.
#include "platform/TimerQueue.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace plat {

class EventLoop;

struct LoopQueue {
    using Task = std::function<void()>;

    explicit LoopQueue(EventLoop* loop) : owner(loop), thread(std::this_thread::get_id()) {}

    bool IsLoopThread()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return thread == std::this_thread::get_id();
    }

    // Queues `task`; when closed the task is dropped (destroyed outside the lock).
    bool Post(Task task)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (closed) {
            lock.unlock();
            task = nullptr;
            return false;
        }
        tasks.push_back(std::move(task));
        cv.notify_all();
        if (wake)
            wake();
        return true;
    }

    void Changed() // timers changed
    {
        cv.notify_all();
        if (wake)
            wake();
    }

    EventLoop* const owner;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Task> tasks;
    TimerQueue timers;
    std::thread::id thread;
    std::function<void()> wake;
    bool closed = false;
};

} // namespace plat
