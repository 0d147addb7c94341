// The job side of the shipped definition set: every property, query define, column format and
// caption the synchronisation and the copy jobs rely on is there with the right kind, the settings
// name the shipped queries, every "IN" column has a type letter, and every query's grid table
// exists; the queries build statements that SQLite accepts on the shipped schema, and received sale and
// report blocks are stored through the shipped queries.
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/scheduler/job/JobEngine.h"
#include "tests/scheduler/job/ReceivedBlockBuilder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class JobShippedSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(temp.Path("program"));
        fs::copy(fs::path(NV_SOURCE_DIR) / "resources" / "config", temp.Path("program/config"),
                 fs::copy_options::recursive);
        info.SetWorkDirectory(temp.Path("program"));
        ASSERT_EQ(info.Initialize(), 1);
    }
    nvtest::TempFolder temp{"jobset"};
    nvtest::ScopedEnv documents{"NORVALE_DOCUMENTS", temp.Path("documents")};
    CSchedulerInfo info;
};

// Property -> what its value must name.
const std::pair<int32_t, int32_t> kSyncProperties[] = {
    {301163, 413180}, {301164, 413181}, {301165, 413182}, {301166, 413183},
    {301167, 413184}, {301168, 413185}, {301206, 413186}, {301169, 413187},
    {301170, 413188}, {301171, 413189}, {301177, 413190}, {301178, 413191},
    {301179, 413192}, {301180, 413193}, {301181, 413194}, {CJobEngine::kSyncJobDLoadQuery, 413195},
    {301185, 413196}, {301186, 413197}, {301187, 413198}, {301188, 413199},
    {301189, 413200}, {301190, 413201}, {301191, 413202},
};

TEST_F(JobShippedSet, PropertiesNameTheShippedQueries)
{
    for (int32_t id : {301024, 301025, 301028, 301034, 301038}) {
        _propertyitem* item = nullptr;
        EXPECT_TRUE(info.GetPropertyRecord(id, "", item)) << id;
    }
    for (const auto& [property, query] : kSyncProperties) {
        _propertyitem* item = nullptr;
        ASSERT_TRUE(info.GetPropertyRecord(property, "", item)) << property;
        EXPECT_EQ(item->editType, "EDIT") << property;
        EXPECT_EQ(info.GetPropertyInt(property, 0, 0), query) << property;
    }
    // 301184 stays the status file name; SyncJobD's query lives elsewhere.
    _propertyitem* status = nullptr;
    ASSERT_TRUE(info.GetPropertyRecord(301184, "", status));
    EXPECT_EQ(status->name, "PP_ITEM_STATUSFILENAME");

    const _programsetting& p = info.GetProgramSetting();
    EXPECT_EQ(p.serverDbQuery, 413170);
    EXPECT_EQ(p.backupReadyQuery, 413171);
    EXPECT_EQ(p.backupDbQuery, 413172);
    EXPECT_EQ(p.backupAfterQuery, 413173);
    EXPECT_EQ(p.localDbPluAllQuery, 413007);
    for (int32_t caption : {116089, 116090, 116106}) {
        std::string text;
        EXPECT_TRUE(info.GetCaption(caption, "", text)) << caption;
    }
}

TEST_F(JobShippedSet, QueriesHaveTablesAndTypedColumns)
{
    CJobEngine engine(info, MakeSystemJobPlatform());
    std::vector<int32_t> queries{413007, 413170, 413171, 413172, 413173};
    for (const auto& entry : kSyncProperties)
        queries.push_back(entry.second);
    for (int32_t id : queries) {
        _define_lq* define = nullptr;
        ASSERT_TRUE(info.GetQueryDefine(id, "", define)) << id;
        EXPECT_EQ(engine.GetDefineTableId(define->fourth), 410001) << id;
        for (const _define_listitem& item : define->items) {
            if (item.text1 == "IN" || item.text1 == "O/F") {
                EXPECT_EQ(item.number[1], 410001) << id;
                EXPECT_NE(info.GetColumnType(item.number[2]), '\0') << id << " column " << item.number[2];
            }
        }
    }
}

// Every shipped query runs on a database made from the shipped schema (local side) with a row of
// each kind in the grid.
TEST_F(JobShippedSet, StatementsRunOnTheShippedSchema)
{
    const std::string db = temp.Path("main.db");
    ASSERT_TRUE(fs::exists(fs::path(NV_BIN_DIR) / "AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB"));
    fs::copy_file(fs::path(NV_BIN_DIR) / "AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB", db);
    const std::string connection = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db + ";";
    std::vector<std::string> errors;
    JobPlatform platform = MakeSystemJobPlatform();
    platform.reportError = [&errors](const std::string& text) { errors.push_back(text); };
    CJobEngine engine(info, platform);
    CSchedulerData& grid = *engine.Grid(5);
    for (const auto& [column, value] : std::vector<std::pair<int, std::string>>{
             {401001, "1"}, {401002, "77"}, {401010, "O'Neil"}, {401006, "990"}, {401111, "5"}})
        grid.SetValue(410001, 0, column, value, true);
    for (int32_t id : {413172, 413181, 413184, 413188, 413192, 413197, 413201, 413171, 413173, 413182, 413185,
                       413189, 413193, 413194, 413198, 413202}) {
        const std::string statement = engine.MakeGridRowQuery(&grid, id, "", 0);
        EXPECT_FALSE(statement.empty()) << id;
        std::vector<CJobEngine::RowMap> rows{
            {{"401001", "1"}, {"401002", "77"}, {"401010", "O'Neil"}, {"401006", "9"}}};
        errors.clear();
        engine.UpdateDbFromGridByKey("local", connection, id, 0, rows);
        EXPECT_TRUE(errors.empty()) << id << ": " << (errors.empty() ? "" : errors.front());
    }
    for (int32_t id : {413007, 413170, 413180, 413183, 413187, 413190, 413195, 413199}) {
        errors.clear();
        EXPECT_GE(engine.LoadGridFromDb("local", connection, id, 0, engine.Grid(4)), 0) << id;
        EXPECT_TRUE(errors.empty()) << id << ": " << (errors.empty() ? "" : errors.front());
    }
}

// Received blocks through the shipped queries of group PP_ASS_RECEIVESET on the shipped schema: report
// records into REPORT_REALTIME, sale records into PLU_HISTORY1, the first sale record of a block
// into PLU_HISTORY2 (added, then updated).
TEST_F(JobShippedSet, ReceivedBlocksStoreThroughTheShippedQueries)
{
    for (const auto& [property, query] : std::vector<std::pair<int32_t, int32_t>>{
             {301129, 413240}, {301128, 413241}, {301173, 413242}, {301174, 413243}, {301175, 413244}}) {
        _propertyitem* item = nullptr;
        ASSERT_TRUE(info.GetPropertyRecord(property, "", item)) << property;
        EXPECT_EQ(info.GetPropertyInt(property, 0, 0), query) << property;
        _define_lq* define = nullptr;
        ASSERT_TRUE(info.GetQueryDefine(query, "", define)) << query;
        for (const _define_listitem& entry : define->items) {
            if (entry.text1 == "IN") {
                EXPECT_NE(info.GetColumnType(entry.number[2]), '\0')
                    << query << " column " << entry.number[2];
            }
        }
    }
    for (int32_t id : {301035, 301172, 301182, 301198, 301202}) {
        _propertyitem* item = nullptr;
        EXPECT_TRUE(info.GetPropertyRecord(id, "", item)) << id;
    }
    const std::string db = temp.Path("main.db");
    fs::copy_file(fs::path(NV_BIN_DIR) / "AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB", db);
    ASSERT_TRUE(
        info.SetPropertyString(0, 0, 301038, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db + ";"));
    ASSERT_TRUE(info.SetPropertyString(0, 0, 301034, "localhost"));
    ASSERT_TRUE(info.SetPropertyInt(0, 0, 301172, 1));
    std::vector<std::string> errors;
    JobPlatform platform = MakeSystemJobPlatform();
    platform.reportError = [&errors](const std::string& text) { errors.push_back(text); };
    CJobEngine engine(info, platform);

    jobtest::Block reports;
    reports.Add(jobtest::Report()).Add(jobtest::Report().Text(88, "O'Neil", 55));
    EXPECT_EQ(engine.OnReceiveData(reports.Packet('E')), 2);
    jobtest::Block sales;
    sales.Add(jobtest::Sale(1001)).Add(jobtest::Sale(1002));
    EXPECT_EQ(engine.OnReceiveData(sales.Packet('H')), 2);
    jobtest::Block again;
    again.Add(jobtest::Sale(1001).I32(12, 41000));
    EXPECT_EQ(engine.OnReceiveData(again.Packet('H')), 1);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());

    CADODatabase check(false);
    ASSERT_TRUE(check.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db + ";"));
    auto rows = [&](const std::string& sql) {
        std::vector<std::string> out;
        CADORecordset rs(&check, false);
        EXPECT_TRUE(rs.Open(sql)) << sql;
        for (; rs.IsOpen() && !rs.IsEof(); rs.MoveNext()) {
            std::string row;
            for (long i = 0; i < rs.GetFieldCount(); ++i) {
                std::string value;
                rs.GetFieldValue(static_cast<int>(i), value);
                row += (i ? "|" : "") + value;
            }
            out.push_back(row);
        }
        return out;
    };
    EXPECT_EQ(rows("SELECT REPORT_REALTIME_SEND, RR_PLU, RR_WEIGHT, RR_TEXT088, RR_ID006, RR_SALE_TIME FROM "
                   "REPORT_REALTIME ORDER BY RR_TEXT088"),
              (std::vector<std::string>{"1|1001|12345|Beef \xC3\xA9|0|2011-03-05 10:20:30",
                                        "1|1001|12345|O'Neil|0|2011-03-05 10:20:30"}));
    EXPECT_EQ(rows("SELECT UPLOAD_FLAG, PH_DEPT, PH_PLU, PH_PRICE, PH_NAME FROM PLU_HISTORY1 ORDER BY "
                   "PH_PRICE, PH_PLU"),
              (std::vector<std::string>{"1|5|1001|40000|Chef's \xC3\xA9grill",
                                        "1|5|1002|40000|Chef's \xC3\xA9grill",
                                        "1|5|1001|41000|Chef's \xC3\xA9grill"}));
    EXPECT_EQ(
        rows("SELECT UPLOAD_FLAG, PRICECHANGE, PH_DEPT, PH_PLU, PH_PRICE, PH_SCALE_IP FROM PLU_HISTORY2"),
        std::vector<std::string>{"1|1|5|1001|41000|10.0.0.5,1234"});
    check.Close();
}

} // namespace
