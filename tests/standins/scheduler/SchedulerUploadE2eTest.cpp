// End to end on a copy of the demo work folder (resources/jobs-demo): the Scheduler program's
// make-data-file writes the data file of the demo's user files into the queue, and its run-upload
// sends it with the real uploader roz.ero (the communication library and the PX300 interpreter) to
// two simulated PX300s (px300-peers, a process of its own), the demo's scale group. A file leaves
// the queue (as .put) once every scale has it: a scale that went silent or was switched off gets
// the files it missed once it answers again, and the other scale does not get them twice. The
// items arrive in the scales and the transmission-log rows of the local database say so.
//
// NORVALE_E2E_SCALES=<a:p,a:p> (loopback only) uses PX300s already listening there instead of
// starting px300-peers; the second part (a scale made silent, the scales' memory read) is then
// skipped.
#include "common/scheduler/SchedulerInfo.h"
#include "platform/CodePage.h"
#include "standins/scheduler/SchedulerDriver.h"
#include "tests/peers/Px300PeersProcess.h"
#include "tests/scheduler/job/JobFixture.h"
#include "tests/standins/scheduler/RunProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using nvtest::Ran;
using nvtest::RunProgram;

std::string Replace(std::string text, const std::string& what, const std::string& with)
{
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + with.size()))
        text.replace(p, what.size(), with);
    return text;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

class SchedulerUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scales: simulated ones, or the ones named.
        const char* given = std::getenv("NORVALE_E2E_SCALES");
        if (given && *given) {
            external = true;
            endpoints = Split(given, ',');
            for (const std::string& e : endpoints)
                ASSERT_EQ(e.rfind("127.", 0), 0u) << "NORVALE_E2E_SCALES takes loopback addresses only";
            ASSERT_GE(endpoints.size(), 2u) << "NORVALE_E2E_SCALES names two scales";
            endpoints.resize(2);
        } else {
            ASSERT_TRUE(peers.StartTcp(bin + "/px300-peers", {"127.0.29.2", "127.0.29.3"})) << peers.Error();
            endpoints = peers.Endpoints();
        }

        // The demo work folder with its queue (the user files), the transmission log switched on,
        // and the scale group DEMO at the scales.
        fs::create_directories(work + "/Data");
        fs::create_directories(work + "/Config");
        fs::create_directories(temp.Path("documents")); // no scale list of Norvale's own
        fs::copy(bin + "/config/UN", work + "/Config/UN", fs::copy_options::recursive);
        fs::copy(demo + "/Queue", work + "/Queue", fs::copy_options::recursive);
        std::string cfg = Replace(nvtest::ReadFile(demo + "/Config/Scheduler.cfg"), "@WORK@", work);
        ASSERT_NE(cfg.find("PP_ITEM_OPENLOGONUPLOAD=0"), std::string::npos);
        cfg = Replace(cfg, "PP_ITEM_OPENLOGONUPLOAD=0", "PP_ITEM_OPENLOGONUPLOAD=1");
        temp.Write("work/Config/Scheduler.cfg", cfg);
        std::string scales = "[GROUP]\r\nGROUP_COUNT=1\r\nGROUP000_NAME=DEMO\r\nGROUP000_LIST=" + Address(0) +
                             "," + Address(1) + "\r\n[IPLIST]\r\n";
        for (std::size_t i = 0; i < 2; ++i)
            scales += "IP00" + std::to_string(i) + "=" + endpoints[i] + ",S\r\n";
        scales += "[MODEL]\r\nIP000=PX300\r\nIP001=PX300\r\n";
        temp.Write("work/Config/VOZOROV.ini", scales);
        fs::copy_file(bin + "/AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB",
                      work + "/Data/MAINDATA.MDB");
        // The uploader of the program folder, as the work folder's own.
        fs::create_symlink(bin + "/roz.ero", work + "/roz.ero");
    }

    std::string Address(std::size_t i) const { return endpoints[i].substr(0, endpoints[i].find(':')); }
    std::string Port(std::size_t i) const { return endpoints[i].substr(endpoints[i].find(':') + 1); }

    // One job of the Scheduler program on the work folder.
    Ran Scheduler(std::vector<std::string> job)
    {
        nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", std::nullopt};
        nvtest::ScopedEnv runtime{"NORVALE_RUNTIME_DIR", temp.Path("run")};
        nvtest::ScopedEnv documents{"NORVALE_DOCUMENTS", temp.Path("documents")};
        job.insert(job.begin(), {bin + "/Scheduler", "--workdir", work});
        return RunProgram(job);
    }

    std::vector<std::string> Log() const
    {
        return jobtest::SqliteRows(work + "/Data/MAINDATA.MDB",
                                   "SELECT LOG_IP, LOG_COUNT1, LOG_RESULT1, LOG_RESULT2, LOG_COUNT2 FROM "
                                   "TRANSMIT_LOG ORDER BY LOG_IP");
    }

    // "dept/plu name" of what a simulated scale holds.
    std::vector<std::string> Held(std::size_t i)
    {
        std::vector<Px300PeerItem> items;
        EXPECT_TRUE(peers.Dump(Address(i), items)) << peers.Error();
        std::vector<std::string> out;
        for (const Px300PeerItem& item : items)
            out.push_back(std::to_string(item.dept) + "/" + std::to_string(item.plu) + " " + item.name);
        std::sort(out.begin(), out.end());
        return out;
    }

    // The names in the queue folder that begin with ZEV_, in name order.
    std::vector<std::string> Queue() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work + "/Queue")) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("ZEV_", 0) == 0)
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // make-data-file at a time of its own: the name of the data file it made in the queue.
    std::string MakeDataFile(const std::string& now)
    {
        const Ran ran = Scheduler({"--now", now, "make-data-file"});
        EXPECT_EQ(ran.code, 0) << ran.output;
        const std::size_t at = ran.output.find("/Queue/");
        return at == std::string::npos ? std::string()
                                       : ran.output.substr(at + 7, ran.output.find('\n', at) - at - 7);
    }

    // The lines of the work folder's log files whose names begin with `stem` (all days).
    std::string LogText(const std::string& stem) const
    {
        std::string text;
        if (fs::exists(work + "/Log"))
            for (const auto& entry : fs::directory_iterator(work + "/Log"))
                if (entry.path().filename().string().rfind(stem, 0) == 0)
                    text += nvtest::ReadFile(entry.path().string());
        return text;
    }

    const std::string bin = NV_BIN_DIR;
    const std::string demo = std::string(NV_SOURCE_DIR) + "/resources/jobs-demo";
    nvtest::TempFolder temp{"jobsupload"};
    const std::string work = temp.Path("work");
    Px300PeersProcess peers;
    std::vector<std::string> endpoints;
    bool external = false;
};

// Names a data file must carry as they are - quotes, a backslash, commas, semicolons, a line break,
// a literal "&CR&" and letters beyond ASCII - from a user file (mode 0, fields split at '|') and
// from the local database (mode 1, every item of the demo database) through make-data-file and
// run-upload into both scales, read back from them (a CR LF arrives as LF). The transmission log
// names both results of each scale.
TEST_F(SchedulerUpload, TextsReachTheScalesAsTheyWere)
{
    if (external)
        GTEST_SKIP() << "reads the scales' memory";
    const std::string a = Address(0);
    const std::string b = Address(1);
    const std::vector<std::string> names = {"5\" ruler steak", "Back\\slash \"quoted\"", "Comma, semi; both",
                                            "Cr\u00e8me br\u00fbl\u00e9e", "Tom &CR& Jerry &# Co"};
    // "dept/plu name" of what a scale holds, the names in UTF-8 (a scale holds code page 1252).
    auto held = [&](std::size_t i) {
        std::vector<std::string> out = Held(i);
        for (std::string& item : out) {
            const std::size_t blank = item.find(' ');
            item = item.substr(0, blank + 1) + plat::CodePageToUtf8(item.substr(blank + 1), 1252);
        }
        return out;
    };
    auto dataFile = [](const Ran& ran) {
        const std::string mark = "data file: ";
        const std::size_t at = ran.output.find(mark);
        return at == std::string::npos
                   ? std::string()
                   : ran.output.substr(at + mark.size(), ran.output.find('\n', at) - at - mark.size());
    };

    // 1. The user file of items, its fields split at '|'.
    std::string cfg = nvtest::ReadFile(work + "/Config/Scheduler.cfg");
    ASSERT_NE(cfg.find("USERFILE000_SEPSYMB=,"), std::string::npos);
    temp.Write("work/Config/Scheduler.cfg", Replace(cfg, "USERFILE000_SEPSYMB=,", "USERFILE000_SEPSYMB=|"));
    std::string items = "DEPT|PLU|NAME|PRICE\r\n";
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        items += "1|" + std::to_string(31 + i) + "|" + names[i] + "|1000\r\n";
        expected.push_back("1/" + std::to_string(31 + i) + " " + names[i]);
    }
    temp.Write("work/Queue/ITEMS.TXT", items);
    Ran ran = Scheduler({"make-data-file"});
    ASSERT_EQ(ran.code, 0) << ran.output;
    std::string file = dataFile(ran);
    ASSERT_FALSE(file.empty()) << ran.output;
    ran = Scheduler({"run-upload", file});
    ASSERT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output.rfind("scale " + a + ": sent\nscale " + b + ": sent\n", 0), 0u) << ran.output;
    EXPECT_EQ(ran.output.rfind("result: 1\n"), ran.output.size() - 10) << ran.output;
    EXPECT_EQ(held(0), expected);
    EXPECT_EQ(held(1), expected);
    EXPECT_EQ(jobtest::SqliteRows(work + "/Data/MAINDATA.MDB",
                                  "SELECT LOG_IP, LOG_MESSAGE FROM TRANSMIT_LOG ORDER BY LOG_IP"),
              (std::vector<std::string>{a + "|Complete, Complete", b + "|Complete, Complete"}));

    // 2. The local database: every item, six of them renamed (one name with a line break).
    const std::string db = work + "/Data/MAINDATA.MDB";
    const std::vector<std::string> keys =
        jobtest::SqliteRows(db, "SELECT ID001, ID002 FROM PLU_DATA ORDER BY ID001, ID002 LIMIT 6");
    ASSERT_EQ(keys.size(), 6u);
    std::vector<std::string> renamed = names;
    renamed.push_back("Line one\r\nline two");
    expected.clear();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string dept = keys[i].substr(0, keys[i].find('|'));
        const std::string plu = keys[i].substr(keys[i].find('|') + 1);
        jobtest::MakeSqliteDb(db, "UPDATE PLU_DATA SET ID010 = " + CSchedulerInfo::SqlLiteral(renamed[i]) +
                                      " WHERE ID001 = " + dept + " AND ID002 = " + plu + ";");
        expected.push_back(dept + "/" + plu + " " + Replace(renamed[i], "\r\n", "\n"));
    }
    const std::size_t count = jobtest::SqliteRows(db, "SELECT ID002 FROM PLU_DATA").size();
    ASSERT_TRUE(peers.Clear(a));
    ASSERT_TRUE(peers.Clear(b));
    ran = Scheduler({"--now", "2030-01-01 00:00:00", "make-data-file", "--mode", "1"});
    ASSERT_EQ(ran.code, 0) << ran.output;
    file = dataFile(ran);
    ASSERT_FALSE(file.empty()) << ran.output;
    ran = Scheduler({"run-upload", file});
    ASSERT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output.rfind("scale " + a + ": sent\nscale " + b + ": sent\n", 0), 0u) << ran.output;
    EXPECT_EQ(ran.output.rfind("result: 1\n"), ran.output.size() - 10) << ran.output;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::vector<std::string> got = held(i);
        EXPECT_EQ(got.size(), count) << "every item arrived";
        for (const std::string& item : expected)
            EXPECT_NE(std::find(got.begin(), got.end(), item), got.end()) << item;
    }
}

TEST_F(SchedulerUpload, ItemsReachBothScalesAndASilentScaleEndsFailed)
{
    const std::string a = Address(0);
    const std::string b = Address(1);
    // address | records taken | last result | final result | data records of the file
    auto row = [](const std::string& address, int taken, int result, int final, int records) {
        return address + "|" + std::to_string(taken) + "|" + std::to_string(result) + "|" +
               std::to_string(final) + "|" + std::to_string(records);
    };

    auto queue = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work + "/Queue")) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("ZEV_", 0) == 0)
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    };

    // 1. The demo's user files make a data file (three items, two departments). Both scales take
    // every item in its department (a PX300 is sent no department records), and the file leaves
    // the queue.
    Ran ran = Scheduler({"make-data-file"});
    ASSERT_EQ(ran.code, 0) << ran.output;
    ASSERT_EQ(ran.output.rfind("data file: " + work + "/Queue/ZEV_", 0), 0u) << ran.output;
    const std::size_t nameAt = ran.output.find("/Queue/") + 7;
    const std::string firstFile = ran.output.substr(nameAt, ran.output.find('\n') - nameAt);
    const std::string firstBase = firstFile.substr(0, firstFile.size() - 4);
    ran = Scheduler({"run-upload"});
    ASSERT_EQ(ran.code, 0) << ran.output;
    EXPECT_NE(ran.output.find("scale " + a + ": sent\nscale " + b + ": sent\n"), std::string::npos)
        << ran.output;
    EXPECT_EQ(ran.output.rfind("result: 1\n"), ran.output.size() - 10) << ran.output;
    EXPECT_EQ(Log(), (std::vector<std::string>{row(a, 3, 211005, 211005, 5), row(b, 3, 211005, 211005, 5)}));
    const std::vector<std::string> all = {"1/11 Beef steak", "1/12 Beef steak organic",
                                          "2/900 Chicken wings"};
    EXPECT_EQ(queue(), std::vector<std::string>{firstBase + ".put"});
    if (!external) {
        EXPECT_EQ(Held(0), all);
        EXPECT_EQ(Held(1), all);
    }
    if (external)
        return; // the fault step needs scales of our own

    // 2. Two new items make a second file. The second scale takes one item and then answers
    // nothing more: it ends failed, the first completes, each log row is updated to say so, and
    // the file stays in the queue for the second scale.
    temp.Write("work/Queue/ITEMS.TXT",
               nvtest::ReadFile(work + "/Queue/ITEMS.TXT") +
                   "1,13,Beef steak family pack,2650\r\n2,901,Chicken thighs,1590\r\n");
    ran = Scheduler({"--now", "2030-01-01 00:00:00", "make-data-file"});
    ASSERT_EQ(ran.code, 0) << ran.output;
    ASSERT_TRUE(peers.Clear(a));
    ASSERT_TRUE(peers.Clear(b));
    ASSERT_TRUE(peers.SilentAfter(b, 1));
    ran = Scheduler({"run-upload"});
    ASSERT_EQ(ran.code, scheduler::kExitPartial) << ran.output; // a scale failed
    EXPECT_NE(ran.output.find("scale " + a + ": sent\nscale " + b + ": failed\n"), std::string::npos)
        << ran.output;
    EXPECT_NE(ran.output.find("scale " + b + ": waits for ZEV_300101000000.DAT\n"), std::string::npos)
        << ran.output;
    EXPECT_EQ(Log(), (std::vector<std::string>{row(a, 2, 211005, 211005, 2), row(b, 1, 211002, 211002, 2)}));
    EXPECT_EQ(Held(0), (std::vector<std::string>{"1/13 Beef steak family pack", "2/901 Chicken thighs"}));
    EXPECT_EQ(Held(1), std::vector<std::string>{"1/13 Beef steak family pack"})
        << "only the item before the silence arrived";
    EXPECT_EQ(queue(), (std::vector<std::string>{firstBase + ".put", "ZEV_300101000000.DAT",
                                                 "ZEV_300101000000.sent"}));

    // 3. The second scale answers again: the next run sends the file to it alone.
    ASSERT_TRUE(peers.Heal(b));
    ASSERT_TRUE(peers.Clear(a));
    ran = Scheduler({"run-upload"});
    EXPECT_EQ(ran.output.find("scale " + a), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("scale " + b + ": sent\n"), std::string::npos) << ran.output;
    EXPECT_TRUE(Held(0).empty());
    EXPECT_EQ(Held(1), (std::vector<std::string>{"1/13 Beef steak family pack", "2/901 Chicken thighs"}));
    EXPECT_EQ(queue(), (std::vector<std::string>{firstBase + ".put", "ZEV_300101000000.put"}));

    // 4. Nothing is left to send: no uploader starts and the scales hold what they held.
    ran = Scheduler({"run-upload"});
    ASSERT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output, "nothing to send: no data file in the queue Queue\nresult: 0\n");
    EXPECT_EQ(Held(1), (std::vector<std::string>{"1/13 Beef steak family pack", "2/901 Chicken thighs"}));
}

// A scale that is switched off misses a data file: the file stays in the queue, and each run sends
// it to that scale alone, until the scale is back and takes it; the other scale gets it once. The
// output and the command log say which scale still waits for which file.
TEST_F(SchedulerUpload, AScaleThatWasOffGetsTheFilesItMissed)
{
    if (external)
        GTEST_SKIP() << "switches a scale off";
    const std::string a = Address(0);
    const std::string b = Address(1);
    const std::vector<std::string> all = {"1/11 Beef steak", "1/12 Beef steak organic",
                                          "2/900 Chicken wings"};
    ASSERT_TRUE(peers.SwitchOff(b));
    const std::string file = MakeDataFile("2030-01-01 00:00:00");
    ASSERT_EQ(file, "ZEV_300101000000.DAT");

    Ran ran = Scheduler({"run-upload"});
    EXPECT_NE(ran.output.find("scale " + a + ": sent\n"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("scale " + b + ": failed\n"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("scale " + b + ": waits for " + file + "\n"), std::string::npos) << ran.output;
    EXPECT_NE(LogText("Command").find(b + ": waits for " + file), std::string::npos) << LogText("Command");
    EXPECT_EQ(Queue(), (std::vector<std::string>{file, "ZEV_300101000000.sent"}));
    EXPECT_EQ(Held(0), all);
    ASSERT_TRUE(peers.Clear(a)); // what reaches it from now on

    ran = Scheduler({"run-upload"});
    EXPECT_EQ(ran.output.find("scale " + a + ":"), std::string::npos) << "the first scale has the file";
    EXPECT_NE(ran.output.find("scale " + b + ": failed\n"), std::string::npos) << ran.output;
    EXPECT_EQ(Queue(), (std::vector<std::string>{file, "ZEV_300101000000.sent"}));

    ASSERT_TRUE(peers.SwitchOn(b));
    ran = Scheduler({"run-upload"});
    EXPECT_EQ(ran.output.rfind("scale " + b + ": sent\n", 0), 0u) << ran.output;
    EXPECT_EQ(ran.output.find("scale " + a), std::string::npos) << ran.output;
    EXPECT_EQ(ran.output.rfind("result: 1\n"), ran.output.size() - 10) << ran.output;
    EXPECT_EQ(Held(1), all);
    EXPECT_TRUE(Held(0).empty()) << "the first scale got the items once";
    EXPECT_EQ(Queue(), (std::vector<std::string>{"ZEV_300101000000.put"}));
    ran = Scheduler({"run-upload"});
    EXPECT_EQ(ran.output, "nothing to send: no data file in the queue Queue\nresult: 0\n");
}

// Two data files are made while a scale is off, the second renaming an item of the first. Once
// the scale is back, one run brings it to the second file's values: oldest first (download option
// 0) it gets both files in their order, newest first (1) it gets the newest file alone, and the
// older file no longer waits for it.
TEST_F(SchedulerUpload, AScaleOffForTwoFilesEndsOnTheSecondFilesValues)
{
    if (external)
        GTEST_SKIP() << "switches a scale off";
    const std::string a = Address(0);
    const std::string b = Address(1);
    const std::string cfg = nvtest::ReadFile(work + "/Config/Scheduler.cfg");
    const std::string items = nvtest::ReadFile(work + "/Queue/ITEMS.TXT");
    for (const char* option : {"0", "1"}) {
        SCOPED_TRACE(std::string("PP_ITEM_DATADOWNLOADOPTION=") + option);
        for (const std::string& name : Queue())
            fs::remove(work + "/Queue/" + name);
        fs::remove(work + "/Queue/ITEMS.BAK");
        fs::remove(work + "/Queue/DEPTS.BAK");
        temp.Write("work/Queue/ITEMS.TXT", items);
        temp.Write("work/Config/Scheduler.cfg", Replace(cfg, "PP_ITEM_DATADOWNLOADOPTION=0",
                                                        std::string("PP_ITEM_DATADOWNLOADOPTION=") + option));
        ASSERT_TRUE(peers.Clear(a));
        ASSERT_TRUE(peers.Clear(b));
        ASSERT_TRUE(peers.SwitchOff(b));
        const std::string older = MakeDataFile("2030-01-01 00:00:00");
        Ran ran = Scheduler({"run-upload"});
        EXPECT_NE(ran.output.find("scale " + b + ": failed\n"), std::string::npos) << ran.output;
        temp.Write("work/Queue/ITEMS.TXT", Replace(items, "1,11,Beef steak,", "1,11,Beef steak aged,"));
        const std::string second = MakeDataFile("2030-01-01 01:00:00");
        ASSERT_EQ(second, "ZEV_300101010000.DAT");
        ran = Scheduler({"run-upload"});
        EXPECT_NE(ran.output.find("scale " + b + ": failed\n"), std::string::npos) << ran.output;
        EXPECT_NE(ran.output.find("scale " + b + ": waits for " + (option[0] == '0' ? older : second)),
                  std::string::npos)
            << ran.output;
        const std::vector<std::string> first = Held(0);
        EXPECT_NE(std::find(first.begin(), first.end(), "1/11 Beef steak aged"), first.end());

        ASSERT_TRUE(peers.SwitchOn(b));
        ran = Scheduler({"run-upload"});
        EXPECT_EQ(ran.output.find("scale " + a + ":"), std::string::npos) << ran.output;
        const std::vector<std::string> held = Held(1);
        EXPECT_NE(std::find(held.begin(), held.end(), "1/11 Beef steak aged"), held.end()) << ran.output;
        if (option[0] == '0')
            EXPECT_EQ(held, (std::vector<std::string>{"1/11 Beef steak aged", "1/12 Beef steak organic",
                                                      "2/900 Chicken wings"}));
        else
            EXPECT_EQ(held, std::vector<std::string>{"1/11 Beef steak aged"}) << "the newest file alone";
        EXPECT_EQ(Queue(), (std::vector<std::string>{"ZEV_300101000000.put", "ZEV_300101010000.put"}));
    }
}

// A scale taken out of the scale group stops waiting: the file it missed leaves the queue.
TEST_F(SchedulerUpload, AScaleNoLongerOfTheGroupStopsWaiting)
{
    if (external)
        GTEST_SKIP() << "switches a scale off";
    const std::string a = Address(0);
    const std::string b = Address(1);
    ASSERT_TRUE(peers.SwitchOff(b));
    const std::string file = MakeDataFile("2030-01-01 00:00:00");
    Ran ran = Scheduler({"run-upload"});
    EXPECT_NE(ran.output.find("scale " + b + ": waits for " + file), std::string::npos) << ran.output;
    const std::string scales = nvtest::ReadFile(work + "/Config/VOZOROV.ini");
    temp.Write("work/Config/VOZOROV.ini",
               Replace(scales, "GROUP000_LIST=" + a + "," + b, "GROUP000_LIST=" + a));
    ran = Scheduler({"run-upload"});
    EXPECT_EQ(ran.output.find("scale " + b), std::string::npos) << ran.output;
    EXPECT_EQ(Queue(), (std::vector<std::string>{"ZEV_300101000000.put"}));
}

// A name the scale's code page cannot hold goes to the scale as the code page holds it, and the
// run names the item, in its output and in the command log. The scales have the file (it leaves
// the queue and is not sent again), the transmission log says "Changed texts", and the run exits 3.
TEST_F(SchedulerUpload, ANameTheScaleCannotHoldIsNamed)
{
    if (external)
        GTEST_SKIP() << "reads the scales' memory";
    const std::string a = Address(0);
    const std::string b = Address(1);
    temp.Write("work/Queue/ITEMS.TXT",
               "DEPT,PLU,NAME,PRICE\r\n1,41,\u5bff\u53f8 Sushi,1200\r\n1,42,Plain,900\r\n");
    MakeDataFile("2030-01-01 00:00:00");
    Ran ran = Scheduler({"run-upload"});
    EXPECT_EQ(ran.code, scheduler::kExitPartial) << ran.output;
    EXPECT_EQ(Queue(), std::vector<std::string>{"ZEV_300101000000.put"});
    EXPECT_EQ(
        jobtest::SqliteRows(work + "/Data/MAINDATA.MDB",
                            "SELECT LOG_IP, LOG_RESULT2, LOG_MESSAGE FROM TRANSMIT_LOG ORDER BY LOG_IP"),
        (std::vector<std::string>{a + "|211006|Changed texts, Changed texts",
                                  b + "|211006|Changed texts, Changed texts"}));
    EXPECT_NE(ran.output.find("scale " + a + ": sent\n"), std::string::npos) << ran.output;
    const std::string named = "item 1/41: the name \"\u5bff\u53f8 Sushi\" is sent as \"?? Sushi\"";
    EXPECT_NE(ran.output.find("scale " + a + ": " + named), std::string::npos) << ran.output;
    EXPECT_EQ(ran.output.find("1/42"), std::string::npos) << ran.output;
    EXPECT_NE(LogText("Command").find(named), std::string::npos) << LogText("Command");
    EXPECT_EQ(Held(0), (std::vector<std::string>{"1/41 ?? Sushi", "1/42 Plain"}));
    ran = Scheduler({"run-upload"});
    EXPECT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output, "nothing to send: no data file in the queue Queue\nresult: 0\n");
}

// A name longer than the PX300 keeps reaches the scales cut at a whole character (in Korea "A" and
// 20 syllables, 41 bytes in code page 949, arrive as the 39 bytes of "A" and 19 syllables; in Russia
// 41 letters as 40), and the run names the item: "Changed texts", exit 3.
TEST_F(SchedulerUpload, ANameLongerThanTheScaleKeepsIsCutAtAWholeCharacterAndNamed)
{
    if (external)
        GTEST_SKIP() << "reads the scales' memory";
    std::string hangul, cyrillic;
    for (int i = 0; i < 20; ++i)
        hangul += "\xED\x95\x9C"; // U+D55C
    for (int i = 0; i < 41; ++i)
        cyrillic += "\xD0\x96";
    const struct {
        const char* country;
        int codePage;
        std::string name, kept;
        std::size_t bytes, keptBytes;
    } cases[] = {
        {"KR", 949, "A" + hangul, "A" + hangul.substr(0, 19 * 3), 41, 39},
        {"RU", 1251, cyrillic, cyrillic.substr(0, 80), 41, 40},
    };
    const std::string cfg = nvtest::ReadFile(work + "/Config/Scheduler.cfg");
    const std::string a = Address(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.country);
        fs::copy(work + "/Config/UN", work + "/Config/" + c.country,
                 fs::copy_options::recursive); // its definitions
        temp.Write("work/Config/Scheduler.cfg",
                   Replace(cfg, "COUNTRY=UN", std::string("COUNTRY=") + c.country));
        ASSERT_TRUE(peers.Clear(a));
        ASSERT_TRUE(peers.Clear(Address(1)));
        temp.Write("work/Queue/ITEMS.TXT", "DEPT,PLU,NAME,PRICE\r\n5,503," + c.name + ",1200\r\n");
        MakeDataFile(std::string("2030-01-01 0") + (c.codePage == 949 ? "0" : "1") + ":00:00");
        const Ran ran = Scheduler({"run-upload"});
        EXPECT_EQ(ran.code, scheduler::kExitPartial) << ran.output;
        const std::string named = "item 5/503: the name (" + std::to_string(c.bytes) +
                                  " bytes) is kept as its first " + std::to_string(c.keptBytes) +
                                  " bytes \"" + c.kept + "\"";
        EXPECT_NE(ran.output.find("scale " + a + ": " + named), std::string::npos) << ran.output;
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(Held(i), std::vector<std::string>{"5/503 " + plat::Utf8ToCodePage(c.kept, c.codePage)})
                << i;
        EXPECT_NE(jobtest::SqliteRows(work + "/Data/MAINDATA.MDB",
                                      "SELECT LOG_MESSAGE FROM TRANSMIT_LOG WHERE LOG_IP = '" + a + "'")
                      .back()
                      .find("Changed texts"),
                  std::string::npos);
    }
}

// Items of one PLU number in two departments stay two items on the scales. The texts reach the
// scales in the code page of the work folder's country (Russian: 1251), as import-received reads
// them, and the item line is read with the layout of the work folder's definitions, which made the
// file, not the program folder's.
TEST_F(SchedulerUpload, ItemsKeepTheirDepartmentsTheCountrysCodePageAndTheWorkFoldersLayout)
{
    if (external)
        GTEST_SKIP() << "reads the scales' memory";
    const std::string a = Address(0);
    const std::string b = Address(1);
    temp.Write("work/Queue/ITEMS.TXT",
               "DEPT,PLU,NAME,PRICE\r\n1,600,Beef mince,1000\r\n2,600,Chicken mince,1100\r\n");
    MakeDataFile("2030-01-01 00:00:00");
    Ran ran = Scheduler({"run-upload"});
    EXPECT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output.rfind("scale " + a + ": sent\nscale " + b + ": sent\n", 0), 0u) << ran.output;
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(Held(i), (std::vector<std::string>{"1/600 Beef mince", "2/600 Chicken mince"})) << i;

    // The work folder in Russia, its definitions its own, their item line beginning with the PLU
    // number and then the department.
    fs::copy(work + "/Config/UN", work + "/Config/RU", fs::copy_options::recursive);
    std::string define = nvtest::ReadFile(work + "/Config/RU/Define.def");
    const std::size_t item = define.find("\"DT\",\"FS\",414005,");
    ASSERT_NE(item, std::string::npos);
    const std::string dept = "\"%d,\",401001,231009,0,";
    const std::string plu = "\"%d,\",401002,231009,0,";
    const std::size_t at = define.find(dept + "\n    " + plu, item);
    ASSERT_EQ(define.find("\"DT\",", item + 1) > at, true) << "the department and PLU of the item line";
    define.replace(at, dept.size() + 5 + plu.size(), plu + "\n    " + dept);
    temp.Write("work/Config/RU/Define.def", define);
    temp.Write("work/Config/Scheduler.cfg",
               Replace(nvtest::ReadFile(work + "/Config/Scheduler.cfg"), "COUNTRY=UN", "COUNTRY=RU"));
    const std::vector<std::string> names = {
        "\u0413\u043e\u0432\u044f\u0434\u0438\u043d\u0430",
        "\u0421\u0432\u0438\u043d\u0438\u043d\u0430 \u0436\u0430\u0440\u0435\u043d\u0430\u044f"};
    temp.Write("work/Queue/ITEMS.TXT",
               "DEPT,PLU,NAME,PRICE\r\n3,31," + names[0] + ",1000\r\n4,32," + names[1] + ",1100\r\n");
    ASSERT_TRUE(peers.Clear(a));
    ASSERT_TRUE(peers.Clear(b));
    MakeDataFile("2030-01-01 01:00:00");
    ran = Scheduler({"run-upload"});
    EXPECT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output.find("is sent as"), std::string::npos) << ran.output;
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(Held(i), (std::vector<std::string>{"3/31 " + plat::Utf8ToCodePage(names[0], 1251),
                                                     "4/32 " + plat::Utf8ToCodePage(names[1], 1251)}))
            << i;
}

// Department records, which a PX300 takes none of, are reported as not sent per record kind; the
// scales still count as sent and the file leaves the queue.
TEST_F(SchedulerUpload, CodeTableRecordsAreReportedNotSent)
{
    const std::string a = Address(0);
    const std::string b = Address(1);
    MakeDataFile("2030-01-01 00:00:00");
    const Ran ran = Scheduler({"run-upload"});
    EXPECT_EQ(ran.code, 0) << ran.output;
    for (const std::string& address : {a, b}) {
        EXPECT_NE(ran.output.find("scale " + address + ": sent\n"), std::string::npos) << ran.output;
        EXPECT_NE(ran.output.find("scale " + address + ": 2 records of kind 414007 (DT_LINE_DEPT) not sent"),
                  std::string::npos)
            << ran.output;
    }
    EXPECT_NE(LogText("Command").find("2 records of kind 414007 (DT_LINE_DEPT) not sent"), std::string::npos);
    EXPECT_EQ(Queue(), (std::vector<std::string>{"ZEV_300101000000.put"}));
}

// make-data-file-for makes files only for scales of the scale list: another address is refused.
TEST_F(SchedulerUpload, MakeDataFileForRefusesAnAddressNotInTheScaleList)
{
    const Ran ran = Scheduler({"make-data-file-for", "999.1.1.1"});
    EXPECT_EQ(ran.code, 64) << ran.output;
    EXPECT_NE(ran.output.find("999.1.1.1 is not a scale of the scale group DEMO"), std::string::npos)
        << ran.output;
    EXPECT_TRUE(Queue().empty());
}

} // namespace
