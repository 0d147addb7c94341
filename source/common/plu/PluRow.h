#pragma once
// PluRow: one item (PLU) as the data manager and the item editor hold it: 120 texts indexed by PLU
// field number, which is also the number nnn of the item table's column IDnnn. Field 1 is the
// department, field 2 the PLU number; field 0 is not used.
//
// The texts lie one after another in one buffer (a row of an item table with tens of thousands of
// items costs its text plus 512 bytes, not 120 separate strings).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kPluRowFields = 120;

class PluRow {
public:
    // The text of a field; "" for a field number outside 0..119.
    std::string_view Get(std::size_t field) const
    {
        if (field >= kPluRowFields)
            return {};
        const uint32_t start = field == 0 ? 0 : m_end[field - 1];
        return std::string_view(m_text).substr(start, m_end[field] - start);
    }
    std::string GetString(std::size_t field) const { return std::string(Get(field)); }
    // Sets a field; a field number outside 0..119 is ignored.
    void Set(std::size_t field, std::string_view text);
    // Sets every field at once.
    void Assign(const std::array<std::string_view, kPluRowFields>& fields);
    void Clear()
    {
        m_text.clear();
        m_end.fill(0);
    }
    bool operator==(const PluRow& o) const { return m_text == o.m_text && m_end == o.m_end; }

private:
    std::string m_text;
    std::array<uint32_t, kPluRowFields> m_end{}; // end of field i in m_text; it starts at the end of i - 1
};
