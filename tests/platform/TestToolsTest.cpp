// The test and benchmark tools themselves: a window test program started without a display skips
// its tests and says why (it used to crash on the way out), and scripts/bench runs the benchmark
// programs of a folder and nothing else (it used to try the folders beside them and always fail).
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs a shell command; its exit status (-1 when it did not end normally) and everything it printed.
int RunShell(const std::string& command, std::string& output)
{
    output.clear();
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        output.append(buffer, n);
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TestTools, AWindowTestWithoutADisplaySkipsAndSaysWhy)
{
    const std::string program = std::string(NV_TEST_DIR) + "/platform_WxGuiTest";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    std::string out;
    const int status =
        RunShell("env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 '" + program + "'", out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("No display: the window tests of platform_WxGuiTest are skipped"), std::string::npos)
        << out;
}

TEST(TestTools, BenchRunsTheProgramsOfAFolderOnly)
{
    nvtest::TempFolder dir("bench");
    const std::string folder = dir.Path();
    std::filesystem::create_directories(folder + "/CMakeFiles");
    std::filesystem::create_directories(folder + "/ado");
    std::ofstream(folder + "/ado_bench")
        << "#!/bin/sh\necho \"ran $0 $*\"\necho 'ratio: x = 1.0 (target <= 2)'\n";
    std::ofstream(folder + "/CTestTestfile.cmake") << "# not a program\n";
    std::filesystem::permissions(folder + "/ado_bench", std::filesystem::perms::owner_all);
    std::string out;
    EXPECT_EQ(RunShell("'" + std::string(NV_SOURCE_DIR) + "/scripts/bench' '" + folder + "'", out), 0) << out;
    EXPECT_NE(out.find("ran " + folder + "/ado_bench --benchmark_min_time=0.2"), std::string::npos) << out;
    EXPECT_NE(out.find("ratio: x = 1.0"), std::string::npos) << out;
    EXPECT_EQ(out.find("CMakeFiles"), std::string::npos) << out;

    // A benchmark that fails still makes the whole run fail.
    std::ofstream(folder + "/bad_bench") << "#!/bin/sh\nexit 3\n";
    std::filesystem::permissions(folder + "/bad_bench", std::filesystem::perms::owner_all);
    EXPECT_EQ(RunShell("'" + std::string(NV_SOURCE_DIR) + "/scripts/bench' '" + folder + "'", out), 1) << out;
}

} // namespace
