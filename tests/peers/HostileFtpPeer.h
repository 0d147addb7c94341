// HostileFtpPeer: a store file server that does not play fair, for the bounds of the FTP client.
// It runs on a thread of the test process on a loopback address, logs anyone in, answers the few
// commands an active-mode client sends and, on the data connection it opens back to the client,
// sends a listing and files the way the test says: whole, without end, or a byte at a time. It is
// written from the FTP command description alone, apart from the client code.
//
//   HostileFtpPeer peer({.listing = HostileFtpPeer::Send::Endless});
//   ASSERT_TRUE(peer.Start("127.0.0.8"));   // the client connects to 127.0.0.8:peer.Port()
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HostileFtpPeer {
public:
    enum class Send {
        Whole,   // the listing of `names`, or `fileBytes` of content, then the end of the transfer
        Endless, // bytes as fast as the client takes them, until it goes
        Drip,    // one byte every `dripGap`, until the client goes
    };
    struct Options {
        Send listing = Send::Whole;
        Send file = Send::Whole;
        std::vector<std::string> names = {"ITEM01.TXT"}; // the files the listing gives (MLSD facts)
        std::size_t fileBytes = 16;                      // the size of every file served whole
        std::chrono::milliseconds dripGap{20};
    };

    explicit HostileFtpPeer(Options options);
    ~HostileFtpPeer();
    HostileFtpPeer(const HostileFtpPeer&) = delete;
    HostileFtpPeer& operator=(const HostileFtpPeer&) = delete;

    // Listens on a loopback address (127.0.0.0/8 only) with a port from the system.
    bool Start(const std::string& address = "127.0.0.1");
    void Stop();
    uint16_t Port() const { return m_port; }

    // The commands received, in order ("RETR ITEM01.TXT"); the password is not kept.
    std::vector<std::string> Commands() const;
    // The bytes sent so far, replies included.
    std::uint64_t BytesSent() const { return m_sent; }

private:
    void Serve();
    void Session(int control);
    // Sends on a data connection as `how` says, ending when the client goes or the peer stops.
    void Transfer(int data, Send how, const std::string& whole);
    bool SendAll(int fd, const char* bytes, std::size_t size);

    Options m_options;
    std::string m_address;
    uint16_t m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_sent{0};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_commands;
};
