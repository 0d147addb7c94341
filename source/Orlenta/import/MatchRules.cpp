/*
 * Converts the fixed-size records of a rule file to a list and back, replaces imported values by
 * those rules, and holds the editing logic of the rule dialog. Load fills the object's list
 * through Parse, while Save is static and writes the list it is given through Format. The dialog
 * edits its own copy of the rules, so nothing reaches the disk before OnSaveAndClose, and a
 * CMatchRules object loaded earlier keeps its old rules until its next Load.
 */
#include "Orlenta/import/MatchRules.h"

#include "Orlenta/import/ImportValues.h"
#include "platform/FileReplace.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Ui.h"

#include <sys/stat.h>

namespace {

// Offsets within one record: 4 bytes of number, then three texts of kTextSize, so 4 + 3 * 100
// gives kRecordSize. Changing a size means changing these too.
constexpr std::size_t kNameAt = 4, kSourceAt = 104, kReplaceAt = 204;

const char* const kCaption = "Norvale";

} // namespace

std::string CMatchRules::DefaultPath()
{
    return plat::ResolveCase(plat::DocumentsRoot() + "/ZEV/Norvale/config/plumatch.mch");
}

std::vector<MatchRule> CMatchRules::Parse(const std::string& bytes)
{
    std::vector<MatchRule> rules;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // With 700 bytes, records at 0 and 304 are read; the one at 608 would need 912 bytes, so the
    // loop stops.
    for (std::size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
        MatchRule r;
        r.field = orlenta::GetLe32(data + at);
        r.name = orlenta::FixedText(bytes.data() + at + kNameAt, kTextSize);
        r.source = orlenta::FixedText(bytes.data() + at + kSourceAt, kTextSize);
        r.replace = orlenta::FixedText(bytes.data() + at + kReplaceAt, kTextSize);
        rules.push_back(std::move(r));
    }
    return rules;
}

std::string CMatchRules::Format(const std::vector<MatchRule>& rules)
{
    std::string bytes(rules.size() * kRecordSize, '\0');
    for (std::size_t i = 0; i < rules.size(); ++i) {
        char* record = bytes.data() + i * kRecordSize;
        orlenta::PutLe32(reinterpret_cast<unsigned char*>(record), rules[i].field);
        orlenta::PutFixedText(record + kNameAt, kTextSize, rules[i].name);
        orlenta::PutFixedText(record + kSourceAt, kTextSize, rules[i].source);
        orlenta::PutFixedText(record + kReplaceAt, kTextSize, rules[i].replace);
    }
    return bytes;
}

bool CMatchRules::Load(const std::string& path)
{
    // Cleared before the file is looked at, so a failed load leaves no rules of an earlier file
    // active.
    m_rules.clear();
    struct stat st {};
    // Tells only that the path could be queried: Exists() can be true although Load returned
    // false, as for a file over the size limit.
    m_exists = ::stat(path.c_str(), &st) == 0;
    std::string bytes;
    if (!m_exists || !orlenta::ReadFileBounded(path, kMaxFileBytes, bytes))
        return false;
    m_rules = Parse(bytes);
    return true;
}

bool CMatchRules::Save(const std::string& path, const std::vector<MatchRule>& rules, std::string* error)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos)
        plat::CreateDirectories(path.substr(0, slash));
    return plat::WriteFileReplacing(path, Format(rules), error);
}

bool CMatchRules::Apply(int field, std::string& value) const
{
    for (const MatchRule& r : m_rules) {
        // The comparison is exact, so case and padding blanks count. With A to B listed before B
        // to C, a value A ends as B.
        if (r.field == field && r.source == value) {
            value = r.replace;
            return true;
        }
    }
    return false;
}

CDlgMatch::CDlgMatch(std::vector<ImportFieldEntry> fields, std::string rulePath)
    : m_fields(std::move(fields)), m_rulePath(std::move(rulePath))
{
}

void CDlgMatch::OnInitDialog()
{
    // -1 for an empty table makes AddOrModifyRule return without touching the rows.
    m_nField = m_fields.empty() ? -1 : 0;
    CMatchRules rules;
    rules.Load(m_rulePath);
    m_rows = rules.Rules();
    m_nSelected = -1;
}

int CDlgMatch::FindFieldEntry(const std::string& name) const
{
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (plat::EqualsNoCase(m_fields[i].name, name))
            return static_cast<int>(i);
    return -1;
}

void CDlgMatch::AddOrModifyRule(int row, bool add)
{
    if (m_strSource.empty()) {
        plat::Ui().MessageBox("Please input the Source text", kCaption,
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    if (m_strReplace.empty()) {
        plat::Ui().MessageBox("Please input the Replace text", kCaption,
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    // With no field chosen (after selecting a rule whose field is not in the table) nothing is added.
    if (m_nField < 0 || static_cast<std::size_t>(m_nField) >= m_fields.size())
        return;
    // Number and name come from the same table entry: Apply matches by number, while selecting a
    // row finds the drop-down entry again by name.
    MatchRule rule{m_fields[static_cast<std::size_t>(m_nField)].field,
                   m_fields[static_cast<std::size_t>(m_nField)].name, m_strSource, m_strReplace};
    if (add) {
        m_rows.push_back(std::move(rule));
        m_strSource.clear();
        m_strReplace.clear();
    } else if (row >= 0 && static_cast<std::size_t>(row) < m_rows.size()) {
        m_rows[static_cast<std::size_t>(row)] = std::move(rule);
    }
}

void CDlgMatch::OnAdd()
{
    AddOrModifyRule(static_cast<int>(m_rows.size()), true);
}

void CDlgMatch::OnModify()
{
    // OnDelete does not adjust m_nSelected, so after the last row is removed it equals the row
    // count; the upper bound catches that.
    if (m_nSelected < 0 || static_cast<std::size_t>(m_nSelected) >= m_rows.size())
        return;
    AddOrModifyRule(m_nSelected, false);
}

void CDlgMatch::OnDelete()
{
    if (m_nSelected < 0 || static_cast<std::size_t>(m_nSelected) >= m_rows.size())
        return;
    m_rows.erase(m_rows.begin() + m_nSelected);
}

void CDlgMatch::OnItemChangedList(int row)
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size())
        return;
    m_nSelected = row;
    const MatchRule& r = m_rows[static_cast<std::size_t>(row)];
    m_nField = FindFieldEntry(r.name);
    m_strSource = r.source;
    m_strReplace = r.replace;
}

bool CDlgMatch::OnSaveAndClose()
{
    std::string error;
    // On failure m_rows is unchanged, so the save can be tried again.
    if (CMatchRules::Save(m_rulePath, m_rows, &error))
        return true;
    plat::Ui().MessageBox(error, kCaption, plat::MB_OK | plat::MB_ICONERROR);
    return false;
}
