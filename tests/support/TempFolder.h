#pragma once
// Temp folders and environment variables for tests, both undone at scope end.
#include <optional>
#include <string>
#include <string_view>

namespace nvtest {

// A fresh folder of its own under $TMPDIR (or /tmp), removed with everything in it at scope end,
// also when a test left parts of it read-only.
class TempFolder {
public:
    // `prefix` names the folder ("nv-<prefix>-XXXXXX") so that a left-over one shows its test.
    explicit TempFolder(std::string_view prefix = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // The path of `relative` below the folder (not created).
    std::string Path(std::string_view relative) const;
    // Writes the bytes to `relative`, creating its folders; returns the file's path.
    std::string Write(std::string_view relative, std::string_view bytes) const;
    // The bytes of `relative`; "" when it cannot be read.
    std::string Read(std::string_view relative) const;
    // Removes `relative` (a file, or a folder with everything in it); nothing when it is not there.
    void Remove(std::string_view relative) const;

private:
    std::string m_path;
};

// The bytes of a file; "" when it cannot be read.
std::string ReadFile(const std::string& path);

// Sets (or, with std::nullopt, unsets) an environment variable and gives it back its old value, or
// unsets it again, at scope end.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace nvtest
