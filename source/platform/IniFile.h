#pragma once
// One settings file, fixed by its path when the object is made. Every read and write goes to the
// file at call time, with the profile semantics of Ini.h, so that a value written by one part of
// the program is what the next reader sees. A file that appears later under another letter case
// (a template copied in after the object was made) is still found. Cheap to copy; holds no file open.
#include "platform/Ini.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat {

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string path) : m_path(std::move(path)) {}

    const std::string& Path() const { return m_path; }
    bool Exists() const;
    // The file to open now: the path itself when it exists, else the path resolved without regard
    // to case (the path itself when nothing matches).
    std::string Target() const;

    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def = {}) const
    {
        return Ini::GetString(Target(), section, key, def);
    }
    std::string GetString(const std::string& section, const std::string& key, const std::string& def,
                          std::size_t capacity) const
    {
        return Ini::GetString(Target(), section, key, def, capacity);
    }
    std::optional<std::string> Lookup(const std::string& section, const std::string& key) const
    {
        return Ini::Lookup(Target(), section, key);
    }
    int GetInt(const std::string& section, const std::string& key, int def) const
    {
        return Ini::GetInt(Target(), section, key, def);
    }
    bool WriteString(const std::string& section, const std::string& key, const std::string& value) const
    {
        return Ini::WriteString(Target(), section, key, value);
    }
    bool WriteInt(const std::string& section, const std::string& key, int value) const
    {
        return Ini::WriteInt(Target(), section, key, value);
    }
    bool DeleteKey(const std::string& section, const std::string& key) const
    {
        return Ini::DeleteKey(Target(), section, key);
    }
    std::vector<std::pair<std::string, std::string>> GetSection(const std::string& section) const
    {
        return Ini::GetSection(Target(), section);
    }

private:
    std::string m_path;
};

} // namespace plat
