/*
 * Maps COM names to device paths and drives one serial line through termios without blocking reads
 * or writes. Open takes a path, such as ComDevicePath yields, locks the device, sets the line up
 * and stores the descriptor last, so Read, Write and LineBaud see a ready port or none. Read polls
 * the line together with an eventfd, which is how Wake ends its wait from another thread. Failures
 * of Open and Write are recorded by Fail, while Read only raises the atomic m_lost and leaves the
 * status text to the owner's thread.
 */
#include "platform/SerialPort.h"

#include "platform/IniFile.h"
#include "platform/Path.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace plat {

namespace serial_detail {
// Declared by hand to match SerialBaud.cpp. A changed return type there would still link, so both
// places must be kept equal.
bool SetArbitraryBaud(int fd, unsigned baud);
unsigned ReadBaud(int fd);
} // namespace serial_detail

int ComNumber(const std::string& name)
{
    std::string s = name;
    if (s.rfind("\\\\.\\", 0) == 0)
        s = s.substr(4);
    // Allows one to four digits after "COM", so n is at most 9999 and cannot overflow.
    if (s.size() < 4 || s.size() > 7)
        return 0;
    if (std::toupper(static_cast<unsigned char>(s[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(s[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(s[2])) != 'M')
        return 0;
    int n = 0;
    for (std::size_t i = 3; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return 0;
        n = n * 10 + (s[i] - '0');
    }
    return n;
}

std::string ComDevicePath(int comNumber, const IniFile* settings)
{
    // Also catches the 0 that ComNumber returns for a name it does not know, so such a name ends
    // as "".
    if (comNumber <= 0)
        return {};
    const std::string key = "COM" + std::to_string(comNumber);
    // A variable that is set but empty counts as not set and the search goes on.
    if (const char* env = std::getenv(("NORVALE_" + key).c_str()); env && *env)
        return env;
    // Declared outside the if because settings may point to it until the lookup is done. It is
    // filled only when no override in the environment was found.
    IniFile own;
    if (!settings) {
        own = IniFile(Resolve(DocumentsRoot(), "ZEV\\Norvale\\Config\\VrkPC.ini"));
        settings = &own;
    }
    {
        if (auto value = settings->Lookup("SERIAL DEVICES", key); value && !value->empty())
            return *value;
    }
    // COM numbers start at 1 and ttyS numbers at 0: COM3 is /dev/ttyS2.
    return "/dev/ttyS" + std::to_string(comNumber - 1);
}

std::string ComDevicePath(const std::string& name, const IniFile* settings)
{
    if (!name.empty() && name[0] == '/')
        return name;
    return ComDevicePath(ComNumber(name), settings);
}

// Goes by names alone and opens no device, so an entry in the list need not be usable. A folder
// that cannot be opened gives an empty list.
std::vector<std::string> EnumSerialDevices(const std::string& devFolder)
{
    static const char* const kinds[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA", "rfcomm"};
    struct Found {
        int kind;
        long number;
        std::string path;
    };
    std::vector<Found> found;
    if (DIR* dir = opendir(devFolder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The index in kinds becomes the first sort key, so the order of that table is the
            // order of the result. The 5 is its length.
            for (int k = 0; k < 5; ++k) {
                const std::size_t len = std::strlen(kinds[k]);
                if (name.size() <= len || name.compare(0, len, kinds[k]) != 0)
                    continue;
                const std::string digits = name.substr(len);
                // The rest of the name must be digits throughout: "ttyS0" is taken, "ttySAC0" is
                // not.
                if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    continue;
                found.push_back({k, std::strtol(digits.c_str(), nullptr, 10), devFolder + "/" + name});
            }
        }
        closedir(dir);
    }
    // Compares numbers rather than text, which puts ttyS2 before ttyS10.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.number < b.number;
    });
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(f.path);
    return paths;
}

// Matches exactly, without rounding to a near speed: 9600 gives B9600, 14400 gives 0 and makes
// Open take the arbitrary-rate path.
unsigned SerialSpeedConstant(unsigned baud)
{
    // clang-format off
    static const struct { unsigned baud; speed_t constant; } table[] = {
        {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
        {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
        {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
        {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
        {1000000, B1000000},
    };
    // clang-format on
    for (auto& row : table)
        if (row.baud == baud)
            return row.constant;
    return 0;
}

const char* SerialStatusName(SerialStatus status)
{
    switch (status) {
    case SerialStatus::Ok:
        return "OK";
    case SerialStatus::NoDevice:
        return "NO_DEVICE";
    case SerialStatus::Busy:
        return "PORT_BUSY";
    case SerialStatus::NoAccess:
        return "ACCESS_DENIED";
    case SerialStatus::NotTerminal:
        return "NOT_A_SERIAL_LINE";
    case SerialStatus::SetupFailed:
        return "SETUP_FAILED";
    case SerialStatus::NotOpen:
        return "NOT_OPEN";
    case SerialStatus::Lost:
        return "PORT_LOST";
    case SerialStatus::WriteFailed:
        return "WRITE_FAILED";
    }
    return "?";
}

SerialPort::SerialPort()
{
    // Must not block: Open and Read empty it by reading until nothing is left, and would hang on
    // the last read otherwise.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

SerialPort::~SerialPort()
{
    Close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

// Builds for example "WriteChar[0001] WRITE_FAILED: " and the system's text for error; an error of
// 0 leaves that text out. Returns the status so that Open can return the call directly.
SerialStatus SerialPort::Fail(SerialStatus status, const char* operation, int step, int error)
{
    m_status = status;
    char head[64];
    std::snprintf(head, sizeof head, "%s[%04d] ", operation, step);
    m_statusText = head;
    m_statusText += SerialStatusName(status);
    if (error) {
        m_statusText += ": ";
        m_statusText += std::strerror(error);
    }
    return status;
}

SerialStatus SerialPort::Open(const std::string& device, const SerialSettings& settings)
{
    // Needed before opening the same device again: a flock held through the old descriptor would
    // refuse the new one, even within this process.
    Close();
    m_lost = false;
    m_device = device;
    if (device.empty())
        return Fail(SerialStatus::NoDevice, "OpenPort", 1, ENOENT);
    // O_NOCTTY keeps the line from becoming the controlling terminal. O_NONBLOCK avoids waiting
    // for a carrier and makes later reads and writes return EAGAIN, which Read and Write rely on.
    // O_CLOEXEC keeps a started program from inheriting the descriptor and with it the lock.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        // EBUSY is what TIOCEXCL gives a later opener. Errors not listed count as NoDevice.
        const SerialStatus s = e == ENOENT || e == ENXIO || e == ENODEV ? SerialStatus::NoDevice
                               : e == EBUSY                             ? SerialStatus::Busy
                               : e == EACCES || e == EPERM              ? SerialStatus::NoAccess
                                                                        : SerialStatus::NoDevice;
        return Fail(s, "OpenPort", 1, e);
    }
    // The lock first: it holds for every opener, also those that TIOCEXCL lets through.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may change errno.
        const int e = errno;
        ::close(fd);
        return Fail(e == EWOULDBLOCK ? SerialStatus::Busy : SerialStatus::SetupFailed, "OpenPort", 2, e);
    }
    termios t{};
    // Also serves as the test for a terminal, since it fails on any other kind of file.
    if (tcgetattr(fd, &t) != 0) {
        const int e = errno;
        ::close(fd);
        return Fail(SerialStatus::NotTerminal, "SetupConnection()->GetCommState", 3, e);
    }
    ioctl(fd, TIOCEXCL);

    // Has to come before the settings below: it sets eight data bits and clears parity itself, and
    // would undo them.
    cfmakeraw(&t);
    // CLOCAL ignores the modem status lines, so a missing carrier does not hang the line up; CREAD
    // switches the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    // The size is a field of several bits, so the old value must be cleared before a new one is
    // or-ed in.
    t.c_cflag &= ~CSIZE;
    switch (settings.byteSize) {
    case 5:
        t.c_cflag |= CS5;
        break;
    case 6:
        t.c_cflag |= CS6;
        break;
    case 7:
        t.c_cflag |= CS7;
        break;
    default:
        t.c_cflag |= CS8;
        break;
    }
    // t started from what the line's last user left, so each of these is cleared before the
    // settings switch it on.
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CMSPAR makes the parity bit constant: with PARODD it is always 1 (mark), without it always 0
    // (space).
    switch (settings.parity) {
    case 1:
        t.c_cflag |= PARENB | PARODD;
        break;
    case 2:
        t.c_cflag |= PARENB;
        break;
    case 3:
        t.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case 4:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (settings.stopBits != 0)
        t.c_cflag |= CSTOPB;
    if (settings.ctsRts)
        t.c_cflag |= CRTSCTS;
    // cfmakeraw clears only IXON of these three.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (settings.xonXoff) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 17;
        t.c_cc[VSTOP] = 19;
    }
    // No minimum count and no timer in the terminal; the waiting is done by poll in Read.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const unsigned constant = SerialSpeedConstant(settings.baud);
    if (constant) {
        cfsetispeed(&t, constant);
        cfsetospeed(&t, constant);
    }
    // The arbitrary speed must follow tcsetattr: it reads the line's settings back and changes
    // only the speed, which a later tcsetattr would overwrite. A baud of 0 is refused, as it has
    // no constant either.
    if (tcsetattr(fd, TCSANOW, &t) != 0 ||
        (!constant && (settings.baud == 0 || !serial_detail::SetArbitraryBaud(fd, settings.baud)))) {
        const int e = errno;
        ::close(fd);
        return Fail(SerialStatus::SetupFailed, "SetupConnection()->SetCommState()", 4, e);
    }
    if (settings.dsrDtr) {
        // DTR on; flow control by DSR has no termios counterpart.
        int bits = TIOCM_DTR;
        ioctl(fd, TIOCMBIS, &bits);
    }
    // Drops bytes that came in before the line had its new settings.
    tcflush(fd, TCIOFLUSH);
    // A wake left over from the last opening must not end the first read.
    std::uint64_t drain;
    while (::read(m_wakeFd, &drain, sizeof drain) > 0) {
    }
    // Set last, so every failure above leaves the port closed.
    m_fd = fd;
    m_status = SerialStatus::Ok;
    m_statusText.clear();
    return SerialStatus::Ok;
}

// May be called repeatedly. It leaves m_lost alone, so Status still reports Lost after closing
// until the next Open clears it.
void SerialPort::Close()
{
    if (m_fd >= 0) {
        ioctl(m_fd, TIOCNXCL);
        ::close(m_fd); // also drops the lock
        m_fd = -1;
    }
    m_status = SerialStatus::NotOpen;
}

std::ptrdiff_t SerialPort::Read(void* buffer, std::size_t capacity, int timeoutMs)
{
    if (m_fd < 0)
        return -1;
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    int r;
    do
        r = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
    while (r < 0 && errno == EINTR);
    if (r < 0)
        return 0;
    // Looked at before the line, so bytes that arrived together with a wake stay queued for the
    // next Read. Several wakes are taken as one, and a wake sent before Read began ends that Read
    // at once.
    if (fds[1].revents & POLLIN) {
        std::uint64_t drain;
        while (::read(m_wakeFd, &drain, sizeof drain) > 0) {
        }
        return 0;
    }
    if (fds[0].revents & POLLNVAL) {
        m_lost = true;
        return -1;
    }
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
        return 0;
    // Reads even after a hang-up was reported, so bytes still queued are delivered before the loss
    // is. Only an interrupted read repeats the loop.
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, capacity);
        if (n > 0)
            return n;
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing to read after all: with a hang-up or error from poll the device is gone,
        // otherwise this counts as nothing received.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return (fds[0].revents & (POLLHUP | POLLERR)) ? (m_lost = true, -1) : 0;
        // 0 (hang-up) or EIO / ENXIO / ENODEV: the device is gone.
        m_lost = true;
        return -1;
    }
}

void SerialPort::Wake()
{
    // Adds to the eventfd's counter and makes it readable. A write refused because the counter is
    // full does no harm, since it is readable then anyway.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
}

bool SerialPort::Write(const void* data, std::size_t size, int timeoutMs, int cancelFd)
{
    if (m_fd < 0) {
        Fail(SerialStatus::NotOpen, "WriteChar", 1, 0);
        return false;
    }
    auto p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n > 0) {
            // The line may take only a part: of 10 bytes with 4 taken, the next pass offers the 6
            // from p + 4 on.
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Without a cancelFd only the first entry is polled. The time limit starts anew with
            // each wait, so a long text may take longer in all.
            pollfd fds[2] = {{m_fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
            pollfd& fd = fds[0];
            const int r = ::poll(fds, cancelFd >= 0 ? 2 : 1, timeoutMs);
            if (r == 0) {
                Fail(SerialStatus::WriteFailed, "WriteChar", 1, ETIMEDOUT);
                return false;
            }
            // Comes before the check of the line, and an error or hang-up on cancelFd cancels too.
            // Bytes already taken by the line are not recalled.
            if (r > 0 && cancelFd >= 0 && fds[1].revents) {
                Fail(SerialStatus::WriteFailed, "WriteChar", 1, ECANCELED);
                return false;
            }
            if (r > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                m_lost = true;
                Fail(SerialStatus::Lost, "WriteChar", 1, EIO);
                return false;
            }
            // Either the line has room or the poll was interrupted; writing again settles which.
            continue;
        }
        // A write that takes nothing without an error is treated as EIO, so the loop cannot spin.
        const int e = n < 0 ? errno : EIO;
        if (e == EIO || e == ENXIO || e == ENODEV)
            m_lost = true;
        // m_lost may also have been raised by the reader, in which case this failure is reported
        // as Lost whatever its own error.
        Fail(m_lost ? SerialStatus::Lost : SerialStatus::WriteFailed, "WriteChar", 1, e);
        return false;
    }
    return true;
}

unsigned SerialPort::LineBaud() const
{
    // Asks the device instead of remembering the setting. 0 also stands for a query that failed.
    return m_fd >= 0 ? serial_detail::ReadBaud(m_fd) : 0;
}

} // namespace plat
