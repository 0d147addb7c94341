#include "platform/FtpClient.h"

#include "platform/FaultPoint.h"
#include "platform/FileReplace.h"
#include "platform/FtpReplies.h"
#include "platform/LocalFile.h"
#include "platform/Text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// How libcurl is driven here:
//  - every call is one request on the same easy handle, so the control connection is reused;
//  - the file method is "no CWD" and names are relative: libcurl then neither changes nor resets
//    the server's directory, which stays where our own CWD commands put it;
//  - CWD, MKD and PWD go out as quote commands marked as allowed to fail ("*"), so a refusal does
//    not make libcurl drop the connection; their replies are read from the debug stream;
//  - a new control connection is only allowed inside Connect (the socket-open hook refuses the
//    others), so a connection lost between calls ends in a failure, never in a silent re-login
//    into the login folder.

namespace plat {

namespace {

constexpr std::size_t kTranscriptLimit = 500;

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
            .count());
}

bool HasLineBreak(const std::string& s)
{
    return s.find_first_of("\r\n") != std::string::npos || s.find('\0') != std::string::npos;
}

bool IsHostText(const std::string& host)
{
    if (host.empty() || host.size() > 255)
        return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == ':' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

struct FtpClient::Impl {
    struct Line {
        bool out; // sent by us
        std::string text;
    };

    CURL* curl = nullptr;
    std::string baseUrl;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::vector<Line> lines; // of the request in progress
    std::vector<std::string>* transcript = nullptr;
    const std::atomic<bool>* stop = nullptr;
    bool allowNewConnection = false;
    curl_slist* quote = nullptr;
    // The server's address, noted when the control connection opens: a data connection in active
    // mode is taken only from there. An address that connected instead is kept for the message.
    sockaddr_storage server{};
    bool serverKnown = false;
    std::string intruder;
    // Why a transfer was ended for going past a bound ("" when it was not).
    std::string overLimit;

    ~Impl() { Reset(); }

    void Reset()
    {
        if (curl)
            curl_easy_cleanup(curl); // sends QUIT on an open connection
        curl = nullptr;
        FreeQuote();
    }

    void FreeQuote()
    {
        if (quote)
            curl_slist_free_all(quote);
        quote = nullptr;
    }

    void Record(bool out, std::string text)
    {
        text = FtpStripLineEnd(std::move(text));
        if (out && text.rfind("PASS ", 0) == 0)
            text = "PASS ****";
        if (transcript) {
            transcript->push_back((out ? "> " : "< ") + text);
            if (transcript->size() > kTranscriptLimit)
                transcript->erase(transcript->begin(),
                                  transcript->begin() + (transcript->size() - kTranscriptLimit));
        }
        lines.push_back({out, std::move(text)});
    }

    static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
            return 0;
        for (std::string& line : FtpSplitLines(data, size))
            self->Record(type == CURLINFO_HEADER_OUT, std::move(line));
        return 0;
    }

    static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* self = static_cast<Impl*>(user);
        return self->stop && self->stop->load() ? 1 : 0;
    }

    static curl_socket_t OpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address)
    {
        auto* self = static_cast<Impl*>(user);
        // libcurl opens two kinds of sockets here: connections to the server (its address and
        // port) and, in active mode, the listening socket for the data connection (our address,
        // port 0, bound later). Only the first kind is refused between logins.
        if (purpose == CURLSOCKTYPE_IPCXN && !self->allowNewConnection && PortOf(address) != 0)
            return CURL_SOCKET_BAD;
        if (purpose == CURLSOCKTYPE_IPCXN && PortOf(address) != 0 &&
            address->addrlen <= sizeof self->server) {
            self->server = {};
            std::memcpy(&self->server, &address->addr, address->addrlen);
            self->serverKnown = true;
        }
        // Not inherited by programs we start (a browser opened from the menu, the uploader).
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }

    // Called for every socket libcurl makes; for the data connection it accepted in active mode
    // (anyone may connect to the port it listens on) only one from the server's address is kept.
    static int SocketOptions(void* user, curl_socket_t socket, curlsocktype purpose)
    {
        auto* self = static_cast<Impl*>(user);
        if (purpose != CURLSOCKTYPE_ACCEPT)
            return CURL_SOCKOPT_OK;
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
            self->intruder = "an address that cannot be told";
            return CURL_SOCKOPT_ERROR;
        }
        if (self->serverKnown && SameHost(peer, self->server))
            return CURL_SOCKOPT_OK;
        self->intruder = AddressText(peer);
        return CURL_SOCKOPT_ERROR;
    }

    // The IPv4 address of an IPv4 or IPv4-mapped IPv6 socket address, in network order; false for others.
    static bool V4Of(const sockaddr_storage& a, std::uint32_t& out)
    {
        if (a.ss_family == AF_INET) {
            out = reinterpret_cast<const sockaddr_in*>(&a)->sin_addr.s_addr;
            return true;
        }
        const auto* six = reinterpret_cast<const sockaddr_in6*>(&a);
        if (a.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&six->sin6_addr)) {
            std::memcpy(&out, six->sin6_addr.s6_addr + 12, 4);
            return true;
        }
        return false;
    }

    // The same host address (the ports are not compared).
    static bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b)
    {
        std::uint32_t a4 = 0, b4 = 0;
        const bool v4a = V4Of(a, a4), v4b = V4Of(b, b4);
        if (v4a || v4b)
            return v4a && v4b && a4 == b4;
        if (a.ss_family != AF_INET6 || b.ss_family != AF_INET6)
            return false;
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6*>(&b)->sin6_addr, sizeof(in6_addr)) == 0;
    }

    static std::string AddressText(const sockaddr_storage& a)
    {
        char text[INET6_ADDRSTRLEN] = "?";
        if (a.ss_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a)->sin_addr, text, sizeof text);
        else if (a.ss_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr, text, sizeof text);
        return text;
    }

    // Why a transfer was ended by one of our callbacks: an intruding data connection, or the stop flag.
    std::string Aborted(const std::string& host) const
    {
        if (!intruder.empty())
            return "the data connection came from " + intruder + ", not from the server " + host +
                   ": refused";
        return "stopped";
    }

    static int PortOf(const curl_sockaddr* address)
    {
        if (address->family == AF_INET)
            return ntohs(reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_port);
        if (address->family == AF_INET6)
            return ntohs(reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_port);
        return -1;
    }

    // The options every request starts from.
    void Prepare(const std::string& url)
    {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, nullptr);
        curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, nullptr);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 0L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 0L);
        errorBuffer[0] = '\0';
        overLimit.clear();
        lines.clear();
        intruder.clear();
    }

    // The reply to `command` among the lines of the last request: its code and text.
    bool ReplyTo(const std::string& command, int& code, std::string& reply) const
    {
        std::size_t i = lines.size();
        while (i > 0 && !(lines[i - 1].out && lines[i - 1].text == command))
            --i;
        if (i == 0)
            return false;
        reply.clear();
        for (; i < lines.size(); ++i) {
            if (lines[i].out)
                break;
            reply += reply.empty() ? lines[i].text : "\n" + lines[i].text;
            if (int c = FtpFinalReplyCode(lines[i].text)) {
                code = c;
                return true;
            }
        }
        return false;
    }

    std::string LastReply() const
    {
        for (std::size_t i = lines.size(); i > 0; --i)
            if (!lines[i - 1].out)
                return lines[i - 1].text;
        return {};
    }

    // Whether the STOR of the last request may have left a file on the server: it was sent, and the
    // server did not refuse it before taking the data (its first reply was not a final 4xx or 5xx).
    bool StorMayHaveLeft() const
    {
        std::size_t i = 0;
        while (i < lines.size() && !(lines[i].out && lines[i].text.rfind("STOR ", 0) == 0))
            ++i;
        if (i == lines.size())
            return false;
        for (++i; i < lines.size(); ++i)
            if (!lines[i].out)
                if (const int c = FtpFinalReplyCode(lines[i].text))
                    return c < 400;
        return true; // no final reply to it: the server may have begun the file
    }

    int LastReplyCode() const
    {
        for (std::size_t i = lines.size(); i > 0; --i)
            if (!lines[i - 1].out)
                if (int c = FtpFinalReplyCode(lines[i - 1].text))
                    return c;
        return 0;
    }

    bool ConnectionAlive()
    {
        curl_socket_t s = CURL_SOCKET_BAD;
        return curl && curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &s) == CURLE_OK && s != CURL_SOCKET_BAD;
    }
};

FtpClient::FtpClient() : m_impl(std::make_unique<Impl>())
{
    GlobalInit();
    m_impl->transcript = &m_transcript;
}

FtpClient::~FtpClient()
{
    Close();
}

void FtpClient::SetStopFlag(const std::atomic<bool>* stop)
{
    m_stop = stop;
    m_impl->stop = stop;
}

bool FtpClient::Fail(const std::string& text)
{
    m_error = text;
    return false;
}

std::string FtpClient::NoProgress(long elapsedMs) const
{
    const long seconds = m_responseTimeoutMs > 0 ? (m_responseTimeoutMs + 999) / 1000 : 1;
    // The no-progress time-out cannot have ended a transfer shorter than itself: the deadline did.
    if (m_transferDeadlineMs > 0 && (elapsedMs >= m_transferDeadlineMs || elapsedMs < seconds * 1000))
        return "not ended within " + std::to_string(m_transferDeadlineMs) +
               " ms, the most a transfer may take";
    return "no progress and no answer for " + std::to_string(seconds) + " s";
}

bool FtpClient::CheckName(const std::string& name, const char* what)
{
    if (name.empty())
        return Fail(std::string("No ") + what + " given");
    if (HasLineBreak(name))
        return Fail(std::string("The ") + what + " contains a line break or a zero byte");
    return true;
}

void FtpClient::Close()
{
    m_impl->Reset();
    m_connected = false;
    m_loginFolder.clear();
}

bool FtpClient::Connect(const std::string& host, const std::string& user, const std::string& password)
{
    Close();
    m_error.clear();
    m_lastReply = 0;
    m_transcript.clear();
    m_host = host;
    m_user = user;
    m_password = password;
    m_folders.clear();
    m_storMayHaveLeft = false;
    if (!IsHostText(host))
        return Fail("Not a host address: \"" + host + "\"");
    if (HasLineBreak(user) || HasLineBreak(password))
        return Fail("The user name or password contains a line break or a zero byte");
    if (m_port <= 0 || m_port > 65535)
        return Fail("Not a port number: " + std::to_string(m_port));

    Impl& d = *m_impl;
    d.curl = curl_easy_init();
    if (!d.curl)
        return Fail("Cannot set up an FTP session");
    d.stop = m_stop;
    const std::string hostPart = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    d.baseUrl = "ftp://" + hostPart + ":" + std::to_string(m_port) + "/";

    CURL* c = d.curl;
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, d.errorBuffer);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Impl::Debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &d);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Impl::Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &d);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &Impl::OpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &d);
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &Impl::SocketOptions);
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, &d);
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    // Active mode: the server connects back to the address of our end of the control connection.
    curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPRT, 0L);
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS, 0L);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, m_connectTimeoutMs > 0 ? m_connectTimeoutMs : 1L);
    const long responseSeconds = m_responseTimeoutMs > 0 ? (m_responseTimeoutMs + 999) / 1000 : 1;
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, responseSeconds);
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, m_responseTimeoutMs > 0 ? m_responseTimeoutMs : 1L);
    // A transfer that moves no byte for the response time-out fails (a server that takes the data
    // connection and never reads it would otherwise hold the call for ever).
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, responseSeconds);
    curl_easy_setopt(c, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);

    d.Prepare(d.baseUrl);
    d.serverKnown = false;
    d.allowNewConnection = true;
    const CURLcode rc = curl_easy_perform(c);
    d.allowNewConnection = false;
    m_lastReply = d.LastReplyCode();
    const std::string where = host + ":" + std::to_string(m_port);
    if (rc != CURLE_OK) {
        std::string text;
        switch (rc) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
            text = "Cannot connect to " + where + ": " + d.errorBuffer;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            text = "No answer from " + where + " within " + std::to_string(m_connectTimeoutMs) + " ms";
            break;
        case CURLE_LOGIN_DENIED:
            text = "The login as \"" + user + "\" was refused by " + where + ": " + d.LastReply();
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            text = "Stopped while connecting to " + where;
            break;
        case CURLE_WEIRD_SERVER_REPLY:
            text = where + " does not answer as an FTP server: " + d.LastReply();
            break;
        default:
            text = "FTP connection to " + where +
                   " failed: " + (d.errorBuffer[0] ? d.errorBuffer : curl_easy_strerror(rc));
            break;
        }
        Close();
        return Fail(text);
    }
    char* entry = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry)
        m_loginFolder = entry;
    m_connected = true;
    return true;
}

bool FtpClient::Usable()
{
    if (!m_connected)
        return Fail("Not connected");
    if (!m_impl->ConnectionAlive()) {
        Close();
        return Fail("The connection to " + m_host + " was lost");
    }
    return true;
}

bool FtpClient::Command(const std::string& command, int& code, std::string& reply)
{
    code = 0;
    reply.clear();
    if (!Usable())
        return false;
    Impl& d = *m_impl;
    d.Prepare(d.baseUrl);
    d.FreeQuote();
    d.quote = curl_slist_append(nullptr, ("*" + command).c_str());
    curl_easy_setopt(d.curl, CURLOPT_QUOTE, d.quote);
    const CURLcode rc = curl_easy_perform(d.curl);
    curl_easy_setopt(d.curl, CURLOPT_QUOTE, nullptr);
    d.FreeQuote();
    const bool answered = d.ReplyTo(command, code, reply);
    m_lastReply = code;
    if (rc != CURLE_OK || !answered || !d.ConnectionAlive()) {
        const std::string why = rc == CURLE_ABORTED_BY_CALLBACK ? "stopped"
                                : rc != CURLE_OK
                                    ? std::string(d.errorBuffer[0] ? d.errorBuffer : curl_easy_strerror(rc))
                                    : "the connection was lost";
        Close();
        return Fail(command + " to " + m_host + " got no answer: " + why);
    }
    return true;
}

bool FtpClient::Commands(const std::vector<std::string>& commands, std::vector<int>& codes,
                         std::string& lastReply)
{
    codes.assign(commands.size(), 0);
    lastReply.clear();
    if (!Usable())
        return false;
    Impl& d = *m_impl;
    d.Prepare(d.baseUrl);
    d.FreeQuote();
    for (const std::string& command : commands)
        d.quote = curl_slist_append(d.quote, ("*" + command).c_str());
    curl_easy_setopt(d.curl, CURLOPT_QUOTE, d.quote);
    const CURLcode rc = curl_easy_perform(d.curl);
    curl_easy_setopt(d.curl, CURLOPT_QUOTE, nullptr);
    d.FreeQuote();
    bool answered = true;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::string reply;
        if (!d.ReplyTo(commands[i], codes[i], reply)) {
            answered = false;
            break;
        }
        lastReply = reply;
        m_lastReply = codes[i];
    }
    if (rc != CURLE_OK || !answered || !d.ConnectionAlive()) {
        const std::string why = rc == CURLE_ABORTED_BY_CALLBACK ? "stopped"
                                : rc != CURLE_OK
                                    ? std::string(d.errorBuffer[0] ? d.errorBuffer : curl_easy_strerror(rc))
                                    : "the connection was lost";
        Close();
        return Fail(commands.front() + " to " + m_host + " got no answer: " + why);
    }
    return true;
}

bool FtpClient::RenameFile(const std::string& from, const std::string& to)
{
    m_error.clear();
    if (!CheckName(from, "remote file name") || !CheckName(to, "remote file name"))
        return false;
    std::vector<int> codes;
    std::string reply;
    if (!Commands({"RNFR " + from, "RNTO " + to}, codes, reply))
        return false;
    if (codes[0] != 350 || codes[1] / 100 != 2)
        return Fail("Cannot rename \"" + from + "\" to \"" + to + "\" on " + m_host + ": " + reply);
    return true;
}

bool FtpClient::GetCurrentDirectory(std::string& folder)
{
    m_error.clear();
    int code = 0;
    std::string reply;
    if (!Command("PWD", code, reply))
        return false;
    if (code != 257 || reply.find('"') == std::string::npos)
        return Fail("PWD refused by " + m_host + ": " + reply);
    if (FtpParsePwdReply(code, reply, folder))
        return true;
    return Fail("PWD reply of " + m_host + " is not understood: " + reply);
}

bool FtpClient::NameCommand(const char* verb, const std::string& name, const char* what, const char* failure)
{
    m_error.clear();
    if (!CheckName(name, what))
        return false;
    int code = 0;
    std::string reply;
    if (!Command(std::string(verb) + " " + name, code, reply))
        return false;
    if (code / 100 != 2)
        return Fail(std::string(failure) + " \"" + name + "\" on " + m_host + ": " + reply);
    return true;
}

bool FtpClient::SetCurrentDirectory(const std::string& folder)
{
    if (!NameCommand("CWD", folder, "folder name", "Cannot change to the folder"))
        return false;
    m_folders.push_back(folder);
    return true;
}

bool FtpClient::CreateDirectory(const std::string& folder)
{
    return NameCommand("MKD", folder, "folder name", "Cannot create the folder");
}

bool FtpClient::RemoveFile(const std::string& remoteName)
{
    return NameCommand("DELE", remoteName, "remote file name", "Cannot delete");
}

namespace {

size_t ReadFromFile(char* buffer, size_t size, size_t count, void* user)
{
    std::FILE* f = static_cast<std::FILE*>(user);
    const size_t n = std::fread(buffer, size, count, f);
    if (n == 0 && std::ferror(f))
        return CURL_READFUNC_ABORT;
    return n;
}

// A fetched file on its way to the local file, with the most bytes it may have.
struct FileSink {
    std::FILE* file;
    std::uint64_t limit; // 0: none
    std::uint64_t written = 0;
    std::string* overLimit;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<FileSink*>(user);
    if (FaultPoint(kFaultFileWrite))
        return 0; // curl takes a short count as a failed write
    const std::uint64_t bytes = static_cast<std::uint64_t>(size) * count;
    if (sink->limit > 0 && sink->written + bytes > sink->limit) {
        *sink->overLimit =
            "the file is larger than " + std::to_string(sink->limit) + " bytes, the most taken";
        return 0;
    }
    sink->written += bytes;
    return std::fwrite(data, size, count, sink->file);
}

// Creates a new local file for writing, made afresh (a link or an old file at that name is not
// written through); nullptr with errno when it cannot.
std::FILE* CreateLocalFile(const std::string& path)
{
    if (FaultPoint(kFaultFileWrite)) {
        errno = EIO;
        return nullptr;
    }
    const int fd = CreateFreshFile(path);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file)
        ::close(fd);
    return file;
}

// A fetched file takes its name for good: synced before the rename, its folder after.
bool RenameLocalFile(const std::string& from, const std::string& to)
{
    return DurableMove(from, to) == Durable::Done;
}

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};

} // namespace

bool FtpClient::PutFile(const std::string& localPath, const std::string& remoteName)
{
    m_error.clear();
    m_storMayHaveLeft = false;
    if (!CheckName(remoteName, "remote file name"))
        return false;
    if (remoteName.back() == '/')
        return Fail("The remote file name \"" + remoteName + "\" names a folder");
    if (!m_connected)
        return Fail("Not connected");
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(localPath.c_str(), "rb"));
    if (!file)
        return Fail("Cannot open the local file \"" + localPath + "\": " + std::strerror(errno));
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return Fail("Cannot read the local file \"" + localPath + "\"");
    const long size = std::ftell(file.get());
    std::rewind(file.get());
    if (size < 0)
        return Fail("Cannot read the local file \"" + localPath + "\"");

    if (!Usable())
        return false;
    Impl& d = *m_impl;
    char* escaped = curl_easy_escape(d.curl, remoteName.c_str(), static_cast<int>(remoteName.size()));
    if (!escaped)
        return Fail("Cannot set up the transfer of \"" + remoteName + "\"");
    const std::string url = d.baseUrl + escaped;
    curl_free(escaped);
    d.Prepare(url);
    curl_easy_setopt(d.curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(d.curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(d.curl, CURLOPT_READFUNCTION, &ReadFromFile);
    curl_easy_setopt(d.curl, CURLOPT_READDATA, file.get());
    curl_easy_setopt(d.curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    const CURLcode rc = curl_easy_perform(d.curl);
    m_lastReply = d.LastReplyCode();
    const bool alive = d.ConnectionAlive();
    if (rc != CURLE_OK) {
        m_storMayHaveLeft = d.StorMayHaveLeft();
        std::string text = "Cannot store \"" + remoteName + "\" on " + m_host + ": ";
        if (rc == CURLE_ABORTED_BY_CALLBACK)
            text += d.Aborted(m_host);
        else if (rc == CURLE_READ_ERROR)
            text += "the local file \"" + localPath + "\" could not be read";
        else if (rc == CURLE_OPERATION_TIMEDOUT)
            text += NoProgress();
        else if (rc == CURLE_UPLOAD_FAILED || rc == CURLE_REMOTE_ACCESS_DENIED ||
                 rc == CURLE_REMOTE_DISK_FULL)
            text += d.LastReply();
        else
            text += d.errorBuffer[0] ? d.errorBuffer : curl_easy_strerror(rc);
        // After a refused data connection the server's replies are not to be trusted to match.
        if (!alive || !d.intruder.empty())
            Close();
        return Fail(text);
    }
    if (!alive)
        Close();
    return true;
}

bool FtpClient::RemovePartialFile(const std::string& remoteName)
{
    if (!m_storMayHaveLeft) {
        m_error.clear();
        return true;
    }
    const std::string failure = "A partial \"" + remoteName + "\" may remain on " + m_host + ": ";
    if (m_stop && m_stop->load())
        return Fail(failure + "stopped");
    if (m_connected && m_impl->ConnectionAlive()) {
        if (RemoveFile(remoteName)) {
            m_storMayHaveLeft = false;
            return true;
        }
        if (m_connected) // the server refused it
            return Fail(failure + m_error);
        // The connection turned out to be gone with the transfer.
    }
    // A new connection, in the same folder, only for this: a lost connection stays lost for the
    // calls after this one (it is not silently replaced).
    const std::vector<std::string> folders = m_folders;
    const std::string user = m_user, password = m_password;
    bool removed = Connect(m_host, user, password);
    for (std::size_t i = 0; removed && i < folders.size(); ++i)
        removed = SetCurrentDirectory(folders[i]);
    removed = removed && RemoveFile(remoteName);
    const std::string why = m_error;
    Close();
    m_storMayHaveLeft = !removed; // (the new login forgot it)
    if (!removed)
        return Fail(failure + why);
    m_error.clear();
    return true;
}

bool FtpClient::GetFile(const std::string& remoteName, const std::string& localPath, bool keepPart)
{
    m_error.clear();
    if (!CheckName(remoteName, "remote file name"))
        return false;
    if (remoteName.back() == '/')
        return Fail("The remote file name \"" + remoteName + "\" names a folder");
    if (!Usable())
        return false;
    Impl& d = *m_impl;
    // Written beside and renamed into place, so that a broken transfer leaves no half file.
    const std::string partPath = localPath + ".part";
    std::unique_ptr<std::FILE, FileCloser> file(CreateLocalFile(partPath));
    if (!file)
        return Fail("Cannot create the local file \"" + partPath + "\": " + std::strerror(errno));
    char* escaped = curl_easy_escape(d.curl, remoteName.c_str(), static_cast<int>(remoteName.size()));
    if (!escaped) {
        file.reset();
        std::remove(partPath.c_str());
        return Fail("Cannot set up the transfer of \"" + remoteName + "\"");
    }
    const std::string url = d.baseUrl + escaped;
    curl_free(escaped);
    d.Prepare(url);
    curl_easy_setopt(d.curl, CURLOPT_NOBODY, 0L);
    FileSink sink{file.get(), m_maxFileBytes, 0, &d.overLimit};
    curl_easy_setopt(d.curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(d.curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(d.curl, CURLOPT_TIMEOUT_MS, m_transferDeadlineMs > 0 ? m_transferDeadlineMs : 0L);
    const auto started = std::chrono::steady_clock::now();
    const CURLcode rc = curl_easy_perform(d.curl);
    const long elapsedMs = ElapsedMs(started);
    m_lastReply = d.LastReplyCode();
    const bool alive = d.ConnectionAlive();
    const bool closedOk = std::fclose(file.release()) == 0;
    if (rc != CURLE_OK || !closedOk || (!keepPart && !RenameLocalFile(partPath, localPath))) {
        std::remove(partPath.c_str());
        std::string text = "Cannot fetch \"" + remoteName + "\" from " + m_host + ": ";
        const bool bounded = !d.overLimit.empty() || rc == CURLE_OPERATION_TIMEDOUT;
        if (rc == CURLE_ABORTED_BY_CALLBACK)
            text += d.Aborted(m_host);
        else if (!d.overLimit.empty())
            text += d.overLimit;
        else if (rc == CURLE_REMOTE_FILE_NOT_FOUND || rc == CURLE_FTP_COULDNT_RETR_FILE ||
                 rc == CURLE_REMOTE_ACCESS_DENIED)
            text += d.LastReply();
        else if (rc == CURLE_OPERATION_TIMEDOUT)
            text += NoProgress(elapsedMs);
        else if (rc != CURLE_OK)
            text += d.errorBuffer[0] ? d.errorBuffer : curl_easy_strerror(rc);
        else
            text += "the local file \"" + localPath + "\" could not be written";
        // After a refused data connection, or a transfer cut short, the server's replies are not
        // to be trusted to match.
        if (!alive || !d.intruder.empty() || bounded)
            Close();
        return Fail(text);
    }
    if (!alive)
        Close();
    return true;
}

namespace {

// A listing on its way into memory, with the most bytes and names it may have.
struct ListSink {
    std::string* text;
    std::size_t maxBytes;
    std::size_t maxNames;
    std::size_t names = 0;
    std::string* overLimit;
};

size_t AppendToText(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<ListSink*>(user);
    const std::size_t bytes = size * count;
    if (sink->text->size() + bytes > sink->maxBytes) {
        *sink->overLimit =
            "the listing is longer than " + std::to_string(sink->maxBytes) + " bytes, the most taken";
        return 0;
    }
    sink->names += static_cast<std::size_t>(std::count(data, data + bytes, '\n'));
    if (sink->names > sink->maxNames) {
        *sink->overLimit =
            "the listing has more than " + std::to_string(sink->maxNames) + " names, the most taken";
        return 0;
    }
    sink->text->append(data, bytes);
    return bytes;
}

} // namespace

bool FtpClient::List(bool namesOnly, std::string& text)
{
    text.clear();
    if (!Usable())
        return false;
    Impl& d = *m_impl;
    // The base address names the server's current directory (no CWD is sent before the listing).
    d.Prepare(d.baseUrl);
    curl_easy_setopt(d.curl, CURLOPT_NOBODY, 0L);
    if (namesOnly)
        curl_easy_setopt(d.curl, CURLOPT_DIRLISTONLY, 1L);
    else
        curl_easy_setopt(d.curl, CURLOPT_CUSTOMREQUEST, "MLSD");
    ListSink sink{&text, m_listBytes, m_listNames, 0, &d.overLimit};
    curl_easy_setopt(d.curl, CURLOPT_WRITEFUNCTION, &AppendToText);
    curl_easy_setopt(d.curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(d.curl, CURLOPT_TIMEOUT_MS, m_transferDeadlineMs > 0 ? m_transferDeadlineMs : 0L);
    const auto started = std::chrono::steady_clock::now();
    const CURLcode rc = curl_easy_perform(d.curl);
    const long elapsedMs = ElapsedMs(started);
    curl_easy_setopt(d.curl, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(d.curl, CURLOPT_DIRLISTONLY, 0L);
    m_lastReply = d.LastReplyCode();
    const bool alive = d.ConnectionAlive();
    if (rc != CURLE_OK) {
        std::string why = rc == CURLE_ABORTED_BY_CALLBACK  ? d.Aborted(m_host)
                          : !d.overLimit.empty()           ? d.overLimit
                          : rc == CURLE_OPERATION_TIMEDOUT ? NoProgress(elapsedMs)
                          : d.errorBuffer[0]               ? d.errorBuffer
                                                           : curl_easy_strerror(rc);
        const std::string reply = d.LastReply();
        text.clear();
        text.shrink_to_fit();
        if (!alive || !d.intruder.empty() || !d.overLimit.empty() || rc == CURLE_OPERATION_TIMEDOUT)
            Close();
        return Fail("Cannot list the folder on " + m_host + ": " + why + " (" + reply + ")");
    }
    if (!alive)
        Close();
    return true;
}

bool FtpClient::ListFolder(std::vector<Entry>& entries)
{
    m_error.clear();
    entries.clear();
    std::string text;
    bool facts = List(false, text);
    // A server that does not know MLSD answers 500 or 502 and keeps the connection.
    if (!facts && m_connected && (m_lastReply == 500 || m_lastReply == 502)) {
        if (!List(true, text))
            return false;
    } else if (!facts) {
        return false;
    }
    entries = FtpParseListing(text, facts);
    return true;
}

} // namespace plat
