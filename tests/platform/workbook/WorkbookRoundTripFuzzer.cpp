// libFuzzer target: the workbook writer then the reader. The input, split into rows at LF and into
// cells at TAB, is written as text cells of one sheet (the export's way); reading the workbook back
// must give every cell's text as it was written. Texts the export cannot write (no valid UTF-8, a
// NUL, longer than a cell holds) are left out.
#include "platform/CodePage.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookWriter.h"
#include "tests/platform/workbook/WorkbookFuzzing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& text, char at)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(at, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// What the export can write: UTF-8 texts of Excel's cell size without NUL (XML cannot carry it).
bool Writable(const std::string& text)
{
    return !text.empty() && text.size() <= 32767 && text.find('\0') == std::string::npos &&
           plat::IsValidUtf8(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = nvfuzz::ScratchFile("wb-roundtrip") + ".xlsx";
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : Split(input, '\n')) {
        rows.push_back(Split(line, '\t'));
        if (rows.size() == 50)
            break;
    }

    {
        plat::WorkbookWriter writer(path);
        if (!writer.AddSheet("PLU"))
            std::abort();
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size() && c < 64; ++c)
                if (Writable(rows[r][c]) && !writer.WriteText(int(r + 1), int(c + 1), rows[r][c]))
                    std::abort();
        if (!writer.Close()) {
            std::fprintf(stderr, "writer: %s\n", writer.Error().c_str());
            std::abort();
        }
    }
    auto book = plat::Workbook::Open(path);
    if (book->SheetCount() != 1 || book->SheetName(1) != "PLU")
        std::abort();
    const plat::CellRange range = book->ReadRange(1, 1, 1, 51, 64);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size() && c < 64; ++c) {
            const std::string& want = rows[r][c];
            const plat::Cell& got = range.At(int(r + 1), int(c + 1));
            const bool written = Writable(want);
            if (written ? (got.type != plat::CellType::Text || got.text != want) : !got.IsEmpty()) {
                std::fprintf(stderr, "cell %zu,%zu: wrote \"%s\", read \"%s\"\n", r + 1, c + 1, want.c_str(),
                             got.text.c_str());
                std::abort();
            }
        }
    std::remove(path.c_str());
    return 0;
}
