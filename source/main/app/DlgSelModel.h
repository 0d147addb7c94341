#pragma once
// The first-start model dialog's behaviour ("Welcome to Norvale!"; the wx dialog is
// DlgSelModelWnd.cpp): its prompt from the caption file of the all-users country, and OK that
// needs at least one ticked model.
#include <array>
#include <string>

class CDlgSelModel {
public:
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

    std::array<int, 9> m_flags{};   // 0 until OK: a dialog closed otherwise gives all 0
    std::string m_strCountry;
    std::string m_strPrompt;
};
