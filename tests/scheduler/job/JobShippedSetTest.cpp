// The job side of the shipped definition set: every property, query define, column format and
// caption the synchronisation and the copy jobs rely on is there with the right kind, the settings
// name the shipped queries, every "IN" column has a type letter, and every query's grid table
// exists; the queries build statements that SQLite accepts on the shipped schema.
#include "common/scheduler/job/JobEngine.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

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

// The data-file job's side of the shipped set: its file format lists Norvale's own line layouts
// (so the uploader reads its data files), each data block's layout names the table that picks its
// user file and query, the user-file layouts cut rows into fields, the model codes, the query
// properties, and the scale-list, log and status queries that run on the shipped schema.
TEST_F(JobShippedSet, DataFileJobDefinitions)
{
    CJobEngine engine(info, MakeSystemJobPlatform());
    _recordhead* job = nullptr;
    ASSERT_TRUE(info.GetDefine415(415005, "", job));
    ASSERT_EQ(job->kind, "FF");
    const auto& ff = *static_cast<_define_ff*>(job);
    EXPECT_EQ(ff.array1, (std::vector<int32_t>{414001, 414002, 414004, 414005, 414007}));
    EXPECT_EQ(ff.array2, (std::vector<int32_t>{241051, 241051, 241060, 241053, 241053}));
    EXPECT_EQ(info.GetDefineRecord(415006, ""), 241125);
    struct Layout {
        int32_t layout, table, query;
    };
    for (const Layout& l : {Layout{414005, 410001, 413010}, Layout{414007, 410039, 413011}}) {
        EXPECT_EQ(engine.GetFormatTable(l.layout), l.table) << l.layout;
        EXPECT_EQ(engine.FindJobStep(l.table, 415006, ""), l.query) << l.layout;
    }
    EXPECT_EQ(engine.GetFormatTable(414031), 410001);
    EXPECT_EQ(engine.GetFormatTable(414032), 410039);
    std::map<std::string, std::string> fields;
    EXPECT_EQ(info.ParseDelimitedLine(414031, ",", "", "", "", "1,11,Beef,2990", fields), 4);
    EXPECT_EQ(fields, (std::map<std::string, std::string>{
                          {"401001", "1"}, {"401002", "11"}, {"401006", "2990"}, {"401010", "Beef"}}));
    for (const auto& [name, code] : {std::pair<const char*, int>{"CD_CC_PX300", 300}, {"CD_CC_MV1200", 1}}) {
        int32_t id = 0;
        std::string text = name;
        ASSERT_TRUE(info.ResolveIdName(id, text)) << name;
        const _recordhead* record = info.GetCodeTable().Find(id);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(record->fourth, code) << name;
    }
    const std::pair<int32_t, int32_t> properties[] = {{301117, 413117}, {301118, 413118}, {301119, 413119},
                                                      {301134, 413134}, {301135, 413135}, {301140, 413140},
                                                      {301157, 413008}};
    for (const auto& [property, query] : properties) {
        EXPECT_EQ(info.GetPropertyInt(property, 0, 0), query) << property;
        _define_lq* define = nullptr;
        EXPECT_TRUE(info.GetQueryDefine(query, "", define)) << query;
    }
    for (int32_t caption : {116053, 116054, 116055, 116056, 116057, 116058, 116059, 116060, 116061, 116082,
                            116089, 116090, 116091}) {
        std::string text;
        EXPECT_TRUE(info.GetCaption(caption, "", text)) << caption;
    }

    // The queries on a database made from the shipped schema.
    const std::string db = temp.Path("main.db");
    fs::copy_file(fs::path(NV_BIN_DIR) / "AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB", db);
    const std::string connection = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db + ";";
    std::vector<std::string> errors;
    JobPlatform platform = MakeSystemJobPlatform();
    platform.reportError = [&errors](const std::string& text) { errors.push_back(text); };
    CJobEngine local(info, platform);
    for (int32_t id : {413006, 413008, 413010, 413011, 413012, 413117}) {
        errors.clear();
        EXPECT_GE(local.LoadGridFromDb("local", connection, id, 0, local.Grid(4)), 0) << id;
        EXPECT_TRUE(errors.empty()) << id << ": " << (errors.empty() ? "" : errors.front());
    }
    std::vector<CJobEngine::RowMap> rows{{{"402601", "127.0.0.1"}, {"402607", "2011-03-05 12:00:00"}}};
    for (int32_t id : {413118, 413119, 413140, 413134}) {
        errors.clear();
        local.UpdateDbFromGridByKey("local", connection, id, 0, rows);
        EXPECT_TRUE(errors.empty()) << id << ": " << (errors.empty() ? "" : errors.front());
    }
    const std::string group = info.MakeQueryText({"DEMO"}, 413009, "", 0);
    EXPECT_NE(group.find("WHERE SCALE_GROUP = 'DEMO' ORDER BY SCALE_IP"), std::string::npos) << group;
}

} // namespace
