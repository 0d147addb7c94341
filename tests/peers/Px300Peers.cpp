// px300-peers: simulated PX300 label printers on loopback addresses, as a program of its own, so that
// Norvale's transfers can be tried on one machine without hardware, and so that the end-to-end tests
// have their scales in a process of their own.
//
//   px300-peers [--port N] [--seconds N] [--control] [address ...]
//   px300-peers --serial [--seconds N] [--control]
//
// Each address (default 127.0.0.2 and 127.0.0.3; loopback only) gets a printer of its own on the port
// (default 20304, the scales' port; 0 lets the system choose one per address); an address given as
// "address:port" gets that port (so that one address may have several printers). With --serial one
// printer plays at the other end of a new pseudo-terminal instead. The program prints one line per
// printer, "PX300 listening on <address>:<port>" or "PX300 on <terminal path>" (a link to the
// pseudo-terminal, in a folder of the program's own, removed when the printer is switched off or the
// program ends), then serves until
// Ctrl-C, SIGTERM or --seconds (default 3600), and prints each printer's item count when it ends.
//
// --control: commands are read from standard input, one a line, each answered on standard output by
// its result lines and a last line "ok" (or "error <what>"); the program ends when its input ends.
// A printer is named by its address, by "address:port" (or "serial"):
//   dump <printer>                      one line per stored item: "item <dept> <plu> <name>" (the
//                                       name's bytes with a backslash, CR and LF written "\\",
//                                       "\r" and "\n")
//   clear <printer>                     forgets every item
//   silent-after <printer> <n>          lets n more requests through, then answers nothing more
//   drop-after <printer> <n>            lets n more requests through, then drops the connection at
//                                       every request (the printer goes away midway)
//   refuse <printer>                    refuses every request from now on (a negative reply)
//   heal <printer>                      drops every fault set by the commands above
//   off <printer>                       switches the printer off: its connections and its listener are
//                                       closed (a connect is refused), or its terminal is gone
//   on <printer>                        switches a TCP printer on again, on the same address and port
#include "tests/peers/Px300PtyServer.h"
#include "tests/peers/Px300TcpServer.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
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
    std::fprintf(stderr, "usage: px300-peers [--port N] [--seconds N] [--control] [127.x.y.z ...]\n"
                         "       px300-peers --serial [--seconds N] [--control]\n");
    return 2;
}

struct Printer {
    std::string name; // address, or "serial"
    std::unique_ptr<Px300Sim> sim;
    std::unique_ptr<Px300TcpServer> tcp;
    std::unique_ptr<Px300PtyServer> pty;
    // The serial printer's terminal under a name of its own (a link to it in a folder of this
    // program's). The system hands a freed pseudo-terminal's number to the next one opened anywhere,
    // so a printer switched off must take its name with it: otherwise a program pointed at it would
    // open whatever terminal (another test's printer) now has that number.
    std::string link, linkFolder;
};

// Names the printer's terminal by a link of its own; false when the link cannot be made.
bool MakeTerminalName(Printer& p)
{
    std::string folder = (std::filesystem::temp_directory_path() / "px300-peers-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return false;
    p.linkFolder = folder;
    p.link = folder + "/ttyPX300";
    return ::symlink(p.pty->SlavePath().c_str(), p.link.c_str()) == 0;
}

// The terminal's name goes first, then the terminal: from now on the name opens nothing.
void SwitchOffTerminal(Printer& p)
{
    if (!p.link.empty())
        ::unlink(p.link.c_str());
    if (p.pty)
        p.pty->Stop();
}

void RemoveTerminalName(Printer& p)
{
    if (!p.link.empty())
        ::unlink(p.link.c_str());
    if (!p.linkFolder.empty())
        ::rmdir(p.linkFolder.c_str());
    p.link.clear();
    p.linkFolder.clear();
}

Printer* Find(std::vector<Printer>& printers, const std::string& name)
{
    for (Printer& p : printers)
        if (p.name == name || (p.tcp && p.tcp->Address() + ":" + std::to_string(p.tcp->Port()) == name))
            return &p;
    return nullptr;
}

// Runs one control command; the answer lines go to `out`.
std::string Command(std::vector<Printer>& printers, const std::string& line, std::ostream& out)
{
    std::istringstream in(line);
    std::string verb, name;
    in >> verb >> name;
    Printer* p = Find(printers, name);
    if (!p)
        return "error no printer " + name;
    if (verb == "dump") {
        for (const Px300Item& item : p->sim->Items()) {
            out << "item " << item.wDeptNo << ' ' << item.nPluNo << ' ';
            for (const char c : item.Name())
                out << (c == '\\' ? "\\\\" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c));
            out << '\n';
        }
        return "ok";
    }
    if (verb == "clear") {
        p->sim->ClearItems();
        return "ok";
    }
    if (verb == "silent-after") {
        int n = -1;
        in >> n;
        if (n < 0)
            return "error silent-after needs a count";
        p->sim->AddFault(Px300Fault::Silence().After(n).Always());
        return "ok";
    }
    if (verb == "drop-after") {
        int n = -1;
        in >> n;
        if (n < 0)
            return "error drop-after needs a count";
        p->sim->AddFault(Px300Fault::DropLink().After(n).Always());
        return "ok";
    }
    if (verb == "refuse") {
        p->sim->AddFault(Px300Fault::Refusal('R').Always());
        return "ok";
    }
    if (verb == "heal") {
        p->sim->ClearFaults();
        return "ok";
    }
    if (verb == "off") {
        if (p->tcp)
            p->tcp->Stop();
        SwitchOffTerminal(*p);
        return "ok";
    }
    if (verb == "on") {
        if (!p->tcp)
            return "error only a TCP printer is switched on again";
        const std::string address = p->tcp->Address();
        const uint16_t port = p->tcp->Port();
        p->tcp->Stop();
        p->tcp = std::make_unique<Px300TcpServer>(*p->sim);
        if (!p->tcp->Start(address, port))
            return "error cannot listen again on " + address;
        return "ok";
    }
    return "error unknown command " + verb;
}

// Reads commands until standard input ends or the program is stopped.
void ServeControl(std::vector<Printer>& printers, std::chrono::steady_clock::time_point end)
{
    std::string pending;
    char buffer[512];
    while (!g_stop && std::chrono::steady_clock::now() < end) {
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        const int r = poll(&pfd, 1, 100);
        if (r <= 0)
            continue;
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            return; // the controlling side has gone
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (line.empty())
                continue;
            std::ostringstream answer;
            const std::string result = Command(printers, line, answer);
            std::cout << answer.str() << result << std::endl;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    int port = 20304;
    long seconds = 3600;
    bool serial = false, control = false;
    std::vector<std::string> addresses;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--port" || a == "--seconds") && i + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (!end || *end)
                return Usage();
            if (a == "--port")
                port = static_cast<int>(v);
            else
                seconds = v;
        } else if (a == "--serial") {
            serial = true;
        } else if (a == "--control") {
            control = true;
        } else if (a == "--help") {
            Usage();
            return 0;
        } else if (a.rfind("--", 0) == 0) {
            return Usage();
        } else {
            addresses.push_back(a);
        }
    }
    if (port < 0 || port > 65535 || seconds <= 0 || (serial && !addresses.empty()))
        return Usage();
    if (addresses.empty() && !serial)
        addresses = {"127.0.0.2", "127.0.0.3"};

    std::vector<Printer> printers;
    if (serial) {
        Printer p;
        p.name = "serial";
        p.sim = std::make_unique<Px300Sim>();
        p.pty = std::make_unique<Px300PtyServer>(*p.sim);
        if (!p.pty->Start()) {
            std::fprintf(stderr, "px300-peers: cannot open a pseudo-terminal\n");
            return 1;
        }
        if (!MakeTerminalName(p)) {
            std::fprintf(stderr, "px300-peers: cannot name the pseudo-terminal %s\n",
                         p.pty->SlavePath().c_str());
            RemoveTerminalName(p);
            return 1;
        }
        std::printf("PX300 on %s\n", p.link.c_str());
        printers.push_back(std::move(p));
    }
    for (const std::string& given : addresses) {
        Printer p;
        p.name = given;
        const std::size_t colon = given.find(':');
        const std::string address = given.substr(0, colon);
        const int own = colon == std::string::npos ? port : std::atoi(given.c_str() + colon + 1);
        if (own < 0 || own > 65535)
            return Usage();
        p.sim = std::make_unique<Px300Sim>();
        p.tcp = std::make_unique<Px300TcpServer>(*p.sim);
        if (!p.tcp->Start(address, static_cast<uint16_t>(own))) {
            std::fprintf(stderr,
                         "px300-peers: cannot listen on %s:%d (loopback addresses only; is the port free?)\n",
                         address.c_str(), own);
            return 1;
        }
        std::printf("PX300 listening on %s:%u\n", address.c_str(), p.tcp->Port());
        printers.push_back(std::move(p));
    }
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    if (control) {
        ServeControl(printers, end);
    } else {
        while (!g_stop && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (Printer& p : printers) {
        if (p.tcp)
            p.tcp->Stop();
        SwitchOffTerminal(p);
        RemoveTerminalName(p);
        std::printf("%s: %zu items\n", p.name.c_str(), p.sim->ItemCount());
    }
    return 0;
}
