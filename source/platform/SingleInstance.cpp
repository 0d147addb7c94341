#include "platform/SingleInstance.h"

#include "platform/RuntimeFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace plat {

std::string SingleInstanceLock::PathFor(const std::string& name)
{
    std::string file;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '-' || c == '_';
        file += plain ? c : '_';
    }
    if (file.empty() || file[0] == '.')
        file = std::string(1, '_') + file;
    return RuntimeFolder() + "/" + file + ".lock";
}

bool SingleInstanceLock::TryAcquire(const std::string& name)
{
    Release();
    m_busy = false;
    m_error.clear();
    if (RuntimeFolder(&m_error).empty())
        return false;
    m_path = PathFor(name);
    int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = "Cannot open lock file " + m_path + ": " + std::strerror(errno);
        return false;
    }
    return Lock(fd);
}

namespace {

// The process that holds a flock on the file (device and inode), as "process N (name)", from
// /proc/locks; "" when it does not tell.
std::string LockHolder(const struct stat& st)
{
    std::ifstream locks("/proc/locks");
    char want[64];
    std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiting lock starts "1: -> FLOCK".
        std::istringstream words(line);
        std::string number, kind, advisory, mode, pid, file;
        words >> number >> kind;
        if (kind == "->")
            continue;
        words >> advisory >> mode >> pid >> file;
        if (kind != "FLOCK" || file != want)
            continue;
        std::string name;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::getline(comm, name);
        struct stat proc {};
        std::string user;
        if (stat(("/proc/" + pid).c_str(), &proc) == 0) {
            if (const passwd* pw = getpwuid(proc.st_uid))
                user = std::string(", user ") + pw->pw_name;
            else
                user = ", uid " + std::to_string(proc.st_uid);
        }
        return "process " + pid + (name.empty() ? "" : " (" + name + user + ")");
    }
    return {};
}

} // namespace

bool SingleInstanceLock::TryAcquireFolder(const std::string& folder)
{
    Release();
    m_busy = false;
    m_error.clear();
    m_holder.clear();
    m_path = folder;
    struct stat dir {};
    const int statError = stat(folder.c_str(), &dir) == 0 ? 0 : errno;
    if (statError != 0 || !S_ISDIR(dir.st_mode)) {
        m_error =
            "Cannot open the folder " + folder + ": " + std::strerror(statError != 0 ? statError : ENOTDIR);
        return false;
    }
    // Where the user may write in the folder the lock file lives there, so that every environment
    // of the user (cron, a desktop session) meets it; users who may not open it cannot hold it.
    const bool groupShared = (dir.st_mode & S_IWGRP) != 0 && (dir.st_mode & S_IWOTH) == 0;
    if (access(folder.c_str(), W_OK | X_OK) == 0) {
        m_path = folder + "/" + kFolderLockName;
        const mode_t mode = groupShared ? 0660 : 0600;
        int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        const bool made = fd >= 0;
        const bool existed = !made && errno == EEXIST;
        if (existed)
            fd = open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            m_error = existed ? "The lock file " + m_path + " is refused: " + std::strerror(errno) +
                                    " (a link, or a file of another user's)"
                              : "Cannot open the lock file " + m_path + ": " + std::strerror(errno);
            return false;
        }
        if (made) {
            // The group of a shared folder may take the lock; nobody else may open the file.
            if (groupShared)
                (void)!fchown(fd, static_cast<uid_t>(-1), dir.st_gid);
            (void)!fchmod(fd, mode);
        }
        struct stat st {};
        bool known = fstat(fd, &st) == 0;
        // A lock file made in another user's folder (root trying a job of the shop's user) is
        // handed to the folder's owner at once, with the folder's group where it is shared, so that
        // the owner's jobs can take it and none is locked out. Only root may give a file away; for
        // anyone else this changes nothing.
        if (known && S_ISREG(st.st_mode) && st.st_uid == geteuid() && dir.st_uid != geteuid() &&
            fchown(fd, dir.st_uid, groupShared ? dir.st_gid : static_cast<gid_t>(-1)) == 0)
            known = fstat(fd, &st) == 0;
        const bool ownFile = known && st.st_uid == geteuid();
        const bool ownersFile = known && st.st_uid == dir.st_uid;
        const bool groupFile = known && groupShared && st.st_gid == dir.st_gid && (st.st_mode & 0060) == 0060;
        if (!known || !S_ISREG(st.st_mode) || !(ownFile || ownersFile || groupFile) ||
            (st.st_mode & 0007) != 0) {
            m_error = "The lock file " + m_path +
                      " is refused: it must be a plain file of this user's or the folder's owner's (or of "
                      "the folder's group, where the folder is shared with a group) that other users may "
                      "not open";
            close(fd);
            return false;
        }
        return Lock(fd);
    }
    // A folder the user may not write to (the program folder): a lock of the user's own in the
    // state folder, named after the folder's device and inode.
    std::string stateError;
    const std::string state = StateFolder(&stateError);
    if (state.empty()) {
        m_error = "Cannot lock " + folder + ": " + stateError;
        return false;
    }
    m_path = state + "/folder-" + std::to_string(static_cast<unsigned long long>(dir.st_dev)) + "-" +
             std::to_string(static_cast<unsigned long long>(dir.st_ino)) + ".lock";
    int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        m_error = "Cannot open the lock file " + m_path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 0077) != 0) {
        m_error = "The lock file " + m_path + " is refused: it must be a plain file of this user's alone";
        close(fd);
        return false;
    }
    return Lock(fd);
}

bool SingleInstanceLock::Lock(int fd)
{
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EWOULDBLOCK) {
            m_busy = true;
            struct stat st {};
            if (fstat(fd, &st) == 0)
                m_holder = LockHolder(st);
        } else
            m_error = "Cannot lock " + m_path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void SingleInstanceLock::Release()
{
    if (m_fd >= 0) {
        flock(m_fd, LOCK_UN);
        close(m_fd);
    }
    m_fd = -1;
}

} // namespace plat
