#include "common/ado/JetEngineCompact.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "common/ado/AdoConnection.h"
#include "common/ado/AdoSqliteBackend.h"
#include "platform/Path.h"

namespace {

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
        if (!plat::FileExists(srcPath)) {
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
        const bool inPlace = dstPath == srcPath;
        // Renaming over a file that a connection of this program holds open would leave that
        // connection writing to the replaced file: refuse instead.
        if (inPlace && AdoConnection::IsFileOpen(srcPath)) {
            return false;
        }
        if (!inPlace && ::access(dstPath.c_str(), F_OK) == 0) {
            return false; // the destination must not exist yet
        }
        const std::string tmp = dstPath + ".compact-" + std::to_string(::getpid()) + ".tmp";
        ::unlink(tmp.c_str());
        if (!SqliteVacuumInto(srcPath, tmp) || !SyncPath(tmp, false) || !SqliteIntegrityOk(tmp)) {
            ::unlink(tmp.c_str());
            return false;
        }
        if (std::rename(tmp.c_str(), dstPath.c_str()) != 0) {
            ::unlink(tmp.c_str());
            return false;
        }
        SyncPath(Folder(dstPath), true);
        return true;
    } catch (...) {
        return false;
    }
}
