/*
 * SQLite reaches this code through two tables: the VFS that Install fills in and registers, and
 * kMethods, which Open attaches to each file. Calls go on to the previous default VFS with that
 * VFS's own object in place of the shim's, so data, locks and results are real. Only Write can
 * step in, counting down the writes to watched files in one state shared by the whole process.
 * Install must run before the connections under test open, and FailNthWrite before their files do,
 * because Open decides which files are watched.
 */
#pragma once
// A SQLite VFS shim for fault loops: it stands in as the process's default VFS (so every
// connection, the database classes' own included, goes through it) and fails the Nth write to a
// file whose name contains a given text, with SQLITE_IOERR_WRITE. Armed() counts down; Fired()
// tells whether the fault was reached. Install once per test program; it stays registered.
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <string>

namespace faultvfs {

struct State {
    std::atomic<long> countdown{0}; // 0: off; n: the n-th write from now fails
    std::atomic<bool> fired{false};
    std::string match; // part of the file name; empty: every file
};

inline State& Get()
{
    static State s;
    return s;
}

// SQLite allocates szOsFile bytes per open file and passes them around as sqlite3_file*. base must
// stay the first member, since the methods cast that pointer straight back to File*. real is a
// separate block, owned from Open until Close.
struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool watched;
};

inline sqlite3_vfs*& Real()
{
    static sqlite3_vfs* real = nullptr;
    return real;
}

inline int Close(sqlite3_file* f)
{
    File* p = reinterpret_cast<File*>(f);
    int rc = p->real->pMethods ? p->real->pMethods->xClose(p->real) : SQLITE_OK;
    sqlite3_free(p->real);
    return rc;
}
inline int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o)
{
    File* p = reinterpret_cast<File*>(f);
    return p->real->pMethods->xRead(p->real, b, n, o);
}
inline int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o)
{
    File* p = reinterpret_cast<File*>(f);
    if (p->watched) {
        long left = Get().countdown.load();
        // fetch_sub returns the value before the subtraction, so one write alone sees 1: after
        // FailNthWrite(3) the writes get 3, 2 and 1, and the third fails without reaching the real
        // file. The count is then 0 and later writes pass, so the fault strikes once.
        if (left > 0 && Get().countdown.fetch_sub(1) == 1) {
            Get().fired = true;
            return SQLITE_IOERR_WRITE;
        }
    }
    return p->real->pMethods->xWrite(p->real, b, n, o);
}
inline int Truncate(sqlite3_file* f, sqlite3_int64 s)
{
    File* p = reinterpret_cast<File*>(f);
    return p->real->pMethods->xTruncate(p->real, s);
}
inline int Sync(sqlite3_file* f, int flags)
{
    File* p = reinterpret_cast<File*>(f);
    return p->real->pMethods->xSync(p->real, flags);
}
inline int FileSize(sqlite3_file* f, sqlite3_int64* s)
{
    File* p = reinterpret_cast<File*>(f);
    return p->real->pMethods->xFileSize(p->real, s);
}
inline int Lock(sqlite3_file* f, int l)
{
    File* p = reinterpret_cast<File*>(f);
    return p->real->pMethods->xLock(p->real, l);
}
inline int Unlock(sqlite3_file* f, int l)
{
    File* p = reinterpret_cast<File*>(f);
    return p->real->pMethods->xUnlock(p->real, l);
}
inline int CheckReservedLock(sqlite3_file* f, int* r)
{
    File* p = reinterpret_cast<File*>(f);
    return p->real->pMethods->xCheckReservedLock(p->real, r);
}
inline int FileControl(sqlite3_file* f, int op, void* a)
{
    File* p = reinterpret_cast<File*>(f);
    return p->real->pMethods->xFileControl(p->real, op, a);
}
inline int SectorSize(sqlite3_file* f)
{
    File* p = reinterpret_cast<File*>(f);
    return p->real->pMethods->xSectorSize(p->real);
}
inline int DeviceCharacteristics(sqlite3_file* f)
{
    File* p = reinterpret_cast<File*>(f);
    return p->real->pMethods->xDeviceCharacteristics(p->real);
}

// Version 1 tells SQLite that the table ends at DeviceCharacteristics, so the shared-memory and
// memory-mapping entries after it may stay null. A higher version would need them forwarded too.
inline const sqlite3_io_methods kMethods = {
    1,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

inline int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    File* p = reinterpret_cast<File*>(f);
    // SQLite calls xClose even after a failed open unless pMethods is null. It stays null until
    // the real file is open, or Close would free real a second time.
    p->base.pMethods = nullptr;
    p->real = static_cast<sqlite3_file*>(sqlite3_malloc(Real()->szOsFile));
    if (!p->real)
        return SQLITE_NOMEM;
    std::memset(p->real, 0, static_cast<std::size_t>(Real()->szOsFile));
    int rc = Real()->xOpen(Real(), name, p->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        sqlite3_free(p->real);
        return rc;
    }
    const std::string& match = Get().match;
    // Settled once per handle; a later FailNthWrite with another text does not change it. Part of
    // the name is enough, so "A.MDB" also watches "A.MDB-journal". Temporary files can come with a
    // null name and are watched only when match is empty.
    p->watched = match.empty() || (name && std::strstr(name, match.c_str()));
    p->base.pMethods = &kMethods;
    return SQLITE_OK;
}

inline int Delete(sqlite3_vfs*, const char* n, int s)
{
    return Real()->xDelete(Real(), n, s);
}
inline int Access(sqlite3_vfs*, const char* n, int f, int* r)
{
    return Real()->xAccess(Real(), n, f, r);
}
inline int FullPathname(sqlite3_vfs*, const char* n, int s, char* o)
{
    return Real()->xFullPathname(Real(), n, s, o);
}
inline void* DlOpen(sqlite3_vfs*, const char* n)
{
    return Real()->xDlOpen(Real(), n);
}
inline void DlError(sqlite3_vfs*, int n, char* m)
{
    Real()->xDlError(Real(), n, m);
}
inline void (*DlSym(sqlite3_vfs*, void* h, const char* s))(void)
{
    return Real()->xDlSym(Real(), h, s);
}
inline void DlClose(sqlite3_vfs*, void* h)
{
    Real()->xDlClose(Real(), h);
}
inline int Randomness(sqlite3_vfs*, int n, char* o)
{
    return Real()->xRandomness(Real(), n, o);
}
inline int Sleep(sqlite3_vfs*, int us)
{
    return Real()->xSleep(Real(), us);
}
inline int CurrentTime(sqlite3_vfs*, double* t)
{
    return Real()->xCurrentTime(Real(), t);
}
inline int GetLastError(sqlite3_vfs*, int n, char* m)
{
    return Real()->xGetLastError ? Real()->xGetLastError(Real(), n, m) : 0;
}
inline int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t)
{
    return Real()->xCurrentTimeInt64(Real(), t);
}

// Registers the shim as the default VFS (once).
inline void Install()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    sqlite3_initialize();
    // Must come before the registration below: afterwards the default would be the shim itself,
    // and each forwarded call would recurse without end.
    Real() = sqlite3_vfs_find(nullptr);
    // Static because SQLite links this very object into its list of VFSes instead of copying it.
    static sqlite3_vfs vfs = {};
    vfs.iVersion = 2;
    vfs.szOsFile = sizeof(File);
    vfs.mxPathname = Real()->mxPathname;
    vfs.zName = "faultvfs";
    vfs.xOpen = Open;
    vfs.xDelete = Delete;
    vfs.xAccess = Access;
    vfs.xFullPathname = FullPathname;
    vfs.xDlOpen = DlOpen;
    vfs.xDlError = DlError;
    vfs.xDlSym = DlSym;
    vfs.xDlClose = DlClose;
    vfs.xRandomness = Randomness;
    vfs.xSleep = Sleep;
    vfs.xCurrentTime = CurrentTime;
    vfs.xGetLastError = GetLastError;
    vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    sqlite3_vfs_register(&vfs, 1);
}

// Fails the n-th write (from now) to a file whose name contains `match`; 0 switches it off.
inline void FailNthWrite(long n, const std::string& match = {})
{
    Get().match = match;
    Get().fired = false;
    // Set last, so that a write seeing the new count finds fired already cleared and its own true
    // is not overwritten.
    Get().countdown = n;
}
// Switches the fault off; Fired() keeps telling whether it was reached.
inline void Disarm()
{
    Get().countdown = 0;
}
inline bool Fired()
{
    return Get().fired;
}

} // namespace faultvfs
