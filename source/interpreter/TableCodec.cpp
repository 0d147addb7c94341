// Single-record table kinds of the PX300.
//
// Known: per kind the letter, record size, key, write length and the field layout both ways (the
// table below). Read and delete frames carry a 32-bit key; a zero key (gate) sends nothing.
// Doubtful: the letter 's' serves both 101 and 180, so a device cannot tell their reads and deletes
// apart. Code 40's result always carries record number 1 and "W61:O01".
// Open: a data reply of code 180 is not decoded (status 1 with error 99). Code 170 with a type byte
// other than 'T', 'B' or 'I' sends its full 28 data bytes with bytes 4-27 zero (the frame announces
// 28 bytes, so it carries 28).
#include "interpreter/TableCodec.h"

#include <algorithm>

namespace {

using V = ReassemblyVariant;
constexpr uint8_t RWD = kCmdRead | kCmdWrite | kCmdDelete;
constexpr uint8_t RWDA = RWD | kCmdDeleteAll;

// Each triple is record offset, data offset, width. Here record bytes 2-32 travel as data bytes
// 4-34, and data bytes 2-3 have no place in the record.
constexpr FieldMap k13[] = {{0, 0, 2}, {2, 4, 31}};
constexpr FieldMap k14[] = {{0, 0, 2}, {2, 4, 1}, {104, 6, 2}};
constexpr FieldMap k16W[] = {{0, 0, 2}, {2, 4, 31}};
// The 31 bytes come back to record offset 6 although a write takes them from offset 2, so the two
// directions need separate maps.
constexpr FieldMap k16R[] = {{0, 0, 2}, {6, 4, 31}};
constexpr FieldMap k17W[] = {{0, 0, 2}, {2, 4, 1}, {4, 5, 31}};
constexpr FieldMap k17R[] = {{0, 0, 2}, {2, 4, 1}, {3, 39, 1}, {4, 5, 31}, {35, 71, 121}};
constexpr FieldMap k29[] = {{0, 0, 2}, {2, 4, 24}, {103, 28, 8}, {154, 36, 8}, {205, 44, 1}};
constexpr FieldMap k40R[] = {{103, 0, 30}};
constexpr FieldMap k101[] = {{0, 0, 2}, {2, 4, 42}};
constexpr FieldMap k107W[] = {{0, 0, 4}, {4, 4, 29}};
constexpr FieldMap k107R[] = {{0, 0, 2}, {2, 4, 29}};
constexpr FieldMap k170W[] = {{0, 0, 2}, {2, 2, 1}, {3, 3, 1}};
constexpr FieldMap k170R[] = {{0, 0, 4}};
// The data side has no gaps: 13 + 24 + 16 + 18 + 60 + 19 = 150, the kind's write length. The
// record side skips one byte between fields (116, 141, 158, 177, 238), and those bytes are not
// sent.
constexpr FieldMap k180W[] = {{103, 0, 13},  {117, 13, 24}, {142, 37, 16},
                              {159, 53, 18}, {178, 71, 60}, {239, 131, 19}};
constexpr FieldMap k184W[] = {{103, 0, 4}};
constexpr FieldMap k184R[] = {{0, 0, 2}, {2, 4, 31}};
constexpr FieldMap k242W[] = {{103, 0, 6}};
constexpr FieldMap k245W[] = {{4, 0, 4}, {130, 4, 1}, {126, 5, 4}};
// Data bytes 0-3 serve twice: the first two become the record number and all four go to record
// offset 4, where a delete takes its key.
constexpr FieldMap k245R[] = {{0, 0, 2}, {4, 0, 4}, {8, 8, 1}, {9, 49, 4}, {13, 9, 40}, {114, 4, 4}};

using K = KeySource;
// ParseData copies through the read maps with no bounds check, so a field must end within the
// row's record size. The last one of 17 ends at 35 + 121 = 156, exactly its record.
const TableKind kKinds[] = {
    // code, letter, record size, commands, write N, reassembly, in-object reply state, error text offset,
    // read key, delete key, every request gated by the record number, write map, read map
    {13, 'Q', 103, RWD, 36, V::Stream, false, 2, K::RecordNo, K::RecordNo, false, k13, k13},
    {14, 't', 106, RWD, 10, V::Stream, false, 3, K::RecordNo, K::RecordNo, false, k14, k14},
    {16, 'O', 107, RWDA, 36, V::Stream, false, 6, K::RecordNo, K::RecordNo, false, k16W, k16R},
    {17, 'B', 156, RWD, 36, V::LinkAware, true, 55, K::RecordNo, K::RecordNo, false, k17W, k17R},
    {29, 'c', 206, RWD, 130, V::LinkAware, false, 2, K::RecordNo, K::RecordNo, false, k29, k29},
    {40, 'N', 133, kCmdRead, 0, V::LinkAware, true, 2, K::None, K::None, false, {}, k40R},
    {101, 's', 44, RWD, 46, V::LinkAware, false, 6, K::RecordNo, K::RecordNo, false, k101, k101},
    {107, 'h', 103, RWD, 34, V::LinkAware, false, 2, K::U32At0, K::U32At0, false, k107W, k107R},
    {170, 'a', 96, RWD, 28, V::LinkAware, false, 14, K::RecordNo, K::RecordNo16, false, k170W, k170R},
    {180, 's', 258, RWDA, 150, V::Stream, false, 2, K::RecordNo, K::U32At117, false, k180W, {}},
    {184, 'z', 107, RWD, 4, V::Stream, false, 2, K::RecordNo, K::RecordNo, false, k184W, k184R},
    {242, 'Z', 109, kCmdWrite, 6, V::Stream, false, 2, K::None, K::None, false, k242W, {}},
    {245, 'j', 131, RWDA, 9, V::Stream, false, 13, K::RecordNo, K::U32At4, true, k245W, k245R},
};

// RecordNo and RecordNo16 yield the same value; they differ only in the width BuildDelete gives it
// in the frame. None yields 0, which callers take as "send nothing".
uint32_t KeyOf(const RecordView& rec, KeySource src)
{
    switch (src) {
    case KeySource::RecordNo:
    case KeySource::RecordNo16:
        return rec.U16(0);
    case KeySource::U32At0:
        return rec.U32(0);
    case KeySource::U32At4:
        return rec.U32(4);
    case KeySource::U32At117:
        return rec.U32(117);
    case KeySource::None:
        break;
    }
    return 0;
}

} // namespace

std::span<const TableKind> TableKinds()
{
    return kKinds;
}

// Returns null for a code without a row. The comparison is made as int, so 269 does not wrap round
// to match 13.
const TableKind* FindTableKind(int dataCode)
{
    for (const TableKind& k : kKinds)
        if (k.dataCode == dataCode)
            return &k;
    return nullptr;
}

bool CTableCodec::Handles(Command cmd) const
{
    switch (cmd) {
    case Command::Read:
        return m_kind.commands & kCmdRead;
    case Command::Write:
        return m_kind.commands & kCmdWrite;
    case Command::Delete:
        return m_kind.commands & kCmdDelete;
    case Command::DeleteAll:
        return m_kind.commands & kCmdDeleteAll;
    }
    return false;
}

// Kinds 17 and 40 keep a single reply state whatever the connection, so an exchange must finish
// before the same object starts another. For the other kinds address and scale number select the
// state.
RECEIVE_BUFFER* CTableCodec::ObtainReply(const INTERPRETER_PACKET& p)
{
    return m_kind.inObject ? &m_ownReply : m_replies.Obtain(ConnectionKey(p.lpszAddress, p.nScaleNo));
}

RECEIVE_BUFFER* CTableCodec::FindReply(const INTERPRETER_PACKET& p)
{
    return m_kind.inObject ? &m_ownReply : m_replies.Find(ConnectionKey(p.lpszAddress, p.nScaleNo));
}

int CTableCodec::Deinterpret(INTERPRETER_PACKET& p, uint8_t* out, int)
{
    const auto cmd = Command(p.wCommand);
    if (!Handles(cmd)) {
        // Code 40 answers 1 to a write or delete and builds nothing.
        if (m_kind.dataCode == 40 && (cmd == Command::Write || cmd == Command::Delete))
            return 1;
        return 0;
    }
    // Bytes left from an earlier exchange must go before the new reply is collected. This happens
    // even when the request then turns out to send nothing.
    ObtainReply(p)->Clear();
    const RecordView rec(p);
    // Tested apart from the key: a 245 delete with key 7 at offset 4 but record number 0 sends
    // nothing, and neither does a delete-all.
    if (m_kind.gateAllByRecordNo && rec.U16(0) == 0)
        return WriteNothingToSend(out);
    switch (cmd) {
    case Command::Read:
        return BuildRead(rec, out);
    case Command::Write:
        return BuildWrite(rec, out);
    case Command::Delete:
        return BuildDelete(rec, out);
    case Command::DeleteAll:
        return BuildDeleteAll(rec, out);
    }
    return 0;
}

int CTableCodec::BuildRead(const RecordView& rec, uint8_t* out)
{
    // Must come before the key test: KeyOf gives 0 for None, and the zero gate would then suppress
    // the read of code 40.
    if (m_kind.readKey == KeySource::None) {
        FrameWriter f(out, 'R', m_kind.letter);
        return f.Finish(0);
    }
    const uint32_t key = KeyOf(rec, m_kind.readKey);
    if (key == 0)
        return WriteNothingToSend(out);
    FrameWriter f(out, 'R', m_kind.letter);
    PutU32(f.Data(), key);
    return f.Finish(4);
}

int CTableCodec::BuildWrite(const RecordView& rec, uint8_t* out)
{
    // Code 107 is gated by all four bytes, so a record whose first two bytes are zero but whose
    // next two are not is still sent. For 180, 184, 242 and 245 the record number only opens the
    // gate; their write maps do not send it.
    const uint32_t gate = m_kind.dataCode == 107 ? rec.U32(0) : rec.U16(0);
    if (gate == 0)
        return WriteNothingToSend(out);
    // Announced bytes that no map fills go out as zero: code 14 fills nothing beyond data byte 7
    // but announces 10. Clearing before the FrameWriter exists keeps it from erasing anything the
    // writer puts there.
    std::memset(out, 0, kOutClearSize);
    FrameWriter f(out, 'W', m_kind.letter);
    uint8_t* data = f.Data();
    for (const FieldMap& m : m_kind.writeMap)
        rec.Copy(data + m.dataOff, m.recordOff, m.width);
    if (m_kind.dataCode == 170) {
        // The type byte decides which record bytes follow, packed without gaps: 'T' sends record
        // bytes 4-10 unchanged, 'B' sends 4, 5 and 11-13 as data 4-8, 'I' sends 4, 5 and 7 as data
        // 4-6. ParseData holds the reverse, so change both together.
        const uint8_t type = rec.U8(4);
        if (type == 'T') {
            rec.Copy(data + 4, 4, 7);
        } else if (type == 'B') {
            data[4] = 'B';
            data[5] = rec.U8(5);
            rec.Copy(data + 6, 11, 3);
        } else if (type == 'I') {
            data[4] = 'I';
            data[5] = rec.U8(5);
            data[6] = rec.U8(7);
        }
    }
    return f.Finish(m_kind.writeN);
}

// A delete is a 'W' frame holding just the key: record number 5 goes as two bytes for code 170 and
// as four for code 14.
int CTableCodec::BuildDelete(const RecordView& rec, uint8_t* out)
{
    const uint32_t key = KeyOf(rec, m_kind.deleteKey);
    if (key == 0)
        return WriteNothingToSend(out);
    FrameWriter f(out, 'W', m_kind.letter);
    if (m_kind.deleteKey == KeySource::RecordNo16) {
        PutU16(f.Data(), key);
        return f.Finish(2);
    }
    PutU32(f.Data(), key);
    return f.Finish(4);
}

// Four zero bytes in the key's place mean the whole table. BuildDelete therefore has to refuse a
// zero key, which for these kinds would produce this same frame.
int CTableCodec::BuildDeleteAll(const RecordView&, uint8_t* out)
{
    FrameWriter f(out, 'W', m_kind.letter);
    std::memset(f.Data(), 0, 4);
    return f.Finish(4);
}

int CTableCodec::Interpret(INTERPRETER_PACKET& p)
{
    const auto cmd = Command(p.wCommand);
    if (!Handles(cmd)) {
        if (m_kind.dataCode == 40 && (cmd == Command::Write || cmd == Command::Delete))
            return 1;
        return 0;
    }
    RECEIVE_BUFFER* b = FindReply(p);
    // No state for this connection means there is no exchange the packet could belong to.
    if (!b)
        return 0;
    const Reassembly r = Reassemble(*b, p, m_kind.variant);
    // The buffer is left uncleared here, so the next packet continues the same reply.
    if (r == Reassembly::NeedMore)
        return AnswerIncomplete(p);
    return cmd == Command::Read ? ParseData(p, *b, r) : ParseAck(p, *b, r);
}

// The status starts as Ended and becomes Accepted only for a usable record, so each error path
// needs to write just its text. A reassembly that ends neither complete nor waiting for more
// counts as a wrong reply type.
int CTableCodec::ParseData(INTERPRETER_PACKET& p, RECEIVE_BUFFER& b, Reassembly r)
{
    const std::size_t size = m_kind.recordSize;
    uint8_t* rec = BeginResult(p, size);
    const ReplyFrame reply = ReplyOf(b);
    const int err = r == Reassembly::Complete ? CheckDataReply(reply) : int(ReplyError::WrongType);
    Status st = Status::Ended;
    // Set before the error check so that a failed read carries the number too; the read map of 40
    // starts at offset 103 and leaves it alone.
    if (m_kind.dataCode == 40)
        PutU16(rec, 1);
    if (err) {
        WriteRecordText(rec, size, m_kind.textOffset, "R02:E%02d", err);
    } else if (m_kind.dataCode == 180) {
        WriteRecordText(rec, size, m_kind.textOffset, "R02:E%02d", int(ReplyError::NoRecord));
    } else {
        const uint8_t* data = reply.Data();
        for (const FieldMap& m : m_kind.readMap)
            std::memcpy(rec + m.recordOff, data + m.dataOff, m.width);
        if (m_kind.dataCode == 170) {
            // The map has already copied data bytes 0-3. An unknown type adds nothing more, yet
            // the record is still judged by its number below.
            const uint8_t type = data[4];
            if (type == 'T') {
                std::memcpy(rec + 4, data + 4, 7);
            } else if (type == 'B') {
                rec[4] = data[4];
                rec[5] = data[5];
                std::memcpy(rec + 11, data + 6, 3);
            } else if (type == 'I') {
                rec[4] = data[4];
                rec[5] = data[5];
                rec[7] = data[6];
            }
        }
        if (m_kind.dataCode == 40) {
            WriteRecordLiteral(rec, size, 2, "W61:O01");
            st = Status::Accepted;
        } else {
            // Number 5 is accepted, 0 reports no record and 0xFFFF reports the end of the table.
            // For 245, 0xFFFF also ends the read but writes no error text.
            const uint16_t recNo = GetU16(rec);
            if (recNo == 0)
                WriteRecordText(rec, size, m_kind.textOffset, "R02:E%02d", int(ReplyError::NoRecord));
            else if (recNo == 0xFFFF && m_kind.dataCode != 245)
                WriteRecordText(rec, size, m_kind.textOffset, "R02:E%02d", int(ReplyError::EndOfTable));
            else if (recNo != 0xFFFF)
                st = Status::Accepted;
        }
    }
    // The reply was taken from this buffer, so it is cleared only after its last use.
    b.Clear();
    return FinishResult(p, st, size);
}

// Answers writes, deletes and delete-alls alike: the result holds a record number or an error
// text, not the fields that were sent.
int CTableCodec::ParseAck(INTERPRETER_PACKET& p, RECEIVE_BUFFER& b, Reassembly r)
{
    const std::size_t size = m_kind.recordSize;
    uint8_t* rec = BeginResult(p, size);
    const ReplyFrame reply = ReplyOf(b);
    const int err =
        r == Reassembly::Complete ? CheckAckReply(reply, m_kind.letter) : int(ReplyError::WrongType);
    Status st = Status::Ended;
    if (err) {
        WriteRecordText(rec, size, m_kind.textOffset, "R02:E%02d", err);
    } else {
        // An acknowledged number of 7 is passed on as 7, but 0 becomes 1, and code 242 reports 1
        // whatever the device answered.
        uint16_t number = GetU16(reply.Data());
        if (number == 0 || m_kind.dataCode == 242)
            number = 1;
        PutU16(rec, number);
        st = Status::Accepted;
    }
    b.Clear();
    return FinishResult(p, st, size);
}
