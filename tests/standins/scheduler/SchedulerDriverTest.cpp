// The scheduler driver: usage errors (64), configuration errors (78), a work folder held by
// another job (75), jobs that run (0 and one "result:" line), and the upload run with the uploader
// roz.ero delivering nothing (its dry run) or killed at once.
#include "standins/scheduler/SchedulerDriver.h"
#include "tests/scheduler/job/JobFixture.h"

#include "platform/Process.h"
#include "platform/SingleInstance.h"

#include "tests/scheduler/job/ImportFixture.h"
#include "tests/support/FaultLoop.h"
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    // run-upload says that it checks the data file first and what a refused one prints.
    const std::string help = helpOut.str();
    const std::size_t upload = help.find("  run-upload");
    ASSERT_NE(upload, std::string::npos);
    std::size_t end = help.find("\n  ", upload + 1); // the next job's line ends the entry
    while (end != std::string::npos && help[end + 3] == ' ')
        end = help.find("\n  ", end + 1);
    const std::string entry = help.substr(upload, end - upload);
    EXPECT_NE(entry.find("checked first"), std::string::npos) << entry;
    EXPECT_NE(entry.find("the uploader would misread"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\"result: 0\""), std::string::npos) << entry;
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
    // The other job holds the work folder's lock in another runtime folder (one run from a
    // session, one from cron) and through another spelling of the folder's path.
    struct Case {
        const char* name;
        std::string holderRuntime;
        std::string holderPath;
    };
    const std::vector<Case> cases = {
        {"same runtime folder", temp.Path("runtime-a"), work},
        {"another runtime folder", temp.Path("runtime-b"), work},
        {"another spelling of the folder", temp.Path("runtime-b"), work + "/Config/.."},
    };
    nvtest::ScopedEnv runtime("NORVALE_RUNTIME_DIR", temp.Path("runtime-a"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::SingleInstanceLock other;
        {
            nvtest::ScopedEnv held("NORVALE_RUNTIME_DIR", c.holderRuntime);
            ASSERT_TRUE(other.TryAcquireFolder(c.holderPath)) << other.Error();
        }
        EXPECT_EQ(Run({"next-log-file", "1"}), scheduler::kExitBusy);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("another job"), std::string::npos);
        other.Release();
        EXPECT_EQ(Run({"next-log-file", "1"}), 0);
        EXPECT_EQ(out.str(), "result: \n");
    }
}

// Another user who may read the work folder, or write to it where it is world-writable, takes its
// flock on the folder itself: the job runs all the same. A lock file planted in a world-writable
// folder is refused and named (exit 78), never waited on.
TEST_F(Driver, AnotherUsersLockNeverStopsAJob)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
    for (const mode_t mode : {0755, 01777}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(work.c_str(), mode), 0);
        int ready[2], stop[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(stop), 0);
        const pid_t other = fork();
        if (other == 0) {
            close(ready[0]);
            close(stop[1]);
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(90);
            const int fd = open(work.c_str(), O_RDONLY | O_DIRECTORY);
            const bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
            // Where the folder lets it, the other user also plants the lock file.
            const std::string planted = work + "/" + plat::SingleInstanceLock::kFolderLockName;
            const int file = open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            if (file >= 0)
                flock(file, LOCK_EX | LOCK_NB);
            const char code = locked ? 'L' : 'N';
            (void)!write(ready[1], &code, 1);
            char byte;
            (void)!read(stop[0], &byte, 1);
            _exit(0);
        }
        close(ready[1]);
        close(stop[0]);
        char code = 0;
        ASSERT_EQ(read(ready[0], &code, 1), 1);
        EXPECT_EQ(code, 'L');
        const int rc = Run({"next-log-file", "1"});
        if (mode == 0755) {
            EXPECT_EQ(rc, 0) << err.str();
            EXPECT_EQ(out.str(), "result: \n");
        } else {
            EXPECT_EQ(rc, scheduler::kExitConfig) << err.str();
            EXPECT_NE(err.str().find(plat::SingleInstanceLock::kFolderLockName), std::string::npos)
                << err.str();
        }
        close(stop[1]);
        close(ready[0]);
        waitpid(other, nullptr, 0);
        std::filesystem::remove(work + "/" + plat::SingleInstanceLock::kFolderLockName);
    }
    chmod(work.c_str(), 0700);
}

// While another job holds the lock, the refusal names it.
TEST_F(Driver, ABusyWorkFolderNamesTheHolder)
{
    plat::SingleInstanceLock other;
    ASSERT_TRUE(other.TryAcquireFolder(work)) << other.Error();
    EXPECT_EQ(Run({"next-log-file", "1"}), scheduler::kExitBusy);
    EXPECT_NE(err.str().find("(process " + std::to_string(getpid())), std::string::npos) << err.str();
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

    // No server, no backup database and no store file server are set: a configuration error each,
    // with a message and no result.
    for (const char* job : {"server-sync", "extra-sync", "sync-store-files"}) {
        EXPECT_EQ(Run({job}), scheduler::kExitConfig) << job;
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find(" is set"), std::string::npos) << err.str();
    }
    // A copy job A type that is none.
    EXPECT_EQ(Run({"sync-job", "A", "3"}), scheduler::kExitUsage);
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

// The livestock, statistics and backup jobs on a local database in the work folder's Data folder.
TEST_F(Driver, LivestockStatisticsAndBackupJobs)
{
    std::filesystem::create_directories(temp.Path("program/Data"));
    const std::string local = jobtest::MakeSqliteDb(
        temp.Path("program/Data/MAINDATA.MDB"),
        "CREATE TABLE LIVESTOCK (LS_INDEX INTEGER, LS_INDIVIDUALNO TEXT, LS_TRANSMITSTATE INTEGER);"
        "INSERT INTO LIVESTOCK VALUES (1, 'a', 1), (2, 'b', 1), (3, 'c', 4);"
        "CREATE TABLE REPORT_REALTIME (REPORT_REALTIME_DATE DATETIME, REPORT_REALTIME_SEND INTEGER);"
        "INSERT INTO REPORT_REALTIME VALUES ('2024-05-05 10:00:00', 1);"
        "CREATE TABLE PLU_HISTORY1 (UPLOAD_FLAG INTEGER); CREATE TABLE PLU_HISTORY2 (UPLOAD_FLAG INTEGER);"
        "INSERT INTO PLU_HISTORY1 VALUES (1);");
    jobtest::DefinitionSet set;
    set.properties =
        "\"PP\",\"PA\",351012,0,117002,0,\"PP_PAGE_CONNECTIONS\",351109;\r\n"
        "\"PP\",\"PA\",351109,0,117019,0,\"PP_ASS_STATSET\",301152,301197;\r\n"
        "\"PP\",\"PI\",301152,0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"PP_ITEM_BACKUPFOLDER\";\r\n"
        "\"PP\",\"PI\",301197,0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"PP_ITEM_STATSTABLEPREFIX\";\r\n";
    set.config = jobtest::WithKey(set.config, "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBIP", "local");
    set.config = jobtest::WithKey(set.config, "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", local);
    set.config =
        jobtest::WithKey(set.config, "PP_ASS_PROGRAMSET", "PP_ITEM_LOCALDATABASEFILE", "MAINDATA.MDB");
    set.config = jobtest::WithKey(set.config, "PP_ASS_STATSET", "PP_ITEM_BACKUPFOLDER", "Backup");
    Load(set);
    const std::pair<std::vector<std::string>, const char*> kRuns[] = {
        {{"load-livestock"}, "1\ta\t\t\t\t\t\t\t\t\t0\t1\n2\tb\t\t\t\t\t\t\t\t\t0\t1\nresult: 2\n"},
        {{"mark-livestock",
          temp.Write("rows.txt", "1\ta\t\t\t\t\t\t\t\t\t0\t1\n2\tb\t\t\t\t\t\t\t\t\t0\t1\n")},
         "result: 2\n"},
        {{"load-livestock"}, "result: 0\n"},
        {{"--now", "2024-05-06 14:30:05", "backup-db"}, "result: 0\n"},
    };
    for (const auto& [args, result] : kRuns) {
        EXPECT_EQ(Run(args), 0) << ::testing::PrintToString(args) << err.str();
        EXPECT_EQ(out.str(), result) << ::testing::PrintToString(args);
    }
    plat::Clock::SetNow({});
    EXPECT_EQ(jobtest::SqliteRows(temp.Path("program/Data/MAINDATA.MDB"),
                                  "SELECT LS_INDEX, LS_TRANSMITSTATE FROM LIVESTOCK ORDER BY LS_INDEX"),
              (std::vector<std::string>{"1|4", "2|4", "3|4"}));
    const std::string backup = temp.Path("program/Backup/BACK_240506143005.mdb");
    EXPECT_EQ(jobtest::SqliteRows(backup, "SELECT COUNT(*) FROM LIVESTOCK"), std::vector<std::string>{"3"});
    EXPECT_EQ(jobtest::SqliteRows(backup, "SELECT COUNT(*) FROM PLU_HISTORY1"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(jobtest::SqliteRows(backup, "SELECT COUNT(*) FROM REPORT_REALTIME"),
              std::vector<std::string>{"0"});
    // No server is set for the statistics.
    for (const char* job : {"report-realtime", "report-upload"})
        EXPECT_EQ(Run({job}), scheduler::kExitConfig) << job << err.str();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"load-livestock", "extra"},
                                                 {"mark-livestock", "a", "b"},
                                                 {"report-realtime", "extra"},
                                                 {"report-upload", "extra"},
                                                 {"backup-db", "extra"}})
        EXPECT_EQ(Run(args), scheduler::kExitUsage) << ::testing::PrintToString(args);
}

// The upload run: the data file's scales are awaited; each uploader report becomes the scale's
// results and a log row; the run ends when every scale has its final report or the uploader has
// ended.
class DriverUpload : public Driver {
protected:
    void SetUp() override
    {
        const std::string local = jobtest::MakeSqliteDb(
            temp.Path("local.db"), "CREATE TABLE TLOG (IP TEXT, CNT1 INTEGER, R1 INTEGER, R2 INTEGER, CNT2 "
                                   "INTEGER);");
        jobtest::DefinitionSet set;
        set.defines = R"DEF("DT","L1",402601,0,0,"S",20,0,0,0,0,"","","DT_COL_ADDRESS";
"DT","L1",402602,0,0,"L",6,0,0,0,0,"","","DT_COL_COUNT1";
"DT","L1",402603,0,0,"L",6,0,0,0,0,"","","DT_COL_RESULT1";
"DT","L1",402604,0,0,"L",6,0,0,0,0,"","","DT_COL_RESULT2";
"DT","L1",402606,0,0,"L",6,0,0,0,0,"","","DT_COL_COUNT2";
"DT","CL",410001,0,410001,"DT_TB_LOG";
"DT","LQ",413117,0,410001,"LQ_LOGGED","SELECT ",0,0,0,0,"FIX","","",
  "",0,410001,402601,0,"OUT","IP"," FROM TLOG";
"DT","LQ",413118,0,410001,"LQ_LOG_INSERT","INSERT INTO TLOG (IP, CNT1, R1, R2, CNT2) VALUES (",0,0,0,0,"FIX","","",
  "'%s'",0,410001,402601,0,"IN","",", ",
  "%d",0,410001,402602,0,"IN","",", ",
  "%d",0,410001,402603,0,"IN","",", ",
  "%d",0,410001,402604,0,"IN","",", ",
  "%d",0,410001,402606,0,"IN","",")";
"DT","LQ",413119,0,410001,"LQ_LOG_UPDATE","UPDATE TLOG SET ",0,0,0,0,"FIX","","",
  "%d",0,410001,402602,0,"IN","CNT1",", ",
  "%d",0,410001,402603,0,"IN","R1",", ",
  "%d",0,410001,402604,0,"IN","R2",", ",
  "%d",0,410001,402606,0,"IN","CNT2"," WHERE ",
  "'%s'",0,410001,402601,0,"IN","IP","";
)DEF";
        set.properties =
            "\"PP\",\"PA\",351012,0,117002,0,\"PP_PAGE_CONNECTIONS\",351104;\r\n"
            "\"PP\",\"PA\",351104,0,117014,0,\"PP_ASS_LOG\",301038,301116,301117,301118,301119;\r\n";
        for (const auto& [id, name] : {std::pair<int, const char*>{301038, "PP_ITEM_LOCALDBCONNECT"},
                                       {301116, "PP_ITEM_OPENLOGONUPLOAD"},
                                       {301117, "PP_ITEM_LOGLOADQUERY"},
                                       {301118, "PP_ITEM_LOGINSERTQUERY"},
                                       {301119, "PP_ITEM_LOGUPDATEQUERY"}})
            set.properties += "\"PP\",\"PI\"," + std::to_string(id) + ",0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"" +
                              name + "\";\r\n";
        set.config = jobtest::WithKey(set.config, "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", local);
        set.config = jobtest::WithKey(set.config, "PP_ASS_LOG", "PP_ITEM_LOCALDBCONNECT", local);
        set.config = jobtest::WithKey(set.config, "PP_ASS_LOG", "PP_ITEM_OPENLOGONUPLOAD", "1");
        set.config = jobtest::WithKey(set.config, "PP_ASS_LOG", "PP_ITEM_LOGLOADQUERY", "413117");
        set.config = jobtest::WithKey(set.config, "PP_ASS_LOG", "PP_ITEM_LOGINSERTQUERY", "413118");
        set.config = jobtest::WithKey(set.config, "PP_ASS_LOG", "PP_ITEM_LOGUPDATEQUERY", "413119");
        Load(set);
        // The uploader of the program folder, as the work folder's own.
        std::filesystem::create_symlink(std::string(NV_BIN_DIR) + "/roz.ero", work + "/roz.ero");
        dataFile = temp.Write("program/Queue/D001.dat", "HD,2011-03-05,\"Norvale\";\r\n"
                                                        "SC,\"127.0.0.2\",20304,1,300;\r\n"
                                                        "SC,\"127.0.0.3\",20304,1,300;\r\n"
                                                        "DT,DT,414005,1,11,\"Beef\";\r\n"
                                                        "DT,DT,414005,1,12,\"Pork\";\r\n"
                                                        "DT,DT,414005,1,13,\"Lamb\";\r\n");
    }
    int RunUpload(const std::string& rules, bool killAtOnce = false)
    {
        return RunUploadOn(rules, dataFile, killAtOnce);
    }
    // run-upload on FILE (empty: the queue's next data file).
    int RunUploadOn(const std::string& rules, const std::string& file, bool killAtOnce = false)
    {
        nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", rules};
        nvtest::ScopedEnv runtime{"NORVALE_RUNTIME_DIR", temp.Path("run")};
        JobPlatform p = MakePlatform();
        p.launch = MakeSystemJobPlatform().launch;
        if (killAtOnce)
            p.launch = [](const std::vector<std::string>& argv, int programFd, std::string& error,
                          std::function<void()> ended) {
                plat::Process process;
                plat::SpawnOptions options;
                options.programFd = programFd;
                if (!process.Start(argv, options)) {
                    error = process.Error();
                    return false;
                }
                ::kill(process.Pid(), SIGKILL);
                std::thread([process = std::move(process), ended]() mutable {
                    process.Wait();
                    ended();
                }).detach();
                return true;
            };
        out.str("");
        err.str("");
        std::vector<std::string> args = {"--workdir", work, "run-upload"};
        if (!file.empty())
            args.push_back(file);
        return scheduler::Run(args, p, out, err);
    }
    std::vector<std::string> Log() const
    {
        return jobtest::SqliteRows(temp.Path("local.db"),
                                   "SELECT IP, CNT1, R1, R2, CNT2 FROM TLOG ORDER BY IP");
    }
    std::string dataFile;
};

TEST_F(DriverUpload, EveryScaleEndsSentOrFailed)
{
    struct Case {
        const char* name;
        std::string rules;
        bool killAtOnce;
        std::string output;
        std::vector<std::string> log; // address, records taken, last result, final result, records
    };
    const std::vector<Case> cases = {
        {"both scales take every record",
         "all",
         false,
         "scale 127.0.0.2: sent\nscale 127.0.0.3: sent\nresult: 1\n",
         {"127.0.0.2|3|211005|211005|3", "127.0.0.3|3|211005|211005|3"}},
        {"one scale refuses its second record",
         "fail:127.0.0.3@2",
         false,
         "scale 127.0.0.2: sent\nscale 127.0.0.3: failed\nscale 127.0.0.3: waits for D001.dat\nresult: 1\n",
         {"127.0.0.2|3|211005|211005|3", "127.0.0.3|1|211002|211002|3"}},
        {"one scale cannot be reached",
         "refuse:127.0.0.2",
         false,
         "scale 127.0.0.2: failed\nscale 127.0.0.3: sent\nscale 127.0.0.2: waits for D001.dat\nresult: 1\n",
         {"127.0.0.2|0|211002|211002|3", "127.0.0.3|3|211005|211005|3"}},
        {"the uploader ends before any report",
         "all",
         true,
         "scale 127.0.0.2: failed\nscale 127.0.0.3: failed\nscale 127.0.0.2: waits for D001.dat\n"
         "scale 127.0.0.3: waits for D001.dat\nresult: 1\n",
         {"127.0.0.2|0|211002|211002|3", "127.0.0.3|0|211002|211002|3"}},
    };
    const std::string file = temp.Read("program/Queue/D001.dat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jobtest::MakeSqliteDb(temp.Path("local.db"), "DELETE FROM TLOG;");
        // The last run moved it out of the queue, or left it with the record of the scales that took it.
        for (const auto& entry : std::filesystem::directory_iterator(temp.Path("program/Queue")))
            std::filesystem::remove(entry.path());
        temp.Write("program/Queue/D001.dat", file);
        // A scale that failed makes the run partly done; the uploader's test switch makes a run
        // that would have delivered no delivery (exit 4), and says so loudly.
        const bool dryRun = c.output.find("failed") == std::string::npos;
        EXPECT_EQ(RunUpload(c.rules, c.killAtOnce), dryRun ? scheduler::kExitDryRun : scheduler::kExitPartial)
            << err.str();
        EXPECT_NE(err.str().find("NORVALE_UPLOADER_DRY_RUN is set: a test run, NOTHING WAS SENT"),
                  std::string::npos)
            << err.str();
        // Only runs that exit 0 or 3 end with a result line.
        std::string expected = c.output;
        if (dryRun && expected.rfind("result: ") != std::string::npos)
            expected.erase(expected.rfind("result: "));
        EXPECT_EQ(out.str(), expected) << err.str();
        EXPECT_EQ(Log(), c.log);
    }
}

// A data file the uploader would read otherwise than it was written is refused before anything
// starts, with a message naming the line its faulty record starts on: a scale would be dropped or
// two records joined.
TEST_F(DriverUpload, AFileTheUploaderWouldMisreadIsRefused)
{
    const std::string head = "HD,2011-03-05,\"Norvale\";\r\n";
    const std::string items = "DT,DT,414005,1,11,\"Beef\";\r\nDT,DT,414005,1,12,\"Pork\";\r\n";
    struct Case {
        const char* name;
        std::string text;
        std::string message; // what the error output names
    };
    const std::vector<Case> cases = {
        {"a scale's quote not closed",
         head + "SC,\"127.0.0.2,20304,1,300;\r\nSC,\"127.0.0.3\",20304,1,300;\r\n" + items,
         "line 2 ends inside quotes"},
        {"a scale record still open when the next line starts",
         head + "SC,\"127.0.0.2\",20304,1,300\r\nSC,\"127.0.0.3\",20304,1,300;\r\n" + items,
         "the record of line 2 has no ';' before line 3 starts a record"},
        {"a record still open at the end of the file",
         head + "SC,\"127.0.0.2\",20304,1,300;\r\n" + items + "DT,DT,414005,1,13,\"Lamb\"\r\n",
         "the record of line 5 is still open (no ';') at the end of the file"},
        {"a scale record of four fields",
         head + "SC,\"127.0.0.2\",20304,1,300;\r\nSC,\"127.0.0.3\",20304,1;\r\n" + items,
         "the scale record of line 3 has 4 fields"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        temp.Write("program/Queue/D001.dat", c.text);
        EXPECT_EQ(RunUpload("all"), scheduler::kExitPartial) << err.str(); // a file moved aside
        // A file of the queue is moved aside (numbered when the name is taken).
        char aside[16];
        std::snprintf(aside, sizeof aside, number ? "D001%03d.bad" : "D001.bad", number);
        ++number;
        const std::string said = "The data file " + dataFile + " is not sent: " + c.message;
        EXPECT_EQ(out.str().rfind(said, 0), 0u) << out.str();
        EXPECT_NE(out.str().find(std::string("; it is moved aside as ") + aside + "\nresult: 0\n"),
                  std::string::npos)
            << out.str();
        EXPECT_NE(err.str().find(said), std::string::npos) << err.str();
        EXPECT_EQ(temp.Read(std::string("program/Queue/") + aside), c.text);
        EXPECT_TRUE(Log().empty()) << "nothing started, nothing logged";
    }
    // A file outside the queue is left where it is.
    const std::string outside = temp.Write("program/Other/D001.dat", cases[0].text);
    EXPECT_EQ(RunUploadOn("all", outside), scheduler::kExitPartial) << err.str(); // refused
    EXPECT_EQ(out.str(), "result: 0\n");
    EXPECT_NE(err.str().find("The data file " + outside + " is not sent: " + cases[0].message),
              std::string::npos)
        << err.str();
    EXPECT_EQ(temp.Read("program/Other/D001.dat"), cases[0].text);
}

// Two data files in the queue: one run sends both, oldest first, each to the scales of its scale
// lines, each file's lines after its name; then each file leaves the queue (the same name with
// .put) and the next run finds nothing. A file a scale failed stays in the queue, with the record
// of the scales that took it, until that scale has it too; the other scale does not get it again.
// A sent file that cannot be moved is named on standard error and in the log.
TEST_F(DriverUpload, EachQueuedFileSentOnce)
{
    const std::string first = temp.Read("program/Queue/D001.dat");
    const std::string second = "HD,2011-03-05,\"Norvale\";\r\nSC,\"127.0.0.2\",20304,1,300;\r\n"
                               "DT,DT,414005,1,14,\"Veal\";\r\n";
    temp.Write("program/Queue/D002.dat", second);
    fileTimes["D001.dat"] = plat::DateTime(2011, 3, 5, 10, 0, 0);
    fileTimes["D002.dat"] = plat::DateTime(2011, 3, 5, 11, 0, 0);
    auto queue = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temp.Path("program/Queue")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    EXPECT_EQ(RunUploadOn("all", ""), scheduler::kExitDryRun) << err.str();
    // A test run (exit 4) prints no result line: only 0 and 3 have one.
    EXPECT_EQ(out.str(), "file D001.dat\nscale 127.0.0.2: sent\nscale 127.0.0.3: sent\n"
                         "file D002.dat\nscale 127.0.0.2: sent\n")
        << err.str();
    EXPECT_EQ(Log(),
              (std::vector<std::string>{"127.0.0.2|1|211005|211005|1", "127.0.0.3|3|211005|211005|3"}));
    EXPECT_EQ(queue(), (std::vector<std::string>{"D001.put", "D002.put"}));
    EXPECT_EQ(temp.Read("program/Queue/D001.put"), first);
    EXPECT_EQ(temp.Read("program/Queue/D002.put"), second);

    EXPECT_EQ(RunUploadOn("all", ""), 0) << err.str();
    EXPECT_EQ(out.str(), "nothing to send: no data file in the queue Queue\nresult: 0\n");

    // A scale fails: the file stays for it, and the next run sends it to that scale alone.
    temp.Write("program/Queue/D003.dat", first);
    EXPECT_EQ(RunUploadOn("refuse:127.0.0.3", ""), scheduler::kExitPartial) << err.str(); // a scale failed
    EXPECT_EQ(out.str(), "scale 127.0.0.2: sent\nscale 127.0.0.3: failed\nscale 127.0.0.3: waits for "
                         "D003.dat\nresult: 1\n")
        << err.str();
    EXPECT_EQ(queue(), (std::vector<std::string>{"D001.put", "D002.put", "D003.dat", "D003.sent"}));
    EXPECT_EQ(temp.Read("program/Queue/D003.dat"), first);
    EXPECT_EQ(RunUploadOn("all", ""), scheduler::kExitDryRun) << err.str();
    EXPECT_EQ(out.str(), "scale 127.0.0.3: sent\n") << err.str();
    EXPECT_EQ(queue(), (std::vector<std::string>{"D001.put", "D002.put", "D003.put"}));
    EXPECT_EQ(temp.Read("program/Queue/D003.put"), first);

    // A file named outside the queue folder goes to every scale of it and stays where it is.
    const std::string outside = temp.Write("program/Other/D004.dat", first);
    EXPECT_EQ(RunUploadOn("all", outside), scheduler::kExitDryRun) << err.str();
    EXPECT_EQ(out.str(), "scale 127.0.0.2: sent\nscale 127.0.0.3: sent\n") << err.str();
    EXPECT_EQ(temp.Read("program/Other/D004.dat"), first);

    // The move fails (the second rename of the run; the first puts the uploader's copy in place):
    // the file stays, and the message says that the next run takes it again.
    temp.Write("program/Queue/D005.dat", first);
    {
        nvtest::ScopedFault fault(plat::kFaultFileRename, 2);
        EXPECT_EQ(RunUploadOn("all", ""), scheduler::kExitPartial) << err.str(); // the file stays
    }
    EXPECT_EQ(out.str(), "scale 127.0.0.2: sent\nscale 127.0.0.3: sent\nresult: 1\n") << err.str();
    EXPECT_NE(err.str().find("D005.dat stays in the queue"), std::string::npos) << err.str();
    EXPECT_EQ(temp.Read("program/Queue/D005.dat"), first);
    // Every scale has it: the next run sends it to none and moves it.
    EXPECT_EQ(RunUploadOn("all", ""), 0) << err.str();
    EXPECT_EQ(out.str(), "result: 0\n") << err.str();
    EXPECT_EQ(queue(), (std::vector<std::string>{"D001.put", "D002.put", "D003.put", "D005.put"}));
}

// The names in the queue folder, in name order.
std::vector<std::string> QueueNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The text of the work folder's log files whose names begin with `stem`.
std::string LogFiles(const std::string& folder, const std::string& stem)
{
    std::string text;
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().rfind(stem, 0) == 0)
                text += nvtest::ReadFile(entry.path().string());
    return text;
}

// A queued file that cannot be sent as it is - the uploader would misread it, or it names no
// scale - is moved aside (the same name with .bad), named in the output, on standard error and in
// the command log, and the run goes on with the files behind it.
TEST_F(DriverUpload, AQueuedFileThatCannotBeSentIsMovedAside)
{
    const std::string good = temp.Read("program/Queue/D001.dat");
    temp.Write("program/Queue/D000.dat", "HD,2011-03-05,\"Norvale\";\r\nSC,\"127.0.0.2,20304,1,300;\r\n"
                                         "DT,DT,414005,1,11,\"Beef\";\r\n");
    temp.Write("program/Queue/D002.dat", "HD,2011-03-05,\"Norvale\";\r\nDT,DT,414005,1,11,\"Beef\";\r\n");
    fileTimes["D000.dat"] = plat::DateTime(2011, 3, 5, 9, 0, 0);
    fileTimes["D001.dat"] = plat::DateTime(2011, 3, 5, 10, 0, 0);
    fileTimes["D002.dat"] = plat::DateTime(2011, 3, 5, 11, 0, 0);
    EXPECT_EQ(RunUploadOn("all", ""), scheduler::kExitPartial) << err.str(); // files moved aside
    const std::vector<std::string> said = {
        "D000.dat is not sent: line 2 ends inside quotes (a quote is not closed); it is moved aside as "
        "D000.bad",
        "D002.dat is not sent: it has no scale line; it is moved aside as D002.bad"};
    for (const std::string& text : said) {
        EXPECT_NE(out.str().find(text), std::string::npos) << out.str();
        EXPECT_NE(err.str().find(text), std::string::npos) << err.str();
        EXPECT_NE(LogFiles(temp.Path("program/Log"), "comm").find(text), std::string::npos);
    }
    EXPECT_NE(out.str().find("scale 127.0.0.2: sent\nscale 127.0.0.3: sent\n"), std::string::npos)
        << out.str();
    EXPECT_EQ(QueueNames(temp.Path("program/Queue")),
              (std::vector<std::string>{"D000.bad", "D001.put", "D002.bad"}));
    EXPECT_EQ(temp.Read("program/Queue/D001.put"), good);
}

// A link in the queue is not followed: it is moved aside like a file that cannot be read, and
// the files behind it are sent. An uploader that does not start ends the run with 69 and no
// result line.
TEST_F(DriverUpload, ALinkInTheQueueIsMovedAsideAndTheRunGoesOn)
{
    const std::string good = temp.Read("program/Queue/D001.dat");
    const std::string target = temp.Write("elsewhere/D.dat", good);
    std::filesystem::create_symlink(target, temp.Path("program/Queue/D000.dat"));
    fileTimes["D000.dat"] = plat::DateTime(2011, 3, 5, 9, 0, 0);
    fileTimes["D001.dat"] = plat::DateTime(2011, 3, 5, 10, 0, 0);
    EXPECT_EQ(RunUploadOn("all", ""), scheduler::kExitPartial) << err.str(); // a file moved aside
    const std::string said =
        "D000.dat is not sent: it is a link, which is not followed; it is moved aside as "
        "D000.bad";
    EXPECT_NE(out.str().find(said), std::string::npos) << out.str();
    EXPECT_NE(err.str().find(said), std::string::npos) << err.str();
    EXPECT_NE(out.str().find("scale 127.0.0.2: sent\nscale 127.0.0.3: sent\n"), std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("result: 1\n"), std::string::npos) << out.str();
    EXPECT_EQ(QueueNames(temp.Path("program/Queue")), (std::vector<std::string>{"D000.bad", "D001.put"}));
    EXPECT_TRUE(std::filesystem::is_symlink(temp.Path("program/Queue/D000.bad")));
    EXPECT_EQ(temp.Read("elsewhere/D.dat"), good);

    // The uploader does not start: 69, said on standard error, and no result line.
    temp.Write("program/Queue/D002.dat", good);
    launchWorks = false;
    JobPlatform p = MakePlatform();
    out.str("");
    err.str("");
    EXPECT_EQ(scheduler::Run({"--workdir", work, "run-upload"}, p, out, err), scheduler::kExitUnavailable);
    EXPECT_EQ(out.str().find("result:"), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("the uploader did not start on D002.dat"), std::string::npos) << err.str();
}

// run-upload FILE of the queue sends that file alone, and only to the scales that wait for no
// earlier file: a scale that still waits for an older file gets the newer one after it.
TEST_F(DriverUpload, AQueuedFileNamedWaitsForTheEarlierFilesOfItsScales)
{
    const std::string first = temp.Read("program/Queue/D001.dat");
    fileTimes["D001.dat"] = plat::DateTime(2011, 3, 5, 10, 0, 0);
    EXPECT_EQ(RunUploadOn("refuse:127.0.0.3", ""), scheduler::kExitPartial) << err.str(); // a scale failed
    const std::string second = temp.Write("program/Queue/D002.dat", first);
    fileTimes["D002.dat"] = plat::DateTime(2011, 3, 5, 11, 0, 0);
    // A scale still waits: partly done.
    EXPECT_EQ(RunUploadOn("all", second), scheduler::kExitPartial) << err.str();
    EXPECT_EQ(out.str(), "scale 127.0.0.2: sent\nscale 127.0.0.3: waits for D001.dat\nresult: 1\n")
        << err.str();
    EXPECT_EQ(QueueNames(temp.Path("program/Queue")),
              (std::vector<std::string>{"D001.dat", "D001.sent", "D002.dat", "D002.sent"}));
    // The whole queue: the waiting scale gets both files in their order, and both leave the queue.
    EXPECT_EQ(RunUploadOn("all", ""), scheduler::kExitDryRun) << err.str();
    EXPECT_EQ(out.str(), "file D001.dat\nscale 127.0.0.3: sent\nfile D002.dat\nscale 127.0.0.3: sent\n")
        << err.str();
    EXPECT_EQ(QueueNames(temp.Path("program/Queue")), (std::vector<std::string>{"D001.put", "D002.put"}));
}

// Each run appends a line per scale and file to the day's transmission log: sent, or failed with
// the uploader's reason.
TEST_F(DriverUpload, SentAndFailedScalesAreInTheTransmissionLog)
{
    EXPECT_EQ(RunUploadOn("refuse:127.0.0.3", ""), scheduler::kExitPartial) << err.str(); // a scale failed
    EXPECT_EQ(RunUploadOn("all", ""), scheduler::kExitDryRun) << err.str();
    const std::string log = LogFiles(temp.Path("program/Log"), "trans");
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        ASSERT_FALSE(line.empty()) << log;
        ASSERT_EQ(line.back(), '\r') << log;
        line.pop_back();
        lines.push_back(line.substr(line.find(' ', line.find(' ') + 1) + 1)); // after the date and time
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"D001.dat 127.0.0.2: sent",
                                        "D001.dat 127.0.0.3: failed (The scale 127.0.0.3 does not answer)",
                                        "D001.dat 127.0.0.3: sent"}));
}

// Whichever file write or rename of a run fails, no data file is lost and no scale goes without
// one: a scale the record does not name gets the file again, and the file leaves the queue only
// once every scale has it.
TEST_F(DriverUpload, FailedWritesLoseNoFile)
{
    const std::string file = temp.Read("program/Queue/D001.dat");
    nvtest::RunFaultLoop(
        plat::kFaultFiles,
        [&] {
            for (const std::string& name : QueueNames(temp.Path("program/Queue")))
                temp.Remove("program/Queue/" + name);
            temp.Write("program/Queue/D001.dat", file);
        },
        [&] { RunUploadOn("refuse:127.0.0.3", ""); },
        [&](const nvtest::FaultRun&) {
            EXPECT_EQ(temp.Read("program/Queue/D001.dat"), file) << "a scale still waits for it";
            // The next runs end it: the scale that was refused gets the file.
            RunUploadOn("all", "");
            EXPECT_NE(out.str().find("scale 127.0.0.3: sent"), std::string::npos) << out.str() << err.str();
            EXPECT_EQ(QueueNames(temp.Path("program/Queue")), std::vector<std::string>{"D001.put"});
            EXPECT_EQ(temp.Read("program/Queue/D001.put"), file);
        });
}

TEST_F(DriverUpload, NothingToSend)
{
    // No data file in the queue: nothing starts.
    temp.Remove("program/Queue/D001.dat");
    EXPECT_EQ(Run({"run-upload"}), 0);
    EXPECT_EQ(out.str(), "nothing to send: no data file in the queue Queue\nresult: 0\n");
    // A file that is not there.
    EXPECT_EQ(Run({"run-upload", dataFile}), scheduler::kExitNoInput);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("run-upload: no data file " + dataFile), std::string::npos) << err.str();
    EXPECT_TRUE(Log().empty());
}

// convert-command-file on a file without scale records of a command file (a data file's scale
// lines are no such records) leaves the file as it was and no ".NEW" file beside it.
TEST_F(Driver, ConvertCommandFileWithoutScaleRecordsLeavesNoNewFile)
{
    const std::string text = "HD,2011-03-05,\"Norvale\";\r\nSC,\"127.0.0.2\",20304,1,300;\r\n"
                             "DT,DT,414005,1,11,\"Beef\";\r\n";
    temp.Write("program/Queue/D001.dat", text);
    EXPECT_EQ(Run({"convert-command-file", "Queue", "D001.dat"}), 0) << err.str();
    EXPECT_EQ(out.str(), "result: 0\n");
    EXPECT_EQ(QueueNames(temp.Path("program/Queue")), std::vector<std::string>{"D001.dat"});
    EXPECT_EQ(temp.Read("program/Queue/D001.dat"), text);
    // A command file's scale record is rewritten in place, and nothing is left beside it either.
    temp.Write("program/Queue/C001.dat", "\"CM\",\"SC\",414100,\"127.0.0.2\",1;\r\n");
    EXPECT_EQ(Run({"convert-command-file", "Queue", "C001.dat"}), 0) << err.str();
    EXPECT_EQ(out.str(), "result: 1\n");
    EXPECT_EQ(QueueNames(temp.Path("program/Queue")), (std::vector<std::string>{"C001.dat", "D001.dat"}));
}

TEST_F(Driver, DataFileJobs)
{
    jobtest::DefinitionSet set;
    set.defines = R"DEF("DT","L1",401001,0,0,"L",4,0,0,0,0,"","","DT_COL_DEPT";
"DT","L1",402001,0,0,"S",20,0,0,0,0,"","","DT_COL_NAME";
"DT","CL",410001,0,410001,"DT_TB_ITEMS";
"DT","FS",414001,0,410001,"DT_FS_SPLIT","",401001,231009,0,"",402001,231009,0;
"DT","FS",414004,0,410001,"DT_FS_ITEM","I,",0,231001,0,"%d",401001,231009,0,",%s;",402001,231009,0;
"DT","FF",415020,0,0,"DT_FF_JOB",414004,241053,0,0;
)DEF";
    set.config = jobtest::WithKey(set.config, "PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILEFORMATCODE", "415020");
    set.config +=
        "[USERFILE]\r\nUSERFILE_COUNT=1\r\nUSERFILE000_NAME=ITEMS.TXT\r\nUSERFILE000_TYPE=241124\r\n"
        "USERFILE000_KIND=410001\r\nUSERFILE000_SOURCE=414001\r\nUSERFILE000_BEGINROW=1\r\n"
        "USERFILE000_SEPSYMB=,\r\n";
    Load(set);
    temp.Write("program/Queue/ITEMS.TXT", "1,Pear\r\n2,Fig\r\n");
    const std::string made = temp.Path("program/Queue/ZEV_110305120000.DAT");
    EXPECT_EQ(Run({"--now", "2011-03-05 12:00:00", "make-data-file"}), 0) << err.str();
    EXPECT_EQ(out.str(), "data file: " + made + "\nresult: 0\n");
    EXPECT_EQ(temp.Read("program/Queue/ZEV_110305120000.DAT"), "I,1,Pear;\r\nI,2,Fig;\r\n");
    EXPECT_EQ(temp.Read("program/Queue/ITEMS.TXT.BAK"), "1,Pear\r\n2,Fig\r\n");
    // Nothing new: no file.
    EXPECT_EQ(Run({"--now", "2011-03-05 12:00:01", "make-data-file", "ITEMS.TXT", "--mode", "0"}), 0);
    EXPECT_EQ(out.str(), "result: 0\n");
    temp.Write("program/Queue/ITEMS.TXT", "1,Pear\r\n2,Fig\r\n3,Plum\r\n");
    EXPECT_EQ(Run({"--now", "2011-03-05 12:00:02", "make-data-file", "ITEMS.TXT", "--mode=2"}), 0);
    EXPECT_EQ(out.str(), "data file: " + temp.Path("program/Queue/ZEV_110305120002.DAT") + "\nresult: 1\n");
    EXPECT_EQ(temp.Read("program/Queue/ZEV_110305120002.DAT"), "I,3,Plum;\r\n");
    // The database mode without a local database: a configuration error.
    EXPECT_EQ(Run({"make-data-file", "--mode", "1"}), scheduler::kExitConfig);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("no local database is set"), std::string::npos) << err.str();
    // Addresses of no scale group: refused, no file made.
    EXPECT_EQ(Run({"make-data-file-for", "10.0.0.1,10.0.0.2", "10.0.0.3"}), scheduler::kExitUsage);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("10.0.0.1 is not a scale of the scale group"), std::string::npos) << err.str();
    plat::Clock::SetNow({});

    for (const std::vector<std::string>& c : {std::vector<std::string>{"make-data-file", "--mode"},
                                              {"make-data-file", "--mode", "x"},
                                              {"make-data-file", "A.TXT", "B.TXT"},
                                              {"make-data-file", "--other"},
                                              {"make-data-file-for"},
                                              {"make-data-file-for", ","}})
        EXPECT_EQ(Run(c), scheduler::kExitUsage) << ::testing::PrintToString(c);
}

// A settings fault the jobs would otherwise pass over (a result of 0, exit 0, and no word) ends the
// run as a configuration error: 78, no result line, and a message naming the setting. No data file
// is made and no received file is read.
TEST_F(Driver, SettingsFaultsNameTheSetting)
{
    jobtest::DefinitionSet set;
    set.defines = R"DEF("DT","L1",401001,0,0,"L",4,0,0,0,0,"","","DT_COL_DEPT";
"DT","L1",402001,0,0,"S",20,0,0,0,0,"","","DT_COL_NAME";
"DT","CL",410001,0,410001,"DT_TB_ITEMS";
"DT","FS",414001,0,410001,"DT_FS_SPLIT","",401001,231009,0,"",402001,231009,0;
"DT","FS",414004,0,410001,"DT_FS_ITEM","I,",0,231001,0,"%d",401001,231009,0,",%s;",402001,231009,0;
"DT","FF",415020,0,0,"DT_FF_JOB",414004,241053,0,0;
)DEF";
    const std::string config =
        jobtest::WithKey(set.config, "PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILEFORMATCODE", "415020") +
        "[USERFILE]\r\nUSERFILE_COUNT=1\r\nUSERFILE000_NAME=ITEMS.TXT\r\nUSERFILE000_TYPE=241124\r\n"
        "USERFILE000_KIND=410001\r\nUSERFILE000_SOURCE=414001\r\nUSERFILE000_BEGINROW=1\r\n"
        "USERFILE000_SEPSYMB=,\r\n";
    auto replaced = [](std::string text, const std::string& what, const std::string& with) {
        const std::size_t at = text.find(what);
        EXPECT_NE(at, std::string::npos) << what;
        return at == std::string::npos ? text : text.replace(at, what.size(), with);
    };
    struct Case {
        const char* name;
        std::string config;
        std::vector<std::string> job;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"a section header without its '['",
         replaced(config, "[PP_ASS_PROGRAMSET]", "PP_ASS_PROGRAMSET]"),
         {"make-data-file"},
         "line 20: \"PP_ASS_PROGRAMSET]\" is no section header"},
        {"a section header without its ']'",
         replaced(config, "[USERFILE]", "  [USERFILE "),
         {"import-received"},
         "line 24: \"[USERFILE\" is no section header"},
        {"a file format that is none",
         jobtest::WithKey(config, "PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILEFORMATCODE", "415099"),
         {"make-data-file"},
         "make-data-file: PP_ITEM_DATAFILEFORMATCODE=415099 is no file format"},
        {"a scale group of no scale",
         jobtest::WithKey(config, "PP_ASS_PROGRAMSET", "PP_ITEM_SCALEGROUPNAME", "NOSUCH"),
         {"make-data-file"},
         "the scale group PP_ITEM_SCALEGROUPNAME=NOSUCH names no scale"},
        {"a user-file count that is no number (make-data-file)",
         jobtest::WithKey(config, "USERFILE", "USERFILE_COUNT", "abc"),
         {"make-data-file"},
         "make-data-file: [USERFILE] USERFILE_COUNT=abc of Scheduler.cfg is no number"},
        {"a user-file count that is no number (import-received)",
         jobtest::WithKey(config, "USERFILE", "USERFILE_COUNT", "abc"),
         {"import-received"},
         "import-received: [USERFILE] USERFILE_COUNT=abc of Scheduler.cfg is no number"},
        {"a country without its definitions folder",
         replaced(config, "COUNTRY=UN", "COUNTRY=RU"),
         {"make-data-file"},
         "do not load: the folder " + work + "/Config/RU is missing (the definitions of COUNTRY=RU)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set.config = config;
        Load(set);
        temp.Write("program/Queue/ITEMS.TXT", "1,Pear\r\n2,Fig\r\n");
        temp.Write("program/Config/Scheduler.cfg", c.config);
        plat::Ini::ClearCache();
        EXPECT_EQ(Run(c.job), scheduler::kExitConfig) << out.str() << err.str();
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
        EXPECT_EQ(QueueNames(temp.Path("program/Queue")), std::vector<std::string>{"ITEMS.TXT"});
    }
    // The settings mended: the data file is made.
    set.config = config;
    Load(set);
    EXPECT_EQ(Run({"make-data-file"}), 0) << err.str();
}

// A [USERFILE] count beyond the 1000 keys USERFILE000_ to USERFILE999_ is refused with a message,
// in every job that reads the user-file definitions; a count of 1000 is read.
TEST_F(Driver, UserFileCountBeyondTheKeysIsRefused)
{
    const std::string base =
        jobtest::WithKey(jobtest::BaseConfig(), "PP_ASS_PROGRAMSET", "PP_ITEM_LOCALFILEPATH", "Queue");
    for (const char* count : {"2000000000", "1001", "99999999999"}) {
        SCOPED_TRACE(count);
        jobtest::DefinitionSet set;
        set.config = base + "[USERFILE]\r\nUSERFILE_COUNT=" + count + "\r\nUSERFILE000_NAME=ITEMS.TXT\r\n";
        Load(set);
        for (const std::vector<std::string>& job : {std::vector<std::string>{"import-received"},
                                                    {"convert-received", "snd"},
                                                    {"delete-received"}}) {
            EXPECT_EQ(Run(job), scheduler::kExitConfig) << job[0];
            EXPECT_EQ(out.str(), "") << job[0];
            EXPECT_NE(err.str().find(std::string("USERFILE_COUNT=") + count + " is above 1000"),
                      std::string::npos)
                << job[0] << ": " << err.str();
        }
    }
    // 1000 definitions are read (the last one's key is USERFILE999_).
    jobtest::DefinitionSet set;
    set.config = base + "[USERFILE]\r\nUSERFILE_COUNT=1000\r\n";
    Load(set);
    std::vector<std::string> defines;
    EXPECT_EQ(engine->LoadUserFileDefines(defines), 1000);
    EXPECT_EQ(defines.size(), 11000u);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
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

// The received-file jobs: after an import the livestock files that are done with (every row
// stored, refused with a logged reason, or blank) are deleted, and item files done with are moved
// to the backup folder; a file with a row rolled back stays and is named, and the next import
// stores only the rows not yet stored.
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

// A local database that does not open: the import could not start (69, no result line), and the
// received file stays for the next run.
TEST_F(DriverImport, ALocalDatabaseThatDoesNotOpenIsARunThatCouldNotStart)
{
    LoadImport();
    temp.Write("program/Queue/WGT1.DAT", "7,2,KR0001,12.5,1,20240102\r\n");
    temp.Remove("local.db");
    EXPECT_EQ(Run({"import-received"}), scheduler::kExitUnavailable) << out.str() << err.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("import-received: the database does not open"), std::string::npos) << err.str();
    EXPECT_TRUE(std::filesystem::exists(temp.Path("program/Queue/WGT1.DAT")));
}

TEST_F(DriverImport, ReceivedFileJobs)
{
    LoadImport();
    temp.Write("program/Queue/WGT1.DAT", "7,2,KR0001,12.5,1,20240102\r\n8,2,KR0002,3,0,240103\r\n");
    temp.Write("program/Queue/WGT2.DAT", "9,2,KR0009,1,1,20240102\r\nx,2,KR0010,3,0,240103\r\n");
    // A blank row and a row with a NUL byte stop nothing.
    temp.Write("program/Queue/WGT4.DAT", std::string("11,2,KR0011,1,1,240102\n\n12,2,KR") + '\0' + ",1,1\n" +
                                             "13,2,KR0013,2,1,240102\n");
    // Work-state flag 2 and ID115 flag 2 give statements the database refuses: rolled back.
    temp.Write("program/Queue/WGT3.DAT", "10,2,KR0010,4,1,240102\r\n14,2,KR0014,3,2,240103\r\n");
    temp.Write("program/Queue/ITEM2.DAT", "5,1,1,B,0,0,1,1,a,b,1,1,1,x\r\n6,1,1,C,2,0,1,1,a,b,1,1,1,x\r\n");
    temp.Write("program/Queue/ITEM1.DAT", "123,45,10,Apple,0,1,5,1500,a,b,2,3,7,x\r\n");
    temp.Write("program/Queue/IND9.DAT", ""); // nothing to import: done with
    EXPECT_EQ(Run({"convert-received", "snd"}), 0);
    EXPECT_EQ(out.str(), "result: 0\n");
    EXPECT_EQ(temp.Read("program/Queue/wgt1.snd"), "7,2,KR0001,1,20240102\r\n8,2,KR0002,0,240103\r\n");

    const std::string weights = "SELECT LS_INDEX, LS_WEIGHT FROM LIVESTOCK ORDER BY LS_INDEX";
    const std::vector<std::string> stored = {"7|12500", "8|3000", "9|1000", "10|4000", "11|1000", "13|2000"};
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // Rows refused and rows rolled back: partly done.
        EXPECT_EQ(Run({"--now", "2024-03-01 10:00:00", "import-received"}), scheduler::kExitPartial);
        plat::Clock::SetNow({});
        EXPECT_EQ(out.str(), "result: 0\n");
        EXPECT_EQ(jobtest::SqliteRows(temp.Path("local.db"), weights), stored);
        EXPECT_EQ(jobtest::SqliteRows(temp.Path("local.db"), "SELECT ID002 FROM PLU_DATA ORDER BY ID002"),
                  (std::vector<std::string>{"5", "123"}));
        for (const char* gone : {"WGT1.DAT", "WGT2.DAT", "WGT4.DAT", "IND9.DAT", "ITEM1.DAT"})
            EXPECT_FALSE(std::filesystem::exists(temp.Path(std::string("program/Queue/") + gone))) << gone;
        EXPECT_TRUE(std::filesystem::exists(temp.Path("program/Queue/WGT3.DAT")));
        EXPECT_TRUE(std::filesystem::exists(temp.Path("program/Queue/ITEM2.DAT")));
        EXPECT_FALSE(std::filesystem::exists(temp.Path("program/Backup/ITEM2.DAT")));
        EXPECT_NE(err.str().find("WGT3.DAT: 1 of 2 rows stored; the file stays"), std::string::npos)
            << err.str();
        EXPECT_NE(err.str().find("ITEM2.DAT row 2 (line 2): the row was rolled back"), std::string::npos)
            << err.str();
    }
    EXPECT_TRUE(std::filesystem::exists(temp.Path("program/Backup/ITEM1.DAT")));
    // Refused rows: named once, at the run that read them.
    EXPECT_EQ(err.str().find("WGT2.DAT row 2"), std::string::npos) << err.str();
    const std::string log = temp.Read("program/Log/comm-240301.log");
    EXPECT_NE(log.find("WGT2.DAT row 2"), std::string::npos);
    EXPECT_NE(log.find("WGT4.DAT row 3 (line 3): a NUL byte in the row"), std::string::npos) << log;
    EXPECT_EQ(log.find("WGT4.DAT row 2"), std::string::npos) << log; // the blank row
    EXPECT_NE(log.find("WGT3.DAT: 1 of 2 rows stored; the file stays"), std::string::npos);

    // The row mended in the file: the next import stores it alone and the file is done with.
    temp.Write("program/Queue/WGT3.DAT", "10,2,KR0010,4,1,240102\r\n14,2,KR0014,3,0,240103\r\n");
    EXPECT_EQ(Run({"import-received"}), scheduler::kExitPartial); // ITEM2.DAT still has its row 2 left
    temp.Write("program/Queue/ITEM2.DAT", "5,1,1,B,0,0,1,1,a,b,1,1,1,x\r\n6,1,1,C,0,0,1,1,a,b,1,1,1,x\r\n");
    EXPECT_EQ(Run({"import-received"}), 0) << err.str();
    EXPECT_EQ(jobtest::SqliteRows(temp.Path("local.db"), "SELECT LS_INDEX, LS_WEIGHT FROM LIVESTOCK WHERE "
                                                         "LS_INDEX IN (10, 14) ORDER BY LS_INDEX"),
              (std::vector<std::string>{"10|4000", "14|3000"}));
    EXPECT_FALSE(std::filesystem::exists(temp.Path("program/Queue/WGT3.DAT")));
    temp.Write("program/Queue/WGT2.DAT", "x");

    // Files deleted by name.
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

// The import log names a row by its number (a CR LF pair, or LF CR, is one line end, as BEGINROW
// and ENDROW count) and by the line an editor shows it on.
TEST_F(DriverImport, RefusedRowsNamedByNumberAndLine)
{
    LoadImport();
    temp.Write("program/Queue/WGT1.DAT", "7,2,KR0001,12.5,1,20240102\r\n\r\n8,2\r\n");
    EXPECT_EQ(Run({"import-received"}), scheduler::kExitPartial);
    EXPECT_NE(err.str().find("import of WGT1.DAT row 2 (line 3): too short (2 fields)"), std::string::npos)
        << err.str();
}

// The day's log in a log folder others may write to: a link or a FIFO at its name, a log open to
// all, or one of a user outside the folder's group is not written into (the run neither follows
// nor waits; its errors are still on standard error); one of a member of the folder's group is.
// A received file's name with line breaks in it is escaped in the log and on standard error, so
// it never begins a line of its own.
TEST_F(DriverImport, LogLinesGoIntoRegularFilesOfTheFolderGroupOnlyAndNeverBeginAtAName)
{
    LoadImport();
    const std::string name = "WGT0\ncd;id>PWNED\n.DAT";
    const std::string escaped = "WGT0\\x0acd;id>PWNED\\x0a.DAT";
    const std::string rc = temp.Write("victim/.bashrc", "# the shop user's\n");
    const std::string log = temp.Path("program/Log/comm-240301.log");
    const uid_t other = 65534; // nobody
    const bool asRoot = ::geteuid() == 0 && ::getpwuid(other) != nullptr;
    struct Case {
        const char* name;
        std::function<void()> plant; // puts something at the log's name
        bool written;
        bool needsRoot;
    };
    auto othersLog = [&](gid_t folderGroup) {
        temp.Write("program/Log/comm-240301.log", "");
        ASSERT_EQ(::chown(log.c_str(), other, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(log.c_str(), 0664), 0);
        ASSERT_EQ(::chown(temp.Path("program/Log").c_str(), static_cast<uid_t>(-1), folderGroup), 0);
    };
    const std::vector<Case> cases = {
        {"no log yet", [] {}, true, false},
        {"a link to the user's shell start file", [&] { std::filesystem::create_symlink(rc, log); }, false,
         false},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0); }, false, false},
        {"a log open to all",
         [&] {
             temp.Write("program/Log/comm-240301.log", "");
             ASSERT_EQ(::chmod(log.c_str(), 0666), 0);
         },
         false, false},
        {"a log of a member of the folder's group", [&] { othersLog(::getpwuid(other)->pw_gid); }, true,
         true},
        {"a log of a user outside the folder's group", [&] { othersLog(0); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !asRoot) {
            std::cout << "[ SKIPPED  ] " << c.name << ": needs root and a user " << other << "\n";
            continue;
        }
        MakeLocalDb(); // no record of the weights of the case before
        temp.Remove("program/Log");
        std::filesystem::create_directories(temp.Path("program/Log"));
        c.plant();
        temp.Write("program/Queue/" + name, "7,2,KR0001,12.5,1,20240102\r\nx,2,KR0010,3,0,240103\r\n");
        EXPECT_EQ(Run({"--now", "2024-03-01 10:00:00", "import-received"}), scheduler::kExitPartial);
        plat::Clock::SetNow({});
        EXPECT_NE(err.str().find(escaped + " row 2"), std::string::npos) << err.str();
        EXPECT_EQ(err.str().find("\ncd;id"), std::string::npos) << err.str();
        struct stat st {};
        ASSERT_EQ(::lstat(log.c_str(), &st), 0);
        const bool regular = S_ISREG(st.st_mode);
        const std::string text = regular ? temp.Read("program/Log/comm-240301.log") : std::string();
        EXPECT_EQ(text.find(escaped + " row 2") != std::string::npos, c.written) << text;
        EXPECT_EQ(text.find("\ncd;id"), std::string::npos) << text;
        EXPECT_EQ(temp.Read("victim/.bashrc"), "# the shop user's\n");
        temp.Remove("program/Queue");
    }
}

// A received item file whose name is taken in the backup folder keeps the earlier copy: the new
// one takes the next number (ITEM1001.DAT, ...); with every number up to 999 taken it stays in the
// received folder and the log says so.
TEST_F(DriverImport, BackupsOfReceivedFilesAreNumbered)
{
    LoadImport();
    const std::string first = "123,45,10,Apple,0,1,5,1500,a,b,2,3,7,x\r\n";
    const std::string second = "124,45,10,Pear,0,1,5,1500,a,b,2,3,7,x\r\n";
    temp.Write("program/Queue/ITEM1.DAT", first);
    ASSERT_EQ(Run({"import-received"}), 0) << err.str();
    temp.Write("program/Queue/ITEM1.DAT", second);
    ASSERT_EQ(Run({"import-received"}), 0) << err.str();
    EXPECT_EQ(temp.Read("program/Backup/ITEM1.DAT"), first);
    EXPECT_EQ(temp.Read("program/Backup/ITEM1001.DAT"), second);
    EXPECT_FALSE(std::filesystem::exists(temp.Path("program/Queue/ITEM1.DAT")));
    for (int n = 2; n <= 999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "program/Backup/ITEM1%03d.DAT", n);
        temp.Write(name, "");
    }
    const std::string third = "125,45,10,Fig,0,1,5,1500,a,b,2,3,7,x\r\n";
    temp.Write("program/Queue/ITEM1.DAT", third);
    EXPECT_EQ(Run({"import-received"}), scheduler::kExitPartial);
    EXPECT_EQ(temp.Read("program/Queue/ITEM1.DAT"), third);
    EXPECT_NE(err.str().find("ITEM1.DAT stays in the received folder"), std::string::npos) << err.str();
    EXPECT_EQ(temp.Read("program/Backup/ITEM1.DAT"), first);
}

// A weight file delivered again after the first copy was done with is refused: its weights are not
// added a second time. A file of other weights under the same name is imported.
TEST_F(DriverImport, AWeightFileDoneWithIsNotImportedAgain)
{
    LoadImport();
    const std::string weights = "7,2,KR0001,12.5,1,20240102\r\n";
    const std::string remain = "SELECT LS_INDEX, LS_REMAIN_WEIGHT FROM LIVESTOCK ORDER BY LS_INDEX";
    temp.Write("program/Queue/WGT1.DAT", weights);
    ASSERT_EQ(Run({"import-received"}), 0) << err.str();
    const std::vector<std::string> once = jobtest::SqliteRows(temp.Path("local.db"), remain);
    EXPECT_FALSE(std::filesystem::exists(temp.Path("program/Queue/WGT1.DAT")));
    for (const char* name : {"program/Queue/WGT1.DAT", "program/Queue/WGT7.DAT"}) {
        temp.Write(name, weights);
        EXPECT_EQ(Run({"import-received"}), scheduler::kExitPartial) << name;
        EXPECT_NE(err.str().find("the same weights as a file done with"), std::string::npos) << err.str();
        EXPECT_EQ(jobtest::SqliteRows(temp.Path("local.db"), remain), once) << name;
        EXPECT_FALSE(std::filesystem::exists(temp.Path(name))) << name;
    }
    temp.Write("program/Queue/WGT1.DAT", "7,2,KR0001,1,1,20240103\r\n");
    EXPECT_EQ(Run({"import-received"}), 0) << err.str();
    EXPECT_NE(jobtest::SqliteRows(temp.Path("local.db"), remain), once);
}

// A weight file is known by its rows, not its bytes: delivered again with other line ends or
// without its END line it is refused as well. A file noted by its bytes before is still known.
TEST_F(DriverImport, AWeightFileDoneWithIsKnownByItsRows)
{
    LoadImport();
    const std::string weights = "7,2,KR0001,12.5,1,20240102\r\n8,2,KR0002,3,0,20240103\r\nEND\r\n";
    const std::string remain = "SELECT LS_INDEX, LS_REMAIN_WEIGHT FROM LIVESTOCK ORDER BY LS_INDEX";
    temp.Write("program/Queue/WGT1.DAT", weights);
    ASSERT_EQ(Run({"import-received"}), 0) << err.str();
    const std::vector<std::string> once = jobtest::SqliteRows(temp.Path("local.db"), remain);
    ASSERT_FALSE(std::filesystem::exists(temp.Path("program/Queue/WGT1.DAT")));
    const struct {
        const char* what;
        std::string bytes;
    } again[] = {
        {"line feeds", "7,2,KR0001,12.5,1,20240102\n8,2,KR0002,3,0,20240103\nEND\n"},
        {"no END line", "7,2,KR0001,12.5,1,20240102\r\n8,2,KR0002,3,0,20240103\r\n"},
        {"carriage returns, no last line end", "7,2,KR0001,12.5,1,20240102\r8,2,KR0002,3,0,20240103\rEND"},
        {"a blank line", "7,2,KR0001,12.5,1,20240102\r\n\r\n8,2,KR0002,3,0,20240103\r\nEND\r\n"},
    };
    for (const auto& c : again) {
        temp.Write("program/Queue/WGT1.DAT", c.bytes);
        EXPECT_EQ(Run({"import-received"}), scheduler::kExitPartial) << c.what;
        EXPECT_NE(err.str().find("the same weights as a file done with"), std::string::npos)
            << c.what << err.str();
        EXPECT_EQ(jobtest::SqliteRows(temp.Path("local.db"), remain), once) << c.what;
        EXPECT_FALSE(std::filesystem::exists(temp.Path("program/Queue/WGT1.DAT"))) << c.what;
    }
    // Noted by its bytes: the key of the whole file as it came.
    const std::string earlier = "7,2,KR0001,2,1,20240104\r\n";
    jobtest::MakeSqliteDb(temp.Path("local.db"),
                          "INSERT INTO RECEIVED_DONE (DONE_KEY, DONE_WHAT, DONE_DATE) VALUES ('weights " +
                              CJobEngine::ContentKey(earlier) + "', 'WGT1.DAT', '2024-01-04 10:00:00');");
    temp.Write("program/Queue/WGT1.DAT", earlier);
    EXPECT_EQ(Run({"import-received"}), scheduler::kExitPartial);
    EXPECT_NE(err.str().find("the same weights as a file done with (WGT1.DAT, 2024-01-04 10:00:00)"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(jobtest::SqliteRows(temp.Path("local.db"), remain), once);
}

} // namespace
