#include "common/ado/Variant.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// 96-bit unsigned arithmetic on (hi32, lo64) for the decimal mantissa.
struct U96 {
    std::uint32_t hi = 0;
    std::uint64_t lo = 0;
};

// m = m * 10 + digit; false on overflow of 96 bits.
bool MulAdd10(U96& m, unsigned digit)
{
    unsigned __int128 lo = static_cast<unsigned __int128>(m.lo) * 10u + digit;
    // The part of lo above 64 bits, at most 9, is the carry into the high word. m is written only
    // after the overflow test, so a failure leaves it intact.
    unsigned __int128 hi = static_cast<unsigned __int128>(m.hi) * 10u + static_cast<std::uint64_t>(lo >> 64);
    if (hi >> 32) {
        return false;
    }
    m.lo = static_cast<std::uint64_t>(lo);
    m.hi = static_cast<std::uint32_t>(hi);
    return true;
}

} // namespace

double Decimal::ToDouble() const
{
    // The factor is 2^64, the weight of hi32 above lo64.
    long double mant =
        static_cast<long double>(hi32) * 18446744073709551616.0L + static_cast<long double>(lo64);
    long double v = mant / std::pow(10.0L, static_cast<long double>(scale));
    return static_cast<double>(sign == 0x80 ? -v : v);
}

bool Decimal::FromText(const std::string& text, Decimal& out)
{
    std::size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t')) {
        --n;
    }
    Decimal d;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        d.sign = text[i] == '-' ? 0x80 : 0;
        ++i;
    }
    U96 m;
    bool anyDigit = false, point = false;
    int scale = 0;
    for (; i < n; ++i) {
        char c = text[i];
        // A second point falls through to the digit test and is refused. "5." and ".5" pass, a
        // lone "." does not.
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') {
            return false;
        }
        anyDigit = true;
        if (point) {
            if (scale >= 28) {
                continue; // digits beyond 28 places are dropped
            }
            // Each digit after the point raises the scale, trailing zeros included: "12.50"
            // becomes mantissa 1250 with scale 2.
            ++scale;
        }
        if (!MulAdd10(m, static_cast<unsigned>(c - '0'))) {
            return false;
        }
    }
    if (!anyDigit) {
        return false;
    }
    d.scale = static_cast<std::uint8_t>(scale);
    d.hi32 = m.hi;
    d.lo64 = m.lo;
    // Zero carries no sign, so "-0" is stored like "0".
    if (d.hi32 == 0 && d.lo64 == 0) {
        d.sign = 0;
    }
    out = d;
    return true;
}

Decimal Decimal::FromInt64(std::int64_t v)
{
    Decimal d;
    if (v < 0) {
        d.sign = 0x80;
        // Negating the lowest 64-bit value directly would overflow. Adding 1 first gives
        // -9223372036854775807, which can be negated, and the 1 is put back in unsigned
        // arithmetic.
        d.lo64 = static_cast<std::uint64_t>(-(v + 1)) + 1u;
    } else {
        d.lo64 = static_cast<std::uint64_t>(v);
    }
    return d;
}

bool Decimal::FromDouble(double v, Decimal& out)
{
    // The limit lies just below 2^96, about 7.92e28, the end of the mantissa's range.
    if (!std::isfinite(v) || std::fabs(v) >= 7.9e28) {
        return false;
    }
    char buf[64];
    // The shortest text that reads back as the same double is used, so 0.1 becomes mantissa 1 with
    // scale 1, not its long binary expansion. Fixed form is required because FromText knows no
    // exponents.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (res.ec != std::errc()) {
        return false;
    }
    return FromText(std::string(buf, res.ptr), out);
}

std::string Decimal::ToText() const
{
    // Mantissa to decimal digits.
    unsigned __int128 m = (static_cast<unsigned __int128>(hi32) << 64) | lo64;
    std::string digits;
    // The loop runs at least once, so a zero mantissa still yields "0".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    if (scale > 0) {
        // Pads until a digit is left before the point: mantissa 5 with scale 2 goes from "5" to
        // "005" and then "0.05".
        while (digits.size() <= scale) {
            digits.insert(digits.begin(), '0');
        }
        digits.insert(digits.end() - scale, '.');
    }
    if (sign == 0x80 && (hi32 != 0 || lo64 != 0)) {
        digits.insert(digits.begin(), '-');
    }
    return digits;
}

// Integers, booleans and currency all share m_i, which is why they fall into the default case of
// operator==.
Variant Variant::OfInt(std::uint16_t vt, std::int64_t i)
{
    Variant v;
    v.m_vt = vt;
    v.m_i = i;
    return v;
}
Variant Variant::OfReal(std::uint16_t vt, double d)
{
    Variant v;
    v.m_vt = vt;
    v.m_d = d;
    return v;
}

Variant Variant::Null()
{
    Variant v;
    v.m_vt = VT_NULL;
    return v;
}
Variant Variant::I2(std::int16_t x)
{
    return OfInt(VT_I2, x);
}
Variant Variant::I4(std::int32_t x)
{
    return OfInt(VT_I4, x);
}
Variant Variant::I8(std::int64_t x)
{
    return OfInt(VT_I8, x);
}
Variant Variant::UI1(std::uint8_t x)
{
    return OfInt(VT_UI1, x);
}
Variant Variant::UI4(std::uint32_t x)
{
    return OfInt(VT_UI4, x);
}
Variant Variant::Int(std::int32_t x)
{
    return OfInt(VT_INT, x);
}
Variant Variant::R4(float x)
{
    // The float is held widened to double, in the same member as VT_R8 and VT_DATE.
    return OfReal(VT_R4, x);
}
Variant Variant::R8(double x)
{
    return OfReal(VT_R8, x);
}
Variant Variant::Date(double ole)
{
    return OfReal(VT_DATE, ole);
}
Variant Variant::Bool(bool x)
{
    return OfInt(VT_BOOL, x ? VARIANT_TRUE : VARIANT_FALSE);
}
Variant Variant::Text(std::string x)
{
    Variant v;
    v.m_vt = VT_BSTR;
    v.m_text = std::move(x);
    return v;
}
Variant Variant::Cy(std::int64_t x)
{
    // Takes the amount already scaled by 10000; nothing is multiplied here.
    return OfInt(VT_CY, x);
}
Variant Variant::Dec(const Decimal& x)
{
    Variant v;
    v.m_vt = VT_DECIMAL;
    v.m_dec = x;
    return v;
}
Variant Variant::Bytes(std::vector<std::uint8_t> x)
{
    Variant v;
    v.m_vt = VT_ARRAY | VT_UI1;
    v.m_bytes = std::move(x);
    return v;
}

bool Variant::operator==(const Variant& o) const
{
    // No conversion between types: a VT_I4 of 5 differs from a VT_I8 of 5, and empty differs from
    // null.
    if (m_vt != o.m_vt) {
        return false;
    }
    switch (m_vt) {
    case VT_EMPTY:
    case VT_NULL:
        // Two nulls are equal here, unlike in SQL.
        return true;
    case VT_R4:
    case VT_R8:
    case VT_DATE:
        return m_d == o.m_d;
    case VT_BSTR:
        return m_text == o.m_text;
    case VT_DECIMAL:
        return m_dec == o.m_dec;
    case VT_ARRAY | VT_UI1:
        return m_bytes == o.m_bytes;
    default:
        // A new type whose payload is not in m_i needs its own case above.
        return m_i == o.m_i;
    }
}
