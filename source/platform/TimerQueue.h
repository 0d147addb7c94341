#pragma once
// The timers of one event loop: an id per target handle, each repeating at its interval until it
// is killed. Setting an id that is already set replaces it (the new interval counts from now).
// Pure bookkeeping on the times it is given; the event loop supplies the monotonic clock.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace plat {

class TimerQueue {
public:
    struct Fired {
        std::intptr_t handle;
        unsigned id;
    };
    // Shortest interval a timer may have, like the system's own minimum.
    static constexpr std::int64_t kMinimumMs = 10;

    void Set(std::intptr_t handle, unsigned id, std::int64_t intervalMs, std::int64_t nowMs);
    bool Kill(std::intptr_t handle, unsigned id); // false when it was not set
    void KillAll(std::intptr_t handle);
    bool IsSet(std::intptr_t handle, unsigned id) const;
    bool Empty() const { return m_timers.empty(); }
    // The earliest due time, if any timer is set.
    std::optional<std::int64_t> NextDue() const;
    // Takes the earliest timer that is due at `nowMs` (due <= now; ties in the order they were set)
    // and schedules its next run one interval later. When the loop ran late and whole intervals
    // were missed, they collapse into this one run and the next one counts from now.
    std::optional<Fired> PopDue(std::int64_t nowMs);

private:
    using Key = std::pair<std::intptr_t, unsigned>;
    struct Timer {
        std::int64_t due;
        std::int64_t interval;
        std::uint64_t seq;
    };
    using Order = std::tuple<std::int64_t, std::uint64_t, Key>; // due, seq, key
    std::map<Key, Timer> m_timers;
    std::set<Order> m_order;
    std::uint64_t m_seq = 0;
};

} // namespace plat
