#include "platform/FileReplace.h"

#include "platform/FaultPoint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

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

// The mode the file at `path` has now, or, for a new file, the mode open() would give it.
mode_t ModeFor(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

} // namespace

std::string CreateTempBeside(const std::string& path)
{
    if (FaultPoint(kFaultFileWrite)) {
        errno = EIO;
        return "";
    }
    std::string name = path + ".part-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return "";
    // mkstemp makes the file 0600; the file it replaces keeps its mode, a new one gets the umask's.
    ::fchmod(fd, ModeFor(path));
    ::close(fd);
    return name;
}

bool ReplaceWithTemp(const std::string& temp, const std::string& path, std::string* error)
{
    // The replaced file keeps its mode whoever made the temporary file.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0)
        ::chmod(temp.c_str(), old.st_mode & 07777);
    if (FaultPoint(kFaultFileRename) || std::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno ? errno : EIO;
        std::remove(temp.c_str());
        if (error)
            *error = "Cannot replace \"" + path + "\": " + std::strerror(err);
        return false;
    }
    return true;
}

bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* error)
{
    errno = 0;
    const std::string temp = CreateTempBeside(path);
    if (temp.empty()) {
        if (error)
            *error = "Cannot create a file beside \"" + path + "\": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f != nullptr;
    if (ok && !bytes.empty())
        ok = !FaultPoint(kFaultFileWrite) && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) {
        ok = (std::fflush(f) == 0) && ok;
        ok = (::fsync(::fileno(f)) == 0) && ok;
        ok = (std::fclose(f) == 0) && ok;
    }
    if (!ok) {
        const int err = errno ? errno : EIO;
        std::remove(temp.c_str());
        if (error)
            *error = "Cannot write \"" + path + "\": " + std::strerror(err);
        return false;
    }
    return ReplaceWithTemp(temp, path, error);
}

} // namespace plat
