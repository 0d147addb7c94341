#include "platform/LocalFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

int OpenNoLink(const std::string& path, int flags, std::string* error)
{
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && error) {
        struct stat st {};
        const int why = errno;
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            *error = "\"" + path + "\" is a link: it is not followed";
        else
            *error = "Cannot open \"" + path + "\": " + std::strerror(why);
        errno = why;
    }
    return fd;
}

int CreateFreshFile(const std::string& path, mode_t mode)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return -1;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool ReadNoLink(const std::string& path, std::string& bytes, std::string* error)
{
    bytes.clear();
    const int fd = OpenNoLink(path, O_RDONLY, error);
    if (fd < 0)
        return false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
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
