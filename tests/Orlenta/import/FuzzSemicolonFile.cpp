// libFuzzer target: the semicolon text file of the country "HU" as the item editor imports it
// (CTextImport::ImportTextLines after the file is read: fields cut at ';', the price scaled to the
// price field's decimals), on a sheet of that country (code page 1250 unless the file is UTF-8).
//
// Checked: the rows come from the lines up to the first whose third field is written as 0 (at most
// 3000 lines are read), in their order, at most one per item key, each with the PLU number of its
// line's third field, which the PLU field takes; the name is valid UTF-8, at most 40 characters of
// the fourth field without blanks at either end; the price is digits or empty (a price its field
// cannot hold is not stored); the PLU type is 2 for a sixth field starting with 'F', else 1; the
// sell-by date is at most 50100.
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
    w.sheet->ClearPluRows(); // a file that gives no row keeps the rows: none here
    CTextImport import(*w.sheet);
    import.ImportSemicolonFile(bytes);

    const int codePage = import.CodePageOf(bytes);
    std::vector<std::vector<std::string>> records;
    for (const std::string& raw : orlenta::SplitTextLines(bytes, CTextImport::kMaxRecords)) {
        std::vector<std::string> f = Fields(codePage == 65001 ? raw : plat::CodePageToUtf8(raw, codePage));
        const std::string plu = plat::TrimBlanks(f[2]);
        if (!plu.empty() && plu.find_first_not_of('0') == std::string::npos)
            break; // the end marker
        records.push_back(std::move(f));
    }
    COrlentasheet& sheet = *w.sheet;
    // The records that give rows: a PLU number and a department the fields take, the first record of
    // each key, and a department raised to 1 only where no real record has that key.
    const orlenta::ImportField pluRule = orlenta::ImportFieldOf(sheet, *sheet.FindFieldDef(2));
    const orlenta::ImportField deptRule = orlenta::ImportFieldOf(sheet, *sheet.FindFieldDef(1));
    const auto check = [](const orlenta::ImportField& rule, const std::string& text) {
        const std::string t = plat::TrimBlanks(text);
        return orlenta::CheckImportValue(
            rule, t.empty() ? orlenta::ImportCell::Empty : orlenta::ImportCell::Text, t);
    };
    struct Given {
        bool ok = false, raised = false;
        orlenta::ItemKey key;
    };
    std::vector<Given> given(records.size());
    std::set<orlenta::ItemKey> real, taken;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const orlenta::ImportValue plu = check(pluRule, records[i][2]);
        const orlenta::ImportValue dept = check(deptRule, orlenta::FirstChars(records[i][7], 2));
        // A field of the eleven read that opens a quote it does not close refuses the whole record.
        bool unclosedQuote = false;
        for (std::size_t k = 0; k < 11; ++k) {
            const std::string& t = records[i][k];
            unclosedQuote =
                unclosedQuote || (!t.empty() && t.front() == '"' && (t.size() < 2 || t.back() != '"'));
        }
        given[i].ok = !unclosedQuote && !plu.refused && !plu.value.empty() && !dept.refused;
        given[i].raised = dept.raised;
        given[i].key = {plat::AtoI(dept.value), plat::AtoI(plu.value)};
        if (given[i].ok && !given[i].raised)
            real.insert(given[i].key);
    }
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (given[i].ok && !taken.count(given[i].key) && !(given[i].raised && real.count(given[i].key))) {
            taken.insert(given[i].key);
            expected.push_back(i);
        }
    if (sheet.RowCount() != expected.size())
        Fail("rows " + std::to_string(sheet.RowCount()) + " of " + std::to_string(expected.size()) +
             " records that give rows (" + std::to_string(records.size()) + " records)");
    for (std::size_t r = 0; r < sheet.RowCount(); ++r) {
        const PluRow& row = sheet.Row(r);
        const std::vector<std::string>& f = records[expected[r]];
        const std::string where = "line " + std::to_string(expected[r] + 1) + ": ";
        if (orlenta::KeyOfRow(row) != given[expected[r]].key)
            Fail(where + "key " + row.GetString(1) + "/" + row.GetString(2));
        const std::string name = row.GetString(10);
        if (!plat::IsValidUtf8(name) || CharacterCount(name) > 40 || f[3].find(name) == std::string::npos ||
            name != plat::TrimBlanks(name))
            Fail(where + "name \"" + name + "\"");
        const std::string price = row.GetString(6);
        if (!price.empty() && (!WholeNumber(price) || price[0] == '-'))
            Fail(where + "price \"" + price + "\" from \"" + f[4] + "\"");
        if (plat::AtoI(row.GetString(4)) != (!f[5].empty() && f[5][0] == 'F' ? 2 : 1))
            Fail(where + "PLU type " + row.GetString(4));
        if (plat::AtoI(row.GetString(16)) > 50100)
            Fail(where + "sell-by date " + row.GetString(16));
    }
    return 0;
}
