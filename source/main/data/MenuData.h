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
#include "common/include/PutProgress.h"
#include "common/include/TableRecords.h"
#include "common/progress/CommStatusModel.h"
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
#include "platform/CopyData.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
    // \Data\MAINDATA.MDB below <documents>/ZEV/Norvale), closing an open connection first. A damaged
    // database or one without tables is said in one message (UnreadableDatabaseMessage)
    // and let go: false, so no table is read; only a database found sound is compacted on exit.
    bool OpenDatabase() override;
    // Opens the main database again, then LoadDownData.
    void MakeDownFile() override;
    // Multi Download's put run: writes the put file from the handed-over data, counts its data
    // records, opens the transfer logs and runs the progress dialog, one row per scale. 1 when the
    // dialog ran; 0 (said to the user) without scales, without data records or when the file cannot
    // be written.
    int StartPutDownload(int code) override;
    // The dialog's start: the uploader on the run's put file. 1.
    int StartPutExe(int code) override;
    void SetProgressWindow(plat::Handle progress) override { m_hProgress = progress; }
    // One report of the current run's uploader: a transmit-log line, and the progress message of its
    // scale to the open dialog. A record that is not a report (too short, a text without its end) is
    // refused. (Each run's uploader reports on a channel of the run's own, so a run hears only its
    // own uploader; this is the same for a report handed over by the view.)
    void OnPutCopyData(const void* data, std::size_t size) override;
    // Starts the current run's uploader: roz.ero of the program folder with /F: path, /S: shop,
    // /U: user, /D: mode, /H: the run's own copy-data channel, /L: log; the program folder is its
    // working folder. 0 when nothing was started (no path, no window, no file, no run going, or its
    // uploader started already); a start that fails is said to the user with the number the
    // system's program start gives ("1" to "4"). Else 1.
    int RunPutExe(const std::string& path, const std::string& shop, const std::string& user,
                  plat::Handle window, unsigned message, int mode, const std::string& log);
    // How the progress dialog of a put run is run (the view's modal dialog); without one the model
    // is only started.
    struct PutDialogSetup {
        int mode;            // 1: download
        int recordsPerScale; // each row's range: the records the uploader sends (the item records)
        int linkType;        // 1: one row per scale
    };
    using PutDialogRunner = std::function<void(CCommStatusModel& dialog, const PutDialogSetup& setup)>;
    void SetPutDialogRunner(PutDialogRunner run) { m_putDialog = std::move(run); }
    // The folder of the put run's files (<documents>/ZEV/Norvale/data/PutData).
    std::string PutFileFolder() const;
    // The last uploader command line; the reports the channel refused.
    const std::vector<std::string>& PutExeArguments() const { return m_putExeArgv; }
    std::size_t RefusedReports() const { return m_nRefusedReports; }
    // The current run, from its start line until every scale is final or its uploader has gone.
    bool IsPutRunActive() const;
    // Any run still going: the current one, or an earlier one whose uploader has not gone yet.
    bool IsAnyPutRunActive() const;
    // The process id of the last uploader started (-1 when the last start failed).
    int PutExePid() const { return m_putExePid; }
    std::intptr_t OnCodeDllData(std::uintptr_t command, std::intptr_t data) override;
    void InitGradeTable() override;
    // A report of a transfer (only nAction and nStatus are read): 211002 sets the transfer failed
    // flag, 211005 the transfer done flag; action 238004 with status 211007 once the done flag is set
    // shows "Complete!". Nothing in the system calls it.
    void OnTransferComplete(const PutProgressRecord* record);
    // Does nothing; nothing in the system calls it.
    void DestroyStringPair(const std::string& first, const std::string& second);
    // The transfer done and failed flags: cleared by the constructor and by Init.
    int TransferDone() const { return m_nTransferDone; }
    int TransferFailed() const { return m_nTransferFailed; }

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

    // ---- put (download) file
    // Writes the put file `path` from the data held in memory, the kinds in the order of define
    // 415002: header, shop and scale lines always; every other kind when `selective` is 0, or the
    // download selection is 1 or the kind's own. The folder is created with its parents; the file is
    // written beside and renamed into place. 0, and no file, when 415002 is missing, at a listed
    // code that is no define ("Error MakePutFile"), or when the file cannot be written (said to the
    // user); else 1.
    int MakePutFile(const std::string& path, int selective);
    // The writers, one per line kind: each appends its lines (layout `layout`) to `out`; 1.
    int PutWriteHeader(const _define_fs& layout, std::string& out);
    int PutWriteShop(const _define_fs& layout, std::string& out);
    int PutWriteNothing(const _define_fs& layout, std::string& out);
    int PutWriteScales(const _define_fs& layout, std::string& out);
    int PutWritePlu(const _define_fs& layout, std::string& out);
    int PutWriteDiscount(const _define_fs& layout, std::string& out);
    int PutWriteDept(const _define_fs& layout, std::string& out);
    int PutWriteGroup(const _define_fs& layout, std::string& out);
    int PutWriteTaxRate(const _define_fs& layout, std::string& out);
    int PutWriteLabel(const _define_fs& layout, std::string& out);
    int PutWriteOrigin(const _define_fs& layout, std::string& out);
    int PutWriteBarcode(const _define_fs& layout, std::string& out);
    int PutWriteTare(const _define_fs& layout, std::string& out);
    int PutWritePcsUnit(const _define_fs& layout, std::string& out);
    int PutWriteIngredient(const _define_fs& layout, std::string& out);
    int PutWriteNutrition(const _define_fs& layout, std::string& out);
    int PutWriteTraceability(const _define_fs& layout, std::string& out);
    int PutWriteCountry(const _define_fs& layout, std::string& out);
    int PutWriteSlaughterhouse(const _define_fs& layout, std::string& out);
    int PutWriteCuttingHall(const _define_fs& layout, std::string& out);
    int PutWriteStore(const _define_fs& layout, std::string& out);
    int PutWriteCustomer(const _define_fs& layout, std::string& out);
    int PutWriteScroll(const _define_fs& layout, std::string& out);
    int PutWriteUser(const _define_fs& layout, std::string& out);
    int PutWriteScanner(const _define_fs& layout, std::string& out);
    int PutWriteGlobalDiscount(const _define_fs& layout, std::string& out);
    int PutWriteCaption(const _define_fs& layout, std::string& out);
    // Every CR LF pair, then every remaining LF, becomes "&CR&"; a lone CR stays.
    static std::string EscapeLineBreaks(const std::string& text);

    // ---- hand-over (the typed calls OnCodeDllData makes)
    void SetDownloadSelection(int selection) { m_nDownloadSelection = selection; }
    // Keeps the entries in order, each scale once: an entry with the name of an earlier one (the same
    // address and port, ScaleName) is left out, so that no scale is sent to twice.
    void SetScaleList(std::span<const DownloadScaleEntry> entries);
    // A handed-over scale's port as its put-file scale line gives it: the entry's, on RS-232 (link
    // kind 3) the RS-232 port of the settings.
    int ScalePort(const DownloadScaleEntry& e) const { return e.byLinkKind == 3 ? m_byRs232Port : e.wPort; }
    // A handed-over scale's name, as the uploader's reports name it: "address:port" (PutScaleName).
    std::string ScaleName(const DownloadScaleEntry& e) const;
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
    // One put-file line from `layout`; `value` gives the value text of a field code (none: empty).
    void PutWriteLine(const _define_fs& layout,
                      const std::function<std::optional<std::string>(int32_t)>& value,
                      std::string& out) const;
    int PutWriteDiscounts(TableKind kind, const _define_fs& layout, std::string& out);
    template <class Rec, class Values>
    int PutWriteTable(TableKind kind, const _define_fs& layout, std::string& out, Values values);
    struct PutRun;
    PutRun* FindPutRun(unsigned generation);
    // A report of run `generation`'s uploader (see OnPutCopyData).
    void OnRunReport(unsigned generation, const void* data, std::size_t size);
    // The uploader has ended and its last reports are in: scales without a final report failed.
    void OnPutExeEnded(unsigned run);
    void EndPutRun(PutRun& run);
    // The scale ID of a scale (by its name, address:port) in the network control's list (0 when none).
    int ScaleIdOf(const std::string& name) const;
    // The network control shows how the current run ended on a scale (by its name): finished (local
    // event 9) or failed (NET_LOCAL_SCALE_FAILED), until its next run.
    void ShowScaleEnd(const std::string& name, bool failed) const;
    // A failure report's item: the one whose record ends on the report's put-file line.
    static void NameFailedItem(const PutRun& run, int lineNo, CommStatusRecord& progress);
    // The dialog of a run still going was closed (Cancel): its uploader is ended; the run ends once
    // the uploader has gone.
    void CancelPutRun(PutRun& run);
    // Forgets the runs that have ended (their channels closed).
    void DropEndedPutRuns() noexcept;
    struct PutExeWatch;
    void ClosePutChannel() noexcept;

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
    bool m_bCompactOnExit = false; // the open database was found sound
    std::string m_strPutFilePath;
    int m_nConnectionState = 0;
    int m_nDownloadSelection = 0;
    int32_t m_nTransferDone = 0;
    int32_t m_nTransferFailed = 0;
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

    // The item of an item line of the put file last written: its department and PLU number, by the
    // number (from 1) of the line that ends its record.
    struct PutItem {
        int dept = 0;
        int plu = 0;
    };
    std::map<int, PutItem> m_putItems;

    // One put run: from its start line until every scale is final or its uploader has gone.
    struct PutRun {
        unsigned generation = 0;
        bool active = false;
        bool cancelled = false;          // its dialog was closed while it was going: its uploader was ended
        std::string path;                // its put file
        std::vector<std::string> lines;  // the put file's lines, for the log's record texts
        std::vector<std::string> scales; // its scales' names (address:port), each once
        std::map<std::string, int> ids;  // the scale ID of each scale (the network control's list)
        std::map<int, PutItem> items;    // the items of its put file, by line
        std::set<std::string> finished, failed;
        int pid = -1;                                    // its uploader (-1: none started)
        std::shared_ptr<PutExeWatch> watch;              // shared with the thread that waits for the uploader
        std::unique_ptr<plat::CopyDataReceiver> channel; // where its uploader reports
        plat::Handle target = 0;                         // the channel's records arrive here
        bool IsScale(const std::string& name) const;
    };
    // The put runs: the current one (m_putGeneration) and earlier ones whose uploader has not gone
    // yet. Each has its uploader's channel of its own.
    std::map<unsigned, std::unique_ptr<PutRun>> m_putRuns;
    unsigned m_putGeneration = 0;
    CCommStatusModel* m_pProgressDialog = nullptr; // the running dialog
    PutDialogRunner m_putDialog;
    std::vector<std::string> m_putExeArgv;
    std::size_t m_nRefusedReports = 0;
    int m_putExePid = -1;
};
