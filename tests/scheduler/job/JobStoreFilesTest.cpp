// The store file exchange against an FTP server (pyftpdlib) on a loopback address: which user
// files are fetched after the names the status file gives, how the status file is written back
// (replaced, never deleted first, so a failed upload keeps the old one; made at a store's first
// exchange; kept in the work folder when the server keeps none), anonymous logins, a server that
// does not answer, folders the server lacks, and every local write failing in turn.
#include "platform/FaultPoint.h"
#include "platform/FtpClient.h"
#include "platform/Ini.h"
#include "standins/scheduler/SchedulerDriver.h"
#include "tests/peers/FtpPeer.h"
#include "tests/peers/HostileFtpPeer.h"
#include "tests/scheduler/job/JobFixture.h"
#include "tests/support/FaultLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

using jobtest::JobTest;

constexpr const char* kServer = "127.0.0.7";

// Property records of the exchange (values set per case), on a page of their own section.
std::string Properties()
{
    std::string out = "\"PP\",\"PA\",351012,0,117002,0,\"PP_PAGE_CONNECTIONS\",351120;\r\n"
                      "\"PP\",\"PA\",351120,0,117020,0,\"PP_ASS_STORESET\",301068,301183,301184;\r\n";
    for (const auto& [id, name] :
         std::vector<std::pair<int, const char*>>{{301068, "PP_ITEM_USERFILEEXTENSION"},
                                                  {301183, "PP_ITEM_STATUSFOLDER"},
                                                  {301184, "PP_ITEM_STATUSFILENAME"}})
        out +=
            "\"PP\",\"PI\"," + std::to_string(id) + ",0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"" + name + "\";\r\n";
    return out;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder (folders with a '/'), leaving out the lock files of the settings writes.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() != ".lock")
            names.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

const char* kOldStatus = "[STORE001]\r\nFILE_COUNT=2\r\nFILE_NAME01=PLU_0305.TXT\r\nFILE_NAME02=\r\n"
                         "ACCESS_DATE=2011-03-01 08:00:00\r\n";

class JobStoreFiles : public JobTest {
protected:
    struct Settings {
        std::string user = "zev";
        std::string password = "wirmo735hpd";
        std::string path = "/userfiles";
        std::string statusFolder = "/status";
        std::string statusName = "STATUS.INI";
        std::string extension = "*.TXT";
        std::vector<std::string> names = {"PLU*", "PRICE"};
        std::string maxFileBytes; // STORE_FILE_MAX_BYTES ("" = not set)
        std::string deadlineMs;   // STORE_TRANSFER_DEADLINE_MS ("" = not set)
    };

    // Loads the engine with these settings; the server is reached through a client on the peer's
    // port (the reachability check is told port 2121, which only it uses).
    void LoadWith(const Settings& s, bool reachable = true)
    {
        std::string config = jobtest::BaseConfig();
        config = jobtest::WithKey(config, "PP_ASS_NETWORKSET", "PP_ITEM_FILESERVERIP", kServer);
        config = jobtest::WithKey(config, "PP_ASS_NETWORKSET", "PP_ITEM_FILESERVERPORT", "2121");
        config = jobtest::WithKey(config, "PP_ASS_NETWORKSET", "PP_ITEM_FILESERVERID", s.user);
        config = jobtest::WithKey(config, "PP_ASS_NETWORKSET", "PP_ITEM_FILESERVERPWD", s.password);
        config = jobtest::WithKey(config, "PP_ASS_NETWORKSET", "PP_ITEM_FILESERVERPATH", s.path);
        if (!s.maxFileBytes.empty())
            config = jobtest::WithKey(config, "PP_ASS_NETWORKSET", "STORE_FILE_MAX_BYTES", s.maxFileBytes);
        if (!s.deadlineMs.empty())
            config =
                jobtest::WithKey(config, "PP_ASS_NETWORKSET", "STORE_TRANSFER_DEADLINE_MS", s.deadlineMs);
        config = jobtest::WithKey(config, "USERFILE", "USERFILE_COUNT", std::to_string(s.names.size()));
        for (std::size_t i = 0; i < s.names.size(); ++i)
            config =
                jobtest::WithKey(config, "USERFILE", "USERFILE00" + std::to_string(i) + "_NAME", s.names[i]);
        config = jobtest::WithKey(config, "PP_ASS_STORESET", "PP_ITEM_USERFILEEXTENSION", s.extension);
        config = jobtest::WithKey(config, "PP_ASS_STORESET", "PP_ITEM_STATUSFOLDER", s.statusFolder);
        config = jobtest::WithKey(config, "PP_ASS_STORESET", "PP_ITEM_STATUSFILENAME", s.statusName);
        jobtest::DefinitionSet set;
        set.config = config;
        set.properties = Properties();
        Load(set);
        ASSERT_TRUE(info->SetPropertyString(0, 0, 301068, s.extension));
        ASSERT_TRUE(info->SetPropertyString(0, 0, 301183, s.statusFolder));
        ASSERT_TRUE(info->SetPropertyString(0, 0, 301184, s.statusName));
        answers.clear();
        if (reachable)
            answers[kServer] = 1;
        engine->Platform().ftp = Clients();
    }

    // FTP clients on the peer's port.
    std::function<std::unique_ptr<plat::FtpClient>()> Clients()
    {
        return [this] {
            ++clients;
            auto c = std::make_unique<plat::FtpClient>();
            c->SetPort(peer.Port());
            c->SetConnectTimeoutMs(10000);
            c->SetResponseTimeoutMs(responseMs);
            return c;
        };
    }

    // sync-store-files through the scheduler driver, as an operator or cron runs it, on the
    // settings LoadWith wrote.
    int RunJob()
    {
        out.str("");
        err.str("");
        JobPlatform p = MakePlatform();
        p.ftp = Clients();
        plat::Ini::ClearCache();
        return scheduler::Run({"--workdir", work, "sync-store-files"}, p, out, err);
    }

    void StartPeer(bool stallStor = false, std::vector<std::string> listExtra = {})
    {
        peer.Stop();
        FtpPeerOptions o;
        o.listExtra = std::move(listExtra);
        o.host = kServer;
        o.root = temp.Path("server");
        o.users = {FtpPeer::DefaultUser(), {"anonymous", "", "anon", ""}};
        o.folders = {"anon"};
        o.stallStor = stallStor;
        ASSERT_TRUE(peer.Start(o)) << peer.Error();
    }

    // The server's tree afresh: the user files, a folder that matches the pattern, the status file.
    void ServerTree(const std::string& status = kOldStatus)
    {
        fs::remove_all(Server(""));
        fs::create_directories(Server("anon"));
        for (const char* name : {"PLU_0304.TXT", "PLU_0305.TXT", "PLU_0306.TXT", "PRICE_01.TXT",
                                 "PRICE_02.TXT", "PLU.TXT", "OTHER.TXT", "PLU_0307.CSV"})
            WriteAll(Server("userfiles/") + name, std::string("content of ") + name);
        fs::create_directories(Server("userfiles/PLU_0399.TXT"));
        fs::create_directories(Server("status"));
        if (!status.empty())
            WriteAll(Server("status/STATUS.INI"), status);
        fs::remove_all(Queue());
        plat::Ini::ClearCache();
    }

    std::string Server(const std::string& rel) const { return temp.Path("server") + "/" + rel; }
    std::string Queue() const { return work + "/Queue"; }
    std::string ServerStatus(const std::string& key) const
    {
        if (!fs::exists(Server("status/STATUS.INI")))
            return "<none>";
        return CSchedulerInfo::GetProfileString(Server("status/STATUS.INI"), "STORE001", key, "<none>");
    }

    FtpPeer peer;
    int clients = 0;
    long responseMs = 10000;
    std::ostringstream out, err;
};

TEST_F(JobStoreFiles, FetchesWhatIsNewAndReplacesTheStatusFile)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    struct Case {
        const char* name;
        std::function<void(Settings&)> settings;
        std::string status; // the server's status file before ("" none)
        std::vector<std::string> queue;
        // The status file on the server after: FILE_COUNT, FILE_NAME01, FILE_NAME02, ACCESS_DATE.
        std::vector<std::string> after;
    };
    const std::string oldDate = "2011-03-01 08:00:00";
    const std::string now = "2011-03-05 12:00:00";
    const std::vector<Case> cases = {
        {"after PLU_0305.TXT only PLU_0306.TXT; an empty name is the definition's",
         [](Settings&) {},
         kOldStatus,
         {"PLU_0306.TXT", "PRICE_01.TXT", "PRICE_02.TXT"},
         {"2", "PLU_0306.TXT", "PRICE_02.TXT", now}},
        {"without a status file every file is taken and the status file is made",
         [](Settings&) {},
         "",
         {"PLU.TXT", "PLU_0304.TXT", "PLU_0305.TXT", "PLU_0306.TXT", "PRICE_01.TXT", "PRICE_02.TXT"},
         {"2", "PLU_0306.TXT", "PRICE_02.TXT", now}},
        {"a status file naming fewer files than defined: the rest take every file",
         [](Settings&) {},
         "[STORE001]\r\nFILE_COUNT=1\r\nFILE_NAME01=PLU_0306.TXT\r\n",
         {"PRICE_01.TXT", "PRICE_02.TXT"},
         {"2", "PLU_0306.TXT", "PRICE_02.TXT", now}},
        {"nothing new: the names stay, the date is renewed",
         [](Settings&) {},
         "[STORE001]\r\nFILE_COUNT=2\r\nFILE_NAME01=PLU_0399.TXT\r\nFILE_NAME02=PRICE_09.TXT\r\n",
         {},
         {"2", "PLU_0399.TXT", "PRICE_09.TXT", now}},
        {"an extension without '*': name.extension",
         [](Settings& s) {
             s.extension = "TXT";
             s.names = {"PLU", "PRICE"};
         },
         "",
         {"PLU.TXT"},
         {"2", "PLU.TXT", "<none>", now}},
        {"no status folder: the files of the files folder, the server's status untouched",
         [](Settings& s) { s.statusFolder = ""; },
         kOldStatus,
         {"PLU.TXT", "PLU_0304.TXT", "PLU_0305.TXT", "PLU_0306.TXT", "PRICE_01.TXT", "PRICE_02.TXT"},
         {"2", "PLU_0305.TXT", "", oldDate}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerTree(c.status);
        Settings s;
        c.settings(s);
        ASSERT_NO_FATAL_FAILURE(LoadWith(s));
        waits.clear();
        checked.clear();
        fs::remove(work + "/StoreFiles.ini");
        errors.clear();
        EXPECT_EQ(engine->SyncStoreFiles(), 1) << ::testing::PrintToString(errors);
        EXPECT_EQ(errors, std::vector<std::string>{});
        EXPECT_EQ(checked, std::vector<std::string>{std::string(kServer) + ":2121"});
        EXPECT_EQ(FilesIn(Queue()), c.queue);
        for (const std::string& name : c.queue)
            if (name != "STATUS.INI") {
                EXPECT_EQ(ReadAll(Queue() + "/" + name), "content of " + name);
            }
        EXPECT_EQ((std::vector<std::string>{ServerStatus("FILE_COUNT"), ServerStatus("FILE_NAME01"),
                                            ServerStatus("FILE_NAME02"), ServerStatus("ACCESS_DATE")}),
                  c.after);
        // Nothing is left beside it, nor of its copy in the work folder.
        EXPECT_FALSE(fs::exists(Server("status/STATUS.INI.new")));
        EXPECT_FALSE(fs::exists(work + "/StoreFiles.server.ini"));
        EXPECT_FALSE(fs::exists(work + "/StoreFiles.server.ini.lock"));
        EXPECT_EQ(waits, std::vector<int>{1000});
    }
}

// The server without a status file is a store's first exchange: an old copy of the status file,
// in the queue or left in the work folder by an exchange cut short, is not read. Every file is
// taken, and the status file the server gets names the newest.
TEST_F(JobStoreFiles, AnOldLocalCopyOfTheStatusFileIsNotRead)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    ServerTree("");
    const std::string stale = "[STORE001]\r\nFILE_COUNT=2\r\nFILE_NAME01=PLU_0399.TXT\r\n"
                              "FILE_NAME02=PRICE_99.TXT\r\n";
    WriteAll(Queue() + "/STATUS.INI", stale);
    WriteAll(work + "/StoreFiles.server.ini", stale);
    ASSERT_NO_FATAL_FAILURE(LoadWith(Settings()));
    EXPECT_EQ(engine->SyncStoreFiles(), 1);
    EXPECT_EQ(FilesIn(Queue()),
              (std::vector<std::string>{"PLU.TXT", "PLU_0304.TXT", "PLU_0305.TXT", "PLU_0306.TXT",
                                        "PRICE_01.TXT", "PRICE_02.TXT", "STATUS.INI"}));
    EXPECT_EQ(ServerStatus("FILE_NAME01"), "PLU_0306.TXT");
    EXPECT_EQ(ServerStatus("FILE_NAME02"), "PRICE_02.TXT");
    EXPECT_FALSE(fs::exists(work + "/StoreFiles.server.ini"));
}

// Anonymous when the password is empty, though a user is set.
TEST_F(JobStoreFiles, AnAnonymousLoginSeesItsOwnFolder)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    ServerTree();
    WriteAll(Server("anon/userfiles/PLU_9.TXT"), "anonymous file");
    WriteAll(Server("anon/status/STATUS.INI"), kOldStatus);
    Settings s;
    s.password = "";
    ASSERT_NO_FATAL_FAILURE(LoadWith(s));
    EXPECT_EQ(engine->SyncStoreFiles(), 1) << ::testing::PrintToString(errors);
    EXPECT_EQ(FilesIn(Queue()), std::vector<std::string>{"PLU_9.TXT"});
    EXPECT_EQ(ReadAll(Server("status/STATUS.INI")), kOldStatus);
    EXPECT_EQ(
        CSchedulerInfo::GetProfileString(Server("anon/status/STATUS.INI"), "STORE001", "FILE_NAME01", ""),
        "PLU_9.TXT");
}

TEST_F(JobStoreFiles, NoConnectionGivesZero)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    struct Case {
        const char* name;
        std::function<void(Settings&)> settings;
        bool answers;
        std::size_t checks; // reachability checks made
        int clients;        // FTP clients made
    };
    const std::vector<Case> cases = {
        {"a server that does not answer is never contacted", [](Settings&) {}, false, 1, 0},
        {"a refused login", [](Settings& s) { s.password = "wrong"; }, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerTree();
        Settings s;
        c.settings(s);
        ASSERT_NO_FATAL_FAILURE(LoadWith(s, c.answers));
        clients = 0;
        checked.clear();
        waits.clear();
        EXPECT_EQ(engine->SyncStoreFiles(), 0);
        EXPECT_EQ(checked.size(), c.checks);
        EXPECT_EQ(clients, c.clients);
        EXPECT_EQ(ReadAll(Server("status/STATUS.INI")), kOldStatus);
        EXPECT_TRUE(FilesIn(Queue()).empty());
        EXPECT_TRUE(waits.empty());
    }
    // No server address: not even the check.
    jobtest::DefinitionSet set;
    set.properties = Properties();
    Load(set);
    checked.clear();
    EXPECT_EQ(engine->SyncStoreFiles(), 0);
    EXPECT_TRUE(checked.empty());
}

// A server's listing names files outside the queue: each such name is logged and skipped, and
// nothing is written outside the queue, whatever the user file's pattern takes. An empty user
// file name takes no file.
TEST_F(JobStoreFiles, ListedNamesThatLeaveTheQueueAreSkipped)
{
    const std::string schemaName = "../Config/VrkSchema.txt";
    const std::string escapeName = "../../escaped/ESCAPED.TXT";
    ASSERT_NO_FATAL_FAILURE(StartPeer(false, {schemaName, escapeName, "..\\BACK.TXT"}));
    struct Case {
        const char* name;
        std::vector<std::string> names;
        std::vector<std::string> queue;
    };
    const std::vector<Case> cases = {
        {"a user file named '*' takes every plain name",
         {"*", "PRICE"},
         {"OTHER.TXT", "PLU.TXT", "PLU_0304.TXT", "PLU_0305.TXT", "PLU_0306.TXT", "PRICE_01.TXT",
          "PRICE_02.TXT"}},
        {"an empty second user file takes nothing",
         {"PLU*", ""},
         {"PLU.TXT", "PLU_0304.TXT", "PLU_0305.TXT", "PLU_0306.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerTree("");
        WriteAll(Server("Config/VrkSchema.txt"), "planted schema");
        WriteAll(Server("escaped/ESCAPED.TXT"), "planted file");
        WriteAll(Server("userfiles/..\\BACK.TXT"), "planted file");
        fs::remove_all(temp.Path("escaped"));
        fs::create_directories(temp.Path("escaped"));
        WriteAll(work + "/Config/VrkSchema.txt", "the work folder's schema");
        Settings s;
        s.names = c.names;
        ASSERT_NO_FATAL_FAILURE(LoadWith(s));
        errors.clear();
        EXPECT_EQ(engine->SyncStoreFiles(), 1) << ::testing::PrintToString(errors);
        EXPECT_EQ(FilesIn(Queue()), c.queue);
        EXPECT_EQ(ReadAll(work + "/Config/VrkSchema.txt"), "the work folder's schema");
        EXPECT_TRUE(FilesIn(temp.Path("escaped")).empty());
        // Each name skipped is named in the log.
        for (const std::string& name : {schemaName, escapeName}) {
            EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                    [&](const std::string& e) { return e.find(name) != std::string::npos; }))
                << name << ": " << ::testing::PrintToString(errors);
        }
    }
}

// A listed name the queue cannot hold as "<name>.part" (longer than a file name may be) is refused
// at listing time and named, like a name that is not plain; every other file is fetched, those of
// the later user files too, and the next run does not stop at it either.
TEST_F(JobStoreFiles, AListedNameTooLongForALocalFileIsRefusedAndTheRestFetched)
{
    const std::string longest = "PLU" + std::string(243, 'B') + ".TXT"; // 250 bytes, 255 with ".part"
    const std::string oneOver = "PLU" + std::string(244, 'A') + ".TXT"; // 251 bytes
    const std::string farOver = "PLU" + std::string(300, 'A') + ".TXT";
    ASSERT_NO_FATAL_FAILURE(StartPeer(false, {oneOver, farOver}));
    ServerTree("");
    WriteAll(Server("userfiles/") + longest, "content of " + longest);
    Settings s;
    s.statusFolder = "";
    s.statusName = "";
    ASSERT_NO_FATAL_FAILURE(LoadWith(s));
    EXPECT_EQ(RunJob(), scheduler::kExitPartial) << err.str();
    EXPECT_EQ(out.str(), "result: 1\n");
    EXPECT_EQ(FilesIn(Queue()), (std::vector<std::string>{"PLU.TXT", longest, "PLU_0304.TXT", "PLU_0305.TXT",
                                                          "PLU_0306.TXT", "PRICE_01.TXT", "PRICE_02.TXT"}));
    for (const std::string& name : {oneOver, farOver})
        EXPECT_NE(
            err.str().find("lists \"" + name + "\", which with \".part\" is longer than a file name may be"),
            std::string::npos)
            << err.str();
    EXPECT_EQ(err.str().find("Cannot create"), std::string::npos) << err.str();
    // The next file the store puts is fetched.
    fs::remove_all(Queue());
    WriteAll(Server("userfiles/PRICE_03.TXT"), "content of PRICE_03.TXT");
    EXPECT_EQ(RunJob(), scheduler::kExitPartial) << err.str();
    EXPECT_EQ(FilesIn(Queue()), std::vector<std::string>{"PRICE_03.TXT"});
}

// A link planted at a fetched file's temporary name (".part") in the queue is not written through.
TEST_F(JobStoreFiles, ALinkAtAFetchsTemporaryNameIsNotFollowed)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    ServerTree();
    const std::string victim = temp.Write("victim/private.txt", "the user's own file");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    fs::create_directories(Queue());
    fs::create_symlink(victim, Queue() + "/PRICE_01.TXT.part");
    ASSERT_NO_FATAL_FAILURE(LoadWith(Settings()));
    EXPECT_EQ(engine->SyncStoreFiles(), 1) << ::testing::PrintToString(errors);
    EXPECT_EQ(ReadAll(victim), "the user's own file");
    EXPECT_FALSE(fs::is_symlink(Queue() + "/PRICE_01.TXT"));
    EXPECT_EQ(ReadAll(Queue() + "/PRICE_01.TXT"), "content of PRICE_01.TXT");
}

TEST_F(JobStoreFiles, AFailingUploadKeepsTheOldStatusFile)
{
    // The server takes the new status file's data connection and never reads it.
    ASSERT_NO_FATAL_FAILURE(StartPeer(true));
    ServerTree();
    responseMs = 1000;
    ASSERT_NO_FATAL_FAILURE(LoadWith(Settings()));
    EXPECT_EQ(engine->SyncStoreFiles(), 1);
    EXPECT_EQ(ReadAll(Server("status/STATUS.INI")), kOldStatus);
    // The files were fetched all the same, and the work folder's record names them: the next
    // exchange does not fetch them again, and the server's status then names them.
    EXPECT_EQ(FilesIn(Queue()), (std::vector<std::string>{"PLU_0306.TXT", "PRICE_01.TXT", "PRICE_02.TXT"}));
    EXPECT_FALSE(errors.empty());
    EXPECT_FALSE(fs::exists(work + "/StoreFiles.server.ini"));
    fs::remove_all(Queue());
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    errors.clear();
    EXPECT_EQ(engine->SyncStoreFiles(), 1);
    EXPECT_EQ(errors, std::vector<std::string>{});
    EXPECT_EQ(FilesIn(Queue()), std::vector<std::string>{});
    EXPECT_EQ(ServerStatus("FILE_NAME01"), "PLU_0306.TXT");
    EXPECT_EQ(ServerStatus("FILE_NAME02"), "PRICE_02.TXT");
    EXPECT_FALSE(fs::exists(work + "/StoreFiles.ini"));
}

// An exchange killed at any file write or rename (a kill -9, a power cut), the files it queued then
// taken by the import, and the job run again: each file reaches the queue once, and a file whose
// name was recorded as taken is not fetched again (the server's files change meanwhile, so a second
// fetch would show). The server keeps the status, or (the shipped settings) the work folder does.
TEST_F(JobStoreFiles, AKilledExchangeTakesEachFileOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    const std::vector<std::string> all = {"PLU.TXT",      "PLU_0304.TXT", "PLU_0305.TXT",
                                          "PLU_0306.TXT", "PRICE_01.TXT", "PRICE_02.TXT"};
    Settings workKeeps;
    workKeeps.statusFolder = "";
    workKeeps.statusName = "";
    struct Case {
        const char* name;
        Settings settings;
    };
    for (const Case& c :
         {Case{"the server keeps the status", Settings()}, Case{"the work folder keeps it", workKeeps}}) {
        SCOPED_TRACE(c.name);
        long kills = 0;
        for (long n = 1;; ++n, ++kills) {
            SCOPED_TRACE("killed at write " + std::to_string(n));
            ServerTree("");
            fs::remove_all(Queue());
            fs::remove(work + "/StoreFiles.ini");
            ASSERT_NO_FATAL_FAILURE(LoadWith(c.settings));
            const pid_t child = ::fork();
            if (child == 0) {
                plat::ArmKillPoint(plat::kFaultFiles, n);
                engine->SyncStoreFiles();
                ::_exit(0);
            }
            int wstatus = 0;
            ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
            if (!WIFSIGNALED(wstatus))
                break; // the exchange ended before the nth write
            // The last name of each user file the killed run noted as taken.
            plat::Ini::ClearCache();
            auto noted = [&](const std::string& file) {
                const std::string key = file.rfind("PLU", 0) == 0 ? "FILE_NAME01" : "FILE_NAME02";
                const std::string server = ServerStatus(key);
                const std::string local =
                    CSchedulerInfo::GetProfileString(work + "/StoreFiles.ini", "STORE001", key, "");
                return std::max(server == "<none>" ? std::string() : server, local);
            };
            std::map<std::string, int> imported;
            for (const std::string& name : FilesIn(Queue()))
                if (name.find(".part") == std::string::npos) {
                    EXPECT_EQ(ReadAll(Queue() + "/" + name), "content of " + name);
                    ++imported[name];
                    fs::remove(Queue() + "/" + name);
                }
            for (const std::string& name : all)
                WriteAll(Server("userfiles/") + name, "changed " + name);
            std::map<std::string, std::string> before;
            for (const std::string& name : all)
                before[name] = noted(name);
            engine->SyncStoreFiles();
            for (const std::string& name : FilesIn(Queue())) {
                ++imported[name];
                // Fetched again only when the killed run had not noted it as taken.
                const std::string content = ReadAll(Queue() + "/" + name);
                if (name <= before[name]) {
                    EXPECT_EQ(content, "content of " + name);
                } else {
                    EXPECT_EQ(content, "changed " + name);
                }
            }
            std::map<std::string, int> once;
            for (const std::string& name : all)
                once[name] = 1;
            EXPECT_EQ(imported, once);
            if (::testing::Test::HasFailure())
                return;
        }
        // Killed before and after each file's steps: its transfer, its record and its rename.
        EXPECT_GE(kills, static_cast<long>(all.size()) * 4) << kills;
    }
}

TEST_F(JobStoreFiles, EveryLocalWriteFailingInTurn)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    const std::string newStatus =
        "[STORE001]\r\nFILE_COUNT=2\r\nFILE_NAME01=PLU_0306.TXT\r\nFILE_NAME02=PRICE_02.TXT\r\n"
        "ACCESS_DATE=2011-03-05 12:00:00\r\n";
    const std::vector<std::string> newFiles = {"PLU_0306.TXT", "PRICE_01.TXT", "PRICE_02.TXT"};
    nvtest::RunFaultLoop(
        plat::kFaultFiles,
        [&] {
            ServerTree();
            fs::remove_all(Queue());
            fs::remove(work + "/StoreFiles.ini");
            ASSERT_NO_FATAL_FAILURE(LoadWith(Settings()));
        },
        [&] { engine->SyncStoreFiles(); },
        [&](const nvtest::FaultRun& run) {
            SCOPED_TRACE("write " + std::to_string(run.n));
            // The server's status file is the old one, or a new one that names only files taken.
            const std::string status = ReadAll(Server("status/STATUS.INI"));
            const std::vector<std::string> queue = FilesIn(Queue());
            auto has = [&](const std::string& name) {
                return std::find(queue.begin(), queue.end(), name) != queue.end();
            };
            // A file taken is in the queue, or whole beside it for the next run to rename.
            auto taken = [&](const std::string& name) { return has(name) || has(name + ".part"); };
            if (status != kOldStatus) {
                EXPECT_EQ(ServerStatus("FILE_COUNT"), "2");
                EXPECT_EQ(ServerStatus("ACCESS_DATE"), "2011-03-05 12:00:00");
                const std::string first = ServerStatus("FILE_NAME01");
                EXPECT_TRUE(first == "PLU_0305.TXT" || (first == "PLU_0306.TXT" && taken(first))) << first;
                const std::string second = ServerStatus("FILE_NAME02");
                EXPECT_TRUE(second.empty() || (second.rfind("PRICE_0", 0) == 0 && taken(second))) << second;
            }
            if (!run.faulted) {
                EXPECT_EQ(status, newStatus);
            }
            // Every file in the queue is whole; a ".part" is left only whole and named as taken (by
            // the server's status or the work folder's record), for the next run to rename.
            auto namedTaken = [&](const std::string& file) {
                const std::string key = file.rfind("PLU", 0) == 0 ? "FILE_NAME01" : "FILE_NAME02";
                return ServerStatus(key) == file ||
                       CSchedulerInfo::GetProfileString(work + "/StoreFiles.ini", "STORE001", key, "") ==
                           file;
            };
            for (const std::string& name : queue) {
                const bool part = name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
                const std::string file = part ? name.substr(0, name.size() - 5) : name;
                EXPECT_TRUE(!part || namedTaken(file)) << name;
                EXPECT_EQ(ReadAll(Queue() + "/" + name), "content of " + file);
            }
            // The next run, unhindered, brings each new file whole into the queue and leaves nothing
            // else there.
            plat::Ini::ClearCache();
            engine->SyncStoreFiles();
            EXPECT_EQ(FilesIn(Queue()), newFiles);
            for (const std::string& name : newFiles)
                EXPECT_EQ(ReadAll(Queue() + "/" + name), "content of " + name);
            EXPECT_EQ(ReadAll(Server("status/STATUS.INI")), newStatus);
        });
}

} // namespace

namespace {

// A store begins with no record of what it took: through the driver, each run takes only what is
// new since the run before, from the first run on. The server keeps the record (its status file is
// made at the first run), or, with the shipped settings (no status folder, no status file name),
// the work folder does. Nothing is left in the queue but the user files.
TEST_F(JobStoreFiles, AStoreBeginsAndTakesNoFileTwice)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    // The shipped settings' status folder and status file name.
    const std::string shipped = std::string(NV_SOURCE_DIR) + "/resources/config/Scheduler.cfg";
    Settings shippedSettings;
    for (const auto& [key, value] :
         {std::pair<const char*, std::string*>{"PP_ITEM_STATUSFOLDER", &shippedSettings.statusFolder},
          {"PP_ITEM_STATUSFILENAME", &shippedSettings.statusName}}) {
        *value = CSchedulerInfo::GetProfileString(shipped, "PP_ASS_JOBSET", key, "<none>");
        ASSERT_NE(*value, "<none>") << key;
    }
    struct Case {
        const char* name;
        Settings settings;
        std::string keeper; // the file that holds the names taken
    };
    const std::vector<Case> cases = {
        {"the server keeps the status", Settings(), ""},
        {"the shipped settings: the work folder keeps it", shippedSettings, "StoreFiles.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerTree("");
        fs::remove(work + "/StoreFiles.ini");
        ASSERT_NO_FATAL_FAILURE(LoadWith(c.settings));
        EXPECT_EQ(RunJob(), 0) << err.str();
        EXPECT_EQ(out.str(), "result: 1\n");
        EXPECT_EQ(FilesIn(Queue()),
                  (std::vector<std::string>{"PLU.TXT", "PLU_0304.TXT", "PLU_0305.TXT", "PLU_0306.TXT",
                                            "PRICE_01.TXT", "PRICE_02.TXT"}));
        if (c.keeper.empty()) {
            EXPECT_EQ(ServerStatus("FILE_NAME01"), "PLU_0306.TXT");
        } else {
            EXPECT_EQ(CSchedulerInfo::GetProfileString(work + "/" + c.keeper, "STORE001", "FILE_NAME02", ""),
                      "PRICE_02.TXT");
        }
        // The import takes the files; the head office puts a newer one beside the old ones.
        fs::remove_all(Queue());
        WriteAll(Server("userfiles/PLU_0308.TXT"), "content of PLU_0308.TXT");
        EXPECT_EQ(RunJob(), 0) << err.str();
        EXPECT_EQ(FilesIn(Queue()), std::vector<std::string>{"PLU_0308.TXT"});
        fs::remove_all(Queue());
        EXPECT_EQ(RunJob(), 0) << err.str();
        EXPECT_EQ(FilesIn(Queue()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(work + "/StoreFiles.server.ini"));
    }
}

// A folder the server lacks, or a status file it lists but will not give, ends the exchange with
// a message naming it and exit 3; nothing is fetched and the status stays as it was.
TEST_F(JobStoreFiles, AFolderOrStatusFileTheServerWillNotGiveFailsTheJob)
{
    struct Case {
        const char* name;
        std::function<void(Settings&)> settings;
        std::vector<std::string> listExtra; // names the server lists that are not there
        std::string status;                 // the server's status file before
        std::string said;                   // in the message
    };
    const std::vector<Case> cases = {
        {"the files folder",
         [](Settings& s) { s.path = "/nowhere"; },
         {},
         kOldStatus,
         "PP_ITEM_FILESERVERPATH \"/nowhere\""},
        {"the status folder",
         [](Settings& s) { s.statusFolder = "/nostatus"; },
         {},
         kOldStatus,
         "PP_ITEM_STATUSFOLDER \"/nostatus\""},
        {"a status file listed that cannot be fetched",
         [](Settings&) {},
         {"STATUS.INI"},
         "",
         "The status file \"STATUS.INI\" cannot be fetched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartPeer(false, c.listExtra));
        ServerTree(c.status);
        Settings s;
        c.settings(s);
        ASSERT_NO_FATAL_FAILURE(LoadWith(s));
        EXPECT_EQ(RunJob(), scheduler::kExitPartial);
        EXPECT_EQ(out.str(), "result: 1\n");
        EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
        EXPECT_EQ(FilesIn(Queue()), std::vector<std::string>{});
        EXPECT_EQ(c.status.empty() ? "" : ReadAll(Server("status/STATUS.INI")), c.status);
        EXPECT_FALSE(fs::exists(Server("status/STATUS.INI")) && c.status.empty());
        EXPECT_FALSE(fs::exists(work + "/StoreFiles.server.ini"));
    }
}

// A hostile store server: a listing without end, one that drips, a file without end, a file that
// drips. Each ends the job's exchange with a message that says which bound it met; nothing is left
// in the queue (no ".part" either) and the job does not go on talking to that server.
TEST_F(JobStoreFiles, AHostileServerIsBounded)
{
    using Send = HostileFtpPeer::Send;
    // The size bounds are met with a deadline far off (a loaded machine must not meet the deadline
    // first), the deadline with a server that drips for ever.
    struct Case {
        const char* name;
        Send listing;
        Send file;
        const char* deadlineMs;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"endless listing", Send::Endless, Send::Whole, "600000", "the listing has more than 100000 names"},
        {"dripping listing", Send::Drip, Send::Whole, "300", "not ended within 300 ms"},
        {"endless file", Send::Whole, Send::Endless, "600000", "larger than 1048576 bytes"},
        {"dripping file", Send::Whole, Send::Drip, "300", "not ended within 300 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileFtpPeer hostile({c.listing, c.file, {"PLU_0401.TXT"}, 16, std::chrono::milliseconds(20)});
        ASSERT_TRUE(hostile.Start(kServer));
        Settings s;
        s.statusFolder = "";
        s.names = {"PLU*", "PRICE"};
        s.maxFileBytes = "1048576";
        s.deadlineMs = c.deadlineMs;
        ASSERT_NO_FATAL_FAILURE(LoadWith(s));
        engine->Platform().ftp = [&hostile] {
            auto client = std::make_unique<plat::FtpClient>();
            client->SetPort(hostile.Port());
            client->SetConnectTimeoutMs(10000);
            client->SetResponseTimeoutMs(10000);
            return client;
        };
        fs::remove_all(Queue());
        errors.clear();
        engine->SyncStoreFiles();
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
        EXPECT_NE(errors[0].find(c.said), std::string::npos) << errors[0];
        EXPECT_TRUE(FilesIn(Queue()).empty()) << ::testing::PrintToString(FilesIn(Queue()));
        hostile.Stop();
        // The second user file was not asked for after the first was cut off.
        const std::vector<std::string> commands = hostile.Commands();
        EXPECT_LE(std::count_if(commands.begin(), commands.end(),
                                [](const std::string& line) { return line == "MLSD"; }),
                  1);
    }
}

// Names a store server lists with control characters are named in the log escaped, never raw.
TEST_F(JobStoreFiles, ListedNamesWithControlCharactersAreLoggedEscaped)
{
    HostileFtpPeer hostile({HostileFtpPeer::Send::Whole,
                            HostileFtpPeer::Send::Whole,
                            {"ITEM\x01.TXT", "ITEM\x1b[2J.TXT"},
                            16,
                            std::chrono::milliseconds(20)});
    ASSERT_TRUE(hostile.Start(kServer));
    Settings s;
    s.statusFolder = "";
    s.names = {"ITEM*"};
    ASSERT_NO_FATAL_FAILURE(LoadWith(s));
    engine->Platform().ftp = [&hostile] {
        auto client = std::make_unique<plat::FtpClient>();
        client->SetPort(hostile.Port());
        return client;
    };
    errors.clear();
    EXPECT_EQ(engine->SyncStoreFiles(), 1);
    ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
    for (const std::string& e : errors)
        for (const char ch : e)
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << ::testing::PrintToString(e);
    EXPECT_NE(errors[0].find("ITEM\\x01.TXT"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("ITEM\\x1b[2J.TXT"), std::string::npos) << errors[1];
}

} // namespace
