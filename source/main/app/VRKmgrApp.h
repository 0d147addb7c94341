#pragma once
// CVRKmgrApp: the start-up of Norvale in its fixed order, without a window. The wx application
// (App.cpp) fills the hooks with the frame, the view and the dialogs; tests fill them with fakes.
//
//  1. single-instance lock "Norvale 2004.08" ("Cannot execute duplicate Norvale!" and the end when
//     another instance holds it);
//  2. program folder;
//  3. the frame (configuration sync, toolbar, status bar, view, data manager);
//  4. the first-start model dialog ([STARTUP] SELMODEL);
//  5. the window shown (maximised when [WINDOW] State is 3);
//  6. the database check;
//  7. the shops' host check ([COMMUNICATION] External = "1"): a changed address is reported once
//     and sets [STARTUP] LASTTAB = 4; an address that cannot be resolved never ends the program;
//  8. the country and the menu captions;
//  9. the last editor ([STARTUP] LASTID, or the configuration editor 0x43);
// 10. the window title;
// 11. [STARTUP] DISABLEMUTEX: the lock is released at once, so further instances may start;
// 12. the captions applied to the menu, the Tool items greyed, the country's set-up.
//
// A restart (the frame's) releases the lock and sets the restart flag; the new instance is started
// by ExitInstance, after the frame, the view and the data manager have closed the database.
//
// The application owns the program's settings (CSettings): the frame, the view and the dialogs get
// them by reference from here.
#include "main/app/StartupRules.h"
#include "main/shared/Settings.h"
#include "platform/SingleInstance.h"

#include <array>
#include <functional>
#include <string>

class CVRKmgrApp {
public:
    static constexpr const char* kInstanceLockName = "Norvale 2004.08";

    struct Hooks {
        std::function<bool()> createFrame;             // false ends the start
        std::function<std::array<int, 9>()> askModels; // the model dialog; all 0 when closed
        std::function<int()> windowState;              // the frame's [WINDOW] State
        std::function<void(bool maximised)> showFrame;
        std::function<int()> checkDatabases;
        HostResolver resolve; // default: ResolveHostIPv4
        std::function<void(const std::string& country)> loadMenuCaptions;
        std::function<void(int code)> loadCodeDll;
        std::function<void(const std::string& title)> setTitle;
        std::function<void()> finishMenus; // apply captions, grey, country set-up
        // Starts the new instance after a restart (default: <program folder>/Norvale, detached).
        std::function<bool()> startNewInstance;
    };

    explicit CVRKmgrApp(CSettings settings) : m_settings(std::move(settings)) {}

    Hooks& GetHooks() { return m_hooks; }
    // The settings of this run; the country is filled in by the start-up (step 8).
    CSettings& Settings() { return m_settings; }
    const CSettings& Settings() const { return m_settings; }

    // The start-up; false when the program is to end (a duplicate start, no frame).
    bool InitInstance();
    // The end of the program: releases the lock, and after a restart starts the new instance.
    // Returns the exit code.
    int ExitInstance();

    // Step 1 alone (also used by the tests of several processes): true when this process may run.
    // Shows the duplicate message when not.
    bool AcquireInstanceLock();
    // Step 11 alone: releases the lock when [STARTUP] DISABLEMUTEX is nonzero. True when released.
    bool ApplyDisableMutex();
    void ReleaseInstanceLock() { m_lock.Release(); }
    bool HoldsInstanceLock() const { return m_lock.IsHeld(); }

    void SetRestartFlag() { m_bRestart = 1; }
    int RestartFlag() const { return m_bRestart; }

    const std::string& ProgramFolder() const { return m_strAppDir; }
    bool AddressChanged() const { return m_shopHosts.addressChanged; }
    int LoadedEditor() const { return m_nEditor; }

private:
    CSettings m_settings;
    Hooks m_hooks;
    plat::SingleInstanceLock m_lock;
    int m_bRestart = 0;
    std::string m_strAppDir;
    ShopHostResult m_shopHosts;
    int m_nEditor = -1;
};
