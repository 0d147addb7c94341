#pragma once
// The first-start model dialog's behaviour ("Welcome to Norvale!"; the wx dialog is
// DlgSelModelWnd.cpp): its prompt from the caption file of the all-users country, and OK that
// needs at least one ticked model. Without a window (scripted runs, tests) the prompts answer it by
// its title with its nine check boxes ("1" ticked, "0" not; plat::IUi::AnswerDialog).
#include <array>
#include <string>
#include <vector>

class CDlgSelModel {
public:
    static constexpr const char* kTitle = "Welcome to Norvale!";
    // Check box ids, in the order of the model table (MV1200 ... MV1300).
    static constexpr std::array<int, 9> kCheckIds = {1024, 1031, 1033, 1035, 1037, 1039, 1041, 1042, 1043};
    // Check box texts, same order.
    static const std::array<const char*, 9>& CheckTexts();

    // The country of the all-users settings ([STARTUP] COUNTRY of <common documents>/ZEV/Norvale/
    // config/VRKPC.ini, default "UN") and the prompt [SEL_MODEL] MSG01 of its caption file
    // (<program folder>/config/<country>/main_<country>.cap).
    void OnInitDialog();
    // OK with the ticks: false after "Please select a scale model!" when none is ticked; else the
    // flags are set and true is returned (the dialog closes with OK).
    bool OnOK(const std::array<bool, 9>& ticked);

    // The check boxes as the prompts see them: nine "1"/"0" values (all "0" when the dialog opens).
    std::vector<std::string> ControlValues() const;
    // OK with the values of ControlValues' shape: "1" is ticked, anything else is not.
    bool OnOKValues(const std::vector<std::string>& values);
    // The whole dialog without its window, answered by plat::Ui(): OnInitDialog, then OK with each
    // answer until one is accepted or the dialog is closed. The nine flags (all 0 when closed).
    std::array<int, 9> RunWithoutWindow();

    std::array<int, 9> m_flags{}; // 0 until OK: a dialog closed otherwise gives all 0
    std::string m_strCountry;
    std::string m_strPrompt;
};
