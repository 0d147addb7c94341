#pragma once
// Cserial: one serial port of the RS-232 link control, with a reader thread that collects received
// bytes into a receive ring and tells the owner with a posted message; the owner drains the ring on
// its own thread with GetRxByte. Writes go from the owner's thread.
//
// The port is named by its index (0 is COM1) and opened through the system's COM-name rule
// (platform/SerialPort.h), exclusively.
//
// The ring never drops bytes: the reader takes from the device only as many bytes as the ring has
// room for, and waits while it is full (the device's own buffer holds the rest) until the owner
// drains it. When the device goes away, the reader stops, the status text becomes "Disconnected"
// and the disconnect message is posted once.
#include "platform/MessageRouter.h"
#include "platform/SerialPort.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

// The notifications of the link control's port.
constexpr unsigned WM_SERIAL_RECEIVE = plat::WM_USER + 30;
constexpr unsigned WM_SERIAL_LOST = plat::WM_USER + 31;

class Cserial {
public:
    static constexpr int kRingSize = 8196;
    static constexpr int kEmpty = 4096; // GetRxByte when nothing is waiting

    Cserial();
    // The same with the given line settings.
    Cserial(unsigned baud, int byteSize, int stopBits, int parity);
    ~Cserial(); // stops the reader and closes the port
    Cserial(const Cserial&) = delete;
    Cserial& operator=(const Cserial&) = delete;

    void SetNotify(plat::Handle owner, unsigned receiveMessage, unsigned disconnectMessage);
    void SetFlowControl(bool dsrDtr, bool ctsRts, bool xonXoff);
    bool Init() { return true; }
    void SetPortParams(int index, unsigned baud, int byteSize, int stopBits, int parity);

    // Opens and sets up the port; false with a status text on failure.
    bool OpenPort();
    // Starts the reader (it runs until Close or until the device goes away).
    bool StartReadThread();
    bool ResumeReadThread() { return m_thread.joinable(); }

    bool WriteChar(std::uint8_t byte);
    bool WriteBlock(const std::uint8_t* bytes, std::size_t length);
    // The next byte of the ring, or kEmpty.
    int GetRxByte();
    // Bytes waiting in the ring.
    int Pending() const;

    // Stops the reader and closes the port; true. The object may be opened again.
    bool Close();
    bool IsOpen() const { return m_port.IsOpen(); }
    bool IsLost() const { return m_lost; }
    // Raw capture of every received byte into `path` (emptied); false when it cannot be created.
    bool OpenCaptureFile(const std::string& path);

    // The last failure: "<operation>[<step>] <status>: <reason>", or "Disconnected".
    std::string StatusText() const;
    const plat::SerialPort& Port() const { return m_port; }

private:
    void Run();
    void StopReader();
    void SetStatus(std::string text);

    plat::SerialPort m_port;
    plat::SerialSettings m_settings;
    int m_index = 0;
    plat::Handle m_owner = 0;
    unsigned m_receiveMessage = 0;
    unsigned m_disconnectMessage = 0;

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_lost{false};

    mutable std::mutex m_mutex; // ring, notification flag, status text, capture file
    std::condition_variable m_room;
    std::uint8_t m_ring[kRingSize] = {};
    int m_head = 0;
    int m_tail = 0;
    bool m_notified = false; // a receive message is on its way and the ring not yet drained
    std::string m_statusText;
    std::FILE* m_capture = nullptr;
};
