#pragma once
// CCommConnection: one connection of the communication library (an address and a connection number)
// with its own I/O thread. The thread opens the link, runs the exchanges one request at a time in the
// order they were queued, and calls the callbacks; it ends when the connection has neither a link nor
// work, and starts again with the next request.
//
// The exchange of one request:
//  1. Interpreter: the one registered under the connection's group and interpreter code; for the
//     identification codes 61, 62 and 65 the first loaded interpreter whose Deinterpret builds a frame
//     (the connection's own first). None: state 21 (link type 2 without an interpreter passes the bytes
//     through unchanged).
//  2. AddBuffer and SetDataStruct once per connection key and data code; Deinterpret into a zero-filled
//     buffer. 0: state 21. A status-1 header alone: nothing to send, the reply is an empty record.
//  3. The frame goes out whole (after the header; no header: all of it).
//  4. Every piece that arrives (all bytes ready at that moment) goes to Interpret in a copy of the whole
//     request packet with a zero-filled buffer; the result header's status decides: 0 wait for more,
//     1 to 3 final (the receive callback gets the record after the header), no header: final as it is.
//     An Interpret result of 0 drops the piece.
//  5. No final result within the time-out of the send (however many pieces came meanwhile, taken or
//     not): Deinterpret again and resend, wRetry times; then state 20. The peer closing or a read error:
//     state 22; a write error: state 21.
// For the data codes 17, 40, 54-60 and 105 the interpreter's exchange lock is held from step 2 to the
// final result. Time-outs count on plat::Clock, so a test with a fake clock decides when they pass.
#include "common/include/CommLibrary.h"
#include "standins/comm/Transport.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CCommLibrary;
class CInterpreterModule;

struct CommSettings {
    std::string address;
    int16_t number = -1;
    uint16_t port = 0;
    uint16_t group = 0;
    uint16_t interpreter = 0;
    uint16_t timeout = 3000;
    uint16_t retry = 3;
    uint8_t linkType = 1;
    uint8_t baud = 0;
    uint8_t param = 0;
    PFN_COMM_RECEIVE receive = nullptr;
    PFN_COMM_STATUS status = nullptr;
    int32_t versions[4] = {};
};

// A request as the library keeps it: a deep copy of the packet, its address and its data, the data
// zero-filled to at least the size an interpreter may read.
struct CommRequest {
    INTERPRETER_PACKET packet;
    std::string address;
    std::vector<uint8_t> data;
    // The packet with its pointers on this request's copies.
    INTERPRETER_PACKET Packet();
};

class CCommConnection : public std::enable_shared_from_this<CCommConnection> {
public:
    CCommConnection(CCommLibrary& library, const CommSettings& settings);
    ~CCommConnection();
    CCommConnection(const CCommConnection&) = delete;
    CCommConnection& operator=(const CCommConnection&) = delete;

    CommSettings Settings() const;
    void SetSettings(const CommSettings& settings);
    // The connection's key, fixed when it was added.
    const std::string& Address() const { return m_address; }
    int16_t Number() const { return m_number; }

    // Opens the link (when it is not open) and reports state 1 or 8; 1 when connected.
    int Connect(int number);
    // Closes the link and drops the requests queued before; an exchange in progress ends without a
    // report. Returns at once (also from inside a callback).
    void Disconnect();
    // Queues the request; the link is opened first when it is not open. The I/O thread is woken only
    // when it sleeps, and then through CCommLibrary::Kick.
    void Send(CommRequest request);
    // Wakes the I/O thread.
    void Wake();
    bool IsLinked() const { return m_linked; }
    // Ends the thread and closes the link (waits for the thread unless called on it).
    void Shutdown();

private:
    struct Job {
        bool connect = false;
        int number = -1;
        uint64_t generation = 0;
        CommRequest request;
        std::shared_ptr<std::promise<int>> done;
    };

    void StartThread(); // under m_mutex
    // Takes the wake count; when there was one, passes waits of other connections on (CCommLibrary).
    void DrainWake();
    void Run();
    bool OpenLink(int number);
    void CloseLink();
    void Idle();
    void Exchange(CommRequest& request);
    void PassThrough(CommRequest& request, const CommSettings& s);
    // Waits for the reply pieces until `deadline` (plat::Clock); each piece through `onPiece` (true:
    // final). 0 final, 1 time-out, 2 link lost, 3 aborted by a disconnect.
    int AwaitReply(int64_t deadline, const std::function<bool(const uint8_t*, size_t)>& onPiece);
    bool Write(const uint8_t* frame, size_t size, const CommSettings& s);
    bool Aborted(uint64_t generation) const;
    void Report(int number, uint16_t state);
    void Deliver(const INTERPRETER_PACKET& packet, const CommSettings& s);
    int ReportNumber(int number) const;

    CCommLibrary& m_library;
    const std::string m_address;
    const int16_t m_number;
    mutable std::mutex m_mutex;
    CommSettings m_settings;
    std::deque<Job> m_jobs;
    std::atomic<uint64_t> m_generation{0}; // raised by every Disconnect
    bool m_disconnect = false;
    std::atomic<bool> m_stop{false};
    bool m_running = false;
    bool m_sleeping = false; // the I/O thread waits for the link or a wake, with nothing queued
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    int m_wake = -1;
    std::atomic<bool> m_wakeSent{false}; // Wake wrote to m_wake since DrainWake last read it

    // Owned by the I/O thread.
    const CommTransport* m_transport = nullptr;
    CommLink* m_link = nullptr;
    std::vector<uint8_t> m_out;    // Deinterpret's output
    std::vector<uint8_t> m_piece;  // the bytes read at once
    std::vector<uint8_t> m_result; // Interpret's buffer
    std::atomic<bool> m_linked{false};
    int m_lastNumber = -1;
};
