// The exported functions of the schema library, called as the start-up database check calls them.
#include "standins/schema/DevuzaRU.h"
#include "platform/Path.h"
#include "tests/schema/SchemaTestSupport.h"

#include <dlfcn.h>

#include <cstring>

namespace {

std::string LastError()
{
    char buf[2048];
    GetLastSchemaError(buf, sizeof buf);
    return buf;
}

class DevuzaRU : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetProgramFolder(m_program.Path());
        WriteText(m_program.Path("config/VrkSchema.txt"),
                  "TABLE TABLE1_DEPT\n DEPT_CODE INTEGER\n DEPT_NAME VARCHAR(28)\n"
                  "TABLE PLU_DATA\n ID001 INTEGER\n ID002 INTEGER\n ID010 TEXT\n");
        m_data = m_docs.Path("ZEV/Norvale/Data");
        std::filesystem::create_directories(m_data);
    }
    void TearDown() override { CloseDatabase(); }

    nvtest::TempFolder m_docs{"schema"};
    nvtest::TempFolder m_program{"schema"};
    nvtest::ScopedEnv m_documentsEnv{"NORVALE_DOCUMENTS", m_docs.Path()};
    nvtest::ScopedEnv m_commonEnv{"NORVALE_COMMON_DOCUMENTS", m_docs.Path("common")};
    std::string m_data;
};

TEST_F(DevuzaRU, GetPathDocumentsCopiesBoundedText)
{
    const std::string root = m_docs.Path();
    char buf[512];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetPathDocuments(buf, sizeof buf), static_cast<int>(root.size()));
    EXPECT_EQ(std::string(buf), root);

    // A short buffer gets capacity - 1 bytes and the terminator, nothing beyond.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetPathDocuments(buf, 5), 4);
    EXPECT_EQ(std::string(buf), root.substr(0, 4));
    EXPECT_EQ(buf[5], 'x');

    EXPECT_EQ(GetPathDocuments(buf, 1), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(GetPathDocuments(buf, 0), 0);
    EXPECT_EQ(GetPathDocuments(nullptr, 10), 0);

    // A cut never splits a UTF-8 character.
    const std::string korean = m_docs.Path("\xEB\xAC\xB8\xEC\x84\x9C"); // two three-byte characters
    setenv("NORVALE_DOCUMENTS", korean.c_str(), 1);
    EXPECT_EQ(GetPathDocuments(buf, static_cast<int>(korean.size())), static_cast<int>(korean.size()) - 3);
}

// The start-up check: open, read the database schema, read the schema file, compare; on a
// difference update with mode 1; close.
TEST_F(DevuzaRU, StartupCheckFindsAndMendsDifference)
{
    const std::string db = m_data + "/MAINDATA.MDB";
    RawExec(db, "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER);"
                "INSERT INTO PLU_DATA VALUES (1, 42);");
    const std::string schema = m_program.Path("config/VrkSchema.txt");

    ASSERT_NE(OpenDatabase(db.c_str(), ";PWD=dbk947"), 0) << LastError();
    ASSERT_NE(LoadDbSchema(), 0);
    ASSERT_NE(LoadSchemaFile(schema.c_str()), 0) << LastError();
    EXPECT_LT(CompareDbAndSchema(), 0);
    EXPECT_EQ(LastError(), "table TABLE1_DEPT is missing\ncolumn PLU_DATA.ID010 is missing");
    EXPECT_EQ(UpdateDatabase(schema.c_str(), 1), 1) << LastError();
    EXPECT_EQ(CloseDatabase(), 1);

    // A second start finds nothing to do; the row is still there.
    ASSERT_NE(OpenDatabase(db.c_str(), ";PWD=dbk947"), 0);
    ASSERT_NE(LoadDbSchema(), 0);
    ASSERT_NE(LoadSchemaFile(schema.c_str()), 0);
    EXPECT_GE(CompareDbAndSchema(), 0) << LastError();
    CloseDatabase();
    EXPECT_EQ(RawQueryInt(db, "SELECT ID002 FROM PLU_DATA"), 42);
}

TEST_F(DevuzaRU, WindowsShapedPathsAndCaseAreResolved)
{
    RawExec(m_data + "/MAINDATA.MDB", "CREATE TABLE TABLE1_DEPT (DEPT_CODE INTEGER, DEPT_NAME TEXT);"
                                      "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID010 TEXT);");
    char docs[512];
    GetPathDocuments(docs, sizeof docs);
    // As the main program forms them: documents root + "\ZEV\Norvale\Data\MAINDATA.MDB", another
    // spelling of the same file, and the schema file relative to the program folder.
    const std::string db = std::string(docs) + "\\ZEV\\NORVALE\\data\\MainDATA.mdb";
    ASSERT_NE(OpenDatabase(db.c_str(), ""), 0) << LastError();
    ASSERT_NE(LoadDbSchema(), 0);
    ASSERT_NE(LoadSchemaFile("Config\\vrkschema.TXT"), 0) << LastError();
    EXPECT_EQ(CompareDbAndSchema(), 0) << LastError();
}

TEST_F(DevuzaRU, FailuresAreResultsNotCrashes)
{
    const std::string missing = m_data + "/REPORT.mdb";
    EXPECT_EQ(OpenDatabase(missing.c_str(), ""), 0);
    EXPECT_FALSE(std::filesystem::exists(missing)); // never created by opening
    EXPECT_EQ(LoadDbSchema(), 0);
    EXPECT_EQ(CompareDbAndSchema(), -2); // nothing loaded: no claim of agreement
    EXPECT_EQ(UpdateDatabase(nullptr, 1), -1);
    EXPECT_EQ(CloseDatabase(), 1); // also after a failed open
    EXPECT_EQ(OpenDatabase(nullptr, nullptr), 0);
    EXPECT_EQ(OpenDatabase("", ""), 0);

    EXPECT_EQ(LoadSchemaFile((m_program.Path("config/VrkSchema_Report.txt")).c_str()), 0);
    EXPECT_NE(LastError().find("VrkSchema_Report.txt: the schema file does not exist"), std::string::npos)
        << LastError();
    EXPECT_EQ(LoadSchemaFile(nullptr), 0);

    WriteText(m_program.Path("config/Broken.txt"), "TABLE A\n  X INTEGER\n  Y MONEY\n");
    EXPECT_EQ(LoadSchemaFile((m_program.Path("config/Broken.txt")).c_str()), 0);
    EXPECT_NE(LastError().find("Broken.txt:3: unknown column type 'MONEY'"), std::string::npos)
        << LastError();

    // Update with a schema file that cannot be read changes nothing.
    const std::string db = m_data + "/MAINDATA.MDB";
    RawExec(db, "CREATE TABLE PLU_DATA (ID001 INTEGER);");
    ASSERT_NE(OpenDatabase(db.c_str(), ";PWD=dbk947"), 0);
    EXPECT_EQ(UpdateDatabase((m_program.Path("config/Broken.txt")).c_str(), 1), -1);
    EXPECT_EQ(RawColumnType(db, "PLU_DATA", "ID002"), "");
}

TEST_F(DevuzaRU, TypeClassDifferenceRemainsAfterUpdate)
{
    const std::string db = m_data + "/MAINDATA.MDB";
    RawExec(db, "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID010 INTEGER);"
                "INSERT INTO PLU_DATA VALUES (1, 2, 3);");
    const std::string schema = m_program.Path("config/VrkSchema.txt");
    ASSERT_NE(OpenDatabase(db.c_str(), ""), 0);
    ASSERT_NE(LoadDbSchema(), 0);
    ASSERT_NE(LoadSchemaFile(schema.c_str()), 0);
    EXPECT_EQ(CompareDbAndSchema(), -1);
    // The missing table is added; the integer column stays integer and keeps its value.
    EXPECT_EQ(UpdateDatabase(schema.c_str(), 1), -2);
    EXPECT_EQ(LastError(),
              "column PLU_DATA.ID010 is integer (INTEGER) in the database, text (TEXT) in the schema");
    CloseDatabase();
    EXPECT_EQ(RawQueryInt(db, "SELECT count(*) FROM TABLE1_DEPT"), 0);
    EXPECT_EQ(RawQueryInt(db, "SELECT ID010 FROM PLU_DATA"), 3);
}

TEST_F(DevuzaRU, OpeningAnotherDatabaseClosesTheFirst)
{
    const std::string a = m_data + "/A.mdb", b = m_data + "/B.mdb";
    RawExec(a, "CREATE TABLE TABLE1_DEPT (DEPT_CODE INTEGER, DEPT_NAME TEXT);"
               "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID010 TEXT);");
    RawExec(b, "CREATE TABLE OTHER (X INTEGER);");
    ASSERT_NE(OpenDatabase(a.c_str(), ""), 0);
    ASSERT_NE(LoadDbSchema(), 0);
    ASSERT_NE(OpenDatabase(b.c_str(), ""), 0);
    ASSERT_NE(LoadSchemaFile((m_program.Path("config/VrkSchema.txt")).c_str()), 0);
    EXPECT_EQ(CompareDbAndSchema(), -2); // the schema read from A is gone with A
    ASSERT_NE(LoadDbSchema(), 0);
    EXPECT_EQ(CompareDbAndSchema(), -1);
}

// The main program may load the library at run time instead of linking it.
TEST(DevuzaRULibrary, LoadsFromTheProgramFolderByName)
{
    void* lib = dlopen(NV_BIN_DIR "/DevuzaRU.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"GetPathDocuments", "OpenDatabase", "LoadDbSchema", "LoadSchemaFile",
                             "CompareDbAndSchema", "UpdateDatabase", "CloseDatabase", "GetLastSchemaError"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    auto getPath = reinterpret_cast<PFN_GetPathDocuments>(dlsym(lib, "GetPathDocuments"));
    ASSERT_NE(getPath, nullptr);
    nvtest::TempFolder docs{"schema"};
    nvtest::ScopedEnv documents("NORVALE_DOCUMENTS", docs.Path());
    char buf[512] = {};
    getPath(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), docs.Path());
    dlclose(lib);
}

} // namespace
