// End to end: the demo work folder (resources/jobs-demo) with its server on the run's PostgreSQL
// cluster, made by nv_makedb's connection-text form; the Scheduler program's server-sync fills the
// backup database from the server and gives the local items the server's names and prices, and
// the copy jobs D and E fetch their rows. Without its settings the program says so and exits 78.
#include "common/ado/ADODatabase.h"
#include "standins/scheduler/SchedulerDriver.h"
#include "tests/ado/PgCluster.h"
#include "tests/scheduler/job/JobFixture.h"
#include "tests/scheduler/job/ReceivedBlockBuilder.h"
#include "tests/standins/scheduler/DemoWorkFixture.h"
#include "tests/standins/scheduler/RunProgram.h"
#include "tests/support/FaultLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using nvtest::Ran;
using nvtest::RunProgram;

std::string Replace(std::string text, const std::string& what, const std::string& with)
{
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + with.size()))
        text.replace(p, what.size(), with);
    return text;
}

class SchedulerDemo : public ::testing::Test {
protected:
    const std::string bin = NV_BIN_DIR;
    const std::string demo = std::string(NV_SOURCE_DIR) + "/resources/jobs-demo";
    const std::string makedb = std::string(NV_BIN_DIR) + "/../tools/nv_makedb";
    nvtest::TempFolder temp{"jobsdemo"};
};

TEST_F(SchedulerDemo, ServerSyncFillsLocalAndBackupFromPostgreSql)
{
    PgCluster cluster;
    std::string error;
    ASSERT_TRUE(ReadPgCluster(cluster, error)) << error;
    PgScratchDatabase server(cluster);

    const std::string work = temp.Path("work");
    fs::create_directories(work + "/Data");
    fs::create_directories(work + "/Config");
    fs::copy(bin + "/config/UN", work + "/Config/UN", fs::copy_options::recursive);
    temp.Write("work/Config/Scheduler.cfg",
               Replace(Replace(nvtest::ReadFile(demo + "/Config/Scheduler.cfg"), "@WORK@", work), "@SERVER@",
                       server.ConnectionText()));
    fs::copy_file(bin + "/AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB", work + "/Data/MAINDATA.MDB");
    Ran made = RunProgram({makedb, "--schema", std::string(NV_SOURCE_DIR) + "/resources/config/VrkSchema.txt",
                           "--out", work + "/Data/BACKUP.MDB"});
    ASSERT_EQ(made.code, 0) << made.output;
    made = RunProgram({makedb, "--schema", demo + "/ServerSchema.txt", "--data", demo + "/ServerDemo.sql",
                       "--connection", server.ConnectionText()});
    ASSERT_EQ(made.code, 0) << made.output;
    EXPECT_EQ(server.Scalar("SELECT COUNT(*) FROM plu_data"), "5");
    // Again: nothing is lacking, the rows come once more (the script's own business).
    made =
        RunProgram({makedb, "--schema", demo + "/ServerSchema.txt", "--connection", server.ConnectionText()});
    ASSERT_EQ(made.code, 0) << made.output;
    // A file connection text is refused in this form.
    made = RunProgram({makedb, "--schema", demo + "/ServerSchema.txt", "--connection",
                       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + work + "/Data/BACKUP.MDB;"});
    EXPECT_EQ(made.code, 2) << made.output;

    Ran ran = RunProgram({bin + "/Scheduler", "--workdir", work, "server-sync"});
    EXPECT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output, "result: 1\n");
    EXPECT_EQ(jobtest::SqliteRows(work + "/Data/BACKUP.MDB",
                                  "SELECT ID001, ID002, ID006, ID010 FROM PLU_DATA ORDER BY ID001, ID002"),
              (std::vector<std::string>{"1|11|2990|Beef steak", "1|12|3999|Beef steak organic",
                                        "1|13|2650|Beef steak family pack", "2|900|1490|Chicken's wings",
                                        "2|901|1590|Chicken thighs"}));
    EXPECT_EQ(
        jobtest::SqliteRows(
            work + "/Data/MAINDATA.MDB",
            "SELECT ID002, ID006 FROM PLU_DATA WHERE ID001 = 1 AND ID002 IN (11, 12, 13, 14) ORDER BY ID002"),
        (std::vector<std::string>{"11|2990", "12|3999", "13|2650", "14|4335"}));
    EXPECT_EQ(jobtest::SqliteRows(work + "/Data/MAINDATA.MDB", "SELECT COUNT(*) FROM PLU_DATA"),
              std::vector<std::string>{"300"}); // the shop's item list is its own

    ran = RunProgram({bin + "/Scheduler", "--workdir", work, "extra-sync"});
    EXPECT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output, "result: 2\n");
    EXPECT_EQ(jobtest::SqliteRows(
                  work + "/Data/MAINDATA.MDB",
                  "SELECT SYNC_KIND, SYNC_PLU, SYNC_TEXT, SYNC_VALUE FROM SYNC_IN ORDER BY SYNC_KIND"),
              (std::vector<std::string>{"1|11|Offer of the week|2690", "2|12|Regional|1"}));
}

// The demo work folder with its server, for the statistics and backup jobs: report rows waiting to
// be sent and item history in the local database; report-realtime files the day counts on the
// server, and backup-db leaves a purged copy in the backup folder while the live file stays as it was.
TEST_F(SchedulerDemo, StatisticsAndBackupOnTheDemoFolder)
{
    PgCluster cluster;
    std::string error;
    ASSERT_TRUE(ReadPgCluster(cluster, error)) << error;
    PgScratchDatabase server(cluster);

    const std::string work = temp.Path("work");
    fs::create_directories(work + "/Data");
    fs::create_directories(work + "/Config");
    fs::copy(bin + "/config/UN", work + "/Config/UN", fs::copy_options::recursive);
    temp.Write("work/Config/Scheduler.cfg",
               Replace(Replace(nvtest::ReadFile(demo + "/Config/Scheduler.cfg"), "@WORK@", work), "@SERVER@",
                       server.ConnectionText()));
    const std::string live = work + "/Data/MAINDATA.MDB";
    fs::copy_file(bin + "/AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB", live);
    jobtest::MakeSqliteDb(
        live, "INSERT INTO REPORT_REALTIME (REPORT_REALTIME_DATE, REPORT_REALTIME_SEND) VALUES "
              "('2024-05-05 10:00:00', 1), "
              "('2024-05-05 18:00:00', 1), ('2024-05-06 08:00:00', 1), ('2024-05-04 08:00:00', 4);"
              "INSERT INTO PLU_HISTORY1 (UPLOAD_FLAG) VALUES (1), (1);");
    const Ran made =
        RunProgram({makedb, "--schema", demo + "/ServerSchema.txt", "--connection", server.ConnectionText()});
    ASSERT_EQ(made.code, 0) << made.output;

    Ran ran = RunProgram({bin + "/Scheduler", "--workdir", work, "report-realtime"});
    EXPECT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output, "result: 1\n");
    EXPECT_EQ(
        server.Scalar("SELECT string_agg(sale_date || ':' || job_flag || ':' || scale_cnt, ' ' ORDER BY "
                      "sale_date) FROM check_scale"),
        "20240505:4:2 20240506:4:1");
    // Filed under the code of the demo's store (PP_ITEM_FILELOCATION=2 loads it from SHOP_STORE).
    EXPECT_EQ(server.Scalar("SELECT string_agg(DISTINCT str_code, ' ') FROM check_scale"), "S01");

    const std::string before = nvtest::ReadFile(live);
    ran = RunProgram({bin + "/Scheduler", "--workdir", work, "--now", "2024-05-06 14:30:05", "backup-db"});
    EXPECT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output, "result: 0\n");
    EXPECT_EQ(nvtest::ReadFile(live), before);
    const std::string backup = work + "/Backup/BACK_240506143005.mdb";
    EXPECT_EQ(jobtest::SqliteRows(backup, "SELECT COUNT(*) FROM PLU_DATA"), std::vector<std::string>{"300"});
    for (const char* table : {"PLU_HISTORY1", "PLU_HISTORY2", "REPORT_REALTIME"})
        EXPECT_EQ(jobtest::SqliteRows(backup, std::string("SELECT COUNT(*) FROM ") + table),
                  std::vector<std::string>{"0"})
            << table;
    EXPECT_EQ(jobtest::SqliteRows(live, "SELECT COUNT(*) FROM REPORT_REALTIME"),
              std::vector<std::string>{"4"});
}

TEST_F(SchedulerDemo, WithoutSettingsTheProgramSaysSo)
{
    const Ran ran = RunProgram({bin + "/Scheduler", "--workdir", temp.Path("empty"), "server-sync"});
    EXPECT_EQ(ran.code, 78);
    EXPECT_NE(ran.output.find("no Scheduler.cfg"), std::string::npos) << ran.output;
    EXPECT_EQ(ran.output.find("result:"), std::string::npos);
}

// The demo work folder without its server: blocks a scale sent, as block files, through the Scheduler
// program's receive job into the demo main database, with a trace file per report record.
TEST_F(SchedulerDemo, ReceiveStoresBlockFilesInTheDemoDatabase)
{
    const std::string work = temp.Path("work");
    fs::create_directories(work + "/Data");
    fs::create_directories(work + "/Config");
    fs::copy(bin + "/config/UN", work + "/Config/UN", fs::copy_options::recursive);
    temp.Write("work/Config/Scheduler.cfg",
               Replace(nvtest::ReadFile(demo + "/Config/Scheduler.cfg"), "@WORK@", work));
    fs::copy_file(bin + "/AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB", work + "/Data/MAINDATA.MDB");
    const std::string main = work + "/Data/MAINDATA.MDB";
    const std::string now = "2011-03-05 12:00:00";

    jobtest::Block reports;
    reports.Add(jobtest::Report().I32(37, 11)).Add(jobtest::Report().I32(37, 12).Text(88, "Chef's cut", 55));
    const std::string reportFile = temp.Write("report.blk", reports.FileBytes());
    Ran ran = RunProgram(
        {bin + "/Scheduler", "--workdir", work, "--now", now, "receive", "10.0.0.5,1234", "E", reportFile});
    EXPECT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output, "result: 2\n");
    // The demo items 11 and 12 carry their prices from the demo database.
    const auto items =
        jobtest::SqliteRows(main, "SELECT ID002, ID006 FROM PLU_DATA WHERE ID002 IN (11, 12) ORDER BY ID002");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(jobtest::SqliteRows(
                  main,
                  "SELECT REPORT_REALTIME_SEND, RR_SCALE_IP, RR_PLU, RR_TEXT088, RR_PLU || '|' || RR_ID006, "
                  "REPORT_REALTIME_DATE FROM REPORT_REALTIME ORDER BY RR_PLU"),
              (std::vector<std::string>{"1|10.0.0.5|11|Beef \xC3\xA9|" + items[0] + "|" + now,
                                        "1|10.0.0.5|12|Chef's cut|" + items[1] + "|" + now}));
    EXPECT_TRUE(fs::exists(work + "/Trace/mt06nh20110305120000.zev"));
    EXPECT_TRUE(fs::exists(work + "/Trace/mt06nh20110305120000_1.zev"));

    jobtest::Block sales;
    sales.Add(jobtest::Sale(11))
        .Add(jobtest::Sale(12))
        .Add(jobtest::Sale(13))
        .Announce(4); // one record short
    const std::string saleFile = temp.Write("sale.blk", sales.FileBytes());
    ran = RunProgram({bin + "/Scheduler", "--workdir", work, "--now", now, "receive", "10.0.0.6,1", "H",
                      saleFile, "41", "3"});
    EXPECT_EQ(ran.code, scheduler::kExitPartial) << ran.output; // a record the head counts did not come
    EXPECT_NE(ran.output.find("result: 3\n"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("announces 4 records, its data holds 3"), std::string::npos) << ran.output;
    EXPECT_EQ(
        jobtest::SqliteRows(
            main, "SELECT PH_PLU, PH_MODEL_NAME, PH_VERSION, PH_NAME FROM PLU_HISTORY1 ORDER BY PH_PLU"),
        (std::vector<std::string>{"11|TB37v1.7|3|Chef's \xC3\xA9grill", "12|TB37v1.7|3|Chef's \xC3\xA9grill",
                                  "13|TB37v1.7|3|Chef's \xC3\xA9grill"}));
    EXPECT_EQ(jobtest::SqliteRows(main, "SELECT PH_PLU, PH_PRICE, PH_SCALE_IP FROM PLU_HISTORY2"),
              std::vector<std::string>{"11|40000|10.0.0.6,1"});

    // Wrong letters or arguments: usage errors; a missing or short file: a message of its own and
    // exit 66 or 65; nothing stored.
    const std::string shortFile = temp.Write("short.blk", std::string(100, '\0'));
    for (const auto& [args, code] :
         {std::pair<std::vector<std::string>, int>{{"receive", "10.0.0.5,1", "A", reportFile}, 64},
          {{"receive", "10.0.0.5,1", "E", temp.Path("none.blk")}, 66},
          {{"receive", "10.0.0.5,1", "E", shortFile}, 65},
          {{"receive", "10.0.0.5,1", "E"}, 64}}) {
        std::vector<std::string> command{bin + "/Scheduler", "--workdir", work};
        command.insert(command.end(), args.begin(), args.end());
        ran = RunProgram(command);
        EXPECT_EQ(ran.code, code) << args[2] << ": " << ran.output;
        if (code != 64) {
            EXPECT_EQ(ran.output.find("result:"), std::string::npos) << ran.output;
        }
    }
    EXPECT_EQ(jobtest::SqliteRows(main, "SELECT COUNT(*) FROM REPORT_REALTIME"),
              std::vector<std::string>{"2"});
}

// The demo's received files (one of every kind) imported by the program into the demo main
// database: items updated and added, livestock and the sale date stored, the item and date files
// moved to the backup folder, the livestock files deleted since all their rows went in. A second
// run finds nothing to import, so no weight is added twice.
TEST_F(SchedulerDemo, ImportReceivedFilesIntoTheMainDatabase)
{
    const std::string work = temp.Path("work");
    fs::create_directories(work + "/Data");
    fs::create_directories(work + "/Config");
    fs::copy(bin + "/config/UN", work + "/Config/UN", fs::copy_options::recursive);
    fs::copy(demo + "/Queue", work + "/Queue", fs::copy_options::recursive);
    temp.Write(
        "work/Config/Scheduler.cfg",
        Replace(Replace(nvtest::ReadFile(demo + "/Config/Scheduler.cfg"), "@WORK@", work), "@SERVER@", ""));
    fs::copy_file(bin + "/AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB", work + "/Data/MAINDATA.MDB");
    const std::string db = work + "/Data/MAINDATA.MDB";
    const std::vector<std::string> items = jobtest::SqliteRows(db, "SELECT COUNT(*) FROM PLU_DATA");

    Ran ran = RunProgram({bin + "/Scheduler", "--workdir", work, "import-received"});
    EXPECT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output, "result: 0\n");
    EXPECT_EQ(jobtest::SqliteRows(
                  db, "SELECT ID002, ID006, ID010, ID030 FROM PLU_DATA WHERE ID001 = 1 AND ID002 IN "
                      "(11, 950) ORDER BY ID002"),
              (std::vector<std::string>{"11|3190|Beef steak|Domestic", "950|1850|Lamb chops|O'Hara farm"}));
    EXPECT_EQ(jobtest::SqliteRows(db, "SELECT COUNT(*) FROM PLU_DATA"),
              std::vector<std::string>{std::to_string(std::stoi(items.at(0)) + 1)});
    EXPECT_EQ(jobtest::SqliteRows(
                  db, "SELECT LS_INDIVIDUALNO, LS_BREED, LS_BIRTHDAY, LS_MOVECOUNT, LS_MOVEINFO_FARM2 "
                      "FROM LIVESTOCK WHERE LS_INDIVIDUALNO LIKE 'KR%' AND LS_INDEX IS NULL ORDER BY 1"),
              (std::vector<std::string>{"KR0001|1.한우|2022-03-10 00:00:00|2|O'Hara farm",
                                        "KR0002|2.육우|2022-04-02 00:00:00|0|<null>"}));
    EXPECT_EQ(
        jobtest::SqliteRows(db, "SELECT LS_LOT_INDIVIDUALCOUNT, LS_LOT_INDIVIDUALNO2, LS_TYPE FROM LIVESTOCK "
                                "WHERE LS_INDIVIDUALNO = 'LOT0001'"),
        std::vector<std::string>{"2|KR0002|1"});
    const std::string weights =
        "SELECT LS_INDEX, LS_WEIGHT, LS_REMAIN_WEIGHT, LS_TRANSMITSTATE FROM LIVESTOCK "
        "WHERE LS_INDEX > 0 ORDER BY LS_INDEX";
    EXPECT_EQ(jobtest::SqliteRows(db, weights),
              (std::vector<std::string>{"1|125400|125400|1", "2|98750|98750|1"}));
    EXPECT_EQ(jobtest::SqliteRows(db, "SELECT * FROM DATE_INFO"),
              std::vector<std::string>{"1|2024-01-06 00:00:00|2024-01-06 08:30:00|1"});
    // The queue keeps the data-file job's own user files; the received files are gone from it.
    auto filesOf = [](const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(filesOf(work + "/Queue"), (std::vector<std::string>{"DEPTS.TXT", "ITEMS.TXT"}));
    EXPECT_EQ(filesOf(work + "/Backup"), (std::vector<std::string>{"ITEM01.TXT", "SDT01.TXT"}));

    ran = RunProgram({bin + "/Scheduler", "--workdir", work, "import-received"});
    EXPECT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(jobtest::SqliteRows(db, weights),
              (std::vector<std::string>{"1|125400|125400|1", "2|98750|98750|1"}));
}

// The copy jobs through the Scheduler driver on a copy of the demo work folder, with the shipped
// definitions and settings, sending to a server on SQLite or on the run's PostgreSQL cluster, from
// the demo's SQLite local database or from a local database on the cluster (PP_ITEM_LOCALDBCONNECT
// a PostgreSQL connection text). The server's SYNC_OUT refuses a text 'refused' (a row the server
// refuses is left out and named).
enum class ServerKind { Sqlite, PostgreSql };
struct DatabaseKinds {
    ServerKind server;
    ServerKind local;
};

// A status pane that kills its process at the nth time it shows `text` (pane 0), as an operator's
// kill -9 or a power cut stops a job at a known step.
class KillAtText : public ISchedulerStatusSink {
public:
    KillAtText(std::string text, int nth) : m_text(std::move(text)), m_left(nth) {}
    void SetPaneText(int pane, const std::string& text) override
    {
        if (pane == 0 && text == m_text && --m_left == 0)
            ::raise(SIGKILL);
    }

private:
    std::string m_text;
    int m_left;
};

// A status pane that runs `act` the first time it shows `text`.
class ActAtText : public ISchedulerStatusSink {
public:
    ActAtText(std::string text, std::function<void()> act) : m_text(std::move(text)), m_act(std::move(act)) {}
    void SetPaneText(int pane, const std::string& text) override
    {
        if (pane == 0 && text == m_text && m_act) {
            auto act = std::move(m_act);
            m_act = nullptr;
            act();
        }
    }

private:
    std::string m_text;
    std::function<void()> m_act;
};

// The shipped captions the copy jobs show: before a batch's server commit, before its marks.
const char* kBeforeServerCommit = "Synchronising with the server";
const char* kBeforeMarks = "Writing to the after-backup database";

class CopyJobFolder : public nvtest::DemoWorkFixture {
protected:
    CopyJobFolder() : DemoWorkFixture("copyjobs") {}
    // The demo folder with its server of `kind`, and its local database of `local`.
    void Start(ServerKind kind, ServerKind local = ServerKind::Sqlite)
    {
        const std::string columns = "SYNC_KIND INTEGER, SYNC_DEPT INTEGER, SYNC_PLU INTEGER, "
                                    "SYNC_TEXT VARCHAR(100), SYNC_VALUE INTEGER, SYNC_SEND INTEGER";
        const std::string table = "SYNC_OUT (" + columns + ", CHECK (SYNC_TEXT <> 'refused'))";
        std::string error;
        if (kind == ServerKind::PostgreSql || local == ServerKind::PostgreSql) {
            ASSERT_TRUE(ReadPgCluster(cluster, error)) << error;
        }
        if (kind == ServerKind::PostgreSql) {
            pg = std::make_unique<PgScratchDatabase>(cluster);
            ASSERT_TRUE(pg->Exec("CREATE TABLE " + table, &error)) << error;
            CopyDemo(false, pg->ConnectionText());
        } else {
            const std::string file = temp.Path("server.db");
            jobtest::MakeSqliteDb(file, "CREATE TABLE " + table + ";");
            CopyDemo(false, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";");
        }
        if (local == ServerKind::PostgreSql) {
            localPg = std::make_unique<PgScratchDatabase>(cluster);
            ASSERT_TRUE(localPg->Exec("CREATE TABLE SYNC_OUT (" + columns + ")", &error)) << error;
            const std::string cfg = work + "/Config/Scheduler.cfg";
            temp.Write("work/Config/Scheduler.cfg",
                       nvtest::ReplaceAll(
                           nvtest::ReadFile(cfg),
                           "PP_ITEM_LOCALDBCONNECT=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + work +
                               "/Data/MAINDATA.MDB;",
                           "PP_ITEM_LOCALDBCONNECT=" + localPg->ConnectionText()));
            plat::Ini::ClearCache();
        }
        Local("DELETE FROM SYNC_OUT;");
    }
    // Runs the driver in this process; `status` shows the job's status texts.
    int Scheduler(const std::vector<std::string>& job, ISchedulerStatusSink* status = nullptr)
    {
        std::vector<std::string> args = {"--workdir", work};
        args.insert(args.end(), job.begin(), job.end());
        JobPlatform p = MakeSystemJobPlatform();
        p.checkIp = [](int, const std::string&, std::uint16_t) { return 1; }; // the server answers
        if (status)
            p.status = status;
        out.str("");
        err.str("");
        return scheduler::Run(args, p, out, err);
    }
    // Runs the driver in a child process killed at the nth time the job shows `text`; true when it
    // was killed there (false: the job ended before).
    bool KilledAt(const std::vector<std::string>& job, const std::string& text, int nth)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            KillAtText killer(text, nth);
            Scheduler(job, &killer);
            ::_exit(0);
        }
        int wstatus = 0;
        if (child < 0 || ::waitpid(child, &wstatus, 0) != child)
            return false;
        return WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL;
    }
    // The work folder's Scheduler.cfg with `what` replaced by `with`.
    void EditSettings(const std::string& what, const std::string& with)
    {
        const std::string cfg = work + "/Config/Scheduler.cfg";
        const std::string text = nvtest::ReadFile(cfg);
        ASSERT_NE(text.find(what), std::string::npos) << what;
        temp.Write("work/Config/Scheduler.cfg", nvtest::ReplaceAll(text, what, with));
        plat::Ini::ClearCache();
    }
    void Local(const std::string& sql) const
    {
        std::string error;
        if (localPg) {
            EXPECT_TRUE(localPg->Exec(sql, &error)) << sql << ": " << error;
        } else {
            jobtest::MakeSqliteDb(work + "/Data/MAINDATA.MDB", sql);
        }
    }
    std::string LocalValue(const std::string& sql) const
    {
        if (localPg)
            return localPg->Scalar(sql);
        const auto rows = jobtest::SqliteRows(work + "/Data/MAINDATA.MDB", sql);
        return rows.empty() ? "<none>" : rows.front();
    }
    std::string ServerValue(const std::string& sql) const
    {
        if (pg)
            return pg->Scalar(sql);
        const auto rows = jobtest::SqliteRows(temp.Path("server.db"), sql);
        return rows.empty() ? "<none>" : rows.front();
    }

    PgCluster cluster;
    std::unique_ptr<PgScratchDatabase> pg;      // the server on the cluster
    std::unique_ptr<PgScratchDatabase> localPg; // the local database on the cluster
    std::ostringstream out, err;
};

class CopyJobs : public CopyJobFolder, public ::testing::WithParamInterface<DatabaseKinds> {
protected:
    void SetUp() override { Start(GetParam().server, GetParam().local); }
};

class CopyJobsOnSqlite : public CopyJobFolder {
protected:
    void SetUp() override { Start(ServerKind::Sqlite); }
};

class CopyJobsOnPostgreSql : public CopyJobFolder {
protected:
    void SetUp() override { Start(ServerKind::PostgreSql); }
};

struct CopyJob {
    std::vector<std::string> args;
    int kind; // SYNC_KIND of its rows
};
const CopyJob kSendingJobs[] = {
    {{"sync-job", "A", "1"}, 1}, {{"sync-job", "A", "2"}, 2}, {{"sync-job", "B"}, 3}};

// Copy jobs A (types 1 and 2) and B with 1,100 waiting rows (batches of 500), killed after a
// batch reached the server but before its marks, then before a batch's server commit, then before
// the second batch's commit with the first one marked, and run to the end: every row is on the
// server once (the two equal rows twice), every row is marked, and no record of a batch is left.
// The row the server refuses is named at each run and keeps waiting. A row equal to one the server
// holds from an earlier run is sent as well.
TEST_P(CopyJobs, KilledAndRunAgainEachRowReachesTheServerOnce)
{
    for (const CopyJob& job : kSendingJobs) {
        const std::string k = std::to_string(job.kind);
        SCOPED_TRACE(job.args.back());
        Local("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1096) "
              "INSERT INTO SYNC_OUT (SYNC_KIND, SYNC_DEPT, SYNC_PLU, SYNC_TEXT, SYNC_VALUE, SYNC_SEND) "
              "SELECT " +
              k +
              ", 1 + i % 6, i, 'Item ' || i, 100 + i, 1 FROM n;"
              "INSERT INTO SYNC_OUT VALUES (" +
              k + ", 2, 7, 'Item 7', 107, 1), (" + k + ", 3, 2000, NULL, 5, 1), (" + k +
              ", 3, 2001, 'Trailing ', 6, 1), (" + k + ", 1, 2002, 'refused', 7, 1);");
        const std::string waiting =
            "SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_KIND = " + k + " AND SYNC_SEND = 1";
        const std::string sum = "SELECT SUM(SYNC_VALUE) FROM SYNC_OUT WHERE SYNC_KIND = " + k;
        const std::string expectedSum = LocalValue(sum + " AND COALESCE(SYNC_TEXT, '') <> 'refused'");

        EXPECT_TRUE(KilledAt(job.args, kBeforeMarks, 1));
        EXPECT_EQ(LocalValue(waiting), "1100"); // on the server, not yet marked
        EXPECT_TRUE(KilledAt(job.args, kBeforeServerCommit, 1));
        EXPECT_TRUE(KilledAt(job.args, kBeforeServerCommit, 2));
        EXPECT_EQ(Scheduler(job.args), scheduler::kExitPartial) << out.str() << err.str();
        EXPECT_NE(err.str().find("'refused'"), std::string::npos) << err.str();

        EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_KIND = " + k), "1099");
        EXPECT_EQ(ServerValue(sum), expectedSum);
        EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_PLU = 7 AND SYNC_KIND = " + k), "2");
        EXPECT_EQ(
            ServerValue("SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_TEXT = 'Trailing' AND SYNC_KIND = " + k),
            "1");
        EXPECT_EQ(LocalValue(waiting), "1"); // the refused row
        EXPECT_EQ(LocalValue("SELECT COUNT(*) FROM SYNC_BATCH_MARK"), "0");

        // The same item at the same price again, after the first one went: it is sent too.
        Local("INSERT INTO SYNC_OUT VALUES (" + k + ", 2, 7, 'Item 7', 107, 1);");
        EXPECT_EQ(Scheduler(job.args), scheduler::kExitPartial) << out.str() << err.str();
        EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_PLU = 7 AND SYNC_KIND = " + k), "3");
        EXPECT_EQ(LocalValue(waiting), "1");
    }
}

// A row added while a copy job runs (the same item at another price, after the load) is not
// marked with the rows the job loaded: it waits and goes at the next run. A NULL text and a text
// ending in a blank are marked as loaded, and a run after that sends nothing again.
TEST_P(CopyJobs, ARowAddedWhileAJobRunsIsSentAtTheNextRun)
{
    std::vector<CopyJob> jobs(std::begin(kSendingJobs), std::end(kSendingJobs));
    jobs.push_back({{"sync-job", "C"}, 4});
    for (const CopyJob& job : jobs) {
        const std::string k = std::to_string(job.kind);
        SCOPED_TRACE(job.args.back());
        Local("INSERT INTO SYNC_OUT VALUES (" + k + ", 1, 11, 'Beef', 100, 1), (" + k +
              ", 1, 12, NULL, 200, 1), (" + k + ", 1, 13, 'Pork  ', 300, 1);");
        const std::string waiting = "SELECT COUNT(*) || ' ' || COALESCE(MIN(SYNC_VALUE), 0) FROM SYNC_OUT "
                                    "WHERE SYNC_KIND = " +
                                    k + " AND SYNC_SEND = 1";
        const std::string onServer = "SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_KIND = " + k;
        ActAtText addRow(kBeforeMarks,
                         [&] { Local("INSERT INTO SYNC_OUT VALUES (" + k + ", 1, 11, 'Beef', 150, 1);"); });
        EXPECT_EQ(Scheduler(job.args, &addRow), scheduler::kExitOk) << out.str() << err.str();
        EXPECT_EQ(LocalValue(waiting), "1 150");
        EXPECT_EQ(Scheduler(job.args), scheduler::kExitOk) << out.str() << err.str();
        EXPECT_EQ(LocalValue(waiting), "0 0");
        EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_VALUE = 150 AND SYNC_KIND = " + k),
                  "1");
        const std::string held = ServerValue(onServer);
        EXPECT_EQ(Scheduler(job.args), scheduler::kExitOk) << out.str() << err.str();
        EXPECT_EQ(ServerValue(onServer), held);
    }
}

// A batch whose marks the local database refuses (the mark define of job B names a column the
// table lacks) is on the server and waits for its marks: the run says that no run writes them until
// the define is mended, and a run sends nothing again. Once the define is mended, the next run marks
// the batch's rows by it. A batch recorded by its statements only (as records were made before) is
// settled by them; where its statement is refused, the way out is named.
TEST_P(CopyJobs, ABatchWhoseMarksFailIsMarkedOnceTheDefineIsMended)
{
    const std::vector<std::string> job = {"sync-job", "B"};
    const std::string define = work + "/Config/UN/Define.def";
    const std::string shipped = nvtest::ReadFile(define);
    const std::string mark = "UPDATE SYNC_OUT SET SYNC_SEND = 0 WHERE rowid = (SELECT rowid FROM SYNC_OUT "
                             "WHERE SYNC_KIND = 3 AND";
    ASSERT_NE(shipped.find(mark), std::string::npos);
    temp.Write("work/Config/UN/Define.def",
               nvtest::ReplaceAll(shipped, mark, nvtest::ReplaceAll(mark, "SET SYNC_SEND", "SET SYNC_SENT")));
    Local("INSERT INTO SYNC_OUT VALUES (3, 1, 11, 'Beef', 100, 1), (3, 1, 12, 'Pork ', 200, 1);");
    const std::string waiting = "SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_SEND = 1";
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(Scheduler(job), scheduler::kExitPartial) << out.str() << err.str();
        EXPECT_NE(err.str().find("refuses the mark statement of query define 413189"), std::string::npos)
            << err.str();
        EXPECT_NE(err.str().find("no run writes them until that define is mended"), std::string::npos)
            << err.str();
        EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT"), "2");
        EXPECT_EQ(LocalValue(waiting), "2");
    }
    temp.Write("work/Config/UN/Define.def", shipped);
    EXPECT_EQ(Scheduler(job), scheduler::kExitOk) << out.str() << err.str();
    EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT"), "2");
    EXPECT_EQ(LocalValue(waiting), "0");
    EXPECT_EQ(LocalValue("SELECT COUNT(*) FROM SYNC_BATCH_MARK"), "0");

    // Records of statements only, in a table made before rows were recorded by their values.
    const auto serverExec = [&](const std::string& sql) {
        if (pg) {
            ASSERT_TRUE(pg->Exec(sql));
        } else {
            jobtest::MakeSqliteDb(temp.Path("server.db"), sql);
        }
    };
    Local("DROP TABLE SYNC_BATCH_MARK; CREATE TABLE SYNC_BATCH_MARK (SYNC_JOB VARCHAR(8), SYNC_TOKEN "
          "VARCHAR(32), SYNC_ORDER INTEGER, SYNC_STATEMENT TEXT); "
          "INSERT INTO SYNC_OUT VALUES (3, 1, 13, 'Lamb', 300, 1), (3, 1, 14, 'Veal', 400, 1); "
          "INSERT INTO SYNC_BATCH_MARK VALUES ('B', 'before1', 0, ''), "
          "('B', 'before1', 1, 'UPDATE SYNC_OUT SET SYNC_SEND = 0 WHERE SYNC_PLU = 13'), "
          "('B', 'before2', 0, ''), ('B', 'before2', 1, 'UPDATE SYNC_OUT SET SYNC_SENT = 0 WHERE SYNC_PLU = "
          "14');");
    serverExec("INSERT INTO SYNC_OUT VALUES (3, 1, 13, 'Lamb', 300, 0), (3, 1, 14, 'Veal', 400, 0); "
               "INSERT INTO SYNC_BATCH VALUES ('before1'), ('before2');");
    EXPECT_EQ(Scheduler(job), scheduler::kExitPartial) << out.str() << err.str();
    EXPECT_NE(err.str().find("refuses the mark statement that was recorded with the batch"),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("remove its record: DELETE FROM SYNC_BATCH_MARK WHERE SYNC_TOKEN = 'before2'"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(LocalValue("SELECT SYNC_SEND FROM SYNC_OUT WHERE SYNC_PLU = 13"), "0");
    Local("UPDATE SYNC_OUT SET SYNC_SEND = 0 WHERE SYNC_PLU = 14; "
          "DELETE FROM SYNC_BATCH_MARK WHERE SYNC_TOKEN = 'before2';");
    EXPECT_EQ(Scheduler(job), scheduler::kExitOk) << out.str() << err.str();
    EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT"), "4");
    EXPECT_EQ(LocalValue(waiting), "0");
}

// A loaded row changed while a copy job runs (after its batch went to the server, before its
// marks): the server holds it as loaded, its mark finds no waiting row, which is said, and no record
// of the batch stays; the row as it is now goes at the next run.
TEST_P(CopyJobs, ARowChangedWhileAJobRunsIsSaidAndSentAtTheNextRun)
{
    for (const CopyJob& job : kSendingJobs) {
        const std::string k = std::to_string(job.kind);
        SCOPED_TRACE(job.args.back());
        Local("INSERT INTO SYNC_OUT VALUES (" + k + ", 1, 11, 'Beef', 100, 1), (" + k +
              ", 1, 12, 'Pork', 200, 1);");
        ActAtText change(kBeforeMarks, [&] {
            Local("UPDATE SYNC_OUT SET SYNC_VALUE = 150 WHERE SYNC_PLU = 11 AND SYNC_KIND = " + k + ";");
        });
        EXPECT_EQ(Scheduler(job.args, &change), scheduler::kExitPartial) << out.str() << err.str();
        EXPECT_NE(err.str().find("has changed since, so its mark finds no waiting row"), std::string::npos)
            << err.str();
        EXPECT_EQ(LocalValue("SELECT COUNT(*) FROM SYNC_BATCH_MARK"), "0");
        const std::string waiting = "SELECT COUNT(*) || ' ' || COALESCE(MIN(SYNC_VALUE), 0) FROM SYNC_OUT "
                                    "WHERE SYNC_SEND = 1 AND SYNC_KIND = " +
                                    k;
        EXPECT_EQ(LocalValue(waiting), "1 150");
        EXPECT_EQ(Scheduler(job.args), scheduler::kExitOk) << out.str() << err.str();
        EXPECT_EQ(LocalValue(waiting), "0 0");
        EXPECT_EQ(
            ServerValue("SELECT COUNT(*) || ' ' || SUM(SYNC_VALUE) FROM SYNC_OUT WHERE SYNC_KIND = " + k),
            "3 450");
    }
}

INSTANTIATE_TEST_SUITE_P(Server, CopyJobs,
                         ::testing::Values(DatabaseKinds{ServerKind::Sqlite, ServerKind::Sqlite},
                                           DatabaseKinds{ServerKind::PostgreSql, ServerKind::Sqlite},
                                           DatabaseKinds{ServerKind::Sqlite, ServerKind::PostgreSql},
                                           DatabaseKinds{ServerKind::PostgreSql, ServerKind::PostgreSql}),
                         [](const ::testing::TestParamInfo<DatabaseKinds>& info) {
                             const auto name = [](ServerKind k) {
                                 return std::string(k == ServerKind::Sqlite ? "Sqlite" : "PostgreSql");
                             };
                             // The name of the first two as before: Sqlite, PostgreSql (the server's).
                             return name(info.param.server) + (info.param.local == ServerKind::Sqlite
                                                                   ? ""
                                                                   : "WithLocal" + name(info.param.local));
                         });

// A batch that a stopped run left on the server with its marks waiting is settled only where the
// server can tell whether it holds the batch: a server that does not open ends the run with 69 and
// the record stays; with the server back, the rows are marked and none goes twice.
TEST_F(CopyJobsOnSqlite, ABatchLeftIsSettledOnlyWhenTheServerTells)
{
    const std::vector<std::string> job = {"sync-job", "B"};
    Local("INSERT INTO SYNC_OUT VALUES (3, 1, 11, 'Beef', 100, 1), (3, 1, 12, 'Pork', 200, 1);");
    ASSERT_TRUE(KilledAt(job, kBeforeMarks, 1));
    const std::string server = temp.Path("server.db");
    fs::rename(server, server + ".away");
    temp.Write("server.db", "no database");
    EXPECT_EQ(Scheduler(job), scheduler::kExitUnavailable) << out.str() << err.str();
    EXPECT_NE(err.str().find("sync-job B: the server's database does not open"), std::string::npos)
        << err.str();
    EXPECT_EQ(out.str().find("result:"), std::string::npos);
    EXPECT_EQ(LocalValue("SELECT COUNT(*) FROM SYNC_BATCH_MARK WHERE SYNC_JOB = 'B'"),
              "3"); // the batch, 2 marks
    EXPECT_EQ(LocalValue("SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_SEND = 1"), "2");
    fs::rename(server + ".away", server);
    EXPECT_EQ(Scheduler(job), scheduler::kExitOk) << out.str() << err.str();
    EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT"), "2");
    EXPECT_EQ(LocalValue("SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_SEND = 1"), "0");
    EXPECT_EQ(LocalValue("SELECT COUNT(*) FROM SYNC_BATCH_MARK"), "0");
}

// A batch table the server keeps without its key (made by hand) could not tell a batch held from
// one not held: the job sends nothing and says which table (78).
// The shipped marks find their waiting row through an index the copy job makes on the local table
// (the kind, the send flag and the key as the load delivers it), not by reading the whole table,
// which only grows: without it a copy of 30,000 rows into a table of 150,000 took minutes.
TEST_F(CopyJobsOnSqlite, TheShippedMarksFindTheirRowByAnIndex)
{
    const std::string plan =
        "EXPLAIN QUERY PLAN UPDATE SYNC_OUT SET SYNC_SEND = 0 WHERE rowid = (SELECT rowid FROM SYNC_OUT "
        "WHERE SYNC_KIND = 3 AND SYNC_SEND = 1 AND COALESCE(SYNC_DEPT, 0) = 1 AND COALESCE(SYNC_PLU, 0) = 11 "
        "AND RTRIM(COALESCE(SYNC_TEXT, ''), char(32, 9, 10, 11, 12, 13)) = 'Beef' AND "
        "COALESCE(SYNC_VALUE, 0) = 100 LIMIT 1)";
    const auto planText = [&] {
        std::string text;
        for (const std::string& row : jobtest::SqliteRows(work + "/Data/MAINDATA.MDB", plan))
            text += row + "\n";
        return text;
    };
    EXPECT_NE(planText().find("SCAN SYNC_OUT"), std::string::npos) << planText(); // the table as shipped
    Local("INSERT INTO SYNC_OUT VALUES (3, 1, 11, 'Beef', 100, 1);");
    EXPECT_EQ(Scheduler({"sync-job", "B"}), scheduler::kExitOk) << out.str() << err.str();
    EXPECT_EQ(LocalValue("SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_SEND = 1"), "0");
    const std::string after = planText();
    EXPECT_NE(after.find("USING INDEX NV_SYNC_OUT_WAITING"), std::string::npos) << after;
    EXPECT_EQ(after.find("SCAN SYNC_OUT"), std::string::npos) << after;
}

TEST_F(CopyJobsOnSqlite, ABatchTableWithoutItsKeyIsRefused)
{
    jobtest::MakeSqliteDb(temp.Path("server.db"), "CREATE TABLE SYNC_BATCH (SYNC_TOKEN VARCHAR(32));");
    Local("INSERT INTO SYNC_OUT VALUES (3, 1, 11, 'Beef', 100, 1);");
    EXPECT_EQ(Scheduler({"sync-job", "B"}), scheduler::kExitConfig) << out.str() << err.str();
    EXPECT_NE(err.str().find("SYNC_BATCH"), std::string::npos) << err.str();
    EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT"), "0");
    EXPECT_EQ(LocalValue("SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_SEND = 1"), "1");
}

// Copy job B with the Nth database write failing (the local database's and the server's alike),
// N = 1, 2, ...: after each run no row is on the server twice and every row marked is on the
// server; a run after it, without faults, leaves every row on the server once and marked.
TEST_F(CopyJobsOnSqlite, FailedWritesNeitherDoubleNorLoseARow)
{
    const std::vector<std::string> job = {"sync-job", "B"};
    const std::string rows =
        "(3, 1, 11, 'Beef', 100, 1), (3, 1, 11, 'Beef', 100, 1), (3, 1, 12, NULL, 200, 1), "
        "(3, 2, 13, 'Pork ', 300, 1)";
    const std::string server = temp.Path("server.db");
    const std::string serverRows =
        "SELECT SYNC_DEPT, SYNC_PLU, COALESCE(SYNC_TEXT, ''), SYNC_VALUE FROM SYNC_OUT "
        "ORDER BY 1, 2, 4";
    nvtest::RunFaultLoop(
        plat::kFaultDbWrite,
        [&] {
            Local("DELETE FROM SYNC_OUT; INSERT INTO SYNC_OUT VALUES " + rows +
                  "; DROP TABLE IF EXISTS SYNC_BATCH_MARK;");
            fs::remove(server);
            jobtest::MakeSqliteDb(server, "CREATE TABLE SYNC_OUT (SYNC_KIND INTEGER, SYNC_DEPT INTEGER, "
                                          "SYNC_PLU INTEGER, SYNC_TEXT VARCHAR(100), SYNC_VALUE INTEGER, "
                                          "SYNC_SEND INTEGER);");
        },
        [&] { Scheduler(job); },
        [&](const nvtest::FaultRun& run) {
            SCOPED_TRACE(run.n);
            const std::string held = ServerValue("SELECT COUNT(*) FROM SYNC_OUT");
            const std::string marked = LocalValue("SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_SEND = 0");
            EXPECT_LE(std::stoi(marked), std::stoi(held));
            EXPECT_EQ(Scheduler(job), scheduler::kExitOk) << out.str() << err.str();
            EXPECT_EQ(
                jobtest::SqliteRows(server, serverRows),
                (std::vector<std::string>{"1|11|Beef|100", "1|11|Beef|100", "1|12||200", "2|13|Pork|300"}));
            EXPECT_EQ(LocalValue("SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_SEND = 1"), "0");
            EXPECT_EQ(LocalValue("SELECT COUNT(*) FROM SYNC_BATCH_MARK"), "0");
        });
}

// A waiting row whose value the copy job's statements would send changed (a whole-number column
// holding 12.5, 3000000000 or 'abc', which would go as 12, 2147483647 and 0 and then match no mark)
// is not sent: it is named, stays waiting and the run ends with 3, at every run until the row is
// mended; the other rows go. Jobs A (both types), B and C alike.
TEST_F(CopyJobsOnSqlite, AValueTheSendWouldChangeKeepsItsRowWaiting)
{
    std::vector<CopyJob> jobs(std::begin(kSendingJobs), std::end(kSendingJobs));
    jobs.push_back({{"sync-job", "C"}, 4});
    struct Refused {
        const char* plu;
        const char* value;
        const char* said;
    };
    const Refused refused[] = {
        {"21", "12.5",
         "the row 1/21 is not sent and stays waiting: its value '12.500000' of column 401006 is not a "
         "whole number within 32 bits"},
        {"22", "3000000000", "the row 1/22 is not sent and stays waiting: its value '3000000000'"},
        {"23", "'abc'", "the row 1/23 is not sent and stays waiting: its value 'abc'"},
    };
    for (const CopyJob& job : jobs) {
        const std::string k = std::to_string(job.kind);
        SCOPED_TRACE(job.args.back());
        std::string rows = "(" + k + ", 1, 24, 'Fine', 24, 1)";
        for (const Refused& r : refused)
            rows += std::string(", (") + k + ", 1, " + r.plu + ", 'Odd', " + r.value + ", 1)";
        Local("INSERT INTO SYNC_OUT VALUES " + rows + ";");
        const std::string waiting = "SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_SEND = 1 AND SYNC_KIND = " + k;
        const std::string onServer = "SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_KIND = " + k;
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(Scheduler(job.args), scheduler::kExitPartial) << out.str() << err.str();
            for (const Refused& r : refused)
                EXPECT_NE(err.str().find(r.said), std::string::npos) << err.str();
            EXPECT_EQ(ServerValue(onServer), "1");
            EXPECT_EQ(LocalValue(waiting), "3");
        }
        Local("UPDATE SYNC_OUT SET SYNC_VALUE = SYNC_PLU WHERE SYNC_KIND = " + k + ";");
        EXPECT_EQ(Scheduler(job.args), scheduler::kExitOk) << out.str() << err.str();
        EXPECT_EQ(ServerValue(onServer), "4");
        EXPECT_EQ(ServerValue("SELECT SUM(SYNC_VALUE) FROM SYNC_OUT WHERE SYNC_KIND = " + k), "90");
        EXPECT_EQ(LocalValue(waiting), "0");
    }
}

// A shop's login that may not make the server's batch table: the job sends nothing and names the
// table (78). Once the head office has made it and let the login write it, the rows go.
TEST_F(CopyJobsOnPostgreSql, ALoginThatMayNotMakeTheBatchTableSendsNothing)
{
    const std::string role = "shop_" + pg->Name();
    ASSERT_TRUE(pg->Exec("CREATE ROLE " + role +
                         " LOGIN PASSWORD 'shop'; GRANT SELECT, INSERT ON sync_out TO " + role + ";"));
    struct DropRole {
        PgScratchDatabase& db;
        std::string role;
        ~DropRole() { db.Exec("DROP OWNED BY " + role + "; DROP ROLE " + role + ";"); }
    } dropRole{*pg, role};
    const std::string cfg = work + "/Config/Scheduler.cfg";
    temp.Write("work/Config/Scheduler.cfg",
               nvtest::ReplaceAll(nvtest::ReadFile(cfg),
                                  "User ID=" + cluster.user + ";Password=" + cluster.password,
                                  "User ID=" + role + ";Password=shop"));
    plat::Ini::ClearCache();
    Local("INSERT INTO SYNC_OUT VALUES (3, 1, 11, 'Beef', 100, 1);");
    EXPECT_EQ(Scheduler({"sync-job", "B"}), scheduler::kExitConfig) << out.str() << err.str();
    EXPECT_NE(err.str().find("the server's table SYNC_BATCH is missing and cannot be made"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT"), "0");

    ASSERT_TRUE(pg->Exec("CREATE TABLE SYNC_BATCH (SYNC_TOKEN VARCHAR(32) NOT NULL PRIMARY KEY); "
                         "GRANT SELECT, INSERT ON sync_batch TO " +
                         role + ";"));
    EXPECT_EQ(Scheduler({"sync-job", "B"}), scheduler::kExitOk) << out.str() << err.str();
    EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT"), "1");
    EXPECT_EQ(LocalValue("SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_SEND = 1"), "0");
}

} // namespace

namespace {

// A table of the server locked by another session past the server's command time-out (Command
// Timeout=1 in the connection text): the server could not do the work now (69), not a fault of the
// configuration; nothing is sent, and once the lock is gone the row goes.
TEST_F(CopyJobsOnPostgreSql, ABatchTableLockedPastTheTimeOutIsAServerThatCannotWorkNow)
{
    ASSERT_TRUE(pg->Exec("CREATE TABLE SYNC_BATCH (SYNC_TOKEN VARCHAR(32) NOT NULL PRIMARY KEY)"));
    EditSettings("PP_ITEM_SERVERDBCONNECT=" + pg->ConnectionText(),
                 "PP_ITEM_SERVERDBCONNECT=" + pg->ConnectionText() + "Command Timeout=1;");
    Local("INSERT INTO SYNC_OUT VALUES (3, 1, 11, 'Beef', 100, 1);");
    CADODatabase holder(false);
    ASSERT_TRUE(holder.Open(pg->ConnectionText()));
    holder.BeginTrans();
    ASSERT_TRUE(holder.Execute("LOCK TABLE sync_batch IN ACCESS EXCLUSIVE MODE"));
    EXPECT_EQ(Scheduler({"sync-job", "B"}), scheduler::kExitUnavailable) << out.str() << err.str();
    EXPECT_NE(
        err.str().find("sync-job B: the server's table SYNC_BATCH cannot be read (SELECT SYNC_TOKEN FROM "
                       "SYNC_BATCH WHERE 1 = 0) now: The PostgreSQL server did not answer within 1 s"),
        std::string::npos)
        << err.str();
    holder.RollbackTrans();
    EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT"), "0");
    EXPECT_EQ(Scheduler({"sync-job", "B"}), scheduler::kExitOk) << out.str() << err.str();
    EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT"), "1");
}

// Two shops' logins on one server: the first shop's job makes the batch table (its login may
// create tables); the second shop's login may not read that table, which is said as such (78), not
// as a table missing. Once the head office grants the second login its rights on it (the README's
// head-office section), the second shop's rows go.
TEST_F(CopyJobsOnPostgreSql, ASecondShopsLoginIsToldTheRightItLacksOnTheBatchTable)
{
    const std::string first = "shop1_" + pg->Name();
    const std::string second = "shop2_" + pg->Name();
    ASSERT_TRUE(pg->Exec("CREATE ROLE " + first + " LOGIN PASSWORD 'shop'; CREATE ROLE " + second +
                         " LOGIN PASSWORD 'shop'; GRANT CREATE ON SCHEMA public TO " + first +
                         "; GRANT SELECT, INSERT ON sync_out TO " + first + ", " + second + ";"));
    struct DropRoles {
        PgScratchDatabase& db;
        std::string roles;
        ~DropRoles() { db.Exec("DROP OWNED BY " + roles + "; DROP ROLE " + roles + ";"); }
    } dropRoles{*pg, first + ", " + second};
    const std::string login = "User ID=" + cluster.user + ";Password=" + cluster.password;
    EditSettings(login, "User ID=" + first + ";Password=shop");
    Local("INSERT INTO SYNC_OUT VALUES (3, 1, 11, 'Beef', 100, 1);");
    EXPECT_EQ(Scheduler({"sync-job", "B"}), scheduler::kExitOk) << out.str() << err.str();

    EditSettings("User ID=" + first + ";Password=shop", "User ID=" + second + ";Password=shop");
    Local("INSERT INTO SYNC_OUT VALUES (3, 1, 12, 'Pork', 200, 1);");
    EXPECT_EQ(Scheduler({"sync-job", "B"}), scheduler::kExitConfig) << out.str() << err.str();
    EXPECT_NE(
        err.str().find("sync-job B: the server's table SYNC_BATCH cannot be read (SELECT SYNC_TOKEN FROM "
                       "SYNC_BATCH WHERE 1 = 0) with this login: permission denied for table sync_batch"),
        std::string::npos)
        << err.str();
    EXPECT_EQ(err.str().find("is missing"), std::string::npos) << err.str();
    EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT"), "1");

    ASSERT_TRUE(pg->Exec("GRANT SELECT, INSERT ON sync_batch TO " + second + ";"));
    EXPECT_EQ(Scheduler({"sync-job", "B"}), scheduler::kExitOk) << out.str() << err.str();
    EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT"), "2");
    EXPECT_EQ(LocalValue("SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_SEND = 1"), "0");
}

// The head office makes the batch table and grants a shop's login its rights with the statements
// of the README's section "A chain's head office", on a server where logins may not make tables:
// the shop's jobs A and B send their rows into it.
TEST_F(CopyJobsOnPostgreSql, TheHeadOfficesBatchTableServesAShopsLogin)
{
    const std::string readme = nvtest::ReadFile(std::string(NV_SOURCE_DIR) + "/README.md");
    const std::size_t section = readme.find("## A chain's head office");
    ASSERT_NE(section, std::string::npos);
    const std::size_t from = readme.find("```sql\n", section);
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = readme.find("```", from + 7);
    ASSERT_NE(to, std::string::npos);
    const std::string role = "shop_" + pg->Name();
    ASSERT_TRUE(pg->Exec("CREATE ROLE " + role +
                         " LOGIN PASSWORD 'shop'; REVOKE CREATE ON SCHEMA public FROM PUBLIC; "
                         "CREATE TABLE SYNC_IN (SYNC_KIND INTEGER, SYNC_DEPT INTEGER, SYNC_PLU INTEGER, "
                         "SYNC_TEXT VARCHAR(100), SYNC_VALUE INTEGER);"));
    struct DropRole {
        PgScratchDatabase& db;
        std::string role;
        ~DropRole() { db.Exec("DROP OWNED BY " + role + "; DROP ROLE " + role + ";"); }
    } dropRole{*pg, role};
    std::string error;
    ASSERT_TRUE(
        pg->Exec(nvtest::ReplaceAll(readme.substr(from + 7, to - from - 7), "shop_login", role), &error))
        << error;
    EditSettings("User ID=" + cluster.user + ";Password=" + cluster.password,
                 "User ID=" + role + ";Password=shop");
    Local("INSERT INTO SYNC_OUT VALUES (3, 1, 11, 'Beef', 100, 1), (1, 1, 12, 'Pork', 200, 1);");
    EXPECT_EQ(Scheduler({"sync-job", "B"}), scheduler::kExitOk) << out.str() << err.str();
    EXPECT_EQ(Scheduler({"sync-job", "A", "1"}), scheduler::kExitOk) << out.str() << err.str();
    EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_OUT"), "2");
    EXPECT_EQ(LocalValue("SELECT COUNT(*) FROM SYNC_OUT WHERE SYNC_SEND = 1"), "0");
    EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM SYNC_BATCH WHERE SYNC_MADE IS NOT NULL"), "2");
}

} // namespace
