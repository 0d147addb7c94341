// The item database: loading and saving on generated databases (round trip, stored forms, a save
// failing at every write in turn), and the Open, Save As and New commands with scripted prompts.
#include "Orlenta/sheet/Orlentasheet.h"
#include "platform/FakeUi.h"
#include "platform/FaultPoint.h"
#include "platform/Ini.h"
#include "tests/Orlenta/OrlentaTestSupport.h"
#include "tests/support/DbFaultVfs.h"
#include "tests/support/FaultLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

using namespace orltest;
namespace fs = std::filesystem;

namespace {

const char* const kColumns = "ID001, ID002, ID004, ID006, ID009, ID010, ID025, ID030";

class ItemDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nvtest::InstallDbFaultVfs();
        m_db = m_f.DataFolder() + "/MAINDATA.MDB";
        MakeItemDatabase(m_db, SmallStructure());
        InsertItems(m_db,
                    {
                        {{1, "3"}, {2, "23"}, {4, "2"}, {6, "1250"}, {9, "2"}, {10, "'Cod'"}, {25, "3"}},
                        {{1, "1"}, {2, "5"}, {4, "1"}, {6, "999"}, {9, "7"}, {10, "'  Steak  '"}},
                        {{1, "12"}, {2, "8"}, {10, "NULL"}},
                    });
        m_f.WriteSettings("[PATH]\nPLU=\\Data\\MAINDATA.MDB\n");
    }
    void TearDown() override { plat::DisarmFaultPoint(); }

    std::unique_ptr<COrlentasheet> Start()
    {
        auto sheet = std::make_unique<COrlentasheet>();
        SheetHostInfo info;
        info.rootPath = m_f.Prog();
        sheet->SetHostInfo(info);
        sheet->SetFieldDefs(SmallStructure());
        sheet->Initialize();
        return sheet;
    }
    // Rows as the editor holds them: department, PLU, name.
    static std::vector<std::string> Names(const COrlentasheet& s)
    {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < s.RowCount(); ++i)
            out.push_back(s.Row(i).GetString(1) + "|" + s.Row(i).GetString(2) + "|" + s.Row(i).GetString(10));
        return out;
    }
    std::size_t Count(const std::string& text) const
    {
        const auto texts = m_ui.MessageTexts();
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
    }

    Folders m_f;
    plat::ScopedFakeUi m_ui;
    std::string m_db;
};

TEST_F(ItemDatabaseTest, LoadShowsLookupTextsAndTrimmedTexts)
{
    auto sheet = Start();
    ASSERT_EQ(sheet->RowCount(), 3u);
    // ORDER BY ID001, ID002.
    EXPECT_EQ(Names(*sheet),
              (std::vector<std::string>{"01. Meat|5|Steak", "03. Fish|23|Cod", "12. <UNDEFINE>|8|"}));
    const PluRow& fish = sheet->Row(1);
    EXPECT_EQ(fish.GetString(4), "2. Count");
    EXPECT_EQ(fish.GetString(6), "1250");
    EXPECT_EQ(fish.GetString(9), "02. Pork");
    EXPECT_EQ(fish.GetString(25), "0003. Flour, water\r\nsalt");
    EXPECT_EQ(sheet->Row(1).GetString(30), ""); // NULL text
    EXPECT_EQ(sheet->Row(2).GetString(6), "0"); // NULL number
    EXPECT_EQ(sheet->Row(0).GetString(9), "7. <UNDEFINE>");
    EXPECT_EQ(sheet->IsModified(), 0);
}

TEST_F(ItemDatabaseTest, SaveRoundTripAndStoredForms)
{
    auto sheet = Start();
    sheet->Row(0).Set(10, "O'Brien");
    sheet->Row(1).Set(6, "12.5");
    sheet->Row(2).Set(1, "04. Cheese");
    PluRow added;
    added.Set(1, "");
    added.Set(2, "77");
    added.Set(4, "junk");
    added.Set(10, "New\r\nline");
    sheet->AddRow(added);
    sheet->SetModified(1);

    EXPECT_TRUE(sheet->DataSave(false));
    EXPECT_EQ(sheet->IsModified(), 0);
    EXPECT_EQ(Count("Save is completed!"), 1u);
    const auto rows = ReadItems(m_db, kColumns);
    const std::vector<std::vector<std::string>> expected = {
        {"1", "5", "1", "999", "7", "O'Brien", "0", ""},
        {"3", "23", "2", "12", "2", "Cod", "3", ""},
        {"4", "8", "1", "0", "0", "", "0", ""},
        {"0", "77", "0", "0", "0", "New\r\nline", "0", ""},
    };
    EXPECT_EQ(rows, expected);

    // Loading the saved table gives the same rows again.
    auto again = Start();
    EXPECT_EQ(Names(*again), (std::vector<std::string>{"00. <UNDEFINE>|77|New\r\nline", "01. Meat|5|O'Brien",
                                                       "03. Fish|23|Cod", "04. Cheese|8|"}));
}

TEST_F(ItemDatabaseTest, SavingNoRowsEmptiesTheTable)
{
    auto sheet = Start();
    sheet->ClearPluRows();
    EXPECT_TRUE(sheet->DataSave(false));
    EXPECT_TRUE(ReadItems(m_db, kColumns).empty());
    EXPECT_EQ(Count("Save is completed!"), 1u);
}

TEST_F(ItemDatabaseTest, AFailingWriteAtAnyPointLeavesThePreviousItems)
{
    const auto before = ReadItems(m_db, kColumns);
    // Enough rows that the save spills pages to the journal before it commits.
    const std::string big(300, 'x');
    int fired = 0;
    for (long n = 1; n < 500; ++n) {
        SCOPED_TRACE(n);
        m_ui.Clear();
        auto sheet = Start();
        ASSERT_EQ(sheet->RowCount(), 3u);
        for (int i = 0; i < 400; ++i) {
            PluRow row;
            row.Set(2, std::to_string(1000 + i));
            row.Set(10, big);
            row.Set(30, big);
            sheet->AddRow(row);
        }
        sheet->SetModified(1);
        plat::ArmFaultPoint(plat::kFaultDbWrite, n);
        const bool result = sheet->DataSave(false);
        const bool faulted = plat::FaultPointFailures() > 0;
        plat::DisarmFaultPoint();
        EXPECT_TRUE(result); // the export's answer
        if (!faulted) {
            EXPECT_EQ(sheet->IsModified(), 0);
            EXPECT_EQ(ReadItems(m_db, "ID002").size(), 403u);
            break;
        }
        ++fired;
        EXPECT_EQ(sheet->IsModified(), 1) << "a failed save keeps the changes marked";
        EXPECT_EQ(Count("Save is completed!"), 0u);
        ASSERT_FALSE(m_ui.Prompts().empty());
        EXPECT_EQ(m_ui.Prompts().back().caption, "Norvale");
        EXPECT_EQ(m_ui.Prompts().back().type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        sheet.reset();
        EXPECT_EQ(ReadItems(m_db, kColumns), before);
    }
    EXPECT_GT(fired, 3);
}

// A read error part-way through the load (each database read failing in turn): the user is told,
// and no save goes over the database until it has been read whole; the table keeps every item.
TEST_F(ItemDatabaseTest, ALoadThatFailsPartWayIsReportedAndNothingIsSavedOverTheTable)
{
    // Enough items that the table and its index span many pages, read as the load moves on.
    {
        std::vector<std::vector<std::pair<int, std::string>>> rows;
        for (int i = 0; i < 150; ++i)
            rows.push_back({{1, "1"}, {2, std::to_string(100 + i)}, {10, "'" + std::string(200, 'n') + "'"}});
        InsertItems(m_db, rows);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_db.c_str(), &db), SQLITE_OK);
        Exec(db, "CREATE INDEX PLU_KEY ON PLU_DATA (ID001, ID002)");
        sqlite3_close(db);
    }
    const auto before = ReadItems(m_db, kColumns);
    ASSERT_EQ(before.size(), 153u);
    const std::string failed = "The items could not all be read from the database.";
    int partial = 0;
    long partialRun = 0;
    for (long n = 1; n < 1000; ++n) {
        SCOPED_TRACE(n);
        m_ui.Clear();
        plat::ArmFaultPoint(plat::kFaultDbRead, n);
        auto sheet = Start();
        const bool faulted = plat::FaultPointFailures() > 0;
        plat::DisarmFaultPoint();
        if (!faulted) {
            EXPECT_EQ(sheet->RowCount(), 153u);
            EXPECT_FALSE(sheet->LoadFailed());
            EXPECT_TRUE(m_ui.Prompts().empty());
            break;
        }
        const bool told = !m_ui.Prompts().empty() && m_ui.Prompts()[0].text.rfind(failed, 0) == 0;
        if (sheet->IsDatabaseOpen() && sheet->RowCount() < 153) {
            if (sheet->RowCount() > 0) {
                ++partial;
                partialRun = n;
            }
            EXPECT_TRUE(told) << "a load that stopped after " << sheet->RowCount() << " rows says so";
            EXPECT_TRUE(sheet->LoadFailed());
        }
        if (sheet->LoadFailed()) {
            // Save, and Save As onto the same file, leave the table as it was.
            sheet->SetModified(1);
            EXPECT_TRUE(sheet->DataSave(false));
            EXPECT_EQ(sheet->IsModified(), 1);
            EXPECT_EQ(Count("Save is completed!"), 0u);
            m_ui.QueuePath(m_db);
            EXPECT_FALSE(sheet->DataSaveAs());
        }
        sheet.reset();
        EXPECT_EQ(ReadItems(m_db, kColumns), before);
    }
    EXPECT_GT(partial, 3);

    // Opened and read whole again, the items can be saved.
    plat::ArmFaultPoint(plat::kFaultDbRead, partialRun);
    auto sheet = Start();
    plat::DisarmFaultPoint();
    ASSERT_TRUE(sheet->LoadFailed());
    m_ui.QueuePath(m_db);
    ASSERT_TRUE(sheet->DataOpen());
    EXPECT_FALSE(sheet->LoadFailed());
    EXPECT_EQ(sheet->RowCount(), 153u);
    sheet->SetModified(1);
    EXPECT_TRUE(sheet->DataSave(false));
    EXPECT_EQ(sheet->IsModified(), 0);
    EXPECT_EQ(ReadItems(m_db, "ID002").size(), 153u);
}

TEST_F(ItemDatabaseTest, SaveWithoutADatabaseKeepsTheChanges)
{
    m_f.WriteSettings("[PATH]\nPLU=\\Data\\Missing.mdb\n");
    auto sheet = Start();
    ASSERT_FALSE(sheet->IsDatabaseOpen());
    PluRow row;
    row.Set(2, "1");
    sheet->AddRow(row);
    sheet->SetModified(1);
    EXPECT_TRUE(sheet->DataSave(false));
    EXPECT_EQ(sheet->IsModified(), 1);
    EXPECT_EQ(Count("Save is completed!"), 0u);
    // The close question: Yes, the save cannot be done, so the close waits.
    m_ui.QueueAnswer(plat::IDYES);
    EXPECT_FALSE(sheet->DataSave(true));
}

TEST_F(ItemDatabaseTest, ConfirmSaveAnswers)
{
    auto sheet = Start();
    EXPECT_TRUE(sheet->DataSave(true)); // nothing changed: no question
    EXPECT_TRUE(m_ui.Prompts().empty());
    sheet->Row(0).Set(10, "Changed");
    sheet->SetModified(1);
    m_ui.QueueAnswer(plat::IDCANCEL);
    EXPECT_FALSE(sheet->DataSave(true));
    m_ui.QueueAnswer(plat::IDNO);
    EXPECT_TRUE(sheet->DataSave(true));
    EXPECT_EQ(ReadItems(m_db, "ID010")[0][0], "Cod"); // unchanged
    EXPECT_EQ(m_ui.Prompts()[0].text, "Save changes?");
    EXPECT_EQ(m_ui.Prompts()[0].type, plat::MB_YESNOCANCEL | plat::MB_ICONQUESTION);
    m_ui.QueueAnswer(plat::IDYES);
    EXPECT_TRUE(sheet->DataSave(true));
    EXPECT_EQ(sheet->IsModified(), 0);
    EXPECT_EQ(ReadItems(m_db, "ID010")[0][0], "Changed");
}

TEST_F(ItemDatabaseTest, OpenAnotherDatabase)
{
    const std::string other = m_f.Path() + "/shop/Other.mdb";
    fs::create_directories(m_f.Path() + "/shop");
    MakeItemDatabase(other, SmallStructure());
    InsertItems(other, {{{1, "4"}, {2, "99"}, {10, "'Brie'"}}});
    auto sheet = Start();
    m_ui.QueuePath(other);
    EXPECT_TRUE(sheet->DataOpen());
    EXPECT_EQ(Names(*sheet), (std::vector<std::string>{"04. Cheese|99|Brie"}));
    EXPECT_EQ(sheet->DatabasePath(), other);
    EXPECT_EQ(plat::Ini::GetString(m_f.SettingsFile(), "PATH", "PLU"), other);
    EXPECT_EQ(sheet->FrameTitle(), "Norvale - [" + other + "]");
    EXPECT_EQ(sheet->SheetTitle(), "PLU Editor (1)");
    EXPECT_EQ(m_ui.Prompts()[0].caption, "Open");
}

TEST_F(ItemDatabaseTest, OpenOfAFileThatIsNoDatabaseKeepsTheCurrentOne)
{
    const std::string junk = m_f.Write("junk.mdb", "this is not a database at all, only text");
    auto sheet = Start();
    m_ui.QueuePath(junk);
    EXPECT_FALSE(sheet->DataOpen());
    EXPECT_TRUE(sheet->IsDatabaseOpen());
    EXPECT_EQ(sheet->DatabasePath(), m_db);
    EXPECT_EQ(sheet->RowCount(), 3u);
    m_ui.QueuePath(m_f.Path() + "/missing.mdb");
    EXPECT_FALSE(sheet->DataOpen());
    EXPECT_EQ(sheet->RowCount(), 3u);
}

TEST_F(ItemDatabaseTest, DecliningTheSchemaUpdateKeepsTheCurrentDatabase)
{
    // The schema names a column that the other database lacks.
    m_f.Write("prog/Config/VrkSchema.txt",
              "TABLE PLU_DATA\n ID001 INTEGER\n ID002 INTEGER\n ID010 TEXT\n ID099 INTEGER\n");
    const std::string other = m_f.Path() + "/Other.mdb";
    MakeItemDatabase(other, SmallStructure());
    InsertItems(other, {{{1, "4"}, {2, "99"}}});
    auto sheet = Start();
    sheet->SetModified(0);

    m_ui.QueuePath(other);
    m_ui.QueueAnswer(plat::IDNO);
    EXPECT_FALSE(sheet->DataOpen());
    const auto texts = m_ui.MessageTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Different shchema between database and Norvale\n\nDo you want to update Database?");
    EXPECT_EQ(texts[1], "Different database type!");
    EXPECT_TRUE(sheet->IsDatabaseOpen());
    EXPECT_EQ(sheet->DatabasePath(), m_db);
    EXPECT_EQ(sheet->RowCount(), 3u);
    // The current database still saves.
    sheet->SetModified(1);
    EXPECT_TRUE(sheet->DataSave(false));
    EXPECT_EQ(sheet->IsModified(), 0);

    // Yes: a backup beside it, the update, then the open.
    m_ui.Clear();
    m_ui.QueuePath(other);
    m_ui.QueueAnswer(plat::IDYES);
    EXPECT_TRUE(sheet->DataOpen());
    EXPECT_EQ(sheet->DatabasePath(), other);
    int backups = 0;
    for (const auto& e : fs::directory_iterator(m_f.Path()))
        if (e.path().filename().string().rfind("Other_", 0) == 0 && e.path().extension() == ".mdb")
            ++backups;
    EXPECT_EQ(backups, 1);
    EXPECT_FALSE(ReadItems(other, "ID099").empty());
}

TEST_F(ItemDatabaseTest, BackupNames)
{
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 6;
    tm.tm_mday = 3;
    tm.tm_hour = 14;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    const long long t = std::mktime(&tm);
    EXPECT_EQ(COrlentasheet::BackupFileName("Items.Shop.mdb", t), "Items_0703140509.Shop.mdb");
    EXPECT_EQ(COrlentasheet::BackupFileName("Items", t), "Items_0703140509");
}

TEST_F(ItemDatabaseTest, SaveAsWritesTheRowsIntoACopy)
{
    auto sheet = Start();
    sheet->Row(0).Set(10, "Renamed");
    sheet->SetModified(1);
    const std::string copy = m_f.Path() + "/Copy.mdb";
    m_ui.QueuePath(copy);
    EXPECT_TRUE(sheet->DataSaveAs());
    EXPECT_EQ(sheet->IsModified(), 0);
    EXPECT_EQ(sheet->DatabasePath(), copy);
    EXPECT_EQ(plat::Ini::GetString(m_f.SettingsFile(), "PATH", "PLU"), copy);
    EXPECT_EQ(ReadItems(copy, "ID010")[0][0], "Renamed");
    EXPECT_EQ(ReadItems(m_db, "ID010")[0][0], "Cod"); // the old file is untouched
    EXPECT_EQ(Count("Save is completed!"), 1u);
    // The copy carries the lookup tables of the old database.
    EXPECT_EQ(sheet->FormatLookupText("", "3", 0, 1), "03. Fish");
    for (const auto& e : fs::directory_iterator(m_f.Path()))
        EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();
}

// Save As with each sync failing in turn (the new file before its rename, its folder after): the
// save fails and says so; a file that cannot be synced is not put in place; the sheet stays on the
// database it had.
TEST_F(ItemDatabaseTest, SaveAsWhoseSyncFailsIsAFailedSave)
{
    auto sheet = Start();
    const std::string copy = m_f.Path() + "/Copy.mdb";
    for (long nth = 1; nth <= 2; ++nth) {
        SCOPED_TRACE(nth);
        fs::remove(copy);
        m_ui.Clear();
        sheet->SetModified(1);
        m_ui.QueuePath(copy);
        {
            nvtest::ScopedFault fault(plat::kFaultFileSync, nth);
            EXPECT_FALSE(sheet->DataSaveAs());
        }
        EXPECT_EQ(fs::exists(copy), nth == 2);
        EXPECT_EQ(sheet->DatabasePath(), m_db);
        EXPECT_EQ(sheet->IsModified(), 1);
        EXPECT_EQ(Count("Save is completed!"), 0u);
        for (const auto& e : fs::directory_iterator(m_f.Path()))
            EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();
    }
}

TEST_F(ItemDatabaseTest, SaveAsThatFailsChangesNothing)
{
    auto sheet = Start();
    sheet->SetModified(1);
    m_ui.QueuePath(m_f.Path() + "/no/such/folder/Copy.mdb");
    EXPECT_FALSE(sheet->DataSaveAs());
    EXPECT_EQ(sheet->IsModified(), 1);
    EXPECT_EQ(sheet->DatabasePath(), m_db);
    EXPECT_EQ(plat::Ini::GetString(m_f.SettingsFile(), "PATH", "PLU"), "\\Data\\MAINDATA.MDB");
    EXPECT_EQ(Count("Save is completed!"), 0u);
    EXPECT_TRUE(sheet->IsDatabaseOpen());

    // A fault in the middle of writing the copy: the target is not left behind, the state stays.
    const std::string copy = m_f.Path() + "/Copy.mdb";
    m_ui.QueuePath(copy);
    plat::ArmFaultPoint(plat::kFaultDbWrite, 3);
    EXPECT_FALSE(sheet->DataSaveAs());
    EXPECT_GT(plat::FaultPointFailures(), 0);
    plat::DisarmFaultPoint();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(sheet->DatabasePath(), m_db);
    EXPECT_EQ(sheet->IsModified(), 1);
}

TEST_F(ItemDatabaseTest, NewCopiesTheTemplateWithoutItsItems)
{
    // The shipped template carries demo items; a new database keeps its code tables but no item.
    const std::string templ = m_f.Prog() + "/AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB";
    fs::create_directories(fs::path(templ).parent_path());
    MakeItemDatabase(templ, SmallStructure());
    InsertItems(templ, {{{1, "1"}, {2, "100"}, {10, "'Demo'"}}, {{1, "3"}, {2, "101"}, {10, "'Demo 2'"}}});
    auto sheet = Start();

    // The database in use cannot be the new one.
    m_ui.QueuePath(m_db);
    EXPECT_FALSE(sheet->DataNew());
    EXPECT_EQ(m_ui.MessageTexts().back(), "The same file name of the database already being used.");
    EXPECT_EQ(m_ui.Prompts().back().type, plat::MB_OK | plat::MB_ICONERROR);
    EXPECT_EQ(sheet->RowCount(), 3u);

    const std::string fresh = m_f.Path() + "/Fresh.mdb";
    m_ui.QueuePath(fresh);
    EXPECT_TRUE(sheet->DataNew());
    EXPECT_EQ(sheet->RowCount(), 0u);
    EXPECT_EQ(sheet->DatabasePath(), fresh);
    EXPECT_EQ(plat::Ini::GetString(m_f.SettingsFile(), "PATH", "PLU"), fresh);
    EXPECT_TRUE(ReadItems(fresh, "ID001").empty());
    EXPECT_EQ(sheet->SheetTitle(), "PLU Editor (0)");
    EXPECT_EQ(ReadItems(templ, "ID002").size(), 2u); // the template itself is untouched
    // The code tables came along: a department typed in shows its name.
    PluRow added;
    added.Set(1, "3");
    added.Set(2, "9");
    sheet->AddRow(added);
    sheet->SetModified(1);
    EXPECT_TRUE(sheet->DataSave(false));
    auto again = Start();
    EXPECT_EQ(Names(*again), (std::vector<std::string>{"03. Fish|9|"}));
}

TEST_F(ItemDatabaseTest, NewWithoutATemplateKeepsEverything)
{
    auto sheet = Start();
    sheet->SetModified(1);
    m_ui.QueueAnswer(plat::IDNO); // do not save first
    m_ui.QueuePath(m_f.Path() + "/Fresh.mdb");
    EXPECT_FALSE(sheet->DataNew());
    EXPECT_EQ(m_ui.MessageTexts().back(), "The new database could not be created.");
    EXPECT_EQ(sheet->RowCount(), 3u);
    EXPECT_EQ(sheet->DatabasePath(), m_db);
    EXPECT_TRUE(sheet->IsDatabaseOpen());
    EXPECT_EQ(sheet->IsModified(), 1);
    EXPECT_FALSE(fs::exists(m_f.Path() + "/Fresh.mdb"));
}

} // namespace
