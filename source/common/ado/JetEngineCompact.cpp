#include "common/ado/JetEngineCompact.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ado/AdoConnection.h"
#include "common/ado/AdoSqliteBackend.h"
#include "platform/FileReplace.h"
#include "platform/Path.h"

namespace {

// How long the compaction waits for other connections to let go of the file.
constexpr long kWaitMs = 5000;
// The name of the compacted copy in its private folder while it is made.
const char* const kCopyName = "compact.tmp";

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
        // The engine writes the copy by name (and VACUUM INTO takes an empty file it finds there):
        // it is made in a folder beside the destination that only this user may enter, and only the
        // finished copy, never more open than its source, is renamed out.
        plat::PrivateFolderBeside folder(dstPath);
        if (!folder.Ok()) {
            return false;
        }
        const std::string tmp = folder.PathOf(kCopyName);
        if (!SqliteVacuumInto(srcPath, tmp, kWaitMs) || !SqliteIntegrityOk(tmp)) {
            return false; // the copy and a journal left beside it go with the folder
        }
        // Never over a file that appeared in the meantime; synced before the rename and the folder
        // after (a copy whose folder cannot be synced is said as a failure, though it is in place).
        return folder.MoveOut(kCopyName, dstPath, srcStat.st_mode & 0666, nullptr,
                              plat::PrivateFolderBeside::Move::NoReplace);
    } catch (...) {
        return false;
    }
}
