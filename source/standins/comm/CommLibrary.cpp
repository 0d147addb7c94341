// ROREVED.so: the communication library. CCommLibrary keeps the transport, the interpreters and the
// connections; the exports below copy what they are handed and never throw.
#include "standins/comm/CommLibrary.h"

#include "platform/Path.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Holds the process-wide registry behind the exported C functions and hands each call on to the
// connection it concerns. Set-up calls load modules and register connections under address and
// number; later calls look the connection up with Find and work on a shared pointer, so it
// outlives a removal going on at the same time. One mutex guards the registry and another the list
// of pending wake-ups. Slow steps such as loading a module, waking a thread or waiting for one to
// end run outside these locks. Close takes everything down in dependency order.
#define NV_COMM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Copies up to the first zero byte but at most max bytes, so an unterminated field of that size
// can be read. Blanks are kept, and null gives an empty string.
std::string TrimCopy(const char* text, size_t max)
{
    std::string s = text ? std::string(text, strnlen(text, max)) : std::string();
    return s;
}

} // namespace

// The local static is built on first use, which C++ makes safe between threads; its destructor
// runs Close at exit.
CCommLibrary& CCommLibrary::Instance()
{
    static CCommLibrary library;
    return library;
}

CCommLibrary::~CCommLibrary()
{
    Close();
}

std::string CCommLibrary::OwnFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&CCommLibrary::OwnFolder), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }
    return {};
}

// The module is loaded and its table checked before anything is stored, so a failed call leaves
// the transport chosen earlier in force.
int CCommLibrary::SetCommLibrary(int kind, const char* transportFile)
{
    if (!transportFile || !*transportFile)
        return 0;
    auto module = std::make_unique<plat::Module>();
    if (!module->Load(transportFile, OwnFolder()))
        return 0;
    auto get = module->Bind<PFN_GetCommTransport>("GetCommTransport");
    const CommTransport* t = get ? get() : nullptr;
    // A table smaller than the structure this code was built with would lack fields that are read
    // later, so it is refused.
    if (!t || t->size < sizeof(CommTransport))
        return 0;
    std::lock_guard lock(m_mutex);
    m_kind = kind;
    m_transport = t;
    // The table t belongs to the module, so the module must stay loaded as long as m_transport is
    // in use. Modules chosen earlier stay in the list too.
    m_transportModules.push_back(std::move(module));
    return 1;
}

int CCommLibrary::AddInterpreter(int group, int code, const char* file)
{
    if (!file || !*file)
        return 0;
    auto module = std::make_shared<CInterpreterModule>();
    if (!module->Load(file, OwnFolder()))
        return 0;
    std::lock_guard lock(m_mutex);
    // The same file under another code is the same interpreter (one set of codecs, one set of locks).
    for (auto& m : m_modules)
        if (m->Path() == module->Path())
            module = m;
    // m_modules holds each interpreter once, while m_interpreters may point several keys at the
    // same one. Only a module that is new here still needs the data-option path.
    if (std::find(m_modules.begin(), m_modules.end(), module) == m_modules.end()) {
        m_modules.push_back(module);
        if (!m_dataOption.empty())
            module->SetDataOptionFile(m_dataOption);
    }
    const std::pair<uint16_t, uint16_t> key(static_cast<uint16_t>(group), static_cast<uint16_t>(code));
    // Registering a key again replaces its interpreter; the former one stays in m_modules and so
    // is still returned by Interpreters.
    for (auto& [k, m] : m_interpreters)
        if (k == key) {
            m = module;
            return 1;
        }
    m_interpreters.emplace_back(key, module);
    return 1;
}

// Null or an empty string clears the path. Interpreters registered later receive a non-empty path
// from AddInterpreter.
void CCommLibrary::SetDataOptionFilePath(const char* path)
{
    std::vector<std::shared_ptr<CInterpreterModule>> modules;
    {
        std::lock_guard lock(m_mutex);
        m_dataOption = path && *path ? plat::ToPosix(path) : std::string();
        modules = m_modules;
    }
    for (auto& m : modules)
        m->SetDataOptionFile(m_dataOption);
}

bool CCommLibrary::AddConnection(const CommSettings& settings)
{
    if (settings.address.empty())
        return false;
    std::lock_guard lock(m_mutex);
    // A known key gets its settings replaced within the same object, so pointers handed out by
    // Find go on referring to the live connection.
    for (auto& c : m_connections) {
        if (c->Address() == settings.address && c->Number() == settings.number) {
            c->SetSettings(settings);
            return true;
        }
    }
    m_connections.push_back(std::make_shared<CCommConnection>(*this, settings));
    return true;
}

bool CCommLibrary::RemoveConnection(const char* address, int number)
{
    if (!address)
        return false;
    std::shared_ptr<CCommConnection> gone;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if ((*it)->Address() == address && (*it)->Number() == number) {
                // Only the list entry is taken out under the lock. Shutdown may wait for the I/O
                // thread, and a callback on that thread may call an export that needs m_mutex, so
                // waiting with the lock held could deadlock.
                gone = std::move(*it);
                m_connections.erase(it);
                break;
            }
        }
    }
    if (!gone)
        return false;
    gone->Shutdown(); // closes the link and ends its thread (a request still queued is dropped)
    return true;
}

// With (A,1) and (A,2) registered, asking for (A,-1) gives the first, and (A,3) gives null. With
// (A,-1) and (A,3), asking for (A,3) gives the exact one although the loose match comes earlier,
// because the search goes on after noting it.
std::shared_ptr<CCommConnection> CCommLibrary::Find(const char* address, int number)
{
    if (!address)
        return nullptr;
    std::lock_guard lock(m_mutex);
    std::shared_ptr<CCommConnection> loose;
    for (auto& c : m_connections) {
        if (c->Address() != address)
            continue;
        if (c->Number() == number)
            return c;
        if (!loose && (number == -1 || c->Number() == -1))
            loose = c;
    }
    return loose;
}

const CommTransport* CCommLibrary::Transport()
{
    std::lock_guard lock(m_mutex);
    return m_transport;
}

std::shared_ptr<CInterpreterModule> CCommLibrary::InterpreterFor(uint16_t group, uint16_t code)
{
    std::lock_guard lock(m_mutex);
    for (auto& [k, m] : m_interpreters)
        if (k.first == group && k.second == code)
            return m;
    return nullptr;
}

// Returns a copy, so the caller can walk it without the lock, and its shared pointers keep the
// interpreters alive even if Close empties the registry.
std::vector<std::shared_ptr<CInterpreterModule>> CCommLibrary::Interpreters()
{
    std::lock_guard lock(m_mutex);
    return m_modules;
}

void CCommLibrary::Kick(const std::shared_ptr<CCommConnection>& connection)
{
    {
        std::lock_guard lock(m_kickMutex);
        // While m_kicking is false the list is empty: entries are added only when it is true, and
        // it is reset only together with an empty list.
        if (m_kicking) {
            m_kicks.push_back(connection);
            return;
        }
        m_kicking = true;
    }
    connection->Wake();
}

// Example: A is being woken while B, C, D and E wait. A wakes B and C, B wakes D and E, and C
// finds the list empty and clears the flag, so the next Kick wakes its connection directly.
void CCommLibrary::PassKicks()
{
    std::shared_ptr<CCommConnection> next[2];
    int count = 0;
    {
        std::lock_guard lock(m_kickMutex);
        while (count < 2 && !m_kicks.empty()) {
            next[count++] = std::move(m_kicks.front());
            m_kicks.pop_front();
        }
        // The empty check and the reset share one hold of m_kickMutex; otherwise a connection
        // could join the list in between and nobody would wake it.
        if (count == 0)
            m_kicking = false;
    }
    for (int i = 0; i < count; ++i)
        next[i]->Wake();
}

// Connections go first, because their threads may be running code from the transport and
// interpreter modules released below. m_mutex is not held during the shutdowns, for the same
// reason as in RemoveConnection. Afterwards the registry is back in its initial state and can be
// filled again.
void CCommLibrary::Close()
{
    std::vector<std::shared_ptr<CCommConnection>> connections;
    {
        std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
    {
        std::lock_guard lock(m_kickMutex);
        m_kicks.clear();
        m_kicking = false;
    }
    for (auto& c : connections)
        c->Shutdown();
    connections.clear();
    std::lock_guard lock(m_mutex);
    m_interpreters.clear();
    m_modules.clear();
    m_transport = nullptr;
    m_transportModules.clear();
    m_kind = 0;
    m_dataOption.clear();
}

// ---------------------------------------------------------------------------------------------
// CheckIp

namespace {

// A numeric address needs no lookup; anything else goes to the system resolver, which may block.
// The hints restrict the results to IPv4, which makes the cast of the first result valid. The port
// stays 0 for the caller to fill in.
bool ResolveV4(const char* address, sockaddr_in& out)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address, &out.sin_addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (::getaddrinfo(address, nullptr, &hints, &res) != 0 || !res)
        return false;
    out.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
    return true;
}

// Port given: a TCP connection to address:port opens within the time limit. Port 0 (the database
// servers of the scheduler, whose port is not known here): the address resolves and the system has
// a route to it; no packet is sent, and whether the database itself answers is for its own open to say.
int CheckAddress(const char* address, uint16_t port, int timeoutMs)
{
    sockaddr_in addr;
    if (!address || !*address || !ResolveV4(address, addr))
        return 0;
    // Port 9 is only a filler for the datagram case, where connect merely records the peer and
    // picks a route.
    addr.sin_port = htons(port ? port : 9);
    const int fd = ::socket(AF_INET, (port ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    bool ok = rc == 0;
    // A non-blocking connect normally reports EINPROGRESS. The socket becomes writable on failure
    // as well as on success, so SO_ERROR has to be 0 too; a poll time-out counts as failure.
    // timeoutMs limits this wait only, not the name lookup before it.
    if (!ok && port && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        ok = ::poll(&p, 1, timeoutMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
             err == 0;
    }
    ::close(fd);
    return ok ? 1 : 0;
}

// The address text is copied, so the caller may reuse its buffer after the call. A null address
// becomes an empty one, which AddConnection refuses.
CommSettings FromDescriptor(const ConnectDescriptor& d)
{
    CommSettings s;
    s.address = TrimCopy(d.lpszAddress, 255);
    s.number = d.nConnectNo;
    s.port = d.wPort;
    s.group = d.wInterpreterGroup;
    s.interpreter = d.wInterpreter;
    s.timeout = d.wTimeout;
    s.retry = d.wRetry;
    s.linkType = d.byLinkType;
    s.baud = d.byBaudCode;
    s.param = d.byParam;
    s.receive = d.pfnReceive;
    s.status = d.pfnStatus;
    // The four slots keep this order in GetConnectInfoEx and SetConnectInfoEx as well; change all
    // three together.
    s.versions[0] = d.nVersionMajor;
    s.versions[1] = d.nVersionMinor;
    s.versions[2] = d.nParam1;
    s.versions[3] = d.nParam2;
    return s;
}

// Exceptions must not leave a C function whose caller may not be C++, so each one becomes 0, the
// value the exports use for failure.
template <class Fn> int Guard(Fn fn) noexcept
{
    try {
        return fn();
    } catch (...) {
        return 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Exports

NV_COMM_EXPORT int SetCommLibrary(int kind, const char* transportFile, int)
{
    return Guard([&] { return CCommLibrary::Instance().SetCommLibrary(kind, transportFile); });
}

NV_COMM_EXPORT int AddInterpreter(int group, int code, const char* file)
{
    return Guard([&] { return CCommLibrary::Instance().AddInterpreter(group, code, file); });
}

NV_COMM_EXPORT int SetDataOptionFilePath(const char* path)
{
    return Guard([&] {
        CCommLibrary::Instance().SetDataOptionFilePath(path);
        return 1;
    });
}

NV_COMM_EXPORT int AddConnectionEx(ConnectDescriptor d)
{
    return Guard([&] { return CCommLibrary::Instance().AddConnection(FromDescriptor(d)) ? 1 : 0; });
}

NV_COMM_EXPORT int AddProcConnectionEx(int linkType, const char* address, uint16_t port, int group,
                                       int interpreter, int timeout, int retry, int param,
                                       PFN_COMM_RECEIVE receive, PFN_COMM_STATUS status, int connectNo, int)
{
    return Guard([&] {
        // Filling a descriptor lets both ways of adding a connection share FromDescriptor. The
        // casts keep only the low bits, so time-out and retry must fit in 16 bits and link type
        // and param in 8.
        ConnectDescriptor d;
        d.nConnectNo = static_cast<int16_t>(connectNo);
        // The cast only satisfies the field's type; FromDescriptor reads the text and does not
        // write to it.
        d.lpszAddress = const_cast<char*>(address);
        d.wPort = port;
        d.wInterpreterGroup = static_cast<uint16_t>(group);
        d.wInterpreter = static_cast<uint16_t>(interpreter);
        d.wTimeout = static_cast<uint16_t>(timeout);
        d.wRetry = static_cast<uint16_t>(retry);
        d.byLinkType = static_cast<uint8_t>(linkType);
        d.byBaudCode = 1;
        d.byParam = static_cast<uint8_t>(param);
        d.pfnReceive = receive;
        d.pfnStatus = status;
        return CCommLibrary::Instance().AddConnection(FromDescriptor(d)) ? 1 : 0;
    });
}

NV_COMM_EXPORT int AddProcConnection(int linkType, const char* address, uint16_t port, int group,
                                     int interpreter, int timeout, int retry, int param,
                                     PFN_COMM_RECEIVE receive, PFN_COMM_STATUS status)
{
    // Number -1 makes this connection the fallback for its address: Find returns it for other
    // numbers that have no exact match, unless another -1 entry comes first.
    return AddProcConnectionEx(linkType, address, port, group, interpreter, timeout, retry, param, receive,
                               status, -1, 0);
}

NV_COMM_EXPORT int Connect(const char* address, int connectNo)
{
    return Guard([&] {
        auto c = CCommLibrary::Instance().Find(address, connectNo);
        // The caller's number is passed on because Find may have returned a connection registered
        // under a different one.
        return c ? c->Connect(connectNo) : 0;
    });
}

NV_COMM_EXPORT int Disconnect(const char* address, int connectNo)
{
    return Guard([&] {
        auto c = CCommLibrary::Instance().Find(address, connectNo);
        if (!c)
            return 0;
        // The connection stays registered and can be opened again; RemoveConnection is what
        // forgets it.
        c->Disconnect();
        return 1;
    });
}

NV_COMM_EXPORT int RemoveConnection(const char* address, int connectNo)
{
    return Guard([&] { return CCommLibrary::Instance().RemoveConnection(address, connectNo) ? 1 : 0; });
}

NV_COMM_EXPORT int SendDataEx(INTERPRETER_PACKET packet)
{
    return Guard([&] {
        // No address, or a data length without data: nothing to send.
        if (!packet.lpszAddress || (packet.wDataLength && !packet.lpData))
            return 0;
        auto c = CCommLibrary::Instance().Find(packet.lpszAddress, packet.nScaleNo);
        if (!c)
            return 0;
        CommRequest r;
        // This copies the structure only, so its pointers still refer to the caller's memory;
        // CommRequest::Packet later sets them to the copies made below.
        r.packet = packet;
        r.address = TrimCopy(packet.lpszAddress, 255);
        // Short data is padded with zeros up to IP_INTERPRET_BUFFER_SIZE, and longer data gets its
        // full length.
        r.data.assign(std::max<size_t>(packet.wDataLength, IP_INTERPRET_BUFFER_SIZE), 0);
        if (packet.wDataLength)
            std::memcpy(r.data.data(), packet.lpData, packet.wDataLength);
        c->Send(std::move(r));
        // 1 means the request was handed to the connection; whether it was sent or answered comes
        // later through the callbacks.
        return 1;
    });
}

NV_COMM_EXPORT int GetConnectInfoEx(const char* address, int connectNo, ConnectDescriptor* d)
{
    return Guard([&] {
        auto c = CCommLibrary::Instance().Find(address, connectNo);
        if (!c || !d)
            return 0;
        const CommSettings s = c->Settings();
        d->nConnectNo = s.number;
        d->wPort = s.port;
        d->wInterpreterGroup = s.group;
        d->wInterpreter = s.interpreter;
        d->wTimeout = s.timeout;
        d->wRetry = s.retry;
        d->byLinkType = s.linkType;
        d->byBaudCode = s.baud;
        d->byParam = s.param;
        d->pfnReceive = s.receive;
        d->pfnStatus = s.status;
        d->nVersionMajor = s.versions[0];
        d->nVersionMinor = s.versions[1];
        d->nParam1 = s.versions[2];
        d->nParam2 = s.versions[3];
        // Both text pointers are the caller's buffers, or null to skip that text. They must hold
        // COMM_ADDRESS_SIZE and COMM_INFO_SIZE bytes; longer text is cut and still terminated.
        if (d->lpszAddress)
            std::snprintf(d->lpszAddress, COMM_ADDRESS_SIZE, "%s", s.address.c_str());
        if (d->lpszInfo)
            std::snprintf(d->lpszInfo, COMM_INFO_SIZE, "%s %s:%u interpreter %u/%u %s",
                          s.linkType == 3 ? "RS-232" : "TCP/IP", s.address.c_str(), s.port, s.group,
                          s.interpreter, c->IsLinked() ? "connected" : "closed");
        return 1;
    });
}

NV_COMM_EXPORT int SetConnectInfoEx(const char* address, int connectNo, ConnectDescriptor d)
{
    return Guard([&] {
        auto c = CCommLibrary::Instance().Find(address, connectNo);
        if (!c)
            return 0;
        // Starts from the current settings, so a zero or null field keeps the old value where it
        // is tested below. Interpreter, retry and the four version slots are always overwritten: a
        // retry of 0 is stored as 0. Address, number and byParam are not taken from the
        // descriptor.
        CommSettings s = c->Settings();
        if (d.wPort)
            s.port = d.wPort;
        if (d.wInterpreterGroup)
            s.group = d.wInterpreterGroup;
        s.interpreter = d.wInterpreter;
        if (d.wTimeout)
            s.timeout = d.wTimeout;
        s.retry = d.wRetry;
        if (d.byLinkType)
            s.linkType = d.byLinkType;
        if (d.byBaudCode)
            s.baud = d.byBaudCode;
        if (d.pfnReceive)
            s.receive = d.pfnReceive;
        if (d.pfnStatus)
            s.status = d.pfnStatus;
        s.versions[0] = d.nVersionMajor;
        s.versions[1] = d.nVersionMinor;
        s.versions[2] = d.nParam1;
        s.versions[3] = d.nParam2;
        c->SetSettings(s);
        return 1;
    });
}

NV_COMM_EXPORT int CheckIp(int, const char* address, uint16_t port)
{
    // The first argument is ignored, and a TCP attempt gets at most 3000 ms to connect.
    return Guard([&] { return CheckAddress(address, port, 3000); });
}

NV_COMM_EXPORT int CloseCommLibrary(void)
{
    return Guard([&] {
        CCommLibrary::Instance().Close();
        return 1;
    });
}
