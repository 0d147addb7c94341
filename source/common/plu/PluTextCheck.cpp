#include "common/plu/PluTextCheck.h"

#include "common/include/InterpreterPacket.h"
#include "common/include/Px300ItemBlock.h"
#include "common/plu/PluTransferRecord.h"
#include "platform/CodePage.h"

#include <algorithm>

namespace {

bool IsAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string FieldName(int field)
{
    return field == 10 ? std::string("the name") : "field " + std::to_string(field);
}

std::string ItemName(const PluRow& row)
{
    return "item " + row.GetString(1) + "/" + row.GetString(2) + ": ";
}

} // namespace

bool CodePageHolds(const std::string& utf8, int codePage)
{
    if (IsAscii(utf8))
        return true;
    if (!plat::IsKnownCodePage(codePage) || !plat::IsValidUtf8(utf8))
        return false;
    // Every character is encoded without a substitution: the conversion writes '?' for a character
    // the code page cannot encode, and no double-byte character of these code pages has the byte
    // '?' in it. A character may come back as another one (code page 932 holds U+301C as the bytes
    // of U+FF5E): the scale shows the same sign.
    const std::string bytes = plat::Utf8ToCodePage(utf8, codePage);
    return std::count(bytes.begin(), bytes.end(), '?') == std::count(utf8.begin(), utf8.end(), '?');
}

std::string TextsNotHeld(const PluRow& row, int codePage)
{
    std::string said;
    for (const PluFieldLayout& f : kPluFieldLayout) {
        if (f.type != PluFieldType::Text)
            continue;
        const std::string text(row.Get(f.nFieldNo));
        if (CodePageHolds(text, codePage) || !plat::IsKnownCodePage(codePage))
            continue;
        const std::string held =
            plat::CodePageToUtf8(plat::Utf8ToCodePageCut(text, codePage, f.nSize - 1u), codePage);
        said += said.empty() ? ItemName(row) : std::string("; ");
        said += FieldName(f.nFieldNo) + " \"" + text + "\" is sent as \"" + held + "\" (code page " +
                std::to_string(codePage) + ")";
    }
    return said;
}

std::string TextsCut(const PluRow& row, int codePage, int requestModel)
{
    if (!plat::IsKnownCodePage(codePage))
        return {};
    std::string said;
    for (const PluFieldLayout& f : kPluFieldLayout) {
        if (f.type != PluFieldType::Text)
            continue;
        const std::size_t kept = TextBytesKept(f, requestModel);
        const std::string text(row.Get(f.nFieldNo));
        if (kept == 0 || text.empty())
            continue;
        const std::size_t length = plat::CodePageLength(text, codePage);
        if (length <= kept)
            continue;
        // The record carries whole characters: the scale keeps as many bytes as they take.
        const std::string bytes = plat::Utf8ToCodePageCut(text, codePage, kept);
        const std::string held = plat::CodePageToUtf8(bytes, codePage);
        said += said.empty() ? ItemName(row) : std::string("; ");
        said += FieldName(f.nFieldNo) + " (" + std::to_string(length) + " bytes) is kept as its first " +
                std::to_string(bytes.size()) + " bytes \"" + held + "\"";
    }
    return said;
}

bool IsPluTextField(int field)
{
    for (const PluFieldLayout& f : kPluFieldLayout)
        if (f.nFieldNo == field)
            return f.type == PluFieldType::Text;
    return false;
}

bool IsScaleCopyOf(const std::string& received, const std::string& text, int codePage, int field, int model)
{
    if (received == text || !plat::IsKnownCodePage(codePage))
        return false;
    const PluFieldLayout* layout = nullptr;
    for (const PluFieldLayout& f : kPluFieldLayout)
        if (f.nFieldNo == field && f.type == PluFieldType::Text)
            layout = &f;
    const std::size_t kept = layout ? TextBytesKept(*layout, model) : 0;
    if (kept == 0)
        return false;
    // Line breaks as the record carries them; the blanks a stored text loses at its end aside.
    auto lf = [](const std::string& utf8) {
        std::string out;
        for (std::size_t i = 0; i < utf8.size(); ++i)
            if (utf8[i] != '\r' || i + 1 >= utf8.size() || utf8[i + 1] != '\n')
                out.push_back(utf8[i]);
        return out;
    };
    auto trimmed = [](std::string b) {
        while (!b.empty() && (b.back() == ' ' || b.back() == '\t'))
            b.pop_back();
        return b;
    };
    const std::string r = trimmed(plat::Utf8ToCodePage(lf(received), codePage));
    const std::string t = lf(text);
    // Cut at a whole character, as the scale gets it now (the whole text when it fits) ...
    if (r == trimmed(plat::Utf8ToCodePageCut(t, codePage, kept)))
        return true;
    // ... or at the width in the middle of a character, which comes back as another character.
    const std::string raw = plat::Utf8ToCodePage(t, codePage).substr(0, kept);
    return r == trimmed(plat::Utf8ToCodePage(plat::CodePageToUtf8(raw, codePage), codePage));
}

std::string CNamedItems::Message(const std::string& head) const
{
    std::string text = head;
    for (std::size_t k = 0; k < m_lines.size() && k < kListed; ++k)
        text += "\r\n" + m_lines[k];
    if (m_lines.size() > kListed)
        text += "\r\n... and " + std::to_string(m_lines.size() - kListed) + " more";
    return text;
}
