// The test support itself: temp folders, scoped environment variables, the fault point, fault
// loops (including one that injects nothing) and the SQLite fault shim under raw SQLite work.
#include "tests/support/DbFaultVfs.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/TempFolder.h"

#include "platform/FaultPoint.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Copies the value, because a later setenv can invalidate the pointer from getenv. An unset
// variable (nullopt) stays distinct from an empty one.
std::optional<std::string> Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(TempFolder, IsUniqueUnderTmpdirAndRemovedWithEverythingInIt)
{
    nvtest::TempFolder outer("support");
    // Moves the folders made below into `outer`. Declared after it, so TMPDIR is given back before
    // `outer` is removed.
    nvtest::ScopedEnv tmpdir("TMPDIR", outer.Path());
    std::string first, second;
    {
        // The same prefix twice, so only the generated ending can tell the paths apart.
        nvtest::TempFolder a("x"), b("x");
        first = a.Path();
        second = b.Path();
        EXPECT_NE(first, second);
        EXPECT_EQ(fs::path(first).parent_path(), fs::path(outer.Path()));
        EXPECT_EQ(fs::path(first).filename().string().rfind("nv-x-", 0), 0u);
        // Reading before anything is written gives an empty string and no exception.
        EXPECT_EQ(a.Read("sub/dir/f.bin"), "");
        // The length 3 is passed because the zero byte would otherwise end the string after "a";
        // it shows that bytes pass through unchanged.
        const std::string file = a.Write("sub/dir/f.bin", std::string("a\0b", 3));
        EXPECT_EQ(file, first + "/sub/dir/f.bin");
        EXPECT_EQ(a.Read("sub/dir/f.bin"), std::string("a\0b", 3));
        EXPECT_EQ(nvtest::ReadFile(file), std::string("a\0b", 3));
        a.Write("sub/ro/f", "x");
        chmod(a.Path("sub/ro").c_str(), 0500); // a test that left a read-only folder behind
        // Without the write right, entries of a folder cannot be removed, so the destructor has to
        // restore it on two levels.
        chmod(a.Path("sub").c_str(), 0500);
        b.Write("gone", "1");
        b.Remove("gone");
        // Removing what does not exist must not throw.
        b.Remove("never-there");
        EXPECT_FALSE(fs::exists(b.Path("gone")));
    }
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
}

TEST(ScopedEnv, GivesBackTheOldValueOrUnsetsAgain)
{
    const char* name = "NV_SUPPORT_TEST_VARIABLE";
    // A known start: the outermost ScopedEnv must find the variable unset and leave it so.
    unsetenv(name);
    {
        nvtest::ScopedEnv set(name, std::string("one"));
        EXPECT_EQ(Env(name), "one");
        {
            nvtest::ScopedEnv inner(name, std::string("two"));
            EXPECT_EQ(Env(name), "two");
            {
                // Three scopes deep the values go one, two, unset; each scope end must bring back
                // the value just outside it.
                nvtest::ScopedEnv unset(name, std::nullopt);
                EXPECT_EQ(Env(name), std::nullopt);
            }
            EXPECT_EQ(Env(name), "two");
        }
        EXPECT_EQ(Env(name), "one");
        // An empty string sets the variable instead of unsetting it. At the brace this object goes
        // first and restores "one", then `set` unsets it.
        nvtest::ScopedEnv empty(name, std::string());
        EXPECT_EQ(Env(name), "");
    }
    EXPECT_EQ(Env(name), std::nullopt);
}

TEST(FaultPoint, FailsTheNthCallAtTheArmedSitesOnly)
{
    struct Case {
        const char* name;
        long nth;
        nvtest::FaultMode mode;
        std::vector<bool> expected; // five calls at the armed site
    } cases[] = {
        {"first", 1, nvtest::FaultMode::Transient, {true, false, false, false, false}},
        {"third", 3, nvtest::FaultMode::Transient, {false, false, true, false, false}},
        {"third on", 3, nvtest::FaultMode::Persistent, {false, false, true, true, true}},
        {"past the calls", 9, nvtest::FaultMode::Transient, {false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        nvtest::ScopedFault fault(plat::kFaultFileWrite | plat::kFaultDbWrite, c.nth, c.mode);
        std::vector<bool> got;
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(plat::FaultPoint(plat::kFaultFileRename)); // not armed: neither fails nor counts
            // Alternates between the two armed sites, which share one count: with nth 3 the call
            // at i = 2 fails, a database write.
            got.push_back(plat::FaultPoint(i % 2 ? plat::kFaultFileWrite : plat::kFaultDbWrite));
        }
        EXPECT_EQ(got, c.expected) << c.name;
        // Calls are counted whether or not they fail, also when nth is never reached.
        EXPECT_EQ(plat::FaultPointCalls(), 5) << c.name;
    }
    // Disarmed at scope end: nothing fails any more.
    EXPECT_FALSE(plat::FaultPoint(plat::kFaultFileWrite));
    EXPECT_FALSE(plat::FaultPoint(plat::kFaultAll));
}

// Pins the loop's contract: `prepare` and `verify` run once in every run, the clean last one
// included.
TEST(FaultLoop, RunsUntilARunCompletesAndChecksEveryRun)
{
    std::vector<std::pair<long, bool>> seen;
    int prepared = 0;
    const long runs = nvtest::RunFaultLoop(
        plat::kFaultFileWrite, [&] { ++prepared; },
        [&] {
            // Ignores the results and so makes three calls in each run: runs 1 to 3 fault, run 4
            // does not.
            for (int i = 0; i < 3; ++i)
                plat::FaultPoint(plat::kFaultFileWrite);
        },
        [&](const nvtest::FaultRun& run) { seen.emplace_back(run.n, run.faulted); });
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(prepared, 4);
    EXPECT_EQ(seen, (std::vector<std::pair<long, bool>>{{1, true}, {2, true}, {3, true}, {4, false}}));
    // Persistent faults: the same number of runs, since every run from its N on fails.
    EXPECT_EQ(nvtest::RunFaultLoop(
                  plat::kFaultFileWrite, nullptr, [] { plat::FaultPoint(plat::kFaultFileWrite); }, nullptr,
                  nvtest::FaultMode::Persistent),
              2);
}

// The macro catches the expected failure, so this test passes only if the loop reports one whose
// message contains the given text.
TEST(FaultLoop, ALoopThatInjectsNothingFails)
{
    EXPECT_NONFATAL_FAILURE(nvtest::RunFaultLoop(
                                plat::kFaultFileWrite, nullptr, [] {}, nullptr),
                            "no fault was injected");
    // Calls at other sites do not count either.
    EXPECT_NONFATAL_FAILURE(
        nvtest::RunFaultLoop(
            plat::kFaultDbWrite, nullptr, [] { plat::FaultPoint(plat::kFaultFileRename); }, nullptr),
        "no fault was injected");
}

// Raw SQLite work on a database file: one statement, the result code, and the rows as text.
class RawDb {
public:
    // The result is not kept: SQLite hands out a handle even for most failed opens, and an Exec on
    // it returns an error, which is what the callers check.
    explicit RawDb(const std::string& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
    {
        sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    }
    // A handle from a failed open must be closed as well; for a null handle this does nothing.
    ~RawDb() { sqlite3_close(m_db); }
    sqlite3* get() const { return m_db; }
    // Takes several statements separated by semicolons and stops at the first that fails.
    int Exec(const std::string& sql) { return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr); }
    // Columns are joined by "|" and each row ends in a newline, so (1, 'a') becomes "1|a\n". The
    // result code is dropped: after an error the text holds just the rows read until then.
    std::string Rows(const std::string& sql)
    {
        std::string out;
        sqlite3_exec(
            m_db, sql.c_str(),
            [](void* p, int n, char** values, char**) {
                // The lambda captures nothing, so that it converts to a C callback; `out` arrives
                // through the pointer argument.
                auto* text = static_cast<std::string*>(p);
                for (int i = 0; i < n; ++i)
                    *text += std::string(values[i] ? values[i] : "NULL") + (i + 1 < n ? "|" : "\n");
                // Any other value would make sqlite3_exec abort the query.
                return 0;
            },
            &out, nullptr);
        return out;
    }

private:
    sqlite3* m_db = nullptr;
};

class DbFaultVfsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Before any connection of the test is opened, since a connection keeps its VFS.
        nvtest::InstallDbFaultVfs();
        m_path = m_folder.Path("data.db");
    }
    void Create()
    {
        // Both files may be left from the run before, and CREATE TABLE would fail on an old
        // data.db.
        m_folder.Remove("data.db");
        m_folder.Remove("copy.db");
        RawDb db(m_path);
        // Of 120 rows every third is deleted, which leaves 80. The padding to 200 digits spreads
        // them over several pages, so that one operation makes many file calls.
        ASSERT_EQ(db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120) "
                          "INSERT INTO t SELECT i, printf('row %d %0200d', i, i) FROM n;"
                          "DELETE FROM t WHERE id % 3 = 0;"),
                  SQLITE_OK);
        m_rows = db.Rows("SELECT * FROM t ORDER BY id");
    }
    // The database reads whole and holds the rows it had (and, when `changed` is given, may hold those).
    // Opened for writing, as the program opens it, so that a journal left by a failed commit is
    // rolled back.
    void ExpectIntact(const std::string& path, const std::string& changed = {})
    {
        // A fresh connection has no cached pages and so sees what is in the file. Without the
        // CREATE flag a missing file is an error, not a new empty database.
        RawDb db(path, SQLITE_OPEN_READWRITE);
        EXPECT_EQ(db.Rows("PRAGMA integrity_check"), "ok\n");
        const std::string rows = db.Rows("SELECT * FROM t ORDER BY id");
        // EXPECT_TRUE on the comparison keeps the long row texts out of the failure message.
        if (changed.empty())
            EXPECT_TRUE(rows == m_rows) << "the rows changed";
        else
            EXPECT_TRUE(rows == m_rows || rows == changed) << "neither the old rows nor the new ones";
    }
    nvtest::TempFolder m_folder{"dbfault"};
    std::string m_path;
    std::string m_rows;
};

// The read site: a query whose Nth database read fails ends with an error, never with fewer rows
// reported as all of them; a write site's arming leaves reads alone.
TEST_F(DbFaultVfsTest, AFailingReadFailsTheQuery)
{
    // Once is enough: the query changes nothing, so the loop gets no `prepare`.
    Create();
    int failed = 0;
    const long runs = nvtest::RunFaultLoop(
        plat::kFaultDbRead, nullptr,
        [&] {
            // Opened anew in each run, so that its pages come from the file and not from a cache.
            RawDb db(m_path, SQLITE_OPEN_READONLY);
            if (db.Exec("SELECT count(*) FROM t WHERE name LIKE 'row%'") != SQLITE_OK)
                ++failed;
        },
        [&](const nvtest::FaultRun&) { ExpectIntact(m_path); });
    EXPECT_GT(runs, 3);
    // Each faulted run must give exactly one failed query; only the last run succeeds.
    EXPECT_EQ(failed, runs - 1);
    {
        // Armed to fail the very first write, yet the query reads all rows and no failure is
        // counted.
        nvtest::ScopedFault fault(plat::kFaultDbWrite, 1);
        RawDb db(m_path, SQLITE_OPEN_READONLY);
        EXPECT_EQ(db.Rows("SELECT * FROM t ORDER BY id"), m_rows);
        EXPECT_EQ(plat::FaultPointFailures(), 0);
    }
}

TEST_F(DbFaultVfsTest, AFailingWriteFailsTheTransactionAndKeepsTheFile)
{
    // The rows after the update, taken from the first run in which it succeeds. Declared outside
    // the loop over the modes, so the second mode already knows them.
    std::string changed;
    for (auto mode : {nvtest::FaultMode::Transient, nvtest::FaultMode::Persistent}) {
        int failed = 0;
        const long runs = nvtest::RunFaultLoop(
            plat::kFaultDbWrite, [&] { Create(); },
            [&] {
                RawDb db(m_path);
                // Changes the ids 1 to 79 that are left: 79 less the 26 multiples of three, so 53
                // rows.
                if (db.Exec("UPDATE t SET name = 'new ' || id WHERE id < 80") != SQLITE_OK)
                    ++failed;
                else if (changed.empty())
                    changed = db.Rows("SELECT * FROM t ORDER BY id");
            },
            [&](const nvtest::FaultRun& run) {
                // A run without a fault must have updated the rows, so by now `changed` is filled.
                if (!run.faulted) {
                    ASSERT_FALSE(changed.empty());
                    ExpectIntact(m_path, changed);
                    return;
                }
                // While the new rows are unknown, "-" stands in: it equals no row text, so only
                // the old rows pass.
                ExpectIntact(m_path, changed.empty() ? "-" : changed);
            },
            mode);
        EXPECT_GT(runs, 3);
        // Weaker than runs - 1, so a run may fault and still commit; ExpectIntact accepts the new
        // rows then.
        EXPECT_GT(failed, 0);
    }
}

// VACUUM rebuilds the file but keeps the rows, so the same check holds for failed and clean runs.
TEST_F(DbFaultVfsTest, VacuumIsReached)
{
    int failed = 0;
    const long runs = nvtest::RunFaultLoop(
        plat::kFaultDbWrite, [&] { Create(); },
        [&] {
            RawDb db(m_path);
            if (db.Exec("VACUUM") != SQLITE_OK)
                ++failed;
        },
        [&](const nvtest::FaultRun&) { ExpectIntact(m_path); });
    EXPECT_GT(runs, 3);
    EXPECT_GT(failed, 0);
}

TEST_F(DbFaultVfsTest, TheBackupApiIsReached)
{
    int failed = 0;
    const long runs = nvtest::RunFaultLoop(
        plat::kFaultDbWrite, [&] { Create(); },
        [&] {
            RawDb from(m_path, SQLITE_OPEN_READONLY);
            RawDb to(m_folder.Path("copy.db"));
            // The destination comes first, then the source; both connections must outlive the
            // backup object.
            sqlite3_backup* b = sqlite3_backup_init(to.get(), "main", from.get(), "main");
            ASSERT_NE(b, nullptr);
            // -1 copies all remaining pages in one step, and SQLITE_DONE, not SQLITE_OK, means
            // that all are copied.
            const int step = sqlite3_backup_step(b, -1);
            // Called even after a failed step, because it frees the backup object, and a
            // connection with an unfinished backup cannot be closed.
            const int finish = sqlite3_backup_finish(b);
            if (step != SQLITE_DONE || finish != SQLITE_OK)
                ++failed;
        },
        [&](const nvtest::FaultRun& run) {
            // The source must survive every run; the copy has to be whole only when no write
            // failed.
            ExpectIntact(m_path);
            if (!run.faulted)
                ExpectIntact(m_folder.Path("copy.db"));
        });
    EXPECT_GT(runs, 3);
    EXPECT_GT(failed, 0);
}

} // namespace
