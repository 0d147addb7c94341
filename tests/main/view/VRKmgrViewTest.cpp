// The view core as plug-in host: loading and switching editor plug-ins (test plug-ins built by the
// tests, see plugin/), the command -> export table, the transfer rules, reply routing with status
// marking, the scale-list calls, the view's messages, and callbacks from foreign threads.
#include "main/view/VRKmgrView.h"
#include "common/include/TableRecords.h"
#include "main/frame/MenuCaptions.h"
#include "main/shared/Settings.h"
#include "main/view/IDataManager.h"
#include "main/view/IFrameHost.h"
#include "main/view/INetControl.h"
#include "main/view/IRs232Link.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "platform/Messages.h"
#include "platform/Path.h"
#include "tests/main/plugin/PluginLog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

using testplugin::CallTexts;

namespace {

// The network type is a plain field, so a test can change the link under a loaded plug-in: 1
// stands for RS-232 and 2 for TCP/IP. The counters show how often the view asked the frame to
// refresh.
struct FakeFrame : IFrameHost {
    int type = 0;
    int toolMenuUpdates = 0;
    int frameUpdates = 0;
    int NetworkType() const override { return type; }
    void UpdateToolMenu() override { ++toolMenuUpdates; }
    void UpdateFrameWindow() override { ++frameUpdates; }
};

// Stands in for the network side. The message target ignores what it receives; it exists so that
// CommandHandle returns a real handle, which the tests look for in SetCommandEvent.
struct FakeNet : INetControl {
    plat::MessageTarget target{[](unsigned, std::uintptr_t, std::intptr_t) { return std::intptr_t(0); }};
    std::vector<ScaleNetInfo> list;
    std::vector<int> modes;
    std::vector<uint32_t> marked;
    // -1 means that MarkSelectedScales was not called, which a count of 0 could not tell apart
    // from a call with no scales.
    int markedCount = -1;
    std::vector<int> resent;
    plat::Handle CommandHandle() const override { return target.handle(); }
    std::vector<ScaleNetInfo>& ScaleList() override { return list; }
    void SetTransferMode(int mode) override { modes.push_back(mode); }
    // Copies count addresses without a limit of its own, so the caller must not pass more than its
    // array holds.
    void MarkSelectedScales(const uint32_t* addresses, int count) override
    {
        marked.assign(addresses, addresses + count);
        markedCount = count;
    }
    void Resend(int slot) override { resent.push_back(slot); }

    void Add(const char* ipText, uint8_t status)
    {
        ScaleNetInfo e{};
        // Copying one byte less than the field holds keeps the final zero from the value
        // initialisation, so the text stays terminated.
        std::strncpy(e.ipText, ipText, sizeof e.ipText - 1);
        unsigned a = 0, b = 0, c = 0, d = 0;
        std::sscanf(ipText, "%u.%u.%u.%u", &a, &b, &c, &d);
        e.ip = a | (b << 8) | (c << 16) | (d << 24);
        e.port = 20304;
        e.status = status;
        list.push_back(e);
    }
};

// Its port number 3 is what the RS-232 form of SetNetList has to show in both ip and port.
struct FakeRs232 : IRs232Link {
    plat::MessageTarget target{[](unsigned, std::uintptr_t, std::intptr_t) { return std::intptr_t(0); }};
    plat::Handle CommandHandle() const override { return target.handle(); }
    int ComPort() const override { return 3; }
};

// Logs the calls of different methods into one list, so a test can check their order as well as
// their arguments. Codes appear in decimal there: editor 0x11 is logged as 17.
struct FakeData : IDataManager {
    std::vector<std::string> calls;
    // False makes OpenDatabase report failure, after which the view must not go on to
    // MakeDownFile.
    bool openResult = true;
    // Returned from OnCodeDllData, so a test can see whether the view passes the answer back to
    // the sender of the message.
    std::intptr_t handOverResult = 0;
    void Attach(plat::Handle view, INetControl* net) override
    {
        calls.push_back(view ? "Attach(view)" : "Attach(0)");
    }
    void Init() override { calls.push_back("Init"); }
    void SetRequestedCode(int code) override
    {
        calls.push_back("SetRequestedCode(" + std::to_string(code) + ")");
    }
    bool OpenDatabase() override
    {
        calls.push_back("OpenDatabase");
        return openResult;
    }
    void MakeDownFile() override { calls.push_back("MakeDownFile"); }
    int StartPutDownload(int code) override
    {
        calls.push_back("StartPutDownload(" + std::to_string(code) + ")");
        return 0;
    }
    int StartPutExe(int code) override
    {
        calls.push_back("StartPutExe(" + std::to_string(code) + ")");
        return 1;
    }
    void SetProgressWindow(plat::Handle progress) override
    {
        calls.push_back("SetProgressWindow(" + std::to_string(progress) + ")");
    }
    std::intptr_t OnCodeDllData(std::uintptr_t command, std::intptr_t data) override
    {
        calls.push_back("OnCodeDllData(" + std::to_string(command) + ")");
        return handOverResult;
    }
    // The text is built from the pointer and the size, because the payload need not end with a
    // zero.
    void OnPutCopyData(const void* data, std::size_t size) override
    {
        calls.push_back("OnPutCopyData(" + std::string(static_cast<const char*>(data), size) + ")");
    }
    void InitGradeTable() override { calls.push_back("InitGradeTable"); }
};

// Builds a reply packet that borrows address and data without copying them, so both must outlive
// the call it is passed to. The cast is there because lpData is not const; the fields not set here
// stay zero.
INTERPRETER_PACKET Reply(uint16_t command, const char* address, const void* data = nullptr,
                         uint16_t length = 0)
{
    INTERPRETER_PACKET p{};
    p.wCommand = command;
    p.lpszAddress = address;
    p.lpData = const_cast<void*>(data);
    p.wDataLength = length;
    return p;
}

// Gives each test a fresh folder, settings, fakes and a view wired to them. Nothing is loaded yet,
// so a test picks the link type and the scale list before its first LoadCodeDll, which reads both.
class ViewTest : public ::testing::Test {
protected:
    ViewTest()
    {
        setenv("NORVALE_DOCUMENTS", docs.Path().c_str(), 1);
        setenv("NORVALE_COMMON_DOCUMENTS", (docs.Path() + "/common").c_str(), 1);
        // The seed 5 is none of the codes the tests load, so a LASTID still at 5 proves that the
        // view did not write it.
        docs.Write("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\r\nLASTID=5\r\n");
        settings = CSettings::FromEnvironment();
        testplugin::Clear();
        view = std::make_unique<CVRKmgrView>(settings);
        view->SetPluginFolder(NV_TEST_PLUGIN_DIR);
        view->SetMenuIniPath(docs.Path() + "/VrkMenu.ini");
        view->SetFrame(&frame);
        view->SetNetControl(&net);
        view->SetRs232Link(&rs232);
        view->SetDataManager(&data);
    }
    // The view goes first because its destruction may still log a CodeExit. Clearing the log
    // afterwards keeps that call out of the next test, which shares the same log.
    ~ViewTest() override
    {
        view.reset();
        testplugin::Clear();
    }

    std::string Pc() const { return docs.Path() + "/ZEV/Norvale/Config/VrkPC.ini"; }
    // The default -1 shows a missing key or file, which differs from the seeded 5 and from the
    // editor codes.
    int LastId() { return plat::Ini::GetInt(Pc(), "STARTUP", "LASTID", -1); }
    void SetIni(const char* section, const char* key, const char* value)
    {
        plat::Ini::WriteString(Pc(), section, key, value);
    }
    // Loads the full test plug-in (code 0x11) over TCP/IP with two scales, and forgets its set-up calls.
    void LoadFull()
    {
        // Type and list are set before the load, since the set-up calls already hand the scale
        // list to the plug-in.
        frame.type = 2;
        net.Add("192.168.0.5", 1);
        net.Add("192.168.0.6", 0);
        view->LoadCodeDll(0x11);
        ASSERT_EQ(view->CurrentCode(), 0x11);
        testplugin::Clear();
    }

    // Members are destroyed in reverse order, so the folder, settings, loop and fakes declared
    // before the view outlive it. Keep the view last: it holds pointers to the fakes.
    nvtest::TempFolder docs{"main"};
    CSettings settings;
    plat::PlainEventLoop loop;
    plat::ScopedFakeUi ui;
    FakeFrame frame;
    FakeNet net;
    FakeRs232 rs232;
    FakeData data;
    // Held by pointer so that a test can destroy the view or put another one in its place half-way
    // through.
    std::unique_ptr<CVRKmgrView> view;
};

// ---------------------------------------------------------------------------------------------
// Loading

TEST_F(ViewTest, LoadRunsTheSetUpCallsInOrderAndRemembersTheCode)
{
    frame.type = 2;
    net.Add("192.168.0.5", 1);
    net.Add("192.168.0.6", 10);
    view->LoadCodeDll(0x11);

    EXPECT_EQ(view->CurrentCode(), 0x11);
    EXPECT_EQ(view->RequestedCode(), 0x11);
    EXPECT_EQ(LastId(), 0x11);
    const std::string netTarget = std::to_string(net.CommandHandle());
    const std::vector<std::string> expected = {
        "SetWindow(nowindow,target)",
        "SetRoot(" + plat::ProgramFolder() + ")",
        "SetMyDocumentPath(" + docs.Path() + ")",
        "SetCommandEvent(" + netTarget + ",1056)",
        "SetLocalEvent(1057)",
        "CodeInit()",
        "SetNetList(2,2,0,192.168.0.5,ip=0500a8c0,port=20304,status=1)",
        "SetNetList(2,2,1,192.168.0.6,ip=0600a8c0,port=20304,status=10)",
        "CodeSize()",
        "LocalParameter(2)",
    };
    EXPECT_EQ(CallTexts(), expected);
    EXPECT_EQ(frame.frameUpdates, 1);
    EXPECT_TRUE(ui.Prompts().empty());
    EXPECT_EQ(data.calls, std::vector<std::string>{"SetRequestedCode(17)"});
}

// The view hands the plug-in the folders of its settings and writes LASTID into their VrkPC.ini,
// wherever the environment points.
TEST_F(ViewTest, UsesTheFoldersAndFilesOfItsSettings)
{
    nvtest::TempFolder other{"main"};
    other.Write("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\r\nLASTID=7\r\n");
    const CSettings mine = CSettings::For(other.Path() + "/prog", other.Path());
    // The replacement gets no frame, network or data manager, so this load also shows that the
    // view works without them.
    view = std::make_unique<CVRKmgrView>(mine);
    view->SetPluginFolder(NV_TEST_PLUGIN_DIR);
    view->LoadCodeDll(0x14);
    ASSERT_EQ(view->CurrentCode(), 0x14);
    const auto calls = CallTexts("minimal14");
    ASSERT_GE(calls.size(), 3u);
    // Index 0 is SetWindow, so the two folder calls are at 1 and 2.
    EXPECT_EQ(calls[1], "SetRoot(" + other.Path() + "/prog)");
    EXPECT_EQ(calls[2], "SetMyDocumentPath(" + other.Path() + ")");
    EXPECT_EQ(plat::Ini::GetInt(other.Path() + "/ZEV/Norvale/Config/VrkPC.ini", "STARTUP", "LASTID", -1),
              0x14);
    // The file of the fixture's own settings keeps its seed: the new view wrote to the other
    // folder alone.
    EXPECT_EQ(LastId(), 5);
    // The locals mine and other end before the fixture's members do. Without this reset the view
    // would outlive the settings and the folder it was built on.
    view.reset();
}

TEST_F(ViewTest, SameCodeDoesNothingAndASwitchExitsTheOldPluginFirst)
{
    LoadFull();
    // Taken after LoadFull, so that the comparison below counts just the updates caused by the two
    // loads in this test.
    const int toolMenuUpdates = frame.toolMenuUpdates;
    view->LoadCodeDll(0x11);
    EXPECT_TRUE(CallTexts().empty()) << "no CodeExit, no reload for the editor already loaded";
    EXPECT_EQ(frame.toolMenuUpdates, toolMenuUpdates);

    view->LoadCodeDll(0x01);
    EXPECT_EQ(view->CurrentCode(), 0x01);
    EXPECT_EQ(CallTexts("full11"), (std::vector<std::string>{"DataCheckSave()", "CodeExit()"}));
    const auto next = CallTexts("full01");
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.front(), "SetWindow(nowindow,target)");
    // The old plug-in's calls all come before the new one's.
    const auto all = testplugin::Calls();
    // The unfiltered log has to start with DataCheckSave and CodeExit of full11, and the third
    // call already belongs to full01. The filtered lists above could not show this order between
    // modules.
    EXPECT_EQ(all[0].module, "full11");
    EXPECT_EQ(all[1].module, "full11");
    EXPECT_EQ(all[2].module, "full01");
    EXPECT_EQ(frame.toolMenuUpdates, toolMenuUpdates + 1);
}

TEST_F(ViewTest, CodesAreClampedAndNamedByTheFileTable)
{
    struct Case {
        int code;
        int loaded;
        const char* module;
        const char* editorName;
    };
    // The codes 200 and -1 lie outside the range and fall back to editor 0x01, while 153 (0x99)
    // loads as itself. RequestedCode keeps the number as given: after 200 it is 200, although
    // CurrentCode is 1.
    const Case cases[] = {
        {200, 0x01, "full01", ""},
        {-1, 0x01, "full01", ""},
        {153, 153, "image99", ""},
        {0x42, 0x42, "label42", "Label"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        view = std::make_unique<CVRKmgrView>(settings);
        view->SetPluginFolder(NV_TEST_PLUGIN_DIR);
        // Replacing the view made the previous one log its CodeExit. The first two cases share the
        // module full01, so without this Clear the second could pass on the first one's leftover
        // call.
        testplugin::Clear();
        view->LoadCodeDll(c.code);
        EXPECT_EQ(view->CurrentCode(), c.loaded);
        EXPECT_EQ(view->RequestedCode(), c.code);
        EXPECT_EQ(view->EditorName(), c.editorName);
        EXPECT_FALSE(CallTexts(c.module).empty());
        EXPECT_TRUE(ui.Prompts().empty());
    }
}

TEST_F(ViewTest, FirstLoadOfCodeZeroLoadsItAndTheDiscountEditorIsRefusedSilently)
{
    // CurrentCode is 0 both with nothing loaded and with editor 0 loaded. The shortcut for an
    // unchanged code must therefore not catch this first load, and the call log is what proves
    // that it took place.
    view->LoadCodeDll(0);
    EXPECT_EQ(view->CurrentCode(), 0);
    EXPECT_FALSE(CallTexts("full00").empty());

    LoadFull();
    // The refusal comes after the question about unsaved data: DataCheckSave is logged, but no
    // CodeExit follows and 0x11 stays in use. RequestedCode still takes the refused code.
    view->LoadCodeDll(0x40);
    EXPECT_EQ(view->CurrentCode(), 0x11);
    EXPECT_EQ(view->RequestedCode(), 0x40);
    EXPECT_TRUE(ui.Prompts().empty());
    EXPECT_EQ(CallTexts("full11"), std::vector<std::string>{"DataCheckSave()"});
}

TEST_F(ViewTest, MissingFileShowsTheMessageAndLeavesNoPlugin)
{
    // Nothing loaded yet: the missing editor leaves none.
    view->LoadCodeDll(0x77);

    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts()[0].text, "DLL Code77.dll not found");
    EXPECT_EQ(ui.Prompts()[0].caption, "Norvale");
    EXPECT_EQ(ui.Prompts()[0].type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    // With no plug-in loaded CurrentCode reads 0, while RequestedCode remembers the editor that
    // could not be found.
    EXPECT_EQ(view->CurrentCode(), 0);
    EXPECT_EQ(view->RequestedCode(), 0x77);

    // File and transfer commands do nothing, and their items are disabled.
    testplugin::Clear();
    // The command counts as handled even with no export behind it; being disabled is reported
    // separately by GetCommandState.
    EXPECT_TRUE(view->OnCommand(ID_FILE_SAVE));
    view->OnTransferUpload();
    EXPECT_TRUE(CallTexts().empty());
    EXPECT_EQ(view->GetCommandState(ID_FILE_SAVE).enabled, false);

    // Another editor loads afterwards.
    view->LoadCodeDll(0x01);
    EXPECT_EQ(view->CurrentCode(), 0x01);
    EXPECT_EQ(LastId(), 0x01);
}

// Choosing an editor that is not installed while another one is in use says so and keeps the one in
// use, bound and untouched: it is neither asked about its unsaved data nor ended.
TEST_F(ViewTest, MissingFileKeepsTheEditorInUse)
{
    LoadFull();
    view->LoadCodeDll(0x77);

    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts()[0].text, "DLL Code77.dll not found");
    EXPECT_EQ(view->CurrentCode(), 0x11);
    EXPECT_EQ(LastId(), 0x11);
    // An empty log means that the missing file was noticed before DataCheckSave, the call with
    // which a switch to an installed editor begins.
    EXPECT_TRUE(CallTexts("full11").empty()) << "the editor in use was asked or ended";
    EXPECT_EQ(view->GetCommandState(ID_FILE_SAVE).enabled, true);

    // Another editor loads afterwards, the one in use ended first.
    view->LoadCodeDll(0x01);
    EXPECT_EQ(view->CurrentCode(), 0x01);
    EXPECT_EQ(LastId(), 0x01);
}

TEST_F(ViewTest, PluginMissingARequiredExportIsRefusedLikeAMissingFile)
{
    view->LoadCodeDll(0x12);
    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts()[0].text, "DLL Code12.dll not found");
    EXPECT_EQ(view->CurrentCode(), 0);
    EXPECT_TRUE(CallTexts().empty()) << "no export of a refused plug-in is called";
    // LASTID still holds the seed, so a refused plug-in is not remembered for the next start.
    EXPECT_EQ(LastId(), 5);
    // A load that fails part-way has to drop the exports it already found, or a later command
    // could call into the refused plug-in.
    for (int e = 0; e < CE_Count; ++e)
        EXPECT_FALSE(view->IsBound(static_cast<CodeExport>(e))) << kCodeExportNames[e];

    // Only the required exports: accepted; every optional call is skipped.
    view->LoadCodeDll(0x14);
    EXPECT_EQ(view->CurrentCode(), 0x14);
    // SetLocalEvent and LocalParameter drop out of the sequence while the remaining calls keep
    // their order. The scale list is empty here, so no SetNetList would be expected in any case.
    EXPECT_EQ(
        CallTexts("minimal14"),
        (std::vector<std::string>{"SetWindow(nowindow,target)", "SetRoot(" + plat::ProgramFolder() + ")",
                                  "SetMyDocumentPath(" + docs.Path() + ")",
                                  "SetCommandEvent(" + std::to_string(net.CommandHandle()) + ",1056)",
                                  "CodeInit()", "CodeSize()"}));
}

TEST_F(ViewTest, CloseVetoFollowsTheUnsavedFlagAndTheSaveQuestion)
{
    struct Case {
        int checkSave, confirmSave, veto;
        std::vector<std::string> calls;
    };
    // Unsaved flag 0 lets the editor close without a question. With flag 1 DataConfirmSave
    // decides: its 1 allows the close, and its 0 makes QueryCloseCodeDll return 1, the veto.
    const Case cases[] = {
        {0, 0, 0, {"DataCheckSave()"}},
        {1, 1, 0, {"DataCheckSave()", "DataConfirmSave()"}},
        {1, 0, 1, {"DataCheckSave()", "DataConfirmSave()"}},
    };
    LoadFull();
    for (const Case& c : cases) {
        testplugin::Clear();
        testplugin::SetCheckSave(c.checkSave);
        testplugin::SetConfirmSave(c.confirmSave);
        EXPECT_EQ(view->QueryCloseCodeDll(), c.veto);
        EXPECT_EQ(CallTexts(), c.calls);
    }
}

TEST_F(ViewTest, VetoKeepsTheOldPluginUsable)
{
    view->LoadCodeDll(0x13);
    testplugin::Clear();
    // Plug-in 0x13 refuses to close, so the switch stops after its two questions. CodeExit is not
    // called, and CurrentCode and LASTID both stay at 0x13.
    view->LoadCodeDll(0x11);

    EXPECT_EQ(view->CurrentCode(), 0x13);
    EXPECT_EQ(CallTexts(), (std::vector<std::string>{"DataCheckSave()", "DataConfirmSave()"}));
    EXPECT_EQ(LastId(), 0x13);
    testplugin::Clear();
    // The exports must still be bound after the veto, which a real call to DataSave proves better
    // than CurrentCode does.
    view->OnFileSave();
    EXPECT_EQ(CallTexts("veto13"), std::vector<std::string>{"DataSave()"});
}

TEST_F(ViewTest, NoExportIsCalledAfterCodeExit)
{
    LoadFull();
    view->CallCodeExit();
    EXPECT_EQ(CallTexts(), std::vector<std::string>{"CodeExit()"});
    EXPECT_EQ(view->CurrentCode(), 0);

    testplugin::Clear();
    // The size is packed with the height 300 in the upper half and the width 400 in the lower.
    // From here on the test goes through the routes by which the view could still reach the
    // plug-in: messages, commands, replies and direct calls.
    plat::MessageRouter::Send(view->Handle(), plat::WM_SIZE, 0, (300 << 16) | 400);
    view->OnCommand(ID_FILE_SAVE);
    view->OnTransferDownload();
    view->OnRecvData(Reply(3, "192.168.0.5"));
    view->CallSetNetStatus(0, net.list[0]);
    view->SendNetList();
    view->CallCodeMove(1, 1);
    // A second CodeExit has to be a no-op, and so has the exit on destruction below; the log
    // checked at the end would show either of them.
    view->CallCodeExit();
    // With no plug-in there is nobody to ask, so the answer is 0 and closing goes ahead.
    EXPECT_EQ(view->QueryCloseCodeDll(), 0);
    view.reset();
    EXPECT_TRUE(CallTexts().empty());
}

TEST_F(ViewTest, DestroyingTheViewExitsAPluginThatWasNotExited)
{
    LoadFull();
    // The fixture's view is destroyed while the plug-in is still loaded. CodeExit runs once,
    // without DataCheckSave, because at this point the close can no longer be refused.
    view.reset();
    EXPECT_EQ(CallTexts(), std::vector<std::string>{"CodeExit()"});
}

// ---------------------------------------------------------------------------------------------
// Commands

TEST_F(ViewTest, CommandsCallTheirExportsAndAreEnabledOnlyWhileBound)
{
    // Pairs each command with the export it must reach. The same table is used again below with a
    // plug-in that has none of these exports.
    const std::pair<int, const char*> table[] = {
        {ID_FILE_NEW, "DataNew()"},
        {ID_FILE_OPEN, "DataOpen()"},
        {ID_FILE_SAVE, "DataSave()"},
        {ID_FILE_SAVE_AS, "DataSaveAs()"},
        {ID_FILE_IMPORT, "Import()"},
        {ID_FILE_EXPORT, "Export()"},
        {ID_FILE_PRINT, "DataPrint()"},
        {ID_FILE_PRINT_PREVIEW, "DataPrintPreView()"},
        {ID_FILE_PRINT_SETUP, "DataPrintSetup()"},
        {ID_TEXT_IMPORT_SETTING, "ImportTextSetting()"},
        {ID_GET_TEXT_FILE, "GetTextFile()"},
    };
    LoadFull();
    for (const auto& [id, call] : table) {
        SCOPED_TRACE(id);
        testplugin::Clear();
        EXPECT_TRUE(view->OnCommand(id));
        EXPECT_EQ(CallTexts(), std::vector<std::string>{call});
        const ViewCommandState state = view->GetCommandState(id);
        EXPECT_TRUE(state.handled);
        EXPECT_EQ(state.enabled, true);
    }
    // A command outside the view's tables is reported as not handled, both when it is run and when
    // its state is asked for.
    EXPECT_FALSE(view->OnCommand(ID_APP_EXIT));
    EXPECT_FALSE(view->GetCommandState(ID_APP_EXIT).handled);

    // Editor 0x14 has just the required exports. The commands are still accepted, but their items
    // are disabled and nothing reaches the plug-in.
    view->LoadCodeDll(0x14);
    testplugin::Clear();
    for (const auto& [id, call] : table) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(view->OnCommand(id));
        EXPECT_EQ(view->GetCommandState(id).enabled, false);
    }
    for (int id : {ID_TRANSFER_UPLOAD, ID_TRANSFER_DOWNLOAD, ID_DOWNLOAD_IMAGE, ID_MULTI_DOWNLOAD})
        EXPECT_EQ(view->GetCommandState(id).enabled, false) << id;
    EXPECT_TRUE(CallTexts().empty());
}

TEST_F(ViewTest, TransferOperationsSetTheModeMarkTheSelectedScalesAndCallTheirExport)
{
    struct Case {
        void (CVRKmgrView::*op)();
        const char* call;
        int mode; // transfer mode set (0: none)
    };
    // Uploads set mode 1, the download kinds including the two file makers set 2, and delete sets
    // 3. Reset and UploadNext leave the mode alone, so their 0 turns into an empty list in the
    // check below.
    const Case cases[] = {
        {&CVRKmgrView::OnTransferUpload, "Upload()", 1},
        {&CVRKmgrView::OnTransferDownload, "Download()", 2},
        {&CVRKmgrView::OnMultiDownload, "MultiDownload()", 2},
        {&CVRKmgrView::OnTransferDelete, "Delete()", 3},
        {&CVRKmgrView::OnMakeDownloadFile, "MakeDownFile()", 2},
        {&CVRKmgrView::OnMakeMultiFile, "MakeMultiFile()", 2},
        {&CVRKmgrView::OnReset, "Reset()", 0},
        {&CVRKmgrView::OnUploadNext, "UploadNext()", 0},
    };
    LoadFull();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        testplugin::Clear();
        // The plug-in reports this address from GetLocalIP, the call each operation makes before
        // its own export. The view passes it on to MarkSelectedScales, so the same number must
        // turn up in net.marked.
        testplugin::SetLocalIps({0x0500a8c0});
        net.modes.clear();
        net.markedCount = -1;
        (view.get()->*c.op)();
        EXPECT_EQ(CallTexts(), (std::vector<std::string>{"GetLocalIP()", c.call}));
        EXPECT_EQ(net.modes, c.mode ? std::vector<int>{c.mode} : std::vector<int>{});
        EXPECT_EQ(net.markedCount, 1);
        EXPECT_EQ(net.marked, std::vector<uint32_t>{0x0500a8c0});
    }
    EXPECT_TRUE(ui.Prompts().empty());

    // The plug-in's hand-over reached the data manager, then the put download started.
    const auto& d = data.calls;
    // The hand-over is made by the plug-in while its export runs, and StartPutDownload has to be
    // the very next entry. Started earlier, the download would run without the data; 17 is editor
    // 0x11.
    const auto handOver = std::find(d.begin(), d.end(), "OnCodeDllData(1)");
    ASSERT_NE(handOver, d.end());
    EXPECT_EQ(*(handOver + 1), "StartPutDownload(17)");

    view->OnDownloadImage();
    EXPECT_EQ(CallTexts().back(), "DownloadImage()");
}

TEST_F(ViewTest, TransferRefusalsShowTheirTextAndCallNothing)
{
    struct Case {
        int code;  // requested editor code (loaded when it has a plug-in)
        int type;  // network type
        bool list; // scale list not empty
        void (CVRKmgrView::*op)();
        const char* refusal;
    };
    // For editor 0x13 the link and the list decide: a multi-download over type 1 is not allowed,
    // while type 0 gets as far as the empty list. Editor 0x42 is turned down despite a filled
    // list. The two "Not allow" texts differ in the exclamation mark and are compared exactly.
    const Case cases[] = {
        {0x13, 2, false, &CVRKmgrView::OnTransferDownload, "Not exist IP list."},
        {0x13, 1, false, &CVRKmgrView::OnMultiDownload, "Not allow!"},
        {0x13, 0, false, &CVRKmgrView::OnMultiDownload, "Not exist IP list."},
        {0x13, 2, false, &CVRKmgrView::OnMakeDownloadFile, "Not exist IP list."},
        {0x42, 2, true, &CVRKmgrView::OnMakeDownloadFile, "Not allow"},
        {0x42, 2, true, &CVRKmgrView::OnMakeMultiFile, "Not allow!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        view = std::make_unique<CVRKmgrView>(settings);
        view->SetPluginFolder(NV_TEST_PLUGIN_DIR);
        view->SetFrame(&frame);
        view->SetNetControl(&net);
        view->SetDataManager(&data);
        frame.type = c.type;
        net.list.clear();
        if (c.list)
            net.Add("192.168.0.5", 1);
        view->LoadCodeDll(c.code);
        // The load has its own calls, modes and data manager entries. They are cleared so that
        // what is left below comes from the operation alone.
        testplugin::Clear();
        ui.Clear();
        net.modes.clear();
        data.calls.clear();
        (view.get()->*c.op)();
        ASSERT_EQ(ui.MessageTexts(), std::vector<std::string>{c.refusal});
        EXPECT_EQ(ui.Prompts()[0].caption, "Norvale");
        EXPECT_EQ(ui.Prompts()[0].type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        // GetLocalIP is missing too, so the refusal comes before the plug-in is asked for the
        // selected scales.
        EXPECT_TRUE(CallTexts().empty());
        EXPECT_TRUE(net.modes.empty());
        EXPECT_TRUE(data.calls.empty());
    }
}

TEST_F(ViewTest, Rs232DownloadNeedsNoListAndSetsNoModeAndMultiDownloadStartsWithoutTheExport)
{
    frame.type = 1;
    view->LoadCodeDll(0x11);
    testplugin::Clear();
    testplugin::SetLocalIps({7});
    // The scale list is empty, yet the download goes ahead over RS-232. GetLocalIP is still
    // called, but its address 7 is not passed on.
    view->OnTransferDownload();
    EXPECT_EQ(CallTexts(), (std::vector<std::string>{"GetLocalIP()", "Download()"}));
    EXPECT_TRUE(net.modes.empty());
    EXPECT_EQ(net.markedCount, -1) << "scales are marked only over TCP/IP";

    // Without the export the put download still starts; a count beyond the buffer is bounded.
    frame.type = 2;
    net.Add("192.168.0.5", 1);
    view->LoadCodeDll(0x14);
    data.calls.clear();
    view->OnMultiDownload();
    // Editor 0x14 appears here as 20. No OnCodeDllData comes before it, because the plug-in has no
    // MultiDownload export to make a hand-over.
    EXPECT_EQ(data.calls, std::vector<std::string>{"StartPutDownload(20)"});

    view->LoadCodeDll(0x11);
    // Three addresses with a reported count of 5000. FakeNet copies as many as it is told to, so
    // passing the count on unchecked would read past the end of the array.
    testplugin::SetLocalIps({1, 2, 3}, 5000);
    view->OnTransferUpload();
    EXPECT_EQ(net.markedCount, CODE_LOCAL_IP_MAX);
}

TEST_F(ViewTest, UpdateRulesForMultiDownloadAndTheToolItems)
{
    LoadFull();
    EXPECT_EQ(view->GetCommandState(ID_MULTI_DOWNLOAD).enabled, false) << "[SCALE] Scheduler defaults to 0";
    // The key is written after the editor was loaded and takes effect at once, so the state must
    // not be fixed at load time.
    SetIni("SCALE", "Scheduler", "1");
    EXPECT_EQ(view->GetCommandState(ID_MULTI_DOWNLOAD).enabled, true);
    // The scheduler setting alone is not enough: over RS-232 the multi-download item goes off
    // again, while the movie item stays on.
    frame.type = 1;
    EXPECT_EQ(view->GetCommandState(ID_MULTI_DOWNLOAD).enabled, false);
    EXPECT_EQ(view->GetCommandState(ID_MOVIE_DOWNLOAD).enabled, true);

    // No VrkMenu.ini: every Tool item with a [MENUUSE] key is disabled, Configuration is not.
    for (int id : {ID_EDIT_PLU, ID_EDIT_TABLE1, ID_EDIT_REPORT, ID_EDIT_LABEL, ID_EDIT_RECEIPT}) {
        const ViewCommandState s = view->GetCommandState(id);
        EXPECT_TRUE(s.handled);
        EXPECT_EQ(s.enabled, false) << id;
        EXPECT_EQ(s.checked, false) << id;
    }
    // An enabled field without a value means that the view has no say in the item, which is
    // different from false.
    EXPECT_FALSE(view->GetCommandState(ID_EDIT_CONFIG).enabled.has_value());

    // PLU is now tied to two models. Switching off MV1200 leaves the item alone because PX300
    // still counts as on; once the remaining models are off as well, the item is disabled.
    docs.Write("VrkMenu.ini", "[MENUUSE]\r\nPLU=1200,300\r\nREPORT=90\r\n");
    SetIni("USE_SCALE", "MV1200", "0");
    EXPECT_FALSE(view->GetCommandState(ID_EDIT_PLU).enabled.has_value()) << "PX300 is on (default 1)";
    for (const char* model : {"MV1200QT", "MV1400", "MV2600", "TB41", "PX300", "MV0800", "MV1300"})
        SetIni("USE_SCALE", model, "0");
    EXPECT_EQ(view->GetCommandState(ID_EDIT_PLU).enabled, false);

    // TALLIER only: the Report item carries the check mark while editor 0x19 is loaded, not 0x09.
    view->LoadCodeDll(0x19);
    ASSERT_EQ(view->CurrentCode(), 0x19);
    EXPECT_EQ(view->GetCommandState(ID_EDIT_REPORT).checked, true);
    EXPECT_FALSE(view->GetCommandState(ID_EDIT_REPORT).enabled.has_value()) << "TALLIER is on";
    // Turning PX300 back on ends the TALLIER-only case, so the same loaded editor 0x19 loses its
    // check mark without being reloaded.
    SetIni("USE_SCALE", "PX300", "1");
    EXPECT_EQ(view->GetCommandState(ID_EDIT_REPORT).checked, false);
}

TEST_F(ViewTest, ToolCheckMarkFollowsTheLoadedEditor)
{
    view->LoadCodeDll(0x42);
    // Each item's mark depends on the loaded code: 0x42 checks the Label item and leaves PLU
    // unchecked.
    EXPECT_EQ(view->GetCommandState(ID_EDIT_LABEL).checked, true);
    EXPECT_EQ(view->GetCommandState(ID_EDIT_PLU).checked, false);
}

TEST_F(ViewTest, FtpDialogsRunOnlyForChinaExceptTheProgramUpdate)
{
    std::vector<std::string> runs;
    // The hook receives what a dialog would have been opened with. Each run is stored as kind,
    // number of scales, user and password, joined by colons.
    view->SetFtpDialogHook([&](FtpDialogKind kind, const std::vector<ScaleNetInfo>& scales,
                               const std::string& user, const std::string& password) {
        runs.push_back(std::to_string(static_cast<int>(kind)) + ":" + std::to_string(scales.size()) + ":" +
                       user + ":" + password);
    });
    net.Add("192.168.0.5", 1);
    // The command is handled even where the country rules the dialog out, so an empty list of runs
    // is the sole sign of that.
    EXPECT_TRUE(view->OnCommand(ID_MOVIE_DOWNLOAD));
    EXPECT_TRUE(view->OnCommand(ID_PICTURE_DOWNLOAD));
    EXPECT_TRUE(runs.empty()) << "country UN";

    SetIni("STARTUP", "COUNTRY", "CN");
    view->OnCommand(ID_MOVIE_DOWNLOAD);
    SetIni("FTPINFO", "ID", "shop");
    SetIni("FTPINFO", "Password", "secret");
    view->OnCommand(ID_PICTURE_DOWNLOAD);
    SetIni("STARTUP", "COUNTRY", "UN");
    view->OnCommand(ID_PROGRAM_UPDATE);
    // The movie run comes before the FTPINFO keys exist and uses the built-in login; the picture
    // run uses the values just written. The program update has kind 2 and runs although the
    // country is UN again.
    EXPECT_EQ(runs, (std::vector<std::string>{"0:1:zev:wirmo735hpd", "1:1:shop:secret", "2:1::"}));
}

// ---------------------------------------------------------------------------------------------
// Replies, statuses, scale list

TEST_F(ViewTest, RepliesGoToTheExportOfTheirCommandAndMarkTheScale)
{
    // Commands 4 and 5 share one export, and 7 has none. Its null name means that no reply export
    // is expected.
    const std::pair<uint16_t, const char*> table[] = {
        {2, "CodeUploadRecv"}, {3, "CodeDownloadRecv"}, {4, "CodeDeleteRecv"},
        {5, "CodeDeleteRecv"}, {21, "CodeCommandRecv"}, {7, nullptr},
    };
    const std::map<std::string, int> results = {{"CodeUploadRecv", 102},
                                                {"CodeDownloadRecv", 103},
                                                {"CodeDeleteRecv", 104},
                                                {"CodeCommandRecv", 121}};
    LoadFull();
    net.Add("192.168.0.5", 10); // same address, finished: stays
    for (const auto& [command, name] : table) {
        SCOPED_TRACE(command);
        // The round before left this entry at 3. It is reset so that each command has to set the
        // mark itself.
        net.list[0].status = 1;
        testplugin::Clear();
        // The log shows the length and the first byte in decimal, hence the 2 and the 65 (0x41) in
        // the expected text.
        const unsigned char bytes[] = {0x41, 0x42};
        const int result = view->OnRecvData(Reply(command, "192.168.0.5", bytes, 2));
        std::vector<std::string> expected;
        if (name)
            expected.push_back(std::string(name) + "(" + std::to_string(command) + ",192.168.0.5,2,65)");
        // The mark does not depend on the reply export: command 7 calls none and still sets status
        // 3. It comes after the reply, so the plug-in sees the data first.
        expected.push_back("SetNetStatus(0,192.168.0.5,3)");
        EXPECT_EQ(CallTexts(), expected);
        // On the UI thread the export runs inside OnRecvData, whose result is therefore the
        // plug-in's own, for example 103 for a download reply. Without an export it is 0.
        EXPECT_EQ(result, name ? results.at(name) : 0);
        EXPECT_EQ(net.list[0].status, 3);
        EXPECT_EQ(net.list[1].status, 0);
        EXPECT_EQ(net.list[2].status, 10);
    }
}

TEST_F(ViewTest, ReplyAddressesThatCannotMatchMarkNothing)
{
    LoadFull();
    const std::string longAddress(40, '1');
    // An unknown address, one longer than the 15 characters of a dotted IPv4 address, an empty one
    // and null. The cast gives the list one element type, which a bare nullptr would prevent.
    for (const char* address : {"192.168.0.77", longAddress.c_str(), "", static_cast<const char*>(nullptr)}) {
        testplugin::Clear();
        view->OnRecvData(Reply(3, address));
        // One call means that the plug-in still gets the reply, while SetNetStatus is left out
        // because no entry matched.
        EXPECT_EQ(CallTexts().size(), 1u) << "only the reply export";
        EXPECT_EQ(net.list[0].status, 1);
        EXPECT_EQ(net.list[1].status, 0);
    }
    // Over RS-232 no entry is marked.
    frame.type = 1;
    view->OnRecvData(Reply(3, "192.168.0.5"));
    EXPECT_EQ(net.list[0].status, 1);
}

TEST_F(ViewTest, SetNetListCallsForEachLinkType)
{
    // RS-232: exactly one call with the COM port in ip and port.
    frame.type = 1;
    view->LoadCodeDll(0x11);
    std::vector<std::string> lists;
    for (const std::string& c : CallTexts())
        if (c.rfind("SetNetList", 0) == 0)
            lists.push_back(c);
    // The port 3 of FakeRs232 fills both number fields, and the address text is empty. The scale
    // list plays no part over this link.
    EXPECT_EQ(lists, std::vector<std::string>{"SetNetList(1,1,0,,ip=00000003,port=3,status=0)"});
    // Index 3 follows SetWindow, SetRoot and SetMyDocumentPath. The handle is that of the serial
    // link here, where over TCP/IP it is the network's.
    EXPECT_EQ(CallTexts()[3], "SetCommandEvent(" + std::to_string(rs232.CommandHandle()) + ",1056)");

    // TCP/IP with an empty list: no call; after the list was reloaded: one call per entry.
    view->LoadCodeDll(0x01);
    frame.type = 2;
    testplugin::Clear();
    view->LoadCodeDll(0x11);
    for (const std::string& c : CallTexts())
        EXPECT_NE(c.rfind("SetNetList", 0), 0u) << c;
    net.Add("10.0.0.1", 0);
    net.Add("10.0.0.2", 3);
    testplugin::Clear();
    view->SendNetList();
    EXPECT_EQ(CallTexts(),
              (std::vector<std::string>{"SetNetList(2,2,0,10.0.0.1,ip=0100000a,port=20304,status=0)",
                                        "SetNetList(2,2,1,10.0.0.2,ip=0200000a,port=20304,status=3)"}));
    testplugin::Clear();
    view->CallSetNetStatus(1, net.list[1]);
    EXPECT_EQ(CallTexts(), std::vector<std::string>{"SetNetStatus(1,10.0.0.2,3)"});
}

TEST_F(ViewTest, SerialDataWritesAndResultsReachTheirExports)
{
    LoadFull();
    const char bytes[] = "abc";
    // The letter picks the export: 'i' leads to CodeInfData and 'D' to CodeSetData, with the same
    // slot and length.
    view->OnSerialDataRecv(4, 'i', bytes, 3);
    view->OnSerialDataRecv(4, 'D', bytes, 3);
    view->CallCodeWrite(4, 9, 100, 5, bytes, 3);
    // An 'E' result with 254 does not reach the plug-in; it makes the network resend slot 4. The
    // 'O' result after it is passed on as CodeSetResult, which is why the log holds just one of
    // the two.
    view->OnSerialResult(4, 7, 'W', 'E', 254);
    view->OnSerialResult(4, 7, 'W', 'O', 0);
    view->CallCodeMove(-3, 5);
    view->CallKeyControl(13);
    EXPECT_EQ(CallTexts(),
              (std::vector<std::string>{"CodeInfData(4,0,3)", "CodeSetData(4,0,3)", "CodeWrite(4,100,5,3)",
                                        "CodeSetResult(4,7,W,O,0)", "CodeMove(-3,5)", "KeyControl(13)"}));
    EXPECT_EQ(net.resent, std::vector<int>{4});
}

// ---------------------------------------------------------------------------------------------
// Messages and threads

TEST_F(ViewTest, ViewMessagesGoToThePluginAndTheDataManager)
{
    view->OnInitialUpdate();
    // Attach has to come first, as it gives the data manager the view's handle and the network.
    // MakeDownFile comes last, after the database was opened.
    EXPECT_EQ(data.calls, (std::vector<std::string>{"Attach(view)", "Init", "OpenDatabase", "MakeDownFile"}));

    LoadFull();
    data.calls.clear();
    const plat::Handle h = view->Handle();
    EXPECT_EQ(plat::MessageRouter::Send(h, plat::WM_SIZE, 0, (300 << 16) | 400), 0);
    EXPECT_EQ(CallTexts(), std::vector<std::string>{"CodeSize()"});
    // Three notifications: 1 starts the uploader for the current editor (17 is 0x11), and 10 hands
    // over the progress window 1234. 9 leaves no trace in the data manager, though it too is
    // answered with 1.
    EXPECT_EQ(plat::MessageRouter::Send(h, WM_COMM_NOTIFY, 1, 0), 1);
    EXPECT_EQ(plat::MessageRouter::Send(h, WM_COMM_NOTIFY, 10, 1234), 1);
    EXPECT_EQ(plat::MessageRouter::Send(h, WM_COMM_NOTIFY, 9, 0), 1);
    EXPECT_EQ(plat::MessageRouter::Send(h, WM_CODEDLL_DATA, 111, 0), 0);
    const char progress[] = "42%";
    // The size 3 leaves out the terminating zero, so the receiver has to go by the size and not
    // look for an end.
    plat::CopyDataStruct record{1, 3, progress};
    plat::MessageRouter::Send(h, plat::WM_COPYDATA, 99, reinterpret_cast<std::intptr_t>(&record));
    // A copy message without a record is ignored; otherwise a second OnPutCopyData would be in the
    // list below.
    plat::MessageRouter::Send(h, plat::WM_COPYDATA, 99, 0);
    // With the database refusing to open, the message must stop after OpenDatabase. No
    // MakeDownFile follows it in the expected list.
    data.openResult = false;
    plat::MessageRouter::Send(h, WM_MAKE_DOWNFILE);
    EXPECT_EQ(data.calls,
              (std::vector<std::string>{"StartPutExe(17)", "SetProgressWindow(1234)", "OnCodeDllData(111)",
                                        "OnPutCopyData(42%)", "OpenDatabase"}));

    // The label and keypad editors start no uploader.
    view->LoadCodeDll(0x42);
    data.calls.clear();
    // The handle taken before the switch is still good, because it belongs to the view and not to
    // the plug-in.
    plat::MessageRouter::Send(h, WM_COMM_NOTIFY, 1, 0);
    EXPECT_TRUE(data.calls.empty());

    view->InitGradeTable();
    EXPECT_EQ(data.calls, std::vector<std::string>{"InitGradeTable"});

    // A hand-over the data manager refuses: the plug-in hears of it.
    data.handOverResult = CODEDLL_REFUSED;
    // The refusal comes back as the result of Send, so the sender learns of it at once.
    EXPECT_EQ(plat::MessageRouter::Send(h, WM_CODEDLL_DATA, 111, 0), CODEDLL_REFUSED);
}

TEST_F(ViewTest, CallbacksFromAForeignThreadArriveOnTheUiThreadInOrder)
{
    LoadFull();
    constexpr int kReplies = 50;
    std::thread library([&] {
        for (int i = 0; i < kReplies; ++i) {
            // The library's buffers are gone after the callback returns.
            auto address = std::make_unique<std::string>("192.168.0.5");
            auto bytes = std::make_unique<unsigned char[]>(4);
            bytes[0] = static_cast<unsigned char>(i);
            // Off the UI thread the reply is queued, so no export result exists yet and the call
            // returns 0. The same reply on the UI thread returns what the plug-in answers.
            EXPECT_EQ(view->OnRecvData(Reply(3, address->c_str(), bytes.get(), 1)), 0);
            ScaleNetInfo status{};
            std::snprintf(status.ipText, sizeof status.ipText, "s%d", i);
            status.status = 21;
            view->CallSetNetStatus(0, status);
        }
    });
    // The thread has ended before the queue is run for the first time. What arrives later must
    // therefore come from copies of its buffers.
    library.join();
    EXPECT_TRUE(CallTexts().empty()) << "nothing runs before the UI thread runs its queue";

    loop.RunUntilIdle();
    const auto calls = testplugin::Calls();
    // Each round gives three calls: the reply export, the status 3 set for the matching scale, and
    // the status 21 sent by the thread. Round 2 thus fills entries 6, 7 and 8, which also proves
    // that the two kinds of callback share one order.
    ASSERT_EQ(calls.size(), 3u * kReplies);
    for (int i = 0; i < kReplies; ++i) {
        EXPECT_EQ(calls[3 * i].name + "(" + calls[3 * i].args + ")",
                  "CodeDownloadRecv(3,192.168.0.5,1," + std::to_string(i) + ")");
        EXPECT_EQ(calls[3 * i + 1].args, "0,192.168.0.5,3");
        EXPECT_EQ(calls[3 * i + 2].args, "0,s" + std::to_string(i) + ",21");
    }
    // The log notes the calling thread, and none of the calls may have been made on the library
    // thread.
    for (const auto& c : calls)
        EXPECT_EQ(c.thread, std::this_thread::get_id());
}

TEST_F(ViewTest, RepliesPostedBeforeASwitchDoNotReachTheNextPlugin)
{
    LoadFull();
    std::thread library([&] { view->OnRecvData(Reply(3, "192.168.0.5")); });
    library.join();
    // The switch happens while the reply is still queued. Running it later must not hand data
    // meant for 0x11 to the download export of 0x01.
    view->LoadCodeDll(0x01);
    // Removes the exit and set-up calls of the switch, so that what follows comes from the queue.
    testplugin::Clear();
    loop.RunUntilIdle();
    // The scale did answer, so its status is updated and reported to the editor now loaded, while
    // the reply itself is dropped.
    EXPECT_EQ(CallTexts(), std::vector<std::string>{"SetNetStatus(0,192.168.0.5,3)"})
        << "the status is still marked";

    std::thread late([&] { view->OnRecvData(Reply(3, "192.168.0.5")); });
    late.join();
    // The view goes with a reply still waiting. The queued entry must not reach it through a stale
    // pointer when the loop runs.
    view.reset();
    testplugin::Clear();
    loop.RunUntilIdle();
    EXPECT_TRUE(CallTexts().empty()) << "a reply posted to a view that is gone is dropped";
}

} // namespace
