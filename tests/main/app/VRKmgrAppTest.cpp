// The start-up of CVRKmgrApp over fakes: the order of the steps, the editor chosen, the shop-host
// check, the first-start dialog, the title, the single-instance lock and the restart.
#include "main/app/VRKmgrApp.h"

#include "tests/main/ShellFixture.h"

#include <map>
#include <vector>

namespace {

// Runs CVRKmgrApp::InitInstance with hooks that append a word per step to m_steps, so a case can
// compare the whole sequence or count one step. A case writes its ini files first, builds an app
// from a settings object, calls Wire and only then starts it, because the hooks supply the frame,
// the answers and the name lookups. The results are read back from the ini files, the fake user
// interface and the members the hooks fill. Apps wired in one case share those members, so they
// are cleared between starts where only the later one counts.
class StartupTest : public ShellTest {
protected:
    // Hooks that record what ran; the resolver answers from `dns`.
    void Wire(CVRKmgrApp& app)
    {
        auto& h = app.GetHooks();
        h.createFrame = [this] {
            m_steps.push_back("frame");
            return m_frameOk;
        };
        h.askModels = [this] {
            m_steps.push_back("models");
            return m_models;
        };
        // Reading the window state leaves no entry in m_steps, so it never shows in an expected
        // sequence.
        h.windowState = [this] { return m_state; };
        h.showFrame = [this](bool max) { m_steps.push_back(max ? "show max" : "show"); };
        h.checkDatabases = [this] {
            m_steps.push_back("db");
            return 1;
        };
        // The count goes up before the search, so a host that is not in m_dns counts as a lookup
        // too, although the answer is nullopt.
        h.resolve = [this](const std::string& host) -> std::optional<std::string> {
            ++m_lookups;
            const auto it = m_dns.find(host);
            return it == m_dns.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        h.loadMenuCaptions = [this](const std::string& c) { m_steps.push_back("captions " + c); };
        // The code is recorded in decimal: editor 0x43 appears as "load 67".
        h.loadCodeDll = [this](int code) {
            m_steps.push_back("load " + std::to_string(code));
            m_loaded = code;
        };
        h.setTitle = [this](const std::string& t) {
            m_steps.push_back("title");
            m_title = t;
        };
        h.finishMenus = [this] { m_steps.push_back("menus"); };
    }

    std::vector<std::string> m_steps;
    bool m_frameOk = true;
    // Position picks the model: index 0 is MV1200, index 4 TB41, index 5 PX300 and index 8 MV1300.
    // All zeros is the answer of a dialog closed without a choice.
    std::array<int, 9> m_models{};
    int m_state = 1;
    int m_lookups = 0;
    int m_loaded = -1;
    std::string m_title;
    std::map<std::string, std::string> m_dns;
};

TEST_F(StartupTest, RunsTheStepsInOrderOnAFirstStart)
{
    // There is no SELMODEL, which makes this a first start, and no LASTID, which leads to the
    // default editor 0x43.
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nCOUNTRY=TR\n[WINDOW]\nState=3\n");
    m_state = 3;
    m_models = {1, 0, 0, 0, 0, 1, 0, 0, 0};
    CVRKmgrApp app(m_settings);
    Wire(app);
    ASSERT_TRUE(app.InitInstance());
    // The models are asked for after the frame exists but before it is shown, and the database
    // check comes before the captions and the editor.
    const std::vector<std::string> expected = {"frame",       "models",  "show max", "db",
                                               "captions TR", "load 67", "title",    "menus"};
    EXPECT_EQ(m_steps, expected);
    EXPECT_EQ(app.ProgramFolder(), m_prog);
    // A choice sets SELMODEL and also writes models that were not chosen: index 4 was 0, so TB41
    // is stored as 0 and not left out.
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "STARTUP", "SELMODEL", 0), 1);
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "USE_SCALE", "MV1200", -1), 1);
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "USE_SCALE", "PX300", -1), 1);
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "USE_SCALE", "TB41", -1), 0);
    EXPECT_TRUE(m_ui.Prompts().empty());
    EXPECT_EQ(m_title, "Norvale (No Main DB Information)");
    EXPECT_TRUE(app.HoldsInstanceLock());
    EXPECT_EQ(app.Settings().country, "TR");

    // The model dialog is a one-time event.
    app.ReleaseInstanceLock();
    // The first app still exists here, but its lock has been released, so the second start is not
    // refused as a duplicate. SELMODEL is now 1 in the file, which keeps the dialog away.
    m_steps.clear();
    CVRKmgrApp again(m_settings);
    Wire(again);
    ASSERT_TRUE(again.InitInstance());
    EXPECT_EQ(std::count(m_steps.begin(), m_steps.end(), "models"), 0);
}

// The editor is the stored LASTID unless that is missing, negative or overruled by a changed shop
// address; then it is 0x43.
TEST_F(StartupTest, EditorAndShopHostDecisions)
{
    struct Case {
        const char* name;
        const char* lastId; // nullptr: no key
        const char* external;
        const char* voz; // VozOROV.ini
        int editor;
        int messages;
        int lastTab; // -1: not written
        int lookups;
    };
    const Case cases[] = {
        {"LASTID missing", nullptr, "", "", 0x43, 0, -1, 0},
        {"LASTID negative", "-5", "", "", 0x43, 0, -1, 0},
        {"LASTID 2", "2", "", "", 2, 0, -1, 0},
        {"External on, no URLs", "2", "1", "[URL]\n[STOREIP]\n", 2, 0, -1, 0},
        {"External off ignores URLs", "2", "0", "[URL]\nSTORE000=shop-a\n[STOREIP]\nSTORE000=9.9.9.9\n", 2, 0,
         -1, 0},
        {"same address", "2", "1", "[URL]\nSTORE000=shop-a\n[STOREIP]\nSTORE000=10.0.0.1\n", 2, 0, -1, 1},
        {"two changed addresses: one message", "2", "1",
         "[URL]\nSTORE000=shop-a\nSTORE099=shop-b\n[STOREIP]\nSTORE000=1.1.1.1\nSTORE099=2.2.2.2\n", 0x43, 1,
         4, 2},
        {"unresolvable URL does not end the start", "2", "1",
         "[URL]\nSTORE003=nowhere\nSTORE004=shop-a\n[STOREIP]\nSTORE004=10.0.0.1\n", 2, 0, -1, 2},
    };
    m_dns = {{"shop-a", "10.0.0.1"}, {"shop-b", "10.0.0.2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pc = "[STARTUP]\nSELMODEL=1\n";
        if (c.lastId)
            pc += std::string("LASTID=") + c.lastId + "\n";
        pc += std::string("[COMMUNICATION]\nExternal=") + c.external + "\n";
        WriteDoc("ZEV/Norvale/Config/VrkPC.ini", pc);
        WriteDoc("ZEV/Norvale/Config/VozOROV.ini", c.voz);
        // Both files are rewritten under the same paths in each round, so values cached from the
        // round before must not be used.
        plat::Ini::ClearCache();
        m_ui.Clear();
        m_lookups = 0;
        m_loaded = -1;
        // The app lives for one round. Its lock has to go with it, or the next round's
        // InitInstance would fail as a duplicate.
        CVRKmgrApp app(m_settings);
        Wire(app);
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(m_loaded, c.editor);
        EXPECT_EQ(m_lookups, c.lookups);
        const auto texts = m_ui.MessageTexts();
        ASSERT_EQ(static_cast<int>(texts.size()), c.messages);
        if (c.messages) {
            EXPECT_EQ(texts[0], "The Store IP has been changed. \nClick the 'URL Connection Test' button to "
                                "modify the Store IP.");
        }
        EXPECT_EQ(plat::Ini::GetInt(Pc(), "STARTUP", "LASTTAB", -1), c.lastTab);
    }
}

TEST_F(StartupTest, ModelDialogClosedWritesNothingAndTitleNamesTheDatabase)
{
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[PATH]\nPLU=\\Data\\Main.mdb\n");
    WriteDoc("ZEV/Norvale/Data/Main.mdb", "x");
    CVRKmgrApp app(m_settings);
    Wire(app);
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(std::count(m_steps.begin(), m_steps.end(), "models"), 1);
    // The default of -1 tells an absent key from a stored 0, so a model written as "not chosen"
    // would fail here.
    for (const char* model :
         {"MV1200", "MV1200QT", "MV1400", "MV2600", "TB41", "PX300", "TALLIER", "MV0800", "MV1300"})
        EXPECT_EQ(plat::Ini::GetInt(Pc(), "USE_SCALE", model, -1), -1) << model;
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "STARTUP", "SELMODEL", -1), -1);
    // The stored path \Data\Main.mdb is taken relative to the Norvale documents folder and shown
    // with forward slashes.
    EXPECT_EQ(m_title, "Norvale - [" + m_docs + "/ZEV/Norvale/Data/Main.mdb]");
}

TEST_F(StartupTest, SingleInstanceLockAndDisableMutex)
{
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nSELMODEL=1\nLASTID=2\n");
    CVRKmgrApp first(m_settings);
    Wire(first);
    ASSERT_TRUE(first.InitInstance());
    EXPECT_TRUE(first.HoldsInstanceLock());

    // A second start ends before it makes a window, with one message.
    m_steps.clear();
    CVRKmgrApp second(m_settings);
    Wire(second);
    EXPECT_FALSE(second.InitInstance());
    EXPECT_TRUE(m_steps.empty());
    ASSERT_EQ(m_ui.MessageTexts().size(), 1u);
    EXPECT_EQ(m_ui.Prompts()[0].text, "Cannot execute duplicate Norvale!");
    EXPECT_EQ(m_ui.Prompts()[0].type, plat::MB_OK | plat::MB_ICONEXCLAMATION);

    // Set while the first runs: takes effect only at its next start.
    plat::Ini::WriteInt(Pc(), "STARTUP", "DISABLEMUTEX", 1);
    // DISABLEMUTEX is already 1 in the file, yet this start is refused because the first app still
    // holds the lock it took earlier.
    CVRKmgrApp third(m_settings);
    Wire(third);
    EXPECT_FALSE(third.InitInstance());

    first.ExitInstance();
    CVRKmgrApp restarted(m_settings);
    Wire(restarted);
    ASSERT_TRUE(restarted.InitInstance());
    // This start found DISABLEMUTEX set and took no lock, so the two starts below succeed while it
    // is still alive.
    EXPECT_FALSE(restarted.HoldsInstanceLock());
    CVRKmgrApp more1(m_settings), more2(m_settings);
    Wire(more1);
    Wire(more2);
    EXPECT_TRUE(more1.InitInstance());
    EXPECT_TRUE(more2.InitInstance());
}

// The start-up reads and writes the files of the settings the application was made with.
TEST_F(StartupTest, UsesTheSettingsItWasMadeWith)
{
    // This file has SELMODEL set and the other one has not, so the model question being asked once
    // shows which file was read.
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nSELMODEL=1\nCOUNTRY=UN\nLASTID=2\n");
    const std::string other = m_dir.Path() + "/other";
    m_dir.Write("other/ZEV/Norvale/Config/VrkPC.ini",
                "[STARTUP]\nCOUNTRY=KR\nLASTID=9\n[COMMUNICATION]\nExternal=1\n");
    m_dir.Write("other/ZEV/Norvale/Config/VozOROV.ini",
                "[URL]\nSTORE000=shop-a\n[STOREIP]\nSTORE000=1.1.1.1\n");
    m_dns = {{"shop-a", "10.0.0.1"}};
    m_models = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    CVRKmgrApp app(CSettings::For(m_prog, other));
    Wire(app);
    ASSERT_TRUE(app.InitInstance());
    const std::string otherPc = other + "/ZEV/Norvale/Config/VrkPC.ini";
    EXPECT_EQ(std::count(m_steps.begin(), m_steps.end(), "models"), 1);
    EXPECT_EQ(plat::Ini::GetInt(otherPc, "USE_SCALE", "MV1300", -1), 1);
    EXPECT_EQ(plat::Ini::GetInt(otherPc, "STARTUP", "LASTTAB", -1), 4);
    EXPECT_EQ(app.Settings().country, "KR");
    EXPECT_EQ(m_loaded, 0x43);
    // The environment's file is untouched.
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "USE_SCALE", "MV1300", -1), -1);
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "STARTUP", "LASTTAB", -1), -1);
}

TEST_F(StartupTest, NoFrameEndsTheStart)
{
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nSELMODEL=0\n");
    m_frameOk = false;
    CVRKmgrApp app(m_settings);
    Wire(app);
    EXPECT_FALSE(app.InitInstance());
    // A failed frame stops the sequence at once: no model question, database check or editor load
    // follows.
    EXPECT_EQ(m_steps, std::vector<std::string>{"frame"});
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "STARTUP", "SELMODEL", 0), 0);
}

TEST_F(StartupTest, RestartStartsTheNewInstanceOnlyAtTheEnd)
{
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nSELMODEL=1\nLASTID=2\n");
    int started = 0;
    // Answers whether the lock can be taken at this moment, using a temporary app that is gone
    // again when the call returns.
    const auto startNewInstance = [&] {
        ++started;
        // The old instance has let go of the lock by now.
        CVRKmgrApp next(m_settings);
        return next.AcquireInstanceLock();
    };
    {
        CVRKmgrApp app(m_settings);
        Wire(app);
        app.GetHooks().startNewInstance = startNewInstance;
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(app.ExitInstance(), 0);
        // Without the restart flag, leaving starts nothing.
        EXPECT_EQ(started, 0);
    }
    CVRKmgrApp app(m_settings);
    Wire(app);
    app.GetHooks().startNewInstance = startNewInstance;
    ASSERT_TRUE(app.InitInstance());
    app.SetRestartFlag();
    // Setting the flag only records the wish; the new instance is started from ExitInstance.
    EXPECT_EQ(started, 0);
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(m_ui.MessageTexts().empty());
}

} // namespace
