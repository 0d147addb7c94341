#pragma once
// The single-instance lock in place of a named mutex: an exclusive flock on
// "<runtime folder>/<name>.lock" (or on a folder's lock file), tried without waiting. The lock is held while
// this object holds it (or until Release), is never inherited by started programs, and goes away with the
// process.
#include <string>

namespace plat {

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock() { Release(); }
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this object now holds the lock named `name` ("Norvale 2004.08"); false when another
    // holder has it (AlreadyHeld()) or the lock file cannot be opened (Error()).
    bool TryAcquire(const std::string& name);
    // The same for one folder, a lock only the user (and the folder's group, where the folder is
    // shared with a group) can take, met by every process of the user whatever its environment:
    // where the user may write in the folder, the file kFolderLockName there (made 0600, or 0660
    // with the folder's group, and given to the folder's owner when made in another user's folder,
    // as root can; refused with Error() when it is not a plain file of the user's, the folder
    // owner's or that group's, or when others may open it); where not (a program folder), a 0600
    // file in the user's state folder named after the folder's device and inode, which meets only
    // that user's own jobs.
    bool TryAcquireFolder(const std::string& folder);
    // Gives the lock up (early release, and before a restart starts the new instance).
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    bool AlreadyHeld() const { return m_busy; }
    const std::string& Error() const { return m_error; }
    const std::string& LockPath() const { return m_path; }
    // Who holds the lock when AlreadyHeld(), as "process N (name, user U)"; "" when not known.
    const std::string& Holder() const { return m_holder; }

    // The lock file a folder that the user may write to holds.
    static constexpr const char* kFolderLockName = ".norvale-job.lock";

    // The lock file for a name: characters other than letters, digits, '.', '-' and '_' become '_'.
    static std::string PathFor(const std::string& name);

private:
    // Takes the lock on an open descriptor (closed when the lock is not taken).
    bool Lock(int fd);

    int m_fd = -1;
    bool m_busy = false;
    std::string m_path;
    std::string m_error;
    std::string m_holder;
};

} // namespace plat
