#pragma once
// The database chooser's behaviour (the wx dialog is DlgSelectDBWnd.cpp): "..." opens the file
// dialog and writes the chosen file to [PATH] PLU at once; OK accepts only an existing file. A
// choice that cannot be written is reported once (CheckSettingsWritten).
#include <string>

class CDlgSelectDB {
public:
    explicit CDlgSelectDB(std::string vrkPcIni) : m_strIniPath(std::move(vrkPcIni)) {}

    // Button "...": the file dialog (through plat::Ui()); on a choice the path goes into the edit
    // text and into [PATH] PLU. True when a file was chosen.
    bool OnBrowse();
    // OK: true (and [PATH] PLU written) when a file exists at the edit text; otherwise the message
    // "Wrong file path! Please check the file path." and false (the dialog stays open).
    bool OnOK();
    // Without a window (scripted prompts): "..." then OK until a file is accepted or the file dialog
    // is cancelled. True when it ended with OK.
    bool RunWithoutWindow(int attempts = 3);

    std::string m_strPath;    // edit 1022
    std::string m_strIniPath; // the settings file, shown to the user
};
