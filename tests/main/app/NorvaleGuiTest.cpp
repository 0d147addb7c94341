// The program itself under Xvfb: Norvale started from the program folder on the shipped defaults
// with a documents folder of its own and scripted prompts (ScriptUi.h). It saves a picture of its
// main window in $NORVALE_TEST_OUTPUT and closes itself. Each run that takes a picture gets a
// virtual display of its own (xvfb-run -a).
#include "platform/Ini.h"
#include "platform/Process.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <wx/image.h>
#include <wx/init.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string OutputFolder()
{
    const char* out = std::getenv("NORVALE_TEST_OUTPUT");
    const std::string folder = out ? out : (std::string(NV_TEST_DIR) + "/output");
    fs::create_directories(folder);
    return folder;
}

class NorvaleGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
        m_docs = m_dir.Path() + "/docs";
        fs::create_directories(m_docs);
        wxInitAllImageHandlers();
    }

    // Runs <programFolder>/Norvale until it closes itself after saving `png`; returns its exit code.
    int Run(const std::string& programFolder, const std::string& script, const std::string& png,
            const std::string& name = "ui")
    {
        const std::string scriptFile = m_dir.Write(name + ".txt", script);
        m_log = m_dir.Path() + "/" + name + ".log";
        plat::SpawnOptions options;
        options.workingFolder = m_dir.Path();
        options.env = {{"NORVALE_DOCUMENTS", m_docs},
                       {"NORVALE_COMMON_DOCUMENTS", m_dir.Path() + "/common"},
                       {"NORVALE_RUNTIME_DIR", m_dir.Path() + "/run"},
                       {"NORVALE_UI_SCRIPT", scriptFile},
                       {"NORVALE_UI_LOG", m_log},
                       {"NORVALE_SCREENSHOT", png}};
        // A display of its own, so that windows of tests running beside it cannot cover the picture.
        return plat::Process::Run({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "timeout", "120",
                                   programFolder + "/Norvale"},
                                  options)
            .code;
    }

    std::string UserIni() const { return m_docs + "/ZEV/Norvale/Config/VrkPC.ini"; }

    // A program folder of its own: the program and what it ships, with `editor` as its item editor
    // (code02.so) or without one.
    std::string ProgramFolder(const std::string& editor = {})
    {
        const std::string prog = m_dir.Path() + "/prog";
        if (!fs::exists(prog + "/Norvale")) {
            fs::create_directories(prog);
            fs::copy_file(std::string(NV_BIN_DIR) + "/Norvale", prog + "/Norvale");
            // The libraries, stand-ins and plug-ins beside it, where its RUNPATH ($ORIGIN) looks for
            // them; the item editor only when given.
            for (const auto& entry : fs::directory_iterator(NV_BIN_DIR)) {
                const std::string name = entry.path().filename().string();
                if (entry.path().extension() == ".so" && name != "code02.so")
                    fs::copy_file(entry.path(), prog + "/" + name);
            }
            for (const char* sub : {"config", "images", "AllUserDocumentFiles"})
                fs::copy(std::string(NV_BIN_DIR) + "/" + sub, prog + "/" + sub, fs::copy_options::recursive);
        }
        if (!editor.empty()) {
            fs::copy_file(editor, prog + "/code02.so", fs::copy_options::overwrite_existing);
            // A test editor's own library (its call log) beside it.
            for (const auto& entry : fs::directory_iterator(NV_TEST_DIR)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("lib", 0) == 0 && entry.path().extension() == ".so")
                    fs::copy_file(entry.path(), prog + "/" + name, fs::copy_options::overwrite_existing);
            }
        }
        return prog;
    }

    nvtest::TempFolder m_dir{"main"};
    std::string m_docs;
    std::string m_log;
};

wxImage Load(const std::string& png)
{
    wxImage image;
    image.LoadFile(png, wxBITMAP_TYPE_PNG);
    return image;
}

bool IsEditorBlue(const wxImage& image, int x, int y)
{
    return image.GetRed(x, y) == 40 && image.GetGreen(x, y) == 110 && image.GetBlue(x, y) == 170;
}

TEST_F(NorvaleGuiTest, WithoutTheItemEditorTheViewStaysEmpty)
{
    const std::string png = OutputFolder() + "/norvale_main_window.png";
    fs::remove(png);
    EXPECT_EQ(Run(ProgramFolder(), "models 111111111\n", png), 0);
    const std::string log = nvtest::ReadFile(m_log);
    // First start: the model dialog (answered with every model), then the editor named by the
    // template's LASTID=2 is missing.
    EXPECT_NE(log.find("dialog\tWelcome to Norvale!\t0|0|0|0|0|0|0|0|0\t1|1|1|1|1|1|1|1|1\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("box\tNorvale\tDLL Code02.dll not found\t"), std::string::npos) << log;
    // The shipped databases agree with their schema files: no question about them.
    EXPECT_EQ(log.find("Different shchema"), std::string::npos) << log;

    const wxImage image = Load(png);
    ASSERT_TRUE(image.IsOk());
    EXPECT_GT(image.GetWidth(), 400);
    EXPECT_FALSE(IsEditorBlue(image, image.GetWidth() / 2, image.GetHeight() / 2));

    // The configuration came from the template; the close saved the placement and the version.
    EXPECT_EQ(plat::Ini::GetInt(UserIni(), "STARTUP", "SELMODEL", 0), 1);
    EXPECT_EQ(plat::Ini::GetInt(UserIni(), "USE_SCALE", "MV1300", 0), 1);
    EXPECT_EQ(plat::Ini::GetInt(UserIni(), "WINDOW", "State", 0), 1);
    EXPECT_EQ(plat::Ini::GetInt(UserIni(), "WINDOW", "Width", 0), image.GetWidth());
    EXPECT_TRUE(fs::exists(m_docs + "/ZEV/Norvale/Data/MAINDATA.MDB"));
}

// The model dialog closed without a model writes nothing: the models stay as the template has them
// and the dialog is asked again at the next start, where a choice is kept.
TEST_F(NorvaleGuiTest, TheModelDialogClosedWithoutAModelIsAskedAgain)
{
    const std::string prog = ProgramFolder();
    const std::string png = m_dir.Path() + "/models.png";
    EXPECT_EQ(Run(prog, "models close\n", png, "closed"), 0);
    std::string log = nvtest::ReadFile(m_log);
    EXPECT_NE(log.find("dialog\tWelcome to Norvale!\t0|0|0|0|0|0|0|0|0\tclose\n"), std::string::npos) << log;
    EXPECT_EQ(plat::Ini::GetInt(UserIni(), "STARTUP", "SELMODEL", -1), 0);
    EXPECT_EQ(plat::Ini::GetInt(UserIni(), "USE_SCALE", "PX300", -1), 1);
    EXPECT_EQ(plat::Ini::GetInt(UserIni(), "USE_SCALE", "MV1200", -1), 1);

    plat::Ini::ClearCache();
    EXPECT_EQ(Run(prog, "models 000001000\n", png, "chosen"), 0);
    log = nvtest::ReadFile(m_log);
    EXPECT_NE(log.find("dialog\tWelcome to Norvale!\t0|0|0|0|0|0|0|0|0\t0|0|0|0|0|1|0|0|0\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(plat::Ini::GetInt(UserIni(), "STARTUP", "SELMODEL", -1), 1);
    EXPECT_EQ(plat::Ini::GetInt(UserIni(), "USE_SCALE", "PX300", -1), 1);
    EXPECT_EQ(plat::Ini::GetInt(UserIni(), "USE_SCALE", "MV1200", -1), 0);
}

#ifdef NV_WINDOW_PLUGIN
TEST_F(NorvaleGuiTest, TheItemEditorsWindowFillsTheView)
{
    // A program folder of its own with the window test plug-in as the item editor (code02.so).
    const std::string prog = ProgramFolder(NV_WINDOW_PLUGIN);
    // Not the first start: no model dialog this time.
    m_dir.Write("docs/ZEV/Norvale/Config/VrkPC.ini", "");
    fs::remove(m_docs + "/ZEV/Norvale/Config/VrkPC.ini");

    const std::string png = OutputFolder() + "/norvale_main_window_editor.png";
    fs::remove(png);
    EXPECT_EQ(Run(prog, "models 000001000\n", png), 0);
    const std::string log = nvtest::ReadFile(m_log);
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
    const wxImage image = Load(png);
    ASSERT_TRUE(image.IsOk());
    // The editor's colour in the middle and near the corners of the client area.
    const int w = image.GetWidth(), h = image.GetHeight();
    EXPECT_TRUE(IsEditorBlue(image, w / 2, h / 2));
    EXPECT_TRUE(IsEditorBlue(image, 8, h / 2));
    EXPECT_TRUE(IsEditorBlue(image, w - 8, h / 2));
    EXPECT_TRUE(IsEditorBlue(image, w / 2, h - 40));
    EXPECT_EQ(plat::Ini::GetInt(UserIni(), "USE_SCALE", "PX300", 0), 1);
    EXPECT_EQ(plat::Ini::GetInt(UserIni(), "USE_SCALE", "MV1200", 1), 0);
}
#endif

#ifdef NV_ITEM_EDITOR
bool IsSheetTitleBlue(const wxImage& image, int x, int y)
{
    return image.GetRed(x, y) == 8 && image.GetGreen(x, y) == 30 && image.GetBlue(x, y) == 115;
}

TEST_F(NorvaleGuiTest, TheItemEditorLoadsOnTheShippedDefaults)
{
    // The program folder as built, with the item editor code02.so beside the program.
    ASSERT_TRUE(fs::exists(std::string(NV_BIN_DIR) + "/code02.so"));
    const std::string png = OutputFolder() + "/norvale_item_editor.png";
    fs::remove(png);
    EXPECT_EQ(Run(NV_BIN_DIR, "models 111111111\n", png), 0);
    const std::string log = nvtest::ReadFile(m_log);
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("box\t"), std::string::npos) << "no message at all: " << log;

    const wxImage image = Load(png);
    ASSERT_TRUE(image.IsOk());
    // The sheet's title bar runs across the whole view, below the menu and the toolbar.
    const int w = image.GetWidth(), h = image.GetHeight();
    int bar = -1;
    for (int y = 0; y < h / 2 && bar < 0; ++y)
        if (IsSheetTitleBlue(image, w / 2, y))
            bar = y;
    ASSERT_GE(bar, 0) << "no title bar of the item editor";
    EXPECT_TRUE(IsSheetTitleBlue(image, 2, bar + 2));
    EXPECT_TRUE(IsSheetTitleBlue(image, w - 3, bar + 2));
    // The user's settings name the database the editor opened.
    EXPECT_EQ(plat::Ini::GetInt(UserIni(), "STARTUP", "LASTID", 0), 2);
}
#endif

#ifdef NV_ITEM_EDITOR
long long QueryInt(const std::string& db, const char* sql)
{
    sqlite3* raw = nullptr;
    long long value = -1;
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(raw, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(raw);
    return value;
}

TEST_F(NorvaleGuiTest, TheDataManagerOpensTheDemoDatabaseAndCompactsItOnExit)
{
    // The template's demo database, given free pages (a table written and dropped) to compact.
    const std::string db = m_docs + "/ZEV/Norvale/Data/MAINDATA.MDB";
    fs::create_directories(m_docs + "/ZEV/Norvale/Data");
    fs::copy_file(std::string(NV_BIN_DIR) + "/AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB", db);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE FILLER (T TEXT);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
                           " INSERT INTO FILLER SELECT printf('%.2000c', 'x') FROM n; DROP TABLE FILLER;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    ASSERT_GT(QueryInt(db, "PRAGMA freelist_count"), 50);

    const std::string png = OutputFolder() + "/norvale_data_manager.png";
    fs::remove(png);
    EXPECT_EQ(Run(NV_BIN_DIR, "models 111111111\n", png), 0);
    const std::string log = nvtest::ReadFile(m_log);
    // A database the data manager cannot open or load shows an error box; there is none.
    EXPECT_EQ(log.find("box\t"), std::string::npos) << "no message at all: " << log;
    const wxImage image = Load(png);
    ASSERT_TRUE(image.IsOk());
    // The data manager had the database open (only its opening names the file it compacts) and
    // compacted it in place when the program closed.
    EXPECT_EQ(QueryInt(db, "PRAGMA freelist_count"), 0);
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM PLU_DATA"), 300);
}
#endif

#ifdef NV_ITEM_EDITOR
// A main database without tables: one message naming it instead of an error for every table, then
// the database check's question; on Yes it is brought up to its schema and the item editor loads it.
TEST_F(NorvaleGuiTest, ADatabaseWithoutTablesIsSaidOnceBeforeTheSchemaQuestion)
{
    const std::string db = m_docs + "/ZEV/Norvale/Data/MAINDATA.MDB";
    fs::create_directories(m_docs + "/ZEV/Norvale/Data");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA user_version = 3", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);

    const std::string png = m_dir.Path() + "/tableless.png";
    EXPECT_EQ(Run(NV_BIN_DIR, "models 111111111\nbox OK\nbox Yes\n", png), 0);
    const std::string log = nvtest::ReadFile(m_log);
    const std::size_t said = log.find("box\tNorvale\tThe database " + db + " holds no tables");
    const std::size_t asked = log.find("box\tNorvale\tDifferent shchema between database and Norvale");
    ASSERT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find(" holds no tables", log.find(" holds no tables") + 1), std::string::npos)
        << "said once: " << log;
    ASSERT_NE(asked, std::string::npos) << log;
    EXPECT_LT(said, asked) << log;
    EXPECT_EQ(log.find("CADORecordset"), std::string::npos) << log;
    EXPECT_NE(log.find("box\tNorvale\tUpdate DB schema!"), std::string::npos) << log;
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM PLU_DATA"), 0);
}
#endif

TEST_F(NorvaleGuiTest, ASecondStartIsRefused)
{
    // Set up already, with the window off the screen so that it covers no other test's window.
    m_dir.Write("docs/ZEV/Norvale/Config/VrkPC.ini",
                "[STARTUP]\nCOUNTRY=UN\nSELMODEL=1\nLASTID=2\n[WINDOW]\nLeft=3000\nTop=3000\n"
                "[LASTUPDATE]\nVER=1.0.0\n");
    const std::string first = m_dir.Write("first.txt", "");
    const std::string firstLog = m_dir.Path() + "/first.log";
    plat::SpawnOptions options;
    options.env = {{"NORVALE_DOCUMENTS", m_docs},
                   {"NORVALE_RUNTIME_DIR", m_dir.Path() + "/run"},
                   {"NORVALE_UI_SCRIPT", first},
                   {"NORVALE_UI_LOG", firstLog}};
    plat::Process running;
    const std::string prog = ProgramFolder(); // without an item editor: its message shows that it is up
    ASSERT_TRUE(running.Start({prog + "/Norvale"}, options)) << running.Error();
    // Once it reports the missing editor, the first instance is up and holds the lock.
    for (int i = 0; i < 6000 && nvtest::ReadFile(firstLog).find("not found") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(nvtest::ReadFile(firstLog).find("not found"), std::string::npos);

    const std::string png = m_dir.Path() + "/never.png";
    EXPECT_NE(Run(prog, "", png, "second"), -1);
    EXPECT_EQ(nvtest::ReadFile(m_log), "box\tNorvale\tCannot execute duplicate Norvale!\t1\n");
    EXPECT_FALSE(fs::exists(png)) << "the second instance made no window";

    kill(running.Pid(), SIGTERM);
    running.Wait();
}

} // namespace
