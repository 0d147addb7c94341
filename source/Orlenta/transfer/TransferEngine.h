#pragma once
// CTransferEngine: the item editor's transfers to and from the scales (download, upload, delete of
// the checked items, delete all), without windows. Every request is an INTERPRETER_PACKET to the
// host's command window; every reply comes back through OnUploadReply / OnDownloadReply /
// OnDeleteReply (the plug-in's reply exports), is classified in one place (ClassifyTransferResult)
// and moves its own scale on; progress goes to the running status dialog.
//
// One request is in flight per scale; each scale walks the checked items on its own, resends its
// own item and ends on its own. Everything runs on the user-interface thread (the host posts the
// library's replies there).
//
// Behaviour beyond the bare description:
//  - a resend always sends the row in flight again, and that row stays the row in flight;
//  - the row in flight is an int (grids of more than 65,535 rows);
//  - on RS-232 the first record is recorded under the serial link's key, so a model 1210/300 scale's
//    first confirmation matches;
//  - when the dialog ends every entry is ended: replies that come later send nothing and report
//    nothing;
//  - the identification retry count starts again with every transfer;
//  - an upload whose scale repeats the last record ends there as done (the scale has nothing after it);
//  - upload requests are zeroed records of 5,549 bytes;
//  - an upload reply that names an item but is shorter than a whole record is that item failing
//    (asked for again, then the upload ends failed);
//  - only the scale being uploaded from can end the upload (a status for another scale does not);
//  - items are named by the grid row the user checked, never looked up by PLU number, and records
//    carry the item's department when departments are in use;
//  - a delete refused with E88 or E99 ends that scale as failed (201 / 203);
//  - the editor-only delete all resolves its items before it removes any;
//  - a request the host does not take (no link control to send to) ends its scale at once as failed
//    ("no link"), so that no transfer waits for an answer to a request that never left;
//  - a scale reports done only for items it acknowledged; a confirmation after which no further item
//    can be sent ends the scale as done;
//  - a scale that cannot be reached (its connection failed) ends failed also when the host learns of
//    it before the dialog has started the operation: it is remembered and ended at the start, and
//    nothing is sent to it;
//  - an upload in overwrite mode puts the editor's items aside instead of freeing them: an upload that
//    does not reach its normal end (a failure, a time-out, Cancel) drops the items it received and
//    brings those items back, unsaved-changes state included, and says so once the status dialog
//    has closed; the normal end leaves exactly the received items.
#include "Orlenta/transfer/FileExchangeHooks.h"
#include "Orlenta/transfer/TransferEnd.h"
#include "Orlenta/transfer/TransferLinks.h"
#include "common/plu/PluTextCheck.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

// The editor's state of one scale in a download or delete.
struct ScaleTransferEntry {
    char szAddress[41] = {}; // every request to the scale points here
    int nScaleNo = 0;
    uint8_t byDataCode = 241;
    uint16_t wState = 0; // 0 running, 1 done, 2 failed, 30 item file transferred
    uint16_t wRetries = 0;
    int nRow = -1; // the grid row of the item in flight
    uint16_t wModel = 0;
    uint16_t wDeptNo = 0;
    int32_t nPluNo = 0;
    int32_t nSent = 0;
    int32_t bRestart = 0;
    uint8_t byLinkType = 1;
};

// The editor's settings that the transfers use.
struct TransferSettings {
    int networkType = 2; // 1 RS-232, 2 TCP/IP, other: nothing
    std::string rootPath;
    std::string country = "UN";
    int codePage = 1252;
    int useTallierScale = 0;
    int mv2600Code = 2600;
    std::function<std::string(const std::string&, const std::string&, const std::string&)> caption;
    std::function<bool()> checkKeyFields;
    // Writes the PLU structure use of the current model to DATAOPTION.INI (the download's start).
    std::function<void()> writeStructureUse;
};

class CTransferEngine : public ITransferEnd {
public:
    static constexpr const char* kSerialKey = "RS232";

    explicit CTransferEngine(ITransferHost& host);

    void SetSettings(TransferSettings settings) { m_settings = std::move(settings); }
    const TransferSettings& Settings() const { return m_settings; }
    void SetItems(ITransferItems* items) { m_items = items; }
    void SetDialogs(ITransferDialogs* dialogs) { m_dialogs = dialogs; }
    void SetScales(TransferScales scales) { m_scales = std::move(scales); }
    void SetFileExchange(ITransferFileExchange* exchange) { m_exchange = exchange; }

    // ---- commands
    int Download();
    int Upload();
    // The Delete PLU command with "Delete in Scale": the checked items on the checked scales.
    int DeleteChecked();
    // Delete All (button 6117): on the scales when `inScale`, else in the editor only.
    int DeleteAll(bool inScale);
    // The raw delete frame of the host's serial protocol for a grid row and slot (255 all).
    int RawDelete(int gridRow, int slot);

    // ---- the status dialog's notices (WM_COMM_NOTIFY)
    int OnTransferNotify(int notify, ITransferProgress* dialog = nullptr);

    // ---- replies
    int OnUploadReply(const INTERPRETER_PACKET& reply);
    int OnDownloadReply(const INTERPRETER_PACKET& reply);
    int OnDeleteReply(const INTERPRETER_PACKET& reply);
    int OnCommandReply(const INTERPRETER_PACKET& reply);
    int ClassifyTransferResult(const INTERPRETER_PACKET& reply);

    // ---- ITransferEnd
    int CurrentOperation() const override;
    void EndSingleTransfer(const INTERPRETER_PACKET& reply, int resultClass) override;
    void EndScaleTransfer(const INTERPRETER_PACKET& reply, int resultClass) override;
    void EndScaleDelete(const INTERPRETER_PACKET& reply, int resultClass) override;

    // ---- for the file exchange
    // Stores one item of a received item file (values by PLU field number, lookup fields as codes)
    // as an uploaded record is stored.
    void StoreReceivedItem(const std::map<int, std::string>& fields);
    void Report(int mode, const CommStatusRecord& record);
    void AddFileEntry(int operation, const std::string& ipText, int scaleNo);
    bool HasEntry(int operation, const std::string& ipText, int scaleNo) const;
    void SendRequest(const INTERPRETER_PACKET& packet) { Request(packet); }
    int RunningMode() const { return m_mode; }
    bool IsFileScale(int modelCode) const;

    // ---- the grid walk and the record builders
    int FindNextCheckedPlu(int row) const;
    int FindPrevCheckedPlu(int row) const;
    bool BuildPluRecord(int dataCode, ScaleTransferEntry* entry, PLU_TRANSFER_RECORD& rec, int* rowOut);
    bool BuildPluDeleteRecord(int dataCode, ScaleTransferEntry* entry, PLU_TRANSFER_RECORD& rec, int* rowOut);
    PluRecordOptions RecordOptions() const;

    // ---- state (tests, the sheet)
    bool IsRunning() const { return m_mode >= 0; }
    int UploadCounter() const { return m_nCounter; }
    bool IsUploadRunning() const { return m_bUploadRunning; }
    int IdentifyRetries() const { return m_nIdentifyRetries; }
    int IdentifiedModel() const { return m_identity.model; }
    const ScaleTransferEntry* FindEntry(int operation, const std::string& ipText, int scaleNo) const;
    static std::string ScaleKey(const char* ipText, int scaleNo);
    static uint16_t RequestModel(int scaleModel); // 1 -> 1200, 2 -> 1210, else unchanged
    static uint8_t RequestLinkType(int scaleModel) { return scaleModel == 200 ? 2 : 1; }

private:
    struct Identity {
        uint16_t model = 0;
        int32_t major = 0;
        int32_t minor = 0;
        uint16_t valueA = 0;
        uint16_t valueB = 0;
    };
    using EntryMap = std::map<std::string, ScaleTransferEntry>;

    std::string Caption(const std::string& section, const std::string& key, const std::string& def) const;
    std::string MainCaption(const std::string& section, const std::string& key, const std::string& def) const;
    void Warn(const std::string& text) const;
    bool IsSerial() const { return m_settings.networkType == 1; }
    bool IsTcp() const { return m_settings.networkType == 2; }
    int CountCheckedRows() const;
    bool IsTallierInvolved() const;
    bool AllPluNumbersAtMost100() const;
    bool CheckScaleModel();
    bool IsModelAllowed(int modelCode, const std::string& list) const;
    void StartOperation(int mode);
    void BeginTransfer();
    // Every request goes through here: one the host does not take ends its scale as failed.
    void Request(const INTERPRETER_PACKET& packet);
    void RequestNotTaken(const INTERPRETER_PACKET& packet);
    // Tells the network control that the scale at this list index ended failed: it shows the
    // failure until the next run (local event NET_LOCAL_SCALE_FAILED).
    void ReportScaleFailed(int index, int resultClass);
    void ConnectRequest(const char* ip, int scaleNo, uint16_t deviceModel, uint8_t linkType);
    void Disconnect(const INTERPRETER_PACKET* reply, bool all);
    // A scale that could not be reached before the operation started (its status came before its
    // entry): remembered, and ended at the start instead of being sent to. False when the report is
    // for the running operation's own entries.
    bool HoldEarlyEnd(const INTERPRETER_PACKET& reply, int resultClass);
    bool EarlyEnd(const std::string& ipText, int scaleNo, int& resultClass) const;
    // RS-232: the running operation's link has ended (done or failed).
    bool SerialEnded() const;
    // Ends one scale of the running operation with this class, as a reply would.
    void EndAtStart(const char* ipText, int scaleNo, int resultClass);
    void RunDialog(int mode, int total);
    void Progress(int mode, int code, int value, int dept, const char* ip, int scaleNo, int kind = 0);
    void FillSerialIdentity(INTERPRETER_PACKET& p) const;
    EntryMap* MapOf(int command);
    ScaleTransferEntry* EntryOfReply(const INTERPRETER_PACKET& reply, int command);
    // The item a grid row shows (null when none), and its department and PLU number.
    const PluRow* ItemOfRow(int row) const;
    bool RowItem(int row, int& dept, int& plu) const;

    // download
    void DownloadStep();
    bool SendRecord(ScaleTransferEntry& e, const INTERPRETER_PACKET* reply, int row, int command);
    bool SendNextPluRecord(const INTERPRETER_PACKET& reply, ScaleTransferEntry& e);
    // Notes an item sent whose texts the scale's code page cannot hold or (sent in a record to a scale
    // of this request model) the scale does not keep whole: the download's end names it.
    void NameTextsNotKept(const PluRow& item, int requestModel, bool record = true);
    // upload
    void UploadStep();
    void RequestNextUploadPlu(const INTERPRETER_PACKET* reply);
    void StoreUploadedRow(const ReceivedFieldSlots& slots, int model);
    void SendUploadEndRequest();
    // The end of an upload. Overwrite: at the normal end the items put aside go, unless the scale
    // sent none; at any other end, or when it sent none, the received items go and they come back
    // (the user is told). Update: an end other than the normal one says how many items were
    // replaced and added.
    void EndItemsPutAside(bool normalEnd);
    void ShowItemsKeptMessage();
    // The message of a transfer's end: shown once the status dialog has closed.
    void SayAtEnd(std::string text);
    // identification (RS-232)
    void RequestDeviceIdentity();
    bool StoreDeviceIdentity(const INTERPRETER_PACKET& reply);
    void SendConnectionInfo();
    void RunStep();
    // delete
    void DeleteStep();
    void DeleteAllStep();
    void EditorDeleteAll();

    ITransferHost& m_host;
    TransferSettings m_settings;
    ITransferItems* m_items = nullptr;
    ITransferDialogs* m_dialogs = nullptr;
    ITransferFileExchange* m_exchange = nullptr;
    TransferScales m_scales;
    ITransferProgress* m_progress = nullptr; // the running dialog, null when none

    int m_mode = -1;         // the running dialog mode (COMM_MODE_...), -1 when none
    bool m_bEnded = true;    // the dialog ended: replies are dropped
    bool m_bStarted = false; // the dialog started the operation (its entries exist from then on)
    std::map<std::string, int> m_earlyEnds; // scale key -> result class, reported before the start
    bool m_bMultiScale = false;
    int m_nDeletesDone = 0;     // scales whose delete went through
    CNamedItems m_textsNotKept; // download: items whose texts the scales do not keep as written
    std::set<std::string> m_textsNamed;
    EntryMap m_download;
    EntryMap m_delete;
    ScaleTransferEntry m_serial[3]; // RS-232: upload, download, delete
    std::map<std::string, std::string> m_qtDownload;
    std::map<std::string, std::string> m_qtDelete;

    // upload
    bool m_bUpdate = false;
    bool m_bUploadRunning = false;
    int m_nCounter = 1;
    int m_nUploadRetries = 0;
    int m_nLastPlu = 0;
    int m_nLastDept = 0;
    uint16_t m_nRequestModel = 0;
    ScaleTransferEntry m_upload;
    bool m_bItemsAside = false;     // overwrite: the editor's items are put aside until the end
    int m_nItemsAside = 0;          // how many
    int m_nReceived = 0;            // items stored by this upload
    int m_nReplaced = 0;            // of them, items that replaced one of the editor's
    int m_nAdded = 0;               // of them, items added
    bool m_bUploadStore = false;    // an upload stores items until its end
    bool m_bInDialog = false;       // the status dialog runs (the message waits for it to close)
    std::string m_itemsKeptMessage; // said at the end of a transfer

    // identification
    int m_nIdentifyRetries = 0;
    Identity m_identity;
};
