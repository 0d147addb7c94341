// Shared by the simulator's transports: writes one Px300Output to a connection with its
// pauses, waits for ReleaseHeld() between held pieces, and wakes up at once on Stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "tests/peers/Px300Sim.h"

class Px300Pacer {
public:
    // Waits d; false when stopped meanwhile.
    bool Pause(std::chrono::milliseconds d);
    // Waits for one ReleaseHeld() (an earlier, unused one counts); false when stopped.
    bool WaitRelease();
    void Release();
    void Stop();
    void Restart();
    bool Stopped() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bStop = false;
    uint64_t m_nReleased = 0;
    uint64_t m_nUsed = 0;
};

// Writes all bytes or fails.
using Px300WriteFn = std::function<bool(const uint8_t* p, size_t n)>;

enum class Px300Delivered { Done, Drop, Failed };

Px300Delivered Px300Deliver(const Px300Output& out, Px300Pacer& pacer, const Px300WriteFn& write);
