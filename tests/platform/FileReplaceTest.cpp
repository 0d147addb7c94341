// Replacing a file through a temporary file beside it: the old content survives every failure.
#include "platform/FileReplace.h"
#include "platform/FaultPoint.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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

// The durable replace and move with each sync failing in turn: a file that cannot be synced is
// not renamed (the old file stays, the error says so); a folder that cannot be synced after the
// rename is said, the file being in place.
TEST(FileReplace, EachSyncFailingInTurn)
{
    struct Case {
        const char* name;
        long nth;           // the sync that fails (0: none)
        plat::Durable done; // how the move ends
    };
    // Replace: the written file, the file again before its rename, its folder.
    const Case replaces[] = {{"file sync after writing", 1, plat::Durable::NotMoved},
                             {"file sync before the rename", 2, plat::Durable::NotMoved},
                             {"folder sync after the rename", 3, plat::Durable::NotSynced},
                             {"no fault", 0, plat::Durable::Done}};
    for (const Case& c : replaces) {
        SCOPED_TRACE(c.name);
        nvtest::TempFolder folder("durable");
        const std::string path = folder.Write("data.txt", "old content");
        plat::ArmFaultPoint(plat::kFaultFileSync, c.nth ? c.nth : 1000);
        std::string error;
        const bool ok = plat::WriteFileReplacing(path, "new content", &error);
        EXPECT_EQ(plat::FaultPointCalls(), c.nth ? c.nth : 3);
        plat::DisarmFaultPoint();
        EXPECT_EQ(ok, c.done == plat::Durable::Done) << error;
        EXPECT_EQ(nvtest::ReadFile(path), c.done == plat::Durable::NotMoved ? "old content" : "new content");
        EXPECT_EQ(FilesIn(folder.Path()), 1) << "a temporary file was left behind";
        const char* said = c.done == plat::Durable::NotSynced  ? "folder cannot be synced"
                           : c.done == plat::Durable::NotMoved ? "Cannot write"
                                                               : "";
        EXPECT_NE(error.find(said), std::string::npos) << error;
    }
    // Move to another folder: the file, the target's folder, the source's folder.
    const Case moves[] = {{"file sync before the rename", 1, plat::Durable::NotMoved},
                          {"target folder sync", 2, plat::Durable::NotSynced},
                          {"source folder sync", 3, plat::Durable::NotSynced},
                          {"no fault", 0, plat::Durable::Done}};
    for (const Case& c : moves) {
        SCOPED_TRACE(c.name);
        nvtest::TempFolder folder("durable");
        const std::string from = folder.Write("in/data.txt", "content");
        folder.Write("out/other.txt", "");
        const std::string to = folder.Path("out/data.txt");
        plat::ArmFaultPoint(plat::kFaultFileSync, c.nth ? c.nth : 1000);
        std::string error;
        const plat::Durable done = plat::DurableMove(from, to, &error);
        EXPECT_EQ(plat::FaultPointCalls(), c.nth ? c.nth : 3);
        plat::DisarmFaultPoint();
        EXPECT_EQ(done, c.done) << error;
        const bool moved = c.done != plat::Durable::NotMoved;
        EXPECT_EQ(nvtest::ReadFile(moved ? folder.Path("out/data.txt") : from), "content");
        EXPECT_EQ(FilesIn(folder.Path("in")), moved ? 0 : 1);
        EXPECT_EQ(error.empty(), c.done == plat::Durable::Done) << error;
    }
}

// A file made in a private folder (a backup, a compacted copy) moved out with each sync failing in
// turn: a file that cannot be synced stays in the folder; a folder that cannot be synced after the
// rename is said, the file being in place.
TEST(FileReplace, MovedOutOfAPrivateFolderWithEachSyncFailing)
{
    for (long nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        nvtest::TempFolder folder("moveout");
        const std::string target = folder.Path("backup.mdb");
        plat::PrivateFolderBeside beside(target);
        ASSERT_TRUE(beside.Ok()) << beside.Error();
        std::ofstream(beside.PathOf("copy.tmp"), std::ios::binary) << "copy";
        std::string error;
        bool ok = false;
        {
            nvtest::ScopedFault fault(plat::kFaultFileSync, nth);
            ok = beside.MoveOut("copy.tmp", target, 0600, &error, plat::PrivateFolderBeside::Move::NoReplace);
        }
        EXPECT_EQ(ok, nth == 3) << error;
        EXPECT_EQ(::access(target.c_str(), F_OK) == 0, nth > 1);
        EXPECT_EQ(error.find("folder cannot be synced") != std::string::npos, nth == 2) << error;
    }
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

namespace {

constexpr uid_t kOtherUser = 65534; // nobody: the other user of a shared folder

// What another user's program racing in a shared folder does: the moment the temporary file is
// made, it is swapped for a link to a file of the user's (his settings).
std::string g_victim;
void SwapTempForLink(const std::string& temp)
{
    ::unlink(temp.c_str());
    if (::symlink(g_victim.c_str(), temp.c_str()) != 0)
        ADD_FAILURE() << "the link could not be planted";
}

struct ScopedTempHook {
    explicit ScopedTempHook(void (*hook)(const std::string&)) { plat::detail::g_tempMadeHook = hook; }
    ~ScopedTempHook() { plat::detail::g_tempMadeHook = nullptr; }
};

// The temporary file is written through the descriptor it was made with: a link swapped in at its
// name meanwhile is never written through nor has its mode changed, and it is not renamed into place.
TEST(FileReplace, ATempSwappedForALinkIsNeverWrittenThrough)
{
    nvtest::TempFolder folder("replace");
    g_victim = folder.Write("Config/Scheduler.cfg", "[settings]\n");
    ASSERT_EQ(0, ::chmod(g_victim.c_str(), 0600));
    const std::string path = folder.Write("Queue/D001.dat", "old");
    std::string error;
    {
        ScopedTempHook hook(&SwapTempForLink);
        EXPECT_FALSE(plat::WriteFileReplacing(path, "SC,\"127.0.0.1\";\r\n", &error));
    }
    EXPECT_NE(std::string::npos, error.find(path)) << error;
    EXPECT_EQ("[settings]\n", nvtest::ReadFile(g_victim));
    EXPECT_EQ(0600u, ModeOf(g_victim));
    struct stat st {};
    ASSERT_EQ(0, ::lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("old", nvtest::ReadFile(path));
    EXPECT_EQ(1, FilesIn(folder.Path("Queue"))) << "a temporary file or link was left behind";
}

// The mode of what stands at the target is kept only from a regular file of the user's own: another
// user's file open to all, or a link, gives the new file the mode of a new file.
TEST(FileReplace, TheModeIsKeptOnlyFromARegularFileOfTheUsersOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant a file of another user";
    struct Case {
        const char* name;
        bool otherUser;
        bool link;
        mode_t before;
        mode_t expected;
    };
    const Case cases[] = {
        {"the user's own file keeps its mode", false, false, 0640, 0640},
        {"another user's file open to all", true, false, 0666, 0644},
        {"another user's file of a narrow mode", true, false, 0600, 0644},
        {"a link to a file open to all", false, true, 0666, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nvtest::TempFolder folder("replace");
        ScopedUmask mask(022);
        const std::string path = folder.Path("MAINDATA.txt");
        const std::string planted = folder.Write(c.link ? "elsewhere.txt" : "MAINDATA.txt", "old");
        ASSERT_EQ(0, ::chmod(planted.c_str(), c.before));
        if (c.otherUser) {
            ASSERT_EQ(0, ::chown(planted.c_str(), kOtherUser, kOtherUser));
        }
        if (c.link) {
            ASSERT_EQ(0, ::symlink(planted.c_str(), path.c_str()));
        }
        std::string error;
        ASSERT_TRUE(plat::WriteFileReplacing(path, "new", &error)) << error;
        struct stat st {};
        ASSERT_EQ(0, ::lstat(path.c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(c.expected, st.st_mode & 07777) << std::oct << st.st_mode;
        EXPECT_EQ(::geteuid(), st.st_uid);
        EXPECT_EQ("new", nvtest::ReadFile(path));
    }
}

} // namespace
