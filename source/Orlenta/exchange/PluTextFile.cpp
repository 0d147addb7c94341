// The item text files of the FTP scales.
//
// Known: the line layouts, the 70 values of an item line and their order, the line-code table,
// "&CR&" for the line breaks of fields 30, 31 and 99, CR LF line ends, "949" in line 1.
// Doubtful: how the scale writes texts with a "|" in them (nothing is escaped; the long text, being
// the last field of its line, is taken whole); what code page the scale's own file is in (read as
// the editor's list code page, the same bytes the transfer record carries).
// Open: nothing in the files names the fields 102 to 106; they are neither written nor read.
#include "Orlenta/exchange/PluTextFile.h"

#include "Orlenta/items/FieldValues.h"
#include "platform/CodePage.h"
#include "platform/FaultPoint.h"
#include "platform/FileReplace.h"
#include "platform/Ini.h"
#include "platform/Path.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// clang-format off
// Line codes by data code: {line code, data codes..., 0}; the table ends at a row of zeros.
const int kLineCodes[][16] = {
    {11, 240, 239, 228, 226, 220, 218, 217, 9, 10, 97, 98, 100, 241, 0},
    {37, 11, 216, 0},
    {12, 12, 0}, {13, 13, 0}, {14, 14, 0}, {15, 15, 0},
    {17, 16, 0}, {19, 17, 0}, {20, 18, 0}, {21, 19, 0}, {22, 20, 0},
    {24, 21, 201, 0},
    {27, 22, 0}, {28, 23, 0}, {29, 24, 0}, {30, 25, 0}, {38, 26, 0},
    {0, 27, 0},
    {41, 28, 202, 203, 219, 0},
    {40, 29, 0}, {26, 32, 0}, {47, 33, 0}, {23, 36, 0},
    {31, 37, 204, 205, 206, 207, 0},
    {39, 60, 0}, {36, 63, 0},
    {1001, 64, 65, 0},
    {42, 66, 0}, {1002, 67, 0}, {1003, 68, 0},
    {52, 69, 70, 71, 89, 177, 90, 0},
    {51, 72, 178, 0},
    {2001, 76, 0}, {34, 87, 0}, {35, 88, 0}, {1101, 94, 0},
    {1005, 243, 0}, {45, 108, 0}, {46, 102, 0}, {44, 208, 0},
    {0, 0},
};

// The 70 values of an item line: a PLU field number of the transfer record, or one of these.
constexpr int kZero = -1;     // the constant 0
constexpr int kLongFlag = -2; // 1 when field 99 has text, else 0
const int kItemLine[CPluTextFile::kItemValues] = {
    1,   2,   4,   11,  10,  30,  31,  92,  93,  94,        //  1-10
    95,  96,  39,  40,  41,  42,  43,  44,  45,  46,        // 11-20
    9,   80,  81,  55,  kZero, 5, 100, 3,   14,  15,        // 21-30
    26,  6,   91,  8,   13,  12,  24,  23,  85,  86,        // 31-40
    49,  20,  18,  19,  16,  17,  22,  25,  kLongFlag, 35,  // 41-50
    70,  kZero, 90, kZero, 50, 71, 69,  64,  68,  60,       // 51-60
    61,  65,  62,  66,  101, 51,  76,  77,  78,  79,        // 61-70
};
// clang-format on

const PluFieldLayout* LayoutOf(int fieldNumber)
{
    static const auto byField = [] {
        std::array<const PluFieldLayout*, 128> t{};
        for (const PluFieldLayout& l : kPluFieldLayout)
            if (l.nFieldNo < t.size())
                t[l.nFieldNo] = &l;
        return t;
    }();
    return fieldNumber >= 0 && fieldNumber < static_cast<int>(byField.size()) ? byField[fieldNumber]
                                                                              : nullptr;
}

const unsigned char* Bytes(const PLU_TRANSFER_RECORD& r)
{
    return reinterpret_cast<const unsigned char*>(&r);
}

bool IsLineBreakField(int field)
{
    return field == 30 || field == 31 || field == 99;
}

std::string TrimTrailingWhite(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                          s.back() == '\v' || s.back() == '\f'))
        s.pop_back();
    return s;
}

// The text of a record field: its bytes up to the NUL (never past the field), trimmed.
std::string RecordText(const PLU_TRANSFER_RECORD& r, const PluFieldLayout& l)
{
    const char* p = reinterpret_cast<const char*>(Bytes(r) + l.nOffset);
    std::string text = TrimTrailingWhite(std::string(p, strnlen(p, l.nSize)));
    if (IsLineBreakField(l.nFieldNo))
        return EncodeLineBreaks(text);
    // A line break in any other text would end the line early; the scale would read the rest as
    // a line of its own.
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

long long RecordNumber(const PLU_TRANSFER_RECORD& r, const PluFieldLayout& l)
{
    const unsigned char* p = Bytes(r) + l.nOffset;
    switch (l.type) {
    case PluFieldType::U8:
        return p[0];
    case PluFieldType::U16: {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case PluFieldType::I32: {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case PluFieldType::Text:
        break;
    }
    return 0;
}

std::string ValueText(const PLU_TRANSFER_RECORD& r, int field)
{
    const PluFieldLayout* l = LayoutOf(field);
    if (!l)
        return "0";
    if (l->type == PluFieldType::Text)
        return RecordText(r, *l);
    return std::to_string(RecordNumber(r, *l));
}

// A number as the record field of `l` keeps it (unsigned 8 or 16 bits, signed 32 bits), in decimal.
std::string NumberAsField(const std::string& text, const PluFieldLayout& l)
{
    const long long v = plat::AtoI(text);
    switch (l.type) {
    case PluFieldType::U8:
        return std::to_string(static_cast<uint8_t>(v));
    case PluFieldType::U16:
        return std::to_string(static_cast<uint16_t>(v));
    case PluFieldType::I32:
        return std::to_string(static_cast<int32_t>(v));
    case PluFieldType::Text:
        break;
    }
    return text;
}

std::string ToUtf8(const std::string& bytes, int codePage)
{
    bool ascii = true;
    for (char c : bytes)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii || codePage == 0 || codePage == 65001)
        return bytes;
    try {
        return plat::CodePageToUtf8(bytes, codePage);
    } catch (const plat::UnknownCodePage&) {
        return bytes;
    }
}

std::string Join(const std::vector<std::string>& values)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += '|';
        out += values[i];
    }
    return out;
}

std::string LineStart(int lineCode)
{
    return std::to_string(lineCode) + "|" + CPluTextFile::kRecordVersion;
}

} // namespace

int ReceivedPluItem::Department() const
{
    const auto it = fields.find(1);
    return it == fields.end() ? 0 : plat::AtoI(it->second);
}

int ReceivedPluItem::PluNumber() const
{
    const auto it = fields.find(2);
    return it == fields.end() ? 0 : plat::AtoI(it->second);
}

int CPluTextFile::LineCodeOf(int dataCode)
{
    for (const auto& row : kLineCodes) {
        if (row[0] == 0 && row[1] == 0)
            break;
        for (int i = 1; i < 16 && row[i] != 0; ++i)
            if (row[i] == dataCode)
                return row[0];
    }
    return 0;
}

bool CPluTextFile::HasLongText(const PLU_TRANSFER_RECORD& record)
{
    const uint16_t length = record.wField099Length;
    return length != 0 && record.szField099[0] != '\0';
}

std::string CPluTextFile::FormatPluRecordText(const PLU_TRANSFER_RECORD& record)
{
    std::vector<std::string> values;
    values.reserve(kItemValues);
    for (int field : kItemLine) {
        if (field == kZero)
            values.emplace_back("0");
        else if (field == kLongFlag)
            values.emplace_back(HasLongText(record) ? "1" : "0");
        else
            values.push_back(ValueText(record, field));
    }
    return Join(values);
}

std::string CPluTextFile::FormatPluDeleteText(const PLU_TRANSFER_RECORD& record)
{
    return ValueText(record, 1) + "|" + ValueText(record, 2);
}

std::string CPluTextFile::FormatLongTextLine(const PLU_TRANSFER_RECORD& record)
{
    return ValueText(record, 1) + "|" + ValueText(record, 2) + "|" + ValueText(record, 99);
}

namespace {
std::string Stamp(const plat::DateTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02d", (t.Year() - 2000) % 100, t.Month() % 100,
                  t.Day() % 100, t.Hour() % 100, t.Minute() % 100, t.Second() % 100);
    return text;
}
} // namespace

std::string CPluTextFile::ItemFileName(const std::string& pcAddress, const plat::DateTime& now)
{
    return "PLU_" + pcAddress + "_" + Stamp(now) + ".txt";
}

std::string CPluTextFile::ReceivedFileName(const std::string& scaleAddress, int scaleNo,
                                           const plat::DateTime& now)
{
    return "PLU_" + scaleAddress + "_" + std::to_string(scaleNo) + "_" + Stamp(now) + ".txt";
}

std::string CPluTextFile::FormatFile(int kind, const RecordSource& next)
{
    const int itemCode = LineCodeOf(241);
    const int longCode = LineCodeOf(36);
    std::vector<std::string> lines;
    int operation = 3;
    if (kind == kPluTextDeleteAll) {
        operation = 5;
        lines.push_back(LineStart(itemCode));
    } else {
        operation = kind == kPluTextDelete ? 4 : 3;
        PLU_TRANSFER_RECORD record;
        for (;;) {
            std::memset(&record, 0, sizeof record);
            if (!next || !next(record))
                break;
            if (kind == kPluTextDelete) {
                lines.push_back(LineStart(itemCode) + "|" + FormatPluDeleteText(record));
                continue;
            }
            lines.push_back(LineStart(itemCode) + "|" + FormatPluRecordText(record));
            if (HasLongText(record))
                lines.push_back(LineStart(longCode) + "|" + FormatLongTextLine(record));
        }
    }
    std::string text = std::string(kFileVersion) + "|" + std::to_string(operation) + "|" +
                       std::to_string(lines.size()) + "|" + std::to_string(kFileCodePage) + "\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

bool CPluTextFile::WriteFile(const std::string& path, int kind, const RecordSource& next, std::string* error)
{
    return plat::WriteFileReplacing(path, FormatFile(kind, next), error);
}

std::vector<std::string> CPluTextFile::SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = line.find('|', start);
        if (bar == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
}

std::vector<ReceivedPluItem> CPluTextFile::ParseText(const std::string& text, int codePage)
{
    std::vector<ReceivedPluItem> items;
    bool lastIsItem = false; // a "23" line belongs to the item line right before it
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> f = SplitFields(line);
        // A single blank stands for an empty value (the scale writes empty fields either way).
        auto value = [&](std::size_t i) -> std::string {
            if (i >= f.size() || f[i] == " ")
                return {};
            return f[i];
        };
        if (f[0] == "11" && f.size() >= 4) {
            ReceivedPluItem item;
            for (int v = 0; v < kItemValues && static_cast<std::size_t>(v) + 2 < f.size(); ++v) {
                const int field = kItemLine[v];
                const std::string raw = value(static_cast<std::size_t>(v) + 2);
                if (field == kZero)
                    continue;
                if (field == kLongFlag) {
                    // A flag, not the text: "0" means the item has no long text.
                    if (plat::AtoI(raw) == 0)
                        item.fields[99] = "";
                    continue;
                }
                const PluFieldLayout* l = LayoutOf(field);
                if (!l)
                    continue;
                if (l->type != PluFieldType::Text) {
                    item.fields[field] = NumberAsField(raw, *l);
                    continue;
                }
                std::string t = ToUtf8(raw, codePage);
                item.fields[field] = IsLineBreakField(field) ? DecodeLineBreaks(t) : t;
            }
            items.push_back(std::move(item));
            lastIsItem = true;
            continue;
        }
        if (f[0] == "23" && f.size() >= 5 && lastIsItem) {
            // The text is the last field: a "|" inside it splits it, so the rest is joined again.
            std::string t = value(4);
            for (std::size_t i = 5; i < f.size(); ++i)
                t += "|" + f[i];
            items.back().fields[99] = DecodeLineBreaks(ToUtf8(t, codePage));
            lastIsItem = false;
            continue;
        }
        lastIsItem = false;
    }
    return items;
}

bool CPluTextFile::ReadFile(const std::string& path, int codePage, std::vector<ReceivedPluItem>& items)
{
    items.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad())
        return false;
    items = ParseText(s.str(), codePage);
    return true;
}
