// Work on database files as a whole through the database classes: the backup (a checked copy that
// appears only whole, also while another connection writes), the integrity check, the file test and
// a new empty database; the backup with each of its writes failing in turn.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/ado/ADODatabase.h"
#include "common/ado/DatabaseFileCheck.h"
#include "tests/ado/AdoFixture.h"
#include "tests/support/FaultLoop.h"

namespace {

const char* kItems = "CREATE TABLE ITEMS (ID INTEGER PRIMARY KEY, NAME TEXT);"
                     "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 200) "
                     "INSERT INTO ITEMS (ID, NAME) SELECT i, printf('%0300d', i) FROM c;";

// The rows of ITEMS as another program finds them, or -1.
int Rows(const std::string& path)
{
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM ITEMS", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

using DatabaseFileTest = AdoTest;

TEST_F(DatabaseFileTest, BackupOfADatabaseHeldOpenByAnother)
{
    const std::string path = MakeDb("MAINDATA.MDB", kItems);
    CADODatabase holder;
    ASSERT_TRUE(holder.Open(Jet(path)));
    ASSERT_TRUE(holder.Execute("DELETE FROM ITEMS WHERE ID > 150"));
    std::string error;
    const std::string copy = m_dir + "/MAINDATA_1018143005.MDB";
    std::ofstream(copy) << "an older file of that name";
    ASSERT_TRUE(CADODatabase::BackupDatabase(path, copy, error)) << error;
    EXPECT_EQ(Rows(copy), 150);
    EXPECT_EQ(CADODatabase::CheckDatabaseIntegrity(copy), "");
    EXPECT_FALSE(std::filesystem::exists(copy + ".part"));
    // A Windows-shaped name of the source, spelt in another case, is the same file.
    ASSERT_TRUE(CADODatabase::BackupDatabase(m_dir + "\\maindata.mdb", m_dir + "/second.mdb", error))
        << error;
    EXPECT_EQ(Rows(m_dir + "/second.mdb"), 150);
}

TEST_F(DatabaseFileTest, WhatIsNotADatabaseIsNeitherCopiedNorPassed)
{
    struct Case {
        const char* name;
        std::string content;
        const char* problem;
    };
    const Case cases[] = {
        {"empty", "", "the file is empty"},
        {"text", std::string(4096, 'x'), "the file is not a database"},
    };
    std::string error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir + "/" + c.name + ".mdb";
        std::ofstream(path, std::ios::binary) << c.content;
        EXPECT_EQ(CADODatabase::DatabaseFileProblem(path), c.problem);
        EXPECT_EQ(CADODatabase::CheckDatabaseIntegrity(path), c.problem);
        EXPECT_FALSE(CADODatabase::BackupDatabase(path, path + ".bak", error));
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
        EXPECT_FALSE(std::filesystem::exists(path + ".bak.part"));
    }
    EXPECT_EQ(CADODatabase::DatabaseFileProblem(m_dir + "/missing.mdb"), "the file cannot be read");

    // A database whose pages were damaged: the check says what is wrong.
    const std::string damaged = MakeDb("damaged.mdb", kItems);
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096 * 3 + 200);
        const std::string junk(600, '\x5A');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    EXPECT_NE(CADODatabase::CheckDatabaseIntegrity(damaged), "");
    EXPECT_EQ(CADODatabase::CheckDatabaseIntegrity(MakeDb("sound.mdb", kItems)), "");
}

// The message about a database whose tables cannot be read: none for a sound one or for a file
// that is not a database (opening it says so); one naming the file for a damaged one (with its
// backups) and for one without tables.
TEST_F(DatabaseFileTest, UnreadableDatabaseMessages)
{
    const std::string sound = MakeDb("sound.mdb", kItems);
    EXPECT_EQ(UnreadableDatabaseMessage(sound), "");
    std::ofstream(m_dir + "/text.mdb", std::ios::binary) << std::string(4096, 'x');
    EXPECT_EQ(UnreadableDatabaseMessage(m_dir + "/text.mdb"), "");
    EXPECT_EQ(UnreadableDatabaseMessage(m_dir + "/missing.mdb"), "");

    std::string error;
    ASSERT_TRUE(CADODatabase::CreateDatabaseFile(m_dir + "/bare.mdb", error)) << error;
    EXPECT_EQ(UnreadableDatabaseMessage(m_dir + "/bare.mdb")
                  .rfind("The database " + m_dir + "/bare.mdb holds no tables", 0),
              0u);

    const std::string damaged = MakeDb("Main.Data.mdb", kItems);
    std::filesystem::copy_file(damaged, m_dir + "/MAIN_1018143005.DATA.MDB");
    std::filesystem::copy_file(damaged, m_dir + "/Main_101814300.Data.mdb"); // not a backup's name
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096 * 3 + 200);
        const std::string junk(600, '\x5A');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    EXPECT_EQ(DatabaseBackupsOf(damaged), std::vector<std::string>{m_dir + "/MAIN_1018143005.DATA.MDB"});
    const std::string text = UnreadableDatabaseMessage(damaged);
    EXPECT_EQ(text.rfind("The database " + damaged + " is damaged", 0), 0u) << text;
    EXPECT_NE(text.find("Its backups:\n" + m_dir + "/MAIN_1018143005.DATA.MDB"), std::string::npos) << text;
}

TEST_F(DatabaseFileTest, ANewEmptyDatabase)
{
    std::string error;
    const std::string path = m_dir + "/new.mdb";
    ASSERT_TRUE(CADODatabase::CreateDatabaseFile(path, error)) << error;
    EXPECT_EQ(CADODatabase::DatabaseFileProblem(path), "") << "a database from the start, not an empty file";
    EXPECT_EQ(CADODatabase::CountTables(path), 0);
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path))) << db.GetLastErrorString();
    EXPECT_TRUE(db.Execute("CREATE TABLE T (A INTEGER)"));
    db.Close();
    EXPECT_EQ(CADODatabase::CountTables(path), 1);
    EXPECT_EQ(CADODatabase::CountTables(m_dir + "/missing.mdb"), -1);
    EXPECT_FALSE(CADODatabase::CreateDatabaseFile(path, error)) << "never over an existing file";
    EXPECT_NE(error.find("exists already"), std::string::npos) << error;
    EXPECT_FALSE(CADODatabase::CreateDatabaseFile(m_dir + "/no/such/folder/x.mdb", error));
}

// Each write of the backup failing in turn (the copy's database-file writes, the rename into
// place): the source is never touched, and the destination is either the old file or the whole copy.
TEST_F(DatabaseFileTest, ABackupUnderFaultsAppearsWholeOrNotAtAll)
{
    const std::string path = m_dir + "/MAINDATA.MDB";
    const std::string copy = m_dir + "/backup.mdb";
    for (const auto mode : {nvtest::FaultMode::Transient, nvtest::FaultMode::Persistent}) {
        bool ok = false;
        std::string error;
        nvtest::RunFaultLoop(
            plat::kFaultAll,
            [&] {
                m_temp.Remove("MAINDATA.MDB");
                MakeDb("MAINDATA.MDB", kItems);
                std::ofstream(copy, std::ios::trunc) << "old";
            },
            [&] { ok = CADODatabase::BackupDatabase(path, copy, error); },
            [&](const nvtest::FaultRun& run) {
                EXPECT_EQ(Rows(path), 200);
                EXPECT_EQ(CADODatabase::CheckDatabaseIntegrity(path), "");
                EXPECT_FALSE(std::filesystem::exists(copy + ".part"));
                if (ok) {
                    EXPECT_EQ(Rows(copy), 200);
                    EXPECT_EQ(CADODatabase::CheckDatabaseIntegrity(copy), "");
                } else {
                    EXPECT_TRUE(run.faulted) << error;
                    EXPECT_FALSE(error.empty());
                    std::ifstream in(copy);
                    std::string old;
                    in >> old;
                    EXPECT_EQ(old, "old");
                }
            },
            mode);
    }
}

} // namespace
