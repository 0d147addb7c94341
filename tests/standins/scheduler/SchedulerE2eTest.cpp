// End to end: the demo work folder (resources/jobs-demo) with its server on the run's PostgreSQL
// cluster, made by nv_makedb's connection-text form; the Scheduler program's server-sync fills the
// backup database from the server and gives the local items the server's names and prices, and
// the copy jobs D and E fetch their rows. Without its settings the program says so and exits 78.
#include "tests/ado/PgCluster.h"
#include "tests/scheduler/job/JobFixture.h"
#include "tests/standins/scheduler/RunProgram.h"

#include <gtest/gtest.h>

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

TEST_F(SchedulerDemo, WithoutSettingsTheProgramSaysSo)
{
    const Ran ran = RunProgram({bin + "/Scheduler", "--workdir", temp.Path("empty"), "server-sync"});
    EXPECT_EQ(ran.code, 78);
    EXPECT_NE(ran.output.find("no Scheduler.cfg"), std::string::npos) << ran.output;
    EXPECT_EQ(ran.output.find("result:"), std::string::npos);
}

} // namespace
