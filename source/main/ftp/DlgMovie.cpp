/*
 * Sends one movie file to the checked scales at the same time, with one thread and one connection
 * per scale. OnBrowse chooses the file, OnDownload turns the checked rows into jobs and starts a
 * Worker for each, and the workers post their states to OnUpdateStatus. There the end states are
 * counted; when the count reaches the number of jobs, the batch is over, the threads are joined
 * and a pending close is carried out. The workers only read the jobs and options, so the stop flag
 * is the one value that changes under them.
 */
#include "main/ftp/DlgMovie.h"

#include "platform/FtpClient.h"
#include "platform/Ui.h"

#include <cstdio>

namespace {
const char* const kFilter = "AVI files (*.avi)|*.avi|All files (*.*)|*.*|";
} // namespace

const char* CDlgMovie::StateText(int state)
{
    switch (state) {
    case Connecting:
        return "Connecting...";
    case Downloading:
        return "Now Downloading...";
    case ConnectFail:
        return "Connect Fail!";
    case Complete:
        return "Complete!";
    case Fail:
        return "Fail!";
    case FailPartLeft:
        return "Fail! A partial file may remain:";
    default:
        return "";
    }
}

CDlgMovie::CDlgMovie()
    : m_target([this](unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) -> std::intptr_t {
          if (msg == WM_FTP_STATUS)
              return OnUpdateStatus(wParam, lParam);
          return 0;
      })
{
}

CDlgMovie::~CDlgMovie()
{
    StopAndJoin();
}

// Takes effect with the next OnDownload, which copies the login into its jobs.
void CDlgMovie::SetFtpLogin(const std::string& user, const std::string& password)
{
    m_strUser = user;
    m_strPassword = password;
}

void CDlgMovie::Changed()
{
    if (m_hooks.changed)
        m_hooks.changed();
}

bool CDlgMovie::OnInitDialog()
{
    m_captions[0] = FtpCaption(m_captionFile, "MOVIE", "MOVIE_FILE", "Movie file:");
    m_captions[1] = FtpCaption(m_captionFile, "MOVIE", "SCALE_LIST", "Scale List:");
    m_captions[2] = FtpCaption(m_captionFile, "MOVIE", "BUTTON_BROWE", "Browse...");
    m_captions[3] = FtpCaption(m_captionFile, "MOVIE", "BUTTON_DOWNLOAD", "Download");
    m_scales.InitRows();
    Changed();
    if (m_scales.RowCount() == 0)
        plat::Ui().MessageBox("Scale is not found!", kFtpBoxCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return true;
}

void CDlgMovie::OnBrowse()
{
    if (Running())
        return;
    const std::string path = plat::Ui().OpenFileDialog("Open", kFilter, "*.avi");
    // Without a row in the list the chosen file is dropped, since there is no scale to receive it.
    if (path.empty() || m_scales.RowCount() < 1)
        return;
    m_bDownloadEnabled = true;
    m_strMoviePath = path;
    // "/video/a.avi" gives "a.avi", which is also the name used on the scale; a path without a
    // slash is taken whole.
    const std::size_t slash = path.find_last_of('/');
    m_strMovieName = slash == std::string::npos ? path : path.substr(slash + 1);
    Changed();
}

void CDlgMovie::OnDownload()
{
    // One batch at a time: the workers of a batch use its jobs until they end.
    if (Running() || m_bClosePending)
        return;
    // Earlier threads must be gone before m_jobs is cleared, because each holds a reference into
    // it.
    StopAndJoin();
    m_nTotal = 0;
    m_nFinished = 0;
    m_nComplete = 0;
    m_partLeft.clear();
    m_jobs.clear();
    for (const CFtpScaleList::Row& row : m_scales.Rows())
        if (row.checked)
            m_jobs.push_back({row.ip, m_strUser, m_strPassword, m_strMoviePath, m_strMovieName});
    if (m_jobs.empty()) {
        plat::Ui().MessageBox("Check the model of scale!", kFtpBoxCaption,
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    // The job list is complete and the total set before the first thread starts: adding jobs later
    // could move those already in use, and Running() compares against this total.
    m_nTotal = static_cast<int>(m_jobs.size());
    m_stop = false;
    for (int i = 0; i < m_nTotal; ++i)
        m_workers.emplace_back([this, i] { Worker(i); });
    m_bAnimating = true;
    Changed();
}

void CDlgMovie::Report(int state, int index)
{
    plat::MessageRouter::Post(m_target.handle(), WM_FTP_STATUS, static_cast<std::uintptr_t>(state), index);
}

void CDlgMovie::Worker(int index)
{
    const Job& job = m_jobs[static_cast<std::size_t>(index)];
    Report(Connecting, index);
    // Each path below leaves exactly one end state here, reported once at the end, because
    // OnUpdateStatus finds the end of the batch by counting these.
    int result = Complete;
    {
        plat::FtpClient ftp;
        ftp.SetPort(m_options.port);
        ftp.SetConnectTimeoutMs(m_options.connectTimeoutMs);
        ftp.SetResponseTimeoutMs(m_options.responseTimeoutMs);
        // A close gives up a connection attempt and a file being sent.
        ftp.SetStopFlag(&m_stop);
        if (!ftp.Connect(job.ip, job.user, job.password)) {
            result = ConnectFail;
        } else {
            Report(Downloading, index);
            if (m_stop || !ftp.SetCurrentDirectory("movie"))
                result = Fail;
            else if (!ftp.PutFile(job.moviePath, job.movieName))
                // The movie goes to its own name: what came of it is removed, or the row says so.
                result = ftp.RemovePartialFile(job.movieName) ? Fail : FailPartLeft;
        }
    } // the connection is closed before the last report, so that joining never waits on it
    Report(result, index);
}

std::intptr_t CDlgMovie::OnUpdateStatus(std::uintptr_t state, std::intptr_t job)
{
    if (job < 0 || job >= static_cast<std::intptr_t>(m_jobs.size()))
        return 0;
    const int s = static_cast<int>(state);
    // Connecting and Downloading change only the row's text; the four end states also count. With
    // 5 scales, the second end state gives "2/5".
    if (s == ConnectFail || s == Complete || s == Fail || s == FailPartLeft)
        ++m_nFinished;
    if (s == Complete)
        ++m_nComplete;
    if (s == FailPartLeft)
        m_partLeft.push_back(m_jobs[static_cast<std::size_t>(job)].ip);
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", m_nFinished, m_nTotal);
    m_strProgress = text;
    const Job& j = m_jobs[static_cast<std::size_t>(job)];
    m_scales.SetStatusOf(j.ip,
                         s == FailPartLeft ? std::string(StateText(s)) + " " + j.movieName : StateText(s));
    // Running() is already false here, so StopAndJoin only joins and does not raise m_stop.
    if (m_nFinished == m_nTotal) {
        m_bAnimating = false;
        StopAndJoin(); // every worker has made its last report
    }
    Changed();
    if (!Running() && m_bClosePending) {
        m_bClosePending = false;
        // What the stopped batch did and did not deliver, before the rows go away.
        char stopped[128];
        std::snprintf(stopped, sizeof stopped, "Download stopped! %d of %d scales received the movie.",
                      m_nComplete, m_nTotal);
        // m_strMovieName still names the file of this batch, because OnBrowse does nothing while
        // one runs.
        std::string text = stopped;
        // The rows go with the dialog: the scales that may keep a part of the movie are named here.
        for (std::size_t i = 0; i < m_partLeft.size(); ++i)
            text += (i ? ", " : "\nA partial " + m_strMovieName + " may remain on ") + m_partLeft[i];
        plat::Ui().MessageBox(text, kFtpBoxCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        if (m_hooks.close)
            m_hooks.close();
    }
    return 0;
}

bool CDlgMovie::OnClose()
{
    if (!Running()) {
        StopAndJoin();
        return true;
    }
    // The workers' connections watch m_stop, and m_bClosePending makes OnUpdateStatus finish the
    // close when the last end state arrives.
    m_stop = true;
    m_bClosePending = true;
    Changed();
    return false;
}

// Also called with no batch running, to collect ended threads; the stop is raised only while end
// states are outstanding. Clearing the list makes a repeated call return at once.
void CDlgMovie::StopAndJoin()
{
    if (m_workers.empty())
        return;
    if (Running())
        m_stop = true;
    for (std::thread& t : m_workers)
        if (t.joinable())
            t.join();
    m_workers.clear();
}
