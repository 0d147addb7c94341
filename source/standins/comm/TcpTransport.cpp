// ZEVTCPIP.so: the TCP/IP transport of the communication library. A link is a connected, non-blocking
// TCP socket with Nagle's algorithm off (a request goes out as one segment, as the scales expect).
#include "standins/comm/Transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#define NV_TRANSPORT_EXPORT extern "C" __attribute__((visibility("default")))

// Open creates a link only once its socket is connected, and from then on the link owns the
// descriptor until Close.
struct CommLink {
    int fd = -1;
};

namespace {

// Fills an IPv4 address. Dotted text is parsed directly, and only other names go through the
// resolver, which may block and is not bound by Open's timeout.
bool Resolve(const char* address, std::uint16_t port, sockaddr_in& out)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (!address || !*address)
        return false;
    if (::inet_pton(AF_INET, address, &out.sin_addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(address, nullptr, &hints, &res) != 0 || !res)
        return false;
    // Only the address of the first result is copied, so the port set above stays; the lookup was
    // given no service and knows none.
    out.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
    return true;
}

CommLink* Open(const char* address, std::uint16_t port, std::uint8_t, int timeoutMs, int* error)
{
    // The error is passed by value, so errno is read before close can change it.
    auto fail = [&](int e, int fd) -> CommLink* {
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = e;
        return nullptr;
    };
    sockaddr_in addr;
    if (!Resolve(address, port, addr))
        return fail(EHOSTUNREACH, -1);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(errno, -1);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        if (errno != EINPROGRESS)
            return fail(errno, fd);
        // A non-blocking connect is still under way here. The socket turns writable when the
        // attempt ends, whether it worked or not, and SO_ERROR then tells which.
        pollfd p{fd, POLLOUT, 0};
        int n;
        do {
            // A timeout of 0 or less becomes -1, which makes poll wait without a limit.
            n = ::poll(&p, 1, timeoutMs > 0 ? timeoutMs : -1);
        } while (n < 0 && errno == EINTR);
        if (n == 0)
            return fail(ETIMEDOUT, fd);
        int err = 0;
        socklen_t len = sizeof err;
        if (n < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            return fail(errno, fd);
        if (err)
            return fail(err, fd);
    }
    auto* link = new (std::nothrow) CommLink;
    if (!link)
        return fail(ENOMEM, fd);
    link->fd = fd;
    if (error)
        *error = 0;
    return link;
}

int Fd(CommLink* link)
{
    return link ? link->fd : -1;
}

int Write(CommLink* link, const std::uint8_t* bytes, std::size_t size, int timeoutMs)
{
    if (!link)
        return EBADF;
    // One deadline covers the whole write, however many sends it takes; a timeout of 0 or less
    // means 3000 ms.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 3000);
    std::size_t at = 0;
    while (at < size) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that could end the process. If 600 of 1000 bytes are taken, the next round
        // offers the remaining 400.
        const ssize_t n = ::send(link->fd, bytes + at, size - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes sent in earlier rounds may already have reached the peer when an error or timeout
        // is returned.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return errno;
        // The socket is full: wait until it takes more (a partial send is completed, never dropped).
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return ETIMEDOUT;
        // After a timeout or a signal the loop tries send once more before it looks at the
        // deadline again.
        pollfd p{link->fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return errno;
    }
    return 0;
}

long Read(CommLink* link, std::uint8_t* buffer, std::size_t capacity)
{
    if (!link)
        return -1;
    std::size_t total = 0;
    while (total < capacity) {
        const ssize_t n = ::recv(link->fd, buffer + total, capacity - total, MSG_DONTWAIT);
        if (n > 0) {
            // With room for 4096 bytes, a recv of 100 ends the loop and saves a further call that
            // would most likely find nothing.
            const bool drained = static_cast<std::size_t>(n) < capacity - total;
            total += static_cast<std::size_t>(n);
            if (drained)
                break; // the socket held no more just now; the next wait says when more comes
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // A recv of 0 means the peer closed. Bytes gathered before it are returned first, and the
        // next call meets the end again and gives -1.
        return total ? static_cast<long>(total) : -1; // end of the link, or an error
    }
    return static_cast<long>(total);
}

void Close(CommLink* link)
{
    if (!link)
        return;
    ::close(link->fd);
    delete link;
}

// The entries are positional and must keep the field order of CommTransport.
const CommTransport kTcp = {sizeof(CommTransport), "TCP/IP", Open, Fd, Write, Read, Close};

} // namespace

NV_TRANSPORT_EXPORT const CommTransport* GetCommTransport(void)
{
    // The table is static, so the caller must not free it.
    return &kTcp;
}
