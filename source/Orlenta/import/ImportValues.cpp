#include "Orlenta/import/ImportValues.h"

#include "Orlenta/items/PluFieldDef.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "common/plu/PluTextCheck.h"
#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace orlenta {

namespace {

long long IntegerOf(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

bool HasFraction(const std::string& text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto blank = [&text](std::size_t k) { return text[k] == ' ' || text[k] == '\t'; };
    while (i < n && blank(i))
        ++i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    const std::size_t digits = i;
    while (i < n && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == n || text[i] != '.')
        return false;
    bool nonZero = false;
    const std::size_t point = i++;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        if (text[i] != '0')
            nonZero = true;
    if (point == digits && i == point + 1)
        return false; // "." alone, or a sign and a point
    while (i < n && blank(i))
        ++i;
    return i == n && nonZero;
}

std::string CRefusedCells::Message() const
{
    std::string text = "These values were not imported, because their fields cannot hold them as written "
                       "(the other values were):";
    for (std::size_t k = 0; k < m_cells.size() && k < kListed; ++k) {
        const Refused& c = m_cells[k];
        // A long value is shown by its start.
        const std::string value =
            FirstChars(c.value, 40).size() < c.value.size() ? FirstChars(c.value, 40) + "..." : c.value;
        text += "\r\n" + c.where + ": " + value + " (" + c.reason + ")";
    }
    if (m_cells.size() > kListed)
        text += "\r\n... and " + std::to_string(m_cells.size() - kListed) + " more";
    return text;
}

void CRefusedCells::Show() const
{
    if (!m_cells.empty())
        plat::Ui().MessageBox(Message(), COrlentasheet::kProgramName, plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

namespace {

bool IsNumberStorage(char storage)
{
    return storage == 'B' || storage == 'M' || storage == 'L' || storage == 'W';
}

long long StorageMaximum(char storage)
{
    switch (storage) {
    case 'B':
        return 255;
    case 'W':
        return 65535;
    default:
        return 2147483647;
    }
}

// What a number field takes: 0 to this.
long long FieldMaximum(const ImportField& field)
{
    long long maximum = StorageMaximum(field.storage);
    if (field.kind >= kKindWeight && field.kind <= kKindNumber)
        maximum = std::min(maximum, std::max(field.maximum, 0LL));
    else if (field.kind == kKindWeightOrCount) // by the PLU type: the weight's maximum, or 999999 pieces
        maximum = std::min(maximum, std::max(field.maximum, 999999LL));
    return maximum;
}

// A plain decimal number: [blanks][sign]digits[.digits][blanks], digits on at least one side of the
// point. Its whole part (saturated far beyond any field's maximum), its sign and whether its
// fraction is not zero.
struct PlainNumber {
    bool ok = false;
    bool blank = false; // blanks only
    bool negative = false;
    bool fraction = false;
    long long whole = 0;
};

PlainNumber ReadPlainNumber(const std::string& text)
{
    PlainNumber n;
    std::size_t i = 0;
    const std::size_t size = text.size();
    auto blank = [&text](std::size_t k) { return text[k] == ' ' || text[k] == '\t'; };
    while (i < size && blank(i))
        ++i;
    if (i == size) {
        n.ok = n.blank = true;
        return n;
    }
    if (text[i] == '+' || text[i] == '-')
        n.negative = text[i++] == '-';
    std::size_t digits = 0;
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
        n.whole = std::min(n.whole * 10 + (text[i] - '0'), 1000000000000000LL);
    if (i < size && text[i] == '.') {
        for (++i; i < size && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
            n.fraction = n.fraction || text[i] != '0';
    }
    while (i < size && blank(i))
        ++i;
    n.ok = i == size && digits > 0;
    return n;
}

// "1234 for 12.34": the stored form of a number with `decimals` decimals.
std::string DecimalsExample(int decimals)
{
    std::string shown = "1234";
    if (decimals >= static_cast<int>(shown.size()))
        shown = "0." + std::string(static_cast<std::size_t>(decimals) - shown.size(), '0') + shown;
    else
        shown.insert(shown.size() - static_cast<std::size_t>(decimals), ".");
    return "1234 for " + shown;
}

ImportValue Refuse(std::string reason)
{
    return {true, "", std::move(reason)};
}

} // namespace

ImportValue CheckImportValue(const ImportField& field, ImportCell cell, const std::string& value)
{
    if (cell == ImportCell::Error)
        return Refuse("an error value");
    if (cell == ImportCell::Date)
        return Refuse("a date; the field does not take dates");
    if (!IsNumberStorage(field.storage)) {
        if (cell == ImportCell::Boolean)
            return Refuse("TRUE or FALSE; the field takes a text");
        if (!CodePageHolds(value, field.codePage))
            return Refuse("characters that code page " + std::to_string(field.codePage) + " cannot hold");
        const std::size_t length = plat::CodePageLength(value, field.codePage);
        if (field.size > 0 && length > field.size)
            return Refuse("longer than the " + std::to_string(field.size) + " bytes the field takes (" +
                          std::to_string(length) + ")");
        return {false, value, ""};
    }
    PlainNumber n;
    if (cell == ImportCell::Boolean) {
        n.ok = true;
        n.whole = (value.empty() || value == "0") ? 0 : 1; // TRUE is 1
    } else if (cell != ImportCell::Empty) {
        n = ReadPlainNumber(value);
        if (!n.ok)
            return Refuse("not a number");
    }
    if (cell == ImportCell::Empty || n.blank)
        return {false, field.atLeastOne ? "1" : "", ""};
    if (n.fraction) {
        if (field.decimals > 0)
            return Refuse(field.caption + " is written without its decimal point (" +
                          std::to_string(field.decimals) + " decimals: " + DecimalsExample(field.decimals) +
                          ")");
        return Refuse("the field takes whole numbers");
    }
    long long whole = n.negative ? -n.whole : n.whole;
    if (field.atLeastOne && whole < 1)
        whole = 1;
    const long long maximum = FieldMaximum(field);
    if (whole < 0 || whole > maximum)
        return Refuse("the field takes 0 to " + std::to_string(maximum));
    return {false, std::to_string(whole), ""};
}

ImportField ImportFieldOf(const COrlentasheet& sheet, const PluFieldDef& def)
{
    ImportField field;
    field.caption = plat::TrimBlanks(def.caption);
    field.storage = def.storageType;
    int decimals = 0, maximum = 0;
    field.kind = sheet.GetFieldFormat(def.fieldNo, decimals, maximum);
    field.decimals = decimals;
    field.maximum = maximum;
    field.size = def.length;
    field.codePage = plat::CodePageForCountry(sheet.Country()).codePage;
    field.atLeastOne = def.fieldNo == 1 || def.fieldNo == 4;
    return field;
}

std::string ConvertImportValue(const COrlentasheet& sheet, const PluFieldDef& def, const std::string& text,
                               bool normaliseLookup)
{
    const char storage = def.storageType;
    if (storage != 'B' && storage != 'M' && storage != 'L' && storage != 'W')
        return text;
    int decimals = 0, maximum = 0;
    const int kind = sheet.GetFieldFormat(def.fieldNo, decimals, maximum);
    if (kind == kKindLookup) {
        std::string code = text.empty() ? "0" : text;
        if (normaliseLookup)
            code = std::to_string(plat::AtoI(code));
        return sheet.FormatLookupText("", code, 0, def.fieldNo);
    }
    if (storage == 'L')
        return std::to_string(IntegerOf(text));
    if (storage == 'W')
        return std::to_string(plat::AtoI(text) & 0xFFFF);
    return std::to_string(plat::AtoI(text));
}

std::string AtLeastOne(const std::string& text)
{
    return plat::AtoI(text) < 1 ? std::string("1") : text;
}

std::vector<std::string> SplitTextLines(const std::string& bytes, std::size_t maxLines)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : bytes) {
        if (c == '\r' || c == '\n') {
            if (!line.empty()) {
                lines.push_back(std::move(line));
                line.clear();
                if (maxLines && lines.size() >= maxLines)
                    return lines;
            }
        } else {
            line += c;
        }
    }
    if (!line.empty() && (!maxLines || lines.size() < maxLines))
        lines.push_back(std::move(line));
    return lines;
}

namespace {
// The byte offset `count` characters after `from` (or the end of the text).
std::size_t SkipChars(const std::string& utf8, std::size_t from, std::size_t count)
{
    std::size_t i = from, chars = 0;
    while (i < utf8.size() && chars < count) {
        ++i;
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            ++i;
        ++chars;
    }
    return i;
}
} // namespace

std::string FirstChars(const std::string& utf8, std::size_t count)
{
    return utf8.substr(0, SkipChars(utf8, 0, count));
}

std::string CharsAt(const std::string& utf8, std::size_t start, std::size_t count)
{
    const std::size_t from = SkipChars(utf8, 0, start);
    return utf8.substr(from, SkipChars(utf8, from, count) - from);
}

bool ReadFileBounded(const std::string& path, std::size_t maxBytes, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<unsigned long long>(size) > maxBytes)
        return false;
    in.seekg(0);
    bytes.assign(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), size);
    return static_cast<std::streamoff>(in.gcount()) == size;
}

std::string FixedText(const char* field, std::size_t size)
{
    const void* nul = std::memchr(field, 0, size);
    return std::string(field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size);
}

void PutFixedText(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::size_t n = std::min(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n; // never half a UTF-8 character
    std::memcpy(field, text.data(), n);
}

std::int32_t GetLe32(const unsigned char* p)
{
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

void PutLe32(unsigned char* p, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
    p[3] = static_cast<unsigned char>(u >> 24);
}

ItemKey KeyOfRow(const PluRow& row)
{
    return {plat::AtoI(row.GetString(1)), plat::AtoI(row.GetString(2))};
}

CImportKeyMap::CImportKeyMap(const COrlentasheet& sheet)
{
    for (std::size_t i = 0; i < sheet.RowCount(); ++i)
        m_map[KeyOfRow(sheet.Row(i))] = static_cast<long>(i);
}

long CImportKeyMap::Find(const ItemKey& key) const
{
    auto it = m_map.find(key);
    return it == m_map.end() ? -1 : it->second;
}

} // namespace orlenta
