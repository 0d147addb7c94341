// A cheap guard beside the real-program runs: the item editor (code02.so from the program folder) loaded
// by the host's own plug-in loading (CVRKmgrView::LoadCodeDll, its set-up calls in its own order) into a
// view window, with a network control that only records what reaches its message target. Checking two
// items and both scales and choosing Download must bring a connect request for each scale and the first
// data request for each to that target, whatever order the host gives the editor its values in.
#include "common/include/PluginApi.h"
#include "main/shared/Settings.h"
#include "main/view/IFrameHost.h"
#include "main/view/INetControl.h"
#include "main/view/VRKmgrView.h"
#include "main/view/VRKmgrViewWnd.h"
#include "platform/FakeUi.h"
#include "tests/e2e/RoadHarness.h"

#include <wx/frame.h>

#include <cstring>

namespace {

namespace fs = std::filesystem;

const auto* g_env = ::testing::AddGlobalTestEnvironment(new wxtest::RouterEnvironment("e2e_EditorRequests"));

struct TcpFrame : IFrameHost {
    int NetworkType() const override { return 2; }
};

struct Request {
    uint8_t dataCode = 0;
    uint16_t command = 0;
    std::string address;
};

// A network control whose target records every request and answers nothing.
struct RecordingNet : INetControl {
    plat::MessageTarget target{[this](unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
        if (msg == WM_NET_COMMAND && wParam == 0 && lParam) {
            const auto* p = reinterpret_cast<const INTERPRETER_PACKET*>(lParam);
            requests.push_back({p->byDataCode, p->wCommand, p->lpszAddress ? p->lpszAddress : ""});
        }
        return std::intptr_t(0);
    }};
    std::vector<ScaleNetInfo> list;
    std::vector<Request> requests;
    plat::Handle CommandHandle() const override { return target.handle(); }
    std::vector<ScaleNetInfo>& ScaleList() override { return list; }
    void SetTransferMode(int) override {}
    void MarkSelectedScales(const uint32_t*, int) override {}
    void Resend(int) override {}
    void Add(const char* ip, int id)
    {
        ScaleNetInfo e{};
        std::strncpy(e.ipText, ip, sizeof e.ipText - 1);
        e.port = 20304;
        e.scaleId = id;
        e.model = 300;
        e.kind = SCALE_KIND_S;
        list.push_back(e);
    }
    int Count(uint8_t dataCode, uint16_t command, const std::string& address) const
    {
        int n = 0;
        for (const Request& r : requests)
            n += r.dataCode == dataCode && r.command == command && r.address == address ? 1 : 0;
        return n;
    }
};

TEST(EditorRequestsReachTheHostTest, ADownloadsRequestsArriveAtTheHostsNetworkControl)
{
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
    nvtest::TempFolder dir{"guard"};
    const std::string docs = dir.Path("docs");
    fs::create_directories(docs);
    fs::copy(std::string(NV_BIN_DIR) + "/AllUserDocumentFiles/ZEV", docs + "/ZEV",
             fs::copy_options::recursive);
    dir.Write("docs/ZEV/Norvale/Config/VozOROV.ini",
              "[IPLIST]\r\nIP000=127.0.0.2:20304,S\r\nIP001=127.0.0.3:20304,S\r\n"
              "[MODEL]\r\nIP000=PX300\r\nIP001=PX300\r\n[ID]\r\nIP000=1\r\nIP001=2\r\n"
              "[SCALEVERSION]\r\nIP000=10.32,0,0\r\nIP001=10.32,0,0\r\n");
    nvtest::ScopedEnv documents{"NORVALE_DOCUMENTS", docs};
    plat::SetProgramFolder(NV_BIN_DIR);
    plat::ScopedFakeUi ui; // records every message

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Norvale", wxDefaultPosition, wxSize(1000, 700));
    const CSettings settings = CSettings::FromEnvironment();
    TcpFrame frameHost;
    RecordingNet net;
    net.Add("127.0.0.2", 1);
    net.Add("127.0.0.3", 2);
    {
        CVRKmgrView view(settings);
        view.SetPluginFolder(NV_BIN_DIR);
        view.SetFrame(&frameHost);
        view.SetNetControl(&net);
        auto* panel = new CVRKmgrViewWnd(frame, view);
        (void)panel;
        frame->Show();
        view.LoadCodeDll(0x02);
        ASSERT_EQ(view.CurrentCode(), 0x02) << "code02.so from the program folder";

        std::vector<road::Step> steps;
        steps.push_back({"the editor shows items and both scales",
                         [] {
                             return road::ItemGrid() && road::ItemGrid()->GetItemCount() >= 2 &&
                                    road::ScaleList() && road::ScaleList()->GetItemCount() == 2 &&
                                    road::ScaleList()->IsShownOnScreen();
                         },
                         [] {
                             road::CheckRow(road::ScaleList(), 0);
                             road::CheckRow(road::ScaleList(), 1);
                             road::CheckRow(road::ItemGrid(), 0);
                             road::CheckRow(road::ItemGrid(), 1);
                         },
                         std::chrono::seconds(20)});
        bool done = false;
        steps.push_back(
            {"two items and both scales checked",
             [] {
                 return road::ItemGrid()->IsItemChecked(0) && road::ItemGrid()->IsItemChecked(1) &&
                        road::ScaleList()->IsItemChecked(0) && road::ScaleList()->IsItemChecked(1);
             },
             // From the loop, as a menu command comes: the status dialog is modal.
             [&] { wxTheApp->CallAfter([&] { view.OnTransferDownload(); }); }, std::chrono::seconds(20)});
        steps.push_back({"both scales' first records reached the network control",
                         [&] {
                             return net.Count(241, IP_CMD_WRITE, "127.0.0.2") >= 1 &&
                                    net.Count(241, IP_CMD_WRITE, "127.0.0.3") >= 1;
                         },
                         [] { road::CloseStatusDialog(); }});
        steps.push_back({"the dialog closes", [] { return road::DialogsGone(); }, [&] { done = true; }});
        road::StepRunner runner(std::move(steps));
        runner.Start();
        wxtest::RunWxUntil([&] { return done || !runner.Failed().empty(); });
        EXPECT_TRUE(done);
        EXPECT_EQ(net.Count(6, 18, "127.0.0.2"), 1) << "a connect request per scale";
        EXPECT_EQ(net.Count(6, 18, "127.0.0.3"), 1);
        // The one message: the Cancel's, naming both scales cut short (nothing answers here).
        EXPECT_EQ(ui.MessageTexts(),
                  std::vector<std::string>{"The transfer was cancelled before these scales "
                                           "had ended:\n127.0.0.2 (ID 1): 0/2\n"
                                           "127.0.0.3 (ID 2): 0/2"});
        view.CallCodeExit();
    }
    frame->Destroy();
}

} // namespace
