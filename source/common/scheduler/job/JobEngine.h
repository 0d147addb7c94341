#pragma once
// CJobEngine: the job side of the definition engine. It works on one CSchedulerInfo (its settings,
// definitions, properties and data grids) and reaches the machine only through its JobPlatform.
// Its jobs build and queue data files, rewrite command files, move rows between databases through
// the data grids and keep the local database in step with the server; the scheduler driver runs
// them. The main program does not link this library.
//
// Split by topic: JobEngineFiles.cpp (job files and paths), JobEngineValues.cpp (list defines and
// code pages), JobEngineResults.cpp (per-scale results), JobEngineGrids.cpp (data grids and
// statements), JobEngineSync.cpp (server synchronisation and copy jobs).
#include "common/scheduler/SchedulerInfo.h"
#include "common/scheduler/job/JobPlatform.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A file opened by CJobEngine::OpenFile.
struct CJobFile {
    int fd = -1;
    bool IsOpen() const { return fd >= 0; }
};

class CJobEngine {
public:
    // Open flags of OpenFile (bit 0 is write access).
    static constexpr int kFileRead = 0x0000;
    static constexpr int kFileWrite = 0x0001;
    static constexpr int kFileReadWrite = 0x0002;
    static constexpr int kFileCreate = 0x1000;
    static constexpr int kFileNoTruncate = 0x2000;

    // Path kinds of MakeFilePath and MakeFolderPath.
    static constexpr int kPathJobFiles = 2;
    static constexpr int kPathLog = 9;
    static constexpr int kPathConfig = 11;
    // Log-file kinds of FindNextLogFile and GetLastLogFileNames.
    static constexpr int kLogFile1 = 203001;
    static constexpr int kLogFile2 = 203002;
    static constexpr int kLogFile3 = 203003;

    using TextMap = std::map<std::string, std::string>;
    using RowMap = std::map<std::string, std::string>;

    CJobEngine(CSchedulerInfo& info, JobPlatform platform);
    ~CJobEngine();
    CJobEngine(const CJobEngine&) = delete;
    CJobEngine& operator=(const CJobEngine&) = delete;

    CSchedulerInfo& Info() { return m_info; }
    JobPlatform& Platform() { return m_platform; }

    // ---- Job files and paths
    int MakeFilePath(std::string& out, const std::string& folder, const std::string& file, int kind,
                     int mustExist) const
    {
        return m_info.MakeFilePath(out, folder, file, kind, mustExist);
    }
    int MakeFolderPath(std::string& out, const std::string& folder, int kind, int create) const;
    int ListFiles(std::vector<std::string>& out, const std::string& folder,
                  const std::string& extension) const;
    int ListUserFiles(std::vector<std::string>& out, const std::string& folder,
                      const std::string& extension) const;
    int LoadUserFileDefines(std::vector<std::string>& out) const;
    int ReadRecordFile(Tokens& out, const std::string& path, const std::string& tag, const std::string& kind);
    int ParseRecordLine(Tokens& out, const std::string& line);
    int ReadIfFile(int kind, const std::string& path, Tokens& tokens);
    std::string FindDataFile(int queueMode) const;
    std::string FindFileByCreationTime(const std::string& folder, const std::vector<std::string>& names,
                                       int selection) const;
    bool GetPendingDataFile() const;
    int BackupDataFile(const std::string& folder, const std::string& name, const std::string& extension,
                       int plainMove);
    void ProcessDataFiles(const std::string& folder, const std::string& unused, const std::string& extension);
    int ConvertCommandFile(const std::string& folder, const std::string& file, const std::string& unused);
    int RewriteCommandFile(const std::string& source, const std::string& target, const TextMap& results);
    std::string GetLogFilePath(int kind) const { return m_info.GetLogFilePath(kind); }
    std::string FindNextLogFile(int kind, const std::string& lastName, const std::string& extension) const;
    std::string GetLastLogFileNames(int kind) const;
    int OpenFile(CJobFile& file, const std::string& path, int flags) const;
    int WriteFile(CJobFile& file, const void* data, long length) const;
    int CloseFile(CJobFile& file) const;
    long ReadFileAt(CJobFile& file, long position, void* buffer, long count) const;
    int SetCurrentItem(const std::string& text, const std::string& text2, int number)
    {
        return m_info.SetCurrentItem(text, text2, number);
    }
    std::string GetCurrentItem() const { return m_info.GetCurrentItem(); }
    int LoadCaptionLists(std::vector<std::string>& first, std::vector<std::string>& second,
                         std::vector<std::string>& third) const;
    // There is no list of other programs' windows here: the answer is always none (null).
    const void* FindWindowByTitle(const std::string& title) const;

    // ---- List defines and code pages
    std::string LookupListDefineValue(int32_t defineId, char c, const std::vector<std::string>& texts) const;
    // "Wide" text is UTF-16. Character sets 129 (code page 949), 186 (1257) and 204 (1251) convert;
    // any other gives 0. With a null buffer or a size of 0 the answer is the count needed.
    int ToWideChar(int charset, const char* bytes, int length, char16_t* wide, int size) const;
    int ToMultiByte(int charset, const char16_t* wide, int length, char* bytes, int size) const;

    // ---- Progress and per-scale results
    int IsBusy() const { return m_info.IsBusy(); }
    void SetBusy() { m_info.SetBusy(); }
    void ClearBusy() { m_info.ClearBusy(); }
    // Dispatches one pending event through the platform's pump.
    void PumpMessages() const;
    void SetStatusText(int pane, const std::string& text) const { m_info.SetStatusText(pane, text); }
    int SetScaleResult(const std::string& address, int code);
    int SetScaleResult2(const std::string& address, int code);
    int GetScaleResult(const std::string& address) const;
    int CountFailedScales() const;
    int RemoveScaleEntry(const std::string& address);
    // The pending-scale map: the driver adds the scales that still wait for their results.
    void AddPendingScale(const std::string& address) { m_pendingScales[address] = address; }
    const TextMap& GetTransmitResults() const { return m_transmitResults; }
    const TextMap& GetScaleResults() const { return m_scaleResults; }
    const TextMap& GetPendingScales() const { return m_pendingScales; }

    // ---- Data grids and statements
    int LoadGridFromDb(const std::string& address, const std::string& connection, int32_t queryId,
                       int codeSet, CSchedulerData* grid);
    int UpdateDbFromGrid(const std::string& address, const std::string& connection, int32_t queryId,
                         int codeSet, int32_t readyQueryId, int unused);
    int WriteGridToDb(const std::string& address, const std::string& connection, CSchedulerData* grid,
                      int32_t insertQueryId, int32_t updateQueryId, int32_t checkQueryId, int32_t preQueryId,
                      int passCode);
    std::string MakeGridRowQuery(CSchedulerData* grid, int32_t queryId, const std::string& name, int row);
    int UpdateDbFromGridByKey(const std::string& address, const std::string& connection, int32_t queryId,
                              int codeSet, const std::vector<RowMap>& rows);
    int ExecuteQueryDefine(const std::string& address, const std::string& connection,
                           const std::string& statement, int32_t queryId);
    int32_t GetDefineTableId(int32_t id) const;
    // Grid 1 to grid 5.
    CSchedulerData* Grid(int number) { return &m_info.GetData(number - 1); }

    // ---- Server synchronisation and scheduled copy jobs
    // The property that holds SyncJobD's load query. (301184 holds the store server's status file
    // name, PP_ITEM_STATUSFILENAME, which the store file exchange reads.)
    static constexpr int32_t kSyncJobDLoadQuery = 301192;

    int RunServerDbSync(int unused);
    int SelectServerAddress(std::string& address, std::string& connection, int32_t& queryId,
                            int& codeSet) const;
    int LoadServerRows(const std::string& address, const std::string& connection, int32_t queryId,
                       int codeSet);
    int LoadLocalRows(const std::string& address, const std::string& connection, int32_t queryId,
                      int codeSet);
    int SaveGridToBackupDb(const std::string& address, const std::string& connection, int32_t queryId,
                           int codeSet, int32_t readyQueryId);
    int SaveGridToAfterDb(const std::string& address, const std::string& connection, int32_t queryId,
                          int codeSet);
    int SyncJobA(int type, int unused);
    int SyncJobB(int unused1, int unused2);
    int SyncJobC(int unused);
    int SyncJobD(int unused);
    int SyncJobE(int unused);
    int RunExtraSyncJobs(int unused);
    static int IgnoreVariant(Variant value, int, int);

private:
    class GridIndex;
    // The copy jobs' common start: the server answers (CheckIp of properties 301024 and 301025)
    // and no other job runs.
    bool CopyJobMayRun() const;
    // SyncJobD and SyncJobE: server rows through grid 5 into the local database.
    int CopyServerToLocal(int32_t loadProperty, int32_t checkProperty, int32_t insertProperty,
                          int32_t updateProperty);
    std::string Caption(int32_t id) const;
    // One grid row's values for the statement writers.
    struct RowSource;
    // The piece of an "IN" item with the value v, by the rule all writers share.
    std::string InPiece(const _define_listitem& item, std::string value) const;
    // The statement of a define over a row; `keys` collects key 1 and key 2 when given.
    std::string BuildStatement(const _define_lq& define, const RowSource& source, std::string* key1,
                               std::string* key2);
    // Runs the optional first statement (its outcome ignored) and the main one in one transaction.
    // 1 committed, 0 rolled back; throws CADOException when the transaction itself fails.
    int RunInTransaction(CADODatabase& db, const std::string* first, const std::string& main) const;
    void ShowProgress(int position, int total) const;

    // Opens a connection; null after reporting the error.
    std::unique_ptr<CADODatabase> OpenDatabase(const std::string& connection) const;
    void ReportError(const std::string& text) const;
    plat::DateTime Now() const;
    bool CreationTime(const std::string& path, JobFileTime& time) const;

    CSchedulerInfo& m_info;
    JobPlatform m_platform;
    TextMap m_transmitResults; // scale address -> "1", "0" or "": read by the transmission log
    TextMap m_scaleResults;    // scale address -> "1", "0" or "": read by the command-file rewrite
    TextMap m_pendingScales;   // scales whose results are still awaited
};
