// LoopbackPeer: a scripted TCP peer on a loopback address for the tests of the communication code.
// It accepts any number of connections (each served on a thread of its own, so a delayed reply on one
// connection does not hold up another), cuts what arrives into requests with a framer (default: up to
// and including each LF) and answers every request as its handler says: bytes, in pieces, after a
// delay, not at all, or by closing the connection. Hostile peers for the hang tests: Push() trickles
// bytes the test chooses into every open connection (one garbage byte per second of the test's clock),
// and SetReading(false) makes a peer that accepts and then never reads (its receive window fills and
// the sender's writes stall).
//
//   LoopbackPeer peer([](const std::string& req) { return PeerReply::Text("PONG\n"); });
//   ASSERT_TRUE(peer.Start("127.0.0.2"));   // connect to 127.0.0.2:peer.Port()
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PeerReply {
    std::vector<std::string> pieces;    // written one after another
    std::chrono::milliseconds delay{0}; // before the first piece
    std::chrono::milliseconds gap{0};   // between pieces
    bool close = false;                 // close the connection after the pieces

    static PeerReply Silent() { return {}; }
    static PeerReply Text(std::string bytes) { return PeerReply{{std::move(bytes)}}; }
    static PeerReply Close() { return PeerReply{{}, {}, {}, true}; }
    // The bytes cut after each of the given sizes (the rest is the last piece).
    static PeerReply Split(const std::string& bytes, const std::vector<size_t>& sizes,
                           std::chrono::milliseconds gap = std::chrono::milliseconds(20));
    PeerReply After(std::chrono::milliseconds d) const
    {
        PeerReply r = *this;
        r.delay = d;
        return r;
    }
};

class LoopbackPeer {
public:
    using Handler = std::function<PeerReply(const std::string& request)>;
    // The length of the first complete request at the front of what has arrived, or 0.
    using Framer = std::function<size_t(const std::string& buffered)>;
    static size_t LineFramer(const std::string& buffered);
    static size_t AnyFramer(const std::string& buffered) { return buffered.size(); }

    explicit LoopbackPeer(Handler handler, Framer framer = LineFramer);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // Listens on a loopback address (127.0.0.0/8 only) with a port from the system.
    bool Start(const std::string& address = "127.0.0.1");
    void Stop();
    uint16_t Port() const { return m_port; }
    const std::string& Address() const { return m_address; }

    // Closes every open connection (the listener stays).
    void DropConnections();
    // Writes `bytes` to every open connection now; false when no connection took them.
    bool Push(const std::string& bytes);
    // Off before Start: connections are accepted but never read from.
    void SetReading(bool on) { m_reading = on; }

    std::vector<std::string> Requests() const;
    size_t RequestCount() const;
    bool WaitForRequests(size_t n, std::chrono::milliseconds timeout) const;
    size_t ConnectionsAccepted() const;
    size_t ConnectionsOpen() const;
    bool WaitForAccepted(size_t n, std::chrono::milliseconds timeout) const;
    bool WaitForOpen(size_t n, std::chrono::milliseconds timeout) const;

private:
    struct Conn;
    void Accept();
    void Serve(const std::shared_ptr<Conn>& conn);
    void Changed();

    Handler m_handler;
    Framer m_framer;
    std::string m_address;
    uint16_t m_port = 0;
    int m_listenFd = -1;
    int m_stopFd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_reading{true};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<std::shared_ptr<Conn>> m_conns;
    std::vector<std::string> m_requests;
    size_t m_accepted = 0;
    size_t m_open = 0;
};
