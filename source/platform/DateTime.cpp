// DateTime: calendar values with validity, OLE automation dates, text forms, and the clock.
#include "platform/DateTime.h"

#include "platform/Text.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace plat {

namespace {

constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;
constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2;
    // An era is 400 years or 146097 days, after which the calendar repeats. The adjustment for
    // negative years rounds down, since division rounds toward zero.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // (153 * m + 2) / 5 gives the days before month m, with March as 0. For 2000-03-01 the day of
    // the year is 0 and the era is 5.
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 days lie between 0000-03-01 and 1970-01-01: 2000-03-01 gives 5 * 146097 - 719468 =
    // 11017.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, through the same eras and March years: 11017 leads back to era 5,
// day 0 and so to 2000-03-01.
void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Leap days are taken out before dividing by 365, or the last day of a leap year would slip
    // into the next. Day 1460 of an era is a 29 February: (1460 - 1) / 365 = 3 keeps it in year 3.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// Day 0 of OLE dates on the 1970 scale, which is -25569.
const std::int64_t kOleEpoch = DaysFromCivil(1899, 12, 30);

// Rounds down where `/` rounds toward zero: -1 second over a day gives -1, so the moment belongs
// to the day before 1970-01-01.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// `secondOfDay` must be in 0..86399; 49530 becomes 13:45:30. The year is checked while still 64
// bits wide, before it is narrowed to int.
DateTime FromDaysAndSeconds(std::int64_t days, std::int64_t secondOfDay)
{
    std::int64_t y;
    int m, d;
    CivilFromDays(days, y, m, d);
    if (y < kMinYear || y > kMaxYear)
        return {};
    return DateTime(static_cast<int>(y), m, d, static_cast<int>(secondOfDay / 3600),
                    static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
}

// Reads 1..maxDigits digits at text[i]; false when there are none.
bool ReadNumber(const std::string& text, std::size_t& i, std::size_t minDigits, std::size_t maxDigits,
                int& out)
{
    // On failure `i` may already have moved, so callers give up and do not try again. Digits
    // beyond maxDigits stay in the text for the caller's next check.
    std::size_t start = i;
    out = 0;
    while (i < text.size() && i - start < maxDigits && text[i] >= '0' && text[i] <= '9')
        out = out * 10 + (text[i++] - '0');
    return i - start >= minDigits;
}

// Guards the two replaceable functions below; an empty one means the system clock.
std::mutex g_clockMutex;
Clock::NowFn g_now;
Clock::MonotonicFn g_monotonic;

// The fields of a valid value as std::tm, daylight saving left for the library to find.
std::tm CalendarFields(const DateTime& t)
{
    std::tm tm{};
    tm.tm_year = t.Year() - 1900;
    tm.tm_mon = t.Month() - 1;
    tm.tm_mday = t.Day();
    tm.tm_hour = t.Hour();
    tm.tm_min = t.Minute();
    tm.tm_sec = t.Second();
    // strftime takes the week and year days as given, so %a and %j depend on them being filled in.
    // tm counts Sunday as 0, DayOfWeek as 1.
    tm.tm_wday = t.DayOfWeek() - 1;
    tm.tm_yday =
        static_cast<int>(DaysFromCivil(t.Year(), t.Month(), t.Day()) - DaysFromCivil(t.Year(), 1, 1));
    tm.tm_isdst = -1;
    return tm;
}

} // namespace

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second)
{
    // The month is checked before DaysInMonth is asked about the day. Any field out of range
    // returns before a member is assigned, so nothing of a bad date is kept.
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return;
    m_valid = true;
    m_year = year;
    m_month = month;
    m_day = day;
    m_hour = hour;
    m_minute = minute;
    m_second = second;
}

bool DateTime::IsLeapYear(int year)
{
    // 2000 is a leap year, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DateTime::DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

DateTime DateTime::FromOleDate(double days)
{
    if (!std::isfinite(days))
        return {};
    // The whole part counts days from 1899-12-30 (negative before it); the fraction is the time of
    // day whatever the sign: -1.25 is 1899-12-29 06:00.
    double whole = std::trunc(days);
    // Only a rough bound that keeps the cast to an integer defined; FromDaysAndSeconds applies the
    // exact range of years.
    if (whole < -1e7 || whole > 1e7)
        return {};
    double fraction = std::fabs(days - whole);
    std::int64_t seconds = std::llround(fraction * kSecondsPerDay);
    std::int64_t day = kOleEpoch + static_cast<std::int64_t>(whole);
    // Rounding can reach a full day: 1.999999 has a fraction of 86399.91 seconds, rounds to 86400
    // and becomes 1900-01-01 00:00:00.
    if (seconds >= kSecondsPerDay) {
        ++day;
        seconds -= kSecondsPerDay;
    }
    return FromDaysAndSeconds(day, seconds);
}

DateTime DateTime::FromTimeT(std::int64_t t)
{
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    if (!localtime_r(&tt, &tm))
        return {};
    // tm_sec may be 60 in a leap second, which the constructor would reject.
    return DateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

// Checks the form only and leaves ranges to the constructor, so "2024-02-30" is read and then
// comes out invalid. "2024-3-5 7:05" is accepted, "2024-3-5 7:5" is not, as minutes need two
// digits. Seconds may be left out.
DateTime DateTime::Parse(const std::string& text)
{
    const std::string t = TrimBlanks(text, " \t");
    if (t.empty())
        return {};
    std::size_t i = 0;
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!ReadNumber(t, i, 4, 4, year) || i >= t.size() || (t[i] != '-' && t[i] != '/'))
        return {};
    char sep = t[i++];
    // The second separator must equal the first, so "2024-03/05" fails.
    if (!ReadNumber(t, i, 1, 2, month) || i >= t.size() || t[i++] != sep || !ReadNumber(t, i, 1, 2, day))
        return {};
    if (i < t.size()) {
        if (t[i] != ' ' && t[i] != 'T')
            return {};
        ++i;
        if (!ReadNumber(t, i, 1, 2, hour) || i >= t.size() || t[i++] != ':' ||
            !ReadNumber(t, i, 2, 2, minute))
            return {};
        if (i < t.size()) {
            if (t[i++] != ':' || !ReadNumber(t, i, 2, 2, second))
                return {};
        }
        // Text left over after the time makes the whole value invalid.
        if (i != t.size())
            return {};
    }
    return DateTime(year, month, day, hour, minute, second);
}

double DateTime::ToOleDate() const
{
    if (!m_valid)
        return 0.0;
    std::int64_t days = DaysFromCivil(m_year, m_month, m_day) - kOleEpoch;
    double fraction = static_cast<double>(m_hour * 3600 + m_minute * 60 + m_second) / kSecondsPerDay;
    // Before the epoch the time of day is subtracted, the counterpart of FromOleDate: 1899-12-29
    // 06:00 has days -1 and fraction 0.25, giving -1.25.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

std::int64_t DateTime::ToTimeT() const
{
    if (!m_valid)
        return -1;
    std::tm tm = CalendarFields(*this); // mktime ignores the week and year days
    // The fields are taken as local time, matching localtime_r in FromTimeT.
    return static_cast<std::int64_t>(std::mktime(&tm));
}

std::string DateTime::Format(const char* pattern) const
{
    if (!m_valid || !pattern || !*pattern)
        return {};
    const std::tm tm = CalendarFields(*this);
    // %Y always has four digits (glibc writes year 100 as "100"), so that Parse reads it back.
    std::string p;
    for (const char* c = pattern; *c; ++c) {
        if (c[0] == '%' && c[1] == 'Y') {
            char year[8];
            std::snprintf(year, sizeof year, "%04d", m_year);
            p += year;
            ++c;
        } else if (c[0] == '%' && c[1] != '\0') {
            // The pair is copied as a whole, so the second sign of "%%Y" does not start a year.
            p += c[0];
            p += *++c;
        } else {
            p += *c;
        }
    }
    // strftime returns 0 both for a buffer that is too small and for empty output, so the size is
    // raised fourfold up to 65536 before giving up.
    for (std::size_t size = 64 + p.size() * 4; size <= 65536; size *= 4) {
        std::vector<char> buf(size);
        std::size_t n = std::strftime(buf.data(), buf.size(), p.c_str(), &tm);
        if (n > 0)
            return std::string(buf.data(), n);
    }
    return {}; // the pattern gives nothing (or something absurdly long)
}

int DateTime::DayOfWeek() const
{
    if (!m_valid)
        return 0;
    std::int64_t days = DaysFromCivil(m_year, m_month, m_day); // 1970-01-01 was a Thursday
    // 1 is Sunday and 7 Saturday. Adding 7 mends the negative remainder before 1970: for
    // 1969-12-25, day -7, -3 + 7 = 4 gives 5, a Thursday.
    return static_cast<int>(((days + 4) % 7 + 7) % 7) + 1;
}

DateTime DateTime::AddSeconds(std::int64_t seconds) const
{
    if (!m_valid)
        return {};
    std::int64_t total =
        DaysFromCivil(m_year, m_month, m_day) * kSecondsPerDay + m_hour * 3600 + m_minute * 60 + m_second;
    // Keep far outside the calendar's range without overflowing.
    const std::int64_t limit = std::int64_t(4000000) * kSecondsPerDay;
    // 4000000 days is more than the span from year 100 to 9999, so no step between two valid dates
    // is turned away.
    if (seconds > limit || seconds < -limit)
        return {};
    total += seconds;
    // Rounding down keeps the rest in 0..86399: one second before 1970-01-01 00:00:00 is day -1,
    // second 86399.
    std::int64_t day = FloorDiv(total, kSecondsPerDay);
    return FromDaysAndSeconds(day, total - day * kSecondsPerDay);
}

bool DateTime::operator==(const DateTime& o) const
{
    return m_valid == o.m_valid && m_year == o.m_year && m_month == o.m_month && m_day == o.m_day &&
           m_hour == o.m_hour && m_minute == o.m_minute && m_second == o.m_second;
}

bool DateTime::operator<(const DateTime& o) const
{
    if (m_valid != o.m_valid)
        return !m_valid; // an invalid value sorts first
    const int a[] = {m_year, m_month, m_day, m_hour, m_minute, m_second};
    const int b[] = {o.m_year, o.m_month, o.m_day, o.m_hour, o.m_minute, o.m_second};
    // The fields run from largest to smallest unit, so the first that differs decides.
    for (int i = 0; i < 6; ++i)
        if (a[i] != b[i])
            return a[i] < b[i];
    return false;
}

DateTime Clock::Now()
{
    NowFn fn;
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        // Copied under the lock and called after its release, so a replacement may itself use
        // Clock without blocking on this mutex.
        fn = g_now;
    }
    if (fn)
        return fn();
    return DateTime::FromTimeT(static_cast<std::int64_t>(std::time(nullptr)));
}

std::int64_t Clock::NowMs()
{
    MonotonicFn fn;
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        fn = g_monotonic;
    }
    if (fn)
        return fn();
    using namespace std::chrono;
    // The steady clock does not follow changes of the wall time, and its start is arbitrary, so
    // only differences mean anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Clock::SetNow(NowFn fn)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_now = std::move(fn);
}

void Clock::SetMonotonic(MonotonicFn fn)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_monotonic = std::move(fn);
}

FakeClock::FakeClock(DateTime now) : m_now(now)
{
    // The functions hold `this` and serve the whole process, so the object must stay in place
    // while installed.
    Clock::SetNow([this] { return NowLocked(); });
    Clock::SetMonotonic([this] { return Ms(); });
}

FakeClock::~FakeClock()
{
    // Empty functions bring back the system clocks, not a replacement that was set earlier.
    Clock::SetNow({});
    Clock::SetMonotonic({});
}

DateTime FakeClock::NowLocked() const
{
    // Takes the mutex itself, so it must not be called with m_mutex held.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Whole seconds since the last Set are added, rounded down: 1500 ms advance the time by 1
    // second.
    return m_now.AddSeconds(FloorDiv(m_ms - m_msAtSet, 1000));
}

std::int64_t FakeClock::Ms() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ms;
}

void FakeClock::Set(DateTime now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now = now;
    // Only the reference point moves; m_ms stays, so setting the date makes no jump in the
    // monotonic time.
    m_msAtSet = m_ms;
}

void FakeClock::AdvanceMs(std::int64_t ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ms += ms;
}

} // namespace plat
