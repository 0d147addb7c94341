#pragma once
// Files in folders that other users may write to (a shared queue, a work folder): a link planted
// there is never followed. A file the program makes under a fixed name (a ".part" file written
// before it is renamed into place) is made afresh, so a link or a file of someone else's at that
// name is never written through; a file it reads from such a folder is refused when it is a link.
#include <string>
#include <sys/types.h>

namespace plat {

// Opens an existing regular file (flags as for open(2), without O_CREAT) without following a link
// in its place and without waiting: a FIFO or device planted there is refused, not waited on. -1
// with `error` set when it cannot be opened: a link, or what is not a regular file, is named as such.
int OpenNoLink(const std::string& path, int flags, std::string* error = nullptr);

// True when the open file is the user's own and others (outside its owner and group) may not write
// to it: what another user wrote or may change is not taken as the user's own record.
bool OwnedByThisUser(int fd);

// Makes `path` a new, empty file for writing (mode before the umask): whatever stands at that name
// (a file left by an earlier run, a link) is removed first, not followed, and the file is created
// exclusively, so one planted meanwhile makes it fail. -1 with errno when it cannot be made.
int CreateFreshFile(const std::string& path, mode_t mode = 0644);

// Opens a program file to start, where another user may have put one: the name may be a link, but
// neither the link nor the file it names may be another user's (root's is taken), nor may the file
// be writable by anyone but its owner. The descriptor (read-only) is of the very file checked;
// start that, not the name. -1 with `refusal` set (naming the file and why) when it is refused or
// cannot be opened.
int OpenTrustedProgram(const std::string& path, std::string* refusal = nullptr);

// Opens a log file for appending (made when missing, `mode` before the umask) in a log folder that
// the users of its group may share: opened without following a link and without waiting (a FIFO
// is refused, not waited on), and taken only when it is a regular file that is the user's own (or
// root's) or that of a member of the folder's group, and that others outside its owner and group
// may not write to. -1 with `error` set (naming the file and why) otherwise.
int OpenLogForAppend(const std::string& path, std::string* error = nullptr, mode_t mode = 0644);

// The bytes of a regular file, read without following a link in its place. False with `error` set.
// With `ownOnly`, a file that is not OwnedByThisUser is refused too, and named as such.
bool ReadNoLink(const std::string& path, std::string& bytes, std::string* error = nullptr,
                bool ownOnly = false);

} // namespace plat
