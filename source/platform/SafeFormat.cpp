// SafeFormat: printf patterns from definition and caption files, parsed here and checked against
// the arguments before anything is formatted. Each numeric conversion is formatted by snprintf from
// a rebuilt single conversion (flags, width, precision, our own length modifier) into a buffer
// of the measured size; texts and characters are padded here.
#include "platform/SafeFormat.h"

#include "platform/CodePage.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

namespace plat {

namespace {

constexpr long kMaxWidth = 4096; // widths and precisions above this are refused

// One parsed conversion. The -1 in width and precision means absent, which differs from 0: "%f"
// keeps -1 and prints printf's default six decimals, while "%.0f" prints none.
struct Conv {
    std::string flags;
    long width = -1;
    long precision = -1;
    bool longMod = false;
    char conv = 0;
};

// The index follows the order of the alternatives in FormatArg. FormatOne relies on the same
// order, so reordering the variant would need both changed.
const char* KindName(const FormatArg& a)
{
    switch (a.index()) {
    case 0:
        return "an integer";
    case 1:
        return "a double";
    default:
        return "text";
    }
}

// Rebuilds the conversion from its parts in the order printf requires, both for snprintf and for
// the diagnostics. Flags "-", width 8, precision 2 and 'f' give "%-8.2f".
std::string ConvText(const Conv& s)
{
    std::string t = "%" + s.flags;
    if (s.width >= 0)
        t += std::to_string(s.width);
    if (s.precision >= 0)
        t += "." + std::to_string(s.precision);
    if (s.longMod)
        t += "l";
    t += s.conv;
    return t;
}

bool HasFlag(const Conv& s, char f)
{
    return s.flags.find(f) != std::string::npos;
}

// Keeps only the flags in `allowed` (in their order of appearance, each once).
std::string Filter(const std::string& flags, const char* allowed)
{
    std::string out;
    for (char f : flags)
        if (std::string(allowed).find(f) != std::string::npos && out.find(f) == std::string::npos)
            out += f;
    return out;
}

// T has to match the length modifier in fmt: long long or unsigned long long for "ll", double for
// none. snprintf cannot check this itself.
template <class T> std::string Snprintf(const std::string& fmt, T value)
{
    // Most numbers fit a small buffer: printed once; a longer one is printed again at its size.
    char small[64];
    int n = std::snprintf(small, sizeof small, fmt.c_str(), value);
    if (n < 0)
        return {};
    // n leaves out the terminating zero, so 63 characters still fit while 64 would already have
    // been cut.
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    // One byte more than the text for the terminating zero, which the resize below drops again.
    // "%.4096f" of 1e308 needs this path: 309 digits, the point and 4096 decimals.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt.c_str(), value);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The width counts bytes, not characters, and a text that is already wide enough is never cut.
// "%5s" with a two-byte letter gets three spaces. A '0' flag has no effect here, the fill is
// blanks.
std::string Pad(std::string text, const Conv& s)
{
    if (s.width > 0 && static_cast<long>(text.size()) < s.width) {
        std::string fill(static_cast<std::size_t>(s.width) - text.size(), ' ');
        text = HasFlag(s, '-') ? text + fill : fill + text;
    }
    return text;
}

// Covers one- and two-byte sequences only, so cp must be below 0x800; the caller passes 1 to 255.
// For 0xE9 the bytes are 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string EncodeUtf8(std::uint32_t cp)
{
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// True when `text` is exactly one character (one byte, or one well-formed UTF-8 sequence).
bool IsOneCharacter(const std::string& text)
{
    if (text.size() == 1)
        return true;
    // Cutting one byte off a single sequence leaves nothing, whereas of two characters the first
    // would survive: "ab" cut to one byte is "a".
    return text.size() >= 2 && text.size() <= 4 && IsValidUtf8(text) &&
           CutUtf8(text, text.size() - 1).empty();
}

// Formats one conversion; false (with the diagnostic) when the argument does not fit it.
bool FormatOne(const Conv& s, const FormatArg& arg, std::size_t argNo, std::string& out, std::string& diag,
               TextFilter filter)
{
    // Only %s and %c go through here; numbers are appended to out directly and never meet the
    // filter.
    auto put = [&](const std::string& piece) { out += filter ? filter(piece) : piece; };
    // Returns false so that a case can end with it. It describes s rather than r, so the message
    // still shows flags and an 'l' that the rebuilt conversion drops.
    auto wrongKind = [&] {
        diag = "argument " + std::to_string(argNo) + " is " + KindName(arg) + ", " + ConvText(s) + " takes ";
        switch (s.conv) {
        case 'f':
        case 'e':
        case 'g':
            diag += "a number";
            break;
        case 's':
            diag += "text";
            break;
        case 'c':
            diag += "an integer or one character";
            break;
        default:
            diag += "an integer";
        }
        return false;
    };
    Conv r = s; // the rebuilt conversion
    // The pattern's 'l' says nothing about the argument, as integers always arrive in 64 bits; the
    // integer cases insert their own "ll".
    r.longMod = false;
    switch (s.conv) {
    case 'd':
    case 'i': {
        if (arg.index() != 0)
            return wrongKind();
        if (s.flags.empty() && s.width < 0 && s.precision < 0) {
            out += std::to_string(std::get<0>(arg)); // plain %d, as printf writes it
            return true;
        }
        // '#' is undefined in C for decimal conversions, so it is dropped here.
        r.flags = Filter(s.flags, "-+ 0");
        std::string fmt = ConvText(r);
        // Goes in just before the conversion letter: "%-5d" becomes "%-5lld".
        fmt.insert(fmt.size() - 1, "ll");
        out += Snprintf(fmt, static_cast<long long>(std::get<0>(arg)));
        return true;
    }
    case 'u':
    case 'x':
    case 'X': {
        if (arg.index() != 0)
            return wrongKind();
        // -1 with %x gives ffffffff, not sixteen digits. A value below INT32_MIN keeps all 64
        // bits: -2147483649 gives ffffffff7fffffff.
        std::int64_t v = std::get<0>(arg);
        // A negative 32-bit value prints as the unsigned 32-bit value it is stored as.
        unsigned long long u = (v < 0 && v >= INT32_MIN)
                                   ? static_cast<std::uint32_t>(static_cast<std::int32_t>(v))
                                   : static_cast<unsigned long long>(v);
        // The sign flags mean something only for signed conversions, and '#' (the 0x prefix) only
        // for the hexadecimal ones.
        r.flags = Filter(s.flags, s.conv == 'u' ? "-0" : "-0#");
        std::string fmt = ConvText(r);
        fmt.insert(fmt.size() - 1, "ll");
        out += Snprintf(fmt, u);
        return true;
    }
    case 'f':
    case 'e':
    case 'g': {
        double d;
        // An integer is welcome where a number with decimals is asked for; beyond 2^53 the
        // conversion may round it.
        if (arg.index() == 0)
            d = static_cast<double>(std::get<0>(arg));
        else if (arg.index() == 1)
            d = std::get<1>(arg);
        else
            return wrongKind();
        r.flags = Filter(s.flags, "-+ 0#");
        out += Snprintf(ConvText(r), d);
        return true;
    }
    case 's': {
        if (arg.index() != 2)
            return wrongKind();
        const std::string& text = std::get<2>(arg);
        // The precision cuts bytes but never half a character.
        put(Pad(s.precision >= 0 ? CutUtf8(text, static_cast<std::size_t>(s.precision)) : text, s));
        return true;
    }
    case 'c': {
        if (arg.index() == 0) {
            std::int64_t v = std::get<0>(arg);
            // The range starts at 1, so an integer argument can never put a zero byte into the
            // text.
            if (v < 1 || v > 255) {
                diag = "argument " + std::to_string(argNo) + " (" + std::to_string(v) +
                       ") is no character for %c";
                return false;
            }
            put(Pad(EncodeUtf8(static_cast<std::uint32_t>(v)), s));
            return true;
        }
        if (arg.index() == 2 && IsOneCharacter(std::get<2>(arg))) {
            put(Pad(std::get<2>(arg), s));
            return true;
        }
        // Reached by a double and by a text that is empty or longer than one character.
        return wrongKind();
    }
    }
    // Reached only if SafeFormat's list of known letters holds one that has no case above; the two
    // must be changed together.
    diag = "internal: conversion " + std::string(1, s.conv);
    return false;
}

// ok stays false and text stays empty, so whatever was built before the refusal is dropped.
FormatResult Refuse(std::string diagnostic)
{
    FormatResult r;
    r.diagnostic = std::move(diagnostic);
    return r;
}

} // namespace

FormatResult SafeFormat(const std::string& pattern, const std::vector<FormatArg>& args)
{
    return SafeFormat(pattern, args, nullptr);
}

FormatResult SafeFormat(const std::string& pattern, const std::vector<FormatArg>& args, TextFilter filter)
{
    std::string out;
    // Counts the arguments used so far; messages add one to it because they number arguments from
    // 1.
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        // start keeps the offset of the '%' for messages while i moves on. Each pass ends with i
        // on the conversion's last character, which the loop's own ++i then steps over.
        const std::size_t start = i++;
        auto at = [&] { return " in \"" + pattern + "\" at offset " + std::to_string(start); };
        if (i >= pattern.size())
            return Refuse("unterminated conversion" + at());
        // Takes no argument, and only when the second '%' follows directly: "%5%" is refused
        // further down as unsupported.
        if (pattern[i] == '%') {
            out += '%';
            continue;
        }
        Conv s;
        // strchr also finds the terminating zero of its list, so without the test for 0 a zero
        // byte in the pattern would pass as a flag.
        while (i < pattern.size() && pattern[i] != 0 && std::strchr("-+ 0#", pattern[i]) != nullptr)
            s.flags += pattern[i++];
        if (i < pattern.size() && pattern[i] == '*')
            return Refuse("'*' width is not supported" + at());
        // The digits of a width or precision; false once the number passes kMaxWidth.
        auto readNumber = [&](long& v) {
            v = 0;
            while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
                // Checked after each digit, so v never gets beyond 4096 * 10 + 9 = 40969 and
                // cannot overflow however many digits follow.
                v = v * 10 + (pattern[i++] - '0');
                if (v > kMaxWidth)
                    return false;
            }
            return true;
        };
        // Leading zeros were already taken as flags, so a width starts with 1 to 9. Without a
        // digit readNumber must not run, as it would turn the absent width into 0.
        if (i < pattern.size() && pattern[i] >= '1' && pattern[i] <= '9' && !readNumber(s.width))
            return Refuse("width above " + std::to_string(kMaxWidth) + at());
        if (i < pattern.size() && pattern[i] == '.') {
            ++i;
            if (i < pattern.size() && pattern[i] == '*')
                return Refuse("'*' precision is not supported" + at());
            // A point without digits gives precision 0, as in printf: "%.f" equals "%.0f".
            if (!readNumber(s.precision))
                return Refuse("precision above " + std::to_string(kMaxWidth) + at());
        }
        // Takes a single 'l'; in "%lld" the second one is then read as the conversion letter and
        // refused.
        if (i < pattern.size() && pattern[i] == 'l') {
            s.longMod = true;
            ++i;
        }
        if (i >= pattern.size())
            return Refuse("unterminated conversion" + at());
        s.conv = pattern[i];
        const bool known = s.conv != 0 && std::strchr("diuxXfegsc", s.conv) != nullptr;
        if (!known || (s.longMod && (s.conv == 's' || s.conv == 'c')))
            return Refuse("unsupported conversion \"" + pattern.substr(start, i - start + 1) + "\"" + at());
        if (next >= args.size())
            return Refuse("argument " + std::to_string(next + 1) + " missing for \"" +
                          pattern.substr(start, i - start + 1) + "\"" + at());
        std::string diag;
        if (!FormatOne(s, args[next], next + 1, out, diag, filter))
            return Refuse(diag + at());
        ++next;
    }
    // Too few arguments were refused in the loop, so a difference here means a surplus.
    if (next != args.size())
        return Refuse(std::to_string(args.size()) + " arguments given, \"" + pattern + "\" uses " +
                      std::to_string(next));
    FormatResult r;
    r.ok = true;
    r.text = std::move(out);
    return r;
}

std::string SafeFormatText(const std::string& pattern, const std::vector<FormatArg>& args)
{
    // A refusal and a valid empty result look the same here; callers that must tell them apart
    // need SafeFormat.
    return SafeFormat(pattern, args).text;
}

} // namespace plat
