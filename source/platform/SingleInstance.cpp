#include "platform/SingleInstance.h"

#include "platform/RuntimeFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

bool SingleInstanceLock::TryAcquireFolder(const std::string& folder)
{
    Release();
    m_busy = false;
    m_error.clear();
    m_path = folder;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_error = "Cannot open the folder " + folder + ": " + std::strerror(errno);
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
        if (errno == EWOULDBLOCK)
            m_busy = true;
        else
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
