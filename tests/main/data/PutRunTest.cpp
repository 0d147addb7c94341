// The put run of Multi Download with the real uploader (roz.ero in its dry-run mode) on the
// copy-data channel: the file it writes and looks for, the command line, the progress rows and the
// transmit log, one scale refusing, the uploader killed midway; the report record's checks and the
// mapping of reports to progress messages; refusals said to the user; a launch that fails.
#include "common/include/PluginApi.h"
#include "common/include/PutProgress.h"
#include "main/data/MenuData.h"
#include "main/view/INetControl.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/main/data/DataTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace datatest;

namespace {

// A TCP/IP scale of the hand-over: "address" (port 20304) or "address:port".
DownloadScaleEntry Scale(const std::string& scale)
{
    DownloadScaleEntry e;
    std::memset(&e, 0, sizeof e);
    e.byLinkKind = 1;
    const std::size_t colon = scale.find(':');
    std::strncpy(e.szAddress, scale.substr(0, colon).c_str(), sizeof e.szAddress - 1);
    e.wPort = colon == std::string::npos ? 20304 : static_cast<uint16_t>(std::stoi(scale.substr(colon + 1)));
    e.nModel = 300;
    return e;
}

// A progress window that records what it is told.
struct ProgressRecorder {
    struct Seen {
        int code, value;
        std::string address;
        int dept = 0;
    };
    std::vector<Seen> seen;
    plat::Handle handle =
        plat::MessageRouter::Register([this](unsigned msg, std::uintptr_t, std::intptr_t l) {
            if (msg == WM_COMM_PROGRESS) {
                const auto* r = reinterpret_cast<const CommStatusRecord*>(l);
                seen.push_back({r->nCode, r->nValue, r->lpszAddress ? r->lpszAddress : "", r->nDept});
            }
            return std::intptr_t(1);
        });
    ~ProgressRecorder() { plat::MessageRouter::Unregister(handle); }
};

class PutRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string cfg = (m_f.Program() / "config" / "Scheduler.cfg").string();
        ASSERT_TRUE(plat::Ini::WriteString(cfg, "ENVIRONMENT", "FOLDER_LOG", (m_f.Root() / "Log").string()));
        fs::create_symlink(fs::path(NV_BIN_DIR) / "roz.ero", m_f.Program() / "roz.ero");
        m_data.InitScheduler();
        m_data.LoadCommSettings();
        // The view: the dialog's notices and the uploader's records go to the data manager.
        m_view = plat::MessageRouter::Register([this](unsigned msg, std::uintptr_t w, std::intptr_t l) {
            if (msg == WM_COMM_NOTIFY && w == 10)
                m_data.SetProgressWindow(static_cast<plat::Handle>(l));
            else if (msg == WM_COMM_NOTIFY && w == 1)
                m_data.StartPutExe(2);
            else if (msg == plat::WM_COPYDATA) {
                const auto* cds = reinterpret_cast<const plat::CopyDataStruct*>(l);
                m_data.OnPutCopyData(cds->lpData, cds->cbData);
            }
            return std::intptr_t(1);
        });
        m_data.Attach(m_view, nullptr);
    }
    void TearDown() override { plat::MessageRouter::Unregister(m_view); }

    void Hand(std::vector<std::string> addresses, int items, int firstPlu = 1)
    {
        std::vector<DownloadScaleEntry> scales;
        for (const std::string& a : addresses)
            scales.push_back(Scale(a));
        m_data.SetScaleList(scales);
        std::vector<PluRow> rows;
        for (int i = 1; i <= items; ++i) {
            PluRow r;
            r.Set(1, "1");
            r.Set(2, std::to_string(firstPlu + i - 1));
            r.Set(3, "Item " + std::to_string(i));
            rows.push_back(r);
        }
        m_data.Plu().Rows() = rows;
    }
    // A dialog that starts, waits until `until` (or the run's end), and is closed by the user.
    void Dialog(std::function<bool(const CCommStatusModel&)> until = nullptr,
                std::function<void()> then = nullptr)
    {
        m_data.SetPutDialogRunner(
            [this, until, then](CCommStatusModel& model, const CMenuData::PutDialogSetup& s) {
                m_setup = s;
                model.Start(s.mode, s.recordsPerScale, s.linkType);
                if (until) {
                    EXPECT_TRUE(m_loop.RunUntil([&] { return until(model); }, 60000));
                    then();
                }
                EXPECT_TRUE(m_loop.RunUntil([&] { return !m_data.IsPutRunActive(); }, 60000));
                m_rows = model.Rows();
                m_status = model.Status();
                m_note = model.EndNote();
                model.Cancel();
            });
    }
    std::string TransmitLog() const { return ReadFile(m_f.Root() / "Log" / "Trans-240506.log"); }
    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    plat::PlainEventLoop m_loop;
    Folders m_f;
    plat::FakeClock m_clock{plat::DateTime(2024, 5, 6, 7, 8, 9)};
    plat::ScopedFakeUi m_ui;
    CMenuData m_data{CSettings::For(m_f.Program().string(), m_f.Documents().string())};
    plat::Handle m_view = 0;
    CMenuData::PutDialogSetup m_setup{};
    std::vector<CommStatusRow> m_rows;
    std::string m_status, m_note;
};

// The network control's scale list, as the view hands it to the data manager.
struct ScaleListOnly : INetControl {
    std::vector<ScaleNetInfo> list;
    void Add(const char* address, int id, uint16_t port = 20304)
    {
        ScaleNetInfo e{};
        std::snprintf(e.ipText, sizeof e.ipText, "%s", address);
        e.scaleId = id;
        e.port = port;
        list.push_back(e);
    }
    plat::Handle CommandHandle() const override { return 0; }
    std::vector<ScaleNetInfo>& ScaleList() override { return list; }
    void SetTransferMode(int) override {}
    void MarkSelectedScales(const uint32_t*, int) override {}
    void Resend(int) override {}
};

TEST_F(PutRun, TwoScalesToTheEnd)
{
    nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", "1"};
    Hand({"127.0.0.2", "127.0.0.3"}, 3);
    Dialog();
    fs::create_directories(m_f.Norvale() / "Data"); // where the main database lies
    ASSERT_EQ(m_data.StartPutDownload(2), 1);
    // The file named from the second the run began, in the documents' Data/PutData (the Part's
    // "data" is that folder).
    const fs::path put = m_f.Norvale() / "Data" / "PutData" / "Down_20240506070809.dat";
    EXPECT_TRUE(fs::exists(put));
    EXPECT_EQ(m_data.PutFilePath(), put.string());
    EXPECT_EQ(m_setup.recordsPerScale, 3);
    EXPECT_EQ(m_setup.mode, 1);
    EXPECT_EQ(m_data.PutExeArguments(),
              (std::vector<std::string>{(m_f.Program() / "roz.ero").string(), "/F:" + put.string(),
                                        "/S:Shop name", "/U:UserID", "/D:0", m_data.PutExeArguments().at(5),
                                        "/L:", "/C:" + m_data.Captions().Country()}));
    EXPECT_EQ(m_data.PutExeArguments().at(5).rfind("/H:", 0), 0u);
    ASSERT_EQ(m_rows.size(), 2u);
    for (const CommStatusRow& r : m_rows) {
        EXPECT_EQ(r.done, 3) << r.ip;
        EXPECT_FALSE(r.failed) << r.ip;
    }
    EXPECT_EQ(m_status, "[ Download Complete! ]");
    EXPECT_TRUE(m_ui.Prompts().empty());
    // The logs are closed, and hold the start line and every report of both scales.
    EXPECT_FALSE(m_data.Logs().IsOpen(CTransferLogs::kTransmit));
    const std::string log = TransmitLog();
    EXPECT_EQ(Count(log, "238007"), 6);
    EXPECT_EQ(Count(log, "238006"), 2);
    EXPECT_EQ(Count(log, "202103"), 1);
}

// What the dialog shows of a run: each row with its scale's ID (the network control's, found by the
// address: the hand-over carries none), a failed row naming the item that was being sent (by the
// report's put-file line), and each row counting the records the uploader sends (the items), with
// one note at the end saying how many records were left out and why.
TEST_F(PutRun, RowsShowTheScaleIdsAFailedRowItsItemAndTheCountTheItemsSent)
{
    nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", "fail:127.0.0.3@2"};
    ScaleListOnly net;
    net.Add("127.0.0.3", 7);
    net.Add("127.0.0.2", 4);
    m_data.Attach(m_view, &net);
    Hand({"127.0.0.2", "127.0.0.3"}, 3, 101);
    DeptRecord dept{1, 0, {}};
    std::snprintf(dept.DEPT_NAME, sizeof dept.DEPT_NAME, "Meat");
    const void* depts[] = {&dept};
    m_data.Tables().Replace(TableKind::Dept, depts, 1);
    Dialog();
    ASSERT_EQ(m_data.StartPutDownload(2), 1);
    EXPECT_EQ(m_setup.recordsPerScale, 3) << "the three items; the department is not sent";
    ASSERT_EQ(m_rows.size(), 2u);
    EXPECT_EQ(m_rows[0].scaleNo, 4);
    EXPECT_EQ(m_rows[1].scaleNo, 7);
    EXPECT_EQ(m_rows[0].count, "Complete");
    EXPECT_EQ(m_rows[0].total, 3);
    EXPECT_TRUE(m_rows[1].failed);
    EXPECT_EQ(m_rows[1].count, "Fail - Dept:1, PLU:102");
    EXPECT_EQ(m_status, "[ FAIL! ]");
    EXPECT_EQ(m_note, "1 code-table record of the download file left out: the scales are sent items only.");
    m_data.Attach(m_view, nullptr);
}

// The network control shows how the run ended on each scale, as after a transfer of the editor: a
// scale that completed is finished (local event 9), one that failed shows the failure (local event
// 11) until the next run, so that the toolbar does not keep both "ready".
TEST_F(PutRun, EachScalesEndShowsOnTheNetworkControl)
{
    nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", "fail:127.0.0.3@2"};
    struct RecordingNet : ScaleListOnly {
        std::vector<std::pair<std::uintptr_t, std::intptr_t>> events;
        plat::Handle handle =
            plat::MessageRouter::Register([this](unsigned msg, std::uintptr_t w, std::intptr_t l) {
                if (msg == WM_NET_LOCAL_EVENT)
                    events.emplace_back(w, l);
                return std::intptr_t(0);
            });
        ~RecordingNet() { plat::MessageRouter::Unregister(handle); }
        plat::Handle CommandHandle() const override { return handle; }
    } net;
    net.Add("127.0.0.3", 7);
    net.Add("127.0.0.2", 4);
    m_data.Attach(m_view, &net);
    Hand({"127.0.0.2", "127.0.0.3"}, 3);
    Dialog();
    ASSERT_EQ(m_data.StartPutDownload(2), 1);
    std::sort(net.events.begin(), net.events.end());
    EXPECT_EQ(net.events, (std::vector<std::pair<std::uintptr_t, std::intptr_t>>{
                              {9, 1}, {NET_LOCAL_SCALE_FAILED, 0 | SCALE_STATUS_CONNECT_FAILED << 16}}));
    m_data.Attach(m_view, nullptr);
}

// Two scales on one address (two ports) are two scales: each has its own row, named address:port and
// showing the ID of its own list entry, and ends on its own reports; a scale handed over twice is one
// scale, written once to the put file and sent to once. One of them failing fails only its row.
TEST_F(PutRun, ScalesOnOneAddressAreKnownByTheirPorts)
{
    nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", "fail:127.0.0.2:20305@2"};
    ScaleListOnly net;
    net.Add("127.0.0.2", 7, 20304);
    net.Add("127.0.0.2", 4, 20305);
    m_data.Attach(m_view, &net);
    Hand({"127.0.0.2:20305", "127.0.0.2:20304", "127.0.0.2:20305"}, 3);
    Dialog();
    ASSERT_EQ(m_data.StartPutDownload(2), 1);
    ASSERT_EQ(m_rows.size(), 2u);
    EXPECT_EQ(m_rows[0].ip, "127.0.0.2:20305");
    EXPECT_EQ(m_rows[0].scaleNo, 4);
    EXPECT_TRUE(m_rows[0].failed);
    EXPECT_EQ(m_rows[0].count, "Fail - Dept:1, PLU:2");
    EXPECT_EQ(m_rows[1].ip, "127.0.0.2:20304");
    EXPECT_EQ(m_rows[1].scaleNo, 7);
    EXPECT_EQ(m_rows[1].done, 3);
    EXPECT_EQ(m_rows[1].count, "Complete");
    EXPECT_EQ(m_status, "[ FAIL! ]");
    EXPECT_EQ(Count(ReadFile(m_data.PutFilePath()), "SC,"), 2) << ReadFile(m_data.PutFilePath());
    const std::string log = TransmitLog();
    EXPECT_EQ(Count(log, "238006"), 2) << log;
    EXPECT_EQ(Count(log, "238007"), 5) << log; // 3 items to one, 1 and the failed one to the other
    EXPECT_FALSE(m_data.Logs().IsOpen(CTransferLogs::kTransmit));
    m_data.Attach(m_view, nullptr);
}

// The uploader ends (killed) with one of two scales on one address done and the other held: the
// held one's row is closed as failed too, and the run ends.
TEST_F(PutRun, WhenTheUploaderEndsEveryOpenRowOfOneAddressIsClosed)
{
    nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", "hold:127.0.0.2:20305@2"};
    Hand({"127.0.0.2:20304", "127.0.0.2:20305"}, 3);
    Dialog([](const CCommStatusModel& m) { return m.DoneScales() == 1 && m.Rows()[1].done == 1; },
           [this] { ASSERT_EQ(::kill(m_data.PutExePid(), SIGKILL), 0); });
    ASSERT_EQ(m_data.StartPutDownload(2), 1);
    ASSERT_EQ(m_rows.size(), 2u);
    EXPECT_EQ(m_rows[0].count, "Complete");
    EXPECT_TRUE(m_rows[1].failed);
    EXPECT_EQ(m_status, "[ FAIL! ]");
    EXPECT_FALSE(m_data.IsPutRunActive());
    EXPECT_EQ(Count(TransmitLog(), "The uploader ended without a final report"), 1) << TransmitLog();
}

TEST_F(PutRun, OneScaleRefusing)
{
    nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", "fail:127.0.0.3@2"};
    Hand({"127.0.0.2", "127.0.0.3"}, 3);
    Dialog();
    ASSERT_EQ(m_data.StartPutDownload(2), 1);
    ASSERT_EQ(m_rows.size(), 2u);
    EXPECT_EQ(m_rows[0].done, 3);
    EXPECT_FALSE(m_rows[0].failed);
    EXPECT_EQ(m_rows[1].done, 1);
    EXPECT_TRUE(m_rows[1].failed);
    EXPECT_EQ(m_status, "[ FAIL! ]");
    // Both scales' lines are in the log: it was closed after the last final report, not the first.
    const std::string log = TransmitLog();
    EXPECT_EQ(Count(log, "238006"), 2);
    EXPECT_FALSE(m_data.Logs().IsOpen(CTransferLogs::kTransmit));
}

// A scale that failed in one run starts the next one afresh: its reports reach the dialog and it
// ends complete (it used to stay marked failed, so that its final report went nowhere and the
// dialog never ended that scale).
TEST_F(PutRun, AScaleThatFailedBeforeCompletesTheNextRun)
{
    Hand({"127.0.0.2", "127.0.0.3"}, 3);
    {
        nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", "fail:127.0.0.3@2"};
        Dialog();
        ASSERT_EQ(m_data.StartPutDownload(2), 1);
        ASSERT_EQ(m_rows.size(), 2u);
        ASSERT_TRUE(m_rows[1].failed);
    }
    nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", "1"};
    Dialog();
    ASSERT_EQ(m_data.StartPutDownload(2), 1);
    ASSERT_EQ(m_rows.size(), 2u);
    for (const CommStatusRow& r : m_rows) {
        EXPECT_EQ(r.done, 3) << r.ip;
        EXPECT_FALSE(r.failed) << r.ip;
        EXPECT_EQ(r.count, "Complete") << r.ip;
    }
    EXPECT_EQ(m_status, "[ Download Complete! ]");
}

TEST_F(PutRun, UploaderKilledMidway)
{
    nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", "hold:127.0.0.3@2"};
    Hand({"127.0.0.2", "127.0.0.3"}, 3);
    // Killed once the first scale has its final report and the second is held after its first record.
    Dialog([](const CCommStatusModel& m) { return m.DoneScales() == 1 && m.Rows()[1].done == 1; },
           [this] { ASSERT_EQ(::kill(m_data.PutExePid(), SIGKILL), 0); });
    ASSERT_EQ(m_data.StartPutDownload(2), 1);
    ASSERT_EQ(m_rows.size(), 2u);
    EXPECT_FALSE(m_rows[0].failed);
    EXPECT_TRUE(m_rows[1].failed); // no final report: failed
    EXPECT_EQ(m_status, "[ FAIL! ]");
    EXPECT_FALSE(m_data.Logs().IsOpen(CTransferLogs::kTransmit));
    EXPECT_NE(TransmitLog().find("The uploader ended without a final report"), std::string::npos);
}

// Cancel while the uploader holds the second scale: the run ends its uploader and ends once it has
// gone (the held scale failed, the logs closed). A second run started at once, in the same second,
// writes a file of its own, hears only its own uploader and ends complete; the log holds both runs'
// lines, each after its own put file's start line.
TEST_F(PutRun, CancelEndsTheUploaderAndTheNextRunFollowsOnlyItsOwn)
{
    Hand({"127.0.0.2", "127.0.0.3"}, 3);
    int firstUploader = -1;
    std::string firstFile;
    {
        nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", "hold:127.0.0.3@2"};
        m_data.SetPutDialogRunner([&](CCommStatusModel& model, const CMenuData::PutDialogSetup& s) {
            model.Start(s.mode, s.recordsPerScale, s.linkType);
            EXPECT_TRUE(
                m_loop.RunUntil([&] { return model.DoneScales() == 1 && model.Rows()[1].done == 1; }, 60000));
            firstUploader = m_data.PutExePid();
            firstFile = m_data.PutFilePath();
            model.Cancel(); // the user's Cancel: the dialog closes
        });
        ASSERT_EQ(m_data.StartPutDownload(2), 1);
    }
    ASSERT_GT(firstUploader, 0);
    // The run has ended with its uploader gone.
    EXPECT_NE(::kill(firstUploader, 0), 0) << "Cancel left the uploader running";
    struct Leftover { // an uploader the fault left running does not outlive the test
        int pid;
        ~Leftover()
        {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == "roz.ero")
                ::kill(pid, SIGKILL);
        }
    } leftover{firstUploader};
    EXPECT_FALSE(m_data.IsPutRunActive());
    EXPECT_FALSE(m_data.Logs().IsOpen(CTransferLogs::kTransmit));
    const std::string firstLog = TransmitLog();
    EXPECT_EQ(Count(firstLog, "The run was cancelled: its uploader was ended"), 1) << firstLog;

    nvtest::ScopedEnv dry{"NORVALE_UPLOADER_DRY_RUN", "1"};
    Dialog();
    ASSERT_EQ(m_data.StartPutDownload(2), 1);
    const std::string secondFile = m_data.PutFilePath();
    EXPECT_NE(secondFile, firstFile);
    ASSERT_EQ(m_rows.size(), 2u);
    for (const CommStatusRow& r : m_rows) {
        EXPECT_EQ(r.done, 3) << r.ip;
        EXPECT_FALSE(r.failed) << r.ip;
    }
    EXPECT_EQ(m_status, "[ Download Complete! ]");
    EXPECT_FALSE(m_data.Logs().IsOpen(CTransferLogs::kTransmit));

    // Each run's lines follow its own start line: the first run's 4 steps and 2 final reports, the
    // second's 6 and 2.
    const std::string log = TransmitLog();
    const std::size_t first = log.find(firstFile), second = log.find(secondFile);
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    ASSERT_LT(first, second) << log;
    const std::string one = log.substr(first, second - first), two = log.substr(second);
    EXPECT_EQ(Count(one, "238007"), 4) << one;
    EXPECT_EQ(Count(one, "238006"), 2) << one;
    EXPECT_EQ(Count(two, "238007"), 6) << two;
    EXPECT_EQ(Count(two, "238006"), 2) << two;
    EXPECT_EQ(Count(two, "cancelled"), 0) << two;
}

TEST_F(PutRun, NothingToSendIsSaid)
{
    Dialog();
    Hand({}, 3);
    EXPECT_EQ(m_data.StartPutDownload(2), 0);
    Hand({"127.0.0.2"}, 0);
    EXPECT_EQ(m_data.StartPutDownload(2), 0);
    ASSERT_EQ(m_ui.Prompts().size(), 2u);
    EXPECT_EQ(m_ui.Prompts()[0].text, "No scale is selected for the download.");
    EXPECT_EQ(m_ui.Prompts()[1].text, "There is nothing to download: no item or table record is selected.");
    EXPECT_FALSE(m_data.Logs().IsOpen(CTransferLogs::kTransmit));
}

TEST_F(PutRun, LaunchFailuresShowTheSystemsNumber)
{
    Hand({"127.0.0.2"}, 1);
    fs::remove(m_f.Program() / "roz.ero");
    Dialog();
    ASSERT_EQ(m_data.StartPutDownload(2), 0 + 1);
    ASSERT_EQ(m_ui.Prompts().size(), 1u);
    EXPECT_EQ(m_ui.Prompts()[0].text, "2"); // file not found
    WriteFile(m_f.Program() / "roz.ero", "not a program");
    fs::permissions(m_f.Program() / "roz.ero", fs::perms::owner_read | fs::perms::owner_write);
    m_clock.AdvanceMs(1000);
    m_data.StartPutDownload(2);
    ASSERT_EQ(m_ui.Prompts().size(), 2u);
    EXPECT_EQ(m_ui.Prompts()[1].text, "1"); // not a valid program
}

// The reports as the channel hands them over, while a run's dialog is open (no uploader).
TEST_F(PutRun, ReportsToProgressMessages)
{
    Hand({"127.0.0.2", "127.0.0.3"}, 2, 101);
    ProgressRecorder window;
    struct Case {
        const char* name;
        int32_t action, status, value;
        std::string address;
        int code; // 0: nothing sent
    };
    // Every report names put-file line 5, the line of the first item (PLU 101): a failure names that
    // item (department and PLU) rather than the report's value.
    // A report names its scale address:port.
    const Case cases[] = {
        {"step done", 238007, 211001, 1, "127.0.0.2:20304", 102},
        {"step failed", 238007, 211002, 2, "127.0.0.2:20304", 103},
        {"step, other status", 238007, 211003, 1, "127.0.0.2:20304", 0},
        {"final done", 238006, 211005, 0, "127.0.0.3:20304", 101},
        {"final, other status", 238006, 211001, 0, "127.0.0.3:20304", 0},
        {"other action", 238005, 211001, 0, "127.0.0.3:20304", 0},
        {"an address the run does not have", 238007, 211001, 0, "10.0.0.1:20304", 0},
        {"another port of a scale's address", 238007, 211001, 0, "127.0.0.2:20305", 0},
        {"an address without its port", 238007, 211001, 0, "127.0.0.2", 0},
    };
    std::vector<std::string> results;
    m_data.SetPutDialogRunner([&](CCommStatusModel&, const CMenuData::PutDialogSetup&) {
        m_data.SetProgressWindow(window.handle);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            window.seen.clear();
            PutProgressRecord r;
            const std::size_t size = MakePutProgress(r, c.action, c.status, c.value, 5, c.address, c.name);
            m_data.OnPutCopyData(&r, size);
            if (c.code == 0) {
                EXPECT_TRUE(window.seen.empty());
                continue;
            }
            ASSERT_EQ(window.seen.size(), 1u);
            EXPECT_EQ(window.seen[0].code, c.code);
            EXPECT_EQ(window.seen[0].value, c.code == 101 ? 0 : c.code == 103 ? 101 : c.value);
            EXPECT_EQ(window.seen[0].dept, c.code == 103 ? 1 : 0);
            EXPECT_EQ(window.seen[0].address, c.address);
        }
        // Not reports: refused, nothing logged.
        const std::size_t refusedBefore = m_data.RefusedReports();
        PutProgressRecord r;
        const std::size_t size = MakePutProgress(r, 238007, 211001, 1, 5, "127.0.0.2", "x");
        m_data.OnPutCopyData(&r, 80);           // no message
        m_data.OnPutCopyData(&r, sizeof r + 1); // longer than a record
        PutProgressRecord open = r;
        std::memset(open.szAddress, 'a', sizeof open.szAddress); // address without its end
        m_data.OnPutCopyData(&open, size);
        PutProgressRecord longMessage = r;
        std::memset(longMessage.szMessage, 'm', sizeof longMessage.szMessage); // message without its end
        m_data.OnPutCopyData(&longMessage, sizeof longMessage);
        m_data.OnPutCopyData(nullptr, 0);
        EXPECT_EQ(m_data.RefusedReports(), refusedBefore + 5);
        EXPECT_TRUE(window.seen.empty());
    });
    ASSERT_EQ(m_data.StartPutDownload(2), 1);
    // The dialog has closed: a late report is logged and goes to no window.
    window.seen.clear();
    PutProgressRecord r;
    const std::size_t size = MakePutProgress(r, 238007, 211001, 1, 5, "127.0.0.2", "late");
    m_data.OnPutCopyData(&r, size);
    EXPECT_TRUE(window.seen.empty());
    EXPECT_EQ(Count(TransmitLog(), "step done"), 1);
    EXPECT_EQ(Count(TransmitLog(), "other status"), 2);
}

} // namespace
