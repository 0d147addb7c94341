// The PLU transfer record as the editor fills and reads it: number and text conversions, the fixed
// rules of department, field 4 and line breaks, the field 100/107 rule, texts converted to the scale's
// code page and cut on a character boundary, and received records read within their bounds.
#include "common/plu/PluTransferRecord.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t At(const PLU_TRANSFER_RECORD& rec, std::size_t offset, std::size_t size)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&rec) + offset;
    uint32_t v = 0;
    for (std::size_t i = 0; i < size; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

std::string TextAt(const PLU_TRANSFER_RECORD& rec, std::size_t offset, std::size_t size)
{
    const auto* p = reinterpret_cast<const char*>(&rec) + offset;
    return std::string(p, strnlen(p, size));
}

struct NumberCase {
    const char* name;
    int field;
    const char* text;
    std::size_t offset;
    std::size_t size;
    uint32_t expected;
};

TEST(PluTransferRecordTest, NumberFieldsAreReadAsDecimalsAndStoredInTheirWidth)
{
    // Offsets written here from the record's layout, independently of the layout table.
    const NumberCase cases[] = {
        {"uint16 keeps its low 16 bits", 9, "70000", 310, 2, 4464},
        {"negative int32", 6, "-25", 443, 4, uint32_t(-25)},
        {"digits up to the first other character", 11, "12ab", 435, 4, 12},
        {"empty text is 0", 13, "", 453, 4, 0},
        {"leading blanks and a sign", 16, "  +77", 479, 4, 77},
        {"uint8", 102, "300", 5532, 1, 300 & 0xFF},
        {"field 4 below 1 is sent as 1", 4, "0", 6, 1, 1},
        {"empty field 4 is sent as 1", 4, "", 6, 1, 1},
        {"department is always 1", 1, "5", 0, 2, 1},
        {"the last field", 106, "123456", 5545, 4, 123456},
    };
    for (const NumberCase& c : cases) {
        PluRow row;
        row.Set(2, "42");
        row.Set(c.field, c.text);
        PLU_TRANSFER_RECORD rec;
        FillPluRecord(row, {}, rec);
        EXPECT_EQ(At(rec, c.offset, c.size), c.expected) << c.name;
        EXPECT_EQ(At(rec, 2, 4), 42u) << c.name;
    }
}

// With departments in use the record and the delete form carry the item's department, so that
// items of different departments with one PLU number stay apart on the scale.
TEST(PluTransferRecordTest, WithDepartmentsTheRecordCarriesTheItemsDepartment)
{
    struct Case {
        const char* name;
        bool departments;
        const char* field1;
        uint32_t expected;
    };
    const Case cases[] = {
        {"departments off", false, "3", 1},
        {"the code", true, "3", 3},
        {"the shown text of a lookup", true, "03. Fish", 3},
        {"empty", true, "", 1},
        {"beyond 16 bits", true, "70000", 1},
    };
    for (const Case& c : cases) {
        PluRow row;
        row.Set(1, c.field1);
        row.Set(2, "42");
        PluRecordOptions options;
        options.departments = c.departments;
        PLU_TRANSFER_RECORD rec;
        FillPluRecord(row, options, rec);
        EXPECT_EQ(At(rec, 0, 2), c.expected) << c.name;
        EXPECT_EQ(RecordDepartment(row, options), static_cast<int>(c.expected)) << c.name;
    }
    PLU_TRANSFER_RECORD rec;
    FillPluDeleteRecord(42, rec, 3);
    EXPECT_EQ(At(rec, 0, 2), 3u);
    EXPECT_EQ(At(rec, 2, 4), 42u);
}

TEST(PluTransferRecordTest, LineBreaksOfTheThreeTextFieldsAreSentAsLf)
{
    PluRow row;
    row.Set(99, "A\r\nB");
    row.Set(30, "x\r\ny");
    row.Set(10, "p\r\nq"); // other texts go as they are
    PLU_TRANSFER_RECORD rec;
    FillPluRecord(row, {}, rec);
    EXPECT_EQ(TextAt(rec, 693, 4097), "A\nB");
    EXPECT_EQ(At(rec, 691, 2), 3u);
    EXPECT_EQ(TextAt(rec, 108, 101), "x\ny");
    EXPECT_EQ(TextAt(rec, 7, 101), "p\r\nq");
}

TEST(PluTransferRecordTest, Offset420CarriesField107OnlyUnderItsRule)
{
    struct Case {
        const char* country;
        int major, minor;
        uint32_t expected;
    } cases[] = {
        {"IN", 10, 43, 107}, {"IN", 11, 5, 100}, {"UN", 10, 43, 100}, {"IN", 0, 0, 100}, {"IN", 12, 50, 107}};
    for (const Case& c : cases) {
        PluRow row;
        row.Set(100, "100");
        row.Set(107, "107");
        PluRecordOptions o;
        o.country = c.country;
        o.versionMajor = c.major;
        o.versionMinor = c.minor;
        PLU_TRANSFER_RECORD rec;
        FillPluRecord(row, o, rec);
        EXPECT_EQ(At(rec, 420, 4), c.expected) << c.country << " " << c.major << "." << c.minor;
    }
}

TEST(PluTransferRecordTest, TextsAreConvertedAndCutOnACharacterBoundaryInsideTheirField)
{
    // 51 Hangul syllables: 102 bytes in code page 949, more than the 100 that fit.
    std::string korean;
    for (int i = 0; i < 51; ++i)
        korean += "\xea\xb0\x80"; // U+AC00
    PluRow row;
    row.Set(10, korean);
    row.Set(30, std::string(500, 'x'));
    row.Set(3, "ABCDEFGHIJKLMNOP");
    PluRecordOptions o;
    o.codePage = 949;
    PLU_TRANSFER_RECORD rec;
    std::memset(&rec, 0xAB, sizeof rec);
    FillPluRecord(row, o, rec);
    const std::string name = TextAt(rec, 7, 101);
    EXPECT_EQ(name.size(), 100u);
    EXPECT_EQ(plat::CodePageToUtf8(name, 949), korean.substr(0, 50 * 3));
    EXPECT_EQ(At(rec, 107, 1), 0u) << "the field keeps its NUL";
    EXPECT_EQ(TextAt(rec, 108, 101), std::string(100, 'x'));
    EXPECT_EQ(At(rec, 209, 1), 0u) << "nothing runs into the next field";
    EXPECT_EQ(TextAt(rec, 424, 11), "ABCDEFGHIJ");
    EXPECT_EQ(At(rec, 471, 2), 0u) << "reserved bytes are zero";
    EXPECT_EQ(At(rec, 523, 4), 0u);
}

// A record for a PX300 carries each text cut to the bytes the PX300 keeps (the name 40), at a whole
// character: the scale never holds half a character. Other models keep the record's sizes.
TEST(PluTransferRecordTest, TextsAreCutToWhatTheTargetModelKeepsAtAWholeCharacter)
{
    std::string hangul20, cyrillic41;
    for (int i = 0; i < 20; ++i)
        hangul20 += "\xED\x95\x9C"; // U+D55C, two bytes in 949
    for (int i = 0; i < 41; ++i)
        cyrillic41 += "\xD0\x96"; // U+0416, one byte in 1251
    const struct {
        const char* name;
        std::string text;
        int codePage, model;
        std::size_t bytes; // the name's bytes in the record
        std::string kept;  // what they read back as
    } cases[] = {
        {"KR: A and 20 syllables to a PX300", "A" + hangul20, 949, 300, 39, "A" + hangul20.substr(0, 19 * 3)},
        {"KR: A and 20 syllables to another model", "A" + hangul20, 949, 0, 41, "A" + hangul20},
        {"RU: 41 letters to a PX300", cyrillic41, 1251, 300, 40, cyrillic41.substr(0, 80)},
        {"ASCII: 41 letters to a PX300", std::string(41, 'a'), 1252, 300, 40, std::string(40, 'a')},
    };
    for (const auto& c : cases) {
        PluRow row;
        row.Set(10, c.text);
        PluRecordOptions o;
        o.codePage = c.codePage;
        o.targetModel = c.model;
        PLU_TRANSFER_RECORD rec;
        FillPluRecord(row, o, rec);
        const std::string name = TextAt(rec, 7, 101);
        EXPECT_EQ(name.size(), c.bytes) << c.name;
        EXPECT_EQ(plat::CodePageToUtf8(name, c.codePage), c.kept) << c.name;
    }
}

TEST(PluTransferRecordTest, TheDeleteFormCarriesOnlyTheKey)
{
    PLU_TRANSFER_RECORD rec;
    std::memset(&rec, 0xCD, sizeof rec);
    FillPluDeleteRecord(300, rec);
    EXPECT_EQ(At(rec, 0, 2), 1u);
    EXPECT_EQ(At(rec, 2, 4), 300u);
    const auto* p = reinterpret_cast<const uint8_t*>(&rec);
    for (std::size_t i = 6; i < sizeof rec; ++i)
        ASSERT_EQ(p[i], 0) << i;
}

TEST(PluTransferRecordTest, AReceivedRecordComesBackIntoItsFieldSlots)
{
    PluRow row;
    row.Set(2, "77");
    row.Set(6, "-1250");
    row.Set(10, "Äpfel");
    row.Set(99, "one\r\ntwo");
    row.Set(9, "65535");
    row.Set(100, "9");
    PLU_TRANSFER_RECORD rec;
    FillPluRecord(row, {}, rec);
    ReceivedFieldSlots slots;
    ASSERT_TRUE(ReadReceivedPluRecord(&rec, sizeof rec, {}, slots));
    EXPECT_EQ(slots[1].text, "1");
    EXPECT_EQ(slots[2].text, "77");
    EXPECT_EQ(slots[6].text, "-1250");
    EXPECT_EQ(slots[9].text, "65535");
    EXPECT_EQ(slots[10].text, "Äpfel");
    EXPECT_EQ(slots[99].text, "one\ntwo");
    EXPECT_EQ(slots[100].text, "9");
    EXPECT_FALSE(slots[7].present) << "field 7 is never carried";
    int carried = 0;
    for (const ReceivedFieldSlot& s : slots)
        carried += s.present ? 1 : 0;
    EXPECT_EQ(carried, 72);

    PluRecordOptions in;
    in.country = "IN";
    in.versionMajor = 10;
    in.versionMinor = 43;
    ASSERT_TRUE(ReadReceivedPluRecord(&rec, sizeof rec, in, slots));
    EXPECT_EQ(slots[107].text, "9");
    EXPECT_TRUE(slots[100].present);
    EXPECT_EQ(slots[100].text, "");
}

TEST(PluTransferRecordTest, ReceivedRecordsAreReadWithinTheirBounds)
{
    std::vector<uint8_t> bytes(PLU_TRANSFER_RECORD_SIZE, 'Z'); // no NUL anywhere
    ReceivedFieldSlots slots;
    EXPECT_FALSE(ReadReceivedPluRecord(bytes.data(), bytes.size() - 1, {}, slots));
    ASSERT_TRUE(ReadReceivedPluRecord(bytes.data(), bytes.size(), {}, slots));
    EXPECT_EQ(slots[10].text, std::string(101, 'Z'));
    EXPECT_EQ(slots[99].text.size(), 4097u);
    EXPECT_EQ(slots[101].text.size(), 220u);
    int dept = 0;
    int32_t plu = 0;
    EXPECT_FALSE(ReadRecordKey(bytes.data(), 5, dept, plu));
    EXPECT_EQ(ReadRecordText(bytes.data(), 10), "ZZZ");
    EXPECT_EQ(ReadRecordText(bytes.data(), 7), "");
}

// A record from a PX300 carries only the fields of the scale's item frame (the interpreter leaves the
// other bytes zero): only those are present; fields 103 to 106 travel from firmware 10.32 on. A
// record from a scale of another model carries every field.
TEST(PluTransferRecordTest, ARecordFromAPx300CarriesTheFieldsOfItsItemFrameOnly)
{
    std::vector<uint8_t> bytes(PLU_TRANSFER_RECORD_SIZE, '1');
    struct Case {
        int model, major, minor;
        std::vector<int> present, absent;
    };
    const Case cases[] = {
        {300, 10, 20, {1, 2, 4, 10, 30, 6, 9, 80, 81, 55, 5, 100, 11, 14}, {35, 49, 3, 103, 104, 105, 106}},
        {300, 10, 32, {2, 10, 6, 103, 104, 105, 106}, {35, 49, 3}},
        {0, 0, 0, {2, 10, 6, 35, 49, 3, 103}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model * 10000 + c.major * 100 + c.minor);
        PluRecordOptions o;
        o.deviceModel = c.model;
        o.deviceMajor = c.major;
        o.deviceMinor = c.minor;
        ReceivedFieldSlots slots;
        ASSERT_TRUE(ReadReceivedPluRecord(bytes.data(), bytes.size(), o, slots));
        for (int f : c.present)
            EXPECT_TRUE(slots[static_cast<std::size_t>(f)].present) << "field " << f;
        for (int f : c.absent)
            EXPECT_FALSE(slots[static_cast<std::size_t>(f)].present) << "field " << f;
    }
}

} // namespace
