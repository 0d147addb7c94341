// What a scale makes of an item's texts: characters its code page cannot hold, texts longer than it
// keeps (the PX300 by its item block's widths, other models by the record's sizes), the scale's cut
// of a text recognised in code-page bytes, and the bounded list of named items.
#include "common/plu/PluTextCheck.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

// The string has 12 bytes in UTF-8 and 8 in code page 936. In 1252 each character becomes one '?',
// four in all.
const std::string kBeijing = "\xE5\x8C\x97\xE4\xBA\xAC\xE7\x83\xA4\xE9\xB8\xAD"; // four CJK characters

// Fields 1 and 2 supply the "1/7" by which the messages name an item, and field 10 is the name.
// The optional texts default to empty, which the checks have nothing to say about.
PluRow Item(int plu, const std::string& name, const std::string& field30 = {},
            const std::string& field31 = {}, const std::string& field49 = {})
{
    PluRow row;
    row.Set(1, "1");
    row.Set(2, std::to_string(plu));
    row.Set(10, name);
    row.Set(30, field30);
    row.Set(31, field31);
    row.Set(49, field49);
    return row;
}

TEST(PluTextCheckTest, CodePageHolds)
{
    // A '?' in the text must not be mistaken for the replacement of a character that was lost.
    // "Caf\xC3" ends in the middle of a UTF-8 sequence and is not held. With a code page number
    // that is not known, only ASCII passes.
    const struct {
        const char* name;
        std::string text;
        int codePage;
        bool held;
    } cases[] = {
        {"ASCII", "Beef mince", 1252, true},
        {"accented in 1252", "Caf\xC3\xA9", 1252, true},
        {"CJK in 1252", kBeijing, 1252, false},
        {"CJK in 936", kBeijing, 936, true},
        {"Hangul in 936", "\xED\x95\x9C", 936, false},
        {"Hangul in 949", "\xED\x95\x9C", 949, true},
        {"932: the wave dash an input method types", "\xE3\x80\x9C", 932, true},
        {"932: minus, double bar, cent, pound, not, em dash",
         "\xE2\x88\x92\xE2\x80\x96\xC2\xA2\xC2\xA3\xC2\xAC\xE2\x80\x94", 932, true},
        {"949 cannot encode the wave dash", "\xE3\x80\x9C", 949, false},
        {"936 cannot encode the wave dash", "\xE3\x80\x9C", 936, false},
        {"a '?' of the text itself", "Caf\xC3\xA9?", 1252, true},
        {"invalid UTF-8", "Caf\xC3", 1252, false},
        {"an unknown code page holds ASCII", "abc", 4711, true},
        {"an unknown code page holds nothing else", "Caf\xC3\xA9", 4711, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodePageHolds(c.text, c.codePage), c.held) << c.name;
}

TEST(PluTextCheckTest, TextsNotHeldNameEachTextWithWhatIsSent)
{
    // The name comes first, then the numbered fields, joined by "; ". Field 30 holds "ok", which
    // 1252 can encode, so it is left out. The question marks show what the scale would receive.
    EXPECT_EQ(TextsNotHeld(Item(7, kBeijing, "ok", kBeijing), 1252),
              "item 1/7: the name \"" + kBeijing + "\" is sent as \"????\" (code page 1252); field 31 \"" +
                  kBeijing + "\" is sent as \"????\" (code page 1252)");
    // When everything can be encoded the result is an empty string, which means there is nothing
    // to report.
    EXPECT_EQ(TextsNotHeld(Item(7, kBeijing), 936), "");
    EXPECT_EQ(TextsNotHeld(Item(7, "Caf\xC3\xA9"), 1252), "");
}

TEST(PluTextCheckTest, TextsCutByWhatTheScaleKeeps)
{
    // The lengths lie on both sides of the limits: 40 and 41 bytes for a PX300, 100 and 101 for
    // another model. 56 bytes is too long for the first and fits the second.
    const std::string n40(40, 'a'), n41(41, 'a'), n56(56, 'b'), n100(100, 'c'), n101(101, 'c');
    const struct {
        const char* name;
        PluRow row;
        int model;
        int codePage;
        // Empty when the scale keeps every text whole.
        std::string said;
    } cases[] = {
        {"PX300: a name of 40 bytes is kept", Item(1, n40), 300, 1252, ""},
        {"PX300: a name of 56 bytes", Item(1, n56), 300, 1252,
         "item 1/1: the name (56 bytes) is kept as its first 40 bytes \"" + n56.substr(0, 40) + "\""},
        {"PX300: field 30 of 41 bytes and field 31 of 6", Item(2, "x", n41, "123456"), 300, 1252,
         "item 1/2: field 30 (41 bytes) is kept as its first 40 bytes \"" + n40 +
             "\"; field 31 (6 bytes) is kept as its first 5 bytes \"12345\""},
        {"PX300: field 49 is not carried, not named", Item(3, "x", "", "", n56), 300, 1252, ""},
        {"PX300: 21 CJK characters are 42 bytes in 936, cut after 20",
         Item(4,
              [] {
                  // Each character takes three bytes in UTF-8 but two in 936, so 21 of them count
                  // as 42 bytes and not 63. The limit applies to the code page's bytes.
                  std::string t;
                  for (int i = 0; i < 21; ++i)
                      t += "\xE5\x8C\x97";
                  return t;
              }()),
         300, 936,
         [] {
             // 40 bytes hold exactly 20 of these characters, so this cut falls between two of
             // them.
             std::string t;
             for (int i = 0; i < 20; ++i)
                 t += "\xE5\x8C\x97";
             return "item 1/4: the name (42 bytes) is kept as its first 40 bytes \"" + t + "\"";
         }()},
        {"PX300: A and 20 syllables are 41 bytes in 949, kept as the 39 of whole characters",
         Item(6,
              [] {
                  // The single-byte A shifts the syllables to odd positions: 1 + 20 * 2 = 41
                  // bytes, and a cut at 40 would split the last syllable.
                  std::string t = "A";
                  for (int i = 0; i < 20; ++i)
                      t += "\xED\x95\x9C";
                  return t;
              }()),
         300, 949,
         [] {
             // The message names whole characters only, so it gives A and 19 syllables, 1 + 19 * 2
             // = 39 bytes, one less than the width.
             std::string t = "A";
             for (int i = 0; i < 19; ++i)
                 t += "\xED\x95\x9C";
             return "item 1/6: the name (41 bytes) is kept as its first 39 bytes \"" + t + "\"";
         }()},
        {"another model keeps 56 bytes", Item(5, n56), 1200, 1252, ""},
        {"another model keeps 100 bytes", Item(5, n100), 1200, 1252, ""},
        {"another model: 101 bytes", Item(5, n101), 1200, 1252,
         "item 1/5: the name (101 bytes) is kept as its first 100 bytes \"" + n100 + "\""},
    };
    // TextsCut takes the code page before the model, while the table lists the model first. Both
    // are plain integers, so swapping them would still compile.
    for (const auto& c : cases)
        EXPECT_EQ(TextsCut(c.row, c.codePage, c.model), c.said) << c.name;
}

// A received text is the scale's copy of the editor's only when it is what that scale keeps of it:
// the text in the code page cut to the bytes the model keeps (a PX300 40 of the name, another model
// the record's 100), at a whole character or in the middle of one; any other text is the scale's.
TEST(PluTextCheckTest, IsScaleCopyOf)
{
    std::string cjk21, cjk20, hangul20, hangul19;
    for (int i = 0; i < 21; ++i)
        cjk21 += "\xE5\x8C\x97";
    // The cuts with substr count UTF-8 bytes: 60 / 3 leaves 20 characters, which are the 40 bytes
    // a PX300 keeps in 936.
    cjk20 = cjk21.substr(0, 60);
    for (int i = 0; i < 20; ++i)
        hangul20 += "\xED\x95\x9C"; // two bytes in 949
    // 57 / 3 leaves 19 syllables, the whole ones that still fit behind an A.
    hangul19 = hangul20.substr(0, 57);
    // "A" and 20 syllables cut at 40 bytes in the middle of the last one, as the scale reads it back.
    const std::string halfCut =
        plat::CodePageToUtf8(plat::Utf8ToCodePage("A" + hangul20, 949).substr(0, 40), 949);
    const std::string n56(56, 'b'), n101(101, 'c');
    const struct {
        const char* name;
        // The order matters: first what the scale sent back, then the editor's text it is compared
        // with.
        std::string received, text;
        // The field and the model together set the width: for model 300, 40 bytes for fields 10
        // and 30 but 5 for field 31. Field 6 holds no text, so "1" for "12" is a real difference
        // there.
        int codePage, field, model;
        bool copy;
    } cases[] = {
        {"the first 40 bytes of a name, from a PX300", n56.substr(0, 40), n56, 1252, 10, 300, true},
        {"the first 40 bytes of field 30", n56.substr(0, 40), n56, 1252, 30, 300, true},
        {"the first 5 bytes of field 31", "12345", "123456", 1252, 31, 300, true},
        {"the same text", n56, n56, 1252, 10, 300, false},
        {"another text", "Beef", n56, 1252, 10, 300, false},
        {"a longer text", n56 + "x", n56, 1252, 10, 300, false},
        {"empty", "", n56, 1252, 10, 300, false},
        {"a name shortened on the scale", "Beef steak", "Beef steak special", 1252, 10, 300, false},
        {"a start shorter than the PX300 keeps", n56.substr(0, 39), n56, 1252, 10, 300, false},
        {"40 bytes from a model that keeps 100", n56.substr(0, 40), n56, 1252, 10, 1200, false},
        {"100 bytes from a model that keeps 100", n101.substr(0, 100), n101, 1252, 10, 1200, true},
        {"the cut before a blank loses the blank", std::string(39, 'b'), std::string(39, 'b') + " x", 1252,
         10, 300, true},
        {"whole double-byte characters", cjk20, cjk21, 936, 10, 300, true},
        {"KR: whole characters of A and 20 syllables", "A" + hangul19, "A" + hangul20, 949, 10, 300, true},
        {"KR: the last syllable cut in two", halfCut, "A" + hangul20, 949, 10, 300, true},
        {"KR: another last character", "ABCX", "ABCDE", 949, 10, 300, false},
        {"932: the wave dash comes back as the full-width tilde",
         "1\xEF\xBD\x9E"
         "2",
         "1\xE3\x80\x9C"
         "2",
         932, 10, 300, true},
        {"in a single-byte code page a changed last character is another text", n56.substr(0, 39) + "x", n56,
         1252, 10, 300, false},
        {"characters the code page cannot hold come back as '?'", "????", kBeijing, 1252, 10, 300, true},
        {"among others", "Tea ?? mix", "Tea \xE5\x8C\x97\xE4\xBA\xAC mix", 1252, 10, 300, true},
        {"and cut", std::string(38, 'b') + "??", std::string(38, 'b') + kBeijing, 1252, 10, 300, true},
        {"'?' where the text holds a character the code page has", "????", "Beef", 1252, 10, 300, false},
        {"the scale's '?' for a text of '?'", "??", "??", 1252, 10, 300, false},
        {"the code page's bytes of a held text", "Caf\xC3\xA9", "Caf\xC3\xA9", 1252, 10, 300, false},
        {"a field that is no text", "1", "12", 1252, 6, 300, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsScaleCopyOf(c.received, c.text, c.codePage, c.field, c.model), c.copy) << c.name;
}

TEST(PluTextCheckTest, NamedItemsListThirtyAndCountTheRest)
{
    // Two lists are needed to show both forms of the message: the short one ends with its last
    // item and has no line counting the rest.
    CNamedItems few, many;
    few.Add("a");
    few.Add("b");
    EXPECT_EQ(few.Message("Head:"), "Head:\r\na\r\nb");
    std::string expected = "Head:";
    // All 35 items are added, but only the first 30 go into the expected text. The other five must
    // appear as a number alone, 35 - 30 = 5.
    for (int i = 1; i <= 35; ++i) {
        many.Add("item " + std::to_string(i));
        if (i <= 30)
            expected += "\r\nitem " + std::to_string(i);
    }
    // The lines are joined by CR LF, with none after the last one.
    EXPECT_EQ(many.Message("Head:"), expected + "\r\n... and 5 more");
}

} // namespace
