/*
 * Opens a pseudo-terminal, makes its slave side raw and then moves bytes over the master only. The
 * constructor does not throw: a failed step returns early and leaves the members as they are by
 * then. Writing blocks until all bytes are taken, while both reads poll first, so that they can
 * stop when nothing comes.
 */
#include "tests/support/PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

namespace nvtest {

PtyPair::PtyPair()
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return;
    slave = ::ptsname(master);
    const int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (s < 0)
        return;
    // Raw mode stops the terminal from echoing, translating line ends or holding input back until
    // a newline.
    termios t{};
    ::tcgetattr(s, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(s, TCSANOW, &t);
    ::close(s);
}

void PtyPair::CloseMaster()
{
    if (master >= 0)
        ::close(master);
    // Makes a second call, such as the destructor's, do nothing.
    master = -1;
}

bool PtyPair::WriteAll(const std::string& bytes)
{
    std::size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::write(master, bytes.data() + off, bytes.size() - off);
        if (n <= 0)
            return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

std::string PtyPair::Read(std::size_t n)
{
    std::string got;
    while (got.size() < n) {
        pollfd p{master, POLLIN, 0};
        // The 20 seconds apply to each wait, not to the whole read.
        if (::poll(&p, 1, 20000) <= 0)
            break;
        char buf[4096];
        // Takes no more than is still wanted, so later bytes stay for the next read.
        const ssize_t r = ::read(master, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
}

std::string PtyPair::ReadNow()
{
    std::string got;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return got;
        char buf[4096];
        const ssize_t r = ::read(master, buf, sizeof buf);
        if (r <= 0)
            return got;
        got.append(buf, static_cast<std::size_t>(r));
    }
}

} // namespace nvtest
