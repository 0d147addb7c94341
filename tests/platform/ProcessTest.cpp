// Starting programs with an argument vector: arguments reach the program unchanged (no shell),
// exit codes and signals come back, the working folder and environment are applied.
#include "platform/Process.h"
#include "tests/platform/PlatformTestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

using namespace plat;
using plattest::kHelper;

namespace {

class ProcessTest : public ::testing::Test {
protected:
    nvtest::TempFolder temp{"plat"};
    nvtest::ScopedEnv runtime{"NORVALE_RUNTIME_DIR", temp.Path()}; // locks and sockets go there
};

TEST_F(ProcessTest, ArgumentsArriveUnchangedWithoutAShell)
{
    const std::vector<std::string> args = {
        "C:\\P\\roz.ero",
        "/F:\"C:\\D\\Down_20240506070809.dat\"",
        "/S:\"Shop name\"",
        "/L:\"\"",
        "two  blanks and 'single' quotes",
        "$HOME `id` $(id) ; | & > out.txt * ?",
        "",
        "ünïcödé 한글",
    };
    std::vector<std::string> argv = {kHelper, "argv", temp.Path("args")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    ExitStatus status = Process::Run(argv, {}, &error);
    ASSERT_TRUE(status.Success()) << error;

    std::string written = nvtest::ReadFile(temp.Path("args"));
    std::vector<std::string> got;
    std::string::size_type pos = 0, nul;
    while ((nul = written.find('\0', pos)) != std::string::npos) {
        got.push_back(written.substr(pos, nul - pos));
        pos = nul + 1;
    }
    EXPECT_EQ(got, args);
    EXPECT_FALSE(std::filesystem::exists("out.txt"));
}

TEST_F(ProcessTest, ExitCodesAndSignalsAreReported)
{
    struct Case {
        std::vector<std::string> argv;
        bool exited;
        int code;
        int signal;
    };
    const Case cases[] = {
        {{kHelper, "exit", "0"}, true, 0, 0},
        {{kHelper, "exit", "7"}, true, 7, 0},
        {{kHelper, "exit", "255"}, true, 255, 0},
        {{kHelper, "signal", std::to_string(SIGTERM)}, false, -1, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[1] + " " + c.argv[2]);
        ExitStatus s = Process::Run(c.argv);
        EXPECT_EQ(s.exited, c.exited);
        EXPECT_EQ(s.code, c.code);
        EXPECT_EQ(s.signal, c.signal);
    }
}

TEST_F(ProcessTest, AMissingProgramIsNotStartedAndSaysWhy)
{
    Process p;
    EXPECT_FALSE(p.Start({temp.Path("roz.ero"), "/H:1"}));
    EXPECT_FALSE(p.IsStarted());
    EXPECT_NE(p.Error().find("roz.ero"), std::string::npos) << p.Error();
    EXPECT_FALSE(p.Start({}));
    std::string error;
    EXPECT_FALSE(Process::Run({"nv-no-such-program-here"}, {}, &error).exited);
    EXPECT_NE(error.find("nv-no-such-program-here"), std::string::npos) << error;
}

TEST_F(ProcessTest, WorkingFolderAndEnvironmentAreApplied)
{
    SpawnOptions options;
    options.workingFolder = temp.Path();
    options.env = {{"NV_PROCESS_TEST", "a value with spaces"}};
    ASSERT_TRUE(Process::Run({kHelper, "where", temp.Path("where"), "NV_PROCESS_TEST"}, options).Success());
    EXPECT_EQ(nvtest::ReadFile(temp.Path("where")),
              std::filesystem::canonical(temp.Path()).string() + "\na value with spaces");
}

TEST_F(ProcessTest, TryWaitDoesNotBlockAndWaitCollectsTheEnd)
{
    Process p;
    ASSERT_TRUE(p.Start({kHelper, "wait", temp.Path("ready"), temp.Path("stop")}));
    ASSERT_TRUE(plattest::WaitForFile(temp.Path("ready")));
    ExitStatus s;
    EXPECT_FALSE(p.TryWait(s));
    EXPECT_TRUE(p.IsStarted());
    {
        std::ofstream(temp.Path("stop")) << "x";
    }
    EXPECT_TRUE(p.Wait().Success());
    EXPECT_FALSE(p.IsStarted());
    EXPECT_FALSE(p.Wait().exited); // nothing left to wait for
}

TEST_F(ProcessTest, OnlyTheStandardDescriptorsReachTheProgram)
{
    // A descriptor the caller left inheritable (a database file, a scale's socket) must not stay
    // open in a started program, or a restarted instance would keep the old one's files and peers.
    // (A high number, clear of anything the started program opens itself.)
    int file = open((temp.Path("held")).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 3);
    int fd = fcntl(file, F_DUPFD, 200);
    close(file);
    ASSERT_GE(fd, 200);
    EXPECT_EQ(Process::Run({kHelper, "isopen", std::to_string(fd)}).code, 1);
    EXPECT_EQ(Process::Run({kHelper, "isopen", "1"}).code, 0);
    close(fd);
}

} // namespace

namespace {

// Started from its open file, the program run is the one that was opened, whatever stands at its
// name by the time it starts.
TEST(ProcessOpenProgram, TheOpenFileIsTheOneStarted)
{
    nvtest::TempFolder temp("plat");
    const std::string program = temp.Write("roz.ero", "#!/bin/sh\necho checked > \"$1\"\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Swapped meanwhile.
    ASSERT_EQ(::unlink(program.c_str()), 0);
    temp.Write("roz.ero", "#!/bin/sh\necho planted > \"$1\"\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    plat::SpawnOptions options;
    options.programFd = fd;
    const plat::ExitStatus status = plat::Process::Run({program, temp.Path("out")}, options);
    ::close(fd);
    EXPECT_TRUE(status.Success());
    EXPECT_EQ(temp.Read("out"), "checked\n");
}

} // namespace
