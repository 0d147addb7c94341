// Item frames of the PX300 ('L' and 'l').
//
// Known: the item data block (149 bytes; 165 from firmware 10.32 on), the read key (PLU number, or
// department x 1,000,000 + PLU for the codes 109 and 110), the follow-up read 'R','l' with the key
// kept at record offset 689, the acknowledgement number n = department x 1,000,000 + PLU.
// Doubtful: the block carries bytes from inside szField101 (record offsets 5362, 5527, 5528) as they
// stand; names are cut at 40 bytes without regard to double-byte characters (the device's format).
// Open: the reply to a follow-up read is reassembled but not decoded (status 1, empty record); a
// 'W','l' reply announcing N = 450 gets no expected length and ends only when the reply buffer
// overflows (error 84) or the caller stops waiting.
#include "interpreter/PluCodec.h"

#include "common/include/Px300ItemBlock.h"

#include "platform/Ini.h"
#include "platform/Path.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

// Item data block <-> record: the shared table (Px300ItemBlock.h). Block bytes 147-148 stay zero.
using BlockField = Px300BlockField;
// Builds the item read, write and delete frames and decodes the replies into transfer or
// acknowledgement records. Two maps keyed by connection hold the state: AddBuffer creates a
// context, and the build methods create and clear the reply buffer. Reads and writes need the
// context first, deletes do not, and Interpret needs the reply buffer that a build method left.
// Both directions use the same block table, so a field's offsets agree for reading and writing.
// The data option file is loaded separately and kept for the object's lifetime.
constexpr const auto& kItemBlock = kPx300ItemBlock;
constexpr const BlockField& kLongBlockTail = kPx300LongBlockTail;

bool IsAnyOf(int code, std::initializer_list<int> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool IsDeptKeyCode(int code)
{
    return code == 109 || code == 110;
}

} // namespace

bool CPluCodec::IsPluCode(int c)
{
    return IsAnyOf(c, {9, 10, 96, 97, 98, 100, 109, 110, 218, 228, 240, 241});
}

bool CPluCodec::HasLongBlock(const INTERPRETER_PACKET& p)
{
    return Px300HasLongBlock(p.nVersionMajor, p.nVersionMinor);
}

int CPluCodec::AddBuffer(const char* address, int, int scaleNo)
{
    bool created = false;
    m_contexts.Obtain(ConnectionKey(address, scaleNo), &created);
    // Answers 1 only when the context is new; a second call for the same connection gives 0 and
    // keeps the existing one.
    return created ? 1 : 0;
}

int CPluCodec::Deinterpret(INTERPRETER_PACKET& p, uint8_t* out, int follow)
{
    switch (Command(p.wCommand)) {
    case Command::Read:
        return BuildRead(p, out, follow);
    case Command::Write:
        return BuildWrite(p, out, follow);
    case Command::Delete:
        return BuildDelete(p, out);
    case Command::DeleteAll:
        return BuildDeleteAll(p, out);
    }
    return 0;
}

int CPluCodec::BuildRead(INTERPRETER_PACKET& p, uint8_t* out, int follow)
{
    const ConnectionKey key(p.lpszAddress, p.nScaleNo);
    // Without an earlier AddBuffer for this connection the read returns 0, and the reply buffer is
    // left alone.
    if (!m_contexts.Find(key) || p.byDataCode == 96)
        return 0;
    RECEIVE_BUFFER* reply = m_replies.Obtain(key);
    reply->Clear();
    const RecordView rec(p);
    const uint32_t plu = rec.U32(2);
    if (plu == 0)
        return WriteNothingToSend(out);
    // Tested before follow, so codes 109 and 110 send the combined key on follow-ups too.
    // Department 3 and PLU 45 give 3000045; 32 bits hold departments up to 4294.
    if (IsDeptKeyCode(p.byDataCode)) {
        FrameWriter f(out, 'R', 'L');
        PutU32(f.Data(), uint32_t(rec.U16(0)) * 1000000u + plu);
        return f.Finish(4);
    }
    // Only the low byte of follow counts. The key was stored by ParseDataReply, so the caller must
    // pass the record of the previous reply back in.
    if ((follow & 0xFF) != 0) {
        FrameWriter f(out, 'R', 'l');
        PutU32(f.Data(), rec.U16(PLU_FOLLOWUP_KEY_OFFSET));
        return f.Finish(4);
    }
    FrameWriter f(out, 'R', 'L');
    PutU32(f.Data(), plu);
    return f.Finish(4);
}

int CPluCodec::BuildWrite(INTERPRETER_PACKET& p, uint8_t* out, int follow)
{
    const ConnectionKey key(p.lpszAddress, p.nScaleNo);
    if (!m_contexts.Find(key) || (follow & 0xFF) != 0)
        return 0;
    RECEIVE_BUFFER* reply = m_replies.Obtain(key);
    reply->Clear();
    const RecordView rec(p);
    // The signed cast makes numbers from 2147483648 upwards negative, so they are refused along
    // with 0.
    if (!IsAnyOf(p.byDataCode, {100, 228, 240, 241}) || int32_t(rec.U32(2)) <= 0)
        return WriteNothingToSend(out);
    // Block bytes that no table entry covers are sent as zero because of this. It has to precede
    // the key and field copies.
    std::memset(out, 0, kOutClearSize);
    FrameWriter f(out, 'W', 'L');
    uint8_t* block = f.Data();
    for (const BlockField& bf : kItemBlock)
        rec.Copy(block + bf.blockOff, bf.recordOff, bf.width);
    std::size_t n = kShortBlock;
    // The tail is sent only to firmware that knows the longer block; otherwise the frame ends
    // after 149 bytes.
    if (HasLongBlock(p)) {
        rec.Copy(block + kLongBlockTail.blockOff, kLongBlockTail.recordOff, kLongBlockTail.width);
        n = kLongBlock;
    }
    return f.Finish(n);
}

int CPluCodec::BuildDelete(INTERPRETER_PACKET& p, uint8_t* out)
{
    RECEIVE_BUFFER* reply = m_replies.Obtain(ConnectionKey(p.lpszAddress, p.nScaleNo));
    reply->Clear();
    const RecordView rec(p);
    const int32_t plu = int32_t(rec.U32(2));
    if (!IsAnyOf(p.byDataCode, {9, 97, 98, 100, 218, 228, 240, 241}) || plu <= 0)
        return WriteNothingToSend(out);
    FrameWriter f(out, 'W', 'L');
    // Department and PLU travel as separate fields of 2 and 4 bytes, not as the combined number
    // used by reads for 109 and 110.
    PutU16(f.Data(), rec.U16(0));
    PutU32(f.Data() + 2, uint32_t(plu));
    return f.Finish(6);
}

int CPluCodec::BuildDeleteAll(INTERPRETER_PACKET& p, uint8_t* out)
{
    RECEIVE_BUFFER* reply = m_replies.Obtain(ConnectionKey(p.lpszAddress, p.nScaleNo));
    reply->Clear();
    if (!HasLongBlock(p))
        return WriteNothingToSend(out);
    FrameWriter f(out, 'W', 'L');
    // This is the single-item delete with department 0 and PLU 0. BuildDelete refuses a PLU of 0,
    // so it cannot produce this frame by accident.
    std::memset(f.Data(), 0, 6);
    return f.Finish(6);
}

int CPluCodec::Interpret(INTERPRETER_PACKET& p)
{
    const auto cmd = Command(p.wCommand);
    if (cmd != Command::Read && cmd != Command::Write && cmd != Command::Delete && cmd != Command::DeleteAll)
        return 0;
    const ConnectionKey key(p.lpszAddress, p.nScaleNo);
    RECEIVE_BUFFER* b = m_replies.Find(key);
    if (!b)
        return 0;
    const uint8_t code = p.byDataCode;
    // Gives the expected reply length from the 16-bit N at bytes 7-8. Normally that is N + 13, so
    // 153 gives 166. For a read, a 'W','L' reply with N above 604 (620 for code 241) is taken as
    // ending at that limit: 700 gives 604. A 'W','l' reply uses N - 450, so 500 gives 50.
    const Reassembly r = ReassembleWith(*b, p, [&](const RECEIVE_BUFFER& buf) -> int32_t {
        const int32_t n = GetU16(buf.data + 7);
        if (cmd == Command::Read && buf.data[0] == 'W') {
            if (buf.data[1] == 'L') {
                const int32_t cut = code == 241 ? 620 : 604;
                return n > cut ? cut : n + 13;
            }
            if (buf.data[1] == 'l')
                return n - 450;
        }
        return n + 13;
    });
    if (r == Reassembly::NeedMore)
        return AnswerIncomplete(p);
    if (cmd == Command::Read)
        return ParseDataReply(p, *b, r);
    // A missing context does not stop the acknowledgement from being decoded; it only changes the
    // status of a write.
    return ParseAck(p, *b, r, m_contexts.Find(key) != nullptr);
}

int CPluCodec::ParseDataReply(INTERPRETER_PACKET& p, RECEIVE_BUFFER& b, Reassembly r)
{
    uint8_t* rec = BeginResult(p, PLU_TRANSFER_RECORD_SIZE);
    const ReplyFrame reply = ReplyOf(b);
    // Codes 109 and 110 pass the character code of 'R', 82, as the error number for a refusal; the
    // others pass NoRecord.
    const int rNumber = IsDeptKeyCode(p.byDataCode) ? 'R' : int(ReplyError::NoRecord);
    int err = 0;
    // The order decides which error is reported: an empty reply counts as a wrong type before its
    // checksum is looked at.
    if (r != Reassembly::Complete)
        err = int(ReplyError::WrongType);
    else if (reply.Type() != 'W')
        err = reply.NakOrWrongType(rNumber);
    else if (reply.N() == 0)
        err = int(ReplyError::WrongType);
    else if (!reply.ChecksumOk())
        err = int(ReplyError::Checksum);
    if (err) {
        WriteRecordText(rec, PLU_TRANSFER_RECORD_SIZE, PLU_RESULT_TEXT_OFFSET, "R02:E%02d", err);
        b.Clear();
        return FinishResult(p, Status::Ended, PLU_TRANSFER_RECORD_SIZE);
    }
    uint32_t pluNo = 0;
    if (reply.Letter() == 'L') {
        const uint8_t* data = reply.Data();
        // Keeps the first two data bytes as the key for a follow-up read. The item block starts at
        // data offset 4.
        PutU16(rec + PLU_FOLLOWUP_KEY_OFFSET, GetU16(data));
        const uint8_t* block = data + 4;
        for (const BlockField& bf : kItemBlock)
            std::memcpy(rec + bf.recordOff, block + bf.blockOff, bf.width);
        // Decided by the version in the packet, not by the length of the reply.
        if (HasLongBlock(p))
            std::memcpy(rec + kLongBlockTail.recordOff, block + kLongBlockTail.blockOff,
                        kLongBlockTail.width);
        // Read back from the record, so it must follow the block copy. The values 0 and 65535 are
        // not items and leave the texts E99 and E95.
        pluNo = GetU32(rec + 2);
        if (pluNo == 0)
            WriteRecordText(rec, PLU_TRANSFER_RECORD_SIZE, PLU_RESULT_TEXT_OFFSET, "R02:E%02d", 99);
        else if (pluNo == 65535)
            WriteRecordText(rec, PLU_TRANSFER_RECORD_SIZE, PLU_RESULT_TEXT_OFFSET, "R02:E%02d", 95);
    }
    b.Clear();
    // A reply with another letter never sets pluNo and ends here as 0. Numbers above 65535 also
    // end, without a text.
    const Status st = (pluNo >= 1 && pluNo <= 65534) ? Status::Accepted : Status::Ended;
    return FinishResult(p, st, PLU_TRANSFER_RECORD_SIZE);
}

int CPluCodec::ParseAck(INTERPRETER_PACKET& p, RECEIVE_BUFFER& b, Reassembly r, bool hasContext)
{
    uint8_t* rec = BeginResult(p, PLU_ACK_RECORD_SIZE);
    const ReplyFrame reply = ReplyOf(b);
    const auto cmd = Command(p.wCommand);
    const bool complete = r == Reassembly::Complete;
    const bool gL = complete && reply.Type() == 'G' && reply.Letter() == 'L';
    // The lower-case acknowledgement is accepted for writes only; for a delete it goes to the
    // failure branch.
    const bool gl = complete && cmd == Command::Write && reply.Type() == 'G' && reply.Letter() == 'l';
    Status st = Status::Ended;
    if ((gL || gl) && reply.ChecksumOk()) {
        uint32_t dept = 1, plu = 1;
        // Splits the acknowledged number: 3000045 gives department 3 and PLU 45. A delete of
        // everything names no item, so it reports 1 and 1.
        if (cmd != Command::DeleteAll) {
            const uint32_t n = GetU32(reply.Data());
            dept = n / 1000000u;
            plu = n % 1000000u;
        }
        PutU16(rec + 0, dept);
        PutU32(rec + 2, plu);
        rec[6] = 1;
        PutU32(rec + 443, 1);
        WriteRecordLiteral(rec, PLU_ACK_RECORD_SIZE, PLU_RESULT_TEXT_OFFSET, "GL");
        // A write with a good acknowledgement still ends if the connection has no context; deletes
        // do not depend on one.
        st = (cmd == Command::Write && !hasContext) ? Status::Ended : Status::Accepted;
    } else {
        WriteAckFailure(rec, reply, gL || gl, complete);
    }
    b.Clear();
    FinishResult(p, st, PLU_ACK_RECORD_SIZE);
    return 1;
}

int CPluCodec::LoadDataOption()
{
    // Returns 1 once, on the call that finds at least one field level. A failed attempt leaves
    // m_loaded false, so a later call tries again.
    if (m_loaded)
        return 0;
    std::string folder = m_dataOptionFolder;
    if (folder.empty()) {
        std::error_code ec;
        folder = std::filesystem::current_path(ec).string();
    }
    // An explicit file name overrides the folder; with neither set, the current directory is
    // searched.
    const std::string path =
        plat::ResolveCase(m_dataOptionFile.empty() ? folder + "/DATAOPTION.INI" : m_dataOptionFile);
    // Old values go before the file is looked for, so a missing file leaves no levels and FILE_USE
    // off.
    m_fieldLevels.clear();
    m_fileUse = false;
    if (!plat::FileExists(path))
        return 0;
    auto read = [&](const char* section, const std::string& key) {
        // A missing key reads as "0", which switches an option off or gives a count of 0.
        return plat::Ini::GetString(path, section, key, "0", 512);
    };
    auto trim = [](std::string s) {
        const auto b = s.find_first_not_of(" \t");
        const auto e = s.find_last_not_of(" \t");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    m_fileUse = plat::AtoI(read("FILE_INFO", "FILE_USE")) != 0;
    const char* section = "PLU_STRUCTURE_1200QT";
    if ((plat::AtoI(read(section, "PLU_STRUCTURE_USE")) & 0xFF) != 0) {
        // Only the low byte counts, so at most 255 fields are read and a count of 256 means none.
        const int count = plat::AtoI(read(section, "PLU_STRUCTURE_ITEM_COUNT")) & 0xFF;
        for (int i = 1; i <= count; ++i) {
            const std::string code = trim(read(section, "PLU_FIELD" + std::to_string(i) + "_CODE"));
            const std::string level = trim(read(section, "PLU_FIELD" + std::to_string(i) + "_LEVEL"));
            // Keys are numbered from 1, starting with PLU_FIELD1_CODE. When a code occurs twice
            // the later level replaces the earlier, and fields without a code share the entry "0".
            m_fieldLevels[code] = level;
        }
    }
    if (m_fieldLevels.empty())
        return 0;
    m_loaded = true;
    return 1;
}
