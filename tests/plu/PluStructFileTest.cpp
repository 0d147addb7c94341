// The PLU structure reader as a table of lines and files, the bounds it keeps, where it finds the
// file, and the row index.
#include "common/plu/PluStructFile.h"
#include "common/plu/PluRow.h"
#include "common/plu/PluRowIndex.h"
#include "tests/plu/PluStructExercise.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What a case expects of the parsed entry; fields left at their defaults are expected zero/empty.
struct Expect {
    uint16_t identifier = 0;
    std::string caption;
    uint8_t flag = 0;
    uint16_t pValue = 0;
    uint16_t fieldNo = 0;
    int32_t d = 0;
    int32_t maximum = 0;
    // A zero byte, not the character '0', is expected where the line gives no S item.
    char storage = 0;
    uint16_t length = 0;
    uint8_t n = 0;
    uint8_t decimals = 0;
    uint16_t z = 0;
    std::string modelUse;
};

// The name labels a failure, and the line goes to ParseLine as it stands, with or without its line
// break.
struct LineCase {
    const char* name;
    std::string line;
    Expect want;
};

// Both values are equal only while bit 15 of P is clear, so a case with the flag set has to
// overwrite pValue itself.
Expect Field(uint16_t fieldNo)
{
    Expect e;
    e.fieldNo = fieldNo;
    e.pValue = fieldNo;
    return e;
}

// EXPECT rather than ASSERT lets one run show every differing field, and the trace adds the case's
// name to each message. No case gives a list column, so it must still be zero after parsing.
void ExpectEntry(const PluStructEntry& got, const Expect& want, const std::string& name)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(got.identifier, want.identifier);
    EXPECT_EQ(got.caption, want.caption);
    EXPECT_EQ(got.flag, want.flag);
    EXPECT_EQ(got.pValue, want.pValue);
    EXPECT_EQ(got.fieldNo, want.fieldNo);
    EXPECT_EQ(got.d, want.d);
    EXPECT_EQ(got.maximum, want.maximum);
    EXPECT_EQ(got.storageType, want.storage);
    EXPECT_EQ(got.length, want.length);
    EXPECT_EQ(got.n, want.n);
    EXPECT_EQ(got.decimals, want.decimals);
    EXPECT_EQ(got.z, want.z);
    EXPECT_EQ(got.modelUse, want.modelUse);
    EXPECT_EQ(got.listColumn, 0);
}

// Each block starts from a new Field(), so the values set for one group of cases cannot reach the
// next.
std::vector<LineCase> LineCases()
{
    std::vector<LineCase> cases;
    {
        // C=04 gives the caption's length in hex digits, so exactly "Name" is taken and P follows
        // without a dot. S=42 is the character code 0x42, 'B'.
        Expect e = Field(1);
        e.identifier = 1, e.caption = "Name", e.storage = 'B', e.length = 2;
        cases.push_back(
            {"caption followed directly by the next tag", "i=0001.C=04NameP=0001.S=42.L=0002.O=00.\n", e});
    }
    {
        // P=8005 sets the flag from bit 15 and leaves field number 5, while pValue keeps the whole
        // 0x8005.
        Expect e = Field(5);
        e.flag = 1, e.pValue = 0x8005;
        cases.push_back({"P bit 15 is the flag", "P=8005.\n", e});
        cases.push_back({"P without bit 15", "P=0005.\r\n", Field(5)});
    }
    {
        // The S value is read as a hex number and used as a character code: 53 gives 0x53, 'S'.
        // The single letter B is therefore the digit 11, and the entry holds the byte 11 instead
        // of 'B'.
        Expect s = Field(3), b = Field(3), letter = Field(3), w = Field(3), l = Field(3), m = Field(3);
        s.storage = 'S', b.storage = 'B', letter.storage = 11, w.storage = 'W', l.storage = 'L',
        m.storage = 'M';
        cases.push_back({"S=53 is text", "P=0003.S=53.", s});
        cases.push_back({"S=42 is a number", "P=0003.S=42.", b});
        cases.push_back({"S=B (the letter itself) is no storage type", "P=0003.S=B.", letter});
        cases.push_back({"S=57", "P=0003.S=57.", w});
        cases.push_back({"S=4C", "P=0003.S=4C.", l});
        cases.push_back({"S=4d (lower-case digits)", "P=0003.S=4d.", m});
    }
    {
        // Five digits make 0x12345, of which the 16-bit length keeps 0x2345.
        Expect e = Field(7);
        e.length = 0x2345;
        cases.push_back({"a longer digit string keeps the low bits", "P=0007.L=12345.", e});
    }
    {
        // D is signed, so FFFFFFFF reads as -1. M has nine digits, and the first one is shifted
        // out of the 32 bits, leaving 0x23456789.
        Expect e = Field(8);
        e.d = -1, e.maximum = 0x23456789;
        cases.push_back({"32-bit values", "P=0008.D=FFFFFFFF.M=123456789.", e});
    }
    {
        // N keeps only the low byte of 0x1234, and the lower-case digits of Z count like
        // upper-case ones.
        Expect e = Field(9);
        e.n = 0x34, e.decimals = 2, e.z = 0xBEEF;
        cases.push_back({"8- and 16-bit values", "P=0009.N=1234.O=02.Z=beef.", e});
    }
    {
        Expect e = Field(10);
        e.maximum = 0x17; // 'G' - '0' = 23, OR-ed into 0x10
        cases.push_back({"a stray character adds its code minus '0'", "P=000A.M=1G.", e});
        // The digit 1 gives 0x10, and OR-ing in 0xFFFFFFF0 (-16) covers it, so the result is -16
        // whatever stood before it in those upper bits.
        Expect neg = Field(10);
        neg.d = -16; // ' ' - '0' = -16, sign-extended
        cases.push_back({"a stray character below '0' is sign-extended", "P=000A.D=1 .", neg});
    }
    {
        // The model string ends at its comma here and not at a dot. C and the later items must
        // still be found after it.
        Expect e = Field(2);
        e.identifier = 2, e.caption = "Abc", e.storage = 'W', e.modelUse = "110000001";
        cases.push_back({"U in the middle of a line: the items after it are read",
                         "i=0002.U=110000001,C=03AbcP=0002.S=57.\n", e});
        Expect last = Field(2);
        last.modelUse = "111111111";
        cases.push_back({"U last", "P=0002.U=111111111;\r\n", last});
        // Unlike a number that is still open at the end of the line, a model string that breaks
        // off keeps the characters it has, here two.
        Expect cut = Field(2);
        cut.modelUse = "11";
        cases.push_back({"U cut short by the end of the line", "P=0002.U=11\n", cut});
    }
    {
        // C=50 announces 0x50 = 80 bytes. Only 63 are stored, but all 80 must be passed over, or
        // the remaining x's would be taken for tags and S=53 would be lost.
        Expect e = Field(11);
        e.caption = std::string(63, 'x'), e.storage = 'S';
        cases.push_back(
            {"a caption above 63 bytes is cut", "P=000B.C=50" + std::string(80, 'x') + "S=53.", e});
        // C=41 announces 0x41 = 65 bytes: one for the 'a' and 32 characters of two bytes. The
        // expected caption has 31 of them, 1 + 62 = 63 bytes.
        Expect utf = Field(11);
        utf.caption = "a", utf.storage = 'S';
        for (int i = 0; i < 31; ++i)
            utf.caption += "\xC3\xA9"; // 63 bytes
        std::string line = "P=000B.C=41a";
        for (int i = 0; i < 32; ++i)
            line += "\xC3\xA9"; // 65 bytes
        cases.push_back({"a cut caption keeps whole characters", line + "S=53.", utf});
        // C=20 announces 32 bytes, but the line holds five more before CR LF. The length in the
        // file must not carry the reader beyond the line or put the line break into the caption.
        Expect past = Field(3);
        past.caption = "short";
        cases.push_back({"a caption running past its line stops at its end", "P=0003.C=20short\r\n", past});
    }
    {
        // X is no known tag, so L=0005 after it is not read and the length stays zero.
        Expect e = Field(4);
        e.storage = 'W';
        cases.push_back(
            {"an unknown tag ends the line, the items before it stay", "P=0004.S=57.X=1.L=0005.", e});
        // A number is stored when its dot is reached, so L=12 without one leaves the length at
        // zero.
        cases.push_back({"a value still open at the end of the line is dropped", "P=0004.S=57.L=12\n", e});
        cases.push_back({"a line break is no tag", "P=0004.S=57.\nL=0005.", e});
    }
    // The first character decides the tag, so "Pxx=" is read like "P=".
    cases.push_back({"characters between the tag and '=' are passed over", "Pxx=0006.", Field(6)});
    cases.push_back({"an empty value is zero", "P=0006.L=.", Field(6)});
    return cases;
}

TEST(PluStructFile, LinesAsATable)
{
    for (const LineCase& c : LineCases()) {
        // The entry is new for every line, so a value left over from an earlier case cannot
        // satisfy an expectation.
        PluStructEntry e;
        CPluStructFile::ParseLine(c.line, e);
        ExpectEntry(e, c.want, c.name);
    }
}

TEST(PluStructFile, HexDigits)
{
    // Anything outside 0-9, A-F and a-f yields its code minus '0', even when that is negative: 'g'
    // is 103 - 48 = 55 and '.' is 46 - 48 = -2.
    const std::pair<char, int> digits[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'F', 15},  {'a', 10},
                                           {'f', 15}, {'G', 23}, {'g', 55}, {' ', -16}, {'.', -2}};
    for (const auto& [c, v] : digits)
        EXPECT_EQ(CPluStructFile::HexDigitValue(c), v) << c;
}

// Only the field numbers are compared, which shows which lines became entries and in what order.
struct FileCase {
    const char* name;
    std::string content;
    std::vector<uint16_t> fields; // expected field numbers in order
};

TEST(PluStructFile, FilesAsATable)
{
    std::string manyLines;
    for (int i = 1; i <= 130; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "P=%04X.S=57.U=111111111,\n", i <= 119 ? i : 1);
        manyLines += line;
    }
    std::vector<uint16_t> upTo101, upTo120;
    for (uint16_t i = 1; i <= 101; ++i)
        upTo101.push_back(i);
    for (uint16_t i = 1; i <= 119; ++i)
        upTo120.push_back(i);
    // The 120th entry repeats field 1: a field number that occurs twice gives two entries.
    upTo120.push_back(1);

    // The line break counts towards the shortest defining line: nine characters with LF and eight
    // with CR LF are both ten bytes. For the field numbers, a line without P has 0, 0x78 is 120,
    // 0x77 is 119, and 8000 is the flag with number 0. In the last case "C=00" and 1019 x's fill
    // exactly 1023 bytes, so P=0009 starts the next piece.
    const FileCase cases[] = {
        {"only comments and short lines", ";P=0001.S=57.L=0002.\n\nP=0002.\n\r\n", {}},
        {"nine characters and LF are a defining line", "P=001.O=0\n", {1}},
        {"eight characters and CR LF are a defining line", "P=002.S=\r\n", {2}},
        {"seven characters and LF are not", "P=0003.\n", {}},
        {"a last line without its line break", "P=0004.S=57.", {4}},
        {"a long comment line is a comment", ";" + std::string(2000, 'P') + "\nP=0005.S=57.\n", {5}},
        {"field numbers 0 and above 119 are dropped",
         "i=0001.S=57.L=01.\nP=0078.S=57.\nP=0077.S=57.\nP=8000.S=57.\n",
         {119}},
        {"a line above 1023 bytes: its rest is read as a line of its own",
         "C=00" + std::string(1019, 'x') + "P=0009.S=57.\n",
         {9}},
    };
    for (const FileCase& c : cases) {
        std::vector<uint16_t> got;
        for (const PluStructEntry& e : CPluStructFile::Parse(c.content, kEditorPluStructMax))
            got.push_back(e.fieldNo);
        EXPECT_EQ(got, c.fields) << c.name;
    }

    std::vector<uint16_t> host, editor;
    for (const PluStructEntry& e : CPluStructFile::Parse(manyLines, kHostPluStructMax))
        host.push_back(e.fieldNo);
    for (const PluStructEntry& e : CPluStructFile::Parse(manyLines, kEditorPluStructMax))
        editor.push_back(e.fieldNo);
    EXPECT_EQ(host, upTo101) << "the data manager's table holds 101 entries";
    EXPECT_EQ(editor, upTo120) << "the editor's table holds 120 entries";
}

TEST(PluStructFile, BothTableSizesReadTheSameEntries)
{
    // Captions are counted, not ended by a dot: C=07 takes "PLU No." with its dot, and U follows
    // at once. M=0000270F is 9999 and L=0064 is 100.
    const std::string file = ";fields\n"
                             "i=0001.U=111111111,C=0ADepartmentP=0001.S=57.L=0004.M=0000270F.O=00.\n"
                             "i=0002.C=07PLU No.U=000001000;P=0002.S=4C.L=0006.\n"
                             "i=0003.C=04NameP=000A.U=111111111;S=53.L=0064.\n";
    const auto host = CPluStructFile::Parse(file, kHostPluStructMax);
    const auto editor = CPluStructFile::Parse(file, kEditorPluStructMax);
    // The loop and the checks below index both tables, so a wrong size has to stop the test here.
    ASSERT_EQ(host.size(), 3u);
    ASSERT_EQ(editor.size(), 3u);
    for (std::size_t i = 0; i < host.size(); ++i) {
        EXPECT_EQ(host[i].fieldNo, editor[i].fieldNo);
        EXPECT_EQ(host[i].storageType, editor[i].storageType);
        EXPECT_EQ(host[i].caption, editor[i].caption);
        EXPECT_EQ(host[i].length, editor[i].length);
    }
    EXPECT_EQ(host[0].caption, "Department");
    EXPECT_EQ(host[0].storageType, 'W');
    EXPECT_EQ(host[0].maximum, 9999);
    EXPECT_EQ(host[1].storageType, 'L');
    EXPECT_EQ(host[2].storageType, 'S');
    EXPECT_EQ(host[2].length, 100);
    // The second line's model string is 000001000, with its only 1 at position 5 counted from
    // zero. Model 9 lies past the nine characters and counts as not used.
    EXPECT_TRUE(CPluStructFile::IsUsedByModel(host[1], 5));
    EXPECT_FALSE(CPluStructFile::IsUsedByModel(host[1], 0));
    EXPECT_FALSE(CPluStructFile::IsUsedByModel(host[1], 9));
}

TEST(PluStructFile, FindsTheCountryFileThenTheCommonOne)
{
    // The files are written one after the other, because each lookup depends on what exists by
    // then: nothing, the common file alone, then the country's own file as well.
    nvtest::TempFolder dir{"plu"};
    EXPECT_EQ(CPluStructFile::Find(dir.Path(), "KR"), "");
    const std::string common = dir.Write("Config/plustruct.str", "P=0001.S=57.\n");
    EXPECT_EQ(CPluStructFile::Find(dir.Path(), "KR"), common) << "config found without regard to case";
    const std::string own = dir.Write("Config/KR/PLUSTRUCT_KR.str", "P=0002.S=57.\n");
    EXPECT_EQ(CPluStructFile::Find(dir.Path(), "KR"), own);
    // A country without a file of its own still gets the common one after the KR file has been
    // added.
    EXPECT_EQ(CPluStructFile::Find(dir.Path(), "UN"), common);

    // The entry with field 77 is a marker that shows whether a failed read touched the table.
    std::vector<PluStructEntry> entries(1);
    entries[0].fieldNo = 77;
    EXPECT_FALSE(CPluStructFile::Read(dir.Path() + "/none.str", kHostPluStructMax, entries));
    ASSERT_EQ(entries.size(), 1u) << "a file that cannot be read leaves the table as it was";
    EXPECT_EQ(entries[0].fieldNo, 77);
    // A successful read replaces the old content: the marker is gone and the file's single entry
    // stands alone.
    ASSERT_TRUE(CPluStructFile::Read(own, kHostPluStructMax, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].fieldNo, 2);
}

TEST(PluRowIndex, KeysByDepartmentAndPluNumber)
{
    CPluRowIndex index;
    EXPECT_EQ(index.Lookup(1, 23), -1);
    index.Set(1, 23, 0);
    index.Set(3, 23, 1);
    index.Set(1, 23, 5); // the one indexed last wins
    // A negative department and a number above 65535 must both survive in the key without being
    // cut or mixed up with another pair.
    index.Set(-1, 70000, 7);
    EXPECT_EQ(index.Lookup(1, 23), 5);
    EXPECT_EQ(index.Lookup(3, 23), 1);
    // The order of the two numbers matters, so (23, 1) is a different key from (1, 23).
    EXPECT_EQ(index.Lookup(23, 1), -1);
    EXPECT_EQ(index.Lookup(-1, 70000), 7);
    // Four calls of Set leave three keys, since the second one for (1, 23) replaced the row and
    // added nothing.
    EXPECT_EQ(index.Size(), 3u);
    index.Remove(3, 23);
    EXPECT_EQ(index.Lookup(3, 23), -1);
    index.Clear();
    EXPECT_EQ(index.Lookup(1, 23), -1);
}

// Fields are set out of order, then one is shortened and one lengthened between others that are
// filled. Each change must leave the neighbouring fields as they were.
TEST(PluRow, FieldsSetInAnyOrder)
{
    PluRow row;
    EXPECT_EQ(row.Get(0), "");
    EXPECT_EQ(row.Get(119), "");
    EXPECT_EQ(row.Get(120), "") << "beyond the row";
    row.Set(10, "Beef");
    row.Set(2, "123");
    row.Set(119, "last");
    row.Set(1, "05. Meat");
    row.Set(120, "ignored");
    EXPECT_EQ(row.Get(1), "05. Meat");
    EXPECT_EQ(row.Get(2), "123");
    EXPECT_EQ(row.Get(10), "Beef");
    EXPECT_EQ(row.Get(119), "last");
    row.Set(2, "");            // shrink
    row.Set(10, "Beef steak"); // grow
    EXPECT_EQ(row.Get(1), "05. Meat");
    EXPECT_EQ(row.Get(2), "");
    EXPECT_EQ(row.Get(10), "Beef steak");
    EXPECT_EQ(row.Get(119), "last");
    EXPECT_EQ(row.Get(3), "");

    std::array<std::string_view, kPluRowFields> all{};
    all[1] = "05. Meat";
    all[10] = "Beef steak";
    all[119] = "last";
    PluRow built;
    built.Assign(all);
    // The row edited step by step must equal the one built in a single call, so field 2, set and
    // then emptied, has to count the same as one that was not set.
    EXPECT_EQ(built, row);
    row.Clear();
    EXPECT_EQ(row.Get(10), "");
}

// Run calls std::abort when a parsed entry breaks a limit, so a bad corpus file ends the whole
// test program instead of failing a single expectation.
TEST(PluStructFile, EveryCorpusFileIsReadWithoutACrash)
{
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(NV_SOURCE_DIR) / "tests" / "plu" / "corpus")) {
        // Binary mode hands over the bytes unchanged, including CR LF, which the line rules depend
        // on.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string bytes = s.str();
        exercise::Run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++files;
    }
    // An empty corpus folder would otherwise let the test pass without reading anything.
    EXPECT_GE(files, 3);
    // An empty input may come with a null pointer, which must be accepted.
    exercise::Run(nullptr, 0);
}

} // namespace
