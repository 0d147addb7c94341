// The typed cell editor: what each typed or pasted character does to the text, by input type.
#include "Orlenta/grid/JEdit.h"

#include <gtest/gtest.h>

namespace {

// Each test is a table of cases, and each row gets a fresh CJEdit, so no selection, caret or
// format carries over from the row before. The order is the same throughout: SetFormat first, the
// code page where one matters, then SetText for the starting text, then the input, and last a
// comparison of the whole text. Input comes in by three routes: OnChar for one character, Paste
// for a string, and FitChangedText for a complete new text. The last test instead keeps one editor
// through two formats and checks how shown text and stored values convert into each other.
struct TypingCase {
    const char* name;
    int type;
    int maxLength;
    // Limits the number types only: the text rows pass 0 here and still accept input. The value
    // that would result is what counts, so typing 6 over the 4 of "400" would give 600, above 500,
    // and is refused.
    float maximum;
    const char* start;    // text before typing
    bool selectAll;       // the whole text selected first
    // Rows with -1 rely on SetText leaving the caret behind the last character.
    int caret;            // caret position (-1: at the end)
    const char* keys;     // characters typed ('\b' Backspace)
    const char* expected; // text afterwards
};

TEST(JEditTest, TypingAcceptance)
{
    // clang-format off
    const TypingCase cases[] = {
        {"whole number: the fourth digit passes 999", 5, 6,  999,    "",       false, -1, "1234",  "123"},
        {"a full selection is replaced",              5, 6,  999,    "456",    true,  -1, "7",     "7"},
        {"digits overwrite at the caret",             5, 6,  99999,  "12345",  false, 1,  "9",     "19345"},
        {"an overwrite above the maximum is refused", 5, 6,  500,    "400",    false, 0,  "6",     "400"},
        {"letters are refused in numbers",            3, 7,  99999,  "12",     false, -1, "a-.,",  "12"},
        {"Backspace in numbers",                      3, 7,  99999,  "123",    false, -1, "\b",    "12"},
        {"date digits",                               6, 6,  999999, "",       false, -1, "311224", "311224"},
        {"text up to its size",                       1, 5,  0,      "",       false, -1, "abcdefg", "abcde"},
        {"a full text takes Backspace only",          1, 10, 0,      "0123456789", false, -1, "x\b", "012345678"},
        {"a full text: a selection makes room",       1, 3,  0,      "abc",    true,  -1, "z",     "z"},
        {"text inserts at the caret",                 1, 10, 0,      "ac",     false, 1,  "b",     "abc"},
        {"picture names like text",                   8, 4,  0,      "",       false, -1, "a.jpg", "a.jp"},
        {"multibyte characters count once",           1, 3,  0,      "\xc3\xa9\xc3\xa9", false, -1, "ab", "\xc3\xa9\xc3\xa9" "a"},
    };
    // clang-format on
    for (const TypingCase& c : cases) {
        CJEdit edit;
        edit.SetFormat(c.type, c.maxLength, 0.0f, c.maximum, 0, 1);
        edit.SetText(c.start);
        // A full selection takes precedence over the caret. The test for a negative caret must
        // come before the casts, because -1 as std::size_t would become a huge position.
        if (c.selectAll)
            edit.SelectAll();
        else if (c.caret >= 0)
            edit.SetSelection(static_cast<std::size_t>(c.caret), static_cast<std::size_t>(c.caret),
                              static_cast<std::size_t>(c.caret));
        // Each byte is sent as one character, so the keys must stay ASCII. OnChar's result is
        // ignored: a refused key shows only as unchanged text, and later keys still count. In
        // "x\b" on a full field, x is dropped and Backspace then removes the 9.
        for (const char* k = c.keys; *k; ++k)
            edit.OnChar(static_cast<unsigned char>(*k));
        EXPECT_EQ(edit.GetText(), c.expected) << c.name;
    }
}

struct PasteCase {
    const char* name;
    int type;
    int maxLength;
    float maximum;
    const char* start;
    const char* pasted;
    const char* expected;
};

// The filter works character by character and doesn't reject the paste as a whole. With a maximum
// of 999, "98765" gives "987", since a fourth digit would make 9876.
TEST(JEditTest, PasteIsFilteredLikeTyping)
{
    // clang-format off
    const PasteCase cases[] = {
        {"digits only in numbers",           5, 6,  999999, "",     "12a3-4", "1234"},
        {"the range holds for pasted digits", 5, 6, 999,    "",     "98765",  "987"},
        {"text cut to the field size",       1, 6,  0,      "ab",   "cdefghij", "abcdef"},
        {"line breaks dropped",              1, 20, 0,      "",     "one\r\ntwo\tthree", "onetwothree"},
        {"nothing fits",                     1, 2,  0,      "ab",   "cd",     "ab"},
    };
    // clang-format on
    for (const PasteCase& c : cases) {
        CJEdit edit;
        edit.SetFormat(c.type, c.maxLength, 0.0f, c.maximum, 0, 1);
        edit.SetText(c.start);
        edit.Paste(c.pasted);
        EXPECT_EQ(edit.GetText(), c.expected) << c.name;
    }
}

// Hangul syllables (2 bytes each in code page 949) and Chinese characters (2 bytes in 936).
const char* const kGa = "\xEA\xB0\x80";
// Each of these takes three bytes in UTF-8 but two in its code page. Two of them therefore fill a
// field of size 4, while the caret behind them stands at 6.
const char* const kNa = "\xEB\x82\x98";
const char* const kDa = "\xEB\x8B\xA4";
const char* const kZhong = "\xE4\xB8\xAD";
const char* const kWen = "\xE6\x96\x87";
const char* const kZi = "\xE5\xAD\x97";

// Passing the pieces separately also keeps a letter such as "a" from being read as a further digit
// of the hex escape before it.
std::string Cat(std::initializer_list<const char*> parts)
{
    std::string out;
    for (const char* p : parts)
        out += p;
    return out;
}

// Code points of UTF-8 text, typed one by one.
void TypeText(CJEdit& edit, const std::string& utf8)
{
    // The body advances i, because one character covers one to four bytes. Empty text makes no
    // OnChar call, so rows that only paste can pass through here.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells how many bytes follow: 0xEA gives 2, and its low four bits are kept
        // as the start of the code point.
        const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        unsigned cp = more == 3 ? (c & 0x07u) : more == 2 ? (c & 0x0Fu) : more == 1 ? (c & 0x1Fu) : c;
        ++i;
        // Each following byte adds six bits. For EA B0 80 the value goes from 0xA to 0x2B0 to
        // 0xAC00. The bound on i stops the loop if the text ends inside a character.
        for (int k = 0; k < more && i < utf8.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3Fu);
        edit.OnChar(cp);
    }
}

// A text cell's size counts the bytes of the country's code page, for typed and pasted text alike;
// pasted text is cut after its last whole character that fits.
TEST(JEditTest, TextSizeCountsBytesOfTheCodePage)
{
    struct Case {
        const char* name;
        int codePage;
        int size;
        std::string start;
        bool selectAll;
        // Typed characters are judged one at a time. With one byte left, kDa is refused, but the
        // "a" typed after it still fits.
        std::string typed;
        // A paste stops at the first character that doesn't fit. With one byte left, kNa followed
        // by "b" adds nothing, although "b" alone would fit.
        std::string pasted;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {"ascii typed to the size",                1252, 5, "",                 false, "abcdefg", "", "abcde"},
        {"ascii pasted past the size",             1252, 6, "ab",               false, "", "cdefghij", "abcdef"},
        {"a letter of 1252 counts once",           1252, 3, "\xc3\xa9\xc3\xa9", false, "ab", "", "\xc3\xa9\xc3\xa9" "a"},
        {"a syllable counts 2 in 949",             949,  5, "",                 false, Cat({kGa, kNa, kDa}), "", Cat({kGa, kNa})},
        {"a full field refuses a letter",          949,  4, Cat({kGa, kNa}),    false, "a", "", Cat({kGa, kNa})},
        {"one byte left takes a letter only",      949,  5, Cat({kGa, kNa}),    false, Cat({kDa, "a"}), "", Cat({kGa, kNa, "a"})},
        {"a paste is cut at a syllable",           949,  5, "a",                false, "", Cat({kGa, kNa, kDa}), Cat({"a", kGa, kNa})},
        {"a paste never splits a syllable",        949,  4, "a",                false, "", Cat({kGa, kNa}), Cat({"a", kGa})},
        {"a paste into one byte takes nothing",    949,  4, Cat({"a", kGa}),    false, "", Cat({kNa, "b"}), Cat({"a", kGa})},
        {"a paste over a selection",               949,  4, Cat({kGa, kNa}),    true,  "", Cat({kDa, kNa, kGa}), Cat({kDa, kNa})},
        {"chinese in 936",                         936,  6, "",                 false, "", Cat({kZhong, kWen, kZi, kZhong}), Cat({kZhong, kWen, kZi})},
        {"line breaks dropped before the cut",     1252, 5, "",                 false, "", "ab\r\ncdef", "abcde"},
    };
    // clang-format on
    for (const Case& c : cases) {
        CJEdit edit;
        edit.SetFormat(1, c.size, 0.0f, 0.0f, 0, 1);
        edit.SetCodePage(c.codePage);
        edit.SetText(c.start);
        if (c.selectAll)
            edit.SelectAll();
        TypeText(edit, c.typed);
        const bool took = edit.Paste(c.pasted);
        EXPECT_EQ(edit.GetText(), c.expected) << c.name;
        if (!c.pasted.empty()) {
            // Paste must return true exactly when it changed the text. The text before it is the
            // start, or nothing if that was selected, plus what was typed. The sum holds because
            // no row both types and pastes.
            EXPECT_EQ(took, edit.GetText() != (c.selectAll ? std::string() : c.start) + c.typed) << c.name;
        }
        // Caret counts UTF-8 bytes, not characters or code page bytes, and stands at the end even
        // after a refusal.
        EXPECT_EQ(edit.Caret(), edit.GetText().size()) << c.name;
    }
}

// Text that reached the control by another way (an input method, a drop) is cut the same way: the
// part that came in is cut, what was there before stays.
TEST(JEditTest, TextThatCameInOtherwiseIsCut)
{
    struct Case {
        const char* name;
        int type;
        int size;
        std::string before;
        std::string changed;
        std::string expected;
        // Where the accepted part ends, or where the refused part would have begun. "abcd" changed
        // to "abXYZcd" has room for one byte, so X stays and the caret is 3. For "3034" changed to
        // "34" it is 1, because the shared leading 3 is matched first.
        std::size_t caret;
        // True when part of the change was not taken. An old text that is already too long is not
        // shortened: "abcdef" in size 3 only loses the new "g".
        bool cut;
    };
    // clang-format off
    const Case cases[] = {
        {"an input method's syllables past the size", 1, 4, kGa,                 Cat({kGa, kNa, kDa}), Cat({kGa, kNa}), 6, true},
        {"inserted in the middle, the end kept",      1, 5, "abcd",              "abXYZcd",           "abXcd",          3, true},
        {"a syllable into one byte",                  1, 5, Cat({"ab", kGa}),    Cat({"a", kNa, "b", kGa}), Cat({"ab", kGa}), 1, true},
        {"within the size",                           1, 9, "abc",               "abXc",              "abXc",           3, false},
        {"a deletion",                                1, 4, Cat({kGa, kNa}),     kGa,                 kGa,              3, false},
        {"an old text past the size takes nothing",   1, 3, "abcdef",            "abcdefg",           "abcdef",         6, true},
        {"digits into a number within its range",     5, 2, "12",                "1234",              "1234",           4, false},
        // A number takes what typing takes: a change that brings anything else leaves it as it was.
        {"letters dropped into a number",             5, 6, "3034",              "30ab34",            "3034",           2, true},
        {"a letter over a selected number",           3, 7, "3034",              "'",                 "3034",           0, true},
        {"digits past the number's maximum",          5, 6, "3034",              "303499",            "3034",           4, true},
        {"a removal from a number",                   5, 6, "3034",              "34",                "34",             1, false},
        {"a letter into a date",                      6, 6, "31-12-24",          "31-1x2-24",         "31-12-24",       4, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        CJEdit edit;
        // The maximum of 9999 is what refuses "303499". The size doesn't limit that number type:
        // "1234" is accepted with a size of 2.
        edit.SetFormat(c.type, c.size, 0.0f, 9999.0f, 0, 1);
        edit.SetCodePage(949);
        edit.SetText(c.before);
        EXPECT_EQ(edit.FitChangedText(c.changed), c.cut) << c.name;
        EXPECT_EQ(edit.GetText(), c.expected) << c.name;
        EXPECT_EQ(edit.Caret(), c.caret) << c.name;
    }
}

TEST(JEditTest, ValuesAndShowing)
{
    CJEdit edit;
    edit.SetFormat(3, 7, 0.0f, 99999.0f, 2, 1);
    edit.SetText("12.34");
    // The value is the digits without the point, so 12.34 with two decimals reads as 1234, and
    // ShowValue puts the point back.
    EXPECT_EQ(edit.GetValue(), 1234);
    EXPECT_EQ(edit.GetValueText(), "1234");
    edit.Enable(true);
    edit.ShowValue("1234", 0);
    EXPECT_EQ(edit.GetText(), "12.34");
    // An empty value is shown as zero with its decimals, not as an empty cell.
    edit.ShowValue("", 0);
    EXPECT_EQ(edit.GetText(), "0.00");
    edit.SetFormat(6, 6, 0.0f, 999999.0f, 0, 1);
    edit.SetMaskText("DD-MM-YY");
    edit.SetText("31-12-24");
    // The mask shows day, month, year, but the value is stored year first: 31-12-24 becomes
    // 241231. FormatValue turns it back, and an incomplete date such as "31-12-2" gives an empty
    // string.
    EXPECT_EQ(edit.GetValueText(), "241231");
    EXPECT_EQ(edit.FormatValue("241231", 0), "31-12-24");
    EXPECT_EQ(edit.FormatValue("31-12-2", 1), "");
}

} // namespace
