/*
 * Moves framed records between processes over Unix SOCK_SEQPACKET sockets, where one send makes
 * one record. The sender frames and writes them; on the receiving side one thread polls a wake
 * pipe, the listening socket and the accepted clients, checks what it reads and posts it in
 * batches to the target's message loop. Open sets up the sockets, the pipe and the Reader before
 * that thread starts, and Close stops the thread before it takes them away. Other threads reach
 * the reader by a byte on the pipe, 'q' to stop or 'd' to drain, and by the locked list of calls.
 */
#include "platform/CopyData.h"

#include "platform/RuntimeFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace plat {

namespace {

constexpr std::uint8_t kMagic[4] = {'N', 'V', 'C', 'D'};

// Writes the low `bytes` bytes of v, lowest first, whatever the byte order of the machine: 0x0102
// in four bytes becomes 02 01 00 00.
void PutLe(std::uint8_t* p, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t GetLe(const std::uint8_t* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

bool FillAddress(const std::string& path, sockaddr_un& addr, std::string& error)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The size must stay below the array's, 108 bytes on Linux, so that the zeros from memset
    // still end the string: 107 characters is the longest path.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        error = "Socket path is empty or too long: " + path;
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

std::atomic<unsigned> g_channelSeq{0};

// True when a receiver is listening at `path` (a left-behind socket of an ended program refuses).
bool InUse(const std::string& path)
{
    sockaddr_un addr;
    std::string ignored;
    if (!FillAddress(path, addr, ignored))
        return false;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A full backlog makes a non-blocking connect fail with EAGAIN, which still proves a listener.
    // A missing file or a refused connection counts as free. errno is read here, before close can
    // change it.
    bool live = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
    close(fd);
    return live;
}

} // namespace

// The record is header plus payload in one buffer, so a single send carries it: three bytes of
// kind 1 give 19 bytes, with 03 00 00 00 at offset 4 and the kind at offset 8.
std::vector<std::uint8_t> EncodeCopyData(std::uint64_t kind, const void* data, std::size_t size)
{
    std::vector<std::uint8_t> out(kCopyDataHeader + size);
    std::memcpy(out.data(), kMagic, 4);
    PutLe(out.data() + 4, size, 4);
    PutLe(out.data() + 8, kind, 8);
    // With no payload `data` is not touched, so it may be null.
    if (size)
        std::memcpy(out.data() + kCopyDataHeader, data, size);
    return out;
}

// On Ok, `payload` points into `bytes` and is valid only as long as that buffer; ReadRecord copies
// it out before the buffer is used again. On any other result the three outputs are left as they
// were.
CopyDataCheck DecodeCopyData(const std::uint8_t* bytes, std::size_t size, std::size_t maxPayload,
                             std::uint64_t& kind, const std::uint8_t*& payload, std::size_t& payloadSize)
{
    // Must come first: the later checks read the header and subtract its size from `size`, which
    // is unsigned.
    if (size < kCopyDataHeader)
        return CopyDataCheck::TooShort;
    if (std::memcmp(bytes, kMagic, 4) != 0)
        return CopyDataCheck::BadFormat;
    const std::uint64_t declared = GetLe(bytes + 4, 4);
    // Both the claimed and the real length are held against the limit, so a short record claiming
    // too much is TooLarge, not LengthMismatch. With a limit of 65536, a claim of 70000 over 10
    // bytes ends here, and a claim of 7 over 5 bytes ends at the next check.
    if (declared > maxPayload || size - kCopyDataHeader > maxPayload)
        return CopyDataCheck::TooLarge;
    if (declared != size - kCopyDataHeader)
        return CopyDataCheck::LengthMismatch;
    kind = GetLe(bytes + 8, 8);
    payload = bytes + kCopyDataHeader;
    payloadSize = static_cast<std::size_t>(declared);
    return CopyDataCheck::Ok;
}

const char* CopyDataCheckText(CopyDataCheck check)
{
    switch (check) {
    case CopyDataCheck::Ok:
        return "ok";
    case CopyDataCheck::TooShort:
        return "shorter than a record header";
    case CopyDataCheck::BadFormat:
        return "not a copy-data record";
    case CopyDataCheck::LengthMismatch:
        return "length differs from the header";
    case CopyDataCheck::TooLarge:
        return "larger than the channel allows";
    }
    return "?";
}

std::string CopyDataPath(std::int64_t id)
{
    return RuntimeFolder() + "/norvale-cd-" + std::to_string(id) + ".sock";
}

// ---------------------------------------------------------------------------------------------
// Receiver

struct CopyDataReceiver::Reader {
    // Lives from a successful Open until Close; PostWhenDrained takes its presence as the sign
    // that the channel is open.
    std::thread thread;
    std::mutex lock;
    std::vector<std::function<void()>> drained; // calls waiting for a drain
    std::vector<std::uint8_t> buffer;           // one record as received (the reader thread's)
};

CopyDataReceiver::CopyDataReceiver(Handle target, std::size_t maxPayload)
    : m_target(target), m_max(maxPayload)
{
}

CopyDataReceiver::~CopyDataReceiver()
{
    Close();
}

bool CopyDataReceiver::Open()
{
    // Lets an open receiver be opened again: the old thread and socket go first, then a new number
    // is chosen.
    Close();
    if (RuntimeFolder(&m_error).empty())
        return false;
    // A number unique among the channels of the running programs: the process id and a sequence.
    // The sequence wraps, so a number whose channel is still open (a long-lived one of this
    // program) is passed over.
    for (int attempt = 0;; ++attempt) {
        // Process 1234 with sequence 5 gives 1234 * 256 + 5 = 315909. The remainder stays in
        // 0..255, so it never runs into the range of the next process id.
        m_id = static_cast<std::int64_t>(getpid()) * 256 + (g_channelSeq.fetch_add(1) % 256);
        m_path = CopyDataPath(m_id);
        if (!InUse(m_path))
            break;
        // Attempts count from 0, so this is the 256th, by which time the sequence has gone once
        // round its values.
        if (attempt == 255) {
            m_error = "No free copy-data channel number";
            return false;
        }
    }
    sockaddr_un addr;
    if (!FillAddress(m_path, addr, m_error))
        return false;
    // Not blocking: a drain takes every waiting connection until none is left.
    m_listen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0) {
        m_error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    unlink(m_path.c_str()); // a socket left behind by an ended program of the same id
    // bind creates the socket file under the umask, and 077 leaves access to the owner alone. The
    // mask belongs to the whole process, so it is put back at once.
    mode_t old = umask(077);
    int rc = bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (rc != 0 || listen(m_listen, 8) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        // The text is built before Close, whose system calls may overwrite errno.
        m_error = "Cannot open copy-data channel " + m_path + ": " + std::strerror(errno);
        Close();
        return false;
    }
    // The Reader must be in place before the thread starts, because ReadLoop uses its buffer and
    // its list through m_reader.
    m_reader = std::make_unique<Reader>();
    m_reader->thread = std::thread([this] { ReadLoop(); });
    return true;
}

void CopyDataReceiver::Close()
{
    // The thread polls the descriptors closed below, so it is told to quit and joined first. Calls
    // still waiting for a drain are destroyed with the Reader, not posted.
    if (m_reader) {
        char c = 'q';
        ssize_t ignored = write(m_wake[1], &c, 1);
        (void)ignored;
        m_reader->thread.join();
        m_reader.reset();
    }
    if (m_listen >= 0) {
        close(m_listen);
        unlink(m_path.c_str());
    }
    // Setting the descriptors to -1 makes a second Close, such as the destructor's, do nothing.
    m_listen = -1;
    for (int& fd : m_wake) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void CopyDataReceiver::ReadLoop()
{
    std::vector<int> clients;
    for (;;) {
        // Rebuilt each round because clients come and go. Slots 0 and 1 are the pipe and the
        // listening socket; clients start at slot 2.
        std::vector<pollfd> fds;
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listen, POLLIN, 0});
        for (int c : clients)
            fds.push_back({c, POLLIN | POLLRDHUP, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            char wake[16];
            const ssize_t n = read(m_wake[0], wake, sizeof wake);
            // Several requests may have gathered in the pipe and come in one read; a 'q' among
            // them wins over any 'd'.
            if (n <= 0 || std::memchr(wake, 'q', static_cast<std::size_t>(n)))
                break;
            Drain(clients);
            // Drain may have accepted and closed clients, so the poll results in `fds` no longer
            // match and a new round is needed.
            continue;
        }
        if (fds[1].revents & POLLIN) {
            // One connection is taken per round; another one waiting makes the next poll return at
            // once. The new client is not in `fds` yet and is first read in the next round.
            int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                ucred cred{};
                socklen_t len = sizeof cred;
                // Only programs of the same user may report.
                if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid())
                    clients.push_back(c);
                else
                    close(c);
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            // A sender that closed, or only shut its sending side, has nothing more to say: its
            // end reads as an empty record for ever.
            if (!ReadWaiting(fds[i].fd, (fds[i].revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0)) {
                close(fds[i].fd);
                // Looked up by value, since earlier removals in this pass shift positions in
                // `clients` against those in `fds`.
                clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
            }
        }
    }
    for (int c : clients)
        close(c);
}

// Runs on the reader thread, so `clients` needs no lock. It accepts what is waiting, reads each
// client until a poll with zero timeout shows nothing more, and only then posts the waiting calls,
// which places them behind those records in the target's loop.
void CopyDataReceiver::Drain(std::vector<int>& clients)
{
    for (;;) {
        int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR)
                continue;
            break; // none left
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid())
            clients.push_back(c);
        else
            close(c);
    }
    // The index moves on only for a client that stays; erasing one brings the next into the same
    // place.
    for (std::size_t i = 0; i < clients.size();) {
        bool open = true;
        for (;;) {
            pollfd p{clients[i], POLLIN | POLLRDHUP, 0};
            if (poll(&p, 1, 0) <= 0 || !p.revents)
                break;
            if (!ReadWaiting(p.fd, (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0)) {
                open = false;
                break;
            }
        }
        if (open) {
            ++i;
        } else {
            close(clients[i]);
            clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    std::vector<std::function<void()>> calls;
    {
        // The list is swapped out so that the lock is not held while the calls are posted.
        std::lock_guard<std::mutex> lock(m_reader->lock);
        calls.swap(m_reader->drained);
    }
    for (auto& call : calls)
        MessageRouter::PostCall(m_target, std::move(call));
}

bool CopyDataReceiver::PostWhenDrained(std::function<void()> call)
{
    if (!m_reader || m_wake[1] < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_reader->lock);
        // The call is queued before the byte is written, so the drain that the byte starts finds
        // it in the list.
        m_reader->drained.push_back(std::move(call));
    }
    char c = 'd';
    return write(m_wake[1], &c, 1) == 1;
}

bool CopyDataReceiver::ReadWaiting(int fd, bool hangUp)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len);
    // The first record as poll announced it, then what else is waiting (a bounded batch, so that
    // one busy sender does not keep the others waiting). The batch goes to the loop as one piece
    // of work that sends its records one after the other, in order.
    std::vector<Received> batch;
    int got = ReadRecord(fd, hangUp, 0, batch);
    // At most 1 + 256 records are read per call. Refused records also return 1 and use up the
    // batch. The further reads must not wait, as poll vouched for the first record only.
    for (int more = 0; got > 0 && more < 256; ++more)
        got = ReadRecord(fd, false, MSG_DONTWAIT, batch);
    if (!batch.empty()) {
        const Handle target = m_target;
        const std::uintptr_t sender = static_cast<std::uintptr_t>(cred.pid);
        // Taken now because the lambda's capture moves the batch away, and the count is needed
        // again if the post fails.
        const std::size_t count = batch.size();
        m_delivered += count; // counted first: the loop may run the call before this thread goes on
        const bool posted = MessageRouter::PostCall(target, [target, sender, batch = std::move(batch)] {
            for (const Received& r : batch) {
                CopyDataStruct cds;
                cds.dwData = static_cast<std::uintptr_t>(r.kind);
                // Nothing is lost in the cast: the length was checked against a header field of
                // four bytes.
                cds.cbData = static_cast<std::uint32_t>(r.data.size());
                // Points into the batch owned by the posted call, so a handler must copy what it
                // wants to keep.
                cds.lpData = r.data.empty() ? nullptr : r.data.data();
                MessageRouter::Send(target, WM_COPYDATA, sender, reinterpret_cast<std::intptr_t>(&cds));
            }
        });
        if (!posted)
            m_delivered -= count; // the target is gone
    }
    return got >= 0;
}

int CopyDataReceiver::ReadRecord(int fd, bool hangUp, int flags, std::vector<Received>& batch)
{
    // One more byte than the largest record, so that a larger one shows as such.
    std::vector<std::uint8_t>& buffer = m_reader->buffer;
    // With the default limit this is 16 + 65536 + 1 = 65553 bytes. The buffer is kept between
    // records and used by the reader thread alone, hence no lock.
    buffer.resize(kCopyDataHeader + m_max + 1);
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // MSG_TRUNC as an input flag makes recvmsg return the record's real length even when the
    // buffer cut it short.
    ssize_t n = recvmsg(fd, &msg, MSG_TRUNC | flags);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    // Zero bytes can mean an end or an empty record. An empty one from a sender still connected
    // goes on to the checks and is refused as TooShort.
    if (n == 0) {
        if (hangUp)
            return -1; // the sender closed the connection
        if (flags != 0) {
            // In a batch an end also reads as an empty record: ask whether the sender is gone.
            pollfd p{fd, POLLRDHUP, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)))
                return -1;
        }
    }

    std::uint64_t kind = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t size = 0;
    CopyDataCheck check =
        (msg.msg_flags & MSG_TRUNC) || static_cast<std::size_t>(n) > buffer.size()
            ? CopyDataCheck::TooLarge
            : DecodeCopyData(buffer.data(), static_cast<std::size_t>(n), m_max, kind, payload, size);
    if (check != CopyDataCheck::Ok) {
        // A bad record is consumed whole and costs only itself: returning 1 lets the batch go on
        // to the next.
        ++m_refused;
        return 1;
    }
    batch.push_back({kind, std::vector<std::uint8_t>(payload, payload + size)});
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Sender

bool CopyDataSender::Connect(const std::string& channel)
{
    // An earlier connection is dropped first, even if the new one then fails.
    Close();
    m_error.clear();
    // Text made only of digits is an id, so "12345" becomes the socket path of channel 12345;
    // anything else is used as a path unchanged.
    bool number = !channel.empty() && channel.find_first_not_of("0123456789") == std::string::npos;
    if (number && RuntimeFolder(&m_error).empty())
        return false;
    std::string path = number ? CopyDataPath(std::strtoll(channel.c_str(), nullptr, 10)) : channel;
    sockaddr_un addr;
    if (!FillAddress(path, addr, m_error))
        return false;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        m_error = "Cannot connect to copy-data channel " + path + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool CopyDataSender::ConnectFromEnvironment()
{
    const char* channel = std::getenv(kCopyDataEnv);
    // A variable that is set but empty counts as not set.
    if (!channel || !*channel) {
        m_error = std::string(kCopyDataEnv) + " is not set";
        return false;
    }
    return Connect(channel);
}

bool CopyDataSender::Send(std::uint64_t kind, const void* data, std::size_t size, std::size_t maxPayload)
{
    if (size > maxPayload) {
        m_error = "Record of " + std::to_string(size) + " bytes is larger than the channel allows";
        return false;
    }
    std::vector<std::uint8_t> bytes = EncodeCopyData(kind, data, size);
    return SendRaw(bytes.data(), bytes.size());
}

bool CopyDataSender::SendRaw(const void* bytes, std::size_t size)
{
    if (m_fd < 0) {
        m_error = "Not connected";
        return false;
    }
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a vanished receiver into an EPIPE error, where SIGPIPE would by
        // default end the program. A send interrupted by a signal before it took anything is
        // repeated.
        n = send(m_fd, bytes, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 || static_cast<std::size_t>(n) != size) {
        m_error = std::string("Cannot send: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void CopyDataSender::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

} // namespace plat
