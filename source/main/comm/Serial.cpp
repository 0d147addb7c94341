/*
 * Runs a serial port with up to two background threads around one mutex. The reader moves bytes
 * from the device into a ring that the owner empties, and the writer takes numbered blocks from a
 * queue; both report to the owner by posted messages. Neither thread holds the mutex while it
 * reads or writes the device, so the owner can drain, queue or cancel meanwhile. Settings and
 * notification targets are read without the lock, so they belong before OpenPort and the start of
 * the threads. Close joins both threads before it closes the port.
 */
#include "main/comm/Serial.h"

#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// The descriptor is non-blocking so that reading it back when no signal is stored returns at once
// instead of hanging.
Cserial::Cserial() : m_cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

Cserial::Cserial(unsigned baud, int byteSize, int stopBits, int parity) : Cserial()
{
    SetPortParams(0, baud, byteSize, stopBits, parity);
}

Cserial::~Cserial()
{
    // The threads must be gone first: the reader writes to the capture file and the writer waits
    // on the cancel descriptor.
    Close();
    if (m_capture)
        std::fclose(m_capture);
    if (m_cancelFd >= 0)
        ::close(m_cancelFd);
}

void Cserial::SetNotify(plat::Handle owner, unsigned receiveMessage, unsigned disconnectMessage,
                        unsigned writeFailedMessage)
{
    m_owner = owner;
    m_receiveMessage = receiveMessage;
    m_disconnectMessage = disconnectMessage;
    m_writeFailedMessage = writeFailedMessage;
}

// This only switches kinds of flow control on; a false argument leaves an earlier setting as it
// is.
void Cserial::SetFlowControl(bool dsrDtr, bool ctsRts, bool xonXoff)
{
    if (dsrDtr)
        m_settings.dsrDtr = true;
    if (ctsRts)
        m_settings.ctsRts = true;
    if (xonXoff)
        m_settings.xonXoff = true;
}

void Cserial::SetPortParams(int index, unsigned baud, int byteSize, int stopBits, int parity)
{
    m_index = index < 0 ? 0 : index;
    m_settings.baud = baud;
    m_settings.byteSize = byteSize;
    m_settings.stopBits = stopBits;
    m_settings.parity = parity;
}

void Cserial::SetStatus(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_statusText = std::move(text);
}

std::string Cserial::StatusText() const
{
    std::lock_guard lock(m_mutex);
    return m_statusText;
}

bool Cserial::OpenPort()
{
    Close();
    // The index counts from 0 and COM names from 1.
    const std::string device = plat::ComDevicePath(m_index + 1);
    if (m_port.Open(device, m_settings) != plat::SerialStatus::Ok) {
        SetStatus(m_port.StatusText());
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_head = m_tail = 0;
    m_notified = false;
    m_lost = false;
    m_statusText.clear();
    return true;
}

bool Cserial::StartReadThread()
{
    // A second call while a thread exists starts nothing and returns true. The thread counts as
    // existing until Close joins it, even after it has ended by itself.
    if (!m_port.IsOpen() || m_thread.joinable())
        return m_thread.joinable();
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void Cserial::Run()
{
    std::uint8_t buffer[kRingSize];
    while (!m_stop) {
        int room;
        {
            std::unique_lock lock(m_mutex);
            // The ring holds at most kRingSize - 1 bytes; wait while it is full.
            m_room.wait(lock, [&] { return m_stop || (m_head + 1) % kRingSize != m_tail; });
            if (m_stop)
                break;
            // One slot stays unused so that a full ring differs from an empty one, where head
            // equals tail. An empty ring gives 8195; head 10 and tail 5 give (5 - 10 - 1 + 8196) %
            // 8196 = 8190. The room cannot shrink after unlocking, since only this thread adds
            // bytes.
            room = (m_tail - m_head - 1 + kRingSize) % kRingSize;
        }
        const auto n = m_port.Read(buffer, static_cast<std::size_t>(room), -1);
        if (n < 0) {
            // A read that fails during a stop is part of closing, so it is not reported as a lost
            // device.
            if (m_stop)
                break;
            m_lost = true;
            SetStatus("Disconnected");
            if (m_owner && m_disconnectMessage)
                plat::MessageRouter::Post(m_owner, m_disconnectMessage, 0, 0);
            break;
        }
        if (n == 0)
            continue;
        bool notify = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_capture)
                std::fwrite(buffer, 1, static_cast<std::size_t>(n), m_capture);
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                m_ring[m_head] = buffer[i];
                m_head = (m_head + 1) % kRingSize;
            }
            // One message covers everything that arrives until the ring is found empty. The owner
            // must therefore call GetRxByte until it returns kEmpty; if it stops earlier, no
            // further message is posted.
            if (!m_notified) {
                m_notified = true;
                notify = true;
            }
        }
        if (notify && m_owner && m_receiveMessage)
            plat::MessageRouter::Post(m_owner, m_receiveMessage, 0, 0);
    }
}

int Cserial::GetRxByte()
{
    std::lock_guard lock(m_mutex);
    if (m_head == m_tail) {
        m_notified = false; // drained: the next bytes are announced again
        // kEmpty lies outside 0 to 255, so it cannot be mistaken for a received byte.
        return kEmpty;
    }
    const int byte = m_ring[m_tail];
    m_tail = (m_tail + 1) % kRingSize;
    // The reader may be waiting on a full ring.
    m_room.notify_one();
    return byte;
}

int Cserial::Pending() const
{
    std::lock_guard lock(m_mutex);
    // Adding the ring size handles a head that has wrapped: head 3 and tail 8190 give 9.
    return (m_head - m_tail + kRingSize) % kRingSize;
}

bool Cserial::WriteChar(std::uint8_t byte)
{
    return WriteBlock(&byte, 1);
}

bool Cserial::WriteBlock(const std::uint8_t* bytes, std::size_t length)
{
    if (!m_port.IsOpen()) {
        SetStatus("WriteChar[0001] NOT_OPEN");
        return false;
    }
    if (!m_port.Write(bytes, length)) {
        SetStatus(m_port.StatusText());
        return false;
    }
    return true;
}

std::uint32_t Cserial::QueueWrite(const std::uint8_t* bytes, std::size_t length)
{
    if (!m_port.IsOpen()) {
        SetStatus("WriteChar[0001] NOT_OPEN");
        return 0;
    }
    std::lock_guard lock(m_mutex);
    // The writer starts with the first queued block, and again after a Close has ended it.
    if (!m_writer.joinable()) {
        m_writerStop = false;
        m_writer = std::thread([this] { RunWriter(); });
    }
    // When the counter wraps to 0 it is raised once more to 1, because 0 tells the caller that the
    // port is not open.
    const std::uint32_t number = ++m_lastBlock ? m_lastBlock : ++m_lastBlock;
    m_writes.emplace_back(number, std::vector<std::uint8_t>(bytes, bytes + length));
    m_writeReady.notify_all();
    return number;
}

bool Cserial::TransmitChars(const std::uint8_t* bytes, std::size_t length)
{
    if (!m_port.IsOpen()) {
        SetStatus("연결이 끊어졌읍니다");
        return false;
    }
    if (!m_port.Write(bytes, length)) {
        SetStatus(m_port.StatusText());
        return false;
    }
    return true;
}

int Cserial::CancelIo()
{
    {
        std::lock_guard lock(m_mutex);
        m_writes.clear();
        // The signal is given only while a block is being written, otherwise it would stay stored
        // and abandon the next block. m_cancelling keeps a repeated call from signalling twice.
        if (m_writing && !m_cancelling) {
            m_cancelling = true;
            const std::uint64_t one = 1;
            if (::write(m_cancelFd, &one, sizeof one) != sizeof one)
                return errno;
        }
    }
    // Bytes that the driver has accepted but not yet sent are out of the writer's reach, so they
    // are discarded here.
    if (m_port.IsOpen() && ::tcflush(m_port.Descriptor(), TCOFLUSH) != 0)
        return errno;
    return 0;
}

std::size_t Cserial::WritesPending() const
{
    std::lock_guard lock(m_mutex);
    return m_writes.size() + m_writing;
}

void Cserial::RunWriter()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_writeReady.wait(lock, [&] { return m_writerStop || !m_writes.empty(); });
        if (m_writerStop)
            return;
        // The block is moved out of the queue, so clearing the queue during the write cannot touch
        // its bytes.
        auto block = std::move(m_writes.front());
        m_writes.pop_front();
        m_writing = 1;
        lock.unlock();
        // Each wait for the line is bounded; the block takes as long as the line keeps taking bytes.
        const bool ok = m_port.Write(block.second.data(), block.second.size(), 2000, m_cancelFd);
        lock.lock();
        m_writing = 0;
        if (m_cancelling) { // abandoned by CancelIo: not a failure; the cancel is used up
            m_cancelling = false;
            std::uint64_t v;
            // Reading takes the signal back; left in place, it would abandon the following block
            // too.
            [[maybe_unused]] auto r = ::read(m_cancelFd, &v, sizeof v);
            continue;
        }
        if (ok || m_writerStop)
            continue;
        // The mutex is already held here and is not recursive, so SetStatus would deadlock.
        m_statusText = m_port.StatusText();
        if (m_owner && m_writeFailedMessage)
            plat::MessageRouter::Post(m_owner, m_writeFailedMessage, block.first, 0);
    }
}

void Cserial::StopWriter()
{
    if (!m_writer.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_writerStop = true;
        m_writes.clear();
    }
    // Two wake-ups are needed: this one for a writer waiting for work, and the cancel descriptor
    // for one in the middle of a write.
    m_writeReady.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_cancelFd, &one, sizeof one);
    m_writer.join();
    std::uint64_t v;
    [[maybe_unused]] auto r = ::read(m_cancelFd, &v, sizeof v); // ready for the next opening
}

void Cserial::StopReader()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        // The flag is set under the mutex so that the reader cannot check it, miss the
        // notification and then wait for good.
        m_stop = true;
    }
    m_room.notify_all();
    // The notification reaches a reader waiting for room, and Wake one that is inside Read.
    m_port.Wake();
    // The reader only posts, never waits for the owner, so joining here cannot deadlock.
    m_thread.join();
}

bool Cserial::Close()
{
    StopWriter();
    StopReader();
    m_port.Close();
    return true;
}

bool Cserial::OpenCaptureFile(const std::string& path)
{
    // The reader writes to the capture under this lock, so the file can be exchanged while it
    // runs. If the new file cannot be created, the old one is already closed and capturing stops.
    std::lock_guard lock(m_mutex);
    if (m_capture)
        std::fclose(m_capture);
    m_capture = std::fopen(path.c_str(), "wb");
    return m_capture != nullptr;
}
