// The start-up database check over the real schema library and SQLite files: equal, different
// (Yes with a verified backup, No, a backup that fails), the missing main database with the
// chooser, the missing report database, a missing schema file; the path and backup-name rules.
#include "main/app/DbCheck.h"
#include "common/ado/ADODatabase.h"
#include "main/app/DlgSelectDB.h"

#include "tests/main/ShellFixture.h"
#include "tests/support/FaultLoop.h"

#include <sqlite3.h>

#include <fstream>
#include <random>
#include <vector>

namespace {

// Counts the calls and passes them on to the real library.
class CountingLibrary : public ISchemaLibrary {
public:
    int OpenDatabase(const std::string& path, const std::string& suffix) override
    {
        opened.push_back(path + suffix);
        return DevuzaRuLibrary().OpenDatabase(path, suffix);
    }
    int LoadDbSchema() override { return DevuzaRuLibrary().LoadDbSchema(); }
    int LoadSchemaFile(const std::string& s) override { return DevuzaRuLibrary().LoadSchemaFile(s); }
    int CompareDbAndSchema() override { return DevuzaRuLibrary().CompareDbAndSchema(); }
    int UpdateDatabase(const std::string& s, int mode) override
    {
        ++updates;
        return DevuzaRuLibrary().UpdateDatabase(s, mode);
    }
    int CloseDatabase() override
    {
        ++closes;
        return DevuzaRuLibrary().CloseDatabase();
    }
    std::vector<std::string> opened;
    int updates = 0;
    int closes = 0;
};

void MakeDb(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

bool HasColumn(const std::string& path, const std::string& table, const std::string& column)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            found = found || reinterpret_cast<const char*>(sqlite3_column_text(st, 1)) == column;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return found;
}

int RawCount(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// The fixed "now" of the backup names: 18 October, 14:30:05 (suffix "_1018143005").
std::tm Oct18At143005()
{
    std::tm t{};
    t.tm_mon = 9;
    t.tm_mday = 18;
    t.tm_hour = 14;
    t.tm_min = 30;
    t.tm_sec = 5;
    return t;
}

constexpr const char* kMainQuestion =
    "Different shchema between database and Norvale\n\nDo you want to update Database?";
constexpr const char* kReportQuestion =
    "Different shchema between Report database and Norvale\n\nDo you want to update Database?";

class DbCheckTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        WriteProg("config/VrkSchema.txt", "TABLE PLU_DATA\n  ID001 INTEGER\n  ID002 TEXT\n");
        WriteProg("config/VrkSchema_Report.txt", "TABLE REPORT_REALTIME\n  R1 INTEGER\n");
        m_main = m_docs + "/ZEV/Norvale/Data/MAINDATA.MDB";
        m_report = m_docs + "/ZEV/Norvale/Data/REPORT.mdb";
        MakeDb(m_main, "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 TEXT)");
        MakeDb(m_report, "CREATE TABLE REPORT_REALTIME (R1 INTEGER)");
        WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[PATH]\nPLU=\\Data\\MAINDATA.MDB\n");
        m_check.GetHooks().now = [] { return Oct18At143005(); };
        m_check.GetHooks().selectDatabase = [this](const std::string& ini) {
            ++m_chooser;
            EXPECT_EQ(ini, Pc());
            return m_choose ? m_choose(ini) : false;
        };
    }

    CountingLibrary m_lib;
    CDbCheck m_check{m_settings, m_lib};
    std::string m_main, m_report;
    int m_chooser = 0;
    std::function<bool(const std::string&)> m_choose;
};

TEST_F(DbCheckTest, EqualDatabasesAskNothing)
{
    EXPECT_GE(m_check.CheckDatabases(), 0);
    EXPECT_TRUE(m_ui.Prompts().empty());
    EXPECT_EQ(m_lib.opened, (std::vector<std::string>{m_main + ";PWD=dbk947", m_report}));
    EXPECT_EQ(m_lib.closes, 2);
}

TEST_F(DbCheckTest, DifferentMainDatabaseIsBackedUpThenUpdated)
{
    WriteProg("config/VrkSchema.txt", "TABLE PLU_DATA\n  ID001 INTEGER\n  ID002 TEXT\n  ID003 REAL\n");
    m_ui.QueueAnswer(plat::IDYES);
    EXPECT_EQ(m_check.CheckDatabases(), 0); // the report database agrees
    const std::string backup = m_docs + "/ZEV/Norvale/Data/MAINDATA_1018143005.MDB";
    const auto prompts = m_ui.Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text, kMainQuestion);
    EXPECT_EQ(prompts[0].type, plat::MB_YESNO | plat::MB_ICONQUESTION);
    EXPECT_EQ(prompts[1].text, "Update DB schema!\nBackup database >> " + backup);
    EXPECT_EQ(prompts[1].type, plat::MB_OK | plat::MB_ICONINFORMATION);
    EXPECT_TRUE(HasColumn(m_main, "PLU_DATA", "ID003"));
    // The backup is a whole, readable copy from before the update.
    EXPECT_TRUE(HasColumn(backup, "PLU_DATA", "ID002"));
    EXPECT_FALSE(HasColumn(backup, "PLU_DATA", "ID003"));
    EXPECT_FALSE(std::filesystem::exists(backup + ".part"));
}

TEST_F(DbCheckTest, AnUpdateThatFailsIsReportedAsAFailure)
{
    // The database has ID002 as text; a schema that wants it as a number cannot be met by adding
    // what is missing (a column is never retyped), so the update leaves the difference in place.
    WriteProg("config/VrkSchema.txt", "TABLE PLU_DATA\n  ID001 INTEGER\n  ID002 INTEGER\n  ID003 REAL\n");
    m_ui.QueueAnswer(plat::IDYES);
    EXPECT_EQ(m_check.CheckDatabases(), 0); // the report database agrees
    const std::string backup = m_docs + "/ZEV/Norvale/Data/MAINDATA_1018143005.MDB";
    const auto prompts = m_ui.Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(m_lib.updates, 1);
    EXPECT_EQ(prompts[1].text.rfind("The database could not be brought up to its schema.", 0), 0u)
        << prompts[1].text;
    EXPECT_NE(prompts[1].text.find("Backup database >> " + backup), std::string::npos) << prompts[1].text;
    EXPECT_EQ(prompts[1].type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    EXPECT_TRUE(std::filesystem::exists(backup));
}

TEST_F(DbCheckTest, NoOrAFailedBackupLeavesTheDatabaseAlone)
{
    WriteProg("config/VrkSchema.txt", "TABLE PLU_DATA\n  ID001 INTEGER\n  ID002 TEXT\n  ID003 REAL\n");
    m_ui.QueueAnswer(plat::IDNO);
    EXPECT_EQ(m_check.CheckDatabases(), 0); // the report database agrees
    EXPECT_EQ(m_lib.updates, 0);
    EXPECT_FALSE(HasColumn(m_main, "PLU_DATA", "ID003"));

    m_ui.Clear();
    m_ui.QueueAnswer(plat::IDYES);
    m_check.GetHooks().backup = [](const std::string&, const std::string&, std::string& error) {
        error = "disk full";
        return false;
    };
    m_check.CheckDatabases();
    EXPECT_EQ(m_lib.updates, 0);
    EXPECT_FALSE(HasColumn(m_main, "PLU_DATA", "ID003"));
    const auto prompts = m_ui.Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[1].type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    EXPECT_NE(prompts[1].text.find("not updated"), std::string::npos);
    EXPECT_NE(prompts[1].text.find("disk full"), std::string::npos);
}

TEST_F(DbCheckTest, VerifiedBackupRefusesWhatIsNotADatabase)
{
    const std::string junk = WriteDoc("ZEV/Norvale/Data/junk.MDB", std::string(4096, 'x'));
    std::string error;
    EXPECT_FALSE(CDbCheck::VerifiedBackup(junk, junk + ".bak", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(junk + ".bak"));
    EXPECT_FALSE(std::filesystem::exists(junk + ".bak.part"));
    EXPECT_FALSE(CDbCheck::VerifiedBackup(m_docs + "/missing.mdb", m_docs + "/x.mdb", error));
    // Over an existing backup name.
    WriteDoc("ZEV/Norvale/Data/old.MDB", "stale");
    EXPECT_TRUE(CDbCheck::VerifiedBackup(m_main, m_docs + "/ZEV/Norvale/Data/old.MDB", error)) << error;
    EXPECT_TRUE(HasColumn(m_docs + "/ZEV/Norvale/Data/old.MDB", "PLU_DATA", "ID001"));
}

TEST_F(DbCheckTest, DifferentReportDatabaseAsksItsOwnQuestion)
{
    WriteProg("config/VrkSchema_Report.txt",
              "TABLE REPORT_REALTIME\n  R1 INTEGER\nTABLE LIVESTOCK\n  L1 TEXT\n");
    m_ui.QueueAnswer(plat::IDYES);
    EXPECT_EQ(m_check.CheckDatabases(), 1);
    ASSERT_GE(m_ui.Prompts().size(), 2u);
    EXPECT_EQ(m_ui.Prompts()[0].text, kReportQuestion);
    EXPECT_EQ(m_ui.Prompts()[1].text,
              "Update DB schema!\nBackup database >> " + m_docs + "/ZEV/Norvale/Data/REPORT_1018143005.mdb");
    EXPECT_TRUE(HasColumn(m_report, "LIVESTOCK", "L1"));
}

TEST_F(DbCheckTest, MissingMainDatabaseOffersTheChooser)
{
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[PATH]\nPLU=\\Data\\GONE.MDB\n");
    // Cancelled: the report database is still examined.
    EXPECT_GE(m_check.CheckDatabases(), 0);
    EXPECT_EQ(m_chooser, 1);
    ASSERT_FALSE(m_ui.Prompts().empty());
    EXPECT_EQ(m_ui.Prompts()[0].text,
              "Can not find the main database file. Please select a validated database file.");
    EXPECT_EQ(m_lib.opened, std::vector<std::string>{m_report});

    // Chosen: the check runs again on the chosen file and the report database is examined once.
    m_ui.Clear();
    m_lib.opened.clear();
    const std::string other = m_dir.Path() + "/elsewhere/Shop.Main.mdb";
    plat::CreateDirectories(m_dir.Path() + "/elsewhere");
    MakeDb(other, "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 TEXT)");
    m_choose = [&](const std::string& ini) {
        CDlgSelectDB dlg(ini);
        m_ui.QueuePath(other);
        return dlg.RunWithoutWindow();
    };
    EXPECT_EQ(m_check.CheckDatabases(), 0);
    EXPECT_EQ(m_chooser, 2);
    EXPECT_EQ(plat::Ini::GetString(Pc(), "PATH", "PLU", ""), other);
    EXPECT_EQ(m_lib.opened, (std::vector<std::string>{other + ";PWD=dbk947", m_report}));
}

TEST_F(DbCheckTest, MissingReportDatabaseOrSchemaFile)
{
    std::filesystem::remove(m_report);
    EXPECT_EQ(m_check.CheckDatabases(), 0);
    EXPECT_EQ(m_ui.MessageTexts(),
              std::vector<std::string>{
                  "Can not find the report database file. Please select a validated database file."});
    EXPECT_EQ(m_chooser, 0);

    // No schema files: nothing is compared and nothing is said.
    MakeDb(m_report, "CREATE TABLE REPORT_REALTIME (R1 INTEGER)");
    std::filesystem::remove(m_prog + "/config/VrkSchema.txt");
    std::filesystem::remove(m_prog + "/config/VrkSchema_Report.txt");
    m_ui.Clear();
    m_lib.opened.clear();
    EXPECT_EQ(m_check.CheckDatabases(), 1);
    EXPECT_TRUE(m_ui.Prompts().empty());
    EXPECT_TRUE(m_lib.opened.empty());
}

// A file in the place of a database that is not one (empty, or any other bytes) is reported by its
// path and left as it was: no schema question, no backup and no update filling it with tables.
TEST_F(DbCheckTest, AFileThatIsNotADatabaseIsReportedAndLeftAlone)
{
    std::string noise(3000, '\0');
    std::mt19937 random(20221018);
    for (char& c : noise)
        c = static_cast<char>(random() & 0xff);
    struct Case {
        const char* name;
        bool main; // the main database, else the report database
        std::string content;
    };
    const Case cases[] = {
        {"empty main", true, ""},
        {"random main", true, noise},
        {"empty report", false, ""},
        {"random report", false, noise},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeDb(m_main + ".good", "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 TEXT)");
        std::filesystem::rename(m_main + ".good", m_main);
        MakeDb(m_report + ".good", "CREATE TABLE REPORT_REALTIME (R1 INTEGER)");
        std::filesystem::rename(m_report + ".good", m_report);
        const std::string bad = c.main ? m_main : m_report;
        const std::string good = c.main ? m_report : m_main;
        std::ofstream(bad, std::ios::binary | std::ios::trunc) << c.content;
        m_ui.Clear();
        m_lib.opened.clear();
        m_lib.updates = 0;
        // An unanswered question would be answered Yes.
        m_check.CheckDatabases();
        ASSERT_EQ(m_ui.Prompts().size(), 1u);
        EXPECT_EQ(m_ui.Prompts()[0].text, bad + " is not a valid database.");
        EXPECT_EQ(m_ui.Prompts()[0].type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        EXPECT_EQ(nvtest::ReadFile(bad), c.content) << "the file was changed";
        EXPECT_EQ(m_lib.updates, 0);
        EXPECT_EQ(m_lib.opened, std::vector<std::string>{good + (c.main ? "" : ";PWD=dbk947")});
        for (const auto& entry : std::filesystem::directory_iterator(m_docs + "/ZEV/Norvale/Data"))
            EXPECT_EQ(entry.path().string().find("_1018143005"), std::string::npos) << "a backup was made";
        EXPECT_EQ(m_chooser, 0);
    }
}

// The backup of a database that differs from its schema, with each of its writes failing in turn
// (the database classes' backup: the database-file writes and the rename into place): the database
// is never damaged, no partial copy is left, and the update runs only after a sound backup.
TEST_F(DbCheckTest, TheBackupBeforeAnUpdateUnderFaults)
{
    WriteProg("config/VrkSchema.txt", "TABLE PLU_DATA\n  ID001 INTEGER\n  ID002 TEXT\n  ID003 REAL\n");
    const std::string backup = m_docs + "/ZEV/Norvale/Data/MAINDATA_1018143005.MDB";
    for (const unsigned sites : {unsigned(plat::kFaultFileRename), unsigned(plat::kFaultAll)}) {
        SCOPED_TRACE(sites);
        nvtest::RunFaultLoop(
            sites,
            [&] {
                std::filesystem::remove(backup);
                std::filesystem::remove(m_main);
                MakeDb(m_main, "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 TEXT);"
                               "INSERT INTO PLU_DATA VALUES (7, 'Beef');");
                m_ui.Clear();
                m_ui.QueueAnswer(plat::IDYES);
            },
            [&] { m_check.CheckDatabases(); },
            [&](const nvtest::FaultRun& run) {
                EXPECT_EQ(CADODatabase::CheckDatabaseIntegrity(m_main), "");
                EXPECT_EQ(RawCount(m_main, "SELECT count(*) FROM PLU_DATA WHERE ID001 = 7"), 1);
                for (const auto& entry : std::filesystem::directory_iterator(m_docs + "/ZEV/Norvale/Data"))
                    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
                if (std::filesystem::exists(backup)) {
                    EXPECT_EQ(CADODatabase::CheckDatabaseIntegrity(backup), "");
                    EXPECT_EQ(RawCount(backup, "SELECT count(*) FROM PLU_DATA WHERE ID001 = 7"), 1);
                    EXPECT_FALSE(HasColumn(backup, "PLU_DATA", "ID003"));
                } else {
                    EXPECT_FALSE(HasColumn(m_main, "PLU_DATA", "ID003")) << "updated without a backup";
                }
                if (!run.faulted) {
                    EXPECT_TRUE(std::filesystem::exists(backup));
                    EXPECT_TRUE(HasColumn(m_main, "PLU_DATA", "ID003"));
                }
            });
    }
}

TEST_F(DbCheckTest, PathRules)
{
    struct Case {
        const char* plu; // nullptr: no key
        std::string path;
        bool exists;
    };
    plat::CreateDirectories(m_dir.Path() + "/abs");
    const std::string abs = WriteDoc("../abs/x.mdb", "x");
    const Case cases[] = {
        {nullptr, m_docs + "/ZEV/Norvale/Data/MAINDATA.MDB", true}, // an absent key: the default file
        {"", m_docs + "/ZEV/Norvale/Data/MAINDATA.MDB", true},      // an empty one too
        {"\\Data\\MAINDATA.MDB", m_docs + "/ZEV/Norvale/Data/MAINDATA.MDB", true},
        {"\\data\\maindata.mdb", m_docs + "/ZEV/Norvale/Data/MAINDATA.MDB", true},
        {"Data\\MAINDATA.MDB", m_docs + "/ZEV/Norvale/Data/MAINDATA.MDB", true}, // joined with a separator
        {"\\Data\\NONE.MDB", m_docs + "/ZEV/Norvale/Data/NONE.MDB", false},
        {abs.c_str(), abs, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plu ? c.plu : "(none)");
        WriteDoc("ZEV/Norvale/Config/VrkPC.ini", c.plu ? std::string("[PATH]\nPLU=") + c.plu + "\n" : "");
        plat::Ini::ClearCache();
        EXPECT_EQ(CDbCheck::GetMainDatabasePath(Pc(), m_docs), c.path);
        EXPECT_EQ(CDbCheck::MainDatabaseExists(Pc(), m_docs), c.exists);
    }
}

// The check looks for the very file the data manager will open: with the file there it is found
// (and compared, no chooser); without it the chooser is offered, whatever form [PATH] PLU takes.
TEST_F(DbCheckTest, TheCheckLooksForTheFileTheDataManagerOpens)
{
    const char* const values[] = {nullptr, "", "  ", "Data\\MAINDATA.MDB", "\\Data\\MAINDATA.MDB"};
    for (const bool present : {true, false}) {
        if (!present)
            std::filesystem::remove(m_main);
        for (const char* plu : values) {
            SCOPED_TRACE(std::string(plu ? plu : "(none)") + (present ? ", file present" : ", no file"));
            WriteDoc("ZEV/Norvale/Config/VrkPC.ini", plu ? std::string("[PATH]\nPLU=") + plu + "\n" : "");
            plat::Ini::ClearCache();
            m_ui.Clear();
            m_lib.opened.clear();
            m_chooser = 0;
            EXPECT_EQ(CDbCheck::MainDatabaseExists(Pc(), m_docs), present);
            m_check.CheckDatabases();
            EXPECT_EQ(m_chooser, present ? 0 : 1);
            const std::vector<std::string> opened =
                present ? std::vector<std::string>{m_main + ";PWD=dbk947", m_report}
                        : std::vector<std::string>{m_report};
            EXPECT_EQ(m_lib.opened, opened);
        }
    }
}

TEST(DbCheckBackupName, SplitAtTheFirstDot)
{
    std::tm t = Oct18At143005();
    EXPECT_EQ(CDbCheck::BackupName("/d/MAINDATA.MDB", t), "/d/MAINDATA_1018143005.MDB");
    EXPECT_EQ(CDbCheck::BackupName("/Shop/Main.Data.mdb", t), "/Shop/Main_1018143005.Data.mdb");
    EXPECT_EQ(CDbCheck::BackupName("/my.dir/NoDot", t), "/my.dir/NoDot_1018143005");
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 6;
    EXPECT_EQ(CDbCheck::BackupName("REPORT.mdb", t), "REPORT_0102030406.mdb");
}

TEST_F(DbCheckTest, ChooserWritesAtOnceAndRefusesMissingFiles)
{
    CDlgSelectDB dlg(Pc());
    m_ui.QueuePath(m_main);
    EXPECT_TRUE(dlg.OnBrowse());
    // Written even if the chooser is then cancelled.
    EXPECT_EQ(plat::Ini::GetString(Pc(), "PATH", "PLU", ""), m_main);
    ASSERT_EQ(m_ui.Prompts().size(), 1u);
    EXPECT_EQ(m_ui.Prompts()[0].caption, "Database File Open");

    dlg.m_strPath = m_docs + "/nothing.mdb";
    EXPECT_FALSE(dlg.OnOK());
    EXPECT_EQ(m_ui.MessageTexts(), std::vector<std::string>{"Wrong file path! Please check the file path."});
    EXPECT_EQ(plat::Ini::GetString(Pc(), "PATH", "PLU", ""), m_main);
    dlg.m_strPath = m_report;
    EXPECT_TRUE(dlg.OnOK());
    EXPECT_EQ(plat::Ini::GetString(Pc(), "PATH", "PLU", ""), m_report);
    // Cancelled file dialog: nothing changes.
    EXPECT_FALSE(dlg.OnBrowse());
    EXPECT_FALSE(dlg.RunWithoutWindow());
}

// What a program that opens the file for writing finds in PLU_DATA (a journal left by a failed
// write is rolled back first): the integrity verdict and a digest of the rows, or "<error>".
std::string Opened(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string out = "<error>";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const char* sql =
            "SELECT (SELECT integrity_check FROM pragma_integrity_check) || ' ' || count(*) || ' ' || "
            "sum(ID001) || ' ' || sum(length(ID002)) FROM PLU_DATA";
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// Each write, sync and cut of a database file during the check failing in turn (once, or from then
// on as on a full disk): first the backup copy's, then the update's. After every run the main
// database reads whole with every row, a backup that is there is a whole copy from before the
// update, no part file is left, and the database is updated only after its backup was made.
TEST_F(DbCheckTest, AFailingDatabaseWriteCostsNeitherTheDatabaseNorItsBackup)
{
    WriteProg("config/VrkSchema.txt", "TABLE PLU_DATA\n  ID001 INTEGER\n  ID002 TEXT\n  ID003 REAL\n");
    const std::string backup = m_docs + "/ZEV/Norvale/Data/MAINDATA_1018143005.MDB";
    const std::string rows = "ok 120 7260 48000";
    for (const auto mode : {nvtest::FaultMode::Transient, nvtest::FaultMode::Persistent}) {
        SCOPED_TRACE(mode == nvtest::FaultMode::Persistent ? "persistent" : "once");
        int backupFailed = 0, updateFailed = 0; // runs whose fault hit the backup, the update
        const long runs = nvtest::RunFaultLoop(
            plat::kFaultDbWrite,
            [&] {
                for (const std::string& f : {m_main, backup, backup + ".part"})
                    std::filesystem::remove(f);
                MakeDb(m_main,
                       "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 TEXT);"
                       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 120) "
                       "INSERT INTO PLU_DATA SELECT i, printf('%0400d', i) FROM c;");
                ASSERT_EQ(Opened(m_main), rows);
                m_ui.Clear();
                m_ui.QueueAnswer(plat::IDYES);
                m_lib.updates = 0;
            },
            [&] { m_check.CheckDatabases(); },
            [&](const nvtest::FaultRun& run) {
                EXPECT_EQ(Opened(m_main), rows);
                EXPECT_FALSE(std::filesystem::exists(backup + ".part"));
                const bool backedUp = std::filesystem::exists(backup);
                if (run.faulted)
                    ++(backedUp ? updateFailed : backupFailed);
                if (backedUp) {
                    EXPECT_EQ(Opened(backup), rows);
                    EXPECT_FALSE(HasColumn(backup, "PLU_DATA", "ID003"));
                } else {
                    EXPECT_EQ(m_lib.updates, 0);
                    EXPECT_FALSE(HasColumn(m_main, "PLU_DATA", "ID003"));
                    const auto prompts = m_ui.Prompts();
                    ASSERT_EQ(prompts.size(), 2u);
                    EXPECT_NE(prompts[1].text.find("could not be made"), std::string::npos)
                        << prompts[1].text;
                }
                if (!run.faulted) {
                    EXPECT_TRUE(backedUp);
                    EXPECT_EQ(m_lib.updates, 1);
                    EXPECT_TRUE(HasColumn(m_main, "PLU_DATA", "ID003"));
                }
            },
            mode);
        EXPECT_GT(runs, 3);
        EXPECT_GT(backupFailed, 0);
        EXPECT_GT(updateFailed, 0);
    }
}

} // namespace
