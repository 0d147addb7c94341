// Job statistics and the backup of the local database, on SQLite files (local and server) with a
// fake clock and reachability: the day counts of report rows, yesterday's upload counts, the
// table prefix, counts of 0 filed nowhere, counts filed twice when run twice; the backup purged
// while the live database stays byte for byte as it was, the same-second name, and the backup with
// each of its writes failing in turn.
#include "common/ado/ADODatabase.h"
#include "platform/FileReplace.h"
#include "tests/scheduler/job/JobFixture.h"
#include "tests/support/FaultLoop.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using jobtest::JobTest;

const char* kLocalSchema =
    "CREATE TABLE REPORT_REALTIME (REPORT_REALTIME_DATE DATETIME, REPORT_REALTIME_SEND INTEGER);"
    "CREATE TABLE PLU_HISTORY1 (UPLOAD_FLAG INTEGER);"
    "CREATE TABLE PLU_HISTORY2 (UPLOAD_FLAG INTEGER, PRICECHANGE INTEGER);"
    "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID120 INTEGER);"
    "CREATE TABLE STORE (STORE_CODE VARCHAR(12));"
    "INSERT INTO STORE VALUES ('S''01');";
const char* kServerSchema =
    "CREATE TABLE CHECK_SCALE (STR_CODE VARCHAR(12), SALE_DATE VARCHAR(8), JOB_FLAG VARCHAR(1), "
    "SCALE_CNT INTEGER);";
// The store query: its store code column.
const char* kStoreQuery = "\"DT\",\"LQ\",413022,0,0,\"DT_LQ_STORE\",\"SELECT \",0,0,0,0,\"FIX\",\"\",\"\","
                          "\"%s\",0,410017,402435,0,\"OUT\",\"STORE_CODE\",\" FROM STORE\";\r\n";

class JobStats : public JobTest {
protected:
    void SetUp() override
    {
        fs::create_directories(temp.Path("program/Data"));
        local = jobtest::MakeSqliteDb(temp.Path("program/Data/MAINDATA.MDB"), kLocalSchema);
        server = jobtest::MakeSqliteDb(temp.Path("server.db"), kServerSchema);
        Reload(jobtest::BaseConfig());
    }
    void Reload(const std::string& config)
    {
        jobtest::DefinitionSet set;
        set.config =
            jobtest::WithKey(config, "PP_ASS_PROGRAMSET", "PP_ITEM_LOCALDATABASEFILE", "MainData.mdb");
        set.defines = kStoreQuery;
        for (int id : {301024, 301025, 301028, 301038, 301152, 301197})
            set.properties += "\"PP\",\"PI\"," + std::to_string(id) +
                              ",0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"PP_ITEM_P" + std::to_string(id) +
                              "\";\r\n";
        Load(set);
        Property(301024, "server");
        Property(301025, "70000"); // its low 16 bits are the port
        Property(301028, server);
        Property(301038, local);
        Property(301152, "Backup");
        info->LoadStoreInfo(2);
        ASSERT_STREQ(info->GetStoreInfo().storeCode, "S'01");
        answers["server"] = 1;
    }
    void Property(int id, const std::string& value) { ASSERT_TRUE(info->SetPropertyString(0, 0, id, value)); }
    void Local(const std::string& sql) { jobtest::MakeSqliteDb(temp.Path("program/Data/MAINDATA.MDB"), sql); }
    std::vector<std::string> Filed()
    {
        return jobtest::SqliteRows(
            temp.Path("server.db"),
            "SELECT STR_CODE, SALE_DATE, JOB_FLAG, SCALE_CNT FROM CHECK_SCALE ORDER BY rowid");
    }
    std::string local;
    std::string server;
};

TEST_F(JobStats, DayCountsOfReportRowsToSend)
{
    struct Case {
        const char* name;
        const char* rows; // REPORT_REALTIME (date, send)
        int result;
        std::vector<std::string> filed;
    };
    const Case cases[] = {
        {"nothing to send", "('2024-03-05 10:00:00', 4), ('2024-03-05 11:00:00', 0)", 0, {}},
        {"two days",
         "('2024-03-05 10:00:00', 1), ('2024-03-06 09:00:00', 1), ('2024-03-05 23:59:59', 1), "
         "('2024-03-04 10:00:00', 4)",
         1,
         {"S'01|20240305|4|2", "S'01|20240306|4|1"}},
        {"slashes", "('2024/03/07 10:00:00', 1)", 1, {"S'01|20240307|4|1"}},
        // Ten characters without separators lose their first two.
        {"ten digits", "('1403050000xx', 1), ('1403050000yy', 1)", 2, {"S'01|03050000|4|2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Local(std::string("DELETE FROM REPORT_REALTIME; INSERT INTO REPORT_REALTIME VALUES ") + c.rows + ";");
        jobtest::MakeSqliteDb(temp.Path("server.db"), "DELETE FROM CHECK_SCALE;");
        EXPECT_EQ(engine->ReportRealtimeCounts(), c.result);
        EXPECT_EQ(Filed(), c.filed);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    // Nothing is marked as counted: a second run files the same counts again.
    EXPECT_EQ(engine->ReportRealtimeCounts(), 2);
    EXPECT_EQ(Filed(), (std::vector<std::string>{"S'01|03050000|4|2", "S'01|03050000|4|2"}));
    EXPECT_EQ(checked.back(), "server:4464");
}

TEST_F(JobStats, YesterdaysUploadCounts)
{
    struct Case {
        const char* name;
        plat::DateTime now;
        const char* rows;
        int result;
        std::vector<std::string> filed;
    };
    const Case cases[] = {
        {"nothing uploaded", {2011, 3, 5, 12, 0, 0}, "INSERT INTO PLU_HISTORY1 VALUES (0);", 0, {}},
        // History 1 gives flag 2, history 2 (price changes) flag 1, marked items flag 3; a count of 0
        // is filed nowhere.
        {"two of three",
         {2011, 3, 5, 0, 0, 1},
         "INSERT INTO PLU_HISTORY1 VALUES (1), (1), (1), (0);"
         "INSERT INTO PLU_HISTORY2 VALUES (1, 1), (1, 0), (1, 1), (0, 1);",
         2,
         {"S'01|20110304|2|3", "S'01|20110304|1|2"}},
        {"over a leap day",
         {2024, 3, 1, 0, 30, 0},
         "INSERT INTO PLU_DATA VALUES (1, 1, 1), (1, 2, 0);",
         1,
         {"S'01|20240229|3|1"}},
        {"over a new year",
         {2025, 1, 1, 23, 59, 59},
         "INSERT INTO PLU_HISTORY2 VALUES (1, 1); INSERT INTO PLU_DATA VALUES (1, 1, 1), (1, 2, 1);",
         2,
         {"S'01|20241231|1|1", "S'01|20241231|3|2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now = c.now;
        Local(std::string("DELETE FROM PLU_HISTORY1; DELETE FROM PLU_HISTORY2; DELETE FROM PLU_DATA;") +
              c.rows);
        jobtest::MakeSqliteDb(temp.Path("server.db"), "DELETE FROM CHECK_SCALE;");
        EXPECT_EQ(engine->ReportUploadCounts(), c.result);
        EXPECT_EQ(Filed(), c.filed);
    }
    // A count that cannot be read ends the job with the last count filed.
    Local("DELETE FROM PLU_HISTORY1; INSERT INTO PLU_HISTORY1 VALUES (1); DROP TABLE PLU_HISTORY2;");
    jobtest::MakeSqliteDb(temp.Path("server.db"), "DELETE FROM CHECK_SCALE;");
    EXPECT_EQ(engine->ReportUploadCounts(), 1);
    EXPECT_EQ(Filed(), (std::vector<std::string>{"S'01|20241231|2|1"}));
    EXPECT_FALSE(errors.empty());
}

TEST_F(JobStats, TablePrefixAndRefusals)
{
    Local("INSERT INTO REPORT_REALTIME VALUES ('2024-03-05 10:00:00', 1);");
    struct Case {
        const char* name;
        const char* prefix;
        int answer; // CheckIp of the server
        int result;
        std::size_t filed;
        bool error;
    };
    const Case cases[] = {
        {"no prefix", "", 1, 1, 1, false},
        // An owner names nothing in a SQLite file: the row lands in the table itself.
        {"dbo", "dbo", 1, 1, 1, false},
        {"no plain name", "x; drop table CHECK_SCALE; --", 1, 0, 0, true},
        {"server not answering", "", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Property(301197, c.prefix);
        answers["server"] = c.answer;
        errors.clear();
        jobtest::MakeSqliteDb(temp.Path("server.db"), "DELETE FROM CHECK_SCALE;");
        EXPECT_EQ(engine->ReportRealtimeCounts(), c.result);
        EXPECT_EQ(engine->ReportUploadCounts(), 0);
        EXPECT_EQ(Filed().size(), c.filed);
        EXPECT_EQ(!errors.empty(), c.error);
    }
    // A server database that does not open.
    Property(301197, "");
    answers["server"] = 1;
    Property(301028, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + temp.Path("none.db") + ";");
    EXPECT_EQ(engine->ReportRealtimeCounts(), 0);
    EXPECT_FALSE(errors.empty());
}

class JobBackup : public JobStats {
protected:
    void SetUp() override
    {
        JobStats::SetUp();
        Local("INSERT INTO PLU_DATA VALUES (1, 1, 0), (1, 2, 1), (2, 7, 0);"
              "INSERT INTO PLU_HISTORY1 VALUES (1), (0);"
              "INSERT INTO PLU_HISTORY2 VALUES (1, 1);"
              "INSERT INTO REPORT_REALTIME VALUES ('2024-03-05 10:00:00', 1);");
        now = plat::DateTime(2024, 5, 6, 14, 30, 5);
    }
    std::string Live() const { return temp.Path("program/Data/MAINDATA.MDB"); }
    std::string Backup() const { return temp.Path("program/Backup/BACK_240506143005.mdb"); }
    // The row counts of PLU_DATA and the three purged tables.
    static std::string Counts(const std::string& path)
    {
        std::string counts;
        for (const char* table : {"PLU_DATA", "PLU_HISTORY1", "PLU_HISTORY2", "REPORT_REALTIME"}) {
            const auto rows = jobtest::SqliteRows(path, std::string("SELECT COUNT(*) FROM ") + table);
            counts += (counts.empty() ? "" : " ") + (rows.empty() ? std::string("?") : rows.front());
        }
        return counts;
    }
    std::vector<std::string> BackupFolder() const
    {
        std::vector<std::string> names;
        if (fs::exists(temp.Path("program/Backup")))
            for (const auto& entry : fs::directory_iterator(temp.Path("program/Backup")))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(JobBackup, PurgedCopyWhileTheLiveDatabaseStaysAsItWas)
{
    const std::string before = nvtest::ReadFile(Live());
    EXPECT_EQ(engine->BackupLocalDatabase(), 0);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(nvtest::ReadFile(Live()), before); // byte for byte
    EXPECT_EQ(Counts(Live()), "3 2 1 1");
    EXPECT_EQ(BackupFolder(), std::vector<std::string>{"BACK_240506143005.mdb"});
    EXPECT_EQ(Counts(Backup()), "3 0 0 0");
    EXPECT_EQ(CADODatabase::CheckDatabaseIntegrity(Backup()), "");

    // A second backup within the same second takes the same name and replaces the first.
    Local("INSERT INTO PLU_DATA VALUES (3, 1, 0);");
    EXPECT_EQ(engine->BackupLocalDatabase(), 0);
    EXPECT_EQ(BackupFolder(), std::vector<std::string>{"BACK_240506143005.mdb"});
    EXPECT_EQ(Counts(Backup()), "4 0 0 0");
    // A second later: a second file.
    now = plat::DateTime(2024, 5, 6, 14, 30, 6);
    EXPECT_EQ(engine->BackupLocalDatabase(), 0);
    EXPECT_EQ(BackupFolder(), (std::vector<std::string>{"BACK_240506143005.mdb", "BACK_240506143006.mdb"}));
}

TEST_F(JobBackup, NothingWithoutTheLiveDatabase)
{
    struct Case {
        const char* name;
        const char* file; // PP_ITEM_LOCALDATABASEFILE
    };
    const Case cases[] = {{"no file name", ""}, {"no such file", "OTHER.MDB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is read from the settings file at the time of the backup.
        temp.Write("program/Config/Scheduler.cfg",
                   jobtest::WithKey(jobtest::BaseConfig(), "PP_ASS_PROGRAMSET", "PP_ITEM_LOCALDATABASEFILE",
                                    c.file));
        plat::Ini::ClearCache();
        errors.clear();
        EXPECT_EQ(engine->BackupLocalDatabase(), 0);
        EXPECT_EQ(BackupFolder(), std::vector<std::string>{});
        EXPECT_FALSE(errors.empty());
    }
}

// Each write of the backup failing in turn (and every write after it, a full disk): the live
// database is never touched, and under the backup name there is either nothing or a whole
// database - the purged copy, or where the compaction or purge failed the whole unpurged copy.
// Nothing else is left in the backup folder.
TEST_F(JobBackup, EachWriteFailingInTurn)
{
    const std::string before = nvtest::ReadFile(Live());
    for (const auto mode : {nvtest::FaultMode::Transient, nvtest::FaultMode::Persistent}) {
        SCOPED_TRACE(mode == nvtest::FaultMode::Persistent ? "persistent" : "transient");
        std::map<std::string, int> outcomes; // what stood under the backup name after a fault
        nvtest::RunFaultLoop(
            plat::kFaultAll, [&] { fs::remove_all(temp.Path("program/Backup")); },
            [&] { engine->BackupLocalDatabase(); },
            [&](const nvtest::FaultRun& run) {
                EXPECT_EQ(nvtest::ReadFile(Live()), before);
                const std::vector<std::string> names = BackupFolder();
                if (names.empty()) {
                    EXPECT_TRUE(run.faulted);
                    ++outcomes["nothing"];
                    return;
                }
                EXPECT_EQ(names, std::vector<std::string>{"BACK_240506143005.mdb"});
                EXPECT_EQ(CADODatabase::CheckDatabaseIntegrity(Backup()), "");
                const std::string counts = Counts(Backup());
                if (run.faulted) {
                    EXPECT_TRUE(counts == "3 0 0 0" || counts == "3 2 1 1") << counts;
                    ++outcomes[counts == "3 0 0 0" ? "purged" : "whole copy"];
                } else {
                    EXPECT_EQ(counts, "3 0 0 0");
                }
            },
            mode);
        // Failures met every stage: the copy, and the compaction or purge after it.
        EXPECT_GT(outcomes["nothing"], 0);
        EXPECT_GT(outcomes["whole copy"], 0);
    }
}

// A backup killed while it works leaves its private folder beside the backup, with a whole copy
// of the database in it; the next backup removes it. A folder a backup still holds, a folder of
// another name and a file of a backup folder's name are left alone.
TEST_F(JobBackup, AKilledBackupsFolderIsRemovedByTheNext)
{
    const std::string folder = temp.Path("program/Backup");
    fs::create_directories(folder);
    // Killed: the folder is made, the copy written into it, its compaction begun in a folder of its
    // own there, and the process is gone.
    const pid_t child = ::fork();
    if (child == 0) {
        plat::PrivateFolderBeside work(folder + "/BACK_240506120000.mdb");
        std::string error;
        if (!work.Ok() || !CADODatabase::BackupDatabase(Live(), work.PathOf("copy.mdb"), error))
            ::_exit(1);
        plat::PrivateFolderBeside compaction(work.PathOf("compact.mdb"));
        if (!compaction.Ok() ||
            !CADODatabase::BackupDatabase(Live(), compaction.PathOf("compact.mdb"), error))
            ::_exit(1);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    auto named = [&](const std::string& start) {
        const std::vector<std::string> names = BackupFolder();
        return std::count_if(names.begin(), names.end(),
                             [&](const std::string& n) { return n.rfind(start, 0) == 0; });
    };
    ASSERT_EQ(named("BACK_240506120000.mdb.part-"), 1);
    // Held: another backup at work.
    plat::PrivateFolderBeside held(folder + "/BACK_240506143000.mdb");
    ASSERT_TRUE(held.Ok()) << held.Error();
    fs::create_directories(folder + "/OTHER.mdb.part-abcdef");
    temp.Write("program/Backup/BACK_240506110000.mdb.part-abcdef", "a file");

    EXPECT_EQ(engine->BackupLocalDatabase(), 0);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(named("BACK_240506120000.mdb"), 0);
    EXPECT_EQ(named("BACK_240506143000.mdb.part-"), 1);
    EXPECT_EQ(named("OTHER.mdb.part-abcdef"), 1);
    EXPECT_EQ(named("BACK_240506110000.mdb.part-abcdef"), 1);
    EXPECT_EQ(named("BACK_240506143005.mdb"), 1);
    EXPECT_EQ(Counts(Backup()), "3 0 0 0");
}

// A backup is never more open than the live database, and a backup folder the job makes is the
// user's alone; a folder that exists keeps its mode.
TEST_F(JobBackup, NeverMoreOpenThanTheLiveDatabase)
{
    const mode_t oldMask = ::umask(022);
    auto modeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };
    ASSERT_EQ(::chmod(Live().c_str(), 0600), 0);
    EXPECT_EQ(engine->BackupLocalDatabase(), 0);
    EXPECT_EQ(modeOf(Backup()), 0600u) << std::oct << modeOf(Backup());
    EXPECT_EQ(modeOf(temp.Path("program/Backup")), 0700u) << std::oct << modeOf(temp.Path("program/Backup"));

    ASSERT_EQ(::chmod(temp.Path("program/Backup").c_str(), 0750), 0);
    ASSERT_EQ(::chmod(Live().c_str(), 0640), 0);
    now = plat::DateTime(2024, 5, 6, 14, 30, 6);
    EXPECT_EQ(engine->BackupLocalDatabase(), 0);
    const std::string second = temp.Path("program/Backup/BACK_240506143006.mdb");
    EXPECT_EQ(modeOf(second), 0640u) << std::oct << modeOf(second);
    EXPECT_EQ(modeOf(temp.Path("program/Backup")), 0750u);
    EXPECT_EQ(Counts(second), "3 0 0 0");
    EXPECT_EQ(BackupFolder(), (std::vector<std::string>{"BACK_240506143005.mdb", "BACK_240506143006.mdb"}));
    ::umask(oldMask);
}

// A backup folder shared with other users (open to all, with the sticky bit): a file of another
// user's open to all at the name of the copy being made, and a link of his at the name of its
// compaction to a database of the user's, are neither written to nor purged. The job runs as one
// user (65534) and the files are planted as another (65533).
TEST_F(JobBackup, FilesPlantedByAnotherUserInASharedFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the job as one user and plant files as another";
    constexpr uid_t kJobUser = 65534;
    constexpr uid_t kOtherUser = 65533;
    const std::string own = jobtest::MakeSqliteDb(temp.Path("program/Data/OWN.db"),
                                                  "CREATE TABLE PLU_HISTORY1 (UPLOAD_FLAG INTEGER);"
                                                  "INSERT INTO PLU_HISTORY1 VALUES (1);");
    fs::create_directories(temp.Path("program/Backup"));
    for (const auto& entry : fs::recursive_directory_iterator(temp.Path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), kJobUser, kJobUser), 0);
    ASSERT_EQ(::chown(temp.Path().c_str(), kJobUser, kJobUser), 0);
    const std::string folder = temp.Path("program/Backup");
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    const std::string part = temp.Write("program/Backup/BACK_240506143005.mdb.part", "");
    ASSERT_EQ(::chown(part.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::chmod(part.c_str(), 0666), 0);
    const std::string compact = Backup() + ".compact";
    fs::create_symlink(own, compact);
    ASSERT_EQ(::lchown(compact.c_str(), kOtherUser, kOtherUser), 0);
    const std::string before = nvtest::ReadFile(own);

    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kJobUser) != 0 || ::setuid(kJobUser) != 0)
            ::_exit(90);
        engine->BackupLocalDatabase();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(fs::file_size(part), 0u) << "another user's file received the copy";
    EXPECT_TRUE(nvtest::ReadFile(own) == before) << "the user's own database was written through a link";
    EXPECT_EQ(Counts(Backup()), "3 0 0 0");
    struct stat st {};
    ASSERT_EQ(::stat(Backup().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kJobUser);
}

} // namespace
