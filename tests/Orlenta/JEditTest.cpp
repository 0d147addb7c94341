// The typed cell editor: what each typed or pasted character does to the text, by input type.
#include "Orlenta/grid/JEdit.h"

#include <gtest/gtest.h>

namespace {

struct TypingCase {
    const char* name;
    int type;
    int maxLength;
    float maximum;
    const char* start;    // text before typing
    bool selectAll;       // the whole text selected first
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
        if (c.selectAll)
            edit.SelectAll();
        else if (c.caret >= 0)
            edit.SetSelection(static_cast<std::size_t>(c.caret), static_cast<std::size_t>(c.caret),
                              static_cast<std::size_t>(c.caret));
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

TEST(JEditTest, ValuesAndShowing)
{
    CJEdit edit;
    edit.SetFormat(3, 7, 0.0f, 99999.0f, 2, 1);
    edit.SetText("12.34");
    EXPECT_EQ(edit.GetValue(), 1234);
    EXPECT_EQ(edit.GetValueText(), "1234");
    edit.Enable(true);
    edit.ShowValue("1234", 0);
    EXPECT_EQ(edit.GetText(), "12.34");
    edit.ShowValue("", 0);
    EXPECT_EQ(edit.GetText(), "0.00");
    edit.SetFormat(6, 6, 0.0f, 999999.0f, 0, 1);
    edit.SetMaskText("DD-MM-YY");
    edit.SetText("31-12-24");
    EXPECT_EQ(edit.GetValueText(), "241231");
    EXPECT_EQ(edit.FormatValue("241231", 0), "31-12-24");
    EXPECT_EQ(edit.FormatValue("31-12-2", 1), "");
}

} // namespace
