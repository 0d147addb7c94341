// Data grids and statements: loading rows with the column rules, the statement writers' choice of
// insert, update or skip, pass codes, per-row transactions, the key lookups, text quoting, and the
// writers with each database write failing in turn.
#include "tests/scheduler/job/GridDefinitions.h"
#include "tests/scheduler/job/JobFixture.h"

#include "tests/support/FaultLoop.h"

namespace {

using jobtest::JobTest;

class JobGrids : public JobTest {
protected:
    void SetUp() override
    {
        jobtest::DefinitionSet set;
        set.defines = std::string(jobtest::kGridColumns) + jobtest::kGridQueries;
        Load(set);
        src = jobtest::MakeSqliteDb(
            temp.Path("src.db"), std::string(jobtest::kSrcSchema) +
                                     "INSERT INTO SRC VALUES (1, 1, 'Apple', 2.5, 2, 'a1', 'b1', 1, 3, 'c1', "
                                     "'abc\xED\x95\x9C\xEA\xB8\x80', 'ab', 0);"
                                     "INSERT INTO SRC VALUES (1, 2, 'Pear''s', 1, 5, 'a2', 'b2', 0, 3, "
                                     "'c2', 'x', 'long', 0);"
                                     "INSERT INTO SRC VALUES (1, 3, 'bad', 3, 1, 'a3', 'b3', 2, 1, "
                                     "'c3', '', 'ok', 0);");
        dst = NewDst();
    }
    std::string NewDst()
    {
        temp.Remove("dst.db");
        return jobtest::MakeSqliteDb(temp.Path("dst.db"), jobtest::kDstSchema);
    }
    std::string Value(int grid, int row, int column)
    {
        std::string v = "<none>";
        engine->Grid(grid)->GetValue(410001, row, column, v);
        return v;
    }
    std::vector<std::string> Dst()
    {
        return jobtest::SqliteRows(temp.Path("dst.db"),
                                   "SELECT DEPT, PLU, NAME, PRICE, ONE, SHORTV FROM DST ORDER BY PLU");
    }
    std::string src, dst;
};

TEST_F(JobGrids, LoadAppliesColumnRulesInDefineOrder)
{
    ASSERT_EQ(engine->LoadGridFromDb("local", src, 413101, 0, engine->Grid(1)), 3);
    EXPECT_EQ(Value(1, 0, 402001), "Apple");
    EXPECT_EQ(Value(1, 0, 401109), "a1");  // 401501 came before 401004: kind was still 0
    EXPECT_EQ(Value(1, 0, 401006), "b1");  // 401502 with kind 2
    EXPECT_EQ(Value(1, 0, 401115), "1");   // 401503 above 0; 401504 ignored (401503 is 1)
    EXPECT_EQ(Value(1, 0, 401111), "c1");  // 401505
    EXPECT_EQ(Value(1, 0, 402671), "abc"); // cut before the Korean text
    EXPECT_EQ(Value(1, 1, 401006), "b2");  // kind 5
    EXPECT_EQ(Value(1, 1, 401115), "3");   // 401503 is 0: 401504 of 3 sets the state
    EXPECT_EQ(Value(1, 2, 401115), "2");
    EXPECT_EQ(Value(1, 2, 401109), "b3"); // kind 1: 401502 goes to 401109
    ASSERT_GE(status.texts.size(), 3u);
    EXPECT_EQ(status.texts[0], "0:WORKING - [ 1 / 3 ]");
    EXPECT_EQ(status.texts[2], "0:WORKING - [ 3 / 3 ]");
}

TEST_F(JobGrids, LoadRefusalsLeaveTheGridAlone)
{
    engine->Grid(1)->SetValue(410001, 0, 401001, "kept", true);
    struct Case {
        const char* address;
        std::string connection;
        int32_t query;
    };
    const Case cases[] = {
        {"", src, 413101},
        {"local", "", 413101},
        {"local", src, 0},
        {"local", src, 413999}, // no such define
        {"local", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + temp.Path("none.db"),
         413101},               // does not open
        {"local", dst, 413101}, // SRC missing there
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine->LoadGridFromDb(c.address, c.connection, c.query, 0, engine->Grid(1)), -1)
            << c.query;
        EXPECT_EQ(Value(1, 0, 401001), "kept");
    }
    EXPECT_FALSE(errors.empty()); // database errors go to the job's log
}

TEST_F(JobGrids, WriteChoosesInsertUpdateOrSkip)
{
    struct Case {
        const char* name;
        int32_t insert, update, check;
        bool existing;    // DST already holds PLU 1
        const char* plu1; // DST's row of PLU 1 afterwards ("" none)
    };
    const Case cases[] = {
        {"insert only", 413102, 0, 0, false, "1|1|Apple|2.5|1|ab"},
        {"update only", 0, 413103, 0, true, "1|1|Apple|2.5|9|old"},
        {"both, no check: skip", 413102, 413103, 0, false, ""},
        {"check finds none: insert", 413102, 413103, 413104, false, "1|1|Apple|2.5|1|ab"},
        {"check finds one: update", 413102, 413103, 413104, true, "1|1|Apple|2.5|9|old"},
        {"check finds none, no insert: skip", 0, 413103, 413104, false, ""},
        {"check finds one, no update: skip", 413102, 0, 413104, true, "1|1|old|0.0|9|old"},
    };
    for (const Case& c : cases) {
        dst = NewDst();
        if (c.existing)
            jobtest::MakeSqliteDb(temp.Path("dst.db"), "INSERT INTO DST VALUES (1, 1, 'old', 0, 9, 'old');");
        ASSERT_EQ(engine->LoadGridFromDb("local", src, 413101, 0, engine->Grid(5)), 3);
        engine->WriteGridToDb("server", dst, engine->Grid(5), c.insert, c.update, c.check, 0, 0);
        const auto rows = Dst();
        const std::string plu1 = !rows.empty() && rows[0].rfind("1|1|", 0) == 0 ? rows[0] : "";
        EXPECT_EQ(plu1, c.plu1) << c.name;
    }
}

TEST_F(JobGrids, FailedRowRollsBackAndIsSkippedOnPassCode)
{
    ASSERT_EQ(engine->LoadGridFromDb("local", src, 413101, 0, engine->Grid(3)), 3);
    status.texts.clear();
    EXPECT_EQ(engine->WriteGridToDb("server", dst, engine->Grid(3), 413102, 0, 0, 0, 0), 3);
    // The row named 'bad' breaks DST's check; the loop goes on. The quote in Pear's is kept;
    // 403165 keeps a text of two characters and writes "0" for a longer one.
    EXPECT_EQ(Dst(), (std::vector<std::string>{"1|1|Apple|2.5|1|ab", "1|2|Pear's|1.0|1|0"}));
    EXPECT_EQ(Value(3, 0, 231004), "1");
    EXPECT_EQ(Value(3, 1, 231004), "1");
    EXPECT_EQ(Value(3, 2, 231004), "0");
    EXPECT_EQ(status.texts.front(), "0:WORKING - [ 1 / 3 ]");
    EXPECT_EQ(status.texts.back(), "0:");

    // The follow-up with pass code 241076 marks only the rows whose first write committed.
    EXPECT_EQ(engine->WriteGridToDb("local", src, engine->Grid(3), 0, 413105, 0, 0, 241076), 3);
    EXPECT_EQ(jobtest::SqliteRows(temp.Path("src.db"), "SELECT PLU, SENT FROM SRC ORDER BY PLU"),
              (std::vector<std::string>{"1|1", "2|1", "3|0"}));
    EXPECT_EQ(Value(3, 2, 231004), "0"); // pass codes leave the row results as they were
}

TEST_F(JobGrids, WriteRefusals)
{
    EXPECT_EQ(engine->WriteGridToDb("", dst, engine->Grid(3), 413102, 0, 0, 0, 0), -1);
    EXPECT_EQ(engine->WriteGridToDb("server", "", engine->Grid(3), 413102, 0, 0, 0, 0), -1);
    EXPECT_EQ(engine->WriteGridToDb("server", dst, engine->Grid(3), 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(engine->WriteGridToDb("server", dst, engine->Grid(3), 413999, 0, 0, 0, 0), -1);
    EXPECT_EQ(engine->WriteGridToDb("server", dst, engine->Grid(3), 413102, 0, 0, 0, 0), -1); // no table
    engine->Grid(3)->CreateTable(410001);
    EXPECT_EQ(engine->WriteGridToDb("server", dst, engine->Grid(3), 413102, 0, 0, 0, 0), 0);
    ASSERT_EQ(engine->LoadGridFromDb("local", src, 413101, 0, engine->Grid(3)), 3);
    // The check selects a row, the update define named does not exist: the run ends with -1.
    jobtest::MakeSqliteDb(temp.Path("dst.db"), "INSERT INTO DST VALUES (1, 1, 'old', 0, 9, 'old');");
    EXPECT_EQ(engine->WriteGridToDb("server", dst, engine->Grid(3), 413102, 413998, 413104, 0, 0), -1);
}

TEST_F(JobGrids, UpdateFromGridTakesKeyedColumnsFromGrid2)
{
    // Grid 1: the rows to write; grid 2: DST-like rows whose 401111 overrides grid 1's.
    CSchedulerData& g1 = *engine->Grid(1);
    CSchedulerData& g2 = *engine->Grid(2);
    for (int r = 0; r < 3; ++r) {
        g1.SetValue(410001, r, 401001, "1", true);
        g1.SetValue(410001, r, 401002, std::to_string(r + 1), true);
        g1.SetValue(410001, r, 401111, "own" + std::to_string(r + 1), true);
    }
    g2.SetValue(410001, 0, 401001, "1", true);
    g2.SetValue(410001, 0, 401002, "2", true);
    g2.SetValue(410001, 0, 401111, "first of two", true);
    g2.SetValue(410001, 1, 401001, "1", true);
    g2.SetValue(410001, 1, 401002, "2", true);
    g2.SetValue(410001, 1, 401111, "second of two", true);
    g2.SetValue(410001, 2, 401001, "1", true);
    g2.SetValue(410001, 2, 401002, "3", true);
    // Without a ready query the keys stay empty: grid 1's own values are written.
    EXPECT_EQ(engine->UpdateDbFromGrid("backup", dst, 413108, 0, 0, 0), 3);
    EXPECT_EQ(jobtest::SqliteRows(temp.Path("dst.db"), "SELECT PLU, NAME FROM DST ORDER BY PLU"),
              (std::vector<std::string>{"1|own1", "2|own2", "3|own3"}));
    dst = NewDst();
    status.texts.clear();
    // The ready statement fails every time (no such table); its rows still commit. The keys it
    // remembers select grid 2's first row of a pair; a row there without the column gives the default.
    EXPECT_EQ(engine->UpdateDbFromGrid("backup", dst, 413108, 0, 413106, 0), 3);
    EXPECT_EQ(jobtest::SqliteRows(temp.Path("dst.db"), "SELECT PLU, NAME FROM DST ORDER BY PLU"),
              (std::vector<std::string>{"1|own1", "2|first of two", "3|"}));
    EXPECT_EQ(status.texts.front(), "0:WORKING - [ 0 / 3 ]");
    EXPECT_EQ(status.texts.back(), "0:");
    EXPECT_EQ(engine->UpdateDbFromGrid("backup", dst, 413108, 0, 413999, 0), 0); // ready define missing
    EXPECT_EQ(engine->UpdateDbFromGrid("", dst, 413108, 0, 0, 0), 0);
}

TEST_F(JobGrids, RowQueryByCheckRules)
{
    CSchedulerData& g = *engine->Grid(4);
    g.SetValue(410001, 0, 401001, "7", true);
    g.SetValue(410001, 0, 401002, "8", true);
    EXPECT_EQ(engine->MakeGridRowQuery(&g, 413104, "", 0), "SELECT * FROM DST WHERE DEPT = 7 AND PLU = 8");
    EXPECT_EQ(engine->MakeGridRowQuery(&g, 0, "DT_LQ_CHECK", 0),
              "SELECT * FROM DST WHERE DEPT = 7 AND PLU = 8");
    EXPECT_EQ(engine->MakeGridRowQuery(&g, 413104, "", -1), "");
    EXPECT_EQ(engine->MakeGridRowQuery(&g, 413999, "", 0), "");
    EXPECT_EQ(engine->MakeGridRowQuery(&g, 413104, "", 1), "SELECT * FROM DST WHERE "); // beyond the rows
}

TEST_F(JobGrids, ByKeyRowsAndSingleStatements)
{
    std::vector<CJobEngine::RowMap> rows(2);
    rows[0] = {{"401001", "2"}, {"401002", "1"}, {"402001", "O'Brien"}, {"402002", "1.5"}, {"403165", "x"}};
    rows[1] = {{"401001", "2"}, {"401002", "2"}, {"402001", "Plum"}}; // missing keys: the defaults
    EXPECT_EQ(engine->UpdateDbFromGridByKey("server", dst, 413102, 0, rows), 0);
    EXPECT_EQ(Dst(), (std::vector<std::string>{"2|1|O'Brien|1.5|0|x", "2|2|Plum|0.0|0|"}));
    EXPECT_EQ(engine->UpdateDbFromGridByKey("server", dst, 413102, 0, {}), 0);

    EXPECT_EQ(engine->ExecuteQueryDefine("", src, "UPDATE SRC SET SENT = 1", 0), 1);
    EXPECT_EQ(engine->ExecuteQueryDefine("", src, "", 413109), 1);
    EXPECT_EQ(jobtest::SqliteRows(temp.Path("src.db"), "SELECT DISTINCT SENT FROM SRC"),
              std::vector<std::string>{"2"});
    EXPECT_EQ(engine->ExecuteQueryDefine("", src, "UPDATE NOWHERE SET X = 1", 0), 0);
    EXPECT_EQ(engine->ExecuteQueryDefine("", "", "UPDATE SRC SET SENT = 1", 0), 0);
    EXPECT_EQ(engine->ExecuteQueryDefine("", src, "", 0), 0);
    EXPECT_EQ(engine->ExecuteQueryDefine("", src, "", 413999), 0);
}

// The writers with the Nth database write failing: DST only ever holds whole rows, and the run
// ends with the row count or the index of the row whose transaction failed.
TEST_F(JobGrids, WritersUnderDatabaseFaults)
{
    ASSERT_EQ(engine->LoadGridFromDb("local", src, 413101, 0, engine->Grid(5)), 3);
    ASSERT_EQ(engine->LoadGridFromDb("server", src, 413101, 0, engine->Grid(1)), 3);
    const std::vector<std::string> whole{"1|1|Apple|2.5|1|ab", "1|2|Pear's|1.0|1|0"};
    const std::vector<std::string> plain{"1|1|Apple|2.5|0|ab", "1|2|Pear's|1.0|0|long"};
    int result = 0;
    nvtest::RunFaultLoop(
        plat::kFaultDbWrite, [&] { dst = NewDst(); },
        [&] { result = engine->WriteGridToDb("server", dst, engine->Grid(5), 413102, 413103, 413104, 0, 0); },
        [&](const nvtest::FaultRun& run) {
            for (const std::string& row : Dst())
                EXPECT_TRUE(row == whole[0] || row == whole[1]) << row << " run " << run.n;
            EXPECT_GE(result, 0);
            EXPECT_LE(result, 3);
            if (!run.faulted) {
                EXPECT_EQ(result, 3);
                EXPECT_EQ(Dst(), whole);
            }
        });
    nvtest::RunFaultLoop(
        plat::kFaultDbWrite, [&] { dst = NewDst(); },
        [&] { result = engine->UpdateDbFromGrid("backup", dst, 413102, 0, 0, 0); },
        [&](const nvtest::FaultRun& run) {
            // Grid 1's own values: no write rules here.
            for (const std::string& row : Dst())
                EXPECT_TRUE(row == plain[0] || row == plain[1]) << row << " run " << run.n;
            if (!run.faulted) {
                EXPECT_EQ(result, 3);
                EXPECT_EQ(Dst(), plain);
            }
        });
}

// The rows of the create-after database written by key with the Nth database write failing: each
// row is whole or absent (its own transaction), none is written twice, and a run without a fault
// writes both.
TEST_F(JobGrids, ByKeyRowsUnderDatabaseFaults)
{
    std::vector<CJobEngine::RowMap> rows(2);
    rows[0] = {{"401001", "2"}, {"401002", "1"}, {"402001", "O'Brien"}, {"402002", "1.5"}, {"403165", "x"}};
    rows[1] = {{"401001", "2"}, {"401002", "2"}, {"402001", "Plum"}};
    const std::vector<std::string> whole{"2|1|O'Brien|1.5|0|x", "2|2|Plum|0.0|0|"};
    nvtest::RunFaultLoop(
        plat::kFaultDbWrite, [&] { dst = NewDst(); },
        [&] { EXPECT_EQ(engine->UpdateDbFromGridByKey("server", dst, 413102, 0, rows), 0); },
        [&](const nvtest::FaultRun& run) {
            const std::vector<std::string> now = Dst();
            EXPECT_LE(now.size(), 2u) << run.n;
            for (std::size_t i = 0; i < now.size(); ++i) {
                EXPECT_TRUE(now[i] == whole[0] || now[i] == whole[1]) << now[i] << " run " << run.n;
                if (i > 0) {
                    EXPECT_NE(now[i], now[i - 1]) << run.n;
                }
            }
            EXPECT_EQ(jobtest::SqliteRows(temp.Path("dst.db"), "PRAGMA integrity_check"),
                      std::vector<std::string>{"ok"})
                << run.n;
            if (!run.faulted) {
                EXPECT_EQ(now, whole);
            }
        });
}

} // namespace
