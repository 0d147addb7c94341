// Definition-file loading and the record grammar of the definition files.
#include "common/scheduler/SchedulerInfo.h"
#include "platform/Text.h"

#include "platform/Path.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

int CSchedulerInfo::LoadDefinitions(const std::string& path, int)
{
    if (m_workDirectory.empty() && m_configFileName.empty())
        return 0;
    const std::string cfg = path.empty() ? DefaultConfigPath() : path;
    if (!FileExists(cfg, 0))
        return 0;
    if (LoadFile(cfg, 1) < 1)
        return 0;

    struct Step {
        int kind;
        const std::string* folder;
        const std::string* file;
    };
    const Step steps[] = {
        {2, &m_folder.caption, &m_file.captionFile},
        {3, &m_folder.control, &m_file.controlFile},
        {4, &m_folder.structure, &m_file.defineFile},
        {5, &m_folder.structure, &m_file.property},
        {6, &m_folder.code, &m_file.code},
        {7, &m_folder.scale, &m_file.scale},
    };
    for (const Step& s : steps) {
        const int failure = 1 - s.kind; // -1 for kind 2 ... -6 for kind 7
        std::string file;
        if (MakeFilePath(file, *s.folder, *s.file, s.kind == 7 ? 8 : 0, 1) < 1)
            return failure;
        if (LoadFile(file, s.kind) < 1)
            return failure;
    }
    return 1;
}

int CSchedulerInfo::LoadScaleFile(const std::string&, int)
{
    return 1;
}

namespace {

// The whole content of a regular file (left uninitialised beyond what was read, so that a large
// file is written once, by the read itself).
struct FileText {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view View() const { return {data.get(), size}; }
};

// False when the file cannot be opened or read.
bool ReadWholeFile(const std::string& path, FileText& text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    // One byte more than the size, so that the end shows without growing; a file that grew
    // meanwhile is read to its end all the same.
    std::size_t capacity = ok && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
    text.data.reset(new char[capacity]);
    text.size = 0;
    while (ok) {
        if (text.size == capacity) {
            std::unique_ptr<char[]> larger(new char[capacity * 2]);
            std::memcpy(larger.get(), text.data.get(), text.size);
            text.data = std::move(larger);
            capacity *= 2;
        }
        const ssize_t n = read(fd, text.data.get() + text.size, capacity - text.size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.size += static_cast<std::size_t>(n);
    }
    close(fd);
    return ok;
}

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Characters with a meaning outside quotes; every other character belongs to the token.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (std::size_t c = 0; c < plain.size(); ++c)
        plain[c] = c != '"' && c != ',' && c != ';' && c != '/' && c != ' ' && c != '\t';
    return plain;
}();

bool IsPlain(char c)
{
    return kPlain[static_cast<unsigned char>(c)];
}

} // namespace

int CSchedulerInfo::LoadFile(const std::string& path, int kind)
{
    if (!FileExists(path, 0))
        return 0;
    if (kind == 1)
        return ReadEnvironment(path);
    if (kind == 7)
        return LoadScaleFile(path, kind);
    if (kind < 1 || kind > 7)
        return 0;
    const std::string resolved = plat::ResolveCase(path);
    if (!plat::FileExists(resolved)) // a folder (for example an empty file-name setting) does not open
        return 0;
    FileText text;
    if (!ReadWholeFile(resolved, text))
        return 0;
    m_tokens.clear();
    m_parseState = _parsestate();
    // Line by line ('\n' ends a line); trailing blanks (a CR among them) are dropped.
    const std::string_view all = text.View();
    // A UTF-8 byte order mark that an editor put in front is not part of the first record.
    std::size_t pos = plat::Utf8BomLength(all);
    while (pos < all.size()) {
        std::size_t next = all.find('\n', pos);
        if (next == std::string_view::npos)
            next = all.size();
        std::size_t end = next;
        while (end > pos && IsBlank(all[end - 1]))
            --end;
        if (end > pos)
            ParseLineView(all.substr(pos, end - pos), kind);
        pos = next + 1;
    }
    return 1;
}

bool CSchedulerInfo::ParseLine(const std::string& line, int kind)
{
    return ParseLineView(line, kind);
}

bool CSchedulerInfo::ParseLineView(std::string_view line, int kind)
{
    const bool complete = TokenizeView(line, m_tokens);
    if (complete && kind != 0) {
        DispatchRecord(m_tokens, kind);
        m_tokens.clear();
    }
    return complete;
}

bool CSchedulerInfo::Tokenize(const std::string& line, Tokens& tokens, int)
{
    return TokenizeView(line, tokens);
}

bool CSchedulerInfo::TokenizeView(std::string_view line, Tokens& tokens)
{
    const char* p = line.data();
    const char* const end = p + line.size();
    while (p < end && IsBlank(*p))
        ++p;
    if (p == end)
        return false;
    bool quoted = false;
    bool complete = false;
    // Tokens are built in place at the end of the array; one left open at the end of the line
    // is dropped.
    bool open = false;
    const auto current = [&]() -> std::string& {
        if (!open) {
            tokens.emplace_back();
            open = true;
        }
        return tokens.back();
    };
    while (p < end) {
        if (quoted) {
            // Everything up to the closing quote; a backslash takes the next character as it is.
            const char* run = p;
            while (run < end && *run != '"' && *run != '\\')
                ++run;
            if (run != p)
                current().append(p, static_cast<std::size_t>(run - p));
            p = run;
            if (p == end)
                break;
            if (*p == '"') {
                quoted = false;
                ++p;
            } else {
                // A backslash that ends the line is dropped; the walk must not step past the end.
                if (p + 1 == end)
                    break;
                current() += p[1];
                p += 2;
            }
            continue;
        }
        const char c = *p;
        if (c == '"') {
            quoted = true;
            ++p;
        } else if (c == ',' || c == ';') {
            current();
            open = false;
            ++m_parseState.tokenCount;
            if (c == ';') {
                m_parseState.tokenCount = 0;
                m_parseState.recordComplete = 1;
                complete = true;
            }
            ++p;
        } else if (c == '/') {
            if (p + 1 < end && p[1] == '/')
                break;
            ++p;
        } else if (c == ' ' || c == '\t') {
            ++p; // blanks outside quotes are not part of a token
        } else {
            const char* run = p + 1;
            while (run < end && IsPlain(*run))
                ++run;
            current().append(p, static_cast<std::size_t>(run - p));
            p = run;
        }
    }
    if (open)
        tokens.pop_back();
    return complete;
}

int CSchedulerInfo::DispatchRecord(const Tokens& tokens, int kind)
{
    if (tokens.empty())
        return 0;
    switch (kind) {
    case 2:
        return m_caption.ParseRecord(tokens, 0);
    case 3:
        return m_control.ParseRecord(tokens, 0);
    case 4:
        return m_define.ParseRecord(tokens, 0);
    case 5:
        return m_property.ParseRecord(tokens, 0);
    case 6:
        return m_code.ParseRecord(tokens, 0);
    default:
        return 0;
    }
}
