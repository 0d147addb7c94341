#pragma once
// Date-time values with validity, in the shape of an OLE automation date (days since 1899-12-30,
// fraction = time of day), the text form "%Y-%m-%d %H:%M:%S", and an injectable clock.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace plat {

class DateTime {
public:
    DateTime() = default; // invalid
    DateTime(int year, int month, int day, int hour = 0, int minute = 0,
             int second = 0);                  // invalid when out of range
    static DateTime FromOleDate(double days);  // invalid for NaN or out of 100..9999
    static DateTime FromTimeT(std::int64_t t); // local time
    // Parses "YYYY-MM-DD[ HH:MM[:SS]]" (also with 'T' or '/' separators); invalid on any fault.
    static DateTime Parse(const std::string& text);

    bool IsValid() const { return m_valid; }
    double ToOleDate() const;
    std::int64_t ToTimeT() const;                                        // local time
    std::string Format(const char* pattern = "%Y-%m-%d %H:%M:%S") const; // "" when invalid
    int Year() const { return m_year; }
    int Month() const { return m_month; }
    int Day() const { return m_day; }
    int Hour() const { return m_hour; }
    int Minute() const { return m_minute; }
    int Second() const { return m_second; }
    int DayOfWeek() const; // 1 = Sunday ... 7 = Saturday
    // The value moved by a number of seconds (either way); invalid when it leaves 100..9999.
    DateTime AddSeconds(std::int64_t seconds) const;
    bool operator==(const DateTime& o) const;
    bool operator<(const DateTime& o) const;

    static bool IsLeapYear(int year);
    static int DaysInMonth(int year, int month);

private:
    bool m_valid = false;
    int m_year = 0, m_month = 0, m_day = 0, m_hour = 0, m_minute = 0, m_second = 0;
};

// The clock: real by default; tests install a fake.
class Clock {
public:
    using NowFn = std::function<DateTime()>;
    using MonotonicFn = std::function<std::int64_t()>; // milliseconds
    static DateTime Now();
    static std::int64_t NowMs();              // monotonic milliseconds (timers)
    static void SetNow(NowFn fn);             // empty fn restores the real clock
    static void SetMonotonic(MonotonicFn fn); // empty fn restores the real clock
};

// A fake clock for tests: fixed wall time and a monotonic counter advanced by hand. Other threads
// may read the clock while the test advances it.
class FakeClock {
public:
    explicit FakeClock(DateTime now);
    ~FakeClock(); // restores the real clock
    void Set(DateTime now);
    void AdvanceMs(std::int64_t ms); // moves both the wall time and the monotonic time
    std::int64_t Ms() const;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

private:
    DateTime NowLocked() const;
    mutable std::mutex m_mutex;
    DateTime m_now;
    std::int64_t m_ms = 0;
    std::int64_t m_msAtSet = 0; // monotonic time when the wall time was last set
};

} // namespace plat
