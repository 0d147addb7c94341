// Date-time values: calendar validity, OLE automation dates, text forms, and the injectable clock.
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

using plat::DateTime;

// Checks DateTime and Clock through their public calls, mostly with tables that pair an input with
// the expected text. Text turns a value into one comparable string: an invalid date reads
// "invalid", so a single table column can hold both good and refused results. The OLE, parse,
// arithmetic and clock tests all compare through it. The last two tests change state the whole
// process shares, the TZ variable and the clock source, and put it back before they end so that
// later tests are not affected.
std::string Text(const DateTime& d)
{
    return d.IsValid() ? d.Format() : "invalid";
}

TEST(DateTime, CalendarValidity)
{
    // The rows sit on the edges. 1900 divides by 100 but not by 400, so it has no 29 February,
    // while 2000 has one. Years run from 100 to 9999 inclusive, and hour 24 or second 60 is
    // refused rather than carried into the next unit.
    struct Case {
        int y, mo, d, h, mi, s;
        bool valid;
    } cases[] = {
        {2024, 2, 29, 0, 0, 0, true},     {2023, 2, 29, 0, 0, 0, false}, {1900, 2, 29, 0, 0, 0, false},
        {2000, 2, 29, 0, 0, 0, true},     {2024, 4, 31, 0, 0, 0, false}, {2024, 12, 31, 23, 59, 59, true},
        {2024, 13, 1, 0, 0, 0, false},    {2024, 0, 1, 0, 0, 0, false},  {2024, 1, 0, 0, 0, 0, false},
        {2024, 1, 1, 24, 0, 0, false},    {2024, 1, 1, 0, 60, 0, false}, {2024, 1, 1, 0, 0, 60, false},
        {2024, 1, 1, -1, 0, 0, false},    {100, 1, 1, 0, 0, 0, true},    {99, 12, 31, 0, 0, 0, false},
        {9999, 12, 31, 23, 59, 59, true}, {10000, 1, 1, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        DateTime d(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(d.IsValid(), c.valid)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
        if (!c.valid) {
            EXPECT_EQ(d.Format(), "");
        }
    }
    EXPECT_FALSE(DateTime().IsValid());
    EXPECT_TRUE(DateTime::IsLeapYear(2000));
    EXPECT_FALSE(DateTime::IsLeapYear(2100));
    EXPECT_EQ(DateTime::DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DateTime::DaysInMonth(2023, 2), 28);
    // A month outside 1 to 12 has 0 days, so no day number fits in it.
    EXPECT_EQ(DateTime::DaysInMonth(2023, 13), 0);
}

TEST(DateTime, OleDates)
{
    struct Case {
        // Whole days count from 1899-12-30 and the fraction is the time of day. For -1.25 the day
        // is -1, 1899-12-29, and 0.25 of a day is 06:00. For -1.9999999999 the time rounds up to
        // 24:00, which carries to 1899-12-30.
        double ole;
        const char* text;
        // False where two numbers name one moment or the time was rounded to a whole second:
        // 36526.999999999 comes back as 36527.
        bool roundTrips; // ToOleDate gives the same number back
    } cases[] = {
        {0.0, "1899-12-30 00:00:00", true},
        {1.0, "1899-12-31 00:00:00", true},
        {2.0, "1900-01-01 00:00:00", true},
        {61.0, "1900-03-01 00:00:00", true},
        {36526.0, "2000-01-01 00:00:00", true},
        {36526.5, "2000-01-01 12:00:00", true},
        {45351.75, "2024-02-29 18:00:00", true},
        {-1.25, "1899-12-29 06:00:00", true},  // the fraction is the time whatever the sign
        {-0.25, "1899-12-30 06:00:00", false}, // the same day as 0.25
        {-657434.0, "0100-01-01 00:00:00", true},
        {2958465.0 + 86399.0 / 86400.0, "9999-12-31 23:59:59", true},
        {36526.999999999, "2000-01-02 00:00:00", false}, // rounds to the next day
        {-1.9999999999, "1899-12-30 00:00:00", false},
    };
    for (const auto& c : cases) {
        DateTime d = DateTime::FromOleDate(c.ole);
        EXPECT_EQ(Text(d), c.text) << c.ole;
        if (c.roundTrips) {
            // One second is about 1.16e-5 of a day, so this tolerance is far finer than a second.
            EXPECT_NEAR(d.ToOleDate(), c.ole, 1e-9) << c.ole;
        }
        // Holds for the other rows too: -0.25 comes back as 0.25, which is still 06:00 on the same
        // day.
        EXPECT_EQ(DateTime::FromOleDate(d.ToOleDate()), d) << c.ole;
    }
    // The first two are one day beyond either end of the range. The huge values, NaN and infinity
    // fit no integer type, so the range has to be checked before the double is converted.
    for (double bad :
         {-657435.0, 2958466.0, 1e300, -1e300, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(DateTime::FromOleDate(bad).IsValid()) << bad;
    // An invalid date gives the same number as 1899-12-30 00:00:00, so callers must test IsValid
    // to tell them apart.
    EXPECT_EQ(DateTime().ToOleDate(), 0.0);

    // Every second of a day survives the round trip through the double.
    for (int s = 0; s < 86400; s += 7) {
        // Splits the second of the day into fields: 3661 gives 01:01:01. As 7 shares no factor
        // with 60, the steps reach every value of the seconds field.
        DateTime d(2024, 6, 15, s / 3600, s / 60 % 60, s % 60);
        ASSERT_EQ(DateTime::FromOleDate(d.ToOleDate()), d) << s;
    }
}

TEST(DateTime, FormatAndParse)
{
    DateTime d(2024, 2, 9, 7, 5, 3);
    EXPECT_EQ(d.Format(), "2024-02-09 07:05:03");
    EXPECT_EQ(d.Format("%y%m%d"), "240209");
    EXPECT_EQ(d.Format("%d.%m.%Y %H:%M"), "09.02.2024 07:05");
    // Day of the year in three digits: 31 days of January plus 9.
    EXPECT_EQ(d.Format("%j"), "040");
    EXPECT_EQ(d.Format(""), "");
    // Days count from Sunday as 1 to Saturday as 7, which leaves 0 for an invalid date.
    EXPECT_EQ(d.DayOfWeek(), 6); // a Friday
    EXPECT_EQ(DateTime(2024, 1, 7).DayOfWeek(), 1);
    EXPECT_EQ(DateTime(1899, 12, 30).DayOfWeek(), 7);
    EXPECT_EQ(DateTime().DayOfWeek(), 0);

    // Month, day and hour may drop their leading zero, but minutes may not. Both date separators
    // must match, a time needs at least hours and minutes, and anything but blanks after the value
    // refuses the whole text.
    struct Case {
        const char* text;
        const char* parsed;
    } cases[] = {
        {"2024-02-09 07:05:03", "2024-02-09 07:05:03"},
        {"2024-02-09", "2024-02-09 00:00:00"},
        {"2024-2-9 7:05", "2024-02-09 07:05:00"},
        {"2024/02/09T23:59:59", "2024-02-09 23:59:59"},
        {"  2024-02-09 07:05:03 ", "2024-02-09 07:05:03"},
        {"2024-02-30", "invalid"},
        {"2023-02-29 00:00:00", "invalid"},
        {"2024-02-09 24:00:00", "invalid"},
        {"2024-02/09", "invalid"},
        {"2024-02-09 07", "invalid"},
        {"2024-02-09 07:5", "invalid"},
        {"2024-02-09 07:05:03x", "invalid"},
        {"2024-02-09x", "invalid"},
        {"24-02-09", "invalid"},
        {"", "invalid"},
        {"not a date", "invalid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(DateTime::Parse(c.text)), c.parsed) << c.text;
    EXPECT_EQ(DateTime::Parse(d.Format()), d);
}

TEST(DateTime, ArithmeticAndOrder)
{
    DateTime d(2024, 2, 28, 23, 59, 30);
    EXPECT_EQ(Text(d.AddSeconds(30)), "2024-02-29 00:00:00");
    EXPECT_EQ(Text(d.AddSeconds(86400 + 30)), "2024-03-01 00:00:00");
    EXPECT_EQ(Text(DateTime(2024, 1, 1).AddSeconds(-1)), "2023-12-31 23:59:59");
    EXPECT_FALSE(DateTime(9999, 12, 31, 23, 59, 59).AddSeconds(1).IsValid());
    // The sum must not be formed blindly, since overflow of a signed integer is undefined.
    EXPECT_FALSE(d.AddSeconds(std::numeric_limits<std::int64_t>::max()).IsValid());
    EXPECT_FALSE(DateTime().AddSeconds(1).IsValid());

    EXPECT_TRUE(DateTime(2024, 1, 1) < DateTime(2024, 1, 1, 0, 0, 1));
    EXPECT_FALSE(DateTime(2024, 1, 2) < DateTime(2024, 1, 1, 23));
    EXPECT_TRUE(DateTime() < DateTime(2024, 1, 1));
    // Invalid dates compare equal whatever fields they were built from, and they sort before valid
    // ones.
    EXPECT_EQ(DateTime(), DateTime(2023, 2, 29));
    EXPECT_FALSE(DateTime(2024, 1, 1) == DateTime(2024, 1, 1, 0, 0, 1));
}

TEST(DateTime, TimeTInLocalTime)
{
    const char* oldTz = std::getenv("TZ");
    // Copied because setenv may invalidate the text getenv pointed to; oldTz itself is used later
    // only to tell whether TZ was set.
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(Text(DateTime::FromTimeT(0)), "1970-01-01 00:00:00");
    EXPECT_EQ(DateTime(2024, 2, 9, 7, 5, 3).ToTimeT(), 1707462303);
    // POSIX zones state what to add to local time to reach UTC, so -1 means one hour ahead:
    // 07:05:03 UTC reads 08:05:03. No summer time rule is given, so the offset holds all year.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(Text(DateTime::FromTimeT(1707462303)), "2024-02-09 08:05:03");
    EXPECT_EQ(DateTime(2024, 2, 9, 8, 5, 3).ToTimeT(), 1707462303);
    EXPECT_EQ(DateTime().ToTimeT(), -1);
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Clock, FakeClockDrivesNowAndMonotonicTime)
{
    std::int64_t realBefore = plat::Clock::NowMs();
    {
        plat::FakeClock fake(DateTime(2024, 2, 9, 12, 0, 0));
        EXPECT_EQ(Text(plat::Clock::Now()), "2024-02-09 12:00:00");
        EXPECT_EQ(plat::Clock::NowMs(), 0);
        // Wall time shows whole seconds only, so 999 ms leaves the text alone and one more
        // millisecond turns it over.
        fake.AdvanceMs(999);
        EXPECT_EQ(Text(plat::Clock::Now()), "2024-02-09 12:00:00");
        fake.AdvanceMs(1);
        EXPECT_EQ(Text(plat::Clock::Now()), "2024-02-09 12:00:01");
        EXPECT_EQ(plat::Clock::NowMs(), 1000);
        fake.AdvanceMs(86400 * 1000);
        EXPECT_EQ(Text(plat::Clock::Now()), "2024-02-10 12:00:01");
        fake.Set(DateTime(2030, 1, 1));
        EXPECT_EQ(Text(plat::Clock::Now()), "2030-01-01 00:00:00");
        // Set moves the wall time but not the millisecond count: 1000 + 86400000 is kept.
        EXPECT_EQ(fake.Ms(), 86401000);
        fake.AdvanceMs(2500);
        EXPECT_EQ(Text(plat::Clock::Now()), "2030-01-01 00:00:02");
    }
    // The real clock is back.
    EXPECT_GE(plat::Clock::NowMs(), realBefore);
    EXPECT_GE(plat::Clock::Now().Year(), 2024);

    plat::Clock::SetNow([] { return DateTime(2001, 1, 1); });
    EXPECT_EQ(Text(plat::Clock::Now()), "2001-01-01 00:00:00");
    // An empty function brings the real clock back.
    plat::Clock::SetNow({});
    EXPECT_GE(plat::Clock::Now().Year(), 2024);
}

} // namespace
