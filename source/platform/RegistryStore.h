#pragma once
// Stand-in for the few registry values the system writes (the scheduler's autostart value and its
// work folder): string values under a key path, kept in a small INI-shaped file in the user's
// configuration folder ($XDG_CONFIG_HOME/norvale/registry.ini, or $NORVALE_REGISTRY_FILE).
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class IRegistry {
public:
    virtual ~IRegistry() = default;
    virtual bool SetString(const std::string& key, const std::string& name, const std::string& value) = 0;
    virtual std::optional<std::string> GetString(const std::string& key, const std::string& name) = 0;
    virtual bool DeleteValue(const std::string& key, const std::string& name) = 0;
};

// The file-backed store used by the program.
std::unique_ptr<IRegistry> MakeFileRegistry(const std::string& filePath = {});
// The registry in use (file-backed by default); tests install a recording fake.
IRegistry& Registry();
void SetRegistry(IRegistry* registry); // nullptr restores the default

// Records every call, for tests (key paths and names compare without regard to case, as the file store).
class RecordingRegistry : public IRegistry {
public:
    struct Call {
        std::string op, key, name, value;
    };
    bool SetString(const std::string& key, const std::string& name, const std::string& value) override;
    std::optional<std::string> GetString(const std::string& key, const std::string& name) override;
    bool DeleteValue(const std::string& key, const std::string& name) override;
    std::vector<Call> calls;
    bool failWrites = false;

private:
    std::vector<std::pair<std::string, std::string>> m_values; // "key\\name" -> value
};

} // namespace plat
