#pragma once
// CJobEngine: the job side of the definition engine. It works on one CSchedulerInfo (its settings,
// definitions, properties and data grids) and reaches the machine only through its JobPlatform.
// Its jobs build and queue data files, rewrite command files, move rows between databases through
// the data grids and keep the local database in step with the server; the scheduler driver runs
// them. The main program does not link this library.
//
// Split by topic: JobEngineFiles.cpp (job files and paths), JobEngineValues.cpp (list defines and
// code pages), JobEngineResults.cpp (per-scale results), JobEngineGrids.cpp (data grids and
// statements), JobEngineSync.cpp (server synchronisation and copy jobs), JobEngineScales.cpp
// (scale lists and scale records), JobEngineLog.cpp (transmission log and server status rows),
// JobEngineDataFile.cpp (data-file jobs), JobEngineLivestock.cpp (livestock, grades and category
// data for the scales), JobEngineStats.cpp (job statistics and the backup of the local database),
// JobEngineReceive.cpp (received sale and report records),
// JobEngineImport.cpp (import of received files), JobEngineUpload.cpp (uploader start, store file
// exchange and mapped defines), JobEngineQueue.cpp (the data-file queue as run-upload walks it).
#include "common/include/InterpreterPacket.h"
#include "common/include/ReceivedRecordBlock.h"
#include "common/scheduler/SchedulerInfo.h"
#include "common/scheduler/job/JobPlatform.h"
#include "platform/FileReplace.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A file opened by CJobEngine::OpenFile.
struct CJobFile {
    int fd = -1;
    bool IsOpen() const { return fd >= 0; }
};

// What the engine knows of one scale of the local database (the scale-list query's columns
// 402542-402561, or 402952-402971 for the second loader). The loaders only fill the fields; the
// jobs read the address and the command code.
struct _scaleinfo {
    std::string address; // 402543 / 402953: the key of the map
    std::string name;    // 402542 / 402952
    std::array<int, 4> counters{};
    int value44 = 0;      // 402544 / 402954
    int percent = 100;    // starts at 100
    int value61 = 0;      // 402561 / 402971
    int commandCode = 0;  // second number of code "CD_CC_" + 402555 / 402965; 0 when there is none
    int value60 = 0;      // 402560 / 402970
    int value49 = 0;      // 402549 / 402959
    int value48 = 0;      // 402548 / 402958
    int dottedFirst = 0;  // 402551: before its last dot / 402961: the whole number
    int dottedSecond = 0; // 402551: from its last dot on / 402961: the whole number again
    int value52 = 0;      // 402552 (dots removed) / 402962
    int value50 = 0;      // 402550 / 402960
    std::chrono::system_clock::time_point made = std::chrono::system_clock::now();
};

// One scale's transfer as the transmission log records it (fields 3, 5, 6, 7 and 9 are written).
struct TransmitLogEntry {
    int32_t field1 = 0;
    int32_t field2 = 0;
    int firstCount = 0; // 402602
    int32_t field4 = 0;
    int firstResult = 0;  // 402603 and the message
    int secondResult = 0; // 402604 and the message
    std::string address;  // 402601; empty: every logged scale with a result
    int32_t field8 = 0;
    int secondCount = 0; // 402606
    int32_t field10 = 0;
    int32_t field11 = 0;
    std::string text;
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
    // The record map: per scale key, the rows of a detail query, each row its field texts by the
    // column id written "%d". The map owns its rows.
    using RecordMap = std::map<std::string, std::vector<RowMap>>;
    // Scale records by address; the map owns them.
    using ScaleInfoMap = std::map<std::string, std::unique_ptr<_scaleinfo>>;
    // The [IPLIST] keys IP000 up to IP199 (the main program's list size).
    static constexpr int kIpListSize = 200;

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
    // `target`, when given, gets the path the file was moved to.
    int BackupDataFile(const std::string& folder, const std::string& name, const std::string& extension,
                       int plainMove, std::string* target = nullptr);
    void ProcessDataFiles(const std::string& folder, const std::string& unused, const std::string& extension);
    int ConvertCommandFile(const std::string& folder, const std::string& file, const std::string& unused);
    // The command file's scale records with the send flags of `results`; without a scale record the
    // source stays as it is and no target is left.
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

    // ---- Scale lists and scale records
    // The scale address file, shared with the main program: <documents>/ZEV/Norvale/Config/
    // VozOROV.ini; where the main program has none, VOZOROV.ini of the engine's configuration
    // folder. Either is found without regard to case. Empty when neither exists.
    std::string GetScaleAddressFile() const;
    // The members of a scale group (their texts appended to `out`); the number of members.
    int ReadScaleListFromIni(const std::string& group, std::vector<std::string>* out);
    int ReadScaleListFromDb(const std::string& group, std::vector<std::string>* out);
    int LoadScaleRecordMap(int mode, int32_t detailQueryId, std::vector<std::string>* values, RecordMap* map);
    int LoadScaleInfoMap(ScaleInfoMap* map);
    int LoadScaleInfoMap2(ScaleInfoMap* map);
    int GetCommandCodeList(std::vector<uint32_t>* out, int32_t propertyId) const;
    // The GDI character set of a country code (exact case); an empty code is the COUNTRY setting.
    int GetCharsetOfCountry(const std::string& country) const;
    static void FreeRecordMap(RecordMap* map)
    {
        if (map)
            map->clear();
    }

    // ---- Data-file jobs
    // Types of a user file ([USERFILE] USERFILEnnn_TYPE).
    static constexpr int kUserFileFixed = 241123;
    static constexpr int kUserFileDelimited = 241124;
    // Texts per user-file definition in the list of LoadUserFileDefines (NAME first, CMMSYMB last).
    static constexpr int kUserFileFields = 11;
    // The most user-file definitions [USERFILE] can hold (three-digit key numbers).
    static constexpr int kMaxUserFiles = 1000;

    // Texts per scale of a template block's scale list from the scale address file: address, port,
    // name, model name, time-out, retries, version, second version, version entry.
    static constexpr std::size_t kScaleTexts = 9;
    // The flat scale list of a group from the scale address file (PP_ITEM_SCALEINFOLOCATION 0,
    // each scale's texts in the order above) or the local database (1, the query's texts); 0 for
    // another location.
    int GetScaleList(const std::string& group, std::vector<std::string>* out);
    // The KIND of the first definition named `name` (exact); 0 when none.
    static int FindUserFileKind(const std::string& name, int count, const std::vector<std::string>& defines);
    // The table a layout define feeds: the second number of the record its second number names.
    int GetFormatTable(int32_t layoutId) const;
    // The rows `firstRow` (from 1) to `lastRow` (0: to the end) of a user file in the queue folder
    // `folder`, appended to `out`; with PP_ITEM_DATAOFFILE 1 the rows its ".BAK" copy holds are
    // left out. A CR ending a line is not part of it. The size of `out`; 0 when nothing was taken.
    int ReadUserFileLines(const std::string& folder, const std::string& name, int firstRow, int lastRow,
                          std::vector<std::string>* out) const;
    // Copies every defined user file of the queue folder to its ".BAK" copy. Each copy is written
    // beside and renamed into place, so a copy is always whole, old or new. 0; -1 when a copy could
    // not be written (that copy is left as it was).
    int BackupUserFiles(const std::string& folder, const std::vector<std::string>& defines, int count,
                        int unused);
    // The query define that a job-step list (a define of type 241125) names for a table: the
    // query of its first entry for the table; 0 when there is none or the define does not qualify.
    int32_t FindJobStep(int32_t table, int32_t defineId, const std::string& defineName) const;
    // Appends one line built from a layout: literals and system values. The size of `lines`; 0 when
    // the layout does not exist.
    int BuildTemplateLine(int32_t layoutId, std::vector<std::string>& lines) const;
    // One line per row of the user file that feeds `table` (its first definition), laid out by the
    // layout define; the number of rows taken, 0 when none.
    int ConvertUserFile(const std::string& folder, int table, int32_t layoutId, int count,
                        const std::vector<std::string>& defines, std::vector<std::string>& lines);
    // One line per scale of the scale list (PP_ITEM_SCALEGROUPTYPE), laid out by the layout with
    // the scale's texts and, in a repeat section, the scale's detail rows. The number of scales; 0
    // when there are none or the layout does not exist.
    int BuildTemplateBlock(int32_t layoutId, const std::string& group, std::vector<std::string>& lines);
    // The same with one line per scale and per address of `addresses` that equals the scale's first
    // text, so scales not in the list are left out.
    int BuildTemplateBlockEx(int32_t layoutId, const std::string& group, std::vector<std::string>& lines,
                             const std::vector<std::string>& addresses, int unused);
    // Step codes of a data-file job define: a template line, a data block, a template block.
    static constexpr int kStepTemplateLine = 241051;
    static constexpr int kStepTemplateLine2 = 241058;
    static constexpr int kStepTemplateLine3 = 241059;
    static constexpr int kStepDataBlock = 241053;
    static constexpr int kStepTemplateBlock = 241060;
    // Results of the data-file jobs: no local database connection text, the local database does
    // not open, no query define of the data blocks, and a data file that could not be written (the
    // ".BAK" copies are then left as they were, so the next run sends the same rows).
    static constexpr int kNoLocalDbConnect = -1;
    static constexpr int kLocalDbNotOpen = -2;
    static constexpr int kNoLocalDbQuery = -3;
    static constexpr int kDataFileNotWritten = -4;
    // A job none of whose texts may be left out or garbled: a text value that cannot stand where
    // its layout puts it (outside quotes, holding ',', ';', '"', '/', a blank or a tab) is refused
    // with a message, and the job writes no data file and gives kDataFileNotWritten.

    // Makes the data file of the job (PP_ITEM_DATAFILEFORMATCODE) in the queue folder: of every
    // user file (mode 0; an empty `userFile`), of one user file, or of the local database (mode 1).
    // Mode 0 gives 0 when a file was made as when none was; mode 1 or more gives 1 for a made file.
    // A job without data rows writes nothing and gives 0 (or the builder's negative code); a file
    // that cannot be written gives kDataFileNotWritten. GetLastDataFile names the file made. The
    // rows of the local database are marked as sent (the after-statements, the create-after
    // database) only once their data file is in the queue: a job that makes no file marks none.
    int MakeDataFile(const std::string& userFile, int mode);
    // The same for the scales of `addresses` (none: 0); `path` receives the file made.
    int MakeDataFileEx(const std::vector<std::string>& addresses, int passed, std::string& path,
                       const std::string& userFile, int mode);
    // MakeDataFileEx of the local database's rows for `addresses`: true when a file was made.
    bool MakeDataFileForJobs(const std::vector<std::string>& addresses, int passed, std::string& path,
                             int unused);
    // The lines of the whole job (see MakeDataFile): their number when data rows were made, else 0
    // or a negative code. Called on their own, they run the after-statements of the rows when
    // lines were made, and none when not.
    int BuildDataFileLines(const std::string& folder, std::vector<std::string>& lines, int mode);
    int BuildDataFileLinesEx(const std::vector<std::string>& addresses, int passed, const std::string& folder,
                             std::vector<std::string>& lines, int mode);
    // The job's lines with the data blocks of one user file only.
    int BuildUserFileDataLines(const std::string& folder, const std::string& userFile,
                               std::vector<std::string>& lines);
    // One line per row of the local database's query for `table`, laid out by the layout define;
    // then the table's after-statements (`scaleList` 0 only), which mark the rows as sent. The size
    // of `lines`. Within a data-file job the after-statements wait for the job's data file: they
    // run once it is in the queue, and not at all when no data file is made (see MakeDataFile).
    int ExportQueryRows(const std::string& folder, int table, int32_t layoutId,
                        std::vector<std::string>& lines, int scaleList);
    // The full path of the data file the last MakeDataFile or MakeDataFileEx made; empty when none.
    const std::string& GetLastDataFile() const { return m_lastDataFile; }
    // Why each database that did not open since the engine was made did not (the database layer's
    // words), in the order met: the driver tells a job that could not start by them.
    const std::vector<std::string>& GetUnopenedDatabases() const { return m_unopenedDatabases; }

    // Splits a row by the user file's type into `fields` (value id written "%d" -> text).
    int SplitUserFileLine(int type, int32_t layoutId, const std::string& separator, const std::string& quote,
                          const std::string& endMark, const std::string& comment, const std::string& row,
                          RowMap* fields);

    // ---- Transmission log and server status rows
    // Units of the network check (caption ids).
    static constexpr int kUnitMinutes = 116056;
    static constexpr int kUnitHours = 116057;
    static constexpr int kUnitDays = 116058;
    static constexpr int kUnitWeeks = 116059;

    int OpenLogDb(const std::string& unused);
    void CloseLogDb();
    bool IsLogDbOpen() const { return m_logDb != nullptr; }
    int LoadLogDbSettings(int32_t queryId);
    int WriteTransmitLog(TransmitLogEntry entry);
    int UpdateServerStatus(const std::string& key, int unused1, int unused2, int unused3);
    int GetElapsedSinceNetworkUpdate(const std::string& key, int unused1, int unused2);
    int GetServerStatusParams(int32_t queryId, std::vector<std::string>* out) const;
    int GetServerStatusParams2(int32_t layoutId, const std::vector<std::string>* values, int32_t queryId,
                               std::vector<std::string>* out) const;
    // The driver sets the unit (kUnitMinutes ... kUnitWeeks) and the threshold of the network check.
    void SetNetworkCheck(int unit, int threshold)
    {
        m_networkCheckUnit = unit;
        m_networkCheckThreshold = threshold;
    }
    // The scales that have a log row.
    const std::set<std::string>& GetLoggedScales() const { return m_loggedScales; }

    // ---- Uploader launch and store file exchange
    // The uploader program in the work folder: this name, or else the one in lower case.
    static constexpr const char* kUploaderName = "Roz.ero";
    static constexpr const char* kUploaderLowerName = "roz.ero";
    // Opens the uploader of the work folder to start it: the first of its two names that stands
    // there and is trusted (see plat::OpenTrustedProgram); a refused one is named in the job's log.
    // The descriptor of the file checked, or -1; `program` is the path taken (the first name when
    // none is).
    int OpenUploader(std::string& program) const;
    // The store server's status file: its section and keys.
    static constexpr const char* kStoreSection = "STORE001";
    // The file of the work folder that keeps the last names taken when the server keeps no status
    // file (no status folder or no status file name set), and the work folder's copy of the
    // server's status file while an exchange reads and writes it.
    static constexpr const char* kStoreStatusFileName = "StoreFiles.ini";
    static constexpr const char* kStoreStatusCopyName = "StoreFiles.server.ini";

    // Starts the uploader on a data file: `window` is the copy-data channel the uploader reports to
    // (/H), `option` /O and `mode` /D. 1 when it started; 0 when a transfer is still pending (caption
    // 116091 in status pane 0), the path is empty or names no file, the channel is 0, the program is
    // missing or does not start. Only a started uploader sets the uploader-running flag, empties
    // the result maps and opens the log connection (property 301116).
    int RunPutDownload(const std::string& path, const std::string& shop, const std::string& user,
                       std::int64_t window, int option, int mode, const std::string& log);
    std::int64_t SetPutH(std::int64_t value)
    {
        m_putH = value;
        return value;
    }
    std::int64_t GetPutH() const { return m_putH; }
    int SetPutO(int value)
    {
        m_putO = value;
        return value;
    }
    int GetPutO() const { return m_putO; }
    // The uploader's command line of the last start that got as far as building it: as text (the
    // program, then each argument after one blank, the texts of /F, /S, /U and /L in double
    // quotes) and as the argument vector it is started with (no quotes; no shell sees it).
    const std::string& GetPutCommandLine() const { return m_putCommandLine; }
    const std::vector<std::string>& GetPutArguments() const { return m_putArguments; }
    // The name (without its folder) of the data file the running uploader sends.
    const std::string& GetPutFileName() const { return m_putFileName; }
    // Called, on a thread of the launcher, when an uploader that RunPutDownload started has ended.
    void SetUploaderEndedCall(std::function<void()> call) { m_uploaderEnded = std::move(call); }
    // Fetches the user files that are new on the store's file server into the queue folder and
    // records which were taken: on the server (its status file is replaced, never deleted first,
    // and made at the first exchange), or in kStoreStatusFileName of the work folder when the
    // server keeps none. Each file is recorded in kStoreStatusFileName once it is whole, before it
    // is renamed into the queue, so a run cut short takes no file twice. A folder the server lacks,
    // a listing or a transfer that fails is reported (ReportError) and ends the exchange. 1 when
    // the FTP connection was made, else 0.
    int SyncStoreFiles();
    // ---- The data-file queue as run-upload walks it (JobEngineQueue.cpp)
    // The ".dat" files of the queue folder in the order they are sent: by creation time, oldest
    // first for queue mode 203104 and newest first for 203101 (then by name); none for another mode.
    std::vector<std::string> ListQueuedDataFiles(int queueMode) const;
    // The scales that need a queued data file no more, from the record beside it ("<name without
    // extension>.sent", one address a line); none when there is no record.
    std::set<std::string> ReadSentScales(const std::string& dataPath) const;
    // Writes the record whole (beside, then renamed into place); false after reporting why.
    bool WriteSentScales(const std::string& dataPath, const std::set<std::string>& scales);
    // Removes the record of a file that has left the queue.
    void RemoveSentScales(const std::string& dataPath);
    // The addresses of the scale group PP_ITEM_SCALEGROUPNAME (scale groups of type 0); false when
    // the group cannot be read or has no member.
    bool GetGroupScaleAddresses(std::vector<std::string>* out);
    // A copy of a data file without the lines of `dropLines` (ranges of line numbers from 1, both
    // ends included), written whole; false after reporting why.
    bool WriteUploadCopy(const std::string& source, const std::string& target,
                         const std::vector<std::pair<int, int>>& dropLines);

    // Whether `number` is among the second numbers of the entries of the UF define mapped to `key`.
    bool MappedDefineContains(int32_t key, int32_t number) const;
    // Windows file-name patterns: '*' any run, '?' one character, letters without regard to case.
    static bool MatchFilePattern(const std::string& pattern, const std::string& name);

    // ---- Data grids and statements
    int LoadGridFromDb(const std::string& address, const std::string& connection, int32_t queryId,
                       int codeSet, CSchedulerData* grid);
    int UpdateDbFromGrid(const std::string& address, const std::string& connection, int32_t queryId,
                         int codeSet, int32_t readyQueryId, int unused);
    // `skip`, when given, holds a flag per row of the grid's table: a row flagged is not written.
    int WriteGridToDb(const std::string& address, const std::string& connection, CSchedulerData* grid,
                      int32_t insertQueryId, int32_t updateQueryId, int32_t checkQueryId, int32_t preQueryId,
                      int passCode, const std::vector<bool>* skip = nullptr);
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

    // The copy jobs A and B send their rows in batches, each with a token of its own: the server's
    // table kSyncBatchTable holds the token of every batch it committed (its key, so a token is
    // stored once), and the local table kSyncMarkTable holds, from just before the server commits a
    // batch until its rows are marked, the batch's token and the mark statements of its rows. A run
    // first settles what a stopped run left there: a batch the server holds gets its marks, one it
    // does not hold is forgotten (its rows are still waiting and go again). Each row of a batch is
    // recorded by its values (SYNC_ROW), and its mark is made from them by the mark define as it is
    // when the marks are run, so a mended define settles a batch whose marks failed; records made
    // before hold only the mark statements (SYNC_STATEMENT), which are run as they are.
    static constexpr const char* kSyncBatchTable = "SYNC_BATCH";
    static constexpr const char* kSyncMarkTable = "SYNC_BATCH_MARK";
    // Why the last run of copy job A or B stopped short: the server (a batch left by a stopped run
    // could not be settled, a batch could not be committed, the batch table is locked or does not
    // answer), the server's batch table (this login may not make, read or write it), or the local
    // database (a batch's record or its marks could not be written).
    enum class CopyStop { None, Server, BatchTable, Local };
    CopyStop LastCopyStop() const { return m_copyStop; }
    const std::string& LastCopyStopText() const { return m_copyStopText; }

    // ---- Livestock, grades and category data for the scales
    // A livestock row: LS_INDEX, LS_INDIVIDUALNO, LS_TYPE, LS_BREED, LS_SLAUGHTHOUSE,
    // LS_SLAUGHTDATE, LS_GRADETEXT, LS_WEIGHT, LS_RESERVED, LS_MOVEINFO_FARM1, LS_CATEGORY1,
    // LS_WORKSTATE, as texts.
    using LivestockRow = std::vector<std::string>;
    static constexpr std::size_t kLivestockRowTexts = 12;
    // Rows handed out by the loaders; the array owns them.
    using RecordArray = std::vector<LivestockRow>;
    // Per scale address, the texts Category1_ID, Category2_ID, Category3_ID of each of its rows.
    using CategoryMap = std::map<std::string, std::vector<std::string>>;
    // A date for the scales: year - 2000, month, day, hour, minute, second.
    using DateRecord = std::array<std::uint8_t, 6>;

    // The beef grade of a text ("1++A" 1 ... "D" 16; exact case); 0 for any other text.
    static int GetGradeNumber(const std::string& text);
    // The text of a beef grade number; empty for any other number.
    static std::string GetGradeText(int number);
    // The livestock rows waiting to be sent (LS_INDEX 1 to 99, LS_TRANSMITSTATE 1) in index
    // order, replacing what `out` held; their number, 0 when none or a setting is missing.
    int LoadLivestockToSend(RecordArray* out);
    // The sale date (date only) and system date of the DATE_INFO row waiting to be sent; both
    // records zero first. 1 when a row was there, else 0.
    int LoadDateInfoToSend(DateRecord* saleDate, DateRecord* systemDate);
    // The category texts of each scale of `scales` (null entries skipped) that has rows, replacing
    // what `out` held; the number of scales in `out`.
    int LoadScaleCategories(const ScaleInfoMap& scales, CategoryMap* out);
    // Marks rows as sent (LS_TRANSMITSTATE 4), each in a transaction of its own: a row of one text
    // by its LS_INDEX; a row of all 12 texts (as LoadLivestockToSend gives them) only while the
    // table still holds it as it was loaded, waiting with every one of its texts, so that a row put
    // into the slot after the load stays waiting. 1 when the database opened, else 0. `notMarked`,
    // when given, gets the positions (from 0) of the rows no update marked.
    int MarkLivestockSent(const RecordArray& rows, std::vector<std::size_t>* notMarked = nullptr);
    // Marks the DATE_INFO row as sent (4). Always 0.
    int MarkDateInfoSent();
    // The containers own their rows: freeing empties them. 1.
    static int FreeRecordArray(RecordArray* rows);
    static int FreeCategoryMap(CategoryMap* map);

    // ---- Job statistics and the backup of the local database
    // The day counts of the report rows waiting to be sent, filed in the server's statistics table
    // (job flag 4); the count of the last day filed, 0 when none or a step failed first.
    int ReportRealtimeCounts();
    // Yesterday's counts of uploaded item history (flags 2 and 1) and marked items (flag 3), filed
    // when not 0; the last count filed, 0 when none.
    int ReportUploadCounts();
    // A copy of the local database (PP_ITEM_LOCALDATABASEFILE in the work folder's Data folder)
    // in the backup folder (property 301152) as BACK_<yymmddhhmmss>.mdb, compacted, without item
    // history and report rows. The live database is only read. 0.
    int BackupLocalDatabase();

    // ---- Received sale and report records
    // The record blocks a scale sends up ('H' sale records, 'E' and 'Y' report records; the packet's
    // lpData points at a ReceivedRecordBlock of wDataLength bytes). Each stored record is one
    // transaction; a block can end partly stored, and the results count the records stored.
    // The job step the receive jobs ask IsJobEnabled about.
    static constexpr int kStepReceive = 241063;
    // 'E' and 'Y': SaveReportRecords; 'H': SaveSaleRecords, then UpsertSaleRecord when property
    // 301172 is above 0. Any other letter: 0, nothing touched.
    int OnReceiveData(INTERPRETER_PACKET packet);
    // Of the last block of report records: the positions (from 0) of the records stored. Of the
    // last block of either kind: the number of records skipped because they were stored before.
    const std::vector<std::size_t>& GetStoredReportRecords() const { return m_storedReportRecords; }
    std::size_t GetSkippedReceivedRecords() const { return m_skippedReceivedRecords; }
    // A scale's address in one spelling, for the keys of the records received from it: the text
    // before a ',' (or a single ':') that follows with the port, a dotted address with its numbers
    // as plain decimals ("127.000.053.002:20304" gives "127.0.53.2"), another name in lower case.
    static std::string ScaleAddressKey(const std::string& address);
    int SaveSaleRecords(INTERPRETER_PACKET packet);
    // Inserts or updates the first sale record of the block (query defines 301173-301175); 0.
    int UpsertSaleRecord(INTERPRETER_PACKET packet);
    // The statement of a query define over the first sale record of the block; empty when the define
    // does not exist or a number field of the record would not be a number.
    std::string MakeSaleRecordQuery(INTERPRETER_PACKET packet, int32_t queryId, const std::string& name);
    int SaveReportRecords(INTERPRETER_PACKET packet);
    // One trace file of a stored report record, under a name no other trace file has. 1 written.
    int WriteTraceFile(const ReportRecordBytes& record, int id111, int id006, const std::string& address);
    // ID111 and ID006 of the item from PLU_DATA of the local database (the last row wins; outputs
    // unchanged without a row). 1 when the lookup ran.
    int GetPluPriceInfo(int item, int& id111, int& id006);
    // Every job step is enabled: 1.
    int IsJobEnabled(int step, int option) const;
    // Lowers LS_REMAIN_WEIGHT of the livestock individuals a report block sold; appends the rows
    // sold out (12 texts each, the weight "0") to `soldOut`. The number of rows in `soldOut`.
    int UpdateLivestockRemainWeight(const INTERPRETER_PACKET& packet,
                                    std::vector<std::vector<std::string>>* soldOut);

    // ---- Import of received files
    // KIND of a user-file definition: the table its rows go to.
    static constexpr int kKindItems = 410001;
    static constexpr int kKindIndividuals = 410033;
    static constexpr int kKindLots = 410034;
    static constexpr int kKindWeights = 410035;
    static constexpr int kKindSaleDates = 410108;
    // Operation codes of MakeImportQuery and the steps of an import definition.
    static constexpr int kOpInsert = 241067;
    static constexpr int kOpSelectAll = 241068;
    static constexpr int kOpUpdateStep = 241069;
    static constexpr int kOpDeleteAll = 241070;
    static constexpr int kOpFindStep = 241071;
    static constexpr int kOpSelectOne = 241075;
    static constexpr int kOpUpdate = 241076;
    static constexpr int kOpDeleteOne = 241077;
    // The type number of import definitions and job-step lists.
    static constexpr int kImportDefinition = 241125;
    // The most move groups of an individual and individual numbers of a lot the LIVESTOCK table has
    // columns for (LS_MOVEINFO_*1..10, LS_LOT_INDIVIDUALNO1..20 of VrkSchema.txt); a row announcing
    // more is refused.
    static constexpr int kMaxLivestockMoves = 10;
    static constexpr int kMaxLotIndividuals = 20;

    // How the import of one received file went (ImportReceivedFiles keeps one per file).
    struct ImportedFile {
        std::string name; // the file name in the received folder
        int kind = 0;
        int rows = 0;    // rows read (blank rows among them)
        int stored = 0;  // rows committed, by this run or an earlier one
        int refused = 0; // rows left out for a reason the log names (they can never go in as they are)
        // Every row was stored, refused with a logged reason, or had nothing to store (a blank or
        // END row): the file is done with and may leave the received folder.
        bool complete = false;
        // Refused whole (a row too long or with too many fields) and moved aside in the received
        // folder as "<name>.refused": it is not read again.
        bool refusedWhole = false;
    };

    // The table that records the rows already stored from received files (the file, the row number,
    // the row text), written in the row's own transaction: a file read again stores no row twice.
    // The import makes it where the database lacks it; a file's rows are forgotten when the file
    // leaves the received folder.
    static constexpr const char* kImportRecordTable = "IMPORT_ROW";
    // The table that records, beyond the files and blocks they came in, what was received and done
    // with (DONE_KEY, DONE_WHAT, DONE_DATE): each weight file done with, by its rows, and each
    // sale and report record stored, by its scale and its bytes. A weight file equal to one done with is
    // refused (its weights would be added twice), a sale or report record stored before is skipped. The jobs
    // make it where the database lacks it; its rows are kept.
    static constexpr const char* kReceivedDoneTable = "RECEIVED_DONE";
    // A key of some bytes: their 64-bit FNV-1a hash and their length, in hex.
    static std::string ContentKey(std::string_view bytes);

    // Imports every received file of every user-file definition, oldest first. A file that could
    // not leave the received folder afterwards (moved, or deleted for the livestock kinds) is not
    // imported. Item and sale-date files that are done with (ImportedFile::complete) are moved to
    // the backup folder; the others stay for the next run. 0.
    int ImportReceivedFiles();
    // Imports the rows of one file, each row in a transaction of its own together with its entry in
    // the record of stored rows; a row recorded as stored is not stored again, a blank row is
    // skipped, a row that cannot go in as it is (too short, a field that is not a number, a NUL
    // byte) is logged and left out. The number of rows read when the file is done with; otherwise
    // the number of rows stored (0 when nothing could be read, the import definition is missing or
    // the database does not open).
    int ImportReceivedFile(const std::string& path, int type, int kind, int32_t source, int32_t target,
                           int beginRow, int endRow, const std::string& separator, const std::string& quote,
                           const std::string& endMark, const std::string& comment, int variant = 0);
    // The rows `firstRow` (from 1) to `lastRow` (0: to the end) of a file. CR LF and LF CR end one
    // row, CR CR and LF LF two; text after the last row end is a row too. The number of rows.
    // `nulRows`, when given, gets the numbers (from 1) of the rows returned that were cut at a NUL byte.
    // `lines`, when given, gets the line (from 1) each row returned starts on as an editor counts
    // them (CR LF, LF and CR each end one line). kRowTooLong (nothing in `out`) when a row is
    // longer than a row may be (1 MiB), reported naming the file and the row.
    static constexpr int kRowTooLong = -1;
    // The most bytes a row may have: a received file's row, or a row read from a database server.
    static constexpr std::size_t kMaxRowBytes = 1u << 20;
    int ReadFileRows(const std::string& path, int firstRow, int lastRow, std::vector<std::string>& out,
                     std::vector<int>* nulRows = nullptr, std::vector<int>* lines = nullptr) const;
    // The same rows read as text lines (a CR before the LF is dropped).
    // Moves a received file that is refused whole aside ("<name>.refused", numbered when taken) so
    // that no later run reads it again, and says so.
    void RefuseReceivedFile(const std::string& path, const std::string& why);
    // Indexes on the keys the fixed import statements of `kind` look rows up by, where the
    // database lacks them.
    void MakeImportIndexes(CADODatabase& db, int kind) const;
    void MakeWaitingRowIndex(CADODatabase& db) const;
    int ReadFileLines(const std::string& path, int firstRow, int lastRow,
                      std::vector<std::string>& out) const;
    // The names of the files `name`.`extension` (every name when `name` is empty) in a folder
    // setting, ordered by creation time: order 1 oldest first, 2 newest first, else as listed.
    int FindReceivedFiles(std::vector<std::string>& out, const std::string& folder, const std::string& name,
                          const std::string& extension, int order) const;
    // The names of the received livestock files (KIND 410033-410035), oldest first per definition;
    // an empty extension is property 301068.
    int ListReceivedLivestockFiles(std::vector<std::string>& out, const std::string& extension) const;
    // The fixed statement of a KIND and operation over a row's fields; "" when there is none, for an
    // END row, for a variant other than 0 and for a row that cannot be written (a number field that
    // is not a number, fewer fields than the statement reads).
    std::string MakeImportQuery(const std::vector<std::string>& fields, int variant, int kind, int operation,
                                int remainWeight) const;
    // Why a row of a KIND cannot be imported by the fixed statements; "" when it can.
    static std::string CheckImportRow(const std::vector<std::string>& fields, int kind);
    // A date text: mode 0 by its length (YYMMDD, YYYYMMDD, YYMMDDhhmmss, YYYYMMDDhhmmss), mode 1 by
    // separators. The zero date (1899-12-30 00:00:00) for an empty, unknown or impossible text.
    static plat::DateTime ParseDateText(const std::string& text, int mode);
    // The query defines of the steps 241068, 241071, 241067, 241069 and 241070 of an import
    // definition (outputs may be null). 1 when the define is one, else 0.
    int GetImportStepQueries(int32_t defineId, const std::string& defineName, int32_t* selectAll,
                             int32_t* find, int32_t* insert, int32_t* update, int32_t* deleteAll) const;
    // A statement from a query define and values by column id ("%d"), with RPT ... END repeats.
    std::string MakeQueryTextFromMap(const TextMap& values, int32_t queryId,
                                     const std::string& queryName) const;
    // Moves files from a folder (empty: property 301072) to another (empty: property 301152); a file
    // of the same name there stays, and the file moved takes the next number (NumberedTarget; with
    // every number taken it stays, logged). 1 when every file was moved, else the number moved.
    int MoveImportedFiles(const std::vector<std::string>& names, const std::string& fromFolder,
                          const std::string& toFolder);
    // Writes a copy of every received file under the new extension (weight files without their
    // kilogram field).
    void ConvertReceivedFiles(const std::string& newExtension);
    // Deletes files of a folder (empty: property 301072). 1 when every file was deleted, else the
    // number deleted.
    int DeleteReceivedFiles(const std::vector<std::string>& names, const std::string& folder);
    // The files of the last ImportReceivedFiles run, in import order.
    const std::vector<ImportedFile>& GetImportedFiles() const { return m_importedFiles; }

private:
    class GridIndex;
    struct ReceiveTarget;
    // Calls `each` with every received file of the user-file definitions (their fields, its name, its path).
    void ForEachReceivedFile(const std::string& folder, const std::string& extension,
                             const std::function<void(const std::string* define, const std::string& name,
                                                      const std::string& path)>& each);
    // The query define, database and records a received block of `what` is stored with; false when
    // the settings name none or it cannot be opened.
    bool OpenReceiveTarget(const INTERPRETER_PACKET& packet, int32_t queryProperty, std::size_t stride,
                           const std::string& what, ReceiveTarget& target);
    // One received record's statement in a transaction of its own (refused when `numbers` is false),
    // with `recordDone`, when not empty, the statement that records it as stored.
    bool StoreReceivedRecord(CADODatabase& db, int32_t queryId, const std::vector<std::string>& values,
                             bool numbers, const std::string& what,
                             const std::string& recordDone = std::string());
    // The second number of the code record "CD_CC_<name>": 0 when the name does not resolve,
    // -1 when it resolves to an id the code table does not hold.
    int CommandCode(const std::string& name) const;
    int LoadScaleInfo(ScaleInfoMap* map, const std::string& connection, int32_t queryId, bool second);
    // The job's lines for BuildDataFileLines (no addresses), BuildDataFileLinesEx and
    // BuildUserFileDataLines (`userFile` not empty).
    int JobLines(const std::vector<std::string>* addresses, const std::string& folder,
                 const std::string* userFile, std::vector<std::string>& lines, int mode);
    int MakeDataFileFor(const std::vector<std::string>* addresses, const std::string& userFile, int mode);
    // The query of the data blocks for a table: `queryId`, or the entry a job-step list names.
    int32_t DataBlockQuery(int32_t table, int32_t queryId) const;
    // Writes the lines as a new data file of the queue folder; its path, "" when it was not written.
    std::string WriteDataFile(const std::vector<std::string>& lines);
    void CloseLocalDb();
    // What marks the rows of one data block as sent: the create-after database's rows (table
    // 410001) or the table's after-statement on the local database (`connection` opens it when
    // it is closed).
    struct AfterStep {
        std::vector<RowMap> rows;
        std::string statement;
        std::string connection;
    };
    void RunAfterStep(const AfterStep& step);
    // Runs the held after-steps in the order of their data blocks and closes the local database.
    void RunHeldAfterSteps();
    // The piece of `value` for `column` in a data-file line laid out so far as `line`
    // (CSchedulerInfo::FormatColumnPut). A text that cannot stand where the pattern puts it gives
    // an empty piece and false, and the first such text of the job is noted with its layout.
    bool DataLinePiece(const std::string& line, int32_t column, const std::string& value,
                       const std::string& pattern, int32_t layoutId, std::string& piece) const;
    // Notes a text refused for `column` of a layout (only the first of a job is kept).
    void NoteRefusedText(int32_t column, const std::string& value, int32_t layoutId) const;
    int TemplateBlock(int32_t layoutId, const std::string& group, std::vector<std::string>& lines,
                      const std::vector<std::string>* addresses);
    // The parameters of a log statement for one scale.
    std::vector<std::string> LogParams(const _define_lq& define, const TransmitLogEntry& entry) const;
    // The parameters of a status query; `layout` and `values` only for GetServerStatusParams2.
    int StatusParams(const _define_lq& define, const _recordhead* layout,
                     const std::vector<std::string>* values, std::vector<std::string>* out) const;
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
    // The copy jobs A and B: the grid rows inserted on the server 500 at a time, each batch in one
    // server transaction with its token (a row the server refuses is left out and named), recorded
    // with the mark statements of its rows in the local database before the server commits it, then
    // marked; `job` names the job's records. The rows the server holds (each marked), or -1 when
    // either database or statement could not be had; a stop is kept in LastCopyStop.
    int CopyRowsMarkingEach(const std::string& server, const std::string& serverDb, CSchedulerData* grid,
                            int32_t insertQueryId, const std::string& local, const std::string& localDb,
                            int32_t markQueryId, const std::string& job);
    // Settles the batches `job` recorded and a stopped run left (see kSyncMarkTable): the number
    // whose marks were run, or -1 after a stop (LastCopyStop says why; the records stay).
    int SettleCopyBatches(const std::string& serverDb, const std::string& localDb, const std::string& job,
                          int32_t markQueryId);
    // Makes the server's batch table and the local record table where they are lacking; false
    // after a stop.
    bool MakeCopyBatchTables(CADODatabase& server, CADODatabase& local);
    // Runs a batch's recorded marks and forgets its record, in one local transaction; false after a
    // stop.
    // `markQueryId` is the mark define; `statementsOnly`: the batch was recorded by its statements.
    bool RunRecordedMarks(CADODatabase& local, const std::string& token,
                          const std::vector<std::string>& marks, int32_t markQueryId, bool statementsOnly);
    // A copy job's grid row for the statement writers.
    RowSource CopyRowSource(const CSchedulerData& grid, int row) const;
    // The rows of a copy job's grid (its table `table`) that its statements (`defines`) would send
    // with a value other than the one loaded: a number column's value that is not a whole number
    // within 32 bits (B, L, W) or not a number (F). Each is named (ReportError); a flag per row.
    std::vector<bool> RowsSentChanged(const CSchedulerData& grid, int table,
                                      std::initializer_list<int32_t> defines);
    void StopCopy(CopyStop stop, const std::string& text);
    // The statement of a define over a row; `keys` collects key 1 and key 2 when given.
    std::string BuildStatement(const _define_lq& define, const RowSource& source, std::string* key1,
                               std::string* key2);
    // Runs the optional first statement (its outcome ignored) and the main one in one transaction.
    // 1 committed, 0 rolled back; throws CADOException when the transaction itself fails.
    int RunInTransaction(CADODatabase& db, const std::string* first, const std::string& main) const;
    // The same statements without a transaction of their own (a batch's row): true when the main
    // statement went through.
    bool RunRowStatements(CADODatabase& db, const std::string* first, const std::string& main) const;
    void ShowProgress(int position, int total) const;
    // The statistics jobs' start: the server answers and both databases open (errors reported).
    bool OpenStatsDatabases(std::unique_ptr<CADODatabase>& local, std::unique_ptr<CADODatabase>& server,
                            std::string& table) const;
    // Files one statistics row in its own transaction on the server; 1 committed, else 0.
    int FileStatsRow(CADODatabase& server, const std::string& table, char flag, const std::string& date,
                     int count) const;

    // GetPluPriceInfo on a connection that is already open (one for a whole report block).
    int PluPriceInfo(CADODatabase& db, int item, int& id111, int& id006);

    // Files of a folder whose names match a Windows pattern, in name order without regard to case.
    static std::vector<std::string> MatchingFiles(const std::string& folder, const std::string& pattern);
    // One move (rename over an existing file; across file systems a copy put in place), and a copy
    // written beside the target and renamed into place; both fault points for the tests.
    static plat::Durable MoveOneFile(const std::string& from, const std::string& to,
                                     std::string* error = nullptr);
    // A copy of a regular file (a link or a FIFO at `from` is refused, named in `error`).
    static bool CopyOneFile(const std::string& from, const std::string& to, std::string* error = nullptr);
    // The import statement of a step's query define over a row (import mode 1).
    std::string ImportStepQuery(int32_t source, int32_t queryId,
                                const std::vector<std::string>& fields) const;
    // Why a row cannot be imported through the query defines of a layout; "" when it can.
    std::string CheckLayoutRow(int32_t source, const std::vector<std::string>& fields) const;
    std::string SchemaFilePath() const;
    std::function<std::pair<std::string, std::string>(std::size_t)> LayoutColumns(int32_t source) const;

    // Opens a connection; null after reporting the error.
    std::unique_ptr<CADODatabase> OpenDatabase(const std::string& connection) const;
    // The database received files go into (property 301154); null when none is set or it does not open.
    std::unique_ptr<CADODatabase> OpenImportDatabase() const;
    // Makes the record of stored rows where the database lacks it; false after reporting why.
    bool MakeImportRecord(CADODatabase& db) const;
    // Makes the record of what was done with (kReceivedDoneTable) where the database lacks it;
    // false after reporting why.
    bool MakeReceivedDone(CADODatabase& db) const;
    // Whether the record of what was done with holds the key: 1 (with what and when), 0, or -1
    // when it cannot be read (reported).
    int FindReceivedDone(CADODatabase& db, const std::string& key, std::string* what = nullptr) const;
    // Whether a received record is stored: FindReceivedDone of its key, then of the key it was
    // noted under before its scale's address was taken in one spelling (when not empty).
    int FindReceivedRecord(CADODatabase& db, const std::string& key, const std::string& earlierKey) const;
    // The name a file moved into `folder` takes, numbered as BackupDataFile numbers (name.ext, then
    // name001.ext to name999.ext, the first not taken); "" when every one is taken.
    std::string NumberedTarget(const std::string& folder, const std::string& base,
                               const std::string& extension) const;
    // Whether a received file could leave the received folder after its import: moved into
    // `toFolder`, or deleted when `toFolder` is empty. False after reporting why.
    bool CanLeaveReceivedFolder(const std::string& path, const std::string& toFolder) const;
    // Forgets the stored rows of files (their record keys) that have left the received folder.
    void ForgetImportedRows(const std::vector<std::string>& keys) const;
    // Forgets the stored rows of files of the received folder `folder` that are no longer there.
    void ForgetMissingImportedFiles(const std::string& folder) const;
    void ReportError(const std::string& text) const;
    plat::DateTime Now() const;
    bool CreationTime(const std::string& path, JobFileTime& time) const;

    CSchedulerInfo& m_info;
    JobPlatform m_platform;
    TextMap m_transmitResults; // scale address -> "1", "0" or "": read by the transmission log
    TextMap m_scaleResults;    // scale address -> "1", "0" or "": read by the command-file rewrite
    TextMap m_pendingScales;   // scales whose results are still awaited
    std::unique_ptr<CADODatabase> m_localDb; // the data-file job's local database, open during a job
    std::string m_lastDataFile;
    mutable std::string m_refusedText; // the first text the data-file job being built refused
    mutable std::vector<std::string> m_unopenedDatabases; // see GetUnopenedDatabases
    // The after-steps of the job being built, held until its data file is in the queue (a job's
    // lines are being built: m_holdAfterSteps; MakeDataFile waits for its file: m_fileJob).
    std::vector<AfterStep> m_afterSteps;
    bool m_holdAfterSteps = false;
    bool m_fileJob = false;
    std::unique_ptr<CADODatabase> m_logDb; // the transmission log's connection, open until CloseLogDb
    std::set<std::string> m_loggedScales;  // scales with a log row
    // The number of texts of each scale the scale address file reader gave last (empty after the
    // database readers, whose scales all have as many texts as their query has items).
    std::vector<std::size_t> m_scaleTextCounts;
    std::vector<ImportedFile> m_importedFiles;      // the files of the last import run
    std::vector<std::size_t> m_storedReportRecords; // of the last report block: the records stored
    std::size_t m_skippedReceivedRecords = 0;       // of the last block: those stored before
    ImportedFile m_lastImport;                      // the outcome of the last ImportReceivedFile
    int m_networkCheckUnit = 0;
    int m_networkCheckThreshold = 0;
    // The trace file name stem last written and the suffix number to try first for it.
    std::string m_traceStem;
    int m_traceNext = 0;
    std::int64_t m_putH = 0; // the last /H value
    int m_putO = 0;          // the last /O value other than 0
    std::string m_putCommandLine;
    std::vector<std::string> m_putArguments;
    std::string m_putFileName;
    std::function<void()> m_uploaderEnded;
    CopyStop m_copyStop = CopyStop::None;
    std::string m_copyStopText;
};
