// The scheduler driver: usage errors (64), configuration errors (78), a work folder held by
// another job (75), and jobs that run (0 and one "result:" line).
#include "standins/scheduler/SchedulerDriver.h"
#include "tests/scheduler/job/ImportFixture.h"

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

// The status jobs on a local database of the settings' properties, in the unit and threshold the
// options give.
TEST_F(Driver, StatusJobs)
{
    const std::string local = jobtest::MakeSqliteDb(temp.Path("local.db"),
                                                    "CREATE TABLE STATUS (SKEY TEXT, N2 INTEGER, NET TEXT);");
    jobtest::DefinitionSet set;
    set.defines = R"DEF("DT","L1",402601,0,0,"S",20,0,0,0,0,"","","DT_COL_KEY";
"DT","L1",402602,0,0,"L",6,0,0,0,0,"","","DT_COL_N2";
"DT","L1",402611,0,0,"S",20,0,0,0,0,"","","DT_COL_NET";
"DT","CL",410001,0,410001,"DT_TB_STATUS";
"DT","LQ",413135,0,410001,"LQ_CHECK","SELECT ",0,0,0,0,"FIX","","",
  "",0,410001,402601,0,"OUT","SKEY",", ",
  "",0,410001,402611,0,"OUT","NET"," FROM STATUS WHERE ",
  "'%s'",0,410001,402601,0,"IN","SKEY","";
"DT","LQ",413140,0,410001,"LQ_INSERT","INSERT INTO STATUS (SKEY, N2, NET) VALUES (",0,0,0,0,"FIX","","",
  "'%s'",0,410001,402601,0,"IN","",", ",
  "%d",0,410001,402602,0,"IN","",", ",
  "'%s'",0,410001,402611,0,"IN","",")";
"DT","LQ",413134,0,410001,"LQ_UPDATE","UPDATE STATUS SET ",0,0,0,0,"FIX","","",
  "'%s'",0,410001,402611,0,"IN","NET"," WHERE ",
  "'%s'",0,410001,402601,0,"IN","SKEY","";
)DEF";
    set.properties = "\"PP\",\"PA\",351012,0,117002,0,\"PP_PAGE_CONNECTIONS\",351104;\r\n"
                     "\"PP\",\"PA\",351104,0,117014,0,\"PP_ASS_STATUS\",301038,301134,301135,301140;\r\n";
    for (const auto& [id, name] : {std::pair<int, const char*>{301038, "PP_ITEM_LOCALDBCONNECT"},
                                   {301134, "PP_ITEM_STATUSUPDATE"},
                                   {301135, "PP_ITEM_STATUSCHECK"},
                                   {301140, "PP_ITEM_STATUSINSERT"}})
        set.properties +=
            "\"PP\",\"PI\"," + std::to_string(id) + ",0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"" + name + "\";\r\n";
    set.config = jobtest::WithKey(set.config, "PP_ASS_STATUS", "PP_ITEM_LOCALDBCONNECT", local);
    set.config = jobtest::WithKey(set.config, "PP_ASS_STATUS", "PP_ITEM_STATUSUPDATE", "413134");
    set.config = jobtest::WithKey(set.config, "PP_ASS_STATUS", "PP_ITEM_STATUSCHECK", "413135");
    set.config = jobtest::WithKey(set.config, "PP_ASS_STATUS", "PP_ITEM_STATUSINSERT", "413140");
    Load(set);
    EXPECT_EQ(Run({"--now", "2011-03-05 12:00:00", "update-server-status", "shop"}), 0);
    EXPECT_EQ(out.str(), "result: 1\n") << err.str();
    EXPECT_EQ(jobtest::SqliteRows(temp.Path("local.db"), "SELECT SKEY, NET FROM STATUS"),
              (std::vector<std::string>{"shop|2011-03-05 12:00:00"}));
    EXPECT_EQ(Run({"--now", "2011-03-27 12:00:00", "--network-unit", "weeks", "--network-threshold", "1",
                   "network-elapsed", "shop"}),
              0);
    EXPECT_EQ(out.str(), "result: 3\n") << err.str(); // 22 days: three whole weeks, above 1
    EXPECT_EQ(Run({"--now", "2011-03-27 12:00:00", "network-elapsed", "shop"}), 0);
    EXPECT_EQ(out.str(), "result: 22\n"); // days, above 0
    EXPECT_EQ(Run({"network-elapsed", "none"}), 0);
    EXPECT_EQ(out.str(), "result: 1899\n"); // no row: the year of the zero date
    plat::Clock::SetNow({});

    for (const std::vector<std::string>& c :
         {std::vector<std::string>{"--network-unit", "months", "network-elapsed", "shop"},
          {"--network-threshold", "x", "network-elapsed", "shop"},
          {"network-elapsed"},
          {"update-server-status", "a", "b"}}) {
        EXPECT_EQ(Run(c), scheduler::kExitUsage) << ::testing::PrintToString(c);
    }
    // Without the status queries nothing runs.
    Load();
    EXPECT_EQ(Run({"update-server-status", "shop"}), 0);
    EXPECT_EQ(out.str(), "result: 0\n");
}

// The received-file jobs: after an import the livestock files whose rows all went in are deleted;
// a file with a refused row stays and is named; item files are moved to the backup folder.
class DriverImport : public jobtest::ImportTest {
protected:
    int Run(std::vector<std::string> args)
    {
        out.str("");
        err.str("");
        args.insert(args.begin(), {"--workdir", work});
        return scheduler::Run(args, MakePlatform(), out, err);
    }
    std::ostringstream out, err;
};

TEST_F(DriverImport, ReceivedFileJobs)
{
    LoadImport();
    temp.Write("program/Queue/WGT1.DAT", "7,2,KR0001,12.5,1,20240102\r\n8,2,KR0002,3,0,240103\r\n");
    temp.Write("program/Queue/WGT2.DAT", "9,2,KR0009,1,1,20240102\r\nx,2,KR0010,3,0,240103\r\n");
    temp.Write("program/Queue/ITEM1.DAT", "123,45,10,Apple,0,1,5,1500,a,b,2,3,7,x\r\n");
    temp.Write("program/Queue/IND9.DAT", ""); // nothing to import: done with
    EXPECT_EQ(Run({"convert-received", "snd"}), 0);
    EXPECT_EQ(out.str(), "result: 0\n");
    EXPECT_EQ(temp.Read("program/Queue/wgt1.snd"), "7,2,KR0001,1,20240102\r\n8,2,KR0002,0,240103\r\n");

    EXPECT_EQ(Run({"--now", "2024-03-01 10:00:00", "import-received"}), 0);
    plat::Clock::SetNow({});
    EXPECT_EQ(out.str(), "result: 0\n");
    EXPECT_EQ(jobtest::SqliteRows(temp.Path("local.db"),
                                  "SELECT LS_INDEX, LS_WEIGHT FROM LIVESTOCK ORDER BY LS_INDEX"),
              (std::vector<std::string>{"7|12500", "8|3000", "9|1000"}));
    EXPECT_FALSE(std::filesystem::exists(temp.Path("program/Queue/WGT1.DAT")));
    EXPECT_TRUE(std::filesystem::exists(temp.Path("program/Queue/WGT2.DAT")));
    EXPECT_FALSE(std::filesystem::exists(temp.Path("program/Queue/IND9.DAT")));
    EXPECT_TRUE(std::filesystem::exists(temp.Path("program/Backup/ITEM1.DAT")));
    EXPECT_NE(err.str().find("WGT2.DAT row 2"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("WGT2.DAT: 1 of 2 rows stored; the file stays"), std::string::npos) << err.str();
    // The command log has the same lines.
    EXPECT_NE(temp.Read("program/Log/comm-240301.log").find("WGT2.DAT: 1 of 2 rows stored"),
              std::string::npos);

    // The rest of the file by hand (see README), then the file deleted by name.
    EXPECT_EQ(Run({"delete-received", "WGT2.DAT", "wgt1.snd"}), 0);
    EXPECT_EQ(out.str(), "result: 1\n");
    EXPECT_FALSE(std::filesystem::exists(temp.Path("program/Queue/WGT2.DAT")));
    temp.Write("program/Queue/IND1.DAT", "x");
    temp.Write("program/Queue/LOT1.DAT", "x");
    EXPECT_EQ(Run({"delete-received"}), 0); // none named: every received livestock file
    EXPECT_EQ(out.str(), "result: 1\n");
    EXPECT_FALSE(std::filesystem::exists(temp.Path("program/Queue/IND1.DAT")));
    EXPECT_FALSE(std::filesystem::exists(temp.Path("program/Queue/LOT1.DAT")));
    EXPECT_EQ(Run({"convert-received"}), scheduler::kExitUsage);
    EXPECT_EQ(Run({"delete-received", "../Config/Scheduler.cfg"}), scheduler::kExitUsage);
    EXPECT_TRUE(std::filesystem::exists(temp.Path("program/Config/Scheduler.cfg")));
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
