#pragma once
// Non-blocking TCP sockets whose events arrive as messages, the way the system's window-message sockets
// work: a client posts "received", "closed", "connected" and "sent" to a message-router handle, with a
// value of the owner's choosing (the connection slot) as lParam; a listener posts "a connection waits".
//
// Each socket has a small thread of its own that waits for the socket and posts; the owner reads,
// writes and closes on its own thread (normally the user-interface thread).
//  - Received: posted once when bytes (or the peer's close) are ready; posted again only after the
//    owner called Receive, so a slow owner is not flooded.
//  - Closed: posted once when the peer closed the connection or the connection failed after it was
//    up. Bytes that arrived before the close are still delivered first.
//  - Connected: posted when a Connect finished, wParam 0 or the error number (errno).
//  - Sent: posted when bytes that the socket could not take at once have all gone out.
// Send never loses bytes: what the socket does not take now is kept and sent when it is writable.
// Destroying the object (or Close) stops its thread; a message already posted may still arrive, so
// an owner that gets a message for a socket it no longer has ignores it.
#include "platform/MessageRouter.h"
#include "platform/Messages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// The messages of the system's TCP client (lParam the slot).
constexpr unsigned WM_TCP_RECEIVE = WM_USER + 200;
constexpr unsigned WM_TCP_CLOSE = WM_USER + 201;
constexpr unsigned WM_TCP_CONNECT = WM_USER + 202;
constexpr unsigned WM_TCP_SEND = WM_USER + 203;

struct TcpMessages {
    unsigned receive = WM_TCP_RECEIVE;
    unsigned close = WM_TCP_CLOSE;
    unsigned connect = WM_TCP_CONNECT;
    unsigned send = WM_TCP_SEND;
};

class TcpClient {
public:
    TcpClient(Handle target, std::intptr_t lParam, TcpMessages messages = {});
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // A client for a connection that a TcpListener accepted (fd from TcpListener::Accept).
    static std::unique_ptr<TcpClient> Adopt(int fd, Handle target, std::intptr_t lParam,
                                            TcpMessages messages = {});

    // Starts connecting to host:port (dotted address or a name). False, with *error set, when that
    // fails at once; otherwise the outcome arrives as the connect message. A second Connect closes
    // the first connection.
    bool Connect(const std::string& host, std::uint16_t port, int* error = nullptr);
    // Takes up to `capacity` bytes that have arrived, without waiting: the count, 0 when nothing is
    // there (or the peer closed), -1 on an error. Re-arms the received message.
    std::ptrdiff_t Receive(void* buffer, std::size_t capacity);
    // Queues the bytes and sends what the socket takes now; false when not connected.
    bool Send(const void* data, std::size_t size);
    void Close();

    bool IsConnected() const;
    bool IsConnecting() const;
    std::size_t PendingSend() const; // bytes kept for sending
    std::intptr_t LParam() const { return m_lParam; }

    struct State;

private:
    void Start(int fd, bool connecting);

    Handle m_target;
    std::intptr_t m_lParam;
    TcpMessages m_messages;
    std::shared_ptr<State> m_state;
};

class TcpListener {
public:
    // `acceptMessage` is posted to `target` with `lParam` when a connection waits to be accepted.
    TcpListener(Handle target, unsigned acceptMessage, std::intptr_t lParam = 0);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Listens on address:port ("" or "0.0.0.0" any; port 0 one from the system). False with *error.
    bool Listen(const std::string& address, std::uint16_t port, int backlog = 5, int* error = nullptr);
    std::uint16_t Port() const { return m_port; }
    bool IsListening() const;
    // Accepts one waiting connection: a non-blocking descriptor for TcpClient::Adopt (or -1 when none
    // waits) and the peer's dotted address. Re-arms the accept message.
    int Accept(std::string* peerAddress = nullptr);
    void Close();

    struct State;

private:
    Handle m_target;
    unsigned m_message;
    std::intptr_t m_lParam;
    std::uint16_t m_port = 0;
    std::shared_ptr<State> m_state;
};

} // namespace plat
