#pragma once
// Replacing a file without ever putting its old content at risk: the new content is written to a
// temporary file beside it, and only a complete file is renamed over the old one.
#include <string>

namespace plat {

// A new, unused name in the folder of `path` for writing its replacement ("<path>.part-XXXXXX");
// the file is created empty, with the mode of a regular file of the user's own at `path`, else the
// mode of a new file. With `fd`, the file is left open for writing there (the caller writes through
// it and closes it; reopening the name would follow whatever another user put there meanwhile).
// "" when the folder cannot be written (errno set).
std::string CreateTempBeside(const std::string& path, int* fd = nullptr);

// Renames `temp` over `path`, giving it the mode of a regular file of the user's own at `path`.
// `temp` must be a regular file of the user's own (not a link). On failure removes `temp` and
// returns false with `error` set.
bool ReplaceWithTemp(const std::string& temp, const std::string& path, std::string* error);

// Writes `bytes` to `path` through a temporary file beside it. False, with `error`, when anything
// failed; `path` is then as it was.
bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* error = nullptr);

namespace detail {
// Test side: when set, called with the name of each temporary file just made, so that a test can do
// what another user's program racing in a shared folder would do with it.
extern void (*g_tempMadeHook)(const std::string& temp);
} // namespace detail

} // namespace plat
