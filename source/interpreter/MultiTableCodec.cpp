// Multi-record table kinds of the PX300: 'U' and 'P'.
//
// Known: 'U' read keys put the data code's range into the hundred-millions of a 32-bit key; the
// device answers with that key in the first 4 data bytes; deletes send 100,000,000 (or 200,000,000
// and 4 more bytes for the codes 30/244 with the value 3 at record offset 2). 'P' carries seven
// numbered settings blocks; the first data byte of a reply names the block.
// Doubtful: what the device's address field in a 'U' reply means (it is copied to record offset 4).
// Open: a 'P' reply naming a block above 7, and a 'U' data reply for 30/244 (no read is built for
// them), have no defined result: both end with status 1 and error 84.
#include "interpreter/MultiTableCodec.h"

namespace {

// Builds the request frames for the 'U' and 'P' kinds and turns the device's replies into result
// records. A row of a constant table, chosen by data code, supplies the key, the record size and,
// for 'U', the field layout. A request clears the reply buffer before its frame is built;
// Interpret then feeds each received piece to Reassemble, and once that stops asking for more, the
// record is filled and the buffer cleared again. 'U' keeps one buffer per connection, created by
// Deinterpret, so Interpret returns 0 when no request came first. 'P' keeps a single buffer for
// the codec object.
enum Layout : uint8_t { L41, L139, L53, L45, L49, L238, LNone };

// With base 200000000, record 7 of code 42 is read with key 200000007. Several codes share a base
// (41 and 211, for instance), so a reply key does not identify the data code; Interpret takes it
// from the packet.
const UKind kU[] = {
    // code base          fixed  read   gated  size text layout
    {30, 0, false, false, false, 139, 12, LNone},        {41, 500000000, false, true, false, 401, 12, L41},
    {42, 200000000, false, true, false, 139, 12, L139},  {43, 300000000, false, true, false, 139, 12, L139},
    {44, 400000000, false, true, false, 139, 12, L139},  {45, 0, false, true, true, 183, 12, L45},
    {49, 600000000, false, true, false, 223, 12, L49},   {50, 100000000, true, true, false, 139, 12, L139},
    {51, 100000001, true, true, false, 139, 12, L139},   {52, 100000002, true, true, false, 139, 12, L139},
    {53, 100000010, true, true, false, 139, 12, L53},    {211, 500000000, false, true, false, 401, 12, L41},
    {212, 200000000, false, true, false, 139, 12, L139}, {213, 300000000, false, true, false, 139, 12, L139},
    {214, 400000000, false, true, false, 139, 12, L139}, {230, 700000000, false, true, false, 139, 12, L139},
    {231, 800000000, false, true, false, 139, 12, L139}, {232, 900000000, false, true, false, 139, 12, L139},
    {238, 120000000, false, true, true, 278, 4, L238},   {244, 0, false, false, false, 139, 12, LNone},
};

// Indexed directly, by data code - 54 for requests and by k - 1 for replies, so the rows must stay
// in order of k without gaps.
const PKind kP[] = {{1, 100, 203}, {2, 120, 223}, {3, 70, 173}, {4, 10, 113},
                    {5, 8, 111},   {6, 16, 119},  {7, 16, 119}};

// The destination offset comes first, then the source offset. Nothing is checked here: recOff +
// width has to stay within the row's recordSize.
void CopyAt(uint8_t* rec, std::size_t recOff, const uint8_t* data, std::size_t dataOff, std::size_t width)
{
    std::memcpy(rec + recOff, data + dataOff, width);
}

} // namespace

std::span<const UKind> UKinds()
{
    return kU;
}

const UKind* FindUKind(int dataCode)
{
    // The pointer refers to the constant table, so it stays valid and nobody frees it.
    for (const UKind& k : kU)
        if (k.dataCode == dataCode)
            return &k;
    return nullptr;
}

std::span<const PKind> PKinds()
{
    return kP;
}

// ---------------------------------------------------------------------------------------------- 'U'

int CTable30Codec::Deinterpret(INTERPRETER_PACKET& p, uint8_t* out, int)
{
    const UKind* kind = FindUKind(p.byDataCode);
    if (!kind)
        return 0;
    const RecordView rec(p);
    const auto cmd = Command(p.wCommand);
    if (cmd == Command::Read) {
        if (!kind->hasRead)
            return 0;
        // Obtain makes the buffer that Interpret later looks up, and Clear drops the remains of an
        // unfinished earlier reply. Both happen before the gate below, so a read that sends
        // nothing still resets the buffer.
        m_replies.Obtain(ConnectionKey(p.lpszAddress, p.nScaleNo))->Clear();
        // Code 238 takes a 32-bit record value, the other codes 16 bits. A value of 5 gives
        // 120000005 for 238.
        uint32_t value = kind->dataCode == 238 ? rec.U32(0) : rec.U16(0);
        if (kind->gated && value == 0)
            return WriteNothingToSend(out);
        FrameWriter f(out, 'R', 'U');
        // With a fixed key the record value plays no part: code 51 asks for 100000001 whatever the
        // record holds.
        PutU32(f.Data(), kind->fixedKey ? kind->base : kind->base + value);
        return f.Finish(4);
    }
    if (cmd == Command::Delete) {
        m_replies.Obtain(ConnectionKey(p.lpszAddress, p.nScaleNo))->Clear();
        FrameWriter f(out, 'W', 'U');
        // This form has 8 data bytes. Code 30 has nothing to put in the last four, and out is not
        // cleared in this method, so they are zeroed explicitly.
        if ((kind->dataCode == 30 || kind->dataCode == 244) && rec.U16(2) == 3) {
            PutU32(f.Data(), 200000000u);
            if (kind->dataCode == 244)
                rec.Copy(f.Data() + 4, 107, 4);
            else
                std::memset(f.Data() + 4, 0, 4);
            return f.Finish(8);
        }
        // The key names no record, so the frame is the same whatever record number the caller
        // passed.
        PutU32(f.Data(), 100000000u);
        return f.Finish(4);
    }
    return 0; // a 'U' write builds nothing
}

int CTable30Codec::Interpret(INTERPRETER_PACKET& p)
{
    const UKind* kind = FindUKind(p.byDataCode);
    const auto cmd = Command(p.wCommand);
    if (!kind || (cmd != Command::Read && cmd != Command::Write && cmd != Command::Delete))
        return 0;
    RECEIVE_BUFFER* b = m_replies.Find(ConnectionKey(p.lpszAddress, p.nScaleNo));
    if (!b)
        return 0;
    // On NeedMore the buffer keeps what has arrived and the next call continues from there. Both
    // parsers also receive failed reassemblies and must test r themselves.
    const Reassembly r = Reassemble(*b, p, ReassemblyVariant::LinkAware);
    if (r == Reassembly::NeedMore)
        return AnswerIncomplete(p);
    return cmd == Command::Read ? ParseData(p, *kind, *b, r) : ParseAck(p, *b, r);
}

int CTable30Codec::ParseData(INTERPRETER_PACKET& p, const UKind& kind, RECEIVE_BUFFER& b, Reassembly r)
{
    const std::size_t size = kind.recordSize;
    // The record has its full size on failure too; the error text goes to the row's textOffset, 12
    // or, for code 238, 4.
    uint8_t* rec = BeginResult(p, size);
    const ReplyFrame reply = ReplyOf(b);
    int err = r == Reassembly::Complete ? CheckDataReply(reply) : int(ReplyError::WrongType);
    if (!err && kind.layout == LNone)
        err = int(ReplyError::WrongType);
    if (err) {
        WriteRecordText(rec, size, kind.textOffset, "R02:E%02d", err);
        b.Clear();
        return FinishResult(p, Status::Ended, size);
    }
    const uint8_t* d = reply.Data();
    const uint32_t key = GetU32(d);
    const uint32_t addr = reply.Address();
    // Undoes the addition made in Deinterpret: 200000007 - 200000000 = 7. Only the low 16 bits are
    // kept, and a result of 0 makes the final status Ended.
    uint16_t recNo = uint16_t(key - kind.base);
    // Data bytes 0-3 hold the key, so the fields of each layout start at data offset 4.
    switch (kind.layout) {
    case L41:
        PutU16(rec + 0, recNo);
        PutU16(rec + 4, addr);
        PutU16(rec + 119, recNo);
        CopyAt(rec, 125, d, 4, 4);
        CopyAt(rec, 129, d, 8, 2);
        CopyAt(rec, 141, d, 10, 4);
        CopyAt(rec, 145, d, 14, 2);
        // From here the source offsets no longer rise with the record offsets, so the pairs cannot
        // be merged into one copy. Data bytes 16 and 17 are not copied.
        CopyAt(rec, 189, d, 34, 4);
        CopyAt(rec, 193, d, 32, 2);
        CopyAt(rec, 237, d, 24, 4);
        CopyAt(rec, 285, d, 28, 4);
        CopyAt(rec, 381, d, 18, 4);
        CopyAt(rec, 385, d, 22, 2);
        break;
    case L139:
        // For a fixed key such as 100000000 the subtraction gives 0, which would end the exchange
        // as if no record had come; 1 marks it as found.
        if (kind.fixedKey)
            recNo = 1;
        PutU16(rec + 0, recNo);
        rec[4] = uint8_t(addr);
        // Keeps all 32 bits, unlike recNo: key 200070000 stores 70000 here but 4464 at offset 0.
        // Fixed keys are stored whole.
        PutU32(rec + 119, kind.fixedKey ? key : key - kind.base);
        CopyAt(rec, 123, d, 4, 4);
        CopyAt(rec, 127, d, 12, 4);
        CopyAt(rec, 131, d, 16, 4);
        CopyAt(rec, 135, d, 8, 4);
        break;
    case L53:
        recNo = 1;
        PutU16(rec + 0, recNo);
        rec[4] = uint8_t(addr);
        CopyAt(rec, 6, d, 4, 6);
        break;
    case L45: {
        recNo = uint16_t(key);
        PutU16(rec + 0, recNo);
        rec[4] = uint8_t(addr);
        // One number packs two: 3001234 becomes 3 at offset 119 and 1234 at offset 121. The
        // quotient is at most 4294, so it fits 16 bits.
        const uint32_t v = GetU32(d + 4);
        PutU16(rec + 119, v / 1000000u);
        PutU32(rec + 121, v % 1000000u);
        CopyAt(rec, 127, d, 8, 4);
        CopyAt(rec, 163, d, 20, 4);
        CopyAt(rec, 171, d, 12, 4);
        CopyAt(rec, 175, d, 16, 4);
        break;
    }
    case L49:
        PutU16(rec + 0, recNo);
        PutU16(rec + 4, addr);
        // The reply interleaves eight pairs of 4-byte values; the record holds them as two
        // separate arrays. For i = 1, data 12 goes to 143 and data 16 to 183.
        for (int i = 0; i < 8; ++i) {
            CopyAt(rec, 139 + 4 * i, d, 4 + 8 * i, 4);
            CopyAt(rec, 179 + 4 * i, d, 8 + 8 * i, 4);
        }
        break;
    case L238:
        PutU16(rec + 0, recNo);
        // Fills 105 to 277, exactly up to the record size of 278; a wider copy would overrun the
        // record.
        CopyAt(rec, 105, d, 4, 173);
        break;
    default:
        break;
    }
    b.Clear();
    // A record number of 0 still returns the filled record, but with status Ended.
    return FinishResult(p, recNo != 0 ? Status::Accepted : Status::Ended, size);
}

int CTable30Codec::ParseAck(INTERPRETER_PACKET& p, RECEIVE_BUFFER& b, Reassembly r)
{
    uint8_t* rec = BeginResult(p, PLU_ACK_RECORD_SIZE);
    const ReplyFrame reply = ReplyOf(b);
    const bool complete = r == Reassembly::Complete;
    // The checksum is tested separately, so in the failure branch a true gU means the right kind
    // of reply arrived with a bad checksum.
    const bool gU = complete && reply.Type() == 'G' && reply.Letter() == 'U';
    Status st = Status::Ended;
    if (gU && reply.ChecksumOk()) {
        // The record number and count are constants here; nothing is taken from the reply's data.
        PutU16(rec + 0, 1);
        PutU32(rec + 2, 1);
        rec[6] = 1;
        WriteRecordLiteral(rec, PLU_ACK_RECORD_SIZE, PLU_RESULT_TEXT_OFFSET, "GU");
        PutU32(rec + 443, 1);
        st = Status::Accepted;
    } else {
        WriteAckFailure(rec, reply, gU, complete);
    }
    b.Clear();
    FinishResult(p, st, PLU_ACK_RECORD_SIZE);
    return 1;
}

// ---------------------------------------------------------------------------------------------- 'P'

int CTable54Codec::Deinterpret(INTERPRETER_PACKET& p, uint8_t* out, int)
{
    if (!IsCode(p.byDataCode))
        return 0;
    // IsCode has limited the code to 54-60, which keeps the index within the seven rows. Code 56
    // gives kP[2]: k = 3, 70 bytes.
    const PKind& kind = kP[p.byDataCode - 54];
    const auto cmd = Command(p.wCommand);
    if (cmd != Command::Read && cmd != Command::Write && cmd != Command::Delete)
        return 0;
    m_reply.Clear();
    if (cmd == Command::Write) {
        // Has to come before the frame is written, or it would wipe the key and the block.
        std::memset(out, 0, kOutClearSize);
        FrameWriter f(out, 'W', 'P');
        PutU32(f.Data(), kind.k);
        RecordView(p).Copy(f.Data() + 4, 103, kind.blockSize);
        return f.Finish(4 + kind.blockSize);
    }
    // A delete is also a 'W','P' frame but carries the key alone, 4 data bytes; a write of block 1
    // carries 104.
    FrameWriter f(out, cmd == Command::Read ? 'R' : 'W', 'P');
    PutU32(f.Data(), kind.k);
    return f.Finish(4);
}

int CTable54Codec::Interpret(INTERPRETER_PACKET& p)
{
    if (!IsCode(p.byDataCode))
        return 0;
    const auto cmd = Command(p.wCommand);
    if (cmd != Command::Read && cmd != Command::Write && cmd != Command::Delete)
        return 0;
    const PKind& asked = kP[p.byDataCode - 54];
    const Reassembly r = Reassemble(m_reply, p, ReassemblyVariant::LinkAware);
    if (r == Reassembly::NeedMore)
        return AnswerIncomplete(p);
    const ReplyFrame reply = ReplyOf(m_reply);
    int err = 0;
    if (cmd == Command::Read)
        err = r == Reassembly::Complete ? CheckDataReply(reply) : int(ReplyError::WrongType);
    else
        err = r == Reassembly::Complete ? CheckAckReply(reply, 'P') : int(ReplyError::WrongType);
    const uint8_t k = reply.Data()[0];
    if (!err && cmd == Command::Read && k > 7)
        err = int(ReplyError::WrongType);
    // Three outcomes share a record of the requested size: a failure (with text, Ended), an
    // acknowledged write or delete (Accepted), and a read whose reply names block 0 (no text,
    // Ended).
    if (err || cmd != Command::Read || k == 0) {
        uint8_t* rec = BeginResult(p, asked.recordSize);
        if (err)
            WriteRecordText(rec, asked.recordSize, 2, "R02:E%02d", err);
        m_reply.Clear();
        return FinishResult(p, (err || cmd == Command::Read) ? Status::Ended : Status::Accepted,
                            asked.recordSize);
    }
    // The block named in the reply sets the record size, not the one asked for: a request for code
    // 54 answered with block 3 yields 173 bytes rather than 203.
    const PKind& got = kP[k - 1];
    uint8_t* rec = BeginResult(p, got.recordSize);
    rec[0] = k;
    // Blocks 6 and 7 take 14 bytes from the reply although their row says 16; the last two record
    // bytes stay as BeginResult left them.
    std::memcpy(rec + 103, reply.Data() + 4, k >= 6 ? 14 : got.blockSize);
    m_reply.Clear();
    return FinishResult(p, Status::Accepted, got.recordSize);
}
