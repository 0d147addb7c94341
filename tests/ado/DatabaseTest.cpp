// CADODatabase: opening by connection text, statements, transactions, error reports, Jet syntax.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "common/ado/ADOCommand.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/ado/AdoConnection.h"
#include "common/ado/AdoSqliteBackend.h"
#include "common/ado/JetEngineCompact.h"
#include "common/ado/JetSql.h"
#include "tests/ado/AdoFixture.h"

namespace {
// One row with ID 1, so the counts expected in the tests below start from it: one insert makes 2,
// and a second row with ID 1 breaks the primary key. The date is stored as text in the year-first
// form that date literals are rewritten to.
const char* kItems = "CREATE TABLE ITEMS (ID LONG PRIMARY KEY, NAME TEXT(40) COLLATE NOCASE, SOLD DATETIME);"
                     "INSERT INTO ITEMS VALUES (1, 'Apple', '2024-03-05 14:07:09');";
}

using DatabaseTest = AdoTest;

TEST_F(DatabaseTest, OpensAnExistingFileThroughTheJetConnectionText)
{
    const std::string path = MakeDb("Main.mdb", kItems);
    CADODatabase db;
    // A fresh object is closed, and Close on it is allowed. The successful Open that follows must
    // keep the connection text exactly as given and add nothing to m_reports.
    EXPECT_FALSE(db.IsOpen());
    db.Close(); // never opened: nothing happens
    ASSERT_TRUE(db.Open(Jet(path))) << db.GetLastErrorString();
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.GetConnectionString(), Jet(path));
    EXPECT_TRUE(m_reports.empty());

    // Windows-shaped path, other letter case: found without regard to case.
    CADODatabase db2;
    // Main.mdb has eight characters, so replacing the last eight changes only the file name's
    // case. With every slash turned and C: put in front, the open succeeds only if the drive
    // letter is dropped, the separators are turned back and the name is matched without regard to
    // case. The first connection is still open meanwhile.
    std::string winPath = path;
    for (char& c : winPath) {
        c = c == '/' ? '\\' : c;
    }
    winPath.replace(winPath.size() - 8, 8, "MAIN.MDB");
    ASSERT_TRUE(db2.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:" + winPath + ";"))
        << db2.GetLastErrorString();
}

TEST_F(DatabaseTest, OpeningAMissingFileFailsAndCreatesNothing)
{
    // Neither the file nor its folder exists, so the test can tell that a failed Open makes
    // neither of them.
    const std::string path = m_dir + "/Data/MAINDATA.MDB";
    CADODatabase db;
    EXPECT_FALSE(db.Open(Jet(path)));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(m_dir + "/Data"));
    // rfind with position 0 can match only at the start, so this is a "begins with" test that
    // leaves the wording after "Code = " free. The connection text comes first, with its password
    // already masked.
    EXPECT_EQ(db.GetLastErrorString().rfind(
                  "Connection String = Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path +
                      ";Jet OLEDB:Database Password=***;\nCADODataBase Error\n\tCode = ",
                  0),
              0u)
        << db.GetLastErrorString();
    EXPECT_EQ(db.GetLastError(), AdoCode::Fail);
    // One failed Open gives exactly one report. The report begins at the "CADODataBase Error"
    // line, without the connection text that GetLastErrorString puts in front.
    ASSERT_EQ(m_reports.size(), 1u); // one box in the main program's build
    EXPECT_EQ(
        m_reports[0].rfind(
            "CADODataBase Error\n\tCode = 80004005\n\tCode meaning = Unspecified error\n\tSource = ", 0),
        0u)
        << m_reports[0];
    EXPECT_NE(m_reports[0].find("\tDescription = Could not find file"), std::string::npos);
}

TEST_F(DatabaseTest, RefusedConnectionTexts)
{
    // The text is longer than the 16-byte signature an SQLite file starts with, so the file is
    // refused for what it holds and not for being too short.
    const std::string notDb = m_dir + "/note.mdb";
    FILE* f = fopen(notDb.c_str(), "w");
    fputs("this is not a database file, just some text that is long enough to have a header", f);
    fclose(f);
    struct Case {
        std::string text;
        std::uint32_t code;
        const char* description;
    };
    // Each row fixes both the code and a part of the description. The PostgreSQL server is named
    // in three ways: by provider, by key=value pairs and by URL, where %2Fnone%2Fsuch is the
    // percent-encoded folder /none/such. An unknown provider has a code of its own; the other rows
    // share the general one.
    const Case cases[] = {
        {"", AdoCode::Fail, "The connection text is empty."},
        // PostgreSQL texts go to the server; here a socket folder where no server listens.
        {"Provider=PostgreSQL OLE DB Provider;Data Source=" + m_dir + ";Location=db", AdoCode::Fail,
         "Cannot connect to the PostgreSQL server"},
        {"host=" + m_dir + " port=5432 dbname=shop", AdoCode::Fail,
         "Cannot connect to the PostgreSQL server"},
        {"postgresql://%2Fnone%2Fsuch/shop", AdoCode::Fail, "Cannot connect to the PostgreSQL server"},
        {"Provider=SQLOLEDB;Data Source=x", AdoCode::ProviderNotFound, "Provider cannot be found"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;", AdoCode::Fail, "no Data Source"},
        {Jet(notDb), AdoCode::Fail, "Unrecognized database format"},
    };
    for (const Case& c : cases) {
        CADODatabase db(false); // the plug-in's build: silent
        EXPECT_FALSE(db.Open(c.text)) << c.text;
        EXPECT_EQ(db.GetLastError(), c.code) << c.text;
        EXPECT_NE(db.GetLastErrorDescription().find(c.description), std::string::npos)
            << c.text << " -> " << db.GetLastErrorDescription();
    }
    // Seven opens have failed by now and none was reported, because each object was built with
    // false. The error code and description are still kept in the object for the caller to ask.
    EXPECT_TRUE(m_reports.empty());
}

TEST(ConnectionText, PasswordsAreMasked)
{
    struct Case {
        const char* text;
        const char* masked;
    };
    // Where a value ends depends on the form of the text. Between semicolons, PWD=x y z runs on
    // over its spaces; in the space-separated form, password=secret stops at the next space.
    // Quotes hold separators inside the value, so "se;cret" goes as a whole, quotes included. A
    // URL can carry a password after the user name and again in its query. Only keys count: a file
    // called pwd.mdb and a user called password stay as they are.
    const Case cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=dbk947;",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=***;"},
        {"Data Source=a.mdb;PWD=x y z", "Data Source=a.mdb;PWD=***"},
        {"Provider=PostgreSQL;Server=db;User ID=shop;Password=\"se;cret\";Initial Catalog=main",
         "Provider=PostgreSQL;Server=db;User ID=shop;Password=***;Initial Catalog=main"},
        {"password = 'a;b' ; Data Source=x", "password = *** ; Data Source=x"},
        {"Jet OLEDB:New Database Password=n1;Jet OLEDB:Database Password=n2",
         "Jet OLEDB:New Database Password=***;Jet OLEDB:Database Password=***"},
        {"host=/tmp/s dbname=shop password=secret user=u", "host=/tmp/s dbname=shop password=*** user=u"},
        {"host=h password='it\\'s a secret' user=u", "host=h password=*** user=u"},
        {"postgresql://shop:secret@db:5432/main?connect_timeout=3&password=again",
         "postgresql://shop:***@db:5432/main?connect_timeout=3&password=***"},
        {"postgres://shop@db/main", "postgres://shop@db/main"},
        {"Data Source=pwd.mdb;User ID=password", "Data Source=pwd.mdb;User ID=password"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaskConnectionPasswords(c.text), c.masked) << c.text;
    }
}

TEST_F(DatabaseTest, ErrorTextsNeverShowThePassword)
{
    const std::string missing = m_dir + "/none.mdb";
    CADODatabase db;
    // Three spellings of the password key, each with a value of its own, so a failing check shows
    // which one got through. The masked text must keep all three keys in their order.
    EXPECT_FALSE(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + missing +
                         ";Jet OLEDB:Database Password=dbk947;Password=p2;Pwd=p3"));
    EXPECT_EQ(db.GetLastErrorString().find("dbk947"), std::string::npos) << db.GetLastErrorString();
    EXPECT_EQ(db.GetLastErrorString().find("p2"), std::string::npos) << db.GetLastErrorString();
    EXPECT_EQ(db.GetLastErrorString().find("p3"), std::string::npos) << db.GetLastErrorString();
    EXPECT_NE(db.GetLastErrorString().find("Jet OLEDB:Database Password=***;Password=***;Pwd=***"),
              std::string::npos)
        << db.GetLastErrorString();
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].find("dbk947"), std::string::npos);
    // The stored text itself stays as given: it opens the database again.
    EXPECT_NE(db.GetConnectionString().find("dbk947"), std::string::npos);
}

TEST_F(DatabaseTest, AnEmptyOrForeignFileIsNotOpenedAsADatabase)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* description;
    };
    // The signature of an SQLite file is "SQLite format 3" and a zero byte, so almost.mdb differs
    // from it in a single character and is caught only if the whole signature is compared. It is
    // joined from two strings because a plain literal would end at its first zero byte. The empty
    // file needs its own refusal, since SQLite itself takes a file of no length for a new
    // database.
    const Case cases[] = {
        {"empty.mdb", "", "the file is empty"},
        {"short.mdb", "junk", "not a database"},
        {"text.mdb", std::string(4096, 'x'), "not a database"},
        {"almost.mdb", std::string("SQLite format 2") + std::string(4000, '\0'), "not a database"},
    };
    for (const Case& c : cases) {
        const std::string path = m_dir + "/" + c.name;
        {
            // Closed before the Open below, so that all the bytes are on the file by then and its
            // size can be compared afterwards.
            FILE* f = fopen(path.c_str(), "wb");
            fwrite(c.bytes.data(), 1, c.bytes.size(), f);
            fclose(f);
        }
        CADODatabase db;
        EXPECT_FALSE(db.Open(Jet(path))) << c.name;
        EXPECT_FALSE(db.IsOpen()) << c.name;
        EXPECT_EQ(db.GetLastError(), AdoCode::Fail) << c.name;
        EXPECT_NE(db.GetLastErrorDescription().find(c.description), std::string::npos)
            << c.name << " -> " << db.GetLastErrorDescription();
        EXPECT_NE(db.GetLastErrorDescription().find(c.name), std::string::npos) << c.name;
        EXPECT_EQ(std::filesystem::file_size(path), c.bytes.size()) << c.name; // nothing written
        // Compacting is tried with an empty destination text and with a separate destination. Both
        // must fail, leave the source at its size and leave no copy behind.
        EXPECT_FALSE(CJetEngineCompact::CompactDatabase(Jet(path), "")) << c.name;
        EXPECT_FALSE(CJetEngineCompact::CompactDatabase(Jet(path), Jet(path + ".copy"))) << c.name;
        EXPECT_EQ(std::filesystem::file_size(path), c.bytes.size()) << c.name;
        EXPECT_FALSE(Exists(path + ".copy")) << c.name;
    }
    // Four files give four reports, one for each failed Open. The eight failed compactions add
    // none.
    EXPECT_EQ(m_reports.size(), std::size(cases));
}

TEST_F(DatabaseTest, OpenWithEmptyTextReopensTheStoredDatabase)
{
    const std::string path = MakeDb("a.db", kItems);
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path)));
    ASSERT_TRUE(db.Execute("INSERT INTO ITEMS (ID, NAME) VALUES (2, 'Pear')"));
    // Called without closing first: the stored text is used again, and the row inserted before the
    // reopen is still there, which makes the count 2.
    ASSERT_TRUE(db.Open());
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.GetConnectionString(), Jet(path));
    CADORecordset rs(&db);
    ASSERT_TRUE(rs.Open("SELECT count(*) AS N FROM ITEMS", CADORecordset::openQuery));
    long n = 0;
    // The column is named N in the statement and asked for as n, so field names are found without
    // regard to case.
    ASSERT_TRUE(rs.GetFieldValue("n", n));
    EXPECT_EQ(n, 2);
}

TEST_F(DatabaseTest, FailingExecuteLeavesTheConnectionUsable)
{
    const std::string path = MakeDb("a.db", kItems);
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path)));
    // Each statement fails for a reason of its own: no such table, a duplicate key, two statements
    // in one call, a misspelt keyword, an empty text and a date that does not exist.
    const char* bad[] = {
        "INSERT INTO NOPE VALUES (1)",
        "INSERT INTO ITEMS (ID) VALUES (1)", // duplicate key
        "DELETE FROM ITEMS; DELETE FROM ITEMS", "SELEC * FROM ITEMS", "",
        "UPDATE ITEMS SET SOLD = #2024-02-30#",
    };
    for (const char* sql : bad) {
        EXPECT_FALSE(db.Execute(sql)) << sql;
        EXPECT_TRUE(db.IsOpen());
    }
    EXPECT_EQ(m_reports.size(), std::size(bad));
    // The row is still there, so a text with two statements is refused before its first DELETE
    // runs, not after it.
    EXPECT_EQ(RawScalar(path, "SELECT count(*) FROM ITEMS"), "1");
    // A closing semicolon with blanks after it is accepted; only a second statement is refused.
    EXPECT_TRUE(db.Execute("UPDATE ITEMS SET NAME = 'Quince' WHERE ID = 1 ; "));
    EXPECT_EQ(db.GetRecordsAffected(), 1);
    EXPECT_TRUE(db.Execute("DELETE FROM ITEMS "));
    EXPECT_EQ(RawScalar(path, "SELECT count(*) FROM ITEMS"), "0");
}

TEST_F(DatabaseTest, NestedTransactions)
{
    const std::string path = MakeDb("a.db", kItems);
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path)));
    // BeginTrans returns the new depth, while CommitTrans and RollbackTrans return 0 when they
    // succeed. An inner commit only hands its changes to the level around it: row 12, committed
    // from level 3 into level 2, is lost when level 2 is rolled back together with row 11. Row 10
    // belongs to level 1 and survives.
    EXPECT_EQ(db.BeginTrans(), 1);
    ASSERT_TRUE(db.Execute("INSERT INTO ITEMS (ID) VALUES (10)"));
    EXPECT_EQ(db.BeginTrans(), 2);
    ASSERT_TRUE(db.Execute("INSERT INTO ITEMS (ID) VALUES (11)"));
    EXPECT_EQ(db.BeginTrans(), 3);
    ASSERT_TRUE(db.Execute("INSERT INTO ITEMS (ID) VALUES (12)"));
    EXPECT_EQ(db.CommitTrans(), 0);   // 3 into 2
    EXPECT_EQ(db.RollbackTrans(), 0); // drops 11 and 12
    EXPECT_EQ(db.GetTransLevel(), 1);
    // Row 13 is inserted after the rollback and so belongs to level 1. It becomes visible together
    // with row 10 at the outermost commit, which is the only one that writes to the file for
    // others to see.
    ASSERT_TRUE(db.Execute("INSERT INTO ITEMS (ID) VALUES (13)"));
    EXPECT_EQ(RawScalar(path, "SELECT count(*) FROM ITEMS"), "1"); // nothing visible outside yet
    EXPECT_EQ(db.CommitTrans(), 0);
    // The inner SELECT puts the rows in order first, because group_concat by itself promises no
    // order.
    EXPECT_EQ(RawScalar(path, "SELECT group_concat(ID) FROM (SELECT ID FROM ITEMS ORDER BY ID)"), "1,10,13");

    // The depth is 1 again, so the outer commit really ended the transaction. Rolling back the
    // DELETE brings back the three rows 1, 10 and 13.
    EXPECT_EQ(db.BeginTrans(), 1);
    ASSERT_TRUE(db.Execute("DELETE FROM ITEMS"));
    EXPECT_EQ(db.RollbackTrans(), 0);
    EXPECT_EQ(RawScalar(path, "SELECT count(*) FROM ITEMS"), "3");
}

TEST_F(DatabaseTest, TransactionCallsThrowInsteadOfReturning)
{
    const std::string path = MakeDb("a.db", kItems);
    CADODatabase db;
    // Open and Execute return false and report; these three calls throw instead, both on a closed
    // connection and on an open one with no transaction begun.
    EXPECT_THROW(db.BeginTrans(), CADOException); // closed
    EXPECT_THROW(db.CommitTrans(), CADOException);
    EXPECT_THROW(db.RollbackTrans(), CADOException);
    ASSERT_TRUE(db.Open(Jet(path)));
    EXPECT_THROW(db.CommitTrans(), CADOException); // nothing to commit
    EXPECT_THROW(db.RollbackTrans(), CADOException);
    // EXPECT_THROW checks only the type of the exception, so the call is made once more to read
    // its code. That it throws at all is already checked above.
    try {
        db.CommitTrans();
    } catch (const CADOException& e) {
        EXPECT_EQ(e.GetCode(), AdoCode::NotAllowed);
    }
    EXPECT_TRUE(m_reports.empty()); // the caller catches; no report
}

TEST_F(DatabaseTest, DestructorClosesAndRollsBackAnOpenTransaction)
{
    const std::string path = MakeDb("a.db", kItems);
    {
        // The inner block ends with the transaction still open, so it is the destructor that has
        // to undo row 5 and let go of the file. A lock left behind would make the insert through
        // the other connection fail.
        CADODatabase db;
        ASSERT_TRUE(db.Open(Jet(path)));
        db.BeginTrans();
        ASSERT_TRUE(db.Execute("INSERT INTO ITEMS (ID) VALUES (5)"));
    }
    EXPECT_EQ(RawScalar(path, "SELECT count(*) FROM ITEMS"), "1");
    // The file is free again: another connection can write.
    CADODatabase other;
    ASSERT_TRUE(other.Open(Jet(path)));
    EXPECT_TRUE(other.Execute("INSERT INTO ITEMS (ID) VALUES (6)"));
}

TEST_F(DatabaseTest, RecordsetsSeeTheConnectionClose)
{
    const std::string path = MakeDb("a.db", kItems);
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path)));
    CADORecordset rs(&db);
    ASSERT_TRUE(rs.Open("ITEMS", CADORecordset::openTable));
    EXPECT_TRUE(rs.IsOpen());
    // The recordset outlives the connection it reads from. Once that is closed, both questions
    // about being open answer false and MoveNext throws instead of moving.
    db.Close();
    EXPECT_FALSE(rs.IsConnectionOpen());
    EXPECT_FALSE(rs.IsOpen());
    EXPECT_THROW(rs.MoveNext(), CADOException);
}

TEST(JetSql, Rewrite)
{
    // A null out means that the rewrite must refuse the text and say why; otherwise the result
    // must match out character for character.
    struct Case {
        const char* in;
        const char* out; // nullptr: refused
    };
    // In a date with slashes the month comes first unless the year leads: #03/05/2024 2:07:09 PM#
    // is 5 March, 14:07:09. A missing time becomes 00:00:00, missing seconds become 00, and the
    // year 99 becomes 1999. A # inside quotes or brackets is plain text. The words left and right
    // get the nv_ prefix only as function calls, since they are also join keywords in SQLite: LEFT
    // JOIN has no bracket after it and T.left(1) follows a dot, so both stay.
    const Case cases[] = {
        {"SELECT * FROM T WHERE D >= #2024-03-05 14:07:09#",
         "SELECT * FROM T WHERE D >= '2024-03-05 14:07:09'"},
        {"SELECT * FROM T WHERE D = #2024-3-5 7:05#", "SELECT * FROM T WHERE D = '2024-03-05 07:05:00'"},
        {"WHERE D < #2024/12/31#", "WHERE D < '2024-12-31 00:00:00'"},
        {"WHERE D < #03/05/2024 2:07:09 PM#", "WHERE D < '2024-03-05 14:07:09'"},
        {"WHERE D < #12/31/99#", "WHERE D < '1999-12-31 00:00:00'"},
        {"WHERE N = '#1 fan' AND M = [a#b]", "WHERE N = '#1 fan' AND M = [a#b]"},
        {"WHERE N = 'it''s #x#'", "WHERE N = 'it''s #x#'"},
        {"SELECT left(D, 10), Right (N,2), mid(N, 2, 3) FROM T",
         "SELECT nv_left(D, 10), nv_Right (N,2), mid(N, 2, 3) FROM T"},
        {"SELECT * FROM A LEFT JOIN B ON A.X = B.X", "SELECT * FROM A LEFT JOIN B ON A.X = B.X"},
        {"SELECT T.left(1)", "SELECT T.left(1)"},
        {"DELETE FROM T ; ", "DELETE FROM T "},
        {"DELETE FROM T; DELETE FROM U", nullptr},
        {"WHERE D = #2024-02-30#", nullptr},
        {"WHERE D = #2024-03-05", nullptr},
        {"WHERE N = 'open", nullptr},
        {"WHERE D = #25:00:00#", nullptr},
        // DECIMAL columns keep their declaration: numbers to any SQLite tool.
        {"CREATE TABLE T (ID LONG, AMOUNT DECIMAL(28,4) NOT NULL, N numeric, \"decimal\" TEXT)",
         "CREATE TABLE T (ID LONG, AMOUNT DECIMAL(28,4) NOT NULL, N numeric, \"decimal\" TEXT)"},
        {"create table [T 2] (decimal LONG, PRIMARY KEY (decimal))",
         "create table [T 2] (decimal LONG, PRIMARY KEY (decimal))"},
        {"ALTER TABLE T ADD COLUMN PRICE DECIMAL (18, 2)", "ALTER TABLE T ADD COLUMN PRICE DECIMAL (18, 2)"},
        {"CREATE TABLE C AS SELECT CAST(X AS DECIMAL) FROM T",
         "CREATE TABLE C AS SELECT CAST(X AS DECIMAL) FROM T"},
        {"SELECT decimal(1) FROM T", "SELECT decimal(1) FROM T"},
        // Numbers with more digits than a double holds are passed as the bytes of their text, so none
        // are lost.
        {"INSERT INTO T VALUES (1, 12345678901234567.8901, 1.5, 123456789012345678)",
         "INSERT INTO T VALUES (1, X'31323334353637383930313233343536372E38393031', 1.5, "
         "123456789012345678)"},
        {"WHERE X > 0.12345678901234567e3 AND Y < 1e300",
         "WHERE X > X'302E31323334353637383930313233343536376533' AND Y < 1e300"},
    };
    // What counts for a long number is its digits, not its size. 12345678901234567.8901 has 21
    // digits and becomes bytes, whereas 123456789012345678 fits a 64-bit integer and 1e300 has a
    // single digit, so both stay as written.
    for (const Case& c : cases) {
        std::string out, error;
        bool ok = RewriteJetSql(c.in, out, error);
        if (c.out) {
            EXPECT_TRUE(ok) << c.in << ": " << error;
            EXPECT_EQ(out, c.out);
        } else {
            EXPECT_FALSE(ok) << c.in << " -> " << out;
            EXPECT_FALSE(error.empty());
        }
    }
    // Files made when DECIMAL columns held decimal texts keep that form: text affinity, compared as
    // numbers through NV_DECIMAL; long numbers as quoted texts.
    const Case decimalTexts[] = {
        {"CREATE TABLE T (ID LONG, AMOUNT DECIMAL(28,4) NOT NULL, N numeric, \"decimal\" TEXT)",
         "CREATE TABLE T (ID LONG, AMOUNT DECIMAL TEXT(28,4) COLLATE NV_DECIMAL NOT NULL, N DECIMAL TEXT "
         "COLLATE NV_DECIMAL, \"decimal\" TEXT)"},
        {"ALTER TABLE T ADD COLUMN PRICE DECIMAL (18, 2)",
         "ALTER TABLE T ADD COLUMN PRICE DECIMAL TEXT(18, 2) COLLATE NV_DECIMAL"},
        {"ALTER TABLE T ADD PRICE Decimal", "ALTER TABLE T ADD PRICE DECIMAL TEXT COLLATE NV_DECIMAL"},
        {"INSERT INTO T VALUES (1, 12345678901234567.8901, 1.5, 123456789012345678)",
         "INSERT INTO T VALUES (1, '12345678901234567.8901', 1.5, 123456789012345678)"},
        {"WHERE X > 0.12345678901234567e3 AND Y < 1e300", "WHERE X > '0.12345678901234567e3' AND Y < 1e300"},
        {"SELECT left(D, 10) FROM T", "SELECT nv_left(D, 10) FROM T"},
    };
    for (const Case& c : decimalTexts) {
        std::string out, error;
        // The dialect argument selects the older form. SQLite gives a column text affinity when
        // its declared type contains TEXT, which is why that word is added after DECIMAL and in
        // front of the size. The quoted "decimal" is a column name and is left alone, and the
        // rewriting of left( is the same in both forms.
        EXPECT_TRUE(RewriteJetSql(c.in, SqlDialect::SqliteDecimalTexts, out, error)) << c.in << ": " << error;
        EXPECT_EQ(out, c.out);
    }
}

// A file made when DECIMAL columns held decimal texts: declared with Norvale's collation, which only
// a connection that registers it can write.
std::string MakeDecimalTextsDb(const std::string& path, const std::string& sql)
{
    // The functions are registered before the statement runs, because SQLite must know a collation
    // named in CREATE TABLE. The checks are EXPECT ones since ASSERT can be used only in a
    // function that returns nothing.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    RegisterJetFunctions(db);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    return path;
}

// Every digit is kept, in a new file (numbers; longer ones as the bytes of their text) and in a file
// of decimal texts (as texts, compared through NV_DECIMAL).
TEST_F(DatabaseTest, DecimalColumnsKeepEveryDigit)
{
    for (const bool decimalTexts : {false, true}) {
        SCOPED_TRACE(decimalTexts ? "a file of decimal texts" : "a new file");
        const std::string path = m_dir + (decimalTexts ? "/old.db" : "/new.db");
        // The older file gets its table before it is opened. The new one only gets a version
        // number, which is enough to make SQLite write a first page: a file of no length would be
        // refused by Open.
        if (decimalTexts)
            MakeDecimalTextsDb(
                path, "CREATE TABLE D (ID LONG PRIMARY KEY, AMOUNT DECIMAL TEXT(28,4) COLLATE NV_DECIMAL)");
        else
            MakeDb("new.db", "PRAGMA user_version = 1;");
        CADODatabase db;
        ASSERT_TRUE(db.Open(Jet(path)));
        // In the new file the table is created through Execute, so the declaration passes through
        // the rewriting under test.
        if (!decimalTexts) {
            ASSERT_TRUE(db.Execute("CREATE TABLE D (ID LONG PRIMARY KEY, AMOUNT DECIMAL(28,4))"));
        }
        // The values arrive in every way a program can give them here: as a long bare number, a
        // quoted text, an integer, a fraction, NULL and, for row 6, a bound parameter that no
        // rewriting of the statement text touches.
        ASSERT_TRUE(db.Execute("INSERT INTO D VALUES (1, 12345678901234567.8901)"));
        ASSERT_TRUE(db.Execute("INSERT INTO D VALUES (2, '-3.5')"));
        ASSERT_TRUE(db.Execute("INSERT INTO D VALUES (3, 10)"));
        ASSERT_TRUE(db.Execute("INSERT INTO D VALUES (4, 9.75)"));
        ASSERT_TRUE(db.Execute("INSERT INTO D VALUES (5, NULL)"));
        Decimal big;
        ASSERT_TRUE(Decimal::FromText("-98765432109876543.2109", big));
        CADOCommand cmd(&db, "INSERT INTO D VALUES (6, ?)", adCmdText);
        ASSERT_TRUE(cmd.AddParameter("A", adNumeric, adParamInput, 0, Variant::Dec(big)));
        ASSERT_TRUE(cmd.Execute()) << cmd.GetLastErrorString();
        EXPECT_EQ(RawScalar(path, "SELECT AMOUNT FROM D WHERE ID = 1"), "12345678901234567.8901");
        EXPECT_EQ(RawScalar(path, "SELECT AMOUNT FROM D WHERE ID = 6"), "-98765432109876543.2109");

        CADORecordset rs(&db);
        // Row 6 is far below 9. The older file compares it as a number and leaves it out. In the
        // new file it is a blob, which SQLite ranks above any number, so it passes the condition.
        // Blobs are compared byte by byte, and the minus sign comes before the digit 1, so row 6
        // stands before row 1.
        ASSERT_TRUE(
            rs.Open("SELECT ID, AMOUNT FROM D WHERE AMOUNT > 9 ORDER BY AMOUNT", CADORecordset::openQuery));
        std::string seen;
        while (!rs.IsEof()) {
            Variant v;
            ASSERT_TRUE(rs.GetFieldValue("AMOUNT", v));
            EXPECT_EQ(v.vt(), VT_DECIMAL);
            seen += v.decVal().ToText() + ";";
            rs.MoveNext();
        }
        // Compared and ordered as numbers; in a new file a number with more digits than a double
        // holds is kept whole as the bytes of its text, which sort after every number.
        EXPECT_EQ(seen, decimalTexts ? "9.75;10;12345678901234567.8901;"
                                     : "9.75;10;-98765432109876543.2109;12345678901234567.8901;");
        // In descending order the blobs come first in the new file, and NULL, the lowest value in
        // SQLite, comes last with an empty field.
        ASSERT_TRUE(rs.Open("SELECT ID, AMOUNT FROM D ORDER BY AMOUNT DESC", CADORecordset::openQuery));
        // The text form is DblToStr's (20 digits of a double); the variants above keep every digit.
        EXPECT_EQ(rs.GetString(",", ";"),
                  decimalTexts ? "1,12345678901234568.;3,10.;4,9.75;2,-3.5;6,-98765432109876544.;5,;"
                               : "1,12345678901234568.;6,-98765432109876544.;3,10.;4,9.75;2,-3.5;5,;");
        CADOFieldInfo info;
        ASSERT_TRUE(rs.GetFieldInfo("AMOUNT", &info));
        EXPECT_EQ(info.m_nType, adNumeric);

        // Written back through the recordset, the value stays whole too.
        ASSERT_TRUE(rs.Open("SELECT ID, AMOUNT FROM D WHERE ID = 3", CADORecordset::openQuery));
        // Row 3 changes from 10 to the long negative number. This is why the list of storage types
        // below has blob in third place for a new file, while the short values of rows 2 and 4 are
        // real, even the one that was given as a quoted text.
        rs.Edit();
        ASSERT_TRUE(rs.SetFieldValue("AMOUNT", Variant::Dec(big)));
        ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
        EXPECT_EQ(RawScalar(path, "SELECT AMOUNT FROM D WHERE ID = 3"), "-98765432109876543.2109");

        // The schema must call the column numeric whether it was declared DECIMAL or DECIMAL TEXT.
        CADORecordset schema(&db);
        ASSERT_TRUE(schema.OpenSchema(adSchemaColumns));
        ASSERT_TRUE(schema.SetFilter("TABLE_NAME = 'D' AND COLUMN_NAME = 'AMOUNT'"));
        int type = 0;
        ASSERT_TRUE(schema.GetFieldValue("DATA_TYPE", type));
        EXPECT_EQ(type, adNumeric);
        // How the values are kept.
        EXPECT_EQ(RawScalar(path, "SELECT group_concat(typeof(AMOUNT), ',') FROM D"),
                  decimalTexts ? "text,text,text,text,null,text" : "blob,real,blob,real,null,blob");
        EXPECT_EQ(RawScalar(path, "PRAGMA integrity_check"), "ok");
    }
}

// A file of decimal texts keeps comparing them as numbers (its NV_DECIMAL collation is registered
// on every connection).
TEST_F(DatabaseTest, DecimalTextsCompareAsNumbers)
{
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(MakeDecimalTextsDb(
        m_dir + "/p.db",
        "CREATE TABLE P (A DECIMAL TEXT(30,10) COLLATE NV_DECIMAL, B DECIMAL TEXT COLLATE NV_DECIMAL)"))));
    struct Case {
        const char* a;
        const char* b;
        int order; // of a against b
    };
    // Plain text order would put "10" below "9.5" and "1e3" below "999.99". Doubles would make the
    // last pair equal, as well as 1.0000000000000000001 and 1, so the comparison has to work on
    // the digits. Different spellings of one value are equal, such as 0.05 and 5e-2. A text that
    // is no number ranks above 5, and two such texts compare as text.
    const Case cases[] = {
        {"0.05", "5e-2", 0},
        {"-0", "0", 0},
        {"1e3", "999.99", 1},
        {"-2", "-10", 1},
        {"10", "9.5", 1},
        {"0012.50", "12.5", 0},
        {"abc", "5", 1},
        {"abc", "abd", -1},
        {"1.0000000000000000001", "1", 1},
        {"-0.001", "0", -1},
        {"123456789012345678901", "123456789012345678900", 1},
    };
    for (const Case& c : cases) {
        // The table is emptied in each round so that the SELECT finds just the one pair. The
        // values are quoted to arrive as texts with their spelling kept, leading zeros included.
        ASSERT_TRUE(db.Execute("DELETE FROM P"));
        ASSERT_TRUE(db.Execute(std::string("INSERT INTO P VALUES ('") + c.a + "', '" + c.b + "')"));
        CADORecordset rs(&db);
        ASSERT_TRUE(rs.Open("SELECT CASE WHEN A < B THEN -1 WHEN A = B THEN 0 ELSE 1 END AS O FROM P",
                            CADORecordset::openQuery));
        int order = 9;
        ASSERT_TRUE(rs.GetFieldValue("O", order));
        EXPECT_EQ(order, c.order) << c.a << " against " << c.b;
    }
}

// What the stock sqlite3 command prints for a statement on a file, and its exit status.
int Sqlite3Tool(const std::string& path, const std::string& sql, std::string& out)
{
    out.clear();
    // The shell sees the path in single quotes and the statement in double quotes, so a path must
    // hold no single quote and a statement no double quote, dollar sign or backtick. Error output
    // is joined to the normal output, so the caller can print the reason of a failure from out.
    FILE* p = ::popen(("sqlite3 -batch '" + path + "' \"" + sql + "\" 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    // All output is read before this call, which waits for the tool to end. Its result is a wait
    // status and has to be unpacked; an end by a signal gives -1, like a tool that could not be
    // started.
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A new file's DECIMAL values as the standard sqlite3 tool sees them, without anything of ours:
// it reads, compares and sorts them as numbers; Norvale reads back every digit it wrote.
TEST_F(DatabaseTest, DecimalValuesAreNumbersToTheStandardSqliteTool)
{
    const std::string path = MakeDb("MAINDATA.MDB", "PRAGMA user_version = 1;");
    // The ID of each row is its place here plus one. The last value has 21 digits, too many for a
    // double; the others are short enough to be stored as numbers.
    const char* const values[] = {"10", "9.75", "-3.5", "0.1", "12345678901.2345", "12345678901234567.8901"};
    {
        CADODatabase db;
        ASSERT_TRUE(db.Open(Jet(path)));
        ASSERT_TRUE(db.Execute("CREATE TABLE PRICES (ID LONG, PRICE DECIMAL(18,4), NAME TEXT(20))"));
        // With the index, the integrity check run by the tool also has to compare the stored
        // prices in their order, which it could not do with a collation it does not know.
        ASSERT_TRUE(db.Execute("CREATE INDEX BY_PRICE ON PRICES (PRICE)"));
        for (std::size_t i = 0; i < std::size(values); ++i) {
            Decimal d;
            ASSERT_TRUE(Decimal::FromText(values[i], d));
            CADOCommand cmd(&db, "INSERT INTO PRICES (ID, PRICE) VALUES (?, ?)", adCmdText);
            ASSERT_TRUE(cmd.AddParameter("ID", adInteger, adParamInput, 4, static_cast<int>(i + 1)));
            ASSERT_TRUE(cmd.AddParameter("PRICE", adNumeric, adParamInput, 0, Variant::Dec(d)));
            ASSERT_TRUE(cmd.Execute()) << cmd.GetLastErrorString();
        }
    }
    std::string out;
    // Rows 3 and 4 are not above 1. Row 2 with 9.75 comes before row 1 with 10, which text order
    // would turn round. Row 6 is stored as bytes and sorts after the numbers; being the largest
    // value too, it stands where a number would.
    ASSERT_EQ(Sqlite3Tool(path, "SELECT ID, PRICE FROM PRICES WHERE PRICE > 1 ORDER BY PRICE;", out), 0)
        << out;
    EXPECT_EQ(out, "2|9.75\n1|10\n5|12345678901.2345\n6|12345678901234567.8901\n");
    ASSERT_EQ(Sqlite3Tool(path,
                          "SELECT group_concat(ID, ',') FROM (SELECT ID FROM PRICES ORDER BY PRICE DESC);",
                          out),
              0)
        << out;
    EXPECT_EQ(out, "6,5,1,2,4,3\n");
    // The sum is 10 + 9.75 - 3.5 + 0.1 = 16.35. Row 5 is too large, and row 6, as bytes, is never
    // below a number.
    ASSERT_EQ(
        Sqlite3Tool(path, "SELECT sum(PRICE) FROM PRICES WHERE PRICE < 100; PRAGMA integrity_check;", out), 0)
        << out;
    EXPECT_EQ(out, "16.35\nok\n");
    ASSERT_EQ(Sqlite3Tool(path, "SELECT sql FROM sqlite_master WHERE name = 'PRICES';", out), 0) << out;
    EXPECT_EQ(out.find("NV_DECIMAL"), std::string::npos) << out;

    // Norvale reads back every digit.
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path)));
    CADORecordset rs(&db);
    ASSERT_TRUE(rs.Open("SELECT PRICE FROM PRICES ORDER BY ID", CADORecordset::openQuery));
    // Rows come in ID order and so pair with the list. The texts must be the same to the
    // character: 10 comes back as 10, without a point or added zeros.
    for (const char* v : values) {
        ASSERT_FALSE(rs.IsEof());
        Variant got;
        ASSERT_TRUE(rs.GetFieldValue("PRICE", got));
        ASSERT_EQ(got.vt(), VT_DECIMAL);
        EXPECT_EQ(got.decVal().ToText(), v);
        rs.MoveNext();
    }
}

TEST_F(DatabaseTest, JetFunctionsAndDateLiteralsRunOnTheDatabase)
{
    const std::string path =
        MakeDb("r.db", "CREATE TABLE REPORT (REPORT_REALTIME_DATE DATETIME, NAME TEXT(20) COLLATE NOCASE);"
                       "INSERT INTO REPORT VALUES ('2024-03-05 14:07:09', 'Äpfelmus');"
                       "INSERT INTO REPORT VALUES ('2024-03-05 18:00:00', 'pear');"
                       "INSERT INTO REPORT VALUES ('2024-03-06 08:00:00', 'PEAR');");
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path)));
    CADORecordset rs(&db);
    // All three rows are later than noon on 5 March. The first ten characters of the stored date
    // are its day, so the groups are two rows for 5 March and one for 6 March. The date literal
    // works as a plain text comparison because year-first texts of equal shape sort in order of
    // time.
    ASSERT_TRUE(
        rs.Open("select left(REPORT_REALTIME_DATE, 10) AS DAY, count(*) AS N from "
                "(select * from REPORT where REPORT_REALTIME_DATE >= #2024-03-05 12:00:00#) as tbReport "
                "group by left(REPORT_REALTIME_DATE, 10) order by 1",
                CADORecordset::openQuery))
        << rs.GetLastErrorString();
    std::string day;
    int n = 0;
    ASSERT_TRUE(rs.GetFieldValue("DAY", day));
    ASSERT_TRUE(rs.GetFieldValue("N", n));
    EXPECT_EQ(day + "/" + std::to_string(n), "2024-03-05/2");
    rs.MoveNext();
    ASSERT_TRUE(rs.GetFieldValue("DAY", day));
    ASSERT_TRUE(rs.GetFieldValue("N", n));
    EXPECT_EQ(day + "/" + std::to_string(n), "2024-03-06/1");

    // Counting starts at 1, so mid(NAME, 2, 3) of pear is ear, the same as its last three
    // characters, and left(NAME, 2) is pe.
    ASSERT_TRUE(rs.Open(
        "SELECT left(NAME, 2) AS A, right(NAME, 3) AS B, mid(NAME, 2, 3) AS C, count(*) AS N "
        "FROM REPORT WHERE NAME = 'äpfelmus' OR NAME = 'Pear' GROUP BY NAME COLLATE NOCASE ORDER BY N",
        CADORecordset::openQuery))
        << rs.GetLastErrorString();
    std::string a, b, c;
    ASSERT_TRUE(rs.GetFieldValue("A", a) && rs.GetFieldValue("B", b) && rs.GetFieldValue("C", c));
    // SQLite's NOCASE folds ASCII only: 'äpfelmus' does not match 'Äpfelmus'.
    EXPECT_EQ(a + "|" + b + "|" + c, "pe|ear|ear");
    ASSERT_TRUE(rs.GetFieldValue("N", n));
    EXPECT_EQ(n, 2); // 'pear' and 'PEAR' compare equal
}
