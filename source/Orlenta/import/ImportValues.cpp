/*
 * Turns imported cell texts into values a sheet field can store, and reports what could not be
 * stored as written. ImportFieldOf gathers a field's limits from its definition and the sheet,
 * CheckImportValue applies them to one cell, and ConvertImportValue puts a text into the stored
 * form. Refusals, changes and notes collect in CRefusedCells, whose Show writes the whole list to
 * a file before it displays the shortened message. The item key classes find existing rows and
 * settle which row of an import gets a key; NoteReal has to see the rows before Take is asked
 * about them. The remaining helpers split text files, cut UTF-8 by characters and read or write
 * fixed-size binary fields.
 */
#include "Orlenta/import/ImportValues.h"

#include "Orlenta/items/PluFieldDef.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "common/plu/PluTextCheck.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/FileReplace.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace orlenta {

namespace {

// Stops at the first character that is not part of the number, gives 0 when there are no digits
// and stays at the limits of long long when the number is larger.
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
    // Remembers where the digits begin, so that a point with digits on neither side can be told
    // from ".5" or "2.".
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
    // Trailing characters other than blanks make the answer false even after a nonzero fraction:
    // "2.49 " is true, "2.49kg" is false.
    return i == n && nonZero;
}

namespace {

// "where: value (why)", a long value shown by its start.
std::string ListLine(const std::string& where, const std::string& value, const std::string& why, bool whole)
{
    // Comparing byte sizes shows whether FirstChars cut anything, so a value of exactly 40
    // characters gets no dots even when it takes more than 40 bytes.
    const std::string shown =
        !whole && FirstChars(value, 40).size() < value.size() ? FirstChars(value, 40) + "..." : value;
    return where + ": " + shown + " (" + why + ")";
}

const char* const kRefusedHeading =
    "These values were not imported, because their fields cannot hold them as "
    "written (the other values were):";
const char* const kChangedHeading =
    "These values were imported changed, as their fields or the file's format "
    "take them:";

} // namespace

std::string CRefusedCells::Message(const std::string& listPath, bool listWritten) const
{
    // Sections are added in a fixed order, refusals, changes, notes, and a blank line goes in only
    // when text precedes it. With 35 refused cells, 30 are listed and the line "... and 5 more"
    // follows.
    std::string text;
    const auto list = [&text](const char* heading, const std::vector<Refused>& cells) {
        if (cells.empty())
            return;
        text += (text.empty() ? "" : "\r\n\r\n") + std::string(heading);
        for (std::size_t k = 0; k < cells.size() && k < kListed; ++k)
            text += "\r\n" + ListLine(cells[k].where, cells[k].value, cells[k].reason, false);
        if (cells.size() > kListed)
            text += "\r\n... and " + std::to_string(cells.size() - kListed) + " more";
    };
    list(kRefusedHeading, m_cells);
    list(kChangedHeading, m_changes);
    for (const std::string& note : m_notes)
        text += (text.empty() ? "" : "\r\n\r\n") + note;
    if (!listPath.empty())
        text += listWritten ? "\r\n\r\nThe whole list is in \"" + listPath + "\"."
                            : "\r\n\r\nThe whole list could not be written to \"" + listPath + "\".";
    return text;
}

// Unlike Message, neither the number of entries nor the length of a value is cut. Each section
// ends with its own line end, so the one extra line end before the next heading makes a blank
// line.
std::string CRefusedCells::WholeList() const
{
    std::string text;
    const auto list = [&text](const char* heading, const std::vector<Refused>& cells) {
        if (cells.empty())
            return;
        text += (text.empty() ? "" : "\r\n") + std::string(heading) + "\r\n";
        for (const Refused& c : cells)
            text += ListLine(c.where, c.value, c.reason, true) + "\r\n";
    };
    list(kRefusedHeading, m_cells);
    list(kChangedHeading, m_changes);
    for (const std::string& note : m_notes)
        text += (text.empty() ? "" : "\r\n") + note + "\r\n";
    return text;
}

std::string ImportLogFolder()
{
    return plat::DocumentsRoot() + "/ZEV/Norvale/Log";
}

void CRefusedCells::Show() const
{
    if (Empty())
        return;
    // A file of its own for every import that lists anything: "Import-yymmdd-hhmmss.txt", numbered
    // when that exists.
    const std::string folder = ImportLogFolder();
    const std::string stem = folder + "/Import-" + plat::Clock::Now().Format("%y%m%d-%H%M%S");
    // The path is kept in a mutable member because Show is const and ListPath has to return it
    // afterwards.
    m_listPath = stem + ".txt";
    for (int n = 2; plat::FileExists(m_listPath) && n < 1000; ++n)
        m_listPath = stem + "-" + std::to_string(n) + ".txt";
    // The file is tried only once the folder exists. The message appears whether or not this
    // succeeds, and its last sentence tells which.
    const bool written = plat::CreateDirectories(folder) && plat::WriteFileReplacing(m_listPath, WholeList());
    plat::Ui().MessageBox(Message(m_listPath, written), COrlentasheet::kProgramName,
                          plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

namespace {

// CheckImportValue handles each storage outside these four as text.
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
    // The storage limit always holds, and the field's own maximum can only lower it: a 'W' field
    // with a maximum of 999999 still ends at 65535, an 'L' field with 99999 ends at 99999. A
    // lookup field keeps the storage limit alone.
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
    // Reads the sign and steps past it in one go; the digits after it are gathered as a positive
    // number, and CheckImportValue applies the sign.
    if (text[i] == '+' || text[i] == '-')
        n.negative = text[i++] == '-';
    // Counts digits on both sides of the point together, so "5." and ".5" are numbers while "."
    // and "-" are not.
    std::size_t digits = 0;
    // Capping after each digit keeps the next multiplication by ten within long long however many
    // digits the cell has, and the capped value is still above every storage maximum, so it is
    // refused as out of range.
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
    // Two decimals give "12.34". From four decimals on there is no digit left before the point, so
    // zeros are filled in: five give "0.01234".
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

// The order of the tests decides the reason given: error and date cells first for every field,
// then text fields, which return early, then numbers by form, fraction and range. The first
// failing test ends the check, and a refused value comes back empty.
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
        // The length counts bytes in the field's code page, not UTF-8 bytes, so it is taken only
        // after the text is known to fit that page.
        const std::size_t length = plat::CodePageLength(value, field.codePage);
        if (field.size > 0 && length > field.size)
            return Refuse("longer than the " + std::to_string(field.size) + " bytes the field takes (" +
                          std::to_string(length) + ")");
        return {false, value, ""};
    }
    PlainNumber n;
    if (cell == ImportCell::Boolean) {
        n.ok = true;
        // The 0 or 1 still passes the range test below, so FALSE is refused for the PLU number and
        // raised to 1 for a department.
        n.whole = (value.empty() || value == "0") ? 0 : 1; // TRUE is 1
    } else if (cell != ImportCell::Empty) {
        n = ReadPlainNumber(value);
        if (!n.ok)
            return Refuse("not a number");
    }
    // A cell of blanks counts as an empty one. The raised flag stays false here even when "1" is
    // filled in.
    if (cell == ImportCell::Empty || n.blank)
        return {false, field.atLeastOne ? "1" : "", ""};
    // This comes before the raise to 1, so a department of "0.5" is refused, not read as 1. A
    // fraction of zeros passes: "2.00" is stored as 2.
    if (n.fraction) {
        if (field.decimals > 0)
            return Refuse(field.caption + " is written without its decimal point (" +
                          std::to_string(field.decimals) + " decimals: " + DecimalsExample(field.decimals) +
                          ")");
        return Refuse("the field takes whole numbers");
    }
    const long long whole = n.negative ? -n.whole : n.whole;
    const long long maximum = FieldMaximum(field);
    // Only the lower end is adjusted: -5 becomes 1 and is flagged as raised, while a number above
    // the maximum is refused below.
    if (field.atLeastOne && whole < 1)
        return {false, "1", "", true};
    const long long minimum = field.atLeastOne || field.fromOne ? 1 : 0;
    if (whole < minimum || whole > maximum)
        return Refuse("the field takes " + std::to_string(minimum) + " to " + std::to_string(maximum));
    return {false, std::to_string(whole), ""};
}

ImportField ImportFieldOf(const COrlentasheet& sheet, const PluFieldDef& def)
{
    ImportField field;
    field.caption = plat::TrimBlanks(def.caption);
    field.storage = def.storageType;
    // GetFieldFormat fills int variables, so the maximum goes through a local before it is widened
    // to the long long member.
    int decimals = 0, maximum = 0;
    field.kind = sheet.GetFieldFormat(def.fieldNo, decimals, maximum);
    field.decimals = decimals;
    field.maximum = maximum;
    field.size = def.length;
    field.codePage = plat::CodePageForCountry(sheet.Country()).codePage;
    field.atLeastOne = def.fieldNo == 1 || def.fieldNo == 4;
    field.fromOne = def.fieldNo == 2;
    return field;
}

std::string ConvertImportValue(const COrlentasheet& sheet, const PluFieldDef& def, const std::string& text,
                               bool normaliseLookup)
{
    const char storage = def.storageType;
    // A text is stored as the next load reads it back: without leading and trailing blanks.
    if (storage == 'S')
        return plat::TrimBlanks(text);
    if (storage != 'B' && storage != 'M' && storage != 'L' && storage != 'W')
        return text;
    int decimals = 0, maximum = 0;
    const int kind = sheet.GetFieldFormat(def.fieldNo, decimals, maximum);
    if (kind == kKindLookup) {
        // Lookup fields leave before the storage rules below, so their code is never masked to 16
        // bits here.
        std::string code = text.empty() ? "0" : text;
        if (normaliseLookup)
            code = std::to_string(plat::AtoI(code));
        return sheet.FormatLookupText("", code, 0, def.fieldNo);
    }
    if (storage == 'L')
        return std::to_string(IntegerOf(text));
    // Keeps the low 16 bits: 70000 becomes 4464 and -1 becomes 65535.
    if (storage == 'W')
        return std::to_string(plat::AtoI(text) & 0xFFFF);
    return std::to_string(plat::AtoI(text));
}

std::vector<std::string> SplitTextLines(const std::string& bytes, std::size_t maxLines)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : std::string_view(bytes).substr(plat::Utf8BomLength(bytes))) {
        if (c == '\r' || c == '\n') {
            if (!line.empty()) {
                lines.push_back(std::move(line));
                line.clear();
                // Reaching the limit ends the reading at once, and the rest of the bytes is not
                // looked at.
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
        // Steps over the lead byte, then over its continuation bytes (binary 10xxxxxx), so the
        // offset never falls inside a well-formed character. For "é1" and a count of 1 the result
        // is 2.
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
    // When the text is shorter than `start`, this offset equals the text's size, which substr
    // accepts and answers with an empty string.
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
    // The size is tested before the buffer is allocated, so an oversized file costs no memory and
    // leaves `bytes` untouched.
    if (size < 0 || static_cast<unsigned long long>(size) > maxBytes)
        return false;
    in.seekg(0);
    bytes.assign(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), size);
    // A short read also counts as failure, but `bytes` has been overwritten by then; callers
    // should use it only after true.
    return static_cast<std::streamoff>(in.gcount()) == size;
}

std::string FixedText(const char* field, std::size_t size)
{
    const void* nul = std::memchr(field, 0, size);
    // A field filled to its last byte has no NUL, and then all `size` bytes are the text.
    return std::string(field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size);
}

void PutFixedText(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    // `size` must be at least 1, as the subtraction is unsigned. With size 5, "abcé" has 5 bytes,
    // so n starts at 4, in the middle of the "é", and the loop moves it back to 3: "abc" is
    // stored.
    std::size_t n = std::min(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n; // never half a UTF-8 character
    std::memcpy(field, text.data(), n);
}

std::int32_t GetLe32(const unsigned char* p)
{
    // Each byte is widened to unsigned before the shift, as shifting a high top byte as int could
    // overflow. FE FF FF FF reads as -2 on any host byte order.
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
    // Keys compare as integers, so two rows whose texts differ only in form, such as "7" and
    // "007", share one key.
    return {plat::AtoI(row.GetString(1)), plat::AtoI(row.GetString(2))};
}

CImportKeyMap::CImportKeyMap(const COrlentasheet& sheet)
{
    // Rows are entered in ascending order and assignment overwrites, which is what lets the later
    // row of a repeated key win. The positions hold only while rows keep their places.
    for (std::size_t i = 0; i < sheet.RowCount(); ++i)
        m_map[KeyOfRow(sheet.Row(i))] = static_cast<long>(i);
}

long CImportKeyMap::Find(const ItemKey& key) const
{
    auto it = m_map.find(key);
    return it == m_map.end() ? -1 : it->second;
}

void CImportKeys::NoteReal(const ItemKey& key, const std::string& row)
{
    m_real.emplace(key, row); // the first row of the key
}

// Suppose row 2 gives department -5 and PLU 10, raised to key 1/10, and row 7 really gives 1/10.
// With row 7 noted beforehand, row 2 is refused although it comes first, and row 7 then takes the
// key. A row that was not raised is refused only when the key is already taken; `kept` does not
// matter for it.
std::string CImportKeys::Take(const ItemKey& key, bool raised, const std::string& row, bool kept)
{
    const auto taken = m_taken.find(key);
    if (taken != m_taken.end())
        return "the same item as " + taken->second;
    const std::string item = std::to_string(key.first) + "/" + std::to_string(key.second);
    if (raised) {
        const auto real = m_real.find(key);
        if (real != m_real.end() && real->second != row)
            return "read as 1, the same item as " + real->second;
        if (kept)
            return "read as 1, the same item as the item " + item + " kept in the editor";
    }
    // Only an accepted row is recorded, so a refused one does not block a later row with the same
    // key.
    m_taken.emplace(key, row);
    return "";
}

} // namespace orlenta
