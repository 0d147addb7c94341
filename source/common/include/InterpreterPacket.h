#pragma once
// Records shared between the main program, the item editor plug-in, the communication library and
// the PX300 interpreter plug-in:
//  - INTERPRETER_PACKET, the request and reply record of the interpreter exports;
//  - the 8-byte result header that every interpreter result begins with;
//  - PLU_TRANSFER_RECORD, the 5,549-byte item record of data code 241, and its field layout table;
//  - the sizes and offsets of the result records that callers read (item acknowledgements,
//    identification);
//  - the signatures of the ten interpreter exports (for dlsym).
//
// INTERPRETER_PACKET keeps its field order and fixed-width integers but holds native pointers, so its
// size is the platform's (64 bytes on x86-64), not 48: it never leaves the process. Records without
// pointers keep their byte layout exactly and are checked by static_assert below.
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// INTERPRETER_PACKET

struct INTERPRETER_PACKET {
    int16_t nScaleNo = 0; // connection number (-1 on the serial link); key with lpszAddress
    uint16_t wReserved1 = 0;
    const char* lpszAddress = nullptr; // NUL-terminated address text (IP text or serial device name)
    uint8_t byLinkType = 0;            // 1 TCP/IP, 2 raw pass-through, 3 RS-232
    uint8_t byOption = 0;              // sender's option byte; not read by the interpreter
    uint8_t byDataCode = 0;            // kind of data; identification rewrites it
    uint8_t byReserved2 = 0;
    uint16_t wModel = 0;       // interpreter family code (100); carried, not read
    uint16_t wDeviceModel = 0; // model code of the device; identification writes it
    uint16_t wCommand = 0;     // 2 read, 3 write, 4 delete one, 5 delete all (21 file command)
    uint16_t wDataLength = 0;  // valid bytes at lpData
    void* lpData = nullptr;    // request record (Deinterpret); piece in / result out (Interpret)
    int32_t nVersionMajor = 0; // device firmware, major part
    int32_t nVersionMinor = 0; // device firmware, minor part
    int32_t nParam1 = 0;       // carried through unchanged
    int32_t nParam2 = 0;
    uint8_t byReserved3[8] = {};
};

// Link types and the commands of wCommand.
enum : uint8_t { LINK_TCPIP = 1, LINK_PASSTHROUGH = 2, LINK_RS232 = 3 };
enum : uint16_t {
    IP_CMD_READ = 2,
    IP_CMD_WRITE = 3,
    IP_CMD_DELETE = 4,
    IP_CMD_DELETE_ALL = 5,
    IP_CMD_FILE = 21
};

// Buffer sizes of the contract between the communication library and the interpreter:
// Deinterpret's output buffer holds at least IP_DEINTERPRET_OUT_SIZE bytes; the lpData buffer passed
// to Interpret holds at least IP_INTERPRET_BUFFER_SIZE bytes (the largest result is 5,557 bytes; the
// echo code appends to the piece). The interpreter never writes beyond these.
inline constexpr std::size_t IP_DEINTERPRET_OUT_SIZE = 8193;
inline constexpr std::size_t IP_INTERPRET_BUFFER_SIZE = 8196;

// ---------------------------------------------------------------------------------------------
// Result header: "%02d%03d%02d/" of the status and two zeros, e.g. "0200000/".

inline constexpr std::size_t IP_RESULT_HEADER_SIZE = 8;
enum : int {
    IP_STATUS_INCOMPLETE = 0, // Interpret: reply not complete yet
    IP_STATUS_ENDED = 1,      // nothing to send / exchange ended without usable data (error text)
    IP_STATUS_OK = 2,         // frame follows / reply accepted
    IP_STATUS_NEXT = 3,       // reply accepted and the next frame of the transfer is due (file download)
};
// Reads the status of a result header (-1 when the bytes are not a header).
inline int InterpreterResultStatus(const void* result)
{
    const auto* p = static_cast<const unsigned char*>(result);
    if (!p || p[0] != '0' || p[1] < '0' || p[1] > '9' || p[7] != '/')
        return -1;
    return p[1] - '0';
}

// ---------------------------------------------------------------------------------------------
// PLU_TRANSFER_RECORD: 5,549 bytes, packed, little-endian. Texts are NUL-terminated bytes in the
// scale's code page; a text's size includes its NUL. Members are unaligned: read and assign them by
// value; never bind a reference or pointer to one (e.g. EXPECT_EQ(rec.nPluNo, ..) is undefined).

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");

#pragma pack(push, 1)
struct PLU_TRANSFER_RECORD {
    uint16_t wDeptNo;           // 0    field 1
    int32_t nPluNo;             // 2    field 2
    uint8_t byField004;         // 6
    char szField010[101];       // 7
    char szField030[101];       // 108
    char szField031[101];       // 209
    uint16_t wField009;         // 310
    char szField049[101];       // 312
    uint16_t wField080;         // 413
    uint16_t wField081;         // 415
    uint16_t wField055;         // 417
    uint8_t byField005;         // 419
    int32_t nField100;          // 420  field 100, or field 107 (see the item editor's rule)
    char szField003[11];        // 424
    int32_t nField011;          // 435
    uint16_t wField014;         // 439
    uint8_t byField015;         // 441
    uint8_t byField026;         // 442
    int32_t nField006;          // 443  unit price
    int32_t nField091;          // 447
    uint16_t wField008;         // 451
    int32_t nField013;          // 453
    uint16_t wField012;         // 457
    int32_t nField024;          // 459
    int32_t nField023;          // 463
    uint16_t wField085;         // 467
    uint16_t wField086;         // 469
    uint8_t byReserved471[2];   // 471
    uint16_t wField020;         // 473
    uint16_t wField018;         // 475
    uint16_t wField019;         // 477
    int32_t nField016;          // 479
    uint16_t wField017;         // 483
    uint16_t wField022;         // 485
    uint16_t wField025;         // 487
    uint16_t wField035;         // 489
    uint16_t wField050;         // 491
    uint16_t wField070;         // 493
    uint16_t wField090;         // 495
    uint16_t wField071;         // 497
    int32_t nField069;          // 499
    uint16_t wField064;         // 503
    int32_t nField068;          // 505
    uint16_t wField060;         // 509
    uint16_t wField061;         // 511
    int32_t nField065;          // 513
    uint16_t wField062;         // 517
    int32_t nField066;          // 519
    uint8_t byReserved523[168]; // 523  (the interpreter keeps the follow-up key's low 16 bits at 689)
    uint16_t wField099Length;   // 691
    char szField099[4097];      // 693
    uint8_t byField078;         // 4790
    uint8_t byField079;         // 4791
    uint8_t byField076;         // 4792
    uint8_t byField077;         // 4793
    char szField092[101];       // 4794
    char szField093[101];       // 4895
    char szField094[101];       // 4996
    char szField095[101];       // 5097
    char szField096[101];       // 5198
    uint8_t byField039;         // 5299
    uint8_t byField040;         // 5300
    uint8_t byField041;         // 5301
    uint8_t byField042;         // 5302
    uint8_t byField043;         // 5303
    uint8_t byField044;         // 5304
    uint8_t byField045;         // 5305
    uint8_t byField046;         // 5306
    uint8_t byField051;         // 5307
    uint8_t byReserved5308[4];  // 5308
    char szField101[220];       // 5312
    uint8_t byField102;         // 5532
    int32_t nField103;          // 5533
    int32_t nField104;          // 5537
    int32_t nField105;          // 5541
    int32_t nField106;          // 5545
};
#pragma pack(pop)

inline constexpr std::size_t PLU_TRANSFER_RECORD_SIZE = 5549;
// Offset of the follow-up key of an item read (low 16 bits), inside the reserved block.
inline constexpr std::size_t PLU_FOLLOWUP_KEY_OFFSET = 689;
// Item and 'U' acknowledgement results carry the first 4,790 bytes of the record.
inline constexpr std::size_t PLU_ACK_RECORD_SIZE = 4790;
// Error and acknowledgement texts ("R02:E%02d", "W02:E%02d", "GL", "GU") of item results.
inline constexpr std::size_t PLU_RESULT_TEXT_OFFSET = 7;

static_assert(sizeof(PLU_TRANSFER_RECORD) == PLU_TRANSFER_RECORD_SIZE);

// Value kinds of the carried fields.
enum class PluFieldType : uint8_t { U8, U16, I32, Text };

// One carried PLU field: its PLU field number (1 = wDeptNo, 2 = nPluNo), offset, size and kind.
// Field number 100 at offset 420 stands for "100, or 107".
struct PluFieldLayout {
    uint16_t nFieldNo;
    uint16_t nOffset;
    uint16_t nSize;
    PluFieldType type;
};

inline constexpr PluFieldLayout kPluFieldLayout[] = {
    {1, 0, 2, PluFieldType::U16},         {2, 2, 4, PluFieldType::I32},
    {4, 6, 1, PluFieldType::U8},          {10, 7, 101, PluFieldType::Text},
    {30, 108, 101, PluFieldType::Text},   {31, 209, 101, PluFieldType::Text},
    {9, 310, 2, PluFieldType::U16},       {49, 312, 101, PluFieldType::Text},
    {80, 413, 2, PluFieldType::U16},      {81, 415, 2, PluFieldType::U16},
    {55, 417, 2, PluFieldType::U16},      {5, 419, 1, PluFieldType::U8},
    {100, 420, 4, PluFieldType::I32},     {3, 424, 11, PluFieldType::Text},
    {11, 435, 4, PluFieldType::I32},      {14, 439, 2, PluFieldType::U16},
    {15, 441, 1, PluFieldType::U8},       {26, 442, 1, PluFieldType::U8},
    {6, 443, 4, PluFieldType::I32},       {91, 447, 4, PluFieldType::I32},
    {8, 451, 2, PluFieldType::U16},       {13, 453, 4, PluFieldType::I32},
    {12, 457, 2, PluFieldType::U16},      {24, 459, 4, PluFieldType::I32},
    {23, 463, 4, PluFieldType::I32},      {85, 467, 2, PluFieldType::U16},
    {86, 469, 2, PluFieldType::U16},      {20, 473, 2, PluFieldType::U16},
    {18, 475, 2, PluFieldType::U16},      {19, 477, 2, PluFieldType::U16},
    {16, 479, 4, PluFieldType::I32},      {17, 483, 2, PluFieldType::U16},
    {22, 485, 2, PluFieldType::U16},      {25, 487, 2, PluFieldType::U16},
    {35, 489, 2, PluFieldType::U16},      {50, 491, 2, PluFieldType::U16},
    {70, 493, 2, PluFieldType::U16},      {90, 495, 2, PluFieldType::U16},
    {71, 497, 2, PluFieldType::U16},      {69, 499, 4, PluFieldType::I32},
    {64, 503, 2, PluFieldType::U16},      {68, 505, 4, PluFieldType::I32},
    {60, 509, 2, PluFieldType::U16},      {61, 511, 2, PluFieldType::U16},
    {65, 513, 4, PluFieldType::I32},      {62, 517, 2, PluFieldType::U16},
    {66, 519, 4, PluFieldType::I32},      {99, 693, 4097, PluFieldType::Text},
    {78, 4790, 1, PluFieldType::U8},      {79, 4791, 1, PluFieldType::U8},
    {76, 4792, 1, PluFieldType::U8},      {77, 4793, 1, PluFieldType::U8},
    {92, 4794, 101, PluFieldType::Text},  {93, 4895, 101, PluFieldType::Text},
    {94, 4996, 101, PluFieldType::Text},  {95, 5097, 101, PluFieldType::Text},
    {96, 5198, 101, PluFieldType::Text},  {39, 5299, 1, PluFieldType::U8},
    {40, 5300, 1, PluFieldType::U8},      {41, 5301, 1, PluFieldType::U8},
    {42, 5302, 1, PluFieldType::U8},      {43, 5303, 1, PluFieldType::U8},
    {44, 5304, 1, PluFieldType::U8},      {45, 5305, 1, PluFieldType::U8},
    {46, 5306, 1, PluFieldType::U8},      {51, 5307, 1, PluFieldType::U8},
    {101, 5312, 220, PluFieldType::Text}, {102, 5532, 1, PluFieldType::U8},
    {103, 5533, 4, PluFieldType::I32},    {104, 5537, 4, PluFieldType::I32},
    {105, 5541, 4, PluFieldType::I32},    {106, 5545, 4, PluFieldType::I32},
};
// wField099Length (offset 691, 2 bytes) is not a PLU field and is not in the table.
inline constexpr std::size_t PLU_FIELD099_LENGTH_OFFSET = 691;
static_assert(sizeof(kPluFieldLayout) / sizeof(kPluFieldLayout[0]) == 72, "the record carries 72 PLU fields");

#define NV_PLU_CHECK(member, off) static_assert(offsetof(PLU_TRANSFER_RECORD, member) == (off), #member)
NV_PLU_CHECK(wDeptNo, 0);
NV_PLU_CHECK(nPluNo, 2);
NV_PLU_CHECK(byField004, 6);
NV_PLU_CHECK(szField010, 7);
NV_PLU_CHECK(szField030, 108);
NV_PLU_CHECK(szField031, 209);
NV_PLU_CHECK(wField009, 310);
NV_PLU_CHECK(szField049, 312);
NV_PLU_CHECK(wField080, 413);
NV_PLU_CHECK(wField081, 415);
NV_PLU_CHECK(wField055, 417);
NV_PLU_CHECK(byField005, 419);
NV_PLU_CHECK(nField100, 420);
NV_PLU_CHECK(szField003, 424);
NV_PLU_CHECK(nField011, 435);
NV_PLU_CHECK(wField014, 439);
NV_PLU_CHECK(byField015, 441);
NV_PLU_CHECK(byField026, 442);
NV_PLU_CHECK(nField006, 443);
NV_PLU_CHECK(nField091, 447);
NV_PLU_CHECK(wField008, 451);
NV_PLU_CHECK(nField013, 453);
NV_PLU_CHECK(wField012, 457);
NV_PLU_CHECK(nField024, 459);
NV_PLU_CHECK(nField023, 463);
NV_PLU_CHECK(wField085, 467);
NV_PLU_CHECK(wField086, 469);
NV_PLU_CHECK(wField020, 473);
NV_PLU_CHECK(wField018, 475);
NV_PLU_CHECK(wField019, 477);
NV_PLU_CHECK(nField016, 479);
NV_PLU_CHECK(wField017, 483);
NV_PLU_CHECK(wField022, 485);
NV_PLU_CHECK(wField025, 487);
NV_PLU_CHECK(wField035, 489);
NV_PLU_CHECK(wField050, 491);
NV_PLU_CHECK(wField070, 493);
NV_PLU_CHECK(wField090, 495);
NV_PLU_CHECK(wField071, 497);
NV_PLU_CHECK(nField069, 499);
NV_PLU_CHECK(wField064, 503);
NV_PLU_CHECK(nField068, 505);
NV_PLU_CHECK(wField060, 509);
NV_PLU_CHECK(wField061, 511);
NV_PLU_CHECK(nField065, 513);
NV_PLU_CHECK(wField062, 517);
NV_PLU_CHECK(nField066, 519);
NV_PLU_CHECK(wField099Length, 691);
NV_PLU_CHECK(szField099, 693);
NV_PLU_CHECK(byField078, 4790);
NV_PLU_CHECK(byField079, 4791);
NV_PLU_CHECK(byField076, 4792);
NV_PLU_CHECK(byField077, 4793);
NV_PLU_CHECK(szField092, 4794);
NV_PLU_CHECK(szField093, 4895);
NV_PLU_CHECK(szField094, 4996);
NV_PLU_CHECK(szField095, 5097);
NV_PLU_CHECK(szField096, 5198);
NV_PLU_CHECK(byField039, 5299);
NV_PLU_CHECK(byField051, 5307);
NV_PLU_CHECK(szField101, 5312);
NV_PLU_CHECK(byField102, 5532);
NV_PLU_CHECK(nField103, 5533);
NV_PLU_CHECK(nField104, 5537);
NV_PLU_CHECK(nField105, 5541);
NV_PLU_CHECK(nField106, 5545);
#undef NV_PLU_CHECK

// ---------------------------------------------------------------------------------------------
// Identification result record (data codes 61, 62, 65): 123 bytes after the header.

inline constexpr std::size_t IDENTIFY_RECORD_SIZE = 123;
inline constexpr std::size_t IDENTIFY_OFFSET_OK = 0;      // uint16: 1 success, 0 error
inline constexpr std::size_t IDENTIFY_OFFSET_TEXT = 2;    // "W88:O01", "R88:O01", "WV" or an error text
inline constexpr std::size_t IDENTIFY_OFFSET_MODEL = 104; // uint16 model code
inline constexpr std::size_t IDENTIFY_OFFSET_VERSION_MAJOR = 109; // int32 (frame form: uint16, rest zero)
inline constexpr std::size_t IDENTIFY_OFFSET_VERSION_MINOR = 113; // int32 (frame form: uint16, rest zero)
inline constexpr std::size_t IDENTIFY_OFFSET_VALUE_B = 117;       // uint16 identity value (wDeviceVersionB)
inline constexpr std::size_t IDENTIFY_OFFSET_VALUE_A = 119; // uint16/int32 identity value (wDeviceVersionA)

// ---------------------------------------------------------------------------------------------
// The ten exports of an interpreter plug-in (extern "C", looked up by these names).
// Calling order for a request: AddBuffer(address, 0, scaleNo, code) once per connection before the
// first item (or code 105) request; n = Deinterpret(&packet, out, 0): 0 nothing possible, 8 (status 1)
// nothing to send, else send out[8..n) (link type 2 and echo code 5: out[0..n), no header). Then
// for every received piece: a copy of the whole request packet with lpData/wDataLength replaced by
// the piece in a buffer of IP_INTERPRET_BUFFER_SIZE bytes; Interpret(&copy). 0 means not handled;
// otherwise judge by InterpreterResultStatus(lpData), not by the return value (item and 'U'
// acknowledgements return 1 like an incomplete reply). Status 0: wait for more; 1/2/3: the result
// record is lpData + 8, wDataLength - 8 bytes (identification also rewrites byDataCode and
// wDeviceModel in the packet). The exports serialise themselves with one lock.

extern "C" {
typedef int (*PFN_IP_Initialize)(void* reserved);
typedef int (*PFN_IP_GetLibraryInfo)(unsigned char* info);
typedef int (*PFN_IP_OnConnect)(void);
typedef int (*PFN_IP_OnDisconnect)(void);
typedef int (*PFN_IP_RunCommand)(int a, int b);
typedef int (*PFN_IP_Deinterpret)(INTERPRETER_PACKET* packet, unsigned char* out, int follow);
typedef int (*PFN_IP_Interpret)(INTERPRETER_PACKET* packet);
typedef int (*PFN_IP_AddBuffer)(const char* address, int reserved, int scaleNo, int dataCode);
typedef int (*PFN_IP_DeleteBuffer)(const char* address, int a, int b, int dataCode);
typedef int (*PFN_IP_SetDataStruct)(int dataCode);
// Optional eleventh export: the DATAOPTION.INI file that SetDataStruct reads (a POSIX path; empty or null
// goes back to the process's current folder). The communication library calls it when it loads the
// plug-in and whenever its own data-option path changes; the next SetDataStruct reads the file again.
typedef int (*PFN_IP_SetDataOptionFile)(const char* path);
}
