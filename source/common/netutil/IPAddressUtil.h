#pragma once
// CIPAddressUtil: dotted IPv4 texts and 32-bit numbers both ways, and the entries of the scale list
// file ("a.b.c.d:port[,K]"). "Net order" is the in_addr byte order: the first number of the dotted
// text in the lowest byte; "host order" puts it in the highest byte.
#include <cstdint>
#include <string>
#include <vector>

class CIPAddressUtil {
public:
    // a.b.c.d -> a | b << 8 | c << 16 | d << 24. Missing parts read as 0; each part as atoi reads it
    // (its low byte is kept).
    static uint32_t ParseIpNetOrder(const std::string& text);
    // An address as a scale's: exactly four parts of one to three decimal digits, each 0..255; false
    // (and `address` untouched) for any other text.
    static bool ParseIpChecked(const std::string& text, uint32_t& address);
    // a.b.c.d -> a << 24 | b << 16 | c << 8 | d.
    static uint32_t ParseIpHostOrder(const std::string& text);

    // An [IPLIST] value "a.b.c.d:port[,K]": the port, the address in net order and the kind (0 'S' or
    // none, 1 'C', 9 any other letter). The address is taken as ParseIpChecked takes it, the port as
    // decimal digits only from 1 to 65535 (blanks around either are left aside). 0 when the entry
    // cannot be used (the entry is skipped), with `fault` (when given) saying why: no ':', not an
    // address (`address` then 0), not a port. Limits: the value 63 characters, the part after ':' 31,
    // after ',' 3.
    static uint16_t ParseIpEntry(const std::string& text, uint32_t& address, uint8_t& kind,
                                 std::string* fault = nullptr);

    // "%d.%d.%d.%d", lowest byte first; null when the buffer is shorter than 16 bytes (the buffer is
    // zeroed first).
    static char* IpToStringLE(uint32_t number, char* buffer, int length);
    static std::string IpToString(uint32_t number);          // lowest byte first
    static std::string IpToStringHostOrder(uint32_t number); // highest byte first

    // 0 "", 1000 "Unable to create socket", 1001 "Error:  bind() failed.", 1002 "Error:  listen()
    // failed.", other "Error: %d".
    static std::string GetErrorText(int code);

    // The PC's first IPv4 address (host order, as ParseIpHostOrder gives it) from the addresses of its
    // host name, or 0; the texts of all of them are kept (Addresses()).
    uint32_t GetLocalIpAddress();
    const std::vector<std::string>& Addresses() const { return m_addresses; }
    const std::string& LastError() const { return m_error; }

private:
    std::vector<std::string> m_addresses;
    std::string m_error;
};
