#pragma once
// What the imports share: the conversion of an imported text into a field's stored form, the line
// reader of text files, the item key and bounded reads of the small binary files.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class COrlentasheet;
struct PluFieldDef;
class PluRow;

namespace orlenta {

// An imported text in a field's stored form, by the definition's storage type and the field's
// value kind: numbers as their integer ('W' masked to 16 bits), a lookup field's code as the lookup
// entry's text (an empty text as code 0; `normaliseLookup` first reads the code as an integer),
// texts without leading and trailing blanks (as a load reads them back), other storage unchanged.
std::string ConvertImportValue(const COrlentasheet& sheet, const PluFieldDef& def, const std::string& text,
                               bool normaliseLookup);

// What an imported cell holds: a workbook cell's kind; every cut of a text file is a text.
enum class ImportCell { Empty, Number, Text, Boolean, Error, Date };

// What a field takes from an import, from its definition and the sheet's settings (ImportFieldOf).
struct ImportField {
    std::string caption;     // the field's name in the reasons
    char storage = 'S';      // 'B', 'W', 'L', 'M' numbers, 'S' text
    int kind = 1;            // the value kind of COrlentasheet::GetFieldFormat (0: a lookup field)
    int decimals = 0;        // of the number kinds
    long long maximum = 0;   // of the number kinds, as typing takes it (0 to the maximum)
    std::size_t size = 0;    // of a text: bytes in the code page, as CJEdit::TextLength counts (0: any)
    int codePage = 1252;     // the country's
    bool atLeastOne = false; // department and PLU type: a number below 1 (and an empty cell) is 1
    bool fromOne = false;    // the PLU number: a number below 1 is refused
};

// The answer of CheckImportValue: the value to store (before the lookup conversion: a number field's
// whole number as digits, "" for an empty cell; a text field's text as written) or why the field
// cannot hold it.
struct ImportValue {
    bool refused = false;
    std::string value;
    std::string reason;
    bool raised = false; // a number below 1 of a department or PLU type, read as 1 (an empty cell is not)
};

// The import's rule for one value: a number or lookup field takes a plain decimal number
// ([blanks][sign]digits[.zeros][blanks]) or a number cell within what the field holds (a number
// kind 0 to its maximum as typing takes it; a lookup field any code of its storage: B 0-255,
// W 0-65535, L and M 0-2147483647; the PLU number from 1), and a TRUE or FALSE cell as 1 or 0; the
// department and the PLU type read a number below 1 as 1 (`raised`); a text field takes a text or a
// number cell within its size. An error cell and a date cell are refused in every field; an empty
// cell is taken as empty.
ImportValue CheckImportValue(const ImportField& field, ImportCell cell, const std::string& value);
// The rule of a field of the sheet.
ImportField ImportFieldOf(const COrlentasheet& sheet, const PluFieldDef& def);

// True when the text is a decimal number ([blanks][sign]digits.digits[blanks]) whose fraction is
// not zero ("2.49", not "2.00").
bool HasFraction(const std::string& text);

// What an import did not store as written, reported once at its end in one message: the cells it
// refused (where each was, a row and a column as the import names them, its value and why), the
// values it stored changed by a rule of the field or of the file's format (a department -5 read as
// 1, a name cut to the format's 40 characters), and notes on rows it did not read (where it stopped,
// records past a limit). The other values are imported as written.
class CRefusedCells {
public:
    static constexpr std::size_t kListed = 30; // listed in the message per list; the rest are counted

    void Add(const std::string& where, const std::string& value, const std::string& reason)
    {
        m_cells.push_back({where, value, reason});
    }
    void AddChange(const std::string& where, const std::string& value, const std::string& change)
    {
        m_changes.push_back({where, value, change});
    }
    void AddNote(const std::string& text) { m_notes.push_back(text); }
    bool Empty() const { return m_cells.empty() && m_changes.empty() && m_notes.empty(); }
    std::size_t Count() const { return m_cells.size(); }
    std::size_t ChangeCount() const { return m_changes.size(); }
    // The message (each list cut at kListed); it names `listPath`, the file that holds the whole list
    // (`listWritten` false: the file could not be written).
    std::string Message(const std::string& listPath = "", bool listWritten = true) const;
    // The whole report, every refusal and change, as the list file holds it.
    std::string WholeList() const;
    // Shows the message (a warning) when anything is to be reported, once for every import: the whole
    // report is first written to a file of its own in the user's log folder (ImportLogFolder), which
    // the message names. With nothing to report nothing is shown and no file written.
    void Show() const;
    // The file Show wrote the whole list to ("" when none).
    const std::string& ListPath() const { return m_listPath; }

private:
    struct Refused {
        std::string where, value, reason;
    };
    std::vector<Refused> m_cells;
    std::vector<Refused> m_changes;
    std::vector<std::string> m_notes;
    mutable std::string m_listPath;
};

// The user's log folder, where an import's whole list of refused and changed values is written:
// <documents>/ZEV/Norvale/Log.
std::string ImportLogFolder();

// The line reader of the text imports: every byte but CR and LF belongs to the current line; a CR
// or LF ends a non-empty line, so CR LF counts once and empty lines are skipped. A last line
// without a line end is a line too. A UTF-8 byte-order mark at the start is skipped. At most
// `maxLines` lines (0: no limit).
std::vector<std::string> SplitTextLines(const std::string& bytes, std::size_t maxLines = 0);

// At most `count` characters of UTF-8 text.
std::string FirstChars(const std::string& utf8, std::size_t count);
// At most `count` characters of UTF-8 text from character `start` on ("" when the text is shorter).
std::string CharsAt(const std::string& utf8, std::size_t start, std::size_t count);

// Reads a whole file of at most `maxBytes`; false when it cannot be read or is larger.
bool ReadFileBounded(const std::string& path, std::size_t maxBytes, std::string& bytes);

// A NUL-terminated text of a fixed-size field, read within its bounds.
std::string FixedText(const char* field, std::size_t size);
// Copies a text into a fixed field of `size` bytes: at most size - 1 bytes (never half a UTF-8
// character), the rest NUL.
void PutFixedText(char* field, std::size_t size, const std::string& text);
std::int32_t GetLe32(const unsigned char* p);
void PutLe32(unsigned char* p, std::int32_t v);

// The item key: department and PLU number (the integers of fields 1 and 2).
using ItemKey = std::pair<int, int>;
ItemKey KeyOfRow(const PluRow& row);

// The rows of a sheet by item key, for the imports that update rows in place: built once from the
// rows, kept up to date as rows are added (the later row wins, as the index does).
class CImportKeyMap {
public:
    explicit CImportKeyMap(const COrlentasheet& sheet);
    long Find(const ItemKey& key) const; // the row's position, or -1
    void Set(const ItemKey& key, std::size_t position) { m_map[key] = static_cast<long>(position); }

private:
    std::map<ItemKey, long> m_map;
};

// The item keys one import gives, so that no key is given twice and no department raised to 1
// takes the key of a real row: the first row of a key takes it; a later row of the same key, and a
// raised row whose key a real row of the same file (`NoteReal`, before the rows are taken) or an
// item the import keeps (`kept`) has, is refused.
class CImportKeys {
public:
    // A key a row of the file gives with a department that was not raised, and where that row is.
    void NoteReal(const ItemKey& key, const std::string& row);
    // "" when the row at `row` takes the key; otherwise why it is refused.
    std::string Take(const ItemKey& key, bool raised, const std::string& row, bool kept);

private:
    std::map<ItemKey, std::string> m_real, m_taken;
};

} // namespace orlenta
