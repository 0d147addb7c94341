#pragma once
// What a scale makes of an item's texts: a character its code page cannot hold arrives as '?', and a
// text longer than the scale keeps arrives cut. The download's end, the item file and the uploader
// name such items; an update upload uses IsScaleCopyOf to keep the editor's own text.
#include "common/plu/PluRow.h"

#include <cstddef>
#include <string>
#include <vector>

// The code page encodes every character of the UTF-8 text without a substitution (an unknown code
// page holds nothing but ASCII). A character it encodes as the bytes of another (932: U+301C as
// U+FF5E's) is held.
bool CodePageHolds(const std::string& utf8, int codePage);

// The texts of an item that the code page cannot hold, each named with what the scale is sent in
// its place ("item 1/41: the name \"...\" is sent as \"?? ...\""); empty when it holds all.
std::string TextsNotHeld(const PluRow& row, int codePage);

// The texts of an item that a scale of this model (request model: 300 is the PX300) does not keep
// whole, each named with what it keeps: a PX300 keeps the widths of its item block (name 40, field
// 30 40, field 31 5 bytes) and no text it does not carry; other models the record's sizes. Empty
// when every text is kept whole.
std::string TextsCut(const PluRow& row, int codePage, int requestModel);

// The field travels as a text in the transfer record.
bool IsPluTextField(int field);

// `received` (text field `field` of an item from a scale of the model, request model: 300 is the
// PX300, 0 when not known) is what that scale keeps of the editor's `text`, compared in code-page
// bytes (a character the code page cannot hold is '?' there): the text cut to the bytes the model
// keeps (TextBytesKept) at a whole character, or cut at that width in the middle of a character
// (as texts were once sent; the half character comes back as '?'), trailing blanks aside. Any other
// received text is the scale's own. False when `received` is `text` itself.
bool IsScaleCopyOf(const std::string& received, const std::string& text, int codePage, int field, int model);

// Items named in a message: the first 30 are listed, the rest counted.
class CNamedItems {
public:
    static constexpr std::size_t kListed = 30;

    void Add(const std::string& line) { m_lines.push_back(line); }
    bool Empty() const { return m_lines.empty(); }
    std::size_t Count() const { return m_lines.size(); }
    // The head, then one line per listed item, then "... and N more".
    std::string Message(const std::string& head) const;

private:
    std::vector<std::string> m_lines;
};
