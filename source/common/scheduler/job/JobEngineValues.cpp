// List defines and code pages: the text a character of a list define stands for, and texts
// between a scale's character set and UTF-16.
#include "common/scheduler/job/JobEngine.h"

#include "platform/CodePage.h"

namespace {

// The code page of the character sets the scales use; 0 for any other.
int CodePageOf(int charset)
{
    // A result of 0 makes ToWideChar and ToMultiByte return 0 before they convert anything, so a
    // character set is supported only once it has a case here.
    switch (charset) {
    case 129:
        return 949;
    case 186:
        return 1257;
    case 204:
        return 1251;
    default:
        return 0;
    }
}

// Reads the text one sequence at a time, taking its length from the lead byte. A byte that starts
// no sequence, or whose sequence would run past the end of the text, becomes U+FFFD and is stepped
// over alone, so the loop always advances.
std::u16string Utf8ToUtf16(const std::string& s)
{
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            // The lead byte gives the high bits and the next byte the low six: C3 A9 gives (3 <<
            // 6) | 0x29 = U+00E9.
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            n = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            cp =
                ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            n = 4;
        }
        i += n;
        if (cp >= 0x10000) {
            // UTF-16 stores code points from 0x10000 up as two units of ten bits each. U+1F600
            // leaves 0xF600, which splits into 0x3D and 0x200 and is written as D83D DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

} // namespace

std::string CJobEngine::LookupListDefineValue(int32_t defineId, char c,
                                              const std::vector<std::string>& texts) const
{
    _recordhead* record = nullptr;
    // The kind has to be checked before the static_cast below, which is valid only for an "FS"
    // record.
    if (!m_info.GetDefine414(defineId, std::string(), record) || record->kind != "FS")
        return {};
    const std::string wanted(1, c);
    // Index into `texts` for the item being looked at. An item whose third text repeats the
    // nonzero number before it does not advance the index; one with zero or no number does. Third
    // texts 1, 2, 2, 3 give the indexes 0, 1, 2, 2.
    std::size_t position = 0;
    int32_t previous = 0;
    for (const _define_listitem& item : static_cast<_define_fs*>(record)->items) {
        const std::string value0 = item.textList.empty() ? std::string() : item.textList[0];
        if (value0 == wanted)
            return position < texts.size() ? texts[position] : std::string();
        const int32_t value2 = item.textList.size() > 2 ? SchedAtoi(item.textList[2]) : 0;
        if (value2 != 0 && value2 == previous)
            continue;
        ++position;
        previous = value2;
    }
    return {};
}

// Can be called twice: without a buffer, or with size 0, it returns the number of UTF-16 units
// needed, and with a large enough buffer it fills it and returns the same number. No terminating
// zero is written or counted, so the caller must go by the result.
int CJobEngine::ToWideChar(int charset, const char* bytes, int length, char16_t* wide, int size) const
{
    const int codePage = CodePageOf(charset);
    if (charset < 1 || length < 1 || !bytes || codePage == 0)
        return 0;
    const std::u16string text =
        Utf8ToUtf16(plat::CodePageToUtf8(std::string(bytes, static_cast<std::size_t>(length)), codePage));
    const int needed = static_cast<int>(text.size());
    if (!wide || size == 0)
        return needed;
    if (size < needed)
        return 0; // the buffer is too small: nothing is converted
    std::copy(text.begin(), text.end(), wide);
    return needed;
}

// Works like ToWideChar in the other direction, but `size` and the result count bytes while
// `length` counts UTF-16 units. The two can differ: a Hangul syllable is one unit and two bytes in
// code page 949.
int CJobEngine::ToMultiByte(int charset, const char16_t* wide, int length, char* bytes, int size) const
{
    const int codePage = CodePageOf(charset);
    if (charset < 1 || length < 1 || !wide || codePage == 0)
        return 0;
    const std::string text =
        plat::Utf8ToCodePage(plat::Utf16ToUtf8({wide, static_cast<std::size_t>(length)}), codePage);
    const int needed = static_cast<int>(text.size());
    if (!bytes || size == 0)
        return needed;
    if (size < needed)
        return 0;
    std::copy(text.begin(), text.end(), bytes);
    return needed;
}
