#pragma once
// INI files with the behaviour of the Windows profile API that the system's settings rely on:
//  - section and key names compare without regard to (ASCII) case; the first match wins;
//  - blanks are space, tab, vertical tab and form feed; names, in the file and as callers give
//    them (on reads and writes alike), are taken without the blanks around them;
//  - a value is trimmed and one pair of surrounding double (or single) quotes is stripped;
//  - a default loses its trailing blanks;
//  - there are no inline comments: everything after '=' is the value;
//  - a missing file, section or key gives the default;
//  - text reads are cut to the caller's capacity - 1 (as the fixed buffers of callers expect);
//  - integer reads format the default as "%d" and convert with atoi ("12abc" -> 12, "abc" -> 0);
//  - a write creates the file, the section or the key, replaces the first occurrence and keeps
//    every other line (comments, order, CR LF or LF) as it was; a null value deletes the key.
// Files are byte-transparent (UTF-8 is what we ship). Parsed files are cached by path, size and
// modification time, and the cache entry is dropped on every write through this module.
// Only the first section of a name counts (a repeated [section] is not searched), lines starting
// with ';' are comments, a leading UTF-8 byte order mark is skipped.
// A write is a read-modify-write under advisory locks that other processes honour as well: a lock
// file beside the file ("<name>.lock", left in place) and the file itself, so that no process loses
// another one's keys. The new text is written beside the file and renamed over it, so a failed
// write never leaves half a file; when the folder is not writable but the file is, the file is
// written in place while it is locked, and readers wait for the lock, so they never see half a file.
// No lock is waited for longer than kIniLockWaitMs (on the program's clock): any user who may read
// a file may hold a lock on it. A read that finds the lock busy reads the file without it and takes
// what it read when the file's size, modification and change times did not change meanwhile (said
// once per file on standard error); only a file that changed meanwhile waits for the lock, and a
// lock that timed out is remembered for the rest of the run by the file's device and inode, so it
// is waited for once. A read that does not get the file gives the defaults, a write that does not
// get its lock fails; both say so on standard error, naming the file. The lock file is made with the
// settings file's own mode.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// How long a settings read or write waits for another process's lock on the file.
constexpr long long kIniLockWaitMs = 5000;

// Whether a settings file reads: it does, it is not there, or it is there but could not be read
// (no permission, not a plain file, or another process's lock held past the wait while the file
// changed).
enum class IniReadState { Read, Missing, NotRead };

class Ini {
public:
    // Reads [section] key from the file at `path` (a POSIX path; see Path.h for Windows-shaped ones).
    static std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                                 const std::string& def = {});
    // As GetString, cut to capacity - 1 bytes (never splits a UTF-8 character). capacity 0 gives "".
    static std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                                 const std::string& def, std::size_t capacity);
    // The value when the key exists (as GetString gives it), std::nullopt when it does not.
    static std::optional<std::string> Lookup(const std::string& path, const std::string& section,
                                             const std::string& key);
    static int GetInt(const std::string& path, const std::string& section, const std::string& key, int def);
    // Writes the value (creating file/section/key as needed). Returns false when the file cannot be
    // written (its folder is missing or not writable) or when the section, key or value would not
    // read back as given (a line break anywhere, '=' or a leading '[' / ';' in the key, ']' in the
    // section, an empty key). An existing file is resolved without regard to case (see Path.h).
    static bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                            const std::string& value);
    static bool WriteInt(const std::string& path, const std::string& section, const std::string& key,
                         int value);
    // Removes the key (first occurrence). Returns false when the file cannot be written.
    static bool DeleteKey(const std::string& path, const std::string& section, const std::string& key);
    // Every key=value of a section, in file order (first occurrence of each key).
    static std::vector<std::pair<std::string, std::string>> GetSection(const std::string& path,
                                                                       const std::string& section);
    static std::vector<std::string> GetSectionNames(const std::string& path);
    // Whether the file reads (the reads above give the defaults both for a file that is not there
    // and for one that could not be read; this tells them apart).
    static IniReadState FileState(const std::string& path);
    // Drops every cached file (tests that rewrite files behind the module's back within one second),
    // and forgets the locks that timed out.
    static void ClearCache();
};

// atoi semantics on a text: optional blanks, sign, leading digits; 0 when none.
int AtoI(const std::string& text);

} // namespace plat
