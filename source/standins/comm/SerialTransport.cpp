// ZEVSERIAL.so: the RS-232 transport of the communication library. A link is one serial port, opened
// exclusively through the system's serial port (platform/SerialPort.h): the address is a COM name
// ("\\.\COM3", "COM3") resolved by the one COM-name rule, or a device path; the speed comes from the
// connection's speed code (8 data bits, no parity, one stop bit, no flow control). Pieces are handed
// up as they are read, as on TCP/IP.
#include "common/include/CommLibrary.h"
#include "platform/SerialPort.h"
#include "standins/comm/Transport.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <poll.h>

#define NV_TRANSPORT_EXPORT extern "C" __attribute__((visibility("default")))

struct CommLink {
    plat::SerialPort port;
};

namespace {

int ErrorOf(plat::SerialStatus status)
{
    switch (status) {
    case plat::SerialStatus::NoDevice:
        return ENOENT;
    case plat::SerialStatus::Busy:
        return EBUSY;
    case plat::SerialStatus::NoAccess:
        return EACCES;
    case plat::SerialStatus::NotTerminal:
        return ENOTTY;
    case plat::SerialStatus::Lost:
        return EIO;
    default:
        return EINVAL;
    }
}

CommLink* Open(const char* address, std::uint16_t, std::uint8_t baudCode, int, int* error)
{
    auto* link = new (std::nothrow) CommLink;
    if (!link) {
        if (error)
            *error = ENOMEM;
        return nullptr;
    }
    plat::SerialSettings settings;
    settings.baud = CommBaudOfCode(baudCode) ? CommBaudOfCode(baudCode) : 9600;
    const plat::SerialStatus status = link->port.Open(plat::ComDevicePath(address ? address : ""), settings);
    if (status != plat::SerialStatus::Ok) {
        delete link;
        if (error)
            *error = ErrorOf(status);
        return nullptr;
    }
    if (error)
        *error = 0;
    return link;
}

int Fd(CommLink* link)
{
    return link ? link->port.Descriptor() : -1;
}

int Write(CommLink* link, const std::uint8_t* bytes, std::size_t size, int timeoutMs)
{
    if (!link)
        return EBADF;
    return link->port.Write(bytes, size, timeoutMs > 0 ? timeoutMs : 3000) ? 0 : ErrorOf(link->port.Status());
}

long Read(CommLink* link, std::uint8_t* buffer, std::size_t capacity)
{
    if (!link)
        return -1;
    std::size_t total = 0;
    while (total < capacity) {
        const auto n = link->port.Read(buffer + total, capacity - total, 0);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0)
            return total ? static_cast<long>(total) : -1; // the device went away
        break;
    }
    return static_cast<long>(total);
}

void Close(CommLink* link)
{
    delete link;
}

const CommTransport kSerial = {sizeof(CommTransport), "RS-232", Open, Fd, Write, Read, Close};

} // namespace

NV_TRANSPORT_EXPORT const CommTransport* GetCommTransport(void)
{
    return &kSerial;
}
