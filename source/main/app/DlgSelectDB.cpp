/*
 * Keeps the database path in m_strPath and stores it in the settings file named by m_strIniPath.
 * OnBrowse saves a choice without testing it, while OnOK tests that the file exists before saving.
 */
#include "main/app/DlgSelectDB.h"

#include "main/shared/SettingsNotice.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Ui.h"

bool CDlgSelectDB::OnBrowse()
{
    const std::string chosen =
        plat::Ui().OpenFileDialog("Database File Open", "Database (*.MDB)|*.MDB;*.mdb||", m_strPath);
    if (chosen.empty())
        return false;
    m_strPath = chosen;
    CheckSettingsWritten(plat::Ini::WriteString(m_strIniPath, "PATH", "PLU", m_strPath), m_strIniPath);
    return true;
}

bool CDlgSelectDB::OnOK()
{
    // The path is converted for the existence test only; the settings get the text as it was
    // entered.
    if (!m_strPath.empty() && plat::FileExists(plat::ResolveCase(plat::ToPosix(m_strPath)))) {
        // A choice that cannot be saved ends the dialog too: asking again would not help.
        CheckSettingsWritten(plat::Ini::WriteString(m_strIniPath, "PATH", "PLU", m_strPath), m_strIniPath);
        return true;
    }
    plat::Ui().MessageBox("Wrong file path! Please check the file path.", "Norvale",
                          plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return false;
}

bool CDlgSelectDB::RunWithoutWindow(int attempts)
{
    // Each round asks for a file again. With attempts = 3 and three missing files the user gets
    // three messages, then false.
    for (int i = 0; i < attempts; ++i) {
        if (!OnBrowse())
            return false;
        if (OnOK())
            return true;
    }
    return false;
}
