// Job files and paths: folder paths, file listings, record files, the data-file queue, numbered
// new names, the command-file rewrite, log files and plain file objects.
//
// Files are replaced so that a failed step never leaves a file missing: a rewritten command file
// takes the place of its source in one rename (the ".Bak" copy is a second link to the old file,
// removed afterwards), and a write that fails leaves the source as it was.
#include "common/scheduler/job/JobEngine.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/AdoBackend.h"
#include "platform/FaultPoint.h"
#include "platform/FileReplace.h"
#include "platform/Ini.h"
#include "platform/LocalFile.h"
#include "platform/Path.h"
#include "platform/SafeFormat.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Windows file-name patterns: '*' any run, '?' one character, letters without regard to case.
bool MatchPattern(const char* pattern, const char* name)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern && plat::ToUpperAscii(*pattern) == plat::ToUpperAscii(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// The regular files of a folder whose names match the pattern, in name order without regard to
// case, so that the order does not depend on how the file system lists them.
std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind))
            continue;
        const std::string name = it->path().filename().string();
        if (name == "." || name == ".." || !MatchPattern(pattern.c_str(), name.c_str()))
            continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int c = plat::CompareNoCase(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

bool Exists(const std::string& path)
{
    return CSchedulerInfo::FileExists(path, 0);
}

// Removes a file; no error when it is not there.
void RemoveFile(const std::string& path)
{
    if (!path.empty())
        ::unlink(path.c_str());
}

// Writes all bytes (a fault point for the tests).
bool WriteAll(int fd, const char* data, std::size_t size)
{
    if (plat::FaultPoint(plat::kFaultFileWrite)) {
        errno = EIO;
        return false;
    }
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies a file's bytes to a new file beside the target and renames it into place. The source is
// taken only when it is a regular file, opened without following a link or waiting on a FIFO (the
// queue may be written by others); the copy is never more open than the source. False, with
// `error` naming the file and why, when it is not copied.
bool CopyInto(const std::string& from, const std::string& to, std::string* error = nullptr)
{
    const int in = plat::OpenNoLink(from, O_RDONLY, error);
    if (in < 0)
        return false;
    auto fail = [&](int why) {
        if (error)
            *error = "Cannot copy \"" + from + "\" to \"" + to + "\": " + std::strerror(why);
        return false;
    };
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int why = errno;
        ::close(in);
        return fail(why);
    }
    const std::string part = to + ".part";
    const int fd = plat::CreateFreshFile(part, st.st_mode & 0666);
    if (fd < 0) {
        const int why = errno;
        ::close(in);
        return fail(why);
    }
    char buffer[65536];
    bool ok = true;
    int why = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            why = errno;
            break;
        }
        if (!WriteAll(fd, buffer, static_cast<std::size_t>(n))) {
            ok = false;
            why = errno;
            break;
        }
    }
    ::close(in);
    // On the disk whole before it takes its name (DurableReplace syncs it, then the folder).
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        RemoveFile(part);
        return fail(why ? why : EIO);
    }
    return plat::DurableReplace(part, to, error) == plat::Durable::Done;
}

// One durable move (plat::DurableMove; fault points for the tests). Across file systems: a copy
// put in place, then the source removed.
plat::Durable MoveFile(const std::string& from, const std::string& to, std::string* error = nullptr)
{
    std::string why;
    const plat::Durable done = plat::DurableMove(from, to, &why);
    if (done != plat::Durable::NotMoved || errno != EXDEV) {
        if (error)
            *error = why;
        return done;
    }
    if (!CopyInto(from, to, error))
        return plat::Durable::NotMoved;
    RemoveFile(from);
    return plat::SyncFolderOf(from) ? plat::Durable::Done : plat::Durable::NotSynced;
}

// A second name for an existing file (a link where the file system allows one, else a copy).
bool KeepCopy(const std::string& from, const std::string& to)
{
    if (plat::FaultPoint(plat::kFaultFileRename)) {
        errno = EIO;
        return false;
    }
    RemoveFile(to);
    if (::link(from.c_str(), to.c_str()) == 0)
        return true;
    return CopyInto(from, to);
}

// Reads the lines of a text file (a CR before the line end is dropped); false, with `error`, when
// it cannot be read. A link in the file's place is not followed (the folders may be shared).
bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& error)
{
    std::string bytes;
    if (!plat::ReadNoLink(path, bytes, &error))
        return false;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return !in.bad();
}

// The piece of a formatted text: the pattern with one text argument, through the safe formatter
// (the pattern comes from a definition file). A pattern that does not fit gives "".
std::string FormatText(const std::string& pattern, const std::string& value)
{
    return plat::SafeFormatText(pattern, {value});
}

} // namespace

CJobEngine::CJobEngine(CSchedulerInfo& info, JobPlatform platform)
    : m_info(info), m_platform(std::move(platform))
{
    if (m_platform.status)
        m_info.SetStatusBar(m_platform.status);
}

CJobEngine::~CJobEngine()
{
    if (m_platform.status)
        m_info.SetStatusBar(nullptr);
}

std::vector<std::string> CJobEngine::MatchingFiles(const std::string& folder, const std::string& pattern)
{
    return FindFiles(folder, pattern);
}

plat::Durable CJobEngine::MoveOneFile(const std::string& from, const std::string& to, std::string* error)
{
    return MoveFile(from, to, error);
}

bool CJobEngine::CopyOneFile(const std::string& from, const std::string& to, std::string* error)
{
    return CopyInto(from, to, error);
}

void CJobEngine::ReportError(const std::string& text) const
{
    if (m_platform.reportError)
        m_platform.reportError(text);
}

plat::DateTime CJobEngine::Now() const
{
    return m_platform.now ? m_platform.now() : plat::Clock::Now();
}

bool CJobEngine::CreationTime(const std::string& path, JobFileTime& time) const
{
    return m_platform.fileCreationTime && m_platform.fileCreationTime(path, time);
}

void CJobEngine::PumpMessages() const
{
    if (m_platform.pump)
        m_platform.pump();
}

std::unique_ptr<CADODatabase> CJobEngine::OpenDatabase(const std::string& connection) const
{
    std::unique_ptr<CADODatabase> db =
        m_platform.newDatabase ? m_platform.newDatabase() : std::make_unique<CADODatabase>(false);
    if (!db)
        return nullptr;
    if (!db->Open(connection)) {
        m_unopenedDatabases.push_back(db->GetLastErrorString());
        ReportError(db->GetLastErrorString());
        return nullptr;
    }
    // Rows from a server are held to what a row of ours may be: no more bytes than a received
    // file's row, no text wider than the narrowest local column of its name. A row refused is left
    // out and named (as a row the database refuses), and the job ends partly done.
    AdoRowBounds bounds;
    bounds.maxRowBytes = kMaxRowBytes;
    const std::string schema = SchemaFilePath();
    if (m_platform.columnWidths && !schema.empty())
        for (const auto& [table, columns] : m_platform.columnWidths(schema))
            for (const auto& [column, width] : columns) {
                const auto [at, added] = bounds.textWidths.emplace(column, width);
                if (!added && width < at->second)
                    at->second = width;
            }
    bounds.refused = [this](const std::string& why) { ReportError(why); };
    db->SetRowBounds(bounds);
    return db;
}

bool CJobEngine::MatchFilePattern(const std::string& pattern, const std::string& name)
{
    return MatchPattern(pattern.c_str(), name.c_str());
}

int CJobEngine::MakeFolderPath(std::string& out, const std::string& folder, int kind, int create) const
{
    // Kinds 15 and 16 name a per-country folder here, though a file path of theirs has none.
    std::string path;
    m_info.MakeFilePath(path, folder, std::string(), kind == 15 || kind == 16 ? 0 : kind, 0);
    if (plat::DirectoryExists(path)) {
        out = path;
        return 1;
    }
    if (create == 0)
        return 0;
    const bool made = CSchedulerInfo::CreateFolderPath(path, 0);
    out = plat::ResolveCase(path);
    return made && plat::DirectoryExists(out) ? 1 : 0;
}

int CJobEngine::ListFiles(std::vector<std::string>& out, const std::string& folder,
                          const std::string& extension) const
{
    if (extension.empty() || folder.empty())
        return 0;
    std::string path;
    if (!MakeFolderPath(path, folder, kPathJobFiles, 0))
        return 0;
    out.clear();
    std::string ext = plat::ToUpperAscii(extension);
    ext.erase(std::remove(ext.begin(), ext.end(), '.'), ext.end());
    ext = plat::TrimBlanks(ext, " ");
    for (std::string& name : FindFiles(path, "*." + ext))
        out.push_back(std::move(name));
    return static_cast<int>(out.size());
}

int CJobEngine::LoadUserFileDefines(std::vector<std::string>& out) const
{
    static const char* const keys[] = {"NAME",   "TYPE",    "KIND",    "SOURCE",  "TARGET", "BEGINROW",
                                       "ENDROW", "SEPSYMB", "STRSYMB", "ENDSYMB", "CMMSYMB"};
    std::string file;
    if (!m_info.MakeFilePath(file, m_info.GetFolderSetting().config, m_info.GetConfigFileName(0), kPathConfig,
                             1))
        return 0;
    const std::string countText = CSchedulerInfo::GetProfileString(file, "USERFILE", "USERFILE_COUNT", "0");
    // The keys have three digits (USERFILE000_ to USERFILE999_): a larger count names keys that
    // cannot be there, and would have the jobs read millions of empty definitions.
    errno = 0;
    const long long wanted = std::strtoll(countText.c_str(), nullptr, 10);
    if (errno == ERANGE || wanted > kMaxUserFiles) {
        ReportError("[USERFILE] USERFILE_COUNT=" + plat::TrimBlanks(countText, " \t") + " is above " +
                    std::to_string(kMaxUserFiles) + " (keys USERFILE000_ to USERFILE999_): no user-file " +
                    "definition is read");
        return 0;
    }
    const int count = static_cast<int>(wanted);
    for (int i = 0; i < count; ++i) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "USERFILE%03d_", i);
        for (const char* key : keys)
            out.push_back(CSchedulerInfo::GetProfileString(file, "USERFILE", std::string(prefix) + key, ""));
    }
    return count > 0 ? count : 0;
}

int CJobEngine::ListUserFiles(std::vector<std::string>& out, const std::string& folder,
                              const std::string& extension) const
{
    if (extension.empty() || folder.empty())
        return 0;
    std::string path;
    if (!MakeFolderPath(path, folder, kPathJobFiles, 0))
        return 0;
    out.clear();
    std::vector<std::string> defines;
    const int count = LoadUserFileDefines(defines);
    for (int i = 0; i < count; ++i) {
        std::string name = defines[static_cast<std::size_t>(i) * 11];
        if (name.empty())
            continue;
        std::string pattern;
        if (extension[0] == '*') {
            name.erase(std::remove(name.begin(), name.end(), '*'), name.end());
            pattern = name + extension;
        } else {
            pattern = name + "." + extension;
        }
        for (std::string& found : FindFiles(path, pattern))
            out.push_back(std::move(found));
    }
    return static_cast<int>(out.size());
}

int CJobEngine::ParseRecordLine(Tokens& out, const std::string& line)
{
    if (!m_info.ParseLine(line, 0))
        return 0;
    out = m_info.GetTokens();
    m_info.ClearTokens();
    return static_cast<int>(out.size());
}

int CJobEngine::ReadRecordFile(Tokens& out, const std::string& path, const std::string& tag,
                               const std::string& kind)
{
    if (path.empty())
        return 0;
    const std::string file = plat::ResolveCase(m_info.GetWorkDirectory(0) + "/" + plat::ToPosix(path));
    std::vector<std::string> lines;
    std::string error;
    if (!Exists(file))
        return 0;
    if (!ReadLines(file, lines, error)) {
        ReportError(error);
        return 0;
    }
    out.clear();
    int result = 0;
    Tokens record;
    for (const std::string& line : lines) {
        if (ParseRecordLine(record, line) > 0 && record.size() >= 2 && record[0] == tag &&
            record[1] == kind) {
            out = record;
            result = static_cast<int>(out.size());
            break;
        }
    }
    m_info.ClearTokens();
    return result;
}

int CJobEngine::ReadIfFile(int kind, const std::string& path, Tokens& tokens)
{
    const std::string file = plat::Resolve(m_info.GetWorkDirectory(0), path);
    if (path.empty() || !Exists(file))
        return 0;
    std::vector<std::string> lines;
    std::string error;
    if (!ReadLines(file, lines, error)) {
        ReportError(error);
        return -1;
    }
    const std::string wanted = kind == 414001 ? "VR" : kind == 414002 ? "IF" : std::string();
    int result = 0;
    for (const std::string& line : lines) {
        tokens.clear();
        if (!m_info.Tokenize(line, tokens))
            break;
        if (!wanted.empty() && tokens.size() >= 2 && tokens[1] == wanted)
            result = static_cast<int>(tokens.size());
    }
    return result;
}

std::string CJobEngine::FindFileByCreationTime(const std::string& folder,
                                               const std::vector<std::string>& names, int selection) const
{
    if (folder.empty())
        return {};
    if (names.size() == 1)
        return names.front();
    JobFileTime best;
    if (selection == 10)
        // The clock gives whole seconds and file times have nanoseconds: a file made during the
        // current second was made before now too (else two files made this second are never sent).
        best = ToFileTime(Now()) + 999999999LL;
    else if (selection == 11)
        best = ToFileTime(plat::DateTime(2000, 1, 1, 0, 0, 1));
    else
        return {};
    std::string chosen;
    for (const std::string& name : names) {
        JobFileTime t = 0;
        if (!CreationTime(plat::ResolveCase(folder + "/" + name), t))
            continue;
        if ((selection == 10 && t < best) || (selection == 11 && t > best)) {
            best = t;
            chosen = name;
        }
    }
    return chosen;
}

std::string CJobEngine::FindDataFile(int queueMode) const
{
    if (queueMode < 1 ||
        (queueMode != CSchedulerInfo::kDownloadNewest && queueMode != CSchedulerInfo::kDownloadOldest))
        return {};
    const std::string& queue = m_info.GetFolderSetting().localFilePath;
    std::vector<std::string> names;
    if (ListFiles(names, queue, ".dat") < 1)
        return {};
    std::string folder;
    m_info.MakeFilePath(folder, queue, std::string(), kPathJobFiles, 0);
    const std::string name =
        FindFileByCreationTime(folder, names, queueMode == CSchedulerInfo::kDownloadNewest ? 11 : 10);
    // No file chosen: no path (a bare folder would read as a waiting file).
    if (name.empty())
        return {};
    return folder + "/" + name;
}

bool CJobEngine::GetPendingDataFile() const
{
    if (m_info.GetProgramSetting().dataDownloadOption == 1)
        return false;
    const std::string path = FindDataFile(m_info.GetProgramSetting().downloadMode);
    return !path.empty() && Exists(path);
}

int CJobEngine::BackupDataFile(const std::string& folder, const std::string& name,
                               const std::string& extension, int plainMove, std::string* movedTo)
{
    if (folder.empty() || name.empty() || extension.empty())
        return 0;
    const std::string base = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
    const std::string target = NumberedTarget(folder, base, "." + extension);
    if (target.empty())
        return 0;
    std::string source;
    if (!m_info.MakeFilePath(source, folder, name, kPathJobFiles, 1))
        return 0;
    if (movedTo)
        *movedTo = target;
    if (m_scaleResults.empty() || plainMove > 0) {
        std::string error;
        const plat::Durable done = MoveFile(source, target, &error);
        if (done == plat::Durable::NotSynced)
            ReportError(error);
        return done != plat::Durable::NotMoved ? 1 : 0;
    }
    return RewriteCommandFile(source, target, m_scaleResults);
}

std::string CJobEngine::NumberedTarget(const std::string& folder, const std::string& base,
                                       const std::string& extension) const
{
    std::string target;
    m_info.MakeFilePath(target, folder, base + extension, kPathJobFiles, 0);
    int number = 0;
    while (Exists(target)) {
        if (++number > 999)
            return {};
        char numbered[16];
        std::snprintf(numbered, sizeof numbered, "%03d", number);
        m_info.MakeFilePath(target, folder, base + numbered + extension, kPathJobFiles, 0);
    }
    return target;
}

void CJobEngine::ProcessDataFiles(const std::string& folder, const std::string&, const std::string& extension)
{
    if (folder.empty() || extension.empty())
        return;
    const std::size_t dot = extension.rfind('.');
    if (dot == std::string::npos)
        return;
    const std::string newExtension = extension.substr(dot + 1);
    if (newExtension.empty())
        return;
    std::vector<std::string> names;
    ListFiles(names, folder, ".dat");
    for (const std::string& name : names)
        BackupDataFile(folder, name, newExtension, 1);
}

int CJobEngine::ConvertCommandFile(const std::string& folder, const std::string& file, const std::string&)
{
    if (folder.empty() || file.empty())
        return 0;
    std::string path;
    if (!m_info.MakeFilePath(path, folder, file, kPathJobFiles, 1))
        return 0;
    return RewriteCommandFile(path, std::string(), m_scaleResults);
}

int CJobEngine::RewriteCommandFile(const std::string& source, const std::string& targetIn,
                                   const TextMap& results)
{
    if (!Exists(source))
        return 0;
    std::vector<std::string> lines;
    std::string error;
    if (!ReadLines(source, lines, error)) {
        ReportError(error);
        return -1;
    }
    std::string target = targetIn;
    if (target.empty())
        target = (source.size() > 4 ? source.substr(0, source.size() - 4) : std::string()) + ".NEW";

    // The target, the fixed name or one the caller gave, is made afresh: a link planted there is
    // not written through.
    const int fd = plat::FaultPoint(plat::kFaultFileWrite) ? -1 : plat::CreateFreshFile(target);
    if (fd < 0) {
        RemoveFile(target);
        return -2;
    }
    int scaleRecords = 0;
    std::string out;
    Tokens tokens;
    for (const std::string& line : lines) {
        tokens.clear();
        m_info.Tokenize(line, tokens);
        std::string piece = line;
        if (tokens.size() >= 2 && tokens[1] == "SC") {
            ++scaleRecords;
            _recordhead* record = nullptr;
            const int32_t layoutId = tokens.size() > 2 ? SchedAtoi(tokens[2]) : 0;
            if (!m_info.GetLayoutDefine(layoutId, record) || record->kind != "FS") {
                piece.clear();
            } else {
                const auto& items = static_cast<_define_fs*>(record)->items;
                auto value = [&](const _define_listitem& item, std::size_t k) {
                    return k < item.textList.size() ? SchedAtoi(item.textList[k]) : 0;
                };
                long address = -1;
                bool hasFlag = false;
                for (std::size_t i = 0; i < items.size(); ++i) {
                    if (address < 0 && value(items[i], 0) == 204015)
                        address = static_cast<long>(i);
                    if (value(items[i], 0) < 1 && value(items[i], 1) == 231004)
                        hasFlag = true;
                }
                // A record longer than its layout, or a send flag without an address, is copied
                // as it stands.
                if (tokens.size() <= items.size() && !(hasFlag && address < 0)) {
                    piece.clear();
                    const std::string scale =
                        address >= 0 && static_cast<std::size_t>(address) < tokens.size() ? tokens[address]
                                                                                          : "";
                    for (std::size_t i = 0; i < tokens.size(); ++i) {
                        const _define_listitem& item = items[i];
                        const int v = value(item, 0);
                        const int k = value(item, 1);
                        const std::string& token = tokens[i];
                        if (v >= 1) {
                            if (v == 204015 || v == 204019 || v == 204021)
                                piece += FormatText(item.text2, token);
                            else
                                piece += token + ", ";
                        } else if (k == 231001 || k == 231002 || k == 231009) {
                            piece += item.text2;
                        } else if (k == 231004) {
                            const auto found = address >= 0 ? results.find(scale) : results.end();
                            if (found != results.end())
                                piece += SchedAtoi(found->second) <= 0 ? "1, " : "0, ";
                            else
                                piece += token + ", ";
                        } else {
                            piece += token + ", ";
                        }
                    }
                }
            }
        }
        out += piece;
        out += "\r\n";
    }
    const bool written = WriteAll(fd, out.data(), out.size());
    if (::close(fd) != 0 || !written) {
        // A target that was not written whole never replaces anything.
        RemoveFile(target);
        return -2;
    }
    if (scaleRecords == 0) {
        // Nothing was rewritten: no copy is left beside the source.
        RemoveFile(target);
        return 0;
    }

    if (plat::ToUpperAscii(target).find(".PUT") != std::string::npos) {
        RemoveFile(source);
        return scaleRecords;
    }
    const std::string backup = source + ".Bak";
    if (!KeepCopy(source, backup)) {
        RemoveFile(backup);
        RemoveFile(target);
        return 0;
    }
    // One rename puts the new file in the source's place: the source path always names a whole
    // file, the old one or the new one.
    std::string moveError;
    const plat::Durable moved = MoveFile(target, source, &moveError);
    if (moved == plat::Durable::NotMoved) {
        RemoveFile(target);
        RemoveFile(backup);
        return 0;
    }
    if (moved == plat::Durable::NotSynced)
        ReportError(moveError);
    RemoveFile(backup);
    return scaleRecords;
}

std::string CJobEngine::FindNextLogFile(int kind, const std::string& lastName,
                                        const std::string& extension) const
{
    if (kind < 1 || kind < kLogFile1 || kind > kLogFile3)
        return {};
    std::string ext = extension;
    if (ext.empty())
        ext = kind == kLogFile1 ? ".LG1" : kind == kLogFile2 ? ".LG2" : ".LG3";
    const std::string& logFolder = m_info.GetFolderSetting().log;
    std::vector<std::string> names;
    if (ListFiles(names, logFolder, ext) < 1)
        return {};
    // The log folder is resolved as the log file paths are (an absolute one stands alone).
    auto pathOf = [&](const std::string& name) {
        std::string path;
        m_info.MakeFilePath(path, logFolder, name, kPathLog, 0);
        return path;
    };
    JobFileTime lower = ToFileTime(plat::DateTime(2000, 1, 1, 0, 0, 0));
    if (!lastName.empty() && !CreationTime(pathOf(lastName), lower))
        return {};
    JobFileTime best = ToFileTime(Now());
    std::string chosen;
    for (const std::string& name : names) {
        JobFileTime t = 0;
        if (!CreationTime(pathOf(name), t))
            continue;
        if (t > lower && t < best) {
            best = t;
            chosen = name;
        }
    }
    return chosen;
}

std::string CJobEngine::GetLastLogFileNames(int kind) const
{
    const char* key = kind == kLogFile1   ? "LAST_LOG1_FILENAME"
                      : kind == kLogFile2 ? "LAST_LOG2_FILENAME"
                      : kind == kLogFile3 ? "LAST_LOG3_FILENAME"
                                          : nullptr;
    const std::string config = m_info.GetConfigFilePath(0);
    if (!key || config.empty())
        return {};
    return CSchedulerInfo::GetProfileString(config, "ENVIRONMENT", key, "");
}

int CJobEngine::OpenFile(CJobFile& file, const std::string& path, int flags) const
{
    int mode = (flags & kFileReadWrite) ? O_RDWR : (flags & kFileWrite) ? O_WRONLY : O_RDONLY;
    if (flags & kFileCreate) {
        mode |= O_CREAT;
        if (!(flags & kFileNoTruncate))
            mode |= O_TRUNC;
    }
    const std::string resolved = plat::ResolveCase(path);
    const bool writes = (flags & (kFileWrite | kFileReadWrite)) != 0;
    // Never through a link, never waiting on a FIFO: only a regular file is taken (a log or data
    // folder may be shared).
    int fd = writes && plat::FaultPoint(plat::kFaultFileWrite)
                 ? -1
                 : ::open(resolved.c_str(), mode | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        CloseFile(file); // the file object is given up
        return 0;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    CloseFile(file);
    file.fd = fd;
    if (flags & kFileWrite)
        ::lseek(fd, 0, SEEK_END);
    return 1;
}

int CJobEngine::WriteFile(CJobFile& file, const void* data, long length) const
{
    if (length < 1)
        return 0;
    if (!file.IsOpen() ||
        !WriteAll(file.fd, static_cast<const char*>(data), static_cast<std::size_t>(length))) {
        ReportError("write failed: " + std::string(std::strerror(errno)));
        return 0;
    }
    return 1;
}

int CJobEngine::CloseFile(CJobFile& file) const
{
    if (file.fd >= 0)
        ::close(file.fd);
    file.fd = -1;
    return 0;
}

long CJobEngine::ReadFileAt(CJobFile& file, long position, void* buffer, long count) const
{
    if (!buffer || !file.IsOpen() || count < 1)
        return 0;
    const ssize_t n = ::pread(file.fd, buffer, static_cast<std::size_t>(count), position);
    return n < 0 ? 0 : static_cast<long>(n);
}

int CJobEngine::LoadCaptionLists(std::vector<std::string>& first, std::vector<std::string>& second,
                                 std::vector<std::string>& third) const
{
    auto fill = [this](std::vector<std::string>& list, std::initializer_list<int32_t> ids) {
        list.clear();
        for (int32_t id : ids) {
            std::string text;
            m_info.GetCaption(id, std::string(), text);
            list.push_back(text);
        }
    };
    fill(third, {116053, 116054, 116055});
    fill(first, {116056, 116057, 116058, 116059, 116060});
    fill(second, {116061, 116082, 116094, 116095, 116098, 116099, 116105, 116107});
    return 1;
}

const void* CJobEngine::FindWindowByTitle(const std::string&) const
{
    return nullptr;
}
