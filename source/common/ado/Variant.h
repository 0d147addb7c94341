#pragma once
// The value type of the database access classes: a tagged value with the variant type codes
// (VT_...) the recordset conversions are written against, plus the decimal and currency values.
// Text is UTF-8. Dates are OLE automation dates (days since 1899-12-30, time of day as fraction).
#include <cstdint>
#include <string>
#include <vector>

// Variant type codes (values as the automation variant defines them).
enum VARENUM : std::uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
};

constexpr std::int16_t VARIANT_TRUE = -1;
constexpr std::int16_t VARIANT_FALSE = 0;

// A 96-bit scaled decimal: value = (-1 if sign == 0x80) * (hi32 * 2^64 + lo64) / 10^scale.
struct Decimal {
    std::uint8_t scale = 0; // 0..28
    std::uint8_t sign = 0;  // 0 or 0x80
    std::uint32_t hi32 = 0;
    std::uint64_t lo64 = 0;

    // The whole 96-bit mantissa takes part.
    double ToDouble() const;
    // Decimal text ("-12.3400", "5", "1e3" is refused); false when not a number or out of range.
    static bool FromText(const std::string& text, Decimal& out);
    static Decimal FromInt64(std::int64_t v);
    // The shortest decimal text that reads back as `v`, taken exactly; false for NaN/inf/too large.
    static bool FromDouble(double v, Decimal& out);
    std::string ToText() const; // plain decimal text, e.g. "-12.34"
    bool operator==(const Decimal& o) const = default;
};

// A currency value in 1/10000 units, with a status (the date-time target uses plat::DateTime,
// whose "invalid" is the null status).
struct COleCurrency {
    enum CurrencyStatus { valid = 0, invalid = 1, null = 2 };
    std::int64_t m_cur = 0; // value * 10000
    CurrencyStatus m_status = valid;
    COleCurrency() = default;
    COleCurrency(std::int64_t units, std::int64_t tenThousandths) : m_cur(units * 10000 + tenThousandths) {}
    CurrencyStatus GetStatus() const { return m_status; }
    void SetStatus(CurrencyStatus s) { m_status = s; }
};

class Variant {
public:
    Variant() = default; // VT_EMPTY

    static Variant Null();
    static Variant I2(std::int16_t v);
    static Variant I4(std::int32_t v);
    static Variant I8(std::int64_t v);
    static Variant UI1(std::uint8_t v);
    static Variant UI4(std::uint32_t v);
    static Variant Int(std::int32_t v); // VT_INT
    static Variant R4(float v);
    static Variant R8(double v);
    static Variant Date(double oleDate);
    static Variant Bool(bool v);        // VARIANT_TRUE / VARIANT_FALSE
    static Variant Text(std::string v); // VT_BSTR (also when empty)
    static Variant Cy(std::int64_t tenThousandths);
    static Variant Dec(const Decimal& v);
    static Variant Bytes(std::vector<std::uint8_t> v); // VT_ARRAY | VT_UI1

    std::uint16_t vt() const { return m_vt; }
    bool IsEmpty() const { return m_vt == VT_EMPTY; }
    bool IsNull() const { return m_vt == VT_NULL; }

    // Raw accessors: meaningful only for the matching type.
    std::int16_t iVal() const { return static_cast<std::int16_t>(m_i); }
    std::int32_t lVal() const { return static_cast<std::int32_t>(m_i); }
    std::int64_t llVal() const { return m_i; }
    std::uint8_t bVal() const { return static_cast<std::uint8_t>(m_i); }
    std::uint32_t ulVal() const { return static_cast<std::uint32_t>(m_i); }
    std::int32_t intVal() const { return static_cast<std::int32_t>(m_i); }
    float fltVal() const { return static_cast<float>(m_d); }
    double dblVal() const { return m_d; }
    double date() const { return m_d; }
    std::int16_t boolVal() const { return static_cast<std::int16_t>(m_i); } // -1 or 0
    std::int64_t cyVal() const { return m_i; }
    const Decimal& decVal() const { return m_dec; }
    const std::string& bstrVal() const { return m_text; }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

    bool operator==(const Variant& o) const;

private:
    // A value of type `vt` held in the integer or in the real member.
    static Variant OfInt(std::uint16_t vt, std::int64_t i);
    static Variant OfReal(std::uint16_t vt, double d);

    std::uint16_t m_vt = VT_EMPTY;
    std::int64_t m_i = 0;
    double m_d = 0;
    Decimal m_dec;
    std::string m_text;
    std::vector<std::uint8_t> m_bytes;
};
