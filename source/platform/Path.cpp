// Path: Windows-shaped values to POSIX paths, case-insensitive lookup of existing files, and the
// program, documents and common documents folders.
#include "platform/Path.h"

#include "platform/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

// Both separators count, so a value is judged the same before and after ToPosix has turned its
// backslashes round.
bool IsSep(char c)
{
    return c == '\\' || c == '/';
}

// Looks at the first two characters only, so "C:" and "C:x" count as well; callers test for a
// separator after the colon themselves.
bool IsDriveLetter(const std::string& s)
{
    return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Collapses runs of '/' into one, keeping a leading "//" (a network path).
std::string CollapseSlashes(const std::string& p)
{
    std::string out;
    out.reserve(p.size());
    std::size_t i = 0;
    // Exactly two leading slashes survive: "//srv//x" becomes "//srv/x", while "///x" goes through
    // the loop from the start and becomes "/x".
    if (p.size() >= 2 && p[0] == '/' && p[1] == '/' && (p.size() == 2 || p[2] != '/')) {
        out = "//";
        i = 2;
    }
    for (; i < p.size(); ++i) {
        if (p[i] == '/' && !out.empty() && out.back() == '/')
            continue;
        out += p[i];
    }
    return out;
}

// Stops at one character so that the root "/" is not stripped to an empty string.
std::string StripTrailingSlashes(std::string p)
{
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// lstat does not follow links, so a link whose target is gone still counts as an existing name and
// keeps its spelling in ResolveCase.
bool Exists(const std::string& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Guards g_programFolder, which ProgramFolder reads and SetProgramFolder writes, possibly from
// different threads.
std::mutex g_programFolderMutex;
std::string g_programFolder; // empty: the executable's folder

// An empty $HOME counts as unset; the password database is asked next, and "/tmp" is the last
// resort.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return StripTrailingSlashes(home);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return StripTrailingSlashes(pw->pw_dir);
    return "/tmp";
}

// XDG_DOCUMENTS_DIR from the environment or from user-dirs.dirs; empty when not set.
std::string XdgDocumentsFolder(const std::string& home)
{
    std::string value;
    if (const char* env = std::getenv("XDG_DOCUMENTS_DIR"); env && *env) {
        value = env;
    } else {
        std::string config;
        if (const char* xc = std::getenv("XDG_CONFIG_HOME"); xc && *xc)
            config = xc;
        else
            config = home + "/.config";
        std::ifstream in(config + "/user-dirs.dirs");
        std::string line;
        // The first line that sets the key wins; comment lines and other keys are passed over.
        while (std::getline(in, line)) {
            std::size_t b = line.find_first_not_of(" \t");
            if (b == std::string::npos || line[b] == '#')
                continue;
            std::string_view rest(line);
            rest.remove_prefix(b);
            static constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
            if (rest.substr(0, kKey.size()) != kKey)
                continue;
            rest.remove_prefix(kKey.size());
            // Trailing blanks and a CR go first, because the quote test below needs the closing
            // quote to be the last character.
            while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t'))
                rest.remove_suffix(1);
            if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
                rest = rest.substr(1, rest.size() - 2);
            value = std::string(rest);
            break;
        }
    }
    if (value.empty())
        return {};
    // With home "/home/u", both "$HOME/Docs" and "~/Docs" become "/home/u/Docs"; 5 is the length
    // of "$HOME".
    if (value.compare(0, 5, "$HOME") == 0)
        value = home + value.substr(5);
    else if (value[0] == '~')
        value = home + value.substr(1);
    // A value that is still relative is ignored, and DocumentsRoot then falls back to its default.
    if (value[0] != '/')
        return {};
    // Must come before the comparison with home, which HomeFolder already returns without trailing
    // slashes: "/home/u/" equals "/home/u" only once it is stripped.
    value = StripTrailingSlashes(CollapseSlashes(value));
    // "$HOME/" means the documents folder is switched off.
    if (value == home)
        return {};
    return value;
}

} // namespace

// A drive letter without a separator is not absolute: Join puts "C:x" below its base, although
// ToPosix alone would give "/x".
bool IsAbsoluteWinPath(const std::string& winPath)
{
    if (IsDriveLetter(winPath))
        return winPath.size() >= 3 && IsSep(winPath[2]);
    if (winPath.size() >= 2 && IsSep(winPath[0]) && IsSep(winPath[1]))
        return true;
    return !winPath.empty() && winPath[0] == '/';
}

std::string ToPosix(const std::string& winPath)
{
    std::string p = winPath;
    if (IsDriveLetter(p)) {
        // The drive goes before the slashes are converted; what is left must start at the root, so
        // "C:x" becomes "/x" and "C:" becomes "/".
        p.erase(0, 2);
        if (p.empty() || !IsSep(p[0]))
            p.insert(0, "/");
    }
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return CollapseSlashes(p);
}

std::string Join(const std::string& base, const std::string& winPath)
{
    if (IsAbsoluteWinPath(winPath))
        return ToPosix(winPath);
    std::string rel = ToPosix(winPath);
    // ToPosix leaves a slash in front of "\Data\x"; without removing it the value would not read
    // as relative to the base.
    while (!rel.empty() && rel[0] == '/')
        rel.erase(0, 1);
    std::string b = base.empty() ? std::string(".") : StripTrailingSlashes(base);
    if (rel.empty())
        return b;
    // Handled apart because "/" + "/" + rel starts with two slashes, which CollapseSlashes would
    // keep as a network path.
    if (b == "/")
        return "/" + rel;
    return CollapseSlashes(b + "/" + rel);
}

// Walks the path from left to right and appends each component in its on-disk spelling to `out`,
// so that the next component is looked up in a folder that is already resolved. With /data/Config
// on disk, "/DATA/config/new.ini" gives "/data/Config/new.ini".
std::string ResolveCase(const std::string& posixPath)
{
    if (posixPath.empty())
        return posixPath;
    std::string out;
    std::size_t i = 0;
    if (posixPath.compare(0, 2, "//") == 0 && posixPath.compare(0, 3, "///") != 0) {
        out = "//";
        i = 2;
    } else if (posixPath[0] == '/') {
        out = "/";
        i = 1;
    }
    // Nothing can exist below a missing component, so the rest is copied as given without reading
    // folders.
    bool resolving = true; // false once a component does not exist
    while (i <= posixPath.size()) {
        std::size_t j = posixPath.find('/', i);
        if (j == std::string::npos)
            j = posixPath.size();
        std::string comp = posixPath.substr(i, j - i);
        bool last = j >= posixPath.size();
        if (!comp.empty()) {
            std::string dir = out.empty() ? std::string(".") : out;
            if (!out.empty() && out.back() != '/')
                out += '/';
            // The exact spelling is tried first: it saves reading the folder and wins over a file
            // that differs only in case.
            if (resolving && comp != "." && comp != ".." && !Exists(dir + "/" + comp)) {
                // Look for a spelling that differs only in case; the sorted first one wins when
                // several do.
                std::string found;
                if (DIR* d = opendir(dir.c_str())) {
                    while (dirent* e = readdir(d)) {
                        std::string_view name(e->d_name);
                        // readdir gives names in no fixed order; taking the smallest by byte value
                        // keeps the answer stable, "Config" before "config".
                        if (EqualsNoCase(name, comp) && (found.empty() || name < found))
                            found = std::string(name);
                    }
                    closedir(d);
                }
                if (found.empty())
                    resolving = false;
                else
                    comp = found;
            }
            out += comp;
        }
        if (last)
            break;
        i = j + 1;
    }
    // Empty components are dropped in the loop, so a trailing slash has to be put back here.
    if (posixPath.size() > 1 && posixPath.back() == '/' && !out.empty() && out.back() != '/')
        out += '/';
    return out;
}

std::string Resolve(const std::string& base, const std::string& winPath)
{
    return ResolveCase(Join(base, winPath));
}

// stat follows links, so a link to a regular file counts as one; an empty path gives false.
bool FileExists(const std::string& posixPath)
{
    struct stat st;
    return !posixPath.empty() && stat(ResolveCase(posixPath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& posixPath)
{
    struct stat st;
    return !posixPath.empty() && stat(ResolveCase(posixPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectories(const std::string& posixPath)
{
    if (posixPath.empty())
        return false;
    // Resolving first keeps "/data/config/new" inside an existing /data/Config instead of creating
    // a second folder beside it.
    std::string p = ResolveCase(posixPath);
    // Create each missing component in turn (existing ones already carry their on-disk spelling).
    for (std::size_t pos = (p[0] == '/' ? 1 : 0); pos <= p.size(); ++pos) {
        if (pos != p.size() && p[pos] != '/')
            continue;
        // Each slash ends one prefix and the end of the string ends the last: "/a/b" creates "/a"
        // at position 2 and "/a/b" at position 4.
        std::string part = p.substr(0, pos);
        if (part.empty() || part == "/" || part == "//")
            continue;
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also reported when a plain file holds the name, so the final test decides whether
    // a folder is there.
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
    // negative and fail the control character test.
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

std::string ProgramFolder()
{
    {
        // The lock covers only the override; it is released before the executable is looked up.
        std::lock_guard<std::mutex> lock(g_programFolderMutex);
        if (!g_programFolder.empty())
            return g_programFolder;
    }
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return ".";
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string exe(buf.data(), static_cast<std::size_t>(n));
    std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

void SetProgramFolder(const std::string& folder)
{
    // An empty folder removes the override, and ProgramFolder goes back to the executable's
    // folder.
    std::lock_guard<std::mutex> lock(g_programFolderMutex);
    g_programFolder = folder.empty() ? folder : StripTrailingSlashes(folder);
}

std::string DocumentsRoot()
{
    if (const char* env = std::getenv("NORVALE_DOCUMENTS"); env && *env)
        return StripTrailingSlashes(env);
    std::string home = HomeFolder();
    std::string xdg = XdgDocumentsFolder(home);
    if (!xdg.empty())
        return xdg;
    return home + "/Documents";
}

std::string CommonDocumentsRoot()
{
    if (const char* env = std::getenv("NORVALE_COMMON_DOCUMENTS"); env && *env)
        return StripTrailingSlashes(env);
    std::string program = ProgramFolder();
    // A program folder of "/" is replaced by an empty string so that the result starts with one
    // slash and not two.
    return (program == "/" ? std::string() : program) + "/AllUserDocumentFiles";
}

} // namespace plat
