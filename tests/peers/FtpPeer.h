// FtpPeer: a scale's FTP service for the tests. Starts tests/peers/FtpPeer.py (pyftpdlib) as a
// child process on a loopback address, with a user table and a folder tree, and reads back the
// port it listens on. Instead of a server it can be a silent listener that accepts connections
// and never answers (a scale that is switched on but does not serve).
//
// Scales are all reached on one FTP port, so FtpPeerGroup starts several peers on different
// 127.0.0.x addresses sharing one port chosen by the system.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct FtpPeerUser {
    std::string name;
    std::string password;
    std::string home;  // folder below the root ("" = the root itself)
    std::string start; // the folder the user is in after logging in, as the client sees it ("" = "/")
};

struct FtpPeerOptions {
    std::string host = "127.0.0.1";   // a loopback address
    uint16_t port = 0;                // 0: chosen by the system
    std::string root;                 // the served tree (created when missing)
    std::vector<FtpPeerUser> users;   // empty: the scales' default login with the root as home
    std::vector<std::string> folders; // created below the root before the server starts
    bool silent = false;
    int maxLogins = -1;  // >= 0: logins after the first maxLogins are refused
    std::string logFile; // the server's command log (empty: none)
    // A backslash in a path separates folders, as on the scales ("PLU\PUT" is the folder PUT in PLU).
    bool backslashFolders = false;
    // >= 0: a file fetched (RETR) sends only this many bytes, then the server drops the connection.
    long dropRetrAfter = -1;
    // A file stored (STOR) gets "150" and its data connection, which is then never read.
    bool stallStor = false;
    // >= 0: a file stored (STOR) is taken up to at least this many bytes (what came is kept under its
    // name), then the server drops the connection; with breakStorEndsServer the whole server ends
    // instead (a scale switched off in the middle of taking a file).
    long breakStorAfter = -1;
    bool breakStorEndsServer = false;
    // The server does not know MLSD (it answers "500"); a names-only listing (NLST) still works.
    bool noMlsd = false;
    // Names every folder listing gives as files besides the real ones (a hostile server's
    // "../Config/x.txt"); a RETR of one is served from where the server's folder rules take it.
    std::vector<std::string> listExtra;
    // A loopback address ("127.0.0.9") that connects to the client's data port first on every PORT
    // command and sends a listing of its own, before the server's own data connection.
    std::string thief;
};

class FtpPeer {
public:
    FtpPeer() = default;
    ~FtpPeer();
    FtpPeer(const FtpPeer&) = delete;
    FtpPeer& operator=(const FtpPeer&) = delete;
    FtpPeer(FtpPeer&& other) noexcept;
    FtpPeer& operator=(FtpPeer&& other) noexcept;

    // Starts the peer and waits until it listens. False with Error() when it could not.
    bool Start(const FtpPeerOptions& options);
    // Ends the peer (its connections with it). Safe to call twice.
    void Stop();
    bool IsRunning() const { return m_pid > 0; }

    uint16_t Port() const { return m_port; }
    const std::string& Host() const { return m_options.host; }
    const std::string& Root() const { return m_options.root; }
    const std::string& Error() const { return m_error; }

    // The login the scales use unless told otherwise.
    static FtpPeerUser DefaultUser() { return {"zev", "wirmo735hpd", "", ""}; }

private:
    FtpPeerOptions m_options;
    pid_t m_pid = -1;
    int m_stdinFd = -1; // the peer ends when this is closed
    uint16_t m_port = 0;
    std::string m_error;
};

// Several peers on one common port. Retries with another port when an address is taken.
class FtpPeerGroup {
public:
    bool Start(std::vector<FtpPeerOptions> options); // ports in `options` are ignored
    void Stop();
    uint16_t Port() const { return m_port; }
    FtpPeer& operator[](std::size_t i) { return m_peers[i]; }
    std::size_t size() const { return m_peers.size(); }
    const std::string& Error() const { return m_error; }

private:
    std::vector<FtpPeer> m_peers;
    uint16_t m_port = 0;
    std::string m_error;
};
