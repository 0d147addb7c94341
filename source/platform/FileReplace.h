#pragma once
// Replacing a file without ever putting its old content at risk: the new content is written to a
// temporary file beside it, and only a complete file is renamed over the old one.
#include <string>

namespace plat {

// A new, unused name in the folder of `path` for writing its replacement ("<path>.part-XXXXXX");
// the file is created empty. "" when the folder cannot be written (errno set).
std::string CreateTempBeside(const std::string& path);

// Renames `temp` over `path`; on failure removes `temp` and returns false with `error` set.
bool ReplaceWithTemp(const std::string& temp, const std::string& path, std::string* error);

// Writes `bytes` to `path` through a temporary file beside it. False, with `error`, when anything
// failed; `path` is then as it was.
bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* error = nullptr);

} // namespace plat
