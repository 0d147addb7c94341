// PostgreSQL only: how names fold, how connection failures are reported (never hanging), and how
// rows are told apart (primary key, else the row's place, else read-only).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "common/ado/ADOCommand.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/ado/AdoConnection.h"
#include "common/ado/AdoPgBackend.h"
#include "tests/ado/AdoFixture.h"
#include "tests/ado/PgCluster.h"

namespace {

// Gives each test a new database on the shared cluster, with m_db already open on it. m_pg reaches
// the same database through raw libpq, so a test can check what is stored, or act as a second
// session, without the classes under test.
class PgTest : public AdoTest {
protected:
    void SetUp() override
    {
        AdoTest::SetUp();
        std::string error;
        // A fatal failure here skips the test body, but TearDown still runs, with m_pg null and
        // m_db not open.
        ASSERT_TRUE(ReadPgCluster(m_cluster, error)) << error;
        m_pg = std::make_unique<PgScratchDatabase>(m_cluster);
        ASSERT_TRUE(m_db.Open(m_pg->ConnectionText())) << m_db.GetLastErrorString();
    }
    void TearDown() override
    {
        // m_db lets go before the database is dropped. The other way round, the forced drop would
        // cut a connection that m_db still counts as open.
        m_db.Close();
        m_pg.reset();
        AdoTest::TearDown();
    }
    // Returns the rows as text with a comma between columns and a semicolon after each row, so one
    // row holding 1 gives "1;". A failed query gives the error text instead, which then shows up
    // in the caller's comparison.
    std::string Rows(CADODatabase& db, const std::string& sql)
    {
        CADORecordset rs(&db);
        if (!rs.Open(sql, CADORecordset::openQuery)) {
            return "<failed: " + rs.GetLastErrorString() + ">";
        }
        return rs.GetRecordCount() == 0 ? "" : rs.GetString(",", ";");
    }
    // The same form as PgScratchDatabase::ConnectionText, but with database, user and password
    // free to choose, so a failure case can spoil one of them and leave the rest right.
    std::string Text(const std::string& database, const std::string& user, const std::string& password,
                     const std::string& extra = "") const
    {
        return "Provider=PostgreSQL;Data Source=" + m_cluster.dir + ";Port=" + m_cluster.port +
               ";Initial Catalog=" + database + ";User ID=" + user + ";Password=" + password + ";" + extra;
    }

    PgCluster m_cluster;
    std::unique_ptr<PgScratchDatabase> m_pg;
    // Declared after m_pg and so destroyed before it, which keeps the closing order of TearDown.
    CADODatabase m_db;
};

// What the server says in passing (a NOTICE such as "already exists, skipping") is not printed on
// standard error, where a job run from cron would mail it to the operator as if something failed.
TEST_F(PgTest, TheServersNoticesAreNotPrinted)
{
    // The second CREATE and the ALTER name things that exist already, so the server answers both
    // with a notice. libpq prints notices on standard error unless it is given another receiver.
    testing::internal::CaptureStderr();
    const bool created = m_db.Execute("CREATE TABLE IF NOT EXISTS noticed (id integer)") &&
                         m_db.Execute("CREATE TABLE IF NOT EXISTS noticed (id integer)") &&
                         m_db.Execute("ALTER TABLE noticed ADD COLUMN IF NOT EXISTS id integer");
    // Capturing ends before the assertions, so their own messages are not swallowed.
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(created) << m_db.GetLastErrorString();
    EXPECT_EQ(printed, "");
}

// A Unix socket that takes connections and never says a word.
class SilentServer {
public:
    // libpq takes a folder as the host and looks in it for a socket named after the port. With
    // 5432, its usual default, a client that is given just the folder ends up here.
    explicit SilentServer(const std::string& dir) : m_path(dir + "/.s.PGSQL.5432")
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_path.c_str());
        // There is no accept call anywhere: the system completes connections out of the listen
        // queue. The client's connect therefore succeeds, and it is the wait for the first reply
        // that does not end.
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_fd, 4) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~SilentServer()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
        // Closing a Unix socket leaves its file in the folder, so the name is removed separately.
        unlink(m_path.c_str());
    }
    bool Listening() const { return m_fd >= 0; }

private:
    std::string m_path;
    int m_fd = -1;
};

// A loopback TCP port whose connections are taken (by the system) and never answered.
class SilentTcpListener {
public:
    SilentTcpListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The port in the address is still 0, which makes bind pick a free one, and getsockname is
        // needed to learn which. If a step fails, m_port stays 0, and that is what the test checks
        // before it goes on.
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(m_fd, 16) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (m_fd >= 0) {
                close(m_fd);
            }
            m_fd = -1;
            return;
        }
        m_port = ntohs(addr.sin_port);
    }
    ~SilentTcpListener()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Shortens the defaults for one test and restores them.
struct ScopedPgDeadlines {
    // The member initializer of saved runs before this body, so the old values are kept before
    // they are overwritten. PgDefaultDeadlines gives access to the shared defaults, so the change
    // also reaches databases opened later in the same scope.
    explicit ScopedPgDeadlines(PgDeadlines d) { PgDefaultDeadlines() = d; }
    ~ScopedPgDeadlines() { PgDefaultDeadlines() = saved; }
    PgDeadlines saved = PgDefaultDeadlines();
};

// Holds a server process stopped (it keeps its connection but says nothing) until destroyed.
struct StoppedProcess {
    // The check for a positive number matters: kill with 0 or a negative number signals a whole
    // process group instead of one process.
    explicit StoppedProcess(pid_t p) : pid(p) { stopped = pid > 0 && kill(pid, SIGSTOP) == 0; }
    ~StoppedProcess()
    {
        if (stopped) {
            kill(pid, SIGCONT);
        }
    }
    pid_t pid;
    bool stopped = false;
};

} // namespace

TEST_F(PgTest, AServerThatTakesTheConnectionAndNeverAnswersFailsWithinTheDefaultDeadline)
{
    SilentTcpListener silent;
    ASSERT_GT(silent.Port(), 0);
    // Both deadlines get the same value, so the message has to name 300 ms whichever of them runs
    // out.
    ScopedPgDeadlines deadlines({300, 300});
    const std::string port = std::to_string(silent.Port());
    // One address in the three accepted forms: ADO text, libpq keywords and URI. None of them sets
    // a time-out, so the shortened defaults apply to all three.
    for (const std::string& text : {"Provider=PostgreSQL;Data Source=127.0.0.1;Port=" + port +
                                        ";Initial Catalog=x;User ID=u;Password=p",
                                    "host=127.0.0.1 port=" + port + " dbname=x user=u password=p",
                                    "postgresql://u:p@127.0.0.1:" + port + "/x"}) {
        SCOPED_TRACE(text);
        CADODatabase db;
        EXPECT_FALSE(db.Open(text)); // bounded by the test's own time-out when it hangs
        EXPECT_NE(db.GetLastErrorDescription().find("no answer within 300 ms"), std::string::npos)
            << db.GetLastErrorDescription();
    }
}

TEST_F(PgTest, AServerThatGoesSilentInTheMiddleOfAQueryFailsWithinTheDeadline)
{
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    };
    std::string socket = m_cluster.dir;
    // In a URI the slashes of a socket folder must be percent-encoded, or they would end the host
    // part: /tmp/pg becomes %2Ftmp%2Fpg. Adding 3 steps over the text just put in.
    for (std::string::size_type i = 0; (i = socket.find('/', i)) != std::string::npos; i += 3) {
        socket.replace(i, 1, "%2F");
    }
    // The first case has no time-out of its own and meets the 500 ms default set below. The others
    // ask for one second, each in the spelling of its form, and the message must then name that
    // second instead of the default.
    const Case cases[] = {
        {"ADO form, default", m_pg->ConnectionText(), "within 500 ms"},
        {"ADO form, its own", m_pg->ConnectionText() + ";Command Timeout=1", "within 1 s"},
        {"keyword form, its own",
         "host=" + m_cluster.dir + " port=" + m_cluster.port + " dbname=" + m_pg->Name() +
             " user=" + m_cluster.user + " password=" + m_cluster.password + " command_timeout=1",
         "within 1 s"},
        {"URI form, its own",
         "postgresql://" + m_cluster.user + ":" + m_cluster.password + "@" + socket + ":" + m_cluster.port +
             "/" + m_pg->Name() + "?command_timeout=1",
         "within 1 s"},
    };
    ScopedPgDeadlines deadlines({10000, 500});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CADODatabase db;
        ASSERT_TRUE(db.Open(c.text)) << db.GetLastErrorString();
        CADORecordset pidRs(&db);
        // The id has to come from this very connection, since the stop must hit the server process
        // that serves db and no other session.
        ASSERT_TRUE(pidRs.Open("SELECT pg_backend_pid() AS P", CADORecordset::openQuery));
        std::string pid;
        ASSERT_TRUE(pidRs.GetFieldValue("P", pid));
        // Declared after db, so it is destroyed first: the server process runs again before db
        // closes its connection, also when an assertion leaves the loop early.
        StoppedProcess server(static_cast<pid_t>(std::stol(pid)));
        ASSERT_TRUE(server.stopped) << "cannot stop the server process " << pid;
        // WHERE false matches no row, so pg_class stays as it is even when the process resumes and
        // still carries out the statement.
        EXPECT_FALSE(db.Execute("UPDATE pg_class SET relname = relname WHERE false"));
        EXPECT_NE(db.GetLastErrorDescription().find(c.says), std::string::npos)
            << db.GetLastErrorDescription();
        EXPECT_FALSE(db.Execute("SELECT 1")); // given up: said at once
        EXPECT_NE(db.GetLastErrorDescription().find("lost"), std::string::npos)
            << db.GetLastErrorDescription();
    }
}

// The cases fix the order of the lookup: the exact spelling wins, then the name folded to lower
// case, then a table that differs in case alone. So Dup reaches "Dup", DUP finds no exact match
// and reaches dup, and MIXT, with neither, reaches "MixT".
TEST_F(PgTest, TablesNamedOnTheirOwnAreFoundWhateverTheirCase)
{
    // Created quoted in each case, unquoted (folded), and two that differ in case alone.
    ASSERT_TRUE(m_pg->Exec("CREATE TABLE \"MixT\" (id integer PRIMARY KEY, v text);"
                           "CREATE TABLE \"UPQ\" (id integer PRIMARY KEY, v text);"
                           "CREATE TABLE \"lowq\" (id integer PRIMARY KEY, v text);"
                           "CREATE TABLE MixU (id integer PRIMARY KEY, v text);"
                           "CREATE TABLE \"Dup\" (id integer PRIMARY KEY, v text);"
                           "CREATE TABLE dup (id integer PRIMARY KEY, v text);"
                           "INSERT INTO \"MixT\" VALUES (1, 'MixT'); INSERT INTO \"UPQ\" VALUES (1, 'UPQ');"
                           "INSERT INTO lowq VALUES (1, 'lowq'); INSERT INTO mixu VALUES (1, 'mixu');"
                           "INSERT INTO \"Dup\" VALUES (1, 'Dup'); INSERT INTO dup VALUES (1, 'dup');"));
    struct Case {
        const char* name;  // as the caller writes it
        const char* table; // the table it reaches
    };
    const Case cases[] = {
        {"MixT", "MixT"}, {"mixt", "MixT"}, {"MIXT", "MixT"}, {"[MixT]", "MixT"}, {"\"MixT\"", "MixT"},
        {"UPQ", "UPQ"},   {"upq", "UPQ"},   {"lowq", "lowq"}, {"LOWQ", "lowq"},   {"MixU", "mixu"},
        {"MIXU", "mixu"}, {"Dup", "Dup"},   {"dup", "dup"},   {"DUP", "dup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CADORecordset rs(&m_db);
        ASSERT_TRUE(rs.Open(c.name, CADORecordset::openTable)) << rs.GetLastErrorString();
        std::string v;
        // The column was created as v and is asked for as V, so field names are matched without
        // regard to case as well.
        ASSERT_TRUE(rs.GetFieldValue("V", v));
        EXPECT_EQ(v, c.table);
        // The row identity is that of the same table: the write reaches its row.
        rs.Edit();
        ASSERT_TRUE(rs.SetFieldValue("V", std::string(c.table) + "+"));
        ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
        // The raw query quotes the name, so the server takes it exactly as spelled and Dup cannot
        // be mistaken for dup.
        EXPECT_EQ(m_pg->Scalar("SELECT v FROM \"" + std::string(c.table) + "\""), std::string(c.table) + "+");
        // Several spellings reach the same table, so the value is put back for the next case to
        // read the plain table name again.
        ASSERT_TRUE(m_pg->Exec("UPDATE \"" + std::string(c.table) + "\" SET v = '" + c.table + "'"));
        // A command on the table by name.
        CADOCommand cmd(&m_db, c.name, adCmdTable);
        CADORecordset byCommand(&m_db);
        ASSERT_TRUE(byCommand.Execute(&cmd)) << byCommand.GetLastErrorString();
        ASSERT_TRUE(byCommand.GetFieldValue("V", v));
        EXPECT_EQ(v, c.table);
    }
    // The column listing names every table as the server spells it, with its own columns.
    CADORecordset schema(&m_db);
    ASSERT_TRUE(schema.OpenSchema(adSchemaColumns));
    std::set<std::string> listed;
    while (!schema.IsEof()) {
        std::string table, column;
        schema.GetFieldValue("TABLE_NAME", table);
        schema.GetFieldValue("COLUMN_NAME", column);
        listed.insert(table + "." + column);
        schema.MoveNext();
    }
    // Comparing the whole set also fails when system tables turn up in the listing or when Dup and
    // dup are merged into one.
    EXPECT_EQ(listed, (std::set<std::string>{"Dup.id", "Dup.v", "MixT.id", "MixT.v", "UPQ.id", "UPQ.v",
                                             "dup.id", "dup.v", "lowq.id", "lowq.v", "mixu.id", "mixu.v"}));
}

TEST_F(PgTest, ConnectionTextsInEveryForm)
{
    const std::string keywords = "host=" + m_cluster.dir + " port=" + m_cluster.port +
                                 " dbname=" + m_pg->Name() + " user=" + m_cluster.user +
                                 " password=" + m_cluster.password;
    std::string socket = m_cluster.dir;
    for (std::string::size_type i = 0; (i = socket.find('/', i)) != std::string::npos; i += 3) {
        socket.replace(i, 1, "%2F");
    }
    const std::string uri = "postgresql://" + m_cluster.user + ":" + m_cluster.password + "@" + socket + ":" +
                            m_cluster.port + "/" + m_pg->Name();
    // Uses Server, Database, UID and PWD where ConnectionText has Data Source, Initial Catalog,
    // User ID and Password, so both sets of keywords are covered.
    const std::string ado = "Provider=PostgreSQL;Server=" + m_cluster.dir + ";Port=" + m_cluster.port +
                            ";Database=" + m_pg->Name() + ";UID=" + m_cluster.user +
                            ";PWD=" + m_cluster.password + ";Connect Timeout=5;Command Timeout=20";
    for (const std::string& text : {keywords, uri, ado, m_pg->ConnectionText()}) {
        CADODatabase db;
        ASSERT_TRUE(db.Open(text)) << db.GetLastErrorString();
        // Asking the server for its current database shows that the text led to the scratch
        // database and not to a default one.
        EXPECT_EQ(Rows(db, "SELECT current_database() AS D"), m_pg->Name() + ";");
    }
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(PgTest, NamesFoldAsTheServerFoldsThem)
{
    // LONG is not a PostgreSQL type, so the statement succeeds only if it is translated on its way
    // to the server.
    ASSERT_TRUE(m_db.Execute("CREATE TABLE Plu_Data (Id LONG PRIMARY KEY, ItemName TEXT(20))"));
    ASSERT_TRUE(m_db.Execute("INSERT INTO PLU_DATA (ID, ITEMNAME) VALUES (1, 'Apple')"));
    // The server folds unquoted names to lower case, so Plu_Data is stored as plu_data, and the
    // raw query has to look for that spelling.
    EXPECT_EQ(m_pg->Scalar("SELECT count(*) FROM pg_class WHERE relname = 'plu_data'"), "1");
    for (const char* q : {"PLU_DATA", "plu_data", "[Plu_Data]", "SELECT * FROM [PLU_DATA]"}) {
        CADORecordset rs(&m_db);
        ASSERT_TRUE(rs.Open(q, CADORecordset::openUnknown)) << q << rs.GetLastErrorString();
        std::string name;
        ASSERT_TRUE(rs.GetFieldValue("ITEMNAME", name)) << q;
        EXPECT_EQ(name, "Apple");
        CADOFieldInfo info;
        ASSERT_TRUE(rs.GetFieldInfo(1, &info));
        EXPECT_STREQ(info.m_strName, "itemname"); // the server's spelling
    }
    CADORecordset rs(&m_db);
    ASSERT_TRUE(rs.Open("Plu_Data", CADORecordset::openTable));
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("ItemName", "Pear"));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    EXPECT_EQ(m_pg->Scalar("SELECT itemname FROM plu_data"), "Pear");
    CADOCommand cmd(&m_db, "Plu_Data", adCmdTable);
    ASSERT_TRUE(rs.Execute(&cmd)) << rs.GetLastErrorString();
    EXPECT_EQ(rs.GetRecordCount(), 1);
}

TEST_F(PgTest, ConnectionFailuresAreReportedAndNeverShowThePassword)
{
    const std::string downDir = m_dir + "/no-server";
    // This folder exists but holds no socket, while a later case names a folder below it that does
    // not exist. Both must end in the same message.
    ASSERT_EQ(mkdir(downDir.c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"server down",
         "Provider=PostgreSQL;Data Source=" + downDir + ";Initial Catalog=x;User ID=u;Password=Secret-1;",
         "Cannot connect to the PostgreSQL server"},
        {"wrong password", Text(m_pg->Name(), m_cluster.user, "Secret-2"), "password authentication failed"},
        {"unknown database", Text("nv_no_such_db", m_cluster.user, m_cluster.password),
         "database \"nv_no_such_db\" does not exist"},
        {"unknown user", Text(m_pg->Name(), "nv_nobody", "Secret-3"), "password authentication failed"},
        {"no such host", "host=" + downDir + "/deeper port=5432 dbname=x password=Secret-4",
         "Cannot connect to the PostgreSQL server"},
        {"unreadable text", "host=x dbname=y password=Secret-5 nonsense_key=1", "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = m_reports.size();
        const auto start = std::chrono::steady_clock::now();
        CADODatabase db;
        EXPECT_FALSE(db.Open(c.text));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)); // no hanging
        EXPECT_FALSE(db.IsOpen());
        EXPECT_EQ(db.GetLastError(), AdoCode::Fail);
        EXPECT_NE(db.GetLastErrorDescription().find(c.says), std::string::npos)
            << db.GetLastErrorDescription();
        // A failed Open makes exactly one report, neither none nor one for each attempt.
        ASSERT_EQ(m_reports.size(), before + 1);
        // The made-up passwords share a prefix, so one search covers them. The cluster's own
        // password is searched for too, because the case of the unknown database uses it.
        for (const std::string& secret : {std::string("Secret-"), m_cluster.password}) {
            EXPECT_EQ(db.GetLastErrorString().find(secret), std::string::npos) << db.GetLastErrorString();
            EXPECT_EQ(m_reports.back().find(secret), std::string::npos) << m_reports.back();
        }
        EXPECT_THROW(db.BeginTrans(), CADOException);
    }
}

TEST_F(PgTest, ASilentServerMeetsTheConnectTimeOut)
{
    const std::string dir = m_dir + "/silent";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    SilentServer server(dir);
    ASSERT_TRUE(server.Listening());
    const auto start = std::chrono::steady_clock::now();
    CADODatabase db;
    EXPECT_FALSE(db.Open("Provider=PostgreSQL;Data Source=" + dir +
                         ";Initial Catalog=x;User ID=u;Password=p;"
                         "Connect Timeout=1"));
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the time-out was waited out; a refused connection would fail much
    // sooner.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_NE(db.GetLastErrorDescription().find("no answer within 1 s"), std::string::npos)
        << db.GetLastErrorDescription();
}

TEST_F(PgTest, AConnectionDroppedInTheMiddleOfAQueryFailsEveryCallCleanly)
{
    ASSERT_TRUE(m_db.Execute("CREATE TABLE T (ID LONG PRIMARY KEY)"));
    ASSERT_TRUE(m_db.Execute("INSERT INTO T VALUES (1)"));
    CADORecordset kept(&m_db);
    // Opened while the connection still works, to show later that losing it does not take away
    // rows already read.
    ASSERT_TRUE(kept.Open("SELECT ID FROM T", CADORecordset::openQuery));
    CADORecordset pidRs(&m_db);
    ASSERT_TRUE(pidRs.Open("SELECT pg_backend_pid() AS P", CADORecordset::openQuery));
    std::string pid;
    ASSERT_TRUE(pidRs.GetFieldValue("P", pid));
    // Another session ends this one while it waits inside a query.
    std::atomic<bool> killed{false};
    // Polls until the server lists the session as active, so the end comes while pg_sleep runs and
    // not between two statements. Scalar connects anew for each call, so this thread shares no
    // connection with m_db.
    std::thread killer([&] {
        for (int i = 0; i < 2000 && !killed; ++i) {
            if (m_pg->Scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid +
                             " AND state = 'active'") == "1") {
                // libpq returns a boolean as text, and t means that the signal was sent.
                killed = m_pg->Scalar("SELECT pg_terminate_backend(" + pid + ")") == "t";
            }
        }
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_db.Execute("SELECT pg_sleep(20)"));
    // Joined before the next assertion: a fatal failure returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    killer.join();
    ASSERT_TRUE(killed);
    // Left alone the query would sleep for 20 seconds, so less than 15 shows that it was cut
    // short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_NE(m_db.GetLastErrorDescription().find("connection"), std::string::npos)
        << m_db.GetLastErrorDescription();
    // Every later call says so at once: BOOL calls report, the others throw.
    EXPECT_FALSE(m_db.Execute("INSERT INTO T VALUES (2)"));
    EXPECT_NE(m_db.GetLastErrorDescription().find("lost"), std::string::npos)
        << m_db.GetLastErrorDescription();
    CADORecordset rs(&m_db);
    EXPECT_FALSE(rs.Open("SELECT ID FROM T", CADORecordset::openQuery));
    EXPECT_THROW(m_db.BeginTrans(), CADOException);
    // Rows already read stay readable.
    EXPECT_EQ(kept.GetRecordCount(), 1);
    // Opening again connects anew.
    ASSERT_TRUE(m_db.Open()) << m_db.GetLastErrorString();
    // Row 2 is missing because its INSERT met the lost connection and was not kept for later.
    EXPECT_EQ(Rows(m_db, "SELECT ID FROM T"), "1;");
}

TEST_F(PgTest, RowsAreToldApartByTheirKeyOrTheirPlace)
{
    ASSERT_TRUE(m_db.Execute("CREATE TABLE KEYED (A LONG, B TEXT(5), V LONG, PRIMARY KEY (A, B))"));
    ASSERT_TRUE(m_db.Execute("CREATE TABLE LOOSE (NAME TEXT(10), V LONG)"));
    ASSERT_TRUE(m_db.Execute("CREATE VIEW LOOSE_VIEW AS SELECT * FROM LOOSE"));
    for (const char* sql : {"INSERT INTO KEYED VALUES (1, 'x', 0)", "INSERT INTO KEYED VALUES (1, 'y', 0)",
                            "INSERT INTO LOOSE VALUES ('same', 0)", "INSERT INTO LOOSE VALUES ('same', 0)",
                            "INSERT INTO LOOSE VALUES ('same', 0)"}) {
        ASSERT_TRUE(m_db.Execute(sql)) << sql;
    }
    // A composite key.
    CADORecordset rs(&m_db);
    // The query shows neither A nor B, yet the write must reach just one of two rows that share A
    // = 1. Sorting B downwards makes (1, 'y') the current row.
    ASSERT_TRUE(rs.Open("SELECT V FROM KEYED ORDER BY B DESC", CADORecordset::openQuery));
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("V", 5));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    EXPECT_EQ(Rows(m_db, "SELECT B, V FROM KEYED ORDER BY B"), "x,0;y,5;");
    // No key: the row's place, followed through each write.
    ASSERT_TRUE(rs.Open("LOOSE", CADORecordset::openTable));
    // The three rows are equal in all their values, so nothing but the place can tell them apart.
    rs.MoveNext();
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("V", 7));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    // PostgreSQL stores an updated row as a new version at another place. This second edit works
    // only if the recordset took over the new place after the first.
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("V", 8));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    EXPECT_EQ(m_pg->Scalar("SELECT string_agg(V::text, ',' ORDER BY V) FROM loose"), "0,0,8");
    rs.MoveFirst();
    ASSERT_TRUE(rs.Delete());
    EXPECT_EQ(m_pg->Scalar("SELECT count(*) FROM loose"), "2");
    // A row written by another session meanwhile is not found at its old place: nothing else changes.
    ASSERT_TRUE(rs.Open("LOOSE", CADORecordset::openTable));
    // The rows now hold 0 and 8. Adding 100 gives both of them new places, while the recordset
    // still knows the old ones.
    ASSERT_TRUE(m_pg->Exec("UPDATE loose SET v = v + 100"));
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("V", 1));
    EXPECT_FALSE(rs.Update());
    EXPECT_NE(rs.GetLastErrorString().find("cannot be located"), std::string::npos)
        << rs.GetLastErrorString();
    EXPECT_EQ(m_pg->Scalar("SELECT string_agg(V::text, ',' ORDER BY V) FROM loose"), "100,108");
    // A view has no row identity: read-only, and it says why.
    ASSERT_TRUE(rs.Open("SELECT NAME, V FROM LOOSE_VIEW", CADORecordset::openQuery));
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("V", 1));
    EXPECT_FALSE(rs.Update());
    EXPECT_NE(rs.GetLastErrorString().find("is a view"), std::string::npos) << rs.GetLastErrorString();
    // The same refusal comes in two ways: Update returns false, Delete throws.
    EXPECT_THROW(rs.Delete(), CADOException);
}
