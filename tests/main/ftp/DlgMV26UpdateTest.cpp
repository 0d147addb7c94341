// The program-update dialog's core against FTP peers: a folder tree copied into "sysupdate" with
// backslash names, the count, the completion and failure messages, and a worker that is stopped
// and joined.
#include "main/ftp/DlgMV26Update.h"

#include "tests/main/ftp/FtpDialogFixture.h"

namespace {

using namespace ftptest;
namespace fs = std::filesystem;

// Drives the update dialog's core from folder choice to end message and checks what reaches the
// peer's disk, the count text and the prompts. Tests that use the network start their peers and
// change m_options first, because Open hands those options to the dialog. OnDownload then starts a
// worker, and RunUntil pumps until Running() turns false or the close hook fires. The dialog sends
// its prompts to the shared m_ui, which also supplies the queued folder answer.
class UpdateTest : public FtpDialogTest {
protected:
    // The folder is queued before OnBrowse, since the fake UI needs an answer ready when the
    // dialog asks. The changed hook holds dlg by reference, so it is valid only while that dialog
    // lives.
    void Open(CDlgMV26Update& dlg, const std::string& folder, const std::string& address = "127.0.0.1")
    {
        dlg.SetFtpOptions(m_options);
        // Keeps the text of each change, so that a test can look for a middle value such as
        // "Update Files: 1/3", which is gone once the run has ended.
        dlg.GetHooks().changed = [this, &dlg] { m_counts.push_back(dlg.CountText()); };
        dlg.GetHooks().focusAddress = [this] { ++m_focus; };
        m_ui.QueuePath(folder);
        dlg.OnBrowse();
        dlg.SetAddress(address);
        dlg.SetUser("zev");
        dlg.SetPassword("wirmo735hpd");
    }
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    void Run(CDlgMV26Update& dlg)
    {
        dlg.OnDownload();
        ASSERT_TRUE(RunUntil([&] { return !dlg.Running(); }));
    }
    // Writes two files at the top and one in a sub-folder, so the expected count is 3. A test may
    // overwrite or add files afterwards, as long as it does so before Open when the count matters.
    std::string Tree()
    {
        Local("update/a", m_a);
        Local("update/b", m_b);
        Local("update/fonts/c", m_c);
        return m_dir.Path() + "/local/update";
    }
    // The three lengths differ, so content that is cut short or stored under another file's name
    // fails the comparison.
    const std::string m_a = Bytes(10000, 1), m_b = Bytes(20000, 2), m_c = Bytes(30000, 3);
    std::vector<std::string> m_counts;
    int m_focus = 0;
};

TEST_F(UpdateTest, ATreeWithASubFolderArrivesUnderBackslashNames)
{
    StartPeers({Ftp("127.0.0.1")});
    CDlgMV26Update dlg;
    Open(dlg, Tree());
    // The total is known as soon as the folder is chosen, before anything is sent.
    EXPECT_EQ(dlg.FileTotal(), 3);
    EXPECT_EQ(dlg.CountText(), "Update Files: 0/3");
    EXPECT_TRUE(dlg.DownloadEnabled());
    EXPECT_EQ(m_ui.Prompts().at(0).caption, "Choose the update folder.");
    // Called directly instead of through Run, because the disabled buttons can only be checked
    // while the worker is going.
    dlg.OnDownload();
    EXPECT_FALSE(dlg.DownloadEnabled());
    EXPECT_FALSE(dlg.BrowseEnabled());
    ASSERT_TRUE(RunUntil([&] { return !dlg.Running(); }));
    // On this server a backslash is part of a name: the scale's own names, literally.
    EXPECT_TRUE(fs::is_directory(Server("127.0.0.1", "sysupdate")));
    EXPECT_TRUE(fs::is_directory(Server("127.0.0.1", "sysupdate\\fonts")));
    EXPECT_EQ(ReadBytes(Server("127.0.0.1", "sysupdate\\a")), m_a);
    EXPECT_EQ(ReadBytes(Server("127.0.0.1", "sysupdate\\b")), m_b);
    EXPECT_EQ(ReadBytes(Server("127.0.0.1", "sysupdate\\fonts\\c")), m_c);
    EXPECT_EQ(dlg.CountText(), "Update Files: 3/3");
    EXPECT_EQ(dlg.ProgressPos(), 3);
    // Position equal to range means a full bar: 3 of 3 files.
    EXPECT_EQ(dlg.ProgressRange(), 3);
    EXPECT_TRUE(dlg.DownloadEnabled());
    EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{CDlgMV26Update::kCompleted}));
    EXPECT_EQ(m_ui.Prompts().back().type, plat::MB_OK | plat::MB_ICONINFORMATION);
    // Shows that the count moved on file by file and did not jump from 0/3 to 3/3.
    EXPECT_NE(std::find(m_counts.begin(), m_counts.end(), "Update Files: 1/3"), m_counts.end());
}

TEST_F(UpdateTest, AnEmptyFolderCreatesTheUpdateFolderAndShowsNoMessage)
{
    StartPeers({Ftp("127.0.0.1")});
    fs::create_directories(m_dir.Path() + "/local/empty");
    CDlgMV26Update dlg;
    Open(dlg, m_dir.Path() + "/local/empty");
    // With 0 files the run still connects and makes "sysupdate", but ends with neither the
    // completion nor the failure message.
    EXPECT_EQ(dlg.FileTotal(), 0);
    Run(dlg);
    EXPECT_TRUE(fs::is_directory(Server("127.0.0.1", "sysupdate")));
    EXPECT_TRUE(m_ui.MessageTexts().empty());
    EXPECT_TRUE(dlg.DownloadEnabled()) << "a finished run gives Download back";
}

TEST_F(UpdateTest, AFileTheScaleRefusesCountsAsFailed)
{
    StartPeers({Ftp("127.0.0.1", {"sysupdate\\b"})}); // a folder in the way of the file b
    CDlgMV26Update dlg;
    Open(dlg, Tree());
    Run(dlg);
    // The count is of files dealt with, not of files delivered: a, b and c give 3/3 although b
    // failed. Failures are kept apart in FilesFailed().
    EXPECT_EQ(dlg.CountText(), "Update Files: 3/3");
    EXPECT_EQ(dlg.FilesFailed(), 1);
    // One refused file does not end the run: a and the sub-folder's c still arrive whole.
    EXPECT_EQ(ReadBytes(Server("127.0.0.1", "sysupdate\\a")), m_a);
    EXPECT_EQ(ReadBytes(Server("127.0.0.1", "sysupdate\\fonts\\c")), m_c);
    EXPECT_EQ(
        m_ui.MessageTexts(),
        (std::vector<std::string>{"Download failed! 1 of 3 files were not sent.\n Please download again."}));
    EXPECT_EQ(m_ui.Prompts().back().type, plat::MB_OK | plat::MB_ICONERROR);
}

TEST_F(UpdateTest, ASubFolderThatCannotBeConnectedCountsItsFilesAsFailed)
{
    // Logins: the first connection, the top folder; the sub-folder's is refused.
    StartPeers({Ftp("127.0.0.1", {}, "", 2)});
    // A second file in the sub-folder makes the total 4 (a, b, c, d). When the folder's login is
    // refused, c and d fail together without being tried one by one, which gives 2 of 4.
    Local("update/fonts/d", "d");
    CDlgMV26Update dlg;
    Open(dlg, Tree());
    EXPECT_EQ(dlg.FileTotal(), 4);
    Run(dlg);
    EXPECT_EQ(dlg.CountText(), "Update Files: 4/4");
    EXPECT_EQ(dlg.FilesFailed(), 2);
    EXPECT_TRUE(fs::exists(Server("127.0.0.1", "sysupdate\\a")));
    EXPECT_FALSE(fs::exists(Server("127.0.0.1", "sysupdate\\fonts\\c")));
    EXPECT_EQ(
        m_ui.MessageTexts(),
        (std::vector<std::string>{"Download failed! 2 of 4 files were not sent.\n Please download again."}));
}

TEST_F(UpdateTest, NoScaleAtTheAddressIsAConnectFailure)
{
    StartPeers({Ftp("127.0.0.1"), Silent("127.0.0.3")});
    // Short limit for the silent peer, which would otherwise hold the test for the default time.
    m_options.connectTimeoutMs = 300;
    // Nothing listens on the first address, and the second has a peer that stays silent. Both must
    // end in the same message.
    for (const std::string address : {"127.0.0.2", "127.0.0.3"}) {
        // Drops the prompts of the previous address; otherwise the second round would find two
        // messages.
        m_ui.Clear();
        CDlgMV26Update dlg;
        Open(dlg, Tree(), address);
        Run(dlg);
        EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{"Connect Fail!"})) << address;
        EXPECT_EQ(m_ui.Prompts().back().type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        EXPECT_TRUE(dlg.DownloadEnabled());
    }
}

TEST_F(UpdateTest, AnEmptyOrMalformedAddressPutsTheFocusThere)
{
    CDlgMV26Update dlg;
    // No peers are started here, because a refused address must stop the run before it begins.
    Open(dlg, Tree(), "");
    dlg.OnDownload();
    EXPECT_EQ(m_focus, 1);
    // 300 is above 255, the highest value of an address part. The next one has a valid address
    // followed by more text, so the whole text must be checked and not just its start.
    dlg.SetAddress("127.0.0.300");
    dlg.OnDownload();
    dlg.SetAddress("127.0.0.1; rm");
    dlg.OnDownload();
    // One focus call for each refused press: the empty address, the part out of range and the
    // trailing text.
    EXPECT_EQ(m_focus, 3);
    EXPECT_FALSE(dlg.Running());
    EXPECT_TRUE(m_ui.MessageTexts().empty());
}

TEST_F(UpdateTest, ClosingStopsTheWorkerAndClosesWhenItEnded)
{
    StartPeers({Silent("127.0.0.3")});
    m_options.connectTimeoutMs = 600000; // only the close ends the wait
    CDlgMV26Update dlg;
    Open(dlg, Tree(), "127.0.0.3");
    bool closed = false;
    dlg.GetHooks().close = [&] { closed = true; };
    dlg.OnDownload();
    dlg.OnDownload(); // refused while running
    // False means not yet: the worker is told to stop, and the close hook is called later, once it
    // has ended. With no run going, the same call returns true, as the last line checks.
    EXPECT_FALSE(dlg.OnClose());
    ASSERT_TRUE(RunUntil([&] { return closed; }));
    EXPECT_FALSE(dlg.Running());
    // A stopped run gets a message of its own, which counts what was sent and not what failed.
    EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{"Download stopped! 0 of 3 files were sent."}));
    EXPECT_TRUE(dlg.OnClose());
}

TEST_F(UpdateTest, AFileTheScaleStopsTakingFailsAfterTheResponseTimeOut)
{
    StartPeers({Stalling("127.0.0.4", {})});
    // The file a stops moving, so this limit of one second is what ends its transfer.
    m_options.responseTimeoutMs = 1000;
    Local("big/a", Bytes(kStallingSize, 6));
    Local("big/b", "b");
    CDlgMV26Update dlg;
    Open(dlg, m_dir.Path() + "/local/big", "127.0.0.4");
    dlg.OnDownload();
    ASSERT_TRUE(RunUntil([&] { return !dlg.Running(); })) << "a stalled transfer must not hold the run";
    // b is counted too, although the scale stalled on a: both are dealt with and both failed.
    EXPECT_EQ(dlg.CountText(), "Update Files: 2/2");
    ASSERT_EQ(m_ui.MessageTexts().size(), 1u);
    // rfind with position 0 tests only the start of the text, so the message may go on, for
    // example with a note on a partial file.
    EXPECT_EQ(m_ui.MessageTexts()[0].rfind("Download failed! 2 of 2 files were not sent.", 0), 0u)
        << m_ui.MessageTexts()[0];
}

// Files count at any depth and even when empty: a, x/y/z and x/b give 3. Folders do not count, a
// trailing slash changes nothing, and a missing folder gives 0 instead of an error.
TEST(UpdateCount, CountsFilesOfTheWholeTree)
{
    nvtest::TempFolder dir{"main"};
    dir.Write("u/a", "");
    dir.Write("u/x/y/z", "");
    dir.Write("u/x/b", "");
    std::filesystem::create_directories(dir.Path() + "/u/empty");
    EXPECT_EQ(CDlgMV26Update::CountFiles(dir.Path() + "/u"), 3);
    EXPECT_EQ(CDlgMV26Update::CountFiles(dir.Path() + "/u/"), 3);
    EXPECT_EQ(CDlgMV26Update::CountFiles(dir.Path() + "/none"), 0);
}

} // namespace

namespace {

// A scale that breaks off in the middle of an update file: what it kept of the file under its name
// is removed on a new connection (the folder's other files fail, as after any lost connection; a
// sub-folder has a connection of its own); a scale switched off midway keeps the part, and the end
// message names it.
TEST_F(UpdateTest, WhatAScaleKeptOfAFailedFileIsRemovedOrTheMessageSaysItMayRemain)
{
    // The last argument sets the two scales apart: with false the scale can be reached again after
    // the break, with true it is gone for good.
    StartPeers({Breaking("127.0.0.5", {}, false), Breaking("127.0.0.6", {}, true)});
    const std::string tree = Tree();
    const std::string big = Bytes(4u << 20, 12);
    // Replaces the 10000 bytes of a with 4 MiB (4 times 1048576), so that the break falls inside
    // the file.
    Local("update/a", big);
    struct Case {
        const char* address;
        bool removed;
        const char* message;
    };
    // On the first scale a breaks off and b is lost with the connection, while c goes over the
    // sub-folder's own: 2 of 3. On the second nothing can be reached after the break, so all 3
    // fail and the part of a cannot be removed.
    const Case cases[] = {
        {"127.0.0.5", true, "Download failed! 2 of 3 files were not sent.\n Please download again."},
        {"127.0.0.6", false,
         "Download failed! 3 of 3 files were not sent.\n Please download again.\nA partial file may remain "
         "on "
         "the scale: sysupdate\\a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        m_ui.Clear();
        CDlgMV26Update dlg;
        Open(dlg, tree, c.address);
        Run(dlg);
        EXPECT_EQ(m_ui.MessageTexts(), std::vector<std::string>{c.message});
        if (c.removed) {
            EXPECT_FALSE(fs::exists(Server(c.address, "sysupdate\\a")));
            EXPECT_FALSE(fs::exists(Server(c.address, "sysupdate\\b")));
            EXPECT_EQ(ReadBytes(Server(c.address, "sysupdate\\fonts\\c")), m_c);
        } else {
            // How much was kept depends on when the connection broke, so the test only asks for
            // less than the whole file.
            EXPECT_LT(ReadBytes(Server(c.address, "sysupdate\\a")).size(), big.size());
        }
    }
}

} // namespace
