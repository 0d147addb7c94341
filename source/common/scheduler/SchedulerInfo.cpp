/*
 * Holds the scheduler's settings and fills them from an INI file. Initialize empties the
 * definition tables, loads them again, then reads the property values and the store data that
 * build on them. ReadEnvironment walks a table of settings and writes each value straight into the
 * member it belongs to. Reads of single values end in ReadProfileValue, which expects a resolved
 * path, while GetProfileString does the checking and resolving for other callers. The remaining
 * helpers test for and create paths and turn date text into a time.
 */
#include "common/scheduler/SchedulerInfo.h"

#include "platform/Ini.h"
#include "platform/Path.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

// One key of "Scheduler.cfg": section, key, number or text, default, and the field it fills.
struct CSchedulerInfo::SettingKey {
    const char* section;
    const char* key;
    // Tells ReadEnvironment what `field` points to: an int32_t if true, a std::string if false. A
    // flag that disagrees with the member would make it write through a pointer of the wrong type.
    bool number;
    // Text for numbers too, since the value read goes through SchedAtoi either way.
    const char* def;
    // Returns the address of the member inside the object it is given, so one table serves every
    // CSchedulerInfo. The type is lost here and restored from `number`.
    void* (*field)(CSchedulerInfo&);
};

// The member is pasted behind `s.`, so nested ones such as m_network.fileServer.port work. It has
// to be an int32_t, and the void pointer keeps the compiler from checking that.
#define NUM(sec, key, def, member)                                                                           \
    {                                                                                                        \
        sec, key, true, def, [](CSchedulerInfo& s) -> void* { return &s.member; }                            \
    }
// The same for members that are a std::string.
#define TXT(sec, key, def, member)                                                                           \
    {                                                                                                        \
        sec, key, false, def, [](CSchedulerInfo& s) -> void* { return &s.member; }                           \
    }

// The table is built on the first call and shared from then on. A new setting needs just one row
// here, with the macro that fits the member's type, because ReadEnvironment treats the rows alike
// and none depends on another.
const std::vector<CSchedulerInfo::SettingKey>& CSchedulerInfo::SettingKeys()
{
    static const std::vector<SettingKey> keys = {
        TXT("ENVIRONMENT", "VER", "0.0", m_program.ver),
        TXT("ENVIRONMENT", "FORMAT_DATE", "YYYY-MM-DD hh:mm:ss", m_program.formatDate),
        TXT("ENVIRONMENT", "SYMBOL_THOUSAND", ",", m_program.symbolThousand),
        TXT("ENVIRONMENT", "SYMBOL_DECIMAL", ".", m_program.symbolDecimal),
        TXT("ENVIRONMENT", "SYMBOL_PRICE", "원", m_program.symbolPrice),
        TXT("ENVIRONMENT", "SYMBOL_WEIGHT", "g", m_program.symbolWeight),
        NUM("ENVIRONMENT", "MAINFRAME_TYPE", "3", m_program.mainframeType),
        TXT("ENVIRONMENT", "MAINFRAME_TITLE", "Scheduler", m_program.title),
        NUM("ENVIRONMENT", "MAINFRAME_FIRSTSHOW", "1", m_program.mainframeFirstShow),
        NUM("ENVIRONMENT", "MAINFRAME_TOOLBARTYPE", "1", m_program.mainframeToolbarType),
        NUM("ENVIRONMENT", "MAINFRAME_TREEEXTENTION", "1", m_program.treeExtention),
        NUM("ENVIRONMENT", "MAINFRAME_LEFTTREE", "503001", m_program.mainframeLeftTree),
        NUM("ENVIRONMENT", "MAINFRAME_FIRSTVIEW", "504001", m_program.mainframeFirstView),
        NUM("ENVIRONMENT", "MAINFRAME_SCALE_COUNT", "0", m_program.scaleCount),
        NUM("ENVIRONMENT", "SCHEDULE_RUN", "1", m_program.scheduleRun),
        NUM("ENVIRONMENT", "SCHEDULE_TIMESEC", "10000", m_program.scheduleTimeSec),
        TXT("ENVIRONMENT", "DOWNLOAD_CHANGEEXTENTION", "put", m_program.changeExtention),
        NUM("ENVIRONMENT", "DOWNLOAD_DOWNDIALOGSHOW", "0", m_program.downDialogShow),
        TXT("ENVIRONMENT", "COUNTRY", "KR", m_program.country),
        TXT("ENVIRONMENT", "LANG", "0", m_program.lang),
        TXT("ENVIRONMENT", "FOLDER_LOG", "", m_folder.log),
        TXT("ENVIRONMENT", "FOLDER_HELP", "", m_folder.help),
        TXT("ENVIRONMENT", "FOLDER_CONFIG", "", m_folder.config),
        TXT("ENVIRONMENT", "FOLDER_CAPTION", "", m_folder.caption),
        TXT("ENVIRONMENT", "FOLDER_CONTROL", "", m_folder.control),
        TXT("ENVIRONMENT", "FOLDER_DATA", "", m_folder.data),
        TXT("ENVIRONMENT", "FOLDER_IMAGE", "", m_folder.image),
        TXT("ENVIRONMENT", "FOLDER_MAPPING", "", m_folder.mapping),
        TXT("ENVIRONMENT", "FOLDER_STRUCTURE", "", m_folder.structure),
        TXT("ENVIRONMENT", "FOLDER_CODE", "", m_folder.code),
        TXT("ENVIRONMENT", "FOLDER_SCALE", "", m_folder.scale),
        TXT("ENVIRONMENT", "FOLDER_LABEL", "", m_folder.label),
        TXT("ENVIRONMENT", "FOLDER_KEYPAD", "", m_folder.keypad),
        TXT("ENVIRONMENT", "FILE_HELP", "", m_file.help),
        TXT("ENVIRONMENT", "FILE_MAPPING", "", m_file.mapping),
        TXT("ENVIRONMENT", "FILE_PROPERTY", "", m_file.property),
        TXT("ENVIRONMENT", "FILE_CODE", "", m_file.code),
        TXT("ENVIRONMENT", "FILE_SCALE", "", m_file.scale),
        TXT("ENVIRONMENT", "FILE_FOLDERIMG", "", m_file.folderImg),
        TXT("ENVIRONMENT", "FILE_SUBITEMIMG", "", m_file.subItemImg),
        TXT("ENVIRONMENT", "FILE_LOG_COMMAND", "", m_file.logCommand),
        TXT("ENVIRONMENT", "FILE_LOG_TRANSMIT", "", m_file.logTransmit),
        TXT("ENVIRONMENT", "FILE_LOG_NETWORK", "", m_file.logNetwork),
        TXT("ENVIRONMENT", "FILE_VER_CONTROL", "", m_file.verControl),
        TXT("ENVIRONMENT", "FILE_VER_STRING", "", m_file.verString),
        TXT("ENVIRONMENT", "FILE_VER_DEFINE", "", m_file.verDefine),
        TXT("ENVIRONMENT", "FILE_VER_PROPERTY", "", m_file.verProperty),
        TXT("ENVIRONMENT", "FILE_VER_DATA", "", m_file.verData),
        TXT("ENVIRONMENT", "FILE_VER_LOG_COMMAND", "", m_file.verLogCommand),
        TXT("ENVIRONMENT", "FILE_VER_LOG_TRANSMIT", "", m_file.verLogTransmit),
        TXT("ENVIRONMENT", "FILE_VER_LOG_NETWORK", "", m_file.verLogNetwork),
        TXT("PP_ASS_PROGRAMSET", "PP_ITEM_SHOPNAME", "ZEV", m_program.shopName),
        TXT("PP_ASS_PROGRAMSET", "PP_ITEM_SCALEGROUPNAME", "", m_program.scaleGroupName),
        NUM("PP_ASS_PROGRAMSET", "PP_ITEM_DATAOFFILE", "1", m_program.dataOfFile),
        NUM("PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILEFORMATCODE", "415002", m_program.dataFileFormatCode),
        NUM("PP_ASS_PROGRAMSET", "PP_ITEM_COMMANDFILEFORMATCODE", "415003", m_program.commandFileFormatCode),
        NUM("PP_ASS_PROGRAMSET", "PP_ITEM_TRANSFILEFORMATCODE", "415004", m_program.transFileFormatCode),
        NUM("PP_ASS_PROGRAMSET", "PP_ITEM_NETWORKFILEFORMATCODE", "415003", m_program.networkFileFormatCode),
        NUM("PP_ASS_PROGRAMSET", "PP_ITEM_COUNTOFPRICEAFTERDECIMAL", "2", m_program.countOfPriceAfterDecimal),
        NUM("PP_ASS_PROGRAMSET", "PP_ITEM_COUNTOFWEIGHTAFTERDECIMAL", "0",
            m_program.countOfWeightAfterDecimal),
        NUM("PP_ASS_PROGRAMSET", "PP_ITEM_SCALEINFOLOCATION", "0", m_program.scaleInfoLocation),
        NUM("PP_ASS_PROGRAMSET", "PP_ITEM_SCALEGROUPTYPE", "0", m_program.scaleGroupType),
        NUM("PP_ASS_PROGRAMSET", "PP_ITEM_SCALECATEGRORYQUERY", "0", m_program.scaleCategoryQuery),
        NUM("PP_ASS_PROGRAMSET", "PP_ITEM_DATADOWNLOADOPTION", "0", m_program.dataDownloadOption),
        TXT("PP_ASS_PROGRAMSET", "PP_ITEM_FILELOCATION", "", m_program.fileLocation),
        TXT("PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILETYPE", "", m_program.dataFileType),
        TXT("PP_ASS_PROGRAMSET", "PP_ITEM_DATAFILEBACKUPPATH", "", m_folder.dataFileBackupPath),
        TXT("PP_ASS_PROGRAMSET", "PP_ITEM_LOCALFILEPATH", "", m_folder.localFilePath),
        NUM("PP_ASS_NETWORKSET", "PP_ITEM_RETRYCOUNT", "", m_network.retryCount),
        NUM("PP_ASS_NETWORKSET", "PP_ITEM_RECVTIMEOUT", "", m_network.recvTimeout),
        NUM("PP_ASS_NETWORKSET", "PP_ITEM_FILESERVERPORT", "", m_network.fileServer.port),
        NUM("PP_ASS_NETWORKSET", "PP_ITEM_UPLINKPORT", "0", m_network.uplink.port),
        NUM("PP_ASS_NETWORKSET", "PP_ITEM_LOCALPORT", "0", m_network.local.port),
        NUM("PP_ASS_NETWORKSET", "PP_ITEM_SERVERRUNOPTION", "0", m_program.serverRunOption),
        TXT("PP_ASS_NETWORKSET", "PP_ITEM_UPLINKIP", "", m_network.uplink.address),
        TXT("PP_ASS_NETWORKSET", "PP_ITEM_LOCALIP", "", m_network.local.address),
        TXT("PP_ASS_NETWORKSET", "PP_ITEM_FILESERVERIP", "", m_network.fileServer.address),
        TXT("PP_ASS_NETWORKSET", "PP_ITEM_FILESERVERID", "", m_network.fileServer.userId),
        TXT("PP_ASS_NETWORKSET", "PP_ITEM_FILESERVERPWD", "", m_network.fileServer.password),
        TXT("PP_ASS_NETWORKSET", "PP_ITEM_FILESERVERPATH", "", m_network.fileServer.path),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_SCALELISTQUERY", "413006", m_program.scaleListQuery),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_LOCALDBPLUALLQUERY", "413007", m_program.localDbPluAllQuery),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_REFERDBUSE", "0", m_referDb.use),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_REFERVERSION", "0", m_referDb.version),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_SERVERDBQUERY", "0", m_program.serverDbQuery),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_SERVERDBCODESET", "0", m_program.serverDbCodeSet),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_BACKUPDBQUERY", "0", m_program.backupDbQuery),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_BACKUPREADYQUERY", "0", m_program.backupReadyQuery),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_BACKUPAFTERQUERY", "0", m_program.backupAfterQuery),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_BACKUPDBCODESET", "0", m_program.backupDbCodeSet),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_LOCALDBQUERY", "0", m_program.localDbQuery),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCODESET", "0", m_program.localDbCodeSet),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_GETSCALELISTQUERY", "0", m_program.getScaleListQuery),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_SETSCALELISTQUERY", "0", m_program.setScaleListQuery),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_GETGROUPLISTQUERY", "0", m_program.getGroupListQuery),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_SETGROUPLISTQUERY", "0", m_program.setGroupListQuery),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_CREATEAFTERDBQUERY", "0", m_program.createAfterDbQuery),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_CREATEAFTERDBCODESET", "0", m_program.createAfterDbCodeSet),
        NUM("PP_ASS_DBSETTING", "PP_ITEM_REFERDBPORT", "", m_referDb.port),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_REFERDBKIND", "", m_referDb.kind),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_REFERDBACCESS", "", m_referDb.access),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_REFERDBDSN", "", m_referDb.dsn),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_REFERDBIP", "", m_referDb.address),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_REFERDBID", "", m_referDb.userId),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_REFERDBPWD", "", m_referDb.password),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_REFERDBCONNECTSTRING", "", m_referDb.connectString),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_REFERDBFILENAME", "", m_referDb.fileName),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_SERVERDBIP", "", m_program.serverDbIp),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_SERVERDBCONNECT", "", m_program.serverDbConnect),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_SERVERDBIP2", "", m_program.serverDbIp2),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_SERVERDBCONNECT2", "", m_program.serverDbConnect2),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_BACKUPDBIP", "", m_program.backupDbIp),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_BACKUPAFTERDBIP", "", m_program.backupAfterDbIp),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_BACKUPDBCONNECT", "", m_program.backupDbConnect),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_LOCALDBIP", "", m_program.localDbIp),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", "", m_program.localDbConnect),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_CREATEAFTERDBIP", "", m_program.createAfterDbIp),
        TXT("PP_ASS_DBSETTING", "PP_ITEM_CREATEAFTERDBCONNECT", "", m_program.createAfterDbConnect),
        TXT("PP_ASS_OPTIONFILENAME", "PP_ITEM_CAPTIONFILE", "", m_file.captionFile),
        TXT("PP_ASS_OPTIONFILENAME", "PP_ITEM_CONTROLFILE", "", m_file.controlFile),
        TXT("PP_ASS_OPTIONFILENAME", "PP_ITEM_DEFINEFILE", "", m_file.defineFile),
    };
    return keys;
}

#undef NUM
#undef TXT

// Leaves the object with empty tables and the default file name; no file is read until one of the
// loading methods is called.
CSchedulerInfo::CSchedulerInfo()
{
    // Overwrites raw bytes, so m_storeInfo must stay plain data: a std::string or another class
    // with its own constructor in it would be destroyed by this.
    std::memset(&m_storeInfo, 0, sizeof m_storeInfo);
    m_configFileName = "Scheduler.cfg";
    // A starting value, which ReadEnvironment replaces with the FOLDER_CONFIG setting.
    m_folder.config = m_configFileName;
    Reset(0);
}

CSchedulerInfo::~CSchedulerInfo()
{
    Reset(0);
}

// Stores the folder without looking at the disk, so true does not mean that it exists. Nothing is
// loaded again, but default paths built afterwards start from the new folder.
bool CSchedulerInfo::SetWorkDirectory(const std::string& folder)
{
    m_workDirectory = folder;
    return true;
}

// A flag other than 0 gives an empty string, the same answer as a folder that was never set.
std::string CSchedulerInfo::GetWorkDirectory(int flag) const
{
    return flag == 0 ? m_workDirectory : std::string();
}

// Affects the default path from the next use on; settings already loaded stay as they are, and so
// does m_folder.config.
bool CSchedulerInfo::SetConfigFileName(const std::string& name)
{
    m_configFileName = name;
    return true;
}

std::string CSchedulerInfo::GetConfigFileName(int flag) const
{
    return flag == 0 ? m_configFileName : std::string();
}

// Built anew on each call and not cached, so changes to the work folder or the file name take
// effect at once. With the default name the part below the work folder is Config\Scheduler.cfg.
// Whether the file exists is not checked here.
std::string CSchedulerInfo::DefaultConfigPath() const
{
    return plat::Resolve(m_workDirectory, "Config\\" + m_configFileName);
}

// An empty result means either a flag other than 0 or that nothing exists at the default path.
std::string CSchedulerInfo::GetConfigFilePath(int flag) const
{
    if (flag != 0)
        return {};
    const std::string path = DefaultConfigPath();
    return FileExists(path, 0) ? path : std::string();
}

// Takes the entries off from last to first. An empty list gives 1 as well, which Reset takes as
// success.
int CSchedulerInfo::RemoveScaleList()
{
    while (!m_scaleList.empty())
        m_scaleList.pop_back();
    return 1;
}

// Empties the scale list and the five definition tables, but none of the settings that
// ReadEnvironment fills. The result is 1 when all is done and 0 when a flag other than 0 asked for
// nothing. A negative number names the step that failed: -4 means that the scale list, captions
// and controls are already empty, while the define table failed and the property and code tables
// were not touched.
int CSchedulerInfo::Reset(int flag)
{
    if (flag != 0)
        return 0;
    if (RemoveScaleList() < 1)
        return -1;
    if (m_caption.Clear() < 1)
        return -2;
    if (m_control.Clear() < 1)
        return -3;
    if (m_define.Clear() < 1)
        return -4;
    if (m_property.Clear() < 1)
        return -5;
    if (m_code.Clear() < 1)
        return -6;
    return 1;
}

// Returns what LoadDefinitions returned, or 0 when the tables could not be emptied first. An empty
// path is passed on to LoadDefinitions as it is and stands for the default path further down.
// Calling it again starts over with a fresh Reset.
int CSchedulerInfo::Initialize(const std::string& path)
{
    int result = 0;
    if (Reset(0) >= 1)
        result = LoadDefinitions(path);
    // Property values are read only after the definitions have loaded; without them this step is
    // skipped.
    if (result > 0) {
        // Both pages read the same settings file: find it once.
        const std::string cfg = path.empty() ? DefaultConfigPath() : path;
        LoadPropertyValues(cfg, 351011);
        LoadPropertyValues(cfg, 351012);
    }
    // Runs after a failed load too, so the store data is asked for in either case. It has to come
    // after the property values, because the property that selects the store is read here.
    LoadStoreInfo(GetPropertyInt(301067, 0, 0));
    return result;
}

// Keeps the number and the mode derived from it together. Only 0 and 1 choose a mode; another
// number is stored while the mode stays as it was. Option 1 followed by 5 leaves
// dataDownloadOption at 5 and downloadMode at kDownloadNewest.
void CSchedulerInfo::SetDownloadOption(int option)
{
    m_program.dataDownloadOption = option;
    if (option == 0)
        m_program.downloadMode = kDownloadOldest;
    else if (option == 1)
        m_program.downloadMode = kDownloadNewest;
}

// Returns 0 and changes nothing when the file does not exist, else 1 after every setting in the
// table has been overwritten. Values set by hand before the call are lost, even for keys that the
// file does not contain.
int CSchedulerInfo::ReadEnvironment(const std::string& path, int)
{
    // Resolved here once, because ReadProfileValue uses the path as given.
    const std::string file = path.empty() ? DefaultConfigPath() : plat::ResolveCase(path);
    if (!FileExists(file, 0))
        return 0;
    // The file is found once; the INI layer keeps its parsed form between the keys.
    for (const SettingKey& k : SettingKeys()) {
        const std::string value = ReadProfileValue(file, k.section, k.key, k.def);
        // The casts undo the void pointer of the table and must match the macro used for the row.
        if (k.number)
            *static_cast<int32_t*>(k.field(*this)) = SchedAtoi(value);
        else
            *static_cast<std::string*>(k.field(*this)) = value;
    }
    // The loop wrote dataDownloadOption directly, past the setter, so the mode has to be brought
    // into line afterwards.
    SetDownloadOption(m_program.dataDownloadOption);
    // The download state does not come from the file and starts afresh with each read.
    m_program.downloadRunning = 0;
    m_program.currentDownloadFile.clear();
    return 1;
}

// With `create` above 0, a missing path has its parent folder made, and the result then tells
// whether that folder exists. For a missing Log/a.txt it creates Log and returns true, although
// a.txt is still not there. Callers that need the file itself pass 0, as the ones here do.
bool CSchedulerInfo::FileExists(const std::string& path, int create)
{
    if (path.empty())
        return false;
    // Any entry counts: a file, a folder, or a link (even one that points nowhere).
    const std::string resolved = plat::ResolveCase(path);
    struct stat st;
    // lstat looks at the link itself where stat would follow it, so a dangling link is found too.
    if (lstat(resolved.c_str(), &st) == 0)
        return true;
    if (create > 0)
        return CreateFolderPath(path, 1);
    return false;
}

// Creates the folder and reports whether it is there in the end. With `dropLast` above 0 the last
// part is taken for a file name and left out: Log/old/a.txt creates Log/old. With 0 the whole path
// is the folder.
bool CSchedulerInfo::CreateFolderPath(const std::string& path, int dropLast)
{
    if (path.empty())
        return false;
    fs::path work(path);
    if (dropLast > 0)
        work = work.parent_path();
    if (work.empty())
        return true; // a bare file name lies in the current folder, which exists
    const std::string resolved = plat::ResolveCase(work.string());
    // The outcome is judged by the check that follows, not by this call, so a folder that existed
    // before counts as success.
    plat::CreateDirectories(resolved);
    return plat::DirectoryExists(resolved);
}

// For single reads with an unchecked path. The default applies only once the file has been found:
// a missing file, or an empty section or key, gives an empty string and not `def`.
std::string CSchedulerInfo::GetProfileString(const std::string& file, const std::string& section,
                                             const std::string& key, const std::string& def)
{
    if (!FileExists(file, 0) || section.empty() || key.empty())
        return {};
    return ReadProfileValue(plat::ResolveCase(file), section, key, def);
}

// Does no file check and no path resolving, which spares ReadEnvironment both for each key.
// Callers must pass a path that is already resolved. An empty section or key gives an empty
// string, not the default.
std::string CSchedulerInfo::ReadProfileValue(const std::string& resolvedFile, const std::string& section,
                                             const std::string& key, const std::string& def)
{
    if (section.empty() || key.empty())
        return {};
    // The limit counts the closing zero, so at most 1023 bytes of a value come back.
    return plat::Ini::GetString(resolvedFile, section, key, def, 1024);
}

// Changes files that exist and never creates one. A value of 1023 bytes is written and one of 1024
// is refused, not shortened. An empty value is allowed, unlike an empty section or key.
bool CSchedulerInfo::WriteProfileString(const std::string& file, const std::string& section,
                                        const std::string& key, const std::string& value)
{
    if (file.empty() || section.empty() || key.empty() || !FileExists(file, 0))
        return false;
    // A value that could not be read back whole (reads are cut at 1023 bytes) is refused.
    if (value.size() > 1023)
        return false;
    return plat::Ini::WriteString(plat::ResolveCase(file), section, key, value);
}

// Reads year, month, day, hour, minute and second in that order, whichever of the four separators
// stands between them: 2024-03-05 14:07:09 and 2024/03/05/14/07/09 give the same time. Text that
// yields no usable time gives 1900-01-01 00:00:00, so callers can recognise a failure by that
// value.
plat::DateTime CSchedulerInfo::ParseDateTime(const std::string& text)
{
    const plat::DateTime start(1900, 1, 1, 0, 0, 0);
    std::string fields[6];
    std::size_t f = 0;
    for (char c : text) {
        if (c == ' ' || c == '-' || c == '/' || c == ':') {
            // Each separator moves on by one field, even right after another. Two spaces between
            // date and time leave the hour empty and push 14:07 into minute and second.
            ++f;
            continue;
        }
        // Text behind a sixth separator is dropped; without this test it would be written past the
        // array.
        if (f < 6)
            fields[f] += c;
    }
    int n[6];
    for (int i = 0; i < 6; ++i)
        n[i] = SchedAtoi(fields[i]);
    // The first year accepted is 1970, so 1969-12-31 gives the starting value although it is a
    // real date.
    if (n[0] < 1970)
        return start;
    // Every part is checked: an impossible day or time gives the starting value as well.
    plat::DateTime value(n[0], n[1], n[2], n[3], n[4], n[5]);
    return value.IsValid() ? value : start;
}
