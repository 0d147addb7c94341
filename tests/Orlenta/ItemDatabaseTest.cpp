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
#include <functional>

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
    sheet->Rows().Edit(0).Set(10, "O'Brien");
    sheet->Rows().Edit(1).Set(6, "12.5");
    sheet->Rows().Edit(2).Set(1, "04. Cheese");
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
    // Each changed field in its stored form, in the table row it was read from; the fields the editor
    // did not change keep what the table held (NULL too); the new item has every field of the structure.
    const auto rows = ReadItems(m_db, kColumns);
    const std::vector<std::vector<std::string>> expected = {
        {"3", "23", "2", "12", "2", "Cod", "3", "<null>"},
        {"1", "5", "1", "999", "7", "O'Brien", "<null>", "<null>"},
        {"4", "8", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"},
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

// ---- what a save writes while other programs (the job engine) write the same table

// Runs SQL on the item database as another program does.
void OtherProgram(const std::string& path, const std::vector<std::string>& statements)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const std::string& sql : statements)
        Exec(db, sql);
    sqlite3_close(db);
}

// The editor's row of an item, for a change.
PluRow& EditItem(COrlentasheet& sheet, int department, int plu)
{
    const int position = sheet.LookupPluIndex(department, plu);
    EXPECT_GE(position, 0) << department << "/" << plu;
    return sheet.Rows().Edit(static_cast<std::size_t>(std::max(position, 0)));
}

// Adds the new item 4/77 with no other field given.
void AddCheese77(COrlentasheet& sheet)
{
    PluRow added;
    added.Set(1, "04. Cheese");
    added.Set(2, "77");
    sheet.AddRow(added);
}

std::vector<std::vector<std::string>> SortedItems(const std::string& path)
{
    auto rows = ReadItems(path, "ID001, ID002, ID006, ID010");
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::make_pair(std::stoi(a[0]), std::stoi(a[1])) <
               std::make_pair(std::stoi(b[0]), std::stoi(b[1]));
    });
    return rows;
}

// The table holds Cod (3/23, price 1250), Steak (1/5, 999) and 12/8 (no price, no name); the editor
// changes some items, another program writes the table after the editor read it, then Save. The
// table afterwards holds the editor's changes and the other program's, each field once, every item
// once; where both changed one field of an item, the editor's value, and the end message says so.
struct MergeCase {
    const char* name;
    std::function<void(COrlentasheet&)> editor;
    std::vector<std::string> other;
    std::vector<std::vector<std::string>> expected; // ID001, ID002, ID006, ID010 by key
    const char* note;                               // what "Save is completed!" is followed by
};

const std::string kNull = "<null>";

std::vector<MergeCase> MergeCases()
{
    return {
        {"the other program's changes and its new item stay",
         [](COrlentasheet& s) { EditItem(s, 3, 23).Set(6, "3333"); },
         {"UPDATE PLU_DATA SET ID006=2990 WHERE ID002=5",
          "UPDATE PLU_DATA SET ID010='Cod fillet' WHERE ID002=23",
          "INSERT INTO PLU_DATA (ID001, ID002, ID010) VALUES (1, 950, 'Lamb chops')"},
         {{"1", "5", "2990", "  Steak  "},
          {"1", "950", kNull, "Lamb chops"},
          {"3", "23", "3333", "Cod fillet"},
          {"12", "8", kNull, kNull}},
         ""},
        {"both changed one field: the editor's value, said",
         [](COrlentasheet& s) { EditItem(s, 3, 23).Set(6, "3333"); },
         {"UPDATE PLU_DATA SET ID006=4444 WHERE ID002=23"},
         {{"1", "5", "999", "  Steak  "}, {"3", "23", "3333", "Cod"}, {"12", "8", kNull, kNull}},
         "1 item, the first: department 3, PLU 23."},
        {"the other program deleted an item the editor changed: stored whole, said",
         [](COrlentasheet& s) { EditItem(s, 3, 23).Set(10, "Cod loin"); },
         {"DELETE FROM PLU_DATA WHERE ID002=23"},
         {{"1", "5", "999", "  Steak  "}, {"3", "23", "1250", "Cod loin"}, {"12", "8", kNull, kNull}},
         "1 item, the first: department 3, PLU 23."},
        {"two items swap their keys",
         [](COrlentasheet& s) {
             PluRow& cod = EditItem(s, 3, 23);
             PluRow& steak = EditItem(s, 1, 5);
             cod.Set(1, "01. Meat");
             cod.Set(2, "5");
             steak.Set(1, "03. Fish");
             steak.Set(2, "23");
         },
         {},
         {{"1", "5", "1250", "Cod"}, {"3", "23", "999", "  Steak  "}, {"12", "8", kNull, kNull}},
         ""},
        {"a new item whose key the other program added meanwhile updates that row, said",
         [](COrlentasheet& s) {
             PluRow brie;
             brie.Set(1, "04. Cheese");
             brie.Set(2, "77");
             brie.Set(6, "450");
             brie.Set(10, "Brie");
             s.AddRow(brie);
         },
         {"INSERT INTO PLU_DATA (ID001, ID002, ID006, ID010) VALUES (4, 77, 5, 'Other brie')"},
         {{"1", "5", "999", "  Steak  "},
          {"3", "23", "1250", "Cod"},
          {"4", "77", "450", "Brie"},
          {"12", "8", kNull, kNull}},
         "1 item, the first: department 4, PLU 77."},
        {"all items deleted in the editor: the other program's new item stays",
         [](COrlentasheet& s) { s.ClearPluRows(); },
         {"INSERT INTO PLU_DATA (ID001, ID002, ID010) VALUES (1, 950, 'Lamb chops')"},
         {{"1", "950", kNull, "Lamb chops"}},
         ""},
        {"an item deleted in the editor goes, whatever the other program changed in it",
         [](COrlentasheet& s) { s.Rows().Erase({static_cast<std::size_t>(s.LookupPluIndex(1, 5))}); },
         {"UPDATE PLU_DATA SET ID006=1 WHERE ID002=5"},
         {{"3", "23", "1250", "Cod"}, {"12", "8", kNull, kNull}},
         ""},
        {"the table was rebuilt with other rowids: each change reaches its item by its key",
         [](COrlentasheet& s) {
             EditItem(s, 1, 5).Set(10, "Steak renamed");
             EditItem(s, 12, 8).Set(6, "7");
         },
         {"CREATE TABLE T AS SELECT * FROM PLU_DATA ORDER BY ID002 DESC", "DELETE FROM PLU_DATA",
          "INSERT INTO PLU_DATA SELECT * FROM T", "DROP TABLE T"},
         {{"1", "5", "999", "Steak renamed"}, {"3", "23", "1250", "Cod"}, {"12", "8", "7", kNull}},
         ""},
    };
}

TEST_F(ItemDatabaseTest, SaveWritesTheEditorsChangesAndKeepsWhatAnotherProgramWrote)
{
    for (const MergeCase& c : MergeCases()) {
        SCOPED_TRACE(c.name);
        SetUp();
        m_ui.Clear();
        auto sheet = Start();
        ASSERT_EQ(sheet->RowCount(), 3u);
        c.editor(*sheet);
        sheet->SetModified(1);
        OtherProgram(m_db, c.other);
        ASSERT_TRUE(sheet->DataSave(false));
        EXPECT_EQ(SortedItems(m_db), c.expected);
        ASSERT_FALSE(m_ui.MessageTexts().empty());
        const std::string said = m_ui.MessageTexts().back();
        EXPECT_EQ(said.rfind("Save is completed!", 0), 0u) << said;
        if (*c.note)
            EXPECT_NE(said.find(c.note), std::string::npos) << said;
        else
            EXPECT_EQ(said, "Save is completed!");
        // A second save has nothing more to write: the table stays as it is.
        OtherProgram(m_db, {"UPDATE PLU_DATA SET ID006=ID006+1"});
        const auto after = SortedItems(m_db);
        ASSERT_TRUE(sheet->DataSave(false));
        EXPECT_EQ(SortedItems(m_db), after);
    }
}

// A save that fails at any write (each database write failing in turn) leaves the table with the
// other program's rows and writes nothing of the editor's; the editor keeps its changes, and the
// save made afterwards writes them all.
TEST_F(ItemDatabaseTest, AMergingSaveFailingAtAnyWriteLosesNothing)
{
    const MergeCase c = MergeCases()[0];
    int fired = 0;
    for (long n = 1; n < 200; ++n) {
        SCOPED_TRACE(n);
        SetUp();
        m_ui.Clear();
        auto sheet = Start();
        c.editor(*sheet);
        sheet->Rows().Erase({static_cast<std::size_t>(sheet->LookupPluIndex(12, 8))});
        sheet->SetModified(1);
        OtherProgram(m_db, c.other);
        const auto before = SortedItems(m_db);
        plat::ArmFaultPoint(plat::kFaultDbWrite, n);
        sheet->DataSave(false);
        const bool faulted = plat::FaultPointFailures() > 0;
        plat::DisarmFaultPoint();
        if (!faulted) {
            EXPECT_EQ(SortedItems(m_db),
                      (std::vector<std::vector<std::string>>{{"1", "5", "2990", "  Steak  "},
                                                             {"1", "950", kNull, "Lamb chops"},
                                                             {"3", "23", "3333", "Cod fillet"}}));
            break;
        }
        ++fired;
        EXPECT_EQ(sheet->IsModified(), 1);
        ASSERT_FALSE(m_ui.MessageTexts().empty());
        EXPECT_EQ(
            m_ui.MessageTexts().back().rfind("Nothing was saved: the items and every change are still in "
                                             "the editor.",
                                             0),
            0u)
            << m_ui.MessageTexts().back();
        sheet.reset();
        EXPECT_EQ(SortedItems(m_db), before);
    }
    EXPECT_GT(fired, 2);
}

// The table's columns that the structure does not name (the job engine's marks, the statistics
// count) keep their values: a save with no change writes nothing, a changed item writes only its
// changed fields, a new item leaves them to the table's defaults.
TEST_F(ItemDatabaseTest, ASaveKeepsTheColumnsTheStructureDoesNotName)
{
    OtherProgram(m_db, {"ALTER TABLE PLU_DATA ADD COLUMN ID111 INTEGER",
                        "ALTER TABLE PLU_DATA ADD COLUMN ID120 INTEGER DEFAULT 0",
                        "UPDATE PLU_DATA SET ID111=1, ID120=3"});
    const auto before = ReadItems(m_db, "*");
    auto sheet = Start();
    sheet->SetModified(1);
    ASSERT_TRUE(sheet->DataSave(false));
    EXPECT_EQ(ReadItems(m_db, "*"), before) << "a save with no change writes nothing";

    EditItem(*sheet, 1, 5).Set(10, "Steak tartare");
    AddCheese77(*sheet);
    sheet->SetModified(1);
    ASSERT_TRUE(sheet->DataSave(false));
    EXPECT_EQ(ReadItems(m_db, "ID002, ID010, ID111, ID120"),
              (std::vector<std::vector<std::string>>{{"23", "Cod", "1", "3"},
                                                     {"5", "Steak tartare", "1", "3"},
                                                     {"8", kNull, "1", "3"},
                                                     {"77", "", kNull, "0"}}));
}

// After a save the rows stand for what was saved: a later save writes only what changed since, so
// a value another program wrote after the first save stays.
TEST_F(ItemDatabaseTest, ASecondSaveWritesOnlyWhatChangedSinceTheFirst)
{
    auto sheet = Start();
    EditItem(*sheet, 3, 23).Set(6, "3333");
    AddCheese77(*sheet);
    sheet->SetModified(1);
    ASSERT_TRUE(sheet->DataSave(false));
    OtherProgram(m_db, {"UPDATE PLU_DATA SET ID006=4444 WHERE ID002=23",
                        "UPDATE PLU_DATA SET ID010='Feta' WHERE ID002=77"});
    EditItem(*sheet, 1, 5).Set(6, "1000");
    sheet->SetModified(1);
    ASSERT_TRUE(sheet->DataSave(false));
    EXPECT_EQ(SortedItems(m_db), (std::vector<std::vector<std::string>>{{"1", "5", "1000", "  Steak  "},
                                                                        {"3", "23", "4444", "Cod"},
                                                                        {"4", "77", "0", "Feta"},
                                                                        {"12", "8", kNull, kNull}}));
    EXPECT_EQ(m_ui.MessageTexts().back(), "Save is completed!");
}

// A save that fails says that nothing was saved and that the items are still in the editor, with
// the database's reason; a database file moved over the open one is named as such.
TEST_F(ItemDatabaseTest, ASaveThatFailsSaysWhatBecameOfTheItems)
{
    struct Case {
        const char* name;
        std::function<void()> before;
        const char* reason;
    };
    const std::string moved = m_f.Path() + "/moved.mdb";
    const std::vector<Case> cases = {
        {"moved away and replaced",
         [&] {
             fs::rename(m_db, moved);
             fs::copy_file(moved, m_db);
         },
         "the database file was moved, renamed or replaced while it was open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        m_ui.Clear();
        auto sheet = Start();
        EditItem(*sheet, 3, 23).Set(6, "3333");
        sheet->SetModified(1);
        c.before();
        EXPECT_TRUE(sheet->DataSave(false));
        EXPECT_EQ(sheet->IsModified(), 1);
        ASSERT_FALSE(m_ui.MessageTexts().empty());
        const std::string said = m_ui.MessageTexts().back();
        EXPECT_EQ(
            said.rfind("Nothing was saved: the items and every change are still in the editor.\r\n\r\n", 0),
            0u)
            << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_EQ(sheet->Rows().At(static_cast<std::size_t>(sheet->LookupPluIndex(3, 23))).GetString(6),
                  "3333");
    }
}

// Save As with no database open (the template, emptied as New makes it) writes every item; the new
// file is then what the rows stand for, so a later save changes its rows instead of adding them again.
TEST_F(ItemDatabaseTest, SaveAsFromTheTemplateThenSaveAgain)
{
    const std::string templ = m_f.Prog() + "/AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB";
    fs::create_directories(fs::path(templ).parent_path());
    MakeItemDatabase(templ, SmallStructure());
    InsertItems(templ, {{{1, "1"}, {2, "100"}, {10, "'Demo'"}}});
    m_f.WriteSettings("[PATH]\nPLU=\\Data\\Missing.mdb\n");
    auto sheet = Start();
    ASSERT_FALSE(sheet->IsDatabaseOpen());
    for (int plu : {5, 6}) {
        PluRow row;
        row.Set(1, "01. Meat");
        row.Set(2, std::to_string(plu));
        row.Set(10, "Item " + std::to_string(plu));
        sheet->AddRow(row);
    }
    sheet->SetModified(1);
    const std::string copy = m_f.Path() + "/New.mdb";
    m_ui.QueuePath(copy);
    ASSERT_TRUE(sheet->DataSaveAs());
    EXPECT_EQ(ReadItems(copy, "ID002, ID010"),
              (std::vector<std::vector<std::string>>{{"5", "Item 5"}, {"6", "Item 6"}}));
    EditItem(*sheet, 1, 6).Set(10, "Renamed");
    sheet->SetModified(1);
    ASSERT_TRUE(sheet->DataSave(false));
    EXPECT_EQ(ReadItems(copy, "ID002, ID010"),
              (std::vector<std::vector<std::string>>{{"5", "Item 5"}, {"6", "Renamed"}}));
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
    sheet->Rows().Edit(0).Set(10, "Changed");
    sheet->SetModified(1);
    m_ui.QueueAnswer(plat::IDCANCEL);
    EXPECT_FALSE(sheet->DataSave(true));
    m_ui.QueueAnswer(plat::IDNO);
    EXPECT_TRUE(sheet->DataSave(true));
    EXPECT_EQ(ReadItems(m_db, "ID010")[1][0], "  Steak  "); // unchanged
    EXPECT_EQ(m_ui.Prompts()[0].text, "Save changes?");
    EXPECT_EQ(m_ui.Prompts()[0].type, plat::MB_YESNOCANCEL | plat::MB_ICONQUESTION);
    m_ui.QueueAnswer(plat::IDYES);
    EXPECT_TRUE(sheet->DataSave(true));
    EXPECT_EQ(sheet->IsModified(), 0);
    EXPECT_EQ(ReadItems(m_db, "ID010")[1][0], "Changed");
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
    sheet->Rows().Edit(0).Set(10, "Renamed");
    sheet->SetModified(1);
    const std::string copy = m_f.Path() + "/Copy.mdb";
    m_ui.QueuePath(copy);
    EXPECT_TRUE(sheet->DataSaveAs());
    EXPECT_EQ(sheet->IsModified(), 0);
    EXPECT_EQ(sheet->DatabasePath(), copy);
    EXPECT_EQ(plat::Ini::GetString(m_f.SettingsFile(), "PATH", "PLU"), copy);
    EXPECT_EQ(ReadItems(copy, "ID010")[1][0], "Renamed");
    EXPECT_EQ(ReadItems(m_db, "ID010")[1][0], "  Steak  "); // the old file is untouched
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
    sheet->Rows().Edit(0).Set(10, "Renamed");
    sheet->Rows().Edit(1).Set(6, "77");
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
