// The plug-in's module behind its exports: the set-up values, the sheet's life, the no-operation
// exports, the scale table, the save questions and the guard (sheet, thread, busy).
#include "Orlenta/OrlentaApp.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "Orlenta/transfer/TransferEngine.h"
#include "common/include/PluginApi.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/MessageRouter.h"
#include "tests/Orlenta/OrlentaTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace orltest;

namespace {

// Each test drives a COrlentaApp the way a host would, against temporary folders holding a
// one-item database, a settings file and a scripted user interface. The set-up values can be given
// before a sheet exists; CodeInit then creates the sheet and hands them to it, and CodeExit
// removes it. Exports that need the sheet return a fixed value when there is none. The tests
// therefore check both the returned value and the state of the sheet behind it.
class OrlentaAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The database and the settings must be on disk before a test calls CodeInit, which loads
        // the items. The single item inserted here is the one row the sheet is later expected to
        // have.
        MakeItemDatabase(m_f.DataFolder() + "/MAINDATA.MDB", SmallStructure());
        InsertItems(m_f.DataFolder() + "/MAINDATA.MDB", {{{1, "1"}, {2, "10"}}});
        m_f.WriteSettings("[PATH]\nPLU=\\Data\\MAINDATA.MDB\n");
        m_app.SetRoot(m_f.Prog().c_str());
        m_app.SetMyDocumentPath(m_f.Docs().c_str());
    }
    ScaleNetInfo Entry(const char* ip, int status = 0)
    {
        ScaleNetInfo e{};
        // The record starts zeroed and the copy leaves out the last byte, so even an address that
        // is too long stays terminated.
        std::strncpy(e.ipText, ip, sizeof e.ipText - 1);
        e.status = static_cast<uint8_t>(status);
        return e;
    }

    // The order matters: members are destroyed in reverse, so the app goes first, while the event
    // loop, the fake user interface and the folders still exist.
    Folders m_f;
    plat::ScopedFakeUi m_ui;
    plat::PlainEventLoop m_loop;
    COrlentaApp m_app;
};

TEST_F(OrlentaAppTest, SetUpExportsStoreTheirValues)
{
    // The result counts the terminating NUL: 12 characters give 13.
    EXPECT_EQ(m_app.SetRoot("/opt/norvale"), static_cast<int>(std::strlen("/opt/norvale")) + 1);
    EXPECT_STREQ(m_app.RootPath(), "/opt/norvale");
    EXPECT_EQ(m_app.SetCommandEvent(42, 0x420), 0x420u);
    EXPECT_EQ(m_app.SetLocalEvent(0x421), 0);
    EXPECT_EQ(m_app.SetToolBarEvent(7, 9), 7);
    int record = 0;
    EXPECT_EQ(m_app.SetWindow(&record, nullptr, 5), &record);
}

TEST_F(OrlentaAppTest, PathCopiesAreBounded)
{
    const std::string longPath(2000, 'a');
    // A path that is too long is cut, not refused. The result is the number of bytes stored with
    // the NUL, so it equals the full buffer size.
    EXPECT_EQ(m_app.SetRoot(longPath.c_str()), COrlentaApp::kPathSize);
    EXPECT_EQ(std::strlen(m_app.RootPath()), static_cast<std::size_t>(COrlentaApp::kPathSize - 1));
    // A cut never splits a character.
    std::string utf8(509, 'b');
    // The whole text would be 513 bytes. The expected 511 are the 509 letters plus the first
    // accented character; the second is left out completely.
    utf8 += "\xC3\xA9\xC3\xA9"; // two two-byte characters across the end
    m_app.SetMyDocumentPath(utf8.c_str());
    EXPECT_EQ(std::strlen(m_app.MyDocumentPath()), 511u);
    EXPECT_EQ(m_app.SetRoot(nullptr), 0);
}

TEST_F(OrlentaAppTest, SheetLivesFromCodeInitToCodeExit)
{
    EXPECT_EQ(m_app.Sheet(), nullptr);
    EXPECT_EQ(m_app.DataCheckSave(), 0);
    EXPECT_EQ(m_app.CodeSize(), 0);
    m_app.SetRoot(m_f.Prog().c_str());
    m_app.CodeInit();
    ASSERT_NE(m_app.Sheet(), nullptr);
    EXPECT_EQ(m_app.Sheet()->RowCount(), 1u);
    EXPECT_EQ(m_app.Sheet()->HostInfo().rootPath, m_f.Prog());
    EXPECT_EQ(m_app.DataCheckSave(), 0);
    // Without changes the answer is 1, meaning go on, and the user isn't asked, as the empty
    // prompt list shows.
    EXPECT_EQ(m_app.DataConfirmSave(), 1);
    EXPECT_TRUE(m_ui.Prompts().empty());
    m_app.CodeExit();
    EXPECT_EQ(m_app.Sheet(), nullptr);
    // Without a sheet DataSave returns 1, while DataCheckSave returned 0 above. A second CodeExit
    // is accepted and also returns 1.
    EXPECT_EQ(m_app.DataSave(), 1);
    EXPECT_EQ(m_app.CodeExit(), 1);
}

TEST_F(OrlentaAppTest, TheEventValuesReachTheSheet)
{
    m_app.SetCommandEvent(11, 0x420);
    m_app.SetLocalEvent(0x421);
    m_app.CodeInit();
    ASSERT_NE(m_app.Sheet(), nullptr);
    EXPECT_EQ(m_app.Sheet()->HostInfo().commandTarget, 11);
    EXPECT_EQ(m_app.Sheet()->HostInfo().commandMsg, 0x420u);
    EXPECT_EQ(m_app.Sheet()->HostInfo().localMsg, 0x421u);
    // SetToolBarEvent was not called, so this message stays 0.
    EXPECT_EQ(m_app.Sheet()->HostInfo().toolBarMsg, 0u);
    m_app.CodeExit();
}

// The host gives its command window before CodeInit; the editor's transfer link is built while the
// sheet initialises, and must send where the host said then, and where it says later.
TEST_F(OrlentaAppTest, TransferRequestsGoWhereTheHostSaysWhateverTheOrderOfItsCalls)
{
    // Declared before the two targets because their handlers write to it by reference. Each entry
    // holds the target's name and the message number, so a request sent to the wrong place or
    // under the wrong number shows up.
    std::vector<std::string> got;
    plat::MessageTarget first{[&](unsigned msg, std::uintptr_t, std::intptr_t) {
        got.push_back("first " + std::to_string(msg));
        return std::intptr_t(0);
    }};
    plat::MessageTarget second{[&](unsigned msg, std::uintptr_t, std::intptr_t) {
        got.push_back("second " + std::to_string(msg));
        return std::intptr_t(0);
    }};
    INTERPRETER_PACKET p{};
    p.byDataCode = 6;
    p.wCommand = 18;

    m_app.SetCommandEvent(first.handle(), WM_NET_COMMAND); // the host's order: the events, then CodeInit
    m_app.SetLocalEvent(WM_NET_LOCAL_EVENT);
    m_app.CodeInit();
    ASSERT_NE(m_app.Sheet(), nullptr);
    m_app.Sheet()->Transfer().SendRequest(p);
    EXPECT_EQ(got, (std::vector<std::string>{"first " + std::to_string(WM_NET_COMMAND)}));

    m_app.SetCommandEvent(second.handle(), WM_NET_COMMAND); // a later change reaches the link too
    m_app.Sheet()->Transfer().SendRequest(p);
    // Exactly one new entry means the request went to the second target alone, not to both.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "second " + std::to_string(WM_NET_COMMAND));
    m_app.CodeExit();
}

TEST_F(OrlentaAppTest, ConfirmSaveReturnsZeroOnlyOnCancel)
{
    m_app.CodeInit();
    m_app.Sheet()->SetFieldDefs(SmallStructure());
    m_app.Sheet()->SetModified(1);
    EXPECT_EQ(m_app.DataCheckSave(), 1);
    // The answer must be queued before the call, since DataConfirmSave asks its question while it
    // runs.
    m_ui.QueueAnswer(plat::IDCANCEL);
    EXPECT_EQ(m_app.DataConfirmSave(), 0);
    m_ui.QueueAnswer(plat::IDNO);
    EXPECT_EQ(m_app.DataConfirmSave(), 1);
    // No lets the caller go on but keeps the sheet marked as changed, so the next call asks again.
    // Only after Yes is the mark cleared.
    EXPECT_EQ(m_app.DataCheckSave(), 1);
    m_ui.QueueAnswer(plat::IDYES);
    EXPECT_EQ(m_app.DataConfirmSave(), 1);
    EXPECT_EQ(m_app.DataCheckSave(), 0);
    m_app.CodeExit();
}

TEST_F(OrlentaAppTest, CommandsWithoutASheetDoNothing)
{
    m_app.Import();
    m_app.ImportTB8();
    m_app.Export();
    EXPECT_EQ(m_app.Upload(), 0);
    EXPECT_EQ(m_app.Download(), 0);
    EXPECT_EQ(m_app.MultiDownload(), 0);
    EXPECT_EQ(m_app.Delete(), 0);
    EXPECT_EQ(m_app.DataOpen(), 0);
    EXPECT_EQ(m_app.DataNew(), 0);
    EXPECT_EQ(m_app.GetTextFile(), 0);
    INTERPRETER_PACKET packet{};
    EXPECT_EQ(m_app.CodeDownloadRecv(packet), 0);
    EXPECT_EQ(m_app.SetNetStatus(0, Entry("1.2.3.4"), 1), 0);
    std::uint32_t ips[200] = {};
    EXPECT_EQ(m_app.GetLocalIP(ips), 0);
    EXPECT_EQ(m_app.CodeReLoad(), 0);
    // The commands must also stay silent: without a sheet none of them may show a message.
    EXPECT_TRUE(m_ui.Prompts().empty());
}

TEST_F(OrlentaAppTest, CodeGetCommandWritesOneNul)
{
    char text[4] = {'x', 'y', 'z', 0};
    m_app.CodeGetCommand(text);
    // Only the first byte is written, so the 'y' behind it survives. A null buffer is accepted.
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(text[1], 'y');
    m_app.CodeGetCommand(nullptr);
}

TEST_F(OrlentaAppTest, ScaleTableFromSetNetList)
{
    // RS-232: one record, count 1.
    ScaleNetInfo serial{};
    serial.ip = 3;
    serial.port = 3;
    // The first argument is the connection type, the second the count and the third the index of
    // the record.
    m_app.SetNetList(1, 1, 0, serial);
    EXPECT_EQ(m_app.CommType(), 1);
    EXPECT_EQ(m_app.ScaleCount(), 1);
    EXPECT_EQ(m_app.Scale(0).port, 3);
    // TCP/IP: entry by entry; a second sequence replaces the first.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 3; ++i)
            m_app.SetNetList(2, 3, i, Entry(round ? "10.0.0.2" : "10.0.0.1", i));
    // Each index is written twice, yet the count stays 3, because a repeated sequence overwrites
    // entries instead of adding to them. Each entry carries its index as status, so Scale(2) must
    // report 2.
    EXPECT_EQ(m_app.CommType(), 2);
    EXPECT_EQ(m_app.ScaleCount(), 3);
    EXPECT_STREQ(m_app.Scale(2).ipText, "10.0.0.2");
    EXPECT_EQ(m_app.Scale(2).status, 2);
    // Indices outside the table are not written.
    m_app.SetNetList(2, 200, 150, Entry("9.9.9.9"));
    m_app.SetNetList(2, 200, -1, Entry("9.9.9.9"));
    EXPECT_STREQ(m_app.Scale(0).ipText, "10.0.0.2");
}

TEST_F(OrlentaAppTest, CallsFromAnotherThreadAreRefused)
{
    m_app.CodeInit();
    m_app.Sheet()->SetModified(1);
    // Starting at -1 lets the expected 0 prove that the call returned a refusal and didn't merely
    // leave the variable untouched.
    int fromThread = -1;
    // Joining at once means the two threads never call at the same time, so the refusal comes from
    // the thread itself and not from a call in progress.
    std::thread([&] { fromThread = m_app.DataCheckSave(); }).join();
    EXPECT_EQ(fromThread, 0);
    std::thread([&] { m_app.CodeExit(); }).join();
    EXPECT_NE(m_app.Sheet(), nullptr);
    // The same question from the thread that called CodeInit gets the true answer, 1, so the
    // refused calls changed nothing.
    EXPECT_EQ(m_app.DataCheckSave(), 1);
    m_app.Sheet()->SetModified(0);
    m_app.CodeExit();
}

} // namespace
