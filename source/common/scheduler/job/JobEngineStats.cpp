// Job statistics and the backup of the local database.
//
// The statistics jobs count rows of the local database (report rows waiting to be sent, uploaded
// item history, marked items) and file each count as one row of the server's CHECK_SCALE table,
// under the store code and a job flag. Nothing marks the rows as counted: a job run twice files
// its counts twice.
//
// The backup copies the live database (PP_ITEM_LOCALDATABASEFILE, read from the settings file at
// the time of the backup, in the work folder's Data folder) with the engine's online backup, so a
// program writing to it meanwhile cannot tear the copy, and never writes to the live file. The copy
// is compacted into another file, the item history and report rows are purged there, the file is
// checked and only then renamed over the copy (all of it made in a folder beside the backup that
// only the job's user may enter; a backup is never more open than the live database). When the compaction,
// the purge or the check fails, the whole, unpurged copy stays under the backup name and the job says why in
// its log. Two backups within the same second share one name: the second replaces the first.
#include "common/scheduler/job/JobEngine.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/ado/JetEngineCompact.h"
#include "platform/FileReplace.h"
#include "platform/Path.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

// An owner or schema name: letters, digits and '_', not starting with a digit.
bool IsPlainName(const std::string& name)
{
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// The day of a report row as eight digits: "/" and "-" removed, and a longer text without its
// first two characters.
std::string DayText(std::string text)
{
    std::string day;
    for (char c : text)
        if (c != '/' && c != '-')
            day += c;
    if (day.size() > 8)
        day.erase(0, 2);
    return day;
}

// The connection text of a database file.
std::string FileConnection(const std::string& path)
{
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";Jet OLEDB:Database Password=dbk947;";
}

// The names of the backup's copy and of its compacted, purged form in the backup's private folder.
const char* const kCopyName = "copy.mdb";
const char* const kCompactName = "compact.mdb";

// The tables the backup leaves empty, in this order.
const char* const kPurgedTables[] = {"PLU_HISTORY1", "PLU_HISTORY2", "REPORT_REALTIME"};

} // namespace

bool CJobEngine::OpenStatsDatabases(std::unique_ptr<CADODatabase>& local,
                                    std::unique_ptr<CADODatabase>& server, std::string& table) const
{
    const std::string address = m_info.GetPropertyString(301024, 0, 0);
    const auto port = static_cast<std::uint16_t>(m_info.GetPropertyInt(301025, 0, 0));
    if (!m_platform.checkIp || m_platform.checkIp(1, address, port) < 1)
        return false;
    const std::string localText = m_info.GetPropertyString(301038, 0, 0);
    const std::string serverText = m_info.GetPropertyString(301028, 0, 0);
    const std::string prefix = m_info.GetPropertyString(301197, 0, 0);
    // The prefix goes into the statement as a name: only a plain one is taken.
    if (!prefix.empty() && !IsPlainName(prefix)) {
        ReportError("statistics: the table prefix \"" + prefix + "\" is no plain name");
        return false;
    }
    table = prefix.empty() ? std::string("CHECK_SCALE") : prefix + ".CHECK_SCALE";
    local = OpenDatabase(localText);
    if (!local)
        return false;
    server = OpenDatabase(serverText);
    return server != nullptr;
}

int CJobEngine::FileStatsRow(CADODatabase& server, const std::string& table, char flag,
                             const std::string& date, int count) const
{
    const StoreInfo& store = m_info.GetStoreInfo();
    const std::string code(store.storeCode, strnlen(store.storeCode, sizeof store.storeCode));
    const std::string sql = "insert into " + table + " (STR_CODE, SALE_DATE, JOB_FLAG, SCALE_CNT) values ('" +
                            CSchedulerInfo::SqlText(code) + "', '" + CSchedulerInfo::SqlText(date) + "', '" +
                            flag + "', " + std::to_string(count) + ")";
    try {
        return RunInTransaction(server, nullptr, sql);
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
        return 0;
    }
}

int CJobEngine::ReportRealtimeCounts()
{
    std::unique_ptr<CADODatabase> local;
    std::unique_ptr<CADODatabase> server;
    std::string table;
    if (!OpenStatsDatabases(local, server, table))
        return 0;
    int result = 0;
    try {
        long waiting = 0;
        {
            CADORecordset rs(local.get(), false);
            if (!rs.Open("select count(*) from REPORT_REALTIME where REPORT_REALTIME_SEND = 1",
                         CADORecordset::openQuery)) {
                ReportError(local->GetLastErrorString());
                return 0;
            }
            if (!rs.IsEof() && !rs.GetFieldValue(0, waiting))
                waiting = 0;
            rs.Close();
        }
        if (waiting == 0)
            return 0;
        CADORecordset days(local.get(), false);
        if (!days.Open(
                "select left(REPORT_REALTIME_DATE, 10) as colDate, count(*) as colCount from (select * "
                "from REPORT_REALTIME where REPORT_REALTIME_SEND = 1) as tbReport group by "
                "left(REPORT_REALTIME_DATE, 10)",
                CADORecordset::openQuery)) {
            ReportError(local->GetLastErrorString());
            return 0;
        }
        for (; !days.IsEof(); days.MoveNext()) {
            Variant date;
            std::string text;
            if (days.GetFieldValue("colDate", date))
                text = CSchedulerInfo::VariantToString(date);
            int count = 0;
            if (!days.GetFieldValue("colCount", count))
                count = 0;
            FileStatsRow(*server, table, '4', DayText(text), count);
            result = count;
        }
        days.Close();
        local->Close();
        server->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    return result;
}

int CJobEngine::ReportUploadCounts()
{
    std::unique_ptr<CADODatabase> local;
    std::unique_ptr<CADODatabase> server;
    std::string table;
    if (!OpenStatsDatabases(local, server, table))
        return 0;
    struct Step {
        const char* count;
        char flag;
    };
    static const Step kSteps[] = {
        {"select count(*) from PLU_HISTORY1 where UPLOAD_FLAG = 1", '2'},
        {"select count(*) from PLU_HISTORY2 where UPLOAD_FLAG = 1 and PRICECHANGE = 1", '1'},
        {"select count(*) from PLU_DATA where ID120 = 1", '3'},
    };
    const std::string yesterday = Now().AddSeconds(-24 * 60 * 60).Format("%Y%m%d");
    int result = 0;
    try {
        for (const Step& step : kSteps) {
            long count = 0;
            CADORecordset rs(local.get(), false);
            if (!rs.Open(step.count, CADORecordset::openQuery)) {
                ReportError(local->GetLastErrorString());
                return result; // the remaining steps are skipped
            }
            if (!rs.IsEof() && !rs.GetFieldValue(0, count))
                count = 0;
            rs.Close();
            if (count != 0) {
                FileStatsRow(*server, table, step.flag, yesterday, static_cast<int>(count));
                result = static_cast<int>(count);
            }
        }
        local->Close();
        server->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    return result;
}

int CJobEngine::BackupLocalDatabase()
{
    std::string config;
    m_info.MakeFilePath(config, m_info.GetFolderSetting().config, m_info.GetConfigFileName(0), kPathConfig,
                        1);
    const std::string name =
        config.empty()
            ? std::string()
            : CSchedulerInfo::GetProfileString(config, "PP_ASS_PROGRAMSET", "PP_ITEM_LOCALDATABASEFILE", "");
    std::string live;
    if (name.empty() || !m_info.MakeFilePath(live, "Data", name, 1, 1)) {
        ReportError("backup: no local database file" + (name.empty() ? std::string() : " Data/" + name));
        return 0;
    }
    const std::string folder = m_info.GetPropertyString(301152, 0, 0);
    std::string backup;
    m_info.MakeFilePath(backup, folder, Now().Format("BACK_%y%m%d%H%M%S.mdb"), 1, 0);
    // A backup folder the job makes is the user's alone; one that exists keeps its mode (a shop
    // may share it with a group).
    const std::string backupFolder = std::filesystem::path(backup).parent_path().string();
    if (!backupFolder.empty() && !plat::DirectoryExists(backupFolder)) {
        CSchedulerInfo::CreateFolderPath(backupFolder, 1);
        ::mkdir(backupFolder.c_str(), 0700);
    }

    // The copy, its compaction and the purge are made in a folder beside the backup that only this
    // user may enter (the engine opens each file by name: a link at one of these names would have
    // the live database or another of the user's files written or purged); only finished files are
    // renamed out, never more open than the live database. Such folders that a backup killed
    // while it worked left (each with a copy of the database) go first.
    plat::RemoveLeftPrivateFolders(backupFolder, "BACK_");
    plat::PrivateFolderBeside work(backup);
    if (!work.Ok()) {
        ReportError("backup of " + live + " failed: " + work.Error());
        return 0;
    }
    std::string error;
    if (!CADODatabase::BackupDatabase(live, work.PathOf(kCopyName), error)) {
        ReportError("backup of " + live + " failed: " + error);
        return 0;
    }
    struct stat liveStat {};
    const mode_t mode = ::stat(live.c_str(), &liveStat) == 0 ? (liveStat.st_mode & 0666) : 0600;
    // The whole copy is put in place first (and kept in the folder for the compaction); what follows
    // only replaces it by a better one.
    if (!work.MoveOut(kCopyName, backup, mode, &error, plat::PrivateFolderBeside::Move::KeepHere)) {
        ReportError("backup of " + live + " failed: " + error);
        return 0;
    }
    const std::string compacted = work.PathOf(kCompactName);
    if (!CJetEngineCompact::CompactDatabase(FileConnection(work.PathOf(kCopyName)),
                                            FileConnection(compacted))) {
        ReportError("backup: " + backup + " could not be compacted; the copy is kept as it is");
        return 0;
    }
    bool purged = false;
    {
        std::unique_ptr<CADODatabase> db = OpenDatabase(FileConnection(compacted));
        if (db) {
            purged = true;
            try {
                for (const char* purgedTable : kPurgedTables)
                    if (RunInTransaction(*db, nullptr, std::string("delete from ") + purgedTable) != 1)
                        purged = false;
            } catch (const CADOException& e) {
                ReportError(AdoErrorReport("CJobEngine", e));
                purged = false;
            }
            db->Close();
        }
    }
    const std::string problem = purged ? CADODatabase::CheckDatabaseIntegrity(compacted) : std::string();
    if (!purged || !problem.empty()) {
        ReportError("backup: " + backup + " could not be purged" +
                    (problem.empty() ? "" : " (" + problem + ")") + "; the copy is kept as it is");
        return 0;
    }
    if (!work.MoveOut(kCompactName, backup, mode, &error))
        ReportError("backup: " + error + "; the copy is kept as it is");
    return 0;
}
