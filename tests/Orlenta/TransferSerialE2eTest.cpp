// The whole road on the RS-232 link without a display: the item editor's transfer engine -> the host's
// RS-232 link control -> the communication library's serial transport -> the PX300 interpreter -> a
// pseudo-terminal whose other end plays one simulated PX300. Every operation begins with the device's
// identification; download, upload back, delete some, delete all; a printer going silent midway ends
// the transfer as failed.
//
// NORVALE_E2E_SERIAL=/dev/pts/N (a pseudo-terminal whose other end plays one PX300) runs the same
// scenario against that device instead of the simulated one; the fault step is then skipped.
#include "common/include/PluginApi.h"
#include "main/comm/Commctrl.h"
#include "main/comm/INetView.h"
#include "platform/DateTime.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/Orlenta/TransferFakes.h"
#include "tests/peers/Px300PtyServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace nvtest;

// NORVALE_E2E_SERIAL when it names a pseudo-terminal; empty otherwise.
std::string DeviceFromEnvironment()
{
    const char* path = std::getenv("NORVALE_E2E_SERIAL");
    // Tests for the prefix, so a value such as /dev/ttyS0 counts as not set and the simulated
    // printer is used.
    if (!path || std::string(path).rfind("/dev/pts/", 0) != 0)
        return {};
    return path;
}

// Sends each reply to the engine's handler for its command, and turns a broken link into the end
// of the running operation, since no reply would come to end it.
class SerialRouting : public INetView {
public:
    void OnRecvData(const INTERPRETER_PACKET& p) override
    {
        switch (p.wCommand) {
        case IP_CMD_READ:
            engine->OnUploadReply(p);
            break;
        case IP_CMD_WRITE:
            engine->OnDownloadReply(p);
            break;
        case IP_CMD_DELETE:
        case IP_CMD_DELETE_ALL:
            engine->OnDeleteReply(p);
            break;
        default:
            engine->OnCommandReply(p);
            break;
        }
    }
    // The scale list's end of a transfer on a link the library reports unreachable.
    void CallSetNetStatus(int, const ScaleNetInfo& entry) override
    {
        // Only these four states end a transfer; every other status change is ignored.
        const int s = entry.status;
        if (s != COMM_STATE_CONNECT_FAILED && s != COMM_STATE_NO_REPLY && s != COMM_STATE_CANNOT_SEND &&
            s != COMM_STATE_LOST)
            return;
        // Stands in for the reply that will not come. It carries the address, the scale number and
        // the command but no record data, and its address points into entry.
        INTERPRETER_PACKET p{};
        p.lpszAddress = entry.ipText;
        p.nScaleNo = static_cast<int16_t>(entry.scaleId);
        // The status does not say which operation it interrupts, so the engine is asked. When none
        // of the three is running, no branch matches and nothing is ended.
        const int op = engine->CurrentOperation();
        p.wCommand = static_cast<uint16_t>(op);
        if (op == kTransferUpload)
            engine->EndSingleTransfer(p, 2);
        else if (op == kTransferDownload)
            engine->EndScaleTransfer(p, 2);
        else if (op == kTransferDelete)
            engine->EndScaleDelete(p, 2);
    }
    void SendNetList() override {}
    void OnTransferDelete() override {}
    void OnSerialDataRecv(int, char, const void*, int) override {}
    void OnSerialResult(int, int, char, char, int) override {}
    void CallCodeWrite(int, int, int, int, const void*, int) override {}
    CTransferEngine* engine = nullptr;
};

class TransferSerialE2eTest : public ::testing::Test {
protected:
    // Builds the chain from the device upwards: the port variable and the ini files must be in
    // place before the control reads them, and the control must be initialised before the host
    // takes its command handle.
    void SetUp() override
    {
        std::string device = DeviceFromEnvironment();
        m_simulated = device.empty();
        if (m_simulated) {
            ASSERT_TRUE(m_server.Start());
            device = m_server.SlavePath();
        }
        // The 9 matches the RS232C port written to VrkPC.ini below; changing one means changing
        // the other. The member keeps the variable set for the whole test.
        m_com = std::make_unique<ScopedEnv>("NORVALE_COM9", device);
        m_dir.Write("config/VRKMENU.ini", "[MENUUSE]\nPLU=300\n");
        const std::string pc =
            m_dir.Write("VrkPC.ini", "[COMMUNICATION]\nNetwork Type=2\nRS232C port=9\nRS232C speed=9600\n");
        plat::Ini::ClearCache();
        m_ctrl = std::make_unique<Ccommctrl>(plat::IniFile(pc), m_dir.Path("prog"), m_dir.Path("docs"),
                                             ICommLibrary::Exports(), &m_loop);
        m_ctrl->SetView(&m_view);
        m_ctrl->OnInitDialog();
        ASSERT_EQ(m_ctrl->InitProtocolLibrary(), 1);
        m_host = std::make_unique<CRouterTransferHost>(m_ctrl->CommandHandle(), WM_NET_COMMAND,
                                                       m_ctrl->CommandHandle(), WM_NET_LOCAL_EVENT);
        m_engine = std::make_unique<CTransferEngine>(*m_host);
        m_view.engine = m_engine.get();
        TransferSettings s;
        // The engine gets 1 where VrkPC.ini holds 2 for the same serial link; the two settings are
        // numbered separately.
        s.networkType = 1;
        s.rootPath = m_dir.Path();
        m_engine->SetSettings(s);
        m_engine->SetItems(&m_items);
        m_engine->SetDialogs(&m_dialogs);
        // The checked list stays empty, unlike on the network: the serial line has a single scale
        // at its end.
        TransferScales scales;
        scales.listSize = 1;
        m_engine->SetScales(scales);
        for (int p = 1; p <= 40; ++p) {
            m_items.Add(p, "Item " + std::to_string(p));
            // Add leaves field 9 unset, so it is filled here with a different value per item, 501
            // to 540, and the comparison after the upload can notice mixed-up rows.
            m_items.rows.back().item.Set(9, std::to_string(500 + p));
        }
    }
    void TearDown() override
    {
        // The engine goes before the control whose handle its host posts to, and the control goes
        // before the server, so the line's far end is still there while the control shuts down.
        m_engine.reset();
        m_ctrl.reset();
        m_server.Stop();
    }
    // Waits for the first report that is not an item step. It relies on EndDialog having put the
    // count back to 0, as the end of an earlier operation would otherwise satisfy it at once.
    bool RunUntilEnded()
    {
        auto ended = [&] { return m_dialogs.progress.ends >= 1; };
        for (int i = 0; i < 600; ++i) {
            if (m_loop.RunUntil(ended, 100))
                return true;
            // Each round without an end moves the fake clock on by half a second, so 600 rounds
            // cover 300 seconds of program time. Waits measured on that clock can thus expire
            // without the test sitting through them.
            m_clock.AdvanceMs(500);
        }
        return false;
    }
    // Needs a dialog that has been opened, because the engine pointer it uses is set there. The
    // progress is assigned in place after the end is reported, so its address stays the same, and
    // the last step drains events still queued.
    void EndDialog()
    {
        m_dialogs.EndDialog();
        m_dialogs.progress = FakeProgress();
        m_loop.RunUntilIdle();
    }
    // Comparing the result with a one-element list checks both how the operation ended and that it
    // ended only once.
    std::vector<int> Ends() const
    {
        std::vector<int> out;
        for (int code : m_dialogs.progress.Codes())
            if (code != COMM_CODE_STEP)
                out.push_back(code);
        return out;
    }

    // Declaration order matters: the server refers to the simulator above it, and the engine and
    // the control, declared later, are destroyed before the loop, the view and the port variable.
    plat::FakeClock m_clock{plat::DateTime(2024, 1, 1)};
    Px300Sim m_sim;
    Px300PtyServer m_server{m_sim};
    bool m_simulated = true;
    std::unique_ptr<ScopedEnv> m_com;
    TempFolder m_dir{"transfer-serial"};
    plat::ScopedFakeUi m_ui;
    plat::PlainEventLoop m_loop;
    SerialRouting m_view;
    std::unique_ptr<Ccommctrl> m_ctrl;
    std::unique_ptr<CRouterTransferHost> m_host;
    std::unique_ptr<CTransferEngine> m_engine;
    FakeItems m_items;
    FakeDialogs m_dialogs;
};

TEST_F(TransferSerialE2eTest, DownloadUploadDeleteAndDeleteAllOverThePseudoTerminal)
{
    ASSERT_EQ(m_engine->Download(), 1);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(Ends(), (std::vector<int>{COMM_CODE_DONE}));
    EXPECT_EQ(m_engine->IdentifiedModel(), 300);
    if (m_simulated) {
        EXPECT_EQ(m_sim.ItemCount(), 40u);
        EXPECT_EQ(m_sim.FindItem(1, 17)->Name(), "Item 17");
        int identifications = 0;
        for (const Px300Request& r : m_sim.Requests())
            identifications += r.op == Px300Op::Identify ? 1 : 0;
        EXPECT_EQ(identifications, 1);
        // Each item went out once: the first record is recorded too.
        int writes = 0;
        for (const Px300Request& r : m_sim.Requests())
            writes += r.op == Px300Op::Write ? 1 : 0;
        EXPECT_EQ(writes, 40);
    }
    EndDialog();

    // A copy is needed because the upload rewrites the grid rows it is compared with.
    const std::vector<GridRow> sent = m_items.rows;
    // Queued before the call, so the answer is ready when the upload asks its question.
    m_ui.QueueAnswer(plat::IDYES);
    ASSERT_EQ(m_engine->Upload(), 1);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(Ends(), (std::vector<int>{COMM_CODE_DONE}));
    // Still 40 rows and not 80: the uploaded items took the place of the old ones instead of being
    // appended.
    ASSERT_EQ(m_items.rows.size(), 40u);
    for (std::size_t i = 0; i < sent.size(); ++i)
        for (int field : {2, 4, 6, 9, 10})
            ASSERT_EQ(m_items.rows[i].item.GetString(field), sent[i].item.GetString(field))
                << "row " << i << " field " << field;
    EndDialog();

    // Sets every flag anew and checks only the last five rows, PLU 36 to 40, which leaves 35 items
    // in the printer.
    for (std::size_t i = 0; i < m_items.rows.size(); ++i)
        m_items.rows[i].checked = i >= 35;
    ASSERT_EQ(m_engine->DeleteChecked(), 1);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(Ends(), (std::vector<int>{COMM_CODE_DONE}));
    if (m_simulated) {
        EXPECT_EQ(m_sim.ItemCount(), 35u);
        EXPECT_FALSE(m_sim.FindItem(1, 36));
    }
    EndDialog();

    m_ui.QueueAnswer(plat::IDYES);
    ASSERT_EQ(m_engine->DeleteAll(true), 1);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(Ends(), (std::vector<int>{COMM_CODE_DONE}));
    if (m_simulated) {
        EXPECT_EQ(m_sim.ItemCount(), 0u);
    }
    EndDialog();
}

TEST_F(TransferSerialE2eTest, APrinterGoingSilentMidwayEndsTheDownloadAsFailed)
{
    if (!m_simulated)
        GTEST_SKIP() << "fault steps need the simulated printer";
    // Ten writes are answered and every later one meets silence. Limiting the fault to writes
    // keeps the identification at the start working, so the download gets under way first.
    m_sim.AddFault(Px300Fault::Silence().ForOp(Px300Op::Write).After(10).Always());
    ASSERT_EQ(m_engine->Download(), 1);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(Ends(), (std::vector<int>{COMM_CODE_FAILED}));
    EXPECT_EQ(m_sim.ItemCount(), 10u);
    // The failure names the item left without an answer: PLU 1 to 10 were stored, so it is 11.
    EXPECT_EQ(m_dialogs.progress.Last(COMM_CODE_FAILED)->record.nValue, 11);
    EndDialog();
}

} // namespace
