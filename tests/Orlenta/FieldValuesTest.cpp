// Lookups and value conversions of the item fields: lookup text <-> stored value, value kinds,
// prices with decimals, dates in the display format, line breaks, and the cell editor's conversion.
#include "Orlenta/items/FieldValues.h"
#include "Orlenta/items/EditFormat.h"
#include "Orlenta/items/Lookup.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "platform/FakeUi.h"
#include "tests/Orlenta/OrlentaTestSupport.h"

#include <gtest/gtest.h>

using namespace orltest;

namespace {

// SetUp only writes the database and the default settings; the sheet reads them in Start. A test
// that needs another country, date order or caption option writes its file first and then calls
// Start itself.
class FieldValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeItemDatabase(m_f.DataFolder() + "/MAINDATA.MDB", SmallStructure());
        m_f.WriteSettings("[STARTUP]\nCOUNTRY=UN\n[PATH]\nPLU=\\Data\\MAINDATA.MDB\n[SCALE]\nPrice Length=5\n"
                          "Price Decimal Point=2\nWeight Decimal Point=3\nDATEFORMAT=DD-MM-YY\n");
    }
    // The root path and the field definitions are set before Initialize, which opens the database.
    // The definitions are the same SmallStructure that the database was generated from, so columns
    // and fields agree. A failed ASSERT_TRUE leaves only this method, not the calling test.
    void Start()
    {
        SheetHostInfo info;
        info.rootPath = m_f.Prog();
        m_sheet.SetHostInfo(info);
        m_sheet.SetFieldDefs(SmallStructure());
        m_sheet.Initialize();
        ASSERT_TRUE(m_sheet.IsDatabaseOpen());
    }

    // Members are destroyed in reverse order, so the sheet goes first, while its folders and the
    // fake UI still exist.
    Folders m_f;
    plat::ScopedFakeUi m_ui;
    COrlentasheet m_sheet;
};

struct LookupCase {
    const char* name;
    int field;
    const char* code;  // stored
    const char* shown; // FormatLookupText of the code
    const char* back;  // ToStoredValue of the shown text
};

// Each row goes from code to text and back. The way back needs the whole text to be a known entry:
// "03. Fish" gives "3", but "12. <UNDEFINE>" was made up for a missing department and comes back
// unchanged. Code 0 has a real entry, so its "00. <UNDEFINE>" does return "0".
TEST_F(FieldValuesTest, LookupTextsAndStoredValues)
{
    Start();
    // clang-format off
    const LookupCase cases[] = {
        {"department with a record",     1,  "3",  "03. Fish",               "3"},
        {"trailing blanks cut",          1,  "1",  "01. Meat",               "1"},
        {"department without a record",  1,  "12", "12. <UNDEFINE>",         "12. <UNDEFINE>"},
        {"code 0 is the undefined entry",1,  "0",  "00. <UNDEFINE>",         "0"},
        {"same table for field 61",      61, "4",  "04. Cheese",             "4"},
        {"group",                        9,  "2",  "02. Pork",               "2"},
        {"group code without a record",  9,  "7",  "7. <UNDEFINE>",          "7. <UNDEFINE>"},
        {"PLU type",                     4,  "2",  "2. Count",               "2"},
        {"PLU type 0 counts as 1",       4,  "0",  "1. Weight",              "1"},
        {"unit in kg",                   5,  "2",  "2. 100 g",               "2"},
        {"tax rate",                     8,  "2",  "2. Type0, Rate700",      "2"},
        {"tare uses a comma",            12, "1",  "01, Paper",              "1"},
        {"ingredient keeps its breaks",  25, "3",  "0003. Flour, water\r\nsalt", "3"},
        {"origin",                       55, "5",  "005. Norway",            "5"},
        {"font size caption",            40, "3",  "3. x1.5",                "3"},
        {"date state 76",                76, "0",  "0. Nothing",             "0"},
        {"date state 77",                77, "0",  "0. Scale",               "0"},
        {"trace flag",                   51, "1",  "1. Use",                 "1"},
        {"field 7 has no lookup",        7,  "4",  "4. <UNDEFINE>",          "4. <UNDEFINE>"},
        {"empty code",                   1,  "",   "UNDEFINE",               "0"},
    };
    // clang-format on
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = m_sheet.FormatLookupText("", c.code, 0, c.field);
        EXPECT_EQ(shown, c.shown);
        // Converts the text just produced, not the expected one, so this checks the real round
        // trip.
        EXPECT_EQ(m_sheet.ToStoredValue(shown, 0, c.field), c.back);
    }
    EXPECT_EQ(m_sheet.ToStoredValue("", 0, 1), "0");
    EXPECT_EQ(m_sheet.ToStoredValue("UNDEFINE", 0, 1), "0");
    // Field 0 answers "UNDEFINE" in both directions, whereas field 1 turns an empty or "UNDEFINE"
    // text into "0".
    EXPECT_EQ(m_sheet.FormatLookupText("", "", 0, 0), "UNDEFINE");
    EXPECT_EQ(m_sheet.ToStoredValue("x", 0, 0), "UNDEFINE");
}

// A lookup that inserts a missing key, as operator[] of std::map does, would return the right text
// here and still grow the list of choices. Comparing the count before and after catches that.
TEST_F(FieldValuesTest, LookingUpATextThatIsNoKeyAddsNothing)
{
    Start();
    const int before = m_sheet.GetLookupCount(0, 1);
    EXPECT_EQ(before, 4); // the undefined entry and three departments
    EXPECT_EQ(m_sheet.ToStoredValue("99. Nowhere", 0, 1), "99. Nowhere");
    EXPECT_EQ(m_sheet.ToStoredValue("junk", 0, 62), "junk");
    EXPECT_EQ(m_sheet.GetLookupCount(0, 1), before);
    EXPECT_EQ(m_sheet.GetLookupCount(0, 10), 0); // a text field has none
}

TEST_F(FieldValuesTest, KoreaTakesTheGradesForTheGroup)
{
    // Replaces the country that SetUp wrote, so it has to precede Start. Code 2, which is "02.
    // Pork" in the default setup, has no entry among the grades and becomes undefined.
    m_f.WriteSettings("[STARTUP]\nCOUNTRY=KR\n[PATH]\nPLU=\\Data\\MAINDATA.MDB\n");
    Start();
    EXPECT_EQ(m_sheet.FormatLookupText("", "1", 0, 9), "01. A grade");
    EXPECT_EQ(m_sheet.FormatLookupText("", "2", 0, 9), "2. <UNDEFINE>");
}

// With the option off, the code and the text passed in no longer matter: type 2 is shown and
// stored as a bare "1", not as "2. Count" or "1. Weight".
TEST_F(FieldValuesTest, PluTypeUseOffStoresOne)
{
    m_f.WriteCaptions("[PLU_PROPERTY]\nPLU_PTYPE_ENABLE=N\n");
    Start();
    EXPECT_EQ(m_sheet.FormatLookupText("", "2", 0, 4), "1");
    EXPECT_EQ(m_sheet.ToStoredValue("2. Count", 0, 4), "1");
}

// Decimals and maximum come from the settings for some kinds: a Price Length of 5 gives five
// nines, 99999, with the 2 decimals set for prices. Lookup, plain and picture fields report 0 for
// both.
TEST_F(FieldValuesTest, ValueKindsByFieldNumber)
{
    Start();
    struct Kind {
        int field, kind, decimals, maximum;
    };
    // Price Length 5, Price Decimal Point 2, Weight Decimal Point 3; definitions of SmallStructure.
    const Kind kinds[] = {
        {0, kKindNone, 0, 0},
        {1, kKindLookup, 0, 0},
        {2, kKindNumber, 0, 999999},
        {6, kKindPrice, 2, 99999},
        {21, kKindPrice, 2, 99999},
        {13, kKindWeight, 3, 99999},
        {16, kKindNumber, 0, 999999},
        {23, kKindFixed2, 2, 9999},
        {25, kKindLookup, 0, 0},
        {101, kKindPicture, 0, 0},
        {103, kKindWeightOrCount, 3, 999999},
        {10, kKindPlain, 0, 0},
        {44, kKindLookup, 0, 0},
        {30, kKindPlain, 0, 0},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.field);
        // No row expects -1, so a call that leaves an output unset fails the checks below.
        int decimals = -1, maximum = -1;
        EXPECT_EQ(m_sheet.GetFieldFormat(k.field, decimals, maximum), k.kind);
        EXPECT_EQ(decimals, k.decimals);
        EXPECT_EQ(maximum, k.maximum);
    }
}

TEST_F(FieldValuesTest, NumericEntryOptionMakesIngredientANumber)
{
    // The blanks around Y are deliberate: the option must still count as on.
    m_f.WriteCaptions("[PLU_MAIN]\nMAINP25_EDIT= Y \n");
    Start();
    int decimals = 0, maximum = 0;
    EXPECT_EQ(m_sheet.GetFieldFormat(25, decimals, maximum), kKindNumber);
    EXPECT_EQ(m_sheet.FormatLookupText("", "3", 0, 25), "0003. Flour, water\r\nsalt"); // the lookup stays
}

TEST_F(FieldValuesTest, PricesWithDecimals)
{
    Start();
    struct Case {
        int field;
        const char* value;
        int direction;
        const char* expected;
    };
    // Direction 0 inserts the decimal point, padding with zeros: with 2 decimals "5" becomes
    // "0.05" and an empty value "0.00". Direction 2 takes it out again, "12.34" to "1234", and
    // direction 1 leaves that text alone. A number above the field's maximum becomes "0" instead
    // of being cut to the limit: 100000 exceeds 99999. Plain fields pass through.
    const Case cases[] = {
        {6, "1234", 0, "12.34"}, {6, "5", 0, "0.05"},    {6, "", 0, "0.00"},       {6, "100000", 0, "0"},
        {6, "12.34", 2, "1234"}, {6, "", 2, "0"},        {6, "12.34", 1, "12.34"}, {13, "5", 0, "0.005"},
        {2, "42", 0, "42"},      {2, "1000000", 0, "0"}, {10, "abc", 0, "abc"},    {23, "150", 0, "1.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " dir " + std::to_string(c.direction));
        EXPECT_EQ(m_sheet.FormatFieldValue(c.field, c.value, c.direction), c.expected);
    }
    // Kind 9 follows the PLU type: a weight, or a count of at most 999999.
    EXPECT_EQ(m_sheet.FormatFieldValueEx(103, 1, "1500", 0), "1.500");
    EXPECT_EQ(m_sheet.FormatFieldValueEx(103, 2, "1500", 0), "1500");
    EXPECT_EQ(m_sheet.FormatFieldValueEx(103, 2, "1000000", 0), "0");
    // A PLU type other than 1 or 2 leaves the value as it is. So does a field of another kind,
    // such as 6, although FormatFieldValue would give it a decimal point.
    EXPECT_EQ(m_sheet.FormatFieldValueEx(103, 3, "77", 0), "77");
    EXPECT_EQ(m_sheet.FormatFieldValueEx(6, 1, "77", 0), "77");
}

// Stored dates run year, month, day, so 241231 is shown as 311224. The dashes of the setting are
// dropped from DateFormat and from the shown value. "0" and a text of four digits are not
// rearranged.
TEST_F(FieldValuesTest, DatesInTheDisplayFormat)
{
    Start();
    EXPECT_EQ(m_sheet.DateFormat(), "DDMMYY");
    EXPECT_EQ(m_sheet.DateToDisplay("241231"), "311224");
    EXPECT_EQ(m_sheet.FormatDateField("311224"), "241231");
    EXPECT_EQ(m_sheet.DateToDisplay("50102"), "020105"); // read as a number, written with 6 digits
    EXPECT_EQ(m_sheet.DateToDisplay("0"), "0");
    EXPECT_EQ(m_sheet.FormatDateField("1234"), "1234");
}

TEST_F(FieldValuesTest, DatesInAnotherOrder)
{
    m_f.WriteSettings("[PATH]\nPLU=\\Data\\MAINDATA.MDB\n[SCALE]\nDATEFORMAT=MM-DD-YY\n");
    Start();
    EXPECT_EQ(m_sheet.DateToDisplay("241231"), "123124");
    EXPECT_EQ(m_sheet.FormatDateField("123124"), "241231");
}

// Both "\r\n" and a lone "\n" become one marker, and decoding always writes "\r\n". A text with
// lone "\n" therefore does not come back identical. Two breaks in a row give two markers, which
// keeps the empty line.
TEST(FieldTextTest, LineBreaks)
{
    EXPECT_EQ(EncodeLineBreaks("A\r\nB\nC"), "A&CR&B&CR&C");
    EXPECT_EQ(DecodeLineBreaks("A&CR&B&CR&C"), "A\r\nB\r\nC");
    EXPECT_EQ(DecodeLineBreaks(EncodeLineBreaks("x\r\n\r\ny")), "x\r\n\r\ny");
    EXPECT_EQ(EncodeLineBreaks("no break"), "no break");
}

TEST(FieldTextTest, TurkishBytesAndIntegerLists)
{
    const std::pair<int, int> bytes[] = {{0, 32},     {255, 32},   {0x80, 199}, {0x81, 252}, {0x87, 231},
                                         {0x8D, 253}, {0x94, 246}, {0x98, 221}, {0x99, 214}, {0x9A, 220},
                                         {0x9E, 222}, {0x9F, 254}, {0xA6, 208}, {0xA7, 240}, {'A', 'A'}};
    for (auto [in, out] : bytes)
        EXPECT_EQ(OemTurkishToAnsi(static_cast<unsigned char>(in)), out) << in;
    std::vector<int> numbers;
    // Five pieces lie between the separators, yet four numbers result: the empty piece and "x"
    // together yield a single 0.
    EXPECT_EQ(SplitIntegers("1,22;3,,x", ",;", numbers), 4);
    EXPECT_EQ(numbers, (std::vector<int>{1, 22, 3, 0}));
}

// Here direction 1 is the way back to the stored form, and a refused value gives an empty text,
// not "0". The limit applies to the number before the point is placed: 12345 is refused against
// 9999 even though it would read 123.45. A text longer than maxLength is refused, not shortened,
// as are a date of four digits and the type 9.
TEST(EditFormatTest, CellEditorConversions)
{
    using orlenta::FormatEditValue;
    struct Case {
        const char* text;
        const char* mask;
        int type, maxLength;
        float minimum, maximum;
        int decimals, direction;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {"1234",     "",         3, 0, 0, 9999,   2, 0, "12.34"},
        {"5",        "",         3, 0, 0, 9999,   3, 0, "0.005"},
        {"12",       "",         3, 0, 0, 9999,   0, 0, "12"},
        {"12345",    "",         3, 0, 0, 9999,   2, 0, ""},
        {"12.34",    "",         3, 0, 0, 9999,   2, 1, "1234"},
        {"7",        "",         5, 0, 0, 10,     0, 0, "7"},
        {"11",       "",         5, 0, 0, 10,     0, 1, ""},
        {"abc",      "",         1, 3, 0, 0,      0, 0, "abc"},
        {"abcd",     "",         1, 3, 0, 0,      0, 0, ""},
        {"241231",   "DD-MM-YY", 6, 0, 0, 0,      0, 0, "31-12-24"},
        {"31-12-24", "DD-MM-YY", 6, 0, 0, 0,      0, 1, "241231"},
        {"2412",     "DD-MM-YY", 6, 0, 0, 0,      0, 0, ""},
        {"123456",   "",         7, 0, 0, 0,      0, 0, "12:34:56"},
        {"12:34:56", "",         7, 0, 0, 0,      0, 1, "123456"},
        {"1",        "",         9, 0, 0, 9,      0, 0, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type));
        EXPECT_EQ(FormatEditValue(c.text, c.mask, c.type, c.maxLength, c.minimum, c.maximum, c.decimals,
                                  c.direction),
                  c.expected);
    }
}

// Several keys may share a code, but a key has one code. Once "01. A" moves from code 1 to 2,
// KeyOf("1") must fall to "01. B", so no stale link to the moved key may remain. Three calls of
// Add leave two entries, since the repeated key is replaced.
TEST(LookupTest, ALaterCodeForAKeyAndTheFirstKeyOfACode)
{
    CLookup lookup;
    lookup.Add("01. A", "1");
    lookup.Add("01. B", "1");
    EXPECT_EQ(*lookup.KeyOf("1"), "01. A");
    lookup.Add("01. A", "2"); // the key takes the later code
    EXPECT_EQ(*lookup.CodeOf("01. A"), "2");
    EXPECT_EQ(*lookup.KeyOf("1"), "01. B");
    EXPECT_EQ(*lookup.KeyOf("2"), "01. A");
    EXPECT_EQ(lookup.Count(), 2u);
    // A missing key gives a null pointer, so callers have to test before dereferencing. The count
    // is checked again to show that asking added nothing.
    EXPECT_EQ(lookup.CodeOf("nothing"), nullptr);
    EXPECT_EQ(lookup.Count(), 2u);
}

} // namespace
