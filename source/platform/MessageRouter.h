#pragma once
// The message router: window messages between the program's components without windows.
// A target registers a handler and gets an opaque handle; others Send or Post messages to it.
//
//  - Send runs the handler synchronously and returns its result. On the target's loop thread it
//    runs inline; from another thread it is queued on the target's loop (in order with posted
//    messages) and the caller waits until it ran. Sending to an unknown handle returns 0, and a
//    sender still waiting when the target or its loop goes away gets 0.
//  - Post queues the message (FIFO per loop) and returns at once; safe from any thread. A message
//    posted to a handle that is gone by the time it runs is dropped.
//  - Timers: SetTimer(handle, id, ms) delivers WM_TIMER (wParam = id) to the handle every `ms`
//    until KillTimer; setting an id again replaces it. Unregistering a handle kills its timers.
// Handles are never reused within a process.
#include "platform/Messages.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace plat {

class EventLoop;

using Handle = std::intptr_t; // 0 = none
using MessageHandler =
    std::function<std::intptr_t(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)>;

class MessageRouter {
public:
    // Registers a target on `loop` (the main loop when null; throws std::logic_error when there
    // is none).
    static Handle Register(MessageHandler handler, EventLoop* loop = nullptr);
    static void Unregister(Handle handle);
    static bool IsHandle(Handle handle);
    static EventLoop* LoopOf(Handle handle);

    static std::intptr_t Send(Handle handle, unsigned msg, std::uintptr_t wParam = 0,
                              std::intptr_t lParam = 0);
    static bool Post(Handle handle, unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

    // Runs `call` on the loop of `handle`, in order with the messages posted to it (e.g. a message
    // whose data the call owns). False (and `call` dropped) when the handle is unknown.
    static bool PostCall(Handle handle, std::function<void()> call);

    static bool SetTimer(Handle handle, unsigned id, unsigned elapseMs);
    static bool KillTimer(Handle handle, unsigned id);

    // Drops every target of `loop` (called by the loop's destructor).
    static void UnregisterLoop(EventLoop* loop);
};

// A registered target that unregisters itself when destroyed.
class MessageTarget {
public:
    MessageTarget() = default;
    explicit MessageTarget(MessageHandler handler, EventLoop* loop = nullptr)
        : m_handle(MessageRouter::Register(std::move(handler), loop))
    {
    }
    ~MessageTarget() { Reset(); }
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;
    MessageTarget(MessageTarget&& o) noexcept : m_handle(o.m_handle) { o.m_handle = 0; }
    MessageTarget& operator=(MessageTarget&& o) noexcept
    {
        if (this != &o) {
            Reset();
            m_handle = o.m_handle;
            o.m_handle = 0;
        }
        return *this;
    }
    void Reset()
    {
        if (m_handle)
            MessageRouter::Unregister(m_handle);
        m_handle = 0;
    }
    Handle handle() const { return m_handle; }

private:
    Handle m_handle = 0;
};

} // namespace plat
