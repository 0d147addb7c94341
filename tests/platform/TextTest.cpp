// Text helpers: trimming by a set of blanks, ASCII-only case folding and comparison.
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, TrimBlanks)
{
    struct Case {
        std::string_view in;
        std::string_view blanks;
        const char* out;
    } cases[] = {
        {"", plat::kBlanks, ""},
        {" \t\r\n", plat::kBlanks, ""},
        {"\r\n a b \t\n", plat::kBlanks, "a b"},
        {"x", plat::kBlanks, "x"},
        {"\v x \f", plat::kBlanks, "\v x \f"}, // only the named blanks go
        {" \r\nx\r\n ", " \t", "\r\nx\r\n"},
        {"\t x \t", " \t", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::TrimBlanks(c.in, c.blanks), c.out) << '"' << c.in << '"';
}

TEST(Text, AsciiCaseOnly)
{
    EXPECT_EQ(plat::ToLowerAscii("AbZ@[`{09"), "abz@[`{09");
    EXPECT_EQ(plat::ToUpperAscii("aBz@[`{09"), "ABZ@[`{09");
    // Multi-byte UTF-8 characters pass unchanged ("Ж", "é").
    EXPECT_EQ(plat::ToLowerAscii("\xD0\x96\xC3\xA9Q"), "\xD0\x96\xC3\xA9q");
    EXPECT_EQ(plat::ToUpperAscii("\xD0\xB6\xC3\xA9q"), "\xD0\xB6\xC3\xA9Q");
}

TEST(Text, CompareNoCase)
{
    struct Case {
        std::string_view a, b;
        int sign;
    } cases[] = {
        {"", "", 0},          {"Price", "pRICE", 0},        {"a", "B", -1},
        {"b", "A", 1},        {"ab", "AB c", -1},           {"abc", "AB", 1},
        {"_", "a", -1}, // '_' sorts before letters once folded
        {"\xC3\xA9", "e", 1}, {"\xC3\x89", "\xC3\xA9", -1},
    };
    for (const Case& c : cases) {
        int r = plat::CompareNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(plat::EqualsNoCase(c.a, c.b), c.sign == 0) << c.a << " / " << c.b;
    }
}

} // namespace
