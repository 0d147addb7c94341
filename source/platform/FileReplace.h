#pragma once
// Replacing a file without ever putting its old content at risk: the new content is written to a
// temporary file beside it, and only a complete file is renamed over the old one.
#include <string>
#include <sys/types.h>

namespace plat {

// Syncing to the disk, so that what was written or renamed survives a power cut: a file's data
// (through its descriptor), or the names of the folder holding `path`. Each is a fault point
// (kFaultFileSync). False with errno.
bool SyncFile(int fd);
bool SyncFolderOf(const std::string& path);

// How a durable rename ended.
enum class Durable {
    Done,      // renamed, and the rename survives a power cut
    NotMoved,  // the file could not be synced or renamed: nothing changed
    NotSynced, // renamed, but its folder could not be synced: a power cut may undo the rename
};

// The durable move: `from` renamed to `to` (over a file standing there). The file is synced before
// the rename (a failed sync fails the move), the folder of `to` after it, and that of `from` when
// it is another. A link at `from` is moved as it stands, never followed. `error` says why for
// anything but Done. Whatever depends on the move (a database record committed after it) is to be
// done only on Done.
Durable DurableMove(const std::string& from, const std::string& to, std::string* error = nullptr);

// The durable replace: the complete file `temp` beside `path` put in its place by DurableMove; on
// NotMoved `temp` is removed (the old file stays).
Durable DurableReplace(const std::string& temp, const std::string& path, std::string* error = nullptr);

// A new, unused name in the folder of `path` for writing its replacement ("<path>.part-XXXXXX");
// the file is created empty, with the mode of a regular file of the user's own at `path`, else the
// mode of a new file. With `fd`, the file is left open for writing there (the caller writes through
// it and closes it; reopening the name would follow whatever another user put there meanwhile).
// "" when the folder cannot be written (errno set).
std::string CreateTempBeside(const std::string& path, int* fd = nullptr);

// Renames `temp` over `path` (DurableReplace), giving it the mode of a regular file of the user's
// own at `path`. `temp` must be a regular file of the user's own (not a link). False with `error`
// set when it was not renamed (`temp` removed) or its folder could not be synced afterwards.
bool ReplaceWithTemp(const std::string& temp, const std::string& path, std::string* error);

// Writes `bytes` to `path` through a temporary file beside it, synced before it is renamed into
// place and the folder after (DurableReplace). False, with `error`, when anything failed; `path` is
// then as it was, but for a folder that could not be synced after the rename (the error says so). The file's
// mode (see ModeForReplacing) is held within `modeLimit` (a copy of another file is never more open than that
// file).
bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* error = nullptr,
                        mode_t modeLimit = 0777);

// The mode a file that replaces `path` is given: that of a regular file of the user's own standing
// there, else that of a new file (0666 less the umask).
mode_t ModeForReplacing(const std::string& path);

// A folder beside a file to be replaced that only this user may enter (0700, "<path>.part-XXXXXX"),
// for a file that a library opens by name (a workbook, a database copy and its journal): in a
// folder others may write to, they could otherwise put a link at that name first. The folder is
// reached through a descriptor held open, so renaming it or putting another folder at its name
// meanwhile changes nothing; whatever is left in it is removed with it at scope end. The folder is
// locked while this object lives, so that a folder left by a process killed meanwhile can be told
// from one in use (RemoveLeftPrivateFolders).
class PrivateFolderBeside {
public:
    explicit PrivateFolderBeside(const std::string& target);
    ~PrivateFolderBeside();
    PrivateFolderBeside(const PrivateFolderBeside&) = delete;
    PrivateFolderBeside& operator=(const PrivateFolderBeside&) = delete;

    bool Ok() const { return m_fd >= 0; }
    // Why it could not be made.
    const std::string& Error() const { return m_error; }
    // The path to open `name` in the folder with ("/proc/self/fd/<n>/<name>").
    std::string PathOf(const std::string& name) const;
    // How MoveOut treats the file: renamed over whatever stands at the target, renamed only where
    // nothing stands there, or (a second name made in the folder and renamed over the target) kept
    // in the folder as well, for more work on it.
    enum class Move { Replace, NoReplace, KeepHere };
    // Gives the file `name` of the folder `mode` and renames it to `target`. False with `error` set
    // (the file stays in the folder and goes with it).
    bool MoveOut(const std::string& name, const std::string& target, mode_t mode, std::string* error,
                 Move how = Move::Replace);

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_error;
};

// Removes the folders PrivateFolderBeside made in `folder` for files whose names begin with
// `prefix` ("<prefix>...part-XXXXXX") that are this user's own and that nobody holds any more:
// those left, with what is in them, by a process that was killed while it worked. Returns how many
// were removed.
int RemoveLeftPrivateFolders(const std::string& folder, const std::string& prefix);

namespace detail {
// Test side: when set, called with the name of each temporary file just made, so that a test can do
// what another user's program racing in a shared folder would do with it.
extern void (*g_tempMadeHook)(const std::string& temp);
} // namespace detail

} // namespace plat
