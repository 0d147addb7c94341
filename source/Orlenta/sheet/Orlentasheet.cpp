// COrlentasheet: construction, the (re)initialisation, titles, layout and the small helpers of the
// sheet. The other groups' commands (grid, transfers, imports) start empty here.
#include "Orlenta/sheet/Orlentasheet.h"

#include "Orlenta/exchange/DataOption.h"
#include "Orlenta/exchange/FileExchangeLink.h"
#include "Orlenta/exchange/PluExchange.h"
#include "Orlenta/import/ExcelImport.h"
#include "Orlenta/sheet/SheetTransferItems.h"
#include "Orlenta/sheet/SheetView.h"
#include "common/ado/ADODatabase.h"
#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Ui.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

COrlentasheet::COrlentasheet()
    : m_fieldAvailable(static_cast<int>(kPluRowFields), 0), m_fieldDefs(kMaxFieldDefs)
{
    m_controlText[IDC_SHEET_TITLE] = "PLU Editor";
    IndexFieldDefs();
}

COrlentasheet::~COrlentasheet()
{
    ExitCleanup();
}

void COrlentasheet::SetHostInfo(const SheetHostInfo& info)
{
    m_host = info;
}

void COrlentasheet::OnInitDialog()
{
    Initialize();
    InitScalesAndTransfers();
    ViewRefresh();
}

void COrlentasheet::InitScalesAndTransfers()
{
    m_scaleList.SetSettingsFiles(SettingsFilePath(), VozOrovFilePath());
    m_scaleList.LoadIpList();
    // The multi-download hands over what the scale list and the grid have checked.
    if (!m_checked.checkedScales) {
        m_checked.networkType = [this] { return m_scaleList.LinkType(); };
        m_checked.checkedScales = [this] { return CheckedTransferScales().checked; };
        m_checked.checkedRows = [this] {
            std::vector<const PluRow*> rows;
            for (std::size_t i = 0; i < m_grid.ItemCount(); ++i)
                if (m_grid.IsRowChecked(i) && m_grid.Item(i).row)
                    rows.push_back(m_grid.Item(i).row);
            return rows;
        };
    }
    Transfer(); // the scale list ends transfers through it from the first status on
}

std::string COrlentasheet::VozOrovFilePath() const
{
    return plat::Resolve(DocumentsRoot(), "ZEV\\Norvale\\config\\VOZOROV.ini");
}

void COrlentasheet::Initialize()
{
    // 1. Country, the undefined text and the date format.
    LoadCountry();
    m_strUndefined = GetCaption("PLU_MAIN", "PLUUNDEF", "UNDEFINE");
    LoadDateFormat();

    // 2. Settings, the list font (the view), the import captions.
    LoadSettings();
    LoadImportCaptions();

    // 3. Control texts.
    SetControlText(IDC_SHEET_TITLE, GetCaption("PLU_MAIN", "MAINTITLE", "PLU Editor"));
    SetControlText(IDC_DIRECTION_LABEL, GetCaption("PLU_MAIN", "MAINTXT01", "Enter Direction:"));
    SetControlText(IDC_PLU_LABEL, GetCaption("PLU_FIND", "FINDPLUN", "PLU No  :"));
    SetControlText(IDC_NAME_LABEL, GetCaption("PLU_FIND", "FINDNAME", "Name     :"));
    SetControlText(IDC_FIND_BUTTON, GetCaption("PLU_FIND", "FINDBTN01", "Find PLU"));
    SetControlText(IDC_ADD_BUTTON, GetCaption("PLU_EDIT", "EDITBTN01", "Add PLU"));
    SetControlText(IDC_DELETE_BUTTON, GetCaption("PLU_EDIT", "EDITBTN02", "Delete PLU"));
    SetControlText(IDC_FIND_TITLE, GetCaption("PLU_FIND", "FINDTITLE", "Find PLU"));
    SetControlText(IDC_EDIT_TITLE, GetCaption("PLU_EDIT", "EDITTITLE", "Edit"));
    SetControlText(IDC_DELETE_IN_SCALE, GetCaption("PLU_EDIT", "EDITBTN04", "Delete in Scale"));

    // 4. The field availability of the scale model, then the structure file.
    m_nUseTextLength = 9;
    LoadDataOptionVersion();
    LoadPluStructure();

    // 8. The database folder exists.
    CreateWorkFolders(m_strDbFolder, true);

    // 9. The enter-direction list ("Right" selected by the view).
    m_directions = {GetCaption("PLU_MAIN", "MAINDIR01", "NO"), GetCaption("PLU_MAIN", "MAINDIR02", "Right"),
                    GetCaption("PLU_MAIN", "MAINDIR03", "Down")};

    // 10. The PLU-type and unit lookups.
    LoadPluTypeAndUnitLookups();

    // 11-12. The grid's columns; the rows when the database holds an item table.
    AssignListColumns();
    if (m_strDbFile.empty())
        m_strDbFile = "MAINDATA.MDB";
    const std::string path = DatabasePath();
    const bool fileExists = plat::FileExists(path);
    if (fileExists && CheckPluTable())
        LoadPluRows();
    else if (fileExists && IsDatabaseOpen())
        ReportLoadFailure({}); // open, but its item table could not be read
    ViewShowRows();
    m_grid.SortPluList(1, 2, true, 0, -1);

    // 13. Main style 1 shows the select range instead of the group filter.
    if (m_nMainStyle == 1) {
        RefreshFieldAvailability();
        SetControlText(IDC_RANGE_BUTTON, GetCaption("PLU_MAIN", "MAINSELECT", "Select"));
        ShowControl(IDC_GROUP_FILTER, false);
        ShowControl(IDC_GROUP_LABEL, false);
        for (int id : {IDC_RANGE_DASH, IDC_RANGE_FROM, IDC_RANGE_TO, IDC_RANGE_BUTTON})
            ShowControl(id, true);
    } else {
        ShowControl(IDC_GROUP_FILTER, true);
        ShowControl(IDC_GROUP_LABEL, true);
        for (int id : {IDC_RANGE_DASH, IDC_RANGE_FROM, IDC_RANGE_TO, IDC_RANGE_BUTTON})
            ShowControl(id, false);
    }

    // 16. Titles.
    // The notice reads in capitals, as the title always did; a path is shown as it is on disk
    // (upper-casing it would name another file on a case-sensitive file system).
    SetFrameTitle(fileExists ? path : plat::ToUpperAscii("No Main DB Information"));
    UpdateTitle();
}

void COrlentasheet::CodeSize()
{
    if (m_pView)
        m_pView->LayoutSheet();
}

void COrlentasheet::CodeReLoad()
{
    m_groupFilter.clear();
    ExitCleanup();
    Initialize();
    ViewRefresh();
}

void COrlentasheet::ExitCleanup()
{
    ClosePluDatabase();
    m_pDb.reset();
    ClearPluRows();
    m_rows.Forget();
}

// ---------------------------------------------------------------------------------------------
// Titles

void COrlentasheet::SetFrameTitle(const std::string& path)
{
    m_strFrameTitle = "Norvale - [" + path + "]";
    if (m_pView)
        m_pView->SetFrameTitle(m_strFrameTitle);
}

void COrlentasheet::UpdateTitle()
{
    const std::string title = GetCaption("PLU_MAIN", "MAINTITLE", "PLU Editor");
    SetControlText(IDC_SHEET_TITLE, title + " (" + std::to_string(m_rows.Count()) + ")");
    ViewRefresh();
}

std::string COrlentasheet::ControlText(int id) const
{
    auto it = m_controlText.find(id);
    return it == m_controlText.end() ? std::string() : it->second;
}

bool COrlentasheet::IsControlVisible(int id) const
{
    auto it = m_controlVisible.find(id);
    return it == m_controlVisible.end() ? true : it->second;
}

// ---------------------------------------------------------------------------------------------
// Helpers

int COrlentasheet::CreateWorkFolders(const std::string& folder, bool create)
{
    if (folder.empty())
        return 0;
    std::string path = plat::ToPosix(folder);
    if (path.back() != '/')
        path += '/';
    if (plat::DirectoryExists(path))
        return 1;
    if (!create)
        return 0;
    return plat::CreateDirectories(path) ? 2 : 0;
}

void COrlentasheet::RefreshFieldAvailability()
{
    for (int i = 0; i < m_nFieldDefCount; ++i)
        m_fieldDefs[i].hidden = IsFieldAvailable(m_fieldDefs[i].fieldNo) ? 0 : 1;
    AssignListColumns();
    ViewHideCellEditors();
    m_nStructureInUse = 1;
    ViewShowRows();
}

bool COrlentasheet::CheckKeyFields()
{
    const PluFieldDef* plu = FindFieldDef(2);
    if (plu && plu->listColumn > 0)
        return true;
    plat::Ui().MessageBox("Check field.\r\nDepartment or PluNo field is not found.", kProgramName,
                          plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return false;
}

std::string COrlentasheet::GetScaleName(const std::string& ipText, int scaleNo) const
{
    int parts[4] = {0, 0, 0, 0};
    std::size_t start = 0;
    for (int i = 0; i < 4 && start <= ipText.size(); ++i) {
        std::size_t dot = ipText.find('.', start);
        if (dot == std::string::npos)
            dot = ipText.size();
        parts[i] = plat::AtoI(ipText.substr(start, dot - start));
        start = dot + 1;
    }
    char key[64];
    std::snprintf(key, sizeof key, "%03d.%03d.%03d.%03d_%d", parts[0], parts[1], parts[2], parts[3], scaleNo);
    return plat::Ini::GetString(VozOrovFilePath(), "IPNAME", key, "");
}

void COrlentasheet::BeginCommand(CommandItems items)
{
    if (IsBusy() || !m_editing.HasPendingEdit())
        return; // while a long loop runs no command starts, and the value stays as it is
    const PluRow* row = m_editing.PendingItem();
    const long item = row ? m_grid.ItemOfRow(row) : -1;
    const bool wasChecked = item >= 0 && m_grid.IsRowChecked(static_cast<std::size_t>(item));
    m_editing.CommitPendingEdit();
    if (items == CommandItems::CheckedBefore && item >= 0 && m_grid.ItemOfRow(row) == item)
        m_grid.SetChecked(static_cast<std::size_t>(item), wasChecked);
}

void COrlentasheet::OnSelectRange(const std::string& from, const std::string& to)
{
    // Either order, both ends included; the other items keep their check marks.
    if (IsBusy())
        return;
    m_grid.CheckPluRange(plat::AtoI(from), plat::AtoI(to));
}

bool COrlentasheet::IsFieldAvailable(int fieldNumber) const
{
    return fieldNumber >= 0 && fieldNumber < static_cast<int>(m_fieldAvailable.size()) &&
           m_fieldAvailable[static_cast<std::size_t>(fieldNumber)] != 0;
}

// ---------------------------------------------------------------------------------------------
// The view

void COrlentasheet::ViewRefresh()
{
    if (m_pView)
        m_pView->RefreshControls();
}

void COrlentasheet::ViewShowRows()
{
    m_grid.BuildPluColumns();
    m_grid.ShowPluRows(false);
    if (m_pView)
        m_pView->ShowRows();
}

void COrlentasheet::ViewHideCellEditors()
{
    m_editing.HideCellEditors(true);
    if (m_pView)
        m_pView->HideCellEditors();
}

void COrlentasheet::ShowProgress(const std::string& text)
{
    if (m_pView)
        m_pView->ShowProgress(text);
}

void COrlentasheet::StepProgress(int percent)
{
    if (m_pView)
        m_pView->StepProgress(percent);
}

void COrlentasheet::EndProgress()
{
    if (m_pView)
        m_pView->EndProgress();
}

void COrlentasheet::PumpMessages()
{
    if (m_pView)
        m_pView->PumpMessages();
}

// ---------------------------------------------------------------------------------------------
// Commands of the scale list, the transfers and the imports: their groups fill them in.

int COrlentasheet::GetLocalIP(std::uint32_t* addresses)
{
    // The host's array holds 200 numbers.
    return m_scaleList.GetLocalIP(addresses, 200);
}

int COrlentasheet::SetNetStatus(int index, const ScaleNetInfo& entry, int status)
{
    return m_scaleList.SetNetStatus(index, entry, status);
}

void COrlentasheet::OnNetListComplete(int linkType, const ScaleNetInfo* table, int count)
{
    m_scaleList.SetSettingsFiles(SettingsFilePath(), VozOrovFilePath());
    m_scaleList.SetNetList(linkType, table, count);
}

CTransferEngine& COrlentasheet::Transfer()
{
    if (!m_pTransfer) {
        // The link reads the host's current window and messages at every request.
        m_pTransferHost = std::make_unique<CRouterTransferHost>([this] {
            return HostEndpoints{m_host.commandTarget, m_host.commandMsg, m_host.commandTarget,
                                 m_host.localMsg};
        });
        m_pTransfer = std::make_unique<CTransferEngine>(*m_pTransferHost);
        // The engine walks the grid's items and stores uploads into the sheet's rows; file scales
        // go through the FTP exchange; the scale list ends a scale it hears is unreachable.
        m_pTransferItems = std::make_unique<CSheetTransferItems>(*this);
        m_pTransfer->SetItems(m_pTransferItems.get());
        m_pTransfer->SetDialogs(m_pTransferDialogs);
        m_pFileLink = std::make_unique<CFileExchangeLink>(*m_pTransfer);
        m_pTransfer->SetFileExchange(m_pFileLink.get());
        if (!m_pFileExchange)
            m_pFileExchange = &m_pFileLink->Exchange();
        m_scaleList.SetTransferEnd(m_pTransfer.get());
        m_grid.onDeleteInScale = [this](int) {
            SyncTransferSettings();
            Transfer().DeleteChecked();
        };
        SyncTransferSettings();
    }
    return *m_pTransfer;
}

void COrlentasheet::ClearDeleteInScale()
{
    m_bDeleteInScale = false;
    if (m_pView)
        m_pView->ShowDeleteInScale(false);
}

void COrlentasheet::SetTransferDialogs(ITransferDialogs* dialogs)
{
    m_pTransferDialogs = dialogs;
    if (m_pTransfer)
        m_pTransfer->SetDialogs(dialogs);
}

TransferScales COrlentasheet::CheckedTransferScales() const
{
    TransferScales scales;
    scales.listSize = static_cast<int>(m_scaleList.Rows().size());
    for (const ScaleListRow& row : m_scaleList.Rows())
        if (row.checked)
            scales.checked.push_back(row.record);
    scales.indexOf = [this](const std::string& ipText, int) {
        int index = -1;
        ScaleNetInfo record{};
        return m_scaleList.FindIpListEntry(ipText, index, record) ? index : -1;
    };
    return scales;
}

int COrlentasheet::OnDeleteAll(bool inScale)
{
    SyncTransferSettings();
    return Transfer().DeleteAll(inScale);
}

void COrlentasheet::SyncTransferSettings()
{
    CTransferEngine& engine = Transfer();
    TransferSettings s = engine.Settings();
    s.rootPath = m_host.rootPath;
    s.country = m_strCountry;
    s.codePage = plat::CodePageForCountry(m_strCountry).codePage;
    s.useTallierScale = m_nUseTallierScale;
    s.mv2600Code = m_nMv2600Code;
    s.caption = [this](const std::string& section, const std::string& key, const std::string& def) {
        return GetCaption(section, key, def);
    };
    s.checkKeyFields = [this] { return CheckKeyFields(); };
    // The download's start tells the interpreters whether the editor's structure is in use.
    s.writeStructureUse = [this] {
        CDataOption(CDataOption::PathUnder(DocumentsRoot())).WritePluStructureUse(m_nStructureInUse != 0);
    };
    if (m_scaleList.LinkType() == CScaleList::kLinkRs232 || m_scaleList.LinkType() == CScaleList::kLinkTcpIp)
        s.networkType = m_scaleList.LinkType();
    engine.SetSettings(std::move(s));
    engine.SetScales(CheckedTransferScales());
    if (m_pFileLink) {
        ExchangeSettings x = m_pFileLink->Exchange().Settings();
        x.ftpFolder = plat::Resolve(m_host.rootPath, "FTP");
        x.user = m_strFtpUser;
        x.password = m_strFtpPassword;
        x.ftpModel = m_nMv2600Code;
        x.pictureFolder = m_strPicturePath;
        x.codePage = s.codePage;
        m_pFileLink->Exchange().SetSettings(x);
    }
}

void COrlentasheet::SetTransferNetworkType(int type)
{
    TransferSettings s = Transfer().Settings();
    s.networkType = type;
    Transfer().SetSettings(std::move(s));
}

int COrlentasheet::Upload()
{
    // The value typed and not yet ended goes into its item before the items are replaced or
    // updated (an overwrite that does not end gives the items back with it); the editor is then
    // put away, as the grid is about to hold other items.
    CommitPendingEdit();
    ViewHideCellEditors();
    SyncTransferSettings();
    return Transfer().Upload();
}

int COrlentasheet::Download()
{
    // The value typed and not yet ended is what is sent: it is ended first, which checks its item.
    CommitPendingEdit();
    SyncTransferSettings();
    return Transfer().Download();
}

int COrlentasheet::MultiDownload()
{
    if (!m_checked.checkedScales)
        return 0;
    CommitPendingEdit(); // as Download: the typed value is sent, and its item with it
    const int networkType = m_checked.networkType ? m_checked.networkType() : CMultiDownload::kNetworkTcpIp;
    const std::vector<const PluRow*> rows =
        m_checked.checkedRows ? m_checked.checkedRows() : std::vector<const PluRow*>{};
    // As the editor's Download: nothing is handed over without an item, or without a scale to send
    // it to; the user is told which is missing.
    if (rows.empty()) {
        plat::Ui().MessageBox(GetCaption("PLU_MSG", "MSG_DOWN02", "You must select a PLU!"), "Norvale",
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return 0;
    }
    const std::vector<ScaleNetInfo> scales = m_checked.checkedScales();
    if (scales.empty()) {
        plat::Ui().MessageBox(GetCaption("PLU_MSG", "MSG_DOWN01", "You must select a Scale!"), "Norvale",
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return 0;
    }
    return m_multiDownload.MultiDownload(m_host.hostTarget, networkType, scales, rows);
}

int COrlentasheet::Delete()
{
    SyncTransferSettings();
    return Transfer().RawDelete(m_nDeleteRow, m_nDeleteSlot);
}

int COrlentasheet::OnUploadReply(const INTERPRETER_PACKET& packet)
{
    return Transfer().OnUploadReply(packet);
}

int COrlentasheet::OnDownloadReply(const INTERPRETER_PACKET& packet)
{
    return Transfer().OnDownloadReply(packet);
}

int COrlentasheet::OnDeleteReply(const INTERPRETER_PACKET& packet)
{
    return Transfer().OnDeleteReply(packet);
}

int COrlentasheet::OnCommandReply(const INTERPRETER_PACKET& packet)
{
    // File command replies belong to the FTP scales' item exchange.
    return m_pFileExchange ? m_pFileExchange->CodeCommandRecv(packet) : Transfer().OnCommandReply(packet);
}

void COrlentasheet::OnPluImageDownload()
{
    if (!m_pFileExchange)
        return;
    const std::vector<const PluRow*> rows =
        m_checked.checkedRows ? m_checked.checkedRows() : std::vector<const PluRow*>{};
    std::vector<std::string> scales;
    if (m_checked.checkedScales)
        for (const ScaleNetInfo& s : m_checked.checkedScales())
            scales.emplace_back(s.ipText, strnlen(s.ipText, sizeof s.ipText));
    m_pFileExchange->caption = [this](const std::string& section, const std::string& key,
                                      const std::string& def) { return GetCaption(section, key, def); };
    m_pFileExchange->OnPluImageDownload(rows, FindFieldDef(101) != nullptr, scales);
}
