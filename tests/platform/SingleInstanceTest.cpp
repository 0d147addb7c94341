// The single-instance lock: a second try fails while the lock is held, in this process and in
// another one; it succeeds after release; a started program does not inherit it.
#include "platform/SingleInstance.h"
#include "platform/Process.h"
#include "tests/platform/PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// A folder is locked on the folder itself, opened read-only: another user who may not write to
// the folder takes the lock as well, and is refused while this process holds it through another
// spelling of the folder's path.
TEST_F(SingleInstanceTest, AFolderIsLockedOnItselfAlsoWhenNotWritable)
{
    const std::string folder = temp.Path("work");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    auto tryAsOtherUser = [&] {
        const pid_t child = fork();
        if (child == 0) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(90);
            SingleInstanceLock lock;
            const bool taken = lock.TryAcquireFolder(folder);
            _exit(taken ? 0 : lock.AlreadyHeld() ? 3 : 1);
        }
        int status = 0;
        return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(tryAsOtherUser(), 0);
    SingleInstanceLock held;
    ASSERT_TRUE(held.TryAcquireFolder(folder + "/.")) << held.Error();
    EXPECT_EQ(tryAsOtherUser(), 3);
    SingleInstanceLock second;
    EXPECT_FALSE(second.TryAcquireFolder(folder));
    EXPECT_TRUE(second.AlreadyHeld());
    held.Release();
    EXPECT_TRUE(second.TryAcquireFolder(folder));
    SingleInstanceLock missing;
    EXPECT_FALSE(missing.TryAcquireFolder(temp.Path("none")));
    EXPECT_FALSE(missing.AlreadyHeld());
    EXPECT_NE(missing.Error().find(temp.Path("none")), std::string::npos) << missing.Error();
    chmod(folder.c_str(), 0755);
}

} // namespace
