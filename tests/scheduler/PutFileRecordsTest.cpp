// The records of a put file as the uploader reads them: where each record starts and ends, and the
// faults that make the uploader read a file otherwise than it was written. Also where a text may
// stand outside quotes, and whether a layout's form puts its conversion inside them.
#include "common/scheduler/PutFileRecords.h"
#include "common/scheduler/PutFileText.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

PutFileContentsRead Read(const std::string& text)
{
    std::istringstream in(text);
    PutFileContentsRead read;
    EXPECT_TRUE(ReadPutFileRecords(in, read));
    return read;
}

// "first-last:token|token|..." of every record.
std::vector<std::string> Shapes(const PutFileContentsRead& read)
{
    std::vector<std::string> out;
    for (const PutFileRecord& r : read.records) {
        std::string shape = std::to_string(r.firstLine) + "-" + std::to_string(r.lastLine) + ":";
        for (std::size_t i = 0; i < r.tokens.size(); ++i)
            shape += (i ? "|" : "") + r.tokens[i];
        out.push_back(shape);
    }
    return out;
}

TEST(PutFileRecords, RecordsAndTheirLines)
{
    const PutFileContentsRead read =
        Read("// a comment\r\nHD,2011-03-05,\"Norvale\";\r\n\r\nSC,\"127.0.0.2\",20304,1,300,\r\n"
             "\t5, 0;\r\nDT,DT,414005,1,11,\"Be;ef\\\"s\";\nSC,\"10.0.0.1\",1,1,300");
    EXPECT_EQ(Shapes(read),
              (std::vector<std::string>{"2-2:HD|2011-03-05|Norvale", "4-5:SC|127.0.0.2|20304|1|300|5|0",
                                        "6-6:DT|DT|414005|1|11|Be;ef\"s"}));
    EXPECT_TRUE(IsPutScaleRecord(read.records[1].tokens));
    EXPECT_TRUE(IsPutDataRecord(read.records[2].tokens));
    EXPECT_EQ(read.faults, (std::vector<std::string>{
                               "the record of line 7 is still open (no ';') at the end of the file"}));
}

TEST(PutFileRecords, FaultsNameTheLineTheirRecordStartsOn)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> faults;
    };
    const std::vector<Case> cases = {
        {"a well-formed file", "HD,1;\r\nSC,\"a\",1,1,300;\r\nDT,DT,1,\"x\";\r\n", {}},
        {"a quote not closed",
         "HD,1;\r\nSC,\"a,1,1,300;\r\nSC,\"b\",1,1,300;\r\n",
         {"line 2 ends inside quotes (a quote is not closed)",
          "the record of line 2 has no ';' before line 3 starts a record"}},
        {"a quote inside a comment does not count", "HD,1; // \"note\r\nDT,DT,1;\r\n", {}},
        {"a record without its ';' before the next",
         "DT,DT,1,\"x\"\r\nDT,DT,2,\"y\";\r\n",
         {"the record of line 1 has no ';' before line 2 starts a record"}},
        {"a scale record of four fields",
         "SC,\"a\",1,1;\r\n",
         {"the scale record of line 1 has 4 fields, fewer than 5 (SC, address, port, link kind, model)"}},
        {"open at the end",
         "HD,1;\r\n\r\nDT,DT,\r\n",
         {"the record of line 3 is still open (no ';') at the end of the file"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.text).faults, c.faults) << c.name;
}

TEST(PutFileText, WhereATextMayStandOutsideQuotes)
{
    for (const char* fits : {"", "Beef", "Fig's", "C:\\x", "a&CR&b", "\xC3\xA8", "a\r\nb"})
        EXPECT_TRUE(PutTextFitsUnquoted(fits)) << fits;
    for (const char* refused : {"a,b", "a;b", "a\"b", "a/b", "a b", "a\tb"})
        EXPECT_FALSE(PutTextFitsUnquoted(refused)) << refused;
    EXPECT_TRUE(PutFormQuoted("", "\"%s\","));
    EXPECT_FALSE(PutFormQuoted("", ",%s"));
    EXPECT_TRUE(PutFormQuoted("SH,\"2011", " %s"));      // opened by the line
    EXPECT_FALSE(PutFormQuoted("SH,\"a\\\"\",", "%s,")); // an escaped quote inside, closed
    EXPECT_FALSE(PutFormQuoted("", "%s\""));             // opened only after the conversion
    EXPECT_TRUE(PutFormQuoted("", "\"100%% %s\""));      // "%%" is no conversion
}

} // namespace
