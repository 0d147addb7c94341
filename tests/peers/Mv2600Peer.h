// Mv2600Peer: an MV2600 scale at packet level, for the tests of the FTP item exchange. The scale's own
// frames are not known (the MV interpreter is the maker's), so the tests put the fake interpreter in
// its place, which sends a request's data bytes as they are and hands every reply piece back as the
// result record. What arrives here is therefore the 107-byte data of a file command:
//     uint16 1, int32 0, then the file name, NUL-terminated, in a 101-byte field;
// and what is sent back is the result record the editor classes:
//     uint16 1                       the command is done
//     uint16 0, int32 101            working
//     uint16 0, int32 102            busy
//     uint16 0, int32 <other>        failed
//
// The frame does not say which command it is (load the item file, or write your items into a file), so
// the test tells the peer what it is asked next (Expect). Loading reads "PLU\PUT\<name>" below the scale's
// FTP root (a folder PLU/PUT, or one named "PLU\PUT"), checks line 1 against the lines that follow and
// keeps the item lines; writing puts the test's text into "PLU\Get\<name>". Beside that the peer can
// answer busy, working, failed, nothing, or drop the connection.
#pragma once

#include "tests/peers/LoopbackPeer.h"

#include <mutex>
#include <string>
#include <vector>

class Mv2600Peer {
public:
    enum class Next {
        Load,    // load the named item file from PLU\PUT
        Write,   // write the items into the named file in PLU\Get
        Busy,    // answer busy
        Working, // answer working (and nothing after it)
        Refuse,  // answer failed
        Silent,  // answer nothing
        Drop,    // close the connection
    };

    static constexpr std::size_t kFrameSize = 107;
    static constexpr int kFailed = 7; // the failure value of a refused command

    // `ftpRoot`: the folder the scale's FTP service serves.
    explicit Mv2600Peer(std::string ftpRoot);
    bool Start(const std::string& address) { return m_peer.Start(address); }
    uint16_t Port() const { return m_peer.Port(); }
    const std::string& Address() const { return m_peer.Address(); }

    // What every following request asks (Load until told otherwise).
    void Expect(Next next);
    // What the following requests ask, in order; the last one stays for the requests after them.
    void Expect(std::vector<Next> script);
    // The text written into PLU\Get for a Write.
    void SetItemsToWrite(const std::string& text);

    // The names of the files asked for, in order.
    std::vector<std::string> Names() const;
    // The item lines of the files loaded (line 1 not included), in order.
    std::vector<std::string> LoadedLines() const;
    // Line 1 of the last file loaded.
    std::string LoadedHeader() const;
    std::size_t Requests() const { return m_peer.RequestCount(); }
    bool WaitForRequests(std::size_t n) const { return m_peer.WaitForRequests(n, std::chrono::seconds(60)); }

    // The result records, as the scale sends them.
    static std::string Done();
    static std::string State(int32_t value);

private:
    PeerReply Answer(const std::string& frame);
    bool Load(const std::string& name);

    std::string m_root;
    mutable std::mutex m_mutex;
    std::vector<Next> m_script{Next::Load};
    std::size_t m_step = 0;
    std::string m_itemsToWrite;
    std::vector<std::string> m_names;
    std::vector<std::string> m_loaded;
    std::string m_header;
    LoopbackPeer m_peer; // last: its threads end before the members above go
};
