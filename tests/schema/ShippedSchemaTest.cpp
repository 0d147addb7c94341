// The shipped schema files, the template databases the build makes from them, and the tool that
// makes them.
#include "standins/schema/SchemaDatabase.h"
#include "standins/schema/SchemaFile.h"
#include "tests/schema/SchemaTestSupport.h"

#include <cstdio>
#include <sstream>
#include <sys/wait.h>

namespace {

// Both folders end in a slash because file names are appended to them directly. NV_SOURCE_DIR and
// NV_BIN_DIR must be string literals supplied by the build, since they are joined to the
// neighbouring literal at compile time.
const std::string kConfig = NV_SOURCE_DIR "/resources/config/";
const std::string kTemplateData = NV_BIN_DIR "/AllUserDocumentFiles/ZEV/Norvale/Data/";

// Returns the schema by value, so it can only use EXPECT: the ASSERT macros need a void function.
// After a failed load the caller goes on with whatever the reader left in the schema, and its own
// table checks then fail too.
CSchema Load(const std::string& path)
{
    CSchema schema;
    std::string error;
    EXPECT_TRUE(CSchemaFile::Load(path, schema, error)) << error;
    return schema;
}

// One expectation: a table and a list of its columns that share a single type class. A table with
// mixed types takes several rows, as DISCOUNT_DATA does with integer, text and date-time columns.
// The pointers refer to string literals, so nothing here owns memory.
struct Required {
    const char* table;
    const char* columns; // blank-separated
    SchemaTypeClass cls;
};

// An ASSERT in here leaves only this function. A missing table or column therefore ends the checks
// of this one row, and the caller's loop carries on with the next.
void ExpectColumns(const CSchema& schema, const Required& r)
{
    const CSchemaTable* table = schema.FindTable(r.table);
    ASSERT_NE(table, nullptr) << r.table;
    // Splitting on white space is why a list broken over several literals needs a blank at the end
    // of each piece. Without it "DATA_STARTYEAR" and "DATA_STARTMONTH" would merge into one
    // unknown name.
    std::istringstream names(r.columns);
    std::string name;
    while (names >> name) {
        const CSchemaColumn* column = table->FindColumn(name);
        ASSERT_NE(column, nullptr) << r.table << "." << name;
        // The name found is compared again with the one asked for, so a lookup that accepted
        // another case would still show up here as a spelling difference.
        EXPECT_EQ(column->m_strName, name) << "spelling of " << r.table << "." << name;
        EXPECT_EQ(column->m_eClass, r.cls) << r.table << "." << name << " is " << column->m_strType;
    }
}

using C = SchemaTypeClass;

// Tables and columns that the data manager, the item editor and the job engine read, typed as their
// readers take them.
const Required kMain[] = {
    {"DISCOUNT_DATA",
     "DEPT_CODE DATA_PLU DATA_TYPE DATA_DCTYPE DATA_TARGET1 DATA_VALUE1 DATA_TARGET2 DATA_VALUE2 "
     "DATA_STARTYEAR "
     "DATA_STARTMONTH DATA_STARTDAY DATA_ENDYEAR DATA_ENDMONTH DATA_ENDDAY DATA_FSP",
     C::Integer},
    {"DISCOUNT_DATA", "DATA_NAME DATA_WEEK", C::Text},
    {"DISCOUNT_DATA", "DATA_STARTTIME DATA_ENDTIME", C::DateTime},
    {"TABLE1_DEPT", "DEPT_CODE DEPT_SPEEDKEY", C::Integer},
    {"TABLE1_DEPT", "DEPT_NAME", C::Text},
    {"TABLE1_GROUP", "GROUP_CODE", C::Integer},
    {"TABLE1_GROUP", "GROUP_DESCRIPTION", C::Text},
    {"TABLE1_GRADE", "GRADE_CODE GRADE_SEQUENCE", C::Integer},
    {"TABLE1_GRADE", "GRADE_DESCRIPTION", C::Text},
    {"TABLE1_TAXRATE", "TAXRATE_CODE TAXRATE_TYPE TAXRATE_RATIO", C::Integer},
    {"TABLE1_LABEL", "LABEL_CODE", C::Integer},
    {"TABLE1_LABEL", "LABEL_MESSAGE", C::Text},
    {"TABLE1_ORIGIN", "ORIGIN_CODE", C::Integer},
    {"TABLE1_ORIGIN", "ORIGIN_TEXT", C::Text},
    {"TABLE1_BARCODE", "BARCODE_NUM BARCODE_TYPE BARCODE_FORMATNUM", C::Integer},
    {"TABLE1_BARCODE", "BARCODE_DESCRIPTION BARCODE_FORMAT", C::Text},
    {"TABLE1_TARE", "TARE_CODE TARE_TYPE TARE_VALUE", C::Integer},
    {"TABLE1_TARE", "TARE_NAME", C::Text},
    {"TABLE1_PCSUNIT", "PCSUNIT_CODE", C::Integer},
    {"TABLE1_PCSUNIT", "PCSUNIT_UNIT", C::Text},
    {"INGREDIENT", "INGREDIENT_CODE", C::Integer},
    {"INGREDIENT", "INGREDIENT_TEXT", C::Text},
    {"NUTRITION_FACT",
     "NUTRITION_FACT_CODE NUTRITION_FACT_TYPE NUTRITION_FACT_CALORIES NUTRITION_FACT_CALORIESFAT "
     "NUTRITION_FACT_TOTAL_FAT NUTRITION_FACT_SATURATED_FAT NUTRITION_FACT_CHOLESTEROLE "
     "NUTRITION_FACT_SODIUM "
     "NUTRITION_FACT_CARBOHYDRATE NUTRITION_FACT_DIETARY_FIBERS NUTRITION_FACT_SUGARS NUTRITION_FACT_PROTEIN "
     "NUTRITION_FACT_VITAMINA NUTRITION_FACT_CALCLUM NUTRITION_FACT_VITAMINC NUTRITION_FACT_IRON "
     "NUTRITION_FACT_ETC NUTRITION_FACT_BASE_SIZE NUTRITION_FACT_SERVING_SIZE NUTRITION_FACT_UNIT",
     C::Integer},
    {"NUTRITION_FACT",
     "NUTRITION_FACT_DESCRIPTION NUTRITION_FACT_SERVING_SIZE_TXT NUTRITION_FACT_SERVING_PER", C::Text},
    {"TRACEABILITY",
     "TRACEABILITY_CODE COUNTRY_CODE_BORN COUNTRY_CODE_BRED SLAUGHTERHOUSE_CODE CUTTING_HALL_CODE",
     C::Integer},
    {"TRACEABILITY", "TRACEABILITY_TEXT", C::Text},
    {"COUNTRY", "COUNTRY_CODE", C::Integer},
    {"COUNTRY", "COUNTRY_TEXT", C::Text},
    {"SLAUGHTERHOUSE", "SLAUGHTERHOUSE_CODE COUNTRY_CODE", C::Integer},
    {"SLAUGHTERHOUSE", "SLAUGHTERHOUSE_TEXT", C::Text},
    {"CUTTING_HALL", "CUTTING_HALL_CODE COUNTRY_CODE", C::Integer},
    {"CUTTING_HALL", "CUTTING_HALL_TEXT", C::Text},
    {"SHOP_STORE", "STORE_NO", C::Integer},
    {"SHOP_STORE", "STORE_NAME STORE_TEL STORE_TEXT STORE_CODE", C::Text},
    {"SHOP_CUSTOMER", "CUSTOMER_NO CUSTOMER_CREDIT", C::Integer},
    {"SHOP_CUSTOMER", "CUSTOMER_NAME CUSTOMER_ADDRESS1 CUSTOMER_ADDRESS2 CUSTOMER_ADDRESS3 CUSTOMER_TEL",
     C::Text},
    {"SHOP_SCROLL",
     "SCROLL_NO SCROLL_EFFECT SCROLL_DAILY SCROLL_USE SCROLL_BLINKCOUNT SCROLL_FONTSIZE SCROLL_IMAGEID "
     "SCROLL_SPEED",
     C::Integer},
    {"SHOP_SCROLL", "SCROLL_WEEK SCROLL_MESSAGE", C::Text},
    {"SHOP_SCROLL", "SCROLL_STARTDATE SCROLL_ENDDATE SCROLL_STARTTIME SCROLL_ENDTIME", C::DateTime},
    {"SHOP_USER", "USER_NO USER_LEVEL", C::Integer},
    {"SHOP_USER", "USER_NAME USER_NICKNAME USER_PASSWORD", C::Text},
    {"SHOP_SCANNER", "SCANNER_NO SCANNER_DEPARTNO SCANNER_PLUNO", C::Integer},
    {"SHOP_SCANNER", "SCANNER_CODE SCANNER_PLUNAME", C::Text},
    {"SHOP_CAPTION", "CAPTION_NO", C::Integer},
    {"SHOP_CAPTION", "CAPTION_TEXT", C::Text},
    // Items: the text fields of the transfer record and of the item import; the rest are numbers.
    {"PLU_DATA", "ID003 ID010 ID030 ID031 ID049 ID092 ID093 ID094 ID095 ID096 ID099 ID101", C::Text},
    {"PLU_DATA", "ID001 ID002 ID004 ID006 ID011 ID015 ID016 ID019 ID051 ID111 ID114 ID115 ID120", C::Integer},
    // Job engine, on the main database as its local database.
    {"LIVESTOCK",
     "LS_INDEX LS_TYPE LS_CATEGORY1 LS_SEX LS_WEIGHT LS_REMAIN_WEIGHT LS_WORKSTATE LS_TRANSMITSTATE "
     "LS_MOVECOUNT "
     "LS_LOT_INDIVIDUALCOUNT LS_MOVEINFO_NO1 LS_MOVEINFO_NO10",
     C::Integer},
    {"LIVESTOCK",
     "LS_INDIVIDUALNO LS_BREED LS_SLAUGHTHOUSE LS_SLAUGHTRESULT LS_GRADETEXT LS_BRANDNAME LS_FEED LS_DRUGS "
     "LS_CUTTINGHALL LS_RESERVED LS_LOT_PART LS_MOVEINFO_OWNER1 LS_MOVEINFO_GUIDE1 LS_MOVEINFO_FARM1 "
     "LS_MOVEINFO_FARM10 LS_LOT_INDIVIDUALNO1 LS_LOT_INDIVIDUALNO20",
     C::Text},
    {"LIVESTOCK", "LS_BIRTHDAY LS_SLAUGHTDATE LS_REGISTDATE LS_MOVEINFO_DATE1 LS_MOVEINFO_DATE10",
     C::DateTime},
    {"DATE_INFO", "DATE_INDEX SEND_FLAG", C::Integer},
    {"DATE_INFO", "SALE_DATE SYSTEM_DATE", C::DateTime},
    {"TbScale_Category", "Category1_ID Category2_ID Category3_ID", C::Integer},
    {"TbScale_Category", "Scale_Ip", C::Text},
    {"REPORT_REALTIME", "REPORT_REALTIME_SEND", C::Integer},
    {"REPORT_REALTIME", "REPORT_REALTIME_DATE", C::DateTime},
    {"PLU_HISTORY1", "UPLOAD_FLAG", C::Integer},
    {"PLU_HISTORY2", "UPLOAD_FLAG PRICECHANGE", C::Integer},
};

// The first four rows repeat the last ones of kMain, which holds both databases to the same
// columns for these tables; a change to one list usually belongs in the other. SALE_DATE is text
// in CHECK_SCALE, although DATE_INFO in the main schema has it as a date-time.
const Required kReport[] = {
    {"REPORT_REALTIME", "REPORT_REALTIME_SEND", C::Integer},
    {"REPORT_REALTIME", "REPORT_REALTIME_DATE", C::DateTime},
    {"PLU_HISTORY1", "UPLOAD_FLAG", C::Integer},
    {"PLU_HISTORY2", "UPLOAD_FLAG PRICECHANGE", C::Integer},
    {"CHECK_SCALE", "STR_CODE SALE_DATE JOB_FLAG", C::Text},
    {"CHECK_SCALE", "SCALE_CNT", C::Integer},
};

// The rows of kMain are a minimum: further tables and columns in the schema do not fail the test.
// PLU_DATA is the exception, with its column count, names and order all fixed.
TEST(ShippedSchema, MainSchemaHasEveryTableAndColumnTheProgramsRead)
{
    const CSchema schema = Load(kConfig + "VrkSchema.txt");
    for (const Required& r : kMain)
        ExpectColumns(schema, r);
    // PLU_DATA holds exactly the item fields 1 to 120, in order.
    const CSchemaTable* plu = schema.FindTable("PLU_DATA");
    ASSERT_NE(plu, nullptr);
    // Fatal on purpose, since the loop below indexes columns 0 to 119 without any check of its
    // own.
    ASSERT_EQ(plu->m_columns.size(), 120u);
    for (int i = 0; i < 120; ++i) {
        char name[8];
        // The column at index 0 must be ID001 and the one at index 119 ID120. Each name is five
        // characters and a terminator, which fits the buffer of eight.
        std::snprintf(name, sizeof name, "ID%03d", i + 1);
        EXPECT_EQ(plu->m_columns[i].m_strName, name);
    }
}

TEST(ShippedSchema, ReportSchemaHasTheReportAndStatisticsTables)
{
    const CSchema schema = Load(kConfig + "VrkSchema_Report.txt");
    for (const Required& r : kReport)
        ExpectColumns(schema, r);
}

// Reads the structure back out of each built template and compares it with the schema file it
// belongs to, then looks at the rows of the main template with raw SQL that does not go through
// the library.
TEST(ShippedSchema, TemplatesAgreeWithTheirSchemasAndCarryTheDemoData)
{
    // The different case of the two file extensions matters on a case-sensitive file system.
    const std::pair<const char*, const char*> templates[] = {{"MAINDATA.MDB", "VrkSchema.txt"},
                                                             {"REPORT.mdb", "VrkSchema_Report.txt"}};
    for (const auto& [file, schemaFile] : templates) {
        CSchemaDatabase db;
        std::string error;
        // These fatal checks sit in the test body itself, so a main template that cannot be opened
        // ends the whole test and the report template is not looked at.
        ASSERT_TRUE(db.Open(kTemplateData + file, error)) << error;
        CSchema have;
        ASSERT_TRUE(db.ReadSchema(have, error)) << error;
        const auto diffs = Load(kConfig + schemaFile).CompareWith(have);
        // The message is built only when the check fails, so front() is reached only with at least
        // one difference in the list.
        EXPECT_TRUE(diffs.empty()) << file << ": " << diffs.front().Describe();
    }
    // RawQueryInt gives -999 when a query fails. A missing table therefore fails the "greater than
    // 1" checks, and the grade table passes its comparison with 0 only if it exists and is empty.
    const std::string main = kTemplateData + "MAINDATA.MDB";
    for (const char* table : {"TABLE1_DEPT", "TABLE1_GROUP", "TABLE1_TAXRATE", "TABLE1_TARE", "TABLE1_ORIGIN",
                              "TABLE1_PCSUNIT", "TABLE1_LABEL", "TABLE1_BARCODE", "INGREDIENT",
                              "TRACEABILITY", "NUTRITION_FACT", "COUNTRY", "SLAUGHTERHOUSE", "CUTTING_HALL"})
        EXPECT_GT(RawQueryInt(main, std::string("SELECT count(*) FROM ") + table), 1) << table;
    // Grades are seeded from the captions for country KR, only into an empty table.
    EXPECT_EQ(RawQueryInt(main, "SELECT count(*) FROM TABLE1_GRADE"), 0);
    // Demo items in several departments, each department and group one of the tables.
    EXPECT_GE(RawQueryInt(main, "SELECT count(*) FROM PLU_DATA"), 300);
    EXPECT_GE(RawQueryInt(main, "SELECT count(DISTINCT ID001) FROM PLU_DATA"), 5);
    // Counts the items whose department or group has no row in its table; one missing partner is
    // enough for an item to be counted.
    EXPECT_EQ(RawQueryInt(
                  main, "SELECT count(*) FROM PLU_DATA WHERE ID001 NOT IN (SELECT DEPT_CODE FROM TABLE1_DEPT)"
                        " OR ID009 NOT IN (SELECT GROUP_CODE FROM TABLE1_GROUP)"),
              0);
    // Texts compare without regard to case, as the editor's lookups expect.
    EXPECT_EQ(RawQueryInt(main, "SELECT DEPT_CODE FROM TABLE1_DEPT WHERE DEPT_NAME = 'MEAT'"), 1);
}

// Gives the tool's exit code, or -1 when the pipe cannot be opened or the process did not end by a
// normal exit. The output is emptied first, so one string can serve several runs.
int RunTool(const std::string& args, std::string& output)
{
    // The shell runs this line. Only the tool's path is quoted, so the paths in args must contain
    // no blanks or shell characters. Error output is merged into standard output because popen
    // reads only that.
    const std::string cmd = std::string("'") + NV_MAKEDB + "' " + args + " 2>&1";
    output.clear();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[512];
    // Reads to the end of the output before pclose waits for the process. A line longer than 511
    // characters comes in pieces and is joined again by the appending.
    while (std::fgets(buf, sizeof buf, p))
        output += buf;
    // pclose returns a wait status and not the exit code itself, so the code has to be extracted
    // with the macros.
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The runs build on each other: all write to the same output file, and the two failing ones are
// judged by what the first left there.
TEST(MakeDatabaseTool, BuildsReplacesAndNeverLeavesAHalfMadeFile)
{
    nvtest::TempFolder dir{"schema"};
    WriteText(dir.Path("s.txt"), "TABLE T\n  A INTEGER\n  B VARCHAR(10)\n");
    WriteText(dir.Path("d.sql"), "INSERT INTO T VALUES (1, 'one');\nINSERT INTO T VALUES (2, 'two');\n");
    // The first statement is valid and the second is not, so the run fails after a row has already
    // gone in. That is the case in which a half-made file could appear.
    WriteText(dir.Path("bad.sql"), "INSERT INTO T VALUES (3, 'three');\nINSERT INTO NOPE VALUES (1);\n");
    WriteText(dir.Path("bad.txt"), "TABLE T\n  A INTEGER\n  B CURRENCY\n");
    // The folder "sub" is not created here, so the first run succeeds only if the tool makes it.
    const std::string out = dir.Path("sub/T.mdb");
    std::string text;

    ASSERT_EQ(
        RunTool("--schema " + dir.Path("s.txt") + " --data " + dir.Path("d.sql") + " --out " + out, text), 0)
        << text;
    EXPECT_EQ(RawQueryInt(out, "SELECT count(*) FROM T"), 2);

    // A failing run reports file and line and leaves the previous output as it was.
    EXPECT_EQ(RunTool("--schema " + dir.Path("bad.txt") + " --out " + out, text), 1);
    // The unknown type stands on the third line of bad.txt, after the table line and one good
    // column.
    EXPECT_NE(text.find("bad.txt:3: unknown column type 'CURRENCY'"), std::string::npos) << text;
    EXPECT_EQ(
        RunTool("--schema " + dir.Path("s.txt") + " --data " + dir.Path("bad.sql") + " --out " + out, text),
        1);
    EXPECT_NE(text.find("bad.sql:2: no such table: NOPE"), std::string::npos) << text;
    // Still the two rows of the first run. A file built from bad.sql would hold one row at most,
    // and one built from the schema alone none.
    EXPECT_EQ(RawQueryInt(out, "SELECT count(*) FROM T"), 2);
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));

    // A run without data replaces the file with an empty one.
    ASSERT_EQ(RunTool("--schema " + dir.Path("s.txt") + " --out " + out, text), 0) << text;
    // A result of 0 also shows that the table is there, because a missing one would give -999.
    EXPECT_EQ(RawQueryInt(out, "SELECT count(*) FROM T"), 0);

    // Exit code 2 stands for a wrong command line, here a missing schema and then an option
    // without its value. Faulty input files gave 1 above.
    EXPECT_EQ(RunTool("--out " + out, text), 2);
    EXPECT_EQ(RunTool("--schema", text), 2);
}

} // namespace
