#pragma once
// The transport interface of the communication library: what a transport module (ZEVTCPIP.so for
// TCP/IP, ZEVSERIAL.so for the serial line) offers. The library loads the module by the file name it is
// given and asks it for this table with GetCommTransport; the exchange engine above it only writes
// bytes and takes the bytes that have arrived, so any link that can be waited on with poll fits.
//
// The table is plain C so that a transport can be built on its own. Every function may be called from
// the connection's I/O thread; one link is used by one thread at a time.
#include <cstddef>
#include <cstdint>

extern "C" {

struct CommLink; // a transport's open link

struct CommTransport {
    std::uint32_t size; // sizeof(CommTransport) of the module, for later additions
    const char* name;   // "TCP/IP", "RS-232"
    // Opens a link to `address` (TCP: dotted address or name with `port`; serial: the device name with
    // the speed code `baudCode`), waiting at most `timeoutMs`. Null with *error set (errno) on failure.
    CommLink* (*Open)(const char* address, std::uint16_t port, std::uint8_t baudCode, int timeoutMs,
                      int* error);
    // The descriptor that becomes readable when bytes (or the end of the link) arrived.
    int (*Fd)(CommLink* link);
    // Writes every byte, waiting for the link when it is full, at most `timeoutMs` in all; 0 or an errno.
    int (*Write)(CommLink* link, const std::uint8_t* bytes, std::size_t size, int timeoutMs);
    // Takes the bytes that have arrived, up to `capacity`, without waiting: the count, 0 when nothing is
    // there, -1 when the link is closed by the peer or failed (bytes before the end come first).
    long (*Read)(CommLink* link, std::uint8_t* buffer, std::size_t capacity);
    void (*Close)(CommLink* link);
};

// The one export of a transport module.
typedef const CommTransport* (*PFN_GetCommTransport)(void);

} // extern "C"
