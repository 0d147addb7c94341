#include "main/comm/Commctrl.h"
#include "main/comm/SerialPortEnum.h"

#include "main/comm/LibraryCallbacks.h"
#include "main/shared/Settings.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// The control the library's callbacks reach (one per process, as the callbacks carry no context).

constexpr char kSendTag[] = "[Send]";
constexpr char kRecvTag[] = "[Recv]";

} // namespace

Ccommctrl::Ccommctrl(plat::IniFile vrkPc, std::string programFolder, std::string documentsRoot,
                     ICommLibrary& library, plat::EventLoop* loop)
    : m_vrkPc(std::move(vrkPc)), m_programFolder(std::move(programFolder)),
      m_documentsRoot(std::move(documentsRoot)), m_library(library),
      m_target([this](unsigned m, std::uintptr_t w, std::intptr_t l) { return OnMessage(m, w, l); }, loop)
{
    CLibraryCallbacks<Ccommctrl>::Attach(this, m_target.handle());
}

Ccommctrl::Ccommctrl(const CSettings& settings, ICommLibrary& library, plat::EventLoop* loop)
    : Ccommctrl(settings.vrkPc, settings.programFolder, settings.documentsRoot, library, loop)
{
}

Ccommctrl::~Ccommctrl()
{
    CLibraryCallbacks<Ccommctrl>::Detach(this);
    m_target.Reset(); // no more messages, timers or replies for this control
    CloseCapture();
    m_serial.reset(); // stops the reader and closes the port
    m_portOpen = false;
    if (m_connected)
        m_library.Disconnect(DeviceName().c_str(), -1);
    m_library.CloseCommLibrary();
}

// ---------------------------------------------------------------------------------------------
// Set-up and settings

std::string Ccommctrl::Setting(const char* section, const char* key, const char* def,
                               std::size_t capacity) const
{
    return m_vrkPc.GetString(section, key, def, capacity);
}

void Ccommctrl::OnInitDialog()
{
    LoadPortSettings();
    m_portOpen = false;
    m_osVersion = CSerialPortEnum::GetOSVersionCode();
    m_record = ScaleNetInfo{};
    m_record.ip = static_cast<uint32_t>(m_comPort);
    m_record.port = static_cast<uint16_t>(m_comPort);
    Changed();
}

void Ccommctrl::LoadPortSettings()
{
    if (!m_programFolder.empty())
        plat::CreateDirectories(m_programFolder + "/Config"); // as the program has always done; may fail
    m_comPort = plat::AtoI(Setting("COMMUNICATION", "RS232C port", "1", 256)) & 0xFF;
    m_speed = plat::AtoI(Setting("COMMUNICATION", "RS232C speed", "9600", 256));
}

void Ccommctrl::SetPeriods(int startMs, int monitorMs)
{
    m_startMs = startMs;
    m_monitorMs = monitorMs;
}

std::string Ccommctrl::DeviceName() const
{
    return "\\\\.\\COM" + std::to_string(m_comPort);
}

Ccommctrl::Colour Ccommctrl::ParseColour(const std::string& value)
{
    // Each comma-separated part counts only its digits and signs (at most 127 of them); a value with
    // fewer than three parts repeats its last one.
    std::vector<int> parts;
    std::string part;
    auto finish = [&] {
        parts.push_back(plat::AtoI(part));
        part.clear();
    };
    for (char c : value) {
        if (c == ',') {
            finish();
            continue;
        }
        if (((c >= '0' && c <= '9') || c == '+' || c == '-') && part.size() < 127)
            part += c;
    }
    finish();
    auto at = [&](std::size_t i) { return parts[std::min(i, parts.size() - 1)]; };
    return {at(0), at(1), at(2)};
}

Ccommctrl::Colour Ccommctrl::BackgroundColour() const
{
    return ParseColour(Setting("DIALOG", "DLG_SERIAL_BKCOLOR", "128", 512));
}

std::string Ccommctrl::CapturePath() const
{
    return plat::Join(m_programFolder, Setting("CAPTURE", "CAPTURE_FILE", "capture.cap", 512));
}

int Ccommctrl::GetNetworkType() const
{
    const int t = m_vrkPc.GetInt("COMMUNICATION", "Network Type", 0);
    if (t == 0)
        return 0;
    return (t & 1) ? 2 : 1;
}

int Ccommctrl::InitProtocolLibrary()
{
    if (m_library.SetCommLibrary(COMM_KIND_RS232, "ZEVSERIAL.DLL", 1) == 0)
        return 0;
    const int mv = m_library.AddInterpreter(100, 1200, "MVInterpreter.dll");
    const int px = m_library.AddInterpreter(100, 300, "PX300Interpreter.dll");
    SetDataOptionPath();
    return mv | px;
}

void Ccommctrl::SetDataOptionPath()
{
    const std::string path = m_documentsRoot + "\\ZEV\\Norvale\\DATAOPTION.INI";
    m_library.SetDataOptionFilePath(path.c_str());
}

void Ccommctrl::Changed()
{
    if (m_hooks.changed)
        m_hooks.changed();
}

void Ccommctrl::Report()
{
    const ScaleNetInfo copy = m_record;
    if (m_view)
        m_view->CallSetNetStatus(0, copy);
}

void Ccommctrl::Beep(const char* key, int frequency, int durationMs)
{
    if (plat::AtoI(Setting("DIALOG", key, "1", 512)) == 1 && m_hooks.beep)
        m_hooks.beep(frequency, durationMs);
}

// ---------------------------------------------------------------------------------------------
// The own port

int Ccommctrl::StatusPicture() const
{
    if (!m_portOpen)
        return COMMCTRL_PICTURE_CLOSED;
    return m_capture ? COMMCTRL_PICTURE_CAPTURE : COMMCTRL_PICTURE_OPEN;
}

bool Ccommctrl::OpenPort()
{
    if (m_portOpen)
        ClosePort();
    // The pause between written bytes is for systems below 0x140; no system here has such a code.
    const bool capture = plat::AtoI(Setting("CAPTURE", "CAPTURE_ON", "0", 512)) != 0;
    m_speed = plat::AtoI(Setting("COMMUNICATION", "RS232C speed", "19200", 512));
    m_comPort = plat::AtoI(Setting("COMMUNICATION", "RS232C port", "1", 512)) & 0xFF;

    auto serial = std::make_unique<Cserial>();
    serial->SetNotify(m_target.handle(), WM_SERIAL_RECEIVE, WM_SERIAL_LOST, WM_SERIAL_WRITE_FAILED);
    serial->SetFlowControl(false, false, false);
    serial->SetPortParams((m_comPort == 0 ? 1 : m_comPort) - 1, static_cast<unsigned>(std::max(m_speed, 0)),
                          8, 0, 0);
    m_record.ip = static_cast<uint32_t>(m_comPort);
    m_record.port = static_cast<uint16_t>(m_comPort);

    if (!serial->OpenPort()) {
        m_portStatus = serial->StatusText();
        m_portOpen = false;
        Beep("DLG_SERIAL_BEEP_ER", 2000, 100);
    } else {
        m_portStatus.clear();
        serial->StartReadThread();
        serial->ResumeReadThread();
        m_serial = std::move(serial);
        m_portOpen = true;
        Beep("DLG_SERIAL_BEEP_OK", 1000, 200);
        if (capture) {
            // The capture file is emptied at each opening. Its folder is made when missing; a file that
            // cannot be made switches capture off for this opening and is told once.
            const std::string path = CapturePath();
            const std::filesystem::path folder = std::filesystem::path(path).parent_path();
            if (!folder.empty())
                plat::CreateDirectories(folder.string());
            m_capture = std::fopen(path.c_str(), "wb");
            if (!m_capture && !m_captureReported) {
                m_captureReported = true;
                plat::Ui().MessageBox("Cannot create the capture file " + path + ": " + std::strerror(errno),
                                      "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
            }
        }
    }
    m_record.status = m_portOpen ? 1 : 0;
    Report();
    Changed();
    m_parser.Reset();
    return m_portOpen;
}

void Ccommctrl::CloseCapture()
{
    if (m_capture)
        std::fclose(m_capture);
    m_capture = nullptr;
}

void Ccommctrl::ClosePort()
{
    if (!m_portOpen)
        return;
    CloseCapture();
    m_record.status = 0;
    Report();
    m_serial.reset(); // stops the reader (it never waits for this thread) and closes the port
    m_portOpen = false;
    Beep("DLG_SERIAL_BEEP_UN", 2000, 100);
    Changed();
}

void Ccommctrl::OnButton(int id)
{
    if (id == COMMCTRL_BUTTON_OPEN) {
        ClosePort();
        OpenPort();
    } else if (id == COMMCTRL_BUTTON_CLOSE) {
        ClosePort();
    }
}

void Ccommctrl::WriteCapture(const char* tag, const uint8_t* bytes, std::size_t length)
{
    if (!m_capture)
        return;
    std::fwrite(tag, 1, 6, m_capture);
    if (length)
        std::fwrite(bytes, 1, length, m_capture);
    std::fflush(m_capture);
}

void Ccommctrl::SendFrame(int number, const uint8_t* bytes, int length)
{
    length = std::max(length, 0);
    m_frameNumber = number;
    m_frame.assign(bytes, bytes + length); // kept whole, whatever its length
    std::memcpy(&m_frameValue, bytes + length, sizeof m_frameValue);
    m_counter = m_frameValue;
    m_waiting = true;
    if (!m_portOpen) {
        OpenPort();
        if (!m_portOpen) {
            FailFrame(number);
            plat::Ui().MessageBox("Cannot Connect", "Norvale", plat::MB_OK | plat::MB_ICONERROR);
            return;
        }
    }
    WriteCapture(kSendTag, m_frame.data(), m_frame.size());
    // The port's writer sends the frame while this thread goes on; a frame that cannot go out whole
    // comes back as WM_SERIAL_WRITE_FAILED and is reported as failed (a device that went away is also
    // found by the reader, which reports the port lost).
    m_frameBlock = m_serial->QueueWrite(m_frame.data(), m_frame.size());
    if (m_frameBlock == 0) {
        m_portStatus = m_serial->StatusText();
        FailFrame(number);
        return;
    }
    m_waiting = true;
    plat::MessageRouter::SetTimer(m_target.handle(), COMMCTRL_TIMER_RESEND, COMMCTRL_RESEND_MS);
}

void Ccommctrl::FailFrame(int number)
{
    // Told with the number of the frame that could not be sent; nothing is awaited for it any more.
    m_waiting = false;
    plat::MessageRouter::KillTimer(m_target.handle(), COMMCTRL_TIMER_RESEND);
    if (m_view)
        m_view->OnSerialResult(number, m_counter, 'E', 'X', 99);
}

void Ccommctrl::OnResendTimer()
{
    // A frame is written again at most once: the timer ends with its first run.
    plat::MessageRouter::KillTimer(m_target.handle(), COMMCTRL_TIMER_RESEND);
    if (!m_waiting)
        return;
    m_parser.Reset();
    const std::size_t length = m_frame.size();
    std::vector<uint8_t> bytes(m_frame); // the kept frame and its value, as the plug-in handed them over
    bytes.resize(length + sizeof m_frameValue);
    std::memcpy(bytes.data() + length, &m_frameValue, sizeof m_frameValue);
    SendFrame(m_frameNumber, bytes.data(), static_cast<int>(length));
    plat::MessageRouter::KillTimer(m_target.handle(), COMMCTRL_TIMER_RESEND);
}

void Ccommctrl::OnReceive()
{
    if (!m_serial)
        return;
    // The whole burst is taken from the ring first: a reply handed to the view may close or reopen
    // the port.
    std::vector<uint8_t> burst;
    for (int b = m_serial->GetRxByte(); b != Cserial::kEmpty; b = m_serial->GetRxByte())
        burst.push_back(static_cast<uint8_t>(b));
    if (burst.empty())
        return;
    m_received += burst.size();
    WriteCapture(kRecvTag, burst.data(), burst.size());
    const Cserial* port = m_serial.get();
    for (uint8_t b : burst) {
        if (m_parser.Feed(b)) {
            const RawFrame frame = m_parser.Frame();
            Complete(frame);
            if (m_serial.get() != port)
                return; // the port was closed or replaced meanwhile: the rest was its old traffic
        } else if (const char letter = m_parser.BadCheckLetter(); letter != 0 && letter != 'R') {
            // A damaged I, i or write frame still ends the wait; a damaged R data frame is sent again.
            m_waiting = false;
        }
    }
}

void Ccommctrl::Complete(const RawFrame& f)
{
    // The wait ends before the view hears of the reply: the view may send the next frame at once.
    m_waiting = false;
    const int number = static_cast<int>(std::min<uint32_t>(f.number, 0x7FFFFFFF));
    std::vector<uint8_t> data = f.data;
    switch (f.kind) {
    case RawFrame::Kind::Data:
        data.push_back(0);
        if (m_view)
            m_view->OnSerialDataRecv(number, f.letter, data.data(), static_cast<int>(f.data.size()));
        break;
    case RawFrame::Kind::Result:
        ++m_counter;
        if ((f.letter == 'W' || f.letter == 'i') && f.result == 'E')
            --m_counter;
        if (m_view)
            m_view->OnSerialResult(number, m_counter, f.letter, f.result, static_cast<int>(f.value));
        break;
    case RawFrame::Kind::Command:
        ++m_counter;
        if (m_view)
            m_view->OnSerialResult(number, m_counter, 'C', f.result, static_cast<int>(f.value));
        break;
    case RawFrame::Kind::Write:
        if (m_view)
            m_view->CallCodeWrite(0, number, static_cast<int>(f.address), static_cast<int>(f.value),
                                  data.data(), static_cast<int>(data.size()));
        break;
    }
}

void Ccommctrl::OnWriteFailed(uint32_t block)
{
    if (!m_serial)
        return;
    m_portStatus = m_serial->StatusText();
    // Only the frame being sent is failed; an earlier write of it (before a retransmission) or of an
    // earlier frame is over.
    if (block == m_frameBlock && m_waiting)
        FailFrame(m_frameNumber);
}

void Ccommctrl::OnPortLost()
{
    if (!m_serial || !m_serial->IsLost())
        return;  // the notice of a port that was closed or replaced meanwhile
    OnReceive(); // what arrived before the device went away
    if (!m_serial)
        return;
    m_portStatus = m_serial->StatusText();
    CloseCapture();
    m_serial.reset();
    m_portOpen = false;
    m_record.status = 0;
    Report();
    Changed();
    // A frame still waiting for its reply will not get one on this port: the view is told now rather
    // than left waiting.
    if (m_waiting)
        FailFrame(m_frameNumber);
}

// ---------------------------------------------------------------------------------------------
// The library path

int Ccommctrl::ConnectProtocol(INTERPRETER_PACKET&)
{
    LoadPortSettings();
    std::string address = DeviceName();
    ConnectDescriptor d{};
    d.nConnectNo = -1;
    d.lpszAddress = address.data();
    d.wPort = 10;
    d.wInterpreterGroup = 100;
    d.wInterpreter = 1200;
    d.wTimeout = 3000;
    d.wRetry = 3;
    d.byLinkType = 3;
    d.byBaudCode = CommBaudCode(static_cast<unsigned>(std::max(m_speed, 0)));
    d.byParam = 10;
    d.pfnReceive = &Ccommctrl::ReceiveCallback;
    d.pfnStatus = &Ccommctrl::StatusCallback;
    m_library.AddConnectionEx(d);
    m_connected = true;
    return m_library.Connect(address.c_str(), -1);
}

int Ccommctrl::Disconnect()
{
    m_connected = false;
    return m_library.Disconnect(DeviceName().c_str(), -1);
}

int Ccommctrl::SendProtocolData(const INTERPRETER_PACKET& packet)
{
    // On the serial link the request goes to the port's device name, link type 3.
    const std::string address = DeviceName();
    return SendDataRequest(m_library, packet, address.c_str(), 3);
}

void Ccommctrl::UpdateConnectInfo(const INTERPRETER_PACKET& packet)
{
    const std::string address = DeviceName();
    ConnectDescriptor d{};
    m_library.GetConnectInfoEx(address.c_str(), -1, &d);
    d.wInterpreter = packet.wDeviceModel;
    d.nVersionMajor = packet.nVersionMajor;
    d.nVersionMinor = packet.nVersionMinor;
    d.nParam1 = packet.nParam1;
    d.nParam2 = packet.nParam2;
    m_library.SetConnectInfoEx(address.c_str(), -1, d);
}

// ---------------------------------------------------------------------------------------------
// Messages

std::intptr_t Ccommctrl::OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (msg) {
    case WM_NET_COMMAND:
        return OnCommandEvent(wParam, lParam);
    case WM_NET_LOCAL_EVENT:
        return OnLocalEvent(wParam, lParam);
    case WM_SERIAL_RECEIVE:
        OnReceive();
        return 0;
    case WM_SERIAL_LOST:
        OnPortLost();
        return 0;
    case WM_SERIAL_WRITE_FAILED:
        OnWriteFailed(static_cast<uint32_t>(wParam));
        return 0;
    case plat::WM_TIMER:
        if (wParam == COMMCTRL_TIMER_RESEND)
            OnResendTimer();
        return 0;
    default:
        return 0;
    }
}

std::intptr_t Ccommctrl::OnCommandEvent(std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (wParam) {
    case 0: {
        auto* packet = reinterpret_cast<INTERPRETER_PACKET*>(lParam);
        if (!packet)
            return 0;
        packet->byLinkType = 3;
        if (packet->byDataCode != 6) {
            SendProtocolData(*packet);
            return 0;
        }
        switch (packet->wCommand) {
        case 9:
            Disconnect();
            break;
        case 17:
        case 18:
            ConnectProtocol(*packet);
            break;
        case 20:
            UpdateConnectInfo(*packet);
            break;
        default:
            break;
        }
        return 0;
    }
    case 1:
        return 0;
    case 2:
    case 5:
        if (m_hooks.askRestart)
            m_hooks.askRestart();
        return 0;
    case 6:
        if (m_hooks.restart)
            m_hooks.restart();
        return 0;
    default: {
        // A raw frame (3 and 4 too, on this link): the bytes followed by the 4-byte counter value;
        // length | number << 16.
        const int length = static_cast<int>(wParam & 0xFFFF);
        const int number = static_cast<int>((wParam >> 16) & 0xFFFF);
        if (lParam)
            SendFrame(number, reinterpret_cast<const uint8_t*>(lParam), length);
        return 0;
    }
    }
}

std::intptr_t Ccommctrl::OnLocalEvent(std::uintptr_t wParam, std::intptr_t)
{
    switch (wParam) {
    case 1:
        if (GetNetworkType() != 0) {
            ClosePort();
            OpenPort();
        }
        break;
    case 2:
        if (m_hooks.askRestart)
            m_hooks.askRestart();
        break;
    case 9:
        plat::MessageRouter::KillTimer(m_target.handle(), COMMCTRL_TIMER_RESEND);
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

// ---------------------------------------------------------------------------------------------
// The library's callbacks

int Ccommctrl::ReceiveCallback(INTERPRETER_PACKET packet)
{
    return CLibraryCallbacks<Ccommctrl>::Receive(packet);
}

int Ccommctrl::StatusCallback(int16_t connectNo, const char* address, int32_t a, int32_t b, int32_t c,
                              const uint16_t* state)
{
    return CLibraryCallbacks<Ccommctrl>::Status(connectNo, address, a, b, c, state);
}

void Ccommctrl::OnLibraryReply(const INTERPRETER_PACKET& packet)
{
    if (m_view)
        m_view->OnRecvData(packet);
}

void Ccommctrl::OnLibraryStatus(int connectNo, const std::string& address, uint16_t state)
{
    // The link's record with the library's state, on the link's row (index 0).
    ScaleNetInfo record = m_record;
    std::snprintf(record.ipText, sizeof record.ipText, "%s", address.c_str());
    record.status = static_cast<uint8_t>(state & 0xFF);
    record.scaleId = connectNo;
    if (m_view)
        m_view->CallSetNetStatus(0, record);
}
