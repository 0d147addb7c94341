#pragma once
// The copy-data channel in place of WM_COPYDATA between programs: a started program (the
// uploader) sends records (kind + bytes) over a local socket, and they arrive as WM_COPYDATA at a
// router handle on the user-interface thread:
//     wParam = the sender's process id, lParam = const CopyDataStruct* (valid during the call).
// The receiving side opens a channel with a number (ChannelId, given to the program on its command
// line, e.g. "/H:<id>") and a socket path (given in NORVALE_COPYDATA for programs of our own).
// Every record is checked before it is delivered: a record larger than the channel's limit, shorter
// than its header says, or not in the channel's format is refused and counted; later records still
// arrive. Records of one sender arrive in the order they were sent.
#include "platform/MessageRouter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

constexpr std::size_t kCopyDataDefaultMax = 64 * 1024;
constexpr const char* kCopyDataEnv = "NORVALE_COPYDATA";

// The wire form of one record: "NVCD", payload length (u32 LE), kind (u64 LE), payload.
constexpr std::size_t kCopyDataHeader = 16;
std::vector<std::uint8_t> EncodeCopyData(std::uint64_t kind, const void* data, std::size_t size);
enum class CopyDataCheck { Ok, TooShort, BadFormat, LengthMismatch, TooLarge };
// Checks one received record of `size` bytes; on Ok, `kind`, `payload` and `payloadSize` are set.
CopyDataCheck DecodeCopyData(const std::uint8_t* bytes, std::size_t size, std::size_t maxPayload,
                             std::uint64_t& kind, const std::uint8_t*& payload, std::size_t& payloadSize);
const char* CopyDataCheckText(CopyDataCheck check);

// The socket path of channel `id` in the runtime folder.
std::string CopyDataPath(std::int64_t id);

class CopyDataReceiver {
public:
    explicit CopyDataReceiver(Handle target, std::size_t maxPayload = kCopyDataDefaultMax);
    ~CopyDataReceiver(); // stops the reader and removes the socket
    CopyDataReceiver(const CopyDataReceiver&) = delete;
    CopyDataReceiver& operator=(const CopyDataReceiver&) = delete;

    // Creates the socket and starts the reader thread. False with Error() on failure.
    bool Open();
    void Close();
    std::int64_t ChannelId() const { return m_id; }
    const std::string& SocketPath() const { return m_path; }
    const std::string& Error() const { return m_error; }
    // Posts `call` to the target's loop once every record that has reached the channel so far has
    // been posted: from every sender, also one whose connection still waits to be taken. So for a
    // sender that has ended, the call comes after everything it sent. Safe from any thread; false
    // when the channel is not open.
    bool PostWhenDrained(std::function<void()> call);
    std::size_t Delivered() const { return m_delivered.load(); } // records posted to the target
    std::size_t Refused() const { return m_refused.load(); }

private:
    void ReadLoop();
    void Drain(std::vector<int>& clients);
    // Reads the records waiting from one sender; false when the sender is gone.
    bool ReadWaiting(int fd, bool hangUp);
    struct Received {
        std::uint64_t kind;
        std::vector<std::uint8_t> data;
    };
    // One record (appended to `batch` when it passed the checks): 1 read, 0 none waiting, -1 the
    // sender is gone.
    int ReadRecord(int fd, bool hangUp, int flags, std::vector<Received>& batch);

    Handle m_target;
    std::size_t m_max;
    std::int64_t m_id = 0;
    std::string m_path;
    std::string m_error;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<std::size_t> m_delivered{0};
    std::atomic<std::size_t> m_refused{0};
    struct Reader;
    std::unique_ptr<Reader> m_reader;
};

class CopyDataSender {
public:
    CopyDataSender() = default;
    ~CopyDataSender() { Close(); }
    CopyDataSender(const CopyDataSender&) = delete;
    CopyDataSender& operator=(const CopyDataSender&) = delete;

    // `channel` is a channel id ("12345") or a socket path.
    bool Connect(const std::string& channel);
    // Connects to the channel named in NORVALE_COPYDATA.
    bool ConnectFromEnvironment();
    // Sends one record; false when not connected, the record is larger than `maxPayload`, or the
    // receiver is gone.
    bool Send(std::uint64_t kind, const void* data, std::size_t size,
              std::size_t maxPayload = kCopyDataDefaultMax);
    // Sends bytes as one record without forming or checking them (tests of the receiver's checks).
    bool SendRaw(const void* bytes, std::size_t size);
    void Close();
    bool IsConnected() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_error;
};

} // namespace plat
