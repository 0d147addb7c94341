/*
 * Plays a small FTP server on one background thread: Serve takes one client at a time, Session
 * reads its commands and sends the replies, and Transfer connects back to the address from PORT to
 * send a listing or a file. Start binds the listener and launches the thread, and Stop sets
 * m_stop, which the loops look at between short waits, and joins it. Both kinds of connection send
 * through SendAll, which also counts the bytes. The command list is shared with the test's thread
 * under m_mutex, while the stop flag and the byte count are atomics.
 */
#include "tests/peers/HostileFtpPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The longest a poll or a blocked data send waits before m_stop is looked at again, so it bounds
// how long Stop waits for those.
constexpr int kPollMs = 20;

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace

HostileFtpPeer::HostileFtpPeer(Options options) : m_options(std::move(options))
{
}

HostileFtpPeer::~HostileFtpPeer()
{
    Stop();
}

bool HostileFtpPeer::Start(const std::string& address)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 || (ntohl(sa.sin_addr.s_addr) >> 24) != 127)
        return false;
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return false;
    const int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t size = sizeof sa;
    // sin_port is still 0 here, so bind lets the system choose a port, and getsockname then writes
    // the chosen one into sa for Port().
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(m_listener, 4) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&sa), &size) != 0) {
        close(m_listener);
        m_listener = -1;
        return false;
    }
    m_address = address;
    m_port = ntohs(sa.sin_port);
    // Cleared before the thread starts, or Serve would end at once after an earlier Stop.
    // m_address and m_port are also set by now, because the thread reads m_address without a lock.
    m_stop = false;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void HostileFtpPeer::Stop()
{
    // The thread is joined before the listener is closed, since Serve may still be polling that
    // descriptor. Without a running thread or listener both steps are skipped, so the destructor
    // can follow an explicit Stop.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        close(m_listener);
    m_listener = -1;
}

std::vector<std::string> HostileFtpPeer::Commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

void HostileFtpPeer::Serve()
{
    while (!m_stop) {
        pollfd p{m_listener, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0)
            continue;
        const int control = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (control < 0)
            continue;
        // The session runs on this same thread, so a second client waits in the listen queue until
        // the first has gone.
        Session(control);
        close(control);
    }
}

bool HostileFtpPeer::SendAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        if (m_stop)
            return false;
        // MSG_NOSIGNAL turns a write to a client that has gone into an error return; otherwise
        // SIGPIPE would end the whole test process.
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue; // the send time-out: look at the stop flag again
        if (n <= 0)
            return false;
        // send may take only part of the bytes, so the rest goes round again, and BytesSent()
        // counts what was really taken, even when a later send fails.
        bytes += n;
        size -= static_cast<std::size_t>(n);
        m_sent += static_cast<std::uint64_t>(n);
    }
    return true;
}

void HostileFtpPeer::Transfer(int data, Send how, const std::string& whole)
{
    // A client that stops reading would block send for good. With this limit of 20 ms (20 * 1000
    // microseconds) SendAll gets EAGAIN and can see the stop flag.
    const timeval timeout{0, kPollMs * 1000};
    setsockopt(data, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    switch (how) {
    case Send::Whole:
        SendAll(data, whole.data(), whole.size());
        break;
    case Send::Endless: {
        // A listing that never ends is names without end; a file, bytes without end.
        std::string chunk;
        for (unsigned long n = 0; !m_stop; ++n) {
            chunk.clear();
            // A semicolon marks a listing, as Session puts MLSD facts into the text of each
            // listing that is not sent whole, and file content is only 'x'.
            if (!whole.empty() && whole.find(';') != std::string::npos) {
                for (int i = 0; i < 512; ++i) {
                    char line[64];
                    // The number runs on over the chunks, so names do not repeat from one to the
                    // next: n = 1 and i = 3 give F000000515.TXT.
                    std::snprintf(line, sizeof line, "type=file;size=1; F%09lu.TXT\r\n", n * 512 + i);
                    chunk += line;
                }
            } else {
                chunk.assign(64 * 1024, 'x');
            }
            if (!SendAll(data, chunk.data(), chunk.size()))
                break;
        }
        break;
    }
    case Send::Drip:
        for (std::size_t i = 0; !m_stop; ++i) {
            // The text starts over when its end is reached, so the transfer has no natural end.
            const char byte = whole.empty() ? 'x' : whole[i % whole.size()];
            if (!SendAll(data, &byte, 1))
                break;
            // The gap is slept in steps of 5 ms, so that a long dripGap does not hold up Stop.
            for (auto waited = std::chrono::milliseconds(0); waited < m_options.dripGap && !m_stop;
                 waited += std::chrono::milliseconds(5))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        break;
    }
}

void HostileFtpPeer::Session(int control)
{
    auto reply = [&](const std::string& text) { SendAll(control, text.data(), text.size()); };
    reply("220 ready\r\n");
    sockaddr_in dataAddress{};
    bool haveData = false;
    std::string buffer;
    while (!m_stop) {
        pollfd p{control, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0)
            continue;
        char bytes[512];
        const ssize_t n = recv(control, bytes, sizeof bytes, 0);
        if (n <= 0)
            return;
        buffer.append(bytes, static_cast<std::size_t>(n));
        // One recv can bring several commands or part of one. Each complete line is taken off the
        // front, and an unfinished one stays in the buffer for the next recv.
        for (std::size_t end; (end = buffer.find("\r\n")) != std::string::npos;) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            const std::size_t space = line.find(' ');
            // Without a space, substr(0, npos) is the whole line, so a bare "QUIT" works as a verb
            // with an empty argument.
            const std::string verb = Upper(line.substr(0, space));
            const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // The verb is in upper case already, so a password sent with "pass" is masked too.
                m_commands.push_back(verb == "PASS" ? "PASS ****" : line);
            }
            if (verb == "USER") {
                reply("331 password please\r\n");
            } else if (verb == "PASS") {
                reply("230 logged in\r\n");
            } else if (verb == "PWD") {
                reply("257 \"/\" is the folder\r\n");
            } else if (verb == "CWD" || verb == "TYPE") {
                reply(verb == "CWD" ? "250 ok\r\n" : "200 ok\r\n");
            } else if (verb == "PORT") {
                unsigned a, b, c, d, p1, p2;
                if (std::sscanf(argument.c_str(), "%u,%u,%u,%u,%u,%u", &a, &b, &c, &d, &p1, &p2) != 6) {
                    reply("501 bad PORT\r\n");
                    continue;
                }
                dataAddress = {};
                dataAddress.sin_family = AF_INET;
                dataAddress.sin_addr.s_addr = htonl((a << 24) | (b << 16) | (c << 8) | d);
                dataAddress.sin_port = htons(static_cast<uint16_t>((p1 << 8) | p2));
                haveData = true;
                reply("200 PORT ok\r\n");
            } else if (verb == "SIZE") {
                if (m_options.file == Send::Whole)
                    reply("213 " + std::to_string(m_options.fileBytes) + "\r\n");
                else
                    reply("502 no SIZE here\r\n"); // the client then reads to the end
            } else if (verb == "MLSD" || verb == "NLST" || verb == "RETR") {
                if (!haveData) {
                    reply("425 no PORT\r\n");
                    continue;
                }
                // Each PORT serves one transfer; the next listing or file needs a new one, or it
                // gets the 425 above.
                haveData = false;
                std::string whole;
                Send how = m_options.file;
                if (verb == "RETR") {
                    whole.assign(m_options.fileBytes, 'x');
                } else {
                    how = m_options.listing;
                    // For ITEM01.TXT, MLSD gives "type=file;size=1; ITEM01.TXT" and NLST the bare
                    // name, each ended by CRLF.
                    for (const std::string& name : m_options.names)
                        whole += (verb == "MLSD" ? "type=file;size=1; " : "") + name + "\r\n";
                    // An NLST text or an empty list of names has no semicolon, and Transfer would
                    // take it for a file. This text makes an endless one a listing, and a dripped
                    // one repeats it without ever ending a line.
                    if (how != Send::Whole && whole.find(';') == std::string::npos)
                        whole = "type=file;size=1; ";
                }
                reply("150 here it comes\r\n");
                // From the server's own address, as a client in active mode takes only that.
                const int data = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in own{};
                own.sin_family = AF_INET;
                inet_pton(AF_INET, m_address.c_str(), &own.sin_addr);
                // The port in own is 0, so the system picks the local port and only the address is
                // fixed.
                if (data >= 0)
                    bind(data, reinterpret_cast<sockaddr*>(&own), sizeof own);
                if (data < 0 ||
                    connect(data, reinterpret_cast<sockaddr*>(&dataAddress), sizeof dataAddress) != 0) {
                    if (data >= 0)
                        close(data);
                    reply("425 cannot open the data connection\r\n");
                    continue;
                }
                Transfer(data, how, whole);
                close(data);
                // Endless and Drip stop only when the client goes or the peer stops, so they are
                // never reported as complete.
                reply(how == Send::Whole ? "226 done\r\n" : "426 ended\r\n");
            } else if (verb == "QUIT") {
                reply("221 bye\r\n");
                return;
            } else {
                reply("502 not here\r\n");
            }
        }
    }
}
