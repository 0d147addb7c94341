// End to end: the demo work folder (resources/jobs-demo) with its server on the run's PostgreSQL
// cluster, made by nv_makedb's connection-text form; the Scheduler program's server-sync fills the
// backup database from the server and gives the local items the server's names and prices, and
// the copy jobs D and E fetch their rows. Without its settings the program says so and exits 78.
#include "standins/scheduler/SchedulerDriver.h"
#include "tests/ado/PgCluster.h"
#include "tests/scheduler/job/JobFixture.h"
#include "tests/scheduler/job/ReceivedBlockBuilder.h"
#include "tests/standins/scheduler/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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

} // namespace
