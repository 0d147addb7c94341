// Import of received files: the fixed statements of every KIND and operation, date texts, the row
// reader's line ends, the order of received files, statements from a query define with a repeat
// block, the import itself into SQLite (again: updates, and no row stored twice), blank rows and
// NUL bytes, refused rows, files moved or left, converted copies, and the import with each
// database write failing in turn.
#include "tests/scheduler/job/ImportFixture.h"

#include "common/scheduler/job/ReceivedText.h"

#include "platform/SafeFormat.h"
#include "tests/support/FaultLoop.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using jobtest::ImportTest;

constexpr int kItems = CJobEngine::kKindItems;
constexpr int kInd = CJobEngine::kKindIndividuals;
constexpr int kLot = CJobEngine::kKindLots;
constexpr int kWgt = CJobEngine::kKindWeights;
constexpr int kDates = CJobEngine::kKindSaleDates;

const std::vector<std::string> kItemRow = {"123",  "45", "10", "Apple", "0", "1", "5",
                                           "1500", "a",  "b",  "2",     "3", "7", "x"};
const std::vector<std::string> kIndRow = {"KR001",    "2",  "20200115", "2",     "1",        "House's",
                                          "20240101", "ok", "1++",      "Brand", "Feed",     "None",
                                          "Hall",     "2",  "1",        "Own1",  "Gd1",      "20200201",
                                          "Farm1",    "2",  "Own2",     "Gd2",   "20210301", "Farm2"};
const std::vector<std::string> kLotRow = {"LOT01", "3", "9", "1+", "Loin", "2", "KR001", "KR002"};
const std::vector<std::string> kWgtRow = {"7", "2", "KR0001", "12.5", "1", "20240102"};
const std::vector<std::string> kDateRow = {"240102", "20240102030405"};

struct QueryCase {
    int kind;
    int op;
    std::vector<std::string> fields;
    int remain;
    std::string sql;
};

TEST_F(ImportTest, FixedStatementsOfEveryKindAndOperation)
{
    LoadImport();
    const std::string indColumns =
        "insert into LIVESTOCK (LS_INDIVIDUALNO, LS_CATEGORY1, LS_BIRTHDAY, LS_BREED, LS_SEX, "
        "LS_SLAUGHTHOUSE, "
        "LS_SLAUGHTDATE, LS_SLAUGHTRESULT, LS_GRADETEXT, LS_BRANDNAME, LS_FEED, LS_DRUGS, LS_CUTTINGHALL, "
        "LS_MOVECOUNT";
    std::vector<std::string> noMoves(kIndRow.begin(), kIndRow.begin() + 14);
    noMoves[13] = "0";
    noMoves[3] = "9";
    const std::vector<QueryCase> cases = {
        // items
        {kItems, 241067, kItemRow, 0,
         "insert into PLU_DATA (ID001, ID002, ID111, ID011, ID010, ID115, ID004, ID051, ID006, ID031, ID092, "
         "ID016, "
         "ID019, ID015, ID030, ID114) values (1, 123, 45, 10, 'Apple', 3, 1, 5, 1500, 'a', 'b', 2, 3, 7, "
         "'x', 1);"},
        {kItems, 241076, kItemRow, 0,
         "update PLU_DATA set ID001 = 1, ID002 = 123, ID111 = 45, ID011 = 10, ID010 = 'Apple', ID115 = 3, "
         "ID004 = 1, "
         "ID051 = 5, ID006 = 1500, ID031 = 'a', ID092 = 'b', ID016 = 2, ID019 = 3, ID015 = 7, ID030 = 'x', "
         "ID114 = 1 where ID001 = 1 and ID002 = 123;"},
        {kItems, 241075, kItemRow, 0, "select * from PLU_DATA where ID001 = 1 and ID002 = 123;"},
        {kItems, 241068, {}, 0, "select * from PLU_DATA;"},
        {kItems, 241070, {}, 0, "delete from PLU_DATA;"},
        {kItems, 241077, kItemRow, 0, ""},
        // individuals: two move groups, a name holding a quote, breed 2
        {kInd, 241067, kIndRow, 0,
         indColumns + ", LS_MOVEINFO_NO1, LS_MOVEINFO_OWNER1, LS_MOVEINFO_GUIDE1, LS_MOVEINFO_DATE1, "
                      "LS_MOVEINFO_FARM1, "
                      "LS_MOVEINFO_NO2, LS_MOVEINFO_OWNER2, LS_MOVEINFO_GUIDE2, LS_MOVEINFO_DATE2, "
                      "LS_MOVEINFO_FARM2) values "
                      "('KR001', 2, #2020-01-15 00:00:00#, '2.육우', 1, 'House''s', #2024-01-01 00:00:00#, "
                      "'ok', '1++', "
                      "'Brand', 'Feed', 'None', 'Hall', 2, 1, 'Own1', 'Gd1', #2020-02-01 00:00:00#, 'Farm1', "
                      "2, 'Own2', "
                      "'Gd2', #2021-03-01 00:00:00#, 'Farm2');"},
        {kInd, 241067, noMoves, 0,
         indColumns +
             ") values ('KR001', 2, #2020-01-15 00:00:00#, '', 1, 'House''s', #2024-01-01 00:00:00#, "
             "'ok', '1++', 'Brand', 'Feed', 'None', 'Hall', 0);"},
        {kInd, 241076, kIndRow, 0,
         "update LIVESTOCK set LS_INDIVIDUALNO = 'KR001', LS_CATEGORY1 = 2, LS_BIRTHDAY =  #2020-01-15 "
         "00:00:00#, "
         "LS_BREED = '2.육우', LS_SEX = 1, LS_SLAUGHTHOUSE = 'House''s', LS_SLAUGHTDATE = #2024-01-01 "
         "00:00:00#, "
         "LS_SLAUGHTRESULT = 'ok', LS_GRADETEXT = '1++', LS_BRANDNAME = 'Brand', LS_FEED = 'Feed', "
         "LS_DRUGS = 'None', LS_CUTTINGHALL = 'Hall', LS_MOVECOUNT = 2, LS_MOVEINFO_NO1 = 1, "
         "LS_MOVEINFO_OWNER1 = 'Own1', LS_MOVEINFO_GUIDE1 = 'Gd1', LS_MOVEINFO_DATE1 = #2020-02-01 "
         "00:00:00#, "
         "LS_MOVEINFO_FARM1 = 'Farm1', LS_MOVEINFO_NO2 = 2, LS_MOVEINFO_OWNER2 = 'Own2', LS_MOVEINFO_GUIDE2 "
         "= "
         "'Gd2', LS_MOVEINFO_DATE2 = #2021-03-01 00:00:00#, LS_MOVEINFO_FARM2 = 'Farm2' where "
         "LS_INDIVIDUALNO = "
         "'KR001';"},
        {kInd, 241075, kIndRow, 0, "select *  from LIVESTOCK where LS_INDIVIDUALNO = 'KR001';"},
        {kInd, 241068, {}, 0, "select * from LIVESTOCK"},
        {kInd, 241070, {}, 0, "delete from LIVESTOCK"},
        {kInd, 241077, kIndRow, 0, "delete from LIVESTOCK where LS_INDIVIDUALNO = 'KR001';"},
        // lots: breed 9 gives an empty breed
        {kLot, 241067, kLotRow, 0,
         "insert into LIVESTOCK (LS_INDIVIDUALNO, LS_CATEGORY1, LS_BREED, LS_GRADETEXT, LS_LOT_PART, "
         "LS_LOT_INDIVIDUALCOUNT, LS_LOT_INDIVIDUALNO1, LS_LOT_INDIVIDUALNO2, LS_TYPE) values ('LOT01', 3, "
         "'', "
         "'1+', 'Loin', 2, 'KR001', 'KR002', 1);"},
        {kLot, 241076, kLotRow, 0,
         "update LIVESTOCK set LS_INDIVIDUALNO = 'LOT01', LS_CATEGORY1 = 3, LS_BREED = '', LS_GRADETEXT = "
         "'1+', "
         "LS_LOT_PART = 'Loin', LS_LOT_INDIVIDUALCOUNT = 2, LS_LOT_INDIVIDUALNO1 = 'KR001', "
         "LS_LOT_INDIVIDUALNO2 = "
         "'KR002', LS_TYPE = 1 where LS_INDIVIDUALNO = 'LOT01';"},
        {kLot, 241075, kLotRow, 0, "select * from LIVESTOCK where LS_INDIVIDUALNO = 'LOT01';"},
        {kLot, 241068, {}, 0, "select * from LIVESTOCK;"},
        {kLot, 241070, {}, 0, "delete from LIVESTOCK"},
        {kLot, 241077, kLotRow, 0, "delete from LIVESTOCK where LS_INDIVIDUALNO = 'LOT01';"},
        // weights: 12.5 kg is 12500 g; an update adds the remaining weight
        {kWgt, 241067, kWgtRow, 0,
         "insert into LIVESTOCK (LS_INDEX, LS_CATEGORY1, LS_INDIVIDUALNO, LS_WEIGHT, LS_REMAIN_WEIGHT, "
         "LS_WORKSTATE, LS_REGISTDATE, LS_TRANSMITSTATE) values (7, 2, 'KR0001', 12500, 12500, 1, "
         "#2024-01-02 00:00:00#, 1);"},
        {kWgt, 241076, kWgtRow, 300,
         "update LIVESTOCK set LS_INDEX = 7, LS_CATEGORY1 = 2, LS_INDIVIDUALNO = 'KR0001', LS_WEIGHT = "
         "12800, "
         "LS_REMAIN_WEIGHT = 12800, LS_WORKSTATE =1, LS_REGISTDATE =  #2024-01-02 00:00:00#, "
         "LS_TRANSMITSTATE = 1 "
         "where LS_INDEX = 7;"},
        {kWgt, 241075, kWgtRow, 0, "select * from LIVESTOCK where LS_INDEX = 7;"},
        {kWgt, 241068, {}, 0, "select * from LIVESTOCK;"},
        {kWgt, 241070, {}, 0, "delete from LIVESTOCK"},
        {kWgt, 241077, kWgtRow, 0, "delete from LIVESTOCK where LS_INDEX = 7;"},
        // sale dates
        {kDates, 241067, kDateRow, 0,
         "insert into DATE_INFO (DATE_INDEX, SALE_DATE, SYSTEM_DATE, SEND_FLAG ) values (1, #2024-01-02 "
         "00:00:00#,"
         "#2024-01-02 03:04:05#,1); "},
        {kDates, 241076, kDateRow, 0,
         "update DATE_INFO set SALE_DATE =  #2024-01-02 00:00:00#, SYSTEM_DATE =  #2024-01-02 03:04:05#,  "
         "SEND_FLAG = 1  where DATE_INDEX = 1;"},
        {kDates, 241075, kDateRow, 0, "select *  from DATE_INFO "},
        {kDates, 241068, {}, 0, ""},
        {kDates, 241070, {}, 0, ""},
        {kDates, 241077, kDateRow, 0, "delete from DATE_INFO ;"},
        // no statement: an END row, an unknown operation or KIND, insert without fields
        {kItems, 241067, {"END", "1"}, 0, ""},
        {kWgt, 241069, kWgtRow, 0, ""},
        {410002, 241068, {}, 0, ""},
        {kItems, 241067, {}, 0, ""},
    };
    for (const QueryCase& c : cases)
        EXPECT_EQ(engine->MakeImportQuery(c.fields, 0, c.kind, c.op, c.remain), c.sql)
            << c.kind << " " << c.op;
    // A statement variant other than 0 has no statements.
    EXPECT_EQ(engine->MakeImportQuery(kItemRow, 1, kItems, 241067, 0), "");
}

TEST_F(ImportTest, WeightTextsInGrams)
{
    LoadImport();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"12", "12000"}, {"12.3456", "12345"}, {"0.5", "500"}, {"12.", "12000"}, {"-1.25", "-1250"}};
    for (const auto& [kilograms, grams] : cases) {
        std::vector<std::string> row = kWgtRow;
        row[3] = kilograms;
        const std::string sql = engine->MakeImportQuery(row, 0, kWgt, 241067, 0);
        EXPECT_NE(sql.find("'KR0001', " + grams + ", " + grams + ", 1,"), std::string::npos)
            << kilograms << ": " << sql;
    }
}

// Rows that cannot be written are refused whole instead of giving broken or foreign statements.
TEST_F(ImportTest, RowsThatCannotBeWrittenGiveNoStatement)
{
    LoadImport();
    auto with = [](std::vector<std::string> row, std::size_t i, const std::string& v) {
        row[i] = v;
        return row;
    };
    std::vector<std::string> oneMoveMissing(kIndRow.begin(), kIndRow.end() - 5);
    std::vector<std::string> elevenMoves(kIndRow.begin(), kIndRow.begin() + 14);
    elevenMoves[13] = "11";
    for (int i = 0; i < 11; ++i)
        elevenMoves.insert(elevenMoves.end(), {"1", "o", "g", "20200101", "f"});
    std::vector<std::string> lotShort = kLotRow;
    lotShort.pop_back();
    std::vector<std::string> lotOf21 = {"LOT02", "1", "1", "1", "P", "21"};
    lotOf21.resize(6 + 21, "KR");
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {kItems, with(kItemRow, 0, "1; delete from PLU_DATA")},
        {kItems, with(kItemRow, 2, "10)")},
        {kItems, with(kItemRow, 7, "15x")},
        {kInd, with(kIndRow, 4, "1, LS_TYPE = 9")},
        {kInd, oneMoveMissing},
        {kInd, elevenMoves},
        {kInd, with(kIndRow, 13, "-1")},
        {kLot, lotShort},
        {kLot, with(kLotRow, 5, "x")},
        {kLot, lotOf21},
        {kWgt, with(kWgtRow, 0, "7 or 1=1")},
        {kWgt, with(kWgtRow, 3, "12,5kg")},
        {kWgt, with(kWgtRow, 3, "")},
        {kDates, {"240102"}},
    };
    for (const auto& [kind, row] : cases) {
        EXPECT_FALSE(CJobEngine::CheckImportRow(row, kind).empty())
            << kind << " " << ::testing::PrintToString(row);
        EXPECT_EQ(engine->MakeImportQuery(row, 0, kind, 241067, 0), "") << kind;
        EXPECT_EQ(engine->MakeImportQuery(row, 0, kind, 241076, 0), "") << kind;
    }
    EXPECT_EQ(engine->MakeImportQuery(with(kItemRow, 0, "1 or 1=1"), 0, kItems, 241075, 0), "");
    // Empty number fields read as 0, as the received files leave them.
    EXPECT_EQ(CJobEngine::CheckImportRow(with(kItemRow, 6, ""), kItems), "");
}

TEST_F(ImportTest, DateTextsByLength)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"240102", "2024-01-02 00:00:00"},       {"20240102", "2024-01-02 00:00:00"},
        {"240102030405", "2024-01-02 03:04:05"}, {"20240102030405", "2024-01-02 03:04:05"},
        {"2024-01-02", "1899-12-30 00:00:00"},   {"", "1899-12-30 00:00:00"},
        {"2401020", "1899-12-30 00:00:00"},      {"20241302", "1899-12-30 00:00:00"}, // month 13
        {"20230229", "1899-12-30 00:00:00"},
    };
    for (const auto& [text, date] : cases)
        EXPECT_EQ(CJobEngine::ParseDateText(text, 0).Format(), date) << text;
    EXPECT_EQ(CJobEngine::ParseDateText("2024-01-02 03:04:05", 1).Format(), "2024-01-02 03:04:05");
    EXPECT_EQ(CJobEngine::ParseDateText("20240102", 2).Format(), "1899-12-30 00:00:00");
}

TEST_F(ImportTest, RowReaderLineEnds)
{
    LoadImport();
    struct Case {
        std::string bytes;
        int first, last;
        std::vector<std::string> rows;
    };
    const std::string longRow(5000, 'x'); // beyond any fixed row buffer
    const std::vector<Case> cases = {
        {std::string("A\r\n\r\nB\r\n"), 1, 0, {"A", "B"}},
        {"A\n\nB\n", 1, 0, {"A", "", "B"}},
        {"A\r\rB\r", 1, 0, {"A", "", "B"}},
        {"A\n\rB\n\r", 1, 0, {"A", "B"}},
        {"A\r\nB", 1, 0, {"A", "B"}}, // the last row without a line end is a row
        {"A\r\nB\r\n", 1, 0, {"A", "B"}},
        {"1\n2\n3\n4\n5\n6\n", 3, 4, {"3", "4"}},
        {"1\n2\n3\n4\n5\n6\n", 3, 0, {"3", "4", "5", "6"}},
        {std::string("ab\0cd\nef\n", 9), 1, 0, {"ab", "ef"}},
        {longRow + "\r\n" + longRow, 1, 0, {longRow, longRow}},
        {"", 1, 0, {}},
    };
    for (const Case& c : cases) {
        const std::string path = QueueFile("ROWS.DAT", c.bytes);
        std::vector<std::string> rows{"stale"};
        EXPECT_EQ(engine->ReadFileRows(path, c.first, c.last, rows), static_cast<int>(c.rows.size()));
        EXPECT_EQ(rows, c.rows) << ::testing::PrintToString(c.bytes.substr(0, 20));
    }
    // A CR LF pair split across two read blocks is still one row end.
    const std::string block(64 * 1024 - 1, 'y');
    const std::string path = QueueFile("ROWS.DAT", block + "\r\nZ\r\n");
    std::vector<std::string> rows;
    EXPECT_EQ(engine->ReadFileRows(path, 1, 0, rows), 2);
    EXPECT_EQ(rows.back(), "Z");
    EXPECT_EQ(engine->ReadFileRows(temp.Path("program/Queue/NONE.DAT"), 1, 0, rows), 0);

    // The text-line reader gives the same rows of a CR LF file.
    QueueFile("LINES.DAT", "1\r\n2\r\n3\r\n4");
    EXPECT_EQ(engine->ReadFileLines(temp.Path("program/Queue/LINES.DAT"), 2, 0, rows), 3);
    EXPECT_EQ(rows, (std::vector<std::string>{"2", "3", "4"}));
}

TEST_F(ImportTest, ReceivedFilesOldestFirst)
{
    LoadImport();
    for (const char* name : {"WGT_B.DAT", "WGT_A.dat", "WGT_C.DAT", "ITEM1.DAT", "WGT_D.TXT"})
        QueueFile(name, "x");
    fileTimes["WGT_B.DAT"] = plat::DateTime(2024, 1, 2, 10, 0, 0);
    fileTimes["WGT_A.dat"] = plat::DateTime(2024, 1, 2, 11, 0, 0);
    fileTimes["WGT_C.DAT"] = plat::DateTime(2024, 1, 2, 9, 0, 0);
    fileTimes["ITEM1.DAT"] = plat::DateTime(2024, 1, 2, 9, 0, 0);
    std::vector<std::string> names;
    EXPECT_EQ(engine->FindReceivedFiles(names, "Queue", "WGT*", ".dat", 1), 3);
    EXPECT_EQ(names, (std::vector<std::string>{"WGT_C.DAT", "WGT_B.DAT", "WGT_A.dat"}));
    EXPECT_EQ(engine->FindReceivedFiles(names, "Queue", "WGT*", "x.DAT ", 2), 3);
    EXPECT_EQ(names, (std::vector<std::string>{"WGT_A.dat", "WGT_B.DAT", "WGT_C.DAT"}));
    EXPECT_EQ(engine->FindReceivedFiles(names, "Queue", "", "DAT", 0), 4); // listing order
    EXPECT_EQ(names, (std::vector<std::string>{"ITEM1.DAT", "WGT_A.dat", "WGT_B.DAT", "WGT_C.DAT"}));
    // Equal times keep the first in listing order.
    EXPECT_EQ(engine->FindReceivedFiles(names, "Queue", "", "DAT", 1), 4);
    EXPECT_EQ(names, (std::vector<std::string>{"ITEM1.DAT", "WGT_C.DAT", "WGT_B.DAT", "WGT_A.dat"}));
    EXPECT_EQ(engine->FindReceivedFiles(names, "Queue", "WGT*", "", 1), 0);
    EXPECT_EQ(engine->FindReceivedFiles(names, "NoSuchFolder", "WGT*", "DAT", 1), 0);

    QueueFile("IND1.DAT", "x");
    QueueFile("LOT1.DAT", "x");
    QueueFile("SDT1.DAT", "x");
    EXPECT_EQ(engine->ListReceivedLivestockFiles(names, ""), 5);
    EXPECT_EQ(names,
              (std::vector<std::string>{"IND1.DAT", "LOT1.DAT", "WGT_C.DAT", "WGT_B.DAT", "WGT_A.dat"}));
    EXPECT_EQ(engine->ListReceivedLivestockFiles(names, "TXT"), 1);
}

TEST_F(ImportTest, StatementFromAQueryDefineWithARepeatBlock)
{
    jobtest::DefinitionSet set = Definitions();
    set.defines += "\"DT\",\"L1\",402801,0,0,\"S\",20,0,0,0,0,\"\",\"\",\"DT_LS_TEXT\";\r\n"
                   "\"DT\",\"L1\",402802,0,0,\"L\",10,0,0,0,0,\"\",\"\",\"DT_LS_NUMBER\";\r\n"
                   // RPT (count 2, name pattern %d), IN P = text, END
                   "\"DT\",\"LQ\",413401,0,0,\"DT_LQ_RPT\","
                   "\"%d\",0,0,0,2,\"RPT\",\"\",\"\","
                   "\"%s\",0,410033,402801,0,\"IN\",\"P\",\"\","
                   "\"\",0,0,0,0,\"END\",\"\",\"\";\r\n"
                   // update ... set, a repeat of two, then a fixed piece: the trailing comma goes
                   "\"DT\",\"LQ\",413402,0,0,\"DT_LQ_UPDATE\","
                   "\"update T set %s\",0,0,0,0,\"FIX\",\"\",\" \","
                   "\"%d\",0,0,0,2,\"RPT\",\"\",\"\","
                   "\"'%s'\",0,410033,402801,0,\"IN\",\"NAME\",\"\","
                   "\"\",0,0,0,0,\"END\",\"\",\"\","
                   "\"%d\",0,410033,402802,0,\"IN\",\"N\",\"\","
                   "\"where K = %s\",0,0,0,0,\"FIX\",\"\",\"1\","
                   "\"\",0,410033,402802,0,\"OUT\",\"X\",\";\";\r\n"
                   // OUT and FIX 231016 inside a block
                   "\"DT\",\"LQ\",413403,0,0,\"DT_LQ_OUT\","
                   "\"select \",0,0,0,0,\"FIX\",\"\",\"\","
                   "\"_%d\",0,0,0,2,\"RPT\",\"\",\"\","
                   "\"\",0,410033,402801,0,\"OUT\",\"C\",\"\","
                   "\"%s\",0,410033,231016,0,\"FIX\",\"\",\"D\","
                   "\"\",0,0,0,0,\"END\",\"\",\"\","
                   "\"from T\",0,0,0,0,\"FIX\",\"\",\"\";\r\n";
    LoadImport(set);
    const CJobEngine::TextMap values = {{"402801", "x"}, {"402802", "12"}};
    EXPECT_EQ(engine->MakeQueryTextFromMap(values, 413401, ""), "P1 = x, P2 = x, ");
    EXPECT_EQ(engine->MakeQueryTextFromMap({{"402801", "O'Brien"}, {"402802", "12"}}, 413402, ""),
              "update T set  NAME1 = 'O''Brien', NAME2 = 'O''Brien', N = 12 where K = 1X;");
    EXPECT_EQ(engine->MakeQueryTextFromMap(values, 413403, ""), "select C_1, D_1, C_2, D_2  from T");
    // A column the map lacks gives nothing; an unknown define gives nothing.
    EXPECT_EQ(engine->MakeQueryTextFromMap({}, 413401, ""), "");
    EXPECT_EQ(engine->MakeQueryTextFromMap(values, 413499, ""), "");
}

TEST_F(ImportTest, StepQueriesOfAnImportDefinition)
{
    jobtest::DefinitionSet set = Definitions();
    set.defines += "\"DT\",\"FF\",415210,0,241125,\"DT_FF_STEPS\",241068,413001,0,0,241071,413002,0,0,"
                   "241067,413003,0,0,241069,413004,0,0,241070,413005,0,0,241071,413006,0,0;\r\n"
                   "\"DT\",\"FF\",417010,0,241125,\"DT_FF_OUTSIDE\",241071,413002,0,0;\r\n";
    LoadImport(set);
    int32_t all = 0, find = 0, insert = 0, update = 0, deleteAll = 0;
    EXPECT_EQ(engine->GetImportStepQueries(415210, "", &all, &find, &insert, &update, &deleteAll), 1);
    EXPECT_EQ((std::vector<int32_t>{all, find, insert, update, deleteAll}),
              (std::vector<int32_t>{413001, 413006, 413003, 413004, 413005})); // a later pair wins
    find = 0;
    EXPECT_EQ(engine->GetImportStepQueries(0, "DT_FF_STEPS", nullptr, &find, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(find, 413006);
    EXPECT_EQ(engine->GetImportStepQueries(415299, "", &all, &find, &insert, &update, &deleteAll), 0);
    EXPECT_EQ(engine->GetImportStepQueries(417010, "", &all, &find, &insert, &update, &deleteAll), 0);
    EXPECT_EQ(engine->GetImportStepQueries(0, "", &all, &find, &insert, &update, &deleteAll), 0);
}

// Items, individuals, lots, weights and dates into SQLite; item and date files are moved, the
// livestock files stay. Again: the items are updated, and the weights of the livestock files still
// there are not added once more (their rows are recorded as stored).
// A received file that is a link planted in the queue (to a file only the user may read) is not
// read: nothing of it is stored, and the log says why.
TEST_F(ImportTest, AReceivedFileThatIsALinkIsNotRead)
{
    LoadImport();
    const std::string victim = temp.Write("victim/ITEM.DAT", "123,45,10,Apple,0,1,5,1500,a,b,2,3,7,x\r\n");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    fs::create_directories(temp.Path("program/Queue"));
    fs::create_symlink(victim, temp.Path("program/Queue/ITEM1.DAT"));
    errors.clear();
    engine->ImportReceivedFiles();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM PLU_DATA"), std::vector<std::string>{"0"});
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
        return e.find("ITEM1.DAT\" is a link") != std::string::npos;
    })) << ::testing::PrintToString(errors);
    std::vector<std::string> rows;
    EXPECT_EQ(engine->ReadFileRows(temp.Path("program/Queue/ITEM1.DAT"), 1, 0, rows), 0);
    EXPECT_EQ(engine->ReadFileLines(temp.Path("program/Queue/ITEM1.DAT"), 1, 0, rows), 0);
    EXPECT_EQ(temp.Read("victim/ITEM.DAT"), "123,45,10,Apple,0,1,5,1500,a,b,2,3,7,x\r\n");
}

// A FIFO planted in the queue as a received file is refused and named, never waited on: another
// user's writer that would feed it rows gets no reader, and nothing of it is stored.
TEST_F(ImportTest, AReceivedFileThatIsAFifoIsNotWaitedOn)
{
    LoadImport();
    fs::create_directories(temp.Path("program/Queue"));
    const std::string fifo = temp.Path("program/Queue/ITEM1.DAT");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The import's look at the FIFO (opened without waiting, then closed) can let the writer's open
    // through and leave its write without a reader: that write fails (EPIPE), it does not end the test.
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    // The writer waits for a reader, gives it one row and closes.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        const std::string row = "123,45,10,Apple,0,1,5,1500,a,b,2,3,7,x\r\n";
        (void)!::write(fd, row.data(), row.size());
        ::close(fd);
    });
    errors.clear();
    engine->ImportReceivedFiles();
    // A reader of the test's own lets a writer still waiting go.
    const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (release >= 0)
        ::close(release);
    ::sigaction(SIGPIPE, &before, nullptr);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM PLU_DATA"), std::vector<std::string>{"0"});
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
        return e.find("ITEM1.DAT\" is not a regular file") != std::string::npos;
    })) << ::testing::PrintToString(errors);
}

TEST_F(ImportTest, ImportIntoTheLocalDatabaseAndAgain)
{
    LoadImport();
    QueueFile("ITEM1.DAT", "123,45,10,Apple,0,1,5,1500,a,b,2,3,7,x\r\n"
                           "124,45,10,O'Brien's pie,1,0,5,990,a,b,2,3,7,y"); // no line end after the last row
    QueueFile("IND1.DAT", "KR001,2,20200115,2,1,House's,20240101,ok,1++,Brand,Feed,None,Hall,1,"
                          "1,Own1,Gd1,20200201,Farm1\r\nEND\r\n");
    QueueFile("LOT1.DAT", "LOT01,3,1,1+,Loin,2,KR001,KR002\r\n");
    // A weight file's END row ends its data; it is no row too short (which would stop the file).
    QueueFile("WGT1.DAT", "7,2,KR0001,12.5,1,20240102\r\nEND\r\n8,2,KR0002,3,0,240103\r\n");
    QueueFile("SDT1.DAT", "240102,20240102030405\r\n");
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    EXPECT_EQ(info->IsBusy(), 0);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);

    EXPECT_EQ(
        Rows("SELECT ID001, ID002, ID111, ID011, ID010, ID115, ID004, ID006, ID030, ID114 FROM PLU_DATA "
             "ORDER BY ID002"),
        (std::vector<std::string>{"1|123|45|10|Apple|3|1|1500|x|1",
                                  "1|124|45|10|O'Brien's pie|1|2|990|y|1"}));
    EXPECT_EQ(
        Rows("SELECT LS_INDIVIDUALNO, LS_BIRTHDAY, LS_BREED, LS_SLAUGHTHOUSE, LS_MOVECOUNT, "
             "LS_MOVEINFO_DATE1, "
             "LS_MOVEINFO_FARM1 FROM LIVESTOCK WHERE LS_INDIVIDUALNO = 'KR001'"),
        std::vector<std::string>{"KR001|2020-01-15 00:00:00|2.육우|House's|1|2020-02-01 00:00:00|Farm1"});
    EXPECT_EQ(
        Rows("SELECT LS_BREED, LS_LOT_INDIVIDUALNO2, LS_TYPE FROM LIVESTOCK WHERE LS_INDIVIDUALNO = 'LOT01'"),
        std::vector<std::string>{"1.한우|KR002|1"});
    EXPECT_EQ(Rows("SELECT LS_INDEX, LS_WEIGHT, LS_REMAIN_WEIGHT, LS_WORKSTATE, LS_REGISTDATE FROM LIVESTOCK "
                   "WHERE LS_INDEX > 0 ORDER BY LS_INDEX"),
              (std::vector<std::string>{"7|12500|12500|1|2024-01-02 00:00:00",
                                        "8|3000|3000|3|2024-01-03 00:00:00"}));
    EXPECT_EQ(Rows("SELECT * FROM DATE_INFO"),
              std::vector<std::string>{"1|2024-01-02 00:00:00|2024-01-02 03:04:05|1"});

    // Item and date files went to the backup folder; the livestock files stay.
    EXPECT_TRUE(fs::exists(temp.Path("program/Backup/ITEM1.DAT")));
    EXPECT_TRUE(fs::exists(temp.Path("program/Backup/SDT1.DAT")));
    EXPECT_FALSE(fs::exists(temp.Path("program/Queue/ITEM1.DAT")));
    for (const char* name : {"IND1.DAT", "LOT1.DAT", "WGT1.DAT"})
        EXPECT_TRUE(fs::exists(temp.Path(std::string("program/Queue/") + name))) << name;
    const auto& files = engine->GetImportedFiles();
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0].name, "ITEM1.DAT");
    EXPECT_EQ(files[1].name, "IND1.DAT");
    EXPECT_EQ(files[1].rows, 2); // the END row is read and writes nothing
    EXPECT_EQ(files[1].stored, 1);
    for (const auto& f : files)
        EXPECT_TRUE(f.complete) << f.name;

    // Again with changed items: updates, no second row. The weights are added once more.
    QueueFile("ITEM2.DAT", "123,46,11,Apple green,1,1,5,1600,a,b,2,3\r\n");
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    // Fewer than 14 fields: the row is refused and logged, and the file is done with.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM PLU_DATA"), std::vector<std::string>{"2"});
    EXPECT_EQ(Rows("SELECT ID010 FROM PLU_DATA WHERE ID002 = 123"), std::vector<std::string>{"Apple"});
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("ITEM2.DAT row 1"), std::string::npos) << errors.back();
    EXPECT_TRUE(fs::exists(temp.Path("program/Backup/ITEM2.DAT")));
    EXPECT_EQ(Rows("SELECT LS_WEIGHT, LS_REMAIN_WEIGHT FROM LIVESTOCK WHERE LS_INDEX = 7"),
              std::vector<std::string>{"12500|12500"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM LIVESTOCK"), std::vector<std::string>{"4"});

    QueueFile("ITEM3.DAT", "123,46,11,Apple green,1,1,5,1600,a,b,2,3,8,z\r\n");
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    EXPECT_EQ(Rows("SELECT ID111, ID010, ID115, ID006, ID015, ID030 FROM PLU_DATA WHERE ID002 = 123"),
              std::vector<std::string>{"46|Apple green|1|1600|8|z"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM PLU_DATA"), std::vector<std::string>{"2"});
}

// A received file that is not UTF-8 as a whole is read in the country's code page (UN: 1252); each
// text is held to the width of its column in config/VrkSchema.txt, cut on a character boundary, and
// the cut is said.
TEST_F(ImportTest, TextsInTheCountrysCodePageHeldToTheirColumns)
{
    LoadImport();
    temp.Write("program/Config/VrkSchema.txt",
               nvtest::ReadFile(std::string(NV_SOURCE_DIR) + "/resources/config/VrkSchema.txt"));
    const std::string a99(99, 'a');
    QueueFile("ITEM1.DAT", "123,45,10," + a99 + "\xC3\xA9\xE2\x82\xAC,0,1,5,1500,a,b,2,3,7,x\r\n");
    QueueFile("ITEM2.DAT", "124,45,10,Caf\xE9 \xFF\xFE,0,1,5,990,a,b,2,3,7,y\r\n");
    QueueFile("WGT1.DAT", "7,2,KR" + std::string(25, '0') + "1,12.5,1,20240102\r\n");
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    EXPECT_EQ(Rows("SELECT ID010 FROM PLU_DATA ORDER BY ID002"),
              (std::vector<std::string>{a99 + "\xC3\xA9", "Caf\xC3\xA9 \xC3\xBF\xC3\xBE"}));
    EXPECT_EQ(Rows("SELECT LS_INDIVIDUALNO FROM LIVESTOCK"),
              std::vector<std::string>{"KR" + std::string(18, '0')});
    const std::string said = ::testing::PrintToString(errors);
    EXPECT_NE(said.find("ITEM1.DAT row 1 (line 1): field 4 (PLU_DATA.ID010) cut to 100 characters"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("ITEM2.DAT: not UTF-8, read in code page 1252"), std::string::npos) << said;
    EXPECT_NE(said.find("WGT1.DAT row 1 (line 1): field 3 (LIVESTOCK.LS_INDIVIDUALNO) cut to 20 characters"),
              std::string::npos)
        << said;
}

// Cutting to a number of characters never splits one; the columns of repeated fields.
TEST(ReceivedText, CutsAndColumns)
{
    struct Cut {
        std::string text;
        std::size_t characters;
        std::string cut;
        bool changed;
    };
    const Cut cuts[] = {{"abc", 3, "abc", false},
                        {"abcd", 3, "abc", true},
                        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\x84", 2, "\xC3\xA9\xE2\x82\xAC", true},
                        {"\xF0\x9F\x90\x84", 0, "", true},
                        {"", 0, "", false}};
    for (const Cut& c : cuts) {
        std::string text = c.text;
        EXPECT_EQ(receivedtext::CutToCharacters(text, c.characters), c.changed) << c.text;
        EXPECT_EQ(text, c.cut);
    }
    using Column = std::pair<std::string, std::string>;
    EXPECT_EQ(receivedtext::ColumnOfField(CJobEngine::kKindIndividuals, 14), Column());
    EXPECT_EQ(receivedtext::ColumnOfField(CJobEngine::kKindIndividuals, 20),
              Column("LIVESTOCK", "LS_MOVEINFO_OWNER2"));
    EXPECT_EQ(receivedtext::ColumnOfField(CJobEngine::kKindIndividuals, 23),
              Column("LIVESTOCK", "LS_MOVEINFO_FARM2"));
    EXPECT_EQ(receivedtext::ColumnOfField(CJobEngine::kKindLots, 7),
              Column("LIVESTOCK", "LS_LOT_INDIVIDUALNO2"));
    EXPECT_EQ(receivedtext::ColumnOfField(CJobEngine::kKindSaleDates, 0), Column());
}

// Blank rows are skipped without a word; a row with a NUL byte, a row too short and a row with a
// field that is no number are logged and left out, and the rows after them go in. Rows keep their
// numbers in the file (blank rows count), so BEGINROW and ENDROW keep their meaning. A file whose
// rows all went in or were refused with a reason is done with: it leaves the received folder.
// A received file with a row past the bounds (one line of 2 MiB of commas, or a short line of
// 5,000 fields) is no file of ours: it is refused by name and moved aside, so that the next run does
// not meet it again; the rows before it that went in stay, and the other files are imported.
TEST_F(ImportTest, AFileWithARowPastTheBoundsIsRefusedAndMovedAside)
{
    LoadImport();
    const std::string good = "7,45,10,Apple,0,1,5,1500,a,b,2,3,7,x\r\n";
    struct Case {
        const char* name;
        std::string text;
        const char* said;
        std::vector<std::string> stored;
    };
    const std::vector<Case> cases = {
        {"a row longer than 1 MiB",
         good + std::string(2u << 20, ',') + "\r\n",
         "is longer than 1048576 bytes",
         {}},
        {"a row of 5,000 fields", good + std::string(5000, ',') + "\r\n", "more than 1024 fields", {"7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeLocalDb();
        fs::remove_all(temp.Path("program/Queue"));
        QueueFile("ITEM1.DAT", c.text);
        QueueFile("ITEM2.DAT", "8,45,10,Pear,0,1,5,1500,a,b,2,3,7,x\r\n");
        errors.clear();
        engine->ImportReceivedFiles();
        std::vector<std::string> stored = c.stored;
        stored.push_back("8");
        EXPECT_EQ(Rows("SELECT ID002 FROM PLU_DATA ORDER BY ID002"), stored);
        EXPECT_FALSE(fs::exists(temp.Path("program/Queue/ITEM1.DAT")));
        EXPECT_TRUE(fs::exists(temp.Path("program/Queue/ITEM1.DAT.refused")));
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
            return e.find(c.said) != std::string::npos;
        })) << ::testing::PrintToString(errors);
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
            return e.find("ITEM1.DAT is refused") != std::string::npos &&
                   e.find("moved aside as") != std::string::npos;
        })) << ::testing::PrintToString(errors);
        const auto& files = engine->GetImportedFiles();
        const auto refused = std::find_if(files.begin(), files.end(), [](const CJobEngine::ImportedFile& f) {
            return f.name == "ITEM1.DAT";
        });
        ASSERT_NE(refused, files.end());
        EXPECT_FALSE(refused->complete);
        EXPECT_TRUE(refused->refusedWhole);
        // The next run does not meet it.
        errors.clear();
        engine->ImportReceivedFiles();
        EXPECT_TRUE(engine->GetImportedFiles().empty()) << ::testing::PrintToString(errors);
    }
}

// Each received row is looked up by its key before it is written: the import gives the keys of
// its fixed statements an index where the database lacks one, so that a file's time grows with its
// rows, not with their square (bench_job_import measures it at 100,000 and 1,000,000 rows).
TEST_F(ImportTest, TheKeysRowsAreLookedUpByAreIndexed)
{
    LoadImport();
    QueueFile("ITEM1.DAT", "123,45,10,Apple,0,1,5,1500,a,b,2,3,7,x\r\n");
    QueueFile("WGT1.DAT", "7,2,KR0001,12.5,1,20240102\r\n");
    QueueFile("IND1.DAT", "KR001,2,20200115,2,1,House's,20240101,ok,1++,Brand,Feed,None,Hall,1,"
                          "1,Own1,Gd1,20200201,Farm1\r\n");
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    for (const char* query : {"SELECT * FROM PLU_DATA WHERE ID001 = 1 AND ID002 = 123",
                              "SELECT * FROM LIVESTOCK WHERE LS_INDEX = 7",
                              "SELECT * FROM LIVESTOCK WHERE LS_INDIVIDUALNO = 'KR001'",
                              "SELECT * FROM IMPORT_ROW WHERE IMPORT_FILE = 'x'"}) {
        SCOPED_TRACE(query);
        const std::vector<std::string> plan = Rows(std::string("EXPLAIN QUERY PLAN ") + query);
        ASSERT_FALSE(plan.empty());
        EXPECT_NE(plan[0].find("USING INDEX"), std::string::npos) << ::testing::PrintToString(plan);
    }
}

TEST_F(ImportTest, BlankRowsAndNulBytesDoNotStopTheImport)
{
    LoadImport();
    // LF line ends: two in a row make a blank row (CR LF pairs never do).
    const std::string row = "%d,45,10,Apple,0,1,5,1500,a,b,2,3,7,x";
    auto item = [&](int n) { return plat::SafeFormatText(row, {static_cast<std::int64_t>(n)}); };
    QueueFile("ITEM1.DAT", item(1) + "\n" +                                                        // 1
                               "\n" +                                                              // 2 blank
                               std::string("2,45,10,Ap") + '\0' + "ple,0,1,5,1500,a,b,2,3,7,x\n" + // 3 NUL
                               "   \t\n" +                                                         // 4 blank
                               "4,45,10,Short\n" +                         // 5 too short
                               "x5,45,10,Apple,0,1,5,1500,a,b,2,3,7,x\n" + // 6 no number
                               item(7) + "\n");                            // 7
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    EXPECT_EQ(Rows("SELECT ID002 FROM PLU_DATA ORDER BY ID002"), (std::vector<std::string>{"1", "7"}));
    ASSERT_EQ(errors.size(), 3u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("ITEM1.DAT row 3 (line 3): a NUL byte"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("ITEM1.DAT row 5 (line 5): too short (4 fields); the row is left out"),
              std::string::npos)
        << errors[1];
    EXPECT_NE(errors[2].find("ITEM1.DAT row 6 (line 6): ID002 is not a number"), std::string::npos)
        << errors[2];
    ASSERT_EQ(engine->GetImportedFiles().size(), 1u);
    EXPECT_TRUE(engine->GetImportedFiles()[0].complete);
    EXPECT_EQ(engine->GetImportedFiles()[0].stored, 2);
    EXPECT_EQ(engine->GetImportedFiles()[0].refused, 3);
    EXPECT_TRUE(fs::exists(temp.Path("program/Backup/ITEM1.DAT")));
    EXPECT_FALSE(fs::exists(temp.Path("program/Queue/ITEM1.DAT")));

    // BEGINROW 4 to ENDROW 6 of a weight file: the numbers the log gives are the file's.
    MakeLocalDb();
    errors.clear();
    const std::string weights = QueueFile("WGT1.DAT", "1,2,KR1,1,1,240101\n\n\n"
                                                      "\n5,2,KR5\n6,2,KR6,6,1,240106\n7,2,KR7,7,1,240107\n");
    EXPECT_EQ(engine->ImportReceivedFile(weights, 241124, kWgt, 0, 415204, 4, 6, ",", "", "", ""), 3);
    EXPECT_EQ(Rows("SELECT LS_INDEX FROM LIVESTOCK"), std::vector<std::string>{"6"});
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("WGT1.DAT row 5 (line 5): too short"), std::string::npos) << errors[0];
}

// A file read again stores no row twice: the rows stored are recorded with the row, so a weight
// file that stays in the folder (a row rolled back) does not add its other weights again; once
// the file has left the folder, a new file of that name is imported afresh. A file that could not
// leave the folder afterwards is not begun.
TEST_F(ImportTest, AFileReadAgainStoresNoRowTwice)
{
    LoadImport();
    // The record of stored rows is made where the database lacks it.
    jobtest::MakeSqliteDb(temp.Path("local.db"), "DROP TABLE IMPORT_ROW;");
    // Row 2's work-state flag 2 gives a statement the database refuses: it is rolled back.
    const std::string weights =
        "7,2,KR0001,12.5,1,20240102\r\n8,2,KR0002,3,2,240103\r\n9,2,KR0009,1,1,240104\r\n";
    QueueFile("WGT1.DAT", weights);
    const std::string query = "SELECT LS_INDEX, LS_WEIGHT, LS_REMAIN_WEIGHT FROM LIVESTOCK ORDER BY LS_INDEX";
    const std::vector<std::string> once = {"7|12500|12500", "9|1000|1000"};
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        errors.clear();
        EXPECT_EQ(engine->ImportReceivedFiles(), 0);
        EXPECT_EQ(Rows(query), once);
        ASSERT_EQ(engine->GetImportedFiles().size(), 1u);
        EXPECT_FALSE(engine->GetImportedFiles()[0].complete);
        EXPECT_EQ(engine->GetImportedFiles()[0].stored, 2);
        EXPECT_NE(errors.back().find("WGT1.DAT row 2 (line 2): the row was rolled back"), std::string::npos)
            << ::testing::PrintToString(errors);
    }
    EXPECT_EQ(temp.Read("program/Queue/WGT1.DAT"), weights);

    // The row mended in the file goes in; the rows stored before stay stored once.
    QueueFile("WGT1.DAT", "7,2,KR0001,12.5,1,20240102\r\n8,2,KR0002,3,0,240103\r\n9,2,KR0009,1,1,240104\r\n");
    errors.clear();
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    EXPECT_EQ(Rows(query), (std::vector<std::string>{"7|12500|12500", "8|3000|3000", "9|1000|1000"}));
    EXPECT_TRUE(engine->GetImportedFiles()[0].complete);

    // Deleted: its record goes, and a new file of that name adds its weight once.
    EXPECT_EQ(engine->DeleteReceivedFiles({"WGT1.DAT"}, "Queue"), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM IMPORT_ROW"), std::vector<std::string>{"0"});
    QueueFile("WGT1.DAT", "7,2,KR0001,12.5,1,20240102\r\n");
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    EXPECT_EQ(Rows("SELECT LS_REMAIN_WEIGHT FROM LIVESTOCK WHERE LS_INDEX = 7"),
              std::vector<std::string>{"25000"});
    // Removed by other hands: the record goes at the next run, and the file's namesake goes in.
    temp.Remove("program/Queue/WGT1.DAT");
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM IMPORT_ROW"), std::vector<std::string>{"0"});

    // An item file whose rows are stored moves to the backup folder, and its record goes with it.
    QueueFile("ITEM1.DAT", "123,45,10,Apple,0,1,5,1500,a,b,2,3,7,x\r\n");
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    EXPECT_TRUE(fs::exists(temp.Path("program/Backup/ITEM1.DAT")));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM IMPORT_ROW"), std::vector<std::string>{"0"});

    // A file that could not leave the folder afterwards is not begun.
    QueueFile("WGT3.DAT", "10,2,KR0010,2,1,240105\r\n");
    errors.clear();
    {
        nvtest::ScopedFault fault(plat::kFaultFileWrite, 1);
        EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    }
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM LIVESTOCK WHERE LS_INDEX = 10"), std::vector<std::string>{"0"});
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("WGT3.DAT: cannot write in"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("none of its rows is imported"), std::string::npos) << errors[0];
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    EXPECT_EQ(Rows("SELECT LS_WEIGHT FROM LIVESTOCK WHERE LS_INDEX = 10"), std::vector<std::string>{"2000"});
}

// Files of one definition are imported oldest first: the later file's row is the one that stays.
TEST_F(ImportTest, OldestFileImportedFirst)
{
    LoadImport();
    const std::string row = "KR001,2,20200115,2,1,%s,20240101,ok,1,B,F,D,C,0\r\n";
    QueueFile("IND_A.DAT", plat::SafeFormatText(row, {std::string("House A")}));
    QueueFile("IND_B.DAT", plat::SafeFormatText(row, {std::string("House B")}));
    fileTimes["IND_A.DAT"] = plat::DateTime(2024, 1, 2, 10, 0, 0);
    fileTimes["IND_B.DAT"] = plat::DateTime(2024, 1, 2, 9, 0, 0);
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    ASSERT_EQ(engine->GetImportedFiles().size(), 2u);
    EXPECT_EQ(engine->GetImportedFiles()[0].name, "IND_B.DAT");
    EXPECT_EQ(Rows("SELECT LS_SLAUGHTHOUSE FROM LIVESTOCK"), std::vector<std::string>{"House A"});
}

TEST_F(ImportTest, ReceivedFolderWithATrailingBackslash)
{
    jobtest::DefinitionSet set = Definitions();
    set.config = jobtest::WithKey(set.config, "PP_ASS_PROGRAMSET", "PP_ITEM_LOCALFILEPATH", "Queue\\");
    LoadImport(set);
    QueueFile("WGT1.DAT", "7,2,KR0001,12.5,1,20240102\r\n");
    EXPECT_EQ(engine->ImportReceivedFiles(), 0);
    EXPECT_EQ(Rows("SELECT LS_WEIGHT FROM LIVESTOCK"), std::vector<std::string>{"12500"});
    std::vector<std::string> names;
    EXPECT_EQ(engine->ListReceivedLivestockFiles(names, ""), 1);
    engine->ConvertReceivedFiles("snd");
    EXPECT_EQ(temp.Read("program/Queue/wgt1.snd"), "7,2,KR0001,1,20240102\r\n");
}

// Refused rows are reported and left out; the others go in; the file is done with (the number of
// rows read). A row rolled back leaves the file not done with (the number of rows stored).
TEST_F(ImportTest, RefusedRowsAreReportedAndLeftOut)
{
    LoadImport();
    const std::string ind =
        QueueFile("IND1.DAT", "KR001,2,20200115,2,1,H,20240101,ok,1,B,F,D,C,2,"
                              "1,Own1,Gd1,20200201,Farm1\r\n" // two moves announced, one given
                              "KR002,2,20200115,3,1,H,20240101,ok,1,B,F,D,C,0\r\n");
    EXPECT_EQ(engine->ImportReceivedFile(ind, 241124, kInd, 0, 415202, 1, 0, ",", "", "", ""), 2);
    EXPECT_EQ(Rows("SELECT LS_INDIVIDUALNO, LS_BREED FROM LIVESTOCK"),
              std::vector<std::string>{"KR002|3.젖소고기"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("IND1.DAT row 1"), std::string::npos) << errors[0];

    const std::string items = QueueFile("ITEM1.DAT", "1; delete from PLU_DATA,1,1,A,0,0,1,1,a,b,1,1,1,x\n"
                                                     "5,1,1,B,0,0,1,1,a,b,1,1,1,x\n");
    errors.clear();
    EXPECT_EQ(engine->ImportReceivedFile(items, 241124, kItems, 0, 415201, 1, 0, ",", "", "", ""), 2);
    EXPECT_EQ(Rows("SELECT ID002 FROM PLU_DATA"), std::vector<std::string>{"5"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("ID002 is not a number"), std::string::npos) << errors[0];

    // A statement the database refuses is rolled back and reported; the next row goes in.
    const std::string flag =
        QueueFile("ITEM2.DAT", "6,1,1,C,2,0,1,1,a,b,1,1,1,x\n7,1,1,D,0,0,1,1,a,b,1,1,1,x\n");
    errors.clear();
    EXPECT_EQ(engine->ImportReceivedFile(flag, 241124, kItems, 0, 415201, 1, 0, ",", "", "", ""), 1);
    EXPECT_EQ(Rows("SELECT ID002 FROM PLU_DATA ORDER BY ID002"), (std::vector<std::string>{"5", "7"}));
    ASSERT_EQ(errors.size(), 2u); // the database's text, and where
    EXPECT_NE(errors[1].find("ITEM2.DAT row 1 (line 1): the row was rolled back"), std::string::npos)
        << errors[1];
}

TEST_F(ImportTest, DatabaseAndDefinitionChoices)
{
    LoadImport();
    const std::string path = QueueFile("SDT1.DAT", "240102,240103\r\n240104,240105\r\n");
    auto import = [&](int32_t target) {
        return engine->ImportReceivedFile(path, 241124, kDates, 0, target, 1, 0, ",", "", "", "");
    };
    EXPECT_EQ(import(415205), 2);
    EXPECT_EQ(Rows("SELECT SALE_DATE FROM DATE_INFO"), std::vector<std::string>{"2024-01-04 00:00:00"});
    EXPECT_EQ(import(415299), 2); // another type of define: counted, not imported
    EXPECT_EQ(import(415298), 0); // no such define

    // 301154 = 1: the server database.
    const std::string server =
        jobtest::MakeSqliteDb(temp.Path("server.db"), jobtest::ImportTablesSql("DATETIME"));
    SetProperty(301028, server);
    SetProperty(301154, "1");
    EXPECT_EQ(import(415205), 2);
    EXPECT_EQ(jobtest::SqliteRows(temp.Path("server.db"), "SELECT COUNT(*) FROM DATE_INFO"),
              std::vector<std::string>{"1"});
    SetProperty(301154, "2"); // any other value imports nothing
    EXPECT_EQ(import(415205), 0);
    SetProperty(301154, "1");
    SetProperty(301028, "");
    EXPECT_EQ(import(415205), 0);
    SetProperty(301028, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + temp.Path("none.db") + ";");
    EXPECT_EQ(import(415205), 0); // does not open (and is not created)
    EXPECT_FALSE(fs::exists(temp.Path("none.db")));
}

// Import mode 1: the statements come from the query defines of the import definition, the fields
// by the layout of SOURCE, the flag through a value table.
TEST_F(ImportTest, ImportThroughQueryDefines)
{
    jobtest::DefinitionSet set = Definitions();
    set.config = jobtest::WithKey(set.config, "PP_ASS_PROGRAMSET", "PP_ITEM_FILELOCATION", "1");
    set.defines +=
        "\"DT\",\"L1\",402811,0,0,\"L\",10,0,0,0,0,\"\",\"\",\"DT_LS_INDEX\";\r\n"
        "\"DT\",\"L1\",402812,0,0,\"S\",20,0,0,0,0,\"\",\"\",\"DT_LS_INDIVIDUALNO\";\r\n"
        "\"DT\",\"L1\",402813,0,0,\"L\",10,0,0,0,0,\"\",\"\",\"DT_LS_WORKSTATE\";\r\n"
        // value table: work-state flag 0 -> 3, 1 -> 1
        "\"DT\",\"MT\",412801,0,0,0,0,\"DT_MT_WORKSTATE\",231022,0,0,0,\"0\",\"3\",231022,0,0,0,\"1\",\"1\";"
        "\r\n"
        "\"DT\",\"UD\",412802,0,0,231021,412801,0,0,0,0,0,0,0,\"L\",\"\",\"\",\"\",\"DT_UD_WORKSTATE\";\r\n"
        // layout of the received weight row: index, category, individual, kilograms, state, date
        "\"DT\",\"FS\",414801,0,0,\"DT_FS_WEIGHTS\",\"%d\",402811,0,0,\"%d\",0,0,0,\"%s\",402812,0,0,"
        "\"%s\",0,0,0,\"%d\",402813,0,412802,\"%s\",0,0,0;\r\n"
        "\"DT\",\"LQ\",413811,0,0,\"DT_LQ_FIND\",\"SELECT LS_INDEX FROM LIVESTOCK WHERE "
        "\",0,0,0,0,\"FIX\",\"\",\"\","
        "\"%d\",0,410035,402811,0,\"IN\",\"LS_INDEX\",\"\";\r\n"
        "\"DT\",\"LQ\",413812,0,0,\"DT_LQ_INSERT\",\"INSERT INTO LIVESTOCK (LS_INDEX, LS_INDIVIDUALNO, "
        "LS_WORKSTATE) "
        "VALUES (\",0,0,0,0,\"FIX\",\"\",\"\",\"%d\",0,410035,402811,0,\"IN\",\"\",\", \","
        "\"'%s'\",0,410035,402812,0,\"IN\",\"\",\", \",\"%d\",0,410035,402813,0,\"IN\",\"\",\")\";\r\n"
        "\"DT\",\"LQ\",413813,0,0,\"DT_LQ_UPDATE\",\"UPDATE LIVESTOCK SET \",0,0,0,0,\"FIX\",\"\",\"\","
        "\"'%s'\",0,410035,402812,0,\"IN\",\"LS_INDIVIDUALNO\",\" WHERE \","
        "\"%d\",0,410035,402811,0,\"IN\",\"LS_INDEX\",\"\";\r\n"
        "\"DT\",\"FF\",415220,0,241125,\"DT_FF_IMPORT_MODE1\",241071,413811,410035,0,241067,413812,410035,0,"
        "241069,413813,410035,0;\r\n";
    LoadImport(set);
    const std::string path = QueueFile("WGT1.DAT", "7,2,KR0001,12.5,0,20240102\r\n8,2,O'Neil,1,1,20240102\r\n"
                                                   "x9,2,KR9,1,1,20240102\r\n");
    EXPECT_EQ(engine->ImportReceivedFile(path, 241124, kWgt, 414801, 415220, 1, 0, ",", "", "", ""), 3);
    EXPECT_EQ(Rows("SELECT LS_INDEX, LS_INDIVIDUALNO, LS_WORKSTATE FROM LIVESTOCK ORDER BY LS_INDEX"),
              (std::vector<std::string>{"7|KR0001|3", "8|O'Neil|1"}));
    ASSERT_EQ(errors.size(), 1u); // x9 is no index
    EXPECT_NE(errors[0].find("row 3 (line 3): field 1 is not a number: x9"), std::string::npos) << errors[0];
    QueueFile("WGT1.DAT", "7,2,KR0007,12.5,0,20240102\r\n");
    EXPECT_EQ(engine->ImportReceivedFile(path, 241124, kWgt, 414801, 415220, 1, 0, ",", "", "", ""), 1);
    EXPECT_EQ(Rows("SELECT LS_INDEX, LS_INDIVIDUALNO FROM LIVESTOCK ORDER BY LS_INDEX"),
              (std::vector<std::string>{"7|KR0007", "8|O'Neil"}));
}

// A find statement that fails says nothing about the row: it is not inserted (perhaps a second
// time), it is reported, and the file is not complete.
TEST_F(ImportTest, AFailedFindInsertsNothing)
{
    jobtest::DefinitionSet set = Definitions();
    set.config = jobtest::WithKey(set.config, "PP_ASS_PROGRAMSET", "PP_ITEM_FILELOCATION", "1");
    set.defines +=
        "\"DT\",\"LQ\",413821,0,0,\"DT_LQ_FIND\",\"SELECT * FROM "
        "NO_SUCH_TABLE\",0,0,0,0,\"FIX\",\"\",\"\";\r\n"
        "\"DT\",\"LQ\",413822,0,0,\"DT_LQ_INSERT\",\"INSERT INTO DATE_INFO (DATE_INDEX) VALUES (1)\",0,0,0,0,"
        "\"FIX\",\"\",\"\";\r\n"
        "\"DT\",\"FS\",414821,0,0,\"DT_FS_DATES\",\"%s\",0,0,0,\"%s\",0,0,0;\r\n"
        "\"DT\",\"FF\",415221,0,241125,\"DT_FF_DATES\",241071,413821,0,0,241067,413822,0,0;\r\n";
    LoadImport(set);
    const std::string path = QueueFile("SDT1.DAT", "240102,240103\r\n");
    EXPECT_EQ(engine->ImportReceivedFile(path, 241124, kDates, 414821, 415221, 1, 0, ",", "", "", ""), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DATE_INFO"), std::vector<std::string>{"0"});
    EXPECT_EQ(errors.size(), 1u);

    // An import definition without the steps stores nothing: the file is not done with.
    errors.clear();
    EXPECT_EQ(engine->ImportReceivedFile(path, 241124, kDates, 414821, 415205, 1, 0, ",", "", "", ""), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DATE_INFO"), std::vector<std::string>{"0"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("no statement stores the row"), std::string::npos) << errors[0];
}

// Each database write failing in turn: the rows stored are whole, the result is their number, and
// the rows after a failed one still go in.
TEST_F(ImportTest, ImportWithEachDatabaseWriteFailing)
{
    LoadImport();
    const std::string path = QueueFile("WGT1.DAT", "1,2,KR1,1.5,1,240101\r\n2,2,KR2,2.5,1,240102\r\n"
                                                   "3,2,KR3,3.5,0,240103\r\n4,2,KR4,4.5,1,240104\r\n");
    const std::vector<std::string> whole = {
        "1|KR1|1500|1500|1|2024-01-01 00:00:00|1", "2|KR2|2500|2500|1|2024-01-02 00:00:00|1",
        "3|KR3|3500|3500|3|2024-01-03 00:00:00|1", "4|KR4|4500|4500|1|2024-01-04 00:00:00|1"};
    int result = -1;
    const long runs = nvtest::RunFaultLoop(
        plat::kFaultDbWrite, [&] { MakeLocalDb(); },
        [&] { result = engine->ImportReceivedFile(path, 241124, kWgt, 0, 415204, 1, 0, ",", "", "", ""); },
        [&](const nvtest::FaultRun& run) {
            const std::vector<std::string> rows = Rows(
                "SELECT LS_INDEX, LS_INDIVIDUALNO, LS_WEIGHT, LS_REMAIN_WEIGHT, LS_WORKSTATE, LS_REGISTDATE, "
                "LS_TRANSMITSTATE FROM LIVESTOCK ORDER BY LS_INDEX");
            for (const std::string& row : rows)
                EXPECT_NE(std::find(whole.begin(), whole.end(), row), whole.end()) << run.n << ": " << row;
            EXPECT_EQ(result, static_cast<int>(rows.size())) << run.n;
            EXPECT_EQ(engine->GetImportedFiles().size(), 0u);
            if (!run.faulted)
                EXPECT_EQ(rows, whole);
            else
                EXPECT_GE(rows.size(), 3u) << run.n; // only the row of the failed write is missing
        });
    EXPECT_GE(runs, 4);
}

// The file steps around the import failing in turn: a moved file is whole in one place or the
// other, a converted copy is whole or absent (an older copy stays as it was).
TEST_F(ImportTest, FileStepsFailingInTurn)
{
    LoadImport();
    const std::string items = "123,45,10,Apple,0,1,5,1500,a,b,2,3,7,x\r\n";
    const std::string weights = "7,2,KR0001,12.5,1,20240102\r\n";
    const long runs = nvtest::RunFaultLoop(
        plat::kFaultFiles,
        [&] {
            temp.Remove("program/Queue");
            temp.Remove("program/Backup");
            QueueFile("ITEM1.DAT", items);
            QueueFile("SDT1.DAT", "240102,240103\r\n");
            QueueFile("WGT1.DAT", weights);
            QueueFile("item1.snd", "older copy");
        },
        [&] {
            engine->ImportReceivedFiles();
            engine->ConvertReceivedFiles("snd");
        },
        [&](const nvtest::FaultRun& run) {
            const bool moved = fs::exists(temp.Path("program/Backup/ITEM1.DAT"));
            EXPECT_NE(moved, fs::exists(temp.Path("program/Queue/ITEM1.DAT"))) << run.n;
            EXPECT_EQ(temp.Read(moved ? "program/Backup/ITEM1.DAT" : "program/Queue/ITEM1.DAT"), items)
                << run.n;
            EXPECT_EQ(temp.Read("program/Queue/WGT1.DAT"), weights) << run.n;
            const std::string copy = temp.Read("program/Queue/wgt1.snd");
            EXPECT_TRUE(copy.empty() || copy == "7,2,KR0001,1,20240102\r\n") << run.n;
            const std::string itemCopy = temp.Read("program/Queue/item1.snd");
            EXPECT_TRUE(itemCopy == "older copy" || (!moved && itemCopy == items)) << run.n;
            for (const auto& entry : fs::directory_iterator(temp.Path("program/Queue")))
                EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << run.n;
            if (!run.faulted) {
                EXPECT_TRUE(moved && !copy.empty());
            }
        });
    EXPECT_GE(runs, 3);
}

// Converted copies in a queue other users may write to: a link or a FIFO at a received name is
// refused and named, left where it is, never followed nor waited on, and leaves no copy (no empty
// weight copy either); a copy is never more open than its source.
TEST_F(ImportTest, ConvertedCopiesTakeRegularFilesOnlyAndTheirSourcesMode)
{
    LoadImport();
    const std::string secret = temp.Write("victim/secret.txt", "password=xyz\r\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* file;    // in the queue
        const char* copy;    // the converted copy's name
        const char* planted; // "link", "fifo" or "" (a file of mode 0600)
        const char* said;    // in the refusal
    };
    const Case cases[] = {
        {"item file a link", "ITEM01.DAT", "item01.snd", "link", "ITEM01.DAT\" is a link"},
        {"weight file a link", "WGT01.DAT", "wgt01.snd", "link", "WGT01.DAT\" is a link"},
        {"item file a FIFO", "ITEM01.DAT", "item01.snd", "fifo", "ITEM01.DAT\" is not a regular file"},
        {"weight file a FIFO", "WGT01.DAT", "wgt01.snd", "fifo", "WGT01.DAT\" is not a regular file"},
        {"item file only its owner may read", "ITEM01.DAT", "item01.snd", "", ""},
        {"weight file only its owner may read", "WGT01.DAT", "wgt01.snd", "", ""},
    };
    for (const Case& c : cases) {
        temp.Remove("program/Queue");
        fs::create_directories(temp.Path("program/Queue"));
        const std::string source = temp.Path(std::string("program/Queue/") + c.file);
        const std::string planted = c.planted;
        if (planted == "link")
            fs::create_symlink(secret, source);
        else if (planted == "fifo")
            ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0) << c.name;
        else {
            QueueFile(c.file, "7,2,KR0001,12.5,1,20240102\r\n");
            ASSERT_EQ(::chmod(source.c_str(), 0600), 0) << c.name;
        }
        errors.clear();
        engine->ConvertReceivedFiles("snd");
        const std::string copy = temp.Path(std::string("program/Queue/") + c.copy);
        struct stat st {};
        if (planted.empty()) {
            ASSERT_EQ(::stat(copy.c_str(), &st), 0) << c.name;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
            continue;
        }
        EXPECT_NE(::lstat(copy.c_str(), &st), 0) << c.name << ": a copy is left";
        EXPECT_EQ(::lstat(source.c_str(), &st), 0) << c.name << ": the file is not left where it is";
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                [&](const std::string& e) { return e.find(c.said) != std::string::npos; }))
            << c.name << ": " << ::testing::PrintToString(errors);
    }
    EXPECT_EQ(temp.Read("victim/secret.txt"), "password=xyz\r\n");
}

// An imported file's move to the backup folder with each sync failing in turn (the file, the
// backup folder, the received folder): the record of the rows stored from it is deleted only once
// the move is on the disk, so that a power cut that undoes the move never has its rows stored
// again; a failure is said.
TEST_F(ImportTest, AMovedFilesRecordGoesOnlyOnceTheMoveIsOnTheDisk)
{
    LoadImport();
    const std::string items = "123,45,10,Apple,0,1,5,1500,a,b,2,3,7,x\r\n";
    const std::string records = std::string("SELECT COUNT(*) FROM ") + CJobEngine::kImportRecordTable;
    const long runs = nvtest::RunFaultLoop(
        plat::kFaultFileSync,
        [&] {
            temp.Remove("program/Queue");
            temp.Remove("program/Backup");
            MakeLocalDb();
            QueueFile("ITEM1.DAT", items);
            errors.clear();
        },
        [&] { engine->ImportReceivedFiles(); },
        [&](const nvtest::FaultRun& run) {
            const bool moved = fs::exists(temp.Path("program/Backup/ITEM1.DAT"));
            EXPECT_NE(moved, fs::exists(temp.Path("program/Queue/ITEM1.DAT"))) << run.n;
            EXPECT_EQ(temp.Read(moved ? "program/Backup/ITEM1.DAT" : "program/Queue/ITEM1.DAT"), items)
                << run.n;
            EXPECT_EQ(Rows("SELECT ID002 FROM PLU_DATA"), std::vector<std::string>{"123"}) << run.n;
            EXPECT_EQ(Rows(records) == std::vector<std::string>{"0"}, !run.faulted) << run.n;
            EXPECT_EQ(errors.empty(), !run.faulted) << run.n << ::testing::PrintToString(errors);
            EXPECT_TRUE(moved || run.faulted) << run.n;
        });
    EXPECT_EQ(runs, 4); // the file, the backup folder, the received folder, then no fault

    // A deleted weight file: its record goes only once the deletion is on the disk.
    temp.Remove("program/Queue");
    MakeLocalDb();
    QueueFile("WGT1.DAT", "7,2,KR0001,12.5,1,20240102\r\n");
    engine->ImportReceivedFiles();
    ASSERT_NE(Rows(records), std::vector<std::string>{"0"});
    errors.clear();
    {
        nvtest::ScopedFault fault(plat::kFaultFileSync, 1);
        EXPECT_EQ(engine->DeleteReceivedFiles({"WGT1.DAT"}, ""), 1);
    }
    EXPECT_NE(Rows(records), std::vector<std::string>{"0"});
    EXPECT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
}

// A converted copy with each sync failing in turn (the copy before its rename, its folder after):
// a copy that cannot be synced is not put in place; a folder that cannot be synced is said. Each
// failure is reported.
TEST_F(ImportTest, ConvertedCopySyncsFailingInTurn)
{
    LoadImport();
    for (long nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        temp.Remove("program/Queue");
        QueueFile("ITEM1.DAT", "item bytes\r\n");
        errors.clear();
        {
            nvtest::ScopedFault fault(plat::kFaultFileSync, nth);
            engine->ConvertReceivedFiles("snd");
            EXPECT_EQ(plat::FaultPointCalls(), nth < 3 ? nth : 2);
        }
        EXPECT_EQ(fs::exists(temp.Path("program/Queue/item1.snd")), nth > 1);
        EXPECT_EQ(errors.size(), nth < 3 ? 1u : 0u) << ::testing::PrintToString(errors);
        for (const auto& entry : fs::directory_iterator(temp.Path("program/Queue")))
            EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos);
    }
}

TEST_F(ImportTest, ConvertedCopiesAndDeletedFiles)
{
    LoadImport();
    QueueFile("WGT1.DAT", "1,2,3,4,5,6\r\nshort,row\r\nend\r\n7,8,9,10,11,12,13\r\n");
    QueueFile("ITEM1.DAT", "item bytes\r\n");
    temp.Write("program/Queue/item1.snd", "old copy");
    engine->ConvertReceivedFiles("SND");
    // Only the file name is lower-cased: the folder keeps its name.
    EXPECT_EQ(temp.Read("program/Queue/wgt1.snd"), "1,2,3,5,6\r\nEND\r\n7,8,9,11,12,13\r\n");
    EXPECT_EQ(temp.Read("program/Queue/item1.snd"), "item bytes\r\n");
    EXPECT_EQ(info->IsBusy(), 0);
    // The received extension itself (exact case) or none: nothing happens.
    temp.Remove("program/Queue/wgt1.snd");
    engine->ConvertReceivedFiles("DAT");
    engine->ConvertReceivedFiles("");
    EXPECT_FALSE(fs::exists(temp.Path("program/Queue/wgt1.snd")));

    EXPECT_EQ(engine->DeleteReceivedFiles({"WGT1.DAT", "ITEM1.DAT"}, ""), 1);
    EXPECT_FALSE(fs::exists(temp.Path("program/Queue/WGT1.DAT")));
    QueueFile("A.DAT", "a");
    EXPECT_EQ(engine->DeleteReceivedFiles({"A.DAT", "GONE.DAT", "ALSO.DAT"}, "Queue"), 1); // one of three
    EXPECT_EQ(engine->DeleteReceivedFiles({}, "Queue"), 0);

    QueueFile("B.DAT", "b");
    QueueFile("C.DAT", "c");
    temp.Write("program/Backup/B.DAT", "older b");
    EXPECT_EQ(engine->MoveImportedFiles({"B.DAT", "C.DAT"}, "", ""), 1);
    // The earlier file of the name stays; the one moved takes the next number.
    EXPECT_EQ(temp.Read("program/Backup/B.DAT"), "older b");
    EXPECT_EQ(temp.Read("program/Backup/B001.DAT"), "b");
    QueueFile("D.DAT", "d");
    EXPECT_EQ(engine->MoveImportedFiles({"D.DAT", "E.DAT", "F.DAT"}, "Queue", "Elsewhere"),
              1); // one of three
    EXPECT_TRUE(fs::exists(temp.Path("program/Elsewhere/D.DAT")));
    EXPECT_EQ(engine->MoveImportedFiles({}, "", ""), 0);
}

} // namespace
