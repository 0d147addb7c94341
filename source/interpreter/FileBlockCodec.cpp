// Block-wise file download ('J').
//
// Known: the first request names the file; the interpreter sends it in blocks of at most 256 bytes
// ('W','J', N = 4 + n: file number, stream offset, bytes); each acknowledgement 'G','J' asks the
// caller (status 3) for the next block request, the last one ends the download (status 2).
// The stream is bytes 28-31 of the file followed by the file from byte 32 on; the file number is
// header bytes 26-27.
// Decided here: a block is counted as sent only when the device acknowledged it. After a failed
// acknowledgement the next continuation request sends the same block again, and the download is
// reported complete only when every block was acknowledged.
// Open: what a file of this format is, and what the reply to the read request 'R','J' holds (it is
// checked but not decoded: status 1 with an empty record).
#include "interpreter/FileBlockCodec.h"

#include <algorithm>
#include <fstream>

namespace {
constexpr uint16_t kModeStart = 1;
constexpr uint16_t kModeNext = 99;
} // namespace

int CFileBlockCodec::AddBuffer(const char* address, int, int scaleNo)
{
    bool created = false;
    m_contexts.Obtain(ConnectionKey(address, scaleNo), &created);
    return created ? 1 : 0;
}

bool CFileBlockCodec::LoadFile(const std::string& path, FileContext& ctx)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff len = in.tellg();
    if (len < 32 || len > std::streamoff(32 + kMaxStream))
        return false;
    in.seekg(0);
    std::vector<uint8_t> file(static_cast<std::size_t>(len));
    if (!in.read(reinterpret_cast<char*>(file.data()), len))
        return false;
    ctx = FileContext{};
    ctx.wFileNo = GetU16(file.data() + 26);
    ctx.stream.assign(file.begin() + 28, file.end());
    ctx.nStreamLength = uint32_t(len - 28);
    ctx.wBlockCount = uint16_t((ctx.nStreamLength + kBlock - 1) / kBlock);
    ctx.bLoaded = true;
    return true;
}

int CFileBlockCodec::Deinterpret(INTERPRETER_PACKET& p, uint8_t* out, int)
{
    const auto cmd = Command(p.wCommand);
    if (cmd == Command::Write)
        return BuildBlock(p, out);
    if (cmd == Command::Read) {
        m_reply.Clear();
        const uint16_t key = RecordView(p).U16(0);
        if (key == 0)
            return WriteNothingToSend(out);
        FrameWriter f(out, 'R', 'J');
        PutU32(f.Data(), key);
        return f.Finish(4);
    }
    return 0;
}

int CFileBlockCodec::BuildBlock(INTERPRETER_PACKET& p, uint8_t* out)
{
    FileContext* ctx = m_contexts.Find(ConnectionKey(p.lpszAddress, p.nScaleNo));
    if (!ctx)
        return 0;
    const RecordView rec(p);
    const uint16_t mode = rec.U16(2);
    if (mode != kModeNext) {
        if (rec.U16(0) == 0)
            return WriteNothingToSend(out);
        // The path: NUL-terminated text from offset 4, bounded by the record's length.
        std::string path;
        for (std::size_t i = 4; i < rec.Length() && rec.U8(i) != 0; ++i)
            path += char(rec.U8(i));
        if (mode != kModeStart || path.empty())
            return 0;
        if (!LoadFile(path, *ctx)) {
            *ctx = FileContext{};
            return WriteNothingToSend(out);
        }
    } else if (!ctx->bLoaded) {
        return WriteNothingToSend(out);
    }
    const uint32_t offset = ctx->nAckedOffset;
    const uint32_t n = std::min<uint32_t>(kBlock, ctx->nStreamLength - offset);
    FrameWriter f(out, 'W', 'J');
    PutU16(f.Data(), ctx->wFileNo);
    PutU16(f.Data() + 2, offset);
    if (n)
        std::memcpy(f.Data() + 4, ctx->stream.data() + offset, n);
    ctx->nPendingBytes = n;
    m_reply.Clear();
    return f.Finish(4 + n);
}

int CFileBlockCodec::Interpret(INTERPRETER_PACKET& p)
{
    const auto cmd = Command(p.wCommand);
    if (cmd != Command::Read && cmd != Command::Write)
        return 0;
    const Reassembly r = Reassemble(m_reply, p, ReassemblyVariant::LinkAware);
    if (r == Reassembly::NeedMore)
        return AnswerIncomplete(p);
    return cmd == Command::Write ? ParseAck(p, r) : ParseRead(p, r);
}

int CFileBlockCodec::ParseAck(INTERPRETER_PACKET& p, Reassembly r)
{
    uint8_t* rec = BeginResult(p, kAckRecord);
    const ReplyFrame reply = ReplyOf(m_reply);
    int err = r == Reassembly::Complete ? CheckAckReply(reply, 'J', 'R') : int(ReplyError::WrongType);
    FileContext* ctx = m_contexts.Find(ConnectionKey(p.lpszAddress, p.nScaleNo));
    if (!err && (!ctx || !ctx->bLoaded))
        err = int(ReplyError::WrongType); // an acknowledgement without a download under way
    Status st = Status::Ended;
    if (err) {
        WriteRecordText(rec, kAckRecord, kAckTextOffset, "R02:E%02d", err);
    } else {
        PutU16(rec, 1);
        if (ctx->nPendingBytes) {
            ctx->nAckedOffset += ctx->nPendingBytes;
            ctx->nPendingBytes = 0;
            ++ctx->wBlocksAcked;
        }
        if (ctx->nAckedOffset < ctx->nStreamLength) {
            PutU16(rec + 2, kModeNext);
            st = Status::NextDue;
        } else {
            st = Status::Accepted;
        }
    }
    m_reply.Clear();
    return FinishResult(p, st, kAckRecord);
}

int CFileBlockCodec::ParseRead(INTERPRETER_PACKET& p, Reassembly r)
{
    uint8_t* rec = BeginResult(p, kReadRecord);
    const int err = r == Reassembly::Complete ? CheckDataReply(ReplyOf(m_reply)) : int(ReplyError::WrongType);
    if (err)
        WriteRecordText(rec, kReadRecord, 2, "R02:E%02d", err);
    m_reply.Clear();
    return FinishResult(p, Status::Ended, kReadRecord);
}
