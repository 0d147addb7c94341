#pragma once
// A SQLite VFS shim for fault loops: it wraps the process's default VFS and becomes the default
// itself, so every connection opened afterwards - the database classes', and raw SQLite work such
// as the backup API and VACUUM - writes through it. Each xWrite, xSync and xTruncate on any file
// (database, journal, WAL, temporary) checks the fault point (site plat::kFaultDbWrite) and fails
// with SQLITE_IOERR_WRITE / _FSYNC / _TRUNCATE when it is the call to fail, and each xRead checks
// site plat::kFaultDbRead (SQLITE_IOERR_READ); everything else goes to the wrapped VFS unchanged.
namespace nvtest {

// Registers the shim as the default VFS (once per process). Connections opened before keep the
// VFS they were opened with.
void InstallDbFaultVfs();

} // namespace nvtest
