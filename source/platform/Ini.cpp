// Ini: the profile-API behaviour over plain files, with a cache of parsed files.
#include "platform/Ini.h"

#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/FaultPoint.h"
#include "platform/FileReplace.h"
#include "platform/Path.h"
#include "platform/Text.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace plat {

namespace {

// Blanks as the profile functions see them: space, tab, vertical tab, form feed (and the CR of a
// CR LF line end).
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view TrimEnd(std::string_view s)
{
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return TrimEnd(s);
}

// A section or key name as the caller gave it, without the blanks around it.
std::string Name(const std::string& name)
{
    return std::string(Trim(name));
}

// What one line of the file is, by the reader's rules.
struct LineInfo {
    enum Kind { Other, Section, Pair } kind = Other;
    std::string_view name;  // section name or key, trimmed
    std::string_view value; // trimmed, quotes not yet stripped
};

LineInfo Classify(std::string_view line)
{
    LineInfo info;
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';')
        return info;
    if (t.front() == '[') {
        t.remove_prefix(1);
        std::size_t close = t.find(']');
        info.kind = LineInfo::Section;
        info.name = Trim(close == std::string_view::npos ? t : t.substr(0, close));
        return info;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return info;
    info.name = Trim(t.substr(0, eq));
    if (info.name.empty())
        return info;
    info.kind = LineInfo::Pair;
    info.value = Trim(t.substr(eq + 1));
    return info;
}

std::string Unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries; // first occurrence of each key
    std::unordered_map<std::string, std::size_t> index;       // folded key -> entry
};

struct Parsed {
    std::vector<Section> sections; // first occurrence of each section
    std::unordered_map<std::string, std::size_t> index;
};

std::shared_ptr<const Parsed> Parse(const std::string& text)
{
    auto parsed = std::make_shared<Parsed>();
    Section* current = nullptr;
    std::size_t pos = Utf8BomLength(text); // a UTF-8 byte order mark written by an editor
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        LineInfo info = Classify(std::string_view(text).substr(pos, nl - pos));
        pos = nl + 1;
        if (info.kind == LineInfo::Section) {
            std::string folded = ToLowerAscii(info.name);
            if (parsed->index.count(folded)) {
                current = nullptr; // a repeated section: the first one is the one that counts
            } else {
                parsed->index.emplace(folded, parsed->sections.size());
                parsed->sections.push_back(Section{std::string(info.name), {}, {}});
                current = &parsed->sections.back();
            }
        } else if (info.kind == LineInfo::Pair && current) {
            std::string folded = ToLowerAscii(info.name);
            if (!current->index.count(folded)) {
                current->index.emplace(folded, current->entries.size());
                current->entries.emplace_back(std::string(info.name), Unquote(info.value));
            }
        }
    }
    return parsed;
}

struct CacheEntry {
    std::string resolved;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    std::shared_ptr<const Parsed> parsed;
};

std::mutex g_cacheMutex;
std::unordered_map<std::string, CacheEntry> g_cache;
std::mutex g_writeMutex; // one read-modify-write at a time within the process (the file locks do the rest)

bool SameFile(const CacheEntry& e, const struct stat& st)
{
    return e.dev == st.st_dev && e.ino == st.st_ino && e.size == st.st_size &&
           e.mtime.tv_sec == st.st_mtim.tv_sec && e.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

bool ReadAll(int fd, std::string& out)
{
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// An open file descriptor, closed at scope end.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void Reset(int fd = -1)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

constexpr mode_t kNewFileMode = 0666; // a new settings file's, before the umask

// Tells why a file could not be used, on standard error, where a program started from cron leaves
// it in its mail.
void Report(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

// Takes an advisory lock (flock: held per open file, so two descriptors of one process exclude each
// other as two processes do), waiting at most kIniLockWaitMs on the program's clock: any user who may
// read a file can hold a lock on it, so a lock that is never given up must not stop the program.
// False when the lock was not had in time (reported, naming the file). A file system without locks
// is used unlocked.
bool Lock(int fd, int operation, const std::string& path)
{
    const std::int64_t start = Clock::NowMs();
    useconds_t pause = 1000;
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return true;
        if (Clock::NowMs() - start >= kIniLockWaitMs) {
            Report("The settings file " + path + " stayed locked by another process for " +
                   std::to_string(kIniLockWaitMs / 1000) + " s: not " +
                   (operation == LOCK_SH ? "read" : "written"));
            return false;
        }
        usleep(pause);
        pause = pause < 8000 ? pause * 2 : pause;
    }
}

// Files whose lock another process held past the wait in this run, by device and inode: they are
// not waited for again.
// Files read without their lock, said once each. Both under g_timedOutMutex.
std::mutex g_timedOutMutex;
std::set<std::pair<dev_t, ino_t>> g_timedOut;
std::set<std::pair<dev_t, ino_t>> g_readUnlocked;

bool SameState(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Reads the file's bytes. `st` is the state of the file that was read. A writer that has to write
// the file in place holds it locked until it is whole again, so the read takes a shared lock. When
// the lock is busy the file is read without it and taken when its size, modification and change
// times are the same before and after (nobody wrote meanwhile); only a file that changed waits for
// the lock, at most kIniLockWaitMs once in a run: a file whose lock was held past that is not
// waited for again.
IniReadState ReadFile(const std::string& resolved, std::string& text, struct stat& st)
{
    Fd fd(open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? IniReadState::Missing : IniReadState::NotRead;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return IniReadState::NotRead;
    int rc;
    do {
        rc = flock(fd.get(), LOCK_SH | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 || errno != EWOULDBLOCK)
        return fstat(fd.get(), &st) == 0 && ReadAll(fd.get(), text) ? IniReadState::Read
                                                                    : IniReadState::NotRead;
    // Busy: read without the lock, taken when nothing changed while it was read.
    struct stat before {};
    if (fstat(fd.get(), &before) == 0 && ReadAll(fd.get(), text) && fstat(fd.get(), &st) == 0 &&
        SameState(before, st)) {
        std::lock_guard<std::mutex> lock(g_timedOutMutex);
        if (g_readUnlocked.insert({st.st_dev, st.st_ino}).second)
            Report("The settings file " + resolved +
                   " is locked by another process: read without its lock, as nothing changed meanwhile");
        return IniReadState::Read;
    }
    text.clear();
    {
        std::lock_guard<std::mutex> lock(g_timedOutMutex);
        if (g_timedOut.count({before.st_dev, before.st_ino}) != 0)
            return IniReadState::NotRead;
    }
    if (!Lock(fd.get(), LOCK_SH, resolved)) {
        std::lock_guard<std::mutex> lock(g_timedOutMutex);
        g_timedOut.insert({before.st_dev, before.st_ino});
        return IniReadState::NotRead;
    }
    return lseek(fd.get(), 0, SEEK_SET) == 0 && fstat(fd.get(), &st) == 0 && ReadAll(fd.get(), text)
               ? IniReadState::Read
               : IniReadState::NotRead;
}

// The parsed file, from the cache when the file is unchanged; nullptr when there is no file or it
// could not be read (`state`, when given, tells which).
std::shared_ptr<const Parsed> Load(const std::string& path, IniReadState* state = nullptr)
{
    if (state)
        *state = IniReadState::Read;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = g_cache.find(path);
    if (it != g_cache.end()) {
        struct stat st;
        if (stat(it->second.resolved.c_str(), &st) == 0 && SameFile(it->second, st))
            return it->second.parsed;
        g_cache.erase(it);
    }
    CacheEntry e;
    e.resolved = ResolveCase(path);
    std::string text;
    struct stat st;
    const IniReadState read = ReadFile(e.resolved, text, st);
    if (state)
        *state = read;
    if (read != IniReadState::Read)
        return nullptr;
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    e.size = st.st_size;
    e.mtime = st.st_mtim;
    e.parsed = Parse(text);
    auto parsed = e.parsed;
    g_cache[path] = std::move(e);
    return parsed;
}

void Invalidate(const std::string& path, const std::string& resolved)
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    for (auto it = g_cache.begin(); it != g_cache.end();) {
        if (it->first == path || it->second.resolved == resolved)
            it = g_cache.erase(it);
        else
            ++it;
    }
}

const Section* FindSection(const Parsed& p, const std::string& section)
{
    auto it = p.index.find(ToLowerAscii(Trim(section)));
    return it == p.index.end() ? nullptr : &p.sections[it->second];
}

bool HasLineBreak(const std::string& s)
{
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Section and key names (already without their blanks) that read back as written.
bool WritableNames(const std::string& section, const std::string& key)
{
    if (HasLineBreak(section) || HasLineBreak(key))
        return false;
    if (section.find(']') != std::string::npos)
        return false;
    if (key.empty() || key.find('=') != std::string::npos || key[0] == '[' || key[0] == ';')
        return false;
    return true;
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        if (FaultPoint(kFaultFileWrite)) {
            errno = EIO;
            return false;
        }
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates a new file beside `resolved` for its next contents; -1 (with errno) when it cannot.
int CreateBeside(const std::string& resolved, mode_t mode, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (FaultPoint(kFaultFileWrite)) {
            errno = EIO;
            return -1;
        }
        name = resolved + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The new settings file in place for good: synced before the rename, its folder after (a folder
// that cannot be synced leaves the new file in place, but the write is not taken as done).
bool RenameFile(const std::string& from, const std::string& to)
{
    return DurableMove(from, to) == Durable::Done;
}

// Writes the whole text over an open file of `size` bytes from its start. A shorter text is padded
// with blanks to the old size and the file is cut afterwards, so that the file reads whole (the
// reader ignores trailing blanks) even when the cut fails.
bool WriteInPlace(int fd, const std::string& text, std::size_t size)
{
    std::string padded = text;
    if (padded.size() < size)
        padded.append(size - padded.size(), ' ');
    if (lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(fd, padded))
        return false;
    if (padded.size() != text.size() && !FaultPoint(kFaultFileWrite))
        (void)!ftruncate(fd, static_cast<off_t>(text.size())); // the blanks are harmless if it fails
    return true;
}

// The folder refuses new files (rather than failing to write them).
bool IsRefusal(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// The file a write works on, held under the locks of the read-modify-write.
struct LockedFile {
    Fd lock;               // the lock file beside the file (when the folder allows one)
    Fd file;               // the file itself, locked too; -1 when it does not exist yet
    bool writable = false; // `file` is open for writing
    struct stat st {};
};

// Takes the locks of a write: the lock file beside the file (created when missing), then the file
// itself, so that writers that can only write the file in place, and readers, wait as well. False
// when something other than a regular file stands at the path.
bool LockForWrite(const std::string& resolved, LockedFile& f)
{
    // The lock file is made with the settings file's own mode (a new file's for a new one), so no
    // user who may not read the settings can hold their lock. A link in its place is not followed.
    const std::string lockPath = resolved + ".lock";
    struct stat own;
    const bool exists = stat(resolved.c_str(), &own) == 0;
    const mode_t mode = exists ? own.st_mode & 0666 : kNewFileMode;
    int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (lockFd >= 0 && exists)
        (void)!fchmod(lockFd, mode); // exactly the file's mode, whatever the umask
    else if (lockFd < 0)
        lockFd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (lockFd < 0)
        lockFd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // there, but not ours to write
    f.lock.Reset(lockFd);
    if (f.lock.get() >= 0 && !Lock(f.lock.get(), LOCK_EX, resolved))
        return false;
    for (;;) {
        int fd = open(resolved.c_str(), O_RDWR | O_CLOEXEC);
        f.writable = fd >= 0;
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == EISDIR))
            fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            f.file.Reset();
            return errno == ENOENT; // no file yet
        }
        f.file.Reset(fd);
        if (!Lock(fd, LOCK_EX, resolved))
            return false;
        struct stat now;
        if (fstat(fd, &f.st) != 0 || !S_ISREG(f.st.st_mode))
            return false;
        // A writer that renamed a new file over the path while we waited: lock that one instead.
        if (stat(resolved.c_str(), &now) == 0 && now.st_dev == f.st.st_dev && now.st_ino == f.st.st_ino)
            return true;
    }
}

// Replaces the file's contents (`old` before). The new text is written beside the file and renamed
// over it, so that a failed write never leaves half a file behind. When the folder does not allow
// that (it is not writable, but the file is) or the path is a symbolic link, the file is written in
// place, under its lock, which readers wait for; when that fails, the old text is written back.
bool ReplaceFile(const std::string& resolved, const std::string& text, const std::string& old, LockedFile& f)
{
    struct stat lst;
    const bool exists = f.file.get() >= 0;
    const bool symlink = exists && lstat(resolved.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    if (!symlink) {
        std::string tmp;
        const int fd = CreateBeside(resolved, exists ? (f.st.st_mode & 07777) : kNewFileMode, tmp);
        if (fd >= 0) {
            bool ok =
                (!exists || fchmod(fd, f.st.st_mode & 07777) == 0) && WriteAll(fd, text) && SyncFile(fd);
            ok = close(fd) == 0 && ok;
            if (ok && RenameFile(tmp, resolved))
                return true;
            unlink(tmp.c_str());
            return false;
        }
        if (!exists || !IsRefusal(errno))
            return false; // a new file needs a writable folder; a failed write is no refusal
    }
    if (!f.writable)
        return false;
    if (WriteInPlace(f.file.get(), text, old.size()))
        return true;
    // Put the old text back over what part of the new one was written.
    struct stat now;
    WriteInPlace(f.file.get(), old,
                 fstat(f.file.get(), &now) == 0 ? static_cast<std::size_t>(now.st_size) : 0);
    return false;
}

// The text with the first occurrence of the key set (value given) or deleted (no value), every other
// line kept; nothing when there is nothing to change.
std::optional<std::string> Modified(const std::string& text, const std::string& section,
                                    const std::string& key, const std::optional<std::string>& value)
{
    std::size_t firstNl = text.find('\n');
    std::string eol = (firstNl == std::string::npos)               ? "\r\n"
                      : (firstNl > 0 && text[firstNl - 1] == '\r') ? "\r\n"
                                                                   : "\n";
    // Line spans [begin, end) without their line break.
    struct Span {
        std::size_t begin, end;
    };
    std::vector<Span> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        std::size_t contentEnd = (end > pos && text[end - 1] == '\r') ? end - 1 : end;
        lines.push_back({pos, contentEnd});
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    auto lineView = [&](std::size_t i) {
        std::size_t b = lines[i].begin;
        if (i == 0)
            b += Utf8BomLength(text);
        return std::string_view(text).substr(b, lines[i].end - b);
    };

    std::string fSection = ToLowerAscii(section), fKey = ToLowerAscii(key);
    std::ptrdiff_t sectionLine = -1, keyLine = -1, lastContent = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        LineInfo info = Classify(lineView(i));
        if (info.kind == LineInfo::Section) {
            if (sectionLine >= 0)
                break; // end of the section we were in
            if (ToLowerAscii(info.name) == fSection)
                sectionLine = lastContent = static_cast<std::ptrdiff_t>(i);
            continue;
        }
        if (sectionLine < 0)
            continue;
        if (!Trim(lineView(i)).empty())
            lastContent = static_cast<std::ptrdiff_t>(i);
        if (info.kind == LineInfo::Pair && ToLowerAscii(info.name) == fKey) {
            keyLine = static_cast<std::ptrdiff_t>(i);
            break;
        }
    }

    std::string out;
    if (keyLine >= 0) {
        const Span& s = lines[static_cast<std::size_t>(keyLine)];
        std::size_t afterLine = text.find('\n', s.end);
        afterLine = afterLine == std::string::npos ? text.size() : afterLine + 1;
        out = text.substr(0, s.begin);
        if (value) {
            LineInfo info = Classify(lineView(static_cast<std::size_t>(keyLine)));
            std::string_view full = std::string_view(text).substr(s.begin, s.end - s.begin);
            std::size_t indent = full.find_first_not_of(" \t\v\f");
            out += std::string(full.substr(0, indent == std::string_view::npos ? 0 : indent));
            out += std::string(info.name) + "=" + *value;
            out += text.substr(s.end, afterLine - s.end); // the line's own break (or none at the end)
        }
        out += text.substr(afterLine);
    } else if (!value) {
        return std::nullopt; // nothing to delete
    } else if (sectionLine >= 0) {
        const Span& s = lines[static_cast<std::size_t>(lastContent)];
        std::size_t afterLine = text.find('\n', s.end);
        out = text.substr(0, s.end);
        std::string newLine = key + "=" + *value;
        if (afterLine == std::string::npos) {
            out += eol + newLine + eol;
        } else {
            out += text.substr(s.end, afterLine + 1 - s.end) + newLine + eol + text.substr(afterLine + 1);
        }
    } else {
        out = text;
        if (!out.empty() && out.back() != '\n')
            out += eol;
        if (!lines.empty() && !Trim(lineView(lines.size() - 1)).empty())
            out += eol;
        out += "[" + section + "]" + eol + key + "=" + *value + eol;
    }

    return out;
}

// Sets (value given) or deletes (no value) the first occurrence of the key, keeping every other line.
bool Modify(const std::string& path, const std::string& sectionGiven, const std::string& keyGiven,
            const std::optional<std::string>& value)
{
    const std::string section = Name(sectionGiven), key = Name(keyGiven);
    if (!WritableNames(section, key) || (value && HasLineBreak(*value)))
        return false;
    std::lock_guard<std::mutex> writeLock(g_writeMutex);
    const std::string resolved = ResolveCase(path);
    struct stat any;
    if (!value && stat(resolved.c_str(), &any) != 0 && errno == ENOENT)
        return true; // nothing to delete (and no lock file to leave behind)
    bool ok;
    {
        LockedFile f;
        if (!LockForWrite(resolved, f))
            return false; // something that is not a readable file stands there
        std::string text;
        if (f.file.get() >= 0 && !ReadAll(f.file.get(), text))
            return false;
        if (f.file.get() < 0 && !value)
            return true; // nothing to delete
        std::optional<std::string> out = Modified(text, section, key, value);
        if (!out)
            return true; // nothing to change
        ok = ReplaceFile(resolved, *out, text, f);
    } // the locks go before the cache, which readers of this process take before their file lock
    Invalidate(path, resolved);
    return ok;
}

} // namespace

int AtoI(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1; // saturate instead of overflowing
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

std::optional<std::string> Ini::Lookup(const std::string& path, const std::string& section,
                                       const std::string& key)
{
    auto parsed = Load(path);
    if (!parsed)
        return std::nullopt;
    const Section* s = FindSection(*parsed, section);
    if (!s)
        return std::nullopt;
    auto it = s->index.find(ToLowerAscii(Trim(key)));
    if (it == s->index.end())
        return std::nullopt;
    return s->entries[it->second].second;
}

std::string Ini::GetString(const std::string& path, const std::string& section, const std::string& key,
                           const std::string& def)
{
    auto v = Lookup(path, section, key);
    return v ? *v : std::string(TrimEnd(def)); // a default loses its trailing blanks
}

std::string Ini::GetString(const std::string& path, const std::string& section, const std::string& key,
                           const std::string& def, std::size_t capacity)
{
    if (capacity == 0)
        return {};
    return CutUtf8(GetString(path, section, key, def), capacity - 1);
}

int Ini::GetInt(const std::string& path, const std::string& section, const std::string& key, int def)
{
    auto v = Lookup(path, section, key);
    return v ? AtoI(*v) : def;
}

bool Ini::WriteString(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& value)
{
    return Modify(path, section, key, value);
}

bool Ini::WriteInt(const std::string& path, const std::string& section, const std::string& key, int value)
{
    return Modify(path, section, key, std::to_string(value));
}

bool Ini::DeleteKey(const std::string& path, const std::string& section, const std::string& key)
{
    return Modify(path, section, key, std::nullopt);
}

std::vector<std::pair<std::string, std::string>> Ini::GetSection(const std::string& path,
                                                                 const std::string& section)
{
    auto parsed = Load(path);
    if (!parsed)
        return {};
    const Section* s = FindSection(*parsed, section);
    return s ? s->entries : std::vector<std::pair<std::string, std::string>>{};
}

std::vector<std::string> Ini::GetSectionNames(const std::string& path)
{
    std::vector<std::string> names;
    if (auto parsed = Load(path))
        for (const auto& s : parsed->sections)
            names.push_back(s.name);
    return names;
}

IniReadState Ini::FileState(const std::string& path)
{
    IniReadState state = IniReadState::Read;
    Load(path, &state);
    return state;
}

void Ini::ClearCache()
{
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        g_cache.clear();
    }
    std::lock_guard<std::mutex> lock(g_timedOutMutex);
    g_timedOut.clear();
    g_readUnlocked.clear();
}

} // namespace plat
