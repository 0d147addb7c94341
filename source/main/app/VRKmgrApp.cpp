#include "main/app/VRKmgrApp.h"

#include "main/shared/AppGlobals.h"
#include "main/app/DbCheck.h"
#include "main/frame/MainFrame.h"
#include "platform/Ini.h"
#include "platform/Process.h"
#include "platform/Ui.h"

bool CVRKmgrApp::AcquireInstanceLock()
{
    if (m_lock.TryAcquire(kInstanceLockName))
        return true;
    // A lock file that cannot be opened is not another instance: start without the lock.
    if (!m_lock.AlreadyHeld())
        return true;
    plat::Ui().MessageBox("Cannot execute duplicate Norvale!", "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return false;
}

bool CVRKmgrApp::ApplyDisableMutex()
{
    if (GetIniInt("STARTUP", "DISABLEMUTEX", 0) == 0)
        return false;
    m_lock.Release();
    return true;
}

bool CVRKmgrApp::InitInstance()
{
    if (!AcquireInstanceLock())
        return false;

    m_strAppDir = AppDir();

    if (m_hooks.createFrame && !m_hooks.createFrame())
        return false;

    const std::string ini = VrkPcIniPath();
    CStartupRules::SelectModelsAtFirstStart(ini, [this] {
        return m_hooks.askModels ? m_hooks.askModels() : std::array<int, 9>{};
    });

    if (m_hooks.showFrame)
        m_hooks.showFrame((m_hooks.windowState ? m_hooks.windowState() : 1) == 3);

    if (m_hooks.checkDatabases) {
        m_hooks.checkDatabases();
    } else {
        CDbCheck check;
        check.CheckDatabases();
    }

    m_shopHosts = CStartupRules::CheckShopHosts(ini, VozOrovIniPath(),
                                                m_hooks.resolve ? m_hooks.resolve : HostResolver(ResolveHostIPv4));
    if (m_shopHosts.addressChanged) {
        plat::Ui().MessageBox("The Store IP has been changed. \nClick the 'URL Connection Test' button to modify the Store IP.",
                              "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
        WriteIniInt("STARTUP", "LASTTAB", 4);
    }

    SetAppCountry(CMainFrame::GetCountryCode());
    if (m_hooks.loadMenuCaptions)
        m_hooks.loadMenuCaptions(AppCountry());

    m_nEditor = CStartupRules::EditorToLoad(ini, m_shopHosts.addressChanged);
    if (m_hooks.loadCodeDll)
        m_hooks.loadCodeDll(m_nEditor);

    if (m_hooks.setTitle)
        m_hooks.setTitle(CStartupRules::WindowTitle(ini, DocRoot()));

    ApplyDisableMutex();

    if (m_hooks.finishMenus)
        m_hooks.finishMenus();
    return true;
}

int CVRKmgrApp::ExitInstance()
{
    m_lock.Release();
    if (!m_bRestart)
        return 0;
    if (m_hooks.startNewInstance)
        return m_hooks.startNewInstance() ? 0 : 1;
    plat::Process next;
    if (!next.Start({m_strAppDir.empty() ? AppDir() + "/Norvale" : m_strAppDir + "/Norvale"})) {
        plat::Ui().MessageBox("Norvale could not be started again.\n" + next.Error(), "Norvale",
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return 1;
    }
    next.Detach();
    return 0;
}
