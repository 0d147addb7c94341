#pragma once
// CDlgPicture: the "Picture" dialog's core (no wx). Sends a list of JPG item pictures to every
// checked scale by FTP, into the folder "picture" below the scale's login folder, one scale after
// the other. The FTP work runs on one worker thread so that the window stays responsive; it
// reports each row's state and the end of the run by WM_FTP_STATUS, posted to the dialog.
//
// Each picture keeps the full local path it was chosen with, so pictures from several Browse
// rounds in different folders are all found. A scale that cannot be connected, whose "picture"
// folder cannot be entered, or that did not take every picture counts as failed. While a run
// goes, Browse and Download are disabled; closing the dialog stops the run (a connection attempt
// or a picture being sent is given up within about a second), says how many scales received the
// pictures, and closes once the worker has ended. A picture is sent under its own name; after a
// failed transfer what the scale kept of it is removed (on a new connection when the old one is
// gone), and when that cannot be done the row names the pictures that may remain.
#include "main/ftp/FtpScaleList.h"
#include "platform/MessageRouter.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace plat {
class FtpClient;
}

class CDlgPicture {
public:
    // Row texts.
    static constexpr const char* kDownloading = "Downloading...";
    static constexpr const char* kComplete = "Complete";
    static constexpr const char* kFail = "Fail";
    // A failed row whose scale may keep a part of a picture, followed by the pictures' names.
    static constexpr const char* kFailPartLeft = "Fail! A partial file may remain:";
    static constexpr const char* kConnectFail = "Connect Fail!";

    struct Picture {
        std::string name;      // shown in the list (the file's name)
        std::string localPath; // the full path it was chosen with
    };

    struct Hooks {
        std::function<void()> changed;
        std::function<void()> close;
    };

    CDlgPicture();
    ~CDlgPicture(); // stops and joins the worker
    CDlgPicture(const CDlgPicture&) = delete;
    CDlgPicture& operator=(const CDlgPicture&) = delete;

    Hooks& GetHooks() { return m_hooks; }
    void SetScaleList(const ScaleNetInfo* list, int count) { m_scales.SetScaleList(list, count); }
    void SetFtpLogin(const std::string& user, const std::string& password);
    void SetFtpOptions(const FtpOptions& options) { m_options = options; }
    void SetCaptionFile(const std::string& path) { m_captionFile = path; }

    bool OnInitDialog();
    void OnBrowse();
    void OnDownload();
    void OnColumnClickList(int column) { m_scales.OnColumnClick(column); }
    bool OnClose();
    std::intptr_t OnUpdateStatus(std::uintptr_t what, std::intptr_t value);

    // The remote folder of the pictures: "picture" below the login folder.
    static std::string PictureFolder(const std::string& loginFolder);

    // ---- shown state
    CFtpScaleList& Scales() { return m_scales; }
    const CFtpScaleList& Scales() const { return m_scales; }
    const std::vector<Picture>& Pictures() const { return m_pictures; }
    // Captions: picture label, scale label, picture-list label, Browse, Download ([PICTURE]).
    const std::string& Caption(int i) const { return m_captions[static_cast<std::size_t>(i)]; }
    const std::string& PickedPath() const { return m_strPickedPath; }
    bool DownloadEnabled() const { return m_bDownloadEnabled && !m_bRunning; }
    bool BrowseEnabled() const { return !m_bRunning; }
    bool Running() const { return m_bRunning; }
    int FailedCount() const { return m_nFailed; }
    plat::Handle Handle() const { return m_target.handle(); }

private:
    enum What : std::uintptr_t { RowState = 1, RunEnded = 2 };
    enum RowCode : std::intptr_t {
        CodeClear = 0,
        CodeDownloading,
        CodeComplete,
        CodeFail,
        CodeConnectFail,
        CodeFailPartLeft
    };
    struct Target {
        int row;
        std::string ip;
        std::vector<std::string> partLeft; // by the worker, before its row's last report
    };
    void Worker();
    // Sends the run's pictures; a picture that failed is removed from the scale again, and when it
    // cannot be, its name goes to `partLeft`.
    bool PutPictures(plat::FtpClient& ftp, std::vector<std::string>& partLeft);
    void Post(What what, std::intptr_t value);
    void Join();
    void Changed();

    CFtpScaleList m_scales;
    std::vector<Picture> m_pictures;
    std::string m_captions[6];
    std::string m_captionFile;
    std::string m_strUser, m_strPassword;
    std::string m_strPickedPath;
    bool m_bDownloadEnabled = false;
    bool m_bRunning = false;
    bool m_bClosePending = false;
    int m_nFailed = 0;
    int m_nComplete = 0; // scales that took every picture in this run
    FtpOptions m_options;
    Hooks m_hooks;

    // The run's copy of what the worker reads.
    std::vector<Target> m_targets;
    std::vector<Picture> m_runPictures;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    plat::MessageTarget m_target;
};
