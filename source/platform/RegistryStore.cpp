// RegistryStore: the few registry values the system keeps, as an INI-shaped file (one section per
// key path, one entry per value name) in the user's configuration folder.
#include "platform/RegistryStore.h"

#include "platform/Ini.h"
#include "platform/Path.h"

#include <atomic>
#include <cstdlib>

namespace plat {

namespace {

std::string DefaultRegistryFile()
{
    if (const char* f = std::getenv("NORVALE_REGISTRY_FILE"); f && *f)
        return f;
    std::string config;
    if (const char* xc = std::getenv("XDG_CONFIG_HOME"); xc && *xc) {
        config = xc;
    } else {
        const char* home = std::getenv("HOME");
        config = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return config + "/norvale/registry.ini";
}

std::string FolderOf(const std::string& file)
{
    std::size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

class FileRegistry : public IRegistry {
public:
    explicit FileRegistry(std::string file) : m_file(std::move(file)) {}

    bool SetString(const std::string& key, const std::string& name, const std::string& value) override
    {
        if (!CreateDirectories(FolderOf(File())))
            return false;
        // The value is written in quotes so that the reader's trimming and quote stripping give it
        // back unchanged (a Run value is typically a quoted command line).
        return Ini::WriteString(File(), key, name, "\"" + value + "\"");
    }
    std::optional<std::string> GetString(const std::string& key, const std::string& name) override
    {
        return Ini::Lookup(File(), key, name);
    }
    bool DeleteValue(const std::string& key, const std::string& name) override
    {
        return Ini::DeleteKey(File(), key, name);
    }

private:
    // An empty file name means the default, looked up at each call so that tests can move it.
    std::string File() const { return m_file.empty() ? DefaultRegistryFile() : m_file; }
    std::string m_file;
};

std::atomic<IRegistry*> g_registry{nullptr};

// Registry key paths and value names compare without regard to case.
std::string Id(const std::string& key, const std::string& name)
{
    std::string id = key + "\\" + name;
    for (char& c : id)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return id;
}

} // namespace

std::unique_ptr<IRegistry> MakeFileRegistry(const std::string& filePath)
{
    return std::make_unique<FileRegistry>(filePath);
}

IRegistry& Registry()
{
    if (IRegistry* r = g_registry.load())
        return *r;
    static FileRegistry defaultRegistry{std::string()};
    return defaultRegistry;
}

void SetRegistry(IRegistry* registry)
{
    g_registry.store(registry);
}

bool RecordingRegistry::SetString(const std::string& key, const std::string& name, const std::string& value)
{
    calls.push_back({"set", key, name, value});
    if (failWrites)
        return false;
    std::string id = Id(key, name);
    for (auto& [k, v] : m_values) {
        if (k == id) {
            v = value;
            return true;
        }
    }
    m_values.emplace_back(id, value);
    return true;
}

std::optional<std::string> RecordingRegistry::GetString(const std::string& key, const std::string& name)
{
    calls.push_back({"get", key, name, {}});
    std::string id = Id(key, name);
    for (const auto& [k, v] : m_values)
        if (k == id)
            return v;
    return std::nullopt;
}

bool RecordingRegistry::DeleteValue(const std::string& key, const std::string& name)
{
    calls.push_back({"delete", key, name, {}});
    if (failWrites)
        return false;
    std::string id = Id(key, name);
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (it->first == id) {
            m_values.erase(it);
            return true;
        }
    }
    return true;
}

} // namespace plat
