// Received sale and report records on SQLite with a fixed clock, the blocks built byte by byte by a
// little-endian builder: the dispatch, the value tables of both record kinds, the address value,
// the stride, the date rules, the item values (a price of 40,000, an unknown item), the count
// bounded by the data, trace files against golden files (unique names within one second), the
// insert-or-update of the first sale record, quoting and number checks, the livestock weights,
// and storing a block with each write failing in turn.
#include "tests/scheduler/job/JobFixture.h"
#include "tests/scheduler/job/ReceivedBlockBuilder.h"

#include "tests/support/FaultLoop.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

using jobtest::Block;
using jobtest::JobTest;
using jobtest::RecordBuilder;
using jobtest::Report;
using jobtest::Sale;

// ---- Definitions: every column of both value tables, typed as a real set types them

struct Column {
    int id;
    // 'L' marks a column whose value goes into a statement as a bare number, 'S' one whose value
    // goes in as quoted text. LoadSet writes the letter into the column's definition, and Pattern
    // turns it into the item's format, so the two have to agree.
    char type;
};

// The list feeds both the CREATE TABLE of RPT and the insert definition for it, so a column added
// here appears in both. Values are read back by id, as C402647 for 402647, so the order of entries
// matters only for the statement's own column and value lists, which are built in the same order.
const std::vector<Column> kReportColumns = {
    {402631, 'L'}, {402632, 'S'}, {402633, 'S'}, {402634, 'L'}, {402635, 'L'}, {402636, 'L'}, {402637, 'L'},
    {402638, 'L'}, {402639, 'L'}, {402640, 'L'}, {402641, 'L'}, {402642, 'L'}, {402643, 'L'}, {402644, 'L'},
    {402645, 'L'}, {402646, 'L'}, {402647, 'L'}, {402648, 'L'}, {402649, 'L'}, {402650, 'L'}, {402651, 'L'},
    {402652, 'L'}, {402653, 'L'}, {402654, 'L'}, {402655, 'L'}, {402656, 'L'}, {402657, 'L'}, {402658, 'L'},
    {402659, 'L'}, {402660, 'L'}, {402661, 'L'}, {402662, 'L'}, {402663, 'L'}, {402664, 'L'}, {402665, 'S'},
    {402666, 'L'}, {402667, 'L'}, {402668, 'S'}, {402669, 'S'}, {402670, 'S'}, {402671, 'S'}, {402672, 'S'},
    {402673, 'L'}, {402674, 'S'}, {402676, 'S'}, {402677, 'S'}, {402679, 'L'}, {402681, 'S'}, {402682, 'S'},
    {402683, 'S'}, {402684, 'L'}, {402685, 'L'}, {402686, 'S'}, {402687, 'L'}, {402691, 'S'}, {402699, 'S'},
};

// The list mixes three id ranges. 402xxx and 403xxx columns go into the insert for SALE, while the
// 401xxx ones are left out of it by LoadSet and are here for their type letters, which TypeOf and
// the column definitions need.
const std::vector<Column> kSaleColumns = {
    {402701, 'L'}, {402702, 'L'}, {402703, 'L'}, {402704, 'L'}, {402705, 'L'}, {402706, 'L'}, {402707, 'L'},
    {402708, 'L'}, {402709, 'L'}, {402710, 'L'}, {402711, 'S'}, {402712, 'S'}, {402713, 'L'}, {402714, 'S'},
    {402715, 'S'}, {402716, 'L'}, {402717, 'L'}, {402718, 'L'}, {402719, 'S'}, {402720, 'L'}, {402721, 'L'},
    {402722, 'L'}, {402723, 'L'}, {402724, 'L'}, {402725, 'L'}, {402726, 'L'}, {402727, 'S'}, {402728, 'S'},
    {402729, 'S'}, {402730, 'S'}, {403151, 'S'}, {403152, 'S'}, {403153, 'L'}, {403154, 'L'}, {403155, 'L'},
    {403156, 'S'}, {403157, 'L'}, {403158, 'L'}, {403159, 'L'}, {403160, 'L'}, {403161, 'L'}, {403162, 'L'},
    {403163, 'S'}, {403164, 'S'}, {403165, 'L'}, {403166, 'S'}, {401001, 'L'}, {401002, 'L'}, {401003, 'S'},
    {401006, 'L'}, {401010, 'S'}, {401011, 'L'}, {401014, 'L'}, {401049, 'S'}, {401110, 'S'}, {401114, 'L'},
    {401116, 'S'},
};

std::string Pattern(char type)
{
    // The quotes belong to the format: a text column gets '%s' and a number column gets %d without
    // quotes. A column typed 'L' that receives a text such as 12x therefore has no quotes around
    // it, which is the case the number check tests rely on.
    return type == 'S' ? "'%s'" : "%d";
}

// An insert of one row into `table`: one "IN" item per column (of table `tableId`) into a column
// named C<id>, and a last item of another table (its value is empty) into OTHER.
std::string InsertDefine(int id, const std::string& name, const std::string& table, int tableId,
                         const std::vector<Column>& columns)
{
    // The head piece holds everything up to the opening bracket of the values. For RPT it reads
    // INSERT INTO RPT (C402631, C402632, ... OTHER) VALUES ( and the items that follow supply the
    // values in the same order, each one carrying the separator that comes after it.
    std::string text = "\"DT\",\"LQ\"," + std::to_string(id) + ",0," + std::to_string(tableId) + ",\"" +
                       name + "\",\"INSERT INTO " + table + " (";
    for (const Column& c : columns)
        text += "C" + std::to_string(c.id) + ", ";
    text += "OTHER) VALUES (\",0,0,0,0,\"FIX\",\"\",\"\"";
    for (const Column& c : columns) {
        // Integer division picks the table from the id: 403151 / 1000 is 403, so that item is
        // looked up in table 410037, while 402701 / 1000 is 402 and stays with the table passed
        // in. One sale statement thus draws on two value tables.
        const int itemTable = c.id / 1000 == 403 ? 410037 : tableId;
        text += ",\"" + Pattern(c.type) + "\",0," + std::to_string(itemTable) + "," + std::to_string(c.id) +
                ",0,\"IN\",\"\",\", \"";
    }
    // The closing item ends with a bracket instead of a comma, which is why it is written outside
    // the loop. It asks table 410001 for column 402668, an id the report table also has, so an
    // empty OTHER shows that the table is matched as well as the column.
    text += ",\"'%s'\",0,410001,402668,0,\"IN\",\"\",\")\";\r\n";
    return text;
}

std::string CreateTable(const std::string& table, const std::vector<Column>& columns)
{
    // The columns get no declared type, so SQLite applies no conversion and keeps a number as a
    // number and a text as a text. That also lets a test change a column's type letter without
    // needing a different table.
    std::string sql = "CREATE TABLE " + table + " (";
    for (const Column& c : columns)
        sql += "C" + std::to_string(c.id) + ", ";
    return sql + "OTHER);";
}

// Three statements work on HIST with the key DEPT and PLU: a search, an insert and an update. An
// item with a column name is written as name = value, one without a name as the bare value, so the
// insert lists its columns in the head and the update names them item by item. The update does not
// set AT.
const char* kUpsertDefines =
    R"DEF("DT","LQ",413173,0,410037,"LQ_SALE_FIND","SELECT * FROM HIST WHERE ",0,0,0,0,"FIX","","",
  "%d",0,410037,401001,0,"IN","DEPT"," AND ",
  "%d",0,410037,401002,0,"IN","PLU","";
"DT","LQ",413174,0,410037,"LQ_SALE_INSERT","INSERT INTO HIST (DEPT, PLU, NAME, PRICE, SCALE, AT) VALUES (",0,0,0,0,"FIX","","",
  "%d",0,410037,401001,0,"IN","",", ",
  "%d",0,410037,401002,0,"IN","",", ",
  "'%s'",0,410037,401010,0,"IN","",", ",
  "%d",0,410037,401006,0,"IN","",", ",
  "'%s'",0,410037,402715,0,"IN","",", ",
  "'%s'",0,410037,401116,0,"IN","",")";
"DT","LQ",413175,0,410037,"LQ_SALE_UPDATE","UPDATE HIST SET ",0,0,0,0,"FIX","","",
  "'%s'",0,410037,401010,0,"IN","NAME",", ",
  "%d",0,410037,401006,0,"IN","PRICE",", ",
  "'%s'",0,410037,402715,0,"IN","SCALE"," WHERE ",
  "%d",0,410037,401001,0,"IN","DEPT"," AND ",
  "%d",0,410037,401002,0,"IN","PLU","";
)DEF";

// Item 1001 has a price of 40000, which does not fit a signed 16-bit number, so a value narrowed
// on the way shows up as a wrong price. Item 1002 has other values in both columns, so a mix-up of
// items shows too. Item 9999, used by several tests, is deliberately absent.
const char* kLocalTables =
    "CREATE TABLE PLU_DATA (ID002 INTEGER, ID006 INTEGER, ID111 INTEGER);"
    "INSERT INTO PLU_DATA VALUES (1001, 40000, 7);"
    "INSERT INTO PLU_DATA VALUES (1002, 1250, 3);"
    "CREATE TABLE HIST (DEPT INTEGER, PLU INTEGER, NAME TEXT, PRICE INTEGER, SCALE TEXT, AT TEXT);"
    "CREATE TABLE LIVESTOCK (LS_INDEX INTEGER, LS_INDIVIDUALNO TEXT, LS_TYPE INTEGER, LS_BREED TEXT, "
    "LS_SLAUGHTHOUSE TEXT, LS_SLAUGHTDATE TEXT, LS_GRADETEXT TEXT, LS_REMAIN_WEIGHT INTEGER, "
    "LS_RESERVED TEXT, LS_MOVEINFO_FARM1 TEXT, LS_CATEGORY1 INTEGER);";

// MakeSaleRecordQuery's values (as the statement carries them) of the columns it knows, and of a
// few columns only the stored rows know (empty there).
const std::vector<std::pair<int, std::string>> kQueryCases = {
    {401001, "5"},
    {401002, "1001"},
    {401003, "'ABC-0042'"},
    {401006, "40000"},
    {401010, "'Chef''s \xC3\xA9grill'"},
    {401011, "10000"},
    {401014, "400000"},
    {401049, "'Text 139'"},
    {401110, "''"},
    {401114, "1"},
    {401116, "'2011-03-05 12:00:00'"},
    {402703, "5"},
    {402714, "'2011-03-05 09:30:00'"},
    {402715, "'10.0.0.5,1234'"},
    {402725, "0"},
    {402726, "0"},
    {402729, "''"},
    {403153, "0"},
    {403156, "''"},
};

// The search is linear over the sale columns, and the first match wins. A column that is not
// listed is treated as text, so a new query case for a number column needs an entry in
// kSaleColumns or its expected value would have to be quoted.
char TypeOf(int column)
{
    for (const Column& c : kSaleColumns)
        if (c.id == column)
            return c.type;
    return 'S';
}

std::string QueryCasesDefine()
{
    // The statement has an empty head and is nothing but items, so its text is a list such as
    // C401001 = 5|C401002 = 1001| with a bar after the last one too. It is never run as SQL; the
    // value table test takes it apart at the bars. Its items name table 410001 where those of the
    // upsert name 410037, and values are expected all the same.
    std::string text = "\"DT\",\"LQ\",413300,0,410037,\"LQ_QUERY_CASES\",\"\",0,0,0,0,\"FIX\",\"\",\"\"";
    for (const auto& [column, value] : kQueryCases)
        text += ",\"" + Pattern(TypeOf(column)) + "\",0,410001," + std::to_string(column) + ",0,\"IN\",\"C" +
                std::to_string(column) + "\",\"|\"";
    return text + ";\r\n";
}

// The fixture puts one SQLite file behind the engine, holding the received rows (RPT, SALE), the
// upsert target (HIST) and the lookup tables (PLU_DATA, LIVESTOCK). Tests change the settings
// through Property between calls, or call LoadSet again for other column types or another country.
class JobReceive : public JobTest {
protected:
    void SetUp() override { LoadSet({}); }

    // Loads the set; `types` changes the type letter of a column.
    void LoadSet(const std::map<int, char>& types, const std::string& country = "UN")
    {
        // MakeSqliteDb is also used in the tests to run statements on the file that is already
        // there, so it does not start afresh by itself. A second LoadSet in one test would meet
        // the tables of the first and fail on CREATE TABLE without this removal.
        temp.Remove("local.db");
        local = jobtest::MakeSqliteDb(temp.Path("local.db"), std::string(kLocalTables) +
                                                                 CreateTable("RPT", kReportColumns) +
                                                                 CreateTable("SALE", kSaleColumns));
        jobtest::DefinitionSet set;
        set.config =
            jobtest::WithKey(jobtest::WithKey(jobtest::BaseConfig(), "ENVIRONMENT", "COUNTRY", country),
                             "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", local);
        // The columns are taken by value, so the type letters change in a copy and the constant
        // lists stay as they are for the next test. The copy has to be used for the column
        // definitions and for the insert items alike, or the two would disagree about the type.
        auto typed = [&](std::vector<Column> columns) {
            for (Column& c : columns)
                if (types.count(c.id))
                    c.type = types.at(c.id);
            return columns;
        };
        std::vector<Column> all = typed(kReportColumns);
        for (const Column& c : typed(kSaleColumns))
            all.push_back(c);
        for (const Column& c : all)
            set.defines += "\"DT\",\"L1\"," + std::to_string(c.id) + ",0,0,\"" + std::string(1, c.type) +
                           "\",20,0,0,0,0,\"\",\"\",\"DT_COL_" + std::to_string(c.id) + "\";\r\n";
        set.defines += "\"DT\",\"L1\",402668,0,0,\"S\",55,0,0,0,0,\"\",\"\",\"DT_COL_OTHER\";\r\n";
        set.defines += InsertDefine(413129, "LQ_REPORT_INSERT", "RPT", 410029, typed(kReportColumns));
        std::vector<Column> sale;
        // 401 ids are kept out of the insert, so their columns exist in SALE but stay NULL. They
        // are values of MakeSaleRecordQuery, checked through the returned statement and not
        // through stored rows.
        for (const Column& c : typed(kSaleColumns))
            if (c.id / 1000 != 401)
                sale.push_back(c);
        set.defines += InsertDefine(413128, "LQ_SALE_INSERT", "SALE", 410030, sale);
        set.defines += kUpsertDefines;
        set.defines += QueryCasesDefine();
        // A property has to be declared here before SetPropertyString can be expected to accept
        // it. 301172 is declared but gets no value below, which leaves the upsert of the first
        // sale record off until a test sets it to 1.
        for (int id :
             {301034, 301035, 301038, 301128, 301129, 301172, 301173, 301174, 301175, 301182, 301198, 301202})
            set.properties += "\"PP\",\"PI\"," + std::to_string(id) +
                              ",0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"PP_ITEM_P" + std::to_string(id) +
                              "\";\r\n";
        if (country != "UN") {
            // The country's own definition folder holds the same set.
            struct File {
                const char* file;
                const char* kind;
                const char* tag;
                std::string body;
            };
            // Each file gets a heading line built from its kind and tag, followed by the same body
            // as the default set. The property file is the one whose file name (prop) differs from
            // its kind (property), hence the separate columns.
            const File files[] = {{"caption", "caption", "CAPTION", set.captions},
                                  {"control", "control", "CONTROL", ""},
                                  {"define", "define", "DEFINE", set.defines},
                                  {"prop", "property", "PROPERTY", set.properties},
                                  {"code", "code", "CODE", set.codes}};
            for (const File& f : files)
                temp.Write("program/Config/" + country + "/" + f.file + ".def",
                           std::string("\"CM\",\"VR\",0,0,0,1,0,\"") + f.kind + "\",\"CM_VR_" + f.tag +
                               "\";\r\n" + f.body);
        }
        // The definitions must be loaded before the values are set, because the properties below
        // exist only once their definitions have been read.
        Load(set);
        Property(301034, "localhost");
        Property(301035, "5432");
        Property(301038, local);
        // Statements are chosen by number in a property: 301128 points to the sale insert, 301129
        // to the report insert, and 301173 to 301175 to the search, insert and update on HIST.
        // Tests switch a statement off by writing 0 or a number that has no definition.
        Property(301128, "413128");
        Property(301129, "413129");
        Property(301173, "413173");
        Property(301174, "413174");
        Property(301175, "413175");
        Property(301182, "1");
        Property(301198, "Trace");
        Property(301202, "0");
        // The euro sign makes this a text outside ASCII that does not come from the received
        // bytes. It is expected unchanged in column 402712 of a sale row.
        info->SetCurrentItem("Item \xE2\x82\xAC", "", 0);
    }
    // A fatal assertion inside a helper ends the helper and not the test, so after a refused
    // property the test runs on with the old value. The failure is still reported, and it is the
    // first one to look at.
    void Property(int id, const std::string& value) { ASSERT_TRUE(info->SetPropertyString(0, 0, id, value)); }
    std::vector<std::string> Rows(const std::string& sql)
    {
        return jobtest::SqliteRows(temp.Path("local.db"), sql);
    }
    // The value of one column of each row of RPT (or SALE), in insert order.
    std::vector<std::string> Values(const std::string& table, int id)
    {
        return Rows("SELECT C" + std::to_string(id) + " FROM " + table + " ORDER BY rowid");
    }
    // Directory order is not defined, so the names are sorted. A plain name comes before its
    // numbered ones because '.' sorts before '_': the file of 120000.zev precedes 120000_1.zev. A
    // missing folder counts as no files, which is the state before the first trace is written.
    std::vector<std::string> TraceFiles()
    {
        std::vector<std::string> names;
        if (fs::exists(temp.Path("program/Trace")))
            for (const auto& e : fs::directory_iterator(temp.Path("program/Trace")))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Trace(const std::string& name)
    {
        return nvtest::ReadFile(temp.Path("program/Trace/" + name));
    }
    static std::string Golden(const std::string& name)
    {
        return nvtest::ReadFile(std::string(NV_SOURCE_DIR) + "/tests/scheduler/job/golden/" + name);
    }

    // This is the connection text that MakeSqliteDb returned, ready for the property 301038. The
    // file itself is reached through temp.Path, as Rows does.
    std::string local;
};

// ---- Dispatch

TEST_F(JobReceive, DispatchByDataCode)
{
    struct Case {
        char code;
        int result;
        // These are running totals, not the rows of one case, because the tables are not emptied
        // in between: after E and Y the report table holds 2 + 2 = 4 rows, and the later cases
        // must leave it at 4.
        std::size_t reports, sales;
    };
    // E and Y store report records, H stores sale records. A and the small h are sent with sale
    // records that would be valid under H, so their result of 0 comes from the code alone and
    // shows that the letter's case counts.
    const Case cases[] = {{'E', 2, 2, 0}, {'Y', 2, 4, 0}, {'H', 2, 4, 2}, {'A', 0, 4, 2}, {'h', 0, 4, 2}};
    for (const Case& c : cases) {
        Block block;
        if (c.code == 'H' || c.code == 'A' || c.code == 'h')
            block.Add(Sale()).Add(Sale(1002));
        else
            block.Add(Report()).Add(Report());
        // Each block from a scale of its own: a record stored is not stored again.
        const std::string address = "10.0.0." + std::to_string(&c - cases + 1) + ",1234";
        EXPECT_EQ(engine->OnReceiveData(block.Packet(c.code, address.c_str())), c.result) << c.code;
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM RPT")[0], std::to_string(c.reports)) << c.code;
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM SALE")[0], std::to_string(c.sales)) << c.code;
    }
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM HIST")[0], "0"); // 301172 is off
    EXPECT_EQ(engine->IsJobEnabled(CJobEngine::kStepReceive, 0), 1);
    EXPECT_EQ(engine->IsJobEnabled(0, 7), 1);
}

TEST_F(JobReceive, EmptyBlockAndMissingSettingsStoreNothing)
{
    Block empty;
    EXPECT_EQ(engine->OnReceiveData(empty.Packet('E')), 0);
    EXPECT_EQ(engine->OnReceiveData(empty.Packet('H')), 0);
    INTERPRETER_PACKET none = empty.Packet('E');
    // The packet is otherwise a complete one with a block head, so this covers a null data pointer
    // apart from the empty block above.
    none.lpData = nullptr;
    EXPECT_EQ(engine->OnReceiveData(none), 0);
    INTERPRETER_PACKET shortHead = Block().Add(Report()).Packet('E');
    shortHead.wDataLength = 100; // less than a block head
    EXPECT_EQ(engine->OnReceiveData(shortHead), 0);
    struct Case {
        int property;
        const char* value;
        int reports, sales; // what each kind of block stores then
    };
    // Without 301034 or the connection text in 301038 neither kind of block is stored. A statement
    // number of 0 and one with no definition, 413999, act alike and stop just the kind they belong
    // to. The last case has a well-formed connection text whose file cannot be opened.
    const Case cases[] = {{301034, "", 0, 0},
                          {301038, "", 0, 0},
                          {301129, "0", 0, 1},
                          {301128, "0", 1, 0},
                          {301129, "413999", 0, 1},
                          {301128, "413999", 1, 0},
                          {301038, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/nonexistent/x.db;", 0, 0}};
    for (const Case& c : cases) {
        // The old value is put back at the end of the loop, so a case differs from the working
        // setup in one property and its result can be blamed on that one.
        const std::string kept = info->GetPropertyString(c.property, 0, 0);
        Property(c.property, c.value);
        Block block;
        block.Add(Report());
        // Each block from a scale of its own: a record stored is not stored again.
        const std::string address = "10.0.0." + std::to_string(&c - cases) + ",1";
        EXPECT_EQ(engine->OnReceiveData(block.Packet('E', address.c_str())), c.reports) << c.property;
        Block sales;
        sales.Add(Sale());
        EXPECT_EQ(engine->OnReceiveData(sales.Packet('H', address.c_str())), c.sales) << c.property;
        Property(c.property, kept);
    }
    // 301128 missing stops only the sale records, 301129 only the reports: the rows stored are
    // from the runs where the other property was still set.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM RPT")[0], "2");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM SALE")[0], "2");
}

// ---- Report records

TEST_F(JobReceive, ReportValueTable)
{
    Block block;
    block.Add(Report());
    ASSERT_EQ(engine->OnReceiveData(block.Packet('E', "10.0.0.5,1234")), 1);
    struct Case {
        int column;
        const char* value;
    };
    // The values come from four places: the record's own bytes, the clock (402674 and 402691 show
    // 12:00:00, while 402686 shows the record's 10:20:30), the packet's address (402665), and the
    // lookup of item 1001 in PLU_DATA, which gives 402684 its 7 and 402685 its 40000.
    const Case cases[] = {
        {402631, "0"},
        {402632, "2011-03-04 09:08:07"},
        {402633, "2011-03-04 09:08:07"},
        {402634, "2"},
        {402635, "5"},
        {402636, "6"},
        {402637, "100"},
        {402638, "1"},
        {402639, "1100"},
        {402644, "3100"},
        {402645, "9"},
        {402646, "4"},
        {402647, "1001"},
        {402648, "1"},
        {402649, "2"},
        {402650, "777"},
        {402651, "12345"},
        {402652, "65535"}, // unsigned
        {402653, "300"},
        {402654, "5500"},
        {402655, "-59"},
        {402656, "6300"},
        {402657, "67"},
        {402658, "4242"},
        {402659, "73"},
        {402660, "74"},
        {402661, "75"},
        {402662, "-79"},
        {402663, "83"},
        {402664, "86"},
        {402665, "10.0.0.5"},
        {402666, "41"},
        {402667, "3"},
        {402668, "Beef \xC3\xA9"}, // decoded from the country's code page (1252)
        {402669, "Loin"},
        {402670, "Farm"},
        {402671, "AB"}, // cut at the tab
        {402672, "KR0001"},
        {402673, "0"},
        {402674, "2011-03-05 12:00:00"},
        {402676, "Origin"},
        {402677, "Cut hall"},
        {402679, "0"},
        {402681, "12"},
        {402682, ""}, // no store record loaded
        {402683, "LOT-14"},
        {402684, "7"},
        {402685, "40000"}, // a price above 32,767 stays whole
        {402686, "2011-03-05 10:20:30"},
        {402687, "8"},
        {402691, "2011-03-05 12:00:00"},
        {402699, ""}, // not in the table
    };
    for (const Case& c : cases)
        EXPECT_EQ(Values("RPT", c.column), std::vector<std::string>{c.value}) << c.column;
    EXPECT_EQ(Rows("SELECT OTHER FROM RPT"), std::vector<std::string>{""}); // another table's item
}

TEST_F(JobReceive, ReportFieldRules)
{
    struct Case {
        const char* name;
        std::function<void(RecordBuilder&)> change;
        int column;
        const char* value;
    };
    // Bytes 360 to 362 are year, month and day. A year of 0 replaces the whole date and time by
    // 1955-01-01 00:00:00, whereas a month or day out of range becomes 1 and leaves the rest
    // alone. The text at 349 is kept when it has two characters, and three give "0". The text at
    // 253 ends at the first byte outside the printable range; '~' is 126 and still belongs to it.
    const Case cases[] = {
        {"year 0", [](RecordBuilder& r) { r.U8(360, 0); }, 402686, "1955-01-01 00:00:00"},
        {"month 13", [](RecordBuilder& r) { r.U8(361, 13); }, 402686, "2011-01-05 10:20:30"},
        {"day 32", [](RecordBuilder& r) { r.U8(362, 32); }, 402686, "2011-03-01 10:20:30"},
        {"month 12 day 31 stay", [](RecordBuilder& r) { r.U8(361, 12).U8(362, 31); }, 402686,
         "2011-12-31 10:20:30"},
        {"text of 3 characters", [](RecordBuilder& r) { r.Text(349, "123", 11); }, 402681, "0"},
        {"text of 2 characters", [](RecordBuilder& r) { r.Text(349, "\xE9\xE9", 11); }, 402681,
         "\xC3\xA9\xC3\xA9"},
        {"cut at a byte above 126",
         [](RecordBuilder& r) {
             // The literal is split because C and D are hexadecimal digits: written in one piece,
             // the escape would run on through them and no longer mean the single byte E9.
             r.Text(253,
                    "AB\xE9"
                    "CD",
                    32);
         },
         402671, "AB"},
        {"printable text whole", [](RecordBuilder& r) { r.Text(253, "A B~", 32); }, 402671, "A B~"},
        {"text of the whole width", [](RecordBuilder& r) { r.Text(285, "12345678901234567890", 20); }, 402672,
         "12345678901234567890"},
        {"unknown item", [](RecordBuilder& r) { r.I32(37, 9999); }, 402685, "0"},
        {"second item", [](RecordBuilder& r) { r.I32(37, 1002); }, 402685, "1250"},
    };
    for (const Case& c : cases) {
        // The table is emptied so that Values returns one row. The engine's record of what it has
        // stored is left alone, which works because the changed bytes differ from case to case and
        // no record here is a repeat.
        jobtest::MakeSqliteDb(temp.Path("local.db"), "DELETE FROM RPT;");
        RecordBuilder r = Report();
        c.change(r);
        Block block;
        block.Add(r);
        ASSERT_EQ(engine->OnReceiveData(block.Packet('E')), 1) << c.name;
        EXPECT_EQ(Values("RPT", c.column), std::vector<std::string>{c.value}) << c.name;
    }
}

TEST_F(JobReceive, ThreeReportRecordsEachFromItsOwnBytes)
{
    Block block;
    // Offset 37 is the item and offset 43 a number that returns in 402650, used here to label the
    // records. The unknown item stands in the middle on purpose: its 402684 and 402685 must be 0
    // and not the 7 and 40000 left over from the record before it.
    block.Add(Report().I32(37, 1001).I32(43, 1)).Add(Report().I32(37, 9999).I32(43, 2));
    block.Add(Report().I32(37, 1002).I32(43, 3).Text(285, "third", 20)); // 748 bytes after the first
    EXPECT_EQ(engine->OnReceiveData(block.Packet('Y')), 3);
    EXPECT_EQ(
        Rows("SELECT C402650, C402647, C402684, C402685, C402672 FROM RPT ORDER BY rowid"),
        (std::vector<std::string>{"1|1001|7|40000|KR0001", "2|9999|0|0|KR0001", "3|1002|3|1250|third"}));
}

TEST_F(JobReceive, AddressValue)
{
    struct Case {
        const char* address;
        const char* value;
    };
    const Case cases[] = {
        {"10.0.0.5,1234", "10.0.0.5"}, {"10.0.0.5", ""}, {",1", ""}, {"a,b,c", "a"}, {"", ""}};
    for (const Case& c : cases) {
        // A store of its own: the records stored, and the record of them, emptied.
        jobtest::MakeSqliteDb(temp.Path("local.db"),
                              "DELETE FROM RPT; DELETE FROM SALE; DROP TABLE IF EXISTS RECEIVED_DONE;");
        Block reports;
        reports.Add(Report());
        ASSERT_EQ(engine->OnReceiveData(reports.Packet('E', c.address)), 1);
        Block sales;
        sales.Add(Sale());
        ASSERT_EQ(engine->OnReceiveData(sales.Packet('H', c.address)), 1);
        EXPECT_EQ(Values("RPT", 402665), std::vector<std::string>{c.value}) << c.address;
        // One packet address fills a column of each of the two tables that the sale statement
        // draws on, so both are compared with the same value.
        EXPECT_EQ(Rows("SELECT C402715, C403152 FROM SALE"),
                  std::vector<std::string>{std::string(c.value) + "|" + c.value})
            << c.address;
    }
    Block sales;
    sales.Add(Sale());
    // The statement for HIST differs from the stored rows here: its SCALE takes the address whole,
    // with the comma and what follows it. The call returns the finished text, in which the quote
    // of the name is doubled.
    EXPECT_EQ(
        engine->MakeSaleRecordQuery(sales.Packet('H', "10.0.0.5,1234"), 413174, ""),
        "INSERT INTO HIST (DEPT, PLU, NAME, PRICE, SCALE, AT) VALUES (5, 1001, 'Chef''s \xC3\xA9grill', "
        "40000, '10.0.0.5,1234', '2011-03-05 12:00:00')");
}

TEST_F(JobReceive, CountLargerThanTheDataStoresTheWholeRecordsThere)
{
    Block reports;
    reports.Add(Report()).Add(Report()).Announce(5);
    EXPECT_EQ(engine->OnReceiveData(reports.Packet('E')), 2);
    Block sales;
    sales.Add(Sale()).Announce(60000);
    EXPECT_EQ(engine->OnReceiveData(sales.Packet('H')), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM RPT")[0], "2");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM SALE")[0], "1");
    // Each of the two blocks has added a message about its count, and the first in the list
    // belongs to the report block: 5 announced, 2 there. The records that are there get stored in
    // spite of it.
    ASSERT_GE(errors.size(), 2u);
    EXPECT_NE(errors[0].find("announces 5 records, its data holds 2"), std::string::npos) << errors[0];
    // A record cut short is not read at all.
    Block cut;
    RecordBuilder half(kReportRecordSize - 1);
    cut.Add(Report()).Add(half);
    EXPECT_EQ(engine->OnReceiveData(cut.Packet('E', "10.0.0.6,1")), 1); // another scale's record
}

// ---- Trace files

TEST_F(JobReceive, TraceFilesMatchTheGoldenFiles)
{
    Block block;
    block.Add(Report());                                                            // item 1001
    // Month 13 and day 40 each become 1 on their own, so the date is 2011-01-01 while the time of
    // 10:20:30 stays. The weight of 5 gives a trace value below one unit, which needs its leading
    // zeros.
    block.Add(Report().I32(37, 9999).I32(47, 5).I32(7, 0).U8(361, 13).U8(362, 40)); // unknown item
    block.Add(Report().U8(360, 0));                                                 // year 0
    ASSERT_EQ(engine->OnReceiveData(block.Packet('E')), 3);
    // The name is made from the clock, which stands still at 2011-03-05 12:00:00, so three records
    // ask for the same name. The first gets it plain, the next ones get _1 and _2 in the order of
    // the records.
    EXPECT_EQ(TraceFiles(),
              (std::vector<std::string>{"mt06nh20110305120000.zev", "mt06nh20110305120000_1.zev",
                                        "mt06nh20110305120000_2.zev"}));
    EXPECT_EQ(Trace("mt06nh20110305120000.zev"), Golden("trace-kilograms.zev"));
    EXPECT_EQ(Trace("mt06nh20110305120000_1.zev"), Golden("trace-unknown-item.zev"));
    EXPECT_EQ(Trace("mt06nh20110305120000_2.zev"), Golden("trace-year-zero.zev"));
    EXPECT_EQ(Values("RPT", 402686), (std::vector<std::string>{"2011-03-05 10:20:30", "2011-01-01 10:20:30",
                                                               "1955-01-01 00:00:00"}));

    // The raw weight; a second block of the same second takes the next free names.
    Property(301202, "1");
    Block raw;
    raw.Add(Report());
    // The same record as the first of the block above, stored again once the record of what was
    // stored is emptied (else it would be skipped).
    const std::string forget = "DELETE FROM RECEIVED_DONE;";
    jobtest::MakeSqliteDb(temp.Path("local.db"), forget);
    ASSERT_EQ(engine->OnReceiveData(raw.Packet('E', "10.0.0.5,1235")), 1);
    EXPECT_EQ(Trace("mt06nh20110305120000_3.zev"), Golden("trace-raw-weight.zev"));

    // Without the switch, no trace file.
    Property(301182, "0");
    jobtest::MakeSqliteDb(temp.Path("local.db"), forget);
    ASSERT_EQ(engine->OnReceiveData(raw.Packet('E', "10.0.0.5,1236")), 1);
    // Three files came from the first block and one from the raw weight run. The last block stored
    // its record but added no file.
    EXPECT_EQ(TraceFiles().size(), 4u);
}

// A link planted at the trace file's temporary name is not written through.
TEST_F(JobReceive, ALinkAtTheTraceFilesTemporaryNameIsNotFollowed)
{
    const std::string victim = temp.Write("victim/private.txt", "the user's own file");
    fs::create_directories(temp.Path("program/Trace"));
    // The trace file is first written under its final name with .part added, and the clock makes
    // that name predictable here. The link leads to a file outside the trace folder, whose text
    // must be the same afterwards.
    fs::create_symlink(victim, temp.Path("program/Trace/mt06nh20110305120000.zev.part"));
    Block block;
    block.Add(Report());
    ASSERT_EQ(engine->OnReceiveData(block.Packet('E')), 1);
    EXPECT_EQ(temp.Read("victim/private.txt"), "the user's own file");
    // The exact list shows two things at once: the trace got its usual name without a number, and
    // neither the link nor another .part file remains in the folder.
    EXPECT_EQ(TraceFiles(), std::vector<std::string>{"mt06nh20110305120000.zev"});
    EXPECT_EQ(Trace("mt06nh20110305120000.zev"), Golden("trace-kilograms.zev"));
}

TEST_F(JobReceive, TraceWeightForms)
{
    struct Case {
        int32_t weight;
        const char* format;
        const char* field10;
    };
    // With format 0 the weight is taken as an unsigned 32-bit number and written with three
    // decimals: 12345 gives 12.345, 5 gives 0.005, and -1 becomes 4294967295 and so 4294967.295.
    // Formats 1 and 2 write the number as it is, 2 with its sign.
    const Case cases[] = {{12345, "0", "12.345"}, {5, "0", "0.005"},        {12345, "1", "12345"},
                          {0, "0", "0.000"},      {-1, "0", "4294967.295"}, {-1, "2", "-1"}};
    for (const Case& c : cases) {
        Property(301202, c.format);
        ReportRecordBytes record{};
        const auto bytes = Report().I32(47, c.weight).Bytes();
        // WriteTraceFile takes a record of fixed size, so the builder's bytes are copied into a
        // zeroed one. Calling it directly leaves the database out, and the trace folder is removed
        // before each call so that exactly one file is found.
        std::copy(bytes.begin(), bytes.end(), record.begin());
        temp.Remove("program/Trace");
        ASSERT_EQ(engine->WriteTraceFile(record, 1, 2, "x"), 1);
        ASSERT_EQ(TraceFiles().size(), 1u);
        const std::string text = Trace(TraceFiles()[0]);
        std::vector<std::string> fields;
        std::size_t start = 0;
        // A field is collected when a bar follows it, so the rest after the last bar (the line end
        // and END) is not counted. Twenty bars give twenty fields, numbered from 0 here: fields[9]
        // is the tenth, the weight, and fields[17] repeats the format.
        for (std::size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
            fields.push_back(text.substr(start, bar - start));
            start = bar + 1;
        }
        ASSERT_EQ(fields.size(), 20u);
        EXPECT_EQ(fields[9], c.field10) << c.weight;
        EXPECT_EQ(fields[17], c.format) << c.weight;
    }
}

TEST_F(JobReceive, TraceFileThatCannotBeWrittenLeavesTheRecordStored)
{
    // A plain file takes the name of the folder, so no trace can be created in it. The result
    // still counts the record, because a trace that fails does not undo the row.
    temp.Write("program/Trace", "a file where the folder should be");
    Block block;
    block.Add(Report());
    EXPECT_EQ(engine->OnReceiveData(block.Packet('E')), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM RPT")[0], "1");
}

// A text holding '|', CR, LF or NUL would add fields or end the trace file's line early: each such
// character is written as a blank, and the file says which fields.
TEST_F(JobReceive, TraceFileTextsKeepTheirFields)
{
    Block block;
    // Three texts of the record and the address carry the characters that have a meaning in the
    // trace line. The one at 253 ends in a line feed: in the database it would be cut there, while
    // the trace keeps its full length with a blank in that place.
    block.Add(Report().Text(88, "A|B\r\nC", 55).Text(253, "x|y\n", 32).Text(285, "K|1", 20));
    ASSERT_EQ(engine->OnReceiveData(block.Packet('E', "10.0|5,1")), 1);
    const std::string trace = Trace(TraceFiles().at(0));
    // The line end and END are 5 characters together, so the first line end found must also be the
    // last. One let through from the text at 88 would be found earlier and make the difference
    // larger.
    ASSERT_EQ(trace.size() - trace.find("\r\nEND"), 5u) << trace; // one line end: the one before END
    const std::string line = trace.substr(0, trace.size() - 5);
    // The count is the 20 bars that a trace line has anyway. The blanks replace characters one for
    // one, so CR and LF leave two blanks between B and C.
    EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 20) << line;
    EXPECT_NE(line.find("|10.0 5|"), std::string::npos) << line;
    EXPECT_NE(line.find("|A B  C|"), std::string::npos) << line;
    EXPECT_NE(line.find("|K 1|"), std::string::npos) << line;
    EXPECT_NE(line.find("|x y |"), std::string::npos) << line;
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("field 3, 8, 15, 19 written as a blank"), std::string::npos)
        << errors.back();
}

// A scale of a country with a double-byte code page: the database gets the texts in UTF-8, the trace
// file the scale's own bytes.
TEST_F(JobReceive, TextsDecodedFromTheCountrysCodePage)
{
    LoadSet({}, "KR");
    const std::string hanwoo = "\xC7\xD1\xBF\xEC";             // in code page 949
    const std::string hanwooUtf8 = "\xED\x95\x9C\xEC\x9A\xB0"; // the same in UTF-8
    Block block;
    // The name is 4 bytes long but two characters. At offset 349 a text needs two characters to be
    // kept, so the stored name shows that the count is made after decoding and not on the bytes.
    block.Add(Report().Text(88, hanwoo, 55).Text(285, hanwoo + "01", 20).Text(349, hanwoo, 11));
    ASSERT_EQ(engine->OnReceiveData(block.Packet('E')), 1);
    EXPECT_EQ(Rows("SELECT C402668, C402672, C402681 FROM RPT"),
              std::vector<std::string>{hanwooUtf8 + "|" + hanwooUtf8 + "01|" + hanwooUtf8}); // two characters
    const std::string trace = Trace(TraceFiles().at(0));
    EXPECT_NE(trace.find("|" + hanwoo + "|"), std::string::npos);
    EXPECT_NE(trace.find("|" + hanwoo + "01|"), std::string::npos);
}

// ---- Item values

TEST_F(JobReceive, PluPriceInfo)
{
    struct Case {
        int item;
        int result, id111, id006;
    };
    // An unknown item is not a failure: the result is 1 and both outputs keep what the caller put
    // in, here -1. The caller therefore has to set them first, since the result does not tell a
    // found item from a missing one. A result of 0 is kept for a query that fails, as with the
    // dropped table below.
    const Case cases[] = {{1001, 1, 7, 40000}, {1002, 1, 3, 1250}, {9999, 1, -1, -1}};
    for (const Case& c : cases) {
        int id111 = -1;
        int id006 = -1;
        EXPECT_EQ(engine->GetPluPriceInfo(c.item, id111, id006), c.result) << c.item;
        EXPECT_EQ(id111, c.id111) << c.item;
        EXPECT_EQ(id006, c.id006) << c.item;
    }
    jobtest::MakeSqliteDb(temp.Path("local.db"), "INSERT INTO PLU_DATA VALUES (1001, 2000000, 70000);");
    int id111 = 0;
    int id006 = 0;
    EXPECT_EQ(engine->GetPluPriceInfo(1001, id111, id006), 1);
    EXPECT_EQ(id006, 2000000); // the last row wins
    EXPECT_EQ(id111, 70000);
    jobtest::MakeSqliteDb(temp.Path("local.db"), "DROP TABLE PLU_DATA;");
    EXPECT_EQ(engine->GetPluPriceInfo(1001, id111, id006), 0);
    EXPECT_FALSE(errors.empty());
}

// A failed item lookup ends the block; the result is the number of records stored before.
TEST_F(JobReceive, FailedItemLookupReturnsTheCountStored)
{
    // PLU_DATA becomes a view that fails (an integer overflow) once RPT holds two rows.
    jobtest::MakeSqliteDb(
        temp.Path("local.db"),
        "ALTER TABLE PLU_DATA RENAME TO PLU_KEEP; CREATE VIEW PLU_DATA AS SELECT ID002, ID006, "
        "ID111 FROM PLU_KEEP WHERE CASE WHEN (SELECT COUNT(*) FROM RPT) >= 2 "
        "THEN abs(-9223372036854775807 - 1) ELSE 1 END;");
    Block block;
    block.Add(Report()).Add(Report()).Add(Report());
    // The lookup precedes the insert of its own record. The first two see 0 and 1 rows in RPT and
    // succeed; the third sees 2, the view evaluates abs of the smallest 64-bit integer, and SQLite
    // reports an overflow. The rows and trace files of the first two remain.
    EXPECT_EQ(engine->OnReceiveData(block.Packet('E')), 2);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM RPT")[0], "2");
    EXPECT_EQ(TraceFiles().size(), 2u);
    EXPECT_FALSE(errors.empty());
}

// ---- Sale records

TEST_F(JobReceive, SaleValueTable)
{
    Block block;
    block.Add(Sale());
    ASSERT_EQ(engine->OnReceiveData(block.Packet('H', "10.0.0.5,1234")), 1);
    struct Case {
        int column;
        const char* value;
    };
    // Several values go to two columns, one for each table in the statement: item 1001 to 402721
    // and 403154, the price of 40000 to 402705 and 403160, the name to 402730 and 403156. The
    // address is cut at the comma in both 402715 and 403152.
    const Case cases[] = {
        {402701, "0"},
        {402702, "0"},
        {402703, "5"},
        {402704, "250"},
        {402705, "40000"},
        {402706, "0"},
        {402709, "0"},
        {402710, "86"},
        {402711, "TB37v1.7"},
        {402712, "Item \xE2\x82\xAC"},
        {402713, "1"},
        {402714, "2011-03-05 09:30:00"},
        {402715, "10.0.0.5"},
        {402716, "1"},
        {402717, "41"},
        {402718, "3"},
        {402719, ""},
        {402720, "0"},
        {402721, "1001"},
        {402722, "10000"},
        {402723, "400000"},
        {402724, "182"},
        {402725, "125"},
        {402726, "-129"},
        {402727, "Text 139"},
        {402728, "ABC-0042"},
        {402729, ""},
        {402730, "Chef's \xC3\xA9grill"},
        {403151, ""},
        {403152, "10.0.0.5"},
        {403153, "5"},
        {403154, "1001"},
        {403155, "10000"},
        {403156, "Chef's \xC3\xA9grill"},
        {403157, "400000"},
        {403158, "182"},
        {403159, "250"},
        {403160, "40000"},
        {403161, "125"},
        {403162, "-129"},
        {403163, "2011-03-05 09:30:00"},
        {403164, "Text 139"},
        {403165, "1"},
        {403166, "ABC-0042"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Values("SALE", c.column), std::vector<std::string>{c.value}) << c.column;
    EXPECT_EQ(Rows("SELECT OTHER FROM SALE"), std::vector<std::string>{""});
}

TEST_F(JobReceive, SaleModelNames)
{
    struct Case {
        uint16_t model, device;
        const char* name;
    };
    // The name depends on both numbers: device 41 has one under model 100 and none under 101. An
    // unknown pair is no reason to refuse the record; the name is stored empty and the device
    // number still goes into 402717.
    const Case cases[] = {{100, 41, "TB37v1.7"}, {100, 1200, "MV1200"}, {100, 7, ""}, {101, 41, ""}};
    for (const Case& c : cases) {
        // The same record comes from the same address in every case, so without dropping
        // RECEIVED_DONE the second case would count as a repeat and store nothing. The engine
        // creates that table itself, which is why it may be absent the first time.
        jobtest::MakeSqliteDb(temp.Path("local.db"), "DELETE FROM SALE; DROP TABLE IF EXISTS RECEIVED_DONE;");
        Block block;
        block.Add(Sale());
        INTERPRETER_PACKET p = block.Packet('H');
        p.wModel = c.model;
        p.wDeviceModel = c.device;
        ASSERT_EQ(engine->OnReceiveData(p), 1);
        EXPECT_EQ(Rows("SELECT C402711, C402717 FROM SALE"),
                  std::vector<std::string>{std::string(c.name) + "|" + std::to_string(c.device)});
    }
}

TEST_F(JobReceive, ThreeSaleRecordsThreeStatements)
{
    Block block;
    // The argument of Sale is the item number, which labels the rows in 402721. The third name has
    // a quote in it, so an unquoted value would break that statement while the first two succeed.
    block.Add(Sale(11)).Add(Sale(12)).Add(Sale(13).Text(24, "O'Neill's", 101));
    EXPECT_EQ(engine->OnReceiveData(block.Packet('H')), 3);
    EXPECT_EQ(
        Rows("SELECT C402721, C402730 FROM SALE ORDER BY rowid"),
        (std::vector<std::string>{"11|Chef's \xC3\xA9grill", "12|Chef's \xC3\xA9grill", "13|O'Neill's"}));
}

TEST_F(JobReceive, UpsertOfTheFirstSaleRecord)
{
    Property(301172, "1");
    Block first;
    // Both records go into SALE, but HIST gets a row for the first one only. The result of 2
    // counts the rows of SALE and does not include the HIST row.
    first.Add(Sale(1001)).Add(Sale(1002));
    EXPECT_EQ(engine->OnReceiveData(first.Packet('H', "10.0.0.5,1")), 2);
    EXPECT_EQ(Rows("SELECT DEPT, PLU, NAME, PRICE, SCALE, AT FROM HIST"),
              std::vector<std::string>{"5|1001|Chef's \xC3\xA9grill|40000|10.0.0.5,1|2011-03-05 12:00:00"});
    Block second;
    // The key is the same as before, department 5 and item 1001, so the search finds the row and
    // it is updated: name, price and address change and the number of rows stays 1. Offset 12 is
    // the price and offset 24 the name.
    second.Add(Sale(1001).I32(12, 41000).Text(24, "New name", 101));
    EXPECT_EQ(engine->OnReceiveData(second.Packet('H', "10.0.0.6,1")), 1);
    EXPECT_EQ(Rows("SELECT DEPT, PLU, NAME, PRICE, SCALE, AT FROM HIST"),
              std::vector<std::string>{"5|1001|New name|41000|10.0.0.6,1|2011-03-05 12:00:00"});
    // Any of the three queries missing: nothing.
    Property(301175, "0");
    Block third;
    third.Add(Sale(2000));
    // The record itself is still stored, hence the 1. Switching the upsert off through a missing
    // statement does not affect the insert into SALE.
    EXPECT_EQ(engine->OnReceiveData(third.Packet('H')), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM HIST")[0], "1");
    // Not a sale block: the statement's values are empty.
    EXPECT_EQ(engine->MakeSaleRecordQuery(third.Packet('E'), 413173, ""),
              "SELECT * FROM HIST WHERE DEPT = 0 AND PLU = 0");
    // A statement number of 0 and a number without a definition both give an empty text and no
    // error value, so a caller must check for an empty statement before running it.
    EXPECT_EQ(engine->MakeSaleRecordQuery(third.Packet('H'), 0, ""), "");
    EXPECT_EQ(engine->MakeSaleRecordQuery(third.Packet('H'), 413999, ""), "");
}

TEST_F(JobReceive, SaleQueryValueTable)
{
    Block block;
    block.Add(Sale());
    // Define 413300 names every case's column as "C<id> = value|".
    const std::string statement = engine->MakeSaleRecordQuery(block.Packet('H', "10.0.0.5,1234"), 413300, "");
    std::map<int, std::string> values;
    // The loop takes the text up to each bar; the last item has one as well, so nothing is lost at
    // the end. In "C401001 = 5" the equals part starts at 7, the six characters after the C are
    // the id, and the value begins three further on. An expected value must not contain a bar
    // itself.
    for (std::size_t start = 0, bar; (bar = statement.find('|', start)) != std::string::npos;
         start = bar + 1) {
        const std::string piece = statement.substr(start, bar - start);
        const std::size_t eq = piece.find(" = ");
        ASSERT_NE(eq, std::string::npos) << piece;
        values[std::stoi(piece.substr(1, eq - 1))] = piece.substr(eq + 3);
    }
    // The map is filled by column, so a missing or doubled column makes it smaller than the list.
    // Without this check the lookup below would add an empty entry for a missing column, which
    // would pass for the cases whose value is an empty number text.
    ASSERT_EQ(values.size(), kQueryCases.size()) << statement;
    for (const auto& [column, value] : kQueryCases)
        EXPECT_EQ(values[column], value) << column;
    // The third argument leaves no trace in the statement. Set items are joined by commas and the
    // key items by AND, since the separators come from the definition.
    EXPECT_EQ(engine->MakeSaleRecordQuery(block.Packet('H', "10.0.0.5,1234"), 413175, "ignored"),
              "UPDATE HIST SET NAME = 'Chef''s \xC3\xA9grill', PRICE = 40000, SCALE = '10.0.0.5,1234' WHERE "
              "DEPT = 5 "
              "AND PLU = 1001");
}

// ---- Quoting and number checks

TEST_F(JobReceive, TextsWithQuotesAreStoredAsSent)
{
    Block block;
    // The text would end the value and start a statement of its own if it were put in unquoted.
    // The address has a quote too, because it reaches the same statement by another way than the
    // record's texts.
    block.Add(Report().Text(88, "It's '); DROP TABLE RPT; --", 55).Text(285, "O'1", 20));
    EXPECT_EQ(engine->OnReceiveData(block.Packet('E', "10.0.0.5'x,1")), 1);
    EXPECT_EQ(Rows("SELECT C402668, C402672, C402665 FROM RPT"),
              std::vector<std::string>{"It's '); DROP TABLE RPT; --|O'1|10.0.0.5'x"});
}

TEST_F(JobReceive, RecordWhoseNumberColumnGetsNoNumberIsRefused)
{
    // Typed as numbers, these two columns get a bare %d in the insert, so the received text has to
    // be checked before it can go in. The tables need no change because their columns have no
    // declared type.
    LoadSet({{402672, 'L'}, {402730, 'L'}}); // the individual number and the sale text as numbers
    Block reports;
    reports.Add(Report().Text(285, "123", 20)).Add(Report().Text(285, "12x", 20)).Add(Report());
    EXPECT_EQ(engine->OnReceiveData(reports.Packet('E')), 1);
    EXPECT_EQ(Values("RPT", 402672), std::vector<std::string>{"123"});
    Block sales;
    // A leading minus is accepted as part of a number. The second record keeps the builder's own
    // text, which is a name and therefore refused.
    sales.Add(Sale().Text(24, "-42", 101)).Add(Sale());
    EXPECT_EQ(engine->OnReceiveData(sales.Packet('H')), 1);
    EXPECT_EQ(Values("SALE", 402730), std::vector<std::string>{"-42"});
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("refused"), std::string::npos) << errors.back();
}

TEST_F(JobReceive, FailedStatementEndsTheBlockAndIsLogged)
{
    jobtest::MakeSqliteDb(temp.Path("local.db"),
                          "CREATE TRIGGER no_third BEFORE INSERT ON RPT WHEN NEW.C402650 = 3 "
                          "BEGIN SELECT RAISE(ABORT, 'third refused'); END;");
    Block block;
    block.Add(Report().I32(43, 1)).Add(Report().I32(43, 2)).Add(Report().I32(43, 3)).Add(Report().I32(43, 4));
    // The trigger rejects the record labelled 3. The two before it stay stored with their trace
    // files, so the block is not one transaction, and the fourth is not tried even though the
    // trigger would let it pass.
    EXPECT_EQ(engine->OnReceiveData(block.Packet('E')), 2);
    EXPECT_EQ(Values("RPT", 402650), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(TraceFiles().size(), 2u);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("third refused"), std::string::npos) << errors.back();
}

// ---- Livestock

TEST_F(JobReceive, LivestockRemainingWeight)
{
    jobtest::MakeSqliteDb(
        temp.Path("local.db"),
        "INSERT INTO LIVESTOCK VALUES (4, 'KR0001', 1, 'Hanwoo', 'House', '2011-03-01 00:00:00', "
        "'1++', 1500, 'r', 'Farm 1', 3);"
        "INSERT INTO LIVESTOCK VALUES (5, 'KR0002', 2, 'B', 'H', '2011-03-02 00:00:00', 'A', 1500, "
        "'', 'F', 2);"
        "INSERT INTO LIVESTOCK VALUES (6, 'O''1', 2, 'B', 'H', '', 'A', 10, '', 'F', NULL);");
    answers["localhost"] = 1;
    Block block;
    // The weight of a record is taken off the row with the same individual number: 1500 - 1500
    // leaves 0, 1500 - 400 leaves 1100, and 10 - 20 leaves -10. The result may go below zero; it
    // is not held at 0. Records without a number or with an unknown one change nothing.
    block.Add(Report().Text(285, "KR0001", 20).I32(47, 1500));
    block.Add(Report().Text(285, "KR0002", 20).I32(47, 400));
    block.Add(Report().Text(285, "", 20).I32(47, 400));       // no individual
    block.Add(Report().Text(285, "KR9999", 20).I32(47, 400)); // none of that number
    block.Add(Report().Text(285, "O'1", 20).I32(47, 20));     // quoted
    // The call appends to the list and does not empty it. The result of 3 is the length of the
    // list afterwards: this entry plus KR0001 and O'1, whose weight has reached zero or less. It
    // is not the number of rows lowered; after the list is cleared, the same block gives 2.
    std::vector<std::vector<std::string>> soldOut{{"kept"}};
    EXPECT_EQ(engine->UpdateLivestockRemainWeight(block.Packet('E'), &soldOut), 3);
    EXPECT_EQ(Rows("SELECT LS_INDIVIDUALNO, LS_REMAIN_WEIGHT FROM LIVESTOCK ORDER BY LS_INDEX"),
              (std::vector<std::string>{"KR0001|0", "KR0002|1100", "O'1|-10"}));
    ASSERT_EQ(soldOut.size(), 3u);
    // The entry holds the row's columns in table order with the weight already lowered, 0 in place
    // of 1500, and one more value at the end. A NULL column still takes its place as an empty
    // text, so the positions do not shift.
    EXPECT_EQ(soldOut[1],
              (std::vector<std::string>{"4", "KR0001", "1", "Hanwoo", "House", "2011-03-01 00:00:00", "1++",
                                        "0", "r", "Farm 1", "3", "1"}));
    EXPECT_EQ(soldOut[2][1], "O'1");
    EXPECT_EQ(soldOut[2][10], ""); // present but empty

    // A database file has no server to ask: the check is not made.
    EXPECT_EQ(checked, std::vector<std::string>{});
    answers["localhost"] = 0;
    soldOut.clear();
    EXPECT_EQ(engine->UpdateLivestockRemainWeight(block.Packet('E'), &soldOut), 2); // KR0001 and O'1 again
    // A database server that does not answer: nothing lowered, and said.
    Property(301038, "Provider=PostgreSQL;Data Source=localhost;Port=5432;Initial Catalog=none;");
    EXPECT_EQ(engine->UpdateLivestockRemainWeight(block.Packet('E'), &soldOut), 0);
    // The list of checks was empty until now, so this single entry comes from the call just made
    // with a server's connection text.
    EXPECT_EQ(checked, std::vector<std::string>{"localhost:5432"});
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("localhost port 5432 does not answer"), std::string::npos) << errors.back();
    Property(301038, "");
    answers["localhost"] = 1;
    // The server answers again, but without a connection text there is nothing to open, and the
    // result is 0 although the list still holds entries from the earlier run.
    EXPECT_EQ(engine->UpdateLivestockRemainWeight(block.Packet('E'), &soldOut), 0);
}

// ---- Fault loop

// Storing a report block with the Nth database or file write failing: the table only ever holds
// whole rows, the result is the number of rows stored, every trace file is whole, and nothing is
// left half written.
TEST_F(JobReceive, StoringUnderFaults)
{
    Block block;
    block.Add(Report())
        .Add(Report().I32(37, 9999).I32(47, 5).I32(7, 0).U8(361, 13).U8(362, 40))
        .Add(Report().U8(360, 0));
    const std::vector<std::string> goldens = {Golden("trace-kilograms.zev"), Golden("trace-unknown-item.zev"),
                                              Golden("trace-year-zero.zev")};
    // The expected rows stand in the order of the records. A block ends at its first failed
    // record, so whatever is stored must be the beginning of this list: none, the first, the first
    // two or all three.
    const std::vector<std::string> whole = {"1001|12345|2011-03-05 10:20:30", "9999|5|2011-01-01 10:20:30",
                                            "1001|12345|1955-01-01 00:00:00"};
    // The run step writes the result and the check step reads it, so it lives outside both. The
    // start value of -1 can never equal a number of rows.
    int result = -1;
    const long runs = nvtest::RunFaultLoop(
        plat::kFaultAll,
        [&] {
            // The store emptied, and its record of the records stored with it.
            jobtest::MakeSqliteDb(temp.Path("local.db"),
                                  "DELETE FROM RPT; DROP TABLE IF EXISTS RECEIVED_DONE;");
            temp.Remove("program/Trace");
        },
        [&] { result = engine->OnReceiveData(block.Packet('E')); },
        [&](const nvtest::FaultRun& run) {
            const auto rows = Rows("SELECT C402647, C402651, C402686 FROM RPT ORDER BY rowid");
            // The engine's count has to match the table after any fault. A count that is too high
            // would claim a lost record, one too low would hide a stored one.
            ASSERT_EQ(static_cast<int>(rows.size()), result) << "run " << run.n;
            for (std::size_t i = 0; i < rows.size(); ++i)
                EXPECT_EQ(rows[i], whole[i]) << "run " << run.n;
            const auto files = TraceFiles();
            // A trace can fail while its row stays, so there may be fewer files than rows. More
            // files than rows would mean a trace for a record that was never stored.
            EXPECT_LE(files.size(), rows.size()) << "run " << run.n;
            for (const std::string& name : files) {
                EXPECT_EQ(name.find(".part"), std::string::npos) << name;
                const std::string text = Trace(name);
                // The text is compared with all three goldens and not with the one its name
                // suggests: when the first record's trace fails, the name without a number is
                // still free for the next one.
                EXPECT_TRUE(std::find(goldens.begin(), goldens.end(), text) != goldens.end()) << name;
            }
            // The run without a fault has to store everything. Without it, an engine that stored
            // nothing and returned 0 would pass all the checks above.
            if (!run.faulted) {
                EXPECT_EQ(result, 3);
                EXPECT_EQ(files.size(), 3u);
            }
        });
    // More than three runs means that faults were struck at several points of the block, and that
    // the loop did not end before it reached the writes.
    EXPECT_GT(runs, 3);

    // A sale block with the update-or-insert of its first record: whole rows, the count stored.
    Property(301172, "1");
    Block sales;
    sales.Add(Sale(11)).Add(Sale(12)).Add(Sale(13));
    nvtest::RunFaultLoop(
        plat::kFaultDbWrite,
        [&] {
            // The store emptied, and its record of the records stored with it.
            jobtest::MakeSqliteDb(temp.Path("local.db"),
                                  "DELETE FROM SALE; DELETE FROM HIST; DROP TABLE IF EXISTS RECEIVED_DONE;");
        },
        [&] { result = engine->OnReceiveData(sales.Packet('H')); },
        [&](const nvtest::FaultRun& run) {
            // Item and names come from both tables of the sale statement, so a row with some
            // values missing would differ. Items 11, 12 and 13 must appear from the start and
            // without a gap.
            const auto rows = Rows("SELECT C402721, C403156, C402730 FROM SALE ORDER BY rowid");
            ASSERT_EQ(static_cast<int>(rows.size()), result) << "run " << run.n;
            for (std::size_t i = 0; i < rows.size(); ++i)
                EXPECT_EQ(rows[i], std::to_string(11 + i) + "|Chef's \xC3\xA9grill|Chef's \xC3\xA9grill")
                    << "run " << run.n;
            const auto hist = Rows("SELECT DEPT, PLU, NAME, PRICE FROM HIST");
            // The row in HIST may be missing when its own write was the one that failed, so
            // nothing ties it to the number of rows in SALE. If it is there, it must be the whole
            // row of the first record, item 11.
            EXPECT_LE(hist.size(), 1u) << "run " << run.n;
            if (!hist.empty()) {
                EXPECT_EQ(hist[0], "5|11|Chef's \xC3\xA9grill|40000") << "run " << run.n;
            }
            if (!run.faulted) {
                EXPECT_EQ(result, 3);
                EXPECT_EQ(hist.size(), 1u);
            }
        });
}

} // namespace
