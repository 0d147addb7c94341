// The imports refuse a text that the country's code page cannot hold, as they refuse an over-long
// one: the cell is listed with its reason and the field keeps what it had.
#include "Orlenta/import/ImportValues.h"
#include "Orlenta/sheet/Orlentasheet.h"

#include <gtest/gtest.h>

namespace {

TEST(ImportCodePageTest, ATextTheCodePageCannotHoldIsRefused)
{
    const std::string beijing = "\xE5\x8C\x97\xE4\xBA\xAC\xE7\x83\xA4\xE9\xB8\xAD"; // four CJK characters
    const orlenta::ImportField un{"Name", 'S', kKindPlain, 0, 0, 100, 1252, false};
    const orlenta::ImportField cn{"Name", 'S', kKindPlain, 0, 0, 100, 936, false};
    struct Case {
        const char* what;
        const orlenta::ImportField& field;
        std::string value;
        bool refused;
        const char* reason;
    } cases[] = {
        {"CJK in 1252", un, beijing, true, "characters that code page 1252 cannot hold"},
        {"CJK among Latin in 1252", un, "Duck " + beijing, true,
         "characters that code page 1252 cannot hold"},
        {"accented in 1252", un, "Cr\xC3\xA8me", false, ""},
        {"CJK in 936", cn, beijing, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const orlenta::ImportValue v = orlenta::CheckImportValue(c.field, orlenta::ImportCell::Text, c.value);
        EXPECT_EQ(v.refused, c.refused);
        EXPECT_EQ(v.reason, c.reason);
        EXPECT_EQ(v.value, c.refused ? "" : c.value);
    }
}

} // namespace
