#include "main/ftp/FtpScaleList.h"

#include "common/models/Caption.h"

#include <algorithm>
#include <cstring>

std::string FtpCaption(const std::string& captionFile, const std::string& section, const std::string& key,
                       const std::string& def)
{
    if (captionFile.empty())
        return def;
    return ReadCaption(captionFile, section, key, def);
}

void CFtpScaleList::SetScaleList(const ScaleNetInfo* list, int count)
{
    m_records.clear();
    if (!list || count <= 0)
        return;
    count = std::min(count, SCALE_LIST_MAX);
    m_records.assign(list, list + count);
}

void CFtpScaleList::InitRows()
{
    m_rows.clear();
    for (const ScaleNetInfo& r : m_records) {
        Row row;
        // The address text is a fixed field: read at most its size.
        row.ip.assign(r.ipText, strnlen(r.ipText, sizeof r.ipText));
        row.kind = r.kind;
        m_rows.push_back(std::move(row));
    }
}

void CFtpScaleList::SetCheck(int row, bool checked)
{
    if (row >= 0 && row < RowCount())
        m_rows[static_cast<std::size_t>(row)].checked = checked;
}

bool CFtpScaleList::GetCheck(int row) const
{
    return row >= 0 && row < RowCount() && m_rows[static_cast<std::size_t>(row)].checked;
}

void CFtpScaleList::SetStatus(int row, const std::string& status)
{
    if (row >= 0 && row < RowCount())
        m_rows[static_cast<std::size_t>(row)].status = status;
}

void CFtpScaleList::SetStatusOf(const std::string& ip, const std::string& status)
{
    for (Row& r : m_rows)
        if (r.ip == ip)
            r.status = status;
}

void CFtpScaleList::OnColumnClick(int column)
{
    if (column != 0)
        return;
    m_checkAll = m_checkAll ? 0 : 1;
    for (Row& r : m_rows)
        if (r.kind == 0)
            r.checked = m_checkAll != 0;
}
