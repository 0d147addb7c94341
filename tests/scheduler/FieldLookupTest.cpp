// Lookups across the tables by id range or name prefix, field and user-data formats, file-format
// defines, system values on a fixed clock and the text of variant values.
#include "tests/scheduler/SchedulerCorpus.h"

namespace {

using FieldLookups = corpus::Loaded;

// The id and the name are both input and output. An id of 0 with a name fills in the id, and an id
// with an empty name fills in the name. With both given, or neither, the call returns false and
// leaves both as they were.
TEST_F(FieldLookups, ResolveIdNameChoosesTheTable)
{
    ASSERT_EQ(result, 1);
    struct Case {
        int32_t id;
        const char* name;
        bool found;
        int32_t outId;
        const char* outName;
    };
    // Each of the five found names starts with a different prefix (DT, DC, PP, CT, CD), so
    // together they reach five kinds of table. The rows with an id and no name make the same
    // choice from the number: 204043 leads to a code, 415002 to a define and 501002 to a control.
    const Case cases[] = {
        {0, "DT_COL_YEAR", true, 401001, "DT_COL_YEAR"},
        {0, "DC_ON", true, 110002, "DC_ON"},
        {0, "PP_ITEM_SHOPNAME", true, 301001, "PP_ITEM_SHOPNAME"},
        {0, "CT_EV_START", true, 505001, "CT_EV_START"},
        {0, "CD_VC_TEXT", true, 204009, "CD_VC_TEXT"},
        {0, "XY_NOTHING", false, 0, "XY_NOTHING"},
        {204043, "", true, 204043, "CD_VC_NUM"},
        {415002, "", true, 415002, "DT_FF_DOWN"},
        {501002, "", true, 501002, "CT_MN_OPEN"},
        {700000, "", false, 700000, ""},
        {-1, "", false, -1, ""},
        {204043, "CD_VC_NUM", false, 204043, "CD_VC_NUM"},
        {0, "", false, 0, ""},
    };
    // The call writes through both arguments, so it works on copies and the row keeps its input
    // for the failure message.
    for (const Case& c : cases) {
        int32_t id = c.id;
        std::string name = c.name;
        EXPECT_EQ(info.ResolveIdName(id, name), c.found) << c.id << c.name;
        EXPECT_EQ(id, c.outId) << c.id << c.name;
        EXPECT_EQ(name, c.outName) << c.id << c.name;
    }
    // A name without a known prefix is looked up among the codes.
    info.GetCodeTable().ParseRecord({"CD", "CC", "230005", "0", "0", "XY_CODE"});
    int32_t id = 0;
    std::string name = "XY_CODE";
    EXPECT_TRUE(info.ResolveIdName(id, name));
    EXPECT_EQ(id, 230005);
    // The id still holds 230005 from the lookup above. It must go back to 0, or the next call
    // would get an id and a name together.
    id = 0;
    name = "DT_FS_DATE";
    EXPECT_TRUE(info.ResolveDefineName(id, name));
    EXPECT_EQ(id, 414010);
}

TEST_F(FieldLookups, FieldFormatsOfCodesAndColumnDefines)
{
    ASSERT_EQ(result, 1);
    _fieldformat f;
    EXPECT_TRUE(info.GetFieldFormat(204009, "", f));
    EXPECT_EQ(f.typeLetter, "S");
    EXPECT_EQ(f.width, 20);
    EXPECT_EQ(f.defaultText, "abc");
    // A fresh object for the lookup by name, so that nothing left over from the first format can
    // satisfy the check.
    _fieldformat g;
    EXPECT_TRUE(info.GetFieldFormat(0, "CD_VC_NUM", g));
    EXPECT_EQ(g.defaultNumber, 3);
    EXPECT_TRUE(info.GetFieldFormat(401003, "", g));
    EXPECT_EQ(g.typeLetter, "W");
    EXPECT_EQ(g.defaultNumber, 7);
    _fieldformat untouched;
    // The 99 is a marker: four refused lookups follow, and the check after them shows that none of
    // them wrote to the output.
    untouched.width = 99;
    EXPECT_FALSE(info.GetFieldFormat(204100, "", untouched)); // FT code
    EXPECT_FALSE(info.GetFieldFormat(401004, "", untouched)); // CL define
    // This id was found above on its own; adding its name makes the call fail.
    EXPECT_FALSE(info.GetFieldFormat(204009, "CD_VC_TEXT", untouched));
    EXPECT_FALSE(info.GetFieldFormat(110001, "", untouched));
    EXPECT_EQ(untouched.width, 99);
    _userdataformat u;
    EXPECT_TRUE(info.GetUserDataFormat(420003, "", u));
    // The same 9 comes back as text in JobServicesTest, where formatting any value with 420003 is
    // expected to give "9".
    EXPECT_EQ(u.number[11], 9);
    EXPECT_EQ(u.text[1], "dflt");
    EXPECT_FALSE(info.GetUserDataFormat(401001, "", u));
}

TEST_F(FieldLookups, RecordsAndDefineRanges)
{
    ASSERT_EQ(result, 1);
    // These records exist so that a false result below comes from the range check and not from a
    // missing record. 414001 and 415999 are the outermost accepted ids; 414000 and 416000 lie just
    // outside.
    info.GetDefineTable().ParseRecord({"DT", "FS", "414001", "0", "0", "DT_LOW"});
    info.GetDefineTable().ParseRecord({"DT", "FS", "415999", "0", "0", "DT_HIGH"});
    info.GetDefineTable().ParseRecord({"DT", "FS", "414000", "0", "0", "DT_EDGE_LOW"});
    info.GetDefineTable().ParseRecord({"DT", "FF", "415000", "0", "0", "DT_EDGE_MID"});
    info.GetDefineTable().ParseRecord({"DT", "FF", "416000", "0", "0", "DT_EDGE_HIGH"});
    _recordhead* r = nullptr;
    // The range of GetDefine414 runs on through the 415 ids, up to 415999. GetDefine415 is
    // narrower: it takes 415002 but neither 415000 nor 414001, although both are stored.
    EXPECT_TRUE(info.GetDefine414(414001, "", r));
    EXPECT_TRUE(info.GetDefine414(415999, "", r));
    EXPECT_FALSE(info.GetDefine414(414000, "", r));
    EXPECT_FALSE(info.GetDefine414(416000, "", r));
    EXPECT_FALSE(info.GetDefine414(0, "", r));
    EXPECT_FALSE(info.GetDefine414(414001, "DT_LOW", r));
    EXPECT_TRUE(info.GetDefine414(0, "DT_LOW", r));
    EXPECT_TRUE(info.GetDefine415(415002, "", r));
    EXPECT_FALSE(info.GetDefine415(415000, "", r));
    EXPECT_FALSE(info.GetDefine415(414001, "", r));
    EXPECT_TRUE(info.GetDefine415(415002, "ANY_NAME", r)); // both given: the id is used
    EXPECT_TRUE(info.GetRecord(0, "CD_CC_RUN", r));
    EXPECT_EQ(r->id, 230001);
    EXPECT_TRUE(info.GetRecord(110002, "", r));
    EXPECT_FALSE(info.GetRecord(110002, "DC_ON", r));
    // The result is a number taken from the record, not the record itself: code 230001 leads to
    // 241125, whether asked by id or by name. An unknown name gives 0.
    EXPECT_EQ(info.GetDefineRecord(230001, ""), 241125);
    EXPECT_EQ(info.GetDefineRecord(0, "CD_CC_RUN"), 241125);
    EXPECT_EQ(info.GetDefineRecord(0, "NOPE"), 0);
    EXPECT_TRUE(info.GetDefineById(414010, r));
    EXPECT_FALSE(info.GetDefineById(0, r));
    EXPECT_TRUE(info.GetLayoutDefine(414010, r));
    EXPECT_EQ(r->kind, "FS");
    EXPECT_EQ(info.GetAuxText(), "");
    EXPECT_TRUE(info.SetAuxText("aux"));
    EXPECT_EQ(info.GetAuxText(), "aux");
}

TEST_F(FieldLookups, SystemValuesOnAFixedClock)
{
    ASSERT_EQ(result, 1);
    // Every part of this time is a different number, so a mix-up of month, day, hour, minute or
    // second would show in the table below.
    plat::FakeClock clock(plat::DateTime(2024, 5, 6, 7, 8, 9));
    info.SetCurrentItem("Pears", "", 0);
    struct Case {
        int32_t id;
        const char* text; // nullptr: empty variant
    };
    // Month to second come without a leading zero here, "5" for May, while the system captions in
    // LookupTest pad them to "05". 204015 and 204027 are empty at this point because the scale
    // list has no entry yet.
    const Case cases[] = {{204001, "2024"},  {204002, "5"},     {204003, "6"},     {204004, "7"},
                          {204005, "8"},     {204006, "9"},     {204007, "ZEV"},   {204008, "Pears"},
                          {204009, nullptr}, {204010, "0"},     {204012, nullptr}, {204015, nullptr},
                          {204022, "0"},     {204027, nullptr}, {204099, nullptr}};
    for (const Case& c : cases) {
        Variant v = info.GetSystemValue(c.id, "", 0);
        // Emptiness is tested on the variant itself, since FormatValue turns an empty variant into
        // "" and would hide the difference from an empty text.
        if (!c.text) {
            EXPECT_TRUE(v.IsEmpty()) << c.id;
            continue;
        }
        EXPECT_EQ(CSchedulerInfo::FormatValue(v), c.text) << c.id;
    }
    EXPECT_EQ(info.GetSystemValue(204001, "", 0).vt(), VT_I4);
    EXPECT_EQ(info.GetSystemValue(204007, "", 0).vt(), VT_BSTR);
    auto scale = std::make_unique<_scaleitem>();
    // The numbers count up from 1, so a result tells its position: the "5" of 204027 is the fifth
    // number and the "6" of 204013 the sixth.
    scale->number = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    scale->text = {"10.0.0.7", "t2", "t3"};
    info.GetScaleList().push_back(std::move(scale));
    EXPECT_EQ(CSchedulerInfo::FormatValue(info.GetSystemValue(204015, "", 0)), "10.0.0.7");
    EXPECT_EQ(CSchedulerInfo::FormatValue(info.GetSystemValue(204027, "", 0)), "5");
    EXPECT_EQ(CSchedulerInfo::FormatValue(info.GetSystemValue(204013, "", 0)), "6");
    // The last argument picks the scale entry, counted from 0. With one entry in the list, index 1
    // gives an empty variant.
    EXPECT_TRUE(info.GetSystemValue(204013, "", 1).IsEmpty());
}

TEST(VariantText, FormatValueAndVariantToString)
{
    Decimal dec;
    ASSERT_TRUE(Decimal::FromText("-12.50", dec));
    struct Case {
        Variant v;
        const char* format;
        const char* toString;
    };
    // The two conversions differ on two types: a true Bool is "-1" or "", and a UI4 is "" or its
    // digits. 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through
    // floating point would change the last digit. Currency counts ten-thousandths: 125000 is
    // 12.5000, and -100 keeps its sign as -0.0100.
    const Case cases[] = {
        {Variant::Bool(true), "-1", ""},
        {Variant::R8(1.5), "1.500000", "1.500000"},
        {Variant::I2(-3), "-3", "-3"},
        {Variant::I4(123456), "123456", "123456"},
        {Variant::UI1(200), "200", "200"},
        {Variant::I8(9007199254740993LL), "9007199254740993", "9007199254740993"}, // a BIGINT column
        {Variant::I8(-42), "-42", "-42"},
        {Variant::I8(INT64_MIN), "-9223372036854775808", "-9223372036854775808"},
        {Variant::UI4(4000000000u), "", "4000000000"},
        {Variant::Text("Grüße"), "Grüße", "Grüße"},
        {Variant::Date(plat::DateTime(2024, 1, 2, 3, 4, 5).ToOleDate()), "2024-01-02 03:04:05",
         "2024-01-02 03:04:05"},
        {Variant::Dec(dec), "-12.50", "-12.50"},
        {Variant::Cy(125000), "12.5000", "12.5000"},
        {Variant::Cy(-100), "-0.0100", "-0.0100"},
        {Variant::Null(), "", ""},
        {Variant(), "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSchedulerInfo::FormatValue(c.v), c.format) << c.format;
        // VariantToString empties the variant it is given, even where it returns no text, so it
        // gets a copy.
        Variant copy = c.v;
        EXPECT_EQ(CSchedulerInfo::VariantToString(copy), c.toString) << c.format;
        EXPECT_TRUE(copy.IsEmpty());
    }
}

} // namespace
