/*
 * Prepares and inspects SQLite files through the sqlite3 library alone, so a test's starting data
 * and its checks do not depend on the database classes. Around each test it also installs and
 * removes the hook that collects error reports.
 */
#include "tests/ado/AdoFixture.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "common/ado/ADOException.h"

void AdoTest::SetUp()
{
    m_reports.clear();
    SetAdoErrorReporter([this](const std::string& r) { m_reports.push_back(r); });
}

void AdoTest::TearDown()
{
    // The hook holds this fixture's `this`, so it must be gone before the fixture is destroyed.
    SetAdoErrorReporter(nullptr);
}

std::string AdoTest::MakeDb(const std::string& name, const std::string& script)
{
    const std::string path = m_dir + "/" + name;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
    return path;
}

std::string AdoTest::RawScalar(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    std::string out = "<error>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        if (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            // The text belongs to the statement and must be copied before the finalize below.
            out = t ? reinterpret_cast<const char*>(t) : "<null>";
        } else {
            out = "<none>";
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

bool AdoTest::Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}
