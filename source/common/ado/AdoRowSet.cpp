/*
 * Keeps the result of a query as a grid of small typed cells, with text and binary values appended
 * to one shared arena that the cells point into by offset and length. Load steps a statement and
 * either adopts the rows its client already buffers (`base`) or copies them row by row; Own turns
 * adopted rows into copied ones before anything is changed. Cells keep the kind the engine
 * delivered, and the conversion to the column's declared type happens on reading, through
 * CellToVariant. Column names are looked up without regard to case in a hash table that AddColumn
 * maintains. SaveXml and LoadXml write and read the same cells as a small XML file, and
 * CompareVariants orders values that were read out.
 */
#include "common/ado/AdoRowSet.h"

#include <sys/mman.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>

#include "common/ado/ADOException.h"
#include "common/ado/JetSql.h"
#include "common/ado/ValueText.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

namespace {

std::string ShortestReal(double d)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// Converts an integer to the column's type, but a value that does not fit keeps its number in a
// wider type instead of being cut: 300 for VT_UI1 leaves the switch and comes back as I4, and
// 3000000000 for VT_I4 comes back as I8. Callers must therefore look at the type of the result and
// not assume `vt`.
Variant FromInteger(std::int64_t x, std::uint16_t vt)
{
    switch (vt) {
    case VT_UI1:
        if (x >= 0 && x <= 255) {
            return Variant::UI1(static_cast<std::uint8_t>(x));
        }
        break;
    case VT_I2:
        if (x >= INT16_MIN && x <= INT16_MAX) {
            return Variant::I2(static_cast<std::int16_t>(x));
        }
        break;
    case VT_I8:
        return Variant::I8(x);
    case VT_R4:
        return Variant::R4(static_cast<float>(x));
    case VT_R8:
        return Variant::R8(static_cast<double>(x));
    case VT_CY:
        // Currency is held as the amount times 10000, so the test comes before the multiplication,
        // which could otherwise overflow. Amounts beyond about 922 trillion come back as a double.
        if (x > INT64_MAX / 10000 || x < INT64_MIN / 10000) {
            return Variant::R8(static_cast<double>(x));
        }
        return Variant::Cy(x * 10000);
    case VT_DECIMAL:
        return Variant::Dec(Decimal::FromInt64(x));
    case VT_DATE:
        return Variant::Date(static_cast<double>(x));
    case VT_BOOL:
        return Variant::Bool(x != 0);
    case VT_BSTR: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, x);
        return Variant::Text(std::string(buf, r.ptr));
    }
    default:
        break;
    }
    if (x >= INT32_MIN && x <= INT32_MAX) {
        return Variant::I4(static_cast<std::int32_t>(x));
    }
    return Variant::I8(x);
}

// Converts a real to the column's type and falls back to R8 where the target could not hold it, so
// a fraction in an integer column survives: 3.0 for VT_I4 becomes the integer 3, while 2.5 stays
// 2.5.
Variant FromReal(double d, std::uint16_t vt)
{
    switch (vt) {
    case VT_UI1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
        // The limit lies just below 2^63 (about 9.22e18), so the cast to a 64-bit integer is
        // defined. Infinities and NaN are turned away by the first test.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) {
            return FromInteger(static_cast<std::int64_t>(d), vt);
        }
        return Variant::R8(d);
    case VT_R4:
        return Variant::R4(static_cast<float>(d));
    case VT_CY:
        // 9.2e14 times 10000 is 9.2e18, which still fits the 64-bit result of llround. Within the
        // limit 12.34 becomes 123400.
        if (std::isfinite(d) && std::fabs(d) < 9.2e14) {
            return Variant::Cy(std::llround(d * 10000.0));
        }
        return Variant::R8(d);
    case VT_DECIMAL: {
        Decimal dec;
        if (Decimal::FromDouble(d, dec)) {
            return Variant::Dec(dec);
        }
        return Variant::R8(d);
    }
    case VT_DATE:
        return Variant::Date(d);
    case VT_BOOL:
        return Variant::Bool(d != 0);
    case VT_BSTR:
        return Variant::Text(ShortestReal(d));
    default:
        return Variant::R8(d);
    }
}

// The whole text as a number (an integer or a real as `out` is): blanks around it and a leading '+'
// are allowed.
template <class T> bool ParseWhole(std::string_view s, T& out)
{
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    // from_chars accepts a minus sign but neither a plus sign nor leading blanks, which is why
    // they are taken off by hand.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // Demanding that parsing stopped at the very end refuses "12abc", which from_chars alone would
    // read as 12. A text that is empty or only blanks is refused too.
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Converts text to the column's type by the type's own reading. What cannot be read falls out of
// the switch and is returned as text, so a caller may receive a string for a numeric or date
// column.
Variant FromText(std::string_view s, std::uint16_t vt)
{
    std::int64_t x = 0;
    double d = 0;
    switch (vt) {
    case VT_UI1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
        // The integer reading comes first because it is exact over all 64 bits, where a double is
        // not. The second try takes "3.0", which ends as the integer 3, "2.5", which ends as a
        // double, and numbers too long for 64 bits.
        if (ParseWhole(s, x)) {
            return FromInteger(x, vt);
        }
        if (ParseWhole(s, d)) {
            return FromReal(d, vt);
        }
        break;
    case VT_R4:
    case VT_R8:
    case VT_CY:
        if (ParseWhole(s, d)) {
            return FromReal(d, vt);
        }
        break;
    case VT_DECIMAL: {
        Decimal dec;
        if (Decimal::FromText(std::string(s), dec)) {
            return Variant::Dec(dec);
        }
        break;
    }
    case VT_DATE: {
        // A date text is tried first; a plain number is then taken as an OLE date, a count of
        // days.
        plat::DateTime dt = plat::DateTime::Parse(std::string(s));
        if (dt.IsValid()) {
            return Variant::Date(dt.ToOleDate());
        }
        if (ParseWhole(s, d)) {
            return Variant::Date(d);
        }
        break;
    }
    case VT_BOOL: {
        if (ParseWhole(s, d)) {
            return Variant::Bool(d != 0);
        }
        const std::string u = plat::ToUpperAscii(s);
        if (u == "TRUE" || u == "T" || u == "YES" || u == "ON") {
            return Variant::Bool(true);
        }
        if (u == "FALSE" || u == "F" || u == "NO" || u == "OFF") {
            return Variant::Bool(false);
        }
        break;
    }
    case VT_ARRAY | VT_UI1:
        return Variant::Bytes(std::vector<std::uint8_t>(s.begin(), s.end()));
    default:
        break;
    }
    return Variant::Text(std::string(s)); // a value that does not parse keeps its text
}

// Dates and booleans count as numbers here, which makes CompareVariants order them by value
// against other numbers instead of by their text.
bool IsNumeric(const Variant& v)
{
    switch (v.vt()) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_BOOL:
    case VT_CY:
    case VT_DECIMAL:
        return true;
    default:
        return false;
    }
}

// NextTag ends a tag at the first '>' and an attribute at the next double quote without looking at
// context, so both must be escaped for a saved file to be readable again. Control characters
// become numeric entities, a line feed for instance "&#10;"; bytes from 0x80 up, such as those of
// UTF-8 text, pass unchanged.
std::string XmlEscape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "&#" + std::to_string(static_cast<int>(c)) + ";";
            } else {
                out += c;
            }
        }
    }
    return out;
}

// Undoes XmlEscape and also knows "&apos;". Returns false for an entity without a semicolon, an
// unknown name or a numeric code above 127; `out` then holds the part decoded so far and must not
// be used.
bool XmlUnescape(std::string_view s, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        std::size_t semi = s.find(';', i);
        if (semi == std::string_view::npos) {
            return false;
        }
        std::string_view ent = s.substr(i + 1, semi - i - 1);
        if (ent == "amp") {
            out += '&';
        } else if (ent == "lt") {
            out += '<';
        } else if (ent == "gt") {
            out += '>';
        } else if (ent == "quot") {
            out += '"';
        } else if (ent == "apos") {
            out += '\'';
        } else if (ent.size() > 1 && ent[0] == '#') {
            // Numeric entities are decimal and stand for one ASCII byte. The hexadecimal form
            // "&#x41;" fails, since 'x' is no decimal digit.
            int code = 0;
            auto r = std::from_chars(ent.data() + 1, ent.data() + ent.size(), code);
            if (r.ec != std::errc() || code < 0 || code > 0x7F) {
                return false;
            }
            out += static_cast<char>(code);
        } else {
            return false;
        }
        // Leaves `i` on the semicolon; the loop's own increment then steps past it.
        i = semi;
    }
    return true;
}

// A minimal reader for the rowset files SaveXml writes.
struct XmlTag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    bool closing = false, selfClosing = false;
    // Gives the empty string for a missing attribute, so a caller cannot tell it from one that is
    // present but empty.
    std::string Attr(const std::string& key) const
    {
        for (const auto& a : attrs) {
            if (a.first == key) {
                return a.second;
            }
        }
        return "";
    }
};

// Reads the next tag from `pos` on, moves `pos` behind it and hands back in `before` the raw,
// still escaped text that preceded it. For "5</c>" that is "5" together with a closing tag named
// "c", which is how LoadXml gets at a cell's content. False means either that no complete tag is
// left or that its attributes are malformed.
bool NextTag(const std::string& text, std::size_t& pos, XmlTag& tag, std::string& before)
{
    std::size_t lt = text.find('<', pos);
    if (lt == std::string::npos) {
        return false;
    }
    before.assign(text, pos, lt - pos);
    std::size_t gt = text.find('>', lt);
    if (gt == std::string::npos) {
        return false;
    }
    std::string_view body(text.data() + lt + 1, gt - lt - 1);
    pos = gt + 1;
    tag = XmlTag();
    // Declarations and comments are reported by their first character alone, for the caller to
    // skip; their content is not parsed.
    if (!body.empty() && (body[0] == '?' || body[0] == '!')) {
        tag.name = std::string(1, body[0]);
        return true;
    }
    if (!body.empty() && body[0] == '/') {
        tag.closing = true;
        body.remove_prefix(1);
    }
    if (!body.empty() && body.back() == '/') {
        tag.selfClosing = true;
        body.remove_suffix(1);
    }
    std::size_t i = 0;
    while (i < body.size() && body[i] != ' ') {
        ++i;
    }
    tag.name = std::string(body.substr(0, i));
    while (i < body.size()) {
        while (i < body.size() && body[i] == ' ') {
            ++i;
        }
        if (i >= body.size()) {
            break;
        }
        // Expects name="value" with no blanks around the equals sign, the form SaveXml writes.
        // Here `i` is at the first letter of the name and `eq` at the sign, so the value starts at
        // eq + 2.
        std::size_t eq = body.find('=', i);
        if (eq == std::string_view::npos || eq + 1 >= body.size() || body[eq + 1] != '"') {
            return false;
        }
        std::size_t end = body.find('"', eq + 2);
        if (end == std::string_view::npos) {
            return false;
        }
        std::string value;
        if (!XmlUnescape(body.substr(eq + 2, end - eq - 2), value)) {
            return false;
        }
        tag.attrs.emplace_back(std::string(body.substr(i, eq - i)), value);
        i = end + 1;
    }
    return true;
}

} // namespace

namespace {
// Blocks of 4 MiB and more are mapped directly in steps of 2 MiB, the size of a huge page; smaller
// ones come from malloc.
constexpr std::size_t kMappedFrom = std::size_t(4) << 20;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Rounds up to whole huge pages: 5 MiB becomes 6 MiB. Allocation and release both go through this
// function, so the length unmapped equals the length mapped.
std::size_t MappedSize(std::size_t bytes)
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}
} // namespace

// Returns memory for row storage or throws std::bad_alloc. The byte count alone decides where the
// memory comes from, and AdoFreeRows repeats that decision, so the block must be released with the
// same count.
void* AdoAllocateRows(std::size_t bytes)
{
    if (bytes >= kMappedFrom) {
        void* p =
            ::mmap(nullptr, MappedSize(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            ::madvise(p, MappedSize(bytes), MADV_HUGEPAGE); // a hint: without it, plain pages
            return p;
        }
        // There is no falling back to malloc here: AdoFreeRows would see the large count and call
        // munmap on a heap block.
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like a failure, so one byte is asked for
    // instead.
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

void AdoFreeRows(void* p, std::size_t bytes) noexcept
{
    if (!p) {
        return;
    }
    if (bytes >= kMappedFrom) {
        ::munmap(p, MappedSize(bytes));
    } else {
        std::free(p);
    }
}

// Letters are lowered before they are mixed in because names that AdoNameEq calls equal must get
// the same hash; otherwise Find would start probing at another slot and miss them.
std::size_t AdoNameHash::operator()(std::string_view s) const noexcept
{
    std::size_t h = 1469598103934665603ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(plat::ToLowerAscii(c));
        h *= 1099511628211ull;
    }
    return h;
}

bool AdoNameEq::operator()(std::string_view a, std::string_view b) const noexcept
{
    return plat::EqualsNoCase(a, b);
}

// Returns the index of the column, or -1. Probing starts at the hash's slot and moves on by one,
// wrapping at the end, until the name or an empty slot (index below 0) turns up. The mask needs a
// table size that is a power of two, and the loop ends because AddColumn leaves at least half the
// slots empty.
int AdoRowSet::Find(std::string_view name) const
{
    if (nameSlots.empty()) {
        return -1;
    }
    const std::size_t h = AdoNameHash()(name);
    const std::size_t mask = nameSlots.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const auto& slot = nameSlots[i];
        if (slot.second < 0) {
            return -1;
        }
        // Comparing the stored hashes first spares most of the text comparisons.
        if (slot.first == h && AdoNameEq()(columns[static_cast<std::size_t>(slot.second)].name, name)) {
            return slot.second;
        }
    }
}

// For callers that read fields in column order: `hint` is the column expected next, and a right
// guess costs one comparison instead of a hash and a probe. After a hit it points behind the
// column found; after a miss it stays as it was.
int AdoRowSet::Find(std::string_view name, std::size_t& hint) const
{
    // With repeated names the guess could land on a later column of the same name, while the
    // lookup by name gives the first. The shortcut is therefore off as soon as two names are
    // equal.
    if (!sameNames && hint < columns.size() && AdoNameEq()(columns[hint].name, name)) {
        return static_cast<int>(hint++);
    }
    const int col = Find(name);
    if (col >= 0) {
        hint = static_cast<std::size_t>(col) + 1;
    }
    return col;
}

// Appends a column and enters its name in the lookup table. A column whose name is already known
// is still stored and reachable by index, but gets no slot.
void AdoRowSet::AddColumn(AdoColumn c)
{
    const int index = static_cast<int>(columns.size());
    const bool known = Find(c.name) >= 0; // the first of two equal names wins
    columns.push_back(std::move(c));
    if (known) {
        sameNames = true;
        return;
    }
    // Keep the table at most half full.
    if ((columns.size() * 2) > nameSlots.size()) {
        // Growing goes to at least four slots per column, so rebuilds stay rare. The first column
        // creates 16 slots, which last for eight columns; the ninth makes 18 > 16 true and the
        // size goes to 64.
        std::size_t size = 16;
        while (size < columns.size() * 4) {
            size *= 2;
        }
        nameSlots.assign(size, {0, -1});
        for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
            const std::string& n = columns[static_cast<std::size_t>(i)].name;
            // The table is being refilled in column order, so a name already found belongs to an
            // earlier column, which keeps the slot.
            if (Find(n) >= 0) {
                continue;
            }
            const std::size_t h = AdoNameHash()(n);
            std::size_t j = h & (size - 1);
            while (nameSlots[j].second >= 0) {
                j = (j + 1) & (size - 1);
            }
            nameSlots[j] = {h, i};
        }
        // The rebuild has entered the new column as well, so the insertion below must not run
        // again.
        return;
    }
    // The name is read from the stored column because `c` has been moved from.
    const std::size_t h = AdoNameHash()(columns.back().name);
    std::size_t j = h & (nameSlots.size() - 1);
    while (nameSlots[j].second >= 0) {
        j = (j + 1) & (nameSlots.size() - 1);
    }
    nameSlots[j] = {h, index};
}

// Appends the bytes to the arena and returns where they start. Cells keep this offset and not a
// pointer, because the arena may move when it grows. With no bytes the offset is just the current
// end.
std::uint64_t AdoRowSet::Store(const void* data, std::size_t len)
{
    std::uint64_t off = arena.size();
    if (len) {
        arena.insert(arena.end(), static_cast<const char*>(data), static_cast<const char*>(data) + len);
    }
    return off;
}

// Copies adopted rows into cells of this object and drops the source. The methods that write to
// cells call it first, since rows in the client's memory cannot be changed; when nothing is
// adopted it returns at once. The flags in `deleted` stay valid because row numbers do not change.
void AdoRowSet::Own()
{
    if (!base) {
        return;
    }
    // The local pointer keeps the client's rows alive until the loop has copied out the bytes that
    // external cells refer to.
    const std::shared_ptr<const AdoRowSource> source = std::move(base);
    base.reset();
    const std::size_t n = columns.size();
    cells.assign(rowCount * n, AdoCell());
    idCells.assign(rowCount * idCount, AdoCell());
    for (std::size_t r = 0; r < rowCount; ++r) {
        for (std::size_t c = 0; c < n + idCount; ++c) {
            // The source numbers its columns straight through, visible ones first and then the
            // hidden ones. With 3 visible columns and 1 hidden one, source column 3 goes to
            // idCells[r].
            AdoCell cell = source->Cell(r, c);
            if (cell.external) {
                const std::string_view bytes = Bytes(cell);
                cell.off = Store(bytes.data(), bytes.size());
                cell.external = 0;
            }
            (c < n ? cells[r * n + c] : idCells[r * idCount + (c - n)]) = cell;
        }
    }
}

// Adds one row at the end for LoadRow or SetCell to fill. Both cell arrays, `deleted` and
// `rowCount` must grow together, since a cell's place is computed as row times width plus column.
void AdoRowSet::AddRow()
{
    Own();
    cells.resize(cells.size() + columns.size());
    idCells.resize(idCells.size() + idCount);
    deleted.push_back(0);
    ++rowCount;
}

// Fills the row set from a statement whose last `hidden` columns identify the row and are not
// shown. LoadColumns clears the columns but not the rows, so this is meant for a row set that has
// no rows yet. A result without rows still gets its columns.
void AdoRowSet::Load(AdoStatement& stmt, std::size_t hidden)
{
    // The statement runs first: some engines tell its columns only then.
    bool row = stmt.Step();
    LoadColumns(stmt, hidden);
    if (row) {
        // Rows the engine's client keeps are read where they are.
        if (std::shared_ptr<const AdoRowSource> source = stmt.TakeRows()) {
            // Nothing is copied in this case: the cells are read through `base` until the first
            // change calls Own.
            base = std::move(source);
            rowCount = base->Rows();
            deleted.assign(rowCount, 0);
            return;
        }
    }
    // The hint serves only to reserve memory. The loop below goes by what Step returns, so a wrong
    // or missing estimate does not change the result.
    const long long expected = stmt.RowCountHint();
    if (expected > 0) {
        const auto rows = static_cast<std::size_t>(expected);
        cells.reserve(cells.size() + rows * columns.size());
        idCells.reserve(idCells.size() + rows * idCount);
        deleted.reserve(deleted.size() + rows);
    }
    bool first = true;
    while (row) {
        AddRow();
        const std::size_t before = arena.size();
        LoadRow(stmt, rowCount - 1);
        // If the first row took 40 bytes of the arena and 1000 rows are expected, 50000 more bytes
        // are reserved; the added quarter allows for longer texts further on.
        if (first && expected > 1) {
            // Room for texts like the first row's in every row, so the arena is not copied as it grows.
            arena.reserve(arena.size() +
                          (arena.size() - before) * static_cast<std::size_t>(expected) * 5 / 4);
        }
        first = false;
        row = stmt.Step();
    }
}

// Describes the visible columns only; the hidden ones at the end are merely counted in `idCount`,
// so a lookup by name cannot find them. The lookup table is emptied along with the columns because
// its slots hold indexes into them.
void AdoRowSet::LoadColumns(const AdoStatement& stmt, std::size_t hidden)
{
    const int n = stmt.ColumnCount() - static_cast<int>(hidden);
    columns.clear();
    nameSlots.clear();
    sameNames = false;
    idCount = hidden;
    for (int i = 0; i < n; ++i) {
        AdoColumn c = stmt.Column(i);
        c.vt = VarTypeFromDeclType(c.declType);
        AddColumn(std::move(c));
    }
}

namespace {

// Copies one value in the kind the engine reports for it, which may differ from the column's
// declared type; no conversion takes place here. Text and blob bytes go to the arena, and a kind
// not listed is stored as null.
void ReadCell(const AdoStatement& stmt, int col, AdoCell& c, std::vector<char, AdoRowAllocator<char>>& arena)
{
    c.external = 0;
    auto store = [&](std::string_view bytes) {
        c.len = static_cast<std::uint32_t>(bytes.size());
        c.off = arena.size();
        arena.insert(arena.end(), bytes.begin(), bytes.end());
    };
    switch (stmt.Kind(col)) {
    case AdoKind::Integer:
        c.type = AdoCell::Integer;
        c.i = stmt.Int64(col);
        c.len = 0;
        break;
    case AdoKind::Real:
        c.type = AdoCell::Real;
        c.d = stmt.Double(col);
        c.len = 0;
        break;
    case AdoKind::Text:
        c.type = AdoCell::Text;
        store(stmt.Text(col));
        break;
    case AdoKind::Blob:
        c.type = AdoCell::Blob;
        store(stmt.Blob(col));
        break;
    default:
        c.type = AdoCell::Null;
        c.len = 0;
        c.i = 0;
        break;
    }
}

} // namespace

// Overwrites a row that AddRow has already made with the statement's current row. The visible
// columns come first in the statement and the hidden ones follow from index n.
void AdoRowSet::LoadRow(const AdoStatement& stmt, std::size_t row)
{
    // This has to come before the pointers into `cells` and `idCells` are taken, as it reassigns
    // both arrays. Afterwards only the arena grows, so the pointers stay valid.
    Own();
    const std::size_t n = columns.size();
    AdoCell* out = cells.data() + row * n;
    for (std::size_t i = 0; i < n; ++i) {
        ReadCell(stmt, static_cast<int>(i), out[i], arena);
    }
    AdoCell* ids = idCells.data() + row * idCount;
    for (std::size_t k = 0; k < idCount; ++k) {
        ReadCell(stmt, static_cast<int>(n + k), ids[k], arena);
    }
}

// Stores a value in the cell kind that suits it, regardless of the column's type, which is applied
// when the cell is read. Replaced text is not removed from the arena: the new bytes are appended
// and the old ones stay behind unused.
void AdoRowSet::SetCell(std::size_t row, std::size_t col, const Variant& v)
{
    Own();
    AdoCell& c = cells[row * columns.size() + col];
    c = AdoCell();
    switch (v.vt()) {
    case VT_EMPTY:
    case VT_NULL:
        c.type = AdoCell::Null;
        break;
    case VT_BOOL:
        c.type = AdoCell::Integer;
        c.i = v.boolVal() ? 1 : 0;
        break;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_UI8:
        c.type = AdoCell::Integer;
        c.i = v.llVal();
        break;
    case VT_R4:
    case VT_R8:
        c.type = AdoCell::Real;
        c.d = v.dblVal();
        break;
    case VT_CY:
        c.type = AdoCell::Real;
        // The currency number is scaled back to its amount, 123400 to 12.34; reading through a
        // currency column multiplies and rounds it again.
        c.d = static_cast<double>(v.cyVal()) / 10000.0;
        break;
    case VT_DECIMAL: {
        // Kept as text because a double could not hold all the digits of a decimal.
        std::string t = v.decVal().ToText();
        c.type = AdoCell::Text;
        c.len = static_cast<std::uint32_t>(t.size());
        c.off = Store(t.data(), t.size());
        break;
    }
    case VT_DATE: {
        // Dates are stored as formatted text, which FromText parses again when the column is a
        // date.
        std::string t = plat::DateTime::FromOleDate(v.date()).Format();
        c.type = AdoCell::Text;
        c.len = static_cast<std::uint32_t>(t.size());
        c.off = Store(t.data(), t.size());
        break;
    }
    case VT_BSTR:
        c.type = AdoCell::Text;
        c.len = static_cast<std::uint32_t>(v.bstrVal().size());
        c.off = Store(v.bstrVal().data(), v.bstrVal().size());
        break;
    default:
        c.type = AdoCell::Blob;
        c.len = static_cast<std::uint32_t>(v.bytes().size());
        c.off = Store(v.bytes().data(), v.bytes().size());
        break;
    }
}

// Values are matched to columns by position. Columns beyond the end of `values` become null, and
// surplus values are ignored.
void AdoRowSet::AppendRow(const std::vector<Variant>& values)
{
    AddRow();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        SetCell(rowCount - 1, i, i < values.size() ? values[i] : Variant::Null());
    }
}

// Turns a stored cell into a value of the column's type. `bytes` matters only for text and blob
// cells; other kinds carry their value in the cell. A null cell gives Null whatever the type, and
// an unknown column type (VT_EMPTY) leaves text as it is.
Variant CellToVariant(const AdoCell& c, std::uint16_t vt, std::string_view bytes)
{
    switch (c.type) {
    case AdoCell::Integer:
        return FromInteger(c.i, vt);
    case AdoCell::Real:
        return FromReal(c.d, vt);
    case AdoCell::Text:
        if (vt == VT_BSTR || vt == VT_EMPTY) {
            return Variant::Text(std::string(bytes));
        }
        return FromText(bytes, vt);
    case AdoCell::Blob:
        if (vt == VT_BSTR) {
            return Variant::Text(std::string(bytes));
        }
        if (vt == VT_DECIMAL) {
            // A decimal with more digits than a double holds is kept as the bytes of its text.
            Decimal dec;
            if (Decimal::FromText(std::string(bytes), dec)) {
                return Variant::Dec(dec);
            }
        }
        return Variant::Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    default:
        return Variant::Null();
    }
}

Variant AdoRowSet::Value(std::size_t row, std::size_t col) const
{
    const AdoCell& c = Cell(row, col);
    return CellToVariant(c, columns[col].vt,
                         (c.type == AdoCell::Text || c.type == AdoCell::Blob) ? Bytes(c) : "");
}

// Writes the cell as text and avoids building a Variant in the common cases. Null gives an empty
// text and true, so a caller that must tell null from an empty string has to ask in another way.
// `dateFormat` plays a part only in the general conversion at the end.
bool AdoRowSet::Text(std::size_t row, std::size_t col, std::string& out, const std::string& dateFormat) const
{
    const std::uint16_t vt = columns[col].vt;
    std::string_view text;
    bool wholeNumber = false;
    // The source's own text is used only where it equals the converted text. A whole number in a
    // boolean, currency or date column is left to the general conversion, because its text there
    // need not be the bare digits.
    if (base && base->TextCell(row, col, text, wholeNumber) &&
        (wholeNumber
             ? (vt == VT_I4 || vt == VT_EMPTY || vt == VT_I8 || vt == VT_I2 || vt == VT_UI1 || vt == VT_BSTR)
             : (vt == VT_BSTR || vt == VT_EMPTY))) {
        out.assign(text); // as the conversions below would write it
        return true;
    }
    const AdoCell& c = Cell(row, col);
    if (c.type == AdoCell::Null) {
        out.clear();
        return true;
    }
    if (c.type == AdoCell::Text && (vt == VT_BSTR || vt == VT_EMPTY)) {
        out.assign(Bytes(c));
        return true;
    }
    // The same digits come out even if the number is too big for the column's type, since
    // FromInteger widens it without changing its value.
    if (c.type == AdoCell::Integer &&
        (vt == VT_I4 || vt == VT_EMPTY || vt == VT_I8 || vt == VT_I2 || vt == VT_UI1 || vt == VT_BSTR)) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, c.i);
        out.assign(buf, r.ptr);
        return true;
    }
    return AdoConvert::ToText(Value(row, col), out, dateFormat);
}

// Text and blob cells report their stored length in bytes, whatever the column's type, and null
// reports 0. Integer and real cells report a fixed size that follows from the declared type and
// not from the value.
std::size_t AdoRowSet::ActualSize(std::size_t row, std::size_t col) const
{
    const AdoCell& c = Cell(row, col);
    switch (c.type) {
    case AdoCell::Text:
    case AdoCell::Blob:
        return c.len;
    case AdoCell::Null:
        return 0;
    default:
        break;
    }
    switch (columns[col].vt) {
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_R4:
        return 4;
    case VT_DECIMAL:
        return 19;
    default:
        return 8;
    }
}

// Writes the columns first and then one element per row that is not deleted; hidden identity cells
// are left out. Each value carries its stored kind: i integer, r real, s text, b bytes in
// hexadecimal, n null. Returns false with `error` set when the file cannot be created or written.
bool AdoRowSet::SaveXml(const std::string& path, std::string& error) const
{
    std::ostringstream os;
    os << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rowset>\n";
    for (const AdoColumn& c : columns) {
        os << "<column name=\"" << XmlEscape(c.name) << "\" type=\"" << XmlEscape(c.declType) << "\" table=\""
           << XmlEscape(c.table) << "\" origin=\"" << XmlEscape(c.origin) << "\"/>\n";
    }
    static const char hex[] = "0123456789abcdef";
    for (std::size_t r = 0; r < rowCount; ++r) {
        if (deleted[r]) {
            continue;
        }
        os << "<row>";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const AdoCell& c = Cell(r, i);
            switch (c.type) {
            case AdoCell::Integer:
                os << "<c t=\"i\">" << c.i << "</c>";
                break;
            case AdoCell::Real:
                os << "<c t=\"r\">" << ShortestReal(c.d) << "</c>";
                break;
            case AdoCell::Text:
                os << "<c t=\"s\">" << XmlEscape(Bytes(c)) << "</c>";
                break;
            case AdoCell::Blob: {
                os << "<c t=\"b\">";
                for (unsigned char b : Bytes(c)) {
                    // High half first: the byte 0xAF is written as "af".
                    os << hex[b >> 4] << hex[b & 15];
                }
                os << "</c>";
                break;
            }
            default:
                os << "<c t=\"n\"/>";
            }
        }
        os << "</row>\n";
    }
    os << "</rowset>\n";
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        error = "Cannot create the file " + path + ".";
        return false;
    }
    const std::string text = os.str();
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes what is still buffered, so testing the stream only afterwards also catches a
    // write that fails at the last moment, such as on a full disk.
    f.close();
    if (!f) {
        error = "Cannot write the file " + path + ".";
        return false;
    }
    return true;
}

// Reads a file in the form SaveXml writes, tag by tag, with flags for being inside the rowset and
// inside a row. Everything goes into a local row set that is moved to `out` only at the end, so a
// failed load leaves the caller's rows as they were and explains itself in `error`.
bool AdoRowSet::LoadXml(const std::string& path, AdoRowSet& out, std::string& error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "Cannot open the file " + path + ".";
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    AdoRowSet rs;
    std::size_t pos = 0;
    XmlTag tag;
    std::string before, value;
    bool inRowset = false, inRow = false, done = false;
    std::vector<Variant> row;
    // Kept from the opening tag, because the value is converted at the closing tag, which has no
    // attributes.
    std::string cellType;
    auto bad = [&](const char* what) {
        error = std::string("The file is not a saved recordset: ") + what + ".";
        return false;
    };
    while (!done && NextTag(text, pos, tag, before)) {
        if (tag.name == "?" || tag.name == "!") {
            continue;
        }
        if (tag.name == "rowset") {
            if (tag.closing) {
                done = true;
            }
            inRowset = !tag.closing;
        } else if (!inRowset) {
            return bad("no rowset element");
        } else if (tag.name == "column" && !inRow) {
            // The width of a row is fixed by the number of columns when it is added; a later
            // column would shift the place of the cells already stored.
            if (rs.rowCount > 0) {
                return bad("column after rows");
            }
            AdoColumn c;
            c.name = tag.Attr("name");
            c.declType = tag.Attr("type");
            c.table = tag.Attr("table");
            c.origin = tag.Attr("origin");
            c.vt = VarTypeFromDeclType(c.declType);
            rs.AddColumn(std::move(c));
        } else if (tag.name == "row") {
            if (!tag.closing) {
                inRow = true;
                row.clear();
            } else {
                // The values are collected first and counted here, so a row that is too short or
                // too long is refused before anything is added for it.
                if (!inRow || row.size() != rs.columns.size()) {
                    return bad("row with a wrong number of values");
                }
                rs.AddRow();
                for (std::size_t i = 0; i < row.size(); ++i) {
                    rs.SetCell(rs.rowCount - 1, i, row[i]);
                }
                inRow = false;
            }
        } else if (tag.name == "c" && inRow) {
            if (!tag.closing) {
                cellType = tag.Attr("t");
                // Only null may be written without content. An empty text is saved as an opening
                // and a closing tag, which keeps it distinct from null.
                if (tag.selfClosing) {
                    if (cellType != "n") {
                        return bad("empty value");
                    }
                    row.push_back(Variant::Null());
                }
                continue;
            }
            if (!XmlUnescape(before, value)) {
                return bad("bad entity");
            }
            // The values are made in the type that SetCell stores back as the same kind of cell,
            // so an integer returns as an integer cell; the column's own type is applied later, on
            // reading.
            if (cellType == "i") {
                std::int64_t x = 0;
                if (!ParseWhole(value, x)) {
                    return bad("bad integer");
                }
                row.push_back(Variant::I8(x));
            } else if (cellType == "r") {
                double d = 0;
                if (!ParseWhole(value, d)) {
                    return bad("bad number");
                }
                row.push_back(Variant::R8(d));
            } else if (cellType == "s") {
                row.push_back(Variant::Text(value));
            } else if (cellType == "b") {
                if (value.size() % 2) {
                    return bad("bad bytes");
                }
                std::vector<std::uint8_t> bytes;
                for (std::size_t i = 0; i < value.size(); i += 2) {
                    unsigned v = 0;
                    auto r = std::from_chars(value.data() + i, value.data() + i + 2, v, 16);
                    // The check of the end position refuses a pair such as "4g", of which
                    // from_chars would read just the 4.
                    if (r.ec != std::errc() || r.ptr != value.data() + i + 2) {
                        return bad("bad bytes");
                    }
                    bytes.push_back(static_cast<std::uint8_t>(v));
                }
                row.push_back(Variant::Bytes(std::move(bytes)));
            } else {
                return bad("unknown value type");
            }
        } else {
            return bad("unexpected element");
        }
    }
    // NextTag also returns false on a malformed tag, so a damaged file ends here as well as one
    // cut off before the closing rowset tag.
    if (!done) {
        return bad("incomplete");
    }
    out = std::move(rs);
    return true;
}

// Returns a negative, zero or positive number for sorting. Null and empty values are equal to each
// other and come before everything else.
int CompareVariants(const Variant& a, const Variant& b)
{
    const bool an = a.IsNull() || a.IsEmpty();
    const bool bn = b.IsNull() || b.IsEmpty();
    if (an || bn) {
        return an == bn ? 0 : (an ? -1 : 1);
    }
    double x = 0, y = 0;
    if (IsNumeric(a) && IsNumeric(b)) {
        AdoConvert::ToDouble(a, x);
        AdoConvert::ToDouble(b, y);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.vt() == VT_BSTR && b.vt() == VT_BSTR) {
        return plat::CompareNoCase(a.bstrVal(), b.bstrVal());
    }
    if ((IsNumeric(a) && b.vt() == VT_BSTR && AdoConvert::ToDouble(b, y) && AdoConvert::ToDouble(a, x)) ||
        (IsNumeric(b) && a.vt() == VT_BSTR && AdoConvert::ToDouble(a, x) && AdoConvert::ToDouble(b, y))) {
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    std::string s, t;
    // A value that has no text form, such as binary data, is compared by its raw bytes taken as
    // text.
    if (!AdoConvert::ToText(a, s)) {
        s.assign(a.bytes().begin(), a.bytes().end());
    }
    if (!AdoConvert::ToText(b, t)) {
        t.assign(b.bytes().begin(), b.bytes().end());
    }
    return plat::CompareNoCase(s, t);
}
