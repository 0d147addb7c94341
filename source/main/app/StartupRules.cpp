#include "main/app/StartupRules.h"

#include "common/models/ModelUtil.h"
#include "main/shared/SettingsNotice.h"
#include "platform/Ini.h"
#include "platform/Path.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

std::optional<std::string> ResolveHostIPv4(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
    const bool ok = inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(res);
    if (!ok)
        return std::nullopt;
    return std::string(text);
}

bool CStartupRules::SelectModelsAtFirstStart(const std::string& vrkPcIni,
                                             const std::function<std::array<int, 9>()>& askModels)
{
    if (plat::Ini::GetInt(vrkPcIni, "STARTUP", "SELMODEL", 0) != 0)
        return false;
    const std::array<int, 9> flags = askModels();
    // The dialog refuses OK without a model, so nine 0s mean it was closed: nothing is written and
    // it is asked again at the next start (a program without models shows its items without columns).
    if (std::all_of(flags.begin(), flags.end(), [](int f) { return f == 0; }))
        return true;
    bool written = true;
    for (std::size_t i = 0; i < g_strModelNames.size(); ++i)
        written = plat::Ini::WriteInt(vrkPcIni, "USE_SCALE", g_strModelNames[i], flags[i] ? 1 : 0) && written;
    written = plat::Ini::WriteInt(vrkPcIni, "STARTUP", "SELMODEL", 1) && written;
    CheckSettingsWritten(written, vrkPcIni);
    return true;
}

ShopHostResult CStartupRules::CheckShopHosts(const std::string& vrkPcIni, const std::string& vozOrovIni,
                                             const HostResolver& resolve)
{
    ShopHostResult result;
    if (plat::Ini::GetString(vrkPcIni, "COMMUNICATION", "External", "", 4) != "1")
        return result;
    result.checked = true;
    for (int n = 0; n < 100; ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "STORE%03d", n);
        const std::string url = plat::Ini::GetString(vozOrovIni, "URL", key, "", 128);
        if (url.empty())
            continue;
        const std::string stored = plat::Ini::GetString(vozOrovIni, "STOREIP", key, "", 32);
        const auto address = resolve(url);
        if (!address) {
            ++result.unresolved;
            continue;
        }
        if (*address != stored)
            result.addressChanged = true;
    }
    return result;
}

int CStartupRules::EditorToLoad(const std::string& vrkPcIni, bool addressChanged)
{
    const int last = plat::Ini::GetInt(vrkPcIni, "STARTUP", "LASTID", -1);
    if (last < 0 || addressChanged)
        return 0x43;
    return last;
}

std::string CStartupRules::WindowTitle(const std::string& vrkPcIni, const std::string& docRoot)
{
    const std::string plu = plat::Ini::GetString(vrkPcIni, "PATH", "PLU", "", 512);
    std::string found;
    if (!plu.empty()) {
        // The text as it stands (an absolute path), else below <documents>\ZEV\Norvale.
        const std::string asIs = plat::ResolveCase(plat::ToPosix(plu));
        const std::string below = plat::Resolve(docRoot + "/ZEV/Norvale", plu);
        if (plat::IsAbsoluteWinPath(plu) && plat::FileExists(asIs))
            found = asIs;
        else if (plat::FileExists(below))
            found = below;
    }
    if (found.empty())
        return "Norvale (No Main DB Information)";
    // The path as it is on disk: file names here are case-sensitive, so an upper-cased path would
    // name a file that does not exist.
    return "Norvale - [" + found + "]";
}
