/*
 * Takes a batch of pictures from selection to result. Browse gathers files, and Download freezes
 * the checked rows and the file list into a run and starts one thread. That thread posts its
 * progress, which OnUpdateStatus turns into row texts, counters and the closing message box. The
 * worker reads the run's copies, the login, the options and the stop flag, and leaves the rows and
 * counters to the message handler. A run counts as over when its RunEnded message is handled, not
 * when the thread's work is done.
 */
#include "main/ftp/DlgPicture.h"

#include "platform/FtpClient.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Ui.h"

#include <cstdio>

namespace {
const char* const kFilter = "jpg files (*.jpg)|*.jpg|";

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Strips white space from the end only; "a.jpg \r" becomes "a.jpg", while leading blanks stay.
std::string TrimTrailing(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                          s.back() == '\v' || s.back() == '\f'))
        s.pop_back();
    return s;
}
} // namespace

CDlgPicture::CDlgPicture()
    : m_target([this](unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) -> std::intptr_t {
          if (msg == WM_FTP_STATUS)
              return OnUpdateStatus(wParam, lParam);
          return 0;
      })
{
}

CDlgPicture::~CDlgPicture()
{
    // The flag goes up before the join, so the worker leaves at its next check instead of sending
    // everything that is left.
    m_stop = true;
    Join();
}

void CDlgPicture::SetFtpLogin(const std::string& user, const std::string& password)
{
    m_strUser = user;
    m_strPassword = password;
}

// The hook is empty while the window is being built and after it has cleared its hooks; calling an
// empty std::function would throw.
void CDlgPicture::Changed()
{
    if (m_hooks.changed)
        m_hooks.changed();
}

bool CDlgPicture::OnInitDialog()
{
    m_captions[0] = FtpCaption(m_captionFile, "PICTURE", "PICTURE_FILE", "Picture file:");
    m_captions[1] = FtpCaption(m_captionFile, "PICTURE", "SCALE_LIST", "Scale List:");
    m_captions[2] = FtpCaption(m_captionFile, "PICTURE", "PICTURE_LIST", "Picture List:");
    m_captions[3] = FtpCaption(m_captionFile, "PICTURE", "BUTTON_BROWE", "Browse...");
    m_captions[4] = FtpCaption(m_captionFile, "PICTURE", "BUTTON_DOWNLOAD", "Download");
    m_scales.InitRows();
    Changed();
    // An empty list only brings this warning; the dialog still opens, and OnBrowse then drops
    // whatever is chosen.
    if (m_scales.RowCount() == 0)
        plat::Ui().MessageBox("Scale is not found!", kFtpBoxCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return true;
}

void CDlgPicture::OnBrowse()
{
    if (m_bRunning)
        return;
    const std::vector<std::string> chosen = plat::Ui().OpenFilesDialog("Open", kFilter, "*.jpg");
    if (chosen.empty() || m_scales.RowCount() < 1)
        return;
    // Stays set from the first successful Browse on; during a run DownloadEnabled masks it with
    // m_bRunning.
    m_bDownloadEnabled = true;
    // The path shown: the file when one was chosen, else the folder of the choice.
    m_strPickedPath = chosen.size() == 1 ? chosen.front() : FolderOf(chosen.front());
    // Each Browse adds to the list.
    for (const std::string& path : chosen)
        m_pictures.push_back({NameOf(path), path});
    Changed();
}

// An empty login folder gives the relative "picture"; "/home" and "/home/" both give
// "/home/picture".
std::string CDlgPicture::PictureFolder(const std::string& loginFolder)
{
    if (loginFolder.empty())
        return "picture";
    if (loginFolder.back() == '/' || loginFolder.back() == '\\')
        return loginFolder + "picture";
    return loginFolder + "/picture";
}

void CDlgPicture::OnDownload()
{
    if (m_bRunning || m_bClosePending)
        return;
    // Must come before the targets are cleared and the thread is assigned: the worker walks
    // m_targets, and assigning to a joinable std::thread terminates the program.
    Join();
    m_targets.clear();
    for (int i = 0; i < m_scales.RowCount(); ++i)
        if (m_scales.GetCheck(i)) {
            m_scales.SetStatus(i, "");
            // The row index is kept because only checked rows become targets: with rows 0 and 2
            // checked, target 1 reports to row 2.
            m_targets.push_back({i, m_scales.Rows()[static_cast<std::size_t>(i)].ip, {}});
        }
    m_runPictures = m_pictures;
    m_nFailed = 0;
    m_nComplete = 0;
    // Reset before the thread starts; a flag left from an earlier stop would end the new run at
    // its first target.
    m_stop = false;
    m_bRunning = true;
    Changed();
    m_worker = std::thread([this] { Worker(); });
}

void CDlgPicture::Post(What what, std::intptr_t value)
{
    plat::MessageRouter::Post(m_target.handle(), WM_FTP_STATUS, what, value);
}

void CDlgPicture::Worker()
{
    // Counted locally and handed over with RunEnded, so the worker shares no counter with the
    // dialog.
    int failed = 0;
    for (Target& t : m_targets) {
        // Scales not reached before a stop get no report: their rows keep the empty status and
        // they are not counted as failed.
        if (m_stop)
            break;
        RowCode code = CodeComplete;
        {
            // The client lives in this inner block, so it is destroyed before the row's result is
            // posted.
            plat::FtpClient ftp;
            ftp.SetPort(m_options.port);
            ftp.SetConnectTimeoutMs(m_options.connectTimeoutMs);
            ftp.SetResponseTimeoutMs(m_options.responseTimeoutMs);
            // A close gives up a connection attempt and a picture being sent.
            ftp.SetStopFlag(&m_stop);
            if (!ftp.Connect(t.ip, m_strUser, m_strPassword)) {
                code = CodeConnectFail;
            } else {
                // Row and code travel in one number, which works while the codes stay below 8: row
                // 3 downloading is 3 * 8 + 1 = 25, read back as 25 / 8 = 3 and 25 % 8 = 1.
                Post(RowState, t.row * 8 + CodeDownloading);
                if (!PutPictures(ftp, t.partLeft))
                    code = t.partLeft.empty() ? CodeFail : CodeFailPartLeft;
            }
        }
        if (code != CodeComplete)
            ++failed;
        Post(RowState, t.row * 8 + code);
    }
    Post(RunEnded, failed);
}

// One failed picture does not end the scale's turn: the rest are still tried, and the result stays
// false.
bool CDlgPicture::PutPictures(plat::FtpClient& ftp, std::vector<std::string>& partLeft)
{
    // The pictures go below the login folder; a scale without that folder takes none.
    if (!ftp.SetCurrentDirectory(PictureFolder(ftp.LoginFolder())))
        return false;
    bool result = true;
    for (const Picture& p : m_runPictures) {
        // A stop between pictures counts as a failure, because this scale did not get the whole
        // list.
        if (m_stop)
            return false;
        const std::string name = TrimTrailing(p.name);
        const std::string folder = FolderOf(p.localPath);
        // The name is joined to its folder here and to the scale's picture folder there: only a
        // plain name, which stays in both.
        const std::string local = folder.empty() ? name : folder + "/" + name;
        // Refused or missing files fail before any transfer, so there is nothing to remove from
        // the scale.
        if (!plat::IsPlainFileName(name) || !plat::FileExists(local)) {
            result = false;
        } else if (!ftp.PutFile(local, name)) {
            result = false;
            if (!ftp.RemovePartialFile(name))
                partLeft.push_back(name);
        }
    }
    return result;
}

// Handles the worker's two reports; the row's final report is posted after its partLeft is filled,
// and m_targets is not resized during a run, so the names can be read here while the worker is at
// a later scale.
std::intptr_t CDlgPicture::OnUpdateStatus(std::uintptr_t what, std::intptr_t value)
{
    if (what == RowState) {
        const int row = static_cast<int>(value / 8);
        switch (value % 8) {
        case CodeDownloading:
            m_scales.SetStatus(row, kDownloading);
            break;
        case CodeComplete:
            m_scales.SetStatus(row, kComplete);
            ++m_nComplete;
            break;
        case CodeFail:
            m_scales.SetStatus(row, kFail);
            break;
        case CodeConnectFail:
            m_scales.SetStatus(row, kConnectFail);
            break;
        case CodeFailPartLeft: {
            std::string text = kFailPartLeft;
            for (const Target& t : m_targets)
                if (t.row == row)
                    for (std::size_t i = 0; i < t.partLeft.size(); ++i)
                        text += (i ? ", " : " ") + t.partLeft[i];
            m_scales.SetStatus(row, text);
            break;
        }
        default:
            m_scales.SetStatus(row, "");
            break;
        }
        Changed();
        return 0;
    }
    // A RunEnded that arrives when no run is marked as going is ignored, so the end is handled
    // once.
    if (what != RunEnded || !m_bRunning)
        return 0;
    // RunEnded is the last thing the worker posts, so this wait is short; after it the targets
    // belong to this side alone.
    Join();
    m_bRunning = false;
    m_nFailed = static_cast<int>(value);
    Changed();
    // A stopped run gets its own message instead of the two ordinary ones. With three checked
    // scales and a stop during the second, it reads "1 of 3".
    if (m_bClosePending) {
        // Stopped by a close: what was and was not delivered.
        m_bClosePending = false;
        char stopped[128];
        std::snprintf(stopped, sizeof stopped, "Download stopped! %d of %d scales received the pictures.",
                      m_nComplete, static_cast<int>(m_targets.size()));
        std::string text = stopped;
        // The rows go with the dialog: the scales that may keep a part of a picture are named here.
        for (const Target& t : m_targets)
            for (std::size_t i = 0; i < t.partLeft.size(); ++i)
                text += (i ? ", " : "\nA partial file may remain on " + t.ip + ": ") + t.partLeft[i];
        plat::Ui().MessageBox(text, kFtpBoxCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        if (m_hooks.close)
            m_hooks.close();
        return 0;
    }
    if (m_nFailed == 0)
        plat::Ui().MessageBox("PLU Picture Download Complete!", kFtpBoxCaption,
                              plat::MB_OK | plat::MB_ICONINFORMATION);
    else
        plat::Ui().MessageBox("Some Scale Failed!\n Please Check PLU Picture.", kFtpBoxCaption,
                              plat::MB_OK | plat::MB_ICONERROR);
    return 0;
}

// True lets the window close now. False means the close is put off: the handling of RunEnded sees
// m_bClosePending and calls the close hook.
bool CDlgPicture::OnClose()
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

// Can be called at any time, also before the first run or twice in a row, since only a joinable
// thread is waited for.
void CDlgPicture::Join()
{
    if (m_worker.joinable())
        m_worker.join();
}
