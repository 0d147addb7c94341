/*
 * Runs an echo server: bytes received from a client are shown to the notify window and then sent
 * back to that client. Socket notices reach OnMessage through m_target and become event codes for
 * OnSocketMessage, which informs the window and then accepts, reads, writes or removes. Read and
 * Write share the held and sent counts of a client, and Write restarts reading that stopped on a
 * full buffer. Messages carry a client's lasting id while the methods take its table position, so
 * the position is looked up anew for each message.
 */
#include "main/comm/TcpServerSocket.h"

#include "common/netutil/IPAddressUtil.h"
#include "platform/DateTime.h"
#include "platform/Ui.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr unsigned kAcceptMessage = 0x400 + 210;
}

CTcpServerSocket::CTcpServerSocket(plat::EventLoop* loop)
    : m_target([this](unsigned m, std::uintptr_t w, std::intptr_t l) { return OnMessage(m, w, l); }, loop)
{
}

CTcpServerSocket::~CTcpServerSocket()
{
    StopServer();
}

void CTcpServerSocket::SetNotifyMessages(unsigned socketMessage, unsigned dataMessage)
{
    m_socketMessage = socketMessage;
    m_dataMessage = dataMessage;
}

void CTcpServerSocket::Fail(const std::string& text)
{
    m_message = text;
    plat::Ui().MessageBox(text, "Norvale", plat::MB_OK);
}

// Starting again drops the old listener and its clients first. m_nextId is not reset with the
// counters, so a late message for a client of the previous run matches no new client.
bool CTcpServerSocket::StartServer(uint16_t port, const std::string& address)
{
    StopServer();
    m_accepted = m_received = m_closed = 0;
    m_listener = std::make_unique<plat::TcpListener>(m_target.handle(), kAcceptMessage);
    int error = 0;
    if (!m_listener->Listen(address, port, 5, &error)) {
        m_listener.reset();
        Fail("M11=" + FormatSocketError(error));
        return false;
    }
    // The zero fill and the size less one keep the name terminated even when gethostname cuts it
    // off; an empty name shows as <unknown>.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    char text[1024];
    std::snprintf(text, sizeof text, "Local Host: %s (%s)", GetLocalIp().c_str(),
                  host[0] ? host : "<unknown>");
    m_message = text;
    return true;
}

void CTcpServerSocket::StopServer()
{
    // The listener goes first so that no client can join while the table is emptied. Clients
    // removed here do not count in m_closed, which counts close events only.
    m_listener.reset();
    while (!m_clients.empty())
        RemoveClient(0);
}

std::intptr_t CTcpServerSocket::OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Every notice goes through OnSocketMessage, as the window-message sockets do.
    if (msg == kAcceptMessage)
        return OnSocketMessage(EventAccept, 0);
    const int id = static_cast<int>(lParam);
    if (msg == plat::WM_TCP_RECEIVE)
        return OnSocketMessage(EventRead, id);
    if (msg == plat::WM_TCP_SEND)
        return OnSocketMessage(EventWrite, id);
    if (msg == plat::WM_TCP_CLOSE)
        return OnSocketMessage(EventClose, id);
    return 0;
}

int CTcpServerSocket::OnSocketMessage(unsigned event, int id)
{
    // The window is told before the id is looked up, so it also gets notices for clients no longer
    // in the table.
    if (m_window && m_socketMessage)
        plat::MessageRouter::Post(m_window, m_socketMessage, event, id);
    if (event == EventAccept) {
        Accept();
        return 2;
    }
    const int index = FindClient(id);
    if (index < 0)
        return 0;
    switch (event) {
    case EventRead:
        Read(index);
        return 3;
    case EventWrite:
        Write(index);
        return 4;
    case EventClose:
        RemoveClient(index);
        ++m_closed;
        return 9;
    default:
        return 0;
    }
}

void CTcpServerSocket::Accept()
{
    if (!m_listener)
        return;
    std::string peer;
    const int fd = m_listener->Accept(&peer);
    if (fd < 0)
        return; // would block: nothing waits
    auto c = std::make_unique<Client>();
    c->id = m_nextId++;
    c->socket = plat::TcpClient::Adopt(fd, m_target.handle(), c->id);
    c->peerText = peer;
    c->peerAddress = CIPAddressUtil::ParseIpNetOrder(peer);
    c->acceptedTick = plat::Clock::NowMs();
    m_clients.push_back(std::move(c));
    ++m_accepted;
}

void CTcpServerSocket::Read(int index)
{
    Client& c = *m_clients[static_cast<size_t>(index)];
    const size_t room = kClientBuffer - c.held;
    // Nothing is received here, so the bytes stay with the socket; the flag makes Write ask for
    // another read.
    if (room == 0) {
        c.bufferFull = true; // read again once the held bytes are written
        return;
    }
    const size_t want = std::min(room, kRecordData);
    const std::ptrdiff_t n = c.socket->Receive(c.buffer + c.held, want);
    if (n <= 0)
        return;
    TcpServerDataRecord record{};
    std::memcpy(record.data, c.buffer + c.held, static_cast<size_t>(n));
    record.peerAddress = c.peerAddress;
    record.clientIndex = static_cast<uint16_t>(index);
    record.length = static_cast<uint16_t>(n);
    c.held += static_cast<size_t>(n);
    c.total += static_cast<size_t>(n);
    m_received += static_cast<size_t>(n);
    // Sent, not posted: the record lives on this stack frame and must be used before the call
    // returns.
    if (m_window && m_dataMessage)
        plat::MessageRouter::Send(m_window, m_dataMessage, 0, reinterpret_cast<std::intptr_t>(&record));
    Write(index);
}

// Sends from where the last call stopped. When Send refuses a piece, sent keeps its place and the
// next write event goes on from there.
void CTcpServerSocket::Write(int index)
{
    Client& c = *m_clients[static_cast<size_t>(index)];
    while (c.sent < c.held) {
        const size_t n = std::min(kSendPiece, c.held - c.sent);
        if (!c.socket->Send(c.buffer + c.sent, n))
            return;
        c.sent += n;
    }
    // Space is regained only when everything held has gone out; with 2048 held and 1460 sent there
    // is still no room to read.
    c.held = c.sent = 0;
    if (c.bufferFull) {
        c.bufferFull = false;
        plat::MessageRouter::Post(m_target.handle(), plat::WM_TCP_RECEIVE, 0, c.id);
    }
}

// Bypasses the echo buffer and sends in pieces: 3000 bytes go as 1460, 1460 and 80. A result of 0
// can follow pieces that Send had already taken, and an empty send gives 0 too.
int CTcpServerSocket::SendToClient(int index, const void* bytes, size_t size)
{
    if (index < 0 || index >= ClientCount() || !bytes)
        return 0;
    Client& c = *m_clients[static_cast<size_t>(index)];
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t at = 0; at < size; at += kSendPiece)
        if (!c.socket->Send(p + at, std::min(kSendPiece, size - at)))
            return 0;
    return static_cast<int>(size);
}

void CTcpServerSocket::RemoveClient(int index)
{
    if (index < 0 || index >= ClientCount())
        return;
    // Later clients move down one position, so an index kept across a removal may name another
    // client; the id stays valid.
    m_clients.erase(m_clients.begin() + index); // the table stays without gaps
}

int CTcpServerSocket::FindClient(int id) const
{
    for (int i = 0; i < ClientCount(); ++i)
        if (m_clients[static_cast<size_t>(i)]->id == id)
            return i;
    return -1;
}

const CTcpServerSocket::Client* CTcpServerSocket::ClientAt(int index) const
{
    return index >= 0 && index < ClientCount() ? m_clients[static_cast<size_t>(index)].get() : nullptr;
}

// Works in whole numbers, with tenths cut off, not rounded. 2048 bytes in 1500 ms give a rate of
// 1365, shown as 1.5 seconds and 1.3 Kbytes/sec.
std::string CTcpServerSocket::FormatTransferRate(long size, int64_t startTick, int64_t nowTick)
{
    int64_t ms = nowTick - startTick;
    // This also catches zero and negative spans, so the division below never meets a zero.
    if (ms <= 55)
        ms = 27;
    const long rate = static_cast<long>(size * 1000 / ms); // bytes per second
    char text[160];
    std::snprintf(text, sizeof text, "%ld bytes in %ld.%ld seconds (%ld.%ld Kbytes/sec)\n", size,
                  static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 / 100), rate / 1024,
                  rate % 1024 * 10 / 1024);
    return text;
}

std::string CTcpServerSocket::FormatSocketError(int code)
{
    return std::strerror(code);
}

std::string CTcpServerSocket::GetLocalIp()
{
    CIPAddressUtil util;
    const uint32_t a = util.GetLocalIpAddress();
    return a ? CIPAddressUtil::IpToStringHostOrder(a) : std::string("127.0.0.1");
}
