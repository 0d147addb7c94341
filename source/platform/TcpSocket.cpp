/*
 * Runs IPv4 TCP clients and a listener, each with one worker thread that waits in poll and reports
 * events to the owner through MessageRouter::Post. Owner and worker share a State: its mutex
 * guards the flags and queued bytes, and the eventfd in wake gets the worker out of poll when the
 * owner changes what it must wait for. The worker only peeks at the socket or flushes queued
 * bytes; reading and accepting happen in the owner's calls, which also re-arm the next message.
 * Connect, Adopt or Listen creates the State, and Close ends the worker.
 */
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

namespace {

// Resolves host (dotted or a name) to an IPv4 address; false when it does not resolve.
bool ResolveIpv4(const std::string& host, std::uint16_t port, sockaddr_in& out)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (host.empty() || host == "0.0.0.0") {
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    if (::inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1)
        return true;
    // Limiting the lookup to AF_INET is what makes the cast of ai_addr to sockaddr_in below valid.
    // The lookup runs on the caller's thread and can block it; a dotted address never gets here.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return false;
    out.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
    return true;
}

// Adds 1 to the eventfd's counter, which makes it readable and so ends the worker's poll. Several
// signals before the next Drain merge into one wake-up, which is enough because the worker reads
// the flags afresh each round.
void Signal(int fd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

// One read sets the counter back to 0; without it poll would keep returning at once. The eventfd
// is non-blocking, so this does not wait even when the counter is already 0.
void Drain(int fd)
{
    std::uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(fd, &v, sizeof v);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TcpClient

struct TcpClient::State {
    std::mutex mutex;
    int fd = -1;
    int wake = -1;
    bool stop = false;
    bool connecting = false;
    bool connected = false;
    bool readArmed = true;      // the received message may be posted
    bool closeNotified = false; // the closed message was posted
    bool sendWaiting = false;   // bytes were kept: post "sent" when they have gone
    std::vector<std::uint8_t> pending;
    std::thread thread;

    // Writes what the socket takes; false on an error. Under the lock.
    bool Flush()
    {
        while (!pending.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE,
            // which by default would end the process. MSG_DONTWAIT matters because the caller
            // holds the mutex.
            const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // A full socket buffer is no error: the rest stays in pending for the next
                // POLLOUT.
                return errno == EAGAIN || errno == EWOULDBLOCK;
            }
            pending.erase(pending.begin(), pending.begin() + n);
        }
        return true;
    }
};

TcpClient::TcpClient(Handle target, std::intptr_t lParam, TcpMessages messages)
    : m_target(target), m_lParam(lParam), m_messages(messages)
{
}

TcpClient::~TcpClient()
{
    Close();
}

// The client takes over fd and closes it in Close. No connect message is posted, as the connection
// is already up; a negative fd gives a client with no State, on which Send returns false and
// Receive -1.
std::unique_ptr<TcpClient> TcpClient::Adopt(int fd, Handle target, std::intptr_t lParam, TcpMessages messages)
{
    auto client = std::make_unique<TcpClient>(target, lParam, messages);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        client->Start(fd, false);
    }
    return client;
}

bool TcpClient::Connect(const std::string& host, std::uint16_t port, int* error)
{
    Close();
    auto fail = [&](int e) {
        if (error)
            *error = e;
        return false;
    };
    sockaddr_in addr;
    if (!ResolveIpv4(host, port, addr))
        return fail(EHOSTUNREACH);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(errno);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 && errno != EINPROGRESS) {
        // Saved first, because close may change errno.
        const int e = errno;
        ::close(fd);
        return fail(e);
    }
    if (error)
        *error = 0;
    Start(fd, rc < 0);
    if (rc == 0) // connected at once (loopback may): tell the owner like any other connect
        MessageRouter::Post(m_target, m_messages.connect, 0, m_lParam);
    return true;
}

void TcpClient::Start(int fd, bool connecting)
{
    auto st = std::make_shared<State>();
    st->fd = fd;
    st->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    st->connecting = connecting;
    st->connected = !connecting;
    m_state = st;
    const Handle target = m_target;
    const std::intptr_t lParam = m_lParam;
    const TcpMessages msg = m_messages;
    // The thread holds its own reference to the State and copies of the target, lParam and message
    // numbers, so it never touches the TcpClient, and the State lasts until the thread ends, even
    // after a detach.
    st->thread = std::thread([st, target, lParam, msg] {
        for (;;) {
            pollfd fds[2] = {{st->wake, POLLIN, 0}, {st->fd, 0, 0}};
            {
                std::lock_guard lock(st->mutex);
                if (st->stop)
                    return;
                if (st->connecting)
                    fds[1].events = POLLOUT;
                else if (st->connected) {
                    if (st->readArmed && !st->closeNotified)
                        fds[1].events |= POLLIN;
                    if (!st->pending.empty())
                        fds[1].events |= POLLOUT;
                }
                // poll reports POLLHUP and POLLERR even when no events are asked for, so a dead
                // connection whose receive message is still unanswered would make this loop spin.
                // A negative fd makes poll skip the entry.
                if (!fds[1].events)
                    fds[1].fd = -1; // nothing to wait for on the socket now
            }
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents)
                Drain(st->wake);
            const short ev = fds[1].revents;
            if (!ev)
                continue;
            std::lock_guard lock(st->mutex);
            if (st->stop)
                return;
            if (st->connecting) {
                int err = 0;
                socklen_t len = sizeof err;
                // A non-blocking connect ends the wait on success and on failure alike; SO_ERROR
                // tells which. A refused connection gives err = ECONNREFUSED, connected stays
                // false, and the worker then waits only on wake until Close.
                if (::getsockopt(st->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
                st->connecting = false;
                st->connected = err == 0;
                MessageRouter::Post(target, msg.connect, static_cast<std::uintptr_t>(err), lParam);
                continue;
            }
            if (!st->connected)
                continue;
            if ((ev & POLLOUT) && !st->pending.empty()) {
                if (!st->Flush()) {
                    st->pending.clear();
                    if (!st->closeNotified) {
                        st->closeNotified = true;
                        MessageRouter::Post(target, msg.close, 0, lParam);
                    }
                    continue;
                }
                // Only a Send that had to keep bytes leads to a sent message, and one message can
                // cover several such Sends.
                if (st->pending.empty() && st->sendWaiting) {
                    st->sendWaiting = false;
                    MessageRouter::Post(target, msg.send, 0, lParam);
                }
            }
            if ((ev & (POLLIN | POLLHUP | POLLERR)) && st->readArmed && !st->closeNotified) {
                // Peeking at one byte tells data from an end without taking anything from the
                // owner. While unread bytes remain the peek gives n > 0, so an orderly close (n ==
                // 0) shows up only after the owner has read them all.
                std::uint8_t probe;
                const ssize_t n = ::recv(st->fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
                if (n > 0) {
                    st->readArmed = false;
                    MessageRouter::Post(target, msg.receive, 0, lParam);
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    st->closeNotified = true;
                    MessageRouter::Post(target, msg.close, 0, lParam);
                }
            }
        }
    });
}

std::ptrdiff_t TcpClient::Receive(void* buffer, std::size_t capacity)
{
    if (!m_state)
        return -1;
    std::lock_guard lock(m_state->mutex);
    if (!m_state->connected)
        return -1;
    std::ptrdiff_t total = 0;
    auto* p = static_cast<std::uint8_t*>(buffer);
    // Reads until the buffer is full or the socket has no more. With 10000 bytes waiting and a
    // capacity of 4096 this returns 4096; the re-armed worker then finds the other 5904 and posts
    // another message.
    while (static_cast<std::size_t>(total) < capacity) {
        const ssize_t n = ::recv(m_state->fd, p + total, capacity - total, MSG_DONTWAIT);
        if (n > 0) {
            total += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && total == 0)
            total = -1;
        break;
    }
    // Once connected, every outcome re-arms, 0 and -1 included, so that a close or an error can
    // still be noticed. The signal is needed because the worker may sit in a poll that does not
    // ask for POLLIN.
    m_state->readArmed = true;
    Signal(m_state->wake);
    return total;
}

bool TcpClient::Send(const void* data, std::size_t size)
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    if (!m_state->connected || m_state->closeNotified)
        return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    // New bytes go behind those still pending, which keeps the stream in order; Flush then sends
    // from the front.
    m_state->pending.insert(m_state->pending.end(), p, p + size);
    if (!m_state->Flush())
        return false;
    if (!m_state->pending.empty()) {
        m_state->sendWaiting = true;
        Signal(m_state->wake);
    }
    return true;
}

void TcpClient::Close()
{
    if (!m_state)
        return;
    auto st = std::move(m_state);
    {
        // The lock is released before the join, since the worker needs it to see stop.
        std::lock_guard lock(st->mutex);
        st->stop = true;
    }
    Signal(st->wake);
    // A thread cannot join itself, so a Close that runs on the worker detaches it instead.
    // Otherwise the join makes sure that the worker has left poll before its descriptors are
    // closed and their numbers can be reused.
    if (st->thread.joinable()) {
        if (st->thread.get_id() == std::this_thread::get_id())
            st->thread.detach();
        else
            st->thread.join();
    }
    ::close(st->fd);
    ::close(st->wake);
}

bool TcpClient::IsConnected() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    // connected stays true after the peer closes, so closeNotified is what ends it here.
    return m_state->connected && !m_state->closeNotified;
}

bool TcpClient::IsConnecting() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->connecting;
}

std::size_t TcpClient::PendingSend() const
{
    if (!m_state)
        return 0;
    std::lock_guard lock(m_state->mutex);
    return m_state->pending.size();
}

// ---------------------------------------------------------------------------------------------
// TcpListener

struct TcpListener::State {
    std::mutex mutex;
    int fd = -1;
    int wake = -1;
    bool stop = false;
    bool armed = true;
    std::thread thread;
};

TcpListener::TcpListener(Handle target, unsigned acceptMessage, std::intptr_t lParam)
    : m_target(target), m_message(acceptMessage), m_lParam(lParam)
{
}

TcpListener::~TcpListener()
{
    Close();
}

bool TcpListener::Listen(const std::string& address, std::uint16_t port, int backlog, int* error)
{
    Close();
    auto fail = [&](int e, int fd) {
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = e;
        return false;
    };
    sockaddr_in addr;
    if (!ResolveIpv4(address, port, addr))
        return fail(EADDRNOTAVAIL, -1);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(errno, -1);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof addr;
    // getsockname writes the bound address back into addr, so after a request for port 0 m_port
    // gets the port the system chose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return fail(errno, fd);
    m_port = ntohs(addr.sin_port);
    auto st = std::make_shared<State>();
    st->fd = fd;
    st->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_state = st;
    const Handle target = m_target;
    const unsigned message = m_message;
    const std::intptr_t lParam = m_lParam;
    st->thread = std::thread([st, target, message, lParam] {
        for (;;) {
            pollfd fds[2] = {{st->wake, POLLIN, 0}, {st->fd, POLLIN, 0}};
            {
                std::lock_guard lock(st->mutex);
                if (st->stop)
                    return;
                // A waiting connection keeps the socket readable, so polling it before Accept has
                // run would spin.
                if (!st->armed)
                    fds[1].fd = -1;
            }
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents)
                Drain(st->wake);
            if (!(fds[1].revents & POLLIN))
                continue;
            std::lock_guard lock(st->mutex);
            if (st->stop)
                return;
            if (st->armed) {
                st->armed = false;
                MessageRouter::Post(target, message, 0, lParam);
            }
        }
    });
    if (error)
        *error = 0;
    return true;
}

bool TcpListener::IsListening() const
{
    return m_state != nullptr;
}

int TcpListener::Accept(std::string* peerAddress)
{
    if (!m_state)
        return -1;
    std::lock_guard lock(m_state->mutex);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd;
    do {
        // Linux does not pass the listener's non-blocking flag on to accepted sockets, so it is
        // asked for here.
        fd = ::accept4(m_state->fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 && peerAddress) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        *peerAddress = text;
    }
    if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    // Each message covers one accept: with three connections waiting, this takes one and the
    // re-armed worker posts for the next. Re-arming also when nothing was accepted keeps later
    // connections from going unannounced.
    m_state->armed = true;
    Signal(m_state->wake);
    return fd;
}

void TcpListener::Close()
{
    if (!m_state)
        return;
    auto st = std::move(m_state);
    {
        std::lock_guard lock(st->mutex);
        st->stop = true;
    }
    Signal(st->wake);
    if (st->thread.joinable())
        st->thread.join();
    ::close(st->fd);
    ::close(st->wake);
    m_port = 0;
}

} // namespace plat
