// Replacing a file through a temporary file beside it: the old content survives every failure.
#include "platform/FileReplace.h"
#include "platform/FaultPoint.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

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

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets the process umask for one test and puts the old one back.
struct ScopedUmask {
    explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old); }
    mode_t old;
};

// A written file is readable by others the way any new file of the user is: a new file gets 0666
// less the umask, a replaced file keeps the mode it had.
TEST(FileReplace, NewFileGetsTheUmaskModeAndAReplacedFileKeepsItsMode)
{
    struct Case {
        mode_t umask;
        mode_t before; // 0: no file before
        mode_t expected;
    };
    const Case cases[] = {
        {022, 0, 0644},    {0, 0, 0666},      {077, 0, 0600},    {027, 0, 0640},
        {022, 0640, 0640}, {077, 0664, 0664}, {022, 0600, 0600}, {0, 0444, 0444},
    };
    for (const Case& c : cases) {
        nvtest::TempFolder folder("replace");
        ScopedUmask mask(c.umask);
        const std::string path = folder.Path("data.txt");
        if (c.before) {
            folder.Write("data.txt", "old");
            ASSERT_EQ(0, ::chmod(path.c_str(), c.before));
        }
        std::string error;
        ASSERT_TRUE(plat::WriteFileReplacing(path, "new", &error)) << error;
        EXPECT_EQ(c.expected, ModeOf(path)) << std::oct << "umask " << c.umask << " before " << c.before;
    }
}

TEST(FileReplace, TempBesideANewFileHasTheUmaskModeAndReplacingKeepsTheOldMode)
{
    nvtest::TempFolder folder("replace");
    ScopedUmask mask(022);
    const std::string path = folder.Path("book.xlsx");
    const std::string temp = plat::CreateTempBeside(path);
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(0644u, ModeOf(temp));
    std::string error;
    ASSERT_TRUE(plat::ReplaceWithTemp(temp, path, &error)) << error;
    EXPECT_EQ(0644u, ModeOf(path));

    // A temporary file made by someone else (a database compacted beside) takes the old file's mode.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0660));
    const std::string other = folder.Write("book.xlsx.other", "x");
    ASSERT_EQ(0, ::chmod(other.c_str(), 0600));
    ASSERT_TRUE(plat::ReplaceWithTemp(other, path, &error)) << error;
    EXPECT_EQ(0660u, ModeOf(path));
}

} // namespace
