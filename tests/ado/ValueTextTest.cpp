// Text forms of numbers and the conversions of values into the recordset's targets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/ado/ValueText.h"
#include "common/ado/Variant.h"
#include "platform/DateTime.h"

// Asking for 20 digits yields at most 17 significant ones. Trailing zeros go but the point stays,
// so 3 gives "3.". Values below 0.1 or from 10^digits up take the exponent form, with at least
// three exponent digits; zero stays fixed.
TEST(DblToStr, GeneralNumberText)
{
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    // The form is chosen after rounding. At 10 digits, 9999999999.5 rounds to 10^10 and so turns
    // to exponent form, while 0.0999999999999 rounds up to 0.1 and stays fixed.
    const Case cases[] = {
        {12.5, 20, "12.5"},
        {3, 20, "3."},
        {0, 20, "0."},
        {100, 20, "100."},
        {0.1, 20, "0.10000000000000001"},
        {0.05, 20, "5.0000000000000003e-002"},
        // The double nearest 10^25 is 10000000000000000905969664: its 17 digits end in 1.
        {1e25, 20, "1.0000000000000001e+025"},
        {1e22, 20, "1.e+022"}, // exactly 10^22
        {19.99, 20, "19.989999999999998"},
        {-7.25, 20, "-7.25"},
        {-0.05, 20, "-5.0000000000000003e-002"},
        {1e19, 20, "10000000000000000000."}, // below 10^N: fixed
        {1e20, 20, "1.e+020"},               // 10^N: exponent form
        {123456789012, 10, "1.23456789e+011"},
        {0.5, 20, "0.5"},
        {0.099999999999999992, 20, "9.9999999999999992e-002"},
        // rounding carries
        {9.99999999995, 10, "10."},
        {9999999999.5, 10, "1.e+010"},
        {0.0999999999999, 10, "0.1"},
        {1.5e-10, 20, "1.5e-010"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DblToStr(c.value, c.digits), c.text) << c.value << " with " << c.digits << " digits";
    }
}

TEST(DblToStr, FloatsUseTenDigits)
{
    // 0.1f is really 0.10000000149..., which ten digits round to 0.1000000015.
    EXPECT_EQ(DblToStr(0.1f), "0.1000000015");
    EXPECT_EQ(DblToStr(2.5f), "2.5");
    EXPECT_EQ(DblToStr(0.3f), "0.3000000119");
    EXPECT_EQ(DblToStr(3.0f), "3.");
}

TEST(IntToStr, WholeNumbers)
{
    EXPECT_EQ(IntToStr(-7), "-7");
    // The minimum has no positive counterpart in 32 bits, so code that negates first would
    // overflow here.
    EXPECT_EQ(IntToStr(std::numeric_limits<std::int32_t>::min()), "-2147483648");
    EXPECT_EQ(LongToStr(100000), "100000");
    // Read as signed, this value would print as -1.
    EXPECT_EQ(ULongToStr(4294967295u), "4294967295");
}

TEST(Decimal, WholeMantissaTakesPart)
{
    // 2^64 + 5 with scale 2: the upper bits must count (not only the low 32 bits).
    Decimal d;
    // hi32 counts in units of 2^64. Were it dropped, the result would be 5 / 100 = 0.05. The 5
    // itself is too small to show in a double of this size.
    d.hi32 = 1;
    d.lo64 = 5;
    d.scale = 2;
    EXPECT_DOUBLE_EQ(d.ToDouble(), (18446744073709551616.0 + 5) / 100);
    d.sign = 0x80;
    EXPECT_LT(d.ToDouble(), 0);

    Decimal big;
    // Without its point the mantissa is about 1.2e21, beyond 64 bits, so parsing and printing must
    // both carry into hi32.
    ASSERT_TRUE(Decimal::FromText("12345678901234567890.12", big));
    EXPECT_EQ(big.ToText(), "12345678901234567890.12");
    // Neighbouring doubles are 2048 apart here, so the tolerance allows about five steps; only the
    // text form is exact.
    EXPECT_NEAR(big.ToDouble(), 12345678901234567890.12, 1e4);

    Decimal small;
    ASSERT_TRUE(Decimal::FromText("-0.05", small));
    // The mantissa is just 5 with scale 2, so the zeros around the point must be filled in.
    EXPECT_EQ(small.ToText(), "-0.05");
    EXPECT_FALSE(Decimal::FromText("1e3", small));
    EXPECT_FALSE(Decimal::FromText("", small));
    EXPECT_FALSE(Decimal::FromText("99999999999999999999999999999", small)); // beyond 96 bits
}

TEST(AdoConvert, IntTargetKeepsAll32Bits)
{
    int out = 0;
    // Cut to 16 bits, 100000 would come out as -31072 and -70000 as -4464.
    ASSERT_TRUE(AdoConvert::ToInt(Variant::I4(100000), out));
    EXPECT_EQ(out, 100000);
    ASSERT_TRUE(AdoConvert::ToInt(Variant::I4(-70000), out));
    EXPECT_EQ(out, -70000);
    ASSERT_TRUE(AdoConvert::ToInt(Variant::Bool(true), out));
    // True is -1, all bits set, as in a VARIANT_BOOL.
    EXPECT_EQ(out, -1);
    // Null succeeds and stores 0, so the caller can't tell it from a real 0 by the result.
    ASSERT_TRUE(AdoConvert::ToInt(Variant::Null(), out));
    EXPECT_EQ(out, 0);
    ASSERT_TRUE(AdoConvert::ToInt(Variant::R8(2.5), out));
    EXPECT_EQ(out, 2); // half to even
    ASSERT_TRUE(AdoConvert::ToInt(Variant::R8(3.5), out));
    EXPECT_EQ(out, 4);
    // A marker: the last check shows that none of the three refusals wrote to the target. The low
    // 32 bits of 2^40 are 0, so a cut value would show as 0. The date is refused although 45000
    // would fit.
    out = 42;
    EXPECT_FALSE(AdoConvert::ToInt(Variant::I8(1ll << 40), out)); // out of range: refused, not cut
    EXPECT_FALSE(AdoConvert::ToInt(Variant::Text("abc"), out));
    EXPECT_FALSE(AdoConvert::ToInt(Variant::Date(45000), out));
    EXPECT_EQ(out, 42);
}

// Empty and null values succeed and clear the target, whereas a refused type leaves the old text
// in place. For refused rows, text therefore holds the starting value.
TEST(AdoConvert, TextTargets)
{
    struct Case {
        Variant value;
        bool ok;
        const char* text;
    };
    const Case cases[] = {
        {Variant(), true, ""},
        {Variant::Null(), true, ""},
        {Variant::I2(-7), true, "-7"},
        {Variant::UI1(255), true, "255"},
        {Variant::Int(12), true, "12"},
        {Variant::I4(100000), true, "100000"},
        {Variant::UI4(4000000000u), true, "4000000000"},
        {Variant::R4(0.3f), true, "0.3000000119"},
        {Variant::R8(3), true, "3."},
        {Variant::Bool(true), true, "T"},
        {Variant::Bool(false), true, "F"},
        {Variant::Text("Äpfel"), true, "Äpfel"},
        {Variant::Date(plat::DateTime(2024, 3, 5, 14, 7, 9).ToOleDate()), true, "2024-03-05 14:07:09"},
        {Variant::Cy(123400), false, "unchanged"},
        {Variant::Bytes({1, 2}), false, "unchanged"},
    };
    for (const Case& c : cases) {
        // Set anew for each row, so a conversion that wrote nothing can't pass on the previous
        // row's text.
        std::string out = "unchanged";
        EXPECT_EQ(AdoConvert::ToText(c.value, out), c.ok) << "vt " << c.value.vt();
        EXPECT_EQ(out, c.text) << "vt " << c.value.vt();
    }
    std::string out;
    // An explicit format replaces the year-first default. Day 5 and month 3 differ, so swapped
    // fields would show.
    ASSERT_TRUE(
        AdoConvert::ToText(Variant::Date(plat::DateTime(2024, 3, 5, 14, 7, 9).ToOleDate()), out, "%d.%m.%Y"));
    EXPECT_EQ(out, "05.03.2024");
}
