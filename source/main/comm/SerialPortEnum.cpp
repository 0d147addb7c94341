/*
 * Builds the port list from the devices present: it maps each COM number's device path to that
 * number, then looks up every device found. When no device is found it returns before any settings
 * are loaded.
 */
#include "main/comm/SerialPortEnum.h"

#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/SerialPort.h"

#include <map>

int CSerialPortEnum::EnumPorts(std::vector<SerialPortInfo>& ports, const std::string& devFolder,
                               const plat::IniFile* settings)
{
    ports.clear();
    const std::vector<std::string> devices = plat::EnumSerialDevices(devFolder);
    if (devices.empty())
        return 0;
    plat::IniFile own;
    if (!settings) {
        own = plat::IniFile(plat::Resolve(plat::DocumentsRoot(), "ZEV\\Norvale\\Config\\VrkPC.ini"));
        settings = &own;
    }
    // The port byte of the settings names COM1 to COM255; the lowest number leading to a device names it.
    std::map<std::string, int> numbers;
    // Counting down makes the lowest number the last one written: when 7 and 3 give the same path,
    // 3 replaces 7.
    for (int n = 255; n >= 1; --n)
        numbers[plat::ComDevicePath(n, settings)] = n;
    for (const std::string& device : devices) {
        const auto it = numbers.find(device);
        ports.push_back({it != numbers.end() ? "COM" + std::to_string(it->second) : device, device});
    }
    return static_cast<int>(ports.size());
}
