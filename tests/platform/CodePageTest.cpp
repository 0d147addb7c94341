// Code pages: the country table, UTF-8 <-> code page round trips and byte-width cuts.
#include "platform/CodePage.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ios>

namespace {

// Korean "한글" + "A" + "가" and the extended-Hangul "똠" (whose trail byte is ASCII 'c').
const std::string kKorean = "\xED\x95\x9C\xEA\xB8\x80"
                            "A"
                            "\xEA\xB0\x80";
const std::string kKorean949 = "\xC7\xD1\xB1\xDB"
                               "A"
                               "\xB0\xA1";
const std::string kDdom = "\xEB\x98\xA0";
const std::string kDdom949 = "\x8C\x63";
// Turkish "ğüşıöçĞÜŞİÖÇ".
const std::string kTurkish =
    "\xC4\x9F\xC3\xBC\xC5\x9F\xC4\xB1\xC3\xB6\xC3\xA7\xC4\x9E\xC3\x9C\xC5\x9E\xC4\xB0\xC3\x96\xC3\x87";
const std::string kTurkish1254 = "\xF0\xFC\xFE\xFD\xF6\xE7\xD0\xDC\xDE\xDD\xD6\xC7";

TEST(CodePage, CountryTable)
{
    struct Case {
        const char* country;
        int codePage;
        int charset;
        const char* iconv;
        const char* code;
    } cases[] = {
        {"UN", 1252, 0, "CP1252", "UN"},   {"KR", 949, 129, "CP949", "KR"},
        {"kr", 949, 129, "CP949", "KR"},   {" TR ", 1254, 162, "CP1254", "TR"},
        {"LV", 1257, 186, "CP1257", "LV"}, {"RU", 1251, 204, "CP1251", "RU"},
        {"IR", 1256, 178, "CP1256", "IR"}, {"AR", 1256, 178, "CP1256", "AR"},
        {"VN", 1258, 163, "CP1258", "VN"}, {"GR", 1253, 161, "CP1253", "GR"},
        {"CN", 936, 134, "CP936", "CN"},   {"TW", 950, 136, "CP950", "TW"},
        {"JP", 932, 128, "CP932", "JP"},   {"HU", 1250, 238, "CP1250", "HU"},
        {"XX", 1252, 0, "CP1252", "UN"},   {"", 1252, 0, "CP1252", "UN"},
    };
    for (const auto& c : cases) {
        const auto& e = plat::CodePageForCountry(c.country);
        EXPECT_EQ(e.codePage, c.codePage) << c.country;
        EXPECT_EQ(e.charset, c.charset) << c.country;
        EXPECT_STREQ(e.iconvName, c.iconv) << c.country;
        EXPECT_STREQ(e.country, c.code) << c.country;
        // Every code page of the table converts (glibc knows it) and maps back from its charset.
        EXPECT_EQ(plat::IconvNameForCodePage(e.codePage), c.iconv);
        EXPECT_EQ(plat::CodePageForCharset(e.charset), e.codePage);
    }
    EXPECT_EQ(plat::IconvNameForCodePage(65001), "UTF-8");
    EXPECT_EQ(plat::IconvNameForCodePage(1255), "CP1255");
    EXPECT_EQ(plat::IconvNameForCodePage(0), "");
    EXPECT_EQ(plat::IconvNameForCodePage(4711), "");
}

TEST(CodePage, RoundTrips)
{
    struct Case {
        const char* name;
        std::string utf8;
        int codePage;
        std::string bytes;
    } cases[] = {
        {"korean", kKorean, 949, kKorean949},
        {"extended hangul", kDdom + "x", 949, kDdom949 + "x"},
        {"turkish", kTurkish, 1254, kTurkish1254},
        {"euro in 1252", "\xE2\x82\xAC 5", 1252, "\x80 5"},
        {"cyrillic", "\xD0\x96", 1251, "\xC6"},
        {"vietnamese, last letter kept back by the decoder", "Vi\xE1\xBB\x87t", 1258, "Vi\xEA\xF2t"},
        {"vietnamese, ends in a base letter", "Vi\xE1\xBB\x87", 1258, "Vi\xEA\xF2"},
        {"ascii", "PLU 123", 1252, "PLU 123"},
        {"empty", "", 949, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::Utf8ToCodePage(c.utf8, c.codePage), c.bytes) << c.name;
        EXPECT_EQ(plat::CodePageToUtf8(c.bytes, c.codePage), c.utf8) << c.name;
    }
}

TEST(CodePage, UnconvertibleAndBrokenInput)
{
    // A Korean character in the Turkish code page, and Turkish letters the Korean page lacks.
    EXPECT_EQ(plat::Utf8ToCodePage("a" + kKorean.substr(0, 3) + "b", 1254), "a?b");
    EXPECT_EQ(plat::Utf8ToCodePage("\xC4\x9F", 949), "?");
    // Invalid UTF-8: stray continuation, overlong, truncated sequence, surrogate.
    EXPECT_EQ(plat::Utf8ToCodePage("a\x80z", 1252), "a?z");
    EXPECT_EQ(plat::Utf8ToCodePage("\xC0\xAF", 1252), "??");
    EXPECT_EQ(plat::Utf8ToCodePage("x\xED\x95", 949), "x??");
    EXPECT_EQ(plat::Utf8ToCodePage("\xED\xA0\x80", 1252), "???");
    // Undecodable code page bytes: a lone lead byte at the end, an undefined 1252 byte.
    EXPECT_EQ(plat::CodePageToUtf8("A\xC7", 949), "A\xEF\xBF\xBD");
    EXPECT_EQ(plat::CodePageToUtf8("\xFFx", 1255), "\xEF\xBF\xBDx");
    EXPECT_EQ(plat::CodePageToUtf8("a\xC7", 1258), "a\xC3\x87"); // nothing held back is lost
    EXPECT_EQ(plat::CodePageToUtf8("A\xC7\xD1\xC7", 949), "A\xED\x95\x9C\xEF\xBF\xBD");

    EXPECT_TRUE(plat::IsValidUtf8(kKorean + kTurkish + "\xF0\x9F\x98\x80"));
    EXPECT_FALSE(plat::IsValidUtf8("\xF4\x90\x80\x80")); // above U+10FFFF
    EXPECT_FALSE(plat::IsValidUtf8("\xE0\x80\x80"));     // overlong
}

TEST(CodePage, OneCodePointAppendedAsUtf8)
{
    struct Case {
        char32_t codePoint;
        std::string bytes;
    };
    const Case cases[] = {
        {0x0, std::string(1, '\0')},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // A half of a UTF-16 pair is written as its three bytes; the UTF-16 decoders replace lone
        // halves before they get here.
        {0xD800, "\xED\xA0\x80"},
        {0xDFFF, "\xED\xBF\xBF"},
        // UTF-8 holds nothing above U+10FFFF: nothing is written.
        {0x110000, ""},
        {0xFFFFFFFF, ""},
    };
    for (const Case& c : cases) {
        std::string out = "x";
        plat::AppendUtf8(out, c.codePoint);
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<std::uint32_t>(c.codePoint);
    }
}

TEST(CodePage, Utf16ToUtf8JoinsPairsAndReplacesLoneHalves)
{
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"A\u00E9\uD55C", "A\xC3\xA9\xED\x95\x9C"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"}, // a pair: one code point
        {u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"}, // the last pair
        {u"\xD83D", "\xEF\xBF\xBD"},           // a first half at the end
        {u"\xD83D"
         u"A",
         "\xEF\xBF\xBD"
         "A"},                                         // a first half before no second
        {u"\xDE00", "\xEF\xBF\xBD"},                   // a second half alone
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // the halves the wrong way round
        {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(plat::Utf16ToUtf8(cases[i].utf16), cases[i].utf8) << "case " << i;
}

TEST(CodePage, CutsNeverSplitACharacter)
{
    struct Case {
        const char* name;
        std::string utf8;
        int codePage;
        std::size_t width;
        std::string cutBytes; // converted and cut
        std::string cutUtf8;  // UTF-8 cut at the same width
    } cases[] = {
        {"korean even", kKorean, 949, 4, "\xC7\xD1\xB1\xDB", kKorean.substr(0, 3)},
        {"korean odd", kKorean, 949, 3, "\xC7\xD1", kKorean.substr(0, 3)},
        {"korean after A", kKorean, 949, 6, kKorean949.substr(0, 5), kKorean.substr(0, 6)},
        {"korean all", kKorean, 949, 7, kKorean949, kKorean.substr(0, 7)},
        {"korean zero", kKorean, 949, 0, "", ""},
        {"korean one", kKorean, 949, 1, "", ""},
        {"turkish", kTurkish, 1254, 5, kTurkish1254.substr(0, 5), kTurkish.substr(0, 4)},
        {"turkish wide", kTurkish, 1254, 40, kTurkish1254, kTurkish.substr(0, 24)},
        {"broken utf-8",
         "ab\x80"
         "cd",
         1252, 3, "ab?", "ab\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::Utf8ToCodePageCut(c.utf8, c.codePage, c.width), c.cutBytes) << c.name;
        EXPECT_EQ(plat::CutUtf8(c.utf8, c.width), c.cutUtf8) << c.name;
        EXPECT_LE(plat::CutUtf8(c.utf8, c.width).size(), c.width);
    }

    struct CpCase {
        std::string bytes;
        int codePage;
        std::size_t width;
        std::string cut;
    } cpCases[] = {
        {kKorean949, 949, 3, "\xC7\xD1"},        {kKorean949, 949, 5, kKorean949.substr(0, 5)},
        {"c" + kDdom949 + "c", 949, 2, "c"}, // the trail byte 'c' is not a character
        {kDdom949 + kDdom949, 949, 3, kDdom949}, {kTurkish1254, 1254, 3, kTurkish1254.substr(0, 3)},
        {kTurkish1254, 1254, 99, kTurkish1254},
    };
    for (const auto& c : cpCases)
        EXPECT_EQ(plat::CutCodePage(c.bytes, c.codePage, c.width), c.cut);
}

// UTF-8 text measured and cut by the bytes it takes in a code page (a length limit of a field that
// the scale receives in that code page): the text stays UTF-8 and is cut after whole characters.
TEST(CodePage, Utf8MeasuredAndCutInACodePage)
{
    struct Case {
        const char* name;
        std::string utf8;
        int codePage;
        std::size_t length; // bytes in the code page
        std::size_t width;
        std::string cut;
    } cases[] = {
        {"ascii", "abcdef", 1252, 6, 4, "abcd"},
        {"ascii wide", "abcdef", 1252, 6, 10, "abcdef"},
        {"korean syllables count 2", kKorean, 949, 7, 4, kKorean.substr(0, 6)},
        {"korean: no half syllable", kKorean, 949, 7, 3, kKorean.substr(0, 3)},
        {"korean: the letter after", kKorean, 949, 7, 5, kKorean.substr(0, 7)},
        {"korean: one byte short of the last", kKorean, 949, 7, 6, kKorean.substr(0, 7)},
        {"korean: nothing", kKorean, 949, 7, 1, ""},
        {"extended hangul", kDdom + kDdom, 949, 4, 3, kDdom},
        {"turkish letters count 1", kTurkish, 1254, 12, 5, kTurkish.substr(0, 10)},
        {"a character the code page lacks counts as its '?'", kKorean, 1252, 4, 2, kKorean.substr(0, 6)},
        {"broken utf-8 byte counts 1",
         "ab\x80"
         "cd",
         1252, 5, 3, "ab\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::CodePageLength(c.utf8, c.codePage), c.length) << c.name;
        EXPECT_EQ(plat::CutUtf8ForCodePage(c.utf8, c.codePage, c.width), c.cut) << c.name;
        EXPECT_LE(plat::CodePageLength(plat::CutUtf8ForCodePage(c.utf8, c.codePage, c.width), c.codePage),
                  c.width)
            << c.name;
    }
}

// The bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) decode to the control
// characters of the same value, as Windows decodes them, so that every byte round-trips; the same
// holds for the undefined bytes 0x80-0x9F of the other Windows single-byte code pages.
TEST(CodePage, UndefinedSingleByteCodesRoundTripAsControlCharacters)
{
    struct Case {
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"\x81", "\xC2\x81"},
        {"\x8D", "\xC2\x8D"},
        {"\x8F", "\xC2\x8F"},
        {"\x90", "\xC2\x90"},
        {"\x9D", "\xC2\x9D"},
        {"a\x81\x80z", "a\xC2\x81\xE2\x82\xAC"
                       "z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::CodePageToUtf8(c.bytes, 1252), c.utf8);
        EXPECT_EQ(plat::Utf8ToCodePage(c.utf8, 1252), c.bytes);
    }
    // Every byte of every Windows single-byte code page of the table survives the round trip.
    for (int codePage : {1250, 1251, 1252, 1253, 1254, 1256, 1257}) {
        for (int b = 1; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const std::string text = plat::CodePageToUtf8(byte, codePage);
            if (text == "\xEF\xBF\xBD")
                continue; // undefined above 0x9F (Windows maps those into the private use area)
            EXPECT_EQ(plat::Utf8ToCodePage(text, codePage), byte)
                << "code page " << codePage << " byte " << b;
        }
    }
    // A control character that a code page has at another place is not taken for the byte of its value.
    EXPECT_EQ(plat::Utf8ToCodePage("\xC2\x81", 949), "?");
    EXPECT_EQ(plat::Utf8ToCodePage("\xC2\x80", 1252), "?"); // 0x80 is the euro sign there
}

// A code page or charset that the table does not know is refused with an error that names it,
// instead of turning every character outside ASCII into '?'.
TEST(CodePage, UnknownCodePagesAndCharsetsAreRefused)
{
    auto message = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const plat::UnknownCodePage& e) {
            return e.what();
        }
        return "(no error)";
    };
    EXPECT_NE(message([] { plat::CodePageForCharset(77); }).find("charset 77"), std::string::npos);
    EXPECT_NE(message([] { plat::Utf8ToCodePage("ab\xC3\xBC", 4711); }).find("code page 4711"),
              std::string::npos);
    EXPECT_NE(message([] { plat::Utf8ToCodePage("ab", 0); }).find("code page 0"), std::string::npos);
    EXPECT_NE(message([] { plat::CodePageToUtf8("ab\xFC", 4711); }).find("code page 4711"),
              std::string::npos);
    EXPECT_NE(message([] { plat::Utf8ToCodePageCut("ab", -3, 1); }).find("code page -3"), std::string::npos);
    EXPECT_NE(message([] { plat::CutCodePage("abc", 4711, 1); }).find("code page 4711"), std::string::npos);
    EXPECT_TRUE(plat::IsKnownCharset(129));
    EXPECT_FALSE(plat::IsKnownCharset(77));
    EXPECT_TRUE(plat::IsKnownCodePage(1255)); // outside the table, but iconv has it
    EXPECT_FALSE(plat::IsKnownCodePage(4711));
    // UTF-8 as a code page is cut at whole characters.
    EXPECT_EQ(plat::CutCodePage("a\xED\x95\x9C", 65001, 3), "a");
}

} // namespace
