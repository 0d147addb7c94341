// The movie dialog's core against FTP peers: one worker per checked scale, the row states, the
// count, the animation, and a batch that owns its workers until they end.
#include "main/ftp/DlgMovie.h"

#include "tests/main/ftp/FtpDialogFixture.h"

namespace {

using namespace ftptest;

// Runs the movie dialog's core, which sends one chosen file to several scales at once, and checks
// the row texts, the count and the files on the peers. A test opens the dialog with a list of
// scales, chooses a movie, checks rows and starts the batch with OnDownload. Results come back
// while RunUntil pumps, so rows and counts are final only when Running() is false. Most tests then
// read the statuses row by row; the last ones end the batch early, by closing or destroying the
// dialog.
class MovieTest : public FtpDialogTest {
protected:
    // OnInitDialog comes last, so that the list, the login, the options and the hook are in place
    // when it runs. With an empty list it is this step that shows a message.
    void Open(CDlgMovie& dlg, const std::vector<ScaleNetInfo>& scales)
    {
        dlg.SetScaleList(scales.data(), static_cast<int>(scales.size()));
        dlg.SetFtpLogin("zev", "wirmo735hpd");
        dlg.SetFtpOptions(m_options);
        dlg.GetHooks().changed = [this] { ++m_changes; };
        dlg.OnInitDialog();
    }
    // The path must be queued before OnBrowse, which takes it as the answer to its file prompt.
    void Choose(CDlgMovie& dlg, const std::string& path)
    {
        m_ui.QueuePath(path);
        dlg.OnBrowse();
    }
    // One entry for each row in list order. A row that took no part gives an empty string, so
    // positions match the list passed to Open.
    std::vector<std::string> Statuses(const CDlgMovie& dlg) const
    {
        std::vector<std::string> s;
        for (const auto& r : dlg.Scales().Rows())
            s.push_back(r.status);
        return s;
    }
    int m_changes = 0;
};

TEST_F(MovieTest, ThreeScalesOneSwitchedOff)
{
    StartPeers({Ftp("127.0.0.1", {"movie"}), Ftp("127.0.0.2", {"movie"})});
    const std::string movie = Bytes(400000, 7);
    const std::string path = Local("Clips/promo.avi", movie);
    CDlgMovie dlg;
    // No peer is started for the third address, so it stands for a scale that is switched off.
    Open(dlg, {Scale("127.0.0.1"), Scale("127.0.0.2"), Scale("127.0.0.3")});
    EXPECT_FALSE(dlg.DownloadEnabled());
    Choose(dlg, path);
    // Download is offered only once a movie has been chosen; a list of scales alone is not enough.
    EXPECT_TRUE(dlg.DownloadEnabled());
    EXPECT_EQ(dlg.MoviePath(), path);
    EXPECT_EQ(dlg.MovieName(), "promo.avi");
    dlg.OnColumnClickList(0); // check all
    dlg.OnDownload();
    EXPECT_TRUE(dlg.Running());
    EXPECT_TRUE(dlg.AnimationRunning());
    EXPECT_FALSE(dlg.DownloadEnabled()) << "no second batch while one runs";
    ASSERT_TRUE(RunUntil([&] { return !dlg.Running(); }));
    EXPECT_EQ(Statuses(dlg), (std::vector<std::string>{"Complete!", "Complete!", "Connect Fail!"}));
    // Finished scales are counted, whatever their result: two complete and one failed make 3/3.
    EXPECT_EQ(dlg.ProgressText(), "3/3");
    EXPECT_FALSE(dlg.AnimationRunning());
    EXPECT_TRUE(dlg.DownloadEnabled());
    EXPECT_EQ(ReadBytes(Server("127.0.0.1", "movie/promo.avi")), movie);
    EXPECT_EQ(ReadBytes(Server("127.0.0.2", "movie/promo.avi")), movie);
    // A batch that runs to its end shows no message box, even with a failed scale; the rows carry
    // the results.
    EXPECT_TRUE(m_ui.MessageTexts().empty());
}

TEST_F(MovieTest, AScaleWithoutTheMovieFolderFailsAndASilentOneCannotBeConnected)
{
    StartPeers({Ftp("127.0.0.1", {"movie"}), Ftp("127.0.0.2", {}), Silent("127.0.0.3")});
    m_options.connectTimeoutMs = 300; // the silent scale's limit
    const std::string path = Local("promo.avi", "movie");
    CDlgMovie dlg;
    Open(dlg, {Scale("127.0.0.1"), Scale("127.0.0.2"), Scale("127.0.0.3")});
    dlg.SetFtpOptions(m_options);
    Choose(dlg, path);
    dlg.OnColumnClickList(0);
    dlg.OnDownload();
    ASSERT_TRUE(RunUntil([&] { return !dlg.Running(); }));
    // The two failure texts differ: "Fail!" is a scale that was reached but did not get the movie,
    // "Connect Fail!" one that could not be reached in time.
    EXPECT_EQ(Statuses(dlg), (std::vector<std::string>{"Complete!", "Fail!", "Connect Fail!"}));
    EXPECT_EQ(dlg.ProgressText(), "3/3");
    // Without its movie folder the scale must get nothing; the file may not fall back to the
    // folder above.
    EXPECT_FALSE(std::filesystem::exists(Server("127.0.0.2", "promo.avi")));
}

TEST_F(MovieTest, TwoRowsWithOneAddressBothShowItsState)
{
    StartPeers({Ftp("127.0.0.1", {"movie"})});
    CDlgMovie dlg;
    Open(dlg, {Scale("127.0.0.1"), Scale("127.0.0.9"), Scale("127.0.0.1")});
    Choose(dlg, Local("a.avi", "a"));
    // Only the first row is checked, but the third has the same address.
    dlg.Scales().SetCheck(0, true);
    dlg.OnDownload();
    EXPECT_EQ(dlg.ScaleTotal(), 1);
    ASSERT_TRUE(RunUntil([&] { return !dlg.Running(); }));
    // The state is shown by address, not by row: the unchecked third row follows the first, and
    // the second stays empty. The total remains 1, since one checked scale means one download.
    EXPECT_EQ(Statuses(dlg), (std::vector<std::string>{"Complete!", "", "Complete!"}));
    EXPECT_EQ(dlg.ProgressText(), "1/1");
}

TEST_F(MovieTest, CheckAllTouchesScalesOfKindZeroOnly)
{
    CDlgMovie dlg;
    // The second argument is the kind. The scale of kind 1 is checked by hand below, so that a
    // check-all that touched it would show.
    Open(dlg, {Scale("127.0.0.1", 0), Scale("127.0.0.2", 1), Scale("127.0.0.3", 0)});
    dlg.Scales().SetCheck(1, true);
    dlg.OnColumnClickList(1); // another header: nothing
    EXPECT_FALSE(dlg.Scales().GetCheck(0));
    // The first click on the header checks the rows of kind 0, the next one clears them again. Row
    // 1 stays checked through both.
    dlg.OnColumnClickList(0);
    EXPECT_TRUE(dlg.Scales().GetCheck(0));
    EXPECT_TRUE(dlg.Scales().GetCheck(1));
    EXPECT_TRUE(dlg.Scales().GetCheck(2));
    dlg.OnColumnClickList(0);
    EXPECT_FALSE(dlg.Scales().GetCheck(0));
    EXPECT_TRUE(dlg.Scales().GetCheck(1)) << "kind 1 keeps its check";
    EXPECT_FALSE(dlg.Scales().GetCheck(2));
}

TEST_F(MovieTest, CaptionsComeFromTheCaptionFile)
{
    // The file gives only two of the four captions. The doubled backslash puts a backslash and a t
    // into the file, and the dialog turns that pair into a real tab.
    const std::string cap =
        m_dir.Write("main_CN.cap", "[MOVIE]\nMOVIE_FILE=Film:\nBUTTON_BROWE=Find\\t...\n");
    CDlgMovie dlg;
    // Set before Open, so that the file's path is known when OnInitDialog runs.
    dlg.SetCaptionFile(cap);
    Open(dlg, {Scale("127.0.0.1")});
    EXPECT_EQ(dlg.Caption(0), "Film:");
    // Captions 1 and 3 have no entry in the file and keep their built-in text.
    EXPECT_EQ(dlg.Caption(1), "Scale List:");
    EXPECT_EQ(dlg.Caption(2), "Find\t...");
    EXPECT_EQ(dlg.Caption(3), "Download");
}

TEST_F(MovieTest, AnEmptyListIsReportedAndTakesNoFile)
{
    CDlgMovie dlg;
    Open(dlg, {});
    EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{"Scale is not found!"}));
    EXPECT_EQ(m_ui.Prompts().at(0).caption, "Norvale");
    EXPECT_EQ(m_ui.Prompts().at(0).type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    // The file prompt still appears, as the recorded OpenFile entry shows, but with no scale in
    // the list the chosen path is dropped and Download stays disabled.
    Choose(dlg, Local("a.avi", "a"));
    EXPECT_FALSE(dlg.DownloadEnabled());
    EXPECT_EQ(dlg.MoviePath(), "");
    const auto prompts = m_ui.Prompts();
    EXPECT_EQ(prompts.back().kind, plat::FakeUi::Kind::OpenFile);
    // The filter is a row of label and pattern pairs, each part ended by a bar.
    EXPECT_EQ(prompts.back().filter, "AVI files (*.avi)|*.avi|All files (*.*)|*.*|");
    EXPECT_EQ(prompts.back().initialPath, "*.avi");
}

TEST_F(MovieTest, NothingCheckedAsksForAScale)
{
    CDlgMovie dlg;
    Open(dlg, {Scale("127.0.0.1")});
    Choose(dlg, Local("a.avi", "a"));
    dlg.OnDownload();
    // The check for a marked scale comes before any worker is started, so the test needs no peers.
    EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{"Check the model of scale!"}));
    EXPECT_FALSE(dlg.Running());
}

TEST_F(MovieTest, ClosingDuringABatchStopsItAndClosesWhenTheWorkersEnded)
{
    StartPeers({Ftp("127.0.0.1", {"movie"}), Silent("127.0.0.3")});
    m_options.connectTimeoutMs = 600000; // only the close ends the wait
    CDlgMovie dlg;
    Open(dlg, {Scale("127.0.0.1"), Scale("127.0.0.3")});
    dlg.SetFtpOptions(m_options);
    Choose(dlg, Local("a.avi", "a"));
    dlg.OnColumnClickList(0);
    bool closed = false;
    dlg.GetHooks().close = [&] { closed = true; };
    dlg.OnDownload();
    // Waits until the working scale is done before closing. Without this the message could say 0
    // or 1 of 2, depending on timing.
    ASSERT_TRUE(RunUntil([&] { return dlg.FinishedCount() == 1; }));
    EXPECT_TRUE(dlg.Running());
    dlg.OnDownload(); // refused: the batch still runs
    // A second batch would have started the counts afresh; the same 2 and 1 show that the call was
    // ignored.
    EXPECT_EQ(dlg.ScaleTotal(), 2);
    EXPECT_EQ(dlg.FinishedCount(), 1);
    // Refused for now: the dialog may not go away while workers run, so the close hook fires only
    // after the last one has ended.
    EXPECT_FALSE(dlg.OnClose());
    ASSERT_TRUE(RunUntil([&] { return closed; }));
    EXPECT_FALSE(dlg.Running());
    // A connection attempt cut off by the close is shown like one that failed.
    EXPECT_EQ(dlg.Scales().Rows()[1].status, "Connect Fail!");
    EXPECT_EQ(m_ui.MessageTexts(),
              (std::vector<std::string>{"Download stopped! 1 of 2 scales received the movie."}));
    EXPECT_TRUE(dlg.OnClose());
}

TEST_F(MovieTest, AScaleThatStopsTakingTheFileFailsAfterTheResponseTimeOut)
{
    StartPeers({Stalling("127.0.0.4", {"movie"}), Ftp("127.0.0.1", {"movie"})});
    m_options.responseTimeoutMs = 1000;
    CDlgMovie dlg;
    // The stalling scale is first in the list, yet the second completes, because a slow scale does
    // not hold up the others.
    Open(dlg, {Scale("127.0.0.4"), Scale("127.0.0.1")});
    const std::string movie = Bytes(kStallingSize, 3);
    Choose(dlg, Local("big.avi", movie));
    dlg.OnColumnClickList(0);
    dlg.OnDownload();
    ASSERT_TRUE(RunUntil([&] { return !dlg.Running(); })) << "a stalled transfer must not hold the batch";
    EXPECT_EQ(Statuses(dlg), (std::vector<std::string>{"Fail!", "Complete!"}));
    EXPECT_EQ(dlg.ProgressText(), "2/2");
    EXPECT_EQ(ReadBytes(Server("127.0.0.1", "movie/big.avi")), movie);
    // The empty file the stalled scale made under the movie's name was removed.
    EXPECT_FALSE(std::filesystem::exists(Server("127.0.0.4", "movie/big.avi")));
}

// A scale that breaks off in the middle of the movie: the part it kept under the movie's name is
// removed on a new connection; a scale switched off midway keeps its part, and its row says so.
TEST_F(MovieTest, WhatAScaleKeptOfAFailedMovieIsRemovedOrTheRowSaysItMayRemain)
{
    // Three outcomes in one batch: a break after which the scale can be reached again, a break
    // after which it cannot, and a normal scale that must not be affected by either.
    StartPeers({Breaking("127.0.0.5", {"movie"}, false), Breaking("127.0.0.6", {"movie"}, true),
                Ftp("127.0.0.1", {"movie"})});
    CDlgMovie dlg;
    Open(dlg, {Scale("127.0.0.5"), Scale("127.0.0.6"), Scale("127.0.0.1")});
    const std::string movie = Bytes(4u << 20, 7);
    // The name has a blank and a letter outside ASCII, and must come through unchanged in the
    // transfer, the removal and the row text.
    Choose(dlg, Local("rot äpfel.avi", movie));
    dlg.OnColumnClickList(0);
    dlg.OnDownload();
    ASSERT_TRUE(RunUntil([&] { return !dlg.Running(); }));
    EXPECT_EQ(Statuses(dlg), (std::vector<std::string>{
                                 "Fail!", "Fail! A partial file may remain: rot äpfel.avi", "Complete!"}));
    EXPECT_FALSE(std::filesystem::exists(Server("127.0.0.5", "movie/rot äpfel.avi")));
    EXPECT_LT(ReadBytes(Server("127.0.0.6", "movie/rot äpfel.avi")).size(), movie.size());
    EXPECT_EQ(ReadBytes(Server("127.0.0.1", "movie/rot äpfel.avi")), movie);
}

TEST_F(MovieTest, ClosingDuringAStalledTransferStopsItAndSaysWhatWasSent)
{
    StartPeers({Stalling("127.0.0.4", {"movie"})});
    m_options.responseTimeoutMs = 600000; // only the close ends the transfer
    CDlgMovie dlg;
    Open(dlg, {Scale("127.0.0.4")});
    Choose(dlg, Local("big.avi", Bytes(kStallingSize, 4)));
    dlg.OnColumnClickList(0);
    bool closed = false;
    dlg.GetHooks().close = [&] { closed = true; };
    dlg.OnDownload();
    // The scale has taken the STOR (the file exists) and stalls its data connection.
    ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(Server("127.0.0.4", "movie/big.avi")); }));
    EXPECT_FALSE(dlg.OnClose());
    ASSERT_TRUE(RunUntil([&] { return closed; })) << "the close must end the transfer";
    // Stopped in the middle: the file the scale made may remain, and the message says where.
    EXPECT_EQ(Statuses(dlg), (std::vector<std::string>{"Fail! A partial file may remain: big.avi"}));
    // The message names both the file and the scale, since the row text disappears with the
    // dialog.
    EXPECT_EQ(m_ui.MessageTexts(),
              (std::vector<std::string>{"Download stopped! 0 of 1 scales received the "
                                        "movie.\nA partial big.avi may remain on 127.0.0.4"}));
}

TEST_F(MovieTest, DestroyingTheDialogDuringABatchJoinsItsWorkers)
{
    StartPeers({Silent("127.0.0.3")});
    m_options.connectTimeoutMs = 600000;
    {
        CDlgMovie dlg;
        Open(dlg, {Scale("127.0.0.3"), Scale("127.0.0.3")});
        dlg.SetFtpOptions(m_options);
        Choose(dlg, Local("a.avi", "a"));
        dlg.OnColumnClickList(0);
        dlg.OnDownload();
        ASSERT_TRUE(dlg.Running());
    }                      // must return (the workers are stopped and joined) and leave nothing behind
    m_loop.RunUntilIdle(); // reports posted by the stopped workers find no dialog
}

} // namespace
