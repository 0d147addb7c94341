// Job files and paths: folder paths, listings, record files, the data-file queue, numbered new
// names, the command-file rewrite (against golden files, and with each file step failing), log
// files and file objects.
#include "tests/scheduler/job/JobFixture.h"

#include "tests/support/FaultLoop.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using jobtest::JobTest;

// The command-file layout: tag and kind as texts, the layout id, the address, the send flag.
const char* kLayout =
    "\"DT\",\"FS\",414100,0,0,\"DT_FS_CMD\",\"CM,\",0,231001,0,\"SC,\",0,231001,0,"
    "\"\",0,0,0,\"%s, \",204015,0,0,\"\",0,231004,0;\r\n"
    // a layout with a send flag but no address item
    "\"DT\",\"FS\",414101,0,0,\"DT_FS_NOADDR\",\"CM,\",0,231001,0,\"SC,\",0,231001,0,"
    "\"\",0,0,0,\"\",0,0,0,\"\",0,231004,0;\r\n"
    // a layout whose address text wants a number and a text for the one token
    "\"DT\",\"FS\",414102,0,0,\"DT_FS_BADFORM\",\"CM,\",0,231001,0,\"SC,\",0,231001,0,"
    "\"\",0,0,0,\"%d %s, \",204015,0,0,\"\",0,231004,0;\r\n"
    // a list define: A, B share a group (value 2 = 5), C
    "\"DT\",\"FS\",414200,0,0,\"DT_FS_LIST\",\"a\",\"A\",0,5,\"b\",\"B\",0,5,\"c\",\"C\",0,0;\r\n";

std::string Golden(const std::string& name)
{
    return nvtest::ReadFile(std::string(NV_SOURCE_DIR) + "/tests/scheduler/job/golden/" + name);
}

class JobFiles : public JobTest {
protected:
    void SetUp() override
    {
        jobtest::DefinitionSet set;
        set.defines = kLayout;
        set.captions = "\"DC\",\"VC\",116053,0,0,\"DC_A\",\"Alpha\",\"Alpha2\";\r\n"
                       "\"DC\",\"VC\",116061,0,0,\"DC_B\",\"Beta\",\"Beta2\";\r\n";
        Load(set);
    }
    std::string Queue(const std::string& name = {}) const
    {
        return work + "/Queue" + (name.empty() ? "" : "/" + name);
    }
    std::vector<std::string> Names(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(JobFiles, FolderPathByKind)
{
    struct Case {
        const char* folder;
        int kind;
        std::string expected;
    };
    const Case cases[] = {
        {"D2", 2, work + "/D2"},       {"D15", 15, work + "/D15/UN"},
        {"D16", 16, work + "/D16/UN"}, {"D6", 6, work + "/D6/UN/Resource"},
        {"D0", 0, work + "/D0/UN"},    {"D9", 9, work + "/D9"},
    };
    for (const Case& c : cases) {
        std::string out = "unchanged";
        EXPECT_EQ(engine->MakeFolderPath(out, c.folder, c.kind, 0), 0) << c.kind; // missing, no creation
        EXPECT_EQ(out, "unchanged");
        EXPECT_EQ(engine->MakeFolderPath(out, c.folder, c.kind, 1), 1) << c.kind;
        EXPECT_EQ(out, c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected));
    }
    std::string out;
    EXPECT_EQ(engine->MakeFolderPath(out, "Two\\Levels", 2, 1), 1); // two missing levels at once
    EXPECT_EQ(out, work + "/Two/Levels");
    // Kinds 15 and 16 insert no country into a file path.
    EXPECT_EQ(engine->MakeFilePath(out, "D15", "f", 15, 0), 1);
    EXPECT_EQ(out, work + "/D15/f");
}

TEST_F(JobFiles, ListFilesSkipsFoldersAndIgnoresCase)
{
    std::vector<std::string> list{"kept"};
    EXPECT_EQ(engine->ListFiles(list, "Queue", ".dat"), 0); // missing folder: list untouched
    EXPECT_EQ(list, std::vector<std::string>{"kept"});
    EXPECT_EQ(engine->ListFiles(list, "", ".dat"), 0);
    EXPECT_EQ(engine->ListFiles(list, "Queue", ""), 0);
    temp.Write("program/Queue/b.DAT", "x");
    temp.Write("program/Queue/a.dat", "x");
    temp.Write("program/Queue/c.txt", "x");
    temp.Write("program/Queue/d.dat.old", "x");
    fs::create_directories(Queue("sub.dat"));
    EXPECT_EQ(engine->ListFiles(list, "Queue", " .dat "), 2);
    EXPECT_EQ(list, (std::vector<std::string>{"a.dat", "b.DAT"}));
}

TEST_F(JobFiles, UserFilesByDefinitionPatterns)
{
    std::string cfg = jobtest::BaseConfig() + "[USERFILE]\r\nUSERFILE_COUNT=3\r\nUSERFILE000_NAME=PLU*\r\n"
                                              "USERFILE000_TYPE=241123\r\nUSERFILE001_NAME=\r\n"
                                              "USERFILE002_NAME=SHOP\r\nUSERFILE002_CMMSYMB=#\r\n";
    temp.Write("program/Config/Scheduler.cfg", cfg);
    plat::Ini::ClearCache();
    std::vector<std::string> defines{"before"};
    ASSERT_EQ(engine->LoadUserFileDefines(defines), 3);
    ASSERT_EQ(defines.size(), 1u + 33u); // appended, eleven texts each
    EXPECT_EQ(defines[1], "PLU*");
    EXPECT_EQ(defines[2], "241123");
    EXPECT_EQ(defines[23], "SHOP");
    EXPECT_EQ(defines[33], "#");

    temp.Write("program/Queue/PLU1.TXT", "x");
    temp.Write("program/Queue/plu2.txt", "x");
    temp.Write("program/Queue/PLU.TXT", "x");
    temp.Write("program/Queue/SHOP.TXT", "x");
    temp.Write("program/Queue/SHOP1.TXT", "x");
    std::vector<std::string> list;
    // "*.TXT": the names lose their stars and take the extension as it is (PLU*.TXT, SHOP*.TXT).
    EXPECT_EQ(engine->ListUserFiles(list, "Queue", "*.TXT"), 5);
    EXPECT_EQ(list, (std::vector<std::string>{"PLU.TXT", "PLU1.TXT", "plu2.txt", "SHOP.TXT", "SHOP1.TXT"}));
    // "TXT": name, dot, extension (PLU*.TXT, SHOP.TXT); the empty name is skipped.
    EXPECT_EQ(engine->ListUserFiles(list, "Queue", "TXT"), 4);
    EXPECT_EQ(list, (std::vector<std::string>{"PLU.TXT", "PLU1.TXT", "plu2.txt", "SHOP.TXT"}));

    temp.Remove("program/Config/Scheduler.cfg");
    plat::Ini::ClearCache();
    std::vector<std::string> none;
    EXPECT_EQ(engine->LoadUserFileDefines(none), 0);
}

// A count beyond the entries the section holds (a settings file edited by hand, or garbled) reads
// the entries there, not that many empty ones: USERFILE_COUNT=2000000000 made every job that reads
// the user files build 22 billion texts.
// A count above the three-digit keys (USERFILE000_ to USERFILE999_), which a fuzzed Scheduler.cfg
// once had the jobs build billions of empty definitions for, is refused whole; a count within them
// reads that many definitions.
TEST_F(JobFiles, AUserFileCountAboveTheKeysIsRefusedAndOneWithinThemRead)
{
    struct Case {
        const char* count;
        const char* entries;
        int read;
    };
    const Case cases[] = {
        {"100000", "USERFILE000_NAME=A\r\nUSERFILE001_NAME=B\r\n", 0},
        {"2000000000", "USERFILE000_NAME=A\r\n", 0},
        {"5", "userfile002_kind=410001\r\n", 5},
        {"2", "USERFILE000_NAME=A\r\nUSERFILE007_NAME=H\r\n", 2},
        {"3", "", 3},
        {"-4", "USERFILE000_NAME=A\r\n", 0},
    };
    for (const Case& c : cases) {
        temp.Write("program/Config/Scheduler.cfg",
                   jobtest::BaseConfig() + "[USERFILE]\r\nUSERFILE_COUNT=" + c.count + "\r\n" + c.entries);
        plat::Ini::ClearCache();
        std::vector<std::string> defines;
        EXPECT_EQ(engine->LoadUserFileDefines(defines), c.read) << c.count << " " << c.entries;
        EXPECT_EQ(defines.size(), 11u * static_cast<std::size_t>(c.read)) << c.count;
    }
}

TEST_F(JobFiles, RecordFiles)
{
    temp.Write("program/rec.txt",
               "\"CM\",\"VR\",1,2;\r\n\"A\",\"B\",\r\n  \"two\",\"lines\";\r\n\"A\",\"B\",\"later\";\r\n");
    Tokens out{"old"};
    EXPECT_EQ(engine->ReadRecordFile(out, "rec.txt", "A", "B"), 4); // spans two lines; first match
    EXPECT_EQ(out, (Tokens{"A", "B", "two", "lines"}));
    EXPECT_EQ(engine->ReadRecordFile(out, "rec.txt", "a", "B"), 0); // case-sensitive
    EXPECT_EQ(engine->ReadRecordFile(out, "", "A", "B"), 0);
    EXPECT_EQ(engine->ReadRecordFile(out, "none.txt", "A", "B"), 0);
    EXPECT_TRUE(info->GetTokens().empty());

    Tokens one;
    EXPECT_EQ(engine->ParseRecordLine(one, "\"X\",\"Y\","), 0);
    EXPECT_EQ(engine->ParseRecordLine(one, "\"Z\";"), 3);
    EXPECT_EQ(one, (Tokens{"X", "Y", "Z"}));

    temp.Write(
        "program/if.txt",
        "\"CM\",\"VR\",1;\r\n\"CM\",\"IF\",2,3;\r\n\"CM\",\"XX\";\r\n\"open\",\r\n\"CM\",\"IF\",9;\r\n");
    Tokens t;
    EXPECT_EQ(engine->ReadIfFile(414002, "if.txt", t), 4); // stops at the line that completes nothing
    EXPECT_EQ(engine->ReadIfFile(414001, "if.txt", t), 3);
    EXPECT_EQ(engine->ReadIfFile(414002, "none.txt", t), 0);
    temp.Write("program/dir.txt/x", "");
    EXPECT_EQ(engine->ReadIfFile(414002, "dir.txt", t), -1); // exists, cannot be read
}

TEST_F(JobFiles, QueueChoosesByCreationTime)
{
    EXPECT_EQ(engine->FindDataFile(CSchedulerInfo::kDownloadOldest), ""); // no folder
    temp.Write("program/Queue/A.dat", "a");
    EXPECT_EQ(engine->FindDataFile(CSchedulerInfo::kDownloadOldest),
              Queue("A.dat")); // one file: whatever its time
    temp.Write("program/Queue/B.dat", "b");
    temp.Write("program/Queue/C.dat", "c");
    fileTimes["A.dat"] = plat::DateTime(2011, 3, 1, 0, 0, 0);
    fileTimes["B.dat"] = plat::DateTime(2011, 2, 1, 0, 0, 0);
    fileTimes["C.dat"] = plat::DateTime(2011, 3, 4, 0, 0, 0);
    EXPECT_EQ(engine->FindDataFile(CSchedulerInfo::kDownloadOldest), Queue("B.dat"));
    EXPECT_EQ(engine->FindDataFile(CSchedulerInfo::kDownloadNewest), Queue("C.dat"));
    EXPECT_EQ(engine->FindDataFile(0), "");
    EXPECT_EQ(engine->FindDataFile(203102), "");
    EXPECT_TRUE(engine->GetPendingDataFile()); // option 0: oldest first

    // No file created before now: nothing is chosen, and nothing is pending. The clock reads whole
    // seconds: files created during the current second were created before now.
    for (auto& f : fileTimes)
        f.second = plat::DateTime(2011, 3, 5, 12, 0, 1);
    EXPECT_EQ(engine->FindDataFile(CSchedulerInfo::kDownloadOldest), "");
    EXPECT_FALSE(engine->GetPendingDataFile());
    for (auto& f : fileTimes)
        f.second = now;
    fileTimes["C.dat"] = plat::DateTime(2011, 3, 5, 12, 0, 1);
    EXPECT_EQ(engine->FindDataFile(CSchedulerInfo::kDownloadOldest), Queue("A.dat"));

    std::vector<std::string> names{"A.dat", "B.dat"};
    EXPECT_EQ(engine->FindFileByCreationTime("", names, 10), "");
    EXPECT_EQ(engine->FindFileByCreationTime(Queue(), names, 12), "");
    fileTimes["A.dat"] = plat::DateTime(2011, 1, 1, 0, 0, 0);
    fileTimes["B.dat"] = plat::DateTime(2011, 1, 1, 0, 0, 0);
    EXPECT_EQ(engine->FindFileByCreationTime(Queue(), names, 10), "A.dat"); // a tie keeps the first
    EXPECT_EQ(engine->FindFileByCreationTime(Queue(), names, 11), "A.dat");
    fileTimes["B.dat"] = plat::DateTime(1999, 1, 1, 0, 0, 0);
    fileTimes.erase("A.dat"); // cannot be looked up: skipped
    EXPECT_EQ(engine->FindFileByCreationTime(Queue(), names, 11), "");
    EXPECT_EQ(engine->FindFileByCreationTime(Queue(), names, 10), "B.dat");
}

TEST_F(JobFiles, NoPendingFileWithDownloadOptionOne)
{
    temp.Write("program/Config/Scheduler.cfg", jobtest::WithKey(jobtest::BaseConfig(), "PP_ASS_PROGRAMSET",
                                                                "PP_ITEM_DATADOWNLOADOPTION", "1"));
    temp.Write("program/Queue/A.dat", "a");
    plat::Ini::ClearCache();
    ASSERT_EQ(info->ReadEnvironment(""), 1);
    EXPECT_EQ(info->GetProgramSetting().downloadMode, CSchedulerInfo::kDownloadNewest);
    EXPECT_FALSE(engine->GetPendingDataFile());
}

TEST_F(JobFiles, BackupNumbersTakenNames)
{
    EXPECT_EQ(engine->BackupDataFile("Queue", "JOB.DAT", "put", 1), 0); // no source
    EXPECT_EQ(engine->BackupDataFile("", "JOB.DAT", "put", 1), 0);
    EXPECT_EQ(engine->BackupDataFile("Queue", "", "put", 1), 0);
    EXPECT_EQ(engine->BackupDataFile("Queue", "JOB.DAT", "", 1), 0);
    const char* expected[] = {"JOB.put", "JOB001.put", "JOB002.put"};
    for (const char* name : expected) {
        temp.Write("program/Queue/JOB.DAT", name);
        EXPECT_NE(engine->BackupDataFile("Queue", "JOB.DAT", "put", 1), 0);
        EXPECT_EQ(temp.Read(std::string("program/Queue/") + name), name);
        EXPECT_FALSE(fs::exists(Queue("JOB.DAT")));
    }
    // All thousand names taken: nothing is done.
    for (int i = 3; i <= 999; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "program/Queue/JOB%03d.put", i);
        temp.Write(n, "");
    }
    temp.Write("program/Queue/JOB.DAT", "last");
    EXPECT_EQ(engine->BackupDataFile("Queue", "JOB.DAT", "put", 1), 0);
    EXPECT_EQ(temp.Read("program/Queue/JOB.DAT"), "last");
}

TEST_F(JobFiles, ProcessDataFilesRenamesEveryDatFile)
{
    temp.Write("program/Queue/A.dat", "a");
    temp.Write("program/Queue/B.DAT", "b");
    temp.Write("program/Queue/B.PUT", "taken");
    engine->ProcessDataFiles("Queue", "ignored", "PUT"); // no dot: nothing moves
    EXPECT_EQ(Names(Queue()), (std::vector<std::string>{"A.dat", "B.DAT", "B.PUT"}));
    engine->ProcessDataFiles("Queue", "ignored", "x.PUT");
    EXPECT_EQ(Names(Queue()), (std::vector<std::string>{"A.PUT", "B.PUT", "B001.PUT"}));
    EXPECT_EQ(temp.Read("program/Queue/B001.PUT"), "b");
}

TEST_F(JobFiles, RewriteMatchesGoldenFile)
{
    temp.Write("program/Queue/CMD.DAT", Golden("CMD.DAT"));
    engine->SetScaleResult2("10.0.0.1", 211001); // "1": sent, flag "0"
    engine->SetScaleResult2("10.0.0.2", 211002); // "0": still to send, flag "1"
    EXPECT_EQ(engine->ConvertCommandFile("Queue", "CMD.DAT", "ignored"), 3);
    EXPECT_EQ(temp.Read("program/Queue/CMD.DAT"), Golden("CMD-rewritten.DAT"));
    EXPECT_EQ(Names(Queue()), std::vector<std::string>{"CMD.DAT"}); // neither CMD.NEW nor .Bak left

    // Without scale records: 0, the file as it was and no CMD.NEW beside it.
    temp.Write("program/Queue/CMD.DAT", "// nothing\r\nplain line\r\n");
    EXPECT_EQ(engine->ConvertCommandFile("Queue", "CMD.DAT", ""), 0);
    EXPECT_EQ(temp.Read("program/Queue/CMD.DAT"), "// nothing\r\nplain line\r\n");
    EXPECT_EQ(Names(Queue()), std::vector<std::string>{"CMD.DAT"});

    EXPECT_EQ(engine->ConvertCommandFile("Queue", "NONE.DAT", ""), 0);
    EXPECT_EQ(engine->ConvertCommandFile("", "CMD.DAT", ""), 0);
}

// Another user who may write to the queue plants links: the fixed-name copy CMD.NEW and a target
// the caller names are made afresh (the file the link names is not written), and a command file that is a
// link is not read.
TEST_F(JobFiles, LinksPlantedInTheQueueAreNotFollowed)
{
    const std::string victim = temp.Write("victim/private.txt", "the user's own file\r\n");
    temp.Write("program/Queue/CMD.DAT", Golden("CMD.DAT"));
    fs::create_symlink(victim, Queue("CMD.NEW"));
    engine->SetScaleResult2("10.0.0.1", 211001);
    EXPECT_EQ(engine->ConvertCommandFile("Queue", "CMD.DAT", ""), 3);
    EXPECT_EQ(temp.Read("victim/private.txt"), "the user's own file\r\n");
    EXPECT_FALSE(fs::is_symlink(Queue("CMD.DAT")));
    EXPECT_FALSE(fs::exists(Queue("CMD.NEW")));

    // A target the caller names is made afresh too.
    temp.Write("program/Queue/CMD2.DAT", Golden("CMD.DAT"));
    fs::create_symlink(victim, Queue("OUT.PUT"));
    EXPECT_EQ(engine->RewriteCommandFile(Queue("CMD2.DAT"), Queue("OUT.PUT"), engine->GetScaleResults()), 3);
    EXPECT_EQ(temp.Read("victim/private.txt"), "the user's own file\r\n");
    EXPECT_FALSE(fs::is_symlink(Queue("OUT.PUT")));
    EXPECT_EQ(temp.Read("program/Queue/OUT.PUT"), temp.Read("program/Queue/CMD.DAT"));

    fs::remove(Queue("CMD.DAT"));
    fs::create_symlink(victim, Queue("CMD.DAT"));
    errors.clear();
    EXPECT_EQ(engine->ConvertCommandFile("Queue", "CMD.DAT", ""), -1);
    EXPECT_EQ(temp.Read("victim/private.txt"), "the user's own file\r\n");
    EXPECT_FALSE(fs::exists(Queue("CMD.NEW")));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("CMD.DAT\" is a link"), std::string::npos) << errors[0];
}

// run-upload's copy of a queued data file and the record of the scales that took it are not read
// through a link planted in the queue.
TEST_F(JobFiles, QueuedFilesThatAreLinksAreNotRead)
{
    const std::string victim = temp.Write("victim/private.txt", "10.0.0.1\r\n");
    fs::create_directories(Queue());
    fs::create_symlink(victim, Queue("DATA.dat"));
    fs::create_symlink(victim, Queue("DATA.sent"));
    errors.clear();
    EXPECT_FALSE(engine->WriteUploadCopy(Queue("DATA.dat"), Queue("COPY.dat"), {}));
    EXPECT_FALSE(fs::exists(Queue("COPY.dat")));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("DATA.dat\" is a link"), std::string::npos) << errors[0];
    EXPECT_TRUE(engine->ReadSentScales(Queue("DATA.dat")).empty());
}

// A record of the scales that took a queued file is taken only when it is the job's user's own and
// others may not write to it: any other (another user's, one open to all, a FIFO) is named and
// read as naming no scale, so the file is sent to every scale again rather than to none.
TEST_F(JobFiles, ARecordOfSentScalesOfAnotherUserIsIgnored)
{
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void(const std::string& record)> arrange;
        bool taken;
        std::string named;
    };
    const std::vector<Case> cases = {
        {"the user's own", false, [](const std::string&) {}, true, ""},
        {"the user's own, open to its group", false, [](const std::string& r) { ::chmod(r.c_str(), 0664); },
         true, ""},
        {"open to all", false, [](const std::string& r) { ::chmod(r.c_str(), 0666); }, false,
         "others may write to it"},
        {"another user's", true, [](const std::string& r) { (void)::chown(r.c_str(), 65534, 65534); }, false,
         "another user's file"},
        {"a FIFO", false,
         [](const std::string& r) {
             std::remove(r.c_str());
             ::mkfifo(r.c_str(), 0600);
         },
         false, "not a regular file"},
    };
    fs::create_directories(Queue());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const std::string record = temp.Write("program/Queue/DATA.sent", "10.0.0.1\r\n10.0.0.2\r\n");
        ::chmod(record.c_str(), 0644);
        c.arrange(record);
        errors.clear();
        const std::set<std::string> scales = engine->ReadSentScales(Queue("DATA.dat"));
        EXPECT_EQ(scales.size(), c.taken ? 2u : 0u);
        if (c.named.empty()) {
            EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("DATA.sent"), std::string::npos) << errors[0];
            EXPECT_NE(errors[0].find(c.named), std::string::npos) << errors[0];
        }
        std::remove(record.c_str());
    }
}

TEST_F(JobFiles, RewriteLinesTheLayoutDoesNotCover)
{
    const std::string source = "CM,SC,414100,10.0.0.1,1,extra;\r\n" // longer than its layout
                               "CM,SC,414101,10.0.0.1,1;\r\n"       // a flag without an address
                               "CM,SC,414999,10.0.0.1,1;\r\n"       // no such layout: empty line
                               "CM;\r\n"                            // fewer than two tokens
                               "CM,SC,414100,10.0.0.1;\r\n";        // shorter than its layout
    temp.Write("program/Queue/CMD.DAT", source);
    engine->SetScaleResult2("10.0.0.1", 211001);
    EXPECT_EQ(engine->RewriteCommandFile(Queue("CMD.DAT"), Queue("OUT.PUT"), engine->GetScaleResults()), 4);
    EXPECT_EQ(temp.Read("program/Queue/OUT.PUT"), "CM,SC,414100,10.0.0.1,1,extra;\r\n"
                                                  "CM,SC,414101,10.0.0.1,1;\r\n"
                                                  "\r\n"
                                                  "CM;\r\n"
                                                  "CM,SC,414100, 10.0.0.1, \r\n");
    EXPECT_FALSE(fs::exists(Queue("CMD.DAT"))); // a ".PUT" target takes the source's place
    EXPECT_EQ(engine->RewriteCommandFile(Queue("CMD.DAT"), "", {}), 0);
}

// Layout texts are formats applied to the record's tokens: one that does not fit its token gives
// nothing, never undefined behaviour.
TEST_F(JobFiles, RewriteLayoutFormatsAreChecked)
{
    temp.Write("program/Queue/CMD.DAT", "CM,SC,414102,10.0.0.1,1;\r\n");
    EXPECT_EQ(engine->ConvertCommandFile("Queue", "CMD.DAT", ""), 1);
    EXPECT_EQ(temp.Read("program/Queue/CMD.DAT"), "CM,SC,414102, 1, \r\n");
}

TEST_F(JobFiles, BackupWithResultsRewrites)
{
    temp.Write("program/Queue/CMD.DAT", Golden("CMD.DAT"));
    engine->SetScaleResult2("10.0.0.1", 211001);
    engine->SetScaleResult2("10.0.0.2", 211002);
    EXPECT_EQ(engine->BackupDataFile("Queue", "CMD.DAT", "PUT", 0), 3);
    EXPECT_EQ(temp.Read("program/Queue/CMD.PUT"), Golden("CMD-rewritten.DAT"));
    EXPECT_FALSE(fs::exists(Queue("CMD.DAT")));
}

// The rewrite in place, with each file step failing in turn: the command file is always whole,
// the old text or the new one, and no temporary file is left behind.
TEST_F(JobFiles, RewriteInPlaceUnderFaults)
{
    const std::string before = Golden("CMD.DAT");
    const std::string after = Golden("CMD-rewritten.DAT");
    engine->SetScaleResult2("10.0.0.1", 211001);
    engine->SetScaleResult2("10.0.0.2", 211002);
    int result = 0;
    for (auto mode : {nvtest::FaultMode::Transient, nvtest::FaultMode::Persistent}) {
        const long runs = nvtest::RunFaultLoop(
            plat::kFaultFiles, [&] { temp.Write("program/Queue/CMD.DAT", before); },
            [&] { result = engine->ConvertCommandFile("Queue", "CMD.DAT", ""); },
            [&](const nvtest::FaultRun& run) {
                const std::string now = temp.Read("program/Queue/CMD.DAT");
                EXPECT_TRUE(now == before || now == after) << run.n;
                if (now == after) {
                    EXPECT_EQ(result, 3) << run.n;
                } else {
                    EXPECT_LE(result, 0) << run.n; // 0, or -2 when the new file could not be written
                }
                if (!run.faulted) {
                    EXPECT_EQ(now, after);
                }
                EXPECT_EQ(Names(Queue()), std::vector<std::string>{"CMD.DAT"}) << run.n;
            },
            mode);
        EXPECT_GE(runs, 3);
    }
}

TEST_F(JobFiles, BackupAndProcessUnderFaults)
{
    // Plain moves: each file is either still under its old name or whole under its new one.
    const long runs = nvtest::RunFaultLoop(
        plat::kFaultFiles,
        [&] {
            temp.Remove("program/Queue");
            temp.Write("program/Queue/A.dat", "a");
            temp.Write("program/Queue/B.dat", "b");
            temp.Write("program/Queue/B.PUT", "old");
        },
        [&] { engine->ProcessDataFiles("Queue", "", ".PUT"); },
        [&](const nvtest::FaultRun& run) {
            const bool aMoved = temp.Read("program/Queue/A.PUT") == "a";
            EXPECT_NE(aMoved, fs::exists(Queue("A.dat"))) << run.n;
            const bool bMoved = temp.Read("program/Queue/B001.PUT") == "b";
            EXPECT_NE(bMoved, fs::exists(Queue("B.dat"))) << run.n;
            EXPECT_EQ(temp.Read("program/Queue/B.PUT"), "old");
            if (!run.faulted) {
                EXPECT_TRUE(aMoved && bMoved);
            }
        });
    EXPECT_GE(runs, 2);

    // A backup that rewrites into a ".PUT" target: the source stays until the target is whole.
    engine->SetScaleResult2("10.0.0.1", 211001);
    engine->SetScaleResult2("10.0.0.2", 211002);
    nvtest::RunFaultLoop(
        plat::kFaultFiles,
        [&] {
            temp.Remove("program/Queue");
            temp.Write("program/Queue/CMD.DAT", Golden("CMD.DAT"));
        },
        [&] { engine->BackupDataFile("Queue", "CMD.DAT", "PUT", 0); },
        [&](const nvtest::FaultRun& run) {
            if (fs::exists(Queue("CMD.PUT"))) {
                EXPECT_EQ(temp.Read("program/Queue/CMD.PUT"), Golden("CMD-rewritten.DAT")) << run.n;
                EXPECT_FALSE(fs::exists(Queue("CMD.DAT")));
            } else {
                EXPECT_TRUE(run.faulted);
                EXPECT_EQ(temp.Read("program/Queue/CMD.DAT"), Golden("CMD.DAT")) << run.n;
            }
        });
}

TEST_F(JobFiles, NextLogFileByCreationTime)
{
    temp.Write("program/Log/a.LG1", "");
    temp.Write("program/Log/b.lg1", "");
    temp.Write("program/Log/c.LG1", "");
    temp.Write("program/Log/d.LG2", "");
    fileTimes["a.LG1"] = plat::DateTime(2011, 3, 2, 0, 0, 0);
    fileTimes["b.lg1"] = plat::DateTime(2011, 3, 1, 0, 0, 0);
    fileTimes["c.LG1"] = plat::DateTime(2011, 3, 3, 0, 0, 0);
    EXPECT_EQ(engine->FindNextLogFile(203001, "", ""), "b.lg1"); // the oldest
    EXPECT_EQ(engine->FindNextLogFile(203001, "b.lg1", ""), "a.LG1");
    EXPECT_EQ(engine->FindNextLogFile(203001, "a.LG1", ".lg1"), "c.LG1");
    EXPECT_EQ(engine->FindNextLogFile(203001, "c.LG1", ""), ""); // the newest: none after it
    EXPECT_EQ(engine->FindNextLogFile(203001, "gone.LG1", ""), "");
    EXPECT_EQ(engine->FindNextLogFile(203002, "", ""), ""); // d.LG2 cannot be looked up
    EXPECT_EQ(engine->FindNextLogFile(203004, "", ""), "");
    EXPECT_EQ(engine->FindNextLogFile(0, "", ""), "");

    // An absolute log folder is taken as it stands.
    const std::string abs = temp.Path("elsewhere");
    temp.Write("elsewhere/x.LG3", "");
    fileTimes["x.LG3"] = plat::DateTime(2011, 1, 1, 0, 0, 0);
    std::string cfg = jobtest::WithKey(jobtest::BaseConfig(), "ENVIRONMENT", "FOLDER_LOG", abs);
    temp.Write("program/Config/Scheduler.cfg",
               jobtest::WithKey(cfg, "ENVIRONMENT", "LAST_LOG3_FILENAME", "x.LG3"));
    plat::Ini::ClearCache();
    ASSERT_EQ(info->ReadEnvironment(""), 1);
    EXPECT_EQ(engine->FindNextLogFile(203003, "", ""), "x.LG3");
    EXPECT_EQ(engine->GetLastLogFileNames(203003), "x.LG3");
    EXPECT_EQ(engine->GetLastLogFileNames(203001), "");
    EXPECT_EQ(engine->GetLastLogFileNames(203000), "");
}

TEST_F(JobFiles, FileObjects)
{
    CJobFile file;
    const std::string path = temp.Path("program/obj.bin");
    EXPECT_EQ(engine->OpenFile(file, path, CJobEngine::kFileRead), 0); // missing
    EXPECT_FALSE(file.IsOpen());
    ASSERT_EQ(engine->OpenFile(file, path, CJobEngine::kFileWrite | CJobEngine::kFileCreate), 1);
    EXPECT_EQ(engine->WriteFile(file, "abc", 3), 1);
    EXPECT_EQ(engine->WriteFile(file, "abc", 0), 0);
    EXPECT_EQ(engine->CloseFile(file), 0);
    ASSERT_EQ(engine->OpenFile(
                  file, path, CJobEngine::kFileWrite | CJobEngine::kFileCreate | CJobEngine::kFileNoTruncate),
              1);
    EXPECT_EQ(engine->WriteFile(file, "def", 3), 1); // appends
    engine->CloseFile(file);
    ASSERT_EQ(engine->OpenFile(file, path, CJobEngine::kFileRead), 1);
    char buffer[8] = {};
    EXPECT_EQ(engine->ReadFileAt(file, 2, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer), "cde");
    EXPECT_EQ(engine->ReadFileAt(file, 0, nullptr, 3), 0);
    engine->CloseFile(file);
}

// A file object is a regular file only: a link or a FIFO at the name is refused at once, for
// reading and for appending, and never followed or waited on.
TEST_F(JobFiles, FileObjectsAreRegularFilesOnly)
{
    const std::string target = temp.Write("program/target.bin", "mine");
    const std::string link = temp.Path("program/link.bin");
    const std::string fifo = temp.Path("program/fifo.bin");
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {link, fifo})
        for (const int flags : {CJobEngine::kFileRead, CJobEngine::kFileWrite | CJobEngine::kFileCreate |
                                                           CJobEngine::kFileNoTruncate}) {
            CJobFile file;
            EXPECT_EQ(engine->OpenFile(file, path, flags), 0) << path << " " << flags;
            EXPECT_FALSE(file.IsOpen());
        }
    EXPECT_EQ(temp.Read("program/target.bin"), "mine");
}

TEST_F(JobFiles, CaptionListsWindowsAndCurrentItem)
{
    std::vector<std::string> first{"x"}, second, third;
    EXPECT_EQ(engine->LoadCaptionLists(first, second, third), 1);
    EXPECT_EQ(third, (std::vector<std::string>{"Alpha", "", ""}));
    EXPECT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 8u);
    EXPECT_EQ(second[0], "Beta") << ::testing::PrintToString(second);
    EXPECT_EQ(engine->FindWindowByTitle("Norvale"), nullptr);
    EXPECT_EQ(engine->FindWindowByTitle(""), nullptr);
    EXPECT_EQ(engine->SetCurrentItem("Apples", "b", 1), 6);
    EXPECT_EQ(engine->GetCurrentItem(), "Apples");
}

TEST_F(JobFiles, ListDefineValue)
{
    const std::vector<std::string> texts{"first", "second"};
    EXPECT_EQ(engine->LookupListDefineValue(414200, 'A', texts), "first");
    EXPECT_EQ(engine->LookupListDefineValue(414200, 'B', texts), "second");
    // B continues A's group (value 2 = 5): C takes the same position as B.
    EXPECT_EQ(engine->LookupListDefineValue(414200, 'C', texts), "second");
    EXPECT_EQ(engine->LookupListDefineValue(414200, 'C', {"first"}), ""); // beyond the list
    EXPECT_EQ(engine->LookupListDefineValue(414200, 'Z', texts), "");
    EXPECT_EQ(engine->LookupListDefineValue(414999, 'A', texts), "");
}

} // namespace
