#include "main/app/DbCheck.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/DatabaseFileCheck.h"
#include "main/shared/Settings.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "standins/schema/DevuzaRU.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

class RealSchemaLibrary : public ISchemaLibrary {
public:
    int OpenDatabase(const std::string& path, const std::string& suffix) override
    {
        return ::OpenDatabase(path.c_str(), suffix.c_str());
    }
    int LoadDbSchema() override { return ::LoadDbSchema(); }
    int LoadSchemaFile(const std::string& schemaPath) override
    {
        return ::LoadSchemaFile(schemaPath.c_str());
    }
    int CompareDbAndSchema() override { return ::CompareDbAndSchema(); }
    int UpdateDatabase(const std::string& schemaPath, int mode) override
    {
        return ::UpdateDatabase(schemaPath.c_str(), mode);
    }
    int CloseDatabase() override { return ::CloseDatabase(); }
    std::string LastError() override
    {
        char text[1024] = {};
        ::GetLastSchemaError(text, static_cast<int>(sizeof text));
        return text;
    }
};

std::tm LocalNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Plain path of a settings value as the program opens it.
std::string AsPath(const std::string& value)
{
    return plat::ResolveCase(plat::ToPosix(value));
}

constexpr const char* kMainQuestion =
    "Different shchema between database and Norvale\n\nDo you want to update Database?";
constexpr const char* kReportQuestion =
    "Different shchema between Report database and Norvale\n\nDo you want to update Database?";

} // namespace

ISchemaLibrary& DevuzaRuLibrary()
{
    static RealSchemaLibrary library;
    return library;
}

CDbCheck::CDbCheck(const CSettings& settings, ISchemaLibrary& library) : m_settings(settings), m_lib(library)
{
}

std::string CDbCheck::GetMainDatabasePath(const std::string& vrkPcIni, const std::string& docRoot)
{
    std::string value = plat::Ini::GetString(vrkPcIni, "PATH", "PLU", "\\Data\\MAINDATA.MDB", 512);
    // An empty value names no file (it would name the folder itself): the default, as without the key.
    if (plat::TrimBlanks(value).empty())
        value = "\\Data\\MAINDATA.MDB";
    if (plat::IsAbsoluteWinPath(value))
        return AsPath(value);
    return plat::Resolve(docRoot + "/ZEV/Norvale", value);
}

bool CDbCheck::MainDatabaseExists(const std::string& vrkPcIni, const std::string& docRoot)
{
    // The very file the data manager opens: an empty key names the default file (not the folder
    // it would name when joined as it is), a value without a leading backslash is joined with one.
    return plat::FileExists(GetMainDatabasePath(vrkPcIni, docRoot));
}

std::string CDbCheck::BackupName(const std::string& dbPath, const std::tm& when)
{
    const fs::path p(dbPath);
    return (p.parent_path() / DatabaseBackupName(p.filename().string(), when)).string();
}

bool CDbCheck::VerifiedBackup(const std::string& from, const std::string& to, std::string& error)
{
    return CADODatabase::BackupDatabase(from, to, error);
}

bool CDbCheck::IsDatabaseFile(const std::string& path)
{
    // An empty file is a database only to SQLite, which would take it as a new one and let the
    // update fill it with tables.
    return plat::DirectoryExists(path) ? false : CADODatabase::DatabaseFileProblem(path).empty();
}

bool CDbCheck::ReportNotADatabase(const std::string& path)
{
    std::error_code ec;
    if (!fs::exists(path, ec) || IsDatabaseFile(path))
        return false;
    plat::Ui().MessageBox(path + " is not a valid database.", "Norvale",
                          plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return true;
}

int CDbCheck::CheckOne(const std::string& path, const std::string& suffix, const std::string& schema,
                       const std::string& question, int result)
{
    if (m_lib.OpenDatabase(path, suffix) && m_lib.LoadDbSchema()) {
        if (m_lib.LoadSchemaFile(schema)) {
            result = m_lib.CompareDbAndSchema();
            if (result < 0 && plat::Ui().MessageBox(question, "Norvale",
                                                    plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES) {
                const std::string backup = BackupName(path, m_hooks.now ? m_hooks.now() : LocalNow());
                std::string error;
                const bool saved = m_hooks.backup ? m_hooks.backup(path, backup, error)
                                                  : VerifiedBackup(path, backup, error);
                if (saved) {
                    result = m_lib.UpdateDatabase(schema, 1);
                    // A negative result: the database still differs from its schema. Saying that
                    // it was updated would send the user on with a database the program cannot use.
                    if (result < 0)
                        plat::Ui().MessageBox("The database could not be brought up to its schema.\n" +
                                                  m_lib.LastError() + "\nBackup database >> " + backup,
                                              "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
                    else
                        plat::Ui().MessageBox("Update DB schema!\nBackup database >> " + backup, "Norvale",
                                              plat::MB_OK | plat::MB_ICONINFORMATION);
                } else {
                    plat::Ui().MessageBox(
                        "The backup copy of the database could not be made, so the database was "
                        "not updated.\n" +
                            backup + "\n" + error,
                        "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
                }
            }
        }
    }
    m_lib.CloseDatabase();
    return result;
}

int CDbCheck::CheckDatabases()
{
    return Run(0);
}

int CDbCheck::Run(int depth)
{
    int result = 1;
    const std::string& appDir = m_settings.programFolder;
    const std::string& docRoot = m_settings.documentsRoot;
    const std::string ini = m_settings.vrkPc.Target();

    if (MainDatabaseExists(ini, docRoot)) {
        const std::string path = GetMainDatabasePath(ini, docRoot);
        const std::string schema = plat::Resolve(appDir, "config\\VrkSchema.txt");
        // A file that is not a database is left as it is: neither compared nor updated.
        if (!ReportNotADatabase(path) && plat::FileExists(schema))
            result = CheckOne(path, ";PWD=dbk947", schema, kMainQuestion, result);
    } else {
        plat::Ui().MessageBox("Can not find the main database file. Please select a validated database file.",
                              "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
        // The chooser only ends with OK on an existing file, so the repeated run finds it; the depth
        // bound keeps a file that vanishes in between from looping.
        // A choice that could not be saved leaves [PATH] PLU as it was: the chooser is not run again
        // (its notice said why), and the check goes on with the report database.
        if (depth < 4 && m_hooks.selectDatabase && m_hooks.selectDatabase(ini) &&
            MainDatabaseExists(ini, docRoot)) {
            if (m_hooks.databaseChosen)
                m_hooks.databaseChosen();
            Run(depth + 1);
            return 0;
        }
    }

    const std::string report = plat::Resolve(docRoot, "ZEV\\Norvale\\Data\\REPORT.mdb");
    if (!plat::FileExists(report)) {
        plat::Ui().MessageBox(
            "Can not find the report database file. Please select a validated database file.", "Norvale",
            plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return 0;
    }
    const std::string reportSchema = plat::Resolve(appDir, "config\\VrkSchema_Report.txt");
    if (!ReportNotADatabase(report) && plat::FileExists(reportSchema))
        result = CheckOne(report, "", reportSchema, kReportQuestion, 1);
    return result;
}
