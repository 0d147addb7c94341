/*
 * Turns transfer reports into the texts and bar positions of the progress windows, without drawing
 * anything itself. CCommStatusModel has two layouts, chosen in Start: a list with a row per scale,
 * filled through AddScale beforehand, and a single bar. OnProgress then applies a report to the
 * bar or to the row of its scale, and ended scales are counted until HasEnded holds. Start,
 * reports and Cancel raise m_revision, by which a view can tell that it must repaint, and after
 * Cancel later reports are dropped. CCommProgressModel works the same way with one bar and no
 * caption lookup.
 */
#include "common/progress/CommStatusModel.h"

#include "common/models/Caption.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cstdio>

namespace {

// A scale whose request no link control took (the network type has no control, or none is open).
constexpr const char* kNotSentText = "Fail! (No link to the scale)";
constexpr const char* kPartLeftText = "FTP Fail! A partial file may remain on the scale";

// Takes two numbers whatever the format uses: printf ignores surplus arguments, so "0/%d" with 3
// and 0 gives "0/3". The result is cut at 63 characters.
std::string Format(const char* format, int a, int b)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

} // namespace

std::string ReadOrlentaCaption(const std::string& root, const std::string& country,
                               const std::string& section, const std::string& key, const std::string& def)
{
    // For country "UN" this is config\UN\orlenta_UN.cap, resolved against the root.
    const std::string path = plat::Resolve(root, "config\\" + country + "\\orlenta_" + country + ".cap");
    return ReadCaption(path, section, key, def);
}

// ---------------------------------------------------------------------------------------------
// CCommStatusModel

std::string CCommStatusModel::Caption(const std::string& key, const std::string& def) const
{
    return m_captions ? m_captions(key, def) : def;
}

// Must run before Start, which gives the rows their total and first count. Add a pair of address
// and number once: RowOf returns the first match, so a twin row would get no end report and
// HasEnded would stay false.
void CCommStatusModel::AddScale(const std::string& ip, int scaleNo)
{
    CommStatusRow row;
    row.ip = ip;
    row.scaleNo = scaleNo;
    m_rows.push_back(row);
}

void CCommStatusModel::Start(int mode, int total, int forcedOneBar)
{
    m_mode = mode;
    m_total = total;
    if (m_notify)
        m_notify(COMM_NOTIFY_WINDOW, this);
    const bool deleteMode = mode == 3 || mode == 4 || mode == 7 || mode == 8;
    // A forcedOneBar of 3 puts a download or delete into the single bar; an upload goes there in
    // any case.
    if (forcedOneBar != 3 && !IsUpload(mode)) {
        m_layout = kList;
        m_title =
            IsDownload(mode) ? Caption("PLUTITLEDOWN", "PLU Download") : Caption("PLUDEL", "PLU Delete");
        m_status = IsDownload(mode) ? Caption("PLUTR11", "[ Downloading . . . ]")
                                    : Caption("PLUTR16", "[ Delete . . . ]");
        for (CommStatusRow& row : m_rows) {
            row.total = total;
            // A delete of all items has no item count: its rows show none.
            row.count = IsDeleteAll(mode) ? "" : Format("%d/%d", 0, total);
        }
        m_counter = (mode == 4 || mode == 8) ? "" : Format("0/%d", static_cast<int>(m_rows.size()), 0);
    } else {
        m_layout = kOneBar;
        m_counter = "0";
        if (IsUpload(mode)) {
            m_title = Caption("PLUTITLEUP", "PLU Upload");
            m_status = Caption("PLUTR12", "[ Uploading . . . ]");
            // The bar of an upload runs against a guess of 500 steps rather than the given total;
            // StepOneBar raises the guess.
            m_estimate = 500;
            m_barRange = 100;
        } else {
            m_title = IsDownload(mode)           ? Caption("PLUTITLEDOWN", "PLU Download")
                      : (mode == 3 || mode == 7) ? Caption("PLUDEL", "PLU Delete")
                                                 : Caption("PLUDELALL", "All PLU Delete");
            m_status = IsDownload(mode) ? Caption("PLUTR11", "[ Downloading . . . ]")
                                        : Caption("PLUTR16", "[ Delete . . . ]");
            m_barRange = std::max(total, 1);
        }
        (void)deleteMode;
    }
    m_bar = 0;
    m_button = Caption("PLUBTN01", "Cancel");
    ++m_revision;
    if (m_notify)
        m_notify(mode, this);
}

bool CCommStatusModel::HasEnded() const
{
    if (m_layout == kOneBar)
        return m_oneBarEnded;
    // Each row adds to m_done or m_failed once at most, so the sum reaches the row count when the
    // last scale ends. An empty list has not ended.
    return !m_rows.empty() && m_done + m_failed >= static_cast<int>(m_rows.size());
}

std::string CCommStatusModel::CutShortText() const
{
    if (m_closed || IsUpload(m_mode))
        return ""; // an upload says itself what it kept
    if (m_layout == kOneBar) {
        // A bar that has ended or shows only a message has nothing left to cut short, so pressing
        // Exit then brings up no warning.
        if (HasEnded() || m_messageOnly)
            return "";
        if (IsDeleteAll(m_mode))
            return "The transfer was cancelled before the scale had ended.";
        return "The transfer was cancelled before the scale had ended: " + Format("%d/%d", m_step, m_total);
    }
    std::string text;
    for (const CommStatusRow& row : m_rows) {
        // Only scales still running are listed: one with 12 of 40 items done gets ": 12/40" after
        // its number.
        if (row.failed || row.complete)
            continue;
        char line[160];
        if (IsDeleteAll(m_mode))
            std::snprintf(line, sizeof line, "\n%s (ID %d)", row.ip.c_str(), row.scaleNo);
        else
            std::snprintf(line, sizeof line, "\n%s (ID %d): %d/%d", row.ip.c_str(), row.scaleNo, row.done,
                          row.total);
        text += line;
    }
    return text.empty() ? "" : "The transfer was cancelled before these scales had ended:" + text;
}

void CCommStatusModel::Cancel()
{
    // What was cut short is taken before the owner stops every scale, and told once they are stopped.
    const std::string cutShort = CutShortText();
    if (m_notify)
        m_notify(COMM_NOTIFY_END, this);
    // Set before the box opens, so a report that comes in while the box is up changes nothing.
    m_closed = true;
    ++m_revision;
    if (!cutShort.empty())
        plat::Ui().MessageBox(cutShort, "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

void CCommStatusModel::ShowMessageOnly(const std::string& text)
{
    m_messageOnly = true;
    m_status = text;
    ++m_revision;
}

CommStatusRow* CCommStatusModel::RowOf(const CommStatusRecord& r)
{
    const std::string ip = r.lpszAddress ? r.lpszAddress : "";
    for (CommStatusRow& row : m_rows)
        if (row.ip == ip && row.scaleNo == r.nScaleNo)
            return &row;
    return nullptr;
}

// `count` says whether the counter shows the bare step number. Downloads and deletes pass false,
// because OnProgress writes their "step/total" itself.
void CCommStatusModel::StepOneBar(bool count)
{
    ++m_step;
    if (count)
        m_counter = std::to_string(m_step);
    if (IsUpload(m_mode)) {
        // The estimate grows so that the bar never reaches its end before the upload does.
        while (m_step * 100 > m_estimate * 70)
            ++m_estimate;
        // Up to step 350 the guess of 500 holds and the bar reaches 70. At step 351 the guess
        // grows to 502 and the bar is 35100 / 502 = 69, so it stays near 70 until the done report
        // sets 100.
        m_bar = std::min(100, m_step * 100 / m_estimate);
    } else {
        m_bar = std::min(m_step, m_barRange);
    }
}

void CCommStatusModel::StepRow(CommStatusRow& row, int by, int mode)
{
    row.done += by;
    if (mode == 4 || mode == 6) {
        // Modes 4 and 6 let the total grow by a fifth whenever more than 70% is done: with total
        // 100, reaching 71 raises it to 120. The minimum of 1 lets totals below 5 grow, since
        // their fifth rounds to 0.
        while (row.total > 0 && row.done * 10 > row.total * 7)
            row.total += std::max(1, row.total / 5);
        row.bar = std::min(row.done, row.total);
    } else {
        // Blocks advance by 15 and may overshoot: 90 + 15 of 100 is held at 100.
        row.done = std::min(row.done, row.total);
        const int every = row.total <= 100 ? 1 : row.total <= 1000 ? 10 : 50;
        // The bar moves in coarser steps for long lists, at multiples of 10 for 500 items, while
        // the count text follows each step. The last item is let through so that the bar fills.
        if (row.done % every == 0 || row.done == row.total)
            row.bar = row.done;
    }
    if (IsDeleteAll(mode))
        return; // no item count: the row says nothing until its scale has ended
    // This sets only the text. The row counts as ended when its done report sets `complete`, so a
    // scale that reads Complete here can still fail.
    row.count = row.done >= row.total && row.total > 0 ? Caption("PLUTR34", "Complete")
                                                       : Format("%d/%d", row.done, row.total);
}

void CCommStatusModel::RowFailed(CommStatusRow& row, const std::string& text)
{
    row.failed = true;
    row.count = text;
}

// Called after m_done or m_failed has gone up. The counter shows successes only: with 3 scales, 2
// done and 1 failed, it reads "2/3" and the status reports the failure.
void CCommStatusModel::ScaleEnded()
{
    const int scales = static_cast<int>(m_rows.size());
    if (m_mode != 4 && m_mode != 8)
        m_counter = Format("%d/%d", m_done, scales);
    if (m_done + m_failed < scales)
        return;
    if (m_failed > 0)
        m_status = Caption("PLUTR18", "[ FAIL! ]");
    else
        m_status = IsDownload(m_mode) ? Caption("PLUTR15", "[ Download Complete! ]")
                                      : Caption("PLUTR17", "[ Delete Complete! ]");
    m_button = Caption("PLUBTN02", "Exit");
}

void CCommStatusModel::OnProgress(int mode, const CommStatusRecord& r)
{
    if (m_closed)
        return;
    ++m_revision;
    const std::string exitText = Caption("PLUBTN02", "Exit");
    const std::string failPrefix = Caption("PLUTR18", "Fail");
    const bool deleteMode = mode == 3 || mode == 4 || mode == 7 || mode == 8;
    const bool allMode = mode == 4 || mode == 8;
    const int code = r.nCode;

    // Uploads take the one-bar path whatever the layout; the rows further down serve downloads and
    // deletes.
    if (IsUpload(mode) || m_layout == kOneBar) {
        switch (code) {
        case COMM_CODE_START:
            m_step = 0;
            if (IsUpload(mode)) {
                m_counter = "0";
                m_status = Caption("PLUTR12", "[ Uploading . . . ]");
                m_estimate = 500;
                m_barRange = 100;
            } else {
                // The meaning of nValue depends on the code: here it is the item count, which
                // replaces the total given to Start, while failure texts print it as the PLU
                // number.
                m_total = r.nValue;
                m_barRange = std::max(1, m_total);
                m_status = deleteMode ? Caption("PLUTR16", "[ Delete . . . ]")
                                      : Caption("PLUTR11", "[ Downloading . . . ]");
                // m_step is still 0 here, so with 20 items the first step report shows "1/20"
                // again.
                m_counter = IsDeleteAll(mode) ? "" : Format("1/%d", m_total, 0);
            }
            m_button = Caption("PLUBTN01", "Cancel");
            m_oneBarEnded = false;
            return;
        case COMM_CODE_DONE:
        case COMM_CODE_FILE_DONE:
            if (IsUpload(mode)) {
                m_status = code == COMM_CODE_DONE ? Caption("PLUTR13", "[ Upload Complete! ]")
                                                  : Caption("PLUTR15", "[ Download Complete! ]");
                m_bar = 100;
            } else {
                m_status = deleteMode ? Caption("PLUTR17", "[ Delete Complete! ]")
                                      : Caption("PLUTR15", "[ Download Complete! ]");
                m_bar = m_barRange;
                m_counter = (deleteMode && r.nKind == 41) ? "" : Format("%d/%d", m_total, m_total);
            }
            m_button = exitText;
            m_oneBarEnded = true;
            return;
        case COMM_CODE_STEP:
        case COMM_CODE_BLOCK:
        case COMM_CODE_FTP_CONNECTED:
            if (IsUpload(mode)) {
                StepOneBar(code != COMM_CODE_BLOCK);
            } else {
                StepOneBar(false);
                m_counter = (deleteMode && r.nKind == 41) ? "" : Format("%d/%d", m_step, m_total);
                if (!m_started)
                    m_status = deleteMode ? Caption("PLUTR16", "[ Delete . . . ]")
                                          : Caption("PLUTR11", "[ Downloading . . . ]");
            }
            m_started = true;
            m_button = Caption("PLUBTN01", "Cancel");
            return;
        case COMM_CODE_FAILED:
        case COMM_CODE_FTP_CONNECT_FAILED:
        case COMM_CODE_FTP_FAILED:
        case COMM_CODE_FTP_FAILED_PART_LEFT:
        case COMM_CODE_BUSY:
        case COMM_CODE_SCALE_FULL:
        case COMM_CODE_PLU_FULL:
        case COMM_CODE_NOT_SENT: {
            std::string text;
            // The order matters: the two fixed texts go first for every mode, then the upload
            // texts, so that the branches after them deal with downloads and deletes only.
            if (code == COMM_CODE_NOT_SENT) {
                text = kNotSentText;
            } else if (code == COMM_CODE_FTP_FAILED_PART_LEFT) {
                text = kPartLeftText;
            } else if (IsUpload(mode)) {
                text = code == COMM_CODE_FTP_CONNECT_FAILED ? "[ FTP Connection error! ]"
                       : code == COMM_CODE_FTP_FAILED       ? "[ FTP Fail! ]"
                       : code == COMM_CODE_BUSY ? Caption("PLUTR30", "Fail! (Is being processed.)")
                                                : Caption("PLUTR18", "[ FAIL! ]");
            } else if (code == COMM_CODE_BUSY) {
                text = Caption("PLUTR30", "Fail! (Is being processed.)");
            } else if (code == COMM_CODE_SCALE_FULL || code == COMM_CODE_PLU_FULL) {
                char buf[256];
                std::snprintf(buf, sizeof buf, "%s - PLU:%d",
                              (code == COMM_CODE_SCALE_FULL ? Caption("PLUTR20", "Full (Direct Ing)")
                                                            : Caption("PLUTR21", "PLU Full"))
                                  .c_str(),
                              r.nValue);
                text = buf;
            } else if (!deleteMode && code != COMM_CODE_FAILED) {
                // Only the two FTP codes get here; a plain failure of a download goes on to the
                // branch that names the item.
                text = code == COMM_CODE_FTP_CONNECT_FAILED ? "FTP Connection error!" : "FTP Fail!";
            } else {
                const std::string prefix = deleteMode
                                               ? (code == COMM_CODE_FTP_CONNECT_FAILED ? "FTP Connection Fail"
                                                  : code == COMM_CODE_FTP_FAILED       ? "FTP Fail"
                                                                                 : Caption("PLUTR19", "Fail"))
                                               : failPrefix;
                if (allMode) {
                    text = prefix;
                } else {
                    char buf[256];
                    std::snprintf(buf, sizeof buf, "%s - Dept:%d, PLU:%d", prefix.c_str(), r.nDept, r.nValue);
                    text = buf;
                }
            }
            m_status = text;
            m_button = exitText;
            // One failure ends the whole bar, whereas the list goes on until each row has ended.
            m_oneBarEnded = true;
            return;
        }
        default:
            return;
        }
    }

    // The list layout: one row per scale.
    CommStatusRow* row = RowOf(r);
    if (!row)
        return;
    switch (code) {
    case COMM_CODE_START:
        m_total = r.nValue;
        for (CommStatusRow& each : m_rows)
            each.total = m_total;
        return;
    case COMM_CODE_DONE:
    case COMM_CODE_FILE_DONE:
        // A second end report must not count: with 2 scales, two reports from one of them would
        // make HasEnded true while the other still runs.
        if (row->failed || row->complete)
            return;
        ++m_done;
        row->complete = true;
        // Filled up by hand, because a grown total or coarse bar steps can leave both short of the
        // end.
        row->done = row->total;
        row->bar = row->total;
        row->count = Caption("PLUTR34", "Complete");
        ScaleEnded();
        return;
    case COMM_CODE_STEP:
    case COMM_CODE_BLOCK:
        StepRow(*row, code == COMM_CODE_BLOCK ? 15 : 1, mode);
        return;
    case COMM_CODE_FTP_CONNECTED:
        row->count = Caption("PLUTR31", "FTP Connect...OK");
        return;
    case COMM_CODE_FAILED:
    case COMM_CODE_FTP_CONNECT_FAILED:
    case COMM_CODE_FTP_FAILED:
    case COMM_CODE_FTP_FAILED_PART_LEFT:
    case COMM_CODE_BUSY:
    case COMM_CODE_SCALE_FULL:
    case COMM_CODE_PLU_FULL:
    case COMM_CODE_NOT_SENT: {
        if (row->failed || row->complete)
            return;
        char buf[256];
        // Codes with their own text come first and the last branch names the item. Outside modes 4
        // and 8, an FTP failure for department 1, PLU 41 reads "FTP Fail! Fail - Dept:1, PLU:41"
        // with the default caption.
        if (code == COMM_CODE_NOT_SENT)
            std::snprintf(buf, sizeof buf, "%s", kNotSentText);
        else if (code == COMM_CODE_FTP_FAILED_PART_LEFT)
            std::snprintf(buf, sizeof buf, "%s", kPartLeftText);
        else if (code == COMM_CODE_BUSY)
            std::snprintf(buf, sizeof buf, "%s", Caption("PLUTR30", "Fail! (Is being processed.)").c_str());
        else if (code == COMM_CODE_FTP_CONNECT_FAILED)
            std::snprintf(buf, sizeof buf, "FTP Connect fail!");
        else if (code == COMM_CODE_SCALE_FULL || code == COMM_CODE_PLU_FULL)
            std::snprintf(buf, sizeof buf, "%s - PLU:%d",
                          (code == COMM_CODE_SCALE_FULL ? Caption("PLUTR20", "Full (Direct Ing)")
                                                        : Caption("PLUTR21", "PLU Full"))
                              .c_str(),
                          r.nValue);
        else if (allMode || (code == COMM_CODE_FAILED && r.nDept == 0 && r.nValue == 0))
            std::snprintf(buf, sizeof buf, "%s", failPrefix.c_str()); // no item named
        else
            std::snprintf(buf, sizeof buf, "%s%s - Dept:%d, PLU:%d",
                          code == COMM_CODE_FTP_FAILED ? "FTP Fail! " : "", failPrefix.c_str(), r.nDept,
                          r.nValue);
        // The other scales go on: the dialog keeps running (and its Cancel) until every scale has ended.
        ++m_failed;
        RowFailed(*row, buf);
        ScaleEnded();
        return;
    }
    default:
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// CCommProgressModel

void CCommProgressModel::Cancel()
{
    // The owner is told while the model is still open; only then are further reports shut out.
    if (m_notify)
        m_notify(0);
    m_closed = true;
    ++m_revision;
}

void CCommProgressModel::OnProgress(int mode, const CommStatusRecord& r)
{
    if (m_closed)
        return;
    ++m_revision;
    const int code = r.nCode;
    switch (mode) {
    case COMM_PROGRESS_UPLOAD:
        // Ends the upload as a done report does, with a full bar and the End button, but with its
        // own status text.
        if (code == COMM_CODE_DATA_FULL) {
            m_status = "[ Data Full! ]";
            m_bar = 100;
            m_button = "End";
        } else if (code == COMM_CODE_START) {
            m_count = 0;
            m_counter = "0";
            m_status = "[ Uploading . . . ]";
            m_estimate = 500;
            m_bar = 0;
            m_button = "Cancel";
        } else if (code == COMM_CODE_DONE) {
            m_status = "[ Upload Complete! ]";
            m_bar = 100;
            m_button = "End";
        } else if (code == COMM_CODE_STEP) {
            ++m_count;
            m_counter = std::to_string(m_count);
            while (m_count * 100 > m_estimate * 70)
                ++m_estimate;
            m_bar = std::min(100, m_count * 100 / m_estimate);
            m_button = "Cancel";
        }
        return;
    case COMM_PROGRESS_DOWNLOAD:
    case COMM_PROGRESS_DELETE: {
        const bool del = mode == COMM_PROGRESS_DELETE;
        if (code == COMM_CODE_START) {
            m_total = r.nValue;
            // Counting starts at 1, so with 20 items the first step report shows "2/20".
            m_count = 1;
            m_status = del ? "[ Delete . . . ]" : "[ Downloading . . . ]";
            m_counter = "1/" + std::to_string(m_total);
            m_button = "Cancel";
        } else if (code == COMM_CODE_DONE) {
            m_status = del ? "[ Delete Complete! ]" : "[ Download Complete! ]";
            m_bar = 100;
            m_button = "End";
        } else if (code == COMM_CODE_STEP) {
            ++m_count;
            m_counter = std::to_string(m_count) + "/" + std::to_string(m_total);
            // A delete moves the bar by its own count, a download by the report's nValue: 10 of 40
            // gives 25. Without a total the bar stays at 0.
            const int value = del ? m_count : r.nValue;
            m_bar = m_total > 0 ? std::min(100, value * 100 / m_total) : 0;
            m_button = "Cancel";
        }
        return;
    }
    case COMM_PROGRESS_PERCENT:
        if (code == COMM_CODE_START) {
            m_status = m_titleText;
            m_total = r.nValue;
            m_bar = 0;
        } else if (code == COMM_CODE_DONE) {
            m_status = m_titleText;
            m_bar = 100;
            // Only percent work sets this; uploads, downloads and deletes leave it alone and wait
            // for the End button.
            m_closesItself = true;
        } else if (code == COMM_CODE_STEP) {
            // nValue is already a percentage here, so the total plays no part in the bar.
            m_bar = std::clamp(r.nValue, 0, 100);
        }
        return;
    default:
        return;
    }
}
