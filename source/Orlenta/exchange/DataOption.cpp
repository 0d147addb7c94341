/*
 * Reads and writes one INI file and keeps only its path, so each call asks the INI layer again.
 * MODEL_LIST decides the name of the structure section, so LoadModelPluStructure and
 * WritePluStructureUse both read it first and follow a change to it. The write touches one key of
 * that section.
 */
#include "Orlenta/exchange/DataOption.h"

#include "platform/Ini.h"
#include "platform/Path.h"

#include <algorithm>

std::string CDataOption::PathUnder(const std::string& documentsRoot)
{
    return plat::Resolve(documentsRoot, "ZEV\\Norvale\\DATAOPTION.INI");
}

std::string CDataOption::LoadDataOptionVersion() const
{
    return plat::Ini::GetString(m_path, "FILE_INFO", "FILE_VER", "1");
}

std::string CDataOption::ModelList() const
{
    return plat::Ini::GetString(m_path, "FILE_INFO", "MODEL_LIST", "1200");
}

std::string CDataOption::StructureSection() const
{
    std::string section = "PLU_STRUCTURE_";
    // The list "1200,1210" gives PLU_STRUCTURE_12001210; only commas are dropped, so a blank in
    // the list would stay in the section name.
    for (char c : ModelList())
        if (c != ',')
            section += c;
    return section;
}

std::vector<int> CDataOption::LoadModelPluStructure() const
{
    const std::string section = StructureSection();
    // Field numbers go up to 119; a count far beyond that is a damaged file, not a reason to read
    // keys for minutes.
    const int count = std::min(
        kMaxItems, plat::AtoI(plat::Ini::GetString(m_path, section, "PLU_STRUCTURE_ITEM_COUNT", "0")));
    std::vector<int> fields;
    // Keys count from 1, and a count of 0 or less reads none.
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        const int field = plat::AtoI(plat::Ini::GetString(m_path, section, "PLU_FIELD" + n + "_CODE", "0"));
        const int level = plat::AtoI(plat::Ini::GetString(m_path, section, "PLU_FIELD" + n + "_LEVEL", "0"));
        if (level != 0)
            fields.push_back(field);
    }
    return fields;
}

bool CDataOption::WritePluStructureUse(bool inUse) const
{
    return plat::Ini::WriteString(m_path, StructureSection(), "PLU_STRUCTURE_USE", inUse ? "2" : "1");
}
