#pragma once
// The record block a scale sends up to the PC with its sale records (data code 'H') or its report
// records ('E', 'Y'): the INTERPRETER_PACKET of a receive callback points at it with lpData.
//
// The scale's block begins with a 178-byte head the job engine does not read, then the number of
// records (uint16, little-endian) at 178. Where the scale's layout has a 32-bit address of the first
// record at 180, this form holds a native pointer to the record bytes and their length, so that every
// read is checked against the bytes that are really there; the records follow one another at a fixed
// stride. The block never leaves the process.
//
// A block file (the scheduler driver's `receive`) is the scale's head as sent: the 184 bytes up to
// the end of the address slot (the slot itself is not read), then the records.
#include <array>
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct ReceivedRecordBlock {
    uint8_t byHead[178] = {};           // 0: not read by the job engine
    uint16_t wRecordCount = 0;          // 178: number of records
    const uint8_t* lpRecords = nullptr; // 180: the first record (in place of the scale's 32-bit address)
    uint64_t nRecordBytes = 0;          // 188: bytes valid at lpRecords
};
#pragma pack(pop)
static_assert(offsetof(ReceivedRecordBlock, wRecordCount) == 178, "record count at 178");
static_assert(offsetof(ReceivedRecordBlock, lpRecords) == 180, "first record at 180");
static_assert(offsetof(ReceivedRecordBlock, nRecordBytes) == 188, "record length after the pointer");
static_assert(sizeof(ReceivedRecordBlock) == 196, "received record block is 196 bytes here");

// The data codes (command letters) of received blocks.
enum : uint8_t {
    RECEIVE_SALE = 'H',    // sale records, kSaleRecordStride bytes apart
    RECEIVE_REPORT = 'E',  // report records, kReportRecordSize bytes apart
    RECEIVE_REPORT2 = 'Y', // report records as well
};

inline constexpr std::size_t kReceivedHeadSize = 178;      // the head before the record count
inline constexpr std::size_t kReceivedCountOffset = 178;   // uint16 record count
inline constexpr std::size_t kReceivedBlockFileHead = 184; // a block file's head: count and address slot
inline constexpr std::size_t kSaleRecordStride = 872;      // sale records lie this far apart
inline constexpr std::size_t kSaleRecordRead = 187;        // the bytes of a sale record that are read
inline constexpr std::size_t kReportRecordSize = 374;      // a report record, byte-packed

// One report record, as the bytes arrived.
using ReportRecordBytes = std::array<uint8_t, kReportRecordSize>;

// Sale record fields (offsets; uint8, int32 and texts of a fixed width).
namespace sale_record {
inline constexpr std::size_t kByte1 = 1, kByte2 = 2, kDept = 3;
inline constexpr std::size_t kLong4 = 4, kLong8 = 8, kLong12 = 12, kLong16 = 16, kLong20 = 20;
inline constexpr std::size_t kText24 = 24, kText24Width = 101;
inline constexpr std::size_t kLong125 = 125, kLong129 = 129;
inline constexpr std::size_t kDateTime = 133; // year - 2000, month, day, hour, minute, second
inline constexpr std::size_t kText139 = 139, kText139Width = 32;
inline constexpr std::size_t kText171 = 171, kText171Width = 11;
inline constexpr std::size_t kLong182 = 182;
inline constexpr std::size_t kByte186 = 186;
} // namespace sale_record

// Report record fields (offsets).
namespace report_record {
inline constexpr std::size_t kItem = 37;   // int32 item (PLU) number
inline constexpr std::size_t kWeight = 47; // int32 sold weight in grams
inline constexpr std::size_t kText88 = 88, kText143 = 143, kText198 = 198, kText55Width = 55;
inline constexpr std::size_t kText253 = 253, kText253Width = 32;
inline constexpr std::size_t kIndividual = 285, kIndividualWidth = 20; // livestock individual number
inline constexpr std::size_t kText305 = 305, kText305Width = 14;
inline constexpr std::size_t kText319 = 319, kText319Width = 10;
inline constexpr std::size_t kText329 = 329, kText329Width = 20;
inline constexpr std::size_t kText349 = 349, kText349Width = 11;
inline constexpr std::size_t kDateA = 360; // year - 2000, month, day, hour, minute, second
inline constexpr std::size_t kByte366 = 366;
inline constexpr std::size_t kDateB = 367;
} // namespace report_record
