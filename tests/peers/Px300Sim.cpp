/*
 * Turns the bytes a PC sends into the replies of a simulated printer. Feed collects input per
 * channel, cuts complete requests from it, and takes each through Parse, TakeFault, Process and
 * Shape, so a scripted fault can change the answer, the stored state or both. Process hands the
 * request to a handler by operation and kind letter; the handlers share the item map and the
 * tables per letter. The public methods that touch this state lock one non-recursive mutex, while
 * the private handlers run under Feed's lock and must not call a public method that locks.
 */
#include "tests/peers/Px300Sim.h"

#include <algorithm>
#include <cstring>

namespace {

// Joins department and PLU number in one 32-bit key: department 3, PLU 25 gives 3000025. A PLU
// number of 1,000,000 or more would carry into the department part.
constexpr uint32_t kDeptFactor = 1000000;

using Bytes = std::vector<uint8_t>;

// Table kinds of the printer: write data length(s), the smallest data block of a read reply
// (the host reads fields up to there) and whether the kind can be read at all.
struct TableKind {
    char cLetter;
    // 0 here means that no data length makes a request of this kind a write.
    size_t nWrite1;
    size_t nWrite2; // second write length ('s' serves two record layouts), else 0
    // Shorter records are filled with zeros up to this length: a 'B' record written with 36 bytes
    // is read back with 192.
    size_t nMinReply;
    bool bReadable;
};

constexpr TableKind kTableKinds[] = {
    {'Q', 36, 0, 36, true},   {'t', 10, 0, 10, true}, {'O', 36, 0, 36, true},   {'B', 36, 0, 192, true},
    {'c', 130, 0, 130, true}, {'N', 0, 0, 30, true},  {'s', 46, 150, 46, true}, {'h', 34, 0, 34, true},
    {'a', 28, 0, 28, true},   {'z', 4, 0, 35, true},  {'Z', 6, 0, 6, false},    {'j', 9, 0, 53, true},
    {'U', 0, 0, 177, true},
};

// Returns nullptr for a letter outside the table. 'L', 'l', 'P' and 'J' are not in it either,
// because Process sends them to handlers of their own.
const TableKind* FindKind(char c)
{
    for (const TableKind& k : kTableKinds)
        if (k.cLetter == c)
            return &k;
    return nullptr;
}

// The key under which a written table record is kept.
uint32_t WriteKey(char cLetter, const Bytes& d)
{
    switch (cLetter) {
    case 'Z':
        return 1;
    case 'a':
        return Px300Wire::GetU16(d.data());
    case 's':
        return d.size() == 150 ? Px300Wire::GetU32(&d[13]) : Px300Wire::GetU32(d.data());
    default:
        return Px300Wire::GetU32(d.data());
    }
}

// Needs at least 6 bytes: a 16-bit department, then the 32-bit PLU number. The result serves for
// acknowledgements; items themselves are stored under the separate pair.
uint32_t ItemKey(const uint8_t* block)
{
    const uint16_t dept = Px300Wire::GetU16(block);
    const uint32_t plu = Px300Wire::GetU32(block + 2);
    return dept * kDeptFactor + plu;
}

// Decimal digits of n, each sent as the two characters of its character code ("12" -> "3132").
std::string DigitPairs(int n)
{
    std::string out;
    for (char c : std::to_string(n < 0 ? -n : n)) {
        out += '3';
        out += c;
    }
    return n < 0 ? "-" + out : out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Px300Output, Px300Fault, Px300Item

std::vector<uint8_t> Px300Output::Joined() const
{
    Bytes all;
    for (const Bytes& p : pieces)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The number ends up in the fifth data byte of a refused frame; the two ASCII queries are refused
// without it.
Px300Fault Px300Fault::Refusal(int nNumber)
{
    Px300Fault f;
    f.kind = Px300FaultKind::Refuse;
    f.nRefusal = nNumber;
    return f;
}

Px300Fault Px300Fault::Checksum()
{
    Px300Fault f;
    f.kind = Px300FaultKind::CorruptChecksum;
    return f;
}

Px300Fault Px300Fault::SplitReply(std::vector<size_t> pieceSizes, std::chrono::milliseconds gap)
{
    Px300Fault f;
    f.kind = Px300FaultKind::Split;
    f.pieces = std::move(pieceSizes);
    f.pause = gap;
    return f;
}

// The default gap stays set in the entry, but bHold tells the transport to wait for a release
// instead.
Px300Fault Px300Fault::HeldSplit(std::vector<size_t> pieceSizes)
{
    Px300Fault f = SplitReply(std::move(pieceSizes));
    f.bHold = true;
    return f;
}

Px300Fault Px300Fault::Delayed(std::chrono::milliseconds d)
{
    Px300Fault f;
    f.kind = Px300FaultKind::Delay;
    f.pause = d;
    return f;
}

Px300Fault Px300Fault::Silence()
{
    Px300Fault f;
    f.kind = Px300FaultKind::Silent;
    return f;
}

Px300Fault Px300Fault::DropLink(size_t nBytesFirst)
{
    Px300Fault f;
    f.kind = Px300FaultKind::Drop;
    f.nDropAfter = nBytesFirst;
    return f;
}

Px300Fault Px300Fault::Answer(std::vector<uint8_t> bytes)
{
    Px300Fault f;
    f.kind = Px300FaultKind::Replace;
    f.answer = std::move(bytes);
    return f;
}

// Like the other setters this returns a changed copy, so calls can be chained on a temporary and
// one base entry can be reused. Next(0) gives an entry that never hits and is removed with the
// next request.
Px300Fault Px300Fault::Next(int n) const
{
    Px300Fault f = *this;
    f.nTimes = n;
    return f;
}

// -1 is never counted down in TakeFault, so the entry stays until ClearFaults. Entries added after
// it hit only requests that it does not match or still lets through.
Px300Fault Px300Fault::Always() const
{
    return Next(-1);
}

// Refusal(33).After(2) lets two matching requests pass, refuses the third and is then used up.
Px300Fault Px300Fault::After(int nLetThrough) const
{
    Px300Fault f = *this;
    f.nSkip = nLetThrough;
    return f;
}

// Without an operation, one set earlier by ForOp stays in force.
Px300Fault Px300Fault::ForKind(char letter, std::optional<Px300Op> o) const
{
    Px300Fault f = *this;
    f.cLetter = letter;
    if (o)
        f.op = o;
    return f;
}

Px300Fault Px300Fault::ForOp(Px300Op o) const
{
    Px300Fault f = *this;
    f.op = o;
    return f;
}

// Overrides the default for the fault kind. Refusal(33).Applying(true), for example, stores a
// written item and still reports a refusal to the PC.
Px300Fault Px300Fault::Applying(bool b) const
{
    Px300Fault f = *this;
    f.apply = b;
    return f;
}

// The name field takes bytes 7 to 46, hence the minimum of 47. strnlen is needed because a name of
// 40 bytes has no NUL inside the field.
std::string Px300Item::Name() const
{
    if (block.size() < 47)
        return {};
    const char* p = reinterpret_cast<const char*>(block.data() + 7);
    return std::string(p, strnlen(p, 40));
}

// The price takes bytes 113 to 116; a shorter block yields 0, the same as a real price of zero.
int32_t Px300Item::UnitPrice() const
{
    if (block.size() < 117)
        return 0;
    return static_cast<int32_t>(Px300Wire::GetU32(block.data() + 113));
}

// ---------------------------------------------------------------------------------------------
// Set-up

Px300Sim::Px300Sim()
{
    Bytes info(30, 0);
    const char kInfo[] = "PX300";
    std::memcpy(info.data(), kInfo, sizeof kInfo - 1);
    m_tables['N'][0].data = std::move(info);
}

// Can be changed at any time: items are kept at the full 165 bytes, and the version only decides
// how much of them a read sends.
void Px300Sim::SetFirmware(int nMajor, int nMinor)
{
    std::lock_guard lock(m_mutex);
    m_nMajor = nMajor;
    m_nMinor = nMinor;
}

void Px300Sim::SetIdentity(const Px300Identity& id)
{
    std::lock_guard lock(m_mutex);
    m_identity = id;
}

Px300Identity Px300Sim::Identity() const
{
    std::lock_guard lock(m_mutex);
    return m_identity;
}

void Px300Sim::SetExactItemRead(bool bExact)
{
    std::lock_guard lock(m_mutex);
    m_bExactItemRead = bExact;
}

// Takes no lock, as it runs inside Feed. Versions compare as major, then minor: 10.31 gives 149
// bytes, 10.32 and 11.0 give 165.
size_t Px300Sim::ItemBlockSize() const
{
    const bool bNew = m_nMajor > 10 || (m_nMajor == 10 && m_nMinor >= 32);
    return bNew ? kItemBlockNew : kItemBlockOld;
}

size_t Px300Sim::SettingsSize(int k)
{
    // Index 0 is a filler so that k can be used directly. A size of 0 marks a k that does not
    // exist, and SettingsRequest refuses on it.
    static constexpr size_t kSizes[] = {0, 100, 120, 70, 10, 8, 16, 16};
    return (k >= 1 && k <= 7) ? kSizes[k] : 0;
}

// ---------------------------------------------------------------------------------------------
// Feeding

std::vector<Px300Output> Px300Sim::Feed(int nChannel, std::span<const uint8_t> bytes)
{
    std::vector<Px300Output> outputs;
    {
        std::lock_guard lock(m_mutex);
        // Logged before scanning, so the raw log also holds garbage and requests that are still
        // incomplete.
        m_raw.insert(m_raw.end(), bytes.begin(), bytes.end());
        Bytes& pending = m_pending[nChannel];
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        // Runs until the scan asks for more bytes. Each other result must cover at least one byte,
        // otherwise the buffer would not shrink and the loop would not end.
        for (;;) {
            const Px300ScanResult scan = Px300Wire::ScanRequest(pending);
            if (scan.kind == Px300Scan::NeedMore)
                break;
            const auto end = pending.begin() + static_cast<std::ptrdiff_t>(scan.nLength);
            if (scan.kind == Px300Scan::Garbage) {
                m_nGarbage += scan.nLength;
                pending.erase(pending.begin(), end);
                continue;
            }
            // The copy has to come before the erase, which invalidates the end iterator and moves
            // the remaining bytes down.
            const Bytes raw(pending.begin(), end);
            pending.erase(pending.begin(), end);

            Px300Request req = Parse(scan.kind, raw);
            // Faults are matched before the checksum is judged, so a damaged request also uses up
            // a matching entry.
            const std::optional<Px300Fault> fault = TakeFault(req);
            bool bCommit = true;
            if (fault) {
                // Split, Delay and CorruptChecksum act on the reply alone, so by default the
                // request takes effect. For the other kinds the PC gets no proper acknowledgement,
                // and by default nothing is stored.
                const bool bDefault =
                    fault->kind != Px300FaultKind::Refuse && fault->kind != Px300FaultKind::Silent &&
                    fault->kind != Px300FaultKind::Drop && fault->kind != Px300FaultKind::Replace;
                bCommit = fault->apply.value_or(bDefault);
            }
            Reply reply;
            if (fault && fault->kind == Px300FaultKind::Refuse) {
                // Run for its effect on the state; the reply it composes is dropped in favour of
                // the refusal.
                if (bCommit)
                    Process(req, true);
                reply = Refusal(req, fault->nRefusal);
            } else if (fault && fault->kind == Px300FaultKind::Replace) {
                if (bCommit)
                    Process(req, true);
                reply.bytes = fault->answer;
            } else {
                // Silent and Drop come through here too. With bCommit false the handlers still
                // compose the normal reply, which Drop needs for the bytes it sends before the
                // link goes.
                reply = Process(req, bCommit);
            }
            Px300Output out = Shape(reply, fault);
            // The sent log is built from the shaped pieces: a silent reply adds nothing, and a
            // dropped one adds just the bytes before the drop.
            const Bytes sent = out.Joined();
            m_sent.insert(m_sent.end(), sent.begin(), sent.end());
            // The move must stay after the last use of req, since Process and Refusal still read
            // it.
            m_requests.push_back(std::move(req));
            outputs.push_back(std::move(out));
        }
    }
    // Notified after the lock is released, so a woken WaitForRequests can take the mutex at once.
    m_cvRequests.notify_all();
    return outputs;
}

// Without this, the first bytes of a new connection would be appended to the unfinished request of
// the old one. Logs, stored data and the fault script are left alone.
void Px300Sim::ResetChannel(int nChannel)
{
    std::lock_guard lock(m_mutex);
    m_pending.erase(nChannel);
}

// Classifies by frame type, letter and data length and extracts the key, without touching any
// state. Whatever fits no rule keeps the operation Unknown, which Process refuses with 'R'.
Px300Request Px300Sim::Parse(Px300Scan kind, std::span<const uint8_t> raw) const
{
    Px300Request req;
    req.raw.assign(raw.begin(), raw.end());
    req.cType = 'R';
    // The ASCII queries carry no frame to decode, so bChecksumOk keeps its default of true and
    // they pass the checksum test in Process.
    if (kind == Px300Scan::QueryTokens) {
        req.op = Px300Op::Identify;
        req.cLetter = '8';
        req.nIdentifyCode = 62;
        return req;
    }
    if (kind == Px300Scan::QueryShort) {
        req.op = Px300Op::Identify;
        req.cLetter = 'V';
        req.nIdentifyCode = 65;
        return req;
    }
    Px300Frame f;
    Px300Wire::Decode(raw, f); // the scan already checked the shape
    req.cType = f.cType;
    req.cLetter = f.cLetter;
    req.data = f.data;
    req.bChecksumOk = f.bChecksumOk;
    const Bytes& d = req.data;
    const size_t n = d.size();
    const char c = f.cLetter;

    // The letter is not checked against the known kinds here; a read with an unknown letter
    // becomes Read and is refused by TableRequest.
    if (f.cType == 'R') {
        if (c == 'V') {
            req.op = Px300Op::Identify;
            req.nIdentifyCode = 61;
        } else if (c == 'N' && n == 0) {
            req.op = Px300Op::Read;
        } else if (n == 4) {
            req.op = c == 'l' ? Px300Op::FollowRead : Px300Op::Read;
            req.nKey = Px300Wire::GetU32(d.data());
        }
        return req;
    }
    if (f.cType != 'W')
        return req;

    switch (c) {
    case 'l':
        return req; // follow-up reads only
    case 'L':
        // Six bytes are a 16-bit department and a 32-bit PLU number. Both item block lengths count
        // as a write, whatever firmware is set.
        if (n == 6) {
            req.nKey = Px300Wire::GetU16(d.data()) * kDeptFactor + Px300Wire::GetU32(&d[2]);
            const bool bZero = std::all_of(d.begin(), d.end(), [](uint8_t b) { return b == 0; });
            req.op = bZero ? Px300Op::DeleteAll : Px300Op::Delete;
        } else if (n == kItemBlockOld || n == kItemBlockNew) {
            req.op = Px300Op::Write;
            req.nKey = ItemKey(d.data());
        }
        return req;
    case 'U':
        // The key is in the first four bytes for both lengths. Key 0 is an ordinary delete here,
        // not a delete-all.
        if (n == 4 || n == 8) {
            req.op = Px300Op::Delete;
            req.nKey = Px300Wire::GetU32(d.data());
        }
        return req;
    case 'P':
        // Four bytes are the bare block number and so a delete. Anything longer counts as a write,
        // and SettingsRequest then checks the exact length.
        if (n >= 4) {
            req.nKey = Px300Wire::GetU32(d.data());
            req.op = n == 4 ? Px300Op::Delete : Px300Op::Write;
        }
        return req;
    case 'J':
        // Two bytes of file number, two of offset, then the content. FileRequest relies on this
        // minimum of four bytes.
        if (n >= 4) {
            req.op = Px300Op::Write;
            req.nKey = Px300Wire::GetU16(d.data());
        }
        return req;
    case 'a':
        // This kind has a 16-bit record number, so its delete is two bytes long; other lengths go
        // on to the write check below.
        if (n == 2) {
            req.op = Px300Op::Delete;
            req.nKey = Px300Wire::GetU16(d.data());
            return req;
        }
        break;
    case 'z':
        // A 'z' write and a 'z' delete both carry 4 bytes; the printer takes them as a write.
        break;
    default:
        // Four bytes can be taken as a delete because no kind that gets here has a write length of
        // 4. A new kind with that length would need a case of its own, like 'z'.
        if (n == 4) {
            req.nKey = Px300Wire::GetU32(d.data());
            req.op = req.nKey == 0 ? Px300Op::DeleteAll : Px300Op::Delete;
            return req;
        }
    }
    const TableKind* kind2 = FindKind(c);
    // The test for n != 0 is needed because 0 in the table stands for "no such length"; without it
    // an empty request would match.
    if (kind2 && n != 0 && (n == kind2->nWrite1 || n == kind2->nWrite2)) {
        req.op = Px300Op::Write;
        req.nKey = WriteKey(c, d);
    }
    return req;
}

// ---------------------------------------------------------------------------------------------
// Faults

std::optional<Px300Fault> Px300Sim::TakeFault(const Px300Request& req)
{
    // Every entry that matches counts the request towards its let-through number, whether or
    // not an earlier entry hits it; the first entry that is due hits.
    std::optional<Px300Fault> hit;
    for (Px300Fault& f : m_faults) {
        if (f.nTimes == 0)
            continue;
        if (f.cLetter != 0 && f.cLetter != req.cLetter)
            continue;
        if (f.op && *f.op != req.op)
            continue;
        // Letting a request through does not use up nTimes; counting hits starts once nSkip has
        // reached 0.
        if (f.nSkip > 0) {
            --f.nSkip;
            continue;
        }
        // A later entry that is also due keeps its count and waits. Two one-time entries for the
        // same kind therefore hit two requests in a row.
        if (hit)
            continue;
        if (f.nTimes > 0)
            --f.nTimes;
        hit = f;
    }
    // Used-up entries are removed after the loop, since erasing inside it would invalidate the
    // iteration.
    std::erase_if(m_faults, [](const Px300Fault& f) { return f.nTimes == 0; });
    return hit;
}

// Turns the composed reply into what the transport writes. An output is returned in every case, so
// a silent fault gives one without pieces, not a missing one.
Px300Output Px300Sim::Shape(const Reply& reply, const std::optional<Px300Fault>& fault) const
{
    Px300Output out;
    Bytes bytes = reply.bytes;
    if (!fault) {
        out.pieces.push_back(std::move(bytes));
        return out;
    }
    switch (fault->kind) {
    case Px300FaultKind::Refuse:
    case Px300FaultKind::Replace:
        out.pieces.push_back(std::move(bytes));
        break;
    // Adding 1 always changes the byte, as 255 wraps to 0.
    case Px300FaultKind::CorruptChecksum:
        // The byte where a checksum sits (length - 2); the three ASCII forms have none there,
        // so for them this just spoils the reply.
        if (bytes.size() >= 2)
            bytes[bytes.size() - 2] = static_cast<uint8_t>(bytes[bytes.size() - 2] + 1);
        out.pieces.push_back(std::move(bytes));
        break;
    // Sizes are capped at what is left, zero sizes are skipped and the rest forms a last piece. A
    // 10-byte reply with sizes 3, 0, 4 goes out as 3, 4 and 3 bytes.
    case Px300FaultKind::Split: {
        size_t pos = 0;
        for (size_t len : fault->pieces) {
            if (pos >= bytes.size())
                break;
            const size_t take = std::min(len, bytes.size() - pos);
            if (take == 0)
                continue;
            out.pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(pos + take));
            pos += take;
        }
        if (pos < bytes.size())
            out.pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end());
        out.gap = fault->pause;
        out.bHold = fault->bHold;
        break;
    }
    case Px300FaultKind::Delay:
        out.delay = fault->pause;
        out.pieces.push_back(std::move(bytes));
        break;
    case Px300FaultKind::Silent:
        break;
    // With nDropAfter 0 there is no piece at all, just the drop; a number above the reply length
    // sends the whole reply first.
    case Px300FaultKind::Drop:
        if (fault->nDropAfter > 0)
            out.pieces.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                       fault->nDropAfter, bytes.size())));
        out.bDrop = true;
        break;
    }
    return out;
}

void Px300Sim::AddFault(const Px300Fault& fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(fault);
}

void Px300Sim::ClearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

// Counts entries as of the last request; used-up ones have already been removed by TakeFault.
size_t Px300Sim::FaultsPending() const
{
    std::lock_guard lock(m_mutex);
    return m_faults.size();
}

// ---------------------------------------------------------------------------------------------
// Requests

Px300Sim::Reply Px300Sim::Refusal(const Px300Request& req, int nNumber) const
{
    Reply r;
    if (req.nIdentifyCode == 62 || req.nIdentifyCode == 65) {
        // The ASCII queries are refused with 'N', a byte, CR.
        r.bytes = {'N', static_cast<uint8_t>(req.cLetter), Px300Wire::CR};
        return r;
    }
    // Four zero bytes and then the error number. 'R' is passed through the same int parameter and
    // arrives as its character code.
    const uint8_t data[5] = {0, 0, 0, 0, static_cast<uint8_t>(nNumber)};
    r.bytes = Px300Wire::Encode('N', req.cLetter ? req.cLetter : '?', data);
    return r;
}

// bCommit false leaves the stored records and items unchanged but composes the same kind of reply.
Px300Sim::Reply Px300Sim::Process(const Px300Request& req, bool bCommit)
{
    // Comes before everything else, so that a damaged request can neither change the state nor be
    // answered as valid.
    if (!req.bChecksumOk)
        return Refusal(req, 97);
    if (req.op == Px300Op::Identify) {
        if (req.nIdentifyCode == 62)
            return IdentifyTokens();
        if (req.nIdentifyCode == 65)
            return IdentifyShort();
        return IdentifyFrame();
    }
    if (req.op == Px300Op::Unknown)
        return Refusal(req, 'R');
    switch (req.cLetter) {
    case 'L':
    case 'l':
        return ItemRequest(req, bCommit);
    case 'P':
        return SettingsRequest(req, bCommit);
    case 'J':
        return FileRequest(req, bCommit);
    default:
        return TableRequest(req, bCommit);
    }
}

// Writes and deletes end in a common acknowledgement with the key, also when the deleted item did
// not exist or bCommit is false.
Px300Sim::Reply Px300Sim::ItemRequest(const Px300Request& req, bool bCommit)
{
    Reply r;
    Bytes ack;
    switch (req.op) {
    case Px300Op::Read:
        if (req.cLetter != 'L')
            return Refusal(req, 'R');
        return ItemRead(req.nKey);
    case Px300Op::FollowRead: {
        Bytes key;
        Px300Wire::PutU32(key, req.nKey);
        r.bytes = Px300Wire::Encode('W', 'l', key);
        return r;
    }
    case Px300Op::Write:
        if (req.cLetter != 'L')
            return Refusal(req, 'R');
        if (bCommit) {
            Bytes block = req.data;
            // A 149-byte block is filled with zeros to 165, so ItemRead can cut either length from
            // any stored item.
            block.resize(kItemBlockNew, 0);
            const uint16_t dept = Px300Wire::GetU16(block.data());
            const auto plu = static_cast<int32_t>(Px300Wire::GetU32(block.data() + 2));
            m_items[{dept, plu}] = std::move(block);
        }
        break;
    case Px300Op::Delete:
        if (req.cLetter != 'L' || req.data.size() != 6)
            return Refusal(req, 'R');
        if (bCommit) {
            // Department and PLU number are taken from the data again, not split out of the
            // combined key, which would be ambiguous for PLU numbers from 1,000,000 on.
            const uint16_t dept = Px300Wire::GetU16(req.data.data());
            const auto plu = static_cast<int32_t>(Px300Wire::GetU32(req.data.data() + 2));
            m_items.erase({dept, plu});
        }
        break;
    case Px300Op::DeleteAll:
        if (req.cLetter != 'L')
            return Refusal(req, 'R');
        if (bCommit)
            m_items.clear();
        break;
    default:
        return Refusal(req, 'R');
    }
    Px300Wire::PutU32(ack, req.op == Px300Op::DeleteAll ? 0 : req.nKey);
    r.bytes = Px300Wire::Encode('G', 'L', ack);
    return r;
}

// Finds the item for a key in one of two forms and always answers with a block of the current
// firmware's size, even when there is no item.
Px300Sim::Reply Px300Sim::ItemRead(uint32_t nKey) const
{
    const Bytes* found = nullptr;
    bool bEnd = false;
    if (nKey >= kDeptFactor) {
        const auto dept = static_cast<uint16_t>(nKey / kDeptFactor);
        const auto plu = static_cast<int32_t>(nKey % kDeptFactor);
        if (m_bExactItemRead) {
            auto it = m_items.find({dept, plu});
            if (it != m_items.end())
                found = &it->second;
        } else {
            // The map is ordered by department, then PLU number, so the search runs on into later
            // departments. With items (1,3) and (2,1), key 1000005 finds (2,1).
            auto it = m_items.lower_bound({dept, plu});
            if (it != m_items.end())
                found = &it->second;
            else
                bEnd = true;
        }
    } else {
        const auto want = static_cast<int32_t>(nKey);
        const std::pair<uint16_t, int32_t>* best = nullptr;
        // The map order does not help when only the PLU number is given, so all items are looked
        // at. With items (1,20) and (2,10), key 5 finds (2,10), as the lower PLU number wins over
        // the lower department.
        for (const auto& [k, block] : m_items) {
            const bool bMatch = m_bExactItemRead ? k.second == want : k.second >= want;
            if (!bMatch)
                continue;
            if (!best || k.second < best->second || (k.second == best->second && k.first < best->first)) {
                best = &k;
                found = &block;
            }
        }
        if (!found && !m_bExactItemRead)
            bEnd = true;
    }
    const size_t nBlock = ItemBlockSize();
    Bytes data(4, 0); // follow-up key: no long text is kept
    // Cutting nBlock bytes relies on each stored block having 165; ItemRequest and PutItem both
    // ensure it.
    if (found) {
        data.insert(data.end(), found->begin(), found->begin() + static_cast<std::ptrdiff_t>(nBlock));
    } else {
        data.resize(4 + nBlock, 0);
        // The offset skips the 4-byte follow-up key and the 2-byte department. In exact mode bEnd
        // stays false, so the PLU number of a missing item remains 0.
        if (bEnd)
            Px300Wire::SetU32(&data[4 + 2], 65535);
    }
    Reply r;
    r.bytes = Px300Wire::Encode('W', 'L', data);
    return r;
}

Px300Sim::Reply Px300Sim::TableRequest(const Px300Request& req, bool bCommit)
{
    const TableKind* kind = FindKind(req.cLetter);
    if (!kind)
        return Refusal(req, 'R');
    // Looked up after the kind check, because the index operator creates the table and an unknown
    // letter must not leave one behind.
    auto& table = m_tables[req.cLetter];
    Reply r;
    Bytes ack;
    switch (req.op) {
    case Px300Op::Read: {
        if (!kind->bReadable)
            return Refusal(req, 'R');
        auto it = table.find(req.nKey);
        if (it == table.end() && req.cLetter == 'U')
            return Refusal(req, 'R');
        Bytes data = it != table.end() ? it->second.data : Bytes{};
        // Fills short records and turns a missing one into zeros, which the host reads as record
        // number 0. Longer records are sent whole.
        if (data.size() < kind->nMinReply)
            data.resize(kind->nMinReply, 0);
        const uint32_t addr = it != table.end() ? it->second.nAddress : 0;
        r.bytes = Px300Wire::Encode('W', req.cLetter, data, addr);
        return r;
    }
    case Px300Op::Write:
        // A record written by the PC gets address 0; another address can be set through PutRecord.
        if (bCommit)
            table[req.nKey] = Px300Record{req.data, 0};
        Px300Wire::PutU32(ack, req.nKey);
        break;
    case Px300Op::Delete:
        if (bCommit)
            table.erase(req.nKey);
        Px300Wire::PutU32(ack, req.nKey);
        break;
    case Px300Op::DeleteAll:
        if (bCommit)
            table.clear();
        Px300Wire::PutU32(ack, 0);
        break;
    default:
        return Refusal(req, 'R');
    }
    r.bytes = Px300Wire::Encode('G', req.cLetter, ack);
    return r;
}

// The request key is the block number k. Since k = 0 has no size, a delete with key 0 is refused
// here and does not clear the kind.
Px300Sim::Reply Px300Sim::SettingsRequest(const Px300Request& req, bool bCommit)
{
    const int k = static_cast<int>(req.nKey);
    const size_t size = SettingsSize(k);
    if (size == 0)
        return Refusal(req, 'R');
    auto& table = m_tables['P'];
    Reply r;
    Bytes data;
    // The block number leads the read reply and is by itself the whole acknowledgement.
    Px300Wire::PutU32(data, req.nKey);
    switch (req.op) {
    case Px300Op::Read: {
        auto it = table.find(req.nKey);
        Bytes block = it != table.end() ? it->second.data : Bytes{};
        // Forces the exact size, so a missing block reads as zeros and a record of another length
        // set by PutRecord is cut or filled.
        block.resize(size, 0);
        data.insert(data.end(), block.begin(), block.end());
        r.bytes = Px300Wire::Encode('W', 'P', data);
        return r;
    }
    case Px300Op::Write:
        // A write carries the 4-byte number and then the block: for k = 1 that is 104 bytes, of
        // which the last 100 are stored.
        if (req.data.size() != 4 + size)
            return Refusal(req, 'R');
        if (bCommit)
            table[req.nKey] = Px300Record{Bytes(req.data.begin() + 4, req.data.end()), 0};
        break;
    case Px300Op::Delete:
        if (bCommit)
            table.erase(req.nKey);
        break;
    default:
        return Refusal(req, 'R');
    }
    r.bytes = Px300Wire::Encode('G', 'P', data);
    return r;
}

// A read only tells whether the file exists, by returning its number or 0. A write adds one block
// at the offset it names.
Px300Sim::Reply Px300Sim::FileRequest(const Px300Request& req, bool bCommit)
{
    auto& files = m_tables['J'];
    Reply r;
    if (req.op == Px300Op::Read) {
        Bytes data;
        Px300Wire::PutU32(data, files.count(req.nKey) ? req.nKey : 0);
        r.bytes = Px300Wire::Encode('W', 'J', data);
        return r;
    }
    if (req.op != Px300Op::Write)
        return Refusal(req, 'R');
    const uint16_t offset = Px300Wire::GetU16(&req.data[2]);
    auto it = files.find(req.nKey);
    // Only committed blocks count. If a fault keeps a block from being stored, a following block
    // with a higher offset is refused.
    const size_t have = it != files.end() ? it->second.data.size() : 0;
    if (offset != 0 && offset > have)
        return Refusal(req, 'R'); // would leave a hole
    if (bCommit) {
        Bytes& stream = files[req.nKey].data;
        // With 300 bytes stored, offset 300 appends, offset 200 drops the last 100 bytes first,
        // and offset 0 starts the file afresh; offset 400 was refused above.
        stream.resize(offset); // a block sent again replaces what followed it
        stream.insert(stream.end(), req.data.begin() + 4, req.data.end());
    }
    r.bytes = Px300Wire::Encode('G', 'J', std::span<const uint8_t>(req.data).first(4));
    return r;
}

// ---------------------------------------------------------------------------------------------
// Identification

Px300Sim::Reply Px300Sim::IdentifyFrame() const
{
    const Px300Identity& id = m_identity;
    // Hosts multiply a major part below 20 by ten: send 10 as 1, 100 as 10.
    const bool bTenth = m_nMajor > 0 && m_nMajor % 10 == 0 && m_nMajor / 10 < 20;
    const auto major = static_cast<uint16_t>(bTenth ? m_nMajor / 10 : m_nMajor);
    Bytes d(16, 0);
    d[0] = id.byData0;
    Px300Wire::SetU16(&d[1], id.wModelCode);
    d[3] = id.byData3;
    Px300Wire::SetU16(&d[4], id.wData4);
    Px300Wire::SetU16(&d[6], major);
    Px300Wire::SetU16(&d[8], static_cast<uint16_t>(m_nMinor));
    Px300Wire::SetU16(&d[10], id.wData10);
    Px300Wire::SetU16(&d[12], id.wData12);
    // A shorter country leaves both bytes at zero; letters after the second are ignored.
    if (id.strCountry.size() >= 2) {
        d[14] = static_cast<uint8_t>(id.strCountry[0]);
        d[15] = static_cast<uint8_t>(id.strCountry[1]);
    }
    Reply r;
    r.bytes = Px300Wire::Encode('W', 'V', d);
    return r;
}

Px300Sim::Reply Px300Sim::IdentifyTokens() const
{
    const Px300Identity& id = m_identity;
    const std::string tokens = "V=" + DigitPairs(m_nMajor) + ".S=" + DigitPairs(m_nMinor) +
                               ".W=" + DigitPairs(id.nTokenW) + ".C=" + std::to_string(id.nTokenC) +
                               ".M=" + id.strTokenModel + ".";
    // "W8", eight filler bytes, "L<hex>:", the tokens; the hex number is the length - 18.
    std::string hex;
    // The number counts its own digits, so each width is tried until the result has that width.
    // With the default identity and firmware 10.32 the tokens take 28 characters: width 1 gives 41
    // - 18 = 23, hex 17, which is too long; width 2 gives 42 - 18 = 24, hex 18, which fits.
    for (int width = 1; width <= 4; ++width) {
        const size_t total = 10 + 1 + static_cast<size_t>(width) + 1 + tokens.size();
        char buf[16];
        std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(total - 18));
        if (std::strlen(buf) == static_cast<size_t>(width)) {
            hex = buf;
            break;
        }
    }
    const std::string text = "W800000000L" + hex + ":" + tokens;
    Reply r;
    r.bytes.assign(text.begin(), text.end());
    return r;
}

Px300Sim::Reply Px300Sim::IdentifyShort() const
{
    const Px300Identity& id = m_identity;
    Reply r;
    if (id.bShortRefuses) {
        r.bytes = {'N', 'V', Px300Wire::CR};
        return r;
    }
    // W V 0 0 0 0 0 1 <country 3> 0 0 <digit> <3 digits> : <sum of 2..17> CR
    Bytes b = {'W', 'V', '0', '0', '0', '0', '0', '1'};
    std::string country = id.strShortCountry;
    // Cut or filled with spaces to three characters, so that the digits after it stay at their
    // fixed offsets.
    country.resize(3, ' ');
    b.insert(b.end(), country.begin(), country.end());
    b.push_back('0');
    b.push_back('0');
    b.push_back(static_cast<uint8_t>('0' + (id.nShortDigit % 10)));
    char digits[8];
    // Leading zeros keep the width at three: 7 becomes "007", and 1234 is reduced to 234.
    std::snprintf(digits, sizeof digits, "%03d", id.nShortNumber % 1000);
    b.insert(b.end(), digits, digits + 3);
    b.push_back(':');
    // Computed before CR is added, so the sum covers everything after "WV" up to and including the
    // colon.
    b.push_back(Px300Wire::Checksum(std::span<const uint8_t>(b).subspan(2)));
    b.push_back(Px300Wire::CR);
    r.bytes = std::move(b);
    return r;
}

// ---------------------------------------------------------------------------------------------
// State

std::vector<Px300Item> Px300Sim::Items() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Px300Item> items;
    for (const auto& [k, block] : m_items)
        items.push_back(Px300Item{k.first, k.second, block});
    return items;
}

std::optional<Px300Item> Px300Sim::FindItem(uint16_t wDeptNo, int32_t nPluNo) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_items.find({wDeptNo, nPluNo});
    if (it == m_items.end())
        return std::nullopt;
    return Px300Item{wDeptNo, nPluNo, it->second};
}

size_t Px300Sim::ItemCount() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

// Stores an item without a request: nothing is logged and no fault is used up. An item with the
// same department and PLU number is replaced, and the block is brought to 165 bytes as ItemRead
// requires.
void Px300Sim::PutItem(std::span<const uint8_t> block)
{
    Bytes b(block.begin(), block.end());
    b.resize(kItemBlockNew, 0);
    std::lock_guard lock(m_mutex);
    const uint16_t dept = Px300Wire::GetU16(b.data());
    const auto plu = static_cast<int32_t>(Px300Wire::GetU32(b.data() + 2));
    m_items[{dept, plu}] = std::move(b);
}

void Px300Sim::ClearItems()
{
    std::lock_guard lock(m_mutex);
    m_items.clear();
}

std::map<uint32_t, Px300Record> Px300Sim::Records(char cLetter) const
{
    std::lock_guard lock(m_mutex);
    // find instead of the index operator, so that asking for an unused letter does not create a
    // table.
    auto it = m_tables.find(cLetter);
    return it != m_tables.end() ? it->second : std::map<uint32_t, Px300Record>{};
}

std::optional<Px300Record> Px300Sim::FindRecord(char cLetter, uint32_t nKey) const
{
    std::lock_guard lock(m_mutex);
    auto t = m_tables.find(cLetter);
    if (t == m_tables.end())
        return std::nullopt;
    auto it = t->second.find(nKey);
    if (it == t->second.end())
        return std::nullopt;
    return it->second;
}

// The key is taken as given and not compared with the data. For 'P' the data is the block without
// its leading number, as SettingsRequest stores it.
void Px300Sim::PutRecord(char cLetter, uint32_t nKey, std::vector<uint8_t> data, uint32_t nAddress)
{
    std::lock_guard lock(m_mutex);
    m_tables[cLetter][nKey] = Px300Record{std::move(data), nAddress};
}

// Takes no lock itself because FindRecord does, and locking the mutex twice on one thread is not
// allowed. A missing block comes back as zeros, a k outside 1 to 7 as an empty vector.
std::vector<uint8_t> Px300Sim::SettingsBlock(int k) const
{
    Bytes block;
    if (auto rec = FindRecord('P', static_cast<uint32_t>(k)))
        block = rec->data;
    block.resize(SettingsSize(k), 0);
    return block;
}

// An empty vector means the file exists without content, for example after a single write of just
// number and offset; nullopt means there is no such file.
std::optional<std::vector<uint8_t>> Px300Sim::File(uint16_t wFileNo) const
{
    if (auto rec = FindRecord('J', wFileNo))
        return rec->data;
    return std::nullopt;
}

std::vector<Px300Request> Px300Sim::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

size_t Px300Sim::RequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

std::vector<uint8_t> Px300Sim::RawReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_raw;
}

std::vector<uint8_t> Px300Sim::RawSent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

size_t Px300Sim::GarbageBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_nGarbage;
}

// Clears the log but keeps items, tables, faults and partial input. RequestCount and
// WaitForRequests count from zero again afterwards.
void Px300Sim::ClearLog()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    m_raw.clear();
    m_sent.clear();
    m_nGarbage = 0;
}

// n is the total since the last ClearLog, not a number of further requests, so the call returns at
// once when enough are already logged.
bool Px300Sim::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_cvRequests.wait_for(lock, timeout, [&] { return m_requests.size() >= n; });
}

// Writes the fields where Name and UnitPrice read them. nSize must be at least 117 to hold the
// price, which both item block sizes satisfy.
std::vector<uint8_t> Px300Sim::MakeItemBlock(uint16_t wDeptNo, int32_t nPluNo, std::string_view name,
                                             int32_t nUnitPrice, size_t nSize)
{
    Bytes b(nSize, 0);
    Px300Wire::SetU16(&b[0], wDeptNo);
    Px300Wire::SetU32(&b[2], static_cast<uint32_t>(nPluNo));
    b[6] = 1; // byField004
    // A longer name is cut at 40 bytes; a shorter one is ended by the zeros already in the block.
    std::memcpy(&b[7], name.data(), std::min<size_t>(name.size(), 40));
    Px300Wire::SetU32(&b[113], static_cast<uint32_t>(nUnitPrice));
    return b;
}
