// Px300PeersProcess: the px300-peers program (simulated PX300s) as a child process of a test, driven
// through its control commands: the test learns where each printer listens, reads what each holds
// and makes one go silent or refuse. The printers end with the child (Stop, or the test's end).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct Px300PeerItem {
    int dept = 0;
    int plu = 0;
    std::string name;
};

class Px300PeersProcess {
public:
    Px300PeersProcess() = default;
    ~Px300PeersProcess();
    Px300PeersProcess(const Px300PeersProcess&) = delete;
    Px300PeersProcess& operator=(const Px300PeersProcess&) = delete;

    // Starts `program` (the px300-peers executable) for these loopback addresses on `port` (0: ports
    // chosen by the system), or (serial) one printer on a pseudo-terminal. False with Error() when it
    // could not.
    bool StartTcp(const std::string& program, const std::vector<std::string>& addresses, int port = 0);
    bool StartSerial(const std::string& program);
    void Stop();

    // "address:port" of each printer in the order asked, or the terminal path of the serial one.
    const std::vector<std::string>& Endpoints() const { return m_endpoints; }
    const std::string& Error() const { return m_error; }

    // The items a printer holds ("serial", or its address); false when the peer did not answer. A name
    // is its bytes as the printer holds them (in its code page), line breaks included.
    bool Dump(const std::string& printer, std::vector<Px300PeerItem>& items);
    // The printer lets `n` more requests through, then answers nothing more.
    bool SilentAfter(const std::string& printer, int n);
    // The printer lets `n` more requests through, then drops the connection at every request.
    bool DropAfter(const std::string& printer, int n);
    // The printer refuses every request from now on.
    bool Refuse(const std::string& printer);
    // The printer drops the faults set above and answers as it should again.
    bool Heal(const std::string& printer);
    // The printer is switched off (connects refused; the serial one's terminal gone), or on again.
    bool SwitchOff(const std::string& printer);
    bool SwitchOn(const std::string& printer);
    // The printer forgets every item.
    bool Clear(const std::string& printer);

private:
    bool Start(const std::string& program, const std::vector<std::string>& args, std::size_t printers);
    bool ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline);
    bool Command(const std::string& command, std::vector<std::string>& lines);

    pid_t m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
    std::string m_buffer;
    std::vector<std::string> m_endpoints;
    std::string m_error;
};
