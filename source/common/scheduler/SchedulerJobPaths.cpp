// Job services of the engine: file paths, daily log names, the current item, message pumping.
#include "common/scheduler/SchedulerInfo.h"

#include "platform/Path.h"

#include <cstdio>

namespace {

// Builds the resolved paths of the engine's files, names the daily logs, and relays status texts
// and event pumping to whatever the program has installed. A log request picks its file name from
// the settings, stamps it with the clock's day and then goes through the general path builder. The
// pump hook is one static for the whole process, created on first use, so every engine object
// shares it. Until a hook or status sink is set, those calls do nothing.
std::function<int()>& PumpHook()
{
    static std::function<int()> hook;
    return hook;
}

std::string Slashes(std::string text)
{
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

} // namespace

int CSchedulerInfo::MakeFilePath(std::string& out, const std::string& folderSetting, const std::string& file,
                                 int kind, int mustExist) const
{
    const std::string country = m_program.country.empty() ? std::string("UN") : m_program.country;
    std::string folder = folderSetting;
    // Rewrites "C:/Data" as "C:\Data" so that the drive test below sees both spellings. The search
    // resumes behind the two replaced characters.
    for (std::size_t p = folder.find(":/"); p != std::string::npos; p = folder.find(":/", p + 2))
        folder.replace(p, 2, ":\\");

    std::string path;
    if (folder.find(":\\") != std::string::npos || plat::IsAbsoluteWinPath(folder))
        path = plat::ToPosix(folder);
    else if (folder.empty())
        path = m_workDirectory;
    else
        path = plat::Join(m_workDirectory, folder);

    // The listed kinds sit directly in the folder; the rest get a country level, "UN" when none is
    // set. Folder "Data", kind 6 and file "a\b.txt" give "Data/UN/Resource/a/b.txt" below the work
    // directory.
    switch (kind) {
    case 1:
    case 2:
    case 8:
    case 9:
    case 10:
    case 11:
    case 15:
    case 16:
        break;
    case 6:
        path += "/" + country + "/Resource";
        break;
    default:
        path += "/" + country;
        break;
    }
    if (!file.empty())
        path += "/" + Slashes(file);

    // Resolved once: an existence check of the resolved path is the check of the path itself.
    std::string resolved = plat::ResolveCase(path);
    // On failure `out` keeps its old content.
    if (mustExist == 1 && !FileExists(resolved, 0))
        return 0;
    out = std::move(resolved);
    return 1;
}

std::string CSchedulerInfo::GetLogFilePath(int kind) const
{
    std::string name;
    switch (kind) {
    case 12:
        name = m_file.logCommand;
        break;
    case 13:
        name = m_file.logTransmit;
        break;
    case 14:
        name = m_file.logNetwork;
        break;
    default:
        return {};
    }
    if (name.empty())
        return {};
    const plat::DateTime now = plat::Clock::Now();
    char date[32];
    std::snprintf(date, sizeof date, "-%02d%02d%02d", now.Year() % 100, now.Month(), now.Day());
    // The first dot counts: "net.log" becomes "net-YYMMDD.log", while "a.b.log" gets the stamp
    // before ".b".
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos)
        name.insert(0, date); // a name without a dot gets the date in front
    else
        name.insert(dot, date);
    std::string path;
    // Kind 9 adds no country level, and without the existence check a log not yet written still
    // gets its path.
    MakeFilePath(path, m_folder.log, name, 9, 0);
    return path;
}

int CSchedulerInfo::SetCurrentItem(const std::string& text, const std::string& text2, int number)
{
    m_program.currentItem = text;
    m_program.currentItem2 = text2;
    m_program.currentItemNumber = number;
    return static_cast<int>(text.size());
}

int CSchedulerInfo::PumpMessages()
{
    auto& hook = PumpHook();
    return hook ? hook() : 0;
}

void CSchedulerInfo::SetPumpHook(std::function<int()> hook)
{
    PumpHook() = std::move(hook);
}

void CSchedulerInfo::SetStatusText(int pane, const std::string& text) const
{
    if (m_statusBar)
        m_statusBar->SetPaneText(pane, text);
}
