#pragma once
// CTcpServerSocket: a TCP listener with a table of accepted clients, driven by socket messages. Nothing
// in the system creates it; it is kept for a scale that connects to the PC.
//
// Every accepted client has a 2,048-byte buffer. What a client sends is handed to the notify window as a
// data message (a record of at most 1,024 bytes with the peer's address, the client's index and the
// length) and held in the client's buffer until it has been written back to the client. Reads are
// bounded by the free room of the buffer and by the record's 1,024 bytes, so a client can never write
// past either; when the buffer is full, reading waits until the held bytes are written.
#include "platform/MessageRouter.h"
#include "platform/TcpSocket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The record of the data message (passed by pointer; valid during the call).
#pragma pack(push, 1)
struct TcpServerDataRecord {
    uint8_t data[1024];
    uint32_t peerAddress; // 1024: in_addr order
    uint16_t clientIndex; // 1028
    uint16_t length;      // 1030
};
#pragma pack(pop)
static_assert(sizeof(TcpServerDataRecord) == 1032);

class CTcpServerSocket {
public:
    static constexpr size_t kClientBuffer = 2048;
    static constexpr size_t kRecordData = 1024;
    static constexpr size_t kSendPiece = 1460;

    struct Client {
        std::unique_ptr<plat::TcpClient> socket;
        int id = 0; // the socket's number in the table's messages
        uint32_t peerAddress = 0;
        std::string peerText;
        int64_t acceptedTick = 0;
        bool bufferFull = false;
        size_t held = 0;  // bytes in the buffer
        size_t sent = 0;  // of those, written back
        size_t total = 0; // bytes received in all
        uint8_t buffer[kClientBuffer] = {};
    };

    // `loop`: where the socket messages run (the main loop when null).
    explicit CTcpServerSocket(plat::EventLoop* loop = nullptr);
    ~CTcpServerSocket();

    void SetNotifyMessages(unsigned socketMessage, unsigned dataMessage);
    void SetNotifyWindow(plat::Handle window) { m_window = window; }

    // Listens on `port` (0: one from the system) on `address` (any when empty). False after a message box
    // naming the failed step; the text of the last message is kept.
    bool StartServer(uint16_t port, const std::string& address = {});
    void StopServer();
    uint16_t Port() const { return m_listener ? m_listener->Port() : 0; }
    const std::string& Message() const { return m_message; }

    // The socket message's dispatch: 2 accept, 3 read, 4 write, 9 close, 0 nothing.
    int OnSocketMessage(unsigned event, int client);
    int SendToClient(int index, const void* bytes, size_t size);

    int ClientCount() const { return static_cast<int>(m_clients.size()); }
    const Client* ClientAt(int index) const;
    int FindClient(int id) const;
    size_t AcceptedCount() const { return m_accepted; }
    size_t ReceivedBytes() const { return m_received; }
    size_t ClosedCount() const { return m_closed; }

    // "%ld bytes in %ld.%ld seconds (%ld.%ld Kbytes/sec)\n"; elapsed times up to 55 ms count as 27 ms.
    static std::string FormatTransferRate(long size, int64_t startTick, int64_t nowTick);
    static std::string FormatSocketError(int code);
    // The PC's first address.
    static std::string GetLocalIp();

    enum : unsigned { EventAccept = 2, EventRead = 3, EventWrite = 4, EventClose = 9 };

private:
    std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    void Accept();
    void Read(int index);
    void Write(int index);
    void RemoveClient(int index);
    void Fail(const std::string& text);

    plat::MessageTarget m_target;
    std::unique_ptr<plat::TcpListener> m_listener;
    std::vector<std::unique_ptr<Client>> m_clients;
    plat::Handle m_window = 0;
    unsigned m_socketMessage = 0x400 + 300;
    unsigned m_dataMessage = 0x400 + 301;
    std::string m_message;
    int m_nextId = 1;
    size_t m_accepted = 0, m_received = 0, m_closed = 0;
};
