// Transmission log and server status rows on SQLite with a fixed clock: the log connection, insert
// then update per scale (and a failed first insert that is tried again), the all-scales update,
// the message of result captions, status rows, the elapsed time in every unit, and the parameter
// lists of the status queries.
#include "tests/scheduler/job/JobFixture.h"

namespace {

using jobtest::JobTest;

// Columns (DT), statements (LQ) and one value layout (FS) for the engine to build its SQL from. An
// LQ entry is a head followed by parts: IN parts take a value in the given format, OUT parts are
// read back, and the last text of a part is the SQL that follows it. LQ_LOG_UPDATE thus sets CNT1,
// R1, R2 and MSG for one IP and leaves CNT2, TM and EXTRA as inserted. The 5 in 402731 and the 9
// in 402802 are column defaults that show up in the parameter list.
const char* kDefines = R"DEF("DT","L1",402601,0,0,"S",20,0,0,0,0,"","","DT_COL_ADDRESS";
"DT","L1",402602,0,0,"L",6,0,0,0,0,"","","DT_COL_COUNT1";
"DT","L1",402603,0,0,"L",6,0,0,0,0,"","","DT_COL_RESULT1";
"DT","L1",402604,0,0,"L",6,0,0,0,0,"","","DT_COL_RESULT2";
"DT","L1",402605,0,0,"L",6,0,0,0,0,"","","DT_COL_ZERO";
"DT","L1",402606,0,0,"L",6,0,0,0,0,"","","DT_COL_COUNT2";
"DT","L1",402607,0,0,"S",20,0,0,0,0,"","","DT_COL_TIME";
"DT","L1",402608,0,0,"S",80,0,0,0,0,"","","DT_COL_MESSAGE";
"DT","L1",402610,0,0,"S",80,0,0,0,0,"","","DT_COL_EXTRA";
"DT","L1",402611,0,0,"S",20,0,0,0,0,"","","DT_COL_NETWORK";
"DT","L1",402731,0,0,"L",6,0,0,5,0,"","","DT_COL_S1";
"DT","L1",402801,0,0,"S",20,0,0,0,0,"","","DT_COL_PLU";
"DT","L1",402802,0,0,"L",6,0,0,9,0,"","","DT_COL_NAME";
"DT","CL",410001,0,410001,"DT_TB_LOG";
"DT","LQ",413117,0,410001,"LQ_LOGGED","SELECT ",0,0,0,0,"FIX","","",
  "",0,410001,402601,0,"OUT","IP"," FROM TLOG";
"DT","LQ",413118,0,410001,"LQ_LOG_INSERT",
  "INSERT INTO TLOG (IP, CNT1, R1, R2, Z, CNT2, TM, MSG, EXTRA) VALUES (",0,0,0,0,"FIX","","",
  "'%s'",0,410001,402601,0,"IN","",", ",
  "%d",0,410001,402602,0,"IN","",", ",
  "%d",0,410001,402603,0,"IN","",", ",
  "%d",0,410001,402604,0,"IN","",", ",
  "%d",0,410001,402605,0,"IN","",", ",
  "%d",0,410001,402606,0,"IN","",", ",
  "'%s'",0,410001,402607,0,"IN","",", ",
  "'%s'",0,410001,402608,0,"IN","",", ",
  "'%s'",0,410001,402610,0,"IN","",")";
"DT","LQ",413119,0,410001,"LQ_LOG_UPDATE","UPDATE TLOG SET ",0,0,0,0,"FIX","","",
  "%d",0,410001,402602,0,"IN","CNT1",", ",
  "%d",0,410001,402603,0,"IN","R1",", ",
  "%d",0,410001,402604,0,"IN","R2",", ",
  "'%s'",0,410001,402608,0,"IN","MSG"," WHERE ",
  "'%s'",0,410001,402601,0,"IN","IP","";
"DT","LQ",413135,0,410001,"LQ_STATUS_CHECK","SELECT ",0,0,0,0,"FIX","","",
  "",0,410001,402601,0,"OUT","SKEY",", ",
  "",0,410001,402611,0,"OUT","NET"," FROM STATUS WHERE ",
  "'%s'",0,410001,402601,0,"IN","SKEY","";
"DT","LQ",413136,0,410001,"LQ_STATUS_ALL","SELECT ",0,0,0,0,"FIX","","",
  "",0,410001,402601,0,"OUT","SKEY",", ",
  "",0,410001,402611,0,"OUT","NET"," FROM STATUS ORDER BY SKEY";
"DT","LQ",413140,0,410001,"LQ_STATUS_INSERT","INSERT INTO STATUS (SKEY, N2, T7, NET) VALUES (",0,0,0,0,"FIX","","",
  "'%s'",0,410001,402601,0,"IN","",", ",
  "%d",0,410001,402602,0,"IN","",", ",
  "'%s'",0,410001,402607,0,"IN","",", ",
  "'%s'",0,410001,402611,0,"IN","",")";
"DT","LQ",413134,0,410001,"LQ_STATUS_UPDATE","UPDATE STATUS SET ",0,0,0,0,"FIX","","",
  "'%s'",0,410001,402611,0,"IN","NET"," WHERE ",
  "'%s'",0,410001,402601,0,"IN","SKEY","";
"DT","LQ",413150,0,410001,"LQ_STATUS_PARAMS","",0,0,0,0,"FIX","","",
  "%s",0,410001,402731,0,"IN","","",
  "%s",0,410001,402732,0,"IN","","",
  "%s",0,410001,402733,0,"IN","","",
  "%s",0,410001,402734,0,"IN","","",
  "%s",0,410001,402735,0,"IN","","",
  "%s",0,410001,402738,0,"IN","","",
  "%s",0,410001,402739,0,"IN","","",
  "%s",0,410001,402741,0,"IN","","",
  "%s",0,410001,402743,0,"IN","","",
  "%s",0,410001,402801,0,"IN","","",
  "%s",0,410001,402802,0,"IN","","",
  "%s",0,410001,402803,0,"OUT","","";
"DT","FS",414500,0,0,"DT_FS_RECEIVED","",402800,0,0,"",402801,0,0,"",402802,0,0;
)DEF";

// Links a result number to a caption number: 211001 goes to 116082 and on to "Sent". 211003 points
// to 116999, which has no caption, and 211004 is not listed at all; both gaps are used by tests.
const char* kCodes = "\"CD\",\"CC\",211001,0,116082,\"CD_RESULT_OK\";\r\n"
                     "\"CD\",\"CC\",211002,0,116091,\"CD_RESULT_FAILED\";\r\n"
                     "\"CD\",\"CC\",211003,0,116999,\"CD_RESULT_NOCAPTION\";\r\n";

// Must stay without an entry for 116999, or the empty caption in the update test would no longer
// be empty.
const char* kCaptions = "\"DC\",\"VC\",116082,0,0,\"DC_OK\",\"Sent\",\"Sent\";\r\n"
                        "\"DC\",\"VC\",116091,0,0,\"DC_FAILED\",\"Failed\",\"Failed\";\r\n";

const char* kLogTable = "CREATE TABLE TLOG (IP TEXT, CNT1 INTEGER, R1 INTEGER, R2 INTEGER, Z INTEGER, "
                        "CNT2 INTEGER, TM TEXT, MSG TEXT, EXTRA TEXT);";
const char* kStatusTable = "CREATE TABLE STATUS (SKEY TEXT, N2 INTEGER, T7 TEXT, NET TEXT);";

// Starts each test with empty TLOG and STATUS tables in one file. Log writes depend on OpenLogDb,
// which reads the scales already logged; that set then decides between insert and update. The
// status methods need no open log and work from the connect string and statement numbers held in
// properties.
class JobLog : public JobTest {
protected:
    // The order matters: the tables are made first, then the definitions are loaded, and only then
    // can the properties they define be given values.
    void SetUp() override
    {
        local = jobtest::MakeSqliteDb(temp.Path("local.db"), std::string(kLogTable) + kStatusTable);
        jobtest::DefinitionSet set;
        set.config =
            jobtest::WithKey(jobtest::BaseConfig(), "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", local);
        set.defines = kDefines;
        set.codes = kCodes;
        set.captions = kCaptions;
        // Defines the properties the tests set later, including 301004, 301012, 301013 and 301130,
        // which get no value here.
        for (int id :
             {301004, 301012, 301013, 301038, 301116, 301117, 301118, 301119, 301130, 301134, 301135, 301140})
            set.properties += "\"PP\",\"PI\"," + std::to_string(id) +
                              ",0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"PP_ITEM_P" + std::to_string(id) +
                              "\";\r\n";
        Load(set);
        Property(301038, local);
        // The engine finds its statements through these properties, not by fixed numbers, so a
        // test can swap one, as with 413136 for reading every status row or 413999 for a statement
        // that does not exist.
        Property(301117, "413117");
        Property(301118, "413118");
        Property(301119, "413119");
        Property(301134, "413134");
        Property(301135, "413135");
        Property(301140, "413140");
    }
    // An ASSERT in a helper leaves just the helper, so a failed set is reported but the calling
    // test goes on.
    void Property(int id, const std::string& value) { ASSERT_TRUE(info->SetPropertyString(0, 0, id, value)); }
    std::vector<std::string> Rows(const std::string& sql)
    {
        return jobtest::SqliteRows(temp.Path("local.db"), sql);
    }
    // Relies on MakeSqliteDb running its SQL on the file that is already there. The returned
    // connect string is dropped because the file, and so local, stays the same.
    void Exec(const std::string& sql) { jobtest::MakeSqliteDb(temp.Path("local.db"), sql); }
    // Fixes the counts at 10 and 3 so that they are easy to find in a stored row. An empty address
    // stands for all scales; the message is not given here but built from the captions of the two
    // results.
    static TransmitLogEntry Entry(const std::string& address, int r1, int r2)
    {
        TransmitLogEntry e;
        e.address = address;
        e.firstCount = 10;
        e.firstResult = r1;
        e.secondResult = r2;
        e.secondCount = 3;
        return e;
    }

    std::string local;
};

TEST_F(JobLog, OpenReadsTheLoggedScalesAndStaysOpen)
{
    Exec("INSERT INTO TLOG (IP) VALUES ('10.0.0.1'); INSERT INTO TLOG (IP) VALUES ('10.0.0.2  ');"
         "INSERT INTO TLOG (IP) VALUES ('');");
    // Three rows give two scales: the blank address is left out and the trailing blanks of the
    // second one are trimmed.
    EXPECT_EQ(engine->OpenLogDb("ignored"), 2);
    EXPECT_TRUE(engine->IsLogDbOpen());
    EXPECT_EQ(engine->GetLoggedScales(), (std::set<std::string>{"10.0.0.1", "10.0.0.2"}));
    // Here 1 does not count scales, unlike the 2 above. The logged set is not reported again by a
    // second open.
    EXPECT_EQ(engine->OpenLogDb(""), 1); // already open
    engine->CloseLogDb();
    EXPECT_FALSE(engine->IsLogDbOpen());
    EXPECT_EQ(engine->LoadLogDbSettings(0), 0); // needs the connection
}

TEST_F(JobLog, InsertThenUpdateWithTheCaptionsOfTheResults)
{
    // 0 is a good result on an empty log, so IsLogDbOpen is needed to tell it from an open that
    // failed.
    ASSERT_EQ(engine->OpenLogDb(""), 0); // opens; no scale logged yet
    ASSERT_TRUE(engine->IsLogDbOpen());
    // The address is not in the logged set yet, so this write is an insert. Its time is the fixed
    // clock and its message joins the two captions with a comma and a blank.
    EXPECT_EQ(engine->WriteTransmitLog(Entry("10.0.0.1", 211001, 211002)), 1);
    EXPECT_EQ(
        Rows("SELECT IP, CNT1, R1, R2, Z, CNT2, TM, MSG, EXTRA FROM TLOG"),
        (std::vector<std::string>{"10.0.0.1|10|211001|211002|0|3|2011-03-05 12:00:00|Sent, Failed|Sent, "
                                  "Failed"})); // a column past 402608 repeats the value before it
    now = plat::DateTime(2011, 3, 6, 8, 0, 0);
    // The same address is now known, so the row is updated and no second one appears. 211003 has a
    // code but no caption and 999 has no code; what remains of the message is the separator.
    EXPECT_EQ(engine->WriteTransmitLog(Entry("10.0.0.1", 211003, 999)), 1);
    EXPECT_EQ(Rows("SELECT IP, R1, R2, MSG FROM TLOG"),
              (std::vector<std::string>{"10.0.0.1|211003|999|, "})); // missing captions stay empty
}

// An address may join the logged set only after its insert worked. If it were kept after a
// failure, the next write would be an update that matches no row, and the scale would never get
// one.
TEST_F(JobLog, AFailedFirstInsertIsTriedAgain)
{
    Exec("DROP TABLE TLOG;");
    // The result is not checked: TLOG is missing, so there are no logged scales to read, and what
    // matters is the write that follows.
    engine->OpenLogDb("");
    EXPECT_EQ(engine->WriteTransmitLog(Entry("10.0.0.1", 211001, 211001)), 0);
    EXPECT_TRUE(engine->GetLoggedScales().empty());
    Exec(kLogTable);
    EXPECT_EQ(engine->WriteTransmitLog(Entry("10.0.0.1", 211002, 211002)), 1);
    EXPECT_EQ(Rows("SELECT IP, R1 FROM TLOG"), (std::vector<std::string>{"10.0.0.1|211002"}));
    EXPECT_EQ(engine->GetLoggedScales().count("10.0.0.1"), 1u);
}

TEST_F(JobLog, AllScalesUpdatesThoseWithAResult)
{
    Exec("INSERT INTO TLOG (IP, R1) VALUES ('a', 0); INSERT INTO TLOG (IP, R1) VALUES ('b', 0);"
         "INSERT INTO TLOG (IP, R1) VALUES ('c', 0); INSERT INTO TLOG (IP, R1) VALUES ('d', 0);");
    // Returns 0 because the all-scales form goes through the logged set, which is empty before the
    // log is opened even though the table has rows.
    EXPECT_EQ(engine->WriteTransmitLog(Entry("", 211001, 211001)), 0); // nothing logged yet
    ASSERT_EQ(engine->OpenLogDb(""), 4);
    engine->SetScaleResult("a", 211001); // "1"
    engine->SetScaleResult("b", 211002); // "0"
    engine->SetScaleResult("c", 211004); // ""
    // Of the four scales just a is changed, the one whose result text is "1". A "0" (b), an empty
    // text (c) and no result at all (d) leave the row at 0.
    EXPECT_EQ(engine->WriteTransmitLog(Entry("", 211001, 211001)), 1);
    EXPECT_EQ(Rows("SELECT IP, R1 FROM TLOG ORDER BY IP"),
              (std::vector<std::string>{"a|211001", "b|0", "c|0", "d|0"}));
}

TEST_F(JobLog, StatusRowAndElapsedTimeByUnit)
{
    // A stored date in the year 2000 or before gives its year instead of an elapsed time. With no
    // row the date stays at zero, hence 1899, so a caller must not read a large result as a number
    // of units.
    EXPECT_EQ(engine->GetElapsedSinceNetworkUpdate("shop", 0, 0), 1899); // no row: the zero date
    EXPECT_EQ(engine->UpdateServerStatus("shop", 0, 0, 0), 1);
    EXPECT_EQ(Rows("SELECT SKEY, N2, T7, NET FROM STATUS"),
              (std::vector<std::string>{"shop|0||2011-03-05 12:00:00"}));
    engine->SetNetworkCheck(CJobEngine::kUnitMinutes, 0);
    EXPECT_EQ(engine->GetElapsedSinceNetworkUpdate("shop", 0, 0), 0);

    // This time is stored in NET and is the start from which the cases below measure; the later
    // clock changes do not write it again.
    now = plat::DateTime(2011, 3, 7, 12, 0, 0);
    EXPECT_EQ(engine->UpdateServerStatus("shop", 0, 0, 0), 1); // the row exists: updated
    EXPECT_EQ(Rows("SELECT SKEY, NET FROM STATUS"), (std::vector<std::string>{"shop|2011-03-07 12:00:00"}));

    struct Case {
        plat::DateTime now;
        int unit, threshold, result;
    };
    // Weeks and hours are cut to whole units before the comparison, days are not. 20 days are 2
    // whole weeks, which is not above 2, and 3.5 hours count as 3, not above 3; yet 2.5 days are
    // above 2 and give 2. At or below the threshold the result is 0.
    const Case cases[] = {
        {{2011, 3, 27, 12, 0, 0}, CJobEngine::kUnitWeeks, 1, 2}, // 20 days
        {{2011, 3, 27, 12, 0, 0}, CJobEngine::kUnitWeeks, 2, 0},
        {{2011, 3, 10, 0, 0, 0}, CJobEngine::kUnitDays, 2, 2}, // 2.5 days: above 2, whole days given
        {{2011, 3, 9, 12, 0, 0}, CJobEngine::kUnitDays, 2, 0}, // exactly 2 is not above
        {{2011, 3, 7, 15, 30, 0}, CJobEngine::kUnitHours, 3, 0},
        {{2011, 3, 7, 16, 30, 0}, CJobEngine::kUnitHours, 3, 4},
        {{2011, 3, 7, 12, 59, 59}, CJobEngine::kUnitMinutes, 10, 59}, // 59.98 minutes and the half second
        {{2011, 3, 7, 12, 5, 0}, CJobEngine::kUnitMinutes, 10, 0},
        {{2011, 4, 7, 12, 0, 0}, 0, 0, 0}, // no unit
    };
    for (const Case& c : cases) {
        now = c.now;
        engine->SetNetworkCheck(c.unit, c.threshold);
        EXPECT_EQ(engine->GetElapsedSinceNetworkUpdate("shop", 0, 0), c.result) << c.now.Format();
    }
}

// With a check statement that has no key condition, the engine itself must pick the record. From
// the fixed clock of March 5, a is 4 days old and b is 1. The key x matches nothing, so the last
// row in key order, c, is used and its year 1999 comes back.
TEST_F(JobLog, ElapsedKeepsTheMatchingRecordElseTheLastRead)
{
    Exec("INSERT INTO STATUS (SKEY, NET) VALUES ('a', '2011-03-01 12:00:00');"
         "INSERT INTO STATUS (SKEY, NET) VALUES ('b', '2011-03-04 12:00:00');"
         "INSERT INTO STATUS (SKEY, NET) VALUES ('c', '1999-01-01 00:00:00');");
    Property(301135, "413136"); // a check statement that reads every row
    engine->SetNetworkCheck(CJobEngine::kUnitDays, 0);
    EXPECT_EQ(engine->GetElapsedSinceNetworkUpdate("a", 0, 0), 4);
    EXPECT_EQ(engine->GetElapsedSinceNetworkUpdate("b", 0, 0), 1);
    EXPECT_EQ(engine->GetElapsedSinceNetworkUpdate("x", 0, 0),
              1999); // the last row read, year 2000 or before
}

TEST_F(JobLog, StatusWriteRefusalsAndFailures)
{
    Property(301140, "413999"); // no insert define: nothing runs
    EXPECT_EQ(engine->UpdateServerStatus("shop", 0, 0, 0), 0);
    Property(301140, "413140");
    // The status insert writes N2 as 0, so the CHECK makes it fail inside the database, after the
    // statement was built properly.
    Exec("DROP TABLE STATUS; CREATE TABLE STATUS (SKEY TEXT, N2 INTEGER CHECK (N2 > 0), T7 TEXT, NET TEXT);");
    EXPECT_EQ(engine->UpdateServerStatus("shop", 0, 0, 0), 0); // the insert fails and is rolled back
    EXPECT_TRUE(Rows("SELECT * FROM STATUS").empty());
    // Without a connect string the elapsed time is 0, not the 1899 of a missing row, so 0 can also
    // mean that nothing could be read.
    Property(301038, "");
    EXPECT_EQ(engine->UpdateServerStatus("shop", 0, 0, 0), 0);
    EXPECT_EQ(engine->GetElapsedSinceNetworkUpdate("shop", 0, 0), 0);
}

// The list has one text for each IN part of the statement, in the order of the parts:
// LQ_STATUS_PARAMS has eleven of them, and its OUT part 402803 adds none.
TEST_F(JobLog, StatusQueryParameters)
{
    // These three values come back at positions 2, 3 and 7 of the list; the remaining texts come
    // from the clock, defaults and the server choice.
    Property(301012, "192.168.0.10");
    Property(301013, "20304");
    Property(301004, "7");
    std::vector<std::string> params = {"old"};
    ASSERT_EQ(engine->GetServerStatusParams(413150, &params), 11);
    const std::vector<std::string> primary = {
        "5", "0", "192.168.0.10", "20304", "1", "0", "2011-03-05 12:00:00", "7", "Primary Server", "", "9"};
    EXPECT_EQ(params, primary);
    // Selects the second server, which changes the flag at position 1 and the name at position 8
    // together. Before this the property was unset and gave the primary one.
    Property(301130, "1");
    ASSERT_EQ(engine->GetServerStatusParams(413150, &params), 11);
    EXPECT_EQ(params[1], "1");
    EXPECT_EQ(params[8], "Secondary Server");

    // Layout 414500 pairs values with columns by position: "x" goes to 402800, which the statement
    // does not use, and "PLU42" to 402801. Nothing is left for 402802.
    const std::vector<std::string> values = {"x", "PLU42"}; // shorter than the layout
    ASSERT_EQ(engine->GetServerStatusParams2(414500, &values, 413150, &params), 11);
    EXPECT_EQ(params[9], "PLU42");
    EXPECT_EQ(params[10], "9"); // past the caller's values: empty, then the column's default

    // An unknown statement also empties the list, so parameters of an earlier call cannot be sent
    // by mistake.
    EXPECT_EQ(engine->GetServerStatusParams(413999, &params), 0);
    EXPECT_TRUE(params.empty());
    EXPECT_EQ(engine->GetServerStatusParams2(414999, &values, 413150, &params), 0);
}

} // namespace
