/*
 * Starts a program through posix_spawn and follows it by its process id until it is reaped. Start
 * prepares arguments, environment, descriptors and signal state, then stores the id in m_pid; a
 * positive m_pid means this object still has a child to reap. Wait and TryWait reap it and set
 * m_pid to -1, while WaitEnded leaves it in place, so Wait or TryWait must still follow.
 * Destruction, move assignment and a new Start hand a child still held to Detach, whose background
 * thread reaps it so that it does not stay a zombie.
 */
#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace plat {

namespace {
// Exit code 3 gives exited = true, code 3; an end by SIGKILL leaves exited false and code -1 and
// sets signal to 9.
ExitStatus Decode(int raw)
{
    ExitStatus s;
    if (WIFEXITED(raw)) {
        s.exited = true;
        s.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        s.signal = WTERMSIG(raw);
    }
    return s;
}

// The thread holds a copy of the id, so the Process may be gone long before the program ends.
void ReapInBackground(pid_t pid)
{
    std::thread([pid] {
        int raw = 0;
        while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}
} // namespace

Process::~Process()
{
    Detach();
}

Process::Process(Process&& other) noexcept : m_pid(other.m_pid), m_error(std::move(other.m_error))
{
    // The id has one owner; otherwise both destructors would wait for the same child.
    other.m_pid = -1;
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        Detach();
        m_pid = other.m_pid;
        m_error = std::move(other.m_error);
        other.m_pid = -1;
    }
    return *this;
}

bool Process::Start(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    Detach();
    m_error.clear();
    m_errno = 0;
    if (argv.empty() || argv[0].empty()) {
        m_error = "No program given";
        return false;
    }

    // The pointers refer to the caller's strings, which outlive the spawn call.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The caller's environment with the options' entries added or replaced.
    std::map<std::string, std::string> overrides(options.env.begin(), options.env.end());
    std::vector<std::string> envText;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        // An entry without '=' is its own key, as find then gives npos and substr takes the whole
        // text.
        std::string key = entry.substr(0, entry.find('='));
        if (!overrides.count(key))
            envText.push_back(entry);
    }
    for (const auto& [key, value] : overrides)
        envText.push_back(key + "=" + value);
    // Pointers are taken only once envText is complete, since a growing vector would move its
    // strings.
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdin, stdout and stderr reach the program: descriptors the caller left inheritable
    // (files, sockets to scales) must not stay open in it.
    // An open program file is run as the file its descriptor names (as fexecve does): it is put at
    // descriptor 3 of the child, kept open over the start (so that a script's interpreter can read
    // it) and started through /proc/self/fd/3.
    const bool openProgram = options.programFd >= 0;
    // File actions run in the order they are added: the copy to descriptor 3 must precede the
    // closing, which would otherwise close a programFd above 3.
    if (openProgram)
        posix_spawn_file_actions_adddup2(&actions, options.programFd, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, openProgram ? 4 : 3);
    // The child changes folder before the program is started, so an argv[0] like "bin/tool" is
    // looked up from the working folder.
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling and an empty signal mask.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const bool search = !openProgram && argv[0].find('/') == std::string::npos;
    const char* program = openProgram ? "/proc/self/fd/3" : argv[0].c_str();
    // Both calls return the error number itself instead of setting errno.
    int rc = search ? posix_spawnp(&pid, program, &actions, &attr, args.data(), envp.data())
                    : posix_spawn(&pid, program, &actions, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_error = "Cannot start " + argv[0] + ": " + std::strerror(rc);
        m_errno = rc;
        return false;
    }
    m_pid = pid;
    return true;
}

ExitStatus Process::Wait()
{
    if (m_pid <= 0)
        return {};
    int raw = 0;
    pid_t r;
    while ((r = waitpid(m_pid, &raw, 0)) < 0 && errno == EINTR) {
    }
    // Cleared even when waitpid failed, so the same id is not waited for twice.
    m_pid = -1;
    if (r < 0)
        return {};
    return Decode(raw);
}

bool Process::WaitEnded()
{
    if (m_pid <= 0)
        return false;
    siginfo_t info{};
    int r;
    // WNOWAIT leaves the ended child unreaped, which keeps its id from being reused.
    while ((r = waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
    }
    return r == 0;
}

bool Process::Terminate(pid_t pid, bool force)
{
    // The test for a positive id matters because kill takes 0 and negative values as process
    // groups.
    return pid > 0 && ::kill(pid, force ? SIGKILL : SIGTERM) == 0;
}

bool Process::TryWait(ExitStatus& status)
{
    if (m_pid <= 0)
        return false;
    int raw = 0;
    pid_t r = waitpid(m_pid, &raw, WNOHANG);
    if (r == 0)
        return false;
    m_pid = -1;
    // A failed waitpid also counts as ended, with a default status, so a polling loop stops.
    status = r < 0 ? ExitStatus{} : Decode(raw);
    return true;
}

void Process::Detach()
{
    if (m_pid > 0)
        ReapInBackground(m_pid);
    m_pid = -1;
}

ExitStatus Process::Run(const std::vector<std::string>& argv, const SpawnOptions& options, std::string* error)
{
    Process p;
    if (!p.Start(argv, options)) {
        if (error)
            *error = p.Error();
        return {};
    }
    return p.Wait();
}

} // namespace plat
