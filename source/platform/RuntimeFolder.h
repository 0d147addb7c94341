#pragma once
// The per-user folder for lock files and local sockets: $NORVALE_RUNTIME_DIR when set (tests),
// else $XDG_RUNTIME_DIR, else /tmp/norvale-<uid>. Created (mode 0700) when missing.
// No trailing separator.
#include <string>

namespace plat {

std::string RuntimeFolder();

} // namespace plat
