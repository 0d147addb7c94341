#pragma once
// The start-up check of the main and the report database against the schema files that ship with
// the program (config/VrkSchema.txt, config/VrkSchema_Report.txt), over the database-schema library
// (DevuzaRU.so). A database that differs is brought up to its schema on the user's Yes, after a
// backup copy beside it; the backup is verified (CADODatabase::BackupDatabase: copied, integrity-
// checked, then renamed into place) and when it cannot be made the update is skipped and the user told.
// A missing main database offers the database chooser; a missing report database is reported. A
// file that is not a database (empty, or any other content) is reported by its path and left alone.
#include <ctime>
#include <functional>
#include <memory>
#include <string>

// The schema library's functions (the real one calls DevuzaRU.so; tests may count or fail calls).
class ISchemaLibrary {
public:
    virtual ~ISchemaLibrary() = default;
    virtual int OpenDatabase(const std::string& path, const std::string& suffix) = 0;
    virtual int LoadDbSchema() = 0;
    virtual int LoadSchemaFile(const std::string& schemaPath) = 0;
    virtual int CompareDbAndSchema() = 0;
    virtual int UpdateDatabase(const std::string& schemaPath, int mode) = 0;
    virtual int CloseDatabase() = 0;
    // Why the last call failed (empty when the library does not say).
    virtual std::string LastError() { return {}; }
};
// The library linked into the program.
ISchemaLibrary& DevuzaRuLibrary();

struct CSettings;

class CDbCheck {
public:
    struct Hooks {
        // Runs the database chooser (CDlgSelectDB) for the settings file; true when it ended with OK.
        std::function<bool(const std::string& vrkPcIni)> selectDatabase;
        // Told when the chooser ended with OK on an existing file, before the check runs again
        // (the program has the view open the chosen database and load its tables).
        std::function<void()> databaseChosen;
        // The local time for the backup name.
        std::function<std::tm()> now;
        // Makes the backup copy; false (with a reason) when it could not be made and verified.
        std::function<bool(const std::string& from, const std::string& to, std::string& error)> backup;
    };

    // The program folder (schema files), the documents root and VrkPC.ini ([PATH] PLU) come from
    // `settings`, which must outlive the check.
    explicit CDbCheck(const CSettings& settings, ISchemaLibrary& library = DevuzaRuLibrary());
    Hooks& GetHooks() { return m_hooks; }

    // The whole check; the last comparison or update result (1 when nothing was compared), 0 after
    // the chooser ran the check again or when the report database is missing.
    int CheckDatabases();

    // [PATH] PLU (default "\Data\MAINDATA.MDB", also for an empty value): absolute values as they
    // are, one leading backslash below <documents>\ZEV\Norvale, other values below
    // <documents>\ZEV\Norvale\. The data manager opens the main database by the same rule.
    static std::string GetMainDatabasePath(const std::string& vrkPcIni, const std::string& docRoot);
    // True when a file is at GetMainDatabasePath: the check looks for the file the data manager will
    // open, by the same rule.
    static bool MainDatabaseExists(const std::string& vrkPcIni, const std::string& docRoot);
    // "MAINDATA.MDB" -> "MAINDATA_1018143005.MDB": split at the first dot of the file name.
    static std::string BackupName(const std::string& dbPath, const std::tm& when);
    // True when the file is an SQLite database (by its header); false for an empty file, any other
    // file, a folder or a file that cannot be read.
    static bool IsDatabaseFile(const std::string& path);
    // The database classes' backup: a copy beside `to`, checked, then renamed into place.
    static bool VerifiedBackup(const std::string& from, const std::string& to, std::string& error);

private:
    int CheckOne(const std::string& path, const std::string& suffix, const std::string& schema,
                 const std::string& question, int result);
    int Run(int depth);
    // "<path> is not a valid database." when something is at the path that is not a database; true then.
    static bool ReportNotADatabase(const std::string& path);

    const CSettings& m_settings;
    ISchemaLibrary& m_lib;
    Hooks m_hooks;
};
