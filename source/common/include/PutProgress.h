#pragma once
// PutProgressRecord: one report of the uploader (roz.ero) on a put run, sent as the data of one
// copy-data record to the channel given with /H: (in place of WM_COPYDATA to a window). It crosses
// the process boundary: numbers little-endian, fixed offsets checked below.
//
//   0  nAction   238006 final report of one scale; 238007 one step (one record) while it runs
//   4  nStatus   211001 success, 211002 failure, 211003 not sent, 211005 completion, 211006
//                completion with changed texts (every record taken, some texts as the scale's code
//                page holds them); other values are only logged
//   8  nValue    a count or number for the progress dialog and the log
//  12  nLineNo   put-file line of the record the step concerns (1 = first line)
//  16  -         4 bytes, zero
//  20  szAddress the scale's name: "address:port" with the address text and the port exactly as in
//            the put file's scale line (PutScaleName), so that two scales on one address are two;
//            NUL-terminated
//  80  szMessage a free text for the log, NUL-terminated
//
// The sender sends the record up to and including the message's terminator. A receiver takes a
// record only when it holds at least the numbers, the address and an empty message (81 bytes), is
// no longer than the whole record, and both texts end inside their fields (ReadPutProgress).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

inline constexpr int32_t PUT_ACTION_FINAL = 238006;
inline constexpr int32_t PUT_ACTION_STEP = 238007;
inline constexpr int32_t PUT_STATUS_SUCCESS = 211001;
inline constexpr int32_t PUT_STATUS_FAILURE = 211002;
inline constexpr int32_t PUT_STATUS_NOT_SENT = 211003; // a record the scale's model takes no such record of
inline constexpr int32_t PUT_STATUS_COMPLETE = 211005;
// A scale's end: every record taken, some texts as its code page holds them (named in the steps).
inline constexpr int32_t PUT_STATUS_CHANGED_TEXTS = 211006;
// Whether a scale's final status says it took the whole file.
inline constexpr bool PutStatusTookAll(int32_t status)
{
    return status == PUT_STATUS_COMPLETE || status == PUT_STATUS_CHANGED_TEXTS;
}

inline constexpr std::size_t PUT_ADDRESS_SIZE = 60;
inline constexpr std::size_t PUT_MESSAGE_SIZE = 256;

// A scale's name in the reports: the address and port of its put-file scale line, "address:port".
inline std::string PutScaleName(std::string_view address, long port)
{
    return std::string(address) + ":" + std::to_string(port);
}
// The address of a report's scale name: the text before its last ':' (all of it when it has none).
inline std::string PutScaleAddress(std::string_view name)
{
    const std::size_t colon = name.rfind(':');
    return std::string(colon == std::string_view::npos ? name : name.substr(0, colon));
}

#pragma pack(push, 1)
struct PutProgressRecord {
    int32_t nAction;
    int32_t nStatus;
    int32_t nValue;
    int32_t nLineNo;
    uint8_t byReserved16[4];
    char szAddress[PUT_ADDRESS_SIZE];
    char szMessage[PUT_MESSAGE_SIZE];
};
#pragma pack(pop)

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the record is little-endian");
static_assert(offsetof(PutProgressRecord, nAction) == 0);
static_assert(offsetof(PutProgressRecord, nStatus) == 4);
static_assert(offsetof(PutProgressRecord, nValue) == 8);
static_assert(offsetof(PutProgressRecord, nLineNo) == 12);
static_assert(offsetof(PutProgressRecord, byReserved16) == 16);
static_assert(offsetof(PutProgressRecord, szAddress) == 20);
static_assert(offsetof(PutProgressRecord, szMessage) == 80);
static_assert(sizeof(PutProgressRecord) == 80 + PUT_MESSAGE_SIZE);

// The smallest record a receiver takes: the numbers, the address and an empty message.
inline constexpr std::size_t PUT_PROGRESS_MIN_SIZE = offsetof(PutProgressRecord, szMessage) + 1;

// A report as the receiver uses it.
struct PutProgress {
    int32_t nAction = 0;
    int32_t nStatus = 0;
    int32_t nValue = 0;
    int32_t nLineNo = 0;
    std::string address;
    std::string message;
};

// Fills a record (texts cut to their fields, never past them) and gives the number of bytes to
// send: up to and including the message's terminator.
inline std::size_t MakePutProgress(PutProgressRecord& r, int32_t action, int32_t status, int32_t value,
                                   int32_t lineNo, std::string_view address, std::string_view message)
{
    std::memset(&r, 0, sizeof r);
    r.nAction = action;
    r.nStatus = status;
    r.nValue = value;
    r.nLineNo = lineNo;
    std::memcpy(r.szAddress, address.data(),
                address.size() < PUT_ADDRESS_SIZE ? address.size() : PUT_ADDRESS_SIZE - 1);
    const std::size_t m = message.size() < PUT_MESSAGE_SIZE ? message.size() : PUT_MESSAGE_SIZE - 1;
    std::memcpy(r.szMessage, message.data(), m);
    return offsetof(PutProgressRecord, szMessage) + m + 1;
}

// Checks a received record of `size` bytes and reads it; false (and `out` untouched) when it is
// shorter than PUT_PROGRESS_MIN_SIZE, longer than the record, or a text does not end in its field.
inline bool ReadPutProgress(const void* data, std::size_t size, PutProgress& out)
{
    if (!data || size < PUT_PROGRESS_MIN_SIZE || size > sizeof(PutProgressRecord))
        return false;
    const auto* bytes = static_cast<const char*>(data);
    const char* address = bytes + offsetof(PutProgressRecord, szAddress);
    const char* message = bytes + offsetof(PutProgressRecord, szMessage);
    const std::size_t messageRoom = size - offsetof(PutProgressRecord, szMessage);
    const void* addressEnd = std::memchr(address, 0, PUT_ADDRESS_SIZE);
    const void* messageEnd = std::memchr(message, 0, messageRoom);
    if (!addressEnd || !messageEnd)
        return false;
    int32_t numbers[4];
    std::memcpy(numbers, bytes, sizeof numbers);
    out.nAction = numbers[0];
    out.nStatus = numbers[1];
    out.nValue = numbers[2];
    out.nLineNo = numbers[3];
    out.address.assign(address, static_cast<const char*>(addressEnd));
    out.message.assign(message, static_cast<const char*>(messageEnd));
    return true;
}
