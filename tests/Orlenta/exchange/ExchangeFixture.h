/*
 * Surrounds one item exchange with fakes, so that a test starts its scales, writes an item file,
 * starts a transfer and then feeds in reply packets itself. What the exchange does collects as
 * requests, reports, ends and stored items in vectors that are compared whole. The scales'
 * folders, the program's FTP folder and the pictures lie under one temporary folder, so both ends
 * of a transfer can be checked as files. Scales must be started before a transfer, because the
 * exchange learns their port only then.
 */
#pragma once
// The FTP item exchange's tests: scales are FTP peers (pyftpdlib) on 127.0.0.x sharing one port, with
// the scales' folders (a backslash separates folders there); the host is a fake that records the
// requests and progress reports, the transfer engine a fake that records the ends.
#include "Orlenta/exchange/PluExchange.h"
#include "platform/DateTime.h"
#include "platform/FakeUi.h"
#include "tests/peers/FtpPeer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace exchangetest {

struct SentRequest {
    INTERPRETER_PACKET packet;
    std::string address;
    std::string data;
    std::string Name() const
    {
        // The name starts at byte 6 and ends at its first NUL. Data of another size than the
        // command record gives an empty name, so a malformed request fails the comparison instead
        // of being read past its end.
        return data.size() == sizeof(FileCommandData) ? std::string(data.c_str() + 6) : "";
    }
};

struct Report {
    int wParam, code, value;
    std::string ip;
    int scaleNo;
    bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const Report& r)
{
    return o << "{" << r.wParam << ", " << r.code << ", " << r.value << ", " << r.ip << ", " << r.scaleNo
             << "}";
}

struct End {
    std::string fn;
    std::string ip;
    int scaleNo;
    int resultClass;
    bool operator==(const End&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const End& e)
{
    return o << "{" << e.fn << ", " << e.ip << ", " << e.scaleNo << ", " << e.resultClass << "}";
}

class FakeHost : public IExchangeHost {
public:
    void SendRequest(const INTERPRETER_PACKET& p) override
    {
        // The packet points at memory of the sender, so address and data are copied here while the
        // call still runs.
        SentRequest r{p, p.lpszAddress ? p.lpszAddress : "", {}};
        if (p.lpData && p.wDataLength)
            r.data.assign(static_cast<const char*>(p.lpData), p.wDataLength);
        // The copied pointers are cleared because they would dangle once the sender returns; tests
        // read address and data instead.
        r.packet.lpszAddress = nullptr;
        r.packet.lpData = nullptr;
        requests.push_back(r);
        // Runs after the request is recorded and gets the sender's own packet, whose pointers are
        // still valid, so a test can pass it on to the real library.
        if (onRequest)
            onRequest(p);
    }
    void ReportProgress(int wParam, int code, int value, const std::string& ip, int scaleNo) override
    {
        reports.push_back({wParam, code, value, ip, scaleNo});
    }
    std::vector<SentRequest> requests;
    std::vector<Report> reports;
    std::function<void(const INTERPRETER_PACKET&)> onRequest;
};

class FakeEnds : public ITransferEnd {
public:
    int CurrentOperation() const override { return operation; }
    void EndSingleTransfer(const INTERPRETER_PACKET& r, int c) override { Add("EndSingleTransfer", r, c); }
    void EndScaleTransfer(const INTERPRETER_PACKET& r, int c) override { Add("EndScaleTransfer", r, c); }
    void EndScaleDelete(const INTERPRETER_PACKET& r, int c) override { Add("EndScaleDelete", r, c); }
    void Add(const char* fn, const INTERPRETER_PACKET& r, int c)
    {
        ends.push_back({fn, r.lpszAddress ? r.lpszAddress : "", r.nScaleNo, c});
    }
    int operation = kTransferNone;
    std::vector<End> ends;
};

// Fills a fixed text field: zeroing first and copying at most size - 1 bytes leaves a NUL at the
// end, so a field of 8 keeps 7 characters. The size must not be 0, as size - 1 would wrap.
inline void SetText(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Builds an item in department 1 whose nField006 follows from its number, so PLU 3 gets 300. The
// length at the end is that of longText itself, so pass a text that fits its field.
inline PLU_TRANSFER_RECORD Record(int plu, const std::string& name, const std::string& longText = "")
{
    PLU_TRANSFER_RECORD r;
    std::memset(&r, 0, sizeof r);
    r.wDeptNo = 1;
    r.nPluNo = plu;
    r.byField004 = 1;
    r.nField006 = plu * 100;
    SetText(r.szField010, sizeof r.szField010, name);
    SetText(r.szField099, sizeof r.szField099, longText);
    r.wField099Length = static_cast<uint16_t>(longText.size());
    return r;
}

// The position and the list are shared between copies of the returned function, so a copy goes on
// where the other stopped. A source therefore runs through its records once; a second pass needs a
// new one.
inline CPluTextFile::RecordSource From(std::vector<PLU_TRANSFER_RECORD> records)
{
    auto at = std::make_shared<std::size_t>(0);
    auto list = std::make_shared<std::vector<PLU_TRANSFER_RECORD>>(std::move(records));
    return [at, list](PLU_TRANSFER_RECORD& r) {
        if (*at >= list->size())
            return false;
        r = (*list)[(*at)++];
        return true;
    };
}

// A file command reply as the library hands it on: the request packet with the result record.
struct Reply {
    std::string address;
    std::string data;
    INTERPRETER_PACKET packet{};
    Reply(const std::string& ip, int scaleNo, std::string record, uint8_t dataCode = 201)
        : address(ip), data(std::move(record))
    {
        packet.nScaleNo = static_cast<int16_t>(scaleNo);
        packet.byLinkType = LINK_TCPIP;
        packet.byOption = 1;
        packet.byDataCode = dataCode;
        packet.wModel = 100;
        packet.wDeviceModel = 2600;
        packet.wCommand = IP_CMD_FILE;
    }
    // Sets the pointers at each call, so they match the strings of this very object even after a
    // copy. The packet is valid as long as the Reply lives; fields a test changed by hand, such as
    // the command, are kept.
    const INTERPRETER_PACKET& operator()()
    {
        packet.lpszAddress = address.c_str();
        packet.lpData = data.data();
        packet.wDataLength = static_cast<uint16_t>(data.size());
        return packet;
    }
};

inline std::string Done()
{
    // The length is given because the text holds NULs: without it the string would end after the
    // first byte.
    return std::string("\x01\x00\x00\x00\x00\x00", 6);
}

// A first word of 0 followed by the four-byte state at offset 2, so State(101) is 00 00 65 00 00
// 00 on a little-endian machine.
inline std::string State(int32_t value)
{
    std::string r(6, '\0');
    std::memcpy(&r[2], &value, 4);
    return r;
}

class ExchangeTest : public ::testing::Test {
protected:
    struct Scale {
        std::string host;
        int maxLogins = -1;
        bool silent = false;
        std::vector<std::string> folders = {"PLU/PUT", "PLU/Get", "picture"};
        long dropRetrAfter = -1;
        long breakStorAfter = -1; // breaks off a stored file after this many bytes
        bool breakStorEndsServer = false;
    };

    // Two scales that break off a stored file after its first piece: 127.0.0.5 drops the connection,
    // 127.0.0.6 stops its server (a scale switched off midway).
    void StartBreakingScales()
    {
        Scale breaking{"127.0.0.5"};
        breaking.breakStorAfter = 1;
        Scale switchedOff{"127.0.0.6"};
        switchedOff.breakStorAfter = 1;
        switchedOff.breakStorEndsServer = true;
        StartScales({breaking, switchedOff});
    }

    void StartScales(const std::vector<Scale>& scales)
    {
        std::vector<FtpPeerOptions> options;
        for (const Scale& s : scales) {
            FtpPeerOptions o;
            o.host = s.host;
            o.silent = s.silent;
            o.root = ScaleRoot(s.host);
            o.folders = s.folders;
            o.maxLogins = s.maxLogins;
            o.backslashFolders = true;
            o.dropRetrAfter = s.dropRetrAfter;
            o.breakStorAfter = s.breakStorAfter;
            o.breakStorEndsServer = s.breakStorEndsServer;
            options.push_back(o);
        }
        // A failed ASSERT leaves this function but not the test that called it.
        ASSERT_TRUE(m_peers.Start(options)) << m_peers.Error();
        // The port is known once the peers run, so the settings go to the exchange again after
        // SetUp already passed them.
        m_settings.port = m_peers.Port();
        m_exchange.SetSettings(m_settings);
    }

    std::string ScaleRoot(const std::string& host) const { return m_dir.Path("scales/" + host); }
    std::string OnScale(const std::string& host, const std::string& rel) const
    {
        return ScaleRoot(host) + "/" + rel;
    }
    std::string Local(const std::string& name) const { return m_settings.ftpFolder + "/" + name; }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    ExchangeSettings MakeSettings()
    {
        ExchangeSettings s;
        s.ftpFolder = m_dir.Path("program/FTP");
        s.localAddress = "10.0.0.9";
        s.pictureFolder = m_dir.Path("pictures");
        s.connectTimeoutMs = 15000;
        s.responseTimeoutMs = 15000;
        return s;
    }

    nvtest::TempFolder m_dir{"exchange"};
    // With the local address this fixes the file names: the time becomes 240506070809 in them.
    plat::FakeClock m_clock{plat::DateTime(2024, 5, 6, 7, 8, 9)};
    plat::ScopedFakeUi m_ui;
    FtpPeerGroup m_peers;
    FakeHost m_host;
    FakeEnds m_ends;
    // MakeSettings reads m_dir, which must therefore stay declared above this member.
    ExchangeSettings m_settings = MakeSettings();
    // Built on the two fakes, which are declared earlier and so outlive it.
    CPluExchange m_exchange{m_host, m_ends};
    std::vector<ReceivedPluItem> m_stored;

    void SetUp() override
    {
        m_exchange.SetSettings(m_settings);
        m_exchange.storeItem = [this](const ReceivedPluItem& item) { m_stored.push_back(item); };
    }
};

} // namespace exchangetest
