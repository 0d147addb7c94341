/*
 * Builds the scale rows from the host's table, keeps their status and check marks, and gives out
 * the addresses of the checked ones. SetNetList replaces the rows as a whole and calls
 * onListChanged; a change to one row goes through RowChanged to onRowChanged, so a view can follow
 * without polling. The IP list is a separate table that SetNetList leaves alone: FindIpListEntry
 * finds nothing until LoadIpList has run. SetSettingsFiles has to come before either loader, and
 * an empty path there means that its settings are not looked up.
 */
#include "Orlenta/grid/ScaleList.h"

#include "common/netutil/IPAddressUtil.h"
#include "platform/Ini.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

std::string Key(const char* format, int value)
{
    char key[32];
    std::snprintf(key, sizeof key, format, value);
    return key;
}

// The address field is a fixed array that may be filled to its last byte without a terminating
// zero, so the length is bounded by the array's size.
std::string RecordText(const ScaleNetInfo& record)
{
    return std::string(record.ipText, strnlen(record.ipText, sizeof record.ipText));
}

} // namespace

void CScaleList::SetSettingsFiles(const std::string& vrkPc, const std::string& vozOrov)
{
    m_strVrkPc = vrkPc;
    m_strVozOrov = vozOrov;
}

void CScaleList::SetNetList(int linkType, const ScaleNetInfo* table, int count)
{
    // Rows and the check-all flag start afresh, so check marks set by the user do not survive a
    // new table. A null table or a negative count gives an empty list.
    m_rows.clear();
    m_nCheckAll = 0;
    m_nLinkType = linkType;
    m_bImageDownload = false;
    count = table ? std::clamp(count, 0, kMaxScales) : 0;

    const std::string external = m_strVrkPc.empty()
                                     ? std::string()
                                     : plat::Ini::GetString(m_strVrkPc, "COMMUNICATION", "External", "", 4);
    // Only the exact text "0" hides the ID column; a missing key, an empty value or no settings
    // file leaves it shown.
    m_bIdColumn = external != "0";

    if (linkType == kLinkRs232) {
        if (count > 0) {
            // A serial link has one row, made from the first record alone. It starts checked
            // whatever its kind, so GetLocalIP and CountCheckedScales take it in without a click.
            ScaleListRow row;
            row.record = table[0];
            row.shown = Key("COM:%d", table[0].port);
            row.status = table[0].status;
            row.model = table[0].model;
            row.checked = true;
            m_rows.push_back(row);
        }
    } else {
        // An even number, including the 0 of a missing key or file, turns on the lookup of names
        // in [IPNAME]; an odd one leaves the plain address in the list.
        const int idOfScale =
            m_strVrkPc.empty()
                ? 0
                : plat::AtoI(plat::Ini::GetString(m_strVrkPc, "COMMUNICATION", "ID of Scale", "0000"));
        for (int i = 0; i < count; ++i) {
            const ScaleNetInfo& record = table[i];
            ScaleListRow row;
            row.record = record;
            row.id = m_strVozOrov.empty()
                         ? std::string()
                         : plat::Ini::GetString(m_strVozOrov, "ID", Key("IP%03d", i), "", 512);
            row.address = RecordText(record);
            row.shown = row.address;
            if (idOfScale % 2 == 0 && !m_strVozOrov.empty()) {
                const std::uint32_t ip = CIPAddressUtil::ParseIpNetOrder(row.address);
                char key[64];
                std::snprintf(key, sizeof key, "%03u.%03u.%03u.%03u_%d", ip & 0xFF, (ip >> 8) & 0xFF,
                              (ip >> 16) & 0xFF, (ip >> 24) & 0xFF, static_cast<int>(record.scaleId));
                const std::string name = plat::Ini::GetString(m_strVozOrov, "IPNAME", key, "");
                if (!name.empty())
                    row.shown = name;
            }
            row.status = record.status;
            row.model = record.model;
            row.checked = record.kind == SCALE_KIND_S;
            // One row of this model is enough to set the flag for the whole list.
            if (row.model == 2600)
                m_bImageDownload = true;
            m_rows.push_back(row);
        }
    }
    if (onListChanged)
        onListChanged();
}

int CScaleList::StatusImage(int status)
{
    // The unreachable test comes first because 20 to 22 would otherwise fall into the range test
    // and show as unknown: 21 gives 8, 15 gives 11, 3 stays 3.
    if (status == 20 || status == 21 || status == 22)
        return kUnreachableImage;
    if (status < 0 || status >= kImageCount)
        return kUnknownStatusImage;
    return status;
}

int CScaleList::SetNetStatus(int index, const ScaleNetInfo& entry, int status)
{
    // The row is updated only for kind S and a valid index, but the end of the transfer below
    // depends on the status alone.
    if (entry.kind == SCALE_KIND_S && index >= 0 && index < static_cast<int>(m_rows.size())) {
        m_rows[static_cast<std::size_t>(index)].status = status;
        RowChanged(index);
    }
    if (status != 8 && status != 20 && status != 21 && status != 22)
        return 0;
    if (!m_pTransferEnd)
        return 0;
    // The scale cannot be reached: its transfer ends as failed.
    const ScaleNetInfo record = entry; // the address text stays valid during the calls
    // One byte longer than the field and zeroed, so the text is terminated even when the field is
    // full. The reply points into this local buffer, which lives only until the function returns.
    char address[sizeof record.ipText + 1] = {};
    std::memcpy(address, record.ipText, sizeof record.ipText);
    INTERPRETER_PACKET reply{};
    reply.nScaleNo = static_cast<std::int16_t>(record.scaleId);
    reply.lpszAddress = address;
    // The kind of transfer in progress decides which end call is made; with another value nothing
    // is ended.
    const int operation = m_pTransferEnd->CurrentOperation();
    reply.wCommand = static_cast<std::uint16_t>(operation);
    switch (operation) {
    case kTransferUpload:
        m_pTransferEnd->EndSingleTransfer(reply, 2);
        break;
    case kTransferDownload:
        m_pTransferEnd->EndScaleTransfer(reply, 2);
        break;
    case kTransferDelete:
        m_pTransferEnd->EndScaleDelete(reply, 2);
        break;
    default:
        break;
    }
    return 0;
}

bool CScaleList::OnRowClick(int row)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return true;
    ScaleListRow& r = m_rows[static_cast<std::size_t>(row)];
    if (r.record.kind != SCALE_KIND_S) {
        r.checked = false;
        RowChanged(row);
        return false;
    }
    return true; // the check box toggles as usual (SetChecked)
}

bool CScaleList::OnRowSpace(int row)
{
    return OnRowClick(row);
}

void CScaleList::OnHeaderClick(int column)
{
    if (column != 0)
        return;
    // The flag flips on each click whatever the single rows show, so rows checked one by one are
    // not counted. Rows of other kinds keep the mark they have.
    m_nCheckAll = m_nCheckAll ? 0 : 1;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].record.kind == SCALE_KIND_S)
            m_rows[i].checked = m_nCheckAll != 0;
    if (onListChanged)
        onListChanged();
}

void CScaleList::SetChecked(int row, bool checked)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return;
    ScaleListRow& r = m_rows[static_cast<std::size_t>(row)];
    r.checked = checked && r.record.kind == SCALE_KIND_S;
    // Reported even when the mark was refused, so that a view which has already drawn the check
    // takes it back.
    RowChanged(row);
}

int CScaleList::CountCheckedScales() const
{
    return static_cast<int>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const ScaleListRow& r) { return r.checked; }));
}

int CScaleList::GetLocalIP(std::uint32_t* addresses, int capacity) const
{
    int n = 0;
    for (const ScaleListRow& r : m_rows) {
        if (!r.checked)
            continue;
        // A null array gives 0, and a full one stops the walk: with capacity 2 and three checked
        // rows the first two are returned.
        if (!addresses || n >= capacity)
            break;
        addresses[n++] = CIPAddressUtil::ParseIpNetOrder(r.address);
    }
    return n;
}

void CScaleList::LoadIpList()
{
    m_ipList.clear();
    if (m_strVozOrov.empty())
        return;
    for (int i = 0; i < kIpListKeys; ++i) {
        const std::string value = plat::Ini::GetString(m_strVozOrov, "IPLIST", Key("IP%03d", i), "", 128);
        std::uint32_t address = 0;
        std::uint8_t kind = 0;
        const std::uint16_t port = CIPAddressUtil::ParseIpEntry(value, address, kind);
        // Port 0 marks an entry that gives no scale. Skipped keys leave no gap, so positions in
        // the table can be lower than the key numbers: with IP001 empty, IP002 lands at index 1.
        if (port == 0)
            continue;
        // The same scale (address and port) as an earlier entry: one scale is one entry (the network
        // control's list names the entry left out).
        if (std::any_of(m_ipList.begin(), m_ipList.end(),
                        [&](const ScaleNetInfo& e) { return e.ip == address && e.port == port; }))
            continue;
        ScaleNetInfo record{};
        record.port = port;
        record.ip = address;
        record.status = 0;
        CIPAddressUtil::IpToStringLE(address, record.ipText, sizeof record.ipText);
        record.kind = kind;
        m_ipList.push_back(record);
    }
}

bool CScaleList::FindIpListEntry(const std::string& address, int& index, ScaleNetInfo& record) const
{
    for (std::size_t i = 0; i < m_ipList.size(); ++i) {
        // The match is on the address text, not the number, and the first entry wins when two
        // ports share an address. Without a match the output arguments stay as they were.
        if (RecordText(m_ipList[i]) == address) {
            index = static_cast<int>(i);
            record = m_ipList[i];
            return true;
        }
    }
    return false;
}

void CScaleList::RowChanged(int row)
{
    if (onRowChanged)
        onRowChanged(row);
}
