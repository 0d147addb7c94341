#pragma once
// Ccommctrl: the RS-232 link control (network type RS-232), without its window. It is the target of the
// plug-in's transfer requests (WM_NET_COMMAND, WM_USER+32) and local events (WM_NET_LOCAL_EVENT,
// WM_USER+33) on the serial link and serves the one scale on the line two ways:
//  - through the communication library with its serial transport, addressed by the device name
//    "\\.\COM<n>" and the connection number -1 (connect, disconnect, data requests, connection info);
//  - through a serial port of its own (Cserial) for the ready-made ASCII frames the plug-in hands over:
//    each frame is written, the replies are read with the raw path's reply grammar, a frame that got
//    no finished reply within 3,000 ms (timer 1075) is written once more, and with [CAPTURE] CAPTURE_ON
//    the traffic of this port goes to a capture file ("[Send]" and the frame, "[Recv]" and the bytes of
//    each receive burst).
// It reports the port's state to the plug-in as the link's ScaleNetInfo record (index 0).
//
// The two paths never share the device: the serial port is opened exclusively, so while this control's
// own port is open a library connection to the same COM port fails, and the other way round.
//
// Threads: everything runs on the user-interface thread (the loop the control is registered on). The
// port's reader and the library's callbacks post to it; a library callback that arrives after the
// control is gone is dropped.
#include "common/include/CommLibrary.h"
#include "common/include/PluginApi.h"
#include "common/include/ScaleNetInfo.h"
#include "main/comm/ICommLibrary.h"
#include "main/comm/INetView.h"
#include "main/comm/RawReplyParser.h"
#include "main/comm/Serial.h"
#include "main/view/IRs232Link.h"
#include "platform/IniFile.h"
#include "platform/MessageRouter.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct CSettings;

namespace plat {
class EventLoop;
}

constexpr unsigned COMMCTRL_TIMER_RESEND = 1075;
constexpr unsigned COMMCTRL_RESEND_MS = 3000;
// The buttons of the control: close and open the port again, close it.
constexpr int COMMCTRL_BUTTON_OPEN = 1024;
constexpr int COMMCTRL_BUTTON_CLOSE = 1025;
// The status pictures: port closed, open, open with capture.
constexpr int COMMCTRL_PICTURE_CLOSED = 144;
constexpr int COMMCTRL_PICTURE_OPEN = 145;
constexpr int COMMCTRL_PICTURE_CAPTURE = 148;

class Ccommctrl : public IRs232Link {
    template <class> friend class CLibraryCallbacks;

public:
    // What the control needs of the frame and of its window (each may be empty).
    struct Hooks {
        std::function<int()> askRestart;                         // the frame's restart question
        std::function<void()> restart;                           // the frame's restart
        std::function<void()> changed;                           // the port's state changed (picture)
        std::function<void(int frequency, int durationMs)> beep; // the port opened, failed or closed
    };
    struct Colour {
        int red = 0, green = 0, blue = 0;
        bool operator==(const Colour&) const = default;
    };

    // `vrkPc` holds the settings ([COMMUNICATION], [CAPTURE], [DIALOG]); the capture file's default folder
    // is `programFolder`; `documentsRoot` the folder of ZEV\Norvale\DATAOPTION.INI. The control registers
    // its message target on `loop` (the main loop when null).
    Ccommctrl(plat::IniFile vrkPc, std::string programFolder, std::string documentsRoot,
              ICommLibrary& library, plat::EventLoop* loop = nullptr);
    Ccommctrl(const CSettings& settings, ICommLibrary& library, plat::EventLoop* loop = nullptr);
    // Closes the own port and the library connection.
    ~Ccommctrl() override;
    Ccommctrl(const Ccommctrl&) = delete;
    Ccommctrl& operator=(const Ccommctrl&) = delete;

    void SetView(INetView* view) { m_view = view; }
    Hooks& GetHooks() { return m_hooks; }

    // The port settings and the status picture (the port starts closed).
    void OnInitDialog();
    // SetCommLibrary(2, "ZEVSERIAL.DLL", 1); when ready the two interpreters and the data-option path.
    // The OR of the two AddInterpreter results, 0 when the library is not ready.
    int InitProtocolLibrary();
    void SetDataOptionPath();
    // The frame's [TIME] and [PROTOCOL_TYPE] values (kept, not used by the link).
    void SetPeriods(int startMs, int monitorMs);
    void SetProtocolType(int type) { m_protocolType = type; }

    // ---- IRs232Link
    plat::Handle CommandHandle() const override { return m_target.handle(); }
    int ComPort() const override { return m_comPort; }
    // The operating-system code the dialog took at its start (CSerialPortEnum).
    int OsVersionCode() const { return m_osVersion; }

    // ---- settings
    // [COMMUNICATION] RS232C port (a byte, default 1) and RS232C speed (default 9600).
    void LoadPortSettings();
    int Speed() const { return m_speed; }
    // "\\.\COM<n>" of the configured port: the link's address in the library.
    std::string DeviceName() const;
    // [DIALOG] DLG_SERIAL_BKCOLOR (default "128").
    Colour BackgroundColour() const;
    static Colour ParseColour(const std::string& value);
    // [CAPTURE] CAPTURE_FILE as a path: a bare file name lies in the program folder.
    std::string CapturePath() const;
    // [COMMUNICATION] Network Type: 0 -> 0, odd -> 2, other -> 1.
    int GetNetworkType() const;

    // ---- the own port
    bool OpenPort();
    void ClosePort();
    bool IsPortOpen() const { return m_portOpen; }
    bool IsCapturing() const { return m_capture != nullptr; }
    // COMMCTRL_PICTURE_CLOSED, _OPEN or _CAPTURE.
    int StatusPicture() const;
    const ScaleNetInfo& LinkRecord() const { return m_record; }
    // The text the port's last failure left ("" after success).
    const std::string& PortStatusText() const { return m_portStatus; }
    // The speed the open port's line is set to (0 when closed).
    unsigned LineBaud() const { return m_serial ? m_serial->Port().LineBaud() : 0; }
    // Bytes read from the own port since the control was made.
    std::size_t ReceivedBytes() const { return m_received; }
    // Sends a frame of the plug-in: `bytes` holds `length` bytes followed by the 4-byte counter value.
    // The port's writer thread writes it; a frame that cannot be written whole is reported to the view
    // as failed (OnSerialResult with 'E', 'X', 99 and the frame's number).
    void SendFrame(int number, const uint8_t* bytes, int length);
    bool IsWaiting() const { return m_waiting; }
    // Frames handed to the port's writer and not yet written.
    std::size_t WritesPending() const { return m_serial ? m_serial->WritesPending() : 0; }
    int ReplyCounter() const { return m_counter; }
    // The frame's reset before a download.
    void ResetReplyCounter() { m_counter = 0; }
    const std::vector<uint8_t>& KeptFrame() const { return m_frame; }
    int KeptNumber() const { return m_frameNumber; }
    // The buttons 1024 (close, then open) and 1025 (close).
    void OnButton(int id);

    // ---- the library path
    int ConnectProtocol(INTERPRETER_PACKET& packet);
    int SendProtocolData(const INTERPRETER_PACKET& packet);
    void UpdateConnectInfo(const INTERPRETER_PACKET& packet);
    int Disconnect();

    // ---- messages (also reachable through CommandHandle())
    std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t OnCommandEvent(std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t OnLocalEvent(std::uintptr_t wParam, std::intptr_t lParam);

    // ---- the library's callbacks (any thread)
    static int ReceiveCallback(INTERPRETER_PACKET packet);
    static int StatusCallback(int16_t connectNo, const char* address, int32_t, int32_t, int32_t,
                              const uint16_t* state);

    // The parser's room for data: 16,000 bytes with the NUL of R data and C texts.
    static constexpr std::size_t kReplyDataMax = 15999;

private:
    void OnReceive();
    void OnPortLost();
    void OnWriteFailed(uint32_t block);
    void OnResendTimer();
    void Complete(const RawFrame& frame);
    void Report();
    void Changed();
    void Beep(const char* key, int frequency, int durationMs);
    void FailFrame(int number);
    void WriteCapture(const char* tag, const uint8_t* bytes, std::size_t length);
    void CloseCapture();
    void OnLibraryReply(const INTERPRETER_PACKET& packet);
    void OnLibraryStatus(int connectNo, const std::string& address, uint16_t state);
    std::string Setting(const char* section, const char* key, const char* def, std::size_t capacity) const;

    plat::IniFile m_vrkPc;
    std::string m_programFolder;
    std::string m_documentsRoot;
    ICommLibrary& m_library;
    INetView* m_view = nullptr;
    Hooks m_hooks;

    int m_comPort = 1;
    int m_osVersion = 0;
    int m_speed = 9600;
    std::unique_ptr<Cserial> m_serial; // made at each opening, gone at each closing
    bool m_portOpen = false;
    std::string m_portStatus;
    std::FILE* m_capture = nullptr;
    bool m_captureReported = false; // a capture file that could not be made is told once
    std::size_t m_received = 0;

    // The last frame sent, whole, with its number and counter value.
    int m_frameNumber = 0;
    std::vector<uint8_t> m_frame;
    int32_t m_frameValue = 0;
    uint32_t m_frameBlock = 0; // the port writer's number of its last write
    bool m_waiting = false;
    int m_counter = 0;
    CRawReplyParser m_parser{kReplyDataMax};

    bool m_connected = false; // a library connection was asked for
    ScaleNetInfo m_record{};
    int m_startMs = 1000;
    int m_monitorMs = 2000;
    int m_protocolType = 2600;
    plat::MessageTarget m_target;
};
