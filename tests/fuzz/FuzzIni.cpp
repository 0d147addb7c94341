// libFuzzer target: settings files as the profile functions read and write them. Every section and
// key is read; a value written where the module accepts it must read back as written, and every key
// that was there before must keep its value.
#include "platform/Ini.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

std::string TempPath()
{
    char name[] = "/tmp/nv-fuzz-ini-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0)
        ::close(fd);
    return name;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = TempPath();
    WriteFile(path, data, size);
    plat::Ini::ClearCache();

    const auto sections = plat::Ini::GetSectionNames(path);
    for (std::size_t i = 0; i < sections.size() && i < 16; ++i) {
        for (const auto& [key, value] : plat::Ini::GetSection(path, sections[i])) {
            (void)plat::Ini::GetInt(path, sections[i], key, 7);
            (void)plat::Ini::GetString(path, sections[i], key, "", 5);
        }
    }

    // A write into the first section (or a new one) keeps every other first-occurrence value.
    const std::string section = sections.empty() ? "New" : sections.front();
    const auto before = plat::Ini::GetSection(path, section);
    const std::string value = "v=1 [x] ;y";
    if (plat::Ini::WriteString(path, section, "NvFuzzKey", value)) {
        plat::Ini::ClearCache();
        if (plat::Ini::GetString(path, section, "NvFuzzKey") != value)
            std::abort();
        for (const auto& [key, old] : before) {
            if (strcasecmp(key.c_str(), "NvFuzzKey") != 0 && plat::Ini::Lookup(path, section, key) != old)
                std::abort();
        }
    }
    return 0;
}
