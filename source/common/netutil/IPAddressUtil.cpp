/*
 * Converts IPv4 addresses between dotted text and 32-bit numbers in two byte orders, reads scale
 * list entries and finds the PC's own address. There are two parsing paths: a lenient one through
 * Parts, which yields a number for whatever text it gets, and a strict one through DecimalIn,
 * which ParseIpEntry relies on to refuse bad entries. The number does not record its byte order,
 * so each parser must be paired with the formatter of the same order. Only GetLocalIpAddress
 * changes object state.
 */
#include "common/netutil/IPAddressUtil.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The dotted parts (at most 23 characters each, as the file's limit says; more than four parts fail).
bool Parts(const std::string& text, int out[4], bool& inRange)
{
    out[0] = out[1] = out[2] = out[3] = 0;
    inRange = true;
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t dot = text.find('.', at);
        std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        if (part.size() > 23)
            part.resize(23);
        // atol stops at the first character that is not a digit and gives 0 for an empty part, so
        // "10..x.7" reads as 10, 0, 0, 7.
        const long v = std::atol(part.c_str());
        if (v < 0 || v > 255)
            inRange = false;
        out[i] = static_cast<int>(v);
        if (dot == std::string::npos)
            return true;
        at = dot + 1;
    }
    return false; // a fifth part
}

// The text without the blanks and tabs around it.
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A decimal number of digits only (at most `maxDigits`), from `low` to `high`.
bool DecimalIn(const std::string& text, size_t maxDigits, long low, long high, long& value)
{
    // The length check comes before atol, so the number cannot overflow a long. The digit check
    // refuses signs and inner blanks, which atol alone would let pass.
    if (text.empty() || text.size() > maxDigits || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::atol(text.c_str());
    return value >= low && value <= high;
}

} // namespace

uint32_t CIPAddressUtil::ParseIpNetOrder(const std::string& text)
{
    int p[4];
    bool inRange;
    Parts(text, p, inRange);
    return (uint32_t(p[0]) & 0xFF) | (uint32_t(p[1] & 0xFF) << 8) | (uint32_t(p[2] & 0xFF) << 16) |
           (uint32_t(p[3] & 0xFF) << 24);
}

bool CIPAddressUtil::ParseIpChecked(const std::string& text, uint32_t& address)
{
    uint32_t value = 0;
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t dot = text.find('.', at);
        // The first three parts must be followed by a dot and the fourth must not, so a single
        // comparison catches both too few and too many parts.
        if ((i < 3) != (dot != std::string::npos))
            return false; // fewer or more than four parts
        long part = 0;
        if (!DecimalIn(text.substr(at, dot == std::string::npos ? std::string::npos : dot - at), 3, 0, 255,
                       part))
            return false;
        value |= static_cast<uint32_t>(part) << (8 * i);
        at = dot + 1;
    }
    // The result is built in a local and stored only here, which leaves the caller's address
    // untouched on failure.
    address = value;
    return true;
}

uint32_t CIPAddressUtil::ParseIpHostOrder(const std::string& text)
{
    int p[4];
    bool inRange;
    Parts(text, p, inRange);
    return (uint32_t(p[0] & 0xFF) << 24) | (uint32_t(p[1] & 0xFF) << 16) | (uint32_t(p[2] & 0xFF) << 8) |
           uint32_t(p[3] & 0xFF);
}

uint16_t CIPAddressUtil::ParseIpEntry(const std::string& value, uint32_t& address, uint8_t& kind,
                                      std::string* fault)
{
    const std::string text = value.substr(0, 63);
    address = 0;
    kind = 0;
    auto refuse = [fault](const char* why) {
        if (fault)
            *fault = why;
        return uint16_t(0);
    };
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return refuse("no port (address:port)");
    if (!ParseIpChecked(Trimmed(text.substr(0, colon)), address)) {
        address = 0;
        return refuse("not an address (four numbers from 0 to 255)");
    }
    const std::string rest = text.substr(colon + 1, 31);
    const size_t comma = rest.find(',');
    long port = 0;
    // Without a comma, substr(0, npos) takes the whole rest as the port and kind stays 0.
    const bool portOk = DecimalIn(Trimmed(rest.substr(0, comma)), 5, 1, 65535, port);
    if (comma != std::string::npos) {
        const std::string letter = rest.substr(comma + 1, 3);
        // The letter is not trimmed and is case-sensitive, so ",c" and ", C" both give 9, as does
        // a comma with nothing after it.
        kind = letter.empty() ? 9 : letter[0] == 'S' ? 0 : letter[0] == 'C' ? 1 : 9;
    }
    // The port is judged after the kind is read, so a refusal here leaves address and kind filled
    // in; only the returned 0 marks the entry as unusable.
    if (!portOk)
        return refuse("not a port from 1 to 65535");
    return static_cast<uint16_t>(port);
}

char* CIPAddressUtil::IpToStringLE(uint32_t n, char* buffer, int length)
{
    if (!buffer || length < 16)
        return nullptr;
    std::memset(buffer, 0, static_cast<size_t>(length));
    std::snprintf(buffer, static_cast<size_t>(length), "%u.%u.%u.%u", n & 0xFF, (n >> 8) & 0xFF,
                  (n >> 16) & 0xFF, n >> 24);
    return buffer;
}

std::string CIPAddressUtil::IpToString(uint32_t n)
{
    char b[16];
    IpToStringLE(n, b, sizeof b);
    return b;
}

std::string CIPAddressUtil::IpToStringHostOrder(uint32_t n)
{
    char b[16];
    std::snprintf(b, sizeof b, "%u.%u.%u.%u", n >> 24, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
    return b;
}

std::string CIPAddressUtil::GetErrorText(int code)
{
    switch (code) {
    case 0:
        return "";
    case 1000:
        return "Unable to create socket";
    case 1001:
        return "Error:  bind() failed.";
    case 1002:
        return "Error:  listen() failed.";
    default:
        return "Error: " + std::to_string(code);
    }
}

uint32_t CIPAddressUtil::GetLocalIpAddress()
{
    // Clearing both first keeps a failed call from leaving the addresses or the error of an
    // earlier one.
    m_addresses.clear();
    m_error.clear();
    char host[256] = {};
    // Passing one byte less than the zeroed buffer holds keeps a cut host name terminated.
    if (::gethostname(host, sizeof host - 1) != 0) {
        m_error = "gethostbyname failure.";
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
        m_error = "gethostbyname failure.";
        return 0;
    }
    for (addrinfo* a = res; a; a = a->ai_next) {
        char text[40] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
        // getaddrinfo can list an address once per socket type, since the hints name none; the
        // search keeps one copy and preserves the order.
        if (std::find(m_addresses.begin(), m_addresses.end(), text) == m_addresses.end())
            m_addresses.push_back(text);
    }
    ::freeaddrinfo(res);
    return m_addresses.empty() ? 0 : ParseIpHostOrder(m_addresses.front());
}
