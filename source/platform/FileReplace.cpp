#include "platform/FileReplace.h"

#include "platform/FaultPoint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace plat {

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
    ::close(fd);
    return name;
}

bool ReplaceWithTemp(const std::string& temp, const std::string& path, std::string* error)
{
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
