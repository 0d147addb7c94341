// The picture dialog's core against FTP peers: scales one after the other, pictures from several
// Browse rounds, the login folder join, and failures counted in the final message.
#include "main/ftp/DlgPicture.h"

#include "tests/main/ftp/FtpDialogFixture.h"

namespace {

using namespace ftptest;

// Checks the picture dialog's core, which works through the checked scales in list order and sends
// each of them the whole list of chosen pictures. A test opens the dialog, calls Choose once or
// more to fill that list, checks rows and runs the download. Each row then tells how its scale
// fared, while one message at the end sums up the run with one of the two texts below. A run ended
// by closing the dialog has a message of its own, which counts the scales served.
const char* const kDone = "PLU Picture Download Complete!";
// Used for each kind of failure alike: no connection, no picture folder, or a single picture that
// did not arrive.
const char* const kSomeFailed = "Some Scale Failed!\n Please Check PLU Picture.";

// The helpers are meant to be called in the order Open, Choose, Run, with the rows checked in
// between.
class PictureTest : public FtpDialogTest {
protected:
    void Open(CDlgPicture& dlg, const std::vector<ScaleNetInfo>& scales)
    {
        dlg.SetScaleList(scales.data(), static_cast<int>(scales.size()));
        dlg.SetFtpLogin("zev", "wirmo735hpd");
        dlg.SetFtpOptions(m_options);
        // Goes through all rows at each change and keeps a pair of address and text the first time
        // it is seen. Repeated changes with the same text add nothing, so m_shown holds the order
        // of the states and not how often they were shown.
        dlg.GetHooks().changed = [this, &dlg] {
            // The row texts in the order they were shown.
            for (const auto& r : dlg.Scales().Rows())
                if (!r.status.empty() && (m_shown.empty() || m_shown.back() != r.ip + " " + r.status))
                    if (std::find(m_shown.begin(), m_shown.end(), r.ip + " " + r.status) == m_shown.end())
                        m_shown.push_back(r.ip + " " + r.status);
        };
        dlg.OnInitDialog();
    }
    // All the paths together answer one prompt, as when several files are marked in a single
    // dialog. Calling it again is a second round.
    void Choose(CDlgPicture& dlg, std::vector<std::string> paths)
    {
        m_ui.QueuePaths(std::move(paths));
        dlg.OnBrowse();
    }
    // Also fits a run that is over at once, because the condition is then already true. A failed
    // ASSERT leaves only this helper.
    void Run(CDlgPicture& dlg)
    {
        dlg.OnDownload();
        ASSERT_TRUE(RunUntil([&] { return !dlg.Running(); }));
    }
    // Texts in list order, with an empty string for a row that was not part of the run.
    std::vector<std::string> Statuses(const CDlgPicture& dlg) const
    {
        std::vector<std::string> s;
        for (const auto& r : dlg.Scales().Rows())
            s.push_back(r.status);
        return s;
    }
    std::vector<std::string> m_shown;
};

TEST_F(PictureTest, PicturesFromTwoBrowseRoundsReachEveryScaleAndAnAbsentScaleCountsAsFailed)
{
    StartPeers({Ftp("127.0.0.1", {"picture"}), Ftp("127.0.0.2", {"picture"})});
    const std::string a = Bytes(50000, 1), b = Bytes(30000, 2), c = Bytes(20000, 3);
    const std::string pa = Local("Pics/a.jpg", a), pb = Local("Pics/b.jpg", b);
    const std::string pc = Local("More/c.jpg", c);
    // A same-named file in the later folder must not be sent in place of the first one.
    Local("More/a.jpg", "wrong picture");
    CDlgPicture dlg;
    Open(dlg, {Scale("127.0.0.1"), Scale("127.0.0.2"), Scale("127.0.0.3")});
    Choose(dlg, {pa, pb});
    EXPECT_TRUE(dlg.DownloadEnabled());
    Choose(dlg, {pc});
    // The path shown is the one from the latest round, while the list keeps the pictures of both:
    // 2 and 1 make 3, in the order they were chosen.
    EXPECT_EQ(dlg.PickedPath(), pc);
    ASSERT_EQ(dlg.Pictures().size(), 3u);
    EXPECT_EQ(dlg.Pictures()[0].name, "a.jpg");
    EXPECT_EQ(dlg.Pictures()[2].name, "c.jpg");
    dlg.OnColumnClickList(0);
    Run(dlg);
    EXPECT_EQ(Statuses(dlg), (std::vector<std::string>{"Complete", "Complete", "Connect Fail!"}));
    // The order proves that the scales are served one after the other: the second starts only when
    // the first is complete. The third never shows "Downloading...", because that text comes only
    // after a connection.
    EXPECT_EQ(m_shown, (std::vector<std::string>{"127.0.0.1 Downloading...", "127.0.0.1 Complete",
                                                 "127.0.0.2 Downloading...", "127.0.0.2 Complete",
                                                 "127.0.0.3 Connect Fail!"}));
    for (const std::string host : {"127.0.0.1", "127.0.0.2"}) {
        EXPECT_EQ(ReadBytes(Server(host, "picture/a.jpg")), a) << host;
        EXPECT_EQ(ReadBytes(Server(host, "picture/b.jpg")), b) << host;
        EXPECT_EQ(ReadBytes(Server(host, "picture/c.jpg")), c) << host;
    }
    // Counts scales, not pictures: one absent scale is 1, although three pictures did not reach
    // it.
    EXPECT_EQ(dlg.FailedCount(), 1);
    EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{kSomeFailed}));
    EXPECT_EQ(m_ui.Prompts().back().type, plat::MB_OK | plat::MB_ICONERROR);
    EXPECT_EQ(m_ui.Prompts().back().caption, "Norvale");
}

TEST_F(PictureTest, AllScalesReachedEndsWithTheCompletionMessage)
{
    StartPeers({Ftp("127.0.0.1", {"picture"}), Ftp("127.0.0.2", {"picture"})});
    CDlgPicture dlg;
    Open(dlg, {Scale("127.0.0.1"), Scale("127.0.0.2")});
    Choose(dlg, {Local("Pics/a.jpg", "a"), Local("Pics/b.jpg", "b")});
    dlg.OnColumnClickList(0);
    Run(dlg);
    EXPECT_EQ(Statuses(dlg), (std::vector<std::string>{"Complete", "Complete"}));
    EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{kDone}));
    EXPECT_EQ(m_ui.Prompts().back().type, plat::MB_OK | plat::MB_ICONINFORMATION);
    // With scales in the list Open shows no message, so the first recorded prompt is the file
    // choice.
    const auto browse = m_ui.Prompts().front();
    EXPECT_EQ(browse.kind, plat::FakeUi::Kind::OpenFiles);
    EXPECT_EQ(browse.filter, "jpg files (*.jpg)|*.jpg|");
}

TEST_F(PictureTest, AMissingLocalPictureFailsEveryScaleButTheOthersStillArrive)
{
    StartPeers({Ftp("127.0.0.1", {"picture"}), Ftp("127.0.0.2", {"picture"})});
    CDlgPicture dlg;
    Open(dlg, {Scale("127.0.0.1"), Scale("127.0.0.2")});
    const std::string gone = Local("Pics/gone.jpg", "x");
    // The picture to be lost stands between two good ones, so b.jpg arriving shows that the
    // sending goes on after the failure.
    Choose(dlg, {Local("Pics/a.jpg", "a"), gone, Local("Pics/b.jpg", "b")});
    // Removed only after the choice, so the list still holds a path that can no longer be read
    // when the run starts.
    std::filesystem::remove(gone);
    dlg.OnColumnClickList(0);
    Run(dlg);
    EXPECT_EQ(Statuses(dlg), (std::vector<std::string>{"Fail", "Fail"}));
    for (const std::string host : {"127.0.0.1", "127.0.0.2"}) {
        EXPECT_EQ(ReadBytes(Server(host, "picture/a.jpg")), "a");
        EXPECT_EQ(ReadBytes(Server(host, "picture/b.jpg")), "b");
        // A picture that cannot be read must not leave an empty file on the scale either.
        EXPECT_FALSE(std::filesystem::exists(Server(host, "picture/gone.jpg")));
    }
    EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{kSomeFailed}));
}

TEST_F(PictureTest, ThePictureFolderIsJoinedToTheLoginFolderAndAMissingOneFailsTheScale)
{
    // Scale 1 logs in to /home/zev, which has a picture folder; scale 2 has none.
    StartPeers({Ftp("127.0.0.1", {"home/zev/picture"}, "/home/zev"), Ftp("127.0.0.2", {}, "/home/zev")});
    CDlgPicture dlg;
    Open(dlg, {Scale("127.0.0.1"), Scale("127.0.0.2")});
    Choose(dlg, {Local("Pics/a.jpg", "a")});
    dlg.OnColumnClickList(0);
    Run(dlg);
    EXPECT_EQ(Statuses(dlg), (std::vector<std::string>{"Complete", "Fail"}));
    EXPECT_EQ(ReadBytes(Server("127.0.0.1", "home/zev/picture/a.jpg")), "a");
    // Nothing lands in the login folder of the scale without the folder.
    EXPECT_FALSE(std::filesystem::exists(Server("127.0.0.2", "home/zev/a.jpg")));
    // This name would come from joining the two parts without a separator.
    EXPECT_FALSE(std::filesystem::exists(Server("127.0.0.2", "home/zevpicture")));
    EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{kSomeFailed}));
}

// A separator is added only where one is missing, and a final slash or backslash both count as
// one. An empty login folder gives the relative name "picture", not "/picture", which would point
// to the root.
TEST(PictureFolder, JoinsWithOneSeparator)
{
    EXPECT_EQ(CDlgPicture::PictureFolder("/"), "/picture");
    EXPECT_EQ(CDlgPicture::PictureFolder("/home/zev"), "/home/zev/picture");
    EXPECT_EQ(CDlgPicture::PictureFolder("/home/zev/"), "/home/zev/picture");
    EXPECT_EQ(CDlgPicture::PictureFolder("C:\\ftp\\"), "C:\\ftp\\picture");
    EXPECT_EQ(CDlgPicture::PictureFolder(""), "picture");
}

TEST_F(PictureTest, TrailingBlanksOfANameAreNotSent)
{
    StartPeers({Ftp("127.0.0.1", {"picture"})});
    CDlgPicture dlg;
    Open(dlg, {Scale("127.0.0.1")});
    const std::string path = Local("Pics/a.jpg", "a");
    // The two blanks belong to the chosen path only; the file on disk has none.
    Choose(dlg, {path + "  "});
    ASSERT_EQ(dlg.Pictures().size(), 1u);
    // The list keeps the name as it was chosen. The blanks go when the picture is sent, and the
    // local file is found all the same.
    EXPECT_EQ(dlg.Pictures()[0].name, "a.jpg  ");
    dlg.Scales().SetCheck(0, true);
    Run(dlg);
    EXPECT_EQ(Statuses(dlg), (std::vector<std::string>{"Complete"}));
    EXPECT_EQ(ReadBytes(Server("127.0.0.1", "picture/a.jpg")), "a");
}

TEST_F(PictureTest, ANameThatIsNotAPlainFileNameIsNotSent)
{
    // A backslash leaves the picture folder on a scale that takes it as a folder separator.
    StartPeers({Ftp("127.0.0.1", {"picture"})});
    CDlgPicture dlg;
    Open(dlg, {Scale("127.0.0.1")});
    // Here a backslash is an ordinary character in a file name, so this makes one file inside Pics
    // with an odd name, not a file two folders up.
    Choose(dlg, {Local("Pics/a.jpg", "a"), Local("Pics/..\\..\\b.jpg", "b")});
    dlg.Scales().SetCheck(0, true);
    Run(dlg);
    // The refused name makes the scale count as failed, but the good picture before it is still
    // delivered.
    EXPECT_EQ(Statuses(dlg), (std::vector<std::string>{"Fail"}));
    EXPECT_EQ(ReadBytes(Server("127.0.0.1", "picture/a.jpg")), "a");
    EXPECT_FALSE(std::filesystem::exists(Server("127.0.0.1", "picture/..\\..\\b.jpg")));
}

TEST_F(PictureTest, NothingCheckedContactsNoScale)
{
    CDlgPicture dlg;
    Open(dlg, {Scale("127.0.0.1")});
    Choose(dlg, {Local("Pics/a.jpg", "a")});
    // No peer is running, so an attempt to connect would leave a text in the row. It stays empty.
    Run(dlg);
    EXPECT_EQ(Statuses(dlg), (std::vector<std::string>{""}));
    // With no scale checked there is no failure to count, and the run ends with the completion
    // message.
    EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{kDone}));
}

TEST_F(PictureTest, AnEmptyListIsReportedAndBrowseTakesNothing)
{
    CDlgPicture dlg;
    Open(dlg, {});
    EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{"Scale is not found!"}));
    // The paths are offered, but without scales the dialog keeps none of them, so the picture list
    // stays empty and Download disabled.
    Choose(dlg, {Local("Pics/a.jpg", "a")});
    EXPECT_FALSE(dlg.DownloadEnabled());
    EXPECT_TRUE(dlg.Pictures().empty());
}

TEST_F(PictureTest, NoReentryWhileRunningAndClosingStopsTheRun)
{
    StartPeers({Silent("127.0.0.3"), Ftp("127.0.0.1", {"picture"})});
    m_options.connectTimeoutMs = 600000; // only the close ends the wait
    CDlgPicture dlg;
    // The silent scale comes first. As scales are served in turn, the working one cannot be
    // reached before the close.
    Open(dlg, {Scale("127.0.0.3"), Scale("127.0.0.1")});
    Choose(dlg, {Local("Pics/a.jpg", "a")});
    dlg.OnColumnClickList(0);
    bool closed = false;
    dlg.GetHooks().close = [&] { closed = true; };
    dlg.OnDownload();
    EXPECT_TRUE(dlg.Running());
    EXPECT_FALSE(dlg.BrowseEnabled());
    EXPECT_FALSE(dlg.DownloadEnabled());
    // The paths are queued, but Browse is disabled during a run, so the list the worker is sending
    // stays as it was.
    Choose(dlg, {Local("Pics/b.jpg", "b")}); // refused while running
    EXPECT_EQ(dlg.Pictures().size(), 1u);
    dlg.OnDownload(); // refused while running
    // Returns false because the worker has yet to end; the close hook reports later that the
    // dialog may go.
    EXPECT_FALSE(dlg.OnClose());
    ASSERT_TRUE(RunUntil([&] { return closed; }));
    EXPECT_FALSE(dlg.Running());
    // The run stopped before the second scale, and says what was delivered.
    EXPECT_FALSE(std::filesystem::exists(Server("127.0.0.1", "picture/a.jpg")));
    // Neither of the two texts above is used here: a stopped run tells how many of the checked
    // scales were served.
    EXPECT_EQ(m_ui.MessageTexts(),
              (std::vector<std::string>{"Download stopped! 0 of 2 scales received the pictures."}));
}

TEST_F(PictureTest, ClosingDuringAStalledPictureStopsItAndSaysWhatWasSent)
{
    StartPeers({Stalling("127.0.0.4", {"picture"})});
    m_options.responseTimeoutMs = 600000; // only the close ends the transfer
    CDlgPicture dlg;
    Open(dlg, {Scale("127.0.0.4")});
    Choose(dlg, {Local("Pics/big.jpg", Bytes(kStallingSize, 5))});
    dlg.OnColumnClickList(0);
    bool closed = false;
    dlg.GetHooks().close = [&] { closed = true; };
    dlg.OnDownload();
    // Waits for the file on the peer, so that the close falls into the transfer and not into the
    // connecting.
    ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(Server("127.0.0.4", "picture/big.jpg")); }));
    EXPECT_FALSE(dlg.OnClose());
    ASSERT_TRUE(RunUntil([&] { return closed; })) << "the close must end the transfer";
    // Stopped in the middle: the file the scale made may remain, and the message says where.
    EXPECT_EQ(dlg.Scales().Rows()[0].status, "Fail! A partial file may remain: big.jpg");
    EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{"Download stopped! 0 of 1 scales received the "
                                                             "pictures.\nA partial file may remain on "
                                                             "127.0.0.4: big.jpg"}));
}

// A picture the scale breaks off in the middle of: what the scale kept of it under its name is
// removed on a new connection (the pictures after it are not sent, as after any lost connection);
// a scale switched off midway keeps its part, and its row names the picture that may remain. (A stalled
// picture is removed the same way: the movie dialog's test.)
TEST_F(PictureTest, WhatAScaleKeptOfAFailedPictureIsRemovedOrTheRowSaysItMayRemain)
{
    StartPeers({Breaking("127.0.0.5", {"picture"}, false), Breaking("127.0.0.6", {"picture"}, true)});
    CDlgPicture dlg;
    Open(dlg, {Scale("127.0.0.5"), Scale("127.0.0.6")});
    const std::string big = Bytes(4u << 20, 8);
    // The large picture goes first, so the break comes before small.jpg has had its turn.
    Choose(dlg, {Local("Pics/rot äpfel.jpg", big), Local("Pics/small.jpg", "small")});
    dlg.OnColumnClickList(0);
    Run(dlg);
    EXPECT_EQ(Statuses(dlg),
              (std::vector<std::string>{"Fail", "Fail! A partial file may remain: rot äpfel.jpg"}));
    EXPECT_FALSE(std::filesystem::exists(Server("127.0.0.5", "picture/rot äpfel.jpg")));
    // The new connection serves only to remove the part. The run does not use it to send the rest.
    EXPECT_FALSE(std::filesystem::exists(Server("127.0.0.5", "picture/small.jpg")));
    EXPECT_LT(ReadBytes(Server("127.0.0.6", "picture/rot äpfel.jpg")).size(), big.size());
    // A run that reaches its end keeps to the plain failure text. Only the row tells of the part
    // that may remain, unlike a run stopped by closing.
    EXPECT_EQ(m_ui.MessageTexts(), std::vector<std::string>{kSomeFailed});
}

} // namespace
