/*
 * Runs a poll loop on its own thread that accepts TCP clients, feeds their bytes to a shared
 * simulator and sends its outputs back through a pacer. Run alone owns the client map; other
 * threads reach it through two atomic flags, and a byte on a pipe gets it out of poll. Connection
 * counts go the other way, published under a mutex with a condition variable for waiting callers.
 * Start must succeed before the counts can move, and a restart needs Stop first.
 */
#include "tests/peers/Px300TcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

Px300TcpServer::Px300TcpServer(Px300Sim& sim) : m_sim(sim)
{
}

Px300TcpServer::~Px300TcpServer()
{
    Stop();
}

bool Px300TcpServer::Start(const std::string& bindAddress, uint16_t port)
{
    // A thread that left its loop on a poll error is still joinable, so Stop is needed then too.
    if (m_thread.joinable())
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, bindAddress.c_str(), &addr.sin_addr) != 1 ||
        (ntohl(addr.sin_addr.s_addr) >> 24) != 127)
        return false; // peers listen on loopback only
    m_address = bindAddress;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // getsockname overwrites addr with what was really bound, which is how a request for port 0
    // yields the port read below. As listen has already run, a client may connect once Start
    // returns, even before the thread polls.
    socklen_t len = sizeof addr;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Closes whatever was opened so far; descriptors still at -1 are skipped.
        Stop();
        return false;
    }
    m_nPort = ntohs(addr.sin_port);
    // Stop leaves this flag set, so it must be cleared before the thread starts or Run would
    // return at once.
    m_bStop = false;
    m_pacer.Restart();
    m_thread = std::thread([this] { Run(); });
    return true;
}

void Px300TcpServer::Stop()
{
    // The flag is set before the wake-up byte, so the woken loop finds it. The pacer is stopped
    // before the join because the thread may be inside a delivery rather than in poll.
    m_bStop = true;
    m_pacer.Stop();
    if (m_thread.joinable()) {
        Wake();
        m_thread.join();
    }
    // Closed after the join, since Run polls these descriptors. Setting them to -1 lets a second
    // call pass through.
    for (int* fd : {&m_listenFd, &m_wakeFds[0], &m_wakeFds[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void Px300TcpServer::Wake()
{
    if (m_wakeFds[1] >= 0) {
        const char c = 1;
        // The pipe is non-blocking. If it is full the write fails, but the unread bytes already
        // there wake poll just as well.
        [[maybe_unused]] ssize_t n = ::write(m_wakeFds[1], &c, 1);
    }
}

void Px300TcpServer::ReleaseHeld()
{
    m_pacer.Release();
}

void Px300TcpServer::DropConnections()
{
    m_bDropAll = true;
    Wake();
}

void Px300TcpServer::CountConnections(size_t nAccepted, size_t nOpen)
{
    {
        // Both counts change under one lock, so a waiter does not see one updated without the
        // other.
        std::lock_guard lock(m_mutex);
        m_nAccepted = nAccepted;
        m_nOpen = nOpen;
    }
    m_cv.notify_all();
}

size_t Px300TcpServer::ConnectionsAccepted() const
{
    std::lock_guard lock(m_mutex);
    return m_nAccepted;
}

size_t Px300TcpServer::ConnectionsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_nOpen;
}

bool Px300TcpServer::WaitForAccepted(size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_nAccepted >= n; });
}

bool Px300TcpServer::WaitForOpen(size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // Tests for equality, so a count that passes through n briefly can be missed; WaitForAccepted
    // has no such gap while the server runs, as its count just grows.
    return m_cv.wait_for(lock, timeout, [&] { return m_nOpen == n; });
}

void Px300TcpServer::Run()
{
    std::map<int, int> clients; // fd -> channel
    // Channels count upwards while the system may hand out a closed descriptor number again, so a
    // new client does not inherit an old channel.
    int nextChannel = 1;
    size_t nAccepted = 0;

    auto closeClient = [&](int fd) {
        m_sim.ResetChannel(clients[fd]);
        ::close(fd);
        clients.erase(fd);
    };

    while (!m_bStop) {
        // Reads and clears in one step: a drop requested while the clients are being closed stays
        // set for the next round.
        if (m_bDropAll.exchange(false)) {
            while (!clients.empty())
                closeClient(clients.begin()->first);
            CountConnections(nAccepted, 0);
        }
        std::vector<pollfd> fds;
        fds.push_back({m_wakeFds[0], POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        for (const auto& [fd, ch] : clients)
            fds.push_back({fd, POLLIN, 0});
        // There is no time-out, so a flag change goes unnoticed until Wake writes or a socket has
        // news.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            char buf[64];
            // Drains the pipe until it would block; leftover bytes would make the next poll return
            // at once.
            while (::read(m_wakeFds[0], buf, sizeof buf) > 0) {
            }
        }
        if (m_bStop)
            break;
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                clients[fd] = nextChannel++;
                m_sim.ResetChannel(clients[fd]);
                ++nAccepted;
                CountConnections(nAccepted, clients.size());
            }
        }
        // A client accepted above is not in fds and waits for the next round. Closing clients here
        // is fine because fds is a copy, not the map.
        for (size_t i = 2; i < fds.size() && !m_bStop; ++i) {
            if (!fds[i].revents)
                continue;
            const int fd = fds[i].fd;
            uint8_t buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // 0 means the peer closed its side. Hang-ups and errors flagged by poll also end up
            // here, through recv.
            if (n <= 0) {
                if (n < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                closeClient(fd);
                CountConnections(nAccepted, clients.size());
                continue;
            }
            const auto outputs =
                m_sim.Feed(clients[fd], std::span<const uint8_t>(buf, static_cast<size_t>(n)));
            auto write = [fd](const uint8_t* p, size_t len) {
                while (len > 0) {
                    // Without MSG_NOSIGNAL, a client that has gone would raise SIGPIPE and by
                    // default end the process. send may take part of the data: 60 of 100 bytes
                    // leaves 40 from p + 60.
                    const ssize_t w = ::send(fd, p, len, MSG_NOSIGNAL);
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0)
                        return false;
                    p += w;
                    len -= static_cast<size_t>(w);
                }
                return true;
            };
            for (const Px300Output& out : outputs) {
                // Any other outcome ends the connection, and the outputs still queued for it are
                // dropped.
                if (Px300Deliver(out, m_pacer, write) != Px300Delivered::Done) {
                    closeClient(fd);
                    CountConnections(nAccepted, clients.size());
                    break;
                }
            }
        }
    }
    while (!clients.empty())
        closeClient(clients.begin()->first);
    CountConnections(nAccepted, 0);
}
