#include "common/ado/JetEngineCompact.h"

#include <sqlite3.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "common/ado/AdoConnection.h"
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

bool CheckIntegrity(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    bool ok = false;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(stmt, 0);
        ok = t && std::string(reinterpret_cast<const char*>(t)) == "ok" && sqlite3_step(stmt) == SQLITE_DONE;
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return ok;
}

bool VacuumInto(const std::string& source, const std::string& target)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(source.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    bool ok = sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &stmt, nullptr) == SQLITE_OK &&
              sqlite3_bind_text(stmt, 1, target.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
              sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return ok;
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
        if (!VacuumInto(srcPath, tmp) || !SyncPath(tmp, false) || !CheckIntegrity(tmp)) {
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
