// The data-file queue as run-upload walks it: the queued data files in the order they are sent, the
// record beside each file of the scales that need it no more, the scale group a scale must still
// belong to for a file to wait for it, and the copy of a file the uploader is given.
//
// A queued file stays in the queue until every scale of its scale lines has it. Its record
// "<name without extension>.sent" lists those scales, one address a line; it is written whole
// (beside, then renamed into place), so a run that stops anywhere leaves the old record or the new
// one. A record that names fewer scales than took the file only makes a scale get the file again.
#include "common/scheduler/job/JobEngine.h"

#include "platform/FileReplace.h"
#include "platform/LocalFile.h"
#include "platform/Path.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <unistd.h>

namespace {

// The record's path: the data file's path with ".sent" in place of its extension.
std::string SentRecordPath(const std::string& dataPath)
{
    const std::size_t slash = dataPath.find_last_of('/');
    const std::size_t dot = dataPath.find_last_of('.');
    const std::string base = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                 ? dataPath
                                 : dataPath.substr(0, dot);
    return base + ".sent";
}

} // namespace

std::vector<std::string> CJobEngine::ListQueuedDataFiles(int queueMode) const
{
    if (queueMode != CSchedulerInfo::kDownloadNewest && queueMode != CSchedulerInfo::kDownloadOldest)
        return {};
    const std::string& queue = m_info.GetFolderSetting().localFilePath;
    std::vector<std::string> names;
    if (ListFiles(names, queue, ".dat") < 1)
        return {};
    std::string folder;
    m_info.MakeFilePath(folder, queue, std::string(), kPathJobFiles, 0);
    // By creation time, then by name (files made within one clock tick keep their name order); a
    // file that cannot be looked up goes last.
    struct Entry {
        JobFileTime time;
        bool known;
        std::string name;
    };
    std::vector<Entry> entries;
    for (const std::string& name : names) {
        JobFileTime t = 0;
        const bool known = CreationTime(plat::ResolveCase(folder + "/" + name), t);
        entries.push_back({t, known, name});
    }
    const bool newest = queueMode == CSchedulerInfo::kDownloadNewest;
    std::stable_sort(entries.begin(), entries.end(), [newest](const Entry& a, const Entry& b) {
        if (a.known != b.known)
            return a.known;
        if (a.time != b.time)
            return newest ? a.time > b.time : a.time < b.time;
        return newest ? a.name > b.name : a.name < b.name;
    });
    std::vector<std::string> out;
    for (Entry& entry : entries)
        out.push_back(std::move(entry.name));
    return out;
}

std::set<std::string> CJobEngine::ReadSentScales(const std::string& dataPath) const
{
    std::set<std::string> scales;
    // Only a record of the job's user's own that others may not write is taken: one planted by
    // another user (a link, a FIFO, a file of his or one open to all) is named and read as empty.
    std::string bytes, error;
    if (!plat::ReadNoLink(SentRecordPath(dataPath), bytes, &error, true)) {
        if (errno != ENOENT)
            ReportError("The record of the scales that took " + dataPath + " is ignored: " + error);
        bytes.clear();
    }
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            scales.insert(line);
    }
    return scales;
}

bool CJobEngine::WriteSentScales(const std::string& dataPath, const std::set<std::string>& scales)
{
    std::string text;
    for (const std::string& scale : scales)
        text += scale + "\r\n";
    std::string error;
    if (plat::WriteFileReplacing(SentRecordPath(dataPath), text, &error))
        return true;
    ReportError("The record of the scales that took " + dataPath + " is not written (" + error +
                "): the next run-upload sends the file to them again");
    return false;
}

void CJobEngine::RemoveSentScales(const std::string& dataPath)
{
    ::unlink(SentRecordPath(dataPath).c_str());
}

bool CJobEngine::GetGroupScaleAddresses(std::vector<std::string>* out)
{
    const _programsetting& program = m_info.GetProgramSetting();
    if (!out || program.scaleGroupType != 0 || program.scaleGroupName.empty())
        return false;
    std::vector<std::string> list;
    const int scales = GetScaleList(program.scaleGroupName, &list);
    if (scales < 1 || list.empty())
        return false;
    // Each scale's texts begin with its address: by the reader's text counts when it gave them,
    // else in equal blocks.
    std::vector<std::size_t> counts = m_scaleTextCounts;
    std::size_t total = 0;
    for (const std::size_t count : counts)
        total += count;
    if (counts.empty() || total != list.size())
        counts.assign(static_cast<std::size_t>(scales), list.size() / static_cast<std::size_t>(scales));
    std::size_t at = 0;
    for (const std::size_t count : counts) {
        if (at < list.size() && !list[at].empty())
            out->push_back(list[at]);
        at += count;
    }
    return !out->empty();
}

bool CJobEngine::WriteUploadCopy(const std::string& source, const std::string& target,
                                 const std::vector<std::pair<int, int>>& dropLines)
{
    // A queued file that is a link is not read.
    std::string bytes, error;
    if (!plat::ReadNoLink(plat::ResolveCase(source), bytes, &error)) {
        ReportError(error);
        return false;
    }
    std::istringstream in(bytes);
    std::string text;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const bool dropped = std::any_of(dropLines.begin(), dropLines.end(), [lineNo](const auto& range) {
            return lineNo >= range.first && lineNo <= range.second;
        });
        if (dropped)
            continue;
        text += line;
        if (!in.eof())
            text += '\n';
    }
    if (in.bad()) {
        ReportError("Cannot read " + source);
        return false;
    }
    if (plat::WriteFileReplacing(target, text, &error))
        return true;
    ReportError(error);
    return false;
}
