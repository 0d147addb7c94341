/*
 * Writes the mutex switch before opening the notice, so the setting does not wait for the user's
 * OK.
 */
#include "main/app/AboutDlg.h"

#include "main/shared/Settings.h"
#include "platform/Ui.h"

void CAboutDlg::OnEnableMultiInstance()
{
    m_settings.vrkPc.WriteInt("STARTUP", "DISABLEMUTEX", 1);
    plat::Ui().MessageBox("Norvale 다중 실행이 가능하도록 변경되었습니다.", "Norvale",
                          plat::MB_OK | plat::MB_ICONINFORMATION);
}
