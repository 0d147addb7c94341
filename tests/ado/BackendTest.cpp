// The behaviour of the database access classes on every engine: the same tests on a SQLite file and
// on a PostgreSQL database (the test run's throwaway cluster), through one parameterised fixture.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string>

#include "common/ado/ADOCommand.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/ado/ValueText.h"
#include "platform/DateTime.h"
#include "tests/ado/AdoFixture.h"
#include "tests/ado/PgCluster.h"

namespace {

// The test parameter: every test body below runs once per value, and only SetUp and Raw branch on
// it.
enum class Engine { Sqlite, Postgres };

// Jet's DDL, as the system's statements write it; each engine's rewriting makes it its own.
const char* kItems = "CREATE TABLE ITEMS (ID LONG PRIMARY KEY, NAME TEXT(40), PRICE DOUBLE, SOLD DATETIME, "
                     "NOTE MEMO);"
                     "INSERT INTO ITEMS VALUES (1, 'Apple', 1.5, #2024-03-01 08:00:00#, NULL);"
                     "INSERT INTO ITEMS VALUES (2, 'pear', 2.25, #2024-03-02 09:30:00#, 'ripe');"
                     "INSERT INTO ITEMS VALUES (3, 'Plum', 0.75, #2024-03-03 10:00:00#, NULL);"
                     "INSERT INTO ITEMS VALUES (4, 'apricot', 3, #2024-03-04 11:00:00#, NULL);";

// Gives each test an open, initially empty database in `m_db`. Script and Rows go through the
// classes under test, while Raw goes around them, so a test can write by one way and check by the
// other.
class BackendTest : public AdoTest, public ::testing::WithParamInterface<Engine> {
protected:
    // The base comes first so that the reporter hook already records when Open runs. A failed
    // ASSERT here skips the test body but not TearDown, which therefore has to cope with a null
    // `m_pg` and a database that was not opened.
    void SetUp() override
    {
        AdoTest::SetUp();
        if (GetParam() == Engine::Sqlite) {
            m_path = MakeDb("MAINDATA.MDB", "PRAGMA user_version = 1;");
            m_text = Jet(m_path);
        } else {
            PgCluster cluster;
            std::string error;
            ASSERT_TRUE(ReadPgCluster(cluster, error)) << error;
            m_pg = std::make_unique<PgScratchDatabase>(cluster);
            m_text = m_pg->ConnectionText();
        }
        ASSERT_TRUE(m_db.Open(m_text)) << m_db.GetLastErrorString();
    }
    // The connection closes before the scratch database it uses is released. The base goes last,
    // so a report made while closing still has its hook.
    void TearDown() override
    {
        m_db.Close();
        m_pg.reset();
        AdoTest::TearDown();
    }

    // Runs ';'-separated statements through the classes under test.
    void Script(const std::string& script)
    {
        // The split is on every ';', even one inside a quoted text, so scripts must keep
        // semicolons out of their literals. Without a final ';' the last piece runs to the end,
        // and `from` then lies past the size and ends the loop.
        std::size_t from = 0;
        while (from < script.size()) {
            std::size_t end = script.find(';', from);
            if (end == std::string::npos) {
                end = script.size();
            }
            const std::string sql = script.substr(from, end - from);
            from = end + 1;
            // Blank pieces are skipped because Execute refuses an empty statement.
            if (sql.find_first_not_of(" \n") != std::string::npos) {
                // A failed ASSERT leaves only Script; the calling test goes on with its next line.
                ASSERT_TRUE(m_db.Execute(sql)) << sql << "\n" << m_db.GetLastErrorString();
            }
        }
    }
    // The first value of the first row, read by the engine's own client on a connection of its own.
    std::string Raw(const std::string& sql)
    {
        // Being a separate connection, it sees committed data only, which the transaction test
        // relies on.
        return GetParam() == Engine::Sqlite ? RawScalar(m_path, sql) : m_pg->Scalar(sql);
    }
    static std::string Text(CADORecordset& rs, const std::string& col)
    {
        // The result of GetFieldValue is not checked: a value without a text form leaves this
        // marker in place, while a null gives an empty string.
        std::string v = "<failed>";
        rs.GetFieldValue(col, v);
        return v;
    }
    // The rows of a query through the classes: "v1,v2;v1,v2;".
    std::string Rows(const std::string& sql)
    {
        CADORecordset rs(&m_db);
        if (!rs.Open(sql, CADORecordset::openQuery)) {
            // The error becomes the result, so a failed query shows its reason in the comparison
            // that fails.
            return "<failed: " + rs.GetLastErrorString() + ">";
        }
        return rs.GetRecordCount() == 0 ? "" : rs.GetString(",", ";");
    }

    // Set for SQLite only; `m_pg` is its counterpart and stays null there.
    std::string m_path;
    std::string m_text;
    std::unique_ptr<PgScratchDatabase> m_pg;
    CADODatabase m_db;
};

} // namespace

TEST_P(BackendTest, ExecuteKeepsTheRowsAffectedAndSurvivesFailures)
{
    Script(kItems);
    // IDs 3 and 4 match, hence 2 rows affected. The next statement matches none, which is a
    // success with a count of 0.
    ASSERT_TRUE(m_db.Execute("UPDATE ITEMS SET PRICE = PRICE + 1 WHERE ID >= 3"));
    EXPECT_EQ(m_db.GetRecordsAffected(), 2);
    ASSERT_TRUE(m_db.Execute("DELETE FROM ITEMS WHERE ID = 99"));
    EXPECT_EQ(m_db.GetRecordsAffected(), 0);
    // In order: an unknown table, a duplicate key, a syntax error, two statements in one call and
    // an empty text.
    const char* bad[] = {"INSERT INTO NOPE VALUES (1)", "INSERT INTO ITEMS (ID) VALUES (1)",
                         "SELEC * FROM ITEMS", "DELETE FROM ITEMS; DELETE FROM ITEMS", ""};
    for (const char* sql : bad) {
        EXPECT_FALSE(m_db.Execute(sql)) << sql;
        EXPECT_TRUE(m_db.IsOpen());
    }
    // Each refused statement makes exactly one report, and nothing before the loop made one.
    EXPECT_EQ(m_reports.size(), std::size(bad));
    EXPECT_EQ(m_reports[0].rfind("CADODataBase Error\n\tCode = ", 0), 0u) << m_reports[0];
    EXPECT_EQ(m_db.GetLastErrorString().find(m_text), std::string::npos); // never with its password
    // A trailing semicolon with blanks is accepted, unlike a second statement. The 4 affected rows
    // also prove that the refused double DELETE above removed nothing.
    ASSERT_TRUE(m_db.Execute("DELETE FROM ITEMS ; "));
    EXPECT_EQ(m_db.GetRecordsAffected(), 4);
    EXPECT_EQ(Raw("SELECT count(*) FROM ITEMS"), "0");
}

TEST_P(BackendTest, TransactionsNestAndAFailingStatementLeavesThemUsable)
{
    Script(kItems);
    // BeginTrans returns the new nesting level, whereas CommitTrans and RollbackTrans return 0 on
    // success at whatever depth they are called.
    EXPECT_EQ(m_db.BeginTrans(), 1);
    ASSERT_TRUE(m_db.Execute("INSERT INTO ITEMS (ID) VALUES (10)"));
    // PostgreSQL by itself refuses all further work in a transaction after an error. The inserts
    // that succeed below show that a failed statement is undone alone and 10 is kept.
    EXPECT_FALSE(m_db.Execute("INSERT INTO ITEMS (ID) VALUES (10)")); // duplicate key
    EXPECT_FALSE(m_db.Execute("INSERT INTO NOPE VALUES (1)"));
    EXPECT_EQ(m_db.BeginTrans(), 2);
    ASSERT_TRUE(m_db.Execute("INSERT INTO ITEMS (ID) VALUES (11)"));
    EXPECT_EQ(m_db.BeginTrans(), 3);
    ASSERT_TRUE(m_db.Execute("INSERT INTO ITEMS (ID) VALUES (12)"));
    // Committing level 3 only hands row 12 to level 2, so the rollback of level 2 takes it away
    // together with 11.
    EXPECT_EQ(m_db.CommitTrans(), 0);   // 3 into 2
    EXPECT_EQ(m_db.RollbackTrans(), 0); // drops 11 and 12
    EXPECT_EQ(m_db.GetTransLevel(), 1);
    ASSERT_TRUE(m_db.Execute("INSERT INTO ITEMS (ID) VALUES (13)"));
    {
        // A failing query must be as harmless to the transaction as a failing statement: the
        // commit below still has to work.
        CADORecordset rs(&m_db); // a failing query inside the transaction
        EXPECT_FALSE(rs.Open("SELECT NOPE FROM ITEMS", CADORecordset::openQuery));
    }
    EXPECT_EQ(Raw("SELECT count(*) FROM ITEMS"), "4"); // nothing visible outside yet
    EXPECT_EQ(m_db.CommitTrans(), 0);
    // Rows 10 and 13 survive. With the 4 original rows that makes the 6 expected after the
    // rolled-back DELETE further down.
    EXPECT_EQ(Raw("SELECT count(*) FROM ITEMS WHERE ID >= 10"), "2");
    EXPECT_EQ(Rows("SELECT ID FROM ITEMS WHERE ID >= 10 ORDER BY ID"), "10;13;");

    EXPECT_EQ(m_db.BeginTrans(), 1);
    ASSERT_TRUE(m_db.Execute("DELETE FROM ITEMS"));
    EXPECT_EQ(m_db.RollbackTrans(), 0);
    EXPECT_EQ(Raw("SELECT count(*) FROM ITEMS"), "6");
    EXPECT_THROW(m_db.CommitTrans(), CADOException); // nothing to commit
    // A database that was never opened throws instead of returning a level.
    CADODatabase closed;
    EXPECT_THROW(closed.BeginTrans(), CADOException);
}

TEST_P(BackendTest, NavigationBothWaysAndTheCountBeforeReading)
{
    Script(kItems);
    CADORecordset rs(&m_db);
    ASSERT_TRUE(rs.Open("SELECT ID, NAME FROM ITEMS ORDER BY ID", CADORecordset::openQuery));
    // The count is known before any move and does not disturb the position: the loop still starts
    // at ID 1.
    EXPECT_EQ(rs.GetRecordCount(), 4);
    std::string seen;
    while (!rs.IsEof()) {
        seen += Text(rs, "ID");
        rs.MoveNext();
    }
    EXPECT_EQ(seen, "1234");
    // The loop ended at the end of the rows, and a further step forward is an error.
    EXPECT_THROW(rs.MoveNext(), CADOException);
    // From ID 4 one step back gives ID 3, Plum.
    rs.MoveLast();
    rs.MovePrevious();
    EXPECT_EQ(Text(rs, "NAME"), "Plum");
    rs.MoveFirst();
    EXPECT_EQ(Text(rs, "NAME"), "Apple");
    // Stepping back from the first row is allowed once and sets Bof, without an exception.
    rs.MovePrevious();
    EXPECT_TRUE(rs.IsBof());
    // Opening again replaces the earlier rows. An empty result is at both ends at once, and
    // MoveFirst has nowhere to go.
    ASSERT_TRUE(rs.Open("SELECT ID FROM ITEMS WHERE ID > 100", CADORecordset::openQuery));
    EXPECT_TRUE(rs.IsEof());
    EXPECT_TRUE(rs.IsBof());
    EXPECT_EQ(rs.GetRecordCount(), 0);
    EXPECT_THROW(rs.MoveFirst(), CADOException);
}

TEST_P(BackendTest, FieldsByNameWithoutCaseAndNulls)
{
    Script(kItems);
    CADORecordset rs(&m_db);
    ASSERT_TRUE(rs.Open("SELECT ID, Name, NOTE FROM ITEMS WHERE ID = 1", CADORecordset::openQuery));
    // PostgreSQL folds unquoted names to lower case and SQLite keeps them as written, so a lookup
    // that minded case would differ between engines.
    for (const char* name : {"name", "NAME", "Name", "nAmE"}) {
        EXPECT_EQ(Text(rs, name), "Apple") << name;
    }
    EXPECT_TRUE(rs.IsFieldNull("note"));
    EXPECT_TRUE(rs.IsFieldEmpty("NOTE"));
    // Both variables start with other values to show that reading a null succeeds and overwrites
    // them with "" and 0.
    std::string text = "x";
    int n = 7;
    ASSERT_TRUE(rs.GetFieldValue("NOTE", text));
    ASSERT_TRUE(rs.GetFieldValue("NOTE", n));
    EXPECT_EQ(text, "");
    EXPECT_EQ(n, 0);
    // An unknown field is reported by a false return and an error code, not by an exception.
    EXPECT_FALSE(rs.GetFieldValue("NOPE", text));
    EXPECT_EQ(rs.GetLastError(), AdoCode::ItemNotFound);
}

TEST_P(BackendTest, ValuesReadAsTextByNameInAnyOrderAreThoseOfTheVariant)
{
    // Row 1 holds limits such as -32768 and 255, and a text with outer blanks that must survive;
    // row 2 is null except for its key.
    Script("CREATE TABLE KINDS (ID LONG PRIMARY KEY, S SHORT, N LONG, B BYTE, T TEXT(10), "
           "D DOUBLE, W DATETIME, F BIT);"
           "INSERT INTO KINDS VALUES (1, -32768, -2147483648, 255, '  pad  ', 0.1, "
           "#2024-02-29 13:45:07#, TRUE);"
           "INSERT INTO KINDS (ID) VALUES (2)");
    // Duplicate names: the first column of a name is the one found, whatever was read before.
    CADORecordset rs(&m_db);
    // The last column is called n, which equals N when case is ignored, so both names must lead to
    // the LONG column and not to T.
    ASSERT_TRUE(rs.Open("SELECT ID, S, N, B, T, D, W, F, N AS S2, T AS n FROM KINDS ORDER BY ID",
                        CADORecordset::openQuery));
    const std::vector<std::string> names = {"ID", "S", "N", "B", "T", "D", "W", "F", "S2", "n"};
    for (int row = 0; row < 2; ++row, rs.MoveNext()) {
        SCOPED_TRACE(row);
        // In column order, backwards, and every second one: each text is the variant's text.
        std::vector<std::string> order = names;
        // The order becomes 10 names forwards, 10 backwards and 5 alternate ones, 25 reads a row.
        // A lookup that remembers its last position must not be misled by it.
        std::vector<std::string> backwards(names.rbegin(), names.rend());
        order.insert(order.end(), backwards.begin(), backwards.end());
        for (std::size_t i = 0; i < names.size(); i += 2) {
            order.push_back(names[i]);
        }
        for (const std::string& name : order) {
            Variant v;
            ASSERT_TRUE(rs.GetFieldValue(name, v)) << name;
            std::string expected;
            // ToText is not asked about nulls; for them the expected text stays empty.
            if (!v.IsNull()) {
                ASSERT_TRUE(AdoConvert::ToText(v, expected, "")) << name;
            }
            EXPECT_EQ(Text(rs, name), expected) << name;
        }
        EXPECT_EQ(Text(rs, "n"), Text(rs, "N")); // "n" is the first column of that name: N
    }
}

TEST_P(BackendTest, DatesGoInAndComeOutAsText)
{
    Script(kItems);
    // A Jet date literal, a bound date, and a date set through the recordset.
    ASSERT_TRUE(m_db.Execute("UPDATE ITEMS SET SOLD = #12/31/2024 11:59:58 PM# WHERE ID = 1"));
    // Parameters fill the question marks in the order they are added, so the date comes before the
    // ID.
    CADOCommand cmd(&m_db, "UPDATE ITEMS SET SOLD = ? WHERE ID = ?", adCmdText);
    ASSERT_TRUE(cmd.AddParameter("SOLD", adDate, adParamInput, 8, plat::DateTime(2025, 1, 2, 3, 4, 5)));
    ASSERT_TRUE(cmd.AddParameter("ID", adInteger, adParamInput, 4, 2));
    ASSERT_TRUE(cmd.Execute()) << cmd.GetLastErrorString();
    CADORecordset rs(&m_db);
    // Only row 3 is edited through the recordset; row 4 is left alone as a control for the
    // comparison below.
    ASSERT_TRUE(rs.Open("SELECT ID, SOLD FROM ITEMS WHERE ID = 3", CADORecordset::openQuery));
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("SOLD", plat::DateTime(2026, 6, 7, 8, 9, 10)));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    // The literal's month comes first and 11:59:58 PM turns into 23:59:58.
    EXPECT_EQ(Rows("SELECT ID, SOLD FROM ITEMS ORDER BY ID"),
              "1,2024-12-31 23:59:58;2,2025-01-02 03:04:05;3,2026-06-07 08:09:10;4,2024-03-04 11:00:00;");
    // Row 1 lies two seconds before the limit and is left out, which shows that dates compare by
    // their full time.
    EXPECT_EQ(Rows("SELECT ID FROM ITEMS WHERE SOLD >= #2025-01-01# ORDER BY ID"), "2;3;");
    ASSERT_TRUE(rs.Open("SELECT SOLD FROM ITEMS WHERE ID = 2", CADORecordset::openQuery));
    plat::DateTime when;
    ASSERT_TRUE(rs.GetFieldValue("SOLD", when));
    EXPECT_EQ(when.Format(), "2025-01-02 03:04:05");
    std::string formatted;
    // With a format given, the same field is written by that pattern, day first here.
    ASSERT_TRUE(rs.GetFieldValue("SOLD", formatted, "%d/%m/%Y"));
    EXPECT_EQ(formatted, "02/01/2025");
}

TEST_P(BackendTest, ValueKindsAndTheirVariantTypes)
{
    Script("CREATE TABLE KINDS (ID LONG PRIMARY KEY, S SHORT, L LONG, BIG BIGINT, F SINGLE, D DOUBLE, "
           "DC DECIMAL(28,4), CY CURRENCY, DT DATETIME, YN BIT, TX TEXT(20), M MEMO, BIN LONGBINARY)");
    // These 21 significant digits are more than a double can hold, so a detour through floating
    // point would show.
    Decimal dec;
    ASSERT_TRUE(Decimal::FromText("12345678901234567.8901", dec));
    CADOCommand ins(&m_db, "INSERT INTO KINDS VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", adCmdText);
    // One value per column, in the order of the CREATE TABLE. Currency is an integer scaled by
    // 10000, so 125000 stands for 12.5.
    const Variant values[] = {Variant::I4(1),
                              Variant::I2(-5),
                              Variant::I4(100000),
                              Variant::I8(5000000000LL),
                              Variant::R4(0.5f),
                              Variant::R8(3),
                              Variant::Dec(dec),
                              Variant::Cy(125000),
                              Variant::Date(plat::DateTime(2024, 3, 5, 14, 7, 9).ToOleDate()),
                              Variant::Bool(true),
                              Variant::Text("Äpfel"),
                              Variant::Text("long"),
                              Variant::Bytes({0, 255, 16})};
    for (const Variant& v : values) {
        // The name can be empty because values are bound by position.
        ASSERT_TRUE(ins.AddParameter("", adVariant, adParamInput, 0, v));
    }
    ASSERT_TRUE(ins.Execute()) << ins.GetLastErrorString();
    ASSERT_TRUE(m_db.Execute("INSERT INTO KINDS (ID) VALUES (2)"));
    CADORecordset rs(&m_db);
    ASSERT_TRUE(rs.Open("SELECT * FROM KINDS ORDER BY ID", CADORecordset::openQuery));
    struct Case {
        const char* column;
        std::uint16_t vt;
        const char* text;
    };
    // The expected text is the classes' own form: a whole double keeps its point, as in "3.", and
    // the decimal is rounded to 17 digits, so ...567.8901 reads ...568. although the variant keeps
    // it all.
    const Case cases[] = {
        {"S", VT_I2, "-5"},
        {"L", VT_I4, "100000"},
        {"BIG", VT_I8, "5000000000"},
        {"F", VT_R4, "0.5"},
        {"D", VT_R8, "3."},
        {"DC", VT_DECIMAL, "12345678901234568."},
        {"CY", VT_CY, "<failed>"}, // currency has no text form
        {"DT", VT_DATE, "2024-03-05 14:07:09"},
        {"YN", VT_BOOL, "T"},
        {"TX", VT_BSTR, "Äpfel"},
        {"M", VT_BSTR, "long"},
        {"BIN", VT_ARRAY | VT_UI1, "<failed>"},
    };
    for (const Case& c : cases) {
        Variant v;
        ASSERT_TRUE(rs.GetFieldValue(c.column, v)) << c.column;
        // The type must be that of the declared column on both engines, not merely one that can
        // hold the value.
        EXPECT_EQ(v.vt(), c.vt) << c.column;
        EXPECT_EQ(Text(rs, c.column), c.text) << c.column;
    }
    Variant v;
    ASSERT_TRUE(rs.GetFieldValue("DC", v));
    EXPECT_EQ(v.decVal().ToText(), "12345678901234567.8901"); // every digit kept
    ASSERT_TRUE(rs.GetFieldValue("CY", v));
    EXPECT_EQ(v.cyVal(), 125000);
    ASSERT_TRUE(rs.GetFieldValue("BIN", v));
    EXPECT_EQ(v.bytes(), (std::vector<std::uint8_t>{0, 255, 16}));
    rs.MoveNext();
    // On the null row even CY and BIN give an empty text: a null is answered before the question
    // of a text form arises.
    for (const Case& c : cases) {
        EXPECT_TRUE(rs.IsFieldNull(c.column)) << c.column;
        EXPECT_EQ(Text(rs, c.column), "") << c.column;
    }
}

TEST_P(BackendTest, EditingReachesTheRowThatWasRead)
{
    Script("CREATE TABLE FRUIT (ID LONG PRIMARY KEY, NAME TEXT(40), QTY LONG);"
           "INSERT INTO FRUIT VALUES (1, 'apple', 1);"
           "INSERT INTO FRUIT VALUES (2, 'apple', 1);"
           "INSERT INTO FRUIT VALUES (3, 'apple', 1);");
    CADORecordset rs(&m_db);
    // The query leaves out ID and all three rows look alike, so a write that searched by the
    // visible values could hit the wrong row or all of them.
    ASSERT_TRUE(rs.Open("SELECT NAME, QTY FROM FRUIT ORDER BY ID DESC", CADORecordset::openQuery));
    rs.MoveNext(); // ID 2, showing the same values as the others
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("QTY", 5));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    // Only ID 2 may have changed.
    EXPECT_EQ(Rows("SELECT ID, QTY FROM FRUIT ORDER BY ID"), "1,1;2,5;3,1;");
    rs.MoveFirst(); // the other rows read as before the write
    EXPECT_EQ(rs.GetString(",", ";"), "apple,1;apple,5;apple,1;");
    rs.MoveLast(); // ID 1
    ASSERT_TRUE(rs.Delete());
    EXPECT_EQ(Rows("SELECT ID FROM FRUIT ORDER BY ID"), "2;3;");

    // With openTable the text is a bare table name instead of a query.
    ASSERT_TRUE(rs.Open("FRUIT", CADORecordset::openTable));
    ASSERT_TRUE(rs.AddNew());
    ASSERT_TRUE(rs.SetFieldValue("ID", 7));
    // Quotes, a hash, a question of comments and a semicolon must all arrive as plain text; the
    // raw read below compares them character by character.
    ASSERT_TRUE(rs.SetFieldValue("NAME", "O'Brien's #1 '); DROP TABLE FRUIT; --"));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    EXPECT_EQ(Text(rs, "QTY"), ""); // the new row as the table holds it
    rs.Edit();                      // and it can be written again at once
    ASSERT_TRUE(rs.SetFieldValue("ID", 8));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    // The key has just changed from 7 to 8, so this write succeeds only if the recordset now looks
    // for the row under its new key.
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("QTY", 9));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    EXPECT_EQ(Raw("SELECT NAME || '|' || QTY FROM FRUIT WHERE ID = 8"),
              "O'Brien's #1 '); DROP TABLE FRUIT; --|9");
    // IDs 2 and 3 were left after the delete, and the added row, now 8, makes 3.
    EXPECT_EQ(rs.GetRecordCount(), 3);

    // Rows that are not each one row of one table are read-only, and say so.
    const char* readOnly[] = {"SELECT DISTINCT NAME FROM FRUIT",
                              "SELECT NAME, count(*) AS N FROM FRUIT GROUP BY NAME",
                              "SELECT a.NAME FROM FRUIT a JOIN FRUIT b ON a.ID = b.ID"};
    for (const char* q : readOnly) {
        ASSERT_TRUE(rs.Open(q, CADORecordset::openQuery)) << q << rs.GetLastErrorString();
        // Edit and SetFieldValue still work on such rows. The refusal comes with the write: Update
        // returns false, while Delete throws.
        rs.Edit();
        ASSERT_TRUE(rs.SetFieldValue("NAME", "x"));
        EXPECT_FALSE(rs.Update()) << q;
        EXPECT_NE(rs.GetLastErrorString().find("read-only"), std::string::npos) << rs.GetLastErrorString();
        EXPECT_THROW(rs.Delete(), CADOException) << q;
    }
    // The raw count confirms that no refused update reached the table.
    EXPECT_EQ(Raw("SELECT count(*) FROM FRUIT WHERE NAME = 'x'"), "0");
}

TEST_P(BackendTest, SchemaRowsetsListTablesAndColumns)
{
    Script(kItems);
    Script("CREATE VIEW CHEAP AS SELECT * FROM ITEMS WHERE PRICE < 2");
    CADORecordset schema(&m_db);
    ASSERT_TRUE(schema.OpenSchema(adSchemaTables)) << schema.GetLastErrorString();
    // The lower-case text finds the table on both engines, whichever case each one stores, so the
    // comparison has to ignore case.
    ASSERT_TRUE(schema.FindFirst("TABLE_NAME = 'items'"));
    EXPECT_EQ(Text(schema, "TABLE_TYPE"), "TABLE");
    ASSERT_TRUE(schema.FindFirst("TABLE_NAME = 'cheap'"));
    EXPECT_EQ(Text(schema, "TABLE_TYPE"), "VIEW");
    ASSERT_TRUE(schema.OpenSchema(adSchemaColumns)) << schema.GetLastErrorString();
    ASSERT_TRUE(schema.SetFilter("TABLE_NAME = 'ITEMS' AND COLUMN_NAME = 'NAME'"));
    // The record count follows the filter: one column of one table is left, and it becomes the
    // current row.
    ASSERT_EQ(schema.GetRecordCount(), 1);
    // Positions count from 1 and NAME is the second column; the length 40 comes from its TEXT(40).
    EXPECT_EQ(Text(schema, "ORDINAL_POSITION"), "2");
    EXPECT_EQ(Text(schema, "DATA_TYPE"), std::to_string(adVarWChar));
    EXPECT_EQ(Text(schema, "CHARACTER_MAXIMUM_LENGTH"), "40");
    ASSERT_TRUE(schema.SetFilter("TABLE_NAME = 'ITEMS' AND COLUMN_NAME = 'SOLD'"));
    EXPECT_EQ(Text(schema, "DATA_TYPE"), std::to_string(adDate));
}

TEST_P(BackendTest, ParametersAreBoundNeverPasted)
{
    Script(kItems);
    const std::string evil = "x'); DROP TABLE ITEMS;-- ? $1 #1#"; // fits TEXT(40)
    CADOCommand ins(&m_db, "INSERT INTO ITEMS (ID, NAME) VALUES (?, ?)", adCmdText);
    // 70000 does not fit 16 bits, so an integer bound too narrowly would not come back in the
    // query below.
    ASSERT_TRUE(ins.AddParameter("ID", adInteger, adParamInput, 4, 70000));
    ASSERT_TRUE(ins.AddParameter("NAME", adVarWChar, adParamInput, 40, evil));
    ASSERT_TRUE(ins.Execute()) << ins.GetLastErrorString();
    EXPECT_EQ(ins.GetRecordsAffected(), 1);
    // The same text now serves as a search value, which must match literally, including its own ?
    // and $1.
    CADOCommand query(&m_db, "SELECT NAME FROM ITEMS WHERE NAME = ? AND ID = ?", adCmdText);
    ASSERT_TRUE(query.AddParameter("NAME", adVarWChar, adParamInput, 40, evil));
    ASSERT_TRUE(query.AddParameter("ID", adInteger, adParamInput, 4, 70000));
    CADORecordset rs(&m_db);
    ASSERT_TRUE(rs.Execute(&query)) << rs.GetLastErrorString();
    EXPECT_EQ(rs.GetRecordCount(), 1);
    EXPECT_EQ(Text(rs, "NAME"), evil);
    // The 4 rows of the script and the new one: the table was not dropped.
    EXPECT_EQ(Raw("SELECT count(*) FROM ITEMS"), "5");
    CADOCommand missing(&m_db, "SELECT NAME FROM ITEMS WHERE ID = ?", adCmdText);
    // The statement has one question mark and no parameter was added, so Execute must fail and not
    // run with a null.
    EXPECT_FALSE(missing.Execute()); // a parameter short
}

TEST_P(BackendTest, JetFormsRunOnTheEngine)
{
    Script(kItems);
    // CODE holds digits as text, for the mixed comparisons at the end of this test.
    Script("CREATE TABLE CODES (CODE TEXT(10), N LONG);"
           "INSERT INTO CODES VALUES ('5', 1);"
           "INSERT INTO CODES VALUES ('12', 2);");
    // The highest prices are 3 for ID 4 and 2.25 for ID 2. TOP has to apply after the sort.
    EXPECT_EQ(Rows("SELECT TOP 2 ID FROM ITEMS ORDER BY PRICE DESC;"), "4;2;");
    // A literal without seconds is accepted, and row 2 at 09:30 still lies before 12:00.
    EXPECT_EQ(Rows("SELECT ID FROM dbo.ITEMS WHERE SOLD < #2024-03-02 12:00# ORDER BY ID"), "1;2;");
    // left() of a date must work on its text form, whose first 10 characters are the day. Rows 2,
    // 3 and 4 fall on different days, so each group counts 1.
    EXPECT_EQ(Rows("SELECT left(SOLD, 10) AS DAY, count(*) AS N FROM (SELECT * FROM ITEMS WHERE SOLD >= "
                   "#2024-03-02#) AS tbReport GROUP BY left(SOLD, 10) ORDER BY 1"),
              "2024-03-02,1;2024-03-03,1;2024-03-04,1;");
    // mid() counts from 1: in "apricot", three characters from position 2 are "pri".
    EXPECT_EQ(Rows("SELECT mid(NAME, 2, 3) AS M, right(NAME, 2) AS R FROM ITEMS WHERE ID = 4"), "pri,ot;");
    // A text column compared with a number, and a number column with a text.
    EXPECT_EQ(Rows("SELECT N FROM CODES WHERE CODE = 5"), "1;");
    // Every number in an IN list needs the same treatment as a single one: '12' matches 12, and 99
    // matches nothing.
    EXPECT_EQ(Rows("SELECT N FROM CODES WHERE CODE IN (12, 99)"), "2;");
    EXPECT_EQ(Rows("SELECT NAME FROM ITEMS WHERE ID = '2'"), "pear;");
}

INSTANTIATE_TEST_SUITE_P(Engines, BackendTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             // The engine's name ends the test's name, so a failure tells where it
                             // happened. GoogleTest accepts only letters, digits and underscores
                             // here, and the names must differ.
                             return info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL";
                         });
