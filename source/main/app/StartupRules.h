#pragma once
// The decisions of the program's start-up that do not need a window: the first-start model choice,
// the shops' host check, the editor to load and the window title.
#include <array>
#include <functional>
#include <optional>
#include <string>

// Resolves a host name to its first IPv4 address in dotted form; nullopt when it cannot be resolved.
using HostResolver = std::function<std::optional<std::string>(const std::string& host)>;
// The resolver of the system (getaddrinfo, IPv4).
std::optional<std::string> ResolveHostIPv4(const std::string& host);

struct ShopHostResult {
    bool checked = false;        // [COMMUNICATION] External was "1"
    bool addressChanged = false; // a resolved address differs from its [STOREIP]
    int unresolved = 0;          // store URLs that could not be resolved (they stay unverified)
};

class CStartupRules {
public:
    // Asks for the models when [STARTUP] SELMODEL is 0: `askModels` runs the first-start dialog and
    // returns its nine flags (all 0 when it was closed without OK). A choice writes the nine
    // [USE_SCALE] flags (0 or 1, model-table order) and SELMODEL = 1; a dialog closed without one
    // writes nothing, so it is asked again at the next start. Returns true when the dialog was shown.
    // Settings that cannot be written are reported (CheckSettingsWritten).
    static bool SelectModelsAtFirstStart(const std::string& vrkPcIni,
                                         const std::function<std::array<int, 9>()>& askModels);
    // Visits STORE000..STORE099 of VozOROV.ini when [COMMUNICATION] External is "1". An address that
    // cannot be resolved does not end the program: the entry is left unverified and counted.
    static ShopHostResult CheckShopHosts(const std::string& vrkPcIni, const std::string& vozOrovIni,
                                         const HostResolver& resolve);
    // [STARTUP] LASTID, or the configuration editor (0x43) when it is negative or an address changed.
    static int EditorToLoad(const std::string& vrkPcIni, bool addressChanged);
    // "Norvale - [<path>]" with the database path as it is on disk, or "Norvale (No Main DB
    // Information)".
    static std::string WindowTitle(const std::string& vrkPcIni, const std::string& docRoot);
};
