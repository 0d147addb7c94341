// TempFolder and ScopedEnv.
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace nvtest {

namespace {

// Gives the owner every right on the folders below `root`, so that they can be removed.
void MakeRemovable(const fs::path& root)
{
    std::error_code ec;
    // The root comes first, since the iterator cannot list a folder its owner may not read.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so the second test keeps the change from reaching folders
        // outside `root`.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            // The iterator yields a folder before it descends, so the new rights are in place when
            // the next increment opens it.
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            // One folder that cannot be changed must not end the loop through its `!ec` condition.
            ec.clear();
        }
    }
}

} // namespace

TempFolder::TempFolder(std::string_view prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset: prefix "x" then gives "/tmp/nv-x-XXXXXX".
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nv-" + std::string(prefix) + "-XXXXXX";
    // mkdtemp creates the folder and replaces the six X in place, so `pattern` holds the real path
    // afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "cannot create a temp folder " + pattern);
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    // The rights are changed only when the plain removal fails. An error of the second try is
    // dropped, since a destructor must not throw.
    if (fs::remove_all(m_path, ec) == static_cast<std::uintmax_t>(-1) || ec) {
        MakeRemovable(m_path);
        fs::remove_all(m_path, ec);
    }
}

std::string TempFolder::Path(std::string_view relative) const
{
    return m_path + "/" + std::string(relative);
}

std::string TempFolder::Write(std::string_view relative, std::string_view bytes) const
{
    const fs::path file = Path(relative);
    // For a plain file name the parent is the temp folder itself, which is no error.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings a late write error to light; the stream's destructor would swallow it.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
    return file.string();
}

std::string TempFolder::Read(std::string_view relative) const
{
    return ReadFile(Path(relative));
}

void TempFolder::Remove(std::string_view relative) const
{
    // Takes the error in place of an exception, so a missing path is ignored.
    std::error_code ec;
    fs::remove_all(Path(relative), ec);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // Copies nothing if the file did not open, which leaves the result empty.
    s << in.rdbuf();
    return s.str();
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : m_name(std::move(name))
{
    // Copied before the change below, which can invalidate the pointer.
    if (const char* old = std::getenv(m_name.c_str()))
        m_old = old;
    if (value)
        setenv(m_name.c_str(), value->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    // An old value that was empty is set again as empty; only a variable that did not exist is
    // unset.
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

} // namespace nvtest
