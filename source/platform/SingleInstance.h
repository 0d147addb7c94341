#pragma once
// The single-instance lock in place of a named mutex: an exclusive flock on
// "<runtime folder>/<name>.lock" (or on a folder itself), tried without waiting. The lock is held while this
// object holds it (or until Release), is never inherited by started programs, and goes away with the process.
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
    // The same for one folder, held on the folder itself: an exclusive flock on the folder opened
    // read-only, so every process that works on it meets the lock whatever its environment, and a
    // folder that is not writable (a program folder) can be locked all the same.
    bool TryAcquireFolder(const std::string& folder);
    // Gives the lock up (early release, and before a restart starts the new instance).
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    bool AlreadyHeld() const { return m_busy; }
    const std::string& Error() const { return m_error; }
    const std::string& LockPath() const { return m_path; }

    // The lock file for a name: characters other than letters, digits, '.', '-' and '_' become '_'.
    static std::string PathFor(const std::string& name);

private:
    // Takes the lock on an open descriptor (closed when the lock is not taken).
    bool Lock(int fd);

    int m_fd = -1;
    bool m_busy = false;
    std::string m_path;
    std::string m_error;
};

} // namespace plat
