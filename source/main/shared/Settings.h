#pragma once
// The settings files of the main program, each made once from its resolved path and handed to the
// cores that need it. The objects fix the paths only: every read and write goes to the file, since
// settings are re-read at call time (the database chooser writes [PATH] PLU and the data manager
// reads it next).
#include "platform/IniFile.h"

#include <string>

struct CSettings {
    std::string programFolder; // the folder of the executable
    std::string documentsRoot; // the documents root (NORVALE_DOCUMENTS in tests)

    plat::IniFile vrkPc;      // <documents>/ZEV/Norvale/Config/VrkPC.ini
    plat::IniFile vrkIp;      // <documents>/ZEV/Norvale/Config/VrkIP.ini
    plat::IniFile vrkGlobal;  // <documents>/ZEV/Norvale/config/VrkGlobal.ini
    plat::IniFile vozOrov;    // <documents>/ZEV/Norvale/Config/VozOROV.ini
    plat::IniFile mvVer;      // <documents>/ZEV/Norvale/Config/MVVER.ini
    plat::IniFile dataOption; // <documents>/ZEV/Norvale/DATAOPTION.INI
    plat::IniFile vrkMenu;    // <program folder>/Config/VrkMenu.ini

    // The country of this run ([STARTUP] COUNTRY, read once at start; "UN" until then).
    std::string country = "UN";

    // The files under the given folders.
    static CSettings For(const std::string& programFolder, const std::string& documentsRoot);
    // The files of this process: the program folder and the documents root of the environment.
    static CSettings FromEnvironment();

    std::string UserConfigFolder() const;    // <documents>/ZEV/Norvale/Config
    std::string UserDataFolder() const;      // <documents>/ZEV/Norvale/Data
    std::string ProgramConfigFolder() const; // <program folder>/config
};
