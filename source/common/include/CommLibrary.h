#pragma once
// The communication library ROREVED.so: the connection record handed to it, its two callbacks and
// its exports, as the main program, the uploader and the scheduler call them.
//
// The library loads one transport by the file name it is given (ZEVTCPIP.so for TCP/IP, ZEVSERIAL.so
// for RS-232) and the interpreter plug-ins registered with AddInterpreter, keeps connections by address
// and connection number, sends INTERPRETER_PACKET requests through the connection's interpreter and
// reports replies and connection states through the callbacks, which it calls on its own threads (one
// I/O thread per connection). Every export copies what it is handed before it returns, and every
// export may be called from inside a callback.
//
// ConnectDescriptor keeps the field order and fixed-width integers of the record the callers know, with
// native pointers, so its size is the platform's (it never leaves the process).
#include "common/include/InterpreterPacket.h"

#include <cstdint>

extern "C" {

// Receive callback: the reply packet (the interpreter's result record at lpData, wDataLength bytes,
// valid only during the call). Returns 1.
typedef int (*PFN_COMM_RECEIVE)(INTERPRETER_PACKET packet);
// Status callback: connection number, address text, three unused values (0), the state. Returns 1.
typedef int (*PFN_COMM_STATUS)(int16_t nConnectNo, const char* lpszAddress, int32_t, int32_t, int32_t,
                               const uint16_t* pwState);

} // extern "C"

struct ConnectDescriptor {
    int16_t nConnectNo = -1; // connection number; -1 none
    uint16_t wReserved2 = 0;
    char* lpszAddress = nullptr;    // IP text or serial device name ("\\.\COM%d")
    uint16_t wPort = 0;             // TCP port (serial: unused)
    uint16_t wInterpreterGroup = 0; // 100; 600 pass-through
    uint16_t wInterpreter = 0;      // interpreter code (300, 1200, 1210 ... 20 pass-through)
    uint16_t wTimeout = 0;          // milliseconds to wait for a reply (0: 3000)
    uint16_t wRetry = 0;            // resends after a time-out
    uint8_t byLinkType = 0;         // 1 TCP/IP, 2 pass-through, 3 RS-232
    uint8_t byReserved19 = 0;
    uint8_t byBaudCode = 0; // serial speed code; 1 or 2 on TCP/IP
    uint8_t byParam = 0;    // 10; 27 pass-through (not used by the library)
    uint8_t byReserved24[12] = {};
    char* lpszInfo = nullptr; // GetConnectInfoEx: a 250-byte buffer for a text about the connection, or null
    PFN_COMM_RECEIVE pfnReceive = nullptr;
    PFN_COMM_STATUS pfnStatus = nullptr;
    int32_t nVersionMajor = 0; // as INTERPRETER_PACKET 24..39
    int32_t nVersionMinor = 0;
    int32_t nParam1 = 0;
    int32_t nParam2 = 0;
    uint8_t byReserved64[8] = {};
};

// Connection states of the status callback.
enum : uint16_t {
    COMM_STATE_CONNECTED = 1,      // Connect succeeded
    COMM_STATE_CONNECT_FAILED = 8, // Connect failed
    COMM_STATE_NO_REPLY = 20,      // no reply after the resends
    COMM_STATE_CANNOT_SEND = 21,   // the request cannot be built (no interpreter for the model) or written
    COMM_STATE_LOST = 22,          // the peer closed the connection or a read failed
};

// Kinds of SetCommLibrary and CheckIp.
enum : int { COMM_KIND_TCPIP = 1, COMM_KIND_RS232 = 2 };

// Serial speed codes (ConnectDescriptor::byBaudCode on RS-232): a speed's code, 0 for a speed without
// one; and the speed of a code, 0 for a code without one (14 is not used).
inline constexpr unsigned kCommBaudTable[17] = {
    0, 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 0, 128000, 256000};
inline constexpr uint8_t CommBaudCode(unsigned speed)
{
    for (uint8_t code = 1; code < 17; ++code)
        if (kCommBaudTable[code] == speed && speed != 0)
            return code;
    return 0;
}
inline constexpr unsigned CommBaudOfCode(uint8_t code)
{
    return code < 17 ? kCommBaudTable[code] : 0;
}

// Size of the info text buffer that GetConnectInfoEx fills, and of the address buffer it fills.
inline constexpr int COMM_INFO_SIZE = 250;
inline constexpr int COMM_ADDRESS_SIZE = 20;

// The exports of ROREVED.so (C linkage, looked up by these names).
//  SetCommLibrary(kind, transport file, 1): loads the transport; nonzero when ready.
//  AddInterpreter(group, code, file): loads an interpreter plug-in; 1 loaded, 0 not (file missing ...).
//  SetDataOptionFilePath(path): the DATAOPTION.INI the interpreters read (Windows-shaped paths accepted).
//  AddConnectionEx(descriptor): adds the connection, or updates the one with the same address and number.
//  AddProcConnection(link, address, port, group, interpreter, timeout, retry, param, cbs): the same with
//   connection number -1; AddProcConnectionEx(..., number, 0) with that number. Nonzero: added.
//  Connect(address, number): opens the link (bounded by the time-out); 1 connected.
//  Disconnect(address, number): closes it; nonzero when a connection was found.
//  RemoveConnection(address, number): ours, beyond the maker's set: ends the connection with exactly that
//   address and number and forgets it (a program that reaches many scales through a few connection
//   numbers, as the uploader does, keeps the library's connections bounded); 1 when it was found.
//  SendDataEx(packet): queues a copy of the request; 1 queued, 0 refused (no address, no connection,
//   data pointer missing). The reply or a state arrives through the callbacks.
//  GetConnectInfoEx(address, number, descriptor*): fills it; 1 when found.
//  SetConnectInfoEx(address, number, descriptor): updates interpreter, timing, speed, versions; 1 when found.
//  CheckIp(kind, address, port): port != 0: 1 when a TCP connection to address:port opens; port 0 (database
//   servers): 1 when the address resolves and a route to it exists (nothing is sent).
//  CloseCommLibrary(): ends every connection, waits for their threads and unloads transport and interpreters.
// Connections are found by address and number; when no connection has both, a number of -1 on either side
// matches the address alone.
extern "C" {
typedef int (*PFN_SetCommLibrary)(int kind, const char* transportFile, int reserved);
typedef int (*PFN_AddInterpreter)(int group, int code, const char* file);
typedef int (*PFN_SetDataOptionFilePath)(const char* path);
typedef int (*PFN_AddConnectionEx)(ConnectDescriptor descriptor);
typedef int (*PFN_AddProcConnection)(int linkType, const char* address, uint16_t port, int group,
                                     int interpreter, int timeout, int retry, int param,
                                     PFN_COMM_RECEIVE receive, PFN_COMM_STATUS status);
typedef int (*PFN_AddProcConnectionEx)(int linkType, const char* address, uint16_t port, int group,
                                       int interpreter, int timeout, int retry, int param,
                                       PFN_COMM_RECEIVE receive, PFN_COMM_STATUS status, int connectNo,
                                       int reserved);
typedef int (*PFN_Connect)(const char* address, int connectNo);
typedef int (*PFN_Disconnect)(const char* address, int connectNo);
typedef int (*PFN_RemoveConnection)(const char* address, int connectNo);
typedef int (*PFN_SendDataEx)(INTERPRETER_PACKET packet);
typedef int (*PFN_GetConnectInfoEx)(const char* address, int connectNo, ConnectDescriptor* descriptor);
typedef int (*PFN_SetConnectInfoEx)(const char* address, int connectNo, ConnectDescriptor descriptor);
typedef int (*PFN_CheckIp)(int kind, const char* address, uint16_t port);
typedef int (*PFN_CloseCommLibrary)(void);
}

// The exports themselves, for a program that links the library.
extern "C" {
int SetCommLibrary(int kind, const char* transportFile, int reserved);
int AddInterpreter(int group, int code, const char* file);
int SetDataOptionFilePath(const char* path);
int AddConnectionEx(ConnectDescriptor descriptor);
int AddProcConnection(int linkType, const char* address, uint16_t port, int group, int interpreter,
                      int timeout, int retry, int param, PFN_COMM_RECEIVE receive, PFN_COMM_STATUS status);
int AddProcConnectionEx(int linkType, const char* address, uint16_t port, int group, int interpreter,
                        int timeout, int retry, int param, PFN_COMM_RECEIVE receive, PFN_COMM_STATUS status,
                        int connectNo, int reserved);
int Connect(const char* address, int connectNo);
int Disconnect(const char* address, int connectNo);
int RemoveConnection(const char* address, int connectNo);
int SendDataEx(INTERPRETER_PACKET packet);
int GetConnectInfoEx(const char* address, int connectNo, ConnectDescriptor* descriptor);
int SetConnectInfoEx(const char* address, int connectNo, ConnectDescriptor descriptor);
int CheckIp(int kind, const char* address, uint16_t port);
int CloseCommLibrary(void);
}
