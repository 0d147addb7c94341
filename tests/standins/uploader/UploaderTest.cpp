// The uploader roz.ero: both command lines, the put file the main program writes read back with the
// host's numbering, the reports of every scale in a dry run (delivered, failed, refused), the exit
// codes of the program, and items delivered through the communication library and the PX300
// interpreter to two simulated PX300s, one of which refuses; the connection pool: 10,000 scales
// through a few slots, each scale's final report, slot numbers that never wrap, scales sharing one
// address through one slot.
#include "standins/uploader/Uploader.h"
#include "common/include/CommLibrary.h"
#include "main/data/MenuData.h"
#include "platform/CodePage.h"
#include "platform/CopyData.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/Process.h"
#include "tests/main/data/DataTestSupport.h"
#include "tests/peers/Px300TcpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

using namespace datatest;
using namespace uploader;

namespace {

TEST(UploaderArguments, CommandLinesAsATable)
{
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        bool ok;
        std::string file, shop, channel;
        int mode, option;
    };
    const Case cases[] = {
        {"the main program's",
         {"roz.ero", "", "/F:/d/Down_1.dat", "/S:Shop name", "/U:UserID", "/D:0", "/H:1234", "/L:"},
         true,
         "/d/Down_1.dat",
         "Shop name",
         "1234",
         0,
         0},
        {"the job engine's, without /H and /L",
         {"Roz.ero", "/F:\"/q/a b.dat\"", "/S:\"Shop1\"", "/U:\"admin\"", "/D:0", "/O:2"},
         true,
         "/q/a b.dat",
         "Shop1",
         "",
         0,
         2},
        {"switches without regard to case", {"roz.ero", "/f:x", "/d:-3", "/h:0"}, true, "x", "", "0", -3, 0},
        {"no put file", {"roz.ero", "/S:x"}, false, "", "", "", 0, 0},
        {"an empty put file", {"roz.ero", "/F:\"\""}, false, "", "", "", 0, 0},
        {"an unknown switch", {"roz.ero", "/F:x", "/Q:1"}, false, "", "", "", 0, 0},
        {"no switch", {"roz.ero", "/F:x", "file"}, false, "", "", "", 0, 0},
        {"a mode that is no number", {"roz.ero", "/F:x", "/D:abc"}, false, "", "", "", 0, 0},
        {"a pool size", {"roz.ero", "/F:x", "/p:4"}, true, "x", "", "", 0, 0},
        {"a pool of none", {"roz.ero", "/F:x", "/P:0"}, false, "", "", "", 0, 0},
        {"a pool beyond the largest", {"roz.ero", "/F:x", "/P:257"}, false, "", "", "", 0, 0},
        {"a pool that is no number", {"roz.ero", "/F:x", "/P:four"}, false, "", "", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arguments a;
        std::string error;
        ASSERT_EQ(ParseArguments(c.argv, a, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(a.file, c.file);
        EXPECT_EQ(a.shop, c.shop);
        EXPECT_EQ(a.channel, c.channel);
        EXPECT_EQ(a.mode, c.mode);
        EXPECT_EQ(a.option, c.option);
    }
}

// /C: names the country of the program that made the file.
TEST(UploaderArguments, TheCountry)
{
    Arguments a;
    std::string error;
    ASSERT_TRUE(ParseArguments({"Roz.ero", "/F:x", "/D:0", "/O:1", "/c:RU"}, a, error)) << error;
    EXPECT_EQ(a.country, "RU");
    ASSERT_TRUE(ParseArguments({"Roz.ero", "/F:x"}, a, error)) << error;
    EXPECT_EQ(a.country, "");
}

// The pool's size: the switch, else the environment, else the default; a size outside 1..256 refused.
TEST(UploaderArguments, PoolSizeFromSwitchEnvironmentOrDefault)
{
    struct Case {
        const char* name;
        int option; // /P:, 0 not given
        const char* env;
        bool ok;
        int pool;
    };
    const Case cases[] = {
        {"nothing set", 0, nullptr, true, kDefaultPool},
        {"an empty environment value", 0, "", true, kDefaultPool},
        {"the environment", 0, "3", true, 3},
        {"the switch before the environment", 5, "3", true, 5},
        {"the environment's largest", 0, "256", true, 256},
        {"the environment beyond the largest", 0, "257", false, 0},
        {"the environment at none", 0, "0", false, 0},
        {"the environment not a number", 0, "4x", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arguments a;
        a.pool = c.option;
        int pool = -1;
        std::string error;
        ASSERT_EQ(PoolSize(a, c.env, pool, error), c.ok) << error;
        if (c.ok)
            EXPECT_EQ(pool, c.pool);
        else
            EXPECT_NE(error.find(kPoolEnv), std::string::npos) << error;
    }
}

TEST(UploaderFile, RecordsNumberedAsTheHostCountsThem)
{
    nvtest::TempFolder temp{"uploader"};
    const fs::path tp = temp.Path();
    const fs::path file = tp / "Down.dat";
    WriteFile(file, "HD,\"x\";\r\n"
                    "SH,\"y\";\r\n"
                    "SC,\"127.0.0.2\",20304,1,300,9600,3000,3,10,32,0,0,0,100,0,0,0,\"\",\"\";\r\n"
                    "DT,DT,414005,1,100,\"a&CR&b\";\r\n"
                    "DT,DT,414007,3,\r\n"
                    "4,\"two lines\";\r\n"
                    "DT,dt,414007,5;\r\n"
                    "DT,XX,1;\r\n"
                    "DT,DT,414008,6,\"open at the end\"\r\n");
    PutFileContents c;
    ASSERT_TRUE(ReadPutFile(file.string(), c));
    ASSERT_EQ(c.scales.size(), 1u);
    EXPECT_EQ(c.scales[0].address, "127.0.0.2");
    EXPECT_EQ(c.scales[0].port, 20304);
    EXPECT_EQ(c.scales[0].linkKind, 1);
    EXPECT_EQ(c.scales[0].model, 300);
    EXPECT_EQ(c.scales[0].versionMajor, 10);
    EXPECT_EQ(c.scales[0].versionMinor, 32);
    ASSERT_EQ(c.records.size(), 2u);
    EXPECT_EQ(c.records[0].ordinal, 1);
    EXPECT_EQ(c.records[0].lineNo, 4);
    EXPECT_EQ(c.records[0].tokens.at(5), "a\nb");
    EXPECT_EQ(c.records[1].ordinal, 2);
    EXPECT_EQ(c.records[1].lineNo, 6);
    EXPECT_EQ(c.records[1].tokens.at(4), "4");
    EXPECT_FALSE(ReadPutFile((tp / "missing.dat").string(), c));
}

std::string ManyScalesAddress(int i)
{
    return "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

PutFileContents TwoScales(int records, PutScale second = {"127.0.0.3", 20304, 1, 300})
{
    PutFileContents c;
    c.scales = {{"127.0.0.2", 20304, 1, 300}, second};
    for (int i = 1; i <= records; ++i)
        c.records.push_back({i, 4 + i, {"DT", "DT", "414005", "1", std::to_string(i)}});
    return c;
}

// The reports on one scale, named address:port.
std::vector<PutProgress> Collect(const PutFileContents& c, IScaleDelivery& d, const std::string& name)
{
    std::vector<PutProgress> out;
    RunUpload(c, d, [&](const PutProgressRecord& r, std::size_t size) {
        PutProgress p;
        EXPECT_TRUE(ReadPutProgress(&r, size, p));
        if (p.address == name)
            out.push_back(p);
    });
    return out;
}

TEST(UploaderDryRun, ReportsOfEveryScale)
{
    struct Report {
        int32_t action, status, value, line;
    };
    struct Case {
        const char* name;
        std::string rules;
        std::vector<Report> second; // the reports of 127.0.0.3
    };
    const Case cases[] = {
        {"every record delivered",
         "1",
         {{238007, 211001, 1, 5}, {238007, 211001, 2, 6}, {238007, 211001, 3, 7}, {238006, 211005, 3, 0}}},
        {"the second record refused",
         "fail:127.0.0.3@2",
         {{238007, 211001, 1, 5}, {238007, 211002, 2, 6}, {238006, 211002, 2, 6}}},
        {"the scale does not answer", "refuse:127.0.0.3", {{238006, 211002, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dry = MakeDryRunDelivery(c.rules);
        const auto reports = Collect(TwoScales(3), *dry, "127.0.0.3:20304");
        ASSERT_EQ(reports.size(), c.second.size());
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].nAction, c.second[i].action) << i;
            EXPECT_EQ(reports[i].nStatus, c.second[i].status) << i;
            EXPECT_EQ(reports[i].nValue, c.second[i].value) << i;
            EXPECT_EQ(reports[i].nLineNo, c.second[i].line) << i;
        }
        // The other scale is not touched by the rules of this one.
        auto dry2 = MakeDryRunDelivery(c.rules);
        const auto first = Collect(TwoScales(3), *dry2, "127.0.0.2:20304");
        ASSERT_EQ(first.size(), 4u);
        EXPECT_EQ(first.back().nAction, 238006);
        EXPECT_EQ(first.back().nStatus, 211005);
    }
}

// Two scales on one address (two ports) are two scales: each report names its scale address:port,
// and a rule may name one of them by its port.
TEST(UploaderDryRun, TwoScalesOnOneAddressAreNamedByTheirPorts)
{
    const PutFileContents c = TwoScales(3, {"127.0.0.2", 20305, 1, 300});
    std::map<std::string, std::vector<int32_t>> statuses;
    auto dry = MakeDryRunDelivery("fail:127.0.0.2:20305@2");
    RunUpload(c, *dry, [&](const PutProgressRecord& r, std::size_t size) {
        PutProgress p;
        ASSERT_TRUE(ReadPutProgress(&r, size, p));
        statuses[p.address].push_back(p.nStatus);
    });
    EXPECT_EQ(statuses, (std::map<std::string, std::vector<int32_t>>{
                            {"127.0.0.2:20304", {211001, 211001, 211001, 211005}},
                            {"127.0.0.2:20305", {211001, 211002, 211002}},
                        }));
}

// A scale that took every record, one of them with a text sent otherwise than written, ends with
// its own status (taken whole, changed texts); the other scale completes.
TEST(UploaderRun, ChangedTextsEndTheScaleWithTheirOwnStatus)
{
    class Changing : public IScaleDelivery {
    public:
        bool Open(const PutScale&, int, std::string&) override { return true; }
        Result Deliver(const PutScale& scale, int, const PutDataRecord& record, std::string& message) override
        {
            if (scale.address == "127.0.0.3" && record.ordinal == 2)
                message = "item 1/2: the name \"x\" is sent as \"?\" (code page 1252)";
            return Result::Delivered;
        }
        void Close(const PutScale&, int) override {}
    } delivery;
    for (const char* address : {"127.0.0.2:20304", "127.0.0.3:20304"}) {
        const auto reports = Collect(TwoScales(3), delivery, address);
        ASSERT_EQ(reports.size(), 4u) << address;
        EXPECT_EQ(reports.back().nAction, PUT_ACTION_FINAL);
        EXPECT_EQ(reports.back().nValue, 3);
        if (std::string(address) == "127.0.0.3:20304") {
            EXPECT_EQ(reports.back().nStatus, PUT_STATUS_CHANGED_TEXTS);
            EXPECT_EQ(reports.back().message, "3 records delivered, 1 with changed texts");
        } else {
            EXPECT_EQ(reports.back().nStatus, PUT_STATUS_COMPLETE);
        }
    }
}

// A delivery that notes the slots it is called with and how many scales are open at once; the scale
// `throwAt` throws in its first record.
class PoolRecorder : public IScaleDelivery {
public:
    explicit PoolRecorder(std::string throwAt = "") : m_throwAt(std::move(throwAt)) {}
    bool Open(const PutScale& scale, int slot, std::string&) override
    {
        const int now = ++m_open;
        int seen = m_mostOpen.load();
        while (now > seen && !m_mostOpen.compare_exchange_weak(seen, now)) {
        }
        std::lock_guard<std::mutex> lock(m_lock);
        m_slots.insert(slot);
        m_slotOf[scale.address] = slot;
        return true;
    }
    Result Deliver(const PutScale& scale, int slot, const PutDataRecord&, std::string&) override
    {
        if (scale.address == m_throwAt)
            throw std::runtime_error("out of memory");
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_slotOf[scale.address] != slot)
            ++m_mixed;
        return Result::Delivered;
    }
    void Close(const PutScale&, int) override { --m_open; }

    std::atomic<int> m_open{0}, m_mostOpen{0};
    std::mutex m_lock;
    std::set<int> m_slots;
    std::map<std::string, int> m_slotOf;
    int m_mixed = 0; // records delivered through another slot than the scale's own
private:
    std::string m_throwAt;
};

// 10,000 scales through a pool of 4: every scale gets exactly one final report, at most four are
// open at once, and every connection number is a slot number (0..3): the ones past 32,767 too,
// which used to wrap. A delivery that throws ends its scale failed, not the program.
TEST(UploaderPool, TenThousandScalesEachReportedThroughFourSlots)
{
    PutFileContents c;
    for (int i = 0; i < 10000; ++i)
        c.scales.push_back({ManyScalesAddress(i), 20304, 1, 300});
    for (int i = 1; i <= 2; ++i)
        c.records.push_back({i, 4 + i, {"DT", "DT", "414005", "1", std::to_string(i)}});
    const std::string thrower = ManyScalesAddress(1234);
    PoolRecorder delivery(thrower);
    std::map<std::string, std::vector<PutProgress>> finals;
    RunUpload(
        c, delivery,
        [&](const PutProgressRecord& r, std::size_t size) {
            PutProgress p;
            ASSERT_TRUE(ReadPutProgress(&r, size, p));
            if (p.nAction == 238006)
                finals[p.address].push_back(p);
        },
        4);
    ASSERT_EQ(finals.size(), 10000u);
    for (const auto& [address, reports] : finals) {
        ASSERT_EQ(reports.size(), 1u) << address;
        if (address == PutScaleName(thrower, 20304)) {
            EXPECT_EQ(reports[0].nStatus, 211002);
            EXPECT_EQ(reports[0].nValue, 1); // the record it stopped in
            EXPECT_EQ(reports[0].message, "The delivery stopped: out of memory");
        } else {
            EXPECT_EQ(reports[0].nStatus, 211005) << address;
            EXPECT_EQ(reports[0].nValue, 2) << address;
        }
    }
    EXPECT_LE(delivery.m_mostOpen.load(), 4);
    EXPECT_EQ(delivery.m_open.load(), 0) << "every opened scale was closed, the thrower too";
    ASSERT_FALSE(delivery.m_slots.empty());
    EXPECT_GE(*delivery.m_slots.begin(), 0);
    EXPECT_LE(*delivery.m_slots.rbegin(), 3);
    EXPECT_EQ(delivery.m_mixed, 0);

    // A pool larger than the file's scales starts a slot per scale at most.
    PoolRecorder small;
    PutFileContents two = TwoScales(1);
    RunUpload(
        two, small, [](const PutProgressRecord&, std::size_t) {}, 64);
    ASSERT_FALSE(small.m_slots.empty());
    EXPECT_GE(*small.m_slots.begin(), 0);
    EXPECT_LE(*small.m_slots.rbegin(), 1);
}

// A window that takes the program's reports on the channel: each one read is handed to `report`,
// one that does not read as a report is counted in `refused`.
plat::Handle ReportTarget(std::function<void(const PutProgress&)> report, std::size_t& refused)
{
    return plat::MessageRouter::Register(
        [report = std::move(report), &refused](unsigned msg, std::uintptr_t, std::intptr_t l) {
            if (msg != plat::WM_COPYDATA)
                return std::intptr_t(0);
            const auto* cds = reinterpret_cast<const plat::CopyDataStruct*>(l);
            PutProgress p;
            if (ReadPutProgress(cds->lpData, cds->cbData, p))
                report(p);
            else
                ++refused;
            return std::intptr_t(1);
        });
}

// The program as the main program starts it: exit codes, and the reports on the channel.
TEST(UploaderProgram, ExitCodesAndReportsOnTheChannel)
{
    nvtest::TempFolder temp{"uploader"};
    const fs::path tp = temp.Path();
    const std::string program = std::string(NV_BIN_DIR) + "/roz.ero";
    const fs::path file = tp / "Down.dat";
    WriteFile(file, "SC,\"127.0.0.2\",20304,1,300;\r\nDT,DT,414005,1,1;\r\nDT,DT,414005,1,2;\r\n");
    const plat::SpawnOptions dry{"", {{"NORVALE_UPLOADER_DRY_RUN", "1"}}};
    EXPECT_EQ(plat::Process::Run({program, "/S:x"}, dry).code, kExitBadArguments);
    EXPECT_EQ(plat::Process::Run({program, "/F:" + (tp / "none.dat").string()}, dry).code, kExitUnreadable);
    EXPECT_EQ(plat::Process::Run({program, "/F:" + file.string(), "/H:999999999"}, dry).code, kExitNoChannel);
    EXPECT_EQ(plat::Process::Run({program, "/F:" + file.string(), "/H:0"}, dry).code, kExitDone);

    plat::PlainEventLoop loop;
    std::vector<PutProgress> got;
    std::size_t refused = 0;
    const plat::Handle target = ReportTarget([&](const PutProgress& p) { got.push_back(p); }, refused);
    plat::CopyDataReceiver receiver(target);
    ASSERT_TRUE(receiver.Open()) << receiver.Error();
    EXPECT_EQ(plat::Process::Run({program, "", "/F:" + file.string(), "/S:Shop name", "/U:UserID", "/D:0",
                                  "/H:" + std::to_string(receiver.ChannelId()), "/L:"},
                                 dry)
                  .code,
              kExitDone);
    ASSERT_TRUE(loop.RunUntil([&] { return got.size() >= 3; }, 30000));
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(got[0].nAction, 238007);
    EXPECT_EQ(got[0].nLineNo, 2);
    EXPECT_EQ(got[1].nLineNo, 3);
    EXPECT_EQ(got[2].nAction, 238006);
    EXPECT_EQ(got[2].nStatus, 211005);
    EXPECT_EQ(got[2].address, "127.0.0.2:20304");
    plat::MessageRouter::Unregister(target);
}

// A put file naming `count` scales (addresses 10.x.y.z, never reached: dry runs) and `records` items.
std::string ManyScalesFile(int count, int records)
{
    std::string text = "HD,\"x\";\r\n";
    for (int i = 0; i < count; ++i)
        text += "SC,\"" + ManyScalesAddress(i) + "\",20304,1,300;\r\n";
    for (int i = 1; i <= records; ++i)
        text += "DT,DT,414005,1," + std::to_string(i) + ";\r\n";
    return text;
}

// The program with a pool of 4 from the environment on a file naming 10,000 scales, the last five of
// which hold before their second record: every other scale's final report arrives; then only four
// of the five held scales have started (each slot holds one, the fifth waits for a slot that never
// frees), and the program holds no thread per scale.
TEST(UploaderProgram, TenThousandScalesThroughAPoolOfFourFromTheEnvironment)
{
    constexpr int kScales = 10000;
    nvtest::TempFolder temp{"uploader"};
    const fs::path file = fs::path(temp.Path()) / "Down.dat";
    WriteFile(file, ManyScalesFile(kScales, 2));
    std::set<std::string> held;
    std::string rules;
    for (int i = kScales - 5; i < kScales; ++i) {
        held.insert(ManyScalesAddress(i));
        rules += "hold:" + ManyScalesAddress(i) + "@2;";
    }

    plat::PlainEventLoop loop;
    std::map<std::string, int> finals;
    std::set<std::string> heldStarted;
    std::size_t refused = 0;
    const plat::Handle target = ReportTarget(
        [&](const PutProgress& p) {
            if (p.nAction == 238006)
                ++finals[p.address];
            else if (held.count(PutScaleAddress(p.address)))
                heldStarted.insert(p.address);
        },
        refused);
    plat::CopyDataReceiver receiver(target);
    ASSERT_TRUE(receiver.Open()) << receiver.Error();
    plat::Process uploader;
    ASSERT_TRUE(uploader.Start({std::string(NV_BIN_DIR) + "/roz.ero", "/F:" + file.string(),
                                "/H:" + std::to_string(receiver.ChannelId())},
                               {"", {{"NORVALE_UPLOADER_DRY_RUN", rules}, {kPoolEnv, "4"}}}));
    const bool steady =
        loop.RunUntil([&] { return finals.size() >= kScales - 5 && heldStarted.size() >= 4; }, 240000);
    // The threads of the program while its slots hold: the main one and the pool's.
    std::ifstream status("/proc/" + std::to_string(uploader.Pid()) + "/status");
    int threads = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            threads = std::atoi(line.c_str() + 8);
    ::kill(uploader.Pid(), SIGKILL);
    uploader.Wait();
    bool drained = false;
    ASSERT_TRUE(receiver.PostWhenDrained([&] { drained = true; }));
    ASSERT_TRUE(loop.RunUntil([&] { return drained; }, 60000));
    plat::MessageRouter::Unregister(target);

    ASSERT_TRUE(steady) << finals.size() << " final reports, " << heldStarted.size()
                        << " held scales started";
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(finals.size(), static_cast<std::size_t>(kScales - 5));
    for (const auto& [address, n] : finals) {
        EXPECT_EQ(n, 1) << address;
        EXPECT_FALSE(held.count(address)) << address;
    }
    EXPECT_EQ(heldStarted.size(), 4u) << "a scale started without a free slot";
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, 4 + 2);
}

// A scale reached over TCP/IP, as the main program's scale list holds it.
DownloadScaleEntry TcpScale(const char* address, uint16_t port, int32_t model)
{
    DownloadScaleEntry e;
    std::memset(&e, 0, sizeof e);
    e.byLinkKind = 1;
    std::strncpy(e.szAddress, address, sizeof e.szAddress - 1);
    e.wPort = port;
    e.nModel = model;
    return e;
}

// An item of department 1 with its PLU number and name.
PluRow Item(int plu, const std::string& name)
{
    PluRow r;
    r.Set(1, "1");
    r.Set(2, std::to_string(plu));
    r.Set(10, name);
    r.Set(4, "1");
    return r;
}

// The put file the main program writes of `items` to `scales`, read back as the uploader reads it.
void MainProgramPutFile(const Folders& f, const std::vector<DownloadScaleEntry>& scales,
                        const std::vector<PluRow>& items, PutFileContents& contents)
{
    CMenuData data(CSettings::For(f.Program().string(), f.Documents().string()));
    data.InitScheduler();
    data.SetCountry("UN");
    data.LoadPluOptions(); // the editor's settings: departments on or off
    data.SetScaleList(scales);
    data.Plu().Rows() = items;
    data.SetDownloadSelection(1);
    const fs::path put = f.Root() / "Down.dat";
    ASSERT_EQ(data.MakePutFile(put.string(), 1), 1);
    ASSERT_TRUE(ReadPutFile(put.string(), contents));
}

// The put file the main program writes from the shipped definitions, delivered through the library
// and the PX300 interpreter: the items land in the scale that takes them; the scale that refuses
// every item ends failed after its first record.
TEST(UploaderLibrary, ItemsReachTwoSimulatedPx300s)
{
    Folders f;
    plat::FakeClock clock{plat::DateTime(2024, 5, 6, 7, 8, 9)};
    plat::ScopedFakeUi ui;
    Px300Sim sims[2];
    Px300TcpServer servers[2] = {Px300TcpServer(sims[0]), Px300TcpServer(sims[1])};
    const char* addresses[2] = {"127.0.0.2", "127.0.0.3"};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(servers[i].Start(addresses[i]));
    sims[1].AddFault(Px300Fault::Refusal(99).Always());

    std::vector<DownloadScaleEntry> scales;
    for (int i = 0; i < 3; ++i) {
        // The third: a model without an interpreter here.
        scales.push_back(i < 2 ? TcpScale(addresses[i], servers[i].Port(), 300)
                               : TcpScale("127.0.0.4", 20304, 1200));
        scales.back().nVersionMajor = 10;
        scales.back().nVersionMinor = 32;
    }
    std::vector<PluRow> rows;
    for (int plu = 1; plu <= 3; ++plu) {
        rows.push_back(Item(plu, "Item \"" + std::to_string(plu) + "\", fresh"));
        rows.back().Set(6, std::to_string(100 * plu)); // the unit price
    }
    PutFileContents contents;
    ASSERT_NO_FATAL_FAILURE(MainProgramPutFile(f, scales, rows, contents));
    ASSERT_EQ(contents.records.size(), 3u);
    auto delivery = MakeLibraryDelivery(f.Program().string());
    std::vector<PutProgress> all;
    RunUpload(contents, *delivery, [&](const PutProgressRecord& r, std::size_t size) {
        PutProgress p;
        ASSERT_TRUE(ReadPutProgress(&r, size, p));
        all.push_back(p);
    });
    delivery.reset();
    std::string reports;
    for (const PutProgress& p : all)
        reports += p.address + " " + std::to_string(p.nAction) + "/" + std::to_string(p.nStatus) + " " +
                   std::to_string(p.nValue) + " " + p.message + "\n";
    SCOPED_TRACE(reports);

    ASSERT_EQ(sims[0].ItemCount(), 3u);
    const auto item = sims[0].FindItem(1, 2);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Name(), "Item \"2\", fresh");
    EXPECT_EQ(item->UnitPrice(), 200);
    EXPECT_EQ(sims[1].ItemCount(), 0u);
    // The model without an interpreter: every record reported as not sent, with the reason.
    int notSent = 0;
    for (const PutProgress& p : all)
        if (PutScaleAddress(p.address) == "127.0.0.4" && p.nAction == 238007) {
            EXPECT_EQ(p.nStatus, kStatusNotSent);
            EXPECT_EQ(p.message, "The model 1200 is not supported");
            ++notSent;
        }
    EXPECT_EQ(notSent, 3);
    std::vector<PutProgress> finals;
    for (const PutProgress& p : all)
        if (p.nAction == 238006)
            finals.push_back(p);
    ASSERT_EQ(finals.size(), 3u);
    for (const PutProgress& p : finals) {
        if (PutScaleAddress(p.address) == "127.0.0.2") {
            EXPECT_EQ(p.nStatus, 211005);
            EXPECT_EQ(p.nValue, 3);
        } else if (PutScaleAddress(p.address) == "127.0.0.4") {
            EXPECT_EQ(p.nStatus, 211005);
            EXPECT_EQ(p.nValue, 0); // nothing delivered
        } else {
            EXPECT_EQ(p.address, "127.0.0.3:" + std::to_string(servers[1].Port()));
            EXPECT_EQ(p.nStatus, 211002);
            EXPECT_EQ(p.nValue, 1);
        }
    }
}

// The main program's put file of items of one PLU number in two departments, for a Russian shop:
// the scale holds both items, their names in code page 1251; a name that code page cannot hold is
// sent as it holds it, and the scale ends taken whole with changed texts. With departments off in
// the editor's settings, the put file gives every item department 1, as the editor's own Download.
TEST(UploaderLibrary, DepartmentsAndTheCountrysCodePageReachTheScale)
{
    Folders f;
    plat::FakeClock clock{plat::DateTime(2024, 5, 6, 7, 8, 9)};
    plat::ScopedFakeUi ui;
    Px300Sim sim;
    Px300TcpServer server(sim);
    ASSERT_TRUE(server.Start("127.0.0.2"));
    const std::string chicken = "\u041a\u0443\u0440\u0438\u0446\u0430";
    std::vector<PluRow> rows = {Item(600, "Beef mince"), Item(600, chicken), Item(601, "\u5bff\u53f8")};
    rows[1].Set(1, "2");
    rows[2].Set(1, "2");
    std::vector<DownloadScaleEntry> scales = {TcpScale("127.0.0.2", server.Port(), 300)};
    scales[0].nVersionMajor = 10;
    scales[0].nVersionMinor = 32;
    auto send = [&](std::vector<PutProgress>& finals) {
        PutFileContents contents;
        ASSERT_NO_FATAL_FAILURE(MainProgramPutFile(f, scales, rows, contents));
        auto delivery = MakeLibraryDelivery(f.Program().string(), 1, std::string(), "RU");
        RunUpload(
            contents, *delivery,
            [&](const PutProgressRecord& r, std::size_t size) {
                PutProgress p;
                ASSERT_TRUE(ReadPutProgress(&r, size, p));
                if (p.nAction == PUT_ACTION_FINAL)
                    finals.push_back(p);
            },
            1);
    };
    std::vector<PutProgress> finals;
    ASSERT_NO_FATAL_FAILURE(send(finals));
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].nStatus, PUT_STATUS_CHANGED_TEXTS) << finals[0].message;
    ASSERT_EQ(sim.ItemCount(), 3u);
    ASSERT_TRUE(sim.FindItem(1, 600));
    EXPECT_EQ(sim.FindItem(1, 600)->Name(), "Beef mince");
    ASSERT_TRUE(sim.FindItem(2, 600));
    EXPECT_EQ(sim.FindItem(2, 600)->Name(), plat::Utf8ToCodePage(chicken, 1251));
    ASSERT_TRUE(sim.FindItem(2, 601));
    EXPECT_EQ(sim.FindItem(2, 601)->Name(), "??");

    // Departments off in the editor's settings: department 1 for all, the last of a number kept.
    sim.ClearItems();
    std::string captions = nvtest::ReadFile((f.Program() / "config" / "UN" / "orlenta_UN.cap").string());
    const std::size_t on = captions.find("PLU_DEPT_ENABLE=Y");
    ASSERT_NE(on, std::string::npos);
    captions.replace(on, 17, "PLU_DEPT_ENABLE=N");
    std::ofstream((f.Program() / "config" / "UN" / "orlenta_UN.cap").string(), std::ios::binary) << captions;
    rows.pop_back();
    finals.clear();
    ASSERT_NO_FATAL_FAILURE(send(finals));
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].nStatus, PUT_STATUS_COMPLETE) << finals[0].message;
    ASSERT_EQ(sim.ItemCount(), 1u);
    ASSERT_TRUE(sim.FindItem(1, 600));
    EXPECT_EQ(sim.FindItem(1, 600)->Name(), plat::Utf8ToCodePage(chicken, 1251));
}

// The definitions the item line is read with: those of the folder the uploader was started from
// (a link there to the program folder's uploader not followed), else the program folder's.
TEST(UploaderLibrary, DefinitionsOfTheFolderItWasStartedFrom)
{
    Folders f;
    const fs::path work = f.Root() / "work";
    fs::create_directories(work / "Config");
    fs::copy(f.Program() / "config" / "UN", work / "Config" / "UN", fs::copy_options::recursive);
    fs::copy_file(f.Program() / "config" / "Scheduler.cfg", work / "Config" / "Scheduler.cfg");
    fs::create_symlink(std::string(NV_BIN_DIR) + "/roz.ero", work / "Roz.ero");
    const std::string program = f.Program().string();
    EXPECT_EQ(DefinitionsFolder((work / "Roz.ero").string(), program), work.string());
    EXPECT_EQ(DefinitionsFolder((f.Root() / "empty" / "Roz.ero").string(), program), program);
    EXPECT_EQ(DefinitionsFolder("roz.ero", program), program);
}

// Through one slot, three scales of which two share an address (two simulated PX300s on one loopback
// address, on ports of their own): each takes every item, each through connection number 0 matched
// with its address, and the library keeps no connection of a scale the slot is done with.
TEST(UploaderLibrary, OneSlotScalesSharingAnAddress)
{
    Folders f;
    plat::FakeClock clock{plat::DateTime(2024, 5, 6, 7, 8, 9)};
    plat::ScopedFakeUi ui;
    Px300Sim sims[3];
    Px300TcpServer servers[3] = {Px300TcpServer(sims[0]), Px300TcpServer(sims[1]), Px300TcpServer(sims[2])};
    const char* addresses[3] = {"127.0.0.2", "127.0.0.2", "127.0.0.3"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(servers[i].Start(addresses[i]));
    // The items as the main program writes them, to these three scales.
    PutFileContents c;
    ASSERT_NO_FATAL_FAILURE(MainProgramPutFile(f, {TcpScale("127.0.0.2", 20304, 300)},
                                               {Item(1, "Item 1"), Item(2, "Item 2")}, c));
    ASSERT_EQ(c.records.size(), 2u);
    c.scales.clear();
    for (int i = 0; i < 3; ++i)
        c.scales.push_back({addresses[i], servers[i].Port(), 1, 300, 10, 32});
    auto delivery = MakeLibraryDelivery(f.Program().string(), 1);
    std::vector<PutProgress> finals;
    std::string reports;
    RunUpload(
        c, *delivery,
        [&](const PutProgressRecord& r, std::size_t size) {
            PutProgress p;
            ASSERT_TRUE(ReadPutProgress(&r, size, p));
            reports += p.address + " " + std::to_string(p.nAction) + "/" + std::to_string(p.nStatus) + " " +
                       p.message + "\n";
            if (p.nAction == 238006)
                finals.push_back(p);
        },
        1);
    SCOPED_TRACE(reports);
    ConnectDescriptor d;
    EXPECT_EQ(GetConnectInfoEx("127.0.0.2", 0, &d), 0) << "a connection left behind";
    EXPECT_EQ(GetConnectInfoEx("127.0.0.3", 0, &d), 0) << "a connection left behind";
    delivery.reset();
    ASSERT_EQ(finals.size(), 3u);
    for (const PutProgress& p : finals)
        EXPECT_EQ(p.nStatus, 211005) << p.address << " " << p.message;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sims[i].ItemCount(), 2u) << "scale " << i;
}

} // namespace

// A scale whose link drops at every request ends failed, and the reason the transmission log gets
// is said in words.
TEST(UploaderLibrary, AScaleThatDropsTheLinkFailsInWords)
{
    Folders f;
    plat::FakeClock clock{plat::DateTime(2024, 5, 6, 7, 8, 9)};
    plat::ScopedFakeUi ui;
    Px300Sim sim;
    Px300TcpServer server(sim);
    ASSERT_TRUE(server.Start("127.0.0.2"));
    sim.AddFault(Px300Fault::DropLink().Always());
    std::vector<DownloadScaleEntry> scales = {TcpScale("127.0.0.2", server.Port(), 300)};
    scales.back().nVersionMajor = 10;
    scales.back().nVersionMinor = 32;
    PutFileContents contents;
    ASSERT_NO_FATAL_FAILURE(MainProgramPutFile(f, scales, {Item(1, "Beef")}, contents));
    auto delivery = MakeLibraryDelivery(f.Program().string());
    std::vector<PutProgress> all;
    RunUpload(contents, *delivery, [&](const PutProgressRecord& r, std::size_t size) {
        PutProgress p;
        ASSERT_TRUE(ReadPutProgress(&r, size, p));
        all.push_back(p);
    });
    delivery.reset();
    std::set<std::string> messages;
    for (const PutProgress& p : all)
        if (!p.message.empty())
            messages.insert(p.message);
    EXPECT_TRUE(messages.count("Connection lost")) << ::testing::PrintToString(messages);
    for (const std::string& m : messages)
        EXPECT_EQ(m.find("state"), std::string::npos) << m;
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().nAction, 238006);
    EXPECT_EQ(all.back().nStatus, 211002);
}
