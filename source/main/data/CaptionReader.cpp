#include "main/data/CaptionReader.h"

#include "platform/Ini.h"
#include "platform/Path.h"

namespace {

const char* CaptionFileStem(int kind)
{
    switch (kind) {
    case CCaptionReader::kOrlenta:
        return "orlenta";
    case CCaptionReader::kDiscount:
        return "discount";
    case CCaptionReader::kTable1:
        return "table1";
    case CCaptionReader::kTable2:
        return "table2";
    case CCaptionReader::kTable3:
        return "table3";
    case CCaptionReader::kReport:
        return "report";
    case CCaptionReader::kLabel:
        return "label";
    case CCaptionReader::kKeypad:
        return "keypad";
    case CCaptionReader::kConfig:
        return "config";
    default:
        return nullptr;
    }
}

} // namespace

std::string CCaptionReader::FilePath(int kind) const
{
    if (kind == kGlobal)
        return plat::Resolve(m_documentsRoot.empty() ? plat::DocumentsRoot() : m_documentsRoot,
                             "ZEV\\Norvale\\config\\VrkGlobal.ini");
    const char* stem = CaptionFileStem(kind);
    if (!stem)
        return {};
    return plat::Resolve(m_programFolder, "config\\" + m_country + "\\" + stem + "_" + m_country + ".cap");
}

std::string CCaptionReader::GetCaptionString(int kind, const std::string& section, const std::string& key,
                                             const std::string& def) const
{
    const std::string path = FilePath(kind);
    const std::string value = path.empty() ? def : plat::Ini::GetString(path, section, key, def, 512);
    return ResolveEscapes(value);
}

std::string CCaptionReader::ResolveEscapes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            break;
        switch (text[i]) {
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
            break; // the pair yields nothing
        }
    }
    return out;
}
