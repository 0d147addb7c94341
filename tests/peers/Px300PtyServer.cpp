/*
 * Serves the simulator on the master side of a pseudo-terminal from one thread, which reads bytes,
 * feeds them to the simulator and delivers each output through WriteAll. Start sets up the
 * terminal and the wake pipe before the thread exists. Stop raises the stop flags, wakes and joins
 * the thread, and only then closes the descriptors it was using.
 */
#include "tests/peers/Px300PtyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

Px300PtyServer::Px300PtyServer(Px300Sim& sim) : m_sim(sim)
{
}

Px300PtyServer::~Px300PtyServer()
{
    Stop();
}

bool Px300PtyServer::Start()
{
    // Refuses a second start while serving; after Stop has joined the thread, a new start is
    // possible.
    if (m_thread.joinable())
        return false;
    m_masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (m_masterFd < 0 || ::grantpt(m_masterFd) != 0 || ::unlockpt(m_masterFd) != 0 ||
        ::ptsname_r(m_masterFd, name, sizeof name) != 0) {
        Stop();
        return false;
    }
    m_slavePath = name;
    m_slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (m_slaveFd < 0 || ::tcgetattr(m_slaveFd, &tio) != 0) {
        Stop();
        return false;
    }
    ::cfmakeraw(&tio);
    // The master must not block: a write to a full line then returns EAGAIN, and WriteAll can
    // notice a stop.
    if (::tcsetattr(m_slaveFd, TCSANOW, &tio) != 0 ||
        ::fcntl(m_masterFd, F_SETFL, ::fcntl(m_masterFd, F_GETFL) | O_NONBLOCK) != 0 ||
        ::pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        Stop();
        return false;
    }
    m_bStop = false;
    // Stop leaves the pacer stopped, and without this every pause of a new run would fail at once.
    m_pacer.Restart();
    m_thread = std::thread([this] { Run(); });
    return true;
}

void Px300PtyServer::Stop()
{
    // Both flags go up before the wake byte, so the thread finds them set whether it sits in poll,
    // in a pause or in WriteAll.
    m_bStop = true;
    m_pacer.Stop();
    if (m_thread.joinable()) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFds[1], &c, 1);
        m_thread.join();
    }
    // Each descriptor is set to -1 once closed, so a repeated call or a half-finished Start closes
    // nothing twice.
    for (int* fd : {&m_masterFd, &m_slaveFd, &m_wakeFds[0], &m_wakeFds[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void Px300PtyServer::ReleaseHeld()
{
    m_pacer.Release();
}

bool Px300PtyServer::WriteAll(const uint8_t* p, size_t n)
{
    while (n > 0) {
        // A write may take only a part: of 10 bytes with 6 taken, the next round sends the last 4.
        const ssize_t w = ::write(m_masterFd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == EAGAIN) {
            // Nobody reads the line: wait for room, but give up when stopped.
            pollfd pfd{m_masterFd, POLLOUT, 0};
            ::poll(&pfd, 1, 100);
            if (m_bStop)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

void Px300PtyServer::Run()
{
    auto write = [this](const uint8_t* p, size_t n) { return WriteAll(p, n); };
    while (!m_bStop) {
        pollfd fds[2] = {{m_wakeFds[0], POLLIN, 0}, {m_masterFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (m_bStop)
            break;
        if (!(fds[1].revents & POLLIN))
            continue;
        uint8_t buf[4096];
        const ssize_t n = ::read(m_masterFd, buf, sizeof buf);
        if (n <= 0)
            continue;
        const auto outputs = m_sim.Feed(kChannel, std::span<const uint8_t>(buf, static_cast<size_t>(n)));
        for (const Px300Output& out : outputs) {
            const Px300Delivered d = Px300Deliver(out, m_pacer, write);
            if (d == Px300Delivered::Drop)
                m_sim.ResetChannel(kChannel);
            // After a drop or a failed delivery the remaining outputs of this input are left
            // unsent.
            if (d != Px300Delivered::Done)
                break;
        }
    }
}
