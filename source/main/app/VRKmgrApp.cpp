/*
 * Runs the program's start and end, reaching the frame, the menus and the editor through hooks.
 * InitInstance can fail only at the lock or the frame; later steps report trouble and carry on.
 * They hand results on through the settings and m_shopHosts, so their order matters.
 */
#include "main/app/VRKmgrApp.h"

#include "main/app/DbCheck.h"
#include "main/frame/MainFrame.h"
#include "platform/Process.h"
#include "platform/Ui.h"

bool CVRKmgrApp::AcquireInstanceLock()
{
    if (m_lock.TryAcquire(kInstanceLockName))
        return true;
    // A lock file that cannot be opened is not another instance: start without the lock, saying
    // why (a runtime folder that cannot be used is named).
    if (!m_lock.AlreadyHeld()) {
        if (!m_lock.Error().empty())
            plat::Ui().MessageBox(m_lock.Error(), "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return true;
    }
    plat::Ui().MessageBox("Cannot execute duplicate Norvale!", "Norvale",
                          plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return false;
}

bool CVRKmgrApp::ApplyDisableMutex()
{
    // Read late in the start, so even with this setting a second start is refused while another
    // instance is still starting up.
    if (m_settings.vrkPc.GetInt("STARTUP", "DISABLEMUTEX", 0) == 0)
        return false;
    m_lock.Release();
    return true;
}

bool CVRKmgrApp::InitInstance()
{
    if (!AcquireInstanceLock())
        return false;

    m_strAppDir = m_settings.programFolder;

    if (m_hooks.createFrame && !m_hooks.createFrame())
        return false;

    // The frame has brought the user's settings up to date: each step reads the file as it is now.
    CStartupRules::SelectModelsAtFirstStart(m_settings.vrkPc.Target(), [this] {
        // Without a hook the nine zeros count as a closed dialog, and nothing is written.
        return m_hooks.askModels ? m_hooks.askModels() : std::array<int, 9>{};
    });

    // Without a windowState hook the state is 1, so the frame is shown unmaximised.
    if (m_hooks.showFrame)
        m_hooks.showFrame((m_hooks.windowState ? m_hooks.windowState() : 1) == 3);

    if (m_hooks.checkDatabases) {
        m_hooks.checkDatabases();
    } else {
        CDbCheck check(m_settings);
        check.CheckDatabases();
    }

    // The result is kept because a changed address also overrides the stored editor below: with
    // LASTID 5 it still loads 0x43.
    m_shopHosts =
        CStartupRules::CheckShopHosts(m_settings.vrkPc.Target(), m_settings.vozOrov.Target(),
                                      m_hooks.resolve ? m_hooks.resolve : HostResolver(ResolveHostIPv4));
    if (m_shopHosts.addressChanged) {
        plat::Ui().MessageBox(
            "The Store IP has been changed. \nClick the 'URL Connection Test' button to modify the Store IP.",
            "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
        m_settings.vrkPc.WriteInt("STARTUP", "LASTTAB", 4);
    }

    // Has to be set before the captions are loaded, as they are chosen by country.
    m_settings.country = CMainFrame::GetCountryCode(m_settings);
    if (m_hooks.loadMenuCaptions)
        m_hooks.loadMenuCaptions(m_settings.country);

    m_nEditor = CStartupRules::EditorToLoad(m_settings.vrkPc.Target(), m_shopHosts.addressChanged);
    if (m_hooks.loadCodeDll)
        m_hooks.loadCodeDll(m_nEditor);

    if (m_hooks.setTitle)
        m_hooks.setTitle(CStartupRules::WindowTitle(m_settings.vrkPc.Target(), m_settings.documentsRoot));

    ApplyDisableMutex();

    if (m_hooks.finishMenus)
        m_hooks.finishMenus();
    return true;
}

int CVRKmgrApp::ExitInstance()
{
    // Released before the new instance starts; otherwise that one could find the lock held and
    // refuse to run.
    m_lock.Release();
    if (!m_bRestart)
        return 0;
    // The hook replaces the built-in start entirely, and its failure becomes exit code 1 without a
    // message from here.
    if (m_hooks.startNewInstance)
        return m_hooks.startNewInstance() ? 0 : 1;
    plat::Process next;
    if (!next.Start({m_settings.programFolder + "/Norvale"})) {
        plat::Ui().MessageBox("Norvale could not be started again.\n" + next.Error(), "Norvale",
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return 1;
    }
    next.Detach();
    return 0;
}
