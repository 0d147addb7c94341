// A user settings folder that cannot be written: the model choice and the database chooser's choice
// cannot be kept. The user is told once per run, by the file and its folder, and nothing is asked
// again and again in the hope that a write will pass.
//
// Each case runs in a child process for which the folder is read-only: the folder and its files lose
// their write permission, and when the tests run as root (who may write anyway) the child gives up
// root for the unprivileged user "nobody".
#include "main/app/DbCheck.h"
#include "main/app/DlgSelectDB.h"
#include "main/app/StartupRules.h"
#include "main/app/VRKmgrApp.h"

#include "tests/main/ShellFixture.h"

#include <sqlite3.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

class UnwritableSettingsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        m_config = m_docs + "/ZEV/Norvale/Config";
        m_other = m_dir.Path() + "/elsewhere/Shop.mdb";
        plat::CreateDirectories(m_dir.Path() + "/elsewhere");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_other.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE PLU_DATA (ID001 INTEGER)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    // Runs `body` in a child process that cannot write the settings folder; returns the texts of the
    // boxes it showed, in order.
    std::vector<std::string> RunReadOnly(const std::function<void()>& body)
    {
        // Everything readable (and folders passable) for the child's user; the settings folder and
        // its files read-only.
        for (const auto& e : fs::recursive_directory_iterator(m_dir.Path()))
            fs::permissions(e.path(),
                            e.is_directory() ? fs::perms::others_read | fs::perms::others_exec |
                                                   fs::perms::group_read | fs::perms::group_exec
                                             : fs::perms::others_read | fs::perms::group_read,
                            fs::perm_options::add);
        fs::permissions(m_dir.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        SetWritable(false);

        int out[2];
        EXPECT_EQ(pipe(out), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(out[0]);
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                                   setresuid(kNobody, kNobody, kNobody) != 0))
                _exit(90);
            plat::Ini::ClearCache();
            m_ui.Clear();
            body();
            std::string texts;
            for (const std::string& t : m_ui.MessageTexts())
                texts += t + '\x1f';
            const bool ok = write(out[1], texts.data(), texts.size()) == static_cast<ssize_t>(texts.size());
            _exit(ok ? 0 : 91);
        }
        close(out[1]);
        std::string texts;
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            texts.append(buffer, static_cast<std::size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        SetWritable(true);
        plat::Ini::ClearCache();

        std::vector<std::string> boxes;
        for (std::size_t start = 0, end; (end = texts.find('\x1f', start)) != std::string::npos;
             start = end + 1)
            boxes.push_back(texts.substr(start, end - start));
        return boxes;
    }

    void SetWritable(bool writable)
    {
        const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        const auto how = writable ? fs::perm_options::add : fs::perm_options::remove;
        for (const auto& e : fs::directory_iterator(m_config))
            fs::permissions(e.path(), writable ? fs::perms::owner_write : write, how);
        fs::permissions(m_config, writable ? fs::perms::owner_write : write, how);
    }

    // The notice, which names the settings file.
    static std::size_t Notices(const std::vector<std::string>& boxes, const std::string& file)
    {
        std::size_t n = 0;
        for (const std::string& b : boxes)
            n += b.find("cannot be saved") != std::string::npos && b.find(file) != std::string::npos;
        return n;
    }

    std::string m_config;
    std::string m_other;
};

TEST_F(UnwritableSettingsTest, TheModelChoiceThatCannotBeSavedIsReportedOnce)
{
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nCOUNTRY=UN\n");
    const auto boxes = RunReadOnly([&] {
        CStartupRules::SelectModelsAtFirstStart(Pc(),
                                                [] { return std::array<int, 9>{0, 0, 0, 0, 0, 1, 0, 0, 0}; });
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Notices(boxes, Pc()), 1u) << boxes[0];
    EXPECT_NE(boxes[0].find(m_config), std::string::npos) << "names the folder";
    EXPECT_EQ(plat::Ini::GetInt(Pc(), "STARTUP", "SELMODEL", 0), 0);
}

TEST_F(UnwritableSettingsTest, TheChooserAsksOnceWhenItsChoiceCannotBeSaved)
{
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[PATH]\nPLU=\\Data\\GONE.MDB\n");
    int chooser = 0;
    const auto boxes = RunReadOnly([&] {
        for (int i = 0; i < 6; ++i)
            m_ui.QueuePath(m_other);
        CDbCheck check(m_settings);
        check.GetHooks().selectDatabase = [&](const std::string& ini) {
            ++chooser;
            CDlgSelectDB dlg(ini);
            return dlg.RunWithoutWindow();
        };
        check.CheckDatabases();
        // The chooser's runs travel back in the boxes' texts.
        plat::Ui().MessageBox("chooser runs " + std::to_string(chooser), "test");
    });
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "chooser runs 1");
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(),
                         "Can not find the main database file. Please select a validated database file."),
              1);
    EXPECT_EQ(Notices(boxes, Pc()), 1u);
    EXPECT_EQ(plat::Ini::GetString(Pc(), "PATH", "PLU", ""), "\\Data\\GONE.MDB");
}

TEST_F(UnwritableSettingsTest, OneNoticeForTheWholeStart)
{
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[PATH]\nPLU=\\Data\\GONE.MDB\n");
    const auto boxes = RunReadOnly([&] {
        m_ui.QueuePath(m_other);
        CVRKmgrApp app(m_settings);
        auto& h = app.GetHooks();
        h.askModels = [] { return std::array<int, 9>{1, 0, 0, 0, 0, 0, 0, 0, 0}; };
        h.checkDatabases = [this] {
            CDbCheck check(m_settings);
            check.GetHooks().selectDatabase = [](const std::string& ini) {
                CDlgSelectDB dlg(ini);
                return dlg.RunWithoutWindow();
            };
            return check.CheckDatabases();
        };
        app.InitInstance();
    });
    EXPECT_EQ(Notices(boxes, Pc()), 1u);
}

} // namespace
