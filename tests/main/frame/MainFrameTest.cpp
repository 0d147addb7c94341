// The main frame's rules without a window: settings, toolbar and control slot, close and restart,
// the status text, the command table, menu labels and accelerators.
#include "main/frame/MainFrame.h"

#include "common/models/Caption.h"
#include "main/view/VRKmgrView.h"
#include "platform/EventLoop.h"
#include "platform/Text.h"
#include "tests/main/ShellFixture.h"

#include <filesystem>
#include <vector>

namespace {

// Adds one helper to the shell fixture, so a test can change the settings file as often as it
// likes.
class FrameTest : public ShellTest {
protected:
    // Replaces the whole file, so keys from an earlier call are gone unless the new text repeats
    // them.
    void Settings(const std::string& text)
    {
        WriteDoc("ZEV/Norvale/Config/VrkPC.ini", text);
        // Without this, a read after a second call in the same test could still be served from the
        // text cached before the rewrite.
        plat::Ini::ClearCache();
    }
};

TEST_F(FrameTest, NetworkAndMenuTypes)
{
    // The stored number is not the returned type: 1 and 3 give 2, while 2 and 4 give 1. Empty, 0
    // and non-numeric values all give 0.
    const std::pair<const char*, int> network[] = {{"", 0},  {"0", 0}, {"1", 2}, {"2", 1},
                                                   {"3", 2}, {"4", 1}, {"x", 0}};
    for (const auto& [value, type] : network) {
        Settings(std::string("[COMMUNICATION]\nNetwork Type=") + value + "\n");
        EXPECT_EQ(CMainFrame::GetNetworkType(m_settings), type) << value;
    }
    struct Menu {
        const char* settings;
        int type;
    };
    // Country KR overrides the stored type, so TYPE=3 with KR gives 2. Another country leaves it
    // alone: TYPE=1 with TR stays 1. With neither key the type is 0.
    const Menu menus[] = {{"", 0},
                          {"[MENU]\nTYPE=3\n", 3},
                          {"[MENU]\nTYPE=3\n[STARTUP]\nCOUNTRY=KR\n", 2},
                          {"[MENU]\nTYPE=1\n[STARTUP]\nCOUNTRY=TR\n", 1}};
    for (const Menu& m : menus) {
        Settings(m.settings);
        EXPECT_EQ(CMainFrame::GetMenuType(m_settings), m.type) << m.settings;
        // A frame built from the same settings has to agree with the static function.
        EXPECT_EQ(CMainFrame(m_settings, false).MenuType(), m.type);
    }
}

// The settings are made before the configuration sync: the template's file, copied in under another
// letter case by the frame, is what the frame reads next, and its writes go to that file.
TEST_F(FrameTest, SettingsMadeBeforeTheSyncReadTheCopiedFile)
{
    // The template's spelling differs from the VrkPC.ini used elsewhere in these tests, which
    // matters on a case-sensitive file system. Its values are ones that differ from the defaults,
    // so reading nothing would show up as type 0.
    WriteProg("AllUserDocumentFiles/ZEV/Norvale/Config/VRKPC.INI",
              "[MENU]\nTYPE=3\n[COMMUNICATION]\nNetwork Type=4\n");
    WriteProg("AllUserDocumentFiles/ZEV/Norvale/Config/MVVER.ini", "[LASTUPDATE]\nVER=1.0.0\n");
    // The settings object already exists while its file does not. If the file were there, the test
    // could not show that the path is looked up again after the copy.
    ASSERT_FALSE(m_settings.vrkPc.Exists());
    CMainFrame frame(m_settings, true);
    EXPECT_EQ(frame.MenuType(), 3);
    // The copied Network Type=4 maps to 1. A frame that missed the copied file would get 0.
    EXPECT_EQ(frame.CreateCommControl().networkType, 1);
    // Neither maximised nor minimised, so the close writes the rectangle, and the width of 700
    // shows which file received it.
    frame.OnCloseConfirmed(false, false, {5, 6, 700, 500, 1});
    const std::string copied = m_docs + "/ZEV/Norvale/Config/VRKPC.INI";
    EXPECT_EQ(plat::Ini::GetInt(copied, "WINDOW", "Width", 0), 700);
    // The template's settings have no LASTUPDATE section, so this value can only come from
    // MVVER.ini, carried over by the confirmed close.
    EXPECT_EQ(plat::Ini::GetString(copied, "LASTUPDATE", "VER", ""), "1.0.0");
    int settingsFiles = 0;
    // Names are compared in upper case, so VrkPC.ini and VRKPC.INI both count. A frame that wrote
    // to its original spelling would make the total 2 on a case-sensitive file system.
    for (const auto& entry : std::filesystem::directory_iterator(m_docs + "/ZEV/Norvale/Config"))
        settingsFiles += plat::ToUpperAscii(entry.path().filename().string()) == "VRKPC.INI";
    EXPECT_EQ(settingsFiles, 1) << "no second settings file under the other spelling";
}

// The frame reads and writes the files of the settings it is given, wherever the environment points.
TEST_F(FrameTest, UsesTheSettingsItIsGiven)
{
    Settings("[MENU]\nTYPE=1\n");
    // Two document folders now hold different menu types, 1 in the fixture's and 3 here, so each
    // result tells which folder was read.
    const std::string other = m_dir.Path() + "/other";
    m_dir.Write("other/ZEV/Norvale/Config/VrkPC.ini", "[MENU]\nTYPE=3\n[WINDOW]\nWidth=333\n");
    const CSettings settings = CSettings::For(m_prog, other);
    CMainFrame frame(settings, false);
    EXPECT_EQ(frame.MenuType(), 3);
    EXPECT_EQ(frame.ReadPlacement(0, 0).width, 333);
    frame.OnCloseConfirmed(false, false, {1, 2, 640, 480, 1});
    EXPECT_EQ(plat::Ini::GetInt(other + "/ZEV/Norvale/Config/VrkPC.ini", "WINDOW", "Width", 0), 640);
    // The fixture's file never had a Width, so getting the default 0 back proves that the close
    // wrote nothing there.
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "WINDOW", "Width", 0), 0);
    EXPECT_EQ(CMainFrame::GetMenuType(m_settings), 1);
}

TEST_F(FrameTest, ToolbarAndControlSlot)
{
    // An index of -1 means that nothing goes in that place. In these cases a layout gets either a
    // link control in its slot or a spacer, never both.
    struct Case {
        int menu, network;
        int resource, buttons, slot, controlId, spacer;
    };
    // Menu types 0 and 1 use the 18-button bar and types 2 and 3 the 19-button one, so the
    // control's slot moves from 16 to 17. Network 1 selects control 130 and network 2 selects 134.
    // Network 0 has no slot: it gets control 138 and a spacer at 17 on both bars.
    const Case cases[] = {
        {0, 1, 167, 18, 16, 130, -1}, {1, 2, 167, 18, 16, 134, -1},
        {3, 1, 174, 19, 17, 130, -1}, {3, 2, 174, 19, 17, 134, -1},
        {2, 1, 174, 19, 17, 130, -1}, // country KR keeps its link control
        {0, 0, 167, 18, -1, 138, 17}, {3, 0, 174, 19, -1, 138, 17},
        {5, 1, 0, 0, -1, 0, -1}, // no toolbar: nothing is placed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("menu " + std::to_string(c.menu) + " network " + std::to_string(c.network));
        const ToolbarLayout t = CMainFrame::ToolbarFor(c.menu);
        EXPECT_EQ(t.resource, c.resource);
        EXPECT_EQ(static_cast<int>(t.buttons.size()), c.buttons);
        const CommControlPlacement p = CMainFrame::CommControlFor(c.menu, c.network);
        EXPECT_EQ(p.slotIndex, c.slot);
        EXPECT_EQ(p.controlId, c.controlId);
        EXPECT_EQ(p.spacerIndex, c.spacer);
        // The slot is -1 when there is no link control, and that must not be used as an index.
        if (c.slot >= 0) {
            EXPECT_TRUE(t.buttons[c.slot].image.empty()) << "the slot has no picture";
        }
    }
    // Twelve pictures for 167, thirteen for 174.
    auto pictures = [](const ToolbarLayout& t) {
        // Entries without a picture, the control's slot among them, are left out, so the 18
        // entries of the first bar count as 12.
        return std::count_if(t.buttons.begin(), t.buttons.end(),
                             [](const ToolButton& b) { return !b.image.empty(); });
    };
    EXPECT_EQ(pictures(CMainFrame::ToolbarFor(0)), 12);
    EXPECT_EQ(pictures(CMainFrame::ToolbarFor(3)), 13);
}

TEST_F(FrameTest, PlacementAndClose)
{
    // The version here is older than the one in MVVER.ini, so the checks below can tell whether a
    // close has copied the newer one across.
    Settings("[WINDOW]\nLeft=10\nTop=20\nWidth=700\nHeight=500\nState=1\n"
             "[LASTUPDATE]\nVER=1.0.0\n");
    WriteDoc("ZEV/Norvale/Config/MVVER.ini", "[LASTUPDATE]\nVER=1.2.3\n");
    CMainFrame frame(m_settings, false);
    // The file supplies all four values, so the arguments 1 and 2 do not show in the result.
    const WindowPlacement w = frame.ReadPlacement(1, 2);
    EXPECT_EQ(w.left, 10);
    EXPECT_EQ(w.top, 20);
    EXPECT_EQ(w.width, 700);
    EXPECT_EQ(w.height, 500);

    std::vector<std::string> calls;
    // Non-zero from the hook refuses the close. The lambda holds this by reference, so changing it
    // later changes the answer without setting the hook again.
    int veto = 1;
    frame.GetHooks().queryCloseCodeDll = [&] {
        calls.push_back("query");
        return veto;
    };
    frame.GetHooks().callCodeExit = [&] { calls.push_back("exit"); };

    // A veto keeps everything as it was.
    EXPECT_FALSE(frame.QueryClose(false));
    // The version is stamped by OnCloseConfirmed and not by the question, so a refused close
    // leaves the old one in the file.
    EXPECT_EQ(plat::Ini::GetString(Pc(), "LASTUPDATE", "VER", ""), "1.0.0");

    // Maximised: State 3, the rectangle keys keep their values.
    veto = 0;
    ASSERT_TRUE(frame.QueryClose(false));
    // The first flag is maximised, the second minimised. The rectangle of 99s must be ignored:
    // saving it would lose the size to go back to, which is why Left is still 10 and Width still
    // 700 below. State is 3 although the placement passed in says 1.
    frame.OnCloseConfirmed(true, false, {99, 99, 99, 99, 1});
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "WINDOW", "State", 0), 3);
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "WINDOW", "Left", 0), 10);
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "WINDOW", "Width", 0), 700);
    EXPECT_EQ(plat::Ini::GetString(Pc(), "LASTUPDATE", "VER", ""), "1.2.3");

    // Normal: the rectangle is written; minimised: only the state.
    frame.OnCloseConfirmed(false, false, {30, 40, 640, 480, 1});
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "WINDOW", "Left", 0), 30);
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "WINDOW", "Height", 0), 480);
    // The normal close has to put the state back to 1, or the 3 from the maximised close would
    // stay in the file.
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "WINDOW", "State", 0), 1);
    // Windows parks a minimised window at -32000, -32000. Saving that position would bring the
    // window back off screen at the next start, so Left must stay at 30.
    frame.OnCloseConfirmed(false, true, {-32000, -32000, 160, 30, 1});
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "WINDOW", "Left", 0), 30);
    // One query for each QueryClose and one exit for each OnCloseConfirmed. The vetoed close adds
    // a query but no exit.
    EXPECT_EQ(calls, (std::vector<std::string>{"query", "query", "exit", "exit", "exit"}));
}

TEST_F(FrameTest, RestartAsksThePluginFirst)
{
    Settings("");
    // The file receives a backslash followed by the letter n, not a line break. The prompt text
    // checked below has a real line break, so the caption reader has to convert it.
    WriteProg("config/UN/main_UN.cap", "[MAIN_MSG]\nCF_MSG08=Restart now?\\nReally?\n");
    CMainFrame frame(m_settings, false);
    std::vector<std::string> calls;
    int veto = 1;
    auto& h = frame.GetHooks();
    h.queryCloseCodeDll = [&] {
        calls.push_back("query");
        return veto;
    };
    // These hooks only record their names, so the list shows both which steps ran and in what
    // order.
    h.releaseInstanceLock = [&] { calls.push_back("unlock"); };
    h.hideWindow = [&] { calls.push_back("hide"); };
    h.setRestartFlag = [&] { calls.push_back("flag"); };
    h.closeWindow = [&] {
        calls.push_back("close");
        // The close that follows does not ask again.
        EXPECT_TRUE(frame.QueryClose(false));
    };

    // Unsaved data kept: no restart, the lock stays.
    m_ui.QueueAnswer(plat::IDYES);
    // The user agrees, but the plug-in's veto wins. Only the query may have run: giving up the
    // instance lock or hiding the window at this point would leave a running program half closed.
    EXPECT_EQ(frame.AskRestart(MainCaptionFilePath("UN")), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"query"});
    EXPECT_FALSE(frame.RestartUnderway());
    ASSERT_EQ(m_ui.Prompts().size(), 1u);
    EXPECT_EQ(m_ui.Prompts()[0].text, "Restart now?\nReally?");
    EXPECT_EQ(m_ui.Prompts()[0].type, plat::MB_YESNO | plat::MB_ICONQUESTION);

    // No: nothing happens.
    calls.clear();
    m_ui.QueueAnswer(plat::IDNO);
    frame.AskRestart(MainCaptionFilePath("UN"));
    // The user's answer comes before the plug-in, so a No does not even reach the query.
    EXPECT_TRUE(calls.empty());

    veto = 0;
    m_ui.QueueAnswer(plat::IDYES);
    frame.AskRestart(MainCaptionFilePath("UN"));
    // The plug-in is asked while nothing has been given up yet. The close comes last, when the
    // lock is released and the restart flag is set.
    EXPECT_EQ(calls, (std::vector<std::string>{"query", "unlock", "hide", "flag", "close"}));
    EXPECT_TRUE(frame.RestartUnderway());
}

TEST(FrameStatusText, IdleMessageFilter)
{
    struct Case {
        unsigned wParam;
        const char* text;
        std::optional<std::string> shown;
    };
    // For 57345, null and empty text both show as empty, and so does the path "C:\x", while text
    // that merely starts with a backslash is shown. Any text with 1234 gives no value at all,
    // which is not the same as an empty string.
    const Case cases[] = {
        {57345, nullptr, ""}, {57345, "Ready", "Ready"},
        {57345, "C:\\x", ""}, {57345, "\\leading", "\\leading"},
        {57345, "", ""},      {1234, "Ready", std::nullopt},
    };
    // Streaming a null char pointer is undefined, so the failure message substitutes a word for
    // it.
    for (const Case& c : cases)
        EXPECT_EQ(CMainFrame::StatusText(c.wParam, c.text), c.shown) << (c.text ? c.text : "(null)");
}

// The lock-key panes show their text only while their key is on.
TEST(FrameStatusText, LockKeyPanes)
{
    struct Case {
        bool caps, num, scroll;
        // The order is fixed as caps, num, scroll. A key that is off leaves an empty string in its
        // place, so the other panes do not move.
        std::array<std::string, 3> panes;
    };
    const Case cases[] = {
        {false, false, false, {"", "", ""}},        {true, false, false, {"CAP", "", ""}},
        {false, true, false, {"", "NUM", ""}},      {false, false, true, {"", "", "SCRL"}},
        {true, true, true, {"CAP", "NUM", "SCRL"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMainFrame::LockKeyPanes(c.caps, c.num, c.scroll), c.panes) << c.caps << c.num << c.scroll;
}

TEST_F(FrameTest, CommandTableReachesTheView)
{
    struct Case {
        const char* useScale;
        int command;
        std::vector<std::string> calls;
    };
    // With the eight listed models set to 0, the report command loads 25 instead of 9 and the
    // receipt command 87 instead of 71. TALLIER is not listed, and a missing key counts as on.
    // Both download commands must reset the counters before they reach the view, while upload does
    // not reset them.
    const Case cases[] = {
        {"", ID_EDIT_PLU, {"load 2"}},
        {"", ID_EDIT_REPORT, {"load 9"}},
        {"MV1200=0\nMV1200QT=0\nMV1400=0\nMV2600=0\nTB41=0\nPX300=0\nMV0800=0\nMV1300=0\n",
         ID_EDIT_REPORT,
         {"load 25"}},
        {"MV1200=0\nMV1200QT=0\nMV1400=0\nMV2600=0\nTB41=0\nPX300=0\nMV0800=0\nMV1300=0\n",
         ID_EDIT_RECEIPT,
         {"load 87"}},
        {"", ID_EDIT_RECEIPT, {"load 71"}},
        {"", ID_EDIT_CONFIG, {"load 67"}},
        {"", ID_TRANSFER_UPLOAD, {"view 32773"}},
        {"", ID_TRANSFER_DOWNLOAD, {"reset", "view 32776"}},
        {"", ID_MULTI_DOWNLOAD, {"reset", "view 32797"}},
        {"", ID_APP_ABOUT, {"about"}},
        {"", ID_EDIT_UNDO, {}},
    };
    for (const Case& c : cases) {
        Settings(std::string("[USE_SCALE]\n") + c.useScale);
        // Built anew for each case, after the settings are written, so that it starts from that
        // case's models and has no hooks left from the previous one.
        CMainFrame frame(m_settings, false);
        std::vector<std::string> calls;
        auto& h = frame.GetHooks();
        h.loadCodeDll = [&](int code) { calls.push_back("load " + std::to_string(code)); };
        h.viewCommand = [&](int id) { calls.push_back("view " + std::to_string(id)); };
        h.resetTransferCounters = [&] { calls.push_back("reset"); };
        h.showAbout = [&] { calls.push_back("about"); };
        // The return value says whether the command was handled. Undo calls no hook, so it must
        // give false.
        EXPECT_EQ(frame.OnCommand(c.command), !c.calls.empty()) << c.command;
        EXPECT_EQ(calls, c.calls) << c.command;
    }
}

// An item that neither the frame nor the view handles is greyed (the Edit items); otherwise the
// view's rule and the caption file's switch decide.
TEST(FrameMenuState, ItemsWithoutAHandlerAreGreyed)
{
    struct Case {
        int id;
        bool viewHandles;
        // Three states: no value means that the view has no rule for the item, so having a handler
        // is enough. False greys the item even when the view handles it.
        std::optional<bool> viewEnabled;
        bool switchedOff;
        bool enabled;
    };
    // A handler in the frame is enough by itself, as for About and the configuration editor. The
    // caption file's switch wins over a handler: table 3 is greyed although the view handles it
    // and has no rule against it.
    const Case cases[] = {
        {ID_EDIT_UNDO, false, std::nullopt, false, false},
        {ID_EDIT_CUT, false, std::nullopt, false, false},
        {ID_EDIT_COPY, false, std::nullopt, false, false},
        {ID_EDIT_PASTE, false, std::nullopt, false, false},
        {12345, false, std::nullopt, false, false},
        {ID_APP_ABOUT, false, std::nullopt, false, true},
        {ID_APP_EXIT, false, std::nullopt, false, true},
        {ID_VIEW_TOOLBAR, false, std::nullopt, false, true},
        {ID_VIEW_STATUS_BAR, false, std::nullopt, false, true},
        {ID_EDIT_PLU, true, std::nullopt, false, true},
        {ID_EDIT_PLU, true, false, false, false},
        {ID_EDIT_TABLE3, true, std::nullopt, true, false},
        {ID_EDIT_CONFIG, false, std::nullopt, false, true},
        {ID_FILE_NEW, true, false, false, false},
        {ID_FILE_NEW, true, true, false, true},
        {ID_TRANSFER_UPLOAD, true, false, false, false},
        {ID_MOVIE_DOWNLOAD, true, true, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMainFrame::IsItemEnabled(c.id, c.viewHandles, c.viewEnabled, c.switchedOff), c.enabled)
            << c.id;
}

TEST(FrameMenuLabels, TabPartStaysText)
{
    // A tab becomes four spaces. wx takes whatever follows a tab in a menu label as an
    // accelerator, so a caption such as "Datei\tX" would otherwise lose its second part from the
    // text.
    EXPECT_EQ(CMainFrame::MenuLabel("Edit PLU\t(&P)"), "Edit PLU    (&P)");
    EXPECT_EQ(CMainFrame::MenuLabel("&New\tCtrl+N"), "&New    Ctrl+N");
    EXPECT_EQ(CMainFrame::MenuLabel("Datei\tX"), "Datei    X");
    // CR and LF are replaced one by one, so the pair leaves two spaces.
    EXPECT_EQ(CMainFrame::MenuLabel("a\r\nb"), "a  b");
    EXPECT_EQ(CMainFrame::MenuLabel("E&xit"), "E&xit");
    // The same rule is run over the whole stored menu, so a caption added later is covered without
    // a new case.
    for (const auto& menu : StoredMainMenu())
        for (const auto& item : menu.items)
            EXPECT_EQ(CMainFrame::MenuLabel(item.text).find('\t'), std::string::npos);

    // As labels no longer carry shortcuts, the key combinations come from this separate table.
    const auto accels = CMainFrame::StoredAccelerators();
    auto has = [&](bool ctrl, bool shift, bool alt, int key, int cmd) {
        return std::any_of(accels.begin(), accels.end(), [&](const MenuAccelerator& a) {
            return a.ctrl == ctrl && a.shift == shift && a.alt == alt && a.key == key && a.command == cmd;
        });
    };
    EXPECT_TRUE(has(true, true, false, 'F', ID_GET_TEXT_FILE));
    EXPECT_TRUE(has(true, false, false, 'S', ID_FILE_SAVE));
    EXPECT_TRUE(has(false, false, true, MenuAccelerator::Back, ID_EDIT_UNDO));
    EXPECT_TRUE(has(false, true, false, MenuAccelerator::Insert, ID_EDIT_PASTE));
    // The lookups above only find entries that are present. The count also catches one that was
    // added or dropped.
    EXPECT_EQ(accels.size(), 13u);
}

} // namespace

namespace {

// IsCheckItem answers from the id alone, without a view. This table fixes its answers, and the
// test after the next one's setup compares them with the view's own marks.
TEST(FrameRules, CheckItems)
{
    struct Case {
        const char* name;
        int id;
        bool check;
    };
    const Case cases[] = {
        {"toolbar switch", ID_VIEW_TOOLBAR, true},
        {"status bar switch", ID_VIEW_STATUS_BAR, true},
        {"PLU editor", ID_EDIT_PLU, true},
        {"table 1 editor", ID_EDIT_TABLE1, true},
        {"table 3 editor", ID_EDIT_TABLE3, true},
        {"report editor", ID_EDIT_REPORT, true},
        {"receipt editor", ID_EDIT_RECEIPT, true},
        {"keypad editor", ID_EDIT_KEYPAD, true},
        {"configuration editor", ID_EDIT_CONFIG, true},
        {"label editor", ID_EDIT_LABEL, true},
        {"inventory loads an editor but has no check rule", ID_EDIT_INVENTORY, false},
        {"image editor has no check rule", ID_EDIT_IMAGE, false},
        {"editor 01 has no check rule", ID_EDITOR_01, false},
        {"a transfer command", ID_TRANSFER_UPLOAD, false},
        {"a file command", ID_FILE_SAVE, false},
        {"About", ID_APP_ABOUT, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMainFrame::IsCheckItem(c.id), c.check) << c.name;
}

// Every item the view gives a check mark is a check item, and no other item is (wx asserts on a
// mark for a plain item; a check item without a rule keeps the mark a click gives it).
TEST_F(FrameTest, CheckItemsAreTheItemsTheViewMarks)
{
    Settings("");
    // Declared before the view, so it is destroyed after it.
    plat::PlainEventLoop loop;
    CVRKmgrView view(m_settings);
    // Listed by hand so that they are checked whether or not the stored menu contains them. An id
    // found in both places is simply checked twice.
    std::vector<int> ids = {ID_EDIT_DISCOUNT,   ID_EDIT_TABLE2,    ID_EDIT_LABEL,     ID_EDIT_CHECKSCALE,
                            ID_EDIT_IMAGE,      ID_EDITOR_01,      ID_MULTI_DOWNLOAD, ID_MAKE_DOWNLOAD_FILE,
                            ID_MAKE_MULTI_FILE, ID_DOWNLOAD_IMAGE, ID_PROGRAM_UPDATE, ID_TRACEABILITY};
    for (const MenuModel& menu : StoredMainMenu())
        for (const MenuItemModel& item : menu.items)
            if (!item.IsSeparator())
                ids.push_back(item.id);
    for (int id : ids) {
        // These two are check items whatever the view reports for them.
        const bool viewSwitch = id == ID_VIEW_TOOLBAR || id == ID_VIEW_STATUS_BAR;
        // Only the presence of a mark counts, not its value: an item that the view reports as
        // unchecked is still a check item.
        EXPECT_EQ(CMainFrame::IsCheckItem(id), viewSwitch || view.GetCommandState(id).checked.has_value())
            << id;
    }
}

TEST(FrameRules, GradeTableByCountry)
{
    // The whole code must match, with its case: neither "kr" nor "KRW" passes for KR.
    const std::pair<const char*, bool> cases[] = {
        {"KR", true}, {"UN", false}, {"TR", false}, {"CN", false}, {"kr", false}, {"", false}, {"KRW", false},
    };
    for (const auto& [country, needed] : cases)
        EXPECT_EQ(CMainFrame::NeedsGradeTable(country), needed) << country;
}

TEST(FrameRules, KeyPressesGoToTheLabelEditorOnly)
{
    // An exact, case-sensitive match again. The empty name is included and must not forward keys.
    const std::pair<const char*, bool> cases[] = {
        {"Label", true}, {"", false}, {"label", false}, {"Labels", false}, {"PLU", false},
    };
    for (const auto& [editor, forwarded] : cases)
        EXPECT_EQ(CMainFrame::ForwardsKeysTo(editor), forwarded) << editor;
}

} // namespace
