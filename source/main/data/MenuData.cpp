#include "main/data/MenuData.h"

#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Ui.h"

namespace {

constexpr int32_t kDownloadFormat = 415002;
constexpr int32_t kPluRecordCode = 414005;

std::string UserConfigFile(const char* name)
{
    return plat::Resolve(plat::DocumentsRoot(), std::string("ZEV\\Norvale\\Config\\") + name);
}

} // namespace

CMenuData::CMenuData() = default;

CMenuData::~CMenuData()
{
    m_logs.CloseLogs(CTransferLogs::kAll);
}

void CMenuData::SetProgramFolder(const std::string& folder)
{
    m_strProgramFolder = folder;
    m_captions.SetProgramFolder(folder);
}

void CMenuData::SetCountry(const std::string& country)
{
    m_captions.SetCountry(country);
}

void CMenuData::InitScheduler()
{
    m_scheduler.SetWorkDirectory(m_strProgramFolder);
    m_scheduler.Initialize("");
}

void CMenuData::LoadCommSettings()
{
    const std::string ip = UserConfigFile("VrkIP.ini");
    const std::string pc = UserConfigFile("VrkPC.ini");
    m_byRs232Port =
        static_cast<uint8_t>(plat::AtoI(plat::Ini::GetString(ip, "COMMUNICATION", "RS232C port", "1", 256)));
    m_nRs232Speed = plat::AtoI(plat::Ini::GetString(ip, "COMMUNICATION", "RS232C speed", "9600", 256));
    m_nConnectionState = plat::AtoI(plat::Ini::GetString(pc, "CONFIG", "DB_ConnectionState", "1", 256));
}

void CMenuData::LoadPluOptions()
{
    m_options.Load(m_captions);
}

void CMenuData::LoadPluStructure()
{
    m_plu.LoadPluStructure(m_strProgramFolder, m_captions.Country());
}

int CMenuData::LoadPluData()
{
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
    if (!m_scheduler.GetDefineById(kDownloadFormat, rec) || rec->kind != "FF")
        return 0;
    // A copy: the loaders do not change the define table, but the list must not move under the walk.
    const std::vector<int32_t> codes = static_cast<const _define_ff*>(rec)->array1;
    for (const int32_t code : codes) {
        _recordhead* define = nullptr;
        if (!m_scheduler.GetDefineById(code, define)) {
            plat::Ui().MessageBox("Error MakeDownFile", "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
            return 0;
        }
        if (code == kPluRecordCode) {
            LoadPluData();
            continue;
        }
        for (const TableKindInfo& k : kTableKinds) {
            if (k.defineCode != code)
                continue;
            if (k.kind == TableKind::GlobalDiscount)
                m_tables.LoadGlobalDiscount(m_captions);
            else
                m_tables.LoadTable(m_database, k.kind);
        }
        // Other codes (the header, shop and scale lines among them) load nothing.
    }
    return 1;
}
