/*
 * Pins the fixed results of CModelUtil and entries of two global name tables. Each test stands
 * alone: the functions are called without an object and the tables are only read, so the tests
 * need no set-up and no order.
 */
#include "common/models/ModelUtil.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ModelUtil, SplitDottedPair)
{
    struct Case {
        const char* text;
        int first, second;
    };
    // The last dot divides the text and earlier dots drop out, so "10.3.25" gives 103 and 25.
    // Without a dot the number goes to the second value, and a side without digits gives 0.
    const Case cases[] = {
        {"1.2", 1, 2}, {"10.3.25", 103, 25}, {"7", 0, 7},  {"", 0, 0},
        {"abc", 0, 0}, {"2.", 2, 0},         {".5", 0, 5}, {"10.32", 10, 32},
    };
    for (const auto& c : cases) {
        // No case expects -1, so an output that is left unwritten fails even where 0 is expected.
        int a = -1, b = -1;
        CModelUtil::SplitDottedPair(c.text, a, b);
        EXPECT_EQ(a, c.first) << c.text;
        EXPECT_EQ(b, c.second) << c.text;
    }
}

TEST(ModelUtil, CodesAndNames)
{
    EXPECT_EQ(CModelUtil::GetSubTypeByName("MV1200QT"), 2);
    EXPECT_EQ(CModelUtil::GetSubTypeByName("PX300"), 1);
    EXPECT_EQ(CModelUtil::GetSubTypeByCode(1210), 2);
    EXPECT_EQ(CModelUtil::GetSubTypeByCode(300), 1);
    EXPECT_EQ(CModelUtil::GetCodeBySubType(1), 1200);
    EXPECT_EQ(CModelUtil::GetCodeBySubType(2), 1210);
    EXPECT_EQ(CModelUtil::GetCodeBySubType(7), 7);
    const std::pair<int, const char*> names[] = {{1200, "MV1200"}, {1210, "MV1200QT"}, {300, "PX300"},
                                                 {39, "TB39"},     {41, "TB41"},       {90, "TALLIER"},
                                                 {210, "TB8N"},    {1400, ""},         {2600, ""}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(CModelUtil::GetNameByCode(code), name) << code;
}

TEST(ModelUtil, Tables)
{
    EXPECT_STREQ(g_strModelNames[0], "MV1200");
    EXPECT_STREQ(g_strModelNames[6], "TALLIER");
    EXPECT_STREQ(g_strModelNames[8], "MV1300");
    // Names are padded with blanks to 23 characters; "Congo,Democratic Rep.of" fills them without
    // padding.
    for (const char* name : g_strCountryNames)
        EXPECT_EQ(std::strlen(name), 23u) << name;
    EXPECT_STREQ(g_strCountryNames[0], "Not assigned           ");
    EXPECT_STREQ(g_strCountryNames[1], "[blank]                ");
    EXPECT_STREQ(g_strCountryNames[53], "Congo,Democratic Rep.of");
    EXPECT_STREQ(g_strCountryNames[118], "Korea, North           ");
    EXPECT_STREQ(g_strCountryNames[253], "Zimbabew               ");
    EXPECT_STREQ(g_strCountryNames[255], "[blank]                ");
}
