#pragma once
// The transfer progress dialogs without their windows:
//  - CCommStatusModel: the modal status dialog of a scale transfer, with one bar (RS-232, upload) or
//    a list with one row, bar and count per scale; it announces itself to its owner (WM_COMM_NOTIFY
//    10, then the start mode) and tells it when the user ends it (9);
//  - CCommProgressModel: the one-bar window of work inside the editor (percent, upload, download,
//    delete counts).
// The wx views (CommStatusWnd) show a model and forward the button; a view repaints when Revision()
// changes. Texts come from section [PLU_TRANS] of the editor's caption file, with built-in defaults.
#include "common/progress/CommProgressSink.h"

#include <functional>
#include <string>
#include <vector>

// One scale row of the list layout.
struct CommStatusRow {
    std::string ip;
    int scaleNo = 0;
    int done = 0;      // items done (capped at the total)
    int total = 0;     // items
    int bar = 0;       // bar position, 0..total
    std::string count; // the Count column: "%d/%d", "Complete" or the failure text
    bool failed = false;
    bool complete = false; // the scale reported its end
};

// Reads [section] key of the caption file "<root>/config/<cc>/orlenta_<cc>.cap" with the escapes
// \\ \n \r \t, at most 511 bytes; `def` when missing.
std::string ReadOrlentaCaption(const std::string& root, const std::string& country,
                               const std::string& section, const std::string& key, const std::string& def);

class CCommStatusModel : public ICommProgressSink {
public:
    using Notify = std::function<void(int notify, ICommProgressSink* dialog)>;
    enum Layout { kOneBar = 1, kList = 2 };

    void SetOwner(Notify notify) { m_notify = std::move(notify); }
    // The caption lookup (section PLU_TRANS); the defaults when none is set.
    void SetCaptions(std::function<std::string(const std::string& key, const std::string& def)> captions)
    {
        m_captions = std::move(captions);
    }
    void AddScale(const std::string& ip, int scaleNo);
    // A note the dialog shows once under its status when the run has ended (what the run left out).
    void SetEndNote(std::string note)
    {
        m_endNote = std::move(note);
        ++m_revision;
    }
    // The dialog's start: lays itself out for the mode and sends 10 and then the mode to the owner.
    void Start(int mode, int total, int forcedOneBar);
    // The button (Cancel or Exit): 9 to the owner (which stops every scale); the dialog closes. When
    // scales were still running, a message then names each of them with its count.
    void Cancel();

    void OnProgress(int mode, const CommStatusRecord& record) override;
    void ShowMessageOnly(const std::string& text) override;

    // ---- what the view shows
    int GetLayout() const { return m_layout; }
    const std::string& Title() const { return m_title; }
    const std::string& Status() const { return m_status; }
    const std::string& Counter() const { return m_counter; }
    const std::string& Button() const { return m_button; }
    int Bar() const { return m_bar; }
    int BarRange() const { return m_barRange; }
    bool MessageOnly() const { return m_messageOnly; }
    bool IsClosed() const { return m_closed; }
    const std::vector<CommStatusRow>& Rows() const { return m_rows; }
    // Every scale has ended (done or failed), or the one bar shows its end.
    bool HasEnded() const;
    // The end note once the run has ended, else "".
    std::string EndNote() const { return HasEnded() ? m_endNote : std::string(); }
    int DoneScales() const { return m_done; }
    int FailedScales() const { return m_failed; }
    unsigned Revision() const { return m_revision; }

private:
    std::string Caption(const std::string& key, const std::string& def) const;
    CommStatusRow* RowOf(const CommStatusRecord& record);
    void StepOneBar(bool count);
    void StepRow(CommStatusRow& row, int by, int mode);
    void RowFailed(CommStatusRow& row, const std::string& text);
    void ScaleEnded();
    // The scales a Cancel now would cut short, with their counts ("" when none).
    std::string CutShortText() const;
    bool IsUpload(int mode) const { return mode == 0 || mode == 6; }
    bool IsDownload(int mode) const { return mode == 1 || mode == 5; }
    bool IsDeleteAll(int mode) const { return mode == 4 || mode == 8; }

    Notify m_notify;
    std::function<std::string(const std::string&, const std::string&)> m_captions;
    int m_mode = 1;
    int m_layout = kList;
    int m_total = 0;
    int m_estimate = 500;
    int m_step = 0;
    int m_done = 0;
    int m_failed = 0;
    bool m_started = false;
    std::string m_title, m_status, m_counter, m_button, m_endNote;
    int m_bar = 0;
    int m_barRange = 100;
    bool m_messageOnly = false;
    bool m_closed = false;
    bool m_oneBarEnded = false; // the one-bar layout shows its end
    unsigned m_revision = 0;
    std::vector<CommStatusRow> m_rows;
};

class CCommProgressModel : public ICommProgressSink {
public:
    void SetNotify(std::function<void(int)> notify) { m_notify = std::move(notify); }
    void SetTitle(const std::string& title)
    {
        m_titleText = title;
        ++m_revision;
    }
    void OnProgress(int mode, const CommStatusRecord& record) override;
    void ShowMessageOnly(const std::string& text) override
    {
        m_status = text;
        ++m_revision;
    }
    void Cancel(); // 0 to the notify window, then closed

    const std::string& Title() const { return m_titleText; }
    const std::string& Status() const { return m_status; }
    const std::string& Counter() const { return m_counter; }
    const std::string& Button() const { return m_button; }
    int Bar() const { return m_bar; }                // percent
    unsigned Revision() const { return m_revision; } // changes whenever what the window shows changes
    // Percent mode's end: the window closes itself shortly after (the view waits 300 ms).
    bool ClosesItself() const { return m_closesItself; }
    bool IsClosed() const { return m_closed; }

private:
    std::function<void(int)> m_notify;
    std::string m_titleText;
    std::string m_status, m_counter, m_button = "Cancel";
    int m_total = 0;
    int m_count = 0;
    int m_estimate = 500;
    int m_bar = 0;
    bool m_closesItself = false;
    bool m_closed = false;
    unsigned m_revision = 0;
};
