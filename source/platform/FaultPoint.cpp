// FaultPoint: the counter behind the test hook on file and database writes.
#include "platform/FaultPoint.h"

#include <csignal>
#include <mutex>

namespace plat {

namespace detail {
std::atomic<unsigned> g_faultSites{0};
} // namespace detail

namespace {

std::mutex g_mutex;
long g_nth = 0;
bool g_persistent = false;
bool g_kill = false;
long g_calls = 0;
long g_failures = 0;

} // namespace

bool detail::FaultHit(unsigned site)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if ((g_faultSites.load(std::memory_order_relaxed) & site) == 0)
        return false; // disarmed meanwhile
    const long call = ++g_calls;
    if (g_kill && call == g_nth)
        std::raise(SIGKILL);
    // Calls count from 1 across all armed sites. With g_nth 3, call 3 fails, and calls 4 and 5 too
    // if persistent. With g_nth 0 and not persistent none fails, but calls are still counted.
    const bool fail = call == g_nth || (g_persistent && call > g_nth);
    if (fail)
        ++g_failures;
    return fail;
}

void ArmFaultPoint(unsigned sites, long nth, bool persistent)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_nth = nth;
    g_persistent = persistent;
    g_kill = false;
    g_calls = 0;
    g_failures = 0;
    detail::g_faultSites.store(sites, std::memory_order_relaxed);
}

void ArmKillPoint(unsigned sites, long nth)
{
    // Must come first: it clears g_kill, and it takes the same non-recursive mutex, so calling it
    // with the lock held would deadlock.
    ArmFaultPoint(sites, nth);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_kill = true;
}

void DisarmFaultPoint()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only the sites are cleared; both counts stay readable until the next arming.
    detail::g_faultSites.store(0, std::memory_order_relaxed);
}

long FaultPointCalls()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

long FaultPointFailures()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_failures;
}

} // namespace plat
