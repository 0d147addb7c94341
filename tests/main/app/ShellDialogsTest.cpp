// The first-start model dialog, the About box's hidden button and the scripted prompts.
#include "main/app/AboutDlg.h"
#include "main/app/DlgSelModel.h"
#include "main/app/ScriptUi.h"

#include "tests/main/ShellFixture.h"

#include <fstream>
#include <sstream>

namespace {

class DialogsTest : public ShellTest {};

TEST_F(DialogsTest, ModelDialogNeedsATickAndReadsTheCommonCountry)
{
    // The prompt comes from the caption file of the all-users country, not the user's.
    m_dir.Write("common/ZEV/Norvale/Config/VRKPC.ini", "[STARTUP]\nCOUNTRY=TR\n");
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nCOUNTRY=UN\n");
    WriteProg("config/TR/main_TR.cap", "[SEL_MODEL]\nMSG01=Terazi se\\x\\u00e7in:\\tbir\n");
    CDlgSelModel dlg;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.m_strCountry, "TR");
    EXPECT_EQ(dlg.m_strPrompt, "Terazi se00e7in:\tbir");

    EXPECT_FALSE(dlg.OnOK({}));
    ASSERT_EQ(m_ui.Prompts().size(), 1u);
    EXPECT_EQ(m_ui.Prompts()[0].text, "Please select a scale model!");
    EXPECT_EQ(m_ui.Prompts()[0].caption, "Norvale");
    EXPECT_EQ(m_ui.Prompts()[0].type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    EXPECT_EQ(dlg.m_flags, (std::array<int, 9>{}));

    EXPECT_TRUE(dlg.OnOK({false, true, false, false, false, false, true, false, true}));
    EXPECT_EQ(dlg.m_flags, (std::array<int, 9>{0, 1, 0, 0, 0, 0, 1, 0, 1}));

    // Without the common settings: "UN" and the built-in prompt.
    std::filesystem::remove_all(m_dir.Path() + "/common");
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
    const Case cases[] = {
        {"no shift", {}, false}, {"shift held", {'d'}, true}, {"pressed and released", {'d', 'u'}, false}};
    for (const Case& c : cases) {
        CAboutDlg about(m_settings);
        for (char k : c.keys)
            k == 'd' ? about.OnShiftDown() : about.OnShiftUp();
        EXPECT_EQ(about.OnLButtonDblClk(), c.shown) << c.name;
    }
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
    EXPECT_EQ(ui.OpenFileDialog("Database File Open", "*.mdb", ""), "/tmp/a.mdb");
    EXPECT_EQ(ui.MessageBox("Update?\nReally", "Norvale", plat::MB_YESNO), plat::IDYES);
    EXPECT_EQ(ui.MessageBox("Again?", "Norvale", plat::MB_YESNO), plat::IDNO);
    // An unknown word and an exhausted queue give the answer of a closed box.
    EXPECT_EQ(ui.MessageBox("Sure?", "Norvale", plat::MB_YESNOCANCEL), plat::IDCANCEL);
    EXPECT_EQ(ui.MessageBox("Done", "Norvale", plat::MB_OK), plat::IDOK);
    EXPECT_EQ(ui.OpenFileDialog("x", "", ""), "");
    EXPECT_EQ(ui.FolderDialog("y", ""), "");
    const auto models = ui.NextModels();
    ASSERT_TRUE(models.has_value());
    EXPECT_TRUE((*models)[0]);
    EXPECT_FALSE((*models)[1]);
    EXPECT_TRUE((*models)[8]);
    EXPECT_FALSE(ui.NextModels().has_value()); // "close"
    EXPECT_FALSE(ui.NextModels().has_value()); // nothing left
    ui.LogDialog("Welcome to Norvale!", "Choose");

    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "file\tDatabase File Open\t/tmp/a.mdb\n"
                       "box\tNorvale\tUpdate?\\nReally\t6\n"
                       "box\tNorvale\tAgain?\t7\n"
                       "box\tNorvale\tSure?\t2\n"
                       "box\tNorvale\tDone\t1\n"
                       "file\tx\t\n"
                       "folder\ty\t\n"
                       "dialog\tWelcome to Norvale!\tChoose\n");
    EXPECT_FALSE(CScriptUi().Load(m_dir.Path() + "/none.txt", log));
}

} // namespace
