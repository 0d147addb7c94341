// CADOCommand, CADOParameter, CADOException and compaction.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/ado/ADOCommand.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/ado/JetEngineCompact.h"
#include "platform/DateTime.h"
#include "tests/ado/AdoFixture.h"

namespace {
// Runs commands, parameters, error reports and compaction against small databases. Each database
// test has MakeDb build a file from this script, opens it through a Jet connection text, changes
// it with the ADO classes and reads the outcome back with RawScalar or a recordset. The parameter
// and exception tests touch no database. Later counts rest on this script: two rows, of which only
// Apple at 1.5 passes the view's PRICE < 2.
const char* kItems = "CREATE TABLE ITEMS (ID LONG PRIMARY KEY, NAME TEXT(40) COLLATE NOCASE, PRICE DOUBLE);"
                     "INSERT INTO ITEMS VALUES (1, 'Apple', 1.5);"
                     "INSERT INTO ITEMS VALUES (2, 'Pear', 2.25);"
                     "CREATE VIEW CHEAP AS SELECT * FROM ITEMS WHERE PRICE < 2;";
}

using CommandTest = AdoTest;

TEST(ParameterTest, ValuesSizesAndConversions)
{
    struct Case {
        // A callable for each case, so the argument's own type picks the SetValue overload; one
        // shared value type would make 100000 and 7L the same case.
        std::function<void(CADOParameter&)> set;
        long size;
        std::uint16_t vt;
    };
    const Case cases[] = {
        {[](CADOParameter& p) { p.SetValue(100000); }, 4, VT_I4}, // all 32 bits
        {[](CADOParameter& p) { p.SetValue(7L); }, 4, VT_I4},
        {[](CADOParameter& p) { p.SetValue(2.5); }, 8, VT_R8},
        {[](CADOParameter& p) { p.SetValue(std::string("abc")); }, 3, VT_BSTR},
        {[](CADOParameter& p) { p.SetValue(""); }, 0, VT_NULL},
        {[](CADOParameter& p) { p.SetValue(plat::DateTime(2024, 3, 5)); }, 8, VT_DATE},
        {[](CADOParameter& p) { p.SetValue(Variant::Bool(true)); }, 16, VT_BOOL},
    };
    for (const Case& c : cases) {
        // The declared type is adInteger and the size 0 in each case, so the expected pair shows
        // what SetValue derives from the value. A new parameter stops one case from leaving its
        // size to the next.
        CADOParameter p(adInteger, 0, adParamInput, "P");
        c.set(p);
        EXPECT_EQ(p.GetSize(), c.size);
        EXPECT_EQ(p.GetParameter().vt(), c.vt);
    }
    CADOParameter sized(adVarWChar, 50);
    sized.SetValue(std::string("abc"));
    EXPECT_EQ(sized.GetSize(), 50); // a given size stays

    CADOParameter p(adInteger);
    p.SetValue(100000);
    int i = 0;
    std::string s;
    // Cut to 16 bits, 100000 would come back as -31072 or 34464.
    ASSERT_TRUE(p.GetValue(i));
    EXPECT_EQ(i, 100000);
    ASSERT_TRUE(p.GetValue(s));
    EXPECT_EQ(s, "100000");
    p.SetValue(Variant::Bool(true));
    // A refused read must leave the target alone, so this marker has to survive both refusals
    // below.
    s = "keep";
    EXPECT_FALSE(p.GetValue(s)); // booleans do not go into text here
    p.SetValue(Variant::UI4(5));
    EXPECT_FALSE(p.GetValue(s));
    EXPECT_EQ(s, "keep");
    p.SetValue(plat::DateTime(2024, 3, 5, 1, 2, 3));
    ASSERT_TRUE(p.GetValue(s, "%Y%m%d"));
    EXPECT_EQ(s, "20240305");
    plat::DateTime t;
    ASSERT_TRUE(p.GetValue(t));
    EXPECT_EQ(t.Format(), "2024-03-05 01:02:03");
}

TEST_F(CommandTest, TextCommandsBindTheirParameters)
{
    const std::string path = MakeDb("a.db", kItems);
    CADODatabase db;
    ASSERT_TRUE(db.Open(Jet(path)));
    // Values bind by position: the calls below follow the order of the question marks. The query
    // further down names its parameter MIN, which appears nowhere in its SQL. The quote and # in
    // NAME must arrive as plain text.
    CADOCommand ins(&db, "INSERT INTO ITEMS (ID, NAME, PRICE) VALUES (?, ?, ?)", adCmdText);
    ASSERT_TRUE(ins.AddParameter("ID", adInteger, adParamInput, 4, 70000));
    ASSERT_TRUE(ins.AddParameter("NAME", adVarWChar, adParamInput, 40, "it's #1"));
    CADOParameter price(adDouble, 0, adParamInput, "PRICE");
    price.SetValue(9.5);
    ASSERT_TRUE(ins.AddParameter(&price));
    ASSERT_TRUE(ins.Execute()) << ins.GetLastErrorString();
    EXPECT_EQ(ins.GetRecordsAffected(), 1);
    EXPECT_EQ(RawScalar(path, "SELECT NAME || '|' || PRICE FROM ITEMS WHERE ID = 70000"), "it's #1|9.5");

    CADOCommand query(&db, "SELECT NAME FROM ITEMS WHERE PRICE > ? ORDER BY ID", adCmdText);
    ASSERT_TRUE(query.AddParameter("MIN", adDouble, adParamInput, 8, 2.0));
    CADORecordset rs(&db);
    ASSERT_TRUE(rs.Execute(&query)) << rs.GetLastErrorString();
    // Of the prices 1.5, 2.25 and 9.5 two are above 2.0; IDs 2 and 70000 put Pear first, and a
    // carriage return ends each row, the last included.
    EXPECT_EQ(rs.GetString(), "Pear\rit's #1\r");

    // A stored query is a view.
    CADOCommand view(&db, "CHEAP", adCmdStoredProc);
    ASSERT_TRUE(rs.Execute(&view));
    EXPECT_EQ(rs.GetRecordCount(), 1);
    ASSERT_TRUE(view.Execute());

    // Successful commands report nothing, so the two failures below account for the whole count
    // that follows.
    EXPECT_TRUE(m_reports.empty());
    CADOCommand broken(&db, "INSERT INTO ITEMS (ID) VALUES (?)", adCmdText);
    EXPECT_FALSE(broken.Execute()); // parameter missing
    ASSERT_TRUE(broken.AddParameter("ID", adInteger, adParamInput, 4, 1));
    EXPECT_FALSE(broken.Execute()); // duplicate key
    EXPECT_EQ(broken.GetLastErrorString().rfind("CADOCommand Error\n\tCode = ", 0), 0u)
        << broken.GetLastErrorString();
    EXPECT_EQ(m_reports.size(), 2u);
    // Unlike a failed Execute, which returns false, an empty text or a database that is not open
    // throws.
    EXPECT_THROW(broken.SetText(""), CADOException);
    CADODatabase closed;
    EXPECT_THROW(CADOCommand(&closed, "X"), CADOException);
}

TEST(ExceptionTest, CarriesCodeAndText)
{
    try {
        AfxThrowADOException(42, "broken");
        FAIL();
    } catch (const CADOException& e) {
        EXPECT_EQ(e.GetErrorCode(), 42);
        EXPECT_EQ(e.GetErrorMessage(), "broken");
        EXPECT_STREQ(e.what(), "broken");
    }
    EXPECT_TRUE(IsTrue(-3));
    EXPECT_FALSE(IsTrue(0));
    // The number is the distance from 0x80040200: 0xE14 less 0x200 is 3604 - 512 = 3092. At
    // 0x80040200 itself the distance is 0, and that counts as unknown.
    EXPECT_EQ(AdoCodeMeaning(0x80040E14), "IDispatch error #3092");
    EXPECT_EQ(AdoCodeMeaning(0x800A0BCD), "Unknown error 0x800A0BCD");
    EXPECT_EQ(AdoCodeMeaning(0x80040200), "Unknown error 0x80040200");
    EXPECT_EQ(AdoCodeMeaning(0x80004005), "Unspecified error");
    EXPECT_EQ(
        AdoErrorReport("CADOParameter", CADOException(AdoCode::Fail, "", "")),
        "CADOParameter Error\n\tCode = 80004005\n\tCode meaning = Unspecified error\n\tSource = (null)\n"
        "\tDescription = (null)\n");
}

TEST_F(CommandTest, CompactionNeverRisksTheOnlyCopy)
{
    const std::string path = MakeDb("MAINDATA.MDB", kItems);
    {
        CADODatabase db;
        ASSERT_TRUE(db.Open(Jet(path)));
        // 200 rows of 500 characters, committed and then deleted, leave free pages in the file;
        // without them the later check that the size went down would have little to measure.
        ASSERT_TRUE(db.Execute("CREATE TABLE BULK (X TEXT)"));
        db.BeginTrans();
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(db.Execute("INSERT INTO BULK VALUES ('" + std::string(500, 'x') + "')"));
        }
        db.CommitTrans();
        ASSERT_TRUE(db.Execute("DELETE FROM BULK"));
    }
    const auto sizeBefore = std::filesystem::file_size(path);
    {
        // Connections of this program, also under another spelling (a linked folder), keep working
        // on the compacted file: it is compacted where it is, not swapped under them.
        std::filesystem::create_directory_symlink(m_dir, m_dir + "/linked");
        CADODatabase holder, linked;
        ASSERT_TRUE(holder.Open(Jet(path)));
        ASSERT_TRUE(linked.Open(Jet(m_dir + "/linked/MAINDATA.MDB")));
        // An empty destination means in place. The next call names the source again through the
        // link, and must be taken as in place too rather than refused as an existing destination.
        EXPECT_TRUE(CJetEngineCompact::CompactDatabase(Jet(path), ""));
        EXPECT_TRUE(CJetEngineCompact::CompactDatabase(Jet(path), Jet(m_dir + "/linked/MAINDATA.MDB")));
        EXPECT_LT(std::filesystem::file_size(path), sizeBefore);
        ASSERT_TRUE(holder.Execute("INSERT INTO ITEMS VALUES (3, 'Plum', 1)"));
        // The row goes in through one connection and out through the other; a count of 2 on holder
        // shows that both still work on the same file.
        ASSERT_TRUE(linked.Execute("DELETE FROM ITEMS WHERE ID = 3"));
        CADORecordset rs(&holder);
        ASSERT_TRUE(rs.Open("SELECT count(*) AS N FROM ITEMS", CADORecordset::openQuery));
        EXPECT_EQ(rs.GetRecordCount(), 1);
        long n = 0;
        ASSERT_TRUE(rs.GetFieldValue("N", n));
        EXPECT_EQ(n, 2);
        rs.Close();
        // The link must go, or the count of directory entries at the end would be 4.
        std::filesystem::remove(m_dir + "/linked");
    }
    // In place again: nothing left to win, still fine.
    EXPECT_TRUE(CJetEngineCompact::CompactDatabase(Jet(path), ""));
    EXPECT_EQ(RawScalar(path, "SELECT count(*) FROM ITEMS"), "2");
    // Into a new file; an existing destination is refused and left alone.
    const std::string copy = m_dir + "/compact.mdb";
    EXPECT_TRUE(CJetEngineCompact::CompactDatabase(Jet(path), Jet(copy) + "Jet OLEDB:Engine Type=5;"));
    EXPECT_EQ(RawScalar(copy, "SELECT group_concat(NAME) FROM ITEMS"), "Apple,Pear");
    EXPECT_FALSE(CJetEngineCompact::CompactDatabase(Jet(path), Jet(copy)));
    // A missing source creates nothing; a file that is no database stays as it was.
    EXPECT_FALSE(CJetEngineCompact::CompactDatabase(Jet(m_dir + "/none.mdb"), ""));
    EXPECT_FALSE(Exists(m_dir + "/none.mdb"));
    const std::string junk = m_dir + "/junk.mdb";
    const std::string junkText(200, 'j');
    {
        FILE* f = fopen(junk.c_str(), "w");
        fputs(junkText.c_str(), f);
        fclose(f);
    }
    EXPECT_FALSE(CJetEngineCompact::CompactDatabase(Jet(junk), ""));
    EXPECT_EQ(std::filesystem::file_size(junk), junkText.size());
    // MAINDATA.MDB, compact.mdb and junk.mdb: a temporary file left by one of the runs, failed
    // ones included, would raise the count.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator()), 3);
    EXPECT_TRUE(m_reports.empty()); // compaction reports nothing
}
