// The safe formatter: the patterns definition files use, and refusals instead of undefined behaviour.
#include "platform/SafeFormat.h"

#include <gtest/gtest.h>

namespace {

using plat::FormatArg;
using Args = std::vector<FormatArg>;

FormatArg I(std::int64_t v)
{
    return FormatArg(v);
}
FormatArg D(double v)
{
    return FormatArg(v);
}
FormatArg S(const char* v)
{
    return FormatArg(std::string(v));
}

TEST(SafeFormat, FormatsTheSupportedConversions)
{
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
    for (const auto& c : cases) {
        auto r = plat::SafeFormat(c.pattern, c.args);
        ASSERT_TRUE(r.ok) << c.pattern << ": " << r.diagnostic;
        EXPECT_TRUE(r.diagnostic.empty());
        if (c.expected)
            EXPECT_EQ(r.text, c.expected) << c.pattern;
        else
            EXPECT_EQ(r.text.size(), 4096u) << c.pattern;
    }
    EXPECT_EQ(plat::SafeFormatText("%.4096f", {D(1e300)}).size(),
              301u + 1u + 4096u); // digits, point, decimals
}

TEST(SafeFormat, RefusesWhatWouldBeUndefinedOrWrong)
{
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
    for (const auto& c : cases) {
        auto r = plat::SafeFormat(c.pattern, c.args);
        EXPECT_FALSE(r.ok) << c.pattern;
        EXPECT_EQ(r.text, "") << c.pattern;
        EXPECT_NE(r.diagnostic.find(c.diagnosticPart), std::string::npos)
            << c.pattern << " -> " << r.diagnostic;
        EXPECT_EQ(plat::SafeFormatText(c.pattern, c.args), "");
    }
}

} // namespace
