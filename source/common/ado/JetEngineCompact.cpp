#include "common/ado/JetEngineCompact.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ado/AdoConnection.h"
#include "common/ado/AdoSqliteBackend.h"
#include "platform/Path.h"

namespace {

// How long the compaction waits for other connections to let go of the file.
constexpr long kWaitMs = 5000;

bool SyncPath(const std::string& path, bool directory)
{
    int fd = ::open(path.c_str(), directory ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string Folder(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool CJetEngineCompact::CompactDatabase(const std::string& strDatabaseSource,
                                        const std::string& strDatabaseDestination)
{
    try {
        const AdoConnectionText src = ParseConnectionText(strDatabaseSource);
        if (src.kind != AdoConnectionText::Jet || src.dataSource.empty()) {
            return false;
        }
        const std::string srcPath = ResolveDataSource(src.dataSource);
        struct stat srcStat {};
        if (::stat(srcPath.c_str(), &srcStat) != 0 || !S_ISREG(srcStat.st_mode)) {
            return false;
        }
        const AdoConnectionText dst = ParseConnectionText(strDatabaseDestination);
        std::string dstPath = srcPath;
        if (dst.kind != AdoConnectionText::Empty) {
            if (dst.kind != AdoConnectionText::Jet || dst.dataSource.empty()) {
                return false;
            }
            dstPath = ResolveDataSource(dst.dataSource);
        }
        struct stat dstStat {};
        if (::stat(dstPath.c_str(), &dstStat) == 0) {
            if (dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino) {
                // The same file: compacted where it is, by the engine, for whoever else has it open.
                AdoConnection::SettleThreadStreams(); // this thread's readers let go of it first
                return SqliteCompactInPlace(srcPath, kWaitMs);
            }
            return false; // another existing file is never replaced
        }
        if (errno != ENOENT) {
            return false;
        }
        const std::string tmp = dstPath + ".compact-" + std::to_string(::getpid()) + ".tmp";
        ::unlink(tmp.c_str());
        if (!SqliteVacuumInto(srcPath, tmp, kWaitMs) || !SyncPath(tmp, false) || !SqliteIntegrityOk(tmp)) {
            // With the copy goes the journal a failed write may have left beside it.
            ::unlink(tmp.c_str());
            ::unlink((tmp + "-journal").c_str());
            return false;
        }
        // Never over a file that appeared in the meantime.
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dstPath.c_str(), RENAME_NOREPLACE) != 0) {
            const bool noReplaceUnsupported = errno == EINVAL || errno == ENOSYS;
            if (!noReplaceUnsupported || ::link(tmp.c_str(), dstPath.c_str()) != 0) {
                ::unlink(tmp.c_str());
                return false;
            }
            ::unlink(tmp.c_str());
        }
        SyncPath(Folder(dstPath), true);
        return true;
    } catch (...) {
        return false;
    }
}
