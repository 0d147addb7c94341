#include "main/app/ConfigSync.h"

#include "platform/DateTime.h"
#include "platform/FileReplace.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> SplitDots(const std::string& v)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : v) {
        if (c == '.') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

bool IsNumber(const std::string& s)
{
    return !s.empty() && s.size() < 10 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool SameContent(const fs::path& a, const fs::path& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return false;
    std::stringstream sa, sb;
    sa << fa.rdbuf();
    sb << fb.rdbuf();
    return sa.str() == sb.str();
}

// Copies `file` to "<file>.<stamp>.bak" ("-2", "-3" ... added when that name is taken); "" when the
// copy failed.
std::string MakeBackup(const std::string& file, const std::string& stamp)
{
    for (int n = 1; n < 100; ++n) {
        const std::string backup = file + "." + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".bak";
        std::error_code ec;
        if (fs::exists(backup, ec))
            continue;
        if (!fs::copy_file(file, backup, fs::copy_options::none, ec))
            return "";
        // On the disk before the file it keeps is replaced (the folder is synced with that rename).
        const int fd = ::open(backup.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool synced = fd >= 0 && plat::SyncFile(fd);
        if (fd >= 0)
            ::close(fd);
        if (synced)
            return backup;
        fs::remove(backup, ec);
        return "";
    }
    return "";
}

// Makes the folder and its missing parents, each new one for the user alone (0700): the user's
// settings folders hold passwords. Folders that exist keep their mode.
bool MakeUserFolders(const fs::path& folder)
{
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return true;
    if (folder.has_parent_path() && folder.parent_path() != folder && !MakeUserFolders(folder.parent_path()))
        return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || (errno == EEXIST && fs::is_directory(folder, ec));
}

// The settings file that holds the FTP password and the database connection texts: a new copy of
// it is for the user alone.
bool HoldsPasswords(const fs::path& relative)
{
    return plat::EqualsNoCase(relative.filename().string(), "VrkPC.ini");
}

const char* ReasonText(CConfigSync::Reason reason)
{
    switch (reason) {
    case CConfigSync::Reason::NoUserSettings:
        return "your settings file VrkPC.ini was missing";
    case CConfigSync::Reason::NoTemplateVersion:
        return "the program's template has no version file";
    case CConfigSync::Reason::NewerTemplate:
        return "the program's template is newer";
    case CConfigSync::Reason::OtherCountry:
        return "your country setting differs from the program's template";
    case CConfigSync::Reason::NotRead:
    case CConfigSync::Reason::None:
        break;
    }
    return "";
}

} // namespace

int CConfigSync::CompareVersions(const std::string& a0, const std::string& b0)
{
    const std::string a = plat::TrimBlanks(a0, " \t"), b = plat::TrimBlanks(b0, " \t");
    if (a.empty() || b.empty())
        return a.empty() ? (b.empty() ? 0 : -1) : 1;
    const auto pa = SplitDots(a), pb = SplitDots(b);
    const std::size_t n = std::max(pa.size(), pb.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string x = i < pa.size() ? plat::TrimBlanks(pa[i], " \t") : "0";
        const std::string y = i < pb.size() ? plat::TrimBlanks(pb[i], " \t") : "0";
        if (IsNumber(x) && IsNumber(y)) {
            const long lx = std::stol(x), ly = std::stol(y);
            if (lx != ly)
                return lx < ly ? -1 : 1;
        } else if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

CConfigSync::Reason CConfigSync::CopyNeeded(const std::string& userConfig, const std::string& templateConfig,
                                            std::string* unread)
{
    const std::string u = plat::Resolve(userConfig, "VRKPC.ini");
    const std::string t = plat::Resolve(templateConfig, "VRKPC.ini");
    const std::string v = plat::Resolve(templateConfig, "MVVER.ini");
    if (!plat::FileExists(u))
        return Reason::NoUserSettings;
    if (!plat::FileExists(v))
        return Reason::NoTemplateVersion;
    // A file that is there but does not read gives the defaults: never taken for a difference that
    // would replace the user's settings.
    for (const std::string& file : {u, t, v}) {
        if (plat::FileExists(file) && plat::Ini::FileState(file) == plat::IniReadState::NotRead) {
            if (unread)
                *unread = file;
            return Reason::NotRead;
        }
    }
    const std::string tv = plat::Ini::GetString(v, "LASTUPDATE", "VER", "", 128);
    const std::string uv = plat::Ini::GetString(u, "LASTUPDATE", "VER", "", 128);
    if (CompareVersions(tv, uv) > 0)
        return Reason::NewerTemplate;
    if (plat::Ini::GetString(t, "STARTUP", "COUNTRY", "", 512) !=
        plat::Ini::GetString(u, "STARTUP", "COUNTRY", "", 512))
        return Reason::OtherCountry;
    return Reason::None;
}

bool CConfigSync::IsProtectedFile(const std::string& relativePath)
{
    const fs::path p(relativePath);
    if (plat::EqualsNoCase(p.extension().string(), ".mdb"))
        return true;
    for (auto it = p.begin(); it != p.end(); ++it) {
        if (std::next(it) != p.end() && plat::EqualsNoCase(it->string(), "data"))
            return true;
    }
    return false;
}

int CConfigSync::CopyTemplate(const std::string& from, const std::string& to, bool* ok,
                              std::vector<std::string>* backups)
{
    const std::string stamp = plat::Clock::Now().Format("%Y%m%d-%H%M%S");
    bool good = true;
    int written = 0;
    std::error_code ec;
    const fs::path src(from);
    if (!fs::is_directory(src, ec)) {
        if (ok)
            *ok = false;
        return 0;
    }
    for (auto it = fs::recursive_directory_iterator(src, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path rel = fs::relative(it->path(), src, ec);
        if (ec)
            break;
        // Existing folders and files are matched without regard to case, as the program opens them.
        const std::string dest = plat::ResolveCase((fs::path(to) / rel).string());
        if (it->is_directory(ec)) {
            if (!MakeUserFolders(dest))
                good = false;
            ec.clear();
            continue;
        }
        if (!it->is_regular_file(ec))
            continue;
        if (IsProtectedFile(rel.string()) && fs::exists(dest, ec))
            continue;
        MakeUserFolders(fs::path(dest).parent_path());
        ec.clear();
        // A replaced file keeps its mode (the user may have shared it on purpose); a new one takes
        // the template's, but a new settings file with passwords is the user's alone.
        struct stat old {};
        const bool replaces = ::stat(dest.c_str(), &old) == 0;
        // The user's own content is never lost: kept beside, or the file is not replaced.
        if (fs::is_regular_file(dest, ec) && !SameContent(it->path(), dest)) {
            const std::string backup = MakeBackup(dest, stamp);
            if (backup.empty()) {
                good = false;
                continue;
            }
            if (backups)
                backups->push_back(backup);
        }
        ec.clear();
        // Beside the target first, then renamed over it: a failed copy keeps the old file.
        const std::string tmp = dest + ".nvcopy";
        fs::copy_file(it->path(), tmp, fs::copy_options::overwrite_existing, ec);
        if (!ec && (replaces || HoldsPasswords(rel)) &&
            ::chmod(tmp.c_str(), replaces ? old.st_mode & 07777 : 0600) != 0)
            ec = std::error_code(errno, std::generic_category());
        // Synced before the rename and the folder after: a file that cannot be synced keeps the
        // old one; one whose folder cannot be synced is in place, but the copy is not whole.
        const plat::Durable moved = ec ? plat::Durable::NotMoved : plat::DurableMove(tmp, dest);
        if (moved == plat::Durable::NotMoved && !ec)
            ec = std::make_error_code(std::errc::io_error);
        if (moved == plat::Durable::NotSynced)
            good = false;
        if (ec) {
            fs::remove(tmp, ec);
            good = false;
            ec.clear();
            continue;
        }
        ++written;
    }
    if (ec)
        good = false;
    if (ok)
        *ok = good;
    return written;
}

CConfigSync::Reason CConfigSync::SyncUserConfig(const std::string& programFolder, const std::string& docRoot)
{
    const std::string templateZev = plat::Resolve(programFolder, "AllUserDocumentFiles\\ZEV");
    std::string unread;
    const Reason reason = CopyNeeded(plat::Resolve(docRoot, "ZEV\\Norvale\\Config"),
                                     plat::Resolve(templateZev, "Norvale\\Config"), &unread);
    if (reason == Reason::None)
        return reason;
    if (reason == Reason::NotRead) {
        plat::Ui().MessageBox("The settings file " + unread +
                                  " could not be read (another user may hold a lock on it): your settings "
                                  "were not compared with the program's template and are kept as they are.",
                              "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return reason;
    }
    std::vector<std::string> backups;
    CopyTemplate(templateZev, plat::Resolve(docRoot, "ZEV"), nullptr, &backups);
    if (!backups.empty()) {
        std::string text = std::string("The settings were replaced by the program's template (") +
                           ReasonText(reason) + "). Your earlier files are kept beside them:\n";
        for (const std::string& b : backups)
            text += "\n" + b;
        plat::Ui().MessageBox(text, "Norvale", plat::MB_OK | plat::MB_ICONINFORMATION);
    }
    return reason;
}
