// Line parsers for user data files: delimited splitting with its marks, delimited and fixed-width
// lines assigned to the fields of an FS define, and key=value; lists.
#include "tests/scheduler/SchedulerCorpus.h"

namespace {

// The marks stand in the order in which SplitDelimited takes them. A case can leave a mark empty,
// which switches it off.
struct SplitCase {
    const char* name;
    const char* separator;
    const char* quote;
    const char* endMark;
    const char* comment;
    const char* line;
    std::vector<std::string> fields;
};

TEST(LineParsers, SplitDelimited)
{
    // Blanks around a field are dropped, but those inside quotes stay, as in " b,c ". A comment
    // mark discards the field it interrupts, while an end mark keeps it: "a,b#rest" gives one
    // field, "a,b;c" two. A separator at the very end adds no empty field.
    const SplitCase cases[] = {
        {"quoted separator", ",", "\"", "", "", "a, \"b,c\" ,d", {"a", " b,c ", "d"}},
        {"comment drops the open field", ",", "", "", "#", "a,b#rest", {"a"}},
        {"end mark ends the line", ",", "", ";", "", "a,b;c", {"a", "b"}},
        {"empty fields between separators", ",", "", "", "", "a,,b,", {"a", "", "b"}},
        {"last field loses leading blanks", ",", "", "", "", "a,  b", {"a", "b"}},
        {"multi-character marks", "||", "''", "<END>", "--", "x||''a||b''||y<END>z", {"x", "a||b", "y"}},
        {"coded tab separator", "0x09", "", "", "", "a\tb\tc", {"a", "b", "c"}},
        {"coded separator among the last characters", "0x09", "", "", "", "ab\tc\t", {"ab", "c"}},
        {"comment inside quotes is text", ",", "\"", "", "#", "\"a#b\",c", {"a#b", "c"}},
        {"no marks", "", "", "", "", "  abc", {"abc"}},
        {"empty line", ",", "", "", "", "", {}},
    };
    CSchedulerInfo info;
    for (const SplitCase& c : cases) {
        // The list must be new for each case, because the call appends and returns the size of the
        // whole list. That is why a list that already holds "old" gives 3 further down.
        std::vector<std::string> fields{};
        EXPECT_EQ(info.SplitDelimited(0, c.separator, c.quote, c.endMark, c.comment, c.line, fields),
                  static_cast<int>(c.fields.size()))
            << c.name;
        EXPECT_EQ(fields, c.fields) << c.name;
    }
    std::vector<std::string> appended{"old"};
    EXPECT_EQ(info.SplitDelimited(0, ",", "", "", "", "a,b", appended), 3);
}

using Parsers = corpus::Loaded;

TEST_F(Parsers, FixedWidthLineByColumnWidths)
{
    ASSERT_EQ(result, 1);
    std::map<std::string, std::string> values{{"9", "kept"}};
    // The line carries no separators: the column widths 4, 2 and 2 cut 20240506 into 2024, 05 and
    // 06. Results are stored under the column id as text, and other keys in the map are kept.
    EXPECT_EQ(info.ParseFixedLine(414010, "20240506", values), 4);
    EXPECT_EQ(values["401001"], "2024");
    EXPECT_EQ(values["401002"], "05");
    EXPECT_EQ(values["401003"], "06");
    EXPECT_EQ(values["9"], "kept");
    std::map<std::string, std::string> shorter;
    // A line that ends early is no error. A column past its end gets an empty text, and a column
    // cut short gets what is left, such as "1" in the next case.
    EXPECT_EQ(info.ParseFixedLine(414010, "202405", shorter), 3);
    EXPECT_EQ(shorter["401003"], "");
    std::map<std::string, std::string> partial;
    info.ParseFixedLine(414010, "2024051", partial);
    EXPECT_EQ(partial["401003"], "1");
    EXPECT_EQ(info.ParseFixedLine(414099, "x", partial), 0);
}

TEST_F(Parsers, DelimitedLineAssignsFieldKinds)
{
    ASSERT_EQ(result, 1);
    std::map<std::string, std::string> values;
    // 401001 next field, 401003 default (W, 7), 401002 next field, 401110 user-data format 420001
    // (sub-string from 3, length 4) of the whole line.
    EXPECT_EQ(info.ParseDelimitedLine(414011, ",", "", "", "", "AB,CD,EF", values), 4);
    // A column with a default uses up no field, so CD goes to 401002 and not to 401003. The
    // user-data format sees the whole line: four characters of "AB,CD,EF" from the third on are
    // ",CD,".
    EXPECT_EQ(values["401001"], "AB");
    EXPECT_EQ(values["401003"], "7");
    EXPECT_EQ(values["401002"], "CD");
    EXPECT_EQ(values["401110"], ",CD,");
    std::map<std::string, std::string> few;
    EXPECT_EQ(info.ParseDelimitedLine(414011, ",", "", "", "", "AB", few), 4);
    EXPECT_EQ(few["401002"], ""); // fewer fields than the layout names
    std::map<std::string, std::string> coded;
    info.ParseDelimitedLine(414011, "0x09", "", "", "", "0x09x0x09y", coded);
    EXPECT_EQ(coded["401001"], ""); // the text 0x09 is matched literally here
    EXPECT_EQ(coded["401002"], "x");
    EXPECT_EQ(info.ParseDelimitedLine(414099, ",", "", "", "", "a", few), 0);
}

TEST(LineParsers, KeyValueList)
{
    struct Case {
        const char* text;
        int result;
        std::vector<std::string> keys, values;
    };
    // Outer quotes and leading blanks are removed, and a last part without an equals sign is
    // ignored. An equals sign with no value after it makes the result 0, yet the lists keep what
    // was read: two keys but one value. Check the result before pairing them by position.
    const Case cases[] = {
        {"a=1;b=2;", 2, {"a", "b"}, {"1", "2"}},
        {"\" a=1;b=2;rest\"", 2, {"a", "b"}, {"1", "2"}},
        {"a=1;b=", 0, {"a", "b"}, {"1"}},
        {"", 0, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> keys, values;
        EXPECT_EQ(CSchedulerInfo::ParseKeyValueList(c.text, keys, values), c.result) << c.text;
        EXPECT_EQ(keys, c.keys) << c.text;
        EXPECT_EQ(values, c.values) << c.text;
    }
}

} // namespace
