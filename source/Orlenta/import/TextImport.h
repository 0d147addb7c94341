#pragma once
// The text imports of the item editor: the position layout chosen in the field picker (replace
// mode, or merge mode for the country "TR"), the fixed-width ".plu" file, the semicolon file of the
// country "HU", the automatic import from the configured paths, and the core of the configuration
// dialog 6015 (CDlgTextImportSet).
//
// A file is read whole and checked before any row changes; a file that cannot be read is reported
// and leaves the rows as they were. Lines are cut by byte position in the file's code page (the
// country's, or UTF-8 when the whole file is UTF-8) and each cut value is decoded to UTF-8. The match
// rules are read once per import. Rows are found by department and PLU number through a key map
// kept per import, so merging stays linear in the lines. In the position layout a value its field
// cannot hold (orlenta::CheckImportValue) is left out and listed at the end, never changed.
#include "Orlenta/import/MatchRules.h"
#include "Orlenta/import/TxtParse.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class COrlentasheet;
class PluRow;
namespace orlenta {
class CRefusedCells;
class CImportKeys;
} // namespace orlenta

class CTextImport {
public:
    static constexpr std::size_t kMaxRecords = 3000; // .plu and semicolon files
    static constexpr std::size_t kMaxFileBytes = 256u << 20;

    explicit CTextImport(COrlentasheet& sheet) : m_sheet(sheet) {}

    // Shows the field picker modally: true on OK. The wx side installs its window here; without
    // one the picker is answered through the prompts (Ui().AnswerDialog "Select": the start row,
    // then "start,length" per field row), or cancelled.
    static std::function<bool(CTxtParse&)> s_showPicker;
    // The window of dialog 6015 (the configuration), installed the same way.
    static std::function<bool(class CDlgTextImportSet&)> s_showSettings;
    static bool ShowPicker(CTxtParse& picker);

    // The field table of the text-import dialogs: definitions numbered 1 to 101 (at most 100).
    std::vector<ImportFieldEntry> FieldTable() const;

    // The position-layout import. Returns true when it changed items (and marked the editor changed).
    bool ImportTextFile(const std::string& textPath, const std::string& rangePath, int automatic);
    // The import of a read file with a confirmed layout (the part after the picker): every line is
    // read and checked before an item changes, and a file that gives no item leaves them (and says
    // so). True when items changed. A file of more lines after the start row than an import reads
    // (orlenta::kMaxImportRows) is refused with a message and changes no row.
    bool ImportLines(const std::string& bytes, const std::vector<TextFieldRange>& layout, int startRow);
    // The ".plu" file and the semicolon file; false (message shown) when the file cannot be read.
    bool ReadImportTextFile(const std::string& path);
    // The rows of a ".plu" file's bytes (as read whole): they replace the sheet's rows.
    void ImportPluFile(std::string bytes);
    bool ImportTextLines(const std::string& path);
    // The rows of a semicolon file's bytes (as read whole): they replace the sheet's rows.
    void ImportSemicolonFile(const std::string& bytes);
    // The automatic import from [PATH] PLU_IMPORT and PLU_RANGE; 1 when it ran.
    int GetTextFile();

    // The CP857 → CP1254 byte map of the ".plu" names.
    static unsigned char MapPluNameByte(unsigned char b);
    // Semicolon price: the digits without the point, scaled from the file's decimals to `decimals`.
    static std::string ScalePrice(const std::string& text, int decimals);

    // A ".plu" record or semicolon line as the format reads it: each field's text, where it is named
    // and the changes the format made; the rows they give, through CheckImportValue, replace the
    // sheet's rows (the rows stay when none is given).
    struct FormatValue {
        std::string text, where;
        std::string shown;   // the value as the file writes it, when not `text`
        std::string refusal; // refused for this reason (a rule of the format)
        std::string change;  // taken, and listed as changed by the format's rule
    };
    struct FormatRecord {
        std::string name; // "record 3", "line 3"
        std::map<int, FormatValue> values;
        FormatValue whole; // its `refusal` set: the format refuses the whole record (listed at `where`)
    };

    // The code page of a text file's bytes: UTF-8 when the whole file is, else the country's.
    int CodePageOf(const std::string& bytes) const;

private:
    // The range's characters of a decoded line (UTF-8); positions count characters.
    static std::string Cut(const std::string& text, const TextFieldRange& r);
    // Cuts, matches and converts the fields of a line into `row`. A value its field cannot hold
    // (CheckImportValue) is left out, listed in `refused` and its field added to `refusedFields`.
    // False when the line gives no item: all its fields are blank (skipped without a word), or its
    // department, PLU number or PLU type was refused or its PLU number is blank (listed).
    // The department (and PLU type) read as 1 from a number below 1 go to `raised` (where, value),
    // for the caller to list once the line has taken its key. A blank department or PLU type gives
    // no value (`row` holds 1 for a new item, `given` lacks the field, so a found item keeps its own).
    struct LineKey {
        bool raisedDept = false;
        std::vector<std::pair<std::string, std::string>> raised;
        std::string pluWhere, pluValue, deptWhere, deptValue;
        std::vector<int> given; // the fields the line gives a value (not refused; 1 and 4 not blank)
    };
    bool ParseLine(const std::string& line, const std::vector<TextFieldRange>& layout, int codePage,
                   PluRow& row, std::size_t lineNo, orlenta::CRefusedCells& refused,
                   std::vector<int>& refusedFields, LineKey& key) const;
    // The key a line gives when its department was taken as written (not raised to 1); false else.
    bool RealKeyOfLine(const std::string& line, const std::vector<TextFieldRange>& layout, int codePage,
                       std::pair<int, int>& key) const;
    // Takes the key of a parsed line (orlenta::CImportKeys) and lists its raised values; false, with
    // the refusal listed, when the line gives no item.
    static bool TakeLineKey(orlenta::CImportKeys& keyRule, orlenta::CRefusedCells& refused,
                            const std::pair<int, int>& key, const LineKey& line, std::size_t lineNo,
                            bool kept);
    void ImportFormatRecords(const std::vector<FormatRecord>& records, orlenta::CRefusedCells& refused);
    // Stores the defaults of fields 1 and 4 when the import did not give them.
    void DefaultKeyFields(PluRow& row, bool hasDept, bool hasType) const;
    // After a replace: the grid shows the rows again; `check` rows are checked, others keep their mark.
    void ShowRows(const std::vector<const PluRow*>& check);
    bool ReadFile(const std::string& path, std::string& bytes, bool report) const;

    COrlentasheet& m_sheet;
    CMatchRules m_rules;
};

// Dialog 6015 without its window.
class CDlgTextImportSet {
public:
    CDlgTextImportSet(std::string settingsPath, std::vector<ImportFieldEntry> fields, std::string rootPath);
    void OnInitDialog(); // the edits from [PATH] PLU_IMPORT and PLU_RANGE
    std::string m_strTextFile, m_strRangeFile;
    void OnBrowseTextFile();
    void OnBrowseRangeFile();
    // The match dialog's core for a copy of the field table.
    CDlgMatch MatchDialog() const { return CDlgMatch(m_fields); }
    bool OnOK(); // writes the two keys; false (message shown) when they could not be written

private:
    std::string m_settingsPath;
    std::vector<ImportFieldEntry> m_fields;
    std::string m_rootPath;
};
