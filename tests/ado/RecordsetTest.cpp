// CADORecordset: declared types into targets, catch-or-throw per operation, navigation, editing,
// search, filter, sort, chunks, GetString, XML, schema rowsets, clones and record binding.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sqlite3.h>

#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "platform/DateTime.h"
#include "tests/ado/AdoFixture.h"

namespace {

// A table with a column for each declared type under test. Some values sit at an edge: 200 does
// not fit a signed byte, 5000000000 does not fit 32 bits, and 0.3 has no exact binary form. The
// second row is null throughout.
const char* kTypes =
    "CREATE TABLE T (B BYTE, S SHORT, L LONG, BIG BIGINT, F SINGLE, D DOUBLE, DC DECIMAL(18,4), DT DATETIME, "
    "YN BIT, TX TEXT(20) COLLATE NOCASE, M MEMO, BIN LONGBINARY, CY CURRENCY);"
    "INSERT INTO T VALUES (200, -5, 100000, 5000000000, 0.3, 3, '12.3400', '2024-03-05 14:07:09', 1, "
    "'Apple', "
    "'long text', x'0102', 12.5);"
    "INSERT INTO T VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);";

// Capital and small initials are mixed, so an order that minds case (Apple, Plum, apricot, pear)
// differs from one that does not (Apple, apricot, pear, Plum). Row 2 alone has a note and a
// picture, and the picture holds a zero byte, which would cut it short if it were handled as a C
// string.
const char* kItems = "CREATE TABLE ITEMS (ID LONG PRIMARY KEY, NAME TEXT(40) COLLATE NOCASE, PRICE DOUBLE, "
                     "SOLD DATETIME, NOTE MEMO, PIC LONGBINARY);"
                     "INSERT INTO ITEMS VALUES (1, 'Apple', 1.5, '2024-03-01 08:00:00', NULL, NULL);"
                     "INSERT INTO ITEMS VALUES (2, 'pear', 2.25, '2024-03-02 09:30:00', 'ripe', x'00FF10');"
                     "INSERT INTO ITEMS VALUES (3, 'Plum', 0.75, '2024-03-03 10:00:00', NULL, NULL);"
                     "INSERT INTO ITEMS VALUES (4, 'apricot', 3, '2024-03-04 11:00:00', NULL, NULL);";

// Reads a column into the target named by `target` and writes the result as text ("FALSE" when refused).
std::string Read(CADORecordset& rs, const std::string& col, char target)
{
    // The targets start with a recognisable value such as 77 or "unchanged". For s and i a refused
    // read returns that leftover as well, so "FALSE:77" says both that the read was refused and
    // that the target was not touched.
    switch (target) {
    case 's': {
        std::string v = "unchanged";
        bool ok = rs.GetFieldValue(col, v);
        return ok ? v : "FALSE:" + v;
    }
    case 'i': {
        int v = 77;
        bool ok = rs.GetFieldValue(col, v);
        return ok ? std::to_string(v) : "FALSE:" + std::to_string(v);
    }
    case 'l': {
        long v = 77;
        bool ok = rs.GetFieldValue(col, v);
        return ok ? std::to_string(v) : "FALSE";
    }
    case 'u': {
        unsigned long v = 77;
        bool ok = rs.GetFieldValue(col, v);
        return ok ? std::to_string(v) : "FALSE";
    }
    case 'd': {
        double v = 77;
        bool ok = rs.GetFieldValue(col, v);
        // DblToStr writes a whole number with a trailing point, so 3 appears as "3." in the
        // expectations.
        return ok ? DblToStr(v, 15) : "FALSE";
    }
    case 'b': {
        bool v = false;
        bool ok = rs.GetFieldValue(col, v);
        return ok ? (v ? "true" : "false") : "FALSE";
    }
    case 't': {
        plat::DateTime v(2000, 1, 1);
        bool ok = rs.GetFieldValue(col, v);
        // A null date is a successful read that leaves an invalid DateTime, which is why the two
        // are told apart here.
        return ok ? (v.IsValid() ? v.Format() : "null") : "FALSE";
    }
    case 'c': {
        COleCurrency v;
        bool ok = rs.GetFieldValue(col, v);
        // m_cur is the scaled integer inside a currency value, counted in ten-thousandths: 12.5
        // reads as 125000.
        return ok ? std::to_string(v.m_cur) + (v.GetStatus() == COleCurrency::null ? " null" : "") : "FALSE";
    }
    case 'v': {
        Variant v;
        bool ok = rs.GetFieldValue(col, v);
        return ok ? "vt" + std::to_string(v.vt()) : "FALSE";
    }
    }
    return "?";
}

} // namespace

using RecordsetTest = AdoTest;

TEST_F(RecordsetTest, DeclaredTypeIntoTarget)
{
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(MakeDb("t.db", kTypes))));
    CADORecordset rs(&db);
    // The two computed columns have no declared type, so their type has to come from the value: 2
    // gives an integer (vt3) and 'x' a text (vt8).
    ASSERT_TRUE(rs.Open("SELECT T.*, 1 + 1 AS EXPR, 'x' AS EXPRT FROM T", CADORecordset::openQuery));
    struct Case {
        const char* column;
        char target;
        const char* result;
    };
    // The numbers after vt are the Variant type codes; vt8209 is 8192 for an array plus 17 for
    // unsigned bytes. BIG is refused for an int because 5000000000 is above 2147483647, but fits
    // the 64-bit long. F shows 0.300000011920929, the nearest single-precision value to 0.3. A
    // true YN becomes -1 as an integer. Currency is refused as text but read as a double.
    const Case row1[] = {
        {"B", 's', "200"},
        {"B", 'i', "200"},
        {"B", 'v', "vt17"},
        {"S", 's', "-5"},
        {"S", 'i', "-5"},
        {"S", 'l', "-5"},
        {"S", 'v', "vt2"},
        {"L", 's', "100000"},
        {"L", 'i', "100000"},
        {"L", 'l', "100000"},
        {"L", 'u', "100000"},
        {"L", 'v', "vt3"},
        {"BIG", 's', "5000000000"},
        {"BIG", 'i', "FALSE:77"},
        {"BIG", 'l', "5000000000"},
        {"BIG", 'v', "vt20"},
        {"F", 's', "0.3000000119"},
        {"F", 'd', "0.300000011920929"},
        {"F", 'v', "vt4"},
        {"D", 's', "3."},
        {"D", 'i', "3"},
        {"D", 'd', "3."},
        {"D", 'v', "vt5"},
        {"DC", 's', "12.34"},
        {"DC", 'd', "12.34"},
        {"DC", 'v', "vt14"},
        {"DT", 's', "2024-03-05 14:07:09"},
        {"DT", 't', "2024-03-05 14:07:09"},
        {"DT", 'b', "FALSE"},
        {"DT", 'v', "vt7"},
        {"YN", 's', "T"},
        {"YN", 'b', "true"},
        {"YN", 'i', "-1"},
        {"YN", 'v', "vt11"},
        {"TX", 's', "Apple"},
        {"TX", 'i', "FALSE:77"},
        {"TX", 'b', "FALSE"},
        {"TX", 't', "FALSE"},
        {"TX", 'v', "vt8"},
        {"M", 's', "long text"},
        {"BIN", 's', "FALSE:unchanged"},
        {"BIN", 'v', "vt8209"},
        {"CY", 's', "FALSE:unchanged"},
        {"CY", 'c', "125000"},
        {"CY", 'd', "12.5"},
        {"CY", 'v', "vt6"},
        {"EXPR", 's', "2"},
        {"EXPR", 'v', "vt3"},
        {"EXPRT", 'v', "vt8"},
        {"tx", 's', "Apple"}, // names without regard to case
    };
    for (const Case& c : row1) {
        EXPECT_EQ(Read(rs, c.column, c.target), c.result) << c.column << " into " << c.target;
    }
    double ole = 0;
    ASSERT_TRUE(rs.GetFieldValue("DT", ole));
    // A date read into a double arrives as an OLE date, which counts days, with the time of day as
    // the fraction.
    EXPECT_DOUBLE_EQ(ole, plat::DateTime(2024, 3, 5, 14, 7, 9).ToOleDate());
    std::string formatted;
    ASSERT_TRUE(rs.GetFieldValue("DT", formatted, "%d/%m/%Y %H.%M"));
    EXPECT_EQ(formatted, "05/03/2024 14.07");

    rs.MoveNext();
    // Reading a null succeeds for each of these targets and gives its empty value: "", 0, false or
    // a null date or currency. Code that must tell a null from a real zero has to ask IsFieldNull
    // or read a Variant, which shows it as vt1.
    for (const char* col : {"B", "S", "L", "BIG", "F", "D", "DC", "DT", "YN", "TX", "M", "BIN", "CY"}) {
        EXPECT_EQ(Read(rs, col, 's'), "") << col;
        EXPECT_EQ(Read(rs, col, 'i'), "0") << col;
        EXPECT_EQ(Read(rs, col, 'l'), "0") << col;
        EXPECT_EQ(Read(rs, col, 'd'), "0.") << col;
        EXPECT_EQ(Read(rs, col, 'b'), "false") << col;
        EXPECT_EQ(Read(rs, col, 't'), "null") << col;
        EXPECT_EQ(Read(rs, col, 'c'), "0 null") << col;
        EXPECT_EQ(Read(rs, col, 'v'), "vt1") << col;
        EXPECT_TRUE(rs.IsFieldNull(col));
        EXPECT_TRUE(rs.IsFieldEmpty(col));
    }
    // The refused conversions above count as well: they return false without making a report.
    EXPECT_TRUE(m_reports.empty());
}

// Sorts the operations into those that throw on a recordset without rows and those that return
// false with a report. Callers are written for one or the other, so moving an operation between
// the groups changes what they have to handle.
TEST_F(RecordsetTest, CatchOrThrowPerOperation)
{
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(MakeDb("a.db", kItems))));
    CADORecordset rs(&db); // never opened
    CADORecordset other(&db);
    CADORecordBinding binding;
    std::string s;
    int n = 0;
    CADOFieldInfo info;
    // The calls are stored as functions so that they run inside the checks below and not while the
    // table is built. Wrapping them as bool gives them one type; for the throwing ones the value
    // is of no interest.
    struct Op {
        const char* name;
        std::function<bool()> call;
        bool throws;
    };
    const std::vector<Op> ops = {
        {"IsEof", [&] { return rs.IsEof(); }, true},
        {"IsBof", [&] { return rs.IsBof(); }, true},
        {"MoveFirst", [&] { return rs.MoveFirst() == 0; }, true},
        {"MoveNext", [&] { return rs.MoveNext() == 0; }, true},
        {"GetRecordCount", [&] { return rs.GetRecordCount() > 0; }, true},
        {"Find", [&] { return rs.Find("ID = 1"); }, true},
        {"FindFirst", [&] { return rs.FindFirst("ID = 1"); }, true},
        {"FindNext", [&] { return rs.FindNext(); }, true},
        {"AddNew", [&] { return rs.AddNew(); }, true},
        {"Delete", [&] { return rs.Delete(); }, true},
        {"GetString", [&] { return !rs.GetString().empty(); }, true},
        {"GetFieldInfo", [&] { return rs.GetFieldInfo("ID", &info); }, true},
        {"GetChunk lookup", [&] { return rs.GetChunk("NOTE", s); }, true},
        {"AppendChunk lookup", [&] { return rs.AppendChunk("NOTE", "x", 1); }, true},
        {"RecordBinding", [&] { return rs.RecordBinding(binding); }, true},
        {"Open", [&] { return rs.Open("SELECT * FROM NOPE", 1); }, false},
        {"Open without query", [&] { return rs.Open("", 1); }, false},
        {"OpenSchema", [&] { return rs.OpenSchema(99); }, false},
        {"OpenXML", [&] { return rs.OpenXML(m_dir + "/none.xml"); }, false},
        {"SaveAsXML", [&] { return rs.SaveAsXML(m_dir + "/x.xml"); }, false},
        {"Clone", [&] { return rs.Clone(other); }, false},
        {"SetFilter", [&] { return rs.SetFilter("ID = 1"); }, false},
        {"SetSort", [&] { return rs.SetSort("ID"); }, false},
        {"GetFieldValue", [&] { return rs.GetFieldValue("ID", n); }, false},
        {"IsFieldNull", [&] { return rs.IsFieldNull("ID"); }, false},
        {"IsFieldEmpty", [&] { return rs.IsFieldEmpty(0); }, false},
    };
    for (const Op& op : ops) {
        const std::size_t before = m_reports.size();
        if (op.throws) {
            EXPECT_THROW(op.call(), CADOException) << op.name;
            // An operation that throws leaves the reporting to whoever catches the exception, so
            // the count must not move.
            EXPECT_EQ(m_reports.size(), before) << op.name;
        } else {
            // Starts as true, so the check for false also fails if the call threw before it could
            // assign a result.
            bool result = true;
            EXPECT_NO_THROW(result = op.call()) << op.name;
            EXPECT_FALSE(result) << op.name;
            ASSERT_EQ(m_reports.size(), before + 1) << op.name;
            // rfind with position 0 tests whether the text starts with the given words.
            EXPECT_EQ(m_reports.back().rfind("CADORecordset Error\n\tCode = ", 0), 0u) << op.name;
            EXPECT_EQ(rs.GetLastErrorString().rfind("Query = " + rs.GetQuery() + "\nCADORecordset Error", 0),
                      0u)
                << op.name;
        }
    }
    // Closed but harmless.
    EXPECT_FALSE(rs.IsOpen());
    EXPECT_NO_THROW(rs.Close());
    // With nothing open, Requery and Update have nothing to do and count that as success.
    EXPECT_TRUE(rs.Requery());
    EXPECT_TRUE(rs.Update());
    EXPECT_FALSE(rs.PutFieldValue("ID", Variant::I4(1))); // no edit pending: false without a report
    // Eleven operations in the table return false, and each made one report. The calls on the
    // closed recordset added none.
    EXPECT_EQ(m_reports.size(), 11u);
}

TEST_F(RecordsetTest, ReadLoopOfTheCallers)
{
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(MakeDb("a.db", kItems))));
    CADORecordset rs(&db);
    ASSERT_TRUE(rs.Open("  SELECT * FROM ITEMS ORDER BY ID", CADORecordset::openQuery));
    EXPECT_EQ(rs.GetQuery(), "SELECT * FROM ITEMS ORDER BY ID"); // leading blanks removed
    EXPECT_EQ(rs.GetRecordCount(), 4);
    std::string names;
    // The guard is needed because MoveFirst throws on an empty result, as checked further down.
    if (!rs.IsEof()) {
        rs.MoveFirst();
    }
    while (!rs.IsEof()) {
        std::string name;
        int id = 0;
        ASSERT_TRUE(rs.GetFieldValue("name", name));
        ASSERT_TRUE(rs.GetFieldValue(0, id));
        names += std::to_string(id) + name + ";";
        rs.MoveNext();
    }
    EXPECT_EQ(names, "1Apple;2pear;3Plum;4apricot;");
    // Reaching the end is allowed, stepping beyond it is not. The failed move leaves the cursor at
    // the end, so MoveLast can still go back from there.
    EXPECT_THROW(rs.MoveNext(), CADOException); // past the end
    EXPECT_TRUE(rs.IsEof());
    rs.MoveLast();
    rs.MovePrevious();
    // Positions count from 1: MoveLast stood on row 4, and one step back gives 3.
    EXPECT_EQ(rs.GetAbsolutePosition(), 3);

    // Bare table names, the table option, and the previous query again.
    ASSERT_TRUE(rs.Open("ITEMS", CADORecordset::openUnknown));
    EXPECT_EQ(rs.GetRecordCount(), 4);
    ASSERT_TRUE(rs.Open("[ITEMS]", CADORecordset::openTable));
    EXPECT_EQ(rs.GetFieldCount(), 6);
    ASSERT_TRUE(rs.Open("SELECT * FROM ITEMS WHERE ID > 2", CADORecordset::openQuery));
    ASSERT_TRUE(db.Execute("DELETE FROM ITEMS WHERE ID = 4"));
    // An empty text runs the last query again. It first found IDs 3 and 4; with 4 deleted in
    // between, one row is left, which shows that the data was read anew.
    ASSERT_TRUE(rs.Open("", CADORecordset::openQuery));
    EXPECT_EQ(rs.GetRecordCount(), 1);
    ASSERT_TRUE(rs.Requery());
    EXPECT_EQ(rs.GetRecordCount(), 1);

    // An empty result: both ends at once, MoveFirst refused.
    ASSERT_TRUE(rs.Open("SELECT * FROM ITEMS WHERE ID > 100", CADORecordset::openQuery));
    EXPECT_TRUE(rs.IsEof());
    EXPECT_TRUE(rs.IsBof());
    EXPECT_EQ(rs.GetRecordCount(), 0);
    EXPECT_THROW(rs.MoveFirst(), CADOException);

    // Unknown option: false, closed, no report.
    EXPECT_FALSE(rs.Open("ITEMS", 7));
    EXPECT_FALSE(rs.IsOpen());
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(RecordsetTest, MissingColumnLeavesTheTargetAndReports)
{
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(MakeDb("a.db", kItems))));
    CADORecordset rs(&db);
    ASSERT_TRUE(rs.Open("SELECT * FROM ITEMS", CADORecordset::openQuery));
    std::string text = "keep";
    int n = 9;
    EXPECT_FALSE(rs.GetFieldValue("ID999", text));
    // The table has six columns, numbered 0 to 5, so 6 is the first index past the end.
    EXPECT_FALSE(rs.GetFieldValue(6, n));
    EXPECT_FALSE(rs.GetFieldValue(-1, n));
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(n, 9);
    EXPECT_EQ(rs.GetLastError(), AdoCode::ItemNotFound);
    EXPECT_EQ(
        rs.GetLastErrorString().rfind("Query = SELECT * FROM ITEMS\nCADORecordset Error\n\tCode = 800a0cc1\n"
                                      "\tCode meaning = Unknown error 0x800A0CC1\n",
                                      0),
        0u)
        << rs.GetLastErrorString();
    // One report for each of the three failed reads above.
    EXPECT_EQ(m_reports.size(), 3u);

    // The second argument turns the reports off for this recordset. The read below still returns
    // false, so the caller learns of the failure from the result alone.
    CADORecordset silent(&db, false);
    ASSERT_TRUE(silent.Open("SELECT * FROM ITEMS", CADORecordset::openQuery));
    EXPECT_FALSE(silent.GetFieldValue("nope", text));
    EXPECT_EQ(m_reports.size(), 3u); // the plug-in's build shows nothing
}

TEST_F(RecordsetTest, EditingWritesBackWithBoundValues)
{
    const std::string path = MakeDb("a.db", kItems);
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path)));
    CADORecordset rs(&db);
    ASSERT_TRUE(rs.Open("SELECT ID, NAME, PRICE, SOLD FROM ITEMS ORDER BY ID", CADORecordset::openQuery));

    // SetFieldValue needs an Edit or AddNew before it. Without one it returns false and makes no
    // report, as the count further down confirms.
    EXPECT_FALSE(rs.SetFieldValue("NAME", "nothing pending")); // no Edit: nothing written
    EXPECT_TRUE(rs.Update());                                  // nothing pending: TRUE

    rs.Edit();
    // The text holds a quote, a comment mark and a complete statement. Finding it unchanged in the
    // row shows that it travelled as a bound value and did not become part of the SQL.
    ASSERT_TRUE(rs.SetFieldValue("NAME", "O'Brien's #1 -- '); DROP TABLE ITEMS; --"));
    ASSERT_TRUE(rs.SetFieldValue("PRICE", 4.5));
    ASSERT_TRUE(rs.SetFieldValue("SOLD", plat::DateTime(2024, 12, 31, 23, 59, 58)));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    EXPECT_EQ(rs.GetEditMode(), CADORecordset::dbEditNone);
    EXPECT_EQ(RawScalar(path, "SELECT NAME || '|' || PRICE || '|' || SOLD FROM ITEMS WHERE ID = 1"),
              "O'Brien's #1 -- '); DROP TABLE ITEMS; --|4.5|2024-12-31 23:59:58");
    EXPECT_EQ(Read(rs, "PRICE", 's'), "4.5"); // the recordset shows what was written

    ASSERT_TRUE(rs.AddNew());
    ASSERT_TRUE(rs.SetFieldValue("ID", 100000)); // 32-bit value
    ASSERT_TRUE(rs.SetFieldValue("NAME", ""));   // empty text writes null
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    // ifnull turns a null into the word null, whereas an empty string would come back empty and
    // fail the comparison.
    EXPECT_EQ(RawScalar(path, "SELECT ifnull(NAME, 'null') FROM ITEMS WHERE ID = 100000"), "null");
    EXPECT_EQ(Read(rs, "ID", 'i'), "100000"); // the new row is current
    EXPECT_EQ(rs.GetRecordCount(), 5);

    // A failing update: FALSE, a report, nothing pending afterwards.
    rs.MoveFirst();
    rs.Edit();
    // Row 1 is current and ID 2 is taken by the next row, so the primary key makes the write fail.
    ASSERT_TRUE(rs.SetFieldValue("ID", 2)); // duplicate key
    EXPECT_FALSE(rs.Update());
    EXPECT_EQ(rs.GetEditMode(), CADORecordset::dbEditNone);
    EXPECT_EQ(m_reports.size(), 1u);

    // Delete: the row goes, the next MoveNext lands on the following row.
    ASSERT_TRUE(rs.Delete());
    // A deleted row keeps its place until the next move: the cursor is not at the end, but the row
    // can no longer be read. A loop that deletes and then calls MoveNext therefore does not skip a
    // row.
    EXPECT_FALSE(rs.IsEof());
    int gone = 0;
    EXPECT_FALSE(rs.GetFieldValue("ID", gone)); // the deleted record is no longer readable
    EXPECT_EQ(rs.GetLastError(), AdoCode::NoCurrentRecord);
    rs.MoveNext();
    EXPECT_EQ(Read(rs, "ID", 'i'), "2");
    EXPECT_EQ(RawScalar(path, "SELECT count(*) FROM ITEMS WHERE ID = 1"), "0");
    // Four rows to begin with, one added and one deleted.
    EXPECT_EQ(rs.GetRecordCount(), 4);

    // Rows that do not come from one table cannot be changed.
    CADORecordset joined(&db);
    ASSERT_TRUE(joined.Open("SELECT count(*) AS N FROM ITEMS", CADORecordset::openQuery));
    // Edit and SetFieldValue accept a row that cannot be written. The refusal comes only with
    // Update, as false, or with Delete, as an exception.
    joined.Edit();
    ASSERT_TRUE(joined.SetFieldValue("N", 5));
    EXPECT_FALSE(joined.Update());
    EXPECT_THROW(joined.Delete(), CADOException);
}

TEST_F(RecordsetTest, WritesReachTheRowThatWasRead)
{
    // In each table, matching a row by the values shown could hit more than one. The two FRUIT
    // names are equal under NOCASE, the ITEMS rows share a name, and ODD has an ordinary column
    // called rowid that repeats the same text.
    const std::string path =
        MakeDb("w.db", "CREATE TABLE FRUIT (NAME TEXT(20) COLLATE NOCASE, QTY LONG);"
                       "INSERT INTO FRUIT VALUES ('apple', 1);"
                       "INSERT INTO FRUIT VALUES ('APPLE', 1);"
                       "CREATE TABLE ITEMS (ID INTEGER PRIMARY KEY, NAME TEXT(20), KIND TEXT(5));"
                       "INSERT INTO ITEMS VALUES (1, 'x', 'A');"
                       "INSERT INTO ITEMS VALUES (2, 'x', 'B');"
                       "INSERT INTO ITEMS VALUES (3, 'x', 'C');"
                       "CREATE TABLE ODD (rowid TEXT, N LONG);"
                       "INSERT INTO ODD VALUES ('r1', 1);"
                       "INSERT INTO ODD VALUES ('r1', 2);");
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path)));
    auto raw = [&](const char* sql) { return RawScalar(path, sql); };

    // Rows that differ only in letter case.
    CADORecordset rs(&db);
    ASSERT_TRUE(rs.Open("SELECT NAME, QTY FROM FRUIT", CADORecordset::openQuery));
    rs.MoveNext();
    ASSERT_EQ(Read(rs, "NAME", 's'), "APPLE");
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("QTY", 5));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    // The inner query fixes the order in which group_concat meets the rows, so the result can be
    // compared as one text.
    EXPECT_EQ(raw("SELECT group_concat(NAME || QTY, ',') FROM (SELECT * FROM FRUIT ORDER BY rowid)"),
              "apple1,APPLE5");
    ASSERT_TRUE(rs.Delete());
    EXPECT_EQ(raw("SELECT group_concat(NAME || QTY, ',') FROM FRUIT"), "apple1");

    // A query showing only some columns, in another order than the table's.
    ASSERT_TRUE(rs.Open("SELECT NAME FROM ITEMS ORDER BY ID DESC", CADORecordset::openQuery));
    rs.MoveNext(); // ID 2
    // The query shows the name alone, and the name is x in all three rows. The write can find ID 2
    // only through an identity that is kept beside the visible columns.
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("NAME", "y"));
    ASSERT_TRUE(rs.Update());
    EXPECT_EQ(raw("SELECT group_concat(ID || NAME, ',') FROM (SELECT * FROM ITEMS ORDER BY ID)"), "1x,2y,3x");
    rs.MoveNext(); // ID 1
    ASSERT_TRUE(rs.Delete());
    EXPECT_EQ(raw("SELECT group_concat(ID, ',') FROM (SELECT * FROM ITEMS ORDER BY ID)"), "2,3");

    // Aliases; a changed key is followed, so a second write still reaches the row.
    ASSERT_TRUE(rs.Open("SELECT i.ID, i.NAME FROM ITEMS AS i WHERE i.KIND = 'C'", CADORecordset::openQuery));
    rs.Edit();
    // Gives the row with ID 3 the new key 30. The next edit must look for 30, since a search for 3
    // would find nothing.
    ASSERT_TRUE(rs.SetFieldValue("ID", 30));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("NAME", "z"));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    // KIND was not in the query, and its C is still there: an update leaves the columns it does
    // not show alone.
    EXPECT_EQ(raw("SELECT group_concat(ID || NAME || KIND, ',') FROM (SELECT * FROM ITEMS ORDER BY ID)"),
              "2yB,30zC");
    ASSERT_TRUE(rs.AddNew());
    ASSERT_TRUE(rs.SetFieldValue("NAME", "new"));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    // The ID was not set. An INTEGER PRIMARY KEY in SQLite takes the largest key plus one, here 30
    // + 1, and the recordset reads it back. The new row has no KIND and so does not match the
    // query, yet it stays current and can be edited.
    EXPECT_EQ(Read(rs, "ID", 'i'), "31"); // the new row as the table made it
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("NAME", "newer"));
    ASSERT_TRUE(rs.Update());
    EXPECT_EQ(raw("SELECT NAME FROM ITEMS WHERE ID = 31"), "newer");

    // A table whose column is called rowid: its rows are still told apart.
    ASSERT_TRUE(rs.Open("ODD", CADORecordset::openTable));
    rs.MoveNext();
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("N", 20));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    // A column named rowid hides SQLite's built-in one, but _rowid_ still reaches it, and this
    // check uses that to sort by the real row number.
    EXPECT_EQ(raw("SELECT group_concat(N, ',') FROM (SELECT N FROM ODD ORDER BY _rowid_)"), "1,20");

    // A row that another program deleted meanwhile is not written anywhere else.
    ASSERT_TRUE(rs.Open("SELECT NAME FROM ITEMS WHERE ID = 2", CADORecordset::openQuery));
    rs.Edit();
    // The new value is already pending when the other connection deletes the row, so it is Update
    // that finds the row gone.
    ASSERT_TRUE(rs.SetFieldValue("NAME", "lost"));
    CADODatabase other;
    ASSERT_TRUE(other.Open(Jet(path)));
    ASSERT_TRUE(other.Execute("DELETE FROM ITEMS WHERE ID = 2"));
    EXPECT_FALSE(rs.Update());
    EXPECT_NE(rs.GetLastErrorString().find("cannot be located"), std::string::npos);
    EXPECT_EQ(raw("SELECT count(*) FROM ITEMS WHERE NAME = 'lost'"), "0");
    EXPECT_THROW(rs.Delete(), CADOException);
}

TEST_F(RecordsetTest, RowsWithoutOneIdentityAreReadOnly)
{
    const std::string path =
        MakeDb("r.db", std::string(kItems) + "CREATE TABLE SOLD (ID LONG, QTY LONG);"
                                             "INSERT INTO SOLD VALUES (1, 3);"
                                             "CREATE VIEW CHEAP AS SELECT * FROM ITEMS WHERE PRICE < 2;"
                                             "CREATE TABLE KEYED (K TEXT PRIMARY KEY, V LONG) "
                                             "WITHOUT ROWID;"
                                             "INSERT INTO KEYED VALUES ('a', 1);");
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path)));
    // In these queries a result row does not stand for one whole row of one table: duplicates are
    // dropped, rows are grouped, joined or united, or they come from a subquery or a view. One
    // computed column makes the entire recordset read-only. KEYED is a plain table, but WITHOUT
    // ROWID leaves it no built-in row number.
    const char* queries[] = {
        "SELECT DISTINCT NAME FROM ITEMS",
        "SELECT NAME, count(*) AS N FROM ITEMS GROUP BY NAME",
        "SELECT max(NAME) AS NAME FROM ITEMS",
        "SELECT ITEMS.NAME FROM ITEMS JOIN SOLD ON SOLD.ID = ITEMS.ID",
        "SELECT ITEMS.NAME FROM ITEMS, SOLD WHERE SOLD.ID = ITEMS.ID",
        "SELECT NAME FROM ITEMS UNION SELECT NAME FROM ITEMS",
        "SELECT NAME FROM (SELECT NAME FROM ITEMS)",
        "SELECT NAME FROM CHEAP",
        "SELECT ID, NAME, PRICE * 2 AS DOUBLED FROM ITEMS",
        "KEYED",
    };
    // Taken before the loop, so the comparison at the end covers the attempts of all the queries
    // together.
    const std::string before = RawScalar(path, "SELECT group_concat(ID || NAME, ',') FROM ITEMS");
    for (const char* q : queries) {
        SCOPED_TRACE(q);
        CADORecordset rs(&db);
        ASSERT_TRUE(rs.Open(q, CADORecordset::openUnknown)) << rs.GetLastErrorString();
        const std::size_t reports = m_reports.size();
        rs.Edit();
        ASSERT_TRUE(rs.SetFieldValue(0, "changed"));
        EXPECT_FALSE(rs.Update());
        EXPECT_EQ(m_reports.size(), reports + 1);
        EXPECT_EQ(rs.GetLastError(), AdoCode::NotAllowed);
        EXPECT_NE(rs.GetLastErrorString().find("read-only"), std::string::npos) << rs.GetLastErrorString();
        EXPECT_THROW(rs.Delete(), CADOException);
        // AddNew is let through like Edit, and again Update refuses: a new row needs one target
        // table just as a changed one does.
        ASSERT_TRUE(rs.AddNew());
        EXPECT_FALSE(rs.Update());
        // That Delete throws is checked above; this call is made to look at the code and the text
        // of the exception.
        try {
            rs.Delete();
        } catch (const CADOException& e) {
            EXPECT_EQ(e.GetCode(), AdoCode::NotAllowed);
            EXPECT_NE(e.GetDescription().find("read-only"), std::string::npos) << e.GetDescription();
        }
    }
    EXPECT_EQ(RawScalar(path, "SELECT group_concat(ID || NAME, ',') FROM ITEMS"), before);
    // KEYED and SOLD still have their single row, so the refused AddNew left nothing behind in
    // them either.
    EXPECT_EQ(RawScalar(path, "SELECT count(*) FROM KEYED"), "1");
    EXPECT_EQ(RawScalar(path, "SELECT count(*) FROM SOLD"), "1");
}

TEST_F(RecordsetTest, FindFilterAndSort)
{
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(MakeDb("a.db", kItems))));
    CADORecordset rs(&db);
    ASSERT_TRUE(rs.Open("SELECT * FROM ITEMS ORDER BY ID", CADORecordset::openQuery));

    EXPECT_FALSE(rs.Find("ID = 1", 0));         // unknown direction
    ASSERT_TRUE(rs.FindFirst("NAME = 'PEAR'")); // texts compare without case
    EXPECT_EQ(Read(rs, "ID", 'i'), "2");
    // The star is the Jet wildcard, and the percent sign is accepted as well, as a filter further
    // down shows.
    ASSERT_TRUE(rs.FindFirst("NAME LIKE 'a*'"));
    EXPECT_EQ(Read(rs, "ID", 'i'), "1");
    // Goes on behind the current row with the same condition, so apricot in row 4 follows Apple in
    // row 1.
    ASSERT_TRUE(rs.FindNext());
    EXPECT_EQ(Read(rs, "ID", 'i'), "4");
    EXPECT_FALSE(rs.FindNext());
    // A search without a further match leaves the cursor at the end it was heading for: behind the
    // last row here, before the first row when searching backward.
    EXPECT_TRUE(rs.IsEof());
    // A date between number signs is a Jet literal for midnight of that day. Coming from the end,
    // row 4 and row 3 (10:00 on March 3) are too late, so row 2 is the first match.
    ASSERT_TRUE(rs.Find("SOLD < #2024-03-03#", CADORecordset::searchBackward));
    EXPECT_EQ(Read(rs, "ID", 'i'), "2");
    ASSERT_TRUE(rs.FindNext()); // backward, as the last Find
    EXPECT_EQ(Read(rs, "ID", 'i'), "1");
    EXPECT_FALSE(rs.FindNext());
    EXPECT_TRUE(rs.IsBof());
    EXPECT_THROW(rs.Find("ID = 1 AND NAME = 'x'"), CADOException); // one comparison only
    EXPECT_THROW(rs.Find("NOPE = 1"), CADOException);
    EXPECT_FALSE(rs.SetBookmark()); // nothing saved

    CADORecordset v(&db);
    ASSERT_TRUE(v.Open("SELECT ID, NAME, PRICE FROM ITEMS", CADORecordset::openQuery));
    ASSERT_TRUE(v.SetFilter("(PRICE >= 1 AND PRICE < 3) OR NAME = 'plum'"));
    // Apple and pear are in the price range, apricot at exactly 3 is not, and Plum comes in
    // through its name.
    EXPECT_EQ(v.GetRecordCount(), 3);
    ASSERT_TRUE(v.SetSort("PRICE DESC"));
    EXPECT_EQ(v.GetString(",", ";"), "2,pear,2.25;1,Apple,1.5;3,Plum,0.75;");
    // GetString reads from the current row and leaves the cursor behind the last row it wrote.
    EXPECT_TRUE(v.IsEof());
    ASSERT_TRUE(v.SetFilter(""));
    ASSERT_TRUE(v.SetSort("NAME, ID DESC"));
    // With a limit of two rows the cursor stops after them, and the next call carries on from
    // there with pear and Plum. The sort ignores case, which places apricot before pear.
    EXPECT_EQ(v.GetString(" ", "\n", 2), "1 Apple 1.5\n4 apricot 3.\n");
    EXPECT_EQ(v.GetString(), "2\tpear\t2.25\r3\tPlum\t0.75\r"); // tabs and carriage returns
    // Both pear and apricot contain an r, and the second condition takes out pear.
    ASSERT_TRUE(v.SetFilter("NAME LIKE '%r%' AND ID <> 2"));
    EXPECT_EQ(v.GetString(), "4\tapricot\t3.\r");
    EXPECT_EQ(m_reports.size(), 0u);
    EXPECT_FALSE(v.SetFilter("NAME = "));
    EXPECT_FALSE(v.SetSort("NOPE"));
    EXPECT_EQ(m_reports.size(), 2u);
    // A filter that cannot be read is refused as a whole, so apricot is still the one visible row.
    EXPECT_EQ(v.GetRecordCount(), 1); // the old filter stays
}

TEST_F(RecordsetTest, LongFilterAndSortTextsNeverExhaustTheStack)
{
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(MakeDb("a.db", kItems))));
    CADORecordset v(&db);
    ASSERT_TRUE(v.Open("SELECT ID, NAME FROM ITEMS ORDER BY ID", CADORecordset::openQuery));
    // A parser or evaluator that called itself once for each level or term would need this many
    // stack frames.
    const int kMany = 50000;
    // Builds for instance ((ID = 2)) for a depth of 2, so the condition stays the same and nothing
    // but the nesting grows.
    auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '(') + "ID = 2" +
               std::string(static_cast<std::size_t>(depth), ')');
    };
    // Appends conditions on the IDs from 100 up, which do not exist: OR adds ID = 100 and so on,
    // AND adds ID <> 100 and so on. Both chains therefore still select row 2 alone.
    auto chain = [&](const char* op) {
        std::string t = "ID = 2";
        for (int i = 0; i < kMany; ++i) {
            t += std::string(" ") + op + " ID " + (op[0] == 'O' ? "= " : "<> ") + std::to_string(i + 100);
        }
        return t;
    };
    // Deep nesting is refused with a clear error; the recordset keeps its old view.
    ASSERT_TRUE(v.SetFilter(nested(100)));
    EXPECT_EQ(v.GetRecordCount(), 1);
    const std::size_t reportsBefore = m_reports.size();
    // 100 levels were accepted just before, so 101 is the first depth to be refused.
    EXPECT_FALSE(v.SetFilter(nested(101)));
    EXPECT_FALSE(v.SetFilter(nested(kMany)));
    EXPECT_EQ(m_reports.size(), reportsBefore + 2);
    EXPECT_EQ(v.GetLastError(), AdoCode::ArgumentsWrong);
    EXPECT_NE(v.GetLastErrorString().find("more than 100 deep"), std::string::npos) << v.GetLastErrorString();
    // Still the one row of the filter with 100 levels, not the four rows of an unfiltered view.
    EXPECT_EQ(v.GetRecordCount(), 1);
    EXPECT_FALSE(v.SetSort(nested(kMany)));

    // Long chains run: they are no deeper than their parentheses.
    ASSERT_TRUE(v.SetFilter(chain("OR")));
    EXPECT_EQ(v.GetString(",", ";"), "2,pear;");
    ASSERT_TRUE(v.SetFilter(chain("AND")));
    EXPECT_EQ(v.GetString(",", ";"), "2,pear;");
    // The long chains now stand inside parentheses, on both sides of an AND. Their length must not
    // count towards the nesting limit.
    ASSERT_TRUE(v.SetFilter("(" + chain("OR") + ") AND (NAME = 'pear' OR " + chain("OR") + ")"));
    EXPECT_EQ(v.GetRecordCount(), 1);

    // A pattern of many wildcards is matched without recursion (and without taking forever).
    std::string pattern;
    for (int i = 0; i < kMany; ++i) {
        pattern += "*a";
    }
    // The pattern asks for 50000 letters a and then a b, and the longest name has seven letters. A
    // matcher that tried each way of splitting the name among the wildcards would not come to an
    // end in useful time.
    ASSERT_TRUE(v.SetFilter("NAME LIKE '" + pattern + "*b'"));
    EXPECT_EQ(v.GetRecordCount(), 0);
    ASSERT_TRUE(v.SetFilter("NAME LIKE '*p*l*u*m*'"));
    EXPECT_EQ(v.GetString(",", ";"), "3,Plum;");

    std::string keys = "ID";
    for (int i = 0; i < kMany; ++i) {
        keys += ", NAME";
    }
    // ID and 50000 times NAME are too many sort keys, and the message must say so.
    EXPECT_FALSE(v.SetSort(keys));
    EXPECT_NE(v.GetLastErrorString().find("sort keys"), std::string::npos) << v.GetLastErrorString();
}

TEST_F(RecordsetTest, ChunksAndFieldInfo)
{
    const std::string path = MakeDb("a.db", kItems);
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path)));
    ASSERT_TRUE(db.Execute("CREATE TABLE LONGNAMES (\"A_VERY_LONG_COLUMN_NAME_OF_ÄÖÜ_LETTERS\" TEXT(12))"));
    CADORecordset rs(&db);
    ASSERT_TRUE(rs.Open("SELECT * FROM ITEMS WHERE ID = 2", CADORecordset::openQuery));
    unsigned char small[2];
    unsigned char big[8] = {};
    std::size_t copied = 0;
    // Although the call is refused, copied holds the full size of 3, so a caller can provide a
    // larger buffer and ask again.
    EXPECT_FALSE(rs.GetChunk("PIC", small, sizeof small, &copied)); // too small: nothing copied
    EXPECT_EQ(copied, 3u);
    ASSERT_TRUE(rs.GetChunk("PIC", big, sizeof big, &copied));
    EXPECT_EQ(copied, 3u);
    EXPECT_EQ(big[0], 0x00);
    EXPECT_EQ(big[1], 0xFF);
    EXPECT_EQ(big[2], 0x10);
    std::string note;
    ASSERT_TRUE(rs.GetChunk("NOTE", note));
    EXPECT_EQ(note, "ripe");
    EXPECT_THROW(rs.GetChunk("NOPE", note), CADOException);

    const std::string part1 = "ab", part2(250, 'c');
    // No Edit is needed, as AppendChunk starts the change itself. The first chunk replaces the old
    // text and the second is added to it: 2 + 250 gives the 252 checked below, where keeping
    // "ripe" would give 256.
    ASSERT_TRUE(rs.AppendChunk("NOTE", part1.data(), part1.size()));
    ASSERT_TRUE(rs.AppendChunk("NOTE", part2.data(), part2.size()));
    const unsigned char bytes[] = {1, 2, 3, 4};
    ASSERT_TRUE(rs.AppendChunk("PIC", bytes, sizeof bytes));
    ASSERT_TRUE(rs.Update()) << rs.GetLastErrorString();
    EXPECT_EQ(RawScalar(path, "SELECT length(NOTE) || ' ' || hex(PIC) FROM ITEMS WHERE ID = 2"),
              "252 01020304");

    CADOFieldInfo info;
    ASSERT_TRUE(rs.GetFieldInfo("NAME", &info));
    EXPECT_STREQ(info.m_strName, "NAME");
    EXPECT_EQ(info.m_nType, adVarWChar);
    EXPECT_EQ(info.m_lDefinedSize, 40);
    EXPECT_EQ(info.m_lSize, 4); // "pear"
    EXPECT_TRUE(info.m_lAttributes & adFldUpdatable);
    ASSERT_TRUE(rs.GetFieldInfo(0, &info));
    EXPECT_EQ(info.m_nType, adInteger);
    ASSERT_TRUE(rs.GetFieldInfo("NOTE", &info));
    EXPECT_EQ(info.m_nType, adLongVarWChar);
    EXPECT_TRUE(info.m_lAttributes & adFldLong);

    CADORecordset ln(&db);
    ASSERT_TRUE(ln.Open("LONGNAMES", CADORecordset::openTable));
    // The first 27 bytes are plain ASCII and Ä takes two more, which makes 29. Ö would need bytes
    // 30 and 31, so it is dropped whole.
    ASSERT_TRUE(ln.GetFieldInfo(0, &info));
    // 29 bytes at most, never half a character; at EOF no actual size.
    EXPECT_STREQ(info.m_strName, "A_VERY_LONG_COLUMN_NAME_OF_\xC3\x84"); // 29 bytes
    EXPECT_EQ(info.m_lSize, 0);
    EXPECT_EQ(info.m_lDefinedSize, 12);
}

TEST_F(RecordsetTest, XmlSchemaCloneAndCopies)
{
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(MakeDb("a.db", kItems))));
    CADORecordset rs(&db);
    ASSERT_TRUE(rs.Open("SELECT ID, NAME, SOLD, PIC, NOTE FROM ITEMS ORDER BY ID", CADORecordset::openQuery));
    const std::string xml = m_dir + "/items.xml";
    ASSERT_TRUE(rs.SaveAsXML(xml));

    CADORecordset loaded; // no connection needed
    ASSERT_TRUE(loaded.OpenXML(xml)) << loaded.GetLastErrorString();
    EXPECT_EQ(loaded.GetRecordCount(), 4);
    loaded.MoveNext();
    EXPECT_EQ(Read(loaded, "NAME", 's'), "pear");
    EXPECT_EQ(Read(loaded, "SOLD", 'v'), "vt7"); // declared types survive
    EXPECT_EQ(Read(loaded, "ID", 'v'), "vt3");
    unsigned char pic[4];
    std::size_t n = 0;
    // The buffer has room for four bytes and the picture has three, so n tells how many of them
    // count.
    ASSERT_TRUE(loaded.GetChunk("PIC", pic, sizeof pic, &n));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(pic[1], 0xFF);
    loaded.Edit(); // edits of a loaded recordset stay in memory
    // These characters have a meaning in XML, so they come back unchanged only if saving escapes
    // them and loading undoes that.
    ASSERT_TRUE(loaded.SetFieldValue("NAME", "Pear & <co>"));
    ASSERT_TRUE(loaded.Update());
    ASSERT_TRUE(loaded.SaveAsXML(xml));
    CADORecordset again;
    ASSERT_TRUE(again.OpenXML(xml));
    ASSERT_TRUE(again.FindFirst("ID = 2"));
    EXPECT_EQ(Read(again, "NAME", 's'), "Pear & <co>");
    {
        FILE* f = fopen(xml.c_str(), "w");
        // The rowset element is not closed, so the file is not well-formed XML.
        fputs("<rowset><row><c t=\"i\">1</c></row>", f);
        fclose(f);
    }
    EXPECT_FALSE(again.OpenXML(xml));
    // A failed load leaves the recordset closed; it does not fall back to the rows it held before.
    EXPECT_FALSE(again.IsOpen());

    CADORecordset schema(&db);
    ASSERT_TRUE(schema.OpenSchema(adSchemaTables));
    ASSERT_TRUE(schema.FindFirst("TABLE_NAME = 'items'"));
    EXPECT_EQ(Read(schema, "TABLE_TYPE", 's'), "TABLE");
    ASSERT_TRUE(schema.OpenSchema(adSchemaColumns));
    ASSERT_TRUE(schema.SetFilter("TABLE_NAME = 'ITEMS' AND COLUMN_NAME = 'NAME'"));
    EXPECT_EQ(schema.GetRecordCount(), 1);
    // Ordinal positions count from 1, unlike the field indexes of GetFieldInfo, so NAME as the
    // second column has 2.
    EXPECT_EQ(Read(schema, "ORDINAL_POSITION", 'i'), "2");
    EXPECT_EQ(Read(schema, "DATA_TYPE", 'i'), std::to_string(adVarWChar));
    EXPECT_EQ(Read(schema, "CHARACTER_MAXIMUM_LENGTH", 'i'), "40");
    EXPECT_FALSE(schema.OpenSchema(12345));

    // A clone shares the rows and has its own cursor.
    CADORecordset clone;
    rs.MoveLast();
    ASSERT_TRUE(rs.Clone(clone));
    // The clone starts at the first row even though rs was on its last one when it was cloned.
    EXPECT_EQ(Read(clone, "ID", 'i'), "1");
    EXPECT_EQ(Read(rs, "ID", 'i'), "4");
    clone.MoveNext();
    EXPECT_EQ(Read(clone, "ID", 'i'), "2");

    // Assigning a fresh recordset rebinds to its connection.
    CADODatabase db2;
    ASSERT_TRUE(db2.Open(Jet(MakeDb("b.db", "CREATE TABLE OTHER (X LONG); INSERT INTO OTHER VALUES (42);"))));
    // The assignment takes over the connection as well as the closed state. The next Open
    // therefore runs on db2, where OTHER exists, and not on db.
    rs = CADORecordset(&db2);
    EXPECT_FALSE(rs.IsOpen());
    ASSERT_TRUE(rs.Open("SELECT X FROM OTHER", CADORecordset::openQuery));
    EXPECT_EQ(Read(rs, "X", 'i'), "42");
    EXPECT_EQ(m_reports.size(), 2u); // the broken file and the unknown schema
}

TEST_F(RecordsetTest, RecordBinding)
{
    const std::string path = MakeDb("a.db", kItems);
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path)));
    CADORecordset rs(&db);
    ASSERT_TRUE(
        rs.Open("SELECT ID, NAME, PRICE, SOLD, NOTE FROM ITEMS ORDER BY ID", CADORecordset::openQuery));
    struct Item {
        std::int32_t id = 0;
        std::string name;
        double price = 0;
        plat::DateTime sold;
        std::string note;
        long noteStatus = 0;
    } item;
    // The binding keeps the addresses of the fields, so item has to stay in place while it is in
    // use. Moving the cursor then changes the fields without a further read.
    CADORecordBinding binding;
    binding.Bind("ID", VT_I4, &item.id);
    binding.Bind("NAME", VT_BSTR, &item.name);
    binding.Bind("PRICE", VT_R8, &item.price);
    binding.Bind("SOLD", VT_DATE, &item.sold);
    binding.Bind("NOTE", VT_BSTR, &item.note, &item.noteStatus);
    // Binding fills the fields from the current row at once, which is why row 1 can be checked
    // before any move.
    ASSERT_TRUE(rs.RecordBinding(binding));
    EXPECT_EQ(item.id, 1);
    EXPECT_EQ(item.noteStatus, CADORecordBinding::adFldNull);
    rs.MoveNext();
    EXPECT_EQ(item.id, 2);
    EXPECT_EQ(item.name, "pear");
    EXPECT_DOUBLE_EQ(item.price, 2.25);
    EXPECT_EQ(item.sold.Format(), "2024-03-02 09:30:00");
    EXPECT_EQ(item.note, "ripe");
    EXPECT_EQ(item.noteStatus, CADORecordBinding::adFldOK);

    item.id = 9;
    item.name = "Fig";
    // The status outranks the field: note still holds "ripe" from row 2, but the new row must get
    // a null.
    item.noteStatus = CADORecordBinding::adFldNull;
    // Writes the row in one step, without a separate Update. Price and date were not set again, so
    // the new row gets those of row 2.
    ASSERT_TRUE(rs.AddNew(binding)) << rs.GetLastErrorString();
    EXPECT_EQ(
        RawScalar(path,
                  "SELECT NAME || '|' || PRICE || '|' || SOLD || '|' || ifnull(NOTE, 'null') FROM ITEMS "
                  "WHERE ID = 9"),
        "Fig|2.25|2024-03-02 09:30:00|null");

    CADORecordBinding bad;
    int wrong = 0;
    bad.Bind("NOPE", VT_I4, &wrong);
    // An unknown column is noticed when the binding is attached to a recordset, since Bind on its
    // own knows of no columns.
    EXPECT_THROW(rs.RecordBinding(bad), CADOException);
}

TEST_F(RecordsetTest, RowsStayASnapshotWhileTheCallerMoves)
{
    const std::string path = MakeDb("a.db", kItems);
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path)));
    CADORecordset rs(&db);
    ASSERT_TRUE(rs.Open("SELECT ID FROM ITEMS ORDER BY ID", CADORecordset::openQuery));
    rs.MoveFirst();
    rs.MoveNext();
    EXPECT_EQ(rs.GetAbsolutePosition(), 2);
    // Statements on the same connection do not change what the open recordset shows.
    ASSERT_TRUE(db.Execute("DELETE FROM ITEMS WHERE ID >= 3"));
    std::string seen;
    while (!rs.IsEof()) {
        seen += Read(rs, "ID", 's');
        rs.MoveNext();
    }
    // The reading goes on from row 2, and rows 3 and 4 still appear although the table has lost
    // them.
    EXPECT_EQ(seen, "234");
    EXPECT_EQ(rs.GetRecordCount(), 4);
    rs.MovePrevious();
    EXPECT_EQ(Read(rs, "ID", 's'), "4");

    // Nested reads on one connection, a transaction in the middle, and moving back.
    ASSERT_TRUE(db.Execute("INSERT INTO ITEMS (ID, NAME) VALUES (3, 'Plum')"));
    CADORecordset outer(&db), inner(&db);
    ASSERT_TRUE(outer.Open("SELECT ID FROM ITEMS ORDER BY ID", CADORecordset::openQuery));
    std::string pairs;
    while (!outer.IsEof()) {
        // Sorted downwards, the first name is that of ID 3, so each outer row must be paired with
        // Plum.
        ASSERT_TRUE(inner.Open("SELECT NAME FROM ITEMS ORDER BY ID DESC", CADORecordset::openQuery));
        pairs += Read(outer, "ID", 's') + Read(inner, "NAME", 's') + ";";
        db.BeginTrans();
        ASSERT_TRUE(db.Execute("UPDATE ITEMS SET PRICE = PRICE + 1"));
        // The rollback falls while outer is in the middle of its rows. If it ended the outer
        // reading, the pairs after the first would be missing.
        db.RollbackTrans();
        outer.MoveNext();
    }
    EXPECT_EQ(pairs, "1Plum;2Plum;3Plum;");
    outer.MoveFirst();
    EXPECT_EQ(Read(outer, "ID", 's'), "1");

    // A copy of a recordset that is still reading gets all rows; closing the database ends the reading.
    ASSERT_TRUE(outer.Open("SELECT ID FROM ITEMS ORDER BY ID", CADORecordset::openQuery));
    outer.MoveNext();
    CADORecordset copy(outer);
    // The copy takes over the position too, and counting its rows must not move outer from row 2.
    EXPECT_EQ(Read(copy, "ID", 's'), "2");
    EXPECT_EQ(copy.GetRecordCount(), 3);
    EXPECT_EQ(Read(outer, "ID", 's'), "2");
    db.Close();
    EXPECT_FALSE(outer.IsOpen());
    EXPECT_THROW(outer.MoveNext(), CADOException);
    // The database file is not held by a forgotten statement.
    CADODatabase writer;
    ASSERT_TRUE(writer.Open(Jet(path)));
    EXPECT_TRUE(writer.Execute("DELETE FROM ITEMS"));
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(RecordsetTest, AReadingRecordsetDoesNotHoldUpAWriterOfTheSameProgram)
{
    const std::string path = MakeDb("a.db", kItems);
    CADODatabase reader, writer;
    ASSERT_TRUE(reader.Open(Jet(path)));
    ASSERT_TRUE(writer.Open(Jet(path)));
    // A short wait for locks: if the reader did hold up the writer, the statements below would
    // fail after a second. The limit is set before Open is called again, so that the new
    // connection uses it.
    writer.SetConnectionTimeout(1);
    ASSERT_TRUE(writer.Open());
    CADORecordset rs(&reader);
    ASSERT_TRUE(rs.Open("SELECT ID FROM ITEMS ORDER BY ID", CADORecordset::openQuery));
    rs.MoveNext();
    ASSERT_TRUE(writer.Execute("DELETE FROM ITEMS WHERE ID = 3")) << writer.GetLastErrorString();
    writer.BeginTrans();
    ASSERT_TRUE(writer.Execute("DELETE FROM ITEMS WHERE ID = 4"));
    writer.CommitTrans();
    std::string seen;
    while (!rs.IsEof()) {
        seen += Read(rs, "ID", 's');
        rs.MoveNext();
    }
    EXPECT_EQ(seen, "234"); // the rows as they were when read began
    // The file has lost rows 3 and 4 although the reader went on showing them.
    EXPECT_EQ(RawScalar(path, "SELECT count(*) FROM ITEMS"), "2");

    // The same file under another spelling (a linked folder) is recognised as the same file.
    std::filesystem::create_directory_symlink(m_dir, m_dir + "/linked");
    CADODatabase linked;
    ASSERT_TRUE(linked.Open(Jet(m_dir + "/linked/a.db")));
    ASSERT_TRUE(rs.Open("SELECT ID FROM ITEMS ORDER BY ID", CADORecordset::openQuery));
    // The reader is still at its first row when this write comes in through the link. Only if both
    // paths are taken for the same file can the reader be made to let go first.
    ASSERT_TRUE(linked.Execute("INSERT INTO ITEMS (ID) VALUES (5)")) << linked.GetLastErrorString();
    // The new row 5 is not counted, because the rows are those from the time of the Open.
    EXPECT_EQ(rs.GetRecordCount(), 2);
    ASSERT_TRUE(linked.Execute("DELETE FROM ITEMS WHERE ID = 5"));
    linked.Close();
    std::filesystem::remove(m_dir + "/linked");

    // An idle event loop lets readers go; a writer of another program is then not held up.
    ASSERT_TRUE(rs.Open("SELECT ID FROM ITEMS ORDER BY ID", CADORecordset::openQuery));
    SettleAdoReaders();
    sqlite3* other = nullptr;
    // A raw SQLite connection is unknown to the ADO classes and so behaves like one of another
    // program. It has no busy time-out, so a lock still held would make the statement fail at
    // once.
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "DELETE FROM ITEMS", nullptr, nullptr, nullptr), SQLITE_OK); // no wait
    sqlite3_close(other);
    // The table is empty by now, so these rows can only come from what the recordset took over
    // when it let the file go.
    EXPECT_EQ(Read(rs, "ID", 's'), "1");
    rs.MoveNext();
    EXPECT_EQ(Read(rs, "ID", 's'), "2");
}

TEST_F(RecordsetTest, RowsAlreadyPassedStayAsReadAfterAWrite)
{
    // (writer on the same connection or on another database object) x (reader stopped in the middle
    // or at the end): moving back afterwards shows the rows as they were when the reading began.
    for (const bool sameConnection : {true, false}) {
        for (const bool atEnd : {false, true}) {
            SCOPED_TRACE(std::string(sameConnection ? "same connection" : "other database") +
                         (atEnd ? ", at the end" : ", in the middle"));
            // Gives each of the four combinations a file of its own, w1m.db for instance, so the
            // deletions of one do not reach the next.
            const std::string name = std::string("w") + (sameConnection ? "1" : "2") + (atEnd ? "e" : "m");
            const std::string path = MakeDb(name + ".db", kItems);
            CADODatabase db, other;
            ASSERT_TRUE(db.Open(Jet(path)));
            ASSERT_TRUE(other.Open(Jet(path)));
            CADODatabase& writer = sameConnection ? db : other;
            CADORecordset rs(&db);
            ASSERT_TRUE(rs.Open("SELECT ID, NAME FROM ITEMS ORDER BY ID", CADORecordset::openQuery));
            long boundId = 0;
            CADORecordBinding binding;
            binding.Bind("ID", VT_I4, &boundId);
            ASSERT_TRUE(rs.RecordBinding(binding));
            rs.MoveNext();
            if (atEnd) {
                while (!rs.IsEof()) {
                    rs.MoveNext();
                }
            }
            // A statement that writes may also come through a recordset's Open.
            CADORecordset action(&writer);
            // The result is not looked at here; the count of changed names at the end shows that
            // the UPDATE took place.
            action.Open("UPDATE ITEMS SET NAME = 'changed'", CADORecordset::openQuery);
            ASSERT_TRUE(writer.Execute("DELETE FROM ITEMS WHERE ID <= 2")) << writer.GetLastErrorString();
            // Taking over the remaining rows before the write must not move the bound variable. At
            // the end it keeps 4, the ID of the last row read.
            EXPECT_EQ(boundId, atEnd ? 4 : 2); // the bound row is still the current one
            if (!atEnd) {
                EXPECT_EQ(Read(rs, "NAME", 's'), "pear");
            }
            EXPECT_EQ(rs.GetRecordCount(), 4);
            rs.MoveFirst();
            std::string seen;
            while (!rs.IsEof()) {
                seen += Read(rs, "ID", 's') + Read(rs, "NAME", 's') + ";";
                rs.MoveNext();
            }
            EXPECT_EQ(seen, "1Apple;2pear;3Plum;4apricot;");
            rs.MovePrevious();
            EXPECT_EQ(Read(rs, "NAME", 's'), "apricot");
            // All four names were changed and then rows 1 and 2 deleted, which leaves two.
            EXPECT_EQ(RawScalar(path, "SELECT count(*) FROM ITEMS WHERE NAME = 'changed'"), "2");
        }
    }
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(RecordsetTest, RowsChangedByAnotherProgramAfterTheyWerePassedAreNotShownAsTheOldOnes)
{
    const std::string path = MakeDb("a.db", kItems);
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path)));
    CADORecordset rs(&db);
    ASSERT_TRUE(rs.Open("SELECT ID, NAME FROM ITEMS ORDER BY ID", CADORecordset::openQuery));
    while (!rs.IsEof()) {
        rs.MoveNext();
    }
    // Another program changes the file after the last row was read: the passed rows cannot be shown
    // again as they were, and moving back says so instead of showing the new ones.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "UPDATE ITEMS SET NAME = 'changed'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_THROW(rs.MoveFirst(), CADOException);
    // Read gives either the old name or a refusal here, and both are accepted. The new name is
    // not, as it would mix two states of the file.
    EXPECT_NE(Read(rs, "NAME", 's'), "changed");

    // Unchanged files read again as before.
    ASSERT_TRUE(rs.Open("SELECT ID, NAME FROM ITEMS ORDER BY ID", CADORecordset::openQuery));
    rs.MoveNext();
    rs.MoveNext();
    // Nothing has written to the file since this Open, so moving back works, and it shows the name
    // that the other program left.
    rs.MoveFirst();
    EXPECT_EQ(Read(rs, "NAME", 's'), "changed");
    EXPECT_EQ(rs.GetRecordCount(), 4);
}
