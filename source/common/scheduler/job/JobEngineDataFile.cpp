// Data-file jobs: the user files (the shop's own text files in the queue folder) and what the
// jobs look up about them, the layout's table and the scale list of a template block.
//
// Change tracking keeps a ".BAK" copy beside every user file; the rows of the copy are held in a
// hash set, so that leaving out the rows sent before costs one lookup per row.
#include "common/scheduler/job/JobEngine.h"

#include "platform/FileReplace.h"
#include "platform/Path.h"

#include <fstream>
#include <sstream>
#include <unordered_set>

int CJobEngine::GetScaleList(const std::string& group, std::vector<std::string>* out)
{
    switch (m_info.GetProgramSetting().scaleInfoLocation) {
    case 0:
        return ReadScaleListFromIni(group, out);
    case 1:
        return ReadScaleListFromDb(group, out);
    default:
        return 0;
    }
}

int CJobEngine::FindUserFileKind(const std::string& name, int count, const std::vector<std::string>& defines)
{
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * kUserFileFields;
        if (at + 2 >= defines.size())
            break;
        if (defines[at] == name)
            return SchedAtoi(defines[at + 2]);
    }
    return 0;
}

int CJobEngine::GetFormatTable(int32_t layoutId) const
{
    _recordhead* layout = nullptr;
    _recordhead* table = nullptr;
    if (layoutId < 1 || !m_info.GetDefine414(layoutId, std::string(), layout) ||
        !m_info.GetRecord(layout->fourth, std::string(), table))
        return 0;
    return table->fourth;
}

namespace {

// Reads a line without its line break; a CR ending the line is dropped as well.
bool ReadLine(std::istream& in, std::string& line)
{
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace

int CJobEngine::ReadUserFileLines(const std::string& folder, const std::string& name, int firstRow,
                                  int lastRow, std::vector<std::string>* out) const
{
    std::string path;
    if (!out || name.empty() || !MakeFolderPath(path, folder, kPathJobFiles, 0))
        return 0;
    const std::string file = plat::ResolveCase(path + "/" + plat::ToPosix(name));
    std::ifstream in(file, std::ios::binary);
    if (!plat::FileExists(file) || !in)
        return 0;
    std::vector<std::string> rows;
    std::string line;
    for (int row = 1; ReadLine(in, line); ++row) {
        if (lastRow != 0 && row > lastRow)
            break;
        if (row >= firstRow)
            rows.push_back(line);
    }
    if (rows.empty())
        return 0;
    std::unordered_set<std::string> sent;
    const std::string copy = plat::ResolveCase(file + ".BAK");
    if (m_info.GetProgramSetting().dataOfFile == 1 && plat::FileExists(copy)) {
        std::ifstream bak(copy, std::ios::binary);
        while (ReadLine(bak, line))
            sent.insert(line);
    }
    for (std::string& row : rows)
        if (sent.count(row) == 0)
            out->push_back(std::move(row));
    return static_cast<int>(out->size());
}

int CJobEngine::SplitUserFileLine(int type, int32_t layoutId, const std::string& separator,
                                  const std::string& quote, const std::string& endMark,
                                  const std::string& comment, const std::string& row, RowMap* fields)
{
    if (!fields)
        return 0;
    switch (type) {
    case kUserFileFixed:
        return m_info.ParseFixedLine(layoutId, row, *fields);
    case kUserFileDelimited:
        return m_info.ParseDelimitedLine(layoutId, separator, quote, endMark, comment, row, *fields);
    default:
        return 0;
    }
}

int CJobEngine::BackupUserFiles(const std::string& folder, const std::vector<std::string>& defines, int count,
                                int)
{
    std::string path;
    if (folder.empty() || defines.empty() || !MakeFolderPath(path, folder, kPathJobFiles, 1))
        return 0;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * kUserFileFields;
        if (at >= defines.size())
            break;
        if (defines[at].empty())
            continue;
        const std::string file = plat::ResolveCase(path + "/" + plat::ToPosix(defines[at]));
        if (!plat::FileExists(file))
            continue;
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        std::string error;
        if (!in || !plat::WriteFileReplacing(plat::ResolveCase(file + ".BAK"), bytes.str(), &error)) {
            ReportError("cannot copy " + file + " to its .BAK copy: " + error);
            result = -1;
        }
    }
    return result;
}
