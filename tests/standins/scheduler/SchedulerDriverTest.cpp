// The scheduler driver: usage errors (64), configuration errors (78), a work folder held by
// another job (75), and jobs that run (0 and one "result:" line).
#include "standins/scheduler/SchedulerDriver.h"
#include "tests/scheduler/job/JobFixture.h"

#include "platform/Process.h"
#include "platform/SingleInstance.h"

#include <filesystem>
#include <sstream>

namespace {

using jobtest::JobTest;

class Driver : public JobTest {
protected:
    void SetUp() override
    {
        jobtest::DefinitionSet set;
        set.defines = "\"DT\",\"FS\",414100,0,0,\"DT_FS_CMD\",\"CM,\",0,231001,0,\"SC,\",0,231001,0,"
                      "\"\",0,0,0,\"%s, \",204015,0,0,\"\",0,231004,0;\r\n";
        Load(set);
    }
    int Run(std::vector<std::string> args)
    {
        out.str("");
        err.str("");
        args.insert(args.begin(), {"--workdir", work});
        return scheduler::Run(args, MakePlatform(), out, err);
    }
    std::ostringstream out, err;
};

TEST_F(Driver, UsageErrors)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"no-such-job"},
        {"convert-command-file", "Queue"},
        {"next-log-file", "4"},
        {"sync-job", "F"},
        {"--bogus", "server-sync"},
        {"--now", "yesterday", "server-sync"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c), scheduler::kExitUsage) << ::testing::PrintToString(c);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("usage"), std::string::npos);
    }
    std::ostringstream helpOut, helpErr;
    EXPECT_EQ(scheduler::Run({"--help"}, MakePlatform(), helpOut, helpErr), 0);
    EXPECT_NE(helpOut.str().find("server-sync"), std::string::npos);
}

TEST_F(Driver, MissingSettingsIsAConfigurationError)
{
    temp.Remove("program/Config/Scheduler.cfg");
    EXPECT_EQ(Run({"next-log-file", "1"}), scheduler::kExitConfig);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("no Scheduler.cfg"), std::string::npos) << err.str();
    temp.Write("program/Config/Scheduler.cfg", jobtest::BaseConfig());
    temp.Remove("program/Config/UN/define.def");
    EXPECT_EQ(Run({"next-log-file", "1"}), scheduler::kExitConfig);
    EXPECT_NE(err.str().find("do not load"), std::string::npos) << err.str();
}

TEST_F(Driver, OneJobPerWorkFolder)
{
    plat::SingleInstanceLock other;
    ASSERT_TRUE(other.TryAcquire(scheduler::LockName(work)));
    EXPECT_EQ(Run({"next-log-file", "1"}), scheduler::kExitBusy);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("another job"), std::string::npos);
    other.Release();
    EXPECT_EQ(Run({"next-log-file", "1"}), 0);
    EXPECT_EQ(out.str(), "result: \n");
}

TEST_F(Driver, JobsPrintTheirResult)
{
    temp.Write("program/Queue/CMD.DAT", "CM,SC,414100,10.0.0.1,1;\r\nCM,SC,414100,10.0.0.2,0;\r\n");
    EXPECT_EQ(Run({"convert-command-file", "Queue", "CMD.DAT"}), 0);
    EXPECT_EQ(out.str(), "result: 2\n");
    EXPECT_EQ(temp.Read("program/Queue/CMD.DAT"),
              "CM,SC,414100, 10.0.0.1, 1, \r\nCM,SC,414100, 10.0.0.2, 0, \r\n");

    temp.Write("program/Queue/A.dat", "a");
    EXPECT_EQ(Run({"process-data-files", "Queue", "x.PUT"}), 0);
    EXPECT_EQ(out.str(), "result: 0\n");
    EXPECT_EQ(temp.Read("program/Queue/A.PUT"), "a");

    temp.Write("program/Log/a.LG2", "");
    temp.Write("program/Log/b.LG2", "");
    fileTimes["a.LG2"] = plat::DateTime(2011, 3, 2, 0, 0, 0);
    fileTimes["b.LG2"] = plat::DateTime(2011, 3, 1, 0, 0, 0);
    EXPECT_EQ(Run({"next-log-file", "2"}), 0);
    EXPECT_EQ(out.str(), "result: b.LG2\n");
    EXPECT_EQ(Run({"next-log-file", "2", "b.LG2"}), 0);
    EXPECT_EQ(out.str(), "result: a.LG2\n");
    // --now: before both files, none qualifies.
    EXPECT_EQ(Run({"--now", "2011-02-01 00:00:00", "next-log-file", "2"}), 0);
    EXPECT_EQ(out.str(), "result: \n");
    plat::Clock::SetNow({});

    // No server answers: the synchronisation reports -2, a copy job 0.
    EXPECT_EQ(Run({"server-sync"}), 0);
    EXPECT_EQ(out.str(), "result: -2\n");
    EXPECT_EQ(Run({"sync-job", "A", "3"}), 0);
    EXPECT_EQ(out.str(), "result: -1\n");
    EXPECT_EQ(Run({"extra-sync"}), 0);
    EXPECT_EQ(out.str(), "result: 0\n");
}

// The program itself: without settings it says so and exits 78.
TEST_F(Driver, ProgramWithoutSettings)
{
    temp.Remove("program/Config/Scheduler.cfg");
    const plat::ExitStatus s =
        plat::Process::Run({std::string(NV_BIN_DIR) + "/Scheduler", "--workdir", work, "server-sync"});
    EXPECT_TRUE(s.exited);
    EXPECT_EQ(s.code, scheduler::kExitConfig);
}

} // namespace
