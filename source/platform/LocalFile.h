#pragma once
// Files in folders that other users may write to (a shared queue, a work folder): a link planted
// there is never followed. A file the program makes under a fixed name (a ".part" file written
// before it is renamed into place) is made afresh, so a link or a file of someone else's at that
// name is never written through; a file it reads from such a folder is refused when it is a link.
#include <string>
#include <sys/types.h>

namespace plat {

// Opens an existing file (flags as for open(2), without O_CREAT) without following a link in its
// place. -1 with `error` set when it cannot be opened: a link is named as such.
int OpenNoLink(const std::string& path, int flags, std::string* error = nullptr);

// Makes `path` a new, empty file for writing (mode before the umask): whatever stands at that name
// (a file left by an earlier run, a link) is removed first, not followed, and the file is created
// exclusively, so one planted meanwhile makes it fail. -1 with errno when it cannot be made.
int CreateFreshFile(const std::string& path, mode_t mode = 0644);

// The bytes of a file, read without following a link in its place. False with `error` set.
bool ReadNoLink(const std::string& path, std::string& bytes, std::string* error = nullptr);

} // namespace plat
