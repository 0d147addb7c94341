// The job side of the shipped definition set: every property, query define, column format and
// caption the synchronisation and the copy jobs rely on is there with the right kind, the settings
// name the shipped queries, every "IN" column has a type letter, and every query's grid table
// exists; the queries build statements that SQLite accepts on the shipped schema.
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/scheduler/job/JobEngine.h"
#include "tests/scheduler/job/ReceivedBlockBuilder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sqlite3.h>

namespace fs = std::filesystem;

namespace {

// Each test works on its own copy of the shipped configuration, so properties and settings changed
// by one test reach neither the source folder nor another test. The members are destroyed in
// reverse order, so info goes before the folder it reads from.
class JobShippedSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(temp.Path("program"));
        fs::copy(fs::path(NV_SOURCE_DIR) / "resources" / "config", temp.Path("program/config"),
                 fs::copy_options::recursive);
        // The work directory has to be set first, because Initialize reads the definitions from
        // there.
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
    // These properties only have to exist; their values are not compared.
    for (int32_t id : {301024, 301025, 301028, 301034, 301038}) {
        _propertyitem* item = nullptr;
        EXPECT_TRUE(info.GetPropertyRecord(id, "", item)) << id;
    }
    for (const auto& [property, query] : kSyncProperties) {
        _propertyitem* item = nullptr;
        ASSERT_TRUE(info.GetPropertyRecord(property, "", item)) << property;
        // The kind is checked along with the value, so a property that names the right query but
        // is no longer an "EDIT" one also fails.
        EXPECT_EQ(item->editType, "EDIT") << property;
        EXPECT_EQ(info.GetPropertyInt(property, 0, 0), query) << property;
    }
    // 301184 stays the status file name; SyncJobD's query lives elsewhere.
    _propertyitem* status = nullptr;
    ASSERT_TRUE(info.GetPropertyRecord(301184, "", status));
    EXPECT_EQ(status->name, "PP_ITEM_STATUSFILENAME");

    // These query numbers arrive through the program settings instead of GetPropertyInt, so a
    // wrong number here can also mean a key that was not read from the settings file.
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
        // The define's fourth field leads to its grid table. All of these queries work on 410001,
        // and the items below must name that table too.
        EXPECT_EQ(engine.GetDefineTableId(define->fourth), 410001) << id;
        for (const _define_listitem& item : define->items) {
            // In an item, number[1] is the table and number[2] the column. A '\0' as type letter
            // means that no usable format exists for the column, which matters for items whose
            // values go into the statement. "OUT" items are left out of this check.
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
    // Checked first so that a template database not yet placed in the binary folder gives a plain
    // test failure; copy_file would throw instead.
    ASSERT_TRUE(fs::exists(fs::path(NV_BIN_DIR) / "AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB"));
    // Despite its .MDB name and the Jet provider in the connection string, the template is an
    // SQLite file: TransmitLogMessageNamesBothResults opens the same copy with sqlite3_open. The
    // tests change copies only and leave the template as it is.
    fs::copy_file(fs::path(NV_BIN_DIR) / "AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB", db);
    const std::string connection = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db + ";";
    std::vector<std::string> errors;
    JobPlatform platform = MakeSystemJobPlatform();
    // The callback holds a reference to errors, so the list is declared before the engine and
    // outlives it.
    platform.reportError = [&errors](const std::string& text) { errors.push_back(text); };
    CJobEngine engine(info, platform);
    // Grid 5 holds the input row, while the read queries below load into grid 4, so the row is not
    // overwritten. The apostrophe in O'Neil tests the quoting of the statements.
    CSchedulerData& grid = *engine.Grid(5);
    for (const auto& [column, value] : std::vector<std::pair<int, std::string>>{
             {401001, "1"}, {401002, "77"}, {401010, "O'Neil"}, {401006, "990"}, {401111, "5"}})
        grid.SetValue(410001, 0, column, value, true);
    for (int32_t id : {413172, 413181, 413184, 413188, 413192, 413197, 413201, 413171, 413173, 413182, 413185,
                       413189, 413193, 413194, 413198, 413202}) {
        // This only shows that the statement can be built from the grid row. It is run in the next
        // step, where the values come from the row map, keyed by column number.
        const std::string statement = engine.MakeGridRowQuery(&grid, id, "", 0);
        EXPECT_FALSE(statement.empty()) << id;
        std::vector<CJobEngine::RowMap> rows{
            {{"401001", "1"}, {"401002", "77"}, {"401010", "O'Neil"}, {"401006", "9"}}};
        // Cleared for every query, so that a message is shown with the id that caused it.
        errors.clear();
        // The return value is not compared; what counts is that SQLite reports no error, even if
        // no row matches the key.
        engine.UpdateDbFromGridByKey("local", connection, id, 0, rows);
        EXPECT_TRUE(errors.empty()) << id << ": " << (errors.empty() ? "" : errors.front());
    }
    for (int32_t id : {413007, 413170, 413180, 413183, 413187, 413190, 413195, 413199}) {
        errors.clear();
        // An empty table is a good result here, so 0 rows pass and only a negative answer fails.
        EXPECT_GE(engine.LoadGridFromDb("local", connection, id, 0, engine.Grid(4)), 0) << id;
        EXPECT_TRUE(errors.empty()) << id << ": " << (errors.empty() ? "" : errors.front());
    }
}

// The transmission log of the shipped queries on the shipped schema: its message names both
// results of a scale by their captions.
TEST_F(JobShippedSet, TransmitLogMessageNamesBothResults)
{
    const std::string db = temp.Path("main.db");
    fs::copy_file(fs::path(NV_BIN_DIR) / "AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB", db);
    JobPlatform platform = MakeSystemJobPlatform();
    std::vector<std::string> errors;
    platform.reportError = [&errors](const std::string& text) { errors.push_back(text); };
    CJobEngine engine(info, platform);
    // The log takes its database from 301038 and its statements from the three query properties,
    // so they are set before OpenLogDb.
    for (const auto& [id, value] : std::vector<std::pair<int32_t, std::string>>{
             {301038, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db + ";"},
             {301117, "413117"},
             {301118, "413118"},
             {301119, "413119"}})
        ASSERT_TRUE(info.SetPropertyString(0, 0, id, value)) << id;
    // Here 0 means that the log was opened, while WriteTransmitLog answers 1 for an entry it has
    // stored.
    ASSERT_EQ(engine.OpenLogDb(""), 0);
    auto entry = [](const std::string& address, int first, int second) {
        TransmitLogEntry e;
        e.address = address;
        e.firstResult = first;
        e.secondResult = second;
        return e;
    };
    // The first code picks the first word of the message and the second code the second: 211001
    // gives "Sent" and 211005 "Complete", while 211003 gives "Not sent" and 211002 "Failed".
    EXPECT_EQ(engine.WriteTransmitLog(entry("10.0.0.1", 211001, 211005)), 1);
    EXPECT_EQ(engine.WriteTransmitLog(entry("10.0.0.2", 211003, 211002)), 1);
    // Closed before the file is opened through SQLite directly, so the check reads what was really
    // stored and shares nothing with the engine's connection.
    engine.CloseLogDb();
    // The text after << is evaluated only when the check has failed, and then the list has at
    // least one entry for front to return.
    EXPECT_TRUE(errors.empty()) << errors.front();
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    std::vector<std::string> rows;
    sqlite3_exec(
        handle, "SELECT LOG_IP || '|' || LOG_MESSAGE FROM TRANSMIT_LOG ORDER BY LOG_IP",
        [](void* out, int, char** values, char**) {
            // If either column is NULL, the joined text is NULL as well, and a std::string cannot
            // be made from a null pointer. Returning 0 lets sqlite3_exec go on to the next row.
            static_cast<std::vector<std::string>*>(out)->push_back(values[0] ? values[0] : "");
            return 0;
        },
        &rows, nullptr);
    sqlite3_close(handle);
    EXPECT_EQ(rows, (std::vector<std::string>{"10.0.0.1|Sent, Complete", "10.0.0.2|Not sent, Failed"}));
}

// The statistics and backup settings are shipped, and the livestock and statistics jobs' fixed
// statements run on the shipped schema of the local database.
TEST_F(JobShippedSet, LivestockAndStatisticsOnTheShippedSchema)
{
    for (const auto& [id, key] : {std::pair<int32_t, const char*>{301152, "PP_ITEM_BACKUPFOLDER"},
                                  {301197, "PP_ITEM_STATSTABLEPREFIX"}}) {
        _propertyitem* item = nullptr;
        ASSERT_TRUE(info.GetPropertyRecord(id, "", item)) << id;
        EXPECT_EQ(item->editType, "EDIT") << id;
        EXPECT_EQ(item->name, key) << id;
    }
    const std::string db = temp.Path("main.db");
    fs::copy_file(fs::path(NV_BIN_DIR) / "AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB", db);
    const std::string connection = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db + ";";
    // The local and the server connection name the same file, so the server-side statements run on
    // the shipped schema as well.
    ASSERT_TRUE(info.SetPropertyString(0, 0, 301038, connection));
    ASSERT_TRUE(info.SetPropertyString(0, 0, 301028, connection)); // a server with no CHECK_SCALE
    const std::string settings = info.GetConfigFilePath(0);
    // The address and connection are written to the settings file, so they take effect only with
    // the ReadEnvironment call below. The properties set above need no such step.
    ASSERT_TRUE(
        CSchedulerInfo::WriteProfileString(settings, "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBIP", "local"));
    ASSERT_TRUE(CSchedulerInfo::WriteProfileString(settings, "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT",
                                                   connection));
    ASSERT_EQ(info.ReadEnvironment(""), 1);
    std::vector<std::string> errors;
    JobPlatform platform = MakeSystemJobPlatform();
    platform.reportError = [&errors](const std::string& text) { errors.push_back(text); };
    // Every address counts as reachable, so the jobs get past their connection check without a
    // network.
    platform.checkIp = [](int, const std::string&, std::uint16_t) { return 1; };
    CJobEngine engine(info, platform);
    CJobEngine::RecordArray rows;
    EXPECT_EQ(engine.LoadLivestockToSend(&rows), 0);
    CJobEngine::DateRecord sale{}, system{};
    EXPECT_EQ(engine.LoadDateInfoToSend(&sale, &system), 0);
    CJobEngine::ScaleInfoMap scales;
    // LoadScaleCategories works from the scales it is given, so one record with default values is
    // needed to have something to ask about.
    scales["10.0.0.1"] = std::make_unique<_scaleinfo>();
    CJobEngine::CategoryMap categories;
    EXPECT_EQ(engine.LoadScaleCategories(scales, &categories), 0);
    // The answer is 1 for the one record passed, although the load above found nothing waiting;
    // the point is that the statement runs.
    EXPECT_EQ(engine.MarkLivestockSent({{"1"}}), 1);
    EXPECT_EQ(engine.MarkDateInfoSent(), 0);
    // The counts read the shipped tables without an error (nothing waits, nothing is filed).
    EXPECT_EQ(engine.ReportRealtimeCounts(), 0);
    EXPECT_EQ(engine.ReportUploadCounts(), 0);
    EXPECT_TRUE(errors.empty()) << errors.front();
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
    // The record comes back as its base type, and this check is what makes the static_cast to
    // _define_ff below valid. It has to be an ASSERT, so that the test stops on any other kind.
    ASSERT_EQ(job->kind, "FF");
    const auto& ff = *static_cast<_define_ff*>(job);
    // Both lists are compared whole and in order, so a layout added to or moved in the shipped
    // definition must be changed here too.
    EXPECT_EQ(ff.array1, (std::vector<int32_t>{414001, 414002, 414004, 414005, 414007}));
    EXPECT_EQ(ff.array2, (std::vector<int32_t>{241051, 241051, 241060, 241053, 241053}));
    EXPECT_EQ(info.GetDefineRecord(415006, ""), 241125);
    struct Layout {
        int32_t layout, table, query;
    };
    // The steps are chained: layout 414005 leads to table 410001, and that table with definition
    // 415006 leads to query 413010. In the same way 414007 goes through 410039 to 413011.
    for (const Layout& l : {Layout{414005, 410001, 413010}, Layout{414007, 410039, 413011}}) {
        EXPECT_EQ(engine.GetFormatTable(l.layout), l.table) << l.layout;
        EXPECT_EQ(engine.FindJobStep(l.table, 415006, ""), l.query) << l.layout;
    }
    EXPECT_EQ(engine.GetFormatTable(414031), 410001);
    EXPECT_EQ(engine.GetFormatTable(414032), 410039);
    std::map<std::string, std::string> fields;
    // The result is the number of fields cut from the line. The map is sorted by column, so the
    // price 2990 under 401006 stands before Beef under 401010, although Beef comes first in the
    // line.
    EXPECT_EQ(info.ParseDelimitedLine(414031, ",", "", "", "", "1,11,Beef,2990", fields), 4);
    EXPECT_EQ(fields, (std::map<std::string, std::string>{
                          {"401001", "1"}, {"401002", "11"}, {"401006", "2990"}, {"401010", "Beef"}}));
    for (const auto& [name, code] : {std::pair<const char*, int>{"CD_CC_PX300", 300}, {"CD_CC_MV1200", 1}}) {
        // The id starts at 0 and is filled in from the name; the code table is then searched by
        // that id, and the model code is the record's fourth field.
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
    // One row serves all four statements. It is keyed by column number and holds a scale address
    // and a time.
    std::vector<CJobEngine::RowMap> rows{{{"402601", "127.0.0.1"}, {"402607", "2011-03-05 12:00:00"}}};
    for (int32_t id : {413118, 413119, 413140, 413134}) {
        errors.clear();
        local.UpdateDbFromGridByKey("local", connection, id, 0, rows);
        EXPECT_TRUE(errors.empty()) << id << ": " << (errors.empty() ? "" : errors.front());
    }
    // Only the end of the statement is compared, which shows that the group name is put in with
    // quotes and that the scales are sorted by address.
    const std::string group = info.MakeQueryText({"DEMO"}, 413009, "", 0);
    EXPECT_NE(group.find("WHERE SCALE_GROUP = 'DEMO' ORDER BY SCALE_IP"), std::string::npos) << group;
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
        // Values of a received record enter the statements through the "IN" items, so each of
        // those columns needs a type letter for its value to be written correctly.
        for (const _define_listitem& entry : define->items) {
            if (entry.text1 == "IN") {
                EXPECT_NE(info.GetColumnType(entry.number[2]), '\0')
                    << query << " column " << entry.number[2];
            }
        }
    }
    // For these properties only their presence is checked; 301172 gets its value further down.
    for (int32_t id : {301035, 301172, 301182, 301198, 301202}) {
        _propertyitem* item = nullptr;
        EXPECT_TRUE(info.GetPropertyRecord(id, "", item)) << id;
    }
    const std::string db = temp.Path("main.db");
    fs::copy_file(fs::path(NV_BIN_DIR) / "AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB", db);
    // The database and the switches are set before the engine receives its first block, since the
    // storing depends on them.
    ASSERT_TRUE(
        info.SetPropertyString(0, 0, 301038, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db + ";"));
    ASSERT_TRUE(info.SetPropertyString(0, 0, 301034, "localhost"));
    ASSERT_TRUE(info.SetPropertyInt(0, 0, 301172, 1));
    std::vector<std::string> errors;
    JobPlatform platform = MakeSystemJobPlatform();
    platform.reportError = [&errors](const std::string& text) { errors.push_back(text); };
    CJobEngine engine(info, platform);

    jobtest::Block reports;
    // The second report differs from the first only in field 88, where an apostrophe tests the
    // quoting; the text comes back in RR_TEXT088.
    reports.Add(jobtest::Report()).Add(jobtest::Report().Text(88, "O'Neil", 55));
    // The result is the number of records in the block. The packet letter decides where they go:
    // 'E' to the report table and 'H' to the two history tables.
    EXPECT_EQ(engine.OnReceiveData(reports.Packet('E')), 2);
    jobtest::Block sales;
    sales.Add(jobtest::Sale(1001)).Add(jobtest::Sale(1002));
    EXPECT_EQ(engine.OnReceiveData(sales.Packet('H')), 2);
    jobtest::Block again;
    // The same item 1001 is sent again with another price, 41000 where the default record has
    // 40000. That makes PLU_HISTORY1 grow by a row, while the row in PLU_HISTORY2 is updated.
    again.Add(jobtest::Sale(1001).I32(12, 41000));
    EXPECT_EQ(engine.OnReceiveData(again.Packet('H')), 1);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());

    // The check reads through a connection of its own, so it sees what the engine has stored in
    // the file.
    CADODatabase check(false);
    ASSERT_TRUE(check.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db + ";"));
    auto rows = [&](const std::string& sql) {
        std::vector<std::string> out;
        CADORecordset rs(&check, false);
        EXPECT_TRUE(rs.Open(sql)) << sql;
        // If Open has failed, IsOpen ends the loop before IsEof is asked, and the list stays
        // empty. Each row becomes one text with "|" between its fields.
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
    // Sorting by the text puts "Beef" before "O'Neil", so the order does not depend on how the
    // rows were stored. The bytes C3 A9 are an e with acute accent in UTF-8.
    EXPECT_EQ(rows("SELECT REPORT_REALTIME_SEND, RR_PLU, RR_WEIGHT, RR_TEXT088, RR_ID006, RR_SALE_TIME FROM "
                   "REPORT_REALTIME ORDER BY RR_TEXT088"),
              (std::vector<std::string>{"1|1001|12345|Beef \xC3\xA9|0|2011-03-05 10:20:30",
                                        "1|1001|12345|O'Neil|0|2011-03-05 10:20:30"}));
    // Every sale record has its own row, so item 1001 appears twice, once for each price.
    EXPECT_EQ(rows("SELECT UPLOAD_FLAG, PH_DEPT, PH_PLU, PH_PRICE, PH_NAME FROM PLU_HISTORY1 ORDER BY "
                   "PH_PRICE, PH_PLU"),
              (std::vector<std::string>{"1|5|1001|40000|Chef's \xC3\xA9grill",
                                        "1|5|1002|40000|Chef's \xC3\xA9grill",
                                        "1|5|1001|41000|Chef's \xC3\xA9grill"}));
    // A single row is left: 1001 was the first record in both blocks, so the second block changed
    // the price from 40000 to 41000. Item 1002 came second in its block and is not stored here.
    EXPECT_EQ(
        rows("SELECT UPLOAD_FLAG, PRICECHANGE, PH_DEPT, PH_PLU, PH_PRICE, PH_SCALE_IP FROM PLU_HISTORY2"),
        std::vector<std::string>{"1|1|5|1001|41000|10.0.0.5,1234"});
    check.Close();
}

// The shipped import definitions: one per KIND of received file; the item file's statements of
// import mode 1 store the same row as the fixed statements (mode 0), in the template database.
TEST_F(JobShippedSet, ImportDefinitionsStoreAsTheFixedStatements)
{
    CJobEngine engine(info, MakeSystemJobPlatform());
    int32_t find = 0, insert = 0, update = 0;
    for (int32_t id : {415201, 415202, 415203, 415204, 415205})
        EXPECT_EQ(engine.GetImportStepQueries(id, "", nullptr, &find, &insert, &update, nullptr), 1) << id;
    // Asked once more because the loop above leaves the three query numbers of 415205 in the
    // variables.
    EXPECT_EQ(engine.GetImportStepQueries(415201, "", nullptr, &find, &insert, &update, nullptr), 1);
    EXPECT_EQ((std::vector<int32_t>{find, insert, update}), (std::vector<int32_t>{413210, 413211, 413212}));
    for (int32_t property : {301068, 301072, 301152, 301154}) {
        _propertyitem* item = nullptr;
        EXPECT_TRUE(info.GetPropertyRecord(property, "", item)) << property;
    }

    // Both lines carry item number 77. The second changes the 5 to 6, the price from 990 to 1090
    // and the last field from x to y, so the stored row tells whether it replaced the first. The
    // apostrophe in the name tests both kinds of statement.
    const std::string rows =
        "77,5,12,O'Neil's pie,0,1,3,990,a,b,2,3,7,x\r\n77,6,12,O'Neil's pie,1,0,3,1090,a,b,2,3,7,y\r\n";
    const std::string file = temp.Path("ITEM1.DAT");
    {
        // The stream is a temporary that ends with this statement, which writes out and closes the
        // file before the import reads it. Binary mode keeps the line ends exactly as given.
        std::ofstream(file, std::ios::binary) << rows;
    }
    std::vector<std::string> stored;
    for (int mode : {0, 1}) {
        // Each mode starts from a fresh copy of the template; otherwise the second run would find
        // item 77 already there and would never insert it.
        const std::string db = temp.Path("main" + std::to_string(mode) + ".db");
        fs::copy_file(fs::path(NV_BIN_DIR) / "AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB", db);
        // The engine is shared by both runs, so the new database reaches it through this property,
        // just as the import mode does through 301067.
        ASSERT_TRUE(
            info.SetPropertyString(0, 0, 301038, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db + ";"));
        ASSERT_TRUE(info.SetPropertyString(0, 0, 301154, "0"));
        ASSERT_TRUE(info.SetPropertyInt(0, 0, 301067, mode));
        // The result counts the lines imported, so it is 2 even though they end in a single row.
        EXPECT_EQ(engine.ImportReceivedFile(file, 241124, 410001, 414201, 415201, 1, 0, ",", "", "", ""), 2)
            << mode;
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(handle,
                               "SELECT ID001, ID002, ID111, ID011, ID010, ID115, ID004, ID051, ID006, ID031, "
                               "ID092, ID016, ID019, ID015, ID030, ID114 FROM PLU_DATA WHERE ID002 = 77",
                               -1, &st, nullptr),
            SQLITE_OK);
        std::string row;
        int count = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++count;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                // NULL gets a text of its own, so that one mode storing NULL and the other an
                // empty text would show up as a difference.
                row += std::string(t ? reinterpret_cast<const char*>(t) : "<null>") + "|";
            }
        }
        // The statement has to be finalized first, because sqlite3_close refuses to close a
        // connection that still has one.
        sqlite3_finalize(st);
        sqlite3_close(handle);
        // The first line inserts item 77 and the second must find and update it; a second insert
        // would give 2 here.
        EXPECT_EQ(count, 1) << mode;
        stored.push_back(row);
    }
    // The values 6, 1090 and y come from the second line. Mode 0 is checked against this fixed
    // text and mode 1 against mode 0, so a failure tells which kind of statement differs.
    EXPECT_EQ(stored[0], "1|77|6|12|O'Neil's pie|1|2|3|1090|a|b|2|3|7|y|1|");
    EXPECT_EQ(stored[1], stored[0]);
}

} // namespace
