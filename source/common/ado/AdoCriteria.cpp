/*
 * Turns filter, find and sort texts into something that can be applied to rows by number. A Lexer
 * walks the text, and the recursive Parser builds a tree of nodes whose column names are already
 * resolved to indexes, so syntax errors and unknown columns surface while the criteria is
 * constructed and not while rows are tested. Match then walks the finished tree with Eval for one
 * row, reading values from the row set the criteria was built on. That row set is held by
 * reference, so it has to outlive the criteria and keep its column order.
 */
#include "common/ado/AdoCriteria.h"

#include <cctype>
#include <charconv>

#include "common/ado/ADOException.h"
#include "common/ado/AdoRowSet.h"
#include "common/ado/JetSql.h"
#include "common/ado/ValueText.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

// A comparison, or AND / OR over any number of parts: chains of AND and OR are one level deep,
// so only parentheses make the tree deeper (and they are bounded).
struct AdoCriteria::Node {
    enum Kind { And, Or, Compare } kind = Compare;
    std::vector<std::unique_ptr<Node>> parts;
    // Column index in the row set for a Compare node; And and Or nodes leave it at -1 and use
    // parts instead.
    int column = -1;
    std::string op; // "=", "<>", "<", ">", "<=", ">=", "LIKE", "ISNULL", "NOTNULL"
    // Not read for ISNULL and NOTNULL, where the operator alone decides.
    Variant value;
};

namespace {

// Parentheses nest at most this deep; sort texts name at most this many keys.
constexpr int kMaxDepth = 100;
constexpr std::size_t kMaxSortKeys = 255;

// Being noreturn lets functions such as Op and Value end in a call to it without a return
// statement.
[[noreturn]] void Fail(const std::string& what)
{
    throw CADOException(
        AdoCode::ArgumentsWrong, "ADODB.Recordset",
        "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
        "another: " +
            what);
}

// Reads the text from left to right with a single position. The reading methods skip blanks first,
// so spacing between tokens does not matter. The text is kept by reference and must outlive the
// lexer.
class Lexer {
public:
    explicit Lexer(const std::string& t) : m_t(t) {}
    void Skip()
    {
        while (m_i < m_t.size() && std::isspace(static_cast<unsigned char>(m_t[m_i]))) {
            ++m_i;
        }
    }
    bool AtEnd()
    {
        Skip();
        return m_i >= m_t.size();
    }
    void Take(char c)
    {
        Skip();
        if (m_i < m_t.size() && m_t[m_i] == c) {
            ++m_i;
        }
    }
    char Peek()
    {
        Skip();
        return m_i < m_t.size() ? m_t[m_i] : '\0';
    }
    // A word (identifier or keyword), or a bracketed name.
    std::string Name()
    {
        Skip();
        if (m_i < m_t.size() && m_t[m_i] == '[') {
            std::size_t e = m_t.find(']', m_i);
            if (e == std::string::npos) {
                Fail("unterminated column name");
            }
            std::string n = m_t.substr(m_i + 1, e - m_i - 1);
            m_i = e + 1;
            return n;
        }
        std::size_t b = m_i;
        // Bytes from 0x80 up count as letters, so UTF-8 column names work without brackets. A name
        // with a blank or a dot in it needs them. When no such character stands here the result is
        // empty, which callers report as a missing name.
        while (m_i < m_t.size() && (std::isalnum(static_cast<unsigned char>(m_t[m_i])) || m_t[m_i] == '_' ||
                                    (static_cast<unsigned char>(m_t[m_i]) & 0x80))) {
            ++m_i;
        }
        return m_t.substr(b, m_i - b);
    }
    // Peeks whether the next word is `kw` (without regard to case) and takes it when so.
    bool Keyword(const char* kw)
    {
        Skip();
        std::size_t save = m_i;
        std::string w = plat::ToUpperAscii(Name());
        if (w == kw) {
            return true;
        }
        m_i = save;
        return false;
    }
    std::string Op()
    {
        Skip();
        // The two-character operators come first: with "<" tried before "<=", the text "<= 5"
        // would give "<" and leave "= 5" to be read as the value.
        static const char* ops[] = {"<>", "<=", ">=", "=", "<", ">"};
        for (const char* o : ops) {
            if (m_t.compare(m_i, std::char_traits<char>::length(o), o) == 0) {
                m_i += std::char_traits<char>::length(o);
                return o;
            }
        }
        if (Keyword("LIKE")) {
            return "LIKE";
        }
        if (Keyword("IS")) {
            if (Keyword("NOT")) {
                if (!Keyword("NULL")) {
                    Fail("IS NOT must be followed by NULL");
                }
                return "NOTNULL";
            }
            if (!Keyword("NULL")) {
                Fail("IS must be followed by NULL");
            }
            return "ISNULL";
        }
        Fail("comparison operator expected");
    }
    Variant Value()
    {
        Skip();
        if (m_i >= m_t.size()) {
            Fail("value expected");
        }
        char c = m_t[m_i];
        if (c == '\'' || c == '"') {
            std::string v;
            ++m_i;
            while (true) {
                if (m_i >= m_t.size()) {
                    Fail("unterminated text");
                }
                // A doubled quote stands for one quote in the text and a single one ends it:
                // 'O''Brien' gives O'Brien. The other kind of quote needs no doubling.
                if (m_t[m_i] == c) {
                    if (m_i + 1 < m_t.size() && m_t[m_i + 1] == c) {
                        v += c;
                        m_i += 2;
                        continue;
                    }
                    ++m_i;
                    break;
                }
                v += m_t[m_i++];
            }
            return Variant::Text(v);
        }
        if (c == '#') {
            std::size_t e = m_t.find('#', m_i + 1);
            std::string iso;
            if (e == std::string::npos || !ParseJetDate(m_t.substr(m_i + 1, e - m_i - 1), iso)) {
                Fail("bad date");
            }
            m_i = e + 1;
            return Variant::Date(plat::DateTime::Parse(iso).ToOleDate());
        }
        if (Keyword("NULL")) {
            return Variant::Null();
        }
        std::size_t b = m_i;
        if (m_t[m_i] == '-' || m_t[m_i] == '+') {
            ++m_i;
        }
        while (m_i < m_t.size() && (std::isdigit(static_cast<unsigned char>(m_t[m_i])) || m_t[m_i] == '.' ||
                                    m_t[m_i] == 'e' || m_t[m_i] == 'E')) {
            ++m_i;
        }
        std::string num = m_t.substr(b, m_i - b);
        double d = 0;
        // from_chars does not accept a leading plus, so it is stepped over here. The end pointer
        // is compared as well, so a number that parses in part, such as "1.2.3", is refused.
        const char* p = num.c_str() + (num[0] == '+' ? 1 : 0);
        auto r = std::from_chars(p, num.c_str() + num.size(), d);
        if (num.empty() || r.ec != std::errc() || r.ptr != num.c_str() + num.size()) {
            Fail("bad value '" + num + "'");
        }
        return Variant::R8(d);
    }

private:
    const std::string& m_t;
    std::size_t m_i = 0;
};

using NodePtr = std::unique_ptr<AdoCriteria::Node>;

// Reads one comparison and settles its NULL forms here, so that Eval never compares with a NULL
// literal: "= NULL" becomes ISNULL, "<> NULL" becomes NOTNULL, and NULL after another operator is
// an error.
NodePtr ParseCompare(Lexer& lx, const AdoRowSet& rows)
{
    std::string name = lx.Name();
    if (name.empty()) {
        Fail("column name expected");
    }
    int col = rows.Find(name);
    if (col < 0) {
        throw CADOException(AdoCode::ItemNotFound, "ADODB.Recordset",
                            "Item cannot be found in the collection: no column '" + name + "'.");
    }
    auto n = std::make_unique<AdoCriteria::Node>();
    n->column = col;
    n->op = lx.Op();
    if (n->op != "ISNULL" && n->op != "NOTNULL") {
        n->value = lx.Value();
        if (n->value.IsNull()) {
            if (n->op == "=") {
                n->op = "ISNULL";
            } else if (n->op == "<>") {
                n->op = "NOTNULL";
            } else {
                Fail("NULL compares only with = or <>");
            }
        } else if (n->op == "LIKE" && n->value.vt() != VT_BSTR) {
            Fail("LIKE takes a text");
        }
    }
    return n;
}

class Parser {
public:
    Parser(const std::string& text, const AdoRowSet& rows) : m_text(text), m_lx(m_text), m_rows(rows) {}
    NodePtr Or() { return Chain(AdoCriteria::Node::Or, "OR"); }
    NodePtr And() { return Chain(AdoCriteria::Node::And, "AND"); }
    NodePtr Factor()
    {
        if (m_lx.Peek() == '(') {
            // Counts the parentheses open at this point, not those in the whole text. Or, And and
            // Factor call one another once per level, so this limit also bounds the recursion of
            // Eval and of the node destructors.
            if (++m_depth > kMaxDepth) {
                Fail("the criteria nest parentheses more than " + std::to_string(kMaxDepth) + " deep");
            }
            m_lx.Take('(');
            NodePtr inner = Or();
            if (m_lx.Peek() != ')') {
                Fail("')' expected");
            }
            m_lx.Take(')');
            --m_depth;
            return inner;
        }
        return ParseCompare(m_lx, m_rows);
    }
    Lexer& Lex() { return m_lx; }

private:
    // Parts joined by `keyword` (OR parts are AND chains, AND parts are factors), as one node.
    NodePtr Chain(AdoCriteria::Node::Kind kind, const char* keyword)
    {
        // AND binds tighter because an OR chain takes its parts from And. "a=1 OR b=2 AND c=3"
        // gives an Or node with two parts: the comparison of a, and an And node holding b and c. A
        // chain with a single part returns that part itself, so no node has just one part.
        NodePtr first = kind == AdoCriteria::Node::Or ? And() : Factor();
        if (!m_lx.Keyword(keyword)) {
            return first;
        }
        auto n = std::make_unique<AdoCriteria::Node>();
        n->kind = kind;
        n->parts.push_back(std::move(first));
        do {
            n->parts.push_back(kind == AdoCriteria::Node::Or ? And() : Factor());
        } while (m_lx.Keyword(keyword));
        return n;
    }

    // Must stay declared before m_lx: members are initialised in declaration order, and the lexer
    // keeps a reference to this copy.
    std::string m_text;
    Lexer m_lx;
    const AdoRowSet& m_rows;
    int m_depth = 0;
};

} // namespace

AdoCriteria::AdoCriteria(const std::string& text, const AdoRowSet& rows, bool single) : m_rows(rows)
{
    Parser p(text, rows);
    if (single) {
        m_root = ParseCompare(p.Lex(), rows);
    } else {
        m_root = p.Or();
    }
    // Without this check a text such as "a = 1 b = 2" would be accepted with its second half
    // ignored. It also rejects an AND after the one comparison that Find allows.
    if (!p.Lex().AtEnd()) {
        Fail(single ? "one comparison expected" : "unexpected text after the criteria");
    }
}

// Defined here because the unique_ptr needs the complete Node type to delete it, and the header
// only declares it.
AdoCriteria::~AdoCriteria() = default;

namespace {

// Tests one row against a subtree. And stops at the first part that fails and Or at the first that
// holds, so later parts may not be evaluated.
bool Eval(const AdoCriteria::Node& n, const AdoRowSet& rows, std::size_t row)
{
    switch (n.kind) {
    case AdoCriteria::Node::And:
        for (const auto& part : n.parts) {
            if (!Eval(*part, rows, row)) {
                return false;
            }
        }
        return true;
    case AdoCriteria::Node::Or:
        for (const auto& part : n.parts) {
            if (Eval(*part, rows, row)) {
                return true;
            }
        }
        return false;
    default:
        break;
    }
    const Variant v = rows.Value(row, static_cast<std::size_t>(n.column));
    const bool isNull = v.IsNull() || v.IsEmpty();
    if (n.op == "ISNULL") {
        return isNull;
    }
    if (n.op == "NOTNULL") {
        return !isNull;
    }
    // A missing value fails all remaining comparisons, "<>" included: a NULL column does not match
    // "a <> 5".
    if (isNull) {
        return false;
    }
    if (n.op == "LIKE") {
        std::string text;
        if (!AdoConvert::ToText(v, text)) {
            text.assign(v.bytes().begin(), v.bytes().end());
        }
        return AdoLike(text, n.value.bstrVal());
    }
    // A copy, because the node's literal is shared by the rows tested and the conversion below
    // depends on the column's value in this row.
    Variant lit = n.value;
    if (lit.vt() == VT_BSTR && v.vt() == VT_DATE) {
        // A date column compared with a text: compare as dates when the text is one.
        plat::DateTime dt = plat::DateTime::Parse(lit.bstrVal());
        if (dt.IsValid()) {
            lit = Variant::Date(dt.ToOleDate());
        }
    }
    const int c = CompareVariants(v, lit);
    if (n.op == "=") {
        return c == 0;
    }
    if (n.op == "<>") {
        return c != 0;
    }
    if (n.op == "<") {
        return c < 0;
    }
    if (n.op == ">") {
        return c > 0;
    }
    if (n.op == "<=") {
        return c <= 0;
    }
    return c >= 0;
}

// The index after the UTF-8 character that starts at `i`.
std::size_t NextChar(const std::string& v, std::size_t i)
{
    ++i;
    while (i < v.size() && (static_cast<unsigned char>(v[i]) & 0xC0) == 0x80) {
        ++i;
    }
    return i;
}

bool IsAnyRun(char c)
{
    return c == '*' || c == '%';
}

// Wildcard matching without recursion: on a mismatch, the last run wildcard takes one more
// character and matching goes on from there (time grows with value x pattern at worst).
bool LikeMatch(const std::string& v, const std::string& p)
{
    // i and j walk the value and the pattern; star is the last run wildcard and mark the place in
    // the value where its run ends. For "abcbd" and "a*bd", the star first takes nothing, "b"
    // matches and "c" against "d" fails. The run then grows to "b" and to "bc", after which "bd"
    // matches to the end.
    std::size_t i = 0, j = 0;
    std::size_t star = std::string::npos, mark = 0;
    while (i < v.size()) {
        if (j < p.size() && IsAnyRun(p[j])) {
            star = j++;
            mark = i;
        } else if (j < p.size() && (p[j] == '_' || p[j] == '?')) {
            i = NextChar(v, i); // one (UTF-8) character
            ++j;
        } else if (j < p.size() && plat::ToLowerAscii(p[j]) == plat::ToLowerAscii(v[i])) {
            ++i;
            ++j;
        } else if (star != std::string::npos) {
            j = star + 1;
            mark = NextChar(v, mark);
            i = mark;
        } else {
            return false;
        }
    }
    // The value is used up, so what is left of the pattern may only be run wildcards, which match
    // nothing here.
    while (j < p.size() && IsAnyRun(p[j])) {
        ++j;
    }
    return j == p.size();
}

} // namespace

bool AdoCriteria::Match(std::size_t row) const
{
    return Eval(*m_root, m_rows, row);
}

bool AdoLike(const std::string& value, const std::string& pattern)
{
    return LikeMatch(value, pattern);
}

std::vector<std::pair<int, bool>> ParseAdoSort(const std::string& text, const AdoRowSet& rows)
{
    // An empty text gives no keys. A column named twice is kept twice, in the order written.
    std::vector<std::pair<int, bool>> keys;
    std::string t = text;
    Lexer lx(t);
    while (!lx.AtEnd()) {
        std::string name = lx.Name();
        if (name.empty()) {
            Fail("column name expected in the sort");
        }
        int col = rows.Find(name);
        if (col < 0) {
            throw CADOException(AdoCode::ItemNotFound, "ADODB.Recordset",
                                "Item cannot be found in the collection: no column '" + name + "'.");
        }
        bool desc = false;
        if (lx.Keyword("DESC")) {
            desc = true;
        } else {
            lx.Keyword("ASC");
        }
        // Checked before the key is added, so 255 keys pass and the 256th fails.
        if (keys.size() == kMaxSortKeys) {
            Fail("the sort names more than " + std::to_string(kMaxSortKeys) + " sort keys");
        }
        keys.emplace_back(col, desc);
        if (lx.AtEnd()) {
            break;
        }
        if (lx.Peek() != ',') {
            Fail("',' expected in the sort");
        }
        lx.Take(',');
    }
    return keys;
}
