/*
 * Keeps repeating timers in two containers that must change together: m_timers finds one by handle
 * and id, and m_order sorts them by due time, then by seq, so its first entry is the next to fire.
 * The caller supplies the current time and collects fired timers one by one through PopDue.
 */
#include "platform/TimerQueue.h"

#include <algorithm>

namespace plat {

void TimerQueue::Set(std::intptr_t handle, unsigned id, std::int64_t intervalMs, std::int64_t nowMs)
{
    // Replacing the timer without this would leave its old entry in m_order.
    Kill(handle, id);
    Timer t{nowMs + std::max(intervalMs, kMinimumMs), std::max(intervalMs, kMinimumMs), ++m_seq};
    Key key{handle, id};
    m_timers[key] = t;
    m_order.insert({t.due, t.seq, key});
}

bool TimerQueue::Kill(std::intptr_t handle, unsigned id)
{
    auto it = m_timers.find({handle, id});
    if (it == m_timers.end())
        return false;
    m_order.erase({it->second.due, it->second.seq, it->first});
    m_timers.erase(it);
    return true;
}

void TimerQueue::KillAll(std::intptr_t handle)
{
    auto it = m_timers.lower_bound({handle, 0u});
    while (it != m_timers.end() && it->first.first == handle) {
        m_order.erase({it->second.due, it->second.seq, it->first});
        it = m_timers.erase(it);
    }
}

bool TimerQueue::IsSet(std::intptr_t handle, unsigned id) const
{
    return m_timers.count({handle, id}) != 0;
}

std::optional<std::int64_t> TimerQueue::NextDue() const
{
    if (m_order.empty())
        return std::nullopt;
    return std::get<0>(*m_order.begin());
}

std::optional<TimerQueue::Fired> TimerQueue::PopDue(std::int64_t nowMs)
{
    if (m_order.empty() || std::get<0>(*m_order.begin()) > nowMs)
        return std::nullopt;
    Key key = std::get<2>(*m_order.begin());
    m_order.erase(m_order.begin());
    Timer& t = m_timers[key];
    // With due 100 and interval 50, a call at 120 moves due to 150; at 400, 150 has passed too, so
    // due becomes 450 and the missed ticks are dropped.
    t.due += t.interval;
    if (t.due <= nowMs)
        t.due = nowMs + t.interval;
    t.seq = ++m_seq;
    m_order.insert({t.due, t.seq, key});
    return Fired{key.first, key.second};
}

} // namespace plat
