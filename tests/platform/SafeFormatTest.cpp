// The safe formatter: the patterns definition files use, and refusals instead of undefined behaviour.
#include "platform/SafeFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

using plat::FormatArg;
using Args = std::vector<FormatArg>;

// Fixes the argument as a 64-bit integer. The tables depend on the kind: %f accepts I(3), while %x
// refuses D(1.0).
FormatArg I(std::int64_t v)
{
    return FormatArg(v);
}
FormatArg D(double v)
{
    return FormatArg(v);
}
// Copies the text up to its first NUL, so v must not be null.
FormatArg S(const char* v)
{
    return FormatArg(std::string(v));
}

TEST(SafeFormat, FormatsTheSupportedConversions)
{
    // A null expected text means that only the length of the result is checked.
    struct Case {
        const char* pattern;
        Args args;
        const char* expected;
    } cases[] = {
        {"%d", {I(42)}, "42"},
        {"%i", {I(-7)}, "-7"},
        {"%05d", {I(42)}, "00042"},
        {"%05d", {I(-42)}, "-0042"},
        {"%-5d|", {I(42)}, "42   |"},
        {"%+d % d", {I(5), I(5)}, "+5  5"},
        {"%04d-%02d-%02d", {I(2024), I(2), I(9)}, "2024-02-09"},
        {"%ld %li %lu", {I(1), I(2), I(3)}, "1 2 3"},
        {"%d", {I(4000000000LL)}, "4000000000"}, // no silent cut to 32 bits
        {"%u", {I(-1)}, "4294967295"},           // a negative 32-bit value as stored
        {"%x %X %#x", {I(255), I(255), I(255)}, "ff FF 0xff"},
        {"%08X", {I(0xBEEF)}, "0000BEEF"},
        {"%x", {I(-2)}, "fffffffe"},
        {"%f", {D(1.5)}, "1.500000"},
        {"%.2f", {D(3.14159)}, "3.14"},
        {"%08.3f", {D(-3.14159)}, "-003.142"},
        {"%.0f", {D(2.5)}, "2"},
        {"%f", {I(3)}, "3.000000"}, // an integer is taken as a double
        {"%.2e %g", {D(12345.678), D(0.0001)}, "1.23e+04 0.0001"},
        {"%lf", {D(1)}, "1.000000"},
        {"%s", {S("abc")}, "abc"},
        {"%-10s|", {S("abc")}, "abc       |"},
        {"%5s", {S("abc")}, "  abc"},
        {"%05s", {S("ab")}, "   ab"}, // '0' pads texts with blanks
        {"%.2s", {S("abc")}, "ab"},
        {"%.4s", {S("\xED\x95\x9C\xEA\xB8\x80")}, "\xED\x95\x9C"}, // never half a character
        {"%c%c", {I('O'), S("K")}, "OK"},
        {"%3c", {S("\xC3\xBC")}, " \xC3\xBC"},
        {"%c", {I(0xFC)}, "\xC3\xBC"},
        {"100%% %s%%", {S("done")}, "100% done%"},
        {"no conversions", {}, "no conversions"},
        {"", {}, ""},
        {"%4096d", {I(1)}, nullptr}, // checked by size below
    };
    // Some rows carry a rule. A width includes the sign, so %05d of -42 gives -0042. A precision
    // on text counts bytes but stops at a whole character: %.4s on two three-byte characters keeps
    // only the first, three bytes. A width counts bytes as well, so %3c of a two-byte character
    // gets one blank. An integer given to %c is a code point and comes out as UTF-8: 0xFC becomes
    // the bytes C3 BC.
    for (const auto& c : cases) {
        auto r = plat::SafeFormat(c.pattern, c.args);
        ASSERT_TRUE(r.ok) << c.pattern << ": " << r.diagnostic;
        EXPECT_TRUE(r.diagnostic.empty());
        // The row without a text is %4096d, the largest width allowed; 4097 is refused in the next
        // test.
        if (c.expected)
            EXPECT_EQ(r.text, c.expected) << c.pattern;
        else
            EXPECT_EQ(r.text.size(), 4096u) << c.pattern;
    }
    // 1e300 has 301 digits before the point, so the text is 4398 characters long. The limit of
    // 4096 holds for width and precision, not for the whole result.
    EXPECT_EQ(plat::SafeFormatText("%.4096f", {D(1e300)}).size(),
              301u + 1u + 4096u); // digits, point, decimals
}

// A refusal is all or nothing. With "%d %d" and one argument the first conversion could be
// formatted, yet the text stays empty and only the diagnostic is filled.
TEST(SafeFormat, RefusesWhatWouldBeUndefinedOrWrong)
{
    // diagnosticPart is looked for anywhere in the message, so a row pins down only the words that
    // tell its reason from the others.
    struct Case {
        const char* pattern;
        Args args;
        const char* diagnosticPart;
    } cases[] = {
        {"%n", {I(1)}, "unsupported conversion \"%n\""},
        {"%p", {I(1)}, "unsupported conversion \"%p\""},
        {"%o", {I(1)}, "unsupported"},
        {"%lld", {I(1)}, "unsupported"},
        {"%hd", {I(1)}, "unsupported"},
        {"%ls", {S("x")}, "unsupported"},
        {"%S", {S("x")}, "unsupported"},
        {"%*d", {I(5), I(1)}, "'*' width"},
        {"%.*f", {I(2), D(1)}, "'*' precision"},
        {"%d %d", {I(1)}, "argument 2 missing"},
        {"%s", {}, "argument 1 missing"},
        {"%d", {S("12")}, "argument 1 is text, %d takes an integer"},
        {"%x", {D(1.0)}, "is a double"},
        {"%s", {I(1)}, "%s takes text"},
        {"%f", {S("1.5")}, "takes a number"},
        {"%c", {S("ab")}, "one character"},
        {"%c", {I(0)}, "no character"},
        {"%c", {I(1000)}, "no character"},
        {"%c", {D(65)}, "one character"},
        {"50%", {}, "unterminated"},
        {"%-05", {I(1)}, "unterminated"},
        {"%.", {D(1)}, "unterminated"},
        {"%l", {I(1)}, "unterminated"},
        {"%4097d", {I(1)}, "width above 4096"},
        {"%99999999999999999999d", {I(1)}, "width above 4096"},
        {"%.5000f", {D(1)}, "precision above 4096"},
        {"%d", {I(1), I(2)}, "2 arguments given"},
        {"plain", {S("x")}, "1 arguments given"},
    };
    // Surplus arguments are refused too, where printf would ignore them: "plain" with one argument
    // fails. The width of twenty nines is larger than a 64-bit integer can hold and must still be
    // reported as above 4096, not wrap round to a small number.
    for (const auto& c : cases) {
        auto r = plat::SafeFormat(c.pattern, c.args);
        EXPECT_FALSE(r.ok) << c.pattern;
        EXPECT_EQ(r.text, "") << c.pattern;
        EXPECT_NE(r.diagnostic.find(c.diagnosticPart), std::string::npos)
            << c.pattern << " -> " << r.diagnostic;
        // The short form drops the diagnostic, so its caller cannot tell a refusal from a pattern
        // that gives an empty text.
        EXPECT_EQ(plat::SafeFormatText(c.pattern, c.args), "");
    }
    // A NUL inside a pattern is neither a flag nor a conversion.
    for (const std::string& pattern : {std::string("%\0d", 3), std::string("%-\0d", 4)}) {
        // The lengths 3 and 4 given above keep the NUL and the d in the string. Without them the
        // pattern would end at the NUL and be refused as unterminated instead. A flag lookup with
        // strchr would take the NUL for a match, since it also finds the terminator of its list.
        auto r = plat::SafeFormat(pattern, {I(1)});
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.diagnostic.find("unsupported"), std::string::npos) << r.diagnostic;
    }
}

// Patterns put together at random from the characters that matter: every run ends in a text or a
// refusal with a reason (and, under the sanitizers, touches no memory it should not).
TEST(SafeFormat, RandomPatternsEndInTextOrRefusal)
{
    // The percent sign is listed three times to make conversions more frequent. Refused characters
    // such as n, p and * are in the list on purpose.
    const std::string alphabet = "%%%-+ 0#123456789.lhdiuxXfegscnp*a";
    // The fixed seed gives the same patterns in every run, so a failure can be repeated.
    std::mt19937 rng(4711);
    for (int round = 0; round < 20000; ++round) {
        std::string pattern;
        // Draws 0 to 7 characters, so the empty pattern occurs as well.
        for (int n = static_cast<int>(rng() % 8); n > 0; --n)
            pattern += alphabet[rng() % alphabet.size()];
        Args args;
        for (int n = static_cast<int>(rng() % 3); n > 0; --n) {
            switch (rng() % 3) {
            case 0:
                // Moves the generator's range of 0 to 4294967295 down to -2147483648 to
                // 2147483647, so negative values are covered.
                args.push_back(I(static_cast<std::int64_t>(rng()) - 2147483648LL));
                break;
            case 1:
                args.push_back(D(static_cast<double>(rng()) / 7.0));
                break;
            default:
                // The second character takes two bytes, so a precision of 2 falls in its middle.
                args.push_back(S("t\xC3\xBCxt"));
            }
        }
        auto r = plat::SafeFormat(pattern, args);
        if (r.ok) {
            EXPECT_TRUE(r.diagnostic.empty()) << pattern;
        } else {
            EXPECT_TRUE(r.text.empty()) << pattern;
            EXPECT_FALSE(r.diagnostic.empty()) << pattern;
        }
    }
}

// Single numeric conversions with random flags, widths and precisions give what the C library gives
// for the same conversion (integers as long long, non-negative values for the unsigned ones).
TEST(SafeFormat, NumericConversionsAgreeWithTheCLibrary)
{
    std::mt19937 rng(99);
    const std::string flags = "-+ 0#";
    const std::string convs = "diuxXfeg";
    for (int round = 0; round < 5000; ++round) {
        std::string body;
        // Up to two flags, and the same one may come twice.
        for (int n = static_cast<int>(rng() % 3); n > 0; --n)
            body += flags[rng() % flags.size()];
        // The width starts at 1 because a leading 0 would be read as a flag.
        if (rng() % 2)
            body += std::to_string(1 + rng() % 30);
        if (rng() % 2)
            body += "." + std::to_string(rng() % 12);
        char conv = convs[rng() % convs.size()];
        bool isFloat = conv == 'f' || conv == 'e' || conv == 'g';
        bool isSigned = conv == 'd' || conv == 'i';
        // '#' is undefined for d, i and u in C; the formatter drops it, so leave it out here.
        if (!isFloat && conv != 'x' && conv != 'X')
            body.erase(std::remove(body.begin(), body.end(), '#'), body.end());
        std::string pattern = "<%" + body + conv + ">";
        // Large enough for these patterns: widths end at 30, precisions at 11, and the doubles
        // stay within about 2.1 million either way.
        char buf[256];
        plat::FormatResult r;
        if (isFloat) {
            double v = (static_cast<double>(rng()) - 2147483648.0) / 1000.0;
            r = plat::SafeFormat(pattern, {D(v)});
            std::snprintf(buf, sizeof buf, pattern.c_str(), v);
        } else {
            // The unsigned conversions get no negative values because the two sides differ there:
            // the formatter prints -1 under %u as 4294967295, while the C library with ll would
            // print the 64-bit number.
            long long v =
                isSigned ? static_cast<long long>(rng()) - 2147483648LL : static_cast<long long>(rng());
            r = plat::SafeFormat(pattern, {I(v)});
            // The C library needs ll to read a long long, but the formatter refuses %lld, so each
            // side gets its own pattern: "<%-5d>" here goes with "<%-5lld>" there.
            std::string wide = "<%" + body + "ll" + conv + ">";
            if (isSigned)
                std::snprintf(buf, sizeof buf, wide.c_str(), v);
            else
                std::snprintf(buf, sizeof buf, wide.c_str(), static_cast<unsigned long long>(v));
        }
        ASSERT_TRUE(r.ok) << pattern << ": " << r.diagnostic;
        EXPECT_EQ(r.text, buf) << pattern;
    }
}

// A text filter sees each text conversion after the cut and the padding, never the pattern's own
// characters or the numbers.
TEST(SafeFormat, TextFilterSeesTheCutAndPaddedText)
{
    // The brackets mark exactly what was handed to the filter, and the doubled quotes make its
    // output longer than its input.
    plat::TextFilter quote = [](const std::string& t) {
        std::string out;
        for (char c : t)
            out += c == '\'' ? std::string("''") : std::string(1, c);
        return "[" + out + "]";
    };
    struct Case {
        const char* pattern;
        plat::FormatArg arg;
        const char* expected;
    } cases[] = {
        {"'%.4s'", S("ABC'D"), "'[ABC'']'"},
        {"'%-5.2s'", S("''x"), "'[''''   ]'"},
        {"'%c'", S("'"), "'['']'"},
        {"'%c'", I(39), "'['']'"},
        {"'%d'", I(7), "'7'"},
    };
    // In the second row ''x is cut to two quotes, padded to five characters and only then
    // filtered, which gives four quotes and three blanks in brackets. The result may therefore
    // exceed the width. Cutting after the filter could split a doubled quote. An integer under %c
    // is filtered like a text, while %d is not.
    for (const auto& c : cases) {
        plat::FormatResult r = plat::SafeFormat(c.pattern, {c.arg}, quote);
        ASSERT_TRUE(r.ok) << c.pattern << ": " << r.diagnostic;
        EXPECT_EQ(r.text, c.expected) << c.pattern;
    }
    // A missing argument is refused with a filter as well.
    EXPECT_FALSE(plat::SafeFormat("%s %s", {S("a")}, quote).ok);
}

} // namespace
