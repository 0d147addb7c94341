// The record grammar of the definition files: tokens, quotes, escapes, comments, multi-line records.
#include "tests/scheduler/SchedulerCorpus.h"

namespace {

// One row of the grammar table. The lines are fed in order into the same token array, complete
// needs one entry for each line, and tokens is the content of the array after the last one.
struct TokenCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<bool> complete; // Tokenize's result per line
    std::vector<std::string> tokens;
};

TEST(Tokenizer, RecordGrammar)
{
    // A token is stored only when a comma or semicolon outside quotes closes it; whatever is
    // unfinished at the end of a line is dropped. So "a,b,c" leaves a and b, and the unclosed
    // quote in "open, swallows its comma and leaves nothing for the next line.
    const TokenCase cases[] = {
        {"caption record",
         {R"("DC","VC",110001,0,0,"Name","Text";)"},
         {true},
         {"DC", "VC", "110001", "0", "0", "Name", "Text"}},
        {"record over two lines with blanks and a comment",
         {R"("DT","FS", 414001 , // the rest is a comment, "x";)", R"(1,2,"name";)"},
         {false, true},
         {"DT", "FS", "414001", "1", "2", "name"}},
        {"separators and escapes inside quotes",
         {R"("a;b,c","say \"hi\"","back\\slash";)"},
         {true},
         {"a;b,c", "say \"hi\"", "back\\slash"}},
        {"single slash outside quotes is dropped", {"a/b,c;"}, {true}, {"ab", "c"}},
        {"slash inside quotes stays", {R"("a/b//c",x;)"}, {true}, {"a/b//c", "x"}},
        {"last token without separator is lost", {"a,b,c"}, {false}, {"a", "b"}},
        {"two commas give an empty token", {"a,,b;"}, {true}, {"a", "", "b"}},
        {"blanks outside quotes vanish, inside they stay", {"\ta b , \" c d \";"}, {true}, {"ab", " c d "}},
        {"two records on one line share the array", {"a,b;c,d;"}, {true}, {"a", "b", "c", "d"}},
        {"quote state does not carry to the next line",
         {R"("open,)", R"(x,"y";)"},
         {false, true},
         {"x", "y"}},
        {"backslash at the end of a quoted line is dropped", {"\"ab\\"}, {false}, {}},
        {"blank line", {"   "}, {false}, {}},
        {"comment line", {"// \"DC\",\"VC\",1;"}, {false}, {}},
        {"utf-8 text is kept byte for byte", {"\"Grüße 원\",x;"}, {true}, {"Grüße 원", "x"}},
    };
    for (const TokenCase& c : cases) {
        // Tokens and parse state carry over between lines, so each case needs its own pair to
        // start empty.
        CSchedulerInfo info;
        Tokens tokens;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(info.Tokenize(c.lines[i], tokens), c.complete[i]) << c.name << " line " << i;
        EXPECT_EQ(tokens, c.tokens) << c.name;
    }
}

TEST(Tokenizer, ParseStateCountsTokensUntilTheRecordEnds)
{
    CSchedulerInfo info;
    Tokens tokens;
    info.Tokenize("a,b,", tokens);
    EXPECT_EQ(info.GetParseState().tokenCount, 2);
    EXPECT_EQ(info.GetParseState().recordComplete, 0);
    info.Tokenize("c;", tokens);
    // The third token ends the record, so the count returns to 0 instead of standing at 3.
    EXPECT_EQ(info.GetParseState().tokenCount, 0);
    EXPECT_EQ(info.GetParseState().recordComplete, 1);
}

TEST(Tokenizer, ParseLineDispatchesCompleteRecordsOfAKind)
{
    CSchedulerInfo info;
    // Kind 0 keeps the tokens for the caller.
    EXPECT_FALSE(info.ParseLine(R"("DC","VC",110001,)", 0));
    EXPECT_TRUE(info.ParseLine(R"(0,0,"N","T","U";)", 0));
    // The three tokens of the first call and the five of the second are kept together, and no
    // table receives them.
    EXPECT_EQ(info.GetTokens().size(), 8u);
    EXPECT_EQ(info.GetCaptionTable().GetRecordCount(), 0u);

    // A new object is needed because the first one still holds its eight tokens. With kind 2 the
    // finished record goes to the caption table and the tokens are emptied, ready for the next
    // record.
    CSchedulerInfo other;
    EXPECT_FALSE(other.ParseLine(R"("DC","VC",110001,)", 2));
    EXPECT_TRUE(other.ParseLine(R"(0,0,"N","T","U";)", 2));
    EXPECT_TRUE(other.GetTokens().empty());
    ASSERT_NE(other.GetCaptionTable().Get(110001), nullptr);
    EXPECT_EQ(other.GetCaptionTable().Get(110001)->text2, "U");
}

// Kinds 2 to 6 select captions, controls, defines, properties and codes in that order. The table
// then checks the tag itself, so a caption sent as kind 3 is refused.
TEST(Tokenizer, DispatchRecordGoesToTheTableOfTheKind)
{
    CSchedulerInfo info;
    EXPECT_EQ(info.DispatchRecord({}, 2), 0);
    EXPECT_EQ(info.DispatchRecord({"DC", "VC", "110001", "0", "0", "N", "T", "U"}, 2), 1);
    EXPECT_EQ(info.DispatchRecord({"CT", "EV", "505001", "0", "0", "E"}, 3), 1);
    EXPECT_EQ(info.DispatchRecord({"DT", "CL", "401001", "0", "0", "C"}, 4), 1);
    EXPECT_EQ(info.DispatchRecord({"PP", "PA", "351011", "0", "0", "0", "P"}, 5), 1);
    EXPECT_EQ(info.DispatchRecord({"CD", "CC", "230001", "0", "0", "C"}, 6), 1);
    // This is a valid code record, but no table takes kind 7, so the result is 0.
    EXPECT_EQ(info.DispatchRecord({"CD", "CC", "230002", "0", "0", "C"}, 7), 0);
    EXPECT_EQ(info.DispatchRecord({"DC", "VC", "110002", "0", "0", "N", "T", "U"}, 3), 0); // wrong tag
}

TEST(Tokenizer, RecordLeftOpenAtTheEndOfAFileDoesNotReachTheNextFile)
{
    corpus::Folder folder;
    folder.Write("a.def", "\"DC\",\"VC\",110001,0,0,\n");
    // If the five tokens left by a.def survived, the first line here would complete caption
    // 110001. Alone it starts with "N", which is no caption tag, and the load still returns 1.
    folder.Write("b.def", "\"N\",\"T\",\"U\";\n\"DC\",\"VC\",110002,0,0,\"M\",\"T2\",\"U2\";\r\n");
    CSchedulerInfo info;
    ASSERT_EQ(info.LoadFile(folder.Path("a.def"), 2), 1);
    ASSERT_EQ(info.LoadFile(folder.Path("b.def"), 2), 1);
    // The open record is discarded without making the load of a.def fail.
    EXPECT_EQ(info.GetCaptionTable().Get(110001), nullptr);
    ASSERT_NE(info.GetCaptionTable().Get(110002), nullptr);
    EXPECT_EQ(info.GetCaptionTable().Get(110002)->text2, "U2"); // CR LF line ends are stripped
}

} // namespace
