#pragma once
// Small text helpers shared by the modules: trimming and ASCII-only case folding. Text is UTF-8,
// so only 'A'-'Z' / 'a'-'z' change case; every other byte (multi-byte characters included) is
// compared and copied as it is.
#include <string>
#include <string_view>

namespace plat {

// The UTF-8 byte-order mark an editor may write at the start of a text file: no data of the file.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The bytes of a text file's mark at the start of `text`: 3 when it starts with kUtf8Bom, else 0.
constexpr std::size_t Utf8BomLength(std::string_view text) noexcept
{
    return text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
}

// The blanks our parsers skip around values: space, tab, CR and LF.
inline constexpr std::string_view kBlanks = " \t\r\n";

// `s` without leading and trailing characters from `blanks` ("" when nothing else is left).
std::string TrimBlanks(std::string_view s, std::string_view blanks = kBlanks);

constexpr char ToLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

constexpr char ToUpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);

// Equal without regard to ASCII case.
bool EqualsNoCase(std::string_view a, std::string_view b) noexcept;

// <0, 0 or >0 as `a` sorts before, with or after `b` without regard to ASCII case (bytes compare
// unsigned after folding; a proper prefix sorts first).
int CompareNoCase(std::string_view a, std::string_view b) noexcept;

// `s` fit for a log line or a message: each control character (below 0x20, and DEL) written as
// "\xNN" (lower-case hex), every other byte as it is.
std::string EscapeControls(std::string_view s);

} // namespace plat
