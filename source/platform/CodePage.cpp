// Code pages: the one country -> code page/charset table of the system and the iconv conversions.
#include "platform/CodePage.h"

#include <cerrno>
#include <iconv.h>
#include <map>
#include <utility>

#include "platform/Text.h"

namespace plat {

namespace {

// One table for the whole system. The first entry is the default ("UN", Western European).
// Charsets are the GDI values the editor and the job engine use for their fonts and conversions;
// code pages are the Windows ones that go with them.
const CountryCodePage kCountries[] = {
    {"UN", 1252, 0, "CP1252"},   // default, Western European
    {"KR", 949, 129, "CP949"},   // Hangul (unified Hangul code)
    {"TR", 1254, 162, "CP1254"}, // Turkish
    {"LV", 1257, 186, "CP1257"}, // Baltic
    {"RU", 1251, 204, "CP1251"}, // Russian
    {"IR", 1256, 178, "CP1256"}, // Arabic
    {"AR", 1256, 178, "CP1256"}, // Arabic
    {"VN", 1258, 163, "CP1258"}, // Vietnamese
    {"GR", 1253, 161, "CP1253"}, // Greek
    {"CN", 936, 134, "CP936"},   // GB2312
    {"TW", 950, 136, "CP950"},   // Big5
    {"JP", 932, 128, "CP932"},   // Shift-JIS
    {"HU", 1250, 238, "CP1250"}, // Central European (semicolon text imports)
};

struct CharsetPage {
    int charset;
    int codePage;
};
const CharsetPage kCharsets[] = {
    {0, 1252},   {1, 1252},   {129, 949}, {162, 1254}, {186, 1257}, {204, 1251}, {178, 1256},
    {163, 1258}, {161, 1253}, {134, 936}, {136, 950},  {128, 932},  {238, 1250},
};

bool IsDoubleByteCodePage(int codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

bool IsLeadByte(int codePage, unsigned char b)
{
    switch (codePage) {
    case 932:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
        return b >= 0x81 && b <= 0xFE;
    default:
        return false;
    }
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(const std::string& s, std::size_t i)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size();
    unsigned char c = p[i];
    if (c < 0x80)
        return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > n)
        return 0;
    if (p[i + 1] < lo || p[i + 1] > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (p[i + k] < 0x80 || p[i + k] > 0xBF)
            return 0;
    return len;
}

// A conversion descriptor per direction and code page, opened once per thread.
class Converter {
public:
    static iconv_t Get(const std::string& to, const std::string& from)
    {
        thread_local Converter cache;
        auto key = std::make_pair(to, from);
        auto it = cache.m_cds.find(key);
        if (it == cache.m_cds.end())
            it = cache.m_cds.emplace(key, iconv_open(to.c_str(), from.c_str())).first;
        if (it->second != reinterpret_cast<iconv_t>(-1))
            iconv(it->second, nullptr, nullptr, nullptr, nullptr); // reset the shift state
        return it->second;
    }
    ~Converter()
    {
        for (auto& [k, cd] : m_cds)
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
    }

private:
    std::map<std::pair<std::string, std::string>, iconv_t> m_cds;
};

bool Usable(iconv_t cd)
{
    return cd != reinterpret_cast<iconv_t>(-1);
}

// The iconv name of a code page the conversions accept; throws UnknownCodePage otherwise.
std::string RequireKnown(int codePage)
{
    std::string name = IconvNameForCodePage(codePage);
    if (name.empty())
        throw UnknownCodePage("code page " + std::to_string(codePage) +
                              " is not known; text cannot be converted to or from it");
    return name;
}

bool IsWindowsSingleByte(int codePage)
{
    return codePage >= 1250 && codePage <= 1258;
}

// True when the code page leaves the byte undefined and Windows decodes it as the control
// character of the same value (bytes 0x80-0x9F of the single-byte Windows code pages).
bool IsControlByte(int codePage, const std::string& iconvName, unsigned char b)
{
    if (!IsWindowsSingleByte(codePage) || b < 0x80 || b > 0x9F)
        return false;
    iconv_t cd = Converter::Get("UTF-8", iconvName);
    if (!Usable(cd))
        return false;
    char in = static_cast<char>(b);
    char* src = &in;
    std::size_t srcLeft = 1;
    char buf[16];
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    const bool undefined = iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return undefined;
}

// Converts one well-formed UTF-8 character; false when the code page lacks it.
bool ConvertChar(iconv_t cd, const char* in, std::size_t inLen, std::string& out)
{
    char buf[16];
    char* src = const_cast<char*>(in);
    std::size_t srcLeft = inLen;
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) || srcLeft != 0)
        return false;
    // Flush any pending output (stateless code pages write nothing here).
    if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1))
        return false;
    out.assign(buf, dst);
    return true;
}

// Walks the UTF-8 text character by character and hands each converted piece to `sink` with the
// number of UTF-8 bytes it came from; the sink returns false to stop. Invalid bytes and characters
// the code page lacks give "?".
template <class Sink> void ForEachConverted(const std::string& utf8, int codePage, Sink sink)
{
    const std::string name = RequireKnown(codePage);
    iconv_t cd = Converter::Get(name, "UTF-8");
    std::string piece;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t len = Utf8SequenceLength(utf8, i);
        if (len == 0) {
            piece = "?";
            len = 1;
        } else if (len == 1) {
            // ASCII is the same in every code page of the table.
            piece.assign(1, utf8[i]);
        } else if (!Usable(cd) || !ConvertChar(cd, utf8.data() + i, len, piece) || piece.empty()) {
            // U+0080-U+009F (C2 80 - C2 9F) where the code page leaves the byte of that value free.
            const auto second = static_cast<unsigned char>(utf8[i + 1]);
            if (len == 2 && static_cast<unsigned char>(utf8[i]) == 0xC2 &&
                IsControlByte(codePage, name, second))
                piece.assign(1, static_cast<char>(second));
            else
                piece = "?";
        }
        if (!sink(piece, len))
            return;
        i += len;
    }
}

} // namespace

const CountryCodePage& CodePageForCountry(const std::string& country)
{
    // Settings values may carry blanks around the code.
    const std::string code = TrimBlanks(country, " \t");
    for (const auto& e : kCountries)
        if (EqualsNoCase(e.country, code))
            return e;
    return kCountries[0];
}

std::string IconvNameForCodePage(int codePage)
{
    for (const auto& e : kCountries)
        if (e.codePage == codePage)
            return e.iconvName;
    if (codePage == 65001)
        return "UTF-8";
    if (codePage <= 0)
        return {};
    // Another Windows code page that glibc knows (CP1255, CP874, ...).
    std::string name = "CP" + std::to_string(codePage);
    return Usable(Converter::Get(name, "UTF-8")) ? name : std::string();
}

bool IsKnownCodePage(int codePage)
{
    return !IconvNameForCodePage(codePage).empty();
}

bool IsKnownCharset(int charset)
{
    for (const auto& e : kCharsets)
        if (e.charset == charset)
            return true;
    return false;
}

int CodePageForCharset(int charset)
{
    for (const auto& e : kCharsets)
        if (e.charset == charset)
            return e.codePage;
    throw UnknownCodePage("font charset " + std::to_string(charset) + " has no code page in the table");
}

bool IsValidUtf8(const std::string& utf8)
{
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t len = Utf8SequenceLength(utf8, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Utf16ToUtf8(std::u16string_view w)
{
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t cp = w[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD; // a lone half of a pair
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Utf8ToCodePage(const std::string& utf8, int codePage)
{
    std::string out;
    out.reserve(utf8.size());
    ForEachConverted(utf8, codePage, [&](const std::string& piece, std::size_t) {
        out += piece;
        return true;
    });
    return out;
}

std::string Utf8ToCodePageCut(const std::string& utf8, int codePage, std::size_t maxBytes)
{
    std::string out;
    ForEachConverted(utf8, codePage, [&](const std::string& piece, std::size_t) {
        if (out.size() + piece.size() > maxBytes)
            return false;
        out += piece;
        return true;
    });
    return out;
}

std::size_t CodePageLength(const std::string& utf8, int codePage)
{
    std::size_t bytes = 0;
    ForEachConverted(utf8, codePage, [&](const std::string& piece, std::size_t) {
        bytes += piece.size();
        return true;
    });
    return bytes;
}

std::string CutUtf8ForCodePage(const std::string& utf8, int codePage, std::size_t maxBytes)
{
    std::size_t bytes = 0, keep = 0;
    ForEachConverted(utf8, codePage, [&](const std::string& piece, std::size_t from) {
        if (bytes + piece.size() > maxBytes)
            return false;
        bytes += piece.size();
        keep += from;
        return true;
    });
    return utf8.substr(0, keep);
}

std::string CodePageToUtf8(const std::string& bytes, int codePage)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    const std::string name = RequireKnown(codePage);
    iconv_t cd = Converter::Get("UTF-8", name);
    std::string out;
    if (!Usable(cd))
        throw UnknownCodePage("code page " + std::to_string(codePage) + " cannot be decoded here");
    out.reserve(bytes.size() * 2 + 16);
    char buf[1024];
    // Writes out what the converter still holds (CP1258 keeps a base letter back until it knows
    // whether a combining mark follows).
    auto flush = [&] {
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
        iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        out.append(buf, dst);
    };
    char* src = const_cast<char*>(bytes.data());
    std::size_t srcLeft = bytes.size();
    while (srcLeft > 0) {
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
        std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst);
        if (r != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (a lead byte at the end): replace one byte and go on.
        flush();
        const auto b = static_cast<unsigned char>(*src);
        if (IsControlByte(codePage, name, b)) {
            out += '\xC2'; // U+0080-U+009F
            out += static_cast<char>(b);
        } else {
            out += kReplacement;
        }
        ++src;
        --srcLeft;
    }
    flush();
    return out;
}

std::string CutUtf8(const std::string& utf8, std::size_t maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8;
    // Whole characters only; a stray byte of broken text counts as one character.
    std::size_t i = 0, keep = 0;
    while (i < utf8.size()) {
        std::size_t len = Utf8SequenceLength(utf8, i);
        if (len == 0)
            len = 1;
        if (i + len > maxBytes)
            break;
        i += len;
        keep = i;
    }
    return utf8.substr(0, keep);
}

std::string CutCodePage(const std::string& bytes, int codePage, std::size_t maxBytes)
{
    RequireKnown(codePage);
    if (bytes.size() <= maxBytes)
        return bytes;
    if (codePage == 65001)
        return CutUtf8(bytes, maxBytes);
    if (!IsDoubleByteCodePage(codePage))
        return bytes.substr(0, maxBytes);
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t len = IsLeadByte(codePage, static_cast<unsigned char>(bytes[i])) ? 2 : 1;
        if (i + len > maxBytes)
            break;
        i += len;
    }
    return bytes.substr(0, i);
}

} // namespace plat
