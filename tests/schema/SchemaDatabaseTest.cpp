// Comparing databases with schema files and adding what they lack, on real SQLite files.
#include "standins/schema/SchemaDatabase.h"
#include "standins/schema/SchemaFile.h"
#include "tests/schema/SchemaTestSupport.h"

namespace {

// Puts the schema library to work on SQLite files: reading what a database holds, comparing it
// with a wanted schema, adding what is missing, and running scripts. A wanted schema is parsed
// from text, a database file is made with raw SQL or by CSchemaDatabase itself, and the outcome is
// read back through differences or raw queries. The raw helpers take a file path instead of the
// CSchemaDatabase object, so they look at what reached the file. Every test works in its own
// temporary folder, and the schema text below is the only thing they share.
const char* kSchema = "TABLE TABLE1_DEPT\n"
                      "  DEPT_CODE INTEGER\n"
                      "  DEPT_NAME VARCHAR(28)\n"
                      "TABLE PLU_DATA\n"
                      "  ID001 INTEGER\n"
                      "  ID002 INTEGER\n"
                      "  ID010 VARCHAR(100)\n"
                      "  ID099 TEXT\n";

// A parse error is recorded as a test failure but does not stop the caller, which goes on with the
// schema as Parse left it. ASSERT_TRUE cannot be used here, because it returns without a value and
// this function has to return a schema.
CSchema ParseOrDie(const std::string& text)
{
    CSchema schema;
    std::string error;
    EXPECT_TRUE(CSchemaFile::Parse(text, "test.txt", schema, error)) << error;
    return schema;
}

// Opens its own connection to the file, so an update made through another CSchemaDatabase shows up
// here only if it is really in the database.
std::vector<CSchemaDifference> Differences(const std::string& dbPath, const CSchema& wanted)
{
    CSchemaDatabase db;
    std::string error;
    EXPECT_TRUE(db.Open(dbPath, error)) << error;
    CSchema have;
    EXPECT_TRUE(db.ReadSchema(have, error)) << error;
    // The direction matters: the wanted schema asks and the database answers. Tables and columns
    // that only the database has are therefore no difference.
    return wanted.CompareWith(have);
}

TEST(SchemaCompare, DatabaseAgainstSchemaFile)
{
    struct Case {
        const char* name;
        const char* ddl;        // database contents
        const char* difference; // "" when the database agrees, else the one expected description
    };
    // Only the class of a type counts, not its spelling or width: nvarchar(50) agrees with
    // VARCHAR(28) because both are text, while BIT and INTEGER differ. A missing table gives one
    // difference for the table and none for its columns, so the case without TABLE1_DEPT expects
    // one description, not three.
    const Case cases[] = {
        {"equal",
         "CREATE TABLE TABLE1_DEPT (DEPT_CODE INTEGER, DEPT_NAME VARCHAR(28));"
         "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID010 VARCHAR(100), ID099 TEXT);",
         ""},
        {"same classes, other spellings and widths, other case of names, extra tables and columns",
         "CREATE TABLE table1_dept (dept_code SMALLINT, dept_name nvarchar(50), EXTRA BLOB);"
         "CREATE TABLE Plu_Data (ID001 LONG, id002 BIGINT, ID010 MEMO, ID099 VARCHAR(10), ID120 INTEGER);"
         "CREATE TABLE OTHER (X INTEGER);",
         ""},
        {"missing column",
         "CREATE TABLE TABLE1_DEPT (DEPT_CODE INTEGER, DEPT_NAME VARCHAR(28));"
         "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID099 TEXT);",
         "column PLU_DATA.ID010 is missing"},
        {"missing table",
         "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID010 VARCHAR(100), ID099 TEXT);",
         "table TABLE1_DEPT is missing"},
        {"type class differs",
         "CREATE TABLE TABLE1_DEPT (DEPT_CODE INTEGER, DEPT_NAME VARCHAR(28));"
         "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID010 INTEGER, ID099 TEXT);",
         "column PLU_DATA.ID010 is integer (INTEGER) in the database, text (VARCHAR(100)) in the schema"},
        {"date-time is not text",
         "CREATE TABLE TABLE1_DEPT (DEPT_CODE INTEGER, DEPT_NAME DATETIME);"
         "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID010 VARCHAR(100), ID099 TEXT);",
         "column TABLE1_DEPT.DEPT_NAME is date-time (DATETIME) in the database, text (VARCHAR(28)) in the "
         "schema"},
        {"boolean is not integer",
         "CREATE TABLE TABLE1_DEPT (DEPT_CODE BIT, DEPT_NAME VARCHAR(28));"
         "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID010 VARCHAR(100), ID099 TEXT);",
         "column TABLE1_DEPT.DEPT_CODE is boolean (BIT) in the database, integer (INTEGER) in the schema"},
    };
    const CSchema wanted = ParseOrDie(kSchema);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, since the cases create tables of the same names and would
        // collide in one file.
        nvtest::TempFolder dir{"schema"};
        RawExec(dir.Path("db.sqlite"), c.ddl);
        const auto diffs = Differences(dir.Path("db.sqlite"), wanted);
        if (*c.difference == '\0') {
            // The message after << is evaluated only when the check fails, that is when diffs has
            // an element, so front() is not called on an empty vector.
            EXPECT_TRUE(diffs.empty()) << diffs.front().Describe();
        } else {
            // Must be an ASSERT: with no difference found, diffs[0] on the next line would read
            // past the end.
            ASSERT_EQ(diffs.size(), 1u);
            EXPECT_EQ(diffs[0].Describe(), c.difference);
        }
    }
}

// Covers both ways of adding: TABLE1_DEPT is missing as a whole, while PLU_DATA exists and lacks
// only ID010 and ID099.
TEST(SchemaUpdate, AddsMissingTablesAndColumnsAndKeepsRows)
{
    nvtest::TempFolder dir{"schema"};
    const std::string path = dir.Path("MAINDATA.MDB");
    RawExec(path, "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, OLD_COLUMN TEXT);"
                  "INSERT INTO PLU_DATA VALUES (1, 100, 'keep me'), (1, 101, 'and me');");
    const CSchema wanted = ParseOrDie(kSchema);
    {
        // The inner block ends the life of this object before the file is examined through other
        // connections.
        CSchemaDatabase db;
        std::string error;
        ASSERT_TRUE(db.Open(path, error)) << error;
        ASSERT_TRUE(db.AddMissing(wanted, error)) << error;
        ASSERT_TRUE(db.AddMissing(wanted, error)) << error; // a second run has nothing to add
    }
    EXPECT_TRUE(Differences(path, wanted).empty());
    // Existing rows and the column the schema does not name are kept; new columns are NULL.
    EXPECT_EQ(RawQueryInt(path, "SELECT count(*) FROM PLU_DATA"), 2);
    // The two counts belong together: under binary comparison 'KEEP ME' must find nothing and
    // 'keep me' must find its row, which shows that the old text kept its exact letters.
    EXPECT_EQ(RawQueryInt(path, "SELECT count(*) FROM PLU_DATA WHERE OLD_COLUMN = 'KEEP ME' COLLATE BINARY"),
              0);
    EXPECT_EQ(RawQueryInt(path, "SELECT count(*) FROM PLU_DATA WHERE OLD_COLUMN = 'keep me'"), 1);
    EXPECT_EQ(RawQueryInt(path, "SELECT count(*) FROM PLU_DATA WHERE ID010 IS NULL AND ID099 IS NULL"), 2);
    // The declared width must survive as text, although SQLite itself does not enforce it.
    EXPECT_EQ(RawColumnType(path, "PLU_DATA", "ID010"), "VARCHAR(100)");
    // Text columns made by the library compare without regard to case, in new and added columns.
    RawExec(path, "INSERT INTO TABLE1_DEPT VALUES (3, 'Meat'); UPDATE PLU_DATA SET ID010 = 'Apple';");
    // DEPT_NAME came with a new table and ID010 was added to an existing one, so both ways of
    // making a column are checked for case-blind comparison. The UPDATE above has no WHERE, hence
    // 'APPLE' matches both rows.
    EXPECT_EQ(RawQueryInt(path, "SELECT DEPT_CODE FROM TABLE1_DEPT WHERE DEPT_NAME = 'MEAT'"), 3);
    EXPECT_EQ(RawQueryInt(path, "SELECT count(*) FROM PLU_DATA WHERE ID010 = 'APPLE'"), 2);
}

// A column of the wrong class is left alone and does not make AddMissing fail. Its success
// therefore does not mean that the database agrees with the schema; a caller has to read and
// compare again to know.
TEST(SchemaUpdate, NeverRetypesOrDrops)
{
    nvtest::TempFolder dir{"schema"};
    const std::string path = dir.Path("db.sqlite");
    RawExec(path, "CREATE TABLE TABLE1_DEPT (DEPT_CODE INTEGER, DEPT_NAME INTEGER);"
                  "INSERT INTO TABLE1_DEPT VALUES (1, 7);");
    const CSchema wanted = ParseOrDie(kSchema);
    CSchemaDatabase db;
    std::string error;
    ASSERT_TRUE(db.Open(path, error)) << error;
    ASSERT_TRUE(db.AddMissing(wanted, error)) << error;
    CSchema have;
    ASSERT_TRUE(db.ReadSchema(have, error));
    const auto diffs = wanted.CompareWith(have);
    // PLU_DATA was missing at the start and has been added, so of the two original differences
    // only the type of DEPT_NAME remains.
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_EQ(diffs[0].m_eKind, CSchemaDifference::Kind::TypeClass);
    db.Close();
    EXPECT_EQ(RawColumnType(path, "TABLE1_DEPT", "DEPT_NAME"), "INTEGER");
    EXPECT_EQ(RawQueryInt(path, "SELECT DEPT_NAME FROM TABLE1_DEPT WHERE DEPT_CODE = 1"), 7);
}

TEST(SchemaUpdate, FailureChangesNothing)
{
    nvtest::TempFolder dir{"schema"};
    const std::string path = dir.Path("db.sqlite");
    RawExec(path, "CREATE TABLE PLU_DATA (ID001 INTEGER);");
    // A view of the table's name makes CREATE TABLE fail after the column was added.
    RawExec(path, "CREATE VIEW TABLE1_DEPT AS SELECT 1 AS X;");
    // PLU_DATA stands ahead of TABLE1_DEPT here, the reverse of kSchema. The rollback is put to
    // the test only if the new column is added before the table fails.
    const CSchema wanted = ParseOrDie("TABLE PLU_DATA\n ID001 INTEGER\n ID002 INTEGER\n"
                                      "TABLE TABLE1_DEPT\n DEPT_CODE INTEGER\n");
    CSchemaDatabase db;
    std::string error;
    ASSERT_TRUE(db.Open(path, error)) << error;
    EXPECT_FALSE(db.AddMissing(wanted, error));
    // The message has to name the table that failed, not just pass on that something did.
    EXPECT_NE(error.find("TABLE1_DEPT"), std::string::npos) << error;
    db.Close();
    EXPECT_EQ(RawColumnType(path, "PLU_DATA", "ID002"), ""); // the ALTER TABLE was rolled back
}

TEST(SchemaDatabase, OpenNeverCreatesAndRefusesOtherFiles)
{
    nvtest::TempFolder dir{"schema"};
    CSchemaDatabase db;
    std::string error;
    EXPECT_FALSE(db.Open(dir.Path("missing.mdb"), error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("missing.mdb")));

    // A file with content but without SQLite's header takes another path than a missing or an
    // empty one, and has its own message.
    WriteText(dir.Path("text.mdb"), "this is not a database, just some text of some length .........");
    EXPECT_FALSE(db.Open(dir.Path("text.mdb"), error));
    EXPECT_NE(error.find("not a database"), std::string::npos) << error;
    // After a refused file the object holds no database, so later calls cannot work on it by
    // mistake.
    EXPECT_FALSE(db.IsOpen());

    EXPECT_FALSE(db.Create(dir.Path("text.mdb"), error)); // never over an existing file
    // The same object is used after three failed calls: a failure must leave it fit for the next
    // Create or Open.
    ASSERT_TRUE(db.Create(dir.Path("new.mdb"), error)) << error;
    EXPECT_TRUE(db.IsOpen());
    // Names with the characters of a connection text in them.
    for (const char* name : {"a;b.mdb", "it's.mdb", "say \"x\".mdb"}) {
        // The object is still open on the previous file here, so Create, and then Open, must
        // replace the current database without a Close in between.
        ASSERT_TRUE(db.Create(dir.Path(name), error)) << name << ": " << error;
        ASSERT_TRUE(db.Open(dir.Path(name), error)) << name << ": " << error;
        EXPECT_EQ(db.GetPath(), dir.Path(name));
    }
}

// An empty file is no database: the engine on its own would take it for a new one, and an update
// would fill it with tables. The library refuses it and leaves it as it is.
TEST(SchemaDatabase, AnEmptyFileIsRefusedAndLeftEmpty)
{
    nvtest::TempFolder dir{"schema"};
    WriteText(dir.Path("empty.mdb"), "");
    CSchemaDatabase db;
    std::string error;
    EXPECT_FALSE(db.Open(dir.Path("empty.mdb"), error));
    // The message differs from the "not a database" one for files with other content, so a user
    // can tell the two apart.
    EXPECT_NE(error.find("the file is empty"), std::string::npos) << error;
    EXPECT_FALSE(db.IsOpen());
    // With no database open, AddMissing has to report failure; the size check below confirms that
    // nothing was written to the refused file.
    EXPECT_FALSE(db.AddMissing(ParseOrDie(kSchema), error));
    EXPECT_EQ(std::filesystem::file_size(dir.Path("empty.mdb")), 0u);
}

// A script runs statement by statement, whatever the statements hold: ';' inside texts, comments
// between and after them, a trigger with statements of its own.
TEST(SchemaDatabase, ScriptStatementsEndWhereTheyEnd)
{
    nvtest::TempFolder dir{"schema"};
    CSchemaDatabase db;
    std::string error;
    ASSERT_TRUE(db.Create(dir.Path("db.sqlite"), error)) << error;
    // The script's trigger and inserts refer to TABLE1_DEPT, so the table must exist before the
    // script runs.
    ASSERT_TRUE(db.AddMissing(ParseOrDie(kSchema), error)) << error;
    // Cutting at each ';' would break this script inside the trigger body and inside 'Meat;
    // fresh'. The comment after the last statement must not be taken for an unfinished statement.
    const std::string script = "/* demo data */\n"
                               "CREATE TABLE LOG (T TEXT);\n"
                               "CREATE TRIGGER T1 AFTER INSERT ON TABLE1_DEPT BEGIN\n"
                               "  INSERT INTO LOG VALUES ('dept; ' || new.DEPT_NAME);\n"
                               "END;\n"
                               "INSERT INTO TABLE1_DEPT VALUES (1, 'Meat; fresh'); -- the first\n"
                               "INSERT INTO TABLE1_DEPT VALUES (2, 'Fish');\n"
                               "-- the end\n";
    ASSERT_TRUE(db.ExecuteScript(script, "demo.sql", error)) << error;
    db.Close();
    EXPECT_EQ(RawQueryInt(dir.Path("db.sqlite"), "SELECT count(*) FROM TABLE1_DEPT"), 2);
    // The trigger fires for both inserts and writes two rows, 'dept; Meat; fresh' and 'dept;
    // Fish'. Finding the first one whole shows that the texts with ';' arrived uncut.
    EXPECT_EQ(RawQueryInt(dir.Path("db.sqlite"), "SELECT count(*) FROM LOG WHERE T = 'dept; Meat; fresh'"),
              1);
}

TEST(SchemaDatabase, ScriptErrorNamesLineAndRollsBack)
{
    nvtest::TempFolder dir{"schema"};
    CSchemaDatabase db;
    std::string error;
    ASSERT_TRUE(db.Create(dir.Path("db.sqlite"), error)) << error;
    ASSERT_TRUE(db.AddMissing(ParseOrDie(kSchema), error)) << error;
    // The first insert is valid, so there is something to undo when the second one fails.
    const std::string script = "-- demo\n"
                               "INSERT INTO TABLE1_DEPT VALUES (1, 'Meat');\n"
                               "\n"
                               "INSERT INTO TABLE1_DEPT VALUES\n"
                               "   (2, 'Fish', 'one too many');\n";
    EXPECT_FALSE(db.ExecuteScript(script, "demo.sql", error));
    EXPECT_EQ(error.rfind("demo.sql:4: ", 0), 0u) << error;
    // The connection must be usable straight after the failed script, with no transaction left
    // open.
    ASSERT_TRUE(db.ExecuteScript("INSERT INTO TABLE1_DEPT VALUES (5, 'Cheese');", "ok.sql", error)) << error;
    db.Close();
    // Only 'Cheese' may be there; had 'Meat' from the failed script stayed, the count would be 2.
    EXPECT_EQ(RawQueryInt(dir.Path("db.sqlite"), "SELECT count(*) FROM TABLE1_DEPT"), 1);
    EXPECT_EQ(RawQueryInt(dir.Path("db.sqlite"), "SELECT DEPT_CODE FROM TABLE1_DEPT"), 5);
}

} // namespace
