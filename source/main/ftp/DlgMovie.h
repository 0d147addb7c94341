#pragma once
// CDlgMovie: the "Movie Download" dialog's core (no wx). Sends one movie file to every checked
// scale by FTP, into the scale's folder "movie", one worker thread per scale so that all scales
// are served at once. Each worker reports its state with WM_FTP_STATUS (wParam the state, lParam
// the job index), posted to the dialog's message target; the row texts, the "n/m" count and the
// activity animation change only on the user-interface thread.
//
// A batch owns its workers: while it runs, Download is disabled (no second batch over the first);
// closing the dialog stops the batch (a connection attempt or a file being sent is given up within
// about a second), says how many scales received the movie, and closes once every worker has
// ended; the destructor stops and joins whatever still runs. A scale that stops taking the file
// fails after the response time-out. The movie is sent under its own name; after a failed transfer
// what the scale kept of it is removed (on a new connection when the old one is gone).
#include "main/ftp/FtpScaleList.h"
#include "platform/MessageRouter.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CDlgMovie {
public:
    // Worker states (wParam of WM_FTP_STATUS) and their row texts.
    // FailPartLeft: the movie failed and what the scale kept of it could not be removed (the row
    // names the file that may remain).
    enum State { Connecting = 0, Downloading = 1, ConnectFail = 2, Complete = 3, Fail = 4, FailPartLeft = 5 };
    static const char* StateText(int state);

    // What the window shows of the core; it calls the window back after every change.
    struct Hooks {
        std::function<void()> changed; // rows, texts, enabling or the animation changed
        std::function<void()> close;   // a close asked for during a batch may happen now
    };

    CDlgMovie();
    ~CDlgMovie(); // stops and joins the workers
    CDlgMovie(const CDlgMovie&) = delete;
    CDlgMovie& operator=(const CDlgMovie&) = delete;

    Hooks& GetHooks() { return m_hooks; }
    void SetScaleList(const ScaleNetInfo* list, int count) { m_scales.SetScaleList(list, count); }
    void SetFtpLogin(const std::string& user, const std::string& password);
    void SetFtpOptions(const FtpOptions& options) { m_options = options; }
    void SetCaptionFile(const std::string& path) { m_captionFile = path; }

    // Captions, scale list; "Scale is not found!" when the list is empty (the dialog stays open).
    bool OnInitDialog();
    void OnBrowse();
    void OnDownload();
    void OnColumnClickList(int column) { m_scales.OnColumnClick(column); }
    // True when the dialog may close now; otherwise the batch is being stopped and Hooks::close
    // runs when its last worker has ended.
    bool OnClose();
    std::intptr_t OnUpdateStatus(std::uintptr_t state, std::intptr_t job);

    // ---- shown state
    CFtpScaleList& Scales() { return m_scales; }
    const CFtpScaleList& Scales() const { return m_scales; }
    // Captions: label of the file, label of the list, Browse, Download (section [MOVIE]).
    const std::string& Caption(int i) const { return m_captions[static_cast<std::size_t>(i)]; }
    const std::string& MoviePath() const { return m_strMoviePath; }
    const std::string& MovieName() const { return m_strMovieName; }
    bool DownloadEnabled() const { return m_bDownloadEnabled && !Running(); }
    bool BrowseEnabled() const { return !Running(); }
    const std::string& ProgressText() const { return m_strProgress; }
    bool AnimationRunning() const { return m_bAnimating; }
    bool Running() const { return m_nFinished < m_nTotal; }
    int ScaleTotal() const { return m_nTotal; }
    int FinishedCount() const { return m_nFinished; }
    plat::Handle Handle() const { return m_target.handle(); }

private:
    struct Job {
        std::string ip;
        std::string user;
        std::string password;
        std::string moviePath;
        std::string movieName;
    };
    void Worker(int index);
    void Report(int state, int index);
    void StopAndJoin();
    void Changed();

    CFtpScaleList m_scales;
    std::string m_captions[5];
    std::string m_captionFile;
    std::string m_strUser, m_strPassword;
    std::string m_strMoviePath, m_strMovieName;
    std::string m_strProgress = "(0/0)";
    bool m_bDownloadEnabled = false;
    bool m_bAnimating = false;
    bool m_bClosePending = false;
    int m_nTotal = 0;
    int m_nFinished = 0;
    int m_nComplete = 0;                 // scales that took the movie in this batch
    std::vector<std::string> m_partLeft; // scales that may keep a part of it
    FtpOptions m_options;
    Hooks m_hooks;

    std::vector<Job> m_jobs; // read by the workers; replaced only when none runs
    std::vector<std::thread> m_workers;
    std::atomic<bool> m_stop{false};
    plat::MessageTarget m_target;
};
