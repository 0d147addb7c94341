// px300-peers: simulated PX300 label printers on loopback addresses, as a program of its own, so that
// Norvale's transfers can be tried on one machine without hardware.
//
//   px300-peers [--port N] [--seconds N] [address ...]
//
// Each address (default 127.0.0.2 and 127.0.0.3; loopback only) gets a printer of its own on the port
// (default 20304, the scales' port). The printers keep their items in memory; the program prints one
// line per address it listens on and a line with each printer's item count when it ends: on Ctrl-C,
// on SIGTERM, or after --seconds (default 3600).
#include "tests/peers/Px300TcpServer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int)
{
    g_stop = true;
}

int Usage()
{
    std::fprintf(stderr, "usage: px300-peers [--port N] [--seconds N] [127.x.y.z ...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int port = 20304;
    long seconds = 3600;
    std::vector<std::string> addresses;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--port" || a == "--seconds") && i + 1 < argc) {
            const long v = std::strtol(argv[++i], nullptr, 10);
            if (a == "--port")
                port = static_cast<int>(v);
            else
                seconds = v;
        } else if (a.rfind("--", 0) == 0) {
            return Usage();
        } else {
            addresses.push_back(a);
        }
    }
    if (port <= 0 || port > 65535 || seconds <= 0)
        return Usage();
    if (addresses.empty())
        addresses = {"127.0.0.2", "127.0.0.3"};

    std::vector<std::unique_ptr<Px300Sim>> sims;
    std::vector<std::unique_ptr<Px300TcpServer>> servers;
    for (const std::string& address : addresses) {
        sims.push_back(std::make_unique<Px300Sim>());
        servers.push_back(std::make_unique<Px300TcpServer>(*sims.back()));
        if (!servers.back()->Start(address, static_cast<uint16_t>(port))) {
            std::fprintf(stderr,
                         "px300-peers: cannot listen on %s:%d (loopback addresses only; is the port free?)\n",
                         address.c_str(), port);
            return 1;
        }
        std::printf("PX300 listening on %s:%u\n", address.c_str(), servers.back()->Port());
    }
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!g_stop && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (std::size_t i = 0; i < servers.size(); ++i) {
        servers[i]->Stop();
        std::printf("%s: %zu items\n", addresses[i].c_str(), sims[i]->ItemCount());
    }
    return 0;
}
