/*
 * Puts a layer between SQLite and the platform's own file methods. The constructor copies the
 * default VFS into g_shim, swaps in Open and registers the copy as default; Open then gives a file
 * the kMethods table, whose entries forward to the real file. Write and Sync first ask Fault,
 * which counts calls across all files together. This state is global to the process, so one
 * SqliteFaultVfs may live at a time: a second would find g_shim as the default and forward to
 * itself.
 */
#include "tests/ado/SqliteFaultVfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace {

sqlite3_vfs* g_real = nullptr;
// SQLite keeps the pointer it is given and makes no copy, so this needs static storage.
sqlite3_vfs g_shim;
std::atomic<int> g_countdown{0};
std::atomic<bool> g_fired{false};

// base must stay first: SQLite passes a pointer to it, and Real casts that back to the whole
// ShimFile.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* f)
{
    return reinterpret_cast<ShimFile*>(f)->real;
}

// True when this write or sync is the one to fail.
bool Fault()
{
    int left = g_countdown.load();
    while (left > 0) {
        // A failed exchange reloads left and the loop tests it again, so two threads can't use up
        // the same count. After FailNth(2), the first call takes 2 to 1 and passes, the second
        // takes 1 to 0 and fails, and later calls see 0 and pass.
        if (g_countdown.compare_exchange_weak(left, left - 1)) {
            if (left == 1) {
                g_fired = true;
                return true;
            }
            return false;
        }
    }
    return false;
}

int Close(sqlite3_file* f)
{
    return Real(f)->pMethods->xClose(Real(f));
}
int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off)
{
    return Real(f)->pMethods->xRead(Real(f), buf, n, off);
}
int Write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off)
{
    if (Fault()) {
        // Returns before the real file is touched, so none of the data is written.
        return SQLITE_IOERR_WRITE;
    }
    return Real(f)->pMethods->xWrite(Real(f), buf, n, off);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size)
{
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags)
{
    if (Fault()) {
        return SQLITE_IOERR_FSYNC;
    }
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level)
{
    return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level)
{
    return Real(f)->pMethods->xUnlock(Real(f), level);
}
int CheckReserved(sqlite3_file* f, int* out)
{
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg)
{
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f)
{
    return Real(f)->pMethods->xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f)
{
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}

// Version 1: no shared memory (WAL) and no memory mapping, which these tests do not use.
const sqlite3_io_methods kMethods = {1,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReserved,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* shim = reinterpret_cast<ShimFile*>(file);
    // SQLite allocates szOsFile bytes per file; the real file's part starts right behind the
    // ShimFile.
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    std::memset(shim->real, 0, static_cast<std::size_t>(g_real->szOsFile));
    const int rc = g_real->xOpen(g_real, name, shim->real, flags, outFlags);
    // SQLite calls xClose even after a failed open if pMethods is set, so it is set only when the
    // real file has methods to forward to.
    shim->base.pMethods = shim->real->pMethods ? &kMethods : nullptr;
    return rc;
}

} // namespace

SqliteFaultVfs::SqliteFaultVfs()
{
    g_real = sqlite3_vfs_find(nullptr);
    g_shim = *g_real;
    g_shim.zName = "nv-fault";
    // Room for both parts that Open lays out; the real size alone would let it write past the
    // allocation.
    g_shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_real->szOsFile;
    g_shim.xOpen = Open;
    g_shim.pNext = nullptr;
    g_countdown = 0;
    g_fired = false;
    sqlite3_vfs_register(&g_shim, 1);
}

SqliteFaultVfs::~SqliteFaultVfs()
{
    sqlite3_vfs_unregister(&g_shim);
    // Unregistering the default leaves SQLite to pick any other VFS, so the former one is named
    // explicitly.
    sqlite3_vfs_register(g_real, 1);
}

void SqliteFaultVfs::FailNth(int n)
{
    // Cleared before arming, so a fault on another thread isn't wiped out.
    g_fired = false;
    g_countdown = n;
}

bool SqliteFaultVfs::Fired() const
{
    return g_fired;
}
