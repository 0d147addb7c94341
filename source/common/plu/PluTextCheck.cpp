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
    if (!plat::IsKnownCodePage(codePage))
        return false;
    return plat::CodePageToUtf8(plat::Utf8ToCodePage(utf8, codePage), codePage) == utf8;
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

bool IsScaleCopyOf(const std::string& received, const std::string& text, int codePage)
{
    if (received.empty() || received == text || !plat::IsKnownCodePage(codePage))
        return false;
    const std::string r = plat::Utf8ToCodePage(received, codePage);
    const std::string t = plat::Utf8ToCodePage(text, codePage);
    if (r.size() > t.size())
        return false;
    std::size_t same = 0;
    while (same < r.size() && r[same] == t[same])
        ++same;
    if (same == r.size())
        return true; // the text as the code page holds it, whole or cut
    // A double-byte character cut after its first byte comes back as one character that is not it.
    const bool doubleByte = codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
    return doubleByte && r.size() < t.size() && same + 1 == r.size();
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
