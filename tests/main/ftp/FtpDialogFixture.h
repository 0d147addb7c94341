#pragma once
// The FTP dialogs' tests: scales are FTP peers on 127.0.0.x sharing one port (an address without a
// peer is a scale that is switched off), a plain event loop stands in for the user-interface
// thread, and a scripted FakeUi answers the dialogs' prompts.
#include "common/include/ScaleNetInfo.h"
#include "main/ftp/FtpScaleList.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "tests/peers/FtpPeer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ftptest {

inline ScaleNetInfo Scale(const std::string& ip, uint8_t kind = 0)
{
    ScaleNetInfo e{};
    std::strncpy(e.ipText, ip.c_str(), sizeof e.ipText - 1);
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(ip.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    e.ip = a | (b << 8) | (c << 16) | (d << 24);
    e.port = 20304;
    e.kind = kind;
    return e;
}

// Bytes a text-mode transfer would change.
inline std::string Bytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    if (n >= 4)
        s.replace(0, 4, std::string("\r\n\0\n", 4));
    return s;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FtpDialogTest : public ::testing::Test {
protected:
    // Starts one peer per setup on a common port; `silent` addresses get a silent listener.
    struct PeerSetup {
        std::string host;
        std::vector<std::string> folders;
        bool silent = false;
        std::string start; // login folder ("" = "/")
        int maxLogins = -1;
        bool stallStor = false;   // takes a stored file's data connection and never reads it
        long breakStorAfter = -1; // drops the connection (or ends) after this much of a stored file
        bool breakStorEndsServer = false;
    };
    static PeerSetup Ftp(const std::string& host, std::vector<std::string> folders = {},
                         std::string start = {}, int maxLogins = -1)
    {
        PeerSetup s;
        s.host = host;
        s.folders = std::move(folders);
        s.start = std::move(start);
        s.maxLogins = maxLogins;
        return s;
    }
    static PeerSetup Stalling(const std::string& host, std::vector<std::string> folders)
    {
        PeerSetup s = Ftp(host, std::move(folders));
        s.stallStor = true;
        return s;
    }
    // A scale that breaks off in the middle of taking a file (1 MB of it): it drops the connection
    // and keeps the part, or it is switched off.
    static PeerSetup Breaking(const std::string& host, std::vector<std::string> folders, bool switchedOff)
    {
        PeerSetup s = Ftp(host, std::move(folders));
        s.breakStorAfter = 1 << 20;
        s.breakStorEndsServer = switchedOff;
        return s;
    }
    static PeerSetup Silent(const std::string& host)
    {
        PeerSetup s;
        s.host = host;
        s.silent = true;
        return s;
    }
    void StartPeers(const std::vector<PeerSetup>& setups)
    {
        std::vector<FtpPeerOptions> options;
        for (const PeerSetup& s : setups) {
            FtpPeerOptions o;
            o.host = s.host;
            o.silent = s.silent;
            o.root = Server(s.host, "");
            o.folders = s.folders;
            o.maxLogins = s.maxLogins;
            o.stallStor = s.stallStor;
            o.breakStorAfter = s.breakStorAfter;
            o.breakStorEndsServer = s.breakStorEndsServer;
            FtpPeerUser u = FtpPeer::DefaultUser();
            u.start = s.start;
            o.users = {u};
            options.push_back(o);
        }
        ASSERT_TRUE(m_peers.Start(options)) << m_peers.Error();
        m_options.port = m_peers.Port();
        m_options.connectTimeoutMs = 15000;
        m_options.responseTimeoutMs = 15000;
    }
    // A file in a scale's served tree.
    std::string Server(const std::string& host, const std::string& rel) const
    {
        return m_dir.Path() + "/scales/" + host + (rel.empty() ? "" : "/" + rel);
    }
    std::string Local(const std::string& rel, const std::string& data)
    {
        return m_dir.Write("local/" + rel, data);
    }

    // Larger than what the loopback socket buffers hold, so that a peer that never reads stalls it.
    static constexpr std::size_t kStallingSize = 16u << 20;

    // Runs the loop until `done` (bounded).
    bool RunUntil(const std::function<bool()>& done) { return m_loop.RunUntil(done, 60000); }

    plat::PlainEventLoop m_loop;
    nvtest::TempFolder m_dir{"main"};
    plat::ScopedFakeUi m_ui;
    FtpPeerGroup m_peers;
    FtpOptions m_options;
};

} // namespace ftptest
