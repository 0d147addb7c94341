// The prompts interface: the scripted fake records every prompt and answers from its queues.
#include "platform/FakeUi.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// Scripts the answers to prompts in advance, then checks both what the caller received and what
// was recorded. A ScopedFakeUi is the object Ui() returns while it lives, so calls made through
// Ui() reach it. Message answers, single paths, path lists and program dialogs have separate
// queues, the last one per dialog name. With its queue empty a message box gives its first button
// by default, and the other prompts count as cancelled. RunAnsweredDialog builds on the dialog
// queues, asking again until OK accepts, the dialog is closed or the attempts run out.
TEST(FakeUiTest, RecordsEveryPromptAndAnswersFromTheQueues)
{
    ScopedFakeUi ui;
    ui.QueueAnswer(IDNO);
    ui.QueuePath("/tmp/items.txt");
    EXPECT_EQ(&Ui(), &ui);

    EXPECT_EQ(Ui().MessageBox("Save changes?", "Norvale", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(Ui().OpenFileDialog("Import", "Text (*.txt)|*.txt||", "/data"), "/tmp/items.txt");
    EXPECT_EQ(Ui().SaveFileDialog("Export", "CSV (*.csv)|*.csv", "/data/out.csv"),
              ""); // queue empty: cancelled
    EXPECT_EQ(Ui().FolderDialog("Choose a folder", "/home"), "");
    // The one queued answer went to the first box. An icon flag alone leaves the button bits at
    // MB_OK, whose first button is IDOK.
    EXPECT_EQ(Ui().MessageBox("Cannot execute duplicate Norvale!", "Norvale", MB_ICONEXCLAMATION), IDOK);

    auto prompts = ui.Prompts();
    // Stops here on a wrong count, since the checks below index into the list.
    ASSERT_EQ(prompts.size(), 5u);
    EXPECT_EQ(prompts[0].kind, FakeUi::Kind::Message);
    EXPECT_EQ(prompts[0].text, "Save changes?");
    EXPECT_EQ(prompts[0].caption, "Norvale");
    EXPECT_EQ(prompts[0].type, MB_YESNOCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(prompts[0].answer, IDNO);
    EXPECT_EQ(prompts[1].kind, FakeUi::Kind::OpenFile);
    EXPECT_EQ(prompts[1].caption, "Import");
    EXPECT_EQ(prompts[1].filter, "Text (*.txt)|*.txt||");
    EXPECT_EQ(prompts[1].initialPath, "/data");
    EXPECT_EQ(prompts[1].path, "/tmp/items.txt");
    EXPECT_EQ(prompts[2].kind, FakeUi::Kind::SaveFile);
    EXPECT_EQ(prompts[2].initialPath, "/data/out.csv");
    EXPECT_EQ(prompts[3].kind, FakeUi::Kind::Folder);
    EXPECT_EQ(prompts[3].caption, "Choose a folder");
    // Only message boxes contribute here; the three file and folder prompts are left out.
    EXPECT_EQ(ui.MessageTexts(),
              (std::vector<std::string>{"Save changes?", "Cannot execute duplicate Norvale!"}));
}

TEST(FakeUiTest, MultiSelectOpenDialogsAnswerFromTheirOwnQueue)
{
    ScopedFakeUi ui;
    // The whole list is one answer, used up by one dialog.
    ui.QueuePaths({"/pics/a.jpg", "/pics/b.jpg"});
    ui.QueuePath("/one/x.txt");
    EXPECT_EQ(Ui().OpenFilesDialog("Pictures", "jpg files (*.jpg)|*.jpg|", "*.jpg"),
              (std::vector<std::string>{"/pics/a.jpg", "/pics/b.jpg"}));
    // The single path still waiting is not taken: it belongs to the other queue and goes to
    // OpenFileDialog next.
    EXPECT_TRUE(Ui().OpenFilesDialog("Pictures", "", "").empty()); // queue empty: cancelled
    EXPECT_EQ(Ui().OpenFileDialog("One", "", ""), "/one/x.txt");
    auto prompts = ui.Prompts();
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[0].kind, FakeUi::Kind::OpenFiles);
    EXPECT_EQ(prompts[0].caption, "Pictures");
    EXPECT_EQ(prompts[0].filter, "jpg files (*.jpg)|*.jpg|");
    EXPECT_EQ(prompts[0].initialPath, "*.jpg");
    EXPECT_EQ(prompts[0].paths.size(), 2u);
    // A cancelled prompt is recorded as well, with no paths.
    EXPECT_TRUE(prompts[1].paths.empty());
}

// A prompts implementation without a multi-select dialog offers one file through its open dialog.
class OneFileUi : public FakeUi {
public:
    std::vector<std::string> OpenFilesDialog(const std::string& title, const std::string& filter,
                                             const std::string& initialPath) override
    {
        // The qualified name bypasses FakeUi's override and runs the interface's default. That
        // default asks through the virtual OpenFileDialog, which lands back in FakeUi and takes
        // from the single path queue.
        return IUi::OpenFilesDialog(title, filter, initialPath);
    }
};

TEST(FakeUiTest, TheDefaultMultiSelectDialogOffersOneFile)
{
    OneFileUi ui;
    ui.QueuePath("/pics/a.jpg");
    EXPECT_EQ(ui.OpenFilesDialog("Pictures", "", ""), (std::vector<std::string>{"/pics/a.jpg"}));
    // A cancelled single dialog must become an empty list, not a list holding one empty path.
    EXPECT_TRUE(ui.OpenFilesDialog("Pictures", "", "").empty());
    // The recorded kind shows that the request went through the single-file dialog.
    EXPECT_EQ(ui.Prompts().at(0).kind, FakeUi::Kind::OpenFile);
}

TEST(FakeUiTest, DefaultAnswersWhenTheQueueIsEmpty)
{
    struct Case {
        unsigned type;
        int first;  // FirstButton: the fake's default
        int closed; // DefaultAnswer: the box closed without a choice
    };
    // Closing a box means Cancel where it has that button, No for Yes/No, and Abort for
    // Abort/Retry/Ignore. Two rows add an icon flag, which must not affect the choice of button.
    const Case cases[] = {
        {MB_OK, IDOK, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, IDOK, IDCANCEL},
        {MB_YESNO, IDYES, IDNO},
        {MB_YESNOCANCEL, IDYES, IDCANCEL},
        {MB_RETRYCANCEL, IDRETRY, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, IDABORT, IDABORT},
    };
    FakeUi ui;
    FakeUi dismissing;
    dismissing.SetDismissByDefault(true);
    FakeUi fixed;
    fixed.SetDefaultAnswer(IDCANCEL);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(FirstButton(c.type), c.first);
        EXPECT_EQ(DefaultAnswer(c.type), c.closed);
        EXPECT_EQ(ui.MessageBox("t", "c", c.type), c.first);
        EXPECT_EQ(dismissing.MessageBox("t", "c", c.type), c.closed);
        // A fixed default is returned as it is, even for a box without that button: MB_OK is
        // answered with IDCANCEL here.
        EXPECT_EQ(fixed.MessageBox("t", "c", c.type), IDCANCEL);
    }
    ui.Clear();
    EXPECT_TRUE(ui.Prompts().empty());
}

TEST(FakeUiTest, WithoutAnInstalledUiTheStandInAnswersAsClosed)
{
    // With nothing installed, Ui() still returns a usable object that answers every prompt as if
    // the user had closed it.
    SetUi(nullptr);
    EXPECT_EQ(Ui().MessageBox("Unsaved data. Save?", "Norvale", MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(Ui().OpenFileDialog("Open", "", ""), "");
    EXPECT_EQ(Ui().AnswerDialog("Welcome", {"0"}), std::nullopt);
    {
        ScopedFakeUi scoped;
        EXPECT_EQ(&Ui(), &scoped);
    }
    // Once the scope ends the closing answers are back: the fake's default would have been IDYES.
    EXPECT_EQ(Ui().MessageBox("again", "Norvale", MB_YESNO), IDNO);
}

using Values = std::vector<std::string>;

TEST(FakeUiTest, ProgramDialogsAreAnsweredByNameAndRecorded)
{
    ScopedFakeUi ui;
    EXPECT_TRUE(ui.AnswersDialogs());
    ui.QueueDialog("Transfer", Values{"1", "a"});
    // A queued nullopt scripts a dialog closed without OK.
    ui.QueueDialog("Welcome", std::nullopt);
    // An empty list is not a close: it means OK was pressed with no value changed.
    ui.QueueDialog("Transfer", Values{});

    // Each name takes from its own queue, in order; an empty queue closes the dialog.
    EXPECT_EQ(Ui().AnswerDialog("Welcome", {"0", "0"}), std::nullopt);
    // The values passed in are what the dialog shows at that moment. They are recorded and do not
    // influence the answer.
    EXPECT_EQ(Ui().AnswerDialog("Transfer", {"0", ""}), (Values{"1", "a"}));
    EXPECT_EQ(Ui().AnswerDialog("Transfer", {"1", "a"}), Values{});
    EXPECT_EQ(Ui().AnswerDialog("Transfer", {"1", "a"}), std::nullopt);
    EXPECT_EQ(Ui().AnswerDialog("Unknown", {}), std::nullopt);

    const auto prompts = ui.Prompts();
    ASSERT_EQ(prompts.size(), 5u);
    EXPECT_EQ(prompts[0].kind, FakeUi::Kind::Dialog);
    EXPECT_EQ(prompts[0].caption, "Welcome");
    EXPECT_EQ(prompts[0].values, (Values{"0", "0"}));
    EXPECT_EQ(prompts[0].dialogAnswer, std::nullopt);
    EXPECT_EQ(prompts[1].caption, "Transfer");
    EXPECT_EQ(prompts[1].values, (Values{"0", ""}));
    EXPECT_EQ(prompts[1].dialogAnswer, (Values{"1", "a"}));
    EXPECT_TRUE(ui.MessageTexts().empty());
    ui.Clear();
    EXPECT_EQ(Ui().AnswerDialog("Welcome", {}), std::nullopt) << "Clear drops the queued answers";
}

TEST(FakeUiTest, AnsweredDialogRunsOkUntilItIsAcceptedOrClosed)
{
    struct Case {
        const char* name;
        std::vector<std::optional<Values>> answers;
        // False when the dialog was closed instead, even if OK had been tried and refused before.
        bool ended;                // ended with OK
        std::vector<Values> oks;   // the values OK saw, in order
        std::vector<Values> asked; // the values each question showed
    };
    // OK accepts when the first value is "1".
    const Case cases[] = {
        {"accepted at once", {Values{"1", "x", "y"}}, true, {{"1", "x", "y"}}, {{"0", "a", "b"}}},
        {"values left out keep their text", {Values{"1"}}, true, {{"1", "a", "b"}}, {{"0", "a", "b"}}},
        {"extra values are ignored",
         {Values{"1", "x", "y", "z"}},
         true,
         {{"1", "x", "y"}},
         {{"0", "a", "b"}}},
        {"refused, then accepted with what the dialog holds",
         {Values{"0", "x"}, Values{"1"}},
         true,
         {{"0", "x", "b"}, {"1", "x", "b"}},
         {{"0", "a", "b"}, {"0", "x", "b"}}},
        {"refused, then closed",
         {Values{"0"}, std::nullopt},
         false,
         {{"0", "a", "b"}},
         {{"0", "a", "b"}, {"0", "a", "b"}}},
        {"closed at once", {}, false, {}, {{"0", "a", "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake for each row keeps queued answers and recorded prompts from leaking into
        // the next one.
        ScopedFakeUi ui;
        for (const auto& answer : c.answers)
            ui.QueueDialog("Dlg", answer);
        std::vector<Values> oks;
        // Each answer is laid over the current values by position, and a refusal keeps the result.
        // From {"0","a","b"}, the answer {"0","x"} gives {"0","x","b"}, which is refused and shown
        // again; then {"1"} gives {"1","x","b"}, which is accepted.
        const bool ended = RunAnsweredDialog("Dlg", {"0", "a", "b"}, [&](const Values& v) {
            oks.push_back(v);
            return v[0] == "1";
        });
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(oks, c.oks);
        std::vector<Values> asked;
        // Only dialogs were asked in this row, so each recorded prompt is one question with the
        // values it showed.
        for (const auto& p : ui.Prompts())
            asked.push_back(p.values);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(FakeUiTest, AnsweredDialogGivesUpAfterItsAttempts)
{
    ScopedFakeUi ui;
    for (int i = 0; i < 10; ++i)
        ui.QueueDialog("Dlg", Values{"0"});
    int oks = 0;
    // The callback counts the call and then refuses. Ten answers are queued but the last argument
    // allows four attempts. The result would be false even if all ten were used, so it is the
    // count that proves the limit.
    EXPECT_FALSE(RunAnsweredDialog(
        "Dlg", {"0"}, [&](const Values&) { return ++oks, false; }, 4));
    EXPECT_EQ(oks, 4);
}

} // namespace
