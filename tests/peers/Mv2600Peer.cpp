/*
 * Plays a scale that is told by a fixed-size binary frame which file to handle, in the folder tree
 * its FTP side serves. m_peer hands each whole frame to Answer, which records the file name, takes
 * the next step of the script set by Expect and replies with a state, silence or a closed
 * connection. A Load step checks and keeps a file from PLU\PUT, and a Write step puts the text
 * from SetItemsToWrite into PLU\Get. m_mutex guards the script, the texts and the records, so a
 * test can read them while frames are answered.
 */
#include "tests/peers/Mv2600Peer.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A missing file and an empty one both give an empty text, which Load refuses. Binary mode keeps
// the CRLF that Lines splits on.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The scale's folder `a\b` below the root: a folder tree a/b, or one folder named "a\b".
fs::path Folder(const std::string& root, const std::string& a, const std::string& b)
{
    const fs::path nested = fs::path(root) / a / b;
    if (fs::is_directory(nested))
        return nested;
    // Also the result when neither folder exists; the file then cannot be opened and the step ends
    // in kFailed.
    return fs::path(root) / (a + "\\" + b);
}

// "a\r\nb\r\n" gives two lines, with no empty one after the last CRLF, so the count in a file's
// header can be compared directly. An empty line in the middle is kept, and a lone LF does not
// split.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace

// The framer holds a frame back until all of it is there. kFrameSize must be at least 107, because
// Answer looks at up to 101 bytes from offset 6.
Mv2600Peer::Mv2600Peer(std::string ftpRoot)
    : m_root(std::move(ftpRoot)),
      m_peer([this](const std::string& frame) { return Answer(frame); },
             [](const std::string& b) { return b.size() >= kFrameSize ? kFrameSize : std::size_t(0); })
{
}

void Mv2600Peer::Expect(Next next)
{
    Expect(std::vector<Next>{next});
}

// Starts the script from its first step. The last step repeats: {Busy, Load} answers busy once and
// loads from then on. An empty script becomes Load, as Answer needs at least one step.
void Mv2600Peer::Expect(std::vector<Next> script)
{
    std::lock_guard lock(m_mutex);
    if (script.empty())
        script.push_back(Next::Load);
    m_script = std::move(script);
    m_step = 0;
}

void Mv2600Peer::SetItemsToWrite(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_itemsToWrite = text;
}

std::vector<std::string> Mv2600Peer::Names() const
{
    std::lock_guard lock(m_mutex);
    return m_names;
}

std::vector<std::string> Mv2600Peer::LoadedLines() const
{
    std::lock_guard lock(m_mutex);
    return m_loaded;
}

std::string Mv2600Peer::LoadedHeader() const
{
    std::lock_guard lock(m_mutex);
    return m_header;
}

std::string Mv2600Peer::Done()
{
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    return std::string("\x01\x00\x00\x00\x00\x00", 6);
}

std::string Mv2600Peer::State(int32_t value)
{
    std::string r(6, '\0');
    // The value fills bytes 2 to 5 in the machine's own byte order: 102 on a little-endian one
    // gives 00 00 66 00 00 00.
    std::memcpy(&r[2], &value, 4);
    return r;
}

bool Mv2600Peer::Load(const std::string& name)
{
    const std::string text = ReadAll(Folder(m_root, "PLU", "PUT") / name);
    const std::vector<std::string> lines = Lines(text);
    if (lines.empty())
        return false;
    // Line 1: "1.0|<operation>|<count>|949", the count being the number of lines that follow.
    const std::string& head = lines[0];
    // With a single bar b is npos and the search for c starts again at 0; the count then reads
    // "1.0" and fails the digit test below.
    const std::size_t a = head.find('|'), b = head.find('|', a + 1), c = head.find('|', b + 1);
    if (head.rfind("1.0|", 0) != 0 || c == std::string::npos || head.substr(c + 1) != "949")
        return false;
    const std::string count = head.substr(b + 1, c - b - 1);
    // The digits are checked first, since stoul throws on text without a number and would take
    // "2x" as 2.
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(count) != lines.size() - 1)
        return false;
    // Reached only when the whole file has passed, so a refused file changes nothing. The header
    // is replaced, while the lines add up over all the files loaded.
    m_header = head;
    m_loaded.insert(m_loaded.end(), lines.begin() + 1, lines.end());
    return true;
}

PeerReply Mv2600Peer::Answer(const std::string& frame)
{
    // Held for the whole answer, Load included, so Load must not lock m_mutex itself.
    std::lock_guard lock(m_mutex);
    uint16_t kind = 0;
    std::memcpy(&kind, frame.data(), 2);
    const std::string name(frame.data() + 6, strnlen(frame.data() + 6, 101));
    m_names.push_back(name);
    // The step is used up before the frame is checked, so a malformed frame also moves the script
    // on, and its name is recorded.
    const Next next = m_script[std::min(m_step, m_script.size() - 1)];
    if (m_step + 1 < m_script.size())
        ++m_step;
    if (kind != 1 || name.empty())
        return PeerReply::Text(State(kFailed));
    switch (next) {
    case Next::Load:
        return PeerReply::Text(Load(name) ? Done() : State(kFailed));
    case Next::Write: {
        // The stream is closed when Answer returns, before the reply is sent, so the client finds
        // the finished file.
        std::ofstream out(Folder(m_root, "PLU", "Get") / name, std::ios::binary);
        out << m_itemsToWrite;
        return PeerReply::Text(out ? Done() : State(kFailed));
    }
    case Next::Busy:
        return PeerReply::Text(State(102));
    case Next::Working:
        return PeerReply::Text(State(101));
    case Next::Refuse:
        return PeerReply::Text(State(kFailed));
    case Next::Silent:
        return PeerReply::Silent();
    case Next::Drop:
        return PeerReply::Close();
    }
    return PeerReply::Silent();
}
