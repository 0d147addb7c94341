/*
 * Turns a file kind into a path and reads one caption from that file. The global kind lies under
 * the documents root; the others are built from the program folder, the country and a stem, so
 * kind 140 with country UN gives config\UN\table2_UN.cap.
 */
#include "main/data/CaptionReader.h"

#include "common/models/Caption.h"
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
    // An empty path marks an unknown kind, which GetCaptionString tests before reading.
    if (!stem)
        return {};
    return plat::Resolve(m_programFolder, "config\\" + m_country + "\\" + stem + "_" + m_country + ".cap");
}

std::string CCaptionReader::GetCaptionString(int kind, const std::string& section, const std::string& key,
                                             const std::string& def) const
{
    const std::string path = FilePath(kind);
    // The default is unescaped here as well, so a caller may write escapes in it whatever the
    // kind.
    return path.empty() ? UnescapeCaption(def) : ReadCaption(path, section, key, def);
}
