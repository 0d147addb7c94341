#pragma once
// CTextLines: the lines of a text file's bytes, one at a time, without a copy of the file or a list
// of its lines: a line ends at CR or LF, and empty lines are skipped (as the text imports count
// lines). A UTF-8 byte-order mark at the start of the bytes is no part of the first line. And the most rows
// an import reads.
#include "platform/Text.h"
#include "platform/workbook/Workbook.h"

#include <cstddef>
#include <string_view>

namespace orlenta {

// The most rows one import reads, from a workbook (a worksheet's rows) or from a text file: a text
// file of more lines is refused rather than cut.
inline constexpr std::size_t kMaxImportRows = plat::kMaxSheetRows;

} // namespace orlenta

class CTextLines {
public:
    // The bytes must outlive the reader.
    explicit CTextLines(std::string_view bytes) : m_bytes(bytes), m_at(plat::Utf8BomLength(bytes)) {}

    // The next line that is not empty; false at the end.
    bool Next(std::string_view& line);
    // The lines that are not empty, counted up to `atMost` (more are not counted).
    static std::size_t Count(std::string_view bytes, std::size_t atMost);

private:
    std::string_view m_bytes;
    std::size_t m_at;
};
