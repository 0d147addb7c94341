#pragma once
// The PLU structure file: which item fields exist, how each is stored and what it is called. The
// main program's data manager and the item editor plug-in both read it through this one reader;
// each keeps the entries in its own table (the data manager up to kHostPluStructMax, the editor
// up to kEditorPluStructMax).
//
// Format (text, UTF-8 as we ship it; read as bytes):
//  - "<program folder>/config/<CC>/plustruct_<CC>.str", else "<program folder>/config/plustruct.str";
//  - lines end with CR LF or LF and are read with at most 1023 bytes (the rest of a longer line is
//    read as a line of its own); a line defines one field when it is at least 10 bytes long,
//    counting its line break, and does not begin with ';';
//  - a defining line is a sequence of items without separators: a tag character, then '=' (anything
//    between the tag and the first '=' is passed over), then the value. Tags are case-sensitive:
//      i  hex, 16 bits   identifier of the definition
//      C  two hex digits n, then exactly n bytes of caption (no terminator; the next tag follows)
//      P  hex, 16 bits   bits 0-14 the PLU field number, bit 15 a flag kept with the entry
//      D  hex, 32 bits   kept          M  hex, 32 bits   maximum of the field
//      S  hex, 8 bits    storage type as the character code of its letter (42 B, 4C L, 4D M,
//                        57 W numbers; 53 S text)
//      L  hex, 16 bits   length        N  hex, 8 bits    kept
//      O  hex, 8 bits    decimals      Z  hex, 16 bits   kept
//      U  nine characters, one digit per model of the model table ('0' the field does not apply),
//         then one separator character, which is stepped over
//    Hex values are ended by '.'; each digit shifts the value left by four bits and the value keeps
//    the low bits of its width. A tag that is not one of these ends the line (the items before it
//    stay); so does the end of the line, dropping a value still open.
//
// Bounds (the format enforces none): entries beyond the table size are ignored; a caption is cut
// to 63 bytes on a character boundary and stops at the end of its line; entries whose field number
// is 0 or above 119 (no place in a PluRow) are dropped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One field definition, as both readers keep it.
struct PluStructEntry {
    uint16_t identifier = 0; // i
    std::string caption;     // C, at most kPluCaptionMax bytes
    uint8_t flag = 0;        // bit 15 of P
    uint16_t pValue = 0;     // P as written
    uint16_t fieldNo = 0;    // P without bit 15: index into the PluRow, column "ID%03d"
    int32_t d = 0;           // D
    int32_t maximum = 0;     // M
    char storageType = 0;    // S: 'B', 'L', 'M', 'W' numbers, 'S' text; anything else is not loaded
    uint16_t length = 0;     // L
    uint8_t n = 0;           // N
    uint8_t decimals = 0;    // O
    uint16_t z = 0;          // Z
    uint16_t listColumn = 0; // the editor's grid column (0 when not shown); never read from the file
    std::string modelUse;    // U: up to nine characters

    bool IsNumber() const
    {
        return storageType == 'B' || storageType == 'L' || storageType == 'M' || storageType == 'W';
    }
    bool IsText() const { return storageType == 'S'; }
};

inline constexpr std::size_t kHostPluStructMax = 101;
inline constexpr std::size_t kEditorPluStructMax = 120;
inline constexpr std::size_t kPluCaptionMax = 63;
inline constexpr std::size_t kPluModelCount = 9;
inline constexpr std::size_t kPluLineMax = 1023;

class CPluStructFile {
public:
    // The structure file of the country under the program folder (config/<CC>/plustruct_<CC>.str,
    // else config/plustruct.str), resolved without regard to case; "" when neither exists.
    static std::string Find(const std::string& programFolder, const std::string& country);

    // Reads the file into `entries` (up to `maxEntries`). False, with `entries` unchanged, when the
    // file cannot be read.
    static bool Read(const std::string& path, std::size_t maxEntries, std::vector<PluStructEntry>& entries);
    // Parses file content as Read does.
    static std::vector<PluStructEntry> Parse(std::string_view content, std::size_t maxEntries);
    // True when the entry's field number has a place in a PluRow (1 to 119); the readers drop any
    // other entry, and so does every table that takes entries from elsewhere.
    static bool HasRowPlace(const PluStructEntry& entry)
    {
        return entry.fieldNo >= 1 && entry.fieldNo <= 119;
    }
    // Parses one line (with or without its line break) into `entry`, which should start empty.
    static void ParseLine(std::string_view line, PluStructEntry& entry);
    // '0'-'9' 0-9, 'A'-'F' and 'a'-'f' 10-15; any other character its code minus '0' (signed 8-bit).
    static int8_t HexDigitValue(char c);
    // True when the character of model `model` (0 = first of the model table) of the U text is a digit
    // other than '0'.
    static bool IsUsedByModel(const PluStructEntry& entry, std::size_t model);
};
