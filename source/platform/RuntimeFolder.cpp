#include "platform/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {
bool UsableFolder(const char* value)
{
    struct stat st {};
    return value && *value && stat(value, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Trimmed(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}
} // namespace

std::string RuntimeFolder()
{
    if (const char* own = std::getenv("NORVALE_RUNTIME_DIR"); own && *own) {
        mkdir(own, 0700);
        return Trimmed(own);
    }
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); UsableFolder(xdg))
        return Trimmed(xdg);
    std::string folder = "/tmp/norvale-" + std::to_string(static_cast<unsigned long>(getuid()));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "/tmp";
    struct stat st {};
    // Only a folder of our own that nobody else may write is used.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 022) != 0)
        return "/tmp";
    return folder;
}

} // namespace plat
