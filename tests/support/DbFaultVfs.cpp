// The fault shim over the default SQLite VFS.
#include "tests/support/DbFaultVfs.h"

#include "platform/FaultPoint.h"

#include <sqlite3.h>

#include <mutex>
#include <stdexcept>

namespace nvtest {

namespace {

// Set by InstallDbFaultVfs before the shim is registered, so the functions below use it without a
// null check.
sqlite3_vfs* g_real = nullptr; // the VFS that was the default before the shim
// SQLite keeps the pointer given to sqlite3_vfs_register and does not copy the struct, so it needs
// static storage.
sqlite3_vfs g_shim;

// A file of the shim: its own header followed by the wrapped VFS's file.
struct ShimFile {
    // Must stay the first member: SQLite knows the file only as a sqlite3_file*, and Real and Open
    // cast that pointer to a ShimFile.
    sqlite3_file base;
    // Points just behind this struct, into the same block that SQLite allocates by szOsFile, so it
    // is never freed on its own.
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* f)
{
    return reinterpret_cast<ShimFile*>(f)->real;
}

const sqlite3_io_methods* RealMethods(sqlite3_file* f)
{
    return Real(f)->pMethods;
}

// Only the wrapped file is closed; the memory of both belongs to SQLite.
int Close(sqlite3_file* f)
{
    return RealMethods(f)->xClose(Real(f));
}

int Read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset)
{
    // Asked before the wrapped call, so a failing read leaves `buf` untouched.
    if (plat::FaultPoint(plat::kFaultDbRead))
        return SQLITE_IOERR_READ;
    return RealMethods(f)->xRead(Real(f), buf, amount, offset);
}

int Write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset)
{
    // A failing write stores nothing at all, not even a part of the data.
    if (plat::FaultPoint(plat::kFaultDbWrite))
        return SQLITE_IOERR_WRITE;
    return RealMethods(f)->xWrite(Real(f), buf, amount, offset);
}

int Truncate(sqlite3_file* f, sqlite3_int64 size)
{
    // Shares its site with Write and Sync, so the three advance one count: after a write and a
    // sync, the truncate is call 3.
    if (plat::FaultPoint(plat::kFaultDbWrite))
        return SQLITE_IOERR_TRUNCATE;
    return RealMethods(f)->xTruncate(Real(f), size);
}

int Sync(sqlite3_file* f, int flags)
{
    if (plat::FaultPoint(plat::kFaultDbWrite))
        return SQLITE_IOERR_FSYNC;
    return RealMethods(f)->xSync(Real(f), flags);
}

int FileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return RealMethods(f)->xFileSize(Real(f), size);
}

int Lock(sqlite3_file* f, int level)
{
    return RealMethods(f)->xLock(Real(f), level);
}

int Unlock(sqlite3_file* f, int level)
{
    return RealMethods(f)->xUnlock(Real(f), level);
}

int CheckReservedLock(sqlite3_file* f, int* out)
{
    return RealMethods(f)->xCheckReservedLock(Real(f), out);
}

// Opcodes are not looked at, so every answer is the wrapped file's own.
int FileControl(sqlite3_file* f, int op, void* arg)
{
    return RealMethods(f)->xFileControl(Real(f), op, arg);
}

int SectorSize(sqlite3_file* f)
{
    return RealMethods(f)->xSectorSize(Real(f));
}

int DeviceCharacteristics(sqlite3_file* f)
{
    return RealMethods(f)->xDeviceCharacteristics(Real(f));
}

// Reached only through method versions 2 and 3. What SQLite then stores in the shared memory does
// not pass Write and so does not count as a call.
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return RealMethods(f)->xShmMap(Real(f), region, size, extend, out);
}

int ShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return RealMethods(f)->xShmLock(Real(f), offset, n, flags);
}

void ShmBarrier(sqlite3_file* f)
{
    RealMethods(f)->xShmBarrier(Real(f));
}

int ShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return RealMethods(f)->xShmUnmap(Real(f), deleteFlag);
}

// Pages that SQLite takes from a memory map bypass Read, so they neither count nor fail at the
// read site.
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return RealMethods(f)->xFetch(Real(f), offset, amount, out);
}

int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p)
{
    return RealMethods(f)->xUnfetch(Real(f), offset, p);
}

// The shim's methods in the version of the wrapped file's methods (1 to 3), so that SQLite asks
// for shared memory and memory maps only where the wrapped file offers them.
const sqlite3_io_methods* MethodsFor(int version)
{
    // Static, because each open file keeps a pointer into this table until it is closed.
    static const sqlite3_io_methods methods[3] = {
        {1, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl,
         SectorSize, DeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {2, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl,
         SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, nullptr, nullptr},
        {3, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl,
         SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch},
    };
    // Versions outside the table are clamped: 0 becomes 1 and takes methods[0], 4 becomes 3 and
    // takes methods[2].
    if (version < 1)
        version = 1;
    if (version > 3)
        version = 3;
    return &methods[version - 1];
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* shim = reinterpret_cast<ShimFile*>(file);
    // SQLite calls xClose after a failed open when pMethods is set, so it starts as null and stays
    // so if the wrapped open sets none.
    shim->base.pMethods = nullptr;
    // The wrapped file starts at the first byte after the ShimFile; szOsFile reserves the room for
    // it.
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    // The wrapped VFS gets itself as first argument, not the shim. `name` goes on as the same
    // pointer, since SQLite finds URI parameters through it.
    const int rc = g_real->xOpen(g_real, name, shim->real, flags, outFlags);
    // A wrapped file with methods must be closed through them, even when the open failed.
    if (shim->real->pMethods)
        shim->base.pMethods = MethodsFor(shim->real->pMethods->iVersion);
    return rc;
}

// Checks no fault point, so the removal of a journal is never the call that fails.
int Delete(sqlite3_vfs*, const char* name, int syncDir)
{
    return g_real->xDelete(g_real, name, syncDir);
}

int Access(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return g_real->xAccess(g_real, name, flags, out);
}

int FullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return g_real->xFullPathname(g_real, name, size, out);
}

void* DlOpen(sqlite3_vfs*, const char* name)
{
    return g_real->xDlOpen(g_real, name);
}

void DlError(sqlite3_vfs*, int size, char* out)
{
    g_real->xDlError(g_real, size, out);
}

// Returns a pointer to a function without parameters, which is what xDlSym gives back.
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return g_real->xDlSym(g_real, handle, symbol);
}

void DlClose(sqlite3_vfs*, void* handle)
{
    g_real->xDlClose(g_real, handle);
}

int Randomness(sqlite3_vfs*, int size, char* out)
{
    return g_real->xRandomness(g_real, size, out);
}

int Sleep(sqlite3_vfs*, int micro)
{
    return g_real->xSleep(g_real, micro);
}

int CurrentTime(sqlite3_vfs*, double* out)
{
    return g_real->xCurrentTime(g_real, out);
}

// The null check is here because g_shim sets this method even when the wrapped VFS has none; the
// answer is then 0.
int GetLastError(sqlite3_vfs*, int size, char* out)
{
    return g_real->xGetLastError ? g_real->xGetLastError(g_real, size, out) : 0;
}

int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return g_real->xCurrentTimeInt64(g_real, out);
}

int SetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call)
{
    return g_real->xSetSystemCall(g_real, name, call);
}

sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs*, const char* name)
{
    return g_real->xGetSystemCall(g_real, name);
}

const char* NextSystemCall(sqlite3_vfs*, const char* name)
{
    return g_real->xNextSystemCall(g_real, name);
}

} // namespace

// May be called repeatedly and from several threads. When the lambda throws, call_once leaves the
// flag unset and the next call tries again.
void InstallDbFaultVfs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A null name asks for the default VFS. This must come before the registration: afterwards
        // the answer would be the shim, and each call would forward to itself.
        g_real = sqlite3_vfs_find(nullptr);
        if (!g_real)
            throw std::runtime_error("SQLite has no default VFS to wrap");
        g_shim = sqlite3_vfs{};
        // Never claims more than version 3, the last one whose fields are filled in below.
        g_shim.iVersion = g_real->iVersion < 3 ? g_real->iVersion : 3;
        // Room for both files in one block: a ShimFile of 16 bytes and a wrapped size of 100 give
        // 116.
        g_shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_real->szOsFile;
        g_shim.mxPathname = g_real->mxPathname;
        g_shim.zName = "nv-fault";
        g_shim.xOpen = Open;
        g_shim.xDelete = Delete;
        g_shim.xAccess = Access;
        g_shim.xFullPathname = FullPathname;
        // Methods the wrapped VFS lacks stay null here too, so that SQLite sees the gap and the
        // forwarder never calls through null.
        g_shim.xDlOpen = g_real->xDlOpen ? DlOpen : nullptr;
        g_shim.xDlError = g_real->xDlError ? DlError : nullptr;
        g_shim.xDlSym = g_real->xDlSym ? DlSym : nullptr;
        g_shim.xDlClose = g_real->xDlClose ? DlClose : nullptr;
        g_shim.xRandomness = Randomness;
        g_shim.xSleep = Sleep;
        g_shim.xCurrentTime = CurrentTime;
        g_shim.xGetLastError = GetLastError;
        // These fields exist in the wrapped struct only from version 2 (below, from version 3), so
        // the version is checked before they are read.
        if (g_shim.iVersion >= 2)
            g_shim.xCurrentTimeInt64 = g_real->xCurrentTimeInt64 ? CurrentTimeInt64 : nullptr;
        if (g_shim.iVersion >= 3) {
            g_shim.xSetSystemCall = g_real->xSetSystemCall ? SetSystemCall : nullptr;
            g_shim.xGetSystemCall = g_real->xGetSystemCall ? GetSystemCall : nullptr;
            g_shim.xNextSystemCall = g_real->xNextSystemCall ? NextSystemCall : nullptr;
        }
        // The 1 makes the shim the default VFS.
        if (sqlite3_vfs_register(&g_shim, 1) != SQLITE_OK)
            throw std::runtime_error("cannot register the SQLite fault shim");
    });
}

} // namespace nvtest
