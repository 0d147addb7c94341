// Data-file jobs end to end: a job define of a template line, a data block and a template block
// run over user files (mode 0) and the local database (mode 1), for every scale or for a list of
// scales, compared with golden data files; the change tracking of the ".BAK" copies, the result
// codes, the after-statements and the create-after database; and the sound behaviour where the
// job would lose rows: a data file that cannot be written leaves the copies alone, a name in use
// gets a number, and a file is only ever queued whole.
#include "tests/scheduler/job/JobFixture.h"

#include "tests/support/DbFaultVfs.h"
#include "tests/support/FaultLoop.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace {

using jobtest::JobTest;
using Rows = std::vector<std::string>;

// Layouts: 414001 splits a user-file row, 414003 the header, 414004 an item line (table 410001),
// 414005 a scale line, 414006 a line of table 410039, 414009 an item line with a row-map-only
// item (kind 231010), 414010 one whose name is row-map-only. Jobs: 415020 (header, items,
// scales), 415021 (header and items only), 415022 (header, items, other table), 415023 and 415024
// (the row-map-only layouts), 415025 (header, items, other table, scales). 415030 is a job-step
// list naming the query of each table.
const char* kDefines = R"DEF("DT","L1",401001,0,0,"L",4,0,0,0,0,"","","DT_COL_DEPT";
"DT","L1",401002,0,0,"L",6,0,0,5,0,"","","DT_COL_PLU";
"DT","L1",401115,0,0,"L",2,0,0,0,0,"","","DT_COL_STATE";
"DT","L1",402001,0,0,"S",20,0,0,0,0,"","","DT_COL_NAME";
"DT","L1",402021,0,0,"S",20,0,0,0,0,"","","DT_COL_OTHER";
"DT","CL",410001,0,410001,"DT_TB_ITEMS";
"DT","CL",410039,0,410039,"DT_TB_OTHERS";
"DT","FS",414001,0,410001,"DT_FS_SPLIT","",401001,231009,0,"",402001,231009,0;
"DT","FS",414003,0,0,"DT_FS_HEADER","H,",0,231001,0,"%04d",204001,231009,0,"-%02d",204002,231009,0,";",0,231001,0;
"DT","FS",414004,0,410001,"DT_FS_ITEM","I,",0,231001,0,"%d",401001,231009,0,",%s",402001,231009,0,",%d",401002,231009,0,",%d",401115,231009,0,";",0,231001,0;
"DT","FS",414005,0,0,"DT_FS_SCALE","S,",0,231001,0,"%s",204015,231009,0,",%s",204017,231009,0,",%s",204025,231009,0,";",0,231009,0;
"DT","FS",414006,0,410039,"DT_FS_OTHER","O,",0,231001,0,"%s",402021,231009,0,";",0,231001,0;
"DT","FS",414009,0,410001,"DT_FS_ITEM_QUIET","I,",0,231001,0,"%d",401001,231009,0,",%d",401115,231010,0,";",0,231001,0;
"DT","FF",415020,0,0,"DT_FF_JOB",414003,241051,0,0,414004,241053,0,0,414005,241060,0,0;
"DT","FF",415021,0,0,"DT_FF_JOB_NOSCALES",414003,241051,0,0,414004,241053,0,0;
"DT","FF",415022,0,0,"DT_FF_JOB_TWO_TABLES",414003,241051,0,0,414004,241053,0,0,414006,241053,0,0;
"DT","FF",415023,0,0,"DT_FF_JOB_QUIET",414009,241053,0,0;
"DT","FS",414010,0,410001,"DT_FS_ITEM_QUIET_NAME","I,",0,231001,0,"%d",401002,231009,0,",%s",402001,231010,0,";",0,231001,0;
"DT","FF",415024,0,0,"DT_FF_JOB_QUIET_NAME",414010,241053,0,0;
"DT","FF",415025,0,0,"DT_FF_JOB_ALL",414003,241051,0,0,414004,241053,0,0,414006,241053,0,0,414005,241060,0,0;
"DT","FF",415030,0,241125,"DT_FF_QUERIES",0,413050,410001,0,0,413051,410039,0;
"DT","LQ",413050,0,410001,"LQ_ITEMS","SELECT ",0,0,0,0,"FIX","","",
  "",0,410001,401001,0,"OUT","DEPT",", ",
  "",0,410001,401002,0,"OUT","PLU",", ",
  "",0,410001,402001,0,"OUT","NAME",", ",
  "",0,410001,401115,0,"OUT","STATE"," FROM ITEMS ORDER BY DEPT, PLU";
"DT","LQ",413051,0,410039,"LQ_OTHERS","SELECT ",0,0,0,0,"FIX","","",
  "",0,410039,402021,0,"OUT","TXT"," FROM OTHERS ORDER BY TXT";
"DT","LQ",413052,0,410001,"LQ_SCALE_ITEMS","SELECT ",0,0,0,0,"FIX","","",
  "",0,410001,401001,0,"OUT","DEPT",", ",
  "",0,410001,401002,0,"OUT","PLU",", ",
  "",0,410001,402001,0,"OUT","NAME",", ",
  "",0,410001,401115,0,"OUT","STATE"," FROM ITEMS WHERE DEPT = 1 ORDER BY PLU";
"DT","LQ",413053,0,410001,"LQ_NO_ITEMS","SELECT ",0,0,0,0,"FIX","","",
  "",0,410001,401001,0,"OUT","DEPT"," FROM ITEMS WHERE DEPT = 99";
"DT","LQ",413060,0,410001,"LQ_SENT","INSERT INTO SENT (DEPT, PLU, NAME) VALUES (",0,0,0,0,"FIX","","",
  "%d",0,410001,401001,0,"IN","",", ",
  "%d",0,410001,401002,0,"IN","",", ",
  "'%s'",0,410001,402001,0,"IN","",")";
"DT","LQ",413070,0,410039,"LQ_AFTER_OTHERS","UPDATE OTHERS SET DONE = 1",0,0,0,0,"FIX","","";
"DT","LQ",413071,0,410039,"LQ_AFTER_BROKEN","UPDATE NOWHERE SET DONE = 1",0,0,0,0,"FIX","","";
)DEF";

const char* kCodes = "\"CD\",\"VC\",204001,0,0,\"CD_VC_YEAR\",\"L\",4,0,0,0,0,\"\",\"\",\"\";\r\n"
                     "\"CD\",\"VC\",204002,0,0,\"CD_VC_MONTH\",\"L\",2,0,0,0,0,\"\",\"\",\"\";\r\n"
                     "\"CD\",\"VC\",204015,0,0,\"CD_VC_15\",\"S\",20,0,0,0,0,\"\",\"\",\"\";\r\n"
                     "\"CD\",\"VC\",204017,0,0,\"CD_VC_17\",\"S\",20,0,0,0,0,\"\",\"\",\"\";\r\n"
                     "\"CD\",\"VC\",204025,0,0,\"CD_VC_25\",\"S\",20,0,0,0,0,\"\",\"\",\"\";\r\n";

// Properties 301038 (the after-statements' connection), 301150 (the query of a job for a list of
// scales), 301195 and 301196 (after-statements of tables 410039 and 410040).
std::string Properties()
{
    std::string text =
        "\"PP\",\"PA\",351012,0,117002,0,\"PP_PAGE_CONNECTIONS\",351104;\r\n"
        "\"PP\",\"PA\",351104,0,117014,0,\"PP_ASS_DBSETTING\",301038,301150,301195,301196;\r\n";
    for (const auto& [id, name] : {std::pair<int, const char*>{301038, "PP_ITEM_LOCALDBCONNECT"},
                                   {301150, "PP_ITEM_SCALEFILEQUERY"},
                                   {301195, "PP_ITEM_AFTERQUERY1"},
                                   {301196, "PP_ITEM_AFTERQUERY2"}})
        text +=
            "\"PP\",\"PI\"," + std::to_string(id) + ",0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"" + name + "\";\r\n";
    return text;
}

const char* kItems = "1,Pear\r\n2,Fig\r\n3,Plum\r\n4,Kiwi\r\n5,Lime\r\n";

std::string Golden(const std::string& name)
{
    return nvtest::ReadFile(std::string(NV_SOURCE_DIR) + "/tests/scheduler/job/golden/" + name);
}

class MakeDataFile : public JobTest {
protected:
    void SetUp() override { Reload(); }

    // The set with `keys` (section, key, value) set in the settings.
    void Reload(const std::vector<std::array<std::string, 3>>& keys = {})
    {
        jobtest::DefinitionSet set;
        std::string& c = set.config;
        c = jobtest::WithKey(c, "PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILEFORMATCODE", "415020");
        c = jobtest::WithKey(c, "PP_ASS_PROGRAMSET", "PP_ITEM_SCALEGROUPNAME", "Three");
        c = jobtest::WithKey(c, "PP_ASS_PROGRAMSET", "PP_ITEM_DATAOFFILE", "1");
        c += "[USERFILE]\r\nUSERFILE_COUNT=2\r\n"
             "USERFILE000_NAME=ITEMS.TXT\r\nUSERFILE000_TYPE=241124\r\nUSERFILE000_KIND=410001\r\n"
             "USERFILE000_SOURCE=414001\r\nUSERFILE000_BEGINROW=1\r\nUSERFILE000_ENDROW=0\r\n"
             "USERFILE000_SEPSYMB=,\r\n"
             "USERFILE001_NAME=UNUSED.TXT\r\nUSERFILE001_TYPE=241124\r\nUSERFILE001_KIND=410040\r\n"
             "USERFILE001_SOURCE=414001\r\nUSERFILE001_BEGINROW=1\r\nUSERFILE001_ENDROW=0\r\n"
             "USERFILE001_SEPSYMB=,\r\n";
        for (const auto& [section, key, value] : keys)
            c = jobtest::WithKey(c, section, key, value);
        set.defines = kDefines;
        set.codes = kCodes;
        set.properties = Properties();
        Load(set);
        plat::Ini::ClearCache();
    }

    // The local database: items (one named "(null)", one without a name, states 3, 0 and 1) and
    // the rows of table 410039; its connection text.
    std::string LocalDb()
    {
        std::filesystem::remove(temp.Path("local.db"));
        return jobtest::MakeSqliteDb(
            temp.Path("local.db"),
            "CREATE TABLE ITEMS (DEPT INTEGER, PLU INTEGER, NAME TEXT, STATE INTEGER);"
            "INSERT INTO ITEMS VALUES (1, 10, 'Pear  ', 3);"
            "INSERT INTO ITEMS VALUES (1, 11, 'Fig''s', 0);"
            "INSERT INTO ITEMS VALUES (2, 12, '(null)', 2);"
            "INSERT INTO ITEMS VALUES (2, 13, NULL, NULL);"
            "CREATE TABLE OTHERS (TXT TEXT, DONE INTEGER DEFAULT 0);"
            "INSERT INTO OTHERS (TXT) VALUES ('b'); INSERT INTO OTHERS (TXT) VALUES ('a');");
    }

    // The settings of the database mode on LocalDb().
    std::vector<std::array<std::string, 3>> DbKeys(const std::string& query = "415030")
    {
        const std::string local = LocalDb();
        return {{"PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", local},
                {"PP_ASS_DBSETTING", "PP_ITEM_LOCALDBQUERY", query},
                {"PP_ASS_DBSETTING", "PP_ITEM_SCALEFILEQUERY", "413052"}};
    }

    // DbKeys() and the create-after database: a fresh after.db with an empty table SENT that
    // table 410001's sent rows go into, and table 410039's after-statement (413070).
    std::vector<std::array<std::string, 3>> AfterDatabaseKeys()
    {
        std::filesystem::remove(temp.Path("after.db"));
        const std::string after = jobtest::MakeSqliteDb(
            temp.Path("after.db"), "CREATE TABLE SENT (DEPT INTEGER, PLU INTEGER, NAME TEXT);");
        auto keys = DbKeys();
        keys.push_back({"PP_ASS_DBSETTING", "PP_ITEM_CREATEAFTERDBIP", "after"});
        keys.push_back({"PP_ASS_DBSETTING", "PP_ITEM_CREATEAFTERDBCONNECT", after});
        keys.push_back({"PP_ASS_DBSETTING", "PP_ITEM_CREATEAFTERDBQUERY", "413060"});
        keys.push_back({"PP_ASS_DBSETTING", "PP_ITEM_AFTERQUERY1", "413070"});
        return keys;
    }
    // The rows of the create-after database.
    Rows SentRows() const
    {
        return jobtest::SqliteRows(temp.Path("after.db"), "SELECT DEPT, PLU, NAME FROM SENT");
    }

    // The data files of the queue folder, by name.
    std::vector<std::string> Queued() const
    {
        std::vector<std::string> names;
        const std::string queue = temp.Path("program/Queue");
        if (std::filesystem::exists(queue))
            for (const auto& entry : std::filesystem::directory_iterator(queue))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    nvtest::ScopedEnv documents{"NORVALE_DOCUMENTS", temp.Path("documents")};
    plat::FakeClock clock{plat::DateTime(2011, 3, 5, 12, 0, 0)};

public:
    MakeDataFile()
    {
        temp.Write("documents/ZEV/Norvale/Config/VozOROV.ini",
                   "[GROUP]\r\nGROUP_COUNT=1\r\n"
                   "GROUP000_NAME=Three\r\nGROUP000_LIST=10.0.0.1,10.0.0.2,10.0.0.3\r\n"
                   "[IPLIST]\r\nIP000=10.0.0.1:1\r\nIP001=10.0.0.2:2\r\nIP002=10.0.0.3:3\r\n"
                   "[IPNAME]\r\n010.000.000.001=NA\r\n010.000.000.002=NB\r\n010.000.000.003=NC\r\n"
                   "[MODEL]\r\nIP000=300\r\nIP001=300\r\nIP002=300\r\n");
    }
};

constexpr const char* kFileName = "ZEV_110305120000.DAT";

// Each step kind in the job's order, from user files and from the database, for every scale and
// for a list of scales, against its golden data file.
TEST_F(MakeDataFile, GoldenDataFilesOfEachStepKind)
{
    struct Case {
        const char* name;
        bool database;
        const char* job;
        int mode;
        std::vector<std::string> addresses; // empty: the whole job
        const char* userFile;
        const char* golden;
        int result;
    };
    const Case cases[] = {
        {"user files: header, rows, scales", false, "415020", 0, {}, "", "job-user-files.DAT", 0},
        {"one user file", false, "415020", 0, {}, "ITEMS.TXT", "job-user-files.DAT", 0},
        {"one user file in another mode", false, "415021", 2, {}, "ITEMS.TXT", "job-header-rows.DAT", 1},
        {"database: header, rows, scales", true, "415020", 1, {}, "", "job-database.DAT", 1},
        {"database, two tables", true, "415022", 1, {}, "", "job-database-two-tables.DAT", 1},
        {"database for a list of scales",
         true,
         "415020",
         1,
         {"10.0.0.3", "10.0.0.9", "10.0.0.1", "10.0.0.3"},
         "",
         "job-for-scales.DAT",
         1},
        {"a row-map-only item", true, "415023", 1, {}, "", "job-quiet-item.DAT", 1},
    };
    for (const Case& c : cases) {
        std::vector<std::array<std::string, 3>> keys = {
            {"PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILEFORMATCODE", c.job}};
        if (c.database)
            for (auto& k : DbKeys())
                keys.push_back(k);
        Reload(keys);
        std::filesystem::remove_all(temp.Path("program/Queue"));
        temp.Write("program/Queue/ITEMS.TXT", kItems);
        int result = 0;
        std::string path;
        if (c.addresses.empty()) {
            result = engine->MakeDataFile(c.userFile, c.mode);
            path = engine->GetLastDataFile();
        } else {
            result = engine->MakeDataFileEx(c.addresses, 0, path, c.userFile, c.mode);
        }
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(path, temp.Path(std::string("program/Queue/") + kFileName)) << c.name;
        EXPECT_EQ(temp.Read(std::string("program/Queue/") + kFileName), Golden(c.golden)) << c.name;
    }
}

// The job's results and the change tracking: which runs write a data file and move the copies on.
TEST_F(MakeDataFile, ResultsAndChangeTracking)
{
    struct Case {
        const char* name;
        const char* dataOfFile;
        const char* items; // nullptr: no user file
        const char* copy;  // nullptr: no .BAK copy
        const char* job;
        int mode;
        int result;
        bool written;
        const char* copyAfter; // nullptr: no copy afterwards
    };
    const Case cases[] = {
        {"new rows", "1", kItems, nullptr, "415020", 0, 0, true, kItems},
        {"identical copy sends nothing", "1", kItems, kItems, "415020", 0, 0, false, kItems},
        {"copy not used: every row", "0", kItems, kItems, "415020", 0, 0, true, kItems},
        {"one changed row", "1", kItems, "1,Pear\r\n2,Fog\r\n3,Plum\r\n4,Kiwi\r\n5,Lime\r\n", "415020", 0, 0,
         true, kItems},
        {"no user file", "1", nullptr, nullptr, "415020", 0, 0, false, nullptr},
        {"no job", "1", kItems, nullptr, "0", 0, 0, false, nullptr},
        {"a job id below 10000", "1", kItems, nullptr, "9999", 0, 0, false, nullptr},
        {"no such job", "1", kItems, nullptr, "415099", 0, 0, false, nullptr},
        {"a mode without rows", "1", kItems, nullptr, "415020", 2, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        Reload({{"PP_ASS_PROGRAMSET", "PP_ITEM_DATAOFFILE", c.dataOfFile},
                {"PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILEFORMATCODE", c.job},
                {"PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", LocalDb()},
                {"PP_ASS_DBSETTING", "PP_ITEM_LOCALDBQUERY", "415030"}});
        std::filesystem::remove_all(temp.Path("program/Queue"));
        std::filesystem::create_directories(temp.Path("program/Queue"));
        if (c.items)
            temp.Write("program/Queue/ITEMS.TXT", c.items);
        if (c.copy)
            temp.Write("program/Queue/ITEMS.TXT.BAK", c.copy);
        EXPECT_EQ(engine->MakeDataFile("", c.mode), c.result) << c.name;
        EXPECT_EQ(std::filesystem::exists(temp.Path(std::string("program/Queue/") + kFileName)), c.written)
            << c.name;
        EXPECT_EQ(engine->GetLastDataFile().empty(), !c.written) << c.name;
        EXPECT_EQ(std::filesystem::exists(temp.Path("program/Queue/ITEMS.TXT.BAK")), c.copyAfter != nullptr)
            << c.name;
        if (c.copyAfter) {
            EXPECT_EQ(temp.Read("program/Queue/ITEMS.TXT.BAK"), c.copyAfter) << c.name;
        }
        EXPECT_FALSE(engine->IsBusy()) << c.name;
    }
}

TEST_F(MakeDataFile, OnlyTheChangedRowsAreSentAndTheRunAfterSendsNothing)
{
    temp.Write("program/Queue/ITEMS.TXT", kItems);
    temp.Write("program/Queue/ITEMS.TXT.BAK", "1,Pear\r\n2,Fog\r\n3,Plum\r\n");
    EXPECT_EQ(engine->MakeDataFile("", 0), 0);
    EXPECT_EQ(temp.Read(std::string("program/Queue/") + kFileName),
              "H,2011-03;\r\nI,2,Fig,5,0;\r\nI,4,Kiwi,5,0;\r\nI,5,Lime,5,0;\r\nS,10.0.0.1,1,1200;\r\n"
              "S,10.0.0.2,2,1200;\r\nS,10.0.0.3,3,1200;\r\n");
    clock.Set(plat::DateTime(2011, 3, 5, 12, 0, 1));
    now = plat::DateTime(2011, 3, 5, 12, 0, 1);
    EXPECT_EQ(engine->MakeDataFile("", 0), 0);
    EXPECT_TRUE(engine->GetLastDataFile().empty());
    EXPECT_EQ(Queued(), (Rows{"ITEMS.TXT", "ITEMS.TXT.BAK", kFileName}));
}

// A data file of the same second is still in the queue: the new one takes the next number and the
// queued one stays as it was.
TEST_F(MakeDataFile, ANameInUseGetsANumber)
{
    Reload({{"PP_ASS_PROGRAMSET", "PP_ITEM_DATAOFFILE", "0"}});
    temp.Write("program/Queue/ITEMS.TXT", kItems);
    temp.Write("program/Queue/zev_110305120000.dat", "queued\r\n");
    temp.Write("program/Queue/ZEV_110305120000001.DAT", "queued too\r\n");
    EXPECT_EQ(engine->MakeDataFile("", 0), 0);
    EXPECT_EQ(engine->GetLastDataFile(), temp.Path("program/Queue/ZEV_110305120000002.DAT"));
    EXPECT_EQ(temp.Read("program/Queue/zev_110305120000.dat"), "queued\r\n");
    EXPECT_EQ(temp.Read("program/Queue/ZEV_110305120000001.DAT"), "queued too\r\n");
    EXPECT_EQ(temp.Read("program/Queue/ZEV_110305120000002.DAT"), Golden("job-user-files.DAT"));
}

// The job of one user file moves only that file's copy on: the rows of the others are still owed.
TEST_F(MakeDataFile, TheJobOfOneUserFileMovesOnlyItsCopy)
{
    temp.Write("program/Queue/ITEMS.TXT", kItems);
    temp.Write("program/Queue/UNUSED.TXT", "9,New\r\n");
    temp.Write("program/Queue/UNUSED.TXT.BAK", "9,Old\r\n");
    EXPECT_EQ(engine->MakeDataFile("ITEMS.TXT", 0), 0);
    EXPECT_EQ(temp.Read("program/Queue/ITEMS.TXT.BAK"), kItems);
    EXPECT_EQ(temp.Read("program/Queue/UNUSED.TXT.BAK"), "9,Old\r\n");
    // A user file whose KIND matches no data block contributes nothing: no rows, no file.
    now = plat::DateTime(2011, 3, 5, 12, 0, 1);
    EXPECT_EQ(engine->MakeDataFile("UNUSED.TXT", 0), 0);
    EXPECT_TRUE(engine->GetLastDataFile().empty());
    EXPECT_EQ(engine->MakeDataFile("NOTDEFINED.TXT", 0), 0);
    EXPECT_TRUE(engine->GetLastDataFile().empty());
    // The whole job moves every copy on.
    temp.Write("program/Queue/ITEMS.TXT", std::string(kItems) + "6,Date\r\n");
    EXPECT_EQ(engine->MakeDataFile("", 0), 0);
    EXPECT_FALSE(engine->GetLastDataFile().empty());
    EXPECT_EQ(temp.Read("program/Queue/UNUSED.TXT.BAK"), "9,New\r\n");
}

TEST_F(MakeDataFile, DatabaseModeCodes)
{
    struct Case {
        const char* name;
        std::string connect;
        const char* query;
        int result;
    };
    const std::string local = LocalDb();
    const Case cases[] = {
        {"no connection text", "", "415030", CJobEngine::kNoLocalDbConnect},
        {"no connection text and no query", "", "0", CJobEngine::kNoLocalDbConnect},
        {"no query", local, "0", CJobEngine::kNoLocalDbQuery},
        {"database not there", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + temp.Path("none.db") + ";",
         "415030", CJobEngine::kLocalDbNotOpen},
        {"no rows", local, "413053", 0},
    };
    for (const Case& c : cases) {
        Reload({{"PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", c.connect},
                {"PP_ASS_DBSETTING", "PP_ITEM_LOCALDBQUERY", c.query}});
        EXPECT_EQ(engine->MakeDataFile("", 1), c.result) << c.name;
        std::vector<std::string> lines;
        EXPECT_EQ(engine->BuildDataFileLines("Queue", lines, 1), c.result) << c.name;
        EXPECT_EQ(Queued(), Rows{}) << c.name;
        std::string path = "kept";
        EXPECT_FALSE(engine->MakeDataFileForJobs({"NA"}, 0, path, 0)) << c.name;
        EXPECT_TRUE(path.empty()) << c.name;
    }
    std::string path;
    EXPECT_FALSE(engine->MakeDataFileForJobs({}, 0, path, 0));
    EXPECT_EQ(engine->MakeDataFileEx({}, 0, path, "", 1), 0);
}

TEST_F(MakeDataFile, ForJobsMakesTheScalesFile)
{
    Reload(DbKeys());
    std::string path;
    EXPECT_TRUE(engine->MakeDataFileForJobs({"10.0.0.2"}, 7, path, 0));
    EXPECT_EQ(path, temp.Path(std::string("program/Queue/") + kFileName));
    EXPECT_EQ(temp.Read(std::string("program/Queue/") + kFileName),
              "H,2011-03;\r\nI,1,Pear,10,3;\r\nI,1,Fig's,11,1;\r\nS,10.0.0.2,2,1200;\r\n");
}

// The after-statements: rows sent from table 410001 go into the create-after database (their
// texts quoted for SQL there, never in the data file); table 410039's statement runs on the local
// database in a transaction, and one that fails is rolled back while the lines stay.
TEST_F(MakeDataFile, AfterStatementsAndTheCreateAfterDatabase)
{
    auto keys = AfterDatabaseKeys();
    keys.push_back({"PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILEFORMATCODE", "415022"});
    Reload(keys);
    EXPECT_EQ(engine->MakeDataFile("", 1), 1);
    EXPECT_EQ(temp.Read(std::string("program/Queue/") + kFileName), Golden("job-database-two-tables.DAT"));
    EXPECT_EQ(SentRows(), (Rows{"1|10|Pear", "1|11|Fig's", "2|12|", "2|13|"}));
    EXPECT_EQ(jobtest::SqliteRows(temp.Path("local.db"), "SELECT TXT, DONE FROM OTHERS ORDER BY TXT"),
              (Rows{"a|1", "b|1"}));

    // A failing after-statement: rolled back, the lines stay.
    keys = DbKeys();
    keys.push_back({"PP_ASS_DBSETTING", "PP_ITEM_AFTERQUERY1", "413071"});
    Reload(keys);
    std::vector<std::string> lines;
    EXPECT_EQ(engine->ExportQueryRows("Queue", 410039, 414006, lines, 0), 2);
    EXPECT_EQ(lines, (Rows{"O,a;", "O,b;"}));
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(jobtest::SqliteRows(temp.Path("local.db"), "SELECT TXT, DONE FROM OTHERS ORDER BY TXT"),
              (Rows{"a|0", "b|0"}));
}

// The item line writes the name outside quotes (",%s"): a name that would end or bend its token
// there is refused. The job writes no data file and gives -4, names the text, and sends nothing
// as if it had been sent: the user file's .BAK copy is not made, the after-statements and the
// create-after database are not written. Names that can stand there are written as they are.
TEST_F(MakeDataFile, ATextThatCannotStandOutsideQuotesIsRefused)
{
    struct Case {
        const char* name;
        const char* text; // the item's name
    };
    const Case cases[] = {
        {"a comma", "Fig,s"},   {"a semicolon", "Fig;s"}, {"a double quote", "5\"Fig"},
        {"a blank", "Big fig"}, {"a slash", "Fig/Kiwi"},  {"a tab", "Fig\ts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool comma = std::string(c.text).find(',') != std::string::npos;
        // From a user file (a comma would split its row: that one from the database only).
        if (!comma) {
            Reload();
            std::filesystem::remove_all(temp.Path("program/Queue"));
            temp.Write("program/Queue/ITEMS.TXT", std::string(kItems) + "6," + c.text + "\r\n");
            errors.clear();
            EXPECT_EQ(engine->MakeDataFile("", 0), CJobEngine::kDataFileNotWritten);
            EXPECT_EQ(Queued(), (Rows{"ITEMS.TXT"})) << "no data file, no .BAK copy";
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find(std::string("The text \"") + c.text + "\" of field 402001"),
                      std::string::npos)
                << errors[0];
        }
        // From the local database, with the after-statements and the create-after database.
        auto keys = AfterDatabaseKeys();
        jobtest::MakeSqliteDb(temp.Path("local.db"), "INSERT INTO ITEMS VALUES (1, 14, " +
                                                         CSchedulerInfo::SqlLiteral(c.text) + ", 1);");
        keys.push_back({"PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILEFORMATCODE", "415022"});
        Reload(keys);
        std::filesystem::remove_all(temp.Path("program/Queue"));
        errors.clear();
        EXPECT_EQ(engine->MakeDataFile("", 1), CJobEngine::kDataFileNotWritten);
        EXPECT_TRUE(Queued().empty());
        EXPECT_FALSE(errors.empty());
        EXPECT_TRUE(SentRows().empty());
        EXPECT_EQ(jobtest::SqliteRows(temp.Path("local.db"), "SELECT TXT, DONE FROM OTHERS ORDER BY TXT"),
                  (Rows{"a|0", "b|0"}));
    }
    // A name the line does not take (a row-map-only item) is not held to the line's grammar.
    auto keys = DbKeys();
    jobtest::MakeSqliteDb(temp.Path("local.db"), "UPDATE ITEMS SET NAME = 'Big, fig' WHERE PLU = 10;");
    keys.push_back({"PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILEFORMATCODE", "415024"});
    Reload(keys);
    std::filesystem::remove_all(temp.Path("program/Queue"));
    EXPECT_EQ(engine->MakeDataFile("", 1), 1);
    EXPECT_EQ(temp.Read(std::string("program/Queue/") + kFileName), "I,10;\r\nI,11;\r\nI,12;\r\nI,13;\r\n");

    // Texts that stand outside quotes as they are: a backslash, an apostrophe, an ampersand.
    Reload();
    std::filesystem::remove_all(temp.Path("program/Queue"));
    temp.Write("program/Queue/ITEMS.TXT", "1,C:\\x\r\n2,Fig's&Co\r\n");
    EXPECT_EQ(engine->MakeDataFile("", 0), 0);
    EXPECT_EQ(temp.Read(std::string("program/Queue/") + kFileName),
              "H,2011-03;\r\nI,1,C:\\x,5,0;\r\nI,2,Fig's&Co,5,0;\r\nS,10.0.0.1,1,1200;\r\n"
              "S,10.0.0.2,2,1200;\r\nS,10.0.0.3,3,1200;\r\n");
}

TEST_F(MakeDataFile, ExportQueryRowsRefusals)
{
    Reload(DbKeys());
    std::vector<std::string> lines = {"kept"};
    struct Case {
        const char* name;
        int table;
        int32_t layout;
        int scaleList;
        int result;
    };
    const Case cases[] = {
        {"a list of scales serves table 410001 alone", 410039, 414006, 1, 0},
        {"no layout id", 410001, 0, 0, 0},
        {"no table", 0, 414004, 0, 0},
        {"a layout that does not exist: no rows, the lines as they are", 410001, 414999, 1, 1},
        {"rows after the lines there", 410001, 414004, 1, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine->ExportQueryRows("", c.table, c.layout, lines, c.scaleList), c.result) << c.name;
    EXPECT_EQ(lines, (Rows{"kept", "I,1,Pear,10,3;", "I,1,Fig's,11,1;"}));
    EXPECT_EQ(status.texts.back(), "0:WORKING - [ 1 / 2 ]");
}

// The Nth file write or rename fails while the data file is made and the copies are moved on:
// either no data file is queued and every copy is as it was, or the queued file is whole and each
// copy is old or new, never partial; no temporary file is left behind.
TEST_F(MakeDataFile, WithAFailingWriteNothingIsLost)
{
    const char* items2 = "7,Date\r\n";
    int result = 0;
    nvtest::RunFaultLoop(
        plat::kFaultFiles,
        [&] {
            std::filesystem::remove_all(temp.Path("program/Queue"));
            temp.Write("program/Queue/ITEMS.TXT", kItems);
            temp.Write("program/Queue/ITEMS.TXT.BAK", "1,Pear\r\n");
            temp.Write("program/Queue/UNUSED.TXT", items2);
            temp.Write("program/Queue/UNUSED.TXT.BAK", "old\r\n");
        },
        [&] { result = engine->MakeDataFile("", 0); },
        [&](const nvtest::FaultRun& run) {
            const bool queued = std::filesystem::exists(temp.Path(std::string("program/Queue/") + kFileName));
            const std::string items = temp.Read("program/Queue/ITEMS.TXT.BAK");
            const std::string unused = temp.Read("program/Queue/UNUSED.TXT.BAK");
            if (!queued) {
                EXPECT_TRUE(run.faulted) << run.n;
                EXPECT_EQ(result, CJobEngine::kDataFileNotWritten) << run.n;
                EXPECT_EQ(items, "1,Pear\r\n") << run.n;
                EXPECT_EQ(unused, "old\r\n") << run.n;
            } else {
                EXPECT_EQ(result, 0) << run.n;
                EXPECT_EQ(temp.Read(std::string("program/Queue/") + kFileName),
                          "H,2011-03;\r\nI,2,Fig,5,0;\r\nI,3,Plum,5,0;\r\nI,4,Kiwi,5,0;\r\nI,5,Lime,5,0;\r\n"
                          "S,10.0.0.1,1,1200;\r\nS,10.0.0.2,2,1200;\r\nS,10.0.0.3,3,1200;\r\n")
                    << run.n;
                EXPECT_TRUE(items == "1,Pear\r\n" || items == kItems) << run.n;
                EXPECT_TRUE(unused == "old\r\n" || unused == items2) << run.n;
                if (!run.faulted) {
                    EXPECT_EQ(items, kItems);
                    EXPECT_EQ(unused, items2);
                }
            }
            for (const std::string& name : Queued())
                EXPECT_EQ(name.find(".part-"), std::string::npos) << name << " run " << run.n;
        });
}

// The rows of the local database are marked as sent (table 410039's after-statement) and go into
// the create-after database only once their data file is in the queue. The Nth file write or
// rename fails while the data file is made, once or from there on (a full disk): no data file
// means no row is marked, and the next run sends every one of them.
TEST_F(MakeDataFile, WithAFailingWriteNoDatabaseRowIsMarkedSent)
{
    const char* sent[] = {"1|10|Pear", "1|11|Fig's", "2|12|", "2|13|"};
    auto prepare = [&] {
        std::filesystem::remove_all(temp.Path("program/Queue"));
        auto keys = AfterDatabaseKeys();
        keys.push_back({"PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILEFORMATCODE", "415022"});
        Reload(keys);
    };
    auto marked = [&] {
        return std::make_pair(SentRows(), jobtest::SqliteRows(temp.Path("local.db"),
                                                              "SELECT TXT, DONE FROM OTHERS ORDER BY TXT"));
    };
    const auto none = std::make_pair(Rows{}, Rows{"a|0", "b|0"});
    const auto all = std::make_pair(Rows(std::begin(sent), std::end(sent)), Rows{"a|1", "b|1"});
    for (const nvtest::FaultMode mode : {nvtest::FaultMode::Transient, nvtest::FaultMode::Persistent}) {
        int result = 0;
        nvtest::RunFaultLoop(
            plat::kFaultFiles, prepare, [&] { result = engine->MakeDataFile("", 1); },
            [&](const nvtest::FaultRun& run) {
                const std::string file = std::string("program/Queue/") + kFileName;
                if (!std::filesystem::exists(temp.Path(file))) {
                    EXPECT_TRUE(run.faulted) << run.n;
                    EXPECT_EQ(result, CJobEngine::kDataFileNotWritten) << run.n;
                    EXPECT_EQ(marked(), none) << "nothing marked without a data file, run " << run.n;
                    // The next run sends them all and marks them.
                    EXPECT_EQ(engine->MakeDataFile("", 1), 1) << run.n;
                }
                EXPECT_EQ(temp.Read(file), Golden("job-database-two-tables.DAT")) << run.n;
                EXPECT_EQ(marked(), all) << run.n;
                for (const std::string& name : Queued())
                    EXPECT_EQ(name.find(".part-"), std::string::npos) << name << " run " << run.n;
            },
            mode);
    }
}

// A job that writes no data file marks nothing, also when the rows of an earlier data block were
// laid out already: a text of a later block refused, or a template block without scales (the job
// ends with 0). Once the job can be written, every row is sent and marked.
TEST_F(MakeDataFile, AJobThatWritesNoFileMarksNoRowSent)
{
    struct Case {
        const char* name;
        const char* change; // the local database or settings change that stops the job
        const char* group;  // the scale group
        int result;
    };
    const Case cases[] = {
        {"a refused text in the next block", "UPDATE OTHERS SET TXT = 'b c' WHERE TXT = 'b';", "Three",
         CJobEngine::kDataFileNotWritten},
        {"a template block without scales", "", "Nobody", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto keys = AfterDatabaseKeys();
        if (*c.change)
            jobtest::MakeSqliteDb(temp.Path("local.db"), c.change);
        keys.push_back({"PP_ASS_PROGRAMSET", "PP_ITEM_SCALEGROUPNAME", c.group});
        keys.push_back({"PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILEFORMATCODE", "415025"});
        Reload(keys);
        std::filesystem::remove_all(temp.Path("program/Queue"));
        errors.clear();
        EXPECT_EQ(engine->MakeDataFile("", 1), c.result);
        EXPECT_TRUE(Queued().empty());
        // The job's lines built on their own: none, and nothing marked either.
        std::vector<std::string> lines;
        EXPECT_EQ(engine->BuildDataFileLines("Queue", lines, 1), c.result);
        EXPECT_TRUE(SentRows().empty());
        EXPECT_EQ(jobtest::SqliteRows(temp.Path("local.db"), "SELECT DONE FROM OTHERS"), (Rows{"0", "0"}));

        // Mended, the next run sends and marks every row.
        jobtest::MakeSqliteDb(temp.Path("local.db"), "UPDATE OTHERS SET TXT = 'b' WHERE TXT = 'b c';");
        keys.push_back({"PP_ASS_PROGRAMSET", "PP_ITEM_SCALEGROUPNAME", "Three"});
        Reload(keys);
        EXPECT_EQ(engine->MakeDataFile("", 1), 1);
        EXPECT_EQ(Queued(), Rows{kFileName});
        EXPECT_EQ(SentRows(), (Rows{"1|10|Pear", "1|11|Fig's", "2|12|", "2|13|"}));
        EXPECT_EQ(jobtest::SqliteRows(temp.Path("local.db"), "SELECT DONE FROM OTHERS"), (Rows{"1", "1"}));
    }
}

} // namespace
