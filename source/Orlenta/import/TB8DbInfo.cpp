/*
 * Reads a label database in one forward pass, with layout strings that say which kind of value
 * comes next. Load fetches the bytes and Parse walks them with a Reader, whose position is the
 * only guide to where a section starts; sections must therefore be read in file order, and one
 * wrong letter in a layout shifts everything after it. A read past the end throws Damaged, which
 * Parse turns into a result code. Once all sections are in, a second pass rewrites flags and trims
 * names.
 */
#include "Orlenta/import/TB8DbInfo.h"

#include "Orlenta/import/ImportValues.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

#include <stdexcept>

namespace {

struct Damaged : std::runtime_error {
    Damaged() : std::runtime_error("the file ends early or holds an impossible length") {}
};

// A bounded little-endian cursor over the file's bytes.
class Reader {
public:
    // Keeps a reference to the bytes, which must outlive the Reader.
    Reader(const std::string& bytes, int codePage) : m_bytes(bytes), m_codePage(codePage) {}

    // Cannot wrap below zero, because m_at advances only after a check against this value.
    std::size_t Left() const { return m_bytes.size() - m_at; }
    std::uint64_t Bytes(std::size_t n)
    {
        if (n > Left())
            throw Damaged();
        std::uint64_t v = 0;
        // The lowest byte comes first: D7 00 00 00 gives 215.
        for (std::size_t i = 0; i < n; ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(m_bytes[m_at + i])) << (8 * i);
        m_at += n;
        return v;
    }
    std::int64_t B() { return static_cast<std::int64_t>(Bytes(1)); }
    std::int64_t W() { return static_cast<std::int64_t>(Bytes(2)); }
    // Goes through a signed 32-bit type, so FF FF FF FF is -1; B and W stay unsigned, and a byte
    // FF is 255.
    std::int64_t I() { return static_cast<std::int32_t>(Bytes(4)); }

    // Examples: 05 is 5, FF 2C 01 is 300, and FF FE FF returns kWide, after which the caller has
    // to read the real length.
    std::uint64_t Length()
    {
        const std::uint64_t b = Bytes(1);
        if (b < 0xFF)
            return b;
        const std::uint64_t w = Bytes(2);
        if (w == 0xFFFE)
            return kWide;
        if (w < 0xFFFF)
            return w;
        return Bytes(4);
    }

    std::string S()
    {
        std::uint64_t n = Length();
        if (n == kWide) {
            n = Length(); // characters of 16 bits follow
            // Each unit takes two bytes, so 5 bytes left allow 2 units at most. A second wide
            // marker is refused as damage.
            if (n == kWide || n > Left() / 2)
                throw Damaged();
            std::string utf16(m_bytes, m_at, static_cast<std::size_t>(n * 2));
            m_at += static_cast<std::size_t>(n * 2);
            return FromUtf16(utf16);
        }
        if (n > Left())
            throw Damaged();
        std::string raw(m_bytes, m_at, static_cast<std::size_t>(n));
        m_at += static_cast<std::size_t>(n);
        return plat::CodePageToUtf8(raw, m_codePage);
    }

    // Lies above the largest 32-bit length, so no real length can be mistaken for it.
    static constexpr std::uint64_t kWide = ~0ull;

private:
    static std::string FromUtf16(const std::string& le)
    {
        std::u16string units(le.size() / 2, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(le[2 * i]) |
                                             (static_cast<unsigned char>(le[2 * i + 1]) << 8));
        return plat::Utf16ToUtf8(units);
    }

    const std::string& m_bytes;
    int m_codePage;
    std::size_t m_at = 0;
};

// An entry laid out as a string of kinds: 'I', 'B', 'W', 'S'.
CTB8DBINFO::Entry ReadEntry(Reader& r, const std::string& layout)
{
    CTB8DBINFO::Entry e;
    // Numbers and texts go to separate lists, so a letter's place in the layout is not its index:
    // in "IIISISS" the fifth letter is numbers[3].
    for (char k : layout) {
        switch (k) {
        case 'I':
            e.numbers.push_back(r.I());
            break;
        case 'B':
            e.numbers.push_back(r.B());
            break;
        case 'W':
            e.numbers.push_back(r.W());
            break;
        default:
            e.texts.push_back(r.S());
        }
    }
    return e;
}

std::string Repeat(char k, int n)
{
    return std::string(static_cast<std::size_t>(n), k);
}

// The smallest item record: every number and four empty strings.
constexpr std::size_t kMinItemBytes = 94;

} // namespace

int CTB8DBINFO::Load()
{
    std::string bytes;
    if (!orlenta::ReadFileBounded(m_strPath, kMaxFileBytes, bytes)) {
        // Parse is not reached here, so the data of an earlier read stays in the object.
        m_result = Result::CannotOpen;
        return 0;
    }
    return Parse(bytes);
}

int CTB8DBINFO::Parse(const std::string& bytes, int codePage)
{
    for (auto& s : m_sections)
        s.clear();
    m_settings = {};
    Reader r(bytes, codePage);
    try {
        for (auto& h : m_header)
            h = static_cast<std::int32_t>(r.I());
        if (m_header[2] != kVersion) {
            m_result = Result::WrongVersion;
            return 0;
        }
        // 1: the items.
        m_nItemCount = static_cast<std::int32_t>(r.I());
        // Checked before the loop, so a false count fails at once: 940 bytes left allow 10 items
        // at most.
        if (m_nItemCount < 0 || static_cast<std::size_t>(m_nItemCount) > r.Left() / kMinItemBytes)
            throw Damaged();
        for (std::int32_t i = 0; i < m_nItemCount; ++i) {
            Entry e = ReadEntry(r, "BBBWISSSBIBWWIIIIWWIIIWIS" + Repeat('I', 7) + "SI");
            // Indexes count numbers only: letter 13 of the layout is numbers[9] because three
            // texts come before it.
            if (e.numbers[9] == 0 && e.numbers[5] == 1) // item 13 becomes 1 when 0 and item 9 is 1
                e.numbers[9] = 1;
            if (e.numbers[20] == 0) // item 24
                e.numbers[20] = 1;
            // The sub-record's values go behind the item's own, so an item has 29 numbers and 5
            // texts without it, 44 and 7 with it.
            if (e.numbers[2] == 1) { // the sub-record
                Entry sub = ReadEntry(r, "SS" + Repeat('I', 15));
                e.texts.insert(e.texts.end(), sub.texts.begin(), sub.texts.end());
                e.numbers.insert(e.numbers.end(), sub.numbers.begin(), sub.numbers.end());
            }
            // Keys are text, so iterating the map gives "10" before "2"; use the key, not the
            // iteration order, as the position.
            m_sections[1][std::to_string(i)] = std::move(e);
        }
        auto section = [&](int n, int count, const std::string& layout) {
            for (int k = 0; k < count; ++k)
                m_sections[n][std::to_string(k)] = ReadEntry(r, layout);
        };
        // 2: names A, kept when 1 to 20 characters long.
        section(2, 32, "IS");
        for (auto& [key, e] : m_sections[2]) {
            const std::string t = plat::TrimBlanks(e.texts[0]);
            // Length is tested before trimming: ten letters followed by eleven blanks count as 21,
            // and the name is emptied.
            e.texts[0] = (e.texts[0].empty() || e.texts[0].size() > 20) ? "" : t;
        }
        // 3: pairs.
        for (auto& p : m_pairs) {
            p[0] = r.I();
            p[1] = r.I();
        }
        section(4, 99, "IIISISS");
        section(5, 32, "IS");
        section(6, 99, Repeat('I', 10));
        section(7, 99, "ISIIISI");
        section(8, 3, "IS");
        section(9, 32, "IS");
        section(10, 1000, "ISS");
        section(11, 1000, "ISSS" + Repeat('I', 16));
        section(12, 32, "IISS");
        section(13, 400, "IS");
        section(14, 32, "IIIS" + Repeat('I', 112));
        section(15, 99, "II");
        section(16, 33, Repeat('I', 10));
        // Stored in m_settings, so m_sections[17] stays empty, just as m_sections[3] does for the
        // pairs.
        m_settings = ReadEntry(r, Repeat('I', 7) + Repeat('B', 5) + "BBBISIIISBIIISII" + Repeat('I', 6));
        section(18, 2000, "I" + Repeat('S', 6));
        section(19, 2000, "IS" + Repeat('I', 6));
    } catch (const Damaged&) {
        // Entries read before the failure remain, without the second pass below, so check
        // LastResult before using them.
        m_result = Result::Damaged;
        return 0;
    }
    // Used flags: a non-zero flag becomes the entry's position + 1.
    for (int n : {4, 6, 7, 8, 10, 11, 12, 13, 15, 16, 18, 19})
        for (auto& [key, e] : m_sections[n])
            if (e.numbers[0] != 0) {
                // Entry "6" with any non-zero flag gets 7, while 0 still means unused.
                e.numbers[0] = std::stoi(key) + 1;
                if (n == 13)
                    e.texts[0] = plat::TrimBlanks(e.texts[0]);
            }
    for (int n : {5, 9})
        for (auto& [key, e] : m_sections[n])
            if (!e.texts[0].empty()) {
                // In these two sections the text decides, not the flag. It is tested untrimmed, so
                // a text of blanks alone still gets a position and then becomes empty.
                e.numbers[0] = std::stoi(key) + 1;
                e.texts[0] = plat::TrimBlanks(e.texts[0]);
            }
    // Slots still at 0 get their own place: numbers[3] becomes 1 and numbers[114] becomes 112,
    // while other values are kept.
    for (auto& [key, e] : m_sections[14])
        for (std::size_t k = 0; k < 112; ++k)
            if (e.numbers[3 + k] == 0)
                e.numbers[3 + k] = static_cast<std::int64_t>(k) + 1;
    m_result = Result::Ok;
    return static_cast<int>(m_sections[19].size());
}
