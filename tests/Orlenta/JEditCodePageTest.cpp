// The cell editor refuses a character that the country's code page cannot hold, however it comes:
// typed, pasted, or given by an input method or a drop (the control's changed text). Characters the
// code page holds, accented letters and CJK of a CJK country among them, are taken as before.
#include "Orlenta/grid/JEdit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kBei = "\xE5\x8C\x97", kJing = "\xE4\xBA\xAC";   // CJK, held by 936, not by 1252
const std::string kEAcute = "\xC3\xA9";                            // held by 1252
const std::string kWave = "\xE3\x80\x9C", kMinus = "\xE2\x88\x92"; // U+301C, U+2212: encoded by 932

unsigned CodePoint(const std::string& utf8)
{
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    if (b[0] < 0x80)
        return b[0];
    if (b[0] < 0xE0)
        return (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu);
    return (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
}

TEST(JEditCodePageTest, ACharacterTheCodePageCannotHoldIsRefused)
{
    struct Case {
        const char* name;
        int codePage;
        std::string start;
        std::string typed; // one character
        std::string pasted;
        std::string changed; // the control's text after an input method or a drop ("" none)
        std::string expected;
    };
    const Case cases[] = {
        {"typed CJK in 1252", 1252, "Duck", kBei, "", "", "Duck"},
        {"typed accented in 1252", 1252, "Caf", kEAcute, "", "", "Caf" + kEAcute},
        {"typed CJK in 936", 936, "", kBei, "", "", kBei},
        {"pasted CJK in 1252: the rest is taken", 1252, "", "", "A" + kBei + kJing + "B", "", "AB"},
        {"pasted CJK in 936", 936, "", "", kBei + kJing, "", kBei + kJing},
        {"an input method's CJK in 1252", 1252, "ab", "", "", "a" + kBei + kJing + "b", "ab"},
        {"an input method's CJK in 936", 936, "ab", "", "", "a" + kBei + "b", "a" + kBei + "b"},
        {"a drop of accented text in 1252", 1252, "", "", "", "Caf" + kEAcute, "Caf" + kEAcute},
        // 932 encodes the wave dash and the minus as the bytes of their full-width forms.
        {"typed wave dash in 932", 932, "1", kWave, "", "", "1" + kWave},
        {"pasted wave dash and minus in 932", 932, "", "", "1" + kWave + "2" + kMinus, "",
         "1" + kWave + "2" + kMinus},
        {"typed wave dash in 949", 949, "1", kWave, "", "", "1"},
    };
    for (const Case& c : cases) {
        CJEdit edit;
        edit.SetFormat(1, 100, 0.0f, 0.0f, 0, 1);
        edit.SetCodePage(c.codePage);
        edit.SetText(c.start);
        if (!c.typed.empty()) {
            EXPECT_EQ(edit.OnChar(CodePoint(c.typed)),
                      c.expected == c.start ? CJEdit::kRefused : CJEdit::kChanged)
                << c.name;
        }
        if (!c.pasted.empty())
            edit.Paste(c.pasted);
        if (!c.changed.empty())
            edit.FitChangedText(c.changed);
        EXPECT_EQ(edit.GetText(), c.expected) << c.name;
    }
}

} // namespace
