/*
 * Opens files in shared folders and decides from the open descriptor whether to accept them. The
 * openers share one pattern: open without blocking, check type, owner or mode with fstat on what
 * was opened, then clear O_NONBLOCK so that the caller gets an ordinary descriptor. Checking the
 * descriptor instead of the name means that a file swapped in after the open cannot change the
 * answer. ReadNoLink builds on OpenNoLink and OwnedByThisUser, while the log opener also looks up
 * group membership. On success the caller owns the returned descriptor and must close it.
 */
#include "platform/LocalFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

int OpenNoLink(const std::string& path, int flags, std::string* error)
{
    // Opened without waiting (a FIFO planted in the folder would otherwise hold the open until
    // someone writes to it), and taken only when the open file is a regular file.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Saved first because lstat and the building of the message may overwrite errno, which the
        // caller gets back below.
        const int why = errno;
        if (error) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                *error = "\"" + path + "\" is a link: it is not followed";
            else
                *error = "Cannot open \"" + path + "\": " + std::strerror(why);
        }
        errno = why;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = "\"" + path + "\" is not a regular file: it is not read";
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    // The flag was added for the open alone, so it is cleared again unless the caller asked for
    // it.
    if (!(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Writing by the group is accepted: mode 0664 passes, 0666 does not. A failed fstat counts as not
// owned.
bool OwnedByThisUser(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & S_IWOTH) == 0;
}

int CreateFreshFile(const std::string& path, mode_t mode)
{
    // A missing file is the normal case. Any other failure, such as a directory at that name, ends
    // here with unlink's errno.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return -1;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

int OpenTrustedProgram(const std::string& path, std::string* refusal)
{
    auto refuse = [&](const std::string& why) {
        if (refusal)
            *refusal = "\"" + path + "\" " + why;
        return -1;
    };
    auto trustedOwner = [](uid_t uid) { return uid == ::geteuid() || uid == 0; };
    struct stat link {};
    // lstat looks at the name itself, so a link's own owner is checked before the link is
    // followed.
    if (::lstat(path.c_str(), &link) != 0)
        return refuse(std::string("cannot be looked up: ") + std::strerror(errno));
    if (S_ISLNK(link.st_mode) && !trustedOwner(link.st_uid))
        return refuse("is a link of another user's: it is not followed");
    // No O_NOFOLLOW here: an accepted link is followed, and the checks below then apply to the
    // file it leads to.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return refuse(std::string("cannot be opened: ") + std::strerror(errno));
    struct stat st {};
    const char* why = nullptr;
    // The first failing test gives the reason. Unlike OwnedByThisUser, group write is refused too:
    // 0755 passes, 0775 does not.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        why = "is not a regular file";
    else if (!trustedOwner(st.st_uid))
        why = "is another user's file";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        why = "may be changed by other users";
    if (why) {
        ::close(fd);
        return refuse(std::string(why) + ": it is not started");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

namespace {

// True when the user `uid` is a member of the group `gid` (as the user's own group or a further one).
bool MemberOfGroup(uid_t uid, gid_t gid)
{
    // Holds the strings that pw points to, so it must live as long as pw.pw_name is used.
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    if (pw.pw_gid == gid)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the array is too small, the call fails and sets count to the number needed. A user in
    // 70 groups fails with 64 entries, then succeeds after the resize to 70.
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid)
            return true;
    return false;
}

} // namespace

int OpenLogForAppend(const std::string& path, std::string* error, mode_t mode)
{
    // Closes the descriptor if there is one and sets errno last, since close may change it.
    auto refuse = [&](int fd, const std::string& why) {
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = "\"" + path + "\" " + why + ": the log is not written there";
        errno = EPERM;
        return -1;
    };
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        const int why = errno;
        struct stat st {};
        // The open has already failed; these lookups only find a clearer reason. A FIFO without a
        // reader, for instance, fails a non-blocking open for writing and is reported here as not
        // a regular file.
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return refuse(-1, "is a link");
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return refuse(-1, "is not a regular file");
        if (error)
            *error = "Cannot open \"" + path + "\": " + std::strerror(why);
        errno = why;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(fd, "is not a regular file");
    if (st.st_mode & S_IWOTH)
        return refuse(fd, "may be written by everyone");
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        // The folder part of the path: "logs/a.log" gives "logs", "/a.log" gives "/" and "a.log"
        // gives ".".
        const std::size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : path.substr(0, slash);
        struct stat dir {};
        // The file owner's membership counts, not that of the running user. If the folder or the
        // owner cannot be looked up, the log is refused.
        if (::stat(folder.c_str(), &dir) != 0 || !MemberOfGroup(st.st_uid, dir.st_gid))
            return refuse(fd, "is the file of a user outside the log folder's group");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool ReadNoLink(const std::string& path, std::string& bytes, std::string* error, bool ownOnly)
{
    bytes.clear();
    const int fd = OpenNoLink(path, O_RDONLY, error);
    if (fd < 0)
        return false;
    if (ownOnly && !OwnedByThisUser(fd)) {
        ::close(fd);
        if (error)
            *error = "\"" + path + "\" is another user's file, or others may write to it: it is not taken";
        errno = EPERM;
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before it got data, so it is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // The message is built before close, which may change errno. Bytes read before the failure
        // stay in the output, so callers must go by the return value.
        if (n < 0) {
            if (error)
                *error = "Cannot read \"" + path + "\": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

} // namespace plat
