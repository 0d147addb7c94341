/*
 * Holds the scale records and the rows made from them, and works out the connection settings.
 * Records are stored first and become rows only in InitRows; after that, checks and status texts
 * change in the rows alone. Row indexes out of range are ignored, so callers need not test them.
 */
#include "main/ftp/FtpScaleList.h"

#include "common/models/Caption.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A whole decimal number within [low, high]; -1 otherwise.
long ReadBounded(const char* text, long low, long high)
{
    if (!text || !*text)
        return -1;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The parse must reach the end of the text: "2121" passes, "21x" gives -1. A number too big
    // for long is clamped by strtol and then fails the range test.
    return (end && *end == 0 && v >= low && v <= high) ? v : -1;
}

} // namespace

FtpOptions FtpOptionsFor(const std::vector<ScaleNetInfo>& scales, const char* portText,
                         const char* timeoutText)
{
    FtpOptions options;
    // One address outside loopback is enough to keep the defaults, whatever the texts say.
    for (const ScaleNetInfo& s : scales)
        if (std::strncmp(s.ipText, "127.", 4) != 0)
            return options;
    // Port and time are judged separately, so a bad port does not discard a good time.
    if (const long port = ReadBounded(portText, 1, 65535); port > 0)
        options.port = static_cast<int>(port);
    if (const long ms = ReadBounded(timeoutText, 100, 600000); ms > 0) {
        options.connectTimeoutMs = ms;
        options.responseTimeoutMs = ms;
    }
    return options;
}

FtpOptions FtpOptionsFromEnvironment(const std::vector<ScaleNetInfo>& scales)
{
    // An unset variable comes back as null, which ReadBounded turns into -1, leaving the default.
    return FtpOptionsFor(scales, std::getenv("NORVALE_FTP_PORT"), std::getenv("NORVALE_FTP_TIMEOUT_MS"));
}

std::string FtpCaption(const std::string& captionFile, const std::string& section, const std::string& key,
                       const std::string& def)
{
    if (captionFile.empty())
        return def;
    return ReadCaption(captionFile, section, key, def);
}

void CFtpScaleList::SetScaleList(const ScaleNetInfo* list, int count)
{
    // Cleared before the checks, so a null list or a count of 0 empties the records instead of
    // keeping the old ones.
    m_records.clear();
    if (!list || count <= 0)
        return;
    count = std::min(count, SCALE_LIST_MAX);
    m_records.assign(list, list + count);
}

// Rebuilds every row unchecked and with an empty status, so earlier checks and results are lost.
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
    // The flag follows header clicks only, not single checks: the first click checks the rows of
    // kind 0 even if they were all checked by hand, and the second unchecks them.
    m_checkAll = m_checkAll ? 0 : 1;
    for (Row& r : m_rows)
        if (r.kind == 0)
            r.checked = m_checkAll != 0;
}
