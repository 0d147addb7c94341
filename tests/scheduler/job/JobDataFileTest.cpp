// Data-file jobs: the user-file rows taken by row range and left out when their ".BAK" copy holds
// them (with either line ending), the definition and layout lookups, the splitter by file type
// and the scale list by location.
#include "tests/scheduler/job/JobFixture.h"

#include "tests/support/FaultLoop.h"

#include <filesystem>

namespace {

using jobtest::JobTest;

// A layout record (FS) is a run of four-field items after its name: a printf text, the id of the
// value, an item kind and a last number. So "%04d",204001,231009,0 prints value 204001 with four
// digits. In a query record (LQ) an item has eight fields, the first and last being the texts
// around a column marked OUT or IN. The ids 414999 and 410040 are left undefined on purpose of the
// lookups that must find nothing, so do not add records for them here.
const char* kDefines = R"DEF("DT","L1",401001,0,0,"L",4,0,0,0,0,"","","DT_COL_DEPT";
"DT","L1",401002,0,0,"L",6,0,0,5,0,"","","DT_COL_PLU";
"DT","L1",402001,0,0,"S",10,0,0,0,0,"","","DT_COL_NAME";
"DT","CL",410001,0,410001,"DT_TB_ITEMS";
"DT","FS",414001,0,410001,"DT_FS_ITEMS","",401001,231009,0,"",402001,231009,0;
"DT","FS",414002,0,0,"DT_FS_NOTABLE","",401001,231009,0;
"DT","FS",414003,0,0,"DT_FS_HEADER","H,",0,231001,0,"%04d",204001,231009,0,"-%02d",204002,231009,0,",%s",204007,231009,0,";",0,231001,0;
"DT","FS",414004,0,410001,"DT_FS_OUT","I,",0,231001,0,"%d",401001,231009,0,",%s",402001,231009,0,",%d",401002,231009,0;
"DT","FS",414005,0,0,"DT_FS_SCALE","S,",0,231001,0,"%s",204015,231009,0,",%s",204017,231009,0,",%s",204025,231009,0,",%s",204026,231009,0,";",0,231009,0;
"DT","FS",414006,0,0,"DT_FS_VERSION","%s",204015,231009,0,",%s",204017,231009,0,",%s",204011,231009,0,",%s",204043,231009,0,",%s",204044,231009,0,",%s",204010,231009,0,"x",0,231005,0;
"DT","FS",414007,0,0,"DT_FS_REPEAT","%s",204015,231009,0,"",0,231013,0,"%s",402001,231009,0,"%s",402003,231017,0,"",0,231014,0,";",0,231009,0;
"DT","LQ",413006,0,410001,"LQ_SCALES","SELECT ",0,0,0,0,"FIX","","",
  "",0,410001,402543,0,"OUT","IP",", ",
  "",0,410001,402542,0,"OUT","NAME"," FROM SCALES ORDER BY IP";
"DT","LQ",413030,0,410001,"LQ_DETAIL","SELECT ",0,0,0,0,"FIX","","",
  "",0,410001,402001,0,"OUT","PLU",", ",
  "",0,410001,402002,0,"OUT","PRICE"," FROM ITEMS WHERE ",
  "'%s'",0,410001,402543,0,"IN","IP"," ORDER BY PLU";
"DT","L1",402543,0,0,"S",20,0,0,0,0,"","","DT_COL_IP";
"DT","FF",415010,0,241125,"DT_FF_STEPS",0,413101,410039,0,0,413102,410001,0,0,413103,410001,0;
"DT","FF",415011,0,241051,"DT_FF_OTHER",0,413101,410001,0;
)DEF";

// The values that the layouts 414003 and 414005 to 414007 name by 204xxx ids, with their type and
// length. The CC record ties the model text "S" to the number 12, which the model tests expect in
// their lines.
const char* kCodes = "\"CD\",\"CC\",201001,0,12,\"CD_CC_S\";\r\n"
                     "\"CD\",\"VC\",204010,0,0,\"CD_VC_10\",\"S\",4,0,0,0,0,\"\",\"\",\"\";\r\n"
                     "\"CD\",\"VC\",204011,0,0,\"CD_VC_11\",\"S\",4,0,0,0,0,\"\",\"\",\"\";\r\n"
                     "\"CD\",\"VC\",204015,0,0,\"CD_VC_15\",\"S\",20,0,0,0,0,\"\",\"\",\"\";\r\n"
                     "\"CD\",\"VC\",204017,0,0,\"CD_VC_17\",\"S\",20,0,0,0,0,\"\",\"\",\"\";\r\n"
                     "\"CD\",\"VC\",204025,0,0,\"CD_VC_25\",\"S\",20,0,0,0,0,\"\",\"\",\"\";\r\n"
                     "\"CD\",\"VC\",204026,0,0,\"CD_VC_26\",\"S\",20,0,0,0,0,\"\",\"\",\"\";\r\n"
                     "\"CD\",\"VC\",204043,0,0,\"CD_VC_43\",\"S\",20,0,0,0,0,\"\",\"\",\"\";\r\n"
                     "\"CD\",\"VC\",204044,0,0,\"CD_VC_44\",\"S\",20,0,0,0,0,\"\",\"\",\"\";\r\n"
                     "\"CD\",\"VC\",204001,0,0,\"CD_VC_YEAR\",\"L\",4,0,0,0,0,\"\",\"\",\"\";\r\n"
                     "\"CD\",\"VC\",204002,0,0,\"CD_VC_MONTH\",\"L\",2,0,0,0,0,\"\",\"\",\"\";\r\n"
                     "\"CD\",\"VC\",204007,0,0,\"CD_VC_SHOP\",\"S\",20,0,0,0,0,\"\",\"\",\"\";\r\n";

// The last row ends in a line break as well and still counts as five rows, with no empty sixth
// one.
const char* kFiveRows = "r1\r\nr2\r\nr3\r\nr4\r\nr5\r\n";

// Loads the definitions above with a chosen PP_ITEM_DATAOFFILE. The value "1" leaves out rows that
// the ".BAK" copy already holds, and "0" returns them regardless of the copy.
class JobDataFile : public JobTest {
protected:
    // Tests start with the comparison switched on, so a test that writes a ".BAK" file gets the
    // new rows alone unless it reloads with "0".
    void SetUp() override { Reload("1"); }
    void Reload(const std::string& dataOfFile)
    {
        jobtest::DefinitionSet set;
        set.config =
            jobtest::WithKey(jobtest::BaseConfig(), "PP_ASS_PROGRAMSET", "PP_ITEM_DATAOFFILE", dataOfFile);
        set.defines = kDefines;
        set.codes = kCodes;
        Load(set);
    }
    // The engine appends to the vector and returns its whole size, so the count equals the rows
    // read here because the vector starts empty. The check also covers the results of 0.
    std::vector<std::string> Read(int first, int last)
    {
        std::vector<std::string> rows;
        const int n = engine->ReadUserFileLines("Queue", "ITEMS.TXT", first, last, &rows);
        EXPECT_EQ(n, static_cast<int>(rows.size()));
        return rows;
    }
};

using Rows = std::vector<std::string>;

// Rows are compared with the copy by their text, not by their position.
TEST_F(JobDataFile, UserFileRowsByRangeAndCopy)
{
    struct Case {
        const char* name;
        const char* copy; // nullptr: no .BAK copy
        const char* dataOfFile;
        // Row numbers start at 1 and both ends are included: 2 and 3 give r2 and r3. A last row of
        // 0 means up to the end of the file.
        int first, last;
        Rows rows;
    };
    // In the LF case r2 and r4 are found in the copy and drop out, while r9, which the file does
    // not have, changes nothing. In the changed-row case the copy's "r2 " has a trailing space, so
    // r2 counts as new; r5 still matches although the copy ends without a line break.
    const Case cases[] = {
        {"range", nullptr, "1", 2, 3, {"r2", "r3"}},
        {"to the end", nullptr, "1", 2, 0, {"r2", "r3", "r4", "r5"}},
        {"past the end", nullptr, "1", 6, 0, {}},
        {"identical copy", kFiveRows, "1", 1, 0, {}},
        {"copy not used", kFiveRows, "0", 1, 0, {"r1", "r2", "r3", "r4", "r5"}},
        {"copy with LF lines", "r2\nr4\nr9\n", "1", 1, 0, {"r1", "r3", "r5"}},
        {"changed row", "r1\r\nr2 \r\nr3\r\nr4\r\nr5", "1", 1, 0, {"r2"}},
    };
    for (const Case& c : cases) {
        Reload(c.dataOfFile);
        temp.Write("program/Queue/ITEMS.TXT", kFiveRows);
        // The cases share one folder, so a copy left by an earlier case must go before a case
        // without one. This keeps the table free to be reordered.
        temp.Remove("program/Queue/ITEMS.TXT.BAK");
        if (c.copy)
            temp.Write("program/Queue/ITEMS.TXT.BAK", c.copy);
        EXPECT_EQ(Read(c.first, c.last), c.rows) << c.name;
    }
}

// The return value is easy to misread: it is the size of the whole list after a successful read,
// but 0 when nothing was read, even if the list already holds rows.
TEST_F(JobDataFile, UserFileReadAppendsAndFindsTheFileWithoutCase)
{
    temp.Write("program/Queue/items.txt", "a\nb");
    Rows rows = {"x"};
    // One row was there and two are added, giving 3. The last line "b" has no line break and is
    // still a row.
    EXPECT_EQ(engine->ReadUserFileLines("Queue", "ITEMS.TXT", 1, 0, &rows), 3);
    EXPECT_EQ(rows, (Rows{"x", "a", "b"}));
    EXPECT_EQ(engine->ReadUserFileLines("Queue", "MISSING.TXT", 1, 0, &rows), 0);
    EXPECT_EQ(engine->ReadUserFileLines("Nowhere", "ITEMS.TXT", 1, 0, &rows), 0);
    temp.Write("program/Queue/EMPTY.TXT", "");
    // The list still has rows from the first read, yet an empty file gives 0 and not 3.
    EXPECT_EQ(engine->ReadUserFileLines("Queue", "EMPTY.TXT", 1, 0, &rows), 0);
}

TEST_F(JobDataFile, BackupCopiesEveryDefinedFile)
{
    // A definition is eleven texts in the order of the [USERFILE] keys: name, type, kind, source,
    // target, first row, last row and four symbols. The functions below step through the list by
    // that width, so a missing text would shift the definitions after it.
    const std::vector<std::string> defines = {"A.TXT", "241124", "410001", "", "", "1", "0", "", "", "", "",
                                              "B.TXT", "241124", "410039", "", "", "1", "0", "", "", "", "",
                                              "C.TXT", "241124", "410040", "", "", "1", "0", "", "", "", ""};
    temp.Write("program/Queue/A.TXT", "a new\r\n");
    // The definition says B.TXT, so both this source and its older copy have to be found under
    // names in another letter case. Otherwise a second copy would appear beside the old one.
    temp.Write("program/Queue/b.txt", "b new\r\n");
    temp.Write("program/Queue/B.TXT.bak", "b old\r\n");
    EXPECT_EQ(engine->BackupUserFiles("Queue", defines, 3, 0), 0); // C.TXT is not there: no copy
    EXPECT_EQ(temp.Read("program/Queue/A.TXT.BAK"), "a new\r\n");
    EXPECT_EQ(temp.Read("program/Queue/B.TXT.bak"), "b new\r\n"); // the old copy, found without case
    EXPECT_EQ(temp.Read("program/Queue/C.TXT.BAK"), "");
    // The count of 3 is larger than the empty list, which must end the loop without reading past
    // it.
    EXPECT_EQ(engine->BackupUserFiles("Queue", {}, 3, 0), 0);
    EXPECT_EQ(engine->BackupUserFiles("", defines, 3, 0), 0);
}

// A failed backup may leave one file with its new copy and the other with its old one, but neither
// copy may be cut short or mixed.
TEST_F(JobDataFile, BackupWithAFailingWriteLeavesEveryCopyWhole)
{
    const std::vector<std::string> defines = {"A.TXT", "241124", "410001", "", "", "1", "0", "", "", "", "",
                                              "B.TXT", "241124", "410039", "", "", "1", "0", "", "", "", ""};
    int result = 0;
    nvtest::RunFaultLoop(
        plat::kFaultFiles,
        [&] {
            // The arranging step runs before the backup in each run and puts the old copies back,
            // so a new text found afterwards comes from that run.
            temp.Write("program/Queue/A.TXT", "a new\r\n");
            temp.Write("program/Queue/B.TXT", "b new\r\n");
            temp.Write("program/Queue/A.TXT.BAK", "a old\r\n");
            temp.Write("program/Queue/B.TXT.BAK", "b old\r\n");
        },
        [&] { result = engine->BackupUserFiles("Queue", defines, 2, 0); },
        [&](const nvtest::FaultRun& run) {
            const std::string a = temp.Read("program/Queue/A.TXT.BAK");
            const std::string b = temp.Read("program/Queue/B.TXT.BAK");
            EXPECT_TRUE(a == "a old\r\n" || a == "a new\r\n") << a << " run " << run.n;
            EXPECT_TRUE(b == "b old\r\n" || b == "b new\r\n") << b << " run " << run.n;
            // A missing source file still counts as success in the test above, whereas a failing
            // file step gives -1, even when the other file was copied.
            EXPECT_EQ(result, run.faulted ? -1 : 0) << run.n;
            if (!run.faulted) {
                EXPECT_EQ(a, "a new\r\n");
                EXPECT_EQ(b, "b new\r\n");
            }
            int files = 0; // no temporary file stays behind
            for (const auto& entry : std::filesystem::directory_iterator(temp.Path("program/Queue"))) {
                EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
                ++files;
            }
            // Two sources and two copies; a higher number would mean a leftover file under a name
            // the search for ".part-" does not catch.
            EXPECT_EQ(files, 4);
        });
}

// A job-step list holds groups of four numbers, with the query second and the table third. The
// search takes the query of the first group whose table matches.
TEST_F(JobDataFile, JobStepOfATable)
{
    struct Case {
        int32_t table, id;
        const char* name;
        int32_t query;
    };
    // For table 410001 the groups of 415010 are 413101 for 410039, then 413102 and 413103 for
    // 410001, so 413102 is the answer. Record 415011 has a matching group too, but its type is
    // 241051 instead of 241125 and it gives 0.
    const Case cases[] = {
        {410001, 415010, "", 413102},       // the first of two entries for the table
        {410039, 0, "DT_FF_STEPS", 413101}, // by name
        {410039, 415010, "DT_FF_STEPS", 413101},
        {410040, 415010, "", 0}, // no entry for the table
        {410001, 415011, "", 0}, // not a job-step list
        {0, 415010, "", 0},
        {410001, 0, "", 0},
        {410001, 0, "DT_FF_NONE", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine->FindJobStep(c.table, c.id, c.name), c.query)
            << c.table << " " << c.id << " " << c.name;
}

TEST_F(JobDataFile, TemplateLineOfLiteralsAndSystemValues)
{
    // The layout prints the year and month of the current time, so the clock is held at March 2011
    // to make the line predictable.
    plat::FakeClock clock(plat::DateTime(2011, 3, 5, 12, 0, 0));
    std::vector<std::string> lines = {"first"};
    // The result is the size of the list after the append, here "first" and the new line, not the
    // number of lines added. An unknown layout gives 0 although the list has two.
    EXPECT_EQ(engine->BuildTemplateLine(414003, lines), 2);
    // The items of 414003 join up in order: "H," then 2011, "-03" from "-%02d", ",ZEV" for the
    // shop and the closing ";".
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "H,2011-03,ZEV;"}));
    EXPECT_EQ(engine->BuildTemplateLine(414999, lines), 0);
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(JobDataFile, UserFileRowsLaidOut)
{
    // The file is chosen by its kind, the third text. OTHER.TXT has another kind and is passed
    // over; ITEMS.TXT is the first entry of kind 410001. Its fourth text, 414001, is the layout
    // for splitting the rows, while the layout for writing them is passed in the call.
    const std::vector<std::string> defines = {
        "OTHER.TXT", "241124", "410039", "414001", "", "1", "0", ",", "\"", "", "",
        "ITEMS.TXT", "241124", "410001", "414001", "", "1", "0", ",", "\"", "", "",
        "LATER.TXT", "241124", "410001", "414001", "", "1", "0", ",", "\"", "", ""};
    temp.Write("program/Queue/ITEMS.TXT", "7,Pear\r\n8,\"Fig\"\r\n");
    std::vector<std::string> lines = {"head"};
    // Unlike BuildTemplateLine, this returns the lines added, 2, without counting "head". The
    // quotes around Fig are the entry's string symbol and are taken off in the split.
    EXPECT_EQ(engine->ConvertUserFile("Queue", 410001, 414004, 3, defines, lines), 2);
    // A field the row does not give takes its column's default (401002: 5).
    EXPECT_EQ(lines, (std::vector<std::string>{"head", "I,7,Pear,5", "I,8,Fig,5"}));
    // The comparison with the copy applies here as well, because the fixture loaded the value "1".
    // Row 7 is in the copy and drops out.
    temp.Write("program/Queue/ITEMS.TXT.BAK", "7,Pear\r\n");
    lines.clear();
    EXPECT_EQ(engine->ConvertUserFile("Queue", 410001, 414004, 3, defines, lines), 1); // only the new row
    EXPECT_EQ(lines, (std::vector<std::string>{"I,8,Fig,5"}));
    EXPECT_EQ(engine->ConvertUserFile("Queue", 410040, 414004, 3, defines, lines), 0); // no file feeds it
    EXPECT_EQ(engine->ConvertUserFile("Queue", 410001, 414999, 3, defines, lines), 0); // no layout
    // With a count of 1 the search ends after OTHER.TXT and never reaches the ITEMS.TXT entry.
    EXPECT_EQ(engine->ConvertUserFile("Queue", 410001, 414004, 1, defines, lines), 0); // past the count
    EXPECT_EQ(lines.size(), 1u);
}

// Gives the block tests two sources for the scale list: the address file written in SetUp, which
// is used by default, and a database that FromDatabase switches to by reloading the definitions.
class JobTemplateBlock : public JobDataFile {
protected:
    void SetUp() override
    {
        JobDataFile::SetUp();
        // The data is uneven on purpose. Group Uneven names address 4 before address 2 to show
        // that the order of [IPLIST] wins, IP001 has no model, and IP003 has a further field and a
        // version entry. The [IPNAME] keys are the addresses with each part padded to three
        // digits.
        temp.Write(
            "documents/ZEV/Norvale/Config/VozOROV.ini",
            "[GROUP]\r\nGROUP_COUNT=2\r\n"
            "GROUP000_NAME=Three\r\nGROUP000_LIST=10.0.0.1,10.0.0.2,10.0.0.3\r\n"
            "GROUP001_NAME=Uneven\r\nGROUP001_LIST=10.0.0.4,10.0.0.2\r\n"
            "[IPLIST]\r\nIP000=10.0.0.1:1\r\nIP001=10.0.0.2:2\r\nIP002=10.0.0.3:3\r\nIP003=10.0.0.4:4,S\r\n"
            "[IPNAME]\r\n010.000.000.001=NA\r\n010.000.000.002=NB\r\n010.000.000.003=NC\r\n"
            "010.000.000.004=ND\r\n"
            "[SCALEVERSION]\r\nIP003=1,2\r\n"
            "[MODEL]\r\nIP000=300\r\nIP002=7\r\nIP003=S\r\n");
        // Settings files are cached once read, so the file just written has to be read afresh.
        plat::Ini::ClearCache();
    }
    // The scale list from the local database: the query's texts per scale.
    void FromDatabase(const std::string& rows, const char* columns)
    {
        const std::string local =
            jobtest::MakeSqliteDb(temp.Path("scales.db"),
                                  "CREATE TABLE SCALES (GRP TEXT, IP TEXT, PORT TEXT, NAME TEXT, MODEL TEXT, "
                                  "TMO TEXT, RETRY TEXT, VERSION TEXT);" +
                                      rows);
        jobtest::DefinitionSet set;
        set.config =
            jobtest::WithKey(jobtest::BaseConfig(), "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", local);
        set.config = jobtest::WithKey(set.config, "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBIP", "local");
        // This number must match the query record added to the definitions below, which is how the
        // engine finds the scale list's SQL.
        set.config = jobtest::WithKey(set.config, "PP_ASS_DBSETTING", "PP_ITEM_GETSCALELISTQUERY", "413040");
        // Location 1 takes the scales from the database. Without it the address file from SetUp
        // would answer and the rows inserted here would have no effect.
        set.config = jobtest::WithKey(set.config, "PP_ASS_PROGRAMSET", "PP_ITEM_SCALEINFOLOCATION", "1");
        // The columns are spliced into the middle of the record, so the text passed in has to end
        // with a comma. The group name of the call fills the '%s' on the GRP column, and sorting
        // by IP fixes the order of the expected lines.
        set.defines =
            std::string(kDefines) +
            "\"DT\",\"LQ\",413040,0,410001,\"LQ_GROUP\",\"SELECT \",0,0,0,0,\"FIX\",\"\",\"\"," + columns +
            "\" FROM SCALES WHERE \",0,0,0,0,\"FIX\",\"\",\"\",\"'%s'\",0,410001,402543,0,\"IN\",\"GRP\",\" "
            "ORDER BY IP\";\r\n";
        set.codes = kCodes;
        Load(set);
    }
    // As a member it is set before SetUp runs and holds for the whole test, so the documents
    // folder is the one under the temporary folder.
    nvtest::ScopedEnv documents{"NORVALE_DOCUMENTS", temp.Path("documents")};
};

// Selects address, port and name, which makes three texts per scale. The text after NAME is empty
// because the FROM part follows, and the trailing comma joins the next item.
const char* kThreeColumns =
    "\"\",0,410001,402543,0,\"OUT\",\"IP\",\", \",\"\",0,410001,402544,0,\"OUT\",\"PORT\",\", \","
    "\"\",0,410001,402542,0,\"OUT\",\"NAME\",\"\",";

// Three scales of three texts each (9 in the list): scale 0 starts at text 0, scale 1 at text 3,
// scale 2 at text 6; t4 reads text 4, 7 and, past the list, "1200"; an empty t5 gives "10".
TEST_F(JobTemplateBlock, EqualBlocksOfTheFlatList)
{
    // Group H has a scale of its own to show that the query filters by group; its address must not
    // appear in a line.
    FromDatabase("INSERT INTO SCALES (GRP, IP, PORT, NAME) VALUES ('G', '10.0.0.1', '1', 'NA'),"
                 "('G', '10.0.0.2', '2', 'NB'), ('G', '10.0.0.3', '3', 'NC'), ('H', '10.0.0.9', '9', 'NZ');",
                 kThreeColumns);
    std::vector<std::string> lines = {"head"};
    EXPECT_EQ(engine->BuildTemplateBlock(414005, "G", lines), 3);
    // The last two values are read at offsets 4 and 5 from the start of the scale, which lie in
    // the next scale's texts. For scale 0 these are texts 4 and 5, "2" and NB; for scale 2 they
    // would be 10 and 11, past the nine texts, so the defaults appear.
    EXPECT_EQ(lines, (std::vector<std::string>{"head", "S,10.0.0.1,1,2,NB;", "S,10.0.0.2,2,3,NC;",
                                               "S,10.0.0.3,3,1200,10;"}));
    EXPECT_EQ(engine->BuildTemplateBlock(414999, "G", lines), 0); // no layout
    EXPECT_EQ(engine->BuildTemplateBlock(414005, "", lines), 0);  // no group
    EXPECT_EQ(engine->BuildTemplateBlock(414005, "None", lines), 0);
    EXPECT_EQ(lines.size(), 4u);
}

TEST_F(JobTemplateBlock, ModelCodeAndVersionPieces)
{
    // The insert names no columns, so its eight values follow the table's order. The empty TMO and
    // RETRY still take up a place each, which keeps the version at offset 6 from the start of the
    // scale.
    FromDatabase(
        "INSERT INTO SCALES VALUES ('G', '10.0.0.4', '4', 'ND', 'S', '', '', '2.31.5');",
        "\"\",0,410001,402543,0,\"OUT\",\"IP\",\", \",\"\",0,410001,402544,0,\"OUT\",\"PORT\",\", \","
        "\"\",0,410001,402542,0,\"OUT\",\"NAME\",\", \",\"\",0,410001,402555,0,\"OUT\",\"MODEL\",\", \","
        "\"\",0,410001,402548,0,\"OUT\",\"TMO\",\", \",\"\",0,410001,402549,0,\"OUT\",\"RETRY\",\", \","
        "\"\",0,410001,402551,0,\"OUT\",\"VERSION\",\"\",");
    std::vector<std::string> lines;
    EXPECT_EQ(engine->BuildTemplateBlock(414006, "G", lines), 1);
    // CD_CC_S is code 12; the version 2.31.5 gives 231 and 5.
    EXPECT_EQ(lines, (std::vector<std::string>{"10.0.0.4,4,12,231,5,100"}));
}

// The scale address file gives each scale its own number of texts (further fields of its [IPLIST]
// entry, version pieces); the block reads each scale's address, port, name and model by the scale,
// so the lines name the scales by their addresses whatever the counts.
TEST_F(JobTemplateBlock, ScalesOfTheAddressFileEachByItsOwnTexts)
{
    std::vector<std::string> lines;
    // No database is set up here, so the list comes from the address file. A value the scale lacks
    // is left empty while its comma stays, which keeps the later values in their columns.
    EXPECT_EQ(engine->BuildTemplateBlock(414006, "Uneven", lines), 2);
    // In [IPLIST] order: NB (address, port, model none), ND (its model S: code 12).
    EXPECT_EQ(lines, (std::vector<std::string>{"10.0.0.2,2,,,,100", "10.0.0.4,4,12,,,100"}));
    // The block appends, so the lines of the first call have to go before the next comparison.
    lines.clear();
    EXPECT_EQ(engine->BuildTemplateBlock(414005, "Three", lines), 3);
    EXPECT_EQ(lines, (std::vector<std::string>{"S,10.0.0.1,1,1200,10;", "S,10.0.0.2,2,1200,10;",
                                               "S,10.0.0.3,3,1200,10;"}));
}

TEST_F(JobTemplateBlock, TheExtendedBlockWritesALinePerMatchingAddress)
{
    std::vector<std::string> lines;
    EXPECT_EQ(engine->BuildTemplateBlockEx(414005, "Three", lines, {"10.0.0.3", "10.0.0.9", "10.0.0.3"}, 0),
              3);
    EXPECT_EQ(lines, (std::vector<std::string>{"S,10.0.0.3,3,1200,10;", "S,10.0.0.3,3,1200,10;"}));
    EXPECT_EQ(engine->BuildTemplateBlockEx(414005, "Three", lines, {}, 0), 0);
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(JobDataFile, RepeatSectionOfEachScalesDetailRows)
{
    // The rows of the first scale are inserted as PLU 2 and then 1, so the expected order 1, 2
    // proves the sorting of the detail query. The second scale has no rows, for the empty repeat
    // section.
    const std::string local = jobtest::MakeSqliteDb(
        temp.Path("local.db"),
        "CREATE TABLE SCALES (IP TEXT, NAME TEXT); CREATE TABLE ITEMS (IP TEXT, PLU INTEGER, "
        "PRICE TEXT);"
        "INSERT INTO SCALES VALUES ('10.0.0.1', 'A'); INSERT INTO SCALES VALUES ('10.0.0.2', 'B');"
        "INSERT INTO ITEMS VALUES ('10.0.0.1', 2, '3'); INSERT INTO ITEMS VALUES ('10.0.0.1', 1, "
        "'2.5');");
    jobtest::DefinitionSet set;
    set.config = jobtest::WithKey(jobtest::BaseConfig(), "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", local);
    // Query 413030 fetches the detail rows, with the address of the scale as its input. Under
    // these settings an empty group name still gives both scales, where the earlier block test
    // gets 0 for it.
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"PP_ITEM_SCALEGROUPTYPE", "1"},
                                     {"PP_ITEM_SCALEINFOLOCATION", "1"},
                                     {"PP_ITEM_SCALECATEGRORYQUERY", "413030"}})
        set.config = jobtest::WithKey(set.config, "PP_ASS_PROGRAMSET", key, value);
    set.defines = kDefines;
    set.codes = kCodes;
    Load(set);
    std::vector<std::string> lines;
    // In layout 414007 the items between the kinds 231013 and 231014 are the repeated part. The
    // address before them and the ";" after them appear once per scale, and each repetition starts
    // on a new line with a tab.
    EXPECT_EQ(engine->BuildTemplateBlock(414007, "", lines), 2);
    // Per detail row the collected value ids (402003 is not a column of the rows: "0"); a scale
    // without rows gives one empty value per pair, "0" for the kinds 231016-231018.
    EXPECT_EQ(lines, (std::vector<std::string>{"10.0.0.1,\n\t1, 0,\n\t2, 0;", "10.0.0.2,\n\t, 0;"}));

    // In a data file every line break ends in CR LF, those inside a repeat section's line too.
    set.config = jobtest::WithKey(set.config, "PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILEFORMATCODE", "415012");
    set.config +=
        "[USERFILE]\r\nUSERFILE_COUNT=1\r\nUSERFILE000_NAME=ITEMS.TXT\r\nUSERFILE000_TYPE=241124\r\n"
        "USERFILE000_KIND=410001\r\nUSERFILE000_SOURCE=414001\r\nUSERFILE000_BEGINROW=1\r\n"
        "USERFILE000_SEPSYMB=,\r\n";
    // The data file is built from two steps in this order: the user-file rows through layout
    // 414004, then the scale block through 414007. The expected text below has them in the same
    // order.
    set.defines += "\"DT\",\"FF\",415012,0,0,\"DT_FF_REPEAT\",414004,241053,0,0,414007,241060,0,0;\r\n";
    // The settings and definitions changed after the first load, so they have to be loaded again
    // to take effect.
    Load(set);
    temp.Write("program/Queue/ITEMS.TXT", "7,Pear\n");
    EXPECT_EQ(engine->MakeDataFile("", 0), 0);
    // The name is the shop, then the fixture's time as two digits each: 11 03 05 and 12 00 00. The
    // input row ended in a plain LF, yet its line ends in CR LF here.
    EXPECT_EQ(temp.Read("program/Queue/ZEV_110305120000.DAT"),
              "I,7,Pear,5\r\n10.0.0.1,\r\n\t1, 0,\r\n\t2, 0;\r\n10.0.0.2,\r\n\t, 0;\r\n");
}

TEST_F(JobDataFile, DefinitionAndLayoutLookups)
{
    const std::vector<std::string> defines = {
        "A.TXT", "241124", "410001", "414001", "", "1", "0", ",", "\"", "", ";",
        "B.TXT", "241123", "410039", "414002", "", "1", "0", "",  "",   "", ""};
    EXPECT_EQ(CJobEngine::FindUserFileKind("B.TXT", 2, defines), 410039);
    EXPECT_EQ(CJobEngine::FindUserFileKind("A.TXT", 2, defines), 410001);
    EXPECT_EQ(CJobEngine::FindUserFileKind("b.txt", 2, defines), 0); // exact names
    EXPECT_EQ(CJobEngine::FindUserFileKind("B.TXT", 1, defines), 0); // past the count
    // A count of 5 for two definitions still finds B.TXT, the second entry; the length of the list
    // has to bound the search as well.
    EXPECT_EQ(CJobEngine::FindUserFileKind("B.TXT", 5, defines), 410039);

    EXPECT_EQ(engine->GetFormatTable(414001), 410001);
    EXPECT_EQ(engine->GetFormatTable(414002), 0); // its second number names no record
    EXPECT_EQ(engine->GetFormatTable(414999), 0);
    EXPECT_EQ(engine->GetFormatTable(0), 0);
}

TEST_F(JobDataFile, SplitByFileType)
{
    CJobEngine::RowMap fields;
    CJobEngine::RowMap direct;
    // The splitter should hand the line to the parser for its file type, so result and fields are
    // compared with a direct call of that parser.
    EXPECT_EQ(engine->SplitUserFileLine(CJobEngine::kUserFileDelimited, 414001, ",", "\"", "", "", "7,Pear",
                                        &fields),
              info->ParseDelimitedLine(414001, ",", "\"", "", "", "7,Pear", direct));
    EXPECT_EQ(fields, direct);
    // Two empty maps would be equal too, so this makes sure that the comparison above had fields
    // to compare.
    EXPECT_FALSE(fields.empty());
    fields.clear();
    direct.clear();
    // A fixed line has no separators and is cut by column lengths: 401001 is four long, which fits
    // "0007", and 402001 is ten long, so "Pear" falls short of its full width.
    EXPECT_EQ(
        engine->SplitUserFileLine(CJobEngine::kUserFileFixed, 414001, "", "", "", "", "0007Pear", &fields),
        info->ParseFixedLine(414001, "0007Pear", direct));
    EXPECT_EQ(fields, direct);
    // The type 241125 is neither of the two file types. The entry put in beforehand shows that the
    // map is left as it was, not cleared.
    fields = {{"1", "kept"}};
    EXPECT_EQ(engine->SplitUserFileLine(241125, 414001, ",", "", "", "", "7,Pear", &fields), 0);
    EXPECT_EQ(fields, (CJobEngine::RowMap{{"1", "kept"}}));
}

TEST_F(JobDataFile, ScaleListByLocation)
{
    // The documents folder is pointed at a place where this test writes no address file, so the
    // one in program/Config is read.
    nvtest::ScopedEnv documents{"NORVALE_DOCUMENTS", temp.Path("documents")};
    temp.Write("program/Config/VOZOROV.ini",
               "[GROUP]\r\nGROUP_COUNT=1\r\nGROUP000_NAME=G\r\nGROUP000_LIST=10.0.0.1\r\n"
               "[IPLIST]\r\nIP000=10.0.0.1:20304\r\n[MODEL]\r\nIP000=300\r\n");
    plat::Ini::ClearCache();
    Rows list;
    EXPECT_EQ(engine->GetScaleList("G", &list), 1); // location 0: the scale address file
    // A scale of the address file gives nine texts, with empty ones for what the file leaves out.
    // There is no [IPNAME] section here, so the third text, the name, is empty.
    EXPECT_EQ(list, (Rows{"10.0.0.1", "20304", "", "300", "", "", "", "", ""})); // address, port, name, model
    jobtest::DefinitionSet set;
    set.config =
        jobtest::WithKey(jobtest::BaseConfig(), "PP_ASS_PROGRAMSET", "PP_ITEM_SCALEINFOLOCATION", "2");
    // The address file is still in place, so the empty list comes from location 2 alone and not
    // from missing data.
    Load(set);
    list.clear();
    EXPECT_EQ(engine->GetScaleList("G", &list), 0);
    EXPECT_TRUE(list.empty());
}

} // namespace
