#pragma once
// Serial ports over termios, named the way the system names them ("COM3", "\\.\COM3").
//
// Every serial name goes through ONE resolver (ComDevicePath): an override in the environment
// (NORVALE_COM<n>=<device>), then one in VrkPC.ini ([SERIAL DEVICES] COM<n>=<device>), else
// /dev/ttyS<n-1>. A name that is already a device path ("/dev/pts/4") is taken as it is, which is
// how tests point a port at a pseudo-terminal.
//
// A port is opened exclusively: TIOCEXCL keeps other processes from opening the terminal, and an
// advisory lock on the device keeps a second opener in this process (or a privileged one, which
// TIOCEXCL lets through) out as well, so two users of one line can never share it by accident.
// The second open fails with SerialStatus::Busy.
//
// Line speeds without a termios constant (14400, 56000, 128000, 256000 and any other) are set as
// an arbitrary rate (termios2 with BOTHER).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class IniFile;

// The number of "COM<n>" or "\\.\COM<n>" (any letter case), 0 when the name is neither.
int ComNumber(const std::string& name);
// The device to open for a serial name: a path (starting with '/') as it is; a COM name through
// the overrides described above, else /dev/ttyS<n-1>; "" for anything else. `settings` null: the
// user's VrkPC.ini (<documents>/ZEV/Norvale/Config/VrkPC.ini).
std::string ComDevicePath(const std::string& name, const IniFile* settings = nullptr);
std::string ComDevicePath(int comNumber, const IniFile* settings = nullptr);
// Serial devices present under `devFolder` (ttyS*, ttyUSB*, ttyACM*, ttyAMA*, rfcomm*), sorted
// by kind and number ("/dev/ttyS0", "/dev/ttyS1", ..., "/dev/ttyUSB0").
std::vector<std::string> EnumSerialDevices(const std::string& devFolder = "/dev");

// How a line speed is set: a termios constant (B9600 ...), or 0 for an arbitrary rate.
unsigned SerialSpeedConstant(unsigned baud);

enum class SerialStatus {
    Ok,
    NoDevice,    // the device does not exist (or the name resolves to nothing)
    Busy,        // another user holds the port
    NoAccess,    // permission denied
    NotTerminal, // the device is not a serial line
    SetupFailed, // the line settings were refused
    NotOpen,
    Lost, // the device went away while open
    WriteFailed,
};
const char* SerialStatusName(SerialStatus status);

struct SerialSettings {
    unsigned baud = 9600;
    int byteSize = 8; // 5..8
    int stopBits = 0; // 0 one, 1 one and a half (taken as two), 2 two
    int parity = 0;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    bool dsrDtr = false;
    bool ctsRts = false;
    bool xonXoff = false; // XON 17, XOFF 19
};

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device (a path; see ComDevicePath for names), sets the line up raw with the
    // settings and empties both directions. A port already open is closed first.
    SerialStatus Open(const std::string& device, const SerialSettings& settings = {});
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Device() const { return m_device; }
    int Descriptor() const { return m_fd; }

    // Waits at most `timeoutMs` (negative: without limit) for bytes, the device going away or
    // Wake(), and takes up to `capacity` bytes without blocking. Returns the count, 0 when nothing
    // came (time-out or woken), -1 when the device is gone or the port is not open (status Lost /
    // NotOpen). Safe to call from one reader thread while another thread writes.
    std::ptrdiff_t Read(void* buffer, std::size_t capacity, int timeoutMs);
    // Ends a Read that waits, from any thread.
    void Wake();
    // Writes all bytes, waiting for the line to take them (at most timeoutMs per wait). False,
    // with status WriteFailed or Lost, when not everything went out. A `cancelFd` (an eventfd or
    // pipe) that becomes readable ends a wait at once with WriteFailed; it is not read.
    bool Write(const void* data, std::size_t size, int timeoutMs = 2000, int cancelFd = -1);

    // The speed the line is set to now, read back from the device (0 when not open).
    unsigned LineBaud() const;

    // The last outcome; Lost once a Read found the device gone (until the next Open).
    SerialStatus Status() const { return m_lost ? SerialStatus::Lost : m_status; }
    // "<operation>[<step>] <status>: <system error text>" of the last failure of Open or Write, ""
    // after success. Owner's thread only.
    const std::string& StatusText() const { return m_statusText; }

private:
    SerialStatus Fail(SerialStatus status, const char* operation, int step, int error);

    int m_fd = -1;
    int m_wakeFd = -1;
    std::string m_device;
    SerialStatus m_status = SerialStatus::NotOpen;
    std::atomic<bool> m_lost{false}; // set by the reader
    std::string m_statusText;
};

} // namespace plat
