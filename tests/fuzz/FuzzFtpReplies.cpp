// libFuzzer target: what an FTP server sends back, as the FTP client reads it (reply lines, the PWD
// reply, MLSD and NLST listings). The parsed entries must be parts of the text they came from.
#include "platform/FtpReplies.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : plat::FtpSplitLines(text.data(), text.size())) {
        const int code = plat::FtpFinalReplyCode(line);
        if (code != 0 && (code < 100 || code > 599))
            std::abort();
        std::string folder;
        if (plat::FtpParsePwdReply(257, line, folder) && folder.size() > line.size())
            std::abort();
    }
    for (bool facts : {true, false})
        for (const plat::FtpListEntry& e : plat::FtpParseListing(text, facts))
            if (e.name.empty() || e.name == "." || e.name == ".." || text.find(e.name) == std::string::npos ||
                (!facts && e.folder))
                std::abort();
    return 0;
}
