#pragma once
// CMenuData: the main program's data manager. It owns the definition engine of the main program,
// the connection to the main database, the PLU structure table and the item rows, the code-table
// record lists, the display maps, the scale list of a download, the transfer logs and the index of
// the put file's data records.
//
// The editor plug-in hands data over with WM_CODEDLL_DATA (WM_USER+35), which the view passes to
// OnCodeDllData; the data manager copies what it is given during the call (typed calls below):
//   1 / 2       download selection := 1 (every kind) / lParam
//   4           scale list := the DownloadScaleEntry list, version fields filled from the IP list
//   6           one transmit-log line for a reply to a put-file record (CODEDLL_LOG_ENTRY)
//   7           adopt the put file lParam names (PreparePutFile)
//   9, 10       accepted, no effect
//   12          close the transfer logs
//   111         item rows := fields 0 to 100 of each PLU_ROW_IMAGE
//   121 ... 155 the list of the command's record kind := copies of the records
// Lists come as CODEDLL_DATA_ARRAY; a list that cannot be taken (no array, a null element, an
// element size that is not its kind's) is refused: the kind is emptied and the message returns
// CODEDLL_REFUSED to the sender. Every other command returns 0.
//
// The view owns it through IDataManager: Attach and Init at the view's initial update, then
// OpenDatabase and MakeDownFile on WM_USER+40 (also after the start-up database chooser). The
// destructor closes the main database and compacts it in place.
//
// Everything runs on the user-interface thread.
#include "common/ado/ADODatabase.h"
#include "common/include/TableRecords.h"
#include "common/scheduler/SchedulerInfo.h"
#include "main/data/CaptionReader.h"
#include "main/data/DisplayMaps.h"
#include "main/data/PluOptions.h"
#include "main/data/PluTable.h"
#include "main/data/PutRecordIndex.h"
#include "main/data/TableStore.h"
#include "main/data/TransferLogs.h"
#include "main/shared/Settings.h"
#include "main/view/IDataManager.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The version record of one IP list entry of the network control ([SCALEVERSION] of VozOROV.ini,
// "t1,t2,n"), with the entry's address text.
struct ScaleVersionRecord {
    std::string ipText;
    std::string versionText1;
    std::string versionText2;
    int versionNumber = 0;
};

class CMenuData : public IDataManager {
public:
    // The settings files, the program folder (definition, structure and caption files) and the
    // documents root come from `settings`.
    explicit CMenuData(const CSettings& settings);
    ~CMenuData() override;
    CMenuData(const CMenuData&) = delete;
    CMenuData& operator=(const CMenuData&) = delete;

    // ---- IDataManager
    void Attach(plat::Handle view, INetControl* netControl) override;
    // The definition engine, the communication settings, the PLU options, the structure file.
    void Init() override;
    void SetRequestedCode(int code) override { m_nRequestedCode = code; }
    // Opens the main database that VrkPC.ini [PATH] PLU names (the start-up check's path rule, default
    // \Data\MAINDATA.MDB below <documents>/ZEV/Norvale), closing an open connection first.
    bool OpenDatabase() override;
    // Opens the main database again, then LoadDownData.
    void MakeDownFile() override;
    // The put download run (uploader launch and its progress reports) is not part of the data
    // manager yet: these keep only what they are given.
    void StartPutDownload(int code) override;
    void StartPutExe(int code) override;
    void SetProgressWindow(plat::Handle progress) override { m_hProgress = progress; }
    void OnPutCopyData(const void* data, std::size_t size) override;
    std::intptr_t OnCodeDllData(std::uintptr_t command, std::intptr_t data) override;
    void InitGradeTable() override;

    // ---- set-up (the steps of Init)
    void SetCountry(const std::string& country);
    // The definition engine on the program folder's settings (Scheduler.cfg and its files).
    void InitScheduler();
    // VrkIP.ini [COMMUNICATION] "RS232C port" (low 8 bits), "RS232C speed"; VrkPC.ini [CONFIG]
    // DB_ConnectionState. Missing files and keys give 1, 9600 and 1.
    void LoadCommSettings();
    void LoadPluOptions();
    void LoadPluStructure();
    // The network control's IP list with its version records (hand-over command 4).
    using ScaleVersionSource = std::function<std::vector<ScaleVersionRecord>()>;
    void SetScaleVersionSource(ScaleVersionSource source) { m_versionSource = std::move(source); }

    // ---- download data
    // Loads every kind that define 415002 lists, in its order, from the open main database (the
    // global discounts from VrkGlobal.ini). 0 when the connection state is 0 or 3, when 415002 is
    // missing, or (after "Error MakeDownFile") at a listed code that is no define; else 1.
    int LoadDownData();
    // The display maps, then the item rows.
    int LoadPluData();

    // ---- hand-over (the typed calls OnCodeDllData makes)
    void SetDownloadSelection(int selection) { m_nDownloadSelection = selection; }
    void SetScaleList(std::span<const DownloadScaleEntry> entries);
    void SetPluRows(std::span<const PLU_ROW_IMAGE* const> images);
    // Replaces the list of a table command (121-155) by `count` records of `elementSize` bytes.
    // False, and the list unchanged, for another command or a size that is not the kind's.
    bool SetTableList(int command, const void* const* records, std::size_t count, std::size_t elementSize);
    void WriteLogEntry(const CODEDLL_LOG_ENTRY& entry);
    // Adopts a put file: the engine's line buffer, the data-record index, the transfer logs opened
    // again with the start line of a run. Returns 1.
    int PreparePutFile(const std::string& path, int code);
    int CloseLogs(int kind) { return m_logs.CloseLogs(kind); }

    // ---- state
    CSchedulerInfo& Scheduler() { return m_scheduler; }
    CADODatabase& Database() { return m_database; }
    CPluTable& Plu() { return m_plu; }
    const CDisplayMaps& Maps() const { return m_maps; }
    const CPluOptions& Options() const { return m_options; }
    const CCaptionReader& Captions() const { return m_captions; }
    CTableStore& Tables() { return m_tables; }
    CTransferLogs& Logs() { return m_logs; }
    const CPutRecordIndex& PutIndex() const { return m_putIndex; }
    const std::vector<DownloadScaleEntry>& ScaleList() const { return m_scales; }
    int DownloadSelection() const { return m_nDownloadSelection; }
    int ConnectionState() const { return m_nConnectionState; }
    void SetConnectionState(int state) { m_nConnectionState = state; }
    uint8_t Rs232Port() const { return m_byRs232Port; }
    int Rs232Speed() const { return m_nRs232Speed; }
    const std::string& PutFilePath() const { return m_strPutFilePath; }
    const std::string& DatabasePath() const { return m_strDatabasePath; }
    const std::string& ConnectionString() const { return m_strConnection; }
    plat::Handle ViewHandle() const { return m_hView; }

private:
    // Closes the main database and compacts it in place (nothing when it was never opened or is
    // gone); a failed compaction leaves the file as it was.
    void CloseAndCompact() noexcept;

    CSettings m_settings;
    int m_nRequestedCode = 0;
    plat::Handle m_hView = 0;
    plat::Handle m_hProgress = 0;
    INetControl* m_pNetCtrl = nullptr;
    std::string m_strConnection;
    std::string m_strDatabasePath;
    std::string m_strPutFilePath;
    int m_nConnectionState = 0;
    int m_nDownloadSelection = 0;
    CADODatabase m_database;
    CSchedulerInfo m_scheduler;
    CPluTable m_plu;
    CTableStore m_tables;
    std::vector<DownloadScaleEntry> m_scales;
    uint8_t m_byRs232Port = 0;
    int m_nRs232Speed = 0;
    CCaptionReader m_captions;
    CPluOptions m_options;
    CDisplayMaps m_maps;
    CTransferLogs m_logs{m_scheduler};
    CPutRecordIndex m_putIndex;
    ScaleVersionSource m_versionSource;
};
