// The text imports (position layout in replace and merge mode, ".plu", semicolon), the match rules,
// the field picker and its range files, each as tables of cases on a sheet without a window.
#include "Orlenta/import/TextImport.h"
#include "Orlenta/import/ImportValues.h"
#include "Orlenta/import/TextLines.h"
#include "platform/FaultPoint.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "tests/Orlenta/GridTestSupport.h"

#include "platform/DateTime.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include <climits>
#include <cstring>
#include <unistd.h>

using namespace orltest;

namespace {

// ---------------------------------------------------------------------------------------------
// The line reader

TEST(TextLineReader, Cases)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR", "a\rb\r", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"empty lines skipped", "a\n\n\r\n\nb\n", {"a", "b"}},
        {"last line without a line end", "a\nb", {"a", "b"}},
        {"nothing", "", {}},
        {"only line ends", "\r\n\r\n", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lines, orlenta::SplitTextLines(c.bytes)) << c.name;
        // The streaming reader gives the same lines, one at a time, and counts them.
        CTextLines reader(c.bytes);
        std::vector<std::string> streamed;
        std::string_view line;
        while (reader.Next(line))
            streamed.emplace_back(line);
        EXPECT_EQ(c.lines, streamed) << c.name;
        EXPECT_EQ(c.lines.size(), CTextLines::Count(c.bytes, 100)) << c.name;
    }
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), orlenta::SplitTextLines("a\nb\nc\n", 2));
    EXPECT_EQ(2u, CTextLines::Count("a\nb\nc\n", 2));
}

// ---------------------------------------------------------------------------------------------
// Match rules

std::string Record(int field, const std::string& name, const std::string& source, const std::string& replace)
{
    return CMatchRules::Format({{field, name, source, replace}});
}

TEST(MatchRules, ApplyFirstMatchWinsAndNeverChains)
{
    CMatchRules rules;
    nvtest::TempFolder folder("rules");
    const std::string path =
        folder.Write("plumatch.mch", Record(10, "Name", "A", "B") + Record(10, "Name", "B", "C") +
                                         Record(10, "Name", "A", "second") + Record(6, "Price", "x", "1"));
    ASSERT_TRUE(rules.Load(path));
    struct Case {
        int field;
        const char* in;
        const char* out;
        bool matched;
    } cases[] = {
        {10, "A", "B", true},    // the first of two rules with the same source
        {10, "B", "C", true},    // a replace text is not matched again
        {10, "a", "a", false},   // case-sensitive
        {10, "A ", "A ", false}, // spaces count
        {6, "A", "A", false},    // another field
        {6, "x", "1", true},
    };
    for (const Case& c : cases) {
        std::string v = c.in;
        EXPECT_EQ(c.matched, rules.Apply(c.field, v)) << c.field << " " << c.in;
        EXPECT_EQ(c.out, v);
    }
    EXPECT_FALSE(rules.Load(folder.Path("missing.mch")));
    EXPECT_FALSE(rules.Exists());
    EXPECT_TRUE(rules.Rules().empty());
}

TEST(MatchRules, BoundedReadsOfDamagedFiles)
{
    std::string record = Record(10, "Name", "src", "rep");
    std::memset(record.data() + 104, 'S', 100); // a source text without its NUL
    const std::vector<MatchRule> rules = CMatchRules::Parse(record + record.substr(0, 150));
    ASSERT_EQ(1u, rules.size()); // the incomplete last record is ignored
    EXPECT_EQ(std::string(100, 'S'), rules[0].source);
    EXPECT_EQ("rep", rules[0].replace);
}

TEST(MatchRules, RoundTripAndLongTexts)
{
    const std::vector<MatchRule> in = {{10, "Name", "한글", "Şeker"},
                                       {2, "PLU No", std::string(150, 'x'), "y"}};
    const std::string bytes = CMatchRules::Format(in);
    ASSERT_EQ(2 * CMatchRules::kRecordSize, bytes.size());
    const std::vector<MatchRule> out = CMatchRules::Parse(bytes);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ("한글", out[0].source);
    EXPECT_EQ("Şeker", out[0].replace);
    EXPECT_EQ(std::string(99, 'x'), out[1].source); // at most 99 bytes and the NUL
}

TEST(MatchRules, SaveUnderFaultsLeavesThePreviousFile)
{
    nvtest::TempFolder folder("rules");
    const std::string old = Record(1, "Dept", "a", "b");
    const std::string path = folder.Write("plumatch.mch", old);
    for (long n = 1;; ++n) {
        plat::ArmFaultPoint(plat::kFaultFiles, n);
        const bool ok = CMatchRules::Save(path, {{2, "PLU No", "c", "d"}});
        const long failures = plat::FaultPointFailures();
        plat::DisarmFaultPoint();
        if (!failures) {
            EXPECT_TRUE(ok);
            break;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(old, nvtest::ReadFile(path));
    }
    EXPECT_EQ(Record(2, "PLU No", "c", "d"), nvtest::ReadFile(path));
}

TEST(MatchDialog, AddModifyDeleteAndSelection)
{
    nvtest::TempFolder folder("rules");
    plat::FakeUi ui;
    plat::SetUi(&ui);
    CDlgMatch dlg({{1, "Dept"}, {2, "PLU No"}, {10, "Name"}}, folder.Path("config/plumatch.mch"));
    dlg.OnInitDialog();
    EXPECT_EQ(0, dlg.m_nField);
    dlg.OnModify(); // nothing selected: nothing happens
    dlg.OnDelete();
    EXPECT_TRUE(dlg.Rows().empty());
    dlg.OnAdd(); // no source text
    EXPECT_EQ("Please input the Source text", ui.MessageTexts().back());
    dlg.m_strSource = "A";
    dlg.OnAdd();
    EXPECT_EQ("Please input the Replace text", ui.MessageTexts().back());
    dlg.m_nField = 2;
    dlg.m_strReplace = "Apple";
    dlg.OnAdd();
    ASSERT_EQ(1u, dlg.Rows().size());
    EXPECT_EQ(10, dlg.Rows()[0].field);
    EXPECT_EQ("Name", dlg.Rows()[0].name);
    EXPECT_TRUE(dlg.m_strSource.empty()); // emptied after an add
    dlg.OnItemChangedList(0);
    EXPECT_EQ(2, dlg.m_nField);
    dlg.m_strReplace = "Apples";
    dlg.OnModify();
    EXPECT_EQ("Apples", dlg.Rows()[0].replace);
    ASSERT_TRUE(dlg.OnSaveAndClose());
    CMatchRules saved;
    ASSERT_TRUE(saved.Load(folder.Path("config/plumatch.mch")));
    ASSERT_EQ(1u, saved.Rules().size());
    EXPECT_EQ("Apples", saved.Rules()[0].replace);
    // A rule whose field name is not in the table leaves the drop-down without a selection.
    CDlgMatch other({{1, "Dept"}}, folder.Path("config/plumatch.mch"));
    other.OnInitDialog();
    other.OnItemChangedList(0);
    EXPECT_EQ(-1, other.m_nField);
    other.OnDelete();
    EXPECT_TRUE(other.Rows().empty());
    plat::SetUi(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Range files and the picker

TEST(RangeFile, RoundTripAndSaveTruncates)
{
    nvtest::TempFolder folder("ranges");
    const std::string path = folder.Path("PLUPrs.prs");
    std::vector<TextFieldRange> five;
    for (int i = 0; i < 5; ++i)
        five.push_back({i + 1, "F" + std::to_string(i), i * 10, 5, 1});
    std::string error;
    ASSERT_TRUE(CRangeFile::Save(path, five, &error)) << error;
    std::vector<TextFieldRange> back;
    ASSERT_TRUE(CRangeFile::Load(path, back));
    ASSERT_EQ(5u, back.size());
    EXPECT_EQ(40, back[4].start);
    EXPECT_EQ("F4", back[4].name);
    // Fewer rows over a longer file: no stale records after the new ones.
    ASSERT_TRUE(CRangeFile::Save(path, {{1, "Dept", 0, 2, 1}, {2, "PLU No", -1, 0, 0}}, &error));
    ASSERT_TRUE(CRangeFile::Load(path, back));
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ(0, back[1].used);
    EXPECT_EQ(2 * CRangeFile::kRecordSize, nvtest::ReadFile(path).size());
    // Under the fault point the previous file stays whole.
    const std::string before = nvtest::ReadFile(path);
    for (long n = 1;; ++n) {
        plat::ArmFaultPoint(plat::kFaultFiles, n);
        const bool ok = CRangeFile::Save(path, five, &error);
        const long failures = plat::FaultPointFailures();
        plat::DisarmFaultPoint();
        if (!failures)
            break;
        EXPECT_FALSE(ok);
        EXPECT_EQ(before, nvtest::ReadFile(path));
    }
    // A partial record is ignored.
    EXPECT_EQ(1u, CRangeFile::Parse(CRangeFile::Format({five[0]}) + std::string(50, 'x')).size());
}

std::vector<TextFieldRange> PickerFields()
{
    return {
        {1, "Dept", 0, 0, 0}, {2, "PLU No", 0, 0, 0}, {10, "Comm. Name(1)", 0, 0, 0}, {6, "Price", 0, 0, 0}};
}

TEST(FieldPicker, SelectionsBecomeTheLayout)
{
    nvtest::TempFolder folder("picker");
    plat::FakeUi ui;
    plat::SetUi(&ui);
    CTxtParse picker;
    picker.m_fields = PickerFields();
    picker.SetTextFile(folder.Write("items.txt", "01 000101 Apples    00000250\r\n02 000102 Pears\r\n"));
    EXPECT_FALSE(picker.OnInitDialog());
    ASSERT_EQ(2u, picker.SampleLines().size());
    picker.OnDeltaPosSpin(-1);
    EXPECT_EQ(1, picker.SampleIndex());
    picker.OnDeltaPosSpin(-1); // already the last line
    EXPECT_EQ(1, picker.SampleIndex());
    picker.OnSelChangeStartRow("500");
    EXPECT_EQ(1, picker.SampleIndex());
    picker.OnSelChangeStartRow("0");
    EXPECT_EQ(0, picker.SampleIndex());

    picker.OnClickFieldList(0);
    picker.TakeSelection(0, 2);
    EXPECT_EQ("Select String : 01", picker.m_strSelectText);
    EXPECT_EQ("End Point  : 2", picker.m_strEndText);
    picker.OnClickFieldList(1);
    picker.TakeSelection(3, 9);
    EXPECT_TRUE(picker.IsInAssignedRange(3));
    EXPECT_FALSE(picker.IsInAssignedRange(9));
    EXPECT_FALSE(picker.OnOK()); // Comm. Name(1) has no range
    EXPECT_EQ("Confirm Dept, PLU No, Comm.Name[1]", ui.MessageTexts().back());
    picker.OnClickFieldList(2);
    picker.TakeSelection(10, 20);
    picker.m_strStartRow = "2";
    ASSERT_TRUE(picker.OnOK());
    EXPECT_EQ(4, picker.m_nCount);
    EXPECT_EQ(2, picker.m_nStartRow);
    EXPECT_EQ(3, picker.m_fields[1].start);
    EXPECT_EQ(6, picker.m_fields[1].length);
    EXPECT_EQ(1, picker.m_fields[1].used);
    EXPECT_EQ(0, picker.m_fields[3].used);

    // Save, clear, load: the ranges come back; a missing file says so.
    ui.QueuePath(folder.Path("layout.prs"));
    ASSERT_TRUE(picker.OnSave());
    picker.OnClearAll();
    EXPECT_FALSE(picker.IsInAssignedRange(0));
    picker.m_strRangePath = folder.Path("layout.prs");
    picker.OnOpen();
    EXPECT_EQ("6", picker.Rows()[1].length);
    picker.m_strRangePath = folder.Path("none.prs");
    picker.OnOpen();
    EXPECT_EQ("File not found", ui.MessageTexts().back());

    // Automatic mode: loads the range file and confirms itself.
    CTxtParse automatic;
    automatic.m_fields = PickerFields();
    automatic.m_strRangePath = folder.Path("layout.prs");
    automatic.m_nAuto = 1;
    EXPECT_TRUE(automatic.OnInitDialog());
    EXPECT_EQ(10, automatic.m_fields[2].start);
    plat::SetUi(nullptr);
}

// A UTF-8 byte-order mark at the start of the file is no part of the picker's first sample line:
// a range marked on it starts where the import cuts.
TEST(FieldPicker, ByteOrderMarkIsNotPartOfTheFirstLine)
{
    nvtest::TempFolder folder("picker");
    plat::FakeUi ui;
    plat::SetUi(&ui);
    CTxtParse picker;
    picker.m_fields = PickerFields();
    picker.SetTextFile(folder.Write("items.txt", "\xEF\xBB\xBF"
                                                 "01 000101 Apples\r\n02 000102 Pears\r\n"));
    EXPECT_FALSE(picker.OnInitDialog());
    EXPECT_EQ((std::vector<std::string>{"01 000101 Apples", "02 000102 Pears"}), picker.SampleLines());
    plat::SetUi(nullptr);
}

// A line is shown decoded, and a selection of its characters is kept as character positions,
// whatever the file's encoding (a two-byte UTF-8 letter counts one).
TEST(FieldPicker, SelectionsCountCharacters)
{
    nvtest::TempFolder folder("picker");
    struct Case {
        int codePage;
        std::string line;
    } cases[] = {
        {1254, "01 \xC7"
               "ay 99"},
        {65001, "01 \xC3\x87"
                "ay 99"},
    };
    for (const Case& c : cases) {
        CTxtParse picker;
        picker.m_fields = PickerFields();
        picker.m_nCodePage = c.codePage;
        picker.SetTextFile(folder.Write("line.txt", c.line + "\n"));
        picker.OnInitDialog();
        EXPECT_EQ("01 Çay 99", picker.SampleText());
        picker.OnClickFieldList(2);
        picker.TakeCharSelection(3, 6); // "Çay"
        EXPECT_EQ("3", picker.Rows()[2].start) << c.codePage;
        EXPECT_EQ("6", picker.Rows()[2].end) << c.codePage;
        EXPECT_EQ("3", picker.Rows()[2].length) << c.codePage;
        EXPECT_EQ("Select String : Çay", picker.m_strSelectText);
        EXPECT_TRUE(picker.IsInAssignedRange(5));
        EXPECT_FALSE(picker.IsInAssignedRange(6));
        picker.OnClickFieldList(3);
        picker.TakeSelection(7, 9);
        EXPECT_EQ("Select String : 99", picker.m_strSelectText) << c.codePage;
    }
}

// Starts near INT_MAX: the end (start + length) is computed without overflow, from a range file and
// from the picker's answered dialog, and the length comes back unchanged.
TEST(FieldPicker, RangesNearIntMaxDoNotOverflow)
{
    nvtest::TempFolder folder("picker");
    plat::FakeUi ui;
    plat::SetUi(&ui);
    std::vector<TextFieldRange> ranges = PickerFields();
    ranges[0].start = INT_MAX - 1, ranges[0].length = 10;
    ranges[1].start = INT_MAX, ranges[1].length = INT_MAX;
    ranges[2].start = 3, ranges[2].length = 4;
    CTxtParse picker;
    picker.m_fields = PickerFields();
    picker.SetTextFile(folder.Write("items.txt", "01 000101 Apples\n"));
    picker.m_strRangePath = folder.Write("far.prs", CRangeFile::Format(ranges));
    EXPECT_FALSE(picker.OnInitDialog());
    picker.OnOpen();
    EXPECT_EQ("2147483646", picker.Rows()[0].start);
    EXPECT_EQ("2147483656", picker.Rows()[0].end);
    EXPECT_EQ("10", picker.Rows()[0].length);
    EXPECT_EQ("4294967294", picker.Rows()[1].end);
    EXPECT_TRUE(picker.IsInAssignedRange(INT_MAX - 1));
    ASSERT_TRUE(picker.OnOK());
    EXPECT_EQ(10, picker.m_fields[0].length);
    EXPECT_EQ(INT_MAX, picker.m_fields[1].length);

    CTxtParse answered;
    answered.m_fields = PickerFields();
    answered.SetTextFile(folder.Path("items.txt"));
    ui.QueueDialog("Select",
                   std::vector<std::string>{"1", "2147483646,10", "2147483647,2147483647", "3,4", ""});
    ASSERT_TRUE(CTextImport::ShowPicker(answered));
    EXPECT_EQ("2147483656", answered.Rows()[0].end);
    EXPECT_EQ(INT_MAX - 1, answered.m_fields[0].start);
    EXPECT_EQ(10, answered.m_fields[0].length);
    EXPECT_EQ(INT_MAX, answered.m_fields[1].length);
    EXPECT_EQ(1, answered.m_fields[1].used);
    plat::SetUi(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The imports on a sheet

class TextImportTest : public GridFixture {
protected:
    void SetUp() override
    {
        plat::SetUi(&m_ui);
        Start({{1, 5, "Beef"}, {3, 9, "Cod"}});
    }
    void TearDown() override { plat::SetUi(nullptr); }

    void SetCountry(const std::string& country)
    {
        plat::Ini::WriteString(m_f.SettingsFile(), "STARTUP", "COUNTRY", country);
        m_sheet.LoadCountry();
    }
    // The layout of the test lines "DD PPPPPP NNNNNNNNNN PPPP": dept 0-1, PLU 3-8, name 10-19, price 21-24.
    std::vector<TextFieldRange> Layout() const
    {
        return {
            {1, "Dept", 0, 2, 1}, {2, "PLU No", 3, 6, 1}, {10, "Name", 10, 10, 1}, {6, "Price", 21, 4, 1}};
    }
    std::string Field(std::size_t row, int field) const
    {
        return m_sheet.Row(row).GetString(static_cast<std::size_t>(field));
    }

    plat::FakeUi m_ui;
    CTextImport m_import{m_sheet};
};

TEST_F(TextImportTest, ReplaceModeAndStartRows)
{
    const std::string file = "01 000101 Apples     0250\r\n"
                             "03 000102 Pears      0099\r\n"
                             "\r\n"
                             "00 000103\n";
    // A start row past the last line reads no line: the items of the import before are kept.
    struct Case {
        int startRow;
        std::vector<int> plus;
        bool imported;
    } cases[] = {{1, {101, 102, 103}, true},
                 {0, {101, 102, 103}, true},
                 {-4, {101, 102, 103}, true},
                 {2, {102, 103}, true},
                 {9, {102, 103}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startRow);
        m_ui.Clear();
        ASSERT_EQ(c.imported, m_import.ImportLines(file, Layout(), c.startRow));
        EXPECT_EQ(c.plus, RowPlus());
        EXPECT_EQ(c.plus.size(), m_grid.ItemCount());
        if (!c.imported) {
            ASSERT_EQ(1u, m_ui.MessageTexts().size());
            EXPECT_EQ("No item was read from the file: the editor's items were kept.",
                      ListedMessage(m_ui.MessageTexts().back()));
        }
    }
    m_import.ImportLines(file, Layout(), 1);
    // A text is stored as the next load reads it back: without the blanks that pad it to its range.
    EXPECT_EQ("Apples", Field(0, 10));
    EXPECT_EQ("250", Field(0, 6));
    EXPECT_EQ("03. Fish", Field(1, 1).substr(0, 8));
    // A short line: the name and price ranges lie beyond its end; the department 00 becomes 1.
    EXPECT_EQ("", Field(2, 10));
    EXPECT_EQ("0", Field(2, 6));
    EXPECT_EQ(1, plat::AtoI(Field(2, 1)));
    EXPECT_EQ("1", Field(2, 4).substr(0, 1)); // the PLU type was not in the layout: 1
}

// Positions count characters in every encoding: a UTF-8 line with letters beyond ASCII is cut at
// the same places as its single-byte twin, no cut splits a character and later fields stay put.
TEST_F(TextImportTest, PositionsCountCharacters)
{
    const std::string utf8 =
        "01 000101 Cr\xC3\xA8me br\xC3\xBBl 0299\n"
        "01 000102 \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"
        "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC 0100\n";
    ASSERT_TRUE(m_import.ImportLines(utf8, Layout(), 1));
    EXPECT_EQ("Crème brûl", Field(0, 10));
    EXPECT_EQ("299", Field(0, 6));
    EXPECT_EQ("€€€€€€€€€€", Field(1, 10)); // ten of eleven three-byte characters
    EXPECT_EQ("10", Field(1, 6));          // " 010": the eleventh € moved the price by one character

    // The country's single-byte code page (Windows-1252): the same line cuts at the same places.
    ASSERT_TRUE(m_import.ImportLines("01 000101 Cr\xE8me br\xFBl 0299\n", Layout(), 1));
    EXPECT_EQ("Crème brûl", Field(0, 10));
    EXPECT_EQ("299", Field(0, 6));

    // A range that starts inside the line and runs past its end takes what is there.
    std::vector<TextFieldRange> layout = Layout();
    layout[2].length = 1000;
    ASSERT_TRUE(m_import.ImportLines("01 000101 Cr\xC3\xA8me\n", layout, 1));
    EXPECT_EQ("Crème", Field(0, 10));
}

TEST(ImportValues, HasFraction)
{
    struct Case {
        const char* text;
        bool fraction;
    } cases[] = {{"2.49", true},  {"3.10", true},  {" -0.5 ", true}, {"+8.99", true}, {".5", true},
                 {"2.00", false}, {"2.", false},   {"2", false},     {"", false},     {".", false},
                 {"-.", false},   {"2.4x", false}, {"1.2.3", false}, {"2,49", false}, {"abc", false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.fraction, orlenta::HasFraction(c.text)) << c.text;
}

// The import's rule for one value, by the field and the cell: what is stored, or why not.
TEST(ImportValues, CheckImportValueCases)
{
    using orlenta::ImportCell;
    orlenta::ImportField quantity{"Quantity", 'W', kKindNumber, 0, 9999, 0, 1252, false};
    orlenta::ImportField tare{"Percent tare", 'L', kKindFixed2, 2, 9999, 0, 1252, false};
    orlenta::ImportField price3{"Unit price", 'L', kKindPrice, 3, 9999999, 0, 1252, false};
    orlenta::ImportField group{"Group", 'W', kKindLookup, 0, 0, 0, 1252, false};
    orlenta::ImportField type{"PLU type", 'B', kKindLookup, 0, 0, 0, 1252, true};
    orlenta::ImportField wide{"Item number", 'W', kKindNumber, 0, 99999999, 0, 1252, false};
    orlenta::ImportField count{"Quantity limit", 'L', kKindWeightOrCount, 3, 99999, 0, 1252, false};
    orlenta::ImportField name{"Name", 'S', kKindPlain, 0, 0, 10, 1252, false};
    orlenta::ImportField hangul{"Name", 'S', kKindPlain, 0, 0, 4, 949, false};
    orlenta::ImportField any{"Long text", 'S', kKindPlain, 0, 0, 0, 1252, false};
    struct Case {
        const char* what;
        const orlenta::ImportField& field;
        ImportCell cell;
        const char* value;
        const char* stored; // null: refused
        const char* reason;
    } cases[] = {
        {"a number", quantity, ImportCell::Number, "250", "250", ""},
        {"the maximum", quantity, ImportCell::Number, "9999", "9999", ""},
        {"above the maximum", quantity, ImportCell::Number, "70000", nullptr, "the field takes 0 to 9999"},
        {"below 0", quantity, ImportCell::Number, "-2", nullptr, "the field takes 0 to 9999"},
        {"far above", quantity, ImportCell::Number, "123456789012345678901234", nullptr,
         "the field takes 0 to 9999"},
        {"a text of a plain number", quantity, ImportCell::Text, " +0250 ", "250", ""},
        {"zero decimals", quantity, ImportCell::Text, "2.00", "2", ""},
        {"a point at the end", quantity, ImportCell::Text, "2.", "2", ""},
        {"empty", quantity, ImportCell::Empty, "", "", ""},
        {"blanks", quantity, ImportCell::Text, "   ", "", ""},
        {"a comma", quantity, ImportCell::Text, "2,49", nullptr, "not a number"},
        {"a blank between digits", quantity, ImportCell::Text, "1 299", nullptr, "not a number"},
        {"a currency sign", quantity, ImportCell::Text, "€2.49", nullptr, "not a number"},
        {"an exponent", quantity, ImportCell::Text, "1e3", nullptr, "not a number"},
        {"a sign alone", quantity, ImportCell::Text, "-", nullptr, "not a number"},
        {"a fraction", quantity, ImportCell::Number, "2.49", nullptr, "the field takes whole numbers"},
        {"a fraction, 2 decimals", tare, ImportCell::Number, "12.5", nullptr,
         "Percent tare is written without its decimal point (2 decimals: 1234 for 12.34)"},
        {"a fraction, 3 decimals", price3, ImportCell::Text, "2.49", nullptr,
         "Unit price is written without its decimal point (3 decimals: 1234 for 1.234)"},
        {"the stored form", tare, ImportCell::Number, "1234", "1234", ""},
        {"TRUE", quantity, ImportCell::Boolean, "-1", "1", ""},
        {"FALSE", quantity, ImportCell::Boolean, "0", "0", ""},
        {"an error", quantity, ImportCell::Error, "800a07d7", nullptr, "an error value"},
        {"a date", quantity, ImportCell::Date, "", nullptr, "a date; the field does not take dates"},
        {"a lookup code", group, ImportCell::Number, "65535", "65535", ""},
        {"a lookup code beyond W", group, ImportCell::Number, "65537", nullptr, "the field takes 0 to 65535"},
        {"a lookup text", group, ImportCell::Text, "abc", nullptr, "not a number"},
        {"a lookup code beyond B", type, ImportCell::Number, "256", nullptr, "the field takes 1 to 255"},
        {"below 1 is 1", type, ImportCell::Number, "-5", "1", ""},
        {"0 is 1", type, ImportCell::Text, "0", "1", ""},
        {"empty is 1", type, ImportCell::Empty, "", "1", ""},
        {"a text in a key field", type, ImportCell::Text, "abc", nullptr, "not a number"},
        {"a maximum beyond the storage", wide, ImportCell::Number, "70000", nullptr,
         "the field takes 0 to 65535"},
        {"pieces", count, ImportCell::Number, "999999", "999999", ""},
        {"a text", name, ImportCell::Text, "O'Brien's", "O'Brien's", ""},
        {"a text of the size", name, ImportCell::Text, "Crème brûl", "Crème brûl", ""},
        {"a longer text", name, ImportCell::Text, "Crème brûlée", nullptr,
         "longer than the 10 bytes the field takes (12)"},
        {"a number in a text field", name, ImportCell::Number, "12.99", "12.99", ""},
        {"bytes of the code page", hangul, ImportCell::Text, "한글", "한글", ""},
        {"bytes of the code page, longer", hangul, ImportCell::Text, "한글a", nullptr,
         "longer than the 4 bytes the field takes (5)"},
        {"no size", any, ImportCell::Text, "any length", "any length", ""},
        {"TRUE in a text field", name, ImportCell::Boolean, "-1", nullptr,
         "TRUE or FALSE; the field takes a text"},
        {"an error in a text field", name, ImportCell::Error, "800a07fa", nullptr, "an error value"},
        {"a date in a text field", name, ImportCell::Date, "", nullptr,
         "a date; the field does not take dates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const orlenta::ImportValue v = orlenta::CheckImportValue(c.field, c.cell, c.value);
        EXPECT_EQ(c.stored == nullptr, v.refused);
        EXPECT_EQ(c.stored ? c.stored : "", v.value);
        EXPECT_EQ(c.reason, v.reason);
    }
}

// The key fields: a PLU number below 1 is refused in every import (a FALSE cell is 0); a department
// or PLU type below 1 is read as 1 and says so (an empty one is 1 without a word); the refusals name
// the range the fields really take.
TEST(ImportValues, KeyFieldsTakeTheirRanges)
{
    using orlenta::ImportCell;
    orlenta::ImportField plu{"PLU No", 'L', kKindNumber, 0, 999999, 0, 1252, false, true};
    orlenta::ImportField dept{"Dept", 'W', kKindLookup, 0, 0, 0, 1252, true};
    struct Case {
        const char* what;
        const orlenta::ImportField& field;
        ImportCell cell;
        const char* value;
        const char* stored; // null: refused
        const char* reason;
        bool raised;
    } cases[] = {
        {"a PLU number", plu, ImportCell::Number, "1001", "1001", "", false},
        {"PLU 0", plu, ImportCell::Number, "0", nullptr, "the field takes 1 to 999999", false},
        {"PLU below 0", plu, ImportCell::Text, "-7", nullptr, "the field takes 1 to 999999", false},
        {"PLU FALSE", plu, ImportCell::Boolean, "0", nullptr, "the field takes 1 to 999999", false},
        {"PLU above", plu, ImportCell::Number, "1000000", nullptr, "the field takes 1 to 999999", false},
        {"no PLU number", plu, ImportCell::Empty, "", "", "", false},
        {"department -5", dept, ImportCell::Number, "-5", "1", "", true},
        {"department 0", dept, ImportCell::Text, "0", "1", "", true},
        {"department FALSE", dept, ImportCell::Boolean, "0", "1", "", true},
        {"department 1", dept, ImportCell::Number, "1", "1", "", false},
        {"no department", dept, ImportCell::Empty, "", "1", "", false},
        {"department above", dept, ImportCell::Number, "65536", nullptr, "the field takes 1 to 65535", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const orlenta::ImportValue v = orlenta::CheckImportValue(c.field, c.cell, c.value);
        EXPECT_EQ(c.stored == nullptr, v.refused);
        EXPECT_EQ(c.stored ? c.stored : "", v.value);
        EXPECT_EQ(c.reason, v.reason);
        EXPECT_EQ(c.raised, v.raised);
    }
}

// A price with a fraction in a whole-number field is refused, not cut: one message lists the
// refused values (line, field, characters, value), the rest of the lines and fields is imported;
// in merge mode a refused value leaves the item's field as it was.
TEST_F(TextImportTest, FractionsAreRefusedAndListed)
{
    const std::string file = "01 000101 Apples     2.49\n"
                             "03 000102 Pears      0099\n"
                             "01 000103 Plums      8.99\n";
    ASSERT_TRUE(m_import.ImportLines(file, Layout(), 1));
    EXPECT_EQ((std::vector<int>{101, 102, 103}), RowPlus());
    EXPECT_EQ("", Field(0, 6));
    EXPECT_EQ("Apples", Field(0, 10));
    EXPECT_EQ("99", Field(1, 6));
    EXPECT_EQ("", Field(2, 6));
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    // Named as the picker shows the range; the price has 2 decimals here.
    EXPECT_EQ(
        "These values were not imported, because their fields cannot hold them as written (the other "
        "values were):\r\nline 1, Price (Start 21, End 25): 2.49 (Price is written without its decimal "
        "point (2 decimals: 1234 for 12.34))\r\nline 3, Price (Start 21, End 25): 8.99 (Price is written "
        "without its decimal point (2 decimals: 1234 for 12.34))",
        ListedMessage(m_ui.MessageTexts()[0]));

    SetCountry("TR");
    m_ui.Clear();
    ASSERT_TRUE(m_import.ImportLines("03 000102 Pearls     3.10\n", Layout(), 1));
    EXPECT_EQ("99", Field(1, 6)); // kept
    EXPECT_EQ("Pearls", Field(1, 10));
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
}

// Every value a field cannot hold is listed, not changed: numbers beyond the field's range, texts
// that are no plain number, a text longer than its field; a refused department or PLU number, or a
// line without a PLU number, gives no item; a line of blanks in every field is skipped without a
// word. In merge mode a refused value leaves the item's field as it was.
TEST_F(TextImportTest, ValuesTheFieldsCannotHoldAreListedNotChanged)
{
    // The name last, in a range wider than its field (40): the blanks that pad it are not stored.
    const std::vector<TextFieldRange> layout = {
        {1, "Dept", 0, 2, 1}, {2, "PLU No", 3, 6, 1}, {6, "Price", 10, 4, 1}, {10, "Name", 15, 60, 1}};
    const std::string file = "01 000101 -005 Apples\n" // below 0
                             "01 000102 0100 " +
                             std::string(41, 'N') +
                             "\n" // too long
                             "01 000103 1,99 Plums" +
                             std::string(50, ' ') +
                             "\n"                      // not a number
                             "XX 000104 0100 Figs\n"   // department
                             "01 12.5   0100 Dates\n"  // PLU number
                             "01        0100 Kiwis\n"  // no PLU number
                             "                    \n"  // all blank
                             "02 000105 0-10 Limes\n"; // not a number
    ASSERT_TRUE(m_import.ImportLines(file, layout, 1));
    EXPECT_EQ((std::vector<int>{101, 102, 103, 105}), RowPlus());
    EXPECT_EQ("", Field(0, 6));
    EXPECT_EQ("Apples", Field(0, 10));
    EXPECT_EQ("100", Field(1, 6));
    EXPECT_EQ("", Field(1, 10));
    EXPECT_EQ("", Field(2, 6));
    EXPECT_EQ("Plums", Field(2, 10));
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_EQ(
        "These values were not imported, because their fields cannot hold them as written (the other "
        "values were):"
        "\r\nline 1, Price (Start 10, End 14): -005 (the field takes 0 to 9999999)"
        "\r\nline 2, Name (Start 15, End 75): " +
            std::string(40, 'N') +
            "... (longer than the 40 bytes the field takes (41))"
            "\r\nline 3, Price (Start 10, End 14): 1,99 (not a number)"
            "\r\nline 4, Dept (Start 0, End 2): XX (not a number; the line was not imported)"
            "\r\nline 5, PLU No (Start 3, End 9): 12.5 (the field takes whole numbers; the line was not "
            "imported)"
            "\r\nline 6, PLU No (Start 3, End 9): (empty) (no PLU number; the line was not imported)"
            "\r\nline 8, Price (Start 10, End 14): 0-10 (not a number)",
        ListedMessage(m_ui.MessageTexts()[0]));

    SetCountry("TR");
    m_ui.Clear();
    ASSERT_TRUE(m_import.ImportLines("02 000105 0250 Lemons\n02 000105 9x99 Lemons\n", layout, 1));
    EXPECT_EQ("250", Field(3, 6)); // the refused 9x99 left the price as the line before gave it
    EXPECT_EQ("Lemons", Field(3, 10));
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
}

// A refused value of a range that starts at INT_MAX (from a range file) names its range counted in
// 64 bits: the end is 2147483652, not a wrapped negative number. (Its cut is empty; a rule of the
// rule file with an empty source gives it the value.)
TEST_F(TextImportTest, RefusedValueOfARangeAtIntMaxNamesItsCharacters)
{
    CMatchRules::Save(CMatchRules::DefaultPath(), {{6, "Price", "", "2.49"}});
    std::vector<TextFieldRange> layout = Layout();
    layout[3].start = INT_MAX;
    layout[3].length = 5;
    ASSERT_TRUE(m_import.ImportLines("01 000101 Apples     0250\n", layout, 1));
    EXPECT_EQ("", Field(0, 6));
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_NE(std::string::npos,
              m_ui.MessageTexts()[0].find("line 1, Price (Start 2147483647, End 2147483652): 2.49"))
        << m_ui.MessageTexts()[0];
}

TEST_F(TextImportTest, MatchRulesApplyBeforeTheDefaults)
{
    CMatchRules::Save(CMatchRules::DefaultPath(),
                      {{1, "Dept", "XX", "3"}, {10, "Name", "Apples    ", "Äpfel"}});
    ASSERT_TRUE(m_import.ImportLines("XX 000101 Apples     0250\n", Layout(), 1));
    EXPECT_EQ(3, plat::AtoI(Field(0, 1)));
    EXPECT_EQ("Äpfel", Field(0, 10));
}

// A file of more lines after its start row than an import reads is refused with a message before
// any row changes, in replace and in merge mode; the lines before the start row do not count.
TEST_F(TextImportTest, FileOfMoreLinesThanAnImportReadsIsRefused)
{
    std::string file;
    file.reserve(2 * (orlenta::kMaxImportRows + 2));
    for (std::size_t i = 0; i < orlenta::kMaxImportRows + 1; ++i)
        file += "1\n";
    const std::string says = "The file holds more than 1048576 lines to import: nothing was imported.";
    for (const char* country : {"", "TR"}) {
        SCOPED_TRACE(country);
        SetCountry(country);
        const std::vector<int> before = RowPlus();
        EXPECT_FALSE(m_import.ImportLines(file, Layout(), 1));
        EXPECT_EQ(before, RowPlus());
        ASSERT_FALSE(m_ui.MessageTexts().empty());
        EXPECT_EQ(says, m_ui.MessageTexts().back());
    }
}

// A text file that cannot be read is reported and changes no row.
TEST_F(TextImportTest, UnreadableFileLeavesTheRows)
{
    const std::vector<int> before = RowPlus();
    m_ui.QueueDialog("Select", std::vector<std::string>{"1", "0,2", "3,6", "", "", "", "", "", "", "10,10"});
    EXPECT_FALSE(m_import.ImportTextFile(m_f.Path() + "/no-such-file.txt", "", 0));
    EXPECT_EQ(before, RowPlus());
    EXPECT_EQ("File Can not be read", m_ui.MessageTexts().back());
}

// A file past its size limit is refused with the limit said: a ".plu" or item text file over
// 256 MiB, a layout file over 1 MiB (sparse files: nothing is written).
TEST_F(TextImportTest, FilesPastTheirSizeLimitSaySo)
{
    const std::string plu = m_f.Write("huge.plu", "");
    ASSERT_EQ(truncate(plu.c_str(), static_cast<off_t>(CTextImport::kMaxFileBytes) + 1), 0);
    const std::vector<int> before = RowPlus();
    EXPECT_FALSE(m_import.ReadImportTextFile(plu));
    EXPECT_EQ("File Can not be read: " + plu + " is larger than 256 MiB, the most an item text file may have",
              m_ui.MessageTexts().back());
    EXPECT_EQ(before, RowPlus());

    const std::string layout = m_f.Write("huge.prs", "");
    ASSERT_EQ(truncate(layout.c_str(), static_cast<off_t>(CRangeFile::kMaxFileBytes) + 1), 0);
    CTxtParse picker;
    picker.m_strRangePath = layout;
    picker.OnOpen();
    EXPECT_EQ("The layout file " + layout +
                  " is larger than 1 MiB, the most a layout file may have: not read",
              m_ui.MessageTexts().back());
}

TEST_F(TextImportTest, MergeModeForTurkey)
{
    SetCountry("TR");
    m_grid.SetChecked(static_cast<std::size_t>(ItemOf(9)), true); // an earlier mark is kept
    const std::string file = "01 000005 Beef       0900\n"        // unchanged name; price changes from 100
                             "03 000009 Cod        0100\n"        // unchanged
                             "01 000077 Lamb       0500\n"        // new
                             "03 000005 Trout      0300\n";       // department 3, PLU 5: another item
    ASSERT_TRUE(m_import.ImportLines(file, Layout(), 1));
    EXPECT_EQ((std::vector<int>{5, 9, 77, 5}), RowPlus());
    EXPECT_EQ("900", Field(0, 6));
    EXPECT_EQ("Trout", Field(3, 10));
    EXPECT_EQ("Beef", Field(0, 10));
    EXPECT_TRUE(m_grid.IsRowChecked(static_cast<std::size_t>(m_grid.ItemOfRow(&m_sheet.Row(0))))); // changed
    EXPECT_TRUE(m_grid.IsRowChecked(static_cast<std::size_t>(m_grid.ItemOfRow(&m_sheet.Row(1))))); // kept
    EXPECT_TRUE(m_grid.IsRowChecked(static_cast<std::size_t>(m_grid.ItemOfRow(&m_sheet.Row(2))))); // new
    EXPECT_EQ(1, m_sheet.IsModified());
    // An empty value clears the field of the existing row.
    ASSERT_TRUE(m_import.ImportLines("01 000005\n", Layout(), 1));
    EXPECT_EQ("", Field(0, 10));
}

// The merge changes a found item only in the fields the layout cuts out: a blank cut clears its
// field, but a blank department or PLU type keeps the item's own. A new item takes department and
// PLU type 1 where the line gives none. A file that changes no item leaves the changed mark.
TEST_F(TextImportTest, MergeChangesOnlyTheFieldsTheLayoutCutsOut)
{
    SetCountry("TR");
    const auto stored = [this](int field, const std::string& text) {
        return orlenta::ConvertImportValue(m_sheet, *m_sheet.FindFieldDef(field), text, true);
    };
    m_sheet.Rows().Edit(0).Set(4, stored(4, "2")); // Beef and Cod are sold by count
    m_sheet.Rows().Edit(1).Set(4, stored(4, "2"));
    const PluRow beef = m_sheet.Row(0), cod = m_sheet.Row(1);
    const std::vector<TextFieldRange> layout = {
        {1, "Dept", 0, 2, 1}, {2, "PLU No", 3, 6, 1}, {4, "Type", 10, 1, 1}, {6, "Price", 12, 4, 1}};
    const std::string file = "01 000005   0950\n"  // the price; name and type kept
                             "03 000009 1 0120\n"  // the price and the type
                             "   000077   0500\n"; // new, department 1
    ASSERT_TRUE(m_import.ImportLines(file, layout, 1));
    EXPECT_EQ((std::vector<int>{5, 9, 77}), RowPlus());
    PluRow want = beef;
    want.Set(6, "950");
    for (std::size_t f = 0; f < kPluRowFields; ++f)
        EXPECT_EQ(want.Get(f), m_sheet.Row(0).Get(f)) << "Beef, field " << f;
    want = cod;
    want.Set(6, "120");
    want.Set(4, stored(4, "1"));
    for (std::size_t f = 0; f < kPluRowFields; ++f)
        EXPECT_EQ(want.Get(f), m_sheet.Row(1).Get(f)) << "Cod, field " << f;
    EXPECT_EQ(stored(4, "1"), Field(2, 4));
    EXPECT_EQ(1, m_sheet.RowDepartment(m_sheet.Row(2)));
    EXPECT_EQ("500", Field(2, 6));
    EXPECT_EQ(1, m_sheet.IsModified());
    // The same file again changes nothing.
    m_sheet.SetModified(0);
    EXPECT_FALSE(m_import.ImportLines(file, layout, 1));
    EXPECT_EQ(0, m_sheet.IsModified());
    EXPECT_EQ((std::vector<int>{5, 9, 77}), RowPlus());
}

// An import, then another program writes the item table, then Save: a replacing import removes
// the items the editor had read and stores the file's, a merge writes only the fields it changed;
// what the other program wrote meanwhile (a new item, a field the import did not touch) stays.
TEST_F(TextImportTest, ASaveAfterAnImportKeepsWhatAnotherProgramWroteMeanwhile)
{
    struct Case {
        const char* country;
        std::vector<std::string> saved; // department/PLU price name|second line, sorted
    };
    const std::vector<Case> cases = {
        // Replaced: Beef and Cod are the file's now (Cod's line gives no name or price); the other
        // program's second line of Cod went with the Cod the editor had read.
        {"UN",
         {"1/101 250 Apples|", "1/5 900 Beef|", "1/950 2650 Lamb chops|<null>", "3/102 99 Pears|",
          "3/9 0 |"}},
        // Merged: Cod's name and price are cleared by its blank cuts; its second line, which the
        // layout does not cut out, keeps what the other program wrote.
        {"TR",
         {"1/101 250 Apples|", "1/5 900 Beef|", "1/950 2650 Lamb chops|<null>", "3/102 99 Pears|",
          "3/9 0 |Second line"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.country);
        Start({{1, 5, "Beef"}, {3, 9, "Cod"}});
        SetCountry(c.country);
        const std::string db = m_f.DataFolder() + "/MAINDATA.MDB";
        ASSERT_TRUE(m_import.ImportLines(
            "01 000101 Apples     0250\n03 000102 Pears      0099\n01 000005 Beef       0900\n"
            "03 000009\n",
            {{1, "Dept", 0, 2, 1}, {2, "PLU No", 3, 6, 1}, {10, "Name", 10, 10, 1}, {6, "Price", 21, 4, 1}},
            1));
        {
            sqlite3* other = nullptr;
            ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
            Exec(other,
                 "INSERT INTO PLU_DATA (ID001, ID002, ID006, ID010) VALUES (1, 950, 2650, 'Lamb chops')");
            Exec(other, "UPDATE PLU_DATA SET ID030='Second line' WHERE ID002=9");
            sqlite3_close(other);
        }
        ASSERT_TRUE(m_sheet.DataSave(false));
        std::vector<std::string> saved;
        for (const auto& r : ReadItems(db, "ID001, ID002, ID006, ID010, ID030"))
            saved.push_back(r[0] + "/" + r[1] + " " + r[2] + " " + r[3] + "|" + r[4]);
        std::sort(saved.begin(), saved.end());
        EXPECT_EQ(saved, c.saved);
    }
}

// The position layout gives every key once, in replace and in merge mode: a later line of a key is
// listed; a department below 1 is read as 1 and listed, and a line so raised never takes the key of
// a real line or of an item the merge keeps; a PLU number below 1 is refused.
TEST_F(TextImportTest, KeysAreGivenOnceAndRaisedDepartmentsAreListed)
{
    const std::string file = "01 000101 Apples     0250\n"
                             "01 000101 Again      0100\n"
                             "-5 000102 Raised     0100\n"
                             "01 000102 Real       0100\n"
                             "00 000103 Zero       0100\n"
                             "01 000000 No PLU     0100\n";
    ASSERT_TRUE(m_import.ImportLines(file, Layout(), 1));
    EXPECT_EQ((std::vector<int>{101, 102, 103}), RowPlus());
    EXPECT_EQ("Apples", Field(0, 10));
    EXPECT_EQ("Real", Field(1, 10));
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_EQ(
        "These values were not imported, because their fields cannot hold them as written (the other "
        "values were):"
        "\r\nline 2, PLU No (Start 3, End 9): 000101 (the same item as line 1; the line was not imported)"
        "\r\nline 3, Dept (Start 0, End 2): -5 (read as 1, the same item as line 4; the line was not "
        "imported)"
        "\r\nline 6, PLU No (Start 3, End 9): 000000 (the field takes 1 to 999999; the line was not "
        "imported)"
        "\r\n\r\nThese values were imported changed, as their fields or the file's format take them:"
        "\r\nline 5, Dept (Start 0, End 2): 00 (read as 1)",
        ListedMessage(m_ui.MessageTexts()[0]));

    SetCountry("TR");
    m_ui.Clear();
    ASSERT_TRUE(m_import.ImportLines("-1 000101 Raised     0100\n"
                                     "01 000102 Pear two   0200\n"
                                     "01 000102 Pear three 0300\n",
                                     Layout(), 1));
    EXPECT_EQ((std::vector<int>{101, 102, 103}), RowPlus());
    EXPECT_EQ("Apples", Field(0, 10));
    EXPECT_EQ("Pear two", Field(1, 10));
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_EQ(
        "These values were not imported, because their fields cannot hold them as written (the other "
        "values were):"
        "\r\nline 1, Dept (Start 0, End 2): -1 (read as 1, the same item as the item 1/101 kept in the "
        "editor; the line was not imported)"
        "\r\nline 3, PLU No (Start 3, End 9): 000102 (the same item as line 2; the line was not imported)",
        ListedMessage(m_ui.MessageTexts()[0]));
}

TEST_F(TextImportTest, PluFile)
{
    plat::Ini::WriteString(m_f.SettingsFile(), "SCALE", "CountTypeGroup", "2, 7");
    auto record = [](const std::string& plu, const std::string& name, const std::string& price,
                     const std::string& group) {
        auto pad = [](std::string s, std::size_t w) {
            return s.append(w > s.size() ? w - s.size() : 0, ' ').substr(0, w);
        };
        return pad(plu, 4) + "|" + pad(name, 28) + "|" + pad("", 28) + "|" + pad(price, 8) + "|" +
               pad("12", 3) + "|" + pad("50", 4) + "|" + pad("3", 6) + "|" + pad(group, 2) + "|" +
               pad("", 3) + "|";
    };
    const std::string path = m_f.Write("items.plu", record("11",
                                                           "\x80"
                                                           "ay\tSeker",
                                                           "1250", "2") +
                                                        "\r\n" + record("12", "Peynir", "990", "3") + "\n" +
                                                        record("0", "End", "1", "2") + "\n" +
                                                        record("13", "After the end", "1", "2") + "\n");
    ASSERT_TRUE(m_import.ReadImportTextFile(path));
    EXPECT_EQ((std::vector<int>{11, 12}), RowPlus());
    EXPECT_EQ("Çay Seker", Field(0, 10)); // CP857 Ç mapped, tab made a space
    EXPECT_EQ("1250", Field(0, 6));
    EXPECT_EQ(2, plat::AtoI(Field(0, 4))); // group 2 is a count group
    EXPECT_EQ(1, plat::AtoI(Field(1, 4)));
    EXPECT_EQ(1, plat::AtoI(Field(0, 1)));
    // A file that cannot be read: the message, rows unchanged.
    EXPECT_FALSE(m_import.ReadImportTextFile(m_f.Path() + "/none.plu"));
    EXPECT_EQ("File Can not be read", m_ui.MessageTexts().back());
    EXPECT_EQ((std::vector<int>{11, 12}), RowPlus());
}

// A ".plu" record, each field padded to its width and followed by a separator.
std::string PluRecord(const std::string& plu, const std::string& name, const std::string& price,
                      const std::string& group, const std::string& date = "12")
{
    auto pad = [](std::string s, std::size_t w) {
        return s.append(w > s.size() ? w - s.size() : 0, ' ').substr(0, w);
    };
    return pad(plu, 4) + "|" + pad(name, 28) + "|" + pad("", 28) + "|" + pad(price, 8) + "|" + pad(date, 3) +
           "|" + pad("50", 4) + "|" + pad("3", 6) + "|" + pad(group, 2) + "|" + pad("", 3) + "|\n";
}

// Every field of a ".plu" record goes through the import's rule: a value its field cannot hold is
// listed, not changed; a PLU number that is no number is listed, not an end; only a PLU written as 0
// ends the file, and the records after it are counted; a key given twice is imported once.
TEST_F(TextImportTest, PluFileValuesAreCheckedAndListed)
{
    const std::string path = m_f.Write(
        "checked.plu", PluRecord("11", "Tea", "1250", "2") + PluRecord("12", "Big", "99999999", "1") +
                           PluRecord("13", "Negative", "-100", "1") + PluRecord("14", "Group", "1", "-1") +
                           PluRecord("15", "Exponent", "1e15", "1") + PluRecord("16", "Comma", "2,49", "1") +
                           PluRecord("17", "Euro",
                                     "\xe2\x82\xac"
                                     "2.49",
                                     "1") +
                           PluRecord("12ab", "Letters", "1", "1") + PluRecord("", "Blank", "1", "1") +
                           PluRecord("11", "Again", "1", "1") + PluRecord("0000", "End", "1", "1") +
                           PluRecord("18", "After the end", "1", "1"));
    ASSERT_TRUE(m_import.ReadImportTextFile(path));
    EXPECT_EQ((std::vector<int>{11, 12, 13, 14, 15, 16, 17}), RowPlus());
    EXPECT_EQ("1250", Field(0, 6));
    EXPECT_EQ("Tea", Field(0, 10));
    EXPECT_EQ("", Field(1, 6));
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_EQ("These values were not imported, because their fields cannot hold them as written (the other "
              "values were):"
              "\r\nrecord 2, Price: 99999999 (the field takes 0 to 9999999)"
              "\r\nrecord 3, Price: -100 (the field takes 0 to 9999999)"
              "\r\nrecord 4, Group: -1 (the field takes 0 to 255)"
              "\r\nrecord 5, Price: 1e15 (not a number)"
              "\r\nrecord 6, Price: 2,49 (not a number)"
              "\r\nrecord 7, Price: \xe2\x82\xac"
              "2.49 (not a number)"
              "\r\nrecord 8, PLU No: 12ab (not a number; the record was not imported)"
              "\r\nrecord 9, PLU No: (empty) (no PLU number; the record was not imported)"
              "\r\nrecord 10, PLU No: 11 (the same item as record 1; the record was not imported)"
              "\r\n\r\nThe PLU number 0 of record 11 ends the file: the 1 record after it was not read.",
              ListedMessage(m_ui.MessageTexts()[0]));
}

// The ".plu" and semicolon files read at most 3,000 records and say how many they did not read.
TEST_F(TextImportTest, RecordsPastTheLimitAreCounted)
{
    std::string plu, semicolon;
    for (int n = 1; n <= 3500; ++n) {
        plu += PluRecord(std::to_string(n), "Item", "1", "1");
        semicolon += "a;b;" + std::to_string(n) + ";Item;1.00\n";
    }
    ASSERT_TRUE(m_import.ReadImportTextFile(m_f.Write("many.plu", plu)));
    EXPECT_EQ(3000u, m_sheet.RowCount());
    ASSERT_TRUE(m_import.ImportTextLines(m_f.Write("many.txt", semicolon)));
    EXPECT_EQ(3000u, m_sheet.RowCount());
    ASSERT_EQ(2u, m_ui.MessageTexts().size());
    EXPECT_EQ(
        (std::vector<std::string>{"The file holds 3500 records; an import reads the first 3000: 500 "
                                  "records were not read.",
                                  "The file holds 3500 lines; an import reads the first 3000: 500 lines "
                                  "were not read."}),
        (std::vector<std::string>{ListedMessage(m_ui.MessageTexts().at(0)),
                                  ListedMessage(m_ui.MessageTexts().at(1))}));
}

TEST(SemicolonPrice, ScaledToTheFieldsDecimals)
{
    struct Case {
        const char* text;
        int decimals;
        const char* stored;
    } cases[] = {{"12.5", 2, "1250"},
                 {"12.345", 2, "1234"},
                 {".5", 2, "500"},
                 {"12", 2, "1200"},
                 {"12.50", 0, "12"},
                 {"0", 2, "0"},
                 {"abc", 2, "0"},
                 // Negative prices lose their extra decimals as numbers, never down to a lone sign.
                 {"-1.234", 2, "-123"},
                 {"-12.5", 0, "-12"},
                 {"-0.001", 2, "0"},
                 {"-0.25(T", 2, "0"}};
    for (const Case& c : cases)
        EXPECT_EQ(c.stored, CTextImport::ScalePrice(c.text, c.decimals)) << c.text;
}

TEST_F(TextImportTest, SemicolonFileForHungary)
{
    const std::string longName(200, 'n');
    const std::string path = m_f.Write("items.txt", "a;b;101;Alma;12.5;T;x;03xx;y;z;50100\r\n"
                                                    "a;b;102;" +
                                                        longName +
                                                        ";1.25;F;x;01;y;z;50101\n"
                                                        "a;b;0;End\n"
                                                        "a;b;103;After\n");
    ASSERT_TRUE(m_import.ImportTextLines(path));
    EXPECT_EQ((std::vector<int>{101, 102}), RowPlus());
    EXPECT_EQ("1250", Field(0, 6));
    EXPECT_EQ(1, plat::AtoI(Field(0, 4)));
    EXPECT_EQ(2, plat::AtoI(Field(1, 4)));
    EXPECT_EQ(3, plat::AtoI(Field(0, 1)));
    EXPECT_EQ("50100", Field(0, 16));
    EXPECT_EQ("0", Field(1, 16));
    EXPECT_EQ(std::string(40, 'n'), Field(1, 10)); // the long line read whole, its name cut to 40
}

// The format has no quoting: a line with a field that opens a quote it does not close (a name with
// a ';' in it, split there) is refused whole and listed with its line; a field quoted whole is read
// as today, its quotes part of it.
TEST_F(TextImportTest, SemicolonLineWithAnUnclosedQuoteIsRefused)
{
    const std::string path = m_f.Write("items.txt", "a;b;101;\"Name; with semicolon\";12.5;F;x;02\r\n"
                                                    "a;b;102;\"Quoted\";1;F;x;02\r\n"
                                                    "\"a;b\";103;Shifted;2;T;x;03\r\n"
                                                    "a;b;104;Plain;2;T;x;03\r\n"
                                                    "a;b;105;\";3;T;x;03\r\n");
    ASSERT_TRUE(m_import.ImportTextLines(path));
    EXPECT_EQ((std::vector<int>{102, 104}), RowPlus());
    EXPECT_EQ("\"Quoted\"", Field(0, 10));
    EXPECT_EQ(2, plat::AtoI(Field(0, 4)));
    EXPECT_EQ(2, plat::AtoI(Field(0, 1)));
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    const std::string why =
        " (a quote that its field does not close: a ';' in a text shifts the fields after it; the record was "
        "not imported)";
    EXPECT_EQ("These values were not imported, because their fields cannot hold them as written (the other "
              "values were):"
              "\r\nline 1, field 4: \"Name" +
                  why + "\r\nline 3, field 1: \"a" + why + "\r\nline 5, field 4: \"" + why,
              ListedMessage(m_ui.MessageTexts()[0]));
}

// A UTF-8 byte-order mark at the start of a text file is no data: every text import reads the first
// record or line as if it were not there.
TEST_F(TextImportTest, ByteOrderMarkIsSkipped)
{
    const std::string bom = "\xEF\xBB\xBF";
    std::string_view first;
    const std::string bytes = bom + "01 000101\r\n"; // the reader keeps a view of them
    CTextLines lines(bytes);
    ASSERT_TRUE(lines.Next(first));
    EXPECT_EQ("01 000101", first);
    EXPECT_EQ((std::vector<std::string>{"x", "y"}), orlenta::SplitTextLines(bom + "x\ny"));
    EXPECT_EQ(0u, CTextLines::Count(bom, 10));

    // The position layout: the department of line 1 is 03, not "\xEF\xBB\xBF0" cut to two characters.
    ASSERT_TRUE(m_import.ImportLines(bom + "03 000101 Apples     0250\n", Layout(), 1));
    EXPECT_EQ((std::vector<int>{101}), RowPlus());
    EXPECT_EQ(3, m_sheet.RowDepartment(m_sheet.Row(0)));
    EXPECT_EQ("Apples", Field(0, 10));

    // The ".plu" file: record 1 is read (its PLU number was "\xEF\xBB\xBF1", no number).
    const std::string record =
        "21  |" + std::string(28, ' ') + "|" + std::string(28, ' ') + "|100     |12 |50  |3     |1 |   |";
    ASSERT_TRUE(m_import.ReadImportTextFile(m_f.Write("items.plu", bom + record + "\r\n")));
    EXPECT_EQ((std::vector<int>{21}), RowPlus());
    EXPECT_EQ("100", Field(0, 6));

    // The semicolon file (the mark fell into its unused first field before, and still reads).
    ASSERT_TRUE(m_import.ImportTextLines(m_f.Write("items.txt", bom + "a;b;31;Alma;1;T;x;03\r\n")));
    EXPECT_EQ((std::vector<int>{31}), RowPlus());
    EXPECT_EQ(3, m_sheet.RowDepartment(m_sheet.Row(0)));
    EXPECT_TRUE(m_ui.MessageTexts().empty()) << m_ui.MessageTexts().front();
}

// The process's resident memory in KiB as /proc/self/status tells it: "VmRSS" now, "VmHWM" its
// peak (since the last reset of the peak).
long ResidentKiB(const char* which)
{
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(which) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, key.size(), key) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// A large semicolon file is read a line at a time: its bytes are held once and of each line only
// the first eleven fields are cut out, so that the import's peak memory stays within a few times
// the file (as a workbook of that size), whatever the shape of its lines: a line of nothing but
// semicolons (once split into a text per field: 80 times the file), a line whose field past the
// eleventh is the whole file, or many short lines (the first 3000 read).
TEST_F(TextImportTest, LargeSemicolonFileIsReadWithinBoundedMemory)
{
    constexpr std::size_t kBytes = 32u << 20;
    const std::string head = "a;b;7;";
    struct Case {
        const char* what;
        int firstPlu;
        std::function<void(std::ofstream&)> write;
    };
    const std::vector<Case> cases = {
        {"one line of semicolons", 7,
         [&](std::ofstream& out) {
             out << head << "Item;1.00;T;x;01;y;z;1";
             const std::string block(1 << 16, ';');
             for (std::size_t n = 0; n < kBytes; n += block.size())
                 out << block;
             out << "\n";
         }},
        {"one line whose twelfth field is the whole file", 7,
         [&](std::ofstream& out) {
             out << head << "Item;1.00;T;x;01;y;z;1;";
             const std::string block(1 << 16, 'n');
             for (std::size_t n = 0; n < kBytes; n += block.size())
                 out << block;
             out << "\n";
         }},
        {"many short lines", 1,
         [&](std::ofstream& out) {
             for (std::size_t n = 1, written = 0; written < kBytes; ++n) {
                 const std::string line = "a;b;" + std::to_string(n) + ";Item;1.00;;;;;;;;;;\n";
                 out << line;
                 written += line.size();
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_f.Write("large.txt", "");
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            c.write(out);
        }
        // The peak is reset to what is resident now; where the kernel cannot, the peak so far
        // is the baseline.
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";
        }
        const long before = std::max(ResidentKiB("VmRSS"), ResidentKiB("VmHWM"));
        ASSERT_GT(before, 0);
        ASSERT_TRUE(m_import.ImportTextLines(path));
        const long growth = ResidentKiB("VmHWM") - before;
        const long fileKiB = static_cast<long>(kBytes >> 10);
        std::printf("%s: peak growth %ld KiB for a file of %ld KiB\n", c.what, growth, fileKiB);
        EXPECT_LT(growth, 3 * fileKiB);
        EXPECT_EQ(c.firstPlu, plat::AtoI(Field(0, 2)));
    }
}

// Every field of a semicolon line goes through the import's rule: the price, written with a point,
// is scaled to the field's decimals and then checked (decimals it would lose refuse it); the cuts
// the format makes (the name's 40 characters, the department's two, a date above 50100) are kept
// and listed; a PLU number that is no number is listed, not an end; a key given twice is imported
// once, and a department raised to 1 never takes the key of a real line.
TEST_F(TextImportTest, SemicolonFileValuesAreCheckedAndListed)
{
    const std::string name60(60, 'n');
    const std::string path = m_f.Write("checked.txt", "a;b;101;Alma;12.5;T;x;03;y;z;50100\n" // 1
                                                      "a;b;102;Korte;2,49;T;x;01\n"          // 2
                                                      "a;b;103;Szilva;1 299;T;x;01\n"        // 3
                                                      "a;b;104;Dio;12.345;T;x;01\n"          // 4
                                                      "a;b;105;Nagy;99999999.99;T;x;01\n"    // 5
                                                      "a;b;106;Negativ;-5;T;x;01\n"          // 6
                                                      "a;b;12.5;Tort;1;T;x;01\n"             // 7
                                                      "a;b;108;Osztaly;1;T;x;123\n"          // 8
                                                      "a;b;109;" +
                                                          name60 +
                                                          ";1;T;x;01\n"                                // 9
                                                          "a;b;110;Datum;1;T;x;01;y;z;50101\n"         // 10
                                                          "a;b;113;Emelt;1;T;x;-5\n"                   // 11
                                                          "a;b;113;Valodi;1;T;x;01\n"                  // 12
                                                          "a;b;101;Ujra;1;T;x;03\n"                    // 13
                                                          "a;b;abc;Betu;1;T;x;01\n"                    // 14
                                                          "a;b;;Ures;1;T;x;01\n"                       // 15
                                                          "a;b;114;Nulla;1;T;x;0\n"                    // 16
                                                          "a;b;12.000;Pont;1.20;T;x;01\n"              // 17
                                                          "a;b;115;Pontdatum;1;T;x;01;y;z;500000.00\n" // 18
                                                          "a;b;0;End\n"                                // 19
                                                          "a;b;200;After\n");
    ASSERT_TRUE(m_import.ImportTextLines(path));
    EXPECT_EQ((std::vector<int>{101, 102, 103, 104, 105, 106, 108, 109, 110, 113, 114, 12, 115}), RowPlus());
    EXPECT_EQ("1250", Field(0, 6));
    EXPECT_EQ("", Field(1, 6));
    EXPECT_EQ("", Field(3, 6)); // 12.345 is not cut to 12.34
    EXPECT_EQ(12, plat::AtoI(Field(6, 1)));
    EXPECT_EQ(std::string(40, 'n'), Field(7, 10));
    EXPECT_EQ("0", Field(8, 16));
    EXPECT_EQ("Valodi", Field(9, 10));
    EXPECT_EQ("120", Field(11, 6));
    EXPECT_EQ("0", Field(12, 16)); // a date written with zero decimals is a date above 50100 too
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_EQ(
        "These values were not imported, because their fields cannot hold them as written (the other "
        "values were):"
        "\r\nline 2, field 5 (Price): 2,49 (not a number)"
        "\r\nline 3, field 5 (Price): 1 299 (not a number)"
        "\r\nline 4, field 5 (Price): 12.345 (more decimals than the 2 the field takes)"
        "\r\nline 5, field 5 (Price): 99999999.99 (the field takes 0 to 9999999)"
        "\r\nline 6, field 5 (Price): -5 (the field takes 0 to 9999999)"
        "\r\nline 7, field 3 (PLU No): 12.5 (the field takes whole numbers; the record was not imported)"
        "\r\nline 11, field 8 (Dept): -5 (read as 1, the same item as line 12; the record was not imported)"
        "\r\nline 13, field 3 (PLU No): 101 (the same item as line 1; the record was not imported)"
        "\r\nline 14, field 3 (PLU No): abc (not a number; the record was not imported)"
        "\r\nline 15, field 3 (PLU No): (empty) (no PLU number; the record was not imported)"
        "\r\n\r\nThese values were imported changed, as their fields or the file's format take them:"
        "\r\nline 8, field 8 (Dept): 123 (read as 12: the department is the field's first two characters)"
        "\r\nline 9, field 4 (Name): " +
            std::string(40, 'n') +
            "... (cut to its first 40 characters)"
            "\r\nline 10, field 11 (Sell-by date): 50101 (read as 0: the field takes a date of 50100 at most)"
            "\r\nline 16, field 8 (Dept): 0 (read as 1)"
            "\r\nline 18, field 11 (Sell-by date): 500000.00 (read as 0: the field takes a date of 50100 at "
            "most)"
            "\r\n\r\nThe PLU number 0 of line 19 ends the file: the 1 line after it was not read.",
        ListedMessage(m_ui.MessageTexts()[0]));
}

// Every import that lists anything writes its whole list to a file of its own in the user's log
// folder and names it in its message, a short list too; an import with nothing to list writes none.
TEST_F(TextImportTest, EveryListGoesToTheLogFolder)
{
    plat::FakeClock clock(plat::DateTime(2026, 3, 5, 10, 20, 30));
    const std::string folder = m_f.Docs() + "/ZEV/Norvale/Log";
    ASSERT_TRUE(m_import.ImportLines("01 000101 Apples     0250\n", Layout(), 1));
    EXPECT_TRUE(m_ui.MessageTexts().empty());
    EXPECT_FALSE(plat::FileExists(folder + "/Import-260305-102030.txt")) << "nothing listed, no file";

    ASSERT_TRUE(m_import.ImportLines("01 000101 Apples     2.49\n00 000102 Pears      0099\n", Layout(), 1));
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    const std::string message = m_ui.MessageTexts()[0];
    const std::string path = folder + "/Import-260305-102030.txt";
    EXPECT_EQ("These values were not imported, because their fields cannot hold them as written (the other "
              "values were):\r\nline 1, Price (Start 21, End 25): 2.49 (Price is written without its decimal "
              "point (2 decimals: 1234 for 12.34))\r\n\r\nThese values were imported changed, as their "
              "fields or the file's format take them:\r\nline 2, Dept (Start 0, End 2): 00 (read as 1)"
              "\r\n\r\nThe whole list is in \"" +
                  path + "\".",
              message);
    EXPECT_EQ("These values were not imported, because their fields cannot hold them as written (the other "
              "values were):\r\nline 1, Price (Start 21, End 25): 2.49 (Price is written without its decimal "
              "point (2 decimals: 1234 for 12.34))\r\n\r\nThese values were imported changed, as their "
              "fields or the file's format take them:\r\nline 2, Dept (Start 0, End 2): 00 (read as 1)\r\n",
              nvtest::ReadFile(path));
}

// A list longer than the message shows goes whole to a file of its own in the user's log folder,
// which the message names; a second import writes a second file. A file that cannot be written is
// named too, and the message is shown all the same.
TEST_F(TextImportTest, LongListsGoWholeToTheLogFolder)
{
    plat::FakeClock clock(plat::DateTime(2026, 3, 5, 10, 20, 30));
    std::string file;
    for (int n = 1; n <= 40; ++n)
        file += "01 " + std::to_string(100000 + n) + " Item       2.49\n";
    const std::string folder = m_f.Docs() + "/ZEV/Norvale/Log";
    ASSERT_TRUE(m_import.ImportLines(file, Layout(), 1));
    ASSERT_TRUE(m_import.ImportLines(file, Layout(), 1));
    ASSERT_EQ(2u, m_ui.MessageTexts().size());
    const char* const names[] = {"Import-260305-102030.txt", "Import-260305-102030-2.txt"};
    for (std::size_t k = 0; k < 2; ++k) {
        const std::string name = names[k];
        SCOPED_TRACE(name);
        const std::string text = m_ui.MessageTexts()[k];
        EXPECT_NE(std::string::npos, text.find("\r\n... and 10 more\r\n\r\nThe whole list is in \"" + folder +
                                               "/" + name + "\"."))
            << text;
        const std::string list = nvtest::ReadFile(folder + "/" + name);
        EXPECT_EQ(0u, list.find("These values were not imported")) << list;
        EXPECT_NE(std::string::npos, list.find("line 40, Price (Start 21, End 25): 2.49 (Price is written"))
            << list;
        EXPECT_EQ(41u, static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n')));
    }
    m_ui.Clear();
    plat::ArmFaultPoint(plat::kFaultFileWrite, 1, true);
    ASSERT_TRUE(m_import.ImportLines(file, Layout(), 1));
    plat::DisarmFaultPoint();
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_NE(std::string::npos, m_ui.MessageTexts()[0].find("The whole list could not be written to \"" +
                                                             folder + "/Import-260305-102030-3.txt\"."))
        << m_ui.MessageTexts()[0];
    EXPECT_EQ(40u, m_sheet.RowCount()); // the import is not undone
}

// The file in which fuzzing found a price stored as a lone "-": no price is stored changed; those
// that are no plain number with a point, or that would lose a decimal, are listed.
TEST_F(TextImportTest, SemicolonFilePricesAreWholeNumbers)
{
    const std::string path = m_f.Write("fuzzed.txt", "x;\t;7;K\xf6rte \xe1rv\xedzt\xfbr\xf5;.u;T;;04\n"
                                                     "x;x;8;Szilva; 3.999 ;F;;02;;;-5\n"
                                                     "x;x;9;Alnn;-0.25(T\n");
    ASSERT_TRUE(m_import.ImportTextLines(path));
    EXPECT_EQ((std::vector<int>{7, 8, 9}), RowPlus());
    EXPECT_EQ("", Field(0, 6));
    EXPECT_EQ("", Field(1, 6));
    EXPECT_EQ("", Field(2, 6));
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_EQ("These values were not imported, because their fields cannot hold them as written (the other "
              "values were):"
              "\r\nline 1, field 5 (Price): .u (not a number)"
              "\r\nline 2, field 5 (Price): 3.999 (more decimals than the 2 the field takes)"
              "\r\nline 2, field 11 (Sell-by date): -5 (the field takes 0 to 999999)"
              "\r\nline 3, field 5 (Price): -0.25(T (not a number)",
              ListedMessage(m_ui.MessageTexts()[0]));
}

TEST_F(TextImportTest, AutomaticImportFromTheSettings)
{
    EXPECT_EQ(0, m_import.GetTextFile()); // no paths: nothing
    EXPECT_EQ(0, m_sheet.IsModified());
    const std::string text = m_f.Write("auto.txt", "01 000101 Apples     0250\n");
    const std::string range = m_f.Path() + "/auto.prs";
    std::vector<TextFieldRange> layout;
    for (const ImportFieldEntry& e : m_import.FieldTable()) {
        TextFieldRange r{e.field, e.name, 0, 0, 0};
        for (const TextFieldRange& l : Layout())
            if (l.field == e.field)
                r = l;
        layout.push_back(r);
    }
    std::string error;
    ASSERT_TRUE(CRangeFile::Save(range, layout, &error));
    plat::Ini::WriteString(m_f.SettingsFile(), "PATH", "PLU_IMPORT", text);
    plat::Ini::WriteString(m_f.SettingsFile(), "PATH", "PLU_RANGE", range);
    EXPECT_EQ(1, m_import.GetTextFile());
    EXPECT_EQ((std::vector<int>{101}), RowPlus());
    EXPECT_EQ(1, m_sheet.IsModified());
}

} // namespace
