/*
 * Owns the main database connection and loads from it the data to be sent to the scales. Init
 * reads the country, scheduler definitions and options; MakeDownFile then opens the database and
 * walks the download definition, loading items or tables for each code. The country must be set
 * before the options and item structure, since both are read through it. The destructor releases
 * the loaded data and then closes and, if allowed, compacts the database file.
 */
#include "main/data/MenuData.h"

#include "common/ado/DatabaseFileCheck.h"
#include "common/ado/JetEngineCompact.h"
#include "main/app/DbCheck.h"
#include "main/comm/Netctrl.h"
#include "main/data/GradeTable.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Ui.h"

#include <cstring>

namespace {

// The definition looked up under this id supplies the list of codes that LoadDownData walks.
constexpr int32_t kDownloadFormat = 415002;
// Within that list this code leads to LoadPluData; the others are matched against kTableKinds.
constexpr int32_t kPluRecordCode = 414005;

std::string JetConnection(const std::string& path)
{
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";Jet OLEDB:Database Password=dbk947;";
}

} // namespace

CMenuData::CMenuData(const CSettings& settings) : m_settings(settings)
{
    m_captions.SetProgramFolder(m_settings.programFolder);
    m_captions.SetDocumentsRoot(m_settings.documentsRoot);
    m_captions.SetCountry(m_settings.country);
}

CMenuData::~CMenuData()
{
    ClosePutChannel();
    m_logs.CloseLogs(CTransferLogs::kAll);
    m_plu.Clear();
    m_tables.ClearAll();
    m_scales.clear();
    m_putIndex.Clear();
    CloseAndCompact();
}

// Called from the destructor, where an escaping exception would end the program, so every error is
// swallowed here.
void CMenuData::CloseAndCompact() noexcept
{
    try {
        if (m_database.IsOpen())
            m_database.Close();
        if (m_database.IsOpen())
            return; // still open: no compaction
    } catch (...) {
        return;
    }
    // The flag is set only after OpenDatabase has fully succeeded, so a file that could not be
    // opened or read is left as it is.
    if (!m_bCompactOnExit || m_strDatabasePath.empty() || !plat::FileExists(m_strDatabasePath))
        return;
    try {
        // In place: the engine's own VACUUM, atomic through its journal; on failure the file stays.
        CJetEngineCompact::CompactDatabase(m_strConnection, "");
    } catch (...) {
    }
}

void CMenuData::Attach(plat::Handle view, INetControl* netControl)
{
    m_hView = view;
    // Only a Cnetctrl supplies version records; for null or another control the cast gives null
    // and the version source stays as it was. The lambda keeps the bare pointer, so the control
    // must outlive its use.
    m_pNetCtrl = netControl;
    // The scale network control keeps a version record per list entry.
    if (auto* net = dynamic_cast<Cnetctrl*>(netControl)) {
        SetScaleVersionSource([net] {
            std::vector<ScaleVersionRecord> out;
            const std::vector<ScaleNetInfo>& list = net->ScaleList();
            for (std::size_t i = 0; i < list.size(); ++i) {
                const ScaleVersionInfo& v = net->EntryVersion(static_cast<int>(i));
                // strnlen stops at the array's end, so an address that fills ipText without a
                // terminator is not read past it.
                out.push_back({std::string(list[i].ipText, strnlen(list[i].ipText, sizeof list[i].ipText)),
                               v.versionText1, v.versionText2, v.versionNumber});
            }
            return out;
        });
    }
}

// SetCountry replaces the country given in the constructor and comes first because LoadPluOptions
// and LoadPluStructure depend on it. The transfer flags start again from 0 here.
void CMenuData::Init()
{
    m_nTransferDone = 0;
    m_nTransferFailed = 0;
    SetCountry(m_settings.vrkPc.GetString("STARTUP", "COUNTRY", "UN", 512));
    InitScheduler();
    LoadCommSettings();
    LoadPluOptions();
    LoadPluStructure();
}

void CMenuData::SetCountry(const std::string& country)
{
    m_captions.SetCountry(country);
}

void CMenuData::InitScheduler()
{
    m_scheduler.SetWorkDirectory(m_settings.programFolder);
    m_scheduler.Initialize("");
}

void CMenuData::LoadCommSettings()
{
    m_byRs232Port = static_cast<uint8_t>(
        plat::AtoI(m_settings.vrkIp.GetString("COMMUNICATION", "RS232C port", "1", 256)));
    m_nRs232Speed = plat::AtoI(m_settings.vrkIp.GetString("COMMUNICATION", "RS232C speed", "9600", 256));
    // The values 0 and 3 make LoadDownData return without loading anything.
    m_nConnectionState = plat::AtoI(m_settings.vrkPc.GetString("CONFIG", "DB_ConnectionState", "1", 256));
}

void CMenuData::LoadPluOptions()
{
    m_options.Load(m_captions);
}

void CMenuData::LoadPluStructure()
{
    m_plu.LoadPluStructure(m_settings.programFolder, m_captions.Country());
}

bool CMenuData::OpenDatabase()
{
    // One rule for the main database's path, the start-up check's.
    m_strDatabasePath = CDbCheck::GetMainDatabasePath(m_settings.vrkPc.Target(), m_settings.documentsRoot);
    m_strConnection = JetConnection(m_strDatabasePath);
    // Cleared before the attempt so that a failed reopening does not leave permission from an
    // earlier database.
    m_bCompactOnExit = false;
    try {
        if (m_database.IsOpen())
            m_database.Close();
    } catch (const CADOException&) {
    }
    if (!m_database.Open(m_strConnection, "", ""))
        return false;
    // A damaged file or one without tables: one message instead of an error for every table, and
    // the file is let go (neither read nor compacted).
    if (const std::string unreadable = UnreadableDatabaseMessage(m_strDatabasePath); !unreadable.empty()) {
        try {
            m_database.Close();
        } catch (const CADOException&) {
        }
        plat::Ui().MessageBox(unreadable, "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return false;
    }
    m_bCompactOnExit = true;
    return true;
}

void CMenuData::MakeDownFile()
{
    if (OpenDatabase())
        LoadDownData();
}

void CMenuData::InitGradeTable()
{
    CGradeTable::InitGradeTable(m_database, m_captions);
}

// The two fields are flags, not counts, and stay set until Init. The message needs
// m_nTransferDone, which this record or an earlier one may have set.
void CMenuData::OnTransferComplete(const PutProgressRecord* record)
{
    if (!record)
        return;
    if (record->nStatus == PUT_STATUS_FAILURE)
        m_nTransferFailed = 1;
    else if (PutStatusTookAll(record->nStatus))
        m_nTransferDone = 1;
    if (record->nAction == 238004 && record->nStatus == 211007 && m_nTransferDone)
        plat::Ui().MessageBox("Complete!", "Norvale", plat::MB_OK | plat::MB_ICONINFORMATION);
}

void CMenuData::DestroyStringPair(const std::string&, const std::string&)
{
}

int CMenuData::LoadPluData()
{
    // The maps are rebuilt first because LoadPluTable is handed them along with the options.
    m_maps.BuildCodeNameMaps(m_database, 0, m_options.m_strUndefined);
    m_maps.BuildTextCodeMaps(m_database, 0, m_options.m_strUndefined);
    m_plu.LoadPluTable(m_database, m_maps, m_options);
    return 1;
}

int CMenuData::LoadDownData()
{
    if (m_nConnectionState == 0 || m_nConnectionState == 3)
        return 0;
    _recordhead* rec = nullptr;
    // The kind is tested before the static_cast below, which checks nothing itself; a record of
    // another kind would be read as the wrong type.
    if (!m_scheduler.GetDefineById(kDownloadFormat, rec) || rec->kind != "FF")
        return 0;
    // A copy: the list must not move under the walk.
    const std::vector<int32_t> codes = static_cast<const _define_ff*>(rec)->array1;
    for (const int32_t code : codes) {
        _recordhead* define = nullptr;
        // Only the existence of the definition matters here. An unknown code ends the walk with 0,
        // and what earlier codes loaded stays in memory.
        if (!m_scheduler.GetDefineById(code, define)) {
            plat::Ui().MessageBox("Error MakeDownFile", "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
            return 0;
        }
        if (code == kPluRecordCode) {
            LoadPluData();
            continue;
        }
        // The search does not stop at a match, so kinds sharing one define code are all loaded.
        for (const TableKindInfo& k : kTableKinds) {
            if (k.defineCode != code)
                continue;
            // The global discount comes from the caption files, so it needs no database table.
            if (k.kind == TableKind::GlobalDiscount)
                m_tables.LoadGlobalDiscount(m_captions);
            else
                m_tables.LoadTable(m_database, k.kind);
        }
        // Other codes (the header, shop and scale lines among them) load nothing.
    }
    return 1;
}
