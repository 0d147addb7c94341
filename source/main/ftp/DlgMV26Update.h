#pragma once
// CDlgMV26Update: the "MV2600 Program Update" dialog's core (no wx). Copies a local folder tree of
// update files by FTP into the folder "sysupdate" of one scale, whose address and login the user
// types. The copy runs on one worker thread; every folder of the tree goes over a connection of
// its own, and remote names are built with backslashes ("sysupdate\fonts\c"), as the scale
// expects. The worker reports each file and its end by WM_FTP_STATUS, posted to the dialog.
//
// The count shows the files handled; a file that could not be sent, and every file of a folder
// that could not be connected, counts as failed, and the run ends with a failure message instead
// of the completion message. A folder's files are sent before its sub-folders, each sub-folder
// over its own connection, so no connection waits idle while a sub-tree is copied. Closing the
// dialog stops the worker (a connection attempt or a file being sent is given up within about a
// second), says how many files were sent, and closes once the worker has ended. Files are sent
// under their own names; after a failed transfer what the scale kept of the file is removed (on a
// new connection when the old one is gone), and when that cannot be done the end message names it.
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

class CDlgMV26Update {
public:
    static constexpr const char* kCompleted = "Download completed! please restart the scale.";
    static constexpr const char* kConnectFail = "Connect Fail!";

    struct Hooks {
        std::function<void()> changed;
        std::function<void()> close;
        std::function<void()> focusAddress; // put the focus on the address control
    };

    CDlgMV26Update();
    ~CDlgMV26Update(); // stops and joins the worker
    CDlgMV26Update(const CDlgMV26Update&) = delete;
    CDlgMV26Update& operator=(const CDlgMV26Update&) = delete;

    Hooks& GetHooks() { return m_hooks; }
    void SetFtpOptions(const FtpOptions& options) { m_options = options; }

    // The controls' texts, as the window has them when Download is pressed.
    void SetAddress(const std::string& address) { m_strAddressText = address; }
    void SetUser(const std::string& user) { m_strUserText = user; }
    void SetPassword(const std::string& password) { m_strPasswordText = password; }

    void OnBrowse();
    void OnDownload();
    bool OnClose();
    std::intptr_t OnUpdateStatus(std::uintptr_t what, std::intptr_t value);

    // The files of a local folder tree (every entry that is not a folder), sub-folders included.
    static int CountFiles(const std::string& folder);
    // True for a dotted IPv4 address ("192.168.0.5").
    static bool IsAddress(const std::string& text);

    // ---- shown state
    const std::string& UpdateFolder() const { return m_strUpdateFolder; }
    const std::string& CountText() const { return m_strCount; }
    bool DownloadEnabled() const { return m_bDownloadEnabled && !m_bRunning; }
    bool BrowseEnabled() const { return !m_bRunning; }
    bool Running() const { return m_bRunning; }
    int FileTotal() const { return m_nFileTotal; }
    int FilesSent() const { return m_nFilesSent; } // handled, failed ones included
    int FilesFailed() const { return m_nFilesFailed; }
    int ProgressRange() const { return m_nFileTotal; }
    int ProgressPos() const { return m_nProgress; }
    plat::Handle Handle() const { return m_target.handle(); }

private:
    enum What : std::uintptr_t {
        FileSent = 1,
        FileFailed = 2,
        FolderFailed = 3,
        ConnectFailed = 4,
        WorkerEnded = 5
    };
    void Worker();
    bool ConnectFtp(plat::FtpClient& ftp);
    static void CreateRemotePath(plat::FtpClient& ftp, const std::string& path);
    void UploadFolder(const std::string& remoteFolder, const std::string& localFolder);
    void Post(What what, std::intptr_t value);
    void ShowCount();
    // "\nA partial file may remain on the scale: <names>", or "" when none may.
    std::string PartLeftText() const;
    void Join();
    void Changed();

    std::string m_strUpdateFolder;
    std::string m_strAddressText, m_strUserText, m_strPasswordText;
    std::string m_strCount = "Update Files: 0/0";
    int m_nFileTotal = 0;
    int m_nFilesSent = 0;
    int m_nFilesFailed = 0;
    int m_nProgress = 0;
    bool m_bDownloadEnabled = false;
    bool m_bRunning = false;
    bool m_bClosePending = false;
    bool m_bConnectFailed = false;
    FtpOptions m_options;
    Hooks m_hooks;

    // The run's copy of what the worker reads.
    std::string m_strAddress, m_strUser, m_strPassword, m_strRunFolder;
    std::thread m_worker;
    std::atomic<bool> m_stop{false}; // stops the worker before its next file
    // Remote names of failed files the scale may keep a part of: written by the worker, read once
    // it has been joined.
    std::vector<std::string> m_partLeft;
    plat::MessageTarget m_target;
};
