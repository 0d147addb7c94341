#pragma once
// COrlentasheet: the item editor (the plug-in's one sheet). It holds the settings and captions, the
// field definitions of the PLU structure file, the item rows and their index, the lookups of the
// code fields and the item database, and runs the editor's commands. The core has no window: the
// wx panel (OrlentasheetWnd) shows it through ISheetView; prompts go through plat::Ui().
//
// Everything runs on the user-interface thread. Long loops (the save) let the view dispatch
// pending events, during which IsBusy() is true and the plug-in's exports refuse to start another
// command.
//
// The sheet's methods are spread over files by topic: Orlentasheet.cpp (set-up, titles, layout,
// commands of other groups), OrlentasheetSettings.cpp (settings and captions), items/PluItems.cpp
// (structure and rows), items/FieldValues.cpp (lookups and value conversions),
// items/PluDatabase.cpp (the item database and its commands).
#include "Orlenta/exchange/MultiDownload.h"
#include "Orlenta/grid/CellEditing.h"
#include "Orlenta/grid/PluGrid.h"
#include "Orlenta/grid/ScaleList.h"
#include "Orlenta/items/Lookup.h"
#include "Orlenta/items/PluFieldDef.h"
#include "Orlenta/items/PluRows.h"
#include "Orlenta/transfer/TransferEngine.h"
#include "common/include/InterpreterPacket.h"
#include "common/include/ScaleNetInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CADODatabase;
class CExcelImport;
class CFileExchangeLink;
class CPluExchange;
class CSheetTransferItems;
class ISheetView;

// What the host gave the plug-in and the sheet copies (the sheet reads none of it before it has it).
struct SheetHostInfo {
    std::string rootPath;         // the program folder, no trailing separator
    std::string documentPath;     // the documents root as the host found it (kept, not read)
    std::intptr_t hostTarget = 0; // the host view's message target (WM_CODEDLL_DATA)
    std::intptr_t commandTarget = 0;
    unsigned commandMsg = 0;
    unsigned localMsg = 0;
    std::intptr_t toolBarTarget = 0;
    unsigned toolBarMsg = 0;
};

// Where the transfers find what is checked: the editor's network type (1 RS-232, 2 TCP/IP), the
// checked rows of the scale list in list order, and the item rows of the checked grid rows in grid
// order. Set by the scale list and the grid; an unset source has nothing checked.
struct SheetCheckedSources {
    std::function<int()> networkType;
    std::function<std::vector<ScaleNetInfo>()> checkedScales;
    std::function<std::vector<const PluRow*>()> checkedRows;
};

// Controls of the sheet whose texts and visibility the core decides (the window numbers of the
// editor's dialog).
enum SheetControl : int {
    IDC_SHEET_TITLE = 1005,
    IDC_PLU_FROM = 6018,
    IDC_PLU_TO = 6019,
    IDC_NAME_FILTER = 6011,
    IDC_FIND_BUTTON = 6016,
    IDC_ADD_BUTTON = 6012,
    IDC_DELETE_BUTTON = 6024,
    IDC_DIRECTION_LABEL = 6026,
    IDC_PLU_LABEL = 6022,
    IDC_NAME_LABEL = 6023,
    IDC_GROUP_LABEL = 6031,
    IDC_FIND_TITLE = 6125,
    IDC_EDIT_TITLE = 6126,
    IDC_DELETE_IN_SCALE = 6037,
    IDC_DELETE_ALL = 6117,
    IDC_IMAGE_DOWNLOAD = 6150,
    IDC_GROUP_FILTER = 6044,
    IDC_DIRECTION = 6042,
    IDC_RANGE_FROM = 6091,
    IDC_RANGE_TO = 6092,
    IDC_RANGE_BUTTON = 6093,
    IDC_RANGE_DASH = 6094,
};

// Value kinds of the item fields (GetFieldFormat).
enum FieldKind : int {
    kKindNone = -1,
    kKindLookup = 0,
    kKindPlain = 1,
    kKindWeight = 2,
    kKindPrice = 3,
    kKindFixed2 = 4,
    kKindNumber = 5,
    kKindPicture = 8,
    kKindWeightOrCount = 9,
};

// How an editor command takes the items once the value being typed has ended into its item: as the
// end leaves them (it checks its item: the transfers that send the checked items send it too), or
// with every check mark as it was before (the deletes and the commands that set check marks: a value
// being typed never adds its item to them).
enum class CommandItems { AsEdited, CheckedBefore };

class COrlentasheet {
public:
    static constexpr int kMaxFieldDefs = 120;
    static constexpr const char* kProgramName = "Norvale";

    COrlentasheet();
    ~COrlentasheet();
    COrlentasheet(const COrlentasheet&) = delete;
    COrlentasheet& operator=(const COrlentasheet&) = delete;

    // ---- set-up (Exports: CodeInit, CodeSize, CodeReLoad, CodeExit)
    void SetHostInfo(const SheetHostInfo& info);
    const SheetHostInfo& HostInfo() const { return m_host; }
    void SetView(ISheetView* view) { m_pView = view; }
    // The creation's initialisation: Initialize, then the scale list.
    void OnInitDialog();
    // The scale list's settings and IP list, the multi-download's sources and the transfer engine.
    void InitScalesAndTransfers();
    void Initialize();
    void CodeSize();
    void CodeReLoad();
    void ExitCleanup(); // the database closed, rows freed, index emptied

    // ---- settings and captions (OrlentasheetSettings.cpp)
    std::string GetCaption(const std::string& section, const std::string& key, const std::string& def) const;
    std::string CaptionFilePath() const;
    std::string SettingsFilePath() const; // <documents>/ZEV/Norvale/Config/VrkPC.ini
    std::string VozOrovFilePath() const;  // <documents>/ZEV/Norvale/config/VOZOROV.ini
    std::string DocumentsRoot() const;    // the schema library's GetPathDocuments
    void LoadCountry();
    void LoadDateFormat();
    void LoadSettings(const std::string& settingsPath = {});
    void LoadImportCaptions();
    void LoadDataOptionVersion();
    void LoadModelPluStructure(const std::string& dataOptionPath);

    // ---- titles and helpers of the sheet (Orlentasheet.cpp)
    void SetFrameTitle(const std::string& path);
    void UpdateTitle();
    int CreateWorkFolders(const std::string& folder, bool create);
    void RefreshFieldAvailability();
    bool CheckKeyFields();
    std::string GetScaleName(const std::string& ipText, int scaleNo) const;
    void OnSelectRange(const std::string& from, const std::string& to);
    std::string ControlText(int id) const;
    bool IsControlVisible(int id) const;
    const std::string& FrameTitle() const { return m_strFrameTitle; }
    const std::string& SheetTitle() const { return m_controlText.at(IDC_SHEET_TITLE); }
    const std::vector<std::string>& GroupFilterEntries() const { return m_groupFilter; }
    const std::vector<std::string>& DirectionEntries() const { return m_directions; }

    // ---- PLU structure and rows (items/PluItems.cpp)
    void LoadPluStructure();
    bool IsFieldUsedByModel(int defPosition, int modelIndex) const;
    void IndexPluRow(int department, int pluNumber, int rowPosition);
    void RemovePluIndex(int department, int pluNumber);
    int LookupPluIndex(int department, int pluNumber) const;
    void RebuildPluIndex();
    // The department a row is keyed under: field 1 as its code, 1 when empty or not above 0.
    int RowDepartment(const PluRow& row) const;
    void ClearPluRows();
    void CodeSetStart() { m_nFieldDefCount = 0; }
    // The grid's columns: every shown definition gets the next column (1 up; column 0 is the check column).
    void AssignListColumns();
    int FieldNumberOfColumn(int listColumn) const; // 0 when no definition has that column
    const PluFieldDef* FindFieldDef(int fieldNumber) const;
    int FieldDefCount() const { return m_nFieldDefCount; }
    const PluFieldDef& FieldDef(int position) const { return m_fieldDefs[position]; }
    PluFieldDef& MutableFieldDef(int position) { return m_fieldDefs[position]; }
    // Replaces the definitions (at most 120 are kept) and their count.
    void SetFieldDefs(std::vector<PluFieldDef> defs);
    std::size_t RowCount() const { return m_rows.Count(); }
    const PluRow& Row(std::size_t position) const { return m_rows.At(position); }
    // Appends a row and indexes it; returns its position.
    std::size_t AddRow(PluRow row);
    // The rows; a row is changed through Rows().Edit, which keeps what a save needs to know.
    CPluRows& Rows() { return m_rows; }

    // ---- field values and lookups (items/FieldValues.cpp)
    void LoadTable1Lookups(int fieldNumber);
    void LoadTextLookups(int fieldNumber);
    void LoadPluTypeAndUnitLookups();
    int GetFieldFormat(int fieldNumber, int& decimals, int& maximum) const;
    int GetLookupCount(int listColumn, int fieldNumber) const;
    std::string FormatLookupText(const std::string& shown, const std::string& code, int listColumn,
                                 int fieldNumber) const;
    // FormatLookupText of a code with no shown text, into `out` (its buffer is reused).
    void FormatLookupCode(const std::string& code, int fieldNumber, std::string& out) const;
    std::string ToStoredValue(const std::string& shown, int listColumn, int fieldNumber) const;
    std::string FormatFieldValue(int fieldNumber, const std::string& value, int direction) const;
    std::string FormatFieldValueEx(int fieldNumber, int pluType, const std::string& value,
                                   int direction) const;
    std::string DateToDisplay(const std::string& stored) const;
    std::string FormatDateField(const std::string& shown) const;
    // The lookup of a field number; null for fields without one.
    const CLookup* LookupOfField(int fieldNumber) const;

    // ---- item database (items/PluDatabase.cpp)
    bool OpenPluDatabase(const std::string& path);
    bool OpenPluDatabaseAt(const std::string& path);
    bool ClosePluDatabase();
    bool IsDatabaseOpen() const;
    bool CheckPluTable();
    // Reads the item table into the rows; false (and the user told) when it could not be read
    // whole, after which no save is made over this database until a load succeeds.
    bool LoadPluRows();
    bool LoadFailed() const { return m_bLoadFailed; }
    // Marks the open database as not read whole and tells the user (with `detail` when not empty).
    void ReportLoadFailure(const std::string& detail);
    bool DeleteAllPluData();
    bool SavePluRows();
    bool DataSave(bool ask);
    bool DataSaveAs();
    bool DataOpen();
    bool DataNew();
    // Asks about unsaved changes first unless told not to (the caller asked already).
    bool CreateNewDatabase(bool askToSave = true);
    int CheckDatabaseSchema(const std::string& path, bool silent, int updateMode);
    void CommitPendingEdit();
    // The start of every editor command (the menu's and the toolbar's through the plug-in's exports,
    // the sheet's buttons, the grid's header): the value typed and not yet ended goes into its item,
    // also when the command is then cancelled; `items` says which check marks the command then sees.
    void BeginCommand(CommandItems items);
    void PumpMessages();
    std::string DatabasePath() const; // folder + "/" + file
    const std::string& DatabaseFolder() const { return m_strDbFolder; }
    const std::string& DatabaseFile() const { return m_strDbFile; }
    const std::string& ConnectionString() const { return m_strConnection; }
    // The name of the backup that the schema update makes of `fileName` at `localTime` (a Unix time).
    static std::string BackupFileName(const std::string& fileName, long long localTime);
    // The connection string of a database path.
    static std::string MakeConnectionString(const std::string& path);

    // ---- the modified flag (Exports: DataCheckSave)
    int IsModified() const { return m_bModified; }
    // Changes not saved yet: the modified flag, or a value typed into a cell and not yet ended.
    bool HasUnsavedChanges() const;
    void SetModified(int modified) { m_bModified = modified; }

    // ---- the item grid, its in-place editing and the scale list (grid/)
    CPluGrid& PluGrid() { return m_grid; }
    CCellEditing& CellEditing() { return m_editing; }
    CScaleList& ScaleList() { return m_scaleList; }
    const CScaleList& ScaleList() const { return m_scaleList; }
    // The list commands of the host's menu and the sheet's buttons.
    void OnFindPlu() { m_grid.OnFindPlu(); }
    void OnAddPlu() { m_grid.OnAddPlu(); }
    void OnDeletePlu(bool inScale) { m_grid.OnDeletePlu(inScale); }
    // "Delete in Scale" (6037): set by the user's click, cleared once a scale has confirmed a delete
    // (the next Delete PLU deletes in the editor again unless the user checks it anew).
    bool DeleteInScale() const { return m_bDeleteInScale; }
    void SetDeleteInScale(bool on) { m_bDeleteInScale = on; }
    void ClearDeleteInScale();
    // The progress of the grid's long loops (through the view; nothing without one).
    void ShowProgress(const std::string& text);
    void StepProgress(int percent);
    void EndProgress();
    // Marks a long loop: IsBusy() is true until the matching LeaveBusy.
    void EnterBusy() { ++m_nBusy; }
    void LeaveBusy() { --m_nBusy; }

    // ---- commands of the other groups (transfers, imports); empty here
    void PrepareSaveOrder() { m_grid.PrepareSave(); }
    int GetLocalIP(std::uint32_t* addresses);
    // The host handed over the last scale record: the scale list is built from the table.
    void OnNetListComplete(int linkType, const ScaleNetInfo* table, int count);
    int SetNetStatus(int index, const ScaleNetInfo& entry, int status);
    int Upload();
    int Download();
    // The checked scales and items to the host (exchange/MultiDownload): 0 when no scale is checked.
    int MultiDownload();
    void SetCheckedSources(SheetCheckedSources sources) { m_checked = std::move(sources); }
    // The FTP scales' item exchange (exchange/PluExchange), made where the transfer engine is: the
    // file command replies go to it, and button 6150 sends the pictures through it.
    void SetFileExchange(CPluExchange* exchange) { m_pFileExchange = exchange; }
    void OnPluImageDownload();
    int Delete();
    int OnUploadReply(const INTERPRETER_PACKET& packet);
    int OnDownloadReply(const INTERPRETER_PACKET& packet);
    int OnDeleteReply(const INTERPRETER_PACKET& packet);
    int OnCommandReply(const INTERPRETER_PACKET& packet);
    // The Import command, the drop of files on the sheet and the Excel import's dialogs, which the
    // sheet keeps for its whole life (import/ExcelImport).
    int Import();
    void OnDropFiles(const std::vector<std::string>& paths);
    CExcelImport& ExcelImport();
    void ImportTB8();  // reads an older TB8 database (import/TB8DbInfo); changes nothing
    void Export();     // the export command (exchange/PluExport)
    int GetTextFile(); // the automatic text import (import/TextImport)
    void ImportTextSetting();

    // ---- the transfers (transfer/TransferEngine): created on first use with the host's command and
    // local-event targets; the grid, the scale list and the dialogs are handed to it by their owners.
    CTransferEngine& Transfer();
    // Copies the sheet's settings (root, country, code page, TALLIER, FTP model, captions) into the
    // engine, keeping its network type.
    void SyncTransferSettings();
    // The network type the host gave with the scale list (1 RS-232, 2 TCP/IP).
    void SetTransferNetworkType(int type);
    // The status dialogs of the transfers (the sheet's window gives its wx ones; none: the
    // operations run without a window).
    void SetTransferDialogs(ITransferDialogs* dialogs);
    // The scales the transfers go to: the checked rows of the scale list, with its IP-list lookup.
    TransferScales CheckedTransferScales() const;
    // Button 6117 "Delete All": every item on the checked scales when `inScale`, else in the editor.
    int OnDeleteAll(bool inScale);
    // The row and slot of the raw serial delete (set by the Delete PLU command; slot 255 = all).
    void SetDeleteTarget(int gridRow, int slot)
    {
        m_nDeleteRow = gridRow;
        m_nDeleteSlot = slot;
    }

    // ---- re-entrance: true while a long loop dispatches pending events
    bool IsBusy() const { return m_nBusy > 0; }

    // ---- settings as read (tests and the other groups)
    const std::string& Country() const { return m_strCountry; }
    const std::string& UndefinedText() const { return m_strUndefined; }
    const std::string& DateFormat() const { return m_strDateFormat; }
    int ListCharset() const { return m_nListCharset; }
    int UnitIndex() const { return m_nUnitIndex; }
    const std::string& PriceLength() const { return m_strPriceLength; }
    const std::string& PriceDecimals() const { return m_strPriceDecimals; }
    const std::string& WeightDecimals() const { return m_strWeightDecimals; }
    int UseTallierScale() const { return m_nUseTallierScale; }
    const std::string& PicturePath() const { return m_strPicturePath; }
    void SetPicturePath(const std::string& folder) { m_strPicturePath = folder; }
    int Mv2600Code() const { return m_nMv2600Code; }
    const std::string& FtpUser() const { return m_strFtpUser; }
    const std::string& FtpPassword() const { return m_strFtpPassword; }
    int MainStyle() const { return m_nMainStyle; }
    char NumericEntry15() const { return m_cEdit15; }
    char NumericEntry25() const { return m_cEdit25; }
    char NumericEntry55() const { return m_cEdit55; }
    char DepartmentUse() const { return m_cDeptUse; }
    char PluTypeUse() const { return m_cPluTypeUse; }
    int StructureInUse() const { return m_nStructureInUse; }
    bool IsFieldAvailable(int fieldNumber) const;
    static const std::vector<std::string>& ImportCaptions();

private:
    friend class COrlentasheetTestAccess;
    class BusyScope;
    class ItemSave; // one save's statements (items/PluDatabase.cpp)
    // What a save writes: the editor's changes into the table the rows were read from (or a copy of
    // it), or every item into an emptied table.
    struct SaveAttempt; // the outcome of the "save first?" question of Open and New

    void SetControlText(int id, const std::string& text) { m_controlText[id] = text; }
    void ShowControl(int id, bool show) { m_controlVisible[id] = show; }
    void LoadTableLookup(int lookupId);
    void LoadCaptionLookups(int fieldNumber);
    void LoadGroupFilter();
    void ReloadAllLookups();
    void IndexFieldDefs();
    void FormatLookupCodeOf(const std::string& code, int fieldNumber, std::string& out) const;
    int SaveBeforeSwitch(); // DataSave(ask): 1 go on, 0 stop (the save was tried and failed)
    enum class SaveInto { Changes, EmptyTable };
    // Writes the items into `db` in one transaction; on success `saved` holds each row's table row
    // and key as written (for CPluRows::Settle), and m_strSaveNote what the end message adds.
    bool SavePluRowsInto(CADODatabase& db, SaveInto target, std::vector<CPluRows::Origin>& saved);
    bool OpenInto(CADODatabase& db, const std::string& path);
    void AdoptDatabase(std::unique_ptr<CADODatabase> db, const std::string& path);
    void WritePluPath(const std::string& path);
    void ShowSaveCompleted();
    void ShowError(const std::string& text, unsigned icon);
    std::string ResolveDatabasePath(const std::string& path) const;
    std::string TemplateDatabasePath() const;
    void ViewRefresh();
    void ViewShowRows();
    void ViewHideCellEditors();

    ISheetView* m_pView = nullptr;
    bool m_bDeleteInScale = false;
    SheetHostInfo m_host;
    SheetCheckedSources m_checked;
    CPluExchange* m_pFileExchange = nullptr;
    CMultiDownload m_multiDownload;
    int m_nBusy = 0;

    // settings
    std::string m_strCountry = "UN";
    std::string m_strUndefined = "UNDEFINE";
    std::string m_strDateFormat = "DDMMYY";
    int m_nListCharset = 0;
    int m_nUnitIndex = 0;
    std::string m_strPriceLength = "7";
    std::string m_strPriceDecimals = "0";
    std::string m_strWeightDecimals = "0";
    int m_nUseTallierScale = 0;
    std::string m_strPicturePath;
    int m_nMv2600Code = 2600;
    std::string m_strFtpUser = "zev";
    std::string m_strFtpPassword = "wirmo735hpd";
    int m_nMainStyle = 0;
    char m_cEdit15 = 'N', m_cEdit25 = 'N', m_cEdit55 = 'N';
    char m_cDeptUse = 'Y', m_cPluTypeUse = 'Y';
    int m_nCheckAll = 1;
    int m_nStructureInUse = 1;
    std::vector<std::uint8_t> m_fieldAvailable; // by field number

    // structure and rows
    std::vector<PluFieldDef> m_fieldDefs;
    int m_nFieldDefCount = 0;
    int m_nUseTextLength = 9;
    std::vector<int> m_defByField; // field number -> definition position, -1 when none
    CPluRows m_rows;

    // lookups by lookup id
    std::map<int, CLookup> m_lookups;

    // database
    std::string m_strDbFolder;
    std::string m_strDbFile = "MAINDATA.MDB";
    std::string m_strConnection;
    std::unique_ptr<CADODatabase> m_pDb;
    int m_bModified = 0;
    bool m_bLoadFailed = false; // the last load of the open database did not read the whole table
    std::string m_strSaveNote;  // what the last save's end message adds (items another program changed too)

    // the grid, its editing, the scale list
    CPluGrid m_grid{*this};
    CCellEditing m_editing{*this};
    CScaleList m_scaleList;

    // what the view shows
    std::map<int, std::string> m_controlText;
    std::map<int, bool> m_controlVisible;
    std::vector<std::string> m_groupFilter;
    std::vector<std::string> m_directions;
    std::string m_strFrameTitle;

    // transfers
    std::unique_ptr<ITransferHost> m_pTransferHost;
    std::unique_ptr<CTransferEngine> m_pTransfer;
    std::unique_ptr<CSheetTransferItems> m_pTransferItems;
    std::unique_ptr<CFileExchangeLink> m_pFileLink;
    std::unique_ptr<CExcelImport> m_pExcelImport;
    ITransferDialogs* m_pTransferDialogs = nullptr;
    int m_nDeleteRow = -1;
    int m_nDeleteSlot = 255;
};
