// libFuzzer target: the ".plu" text file as the item editor imports it (CTextImport::ReadImportTextFile
// after the file is read: nine fixed-width fields a line, the names in code page 857 mapped to 1254,
// the count groups from the settings), on a sheet of the country "TR".
//
// Checked: the rows are those of the lines up to the first whose number is written as 0 (at most
// 3000 lines are read) whose number the PLU field takes, the first line of each number, in order;
// the names are valid UTF-8, at most 28 characters, without blanks at either end; the PLU type is 2
// for a group written as a number of the count groups, else 1.
#include "Orlenta/import/ImportValues.h"
#include "Orlenta/import/TextImport.h"
#include "platform/CodePage.h"
#include "platform/Text.h"
#include "tests/Orlenta/import/FuzzSheet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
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
    w.sheet->ClearPluRows(); // a file that gives no row keeps the rows: none here
    CTextImport import(*w.sheet);
    import.ImportPluFile(bytes);

    for (char& c : bytes)
        if (c == '\t')
            c = ' ';
    const std::vector<std::string> lines = orlenta::SplitTextLines(bytes, CTextImport::kMaxRecords);
    COrlentasheet& sheet = *w.sheet;
    const PluFieldDef* pluDef = sheet.FindFieldDef(2);
    const orlenta::ImportField pluRule = orlenta::ImportFieldOf(sheet, *pluDef);
    std::vector<std::size_t> expected; // the lines that give a row
    std::set<int> numbers;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string plu = plat::TrimBlanks(lines[k].substr(0, 4));
        if (!plu.empty() && plu.find_first_not_of('0') == std::string::npos)
            break; // the end marker
        const orlenta::ImportValue v = orlenta::CheckImportValue(
            pluRule, plu.empty() ? orlenta::ImportCell::Empty : orlenta::ImportCell::Text, plu);
        if (!v.refused && !v.value.empty() && numbers.insert(plat::AtoI(v.value)).second)
            expected.push_back(k);
    }
    if (sheet.RowCount() != expected.size())
        Fail("rows " + std::to_string(sheet.RowCount()) + " of " + std::to_string(expected.size()) +
             " records");
    for (std::size_t r = 0; r < expected.size(); ++r) {
        const std::size_t k = expected[r];
        const PluRow& row = sheet.Row(r);
        const std::string where = "line " + std::to_string(k + 1) + ": ";
        if (plat::AtoI(row.GetString(2)) != plat::AtoI(plat::TrimBlanks(lines[k].substr(0, 4))))
            Fail(where + "PLU number " + row.GetString(2));
        for (std::size_t field : {10, 30}) {
            const std::string name = row.GetString(field);
            if (!plat::IsValidUtf8(name) || CharacterCount(name) > 28 ||
                (!name.empty() && (name.front() == ' ' || name.back() == ' ')))
                Fail(where + "name \"" + name + "\"");
        }
        // The eighth field: a group written as a number.
        const std::string groupText = lines[k].size() > 88 ? plat::TrimBlanks(lines[k].substr(88, 2)) : "";
        const bool number =
            !groupText.empty() && groupText.find_first_not_of("0123456789") == std::string::npos;
        const int group = number ? plat::AtoI(groupText) : -1;
        const int type = plat::AtoI(row.GetString(4));
        if (type != ((group == 2 || group == 7 || group == 31) ? 2 : 1))
            Fail(where + "PLU type " + row.GetString(4) + " for group \"" + groupText + "\"");
    }
    return 0;
}
