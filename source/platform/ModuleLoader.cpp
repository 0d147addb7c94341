#include "platform/ModuleLoader.h"

#include "platform/Path.h"

#include <dlfcn.h>
#include <strings.h>

namespace plat {

std::string ModuleFileName(const std::string& name)
{
    if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0)
        return name.substr(0, name.size() - 4) + ".so";
    return name;
}

Module::Module(Module&& other) noexcept
    : m_handle(other.m_handle), m_path(std::move(other.m_path)), m_error(std::move(other.m_error))
{
    other.m_handle = nullptr;
}

Module& Module::operator=(Module&& other) noexcept
{
    if (this != &other) {
        Unload();
        m_handle = other.m_handle;
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
        other.m_handle = nullptr;
    }
    return *this;
}

namespace {

// The places a module name is looked for, in order: the program folder, then the caller's folder.
// An absolute name stands alone. A relative name is never looked for in the folder the program
// was started from: a module planted there would run inside the program.
std::vector<std::string> Candidates(const std::string& file, const std::string& folder)
{
    std::vector<std::string> candidates;
    auto add = [&](const std::string& path) {
        for (const std::string& c : candidates)
            if (c == path)
                return;
        candidates.push_back(path);
    };
    if (IsAbsoluteWinPath(file)) {
        add(file);
        return candidates;
    }
    add(Join(ProgramFolder(), file));
    if (!folder.empty())
        add(Join(folder, file));
    return candidates;
}

// The existing file of a candidate, or empty. A name without a folder is none: dlopen would search
// the library path for it instead of the file that was found here.
std::string Existing(const std::string& candidate)
{
    const std::string path = ResolveCase(candidate);
    if (path.find('/') == std::string::npos)
        return {};
    return FileExists(path) ? path : std::string();
}

} // namespace

std::string Module::Locate(const std::string& name, const std::string& folder)
{
    const std::string file = ModuleFileName(ToPosix(name));
    if (file.empty())
        return {};
    for (const std::string& candidate : Candidates(file, folder))
        if (std::string path = Existing(candidate); !path.empty())
            return path;
    return {};
}

bool Module::Load(const std::string& name, const std::string& folder)
{
    Unload();
    m_error.clear();
    const std::string file = ModuleFileName(ToPosix(name));
    if (file.empty()) {
        m_error = "No module name given";
        return false;
    }

    std::string looked;
    for (const std::string& candidate : Candidates(file, folder)) {
        const std::string path = Existing(candidate);
        if (path.empty()) {
            looked += looked.empty() ? "" : ", ";
            looked += candidate;
            continue;
        }
        dlerror();
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            m_error = "Cannot load module " + path + ": " + (why ? why : "unknown error");
            return false;
        }
        m_handle = handle;
        m_path = path;
        return true;
    }
    m_error = "Module " + file + " not found (looked for " + looked + ")";
    return false;
}

void Module::Unload()
{
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
    m_path.clear();
}

void* Module::Symbol(const char* name)
{
    if (!m_handle) {
        m_error = std::string("Export ") + name + " not found: no module is loaded";
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(m_handle, name);
    if (!symbol) {
        m_error = std::string("Export ") + name + " not found in " + m_path;
        return nullptr;
    }
    return symbol;
}

bool Module::HasExports(const std::vector<std::string>& names)
{
    std::string missing;
    for (const std::string& name : names) {
        if (!m_handle || !dlsym(m_handle, name.c_str())) {
            missing += missing.empty() ? "" : ", ";
            missing += name;
        }
    }
    if (missing.empty())
        return true;
    m_error =
        "Export(s) " + missing + " not found in " + (m_path.empty() ? std::string("(no module)") : m_path);
    return false;
}

} // namespace plat
