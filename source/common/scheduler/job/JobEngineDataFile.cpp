// Data-file jobs: the user files (the shop's own text files in the queue folder) and what the
// jobs look up about them, the layout's table and the scale list of a template block.
//
// Change tracking keeps a ".BAK" copy beside every user file; the rows of the copy are held in a
// hash set, so that leaving out the rows sent before costs one lookup per row.
#include "common/scheduler/job/JobEngine.h"

#include "platform/FileReplace.h"
#include "platform/Path.h"

#include <algorithm>
#include <fstream>
#include <numeric>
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

int32_t CJobEngine::FindJobStep(int32_t table, int32_t defineId, const std::string& defineName) const
{
    constexpr int32_t kJobStepList = 241125;
    if (table < 1 || (defineId < 1 && defineName.empty()))
        return 0;
    int32_t id = defineId < 1 ? 0 : defineId;
    std::string name = defineName;
    if (id < 1 || name.empty()) {
        if (id > 0)
            name.clear();
        if (!m_info.ResolveIdName(id, name) || id < 1)
            return 0;
    }
    _recordhead* define = nullptr;
    if (!m_info.GetDefine415(id, name, define) || define->fourth != kJobStepList || define->id <= 415000 ||
        define->id >= 417000)
        return 0;
    const std::vector<int32_t>* queries = nullptr;
    const std::vector<int32_t>* tables = nullptr;
    if (define->kind == "FF") {
        queries = &static_cast<_define_ff*>(define)->array2;
        tables = &static_cast<_define_ff*>(define)->array3;
    } else if (define->kind == "UF") {
        queries = &static_cast<_define_uf*>(define)->array2;
        tables = &static_cast<_define_uf*>(define)->array3;
    } else if (define->kind == "MT") {
        queries = &static_cast<_define_mt*>(define)->array2;
        tables = &static_cast<_define_mt*>(define)->array3;
    } else {
        return 0;
    }
    for (std::size_t i = 0; i < tables->size() && i < queries->size(); ++i)
        if ((*tables)[i] == table)
            return (*queries)[i];
    return 0;
}

int CJobEngine::BuildTemplateLine(int32_t layoutId, std::vector<std::string>& lines) const
{
    _recordhead* layout = nullptr;
    if (!m_info.GetLayoutDefine(layoutId, layout) || layout->kind != "FS")
        return 0;
    std::string line;
    for (const _define_listitem& item : static_cast<_define_fs*>(layout)->items) {
        const int32_t value = item.textList.empty() ? 0 : SchedAtoi(item.textList[0]);
        if (value == 0)
            line += item.text2;
        else
            line += m_info.FormatColumnValue(
                value, CSchedulerInfo::FormatValue(m_info.GetSystemValue(value, std::string(), 0)),
                item.text2);
    }
    lines.push_back(std::move(line));
    return static_cast<int>(lines.size());
}

int CJobEngine::ConvertUserFile(const std::string& folder, int table, int32_t layoutId, int count,
                                const std::vector<std::string>& defines, std::vector<std::string>& lines)
{
    std::size_t at = defines.size();
    for (int i = 0; i < count; ++i) {
        const std::size_t first = static_cast<std::size_t>(i) * kUserFileFields;
        if (first + kUserFileFields > defines.size())
            break;
        if (SchedAtoi(defines[first + 2]) == table) {
            at = first;
            break;
        }
    }
    if (at >= defines.size())
        return 0;
    auto field = [&](int k) -> const std::string& { return defines[at + static_cast<std::size_t>(k)]; };
    std::vector<std::string> rows;
    if (ReadUserFileLines(folder, field(0), SchedAtoi(field(5)), SchedAtoi(field(6)), &rows) < 1)
        return 0;
    _recordhead* layout = nullptr;
    if (!m_info.GetLayoutDefine(layoutId, layout) || layout->kind != "FS")
        return 0;
    const int type = SchedAtoi(field(1));
    const int32_t source = SchedAtoi(field(3));
    RowMap fields;
    for (const std::string& row : rows) {
        fields.clear();
        SplitUserFileLine(type, source, field(7), field(8), field(9), field(10), row, &fields);
        std::string line;
        for (const _define_listitem& item : static_cast<_define_fs*>(layout)->items) {
            const int32_t value = item.textList.empty() ? 0 : SchedAtoi(item.textList[0]);
            if (value == 0) {
                line += item.text2;
                continue;
            }
            const auto found = fields.find(std::to_string(value));
            const std::string text =
                found != fields.end() ? found->second : m_info.GetDefaultFieldValue(value, std::string());
            line += m_info.FormatColumnValue(value, text, item.text2);
        }
        lines.push_back(std::move(line));
    }
    return static_cast<int>(rows.size());
}

int CJobEngine::BuildTemplateBlock(int32_t layoutId, const std::string& group,
                                   std::vector<std::string>& lines)
{
    return TemplateBlock(layoutId, group, lines, nullptr);
}

int CJobEngine::BuildTemplateBlockEx(int32_t layoutId, const std::string& group,
                                     std::vector<std::string>& lines,
                                     const std::vector<std::string>& addresses, int)
{
    if (addresses.empty())
        return 0;
    return TemplateBlock(layoutId, group, lines, &addresses);
}

namespace {

std::string WithoutDots(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
    return text;
}

} // namespace

int CJobEngine::TemplateBlock(int32_t layoutId, const std::string& group, std::vector<std::string>& lines,
                              const std::vector<std::string>* addresses)
{
    const _programsetting& program = m_info.GetProgramSetting();
    std::vector<std::string> list;
    RecordMap details;
    int scales = 0;
    if (program.scaleGroupType == 0) {
        if (!group.empty())
            scales = GetScaleList(group, &list);
    } else if (program.scaleGroupType == 1) {
        if (program.scaleCategoryQuery >= 1)
            scales =
                LoadScaleRecordMap(program.scaleInfoLocation, program.scaleCategoryQuery, &list, &details);
    }
    _recordhead* layout = nullptr;
    if (scales < 1 || !m_info.GetLayoutDefine(layoutId, layout) || layout->kind != "FS")
        return 0;
    // Where each scale's texts start: by the scales' own text counts when the reader gave them
    // (scales of the address file may have different numbers of texts), else in equal blocks.
    std::vector<std::size_t> starts;
    if (!m_scaleTextCounts.empty() &&
        std::accumulate(m_scaleTextCounts.begin(), m_scaleTextCounts.end(), std::size_t{0}) == list.size()) {
        std::size_t at = 0;
        for (const std::size_t count : m_scaleTextCounts) {
            starts.push_back(at);
            at += count;
        }
        scales = static_cast<int>(starts.size());
    } else {
        const std::size_t per = list.size() / static_cast<std::size_t>(scales);
        for (int s = 0; s < scales; ++s)
            starts.push_back(static_cast<std::size_t>(s) * per);
    }
    const auto& items = static_cast<_define_fs*>(layout)->items;
    bool repeat = false;
    std::string key;
    for (int s = 0; s < scales; ++s) {
        auto t = [&](std::size_t i) {
            const std::size_t at = starts[static_cast<std::size_t>(s)] + i;
            return at < list.size() ? list[at] : std::string();
        };
        const int copies =
            addresses ? static_cast<int>(std::count(addresses->begin(), addresses->end(), t(0))) : 1;
        for (int copy = 0; copy < copies; ++copy) {
            std::vector<std::pair<int32_t, int32_t>> collected;
            std::string line;
            for (const _define_listitem& item : items) {
                const int32_t v = item.textList.empty() ? 0 : SchedAtoi(item.textList[0]);
                const int32_t k = item.textList.size() > 1 ? SchedAtoi(item.textList[1]) : 0;
                if (v > 0) {
                    std::string value;
                    switch (v) {
                    case 204010:
                        value = "100";
                        break;
                    case 204011: {
                        int32_t id = 0;
                        std::string name = "CD_CC_" + t(3);
                        const _recordhead* code = m_info.ResolveIdName(id, name) && id != 0
                                                      ? m_info.GetCodeTable().Find(id)
                                                      : nullptr;
                        if (code)
                            value = std::to_string(code->fourth);
                        break;
                    }
                    case 204014:
                    case 204021:
                        break;
                    case 204015:
                        value = t(0);
                        key = value;
                        break;
                    case 204017:
                        value = t(1);
                        break;
                    case 204019:
                        value = t(2);
                        break;
                    case 204020:
                        value = "1";
                        break;
                    case 204024:
                    case 204046:
                        value = "0";
                        break;
                    case 204025:
                        value = t(4).empty() ? "1200" : t(4);
                        break;
                    case 204026:
                        value = t(5).empty() ? "10" : t(5);
                        break;
                    case 204043:
                    case 204044: {
                        const std::string version = t(6);
                        const std::size_t dot = version.rfind('.');
                        if (v == 204043)
                            value = WithoutDots(version.substr(0, dot));
                        else if (dot != std::string::npos)
                            value = WithoutDots(version.substr(dot + 1));
                        break;
                    }
                    case 204045:
                        value = WithoutDots(t(7));
                        break;
                    case 204047:
                        value = t(8);
                        break;
                    default:
                        if (repeat)
                            collected.emplace_back(v, k);
                        break;
                    }
                    if (!repeat)
                        line += m_info.FormatColumnValue(v, value, item.text2);
                    continue;
                }
                switch (k) {
                case 231001:
                case 231002:
                case 231003:
                case 231004:
                case 231009:
                    line += item.text2;
                    break;
                case 231013:
                    repeat = true;
                    break;
                case 231014: {
                    repeat = false;
                    const auto found = details.find(key);
                    if (found == details.end())
                        break;
                    auto piece = [](std::size_t j, const std::string& value) {
                        return (j == 0 ? ",\n\t" : ", ") + value;
                    };
                    if (found->second.empty()) {
                        for (std::size_t j = 0; j < collected.size(); ++j)
                            line += piece(j, collected[j].second >= 231016 && collected[j].second <= 231018
                                                 ? "0"
                                                 : std::string());
                    }
                    for (const RowMap& row : found->second) {
                        for (std::size_t j = 0; j < collected.size(); ++j) {
                            const auto cell = row.find(std::to_string(collected[j].first));
                            line += piece(j, cell != row.end() ? cell->second : "0");
                        }
                    }
                    break;
                }
                default:
                    break;
                }
            }
            lines.push_back(std::move(line));
        }
    }
    FreeRecordMap(&details);
    return scales;
}
