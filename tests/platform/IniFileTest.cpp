#include "platform/IniFile.h"

#include "tests/platform/PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

// The object fixes the path only: a write through one object is read by another at once, and a
// file that appears later under another letter case is found.
TEST(IniFile, ReadsAndWritesTheFileAtCallTime)
{
    nvtest::TempFolder dir{"plat"};
    plat::IniFile a(dir.Path() + "/Config/VrkPC.ini");
    EXPECT_FALSE(a.Exists());
    EXPECT_EQ(a.GetInt("STARTUP", "LASTID", 7), 7);

    std::filesystem::create_directories(dir.Path() + "/Config");
    {
        std::ofstream(dir.Path() + "/Config/VRKPC.INI") << "[STARTUP]\nLASTID=3\n";
    }
    plat::Ini::ClearCache();
    EXPECT_TRUE(a.Exists());
    EXPECT_EQ(a.GetInt("STARTUP", "LASTID", 7), 3);

    plat::IniFile b(dir.Path() + "/Config/VrkPC.ini");
    ASSERT_TRUE(b.WriteInt("STARTUP", "LASTID", 5));
    EXPECT_EQ(a.GetInt("STARTUP", "LASTID", 7), 5);
    EXPECT_EQ(a.GetString("STARTUP", "LASTID"), "5");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/Config/VrkPC.ini")); // the existing spelling kept
}
