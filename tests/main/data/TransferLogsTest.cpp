// The transfer logs with the shipped definition set: daily file names, header lines into a new
// file only, data lines with the put-file line of a report, the folder made with its parents, and
// a log that cannot be written: its lines are dropped, the caller goes on, the user is told once.
#include "main/data/TransferLogs.h"
#include "common/scheduler/SchedulerInfo.h"
#include "platform/FakeUi.h"
#include "platform/FaultPoint.h"
#include "platform/Ini.h"
#include "tests/main/data/DataTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace datatest;

namespace {

const std::string kHeader =
    "# Transmit log 2024-05-06\r\n"
    "# date time,program,number1,number2,step,action,status,scale,value,line,message\r\n";

class TransferLogs : public ::testing::Test {
protected:
    // Scheduler.cfg of the copied program folder with these [ENVIRONMENT] values.
    void Init(const std::string& folderLog, const std::string& transmit = "Trans.log",
              const std::string& command = "Command.log", const std::string& network = "Network.log")
    {
        const std::string cfg = (m_folders.Program() / "config" / "Scheduler.cfg").string();
        ASSERT_TRUE(plat::Ini::WriteString(cfg, "ENVIRONMENT", "FOLDER_LOG", folderLog));
        ASSERT_TRUE(plat::Ini::WriteString(cfg, "ENVIRONMENT", "FILE_LOG_TRANSMIT", transmit));
        ASSERT_TRUE(plat::Ini::WriteString(cfg, "ENVIRONMENT", "FILE_LOG_COMMAND", command));
        ASSERT_TRUE(plat::Ini::WriteString(cfg, "ENVIRONMENT", "FILE_LOG_NETWORK", network));
        m_engine.SetWorkDirectory(m_folders.Program().string());
        ASSERT_GT(m_engine.Initialize(""), 0);
    }

    Folders m_folders;
    plat::FakeClock m_clock{plat::DateTime(2024, 5, 6, 7, 8, 9)};
    plat::ScopedFakeUi m_ui;
    CSchedulerInfo m_engine;
};

TEST_F(TransferLogs, DailyNamesBelowTheProgramFolderWithTheirHeaders)
{
    Init("Log\\Daily"); // relative: below the program folder, two levels made
    EXPECT_EQ(m_engine.GetLogFilePath(13),
              (m_folders.Program() / "Log" / "Daily" / "Trans-240506.log").string());
    CTransferLogs logs(m_engine);
    EXPECT_TRUE(logs.OpenLogs("", 0));
    for (int k : {12, 13, 14})
        EXPECT_TRUE(logs.IsOpen(k)) << k;
    EXPECT_EQ(logs.LogDate(), plat::DateTime(2024, 5, 6, 7, 8, 9));
    logs.WriteLog(13, 1, 2, 241105, 202103, 211012, "", 0, -1, 0, 0, "/data/Down_1.dat");
    logs.CloseLogs(0);
    const fs::path daily = m_folders.Program() / "Log" / "Daily";
    EXPECT_EQ(ReadFile(daily / "Trans-240506.log"),
              kHeader +
                  "2024-05-06 "
                  "07:08:09,\"Norvale\",1,2,241105,202103,211012,\"\",0,-1,\"/data/Down_1.dat\",\"\"\r\n");
    EXPECT_EQ(ReadFile(daily / "Command-240506.log"),
              "# Command log 2024-05-06\r\n"
              "# date time,program,number1,number2,step,action,status,scale,value,line,message\r\n");
    EXPECT_TRUE(fs::exists(daily / "Network-240506.log"));

    // The same day again: appended, no second header.
    EXPECT_TRUE(logs.OpenLogs("", 13));
    logs.WriteLog(13, 0, 0, 599104, 238006, 211005, "10.0.0.5", 3, 0, 0, 0, "done");
    logs.CloseLogs(13);
    EXPECT_EQ(
        ReadFile(daily / "Trans-240506.log"),
        kHeader +
            "2024-05-06 07:08:09,\"Norvale\",1,2,241105,202103,211012,\"\",0,-1,\"/data/Down_1.dat\",\"\"\r\n"
            "2024-05-06 07:08:09,\"Norvale\",0,0,599104,238006,211005,\"10.0.0.5\",3,0,\"done\",\"\"\r\n");

    // The next day: a new file with its header.
    m_clock.Set(plat::DateTime(2024, 5, 7, 0, 0, 1));
    logs.OpenLogs("", 13);
    logs.CloseLogs(0);
    EXPECT_EQ(ReadFile(daily / "Trans-240507.log"), "# Transmit log 2024-05-07\r\n"
                                                    "# date time,program,number1,number2,step,action,status,"
                                                    "scale,value,line,message\r\n");
    EXPECT_TRUE(m_ui.Prompts().empty());
}

TEST_F(TransferLogs, AReportCarriesItsPutFileLine)
{
    Init(m_folders.Root().string() + "/logs"); // an absolute folder stays as it is
    m_engine.GetData(0).m_lines = {"HD,2024-05-06,\"x\";", "SC,1;", "a,\"b\",c"};
    CTransferLogs logs(m_engine);
    ASSERT_TRUE(logs.OpenLogs("", 13));
    EXPECT_EQ(logs.OpenPath(13), (m_folders.Root() / "logs" / "Trans-240506.log").string());
    logs.WriteLog(13, 0, 0, 599104, 238007, 211001, "10.0.0.5", 1, 3, 0, 0, "");
    logs.WriteLog(13, 0, 0, 599104, 238007, 211001, "10.0.0.5", 2, 0, 0, 0, ""); // line 0: nothing
    logs.WriteLog(13, 0, 0, 599104, 238007, 211001, "10.0.0.5", 2, 4, 0, 0, ""); // beyond the buffer: nothing
    logs.WriteLog(13, 0, 0, 599104, 238006, 211002, "10.0.0.5", 2, 4, 0, 0,
                  "x");                                                        // not 238007: written, empty
    logs.WriteLog(12, 0, 0, 599104, 238006, 211002, "", 0, 0, 0, 0, "closed"); // command log closed: dropped
    logs.CloseLogs(0);
    EXPECT_EQ(ReadFile(m_folders.Root() / "logs" / "Trans-240506.log"),
              kHeader +
                  "2024-05-06 "
                  "07:08:09,\"Norvale\",0,0,599104,238007,211001,\"10.0.0.5\",1,3,\"\",\"a,\\\"b\\\",c\"\r\n"
                  "2024-05-06 07:08:09,\"Norvale\",0,0,599104,238006,211002,\"10.0.0.5\",2,4,\"x\",\"\"\r\n");
    EXPECT_FALSE(fs::exists(m_folders.Root() / "logs" / "Command-240506.log"));
}

TEST_F(TransferLogs, ClosedByKindAndSwitchedOffByAnEmptyName)
{
    Init("Log", "Trans.log", "", "Network.log");
    CTransferLogs logs(m_engine);
    EXPECT_TRUE(logs.OpenLogs("", 0)) << "the last log handled (network) is open";
    EXPECT_FALSE(logs.IsOpen(12)) << "an empty file name switches the log off";
    EXPECT_TRUE(logs.IsOpen(13));
    EXPECT_TRUE(logs.IsOpen(14));
    logs.CloseLogs(13);
    EXPECT_FALSE(logs.IsOpen(13));
    EXPECT_TRUE(logs.IsOpen(14));
    EXPECT_FALSE(logs.OpenLogs("", 12));
    logs.CloseLogs(0);
    EXPECT_FALSE(logs.IsOpen(14));
    EXPECT_TRUE(m_ui.Prompts().empty()) << "a log switched off is no error";
}

TEST_F(TransferLogs, AnUnwritableFolderDropsTheLinesAndSaysSoOncePerRun)
{
    WriteFile(m_folders.Root() / "blocked", "a file where the log folder should be");
    Init((m_folders.Root() / "blocked" / "Log").string());
    CTransferLogs logs(m_engine);
    EXPECT_FALSE(logs.OpenLogs("", 0));
    for (int k : {12, 13, 14})
        EXPECT_FALSE(logs.IsOpen(k));
    logs.WriteLog(13, 0, 0, 599104, 238006, 211005, "10.0.0.5", 1, 0, 0, 0, ""); // dropped, no throw
    ASSERT_EQ(m_ui.MessageTexts().size(), 1u) << "one message for the three logs";
    EXPECT_NE(m_ui.MessageTexts()[0].find("blocked/Log/Command-240506.log"), std::string::npos)
        << m_ui.MessageTexts()[0];
    EXPECT_EQ(m_ui.Prompts()[0].type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    logs.OpenLogs("", 0); // the next run says it again
    EXPECT_EQ(m_ui.MessageTexts().size(), 2u);
}

TEST_F(TransferLogs, AFailingWriteClosesTheLogAndSaysSoOnce)
{
    Init("Log");
    CTransferLogs logs(m_engine);
    // A log that opens, but whose header lines the disk refuses (full, gone).
    const std::string path = (m_folders.Root() / "full.log").string();
    plat::ArmFaultPoint(plat::kFaultFileWrite, 1, true);
    EXPECT_FALSE(logs.OpenLogs(path, 13));
    EXPECT_GT(plat::FaultPointFailures(), 0);
    EXPECT_FALSE(logs.IsOpen(13)) << "the log is given up";
    logs.WriteLog(13, 0, 0, 599104, 238006, 211005, "", 1, 0, 0, 0, "");
    logs.WriteLog(13, 0, 0, 599104, 238006, 211005, "", 2, 0, 0, 0, "");
    plat::DisarmFaultPoint();
    ASSERT_EQ(m_ui.MessageTexts().size(), 1u);
    EXPECT_NE(m_ui.MessageTexts()[0].find(path), std::string::npos);
}

// A log folder others may write to: a link, a FIFO or a log open to all at the day's name is not
// written into (said once); a scale's or a server's text with line breaks is escaped, so it never
// begins a line of its own.
TEST_F(TransferLogs, OnlyRegularLogsOfTheUsersAreWrittenAndOutsideTextsAreEscaped)
{
    const fs::path logs = m_folders.Root() / "logs";
    const fs::path trans = logs / "Trans-240506.log";
    const fs::path victim = m_folders.Root() / "bashrc";
    WriteFile(victim, "# mine\n");
    struct Case {
        const char* name;
        std::function<void()> plant;
        bool written;
    };
    const std::vector<Case> cases = {
        {"no log yet", [] {}, true},
        {"a link", [&] { fs::create_symlink(victim, trans); }, false},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(trans.c_str(), 0666), 0); }, false},
        {"a log open to all",
         [&] {
             WriteFile(trans, "");
             fs::permissions(trans, fs::perms::all);
         },
         false},
    };
    Init(logs.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(logs);
        fs::create_directories(logs);
        c.plant();
        const std::size_t said = m_ui.MessageTexts().size();
        CTransferLogs log(m_engine);
        EXPECT_EQ(log.OpenLogs("", 13), c.written);
        log.WriteLog(13, 0, 0, 599104, 238006, 211002, "10.0.0.5\r\n2024-05-06 forged", 2, 4, 0, 0,
                     "scale says\nforged line");
        log.CloseLogs(0);
        EXPECT_EQ(m_ui.MessageTexts().size(), said + (c.written ? 0 : 1));
        EXPECT_EQ(ReadFile(victim), "# mine\n");
        if (!c.written) {
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(trans)) && fs::file_size(trans) > 0);
            continue;
        }
        EXPECT_EQ(ReadFile(trans), kHeader +
                                       "2024-05-06 07:08:09,\"Norvale\",0,0,599104,238006,211002,"
                                       "\"10.0.0.5\\x0d\\x0a2024-05-06 forged\",2,4,\"scale says\\x0aforged "
                                       "line\",\"\"\r\n");
    }
}

} // namespace
