#include "Orlenta/import/TextImport.h"

#include "Orlenta/import/ImportValues.h"
#include "Orlenta/import/TextLines.h"
#include "Orlenta/items/SmallHelpers.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unordered_set>

namespace {

const char* const kCaption = "Norvale";

std::vector<std::string> SplitAt(const std::string& line, char separator)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = line.find(separator, start);
        out.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return out;
        start = at + 1;
    }
}

// The first `count` fields of a line cut at `separator` (missing ones empty); the rest of the
// line is not looked at.
std::vector<std::string> FirstFields(std::string_view line, char separator, std::size_t count)
{
    std::vector<std::string> out;
    out.reserve(count);
    std::size_t start = 0;
    while (out.size() < count) {
        const std::size_t at = line.find(separator, start);
        out.emplace_back(
            line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            break;
        start = at + 1;
    }
    out.resize(count);
    return out;
}

// The fields of a semicolon file's line that the import reads.
constexpr std::size_t kSemicolonFields = 11;

bool IsNumberedField(int field)
{
    return field >= 1 && field <= 101;
}

} // namespace

std::function<bool(CTxtParse&)> CTextImport::s_showPicker;
std::function<bool(CDlgTextImportSet&)> CTextImport::s_showSettings;

bool CTextImport::ShowPicker(CTxtParse& picker)
{
    if (picker.OnInitDialog())
        return true; // automatic mode confirmed itself
    if (plat::Ui().AnswersDialog("Select")) {
        std::vector<std::string> values{picker.m_strStartRow};
        for (const auto& r : picker.Rows())
            values.push_back(r.start.empty() ? "" : r.start + "," + r.length);
        return plat::RunAnsweredDialog("Select", values, [&picker](const std::vector<std::string>& v) {
            if (!v.empty())
                picker.OnSelChangeStartRow(v[0]);
            for (std::size_t k = 1; k < v.size() && k - 1 < picker.Rows().size(); ++k) {
                picker.OnClickFieldList(static_cast<int>(k - 1));
                const std::size_t comma = v[k].find(',');
                if (v[k].empty() || comma == std::string::npos) {
                    picker.OnClear();
                    continue;
                }
                const int start = plat::AtoI(v[k].substr(0, comma));
                picker.TakeSelection(start,
                                     static_cast<long long>(start) + plat::AtoI(v[k].substr(comma + 1)));
            }
            return picker.OnOK();
        });
    }
    return s_showPicker ? s_showPicker(picker) : false;
}

std::vector<ImportFieldEntry> CTextImport::FieldTable() const
{
    std::vector<ImportFieldEntry> out;
    for (int j = 0; j < m_sheet.FieldDefCount() && out.size() < 100; ++j) {
        const PluFieldDef& d = m_sheet.FieldDef(j);
        if (IsNumberedField(d.fieldNo))
            out.push_back({d.fieldNo, plat::TrimBlanks(d.caption)});
    }
    return out;
}

bool CTextImport::ReadFile(const std::string& path, std::string& bytes, bool report) const
{
    if (!path.empty() && orlenta::ReadFileBounded(path, kMaxFileBytes, bytes))
        return true;
    if (report) {
        // A file past the size limit is named with the limit, not left a mystery.
        struct stat st {};
        const bool tooLarge = !path.empty() && ::stat(path.c_str(), &st) == 0 &&
                              static_cast<unsigned long long>(st.st_size) > kMaxFileBytes;
        const std::string text = tooLarge ? "File Can not be read: " + path + " is larger than " +
                                                std::to_string(kMaxFileBytes >> 20) +
                                                " MiB, the most an item text file may have"
                                          : "File Can not be read";
        plat::Ui().MessageBox(text, kCaption, plat::MB_OK | plat::MB_ICONERROR);
    }
    return false;
}

int CTextImport::CodePageOf(const std::string& bytes) const
{
    bool high = false;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            high = true;
            break;
        }
    if (high && plat::IsValidUtf8(bytes))
        return 65001;
    return plat::CodePageForCountry(m_sheet.Country()).codePage;
}

std::string CTextImport::Cut(const std::string& text, const TextFieldRange& r)
{
    if (r.start < 0 || r.length < 1)
        return "";
    return orlenta::CharsAt(text, static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.length));
}

void CTextImport::DefaultKeyFields(PluRow& row, bool hasDept, bool hasType) const
{
    for (int field : {1, 4}) {
        if (field == 1 ? hasDept : hasType)
            continue;
        const PluFieldDef* def = m_sheet.FindFieldDef(field);
        row.Set(static_cast<std::size_t>(field),
                def ? orlenta::ConvertImportValue(m_sheet, *def, "1", false) : "1");
    }
}

bool CTextImport::RealKeyOfLine(const std::string& line, const std::vector<TextFieldRange>& layout,
                                int codePage, std::pair<int, int>& key) const
{
    const std::string text = codePage == 65001 ? line : plat::CodePageToUtf8(line, codePage);
    key = {1, 0};
    bool hasPlu = false;
    for (const TextFieldRange& r : layout) {
        if (!r.used || (r.field != 1 && r.field != 2))
            continue;
        const PluFieldDef* def = m_sheet.FindFieldDef(r.field);
        if (!def)
            continue;
        std::string cut = Cut(text, r);
        m_rules.Apply(r.field, cut);
        const bool blank = plat::TrimBlanks(cut).empty();
        const orlenta::ImportValue v =
            orlenta::CheckImportValue(orlenta::ImportFieldOf(m_sheet, *def),
                                      blank ? orlenta::ImportCell::Empty : orlenta::ImportCell::Text, cut);
        if (v.refused || v.raised)
            return false;
        (r.field == 1 ? key.first : key.second) = plat::AtoI(v.value);
        hasPlu = hasPlu || (r.field == 2 && !v.value.empty());
    }
    return hasPlu;
}

bool CTextImport::TakeLineKey(orlenta::CImportKeys& keyRule, orlenta::CRefusedCells& refused,
                              const std::pair<int, int>& key, const LineKey& line, std::size_t lineNo,
                              bool kept)
{
    const std::string reason = keyRule.Take(key, line.raisedDept, "line " + std::to_string(lineNo), kept);
    if (!reason.empty()) {
        const bool atDept = line.raisedDept && reason.rfind("read as 1", 0) == 0;
        refused.Add(atDept ? line.deptWhere : line.pluWhere, atDept ? line.deptValue : line.pluValue,
                    reason + "; the line was not imported");
        return false;
    }
    for (const auto& [where, value] : line.raised)
        refused.AddChange(where, value, "read as 1");
    return true;
}

bool CTextImport::ParseLine(const std::string& line, const std::vector<TextFieldRange>& layout, int codePage,
                            PluRow& row, std::size_t lineNo, orlenta::CRefusedCells& refused,
                            std::vector<int>& refusedFields, LineKey& key) const
{
    // Emptied, keeping what its texts and lists hold for the next line.
    key.raisedDept = false;
    key.raised.clear();
    key.pluWhere.clear();
    key.pluValue.clear();
    key.deptWhere.clear();
    key.deptValue.clear();
    key.given.clear();
    // Positions count characters: the line is decoded first, so a cut never splits a character.
    const std::string text = codePage == 65001 ? line : plat::CodePageToUtf8(line, codePage);
    struct LineField {
        const TextFieldRange* range;
        const PluFieldDef* def;
        std::string cut;
        orlenta::ImportValue checked;
        bool blank = false;
    };
    std::vector<LineField> cuts;
    bool anyValue = false, rowRefused = false;
    const LineField* plu = nullptr;
    for (const TextFieldRange& r : layout) {
        if (!r.used || !IsNumberedField(r.field))
            continue;
        const PluFieldDef* def = m_sheet.FindFieldDef(r.field);
        if (!def)
            continue;
        LineField f{&r, def, Cut(text, r), {}};
        m_rules.Apply(r.field, f.cut);
        const bool blank = plat::TrimBlanks(f.cut).empty();
        f.blank = blank;
        anyValue = anyValue || !blank;
        const orlenta::ImportField rule = orlenta::ImportFieldOf(m_sheet, *def);
        const orlenta::ImportCell kind = blank ? orlenta::ImportCell::Empty : orlenta::ImportCell::Text;
        f.checked = orlenta::CheckImportValue(rule, kind, f.cut);
        if (f.checked.refused && def->IsText()) {
            // The blanks that pad a text to its range's width are not part of it: a text that fits
            // without them is stored without them.
            std::string text = f.cut;
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
                text.pop_back();
            f.checked = orlenta::CheckImportValue(rule, kind, text);
        }
        cuts.push_back(std::move(f));
    }
    // A field is named as the picker shows its range (in 64 bits: a range file may start a range at
    // INT_MAX).
    const auto where = [lineNo](const LineField& f) {
        const long long start = f.range->start;
        return "line " + std::to_string(lineNo) + ", " + plat::TrimBlanks(f.def->caption) + " (Start " +
               std::to_string(start) + ", End " + std::to_string(start + f.range->length) + ")";
    };
    for (const LineField& f : cuts) {
        if (f.def->fieldNo == 2)
            plu = &f;
        if (f.checked.refused && (f.def->fieldNo == 1 || f.def->fieldNo == 2 || f.def->fieldNo == 4)) {
            refused.Add(where(f), plat::TrimBlanks(f.cut), f.checked.reason + "; the line was not imported");
            rowRefused = true;
        }
    }
    if (!rowRefused && anyValue && plu && plu->checked.value.empty()) {
        refused.Add(where(*plu), "(empty)", "no PLU number; the line was not imported");
        rowRefused = true;
    }
    if (rowRefused || !anyValue)
        return false;
    bool hasDept = false, hasType = false;
    for (const LineField& f : cuts) {
        const int field = f.def->fieldNo;
        if (f.checked.refused) {
            refused.Add(where(f), plat::TrimBlanks(f.cut), f.checked.reason);
            refusedFields.push_back(field);
            continue;
        }
        // A blank department or PLU type gives no value: a found item keeps its own, a new one takes 1.
        if ((field == 1 || field == 4) && f.blank)
            continue;
        if (field == 1 || field == 4)
            (field == 1 ? hasDept : hasType) = true;
        key.given.push_back(field);
        if (field == 1 || field == 2) {
            (field == 1 ? key.deptWhere : key.pluWhere) = where(f);
            (field == 1 ? key.deptValue : key.pluValue) = plat::TrimBlanks(f.cut);
        }
        if (f.checked.raised) {
            key.raisedDept = key.raisedDept || field == 1;
            key.raised.emplace_back(where(f), plat::TrimBlanks(f.cut));
        }
        std::string value = orlenta::ConvertImportValue(m_sheet, *f.def, f.checked.value, true);
        if (field == 16)
            value = m_sheet.FormatDateField(value);
        row.Set(static_cast<std::size_t>(field), value);
    }
    DefaultKeyFields(row, hasDept, hasType);
    return true;
}

void CTextImport::ShowRows(const std::vector<const PluRow*>& check)
{
    CPluGrid& grid = m_sheet.PluGrid();
    std::unordered_set<const PluRow*> checked(check.begin(), check.end());
    for (std::size_t i = 0; i < grid.ItemCount(); ++i)
        if (grid.IsRowChecked(i))
            checked.insert(grid.Item(i).row);
    grid.ShowPluRows(false);
    for (std::size_t i = 0; i < grid.ItemCount(); ++i)
        if (checked.count(grid.Item(i).row))
            grid.SetChecked(i, true);
}

bool CTextImport::ImportLines(const std::string& bytes, const std::vector<TextFieldRange>& layout,
                              int startRow)
{
    const std::size_t first = startRow > 1 ? static_cast<std::size_t>(startRow - 1) : 0;
    // A file of more lines than an import reads is refused before any row changes, not cut.
    const std::size_t lineCount = CTextLines::Count(bytes, first + orlenta::kMaxImportRows + 1);
    if (lineCount > first + orlenta::kMaxImportRows) {
        plat::Ui().MessageBox("The file holds more than " + std::to_string(orlenta::kMaxImportRows) +
                                  " lines to import: nothing was imported.",
                              kCaption, plat::MB_OK | plat::MB_ICONERROR);
        return false;
    }
    m_rules.Load(CMatchRules::DefaultPath()); // once per import: the dialog is closed while it runs
    const int codePage = CodePageOf(bytes);
    // The lines are read one at a time: a row is made only for the line being imported.
    CTextLines lines(bytes);
    std::string_view line;
    std::size_t k = 0; // lines read
    const bool merge = plat::EqualsNoCase(m_sheet.Country(), "TR");
    orlenta::CRefusedCells refused;
    // The keys of the lines whose department was not raised to 1, before any line takes its key.
    orlenta::CImportKeys keyRule;
    {
        CTextLines pre(bytes);
        std::string text;
        std::pair<int, int> key;
        for (std::size_t n = 1; pre.Next(line); ++n) {
            if (n <= first)
                continue;
            text.assign(line);
            if (RealKeyOfLine(text, layout, codePage, key))
                keyRule.NoteReal(key, "line " + std::to_string(n));
        }
    }
    LineKey lineKey;
    if (!merge) {
        // Every line is read and checked before the items are replaced: a file that gives no row
        // leaves them. The rows read wait in a deque, which gives back their memory as they move
        // into the sheet.
        std::deque<PluRow> rows;
        std::vector<int> refusedFields;
        std::string text;
        while (lines.Next(line)) {
            if (++k <= first)
                continue;
            text.assign(line);
            refusedFields.clear();
            PluRow row;
            if (ParseLine(text, layout, codePage, row, k, refused, refusedFields, lineKey) &&
                TakeLineKey(keyRule, refused, orlenta::KeyOfRow(row), lineKey, k, false))
                rows.push_back(std::move(row));
        }
        if (rows.empty()) {
            refused.AddNote("No item was read from the file: the editor's items were kept.");
            refused.Show();
            return false;
        }
        m_sheet.ClearPluRows();
        m_sheet.Rows().Reserve(rows.size());
        for (; !rows.empty(); rows.pop_front())
            m_sheet.AddRow(std::move(rows.front()));
        m_sheet.RebuildPluIndex();
        m_sheet.SetModified(1);
        ShowRows({});
        refused.Show();
        return true;
    }
    // Merge mode: each line updates the item of its department and PLU number in the fields the
    // layout cuts out (a blank department or PLU type keeps the item's own), or adds one; the rows a
    // line changed or added are checked.
    orlenta::CImportKeyMap keys(m_sheet);
    std::vector<const PluRow*> changedRows;
    std::vector<int> mergedFields{1};
    for (int j = 0; j < m_sheet.FieldDefCount(); ++j) {
        const PluFieldDef& d = m_sheet.FieldDef(j);
        if (IsNumberedField(d.fieldNo) && d.fieldNo != 1 && m_sheet.PluGrid().GetFieldColumn(d.fieldNo) > 0)
            mergedFields.push_back(d.fieldNo);
    }
    std::string text;
    PluRow work;
    std::vector<int> refusedFields;
    bool taken = false;
    while (lines.Next(line)) {
        if (++k <= first)
            continue;
        text.assign(line);
        work.Clear();
        refusedFields.clear();
        if (!ParseLine(text, layout, codePage, work, k, refused, refusedFields, lineKey))
            continue;
        const orlenta::ItemKey key = orlenta::KeyOfRow(work);
        const long found = keys.Find(key);
        if (!TakeLineKey(keyRule, refused, key, lineKey, k, found >= 0))
            continue;
        taken = true;
        if (found >= 0) {
            PluRow& row = m_sheet.Rows().Edit(static_cast<std::size_t>(found));
            bool changed = false;
            for (int f : mergedFields) {
                if (std::find(lineKey.given.begin(), lineKey.given.end(), f) == lineKey.given.end())
                    continue; // not cut out by the layout, blank key field or refused: kept
                const std::string_view value = work.Get(static_cast<std::size_t>(f));
                if (value == row.Get(static_cast<std::size_t>(f)))
                    continue;
                row.Set(static_cast<std::size_t>(f), value);
                changed = true;
            }
            if (changed)
                changedRows.push_back(&row);
        } else {
            // A new item: the merged fields the line gives, its department and PLU type 1 when not.
            PluRow row;
            for (int f : mergedFields)
                if (!work.Get(static_cast<std::size_t>(f)).empty())
                    row.Set(static_cast<std::size_t>(f), work.Get(static_cast<std::size_t>(f)));
            row.Set(4, work.Get(4));
            const std::size_t position = m_sheet.AddRow(std::move(row));
            keys.Set(key, position);
            changedRows.push_back(&m_sheet.Row(position));
        }
    }
    if (!taken)
        refused.AddNote("No item was read from the file: the editor's items were kept.");
    if (!changedRows.empty())
        m_sheet.SetModified(1);
    m_sheet.RebuildPluIndex();
    ShowRows(changedRows);
    refused.Show();
    return !changedRows.empty();
}

bool CTextImport::ImportTextFile(const std::string& textPath, const std::string& rangePath, int automatic)
{
    CTxtParse picker;
    for (const ImportFieldEntry& e : FieldTable())
        picker.m_fields.push_back({e.field, e.name, 0, 0, 0});
    picker.m_strRootPath = m_sheet.HostInfo().rootPath;
    picker.m_strRangePath = rangePath;
    picker.m_nAuto = automatic;
    picker.SetTextFile(textPath);
    std::string sample;
    if (orlenta::ReadFileBounded(textPath, kMaxFileBytes, sample))
        picker.m_nCodePage = CodePageOf(sample);
    if (!ShowPicker(picker))
        return false;
    if (textPath.empty() || picker.m_nCount < 10)
        return false;
    // The file is read before any row changes: one that cannot be read leaves the rows as they were.
    std::string bytes;
    if (!ReadFile(textPath, bytes, true))
        return false;
    return ImportLines(bytes, picker.m_fields, picker.m_nStartRow);
}

unsigned char CTextImport::MapPluNameByte(unsigned char b)
{
    switch (b) {
    case 0x00:
    case 0xFF:
        return 0x20;
    case 0x80:
        return 0xC7;
    case 0x81:
        return 0xFC;
    case 0x87:
        return 0xE7;
    case 0x8D:
        return 0xFD;
    case 0x94:
        return 0xF6;
    case 0x98:
        return 0xDD;
    case 0x99:
        return 0xD6;
    case 0x9A:
        return 0xDC;
    case 0x9E:
        return 0xDE;
    case 0x9F:
        return 0xFE;
    case 0xA6:
        return 0xD0;
    case 0xA7:
        return 0xF0;
    default:
        return b;
    }
}

bool CTextImport::ReadImportTextFile(const std::string& path)
{
    std::string bytes;
    if (!ReadFile(path, bytes, true))
        return false;
    ImportPluFile(std::move(bytes));
    return true;
}

namespace {

// A number written as 0 ("0", "0000", blanks around): the end marker of the ".plu" and semicolon
// files. A blank or any other text is no end marker.
bool IsWrittenZero(const std::string& text)
{
    const std::string t = plat::TrimBlanks(text);
    return !t.empty() && t.find_first_not_of('0') == std::string::npos;
}

std::string Plural(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A field's caption as the end-of-import message names it.
std::string FieldCaption(const COrlentasheet& sheet, int field)
{
    const PluFieldDef* d = sheet.FindFieldDef(field);
    return d ? plat::TrimBlanks(d->caption) : "field " + std::to_string(field);
}

// The notes on the records a ".plu" or semicolon file holds but the import does not read: those
// after the end marker and those past the limit.
void NoteUnread(orlenta::CRefusedCells& refused, const char* kind, const char* kinds, std::size_t total,
                std::size_t read, std::size_t endAt)
{
    if (endAt > 0 && endAt < read)
        refused.AddNote("The PLU number 0 of " + std::string(kind) + " " + std::to_string(endAt) +
                        " ends the file: the " + Plural(read - endAt, kind, kinds) + " after it " +
                        (read - endAt == 1 ? "was" : "were") + " not read.");
    if (total > read)
        refused.AddNote("The file holds " + Plural(total, kind, kinds) + "; an import reads the first " +
                        std::to_string(read) + ": " + Plural(total - read, kind, kinds) + " " +
                        (total - read == 1 ? "was" : "were") + " not read.");
}

} // namespace

namespace {
std::string Shown(const CTextImport::FormatValue& v)
{
    return v.shown.empty() ? plat::TrimBlanks(v.text) : v.shown;
}
} // namespace

void CTextImport::ImportFormatRecords(const std::vector<FormatRecord>& records,
                                      orlenta::CRefusedCells& refused)
{
    struct Checked {
        const PluFieldDef* def;
        const FormatValue* given;
        orlenta::ImportValue value;
    };
    struct Record {
        std::vector<Checked> fields;
        bool usable = true, raisedDept = false, hasPlu = false;
        std::pair<int, int> key{1, 0};
    };
    // Every given value through the import's rule first, and the keys of the real rows noted; then the
    // rows take their keys and are listed in the file's order.
    std::vector<Record> checked(records.size());
    orlenta::CImportKeys keyRule;
    for (std::size_t i = 0; i < records.size(); ++i) {
        Record& rec = checked[i];
        for (int j = 0; j < m_sheet.FieldDefCount(); ++j) {
            const PluFieldDef& d = m_sheet.FieldDef(j);
            if (!IsNumberedField(d.fieldNo))
                continue;
            auto it = records[i].values.find(d.fieldNo);
            if (it == records[i].values.end())
                continue;
            const bool blank = plat::TrimBlanks(it->second.text).empty();
            Checked c{&d, &it->second,
                      orlenta::CheckImportValue(
                          orlenta::ImportFieldOf(m_sheet, d),
                          blank ? orlenta::ImportCell::Empty : orlenta::ImportCell::Text, it->second.text)};
            if (!it->second.refusal.empty())
                c.value = {true, "", it->second.refusal};
            if (c.value.refused && (d.fieldNo == 1 || d.fieldNo == 2 || d.fieldNo == 4))
                rec.usable = false;
            if (!c.value.refused && d.fieldNo == 1) {
                rec.key.first = plat::AtoI(c.value.value);
                rec.raisedDept = c.value.raised;
            }
            if (!c.value.refused && d.fieldNo == 2 && !c.value.value.empty()) {
                rec.key.second = plat::AtoI(c.value.value);
                rec.hasPlu = true;
            }
            rec.fields.push_back(std::move(c));
        }
        if (!records[i].whole.refusal.empty())
            rec.usable = false;
        if (rec.usable && rec.hasPlu && !rec.raisedDept)
            keyRule.NoteReal(rec.key, records[i].name);
    }
    const char* const kNotImported = "; the record was not imported";
    std::vector<PluRow> rows;
    for (std::size_t i = 0; i < records.size(); ++i) {
        Record& rec = checked[i];
        if (const FormatValue& whole = records[i].whole; !whole.refusal.empty()) {
            refused.Add(whole.where, Shown(whole), whole.refusal + kNotImported);
            continue;
        }
        if (!rec.usable) {
            for (const Checked& c : rec.fields)
                if (c.value.refused && (c.def->fieldNo == 1 || c.def->fieldNo == 2 || c.def->fieldNo == 4))
                    refused.Add(c.given->where, Shown(*c.given), c.value.reason + kNotImported);
            continue;
        }
        if (!rec.hasPlu) {
            auto plu = records[i].values.find(2);
            refused.Add(plu == records[i].values.end() ? records[i].name : plu->second.where, "(empty)",
                        std::string("no PLU number") + kNotImported);
            continue;
        }
        const std::string reason = keyRule.Take(rec.key, rec.raisedDept, records[i].name, false);
        if (!reason.empty()) {
            const FormatValue& at =
                records[i].values.at(rec.raisedDept && reason.rfind("read as 1", 0) == 0 ? 1 : 2);
            refused.Add(at.where, Shown(at), reason + kNotImported);
            continue;
        }
        PluRow row;
        bool hasDept = false, hasType = false;
        for (const Checked& c : rec.fields) {
            const int field = c.def->fieldNo;
            if (c.value.refused) {
                refused.Add(c.given->where, Shown(*c.given), c.value.reason);
                continue;
            }
            if (field == 1 || field == 4)
                (field == 1 ? hasDept : hasType) = true;
            if (!c.given->change.empty())
                refused.AddChange(c.given->where, Shown(*c.given), c.given->change);
            if (c.value.raised)
                refused.AddChange(c.given->where, Shown(*c.given), "read as 1");
            row.Set(static_cast<std::size_t>(field),
                    orlenta::ConvertImportValue(m_sheet, *c.def, c.value.value, false));
        }
        DefaultKeyFields(row, hasDept, hasType);
        rows.push_back(std::move(row));
    }
    if (rows.empty()) {
        refused.AddNote("No item was read from the file: the editor's items were kept.");
        return;
    }
    m_sheet.ClearPluRows();
    for (PluRow& row : rows)
        m_sheet.AddRow(std::move(row));
    m_sheet.RebuildPluIndex();
    m_sheet.SetModified(1);
    ShowRows({});
}

void CTextImport::ImportPluFile(std::string bytes)
{
    for (char& c : bytes)
        if (c == '\t')
            c = ' ';
    // Nine fields of fixed widths, each followed by one separator.
    static const int kWidths[9] = {4, 28, 28, 8, 3, 4, 6, 2, 3};
    const std::vector<std::string> lines = orlenta::SplitTextLines(bytes, kMaxRecords);
    std::set<int> countGroups;
    for (const std::string& g :
         SplitAt(plat::Ini::GetString(m_sheet.SettingsFilePath(), "SCALE", "CountTypeGroup", "", 512), ','))
        if (!plat::TrimBlanks(g).empty() && countGroups.size() < 100)
            countGroups.insert(plat::AtoI(g));
    const auto caption = [this](int field) { return FieldCaption(m_sheet, field); };
    orlenta::CRefusedCells refused;
    std::vector<FormatRecord> records;
    std::size_t endAt = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        std::string fields[9];
        std::size_t at = 0;
        for (int i = 0; i < 9; ++i) {
            if (at < line.size())
                fields[i] = line.substr(at, static_cast<std::size_t>(kWidths[i]));
            at += static_cast<std::size_t>(kWidths[i]) + 1;
        }
        if (IsWrittenZero(fields[0])) {
            endAt = n + 1; // a record numbered 0 ends the file
            break;
        }
        for (int i : {1, 2})
            for (char& c : fields[i])
                c = static_cast<char>(MapPluNameByte(static_cast<unsigned char>(c)));
        FormatRecord record;
        record.name = "record " + std::to_string(n + 1);
        const auto give = [&](int field, std::string text) {
            FormatValue& v = record.values[field];
            v.text = std::move(text);
            v.where = record.name + ", " + caption(field);
        };
        give(2, fields[0]);
        give(10, plat::TrimBlanks(plat::CodePageToUtf8(fields[1], 1254), " "));
        give(30, plat::TrimBlanks(plat::CodePageToUtf8(fields[2], 1254), " "));
        give(6, fields[3]);
        give(16, fields[4]);
        give(13, fields[5]);
        give(11, fields[6]);
        give(9, fields[7]);
        // The PLU type by the group, when the group is a number.
        const std::string groupText = plat::TrimBlanks(fields[7]);
        const bool groupNumber =
            !groupText.empty() && groupText.find_first_not_of("0123456789") == std::string::npos;
        give(4, groupNumber && countGroups.count(plat::AtoI(groupText)) ? "2" : "1");
        records.push_back(std::move(record));
    }
    ImportFormatRecords(records, refused);
    NoteUnread(refused, "record", "records", CTextLines::Count(bytes, static_cast<std::size_t>(-1)),
               lines.size(), endAt);
    refused.Show();
}

std::string CTextImport::ScalePrice(const std::string& text, int decimals)
{
    const std::size_t point = text.find('.');
    // A price that starts with the point counts as having no decimals (".5" is 5).
    const int fileDecimals =
        (point == std::string::npos || point == 0) ? 0 : static_cast<int>(text.size() - point - 1);
    std::string digits = text;
    if (point != std::string::npos)
        digits.erase(point, 1);
    long long value = std::strtoll(digits.c_str(), nullptr, 10);
    // Extra decimals are dropped from the number (towards zero), not from its text: "-0.001" is 0.
    for (int drop = fileDecimals - decimals; drop > 0 && value != 0; --drop)
        value /= 10;
    digits = std::to_string(value);
    if (decimals > fileDecimals && digits != "0")
        digits.append(static_cast<std::size_t>(decimals - fileDecimals), '0');
    return digits;
}

bool CTextImport::ImportTextLines(const std::string& path)
{
    std::string bytes;
    if (!ReadFile(path, bytes, true))
        return false;
    ImportSemicolonFile(bytes);
    return true;
}

namespace {

// A price as the semicolon file writes it: [sign]digits[.digits], with its decimals.
bool IsPointPrice(const std::string& text, int& decimals)
{
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    const std::size_t digitsFrom = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    std::size_t digits = i - digitsFrom;
    decimals = 0;
    if (i < text.size() && text[i] == '.') {
        const std::size_t point = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        decimals = static_cast<int>(i - point);
        digits += i - point;
    }
    return i == text.size() && digits > 0;
}

} // namespace

void CTextImport::ImportSemicolonFile(const std::string& bytes)
{
    const int codePage = CodePageOf(bytes);
    int priceDecimals = 0, maximum = 0;
    m_sheet.GetFieldFormat(6, priceDecimals, maximum);
    const auto caption = [this](int field) { return FieldCaption(m_sheet, field); };
    orlenta::CRefusedCells refused;
    std::vector<FormatRecord> records;
    std::size_t endAt = 0;
    // A line at a time, whole whatever its length (a long line is not split into a second one),
    // and only the fields that are read are cut out of it: the file's bytes are the only copy of
    // it held. ';' is never part of a multi-byte character in the code pages used, so the fields
    // are cut before they are decoded.
    CTextLines lines(bytes);
    std::string_view raw;
    std::size_t read = 0;
    for (std::size_t n = 0; n < kMaxRecords && lines.Next(raw); ++n) {
        read = n + 1;
        std::vector<std::string> f = FirstFields(raw, ';', kSemicolonFields);
        if (codePage != 65001)
            for (std::string& field : f)
                field = plat::CodePageToUtf8(field, codePage);
        if (IsWrittenZero(f[2])) {
            endAt = n + 1; // a line numbered 0 ends the file
            break;
        }
        FormatRecord record;
        record.name = "line " + std::to_string(n + 1);
        // The format has no quoting: a field that opens a quote it does not close is a text with a ';'
        // in it, after which the line's fields cannot be told apart. The whole line is refused.
        for (std::size_t i = 0; i < f.size(); ++i)
            if (!f[i].empty() && f[i].front() == '"' && (f[i].size() < 2 || f[i].back() != '"')) {
                record.whole.text = f[i];
                record.whole.where = record.name + ", field " + std::to_string(i + 1);
                record.whole.refusal = "a quote that its field does not close: a ';' in a text shifts the "
                                       "fields after it";
                break;
            }
        const auto give = [&](int field, int position, std::string text) -> FormatValue& {
            FormatValue& v = record.values[field];
            v.text = std::move(text);
            v.where = record.name + ", field " + std::to_string(position) + " (" + caption(field) + ")";
            return v;
        };
        give(2, 3, f[2]);
        FormatValue& name = give(10, 4, orlenta::FirstChars(f[3], 40));
        if (name.text.size() < f[3].size()) {
            name.shown = f[3];
            name.change = "cut to its first 40 characters";
        }
        // The price is written with a point: scaled to the field's decimals, then checked as digits.
        // Decimals beyond the field's that are not 0 would be lost: such a price is refused.
        const std::string price = plat::TrimBlanks(f[4]);
        int fileDecimals = 0;
        if (IsPointPrice(price, fileDecimals)) {
            FormatValue& v = give(6, 5, ScalePrice(price, priceDecimals));
            v.shown = price;
            const std::size_t point = price.find('.');
            if (point != std::string::npos && point > 0 && fileDecimals > priceDecimals &&
                price.find_first_not_of('0', point + 1 + static_cast<std::size_t>(priceDecimals)) !=
                    std::string::npos)
                v.refusal = "more decimals than the " + std::to_string(priceDecimals) + " the field takes";
        } else {
            give(6, 5, price);
        }
        give(4, 6, (!f[5].empty() && f[5][0] == 'F') ? "2" : "1");
        // The department is the first two characters of its field.
        const std::string dept = orlenta::FirstChars(f[7], 2);
        FormatValue& d = give(1, 8, dept);
        if (!plat::TrimBlanks(f[7].substr(dept.size())).empty()) {
            d.shown = f[7];
            d.change =
                "read as " + plat::TrimBlanks(dept) + ": the department is the field's first two characters";
        }
        // The date: a number above 50100 is 0, written as a whole number ("+50101" and "50101.00"
        // too, which the field's check takes as 50101).
        const std::string date = plat::TrimBlanks(f[10]);
        FormatValue& v = give(16, 11, date);
        const std::size_t from = !date.empty() && date[0] == '+' ? 1 : 0;
        const std::size_t digitsEnd = date.find_first_not_of("0123456789", from);
        const bool whole =
            digitsEnd != from &&
            (digitsEnd == std::string::npos ||
             (date[digitsEnd] == '.' && date.find_first_not_of('0', digitsEnd + 1) == std::string::npos));
        if (whole && std::strtoll(date.c_str() + from, nullptr, 10) > 50100) {
            v.text = "0";
            v.shown = date;
            v.change = "read as 0: the field takes a date of 50100 at most";
        }
        records.push_back(std::move(record));
    }
    ImportFormatRecords(records, refused);
    // The lines the import reads: up to the limit (the loop stops early only at the end marker).
    if (endAt > 0)
        read = CTextLines::Count(bytes, kMaxRecords);
    NoteUnread(refused, "line", "lines", CTextLines::Count(bytes, static_cast<std::size_t>(-1)), read, endAt);
    refused.Show();
}

int CTextImport::GetTextFile()
{
    const std::string ini = m_sheet.SettingsFilePath();
    const std::string text = plat::Ini::GetString(ini, "PATH", "PLU_IMPORT", "", 512);
    const std::string range = plat::Ini::GetString(ini, "PATH", "PLU_RANGE", "", 512);
    if (text.empty() || range.empty())
        return 0;
    // The modified flag only when rows were imported.
    if (!ImportTextFile(text, range, 1))
        return 0;
    m_sheet.PluGrid().AutoSizeColumns();
    m_sheet.SetModified(1);
    return 1;
}

CDlgTextImportSet::CDlgTextImportSet(std::string settingsPath, std::vector<ImportFieldEntry> fields,
                                     std::string rootPath)
    : m_settingsPath(std::move(settingsPath)), m_fields(std::move(fields)), m_rootPath(std::move(rootPath))
{
}

void CDlgTextImportSet::OnInitDialog()
{
    m_strTextFile = plat::Ini::GetString(m_settingsPath, "PATH", "PLU_IMPORT", "", 512);
    m_strRangeFile = plat::Ini::GetString(m_settingsPath, "PATH", "PLU_RANGE", "", 512);
}

void CDlgTextImportSet::OnBrowseTextFile()
{
    CExFileDialog dialog(true, "Open", "", 0,
                         "Text files (*.txt)|*.txt|Text files (*.dat)|*.dat|All files (*.*)|*.*|");
    if (dialog.DoModal())
        m_strTextFile = dialog.GetPathName();
}

void CDlgTextImportSet::OnBrowseRangeFile()
{
    CExFileDialog dialog(true, "Open", "", 0, "Select range files (*.prs)|*.prs|");
    if (dialog.DoModal())
        m_strRangeFile = dialog.GetPathName();
}

bool CDlgTextImportSet::OnOK()
{
    if (plat::Ini::WriteString(m_settingsPath, "PATH", "PLU_IMPORT", m_strTextFile) &&
        plat::Ini::WriteString(m_settingsPath, "PATH", "PLU_RANGE", m_strRangeFile))
        return true;
    plat::Ui().MessageBox("Cannot write the settings file \"" + m_settingsPath + "\"", kCaption,
                          plat::MB_OK | plat::MB_ICONERROR);
    return false;
}
