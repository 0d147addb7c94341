/*
 * Both converters empty the target, look up the code page and give up with 0 when there is none,
 * then let the platform convert and cut. One returns characters, the other bytes.
 */
#include "Orlenta/items/JConvert.h"

#include "platform/CodePage.h"

int CJConvert::CodePageOf(int charset)
{
    switch (charset) {
    case 1:
    case 134:
    case 161:
    case 163:
    case 178:
    case 186:
    case 204:
        return plat::CodePageForCharset(charset);
    default:
        return 0;
    }
}

int CJConvert::MultiByteToUnicode(int charset, const char* source, int sourceBytes, std::string& target,
                                  std::size_t targetBytes)
{
    target.clear();
    const int codePage = CodePageOf(charset);
    if (codePage == 0 || !source || sourceBytes <= 0 || targetBytes == 0)
        return 0;
    // The cut follows the conversion because the limit counts UTF-8 bytes: a Cyrillic letter, one
    // byte in 1251, takes two here.
    target = plat::CutUtf8(
        plat::CodePageToUtf8(std::string(source, static_cast<std::size_t>(sourceBytes)), codePage),
        targetBytes);
    int characters = 0;
    // Continuation bytes (binary 10xxxxxx) are skipped, so C3 A9 counts as one character.
    for (unsigned char c : target)
        if ((c & 0xC0) != 0x80)
            ++characters;
    return characters;
}

int CJConvert::UnicodeToMultiByte(int charset, const std::string& source, std::string& target,
                                  std::size_t targetBytes)
{
    target.clear();
    const int codePage = CodePageOf(charset);
    if (codePage == 0 || source.empty() || targetBytes == 0)
        return 0;
    target = plat::Utf8ToCodePageCut(source, codePage, targetBytes);
    return static_cast<int>(target.size());
}
