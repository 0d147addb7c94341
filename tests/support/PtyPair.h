#pragma once
// A pseudo-terminal pair for serial-line tests: the slave (in raw mode) is the "device" the code under
// test opens by its path; the test plays the other end on the master.
#include <string>

namespace nvtest {

class PtyPair {
public:
    PtyPair();
    ~PtyPair() { CloseMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Closing the master makes the device vanish for whoever has the slave open.
    void CloseMaster();
    bool WriteAll(const std::string& bytes);
    // Exactly `n` bytes (waiting for them), or what came before a long safety limit.
    std::string Read(std::size_t n);
    // What is waiting now.
    std::string ReadNow();

    int master = -1;
    std::string slave; // the device path
};

} // namespace nvtest
