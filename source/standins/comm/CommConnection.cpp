#include "standins/comm/CommConnection.h"

#include "platform/DateTime.h"
#include "standins/comm/CommLibrary.h"
#include "standins/comm/ReplyPieces.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Buffers handed to the interpreters: Deinterpret writes at most 8,193 bytes, Interpret's result at
// most 8,196; both get more, zero-filled.
constexpr size_t kBufferSize = 16384;
// The largest piece handed to Interpret at once (the interpreter takes at most 8,196 bytes and the
// echo kind appends to the piece); more bytes go in the next piece.
constexpr size_t kPieceMax = 8180;
// Longest wait of the I/O thread before it looks at the clock again (so a fake clock is followed).
constexpr int kSliceMs = 20;

} // namespace

INTERPRETER_PACKET CommRequest::Packet()
{
    INTERPRETER_PACKET p = packet;
    p.lpszAddress = address.c_str();
    p.lpData = data.data();
    return p;
}

CCommConnection::CCommConnection(CCommLibrary& library, const CommSettings& settings)
    : m_library(library), m_address(settings.address), m_number(settings.number), m_settings(settings),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_out(kBufferSize), m_piece(kPieceMax),
      m_result(kBufferSize), m_lastNumber(settings.number)
{
}

CCommConnection::~CCommConnection()
{
    Shutdown();
    if (m_wake >= 0)
        ::close(m_wake);
}

CommSettings CCommConnection::Settings() const
{
    std::lock_guard lock(m_mutex);
    return m_settings;
}

void CCommConnection::SetSettings(const CommSettings& settings)
{
    std::lock_guard lock(m_mutex);
    m_settings = settings;
}

void CCommConnection::Wake()
{
    m_wakeSent.store(true, std::memory_order_release);
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
}

void CCommConnection::DrainWake()
{
    m_wakeSent.store(false, std::memory_order_relaxed);
    uint64_t v = 0;
    if (::read(m_wake, &v, sizeof v) == static_cast<ssize_t>(sizeof v) && v)
        m_library.PassKicks(); // this thread may have been woken on behalf of others
}

void CCommConnection::StartThread()
{
    if (m_running || m_stop)
        return;
    if (m_thread.joinable())
        m_thread.join(); // it has left Run and touches nothing of ours any more
    m_running = true;
    m_thread = std::thread([self = shared_from_this()] { self->Run(); });
}

int CCommConnection::Connect(int number)
{
    if (std::this_thread::get_id() == m_threadId.load()) { // from inside a callback
        m_lastNumber = ReportNumber(number);
        return m_link || OpenLink(number) ? 1 : 0;
    }
    if (m_linked)
        return 1;
    std::future<int> result;
    {
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return 0;
        Job job;
        job.connect = true;
        job.number = number;
        job.generation = m_generation;
        job.done = std::make_shared<std::promise<int>>();
        result = job.done->get_future();
        m_jobs.push_front(std::move(job)); // before queued requests: they need the link too
        StartThread();
    }
    Wake();
    return result.get();
}

void CCommConnection::Disconnect()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_disconnect = true;
        m_linked = false; // a Connect right after this opens a new link instead of taking the closing one
    }
    Wake();
}

void CCommConnection::Send(CommRequest request)
{
    bool kick = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
        Job job;
        job.generation = m_generation;
        job.request = std::move(request);
        m_jobs.push_back(std::move(job));
        // A thread that is busy (or not there yet) finds the job itself; only a sleeping one is woken.
        kick = m_running && m_sleeping;
        StartThread();
    }
    if (kick)
        m_library.Kick(shared_from_this());
}

void CCommConnection::Shutdown()
{
    std::thread t;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        t = std::move(m_thread);
    }
    Wake();
    if (t.joinable()) {
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

int CCommConnection::ReportNumber(int number) const
{
    if (number != -1)
        return number;
    std::lock_guard lock(m_mutex);
    return m_settings.number;
}

void CCommConnection::Run()
{
    m_threadId = std::this_thread::get_id();
    for (;;) {
        // A wake to pass on is passed on before anything that may take long (a connect, a write).
        // (Only when one was sent: most turns have none, and the read would be a system call for
        // nothing. One that arrives later makes the next wait return at once.)
        if (m_wakeSent.load(std::memory_order_acquire))
            DrainWake();
        Job job;
        bool haveJob = false;
        bool closeNow = false;
        {
            std::unique_lock lock(m_mutex);
            while (!m_jobs.empty() && m_jobs.front().generation < m_generation) {
                if (m_jobs.front().done)
                    m_jobs.front().done->set_value(0);
                m_jobs.pop_front();
            }
            if (m_stop) {
                for (Job& j : m_jobs)
                    if (j.done)
                        j.done->set_value(0);
                m_jobs.clear();
                lock.unlock();
                CloseLink();
                DrainWake(); // a wake meant to be passed on is passed on
                lock.lock();
                m_running = false;
                m_threadId = std::thread::id();
                return;
            }
            if (m_disconnect) {
                m_disconnect = false;
                closeNow = true;
            } else if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                haveJob = true;
            } else if (!m_link) {
                m_running = false; // nothing to do and nothing to watch: the next request starts a thread
                m_threadId = std::thread::id();
                lock.unlock();
                DrainWake();
                return;
            }
        }
        if (closeNow) {
            CloseLink();
            continue;
        }
        if (!haveJob) {
            Idle();
            continue;
        }
        if (job.connect) {
            m_lastNumber = ReportNumber(job.number);
            const int r = m_link || OpenLink(job.number) ? 1 : 0;
            job.done->set_value(r);
            continue;
        }
        if (Aborted(job.generation))
            continue;
        m_lastNumber = ReportNumber(job.request.packet.nScaleNo);
        if (!m_link && !OpenLink(job.request.packet.nScaleNo))
            continue; // state 8 was reported
        Exchange(job.request);
    }
}

bool CCommConnection::OpenLink(int number)
{
    const CommSettings s = Settings();
    const CommTransport* t = m_library.Transport();
    int error = 0;
    CommLink* link =
        t ? t->Open(s.address.c_str(), s.port, s.baud, s.timeout ? s.timeout : 3000, &error) : nullptr;
    if (!link) {
        Report(ReportNumber(number), COMM_STATE_CONNECT_FAILED);
        return false;
    }
    m_transport = t;
    m_link = link;
    m_linked = true;
    Report(ReportNumber(number), COMM_STATE_CONNECTED);
    return true;
}

void CCommConnection::CloseLink()
{
    if (!m_link)
        return;
    m_linked = false;
    m_transport->Close(m_link);
    m_link = nullptr;
}

bool CCommConnection::Aborted(uint64_t generation) const
{
    return m_stop || m_generation.load() != generation;
}

void CCommConnection::Idle()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_jobs.empty() || m_disconnect || m_stop)
            return;        // came meanwhile
        m_sleeping = true; // from now on a new request wakes this thread
    }
    pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_transport->Fd(m_link), POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    {
        std::lock_guard lock(m_mutex);
        m_sleeping = false;
    }
    if (r < 0)
        return;
    if (fds[0].revents)
        DrainWake();
    if (!fds[1].revents)
        return;
    // Bytes nobody asked for are dropped; the end of the link is reported.
    uint8_t scratch[4096];
    long n;
    while ((n = m_transport->Read(m_link, scratch, sizeof scratch)) > 0) {
    }
    if (n < 0) {
        CloseLink();
        Report(m_lastNumber, COMM_STATE_LOST);
    }
}

void CCommConnection::Report(int number, uint16_t state)
{
    const CommSettings s = Settings();
    if (s.status)
        s.status(static_cast<int16_t>(number), s.address.c_str(), 0, 0, 0, &state);
}

void CCommConnection::Deliver(const INTERPRETER_PACKET& packet, const CommSettings& s)
{
    if (s.receive)
        s.receive(packet);
}

bool CCommConnection::Write(const uint8_t* frame, size_t size, const CommSettings& s)
{
    if (m_transport->Write(m_link, frame, size, s.timeout ? s.timeout : 3000) == 0)
        return true;
    CloseLink();
    return false;
}

int CCommConnection::AwaitReply(int64_t deadline, const std::function<bool(const uint8_t*, size_t)>& onPiece)
{
    const uint64_t generation = m_generation;
    std::vector<uint8_t>& piece = m_piece;
    for (;;) {
        if (Aborted(generation))
            return 3;
        const int64_t now = plat::Clock::NowMs();
        if (now >= deadline)
            return 1;
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_transport->Fd(m_link), POLLIN, 0}};
        const int wait = static_cast<int>(std::min<int64_t>(deadline - now, kSliceMs));
        if (::poll(fds, 2, wait) < 0 && errno != EINTR)
            return 2;
        if (fds[0].revents)
            DrainWake();
        if (!fds[1].revents)
            continue;
        const long n = m_transport->Read(m_link, piece.data(), piece.size());
        if (n < 0)
            return 2;
        if (n == 0)
            continue;
        // The deadline stays where the send put it: a peer that trickles bytes (or noise on a serial
        // line) does not keep the exchange open.
        if (onPiece(piece.data(), static_cast<size_t>(n)))
            return 0;
    }
}

void CCommConnection::PassThrough(CommRequest& request, const CommSettings& s)
{
    const int number = ReportNumber(request.packet.nScaleNo);
    const std::vector<uint8_t> frame(request.data.begin(), request.data.begin() + request.packet.wDataLength);
    for (int attempt = 0; attempt <= s.retry; ++attempt) {
        const int64_t deadline = plat::Clock::NowMs() + (s.timeout ? s.timeout : 3000);
        if (!Write(frame.data(), frame.size(), s))
            return Report(number, COMM_STATE_CANNOT_SEND);
        const int r = AwaitReply(deadline, [&](const uint8_t* p, size_t n) {
            std::vector<uint8_t> buf(kBufferSize, 0);
            std::memcpy(buf.data(), p, n);
            INTERPRETER_PACKET reply = request.Packet();
            reply.lpData = buf.data();
            reply.wDataLength = static_cast<uint16_t>(n);
            Deliver(reply, s);
            return true;
        });
        if (r == 0 || r == 3)
            return;
        if (r == 2) {
            CloseLink();
            return Report(number, COMM_STATE_LOST);
        }
    }
    Report(number, COMM_STATE_NO_REPLY);
}

void CCommConnection::Exchange(CommRequest& request)
{
    const CommSettings s = Settings();
    const int code = request.packet.byDataCode;
    const int number = ReportNumber(request.packet.nScaleNo);
    // A request without version values takes the connection's.
    INTERPRETER_PACKET& rp = request.packet;
    if (!rp.nVersionMajor && !rp.nVersionMinor && !rp.nParam1 && !rp.nParam2) {
        rp.nVersionMajor = s.versions[0];
        rp.nVersionMinor = s.versions[1];
        rp.nParam1 = s.versions[2];
        rp.nParam2 = s.versions[3];
    }

    std::vector<std::shared_ptr<CInterpreterModule>> candidates;
    if (auto own = m_library.InterpreterFor(s.group, s.interpreter))
        candidates.push_back(own);
    if (CInterpreterModule::IsIdentification(code))
        for (auto& m : m_library.Interpreters())
            if (std::find(candidates.begin(), candidates.end(), m) == candidates.end())
                candidates.push_back(m);
    if (candidates.empty()) {
        if (s.linkType == LINK_PASSTHROUGH || rp.byLinkType == LINK_PASSTHROUGH)
            return PassThrough(request, s);
        return Report(number, COMM_STATE_CANNOT_SEND);
    }

    std::shared_ptr<CInterpreterModule> ip;
    std::unique_lock<std::mutex> exchange;
    std::vector<uint8_t>& out = m_out;
    for (int attempt = 0; attempt <= s.retry; ++attempt) {
        // Build the frame (again after a time-out: that also clears the interpreter's reply state).
        int n = 0;
        for (auto& c : ip ? std::vector<std::shared_ptr<CInterpreterModule>>{ip} : candidates) {
            if (!exchange.owns_lock() && CInterpreterModule::HoldsExchange(code))
                exchange = std::unique_lock(c->ExchangeLock());
            std::fill(out.begin(), out.end(), 0);
            INTERPRETER_PACKET p = request.Packet();
            c->Prepare(p.lpszAddress, p.nScaleNo, code);
            n = c->Deinterpret(&p, out.data());
            if (n > 0 &&
                (!CInterpreterModule::IsIdentification(code) || InterpreterResultStatus(out.data()) == 2)) {
                ip = c;
                break;
            }
            if (exchange.owns_lock())
                exchange = {};
            n = 0;
        }
        if (n <= 0 || static_cast<size_t>(n) > out.size())
            return Report(number, COMM_STATE_CANNOT_SEND);
        const int built = InterpreterResultStatus(out.data());
        if (built == IP_STATUS_ENDED) { // nothing to send: the exchange ends with an empty record
            exchange = {};
            std::vector<uint8_t> empty(kBufferSize, 0);
            INTERPRETER_PACKET reply = request.Packet();
            reply.lpData = empty.data();
            reply.wDataLength = 0;
            return Deliver(reply, s);
        }
        if (built != -1 && built != IP_STATUS_OK)
            return Report(number, COMM_STATE_CANNOT_SEND);
        const size_t from = built == IP_STATUS_OK ? IP_RESULT_HEADER_SIZE : 0;

        const int64_t deadline = plat::Clock::NowMs() + (s.timeout ? s.timeout : 3000);
        if (!Write(out.data() + from, static_cast<size_t>(n) - from, s))
            return Report(number, COMM_STATE_CANNOT_SEND);
        INTERPRETER_PACKET answer{};
        std::vector<uint8_t>& result = m_result;
        const auto interpret = [&](INTERPRETER_PACKET* p) { return ip->Interpret(p); };
        const int r = AwaitReply(deadline, [&](const uint8_t* bytes, size_t len) {
            return comm::InterpretPiece(interpret, request.Packet(), bytes, len, result, answer) ==
                   comm::PieceResult::Final;
        });
        if (r == 3)
            return;
        if (r == 2) {
            CloseLink();
            return Report(number, COMM_STATE_LOST);
        }
        if (r == 0) {
            exchange = {};
            return Deliver(comm::FinalRecord(answer, result), s);
        }
    }
    exchange = {};
    Report(number, COMM_STATE_NO_REPLY);
}
