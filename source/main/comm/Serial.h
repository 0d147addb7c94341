#pragma once
// Cserial: one serial port of the RS-232 link control, with a reader thread that collects received
// bytes into a receive ring and tells the owner with a posted message; the owner drains the ring on
// its own thread with GetRxByte. WriteBlock writes from the caller's thread; QueueWrite hands the
// bytes to a writer thread and returns at once, so a long frame on a slow line never holds up the
// owner: the writer writes each block whole, as long as the line keeps taking bytes, and posts the
// write-failure message (wParam the block's number) for a block that could not go out whole.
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
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The notifications of the link control's port.
constexpr unsigned WM_SERIAL_RECEIVE = plat::WM_USER + 30;
constexpr unsigned WM_SERIAL_LOST = plat::WM_USER + 31;
constexpr unsigned WM_SERIAL_WRITE_FAILED = plat::WM_USER + 34;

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

    void SetNotify(plat::Handle owner, unsigned receiveMessage, unsigned disconnectMessage,
                   unsigned writeFailedMessage = 0);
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
    // Queues the bytes for the writer thread: the block's number (from 1), 0 when the port is not open.
    std::uint32_t QueueWrite(const std::uint8_t* bytes, std::size_t length);
    // Writes the bytes at once from the caller's thread, ahead of the blocks queued for the writer
    // (a block being written may be interrupted by them). False, with a status text, when the port
    // is not open or the line did not take them.
    bool TransmitChars(const std::uint8_t* bytes, std::size_t length);
    // Drops the output not yet written: the queued blocks, the rest of the block being written (not
    // reported as a failed write) and what the line's driver still holds. 0, or the system error.
    int CancelIo();
    // Blocks queued or being written.
    std::size_t WritesPending() const;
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
    void RunWriter();
    void StopReader();
    void StopWriter();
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

    // The writer: blocks in order, each with its number.
    unsigned m_writeFailedMessage = 0;
    std::thread m_writer;
    bool m_writerStop = false;
    std::condition_variable m_writeReady;
    std::deque<std::pair<std::uint32_t, std::vector<std::uint8_t>>> m_writes;
    std::size_t m_writing = 0; // 1 while a block is being written
    std::uint32_t m_lastBlock = 0;
    int m_cancelFd = -1;       // readable: the block being written is abandoned
    bool m_cancelling = false; // CancelIo abandoned the block being written
};
