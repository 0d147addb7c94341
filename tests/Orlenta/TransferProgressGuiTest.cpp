// The status dialog under Xvfb during a download to two simulated PX300s over the whole road (the
// host's network control, the communication library, the PX300 interpreter, TCP on 127.0.0.2 and
// 127.0.0.3): one scale completes, the other is refused every item and fails; a picture of the dialog
// is saved in $NORVALE_TEST_OUTPUT.
#include "Orlenta/transfer/TransferDialogsWnd.h"
#include "common/include/PluginApi.h"
#include "common/progress/CommStatusWnd.h"
#include "main/comm/INetView.h"
#include "main/comm/Netctrl.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/Orlenta/TransferFakes.h"
#include "tests/WxTestSupport.h"
#include "tests/peers/Px300TcpServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

// The initializer runs before main, so the environment is registered before any test starts;
// googletest takes ownership of the object, which must not be deleted here.
const auto* g_env =
    ::testing::AddGlobalTestEnvironment(new wxtest::Environment("orlenta_TransferProgressGuiTest"));

// Hands the engine only the replies to write commands, which is enough because this scenario does
// nothing but download. Another operation added here would need its replies routed as well.
class Routing : public INetView {
public:
    void OnRecvData(const INTERPRETER_PACKET& p) override
    {
        if (p.wCommand == IP_CMD_WRITE)
            engine->OnDownloadReply(p);
    }
    void CallSetNetStatus(int, const ScaleNetInfo&) override {}
    void SendNetList() override {}
    void OnTransferDelete() override {}
    void OnSerialDataRecv(int, char, const void*, int) override {}
    void OnSerialResult(int, int, char, char, int) override {}
    void CallCodeWrite(int, int, int, int, const void*, int) override {}
    // Not owned. It is set only after the control and the engine exist, and a write reply arriving
    // earlier would dereference null.
    CTransferEngine* engine = nullptr;
};

TEST(TransferProgressGuiTest, TheStatusDialogDuringADownloadToTwoScales)
{
    plat::ScopedFakeUi ui;
    Px300Sim sims[2];
    Px300TcpServer servers[2] = {Px300TcpServer(sims[0]), Px300TcpServer(sims[1])};
    ASSERT_TRUE(servers[0].Start("127.0.0.2"));
    ASSERT_TRUE(servers[1].Start("127.0.0.3"));
    // The first 20 requests pass and each later one is refused with error 33, so PLU 21 is the
    // first item this scale rejects.
    sims[1].AddFault(Px300Fault::Refusal(33).After(20).Always());
    nvtest::TempFolder dir("transfer-gui");
    dir.Write("config/VRKMENU.ini", "[MENUUSE]\nPLU=300\n");
    const std::string pc = dir.Write("VrkPC.ini", "[COMMUNICATION]\nNetwork Type=1\n");
    // The servers must already be started, because their port numbers go into this text. The keys
    // IP000 and IP001 tie the address, model, id and version of one scale together across the
    // sections.
    const std::string oz =
        dir.Write("VozOROV.ini", "[IPLIST]\nIP000=127.0.0.2:" + std::to_string(servers[0].Port()) +
                                     "\nIP001=127.0.0.3:" + std::to_string(servers[1].Port()) +
                                     "\n[MODEL]\nIP000=PX300\nIP001=PX300\n[ID]\nIP000=1\nIP001=2\n"
                                     "[SCALEVERSION]\nIP000=10.32,0,0\nIP001=10.32,0,0\n");
    plat::Ini::ClearCache();
    plat::PlainEventLoop loop;
    Routing view;
    Cnetctrl ctrl(plat::IniFile(pc), plat::IniFile(oz), dir.Path(), ICommLibrary::Exports(), &loop);
    ctrl.SetView(&view);
    ctrl.OnInitDialog();
    ASSERT_EQ(ctrl.InitProtocolLibrary(), 1);
    CRouterTransferHost host(ctrl.CommandHandle(), WM_NET_COMMAND, ctrl.CommandHandle(), WM_NET_LOCAL_EVENT);
    CTransferEngine engine(host);
    view.engine = &engine;
    TransferSettings s;
    s.rootPath = dir.Path();
    engine.SetSettings(s);
    nvtest::FakeItems items;
    for (int p = 1; p <= 120; ++p)
        items.Add(p, "Item " + std::to_string(p));
    engine.SetItems(&items);
    TransferScales scales;
    scales.listSize = 2;
    // The list is read only after the control has been initialised from the ini files. The order
    // here is the order of the dialog's rows checked below: the healthy scale first, the refusing
    // one second.
    scales.checked = {ctrl.ScaleList()[0], ctrl.ScaleList()[1]};
    engine.SetScales(scales);
    CTransferDialogsWnd dialogs(nullptr, false);
    engine.SetDialogs(&dialogs);

    // Download returns once the operation has started; the items themselves travel while the loop
    // below runs.
    ASSERT_EQ(engine.Download(), 1);
    CCommStatusWnd* window = dialogs.Current();
    ASSERT_NE(window, nullptr);
    const CCommStatusModel& model = *dialogs.Model();
    // A scale counts once it is either done or failed, so one success and one failure add up to 2.
    auto ended = [&] { return model.DoneScales() + model.FailedScales() == 2; };
    // Alternates between the platform loop, which moves the transfer on, and the wx loop, which
    // serves the window. The bound of 3000 rounds makes a stuck transfer fail at the assertion
    // below instead of hanging the test.
    for (int i = 0; i < 3000 && !ended(); ++i) {
        loop.RunUntil(ended, 20);
        wxtest::RunWxUntil([] { return true; });
    }
    ASSERT_TRUE(ended());
    EXPECT_EQ(model.DoneScales(), 1);
    EXPECT_EQ(model.FailedScales(), 1);
    // One failed scale is enough for the overall status to read as failed, although the other
    // scale completed.
    EXPECT_EQ(model.Status(), "[ FAIL! ]");
    EXPECT_EQ(model.Rows()[0].count, "Complete");
    EXPECT_EQ(model.Rows()[1].count, "Fail - Dept:1, PLU:21");
    // The second scale's failure must not cut the first one short: it still holds all 120 items.
    EXPECT_EQ(sims[0].ItemCount(), 120u);
    window->UpdateFromModel();
    // The picture once the dialog is drawn: the dialog's background, not the screen's black, at its
    // top left.
    wxImage image;
    auto last = std::chrono::steady_clock::now();
    auto drawn = [&] {
        // Captures are at least 200 ms apart, the first one included, which gives wx time to paint
        // between two attempts.
        if (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(200))
            return false;
        last = std::chrono::steady_clock::now();
        window->Raise();
        window->Refresh();
        window->Update();
        image = wxtest::Capture(window);
        // The sum of the three channels is 0 for black and at most 765, so a light grey of 240 per
        // channel gives 720 and passes. IsOk comes first because the pixels of an invalid image
        // must not be read.
        return image.IsOk() && image.GetRed(4, 4) + image.GetGreen(4, 4) + image.GetBlue(4, 4) > 150;
    };
    wxtest::RunWxUntil(drawn);
    ASSERT_TRUE(image.IsOk());
    const char* out = std::getenv("NORVALE_TEST_OUTPUT");
    const std::string folder = out ? out : std::string(NV_TEST_DIR) + "/output";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(image.SaveFile(folder + "/transfer_progress.png", wxBITMAP_TYPE_PNG));
    window->Close(); // the button's way: the owner hears 9
    // No loop runs between closing and this check, so the engine has to be released within Close
    // itself.
    EXPECT_EQ(engine.CurrentOperation(), kTransferNone);
}

} // namespace
