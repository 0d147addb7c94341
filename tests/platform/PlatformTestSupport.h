#pragma once
// Small helpers of the platform tests: a temp folder of their own and the helper program.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <thread>

namespace plattest {

inline const std::string kHelper = std::string(NV_TEST_DIR) + "/nv_platform_helper";

// A temp folder, removed at the end; also the runtime folder of locks and sockets while it lives.
class TempFolder {
public:
    TempFolder()
    {
        char tmpl[] = "/tmp/nv-plat-XXXXXX";
        m_path = mkdtemp(tmpl) ? tmpl : "";
        setenv("NORVALE_RUNTIME_DIR", m_path.c_str(), 1);
    }
    ~TempFolder()
    {
        unsetenv("NORVALE_RUNTIME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Waits (bounded, for slow sanitizer runs) until the file exists.
inline bool WaitForFile(const std::string& path)
{
    for (int i = 0; i < 6000; ++i) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace plattest
