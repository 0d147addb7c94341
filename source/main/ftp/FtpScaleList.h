#pragma once
// What the FTP dialogs (movie, picture, program update) share: the worker report message, where and
// how long the scales' FTP service is reached, the caption reader, and the scale list with check
// boxes of the movie and picture dialogs.
#include "common/include/ScaleNetInfo.h"

#include <cstdint>
#include <string>
#include <vector>

// Worker -> dialog: a worker's report (posted to the dialog's message target).
inline constexpr unsigned WM_FTP_STATUS = 0x400 + 1;

// The scales' FTP service. The scales serve port 21 and are given 20 s to answer a connection;
// both are settings here so that the tests reach servers on loopback ports of their own.
struct FtpOptions {
    int port = 21;
    long connectTimeoutMs = 20000;
    long responseTimeoutMs = 60000;
};

// The FTP service as the environment may redirect it for a run on one machine:
// NORVALE_FTP_PORT (1-65535) and NORVALE_FTP_TIMEOUT_MS (connection and answer time, 100-600000) are
// taken only when every scale of the list is a loopback address (127.x.y.z); anything else, or a value
// out of range, leaves the scales' own port and times.
FtpOptions FtpOptionsFor(const std::vector<ScaleNetInfo>& scales, const char* portText,
                         const char* timeoutText);
FtpOptions FtpOptionsFromEnvironment(const std::vector<ScaleNetInfo>& scales);

// The program's name, the caption of the dialogs' message boxes.
inline constexpr const char* kFtpBoxCaption = "Norvale";

// Reads [section] key of the main caption file with its default and the file's escape rules.
// An empty file path gives the default.
std::string FtpCaption(const std::string& captionFile, const std::string& section, const std::string& key,
                       const std::string& def);

// The scale list of the movie and picture dialogs: one row per scale record, in record order, with
// a check box and a status text.
class CFtpScaleList {
public:
    struct Row {
        std::string ip;   // the record's address text (column "IP")
        uint8_t kind = 0; // the record's kind (check-all touches kind 0 only)
        bool checked = false;
        std::string status; // column "Status"
    };

    // Copies at most SCALE_LIST_MAX records; a negative count or a null list gives none.
    void SetScaleList(const ScaleNetInfo* list, int count);
    // Rows from the stored records (the dialog's start).
    void InitRows();

    const std::vector<Row>& Rows() const { return m_rows; }
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    void SetCheck(int row, bool checked);
    bool GetCheck(int row) const;
    void SetStatus(int row, const std::string& status);
    // The status of every row whose address equals `ip`.
    void SetStatusOf(const std::string& ip, const std::string& status);

    // A click on a column header: column 0 flips the check-all flag and sets every row of kind 0 to
    // it; other columns do nothing.
    void OnColumnClick(int column);
    int CheckAllFlag() const { return m_checkAll; }

private:
    std::vector<ScaleNetInfo> m_records;
    std::vector<Row> m_rows;
    int m_checkAll = 0;
};
