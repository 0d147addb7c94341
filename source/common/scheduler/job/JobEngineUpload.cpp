// Uploader launch and store file exchange: the uploader (Roz.ero of the work folder, else roz.ero;
// never a file another user put or may change there) started on one data file with the job
// engine's command line, the user files fetched from the store's file
// server by FTP with a small status file kept there, and membership in a mapped define list.
//
// The uploader is started with an argument vector, never through a shell, so a shop name, user or
// path with quotes or blanks reaches it as one argument each; the text form of the command line is
// kept for logs and tests only. The engine counts the uploader as running only once it has started.
//
// The status file on the server is replaced, never deleted first: the new one is stored beside it
// under a temporary name and renamed over it, so a failed upload leaves the old one in place.
#include "common/scheduler/job/JobEngine.h"

#include "platform/FaultPoint.h"
#include "platform/FileReplace.h"
#include "platform/FtpClient.h"
#include "platform/LocalFile.h"
#include "platform/Path.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t kCaptionTransferRunning = 116091;
constexpr int32_t kPropOpenLogOnUpload = 301116;
constexpr int32_t kPropStatusFolder = 301183;
constexpr int32_t kPropStatusFileName = 301184;
constexpr int32_t kPropUserFileExtension = 301068;
// The bounds of a store server's files unless Scheduler.cfg ([PP_ASS_NETWORKSET]) says otherwise:
// STORE_FILE_MAX_BYTES, the largest user file fetched; STORE_TRANSFER_DEADLINE_MS, the longest one
// listing or one file may take.
constexpr long long kStoreFileMaxBytes = 256LL << 20;
constexpr long long kStoreTransferDeadlineMs = 10LL * 60 * 1000;
// What a fetched file is named while it arrives: its name and this.
constexpr std::string_view kPartSuffix = ".part";

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StatusKey(int number)
{
    char key[32];
    std::snprintf(key, sizeof key, "FILE_NAME%02d", number);
    return key;
}

} // namespace

int CJobEngine::RunPutDownload(const std::string& path, const std::string& shop, const std::string& user,
                               std::int64_t window, int option, int mode, const std::string& log)
{
    if (!m_pendingScales.empty()) {
        std::string caption;
        if (m_info.GetCaption(kCaptionTransferRunning, std::string(), caption))
            SetStatusText(0, caption);
        return 0;
    }
    if (path.empty() || window == 0 || !plat::FileExists(path))
        return 0;
    Grid(1)->LoadLines(path);
    if (std::getenv("NORVALE_TRACE"))
        std::fprintf(stderr, "\nDownload - %s", path.c_str());
    if (option != 0)
        SetPutO(option);
    SetPutH(window);

    // The program, then each argument after one blank; /H only when given, /L only when not empty,
    // /C always.
    std::string program;
    const int programFd = OpenUploader(program);
    m_putArguments = {program,
                      "/F:" + path,
                      "/S:" + shop,
                      "/U:" + user,
                      "/D:" + std::to_string(mode),
                      "/O:" + std::to_string(option)};
    m_putCommandLine = program + " /F:\"" + path + "\" /S:\"" + shop + "\" /U:\"" + user +
                       "\" /D:" + std::to_string(mode) + " /O:" + std::to_string(option);
    if (m_putH != 0) {
        m_putArguments.push_back("/H:" + std::to_string(m_putH));
        m_putCommandLine += " /H:" + std::to_string(m_putH);
    }
    if (!log.empty()) {
        m_putArguments.push_back("/L:" + log);
        m_putCommandLine += " /L:\"" + log + "\"";
    }
    // Last, the country of the work folder: the scales get the file's texts in its code page.
    const std::string& country = m_info.GetProgramSetting().country;
    m_putArguments.push_back("/C:" + country);
    m_putCommandLine += " /C:" + country;
    if (programFd < 0 || !m_platform.launch) {
        if (programFd >= 0)
            ::close(programFd);
        return 0;
    }
    std::string error;
    const bool started = m_platform.launch(m_putArguments, programFd, error, m_uploaderEnded);
    ::close(programFd);
    if (!started) {
        ReportError("The uploader " + program + " did not start: " + error);
        return 0;
    }
    // Started: from now on the uploader's results are awaited.
    m_info.SetUploaderRunning(1);
    m_putFileName = FileNameOf(path);
    if (m_info.GetPropertyInt(kPropOpenLogOnUpload, 0, 0) != 0)
        OpenLogDb(std::string());
    m_transmitResults.clear();
    m_scaleResults.clear();
    return 1;
}

int CJobEngine::SyncStoreFiles()
{
    const _connectinfo& server = m_info.GetNetworkSetting().fileServer;
    if (server.address.empty())
        return 0;
    if (!m_platform.checkIp ||
        m_platform.checkIp(1, server.address, static_cast<std::uint16_t>(server.port)) < 1)
        return 0;
    std::unique_ptr<plat::FtpClient> ftp = m_platform.ftp ? m_platform.ftp() : nullptr;
    if (!ftp)
        return 0;
    // A store server is bounded: the listing (bytes and names), the size of a fetched file, and a
    // deadline for each listing and each file besides the client's no-progress floor.
    {
        std::string config;
        m_info.MakeFilePath(config, m_info.GetFolderSetting().config, m_info.GetConfigFileName(0),
                            kPathConfig, 1);
        auto setting = [&config](const char* key, long long fallback) {
            const std::string text =
                config.empty() ? std::string()
                               : CSchedulerInfo::GetProfileString(config, "PP_ASS_NETWORKSET", key, "");
            char* end = nullptr;
            const long long value = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
            return value > 0 && end && *end == '\0' ? value : fallback;
        };
        ftp->SetListLimits(plat::FtpClient::kDefaultListBytes, plat::FtpClient::kDefaultListNames);
        ftp->SetMaxFileBytes(static_cast<std::uint64_t>(setting("STORE_FILE_MAX_BYTES", kStoreFileMaxBytes)));
        ftp->SetTransferDeadlineMs(
            static_cast<long>(setting("STORE_TRANSFER_DEADLINE_MS", kStoreTransferDeadlineMs)));
    }
    const bool anonymous = server.password.empty();
    if (!ftp->Connect(server.address, anonymous ? "anonymous" : server.userId,
                      anonymous ? std::string() : server.password)) {
        ReportError(ftp->Error());
        return 0;
    }
    // From here on the connection was made: a step that fails ends the exchange with an error,
    // nothing more is fetched, and the names recorded stay as they were.
    auto stop = [&](const std::string& text) {
        ReportError(text);
        ftp->Close();
        return 1;
    };

    std::vector<std::string> defines;
    const int count = LoadUserFileDefines(defines);
    std::string queue;
    MakeFolderPath(queue, m_info.GetFolderSetting().localFilePath, kPathJobFiles, 1);
    const std::string statusFolder = m_info.GetPropertyString(kPropStatusFolder, 0, 0);
    const std::string statusName = m_info.GetPropertyString(kPropStatusFileName, 0, 0);
    const std::string extension = m_info.GetPropertyString(kPropUserFileExtension, 0, 0);
    if (!statusName.empty() && !plat::IsPlainFileName(statusName))
        return stop("The status file name PP_ITEM_STATUSFILENAME \"" + statusName +
                    "\" is not a plain file name; nothing was fetched");

    // Where the last names taken are kept: on the server (the status folder and the status file's
    // name set), read and written through a copy in the work folder that goes once the exchange
    // is over; else in a file of the work folder itself. Either way they are kept from the first
    // exchange on, so that no file is taken twice.
    const bool serverKeeps = !statusFolder.empty() && !statusName.empty();
    const std::string statusPath =
        m_info.GetWorkDirectory() + "/" + (serverKeeps ? kStoreStatusCopyName : kStoreStatusFileName);
    auto removeCopy = [&] {
        if (serverKeeps) {
            std::remove(statusPath.c_str());
            std::remove((statusPath + ".lock").c_str());
        }
    };
    removeCopy(); // one left by an exchange that was cut short is never read

    // The last name taken of each user file; a user file the status says nothing of takes every
    // file found.
    std::vector<std::string> lastNames(static_cast<std::size_t>(count));
    std::vector<bool> lastKnown(static_cast<std::size_t>(count), false);
    std::vector<std::string> named(static_cast<std::size_t>(count)); // the last files the status names
    bool haveStatus = !serverKeeps && plat::FileExists(statusPath);
    if (!statusFolder.empty() && !ftp->SetCurrentDirectory(statusFolder))
        return stop("The status folder PP_ITEM_STATUSFOLDER \"" + statusFolder +
                    "\" cannot be opened on the file server (" + ftp->Error() + "); nothing was fetched");
    if (serverKeeps) {
        // Whether the server holds a status file is read from the folder's listing: a status file
        // there that cannot be fetched stops the exchange (it would take every file again).
        std::vector<plat::FtpClient::Entry> entries;
        if (!ftp->ListFolder(entries))
            return stop("The status folder \"" + statusFolder + "\" cannot be listed (" + ftp->Error() +
                        "); nothing was fetched");
        haveStatus = std::any_of(entries.begin(), entries.end(), [&](const plat::FtpClient::Entry& e) {
            return !e.folder && e.name == statusName;
        });
        if (haveStatus && !ftp->GetFile(statusName, statusPath)) {
            const std::string error = ftp->Error();
            removeCopy();
            return stop("The status file \"" + statusName + "\" cannot be fetched (" + error +
                        "); nothing was fetched");
        }
    }
    if (haveStatus) {
        const int listed = std::min(
            SchedAtoi(CSchedulerInfo::GetProfileString(statusPath, kStoreSection, "FILE_COUNT", "0")), count);
        for (int i = 1; i <= listed; ++i) {
            std::string name = CSchedulerInfo::GetProfileString(statusPath, kStoreSection, StatusKey(i), "");
            if (!name.empty())
                named[static_cast<std::size_t>(i - 1)] = name;
            if (name.empty()) {
                name = defines[static_cast<std::size_t>(i - 1) * kUserFileFields];
                if (!name.empty() && name.back() == '*')
                    name.pop_back();
            }
            lastNames[static_cast<std::size_t>(i - 1)] = name;
            lastKnown[static_cast<std::size_t>(i - 1)] = true;
        }
    }
    // The work folder's record of the files taken (kStoreStatusFileName): a file's name goes there
    // once the whole file is in the queue folder as "<name>.part", before it is renamed into the
    // queue, so that a run cut short (killed, or its status never written back) neither fetches
    // nor queues a file twice. Where the work folder keeps the status, the record is the status
    // itself; where the server keeps it, the record holds the names the server's status may not
    // have yet, and goes once the server has them.
    const std::string recordPath = m_info.GetWorkDirectory() + "/" + kStoreStatusFileName;
    std::vector<std::string> taken(static_cast<std::size_t>(count)); // what the status is to name
    auto intoQueue = [&](const std::string& file) {
        const std::string target = queue + "/" + file;
        const std::string part = target + std::string(kPartSuffix);
        struct stat st {};
        if (::lstat(part.c_str(), &st) != 0)
            return true; // nothing left to move
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ReportError("The fetched file " + part +
                        " is refused: it is not a plain file of this user's; it is "
                        "left where it is");
            return false;
        }
        // Durable: a file the status counts as taken must not vanish from the queue in a power cut.
        std::string error;
        switch (plat::DurableMove(part, target, &error)) {
        case plat::Durable::Done:
            return true;
        case plat::Durable::NotSynced:
            ReportError("The fetched file is in the queue, but a power cut may undo that: " + error);
            return true;
        case plat::Durable::NotMoved:
            break;
        }
        ReportError("The fetched file " + part + " cannot be renamed into the queue (" + error +
                    "); the next run renames it");
        return false;
    };
    for (int k = 0; k < count; ++k) {
        const std::string recorded =
            plat::FileExists(recordPath)
                ? CSchedulerInfo::GetProfileString(recordPath, kStoreSection, StatusKey(k + 1), "")
                : std::string();
        std::string& last = lastNames[static_cast<std::size_t>(k)];
        if (!recorded.empty() && (!lastKnown[static_cast<std::size_t>(k)] || recorded > last)) {
            last = recorded;
            lastKnown[static_cast<std::size_t>(k)] = true;
            taken[static_cast<std::size_t>(k)] = recorded;
            named[static_cast<std::size_t>(k)] = recorded;
        }
        // The last file taken, whole but not yet in the queue when the run before ended: renamed
        // now, not fetched again.
        const std::string& file = named[static_cast<std::size_t>(k)];
        if (!queue.empty() && !file.empty() && plat::IsPlainFileName(file))
            intoQueue(file);
    }
    auto record = [&](int k, const std::string& file) {
        if (!plat::FileExists(recordPath)) {
            const int fd = plat::CreateFreshFile(recordPath);
            if (fd >= 0)
                ::close(fd);
        }
        return CSchedulerInfo::WriteProfileString(recordPath, kStoreSection, StatusKey(k + 1), file);
    };

    if (!server.path.empty() && !ftp->SetCurrentDirectory(server.path)) {
        const std::string error = ftp->Error();
        removeCopy();
        return stop("The folder of the user files PP_ITEM_FILESERVERPATH \"" + server.path +
                    "\" cannot be opened on the file server (" + error + "); nothing was fetched");
    }

    // The longest file name the queue folder takes.
    const long nameMax = queue.empty() ? -1 : ::pathconf(queue.c_str(), _PC_NAME_MAX);
    const std::size_t longestName = nameMax > 0 ? static_cast<std::size_t>(nameMax) : NAME_MAX;

    std::set<std::string> refused; // listed names that would leave the queue, logged once
    bool failed = false;           // a listing or transfer failed: the names taken so far are kept
    for (int k = 0; !failed && !queue.empty() && k < count; ++k) {
        std::string name = defines[static_cast<std::size_t>(k) * kUserFileFields];
        // A user file without a name takes no file (its pattern would take every one).
        if (name.empty())
            continue;
        std::string pattern;
        if (!extension.empty() && extension[0] == '*') {
            name.erase(std::remove(name.begin(), name.end(), '*'), name.end());
            pattern = name + extension;
        } else {
            pattern = name + "." + extension;
        }
        std::vector<plat::FtpClient::Entry> entries;
        if (!ftp->ListFolder(entries)) {
            ReportError(ftp->Error());
            failed = true;
            break;
        }
        std::vector<std::string> wanted;
        for (const plat::FtpClient::Entry& e : entries) {
            // Only a plain name is joined to the queue folder: the server's listing may name any
            // path ("../Config/...").
            if (!plat::IsPlainFileName(e.name)) {
                if (refused.insert(e.name).second)
                    ReportError("The file server lists \"" + plat::EscapeControls(e.name) +
                                "\", which is not a plain file name: not fetched");
                continue;
            }
            // A name the queue cannot hold while it arrives (as "<name>.part") is refused here,
            // not met as a failed fetch that would end the exchange at every run.
            if (e.name.size() + kPartSuffix.size() > longestName) {
                if (refused.insert(e.name).second)
                    ReportError("The file server lists \"" + plat::EscapeControls(e.name) +
                                "\", which with \"" + std::string(kPartSuffix) +
                                "\" is longer than a file name may be in " + queue + " (" +
                                std::to_string(longestName) + " bytes): not fetched");
                continue;
            }
            if (!e.folder && MatchFilePattern(pattern, e.name) &&
                (!lastKnown[static_cast<std::size_t>(k)] || e.name > lastNames[static_cast<std::size_t>(k)]))
                wanted.push_back(e.name);
        }
        // In name order, stopping at the first that fails: the name noted is then one below which
        // every file was taken, so the next exchange fetches the rest.
        // Each file whole as "<name>.part", then recorded, then renamed into the queue.
        std::sort(wanted.begin(), wanted.end());
        for (const std::string& file : wanted) {
            if (!ftp->GetFile(file, queue + "/" + file, true)) {
                ReportError(ftp->Error());
                failed = true;
                break;
            }
            if (!record(k, file)) {
                std::remove((queue + "/" + file + std::string(kPartSuffix)).c_str());
                ReportError("The record of the files taken " + recordPath + " could not be written: " + file +
                            " was not taken, the next run fetches it");
                failed = true;
                break;
            }
            taken[static_cast<std::size_t>(k)] = file;
            if (!intoQueue(file)) {
                failed = true;
                break;
            }
        }
        if (!ftp->IsConnected())
            break; // cut off (a file past its bounds or deadline): the job ends here
    }

    // The names taken are written back: the status's keys (a user file without a new fetch keeps
    // the entry read), into the work folder's file, or into the copy that replaces the server's.
    const bool anyTaken =
        std::any_of(taken.begin(), taken.end(), [](const std::string& f) { return !f.empty(); });
    if (serverKeeps || anyTaken) {
        // A status begun afresh: its keys go into an empty file made for them.
        if (!plat::FileExists(statusPath)) {
            const int fd = plat::CreateFreshFile(statusPath);
            if (fd >= 0)
                ::close(fd);
        }
        bool written = CSchedulerInfo::WriteProfileString(statusPath, kStoreSection, "ACCESS_DATE",
                                                          Now().Format("%Y-%m-%d %H:%M:%S"));
        written = written && CSchedulerInfo::WriteProfileString(statusPath, kStoreSection, "FILE_COUNT",
                                                                std::to_string(count));
        for (int k = 0; written && k < count; ++k)
            if (!taken[static_cast<std::size_t>(k)].empty())
                written = CSchedulerInfo::WriteProfileString(statusPath, kStoreSection, StatusKey(k + 1),
                                                             taken[static_cast<std::size_t>(k)]);
        if (!written) {
            // Not written whole: the server keeps the old one (a file of the work folder keeps
            // what it had where its write failed), and the next exchange fetches these files
            // again.
            ReportError("The status file " + statusPath + " could not be written");
        } else if (serverKeeps) {
            // Stored beside and renamed over the old one. A server that will not rename over an
            // existing file has the old one removed only once the new one is there in full.
            const std::string temporary = statusName + ".new";
            if (!ftp->IsConnected() || !ftp->SetCurrentDirectory(statusFolder)) {
                ReportError(ftp->Error());
            } else if (!ftp->PutFile(statusPath, temporary)) {
                ReportError(ftp->Error());
                if (ftp->IsConnected())
                    ftp->RemoveFile(temporary);
            } else if (!ftp->RenameFile(temporary, statusName) &&
                       (!ftp->IsConnected() || !ftp->RemoveFile(statusName) ||
                        !ftp->RenameFile(temporary, statusName))) {
                ReportError(ftp->Error());
            } else {
                // The server's status names every file taken: the work folder's record has done.
                std::remove(recordPath.c_str());
                std::remove((recordPath + ".lock").c_str());
            }
        }
    }
    removeCopy();
    ftp->Close();
    if (m_platform.wait)
        m_platform.wait(1000);
    return 1;
}

int CJobEngine::OpenUploader(std::string& program) const
{
    const std::string folder = m_info.GetWorkDirectory();
    program.clear();
    for (const char* name : {kUploaderName, kUploaderLowerName}) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        std::string refusal;
        const int fd = plat::OpenTrustedProgram(path, &refusal);
        if (fd >= 0) {
            program = path;
            return fd;
        }
        ReportError("The uploader " + refusal);
    }
    program = folder + "/" + kUploaderName;
    return -1;
}

bool CJobEngine::MappedDefineContains(int32_t key, int32_t number) const
{
    if (key < 1)
        return false;
    const int32_t id = m_info.GetDefineTable().FindUf(key);
    _recordhead* define = nullptr;
    if (id == 0 || !m_info.GetDefineItem(id, std::string(), define) || define->kind != "UF")
        return false;
    const std::vector<int32_t>& seconds = static_cast<const _define_uf*>(define)->array2;
    return std::find(seconds.begin(), seconds.end(), number) != seconds.end();
}
