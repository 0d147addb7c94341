// The configuration sync from the all-users template: the decision table, numeric versions, and
// a copy that never overwrites the user's databases.
#include "main/app/ConfigSync.h"

#include "platform/DateTime.h"
#include "tests/main/ShellFixture.h"
#include "tests/support/FaultLoop.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ConfigSyncVersions, CompareByNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"1.0.9", "1.0.10", -1}, {"1.0.10", "1.0.9", 1}, {"1.0.0", "1.0.0", 0}, {"1.0", "1.0.0", 0},
        {"2", "1.9.9", 1},       {"", "1.0.0", -1},      {"1.0.0", "", 1},      {"", "", 0},
        {" 1.2 ", "1.2", 0},     {"1.0.a", "1.0.b", -1}, {"10.0", "9.99", 1},   {"1.0.0.1", "1.0.0", 1},
    };
    for (const Case& c : cases) {
        const int r = CConfigSync::CompareVersions(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

class ConfigSyncTest : public ShellTest {
protected:
    std::string Tpl(const std::string& rel, const std::string& text)
    {
        return WriteProg("AllUserDocumentFiles/ZEV/Norvale/" + rel, text);
    }
};

TEST_F(ConfigSyncTest, DecisionTable)
{
    struct Case {
        const char* name;
        const char* user; // user VrkPC.ini (nullptr: missing)
        const char* tplPc;
        const char* tplVer; // template MVVER.ini (nullptr: missing)
        CConfigSync::Reason reason;
    };
    using R = CConfigSync::Reason;
    const Case cases[] = {
        {"no user settings", nullptr, "[STARTUP]\nCOUNTRY=UN\n", "[LASTUPDATE]\nVER=1.0.0\n",
         R::NoUserSettings},
        {"no template version", "[STARTUP]\nCOUNTRY=UN\n", "[STARTUP]\nCOUNTRY=UN\n", nullptr,
         R::NoTemplateVersion},
        {"same", "[STARTUP]\nCOUNTRY=UN\n[LASTUPDATE]\nVER=1.0.0\n", "[STARTUP]\nCOUNTRY=UN\n",
         "[LASTUPDATE]\nVER=1.0.0\n", R::None},
        {"newer template", "[STARTUP]\nCOUNTRY=UN\n[LASTUPDATE]\nVER=1.0.9\n", "[STARTUP]\nCOUNTRY=UN\n",
         "[LASTUPDATE]\nVER=1.0.10\n", R::NewerTemplate},
        {"1.0.9 is older than the user's 1.0.10", "[STARTUP]\nCOUNTRY=UN\n[LASTUPDATE]\nVER=1.0.10\n",
         "[STARTUP]\nCOUNTRY=UN\n", "[LASTUPDATE]\nVER=1.0.9\n", R::None},
        {"user without version", "[STARTUP]\nCOUNTRY=UN\n", "[STARTUP]\nCOUNTRY=UN\n",
         "[LASTUPDATE]\nVER=1.0.0\n", R::NewerTemplate},
        {"other country", "[STARTUP]\nCOUNTRY=UN\n[LASTUPDATE]\nVER=1.0.0\n", "[STARTUP]\nCOUNTRY=TR\n",
         "[LASTUPDATE]\nVER=1.0.0\n", R::OtherCountry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_docs + "/ZEV/Norvale/Config");
        std::filesystem::remove_all(m_prog + "/AllUserDocumentFiles");
        if (c.user)
            WriteDoc("ZEV/Norvale/Config/VrkPC.ini", c.user);
        Tpl("Config/VrkPC.ini", c.tplPc);
        if (c.tplVer)
            Tpl("Config/MVVER.ini", c.tplVer);
        plat::Ini::ClearCache();
        EXPECT_EQ(CConfigSync::CopyNeeded(m_docs + "/ZEV/Norvale/Config",
                                          m_prog + "/AllUserDocumentFiles/ZEV/Norvale/Config"),
                  c.reason);
    }
}

TEST_F(ConfigSyncTest, CopyReplacesSettingsButNeverTheUsersDatabases)
{
    Tpl("Config/VrkPC.ini", "[STARTUP]\nCOUNTRY=TR\n");
    Tpl("Config/MVVER.ini", "[LASTUPDATE]\nVER=1.0.1\n");
    Tpl("Data/MAINDATA.MDB", "template main");
    Tpl("Data/REPORT.mdb", "template report");
    Tpl("Data/Logo.bmp", "template logo");
    WriteDoc("ZEV/Norvale/Config/VRKPC.ini", "[STARTUP]\nCOUNTRY=UN\n[LASTUPDATE]\nVER=1.0.0\n");
    WriteDoc("ZEV/Norvale/Data/MAINDATA.MDB", "the shop's items");
    WriteDoc("ZEV/Norvale/Data/Logo.bmp", "the shop's logo");

    EXPECT_EQ(CConfigSync::SyncUserConfig(m_prog, m_docs), CConfigSync::Reason::NewerTemplate);
    // The settings file keeps the user's spelling and takes the template's contents.
    EXPECT_EQ(Read(m_docs + "/ZEV/Norvale/Config/VRKPC.ini"), "[STARTUP]\nCOUNTRY=TR\n");
    EXPECT_FALSE(std::filesystem::exists(m_docs + "/ZEV/Norvale/Config/VrkPC.ini.nvcopy"));
    EXPECT_EQ(Read(m_docs + "/ZEV/Norvale/Config/MVVER.ini"), "[LASTUPDATE]\nVER=1.0.1\n");
    EXPECT_EQ(Read(m_docs + "/ZEV/Norvale/Data/MAINDATA.MDB"), "the shop's items");
    EXPECT_EQ(Read(m_docs + "/ZEV/Norvale/Data/Logo.bmp"), "the shop's logo");
    // Missing databases are added.
    EXPECT_EQ(Read(m_docs + "/ZEV/Norvale/Data/REPORT.mdb"), "template report");

    // Nothing to do the second time round... after the version is saved at close.
    plat::Ini::WriteString(m_docs + "/ZEV/Norvale/Config/VRKPC.ini", "LASTUPDATE", "VER", "1.0.1");
    EXPECT_EQ(CConfigSync::SyncUserConfig(m_prog, m_docs), CConfigSync::Reason::None);
}

// The copy with each sync failing in turn (the backup of the user's file, the copied file before
// its rename, its folder after): a backup or a file that cannot be synced keeps the old file; each
// failure makes the copy not whole.
TEST_F(ConfigSyncTest, ASyncFailingInTurnKeepsTheOldFileOrSaysSo)
{
    const std::string dest = m_docs + "/ZEV/Norvale/Config/VrkPC.ini";
    for (long nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE(nth);
        Tpl("Config/VrkPC.ini", "[STARTUP]\nCOUNTRY=TR\n");
        WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nCOUNTRY=TR\n;old\n");
        bool ok = false;
        {
            nvtest::ScopedFault fault(plat::kFaultFileSync, nth);
            CConfigSync::CopyTemplate(m_prog + "/AllUserDocumentFiles/ZEV/Norvale", m_docs + "/ZEV/Norvale",
                                      &ok);
        }
        EXPECT_EQ(ok, nth == 4);
        EXPECT_EQ(Read(dest), nth <= 2 ? "[STARTUP]\nCOUNTRY=TR\n;old\n" : "[STARTUP]\nCOUNTRY=TR\n");
        EXPECT_FALSE(std::filesystem::exists(dest + ".nvcopy"));
    }
}

// The first start's copy: the settings file with the FTP password is the user's alone (0600), and
// so are the settings folders made for it (0700); other new files take the template's mode, a
// replaced file keeps its own, and the template itself is not touched.
TEST_F(ConfigSyncTest, TheCopyKeepsPasswordsFromOtherUsers)
{
    const std::string pc =
        Tpl("Config/VrkPC.ini", "[STARTUP]\nCOUNTRY=UN\n[FTPINFO]\nPassword=wirmo735hpd\n");
    const std::string ver = Tpl("Config/MVVER.ini", "[LASTUPDATE]\nVER=1.0.1\n");
    Tpl("VozOROV.ini", "[IPLIST]\n");
    for (const std::string& f : {pc, ver})
        ASSERT_EQ(chmod(f.c_str(), 0644), 0);
    std::filesystem::remove_all(m_docs + "/ZEV");
    auto mode = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
    };
    EXPECT_EQ(CConfigSync::SyncUserConfig(m_prog, m_docs), CConfigSync::Reason::NoUserSettings);
    EXPECT_EQ(mode(m_docs + "/ZEV/Norvale/Config/VrkPC.ini"), 0600u);
    EXPECT_EQ(mode(m_docs + "/ZEV/Norvale/Config/MVVER.ini"), 0644u);
    for (const char* folder : {"/ZEV", "/ZEV/Norvale", "/ZEV/Norvale/Config"})
        EXPECT_EQ(mode(m_docs + folder), 0700u) << folder;
    EXPECT_EQ(mode(pc), 0644u) << "the template stays readable for every user's first start";

    // A replaced file keeps the mode its user gave it.
    const std::string own = m_docs + "/ZEV/Norvale/VozOROV.ini";
    ASSERT_EQ(chmod(own.c_str(), 0640), 0);
    ASSERT_EQ(chmod((m_docs + "/ZEV/Norvale/Config/VrkPC.ini").c_str(), 0640), 0);
    WriteDoc("ZEV/Norvale/VozOROV.ini", "[IPLIST]\n1=127.0.0.1\n");
    Tpl("Config/MVVER.ini", "[LASTUPDATE]\nVER=1.0.2\n");
    plat::Ini::ClearCache();
    EXPECT_EQ(CConfigSync::SyncUserConfig(m_prog, m_docs), CConfigSync::Reason::NewerTemplate);
    EXPECT_EQ(Read(own), "[IPLIST]\n");
    EXPECT_EQ(mode(own), 0640u);
    EXPECT_EQ(mode(m_docs + "/ZEV/Norvale/Config/VrkPC.ini"), 0640u);
}

TEST(ConfigSyncProtected, DatabasesAndDataFolder)
{
    EXPECT_TRUE(CConfigSync::IsProtectedFile("Norvale/Data/MAINDATA.MDB"));
    EXPECT_TRUE(CConfigSync::IsProtectedFile("Norvale/data/anything.txt"));
    EXPECT_TRUE(CConfigSync::IsProtectedFile("Norvale/Other/x.mdb"));
    EXPECT_FALSE(CConfigSync::IsProtectedFile("Norvale/Config/VrkPC.ini"));
    EXPECT_FALSE(CConfigSync::IsProtectedFile("Norvale/Config/Data"));
}

} // namespace

namespace {

// Whatever the reason for the copy, a user's file that the template replaces with other content is
// kept beside it as a dated backup, and the user is told where; identical and new files have none.
TEST_F(ConfigSyncTest, ReplacedFilesThatDifferAreKeptAsDatedBackups)
{
    plat::FakeClock clock(plat::DateTime(2026, 12, 13, 6, 45, 7));
    Tpl("Config/VrkPC.ini", "[STARTUP]\nCOUNTRY=UN\n");
    Tpl("Config/MVVER.ini", "[LASTUPDATE]\nVER=1.0.0\n");
    Tpl("Config/VrkIP.ini", "[COMMUNICATION]\nNetwork Type=1\n");
    Tpl("VozOROV.ini", "[IPLIST]\n");
    const std::string users = "[STARTUP]\nCOUNTRY=CN\n[LASTUPDATE]\nVER=1.0.0\n[USE_SCALE]\nPX300=1\n";
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", users);
    WriteDoc("ZEV/Norvale/Config/VrkIP.ini", "[COMMUNICATION]\nNetwork Type=1\n");
    WriteDoc("ZEV/Norvale/VozOROV.ini", "[IPLIST]\n1=127.0.0.1\n");
    plat::Ini::ClearCache();

    EXPECT_EQ(CConfigSync::SyncUserConfig(m_prog, m_docs), CConfigSync::Reason::OtherCountry);
    const std::string config = m_docs + "/ZEV/Norvale/Config/";
    EXPECT_EQ(Read(config + "VrkPC.ini"), "[STARTUP]\nCOUNTRY=UN\n");
    EXPECT_EQ(Read(config + "VrkPC.ini.20261213-064507.bak"), users);
    EXPECT_EQ(Read(m_docs + "/ZEV/Norvale/VozOROV.ini.20261213-064507.bak"), "[IPLIST]\n1=127.0.0.1\n");
    EXPECT_FALSE(std::filesystem::exists(config + "VrkIP.ini.20261213-064507.bak")) << "same content";
    EXPECT_FALSE(std::filesystem::exists(config + "MVVER.ini.20261213-064507.bak")) << "a new file";
    const auto texts = m_ui.MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(config + "VrkPC.ini.20261213-064507.bak"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("VozOROV.ini.20261213-064507.bak"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("country"), std::string::npos) << texts[0];

    // Again within the same second (the user set CN once more): a second backup, the first kept.
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", users);
    plat::Ini::ClearCache();
    EXPECT_EQ(CConfigSync::SyncUserConfig(m_prog, m_docs), CConfigSync::Reason::OtherCountry);
    EXPECT_EQ(Read(config + "VrkPC.ini.20261213-064507.bak"), users);
    EXPECT_EQ(Read(config + "VrkPC.ini.20261213-064507-2.bak"), users);
    EXPECT_EQ(m_ui.MessageTexts().size(), 2u);

    // A copy that replaces nothing with other content says nothing (the user's VrkPC.ini has no
    // version yet, so the template counts as newer).
    plat::Ini::ClearCache();
    EXPECT_EQ(CConfigSync::SyncUserConfig(m_prog, m_docs), CConfigSync::Reason::NewerTemplate);
    EXPECT_EQ(m_ui.MessageTexts().size(), 2u) << "every file was already the template's";
}

// Another user holds a lock on the template's VrkPC.ini for as long as he likes, or the template
// cannot be read at all: the user's settings are never replaced for it. A locked file that does not
// change is read; one that cannot be read is named at the start and nothing is copied.
TEST_F(ConfigSyncTest, ATemplateThatIsLockedOrUnreadableNeverReplacesTheSettings)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    const std::string tplPc = Tpl("Config/VrkPC.ini", "[STARTUP]\nCOUNTRY=UN\n[FTP]\nPassword=shipped\n");
    Tpl("Config/MVVER.ini", "[LASTUPDATE]\nVER=1.0.0\n");
    const std::string users = "[STARTUP]\nCOUNTRY=UN\n[LASTUPDATE]\nVER=1.0.0\n[FTP]\nPassword=mine\n";
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", users);
    for (std::string folder = tplPc; folder.size() > m_dir.Path().size();) {
        folder = std::filesystem::path(folder).parent_path().string();
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    }
    ASSERT_EQ(chmod(tplPc.c_str(), 0644), 0);

    // Locked by another user: read all the same, nothing differs, nothing is copied.
    int ready[2], stop[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stop), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        close(stop[1]);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int fd = open(tplPc.c_str(), O_RDONLY);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(3);
        char c = 'r';
        (void)!write(ready[1], &c, 1);
        while (read(stop[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(stop[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    plat::Ini::ClearCache();
    EXPECT_EQ(CConfigSync::SyncUserConfig(m_prog, m_docs), CConfigSync::Reason::None);
    close(stop[1]);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(Read(Pc()), users);
    EXPECT_TRUE(m_ui.MessageTexts().empty());

    // Not readable by this user at all (another user's file, 0600): named, nothing copied.
    ASSERT_EQ(chmod(tplPc.c_str(), 0600), 0);
    const std::string docs = m_docs;
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_docs))
        ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(m_docs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(m_dir.Path().c_str(), 0755), 0);
    const pid_t user = fork();
    if (user == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        plat::Ini::ClearCache();
        if (CConfigSync::SyncUserConfig(m_prog, m_docs) != CConfigSync::Reason::NotRead)
            _exit(3);
        if (Read(Pc()) != users)
            _exit(4);
        const auto texts = m_ui.MessageTexts();
        if (texts.size() != 1 || texts[0].find(tplPc) == std::string::npos ||
            texts[0].find("could not be read") == std::string::npos)
            _exit(5);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(user, &status, 0), user);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no second user, 3: not told apart, 4: replaced, 5: not said";
}

} // namespace
