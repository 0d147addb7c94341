#pragma once
// Code pages: the country -> code page/charset table and UTF-8 <-> code page conversion (iconv).
// Text is UTF-8 in memory; bytes for a scale or a file with a fixed code page are converted here.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plat {

struct CountryCodePage {
    const char* country; // two-letter country code as in VrkPC.ini [STARTUP] COUNTRY ("UN", "KR", "TR", ...)
    int codePage;        // Windows code page number (1252, 949, 1254, ...)
    int charset;         // GDI charset number (0 ANSI, 129 HANGUL, 162 TURKISH, ...)
    const char* iconvName; // iconv name of the code page ("CP1252", "CP949", "CP1254", ...)
};

// The entry for a country code (case-insensitive); unknown codes give the "UN" entry (code page 1252).
const CountryCodePage& CodePageForCountry(const std::string& country);
// The iconv name for a Windows code page number ("CP949" for 949); empty when unknown.
std::string IconvNameForCodePage(int codePage);
// A code page that the conversions below know (the table's, UTF-8 65001, or another Windows code
// page that iconv knows).
bool IsKnownCodePage(int codePage);
// A GDI font charset of the table.
bool IsKnownCharset(int charset);

// A code page or font charset that is not known. Converting with it would turn every character
// outside ASCII into '?', so the conversions refuse it; what() names the number.
class UnknownCodePage : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The code page of a GDI font charset (129 -> 949, 162 -> 1254, 0 -> 1252, ...).
// Throws UnknownCodePage for a charset that is not in the table.
int CodePageForCharset(int charset);

// The conversions throw UnknownCodePage when !IsKnownCodePage(codePage).
// UTF-8 -> code page bytes. Characters the code page lacks become '?'. Invalid UTF-8 bytes become '?'.
// The control characters U+0080-U+009F become the byte of their value where a Windows single-byte
// code page (1250-1258) leaves that byte undefined, as Windows converts them.
std::string Utf8ToCodePage(const std::string& utf8, int codePage);
// Code page bytes -> UTF-8. Undecodable bytes become U+FFFD, except that the undefined bytes
// 0x80-0x9F of a Windows single-byte code page become the control characters of their value
// (Windows-1252 0x81 -> U+0081), so that every such byte round-trips.
std::string CodePageToUtf8(const std::string& bytes, int codePage);
// Converts and cuts to at most maxBytes bytes of the code page without splitting a character.
std::string Utf8ToCodePageCut(const std::string& utf8, int codePage, std::size_t maxBytes);
// The number of bytes UTF-8 text takes in a code page (a character the code page lacks takes the
// one byte of its '?').
std::size_t CodePageLength(const std::string& utf8, int codePage);
// The longest start of UTF-8 text, in whole characters, that takes at most maxBytes bytes in a code
// page: the text stays UTF-8, only its length is measured in the code page (a Hangul syllable, three
// bytes of UTF-8, counts 2 in code page 949).
std::string CutUtf8ForCodePage(const std::string& utf8, int codePage, std::size_t maxBytes);
// Cuts UTF-8 text to at most maxBytes bytes without splitting a character.
std::string CutUtf8(const std::string& utf8, std::size_t maxBytes);
// Cuts code page bytes to at most maxBytes without splitting a double-byte character
// (CP932, CP936, CP949, CP950) or a UTF-8 one (65001); single-byte code pages are cut at maxBytes.
std::string CutCodePage(const std::string& bytes, int codePage, std::size_t maxBytes);
// True when `utf8` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool IsValidUtf8(const std::string& utf8);
// Appends the UTF-8 bytes of one code point. A value above U+10FFFF appends nothing; a half of a
// UTF-16 pair (U+D800-U+DFFF) is written as its three bytes, so UTF-16 decoders replace lone halves
// (with U+FFFD) before they call this.
void AppendUtf8(std::string& out, char32_t codePoint);
// UTF-16 -> UTF-8. A pair of halves is one code point; a half without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

} // namespace plat
