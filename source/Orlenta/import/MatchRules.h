#pragma once
// Match-and-replace rules of the position-layout text import (plumatch.mch in the user's config
// folder) and the core of their dialog 6012 (CDlgMatch).
//
// The rule file is a sequence of 304-byte records: int32 field number (little-endian), then the
// field name, the source text and the replace text, 100 bytes each, NUL-terminated. Records are
// read within their bounds: a text without a NUL ends at its field's end, and an incomplete last
// record is ignored. The file is saved beside and renamed into place.
#include <cstdint>
#include <string>
#include <vector>

struct MatchRule {
    int field = 0;
    std::string name, source, replace;
};

// One entry of the field table that the text-import dialogs hand around.
struct ImportFieldEntry {
    int field = 0;
    std::string name;
};

class CMatchRules {
public:
    static constexpr std::size_t kRecordSize = 304;
    static constexpr std::size_t kTextSize = 100;
    static constexpr std::size_t kMaxFileBytes = 16u << 20; // a larger file is not a rule file

    // <documents>/ZEV/Norvale/config/plumatch.mch
    static std::string DefaultPath();

    // Reads the rules; false (no rules) when the file does not exist or cannot be read.
    bool Load(const std::string& path);
    static std::vector<MatchRule> Parse(const std::string& bytes);
    static std::string Format(const std::vector<MatchRule>& rules);
    static bool Save(const std::string& path, const std::vector<MatchRule>& rules,
                     std::string* error = nullptr);

    // The first rule of the field whose source equals the value exactly replaces it; rules never
    // chain. False when no rule matched.
    bool Apply(int field, std::string& value) const;

    const std::vector<MatchRule>& Rules() const { return m_rules; }
    bool Exists() const { return m_exists; }

private:
    std::vector<MatchRule> m_rules;
    bool m_exists = false;
};

// Dialog 6012 without its window: the field drop-down, the two edits and the rule list.
class CDlgMatch {
public:
    CDlgMatch(std::vector<ImportFieldEntry> fields, std::string rulePath = CMatchRules::DefaultPath());

    // Initialisation: the drop-down's first entry selected, the rules loaded.
    void OnInitDialog();

    // The controls (the view writes them as the user types and chooses).
    int m_nField = 0; // the drop-down's selection (-1: none)
    std::string m_strSource, m_strReplace;

    void OnAdd();
    void OnModify();
    void OnDelete();
    // A row of the list became selected and focused.
    void OnItemChangedList(int row);
    // OK: saves the rules; false (with the message shown) when they could not be saved.
    bool OnSaveAndClose();

    const std::vector<MatchRule>& Rows() const { return m_rows; }
    int SelectedRow() const { return m_nSelected; }
    const std::vector<ImportFieldEntry>& Fields() const { return m_fields; }
    // The drop-down's exact-text search, which ignores case; -1 when no entry matches.
    int FindFieldEntry(const std::string& name) const;

private:
    void AddOrModifyRule(int row, bool add);

    std::vector<ImportFieldEntry> m_fields;
    std::string m_rulePath;
    std::vector<MatchRule> m_rows;
    int m_nSelected = -1;
};
