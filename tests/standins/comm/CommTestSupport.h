/*
 * Static callbacks copy each reply and state change into a mutex-guarded record, run an optional
 * hook and wake the waiting test thread. A test resets the record, registers the two callbacks
 * with its connection, sends a packet built by Request, then waits for a total and reads copies of
 * what arrived. WaitUntil serves conditions that nothing signals.
 */
#pragma once
// What the library's callbacks delivered, kept for the tests (callbacks are plain C functions, so the
// record is one object per test program), with waits bounded for slow sanitizer runs.
#include "common/include/CommLibrary.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace commtest {

using namespace std::chrono_literals;

struct Reply {
    INTERPRETER_PACKET packet; // pointers not valid after the callback
    std::string address;
    std::string data; // wDataLength bytes
    std::thread::id thread;
};

struct State {
    int16_t number;
    std::string address;
    uint16_t state;
    std::thread::id thread;
};

class Recorder {
public:
    static Recorder& Get()
    {
        static Recorder r;
        return r;
    }
    // The hooks go too, so a lambda that refers to a finished test's locals is not called in the
    // next one.
    void Reset()
    {
        std::lock_guard lock(m);
        replies.clear();
        states.clear();
        onReply = nullptr;
        onState = nullptr;
    }
    // Returns a copy, so the caller can walk it while callbacks add more. Replies are only
    // appended until the next Reset, so an index taken earlier stays valid.
    std::vector<Reply> Replies()
    {
        std::lock_guard lock(m);
        return replies;
    }
    std::vector<State> States()
    {
        std::lock_guard lock(m);
        return states;
    }
    // n is the total since the last Reset, not the number of new replies: with 2 already kept,
    // waiting for one more means passing 3. Gives false when the time runs out.
    bool WaitReplies(size_t n, std::chrono::milliseconds t = 60s)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, t, [&] { return replies.size() >= n; });
    }
    // A state recorded before the call also counts, so the wait cannot miss one that came early.
    bool WaitState(uint16_t state, std::chrono::milliseconds t = 60s)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, t, [&] {
            for (const State& s : states)
                if (s.state == state)
                    return true;
            return false;
        });
    }
    bool WaitStateCount(uint16_t state, size_t n, std::chrono::milliseconds t = 60s)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, t, [&] {
            size_t k = 0;
            for (const State& s : states)
                k += s.state == state;
            return k >= n;
        });
    }
    size_t CountState(uint16_t state)
    {
        std::lock_guard lock(m);
        size_t n = 0;
        for (const State& s : states)
            n += s.state == state;
        return n;
    }

    // Called on the library's thread inside the callback (after the record is kept).
    std::function<void(const INTERPRETER_PACKET&)> onReply;
    std::function<void(const State&)> onState;

    static int ReceiveCallback(INTERPRETER_PACKET p)
    {
        Recorder& r = Get();
        std::function<void(const INTERPRETER_PACKET&)> hook;
        {
            // The lock ends with this block, before the hook runs. The mutex is not recursive, so
            // a hook that calls Replies or CountState would otherwise block itself.
            std::lock_guard lock(r.m);
            // Null pointers become empty strings. The explicit length keeps zero bytes inside
            // binary data.
            Reply x{p, p.lpszAddress ? p.lpszAddress : "",
                    p.lpData ? std::string(static_cast<const char*>(p.lpData), p.wDataLength) : std::string(),
                    std::this_thread::get_id()};
            r.replies.push_back(x);
            // Copied under the lock, so a Reset on another thread cannot destroy the function
            // while it runs.
            hook = r.onReply;
        }
        if (hook)
            hook(p);
        // Comes after the hook, but the record is already filled by then, so a wait that begins
        // while the hook runs can return at once.
        r.cv.notify_all();
        return 1;
    }
    static int StatusCallback(int16_t number, const char* address, int32_t, int32_t, int32_t,
                              const uint16_t* state)
    {
        Recorder& r = Get();
        // A null state pointer is recorded as state 0.
        State s{number, address ? address : "", state ? *state : uint16_t(0), std::this_thread::get_id()};
        std::function<void(const State&)> hook;
        {
            std::lock_guard lock(r.m);
            r.states.push_back(s);
            hook = r.onState;
        }
        if (hook)
            hook(s);
        r.cv.notify_all();
        return 1;
    }

private:
    std::mutex m;
    std::condition_variable cv;
    std::vector<Reply> replies;
    std::vector<State> states;
};

// Polls `done` until it holds or `limit` passed (for what has no notification of its own, such as the
// fake interpreter's call record).
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s)
{
    // The steady clock keeps the limit right when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the time, so one that already holds gives true even with a
    // limit of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Builds a TCP/IP request for interpreter 300 of group 100; callers change the link type or add a
// firmware version afterwards. Address and data are pointed to, not copied, so both must outlive
// the packet's use.
inline INTERPRETER_PACKET Request(const char* address, int16_t number, uint8_t code, uint16_t command,
                                  const void* data, uint16_t length)
{
    INTERPRETER_PACKET p{};
    p.nScaleNo = number;
    p.lpszAddress = address;
    p.byLinkType = LINK_TCPIP;
    p.byOption = 1;
    p.byDataCode = code;
    p.wModel = 100;
    p.wDeviceModel = 300;
    p.wCommand = command;
    p.wDataLength = length;
    p.lpData = const_cast<void*>(data);
    return p;
}

} // namespace commtest
