/*
 * Builds the settings object by value: both folders are stored, and each ini file is bound to a
 * path resolved once from one of them. The folder getters resolve again at each call, so changing
 * a stored folder later moves their answers but not the files already bound.
 */
#include "main/shared/Settings.h"

#include "platform/Path.h"

CSettings CSettings::For(const std::string& programFolder, const std::string& documentsRoot)
{
    CSettings s;
    s.programFolder = programFolder;
    s.documentsRoot = documentsRoot;
    s.vrkPc = plat::IniFile(plat::Resolve(documentsRoot, "\\ZEV\\Norvale\\Config\\VrkPC.ini"));
    s.vrkIp = plat::IniFile(plat::Resolve(documentsRoot, "\\ZEV\\Norvale\\Config\\VrkIP.ini"));
    s.vrkGlobal = plat::IniFile(plat::Resolve(documentsRoot, "\\ZEV\\Norvale\\config\\VrkGlobal.ini"));
    s.vozOrov = plat::IniFile(plat::Resolve(documentsRoot, "\\ZEV\\Norvale\\Config\\VozOROV.ini"));
    s.mvVer = plat::IniFile(plat::Resolve(documentsRoot, "\\ZEV\\Norvale\\Config\\MVVER.ini"));
    s.dataOption = plat::IniFile(plat::Resolve(documentsRoot, "\\ZEV\\Norvale\\DATAOPTION.INI"));
    // The one file taken from the program folder; the others lie under the user's documents.
    s.vrkMenu = plat::IniFile(plat::Resolve(programFolder, "Config\\VrkMenu.ini"));
    return s;
}

CSettings CSettings::FromEnvironment()
{
    return For(plat::ProgramFolder(), plat::DocumentsRoot());
}

std::string CSettings::UserConfigFolder() const
{
    return plat::Resolve(documentsRoot, "ZEV\\Norvale\\Config");
}
std::string CSettings::UserDataFolder() const
{
    return plat::Resolve(documentsRoot, "ZEV\\Norvale\\Data");
}
std::string CSettings::ProgramConfigFolder() const
{
    return plat::Resolve(programFolder, "config");
}
