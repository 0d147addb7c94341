// Replacing a file through a temporary file beside it: the old content survives every failure.
#include "platform/FileReplace.h"
#include "platform/FaultPoint.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>

namespace {

int FilesIn(const std::string& folder)
{
    int n = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

TEST(FileReplace, EveryFaultLeavesTheOldFileWhole)
{
    nvtest::TempFolder folder("replace");
    const std::string path = folder.Write("data.txt", "old content");
    long n = 1;
    for (;; ++n) {
        plat::ArmFaultPoint(plat::kFaultFiles, n);
        std::string error;
        const bool ok = plat::WriteFileReplacing(path, "new content", &error);
        const long failures = plat::FaultPointFailures();
        plat::DisarmFaultPoint();
        if (failures == 0) {
            EXPECT_TRUE(ok) << error;
            break;
        }
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ("old content", nvtest::ReadFile(path));
        EXPECT_EQ(1, FilesIn(folder.Path())) << "a temporary file was left behind";
    }
    EXPECT_GE(n, 3); // create, write, rename
    EXPECT_EQ("new content", nvtest::ReadFile(path));
}

TEST(FileReplace, MissingFolderFails)
{
    nvtest::TempFolder folder("replace");
    std::string error;
    EXPECT_FALSE(plat::WriteFileReplacing(folder.Path("none/data.txt"), "x", &error));
    EXPECT_NE(std::string::npos, error.find("Cannot create")) << error;
}

} // namespace
