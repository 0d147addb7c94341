// RunFaultLoop and ScopedFault.
#include "tests/support/FaultLoop.h"

#include "tests/support/DbFaultVfs.h"

#include <gtest/gtest.h>

namespace nvtest {

ScopedFault::ScopedFault(unsigned sites, long nth, FaultMode mode)
{
    // Covers direct use of the class; connections opened before the first install still bypass the
    // shim.
    if (sites & (plat::kFaultDbWrite | plat::kFaultDbRead))
        InstallDbFaultVfs();
    plat::ArmFaultPoint(sites, nth, mode == FaultMode::Persistent);
}

ScopedFault::~ScopedFault()
{
    plat::DisarmFaultPoint();
}

long RunFaultLoop(unsigned sites, const std::function<void()>& prepare, const std::function<void()>& act,
                  const std::function<void(const FaultRun&)>& verify, FaultMode mode, long maxRuns)
{
    // Needed although ScopedFault installs too: `prepare` runs before it, and connections opened
    // there would keep the old VFS.
    if (sites & (plat::kFaultDbWrite | plat::kFaultDbRead))
        InstallDbFaultVfs();
    // A failure from before the loop must not end it after the first run.
    const bool failedBefore = ::testing::Test::HasFailure();
    for (long n = 1; n <= maxRuns; ++n) {
        if (prepare)
            prepare();
        SCOPED_TRACE("fault run " + std::to_string(n));
        FaultRun run;
        run.n = n;
        long calls = 0;
        {
            // The inner scope disarms before `verify`, whose own reads and writes must neither
            // fail nor count.
            ScopedFault fault(sites, n, mode);
            act();
            calls = plat::FaultPointCalls();
            run.faulted = plat::FaultPointFailures() > 0;
        }
        if (n == 1 && calls == 0) {
            ADD_FAILURE() << "no fault was injected: the operation made no call at the armed sites, "
                             "so the loop tests nothing";
            return n;
        }
        if (verify)
            verify(run);
        // With three calls per run, runs 1 to 3 fault and run 4 gets past the last call, so 4 is
        // returned.
        if (!run.faulted)
            return n;
        if (!failedBefore && ::testing::Test::HasFailure())
            return n; // one broken run is enough to read
    }
    ADD_FAILURE() << "the operation still made more than " << maxRuns << " calls at the armed sites";
    return maxRuns;
}

} // namespace nvtest
