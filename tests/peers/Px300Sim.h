// Px300Sim: a simulated PX300 label printer for tests, without sockets.
//
// Feed it the bytes that arrive from the PC, in any split; it answers with what the printer
// sends back (Px300Output: the pieces to write, pauses, and whether the link drops). It keeps
// items by department and PLU number, table records per kind letter, the settings blocks of
// kind 'P' and the files of kind 'J'; it answers reads, writes, deletes (including delete
// all), identification and the block-wise file download. A fault script makes it refuse,
// corrupt checksums, split, delay, stay silent or drop the link, for the next N requests or
// for a request kind. Every method is thread-safe: a transport feeds it on its own thread
// while the test inspects it.
//
// Device behaviour that the protocol leaves to the printer (our choices, kept simple):
//   - an item read asks for key k: below 1,000,000 a PLU number (the first stored item whose
//     PLU number is at least k, lowest department first), from 1,000,000 on department x
//     1,000,000 + PLU (the first stored item at or after that department and number). No
//     such item: the end mark, PLU number 65535. SetExactItemRead(true) answers only the
//     exact item and PLU number 0 when it is missing.
//   - a table read answers the stored record or, when it is missing, record number 0; a 'U'
//     read of a missing record is refused with 'R'.
//   - a table delete with key 0 (the delete-all form) clears the kind; deleting a record that
//     is not there is still acknowledged.
//   - acknowledgements carry the 32-bit key (items: department x 1,000,000 + PLU; delete all:
//     0; kind 'Z': 1; 'J': file number and offset).
//   - a request with a wrong checksum is refused with error number 97; a request the printer
//     does not know (kind letter, data length) is refused with 'R'.
//   - the follow-up item read ('R','l') is answered with 'W','l' carrying the key alone.
//   - a 'z' write and a 'z' delete both carry 4 bytes and cannot be told apart; the printer
//     takes them as a write. Reads and deletes of the kinds 101 and 180 share the letter 's'
//     and one table; their writes differ by length (46 and 150 bytes; the 150-byte record is
//     kept under the 32-bit value at data offset 13, which is what its delete sends).
//
// Typical use in a test:
//   Px300Sim sim;
//   Px300TcpServer server(sim);        // or Px300PtyServer and its SlavePath()
//   ASSERT_TRUE(server.Start());       // connect to 127.0.0.1:server.Port()
//   sim.AddFault(Px300Fault::Refusal(99).ForKind('L', Px300Op::Read).Next(1));
//   ... run the code under test ...
//   EXPECT_EQ(sim.ItemCount(), 3u);    // and sim.Requests(), sim.RawReceived()
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tests/peers/Px300Wire.h"

// What a request asks the printer to do.
enum class Px300Op { Read, FollowRead, Write, Delete, DeleteAll, Identify, Unknown };

// One request as the printer took it.
struct Px300Request {
    Px300Op op = Px300Op::Unknown;
    char cType = 0;            // 'R' or 'W'; 'R' for the ASCII identification queries too
    char cLetter = 0;          // kind letter; 'V' identification frame or "RV" CR, '8' token query
    int nIdentifyCode = 0;     // 61, 62 or 65 for identification queries, else 0
    uint32_t nKey = 0;         // record key where the request carries one
    std::vector<uint8_t> data; // data block of a frame
    std::vector<uint8_t> raw;  // the request bytes as received
    bool bChecksumOk = true;
};

// What a transport does with one reply.
struct Px300Output {
    std::vector<std::vector<uint8_t>> pieces; // written one after another
    std::chrono::milliseconds delay{0};       // pause before the first piece
    std::chrono::milliseconds gap{0};         // pause between pieces
    bool bHold = false; // between pieces wait for the transport's ReleaseHeld() instead of gap
    bool bDrop = false; // drop the connection after the pieces (a pty goes silent instead)
    std::vector<uint8_t> Joined() const;
};

enum class Px300FaultKind {
    Refuse,          // negative reply 'N' with an error number or 'R'
    CorruptChecksum, // the reply's checksum byte is changed
    Split,           // the reply goes out in pieces
    Delay,           // the reply goes out after a pause
    Silent,          // no reply
    Drop,            // the connection drops (after nDropAfter bytes of the reply)
    Replace,         // the reply is the given bytes (a wrong type, N = 0, a stray byte ...)
};

// One entry of the fault script. Build with the factories and narrow with the setters:
//   Px300Fault::Refusal(33).Next(2)
//   Px300Fault::Checksum().ForKind('L', Px300Op::Write).Always()
struct Px300Fault {
    Px300FaultKind kind = Px300FaultKind::Refuse;
    // Which requests it hits.
    int nTimes = 1;            // matching requests it hits; -1 every one
    int nSkip = 0;             // matching requests let through before it hits
    char cLetter = 0;          // kind letter to match; 0 any
    std::optional<Px300Op> op; // operation to match; empty any
    // What it does.
    int nRefusal = 'R';                  // Refuse: fifth data byte of the negative reply
    std::vector<size_t> pieces;          // Split: sizes of the leading pieces; the rest is the last
    std::chrono::milliseconds pause{20}; // Split: between pieces; Delay: before the reply
    bool bHold = false;                  // Split: wait for ReleaseHeld() between pieces
    size_t nDropAfter = 0;               // Drop: reply bytes sent before the drop
    std::vector<uint8_t> answer;         // Replace: the bytes sent instead of the reply
    std::optional<bool> apply;           // whether the request still changes the printer's state;
                                         // default no for Refuse, Silent, Drop and Replace, yes otherwise

    static Px300Fault Refusal(int nNumber);
    static Px300Fault Checksum();
    static Px300Fault SplitReply(std::vector<size_t> pieceSizes,
                                 std::chrono::milliseconds gap = std::chrono::milliseconds(20));
    static Px300Fault HeldSplit(std::vector<size_t> pieceSizes);
    static Px300Fault Delayed(std::chrono::milliseconds d);
    static Px300Fault Silence();
    static Px300Fault DropLink(size_t nBytesFirst = 0);
    static Px300Fault Answer(std::vector<uint8_t> bytes);

    Px300Fault Next(int n) const; // the next n matching requests
    Px300Fault Always() const;    // every matching request
    Px300Fault After(int nLetThrough) const;
    Px300Fault ForKind(char letter, std::optional<Px300Op> o = std::nullopt) const;
    Px300Fault ForOp(Px300Op o) const;
    Px300Fault Applying(bool b) const;
};

// How the printer names itself in the three identification replies.
struct Px300Identity {
    // Frame form (query 61): data 0, model (1-2), data 3, data 4 (16-bit), version major (6-7,
    // as sent), minor (8-9), data 10 (16-bit), data 12 (16-bit), country letters (14-15).
    uint8_t byData0 = 1;
    uint16_t wModelCode = 300;
    uint8_t byData3 = 0;
    uint16_t wData4 = 0;
    uint16_t wData10 = 0;
    uint16_t wData12 = 0;
    std::string strCountry = "KR"; // two letters; empty sends four zero bytes at data 12-15
    // Token list (query 62).
    std::string strTokenModel = "MV";
    int nTokenW = 5;
    int nTokenC = 7;
    // Short form (query 65): 20 bytes, or the 3-byte refusal.
    bool bShortRefuses = false;
    std::string strShortCountry = "KOR"; // three letters at reply offset 8
    int nShortDigit = 1;                 // ASCII digit at reply offset 13
    int nShortNumber = 123;              // three ASCII digits at reply offsets 14-16
};

// A stored table record: the data block the printer sends back on a read (most kinds begin
// it with the record number) and the address field of its reply.
struct Px300Record {
    std::vector<uint8_t> data;
    uint32_t nAddress = 0;
};

// A stored item: the item data block as written (149 bytes, or 165 with the four 32-bit
// fields of firmware 10.32 and later).
struct Px300Item {
    uint16_t wDeptNo = 0;
    int32_t nPluNo = 0;
    std::vector<uint8_t> block;
    std::string Name() const;  // first 40 bytes of the item name, up to its NUL
    int32_t UnitPrice() const; // nField006
};

class Px300Sim {
public:
    static constexpr size_t kItemBlockOld = 149;
    static constexpr size_t kItemBlockNew = 165;

    Px300Sim();

    // --- Printer set-up -------------------------------------------------------------------
    // Firmware version: 10.32 and later send and expect 165-byte item blocks. The frame form of
    // the identification sends the major part divided by 10 when that is how the host reads it
    // back (hosts multiply values below 20 by 10).
    void SetFirmware(int nMajor, int nMinor);
    void SetIdentity(const Px300Identity& id);
    Px300Identity Identity() const;
    void SetExactItemRead(bool bExact);

    // --- Feeding --------------------------------------------------------------------------
    // Bytes from the PC on one connection (channel); returns one output per request completed.
    std::vector<Px300Output> Feed(int nChannel, std::span<const uint8_t> bytes);
    std::vector<Px300Output> Feed(std::span<const uint8_t> bytes) { return Feed(0, bytes); }
    // Forgets a connection's partial input (new or closed connection).
    void ResetChannel(int nChannel);

    // --- Fault script ---------------------------------------------------------------------
    void AddFault(const Px300Fault& fault);
    void ClearFaults();
    size_t FaultsPending() const; // entries that can still hit

    // --- State ----------------------------------------------------------------------------
    std::vector<Px300Item> Items() const; // in department, PLU order
    std::optional<Px300Item> FindItem(uint16_t wDeptNo, int32_t nPluNo) const;
    size_t ItemCount() const;
    void PutItem(std::span<const uint8_t> block); // department and PLU number from the block
    void ClearItems();

    std::map<uint32_t, Px300Record> Records(char cLetter) const;
    std::optional<Px300Record> FindRecord(char cLetter, uint32_t nKey) const;
    void PutRecord(char cLetter, uint32_t nKey, std::vector<uint8_t> data, uint32_t nAddress = 0);

    std::vector<uint8_t> SettingsBlock(int k) const;                  // kind 'P', k 1 to 7
    std::optional<std::vector<uint8_t>> File(uint16_t wFileNo) const; // kind 'J' stream

    std::vector<Px300Request> Requests() const;
    size_t RequestCount() const;
    std::vector<uint8_t> RawReceived() const; // everything fed, all channels
    std::vector<uint8_t> RawSent() const;     // every reply in full, as composed
    size_t GarbageBytes() const;              // bytes skipped as not starting a request
    void ClearLog();
    // Waits until at least n requests were seen; false at the deadline.
    bool WaitForRequests(size_t n, std::chrono::milliseconds timeout) const;

    // --- Helpers for tests ----------------------------------------------------------------
    // An item data block with department, PLU number, name (szField010) and unit price.
    static std::vector<uint8_t> MakeItemBlock(uint16_t wDeptNo, int32_t nPluNo, std::string_view name,
                                              int32_t nUnitPrice, size_t nSize = kItemBlockNew);
    // Block sizes of the settings kind 'P' (k 1 to 7; 0 otherwise).
    static size_t SettingsSize(int k);

private:
    struct Reply {
        std::vector<uint8_t> bytes;
    };

    Px300Request Parse(Px300Scan kind, std::span<const uint8_t> raw) const;
    Reply Process(const Px300Request& req, bool bCommit);
    Reply Refusal(const Px300Request& req, int nNumber) const;
    Reply ItemRequest(const Px300Request& req, bool bCommit);
    Reply ItemRead(uint32_t nKey) const;
    Reply TableRequest(const Px300Request& req, bool bCommit);
    Reply SettingsRequest(const Px300Request& req, bool bCommit);
    Reply FileRequest(const Px300Request& req, bool bCommit);
    Reply IdentifyFrame() const;
    Reply IdentifyTokens() const;
    Reply IdentifyShort() const;
    size_t ItemBlockSize() const;
    std::optional<Px300Fault> TakeFault(const Px300Request& req);
    Px300Output Shape(const Reply& reply, const std::optional<Px300Fault>& fault) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cvRequests;
    int m_nMajor = 10;
    int m_nMinor = 32;
    bool m_bExactItemRead = false;
    Px300Identity m_identity;
    std::map<int, std::vector<uint8_t>> m_pending;
    std::vector<Px300Fault> m_faults;
    std::map<std::pair<uint16_t, int32_t>, std::vector<uint8_t>> m_items;
    std::map<char, std::map<uint32_t, Px300Record>> m_tables;
    std::vector<Px300Request> m_requests;
    std::vector<uint8_t> m_raw;
    std::vector<uint8_t> m_sent;
    size_t m_nGarbage = 0;
};
