// The item text files of the FTP scales: the line-code table, golden files of the three kinds, the
// received file's reader (empty fields in their places, the long-text line, the flag that is not a
// text, numbers as their field keeps them, the code page) and the write under failing writes.
#include "Orlenta/exchange/PluTextFile.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

namespace {

// Fills a fixed-size char field: the zero fill comes first and at most size - 1 bytes are copied,
// so the field always ends in a NUL and a longer text is cut. The size must be at least 1.
void SetText(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A record with a distinct value in every field of the item line.
PLU_TRANSFER_RECORD FullRecord(int plu, const std::string& longText)
{
    PLU_TRANSFER_RECORD r;
    // Zeroes the whole record first, so that anything not set below is 0 and the formatted line is
    // the same on every run.
    std::memset(&r, 0, sizeof r);
    r.wDeptNo = 1;
    r.nPluNo = plu;
    // Most values below repeat the number in their field's name, so a value written in the wrong
    // place shows up in the comparison with FullLine. Small exceptions such as 2, -3 and 600 are
    // matched there by hand.
    r.byField004 = 2;
    r.nField011 = -3;
    // The trailing blanks are deliberate: FullLine expects "Apple", so the writer has to trim
    // them.
    SetText(r.szField010, sizeof r.szField010, "Apple  ");
    // One field has CR LF and the next a lone LF; both must come out as the same &CR& mark.
    SetText(r.szField030, sizeof r.szField030, "A\r\nB");
    SetText(r.szField031, sizeof r.szField031, "C\nD");
    SetText(r.szField092, sizeof r.szField092, "n92");
    SetText(r.szField093, sizeof r.szField093, "n93");
    SetText(r.szField094, sizeof r.szField094, "n94");
    SetText(r.szField095, sizeof r.szField095, "n95");
    SetText(r.szField096, sizeof r.szField096, "n96");
    r.byField039 = 39;
    r.byField040 = 40;
    r.byField041 = 41;
    r.byField042 = 42;
    r.byField043 = 43;
    r.byField044 = 44;
    r.byField045 = 45;
    r.byField046 = 46;
    r.wField009 = 9;
    r.wField080 = 80;
    r.wField081 = 81;
    r.wField055 = 55;
    r.byField005 = 5;
    r.nField100 = 100;
    SetText(r.szField003, sizeof r.szField003, "C3");
    r.wField014 = 14;
    r.byField015 = 15;
    r.byField026 = 26;
    r.nField006 = 600;
    r.nField091 = 91;
    r.wField008 = 8;
    r.nField013 = 13;
    r.wField012 = 12;
    r.nField024 = 24;
    r.nField023 = 23;
    r.wField085 = 85;
    r.wField086 = 86;
    SetText(r.szField049, sizeof r.szField049, "N49");
    r.wField020 = 20;
    r.wField018 = 18;
    r.wField019 = 19;
    r.nField016 = 16;
    r.wField017 = 17;
    r.wField022 = 22;
    r.wField025 = 25;
    r.wField035 = 35;
    r.wField070 = 70;
    r.wField090 = 90;
    r.wField050 = 50;
    r.wField071 = 71;
    r.nField069 = 69;
    r.wField064 = 64;
    r.nField068 = 68;
    r.wField060 = 60;
    r.wField061 = 61;
    r.nField065 = 65;
    r.wField062 = 62;
    r.nField066 = 66;
    SetText(r.szField101, sizeof r.szField101, "p.jpg");
    r.byField051 = 51;
    r.byField076 = 76;
    r.byField077 = 77;
    r.byField078 = 78;
    r.byField079 = 79;
    SetText(r.szField099, sizeof r.szField099, longText);
    // The length is taken from the whole text, not from what SetText kept, so longText has to fit
    // its field or the two would disagree.
    r.wField099Length = static_cast<uint16_t>(longText.size());
    return r;
}

// The item line of FullRecord, written out by hand in the order of the file format.
std::string FullLine(int plu, bool hasLong)
{
    // Two leading fields, then 70 values. The bare 0 after 55 and those around 90 have no
    // counterpart set in FullRecord. hasLong sets value 49, the flag announcing a long-text line;
    // the text itself is never on this line.
    return "11|1.0.1.0|1|" + std::to_string(plu) +
           "|2|-3|Apple|A&CR&B|C&CR&D|n92|n93|n94|n95|n96|39|40|41|42|43|44|45|46|9|80|81|55|0|5|100|C3|14|"
           "15|"
           "26|600|91|8|13|12|24|23|85|86|N49|20|18|19|16|17|22|25|" +
           (hasLong ? "1" : "0") + "|35|70|0|90|0|50|71|69|64|68|60|61|65|62|66|p.jpg|51|76|77|78|79";
}

// Hands out the records one at a time and returns false once they are used up, leaving r
// untouched. The position is held through a shared pointer, so copies of the source advance
// together and a source can be read only once; a second pass needs a new call.
CPluTextFile::RecordSource From(std::vector<PLU_TRANSFER_RECORD> records)
{
    auto at = std::make_shared<std::size_t>(0);
    auto list = std::make_shared<std::vector<PLU_TRANSFER_RECORD>>(std::move(records));
    return [at, list](PLU_TRANSFER_RECORD& r) {
        if (*at >= list->size())
            return false;
        r = (*list)[(*at)++];
        return true;
    };
}

TEST(PluTextFile, LineCodes)
{
    const std::pair<int, int> cases[] = {
        {241, 11},  {240, 11},  {9, 11},   {36, 23},  {11, 37},   {216, 37},  {12, 12},
        {15, 15},   {16, 17},   {20, 22},  {21, 24},  {201, 24},  {26, 38},   {27, 0},
        {219, 41},  {29, 40},   {32, 26},  {33, 47},  {207, 31},  {60, 39},   {63, 36},
        {65, 1001}, {67, 1002}, {90, 52},  {178, 51}, {76, 2001}, {94, 1101}, {243, 1005},
        {108, 45},  {102, 46},  {208, 44}, {0, 0},    {999, 0},
    };
    for (const auto& [code, line] : cases)
        EXPECT_EQ(CPluTextFile::LineCodeOf(code), line) << "data code " << code;
}

TEST(PluTextFile, DownloadFileWithALongText)
{
    const std::string text =
        CPluTextFile::FormatFile(kPluTextDownload, From({FullRecord(5, "long\r\ntext"), FullRecord(6, "")}));
    // The third header value counts the lines after the header, not the items: two item lines and
    // one long-text line make 3. The long-text line comes straight after its item and repeats its
    // department and number; the item with an empty text gets flag 0 and no such line.
    EXPECT_EQ(text, "1.0|3|3|949\r\n" + FullLine(5, true) + "\r\n23|1.0.1.0|1|5|long&CR&text\r\n" +
                        FullLine(6, false) + "\r\n");
    // 2 + 70 fields on an item line.
    EXPECT_EQ(CPluTextFile::SplitFields(FullLine(5, true)).size(), 72u);
}

TEST(PluTextFile, DeleteAndDeleteAllFiles)
{
    // The second record has a long text, yet a delete file carries only department and number, so
    // the count stays at 2.
    EXPECT_EQ(CPluTextFile::FormatFile(kPluTextDelete, From({FullRecord(9, ""), FullRecord(2, "x")})),
              "1.0|4|2|949\r\n11|1.0.1.0|1|9\r\n11|1.0.1.0|1|2\r\n");
    // Here the line stops after its two leading fields: the record's department and number are not
    // written.
    EXPECT_EQ(CPluTextFile::FormatFile(kPluTextDeleteAll, From({FullRecord(9, "")})),
              "1.0|5|1|949\r\n11|1.0.1.0\r\n");
    // Without records the header still appears, with a count of 0.
    EXPECT_EQ(CPluTextFile::FormatFile(kPluTextDownload, From({})), "1.0|3|0|949\r\n");
}

TEST(PluTextFile, TextsAreReadWithinTheirFieldsAndKeepTheLineWhole)
{
    PLU_TRANSFER_RECORD r = FullRecord(5, "");
    // With no NUL to stop at, the writer must stop at the end of the field; the expected 11
    // characters are its full size.
    std::memset(r.szField003, 'x', sizeof r.szField003); // no NUL in the field
    SetText(r.szField010, sizeof r.szField010, "two\r\nlines");
    // The record text lacks the two leading fields of an item line, so indexes are two lower than
    // in FullLine: the name is at 4 and field 3 at 27.
    const std::vector<std::string> f = CPluTextFile::SplitFields(CPluTextFile::FormatPluRecordText(r));
    ASSERT_EQ(f.size(), 70u);
    EXPECT_EQ(f[27], std::string(11, 'x'));
    // In this field CR and LF each become a blank, unlike fields 30 and 31, which use &CR&. Left
    // as they are, they would break the item over two lines.
    EXPECT_EQ(f[4], "two  lines");
}

TEST(PluTextFile, FileNames)
{
    const plat::DateTime t(2024, 5, 6, 7, 8, 9);
    EXPECT_EQ(CPluTextFile::ItemFileName("10.0.0.9", t), "PLU_10.0.0.9_240506070809.txt");
    EXPECT_EQ(CPluTextFile::ReceivedFileName("127.0.0.2", 3, t), "PLU_127.0.0.2_3_240506070809.txt");
}

TEST(PluTextFile, SplitKeepsEmptyFields)
{
    // A line with n bars always gives n + 1 fields, so an empty line gives one empty field and a
    // closing bar adds an empty one at the end.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a||b", {"a", "", "b"}}, {"a|||b", {"a", "", "", "b"}}, {"|", {"", ""}}, {"", {""}},
        {"a|", {"a", ""}},        {"| |x", {"", " ", "x"}},
    };
    for (const auto& [line, want] : cases)
        EXPECT_EQ(CPluTextFile::SplitFields(line), want) << line;
}

TEST(PluTextFile, RoundTripOfADownloadFile)
{
    const std::string text =
        CPluTextFile::FormatFile(kPluTextDownload, From({FullRecord(5, "long\r\ntext"), FullRecord(6, "")}));
    const std::vector<ReceivedPluItem> items = CPluTextFile::ParseText(text, 1252);
    ASSERT_EQ(items.size(), 2u);
    const auto& a = items[0].fields;
    EXPECT_EQ(items[0].Department(), 1);
    EXPECT_EQ(items[0].PluNumber(), 5);
    EXPECT_EQ(a.at(10), "Apple");
    EXPECT_EQ(a.at(30), "A\r\nB");
    // The round trip is not exact to the byte: the record held a lone LF, but &CR& is always read
    // back as CR LF.
    EXPECT_EQ(a.at(31), "C\r\nD");
    EXPECT_EQ(a.at(11), "-3");
    EXPECT_EQ(a.at(6), "600");
    EXPECT_EQ(a.at(100), "100");
    EXPECT_EQ(a.at(101), "p.jpg");
    EXPECT_EQ(a.at(79), "79");
    EXPECT_EQ(a.at(99), "long\r\ntext");
    // The line has 70 values; without the flag and the three bare zeros of FullLine, 66 are left.
    EXPECT_EQ(a.size(), 67u); // 66 fields of the line and field 99
    EXPECT_EQ(items[1].PluNumber(), 6);
    EXPECT_EQ(items[1].fields.at(99), "") << "flag 0: no long text";
}

TEST(PluTextFile, EmptyFieldsStayInTheirPlaces)
{
    // Values 5, 6 and 7 (fields 10, 30, 31) empty, value 8 (field 92) after them; value 9 a blank.
    std::string line = FullLine(5, false);
    // Four bars enclose three empty values. A splitter that merged neighbouring bars would move
    // field 92 and everything after it forward.
    line.replace(line.find("|Apple|A&CR&B|C&CR&D|"), std::string("|Apple|A&CR&B|C&CR&D|").size(), "||||");
    // A value of one blank is expected to read as empty, as the check of field 93 shows.
    line.replace(line.find("|n93|"), 5, "| |");
    const std::vector<ReceivedPluItem> items =
        CPluTextFile::ParseText("1.0|3|1|949\r\n" + line + "\r\n", 1252);
    ASSERT_EQ(items.size(), 1u);
    const auto& f = items[0].fields;
    EXPECT_EQ(f.at(10), "");
    EXPECT_EQ(f.at(30), "");
    EXPECT_EQ(f.at(31), "");
    EXPECT_EQ(f.at(92), "n92");
    EXPECT_EQ(f.at(93), "");
    EXPECT_EQ(f.at(94), "n94");
    EXPECT_EQ(f.at(79), "79") << "the last value is still the last field";
}

TEST(PluTextFile, TheLongTextFlagIsNeverTheText)
{
    struct Case {
        const char* name;
        std::string text;
        // Tells whether field 99 must be present at all. Absent and empty differ: flag 0 gives an
        // empty text, while flag 1 without its line gives no entry. want99 counts only when this
        // is true.
        bool has99;
        std::string want99;
    };
    const std::string one = FullLine(5, true), zero = FullLine(5, false);
    // The long text is taken only from the line directly after its item, so the 99 line in between
    // leaves field 99 out. Bars after the fourth one belong to the text and must not split it.
    const Case cases[] = {
        {"flag 0", zero + "\r\n", true, ""},
        {"flag 1, no long-text line", one + "\r\n", false, ""},
        {"flag 1 and its line", one + "\r\n23|1.0.1.0|1|5|x&CR&y\r\n", true, "x\r\ny"},
        {"a bar inside the long text", one + "\r\n23|1.0.1.0|1|5|a|b||c\r\n", true, "a|b||c"},
        {"long-text line after another line", one + "\r\n99|x\r\n23|1.0.1.0|1|5|late\r\n", false, ""},
    };
    for (const Case& c : cases) {
        const auto items = CPluTextFile::ParseText(c.text, 1252);
        ASSERT_EQ(items.size(), 1u) << c.name;
        EXPECT_EQ(items[0].fields.count(99) == 1, c.has99) << c.name;
        if (c.has99) {
            EXPECT_EQ(items[0].fields.at(99), c.want99) << c.name;
        }
    }
}

TEST(PluTextFile, OtherLinesAreSkipped)
{
    // In order: the header, a long-text line with no item before it, an item line without a
    // number, a line of another code, an empty line, one good item ended by LF alone, and an
    // unfinished last line. Only the good item may come back.
    const std::string text =
        "1.0|3|9|949\r\n23|1.0.1.0|1|1|orphan\r\n11|1.0.1.0|1\r\n37|1.0.1.0|1|2|3\r\n\r\n" +
        FullLine(8, false) + "\nlast line without an end";
    const auto items = CPluTextFile::ParseText(text, 1252);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].PluNumber(), 8) << "LF alone ends a line too";
}

TEST(PluTextFile, NumbersAsTheirFieldsKeepThem)
{
    // Values 6 to 20 empty, value 21 (field 9) 70000, values 22 and 23 empty, nothing after them.
    const std::string text = "11|1.0.1.0|1|70000|300|12ab|x" + std::string(16, '|') + "70000||";
    const auto items = CPluTextFile::ParseText(text, 1252);
    ASSERT_EQ(items.size(), 1u);
    const auto& f = items[0].fields;
    EXPECT_EQ(f.at(2), "70000") << "int32";
    // Numbers wrap to the width of their field: 300 - 256 = 44 here, and 70000 - 65536 = 4464 for
    // field 9 below.
    EXPECT_EQ(f.at(4), "44") << "uint8: 300";
    // Reading stops at the first character that is not a digit, so "12ab" gives 12.
    EXPECT_EQ(f.at(11), "12");
    EXPECT_EQ(f.at(9), "4464") << "uint16: 70000";
    EXPECT_EQ(f.at(80), "0") << "empty";
    // Value 23 is empty but present, so field 81 has an entry; value 24 lies past the end of the
    // line, so field 55 has none.
    EXPECT_EQ(f.count(81), 1u);
    EXPECT_EQ(f.count(55), 0u) << "values after the line's end are not there";
}

TEST(PluTextFile, TextsComeInTheListCodePage)
{
    // "\xB0\xA1" is U+AC00 in code page 949.
    const auto items = CPluTextFile::ParseText("11|1.0.1.0|1|2|1|0|\xB0\xA1", 949);
    ASSERT_EQ(items.size(), 1u);
    // The expected bytes are the same character in UTF-8, so the reader converts the text and does
    // not pass the bytes through. The input also has no line end, so an unended last line still
    // counts.
    EXPECT_EQ(items[0].fields.at(10), "\xEA\xB0\x80");
}

TEST(PluTextFile, DamagedFilesNeverCrashTheReader)
{
    // Pieces of real lines, cut and joined at random: every item read keeps its values in bounds.
    const std::string pieces[] = {"11|1.0.1.0|", "23|1.0.1.0|1|5|",
                                  "|",           "||",
                                  " ",           "&CR&",
                                  "&CR",         "\r\n",
                                  "\n",          "\r",
                                  "-2147483649", "99999999999999999999",
                                  "\xB0",        "\xFF",
                                  "1.0|3|2|949", FullLine(7, true)};
    // The fixed seed and plain remainders, with no library distribution, give the same texts on
    // every platform, so a failing round can be repeated.
    std::mt19937 random(42);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int n = static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i)
            text += pieces[random() % std::size(pieces)];
        // Every third text is cut at a random place, possibly inside a mark, a number or a
        // two-byte character. The check for an empty text prevents a remainder by zero.
        if (round % 3 == 0 && !text.empty())
            text.resize(random() % text.size());
        for (int codePage : {1252, 949})
            for (const ReceivedPluItem& item : CPluTextFile::ParseText(text, codePage))
                for (const auto& [field, value] : item.fields)
                    ASSERT_TRUE(field > 0 && field < 120) << field;
    }
}

TEST(PluTextFile, ReadFileOfAMissingFileGivesNothing)
{
    nvtest::TempFolder dir("pluText");
    // Starts with one item in the list, so the check below proves that a failed read empties it.
    std::vector<ReceivedPluItem> items{ReceivedPluItem{}};
    EXPECT_FALSE(CPluTextFile::ReadFile(dir.Path("none.txt"), 1252, items));
    EXPECT_TRUE(items.empty());
}

TEST(PluTextFile, AFailedWriteLeavesTheOldFileOrNone)
{
    nvtest::TempFolder dir("pluText");
    const std::string path = dir.Path("PLU_x.txt");
    // Builds a new source on each call, because a source is used up after one pass; a shared one
    // would leave later runs with no records to write.
    const auto records = [] { return From({FullRecord(5, "long"), FullRecord(6, "")}); };
    const std::string whole = CPluTextFile::FormatFile(kPluTextDownload, records());
    for (bool old : {true, false}) {
        nvtest::RunFaultLoop(
            plat::kFaultFiles,
            [&] {
                // Puts the folder back to a known state, with either the old file or none, so that
                // nothing left by one run can affect the next.
                dir.Remove("PLU_x.txt");
                if (old)
                    dir.Write("PLU_x.txt", "OLD");
            },
            [&] { CPluTextFile::WriteFile(path, kPluTextDownload, records()); },
            [&](const nvtest::FaultRun& run) {
                const bool exists = std::filesystem::exists(path);
                if (run.faulted) {
                    // After a failed write the target must be as it was before: "OLD" if it
                    // existed, otherwise absent. A partly written file would match neither. The
                    // file is read only when it exists.
                    EXPECT_EQ(exists ? dir.Read("PLU_x.txt") : std::string("none"), old ? "OLD" : "none")
                        << "run " << run.n;
                } else {
                    EXPECT_EQ(dir.Read("PLU_x.txt"), whole);
                }
                // Holds for failed and successful runs alike: the temporary file beside the target
                // must not stay behind.
                EXPECT_FALSE(std::filesystem::exists(path + ".part")) << "run " << run.n;
            });
    }
}

} // namespace
