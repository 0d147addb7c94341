/*
 * Finds a list of wanted columns in an open recordset, then reads values of the current row
 * through what it found. Resolve has to run first, because the readers index its result by the
 * position of a name in the list it was given. Each reader goes by column position, by name, or
 * not at all.
 */
#include "main/data/RecordsetColumns.h"

#include "common/ado/ADORecordset.h"
#include "platform/Text.h"

#include <cstring>

void CRecordsetColumns::Resolve(CADORecordset& rs, const std::vector<std::string>& names)
{
    m_columns.clear();
    long count = 0;
    try {
        count = rs.GetFieldCount();
    } catch (const CADOException&) {
        count = 0;
    }
    // The recordset's own names, as its field information gives them (cut to 29 bytes).
    std::vector<std::string> have;
    for (long i = 0; i < count; ++i) {
        CADOFieldInfo info;
        try {
            rs.GetFieldInfo(static_cast<int>(i), &info);
            have.emplace_back(info.m_strName, strnlen(info.m_strName, sizeof info.m_strName));
        } catch (const CADOException&) {
            // The placeholder keeps the list aligned with the recordset: without it, later columns
            // would be looked up one position too low.
            have.emplace_back();
        }
    }
    for (const std::string& name : names) {
        Column c{name, kMissing};
        bool present = true;
        try {
            CADOFieldInfo info;
            rs.GetFieldInfo(name, &info);
        } catch (const CADOException&) {
            present = false;
        }
        if (present) {
            // Its position, when exactly one column carries the (possibly cut) name.
            const std::string key = name.substr(0, sizeof(CADOFieldInfo::m_strName) - 1);
            // Two columns that share their first 29 bytes both match the cut name; the position is
            // then ambiguous, so the column is read by its full name.
            int found = kByName, matches = 0;
            for (std::size_t i = 0; i < have.size(); ++i) {
                if (plat::EqualsNoCase(have[i], key)) {
                    found = static_cast<int>(i);
                    ++matches;
                }
            }
            c.index = matches == 1 ? found : kByName;
        }
        m_columns.push_back(std::move(c));
    }
}

long CRecordsetColumns::Int(CADORecordset& rs, std::size_t i) const
{
    const Column& c = m_columns[i];
    long value = 0;
    bool ok = false;
    // A missing column takes neither branch, so the recordset is not asked and the result is 0.
    if (c.index >= 0)
        ok = rs.GetFieldValue(c.index, value);
    else if (c.index == kByName)
        ok = rs.GetFieldValue(c.name, value);
    return ok ? value : 0;
}

std::string CRecordsetColumns::Text(CADORecordset& rs, std::size_t i) const
{
    std::string value;
    Text(rs, i, value);
    return value;
}

void CRecordsetColumns::Text(CADORecordset& rs, std::size_t i, std::string& out) const
{
    const Column& c = m_columns[i];
    bool ok = false;
    if (c.index >= 0)
        ok = rs.GetFieldValue(c.index, out);
    else if (c.index == kByName)
        ok = rs.GetFieldValue(c.name, out);
    // The caller reuses the buffer, so a failed read must wipe the previous row's text.
    if (!ok)
        out.clear();
}

plat::DateTime CRecordsetColumns::Date(CADORecordset& rs, std::size_t i) const
{
    const Column& c = m_columns[i];
    plat::DateTime value;
    bool ok = false;
    if (c.index >= 0)
        ok = rs.GetFieldValue(c.index, value);
    else if (c.index == kByName)
        ok = rs.GetFieldValue(c.name, value);
    return ok ? value : plat::DateTime();
}
