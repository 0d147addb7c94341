/*
 * Edits a row's shared text buffer and keeps the end offsets that divide it into fields in step.
 */
#include "common/plu/PluRow.h"

void PluRow::Set(std::size_t field, std::string_view text)
{
    if (field >= kPluRowFields)
        return;
    const uint32_t start = field == 0 ? 0 : m_end[field - 1];
    const uint32_t old = m_end[field] - start;
    m_text.replace(start, old, text);
    const auto delta = static_cast<uint32_t>(text.size()) - old; // modulo 2^32: shrinking works too
    // Earlier fields keep their offsets; this one and all later ones shift. Cutting a field that
    // spans 3 to 8 down to two bytes adds 2^32 - 3, which wraps its end to 5.
    if (delta != 0)
        for (std::size_t j = field; j < kPluRowFields; ++j)
            m_end[j] += delta;
}

void PluRow::Assign(const std::array<std::string_view, kPluRowFields>& fields)
{
    std::size_t total = 0;
    for (std::string_view f : fields)
        total += f.size();
    // The buffer is emptied before the views are read, so they must not point into this same row.
    m_text.clear();
    m_text.reserve(total);
    for (std::size_t i = 0; i < kPluRowFields; ++i) {
        m_text.append(fields[i]);
        m_end[i] = static_cast<uint32_t>(m_text.size());
    }
}
