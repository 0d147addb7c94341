// Loading the download data in the order of the download-file definition (define 415002), with
// its gates, and seeding the grade table from the caption file.
#include "common/ado/ADOException.h"
#include "main/data/GradeTable.h"
#include "main/data/MenuData.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/main/data/DataTestSupport.h"

#include <gtest/gtest.h>

using namespace datatest;

namespace {

// Checks two loads against real database files in temporary folders. The download test writes one
// row for each of four kinds, adjusts the definition line, loads through CMenuData and compares
// the count of each kind, the result and the prompts. The grade test rewrites the caption file
// between calls and checks how many rows each call inserts. In both, files and database must be
// ready before the load that reads them.
const char* kRows = "INSERT INTO TABLE1_DEPT (DEPT_CODE, DEPT_NAME) VALUES (1, 'Meat');"
                    "INSERT INTO TABLE1_GROUP (GROUP_CODE, GROUP_DESCRIPTION) VALUES (1, 'Beef');"
                    "INSERT INTO SHOP_CAPTION (CAPTION_NO, CAPTION_TEXT) VALUES (1, 'Total');"
                    "INSERT INTO PLU_DATA (ID001, ID002, ID010) VALUES (1, 100, 'Steak');";

// One situation and everything it must lead to. The counts are checked even when the load fails,
// since kinds read before the stop stay loaded.
struct GateCase {
    const char* name;
    std::string downloadDefine; // replaces the shipped FF 415002 line ("" keeps it)
    int connectionState;
    int result;
    std::size_t depts, groups, captions, items, globals;
    bool message;
};

class DownData : public ::testing::Test {
protected:
    // Builds a separate folder, database and data object for each case, so no case sees rows or
    // settings of another. The definition is edited before the settings object is made from that
    // folder.
    void Run(const GateCase& c)
    {
        SCOPED_TRACE(c.name);
        Folders f;
        plat::ScopedFakeUi ui;
        if (!c.downloadDefine.empty()) {
            const fs::path def = f.Program() / "config" / "UN" / "Define.def";
            std::string text = ReadFile(def);
            const std::size_t at = text.find("\"DT\",\"FF\",415002,");
            ASSERT_NE(at, std::string::npos);
            // Replaces up to but not including the line break, so the following definition lines
            // stay as they are. The new text must therefore be a single line.
            text.replace(at, text.find('\n', at) - at, c.downloadDefine);
            WriteFile(def, text);
        }
        MakeMainDatabase(f.MainDatabase(), kRows);
        CMenuData data(CSettings::For(f.Program().string(), f.Documents().string()));
        data.InitScheduler();
        data.LoadPluOptions();
        data.LoadPluStructure();
        data.SetConnectionState(c.connectionState);
        ASSERT_TRUE(data.Database().Open(JetConnection(f.MainDatabase())));
        EXPECT_EQ(data.LoadDownData(), c.result);
        EXPECT_EQ(data.Tables().Count(TableKind::Dept), c.depts);
        EXPECT_EQ(data.Tables().Count(TableKind::Group), c.groups);
        EXPECT_EQ(data.Tables().Count(TableKind::ShopCaption), c.captions);
        EXPECT_EQ(data.Tables().Count(TableKind::GlobalDiscount), c.globals);
        EXPECT_EQ(data.Plu().Rows().size(), c.items);
        // Not every failure speaks: a wrong connection state or a missing definition gives result
        // 0 silently, while an undefined code also shows this one prompt.
        if (c.message) {
            ASSERT_EQ(ui.Prompts().size(), 1u);
            EXPECT_EQ(ui.Prompts()[0].text, "Error MakeDownFile");
            EXPECT_EQ(ui.Prompts()[0].type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        } else {
            EXPECT_TRUE(ui.Prompts().empty());
        }
        // A second load replaces every kind: nothing twice.
        if (c.result == 1) {
            // Repeated only after a success. With one department row in the database the count
            // must still be 1, where adding to the old rows would give 2.
            data.LoadDownData();
            EXPECT_EQ(data.Tables().Count(TableKind::Dept), c.depts);
            EXPECT_EQ(data.Plu().Rows().size(), c.items);
        }
    }
};

TEST_F(DownData, GatesAsATable)
{
    // After the name and definition come connection state, result, then departments, groups,
    // captions, items and discounts. The three discounts are not among the rows inserted by kRows.
    // In the undefined-code case 414007 loads the department, 414999 stops the load, and 414008 is
    // never reached, so the group count stays 0. In the last case the only row comes from 414027,
    // the caption.
    const GateCase cases[] = {
        {"the shipped definition loads every kind", "", 1, 1, 1, 1, 1, 1, 3, false},
        {"connection state 0", "", 0, 0, 0, 0, 0, 0, 0, false},
        {"connection state 3", "", 3, 0, 0, 0, 0, 0, 0, false},
        {"connection state 2 loads", "", 2, 1, 1, 1, 1, 1, 3, false},
        {"no define 415002", "\"DT\",\"FF\",415902,0,0,\"X\",414007,241053,0,0;", 1, 0, 0, 0, 0, 0, 0, false},
        {"an undefined code stops after the kinds before it",
         "\"DT\",\"FF\",415002,0,0,\"X\",414007,241053,0,0,414999,241053,0,0,414008,241053,0,0;", 1, 0, 1, 0,
         0, 0, 0, true},
        {"header, shop and scale codes load nothing",
         "\"DT\",\"FF\",415002,0,0,\"X\",414001,241051,0,0,414002,241051,0,0,414003,241051,0,0,414004,241060,"
         "0,0,"
         "414027,241053,0,0;",
         1, 1, 0, 0, 1, 0, 0, false},
    };
    for (const GateCase& c : cases)
        Run(c);
}

TEST(GradeTable, SeededOnceFromTheCaptionFile)
{
    Folders f;
    std::vector<std::string> reports;
    SetAdoErrorReporter([&](const std::string& r) { reports.push_back(r); });
    MakeMainDatabase(f.MainDatabase());
    // Five items give three rows. Item 3 has no code, and item 5 starts with text where the code
    // belongs. In item 2 the empty field between the two commas does not count, so 2 is still
    // taken as the sequence.
    WriteFile(f.Program() / "config" / "KR" / "table2_KR.cap",
              "[TB2_SHEET]\nGRCOUNT=5\nGRITEM01=1,Grade A,1\nGRITEM02=2,O'Neil \"B\"; DROP TABLE X,,2\n"
              "GRITEM03=,,,\nGRITEM04=4,Grade D\nGRITEM05=Grade E,5,5\n");
    // This reader is made once and serves every later version of the file, so each call must see
    // the current contents.
    const CCaptionReader captions(f.Program().string(), "KR");
    CADODatabase db;
    ASSERT_TRUE(db.Open(JetConnection(f.MainDatabase())));
    EXPECT_EQ(CGradeTable::InitGradeTable(db, captions), 3);
    db.Close();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(f.MainDatabase().c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(raw,
                           "SELECT GRADE_CODE, GRADE_DESCRIPTION, GRADE_SEQUENCE FROM TABLE1_GRADE ORDER BY "
                           "GRADE_CODE",
                           -1, &st, nullptr),
        SQLITE_OK);
    std::vector<std::string> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // SQLite returns a null pointer for a NULL column, which must not be made into a string.
        const auto* text = sqlite3_column_text(st, 1);
        rows.push_back(std::to_string(sqlite3_column_int(st, 0)) + "|" +
                       (text ? (const char*)text : "<null>") + "|" +
                       std::to_string(sqlite3_column_int(st, 2)));
    }
    sqlite3_finalize(st);
    sqlite3_close(raw);
    // The quote goes in as it is written; a row without a code is skipped; a missing sequence is 0.
    EXPECT_EQ(rows,
              (std::vector<std::string>{"1|Grade A|1", "2|O'Neil \"B\"; DROP TABLE X|2", "4|Grade D|0"}));

    ASSERT_TRUE(db.Open(JetConnection(f.MainDatabase())));
    EXPECT_EQ(CGradeTable::InitGradeTable(db, captions), 0) << "a table with grades is left alone";
    // The table is emptied first, as existing grades would also give 0 and hide whether the count
    // of 0 in the file was obeyed.
    RawExec(f.MainDatabase().string(), "DELETE FROM TABLE1_GRADE;");
    WriteFile(f.Program() / "config" / "KR" / "table2_KR.cap", "[TB2_SHEET]\nGRCOUNT=0\nGRITEM01=1,A,1\n");
    // Without this the rewritten file could be answered from the cached old contents.
    plat::Ini::ClearCache();
    EXPECT_EQ(CGradeTable::InitGradeTable(db, captions), 0);
    // GRITEM01 to GRITEM99 are the keys there can be: a larger count reads no further (a huge one
    // would read the caption file that many times at start-up).
    RawExec(f.MainDatabase().string(), "DELETE FROM TABLE1_GRADE;");
    // Items 1 and 99 are inside the key range and 100 is just outside, so two rows show that the
    // limit is exact.
    WriteFile(f.Program() / "config" / "KR" / "table2_KR.cap",
              "[TB2_SHEET]\nGRCOUNT=100\nGRITEM01=1,A,1\nGRITEM99=99,Z,99\nGRITEM100=100,X,100\n");
    plat::Ini::ClearCache();
    ASSERT_EQ(CGradeTable::InitGradeTable(db, captions), 2) << "GRITEM100 is not one of the keys";
    RawExec(f.MainDatabase().string(), "DELETE FROM TABLE1_GRADE;");
    // The largest signed 32-bit count must give the same two rows.
    WriteFile(f.Program() / "config" / "KR" / "table2_KR.cap",
              "[TB2_SHEET]\nGRCOUNT=2147483647\nGRITEM01=1,A,1\nGRITEM99=99,Z,99\nGRITEM100=100,X,100\n");
    plat::Ini::ClearCache();
    EXPECT_EQ(CGradeTable::InitGradeTable(db, captions), 2);
    db.Close();
    EXPECT_EQ(CGradeTable::InitGradeTable(db, captions), 0) << "a closed database: nothing inserted";
    // The refused call must not leave a transaction open.
    EXPECT_EQ(db.GetTransLevel(), 0);
    // The reporter refers to the local list of reports, so it is removed before that list goes
    // away.
    SetAdoErrorReporter(nullptr);
}

} // namespace
