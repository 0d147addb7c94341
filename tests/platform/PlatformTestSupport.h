#pragma once
// Small helpers of the platform tests: the helper program and waiting for a file it writes.
// Temp folders and environment variables come from the shared test support.
#include "tests/support/TempFolder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace plattest {

inline const std::string kHelper = std::string(NV_TEST_DIR) + "/nv_platform_helper";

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
