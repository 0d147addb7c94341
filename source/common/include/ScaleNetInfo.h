#pragma once
// ScaleNetInfo: the 116-byte scale record of the whole system. The network control keeps up to
// 100 of them (its scale list); the main program hands them by value to the editor plug-ins
// (SetNetList, SetNetStatus) and the FTP dialogs copy them. The record holds no pointers, so its
// byte layout is fixed and checked below.
#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");

struct ScaleNetInfo {
    char ipText[32];        // 0   "%d.%d.%d.%d" of the address bytes, lowest byte first; NUL-terminated
    uint32_t ip;            // 32  address, first number in the lowest byte (RS-232 record: the COM port)
    uint16_t port;          // 36  TCP port (RS-232 record: the COM port)
    uint8_t reserved38[2];  // 38  0
    int32_t sequence;       // 40  reply counter of the raw TCP path
    uint8_t kind;           // 44  0 'S', 1 'C', 9 other
    uint8_t status;         // 45  status byte (SCALE_STATUS_...)
    uint16_t model;         // 46  model code from [MODEL]
    int32_t scaleId;        // 48  scale ID; the connection number of the library
    uint8_t reserved52[64]; // 52  0
};

static_assert(sizeof(ScaleNetInfo) == 116, "ScaleNetInfo is 116 bytes");
static_assert(offsetof(ScaleNetInfo, ipText) == 0);
static_assert(offsetof(ScaleNetInfo, ip) == 32);
static_assert(offsetof(ScaleNetInfo, port) == 36);
static_assert(offsetof(ScaleNetInfo, reserved38) == 38);
static_assert(offsetof(ScaleNetInfo, sequence) == 40);
static_assert(offsetof(ScaleNetInfo, kind) == 44);
static_assert(offsetof(ScaleNetInfo, status) == 45);
static_assert(offsetof(ScaleNetInfo, model) == 46);
static_assert(offsetof(ScaleNetInfo, scaleId) == 48);
static_assert(offsetof(ScaleNetInfo, reserved52) == 52);

// At most this many entries in a scale list.
inline constexpr int SCALE_LIST_MAX = 100;

// Status values of a list entry. Values from SCALE_STATUS_FINISHED up end the traffic with a scale.
enum : uint8_t {
    SCALE_STATUS_READY = 0,
    SCALE_STATUS_CONNECTED = 1,
    SCALE_STATUS_SENDING = 2,
    SCALE_STATUS_REPLY = 3,
    SCALE_STATUS_CONNECT_FAILED = 5,
    SCALE_STATUS_NO_ANSWER = 6,
    SCALE_STATUS_FINISHED = 9,
    SCALE_STATUS_NOT_SELECTED = 10,
};

// Kind letters of an entry.
enum : uint8_t { SCALE_KIND_S = 0, SCALE_KIND_C = 1, SCALE_KIND_OTHER = 9 };
