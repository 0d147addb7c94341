// The runtime folder of the single-instance lock and the copy-data sockets: the session's runtime
// folder when it is the user's own, else a folder in the user's state folder (0700), never a shared
// one; a folder another user owns or may write, or one too long for a socket's path, is refused
// with its name, and the lock and the channel are refused with it.
#include "platform/RuntimeFolder.h"
#include "platform/CopyData.h"
#include "platform/SingleInstance.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;

class RuntimeFolderTest : public ::testing::Test {
protected:
    nvtest::TempFolder temp{"runtime"};
    nvtest::ScopedEnv own{"NORVALE_RUNTIME_DIR", std::nullopt};
    nvtest::ScopedEnv xdg{"XDG_RUNTIME_DIR", std::nullopt};
    nvtest::ScopedEnv state{"XDG_STATE_HOME", std::nullopt};
    nvtest::ScopedEnv home{"HOME", temp.Path("home")};

    static unsigned Mode(const std::string& path)
    {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

TEST_F(RuntimeFolderTest, TheSessionsFolderElseTheUsersStateFolder)
{
    fs::create_directories(temp.Path("session"));
    chmod(temp.Path("session").c_str(), 0700);
    fs::create_directories(temp.Path("shared"));
    chmod(temp.Path("shared").c_str(), 0777);
    struct Case {
        const char* name;
        std::optional<std::string> xdgRuntime, xdgState;
        std::string folder;
    };
    const std::vector<Case> cases = {
        {"the session's runtime folder", temp.Path("session"), std::nullopt, temp.Path("session")},
        {"no runtime folder (cron): the home's state folder", std::nullopt, std::nullopt,
         temp.Path("home/.local/state/norvale")},
        {"no runtime folder: $XDG_STATE_HOME", std::nullopt, temp.Path("state"), temp.Path("state/norvale")},
        {"a runtime folder others may write is not used", temp.Path("shared"), std::nullopt,
         temp.Path("home/.local/state/norvale")},
        {"a runtime folder that is not there is not used", temp.Path("gone"), temp.Path("state"),
         temp.Path("state/norvale")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nvtest::ScopedEnv runtime("XDG_RUNTIME_DIR", c.xdgRuntime);
        nvtest::ScopedEnv stateHome("XDG_STATE_HOME", c.xdgState);
        EXPECT_EQ(plat::RuntimeFolder(), c.folder);
        EXPECT_EQ(Mode(c.folder), 0700u);
        // The single-instance lock and the copy-data socket are made there.
        plat::SingleInstanceLock lock;
        EXPECT_TRUE(lock.TryAcquire("Norvale 2004.08")) << lock.Error();
        EXPECT_EQ(lock.LockPath(), c.folder + "/Norvale_2004.08.lock");
        plat::CopyDataReceiver channel(plat::Handle{});
        EXPECT_TRUE(channel.Open()) << channel.Error();
        EXPECT_EQ(fs::path(channel.SocketPath()).parent_path().string(), c.folder);
        if (c.folder != temp.Path("session")) {
            // The folders made for it are the user's alone.
            EXPECT_EQ(Mode(fs::path(c.folder).parent_path().string()), 0700u);
        }
    }
}

TEST_F(RuntimeFolderTest, AFolderThatCannotBeUsedIsRefusedWithItsName)
{
    const std::string other = temp.Path("other/norvale");
    fs::create_directories(other);
    chmod(other.c_str(), 0700);
    const bool root = geteuid() == 0 && chown(other.c_str(), kOtherUser, kOtherUser) == 0;
    const std::string loose = temp.Path("loose/norvale");
    fs::create_directories(loose);
    chmod(loose.c_str(), 0777);
    const std::string longState = temp.Path(std::string(80, 'x'));
    struct Case {
        const char* name;
        std::string stateHome;
        std::string folder;
        std::string why;
    };
    std::vector<Case> cases = {
        {"too long for a socket's path", longState, longState + "/norvale", "too long for a local socket"},
        {"a file in its place", temp.Path("file"), temp.Path("file/norvale"), "Not a directory"},
    };
    if (root)
        cases.push_back({"made first by another user", temp.Path("other"), other, "another user"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        temp.Write("file", "x");
        nvtest::ScopedEnv stateHome("XDG_STATE_HOME", c.stateHome);
        std::string error;
        EXPECT_EQ(plat::RuntimeFolder(&error), "");
        EXPECT_NE(error.find(c.folder), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        // Named as the folder it is: the state folder, where no runtime folder is set.
        EXPECT_EQ(error.rfind("The state folder " + c.folder + " cannot be used: ", 0), 0u) << error;
        // The lock and the channel are refused, with the same text.
        plat::SingleInstanceLock lock;
        EXPECT_FALSE(lock.TryAcquire("Norvale 2004.08"));
        EXPECT_FALSE(lock.AlreadyHeld());
        EXPECT_EQ(lock.Error(), error);
        plat::CopyDataReceiver channel(plat::Handle{});
        EXPECT_FALSE(channel.Open());
        EXPECT_EQ(channel.Error(), error);
        plat::CopyDataSender sender;
        EXPECT_FALSE(sender.Connect("1234"));
        EXPECT_EQ(sender.Error(), error);
    }
    // A folder of the user's own that others could write is made the user's alone.
    nvtest::ScopedEnv stateHome("XDG_STATE_HOME", temp.Path("loose"));
    EXPECT_EQ(plat::RuntimeFolder(), loose);
    EXPECT_EQ(Mode(loose), 0700u);
}

} // namespace
