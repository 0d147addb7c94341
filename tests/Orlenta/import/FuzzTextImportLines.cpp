// libFuzzer target: the position-layout text import, each line of a text file cut by a layout into
// the fields of an item (CTextImport::ImportLines, which cuts every line with ParseLine), with
// match rules, in replace mode (countries of single-byte and double-byte code pages) and in merge
// mode (country "TR").
//
// The input is read as:
//   byte 0       bit 0: merge mode (country "TR"), else replace mode in the country of bits 4-6
//                (one of kCountries); bits 1-3: the start row (0-7)
//   byte 1       the layout's range count (modulo 17), then per range 9 bytes: the field (its
//                byte modulo 16 picks one of kFields, among them numbers that have no definition
//                or are not import fields), the start and the length (int32, little-endian)
//   next byte    the rule count (modulo 5), then per rule: the field byte (as above), the source
//                and the replace text, each ended by a NUL
//   the rest     the text file
// The rules are written as the program writes its rule file, where the import reads them.
//
// Checked: in replace mode the rows give each item key of the lines from the start row on that give
// a row when imported alone (a line is refused or skipped on its own) once, and each row is the row
// one such line of its key gives alone; in merge mode (on an empty sheet) at most one row per item
// key; a text field holds the characters its range covers in the decoded line (without blanks at
// either end, or nothing when its field cannot hold it), or the replace text of the first rule whose
// source is exactly that (rule texts as the rule file gives them back), and every text stored from a
// line is valid UTF-8.
#include "Orlenta/import/ImportValues.h"
#include "Orlenta/import/MatchRules.h"
#include "Orlenta/import/TextImport.h"
#include "platform/CodePage.h"
#include "platform/Text.h"
#include "tests/Orlenta/import/FuzzSheet.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const int kFields[16] = {1, 2, 4, 5, 6, 9, 10, 13, 16, 25, 30, 103, 0, 7, 102, 10};

// The countries of the replace mode: their code pages decode the text files that are not UTF-8
// (single-byte ones and the double-byte ones of Korea, Japan, China and Taiwan).
const char* const kCountries[8] = {"UN", "KR", "JP", "CN", "TW", "RU", "VN", "GR"};

struct Work {
    orlfuzz::Sheets sheets{"textlines"};
    std::unique_ptr<COrlentasheet> replace[8];
    std::unique_ptr<COrlentasheet> merge = sheets.Make("TR");
    std::string rules = CMatchRules::DefaultPath();
    Work()
    {
        for (int i = 0; i < 8; ++i)
            replace[i] = sheets.Make(kCountries[i]);
    }
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    unsigned Byte() { return m_at < m_size ? m_data[m_at++] : 0u; }
    std::int32_t Int()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return static_cast<std::int32_t>(v);
    }
    std::string Text() // up to a NUL (taken) or the end
    {
        std::string out;
        while (m_at < m_size && m_data[m_at] != 0)
            out += static_cast<char>(m_data[m_at++]);
        if (m_at < m_size)
            ++m_at;
        return out;
    }
    std::string Rest() const
    {
        return m_at < m_size ? std::string(reinterpret_cast<const char*>(m_data + m_at), m_size - m_at) : "";
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The characters [start, start + length) of a UTF-8 text, counted lead byte by lead byte.
std::string Characters(const std::string& utf8, int start, int length)
{
    if (start < 0 || length < 1)
        return "";
    std::string out;
    long long index = -1;
    const long long end = static_cast<long long>(start) + length;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++index;
        if (index >= end)
            break;
        if (index >= start)
            out += c;
    }
    return out;
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "text import: %s\n", what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Work w;
    Reader in(data, size);
    const unsigned flags = in.Byte();
    const bool mergeMode = flags & 1;
    const int startRow = static_cast<int>((flags >> 1) & 7);
    std::vector<TextFieldRange> layout;
    for (unsigned n = in.Byte() % 17; n > 0; --n) {
        TextFieldRange r;
        r.field = kFields[in.Byte() % 16];
        r.name = "F" + std::to_string(r.field);
        r.start = in.Int();
        r.length = in.Int();
        r.used = r.start >= 0 && r.length >= 1 ? 1 : 0;
        layout.push_back(r);
    }
    std::vector<MatchRule> rules;
    for (unsigned n = in.Byte() % 5; n > 0; --n) {
        MatchRule rule;
        rule.field = kFields[in.Byte() % 16];
        rule.name = "F" + std::to_string(rule.field);
        rule.source = in.Text();
        rule.replace = in.Text();
        rules.push_back(std::move(rule));
    }
    const std::string text = in.Rest();
    if (rules.empty()) {
        std::error_code ignored;
        std::filesystem::remove(w.rules, ignored);
    } else {
        fuzzwork::Write(w.rules, CMatchRules::Format(rules));
    }
    rules = CMatchRules::Parse(CMatchRules::Format(rules)); // the texts as the import reads them

    COrlentasheet& sheet = mergeMode ? *w.merge : *w.replace[(flags >> 4) & 7];
    sheet.ClearPluRows();
    w.sheets.Ui().Clear();
    CTextImport import(sheet);
    // On an emptied sheet the import says it changed the items exactly when it gave a row (a file
    // that gives none, or one past the line limit, keeps the items: none here).
    const bool changed = import.ImportLines(text, layout, startRow);
    if (changed != (sheet.RowCount() > 0))
        Fail(changed ? "said changed, gave no row" : "gave rows, said unchanged");

    const std::vector<std::string> lines = orlenta::SplitTextLines(text);
    const std::size_t first = startRow > 1 ? static_cast<std::size_t>(startRow - 1) : 0;
    const std::size_t count = lines.size() > first ? lines.size() - first : 0;
    if (mergeMode) {
        std::set<orlenta::ItemKey> keys;
        for (std::size_t i = 0; i < sheet.RowCount(); ++i)
            if (!keys.insert(orlenta::KeyOfRow(sheet.Row(i))).second)
                Fail("two rows of one item key");
        if (sheet.RowCount() > count)
            Fail("rows " + std::to_string(sheet.RowCount()) + " of " + std::to_string(count) + " lines");
        return 0;
    }
    // A line is imported as a row, or refused (a key value its field cannot hold, no PLU number) or
    // skipped (all blank) on its own: the rows are those of the lines imported one at a time, in
    // their order. Alone, a line is decoded as in the whole file: after a first line that is not
    // UTF-8 when the file is not.
    const int codePage = import.CodePageOf(text);
    const std::size_t rows = sheet.RowCount();
    // The rows of the whole file: their keys and texts.
    std::vector<std::pair<orlenta::ItemKey, std::pair<std::string, std::string>>> wholeRows;
    for (std::size_t i = 0; i < rows; ++i)
        wholeRows.push_back(
            {orlenta::KeyOfRow(sheet.Row(i)), {sheet.Row(i).GetString(10), sheet.Row(i).GetString(30)}});
    std::vector<std::string> storedTexts; // of the lines imported alone
    std::vector<std::pair<orlenta::ItemKey, std::pair<std::string, std::string>>> aloneRows;
    std::vector<std::size_t> imported; // the lines (from `first`) that gave a row
    for (std::size_t k = 0; k < count; ++k) {
        const bool utf8 = codePage == 65001;
        sheet.ClearPluRows();
        const bool alone =
            import.ImportLines((utf8 ? "" : "\xFF\n") + lines[first + k] + "\n", layout, utf8 ? 1 : 2);
        if (alone != (sheet.RowCount() > 0))
            Fail("line " + std::to_string(first + k + 1) +
                 " alone: " + (alone ? "said changed, gave no row" : "gave a row, said unchanged"));
        if (sheet.RowCount() > 1)
            Fail("line " + std::to_string(first + k + 1) + " alone: " + std::to_string(sheet.RowCount()) +
                 " rows");
        if (sheet.RowCount() == 1) {
            imported.push_back(k);
            for (int field : {10, 30})
                storedTexts.push_back(sheet.Row(0).GetString(static_cast<std::size_t>(field)));
            aloneRows.push_back(
                {orlenta::KeyOfRow(sheet.Row(0)), {storedTexts[storedTexts.size() - 2], storedTexts.back()}});
        }
    }
    // One row per key of the lines imported alone, each the row of one of them.
    std::set<orlenta::ItemKey> wholeKeys, aloneKeys;
    for (const auto& r : aloneRows)
        aloneKeys.insert(r.first);
    for (const auto& r : wholeRows) {
        if (!wholeKeys.insert(r.first).second)
            Fail("two rows of one item key");
        if (std::find(aloneRows.begin(), aloneRows.end(), r) == aloneRows.end())
            Fail("a row that no line of its key gives alone");
    }
    if (wholeKeys != aloneKeys)
        Fail("rows " + std::to_string(rows) + " for " + std::to_string(aloneKeys.size()) +
             " item keys of the lines imported alone (" + std::to_string(count) + " lines)");
    for (std::size_t row = 0; row < imported.size(); ++row) {
        const std::size_t k = imported[row];
        const std::string& line = lines[first + k];
        const std::string decoded = codePage == 65001 ? line : plat::CodePageToUtf8(line, codePage);
        if (!plat::IsValidUtf8(decoded))
            Fail("line " + std::to_string(first + k + 1) + " decoded to invalid UTF-8");
        for (int field : {10, 30}) {
            // The last range of the field whose text the field can hold sets it: the stored text is
            // that of one of its ranges (the blanks that pad it to the range's width dropped where it
            // would not fit with them), or nothing when the field holds none of them.
            const std::string& stored = storedTexts[2 * row + (field == 10 ? 0 : 1)];
            bool any = false, matched = stored.empty(), replaced = false;
            for (const TextFieldRange& r : layout) {
                if (!r.used || r.field != field)
                    continue;
                any = true;
                std::string expected = Characters(decoded, r.start, r.length);
                bool byRule = false;
                for (const MatchRule& rule : rules)
                    if (rule.field == field && rule.source == expected) {
                        expected = rule.replace;
                        byRule = true;
                        break;
                    }
                const std::string unpadded = plat::TrimBlanks(expected);
                if (!stored.empty() && stored == unpadded) {
                    matched = true;
                    replaced = replaced || byRule;
                }
            }
            if (!any)
                continue;
            if (!matched)
                Fail("line " + std::to_string(first + k + 1) + " field " + std::to_string(field) + ": \"" +
                     stored + "\", the text of none of its ranges");
            if (!replaced && !plat::IsValidUtf8(stored))
                Fail("line " + std::to_string(first + k + 1) + " field " + std::to_string(field) +
                     " is not UTF-8");
        }
    }
    return 0;
}
