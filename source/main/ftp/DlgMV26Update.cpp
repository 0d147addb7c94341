/*
 * Copies a chosen folder tree to one scale on a worker thread and turns the worker's posted
 * reports into counts and end messages. OnBrowse picks and counts the tree, OnDownload copies the
 * typed inputs and starts Worker, and UploadFolder walks the tree and posts the outcome of its
 * files. Of the members, the worker writes only m_partLeft; the counters and flags change in the
 * dialog's own methods and in OnUpdateStatus. WorkerEnded is the last report of a run: on it the
 * thread is joined and the result shown.
 */
#include "main/ftp/DlgMV26Update.h"

#include "platform/FtpClient.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    bool folder;
};

// The entries of a folder, sorted by name so that the count and the copy walk the same tree in
// the same order. Folders reached through a link are not entered (a link may lead back up).
std::vector<Entry> ListFolder(const std::string& folder)
{
    std::vector<Entry> entries;
    std::error_code ec;
    // An error ends the walk without an exception: what was read so far is still sorted and
    // returned, and a folder that cannot be opened gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // The status is that of the entry itself, so a link to a folder counts as one plain entry.
        const fs::file_status st = it->symlink_status(ec);
        if (ec)
            break;
        entries.push_back({it->path().filename().string(), fs::is_directory(st)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

std::string WithoutTrailingSlash(std::string folder)
{
    // A lone "/" is kept, since the root would otherwise become an empty path; "/upd//" becomes
    // "/upd".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

CDlgMV26Update::CDlgMV26Update()
    : m_target([this](unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) -> std::intptr_t {
          if (msg == WM_FTP_STATUS)
              return OnUpdateStatus(wParam, lParam);
          return 0;
      })
{
}

CDlgMV26Update::~CDlgMV26Update()
{
    // The flag goes up before the join, or the join would wait for the rest of the copy. Joining
    // here, while the members still exist, lets the worker use them to its end.
    m_stop = true;
    Join();
}

void CDlgMV26Update::Changed()
{
    if (m_hooks.changed)
        m_hooks.changed();
}

int CDlgMV26Update::CountFiles(const std::string& folder)
{
    int total = 0;
    for (const Entry& e : ListFolder(folder))
        total += e.folder ? CountFiles(WithoutTrailingSlash(folder) + "/" + e.name) : 1;
    return total;
}

bool CDlgMV26Update::IsAddress(const std::string& text)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4)
        return false;
    if (text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    return a <= 255 && b <= 255 && c <= 255 && d <= 255;
}

void CDlgMV26Update::ShowCount()
{
    char text[64];
    std::snprintf(text, sizeof text, "Update Files: %d/%d", m_nFilesSent, m_nFileTotal);
    m_strCount = text;
}

void CDlgMV26Update::OnBrowse()
{
    if (m_bRunning)
        return;
    const std::string folder = plat::Ui().FolderDialog("Choose the update folder.", "");
    if (folder.empty())
        return;
    m_strUpdateFolder = folder;
    m_nFileTotal = CountFiles(folder);
    m_nFilesSent = 0;
    m_nProgress = 0;
    m_bDownloadEnabled = true;
    ShowCount();
    Changed();
}

void CDlgMV26Update::OnDownload()
{
    if (m_bRunning || m_bClosePending || m_strUpdateFolder.empty())
        return;
    m_nFilesSent = 0;
    // The address control only ever holds an address: anything else is treated as empty.
    if (!IsAddress(m_strAddressText)) {
        if (m_hooks.focusAddress)
            m_hooks.focusAddress();
        return;
    }
    // Assigning to a thread object that is still joinable would end the program, and the worker
    // must be gone before m_partLeft is cleared.
    Join();
    m_strAddress = m_strAddressText;
    m_strUser = m_strUserText;
    m_strPassword = m_strPasswordText;
    m_strRunFolder = m_strUpdateFolder;
    m_nFilesFailed = 0;
    m_nProgress = 0;
    m_bConnectFailed = false;
    m_partLeft.clear();
    ShowCount();
    // Both are set before the thread starts: a stop left over from an earlier close would end the
    // new run at once, and OnUpdateStatus ignores WorkerEnded when no run is marked.
    m_stop = false;
    m_bRunning = true;
    Changed();
    m_worker = std::thread([this] { Worker(); });
}

void CDlgMV26Update::Post(What what, std::intptr_t value)
{
    plat::MessageRouter::Post(m_target.handle(), WM_FTP_STATUS, what, value);
}

bool CDlgMV26Update::ConnectFtp(plat::FtpClient& ftp)
{
    ftp.SetPort(m_options.port);
    ftp.SetConnectTimeoutMs(m_options.connectTimeoutMs);
    ftp.SetResponseTimeoutMs(m_options.responseTimeoutMs);
    // A close gives up a connection attempt and a file being sent.
    ftp.SetStopFlag(&m_stop);
    return ftp.Connect(m_strAddress, m_strUser, m_strPassword);
}

void CDlgMV26Update::CreateRemotePath(plat::FtpClient& ftp, const std::string& path)
{
    // Every level of the path: at each separator not after ':' the part so far, then the whole.
    // Folders that exist already are fine, so the results are not examined.
    std::string part;
    // For "c:\a\b" the first separator is skipped, the second creates "c:\a", and the end creates
    // "c:\a\b".
    for (char c : path) {
        if ((c == '\\' || c == '/') && !part.empty() && part.back() != ':')
            ftp.CreateDirectory(part);
        part += c;
    }
    if (!part.empty())
        ftp.CreateDirectory(part);
}

void CDlgMV26Update::Worker()
{
    bool connected = false;
    {
        plat::FtpClient ftp;
        connected = ConnectFtp(ftp);
        if (connected)
            CreateRemotePath(ftp, "sysupdate");
    }
    if (!connected)
        Post(ConnectFailed, 0);
    else
        UploadFolder("sysupdate", WithoutTrailingSlash(m_strRunFolder));
    // Posted on every path as the worker's last act, because the dialog stays in the running state
    // until it arrives.
    Post(WorkerEnded, m_stop ? 1 : 0);
}

// remoteFolder must exist on the scale already: Worker makes the first one, and each level makes
// its sub-folders before descending into them.
void CDlgMV26Update::UploadFolder(const std::string& remoteFolder, const std::string& localFolder)
{
    if (m_stop)
        return;
    const std::vector<Entry> entries = ListFolder(localFolder);
    std::vector<Entry> folders;
    {
        plat::FtpClient ftp;
        // A connection given up by a stop is not counted as a failure. Otherwise the whole
        // sub-tree is counted, since returning here leaves its sub-folders untried too.
        if (!ConnectFtp(ftp)) {
            // None of this folder's files can be sent: they count as failed.
            if (!m_stop)
                Post(FolderFailed, CountFiles(localFolder));
            return;
        }
        for (const Entry& e : entries) {
            if (m_stop)
                return;
            const std::string remote = remoteFolder + "\\" + e.name;
            if (e.folder) {
                ftp.CreateDirectory(remote); // may exist already
                folders.push_back(e);
                continue;
            }
            const bool ok = ftp.PutFile(localFolder + "/" + e.name, remote);
            // Sent to its own name: what came of a failed file is removed, or named at the end.
            if (!ok && !ftp.RemovePartialFile(remote))
                m_partLeft.push_back(remote);
            if (!ok && m_stop)
                return; // given up by a close: not handled
            Post(ok ? FileSent : FileFailed, 0);
        }
    }
    for (const Entry& e : folders) {
        if (m_stop)
            return;
        UploadFolder(remoteFolder + "\\" + e.name, localFolder + "/" + e.name);
    }
}

std::intptr_t CDlgMV26Update::OnUpdateStatus(std::uintptr_t what, std::intptr_t value)
{
    switch (what) {
    case FileSent:
    case FileFailed:
    case FolderFailed: {
        const int n = what == FolderFailed ? static_cast<int>(value) : 1;
        m_nFilesSent += n;
        if (what != FileSent)
            m_nFilesFailed += n;
        // The total dates from OnBrowse and the folder may have grown since: 12 files handled
        // against 10 counted leave the bar at 10.
        m_nProgress = std::min(m_nFilesSent, m_nFileTotal);
        ShowCount();
        Changed();
        return 0;
    }
    case ConnectFailed:
        m_bConnectFailed = true;
        return 0;
    case WorkerEnded:
        break;
    default:
        return 0;
    }
    if (!m_bRunning)
        return 0;
    // Must come before PartLeftText is used, as the worker may write m_partLeft until it ends.
    Join();
    m_bRunning = false;
    Changed();
    // A pending close comes first, so a stopped run shows this message and none of those below.
    // With 7 files handled and 2 of them failed it says 5 were sent.
    if (m_bClosePending) {
        m_bClosePending = false;
        // What the stopped run did and did not deliver.
        char stopped[128];
        std::snprintf(stopped, sizeof stopped, "Download stopped! %d of %d files were sent.",
                      m_nFilesSent - m_nFilesFailed, m_nFileTotal);
        plat::Ui().MessageBox(stopped + PartLeftText(), kFtpBoxCaption,
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        if (m_hooks.close)
            m_hooks.close();
        return 0;
    }
    // Set only when the run's first connection fails; a folder that cannot be reached later
    // arrives as FolderFailed and is counted below.
    if (m_bConnectFailed) {
        plat::Ui().MessageBox(kConnectFail, kFtpBoxCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return 0;
    }
    if (m_nFilesSent == 0 && m_nFilesFailed == 0)
        return 0; // nothing to send
    if (m_nFilesFailed == 0) {
        m_nProgress = m_nFileTotal;
        Changed();
        plat::Ui().MessageBox(kCompleted, kFtpBoxCaption, plat::MB_OK | plat::MB_ICONINFORMATION);
        return 0;
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "Download failed! %d of %d files were not sent.\n Please download again.", m_nFilesFailed,
                  m_nFilesSent);
    plat::Ui().MessageBox(text + PartLeftText(), kFtpBoxCaption, plat::MB_OK | plat::MB_ICONERROR);
    return 0;
}

std::string CDlgMV26Update::PartLeftText() const
{
    std::string text;
    for (std::size_t i = 0; i < m_partLeft.size(); ++i)
        text += (i ? ", " : "\nA partial file may remain on the scale: ") + m_partLeft[i];
    return text;
}

// Returns true when the window may close at once. During a run it only asks for the stop, and
// OnUpdateStatus calls the close hook when WorkerEnded arrives.
bool CDlgMV26Update::OnClose()
{
    if (!m_bRunning) {
        Join();
        return true;
    }
    m_stop = true;
    m_bClosePending = true;
    Changed();
    return false;
}

void CDlgMV26Update::Join()
{
    if (m_worker.joinable())
        m_worker.join();
}
