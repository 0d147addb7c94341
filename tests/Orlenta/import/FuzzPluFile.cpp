// libFuzzer target: the ".plu" text file as the item editor imports it (CTextImport::ReadImportTextFile
// after the file is read: nine fixed-width fields a line, the names in code page 857 mapped to 1254,
// the count groups from the settings), on a sheet of the country "TR".
//
// Checked: one row per line up to the first line numbered 0 (at most 3000 lines are read); each
// row's PLU number is the number its line starts with; the names are valid UTF-8, at most 28
// characters, without blanks at either end; the PLU type is 2 for the count groups, else 1.
#include "Orlenta/import/ImportValues.h"
#include "Orlenta/import/TextImport.h"
#include "platform/CodePage.h"
#include "tests/Orlenta/import/FuzzSheet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Work {
    orlfuzz::Sheets sheets{"plufile"};
    std::unique_ptr<COrlentasheet> sheet = sheets.Make("TR", "CountTypeGroup=2, 7,31\n");
};

std::size_t CharacterCount(const std::string& utf8)
{
    std::size_t n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, ".plu file: %s\n", what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Work w;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    w.sheets.Ui().Clear();
    CTextImport import(*w.sheet);
    import.ImportPluFile(bytes);

    for (char& c : bytes)
        if (c == '\t')
            c = ' ';
    const std::vector<std::string> lines = orlenta::SplitTextLines(bytes, CTextImport::kMaxRecords);
    std::size_t count = 0;
    while (count < lines.size() && plat::AtoI(lines[count].substr(0, 4)) != 0)
        ++count;
    COrlentasheet& sheet = *w.sheet;
    if (sheet.RowCount() != count)
        Fail("rows " + std::to_string(sheet.RowCount()) + " of " + std::to_string(count) + " records");
    for (std::size_t k = 0; k < count; ++k) {
        const PluRow& row = sheet.Row(k);
        const std::string where = "line " + std::to_string(k + 1) + ": ";
        if (plat::AtoI(row.GetString(2)) != plat::AtoI(lines[k].substr(0, 4)))
            Fail(where + "PLU number " + row.GetString(2));
        for (std::size_t field : {10, 30}) {
            const std::string name = row.GetString(field);
            if (!plat::IsValidUtf8(name) || CharacterCount(name) > 28 ||
                (!name.empty() && (name.front() == ' ' || name.back() == ' ')))
                Fail(where + "name \"" + name + "\"");
        }
        const int group = lines[k].size() > 88 ? plat::AtoI(lines[k].substr(88, 2)) : 0; // the eighth field
        const int type = plat::AtoI(row.GetString(4));
        if (type != ((group == 2 || group == 7 || group == 31) ? 2 : 1))
            Fail(where + "PLU type " + row.GetString(4) + " for group " + std::to_string(group));
    }
    return 0;
}
