// The job engine against PostgreSQL: the grid writers into a server table (a failing ready
// statement inside the row's transaction is undone alone), the server synchronisation with the
// server on PostgreSQL and the local and backup databases on SQLite, the store record read from
// PostgreSQL, server status rows and transmission-log rows in a PostgreSQL local database, and the
// rows a data-file job writes into a create-after database on PostgreSQL.
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/ado/AdoBackend.h"
#include "tests/ado/PgCluster.h"
#include "tests/scheduler/job/GridDefinitions.h"
#include "tests/scheduler/job/ImportFixture.h"
#include "tests/scheduler/job/JobFixture.h"

namespace {

using jobtest::JobTest;

const char* kPgSrc =
    "CREATE TABLE SRC (DEPT INTEGER, PLU INTEGER, NAME TEXT, PRICE DOUBLE PRECISION, KIND INTEGER, "
    "P1 TEXT, P2 TEXT, ST1 INTEGER, ST2 INTEGER, CODE TEXT, NOTE TEXT, SHORTV TEXT, "
    "SENT INTEGER DEFAULT 0);"
    "INSERT INTO SRC VALUES (1, 1, 'Apple', 2.5, 2, 'a1', 'b1', 1, 3, 'c1', 'n', 'ab', 0);"
    "INSERT INTO SRC VALUES (1, 2, 'Pear''s', 1, 5, 'a2', 'b2', 0, 3, 'c2', 'x', 'cd', 0);"
    "INSERT INTO SRC VALUES (1, 3, 'bad', 3, 1, 'a3', 'b3', 2, 1, 'c3', '', 'ok', 0);";
const char* kPgDst = "CREATE TABLE DST (DEPT INTEGER, PLU INTEGER, NAME TEXT NOT NULL CHECK (NAME <> 'bad'), "
                     "PRICE DOUBLE PRECISION, ONE INTEGER, SHORTV TEXT, PRIMARY KEY (DEPT, PLU));";

class JobPg : public JobTest {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(ReadPgCluster(cluster, error)) << error;
        pg = std::make_unique<PgScratchDatabase>(cluster);
        ASSERT_TRUE(pg->Exec(std::string(kPgSrc) + kPgDst, &error)) << error;
    }
    void LoadSet(const std::string& config, const std::string& extraDefines = {},
                 const std::string& properties = {})
    {
        jobtest::DefinitionSet set;
        set.config = config;
        set.defines = std::string(jobtest::kGridColumns) + jobtest::kGridQueries + extraDefines;
        set.properties = properties;
        Load(set);
    }
    std::string PgRows(const std::string& sql)
    {
        CADODatabase db(false);
        if (!db.Open(pg->ConnectionText()))
            return "<no connection>";
        CADORecordset rs(&db, false);
        if (!rs.Open(sql))
            return "<failed>";
        return rs.GetRecordCount() == 0 ? "" : rs.GetString(",", ";");
    }
    PgCluster cluster;
    std::unique_ptr<PgScratchDatabase> pg;
};

TEST_F(JobPg, GridWritersOnTheServer)
{
    LoadSet(jobtest::BaseConfig());
    ASSERT_EQ(engine->LoadGridFromDb("server", pg->ConnectionText(), 413101, 0, engine->Grid(5)), 3);
    EXPECT_EQ(
        engine->WriteGridToDb("server", pg->ConnectionText(), engine->Grid(5), 413102, 413103, 413104, 0, 0),
        3);
    EXPECT_EQ(PgRows("SELECT PLU, NAME, ONE, SHORTV FROM DST ORDER BY PLU"), "1,Apple,1,ab;2,Pear's,1,cd;");
    std::string v;
    engine->Grid(5)->GetValue(410001, 2, 231004, v);
    EXPECT_EQ(v, "0"); // the 'bad' row rolled back alone
    // Again: the check finds the rows, so they are updated.
    pg->Exec("UPDATE DST SET NAME = 'old'");
    EXPECT_EQ(
        engine->WriteGridToDb("server", pg->ConnectionText(), engine->Grid(5), 413102, 413103, 413104, 0, 0),
        3);
    EXPECT_EQ(PgRows("SELECT PLU, NAME FROM DST ORDER BY PLU"), "1,Apple;2,Pear's;");

    // The ready statement fails on every row (no such table); under its own savepoint it leaves
    // the row's transaction usable, so the main statements commit.
    pg->Exec("DELETE FROM DST");
    ASSERT_EQ(engine->LoadGridFromDb("server", pg->ConnectionText(), 413101, 0, engine->Grid(1)), 3);
    EXPECT_EQ(engine->UpdateDbFromGrid("backup", pg->ConnectionText(), 413102, 0, 413106, 0), 3);
    EXPECT_EQ(PgRows("SELECT PLU FROM DST ORDER BY PLU"), "1;2;");
}

TEST_F(JobPg, ServerSyncFromPostgreSql)
{
    const std::string backup = jobtest::MakeSqliteDb(temp.Path("backup.db"), jobtest::kDstSchema);
    const std::string local = jobtest::MakeSqliteDb(
        temp.Path("local.db"),
        std::string(jobtest::kDstSchema) + "INSERT INTO DST VALUES (1, 2, 'local pear', 0, 0, '');");
    std::string cfg = jobtest::BaseConfig();
    auto set = [&cfg](const std::string& key, const std::string& value) {
        cfg = jobtest::WithKey(cfg, "PP_ASS_DBSETTING", key, value);
    };
    set("PP_ITEM_SERVERDBIP", "127.0.0.1");
    set("PP_ITEM_SERVERDBCONNECT", pg->ConnectionText());
    set("PP_ITEM_SERVERDBQUERY", "413101");
    set("PP_ITEM_LOCALDBIP", "local");
    set("PP_ITEM_LOCALDBCONNECT", local);
    set("PP_ITEM_LOCALDBPLUALLQUERY", "413107");
    set("PP_ITEM_BACKUPDBIP", "backup");
    set("PP_ITEM_BACKUPDBCONNECT", backup);
    set("PP_ITEM_BACKUPDBQUERY", "413108");
    set("PP_ITEM_BACKUPREADYQUERY", "413106");
    LoadSet(cfg);
    answers["127.0.0.1"] = 1;
    EXPECT_EQ(engine->RunServerDbSync(0), 1);
    EXPECT_EQ(jobtest::SqliteRows(temp.Path("backup.db"), "SELECT PLU, NAME FROM DST ORDER BY PLU"),
              (std::vector<std::string>{"1|c1", "2|local pear", "3|c3"}));
}

// A server sending rows no row of ours holds: a row of more than 1 MiB, and a text wider than the
// local column of its name, are left out as they arrive (taken a row at a time) and named; the
// other rows load.
TEST_F(JobPg, RowsPastTheBoundsAreLeftOutAndNamed)
{
    temp.Write("program/Config/VrkSchema.txt",
               "TABLE DST\n  SHORTV VARCHAR(4)\nTABLE OTHER\n  SHORTV VARCHAR(9)\n");
    ASSERT_TRUE(
        pg->Exec("INSERT INTO SRC VALUES (1, 4, repeat('x', 2000000), 1, 1, 'a4', 'b4', 1, 1, 'c4', "
                 "'', 'ok', 0);"
                 "INSERT INTO SRC VALUES (1, 5, 'wide', 1, 1, 'a5', 'b5', 1, 1, 'c5', '', 'abcdé', 0);"
                 "INSERT INTO SRC VALUES (1, 6, 'fits', 1, 1, 'a6', 'b6', 1, 1, 'c6', '', 'abcé', 0);"));
    LoadSet(jobtest::BaseConfig());
    errors.clear();
    ASSERT_EQ(engine->LoadGridFromDb("server", pg->ConnectionText(), 413101, 0, engine->Grid(1)), 4);
    std::vector<std::string> plus;
    for (int row = 0; row < 4; ++row) {
        std::string v;
        engine->Grid(1)->GetValue(410001, row, 401002, v);
        plus.push_back(v);
    }
    EXPECT_EQ(plus, (std::vector<std::string>{"1", "2", "3", "6"}));
    ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("(dept 1, plu 4) has 2000"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("more than the 1048576 a row may have: it is left out"), std::string::npos)
        << errors[0];
    EXPECT_NE(
        errors[1].find(
            "(dept 1, plu 5) has a text of 5 characters in shortv, wider than the 4 of the local column"),
        std::string::npos)
        << errors[1];

    // The same inside a transaction (the statement's round trip then carries its savepoint too).
    std::vector<std::string> refused;
    AdoRowBounds bounds;
    bounds.maxRowBytes = CJobEngine::kMaxRowBytes;
    bounds.textWidths = {{"SHORTV", 4}};
    bounds.refused = [&refused](const std::string& why) { refused.push_back(why); };
    CADODatabase db(false);
    ASSERT_TRUE(db.Open(pg->ConnectionText()));
    db.SetRowBounds(bounds);
    db.BeginTrans();
    CADORecordset rs(&db, false);
    ASSERT_TRUE(rs.Open("SELECT PLU, SHORTV FROM SRC ORDER BY PLU"));
    EXPECT_EQ(rs.GetString(",", ";"), "1,ab;2,cd;3,ok;4,ok;6,abcé;"); // row 4 without its long name
    rs.Close();
    db.CommitTrans();
    EXPECT_EQ(refused.size(), 1u) << ::testing::PrintToString(refused);
}

TEST_F(JobPg, StoreRecordFromPostgreSql)
{
    pg->Exec("CREATE TABLE STORE (STORE_NO TEXT, STORE_NAME TEXT, STORE_CODE TEXT);"
             "INSERT INTO STORE VALUES ('0042', 'Main street', 'S01');");
    const std::string store =
        "\"DT\",\"LQ\",413022,0,0,\"DT_LQ_STORE\","
        "\"SELECT \",0,0,0,0,\"FIX\",\"\",\"\","
        "\"%s\",0,410017,402431,0,\"OUT\",\"STORE_NO\",\", \","
        "\"%s\",0,410017,402432,0,\"OUT\",\"STORE_NAME\",\", \","
        "\"%s\",0,410017,402435,0,\"OUT\",\"STORE_CODE\",\" FROM STORE WHERE STORE_CODE <> \","
        "\"'%s'\",0,410001,401110,0,\"IN\",\"\",\"\";\r\n";
    const std::string props =
        "\"PP\",\"PI\",301038,0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"PP_ITEM_LOCALDBCONNECT\";\r\n";
    LoadSet(jobtest::BaseConfig(), store, props);
    ASSERT_TRUE(info->SetPropertyString(0, 0, 301038, pg->ConnectionText()));
    info->LoadStoreInfo(2);
    EXPECT_EQ(info->GetStoreInfo().number, 42);
    EXPECT_STREQ(info->GetStoreInfo().text1, "Main street");
    EXPECT_STREQ(info->GetStoreInfo().storeCode, "S01");
}

// The statistics table behind the owner "dbo": the dialect step drops the owner, so the rows land
// in the server's table of that name in the default schema.
TEST_F(JobPg, StatisticsBehindAnOwnerPrefix)
{
    ASSERT_TRUE(pg->Exec("CREATE TABLE CHECK_SCALE (STR_CODE VARCHAR(12), SALE_DATE VARCHAR(8), "
                         "JOB_FLAG VARCHAR(1), SCALE_CNT INTEGER);"));
    const std::string local = jobtest::MakeSqliteDb(
        temp.Path("local.db"),
        "CREATE TABLE REPORT_REALTIME (REPORT_REALTIME_DATE DATETIME, REPORT_REALTIME_SEND INTEGER);"
        "INSERT INTO REPORT_REALTIME VALUES ('2024-03-05 10:00:00', 1), ('2024-03-05 11:00:00', 1);"
        "CREATE TABLE PLU_HISTORY1 (UPLOAD_FLAG INTEGER); INSERT INTO PLU_HISTORY1 VALUES (1);"
        "CREATE TABLE PLU_HISTORY2 (UPLOAD_FLAG INTEGER, PRICECHANGE INTEGER);"
        "CREATE TABLE PLU_DATA (ID120 INTEGER);");
    std::string props;
    for (int id : {301024, 301025, 301028, 301038, 301197})
        props += "\"PP\",\"PI\"," + std::to_string(id) + ",0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"PP_ITEM_P" +
                 std::to_string(id) + "\";\r\n";
    LoadSet(jobtest::BaseConfig(), {}, props);
    for (const auto& [id, value] : {std::pair<int, std::string>{301024, "server"},
                                    {301028, pg->ConnectionText()},
                                    {301038, local},
                                    {301197, "dbo"}})
        ASSERT_TRUE(info->SetPropertyString(0, 0, id, value));
    answers["server"] = 1;
    now = plat::DateTime(2024, 3, 6, 8, 0, 0);
    EXPECT_EQ(engine->ReportRealtimeCounts(), 2);
    EXPECT_EQ(engine->ReportUploadCounts(), 1);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(
        PgRows("SELECT STR_CODE, SALE_DATE, JOB_FLAG, SCALE_CNT FROM public.check_scale ORDER BY JOB_FLAG"),
        ",20240305,2,1;,20240305,4,2;");
}

// Received files into the server: the Jet date literals, the breed texts (UTF-8), texts holding a
// quote, and a weight file imported twice (the second time an update adding the weight again).
class ImportPg : public jobtest::ImportTest {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(ReadPgCluster(cluster, error)) << error;
        pg = std::make_unique<PgScratchDatabase>(cluster);
        ASSERT_TRUE(pg->Exec(jobtest::ImportTablesSql("TIMESTAMP(0)"), &error)) << error;
        jobtest::DefinitionSet set = Definitions();
        set.config = jobtest::WithKey(set.config, "PP_ASS_JOBSET", "PP_ITEM_IMPORTDATABASE", "1");
        set.config =
            jobtest::WithKey(set.config, "PP_ASS_DBSETTING", "PP_ITEM_SERVERDBCONNECT", pg->ConnectionText());
        LoadImport(set);
    }
    PgCluster cluster;
    std::unique_ptr<PgScratchDatabase> pg;
};

TEST_F(ImportPg, ReceivedFilesIntoTheServer)
{
    QueueFile("IND1.DAT", "KR001,2,20200115,2,1,House's,20240101,ok,1++,Brand,Feed,None,Hall,1,"
                          "1,O'Hara,Gd1,20200201,Farm1\r\n");
    QueueFile("WGT1.DAT", "7,2,KR0001,12.5,1,20240102\r\n");
    QueueFile("SDT1.DAT", "240102,20240102030405");
    QueueFile("ITEM1.DAT", "123,45,10,Apple's,0,1,5,1500,a,b,2,3,7,x\r\n");
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    EXPECT_EQ(
        pg->Scalar(
            "SELECT LS_BREED || '|' || LS_SLAUGHTHOUSE || '|' || LS_BIRTHDAY || '|' || "
            "LS_MOVEINFO_OWNER1 || '|' || LS_MOVEINFO_DATE1 FROM LIVESTOCK WHERE LS_INDIVIDUALNO = 'KR001' "
            "AND LS_INDEX IS NULL"),
        "2.육우|House's|2020-01-15 00:00:00|O'Hara|2020-02-01 00:00:00");
    EXPECT_EQ(pg->Scalar("SELECT LS_WEIGHT || '|' || LS_REMAIN_WEIGHT || '|' || LS_REGISTDATE FROM LIVESTOCK "
                         "WHERE LS_INDEX = 7"),
              "12500|12500|2024-01-02 00:00:00");
    EXPECT_EQ(pg->Scalar("SELECT SALE_DATE || '|' || SYSTEM_DATE FROM DATE_INFO"),
              "2024-01-02 00:00:00|2024-01-02 03:04:05");
    EXPECT_EQ(pg->Scalar("SELECT ID010 || '|' || ID115 || '|' || ID004 FROM PLU_DATA WHERE ID002 = 123"),
              "Apple's|3|1");
    // The local database was not touched.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM LIVESTOCK"), std::vector<std::string>{"0"});

    // The livestock files are still there: their rows are recorded as stored, and none goes in twice.
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    EXPECT_EQ(pg->Scalar("SELECT LS_WEIGHT || '|' || LS_REMAIN_WEIGHT FROM LIVESTOCK WHERE LS_INDEX = 7"),
              "12500|12500");
    EXPECT_EQ(pg->Scalar("SELECT COUNT(*) FROM IMPORT_ROW"), "2");
    EXPECT_EQ(pg->Scalar("SELECT COUNT(*) FROM LIVESTOCK"), "2");
}

// The columns and statements of the status rows and the transmission log.
const char* kLogDefines = R"DEF("DT","L1",402601,0,0,"S",20,0,0,0,0,"","","DT_COL_ADDRESS";
"DT","L1",402602,0,0,"L",6,0,0,0,0,"","","DT_COL_COUNT1";
"DT","L1",402603,0,0,"L",6,0,0,0,0,"","","DT_COL_RESULT1";
"DT","L1",402604,0,0,"L",6,0,0,0,0,"","","DT_COL_RESULT2";
"DT","L1",402606,0,0,"L",6,0,0,0,0,"","","DT_COL_COUNT2";
"DT","L1",402607,0,0,"S",20,0,0,0,0,"","","DT_COL_TIME";
"DT","L1",402611,0,0,"S",20,0,0,0,0,"","","DT_COL_NETWORK";
"DT","CL",410002,0,410002,"DT_TB_LOG";
"DT","LQ",413117,0,410002,"LQ_LOGGED","SELECT ",0,0,0,0,"FIX","","",
  "",0,410002,402601,0,"OUT","IP"," FROM TLOG";
"DT","LQ",413118,0,410002,"LQ_LOG_INSERT","INSERT INTO TLOG (IP, CNT1, R1, R2, CNT2) VALUES (",0,0,0,0,"FIX","","",
  "'%s'",0,410002,402601,0,"IN","",", ",
  "%d",0,410002,402602,0,"IN","",", ",
  "%d",0,410002,402603,0,"IN","",", ",
  "%d",0,410002,402604,0,"IN","",", ",
  "%d",0,410002,402606,0,"IN","",")";
"DT","LQ",413119,0,410002,"LQ_LOG_UPDATE","UPDATE TLOG SET ",0,0,0,0,"FIX","","",
  "%d",0,410002,402602,0,"IN","CNT1",", ",
  "%d",0,410002,402603,0,"IN","R1",", ",
  "%d",0,410002,402604,0,"IN","R2"," WHERE ",
  "'%s'",0,410002,402601,0,"IN","IP","";
"DT","LQ",413135,0,410002,"LQ_STATUS_CHECK","SELECT ",0,0,0,0,"FIX","","",
  "",0,410002,402601,0,"OUT","SKEY",", ",
  "",0,410002,402611,0,"OUT","NET"," FROM STATUS WHERE ",
  "'%s'",0,410002,402601,0,"IN","SKEY","";
"DT","LQ",413140,0,410002,"LQ_STATUS_INSERT","INSERT INTO STATUS (SKEY, N2, NET) VALUES (",0,0,0,0,"FIX","","",
  "'%s'",0,410002,402601,0,"IN","",", ",
  "%d",0,410002,402602,0,"IN","",", ",
  "'%s'",0,410002,402611,0,"IN","",")";
"DT","LQ",413134,0,410002,"LQ_STATUS_UPDATE","UPDATE STATUS SET ",0,0,0,0,"FIX","","",
  "'%s'",0,410002,402611,0,"IN","NET"," WHERE ",
  "'%s'",0,410002,402601,0,"IN","SKEY","";
)DEF";

std::string LogProperties()
{
    std::string out;
    for (int id : {301038, 301117, 301118, 301119, 301134, 301135, 301140})
        out += "\"PP\",\"PI\"," + std::to_string(id) + ",0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"PP_ITEM_P" +
               std::to_string(id) + "\";\r\n";
    return out;
}

class JobPgLog : public JobPg {
protected:
    void SetUp() override
    {
        JobPg::SetUp();
        std::string error;
        ASSERT_TRUE(
            pg->Exec("CREATE TABLE STATUS (SKEY TEXT, N2 INTEGER CHECK (N2 >= 0), NET TEXT);", &error))
            << error;
        LoadSet(jobtest::WithKey(jobtest::BaseConfig(), "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT",
                                 pg->ConnectionText()),
                kLogDefines, LogProperties());
        for (const auto& [id, value] :
             std::vector<std::pair<int, std::string>>{{301038, pg->ConnectionText()},
                                                      {301117, "413117"},
                                                      {301118, "413118"},
                                                      {301119, "413119"},
                                                      {301134, "413134"},
                                                      {301135, "413135"},
                                                      {301140, "413140"}})
            ASSERT_TRUE(info->SetPropertyString(0, 0, id, value));
    }
};

TEST_F(JobPgLog, StatusRowsOnPostgreSql)
{
    EXPECT_EQ(engine->GetElapsedSinceNetworkUpdate("shop", 0, 0), 1899); // no row: the zero date
    EXPECT_EQ(engine->UpdateServerStatus("shop", 0, 0, 0), 1);
    EXPECT_EQ(PgRows("SELECT SKEY, N2, NET FROM STATUS"), "shop,0,2011-03-05 12:00:00;");
    now = plat::DateTime(2011, 3, 7, 18, 0, 0);
    EXPECT_EQ(engine->UpdateServerStatus("shop", 0, 0, 0), 1); // the row is there: updated
    EXPECT_EQ(PgRows("SELECT SKEY, NET FROM STATUS"), "shop,2011-03-07 18:00:00;");
    now = plat::DateTime(2011, 3, 10, 0, 0, 0);
    engine->SetNetworkCheck(CJobEngine::kUnitHours, 10);
    EXPECT_EQ(engine->GetElapsedSinceNetworkUpdate("shop", 0, 0), 54);
    engine->SetNetworkCheck(CJobEngine::kUnitDays, 2);
    EXPECT_EQ(engine->GetElapsedSinceNetworkUpdate("shop", 0, 0), 2); // 2.25 days
    // An insert the server refuses is rolled back: no row.
    pg->Exec("DROP TABLE STATUS; CREATE TABLE STATUS (SKEY TEXT, N2 INTEGER CHECK (N2 > 0), NET TEXT);");
    EXPECT_EQ(engine->UpdateServerStatus("shop", 0, 0, 0), 0);
    EXPECT_EQ(PgRows("SELECT COUNT(*) FROM STATUS"), "0;");
}

TEST_F(JobPgLog, TransmissionLogOnPostgreSql)
{
    ASSERT_EQ(engine->OpenLogDb(std::string()), 0); // no log table yet: nobody is logged
    ASSERT_TRUE(engine->IsLogDbOpen());
    TransmitLogEntry e;
    e.address = "127.0.0.2";
    e.firstCount = 1;
    e.firstResult = 211001;
    e.secondCount = 3;
    // The first insert fails (no table): the scale is not taken as logged, so the next write
    // inserts again instead of updating a row that is not there.
    EXPECT_EQ(engine->WriteTransmitLog(e), 0);
    EXPECT_TRUE(engine->GetLoggedScales().empty());
    pg->Exec("CREATE TABLE TLOG (IP TEXT, CNT1 INTEGER, R1 INTEGER, R2 INTEGER, CNT2 INTEGER);");
    EXPECT_EQ(engine->WriteTransmitLog(e), 1);
    e.firstCount = 3;
    e.firstResult = 211005;
    e.secondResult = 211005;
    EXPECT_EQ(engine->WriteTransmitLog(e), 1); // logged: updated
    EXPECT_EQ(PgRows("SELECT IP, CNT1, R1, R2, CNT2 FROM TLOG"), "127.0.0.2,3,211005,211005,3;");
    // A new log connection knows the scale from its row.
    engine->CloseLogDb();
    ASSERT_EQ(engine->OpenLogDb(std::string()), 1);
    EXPECT_EQ(engine->GetLoggedScales(), std::set<std::string>{"127.0.0.2"});
    engine->CloseLogDb();
}

// The copy job B into a PostgreSQL server, killed at five steps (inside a batch, between a batch
// reaching the server and its marks, before a recorded batch's server commit, after the marks) and
// then run to its end: every row is on the server once (two rows of equal values twice) and every
// row is marked.
TEST_F(JobPg, CopyJobKilledMidwayLeavesEachRowOnceOnTheServer)
{
    ASSERT_TRUE(pg->Exec("DROP TABLE DST; CREATE TABLE DST (DEPT INTEGER, PLU INTEGER, NAME TEXT, "
                         "PRICE DOUBLE PRECISION, ONE INTEGER, SHORTV TEXT);"));
    const std::string local = jobtest::MakeSqliteDb(temp.Path("local.db"),
                                                    std::string(jobtest::kSrcSchema) + jobtest::kManySrcRows);
    std::string props;
    for (int id : {301024, 301025, 301028, 301034, 301038, 301169, 301170, 301171})
        props += "\"PP\",\"PI\"," + std::to_string(id) + ",0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"PP_ITEM_P" +
                 std::to_string(id) + "\";\r\n";
    LoadSet(jobtest::BaseConfig(), jobtest::kUnsentRowsQuery, props);
    for (const auto& [id, value] : {std::pair<int, std::string>{301024, "server"},
                                    {301028, pg->ConnectionText()},
                                    {301034, "local"},
                                    {301038, local},
                                    {301169, "413111"},
                                    {301170, "413102"},
                                    {301171, "413105"}})
        ASSERT_TRUE(info->SetPropertyString(0, 0, id, value));
    answers["server"] = 1;
    // Status texts: one per row loaded, one per row sent, one before each batch's server commit,
    // one before its marks.
    const std::pair<int, int> kills[] = {{1100, 250}, {1100, 502}, {600, 501}, {600, 602}, {100, 101}};
    for (const auto& [loaded, nth] : kills)
        EXPECT_TRUE(RunKilledAt(loaded + nth, [](CJobEngine& e) { e.SyncJobB(0, 0); }))
            << loaded << " + " << nth;
    EXPECT_EQ(engine->SyncJobB(0, 0), 100); // the last 100 rows were recorded, never committed: sent
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(PgRows("SELECT COUNT(*), COUNT(DISTINCT PLU) FROM DST"), "1100,1099;");
    EXPECT_EQ(PgRows("SELECT COUNT(*) FROM DST WHERE PLU = 7"), "2;");
    EXPECT_EQ(jobtest::SqliteRows(temp.Path("local.db"), "SELECT COUNT(*) FROM SRC WHERE SENT = 1"),
              std::vector<std::string>{"1100"});
}

// The data-file job's after-step: the kept rows written by key into the create-after database.
TEST_F(JobPg, CreateAfterRowsOnPostgreSql)
{
    std::string cfg = jobtest::BaseConfig();
    cfg = jobtest::WithKey(cfg, "PP_ASS_DBSETTING", "PP_ITEM_CREATEAFTERDBIP", "after");
    cfg = jobtest::WithKey(cfg, "PP_ASS_DBSETTING", "PP_ITEM_CREATEAFTERDBCONNECT", pg->ConnectionText());
    cfg = jobtest::WithKey(cfg, "PP_ASS_DBSETTING", "PP_ITEM_CREATEAFTERDBQUERY", "413102");
    LoadSet(cfg);
    const _programsetting& p = info->GetProgramSetting();
    ASSERT_EQ(p.createAfterDbQuery, 413102);
    const std::vector<CJobEngine::RowMap> rows = {
        {{"401001", "1"}, {"401002", "21"}, {"402001", "Rump's steak"}, {"402002", "12.5"}, {"403165", "x"}},
        {{"401001", "1"}, {"401002", "22"}, {"402001", "Brisket"}, {"402002", "8"}},
        {{"401001", "1"}, {"401002", "23"}, {"402001", "bad"}, {"402002", "1"}}, // refused: undone alone
        {{"401001", "1"}, {"401002", "24"}, {"402001", "Flank"}, {"402002", "9"}},
    };
    EXPECT_EQ(engine->UpdateDbFromGridByKey(p.createAfterDbIp, p.createAfterDbConnect, p.createAfterDbQuery,
                                            p.createAfterDbCodeSet, rows),
              0);
    EXPECT_EQ(PgRows("SELECT PLU, NAME, CAST(PRICE * 100 AS INTEGER) FROM DST ORDER BY PLU"),
              "21,Rump's steak,1250;22,Brisket,800;24,Flank,900;");
}

} // namespace
