#pragma once
// The PLU transfer record as the item editor and the uploader stand-in fill and read it: an item
// row (UTF-8 texts by PLU field number) into the 5,549-byte record of data code 241 and a received
// record back into field slots. Every carried field goes through the one layout table kPluFieldLayout, which
// the PX300 interpreter reads too.
//
// Texts leave in the scale's code page: they are converted here, cut to the bytes the target model
// keeps (at most their field's size minus its NUL) counted in converted bytes, never splitting a
// character. Received texts are read up to
// their NUL or their field's end, whichever comes first, and converted back to UTF-8.
#include "common/include/InterpreterPacket.h"
#include "common/plu/PluRow.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What decides the record's form besides the row.
struct PluRecordOptions {
    std::string country = "UN"; // the editor's country code
    int versionMajor = 0;       // the device version of the last identification (0 before any)
    int versionMinor = 0;
    int codePage = 1252; // the code page of the scale's texts
    // Departments in use: the record carries the item's department (field 1), so that items of
    // different departments with one PLU number stay apart on the scale; off: always 1.
    bool departments = false;
    // The model and firmware version of the scale a received record comes from (the reply's device
    // model and version). A PX300 (300) keeps only the fields of its item frame: a record from it
    // carries those and no others.
    int deviceModel = 0;
    int deviceMajor = 0;
    int deviceMinor = 0;
    // The model the record is sent to (request model: 300 is the PX300): its texts are cut to the
    // bytes that model keeps (TextBytesKept), at a whole character, so that the scale gets whole
    // characters; 0: to the record's sizes.
    int targetModel = 0;
};

// The bytes a scale of the model (request model: 300 is the PX300) keeps of a text field of the
// record: a PX300 the width of its item block (name 40, field 30 40, field 31 5), 0 for a text it
// does not carry; other models the field's size less its NUL.
std::size_t TextBytesKept(const PluFieldLayout& field, int requestModel);

// The department a record of this row carries: field 1 read as a decimal (1 when not above 0 or
// beyond 16 bits) with departments in use, else 1.
int RecordDepartment(const PluRow& row, const PluRecordOptions& options);

// Offset 420 carries field 107 in place of field 100: country "IN", major >= 10 and minor >= 43.
bool CarriesField107(const PluRecordOptions& options);

// A field text read as a decimal integer: leading blanks and one sign, digits up to the first other
// character; empty or no digits give 0. Values beyond 64 bits saturate.
long long ReadDecimal(std::string_view text);

// Fills `rec` (zeroed first) from an item row. wDeptNo as RecordDepartment gives; byField004 at
// least 1; CR LF becomes LF in fields 30, 31 and 99; wField099Length the byte length of szField099
// as stored.
void FillPluRecord(const PluRow& row, const PluRecordOptions& options, PLU_TRANSFER_RECORD& rec);
// The delete form (and the upload's request): zeroed, wDeptNo and nPluNo.
void FillPluDeleteRecord(int32_t pluNumber, PLU_TRANSFER_RECORD& rec, int department = 1);

// One received field: its text (UTF-8) and whether the record carried it.
struct ReceivedFieldSlot {
    std::string text;
    bool present = false;
};
// Slots by PLU field number (index 0 unused).
using ReceivedFieldSlots = std::array<ReceivedFieldSlot, kPluRowFields + 1>;

// Reads a received record of `length` bytes into slots: numbers as decimal text (uint8/uint16
// unsigned, int32 signed), texts as received (no line-break conversion), field 1 from wDeptNo; the
// value at offset 420 goes to field 107 under the rule above (field 100 then present but empty).
// From a PX300 (options.deviceModel 300) only the fields its item frame carries are present.
// A record shorter than the full 5,549 bytes is refused (false, slots untouched).
bool ReadReceivedPluRecord(const void* data, std::size_t length, const PluRecordOptions& options,
                           ReceivedFieldSlots& slots);

// The key of a reply record: department (uint16 at 0) and PLU number (int32 at 2); false when the
// record is shorter than 6 bytes.
bool ReadRecordKey(const void* data, std::size_t length, int& department, int32_t& pluNumber);
// The text of a reply record from byte 7, up to its NUL or the record's end.
std::string ReadRecordText(const void* data, std::size_t length);
