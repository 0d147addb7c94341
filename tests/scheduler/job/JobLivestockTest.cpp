// Livestock, grades and category data for the scales on a SQLite local database: the grade table
// both ways, the livestock rows to send (slots 1 to 99 only, the texts a row lacks), the date
// records, the category texts per scale, the marks of rows sent, and the loaders' refusals.
#include "tests/scheduler/job/JobFixture.h"

namespace {

using jobtest::JobTest;

// The loader's texts do not follow this column order: LS_CATEGORY1 is fourth here but eleventh of
// the twelve texts, LS_WORKSTATE comes last, and LS_TRANSMITSTATE only decides whether a row is
// loaded. Inserts that name neither LS_CATEGORY1 nor LS_WORKSTATE leave them NULL.
const char* kLivestock =
    "CREATE TABLE LIVESTOCK (LS_INDEX INTEGER, LS_INDIVIDUALNO VARCHAR(20), LS_TYPE INTEGER, "
    "LS_CATEGORY1 INTEGER, LS_BREED VARCHAR(30), LS_SLAUGHTHOUSE VARCHAR(50), LS_SLAUGHTDATE DATETIME, "
    "LS_GRADETEXT VARCHAR(10), LS_WEIGHT INTEGER, LS_RESERVED VARCHAR(50), LS_WORKSTATE INTEGER, "
    "LS_TRANSMITSTATE INTEGER, LS_MOVEINFO_FARM1 VARCHAR(100));";
// The same without LS_CATEGORY1 and LS_WORKSTATE.
const char* kLivestockShort =
    "CREATE TABLE LIVESTOCK (LS_INDEX INTEGER, LS_INDIVIDUALNO VARCHAR(20), LS_TYPE INTEGER, "
    "LS_BREED VARCHAR(30), LS_SLAUGHTHOUSE VARCHAR(50), LS_SLAUGHTDATE DATETIME, LS_GRADETEXT VARCHAR(10), "
    "LS_WEIGHT INTEGER, LS_RESERVED VARCHAR(50), LS_TRANSMITSTATE INTEGER, LS_MOVEINFO_FARM1 VARCHAR(100));";
// SEND_FLAG works like LS_TRANSMITSTATE: 1 is waiting, 4 is sent. A scale may have several
// TbScale_Category rows, and each adds three texts to that scale's list.
const char* kOthers = "CREATE TABLE DATE_INFO (DATE_INDEX INTEGER, SALE_DATE DATETIME, SYSTEM_DATE DATETIME, "
                      "SEND_FLAG INTEGER);"
                      "CREATE TABLE TbScale_Category (Scale_Ip VARCHAR(60), Category1_ID INTEGER, "
                      "Category2_ID INTEGER, Category3_ID INTEGER);";

// Every test first calls Make, which writes the database and loads an engine configuration
// pointing at it. The engine is then driven through its loaders and marks, and Rows reads the same
// file back to see what was really stored.
class JobLivestock : public JobTest {
protected:
    // Creates the tables before the configuration is loaded, so the engine finds them when a
    // loader opens the database. A test that calls this more than once removes local.db first,
    // because CREATE TABLE on a table that is already there is an error in SQLite.
    void Make(const std::string& sql)
    {
        local = jobtest::MakeSqliteDb(temp.Path("local.db"), sql);
        std::string config = jobtest::BaseConfig();
        // Both keys are needed: with the connect string alone the loaders return 0 without opening
        // the database.
        config = jobtest::WithKey(config, "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBIP", "local");
        config = jobtest::WithKey(config, "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", local);
        jobtest::DefinitionSet set;
        set.config = config;
        Load(set);
    }
    // Needs only the file path, not the engine, so it still works in tests where the engine's own
    // settings are refused.
    std::vector<std::string> Rows(const std::string& sql)
    {
        return jobtest::SqliteRows(temp.Path("local.db"), sql);
    }
    // Puts a bar between neighbours even when a text is empty, so a row of twelve texts has eleven
    // bars. "250000|||3|" therefore reads as weight, empty LS_RESERVED, empty LS_MOVEINFO_FARM1,
    // category 3 and an empty work state.
    static std::string Joined(const CJobEngine::LivestockRow& row)
    {
        std::string text;
        for (std::size_t i = 0; i < row.size(); ++i)
            text += (i ? "|" : "") + row[i];
        return text;
    }
    // Turns a record into ints so that it compares directly with the int lists in the case tables.
    static std::vector<int> Bytes(const CJobEngine::DateRecord& record)
    {
        return std::vector<int>(record.begin(), record.end());
    }
    // Connect string returned by MakeSqliteDb; kept so that a test can build a second
    // configuration for the same file with one key left out.
    std::string local;
};

// Checks one table in both directions, so a pair changed in one lookup but not in the other fails
// here.
TEST(JobGrades, TextsAndNumbersBothWays)
{
    // Numbers run in steps of three letters per grade: 2B is the second letter of the fourth
    // group, 3 * 3 + 2 = 11. D has no letter and closes the table at 16.
    const std::pair<const char*, int> kTable[] = {
        {"1++A", 1}, {"1++B", 2}, {"1++C", 3}, {"1+A", 4}, {"1+B", 5}, {"1+C", 6}, {"1A", 7},  {"1B", 8},
        {"1C", 9},   {"2A", 10},  {"2B", 11},  {"2C", 12}, {"3A", 13}, {"3B", 14}, {"3C", 15}, {"D", 16},
    };
    for (const auto& [text, number] : kTable) {
        EXPECT_EQ(CJobEngine::GetGradeNumber(text), number) << text;
        EXPECT_EQ(CJobEngine::GetGradeText(number), text) << number;
    }
    // Exact and case-sensitive; anything else is 0 or empty.
    for (const char* other : {"1+b", "E", "d", "", " D", "1++A "})
        EXPECT_EQ(CJobEngine::GetGradeNumber(other), 0) << other;
    // 0 and 17 are the direct neighbours of the valid range. 0 is also what an unknown text gives,
    // so an unknown grade turned into a number and back ends as empty text.
    for (int other : {0, 17, -1, 100})
        EXPECT_EQ(CJobEngine::GetGradeText(other), "") << other;
}

// Five rows go in and two come out: slots 0 and 100 are outside the range, and slot 50 is inside
// it but in state 4. Slot 12 is expected before 99 although it is inserted later, so the order of
// the result matters too.
TEST_F(JobLivestock, OnlySlotsOneToNinetyNineWaitingAreLoaded)
{
    struct Case {
        const char* name;
        std::string schema;
        std::vector<std::string> rows;
    };
    // Names the columns the two schemas share, so the same inserts run on both; a plain VALUES
    // list would not fit the shorter table.
    const std::string values =
        "INSERT INTO LIVESTOCK (LS_INDEX, LS_INDIVIDUALNO, LS_TYPE, LS_BREED, LS_SLAUGHTHOUSE, "
        "LS_SLAUGHTDATE, LS_GRADETEXT, LS_WEIGHT, LS_RESERVED, LS_TRANSMITSTATE, "
        "LS_MOVEINFO_FARM1) VALUES ";
    const std::string rows =
        values +
        "(0, '002000000000', 1, 'Hanwoo', 'North', '2024-03-01 00:00:00', '1+B', 300000, '', 1, 'Farm 0');" +
        values +
        "(99, '002000000099', 1, 'Hanwoo', 'North', '2024-03-01 00:00:00', 'D', 1, 'r', 1, 'Farm 99');" +
        values +
        "(12, '002000000012', 2, 'Holstein', 'South''s', '2024-03-02 00:00:00', '2A', 250000, '', 1, '');" +
        values + "(50, '002000000050', 1, 'Hanwoo', 'North', '2024-03-01 00:00:00', '1A', 1, '', 4, '');" +
        values + "(100, '002000000100', 1, 'Hanwoo', 'North', '2024-03-01 00:00:00', '1A', 1, '', 1, '');";
    // The two cases differ in what an absent value becomes. Slot 99 has a NULL category in the
    // full table and ends in "Farm 99||", while in the short table the column itself is missing
    // and the row ends in "|0|1".
    const Case cases[] = {
        // Columns that are there give their text (NULL as empty text).
        {"all columns",
         std::string(kLivestock) + rows + "UPDATE LIVESTOCK SET LS_CATEGORY1 = 3 WHERE LS_INDEX = 12;",
         {"12|002000000012|2|Holstein|South's|2024-03-02 00:00:00|2A|250000|||3|",
          "99|002000000099|1|Hanwoo|North|2024-03-01 00:00:00|D|1|r|Farm 99||"}},
        // A row without LS_CATEGORY1 and LS_WORKSTATE gives them as 0 and 1.
        {"without category and work state",
         std::string(kLivestockShort) + rows,
         {"12|002000000012|2|Holstein|South's|2024-03-02 00:00:00|2A|250000|||0|1",
          "99|002000000099|1|Hanwoo|North|2024-03-01 00:00:00|D|1|r|Farm 99|0|1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        temp.Remove("local.db");
        Make(c.schema);
        // The stale entry proves that the loader empties the array before filling it; otherwise
        // three rows would be compared with two.
        CJobEngine::RecordArray out = {{"stale"}};
        ASSERT_EQ(engine->LoadLivestockToSend(&out), 2);
        std::vector<std::string> got;
        for (const auto& row : out) {
            EXPECT_EQ(row.size(), CJobEngine::kLivestockRowTexts);
            got.push_back(Joined(row));
        }
        EXPECT_EQ(got, c.rows);
    }
}

TEST_F(JobLivestock, NothingWaitingOrNoSettingsGivesNothing)
{
    // Each row fails for a different reason: slot 5 is already sent, while 0 and 100 are waiting
    // but out of range.
    Make(std::string(kLivestock) + kOthers +
         "INSERT INTO LIVESTOCK (LS_INDEX, LS_TRANSMITSTATE) VALUES (5, 4), (0, 1), (100, 1);");
    CJobEngine::RecordArray out = {{"stale"}};
    EXPECT_EQ(engine->LoadLivestockToSend(&out), 0);
    EXPECT_TRUE(out.empty());

    // Without the local address every loader refuses before it opens anything.
    jobtest::DefinitionSet set;
    set.config = jobtest::WithKey(jobtest::BaseConfig(), "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", local);
    Load(set);
    temp.Remove("local.db"); // an open would report that it is missing
    EXPECT_EQ(engine->LoadLivestockToSend(&out), 0);
    // Starts from non-zero values to show that a refused load still sets both records to zero, so
    // a caller cannot take old dates for new ones.
    CJobEngine::DateRecord sale{1, 2, 3, 4, 5, 6}, system{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(engine->LoadDateInfoToSend(&sale, &system), 0);
    EXPECT_EQ(Bytes(sale), std::vector<int>(6, 0));
    EXPECT_EQ(Bytes(system), std::vector<int>(6, 0));
    CJobEngine::ScaleInfoMap scales;
    // A real scale is in the map, so the 0 below comes from the missing setting and not from
    // having nothing to look up.
    scales["10.0.0.1"] = std::make_unique<_scaleinfo>();
    CJobEngine::CategoryMap categories;
    EXPECT_EQ(engine->LoadScaleCategories(scales, &categories), 0);
    // The streamed front() is evaluated only when the check fails, which is when the list has an
    // entry.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A record holds the year counted from 2000, month, day, hour, minute and second: 2031-12-31
// becomes 31, 12, 31. The sale date loses its time of day while the system date keeps it.
TEST_F(JobLivestock, DateRecords)
{
    struct Case {
        const char* name;
        const char* rows;
        int result;
        std::vector<int> sale;
        std::vector<int> system;
    };
    // The result is 1 both for one waiting row and for two, so it tells that something was loaded,
    // not how many rows were read.
    const Case cases[] = {
        {"one row",
         "(1, '2024-03-05 00:00:00', '2024-03-05 14:07:09', 1)",
         1,
         {24, 3, 5, 0, 0, 0},
         {24, 3, 5, 14, 7, 9}},
        {"sale date with a time",
         "(1, '2031-12-31 23:59:58', '2000-01-01 00:00:00', 1)",
         1,
         {31, 12, 31, 0, 0, 0},
         {0, 1, 1, 0, 0, 0}},
        {"the last row wins",
         "(1, '2024-03-05', '2024-03-05 14:07:09', 1), (1, '2024-04-06', '2024-04-06 01:02:03', 1)",
         1,
         {24, 4, 6, 0, 0, 0},
         {24, 4, 6, 1, 2, 3}},
        {"a missing value leaves the record",
         "(1, NULL, '2024-03-05 14:07:09', 1)",
         1,
         {0, 0, 0, 0, 0, 0},
         {24, 3, 5, 14, 7, 9}},
        {"sent already",
         "(1, '2024-03-05', '2024-03-05 14:07:09', 4)",
         0,
         {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        temp.Remove("local.db");
        Make(std::string(kOthers) + "INSERT INTO DATE_INFO VALUES " + c.rows + ";");
        // The nines make it visible that the records are zeroed before reading: a NULL sale date
        // and a row already sent both give zeros, not nines.
        CJobEngine::DateRecord sale{9, 9, 9, 9, 9, 9}, system{9, 9, 9, 9, 9, 9};
        EXPECT_EQ(engine->LoadDateInfoToSend(&sale, &system), c.result);
        EXPECT_EQ(Bytes(sale), c.sale);
        EXPECT_EQ(Bytes(system), c.system);
    }
}

TEST_F(JobLivestock, CategoryTextsPerScale)
{
    // The first scale has two rows whose texts are joined in row order to six. The NULL in the
    // second scale stays as an empty text, which keeps the 9 in third place.
    Make(std::string(kOthers) +
         "INSERT INTO TbScale_Category VALUES ('10.0.0.1', 1, 2, 3), ('10.0.0.2', 7, NULL, 9), "
         "('10.0.0.1', 4, 5, 6), ('10.0.0.''3', 8, 8, 8);");
    CJobEngine::ScaleInfoMap scales;
    scales["10.0.0.1"] = std::make_unique<_scaleinfo>();
    scales["10.0.0.2"] = std::make_unique<_scaleinfo>();
    scales["10.0.0.4"] = std::make_unique<_scaleinfo>();  // no rows: left out
    scales["10.0.0.5"] = nullptr;                         // no scale: skipped
    scales["10.0.0.'3"] = std::make_unique<_scaleinfo>(); // a quote in the address is a text
    CJobEngine::CategoryMap out = {{"old", {"x"}}};
    // Counts scales that got texts, not rows: four rows belong to three scales. The old entry is
    // gone afterwards.
    EXPECT_EQ(engine->LoadScaleCategories(scales, &out), 3);
    const CJobEngine::CategoryMap want = {{"10.0.0.1", {"1", "2", "3", "4", "5", "6"}},
                                          {"10.0.0.2", {"7", "", "9"}},
                                          {"10.0.0.'3", {"8", "8", "8"}}};
    EXPECT_EQ(out, want);
    EXPECT_TRUE(errors.empty());

    // Unlike a normal load, this one leaves the output as it was, so the previous map must still
    // be there.
    EXPECT_EQ(engine->LoadScaleCategories({}, &out), 0); // an empty scale map: nothing happens
    EXPECT_EQ(out, want);
    EXPECT_EQ(CJobEngine::FreeCategoryMap(&out), 1);
    EXPECT_TRUE(out.empty());
}

TEST_F(JobLivestock, MarksOfRowsSent)
{
    // All three slots start as waiting, so whatever is still 1 later was left alone by the mark.
    Make(std::string(kLivestock) + kOthers +
         "INSERT INTO LIVESTOCK (LS_INDEX, LS_TRANSMITSTATE) VALUES (5, 1), (12, 1), (13, 1);"
         "INSERT INTO DATE_INFO VALUES (1, '2024-03-05', '2024-03-05 14:07:09', 1), (2, NULL, NULL, 1);");
    CJobEngine::RecordArray rows;
    ASSERT_EQ(engine->LoadLivestockToSend(&rows), 3);
    // Only the rows handed in are marked; a first text that is no number names no slot.
    const CJobEngine::RecordArray marked = {{"12"}, {" 5 "}, {"13; delete from LIVESTOCK"}, {}};
    // The result is 1 although two of the four entries are skipped. Blanks around a number are
    // accepted, so " 5 " marks slot 5, while the text beginning with 13 is refused as a whole and
    // leaves slot 13 in state 1.
    EXPECT_EQ(engine->MarkLivestockSent(marked), 1);
    EXPECT_EQ(Rows("SELECT LS_INDEX, LS_TRANSMITSTATE FROM LIVESTOCK ORDER BY LS_INDEX"),
              (std::vector<std::string>{"5|4", "12|4", "13|1"}));
    // Closes the loop between mark and load: state 4 is what the loader passes over, so just slot
    // 13 is still waiting.
    EXPECT_EQ(engine->LoadLivestockToSend(&rows), 1);
    EXPECT_EQ(Joined(rows.front()).substr(0, 3), "13|");
    EXPECT_EQ(CJobEngine::FreeRecordArray(&rows), 1);
    EXPECT_TRUE(rows.empty());

    // The return value is 0 even though a row is marked, so the table has to be read to see the
    // effect. The mark reaches DATE_INDEX 1 and leaves index 2 waiting.
    EXPECT_EQ(engine->MarkDateInfoSent(), 0);
    EXPECT_EQ(Rows("SELECT DATE_INDEX, SEND_FLAG FROM DATE_INFO ORDER BY DATE_INDEX"),
              (std::vector<std::string>{"1|4", "2|1"}));

    // A database that does not open.
    temp.Remove("local.db");
    EXPECT_EQ(engine->MarkLivestockSent(marked), 0);
    EXPECT_FALSE(errors.empty());
}

} // namespace
