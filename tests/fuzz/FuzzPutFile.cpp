// libFuzzer target: put (download) files as the uploader reads them, and the text grammar they share
// with every writer. The input is read as a put file; then its pieces (split at NUL bytes) are
// written as quoted texts of data records, read back, and must come back as they were (a CR LF pair
// as LF): no text may end its record early, add a record or lose one.
#include "common/scheduler/PutFileText.h"
#include "standins/uploader/Uploader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string TempPath()
{
    char name[] = "/tmp/nv-fuzz-put-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0)
        ::close(fd);
    return name;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string CrLfAsLf(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = TempPath();
    const std::string input(reinterpret_cast<const char*>(data), size);

    WriteFile(path, input);
    uploader::PutFileContents read;
    if (uploader::ReadPutFile(path, read)) {
        int last = 0;
        for (const auto& r : read.records) {
            if (r.ordinal != last + 1 || r.tokens.size() < 2)
                std::abort();
            last = r.ordinal;
        }
    }

    std::vector<std::string> texts;
    std::size_t start = 0;
    while (texts.size() < 8) {
        const std::size_t nul = input.find('\0', start);
        texts.push_back(input.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
        if (nul == std::string::npos)
            break;
        start = nul + 1;
    }
    std::string file = "SC,127.0.0.1,20304,1,300;\r\n";
    for (std::size_t i = 0; i < texts.size(); ++i)
        file += "DT,DT," + std::to_string(i + 1) + ",\"" + EscapePutText(texts[i], true) + "\",9;\r\n";
    WriteFile(path, file);
    if (!uploader::ReadPutFile(path, read))
        std::abort();
    if (read.scales.size() != 1 || read.records.size() != texts.size())
        std::abort();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto& t = read.records[i].tokens;
        if (t.size() != 5 || t[2] != std::to_string(i + 1) || t[3] != CrLfAsLf(texts[i]) || t[4] != "9")
            std::abort();
    }
    return 0;
}
