// The data manager as the view holds it: Init, the main database's path (the start-up check's
// rule), reopening, the view's WM_USER+40 (also after the start-up chooser), and the compaction on
// exit: it succeeds, and a failing write at any step leaves the database intact.
#include "main/data/MenuData.h"
#include "main/app/DbCheck.h"
#include "main/view/VRKmgrView.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/main/data/DataTestSupport.h"
#include "tests/support/FaultLoop.h"

#include <gtest/gtest.h>

using namespace datatest;

namespace {

// Reads one number over a connection of its own, apart from the data manager. A file that does not
// open, a statement that fails or a result without rows gives -1, which no count or page number
// can be.
long long QueryInt(const fs::path& db, const std::string& sql)
{
    sqlite3* raw = nullptr;
    long long value = -1;
    // Read-only mode keeps the check from changing the file, and from creating one where none
    // exists.
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        // The statement is finalized before the connection closes, because SQLite refuses to close
        // a connection with an open statement. Both calls accept a null pointer, so the failure
        // paths need no branch.
        sqlite3_finalize(st);
    }
    sqlite3_close(raw);
    return value;
}

std::string QueryText(const fs::path& db, const std::string& sql)
{
    sqlite3* raw = nullptr;
    std::string value = "<none>";
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            const auto* t = sqlite3_column_text(st, 0);
            // The text belongs to the statement, so it is copied into value before the finalize
            // below frees it.
            value = t ? reinterpret_cast<const char*>(t) : "<null>";
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(raw);
    return value;
}

class MenuData : public ::testing::Test {
protected:
    MenuData()
    {
        // The reporter is set for the whole process and captures this fixture; the destructor has
        // to take it out again, or a later error would write into a destroyed m_reports.
        SetAdoErrorReporter([this](const std::string& r) { m_reports.push_back(r); });
    }
    ~MenuData() override { SetAdoErrorReporter(nullptr); }
    CSettings Settings() const
    {
        return CSettings::For(m_folders.Program().string(), m_folders.Documents().string());
    }
    void SetPath(const std::string& value)
    {
        // A failing ASSERT leaves only this helper, not the test that called it, so the test would
        // run on with the old path.
        ASSERT_TRUE(Settings().vrkPc.WriteString("PATH", "PLU", value));
    }
    // Items 1..n of department 1, and a filler table whose rows were deleted (free pages to compact).
    void MakeItems(const fs::path& db, int items)
    {
        MakeMainDatabase(db, "INSERT INTO TABLE1_DEPT (DEPT_CODE, DEPT_NAME) VALUES (1, 'Meat');");
        // The items get the codes 1 to n and the names "Item 1" to "Item n". The filler adds 400
        // rows of 2000 characters, and dropping it leaves its pages free inside the file: with
        // pages of 4096 bytes two rows fit on one, so about 200 pages.
        RawExec(db.string(),
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(items) +
                    ") INSERT INTO PLU_DATA (ID001, ID002, ID010) SELECT 1, i, 'Item ' || i FROM n;"
                    "CREATE TABLE FILLER (T TEXT);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
                    " INSERT INTO FILLER SELECT printf('%.2000c', 'x') FROM n;"
                    "DROP TABLE FILLER;");
    }

    Folders m_folders;
    plat::ScopedFakeUi m_ui;
    std::vector<std::string> m_reports;
};

TEST_F(MenuData, InitReadsTheSettingsAndTheStructure)
{
    // 260 does not fit into 8 bits: 260 - 256 leaves the 4 expected below.
    Settings().vrkIp.WriteString("COMMUNICATION", "RS232C port", "260");
    Settings().vrkIp.WriteString("COMMUNICATION", "RS232C speed", "19200");
    fs::remove(Settings().vrkPc.Target()); // no VrkPC.ini: connection state 1, country UN
    CMenuData data(Settings());
    data.Init();
    EXPECT_EQ(data.Rs232Port(), 4) << "the low 8 bits of 260";
    EXPECT_EQ(data.Rs232Speed(), 19200);
    EXPECT_EQ(data.ConnectionState(), 1);
    EXPECT_GT(data.Plu().Structure().size(), 50u);
    EXPECT_EQ(data.Options().m_strUndefined, "UNDEFINE");
    _recordhead* rec = nullptr;
    EXPECT_TRUE(data.Scheduler().GetDefineById(415002, rec)) << "the engine has the shipped definitions";
    EXPECT_EQ(data.DownloadSelection(), 0);
}

struct PathCase {
    const char* name;
    std::optional<std::string> value; // [PATH] PLU; nullopt: no key
    // A full path all the same: the cases put the documents folder in front, and the absolute case
    // uses its path unchanged.
    std::string expected;             // below the documents root
};

TEST_F(MenuData, TheMainDatabasePathFollowsTheStartUpCheck)
{
    const std::string docs = m_folders.Documents().string();
    const std::string abs = m_folders.Root().string() + "/elsewhere/shop.mdb";
    const PathCase cases[] = {
        {"a leading backslash", "\\Data\\MAINDATA.MDB", docs + "/ZEV/Norvale/Data/MAINDATA.MDB"},
        {"no key: the default", std::nullopt, docs + "/ZEV/Norvale/Data/MAINDATA.MDB"},
        {"an empty key: the default", "", docs + "/ZEV/Norvale/Data/MAINDATA.MDB"},
        {"relative without a backslash: joined with a separator", "Data\\other.mdb",
         docs + "/ZEV/Norvale/Data/other.mdb"},
        {"an absolute path", abs, abs},
    };
    // Each round sets the ini value, creates a database at the expected place and builds a new
    // manager, so opening succeeds only if the value resolves to exactly that file.
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing key and an empty value are different inputs, so the first deletes the key and
        // the second writes an empty text; both must end at the default path.
        if (c.value)
            SetPath(*c.value);
        else
            Settings().vrkPc.DeleteKey("PATH", "PLU");
        MakeMainDatabase(c.expected);
        CMenuData data(Settings());
        EXPECT_EQ(data.OpenDatabase(), true);
        EXPECT_EQ(data.DatabasePath(), c.expected);
        // The manager and the start-up check have to resolve the setting alike, or the check could
        // approve one file while the manager opens another.
        EXPECT_EQ(data.DatabasePath(), CDbCheck::GetMainDatabasePath(Settings().vrkPc.Target(), docs));
        EXPECT_EQ(data.ConnectionString(), "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + c.expected +
                                               ";Jet OLEDB:Database Password=dbk947;");
        EXPECT_TRUE(data.Database().IsOpen());
        EXPECT_TRUE(data.OpenDatabase()) << "opening again closes the connection first";
        EXPECT_TRUE(data.Database().IsOpen());
    }
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();

    SetPath("\\Data\\missing.mdb");
    CMenuData data(Settings());
    EXPECT_FALSE(data.OpenDatabase());
    EXPECT_FALSE(fs::exists(m_folders.Norvale() / "Data" / "missing.mdb")) << "never created";
    EXPECT_EQ(m_reports.size(), 1u) << "the database layer reports the failure";
}

TEST_F(MenuData, TheViewOpensAndReopensThroughWmUser40)
{
    plat::PlainEventLoop loop;
    // The two databases differ in their number of items, 3 and 5, so the row count tells which one
    // is loaded; rows added instead of replaced would make 8.
    MakeItems(m_folders.MainDatabase(), 3);
    const fs::path chosen = m_folders.Root() / "chosen" / "other.mdb";
    MakeItems(chosen, 5);
    SetPath("\\Data\\MAINDATA.MDB");
    const CSettings settings = Settings();
    CMenuData data(settings);
    // The view is declared after the manager it points to, and so is destroyed before it.
    CVRKmgrView view(settings);
    view.SetDataManager(&data);
    view.OnInitialUpdate();
    EXPECT_EQ(data.ViewHandle(), view.Handle());
    EXPECT_EQ(data.Plu().Rows().size(), 3u) << "the initial update loads the tables";
    EXPECT_EQ(data.Tables().Count(TableKind::Dept), 1u);

    // Only the ini file changes here. The manager and the view keep the settings object they were
    // built with, so the message has to make them read the path again.
    SetPath(chosen.string());
    plat::MessageRouter::Send(view.Handle(), WM_MAKE_DOWNFILE);
    EXPECT_EQ(data.DatabasePath(), chosen.string());
    EXPECT_EQ(data.Plu().Rows().size(), 5u) << "reloaded from the chosen database, not added";
    // Get(10) is the ID010 column, and the fifth row exists only in the chosen database.
    EXPECT_EQ(data.Plu().Rows()[4].Get(10), "Item 5");
    EXPECT_TRUE(m_ui.Prompts().empty());
}

TEST_F(MenuData, AfterTheStartUpChooserTheChosenDatabaseIsLoaded)
{
    plat::PlainEventLoop loop;
    const fs::path chosen = m_folders.Root() / "chosen" / "shop.mdb";
    MakeItems(chosen, 4);
    SetPath("\\Data\\gone.mdb");
    const CSettings settings = Settings();
    CMenuData data(settings);
    CVRKmgrView view(settings);
    view.SetDataManager(&data);
    view.OnInitialUpdate(); // the database is missing: nothing loaded
    EXPECT_TRUE(data.Plu().Rows().empty());
    // The failed open above was reported; clearing the list lets the check at the end speak for
    // the chosen database alone.
    m_reports.clear();

    CDbCheck check(settings);
    int chosenCalls = 0;
    // Stands in for the chooser: it writes the chosen path into the ini file it is given and
    // returns true, which makes the check go on to databaseChosen.
    check.GetHooks().selectDatabase = [&](const std::string& ini) {
        plat::Ini::WriteString(ini, "PATH", "PLU", chosen.string());
        return true; // the chooser ended with OK
    };
    // The view is told after the path has been written, so its reload finds the new database.
    check.GetHooks().databaseChosen = [&] {
        ++chosenCalls;
        plat::MessageRouter::Send(view.Handle(), WM_MAKE_DOWNFILE);
    };
    check.CheckDatabases();
    EXPECT_EQ(chosenCalls, 1);
    EXPECT_EQ(data.DatabasePath(), chosen.string());
    EXPECT_EQ(data.Plu().Rows().size(), 4u);
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

// Every third page from the third one overwritten: the header and the first pages are as they were.
void DamagePages(const fs::path& db)
{
    // Bytes 16 and 17 of an SQLite file hold the page size, high byte first: 0x10 0x00 is 4096.
    // The bytes go through uint8_t because a signed char from 0x80 up would turn negative before
    // the shift.
    std::string bytes = ReadFile(db);
    const std::size_t page = (std::size_t(uint8_t(bytes[16])) << 8) | uint8_t(bytes[17]);
    ASSERT_GT(bytes.size(), page * 4);
    // Offsets count from 0, so page * 2 is the third page; the steps then hit pages 3, 6, 9 and so
    // on. Pages 1 and 2 stay whole, so the file still looks like a database when it is opened.
    for (std::size_t at = page * 2; at + page <= bytes.size(); at += page * 3)
        bytes.replace(at, page, std::string(page, '\x55'));
    WriteFile(db, bytes);
}

// A damaged database, or one without tables, opened by the view's initial update: one message that
// names it (a damaged one with its backups) and no error per table; no table is read and nothing is
// written to it (no compaction on exit). The start-up check still asks its schema question for the
// file without tables, and once it is brought up to its schema the tables load without a word.
TEST_F(MenuData, ADamagedOrTableLessDatabaseIsSaidOnceAndNotRead)
{
    plat::PlainEventLoop loop;
    const fs::path db = m_folders.MainDatabase();
    const std::string data = db.parent_path().string();
    struct Case {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> said, notSaid;
    };
    const Case cases[] = {
        {"damaged, with backups",
         [&] {
             MakeItems(db, 50);
             // The copies are made before the damage. Two carry the database's name, in either
             // case, with ten digits and are to be listed; MAINDATA_12 has too few digits and
             // REPORT_ another name, so neither may appear.
             fs::copy_file(db, data + "/MAINDATA_1018143005.MDB");
             fs::copy_file(db, data + "/maindata_0101120000.mdb");
             fs::copy_file(db, data + "/MAINDATA_12.MDB");
             fs::copy_file(db, data + "/REPORT_1018143005.MDB");
             DamagePages(db);
         },
         {db.string() + " is damaged",
          "Its backups:\n" + data + "/MAINDATA_1018143005.MDB\n" + data + "/maindata_0101120000.mdb"},
         {"MAINDATA_12", "REPORT_", "No backup"}},
        {"damaged, no backup",
         [&] {
             MakeItems(db, 50);
             DamagePages(db);
         },
         {db.string() + " is damaged", "No backup of it is beside it."},
         {"Its backups"}},
        {"no tables",
         [&] {
             fs::remove(db);
             // Setting user_version makes SQLite write its header page, so the file is a valid
             // database without a single table rather than an empty file.
             RawExec(db.string(), "PRAGMA user_version = 3");
         },
         {db.string() + " holds no tables"},
         {"damaged", "backup"}},
    };
    // The folder must exist before the loop, because directory_iterator throws on a missing one.
    fs::create_directories(data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Backups of the case before have an underscore in their names and are removed here;
        // otherwise "damaged, no backup" would find them. MAINDATA.MDB has none and stays.
        for (const auto& e : fs::directory_iterator(data))
            if (e.path().filename().string().find('_') != std::string::npos)
                fs::remove(e.path());
        c.make();
        // Taken after the case has made its file and before the manager sees it, for the
        // comparison after the manager has gone.
        const std::string before = ReadFile(db);
        m_ui.Clear();
        m_reports.clear();
        {
            // The manager and the view live only in this block. Their end is part of the test,
            // since the compaction on exit would run there and change the file.
            const CSettings settings = Settings();
            CMenuData manager(settings);
            CVRKmgrView view(settings);
            view.SetDataManager(&manager);
            view.OnInitialUpdate();
            ASSERT_EQ(m_ui.MessageTexts().size(), 1u);
            const std::string text = m_ui.MessageTexts()[0];
            for (const std::string& part : c.said)
                EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
            for (const std::string& part : c.notSaid)
                EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
            EXPECT_EQ(m_ui.Prompts()[0].type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
            EXPECT_TRUE(m_reports.empty()) << m_reports.front();
            EXPECT_TRUE(manager.Plu().Rows().empty());
            EXPECT_EQ(manager.Tables().Count(TableKind::Dept), 0u);
        }
        // Compared with == inside EXPECT_TRUE, so that a failure does not print two whole database
        // files.
        EXPECT_TRUE(ReadFile(db) == before) << "the database was written";
    }

    // The file without tables: the start-up check asks its question; on Yes the database is brought
    // up to its schema and the next reading loads it without a word.
    const CSettings settings = Settings();
    // The database is still the one the last case made, the file without tables; this part depends
    // on that case standing last in the table.
    CMenuData manager(settings);
    CVRKmgrView view(settings);
    view.SetDataManager(&manager);
    view.OnInitialUpdate();
    // The initial update has shown its "holds no tables" message again; it is cleared so that the
    // first text below is the question of the start-up check.
    m_ui.Clear();
    // The answer has to be queued before the check runs, because the question is asked inside
    // CheckDatabases.
    m_ui.QueueAnswer(plat::IDYES);
    CDbCheck(settings).CheckDatabases();
    ASSERT_FALSE(m_ui.MessageTexts().empty());
    EXPECT_EQ(m_ui.MessageTexts()[0],
              "Different shchema between database and Norvale\n\nDo you want to update "
              "Database?");
    m_ui.Clear();
    plat::MessageRouter::Send(view.Handle(), WM_MAKE_DOWNFILE);
    EXPECT_TRUE(m_ui.Prompts().empty()) << m_ui.MessageTexts()[0];
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

TEST_F(MenuData, ExitCompactsTheDatabaseInPlace)
{
    MakeItems(m_folders.MainDatabase(), 50);
    const long long before = QueryInt(m_folders.MainDatabase(), "PRAGMA freelist_count");
    // Without free pages to begin with, a count of 0 afterwards would say nothing about the
    // compaction.
    ASSERT_GT(before, 100);
    // A Temp.mdb left in the data folder neither blocks the compaction nor is touched.
    WriteFile(m_folders.Norvale() / "Data" / "Temp.mdb", "left over");
    {
        // The compaction happens when data is destroyed at the end of this block, so the checks on
        // the file come after it.
        CMenuData data(Settings());
        data.Init();
        data.MakeDownFile();
        ASSERT_EQ(data.Plu().Rows().size(), 50u);
    }
    // No free page is left, and the integrity check and item count below make sure that the
    // smaller file still holds its content.
    EXPECT_EQ(QueryInt(m_folders.MainDatabase(), "PRAGMA freelist_count"), 0);
    EXPECT_EQ(QueryText(m_folders.MainDatabase(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(QueryInt(m_folders.MainDatabase(), "SELECT count(*) FROM PLU_DATA"), 50);
    EXPECT_EQ(ReadFile(m_folders.Norvale() / "Data" / "Temp.mdb"), "left over");
    EXPECT_TRUE(m_ui.Prompts().empty());

    // Never opened: nothing is compacted (nor created).
    SetPath("\\Data\\never.mdb");
    {
        // Built and destroyed without opening anything, so its destructor has no database to
        // compact.
        CMenuData data(Settings());
    }
    EXPECT_FALSE(fs::exists(m_folders.Norvale() / "Data" / "never.mdb"));
}

TEST_F(MenuData, AFailingCompactionLeavesTheDatabaseIntact)
{
    const fs::path db = m_folders.MainDatabase();
    long long pages = 0;
    // Each run makes the database anew, then opens it and lets the manager go with a database
    // write fault armed, and then looks at the file. The checks hold for every run, whether or not
    // a fault occurred.
    const long runs = nvtest::RunFaultLoop(
        plat::kFaultDbWrite,
        [&] {
            MakeItems(db, 20);
            // The size is read before the manager opens the file; a run without a fault must end
            // with fewer pages.
            pages = QueryInt(db, "PRAGMA page_count");
        },
        [&] {
            // The manager is local to this step, so its destructor, and the compaction with it,
            // runs while faults can still strike.
            CMenuData data(Settings());
            data.OpenDatabase();
            // the data manager goes: its connection closes and the file is compacted
        },
        [&](const nvtest::FaultRun& run) {
            SCOPED_TRACE("run " + std::to_string(run.n));
            EXPECT_EQ(QueryText(db, "PRAGMA integrity_check"), "ok");
            EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM PLU_DATA"), 20);
            // The last item is read by value as well, since a right row count alone would not show
            // that the contents survived.
            EXPECT_EQ(QueryText(db, "SELECT ID010 FROM PLU_DATA WHERE ID002 = 20"), "Item 20");
            // A run with a fault may leave the file at its old size; only its contents are
            // promised.
            if (!run.faulted) {
                EXPECT_LT(QueryInt(db, "PRAGMA page_count"), pages) << "the run without a fault compacted";
            }
        });
    // A single run could not have shown both a failing write and a compaction that succeeds.
    EXPECT_GT(runs, 1);
}

} // namespace

namespace {

// Builds a record in which only the action and the status vary, the two values the test below
// turns on.
PutProgressRecord Report(int32_t action, int32_t status)
{
    PutProgressRecord r{};
    MakePutProgress(r, action, status, 0, 0, "127.0.0.1", "");
    return r;
}

} // namespace

// A transfer-complete record: 211002 sets the failed flag, 211005 the done flag; action 238004 with
// status 211007 after the done flag says "Complete!". Both flags start cleared and Init clears them.
TEST_F(MenuData, TransferCompleteSetsTheFlagsAndSaysComplete)
{
    CMenuData data(Settings());
    EXPECT_EQ(data.TransferDone(), 0);
    EXPECT_EQ(data.TransferFailed(), 0);

    PutProgressRecord r = Report(238004, 211007);
    data.OnTransferComplete(&r);
    EXPECT_TRUE(m_ui.MessageTexts().empty()) << "not done yet: nothing shown";

    // The flags follow the status alone: they are set here under action 238006, although the
    // message needs 238004.
    r = Report(238006, 211002);
    data.OnTransferComplete(&r);
    EXPECT_EQ(data.TransferFailed(), 1);
    EXPECT_EQ(data.TransferDone(), 0);
    r = Report(238006, 211005);
    data.OnTransferComplete(&r);
    EXPECT_EQ(data.TransferDone(), 1);
    EXPECT_TRUE(m_ui.MessageTexts().empty());

    // The done flag is set by now, so only the action keeps the message away; the first record of
    // this test had the right action but no done flag.
    r = Report(238006, 211007);
    data.OnTransferComplete(&r);
    EXPECT_TRUE(m_ui.MessageTexts().empty()) << "another action: nothing shown";
    r = Report(238004, 211007);
    data.OnTransferComplete(&r);
    ASSERT_EQ(m_ui.Prompts().size(), 1u);
    EXPECT_EQ(m_ui.Prompts()[0].text, "Complete!");
    // The type combines several bits, so the icon is tested with a mask instead of comparing the
    // whole value.
    EXPECT_NE(m_ui.Prompts()[0].type & plat::MB_ICONINFORMATION, 0u);

    data.OnTransferComplete(nullptr); // no record: nothing
    EXPECT_EQ(m_ui.Prompts().size(), 1u);

    // Both flags are 1 at this point, so the zeros below come from Init and not from the start
    // value.
    data.Init();
    EXPECT_EQ(data.TransferDone(), 0);
    EXPECT_EQ(data.TransferFailed(), 0);
    data.DestroyStringPair("a", "b"); // does nothing
    EXPECT_EQ(data.TransferDone(), 0);
}
