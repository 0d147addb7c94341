// The first-start model dialog, the About box's hidden button and the scripted prompts.
#include "main/app/AboutDlg.h"
#include "main/app/DlgSelModel.h"
#include "main/app/ScriptUi.h"

#include "tests/main/ShellFixture.h"
#include "tests/support/TempFolder.h"

#include <optional>

namespace {

// Adds nothing to ShellTest: the tests use its m_dir, m_ui and m_settings, and the new name only
// gives them a gtest suite of their own.
class DialogsTest : public ShellTest {};

TEST_F(DialogsTest, ModelDialogNeedsATickAndReadsTheCommonCountry)
{
    // The prompt comes from the caption file of the all-users country, not the user's.
    m_dir.Write("common/ZEV/Norvale/Config/VRKPC.ini", "[STARTUP]\nCOUNTRY=TR\n");
    // The user's file names another country than the common one, so reading the wrong file would
    // show in m_strCountry.
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nCOUNTRY=UN\n");
    WriteProg("config/TR/main_TR.cap", "[SEL_MODEL]\nMSG01=Terazi se\\x\\u00e7in:\\tbir\n");
    CDlgSelModel dlg;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.m_strCountry, "TR");
    EXPECT_EQ(dlg.m_strPrompt, "Terazi se00e7in:\tbir");

    // With no box ticked OnOK refuses: it returns false, shows one message and leaves all nine
    // flags at 0.
    EXPECT_FALSE(dlg.OnOK({}));
    ASSERT_EQ(m_ui.Prompts().size(), 1u);
    EXPECT_EQ(m_ui.Prompts()[0].text, "Please select a scale model!");
    EXPECT_EQ(m_ui.Prompts()[0].caption, "Norvale");
    EXPECT_EQ(m_ui.Prompts()[0].type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    EXPECT_EQ(dlg.m_flags, (std::array<int, 9>{}));

    // Flags are stored by position: ticks at 1, 6 and 8 give 1 at the same indexes of m_flags.
    EXPECT_TRUE(dlg.OnOK({false, true, false, false, false, false, true, false, true}));
    EXPECT_EQ(dlg.m_flags, (std::array<int, 9>{0, 1, 0, 0, 0, 0, 1, 0, 1}));

    // Without the common settings: "UN" and the built-in prompt.
    std::filesystem::remove_all(m_dir.Path() + "/common");
    // A fresh object, so that the country and prompt read by the first dialog cannot carry over.
    CDlgSelModel plain;
    plain.OnInitDialog();
    EXPECT_EQ(plain.m_strCountry, "UN");
    EXPECT_EQ(plain.m_strPrompt, "Choose the scale used in the program.");
}

TEST_F(DialogsTest, AboutBoxHiddenButton)
{
    struct Case {
        const char* name;
        std::vector<char> keys; // 'd' shift down, 'u' shift up
        bool shown;
    };
    // The double click looks at the shift state of that moment, not at whether shift was ever
    // pressed: 'd' then 'u' leaves it released, so the button stays hidden.
    const Case cases[] = {
        {"no shift", {}, false}, {"shift held", {'d'}, true}, {"pressed and released", {'d', 'u'}, false}};
    for (const Case& c : cases) {
        // Made anew for each case, because the shift state lives in the object and a held shift
        // would leak into the next case.
        CAboutDlg about(m_settings);
        for (char k : c.keys)
            k == 'd' ? about.OnShiftDown() : about.OnShiftUp();
        EXPECT_EQ(about.OnLButtonDblClk(), c.shown) << c.name;
    }
    // The setting starts at 0 and the read below falls back to 0, so a 1 can only come from the
    // handler's write.
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nDISABLEMUTEX=0\n");
    CAboutDlg about(m_settings);
    about.OnEnableMultiInstance();
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "STARTUP", "DISABLEMUTEX", 0), 1);
    ASSERT_EQ(m_ui.Prompts().size(), 1u);
    EXPECT_EQ(m_ui.Prompts()[0].text, "Norvale 다중 실행이 가능하도록 변경되었습니다.");
    EXPECT_EQ(m_ui.Prompts()[0].type, plat::MB_OK | plat::MB_ICONINFORMATION);
}

TEST_F(DialogsTest, ScriptedPromptsAnswerByKindAndLog)
{
    // Each kind of line has its own queue: the file line is second but answers the first call, and
    // the box lines are still handed out in their order YES, 7, nonsense.
    const std::string script = m_dir.Write("script.txt", "# answers\n"
                                                         "box YES\n"
                                                         "file /tmp/a.mdb\n"
                                                         "models 100000001\n"
                                                         "box 7\n"
                                                         "models close\n"
                                                         "box nonsense\n");
    const std::string log = m_dir.Path() + "/ui.log";
    CScriptUi ui;
    ASSERT_TRUE(ui.Load(script, log));
    EXPECT_TRUE(ui.AnswersDialogs());
    EXPECT_EQ(ui.OpenFileDialog("Database File Open", "*.mdb", ""), "/tmp/a.mdb");
    EXPECT_EQ(ui.MessageBox("Update?\nReally", "Norvale", plat::MB_YESNO), plat::IDYES);
    // A box line may also give the button's number: 7 is IDNO. The log writes these numbers too,
    // whether the script had a word or a number.
    EXPECT_EQ(ui.MessageBox("Again?", "Norvale", plat::MB_YESNO), plat::IDNO);
    // An unknown word and an exhausted queue give the answer of a closed box.
    EXPECT_EQ(ui.MessageBox("Sure?", "Norvale", plat::MB_YESNOCANCEL), plat::IDCANCEL);
    // All three box lines are used up by now. A box with only an OK button then answers IDOK,
    // while the Yes/No/Cancel box above got IDCANCEL.
    EXPECT_EQ(ui.MessageBox("Done", "Norvale", plat::MB_OK), plat::IDOK);
    EXPECT_EQ(ui.OpenFileDialog("x", "", ""), "");
    EXPECT_EQ(ui.FolderDialog("y", ""), "");
    // "models" lines answer the model dialog.
    const std::vector<std::string> none(9, "0");
    // The nine digits of "models 100000001" become nine strings, one for each box, so the first
    // and the last are "1".
    EXPECT_EQ(ui.AnswerDialog("Welcome to Norvale!", none),
              (std::vector<std::string>{"1", "0", "0", "0", "0", "0", "0", "0", "1"}));
    EXPECT_EQ(ui.AnswerDialog("Welcome to Norvale!", none), std::nullopt); // "close"
    EXPECT_EQ(ui.AnswerDialog("Welcome to Norvale!", none), std::nullopt); // nothing left
    ui.LogDialog("Select Database File", "/d/VrkPC.ini");

    // One tab-separated row for each prompt, in the order of the calls. A line break inside a text
    // is written as \n to keep the row whole, and a dialog's row holds its offered values, then
    // the answer or "close", both joined with "|".
    EXPECT_EQ(nvtest::ReadFile(log), "file\tDatabase File Open\t/tmp/a.mdb\n"
                                     "box\tNorvale\tUpdate?\\nReally\t6\n"
                                     "box\tNorvale\tAgain?\t7\n"
                                     "box\tNorvale\tSure?\t2\n"
                                     "box\tNorvale\tDone\t1\n"
                                     "file\tx\t\n"
                                     "folder\ty\t\n"
                                     "dialog\tWelcome to Norvale!\t0|0|0|0|0|0|0|0|0\t1|0|0|0|0|0|0|0|1\n"
                                     "dialog\tWelcome to Norvale!\t0|0|0|0|0|0|0|0|0\tclose\n"
                                     "dialog\tWelcome to Norvale!\t0|0|0|0|0|0|0|0|0\tclose\n"
                                     "shown\tSelect Database File\t/d/VrkPC.ini\n");
    // A script that cannot be read makes Load fail, so a wrong path is not taken for a script
    // without answers.
    EXPECT_FALSE(CScriptUi().Load(m_dir.Path() + "/none.txt", log));
}

// "dialog" lines answer any dialog of the program by its name, each line once, in order.
TEST_F(DialogsTest, ScriptedDialogLinesAnswerByName)
{
    // The values follow the name, split at "|". The blank at the end of the first line is dropped,
    // but those in front of "spaced text" belong to the value.
    const std::string script = m_dir.Write("dialogs.txt", "dialog Transfer|1|  spaced text \n"
                                                          "dialog Link Setup\n"
                                                          "dialog Transfer|\n"
                                                          "box OK\n"
                                                          "DIALOG Transfer||x|y|z\n");
    const std::string log = m_dir.Path() + "/dialogs.log";
    CScriptUi ui;
    ASSERT_TRUE(ui.Load(script, log));
    using V = std::vector<std::string>;
    struct Step {
        const char* name;
        // nullopt means closed, whereas an empty vector means OK with no values given; callers
        // must keep the two apart.
        std::optional<V> answer;
    };
    // The steps share one ui and each match uses up a line, so their order matters. Asking for
    // Link Setup first shows that a line is found by name past earlier lines of other dialogs,
    // which stay queued.
    const Step steps[] = {
        {"Link Setup", std::nullopt},          // alone: closed
        {"Transfer", V{"1", "  spaced text"}}, // the first line of its name; blanks inside are kept
        {"Transfer", V{}},                     // "name|": OK as the dialog stands
        {"Transfer", V{"", "x", "y", "z"}},    // the kind is read without regard to case
        {"Transfer", std::nullopt},            // nothing left: closed
        {"Link Setup", std::nullopt},
        {"transfer", std::nullopt}, // names compare exactly
    };
    for (const Step& st : steps)
        EXPECT_EQ(ui.AnswerDialog(st.name, {"0", "t"}), st.answer) << st.name;
    // MB_OKCANCEL matters here: a plain OK box answers IDOK even with no line left, so it would
    // prove nothing.
    EXPECT_EQ(ui.MessageBox("Done", "Norvale", plat::MB_OKCANCEL), plat::IDOK)
        << "the box line is still there";
    // OK without values leaves the last field empty, while a closed dialog writes "close", so the
    // log also tells them apart.
    EXPECT_EQ(nvtest::ReadFile(log), "dialog\tLink Setup\t0|t\tclose\n"
                                     "dialog\tTransfer\t0|t\t1|  spaced text\n"
                                     "dialog\tTransfer\t0|t\t\n"
                                     "dialog\tTransfer\t0|t\t|x|y|z\n"
                                     "dialog\tTransfer\t0|t\tclose\n"
                                     "dialog\tLink Setup\t0|t\tclose\n"
                                     "dialog\ttransfer\t0|t\tclose\n"
                                     "box\tNorvale\tDone\t1\n");
}

// A "show" line lets one showing of a dialog's window through (the run's steps drive it); the
// dialog's other showings are answered by its dialog lines.
TEST_F(DialogsTest, ScriptedShowLineLetsOneShowingThrough)
{
    const std::string script = m_dir.Write("show.txt", "dialog Excel Import|Items\n"
                                                       "show Excel Import\n"
                                                       "show Select\n");
    const std::string log = m_dir.Path() + "/show.log";
    CScriptUi ui;
    ASSERT_TRUE(ui.Load(script, log));
    EXPECT_TRUE(ui.AnswersDialogs());
    EXPECT_TRUE(ui.AnswersDialog("Excel Import (like TB-1V1.7)")) << "names compare exactly";
    // False means that the window itself must be shown. The question has a side effect: it uses up
    // the show line and logs a "shown" row, so it must be asked once for each showing.
    EXPECT_FALSE(ui.AnswersDialog("Excel Import"));
    EXPECT_TRUE(ui.AnswersDialog("Excel Import")) << "one line, one showing";
    EXPECT_EQ(ui.AnswerDialog("Excel Import", {"Sheet1"}), std::vector<std::string>{"Items"})
        << "the dialog line is still there";
    // A show line works without any dialog line of that name.
    EXPECT_FALSE(ui.AnswersDialog("Select"));
    // The two questions answered with true left no row; only showings let through and real answers
    // are logged.
    EXPECT_EQ(nvtest::ReadFile(log), "shown\tExcel Import\t\n"
                                     "dialog\tExcel Import\tSheet1\tItems\n"
                                     "shown\tSelect\t\n");
}

// The model dialog without its window: answered through the prompts by its title and its nine boxes.
TEST_F(DialogsTest, ModelDialogIsAnsweredThroughThePrompts)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        // Handed out in order, one for each time the dialog asks; nullopt, or an empty queue,
        // closes it.
        std::vector<std::optional<V>> answers;
        std::array<int, 9> flags;
        int refusals; // "Please select a scale model!" boxes
    };
    // In "none ticked, then one", V{} leaves all boxes unticked, OnOK refuses with a message and
    // the dialog asks again; V{"0", "1"} then sets flag 1. Closing ends the loop with all flags 0,
    // even after a refusal.
    const Case cases[] = {
        {"ticks", {V{"0", "0", "0", "0", "0", "1", "0", "0", "1"}}, {0, 0, 0, 0, 0, 1, 0, 0, 1}, 0},
        {"left-out boxes stay unticked", {V{"1"}}, {1, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"none ticked, then one", {V{}, V{"0", "1"}}, {0, 1, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"none ticked, then closed", {V{"0"}, std::nullopt}, {}, 1},
        {"closed", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the prompts and answers of the previous case, which would upset the counts below.
        m_ui.Clear();
        // Queued before the run, because RunWithoutWindow returns only when the dialog has been
        // accepted or closed.
        for (const auto& answer : c.answers)
            m_ui.QueueDialog("Welcome to Norvale!", answer);
        CDlgSelModel dlg;
        EXPECT_EQ(dlg.RunWithoutWindow(), c.flags);
        EXPECT_EQ(dlg.m_strPrompt, "Choose the scale used in the program.") << "the dialog was initialised";
        // Builds a list of c.refusals equal texts, so both the wording and the number of refusals
        // are checked.
        EXPECT_EQ(m_ui.MessageTexts(), std::vector<std::string>(c.refusals, "Please select a scale model!"));
        const auto prompts = m_ui.Prompts();
        ASSERT_FALSE(prompts.empty());
        EXPECT_EQ(prompts[0].kind, plat::FakeUi::Kind::Dialog);
        // All nine boxes are offered unticked, however few values the answer gives.
        EXPECT_EQ(prompts[0].values, V(9, "0"));
    }
}

} // namespace
