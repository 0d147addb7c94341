#pragma once
// Cnetctrl: the scale network control (network type TCP/IP), without its window. It owns the scale
// list read from VozOROV.ini (at most 100 entries, each with the version record of the key it came
// from), is the target of the plug-in's transfer requests (WM_NET_COMMAND, WM_USER+32) and local events
// (WM_NET_LOCAL_EVENT, WM_USER+33), sets up the communication library, opens and closes library
// connections and forwards the requests, and turns the library's callbacks into calls on the view.
// It also carries the raw TCP path: per list entry a socket of its own, the last frame handed over,
// the ASCII reply parser and the START (1174) and MONITOR (1245) timers.
//
// Threads: everything runs on the user-interface thread (the loop the control is registered on). The
// library calls the static callbacks on its own threads; they copy the packet, its address text and its
// data (into a zero-filled buffer of at least 8 KiB) once and post them to the control, where they
// become the view's calls. A callback that arrives after the control is gone is dropped.
#include "common/include/CommLibrary.h"
#include "common/include/PluginApi.h"
#include "common/include/ScaleNetInfo.h"
#include "main/comm/ICommLibrary.h"
#include "main/comm/INetView.h"
#include "main/comm/RawReplyParser.h"
#include "main/shared/Settings.h"
#include "main/view/INetControl.h"
#include "platform/IniFile.h"
#include "platform/MessageRouter.h"
#include "platform/TcpSocket.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace plat {
class EventLoop;
}

constexpr unsigned NETCTRL_TIMER_START = 1174;
constexpr unsigned NETCTRL_TIMER_MONITOR = 1245;
// The resends the MONITOR timer makes to an entry that stays silent before it gives the entry up.
constexpr int NETCTRL_MONITOR_RESENDS = 2;

// The version record of a scale list key.
struct ScaleVersionInfo {
    uint16_t model = 1;
    std::string versionText1 = "0";
    std::string versionText2 = "0";
    int32_t versionNumber = 0;
};

class Cnetctrl : public INetControl {
    template <class> friend class CLibraryCallbacks;

public:
    // What the control needs of the frame (each may be empty).
    struct Hooks {
        std::function<int()> askRestart;         // the frame's restart question
        std::function<void()> restart;           // the frame's restart
        std::function<void(int)> setNetworkType; // the frame's current network type
        std::function<void()> changed;           // the list or a status changed (repaint)
    };

    // `vrkPc` gives [COMMUNICATION] Network Type, `vozOrov` the scale list; `documentsRoot` the folder of
    // ZEV\Norvale\DATAOPTION.INI. The control registers its message target on `loop` (the main loop when
    // null).
    Cnetctrl(plat::IniFile vrkPc, plat::IniFile vozOrov, std::string documentsRoot, ICommLibrary& library,
             plat::EventLoop* loop = nullptr);
    // The same with the program's settings objects (VrkPC.ini, VozOROV.ini, the documents root).
    Cnetctrl(const CSettings& settings, ICommLibrary& library, plat::EventLoop* loop = nullptr)
        : Cnetctrl(settings.vrkPc, settings.vozOrov, settings.documentsRoot, library, loop)
    {
    }
    ~Cnetctrl() override; // releases the raw sockets and the library's connections
    Cnetctrl(const Cnetctrl&) = delete;
    Cnetctrl& operator=(const Cnetctrl&) = delete;

    void SetView(INetView* view) { m_view = view; }
    Hooks& GetHooks() { return m_hooks; }

    // Loads the list, clears the raw slots, START 1000 and MONITOR 2000.
    void OnInitDialog();
    // SetCommLibrary(1, "ZEVTCPIP.DLL", 1); when ready the two interpreters and the data-option path.
    // The OR of the two AddInterpreter results, 0 when the library is not ready.
    int InitProtocolLibrary();
    // The frame's [TIME] START / MONITOR (milliseconds) and [PROTOCOL_TYPE] value.
    void SetPeriods(int startMs, int monitorMs);
    void SetProtocolType(int type) { m_protocolType = type; }
    int StartPeriod() const { return m_startMs; }
    int MonitorPeriod() const { return m_monitorMs; }

    // ---- INetControl
    plat::Handle CommandHandle() const override { return m_target.handle(); }
    std::vector<ScaleNetInfo>& ScaleList() override { return m_list; }
    void SetTransferMode(int mode) override { m_transferMode = mode; }
    void MarkSelectedScales(const uint32_t* addresses, int count) override;
    void Resend(int slot) override;

    // The entry's traffic has ended: a status of 9 and above, or a failure the library reported in the
    // run (the entry shows the failed state until the next run starts). Replies mark no such entry, no
    // raw frame goes to it, and it keeps no transfer mode set.
    bool IsTrafficEnded(int index) override;
    bool HasFailed(int index) const
    {
        return index >= 0 && index < Count() && m_failed[static_cast<size_t>(index)];
    }
    // The list status a library state leaves an entry in when it ends the entry's traffic: a failed
    // connect (8), a request that cannot be sent (21) and a lost connection (22) give 5 (connection
    // failed), no reply after the retries (20) gives 6 (no answer); other states 0 (not a failure).
    static uint8_t FailedStatusOf(uint16_t libraryState);

    int TransferMode() const { return m_transferMode; }
    // The version record of list entry `index` (that of its key).
    const ScaleVersionInfo& EntryVersion(int index) const;
    // The frame's reply-counter reset before Download: every entry's sequence becomes 0.
    void ResetSequences();
    // The text of control 1015.
    const std::string& StatusText() const { return m_statusText; }
    void SetStatusText(const std::string& text);

    // ---- the scale list
    // Reading the list: an [IPLIST] value that is no "address:port" (CIPAddressUtil::ParseIpEntry),
    // or one with the address and port of an earlier entry (the same scale), is left out and named
    // once in SkippedEntries(): "IP003 abc:20304: not an address ...", "IP002 127.0.68.2:20305: the
    // same scale as IP000". An empty value is no entry.
    int LoadIpList();
    void ReloadIpList();
    const std::vector<std::string>& SkippedEntries() const { return m_skipped; }
    static uint16_t ModelCodeFromName(const std::string& name);
    static void ParseScaleVersion(const std::string& text, ScaleVersionInfo& version);
    // 1 -> 1200, 2 -> 1210, any other code unchanged.
    static uint16_t InterpreterCode(uint16_t model);
    // [COMMUNICATION] Network Type: 0 -> 0, odd -> 2, other -> 1.
    int GetNetworkType() const;

    // ---- the library path
    // Adds every entry to the library and connects them one after another off this thread (each
    // connection may take up to its time-out); each result is applied here in list order (status 1
    // connected, 0 not) and reported, with "Connecting n/m" as the control's text meanwhile. Returns
    // 0 at once. A connect-all under way ends with DisconnectAll or CancelConnectAll: no further entry
    // is connected and no later result is applied.
    int ConnectAll();
    bool IsConnectingAll() const;
    void CancelConnectAll();
    // Entries connected by the last connect-all so far.
    int ConnectedCount() const { return m_connectedCount; }
    int ConnectProtocol(INTERPRETER_PACKET& packet, int mode);
    int DisconnectAll();
    int DisconnectOne(const INTERPRETER_PACKET& packet);
    void UpdateConnectInfo(const INTERPRETER_PACKET& packet);
    int SendProtocolData(const INTERPRETER_PACKET& packet);
    void SetDataOptionPath();

    // ---- the raw path
    void SendRaw(int slot, const uint8_t* bytes, int length);
    bool HasSocket(int slot) const
    {
        return slot >= 0 && slot < SCALE_LIST_MAX && m_slots[slot].socket != nullptr;
    }
    const std::vector<uint8_t>& KeptFrame(int slot) const { return m_slots[slot].frame; }

    // ---- operations that nothing in the system calls
    void ExcludeSingleScale(int index);
    void FinishSlot(int index);
    void BroadcastR88A(INTERPRETER_PACKET* packet);

    // ---- messages (also reachable through CommandHandle())
    std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t OnCommandEvent(std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t OnLocalEvent(std::uintptr_t wParam, std::intptr_t lParam);

    // ---- the library's callbacks (any thread)
    static int NetReceiveCallback(INTERPRETER_PACKET packet);
    static int NetStatusCallback(int16_t connectNo, const char* address, int32_t, int32_t, int32_t,
                                 const uint16_t* state);

private:
    struct RawSlot {
        std::unique_ptr<plat::TcpClient> socket;
        std::vector<uint8_t> frame; // the last frame handed over, whole
        int tick = 0;
        int retry = 0;
        int silentResends = 0; // the MONITOR timer's resends since the scale last sent a byte
        uint32_t socketId = 0; // raised with every new socket; its notices carry it
        CRawReplyParser parser;
    };

    // A connect-all under way: shared by this thread and the one that connects.
    struct ConnectRun {
        std::atomic<bool> cancel{false};
        std::atomic<bool> finished{false};
        int total = 0;
        int done = 0; // results applied (this thread only)
    };

    void JoinConnectAll(bool all);
    void ApplyConnect(const std::shared_ptr<ConnectRun>& run, int index, const std::string& address, bool ok);
    void EndConnectAll(const std::shared_ptr<ConnectRun>& run);
    void ShowConnectProgress(int done, int total);
    int BuildList(std::vector<ScaleNetInfo>& list, std::vector<int>& keys, std::vector<std::string>& skipped);
    void Report(int index);
    void Changed();
    void DataRequest(const INTERPRETER_PACKET& packet);
    void FillVersion(INTERPRETER_PACKET& packet, int index) const;
    void LocalFinish(int index);
    // Local event NET_LOCAL_SCALE_FAILED: the entry shows the failure (5 or 6) until the next run.
    void LocalFail(int index, uint8_t status);
    // The transfer mode becomes 0 once no entry's traffic is running any more.
    void EndTransferModeWhenIdle();
    int SendToSlot(int slot, const uint8_t* bytes, size_t length, int32_t value, bool all);
    void ConnectSlot(int slot);
    void SendNow(int slot);
    bool IsCurrentSocket(int slot, uint32_t socketId) const;
    void GiveUp(int slot);
    void OnTcpConnect(int slot, int error);
    void OnTcpReceive(int slot);
    void OnTcpClose(int slot);
    void OnTcpSend(int slot);
    void OnStartTimer();
    void OnMonitorTimer();
    void Complete(int slot, const RawFrame& frame);
    void OverSid();
    void OnLibraryReply(const INTERPRETER_PACKET& packet);
    void OnLibraryStatus(int connectNo, const std::string& address, uint16_t state);
    int Count() const { return static_cast<int>(m_list.size()); }

    plat::IniFile m_vrkPc;
    plat::IniFile m_vozOrov;
    std::string m_documentsRoot;
    ICommLibrary& m_library;
    INetView* m_view = nullptr;
    Hooks m_hooks;
    std::vector<ScaleNetInfo> m_list;
    std::vector<int> m_keys;            // the key (IP%03d number) each entry came from
    std::vector<std::string> m_skipped; // the [IPLIST] entries left out, each named with its key
    // Per entry: the library reported a failure in the run (the status shows 5 or 6; see IsTrafficEnded).
    std::array<bool, SCALE_LIST_MAX> m_failed{};
    std::array<ScaleVersionInfo, SCALE_LIST_MAX> m_versions;
    int m_transferMode = 0;
    int m_startMs = 1000;
    int m_monitorMs = 2000;
    int m_protocolType = 2600;
    int m_startTicks = 0;
    std::string m_statusText;
    std::array<RawSlot, SCALE_LIST_MAX> m_slots;
    std::shared_ptr<ConnectRun> m_connectRun;
    std::vector<std::pair<std::shared_ptr<ConnectRun>, std::thread>> m_connectThreads;
    int m_connectedCount = 0;
    std::string m_statusBeforeConnect;
    plat::MessageTarget m_target;
};
