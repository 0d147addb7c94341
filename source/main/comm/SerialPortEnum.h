#pragma once
// CSerialPortEnum: the serial ports of this machine and the operating-system code of the RS-232 link
// control.
//
// The system's code table knows only old Windows versions; here every system is "anything else"
// (0xFFFF), so the link control never pauses between written bytes. The port list is not read from
// a registry: it is the serial devices present (platform's EnumSerialDevices), each named by the
// COM number the system's COM rule leads to it, or by its path where none does.
#include <string>
#include <vector>

namespace plat {
class IniFile;
}

struct SerialPortInfo {
    std::string portName;     // "COM<n>", or the device path
    std::string friendlyName; // the device path
};

class CSerialPortEnum {
public:
    static constexpr int kOtherSystem = 0xFFFF;

    static int GetOSVersionCode() { return kOtherSystem; }
    // Fills `ports` with the serial devices under `devFolder`, in platform's order; the number of
    // records. `settings` null: the user's VrkPC.ini for the COM rule.
    static int EnumPorts(std::vector<SerialPortInfo>& ports, const std::string& devFolder = "/dev",
                         const plat::IniFile* settings = nullptr);
};
