/*
 * Accepts TCP connections on a loopback address and answers requests as the test's handler says.
 * One thread accepts, and each connection has its own Serve thread, which collects bytes, lets the
 * framer cut off requests, records each one, calls the handler and writes the reply's pieces.
 * m_mutex guards the connection list, the recorded requests and the counters, and Changed wakes
 * the Wait methods after an update. Stop wakes all the threads through an eventfd and socket
 * shutdowns and joins them before closing any descriptor.
 */
#include "tests/peers/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

// Shared by the connection's own thread, Push, DropConnections and Stop. fd stays open until Stop
// has joined the thread, even after the connection has ended, so its number cannot be reused while
// someone still holds it. closed is set once, by the thread.
struct LoopbackPeer::Conn {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> closed{false};
};

// Cuts "ABCDEF" with sizes {2, 3} into "AB", "CDE" and "F". Sizes left over once the bytes run out
// are ignored, and a size larger than the rest takes just the rest.
PeerReply PeerReply::Split(const std::string& bytes, const std::vector<size_t>& sizes,
                           std::chrono::milliseconds gap)
{
    PeerReply r;
    size_t at = 0;
    for (size_t n : sizes) {
        if (at >= bytes.size())
            break;
        r.pieces.push_back(bytes.substr(at, n));
        at += n;
    }
    if (at < bytes.size())
        r.pieces.push_back(bytes.substr(at));
    r.gap = gap;
    return r;
}

// For "PING\nPO" this is 5, the LF included, and "PO" waits for more bytes; 0 tells Serve that no
// request is complete.
size_t LoopbackPeer::LineFramer(const std::string& buffered)
{
    const auto lf = buffered.find('\n');
    return lf == std::string::npos ? 0 : lf + 1;
}

LoopbackPeer::LoopbackPeer(Handler handler, Framer framer)
    : m_handler(std::move(handler)), m_framer(std::move(framer))
{
}

LoopbackPeer::~LoopbackPeer()
{
    Stop();
}

bool LoopbackPeer::Start(const std::string& address)
{
    // An open listener marks a running peer, so a second Start is refused and leaves the first one
    // as it was.
    if (m_listenFd >= 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
        (ntohl(addr.sin_addr.s_addr) >> 24) != 127)
        return false;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof addr;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 128) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    m_address = address;
    // Stop writes to this once and nothing reads it, so it stays readable and wakes every thread
    // that polls it, whether now or later.
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_stop = false;
    m_acceptThread = std::thread([this] { Accept(); });
    return true;
}

void LoopbackPeer::Stop()
{
    if (m_listenFd < 0)
        return;
    m_stop = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(m_stopFd, &one, sizeof one);
    // Once the accepting thread has ended no connection can be added, so the swap below gets them
    // all.
    m_acceptThread.join();
    std::vector<std::shared_ptr<Conn>> conns;
    {
        std::lock_guard lock(m_mutex);
        // The list is taken out under the lock but joined outside it, because a Serve thread needs
        // m_mutex in finish() to end; joining with the lock held would deadlock.
        conns.swap(m_conns);
    }
    // The shutdown wakes a thread blocked in recv or send, which do not watch m_stopFd.
    for (auto& c : conns) {
        ::shutdown(c->fd, SHUT_RDWR);
        c->thread.join();
        ::close(c->fd);
    }
    ::close(m_listenFd);
    ::close(m_stopFd);
    m_listenFd = m_stopFd = -1;
}

void LoopbackPeer::Changed()
{
    m_cv.notify_all();
}

void LoopbackPeer::Accept()
{
    while (!m_stop) {
        pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (m_stop)
            return;
        if (!(fds[1].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Small pieces go out at once instead of being held back to be joined with later ones,
        // which matters for replies cut by Split.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_shared<Conn>();
        conn->fd = fd;
        {
            // The lock is held until the thread is stored, so a connection that ends at once
            // cannot lower m_open before it was raised, and nobody finds a half-made entry in the
            // list.
            std::lock_guard lock(m_mutex);
            ++m_accepted;
            ++m_open;
            m_conns.push_back(conn);
            conn->thread = std::thread([this, conn] { Serve(conn); });
        }
        Changed();
    }
}

void LoopbackPeer::Serve(const std::shared_ptr<Conn>& conn)
{
    std::string buffered;
    auto finish = [&] {
        // The exchange lets the shutdown and the count happen once. The socket is shut down, not
        // closed, so the client sees the end now while the descriptor stays valid for Push and
        // Stop.
        if (!conn->closed.exchange(true)) {
            ::shutdown(conn->fd, SHUT_RDWR);
            {
                std::lock_guard lock(m_mutex);
                --m_open;
            }
            Changed();
        }
    };
    auto pause = [&](std::chrono::milliseconds d) {
        if (d.count() <= 0)
            return !m_stop;
        // Polling the stop descriptor serves as a sleep that Stop can cut short, so a reply
        // delayed by a minute does not hold up the end of a test.
        pollfd p{m_stopFd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(d.count()));
        return !m_stop;
    };
    if (!m_reading) { // a peer that never reads: wait for the end
        pollfd p{m_stopFd, POLLIN, 0};
        while (!m_stop && ::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        return finish();
    }
    while (!m_stop && !conn->closed) {
        char buf[8192];
        const ssize_t n = ::recv(conn->fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffered.append(buf, static_cast<size_t>(n));
        for (;;) {
            const size_t len = m_framer(buffered);
            // A length beyond what has arrived counts as incomplete, like 0, so a framer may
            // return the full length as soon as it knows it.
            if (len == 0 || len > buffered.size())
                break;
            const std::string request = buffered.substr(0, len);
            buffered.erase(0, len);
            {
                std::lock_guard lock(m_mutex);
                // Recorded before the handler runs, so WaitForRequests can return before the reply
                // has been sent.
                m_requests.push_back(request);
            }
            Changed();
            // Called without the lock, so a handler may use Push or RequestCount. Handlers of
            // different connections can run at the same time and must guard what they share.
            const PeerReply reply = m_handler(request);
            if (!pause(reply.delay))
                return finish();
            for (size_t i = 0; i < reply.pieces.size(); ++i) {
                // The gap comes only between pieces: three pieces with a gap of 20 ms take about
                // 40 ms after the delay.
                if (i > 0 && !pause(reply.gap))
                    return finish();
                const std::string& p = reply.pieces[i];
                size_t at = 0;
                while (at < p.size()) {
                    const ssize_t w = ::send(conn->fd, p.data() + at, p.size() - at, MSG_NOSIGNAL);
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0)
                        return finish();
                    at += static_cast<size_t>(w);
                }
            }
            if (reply.close)
                return finish();
        }
    }
    finish();
}

void LoopbackPeer::DropConnections()
{
    std::lock_guard lock(m_mutex);
    // Only shuts the sockets down. A reading Serve thread then gets the end from recv and lowers
    // the count itself, so ConnectionsOpen() may drop a little later; WaitForOpen covers that.
    for (auto& c : m_conns)
        ::shutdown(c->fd, SHUT_RDWR);
}

// Sends from the caller's thread, past the handler, so the bytes can land between two pieces of a
// reply. One connection that takes all of them is enough for true.
bool LoopbackPeer::Push(const std::string& bytes)
{
    std::lock_guard lock(m_mutex);
    bool sent = false;
    for (auto& c : m_conns) {
        if (c->closed)
            continue;
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t w = ::send(c->fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            at += static_cast<size_t>(w);
        }
        sent |= at == bytes.size();
    }
    return sent;
}

std::vector<std::string> LoopbackPeer::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

size_t LoopbackPeer::RequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool LoopbackPeer::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The condition is tested before waiting, and n counts from the first request of this object,
    // not from the call. False means the time ran out.
    return m_cv.wait_for(lock, timeout, [&] { return m_requests.size() >= n; });
}

size_t LoopbackPeer::ConnectionsAccepted() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

size_t LoopbackPeer::ConnectionsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool LoopbackPeer::WaitForAccepted(size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_accepted >= n; });
}

bool LoopbackPeer::WaitForOpen(size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // Compares for equality because this count also falls. WaitForOpen(0) is true at once when
    // nothing has connected yet, so wait for the accepted connection first.
    return m_cv.wait_for(lock, timeout, [&] { return m_open == n; });
}
