// RawScale: a scale on the network control's own TCP path. It takes the ASCII requests that the item
// editor hands over as raw frames (one line each, e.g. the raw delete "C43F13,DDPPPPPP" LF) and answers
// in the reply grammar of that path, as its script says: an answer (whole or split), silence, or a
// closed connection. Without a script entry it answers every request with the command result
// "C01:O0" LF.
//
// The frame builders write the reply grammar independently of the product's parser:
//   data            letter, number (2 hex digits), ':', 'L', length (hex), ',', bytes, XOR check byte
//   result          letter, number, ':', 'O' or 'E', value, LF
//   command result  'C', number, ':', text, LF
//   write           letter, number, 'A', address, ',', value, 'L', length (hex), ':', bytes, check byte
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "tests/peers/LoopbackPeer.h"

namespace rawframe {
std::string Hex2(unsigned n);         // two upper-case hex digits
char Check(const std::string& bytes); // XOR of the bytes, from 0
std::string Data(char letter, unsigned number, const std::string& bytes);
std::string Result(char letter, unsigned number, char oe, const std::string& value);
std::string Command(unsigned number, const std::string& text);
std::string Write(char letter, unsigned number, const std::string& address, const std::string& value,
                  const std::string& bytes);
} // namespace rawframe

class RawScale {
public:
    RawScale();
    bool Start(const std::string& address = "127.0.0.1") { return m_peer.Start(address); }
    void Stop() { m_peer.Stop(); }
    uint16_t Port() const { return m_peer.Port(); }
    const std::string& Address() const { return m_peer.Address(); }
    LoopbackPeer& Peer() { return m_peer; }

    // The next requests are answered in this order.
    void Answer(const std::string& bytes);
    void AnswerSplit(const std::string& bytes, const std::vector<size_t>& sizes);
    void StaySilent(int times = 1);
    void CloseOnNext();
    // Every later request (once the script is used up) is answered this way; empty = silent.
    void SetDefault(const std::string& bytes);

    std::vector<std::string> Requests() const { return m_peer.Requests(); }

private:
    PeerReply Next(const std::string& request);

    mutable std::mutex m_mutex;
    std::deque<PeerReply> m_script;
    std::string m_default;
    LoopbackPeer m_peer;
};
