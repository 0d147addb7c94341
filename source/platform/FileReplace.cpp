#include "platform/FileReplace.h"

#include "platform/FaultPoint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace detail {
void (*g_tempMadeHook)(const std::string& temp) = nullptr;
} // namespace detail

namespace {

// The process's umask. Linux reports it in /proc/self/status; elsewhere it is read by setting it
// and putting it back.
mode_t CurrentUmask()
{
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found)
            return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The mode for the file that replaces `path`: the mode of a regular file of the user's own standing
// there (looked at without following a link); for anything else (nothing, a link, another user's
// file) the mode open() would give a new file, so another user's file open to all never makes the
// user's new file open to all.
mode_t ModeFor(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        return st.st_mode & 0777;
    return 0666 & ~CurrentUmask();
}

// True when the name `temp` still stands for the open file `fd` (not a link or another file swapped
// in by someone who may write to the folder).
bool StillTheSameFile(int fd, const std::string& temp)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(temp.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool RenameInto(const std::string& temp, const std::string& path, std::string* error)
{
    return DurableReplace(temp, path, error) == Durable::Done;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The names in an open folder, "." and ".." left out.
std::vector<std::string> NamesIn(int folderFd)
{
    std::vector<std::string> names;
    const int listFd = ::dup(folderFd);
    if (DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        ::closedir(dir);
    } else if (listFd >= 0) {
        ::close(listFd);
    }
    return names;
}

// True when the open file is what `name` in the folder `at` names now (a link is not followed).
bool SameFile(int fd, int at, const std::string& name)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Takes the exclusive lock on an open folder without waiting.
bool TryLockFolder(int fd)
{
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Empties the open folder and removes it by its name `name` in `at`, only while that name is still
// this folder. A folder in it (one a library's own work made there, such as a compaction's) is
// emptied and removed too, `depth` levels down. True when it was removed.
bool RemoveOpenFolder(int fd, int at, const std::string& name, int depth = 2)
{
    for (const std::string& n : NamesIn(fd)) {
        if (::unlinkat(fd, n.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM) || depth == 0)
            continue;
        const int inner = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0) {
            RemoveOpenFolder(inner, fd, n, depth - 1);
            ::close(inner);
        }
    }
    return SameFile(fd, at, name) && ::unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0;
}

} // namespace

bool SyncFile(int fd)
{
    if (FaultPoint(kFaultFileSync)) {
        errno = EIO;
        return false;
    }
    return ::fsync(fd) == 0;
}

bool SyncFolderOf(const std::string& path)
{
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = SyncFile(fd);
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

Durable DurableMove(const std::string& from, const std::string& to, std::string* error)
{
    auto say = [&](const std::string& what, int why) {
        if (error)
            *error = what + ": " + std::strerror(why ? why : EIO);
    };
    // The file's data first: a file that is not on the disk whole is not given its new name. What
    // cannot be opened to sync it (a link, another user's file) is moved as it stands.
    const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        const bool ok = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || SyncFile(fd);
        const int err = errno;
        ::close(fd);
        if (!ok) {
            say("Cannot write \"" + to + "\": \"" + from + "\" cannot be synced to the disk", err);
            return Durable::NotMoved;
        }
    }
    errno = 0;
    if (FaultPoint(kFaultFileRename) || std::rename(from.c_str(), to.c_str()) != 0) {
        say("Cannot rename \"" + from + "\" to \"" + to + "\"", errno);
        return Durable::NotMoved;
    }
    const bool synced = SyncFolderOf(to) && (FolderOf(from) == FolderOf(to) || SyncFolderOf(from));
    if (!synced) {
        say("\"" + to +
                "\" is in place, but its folder cannot be synced to the disk (a power cut may undo it)",
            errno);
        return Durable::NotSynced;
    }
    return Durable::Done;
}

Durable DurableReplace(const std::string& temp, const std::string& path, std::string* error)
{
    const Durable done = DurableMove(temp, path, error);
    if (done == Durable::NotMoved)
        std::remove(temp.c_str());
    return done;
}

mode_t ModeForReplacing(const std::string& path)
{
    return ModeFor(path);
}

PrivateFolderBeside::PrivateFolderBeside(const std::string& target)
{
    if (FaultPoint(kFaultFileWrite)) {
        m_error = "Cannot create a folder beside \"" + target + "\": " + std::strerror(EIO);
        return;
    }
    std::string name = target + ".part-XXXXXX";
    if (!::mkdtemp(name.data())) {
        m_error = "Cannot create a folder beside \"" + target + "\": " + std::strerror(errno);
        return;
    }
    m_path = name;
    m_fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
        ::close(m_fd);
        m_fd = -1;
        errno = EPERM;
    }
    // Held while the folder is in use, so that RemoveLeftPrivateFolders takes only a folder whose
    // maker is gone. One that such a clean-up took between its making and this lock is not used.
    if (m_fd >= 0 && (!TryLockFolder(m_fd) || !SameFile(m_fd, AT_FDCWD, name))) {
        ::close(m_fd);
        m_fd = -1;
        errno = EBUSY;
    }
    if (m_fd < 0) {
        m_error = "Cannot use the folder \"" + name + "\": " + std::strerror(errno);
        ::rmdir(name.c_str());
        m_path.clear();
    }
}

PrivateFolderBeside::~PrivateFolderBeside()
{
    if (m_fd < 0)
        return;
    // Everything left in it (a file not moved out, a journal), then the folder: by its name only
    // while that name is still this folder.
    RemoveOpenFolder(m_fd, AT_FDCWD, m_path);
    ::close(m_fd);
}

int RemoveLeftPrivateFolders(const std::string& folder, const std::string& prefix)
{
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    static constexpr std::size_t kSuffix = sizeof(".part-XXXXXX") - 1;
    std::vector<std::string> names;
    for (const std::string& name : NamesIn(folderFd))
        if (name.size() > prefix.size() + kSuffix && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - kSuffix, kSuffix - 6, ".part-") == 0)
            names.push_back(name);
    int removed = 0;
    for (const std::string& name : names) {
        const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The user's own private folder that nobody holds: its maker was killed or lost power.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
            TryLockFolder(fd) && RemoveOpenFolder(fd, folderFd, name))
            ++removed;
        ::close(fd); // and the lock with it
    }
    ::close(folderFd);
    return removed;
}

std::string PrivateFolderBeside::PathOf(const std::string& name) const
{
    return "/proc/self/fd/" + std::to_string(m_fd) + "/" + name;
}

bool PrivateFolderBeside::MoveOut(const std::string& nameIn, const std::string& target, mode_t mode,
                                  std::string* error, Move how)
{
    auto fail = [&](int why) {
        if (error)
            *error = "Cannot replace \"" + target + "\": " + std::strerror(why);
        return false;
    };
    const int fd =
        m_fd < 0 ? -1 : ::openat(m_fd, nameIn.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // On the disk whole before it takes the target's name.
    const bool moded = regular && ::fchmod(fd, mode) == 0 && SyncFile(fd);
    const int err = errno ? errno : EIO;
    if (fd >= 0)
        ::close(fd);
    if (!moded)
        return fail(err);
    std::string name = nameIn;
    if (how == Move::KeepHere) {
        name = nameIn + ".out";
        ::unlinkat(m_fd, name.c_str(), 0);
        if (FaultPoint(kFaultFileWrite))
            return fail(EIO);
        if (::linkat(m_fd, nameIn.c_str(), m_fd, name.c_str(), 0) != 0)
            return fail(errno);
    }
    if (FaultPoint(kFaultFileRename))
        return fail(EIO);
    // Then the target's folder, so that the new name survives a power cut.
    auto synced = [&] {
        if (SyncFolderOf(target))
            return true;
        if (error)
            *error = "\"" + target +
                     "\" is in place, but its folder cannot be synced to the disk (a power cut "
                     "may undo it): " +
                     std::strerror(errno ? errno : EIO);
        return false;
    };
    if (how != Move::NoReplace) {
        if (::renameat(m_fd, name.c_str(), AT_FDCWD, target.c_str()) != 0)
            return fail(errno);
        return synced();
    }
    // Never over a file that appeared meanwhile; where the system cannot rename so, a new link.
    if (::renameat2(m_fd, name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return synced();
    if ((errno != EINVAL && errno != ENOSYS) ||
        ::linkat(m_fd, name.c_str(), AT_FDCWD, target.c_str(), 0) != 0)
        return fail(errno);
    return synced();
}

std::string CreateTempBeside(const std::string& path, int* fdOut)
{
    if (fdOut)
        *fdOut = -1;
    if (FaultPoint(kFaultFileWrite)) {
        errno = EIO;
        return "";
    }
    std::string name = path + ".part-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return "";
    // mkstemp makes the file 0600; the file it replaces keeps its mode, a new one gets the umask's.
    ::fchmod(fd, ModeFor(path));
    if (fdOut)
        *fdOut = fd;
    else
        ::close(fd);
    if (detail::g_tempMadeHook)
        detail::g_tempMadeHook(name);
    return name;
}

bool ReplaceWithTemp(const std::string& temp, const std::string& path, std::string* error)
{
    // The replaced file keeps its mode whoever made the temporary file. The mode is set on the open
    // file, and only on a regular file of the user's own: a link at the temporary name is not
    // followed.
    const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        if (fd >= 0)
            ::close(fd);
        std::remove(temp.c_str());
        if (error)
            *error = "Cannot replace \"" + path + "\": \"" + temp + "\" is not a file of this user's";
        return false;
    }
    ::fchmod(fd, ModeFor(path));
    ::close(fd);
    return RenameInto(temp, path, error);
}

bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* error,
                        mode_t modeLimit)
{
    errno = 0;
    int fd = -1;
    const std::string temp = CreateTempBeside(path, &fd);
    if (temp.empty()) {
        if (error)
            *error = "Cannot create a file beside \"" + path + "\": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    // Written through the descriptor the file was made with: never reopened by name, which would
    // follow a link swapped in at that name meanwhile.
    bool ok = true;
    if (!bytes.empty() && FaultPoint(kFaultFileWrite)) {
        errno = EIO;
        ok = false;
    }
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ok = ok && SyncFile(fd);
    ok = ok && ::fchmod(fd, ModeFor(path) & modeLimit) == 0;
    const int err = errno ? errno : EIO;
    if (ok && !StillTheSameFile(fd, temp)) {
        ::close(fd);
        // Whatever stands at the name now is not the file written: it is not renamed into place
        // (removing the name removes a link, never what it points to).
        std::remove(temp.c_str());
        if (error)
            *error = "Cannot write \"" + path + "\": its temporary file \"" + temp +
                     "\" was replaced by someone else meanwhile";
        return false;
    }
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        std::remove(temp.c_str());
        if (error)
            *error = "Cannot write \"" + path + "\": " + std::strerror(err);
        return false;
    }
    return RenameInto(temp, path, error);
}

} // namespace plat
