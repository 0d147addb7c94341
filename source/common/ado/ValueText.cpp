/*
 * Turns numbers into decimal text and converts a Variant into a caller's text, integer, floating,
 * boolean, date or currency target. Each AdoConvert function picks its route from the value's vt()
 * tag. The integer targets meet in NumericToInt64, which sends reals, decimals, currency and
 * numeric text through RoundToInt64 and checks the result against the caller's range. No state is
 * kept between calls, and the bool result must be read before the target, since a refused value
 * leaves the target as it was.
 */
#include "common/ado/ValueText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/DateTime.h"
#include "platform/Text.h"

std::string IntToStr(std::int32_t nVal)
{
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, nVal);
    return std::string(buf, r.ptr);
}

std::string LongToStr(std::int32_t lVal)
{
    return IntToStr(lVal);
}

std::string ULongToStr(std::uint32_t ulVal)
{
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, ulVal);
    return std::string(buf, r.ptr);
}

std::string DblToStr(double dblVal, int nDigits)
{
    if (std::isnan(dblVal)) {
        return "nan";
    }
    if (std::isinf(dblVal)) {
        return dblVal < 0 ? "-inf" : "inf";
    }
    // The clamp to 1..60 guarantees a first digit and bounds the padding further down.
    const int n = nDigits < 1 ? 1 : (nDigits > 60 ? 60 : nDigits);
    const bool neg = dblVal < 0;
    const double a = std::fabs(dblVal);
    if (a == 0) {
        return "0.";
    }
    // 17 significant digits and the exponent e with a = 0.d1d2... * 10^e.
    char buf[40];
    // The layout is fixed: first digit at 0, point at 1, sixteen digits from 2, 'e' at 18, signed
    // exponent from 19. For 250 the text is 2.5000000000000000e+02, and the + 1 below gives e = 3,
    // as in 0.25 * 10^3.
    std::snprintf(buf, sizeof buf, "%.16e", a); // d.dddddddddddddddde+XX
    std::string digits;
    digits.reserve(static_cast<std::size_t>(n) + 17);
    digits.push_back(buf[0]);
    digits.append(buf + 2, 16);
    int e = std::atoi(buf + 19) + 1;
    // Round to n significant digits; places beyond the 17 are zeros.
    if (n < 17) {
        // Only the first dropped digit decides, so a half is rounded away from zero.
        bool up = digits[static_cast<std::size_t>(n)] >= '5';
        digits.resize(static_cast<std::size_t>(n));
        if (up) {
            int i = n - 1;
            while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') {
                digits[static_cast<std::size_t>(i)] = '0';
                --i;
            }
            if (i >= 0) {
                ++digits[static_cast<std::size_t>(i)];
            } else {
                // All n digits were nines. 9.99 at two digits has become "00" here; it turns into
                // "10" with e raised from 1 to 2, and prints as "10.".
                digits.insert(digits.begin(), '1');
                digits.pop_back();
                ++e;
            }
        }
    } else {
        // The zeros matter when the whole part needs them: 1e19 at 20 digits takes all 20. In a
        // fraction they are trimmed again below.
        digits.resize(static_cast<std::size_t>(n), '0');
    }
    std::string out;
    if (neg) {
        out.push_back('-');
    }
    // Plain notation needs the point directly before or within the n digits, or right after them.
    // At 20 digits 1e19 (e = 20) is written out and 1e20 (e = 21) becomes "1.e+020"; 0.1 (e = 0)
    // stays plain while 0.05 (e = -1) takes an exponent.
    if (e < 0 || e > n) {
        std::string frac = digits.substr(1);
        while (!frac.empty() && frac.back() == '0') {
            frac.pop_back();
        }
        out.push_back(digits[0]);
        out.push_back('.');
        out += frac;
        char ex[16];
        // e counts from a point before the first digit, but the point is now written after it,
        // hence one less.
        int x = e - 1;
        std::snprintf(ex, sizeof ex, "e%c%03d", x < 0 ? '-' : '+', x < 0 ? -x : x);
        out += ex;
        return out;
    }
    std::string intPart = e == 0 ? std::string("0") : digits.substr(0, static_cast<std::size_t>(e));
    std::string frac = digits.substr(static_cast<std::size_t>(e));
    while (!frac.empty() && frac.back() == '0') {
        frac.pop_back();
    }
    out += intPart;
    out.push_back('.');
    out += frac;
    return out;
}

std::string DblToStr(float fltVal)
{
    // Ten digits still show some of the float's binary error: 0.1f widens to 0.10000000149... and
    // prints as "0.1000000015".
    return DblToStr(static_cast<double>(fltVal), 10);
}

namespace {

// A number written as text: an integer or a real.
bool ParseNumber(const std::string& text, double& out)
{
    std::string t = plat::TrimBlanks(text);
    if (t.empty()) {
        return false;
    }
    const char* b = t.data();
    const char* end = b + t.size();
    // std::from_chars accepts a leading minus but no plus, so the plus is skipped by hand.
    if (*b == '+') {
        ++b;
    }
    double d = 0;
    auto r = std::from_chars(b, end, d);
    // The whole text must be consumed: "12abc" stops early and is refused, as is a number outside
    // the range of a double.
    if (r.ec != std::errc() || r.ptr != end) {
        return false;
    }
    out = d;
    return true;
}

// A real into a 64-bit integer, rounded half to even, with a range check.
bool RoundToInt64(double d, std::int64_t lo, std::int64_t hi, std::int64_t& out)
{
    // Numeric text such as "inf" or "nan" gets through ParseNumber, so it has to be stopped before
    // the cast.
    if (!std::isfinite(d)) {
        return false;
    }
    // nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5
    // gives 4. The range is tested after rounding, so for a 32-bit target 2147483647.4 fits and
    // 2147483647.5 does not.
    double r = std::nearbyint(d);
    if (r < static_cast<double>(lo) || r > static_cast<double>(hi)) {
        return false;
    }
    out = static_cast<std::int64_t>(r);
    return true;
}

// Any numeric variant as a 64-bit integer within [lo, hi] (reals rounded half to even).
bool NumericToInt64(const Variant& v, std::int64_t lo, std::int64_t hi, std::int64_t& out)
{
    std::int64_t x = 0;
    switch (v.vt()) {
    case VT_EMPTY:
    case VT_NULL:
        x = 0;
        break;
    case VT_BOOL:
        x = v.boolVal() == VARIANT_TRUE ? -1 : 0;
        break;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
        x = v.llVal();
        break;
    case VT_UI8:
        // The unsigned value is read through a signed 64-bit accessor, so a negative reading means
        // it lies above the signed maximum.
        if (v.llVal() < 0) {
            return false;
        }
        x = v.llVal();
        break;
    case VT_R4:
    case VT_R8:
        return RoundToInt64(v.dblVal(), lo, hi, out);
    case VT_DECIMAL:
        return RoundToInt64(v.decVal().ToDouble(), lo, hi, out);
    case VT_CY:
        // Currency is a count of ten-thousandths: 25000 stands for 2.5 and rounds to 2.
        return RoundToInt64(static_cast<double>(v.cyVal()) / 10000.0, lo, hi, out);
    case VT_BSTR: {
        double d = 0;
        return ParseNumber(v.bstrVal(), d) && RoundToInt64(d, lo, hi, out);
    }
    default:
        return false;
    }
    // Reached by the integer, boolean and null cases; the others were range-checked in
    // RoundToInt64.
    if (x < lo || x > hi) {
        return false;
    }
    out = x;
    return true;
}

} // namespace

namespace AdoConvert {

bool ToText(const Variant& v, std::string& out, const std::string& dateFormat)
{
    switch (v.vt()) {
    case VT_EMPTY:
    case VT_NULL:
        out.clear();
        return true;
    case VT_I1:
    case VT_I2:
    case VT_UI1:
    case VT_UI2:
    case VT_INT:
        out = IntToStr(static_cast<std::int32_t>(v.llVal()));
        return true;
    case VT_I4:
        out = LongToStr(v.lVal());
        return true;
    case VT_UI4:
    case VT_UINT:
        out = ULongToStr(v.ulVal());
        return true;
    case VT_I8:
    case VT_UI8: {
        char buf[24];
        // Both types come from the same signed accessor; the cast keeps large VT_UI8 values from
        // printing with a minus.
        auto r = v.vt() == VT_I8
                     ? std::to_chars(buf, buf + sizeof buf, v.llVal())
                     : std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(v.llVal()));
        out.assign(buf, r.ptr);
        return true;
    }
    case VT_R4:
        out = DblToStr(v.fltVal());
        return true;
    case VT_R8:
        out = DblToStr(v.dblVal(), 20);
        return true;
    case VT_DECIMAL:
        out = DblToStr(v.decVal().ToDouble(), 20);
        return true;
    case VT_DATE: {
        plat::DateTime dt = plat::DateTime::FromOleDate(v.date());
        // A date that cannot be represented fails here, whereas ToDate hands it on and still
        // returns true.
        if (!dt.IsValid()) {
            return false;
        }
        out = dt.Format(dateFormat.empty() ? "%Y-%m-%d %H:%M:%S" : dateFormat.c_str());
        return true;
    }
    case VT_BSTR:
        out = v.bstrVal();
        return true;
    case VT_BOOL:
        out = v.boolVal() == VARIANT_TRUE ? "T" : "F";
        return true;
    default:
        return false; // currency, arrays and the rest
    }
}

bool ToInt(const Variant& v, int& out)
{
    std::int64_t x = 0;
    // Must come before the range check, which would refuse anything above 2147483647. Here the
    // bits are kept, so 4294967295 arrives as -1.
    if (v.vt() == VT_UI4 || v.vt() == VT_UINT) {
        out = static_cast<int>(v.ulVal()); // all 32 bits
        return true;
    }
    if (!NumericToInt64(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                        x)) {
        return false;
    }
    out = static_cast<int>(x);
    return true;
}

bool ToLong(const Variant& v, long& out)
{
    std::int64_t x = 0;
    if (!NumericToInt64(v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                        x)) {
        return false;
    }
    out = static_cast<long>(x);
    return true;
}

bool ToULong(const Variant& v, unsigned long& out)
{
    // Going through 32 bits makes -1 into 4294967295; a direct cast to a 64-bit unsigned long
    // would fill the upper half as well.
    if (v.vt() == VT_I4 || v.vt() == VT_INT) {
        out = static_cast<std::uint32_t>(v.lVal()); // the 32 bits as an unsigned number
        return true;
    }
    std::int64_t x = 0;
    // The lower bound of 0 refuses negatives of the remaining types, such as a VT_I2 of -1.
    if (!NumericToInt64(v, 0, std::numeric_limits<std::int64_t>::max(), x)) {
        return false;
    }
    out = static_cast<unsigned long>(x);
    return true;
}

bool ToDouble(const Variant& v, double& out)
{
    switch (v.vt()) {
    case VT_EMPTY:
    case VT_NULL:
        out = 0;
        return true;
    case VT_R4:
    case VT_R8:
    // A date passes as its raw OLE day number, although the integer conversions refuse dates.
    case VT_DATE:
        out = v.dblVal();
        return true;
    case VT_DECIMAL:
        out = v.decVal().ToDouble();
        return true;
    case VT_CY:
        out = static_cast<double>(v.cyVal()) / 10000.0;
        return true;
    case VT_BOOL:
        out = v.boolVal() == VARIANT_TRUE ? -1.0 : 0.0;
        return true;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
        out = static_cast<double>(v.llVal());
        return true;
    case VT_UI8:
        out = static_cast<double>(static_cast<std::uint64_t>(v.llVal()));
        return true;
    case VT_BSTR:
        // Empty or non-numeric text fails, unlike null, which gives 0.
        return ParseNumber(v.bstrVal(), out);
    default:
        return false;
    }
}

bool ToBool(const Variant& v, bool& out)
{
    switch (v.vt()) {
    case VT_BOOL:
        out = v.boolVal() == VARIANT_TRUE;
        return true;
    case VT_EMPTY:
    case VT_NULL:
        out = false;
        return true;
    // Numbers and text are refused, not tested for being nonzero.
    default:
        return false;
    }
}

bool ToDate(const Variant& v, plat::DateTime& out)
{
    switch (v.vt()) {
    case VT_DATE:
        // Success only means the type matched; the caller has to ask the DateTime whether it is
        // valid.
        out = plat::DateTime::FromOleDate(v.date());
        return true;
    case VT_EMPTY:
    case VT_NULL:
        out = plat::DateTime();
        return true;
    default:
        return false;
    }
}

bool ToCurrency(const Variant& v, COleCurrency& out)
{
    switch (v.vt()) {
    case VT_CY:
        // The scaled integer is copied as it is, with no rounding.
        out.m_cur = v.cyVal();
        out.m_status = COleCurrency::valid;
        return true;
    case VT_EMPTY:
    case VT_NULL:
        out.m_cur = 0;
        // Null also returns true, so m_status is what tells it from a real amount of zero.
        out.m_status = COleCurrency::null;
        return true;
    default:
        return false;
    }
}

} // namespace AdoConvert
