#pragma once
// The folders and settings every part of the main program shares: the program folder, the
// documents root, the country code and the integer settings of VrkPC.ini.
#include <string>

// Program folder: the folder of the executable, without a trailing separator.
std::string AppDir();
// Documents root (as the database-schema library gives it), refreshed on every call.
std::string DocRoot();
// Country code of this run ([STARTUP] COUNTRY at start, default "UN").
const std::string& AppCountry();
void SetAppCountry(const std::string& country);

// "<documents root>/ZEV/Norvale/Config"
std::string UserConfigFolder();
// "<documents root>/ZEV/Norvale/Data"
std::string UserDataFolder();
// "<program folder>/config"
std::string ProgramConfigFolder();
// The user's settings files, resolved without regard to case.
std::string VrkPcIniPath();
std::string VozOrovIniPath();
std::string MvVerIniPath();
// "<program folder>/Config/VrkMenu.ini"
std::string VrkMenuIniPath();

// Integer settings of VrkPC.ini: the default is formatted "%d", the value read as atoi reads it.
int GetIniInt(const std::string& section, const std::string& key, int def);
bool WriteIniInt(const std::string& section, const std::string& key, int value);
std::string GetIniString(const std::string& section, const std::string& key, const std::string& def);
bool WriteIniString(const std::string& section, const std::string& key, const std::string& value);
