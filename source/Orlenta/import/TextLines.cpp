/*
 * Walks a byte view and hands out its non-empty lines as views into the caller's bytes; counting
 * runs the same reader, so both agree.
 */
#include "Orlenta/import/TextLines.h"

bool CTextLines::Next(std::string_view& line)
{
    while (m_at < m_bytes.size()) {
        const std::size_t end = m_bytes.find_first_of("\r\n", m_at);
        const std::size_t stop = end == std::string_view::npos ? m_bytes.size() : end;
        const std::size_t start = m_at;
        // CR LF leaves an empty piece between its two bytes, which the length test skips.
        m_at = stop == m_bytes.size() ? stop : stop + 1;
        if (stop > start) {
            line = m_bytes.substr(start, stop - start);
            return true;
        }
    }
    return false;
}

std::size_t CTextLines::Count(std::string_view bytes, std::size_t atMost)
{
    CTextLines lines(bytes);
    std::string_view line;
    std::size_t n = 0;
    while (n < atMost && lines.Next(line))
        ++n;
    return n;
}
