#pragma once
// CSchedulerInfo: the definition and settings engine. It reads "Scheduler.cfg", loads the five
// definition files into its tables, answers lookups by numeric id or symbolic name, holds the
// property values, and carries the state that the job services (members of the same class) use.
//
// Paths handed in and out are POSIX paths; folder and file settings are Windows-shaped texts
// that are joined below the work directory unless they are absolute (see platform/Path.h).
#include "common/ado/Variant.h"
#include "common/scheduler/SchedulerData.h"
#include "common/scheduler/SchedulerRecords.h"
#include "common/scheduler/SchedulerTable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Where a menu built from the control file goes (in place of a window menu).
class IMenuSink {
public:
    virtual ~IMenuSink() = default;
    // Appends a popup item with the text and returns the new (empty) popup; it stays owned by the sink.
    virtual IMenuSink* AppendPopup(const std::string& text) = 0;
    virtual void AppendCommand(int commandId, const std::string& text) = 0;
    virtual void AppendSeparator() = 0;
    virtual int GetItemCount() const = 0;
};

// Where the job services put their progress texts (in place of a status bar).
class ISchedulerStatusSink {
public:
    virtual ~ISchedulerStatusSink() = default;
    virtual void SetPaneText(int pane, const std::string& text) = 0;
};

struct _connectinfo {
    std::string address, userId, password, path;
    int32_t port = 0;
};

struct _networksetting {
    int32_t retryCount = 0;
    int32_t recvTimeout = 0;
    _connectinfo fileServer;
    _connectinfo local;
    _connectinfo uplink;
};

struct _referdbsetting {
    int32_t use = 0, version = 0, port = 0;
    std::string address, access, fileName, kind, userId, password, dsn, connectString;
};

struct _programsetting {
    int32_t mainframeType = 0, mainframeFirstShow = 0, mainframeFirstView = 0, mainframeLeftTree = 0;
    int32_t mainframeToolbarType = 0, serverRunOption = 0, dataOfFile = 0, scaleGroupType = 0;
    int32_t downloadRunning = 0, dataDownloadOption = 0, systemNumber1 = 0, systemNumber2 = 0;
    int32_t downloadMode = 0, downDialogShow = 0, localDbCodeSet = 0, serverDbCodeSet = 0;
    int32_t backupDbCodeSet = 0, serverDbCodeSet2 = 0, createAfterDbCodeSet = 0, localDbQuery = 0;
    int32_t localDbPluAllQuery = 0, getScaleListQuery = 0, setScaleListQuery = 0, getGroupListQuery = 0;
    int32_t setGroupListQuery = 0, scaleCategoryQuery = 0, scaleListQuery = 0, scaleInfoLocation = 0;
    int32_t serverDbQuery = 0, backupDbQuery = 0, backupReadyQuery = 0, backupAfterQuery = 0;
    int32_t createAfterDbQuery = 0, dataFileFormatCode = 0, commandFileFormatCode = 0;
    int32_t countOfPriceAfterDecimal = 0, countOfWeightAfterDecimal = 0, transFileFormatCode = 0;
    int32_t networkFileFormatCode = 0, scaleCount = 0, scheduleRun = 0, scheduleTimeSec = 0;
    int32_t treeExtention = 0, currentItemNumber = 0;
    std::string title, shopName, currentItem, currentItem2, currentDownloadFile, systemText1, systemText2;
    std::string scaleGroupName, changeExtention, serverDbIp, backupDbIp, backupAfterDbIp, createAfterDbIp;
    std::string localDbIp, serverDbIp2, serverDbConnect, localDbConnect, backupDbConnect, serverDbConnect2;
    std::string createAfterDbConnect, ver, country, lang, formatDate, symbolThousand, symbolDecimal;
    std::string symbolPrice, symbolWeight, fileLocation, dataFileType;
};

struct _foldersetting {
    std::string data, dataFileBackupPath, localFilePath, control, caption, structure, config, code, scale;
    std::string label, keypad, mapping, help, image, log;
};

struct _filesetting {
    std::string folderImg, subItemImg, controlFile, captionFile, defineFile, code, scale, help, mapping;
    std::string property, logCommand, logTransmit, logNetwork, verControl, verString, verDefine;
    std::string verProperty, verData, verLogCommand, verLogTransmit, verLogNetwork;
};

struct _parsestate {
    int32_t tokenCount = 0;
    int32_t recordComplete = 0;
};

// The store the engine works for (136 bytes, zero at construction).
#pragma pack(push, 1)
struct StoreInfo {
    int32_t number;
    char text1[50];
    char text2[20];
    char text3[50];
    char storeCode[12];
};
#pragma pack(pop)
static_assert(sizeof(StoreInfo) == 136, "store record is 136 bytes");

class CADODatabase;

class CSchedulerInfo {
public:
    // Download modes derived from PP_ITEM_DATADOWNLOADOPTION.
    static constexpr int kDownloadNewest = 203101;
    static constexpr int kDownloadOldest = 203104;

    CSchedulerInfo();
    virtual ~CSchedulerInfo();
    CSchedulerInfo(const CSchedulerInfo&) = delete;
    CSchedulerInfo& operator=(const CSchedulerInfo&) = delete;

    // ---- Engine object and settings file
    bool SetWorkDirectory(const std::string& folder);
    std::string GetWorkDirectory(int flag = 0) const;
    bool SetConfigFileName(const std::string& name);
    std::string GetConfigFileName(int flag = 0) const;
    std::string GetConfigFilePath(int flag = 0) const;
    int Initialize(const std::string& path = {});
    int Reset(int flag = 0);
    int ReadEnvironment(const std::string& path, int unused = 0);
    int RemoveScaleList();
    int GetMainFrameType() const { return m_program.mainframeType; }
    int GetMainFrameLeftTree() const { return m_program.mainframeLeftTree; }
    int GetToolbarType() const { return m_program.mainframeToolbarType; }
    int GetLibraryVersion() const { return 1000; }

    static bool FileExists(const std::string& path, int create = 0);
    static bool CreateFolderPath(const std::string& path, int dropLast);
    static std::string GetProfileString(const std::string& file, const std::string& section,
                                        const std::string& key, const std::string& def);
    static bool WriteProfileString(const std::string& file, const std::string& section,
                                   const std::string& key, const std::string& value);
    static plat::DateTime ParseDateTime(const std::string& text);

    // Settings blocks, as read from "Scheduler.cfg".
    const _networksetting& GetNetworkSetting() const { return m_network; }
    const _referdbsetting& GetReferDbSetting() const { return m_referDb; }
    const _programsetting& GetProgramSetting() const { return m_program; }
    const _foldersetting& GetFolderSetting() const { return m_folder; }
    const _filesetting& GetFileSetting() const { return m_file; }
    const StoreInfo& GetStoreInfo() const { return m_storeInfo; }

    // ---- Definition file loading and record grammar
    int LoadDefinitions(const std::string& path, int unused = 0);
    int LoadFile(const std::string& path, int kind);
    bool ParseLine(const std::string& line, int kind);
    bool Tokenize(const std::string& line, Tokens& tokens, int unused = 0);
    int DispatchRecord(const Tokens& tokens, int kind);
    int LoadScaleFile(const std::string& path, int kind);
    const Tokens& GetTokens() const { return m_tokens; }
    // Empties the shared token list (a record reader is done with it).
    void ClearTokens()
    {
        m_tokens.clear();
        m_parseState.tokenCount = 0;
    }
    const _parsestate& GetParseState() const { return m_parseState; }

    // ---- Lookups, captions, menus and command ids
    bool ResolveControlName(int32_t& id, std::string& name) const;
    bool ResolveControlName2(int32_t& id, std::string& name) const { return ResolveControlName(id, name); }
    bool ResolveMenuName(int32_t& id, std::string& name) const { return ResolveControlName(id, name); }
    bool ResolveCaptionName(int32_t& id, std::string& name) const;
    bool ResolvePropertyName(int32_t& id, std::string& name) const;
    bool GetControlRecord(int32_t id, const std::string& name, _recordhead*& record) const;
    bool GetMenuRecord(int32_t id, const std::string& name, _recordhead*& record) const
    {
        return GetControlRecord(id, name, record);
    }
    bool GetPropertyRecord(int32_t id, const std::string& name, _propertyitem*& record) const;
    bool GetEventRecord(int32_t id, const std::string& name, _recordhead*& record) const;
    bool GetTreeRecord(int32_t id, const std::string& name, _recordhead*& record) const;
    int GetMenuCount() const;
    int GetToolbarCount() const;
    bool GetMenuItem(int group, int position, _recordhead*& record) const;
    bool GetToolbarButton(int group, int position, _recordhead*& record) const;
    int GetTreeCount() const;
    bool GetTreeItem(int group, int position, _recordhead*& record) const;
    int GetViewCount() const;
    bool GetViewRecord(int index, _recordhead*& record) const;
    int GetViewControlId(int index, const std::string& name) const;
    bool BuildMenu(int group, const std::string& name, IMenuSink* menu);
    bool FindTreeRecordByCommand(int command, _recordhead*& record) const;
    int GetTreeControlId(int command) const;
    int CommandToControlId(int current, int command, int treeCommand, int explicitId) const;
    int GetControlImage(int& controlId, int command, int treeCommand, int explicitId) const;
    int GetControlAttribute(int& controlId, int command, int treeCommand, int explicitId) const;
    bool GetTreeItemText(int32_t id, const std::string& name, std::string& text) const;
    bool GetControlCaption(int32_t id, std::string& text) const;
    static int ControlToCommandId467(int id) { return id == 0 ? 0 : id - 467000; }
    static int ControlToCommandId469(int id) { return id == 0 ? 0 : id - 469000; }
    static int CommandToControlId467(int id) { return id == 0 ? 0 : id + 467000; }
    static int CommandToControlId469(int id) { return id == 0 ? 0 : id + 469000; }
    bool GetCaption(int32_t id, const std::string& name, std::string& text) const;
    bool GetCaptionText(int32_t id, const std::string& name, std::string& text) const;
    bool GetSystemCaption(int32_t id, const std::string& name, std::string& text, int index) const;
    int GetFileVersion(int kind) const;

    // ---- Property values
    int GetPropertyInt(int32_t id, int32_t a, int32_t b) const;
    std::string GetPropertyString(int32_t id, int32_t a, int32_t b) const;
    bool SetPropertyInt(int32_t a, int32_t b, int32_t id, int32_t value);
    bool SetPropertyString(int32_t a, int32_t b, int32_t id, const std::string& value);
    int LoadPropertyValues(const std::string& path, int32_t page);
    int SavePropertyValues(const std::string& path, int32_t page);
    int32_t RegisterPropertyKey(int32_t id, int32_t a, int32_t b);
    bool GetPropertyKey(int32_t id, int32_t& first, int32_t& second) const;

    // ---- Delimited and fixed-width line parsers
    int SplitDelimited(int unused, const std::string& separator, const std::string& quote,
                       const std::string& endMark, const std::string& comment, const std::string& line,
                       std::vector<std::string>& fields);
    // The same with at most `maxFields` fields: -1 for a line that has more (the fields split so far
    // are kept, and the rest of the line is not split).
    int SplitDelimited(int unused, const std::string& separator, const std::string& quote,
                       const std::string& endMark, const std::string& comment, const std::string& line,
                       std::vector<std::string>& fields, std::size_t maxFields);
    int ParseDelimitedLine(int32_t defineId, const std::string& separator, const std::string& quote,
                           const std::string& endMark, const std::string& comment, const std::string& line,
                           std::map<std::string, std::string>& values);
    int ParseFixedLine(int32_t defineId, const std::string& line, std::map<std::string, std::string>& values);
    static int ParseKeyValueList(const std::string& text, std::vector<std::string>& keys,
                                 std::vector<std::string>& values);

    // ---- Field-format, record and system-value lookups
    bool GetFieldFormat(int32_t id, const std::string& name, _fieldformat& out) const;
    bool GetUserDataFormat(int32_t id, const std::string& name, _userdataformat& out) const;
    bool ResolveIdName(int32_t& id, std::string& name) const;
    bool ResolveDefineName(int32_t& id, std::string& name) const;
    bool GetRecord(int32_t id, const std::string& name, _recordhead*& out) const;
    bool GetDefine414(int32_t id, const std::string& name, _recordhead*& out) const;
    bool GetDefine415(int32_t id, const std::string& name, _recordhead*& out) const;
    int32_t GetDefineRecord(int32_t id, const std::string& name) const;
    bool GetDefineById(int32_t id, _recordhead*& out) const;
    bool GetLayoutDefine(int32_t id, _recordhead*& out) const { return GetDefineById(id, out); }
    Variant GetSystemValue(int32_t id, const std::string& unused, int index) const;
    static std::string FormatValue(Variant v);
    static std::string VariantToString(Variant& v);
    std::string GetAuxText() const { return m_auxText; }
    bool SetAuxText(const std::string& text)
    {
        m_auxText = text;
        return true;
    }

    // ---- Job services the definition engine and the data manager use
    int MakeFilePath(std::string& out, const std::string& folder, const std::string& file, int kind,
                     int mustExist) const;
    std::string GetLogFilePath(int kind) const;
    int SetCurrentItem(const std::string& text, const std::string& text2, int number);
    std::string GetCurrentItem() const { return m_program.currentItem; }
    std::string FormatFieldValue(int32_t id, const std::string& value) const;
    std::string GetDefaultFieldValue(int32_t id, const std::string& name) const;
    bool GetColumnDefine(int32_t id, const std::string& name, _fielditem*& out) const;
    bool GetQueryDefine(int32_t id, const std::string& name, _define_lq*& out) const;
    bool GetDefineItem(int32_t id, const std::string& name, _recordhead*& out) const;
    bool GetFieldDefine(int32_t id, const std::string& name, _recordhead*& out) const
    {
        return GetDefineItem(id, name, out);
    }
    std::string MapValueByTable(int32_t defineId, const std::string& name, const std::string& value) const;
    char GetColumnType(int32_t id) const;
    std::string FormatColumnValue(int32_t column, const std::string& value, const std::string& pattern) const;
    // FormatColumnValue for a piece of a put-file (data-file) line appended to `line`: a text value
    // (type S or T) is escaped as common/scheduler/PutFileText.h says, inside quotes or outside them
    // as the line and the pattern put it. False (and `piece` empty) for a text that cannot stand
    // outside quotes where the pattern puts it there.
    bool FormatColumnPut(int32_t column, const std::string& value, const std::string& pattern,
                         const std::string& line, std::string& piece) const;
    // FormatColumnValue for a piece of a statement: a text value (type S or T) has its single
    // quotes doubled, so that it cannot end its literal early.
    std::string FormatColumnSql(int32_t column, const std::string& value, const std::string& pattern) const;
    // A definition pattern with one text argument through the safe formatter (a pattern without a
    // conversion stands for itself; one whose conversions do not fit gives "").
    static std::string FormatPattern(const std::string& pattern, const std::string& text);
    // A text as the content of a SQL literal: each single quote doubled, so that the text cannot end
    // its literal early. SqlLiteral puts the quotes around it.
    static std::string SqlText(const std::string& text);
    static std::string SqlLiteral(const std::string& text) { return "'" + SqlText(text) + "'"; }
    std::string MakeQueryText(const std::vector<std::string>& params, int32_t defineId,
                              const std::string& name, int unused = 0) const;
    int GetQueryParams(int32_t defineId, std::vector<std::string>& params) const;
    int LoadStoreInfo(int mode);

    // Dispatches one pending event of the caller's loop through the installed hook; 0 when none.
    static int PumpMessages();
    // The program installs its event loop's "dispatch pending work once"; an empty hook is a no-op.
    static void SetPumpHook(std::function<int()> hook);

    // The uploader-running flag: set when the uploader starts, cleared only by reading the settings.
    int IsUploaderRunning() const { return m_program.downloadRunning; }
    void SetUploaderRunning(int on) { m_program.downloadRunning = on; }

    int IsBusy() const { return m_busy; }
    void SetBusy() { m_busy = 1; }
    void ClearBusy() { m_busy = 0; }
    int SetStatusBar(ISchedulerStatusSink* sink)
    {
        m_statusBar = sink;
        return 1;
    }
    void SetStatusText(int pane, const std::string& text) const;

    // The five in-memory data tables (the data manager uses the first).
    CSchedulerData& GetData(int index) { return m_data.at(static_cast<std::size_t>(index)); }
    // The scale list the system captions and values read (no operation of the engine fills it).
    std::vector<std::unique_ptr<_scaleitem>>& GetScaleList() { return m_scaleList; }

    CSchedulerDefine& GetDefineTable() { return m_define; }
    CSchedulerControl& GetControlTable() { return m_control; }
    CSchedulerString& GetCaptionTable() { return m_caption; }
    CSchedulerProperty& GetPropertyTable() { return m_property; }
    CSchedulerCode& GetCodeTable() { return m_code; }

private:
    struct SettingKey;
    static const std::vector<SettingKey>& SettingKeys();
    std::string DefaultConfigPath() const;
    // GetProfileString on a settings file already found and resolved (callers check it once).
    static std::string ReadProfileValue(const std::string& resolvedFile, const std::string& section,
                                        const std::string& key, const std::string& def);
    bool ParseLineView(std::string_view line, int kind);
    bool TokenizeView(std::string_view line, Tokens& tokens);
    // With id 0 the id of record `name` in `table`, otherwise the name of record `id`.
    static bool LookupIn(const CSchedulerTable& table, int32_t& id, std::string& name);
    // The id a lookup works on: `id` itself, or with id 0 the id of `name` (still 0 when it is
    // unknown). False when both an id and a name are given.
    bool IdFromName(int32_t& id, const std::string& name) const;
    // `id` itself, or with id 0 the id of `name` in `table`. False when both an id and a name are
    // given or the name is unknown.
    static bool IdIn(const CSchedulerTable& table, int32_t& id, const std::string& name);
    // Hands a found record out; false (and `out` untouched) when there is none.
    template <class T> static bool HandOut(T* found, T*& out)
    {
        if (!found)
            return false;
        out = found;
        return true;
    }
    // The define record of `id` (or, with id 0, of `name`) when its id lies strictly between `after`
    // and `before`; null otherwise.
    _recordhead* DefineBetween(int32_t id, const std::string& name, int32_t after, int32_t before) const;
    bool ResolveIn(const CSchedulerTable& table, int32_t& id, std::string& name) const;
    bool GroupWalk(int list, int count, int group, int position, _recordhead*& record) const;
    int GroupCount(int list) const;
    bool ResolveItem(int32_t id, int32_t a, int32_t b, _propertyitem*& item, bool& byId) const;
    void ApplyListSideEffect(int32_t id, int index);
    void ApplyEditSetting(int32_t id, const std::string& value);
    _recordhead* RecordFor(int32_t id) const;
    void SetDownloadOption(int option);
    void SplitInto(const std::string& separator, bool coded, const std::string& quote,
                   const std::string& endMark, const std::string& comment, const std::string& line,
                   std::vector<std::string>& fields,
                   std::size_t maxFields = static_cast<std::size_t>(-1)) const;

    Tokens m_tokens;
    std::vector<std::unique_ptr<_scaleitem>> m_scaleList;
    CSchedulerDefine m_define;
    CSchedulerControl m_control;
    CSchedulerString m_caption;
    CSchedulerProperty m_property;
    CSchedulerCode m_code;
    std::array<CSchedulerData, 5> m_data;
    std::map<std::string, std::string> m_scaleTexts;
    StoreInfo m_storeInfo;
    _networksetting m_network;
    _referdbsetting m_referDb;
    _programsetting m_program;
    _foldersetting m_folder;
    _filesetting m_file;
    int32_t m_busy = 0;
    std::string m_auxText;
    std::string m_configFileName;
    std::string m_workDirectory;
    ISchedulerStatusSink* m_statusBar = nullptr;
    _parsestate m_parseState;
};
