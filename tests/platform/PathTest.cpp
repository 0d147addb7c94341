// Paths: Windows-shaped values, case-insensitive lookup of existing files, the standard folders.
#include "platform/Path.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Fixes how Windows-shaped paths are turned into POSIX ones and how they are found on a file
// system that tells upper from lower case. The first tests are plain string tables: conversion,
// the check for a bare file name, and joining to a base. The PathDisk tests build a small
// mixed-case tree in a temp folder and look it up under other spellings. The last one follows the
// program and document folders through their overrides and fallbacks; these live in process-wide
// state, which TearDown and the scoped variables put back.
TEST(PathShape, AbsoluteTestAndConversion)
{
    struct Case {
        const char* win;
        bool absolute;
        const char* posix;
    } cases[] = {
        {"C:\\x", true, "/x"},
        {"c:/Data/x.mdb", true, "/Data/x.mdb"},
        {"\\\\srv\\share\\x", true, "//srv/share/x"},
        {"//srv/share", true, "//srv/share"},
        {"/abs/file", true, "/abs/file"},
        {"\\Data\\MAINDATA.MDB", false, "/Data/MAINDATA.MDB"},
        {"Data\\x", false, "Data/x"},
        {"Data\\\\x\\", false, "Data/x/"},
        {"C:", false, "/"},
        {"C:x", false, "/x"},
        {"", false, ""},
        {"1:\\x", false, "1:/x"}, // not a drive letter
    };
    // The absolute test needs the Windows form: `\Data` counts as relative and `/abs` as absolute,
    // yet both start with a slash once converted. Conversion drops the drive and merges repeated
    // backslashes, except for the two that open a share name.
    for (const auto& c : cases) {
        EXPECT_EQ(plat::IsAbsoluteWinPath(c.win), c.absolute) << c.win;
        EXPECT_EQ(plat::ToPosix(c.win), c.posix) << c.win;
    }
}

TEST(PathShape, APlainFileNameStaysInItsFolder)
{
    // A plain name is a single component: dots inside or in front are fine, but "." and "..",
    // either kind of slash and control characters are not. The length 8 is given for the name with
    // a NUL, since a string built without it would end at "PLU" and pass as plain.
    struct Case {
        std::string name;
        bool plain;
    } cases[] = {
        {"PRICE01.TXT", true},
        {"a..b.jpg", true},
        {"..hidden", true},
        {"name with blanks.txt", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../Config/VrkSchema.txt", false},
        {"../../../../../tmp/x/ESCAPED.TXT", false},
        {"sub/PLU.TXT", false},
        {"/etc/passwd", false},
        {"a\\..\\b.jpg", false},
        {"PLU\rDELE x", false},
        {"PLU\n.TXT", false},
        {std::string("PLU\0.TXT", 8), false},
        {"PLU\x7f.TXT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::IsPlainFileName(c.name), c.plain) << ::testing::PrintToString(c.name);
}

TEST(PathShape, JoinTakesRelativeValuesBelowTheBase)
{
    // A single leading backslash still means below the base, while a drive, a share or a leading
    // slash replaces the base. An empty value gives the base itself, an empty base becomes ".",
    // and a slash at the end of the base is not doubled.
    struct Case {
        const char* base;
        const char* win;
        const char* joined;
    } cases[] = {
        {"/home/u/Documents/ZEV/Norvale", "\\Data\\MAINDATA.MDB",
         "/home/u/Documents/ZEV/Norvale/Data/MAINDATA.MDB"},
        {"/home/u/Documents/ZEV/Norvale/", "Data\\x", "/home/u/Documents/ZEV/Norvale/Data/x"},
        {"/prog", "config\\UN\\main_UN.cap", "/prog/config/UN/main_UN.cap"},
        {"/prog", "C:\\x", "/x"},
        {"/prog", "\\\\srv\\x", "//srv/x"},
        {"/prog", "/abs", "/abs"},
        {"/prog", "", "/prog"},
        {"/", "\\x", "/x"},
        {"", "x", "./x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::Join(c.base, c.win), c.joined) << c.base << " + " << c.win;
}

class PathDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The names mix upper and lower case so that the spellings asked for below miss an exact
        // match and need the lookup.
        fs::create_directories(m_dir + "/Config/UN");
        fs::create_directories(m_dir + "/Data");
        std::ofstream(m_dir + "/Config/VRKPC.ini") << "x";
        std::ofstream(m_dir + "/Data/MainDATA.mdb") << "x";
    }
    // An empty value removes the override, so the next test sees the real program folder again.
    void TearDown() override { plat::SetProgramFolder({}); }
    nvtest::TempFolder m_temp{"path"};
    // Must stay below m_temp, as members are initialised in the order they are declared.
    const std::string m_dir = m_temp.Path();
};

TEST_F(PathDisk, ResolvesExistingComponentsWithoutRegardToCase)
{
    struct Case {
        std::string asked;
        std::string found;
    } cases[] = {
        {m_dir + "/config/VrkPC.ini", m_dir + "/Config/VRKPC.ini"},
        {m_dir + "/CONFIG/un", m_dir + "/Config/UN"},
        {m_dir + "/data/MAINDATA.MDB", m_dir + "/Data/MainDATA.mdb"},
        // A new file keeps the spelling it was given; existing folders above it are resolved.
        {m_dir + "/data/NewFile.TXT", m_dir + "/Data/NewFile.TXT"},
        {m_dir + "/NoSuch/config/x", m_dir + "/NoSuch/config/x"},
        {m_dir + "/Config/./un/../VRKpc.INI", m_dir + "/Config/./UN/../VRKPC.ini"},
        {m_dir + "/config/", m_dir + "/Config/"},
    };
    // Components are matched one after the other, and one without a match keeps its spelling:
    // below the missing NoSuch, "config" is not turned into "Config". "." and ".." stay in the
    // result, as does a slash at the end.
    for (const auto& c : cases)
        EXPECT_EQ(plat::ResolveCase(c.asked), c.found) << c.asked;
    // Resolve joins first and then corrects the case, so a leading backslash is again taken below
    // the base.
    EXPECT_EQ(plat::Resolve(m_dir, "\\DATA\\maindata.MDB"), m_dir + "/Data/MainDATA.mdb");
    EXPECT_EQ(plat::Resolve(m_dir, "Config\\vrkpc.ini"), m_dir + "/Config/VRKPC.ini");

    EXPECT_TRUE(plat::FileExists(m_dir + "/CONFIG/vrkpc.INI"));
    // The lookup succeeds here, but what it finds is a folder; FileExists and DirectoryExists each
    // accept only their own kind.
    EXPECT_FALSE(plat::FileExists(m_dir + "/config"));
    EXPECT_TRUE(plat::DirectoryExists(m_dir + "/config/un"));
    EXPECT_FALSE(plat::DirectoryExists(m_dir + "/data/maindata.mdb"));
    EXPECT_FALSE(plat::FileExists(m_dir + "/data/none"));
}

TEST_F(PathDisk, AnExactSpellingWinsAndTheChoiceIsStable)
{
    // Both files can exist side by side only where the file system tells the two spellings apart.
    std::ofstream(m_dir + "/Data/abc") << "1";
    std::ofstream(m_dir + "/Data/ABC") << "2";
    EXPECT_EQ(plat::ResolveCase(m_dir + "/Data/abc"), m_dir + "/Data/abc");
    EXPECT_EQ(plat::ResolveCase(m_dir + "/Data/ABC"), m_dir + "/Data/ABC");
    // Neither file matches "Abc" exactly. Capitals sort before small letters, so ABC is taken,
    // whatever order the folder lists them in.
    EXPECT_EQ(plat::ResolveCase(m_dir + "/Data/Abc"), m_dir + "/Data/ABC"); // sorted first
}

TEST_F(PathDisk, CreateDirectoriesUsesExistingSpellings)
{
    // "config/un" leads to the existing Config/UN, and only New/Deeper is created. Without that
    // step a second "config" would appear beside "Config", which the check after next rules out.
    EXPECT_TRUE(plat::CreateDirectories(m_dir + "/config/un/New/Deeper"));
    EXPECT_TRUE(fs::is_directory(m_dir + "/Config/UN/New/Deeper"));
    EXPECT_FALSE(fs::exists(m_dir + "/config"));
    // A folder that is already there counts as success; a file in the middle of the path, as in
    // the next check, does not.
    EXPECT_TRUE(plat::CreateDirectories(m_dir + "/Config"));
    EXPECT_FALSE(plat::CreateDirectories(m_dir + "/Config/VRKPC.ini/sub"));
}

TEST_F(PathDisk, ProgramAndDocumentFolders)
{
    // Read before any override, this is the folder of the running test program, which the /proc
    // link confirms. It is kept to compare with after the override is removed.
    std::string exeFolder = plat::ProgramFolder();
    EXPECT_TRUE(
        fs::exists(exeFolder + "/" + fs::path(fs::read_symlink("/proc/self/exe")).filename().string()));
    // The slash at the end is dropped, so callers can append "/name" to the result.
    plat::SetProgramFolder(m_dir + "/prog/");
    EXPECT_EQ(plat::ProgramFolder(), m_dir + "/prog");
    plat::SetProgramFolder({});
    EXPECT_EQ(plat::ProgramFolder(), exeFolder);

    plat::SetProgramFolder(m_dir);
    {
        // Both variables last only to the closing brace, so the fallbacks can be tested after it.
        nvtest::ScopedEnv documents("NORVALE_DOCUMENTS", m_dir + "/docs/");
        nvtest::ScopedEnv common("NORVALE_COMMON_DOCUMENTS", m_dir + "/common");
        EXPECT_EQ(plat::DocumentsRoot(), m_dir + "/docs");
        EXPECT_EQ(plat::CommonDocumentsRoot(), m_dir + "/common");
    }
    nvtest::ScopedEnv noCommon("NORVALE_COMMON_DOCUMENTS", std::nullopt);
    // Without its variable the common folder lies below the program folder, which was set to m_dir
    // above.
    EXPECT_EQ(plat::CommonDocumentsRoot(), m_dir + "/AllUserDocumentFiles");

    // Without the override: the XDG documents folder, from the environment or user-dirs.dirs.
    nvtest::ScopedEnv noDocuments("NORVALE_DOCUMENTS", std::nullopt);
    // HOME and the config folder point into the temp tree, so the settings of whoever runs the
    // tests cannot change the result.
    nvtest::ScopedEnv home("HOME", m_dir);
    nvtest::ScopedEnv configHome("XDG_CONFIG_HOME", m_dir + "/cfg");
    nvtest::ScopedEnv noXdgDocuments("XDG_DOCUMENTS_DIR", std::nullopt);
    // With neither a variable nor a user-dirs.dirs file, the result is Documents below HOME.
    EXPECT_EQ(plat::DocumentsRoot(), m_dir + "/Documents");
    fs::create_directories(m_dir + "/cfg");
    std::ofstream(m_dir + "/cfg/user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                    "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    // The file is read again on each call, so the new entry counts at once, with $HOME replaced by
    // its value.
    EXPECT_EQ(plat::DocumentsRoot(), m_dir + "/Dokumente");
    // Opening the stream empties the file, so this is now its only line. An entry that is just
    // HOME counts as none, and the result falls back to Documents.
    std::ofstream(m_dir + "/cfg/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/\"\n"; // switched off
    EXPECT_EQ(plat::DocumentsRoot(), m_dir + "/Documents");
    // The environment variable wins over user-dirs.dirs, which still exists at this point.
    nvtest::ScopedEnv xdgDocuments("XDG_DOCUMENTS_DIR", m_dir + "/xdg");
    EXPECT_EQ(plat::DocumentsRoot(), m_dir + "/xdg");
}

} // namespace
