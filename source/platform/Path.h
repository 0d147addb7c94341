#pragma once
// Windows-shaped paths (as they stand in settings and definition files) on a POSIX file system.
//  - `\` becomes `/`;
//  - "X:\..." (drive letter), "\\server\..." (UNC) and a leading "/" are absolute;
//  - a single leading "\" (or "/" in a Windows-shaped value) is relative to the base the caller names;
//  - opening an existing file resolves every component without regard to case, because the system
//    spells the same file several ways (VrkPC.ini / VRKPC.ini, config / Config); a new file keeps
//    the spelling it was given. A path is never lower-cased.
#include <string>

namespace plat {

// True for "X:\..", "X:/..", "\\srv\..", "//srv/..", and "/abs". A lone leading "\" is not absolute.
bool IsAbsoluteWinPath(const std::string& winPath);
// Backslashes to slashes. A drive letter is dropped and the rest is taken from the root
// ("C:\x" -> "/x"); UNC "\\srv\x" -> "//srv/x"; "\Data\x" -> "/Data/x" (callers that mean
// "relative to a base" use Join).
std::string ToPosix(const std::string& winPath);
// Joins a base folder and a Windows-shaped value: absolute values stand alone; one leading "\"
// and plain relative values are taken below `base`.
std::string Join(const std::string& base, const std::string& winPath);
// Resolves every existing component of `posixPath` without regard to case; components that do not
// exist keep their spelling. Returns the path with the on-disk spelling.
std::string ResolveCase(const std::string& posixPath);
// Join + ResolveCase: the usual way to turn a setting into a path to open.
std::string Resolve(const std::string& base, const std::string& winPath);
bool FileExists(const std::string& posixPath);      // case-insensitive, regular files
bool DirectoryExists(const std::string& posixPath); // case-insensitive
// Creates the folder and its parents; true when it exists afterwards.
bool CreateDirectories(const std::string& posixPath);
// True for a name that stays in the folder it is joined to: not empty, no '/' or '\\', not "." or
// "..", no control character. Names from outside (a server's listing, stored data) are checked
// with it before they are joined to a local folder.
bool IsPlainFileName(const std::string& name);

// The folder of the running executable, without a trailing separator.
std::string ProgramFolder();
// Overrides ProgramFolder() (tests and the plug-ins, which are told the folder by the host).
void SetProgramFolder(const std::string& folder);
// Documents root: $NORVALE_DOCUMENTS, else the XDG documents folder, else ~/Documents. No trailing '/'.
std::string DocumentsRoot();
// Common (all-users) documents: $NORVALE_COMMON_DOCUMENTS, else <program folder>/AllUserDocumentFiles.
std::string CommonDocumentsRoot();

} // namespace plat
