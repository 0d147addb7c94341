// Device identification.
//
// Known: three queries (61: frame 'R','V' N = 0; 62: "R88A" LF + XOR 0x19; 65: "RV" CR) and four
// reply forms, told apart by their first bytes: frame ('W','V', ',' at offset 6; PX300 and MV1200QT),
// token list ('W','8'; MV series), short form ('W','V' without ','; TB41, 20 bytes) and refusal
// ('N', any byte, CR). Frame-form major versions below 20 are sent divided by 10.
// Doubtful: the token list's bytes 2-9 and trailer, and the short form's bytes 2-6, 11, 12 and 17 are
// not known; only the fields decoded here are. A frame-form reply with a model code other than 300,
// 1210, 41 or 1200 is not taken (the state waits until the next query clears it).
// Open (decided here): pieces on the serial line may end inside a reply start, so a trailing 'W',
// 'W','V' (fewer than 7 bytes) or 'N' / 'N',x is kept rather than thrown away; the form of a 'W','V'
// reply is decided only when offset 6 has arrived and the frame's model code only when offset 12 has;
// every query clears the connection's state, so the rest of a reply that timed out never mixes into
// the next one.
#include "interpreter/IdentifyCodec.h"

#include "interpreter/CountryTable.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

constexpr std::size_t kRecord = IDENTIFY_RECORD_SIZE;

// Zero is not in the list, so a state whose model is still 0 means no usable model code has been
// seen; Interpret relies on that before it accepts a reply as finished.
bool KnownModel(int m)
{
    return m == 300 || m == 1210 || m == 41 || m == 1200;
}

// Decimal text -> int, saturating (never overflows).
int32_t ToInt(std::string_view s)
{
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        neg = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Once past INT32_MAX the value is pinned at INT32_MAX + 1, so long digit runs cannot
        // overflow 64 bits. The extra one keeps "-2147483648" exact, and the final clamp brings
        // the positive case back to INT32_MAX.
        v = v * 10 + (s[i] - '0');
        if (v > INT32_MAX)
            v = int64_t(INT32_MAX) + 1;
    }
    if (neg)
        v = -v;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Reading past the collected bytes gives 0, which lets the token scan look one byte ahead at the
// end of the reply.
uint8_t ByteAt(const RECEIVE_BUFFER& b, int32_t i)
{
    return i >= 0 && i < b.received ? b.data[i] : 0;
}

} // namespace

int CIdentifyCodec::HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // A non-hex character also gives 0, so a caller that must tell it from the digit '0' has to
    // test the character first, as Interpret does with isxdigit.
    return 0;
}

// Each two-digit group stands for its decimal value less 30: "3135" gives 1 and 5, so "15". A
// group below 30 puts a minus sign into the text, and an odd last digit is taken alone: "313"
// gives "1-27", which ToInt reads as 1.
std::string CIdentifyCodec::DecodeDigitPairs(std::string_view digits)
{
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out += std::to_string(ToInt(digits.substr(i, 2)) - 30);
    return out;
}

// The four codes tested first take fixed numbers and do not reach the table. The rest is a binary
// search, so kIsoCountryTable must stay sorted by its two-letter code. An unlisted code gives 0.
int CIdentifyCodec::CountryNumber(char a, char b)
{
    const char code[3] = {a, b, 0};
    const std::string_view c(code, 2);
    if (c == "KR")
        return 1;
    if (c == "US")
        return 2;
    if (c == "RU")
        return 5;
    if (c == "EU")
        return 3;
    const CountryEntry* end = kIsoCountryTable + kIsoCountryTableSize;
    const CountryEntry* it =
        std::lower_bound(kIsoCountryTable, end, c, [](const CountryEntry& e, std::string_view v) {
            return std::string_view(e.szCode, 2) < v;
        });
    return (it != end && std::string_view(it->szCode, 2) == c) ? it->nNumber : 0;
}

int CIdentifyCodec::Deinterpret(INTERPRETER_PACKET& p, uint8_t* out, int)
{
    const auto cmd = Command(p.wCommand);
    if (cmd == Command::Write || cmd == Command::Delete)
        return 1;
    if (cmd != Command::Read)
        return 0;
    // Obtain also creates the state on the first query. Interpret only looks it up and returns 0
    // when there is none, so a query has to be built before a reply can be taken.
    m_states.Obtain(ConnectionKey(p.lpszAddress, p.nScaleNo))->Clear();
    switch (p.byDataCode) {
    case 61: {
        FrameWriter f(out, 'R', 'V');
        return f.Finish(0);
    }
    case 62: {
        std::memset(out, 0, kOutClearSize);
        WriteResultHeader(out, Status::Accepted);
        const uint8_t q[5] = {'R', '8', '8', 'A', '\n'};
        std::memcpy(out + 8, q, 5);
        // The two '8' bytes cancel out, leaving 0x52 ^ 0x41 ^ 0x0A = 0x19. It follows the five
        // query bytes at 8-12, which makes 14 bytes with the header.
        out[13] = uint8_t(q[0] ^ q[1] ^ q[2] ^ q[3] ^ q[4]); // CalcXorChecksum
        return 14;
    }
    case 65:
        std::memset(out, 0, kOutClearSize);
        WriteResultHeader(out, Status::Accepted);
        std::memcpy(out + 8, "RV\r", 3);
        return 11;
    }
    return 0;
}

// Moves the bytes from offset `from` to the front and zeroes the tail they leave: 12 bytes with
// from = 5 become 7, and bytes 7-11 are cleared. `from` must not exceed the received count, or
// `rest` goes negative.
void CIdentifyCodec::DropFront(State& s, int32_t from)
{
    RECEIVE_BUFFER& b = s.buf;
    if (from <= 0)
        return;
    const int32_t rest = b.received - from;
    std::memmove(b.data, b.data + from, std::size_t(rest));
    std::memset(b.data + rest, 0, std::size_t(from));
    b.received = rest;
}

// Looks for the first complete reply start and, when it is 'WV' or 'W8', moves it to offset 0 so
// that later offsets can be fixed. keepFrom remembers the earliest start that is cut off by the
// end of the data; with "xxWV" the two x bytes go and "WV" waits for the next piece.
void CIdentifyCodec::Scan(State& s)
{
    RECEIVE_BUFFER& b = s.buf;
    const int32_t n = b.received;
    int32_t keepFrom = -1;
    bool refusal = false;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t c = b.data[i];
        if (c == 'W') {
            if (i + 1 >= n) {
                keepFrom = keepFrom < 0 ? i : keepFrom;
                break;
            }
            const uint8_t c1 = b.data[i + 1];
            if (c1 == 'V') {
                if (n - i < 7) { // offset 6 decides between the frame and the short form
                    keepFrom = keepFrom < 0 ? i : keepFrom;
                    break;
                }
                s.form = b.data[i + 6] == ',' ? IdentifyForm::Frame : IdentifyForm::Short;
                DropFront(s, i);
                return;
            }
            if (c1 == '8') {
                s.form = IdentifyForm::Tokens;
                DropFront(s, i);
                return;
            }
        } else if (c == 'N') {
            if (i + 2 < n) {
                if (b.data[i + 2] == '\r')
                    refusal = true; // the bytes before it stay: a refusal after other bytes is error 84
            } else if (keepFrom < 0) {
                keepFrom = i;
            }
        }
    }
    // Reached only when no complete 'WV' or 'W8' start was found, so such a start later in the
    // data wins over an earlier 'N', x, CR.
    if (refusal) {
        s.form = IdentifyForm::Refusal;
        return;
    }
    if (keepFrom < 0) {
        s.Clear();
        return;
    }
    DropFront(s, keepFrom);
}

int CIdentifyCodec::Interpret(INTERPRETER_PACKET& p)
{
    const auto cmd = Command(p.wCommand);
    if (cmd == Command::Write || cmd == Command::Delete)
        return 1;
    if (cmd != Command::Read)
        return 0;
    State* s = m_states.Find(ConnectionKey(p.lpszAddress, p.nScaleNo));
    if (!s)
        return 0;
    const auto* piece = static_cast<const uint8_t*>(p.lpData);
    const std::size_t len = piece ? p.wDataLength : 0;
    if (len == 0)
        return AnswerIncomplete(p);
    // On overflow AppendPiece has already emptied the buffer. Before a form is known the wait
    // simply starts again; after that the reply is lost and is answered with an error record.
    if (!AppendPiece(s->buf, piece, len)) {
        if (s->form == IdentifyForm::Unknown) {
            s->Clear();
            return AnswerIncomplete(p);
        }
        return Decode(p, *s, true);
    }
    // The form is decided once per reply. Later pieces are only appended, so a 'W' or 'N' inside
    // the data cannot change it.
    if (s->form == IdentifyForm::Unknown)
        Scan(*s);
    RECEIVE_BUFFER& b = s->buf;
    switch (s->form) {
    case IdentifyForm::Unknown:
        return AnswerIncomplete(p);
    case IdentifyForm::Frame:
        // The data code is set from the form that arrived, not from the query that was sent; the
        // other forms do the same with 62 and 65.
        p.byDataCode = 61;
        if (b.expected == 0 && b.received > 9)
            b.expected = int32_t(GetU16(b.data + 7)) + 13;
        // Offsets 11-12 are data bytes 1-2, the same pair Decode copies to record offset 104.
        if (s->model == 0 && b.received >= 13 && KnownModel(GetU16(b.data + 11)))
            s->model = GetU16(b.data + 11);
        break;
    case IdentifyForm::Tokens:
        p.byDataCode = 62;
        if (b.expected == 0 && b.received >= 18) {
            // The total length is the hex number after the first 'L' plus 18: "L1A:" gives 26 + 18
            // = 44. If a piece ends right after "L1", the length stays unknown, because more
            // digits may follow.
            const uint8_t* l = static_cast<const uint8_t*>(std::memchr(b.data, 'L', std::size_t(b.received)));
            if (l) {
                int32_t i = int32_t(l - b.data) + 1;
                int64_t v = 0;
                bool any = false;
                for (; i < b.received && std::isxdigit(b.data[i]); ++i) {
                    // The cap keeps a long digit run from overflowing, and it is still far above
                    // the buffer size, so such a length ends in the too-long answer below.
                    v = std::min<int64_t>(v * 16 + HexDigitValue(char(b.data[i])), 1 << 20);
                    any = true;
                }
                if (any && i < b.received) // the number has ended
                    b.expected = int32_t(v) + 18;
            }
        }
        // A provisional model, set so the completion test can pass; Decode may replace it when it
        // reads the 'M' token.
        s->model = 1200;
        break;
    case IdentifyForm::Short:
    case IdentifyForm::Refusal:
        p.byDataCode = 65;
        b.expected = s->form == IdentifyForm::Short ? 20 : 3;
        s->model = 41;
        break;
    }
    if (b.expected > int32_t(kReceiveDataSize))
        return Decode(p, *s, true);
    if (b.expected != 0 && b.received >= b.expected && s->model != 0) {
        // Cut to the expected length.
        std::memset(b.data + b.expected, 0, std::size_t(b.received - b.expected));
        // ChecksumOk looks for the checksum at received - 2. With two stray bytes after a 29-byte
        // reply it would look at offset 29 instead of 27, so the count must be cut before Decode
        // runs.
        b.received = b.expected;
        return Decode(p, *s, false);
    }
    return AnswerIncomplete(p);
}

// Builds the record in lpData, over the last received piece; that is possible because the piece
// was already copied into the state's buffer. A failed reply keeps 0 in the record's first word
// and status Ended, with the error text at offset 2; a good one has 1 there.
int CIdentifyCodec::Decode(INTERPRETER_PACKET& p, State& s, bool tooLong)
{
    uint8_t* rec = BeginResult(p, kRecord);
    const RECEIVE_BUFFER& b = s.buf;
    const ReplyFrame reply = ReplyOf(b);
    Status st = Status::Ended;
    int model = s.model;
    switch (s.form) {
    case IdentifyForm::Frame:
    case IdentifyForm::Unknown: {
        int err = tooLong ? int(ReplyError::WrongType) : CheckDataReply(reply);
        if (err) {
            WriteRecordText(rec, kRecord, 2, "R88:E%02d", err);
            break;
        }
        const uint8_t* d = reply.Data();
        PutU16(rec + 0, 1);
        WriteRecordLiteral(rec, kRecord, 2, "W88:O01");
        rec[103] = d[0];
        std::memcpy(rec + 104, d + 1, 2);
        rec[106] = d[3];
        std::memcpy(rec + 107, d + 4, 2);
        uint16_t major = GetU16(d + 6);
        // For example 3 is stored as 30 and 19 as 190, while 20 stays 20.
        if (major < 20)
            major = uint16_t(major * 10);
        PutU16(rec + 109, major);
        std::memcpy(rec + 113, d + 8, 2);
        std::memcpy(rec + 117, d + 10, 2);
        const bool anyCountry = d[12] || d[13] || d[14] || d[15];
        // With all four bytes zero the number is 5, the one CountryNumber gives for "RU";
        // otherwise the letters are data bytes 14-15, and unlisted ones give 0.
        PutU16(rec + 119, uint32_t(anyCountry ? CountryNumber(char(d[14]), char(d[15])) : 5));
        std::memcpy(rec + 121, d + 12, 2);
        st = Status::Accepted;
        break;
    }
    case IdentifyForm::Tokens: {
        if (tooLong || b.data[0] != 'W' || b.data[1] != '8') {
            WriteRecordText(rec, kRecord, 2, "R88:E%02d", int(ReplyError::WrongType));
            break;
        }
        int32_t v = 0, sv = 0, w = 0, c = 0;
        model = 1200;
        int32_t i = 10;
        const int32_t n = b.received;
        // Returns the text up to the stop character and leaves i just behind it. Without a stop
        // character it takes the rest, which ends the scan. The view points into the state's
        // buffer, so it must not be used after the state is cleared.
        auto until = [&](uint8_t stop) {
            const int32_t start = i;
            while (i < n && b.data[i] != stop)
                ++i;
            std::string_view text(reinterpret_cast<const char*>(b.data) + start, std::size_t(i - start));
            if (i < n)
                ++i; // the stop character
            return text;
        };
        while (i < n) {
            const uint8_t t = b.data[i];
            const uint8_t eq = ByteAt(b, i + 1);
            if ((t == 'V' || t == 'S' || t == 'W' || t == 'C') && eq == '=') {
                i += 2;
                std::string digits;
                bool neg = false;
                for (char ch : until('.')) {
                    if (ch == '-')
                        neg = true;
                    else if (ch >= '0' && ch <= '9' && digits.size() < 32)
                        digits += ch;
                }
                // 'C' holds plain decimal digits, the other three hold digit pairs: "V=313035."
                // gives 105 and "C=82." gives 82. Characters other than digits and '-' are
                // ignored.
                int32_t value = t == 'C' ? ToInt(digits) : ToInt(DecodeDigitPairs(digits));
                // Digit pairs below 30 can make the value negative before the sign is applied, and
                // negating INT32_MIN would overflow, so that case saturates.
                if (neg)
                    value = value == INT32_MIN ? INT32_MAX : -value;
                (t == 'V' ? v : t == 'S' ? sv : t == 'W' ? w : c) = value;
            } else if (t == 'M' && eq == '=') {
                i += 2;
                const std::string_view m = until('.');
                model = m == "QZ" ? 210 : 1200;
            } else if (t == 'L' || t == 'D') {
                // These two end at ':' rather than '.'; skipping to '.' would swallow part of what
                // follows. The number after 'L' was already used by Interpret for the length.
                ++i;
                until(':');
            } else if (std::isalpha(t)) {
                // An unknown token is skipped as a whole, so that letters inside its value are not
                // read as tokens of their own.
                until('.');
            } else {
                ++i;
            }
        }
        PutU16(rec + 0, 1);
        WriteRecordLiteral(rec, kRecord, 2, "R88:O01");
        PutU16(rec + 104, uint32_t(model));
        PutU32(rec + 109, uint32_t(v));
        PutU32(rec + 113, uint32_t(sv));
        PutU16(rec + 117, uint32_t(w));
        PutU32(rec + 119, uint32_t(c));
        st = Status::Accepted;
        break;
    }
    case IdentifyForm::Refusal:
        // The buffer was cut to three bytes, so "N?" CR gives E97, while "xN?" CR is cut to "xN?"
        // and gives E84.
        WriteRecordText(rec, kRecord, 2, "RV:E%02d",
                        !tooLong && b.data[0] == 'N' ? int(ReplyError::Checksum)
                                                     : int(ReplyError::WrongType));
        break;
    // With the length fixed at 20, the checksum is byte 18 and covers bytes 2-17.
    case IdentifyForm::Short: {
        int err = 0;
        if (tooLong || b.data[0] != 'W')
            err = int(ReplyError::WrongType);
        else if (GetU16(b.data + 7) == 0)
            err = int(ReplyError::EmptyData);
        else if (!reply.ChecksumOk())
            err = int(ReplyError::Checksum);
        if (err) {
            WriteRecordText(rec, kRecord, 2, "RV:E%02d", err);
            break;
        }
        PutU16(rec + 0, 1);
        WriteRecordLiteral(rec, kRecord, 2, "WV");
        rec[103] = 100;
        PutU16(rec + 104, 41);
        rec[106] = 1;
        // Stops at the first non-digit, so "12 " gives 12 and a field without a leading digit
        // gives 0.
        auto digits = [&](int off, int count) {
            int32_t value = 0;
            for (int k = 0; k < count; ++k) {
                const uint8_t ch = b.data[off + k];
                if (ch < '0' || ch > '9')
                    break;
                value = value * 10 + (ch - '0');
            }
            return value;
        };
        PutU32(rec + 109, uint32_t(digits(14, 3)));
        PutU16(rec + 117, uint32_t(digits(13, 1)));
        // Tested ahead of CountryNumber because the first two letters here are "KO", not the "KR"
        // that it maps to 1.
        const bool kor = b.data[8] == 'K' && b.data[9] == 'O' && b.data[10] == 'R';
        PutU16(rec + 119, uint32_t(kor ? 1 : CountryNumber(char(b.data[8]), char(b.data[9]))));
        st = Status::Accepted;
        break;
    }
    }
    // The packet keeps its old model when none was found. An error record carries the model too,
    // if one was known.
    if (model != 0)
        p.wDeviceModel = uint16_t(model);
    // Must come after the decoding, since b, reply and the token views all refer to this state's
    // buffer.
    s.Clear();
    return FinishResult(p, st, kRecord);
}
