/*
 * Runs the traffic with the listed network scales over two routes: the communication library,
 * which opens connections and carries request packets, and raw TCP sockets, one per list entry.
 * Commands, socket notices and timers arrive as messages at one target; the library's callbacks
 * and the connect thread queue their results to it too. Both routes share an entry's status and
 * its failed mark, which decide whether a request connects, sends or is ignored. OnInitDialog
 * loads the list before traffic starts, and the destructor stops callbacks and threads before it
 * closes the library.
 */
#include "main/comm/Netctrl.h"

#include "main/comm/LibraryCallbacks.h"

#include "common/models/ModelUtil.h"
#include "common/netutil/IPAddressUtil.h"
#include "platform/EventLoop.h"
#include "platform/Ini.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// The control the library's callbacks reach (one per process, as the callbacks carry no context).

std::string TrimRight(std::string s)
{
    // The empty test comes first because back() on an empty string is undefined; a string of
    // blanks alone ends up empty.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

int AtoI(const std::string& s)
{
    return plat::AtoI(s);
}

// The control's debug trace of its steps, on stderr when NORVALE_TRACE is set.
void Trace(const char* format, const char* text = "", int value = 0)
{
    if (std::getenv("NORVALE_TRACE"))
        std::fprintf(stderr, format, text, value);
}

void ShowStop(const std::string& text)
{
    plat::Ui().MessageBox(text, "Norvale", plat::MB_OK | plat::MB_ICONERROR);
}

} // namespace

Cnetctrl::Cnetctrl(plat::IniFile vrkPc, plat::IniFile vozOrov, std::string documentsRoot,
                   ICommLibrary& library, plat::EventLoop* loop)
    : m_vrkPc(std::move(vrkPc)), m_vozOrov(std::move(vozOrov)), m_documentsRoot(std::move(documentsRoot)),
      m_library(library),
      m_target([this](unsigned m, std::uintptr_t w, std::intptr_t l) { return OnMessage(m, w, l); }, loop)
{
    // Attached last, when the target exists, because a library thread may deliver a callback from
    // this moment on.
    CLibraryCallbacks<Cnetctrl>::Attach(this, m_target.handle());
}

Cnetctrl::~Cnetctrl()
{
    CLibraryCallbacks<Cnetctrl>::Detach(this);
    m_target.Reset(); // replies still in flight find no target
    // Every run is told to stop before the first join, so the waits do not add up: each thread
    // finishes at most the Connect it is in.
    for (auto& [run, thread] : m_connectThreads)
        run->cancel = true;
    JoinConnectAll(true); // after the connections being made now (each bounded by its time-out)
    for (RawSlot& s : m_slots)
        s.socket.reset();
    // Closed only after the joins, since the connect threads call the library until they end.
    m_library.CloseCommLibrary();
}

// ---------------------------------------------------------------------------------------------
// Set-up

void Cnetctrl::OnInitDialog()
{
    // The list comes first, then each slot starts without a socket, a stored frame or counts, so
    // nothing of an earlier dialog is resent. The periods set here are defaults that SetPeriods
    // may replace afterwards.
    LoadIpList();
    for (RawSlot& s : m_slots) {
        s.socket.reset();
        s.frame.clear();
        s.tick = s.retry = s.silentResends = 0;
        s.parser.Reset();
    }
    m_startMs = 1000;
    m_monitorMs = 2000;
}

void Cnetctrl::SetPeriods(int startMs, int monitorMs)
{
    m_startMs = startMs;
    m_monitorMs = monitorMs;
}

int Cnetctrl::InitProtocolLibrary()
{
    // Without the transport no interpreter is registered, and the result is 0.
    if (m_library.SetCommLibrary(COMM_KIND_TCPIP, "ZEVTCPIP.DLL", 1) == 0)
        return 0;
    const int mv = m_library.AddInterpreter(100, 1200, "MVInterpreter.dll");
    const int px = m_library.AddInterpreter(100, 300, "PX300Interpreter.dll");
    SetDataOptionPath();
    // The two results are combined bit by bit, so the value is nonzero as soon as one interpreter
    // was accepted. The group 100 used above is the one the listed scales' connections name later.
    return mv | px;
}

void Cnetctrl::SetDataOptionPath()
{
    const std::string path = m_documentsRoot + "\\ZEV\\Norvale\\DATAOPTION.INI";
    m_library.SetDataOptionFilePath(path.c_str());
}

int Cnetctrl::GetNetworkType() const
{
    const int t = m_vrkPc.GetInt("COMMUNICATION", "Network Type", 0);
    // The setting is reduced to three values: 0 stays 0, an odd number gives 2 and any other gives
    // 1, so 3 becomes 2 and 2 becomes 1. OnCommandEvent reloads the list in place only for 2.
    if (t == 0)
        return 0;
    return (t & 1) ? 2 : 1;
}

// ---------------------------------------------------------------------------------------------
// The scale list

uint16_t Cnetctrl::ModelCodeFromName(const std::string& name)
{
    static const std::pair<const char*, uint16_t> kModels[] = {
        {"MV1200", 1}, {"MV1200QT", 2}, {"MV1400", 1400}, {"MV2600", 2600}, {"PX300", 300},  {"TB39", 39},
        {"TB41", 41},  {"TB8N", 210},   {"TB8", 200},     {"TALLIER", 90},  {"MV0800", 800}, {"MV1300", 1300},
    };
    for (const auto& [n, code] : kModels)
        if (name == n)
            return code;
    // An unknown or empty name counts as model 1, which InterpreterCode turns into interpreter
    // 1200. The comparison is exact, so upper and lower case matter.
    return 1;
}

// Splits "text1,text2,number" at its first two commas: "1.23,4.56,789" gives "1.23", "4.56" and
// 789. Each text keeps at most nine characters. With one comma only the first text is set, and
// with none v stays as it was.
void Cnetctrl::ParseScaleVersion(const std::string& text, ScaleVersionInfo& v)
{
    std::string collected;
    int commas = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != ',') {
            if (collected.size() < 9)
                collected += c;
            continue;
        }
        ++commas;
        if (commas == 1) {
            v.versionText1 = collected;
        } else {
            v.versionText2 = collected;
            // A comma at the very end is allowed: substr at the string's length returns an empty
            // string instead of throwing.
            v.versionNumber = AtoI(text.substr(i + 1, 9));
            return;
        }
        collected.clear();
    }
}

uint16_t Cnetctrl::InterpreterCode(uint16_t model)
{
    // Models 1 and 2 are short codes for interpreters 1200 and 1210; for the others the model code
    // is the interpreter code, such as 300 for PX300.
    return model == 1 ? 1200 : model == 2 ? 1210 : model;
}

// Reads the numbered keys IP000, IP001 and so on, and packs the usable ones without gaps. keys[n]
// remembers the file number of list[n]: with only IP000 and IP002 filled, keys is 0, 2. Entries
// that cannot be used go to skipped with the reason; empty ones are passed over silently.
int Cnetctrl::BuildList(std::vector<ScaleNetInfo>& list, std::vector<int>& keys,
                        std::vector<std::string>& skipped)
{
    list.clear();
    keys.clear();
    skipped.clear();
    for (int i = 0; i < SCALE_LIST_MAX; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "IP%03d", i);
        const std::string entry = m_vozOrov.GetString("IPLIST", key, "", 128);
        uint32_t ip = 0;
        uint8_t kind = 0;
        std::string fault;
        // A port of 0 stands for "no usable entry" through the rest of the loop, both for a parse
        // failure and for a duplicate.
        uint16_t port = CIPAddressUtil::ParseIpEntry(entry, ip, kind, &fault);
        if (port == 0 && !entry.empty())
            skipped.push_back(std::string(key) + " " + entry + ": " + fault);
        // An entry is a duplicate only when address and port both match one accepted before; the
        // first one in the file wins.
        for (std::size_t j = 0; port != 0 && j < list.size(); ++j) {
            if (list[j].ip != ip || list[j].port != port)
                continue;
            char first[8];
            std::snprintf(first, sizeof first, "IP%03d", keys[j]);
            skipped.push_back(std::string(key) + " " + entry + ": the same scale as " + first);
            port = 0; // one scale is sent to once
        }
        const std::string version = m_vozOrov.GetString("SCALEVERSION", key, "", 128);
        if (!version.empty())
            ParseScaleVersion(version, m_versions[i]);
        // Versions and models are stored under the file number, not the list position, and also
        // for keys that yield no entry. EntryVersion therefore has to go through m_keys.
        m_versions[i].model = ModelCodeFromName(m_vozOrov.GetString("MODEL", key, "", 128));
        const int id = AtoI(m_vozOrov.GetString("ID", key, "", 128));
        if (port == 0)
            continue;
        // Value-initialised, so the sequence of a new entry starts at 0.
        ScaleNetInfo e{};
        const std::string text = CIPAddressUtil::IpToString(ip);
        std::snprintf(e.ipText, sizeof e.ipText, "%s", text.c_str());
        e.ip = ip;
        e.port = port;
        e.kind = kind;
        e.status = SCALE_STATUS_READY;
        e.model = m_versions[i].model;
        e.scaleId = id;
        list.push_back(e);
        keys.push_back(i);
    }
    return static_cast<int>(list.size());
}

int Cnetctrl::LoadIpList()
{
    // A full load forgets all states: every entry is ready and no failure is kept. ReloadIpList is
    // the variant that carries them over.
    const int n = BuildList(m_list, m_keys, m_skipped);
    m_failed.fill(false);
    Changed();
    return n;
}

void Cnetctrl::ReloadIpList()
{
    std::vector<ScaleNetInfo> list;
    std::vector<int> keys;
    BuildList(list, keys, m_skipped);
    // Each old entry lends its state to one new entry at most. Entries are paired by address and
    // port, because positions shift when a line is added or removed in the file.
    std::vector<bool> matched(m_list.size(), false);
    std::array<bool, SCALE_LIST_MAX> failed{};
    for (ScaleNetInfo& e : list) {
        for (size_t j = 0; j < m_list.size(); ++j) {
            if (!matched[j] && m_list[j].ip == e.ip && m_list[j].port == e.port) {
                matched[j] = true;
                e.status = m_list[j].status;
                // The failed mark moves to the new position, taken from the entry's distance to
                // the start of the new list; status and mark must travel together or a failed
                // entry could look active again.
                failed[static_cast<size_t>(&e - list.data())] = m_failed[j];
                break;
            }
        }
    }
    // The old list and marks were read until here, so they are replaced only after the pairing is
    // complete.
    m_failed = failed;
    m_list = std::move(list);
    m_keys = std::move(keys);
    Changed();
}

const ScaleVersionInfo& Cnetctrl::EntryVersion(int index) const
{
    static const ScaleVersionInfo none;
    if (index < 0 || index >= Count())
        return none;
    // Goes from list position to file number: with keys 0, 2 the entry at index 1 has its version
    // in m_versions[2].
    return m_versions[static_cast<size_t>(m_keys[static_cast<size_t>(index)])];
}

void Cnetctrl::Report(int index)
{
    if (index < 0 || index >= Count())
        return;
    // The view gets a copy, so what it does to the list during the call does not change the entry
    // it is looking at.
    const ScaleNetInfo copy = m_list[static_cast<size_t>(index)];
    if (m_view)
        m_view->CallSetNetStatus(index, copy);
    Changed();
}

void Cnetctrl::Changed()
{
    if (m_hooks.changed)
        m_hooks.changed();
}

void Cnetctrl::SetStatusText(const std::string& text)
{
    m_statusText = text;
    Changed();
}

void Cnetctrl::MarkSelectedScales(const uint32_t* addresses, int count)
{
    for (int i = 0; i < Count(); ++i) {
        ScaleNetInfo& e = m_list[static_cast<size_t>(i)];
        // Without an address array no entry counts as listed, so all become not selected; a
        // negative count is treated as 0, which keeps the end pointer from lying before the start.
        const bool listed = addresses && std::find(addresses, addresses + std::max(count, 0), e.ip) !=
                                             addresses + std::max(count, 0);
        e.status = listed ? SCALE_STATUS_READY : SCALE_STATUS_NOT_SELECTED;
        m_failed[static_cast<size_t>(i)] = false; // a new run
        Report(i);
    }
}

void Cnetctrl::ResetSequences()
{
    for (ScaleNetInfo& e : m_list)
        e.sequence = 0;
}

// ---------------------------------------------------------------------------------------------
// The library path

int Cnetctrl::ConnectAll()
{
    // m_connectRun is set from here until EndConnectAll, and its being set is what marks a run as
    // under way.
    if (IsConnectingAll())
        return 0; // the run under way connects the same list
    // Threads of earlier runs that are done are collected here; one still busy in its last Connect
    // is left alone, so starting a new run does not wait for it.
    JoinConnectAll(false);
    // All connections are registered before the thread starts, since it only calls Connect on
    // them. Registration reads m_list and stays on this thread.
    for (const ScaleNetInfo& e : m_list)
        m_library.AddProcConnection(1, e.ipText, e.port, 100, InterpreterCode(e.model), 3000, 3, 10,
                                    &Cnetctrl::NetReceiveCallback, &Cnetctrl::NetStatusCallback);
    // Each Connect blocks up to the connection's time-out, so the entries are connected one after
    // another on a thread of their own; each result comes back here and is applied in list order.
    std::vector<std::string> addresses;
    // The thread works on its own copy of the addresses, because the list may be reloaded while it
    // is connecting.
    for (const ScaleNetInfo& e : m_list)
        addresses.emplace_back(e.ipText);
    // The run object is shared by the thread, its queued results and the control. Comparing it
    // with m_connectRun later tells whether a result belongs to the current run or to a cancelled
    // one.
    auto run = std::make_shared<ConnectRun>();
    run->total = static_cast<int>(addresses.size());
    m_connectRun = run;
    m_connectedCount = 0;
    // Saved before the progress text replaces it, so that EndConnectAll can bring it back.
    m_statusBeforeConnect = m_statusText;
    ShowConnectProgress(0, run->total);
    const plat::Handle handle = m_target.handle();
    m_connectThreads.emplace_back(run, std::thread([this, run, handle, addresses = std::move(addresses)] {
                                      for (size_t i = 0; i < addresses.size() && !run->cancel; ++i) {
                                          const bool ok = m_library.Connect(addresses[i].c_str(), -1) == 1;
                                          plat::MessageRouter::PostCall(
                                              handle, [this, run, handle, i, ok, address = addresses[i]] {
                                                  if (plat::MessageRouter::IsHandle(handle))
                                                      ApplyConnect(run, static_cast<int>(i), address, ok);
                                              });
                                      }
                                      plat::MessageRouter::PostCall(handle, [this, run, handle] {
                                          if (plat::MessageRouter::IsHandle(handle))
                                              EndConnectAll(run);
                                      });
                                      run->finished = true;
                                  }));
    // Always 0, because the outcome is not known yet: it arrives entry by entry through
    // ApplyConnect.
    return 0;
}

bool Cnetctrl::IsConnectingAll() const
{
    return m_connectRun != nullptr;
}

void Cnetctrl::CancelConnectAll()
{
    if (!m_connectRun)
        return;
    m_connectRun->cancel = true; // no entry after the one being connected now
    EndConnectAll(m_connectRun);
}

void Cnetctrl::JoinConnectAll(bool all)
{
    // A cancelled run's thread may still be in its last Connect: it is joined once it has finished,
    // or when the control goes.
    for (auto it = m_connectThreads.begin(); it != m_connectThreads.end();) {
        // With all set this waits for every thread; otherwise it takes only those that have
        // nothing left to do, so the join returns quickly.
        if (all || it->first->finished) {
            it->first->cancel = true;
            it->second.join();
            it = m_connectThreads.erase(it);
        } else {
            ++it;
        }
    }
}

void Cnetctrl::ApplyConnect(const std::shared_ptr<ConnectRun>& run, int index, const std::string& address,
                            bool ok)
{
    if (run != m_connectRun)
        return; // a run that was cancelled: its late results change nothing
    ++run->done;
    // The list may have been reloaded since the run began, so the position counts only if the same
    // address still stands there. A result that no longer fits still advances the progress.
    if (index < Count() && address == m_list[static_cast<size_t>(index)].ipText) {
        m_list[static_cast<size_t>(index)].status = ok ? SCALE_STATUS_CONNECTED : SCALE_STATUS_READY;
        m_failed[static_cast<size_t>(index)] = false;
        // The bool adds 1 for a success and 0 for a failure.
        m_connectedCount += ok;
        Report(index);
    }
    ShowConnectProgress(run->done, run->total);
}

void Cnetctrl::EndConnectAll(const std::shared_ptr<ConnectRun>& run)
{
    if (run != m_connectRun)
        return;
    // CancelConnectAll passes m_connectRun itself by reference, so run may be empty after this
    // reset and must not be used below it.
    m_connectRun.reset();
    SetStatusText(m_statusBeforeConnect);
}

void Cnetctrl::ShowConnectProgress(int done, int total)
{
    char text[64];
    std::snprintf(text, sizeof text, "Connecting %d/%d", done, total);
    SetStatusText(text);
}

// Connects in one of three ways. Mode 2 and device model 20 take the port from the packet's data
// and need no list entry; otherwise address and scale number must match the list, which supplies
// port, model and version. The result is that of the library's Connect, or 0 when there was
// nothing to connect. Unlike ConnectAll, this calls Connect on the caller's thread and waits for
// it.
int Cnetctrl::ConnectProtocol(INTERPRETER_PACKET& packet, int mode)
{
    const std::string address = TrimRight(packet.lpszAddress ? packet.lpszAddress : "");
    Trace("\n ConnectOne %s ", address.c_str());
    auto portOf = [&](uint16_t& port) {
        // The port travels in the first two bytes of the data; without them nothing is connected.
        if (!packet.lpData || packet.wDataLength < 2)
            return false;
        // Copied byte by byte because the data need not be aligned for a 16-bit read; the value is
        // taken in the machine's byte order.
        std::memcpy(&port, packet.lpData, 2);
        return true;
    };
    if (mode == 2) {
        uint16_t port = 0;
        if (!packet.lpszAddress || !portOf(port))
            return 0;
        // Registered under the packet's scale number, and the Connect below has to name the same
        // number.
        m_library.AddProcConnectionEx(1, address.c_str(), port, 100, InterpreterCode(packet.wDeviceModel),
                                      3000, 3, 10, &Cnetctrl::NetReceiveCallback,
                                      &Cnetctrl::NetStatusCallback, packet.nScaleNo, 0);
        return m_library.Connect(packet.lpszAddress, packet.nScaleNo);
    }
    if (packet.wDeviceModel == 20) { // pass-through form
        uint16_t port = 0;
        if (!packet.lpszAddress || !portOf(port))
            return 0;
        // The descriptor takes a pointer to writable characters, so it gets a local copy that
        // lives beyond the AddConnectionEx call.
        std::string text = address;
        ConnectDescriptor d;
        d.nConnectNo = -1;
        d.lpszAddress = text.data();
        d.wPort = port;
        d.wInterpreterGroup = 600;
        d.wInterpreter = 20;
        d.wTimeout = 3000;
        d.wRetry = 3;
        d.byLinkType = 1;
        d.byBaudCode = 1;
        d.byParam = 27;
        d.nVersionMajor = 162;
        d.nVersionMinor = 0;
        d.nParam1 = 1;
        d.nParam2 = 17;
        d.pfnReceive = &Cnetctrl::NetReceiveCallback;
        d.pfnStatus = &Cnetctrl::NetStatusCallback;
        m_library.AddConnectionEx(d);
        return m_library.Connect(packet.lpszAddress, -1);
    }
    // Every matching entry is registered, but only one Connect follows; last holds the entry whose
    // status shows its outcome.
    int last = -1;
    for (int i = 0; i < Count(); ++i) {
        const ScaleNetInfo& e = m_list[static_cast<size_t>(i)];
        if (!packet.lpszAddress || TrimRight(e.ipText) != address || e.scaleId != packet.nScaleNo)
            continue;
        // The request starts the scale's run (also one the editor starts without selecting scales
        // first): an entry that had ended is ready again, so that this run's failure shows on it.
        if (IsTrafficEnded(i)) {
            m_list[static_cast<size_t>(i)].status = SCALE_STATUS_READY;
            m_failed[static_cast<size_t>(i)] = false;
            Report(i);
        }
        const ScaleVersionInfo& v = EntryVersion(i);
        const uint16_t interpreter = InterpreterCode(e.model);
        std::string text = e.ipText;
        ConnectDescriptor d;
        d.nConnectNo = static_cast<int16_t>(e.scaleId);
        d.lpszAddress = text.data();
        d.wPort = e.port;
        d.wInterpreterGroup = 100;
        d.wInterpreter = interpreter;
        // Interpreter 1210, which is model 2, gets 10 seconds to answer, the others 3.
        d.wTimeout = interpreter == 1210 ? 10000 : 3000;
        d.wRetry = 3;
        // Interpreter 200 is the TB8 model; it differs from the others in link type and baud code,
        // and both must be changed together.
        d.byLinkType = interpreter == 200 ? 2 : 1;
        d.byBaudCode = interpreter == 200 ? 2 : 1;
        d.byParam = 10;
        int major = 0, minor = 0;
        CModelUtil::SplitDottedPair(v.versionText1, major, minor);
        d.nVersionMajor = major;
        d.nVersionMinor = minor;
        d.nParam1 = v.versionNumber;
        std::string t2 = v.versionText2;
        // The dots are dropped to make one number of the text: "4.56" becomes "456" and then 456.
        // FillVersion builds the same value for requests, so the two have to stay alike.
        std::erase(t2, '.');
        d.nParam2 = AtoI(t2);
        d.pfnReceive = &Cnetctrl::NetReceiveCallback;
        d.pfnStatus = &Cnetctrl::NetStatusCallback;
        m_library.AddConnectionEx(d);
        Trace("\n After AddConnectionEx %s  %d ", text.c_str(), e.scaleId);
        last = i;
    }
    if (last < 0 || !packet.lpszAddress)
        return 0;
    packet.nScaleNo = static_cast<int16_t>(m_list[static_cast<size_t>(last)].scaleId);
    const int r = m_library.Connect(packet.lpszAddress, packet.nScaleNo);
    // Only success changes the entry here; a failure is shown when the library's status callback
    // reports it.
    if (r == 1) {
        m_list[static_cast<size_t>(last)].status = SCALE_STATUS_CONNECTED;
        m_failed[static_cast<size_t>(last)] = false;
        Report(last);
    }
    return r;
}

int Cnetctrl::DisconnectAll()
{
    Trace("\nDisconnectAll 1\n%s");
    // Cancelled first, so that results still queued from a connect run cannot mark entries as
    // connected after they were disconnected.
    CancelConnectAll();
    for (int i = 0; i < Count(); ++i) {
        ScaleNetInfo& e = m_list[static_cast<size_t>(i)];
        // An entry for which the library returns 0 keeps its status and is not reported.
        if (m_library.Disconnect(e.ipText, e.scaleId) != 0) {
            if (!m_failed[static_cast<size_t>(i)]) // a failed entry shows its failure until the next run
                e.status = SCALE_STATUS_NOT_SELECTED;
            Report(i);
        }
    }
    Trace("\nDisconnectAll 2\n%s");
    return 1;
}

int Cnetctrl::DisconnectOne(const INTERPRETER_PACKET& packet)
{
    if (!packet.lpszAddress)
        return 0;
    return m_library.Disconnect(packet.lpszAddress, packet.nScaleNo);
}

// Reads the library's descriptor of the connection, replaces only the interpreter and the version
// fields, and writes it back, so that the other settings survive.
void Cnetctrl::UpdateConnectInfo(const INTERPRETER_PACKET& packet)
{
    char address[20] = {};
    std::snprintf(address, sizeof address, "%s",
                  TrimRight(packet.lpszAddress ? packet.lpszAddress : "").c_str());
    char text[20] = {};
    char info[COMM_INFO_SIZE] = {};
    ConnectDescriptor d{};
    // The descriptor points into these local buffers during both library calls, so they must stay
    // alive until SetConnectInfoEx has returned.
    d.lpszAddress = text;
    d.lpszInfo = info;
    m_library.GetConnectInfoEx(address, -1, &d);
    d.wInterpreter = packet.wDeviceModel;
    d.nVersionMajor = packet.nVersionMajor;
    d.nVersionMinor = packet.nVersionMinor;
    d.nParam1 = packet.nParam1;
    d.nParam2 = packet.nParam2;
    m_library.SetConnectInfoEx(address, -1, d);
}

int Cnetctrl::SendProtocolData(const INTERPRETER_PACKET& packet)
{
    // Only read, write, delete and file commands pass; for another command or a missing address
    // nothing is sent and the result is 0.
    return SendDataRequest(m_library, packet, packet.lpszAddress, packet.byLinkType);
}

void Cnetctrl::FillVersion(INTERPRETER_PACKET& p, int index) const
{
    // An index outside the list yields the empty version record, so the fields are then filled
    // from defaults instead of memory beyond the list.
    const ScaleVersionInfo& v = EntryVersion(index);
    int major = 0, minor = 0;
    CModelUtil::SplitDottedPair(v.versionText1, major, minor);
    p.nVersionMajor = major;
    p.nVersionMinor = minor;
    std::string t2 = v.versionText2;
    std::erase(t2, '.');
    p.nParam2 = AtoI(t2);
    p.nParam1 = v.versionNumber;
}

void Cnetctrl::DataRequest(const INTERPRETER_PACKET& packet)
{
    if (!packet.lpszAddress)
        return; // a request without an address matches no entry
    for (int i = 0; i < Count(); ++i) {
        // Address and scale number must both match, and an entry that is still ready has not been
        // connected in this run, so it gets nothing.
        const ScaleNetInfo& e = m_list[static_cast<size_t>(i)];
        if (std::strcmp(e.ipText, packet.lpszAddress) != 0 || e.scaleId != packet.nScaleNo ||
            e.status == SCALE_STATUS_READY)
            continue;
        // The caller's packet stays unchanged: the version fields of this entry go into a copy.
        INTERPRETER_PACKET p = packet;
        FillVersion(p, i);
        SendProtocolData(p);
    }
}

// ---------------------------------------------------------------------------------------------
// Messages

std::intptr_t Cnetctrl::OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (msg) {
    case WM_NET_COMMAND:
        return OnCommandEvent(wParam, lParam);
    case WM_NET_LOCAL_EVENT:
        return OnLocalEvent(wParam, lParam);
    case plat::WM_TCP_CONNECT:
    case plat::WM_TCP_RECEIVE:
    case plat::WM_TCP_CLOSE:
    case plat::WM_TCP_SEND: {
        // lParam: the slot, and above it the number of the slot's socket the notice came from.
        const int slot = static_cast<int>(lParam & 0xFFFF);
        // The reverse of the packing in ConnectSlot: 327683 is 5 * 65536 + 3, so it stands for
        // socket 5 of slot 3.
        const uint32_t socketId = static_cast<uint32_t>((static_cast<uint64_t>(lParam) >> 16) & 0x7FFF);
        if (slot > 99) {
            OverSid();
            return 0;
        }
        // This check also guards the handlers below, which index the list and use the slot's
        // socket without testing them again.
        if (!IsCurrentSocket(slot, socketId))
            return 0; // a notice of a socket that was replaced or dropped meanwhile
        if (msg == plat::WM_TCP_CONNECT)
            OnTcpConnect(slot, static_cast<int>(wParam));
        else if (msg == plat::WM_TCP_RECEIVE)
            OnTcpReceive(slot);
        else if (msg == plat::WM_TCP_CLOSE)
            OnTcpClose(slot);
        else
            OnTcpSend(slot);
        return 0;
    }
    case plat::WM_TIMER:
        if (wParam == NETCTRL_TIMER_START)
            OnStartTimer();
        else if (wParam == NETCTRL_TIMER_MONITOR)
            OnMonitorTimer();
        return 0;
    default:
        return 0;
    }
}

// The small values of wParam are commands whose lParam may point to a packet; the larger ones
// carry a raw frame. The packet is used directly, not copied, so it must stay valid for the whole
// call.
std::intptr_t Cnetctrl::OnCommandEvent(std::uintptr_t wParam, std::intptr_t lParam)
{
    auto* packet = reinterpret_cast<INTERPRETER_PACKET*>(lParam);
    switch (wParam) {
    case 0:
        if (!packet)
            return 0;
        // Data code 6 marks commands about the connections themselves; other packets are data for
        // a scale and go to the matching entries.
        if (packet->byDataCode == 6) {
            switch (packet->wCommand) {
            case 9:
                DisconnectAll();
                break;
            case 15:
                DisconnectOne(*packet);
                break;
            case 17:
                ConnectAll();
                break;
            case 18:
                ConnectProtocol(*packet, 1);
                break;
            case 20:
                UpdateConnectInfo(*packet);
                break;
            default:
                break;
            }
        } else {
            DataRequest(*packet);
        }
        return 0;
    case 1:
    case 5:
        if (m_hooks.askRestart)
            m_hooks.askRestart();
        return 0;
    case 2: {
        const int t = GetNetworkType();
        if (t == 2) {
            // Disconnected before the reload, because DisconnectAll walks the old list: an entry
            // removed from the file could not be reached afterwards.
            DisconnectAll();
            ReloadIpList();
            if (m_view)
                m_view->SendNetList();
        } else if (t == 1 && m_hooks.askRestart) {
            m_hooks.askRestart();
        }
        if (m_hooks.setNetworkType)
            m_hooks.setNetworkType(2);
        return 0;
    }
    case 3:
        if (packet)
            SendProtocolData(*packet);
        return 0;
    case 4:
        if (packet && GetNetworkType() != 0) {
            packet->byLinkType = 1;
            ConnectProtocol(*packet, 2);
        }
        return 0;
    case 6:
        if (m_hooks.restart)
            m_hooks.restart();
        return 0;
    default: {
        // A raw frame: the bytes followed by the 4-byte starting sequence; length | slot << 16.
        const int length = static_cast<int>(wParam & 0xFFFF);
        // Length in the low half, slot in the high half: 131082 is 2 * 65536 + 10, so ten bytes
        // for slot 2.
        const int slot = static_cast<int>((wParam >> 16) & 0xFFFF);
        if (lParam)
            SendRaw(slot, reinterpret_cast<const uint8_t*>(lParam), length);
        return 0;
    }
    }
}

std::intptr_t Cnetctrl::OnLocalEvent(std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (wParam) {
    case 1:
        if (m_hooks.askRestart)
            m_hooks.askRestart();
        break;
    case 2:
        if (GetNetworkType() != 0) {
            // Unlike command 2 this keeps the connections open, and the reload carries the state
            // of unchanged entries over.
            ReloadIpList();
            if (m_view)
                m_view->SendNetList();
        } else if (m_hooks.askRestart) {
            m_hooks.askRestart();
        }
        break;
    case 9:
        LocalFinish(static_cast<int>(lParam));
        break;
    case NET_LOCAL_SCALE_FAILED:
        // Packed as index plus status * 65536: 393220 is status 6 for index 4.
        LocalFail(static_cast<int>(lParam & 0xFFFF), static_cast<uint8_t>((lParam >> 16) & 0xFF));
        break;
    case 10:
        if (m_view)
            m_view->OnTransferDelete();
        break;
    case 20:
        SetDataOptionPath();
        break;
    default:
        break;
    }
    return 0;
}

void Cnetctrl::LocalFinish(int index)
{
    // A failed entry has ended too, but keeps showing its failure (5 or 6) instead of "finished".
    if (index == 255) {
        for (int i = 0; i < Count(); ++i) {
            if (!m_failed[static_cast<size_t>(i)])
                m_list[static_cast<size_t>(i)].status = SCALE_STATUS_FINISHED;
            // Every entry is reported, failed ones included, so the view hears that all of them
            // have ended.
            Report(i);
        }
        // No idle test is needed, since each entry is now either failed or finished.
        m_transferMode = 0;
        return;
    }
    if (index < 0 || index >= Count())
        return;
    if (!m_failed[static_cast<size_t>(index)])
        m_list[static_cast<size_t>(index)].status = SCALE_STATUS_FINISHED;
    Report(index);
    EndTransferModeWhenIdle();
}

void Cnetctrl::LocalFail(int index, uint8_t status)
{
    // The editor ended the scale's transfer as failed (a refusal, a full scale, no link): the entry
    // shows it as a failure of the library, until the next run. A failure the library reported
    // first keeps its own status.
    if (index < 0 || index >= Count())
        return;
    // Any other status is shown as a failed connection, so that the entry cannot take on a status
    // that means running or finished.
    if (status != SCALE_STATUS_CONNECT_FAILED && status != SCALE_STATUS_NO_ANSWER)
        status = SCALE_STATUS_CONNECT_FAILED;
    if (!m_failed[static_cast<size_t>(index)]) {
        m_list[static_cast<size_t>(index)].status = status;
        m_failed[static_cast<size_t>(index)] = true;
    }
    Report(index);
    EndTransferModeWhenIdle();
}

void Cnetctrl::EndTransferModeWhenIdle()
{
    // One entry still running keeps the transfer mode; an empty list counts as idle.
    for (int i = 0; i < Count(); ++i)
        if (!IsTrafficEnded(i))
            return;
    m_transferMode = 0;
}

bool Cnetctrl::IsTrafficEnded(int index)
{
    if (index < 0 || index >= Count())
        return true;
    // Relies on the order of the status values: finished and those above it mean that no traffic
    // is expected. An index outside the list counts as ended, so callers neither wait for it nor
    // send to it.
    return m_failed[static_cast<size_t>(index)] ||
           m_list[static_cast<size_t>(index)].status >= SCALE_STATUS_FINISHED;
}

// Translates the library's state into the status an entry shows; 0 means that the state is no
// failure and the entry keeps its status.
uint8_t Cnetctrl::FailedStatusOf(uint16_t libraryState)
{
    switch (libraryState) {
    case COMM_STATE_CONNECT_FAILED:
    case COMM_STATE_CANNOT_SEND:
    case COMM_STATE_LOST:
        return SCALE_STATUS_CONNECT_FAILED;
    case COMM_STATE_NO_REPLY:
        return SCALE_STATUS_NO_ANSWER;
    default:
        return 0;
    }
}

void Cnetctrl::ExcludeSingleScale(int index)
{
    for (int i = 0; i < Count(); ++i) {
        // An index that is not in the list excludes nothing, and every entry becomes ready.
        m_list[static_cast<size_t>(i)].status = i == index ? SCALE_STATUS_NOT_SELECTED : SCALE_STATUS_READY;
        Report(i);
    }
}

void Cnetctrl::FinishSlot(int index)
{
    bool others = false;
    // The entry itself is left out of the test, because its own status becomes finished only
    // through the event sent below.
    for (int i = 0; i < Count(); ++i)
        others |= i != index && !IsTrafficEnded(i);
    if (!others)
        m_transferMode = 0;
    plat::MessageRouter::Send(m_target.handle(), WM_NET_LOCAL_EVENT, 9, index);
}

void Cnetctrl::BroadcastR88A(INTERPRETER_PACKET* packet)
{
    if (!packet)
        return;
    // Static, because packet->lpData still points to these bytes after the function has returned.
    static uint8_t frame[6] = {'R', '8', '8', 'A', '\n', 0};
    // The last byte is the XOR of the five before it: the two 8s cancel out, and 0x52 ^ 0x41 ^
    // 0x0A gives 0x19. It has to start from 0 on each call, or the second call would start from
    // 0x19 and end at 0.
    frame[5] = 0;
    for (int i = 0; i < 5; ++i)
        frame[5] ^= frame[i];
    packet->lpData = frame;
    packet->wDataLength = 6;
    for (const ScaleNetInfo& e : m_list) {
        if (e.status == SCALE_STATUS_READY)
            continue;
        // Each scale gets a copy with its own address; the frame is shared. Entries still ready
        // are passed over, as in DataRequest.
        INTERPRETER_PACKET p = *packet;
        p.lpszAddress = e.ipText;
        SendProtocolData(p);
    }
}

// ---------------------------------------------------------------------------------------------
// The library's callbacks

int Cnetctrl::NetReceiveCallback(INTERPRETER_PACKET packet)
{
    // Runs on a thread of the library, so it must not touch the control itself; the packet is
    // copied and OnLibraryReply gets it later on the target's thread.
    return CLibraryCallbacks<Cnetctrl>::Receive(packet);
}

int Cnetctrl::NetStatusCallback(int16_t connectNo, const char* address, int32_t a, int32_t b, int32_t c,
                                const uint16_t* state)
{
    return CLibraryCallbacks<Cnetctrl>::Status(connectNo, address, a, b, c, state);
}

void Cnetctrl::OnLibraryReply(const INTERPRETER_PACKET& packet)
{
    if (m_view)
        m_view->OnRecvData(packet);
    Changed();
}

void Cnetctrl::OnLibraryStatus(int connectNo, const std::string& address, uint16_t state)
{
    ScaleNetInfo record{};
    std::snprintf(record.ipText, sizeof record.ipText, "%s", address.c_str());
    record.status = static_cast<uint8_t>(state & 0xFF);
    record.scaleId = connectNo;
    // Reported on the row of the scale it concerns: the entry with that address and ID, else the first
    // with that address. A state for an address that is not listed keeps row 0 but is marked as a scale
    // of another kind, so that no row's picture changes while the transfer still learns of it.
    int index = -1;
    for (int i = 0; i < Count() && index < 0; ++i)
        if (address == m_list[static_cast<size_t>(i)].ipText &&
            m_list[static_cast<size_t>(i)].scaleId == connectNo)
            index = i;
    // The second search runs only when the first found nothing, as index is still -1 then; so an
    // exact match further down wins over a mere address match above it.
    for (int i = 0; i < Count() && index < 0; ++i)
        if (address == m_list[static_cast<size_t>(i)].ipText)
            index = i;
    bool failed = false;
    if (index < 0) {
        record.kind = SCALE_KIND_OTHER;
        index = 0;
    } else {
        // The editor knows the scale by its address and the list's scale ID, not by the library's
        // connection number (the serial link's -1, a number of a connection made elsewhere).
        record.scaleId = m_list[static_cast<size_t>(index)].scaleId;
        // A failure ends the entry's traffic in this run: the entry shows it (5 or 6) until the next
        // run starts, before the editor ends its transfer on the state below.
        const uint8_t failedStatus = FailedStatusOf(state);
        // Only the first failure of a run is recorded; an entry that has ended keeps the status it
        // has.
        if (failedStatus != 0 && !IsTrafficEnded(index)) {
            m_list[static_cast<size_t>(index)].status = failedStatus;
            m_failed[static_cast<size_t>(index)] = true;
            failed = true;
        }
    }
    // This record carries the low byte of the library's state, not the entry's status; the view
    // gets the entry's own picture from the Report that follows a failure.
    if (m_view)
        m_view->CallSetNetStatus(index, record);
    // Done after the view's call, so the view learns of the library's state before the transfer
    // mode may end.
    if (failed) {
        Report(index);
        EndTransferModeWhenIdle();
    }
    Changed();
}

// ---------------------------------------------------------------------------------------------
// The raw path

void Cnetctrl::OverSid()
{
    ShowStop("Over SID");
}

// Starts raw traffic: a slot above 99 addresses all entries, a smaller one just that entry. The
// caller must supply length bytes and four more, which hold the starting sequence.
void Cnetctrl::SendRaw(int slot, const uint8_t* bytes, int length)
{
    int32_t value = 0;
    // Copied rather than read through a pointer, since the four bytes follow a frame of any length
    // and need not be aligned.
    std::memcpy(&value, bytes + length, sizeof value);
    if (slot > 99) {
        for (int i = 0; i < Count(); ++i) {
            // A new frame gets the full number of resends again, whatever the frame before it used
            // up.
            m_slots[static_cast<size_t>(i)].retry = 0;
            m_slots[static_cast<size_t>(i)].silentResends = 0;
            SendToSlot(i, bytes, static_cast<size_t>(length), value, true);
        }
        // OnStartTimer counts its firings from here. Only a send to all entries starts the two
        // timers; a single send relies on those already running.
        m_startTicks = 0;
        if (m_startMs == 0)
            m_startMs = 1000;
        if (m_monitorMs == 0)
            m_monitorMs = 3000;
        plat::MessageRouter::SetTimer(m_target.handle(), NETCTRL_TIMER_START,
                                      static_cast<unsigned>(m_startMs));
        plat::MessageRouter::SetTimer(m_target.handle(), NETCTRL_TIMER_MONITOR,
                                      static_cast<unsigned>(m_monitorMs));
        return;
    }
    if (slot >= 0 && slot < Count()) {
        m_slots[static_cast<size_t>(slot)].silentResends = 0;
        SendToSlot(slot, bytes, static_cast<size_t>(length), value, false);
    }
}

// Stores the frame and then picks the way by the entry's status. Returns 0 when nothing was done,
// 1 when a connection was started and the frame follows once it stands, and 2 when the frame was
// handed to the open socket.
int Cnetctrl::SendToSlot(int slot, const uint8_t* bytes, size_t length, int32_t value, bool all)
{
    if (slot > 99) {
        ShowStop("SID Error");
        return 0;
    }
    if (slot < 0 || slot >= Count())
        return 0;
    ScaleNetInfo& e = m_list[static_cast<size_t>(slot)];
    if (IsTrafficEnded(slot))
        return 0;
    RawSlot& s = m_slots[static_cast<size_t>(slot)];
    e.sequence = value;
    // Resend passes the stored frame itself, and assigning a vector from its own elements is
    // undefined. The frame is kept before connecting, because OnTcpConnect sends it from here.
    if (bytes != s.frame.data())
        s.frame.assign(bytes, bytes + length); // kept whole, whatever its length
    switch (e.status) {
    case SCALE_STATUS_READY:
    case SCALE_STATUS_NO_ANSWER:
        ConnectSlot(slot);
        return 1;
    case SCALE_STATUS_CONNECTED:
    case SCALE_STATUS_SENDING:
        // A send to all entries connects anew even if a socket exists; a single send reuses the
        // socket when there is one.
        if (all || !s.socket) {
            ConnectSlot(slot);
            return 1;
        }
        SendNow(slot);
        return 2;
    case SCALE_STATUS_REPLY:
        if (!s.socket) { // connected by the library path: this path has no socket yet
            ConnectSlot(slot);
            return 1;
        }
        SendNow(slot);
        return 2;
    default:
        return 0;
    }
}

void Cnetctrl::ConnectSlot(int slot)
{
    RawSlot& s = m_slots[static_cast<size_t>(slot)];
    ScaleNetInfo& e = m_list[static_cast<size_t>(slot)];
    // The old socket goes together with the parser's half-read frame, so the first bytes of the
    // new connection are not taken as the rest of an old reply.
    s.socket.reset();
    s.parser.Reset();
    e.status = SCALE_STATUS_READY;
    // A new number for each socket lets IsCurrentSocket drop late notices of the old one. It is
    // limited to 15 bits, so 32767 is followed by 0, and the packed notice stays positive even in
    // 32 bits.
    s.socketId = (s.socketId + 1) & 0x7FFF;
    const std::intptr_t notice = slot | static_cast<std::intptr_t>(s.socketId) << 16;
    s.socket = std::make_unique<plat::TcpClient>(m_target.handle(), notice);
    int error = 0;
    if (!s.socket->Connect(e.ipText, e.port, &error)) {
        // Failed at once: told in the control's text, and handled like a failed connect notice, so
        // that the entry's status follows the same road (5, then the START timer).
        char text[64];
        std::snprintf(text, sizeof text, "Connect Error : %d", error);
        SetStatusText(text);
        // The error is never passed as 0, which would mean success. The socket is kept until the
        // notice arrives, because IsCurrentSocket ignores a notice for a slot without one.
        plat::MessageRouter::Post(m_target.handle(), plat::WM_TCP_CONNECT,
                                  static_cast<std::uintptr_t>(error ? error : -1), notice);
    }
    s.retry = 0;
}

void Cnetctrl::SendNow(int slot)
{
    RawSlot& s = m_slots[static_cast<size_t>(slot)];
    ScaleNetInfo& e = m_list[static_cast<size_t>(slot)];
    // Sending restarts the silence that OnMonitorTimer measures.
    s.tick = 0;
    if (!IsTrafficEnded(slot))
        e.status = SCALE_STATUS_SENDING;
    if (s.socket)
        s.socket->Send(s.frame.data(), s.frame.size());
}

// Repeats the stored frame with its old sequence number. It clears retry but not silentResends,
// which must go on counting, or a silent scale would be tried forever.
void Cnetctrl::Resend(int slot)
{
    if (slot < 0 || slot >= Count())
        return;
    RawSlot& s = m_slots[static_cast<size_t>(slot)];
    s.tick = 0;
    s.retry = 0;
    SendToSlot(slot, s.frame.data(), s.frame.size(), m_list[static_cast<size_t>(slot)].sequence, false);
}

bool Cnetctrl::IsCurrentSocket(int slot, uint32_t socketId) const
{
    // The range is tested first, since the slot comes from a message; then the slot must have a
    // socket, and its number must be the one in the notice.
    return slot >= 0 && slot < Count() && HasSocket(slot) &&
           m_slots[static_cast<size_t>(slot)].socketId == socketId;
}

void Cnetctrl::OnTcpConnect(int slot, int error)
{
    ScaleNetInfo& e = m_list[static_cast<size_t>(slot)];
    if (error) {
        // The failed mark is not set here, so this is no final failure: OnStartTimer can still
        // take the entry up and connect it again.
        if (!IsTrafficEnded(slot))
            e.status = SCALE_STATUS_CONNECT_FAILED;
        m_slots[static_cast<size_t>(slot)].socket.reset();
    } else if (!IsTrafficEnded(slot)) {
        // Must be set before Resend: with the status still ready, SendToSlot would open another
        // connection instead of sending the frame.
        e.status = SCALE_STATUS_CONNECTED;
        Resend(slot);
    }
    Report(slot);
}

void Cnetctrl::OnTcpReceive(int slot)
{
    RawSlot& s = m_slots[static_cast<size_t>(slot)];
    s.tick = 0;
    uint8_t buf[4096];
    // One notice reads up to 4096 bytes, which may hold part of a frame or several; the parser
    // keeps an unfinished one for the next notice. With nothing read or an error the loop below
    // does not run.
    const std::ptrdiff_t n = s.socket->Receive(buf, sizeof buf);
    if (n > 0)
        s.silentResends = 0;
    const uint32_t from = s.socketId;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (!s.parser.Feed(buf[i]))
            continue;
        // A copy, because the view's call inside Complete may lead to ConnectSlot, which resets
        // the parser.
        const RawFrame frame = s.parser.Frame();
        Complete(slot, frame);
        ScaleNetInfo& e = m_list[static_cast<size_t>(slot)];
        // Tested after Complete, since the view may have finished the entry during its call; an
        // ended entry must not go back to running.
        if (!IsTrafficEnded(slot))
            e.status = SCALE_STATUS_REPLY;
        Report(slot);
        if (!IsCurrentSocket(slot, from))
            return; // the view's call replaced or dropped the socket: the rest was the old one's
    }
    s.retry = 0;
}

// Passes a finished frame to the view by its kind. Result and command frames advance the entry's
// sequence, and that new number is what the view receives.
void Cnetctrl::Complete(int slot, const RawFrame& f)
{
    ScaleNetInfo& e = m_list[static_cast<size_t>(slot)];
    std::vector<uint8_t> data = f.data;
    switch (f.kind) {
    case RawFrame::Kind::Data:
        // A zero byte is added so that the view can read the data as a string; the length passed
        // on does not include it.
        data.push_back(0);
        if (m_view)
            m_view->OnSerialDataRecv(slot, f.letter, data.data(), static_cast<int>(f.data.size()));
        break;
    case RawFrame::Kind::Result:
        ++e.sequence;
        // An 'E' result to 'W' or 'i' takes the step back: from sequence 7 the view gets 7 again,
        // while any other result gives 8.
        if ((f.letter == 'W' || f.letter == 'i') && f.result == 'E')
            --e.sequence;
        if (m_view)
            m_view->OnSerialResult(slot, e.sequence, f.letter, f.result, static_cast<int>(f.value));
        break;
    case RawFrame::Kind::Command:
        ++e.sequence;
        if (m_view)
            m_view->OnSerialResult(slot, e.sequence, 'C', f.result, static_cast<int>(f.value));
        break;
    case RawFrame::Kind::Write:
        // Here the data goes out as it came, without the added zero byte.
        if (m_view)
            m_view->CallCodeWrite(slot, static_cast<int>(f.number), static_cast<int>(f.address),
                                  static_cast<int>(f.value), data.data(), static_cast<int>(data.size()));
        break;
    }
}

void Cnetctrl::OnTcpClose(int slot)
{
    ScaleNetInfo& e = m_list[static_cast<size_t>(slot)];
    // A closed connection makes the entry ready again, so the next send connects anew; an ended
    // entry keeps its final status.
    if (!IsTrafficEnded(slot))
        e.status = SCALE_STATUS_READY;
    Report(slot);
    m_slots[static_cast<size_t>(slot)].socket.reset(); // after its notice was handled, not inside it
}

void Cnetctrl::OnTcpSend(int slot)
{
    Report(slot);
}

// Looks after the start of a send to all: it nudges connected entries, stops when none is ready
// any more, and at its third firing deals once with those that did not get through. With a period
// of 1000 ms that is about three seconds after the send.
void Cnetctrl::OnStartTimer()
{
    bool anyReady = false;
    for (int i = 0; i < Count(); ++i) {
        if (HasFailed(i))
            continue;
        const uint8_t st = m_list[static_cast<size_t>(i)].status;
        if (st == SCALE_STATUS_CONNECTED)
            Resend(i);
        // Read again after Resend, which puts a connected entry back to ready when it has no raw
        // socket yet and must open one.
        anyReady |= m_list[static_cast<size_t>(i)].status == SCALE_STATUS_READY;
    }
    if (!anyReady) {
        plat::MessageRouter::KillTimer(m_target.handle(), NETCTRL_TIMER_START);
        return;
    }
    if (++m_startTicks < 3)
        return;
    // Stopped before the last round, so each entry gets this treatment once per send to all.
    plat::MessageRouter::KillTimer(m_target.handle(), NETCTRL_TIMER_START);
    for (int i = 0; i < Count(); ++i) {
        ScaleNetInfo& e = m_list[static_cast<size_t>(i)];
        if (HasFailed(i))
            continue;
        // An entry still waiting is shown as not answering, yet it has not ended, and the monitor
        // may connect it again. A failed connection gets a fresh attempt, for which the status has
        // to be ready first.
        if (e.status == SCALE_STATUS_READY) {
            e.status = SCALE_STATUS_NO_ANSWER;
            Report(i);
        } else if (e.status == SCALE_STATUS_CONNECT_FAILED) {
            e.status = SCALE_STATUS_READY;
            Resend(i);
        }
    }
}

void Cnetctrl::OnMonitorTimer()
{
    bool running = false;
    for (int i = 0; i < Count(); ++i) {
        ScaleNetInfo& e = m_list[static_cast<size_t>(i)];
        RawSlot& s = m_slots[static_cast<size_t>(i)];
        if (HasFailed(i))
            continue; // ended: it shows its failure until the next run
        if (e.status < SCALE_STATUS_FINISHED) {
            // A sent frame or a received notice sets tick to 0, so the second firing without
            // either triggers the resend. With a period of 2000 ms that is two to four seconds of
            // silence.
            if (++s.tick > 1) {
                ++s.retry;
                // Counts the resends since the last byte received or the last new frame; one more
                // than the limit ends the entry's traffic.
                if (++s.silentResends > NETCTRL_MONITOR_RESENDS)
                    GiveUp(i);
                else
                    Resend(i);
            }
            // Read again because GiveUp may just have ended the entry; otherwise the timer would
            // run one round longer for it.
            running |= e.status < SCALE_STATUS_FINISHED;
        } else if (e.status == SCALE_STATUS_FINISHED) {
            // A finished entry is reported at each firing while another entry keeps the timer
            // running.
            Report(i);
        } else {
            e.status = SCALE_STATUS_NOT_SELECTED;
        }
    }
    // The timer stops itself when no entry is running; the next send to all starts it again.
    if (!running)
        plat::MessageRouter::KillTimer(m_target.handle(), NETCTRL_TIMER_MONITOR);
}

void Cnetctrl::GiveUp(int slot)
{
    // The scale stayed silent through every resend: its traffic ends (the socket goes, the entry shows
    // "disconnected"), so the timers stop once no other entry is running.
    RawSlot& s = m_slots[static_cast<size_t>(slot)];
    s.socket.reset();
    s.parser.Reset();
    s.tick = 0;
    // The failed mark stays unset, so the entry shows as disconnected rather than failed. This
    // status lies above finished, which makes SendToSlot refuse further frames until a new run
    // makes the entry ready.
    m_list[static_cast<size_t>(slot)].status = SCALE_STATUS_NOT_SELECTED;
    Report(slot);
}
