#pragma once
// The per-user folder for the single-instance lock and the copy-data channels' local sockets:
// $NORVALE_RUNTIME_DIR when set (tests), else $XDG_RUNTIME_DIR when it is a folder of the user's
// own that nobody else may write, else $XDG_STATE_HOME/norvale or ~/.local/state/norvale, created
// (mode 0700, as its missing parents) when missing. A shared folder (/tmp) is never used: another
// user could have taken the names first.
//
// A folder that is not the user's own, that others may write, that cannot be made, or whose path
// leaves no room for a local socket's name (108 bytes in all) is refused: the result is "" and
// `error` names the folder and says why. No trailing separator.
#include <cstddef>
#include <string>

namespace plat {

// The longest name kept in the runtime folder: a copy-data socket, "norvale-cd-<20 digits>.sock".
constexpr std::size_t kRuntimeLongestName = 37;

std::string RuntimeFolder(std::string* error = nullptr);

// The user's state folder, the same for cron and a desktop session: $XDG_STATE_HOME/norvale or
// ~/.local/state/norvale, created (0700) when missing and refused like the runtime folder.
std::string StateFolder(std::string* error = nullptr);

} // namespace plat
