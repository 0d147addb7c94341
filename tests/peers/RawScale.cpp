/*
 * Plays back a queue of scripted replies, one per request, and falls back to a default when the
 * queue is empty. Tests fill the queue, and Next takes from it when the peer asks for a reply; one
 * mutex guards both queue and default. The rawframe builders make the reply bytes.
 */
#include "tests/peers/RawScale.h"

#include <cstdio>

namespace rawframe {

std::string Hex2(unsigned n)
{
    char b[8];
    // The mask keeps two digits: 300 is 0x12C and gives "2C".
    std::snprintf(b, sizeof b, "%02X", n & 0xFF);
    return b;
}

static std::string Hex(unsigned n)
{
    char b[16];
    std::snprintf(b, sizeof b, "%X", n);
    return b;
}

char Check(const std::string& bytes)
{
    unsigned char x = 0;
    for (unsigned char c : bytes)
        x ^= c;
    return static_cast<char>(x);
}

std::string Data(char letter, unsigned number, const std::string& bytes)
{
    // The length is unpadded hex and leaves out the check byte: letter 'D', number 1 and "AB" give
    // "D01:L2,AB" followed by 0x03 (0x41 ^ 0x42).
    return std::string(1, letter) + Hex2(number) + ":L" + Hex(static_cast<unsigned>(bytes.size())) + "," +
           bytes + Check(bytes);
}

std::string Result(char letter, unsigned number, char oe, const std::string& value)
{
    return std::string(1, letter) + Hex2(number) + ":" + oe + value + "\n";
}

std::string Command(unsigned number, const std::string& text)
{
    return "C" + Hex2(number) + ":" + text + "\n";
}

std::string Write(char letter, unsigned number, const std::string& address, const std::string& value,
                  const std::string& bytes)
{
    return std::string(1, letter) + Hex2(number) + "A" + address + "," + value + "L" +
           Hex(static_cast<unsigned>(bytes.size())) + ":" + bytes + Check(bytes);
}

} // namespace rawframe

RawScale::RawScale()
    : m_default(rawframe::Command(1, "O0")), m_peer([this](const std::string& r) { return Next(r); })
{
}

void RawScale::Answer(const std::string& bytes)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back(PeerReply::Text(bytes));
}

void RawScale::AnswerSplit(const std::string& bytes, const std::vector<size_t>& sizes)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back(PeerReply::Split(bytes, sizes));
}

void RawScale::StaySilent(int times)
{
    std::lock_guard lock(m_mutex);
    // One entry per silent request; a count of 0 or less adds none.
    for (int i = 0; i < times; ++i)
        m_script.push_back(PeerReply::Silent());
}

void RawScale::CloseOnNext()
{
    std::lock_guard lock(m_mutex);
    m_script.push_back(PeerReply::Close());
}

void RawScale::SetDefault(const std::string& bytes)
{
    std::lock_guard lock(m_mutex);
    m_default = bytes;
}

PeerReply RawScale::Next(const std::string&)
{
    // The request text is ignored: order alone picks the reply.
    std::lock_guard lock(m_mutex);
    if (m_script.empty())
        return m_default.empty() ? PeerReply::Silent() : PeerReply::Text(m_default);
    // Copied out first, because pop_front destroys the element.
    PeerReply r = m_script.front();
    m_script.pop_front();
    return r;
}
