#pragma once
// Fault loops: run an operation with the Nth write (file write, rename, or database-file write)
// failing, for N = 1, 2, ... until a run completes without a fault, and check the data after
// every run. A loop whose first run injects nothing fails the test: it would test nothing.
#include "platform/FaultPoint.h"

#include <functional>

namespace nvtest {

enum class FaultMode {
    Transient,  // only the Nth call fails
    Persistent, // the Nth call and every one after it fail (a full disk)
};

// What a run was: its N and whether the fault fired in it.
struct FaultRun {
    long n = 0;
    bool faulted = false;
};

// Arms the fault point for its scope (disarmed also when a test assertion leaves the scope early).
class ScopedFault {
public:
    ScopedFault(unsigned sites, long nth, FaultMode mode = FaultMode::Transient);
    ~ScopedFault();
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;
};

// For N = 1, 2, ...: `prepare` (unarmed: set up the data afresh), `act` with the Nth call at `sites`
// failing, `verify` (unarmed: the data must be intact, told whether the fault fired). Ends after
// the first run in which no fault fired, or at the first test failure. Fails the test when the first
// run makes no call at the sites, or when `maxRuns` runs still fault. Database sites install the
// SQLite fault shim first (see DbFaultVfs.h), so connections that `prepare` opens go through it.
// Returns the number of runs.
long RunFaultLoop(unsigned sites, const std::function<void()>& prepare, const std::function<void()>& act,
                  const std::function<void(const FaultRun&)>& verify, FaultMode mode = FaultMode::Transient,
                  long maxRuns = 10000);

} // namespace nvtest
