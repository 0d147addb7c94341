/*
 * Composes folder and settings-file paths from the program folder and the documents root, and
 * passes reads and writes of VrkPC.ini on to the platform's ini functions. Paths are built anew at
 * each call, so nothing here needs initialising first. The one piece of state is the country code,
 * which stays "UN" until SetAppCountry() replaces it.
 */
#include "main/shared/AppGlobals.h"

#include "platform/Ini.h"
#include "platform/Path.h"

namespace {
// A function-local static is constructed on first use, so the country can be read or set even
// while globals of other files are still being initialised.
std::string& CountryStore()
{
    static std::string country = "UN";
    return country;
}
} // namespace

std::string AppDir() { return plat::ProgramFolder(); }
std::string DocRoot() { return plat::DocumentsRoot(); }
const std::string& AppCountry() { return CountryStore(); }
// An empty code is stored as "UN", so AppCountry() never yields an empty string.
void SetAppCountry(const std::string& country) { CountryStore() = country.empty() ? "UN" : country; }

std::string UserConfigFolder() { return plat::Resolve(DocRoot(), "ZEV\\Norvale\\Config"); }
std::string UserDataFolder() { return plat::Resolve(DocRoot(), "ZEV\\Norvale\\Data"); }
std::string ProgramConfigFolder() { return plat::Resolve(AppDir(), "config"); }
std::string VrkPcIniPath() { return plat::Resolve(DocRoot(), "\\ZEV\\Norvale\\Config\\VrkPC.ini"); }
std::string VozOrovIniPath() { return plat::Resolve(DocRoot(), "\\ZEV\\Norvale\\Config\\VozOROV.ini"); }
std::string MvVerIniPath() { return plat::Resolve(DocRoot(), "\\ZEV\\Norvale\\Config\\MVVER.ini"); }
std::string VrkMenuIniPath() { return plat::Resolve(AppDir(), "Config\\VrkMenu.ini"); }

int GetIniInt(const std::string& section, const std::string& key, int def)
{
    return plat::Ini::GetInt(VrkPcIniPath(), section, key, def);
}

bool WriteIniInt(const std::string& section, const std::string& key, int value)
{
    return plat::Ini::WriteInt(VrkPcIniPath(), section, key, value);
}

std::string GetIniString(const std::string& section, const std::string& key, const std::string& def)
{
    return plat::Ini::GetString(VrkPcIniPath(), section, key, def, 512);
}

bool WriteIniString(const std::string& section, const std::string& key, const std::string& value)
{
    return plat::Ini::WriteString(VrkPcIniPath(), section, key, value);
}
