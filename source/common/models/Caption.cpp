/*
 * Turns escaped caption values from INI-shaped files into plain text. ReadCaption fetches the raw
 * value and passes it through UnescapeCaption, while MainCaptionFilePath only builds a path and
 * does not check that the file exists.
 */
#include "common/models/Caption.h"

#include "platform/Ini.h"
#include "platform/Path.h"

std::string UnescapeCaption(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i + 1 >= text.size())
            break; // a lone trailing backslash is dropped
        // The increment consumes the escaped character as well, so the second backslash of a pair
        // cannot open another escape: backslash, backslash, n gives a backslash and the letter n.
        const char next = text[++i];
        switch (next) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        default:
            break; // an unknown escape is dropped together with its character
        }
    }
    return out;
}

std::string ReadCaption(const std::string& capFile, const std::string& section, const std::string& key,
                        const std::string& def)
{
    // A default that comes back is unescaped like a stored value, so a literal backslash in def
    // must be doubled.
    return UnescapeCaption(plat::Ini::GetString(capFile, section, key, def, 512));
}

std::string MainCaptionFilePath(const std::string& country)
{
    return plat::Resolve(plat::ProgramFolder(), "config\\" + country + "\\main_" + country + ".cap");
}
