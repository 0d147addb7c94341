// Compiled as the editor plug-in is (NV_ADO_REPORTS=0): objects made here report nothing through
// the hook, while they still record the last error.
#include <gtest/gtest.h>

#include "common/ado/ADOCommand.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "tests/ado/AdoFixture.h"

static_assert(NV_ADO_REPORTS == 0, "this file is compiled as the plug-in's build");

using SilentBuildTest = AdoTest;

TEST_F(SilentBuildTest, PluginObjectsShowNoErrorBox)
{
    CADODatabase db;
    EXPECT_FALSE(db.Open(Jet(m_dir + "/missing.mdb")));
    EXPECT_EQ(db.GetLastErrorString().rfind("Connection String = ", 0), 0u);
    ASSERT_TRUE(db.Open(Jet(MakeDb("a.db", "CREATE TABLE T (ID LONG);"))));
    EXPECT_FALSE(db.Execute("INSERT INTO NOPE VALUES (1)"));
    CADORecordset rs(&db);
    EXPECT_FALSE(rs.Open("SELECT * FROM NOPE", CADORecordset::openQuery));
    EXPECT_NE(rs.GetLastError(), 0u);
    CADOCommand cmd(&db, "INSERT INTO NOPE VALUES (1)", adCmdText);
    EXPECT_FALSE(cmd.Execute());
    EXPECT_TRUE(m_reports.empty());
}
