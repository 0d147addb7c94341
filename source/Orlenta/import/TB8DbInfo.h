#pragma once
// CTB8DBINFO: the reader of the older TB8 label printer's database file (.zev), an archive of the
// printer's class library: a header (three 32-bit numbers, the third the version, 215), the items,
// then eighteen sections of fixed entry counts.
//
// Known: numbers are little-endian; a string is a length (one byte below 0xFF; else 0xFF and a
// 16-bit length below 0xFFFF; else 0xFF, 0xFFFF and a 32-bit length) and that many bytes.
// Doubtful: a 16-bit length of 0xFFFE announces a string of 16-bit characters; as the class
// library writes it, the length follows again in the same variable form, counting characters.
// The settings section's bytes: its detailed list (7 I, 5 B, B, B B, I, S, I, I I, S, B, I I, I, S,
// I I, 3 I, 3 I; eight single bytes) is taken over the summary's "9 × B".
// Open: which fields become which item fields is not defined; the reader only reads.
//
// Every read is checked against the bytes that are left: a file that ends early, a string longer
// than the file or an item count that the file cannot hold fails the read instead of running past
// the end.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CTB8DBINFO {
public:
    static constexpr std::int32_t kVersion = 215;
    static constexpr std::size_t kMaxFileBytes = 256u << 20;

    // One entry of a section (or an item): its numbers and texts in file order.
    struct Entry {
        std::vector<std::int64_t> numbers;
        std::vector<std::string> texts;
    };

    enum class Result { Ok, CannotOpen, WrongVersion, Damaged };

    explicit CTB8DBINFO(std::string path = {}) : m_strPath(std::move(path)) {}
    virtual ~CTB8DBINFO() = default;
    virtual void Nothing() {}

    // Reads the file at the path: the number of entries of the last section (2000 for a complete
    // file), or 0 when it cannot be read (LastResult says why).
    int Load();
    // The same over bytes in memory; single-byte strings are decoded from `codePage`.
    int Parse(const std::string& bytes, int codePage = 1252);
    Result LastResult() const { return m_result; }

    std::int32_t m_header[3] = {};
    std::int32_t m_nItemCount = 0;
    // Section n (1 items, 2 to 19 the tables) by the entry's position written as "%d".
    std::map<std::string, Entry> m_sections[20];
    std::int64_t m_pairs[3][2] = {}; // section 3
    Entry m_settings;                // section 17

    // The step that would move the read data into the editor: not defined; changes nothing.
    int TransferToEditor() const { return 0; }
    static int ReturnZero() { return 0; }

private:
    std::string m_strPath;
    Result m_result = Result::Ok;
};
