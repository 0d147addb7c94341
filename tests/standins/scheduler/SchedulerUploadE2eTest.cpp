// End to end: a data file in the queue of a copy of the demo work folder (resources/jobs-demo), and
// the Scheduler program's run-upload with the real uploader roz.ero (the communication library and
// the PX300 interpreter) delivering to two simulated PX300s (px300-peers, a process of its own).
// The items arrive in both scales and the transmission-log rows of the local database say so; a
// scale that goes silent after its first item ends as failed while the other completes.
//
// The data file is written here with the put-file line layouts (header 414001, scale 414004, item
// 414005) that the job engine's data files share with Norvale's put files.
//
// NORVALE_E2E_SCALES=<a:p,a:p> (loopback only) uses PX300s already listening there instead of
// starting px300-peers; the step that makes a scale go silent (and reads the scales' memory) is then
// skipped.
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

struct Item {
    int dept, plu;
    const char* name;
};
const Item kItems[] = {{1, 11, "Beef steak"}, {1, 12, "Beef steak organic"}, {1, 900, "Chicken's wings"}};

// The transmission log of the demo's local database: its table, and the load, insert and update
// queries (properties 301117-301119) over the log columns.
const char* kLogTable =
    "CREATE TABLE TRANSMIT_LOG (SCALE_IP TEXT COLLATE NOCASE, SENT INTEGER, RESULT INTEGER, "
    "FINAL INTEGER, RECORDS INTEGER, LOG_TIME TEXT);";
const char* kLogDefines = R"DEF(
"DT","L1",402601,0,0,"S",60,0,0,0,0,"","","DT_COL_LOG_ADDRESS";
"DT","L1",402602,0,0,"L",6,0,0,0,0,"","","DT_COL_LOG_SENT";
"DT","L1",402603,0,0,"L",6,0,0,0,0,"","","DT_COL_LOG_RESULT";
"DT","L1",402604,0,0,"L",6,0,0,0,0,"","","DT_COL_LOG_FINAL";
"DT","L1",402606,0,0,"L",6,0,0,0,0,"","","DT_COL_LOG_RECORDS";
"DT","L1",402607,0,0,"S",20,0,0,0,0,"","","DT_COL_LOG_TIME";
"DT","CL",410002,0,410002,"DT_TB_TRANSMIT_LOG";
"DT","LQ",413117,0,410002,"LQ_TRANSMIT_LOGGED","SELECT ",0,0,0,0,"FIX","","",
  "",0,410002,402601,0,"OUT","SCALE_IP"," FROM TRANSMIT_LOG";
"DT","LQ",413118,0,410002,"LQ_TRANSMIT_INSERT","INSERT INTO TRANSMIT_LOG (SCALE_IP, SENT, RESULT, FINAL, RECORDS, LOG_TIME) VALUES (",0,0,0,0,"FIX","","",
  "'%s'",0,410002,402601,0,"IN","",", ",
  "%d",0,410002,402602,0,"IN","",", ",
  "%d",0,410002,402603,0,"IN","",", ",
  "%d",0,410002,402604,0,"IN","",", ",
  "%d",0,410002,402606,0,"IN","",", ",
  "'%s'",0,410002,402607,0,"IN","",")";
"DT","LQ",413119,0,410002,"LQ_TRANSMIT_UPDATE","UPDATE TRANSMIT_LOG SET ",0,0,0,0,"FIX","","",
  "%d",0,410002,402602,0,"IN","SENT",", ",
  "%d",0,410002,402603,0,"IN","RESULT",", ",
  "%d",0,410002,402604,0,"IN","FINAL",", ",
  "%d",0,410002,402606,0,"IN","RECORDS",", ",
  "'%s'",0,410002,402607,0,"IN","LOG_TIME"," WHERE ",
  "'%s'",0,410002,402601,0,"IN","SCALE_IP","";
)DEF";
const char* kLogProperties = R"DEF(
"PP","PI",301117,0,0,"EDIT",0,"S",0,0,0,0,0,0,"PP_ITEM_TRANSLOGLOADQUERY";
"PP","PI",301118,0,0,"EDIT",0,"S",0,0,0,0,0,0,"PP_ITEM_TRANSLOGINSERTQUERY";
"PP","PI",301119,0,0,"EDIT",0,"S",0,0,0,0,0,0,"PP_ITEM_TRANSLOGUPDATEQUERY";
)DEF";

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

        // The demo work folder: its settings with the queue, the transmission log switched on.
        fs::create_directories(work + "/Data");
        fs::create_directories(work + "/Config");
        fs::copy(bin + "/config/UN", work + "/Config/UN", fs::copy_options::recursive);
        // (Its lines end in CR LF here, as the settings editor below expects.)
        std::string cfg =
            Replace(Replace(nvtest::ReadFile(demo + "/Config/Scheduler.cfg"), "\r\n", "\n"), "\n", "\r\n");
        cfg = Replace(cfg, "@WORK@", work);
        cfg = jobtest::WithKey(cfg, "PP_ASS_PROGRAMSET", "PP_ITEM_LOCALFILEPATH", "Queue");
        cfg = jobtest::WithKey(cfg, "PP_ASS_JOBSET", "PP_ITEM_OPENLOGONUPLOAD", "1");
        cfg = jobtest::WithKey(cfg, "PP_ASS_JOBSET", "PP_ITEM_TRANSLOGLOADQUERY", "413117");
        cfg = jobtest::WithKey(cfg, "PP_ASS_JOBSET", "PP_ITEM_TRANSLOGINSERTQUERY", "413118");
        cfg = jobtest::WithKey(cfg, "PP_ASS_JOBSET", "PP_ITEM_TRANSLOGUPDATEQUERY", "413119");
        temp.Write("work/Config/Scheduler.cfg", cfg);
        temp.Write("work/Config/UN/Define.def",
                   nvtest::ReadFile(work + "/Config/UN/Define.def") + kLogDefines);
        const std::string properties = nvtest::ReadFile(work + "/Config/UN/Property.def");
        const std::string group = "\"PP_ASS_JOBSET\",301068,301116,";
        ASSERT_NE(properties.find(group), std::string::npos);
        temp.Write("work/Config/UN/Property.def",
                   Replace(properties, group, group + "301117,301118,301119,") + kLogProperties);
        fs::copy_file(bin + "/AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB",
                      work + "/Data/MAINDATA.MDB");
        jobtest::MakeSqliteDb(work + "/Data/MAINDATA.MDB", kLogTable);
        // The uploader of the program folder, as the work folder's own.
        fs::create_symlink(bin + "/roz.ero", work + "/roz.ero");
    }

    std::string Address(std::size_t i) const { return endpoints[i].substr(0, endpoints[i].find(':')); }
    std::string Port(std::size_t i) const { return endpoints[i].substr(endpoints[i].find(':') + 1); }

    // A data file in the queue: the header, one line per scale (PX300, firmware 10.32), the items.
    void QueueDataFile(const std::string& name)
    {
        std::string text = "HD,2026-12-13,\"Norvale\";\r\n";
        for (std::size_t i = 0; i < endpoints.size(); ++i)
            text += "SC,\"" + Address(i) + "\"," + Port(i) + ",1,300,9600,3000,3,10,32,0,0,0," +
                    std::to_string(i + 1) + ",0,0,0,\"\",\"\";\r\n";
        for (const Item& item : kItems)
            text += "DT,DT,414005," + std::to_string(item.dept) + "," + std::to_string(item.plu) +
                    ",\"\",0,0,2990,0,0,0,\"" + item.name + "\";\r\n";
        temp.Write("work/Queue/" + name, text);
    }

    Ran Upload()
    {
        nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", std::nullopt};
        nvtest::ScopedEnv runtime{"NORVALE_RUNTIME_DIR", temp.Path("run")};
        return RunProgram({bin + "/Scheduler", "--workdir", work, "run-upload"});
    }

    std::vector<std::string> Log() const
    {
        return jobtest::SqliteRows(
            work + "/Data/MAINDATA.MDB",
            "SELECT SCALE_IP, SENT, RESULT, FINAL, RECORDS FROM TRANSMIT_LOG ORDER BY SCALE_IP");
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

    const std::string bin = NV_BIN_DIR;
    const std::string demo = std::string(NV_SOURCE_DIR) + "/resources/jobs-demo";
    nvtest::TempFolder temp{"jobsupload"};
    const std::string work = temp.Path("work");
    Px300PeersProcess peers;
    std::vector<std::string> endpoints;
    bool external = false;
};

TEST_F(SchedulerUpload, ItemsReachBothScalesAndASilentScaleEndsFailed)
{
    const std::vector<std::string> all = {"1/11 Beef steak", "1/12 Beef steak organic",
                                          "1/900 Chicken's wings"};
    const std::string a = Address(0);
    const std::string b = Address(1);
    auto row = [](const std::string& address, int sent, int result, int final) {
        return address + "|" + std::to_string(sent) + "|" + std::to_string(result) + "|" +
               std::to_string(final) + "|3";
    };

    // 1. Both scales take every item.
    QueueDataFile("D0001.dat");
    Ran ran = Upload();
    ASSERT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output, "scale " + a + ": sent\nscale " + b + ": sent\nresult: 1\n");
    EXPECT_EQ(Log(), (std::vector<std::string>{row(a, 3, 211005, 211005), row(b, 3, 211005, 211005)}));
    if (!external) {
        EXPECT_EQ(Held(0), all);
        EXPECT_EQ(Held(1), all);
    }
    if (external)
        return; // the fault step needs scales of our own

    // 2. The second scale takes one item and then answers nothing more: it ends failed, the first
    // completes, and each log row is updated to say so.
    ASSERT_TRUE(peers.Clear(a));
    ASSERT_TRUE(peers.Clear(b));
    ASSERT_TRUE(peers.SilentAfter(b, 1));
    ran = Upload();
    ASSERT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output, "scale " + a + ": sent\nscale " + b + ": failed\nresult: 1\n");
    EXPECT_EQ(Log(), (std::vector<std::string>{row(a, 3, 211005, 211005), row(b, 1, 211002, 211002)}));
    EXPECT_EQ(Held(0), all);
    EXPECT_EQ(Held(1).size(), 1u) << "only the item before the silence arrived";
}

} // namespace
