/*
 * Runs an FTP server script as a child process on a loopback address. Start prepares folders and
 * arguments, spawns the child and waits until it reports its port on standard output. The object
 * then owns the process and the write end of its standard input until Stop, which the destructor
 * and a move assignment also call. FtpPeerGroup starts several such peers that share one port
 * number on their own addresses.
 */
#include "tests/peers/FtpPeer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifndef NV_PEER_PYTHON
#define NV_PEER_PYTHON "/usr/bin/python3"
#endif
#ifndef NV_FTP_PEER_SCRIPT
#error "NV_FTP_PEER_SCRIPT names tests/peers/FtpPeer.py"
#endif

namespace {

constexpr int kStartLimitMs = 60000; // python's start-up on a busy sanitizer run

// Resetting to -1 makes a second call harmless, so Stop can run on a peer that never started or
// has already stopped.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

FtpPeer::~FtpPeer()
{
    Stop();
}

FtpPeer::FtpPeer(FtpPeer&& other) noexcept
    : m_options(std::move(other.m_options)), m_pid(other.m_pid), m_stdinFd(other.m_stdinFd),
      m_port(other.m_port), m_error(std::move(other.m_error))
{
    // The source gives up the child; otherwise its destructor would end the process that now
    // belongs to this object.
    other.m_pid = -1;
    other.m_stdinFd = -1;
}

FtpPeer& FtpPeer::operator=(FtpPeer&& other) noexcept
{
    if (this != &other) {
        // Ends the current child before its id is overwritten, after which nothing could stop or
        // reap it.
        Stop();
        m_options = std::move(other.m_options);
        m_pid = other.m_pid;
        m_stdinFd = other.m_stdinFd;
        m_port = other.m_port;
        m_error = std::move(other.m_error);
        other.m_pid = -1;
        other.m_stdinFd = -1;
    }
    return *this;
}

bool FtpPeer::Start(const FtpPeerOptions& options)
{
    Stop();
    m_options = options;
    m_error.clear();
    m_port = 0;
    if (m_options.host.rfind("127.", 0) != 0) {
        m_error = "only loopback addresses are served";
        return false;
    }
    std::vector<std::string> argv = {NV_PEER_PYTHON, NV_FTP_PEER_SCRIPT, "--host",
                                     m_options.host, "--port",           std::to_string(m_options.port)};
    if (m_options.silent) {
        argv.push_back("--silent");
    } else {
        if (m_options.root.empty()) {
            m_error = "no root folder";
            return false;
        }
        std::error_code ec;
        std::filesystem::create_directories(m_options.root, ec);
        for (const std::string& f : m_options.folders)
            std::filesystem::create_directories(std::filesystem::path(m_options.root) / f, ec);
        std::vector<FtpPeerUser> users = m_options.users;
        if (users.empty())
            users.push_back(DefaultUser());
        for (const FtpPeerUser& u : users) {
            std::filesystem::create_directories(std::filesystem::path(m_options.root) / u.home, ec);
            // relative_path removes a leading slash. Joining an absolute path would replace the
            // left side, so a start of "/in" would land outside the root folder.
            if (!u.start.empty())
                std::filesystem::create_directories(std::filesystem::path(m_options.root) / u.home /
                                                        std::filesystem::path(u.start).relative_path(),
                                                    ec);
            argv.insert(argv.end(), {"--user", u.name + ":" + u.password + ":" + u.home + ":" + u.start});
        }
        argv.insert(argv.end(), {"--root", m_options.root});
        // Negative means not set for this and the other numeric limits; 0 is a real value and is
        // passed on.
        if (m_options.maxLogins >= 0)
            argv.insert(argv.end(), {"--max-logins", std::to_string(m_options.maxLogins)});
        if (!m_options.logFile.empty())
            argv.insert(argv.end(), {"--log", m_options.logFile});
        if (m_options.backslashFolders)
            argv.push_back("--backslash-folders");
        if (m_options.dropRetrAfter >= 0)
            argv.insert(argv.end(), {"--drop-retr-after", std::to_string(m_options.dropRetrAfter)});
        if (m_options.stallStor)
            argv.push_back("--stall-stor");
        if (m_options.breakStorAfter >= 0)
            argv.insert(argv.end(), {"--break-stor-after", std::to_string(m_options.breakStorAfter)});
        if (m_options.breakStorEndsServer)
            argv.push_back("--break-stor-ends-server");
        if (m_options.noMlsd)
            argv.push_back("--no-mlsd");
        if (!m_options.thief.empty())
            argv.insert(argv.end(), {"--thief", m_options.thief});
        for (const std::string& name : m_options.listExtra)
            argv.insert(argv.end(), {"--list-extra", name});
    }

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // Close-on-exec keeps these ends out of other child processes, where a stray copy of a write
    // end would hold back the end of file. The dup2 actions below give the child its own copies
    // without that flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        CloseFd(in[0]);
        CloseFd(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Descriptor 2 stays open, so the child's error messages appear in the test's output.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which must not change until the spawn is done.
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    CloseFd(in[0]);
    // With this copy still open, the read below would never see end of file if the child died
    // early, and the wait would run to its limit.
    CloseFd(out[1]);
    if (rc != 0) {
        m_error = std::string("cannot start ") + NV_PEER_PYTHON + ": " + std::strerror(rc);
        CloseFd(in[1]);
        CloseFd(out[0]);
        return false;
    }
    // Stored before the wait, so that Stop can end and reap the child if the wait fails.
    m_pid = pid;
    m_stdinFd = in[1];

    // The first line is "PORT <n>".
    std::string line;
    bool done = false;
    while (!done) {
        pollfd p{out[0], POLLIN, 0};
        // The limit applies to each wait, so it starts again after a partial line or an
        // interrupting signal.
        const int n = ::poll(&p, 1, kStartLimitMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = "the FTP peer did not start in time";
            break;
        }
        char buffer[256];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            m_error = "the FTP peer ended before it listened (see its messages above)";
            break;
        }
        line.append(buffer, static_cast<std::size_t>(got));
        done = line.find('\n') != std::string::npos;
    }
    CloseFd(out[0]);
    if (done && line.rfind("PORT ", 0) == 0) {
        // Skips the five characters of "PORT "; for "PORT 2121" strtol reads 2121 and stops at the
        // line end.
        const long port = std::strtol(line.c_str() + 5, nullptr, 10);
        if (port > 0 && port < 65536) {
            m_port = static_cast<uint16_t>(port);
            return true;
        }
    }
    // Keeps the message of a timeout or an early end; only an unexpected first line arrives here
    // without one.
    if (m_error.empty())
        m_error = "the FTP peer said \"" + line + "\"";
    Stop();
    return false;
}

void FtpPeer::Stop()
{
    CloseFd(m_stdinFd);
    // The check matters: kill with -1 would signal every process this one may signal, and 0 its
    // whole process group.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM); // our own child, by its id
        int status = 0;
        // Waits without a limit until the child has ended and is reaped, trying again when a
        // signal interrupts.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
}

bool FtpPeerGroup::Start(std::vector<FtpPeerOptions> options)
{
    Stop();
    m_error.clear();
    // The first peer asks for port 0 and the rest must get the port it reports. If one of them
    // can't start, all are stopped and a new round begins, at most eight in total. Ports set by
    // the caller are overwritten.
    for (int attempt = 0; attempt < 8; ++attempt) {
        m_peers.clear();
        m_port = 0;
        bool ok = true;
        for (FtpPeerOptions& o : options) {
            o.port = m_port;
            FtpPeer peer;
            if (!peer.Start(o)) {
                m_error = o.host + ": " + peer.Error();
                ok = false;
                break;
            }
            m_port = peer.Port();
            m_peers.push_back(std::move(peer));
        }
        if (ok)
            return true;
    }
    Stop();
    return false;
}

void FtpPeerGroup::Stop()
{
    // Each peer's destructor stops its child and waits for it, so none is left running on return.
    m_peers.clear();
}
