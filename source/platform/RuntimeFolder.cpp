/*
 * Picks the folder for the lock and the local sockets and reports why when none will do.
 * RuntimeFolder tries $NORVALE_RUNTIME_DIR, then $XDG_RUNTIME_DIR, then StateFolder, and Unusable
 * judges each candidate. A failing $NORVALE_RUNTIME_DIR ends the search with an error, whereas a
 * failing $XDG_RUNTIME_DIR is passed over silently. Failure is an empty string, with the reason in
 * `error` when the caller gave one.
 */
#include "platform/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat {

namespace {

std::string Trimmed(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Why the folder cannot hold the lock and the sockets; "" when it can.
std::string Unusable(const std::string& folder)
{
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (st.st_uid != getuid())
        return "it belongs to another user";
    // 022 are the write bits of group and others: mode 0755 passes, 0775 is refused.
    if ((st.st_mode & 022) != 0)
        return "other users may write to it";
    // The two added ones are the slash before the name and the terminating zero, which must fit in
    // sun_path too.
    if (folder.size() + 1 + kRuntimeLongestName + 1 > sizeof(sockaddr_un{}.sun_path))
        return "its path is too long for a local socket";
    return {};
}

// The user's home folder: $HOME, else the password database's.
std::string HomeFolder()
{
    // A relative $HOME is passed over, as the result must not depend on the current folder.
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        return pw->pw_dir;
    return {};
}

// Creates the folder and its missing parents with mode 0700.
bool MakeFolder(const std::string& folder)
{
    // The search starts at 1 to skip the leading slash: "/a/b" creates "/a", then "/a/b". Existing
    // parts keep their mode.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? folder : folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

// `kind` is "runtime" or "state": the folder is named as what the user set it up as.
std::string Refuse(const char* kind, const std::string& folder, const std::string& why, std::string* error)
{
    // The empty result lets callers return this call directly.
    if (error)
        *error = std::string("The ") + kind + " folder " + folder + " cannot be used: " + why;
    return {};
}

} // namespace

std::string RuntimeFolder(std::string* error)
{
    if (error)
        error->clear();
    if (const char* own = std::getenv("NORVALE_RUNTIME_DIR"); own && *own) {
        const std::string folder = Trimmed(own);
        // The result is not needed, since Unusable examines the folder next; only the last level
        // is created, so its parent must exist.
        mkdir(folder.c_str(), 0700);
        const std::string why = Unusable(folder);
        return why.empty() ? folder : Refuse("runtime", folder, why, error);
    }
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
        const std::string folder = Trimmed(xdg);
        if (Unusable(folder).empty())
            return folder;
    }
    return StateFolder(error);
}

std::string StateFolder(std::string* error)
{
    if (error)
        error->clear();
    std::string state;
    if (const char* value = std::getenv("XDG_STATE_HOME"); value && *value == '/')
        state = Trimmed(value);
    else if (const std::string home = HomeFolder(); !home.empty())
        state = Trimmed(home) + "/.local/state";
    else
        return Refuse("state", "~/.local/state/norvale", "the user has no home folder", error);
    const std::string folder = state + "/norvale";
    if (!MakeFolder(folder))
        return Refuse("state", folder, std::strerror(errno), error);
    // The folder of the user's own is kept for the user alone.
    struct stat st {};
    // Runs before Unusable, which would refuse a folder with mode 0775; lstat leaves a link at
    // this name out of the mode change.
    if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
        (st.st_mode & 077) != 0)
        chmod(folder.c_str(), 0700);
    const std::string why = Unusable(folder);
    return why.empty() ? folder : Refuse("state", folder, why, error);
}

} // namespace plat
