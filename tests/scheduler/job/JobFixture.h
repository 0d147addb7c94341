#pragma once
// A job engine on a generated definition set in a temporary work folder, with a fake platform:
// a fixed clock, file times by file name, reachability by address, a launcher and a wait that
// only record, a recording status pane and an error log. Tests add the defines, codes, captions and
// properties they need.
#include "common/scheduler/job/JobEngine.h"
#include "platform/Ini.h"
#include "standins/schema/SchemaFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace jobtest {

inline std::string BaseConfig()
{
    return "[ENVIRONMENT]\r\n"
           "VER=2.1\r\n"
           "COUNTRY=UN\r\n"
           "FOLDER_CAPTION=Config\r\n"
           "FOLDER_CONTROL=Config\r\n"
           "FOLDER_STRUCTURE=Config\r\n"
           "FOLDER_CODE=Config\r\n"
           "FOLDER_SCALE=Config\r\n"
           "FOLDER_CONFIG=Config\r\n"
           "FOLDER_LOG=Log\r\n"
           "FILE_PROPERTY=prop.def\r\n"
           "FILE_CODE=code.def\r\n"
           "FILE_SCALE=scale.def\r\n"
           "FILE_LOG_TRANSMIT=trans.log\r\n"
           "FILE_LOG_COMMAND=comm.log\r\n"
           "[PP_ASS_OPTIONFILENAME]\r\n"
           "PP_ITEM_CAPTIONFILE=caption.def\r\n"
           "PP_ITEM_CONTROLFILE=control.def\r\n"
           "PP_ITEM_DEFINEFILE=define.def\r\n"
           "[PP_ASS_PROGRAMSET]\r\n"
           "PP_ITEM_LOCALFILEPATH=Queue\r\n"
           "PP_ITEM_DATADOWNLOADOPTION=0\r\n";
}

// Creates a SQLite file with the statements run on it; returns its connection text.
inline std::string MakeSqliteDb(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";";
}

// The rows of a query on a SQLite file, each row its values joined by "|" (NULL as "<null>").
inline std::vector<std::string> SqliteRows(const std::string& path, const std::string& sql)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (i)
                    row += "|";
                const unsigned char* t = sqlite3_column_text(st, i);
                row += t ? reinterpret_cast<const char*>(t) : "<null>";
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// The settings text with `key` set to `value` in `section` (replaced where it stands, else added
// at the end of the section, which is created when missing).
inline std::string WithKey(std::string config, const std::string& section, const std::string& key,
                           const std::string& value)
{
    const std::string head = "[" + section + "]\r\n";
    std::size_t start = config.find(head);
    if (start == std::string::npos) {
        config += head;
        start = config.size() - head.size();
    }
    start += head.size();
    std::size_t end = config.find("\r\n[", start);
    end = end == std::string::npos ? config.size() : end + 2;
    const std::string line = key + "=";
    for (std::size_t p = start; p < end;) {
        const std::size_t next = config.find("\r\n", p);
        if (config.compare(p, line.size(), line) == 0) {
            config.replace(p, next - p, line + value);
            return config;
        }
        p = next + 2;
    }
    config.insert(end, line + value + "\r\n");
    return config;
}

// The files of a definition set (texts in the record grammar), each after its version record.
struct DefinitionSet {
    std::string config = BaseConfig();
    std::string defines;
    std::string codes;
    std::string captions;
    std::string properties;
};

class RecordingStatus : public ISchedulerStatusSink {
public:
    void SetPaneText(int pane, const std::string& text) override
    {
        texts.push_back(std::to_string(pane) + ":" + text);
    }
    std::vector<std::string> texts;
};

// A status pane that kills its process at its nth text: a job stopped at a known step, as an
// operator's kill -9 or a power cut would stop it.
class KillingStatus : public ISchedulerStatusSink {
public:
    explicit KillingStatus(int nth) : m_left(nth) {}
    void SetPaneText(int, const std::string&) override
    {
        if (--m_left == 0)
            ::raise(SIGKILL);
    }

private:
    int m_left;
};

class JobTest : public ::testing::Test {
protected:
    JobTest() : work(temp.Path("program")) {}

    // Writes the set and initialises the engine on it.
    void Load(const DefinitionSet& set = {})
    {
        temp.Write("program/Config/Scheduler.cfg", set.config);
        temp.Write("program/Config/UN/caption.def",
                   "\"CM\",\"VR\",0,0,0,1,0,\"caption\",\"CM_VR_CAPTION\";\r\n" + set.captions);
        temp.Write("program/Config/UN/control.def",
                   "\"CM\",\"VR\",0,0,0,1,0,\"control\",\"CM_VR_CONTROL\";\r\n");
        temp.Write("program/Config/UN/define.def",
                   "\"CM\",\"VR\",0,0,0,1,0,\"define\",\"CM_VR_DEFINE\";\r\n" + set.defines);
        temp.Write("program/Config/UN/prop.def",
                   "\"CM\",\"VR\",0,0,0,1,0,\"property\",\"CM_VR_PROPERTY\";\r\n" + set.properties);
        temp.Write("program/Config/UN/code.def",
                   "\"CM\",\"VR\",0,0,0,1,0,\"code\",\"CM_VR_CODE\";\r\n" + set.codes);
        temp.Write("program/Config/scale.def", "");
        plat::Ini::ClearCache();
        engine.reset();
        info = std::make_unique<CSchedulerInfo>();
        info->SetWorkDirectory(work);
        ASSERT_EQ(info->Initialize(), 1);
        engine = std::make_unique<CJobEngine>(*info, MakePlatform());
    }

    JobPlatform MakePlatform()
    {
        JobPlatform p = MakeSystemJobPlatform();
        p.now = [this] { return now; };
        p.fileCreationTime = [this](const std::string& path, JobFileTime& t) {
            const std::string name = path.substr(path.rfind('/') + 1);
            const auto found = fileTimes.find(name);
            if (found == fileTimes.end())
                return false;
            t = ToFileTime(found->second);
            return true;
        };
        p.checkIp = [this](int, const std::string& address, std::uint16_t port) {
            checked.push_back(address + ":" + std::to_string(port));
            const auto found = answers.find(address);
            return found == answers.end() ? 0 : found->second;
        };
        p.launch = [this](const std::vector<std::string>& argv, int programFd, std::string& error,
                          std::function<void()> ended) {
            launches.push_back(argv);
            struct stat st {};
            launchedPrograms.push_back(programFd >= 0 && ::fstat(programFd, &st) == 0 ? st.st_ino : 0);
            launchEnded = std::move(ended);
            if (!launchWorks)
                error = "refused by the test";
            return launchWorks;
        };
        p.wait = [this](int ms) { waits.push_back(ms); };
        p.status = &status;
        p.reportError = [this](const std::string& text) { errors.push_back(text); };
        p.columnWidths = &CSchemaFile::VarcharWidths;
        return p;
    }

    // Runs `job` on an engine of its own in a child process that is killed at the job's nth status
    // text. True when the child was killed there (false: the job ended before it).
    bool RunKilledAt(int nthStatus, const std::function<void(CJobEngine&)>& job)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            KillingStatus killer(nthStatus);
            JobPlatform p = MakePlatform();
            p.status = &killer;
            CJobEngine own(*info, p);
            job(own);
            ::_exit(0);
        }
        int wstatus = 0;
        if (child < 0 || ::waitpid(child, &wstatus, 0) != child)
            return false;
        return WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL;
    }

    nvtest::TempFolder temp{"job"};
    std::string work;
    std::unique_ptr<CSchedulerInfo> info;
    std::unique_ptr<CJobEngine> engine;
    plat::DateTime now{2011, 3, 5, 12, 0, 0};
    std::map<std::string, plat::DateTime> fileTimes; // by file name
    std::map<std::string, int> answers;              // CheckIp results by address
    std::vector<std::string> checked;                // CheckIp calls, "address:port"
    std::vector<std::vector<std::string>> launches;  // programs started, as argument vectors
    std::vector<ino_t> launchedPrograms;             // the inode of each open program file started (0: none)
    std::function<void()> launchEnded;               // what the last start is to call at the end
    bool launchWorks = true;                         // whether a start succeeds
    std::vector<int> waits;                          // waits asked for, in ms
    RecordingStatus status;
    std::vector<std::string> errors;
};

} // namespace jobtest
