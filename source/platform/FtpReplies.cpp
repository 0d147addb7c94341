/*
 * Turns text received from an FTP server into reply codes, lines, a folder and listing entries,
 * keeping no state between calls. Listings go through FtpSplitLines, which cleans each line with
 * FtpStripLineEnd before the entries are built. The PWD parser does not read the code out of the
 * reply; its caller passes it in.
 */
#include "platform/FtpReplies.h"

#include "platform/Text.h"

namespace plat {

int FtpFinalReplyCode(const std::string& line)
{
    if (line.size() < 3 || line[0] < '1' || line[0] > '5' || line[1] < '0' || line[1] > '9' ||
        line[2] < '0' || line[2] > '9')
        return 0;
    // A bare "250" passes, but "250\r" gives 0, so line ends must be stripped first.
    if (line.size() > 3 && line[3] != ' ')
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

std::string FtpStripLineEnd(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::vector<std::string> FtpSplitLines(const char* data, std::size_t size)
{
    std::vector<std::string> lines;
    const std::string text(data, size);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = FtpStripLineEnd(text.substr(start, end - start));
        if (!line.empty())
            lines.push_back(std::move(line));
        // Without a final LF, end is the text size, so start moves past it and the loop stops.
        start = end + 1;
    }
    return lines;
}

bool FtpParsePwdReply(int code, const std::string& reply, std::string& folder)
{
    const std::size_t open = reply.find('"');
    if (code != 257 || open == std::string::npos)
        return false;
    // Collected apart, so that folder stays untouched when the closing quote is missing.
    std::string name;
    for (std::size_t i = open + 1; i < reply.size(); ++i) {
        if (reply[i] == '"') {
            // A doubled quote stands for one: "a""b" gives a"b, while a single quote ends the
            // name.
            if (i + 1 < reply.size() && reply[i + 1] == '"') {
                name += '"';
                ++i;
                continue;
            }
            folder = name;
            return true;
        }
        name += reply[i];
    }
    return false;
}

std::vector<FtpListEntry> FtpParseListing(const std::string& text, bool facts)
{
    std::vector<FtpListEntry> entries;
    // Blank lines are dropped here; they would name no entry anyway.
    for (const std::string& line : FtpSplitLines(text.data(), text.size())) {
        FtpListEntry entry;
        if (facts) {
            // "type=file;size=12;modify=20110305120000; NAME": the facts end at the first blank.
            const std::size_t blank = line.find(' ');
            if (blank == std::string::npos)
                continue;
            std::string type;
            const std::string factText = ToLowerAscii(line.substr(0, blank));
            const std::size_t at = factText.find("type=");
            // For "type=dir;" this takes 8 - 0 - 5 = 3 characters, "dir"; without a semicolon the
            // huge count is cut at the end of the facts.
            if (at != std::string::npos && (at == 0 || factText[at - 1] == ';'))
                type = factText.substr(at + 5, factText.find(';', at) - at - 5);
            entry.name = line.substr(blank + 1);
            entry.folder = type == "dir" || type == "cdir" || type == "pdir";
        } else {
            entry.name = line;
        }
        if (entry.name.empty() || entry.name == "." || entry.name == "..")
            continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace plat
