// The five definition tables: record layouts, first id wins, latest name wins, kind lists,
// headers, Clear, and short records that must never be read past their tokens.
#include "common/scheduler/SchedulerTable.h"

#include <gtest/gtest.h>

namespace {

// SchedAtoi skips leading blanks, takes a sign and digits, and stops at the first other character.
// Without digits it gives 0, and values outside 32 bits are held at the nearest limit instead of
// wrapping.
TEST(Tables, AtoiOfTokens)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    // The LL suffix is there because the minus applies to 2147483648, which does not fit a 32-bit
    // int. The resulting constant does fit int32_t, so brace initialisation accepts it.
    const Case cases[] = {{"12abc", 12},
                          {"abc", 0},
                          {"", 0},
                          {"-7", -7},
                          {"  +5", 5},
                          {"99999999999", 2147483647},
                          {"-99999999999", -2147483648LL}};
    for (const Case& c : cases)
        EXPECT_EQ(SchedAtoi(c.text), c.value) << c.text;
}

// Records are keyed by id and keep the first arrival, while the name map is keyed by name and
// follows the latest newly stored record. The two can therefore disagree about a name that is used
// twice.
TEST(Tables, FirstRecordOfAnIdWinsAndLatestNameWins)
{
    CSchedulerString captions;
    EXPECT_EQ(captions.ParseRecord({"DC", "VC", "110001", "0", "0", "A", "first", "erste"}), 1);
    EXPECT_EQ(captions.ParseRecord({"DC", "VC", "110001", "0", "0", "B", "second", "zweite"}), 0);
    EXPECT_EQ(captions.ParseRecord({"DC", "VC", "110002", "0", "0", "A", "other", "andere"}), 1);
    EXPECT_EQ(captions.Get(110001)->text, "first");
    EXPECT_EQ(captions.Get(110001)->name, "A");
    int32_t id = 0;
    EXPECT_TRUE(captions.FindName("A", id));
    // "A" first led to 110001 and moved to 110002 when that record came in, although record 110001
    // still carries the name.
    EXPECT_EQ(id, 110002);
    EXPECT_FALSE(captions.FindName("B", id)); // the repeated record did not touch the name map

    CSchedulerControl controls;
    EXPECT_EQ(controls.ParseRecord({"CT", "EV", "505001", "0", "1", "E1"}), 1);
    // Controls treat a repeat differently from captions: the stored record stays as it was, but
    // the id is listed again and the result is 2, equal to the new list length.
    EXPECT_EQ(controls.ParseRecord({"CT", "EV", "505001", "0", "2", "E2"}), 2);
    EXPECT_EQ(controls.Find(505001)->fourth, 1);
    EXPECT_EQ(controls.GetList(CSchedulerControl::EV), (std::vector<int32_t>{505001, 505001}));
}

TEST(Tables, TagsAndHeaders)
{
    CSchedulerDefine defines;
    // An empty record, a foreign table tag and an unknown kind under a known tag are all refused
    // with 0.
    EXPECT_EQ(defines.ParseRecord({}), 0);
    EXPECT_EQ(defines.ParseRecord({"XX", "L1", "401001"}), 0);
    EXPECT_EQ(defines.ParseRecord({"CM", "XX", "1"}), 0);
    // Header fields follow token order from the third token on: id 3, first 4, fourth 5, fifth 1,
    // sixth 2, then text and name.
    EXPECT_EQ(defines.ParseRecord({"CM", "VR", "3", "4", "5", "1", "2", "text", "name"}), 1);
    EXPECT_EQ(defines.GetHeader().id, 3);
    EXPECT_EQ(defines.GetHeader().first, 4);
    EXPECT_EQ(defines.GetHeader().fourth, 5);
    EXPECT_EQ(defines.GetHeader().fifth, 1);
    EXPECT_EQ(defines.GetHeader().sixth, 2);
    EXPECT_EQ(defines.GetHeader().text, "text");
    EXPECT_EQ(defines.GetHeader().name, "name");
    EXPECT_EQ(defines.ParseRecord({"CM", "VR", "9", "0", "0", "3", "4"}), 1); // a second header replaces
    EXPECT_EQ(defines.GetHeader().fifth, 3);
    // The second header has no text or name tokens. The whole header is replaced, so the earlier
    // name does not survive.
    EXPECT_EQ(defines.GetHeader().name, "");
    EXPECT_EQ(defines.Clear(), 1);
    EXPECT_EQ(defines.GetHeader().fifth, 0);
    // Clearing a table that is already empty still reports 1.
    EXPECT_EQ(defines.Clear(), 1);
}

TEST(Tables, CodeKinds)
{
    CSchedulerCode codes;
    EXPECT_EQ(codes.ParseRecord({"CD", "CC", "230001", "1", "241125", "CD_CC_A"}), 1);
    // The result 2 counts the list entry only; the checks below show that the first name and the
    // value 241125 stay.
    EXPECT_EQ(codes.ParseRecord({"CD", "CC", "230001", "0", "0", "CD_CC_B"}), 2);
    // An FT code returns 0 like the unknown kind after it, but it is stored and can be found by
    // name. It is just in no kind list, so 0 does not prove that a code was rejected.
    EXPECT_EQ(codes.ParseRecord({"CD", "FT", "230002", "0", "0", "CD_FT"}), 0);
    EXPECT_EQ(codes.ParseRecord({"CD", "XX", "230003", "0", "0", "CD_XX"}), 0);
    EXPECT_EQ(codes.ParseRecord({"CD", "VC", "204009", "0", "0", "CD_VC", "S", "20", "8", "9", "3", "11",
                                 "t12", "t13", "abc"}),
              1);
    EXPECT_EQ(codes.Find(230001)->name, "CD_CC_A");
    EXPECT_EQ(codes.Find(230001)->fourth, 241125);
    int32_t id = 0;
    EXPECT_TRUE(codes.FindName("CD_FT", id));
    EXPECT_EQ(id, 230002);
    EXPECT_EQ(codes.Find(230003), nullptr);
    for (std::size_t l = 0; l < CSchedulerCode::ListCount; ++l)
        for (int32_t listed : codes.GetList(l))
            EXPECT_NE(listed, 230002);
    // Find returns the base record, and the cast is valid only because 204009 was parsed as kind
    // VC. Several values equal their token position counted from 0, such as 8, 9, 11 and t12,
    // which shows where each field is read.
    const auto* vc = static_cast<const _fielditem*>(codes.Find(204009));
    EXPECT_EQ(vc->format.typeLetter, "S");
    EXPECT_EQ(vc->format.width, 20);
    EXPECT_EQ(vc->format.number6, 8);
    EXPECT_EQ(vc->format.number7, 9);
    EXPECT_EQ(vc->format.defaultNumber, 3);
    EXPECT_EQ(vc->format.number5, 11);
    EXPECT_EQ(vc->format.text2, "t12");
    EXPECT_EQ(vc->format.text4, "t13");
    EXPECT_EQ(vc->format.defaultText, "abc");
}

// File order and member order differ for several kinds, so the sample values are chosen to reveal
// the slot they must land in.
TEST(Tables, ControlLayouts)
{
    CSchedulerControl c;
    c.ParseRecord({"CT", "MN", "501001", "1", "110010", "2", "11", "1", "5", "MN"});
    // The last digit of 41 to 46 gives the place in the array. The file has 43 before 42 and puts
    // 46 ahead of 44 and 45, after the name; t3 likewise precedes t2.
    c.ParseRecord(
        {"CT", "TB", "502001", "1", "41", "43", "42", "7", "TB", "46", "44", "45", "t1", "t3", "t2", "t4"});
    // Here 51 to 58 mark places one to eight: 53 comes before 52, and 54 and 55 come after 58.
    // Text "c" is written before "b".
    c.ParseRecord({"CT", "TR", "503001", "1", "51", "53", "52", "8", "TR", "56", "57", "58", "54", "55", "a",
                   "c", "b", "d", "e"});
    c.ParseRecord({"CT", "DT", "504001", "1", "61", "62", "63", "64", "65", "66", "DT"});
    const auto* mn = static_cast<const _control_mn*>(c.Find(501001));
    EXPECT_EQ(mn->number, (std::array<int32_t, 4>{110010, 11, 2, 1}));
    EXPECT_EQ(mn->second, 5);
    const auto* tb = static_cast<const _control_tb*>(c.Find(502001));
    EXPECT_EQ(tb->number, (std::array<int32_t, 6>{41, 42, 43, 44, 45, 46}));
    EXPECT_EQ(tb->text, (std::array<std::string, 4>{"t1", "t2", "t3", "t4"}));
    EXPECT_EQ(tb->second, 7);
    const auto* tr = static_cast<const _control_tr*>(c.Find(503001));
    EXPECT_EQ(tr->number, (std::array<int32_t, 8>{51, 52, 53, 54, 55, 56, 57, 58}));
    EXPECT_EQ(tr->text, (std::array<std::string, 5>{"a", "b", "c", "d", "e"}));
    const auto* dt = static_cast<const _control_dt*>(c.Find(504001));
    EXPECT_EQ(dt->number, (std::array<int32_t, 6>{61, 62, 63, 64, 65, 66}));
    // A DT control has six numbers in plain order and no token for second, which stays 0.
    EXPECT_EQ(dt->second, 0);
    EXPECT_EQ(dt->name, "DT");
    EXPECT_EQ(c.ParseRecord({"CT", "XX", "509001", "0", "0", "X"}), 0);
}

TEST(Tables, SeparatorsAreStoredOnceAndListedEveryTime)
{
    CSchedulerControl c;
    for (int i = 0; i < 3; ++i) {
        c.ParseRecord(
            {"CT", "MN", std::to_string(501001 + i), "0", "1", "2", "0", "0", "0", "M" + std::to_string(i)});
        // Separators share id 0, so the first-id rule keeps a single record for all three: three
        // items plus one make 4. The list still needs every occurrence to hold their places
        // between the items.
        c.ParseRecord({"CT", "MN", "0", "0", "0", "0", "0", "0", "0", "SEP"});
    }
    EXPECT_EQ(c.GetRecordCount(), 4u);
    EXPECT_EQ(c.GetList(CSchedulerControl::MN), (std::vector<int32_t>{501001, 0, 501002, 0, 501003, 0}));
}

TEST(Tables, DefineLayouts)
{
    CSchedulerDefine d;
    // After the name come groups of four tokens. The first of each goes to array1 and the second
    // to array2, so eight tokens give a count of 2.
    EXPECT_EQ(d.ParseRecord({"DT", "FF", "415002", "0", "0", "FF", "414001", "241051", "0", "0", "414002",
                             "241053", "0", "0"}),
              1);
    const auto* ff = static_cast<const _define_ff*>(d.Find(415002));
    EXPECT_EQ(ff->count, 2);
    EXPECT_EQ(ff->array1, (std::vector<int32_t>{414001, 414002}));
    EXPECT_EQ(ff->array2, (std::vector<int32_t>{241051, 241053}));

    // LA pairs start after the name: 1 with 10, then 2 with 20. The numbers 5 and 6 ahead of the
    // name belong to the record itself.
    d.ParseRecord({"DT", "LA", "417001", "0", "0", "5", "6", "LA", "1", "10", "2", "20"});
    const auto* la = static_cast<const _define_la*>(d.Find(417001));
    ASSERT_EQ(la->formats.size(), 2u);
    EXPECT_EQ(la->formats[1].number1, 2);
    EXPECT_EQ(la->formats[1].number2, 20);
    EXPECT_EQ(la->number2, 6);

    d.ParseRecord({"DT", "UF", "416001", "0", "0", "1", "77", "UF", "1", "2", "3", "4"});
    // FindUf searches by the number just before the name, not by the record id, and gives 0 when
    // nothing matches.
    EXPECT_EQ(d.FindUf(77), 416001);
    // The repeated id returns 1 but its record is not stored, so 88 never becomes a key and 77
    // keeps working.
    EXPECT_EQ(d.ParseRecord({"DT", "UF", "416001", "0", "0", "1", "88", "UF2"}), 1);
    EXPECT_EQ(d.FindUf(88), 0);
    EXPECT_EQ(d.FindUf(77), 416001);

    // An MT group is six tokens long, and its last one, "Apple", goes to texts2.
    d.ParseRecord({"DT", "MT", "421001", "0", "0", "0", "0", "MT", "231022", "2", "3", "4", "A", "Apple"});
    const auto* mt = static_cast<const _define_mt*>(d.Find(421001));
    EXPECT_EQ(mt->count, 1);
    EXPECT_EQ(mt->texts2, (std::vector<std::string>{"Apple"}));

    // One LQ group has eight tokens: pattern, four numbers, then three texts. The pattern lands in
    // text2 and the direction "IN" in text1, so the member numbers do not follow the file.
    d.ParseRecord({"DT", "LQ", "413001", "0", "0", "LQ", "pat", "1", "2", "3", "4", "IN", "F", "suf"});
    const auto* lq = static_cast<const _define_lq*>(d.Find(413001));
    ASSERT_EQ(lq->items.size(), 1u);
    EXPECT_EQ(lq->items[0].text2, "pat");
    EXPECT_EQ(lq->items[0].number, (std::array<int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(lq->items[0].text1, "IN");
    EXPECT_EQ(lq->items[0].text3, "F");
    EXPECT_EQ(lq->items[0].text4, "suf");

    // UD numbers are scattered: the sixth token goes to slot 9, the next to 10, then 8, 7 and 2.
    // Texts two and three swap places, and the fifth has no token here.
    d.ParseRecord({"DT", "UD", "420001", "0", "7", "n10", "11", "9", "8", "3", "6", "7", "12", "5", "t1",
                   "t3", "t2", "t4", "UD"});
    const auto* ud = static_cast<const _define_ud*>(d.Find(420001));
    EXPECT_EQ(ud->format.number[9], 0); // "n10" reads as 0
    EXPECT_EQ(ud->format.number[10], 11);
    EXPECT_EQ(ud->format.number[8], 9);
    EXPECT_EQ(ud->format.number[7], 8);
    EXPECT_EQ(ud->format.number[2], 3);
    EXPECT_EQ(ud->format.number[11], 12);
    EXPECT_EQ(ud->format.number[4], 5);
    EXPECT_EQ(ud->format.text, (std::array<std::string, 5>{"t1", "t2", "t3", "t4", ""}));
    EXPECT_EQ(ud->fourth, 7);

    // Defines return 1 for a repeat, not the list length as controls do, though the list grows in
    // the same way.
    EXPECT_EQ(d.ParseRecord({"DT", "FF", "415002", "0", "0", "again"}), 1); // repeated id
    EXPECT_EQ(d.GetList(CSchedulerDefine::FF), (std::vector<int32_t>{415002, 415002}));
    EXPECT_EQ(d.ParseRecord({"DT", "ZZ", "419001"}), 0);
}

TEST(Tables, ShortRecordsReadAbsentTokensAsEmptyAndDropIncompleteGroups)
{
    CSchedulerDefine d;
    EXPECT_EQ(d.ParseRecord({"DT", "L1", "401001"}), 1);
    // The width token is absent, so it reads as empty text and converts to 0.
    EXPECT_EQ(static_cast<const _fielditem*>(d.Find(401001))->format.width, 0);
    d.ParseRecord({"DT", "FS", "414001", "0", "0", "FS", "a", "1", "2", "3", "b", "4"});
    EXPECT_EQ(static_cast<const _define_fs*>(d.Find(414001))->items.size(), 1u);
    // Three tokens follow the name: 1 and 10 form a pair, and the lone 2 is dropped.
    d.ParseRecord({"DT", "LA", "417001", "0", "0", "5", "6", "LA", "1", "10", "2"});
    EXPECT_EQ(static_cast<const _define_la*>(d.Find(417001))->formats.size(), 1u);
    d.ParseRecord({"DT", "FF", "415001", "0", "0", "FF", "1", "2", "3"});
    // Three tokens are one short of an FF group, so the record is stored with no entries.
    EXPECT_EQ(static_cast<const _define_ff*>(d.Find(415001))->count, 0);
    d.ParseRecord({"DT", "MT", "421001", "0", "0", "0", "0", "MT", "1", "2", "3", "4", "A"});
    // Five of the six tokens of an MT group are present, so nothing is added.
    EXPECT_EQ(static_cast<const _define_mt*>(d.Find(421001))->count, 0);
    EXPECT_EQ(d.ParseRecord({"DT", "UD", "420001"}), 1);

    CSchedulerControl c;
    EXPECT_EQ(c.ParseRecord({"CT", "TR", "503001"}), 1);
    EXPECT_EQ(static_cast<const _control_tr*>(c.Find(503001))->text[4], "");
    CSchedulerProperty p;
    EXPECT_EQ(p.ParseRecord({"PP", "PI", "301001"}), 1);
    EXPECT_TRUE(p.Get(301001)->ids.empty());
    CSchedulerString s;
    EXPECT_EQ(s.ParseRecord({"DC"}), 1); // id 0, nothing beyond the tokens is read
    CSchedulerCode code;
    EXPECT_EQ(code.ParseRecord({"CD", "VC"}), 1);
    // A code needs a known kind before it is accepted, whereas the caption above is taken with its
    // table tag alone.
    EXPECT_EQ(code.ParseRecord({"CD"}), 0);
}

TEST(Tables, PropertyLayouts)
{
    CSchedulerProperty p;
    // Everything after the name is read as an id, so the length of that list is set by the record.
    // Numbers such as 6, 8, 9, 10, 12 and 13 equal their token positions counted from 0.
    EXPECT_EQ(p.ParseRecord({"PP", "PI", "301067", "1", "2", "LIST", "6", "N", "8", "9", "10", "2", "12",
                             "13", "NAME", "110001", "110002", "110003"}),
              1);
    const _propertyitem* item = p.Get(301067);
    EXPECT_EQ(item->editType, "LIST");
    EXPECT_EQ(item->valueKind, "N");
    EXPECT_EQ(item->selectedIndex, 2);
    EXPECT_EQ(item->number1, 2);
    EXPECT_EQ(item->number7, 6);
    EXPECT_EQ(item->number8, 8);
    EXPECT_EQ(item->number4, 9);
    EXPECT_EQ(item->number5, 10);
    EXPECT_EQ(item->number10, 12);
    EXPECT_EQ(item->number6, 13);
    EXPECT_EQ(item->ids, (std::vector<int32_t>{110001, 110002, 110003}));
    EXPECT_EQ(item->textValue, "");
    // A PA record is shorter: number7 comes from the token before the name, and the ids start
    // right after it.
    EXPECT_EQ(p.ParseRecord({"PP", "PA", "351011", "0", "4", "5", "PAGE", "351101", "351102"}), 1);
    EXPECT_EQ(p.Get(351011)->ids, (std::vector<int32_t>{351101, 351102}));
    EXPECT_EQ(p.Get(351011)->number7, 5);
    EXPECT_EQ(p.ParseRecord({"PP", "PI", "301067", "0", "0", "EDIT"}), 1);
    EXPECT_EQ(p.Get(301067)->editType, "LIST");
    // The repeat is listed a second time while the stored item keeps "LIST".
    EXPECT_EQ(p.GetList(CSchedulerProperty::PI), (std::vector<int32_t>{301067, 301067}));
    EXPECT_EQ(p.ParseRecord({"PP", "PX", "301099"}), 0);
    // Parsing records does not raise the modified flag; here it changes through SetModified.
    EXPECT_EQ(p.GetModified(), 0);
    p.SetModified(1);
    EXPECT_EQ(p.GetModified(), 1);
    EXPECT_EQ(p.Clear(), 1);
    EXPECT_EQ(p.GetModified(), 1); // Clear leaves the modified flag
    EXPECT_EQ(p.GetRecordCount(), 0u);
}

} // namespace
