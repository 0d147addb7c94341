#pragma once
// A fault point for tests: a test arms it to make the Nth call at certain sites fail, so that every
// save, backup and compaction can be run with each of its writes failing in turn. The platform
// checks it at each of its own file writes and renames; a test's SQLite VFS shim checks it at
// each database-file write, sync and truncation, and (when asked) at each database-file read. The program
// never arms it, and the unarmed check is one relaxed atomic load.
#include <atomic>

namespace plat {

// Where a call can be made to fail.
enum FaultSite : unsigned {
    kFaultFileWrite = 1u << 0,  // writing, creating or truncating a file (the platform's own)
    kFaultFileRename = 1u << 1, // renaming a file into place (the platform's own)
    kFaultDbWrite = 1u << 2,    // writing, syncing or truncating a database file (SQLite VFS shim)
    kFaultDbRead = 1u << 3,     // reading a database file (SQLite VFS shim; not part of kFaultAll)
    kFaultFileSync =
        1u << 4, // syncing a file or a folder to the disk (the platform's own; not part of kFaultAll)
    kFaultFiles = kFaultFileWrite | kFaultFileRename,
    kFaultAll = kFaultFiles | kFaultDbWrite,
};

namespace detail {
extern std::atomic<unsigned> g_faultSites; // the armed sites; 0 when unarmed
bool FaultHit(unsigned site);
} // namespace detail

// True when this call is to fail (the caller then fails as the real call would, with errno EIO).
inline bool FaultPoint(FaultSite site)
{
    return (detail::g_faultSites.load(std::memory_order_relaxed) & site) != 0 && detail::FaultHit(site);
}

// Test side. Arms the sites: the nth call (1 = the next) at any of them fails; with `persistent`,
// every call after it fails as well (a full disk), otherwise only that one.
void ArmFaultPoint(unsigned sites, long nth, bool persistent = false);
// Test side, in a child process: the nth call at the sites ends the process there and then
// (SIGKILL), as a kill -9 or a power cut stops a job, instead of failing.
void ArmKillPoint(unsigned sites, long nth);
void DisarmFaultPoint();
// Calls at the armed sites since ArmFaultPoint, and how many of them were made to fail.
long FaultPointCalls();
long FaultPointFailures();

} // namespace plat
