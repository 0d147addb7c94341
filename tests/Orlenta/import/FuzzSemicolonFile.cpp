// libFuzzer target: the semicolon text file of the country "HU" as the item editor imports it
// (CTextImport::ImportTextLines after the file is read: fields cut at ';', the price scaled to the
// price field's decimals), on a sheet of that country (code page 1250 unless the file is UTF-8).
//
// Checked: one row per line up to the first whose third field is no number other than 0 (at most
// 3000 lines are read); each row's PLU number is that field's; the name is valid UTF-8, at most 40
// characters of the fourth field; the price is a whole number ([-]digits); the PLU type is 2 for a
// fifth field starting with 'F', else 1; the sell-by date is at most 50100.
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
    orlfuzz::Sheets sheets{"semicolon"};
    std::unique_ptr<COrlentasheet> sheet = sheets.Make("HU");
};

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ';')
            out.emplace_back();
        else
            out.back() += c;
    }
    out.resize(std::max<std::size_t>(out.size(), 11));
    return out;
}

std::size_t CharacterCount(const std::string& utf8)
{
    std::size_t n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

bool WholeNumber(const std::string& text)
{
    const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "semicolon file: %s\n", what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Work w;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    w.sheets.Ui().Clear();
    CTextImport import(*w.sheet);
    import.ImportSemicolonFile(bytes);

    const int codePage = import.CodePageOf(bytes);
    std::vector<std::vector<std::string>> records;
    for (const std::string& raw : orlenta::SplitTextLines(bytes, CTextImport::kMaxRecords)) {
        std::vector<std::string> f = Fields(codePage == 65001 ? raw : plat::CodePageToUtf8(raw, codePage));
        if (plat::AtoI(f[2]) == 0)
            break;
        records.push_back(std::move(f));
    }
    COrlentasheet& sheet = *w.sheet;
    if (sheet.RowCount() != records.size())
        Fail("rows " + std::to_string(sheet.RowCount()) + " of " + std::to_string(records.size()) +
             " records");
    for (std::size_t k = 0; k < records.size(); ++k) {
        const PluRow& row = sheet.Row(k);
        const std::vector<std::string>& f = records[k];
        const std::string where = "line " + std::to_string(k + 1) + ": ";
        if (plat::AtoI(row.GetString(2)) != plat::AtoI(f[2]))
            Fail(where + "PLU number " + row.GetString(2));
        const std::string name = row.GetString(10);
        if (!plat::IsValidUtf8(name) || CharacterCount(name) > 40 || f[3].compare(0, name.size(), name) != 0)
            Fail(where + "name \"" + name + "\"");
        if (!WholeNumber(row.GetString(6)))
            Fail(where + "price \"" + row.GetString(6) + "\" from \"" + f[4] + "\"");
        if (plat::AtoI(row.GetString(4)) != (!f[5].empty() && f[5][0] == 'F' ? 2 : 1))
            Fail(where + "PLU type " + row.GetString(4));
        if (plat::AtoI(row.GetString(16)) > 50100)
            Fail(where + "sell-by date " + row.GetString(16));
    }
    return 0;
}
