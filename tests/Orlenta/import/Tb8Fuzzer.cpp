// libFuzzer entry: arbitrary bytes as an older TB8 database (.zev). A file that passes the header
// check with version 215 is read section by section within its bounds.
#include "Orlenta/import/TB8DbInfo.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    CTB8DBINFO info;
    info.Parse(bytes);
    // Versions other than 215 stop at the header: let most inputs reach the sections.
    if (size >= 12) {
        bytes[8] = static_cast<char>(215), bytes[9] = 0, bytes[10] = 0, bytes[11] = 0;
        info.Parse(bytes);
    }
    return 0;
}
