// Px300PtyServer: serves a Px300Sim on a pseudo-terminal. The test side opens SlavePath()
// like a serial port. The server keeps a descriptor of the slave open itself (in raw mode, so
// the line discipline neither echoes nor translates bytes) so that the terminal lives while
// clients open and close it. A serial line has no connection to drop: a "drop" fault sends
// its first bytes, forgets the partial input and stays silent for that request.
// The terminal settings are shared by every descriptor of the slave: a client that turns echo
// back on (anything but raw mode, e.g. without cfmakeraw) makes the terminal send the
// printer's replies back to it as input, so clients must use raw mode as a serial port would.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "tests/peers/Px300Delivery.h"
#include "tests/peers/Px300Sim.h"

class Px300PtyServer {
public:
    static constexpr int kChannel = -1; // the simulator channel of the line

    explicit Px300PtyServer(Px300Sim& sim); // sim must outlive the server
    ~Px300PtyServer();
    Px300PtyServer(const Px300PtyServer&) = delete;
    Px300PtyServer& operator=(const Px300PtyServer&) = delete;

    // Opens the pseudo-terminal and starts serving; false on failure.
    bool Start();
    // Stops the thread and closes the terminal. Safe to call twice.
    void Stop();
    const std::string& SlavePath() const { return m_slavePath; }

    // Lets a held split reply send its next piece.
    void ReleaseHeld();

private:
    void Run();
    bool WriteAll(const uint8_t* p, size_t n);

    Px300Sim& m_sim;
    Px300Pacer m_pacer;
    int m_masterFd = -1;
    int m_slaveFd = -1;
    int m_wakeFds[2] = {-1, -1};
    std::string m_slavePath;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
};
