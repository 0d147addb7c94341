// Server synchronisation and the scheduled copy jobs on SQLite databases (server, backup and
// local), with reachability faked by address: server choice, refusals, the after-backup copy,
// grid emptying, each copy job's writes and results, and the busy guard of the copy jobs.
#include "tests/scheduler/job/GridDefinitions.h"
#include "tests/scheduler/job/JobFixture.h"

namespace {

using jobtest::JobTest;

std::string PropertyRecords()
{
    std::string text;
    for (int id : {301024, 301025, 301028, 301034, 301038, 301163, 301164, 301165, 301166, 301167,
                   301168, 301169, 301170, 301171, 301177, 301178, 301179, 301180, 301181, 301185,
                   301186, 301187, 301188, 301189, 301190, 301191, 301192, 301206})
        text += "\"PP\",\"PI\"," + std::to_string(id) + ",0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"PP_ITEM_P" +
                std::to_string(id) + "\";\r\n";
    return text;
}

const char* kSrcRows = "INSERT INTO SRC VALUES (1, 1, 'Apple', 2.5, 2, 'a1', 'b1', 1, 3, 'c1', 'n', 'ab', 0);"
                       "INSERT INTO SRC VALUES (1, 2, 'Pear', 1, 5, 'a2', 'b2', 0, 3, 'c2', 'x', 'cd', 0);";

class JobSync : public JobTest {
protected:
    void SetUp() override
    {
        server = jobtest::MakeSqliteDb(temp.Path("server.db"), std::string(jobtest::kSrcSchema) + kSrcRows);
        server2 = jobtest::MakeSqliteDb(
            temp.Path("server2.db"),
            std::string(jobtest::kSrcSchema) +
                "INSERT INTO SRC VALUES (2, 9, 'Fig', 1, 0, '', '', 0, 0, 'c9', '', '', 0);");
        backup = jobtest::MakeSqliteDb(temp.Path("backup.db"), jobtest::kDstSchema);
        local = jobtest::MakeSqliteDb(temp.Path("local.db"),
                                      std::string(jobtest::kDstSchema) +
                                          "INSERT INTO DST VALUES (1, 2, 'local pear', 0, 0, '');" +
                                          jobtest::kSrcSchema + kSrcRows);
        config = jobtest::BaseConfig();
        Set("PP_ITEM_SERVERDBIP", "server1");
        Set("PP_ITEM_SERVERDBCONNECT", server);
        Set("PP_ITEM_SERVERDBIP2", "server2");
        Set("PP_ITEM_SERVERDBCONNECT2", server2);
        Set("PP_ITEM_SERVERDBQUERY", "413101");
        Set("PP_ITEM_LOCALDBIP", "local");
        Set("PP_ITEM_LOCALDBCONNECT", local);
        Set("PP_ITEM_LOCALDBPLUALLQUERY", "413107");
        Set("PP_ITEM_BACKUPDBIP", "backup");
        Set("PP_ITEM_BACKUPDBCONNECT", backup);
        Set("PP_ITEM_BACKUPDBQUERY", "413108");
        Set("PP_ITEM_BACKUPREADYQUERY", "413106");
        Reload();
    }
    void Set(const std::string& key, const std::string& value)
    {
        config = jobtest::WithKey(config, "PP_ASS_DBSETTING", key, value);
    }
    void Reload()
    {
        jobtest::DefinitionSet set;
        set.config = config;
        set.defines = std::string(jobtest::kGridColumns) + jobtest::kGridQueries + jobtest::kUnsentRowsQuery;
        set.properties = PropertyRecords();
        set.captions = "\"DC\",\"VC\",116089,0,0,\"DC_AFTER\",\"after\",\"after\";\r\n"
                       "\"DC\",\"VC\",116090,0,0,\"DC_SYNC\",\"sync\",\"sync\";\r\n"
                       "\"DC\",\"VC\",116106,0,0,\"DC_LOCAL\",\"to local\",\"to local\";\r\n";
        Load(set);
    }
    void Property(int id, const std::string& value) { ASSERT_TRUE(info->SetPropertyString(0, 0, id, value)); }
    void CopyJobProperties()
    {
        Property(301024, "server1");
        Property(301025, "5432");
        Property(301028, server);
        Property(301034, "local");
        Property(301038, local);
    }
    std::vector<std::string> Rows(const std::string& file, const std::string& sql)
    {
        return jobtest::SqliteRows(temp.Path(file), sql);
    }
    std::string config, server, server2, backup, local;
};

TEST_F(JobSync, PrimaryServerIntoBackup)
{
    answers["server1"] = 1;
    EXPECT_EQ(engine->RunServerDbSync(0), 1);
    // The ready statement fails (ignored); its keys pick local's name for PLU 2, the server's code
    // (401505 stored under 401111) for PLU 1.
    EXPECT_EQ(Rows("backup.db", "SELECT PLU, NAME FROM DST ORDER BY PLU"),
              (std::vector<std::string>{"1|c1", "2|local pear"}));
    EXPECT_EQ(checked, std::vector<std::string>{"server1:0"});
    EXPECT_EQ(status.texts.front(), "0:sync");
    EXPECT_EQ(engine->Grid(1)->GetRowCount(410001), 2); // no after-backup step: the grids stay
    EXPECT_EQ(engine->Grid(2)->GetRowCount(410001), 1);
    EXPECT_EQ(engine->IsBusy(), 0);
}

TEST_F(JobSync, RefusalsAndServerChoice)
{
    answers["server1"] = 1;
    engine->SetBusy();
    EXPECT_EQ(engine->RunServerDbSync(0), 0);
    engine->ClearBusy();
    info->SetUploaderRunning(1);
    EXPECT_EQ(engine->RunServerDbSync(0), 0);
    EXPECT_TRUE(checked.empty());
    ASSERT_EQ(info->ReadEnvironment(""), 1); // reading the settings clears the uploader flag
    EXPECT_EQ(engine->RunServerDbSync(0), 1);

    // Neither server answers.
    answers.clear();
    checked.clear();
    EXPECT_EQ(engine->RunServerDbSync(0), -2);
    EXPECT_EQ(checked, (std::vector<std::string>{"server1:0", "server2:0"}));

    // Only the secondary configured: the primary check is made with the empty address.
    Set("PP_ITEM_SERVERDBIP", "");
    Reload();
    answers["server2"] = 7;
    checked.clear();
    EXPECT_EQ(engine->RunServerDbSync(0), 1);
    EXPECT_EQ(checked, (std::vector<std::string>{":0", "server2:0"}));
    EXPECT_EQ(Rows("backup.db", "SELECT DEPT, PLU, NAME FROM DST WHERE PLU = 9"),
              std::vector<std::string>{"2|9|c9"});

    // An empty backup address: -2 even when a server answers.
    Set("PP_ITEM_BACKUPDBIP", "");
    Reload();
    answers["server1"] = 1;
    EXPECT_EQ(engine->RunServerDbSync(0), -2);
}

TEST_F(JobSync, NothingLoadedWritesNothing)
{
    answers["server1"] = 1;
    Set("PP_ITEM_SERVERDBCONNECT", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + temp.Path("none.db"));
    Reload();
    EXPECT_EQ(engine->RunServerDbSync(0), 0);
    EXPECT_FALSE(errors.empty());
    jobtest::MakeSqliteDb(temp.Path("server.db"), "DELETE FROM SRC;");
    Set("PP_ITEM_SERVERDBCONNECT", server);
    Reload();
    EXPECT_EQ(engine->RunServerDbSync(0), 0);
    EXPECT_TRUE(Rows("backup.db", "SELECT * FROM DST").empty());
    EXPECT_EQ(engine->IsBusy(), 0);
}

TEST_F(JobSync, AfterBackupCopyEmptiesTheGrids)
{
    Set("PP_ITEM_BACKUPAFTERDBIP", "local"); // matches the local address: the local connection
    Set("PP_ITEM_BACKUPAFTERQUERY", "413108");
    Reload();
    answers["server1"] = 1;
    EXPECT_EQ(engine->RunServerDbSync(0), 1);
    EXPECT_TRUE(Rows("local.db", "SELECT PLU FROM DST WHERE PLU = 1").empty()); // local did not answer
    EXPECT_EQ(engine->Grid(1)->GetRowCount(410001), -1);
    EXPECT_EQ(engine->Grid(2)->GetRowCount(410001), -1);

    answers["local"] = 1;
    status.texts.clear();
    EXPECT_EQ(engine->RunServerDbSync(0), 1);
    EXPECT_EQ(Rows("local.db", "SELECT PLU, NAME FROM DST ORDER BY PLU"),
              (std::vector<std::string>{"1|c1", "2|local pear"})); // PLU 2 exists: its insert rolled back
    EXPECT_NE(std::find(status.texts.begin(), status.texts.end(), "0:after"), status.texts.end());
}

TEST_F(JobSync, CopyJobAMarksWhatTheServerTook)
{
    answers["server1"] = 1;
    CopyJobProperties();
    jobtest::MakeSqliteDb(temp.Path("server.db"), jobtest::kDstSchema);
    Property(301163, "413101");
    Property(301164, "413102");
    Property(301165, "413105");
    Property(301166, "413101");
    Property(301167, "413102");
    Property(301168, "413105");
    Property(301206, "413109");
    EXPECT_EQ(engine->SyncJobA(3, 0), -1);
    EXPECT_EQ(engine->SyncJobA(1, 0), -1);
    EXPECT_EQ(Rows("server.db", "SELECT PLU, NAME FROM DST ORDER BY PLU"),
              (std::vector<std::string>{"1|Apple", "2|Pear"}));
    EXPECT_EQ(Rows("local.db", "SELECT PLU, SENT FROM SRC ORDER BY PLU"),
              (std::vector<std::string>{"1|1", "2|1"}));
    EXPECT_EQ(engine->Grid(3)->GetRowCount(410001), -1);
    // Type 2 runs the closing statement as well (on a server of its own, which takes the rows).
    Property(301028, jobtest::MakeSqliteDb(temp.Path("server-a2.db"), jobtest::kDstSchema));
    EXPECT_EQ(engine->SyncJobA(2, 0), -1);
    EXPECT_EQ(Rows("local.db", "SELECT PLU, SENT FROM SRC ORDER BY PLU"),
              (std::vector<std::string>{"1|2", "2|2"}));
}

TEST_F(JobSync, CopyJobsBAndC)
{
    answers["server1"] = 1;
    CopyJobProperties();
    jobtest::MakeSqliteDb(temp.Path("server.db"), jobtest::kDstSchema);
    Property(301169, "413101");
    Property(301170, "413102");
    Property(301171, "413105");
    EXPECT_EQ(engine->SyncJobB(0, 0), 2);
    EXPECT_EQ(Rows("local.db", "SELECT SENT FROM SRC"), (std::vector<std::string>{"1", "1"}));
    Property(301170, "0");
    EXPECT_EQ(engine->SyncJobB(0, 0), -1); // the write could not start; no mark
    Property(301169, "0");
    EXPECT_EQ(engine->SyncJobB(0, 0), 0);

    Property(301177, "413101");
    Property(301178, "413104");
    Property(301179, "413102");
    Property(301180, "413103");
    Property(301181, "413105");
    jobtest::MakeSqliteDb(temp.Path("local.db"), "UPDATE SRC SET NAME = 'Quince', SENT = 0 WHERE PLU = 2;");
    EXPECT_EQ(engine->SyncJobC(0), 1); // both rows exist: updated
    EXPECT_EQ(Rows("server.db", "SELECT PLU, NAME FROM DST ORDER BY PLU"),
              (std::vector<std::string>{"1|Apple", "2|Quince"}));
    EXPECT_EQ(engine->Grid(5)->GetRowCount(410001), -1);
    // A first write that cannot start (no insert or update query) wrote nothing: 0, not "done".
    Property(301179, "0");
    Property(301180, "0");
    EXPECT_EQ(engine->SyncJobC(0), 0);

    // Unreachable: nothing opened.
    answers.clear();
    EXPECT_EQ(engine->SyncJobC(0), 0);
    EXPECT_EQ(engine->SyncJobA(1, 0), -1);
    EXPECT_EQ(engine->SyncJobB(0, 0), 0);
    EXPECT_TRUE(errors.empty());
}

// A copy job killed at any step and run again leaves every row on the server once and every row
// marked: 1,100 rows (batches of 500), two of them of equal values (both are sent). The kill points:
// inside a batch, after a batch reached the server but before its marks, before a recorded batch's
// server commit, after a batch's marks.
TEST_F(JobSync, CopyJobsKilledMidwayLeaveEachRowOnceOnTheServer)
{
    for (const char* job : {"A", "B"}) {
        SCOPED_TRACE(job);
        answers["server1"] = 1;
        CopyJobProperties();
        const std::string server = std::string("server") + job + ".db";
        const std::string local = std::string("local") + job + ".db";
        // The server's table takes equal rows (sales are such): no key keeps a second copy out.
        Property(301028, jobtest::MakeSqliteDb(temp.Path(server),
                                               "CREATE TABLE DST (DEPT INTEGER, PLU INTEGER, NAME TEXT, "
                                               "PRICE REAL, ONE INTEGER, SHORTV TEXT);"));
        Property(301038, jobtest::MakeSqliteDb(temp.Path(local),
                                               std::string(jobtest::kSrcSchema) + jobtest::kManySrcRows));
        for (int id : {301163, 301166, 301169})
            Property(id, "413111"); // the rows not yet sent
        for (int id : {301164, 301167, 301170})
            Property(id, "413102");
        for (int id : {301165, 301168, 301171})
            Property(id, "413105");
        auto run = [job](CJobEngine& e) { std::string(job) == "A" ? e.SyncJobA(1, 0) : e.SyncJobB(0, 0); };
        // Status texts: one per row loaded, then one per row sent, "sync" before each batch's
        // server commit, "after" before its marks, "" at the end. Each kill: {rows not yet sent
        // (loaded), the text after the load}.
        const std::pair<int, int> kills[] = {{1100, 250}, {1100, 502}, {600, 501}, {600, 602}, {100, 101}};
        for (const auto& [loaded, nth] : kills)
            EXPECT_TRUE(RunKilledAt(loaded + nth, run)) << loaded << " + " << nth;
        run(*engine);
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(Rows(server, "SELECT COUNT(*), COUNT(DISTINCT PLU) FROM DST"),
                  std::vector<std::string>{"1100|1099"});
        EXPECT_EQ(Rows(server, "SELECT COUNT(*) FROM DST WHERE PLU = 7"), std::vector<std::string>{"2"});
        EXPECT_EQ(Rows(local, "SELECT COUNT(*) FROM SRC WHERE SENT = 1"), std::vector<std::string>{"1100"});
    }
}

TEST_F(JobSync, CopyJobsRefuseWhileAnotherRuns)
{
    answers["server1"] = 1;
    CopyJobProperties();
    Property(CJobEngine::kSyncJobDLoadQuery, "413101");
    Property(301186, "413102");
    engine->SetBusy();
    EXPECT_EQ(engine->SyncJobD(0), 0);
    EXPECT_EQ(Rows("local.db", "SELECT PLU FROM DST ORDER BY PLU"), std::vector<std::string>{"2"});
    engine->ClearBusy();
    EXPECT_EQ(engine->SyncJobD(0), 1);
    EXPECT_EQ(Rows("local.db", "SELECT PLU FROM DST ORDER BY PLU"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(JobSync, ExtraSyncSumsDAndE)
{
    answers["server1"] = 1;
    CopyJobProperties();
    for (int base : {CJobEngine::kSyncJobDLoadQuery, 301188})
        Property(base, "413101");
    for (int id : {301185, 301189})
        Property(id, "413104");
    for (int id : {301186, 301190})
        Property(id, "413102");
    for (int id : {301187, 301191})
        Property(id, "413103");
    status.texts.clear();
    EXPECT_EQ(engine->RunExtraSyncJobs(0), 2);
    EXPECT_EQ(Rows("local.db", "SELECT PLU, NAME FROM DST ORDER BY PLU"),
              (std::vector<std::string>{"1|Apple", "2|Pear"}));
    EXPECT_NE(std::find(status.texts.begin(), status.texts.end(), "0:to local"), status.texts.end());
    Property(301188, "0");
    EXPECT_EQ(engine->RunExtraSyncJobs(0), 1);
    answers.clear();
    EXPECT_EQ(engine->RunExtraSyncJobs(0), 0);
    EXPECT_EQ(CJobEngine::IgnoreVariant(Variant(), 1, 2), 0);
}

} // namespace
