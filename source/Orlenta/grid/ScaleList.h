#pragma once
// CScaleList: the editor's scale list without its window — the scales the host knows (handed over
// record by record, built when the last one arrived), their status images and check marks, the
// addresses of the checked scales for the host, and the editor's own copy of the host's IP list
// (VozOROV.ini [IPLIST]) by which it names a scale to the host. Only scales of kind S (kind byte 0)
// can be checked. A status that says the scale cannot be reached ends the transfer running on it,
// through ITransferEnd. The wx side (ScaleListWnd) shows the rows.
#include "Orlenta/transfer/TransferEnd.h"
#include "common/include/ScaleNetInfo.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One row of the list.
struct ScaleListRow {
    ScaleNetInfo record{}; // as the host gave it
    std::string id;        // column 1: VozOROV.ini [ID] IPnnn
    std::string shown;     // column 2: the name, the address text or "COM:n"
    int status = 0;        // column 3: the status byte (StatusImage gives the picture)
    std::string address;   // column 5: the address text
    int model = 0;         // column 6: the model code
    bool checked = false;
};

class CScaleList {
public:
    static constexpr int kMaxScales = SCALE_LIST_MAX; // the host's table holds 100 records
    static constexpr int kIpListKeys = 200;           // VozOROV.ini [IPLIST] IP000..IP199
    static constexpr int kImageCount = 12;
    static constexpr int kLinkRs232 = 1;
    static constexpr int kLinkTcpIp = 2;
    // The picture of a status that has none of its own (statuses from 12 up).
    static constexpr int kUnknownStatusImage = 11;
    // The picture of the statuses that say the scale cannot be reached (8, 20, 21, 22).
    static constexpr int kUnreachableImage = 8;

    // The settings files: VrkPC.ini ([COMMUNICATION] External, ID of Scale) and VozOROV.ini ([ID],
    // [IPNAME], [IPLIST]).
    void SetSettingsFiles(const std::string& vrkPc, const std::string& vozOrov);
    void SetTransferEnd(ITransferEnd* end) { m_pTransferEnd = end; }

    // ---- building and status (the host's SetNetList and SetNetStatus)
    // Builds the rows from the first `count` records of the table (at most 100 are read).
    void SetNetList(int linkType, const ScaleNetInfo* table, int count);
    int SetNetStatus(int index, const ScaleNetInfo& entry, int status);
    static int StatusImage(int status);

    // ---- what the list shows
    int LinkType() const { return m_nLinkType; }
    const std::vector<ScaleListRow>& Rows() const { return m_rows; }
    bool IsListShown() const { return m_nLinkType != kLinkRs232; } // RS-232: hidden and disabled
    int IdColumnWidth() const { return m_bIdColumn ? 28 : 0; }
    bool ShowsImageDownload() const { return m_bImageDownload; }

    // ---- checking (the user's clicks and Space on a row; false: consumed, the row unchecked)
    bool OnRowClick(int row);
    bool OnRowSpace(int row);
    void OnHeaderClick(int column);
    // Sets a row's check mark as the check box would; rows of other kinds stay unchecked.
    void SetChecked(int row, bool checked);
    int CheckAllFlag() const { return m_nCheckAll; }

    // ---- for the transfers and the host
    int CountCheckedScales() const;
    // The addresses of the checked rows in list order (first number in the lowest byte), at most
    // `capacity`; their count.
    int GetLocalIP(std::uint32_t* addresses, int capacity) const;

    // ---- the own IP table
    void LoadIpList();
    bool FindIpListEntry(const std::string& address, int& index, ScaleNetInfo& record) const;
    const std::vector<ScaleNetInfo>& IpList() const { return m_ipList; }

    std::function<void()> onListChanged;   // rows rebuilt
    std::function<void(int)> onRowChanged; // one row's image or check mark

private:
    void RowChanged(int row);

    std::string m_strVrkPc, m_strVozOrov;
    ITransferEnd* m_pTransferEnd = nullptr;
    int m_nLinkType = kLinkTcpIp;
    std::vector<ScaleListRow> m_rows;
    std::vector<ScaleNetInfo> m_ipList;
    int m_nCheckAll = 0;
    bool m_bIdColumn = true;
    bool m_bImageDownload = false;
};
