#pragma once
// An FTP client for the scales' FTP folders (movies, pictures, program updates, item files).
//
// One object holds one control connection at a time, logged in, in active mode (the server opens
// the data connection back to us, as the scales expect). The server's current directory is kept
// between calls. Anyone may connect to the port a client listens on for a data connection: only
// one from the server's own address is taken, and a transfer that met another one fails, naming
// it. SetCurrentDirectory changes the directory and later names are taken relative to it, exactly
// as the FTP commands CWD, MKD, STOR and RETR take them. Names are sent as given: a backslash is
// an ordinary character of a name here ("sysupdate\fonts\c"); a scale that treats it as a folder
// separator does so on its own side. CR and LF are refused in names and logins.
//
// Every call answers true or false; on false Error() says in plain words what failed, with the
// server's reply when there was one. A connection that is lost between calls is not silently
// replaced (the current directory would be lost with it): the next call fails and the client is
// closed. Blocking calls; one object is used by one thread at a time. A stop flag given by the
// owner ends a call in progress (within about a second) as failed, a file transfer included.
//
// No call waits for ever: a reply that does not come within the response time-out, and a file
// transfer that moves no byte for that long (a server that takes the data connection and stops
// reading, or stops sending), fail the call and close the client. A hostile server is bounded
// besides: a listing longer than its byte or name limit, a fetched file larger than its limit, and
// a listing or fetch that has not ended by its deadline (a server that drips a byte now and then)
// fail the call, close the client and leave no local file.
#include "platform/FtpReplies.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class FtpClient {
public:
    static constexpr int kDefaultPort = 21;
    static constexpr long kDefaultConnectTimeoutMs = 20000;
    static constexpr long kDefaultResponseTimeoutMs = 60000;
    static constexpr std::size_t kDefaultListBytes = 16u << 20;
    static constexpr std::size_t kDefaultListNames = 100000;

    FtpClient();
    ~FtpClient(); // closes the connection (QUIT)
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Settings for the next Connect.
    void SetPort(int port) { m_port = port; }
    int Port() const { return m_port; }
    // Limit for reaching the server and logging in (TCP connect, greeting, USER, PASS).
    void SetConnectTimeoutMs(long ms) { m_connectTimeoutMs = ms; }
    // Limit for any later reply, for the server's data connection in active mode, and for a file
    // transfer that makes no progress (counted in whole seconds, at least one).
    void SetResponseTimeoutMs(long ms) { m_responseTimeoutMs = ms; }
    // The most bytes and names one listing may have.
    void SetListLimits(std::size_t bytes, std::size_t names)
    {
        m_listBytes = bytes;
        m_listNames = names;
    }
    // The largest file GetFile takes, in bytes (0: no limit, the default).
    void SetMaxFileBytes(std::uint64_t bytes) { m_maxFileBytes = bytes; }
    // The longest a listing, or a file transfer, may take from its request to its end (0: no
    // deadline, the default; the no-progress time-out still holds).
    void SetTransferDeadlineMs(long ms) { m_transferDeadlineMs = ms; }

    // When *stop becomes true, the call in progress ends as failed and the client is closed. Takes
    // effect for the calls from then on (nullptr: none).
    void SetStopFlag(const std::atomic<bool>* stop);

    // Connects to `host` (an address or a host name) on Port() and logs in. A connection open
    // before is closed first. The server's directory after the login is LoginFolder().
    bool Connect(const std::string& host, const std::string& user, const std::string& password);
    bool IsConnected() const { return m_connected; }
    void Close();
    const std::string& Host() const { return m_host; }
    const std::string& LoginFolder() const { return m_loginFolder; }

    // PWD: the server's current directory.
    bool GetCurrentDirectory(std::string& folder);
    // CWD
    bool SetCurrentDirectory(const std::string& folder);
    // MKD. An existing folder is reported as a failure by most servers.
    bool CreateDirectory(const std::string& folder);
    // DELE of a file in the current directory.
    bool RemoveFile(const std::string& remoteName);
    // STOR of a local file, binary, under `remoteName`.
    bool PutFile(const std::string& localPath, const std::string& remoteName);
    // After a failed PutFile of `remoteName`: removes what the server may have kept of the file
    // (DELE), on this connection when it still stands, else on a new one to the same server with
    // the same login, in the folder of the transfer (the folder changes made since the login are
    // made again), which is closed again (a lost connection stays lost for the next calls). True when nothing
    // can be left: the server removed the file, or the transfer never began (a STOR that was not sent, or
    // that the server refused before taking any byte). False, with Error(), when a partial file may remain
    // under that name (the server cannot be reached, refuses the DELE, or a stop was asked for).
    bool RemovePartialFile(const std::string& remoteName);
    // RETR into a local file, binary. The file appears only when the whole file arrived. It arrives
    // as localPath + ".part"; with `keepPart` the whole file is left there, for the caller to note
    // and move into place itself (one that did not arrive whole is removed all the same).
    bool GetFile(const std::string& remoteName, const std::string& localPath, bool keepPart = false);
    // RNFR + RNTO of a file in the current directory. Whether a file already named `to` is
    // replaced is the server's business (most replace it; some refuse).
    bool RenameFile(const std::string& from, const std::string& to);

    // One entry of a folder listing.
    using Entry = FtpListEntry;
    // The entries of the current directory, as the server lists them afresh: MLSD, which tells
    // folders from files; a server without it is asked for NLST, whose entries all count as files.
    // "." and ".." are left out.
    bool ListFolder(std::vector<Entry>& entries);

    // Why the last call failed ("" after a success).
    const std::string& Error() const { return m_error; }
    // The last reply code the server gave (0 when none).
    int LastReplyCode() const { return m_lastReply; }
    // The commands sent and replies received since Connect, one line each ("> CWD movie",
    // "< 250 ..."); the password is not shown. Bounded to the most recent lines.
    const std::vector<std::string>& Transcript() const { return m_transcript; }

private:
    struct Impl;

    bool Command(const std::string& command, int& code, std::string& reply);
    // Several commands in one request (a pair that must follow each other, RNFR and RNTO); the
    // code of each reply (0 for a command that got none) in `codes`.
    bool Commands(const std::vector<std::string>& commands, std::vector<int>& codes, std::string& lastReply);
    // One listing request (MLSD, or NLST with `namesOnly`) into `text`; false with Error().
    bool List(bool namesOnly, std::string& text);
    bool Fail(const std::string& text);
    // True when logged in and the control connection still stands; else false with Error() (a lost
    // connection is closed).
    bool Usable();
    // The end of a failure text for a transfer or reply that did not come in time; `elapsedMs` tells
    // the transfer deadline apart from the no-progress time-out.
    std::string NoProgress(long elapsedMs = 0) const;
    bool CheckName(const std::string& name, const char* what);
    // A command on one name (CWD, MKD, DELE) that must get a 2xx reply; `what` names the name in
    // the error texts, `failure` says what could not be done.
    bool NameCommand(const char* verb, const std::string& name, const char* what, const char* failure);

    std::unique_ptr<Impl> m_impl;
    int m_port = kDefaultPort;
    long m_connectTimeoutMs = kDefaultConnectTimeoutMs;
    long m_responseTimeoutMs = kDefaultResponseTimeoutMs;
    std::size_t m_listBytes = kDefaultListBytes;
    std::size_t m_listNames = kDefaultListNames;
    std::uint64_t m_maxFileBytes = 0;
    long m_transferDeadlineMs = 0;
    const std::atomic<bool>* m_stop = nullptr;
    bool m_connected = false;
    std::string m_host;
    // For RemovePartialFile: the login, the folder changes since it, and whether the last STOR may
    // have left a file on the server.
    std::string m_user;
    std::string m_password;
    std::vector<std::string> m_folders;
    bool m_storMayHaveLeft = false;
    std::string m_loginFolder;
    std::string m_error;
    int m_lastReply = 0;
    std::vector<std::string> m_transcript;
};

} // namespace plat
