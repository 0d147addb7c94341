/*
 * Both methods ask the file system on each call and keep nothing; ResolveCase runs only when stat
 * on the exact path fails.
 */
#include "platform/IniFile.h"

#include "platform/Path.h"

#include <sys/stat.h>

namespace plat {

bool IniFile::Exists() const
{
    struct stat st {};
    const std::string target = Target();
    return !target.empty() && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string IniFile::Target() const
{
    struct stat st {};
    if (m_path.empty() || ::stat(m_path.c_str(), &st) == 0)
        return m_path;
    return ResolveCase(m_path);
}

} // namespace plat
