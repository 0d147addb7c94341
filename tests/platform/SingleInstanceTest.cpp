// The single-instance lock: a second try fails while the lock is held, in this process and in
// another one; it succeeds after release; a started program does not inherit it.
#include "platform/SingleInstance.h"
#include "platform/Process.h"
#include "tests/platform/PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plat;
using plattest::kHelper;

namespace {

const std::string kName = "Norvale 2004.08";

class SingleInstanceTest : public ::testing::Test {
protected:
    nvtest::TempFolder temp{"plat"};
    nvtest::ScopedEnv runtime{"NORVALE_RUNTIME_DIR", temp.Path()}; // locks and sockets go there

    int TryInOtherProcess() { return Process::Run({kHelper, "trylock", kName}).code; }
    // Another process of this user, in another runtime folder (cron beside a desktop session).
    int TryFolderInOtherProcess(const std::string& folder)
    {
        const pid_t child = fork();
        if (child == 0) {
            setenv("NORVALE_RUNTIME_DIR", temp.Path("other-runtime").c_str(), 1);
            SingleInstanceLock lock;
            const bool taken = lock.TryAcquireFolder(folder);
            _exit(taken ? 0 : lock.AlreadyHeld() ? 3 : 4);
        }
        int status = 0;
        return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(SingleInstanceTest, LockFileIsNamedAfterTheMutexInTheRuntimeFolder)
{
    EXPECT_EQ(SingleInstanceLock::PathFor(kName), temp.Path("Norvale_2004.08.lock"));
    EXPECT_EQ(SingleInstanceLock::PathFor("../x/y"), temp.Path("_.._x_y.lock"));
    EXPECT_EQ(SingleInstanceLock::PathFor(""), temp.Path("_.lock"));
}

TEST_F(SingleInstanceTest, SecondTryFailsWhileHeldAndSucceedsAfterRelease)
{
    SingleInstanceLock first, second;
    ASSERT_TRUE(first.TryAcquire(kName)) << first.Error();
    EXPECT_TRUE(first.IsHeld());
    EXPECT_FALSE(second.TryAcquire(kName));
    EXPECT_TRUE(second.AlreadyHeld());
    EXPECT_TRUE(second.Error().empty());
    EXPECT_FALSE(second.IsHeld());

    SingleInstanceLock other;
    EXPECT_TRUE(other.TryAcquire("Another name")) << "locks of other names are independent";

    first.Release();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_TRUE(second.TryAcquire(kName));
    EXPECT_FALSE(second.AlreadyHeld());
}

TEST_F(SingleInstanceTest, AnotherProcessIsRefusedWhileThisOneHoldsTheLock)
{
    EXPECT_EQ(TryInOtherProcess(), 0);
    {
        SingleInstanceLock lock;
        ASSERT_TRUE(lock.TryAcquire(kName));
        EXPECT_EQ(TryInOtherProcess(), 3);
    }
    EXPECT_EQ(TryInOtherProcess(), 0);
}

TEST_F(SingleInstanceTest, ThisProcessIsRefusedWhileAnotherHoldsTheLock)
{
    Process holder;
    ASSERT_TRUE(holder.Start({kHelper, "hold", kName, temp.Path("ready"), temp.Path("stop")}))
        << holder.Error();
    ASSERT_TRUE(plattest::WaitForFile(temp.Path("ready")));
    SingleInstanceLock lock;
    EXPECT_FALSE(lock.TryAcquire(kName));
    EXPECT_TRUE(lock.AlreadyHeld());
    {
        std::ofstream(temp.Path("stop")) << "x";
    }
    EXPECT_TRUE(holder.Wait().Success());
    EXPECT_TRUE(lock.TryAcquire(kName));
}

TEST_F(SingleInstanceTest, ReleasedBeforeARestartTheNewInstanceGetsIt)
{
    SingleInstanceLock lock;
    ASSERT_TRUE(lock.TryAcquire(kName));
    // A program started while the lock is held does not carry it: once this instance releases it,
    // the new one can take it although the started program still runs.
    Process child;
    ASSERT_TRUE(child.Start({kHelper, "wait", temp.Path("ready"), temp.Path("stop")}));
    ASSERT_TRUE(plattest::WaitForFile(temp.Path("ready")));
    lock.Release();
    EXPECT_EQ(TryInOtherProcess(), 0);
    {
        std::ofstream(temp.Path("stop")) << "x";
    }
    EXPECT_TRUE(child.Wait().Success());
}

// Another user's process that tries the lock of a folder and, when it took it, holds it until
// the test ends (the child waits for the pipe to close).
class OtherUserHolder {
public:
    OtherUserHolder(const std::string& folder, const std::string& stateHome, uid_t uid = kOtherUser,
                    gid_t gid = kOtherUser)
    {
        int result[2], stop[2];
        if (pipe(result) != 0 || pipe(stop) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(result[0]);
            close(stop[1]);
            setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(90);
            SingleInstanceLock lock;
            const char code = lock.TryAcquireFolder(folder) ? 'T' : lock.AlreadyHeld() ? 'B' : 'E';
            (void)!write(result[1], &code, 1);
            char byte;
            (void)!read(stop[0], &byte, 1);
            _exit(0);
        }
        close(result[1]);
        close(stop[0]);
        m_stop = stop[1];
        if (read(result[0], &m_code, 1) != 1)
            m_code = '?';
        close(result[0]);
    }
    ~OtherUserHolder()
    {
        if (m_stop >= 0)
            close(m_stop);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    // 'T' took the lock, 'B' found it held, 'E' could not try.
    char Code() const { return m_code; }
    pid_t Pid() const { return m_pid; }

    static constexpr uid_t kOtherUser = 65534;

private:
    pid_t m_pid = -1;
    int m_stop = -1;
    char m_code = '?';
};

// A folder's lock is one only the user can take: another user who may read the folder (or write
// to a world-writable one) never holds it, and a lock file planted there is refused and named.
// Two processes of one user meet it through any spelling of the folder's path; where the user may
// not write in the folder, the lock lives in the user's state folder and still meets every process
// of that user.
TEST_F(SingleInstanceTest, AFolderLockIsTheUsersOwn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
    const std::string nobodyState = temp.Path("nobody-state");
    std::filesystem::create_directories(nobodyState);
    ASSERT_EQ(chown(nobodyState.c_str(), OtherUserHolder::kOtherUser, OtherUserHolder::kOtherUser), 0);

    struct Case {
        const char* name;
        mode_t mode;
        bool otherHolds;       // the other user's process took a lock of its own
        bool refusedAsPlanted; // this user refuses the lock file the other user made
    };
    const std::vector<Case> cases = {
        {"readable work folder", 0755, true, false},
        {"program folder nobody may write", 0555, true, false},
        {"world-writable folder", 0777, true, true},
        {"world-writable folder with the sticky bit", 01777, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = temp.Path(std::string("work-") + std::to_string(c.mode));
        std::filesystem::create_directories(folder);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        OtherUserHolder other(folder, nobodyState);
        EXPECT_EQ(other.Code() == 'T', c.otherHolds) << other.Code();
        SingleInstanceLock lock;
        const bool taken = lock.TryAcquireFolder(folder);
        EXPECT_FALSE(lock.AlreadyHeld()) << "another user held the lock of " << folder;
        EXPECT_EQ(taken, !c.refusedAsPlanted) << lock.Error();
        if (c.refusedAsPlanted) {
            EXPECT_NE(lock.Error().find(folder + "/" + SingleInstanceLock::kFolderLockName),
                      std::string::npos)
                << lock.Error();
            EXPECT_NE(lock.Error().find("refused"), std::string::npos) << lock.Error();
        }
    }
}

// A job tried as root on a shop user's work folder leaves a lock file that the folder's owner (and,
// in a folder shared with a group, the group) can take: the file root makes is the owner's at once,
// 0600 (0660 with the folder's group), and a lock file root made before is handed over the next
// time root takes the lock. Root still takes the lock the owner's jobs made.
TEST_F(SingleInstanceTest, ALockRootMakesInAUsersFolderIsTheFolderOwners)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as root and as the folder's owner (runs as uid " << geteuid()
                     << ")";
    ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
    constexpr uid_t kShop = OtherUserHolder::kOtherUser - 1; // the folder's owner
    constexpr gid_t kShopGroup = OtherUserHolder::kOtherUser;
    const std::string state = temp.Path("users-state");
    std::filesystem::create_directories(state);
    ASSERT_EQ(chmod(state.c_str(), 0777), 0); // each user's state folder is made inside, its own
    struct Case {
        const char* name;
        mode_t mode;
        bool rootsLeftover; // a lock file root made before is there
        mode_t lockMode;
        gid_t lockGroup;        // (gid_t)-1: not checked
        std::vector<uid_t> may; // users who then take the lock (each with the folder's group)
    };
    const std::vector<Case> cases = {
        {"the shop user's folder", 0755, false, 0600, static_cast<gid_t>(-1), {kShop}},
        {"a lock file root left before", 0755, true, 0600, static_cast<gid_t>(-1), {kShop}},
        {"a folder shared with the shop's group",
         02770,
         false,
         0660,
         kShopGroup,
         {kShop, OtherUserHolder::kOtherUser}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = temp.Path(std::string("shop-") + std::to_string(&c - cases.data()));
        std::filesystem::create_directories(folder);
        ASSERT_EQ(chown(folder.c_str(), kShop, kShopGroup), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        const std::string lockFile = folder + "/" + SingleInstanceLock::kFolderLockName;
        if (c.rootsLeftover) {
            std::ofstream(lockFile) << "";
            ASSERT_EQ(chmod(lockFile.c_str(), 0600), 0);
        }
        {
            SingleInstanceLock root;
            ASSERT_TRUE(root.TryAcquireFolder(folder)) << root.Error();
            struct stat st {};
            ASSERT_EQ(stat(lockFile.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, kShop);
            EXPECT_EQ(st.st_mode & 07777, c.lockMode);
            if (c.lockGroup != static_cast<gid_t>(-1)) {
                EXPECT_EQ(st.st_gid, c.lockGroup);
            }
            // Held by root: the shop's job finds it held, not refused.
            OtherUserHolder shop(folder, state, kShop, kShopGroup);
            EXPECT_EQ(shop.Code(), 'B');
        }
        for (const uid_t user : c.may) {
            OtherUserHolder job(folder, state, user, kShopGroup);
            EXPECT_EQ(job.Code(), 'T') << "uid " << user;
            // Root's next try meets the lock the user's job holds.
            SingleInstanceLock root;
            EXPECT_FALSE(root.TryAcquireFolder(folder));
            EXPECT_TRUE(root.AlreadyHeld()) << root.Error();
        }
        SingleInstanceLock again;
        EXPECT_TRUE(again.TryAcquireFolder(folder)) << again.Error();
    }
}

TEST_F(SingleInstanceTest, AFolderLockMeetsEveryProcessOfTheUserAndNamesTheHolder)
{
    const std::string folder = temp.Path("work");
    std::filesystem::create_directories(folder);
    SingleInstanceLock held;
    ASSERT_TRUE(held.TryAcquireFolder(folder + "/.")) << held.Error();
    struct stat st {};
    ASSERT_EQ(stat(held.LockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(TryFolderInOtherProcess(folder), 3);
    SingleInstanceLock second;
    EXPECT_FALSE(second.TryAcquireFolder(folder));
    EXPECT_TRUE(second.AlreadyHeld());
    EXPECT_NE(second.Holder().find("process " + std::to_string(getpid())), std::string::npos)
        << second.Holder();
    held.Release();
    EXPECT_TRUE(second.TryAcquireFolder(folder));
    second.Release();
    SingleInstanceLock missing;
    EXPECT_FALSE(missing.TryAcquireFolder(temp.Path("none")));
    EXPECT_FALSE(missing.AlreadyHeld());
    EXPECT_NE(missing.Error().find(temp.Path("none")), std::string::npos) << missing.Error();

    // A lock file that is a link, or that others may open, is refused and named.
    const std::string lockFile = folder + "/" + SingleInstanceLock::kFolderLockName;
    std::filesystem::remove(lockFile);
    std::filesystem::create_symlink(temp.Path("elsewhere"), lockFile);
    SingleInstanceLock linked;
    EXPECT_FALSE(linked.TryAcquireFolder(folder));
    EXPECT_NE(linked.Error().find(lockFile), std::string::npos) << linked.Error();
    std::filesystem::remove(lockFile);
    std::ofstream(lockFile) << "";
    ASSERT_EQ(chmod(lockFile.c_str(), 0666), 0);
    SingleInstanceLock open;
    EXPECT_FALSE(open.TryAcquireFolder(folder));
    EXPECT_NE(open.Error().find("refused"), std::string::npos) << open.Error();
}

// A folder shared with a group: the lock file is made 0660 with the folder's group, so that the
// group's users meet one lock and nobody else can open it.
TEST_F(SingleInstanceTest, AGroupSharedFolderGetsAGroupLock)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder a group";
    const std::string folder = temp.Path("shared");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(chown(folder.c_str(), 0, OtherUserHolder::kOtherUser), 0);
    ASSERT_EQ(chmod(folder.c_str(), 02770), 0);
    SingleInstanceLock lock;
    ASSERT_TRUE(lock.TryAcquireFolder(folder)) << lock.Error();
    struct stat st {};
    ASSERT_EQ(stat(lock.LockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, OtherUserHolder::kOtherUser);
}

} // namespace
