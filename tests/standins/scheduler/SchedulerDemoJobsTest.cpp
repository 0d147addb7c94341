// The driver's jobs on a copy of the demo work folder (resources/jobs-demo), run as a user runs them
// (no server): receive lowers the remaining weights of the livestock individuals its stored report
// records sold and prints the rows sold out, under database faults and with the rest of a block
// sent again; block files that are no block get a message each; the livestock, date and category
// jobs print what they load and mark only what they are told; the store record of the demo's
// SHOP_STORE row reaches the stored reports and sales, also after the schema update of a database
// made before its store code.
#include "common/scheduler/job/JobEngine.h"
#include "standins/scheduler/SchedulerDriver.h"
#include "standins/schema/DevuzaRU.h"
#include "tests/scheduler/job/JobFixture.h"
#include "tests/scheduler/job/ReceivedBlockBuilder.h"
#include "tests/standins/scheduler/DemoWorkFixture.h"
#include "tests/support/FaultLoop.h"

#include "platform/Ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class DemoJobs : public nvtest::DemoWorkFixture {
protected:
    DemoJobs() : DemoWorkFixture("demojobs") {}
    void SetUp() override { CopyDemo(false, ""); }
    void TearDown() override { plat::Clock::SetNow({}); }
    // Runs the driver on the demo folder at a fixed time; its exit code.
    int Scheduler(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--workdir", work, "--now", "2011-03-05 12:00:00"});
        out.str("");
        err.str("");
        const int code = scheduler::Run(args, MakeSystemJobPlatform(), out, err);
        plat::Clock::SetNow({});
        return code;
    }
    std::vector<std::string> Rows(const std::string& sql) const { return jobtest::SqliteRows(db, sql); }
    void Sql(const std::string& sql) const { jobtest::MakeSqliteDb(db, sql); }

    const std::string db = work + "/Data/MAINDATA.MDB";
    std::ostringstream out, err;
};

// Three individuals on sale; the texts of KR0001's row as load-livestock and receive print them.
const char* kLivestock =
    "DELETE FROM LIVESTOCK;"
    "INSERT INTO LIVESTOCK (LS_INDEX, LS_INDIVIDUALNO, LS_TYPE, LS_BREED, LS_SLAUGHTHOUSE, LS_SLAUGHTDATE, "
    "LS_GRADETEXT, LS_WEIGHT, LS_REMAIN_WEIGHT, LS_RESERVED, LS_MOVEINFO_FARM1, LS_CATEGORY1, LS_WORKSTATE, "
    "LS_TRANSMITSTATE) VALUES "
    "(1, 'KR0001', 1, 'Hanwoo', 'Hanul abattoir', '2024-01-05 00:00:00', '1++A', 1500, 1500, 'r', "
    "'Green farm', 3, 2, 1),"
    "(2, 'KR0002', 1, 'Angus', 'Hanul', '2024-01-05 00:00:00', '1B', 5000, 5000, '', 'Farm\tB', 1, 1, 1),"
    "(3, 'KR0003', 2, 'Pork', 'Hanul', '2024-01-05 00:00:00', 'D', 900, 900, '', 'F3', 2, 1, 4);";
const char* kKr0001SoldOut =
    "1\tKR0001\t1\tHanwoo\tHanul abattoir\t2024-01-05 00:00:00\t1++A\t0\tr\tGreen farm\t3\t2\n";

jobtest::RecordBuilder Sold(const std::string& individual, int32_t grams)
{
    return jobtest::Report().I32(37, 11).Text(285, individual, 20).I32(47, grams);
}

// A report block lowers the remaining weights of the individuals its records sold; a row sold out
// is printed before the result (its 12 texts, the weight 0). An individual's information row (as
// the import of an individuals file makes it, without a slot index) is not its weight row: the
// weight row is read and lowered. The stored reports carry the demo store's code.
TEST_F(DemoJobs, ReceiveLowersTheRemainingWeightsAndPrintsTheRowsSoldOut)
{
    Sql("DELETE FROM LIVESTOCK; INSERT INTO LIVESTOCK (LS_INDIVIDUALNO, LS_BREED) VALUES ('KR0001', "
        "'info');" +
        std::string(kLivestock).substr(std::string("DELETE FROM LIVESTOCK;").size()));
    jobtest::Block block;
    block.Add(Sold("KR0001", 1500)).Add(Sold("KR0002", 400)).Add(Sold("", 50));
    const std::string file = temp.Write("report.blk", block.FileBytes());
    ASSERT_EQ(Scheduler({"receive", "10.0.0.5,1234", "E", file}), 0) << err.str();
    EXPECT_EQ(out.str(), std::string(kKr0001SoldOut) + "result: 3\n") << err.str();
    EXPECT_EQ(Rows("SELECT LS_INDIVIDUALNO, LS_REMAIN_WEIGHT FROM LIVESTOCK ORDER BY LS_INDEX"),
              (std::vector<std::string>{"KR0001|<null>", "KR0001|0", "KR0002|4600", "KR0003|900"}));
    EXPECT_EQ(Rows("SELECT DISTINCT RR_STORE_CODE FROM REPORT_REALTIME"), std::vector<std::string>{"S01"});
    // A sale block is no report: no weight changes.
    jobtest::Block sales;
    sales.Add(jobtest::Sale(11));
    ASSERT_EQ(Scheduler({"receive", "10.0.0.6,1", "H", temp.Write("sale.blk", sales.FileBytes())}), 0);
    EXPECT_EQ(out.str(), "result: 1\n") << err.str();
    EXPECT_EQ(Rows("SELECT PH_STORE_CODE FROM PLU_HISTORY1"), std::vector<std::string>{"S01"});
    EXPECT_EQ(Rows("SELECT LS_REMAIN_WEIGHT FROM LIVESTOCK WHERE LS_INDEX = 2"),
              std::vector<std::string>{"4600"});
}

// With the Nth database write failing: only the records stored in the run lower a weight, each at
// most once; sending the records that were not stored again lowers theirs, so that in the end every
// record lowered its individual's weight once (a record whose own update failed was rolled back and
// lowers nothing).
TEST_F(DemoJobs, ReceiveLowersOnlyWhatItStoredUnderFaults)
{
    const std::vector<std::pair<std::string, int>> sold = {
        {"KR0001", 1500}, {"KR0002", 400}, {"KR0003", 100}};
    const std::vector<int> before = {1500, 5000, 900};
    auto blockOf = [&](std::size_t from) {
        jobtest::Block block;
        for (std::size_t i = from; i < sold.size(); ++i)
            block.Add(Sold(sold[i].first, sold[i].second));
        return temp.Write("block" + std::to_string(from) + ".blk", block.FileBytes());
    };
    const std::string whole = blockOf(0);
    int stored = 0;
    nvtest::RunFaultLoop(
        plat::kFaultDbWrite,
        [&] {
            // The stored reports emptied, and the record of them.
            Sql(std::string(kLivestock) + "DELETE FROM REPORT_REALTIME; DROP TABLE IF EXISTS RECEIVED_DONE;");
        },
        [&] {
            Scheduler({"receive", "10.0.0.5,1", "E", whole});
            const std::string text = out.str();
            const std::size_t at = text.rfind("result: ");
            stored = at == std::string::npos ? -1 : std::stoi(text.substr(at + 8));
        },
        [&](const nvtest::FaultRun& run) {
            ASSERT_GE(stored, 0) << "run " << run.n << ": " << out.str() << err.str();
            ASSERT_EQ(Rows("SELECT COUNT(*) FROM REPORT_REALTIME"),
                      std::vector<std::string>{std::to_string(stored)})
                << "run " << run.n;
            auto remaining = [&] {
                std::vector<int> weights;
                for (const std::string& w : Rows("SELECT LS_REMAIN_WEIGHT FROM LIVESTOCK ORDER BY LS_INDEX"))
                    weights.push_back(std::stoi(w));
                return weights;
            };
            std::vector<int> now = remaining();
            for (std::size_t i = 0; i < sold.size(); ++i) {
                if (static_cast<int>(i) >= stored)
                    EXPECT_EQ(now[i], before[i]) << "run " << run.n << ": not stored, not lowered";
                else
                    EXPECT_TRUE(now[i] == before[i] || now[i] == before[i] - sold[i].second)
                        << "run " << run.n;
            }
            if (!run.faulted) {
                EXPECT_EQ(stored, 3);
                EXPECT_EQ(now, (std::vector<int>{0, 4600, 800}));
                return;
            }
            // The rest of the block sent again as a new block.
            if (stored < 3) {
                ASSERT_EQ(
                    Scheduler({"receive", "10.0.0.5,1", "E", blockOf(static_cast<std::size_t>(stored))}), 0);
                const std::vector<int> after = remaining();
                for (std::size_t i = static_cast<std::size_t>(stored); i < sold.size(); ++i)
                    EXPECT_EQ(after[i], before[i] - sold[i].second) << "run " << run.n;
                for (std::size_t i = 0; i < static_cast<std::size_t>(stored); ++i)
                    EXPECT_EQ(after[i], now[i]) << "run " << run.n << ": lowered twice";
            }
        });
}

// Block files that are no block: each failure its own message and exit code, no result line;
// a head counting more records than the file holds is said with both numbers, and the records held
// are stored.
TEST_F(DemoJobs, ReceiveRefusesFilesThatAreNoBlock)
{
    const std::size_t largestReport = kReceivedBlockFileHead + 65535 * kReportRecordSize;
    const std::string tooLarge = temp.Write("large.blk", "");
    fs::resize_file(tooLarge, largestReport + 1);
    struct Case {
        std::string letter, file;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"E", temp.Path("none.blk"), scheduler::kExitNoInput,
         "cannot open the block file " + temp.Path("none.blk")},
        {"E", temp.Write("short.blk", std::string(100, '\0')), scheduler::kExitData,
         "holds 100 bytes, less than the block head (184)"},
        {"E", tooLarge, scheduler::kExitData,
         "is larger than the largest block (184 + 65535 x 374 = " + std::to_string(largestReport) +
             " bytes)"},
        {"H", "/dev/zero", scheduler::kExitData,
         "is larger than the largest block (184 + 65535 x 872 = 57146704 bytes)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scheduler({"receive", "10.0.0.5,1", c.letter, c.file}), c.code) << c.file;
        EXPECT_EQ(out.str(), "") << c.file;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_EQ(err.str().find("usage"), std::string::npos) << err.str();
    }
    // The largest block itself is read (its records are empty: nothing to store).
    fs::resize_file(tooLarge, largestReport);
    EXPECT_EQ(Scheduler({"receive", "10.0.0.5,1", "E", tooLarge}), 0) << err.str();

    Sql(kLivestock);
    jobtest::Block block;
    block.Add(Sold("KR0002", 100)).Add(Sold("KR0002", 100)).Announce(5);
    // Three records announced did not come: partly done.
    ASSERT_EQ(Scheduler({"receive", "10.0.0.5,1", "E", temp.Write("count.blk", block.FileBytes())}),
              scheduler::kExitPartial);
    EXPECT_EQ(out.str(), "result: 2\n");
    EXPECT_NE(err.str().find("announces 5 records, its data holds 2"), std::string::npos) << err.str();
    EXPECT_EQ(Rows("SELECT LS_REMAIN_WEIGHT FROM LIVESTOCK WHERE LS_INDEX = 2"),
              std::vector<std::string>{"4800"});
}

// The receive job on an engine started once (as the fuzz target runs it, block after block): the
// same exit codes, messages and results as the driver's run.
TEST_F(DemoJobs, ReceiveBlockFileRunsOnAStartedEngine)
{
    Sql(kLivestock);
    CSchedulerInfo info;
    info.SetWorkDirectory(work);
    ASSERT_EQ(info.Initialize(), 1);
    JobPlatform platform = MakeSystemJobPlatform();
    platform.now = [] { return plat::DateTime(2011, 3, 5, 12, 0, 0); };
    std::vector<std::string> errors;
    platform.reportError = [&errors](const std::string& text) { errors.push_back(text); };
    CJobEngine engine(info, platform);
    jobtest::Block block;
    block.Add(Sold("KR0001", 1500)).Add(Sold("KR0002", 400));
    const std::string file = temp.Write("report.blk", block.FileBytes());
    EXPECT_EQ(scheduler::ReceiveBlockFile(engine, {"10.0.0.5,1234", "E", file}, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), std::string(kKr0001SoldOut) + "result: 2\n");
    EXPECT_EQ(Rows("SELECT LS_REMAIN_WEIGHT FROM LIVESTOCK WHERE LS_INDEX = 2"),
              std::vector<std::string>{"4600"});

    out.str("");
    const std::string shortFile = temp.Write("short.blk", std::string(100, '\0'));
    EXPECT_EQ(scheduler::ReceiveBlockFile(engine, {"10.0.0.5,1", "H", shortFile}, out, err),
              scheduler::kExitData);
    EXPECT_NE(err.str().find("less than the block head (184)"), std::string::npos) << err.str();
    EXPECT_EQ(scheduler::ReceiveBlockFile(engine, {"10.0.0.5,1", "Q", file}, out, err),
              scheduler::kExitUsage);
    EXPECT_EQ(scheduler::ReceiveBlockFile(engine, {"10.0.0.5,1"}, out, err), scheduler::kExitUsage);
    EXPECT_EQ(out.str(), "");
}

// The livestock rows and dates for the user's own sender: loaded and printed, then marked as sent
// from the rows load-livestock printed, each only while it is still waiting as printed, so that a
// row that came in after the load (also into a slot loaded) is still waiting and is named.
TEST_F(DemoJobs, LivestockAndDatesAreLoadedAndMarkedForTheUsersSender)
{
    Sql(std::string(kLivestock) + "DELETE FROM DATE_INFO; INSERT INTO DATE_INFO VALUES (1, '2024-03-05 "
                                  "00:00:00', '2024-03-05 14:07:09', 1);");
    ASSERT_EQ(Scheduler({"load-livestock"}), 0) << err.str();
    const std::string loaded = out.str();
    EXPECT_EQ(loaded,
              "1\tKR0001\t1\tHanwoo\tHanul abattoir\t2024-01-05 00:00:00\t1++A\t1500\tr\tGreen farm\t3\t2\n"
              "2\tKR0002\t1\tAngus\tHanul\t2024-01-05 00:00:00\t1B\t5000\t\tFarm B\t1\t1\n"
              "result: 2\n");
    const std::string printed = temp.Write("loaded.txt", loaded);
    // After the load: a row imported into a new slot, and slot 1 given another individual.
    Sql("INSERT INTO LIVESTOCK (LS_INDEX, LS_INDIVIDUALNO, LS_TRANSMITSTATE) VALUES (4, 'KR0004', 1);"
        "UPDATE LIVESTOCK SET LS_INDIVIDUALNO = 'KR0009' WHERE LS_INDEX = 1;");
    EXPECT_EQ(Scheduler({"mark-livestock", printed}), scheduler::kExitPartial) << err.str();
    EXPECT_EQ(out.str(), "result: 1\n");
    EXPECT_NE(err.str().find("line 1 (LS_INDEX 1, KR0001) not marked"), std::string::npos) << err.str();
    EXPECT_EQ(Rows("SELECT LS_INDEX, LS_INDIVIDUALNO, LS_TRANSMITSTATE FROM LIVESTOCK ORDER BY LS_INDEX"),
              (std::vector<std::string>{"1|KR0009|1", "2|KR0002|4", "3|KR0003|4", "4|KR0004|1"}));
    // Marked once: the same rows again mark nothing more.
    EXPECT_EQ(Scheduler({"mark-livestock", printed}), scheduler::kExitPartial);
    EXPECT_EQ(out.str(), "result: 0\n");
    EXPECT_NE(err.str().find("line 2 (LS_INDEX 2, KR0002) not marked"), std::string::npos) << err.str();
    ASSERT_EQ(Scheduler({"load-livestock"}), 0);
    EXPECT_EQ(out.str(), "1\tKR0009\t1\tHanwoo\tHanul abattoir\t2024-01-05 00:00:00\t1++A\t1500\tr\tGreen "
                         "farm\t3\t2\n4\tKR0004\t\t\t\t\t\t\t\t\t\t\nresult: 2\n");
    // The rows printed now (a text empty in the table among them) are marked whole.
    ASSERT_EQ(Scheduler({"mark-livestock", temp.Write("loaded2.txt", out.str())}), 0) << err.str();
    EXPECT_EQ(out.str(), "result: 2\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM LIVESTOCK WHERE LS_TRANSMITSTATE = 1"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(Scheduler({"mark-livestock", temp.Path("none.txt")}), scheduler::kExitNoInput);
    for (const std::vector<std::string>& c : {std::vector<std::string>{"mark-livestock", "a", "b"},
                                              {"load-livestock", "1"},
                                              {"load-dates", "1"},
                                              {"mark-dates"},
                                              {"mark-dates", "24 3 5 0 0 0"},
                                              {"mark-dates", "24 3 5 0 0 0", "24 3 5 14 7 x"}})
        EXPECT_EQ(Scheduler(c), scheduler::kExitUsage) << ::testing::PrintToString(c);

    ASSERT_EQ(Scheduler({"load-dates"}), 0) << err.str();
    EXPECT_EQ(out.str(), "sale date: 24 3 5 0 0 0\nsystem date: 24 3 5 14 7 9\nresult: 1\n");
    // A sale date imported after the load is not marked with the dates loaded.
    Sql("UPDATE DATE_INFO SET SALE_DATE = '2024-03-06 00:00:00';");
    EXPECT_EQ(Scheduler({"mark-dates", "24 3 5 0 0 0", "24 3 5 14 7 9"}), scheduler::kExitPartial);
    EXPECT_EQ(out.str(), "result: 0\n");
    EXPECT_NE(err.str().find("not the ones named; nothing marked"), std::string::npos) << err.str();
    EXPECT_EQ(Rows("SELECT SEND_FLAG FROM DATE_INFO"), std::vector<std::string>{"1"});
    ASSERT_EQ(Scheduler({"mark-dates", "24 3 6 0 0 0", "24 3 5 14 7 9"}), 0) << err.str();
    EXPECT_EQ(out.str(), "result: 1\n");
    EXPECT_EQ(Rows("SELECT SEND_FLAG FROM DATE_INFO"), std::vector<std::string>{"4"});
    ASSERT_EQ(Scheduler({"load-dates"}), 0);
    EXPECT_EQ(out.str(), "result: 0\n");
}

// The category ids of each scale: of the scales named, or of the local scale list.
TEST_F(DemoJobs, CategoriesOfEachScale)
{
    Sql("DELETE FROM TbScale_Category; DELETE FROM SCALE_LIST;"
        "INSERT INTO TbScale_Category (Scale_Ip, Category1_ID, Category2_ID, Category3_ID) VALUES "
        "('127.0.0.1', 1, 2, 3), ('127.0.0.1', 4, 5, 6), ('127.0.0.2', 7, 8, 9);"
        "INSERT INTO SCALE_LIST (SCALE_NAME, SCALE_IP, SCALE_PORT) VALUES ('Counter 1', '127.0.0.1', "
        "20304);");
    ASSERT_EQ(Scheduler({"load-categories", "127.0.0.2", "127.0.0.3"}), 0) << err.str();
    EXPECT_EQ(out.str(), "127.0.0.2\t7\t8\t9\nresult: 1\n");
    ASSERT_EQ(Scheduler({"load-categories"}), 0) << err.str();
    EXPECT_EQ(out.str(), "127.0.0.1\t1\t2\t3\n127.0.0.1\t4\t5\t6\nresult: 1\n");
}

// A run that does not do its job exits other than 0 with a message on standard error: 69 when it
// could not start (the demo's server does not answer here, no uploader in the work folder), 66 for
// a file that is not there, 64 for a copy job type that is none, 78 for a server not set; a job that
// ran prints a result that tells success from refusal. "Nothing to send" stays 0.
TEST_F(DemoJobs, ExitCodesTellAJobNotDone)
{
    fs::create_directories(work + "/Queue");
    const std::string dataFile = temp.Write("work/Queue/ZEV_110305120000.DAT", "H1,\"a\";\r\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"server-sync"}, scheduler::kExitUnavailable, "server-sync: the server 127.0.0.1 does not answer"},
        {{"sync-job", "A", "1"},
         scheduler::kExitUnavailable,
         "sync-job A: the server 127.0.0.1 does not answer"},
        {{"sync-job", "C"}, scheduler::kExitUnavailable, "sync-job C: the server 127.0.0.1 does not answer"},
        {{"extra-sync"}, scheduler::kExitUnavailable, "extra-sync: the server 127.0.0.1 does not answer"},
        {{"report-realtime"}, scheduler::kExitUnavailable, "report-realtime: the server 127.0.0.1 does not"},
        {{"report-upload"}, scheduler::kExitUnavailable, "report-upload: the server 127.0.0.1 does not"},
        {{"sync-store-files"}, scheduler::kExitConfig, "no address of the store file server is set"},
        {{"sync-job", "A", "3"}, scheduler::kExitUsage, "wrong arguments for sync-job"},
        {{"make-data-file", "NOSUCH.TXT"}, scheduler::kExitNoInput, "NOSUCH.TXT is no user file"},
        {{"run-upload", work + "/Queue/NONE.DAT"}, scheduler::kExitNoInput, "run-upload: no data file"},
        {{"run-upload", dataFile}, scheduler::kExitUnavailable, "run-upload: no uploader"},
        {{"run-upload"}, scheduler::kExitUnavailable, "run-upload: no uploader"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scheduler(c.args), c.code) << ::testing::PrintToString(c.args) << err.str();
        EXPECT_EQ(out.str(), "") << ::testing::PrintToString(c.args);
        EXPECT_NE(err.str().find(c.message), std::string::npos)
            << ::testing::PrintToString(c.args) << err.str();
    }
    EXPECT_TRUE(fs::exists(dataFile)); // not sent, so still queued
    // Nothing queued is nothing to do.
    fs::remove(dataFile);
    EXPECT_EQ(Scheduler({"run-upload"}), 0) << err.str();
}

// A database that does not open ends the run as one that could not start (69), with the reason and
// no result line: the server's, for the server synchronisation and every copy job (the server's
// port is 0, so the reachability check answers and the failure is met where the database is
// opened), and the local one, for receive. Nothing is marked as sent.
TEST_F(DemoJobs, ADatabaseThatDoesNotOpenIsARunThatCouldNotStart)
{
    const std::string cfgPath = work + "/Config/Scheduler.cfg";
    std::string cfg = nvtest::ReadFile(cfgPath);
    const std::string key = "PP_ITEM_SERVERDBCONNECT=";
    const std::size_t at = cfg.find("\n" + key);
    ASSERT_NE(at, std::string::npos);
    cfg.insert(at + 1 + key.size(),
               "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + temp.Path("nowhere/SERVER.MDB") + ";");
    temp.Write("work/Config/Scheduler.cfg", cfg);
    plat::Ini::ClearCache();
    const std::string waiting = "SELECT SYNC_KIND, SYNC_SEND FROM SYNC_OUT ORDER BY SYNC_KIND";
    Sql("DELETE FROM SYNC_OUT; INSERT INTO SYNC_OUT (SYNC_KIND, SYNC_DEPT, SYNC_PLU, SYNC_TEXT, SYNC_VALUE, "
        "SYNC_SEND) VALUES (1, 1, 1, 'a', 1, 1), (2, 1, 1, 'a', 1, 1), (3, 1, 1, 'a', 1, 1), "
        "(4, 1, 1, 'a', 1, 1);");
    const std::vector<std::string> before = Rows(waiting);
    ASSERT_EQ(before.size(), 4u);
    JobPlatform answering = MakeSystemJobPlatform();
    answering.checkIp = [](int, const std::string&, std::uint16_t) { return 1; };
    const std::vector<std::vector<std::string>> jobs = {
        {"server-sync"},   {"sync-job", "A", "1"}, {"sync-job", "A", "2"}, {"sync-job", "B"},
        {"sync-job", "C"}, {"sync-job", "D"},      {"sync-job", "E"}};
    for (const std::vector<std::string>& job : jobs) {
        SCOPED_TRACE(::testing::PrintToString(job));
        std::vector<std::string> args = {"--workdir", work};
        args.insert(args.end(), job.begin(), job.end());
        out.str("");
        err.str("");
        EXPECT_EQ(scheduler::Run(args, answering, out, err), scheduler::kExitUnavailable)
            << out.str() << err.str();
        EXPECT_EQ(out.str(), "");
        // "<job>: the database does not open" (the copy jobs A and B: "the server's database").
        const std::string name = job[0] + (job.size() > 1 ? " " + job[1] : std::string());
        EXPECT_TRUE(err.str().find(name + ": the database does not open") != std::string::npos ||
                    err.str().find(name + ": the server's database does not open") != std::string::npos)
            << err.str();
        EXPECT_EQ(Rows(waiting), before);
    }
    // The local database missing: receive could not start.
    jobtest::Block block;
    block.Add(jobtest::Sale(11));
    const std::string file = temp.Write("sale.blk", block.FileBytes());
    fs::remove(db);
    EXPECT_EQ(Scheduler({"receive", "10.0.0.6,1", "H", file}), scheduler::kExitUnavailable) << out.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("receive: the database does not open"), std::string::npos) << err.str();
}

// A report block stored in part (a record the database refuses) exits 3; the rest sent again
// finishes it with 0.
TEST_F(DemoJobs, ReceiveStoredInPartExitsPartial)
{
    Sql(kLivestock);
    jobtest::Block block;
    block.Add(Sold("KR0001", 100)).Add(Sold("KR0002", 100));
    const std::string file = temp.Write("report.blk", block.FileBytes());
    // The second record's insert fails.
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON REPORT_REALTIME WHEN (SELECT COUNT(*) FROM REPORT_REALTIME) "
        "= 1 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(Scheduler({"receive", "10.0.0.5,1", "E", file}), scheduler::kExitPartial) << err.str();
    EXPECT_EQ(out.str(), "result: 1\n");
    Sql("DROP TRIGGER refuse;");
    jobtest::Block rest;
    rest.Add(Sold("KR0002", 100));
    EXPECT_EQ(Scheduler({"receive", "10.0.0.5,1", "E", temp.Write("rest.blk", rest.FileBytes())}), 0)
        << err.str();
    EXPECT_EQ(out.str(), "result: 1\n");
}

// A report block sent again stores none of its records a second time and lowers no weight twice;
// sent again after a partial store, it stores its rest.
TEST_F(DemoJobs, ReportRecordsStoredAreNotStoredAgain)
{
    Sql(kLivestock);
    jobtest::Block block;
    block.Add(Sold("KR0002", 100)).Add(Sold("KR0002", 200)).Add(Sold("KR0003", 300));
    const std::string file = temp.Write("report.blk", block.FileBytes());
    const std::string remain =
        "SELECT LS_REMAIN_WEIGHT FROM LIVESTOCK WHERE LS_INDEX IN (2, 3) ORDER BY LS_INDEX";
    // The third record's insert fails: two stored.
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON REPORT_REALTIME WHEN (SELECT COUNT(*) FROM REPORT_REALTIME) "
        "= 2 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(Scheduler({"receive", "10.0.0.5,1", "E", file}), scheduler::kExitPartial) << err.str();
    EXPECT_EQ(out.str(), "result: 2\n");
    EXPECT_EQ(Rows(remain), (std::vector<std::string>{"4700", "900"}));
    Sql("DROP TRIGGER refuse;");
    // The whole block again, as the scale sends it: only its rest is stored and lowers its weight.
    EXPECT_EQ(Scheduler({"receive", "10.0.0.5,1", "E", file}), 0) << err.str();
    EXPECT_EQ(out.str(), "result: 1\n");
    EXPECT_EQ(Rows(remain), (std::vector<std::string>{"4700", "600"}));
    // And once more: nothing new.
    EXPECT_EQ(Scheduler({"receive", "10.0.0.5,1", "E", file}), 0) << err.str();
    EXPECT_EQ(out.str(), "result: 0\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM REPORT_REALTIME"), std::vector<std::string>{"3"});
    EXPECT_EQ(Rows(remain), (std::vector<std::string>{"4700", "600"}));
}

// A sale block received twice stores its records once; stored in part, the whole block sent again
// stores its rest. A scale's address is one scale however it is spelt (with its port after ',' or
// ':', its numbers zero-padded): a report block under each spelling is stored, and lowers its
// weight, once. A record noted under the address as it came before (the whole text) is still
// known.
TEST_F(DemoJobs, ReceivedRecordsAreStoredOncePerScale)
{
    Sql(kLivestock);
    const std::string sales = "SELECT COUNT(*) FROM PLU_HISTORY1";
    jobtest::Block saleBlock;
    saleBlock.Add(jobtest::Sale(11)).Add(jobtest::Sale(12)).Add(jobtest::Sale(13));
    const std::string saleFile = temp.Write("sale.blk", saleBlock.FileBytes());
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON PLU_HISTORY1 WHEN (SELECT COUNT(*) FROM PLU_HISTORY1) = 2 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(Scheduler({"receive", "127.0.53.2,20304", "H", saleFile}), scheduler::kExitPartial)
        << err.str();
    EXPECT_EQ(out.str(), "result: 2\n");
    Sql("DROP TRIGGER refuse;");
    struct Case {
        const char* address;
        int stored; // records stored by this run
    };
    for (const Case& c : {Case{"127.0.53.2,20304", 1}, Case{"127.0.53.2,20304", 0}, Case{"127.0.53.2", 0},
                          Case{"127.0.53.2:20304", 0}, Case{"127.000.053.002,20304", 0}}) {
        EXPECT_EQ(Scheduler({"receive", c.address, "H", saleFile}), 0) << c.address << err.str();
        EXPECT_EQ(out.str(), "result: " + std::to_string(c.stored) + "\n") << c.address;
    }
    EXPECT_EQ(Rows(sales), std::vector<std::string>{"3"});
    // Another scale's block of the same bytes is its own.
    EXPECT_EQ(Scheduler({"receive", "127.0.53.3,20304", "H", saleFile}), 0) << err.str();
    EXPECT_EQ(Rows(sales), std::vector<std::string>{"6"});

    jobtest::Block reportBlock;
    reportBlock.Add(Sold("KR0002", 100));
    const std::string reportFile = temp.Write("report.blk", reportBlock.FileBytes());
    for (const Case& c : {Case{"127.0.53.2", 1}, Case{"127.0.53.2,20304", 0}, Case{"127.0.53.2:20304", 0},
                          Case{"127.00.53.02:020304", 0}}) {
        EXPECT_EQ(Scheduler({"receive", c.address, "E", reportFile}), 0) << c.address << err.str();
        EXPECT_EQ(out.str(), "result: " + std::to_string(c.stored) + "\n") << c.address;
    }
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM REPORT_REALTIME"), std::vector<std::string>{"1"});
    EXPECT_EQ(Rows("SELECT LS_REMAIN_WEIGHT FROM LIVESTOCK WHERE LS_INDEX = 2"),
              std::vector<std::string>{"4900"});

    // A record noted before the addresses were taken in one spelling: its key over the whole text.
    jobtest::Block earlier;
    earlier.Add(Sold("KR0003", 50));
    const jobtest::RecordBuilder record = Sold("KR0003", 50);
    const std::vector<uint8_t>& bytes = record.Bytes();
    const std::string oldKey =
        "report " +
        CJobEngine::ContentKey(std::string("10.0.0.9,1") + '\0' + std::string(bytes.begin(), bytes.end())) +
        " 1";
    Sql("INSERT INTO RECEIVED_DONE (DONE_KEY, DONE_WHAT, DONE_DATE) VALUES ('" + oldKey +
        "', 'report record of 10.0.0.9,1', '2011-03-01 10:00:00');");
    EXPECT_EQ(Scheduler({"receive", "10.0.0.9,1", "E", temp.Write("earlier.blk", earlier.FileBytes())}), 0)
        << err.str();
    EXPECT_EQ(out.str(), "result: 0\n");
    EXPECT_EQ(Rows("SELECT LS_REMAIN_WEIGHT FROM LIVESTOCK WHERE LS_INDEX = 3"),
              std::vector<std::string>{"900"});
}

// run-upload with nothing queued says so.
TEST_F(DemoJobs, RunUploadWithNothingQueuedSaysSo)
{
    fs::create_directories(work + "/Queue");
    ASSERT_EQ(Scheduler({"run-upload"}), 0) << err.str();
    EXPECT_EQ(out.str(), "nothing to send: no data file in the queue Queue\nresult: 0\n");
}

// A database made before the store code: receive still stores, with an empty code; the schema
// update of the start-up check adds the column, and the code the shop fills in is used.
TEST_F(DemoJobs, StoreCodeAfterTheSchemaUpdateOfAnOlderDatabase)
{
    Sql("ALTER TABLE SHOP_STORE DROP COLUMN STORE_CODE;");
    jobtest::Block block;
    block.Add(Sold("", 0));
    const std::string file = temp.Write("report.blk", block.FileBytes());
    ASSERT_EQ(Scheduler({"receive", "10.0.0.5,1", "E", file}), 0) << err.str();
    EXPECT_EQ(out.str(), "result: 1\n") << err.str();
    EXPECT_EQ(Rows("SELECT RR_STORE_CODE FROM REPORT_REALTIME"), std::vector<std::string>{""});

    ASSERT_NE(OpenDatabase(db.c_str(), ""), 0);
    EXPECT_EQ(UpdateDatabase((std::string(NV_SOURCE_DIR) + "/resources/config/VrkSchema.txt").c_str(), 1), 1);
    CloseDatabase();
    Sql("UPDATE SHOP_STORE SET STORE_CODE = 'S77';");
    jobtest::Block next;
    next.Add(Sold("", 1)); // another record: one stored is not stored again
    ASSERT_EQ(Scheduler({"receive", "10.0.0.5,1", "E", temp.Write("next.blk", next.FileBytes())}), 0)
        << err.str();
    EXPECT_EQ(Rows("SELECT RR_STORE_CODE FROM REPORT_REALTIME ORDER BY rowid"),
              (std::vector<std::string>{"", "S77"}));
}

} // namespace
