// The job services the definition engine and the data manager use: file paths, daily log names,
// the current item, value formatting by field and user-data formats, value tables, statements
// from query defines, column values and the message pump hook.
#include "tests/scheduler/SchedulerCorpus.h"

#include "platform/Ini.h"

namespace {

using JobServices = corpus::Loaded;

TEST_F(JobServices, MakeFilePathByKind)
{
    ASSERT_EQ(result, 1);
    const std::string work = folder.Program();
    struct Case {
        const char* folder;
        const char* file;
        int kind;
        std::string expected;
    };
    // A folder with a drive letter counts as absolute: the drive is dropped, backslashes are
    // turned and the kind plays no part. Other folders go under the program folder. Kinds 0 and 3
    // then add the country UN, kind 6 adds UN/Resource, and 9, 11, 15 and 16 add nothing.
    const Case cases[] = {
        {"D:/data", "a.txt", 2, "/data/a.txt"},
        {"D:\\data", "a.txt", 1, "/data/a.txt"},
        {"Log", "", 9, work + "/Log"},
        {"", "x.def", 0, work + "/UN/x.def"},
        {"Config", "x.def", 0, work + "/Config/UN/x.def"},
        {"Config", "x.def", 6, work + "/Config/UN/Resource/x.def"},
        {"Config", "x.def", 15, work + "/Config/x.def"},
        {"Config", "x.def", 16, work + "/Config/x.def"},
        {"Config", "x.def", 3, work + "/Config/UN/x.def"},
        {"Config\\Sub", "y", 11, work + "/Config/Sub/y"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(info.MakeFilePath(out, c.folder, c.file, c.kind, 0), 1) << c.folder << c.kind;
        EXPECT_EQ(out, c.expected) << c.folder << " kind " << c.kind;
    }
    // The last argument decides how a missing file is treated. With 1 the call fails and leaves
    // the output alone, which the preset text proves; with 2 it still returns the path, as 0 does
    // in the table above.
    std::string out = "unchanged";
    EXPECT_EQ(info.MakeFilePath(out, "Config", "none.def", 0, 1), 0);
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(info.MakeFilePath(out, "Config", "none.def", 0, 2), 1);
    EXPECT_EQ(out, work + "/Config/UN/none.def");
    EXPECT_EQ(info.MakeFilePath(out, "config", "CAPTION.DEF", 0, 1), 1);
    EXPECT_EQ(out, work + "/Config/UN/caption.def"); // the spelling on disk

    // The country is part of the path, so a new COUNTRY in the configuration must move the result
    // from UN to KR.
    std::string cfg = corpus::kConfig;
    cfg.replace(cfg.find("COUNTRY=UN"), 10, "COUNTRY=KR");
    folder.Write("Config/Scheduler.cfg", cfg);
    // The parsed file is cached. Without this call ReadEnvironment could still see the old
    // country.
    plat::Ini::ClearCache();
    ASSERT_EQ(info.ReadEnvironment(""), 1);
    EXPECT_EQ(info.MakeFilePath(out, "Res", "f", 6, 0), 1);
    EXPECT_EQ(out, work + "/Res/KR/Resource/f");
}

TEST_F(JobServices, LogFilePathOfToday)
{
    ASSERT_EQ(result, 1);
    plat::FakeClock clock(plat::DateTime(2011, 3, 5, 12, 0, 0));
    // The date is written as two digits each for year, month and day, so 5 March 2011 becomes
    // 110305, and it goes in front of the extension.
    EXPECT_EQ(info.GetLogFilePath(13), folder.Program() + "/Log/trans-110305.log");
    EXPECT_EQ(info.GetLogFilePath(12), folder.Program() + "/Log/-110305comm"); // no dot: date in front
    EXPECT_EQ(info.GetLogFilePath(14), "");                                    // no name
    EXPECT_EQ(info.GetLogFilePath(15), "");
    // The name is worked out again on every call: after the clock moves, the same kind gives
    // 101231.
    clock.Set(plat::DateTime(2010, 12, 31, 0, 0, 0));
    EXPECT_EQ(info.GetLogFilePath(13), folder.Program() + "/Log/trans-101231.log");
}

TEST_F(JobServices, CurrentItem)
{
    EXPECT_EQ(info.GetCurrentItem(), "");
    EXPECT_EQ(info.SetCurrentItem("Apples", "second", 7), 6);
    EXPECT_EQ(info.GetCurrentItem(), "Apples");
    // GetCurrentItem returns the first text; the second text and the number are read from the
    // program settings.
    EXPECT_EQ(info.GetProgramSetting().currentItem2, "second");
    EXPECT_EQ(info.GetProgramSetting().currentItemNumber, 7);
}

TEST_F(JobServices, FormatFieldValue)
{
    ASSERT_EQ(result, 1);
    struct Case {
        int32_t id;
        const char* value;
        const char* expected;
    };
    // The ids 204001 to 204006 take one part out of a full date and time. Text without the time
    // does not count as a date, so even the day of "2011-03-05" is "00", and the year of "2011" is
    // "0000". 420001 takes up to four characters from the third on: "ABCDEFGH" gives "CDEF",
    // "ABCD" gives "CD" and "AB" nothing. 420002 goes through a value table with the default
    // "Other", but an empty value stays empty.
    const Case cases[] = {
        {204001, "2011-03-05 14:07:09", "2011"},
        {204002, "2011-03-05 14:07:09", "03"},
        {204003, "2011-03-05 14:07:09", "05"},
        {204004, "2011-03-05 14:07:09", "14"},
        {204005, "2011-03-05 14:07:09", "07"},
        {204006, "2011-03-05 14:07:09", "09"},
        {204003, "2011-03-05", "00"},
        {204001, "2011", "0000"},
        {420001, "ABCDEFGH", "CDEF"},
        {420001, "ABCD", "CD"},
        {420001, "AB", ""},
        {420002, "A", "Apple"},
        {420002, "B", "Other"},
        {420002, "", ""},
        {420003, "ignored", "9"},
        {0, "", ""},
        {0, "x", ""},
        {401001, "x", ""}, // not a user-data format
    };
    for (const Case& c : cases)
        EXPECT_EQ(info.FormatFieldValue(c.id, c.value), c.expected) << c.id << " " << c.value;
}

TEST_F(JobServices, ValueTables)
{
    ASSERT_EQ(result, 1);
    EXPECT_EQ(info.MapValueByTable(421001, "", "A"), "Apple");
    EXPECT_EQ(info.MapValueByTable(0, "DT_MT_FRUIT", "B"), "Other");
    // A table may be named by id or by name; with both the result is empty, though either alone
    // would find it.
    EXPECT_EQ(info.MapValueByTable(421001, "DT_MT_FRUIT", "A"), "");
    // An empty value is answered before the default applies, so this is not "Other".
    EXPECT_EQ(info.MapValueByTable(421001, "", ""), "");
    // An unknown table gives an empty text and does not hand the value back, unlike a known table
    // without a default, below.
    EXPECT_EQ(info.MapValueByTable(421099, "", "Q"), "");
    info.GetDefineTable().ParseRecord(
        {"DT", "MT", "421002", "0", "0", "0", "0", "DT_MT_NODEFAULT", "231022", "0", "0", "0", "A", "Apple"});
    // This table maps A and has no default, so a value it does not know comes back unchanged.
    EXPECT_EQ(info.MapValueByTable(421002, "", "B"), "B");
}

TEST_F(JobServices, DefaultValuesAndColumnTypes)
{
    ASSERT_EQ(result, 1);
    struct Case {
        int32_t id;
        const char* name;
        const char* expected;
    };
    // Date parts default to zeros in their full width, four for the year and two for the hour.
    // Other columns give the default of their field format as text, so the number 7 of 401003
    // becomes "7".
    const Case cases[] = {{204001, "", "0000"}, {204004, "", "00"},     {401003, "", "7"},
                          {204009, "", "abc"},  {204044, "", ""},       {204043, "", "3"},
                          {0, "", ""},          {0, "DT_COL_DAY", "7"}, {401004, "", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(info.GetDefaultFieldValue(c.id, c.name), c.expected) << c.id << c.name;
    EXPECT_EQ(info.GetColumnType(401003), 'W');
    EXPECT_EQ(info.GetColumnType(204044), 'F');
    // The zero character means that the column has no type letter, or that no column was found.
    EXPECT_EQ(info.GetColumnType(401004), '\0');
    EXPECT_EQ(info.GetColumnType(0), '\0');

    _fielditem* column = nullptr;
    EXPECT_TRUE(info.GetColumnDefine(401002, "", column));
    EXPECT_EQ(column->format.width, 2);
    EXPECT_TRUE(info.GetColumnDefine(0, "DT_COL_YEAR", column));
    EXPECT_EQ(column->id, 401001);
    // Being found does not imply a type: GetColumnType returned no letter for this same id above.
    EXPECT_TRUE(info.GetColumnDefine(401004, "", column)); // a plain column
    EXPECT_FALSE(info.GetColumnDefine(0, "", column));
    EXPECT_FALSE(info.GetColumnDefine(414010, "", column));
    EXPECT_FALSE(info.GetColumnDefine(401999, "", column));
}

TEST_F(JobServices, FormatColumnValueByTypeLetter)
{
    ASSERT_EQ(result, 1);
    struct Case {
        int32_t column;
        const char* value;
        const char* pattern;
        const char* expected;
    };
    // The conversion in the pattern has to suit the column type. %d on a text column or %s on a
    // number gives an empty result instead of a wrongly read argument. A number is read up to the
    // first other character, so "12abc" is 12. A pattern without a conversion comes back as it is,
    // and %% does not count as one.
    const Case cases[] = {
        {204044, "2.5", "%.2f", "2.50"},
        {204043, "12abc", "%d", "12"},
        {204009, "text", "'%s'", "'text'"},
        {401004, "x", "%s", ""},
        {204043, "5", "%s", ""},
        {204009, "x", "%d", ""},
        {204043, "5", "no conversion", "no conversion"},
        {204009, "x", "100%% %s", "100% x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(info.FormatColumnValue(c.column, c.value, c.pattern), c.expected) << c.pattern;
}

TEST_F(JobServices, QueryTextFromAQueryDefine)
{
    ASSERT_EQ(result, 1);
    const std::string head = "SELECT STORE_NO, STORE_NAME, STORE_CODE FROM STORE WHERE ";
    // Values fill the open places of the define in order. The quotes around S01 belong to the
    // define's pattern, and a quote inside a value is doubled, as in O'Brien below.
    EXPECT_EQ(info.MakeQueryText({"S01"}, 413022, ""), head + "STORE_CODE = 'S01'");
    EXPECT_EQ(info.MakeQueryText({"S01", "xy"}, 0, "DT_LQ_STORE"), head + "STORE_CODE = 'S01'xy");
    EXPECT_EQ(info.MakeQueryText({"O'Brien"}, 413022, ""), head + "STORE_CODE = 'O''Brien'");
    EXPECT_EQ(info.MakeQueryText({}, 413022, ""), head);
    // 414010 is a define, but a line layout and not a query, so no statement is made.
    EXPECT_EQ(info.MakeQueryText({"S01"}, 414010, ""), "");
    EXPECT_EQ(info.MakeQueryText({"S01"}, 413022, "DT_LQ_STORE"), "");

    // A define with a number column: its %d pattern has no quotes, so 12 goes in bare. The texts X
    // and Y after END do not reach the statement.
    info.GetDefineTable().ParseRecord(
        {"DT", "LQ", "413001", "0",      "0",      "DT_LQ_PLU", "SELECT * FROM PLU_DATA WHERE ",
         "0",  "0",  "0",      "0",      "FIX",    "",          "",
         "%d", "0",  "410001", "401003", "0",      "IN",        "ID002",
         "",   "%s", "0",      "0",      "401003", "0",         "END",
         "X",  "Y"});
    EXPECT_EQ(info.MakeQueryText({"12"}, 413001, ""), "SELECT * FROM PLU_DATA WHERE ID002 = 12");
}

// A pattern's precision cuts the value before its quotes are doubled, so that a cut never leaves
// half of a doubled quote behind to end the literal early.
TEST_F(JobServices, QueryTextCutsTheValueBeforeDoublingItsQuotes)
{
    ASSERT_EQ(result, 1);
    struct Case {
        const char* pattern;
        const char* value;
        const char* expected;
    };
    // With '%.4s' the value ABC'D is cut to ABC' and then doubled to ABC'', which gives 'ABC'''.
    // Doubling first would make ABC''D, and the cut would leave a single quote that closes the
    // literal too soon. With '%-6.4s' the value A'B'C is cut to A'B', padded with two blanks to
    // six characters and only then doubled.
    const Case cases[] = {
        {"'%.4s'", "ABC'D", "CODE = 'ABC'''"},         {"'%.3s'", "ABC'D", "CODE = 'ABC'"},
        {"'%.5s'", "ABC'D", "CODE = 'ABC''D'"},        {"'%.1s'", "'''", "CODE = ''''"},
        {"'%-6.4s'", "A'B'C", "CODE = 'A''B''  '"}, // padded to the width of the value, not of the literal
        {"'%s'", "O'Brien's", "CODE = 'O''Brien''s'"}, {"'%c'", "'", "CODE = ''''"},
    };
    // Each case gets its own id, because the record index keeps the first record of an id and
    // refuses a second.
    int32_t id = 413900;
    for (const Case& c : cases) {
        const std::string name = "DT_LQ_CUT" + std::to_string(id);
        info.GetDefineTable().ParseRecord({"DT", "LQ", std::to_string(id), "0", "0", name, c.pattern, "0",
                                           "410001", "204009", "0", "IN", "CODE", ""});
        const std::string sql = info.MakeQueryText({c.value}, id, "");
        EXPECT_EQ(sql, c.expected) << c.pattern << " " << c.value;
        // Whatever the cut, the literal is closed: its quotes come in pairs.
        EXPECT_EQ(std::count(sql.begin(), sql.end(), '\'') % 2, 0) << sql;
        ++id;
    }
}

TEST_F(JobServices, QueryParametersTakeTheStoreCode)
{
    ASSERT_EQ(result, 1);
    // The old entry shows that the list is replaced, not extended as SplitDelimited does with its
    // output.
    std::vector<std::string> params{"old"};
    EXPECT_EQ(info.GetQueryParams(413022, params), 2);
    EXPECT_EQ(params, (std::vector<std::string>{"", ""})); // the store record is empty at first
    EXPECT_EQ(info.GetQueryParams(0, params), 0);
    EXPECT_EQ(info.GetQueryParams(413099, params), 0);
    // An unknown define returns 0 and also clears the list, so no parameters of an earlier query
    // remain.
    EXPECT_TRUE(params.empty());
}

TEST_F(JobServices, PumpMessagesRunsTheInstalledHook)
{
    ASSERT_EQ(result, 1);
    EXPECT_EQ(CSchedulerInfo::PumpMessages(), 0);
    int calls = 0;
    // What the hook returns is handed through by PumpMessages, so the first call gives 1. Without
    // a hook the result is 0.
    CSchedulerInfo::SetPumpHook([&calls] { return ++calls; });
    EXPECT_EQ(CSchedulerInfo::PumpMessages(), 1);
    info.MakeQueryText({"S01"}, 413022, "");
    // One of the seven calls was the direct one above, so building the statement made six.
    EXPECT_EQ(calls, 7); // one per item of the query define
    // The hook is static and refers to a local variable. It must be removed before the test ends,
    // or a later pump would use a counter that no longer exists.
    CSchedulerInfo::SetPumpHook({});
    EXPECT_EQ(CSchedulerInfo::PumpMessages(), 0);
}

TEST_F(JobServices, StoreInfoLoadsOnlyInModeTwo)
{
    ASSERT_EQ(result, 1);
    // The connection names a database that does not exist, so mode 2 has nothing to load either.
    // All four modes return 0 and leave the store record blank.
    ASSERT_TRUE(info.SetPropertyString(
        0, 0, 301038, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + folder.Path("none.mdb") + ";"));
    for (int mode : {0, 1, 3, 2}) {
        EXPECT_EQ(info.LoadStoreInfo(mode), 0);
        EXPECT_EQ(info.GetStoreInfo().number, 0) << mode;
        EXPECT_EQ(info.GetStoreInfo().storeCode[0], '\0') << mode;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.Path("none.mdb"))); // never created
}

class StatusRecorder : public ISchedulerStatusSink {
public:
    void SetPaneText(int pane, const std::string& text) override
    {
        // Pane and text are joined into one string, so a single comparison covers both: pane 0
        // with "working" is "0working".
        texts.push_back(std::to_string(pane) + text);
    }
    std::vector<std::string> texts;
};

TEST_F(JobServices, StatusTextsGoToTheSinkWhenOneIsSet)
{
    // The sink lives on the stack and is passed as a plain pointer, so it has to be detached with
    // nullptr before it goes away. Texts sent while no sink is set are dropped, not kept for the
    // next one.
    StatusRecorder sink;
    info.SetStatusText(0, "before");
    EXPECT_EQ(info.SetStatusBar(&sink), 1);
    info.SetStatusText(0, "working");
    EXPECT_EQ(info.SetStatusBar(nullptr), 1);
    info.SetStatusText(0, "after");
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"0working"}));
    EXPECT_EQ(info.IsBusy(), 0);
    info.SetBusy();
    EXPECT_EQ(info.IsBusy(), 1);
    info.ClearBusy();
    EXPECT_EQ(info.IsBusy(), 0);
}

} // namespace
