#pragma once
// Brings the user's configuration folder up to date from the all-users template that ships beside
// the program (<program folder>/AllUserDocumentFiles/ZEV -> <documents root>/ZEV).
//
// The copy is needed when the user's VrkPC.ini or the template's MVVER.ini is missing, when the
// template's [LASTUPDATE] VER is newer than the user's, or when the template's [STARTUP] COUNTRY
// differs from the user's. Versions compare by their dotted numbers ("1.0.10" is newer than
// "1.0.9"). The copy replaces the settings files but never overwrites a file that already exists
// under a Data folder or any database file (*.mdb): the user's databases are never replaced by
// the template's empty ones; missing ones are added. A user's file that the copy replaces with
// other content is kept beside it as "<name>.<YYYYMMDD-HHMMSS>.bak" (the copy would otherwise wipe
// the user's settings, e.g. after the user changed the country), and the user is told where.
#include <string>
#include <vector>

class CConfigSync {
public:
    // NotRead: a file the decision needs is there but could not be read (no permission, another
    // process's lock): nothing is copied, and the start says which file.
    enum class Reason { None, NoUserSettings, NoTemplateVersion, NewerTemplate, OtherCountry, NotRead };

    // The decision for the folders: `userConfig` = <documents>/ZEV/Norvale/Config,
    // `templateConfig` = <program>/AllUserDocumentFiles/ZEV/Norvale/Config.
    // `unread`, when given, names the file that could not be read (Reason::NotRead).
    static Reason CopyNeeded(const std::string& userConfig, const std::string& templateConfig,
                             std::string* unread = nullptr);

    // <0, 0, >0 as `a` is older than, the same as or newer than `b`. Each dot-separated part compares
    // as a number when both parts are numbers, else as text; missing parts count as 0 ("1.0" == "1.0.0").
    // An empty version is older than any other.
    static int CompareVersions(const std::string& a, const std::string& b);

    // Copies the template folder `from` onto `to` (created as needed). Settings files are replaced;
    // database files (*.mdb, or anything below a folder named Data) are copied only when missing.
    // A replaced file whose content differs is first copied to a dated backup beside it (its path
    // added to `backups`); a file whose backup cannot be made is left as it is.
    // Returns the number of files written; false in `ok` when a file could not be written.
    static int CopyTemplate(const std::string& from, const std::string& to, bool* ok = nullptr,
                            std::vector<std::string>* backups = nullptr);

    // The whole step for a program folder and documents root; returns the reason a copy ran. When
    // backups were made, an information message names them. When a file the decision needs could
    // not be read, nothing is copied and a warning says that the settings were kept.
    static Reason SyncUserConfig(const std::string& programFolder, const std::string& docRoot);

    // True for files the template never overwrites (relative path inside the copied folder).
    static bool IsProtectedFile(const std::string& relativePath);
};
