#pragma once
// Starting programs with an argument vector (posix_spawn; never through a shell, so spaces and
// quotes in arguments reach the program unchanged), optionally waiting for their exit status.
// The program gets the caller's stdin, stdout and stderr and no other open descriptor.
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace plat {

struct SpawnOptions {
    std::string workingFolder; // empty: the caller's
    std::vector<std::pair<std::string, std::string>>
        env; // added to (or replacing in) the caller's environment
    // An open program file to run in place of looking argv[0] up again (-1: argv[0] is looked up):
    // the file that was checked is the one started, whatever stands at its name meanwhile. argv[0]
    // is still what the program is told its name is. The program finds it open as descriptor 3.
    int programFd = -1;
};

struct ExitStatus {
    bool exited = false; // ended normally with `code`
    int code = -1;
    int signal = 0; // the signal that ended it, when it did not exit normally
    bool Success() const { return exited && code == 0; }
};

class Process {
public:
    Process() = default;
    ~Process(); // a program still running is not waited for; it is reaped in the background
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;

    // argv[0] is the program: a path, or a name looked up in PATH. False with Error() when it
    // could not be started.
    bool Start(const std::vector<std::string>& argv, const SpawnOptions& options = {});
    bool IsStarted() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    const std::string& Error() const { return m_error; }
    // The system's error number of the last failed Start (0 when it started, or failed before
    // the system was asked).
    int ErrorNumber() const { return m_errno; }

    // Waits for the program to end.
    ExitStatus Wait();
    // Waits for the program to end without reaping it: until Wait (or TryWait) its process id stays
    // its own, so a signal sent to that id meanwhile reaches no other program. False when there is
    // no program to wait for.
    bool WaitEnded();
    // Asks the program with this process id to end (SIGTERM), or ends it (`force`: SIGKILL). Only for
    // a program of ours that has not been reaped (see WaitEnded). False when the system refused.
    static bool Terminate(pid_t pid, bool force = false);
    // True (and `status` set) once it has ended; does not block.
    bool TryWait(ExitStatus& status);
    // Lets the program run on; it is reaped in the background when it ends.
    void Detach();

    // Start + Wait. A program that could not be started gives exited = false, code -1.
    static ExitStatus Run(const std::vector<std::string>& argv, const SpawnOptions& options = {},
                          std::string* error = nullptr);

private:
    pid_t m_pid = -1;
    std::string m_error;
    int m_errno = 0;
};

} // namespace plat
