// Arbitrary line speeds (termios2 with BOTHER). Kept apart from SerialPort.cpp because the kernel's
// termios2 header cannot be included together with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace plat::serial_detail {

bool SetArbitraryBaud(int fd, unsigned baud)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_cflag &= ~(CBAUD << IBSHIFT); // the input speed follows the output speed
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &t) == 0;
}

unsigned ReadBaud(int fd)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed;
}

} // namespace plat::serial_detail
