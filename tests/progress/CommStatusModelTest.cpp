// The status dialog's model: its start and notices to the owner, the list and one-bar layouts, the
// failure texts, the row bar steps and the upload estimate; the percent window.
#include "common/progress/CommStatusModel.h"

#include "platform/FakeUi.h"

#include <gtest/gtest.h>

namespace {

// Builds one progress record. The defaults describe a one-bar run, where no scale is named; list
// tests pass the address and number given to AddScale, so that the record finds its row. What the
// value means depends on the code and window: the PLU of a failure, the running number of an
// upload, or the percentage in the percent window.
CommStatusRecord Rec(int code, const char* ip = nullptr, int scaleNo = 0, int value = 0, int dept = 0,
                     int kind = 0)
{
    CommStatusRecord r;
    r.nCode = code;
    r.lpszAddress = ip;
    r.nScaleNo = scaleNo;
    r.nValue = value;
    r.nDept = dept;
    r.nKind = kind;
    return r;
}

TEST(CommStatusModelTest, TheDialogAnnouncesItselfThenStartsAndCancelEndsEvenAfterTheEnd)
{
    CCommStatusModel m;
    std::vector<int> notices;
    // Starts as null, so the later comparison with &m holds only if the callback really handed the
    // model over.
    ICommProgressSink* announced = nullptr;
    m.SetOwner([&](int n, ICommProgressSink* d) {
        notices.push_back(n);
        if (n == COMM_NOTIFY_WINDOW)
            announced = d;
    });
    // Scales are added before Start, because the layout depends on them: with a scale present the
    // model uses the list, and the tests that start without one get kOneBar.
    m.AddScale("10.0.0.1", 1);
    m.Start(COMM_MODE_DOWNLOAD, 3, 1);
    EXPECT_EQ(notices, (std::vector<int>{10, 1}));
    EXPECT_EQ(announced, &m);
    EXPECT_EQ(m.GetLayout(), CCommStatusModel::kList);
    EXPECT_EQ(m.Title(), "PLU Download");
    // On the list the counter counts scales, not items: one scale and three items give "0/1", not
    // "0/3".
    EXPECT_EQ(m.Counter(), "0/1");
    // The end record of the only scale ends the whole run, even though none of its three items was
    // reported as a step.
    m.OnProgress(1, Rec(101, "10.0.0.1", 1));
    EXPECT_EQ(m.Status(), "[ Download Complete! ]");
    EXPECT_EQ(m.Button(), "Exit");
    m.Cancel();
    EXPECT_EQ(notices.back(), 9);
    EXPECT_TRUE(m.IsClosed());
}

TEST(CommStatusModelTest, ThreeScalesOneFailingEndInFailWithTwoOfThree)
{
    CCommStatusModel m;
    for (int i = 1; i <= 3; ++i)
        m.AddScale("10.0.0." + std::to_string(i), i);
    m.Start(COMM_MODE_DOWNLOAD, 5, 1);
    m.OnProgress(1, Rec(101, "10.0.0.1", 1));
    // The value 44 and department 1 of the failure record end up in the row text, "Fail - Dept:1,
    // PLU:44".
    m.OnProgress(1, Rec(103, "10.0.0.2", 2, 44, 1));
    EXPECT_EQ(m.Button(), "Cancel") << "the third scale still runs";
    m.OnProgress(1, Rec(101, "10.0.0.3", 3));
    EXPECT_EQ(m.Status(), "[ FAIL! ]");
    // Only completed scales count here. All three have ended, but the failed one is left out,
    // hence 2 of 3.
    EXPECT_EQ(m.Counter(), "2/3");
    EXPECT_TRUE(m.Rows()[1].failed);
    EXPECT_EQ(m.Rows()[1].count, "Fail - Dept:1, PLU:44");
    EXPECT_EQ(m.Rows()[0].count, "Complete");
}

// A scale that fails while others still run fails its own row only: the dialog keeps its running
// status and its Cancel button until every scale has ended, and then shows how the run ended.
TEST(CommStatusModelTest, AFailedScaleLeavesTheDialogRunningUntilEveryScaleHasEnded)
{
    struct Case {
        int mode, failCode;
        const char* running;
        const char* complete;
    } cases[] = {
        {COMM_MODE_DOWNLOAD, COMM_CODE_FAILED, "[ Downloading . . . ]", "[ Download Complete! ]"},
        {COMM_MODE_DOWNLOAD, COMM_CODE_NOT_SENT, "[ Downloading . . . ]", "[ Download Complete! ]"},
        {COMM_MODE_DOWNLOAD, COMM_CODE_SCALE_FULL, "[ Downloading . . . ]", "[ Download Complete! ]"},
        {COMM_MODE_FTP_DOWNLOAD, COMM_CODE_FTP_CONNECT_FAILED, "[ Downloading . . . ]",
         "[ Download Complete! ]"},
        {COMM_MODE_DELETE, COMM_CODE_BUSY, "[ Delete . . . ]", "[ Delete Complete! ]"},
        {COMM_MODE_DELETE_ALL, COMM_CODE_FAILED, "[ Delete . . . ]", "[ Delete Complete! ]"},
    };
    for (const Case& c : cases) {
        // The surviving scale ends once with success and once with failure. Both must give FAIL,
        // so a late success may not hide the earlier failure of the other scale.
        for (const bool otherFails : {false, true}) {
            CCommStatusModel m;
            m.AddScale("10.0.0.1", 1);
            m.AddScale("10.0.0.2", 2);
            m.Start(c.mode, 300, 1);
            m.OnProgress(c.mode, Rec(COMM_CODE_STEP, "10.0.0.1", 1));
            m.OnProgress(c.mode, Rec(c.failCode, "10.0.0.2", 2, 7, 1));
            EXPECT_TRUE(m.Rows()[1].failed) << c.mode << "/" << c.failCode;
            EXPECT_EQ(m.Status(), c.running) << c.mode << "/" << c.failCode;
            EXPECT_EQ(m.Button(), "Cancel") << c.mode << "/" << c.failCode;
            // A second step after the other scale's failure: the row goes from 1/300 to 2/300,
            // which shows that the surviving scale is still being counted.
            m.OnProgress(c.mode, Rec(COMM_CODE_STEP, "10.0.0.1", 1));
            // A delete of all items has no item count to show.
            EXPECT_EQ(m.Rows()[0].count, c.mode == COMM_MODE_DELETE_ALL ? "" : "2/300")
                << c.mode << "/" << c.failCode;
            EXPECT_EQ(m.Status(), c.running) << c.mode << "/" << c.failCode;
            m.OnProgress(c.mode, Rec(otherFails ? COMM_CODE_FAILED : COMM_CODE_DONE, "10.0.0.1", 1));
            EXPECT_EQ(m.Status(), "[ FAIL! ]") << c.mode << "/" << c.failCode << " " << otherFails;
            EXPECT_EQ(m.Button(), "Exit") << c.mode << "/" << c.failCode;
        }
    }
    // Every scale done: the normal end.
    for (const Case& c : cases) {
        CCommStatusModel m;
        m.AddScale("10.0.0.1", 1);
        m.AddScale("10.0.0.2", 2);
        m.Start(c.mode, 3, 1);
        // The scale added last finishes first, so the end of the run cannot depend on the order in
        // which the scales were added.
        m.OnProgress(c.mode, Rec(COMM_CODE_DONE, "10.0.0.2", 2));
        EXPECT_EQ(m.Status(), c.running) << c.mode;
        EXPECT_EQ(m.Button(), "Cancel") << c.mode;
        m.OnProgress(c.mode, Rec(COMM_CODE_DONE, "10.0.0.1", 1));
        EXPECT_EQ(m.Status(), c.complete) << c.mode;
        EXPECT_EQ(m.Button(), "Exit") << c.mode;
    }
}

// Cancel while scales still run: the owner stops them all (9), and the end message names each scale
// that was cut short with its count; a dialog whose scales have all ended says nothing more.
TEST(CommStatusModelTest, CancelWhileScalesRunNamesEachScaleCutShortWithItsCount)
{
    plat::ScopedFakeUi ui;
    CCommStatusModel m;
    std::vector<int> notices;
    // 99 is a value the callback would not deliver here. If the end notice never came, the check
    // for 0 prompts below would fail instead of passing by accident.
    std::size_t promptsAtNine = 99;
    m.SetOwner([&](int n, ICommProgressSink*) {
        notices.push_back(n);
        // The number of prompts is taken inside the callback, since after Cancel returns it is no
        // longer visible whether the notice or the message came first.
        if (n == COMM_NOTIFY_END)
            promptsAtNine = ui.Prompts().size();
    });
    for (int i = 1; i <= 3; ++i)
        m.AddScale("10.0.0." + std::to_string(i), i);
    m.Start(COMM_MODE_DOWNLOAD, 300, 1);
    // 122 steps for the first scale and none for the third give the two counts in the message,
    // 122/300 and 0/300.
    for (int i = 0; i < 122; ++i)
        m.OnProgress(1, Rec(COMM_CODE_STEP, "10.0.0.1", 1));
    // A failed scale has ended, so the cancel message must not list it although it never
    // completed.
    m.OnProgress(1, Rec(COMM_CODE_FAILED, "10.0.0.2", 2, 5, 1));
    m.Cancel();
    EXPECT_EQ(notices.back(), COMM_NOTIFY_END);
    EXPECT_EQ(promptsAtNine, 0u) << "the scales are stopped before the message";
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0], "The transfer was cancelled before these scales had ended:\n"
                                    "10.0.0.1 (ID 1): 122/300\n"
                                    "10.0.0.3 (ID 3): 0/300");
    EXPECT_TRUE(m.IsClosed());

    // The same on one bar (RS-232): the one scale with its count.
    ui.Clear();
    // No AddScale call, so there is no row or address to name. The message uses the singular and
    // takes its count from the single bar.
    CCommStatusModel one;
    one.Start(COMM_MODE_DELETE, 4, 3);
    one.OnProgress(3, Rec(COMM_CODE_STEP));
    one.Cancel();
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0], "The transfer was cancelled before the scale had ended: 1/4");

    // Nothing left running: no message.
    ui.Clear();
    CCommStatusModel ended;
    ended.AddScale("10.0.0.1", 1);
    ended.AddScale("10.0.0.2", 2);
    ended.Start(COMM_MODE_DOWNLOAD, 3, 1);
    ended.OnProgress(1, Rec(COMM_CODE_DONE, "10.0.0.1", 1));
    // One success and one failure: both count as ended, so Cancel has nothing to report.
    ended.OnProgress(1, Rec(COMM_CODE_FAILED, "10.0.0.2", 2));
    ended.Cancel();
    CCommStatusModel oneEnded;
    oneEnded.Start(COMM_MODE_DOWNLOAD, 4, 3);
    oneEnded.OnProgress(1, Rec(COMM_CODE_DONE));
    oneEnded.Cancel();
    EXPECT_TRUE(ui.MessageTexts().empty());
}

// A delete of all items has no item count: its rows, its counter and the message of a Cancel while
// it runs name the scales without a count, on the list and on one bar.
TEST(CommStatusModelTest, ADeleteOfAllItemsShowsNoCount)
{
    plat::ScopedFakeUi ui;
    CCommStatusModel m;
    m.AddScale("10.0.0.1", 1);
    m.AddScale("10.0.0.2", 2);
    // The total is 0 in this mode. The counter stays empty as well, although the list otherwise
    // shows completed scales against all scales.
    m.Start(COMM_MODE_DELETE_ALL, 0, 1);
    EXPECT_EQ(m.Counter(), "");
    for (const CommStatusRow& row : m.Rows())
        EXPECT_EQ(row.count, "") << row.ip;
    m.OnProgress(COMM_MODE_DELETE_ALL, Rec(COMM_CODE_START, "10.0.0.1", 1, 0));
    m.OnProgress(COMM_MODE_DELETE_ALL, Rec(COMM_CODE_STEP, "10.0.0.1", 1));
    // The end still puts "Complete" in the row; only counts are suppressed. Having ended, this
    // scale is also missing from the cancel message.
    m.OnProgress(COMM_MODE_DELETE_ALL, Rec(COMM_CODE_DONE, "10.0.0.2", 2));
    EXPECT_EQ(m.Rows()[0].count, "");
    EXPECT_EQ(m.Rows()[1].count, "Complete");
    EXPECT_EQ(m.Counter(), "");
    m.Cancel();
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0], "The transfer was cancelled before these scales had ended:\n"
                                    "10.0.0.1 (ID 1)");

    // Clears the earlier message, so that the size check below counts only what the one-bar model
    // shows.
    ui.Clear();
    CCommStatusModel one;
    one.Start(COMM_MODE_DELETE_ALL, 0, 3);
    one.OnProgress(COMM_MODE_DELETE_ALL, Rec(COMM_CODE_START, nullptr, 0, 0, 0, 41));
    EXPECT_EQ(one.Counter(), "");
    one.OnProgress(COMM_MODE_DELETE_ALL, Rec(COMM_CODE_STEP, nullptr, 0, 0, 0, 41));
    EXPECT_EQ(one.Counter(), "");
    one.Cancel();
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0], "The transfer was cancelled before the scale had ended.");
}

TEST(CommStatusModelTest, FailureTextsOfTheRows)
{
    // Code 153 puts its FTP text in front of the ordinary item failure, while 151, 154 and 156
    // name no item. In mode 4 the row says only "Fail" although the record carries value 1 and
    // department 1; mode 3 names both for the same code.
    struct Case {
        int mode, code, value;
        const char* expected;
    } cases[] = {
        {1, 201, 7, "Full (Direct Ing) - PLU:7"},
        {1, 203, 8, "PLU Full - PLU:8"},
        {1, 151, 0, "FTP Connect fail!"},
        {1, 154, 0, "Fail! (Is being processed.)"},
        {1, 153, 9, "FTP Fail! Fail - Dept:1, PLU:9"},
        {1, 156, 0, "FTP Fail! A partial file may remain on the scale"},
        {4, 103, 1, "Fail"},
        {3, 103, 5, "Fail - Dept:1, PLU:5"},
    };
    for (const Case& c : cases) {
        CCommStatusModel m;
        m.AddScale("10.0.0.1", 1);
        m.Start(c.mode, 10, 1);
        m.OnProgress(c.mode, Rec(c.code, "10.0.0.1", 1, c.value, 1));
        EXPECT_EQ(m.Rows()[0].count, c.expected) << c.code;
        EXPECT_TRUE(m.Rows()[0].failed);
    }
    // A failure that names no item (a scale that could not be reached before any item went out).
    CCommStatusModel m;
    m.AddScale("10.0.0.1", 1);
    m.Start(COMM_MODE_DOWNLOAD, 10, 1);
    // With value and department both 0 there is no item to name, so the text stops after "Fail"
    // rather than showing "Dept:0, PLU:0".
    m.OnProgress(1, Rec(COMM_CODE_FAILED, "10.0.0.1", 1, 0, 0));
    EXPECT_EQ(m.Rows()[0].count, "Fail");
}

TEST(CommStatusModelTest, ARowOf250MovesItsBarEveryTenthItem)
{
    CCommStatusModel m;
    m.AddScale("10.0.0.1", 1);
    m.Start(COMM_MODE_DOWNLOAD, 250, 1);
    std::vector<int> bars;
    for (int i = 1; i <= 250; ++i) {
        m.OnProgress(1, Rec(102, "10.0.0.1", 1));
        // Samples on both sides of a bar step: 9 items leave the bar at 0, 10 and 11 put it at 10,
        // and 249 leaves it at 240.
        if (i == 9 || i == 10 || i == 11 || i == 249)
            bars.push_back(m.Rows()[0].bar);
        // The count text follows each item even while the bar waits for its next step.
        if (i == 249) {
            EXPECT_EQ(m.Rows()[0].count, "249/250");
        }
    }
    EXPECT_EQ(bars, (std::vector<int>{0, 10, 10, 240}));
    // The 250th step alone fills the bar and completes the row; no end record was sent.
    EXPECT_EQ(m.Rows()[0].bar, 250);
    EXPECT_EQ(m.Rows()[0].count, "Complete");
    m.OnProgress(1, Rec(102, "10.0.0.1", 1));
    EXPECT_EQ(m.Rows()[0].done, 250) << "capped at the total";
}

TEST(CommStatusModelTest, AnUploadOf600NeverPassesTheEndOfItsBar)
{
    CCommStatusModel m;
    // An upload starts with total 0 because the number of items is not known beforehand. The bar
    // can therefore only be an estimate, and the counter shows a plain number without a total.
    m.Start(COMM_MODE_UPLOAD, 0, 1);
    EXPECT_EQ(m.GetLayout(), CCommStatusModel::kOneBar);
    EXPECT_EQ(m.Title(), "PLU Upload");
    for (int i = 1; i <= 600; ++i) {
        m.OnProgress(0, Rec(102, nullptr, 0, i));
        // The estimate must stay below 100 however many items arrive, since a full bar is reserved
        // for the end record.
        ASSERT_LT(m.Bar(), 100) << i;
    }
    EXPECT_EQ(m.Counter(), "600");
    m.OnProgress(0, Rec(101));
    EXPECT_EQ(m.Bar(), 100);
    EXPECT_EQ(m.Status(), "[ Upload Complete! ]");
}

TEST(CommStatusModelTest, OneBarDownloadAndDeleteTexts)
{
    CCommStatusModel m;
    m.Start(COMM_MODE_DOWNLOAD, 4, 3);
    EXPECT_EQ(m.GetLayout(), CCommStatusModel::kOneBar);
    m.OnProgress(1, Rec(102));
    EXPECT_EQ(m.Counter(), "1/4");
    m.OnProgress(1, Rec(103, nullptr, 0, 12, 1));
    // Without rows, the failure text goes to the status line in place of the "[ FAIL! ]" of the
    // list.
    EXPECT_EQ(m.Status(), "Fail - Dept:1, PLU:12");
    CCommStatusModel d;
    d.Start(COMM_MODE_DELETE, 2, 3);
    // The last argument is the kind, 41. It empties the counter even though this delete has a
    // total of 2 that could be shown.
    d.OnProgress(3, Rec(102, nullptr, 0, 0, 0, 41));
    EXPECT_EQ(d.Counter(), "") << "model 41 shows no delete counter";
    d.OnProgress(3, Rec(101));
    EXPECT_EQ(d.Status(), "[ Delete Complete! ]");
    CCommStatusModel msg;
    msg.ShowMessageOnly("Fail!   Check the model of scale");
    EXPECT_TRUE(msg.MessageOnly());
}

TEST(CommStatusModelTest, ThePercentWindowClosesItselfAtTheEnd)
{
    CCommProgressModel p;
    p.SetTitle("Delete all PLU");
    p.OnProgress(COMM_PROGRESS_PERCENT, Rec(100, nullptr, 0, 20));
    // The value is the percentage itself and is not added up: 20 followed by 45 gives 45, not 65.
    p.OnProgress(COMM_PROGRESS_PERCENT, Rec(102, nullptr, 0, 45));
    EXPECT_EQ(p.Bar(), 45);
    // The end record carries no value, yet the bar goes to 100. The status keeps showing the
    // title, with no completion text.
    p.OnProgress(COMM_PROGRESS_PERCENT, Rec(101));
    EXPECT_EQ(p.Bar(), 100);
    EXPECT_TRUE(p.ClosesItself());
    EXPECT_EQ(p.Status(), "Delete all PLU");
    // Starts at -1 so that the expected notice, 0, cannot be mistaken for a callback that never
    // ran.
    int notified = -1;
    p.SetNotify([&](int n) { notified = n; });
    p.Cancel();
    EXPECT_EQ(notified, 0);
}

} // namespace
