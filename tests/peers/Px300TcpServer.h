// Px300TcpServer: serves a Px300Sim over TCP on a loopback address with an ephemeral port, on a thread
// of its own. Several connections may be open; each has its own partial input. Replies go
// out as the simulator shapes them (pieces, pauses, held pieces, dropped connection); like
// the printer, the server does one thing at a time, so a paused or held reply also holds up
// the other connections (and DropConnections) until it has gone out.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "tests/peers/Px300Delivery.h"
#include "tests/peers/Px300Sim.h"

class Px300TcpServer {
public:
    explicit Px300TcpServer(Px300Sim& sim); // sim must outlive the server
    ~Px300TcpServer();
    Px300TcpServer(const Px300TcpServer&) = delete;
    Px300TcpServer& operator=(const Px300TcpServer&) = delete;

    // Listens on a loopback address (127.0.0.1 unless told: each simulated scale may have its own
    // 127.0.0.x) with a port from the system and starts serving; false on failure or when the
    // address is not a loopback address.
    // A port other than 0 is taken as it is (the peer program's fixed scale port).
    bool Start(const std::string& bindAddress = "127.0.0.1", uint16_t port = 0);
    const std::string& Address() const { return m_address; }
    // Closes every connection and the listener and joins the thread. Safe to call twice.
    void Stop();
    uint16_t Port() const { return m_nPort; }

    // Lets a held split reply send its next piece.
    void ReleaseHeld();
    // Closes every open connection (the listener stays).
    void DropConnections();

    size_t ConnectionsAccepted() const;
    size_t ConnectionsOpen() const;
    bool WaitForAccepted(size_t n, std::chrono::milliseconds timeout) const;
    bool WaitForOpen(size_t n, std::chrono::milliseconds timeout) const; // exactly n open

private:
    void Run();
    void Wake();
    void CountConnections(size_t nAccepted, size_t nOpen);

    Px300Sim& m_sim;
    Px300Pacer m_pacer;
    int m_listenFd = -1;
    int m_wakeFds[2] = {-1, -1};
    uint16_t m_nPort = 0;
    std::string m_address;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bDropAll{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    size_t m_nAccepted = 0;
    size_t m_nOpen = 0;
};
