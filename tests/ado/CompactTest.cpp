// CJetEngineCompact: in place the database is compacted where it is (another process writing to it
// loses nothing; permissions and links stay); into a new file the copy is checked before it appears;
// a failing write anywhere leaves every file as it was.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/ado/JetEngineCompact.h"
#include "tests/ado/AdoFixture.h"
#include "tests/support/FaultLoop.h"

namespace {

// A database with rows kept and many free pages, so that a compaction has work to do.
const char* kBloated = "CREATE TABLE ITEMS (ID INTEGER PRIMARY KEY, NAME TEXT);"
                       "CREATE TABLE LOG (N INTEGER);"
                       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 300) "
                       "INSERT INTO ITEMS (ID, NAME) SELECT i, printf('%0500d', i) FROM c;"
                       "DELETE FROM ITEMS WHERE ID > 20;";

constexpr int kChildRows = 400;

// In a child process: inserts kChildRows rows into LOG one by one, each committed on its own, and
// tells the parent through `ready` after the first. Exits 0 when every insert succeeded.
[[noreturn]] void WriteRowsAndExit(const std::string& path, int ready)
{
    sqlite3* db = nullptr;
    int failures = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK ? 0 : 1;
    sqlite3_busy_timeout(db, 60000);
    sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    for (int i = 1; i <= kChildRows && failures == 0; ++i) {
        const std::string sql = "INSERT INTO LOG VALUES (" + std::to_string(i) + ")";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            ++failures;
        }
        if (i == 1) {
            const char byte = 1;
            failures += write(ready, &byte, 1) == 1 ? 0 : 1;
        }
    }
    sqlite3_close(db);
    _exit(failures == 0 ? 0 : 1);
}

// What a program that opens the file for writing finds there (a journal left by a failed write is
// rolled back first): the integrity verdict and the rows of ITEMS, or "<error>".
std::string Opened(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string out = "<error>";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const char* sql =
            "SELECT (SELECT integrity_check FROM pragma_integrity_check) || ' ' || count(*) || ' ' || "
            "sum(length(NAME)) FROM ITEMS";
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

} // namespace

using CompactTest = AdoTest;

TEST_F(CompactTest, InPlaceAnotherProcessWritingMeanwhileLosesNothing)
{
    const std::string path = MakeDb("MAINDATA.MDB", kBloated);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        WriteRowsAndExit(path, pipeFds[1]);
    }
    close(pipeFds[1]);
    char byte = 0;
    ASSERT_EQ(read(pipeFds[0], &byte, 1), 1); // the writer has the file open and is writing
    close(pipeFds[0]);
    int compacted = 0, status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        compacted += CJetEngineCompact::CompactDatabase(Jet(path), "") ? 1 : 0;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(compacted, 0);
    EXPECT_EQ(RawScalar(path, "SELECT count(*) || ' ' || sum(N) FROM LOG"),
              std::to_string(kChildRows) + " " + std::to_string(kChildRows * (kChildRows + 1) / 2));
    EXPECT_EQ(RawScalar(path, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(RawScalar(path, "SELECT count(*) FROM ITEMS"), "20");
}

TEST_F(CompactTest, InPlaceTheFileKeepsItsPermissionsAndItsLink)
{
    std::filesystem::create_directory(m_dir + "/data");
    const std::string target = MakeDb("data/real.mdb", kBloated);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string link = m_dir + "/MAINDATA.MDB";
    std::filesystem::create_symlink("data/real.mdb", link);
    const auto before = std::filesystem::file_size(target);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    const ino_t inode = st.st_ino;

    ASSERT_TRUE(CJetEngineCompact::CompactDatabase(Jet(link), ""));

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), "data/real.mdb");
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_ino, inode); // the same file, not a new one renamed over it
    EXPECT_LT(std::filesystem::file_size(target), before);
    EXPECT_EQ(RawScalar(target, "SELECT count(*) FROM ITEMS"), "20");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir + "/data"),
                            std::filesystem::directory_iterator()),
              1); // nothing left beside it
}

// Each write, sync and cut of a database file failing in turn (once, or from then on as on a full
// disk): the compaction ends in success or a clean failure, and after every run the source reads
// whole with every row; a copy that met a failing write never appears, and nothing is left beside.
TEST_F(CompactTest, AFailingWriteLeavesEveryFileAsItWas)
{
    const std::string path = m_dir + "/MAINDATA.MDB";
    const std::string copy = m_dir + "/copy.mdb";
    const std::string tmp = copy + ".compact-" + std::to_string(getpid()) + ".tmp";
    for (const bool inPlace : {true, false}) {
        for (const auto mode : {nvtest::FaultMode::Transient, nvtest::FaultMode::Persistent}) {
            SCOPED_TRACE(std::string(inPlace ? "in place" : "into a new file") +
                         (mode == nvtest::FaultMode::Persistent ? ", persistent" : ""));
            bool ok = false;
            std::uintmax_t before = 0;
            nvtest::RunFaultLoop(
                plat::kFaultDbWrite,
                [&] {
                    m_temp.Remove("MAINDATA.MDB");
                    m_temp.Remove("copy.mdb");
                    MakeDb("MAINDATA.MDB", kBloated);
                    before = std::filesystem::file_size(path);
                },
                [&] { ok = CJetEngineCompact::CompactDatabase(Jet(path), inPlace ? "" : Jet(copy)); },
                [&](const nvtest::FaultRun& run) {
                    EXPECT_EQ(Opened(path), "ok 20 10000");
                    EXPECT_TRUE(ok || run.faulted);
                    if (inPlace) {
                        if (!run.faulted) {
                            EXPECT_LT(std::filesystem::file_size(path), before);
                        }
                    } else {
                        EXPECT_EQ(ok, Exists(copy));
                        EXPECT_FALSE(ok && run.faulted); // a copy that met a failing write never appears
                        EXPECT_FALSE(Exists(tmp));
                        if (ok) {
                            EXPECT_EQ(Opened(copy), "ok 20 10000");
                        }
                    }
                },
                mode);
        }
    }
}

// Compacted into a folder shared with other users (open to all, with the sticky bit): another
// user's empty file open to all at a name beside the destination is never written to (the engine
// would fill an empty file it finds at the name of its copy), and the copy is never more open than
// its source. The compaction runs as one user (65534), the file is planted as another (65533) once
// the compaction's process is known.
TEST_F(CompactTest, IntoASharedFolderNoFileOfAnotherUserReceivesTheCopy)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the compaction as one user and plant a file as another";
    constexpr uid_t kJobUser = 65534;
    constexpr uid_t kOtherUser = 65533;
    const std::string source = MakeDb("MAINDATA.MDB", kBloated);
    ASSERT_EQ(chmod(source.c_str(), 0600), 0);
    ASSERT_EQ(chown(source.c_str(), kJobUser, kJobUser), 0);
    ASSERT_EQ(chown(m_dir.c_str(), kJobUser, kJobUser), 0);
    const std::string shared = m_dir + "/shared";
    ASSERT_TRUE(std::filesystem::create_directory(shared));
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string copy = shared + "/copy.mdb";

    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(go[1]);
        char byte = 0;
        if (setgid(kJobUser) != 0 || setuid(kJobUser) != 0 || read(go[0], &byte, 1) != 1)
            _exit(90);
        _exit(CJetEngineCompact::CompactDatabase(Jet(source), Jet(copy)) ? 0 : 1);
    }
    close(go[0]);
    const std::string planted = copy + ".compact-" + std::to_string(child) + ".tmp";
    m_temp.Write("shared/" + planted.substr(planted.rfind('/') + 1), "");
    ASSERT_EQ(chown(planted.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
    const char byte = 1;
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(std::filesystem::file_size(planted), 0u) << "another user's file received the copy";
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, kJobUser);
    EXPECT_EQ(Opened(copy), "ok 20 10000");
}
