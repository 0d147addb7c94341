// The store record loaded from the local database through query define 413022.
#include "tests/scheduler/SchedulerCorpus.h"

#include <sqlite3.h>

namespace {

// The corpus with a store query that selects without a filter and reads four columns, the last
// one through the user-data format 420001 (sub-string from 3, length 4).
const char* const kStoreQuery = R"("DT","LQ",413022,0,0,"DT_LQ_STORE",
  "SELECT ",0,0,0,0,"FIX","","",
  "%s",0,410017,402431,0,"OUT","STORE_NO",", ",
  "%s",0,410017,402432,0,"OUT","STORE_NAME",", ",
  "%s",0,410017,402433,420001,"OUT","STORE_NAME",", ",
  "%s",0,410017,402435,0,"OUT","STORE_CODE"," FROM STORE ORDER BY STORE_NO";
)";

// Every test starts from a fresh folder and a CSchedulerInfo initialised from the corpus defines,
// with record 413022 swapped for kStoreQuery. A test then builds the SQLite file with
// MakeDatabase, points property 301038 at it with Connect and calls LoadStoreInfo, reading the
// outcome from GetStoreInfo.
class StoreInfo_ : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string defines = corpus::kDefines;
        // The replaced span ends where record 420001 begins, so that format stays defined for the
        // column that refers to it. Record 413022 has to be in the corpus and come first: with it
        // absent, find gives npos and replace throws.
        const std::size_t from = defines.find("\"DT\",\"LQ\",413022");
        const std::size_t to = defines.find("\"DT\",\"UD\",420001");
        defines.replace(from, to - from, kStoreQuery);
        folder.Write("Config/UN/define.def", defines);
        info.SetWorkDirectory(folder.Program());
        ASSERT_EQ(info.Initialize(), 1);
    }
    void MakeDatabase(const std::string& sql)
    {
        sqlite3* db = nullptr;
        // sqlite3_open creates the file when absent and otherwise opens it, so a second call adds
        // tables to the same database.
        ASSERT_EQ(sqlite3_open(folder.Path("Local.mdb").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    void Connect(const std::string& file)
    {
        // The string has the Jet form although the file it names is the SQLite one, so a load
        // depends on the Data Source path taken out of it.
        ASSERT_TRUE(info.SetPropertyString(0, 0, 301038,
                                           "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                                               folder.Path(file) + ";Jet OLEDB:Database Password=x;"));
    }
    corpus::Folder folder;
    CSchedulerInfo info;
};

TEST_F(StoreInfo_, FirstRowFillsTheRecord)
{
    MakeDatabase("CREATE TABLE STORE (STORE_NO TEXT, STORE_NAME TEXT, STORE_CODE TEXT);"
                 "INSERT INTO STORE VALUES ('0042', 'Main Street   ', 'S01');"
                 "INSERT INTO STORE VALUES ('0043', 'Second', 'S02');");
    Connect("Local.mdb");
    // Argument 1 leaves the record untouched and argument 2 fills it, yet both return 0. The
    // record, not the result, tells them apart.
    EXPECT_EQ(info.LoadStoreInfo(1), 0);
    EXPECT_EQ(info.GetStoreInfo().number, 0);
    EXPECT_EQ(info.LoadStoreInfo(2), 0);
    EXPECT_EQ(info.GetStoreInfo().number, 42);
    EXPECT_STREQ(info.GetStoreInfo().text1, "Main Street"); // trailing blanks trimmed
    // Positions count from 1: in "Main Street" the third to sixth characters are i, n, blank and
    // S.
    EXPECT_STREQ(info.GetStoreInfo().text2, "in S");
    EXPECT_STREQ(info.GetStoreInfo().text3, "");
    EXPECT_STREQ(info.GetStoreInfo().storeCode, "S01");
    std::vector<std::string> params;
    EXPECT_EQ(info.GetQueryParams(413022, params), 0); // this query has no IN segment
}

TEST_F(StoreInfo_, LongTextsAreCutToTheirFields)
{
    MakeDatabase("CREATE TABLE STORE (STORE_NO TEXT, STORE_NAME TEXT, STORE_CODE TEXT);"
                 "INSERT INTO STORE VALUES ('7', '" +
                 std::string(30, 'x') + "ééééé" + std::string(30, 'y') + "', 'CODE-1234567890');");
    Connect("Local.mdb");
    info.LoadStoreInfo(2);
    // Of 65 characters 44 remain, 30 + 5 + 9. In UTF-8 that is 49 bytes, since each é takes two.
    EXPECT_EQ(std::string(info.GetStoreInfo().text1), std::string(30, 'x') + "ééééé" + std::string(9, 'y'));
    EXPECT_EQ(std::string(info.GetStoreInfo().storeCode), "CODE-123456");
}

TEST_F(StoreInfo_, FailuresLeaveTheRecord)
{
    Connect("Missing.mdb");
    EXPECT_EQ(info.LoadStoreInfo(2), 0);
    // A plain sqlite3_open would leave an empty file behind, so this shows that a failed load
    // creates nothing.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("Missing.mdb")));
    MakeDatabase("CREATE TABLE OTHER (A TEXT);");
    Connect("Local.mdb");
    EXPECT_EQ(info.LoadStoreInfo(2), 0); // the query fails
    // STORE now joins OTHER in the file already connected, so the query itself works but finds
    // nothing.
    MakeDatabase("CREATE TABLE STORE (STORE_NO TEXT, STORE_NAME TEXT, STORE_CODE TEXT);");
    EXPECT_EQ(info.LoadStoreInfo(2), 0); // no row
    EXPECT_EQ(info.GetStoreInfo().number, 0);
    EXPECT_STREQ(info.GetStoreInfo().storeCode, "");
}

} // namespace
