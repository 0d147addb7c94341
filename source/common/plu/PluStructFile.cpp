// PLU structure file reader.
//
// Known: the tags, their widths, the hex accumulation (shift by four, OR, low bits of the width;
// a stray character adds its code minus '0', sign-extended for the 16- and 32-bit values), the
// length-prefixed caption, the nine-character model text followed by one separator.
// Doubtful: nothing in the format says what D, N, Z and the flag bit of P mean; they are kept.
// Open: a caption length that runs past its line, entries beyond the table, field numbers without
// a place in the row: bounded here (see the header).
#include "common/plu/PluStructFile.h"

#include "platform/CodePage.h"
#include "platform/Path.h"

#include <fstream>
#include <iterator>

namespace {

// The line's content without its line break.
std::string_view Content(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

} // namespace

int8_t CPluStructFile::HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<int8_t>(c - 'a' + 10);
    return static_cast<int8_t>(static_cast<unsigned char>(c) - static_cast<unsigned char>('0'));
}

void CPluStructFile::ParseLine(std::string_view rawLine, PluStructEntry& e)
{
    const std::string_view line = Content(rawLine);
    std::size_t pos = 0;
    while (pos < line.size()) {
        const char tag = line[pos];
        std::size_t eq = line.find('=', pos + 1);
        if (eq == std::string_view::npos)
            return;
        pos = eq + 1;
        switch (tag) {
        case 'C': {
            if (pos + 2 > line.size())
                return;
            const auto n =
                static_cast<uint8_t>((HexDigitValue(line[pos]) << 4) | (HexDigitValue(line[pos + 1]) & 0xFF));
            pos += 2;
            const std::size_t available = line.size() - pos;
            const std::string_view text = line.substr(pos, n < available ? n : available);
            e.caption = plat::CutUtf8(std::string(text), kPluCaptionMax);
            if (n > available)
                return;
            pos += n;
            break;
        }
        case 'U': {
            e.modelUse = std::string(line.substr(pos, kPluModelCount));
            pos += kPluModelCount + 1; // the nine characters and their separator
            break;
        }
        case 'i':
        case 'P':
        case 'L':
        case 'Z':
        case 'D':
        case 'M':
        case 'S':
        case 'N':
        case 'O': {
            const std::size_t dot = line.find('.', pos);
            if (dot == std::string_view::npos)
                return;
            uint8_t v8 = 0;
            uint16_t v16 = 0;
            uint32_t v32 = 0;
            for (std::size_t i = pos; i < dot; ++i) {
                const int8_t d = HexDigitValue(line[i]);
                v8 = static_cast<uint8_t>((v8 << 4) | static_cast<uint8_t>(d));
                v16 = static_cast<uint16_t>((v16 << 4) | static_cast<uint16_t>(static_cast<int16_t>(d)));
                v32 = (v32 << 4) | static_cast<uint32_t>(static_cast<int32_t>(d));
            }
            switch (tag) {
            case 'i':
                e.identifier = v16;
                break;
            case 'P':
                e.pValue = v16;
                e.fieldNo = static_cast<uint16_t>(v16 & 0x7FFF);
                e.flag = static_cast<uint8_t>(v16 >> 15);
                break;
            case 'L':
                e.length = v16;
                break;
            case 'Z':
                e.z = v16;
                break;
            case 'D':
                e.d = static_cast<int32_t>(v32);
                break;
            case 'M':
                e.maximum = static_cast<int32_t>(v32);
                break;
            case 'S':
                e.storageType = static_cast<char>(v8);
                break;
            case 'N':
                e.n = v8;
                break;
            case 'O':
                e.decimals = v8;
                break;
            }
            pos = dot + 1;
            break;
        }
        default:
            return; // not a tag: the rest of the line is not read
        }
    }
}

std::vector<PluStructEntry> CPluStructFile::Parse(std::string_view content, std::size_t maxEntries)
{
    std::vector<PluStructEntry> entries;
    std::size_t pos = 0;
    while (pos < content.size() && entries.size() < maxEntries) {
        // One line as a 1024-byte line buffer reads it: through its '\n', at most 1023 bytes.
        std::size_t end = content.find('\n', pos);
        end = end == std::string_view::npos ? content.size() : end + 1;
        if (end - pos > kPluLineMax)
            end = pos + kPluLineMax;
        const std::string_view line = content.substr(pos, end - pos);
        pos = end;
        if (line.size() < 10 || line.front() == ';')
            continue;
        PluStructEntry e;
        ParseLine(line, e);
        if (!HasRowPlace(e))
            continue; // no place in the row
        entries.push_back(std::move(e));
    }
    return entries;
}

bool CPluStructFile::Read(const std::string& path, std::size_t maxEntries,
                          std::vector<PluStructEntry>& entries)
{
    std::ifstream in(plat::ResolveCase(path), std::ios::binary);
    if (!in)
        return false;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    entries = Parse(content, maxEntries);
    return true;
}

std::string CPluStructFile::Find(const std::string& programFolder, const std::string& country)
{
    const std::string own =
        plat::Resolve(programFolder, "config/" + country + "/plustruct_" + country + ".str");
    if (!country.empty() && plat::FileExists(own))
        return own;
    const std::string common = plat::Resolve(programFolder, "config/plustruct.str");
    return plat::FileExists(common) ? common : std::string();
}

bool CPluStructFile::IsUsedByModel(const PluStructEntry& entry, std::size_t model)
{
    if (model >= entry.modelUse.size())
        return false;
    const char c = entry.modelUse[model];
    return c >= '1' && c <= '9';
}
