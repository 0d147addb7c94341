// The uploader start: the exact command line (text and argument vector) and its refusals, with
// the fixture's recording launcher; what a started (and only a started) uploader changes in the
// engine; and membership in a mapped define list.
#include "tests/scheduler/job/JobFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using jobtest::JobTest;

// Refusals expects this caption in pane 0, with the pane number in front of it, when a scale is
// still pending, so the text here and the expected status must change together.
const char* kCaptions =
    "\"DC\",\"VC\",116091,0,0,\"DC_STATUS_TRANSFER_RUNNING\",\"A transfer is still running\","
    "\"A transfer is still running\";\r\n";

// The numbers after the name are read in pairs: (1,20), (3,4), (5,60) and (7,8) belong to key 77.
// MappedDefineContains therefore finds 20 and 60 under 77 but not 1, which is the first number of
// its pair. Key 88 is mapped but has no pairs, which tells an empty list from an unmapped key such
// as 99.
const char* kDefines = "\"DT\",\"UF\",416001,0,0,1,77,\"DT_UF_A\",1,20,3,4,5,60,7,8;\r\n"
                       "\"DT\",\"UF\",416002,0,0,1,88,\"DT_UF_EMPTY\";\r\n";

class JobUpload : public JobTest {
protected:
    // Besides the run before each test, three tests call this again for each of their cases to
    // start from freshly loaded settings and restored files. Everything here must therefore work a
    // second time in the same temporary folder, which is why the table is created only if it is
    // absent.
    void SetUp() override
    {
        local = jobtest::MakeSqliteDb(temp.Path("local.db"), "CREATE TABLE IF NOT EXISTS T (A TEXT);");
        jobtest::DefinitionSet set;
        set.config =
            jobtest::WithKey(jobtest::BaseConfig(), "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", local);
        set.captions = kCaptions;
        set.defines = kDefines;
        set.properties =
            "\"PP\",\"PI\",301116,0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"PP_ITEM_OPENLOGONUPLOAD\";\r\n";
        Load(set);
        // The uploader of the work folder, spelt in another case than the engine asks for it.
        program = temp.Write("program/roz.ero", "#!/bin/sh\n");
        // The CR LF line ends matter to AStartedUploaderIsAwaited, which expects these two lines
        // in grid 1 without them.
        dataFile = temp.Write("program/Queue/D001.dat", "SC,\"127.0.0.1\",20304;\r\nDT,DT,414005,1,11;\r\n");
    }

    std::string local;
    std::string program;
    std::string dataFile;
};

TEST_F(JobUpload, CommandLineAsTextAndArguments)
{
    // The two expected forms are kept apart because they differ: the text puts quotes around the
    // path, shop, user and log values, while the argument vector carries the same values bare.
    struct Case {
        const char* name;
        std::string shop, user;
        int mode, option;
        std::int64_t window;
        std::string log;
        std::string text;              // after the program path, before the country
        std::vector<std::string> argv; // after the program path, before the country
    };
    // The text form does not escape quotes inside a value, so a shop named Shop "1" /U:x can only
    // be told from a real /U switch in the vector, where it stays one element. The last window is
    // 2^32 + 5: cut to 32 bits it would come out as /H:5.
    const std::vector<Case> cases = {
        {"the example: no log",
         "Shop1",
         "admin",
         0,
         2,
         1234,
         "",
         " /F:\"" + dataFile + "\" /S:\"Shop1\" /U:\"admin\" /D:0 /O:2 /H:1234",
         {"/F:" + dataFile, "/S:Shop1", "/U:admin", "/D:0", "/O:2", "/H:1234"}},
        {"a log file before the country",
         "Shop1",
         "admin",
         3,
         1,
         77,
         "up.log",
         " /F:\"" + dataFile + "\" /S:\"Shop1\" /U:\"admin\" /D:3 /O:1 /H:77 /L:\"up.log\"",
         {"/F:" + dataFile, "/S:Shop1", "/U:admin", "/D:3", "/O:1", "/H:77", "/L:up.log"}},
        {"option 0 is written as 0",
         "S",
         "U",
         1,
         0,
         5,
         "",
         " /F:\"" + dataFile + "\" /S:\"S\" /U:\"U\" /D:1 /O:0 /H:5",
         {"/F:" + dataFile, "/S:S", "/U:U", "/D:1", "/O:0", "/H:5"}},
        {"quotes and blanks stay inside their argument",
         "Shop \"1\" /U:x",
         "a b",
         0,
         2,
         9,
         "",
         " /F:\"" + dataFile + "\" /S:\"Shop \"1\" /U:x\" /U:\"a b\" /D:0 /O:2 /H:9",
         {"/F:" + dataFile, "/S:Shop \"1\" /U:x", "/U:a b", "/D:0", "/O:2", "/H:9"}},
        {"a channel id beyond 32 bits",
         "S",
         "U",
         0,
         2,
         4294967301LL,
         "",
         " /F:\"" + dataFile + "\" /S:\"S\" /U:\"U\" /D:0 /O:2 /H:4294967301",
         {"/F:" + dataFile, "/S:S", "/U:U", "/D:0", "/O:2", "/H:4294967301"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launches.clear();
        engine->RemoveScaleEntry("");
        // The call takes window, option, mode, whereas the command line writes mode, option,
        // window. With 1234, 2 and 0 the result is /D:0 /O:2 /H:1234, so swapped arguments would
        // show up in the text.
        ASSERT_EQ(engine->RunPutDownload(dataFile, c.shop, c.user, c.window, c.option, c.mode, c.log), 1);
        // The country of the work folder ends the line.
        const std::string country = "/C:" + info->GetProgramSetting().country;
        EXPECT_EQ(engine->GetPutCommandLine(), program + c.text + " " + country);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        argv.push_back(country);
        EXPECT_EQ(engine->GetPutArguments(), argv);
        // The count is asserted first because the next line indexes the list. Comparing with the
        // launcher's own record shows that the vector the engine reports is also the one it handed
        // over.
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0], argv);
    }
}

TEST_F(JobUpload, StoredValues)
{
    EXPECT_EQ(engine->SetPutH(42), 42);
    EXPECT_EQ(engine->GetPutH(), 42);
    EXPECT_EQ(engine->SetPutO(7), 7);
    EXPECT_EQ(engine->GetPutO(), 7);
    // A start with option 0 keeps the stored /O; the window becomes the stored /H.
    ASSERT_EQ(engine->RunPutDownload(dataFile, "S", "U", 1234, 0, 0, ""), 1);
    // The stored 7 survives although the option passed was 0, while the stored 42 gives way to
    // 1234. The command line itself still says /O:0 for such a start, as the third case of
    // CommandLineAsTextAndArguments shows.
    EXPECT_EQ(engine->GetPutO(), 7);
    EXPECT_EQ(engine->GetPutH(), 1234);
    // This second start succeeds although nothing has ended the first or read the settings again,
    // so the running flag alone does not refuse a start.
    ASSERT_EQ(engine->RunPutDownload(dataFile, "S", "U", 99, 3, 0, ""), 1);
    EXPECT_EQ(engine->GetPutO(), 3);
    EXPECT_EQ(engine->GetPutH(), 99);
}

TEST_F(JobUpload, Refusals)
{
    struct Case {
        const char* name;
        // Runs after the case's fresh setup and resets, just before the call, so that neither can
        // undo what it prepares.
        std::function<void()> arrange;
        std::string path;
        std::int64_t window;
        bool launched;      // the launcher was asked
        std::string status; // what status pane 0 shows ("" nothing)
    };
    const std::vector<Case> cases = {
        {"a transfer still pending", [&] { engine->AddPendingScale("10.0.0.1"); }, dataFile, 1234, false,
         "0:A transfer is still running"},
        {"no channel", [] {}, dataFile, 0, false, ""},
        {"no path", [] {}, "", 1234, false, ""},
        {"no such file", [] {}, temp.Path("program/Queue/D999.dat"), 1234, false, ""},
        {"no uploader program", [&] { std::remove(program.c_str()); }, dataFile, 1234, false, ""},
        {"the start fails", [&] { launchWorks = false; }, dataFile, 1234, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the uploader file that the fifth case deletes and drops the pending scale of
        // the first case, which would otherwise refuse the later cases for the wrong reason.
        SetUp();
        // What an earlier transfer left: its results stay when no uploader starts.
        engine->SetScaleResult("10.0.0.9", 211001);
        engine->SetScaleResult2("10.0.0.9", 211005);
        status.texts.clear();
        launches.clear();
        launchWorks = true;
        c.arrange();
        EXPECT_EQ(engine->RunPutDownload(c.path, "S", "U", c.window, 2, 0, ""), 0);
        // Only the last case gets as far as the launcher. It is asked once and fails, and the call
        // still returns 0 and leaves the same state as the earlier refusals.
        EXPECT_EQ(launches.size(), c.launched ? 1u : 0u);
        EXPECT_EQ(status.texts,
                  c.status.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.status});
        EXPECT_EQ(info->IsUploaderRunning(), 0) << "the flag is set only by a start that worked";
        // The one result stored before the call must still be there in both lists. A start that
        // works empties them, as AStartedUploaderIsAwaited checks.
        EXPECT_EQ(engine->GetTransmitResults().size(), 1u);
        EXPECT_EQ(engine->GetScaleResults().size(), 1u);
        EXPECT_FALSE(engine->IsLogDbOpen());
        EXPECT_EQ(engine->GetPutFileName(), "");
    }
}

// The uploader is taken by its exact name or the lower-case one only, never as a file another user
// put or may change there (checked on the link and on the file it names); a refused one is named,
// and the file checked is the one started (its open descriptor goes to the launcher).
TEST_F(JobUpload, OnlyATrustedUploaderIsStarted)
{
    // Giving a file to another user needs root, so the cases that do it run only then.
    const bool root = ::geteuid() == 0;
    constexpr uid_t kOtherUser = 65534;
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void()> arrange;
        std::string started; // "" none
        std::string named;   // in the job's log ("" nothing)
    };
    const std::string lower = temp.Path("program/roz.ero");
    const std::string exact = temp.Path("program/Roz.ero");
    const std::string upper = temp.Path("program/ROZ.ERO");
    const std::string elsewhere = temp.Path("bin/roz.ero");
    // The three modes each test a different write permission: 0666 lets group and others write,
    // 0775 only the group, 0757 only others. Each one is enough for a refusal.
    const std::vector<Case> cases = {
        {"the lower-case name beside a planted ROZ.ERO", false,
         [&] { temp.Write("program/ROZ.ERO", "#!/bin/sh\necho planted\n"); }, lower, ""},
        {"the exact name first", false, [&] { temp.Write("program/Roz.ero", "#!/bin/sh\n"); }, exact, ""},
        {"an uploader others may change", false, [&] { ::chmod(lower.c_str(), 0666); }, "",
         "may be changed by other users"},
        {"an uploader its group may change", false, [&] { ::chmod(lower.c_str(), 0775); }, "",
         "may be changed by other users"},
        {"a refused exact name, then the lower-case one", false,
         [&] {
             // The one case with both a start and a log entry: the exact name is tried first,
             // refused and named, and the search then goes on to the lower-case file.
             temp.Write("program/Roz.ero", "#!/bin/sh\n");
             ::chmod(exact.c_str(), 0757);
         },
         lower, "Roz.ero\" may be changed"},
        {"another user's uploader", true, [&] { (void)::chown(lower.c_str(), kOtherUser, kOtherUser); }, "",
         "is another user's file"},
        {"a link of another user's", true,
         [&] {
             temp.Write("bin/roz.ero", "#!/bin/sh\n");
             // The plain file has to go first, since symlink fails on a name that exists. The
             // lchown that follows changes the owner of the link itself and leaves its target with
             // the current user, so only the link can cause the refusal.
             std::remove(lower.c_str());
             (void)::symlink(elsewhere.c_str(), lower.c_str());
             (void)::lchown(lower.c_str(), kOtherUser, kOtherUser);
         },
         "", "is a link of another user's"},
        {"a link of the user's to another user's file", true,
         [&] {
             // The reverse of the case before: the target changes owner and the link stays the
             // user's own, so a check of the link alone would let it through.
             temp.Write("bin/roz.ero", "#!/bin/sh\n");
             (void)::chown(elsewhere.c_str(), kOtherUser, kOtherUser);
             std::remove(lower.c_str());
             (void)::symlink(elsewhere.c_str(), lower.c_str());
         },
         "", "is another user's file"},
        {"a link of the user's to a program of the user's", false,
         [&] {
             temp.Write("bin/roz.ero", "#!/bin/sh\n");
             std::remove(lower.c_str());
             (void)::symlink(elsewhere.c_str(), lower.c_str());
         },
         lower, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root)
            continue;
        // Leftovers are removed before SetUp writes the uploader again. A file rewritten in place
        // would keep the mode or owner of the last case, and a link left at the lower-case name
        // would lead the write to its target.
        temp.Remove("program/Roz.ero");
        temp.Remove("program/ROZ.ERO");
        temp.Remove("bin");
        std::remove(lower.c_str());
        SetUp();
        launches.clear();
        launchedPrograms.clear();
        // Cleared after SetUp and before the case is arranged, so that the log checks below see
        // only what this start reports.
        errors.clear();
        c.arrange();
        EXPECT_EQ(engine->RunPutDownload(dataFile, "S", "U", 1234, 2, 0, ""), c.started.empty() ? 0 : 1);
        if (c.started.empty()) {
            EXPECT_TRUE(launches.empty());
        } else {
            ASSERT_EQ(launches.size(), 1u);
            EXPECT_EQ(launches[0][0], c.started);
            struct stat st {};
            // stat follows links, so in the last case the inode is that of the file in bin,
            // although the path started is the link's.
            ASSERT_EQ(::stat(c.started.c_str(), &st), 0);
            EXPECT_EQ(launchedPrograms[0], st.st_ino) << "the file checked is the one started";
        }
        if (c.named.empty()) {
            // With nothing to name, the log must be empty, so the ROZ.ERO of the first case is
            // passed over without a message.
            EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
        } else {
            EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
                return e.find(c.named) != std::string::npos;
            })) << ::testing::PrintToString(errors);
        }
    }
    // Skipping comes after the loop so that the other cases have already run. A failure among them
    // still counts, as a failed test is not reported as skipped.
    if (!root)
        GTEST_SKIP() << "the cases of another user's files need root";
}

TEST_F(JobUpload, AStartedUploaderIsAwaited)
{
    for (const bool openLog : {false, true}) {
        SCOPED_TRACE(openLog ? "log opened on upload" : "no log");
        // The first pass leaves the running flag set, and reading the settings again clears it, so
        // the second pass shows that its own start sets the flag.
        SetUp();
        ASSERT_TRUE(info->SetPropertyString(0, 0, 301116, openLog ? "1" : "0"));
        engine->SetScaleResult("10.0.0.9", 211001);
        engine->SetScaleResult2("10.0.0.9", 211005);
        int ended = 0;
        // Registered before the start, and counted rather than flagged, so that a second notice
        // for the same end would show.
        engine->SetUploaderEndedCall([&] { ++ended; });
        ASSERT_EQ(engine->RunPutDownload(dataFile, "S", "U", 1234, 2, 0, ""), 1);
        EXPECT_EQ(info->IsUploaderRunning(), 1);
        EXPECT_EQ(engine->GetPutFileName(), "D001.dat");
        EXPECT_TRUE(engine->GetTransmitResults().empty());
        EXPECT_TRUE(engine->GetScaleResults().empty());
        EXPECT_EQ(engine->IsLogDbOpen(), openLog);
        // The data file's lines are in grid 1.
        EXPECT_EQ(engine->Grid(1)->m_lines,
                  (std::vector<std::string>{"SC,\"127.0.0.1\",20304;", "DT,DT,414005,1,11;"}));
        // The launcher is handed the call for the uploader's end.
        ASSERT_TRUE(launchEnded);
        // Plays the uploader's exit by hand, since the recording launcher starts no process. The
        // engine must pass it on to the registered call exactly once.
        launchEnded();
        EXPECT_EQ(ended, 1);
        // The flag stays until the settings are read again.
        EXPECT_EQ(info->IsUploaderRunning(), 1);
    }
}

TEST_F(JobUpload, MappedDefineContains)
{
    struct Case {
        int32_t key, number;
        bool expected;
    };
    const Case cases[] = {
        {77, 20, true},  {77, 60, true},   {77, 1, false}, // only the second numbers count
        {77, 0, false},  {88, 0, false},                   // a define without entries
        {99, 20, false},                                   // a key that is not mapped
        {0, 20, false},  {-77, 20, false},
    };
    // The key and number are printed on failure because this loop sets no trace for its cases.
    for (const Case& c : cases)
        EXPECT_EQ(engine->MappedDefineContains(c.key, c.number), c.expected) << c.key << " " << c.number;
}

} // namespace
