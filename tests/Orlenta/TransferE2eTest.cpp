// The whole road without a display: the item editor's transfer engine -> the host's network control
// -> the communication library -> the PX300 interpreter -> TCP -> two simulated PX300s on 127.0.0.2
// and 127.0.0.3. Download 200 items to both, upload them back from one, delete some, delete all,
// and a scale that goes silent midway ends as failed while the other completes.
//
// The scales are cleared before the download: a scale in use holds items already.
//
// NORVALE_E2E_SCALES=ip:port,ip:port (loopback addresses only) runs the same scenario against the
// PX300s listening there instead of the simulated ones; the fault steps are then skipped.
#include "common/include/PluginApi.h"
#include "main/comm/INetView.h"
#include "main/comm/Netctrl.h"
#include "platform/DateTime.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/Orlenta/TransferFakes.h"
#include "tests/peers/Px300TcpServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace nvtest;

// Runs full transfers over loopback TCP and checks both what the engine reported and what the
// scales hold. The fixture writes the ini files, builds the network control, then the transfer
// host and the engine, and pumps one event loop by hand. Requests leave through the host to the
// control; replies and link failures come back through RoutingView, which hands them to the
// engine. The tests share the fixture's item rows and progress record, so each operation has to be
// closed with EndDialog before the next one is awaited.
struct Endpoint {
    std::string ip;
    uint16_t port = 0;
};

// NORVALE_E2E_SCALES parsed; empty when unset or when any entry is not a loopback address.
std::vector<Endpoint> ScalesFromEnvironment()
{
    const char* text = std::getenv("NORVALE_E2E_SCALES");
    std::vector<Endpoint> out;
    if (!text || !*text)
        return out;
    std::string all(text);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find(',', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string item = all.substr(start, end - start);
        const std::size_t colon = item.rfind(':');
        // rfind with position 0 can match at the very start alone, so this is a prefix test. One
        // bad entry drops the whole list rather than that entry, which sends the run back to the
        // simulated scales.
        if (colon == std::string::npos || item.rfind("127.", 0) != 0)
            return {};
        // atoi gives 0 when no digits follow the colon, and the range check below then rejects the
        // entry.
        const int port = std::atoi(item.c_str() + colon + 1);
        if (port <= 0 || port > 65535)
            return {};
        out.push_back({item.substr(0, colon), static_cast<uint16_t>(port)});
        start = end + 1;
    }
    // The fixture and the tests index endpoints 0 and 1 directly, so one or three valid entries
    // count as none.
    return out.size() == 2 ? out : std::vector<Endpoint>{};
}

// The host view as far as the transfers go: library replies to the reply exports by command, and the
// scale list's end of a transfer on a scale the library reports unreachable.
class RoutingView : public INetView {
public:
    void OnRecvData(const INTERPRETER_PACKET& p) override
    {
        // Counted before the null check, so replies that come while no engine is attached are
        // included.
        ++replies;
        if (!engine)
            return;
        CTransferEngine& m_engine = *engine;
        // The engine has one handler per kind of operation; both delete commands share one, and a
        // command not listed here goes to the general handler.
        switch (p.wCommand) {
        case IP_CMD_READ:
            m_engine.OnUploadReply(p);
            break;
        case IP_CMD_WRITE:
            m_engine.OnDownloadReply(p);
            break;
        case IP_CMD_DELETE:
        case IP_CMD_DELETE_ALL:
            m_engine.OnDeleteReply(p);
            break;
        default:
            m_engine.OnCommandReply(p);
            break;
        }
    }
    // Turns a link failure into the end of that scale's part of the running operation. States
    // other than the four failures leave the transfer alone, and when no transfer runs none of the
    // branches below matches.
    void CallSetNetStatus(int, const ScaleNetInfo& entry) override
    {
        if (!engine)
            return;
        CTransferEngine& m_engine = *engine;
        const int s = entry.status;
        if (s != COMM_STATE_CONNECT_FAILED && s != COMM_STATE_NO_REPLY && s != COMM_STATE_CANNOT_SEND &&
            s != COMM_STATE_LOST)
            return;
        const int op = m_engine.CurrentOperation();
        // There is no reply to pass on, so a packet is made up with just the address, number and
        // command that identify the scale. The address points into entry and is not copied here.
        INTERPRETER_PACKET p{};
        p.lpszAddress = entry.ipText;
        p.nScaleNo = static_cast<int16_t>(entry.scaleId);
        p.wCommand = static_cast<uint16_t>(op);
        if (op == kTransferUpload)
            m_engine.EndSingleTransfer(p, 2);
        else if (op == kTransferDownload)
            m_engine.EndScaleTransfer(p, 2);
        else if (op == kTransferDelete)
            m_engine.EndScaleDelete(p, 2);
    }
    void SendNetList() override {}
    void OnTransferDelete() override {}
    void OnSerialDataRecv(int, char, const void*, int) override {}
    void OnSerialResult(int, int, char, char, int) override {}
    void CallCodeWrite(int, int, int, int, const void*, int) override {}
    int replies = 0;
    // Not owned. It stays null until SetUp has built the engine, which is after the control
    // already has this view.
    CTransferEngine* engine = nullptr;
};

class TransferE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_endpoints = ScalesFromEnvironment();
        m_simulated = m_endpoints.empty();
        if (m_simulated) {
            const char* ips[2] = {"127.0.0.2", "127.0.0.3"};
            for (int i = 0; i < 2; ++i) {
                m_servers[i] = std::make_unique<Px300TcpServer>(m_sims[i]);
                // The port is read after Start, once the server is listening. A failed ASSERT here
                // leaves SetUp early: gtest skips the test body but still runs TearDown, which is
                // why TearDown tests each server for null.
                ASSERT_TRUE(m_servers[i]->Start(ips[i]));
                m_endpoints.push_back({ips[i], m_servers[i]->Port()});
            }
        }
        m_dir.Write("config/VRKMENU.ini", "[MENUUSE]\nPLU=300\n");
        const std::string pc = m_dir.Write("VrkPC.ini", "[COMMUNICATION]\nNetwork Type=1\n");
        // The same keys, IP000 and IP001, tie address, model, id and version together in each
        // section. The two scales get ids 1 and 2.
        const std::string oz =
            m_dir.Write("VozOROV.ini",
                        "[IPLIST]\nIP000=" + m_endpoints[0].ip + ":" + std::to_string(m_endpoints[0].port) +
                            "\nIP001=" + m_endpoints[1].ip + ":" + std::to_string(m_endpoints[1].port) +
                            "\n[MODEL]\nIP000=PX300\nIP001=PX300\n[ID]\nIP000=1\nIP001=2\n"
                            "[SCALEVERSION]\nIP000=10.32,0,0\nIP001=10.32,0,0\n");
        // The cache is static, so it is cleared after the files are written and before the control
        // reads them; otherwise values from an earlier fixture could be used.
        plat::Ini::ClearCache();
        m_ctrl = std::make_unique<Cnetctrl>(plat::IniFile(pc), plat::IniFile(oz), m_dir.Path(),
                                            ICommLibrary::Exports(), &m_loop);
        m_ctrl->SetView(&m_view);
        m_ctrl->OnInitDialog();
        ASSERT_EQ(m_ctrl->InitProtocolLibrary(), 1);
        // Needs the control's window handle, so the control has to exist first. Commands and local
        // events go to the same handle under different messages.
        m_host = std::make_unique<CRouterTransferHost>(m_ctrl->CommandHandle(), WM_NET_COMMAND,
                                                       m_ctrl->CommandHandle(), WM_NET_LOCAL_EVENT);
        m_engine = std::make_unique<CTransferEngine>(*m_host);
        m_view.engine = m_engine.get();
        TransferSettings s;
        // For the engine 2 means TCP/IP. This is set separately from the Network Type in the ini
        // text above.
        s.networkType = 2;
        s.rootPath = m_dir.Path();
        m_engine->SetSettings(s);
        m_engine->SetItems(&m_items);
        m_engine->SetDialogs(&m_dialogs);
        for (int p = 1; p <= 200; ++p) {
            m_items.Add(p, "Item " + std::to_string(p));
            // The reference is good until the next Add, which may move the rows. The values differ
            // by row so that a mixed-up item shows: item 137 gets 2, 1137, 2137, 37 and 30137.
            PluRow& row = m_items.rows.back().item;
            row.Set(5, std::to_string(p % 3));
            row.Set(9, std::to_string(1000 + p));
            row.Set(11, std::to_string(2000 + p));
            row.Set(14, std::to_string(p % 50));
            row.Set(16, std::to_string(30000 + p));
        }
    }
    void TearDown() override
    {
        // The control goes first, while the view, the engine and the servers are still alive, so
        // anything it does on closing still meets live objects.
        m_ctrl.reset();
        for (auto& s : m_servers)
            if (s)
                s->Stop();
    }
    // Takes positions in the control's scale list, 0 or 1 here, without a range check. listSize is
    // the length of the whole list, not the number checked.
    void UseScales(const std::vector<int>& which)
    {
        TransferScales t;
        t.listSize = static_cast<int>(m_ctrl->ScaleList().size());
        for (int i : which)
            t.checked.push_back(m_ctrl->ScaleList()[static_cast<std::size_t>(i)]);
        Cnetctrl* ctrl = m_ctrl.get();
        // Looks the scale up at the time of the call and wants both address and id to match; -1
        // means not in the list. It holds a bare pointer, so it must not be called after the
        // control is reset.
        t.indexOf = [ctrl](const std::string& ip, int no) {
            for (std::size_t i = 0; i < ctrl->ScaleList().size(); ++i)
                if (ip == ctrl->ScaleList()[i].ipText && ctrl->ScaleList()[i].scaleId == no)
                    return static_cast<int>(i);
            return -1;
        };
        m_engine->SetScales(t);
    }
    // Runs the loop until every checked scale has ended (done or failed), moving the fake clock on so
    // that the library's time-outs can pass.
    bool RunUntilEnded(std::size_t scales)
    {
        // ends counts over all scales since the progress record was last replaced, so a count left
        // from an earlier operation would satisfy this at once.
        auto ended = [&] { return static_cast<std::size_t>(m_dialogs.progress.ends) >= scales; };
        // At most 600 rounds, each adding 500 ms of fake time: 300 seconds in all before the wait
        // gives up and returns false.
        for (int i = 0; i < 600; ++i) {
            if (m_loop.RunUntil(ended, 100))
                return true;
            m_clock.AdvanceMs(500);
        }
        return false;
    }
    void EndDialog()
    {
        // The engine is told of the end first, then the record is replaced so that ends and codes
        // start from zero, and last the loop is drained so that leftover messages do not run into
        // the next operation.
        m_dialogs.EndDialog();
        m_dialogs.progress = FakeProgress();
        m_loop.RunUntilIdle();
    }
    // Leaves out the per-item steps. Comparing the result with a single code therefore also proves
    // that the scale ended once, not twice.
    std::vector<int> Ends(const std::string& ip) const
    {
        std::vector<int> out;
        for (int code : m_dialogs.progress.Codes(ip))
            if (code != COMM_CODE_STEP)
                out.push_back(code);
        return out;
    }

    plat::FakeClock m_clock{plat::DateTime(2024, 1, 1)};
    Px300Sim m_sims[2];
    std::unique_ptr<Px300TcpServer> m_servers[2];
    std::vector<Endpoint> m_endpoints;
    bool m_simulated = true;
    TempFolder m_dir{"transfer-e2e"};
    plat::ScopedFakeUi m_ui;
    plat::PlainEventLoop m_loop;
    std::unique_ptr<Cnetctrl> m_ctrl;
    // Declared before the engine, which is built on a reference to it, so that it is destroyed
    // after the engine.
    std::unique_ptr<CRouterTransferHost> m_host;
    std::unique_ptr<CTransferEngine> m_engine;
    RoutingView m_view;
    FakeItems m_items;
    FakeDialogs m_dialogs;
};

// The steps build on one another: the download needs empty scales, the upload is compared with
// what was downloaded, and the deletes work on the uploaded rows.
TEST_F(TransferE2eTest, DownloadUploadDeleteAndDeleteAllOverTcp)
{
    const std::string ip0 = m_endpoints[0].ip, ip1 = m_endpoints[1].ip;
    UseScales({0, 1});
    // A scale in use holds items already (the simulated ones hold one left by someone else): the
    // scales are cleared first, so that the counts below are this test's own.
    for (Px300Sim& sim : m_sims)
        if (m_simulated)
            sim.PutItem(Px300Sim::MakeItemBlock(1, 900, "Left behind", 999));
    // The answer must be queued before the call, because DeleteAll asks for confirmation while it
    // runs. Its argument true means the scales; false would empty the editor.
    m_ui.QueueAnswer(plat::IDYES);
    ASSERT_EQ(m_engine->DeleteAll(true), 1);
    ASSERT_TRUE(RunUntilEnded(2));
    EXPECT_EQ(Ends(ip0), (std::vector<int>{COMM_CODE_DONE}));
    EXPECT_EQ(Ends(ip1), (std::vector<int>{COMM_CODE_DONE}));
    EndDialog();

    ASSERT_EQ(m_engine->Download(), 1);
    ASSERT_TRUE(RunUntilEnded(2));
    EXPECT_EQ(Ends(ip0), (std::vector<int>{COMM_CODE_DONE}));
    EXPECT_EQ(Ends(ip1), (std::vector<int>{COMM_CODE_DONE}));
    for (Px300Sim& sim : m_sims) {
        if (!m_simulated)
            break;
        // An ASSERT, so that a short download stops here before the lookups below are
        // dereferenced. Item 137 has the price 1370, ten times its number.
        ASSERT_EQ(sim.ItemCount(), 200u);
        EXPECT_EQ(sim.FindItem(1, 137)->Name(), "Item 137");
        EXPECT_EQ(sim.FindItem(1, 137)->UnitPrice(), 1370);
    }
    EndDialog();

    // Upload from the first scale into an emptied editor: the fields the PX300 keeps come back equal.
    const std::vector<GridRow> sent = m_items.rows;
    UseScales({0});
    // Yes chooses overwrite, which replaces the editor's rows; that is why they were copied to
    // sent first.
    m_ui.QueueAnswer(plat::IDYES);
    ASSERT_EQ(m_engine->Upload(), 1);
    ASSERT_TRUE(RunUntilEnded(1));
    EXPECT_EQ(Ends(ip0), (std::vector<int>{COMM_CODE_DONE}));
    // Must hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(m_items.rows.size(), 200u);
    for (std::size_t i = 0; i < sent.size(); ++i)
        for (int field : {2, 4, 5, 6, 9, 10, 11, 14, 16})
            ASSERT_EQ(m_items.rows[i].item.GetString(field), sent[i].item.GetString(field))
                << "row " << i << " field " << field;
    EndDialog();

    // Delete the first ten items on both scales.
    for (std::size_t i = 0; i < m_items.rows.size(); ++i)
        m_items.rows[i].checked = i < 10;
    UseScales({0, 1});
    ASSERT_EQ(m_engine->DeleteChecked(), 1);
    ASSERT_TRUE(RunUntilEnded(2));
    EXPECT_EQ(Ends(ip0), (std::vector<int>{COMM_CODE_DONE}));
    EXPECT_EQ(Ends(ip1), (std::vector<int>{COMM_CODE_DONE}));
    for (Px300Sim& sim : m_sims) {
        if (!m_simulated)
            break;
        // Rows 0 to 9 are items 1 to 10, so 200 - 10 = 190 remain, with 10 the last one gone and
        // 11 the first one kept.
        EXPECT_EQ(sim.ItemCount(), 190u);
        EXPECT_FALSE(sim.FindItem(1, 10));
        EXPECT_TRUE(sim.FindItem(1, 11));
    }
    EndDialog();

    m_ui.QueueAnswer(plat::IDYES);
    ASSERT_EQ(m_engine->DeleteAll(true), 1);
    ASSERT_TRUE(RunUntilEnded(2));
    EXPECT_EQ(Ends(ip0), (std::vector<int>{COMM_CODE_DONE}));
    EXPECT_EQ(Ends(ip1), (std::vector<int>{COMM_CODE_DONE}));
    for (Px300Sim& sim : m_sims)
        if (m_simulated) {
            EXPECT_EQ(sim.ItemCount(), 0u);
        }
    EndDialog();
}

TEST_F(TransferE2eTest, AScaleGoingSilentMidwayFailsWhileTheOtherCompletes)
{
    if (!m_simulated)
        GTEST_SKIP() << "fault steps need the simulated scales";
    // The second scale answers fifty times and then no more. No reply can end its transfer, so the
    // end depends on RunUntilEnded moving the clock past the library's time-outs.
    m_sims[1].AddFault(Px300Fault::Silence().After(50).Always());
    UseScales({0, 1});
    ASSERT_EQ(m_engine->Download(), 1);
    ASSERT_TRUE(RunUntilEnded(2));
    EXPECT_EQ(Ends(m_endpoints[0].ip), (std::vector<int>{COMM_CODE_DONE}));
    EXPECT_EQ(Ends(m_endpoints[1].ip), (std::vector<int>{COMM_CODE_FAILED}));
    EXPECT_EQ(m_sims[0].ItemCount(), 200u);
    EXPECT_EQ(m_sims[1].ItemCount(), 50u);
    // The failed scale names the item in flight; every item it reported done is on it.
    const ProgressStep* fail = m_dialogs.progress.Last(COMM_CODE_FAILED);
    ASSERT_NE(fail, nullptr);
    // Fifty items were stored, so the one waiting for its answer is the fifty-first.
    EXPECT_EQ(fail->record.nValue, 51);
    int confirmed = 0;
    for (const ProgressStep& s : m_dialogs.progress.steps)
        confirmed += s.address == m_endpoints[1].ip && s.record.nCode == COMM_CODE_STEP ? 1 : 0;
    EXPECT_EQ(confirmed, 50);
    EndDialog();
}

TEST_F(TransferE2eTest, FaultsOfOneScaleLoseNothingThatWasReportedDone)
{
    if (!m_simulated)
        GTEST_SKIP() << "fault steps need the simulated scales";
    using std::chrono::milliseconds;
    // Each case pairs a fault on the second scale with the code it must end on. The two refusal
    // cases sit on either side of the limit of four tries: after five good items, item 6 refused
    // three times passes on the fourth try, while a fourth refusal fails the scale.
    struct Case {
        const char* name;
        Px300Fault fault;
        int end;
    } cases[] = {
        {"every reply split in pieces", Px300Fault::SplitReply({3, 7}, milliseconds(1)).Always(),
         COMM_CODE_DONE},
        {"two corrupted checksums", Px300Fault::Checksum().After(10).Next(2), COMM_CODE_DONE},
        {"three refusals", Px300Fault::Refusal(33).After(5).Next(3), COMM_CODE_DONE},
        {"four refusals of one item", Px300Fault::Refusal(33).After(5).Next(4), COMM_CODE_FAILED},
        {"the link dropped midway", Px300Fault::DropLink(5).After(30).Always(), COMM_CODE_FAILED},
    };
    UseScales({0, 1});
    for (const Case& c : cases) {
        // Faults set with Always would carry on into the next case, and items left over would hide
        // missing ones in the counts.
        for (Px300Sim& sim : m_sims) {
            sim.ClearItems();
            sim.ClearFaults();
        }
        // Only the second scale gets the fault; the first must still complete with 200 items in
        // each case.
        m_sims[1].AddFault(c.fault);
        ASSERT_EQ(m_engine->Download(), 1) << c.name;
        ASSERT_TRUE(RunUntilEnded(2)) << c.name;
        EXPECT_EQ(Ends(m_endpoints[0].ip), (std::vector<int>{COMM_CODE_DONE})) << c.name;
        EXPECT_EQ(Ends(m_endpoints[1].ip), (std::vector<int>{c.end})) << c.name;
        EXPECT_EQ(m_sims[0].ItemCount(), 200u) << c.name;
        // Every item reported done for the faulty scale is on it, whole.
        int confirmed = 0;
        // The last item is reported by the done code instead of a step, so a complete download
        // counts 199 here and the item count below covers the last one.
        for (const ProgressStep& step : m_dialogs.progress.steps)
            confirmed += step.address == m_endpoints[1].ip && step.record.nCode == COMM_CODE_STEP ? 1 : 0;
        // Items go out in ascending order, so the confirmed ones are numbers 1 to confirmed.
        for (int plu = 1; plu <= confirmed; ++plu) {
            const auto item = m_sims[1].FindItem(1, plu);
            ASSERT_TRUE(item) << c.name << " item " << plu;
            EXPECT_EQ(item->Name(), "Item " + std::to_string(plu)) << c.name;
        }
        // For a failed scale the item count is not compared, since an item may be stored although
        // its confirmation was lost. What must hold is that the failure names the item after the
        // last confirmed one: 5 confirmed gives 6.
        if (c.end == COMM_CODE_DONE)
            EXPECT_EQ(m_sims[1].ItemCount(), 200u) << c.name;
        else
            EXPECT_EQ(m_dialogs.progress.Last(COMM_CODE_FAILED)->record.nValue, confirmed + 1) << c.name;
        // Without this the next case would find two ends already counted and stop waiting at once.
        EndDialog();
    }
}

} // namespace
