/*
 * Converts between item rows and the fixed binary transfer record, in both directions.
 * FillPluRecord and ReadReceivedPluRecord walk the same layout table, so a field has the same
 * offset, size and type both ways. Small helpers handle byte order, the ASCII shortcut and line
 * breaks, and TextBytesKept sets how much of each text is sent. Nothing is kept between calls:
 * what the row or the bytes do not say comes in through PluRecordOptions. ReadRecordKey and
 * ReadRecordText read replies and accept records shorter than the full one.
 */
#include "common/plu/PluTransferRecord.h"

#include "common/include/Px300ItemBlock.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

bool IsAscii(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

bool IsLineBreakField(int field)
{
    return field == 30 || field == 31 || field == 99;
}

std::string CrLfToLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out.push_back(text[i]);
    }
    return out;
}

// Writes the low `size` bytes, lowest first, whatever the byte order of the machine: 0x1234 in 2
// bytes gives 34 12. Higher bytes are dropped.
void PutLe(uint8_t* p, uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// `size` must be at most 4, since each byte is shifted within 32 bits.
uint32_t GetLe(const uint8_t* p, std::size_t size)
{
    uint32_t v = 0;
    for (std::size_t i = 0; i < size; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

} // namespace

std::size_t TextBytesKept(const PluFieldLayout& field, int requestModel)
{
    if (requestModel != 300)
        return field.nSize - 1u;
    // The block table is matched to the record field by record offset, not by field number; a text
    // without a match falls through to 0.
    for (const Px300BlockField& b : kPx300ItemBlock)
        if (b.recordOff == field.nOffset)
            return std::min<std::size_t>(b.width, field.nSize - 1u);
    return 0;
}

bool CarriesField107(const PluRecordOptions& options)
{
    return options.country == "IN" && options.versionMajor >= 10 && options.versionMinor >= 43;
}

long long ReadDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned long long value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The check leaves room for a digit 9 before it is added, so value * 10 + 9 stays within
        // LLONG_MAX and neither the product nor the later negation can overflow.
        if (value > (static_cast<unsigned long long>(LLONG_MAX) - 9) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (saturated)
        return negative ? LLONG_MIN : LLONG_MAX;
    return negative ? -static_cast<long long>(value) : static_cast<long long>(value);
}

void FillPluRecord(const PluRow& row, const PluRecordOptions& options, PLU_TRANSFER_RECORD& rec)
{
    // The zero bytes end the texts: at most nSize - 1 bytes are copied into a field, so its last
    // byte stays NUL.
    std::memset(&rec, 0, sizeof rec);
    auto* base = reinterpret_cast<uint8_t*>(&rec);
    const bool field107 = CarriesField107(options);
    for (const PluFieldLayout& f : kPluFieldLayout) {
        uint8_t* p = base + f.nOffset;
        int field = f.nFieldNo;
        if (field == 100 && field107)
            field = 107;
        if (f.type == PluFieldType::Text) {
            const std::string_view text = row.Get(field);
            // Line breaks are shortened before the cut, so a dropped CR takes none of the field's
            // width.
            const std::string source = IsLineBreakField(field) ? CrLfToLf(text) : std::string(text);
            std::size_t stored = 0;
            const std::size_t kept = TextBytesKept(f, options.targetModel);
            const std::size_t width =
                kept > 0 ? kept : f.nSize - 1u; // a text not kept: as the record holds it
            if (IsAscii(source)) {
                // ASCII is the same in every code page the scales use: no conversion needed.
                stored = std::min<std::size_t>(source.size(), width);
                std::memcpy(p, source.data(), stored);
            } else {
                const std::string bytes = plat::Utf8ToCodePageCut(source, options.codePage, width);
                // May be less than the width: with two-byte characters and a width of 5, two
                // characters fit and 4 bytes are stored.
                stored = bytes.size();
                std::memcpy(p, bytes.data(), stored);
            }
            if (field == 99)
                PutLe(base + PLU_FIELD099_LENGTH_OFFSET, stored, 2);
            continue;
        }
        long long value = ReadDecimal(row.Get(field));
        if (field == 4 && value < 1)
            value = 1;
        if (field == 1)
            value = RecordDepartment(row, options);
        // A negative value goes out in two's complement through the unsigned cast, and only its
        // low nSize bytes are written: -1 in 2 bytes is FF FF.
        PutLe(p, static_cast<uint64_t>(value), f.nSize);
    }
}

int RecordDepartment(const PluRow& row, const PluRecordOptions& options)
{
    if (!options.departments)
        return 1;
    const long long department = ReadDecimal(row.Get(1));
    // The range is tested before narrowing to int, so 65537 gives 1 rather than a wrapped number,
    // and so do 0 and an empty field.
    return department >= 1 && department <= 0xFFFF ? static_cast<int>(department) : 1;
}

void FillPluDeleteRecord(int32_t pluNumber, PLU_TRANSFER_RECORD& rec, int department)
{
    std::memset(&rec, 0, sizeof rec);
    rec.wDeptNo = static_cast<uint16_t>(department);
    rec.nPluNo = pluNumber;
}

bool ReadReceivedPluRecord(const void* data, std::size_t length, const PluRecordOptions& options,
                           ReceivedFieldSlots& slots)
{
    if (!data || length < PLU_TRANSFER_RECORD_SIZE)
        return false;
    const auto* base = static_cast<const uint8_t*>(data);
    const bool field107 = CarriesField107(options);
    const bool px300 = options.deviceModel == 300;
    const bool longBlock = Px300HasLongBlock(options.deviceMajor, options.deviceMinor);
    // Cleared only after the length check, so a refused record changes nothing, and a field
    // skipped below is not left present from an earlier record.
    for (ReceivedFieldSlot& s : slots)
        s = ReceivedFieldSlot{};
    for (const PluFieldLayout& f : kPluFieldLayout) {
        if (px300 && !Px300CarriesRecordBytes(f.nOffset, f.nSize, longBlock))
            continue; // the scale keeps no such field: the bytes are zero, not its value
        const uint8_t* p = base + f.nOffset;
        int field = f.nFieldNo;
        std::string text;
        switch (f.type) {
        case PluFieldType::Text: {
            const auto* s = reinterpret_cast<const char*>(p);
            std::string bytes(s, strnlen(s, f.nSize));
            text = IsAscii(bytes) ? std::move(bytes) : plat::CodePageToUtf8(bytes, options.codePage);
            break;
        }
        case PluFieldType::U8:
        case PluFieldType::U16:
            text = std::to_string(GetLe(p, f.nSize));
            break;
        case PluFieldType::I32:
            text = std::to_string(static_cast<int32_t>(GetLe(p, 4)));
            break;
        }
        if (field == 100 && field107) {
            slots[100].present = true;
            field = 107;
        }
        slots[field].text = std::move(text);
        slots[field].present = true;
    }
    return true;
}

bool ReadRecordKey(const void* data, std::size_t length, int& department, int32_t& pluNumber)
{
    department = 0;
    pluNumber = 0;
    if (!data || length < 6)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    department = static_cast<int>(GetLe(p, 2));
    pluNumber = static_cast<int32_t>(GetLe(p + 2, 4));
    return true;
}

std::string ReadRecordText(const void* data, std::size_t length)
{
    // Without this test the subtraction below would wrap around for a shorter record, and strnlen
    // would read past its end.
    if (!data || length <= PLU_RESULT_TEXT_OFFSET)
        return {};
    const auto* s = static_cast<const char*>(data) + PLU_RESULT_TEXT_OFFSET;
    return std::string(s, strnlen(s, length - PLU_RESULT_TEXT_OFFSET));
}
