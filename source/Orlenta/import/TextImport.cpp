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

bool CTextImport::ParseLine(const std::string& line, const std::vector<TextFieldRange>& layout, int codePage,
                            PluRow& row, std::size_t lineNo, orlenta::CRefusedCells& refused,
                            std::vector<int>& refusedFields) const
{
    // Positions count characters: the line is decoded first, so a cut never splits a character.
    const std::string text = codePage == 65001 ? line : plat::CodePageToUtf8(line, codePage);
    struct LineField {
        const TextFieldRange* range;
        const PluFieldDef* def;
        std::string cut;
        orlenta::ImportValue checked;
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
        if (field == 1 || field == 4)
            (field == 1 ? hasDept : hasType) = true;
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
    if (!merge) {
        m_sheet.ClearPluRows();
        m_sheet.Rows().Reserve(lineCount - std::min(first, lineCount));
        std::vector<int> refusedFields;
        std::string text;
        while (lines.Next(line)) {
            if (++k <= first)
                continue;
            text.assign(line);
            refusedFields.clear();
            PluRow row;
            if (ParseLine(text, layout, codePage, row, k, refused, refusedFields))
                m_sheet.AddRow(std::move(row));
        }
        m_sheet.RebuildPluIndex();
        ShowRows({});
        refused.Show();
        return true;
    }
    // Merge mode: each line updates the row of its department and PLU number, or adds one; the
    // rows a line changed or added are checked.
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
    while (lines.Next(line)) {
        if (++k <= first)
            continue;
        text.assign(line);
        work.Clear();
        refusedFields.clear();
        if (!ParseLine(text, layout, codePage, work, k, refused, refusedFields))
            continue;
        const orlenta::ItemKey key = orlenta::KeyOfRow(work);
        const long found = keys.Find(key);
        if (found >= 0) {
            PluRow& row = m_sheet.Row(static_cast<std::size_t>(found));
            bool changed = false;
            for (int f : mergedFields) {
                if (std::find(refusedFields.begin(), refusedFields.end(), f) != refusedFields.end())
                    continue; // a refused value leaves the field as it was
                const std::string_view value = work.Get(static_cast<std::size_t>(f));
                if (!value.empty() && value != row.Get(static_cast<std::size_t>(f)))
                    changed = true;
                row.Set(static_cast<std::size_t>(f), value);
            }
            if (changed)
                changedRows.push_back(&row);
        } else {
            PluRow row;
            for (int f : mergedFields)
                if (!work.Get(static_cast<std::size_t>(f)).empty())
                    row.Set(static_cast<std::size_t>(f), work.Get(static_cast<std::size_t>(f)));
            const std::size_t position = m_sheet.AddRow(std::move(row));
            keys.Set(key, position);
            changedRows.push_back(&m_sheet.Row(position));
        }
        m_sheet.SetModified(1);
    }
    m_sheet.RebuildPluIndex();
    ShowRows(changedRows);
    refused.Show();
    return true;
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
    std::vector<PluRow> rows;
    for (const std::string& line : lines) {
        std::string fields[9];
        std::size_t at = 0;
        for (int i = 0; i < 9; ++i) {
            if (at < line.size())
                fields[i] = line.substr(at, static_cast<std::size_t>(kWidths[i]));
            at += static_cast<std::size_t>(kWidths[i]) + 1;
        }
        if (plat::AtoI(fields[0]) == 0)
            break; // a record numbered 0 ends the file
        for (int i : {1, 2})
            for (char& c : fields[i])
                c = static_cast<char>(MapPluNameByte(static_cast<unsigned char>(c)));
        std::map<int, std::string> given;
        given[2] = fields[0];
        given[10] = plat::TrimBlanks(plat::CodePageToUtf8(fields[1], 1254), " ");
        given[30] = plat::TrimBlanks(plat::CodePageToUtf8(fields[2], 1254), " ");
        given[6] = std::to_string(std::strtoll(fields[3].c_str(), nullptr, 10));
        given[16] = std::to_string(plat::AtoI(fields[4]));
        given[13] = std::to_string(plat::AtoI(fields[5]));
        given[11] = std::to_string(std::strtoll(fields[6].c_str(), nullptr, 10));
        given[9] = std::to_string(plat::AtoI(fields[7]));
        given[4] = countGroups.count(plat::AtoI(fields[7])) ? "2" : "1";
        PluRow row;
        bool hasDept = false, hasType = false;
        for (int j = 0; j < m_sheet.FieldDefCount(); ++j) {
            const PluFieldDef& d = m_sheet.FieldDef(j);
            if (!IsNumberedField(d.fieldNo))
                continue;
            auto it = given.find(d.fieldNo);
            std::string text = it == given.end() ? "" : it->second;
            if (d.fieldNo == 1) {
                text = orlenta::AtLeastOne(text);
                hasDept = true;
            }
            hasType = hasType || d.fieldNo == 4;
            row.Set(d.fieldNo, orlenta::ConvertImportValue(m_sheet, d, text, false));
        }
        DefaultKeyFields(row, hasDept, hasType);
        rows.push_back(std::move(row));
    }
    m_sheet.ClearPluRows();
    for (PluRow& row : rows)
        m_sheet.AddRow(std::move(row));
    m_sheet.RebuildPluIndex();
    ShowRows({});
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

void CTextImport::ImportSemicolonFile(const std::string& bytes)
{
    const int codePage = CodePageOf(bytes);
    int priceDecimals = 0, maximum = 0;
    m_sheet.GetFieldFormat(6, priceDecimals, maximum);
    std::vector<PluRow> rows;
    // A line at a time, whole whatever its length (a long line is not split into a second one),
    // and only the fields that are read are cut out of it: the file's bytes are the only copy of
    // it held. ';' is never part of a multi-byte character in the code pages used, so the fields
    // are cut before they are decoded.
    CTextLines lines(bytes);
    std::string_view raw;
    for (std::size_t count = 0; count < kMaxRecords && lines.Next(raw); ++count) {
        std::vector<std::string> f = FirstFields(raw, ';', kSemicolonFields);
        for (std::string& field : f)
            if (codePage != 65001)
                field = plat::CodePageToUtf8(field, codePage);
        if (plat::AtoI(f[2]) == 0)
            break;
        std::map<int, std::string> given;
        given[2] = std::to_string(plat::AtoI(f[2]));
        given[10] = orlenta::FirstChars(f[3], 40);
        given[6] = ScalePrice(plat::TrimBlanks(f[4]), priceDecimals);
        given[4] = (!f[5].empty() && f[5][0] == 'F') ? "2" : "1";
        given[1] = std::to_string(plat::AtoI(f[7].substr(0, 2)));
        const int date = plat::AtoI(f[10]);
        given[16] = std::to_string(date <= 50100 ? date : 0);
        PluRow row;
        bool hasDept = false, hasType = false;
        for (int j = 0; j < m_sheet.FieldDefCount(); ++j) {
            const PluFieldDef& d = m_sheet.FieldDef(j);
            if (!IsNumberedField(d.fieldNo))
                continue;
            auto it = given.find(d.fieldNo);
            std::string text = it == given.end() ? "" : it->second;
            if (d.fieldNo == 1) {
                text = orlenta::AtLeastOne(text);
                hasDept = true;
            }
            hasType = hasType || d.fieldNo == 4;
            // The price is already in the field's decimals: stored as its digits.
            row.Set(d.fieldNo, d.fieldNo == 6 ? text : orlenta::ConvertImportValue(m_sheet, d, text, false));
        }
        DefaultKeyFields(row, hasDept, hasType);
        rows.push_back(std::move(row));
    }
    m_sheet.ClearPluRows();
    for (PluRow& row : rows)
        m_sheet.AddRow(std::move(row));
    m_sheet.RebuildPluIndex();
    ShowRows({});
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
