/*
 * Runs the peers program as a child with two pipes, one to its standard input and one from its
 * standard output, and turns each call into a command line and its answer lines. Start spawns the
 * child and reads the printers' announcements into the endpoints; later calls go through Command,
 * which takes its answer from the same line buffer by ReadLine. No lock guards the pipes or the
 * buffer, so calls must come from one thread at a time.
 */
#include "tests/peers/Px300PeersProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

extern char** environ;

namespace {

// Bounds the start as a whole, the answer to each command and the wait for the child to end.
constexpr auto kAnswerTime = std::chrono::seconds(30); // generous: ASan on two busy cores

} // namespace

Px300PeersProcess::~Px300PeersProcess()
{
    Stop();
}

bool Px300PeersProcess::StartTcp(const std::string& program, const std::vector<std::string>& addresses,
                                 int port)
{
    std::vector<std::string> args = {"--port", std::to_string(port), "--control"};
    args.insert(args.end(), addresses.begin(), addresses.end());
    // The number of addresses tells Start how many announcement lines to wait for.
    return Start(program, args, addresses.size());
}

bool Px300PeersProcess::StartSerial(const std::string& program)
{
    return Start(program, {"--serial", "--control"}, 1);
}

bool Px300PeersProcess::Start(const std::string& program, const std::vector<std::string>& args,
                              std::size_t printers)
{
    // Ends an earlier child and clears its endpoints, so that the wait below counts new printers
    // only.
    Stop();
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of the child, apart from the copies made on 0 and
    // 1 below. A child that inherited the write end of its own input would never see that input
    // end, and Stop relies on that.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed on this side by now, so reading gives end of file once the child
    // is gone.
    m_toChild = in[1];
    m_fromChild = out[0];
    // posix_spawn returns the error number itself. The pid is not stored on this path, so Stop has
    // only the pipes to close.
    if (rc != 0) {
        m_error = program + ": " + std::strerror(rc);
        Stop();
        return false;
    }
    m_pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    while (m_endpoints.size() < printers) {
        std::string line;
        if (!ReadLine(line, deadline)) {
            m_error = "px300-peers did not start";
            Stop();
            return false;
        }
        for (const char* prefix : {"PX300 listening on ", "PX300 on "})
            if (line.rfind(prefix, 0) == 0)
                m_endpoints.push_back(line.substr(std::strlen(prefix)));
    }
    return true;
}

void Px300PeersProcess::Stop()
{
    if (m_toChild >= 0)
        ::close(m_toChild); // the peers end when their input ends
    m_toChild = -1;
    if (m_pid > 0) {
        // Bounded: a peer that does not end by itself within the answer time is ended.
        const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
        int status = 0;
        // With WNOHANG, 0 means the child is still running; any other result ends the loop, and
        // the child is reaped by then.
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            // A poll without descriptors is just a sleep of 20 ms between two looks.
            pollfd none{};
            ::poll(&none, 0, 20);
        }
    }
    m_pid = -1;
    if (m_fromChild >= 0)
        ::close(m_fromChild);
    m_fromChild = -1;
    // Text left over from this child must not be taken for an answer of the next one.
    m_buffer.clear();
    m_endpoints.clear();
}

bool Px300PeersProcess::ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // One read may bring several lines or half a line, so whatever follows the first line end
        // stays buffered for the next call.
        const std::size_t eol = m_buffer.find('\n');
        if (eol != std::string::npos) {
            line = m_buffer.substr(0, eol);
            m_buffer.erase(0, eol + 1);
            return true;
        }
        // The time left is worked out anew in each round, so output arriving in small bits cannot
        // stretch the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_fromChild < 0)
            return false;
        pollfd pfd{m_fromChild, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to give up.
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[1024];
        const ssize_t n = ::read(m_fromChild, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

bool Px300PeersProcess::Command(const std::string& command, std::vector<std::string>& lines)
{
    lines.clear();
    if (m_toChild < 0)
        return false;
    const std::string text = command + "\n";
    if (::write(m_toChild, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    std::string line;
    // Lines are collected until the closing "ok" or "error". A dumped item cannot be mistaken for
    // either: its line starts with "item", and line breaks in its name arrive escaped.
    while (ReadLine(line, deadline)) {
        if (line == "ok")
            return true;
        if (line.rfind("error", 0) == 0) {
            m_error = line;
            return false;
        }
        lines.push_back(line);
    }
    return false;
}

bool Px300PeersProcess::Dump(const std::string& printer, std::vector<Px300PeerItem>& items)
{
    items.clear();
    std::vector<std::string> lines;
    if (!Command("dump " + printer, lines))
        return false;
    for (const std::string& l : lines) {
        std::istringstream in(l);
        std::string word;
        Px300PeerItem item;
        in >> word >> item.dept >> item.plu;
        std::string escaped;
        std::getline(in >> std::ws, escaped);
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            // Skipping the second character matters: a doubled backslash followed by n gives one
            // backslash and a plain n, not a line feed. A single backslash at the very end is kept
            // as it is.
            if (escaped[i] == '\\' && i + 1 < escaped.size()) {
                const char c = escaped[++i];
                item.name += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
            } else {
                item.name += escaped[i];
            }
        }
        items.push_back(item);
    }
    return true;
}

// A negative count is answered with an error line, so the result is false and Error() holds that
// line.
bool Px300PeersProcess::SilentAfter(const std::string& printer, int n)
{
    std::vector<std::string> lines;
    return Command("silent-after " + printer + " " + std::to_string(n), lines);
}

bool Px300PeersProcess::DropAfter(const std::string& printer, int n)
{
    std::vector<std::string> lines;
    return Command("drop-after " + printer + " " + std::to_string(n), lines);
}

bool Px300PeersProcess::Refuse(const std::string& printer)
{
    std::vector<std::string> lines;
    return Command("refuse " + printer, lines);
}

bool Px300PeersProcess::Heal(const std::string& printer)
{
    std::vector<std::string> lines;
    return Command("heal " + printer, lines);
}

bool Px300PeersProcess::Clear(const std::string& printer)
{
    std::vector<std::string> lines;
    return Command("clear " + printer, lines);
}

// Only the server side stops; the simulated printer stays in the child with its items, and a TCP
// printer still has them when switched on again.
bool Px300PeersProcess::SwitchOff(const std::string& printer)
{
    std::vector<std::string> lines;
    return Command("off " + printer, lines);
}

// The serial printer answers this with an error, so the result is false for it.
bool Px300PeersProcess::SwitchOn(const std::string& printer)
{
    std::vector<std::string> lines;
    return Command("on " + printer, lines);
}
