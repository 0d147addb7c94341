// libFuzzer target: the match-rule file of the text import (plumatch.mch) as CMatchRules reads it
// (Parse, Load), writes it (Format) and applies it, and as its dialog shows it (a file of its own
// under $TMPDIR).
//
// Checked: one rule per whole 304-byte record, each text without a NUL and at most 100 bytes;
// what is read, written and read again keeps the field numbers and the texts up to 99 bytes (never
// half a UTF-8 character), and writing that again gives the same bytes; a value equal to a rule's
// source becomes the replace text of the first rule of its field with that source, and any other
// value stays; the dialog lists the rules with their texts and finds each one's field by name.
#include "Orlenta/import/MatchRules.h"
#include "platform/FakeUi.h"
#include "platform/Text.h"
#include "tests/fuzz/FuzzWork.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Work {
    fuzzwork::Folder folder{"matchrules"};
    std::string path = folder.Path("config/plumatch.mch");
    plat::FakeUi ui;
    Work() { plat::SetUi(&ui); }
};

// The field table of the dialog.
const std::vector<ImportFieldEntry>& Fields()
{
    static const std::vector<ImportFieldEntry> fields = {
        {1, "Dept"}, {2, "PLU No"}, {6, "Price"}, {10, "Name"}, {16, "Sell-by date"}};
    return fields;
}

// A text as a 100-byte field keeps it: at most 99 bytes, cut before a UTF-8 continuation byte.
std::string Kept(const std::string& text)
{
    std::size_t n = std::min<std::size_t>(text.size(), CMatchRules::kTextSize - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

bool Valid(const std::string& text)
{
    return text.size() <= CMatchRules::kTextSize && text.find('\0') == std::string::npos;
}

// What Apply must give for a value: the first rule of the field with that source, else nothing.
const MatchRule* FirstMatch(const std::vector<MatchRule>& rules, int field, const std::string& value)
{
    for (const MatchRule& r : rules)
        if (r.field == field && r.source == value)
            return &r;
    return nullptr;
}

[[noreturn]] void Fail(const std::string& what, std::size_t k)
{
    std::fprintf(stderr, "match rules, record %zu: %s\n", k, what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Work w;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<MatchRule> read = CMatchRules::Parse(bytes);
    if (read.size() != size / CMatchRules::kRecordSize)
        Fail("count " + std::to_string(read.size()), 0);
    for (std::size_t k = 0; k < read.size(); ++k)
        if (!Valid(read[k].name) || !Valid(read[k].source) || !Valid(read[k].replace))
            Fail("texts", k);

    const std::string written = CMatchRules::Format(read);
    if (written.size() != read.size() * CMatchRules::kRecordSize)
        Fail("written size " + std::to_string(written.size()), 0);
    const std::vector<MatchRule> back = CMatchRules::Parse(written);
    if (back.size() != read.size())
        Fail("count read back " + std::to_string(back.size()), 0);
    for (std::size_t k = 0; k < read.size(); ++k) {
        const MatchRule &a = read[k], &b = back[k];
        if (a.field != b.field || b.name != Kept(a.name) || b.source != Kept(a.source) ||
            b.replace != Kept(a.replace))
            Fail("read back", k);
    }
    if (CMatchRules::Format(back) != written)
        Fail("written again differs", 0);

    // Applied as the import applies them, after loading the file.
    fuzzwork::Write(w.path, bytes);
    CMatchRules rules;
    if (!rules.Load(w.path) || !rules.Exists() || rules.Rules().size() != read.size())
        Fail("not loaded", 0);
    for (std::size_t k = 0; k < read.size() && k < 64; ++k) {
        for (const std::string& value : {read[k].source, read[k].source + "~", read[k].replace}) {
            std::string v = value;
            const MatchRule* match = FirstMatch(read, read[k].field, value);
            if (rules.Apply(read[k].field, v) != (match != nullptr) || v != (match ? match->replace : value))
                Fail("applied to \"" + value + "\": \"" + v + "\"", k);
        }
    }

    // The dialog lists them; selecting one shows its texts and its field by name.
    w.ui.Clear();
    CDlgMatch dialog(Fields(), w.path);
    dialog.OnInitDialog();
    if (dialog.Rows().size() != read.size())
        Fail("dialog rows", 0);
    for (std::size_t k = 0; k < read.size() && k < 64; ++k) {
        dialog.OnItemChangedList(static_cast<int>(k));
        if (dialog.SelectedRow() != static_cast<int>(k) || dialog.m_strSource != read[k].source ||
            dialog.m_strReplace != read[k].replace)
            Fail("dialog selection", k);
        const int entry = dialog.m_nField;
        if (entry >= 0 ? !plat::EqualsNoCase(Fields()[static_cast<std::size_t>(entry)].name, read[k].name)
                       : dialog.FindFieldEntry(read[k].name) != -1)
            Fail("dialog field", k);
    }
    return 0;
}
