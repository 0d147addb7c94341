// The .xls reader: the compound file (a small file system of sector chains) and, in its "Workbook"
// or "Book" stream, the records of the binary format of Excel 97 and later (BIFF8) or of Excel 5
// and 95 (BIFF5). Workbooks of Excel 2 to 4 are refused: those versions wrote no compound files, so
// a compound file whose workbook stream begins as theirs do is no real file.
//
// Known: the parts read are the workbook globals (date system, number formats, cell formats, sheet
// list, shared strings) and each worksheet's cell records: numbers (NUMBER, RK, MULRK), texts
// (LABELSST, LABEL, RSTRING), booleans and errors (BOOLERR), and formulas with the result saved
// with them (FORMULA, with STRING for a text result). Merged cells keep their value in the top-left
// cell, as the file does. Texts are UTF-16 or Latin-1 in the file (BIFF5: bytes of the workbook's
// code page) and UTF-8 here.
// Damage: a compound file whose chains leave the file or loop, a stream shorter than it says, a
// record past its stream, a shared-string index the workbook does not have, a number that is not
// finite, a workbook without a worksheet, sheets that share or overlap their records (or more than
// 1024 of them), a UTF-16 character split by a CONTINUE record, a text formula without the STRING
// record of its result: all refused with a message.
// Cost: each sheet is read from its own records only and a read of some rows stops past them (the
// records keep the rows in order); a number format is classified once, however many cell formats
// use it.
// Open: password-protected files are refused; dialog and macro sheets are not offered as sheets.
#include "platform/workbook/WorkbookReaders.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace plat::detail {
namespace {

std::uint16_t U16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t U32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

double F64(const unsigned char* p)
{
    std::uint64_t bits = static_cast<std::uint64_t>(U32(p)) | (static_cast<std::uint64_t>(U32(p + 4)) << 32);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The compound file: a header, a sector allocation table (FAT) that chains the sectors of each
// stream, a directory of streams, and small streams in 64-byte sectors of a "mini stream".
class CompoundFile {
public:
    CompoundFile(const std::string& bytes, const std::string& where) : m_bytes(bytes), m_where(where)
    {
        static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (bytes.size() < 512 || std::memcmp(bytes.data(), kSignature, 8) != 0)
            Damage("its header is incomplete");
        const unsigned char* h = Data();
        const unsigned shift = U16(h + 0x1E);
        if ((shift != 9 && shift != 12) || U16(h + 0x20) != 6)
            Damage("its sector sizes are wrong");
        m_sectorSize = std::size_t{1} << shift;
        m_version3 = shift == 9;
        m_sectors =
            bytes.size() > m_sectorSize ? (bytes.size() - m_sectorSize + m_sectorSize - 1) / m_sectorSize : 0;
        m_miniCutoff = U32(h + 0x38);

        // The FAT's own sectors: 109 in the header, the rest in a chain of DIFAT sectors.
        const std::uint32_t fatSectors = U32(h + 0x2C);
        if (fatSectors > m_sectors)
            Damage("its allocation table is larger than the file");
        std::vector<std::uint32_t> fatList;
        for (int i = 0; i < 109 && fatList.size() < fatSectors; ++i)
            fatList.push_back(U32(h + 0x4C + 4 * i));
        std::uint32_t difat = U32(h + 0x44);
        const std::size_t perDifat = m_sectorSize / 4 - 1;
        std::size_t difatSteps = 0;
        while (fatList.size() < fatSectors) {
            if (difat >= m_sectors || ++difatSteps > m_sectors)
                Damage("the list of its allocation table is broken");
            const unsigned char* d = Sector(difat);
            for (std::size_t i = 0; i < perDifat && fatList.size() < fatSectors; ++i)
                fatList.push_back(U32(d + 4 * i));
            difat = U32(d + 4 * perDifat);
        }
        m_fat.reserve(fatList.size() * (m_sectorSize / 4));
        for (std::uint32_t s : fatList) {
            if (s >= m_sectors)
                Damage("its allocation table lies outside the file");
            const unsigned char* f = Sector(s);
            for (std::size_t i = 0; i < m_sectorSize / 4; ++i)
                m_fat.push_back(U32(f + 4 * i));
        }

        m_directory = ReadChain(m_fat, U32(h + 0x30), false);
        if (m_directory.size() < 128 || U16(Entry(0) + 0x40) == 0 || Entry(0)[0x42] != 5)
            Damage("it has no root directory");
        const std::string miniFat = U32(h + 0x40) ? ReadChain(m_fat, U32(h + 0x3C), false) : std::string();
        for (std::size_t i = 0; i + 4 <= miniFat.size(); i += 4)
            m_miniFat.push_back(U32(reinterpret_cast<const unsigned char*>(miniFat.data()) + i));
    }

    // The stream of that name (ASCII, any case), true when it exists.
    bool Stream(const char* name, std::string& out)
    {
        const std::size_t n = std::strlen(name);
        for (std::size_t e = 1; e < m_directory.size() / 128; ++e) {
            const unsigned char* d = Entry(e);
            if (d[0x42] != 2 || U16(d + 0x40) != 2 * (n + 1))
                continue;
            bool same = true;
            for (std::size_t i = 0; i < n && same; ++i) {
                const std::uint16_t c = U16(d + 2 * i);
                same = c < 0x80 && std::tolower(c) == std::tolower(static_cast<unsigned char>(name[i]));
            }
            if (!same)
                continue;
            std::uint64_t size = U32(d + 0x78);
            if (!m_version3)
                size |= static_cast<std::uint64_t>(U32(d + 0x7C)) << 32;
            if (size > m_bytes.size())
                Damage("its stream \"" + std::string(name) + "\" is larger than the file");
            const std::uint32_t start = U32(d + 0x74);
            if (size < m_miniCutoff) {
                LoadMiniStream();
                out = ReadChain(m_miniFat, start, true, static_cast<std::size_t>(size));
            } else {
                out = ReadChain(m_fat, start, false, static_cast<std::size_t>(size));
            }
            return true;
        }
        return false;
    }

private:
    static constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;

    [[noreturn]] void Damage(const std::string& why) const
    {
        throw WorkbookError("The workbook \"" + m_where + "\" is damaged (" + why + ")");
    }

    const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(m_bytes.data()); }

    // Sector s; a last sector cut short by the file end reads as zeros beyond it.
    const unsigned char* Sector(std::uint32_t s)
    {
        const std::size_t at = (static_cast<std::size_t>(s) + 1) * m_sectorSize;
        if (at + m_sectorSize <= m_bytes.size())
            return Data() + at;
        m_lastSector.assign(m_sectorSize, 0);
        std::memcpy(m_lastSector.data(), Data() + at, m_bytes.size() - at);
        return reinterpret_cast<const unsigned char*>(m_lastSector.data());
    }

    const unsigned char* Entry(std::size_t e) const
    {
        return reinterpret_cast<const unsigned char*>(m_directory.data()) + 128 * e;
    }

    // The bytes of the chain from `start` in `table` (FAT sectors, or mini sectors of the mini
    // stream); `size` bytes, or the whole chain. A chain that leaves its table or comes back to a
    // sector it passed is damage.
    static constexpr std::size_t kWholeChain = ~std::size_t{0};
    std::string ReadChain(const std::vector<std::uint32_t>& table, std::uint32_t start, bool mini,
                          std::size_t size = kWholeChain)
    {
        const std::size_t unit = mini ? 64 : m_sectorSize;
        std::string out;
        std::vector<bool> seen(table.size());
        for (std::uint32_t s = start; s != kEndOfChain; s = table[s]) {
            if (out.size() >= size)
                break;
            if (s >= table.size() || (!mini && s >= m_sectors) ||
                (mini && (s + 1) * std::size_t{64} > m_miniStream.size()))
                Damage("a chain of sectors leaves the file");
            if (seen[s])
                Damage("a chain of sectors loops");
            ++Work();
            seen[s] = true;
            if (mini)
                out.append(m_miniStream, static_cast<std::size_t>(s) * 64, 64);
            else
                out.append(reinterpret_cast<const char*>(Sector(s)), unit);
        }
        if (size == kWholeChain)
            return out;
        if (out.size() < size)
            Damage("a stream is shorter than it says");
        out.resize(size);
        return out;
    }

    void LoadMiniStream()
    {
        if (m_miniLoaded)
            return;
        std::uint64_t size = U32(Entry(0) + 0x78);
        if (size > m_bytes.size())
            Damage("its small streams are larger than the file");
        m_miniStream = ReadChain(m_fat, U32(Entry(0) + 0x74), false, static_cast<std::size_t>(size));
        m_miniLoaded = true;
    }

    const std::string& m_bytes;
    std::string m_where;
    std::size_t m_sectorSize = 512, m_sectors = 0;
    bool m_version3 = true, m_miniLoaded = false;
    std::uint32_t m_miniCutoff = 4096;
    std::vector<std::uint32_t> m_fat, m_miniFat;
    std::string m_directory, m_miniStream, m_lastSector;
};

// The sheets a workbook may list; Excel's own limit is far below.
constexpr std::size_t kMaxSheets = 1024;

// Record types of the binary format.
enum : std::uint16_t {
    kBof = 0x0809,
    kEof = 0x000A,
    kContinue = 0x003C,
    kFilePass = 0x002F,
    kDateMode = 0x0022,
    kFormat = 0x041E,
    kXf = 0x00E0,
    kBoundSheet = 0x0085,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kLabel = 0x0204,
    kRString = 0x00D6,
    kNumber = 0x0203,
    kRk = 0x027E,
    kMulRk = 0x00BD,
    kBoolErr = 0x0205,
    kFormula = 0x0006,
    kString = 0x0207,
    kSharedFormula = 0x04BC,
    kArray = 0x0221,
    kTable = 0x0236,
    kCodePage = 0x0042,
};

struct Record {
    std::uint16_t type = 0;
    const unsigned char* data = nullptr;
    std::size_t length = 0;
};

// The records of a stream from an offset.
class RecordReader {
public:
    RecordReader(const std::string& stream, std::size_t at, const std::string& where)
        : m_stream(stream), m_at(at), m_where(where)
    {
    }

    // The next record; false at the end of the stream.
    bool Next(Record& r)
    {
        if (m_at + 4 > m_stream.size())
            return false;
        ++Work();
        const unsigned char* p = reinterpret_cast<const unsigned char*>(m_stream.data()) + m_at;
        r.type = U16(p);
        r.length = U16(p + 2);
        if (m_at + 4 + r.length > m_stream.size())
            throw WorkbookError("The workbook \"" + m_where + "\" is damaged (a record runs past its end)");
        r.data = p + 4;
        m_at += 4 + r.length;
        return true;
    }

    // The offset of the next record.
    std::size_t Offset() const { return m_at; }

    // The CONTINUE records that follow (their bodies); the reader moves past them.
    std::vector<Record> Continues()
    {
        std::vector<Record> out;
        Record r;
        for (;;) {
            const std::size_t at = m_at;
            if (!Next(r))
                break;
            if (r.type != kContinue) {
                m_at = at;
                break;
            }
            out.push_back(r);
        }
        return out;
    }

private:
    const std::string& m_stream;
    std::size_t m_at;
    std::string m_where;
};

// Reads across a record and its CONTINUE records. Texts are the format's Unicode strings: a
// character count, a flags byte (bit 0: two bytes a character; bit 2: extended data; bit 3: rich
// text runs), then the characters; a text split by a CONTINUE record goes on there after a new
// flags byte.
class Pieces {
public:
    Pieces(const Record& first, std::vector<Record> rest, const std::string& where) : m_where(where)
    {
        m_pieces.push_back(first);
        for (auto& r : rest)
            m_pieces.push_back(r);
    }

    bool AtEnd()
    {
        Settle();
        return m_piece >= m_pieces.size();
    }

    unsigned Byte()
    {
        Settle();
        if (m_piece >= m_pieces.size())
            Damage();
        return m_pieces[m_piece].data[m_at++];
    }
    std::uint16_t Word()
    {
        const unsigned lo = Byte();
        return static_cast<std::uint16_t>(lo | (Byte() << 8));
    }
    std::uint32_t Long()
    {
        const std::uint32_t lo = Word();
        return lo | (static_cast<std::uint32_t>(Word()) << 16);
    }
    void Skip(std::uint64_t n)
    {
        while (n > 0) {
            Settle();
            if (m_piece >= m_pieces.size())
                Damage();
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(n, m_pieces[m_piece].length - m_at));
            m_at += take;
            n -= take;
        }
    }

    // `n` bytes as they stand.
    std::string Raw(std::size_t n)
    {
        std::string out;
        while (out.size() < n) {
            Settle();
            if (m_piece >= m_pieces.size())
                Damage();
            const std::size_t take = std::min(n - out.size(), m_pieces[m_piece].length - m_at);
            out.append(reinterpret_cast<const char*>(m_pieces[m_piece].data + m_at), take);
            m_at += take;
        }
        return out;
    }

    // A text with a 16-bit count (`shortCount`: 8-bit) and the parts a shared string may carry.
    std::string Text(bool shortCount, bool richAndExtended)
    {
        const unsigned count = shortCount ? Byte() : Word();
        const unsigned flags = Byte();
        unsigned runs = 0;
        std::uint32_t extended = 0;
        if (richAndExtended && (flags & 0x08))
            runs = Word();
        if (richAndExtended && (flags & 0x04))
            extended = Long();
        std::string out;
        bool wide = flags & 0x01;
        std::uint32_t high = 0; // a first surrogate awaiting its second
        for (unsigned i = 0; i < count; ++i) {
            if (m_piece < m_pieces.size() && m_at >= m_pieces[m_piece].length) {
                // The text goes on in the next CONTINUE record, after its own flags byte.
                ++m_piece;
                m_at = 0;
                wide = Byte() & 0x01;
            }
            if (wide && m_piece < m_pieces.size() && m_at + 1 == m_pieces[m_piece].length &&
                m_piece + 1 < m_pieces.size())
                throw WorkbookError("The workbook \"" + m_where +
                                    "\" is damaged (a text is split inside a character)");
            const std::uint32_t c = wide ? Word() : Byte();
            if (c >= 0xD800 && c < 0xDC00) {
                if (high)
                    plat::AppendUtf8(out, 0xFFFD);
                high = c;
                continue;
            }
            if (c >= 0xDC00 && c < 0xE000 && high) {
                plat::AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
                high = 0;
                continue;
            }
            if (high)
                plat::AppendUtf8(out, 0xFFFD);
            high = 0;
            plat::AppendUtf8(out, (c >= 0xD800 && c < 0xE000) ? 0xFFFD : c);
        }
        if (high)
            plat::AppendUtf8(out, 0xFFFD);
        Skip(4ull * runs);
        Skip(extended);
        return out;
    }

private:
    // Moves past the end of a piece onto the next one.
    void Settle()
    {
        while (m_piece < m_pieces.size() && m_at >= m_pieces[m_piece].length) {
            ++m_piece;
            m_at = 0;
        }
    }
    [[noreturn]] void Damage() const
    {
        throw WorkbookError("The workbook \"" + m_where +
                            "\" is damaged (a record is shorter than its content)");
    }

    std::vector<Record> m_pieces;
    std::size_t m_piece = 0, m_at = 0;
    std::string m_where;
};

// A number as the value of an RK record: 30 bits of an integer or of the high half of a double,
// possibly in hundredths.
double RkNumber(std::uint32_t rk)
{
    double v;
    if (rk & 0x02) {
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 0x01) ? v / 100 : v;
}

class XlsWorkbook : public CollectingWorkbook {
public:
    XlsWorkbook(std::string bytes, const std::string& name, const WorkbookLimits& limits)
        : CollectingWorkbook(name, limits)
    {
        {
            CompoundFile file(bytes, name);
            if (!file.Stream("Workbook", m_stream) && !file.Stream("Book", m_stream)) {
                throw WorkbookError("The workbook \"" + name +
                                    "\" is damaged or not an .xls file (it has no workbook stream)");
            }
        }
        ReadGlobals();
    }

    int SheetCount() const override { return static_cast<int>(m_sheets.size()); }

    const std::string& SheetName(int sheet) const override
    {
        Check(sheet);
        return m_sheets[static_cast<std::size_t>(sheet - 1)].name;
    }

private:
    struct SheetInfo {
        std::string name;
        std::size_t at; // offset of its first record in the stream
    };

    [[noreturn]] void Damage(const std::string& why) const
    {
        throw WorkbookError("The workbook \"" + m_name + "\" is damaged (" + why + ")");
    }

    void Check(int sheet) const
    {
        if (sheet < 1 || sheet > SheetCount())
            throw WorkbookError("The workbook \"" + m_name + "\" has no sheet " + std::to_string(sheet));
    }

    void ReadGlobals()
    {
        RecordReader records(m_stream, 0, m_name);
        Record r;
        if (records.Next(r) && (r.type == 0x0009 || r.type == 0x0209 || r.type == 0x0409))
            throw WorkbookError("The workbook \"" + m_name +
                                "\" was written by a version of Excel older than Excel 5"); // BIFF2-4
        if (r.type != kBof || r.length < 4)
            Damage("its workbook stream does not begin with a beginning-of-file record");
        m_biff8 = U16(r.data) != 0x0500;
        std::unordered_map<int, FormatKind> customFormats; // classified once per FORMAT record
        std::vector<int> xfFormats;
        bool ended = false;
        while (!ended && records.Next(r)) {
            switch (r.type) {
            case kEof:
                ended = true;
                break;
            case kFilePass:
                throw WorkbookError("The workbook \"" + m_name + "\" is protected by a password");
            case kCodePage:
                if (r.length >= 2)
                    m_codePage = U16(r.data);
                break;
            case kDateMode:
                if (r.length >= 2)
                    m_date1904 = U16(r.data) == 1;
                break;
            case kFormat: {
                Pieces p(r, records.Continues(), m_name);
                const int id = p.Word();
                customFormats[id] = ClassifyFormatCode(ReadText(p, !m_biff8)); // BIFF5: a count of 8 bits
                break;
            }
            case kXf:
                if (r.length < 4)
                    Damage("a cell format record is too short");
                xfFormats.push_back(U16(r.data + 2));
                break;
            case kBoundSheet: {
                if (r.length < 8)
                    Damage("a sheet record is too short");
                const std::uint32_t at = U32(r.data);
                const unsigned kind = r.data[5];
                Pieces p(r, {}, m_name);
                p.Skip(6);
                std::string name = ReadText(p, true);
                if (kind == 0) { // a worksheet (1 macro sheet, 2 chart, 6 module)
                    if (at >= m_stream.size())
                        Damage("the sheet \"" + name + "\" lies outside the workbook");
                    if (m_sheets.size() >= kMaxSheets)
                        throw WorkbookError("The workbook \"" + m_name + "\" holds more than " +
                                            std::to_string(kMaxSheets) + " sheets (refused)");
                    m_sheets.push_back({std::move(name), at});
                }
                break;
            }
            case kSst: {
                Pieces p(r, records.Continues(), m_name);
                p.Skip(4);
                const std::uint32_t unique = p.Long();
                // Bounded as the .xlsx shared strings are: in count and in what they cost.
                if (unique > m_limits.maxSharedStrings)
                    throw WorkbookError("The workbook \"" + m_name + "\" holds more than " +
                                        std::to_string(m_limits.maxSharedStrings) +
                                        " shared strings (refused)");
                m_strings.reserve(std::min<std::size_t>(unique, m_stream.size() / 3));
                std::uint64_t bytes = 0;
                for (std::uint32_t i = 0; i < unique && !p.AtEnd(); ++i) {
                    m_strings.push_back(p.Text(false, true));
                    bytes += sizeof(std::string) + m_strings.back().size();
                    if (bytes > m_limits.maxTextBytes)
                        throw WorkbookError("The workbook \"" + m_name + "\" holds more than " +
                                            std::to_string(m_limits.maxTextBytes) +
                                            " bytes of shared strings (refused)");
                }
                break;
            }
            default:
                break;
            }
        }
        if (!ended)
            Damage("its workbook stream ends early");
        if (m_sheets.empty())
            Damage("it has no worksheet");
        // Each sheet has records of its own: past the globals, at an offset of its own, ending
        // before the next sheet begins (checked as it is read), so that reading every sheet costs
        // at most the stream once.
        m_starts.reserve(m_sheets.size());
        for (const SheetInfo& sheet : m_sheets)
            m_starts.push_back(sheet.at);
        std::sort(m_starts.begin(), m_starts.end());
        if (std::adjacent_find(m_starts.begin(), m_starts.end()) != m_starts.end())
            Damage("two of its sheets share their records");
        if (m_starts.front() < records.Offset())
            Damage("a sheet's records overlap the workbook's own");
        m_formats.reserve(xfFormats.size());
        for (int id : xfFormats) {
            const auto it = customFormats.find(id);
            m_formats.push_back(it != customFormats.end() ? it->second : ClassifyBuiltIn(id));
        }
    }

    // A text of a record: Unicode (BIFF8) or bytes of the workbook's code page (BIFF5), after a
    // count of 16 bits (`shortCount`: 8).
    std::string ReadText(Pieces& p, bool shortCount) const
    {
        if (m_biff8)
            return p.Text(shortCount, false);
        const unsigned count = shortCount ? p.Byte() : p.Word();
        int codePage = m_codePage;
        if (codePage == 32768)
            codePage = 10000; // Apple Roman
        if (!IsKnownCodePage(codePage) || codePage == 1200)
            codePage = 1252;
        return CodePageToUtf8(p.Raw(count), codePage);
    }

    // A number cell shown through its cell format: a date, a currency or a number.
    Cell NumberCell(double v, unsigned xf, int row, int column) const
    {
        if (!std::isfinite(v))
            Damage("the cell " + ColumnLetters(column) + std::to_string(row) +
                   " holds a number that is not finite");
        return detail::NumberCell(v, xf < m_formats.size() ? m_formats[xf] : FormatKind::Number, m_date1904);
    }

    // Row and column of a cell record, 1-based and checked.
    void Place(const Record& r, std::size_t need, int& row, int& column) const
    {
        if (r.length < need)
            Damage("a cell record is too short");
        row = U16(r.data) + 1;
        column = U16(r.data + 2) + 1;
        if (column > kMaxSheetColumns)
            Damage("a cell lies beyond column " + ColumnLetters(kMaxSheetColumns));
    }

    // Thrown by the reading of a sheet once its cells are past the rows asked: the records keep
    // the rows in order, so nothing after them is wanted.
    struct PastTheRowsAsked {};
    void PlaceCell(const Record& r, std::size_t need, int& row, int& column, const RangeCollector& out) const
    {
        Place(r, need, row, column);
        if (out.PastEnd(row))
            throw PastTheRowsAsked{};
    }

    void ReadSheet(int sheet, RangeCollector& out) override
    {
        try {
            ReadSheetRecords(sheet, out);
        } catch (const PastTheRowsAsked&) {
        }
    }

    void ReadSheetRecords(int sheet, RangeCollector& out)
    {
        Check(sheet);
        const SheetInfo& info = m_sheets[static_cast<std::size_t>(sheet - 1)];
        RecordReader records(m_stream, info.at, m_name);
        const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), info.at);
        const std::size_t end = next == m_starts.end() ? m_stream.size() : *next;
        Record r;
        if (!records.Next(r) || r.type != kBof)
            Damage("the sheet \"" + info.name + "\" does not begin with a beginning-of-file record");
        int depth = 1; // embedded charts bring their own beginning and end
        int row = 0, column = 0;
        int stringRow = 0, stringColumn = 0; // a formula whose text result follows in a STRING record
        while (depth > 0) {
            if (records.Offset() >= end && end < m_stream.size())
                Damage("the sheet \"" + info.name + "\" overlaps the next sheet");
            if (!records.Next(r))
                Damage("the sheet \"" + info.name + "\" ends early");
            // A text result is in the STRING record after its formula (shared and array formulas
            // may come between).
            if (stringRow > 0 && r.type != kString && r.type != kSharedFormula && r.type != kArray &&
                r.type != kTable)
                Damage("the formula in cell " + ColumnLetters(stringColumn) + std::to_string(stringRow) +
                       " holds no text result");
            if (r.type == kBof) {
                ++depth;
                continue;
            }
            if (r.type == kEof) {
                --depth;
                continue;
            }
            if (depth > 1)
                continue;
            switch (r.type) {
            case kNumber:
                PlaceCell(r, 14, row, column, out);
                out.Take(row, column, NumberCell(F64(r.data + 6), U16(r.data + 4), row, column));
                break;
            case kRk:
                PlaceCell(r, 10, row, column, out);
                out.Take(row, column, NumberCell(RkNumber(U32(r.data + 6)), U16(r.data + 4), row, column));
                break;
            case kMulRk: {
                PlaceCell(r, 6, row, column, out);
                const std::size_t n = (r.length - 6) / 6;
                for (std::size_t i = 0; i < n; ++i) {
                    const int c = column + static_cast<int>(i);
                    if (c > kMaxSheetColumns)
                        Damage("a cell lies beyond column " + ColumnLetters(kMaxSheetColumns));
                    const unsigned char* p = r.data + 4 + 6 * i;
                    out.Take(row, c, NumberCell(RkNumber(U32(p + 2)), U16(p), row, c));
                }
                break;
            }
            case kLabelSst: {
                PlaceCell(r, 10, row, column, out);
                const std::uint32_t index = U32(r.data + 6);
                if (index >= m_strings.size())
                    Damage("the cell " + ColumnLetters(column) + std::to_string(row) +
                           " refers to shared string " + std::to_string(index) +
                           ", which the workbook does not have");
                Cell cell;
                cell.type = CellType::Text;
                cell.text = m_strings[index];
                out.Take(row, column, std::move(cell));
                break;
            }
            case kLabel:
            case kRString: {
                PlaceCell(r, 9, row, column, out);
                Pieces p(r, records.Continues(), m_name);
                p.Skip(6);
                Cell cell;
                cell.type = CellType::Text;
                cell.text = ReadText(p, false);
                out.Take(row, column, std::move(cell));
                break;
            }
            case kBoolErr: {
                PlaceCell(r, 8, row, column, out);
                Cell cell;
                if (r.data[7] == 0) {
                    cell.type = CellType::Boolean;
                    cell.number = r.data[6] != 0 ? 1 : 0;
                } else if (!ErrorCellOfByte(r.data[6], cell)) {
                    Damage("the cell " + ColumnLetters(column) + std::to_string(row) +
                           " holds an unknown error");
                }
                out.Take(row, column, std::move(cell));
                break;
            }
            case kFormula: {
                PlaceCell(r, 20, row, column, out);
                const unsigned char* v = r.data + 6;
                Cell cell;
                if (U16(v + 6) != 0xFFFF) {
                    cell = NumberCell(F64(v), U16(r.data + 4), row, column);
                } else if (v[0] == 0) {
                    stringRow = row;
                    stringColumn = column;
                    break;
                } else if (v[0] == 1) {
                    cell.type = CellType::Boolean;
                    cell.number = v[2] != 0 ? 1 : 0;
                } else if (v[0] == 2) {
                    if (!ErrorCellOfByte(v[2], cell))
                        Damage("the cell " + ColumnLetters(column) + std::to_string(row) +
                               " holds an unknown error");
                } else if (v[0] == 3) {
                    cell.type = CellType::Text; // an empty text
                }
                out.Take(row, column, std::move(cell));
                break;
            }
            case kString: {
                Pieces p(r, records.Continues(), m_name);
                Cell cell;
                cell.type = CellType::Text;
                cell.text = ReadText(p, false);
                if (stringRow > 0)
                    out.Take(stringRow, stringColumn, std::move(cell));
                stringRow = 0;
                break;
            }
            default:
                break;
            }
        }
    }

    std::string m_stream;
    bool m_date1904 = false, m_biff8 = true;
    int m_codePage = 1252;
    std::vector<SheetInfo> m_sheets;
    std::vector<std::size_t> m_starts; // the sheets' offsets in order
    std::vector<FormatKind> m_formats; // by cell format index
    std::vector<std::string> m_strings;
};

} // namespace

std::unique_ptr<Workbook> OpenXls(std::string bytes, const std::string& name, const WorkbookLimits& limits)
{
    return std::make_unique<XlsWorkbook>(std::move(bytes), name, limits);
}

} // namespace plat::detail
