/*
 * Converts one value between its stored digits and the form shown in a cell, and answers with an
 * empty string when it refuses. FormatEditValue branches on the input type and then on the
 * direction, with small helpers that count characters, drop separators and test ranges.
 */
#include "Orlenta/items/EditFormat.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace orlenta {

namespace {

// True for an empty text, so callers test the length first.
bool AllDigits(const std::string& text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::size_t Utf8Length(const std::string& text)
{
    std::size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a two-byte letter
    // counts once.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string Without(std::string text, char c)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
        if (ch != c)
            out += ch;
    return out;
}

bool InRange(double value, float minimum, float maximum)
{
    return static_cast<double>(minimum) <= value && value <= static_cast<double>(maximum);
}

// Puts the two-character parts of `source` (taken at 0, 2 and 4) where `pattern` holds the tokens.
std::string FillParts(std::string pattern, const char* const tokens[3], const std::string& source)
{
    for (int i = 0; i < 3; ++i) {
        // Only the first place of each token is filled. Mask "DD/MM/YY" with "240315" becomes
        // "15/03/24"; a token the mask lacks leaves its part out.
        const std::size_t at = pattern.find(tokens[i]);
        if (at != std::string::npos)
            pattern.replace(at, 2, source.substr(2 * i, 2));
    }
    return pattern;
}

} // namespace

double EditAtoF(const std::string& text)
{
    return std::strtod(text.c_str(), nullptr);
}

long EditAtoL(const std::string& text)
{
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value; // strtol saturates at LONG_MIN/LONG_MAX
}

std::string FormatEditValue(const std::string& text, const std::string& mask, int type, int maxLength,
                            float minimum, float maximum, int decimals, int direction)
{
    static const char* const kDateTokens[3] = {"YY", "MM", "DD"};
    switch (type) {
    case kEditText:
    case kEditPicture:
        if (direction != 0 && direction != 1)
            return {};
        return static_cast<long>(Utf8Length(text)) > maxLength ? std::string() : text;

    case kEditWeight:
    case kEditPrice:
    case kEditDecimal:
        if (direction == 0) {
            if (!InRange(EditAtoF(text), minimum, maximum))
                return {};
            if (decimals < 1)
                return text;
            const std::size_t d = static_cast<std::size_t>(decimals);
            // With 2 decimals "1234" becomes "12.34". Text no longer than the decimals is padded:
            // "5" becomes "0.05" and "12" becomes "0.12".
            if (d < text.size())
                return text.substr(0, text.size() - d) + '.' + text.substr(text.size() - d);
            return "0." + std::string(d - text.size(), '0') + text;
        }
        if (direction == 1) {
            // The dot is dropped before the range test, so the limits apply to stored digits:
            // "12.34" is tested as 1234.
            const std::string digits = Without(text, '.');
            if (!InRange(EditAtoF(digits), minimum, maximum))
                return {};
            // Going through a number drops leading zeros: "0.05" becomes "005" and then "5".
            return std::to_string(EditAtoL(digits));
        }
        return {};

    case kEditNumber:
        if (!InRange(EditAtoF(text), minimum, maximum))
            return {};
        // Both directions give the same plain number, so "007" becomes "7".
        return std::to_string(EditAtoL(text));

    case kEditDate:
        if (direction == 0) {
            if (text.size() != 6 || !AllDigits(text))
                return {};
            return FillParts(mask, kDateTokens, text);
        }
        if (direction == 1) {
            if (text.size() != 8)
                return {};
            // With the dashes gone from both, a token's place in the mask is its place in the
            // text: "15-03-24" under "DD-MM-YY" has YY at 4, MM at 2 and DD at 0, which gives
            // "240315".
            const std::string shown = Without(text, '-');
            const std::string order = Without(mask, '-');
            std::string stored = "YYMMDD";
            for (int i = 0; i < 3; ++i) {
                const std::size_t at = order.find(kDateTokens[i]);
                // Refuses a mask without the token, and a text too short to hold two characters
                // there.
                if (at == std::string::npos || at + 2 > shown.size())
                    return {};
                stored.replace(2 * i, 2, shown.substr(at, 2));
            }
            return stored;
        }
        return {};

    case kEditTime:
        if (direction == 0) {
            if (text.size() != 6 || !AllDigits(text))
                return {};
            return text.substr(0, 2) + ':' + text.substr(2, 2) + ':' + text.substr(4, 2);
        }
        if (direction == 1) {
            if (text.size() != 8)
                return {};
            const std::string shown = Without(text, ':');
            // Eight characters may hold more than two colons, so six must be left before the cut.
            if (shown.size() < 6)
                return {};
            return shown.substr(0, 6);
        }
        return {};

    default:
        return {};
    }
}

} // namespace orlenta
