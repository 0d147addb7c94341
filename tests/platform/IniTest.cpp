// INI files: the profile-API reading rules, writes that keep every other line, and the cache.
#include "platform/Ini.h"
#include "platform/DateTime.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace fs = std::filesystem;
using plat::Ini;

namespace {

std::string Fold(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class IniTest : public ::testing::Test {
protected:
    void SetUp() override { Ini::ClearCache(); }
    void TearDown() override { Ini::ClearCache(); }
    std::string Put(const std::string& name, const std::string& bytes) { return m_temp.Write(name, bytes); }
    static std::string Slurp(const std::string& p) { return nvtest::ReadFile(p); }
    nvtest::TempFolder m_temp{"ini"};
    const std::string m_dir = m_temp.Path();
    nvtest::ScopedEnv m_documents{"NORVALE_DOCUMENTS", m_dir};
    nvtest::ScopedEnv m_common{"NORVALE_COMMON_DOCUMENTS", m_dir};
};

const char kSample[] = "; settings\r\n"
                       "stray=before any section\r\n"
                       "[STARTUP]\r\n"
                       "COUNTRY = KR \r\n"
                       "Quoted=\"  spaced  \"\r\n"
                       "Single='x'\r\n"
                       "Unbalanced=\"x\r\n"
                       "Inline=abc ; not a comment\r\n"
                       "Dup=first\r\n"
                       "dup=second\r\n"
                       "Empty=\r\n"
                       "NoEquals\r\n"
                       "Number=12abc\r\n"
                       "Word=abc\r\n"
                       "Neg=  -42\r\n"
                       "Huge=99999999999\r\n"
                       "Korean=\xED\x95\x9C\xEA\xB8\x80\r\n"
                       "\r\n"
                       "[Path]\r\n"
                       "PLU=\\Data\\MAINDATA.MDB\r\n"
                       "[startup]\r\n"
                       "Late=never seen\r\n";

TEST_F(IniTest, ReadsByTheProfileRules)
{
    std::string p = Put("VrkPC.ini", kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"STARTUP", "COUNTRY", "KR"},        // trimmed
        {"startup", "country", "KR"},        // case-insensitive section and key
        {"StartUp", "Quoted", "  spaced  "}, // one pair of quotes stripped, inside kept
        {"STARTUP", "Single", "x"},          // single quotes too
        {"STARTUP", "Unbalanced", "\"x"},    // no pair: kept
        {"STARTUP", "Inline", "abc ; not a comment"},
        {"STARTUP", "DUP", "first"},             // first match wins
        {"STARTUP", "Empty", ""},                // present and empty: not the default
        {"STARTUP", "NoEquals", "<def>"},        // a line without '=' is no key
        {"STARTUP", "Late", "<def>"},            // a repeated section is not searched
        {"STARTUP", "stray", "<def>"},           // keys before any section belong to none
        {"PATH", "plu", "\\Data\\MAINDATA.MDB"}, // backslashes are plain bytes
        {"STARTUP", "Korean", "\xED\x95\x9C\xEA\xB8\x80"},
        {"NOSECTION", "COUNTRY", "<def>"},
        {"STARTUP", "NOKEY", "<def>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ini::GetString(p, c.section, c.key, "<def>"), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(Ini::GetString(m_dir + "/missing.ini", "STARTUP", "COUNTRY", "UN"), "UN");
    EXPECT_FALSE(Ini::Lookup(p, "STARTUP", "NoEquals"));
    EXPECT_EQ(Ini::Lookup(p, "STARTUP", "Empty"), std::optional<std::string>(""));
}

TEST_F(IniTest, IntegersUseAtoiAndTheDefault)
{
    std::string p = Put("a.ini", kSample);
    struct Case {
        const char* key;
        int def;
        int expected;
    } cases[] = {
        {"Number", 5, 12}, {"Word", 5, 0},      {"Neg", 5, -42},         {"Empty", 5, 0},
        {"Missing", 7, 7}, {"Missing", -1, -1}, {"Huge", 0, 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ini::GetInt(p, "STARTUP", c.key, c.def), c.expected) << c.key;
    EXPECT_EQ(Ini::GetInt(m_dir + "/none.ini", "A", "B", 640), 640);

    EXPECT_EQ(plat::AtoI(" \t+17x"), 17);
    EXPECT_EQ(plat::AtoI("-"), 0);
    EXPECT_EQ(plat::AtoI("-99999999999"), -2147483647 - 1);
    EXPECT_EQ(plat::AtoI(""), 0);
}

TEST_F(IniTest, ReadsAreCutToCapacityMinusOne)
{
    std::string p = Put("a.ini", "[S]\nK=abcdef\nKo=\xED\x95\x9C\xEA\xB8\x80\n");
    struct Case {
        const char* key;
        std::size_t capacity;
        const char* expected;
    } cases[] = {
        {"K", 0, ""},
        {"K", 1, ""},
        {"K", 4, "abc"},
        {"K", 7, "abcdef"},
        {"K", 512, "abcdef"},
        {"Ko", 4, "\xED\x95\x9C"},
        {"Ko", 6, "\xED\x95\x9C"}, // never half a character
        {"Missing", 3, "de"},      // the default is cut as well
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ini::GetString(p, "S", c.key, "def", c.capacity), c.expected) << c.key << " " << c.capacity;
}

TEST_F(IniTest, WritesKeepEveryOtherLine)
{
    const std::string original = "; head\r\n[A]\r\nx=1\r\n  Key = old \r\ny=2\r\n\r\n[B]\r\nz=3\r\n";
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        const char* value;
        std::string expected;
    } cases[] = {
        {"replace keeps the key's spelling and indent", "a", "KEY", "new",
         "; head\r\n[A]\r\nx=1\r\n  Key=new\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"},
        {"new key goes after the section's last line", "A", "w", "9",
         "; head\r\n[A]\r\nx=1\r\n  Key = old \r\ny=2\r\nw=9\r\n\r\n[B]\r\nz=3\r\n"},
        {"new key in the last section", "B", "q", "",
         "; head\r\n[A]\r\nx=1\r\n  Key = old \r\ny=2\r\n\r\n[B]\r\nz=3\r\nq=\r\n"},
        {"new section at the end", "C", "k", "v",
         "; head\r\n[A]\r\nx=1\r\n  Key = old \r\ny=2\r\n\r\n[B]\r\nz=3\r\n\r\n[C]\r\nk=v\r\n"},
    };
    for (const auto& c : cases) {
        std::string p = Put("w.ini", original);
        Ini::ClearCache();
        ASSERT_TRUE(Ini::WriteString(p, c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(Slurp(p), c.expected) << c.name;
        EXPECT_EQ(Ini::GetString(p, c.section, c.key, "<def>"), c.value) << c.name;
    }
}

TEST_F(IniTest, WritesKeepTheFilesLineEnding)
{
    std::string lf = Put("lf.ini", "[A]\nx=1");
    ASSERT_TRUE(Ini::WriteString(lf, "A", "y", "2"));
    ASSERT_TRUE(Ini::WriteString(lf, "B", "z", "3"));
    EXPECT_EQ(Slurp(lf), "[A]\nx=1\ny=2\n\n[B]\nz=3\n");

    // A new file (and a missing section and key) gets CR LF.
    std::string fresh = m_dir + "/new.ini";
    ASSERT_TRUE(Ini::WriteInt(fresh, "WINDOW", "Width", 800));
    ASSERT_TRUE(Ini::WriteInt(fresh, "WINDOW", "Height", 640));
    EXPECT_EQ(Slurp(fresh), "[WINDOW]\r\nWidth=800\r\nHeight=640\r\n");
    EXPECT_EQ(Ini::GetInt(fresh, "window", "height", 0), 640);

    // The last line keeps having no line break when it had none.
    std::string tail = Put("tail.ini", "[A]\r\nx=1");
    ASSERT_TRUE(Ini::WriteString(tail, "A", "x", "2"));
    EXPECT_EQ(Slurp(tail), "[A]\r\nx=2");
}

TEST_F(IniTest, DeleteAndListing)
{
    std::string p = Put("d.ini", "[A]\r\nx=1\r\nX=dup\r\ny=\"2\"\r\n[B]\r\n[a]\r\nz=3\r\n");
    EXPECT_EQ(Ini::GetSectionNames(p), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Ini::GetSection(p, "a"),
              (std::vector<std::pair<std::string, std::string>>{{"x", "1"}, {"y", "2"}}));
    ASSERT_TRUE(Ini::DeleteKey(p, "A", "X"));
    EXPECT_EQ(Slurp(p), "[A]\r\nX=dup\r\ny=\"2\"\r\n[B]\r\n[a]\r\nz=3\r\n");
    EXPECT_EQ(Ini::GetString(p, "A", "x"), "dup");
    EXPECT_TRUE(Ini::DeleteKey(p, "A", "nothing"));
    EXPECT_TRUE(Ini::DeleteKey(m_dir + "/absent.ini", "A", "x"));
    EXPECT_FALSE(fs::exists(m_dir + "/absent.ini"));
    EXPECT_TRUE(Ini::GetSection(m_dir + "/absent.ini", "A").empty());
}

TEST_F(IniTest, RefusesWritesThatWouldNotReadBack)
{
    std::string p = Put("r.ini", "[A]\r\nx=1\r\n");
    EXPECT_FALSE(Ini::WriteString(p, "A", "x", "two\r\nlines"));
    EXPECT_FALSE(Ini::WriteString(p, "A", "k=v", "1"));
    EXPECT_FALSE(Ini::WriteString(p, "A", "", "1"));
    EXPECT_FALSE(Ini::WriteString(p, "A]", "k", "1"));
    EXPECT_FALSE(Ini::WriteString(p, "A", "[k", "1"));
    EXPECT_EQ(Slurp(p), "[A]\r\nx=1\r\n");
    // A folder that does not exist is not created.
    EXPECT_FALSE(Ini::WriteString(m_dir + "/no/such/dir/a.ini", "A", "x", "1"));
}

TEST_F(IniTest, ExistingFileIsFoundWithoutRegardToCase)
{
    fs::create_directories(m_dir + "/ZEV/Norvale/Config");
    std::string real = m_dir + "/ZEV/Norvale/Config/VRKPC.ini";
    std::ofstream(real, std::ios::binary) << "[STARTUP]\r\nLASTID=3\r\n";
    std::string asked = m_dir + "/zev/norvale/config/VrkPC.ini";
    EXPECT_EQ(Ini::GetInt(asked, "STARTUP", "LASTID", -1), 3);
    ASSERT_TRUE(Ini::WriteInt(asked, "STARTUP", "LASTID", 4));
    EXPECT_EQ(Slurp(real), "[STARTUP]\r\nLASTID=4\r\n");
    EXPECT_FALSE(fs::exists(m_dir + "/ZEV/Norvale/Config/VrkPC.ini"));
    EXPECT_EQ(Ini::GetInt(real, "STARTUP", "LASTID", -1), 4);
}

TEST_F(IniTest, CacheFollowsWritesAndOutsideChanges)
{
    std::string p = Put("c.ini", "[A]\r\nx=1\r\n");
    EXPECT_EQ(Ini::GetString(p, "A", "x"), "1");

    // A write through the module is seen at once (same second, possibly the same size).
    ASSERT_TRUE(Ini::WriteString(p, "A", "x", "2"));
    EXPECT_EQ(Ini::GetString(p, "A", "x"), "2");

    // An outside change of another size is seen without clearing the cache.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << "[A]\r\nx=333\r\n";
    EXPECT_EQ(Ini::GetString(p, "A", "x"), "333");

    // An outside change of the same size with another modification time is seen too.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << "[A]\r\nx=444\r\n";
    struct utimbuf times {
        1000000000, 1000000000
    };
    ASSERT_EQ(utime(p.c_str(), &times), 0);
    EXPECT_EQ(Ini::GetString(p, "A", "x"), "444");

    // A removed file gives the default again.
    fs::remove(p);
    EXPECT_EQ(Ini::GetString(p, "A", "x", "gone"), "gone");
}

TEST_F(IniTest, ByteOrderMarkAndOddLinesDoNotBreakReading)
{
    std::string p = Put("b.ini", "\xEF\xBB\xBF[A]\nx=1\n[\n=nokey\n[B\ny=2\n;c=3\n");
    EXPECT_EQ(Ini::GetString(p, "A", "x"), "1");
    EXPECT_EQ(Ini::GetString(p, "B", "y"), "2");
    EXPECT_EQ(Ini::GetString(p, "B", ";c", "none"), "none");
    ASSERT_TRUE(Ini::WriteString(p, "A", "x", "5"));
    EXPECT_EQ(Slurp(p), "\xEF\xBB\xBF[A]\nx=5\n[\n=nokey\n[B\ny=2\n;c=3\n");
}

// Names given with blanks around them, defaults with trailing blanks and vertical tabs and form
// feeds as blanks: as the Windows profile functions treat them.
TEST_F(IniTest, BlanksAsTheProfileFunctionsTreatThem)
{
    std::string p = Put("blanks.ini", "[A]\r\nkey=1\r\n\v[B]\f\r\n\vvt\v=\v2\v\r\n\fff = 3\f\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* expected;
    } cases[] = {
        {" A ", "key", "", "1"},       // the section name given with blanks
        {"A", "\tkey ", "", "1"},      // the key name given with blanks
        {"\vA\f", "\vkey\v", "", "1"}, // vertical tabs and form feeds are blanks too
        {"B", "vt", "", "2"},          // in the file as well: around names and values
        {"b", "FF", "", "3"},
        {"A", "none", "dflt  ", "dflt"},   // a default loses its trailing blanks
        {"A", "none", " dflt\t", " dflt"}, // but keeps its leading ones
        {"A", "none", "   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ini::GetString(p, c.section, c.key, c.def), c.expected)
            << "[" << c.section << "] " << c.key << " def '" << c.def << "'";
    EXPECT_EQ(Ini::GetString(p, "A", "none", "dflt  ", 512), "dflt");
    EXPECT_EQ(Ini::GetInt(p, " A ", " key ", 0), 1);
    EXPECT_EQ(Ini::Lookup(p, " B ", "\tvt "), std::optional<std::string>("2"));
    EXPECT_EQ(Ini::GetSection(p, " A ").size(), 1u);

    // Writes take the names without their blanks: the existing key is replaced, a new one is
    // written without them.
    ASSERT_TRUE(Ini::WriteString(p, " A ", " key ", "9"));
    ASSERT_TRUE(Ini::WriteString(p, "\tC\t", " new ", "x"));
    EXPECT_EQ(Slurp(p), "[A]\r\nkey=9\r\n\v[B]\f\r\n\vvt\v=\v2\v\r\n\fff = 3\f\r\n\r\n[C]\r\nnew=x\r\n");
    ASSERT_TRUE(Ini::DeleteKey(p, " b", "ff "));
    EXPECT_EQ(Ini::GetString(p, "B", "ff", "gone"), "gone");
    EXPECT_FALSE(Ini::WriteString(p, "A", "   ", "1")); // nothing is left of the key
}

// Every call the INI writer makes to change a file failing in turn (each write, creation,
// truncation and rename; once, or from then on as on a full disk): the write reports the failure,
// and the file holds its old text or its new one, never a part; nothing is left beside it but its
// lock. Covers the usual write (beside the file, then renamed over it), a new file, and the write
// in place (through a symbolic link).
TEST_F(IniTest, AFailingWriteLeavesTheOldFileOrTheNewOne)
{
    const std::string before = "; head\r\n[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n";
    struct Case {
        const char* name;
        enum { Existing, Fresh, Linked } file;
        bool remove; // DeleteKey instead of WriteString
        std::string after;
    };
    const Case cases[] = {
        {"replace a value", Case::Existing, false, "; head\r\n[A]\r\nx=changed\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"},
        {"delete a key", Case::Existing, true, "; head\r\n[A]\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"},
        {"a new file", Case::Fresh, false, "[A]\r\nx=changed\r\n"},
        {"in place", Case::Linked, false, "; head\r\n[A]\r\nx=changed\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"},
        {"in place, shorter", Case::Linked, true, "; head\r\n[A]\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"},
    };
    for (const Case& c : cases) {
        for (auto mode : {nvtest::FaultMode::Transient, nvtest::FaultMode::Persistent}) {
            SCOPED_TRACE(std::string(c.name) + (mode == nvtest::FaultMode::Persistent ? ", persistent" : ""));
            const std::string path = m_dir + "/loop/f.ini";
            const std::string target = m_dir + "/loop/target.ini";
            const std::string& file = c.file == Case::Linked ? target : path;
            bool ok = false;
            nvtest::RunFaultLoop(
                plat::kFaultFiles,
                [&] {
                    m_temp.Remove("loop");
                    fs::create_directories(m_dir + "/loop");
                    if (c.file == Case::Existing)
                        Put("loop/f.ini", before);
                    if (c.file == Case::Linked) {
                        Put("loop/target.ini", before);
                        fs::create_symlink(target, path);
                    }
                    Ini::ClearCache();
                },
                [&] {
                    ok = c.remove ? Ini::DeleteKey(path, "A", "x")
                                  : Ini::WriteString(path, "A", "x", "changed");
                },
                [&](const nvtest::FaultRun& run) {
                    std::string text = Slurp(file);
                    // Written in place, a shorter text keeps blanks at the end when the file could
                    // not be cut after it (they read as nothing).
                    if (c.file == Case::Linked && ok && text.size() > c.after.size() &&
                        text.find_first_not_of(' ', c.after.size()) == std::string::npos)
                        text.resize(c.after.size());
                    if (ok)
                        EXPECT_EQ(text, c.after);
                    else if (c.file == Case::Fresh)
                        EXPECT_FALSE(fs::exists(path));
                    else
                        EXPECT_EQ(text, before);
                    // Only a fault fails a write; in place, the cut after a shorter text may fail alone.
                    EXPECT_TRUE(ok || run.faulted);
                    if (c.file != Case::Linked) {
                        EXPECT_EQ(ok, !run.faulted);
                    }
                    Ini::ClearCache();
                    EXPECT_EQ(Ini::GetString(path, "A", "x", "none"), ok ? (c.remove ? "none" : "changed")
                                                                      : c.file == Case::Fresh ? "none"
                                                                                              : "1");
                    std::vector<std::string> names;
                    for (const auto& e : fs::directory_iterator(m_dir + "/loop"))
                        names.push_back(e.path().filename().string());
                    std::sort(names.begin(), names.end());
                    std::vector<std::string> expected{"f.ini"};
                    if (c.file == Case::Fresh && !ok)
                        expected.clear();
                    expected.push_back("f.ini.lock");
                    if (c.file == Case::Linked)
                        expected.push_back("target.ini");
                    EXPECT_EQ(names, expected) << "left beside the file";
                    EXPECT_EQ(fs::is_symlink(path), c.file == Case::Linked);
                },
                mode);
        }
    }
}

// A settings write with each sync failing in turn (the new file after writing, again before its
// rename, its folder after): a file that cannot be synced is not renamed (the old settings stay);
// a folder that cannot be synced fails the write though the new file is in place.
TEST_F(IniTest, EachSyncOfAWriteFailingInTurn)
{
    const std::string path = m_dir + "/sync/f.ini";
    const std::string values[] = {"1", "1", "changed", "changed"}; // after the 1st, 2nd, 3rd sync fails; none
    for (long nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE(nth);
        m_temp.Remove("sync");
        fs::create_directories(m_dir + "/sync");
        Put("sync/f.ini", "[A]\r\nx=1\r\n");
        Ini::ClearCache();
        bool ok = false;
        {
            nvtest::ScopedFault fault(plat::kFaultFileSync, nth);
            ok = Ini::WriteString(path, "A", "x", "changed");
            EXPECT_EQ(plat::FaultPointCalls(), nth < 4 ? nth : 3);
        }
        EXPECT_EQ(ok, nth == 4);
        Ini::ClearCache();
        EXPECT_EQ(Ini::GetString(path, "A", "x", "none"), values[nth - 1]);
    }
}

// Files put together from awkward lines (repeated sections and keys, blanks, comments, quotes,
// mixed line ends, keys before any section, no final line break): a write changes exactly the one
// value it names, and every other value reads as before.
TEST_F(IniTest, AWriteChangesOnlyItsOwnValue)
{
    const char* fragments[] = {
        "[A]",   "[a]", "[B]", " [ c ] ", "[",  "x=1",      "X=2",   "y = \"q\" ", "y2='",
        "; x=9", "",    "   ", "z=",      "=v", "noequals", "k=v=w", "[B]x",       "x=\xC3\xBC",
    };
    const char* sections[] = {"A", "b", "C", "D"};
    const char* keys[] = {"x", "Y", "y2", "z", "k", "new"};
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        int lines = static_cast<int>(rng() % 12);
        for (int i = 0; i < lines; ++i) {
            text += fragments[rng() % (sizeof fragments / sizeof *fragments)];
            if (i + 1 < lines || rng() % 2)
                text += (rng() % 3 == 0) ? "\n" : "\r\n";
        }
        std::string p = Put("p.ini", text);
        Ini::ClearCache();
        std::map<std::pair<std::string, std::string>, std::optional<std::string>> before;
        for (const char* s : sections)
            for (const char* k : keys)
                before[{s, k}] = Ini::Lookup(p, s, k);

        const char* ws = sections[rng() % 4];
        const char* wk = keys[rng() % 6];
        std::string value = "v" + std::to_string(round);
        ASSERT_TRUE(Ini::WriteString(p, ws, wk, value)) << text;
        for (const auto& [id, old] : before) {
            bool written = Fold(id.first) == Fold(ws) && Fold(id.second) == Fold(wk);
            auto now = Ini::Lookup(p, id.first, id.second);
            if (written) {
                EXPECT_EQ(now, std::optional<std::string>(value)) << "round " << round << "\n" << text;
            } else {
                EXPECT_EQ(now, old) << "round " << round << " " << id.first << "/" << id.second << "\n"
                                    << text;
            }
        }
        // The same after a fresh parse (not only through the cache).
        Ini::ClearCache();
        EXPECT_EQ(Ini::Lookup(p, ws, wk), std::optional<std::string>(value));
        // Deleting it again leaves every other value alone as well.
        ASSERT_TRUE(Ini::DeleteKey(p, ws, wk));
        for (const auto& [id, old] : before) {
            bool written = Fold(id.first) == Fold(ws) && Fold(id.second) == Fold(wk);
            if (!written) {
                EXPECT_EQ(Ini::Lookup(p, id.first, id.second), old) << "round " << round << "\n" << text;
            }
        }
    }
}

// Writers in other processes: every write re-reads the file under a lock that other processes
// honour too, so that no key written by one process is lost by another one's write, and a reader
// sees either the old or the new file, never a part of one.
class IniProcessTest : public IniTest {
protected:
    // Starts a process that writes `count` keys "<prefix>NNN" into [S] and exits with the number of
    // writes that failed. `unprivileged`: the process cannot write into the file's folder (only the
    // file itself).
    pid_t StartWriter(const std::string& path, const std::string& prefix, int count, bool unprivileged)
    {
        pid_t pid = fork();
        if (pid != 0)
            return pid;
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        int failed = 0;
        for (int i = 0; i < count; ++i)
            if (!Ini::WriteString(path, "S", prefix + std::to_string(i),
                                  "value-" + prefix + std::to_string(i)))
                ++failed;
        _exit(failed > 99 ? 99 : failed);
    }
    // Starts a process that reads the file until `stop` exists and exits with 1 when it ever saw a
    // value that no writer wrote or fewer keys than it saw before.
    pid_t StartReader(const std::string& path, const std::string& stop, bool unprivileged)
    {
        pid_t pid = fork();
        if (pid != 0)
            return pid;
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        std::size_t seen = 0;
        for (;;) {
            const bool last = access(stop.c_str(), F_OK) == 0;
            Ini::ClearCache();
            auto entries = Ini::GetSection(path, "S");
            if (entries.size() < seen)
                _exit(1);
            seen = entries.size();
            for (const auto& [k, v] : entries)
                if (v != "value-" + k)
                    _exit(1);
            if (last)
                _exit(0);
        }
    }
    static int ExitCode(pid_t pid)
    {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }
    void Run(const std::string& path, bool unprivileged)
    {
        const std::string stop = m_dir + "/stop";
        pid_t reader = StartReader(path, stop, unprivileged);
        pid_t a = StartWriter(path, "a", 200, unprivileged);
        pid_t b = StartWriter(path, "b", 200, unprivileged);
        EXPECT_EQ(ExitCode(a), 0) << "writes that failed in the first writer";
        EXPECT_EQ(ExitCode(b), 0) << "writes that failed in the second writer";
        std::ofstream(stop) << "";
        EXPECT_EQ(ExitCode(reader), 0) << "the reader saw keys vanish or a part of a file";
        Ini::ClearCache();
        auto entries = Ini::GetSection(path, "S");
        EXPECT_EQ(entries.size(), 401u); // the 400 keys and the one that was there
        int lost = 0;
        for (const char* prefix : {"a", "b"})
            for (int i = 0; i < 200; ++i)
                if (Ini::GetString(path, "S", prefix + std::to_string(i)) !=
                    "value-" + std::string(prefix) + std::to_string(i))
                    ++lost;
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(Ini::GetString(path, "S", "first"), "value-first");
    }
};

TEST_F(IniProcessTest, TwoProcessesWritingKeepEveryKey)
{
    std::string p = Put("shared.ini", "[S]\r\nfirst=value-first\r\n");
    Run(p, false);
    // Nothing is left beside the file but its lock.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"shared.ini", "shared.ini.lock", "stop"}));
}

// When the folder is not writable but the file is, the file is locked itself and written in place.
TEST_F(IniProcessTest, AFileInAFolderThatIsNotWritableIsWrittenInPlace)
{
    fs::create_directories(m_dir + "/ro");
    std::string p = Put("ro/shared.ini", "[S]\r\nfirst=value-first\r\n");
    chmod(m_dir.c_str(), 0777); // the stop file, and the way in for the unprivileged processes
    chmod(p.c_str(), 0666);
    chmod((m_dir + "/ro").c_str(), 0555);
    struct stat before {};
    ASSERT_EQ(stat(p.c_str(), &before), 0);
    Run(p, true);
    struct stat after {};
    ASSERT_EQ(stat(p.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // the same file, written in place
    EXPECT_FALSE(fs::exists(m_dir + "/ro/shared.ini.lock"));
    chmod((m_dir + "/ro").c_str(), 0755);
}

} // namespace

namespace {

// Another user holds a lock on a settings file (a read-only open is enough for flock) or on its
// lock file, and never gives it up: reads and writes wait a bounded time on the program's clock,
// then fail naming the file. The lock file gets the settings file's own mode.
class IniForeignLockTest : public IniTest {
protected:
    // Starts a second user's process that locks `path` (opened read-only) exclusively and holds the
    // lock until Release() (or for at most 20 s).
    void Hold(const std::string& path)
    {
        int ready[2], stop[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(stop), 0);
        m_holder = fork();
        ASSERT_GE(m_holder, 0);
        if (m_holder == 0) {
            close(ready[0]);
            close(stop[1]);
            alarm(20);
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(2);
            const int fd = open(path.c_str(), O_RDONLY);
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                _exit(3);
            char c = 'r';
            if (write(ready[1], &c, 1) != 1)
                _exit(4);
            while (read(stop[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(stop[0]);
        m_stop = stop[1];
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1) << "the second user could not take the lock";
        close(ready[0]);
    }
    void Release()
    {
        if (m_stop >= 0)
            close(m_stop);
        m_stop = -1;
        if (m_holder > 0)
            waitpid(m_holder, nullptr, 0);
        m_holder = -1;
    }
    void TearDown() override
    {
        Release();
        plat::Clock::SetMonotonic({});
        IniTest::TearDown();
    }
    // Every reading of the program's clock moves it on by a second.
    void FastClock()
    {
        plat::Clock::SetMonotonic([this] { return m_ms += 1000; });
    }
    pid_t m_holder = -1;
    int m_stop = -1;
    std::int64_t m_ms = 0;
};

TEST_F(IniForeignLockTest, ALockNeverGivenUpFailsReadsAndWritesNamingTheFile)
{
    // Readable by everybody, as the settings files of a shared folder are.
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    const std::string file = Put("Scheduler.cfg", "[S]\r\nKEY=value\r\n");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    ASSERT_TRUE(Ini::WriteString(file, "S", "OTHER", "1")); // the lock file is there now
    ASSERT_EQ(chmod((file + ".lock").c_str(), 0644), 0);
    struct Case {
        const char* name;
        std::string locked;
    };
    const std::vector<Case> cases = {{"the file itself", file}, {"its lock file", file + ".lock"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Hold(c.locked));
        FastClock();
        Ini::ClearCache();
        testing::internal::CaptureStderr();
        const std::string read = Ini::GetString(file, "S", "KEY", "default");
        const bool written = Ini::WriteString(file, "S", "KEY", "new");
        const std::string said = testing::internal::GetCapturedStderr();
        plat::Clock::SetMonotonic({});
        Release();
        // The file did not change while it was read: its values count although it is locked
        // (only a write takes the lock file).
        EXPECT_EQ(read, "value");
        EXPECT_FALSE(written);
        EXPECT_NE(said.find(file), std::string::npos) << said;
        EXPECT_NE(said.find("locked"), std::string::npos) << said;
        // Once the lock is given up, the file is read and written as before.
        Ini::ClearCache();
        EXPECT_EQ(Ini::GetString(file, "S", "KEY"), "value");
    }
    EXPECT_TRUE(Ini::WriteString(file, "S", "KEY", "new"));
    EXPECT_EQ(Ini::GetString(file, "S", "KEY"), "new");
}

// A settings file locked by another user for the whole run (a shared Scheduler.cfg): a job reads
// it over a hundred times. No read waits for the lock, every read gives the file's values, and the
// lock is said once on standard error, not once per read.
TEST_F(IniForeignLockTest, ALockedFileIsReadWithoutWaitingAndSaidOnce)
{
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    const std::string file = Put("Scheduler.cfg", "[S]\r\nKEY=value\r\n");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    ASSERT_NO_FATAL_FAILURE(Hold(file));
    FastClock();
    testing::internal::CaptureStderr();
    int values = 0;
    Ini::ClearCache();
    for (int i = 0; i < 115; ++i)
        values += Ini::GetString(file, "S", "KEY", "default") == "value";
    const std::string said = testing::internal::GetCapturedStderr();
    const std::int64_t waitedMs = m_ms;
    plat::Clock::SetMonotonic({});
    Release();
    EXPECT_EQ(values, 115);
    EXPECT_LT(waitedMs, plat::kIniLockWaitMs) << "a read waited for the lock";
    EXPECT_NE(said.find(file), std::string::npos) << said;
    EXPECT_NE(said.find("read without its lock"), std::string::npos) << said;
    EXPECT_EQ(said.find("stayed locked"), std::string::npos) << said;
}

// A file that is there but cannot be read is told apart from one that is not there.
TEST_F(IniForeignLockTest, FileStateTellsMissingFromUnreadable)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to read as a second user";
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    const std::string file = Put("VrkPC.ini", "[S]\r\nKEY=value\r\n");
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(Ini::FileState(file), plat::IniReadState::Read);
    EXPECT_EQ(Ini::FileState(m_dir + "/none.ini"), plat::IniReadState::Missing);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(90);
        Ini::ClearCache();
        const bool told = Ini::FileState(file) == plat::IniReadState::NotRead &&
                          Ini::FileState(m_dir + "/none.ini") == plat::IniReadState::Missing;
        _exit(told ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(IniForeignLockTest, TheLockFileTakesTheSettingsFilesMode)
{
    struct Case {
        const char* name;
        mode_t mode;
    };
    for (const Case& c : {Case{"kept for the user", 0600}, Case{"shared with a group", 0640}}) {
        SCOPED_TRACE(c.name);
        const std::string file = Put(std::string("mode-") + std::to_string(c.mode) + ".ini", "[S]\r\n");
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        ASSERT_TRUE(Ini::WriteString(file, "S", "PASSWORD", "secret"));
        struct stat st {};
        ASSERT_EQ(stat((file + ".lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode); // a replaced file keeps its mode
    }
}

} // namespace
