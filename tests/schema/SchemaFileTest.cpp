// The schema file reader and the type classes.
#include "standins/schema/SchemaFile.h"
#include "tests/schema/SchemaTestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Checks how schema text becomes tables and columns, and how type names are sorted into classes.
// ParseSchemaType is strict and refuses names outside the schema file's own set, such as INT,
// while ClassOfDeclaredType takes the looser names found in existing databases and puts int among
// the integers. Parse works on text in memory and Load on a file; errors in the text read as name,
// line number and reason. The last test runs a folder of sample files through Parse.
TEST(SchemaType, SchemaFileTypesAndTheirClasses)
{
    struct Case {
        const char* token;
        const char* canonical;
        SchemaTypeClass cls;
    };
    // The canonical form is the type in capitals with its width kept: varchar(28) becomes
    // VARCHAR(28).
    const Case cases[] = {
        {"INTEGER", "INTEGER", SchemaTypeClass::Integer},
        {"smallint", "SMALLINT", SchemaTypeClass::Integer},
        {"TinyInt", "TINYINT", SchemaTypeClass::Integer},
        {"BIGINT", "BIGINT", SchemaTypeClass::Integer},
        {"REAL", "REAL", SchemaTypeClass::Real},
        {"double", "DOUBLE", SchemaTypeClass::Real},
        {"TEXT", "TEXT", SchemaTypeClass::Text},
        {"varchar(28)", "VARCHAR(28)", SchemaTypeClass::Text},
        {"VARCHAR(65535)", "VARCHAR(65535)", SchemaTypeClass::Text},
        {"DATETIME", "DATETIME", SchemaTypeClass::DateTime},
        {"bit", "BIT", SchemaTypeClass::Boolean},
        {"BLOB", "BLOB", SchemaTypeClass::Binary},
    };
    // Both functions must agree on each type. Otherwise a column just created from the schema
    // would show up as a type difference at the next comparison.
    for (const Case& c : cases) {
        std::string canonical, error;
        SchemaTypeClass cls{};
        ASSERT_TRUE(ParseSchemaType(c.token, canonical, cls, error)) << c.token << ": " << error;
        EXPECT_EQ(canonical, c.canonical);
        EXPECT_EQ(cls, c.cls) << c.token;
        // What the database reports for a column created with the type has the same class.
        EXPECT_EQ(ClassOfDeclaredType(canonical), c.cls) << c.token;
    }
    // The width limit is tested from both sides: VARCHAR(65535) passes above, while 0 and 65536
    // are refused here. INT is refused too, although ClassOfDeclaredType knows it.
    for (const char* bad : {"CURRENCY", "NUMBER", "VARCHAR(0)", "VARCHAR(65536)", "VARCHAR()", "VARCHAR(x)",
                            "VARCHAR(12", "INT", ""}) {
        std::string canonical, error;
        SchemaTypeClass cls{};
        EXPECT_FALSE(ParseSchemaType(bad, canonical, cls, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// Several names contain others, so a match on a part of the name is not enough: LONG is an integer
// but LONGBINARY is binary. A width or precision in brackets does not change the class, and a
// column declared without a type counts as binary.
TEST(SchemaType, DeclaredTypesOfExistingDatabases)
{
    const std::pair<const char*, SchemaTypeClass> cases[] = {
        {"int", SchemaTypeClass::Integer},
        {"LONG", SchemaTypeClass::Integer},
        {"COUNTER", SchemaTypeClass::Integer},
        {"BYTE", SchemaTypeClass::Integer},
        {"nvarchar(50)", SchemaTypeClass::Text},
        {"MEMO", SchemaTypeClass::Text},
        {"CLOB", SchemaTypeClass::Text},
        {"DATE", SchemaTypeClass::DateTime},
        {"TIMESTAMP", SchemaTypeClass::DateTime},
        {"YESNO", SchemaTypeClass::Boolean},
        {"BOOLEAN", SchemaTypeClass::Boolean},
        {"FLOAT", SchemaTypeClass::Real},
        {"DOUBLE PRECISION", SchemaTypeClass::Real},
        {"DECIMAL(10,2)", SchemaTypeClass::Real},
        {"STRING", SchemaTypeClass::Text},
        {"VARBINARY(16)", SchemaTypeClass::Binary},
        {"", SchemaTypeClass::Binary},
        {"LONGBINARY", SchemaTypeClass::Binary},
    };
    for (const auto& [declared, cls] : cases)
        EXPECT_EQ(ClassOfDeclaredType(declared), cls) << declared;
}

TEST(SchemaFile, ReadsTablesColumnsAndLines)
{
    // One text with the shapes an editor may leave: a UTF-8 byte order mark, CRLF and LF line
    // ends, tabs, a comment after a name, a lower-case keyword, columns without indentation, and a
    // last line without a line end.
    const std::string text = "\xEF\xBB\xBF# comment line\r\n"
                             "\r\n"
                             "TABLE TABLE1_DEPT   # departments\r\n"
                             "    DEPT_CODE   INTEGER\r\n"
                             "\tDEPT_NAME\tvarchar(28)\r\n"
                             "table PLU_DATA\n"
                             "ID001 INTEGER\n"
                             "ID010 TEXT";
    CSchema schema;
    std::string error;
    ASSERT_TRUE(CSchemaFile::Parse(text, "t.txt", schema, error)) << error;
    ASSERT_EQ(schema.m_tables.size(), 2u);
    const CSchemaTable& dept = schema.m_tables[0];
    EXPECT_EQ(dept.m_strName, "TABLE1_DEPT");
    EXPECT_EQ(dept.m_nLine, 3);
    ASSERT_EQ(dept.m_columns.size(), 2u);
    EXPECT_EQ(dept.m_columns[1].m_strName, "DEPT_NAME");
    EXPECT_EQ(dept.m_columns[1].m_strType, "VARCHAR(28)");
    EXPECT_EQ(dept.m_columns[1].m_eClass, SchemaTypeClass::Text);
    EXPECT_EQ(dept.m_columns[1].m_nLine, 5);
    // Names are found without regard to case. The ASSERT guards the two lines below, which use the
    // returned pointer directly.
    ASSERT_NE(schema.FindTable("plu_data"), nullptr);
    EXPECT_NE(schema.FindTable("plu_data")->FindColumn("id010"), nullptr);
    EXPECT_EQ(schema.FindTable("PLU_DATA")->FindColumn("ID011"), nullptr);
}

TEST(SchemaFile, MalformedLineNamesFileAndLine)
{
    using namespace std::string_view_literals;
    struct Case {
        std::string_view text; // may hold a NUL byte
        const char* where;     // expected prefix
        const char* reason;    // expected part of the message
    };
    const Case cases[] = {
        {"TABLE A\n  X NUMBER\n"sv, "bad.txt:2: ", "unknown column type 'NUMBER'"},
        {"# c\nX INTEGER\n"sv, "bad.txt:2: ", "before the first TABLE line"},
        {"TABLE A\nX INTEGER\nx TEXT\n"sv, "bad.txt:3: ", "A.x is already defined on line 2"},
        {"TABLE A\nX INTEGER\nTABLE a\nY TEXT\n"sv, "bad.txt:3: ", "table a is already defined on line 1"},
        {"TABLE A\nX\n"sv, "bad.txt:2: ", "column X has no type"},
        {"TABLE A\nX INTEGER NOT NULL\n"sv, "bad.txt:2: ", "unexpected 'NOT'"},
        {"TABLE\n"sv, "bad.txt:1: ", "TABLE without a table name"},
        {"TABLE A B\n"sv, "bad.txt:1: ", "unexpected 'B'"},
        {"TABLE 1A\nX INTEGER\n"sv, "bad.txt:1: ", "not a valid name"},
        {"TABLE A\nX-Y INTEGER\n"sv, "bad.txt:2: ", "not a valid name"},
        {"TABLE sqlite_stat1\nX INTEGER\n"sv, "bad.txt:1: ", "reserved"},
        {"TABLE A\n\nTABLE B\nX INTEGER\n"sv, "bad.txt:1: ", "table A has no columns"},
        {"TABLE A\nX INTEGER\nTABLE B\n"sv, "bad.txt:3: ", "table B has no columns"},
        {"TABLE A\nX VARCHAR(0)\n"sv, "bad.txt:2: ", "VARCHAR width"},
        {"TABLE A\nX INTEGER\0\n"sv, "bad.txt:2: ", "control character"},
        {"# only a comment\n"sv, "bad.txt:1: ", "names no table"},
        {""sv, "bad.txt:1: ", "names no table"},
    };
    for (const Case& c : cases) {
        CSchema schema;
        // A marker table, to show after the failed read that the schema passed in was neither
        // cleared nor partly filled.
        schema.m_tables.push_back({"KEEP", {}, 0});
        std::string error;
        EXPECT_FALSE(CSchemaFile::Parse(c.text, "bad.txt", schema, error)) << c.text;
        // rfind with position 0 matches only at the start, so a file name and line further into
        // the message would not do.
        EXPECT_EQ(error.rfind(c.where, 0), 0u) << "got: " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << "got: " << error;
        // A failed read leaves the caller's schema untouched.
        ASSERT_EQ(schema.m_tables.size(), 1u);
        EXPECT_EQ(schema.m_tables[0].m_strName, "KEEP");
    }
}

TEST(SchemaFile, LoadReportsMissingFileAndFileErrorsByPath)
{
    nvtest::TempFolder dir{"schema"};
    CSchema schema;
    std::string error;
    EXPECT_FALSE(CSchemaFile::Load(dir.Path("VrkSchema.txt"), schema, error));
    EXPECT_NE(error.find(dir.Path("VrkSchema.txt")), std::string::npos) << error;
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;

    // The folder exists, so this is a different failure from the missing file above.
    EXPECT_FALSE(CSchemaFile::Load(dir.Path(), schema, error)); // a folder is no schema file

    WriteText(dir.Path("Bad.txt"), "TABLE A\nX INTEGER\nY FOO\n");
    EXPECT_FALSE(CSchemaFile::Load(dir.Path("Bad.txt"), schema, error));
    EXPECT_EQ(error.rfind(dir.Path("Bad.txt:3: "), 0), 0u) << error;
}

// Every file of the corpus (inputs that once broke a reader, and odd shapes) either parses or gives
// an error with the file name and a line number; none crashes.
TEST(SchemaFile, CorpusNeverCrashes)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(NV_SCHEMA_CORPUS)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        // Binary mode hands carriage returns and other control bytes to Parse unchanged on every
        // platform.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream buf;
        buf << in.rdbuf();
        CSchema schema;
        std::string error;
        const bool ok = CSchemaFile::Parse(buf.str(), "corpus", schema, error);
        // The result and the message must agree both ways: success leaves the error empty, and
        // failure always fills it. This relies on a fresh error string for each file.
        EXPECT_EQ(ok, error.empty()) << entry.path();
        if (!ok) {
            EXPECT_EQ(error.rfind("corpus:", 0), 0u) << entry.path() << ": " << error;
        }
    }
    // Without this check an empty corpus folder would let the test pass with nothing tried.
    EXPECT_GT(files, 0);
}

} // namespace
