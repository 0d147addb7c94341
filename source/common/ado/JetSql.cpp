/*
 * Turns a statement written in Jet's SQL into text that SQLite or PostgreSQL accepts, and reads
 * names, dates and column types of the same dialect. TokenizeSql cuts the text into tokens that
 * join up to the input again; the rewriting passes change, insert or erase tokens in one vector,
 * and RewriteJetSql joins what is left. A pass that inserts or erases must work from the end or
 * reset its index, since later positions move. AnalyseSelect and UnquoteSqlName only read the
 * tokens, while the declared-type functions go through ParseDecl instead. Nothing is kept from one
 * call to the next.
 */
#include "common/ado/JetSql.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/ado/AdoDataType.h"
#include "common/ado/Variant.h"
#include "platform/Text.h"

namespace {

// Bytes with the high bit set count as letters, so a name in a multi-byte or national character
// set stays one word instead of falling apart into single punctuation tokens.
bool IsIdentStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (static_cast<unsigned char>(c) & 0x80);
}

// A '$' may stand inside a name but cannot begin one, so a leading '$' is cut off as punctuation
// by TokenizeSql.
bool IsIdentChar(char c)
{
    return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
}

// Splits "a-b-c" / "a/b/c" / "a:b:c" into numbers; false on anything else.
bool SplitNumbers(const std::string& s, const char* seps, std::vector<int>& out,
                  std::vector<std::size_t>& widths)
{
    // The text must alternate between a run of digits and one separator, and must end on digits:
    // "10/18/2003" gives 10, 18, 2003 with widths 2, 2, 4, while "10/18/" fails on the empty run
    // after the last slash. The separators may be mixed. The widths are returned because the value
    // alone cannot tell a year written "03" from one written "0003".
    out.clear();
    widths.clear();
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
        // The limit of four digits also keeps atoi within range. An empty run means a doubled,
        // leading or trailing separator, or a blank where a digit belongs.
        if (i == start || i - start > 4) {
            return false;
        }
        out.push_back(std::atoi(s.substr(start, i - start).c_str()));
        widths.push_back(i - start);
        if (i == s.size()) {
            return true;
        }
        if (!std::strchr(seps, s[i])) {
            return false;
        }
        ++i;
    }
}

// The month is used as an index, so it must already be known to lie in 1 to 12. The caller's range
// test relies on || stopping early for this.
int DaysIn(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) {
        return 29;
    }
    return days[m - 1];
}

// Reads a date, a time or both, and writes "YYYY-MM-DD hh:mm:ss". The output is set only on
// success. For example "10/18/2003 2:30:05 PM" loses its PM, is split at the blank into date and
// time, and becomes "2003-10-18 14:30:05".
bool JetDateToTextImpl(const std::string& literal, std::string& out)
{
    std::string t = plat::ToUpperAscii(plat::TrimBlanks(literal));
    // These defaults stand in for the half that is left out: a time alone falls on 1899-12-30, the
    // zero day of OLE automation dates, and a date alone is at midnight.
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0, s = 0;
    std::string datePart, timePart;
    bool pm = false, am = false;
    // The AM or PM has to go, together with the blank before it, ahead of the split below. In
    // "2:30 PM" that blank would otherwise be taken for the one between a date and a time.
    if (t.size() >= 2 && (t.compare(t.size() - 2, 2, "AM") == 0 || t.compare(t.size() - 2, 2, "PM") == 0)) {
        pm = t[t.size() - 2] == 'P';
        am = !pm;
        t = plat::TrimBlanks(t.substr(0, t.size() - 2));
    }
    // The text is in upper case by now, so an ISO date with a small 't' between date and time is
    // split here too.
    std::size_t sp = t.find_first_of(" T");
    if (sp != std::string::npos) {
        datePart = t.substr(0, sp);
        timePart = plat::TrimBlanks(t.substr(sp + 1));
    } else if (t.find(':') != std::string::npos) {
        timePart = t;
    } else {
        datePart = t;
    }
    std::vector<int> n;
    std::vector<std::size_t> w;
    if (!datePart.empty()) {
        if (!SplitNumbers(datePart, "-/", n, w) || n.size() != 3) {
            return false;
        }
        // Four digits in front mean year first; anything else is read month first. "2003-10-18"
        // and "10/18/2003" therefore name the same day, and "18/10/2003" is refused later because
        // 18 is no month.
        if (w[0] == 4) {
            y = n[0], mo = n[1], d = n[2];
        } else {
            mo = n[0], d = n[1], y = n[2]; // US order
            // Short years turn at 30: "29" becomes 2029 and "30" becomes 1930. A year written with
            // three or four digits is taken as it stands.
            if (w[2] <= 2) {
                y += y < 30 ? 2000 : 1900;
            }
        }
    }
    if (!timePart.empty()) {
        if (!SplitNumbers(timePart, ":", n, w) || n.size() < 2 || n.size() > 3) {
            return false;
        }
        h = n[0], mi = n[1], s = n.size() == 3 ? n[2] : 0;
    }
    // On the twelve-hour clock 12 is the hour zero: 12 AM gives 0, 12 PM gives 12 and 3 PM gives
    // 15. A mark after an hour of 0 or above 12 is refused, and so is one after a date without a
    // time, where the hour is still 0.
    if (am || pm) {
        if (h < 1 || h > 12) {
            return false;
        }
        h = (h % 12) + (pm ? 12 : 0);
    }
    // The month is tested before DaysIn uses it as an index, so the order of these conditions
    // matters. Years below 100 are refused, which catches a three-digit spelling such as "003".
    if (y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > DaysIn(y, mo) || h > 23 || mi > 59 ||
        s > 59) {
        return false;
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    out = buf;
    return true;
}

} // namespace

// Takes a name as a user or a statement may write it: outer blanks and one pair of square brackets
// are removed before it is quoted, so "[Item List]" becomes "Item List" in double quotes. Double
// quotes already in the name are treated as part of it and doubled. QuoteExactName is the form for
// a name that must not be trimmed.
std::string QuoteSqlName(const std::string& name)
{
    std::string n = plat::TrimBlanks(name);
    if (n.size() >= 2 && n.front() == '[' && n.back() == ']') {
        n = n.substr(1, n.size() - 2);
    }
    std::string out = "\"";
    for (char c : n) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// Only bare words match, so a bracketed [TOP] or a quoted 'SELECT' is never taken for a keyword.
// The rewriting passes also rely on this when they insert whole fragments such as " LIMIT 5" as
// one Word, which then matches no keyword in a later pass.
bool SqlToken::Is(const char* word) const
{
    return kind == Word && plat::EqualsNoCase(text, word);
}

// Cuts the statement without losing a character: comments become Blank tokens, and quotes,
// brackets and '#' stay in the token's text. Joining the tokens therefore gives the input back,
// which RewriteJetSql and the offset in AnalyseSelect depend on. On failure the error is set and
// the vector holds only the tokens found so far.
bool TokenizeSql(const std::string& sql, std::vector<SqlToken>& out, std::string& error)
{
    out.clear();
    const std::size_t n = sql.size();
    std::size_t i = 0;
    // Takes the text from i up to end and moves i there. The end must lie beyond i, or the main
    // loop would not advance.
    auto push = [&](SqlToken::Kind kind, std::size_t end) {
        out.push_back({kind, sql.substr(i, end - i)});
        i = end;
    };
    // Checks the bound itself, so the number and marker branches can look one or more characters
    // ahead at the end of the text.
    auto digit = [&](std::size_t k) { return k < n && std::isdigit(static_cast<unsigned char>(sql[k])); };
    while (i < n) {
        const char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            std::size_t j = i;
            while (j < n && std::isspace(static_cast<unsigned char>(sql[j]))) {
                ++j;
            }
            push(SqlToken::Blank, j);
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const std::size_t j = sql.find('\n', i);
            push(SqlToken::Blank, j == std::string::npos ? n : j + 1);
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const std::size_t j = sql.find("*/", i + 2);
            if (j == std::string::npos) {
                error = "Unterminated comment in the statement.";
                return false;
            }
            push(SqlToken::Blank, j + 2);
        } else if (c == '\'' || c == '"') {
            // A doubled quote is a quote inside the text, so 'it''s' is one token and its doubling
            // is kept for the output. Single quotes make a String and double quotes make a Name,
            // which decides whether later passes see a value or an identifier.
            std::size_t j = i + 1;
            while (true) {
                if (j >= n) {
                    error = "Unterminated quoted text in the statement.";
                    return false;
                }
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            push(c == '\'' ? SqlToken::String : SqlToken::Name, j + 1);
        } else if (c == '[') {
            // A bracketed name runs to the first ']' and has no escape for that character.
            const std::size_t j = sql.find(']', i + 1);
            if (j == std::string::npos) {
                error = "Unterminated bracketed name in the statement.";
                return false;
            }
            push(SqlToken::Name, j + 1);
        } else if (c == '#') {
            // Only the extent of the date is found here. Whether its content is a real date is
            // decided when RewriteJetSql passes it to ParseJetDate.
            const std::size_t j = sql.find('#', i + 1);
            if (j == std::string::npos) {
                error = "Syntax error in date in query expression '" + sql.substr(i) + "'.";
                return false;
            }
            push(SqlToken::Date, j + 1);
        } else if (IsIdentStart(c)) {
            std::size_t j = i;
            while (j < n && IsIdentChar(sql[j])) {
                ++j;
            }
            push(SqlToken::Word, j);
        } else if (digit(i) || (c == '.' && digit(i + 1))) {
            // Accepts "12", "12.", ".5" and "1.5E+3". A sign is never part of the token, so passes
            // that care about negative numbers look at the punctuation in front.
            std::size_t j = i;
            while (digit(j)) {
                ++j;
            }
            if (j < n && sql[j] == '.') {
                ++j;
                while (digit(j)) {
                    ++j;
                }
            }
            if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
                // The exponent is taken only when digits follow, which needs a look ahead past an
                // optional sign. "12e" stays the number 12 followed by the word e, and so does not
                // turn into a broken number.
                std::size_t k = j + 1;
                if (k < n && (sql[k] == '+' || sql[k] == '-')) {
                    ++k;
                }
                if (digit(k)) {
                    j = k;
                    while (digit(j)) {
                        ++j;
                    }
                }
            }
            push(SqlToken::Number, j);
        } else if (c == '?') {
            // A marker may carry its own number, as in "?3". The digits stay with it for
            // ServerNamesAndMarkers.
            std::size_t j = i + 1;
            while (digit(j)) {
                ++j;
            }
            push(SqlToken::Param, j);
        } else {
            // Only the listed pairs are kept together. Other runs come out one character at a
            // time, so a cast written "::" arrives as two ':' tokens.
            static const char* const kTwo[] = {"<>", "<=", ">=", "!=", "==", "||"};
            std::size_t len = 1;
            for (const char* two : kTwo) {
                if (sql.compare(i, 2, two) == 0) {
                    len = 2;
                }
            }
            push(SqlToken::Punct, i + len);
        }
    }
    return true;
}

namespace {

// The index of the next token after `i` that is not blank (tokens.size() when none).
std::size_t NextSolid(const std::vector<SqlToken>& t, std::size_t i)
{
    // The increment comes first, so passing npos wraps round to 0 and finds the first solid token
    // of the statement. Callers use this to start a scan.
    ++i;
    while (i < t.size() && t[i].kind == SqlToken::Blank) {
        ++i;
    }
    return i;
}

// The index of the last token before `i` that is not blank (npos when none).
std::size_t PrevSolid(const std::vector<SqlToken>& t, std::size_t i)
{
    while (i > 0) {
        --i;
        if (t[i].kind != SqlToken::Blank) {
            return i;
        }
    }
    return std::string::npos;
}

// An index out of range, including npos from PrevSolid, simply gives false. Callers can pass the
// result of NextSolid or PrevSolid straight in, but must test it themselves before reading t[i].
bool IsPunct(const std::vector<SqlToken>& t, std::size_t i, const char* p)
{
    return i < t.size() && t[i].kind == SqlToken::Punct && t[i].text == p;
}

// The index of the ')' that closes the '(' at `open` (tokens.size() when none).
std::size_t Closing(const std::vector<SqlToken>& t, std::size_t open)
{
    // Counting starts at the opening token itself, so the depth is 1 after the first step and the
    // match is the ')' that brings it back to 0. Fragments inserted by earlier passes are Words
    // and are not counted, even when they contain a parenthesis.
    int depth = 0;
    for (std::size_t i = open; i < t.size(); ++i) {
        if (IsPunct(t, i, "(")) {
            ++depth;
        } else if (IsPunct(t, i, ")") && --depth == 0) {
            return i;
        }
    }
    return t.size();
}

// Significant digits of a number's text.
int SignificantDigits(const std::string& number)
{
    // Zeros before the first other digit do not count, while later zeros do: "0.00120" has three
    // and "100.50" has five. The exponent only moves the point, so counting stops there.
    int count = 0;
    bool leading = true;
    for (char ch : number) {
        if (ch == 'e' || ch == 'E') {
            break;
        }
        if (!std::isdigit(static_cast<unsigned char>(ch))) {
            continue;
        }
        if (ch != '0') {
            leading = false;
        }
        count += leading ? 0 : 1;
    }
    return count;
}

// The column definitions of CREATE TABLE and ALTER TABLE ... ADD [COLUMN]: the index of each
// column's type word (the word after its name).
std::vector<std::size_t> ColumnTypeWords(const std::vector<SqlToken>& t)
{
    // The indexes come back in rising order. Callers that insert or erase tokens walk them from
    // the last to the first. A statement that is neither CREATE TABLE nor ALTER TABLE gives an
    // empty list.
    std::vector<std::size_t> typeWords;
    std::size_t i = NextSolid(t, std::string::npos);
    const bool create = i < t.size() && t[i].Is("CREATE");
    const bool alter = i < t.size() && t[i].Is("ALTER");
    if (create) {
        i = NextSolid(t, i);
        if (i < t.size() && (t[i].Is("TEMP") || t[i].Is("TEMPORARY"))) {
            i = NextSolid(t, i);
        }
        if (i >= t.size() || !t[i].Is("TABLE")) {
            return typeWords;
        }
        // The column list is the first '(' unless AS (CREATE TABLE ... AS SELECT) comes first.
        while (i < t.size() && !IsPunct(t, i, "(")) {
            if (t[i].Is("AS")) {
                return typeWords;
            }
            i = NextSolid(t, i);
        }
        // When no '(' was found, i is already at the end, Closing returns the same size and the
        // loop below does not run.
        const std::size_t close = Closing(t, i);
        // Set at the start of the list and after a comma at depth 0, so only the first solid token
        // of a definition is looked at. In "(a LONG, b DECIMAL(10,2))" the words LONG and DECIMAL
        // are found, and the comma between 10 and 2 is skipped because it lies at depth 1.
        bool defStart = true;
        int depth = 0;
        for (std::size_t k = NextSolid(t, i); k < close; k = NextSolid(t, k)) {
            if (IsPunct(t, k, "(")) {
                ++depth;
            } else if (IsPunct(t, k, ")")) {
                --depth;
            } else if (depth == 0 && IsPunct(t, k, ",")) {
                defStart = true;
                continue;
            }
            if (!defStart) {
                continue;
            }
            defStart = false;
            // A definition that begins with one of these words is a table constraint and not a
            // column. A column with such a name has to be written in brackets, which makes it a
            // Name that does not match here.
            static const char* const kConstraints[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"};
            bool constraint = false;
            for (const char* kw : kConstraints) {
                constraint = constraint || t[k].Is(kw);
            }
            if (!constraint && (t[k].kind == SqlToken::Word || t[k].kind == SqlToken::Name)) {
                const std::size_t w = NextSolid(t, k);
                // For a column without a type this word may be something else, such as PRIMARY.
                // That does no harm, as the callers change only type words they know.
                if (w < t.size() && t[w].kind == SqlToken::Word) {
                    typeWords.push_back(w);
                }
            }
        }
    } else if (alter) {
        // ALTER TABLE <name> ADD [COLUMN] <column> <type>
        for (std::size_t k = NextSolid(t, i); k < t.size(); k = NextSolid(t, k)) {
            // COLUMN is optional, so the column name is the token after ADD or after COLUMN. Only
            // the first ADD is considered.
            if (t[k].Is("ADD")) {
                std::size_t name = NextSolid(t, k);
                if (name < t.size() && t[name].Is("COLUMN")) {
                    name = NextSolid(t, name);
                }
                const std::size_t w = name < t.size() ? NextSolid(t, name) : t.size();
                if (w < t.size() && t[w].kind == SqlToken::Word) {
                    typeWords.push_back(w);
                }
                break;
            }
        }
    }
    return typeWords;
}

// Removes the blanks between token `from` and the next solid token.
void DropBlanksAfter(std::vector<SqlToken>& t, std::size_t from)
{
    while (from + 1 < t.size() && t[from + 1].kind == SqlToken::Blank) {
        t.erase(t.begin() + static_cast<long>(from) + 1);
    }
}

// SQLite files of decimal texts (made before DECIMAL columns held numbers): their DECIMAL and
// NUMERIC columns are declared with text affinity ("DECIMAL TEXT", still read as DECIMAL) and
// compared as numbers through the NV_DECIMAL collation; new columns in such a file get the same.
// X'..' with the bytes of `text`: a blob literal, which the engine stores as it is whatever the
// column's affinity.
std::string TextAsBlobLiteral(const std::string& text)
{
    // Reads the text as unsigned bytes, so that the upper half of each stays within 0 to 15 as an
    // index. "1.5" gives X'312E35'.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "X'";
    for (unsigned char c : text) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out + "'";
}

// Changes for example "price DECIMAL (10,2)" into "price DECIMAL TEXT(10,2) COLLATE NV_DECIMAL".
// SQLite derives text affinity from the word TEXT in the declared type, and ParseDecl recognises
// "DECIMAL TEXT" when the declaration is read back.
void DeclareDecimalColumns(std::vector<SqlToken>& t)
{
    const std::vector<std::size_t> words = ColumnTypeWords(t);
    // From the last to the first, so that the indexes stay valid while tokens are inserted.
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
        const std::size_t w = *it;
        if (!(t[w].Is("DECIMAL") || t[w].Is("NUMERIC"))) {
            continue;
        }
        t[w].text = "DECIMAL TEXT";
        std::size_t end = w;
        if (IsPunct(t, NextSolid(t, w), "(")) {
            // With the blanks gone the '(' is sure to sit at w + 1, which the next step counts on.
            // The collation must follow the closing parenthesis, because it is a clause of its own
            // and not part of the type.
            DropBlanksAfter(t, w);
            end = Closing(t, w + 1);
            if (end >= t.size()) {
                continue;
            }
        }
        t.insert(t.begin() + static_cast<long>(end) + 1, SqlToken{SqlToken::Word, " COLLATE NV_DECIMAL"});
    }
}

// PostgreSQL: the Jet column types as the server's own.
void MapColumnTypes(std::vector<SqlToken>& t)
{
    struct Map {
        const char* jet;
        const char* pg;
        bool dropSize; // "(n)" after the Jet type does not apply to the server's
    };
    // clang-format off
    static const Map kTypes[] = {
        {"LONG", "integer", false},        {"INTEGER4", "integer", false},   {"INT4", "integer", false},
        {"SHORT", "smallint", false},      {"INTEGER2", "smallint", false},  {"BYTE", "smallint", false},
        {"TINYINT", "smallint", false},    {"SINGLE", "real", false},        {"FLOAT4", "real", false},
        {"FLOAT", "double precision", false}, {"FLOAT8", "double precision", false},
        {"NUMBER", "double precision", false},
        {"CURRENCY", "numeric(19,4)", true}, {"MONEY", "numeric(19,4)", true},
        {"DATETIME", "timestamp", false},
        {"BIT", "boolean", true},          {"YESNO", "boolean", false},      {"LOGICAL", "boolean", false},
        {"BOOL", "boolean", false},
        {"MEMO", "text", false},           {"LONGTEXT", "text", false},      {"LONGCHAR", "text", false},
        {"NOTE", "text", false},           {"STRING", "text", false},        {"NVARCHAR", "varchar", false},
        {"ALPHANUMERIC", "varchar", false},
        {"LONGBINARY", "bytea", true},     {"OLEOBJECT", "bytea", true},     {"BLOB", "bytea", true},
        {"IMAGE", "bytea", true},          {"GENERAL", "bytea", true},       {"BINARY", "bytea", true},
        {"VARBINARY", "bytea", true},
        {"COUNTER", "integer GENERATED BY DEFAULT AS IDENTITY", true},
        {"AUTOINCREMENT", "integer GENERATED BY DEFAULT AS IDENTITY", true},
    };
    // clang-format on
    const std::vector<std::size_t> words = ColumnTypeWords(t);
    // Going backwards keeps the earlier type words at their indexes when a size behind a later one
    // is erased.
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
        const std::size_t w = *it;
        const std::size_t next = NextSolid(t, w);
        const bool sized = IsPunct(t, next, "(");
        if (t[w].Is("TEXT")) {
            // The size decides the type and is left in place: TEXT(50) becomes varchar(50), and a
            // bare TEXT becomes text.
            t[w].text = sized ? "varchar" : "text"; // TEXT(n) is Jet's short text
            continue;
        }
        if (t[w].Is("DOUBLE")) {
            // DOUBLE PRECISION is already the server's spelling. Replacing its first word would
            // leave the second PRECISION behind.
            if (!(next < t.size() && t[next].Is("PRECISION"))) {
                t[w].text = "double precision";
            }
            continue;
        }
        for (const Map& m : kTypes) {
            if (!t[w].Is(m.jet)) {
                continue;
            }
            t[w].text = m.pg;
            if (m.dropSize && sized) {
                // The size has to go where the new type has its own or takes none: CURRENCY(8)
                // would otherwise become "numeric(19,4)(8)", which is no valid type. The erased
                // range starts right after the type word, so blanks before the '(' go as well.
                const std::size_t close = Closing(t, next);
                if (close < t.size()) {
                    t.erase(t.begin() + static_cast<long>(w) + 1, t.begin() + static_cast<long>(close) + 1);
                }
            }
            break;
        }
    }
}

// Jet's TOP n (after SELECT [DISTINCT|ALL]) becomes LIMIT n at the end of that SELECT.
bool TopToLimit(std::vector<SqlToken>& t, std::string& error)
{
    // "SELECT TOP 5 a FROM t ORDER BY a" becomes "SELECT a FROM t ORDER BY a LIMIT 5". The scan
    // goes on behind each SELECT it has changed, so a subquery with its own TOP is handled in turn
    // and gets its LIMIT before its own closing parenthesis.
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!t[i].Is("SELECT")) {
            continue;
        }
        std::size_t k = NextSolid(t, i);
        if (k < t.size() && (t[k].Is("DISTINCT") || t[k].Is("ALL"))) {
            k = NextSolid(t, k);
        }
        // A bare TOP right after SELECT is always read as the row count. A column of that name
        // needs brackets, as [TOP] is a Name and passes this test untouched.
        if (k >= t.size() || !t[k].Is("TOP")) {
            continue;
        }
        const std::size_t n = NextSolid(t, k);
        if (n >= t.size() || t[n].kind != SqlToken::Number ||
            t[n].text.find_first_of(".eE") != std::string::npos) {
            error = "TOP must be followed by a whole number of rows.";
            return false;
        }
        const std::size_t after = NextSolid(t, n);
        if (after < t.size() && t[after].Is("PERCENT")) {
            error = "TOP ... PERCENT is not supported.";
            return false;
        }
        const std::string count = t[n].text;
        // The end of this SELECT: the ')' that closes its parentheses, or the end of the statement.
        int depth = 0;
        // A ')' met at depth 0 was opened before this SELECT and so closes the subquery around it.
        // Parentheses opened inside the SELECT raise the depth first and are passed over.
        std::size_t end = t.size();
        for (std::size_t m = n + 1; m < t.size(); ++m) {
            if (IsPunct(t, m, "(")) {
                ++depth;
            } else if (IsPunct(t, m, ")") && depth-- == 0) {
                end = m;
                break;
            }
        }
        // The LIMIT goes in before TOP is erased: it lies further back, so the insertion leaves k
        // and n valid, whereas erasing first would shift the end. The fragment is one Word, so
        // QuoteComparedNumbers does not see the count as a number.
        t.insert(t.begin() + static_cast<long>(end), SqlToken{SqlToken::Word, " LIMIT " + count});
        // TOP, its blank and the number go.
        std::size_t stop = n + 1;
        while (stop < t.size() && t[stop].kind == SqlToken::Blank) {
            ++stop;
        }
        t.erase(t.begin() + static_cast<long>(k), t.begin() + static_cast<long>(stop));
    }
    return true;
}

// A "dbo." owner prefix (SQL Server's) names nothing here: it goes.
void DropOwnerPrefix(std::vector<SqlToken>& t)
{
    // Turns dbo.Items and [dbo].Items into Items. The dot must follow directly. Where a dot stands
    // in front, as in x.dbo, the word is a part of a longer name and stays.
    for (std::size_t i = 0; i < t.size(); ++i) {
        const bool dbo = t[i].Is("DBO") || plat::EqualsNoCase(t[i].text, "[dbo]");
        if (!dbo || !IsPunct(t, i + 1, ".")) {
            continue;
        }
        const std::size_t prev = PrevSolid(t, i);
        if (prev != std::string::npos && IsPunct(t, prev, ".")) {
            continue; // a column named dbo of something
        }
        t.erase(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(i) + 2);
    }
}

// PostgreSQL: Jet's left(x, n), right(x, n) and mid(x, s[, n]) on text of any value: the first
// argument is cast to text (a date gives its ISO text, as on SQLite).
void TextFunctions(std::vector<SqlToken>& t)
{
    // Working backwards means inner calls are rewritten before the outer ones, and insertions fall
    // behind i, where they cannot shift tokens still to be visited. For example mid(name, 2, 3)
    // becomes substr(CAST(name AS text), 2, 3).
    for (std::size_t i = t.size(); i-- > 0;) {
        const bool mid = t[i].Is("MID");
        if (!(t[i].Is("LEFT") || t[i].Is("RIGHT") || mid)) {
            continue;
        }
        const std::size_t open = NextSolid(t, i);
        // A dot in front marks a column named left, right or mid. The required '(' also keeps LEFT
        // JOIN out of this.
        const std::size_t prev = PrevSolid(t, i);
        if (!IsPunct(t, open, "(") || (prev != std::string::npos && IsPunct(t, prev, "."))) {
            continue;
        }
        const std::size_t close = Closing(t, open);
        // Finds the comma that ends the first argument. Commas of nested calls lie at a greater
        // depth and are skipped, so left(f(a, b), 3) casts the whole of f(a, b).
        int depth = 0;
        std::size_t comma = t.size();
        for (std::size_t k = open + 1; k < close; ++k) {
            if (IsPunct(t, k, "(")) {
                ++depth;
            } else if (IsPunct(t, k, ")")) {
                --depth;
            } else if (depth == 0 && IsPunct(t, k, ",")) {
                comma = k;
                break;
            }
        }
        // A call with one argument is not one of Jet's forms and is left unchanged.
        if (comma >= close) {
            continue;
        }
        // The fragment at the comma is inserted first, because inserting at the opening
        // parenthesis would move the comma by one.
        t.insert(t.begin() + static_cast<long>(comma), SqlToken{SqlToken::Word, " AS text)"});
        t.insert(t.begin() + static_cast<long>(open) + 1, SqlToken{SqlToken::Word, "CAST("});
        if (mid) {
            t[i].text = "substr";
        }
    }
}

// PostgreSQL: SQLite's rowid (a row's own address) as the server's ctid, and its char(a, b, ...)
// as chr(a) || chr(b) || ...; a CHAR(n) that is a type (after AS or ::, or in CREATE and ALTER)
// stays. Shipped statements that pick one of equal rows ("WHERE rowid = (SELECT rowid ... LIMIT
// 1)") and trim a set of characters (RTRIM(x, char(32, 9))) so run on either engine.
void SqliteRowForms(std::vector<SqlToken>& t)
{
    const std::size_t first = NextSolid(t, std::string::npos);
    // In CREATE and ALTER the CHAR(n) form is a column type, so the function rewrite is switched
    // off for the whole statement. The rowid rewrite still applies.
    const bool ddl = first < t.size() && (t[first].Is("CREATE") || t[first].Is("ALTER"));
    for (std::size_t i = t.size(); i-- > 0;) {
        const std::size_t open = NextSolid(t, i);
        if (t[i].Is("ROWID") && !IsPunct(t, open, "(")) {
            t[i].text = "ctid";
            continue;
        }
        if (ddl || !t[i].Is("CHAR") || !IsPunct(t, open, "(")) {
            continue;
        }
        const std::size_t prev = PrevSolid(t, i);
        if (prev != std::string::npos &&
            (t[prev].Is("AS") || IsPunct(t, prev, ":") || IsPunct(t, prev, "::") || IsPunct(t, prev, "."))) {
            continue;
        }
        // Here char(32, 9) becomes (chr(32) || chr(9)). The outer parentheses keep the chain one
        // operand whatever operator stands next to it. A call without arguments or without a
        // closing parenthesis is left alone.
        const std::size_t close = Closing(t, open);
        if (close >= t.size() || NextSolid(t, open) == close) {
            continue;
        }
        int depth = 0;
        for (std::size_t k = open + 1; k < close; ++k) {
            if (IsPunct(t, k, "(")) {
                ++depth;
            } else if (IsPunct(t, k, ")")) {
                --depth;
            } else if (depth == 0 && IsPunct(t, k, ",")) {
                t[k] = {SqlToken::Word, ") || chr("};
                // The blanks are emptied and not erased, so that close still points at the closing
                // parenthesis when the last fragment is inserted behind it.
                for (std::size_t b = k + 1; b < close && t[b].kind == SqlToken::Blank; ++b) {
                    t[b].text.clear();
                }
            }
        }
        t.insert(t.begin() + static_cast<long>(close) + 1, SqlToken{SqlToken::Word, ")"});
        t[i].text = "(chr";
    }
}

bool IsComparison(const std::vector<SqlToken>& t, std::size_t i)
{
    static const char* const kOps[] = {"=", "<>", "!=", "<", ">", "<=", ">="};
    for (const char* op : kOps) {
        if (IsPunct(t, i, op)) {
            return true;
        }
    }
    return false;
}

// PostgreSQL compares a text column with a number only when the number is written as text; Jet
// (and SQLite) compare either way. Whole numbers compared with something, or listed in IN (...),
// go as quoted literals, which the server reads as the other side's type.
void QuoteComparedNumbers(std::vector<SqlToken>& t)
{
    // Rewrites "id = -5" as "id = '-5'" and "IN (1, 2)" as "IN ('1', '2')". A number on the left
    // of a comparison stays as it is, and so does one with a point or an exponent.
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != SqlToken::Number || t[i].text.find_first_of(".eE") != std::string::npos) {
            continue;
        }
        // A sign in front belongs to the number.
        std::size_t start = i;
        std::size_t prev = PrevSolid(t, i);
        if (prev != std::string::npos && (IsPunct(t, prev, "-") || IsPunct(t, prev, "+"))) {
            start = prev;
            prev = PrevSolid(t, prev);
        }
        // In "b - 5" the token before the sign is a name and not a comparison, so the minus is
        // recognised as a subtraction and the number stays plain.
        bool quote = prev != std::string::npos && IsComparison(t, prev);
        if (!quote && prev != std::string::npos && (IsPunct(t, prev, "(") || IsPunct(t, prev, ","))) {
            // Inside IN (...): walk back to the list's '(' over numbers, signs and commas only.
            std::size_t k = prev;
            // Strings are let through because earlier items of the same list have already been
            // turned into quoted literals by this loop. Anything else, such as a column name,
            // stops the walk before the '(' and leaves the number unquoted.
            while (k != std::string::npos && !IsPunct(t, k, "(") &&
                   (IsPunct(t, k, ",") || IsPunct(t, k, "-") || IsPunct(t, k, "+") ||
                    t[k].kind == SqlToken::Number || t[k].kind == SqlToken::String)) {
                k = PrevSolid(t, k);
            }
            // The word before the '(' decides: in f(1, 2) it is f and not IN, so arguments of a
            // function keep their type.
            const std::size_t in = k == std::string::npos ? k : PrevSolid(t, k);
            quote = k != std::string::npos && IsPunct(t, k, "(") && in != std::string::npos && t[in].Is("IN");
        }
        if (!quote) {
            continue;
        }
        const std::string sign = start != i && t[start].text == "-" ? "-" : "";
        // A minus moves inside the quotes and a plus is simply dropped.
        t[i] = {SqlToken::String, "'" + sign + t[i].text + "'"};
        if (start != i) {
            // Removes the sign and any blanks behind it. The literal moves down to start, so the
            // index follows it and the loop goes on with the token after it.
            t.erase(t.begin() + static_cast<long>(start), t.begin() + static_cast<long>(i));
            i = start;
        }
    }
}

// PostgreSQL: Jet's [bracketed names] as quoted names in the server's folding (lower case, as an
// unquoted name would be); "?" markers numbered $1, $2, ...; COLLATE NOCASE (SQLite's) dropped.
void ServerNamesAndMarkers(std::vector<SqlToken>& t)
{
    // Counts only the bare markers. One written "?3" becomes $3 without moving the counter, while
    // "? , ?" becomes $1 and $2 in the order they stand. A question mark inside quoted text is not
    // a Param and is left alone.
    int marker = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        SqlToken& tok = t[i];
        // [ItemName] becomes "itemname" in double quotes. Names that were double-quoted from the
        // start keep their case.
        if (tok.kind == SqlToken::Name && tok.text.front() == '[') {
            tok.text = QuoteExactName(plat::ToLowerAscii(tok.text.substr(1, tok.text.size() - 2)));
        } else if (tok.kind == SqlToken::Param) {
            tok.text = tok.text.size() > 1 ? "$" + tok.text.substr(1) : "$" + std::to_string(++marker);
        } else if (tok.Is("COLLATE")) {
            const std::size_t name = NextSolid(t, i);
            if (name < t.size() && t[name].Is("NOCASE")) {
                std::size_t from = i;
                while (from > 0 && t[from - 1].kind == SqlToken::Blank) {
                    --from;
                }
                // The blanks in front go too, and the index steps back so that the loop continues
                // with the token that closed the gap. The reference tok must not be used after
                // this erase.
                t.erase(t.begin() + static_cast<long>(from), t.begin() + static_cast<long>(name) + 1);
                i = from == 0 ? 0 : from - 1;
            }
        }
    }
}

} // namespace

namespace {

// True when nothing in the text can need rewriting (the common case of a plain statement), which
// saves cutting it into tokens. Conservative: anything that might need a look takes the long way.
bool NothingToRewrite(const std::string& sql)
{
    // Counts quotes and brackets without understanding them, since the result only chooses between
    // the short and the long way. Only the SQLite dialects ask; for PostgreSQL the statement is
    // always cut into tokens.
    std::size_t single = 0, dbl = 0, open = 0, close = 0, digits = 0;
    char prev = ' ';
    for (char c : sql) {
        switch (c) {
        case '#':
        case ';':
            return false;
        case '\'':
            ++single;
            break;
        case '"':
            ++dbl;
            break;
        case '[':
            ++open;
            break;
        case ']':
            ++close;
            break;
        case '-':
        case '*':
            if (prev == c || (c == '*' && prev == '/')) {
                return false; // a comment
            }
            break;
        default:
            break;
        }
        digits = std::isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0;
        // A run this long may belong to a real whose digits a double cannot hold. A whole number
        // of that length takes the long way as well and comes out unchanged.
        if (digits > 15) {
            return false;
        }
        prev = c;
    }
    // An odd quote or an unmatched bracket goes the long way, so that TokenizeSql can report it as
    // an error.
    if (single % 2 || dbl % 2 || open != close) {
        return false;
    }
    // The words are searched anywhere in the text, so a column called TOPIC also sends the
    // statement the long way. That costs time but changes nothing. For a blank statement the first
    // word is empty, because substr starts at the very end.
    const std::string upper = plat::ToUpperAscii(sql);
    const std::string first = upper.substr(upper.find_first_not_of(" \t\r\n") == std::string::npos
                                               ? upper.size()
                                               : upper.find_first_not_of(" \t\r\n"),
                                           6);
    return first != "CREATE" && first.substr(0, 5) != "ALTER" && upper.find("LEFT") == std::string::npos &&
           upper.find("RIGHT") == std::string::npos && upper.find("TOP") == std::string::npos &&
           upper.find("DBO") == std::string::npos;
}

} // namespace

// The form without a dialect means SQLite with numeric DECIMAL columns, so new decimal columns do
// not get the text declaration.
bool RewriteJetSql(const std::string& sql, std::string& out, std::string& error)
{
    return RewriteJetSql(sql, SqlDialect::Sqlite, out, error);
}

// Runs the passes in a fixed order: the end of the statement, dates, owner prefixes and TOP for
// both engines, then those of the one engine. The output is written only on success, by the short
// way or at the very end; when it returns false, the error holds the reason.
bool RewriteJetSql(const std::string& sql, SqlDialect dialect, std::string& out, std::string& error)
{
    const bool sqlite = dialect != SqlDialect::Postgres;
    if (sqlite && NothingToRewrite(sql)) {
        out = sql;
        return true;
    }
    std::vector<SqlToken> t;
    if (!TokenizeSql(sql, t, error)) {
        return false;
    }
    // One trailing ';' (with blanks and comments after it) ends the statement; anything else after it
    // is a second statement, which is refused.
    for (std::size_t i = 0; i < t.size(); ++i) {
        // A semicolon inside quotes, brackets or a comment is part of another token and is not
        // seen here. "SELECT 1; -- done" passes, since only a blank token follows, while "SELECT
        // 1; SELECT 2" is refused.
        if (IsPunct(t, i, ";")) {
            if (NextSolid(t, i) < t.size()) {
                error = "Characters found after end of SQL statement.";
                return false;
            }
            t.resize(i);
            break;
        }
    }
    for (SqlToken& tok : t) {
        // #10/18/2003# becomes '2003-10-18 00:00:00'. The token changes its kind to String, so the
        // later passes treat the date as finished text.
        if (tok.kind == SqlToken::Date) {
            std::string text;
            if (!ParseJetDate(tok.text.substr(1, tok.text.size() - 2), text)) {
                error = "Syntax error in date in query expression '" + tok.text + "'.";
                return false;
            }
            tok = {SqlToken::String, "'" + text + "'"};
        }
    }
    DropOwnerPrefix(t);
    if (!TopToLimit(t, error)) {
        return false;
    }
    if (sqlite) {
        if (dialect == SqlDialect::SqliteDecimalTexts) {
            DeclareDecimalColumns(t);
        }
        for (std::size_t i = 0; i < t.size(); ++i) {
            SqlToken& tok = t[i];
            if (tok.Is("LEFT") || tok.Is("RIGHT")) {
                // LEFT and RIGHT are keywords of the engine: Jet's functions are registered as
                // nv_left, nv_right.
                const std::size_t prev = PrevSolid(t, i);
                // The parenthesis tells the function from LEFT JOIN, and a dot in front marks a
                // column. The word keeps its case, which gives nv_LEFT or nv_left; SQLite looks up
                // function names without regard to case.
                if (IsPunct(t, NextSolid(t, i), "(") &&
                    (prev == std::string::npos || !IsPunct(t, prev, "."))) {
                    tok.text = "nv_" + tok.text;
                }
            } else if (tok.kind == SqlToken::Number && tok.text.find_first_of(".eE") != std::string::npos &&
                       SignificantDigits(tok.text) > 15) {
                // A real with more digits than a double holds goes in as the bytes of its text (as
                // text in the files of decimal texts), which keeps them all.
                tok = dialect == SqlDialect::SqliteDecimalTexts
                          ? SqlToken{SqlToken::String, "'" + tok.text + "'"}
                          : SqlToken{SqlToken::String, TextAsBlobLiteral(tok.text)};
            }
        }
    } else {
        MapColumnTypes(t);
        SqliteRowForms(t);
        TextFunctions(t);
        QuoteComparedNumbers(t);
        ServerNamesAndMarkers(t);
    }
    // Tokens no pass has touched go out exactly as they came in, with their blanks and comments.
    out.clear();
    for (const SqlToken& tok : t) {
        out += tok.text;
    }
    return true;
}

namespace {

// The names alone prove nothing: AnalyseSelect also asks for a '(' behind them, so a column called
// FIRST or LAST does not count as an aggregate.
bool IsAggregate(const SqlToken& t)
{
    static const char* const kNames[] = {"COUNT",
                                         "SUM",
                                         "AVG",
                                         "MIN",
                                         "MAX",
                                         "TOTAL",
                                         "GROUP_CONCAT",
                                         "STRING_AGG",
                                         "ARRAY_AGG",
                                         "BOOL_AND",
                                         "BOOL_OR",
                                         "EVERY",
                                         "JSON_GROUP_ARRAY",
                                         "JSON_GROUP_OBJECT",
                                         "STDDEV",
                                         "STDEV",
                                         "VARIANCE",
                                         "VAR",
                                         "FIRST",
                                         "LAST"};
    for (const char* n : kNames) {
        if (t.Is(n)) {
            return true;
        }
    }
    return false;
}

// Words that end the FROM clause's table (so are never its alias).
bool EndsTable(const SqlToken& t)
{
    static const char* const kWords[] = {"WHERE", "ORDER",  "GROUP",     "HAVING",  "LIMIT", "OFFSET",
                                         "UNION", "EXCEPT", "INTERSECT", "JOIN",    "INNER", "LEFT",
                                         "RIGHT", "FULL",   "CROSS",     "NATURAL", "OUTER", "ON",
                                         "USING", "WINDOW", "FETCH",     "FOR"};
    for (const char* w : kWords) {
        if (t.Is(w)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Finds out whether each row of the result comes from one row of one named table. Every way out
// before the end returns the result without setting single. For "SELECT a FROM Items AS i WHERE a
// > 1" the table is Items, the qualifier is i and fromOffset is 9, the length of "SELECT a ".
SqlSingleTable AnalyseSelect(const std::string& sql)
{
    SqlSingleTable out;
    std::vector<SqlToken> t;
    std::string error;
    if (!TokenizeSql(sql, t, error)) {
        return out;
    }
    std::size_t i = NextSolid(t, std::string::npos);
    if (i >= t.size() || !t[i].Is("SELECT")) {
        return out;
    }
    // Nothing at the top level may fold rows together or bring other rows in.
    int depth = 0;
    std::size_t from = t.size();
    // Only tokens at depth 0 are judged, so a subquery in the condition may group, join or
    // aggregate. A FROM inside parentheses, as in extract(year FROM d), is likewise not taken for
    // the clause itself.
    for (std::size_t k = i; k < t.size(); ++k) {
        if (IsPunct(t, k, "(")) {
            ++depth;
        } else if (IsPunct(t, k, ")")) {
            --depth;
        } else if (IsPunct(t, k, ";")) {
            break;
        }
        if (depth != 0) {
            continue;
        }
        if (t[k].Is("DISTINCT") || t[k].Is("GROUP") || t[k].Is("HAVING") || t[k].Is("UNION") ||
            t[k].Is("INTERSECT") || t[k].Is("EXCEPT") || t[k].Is("JOIN") || t[k].Is("WINDOW") ||
            (IsAggregate(t[k]) && IsPunct(t, NextSolid(t, k), "("))) {
            return out;
        }
        if (from == t.size() && t[k].Is("FROM")) {
            from = k;
        }
    }
    if (from == t.size()) {
        return out;
    }
    // FROM <name>[.<name>] [[AS] <alias>]
    std::size_t k = NextSolid(t, from);
    // A subquery in place of the table starts with '(' and ends the analysis here.
    if (k >= t.size() || (t[k].kind != SqlToken::Word && t[k].kind != SqlToken::Name) || EndsTable(t[k])) {
        return out;
    }
    std::string table = t[k].text;
    k = NextSolid(t, k);
    // Collects a name with owner or schema in front. The parts keep their brackets or quotes, but
    // blanks around the dots are dropped.
    while (IsPunct(t, k, ".")) {
        const std::size_t part = NextSolid(t, k);
        if (part >= t.size() || (t[part].kind != SqlToken::Word && t[part].kind != SqlToken::Name)) {
            return out;
        }
        table += "." + t[part].text;
        k = NextSolid(t, part);
    }
    // Without an alias, columns are qualified by the table name as it was written, including any
    // schema.
    std::string qualifier = table;
    if (k < t.size() && t[k].Is("AS")) {
        k = NextSolid(t, k);
        if (k >= t.size() || (t[k].kind != SqlToken::Word && t[k].kind != SqlToken::Name)) {
            return out;
        }
        qualifier = t[k].text;
        k = NextSolid(t, k);
    } else if (k < t.size() &&
               (t[k].kind == SqlToken::Name || (t[k].kind == SqlToken::Word && !EndsTable(t[k])))) {
        qualifier = t[k].text;
        k = NextSolid(t, k);
    }
    // Then only the end, a condition, an order or a limit.
    if (k < t.size() && !IsPunct(t, k, ";") && !t[k].Is("WHERE") && !t[k].Is("ORDER") && !t[k].Is("LIMIT") &&
        !t[k].Is("OFFSET")) {
        // A comma with a second table, or any other clause, ends up here and leaves the result as
        // not single.
        return out;
    }
    out.single = true;
    out.table = table;
    out.qualifier = qualifier;
    // The sum of the token lengths is the byte position of FROM in the original text, because the
    // tokenizer drops nothing.
    for (std::size_t m = 0; m < from; ++m) {
        out.fromOffset += t[m].text.size();
    }
    return out;
}

std::string UnquoteSqlName(const std::string& name)
{
    std::vector<SqlToken> t;
    std::string error;
    // Trimming comes first so that the last token is not a blank. A name that cannot be cut into
    // tokens, such as one with an unclosed bracket, is returned trimmed but otherwise unchanged.
    if (!TokenizeSql(plat::TrimBlanks(name), t, error) || t.empty()) {
        return plat::TrimBlanks(name);
    }
    const SqlToken& last = t.back(); // the table after any schema in front
    if (last.kind == SqlToken::Name && last.text.size() >= 2) {
        std::string inner = last.text.substr(1, last.text.size() - 2);
        // Undoes the doubling of quotes that QuoteSqlName and QuoteExactName apply. A bracketed
        // name has no doubling and is returned as found, so dbo.[Item List] gives Item List.
        if (last.text[0] == '"') {
            std::string out;
            for (std::size_t i = 0; i < inner.size(); ++i) {
                out += inner[i];
                if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') {
                    ++i;
                }
            }
            return out;
        }
        return inner;
    }
    return last.text;
}

// Keeps blanks and brackets as part of the name, unlike QuoteSqlName. ServerNamesAndMarkers needs
// this for the inside of a bracketed name, where they belong to the name itself.
std::string QuoteExactName(const std::string& name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// Expects the text without its '#' marks. When it returns false, isoText is unchanged.
bool ParseJetDate(const std::string& literal, std::string& isoText)
{
    return JetDateToTextImpl(literal, isoText);
}

namespace {

// What a declared column type says. VT_EMPTY means that no rule recognised it, and a size of -1
// that no parenthesis was given.
struct DeclInfo {
    std::uint16_t vt = VT_EMPTY;
    bool longText = false;   // memo
    bool longBinary = false; // long binary
    long size = -1;          // from "(n)"
};

// Separates the type from its size and looks the type up, first by its exact name and then by
// parts of the name. "varchar(50)" gives VT_BSTR with size 50, and "DECIMAL TEXT(10,2)" gives
// VT_DECIMAL with size 10.
DeclInfo ParseDecl(const std::string& decl)
{
    DeclInfo info;
    std::string u = plat::ToUpperAscii(plat::TrimBlanks(decl));
    if (u.empty()) {
        return info;
    }
    std::string base = u;
    std::size_t paren = u.find('(');
    if (paren != std::string::npos) {
        base = plat::TrimBlanks(u.substr(0, paren));
        // atol stops at the first character that is no digit, so only the first number counts. A
        // word in the parentheses gives 0, which AdoTypeFromDeclType treats like a missing size.
        info.size = std::atol(u.c_str() + paren + 1);
    }
    struct Map {
        const char* name;
        std::uint16_t vt;
    };
    static const Map exact[] = {
        {"BYTE", VT_UI1},
        {"TINYINT", VT_UI1},
        {"SHORT", VT_I2},
        {"SMALLINT", VT_I2},
        {"INTEGER2", VT_I2},
        {"LONG", VT_I4},
        {"INT", VT_I4},
        {"INTEGER", VT_I4},
        {"INTEGER4", VT_I4},
        {"COUNTER", VT_I4},
        {"AUTOINCREMENT", VT_I4},
        {"BIGINT", VT_I8},
        {"INT8", VT_I8},
        {"SINGLE", VT_R4},
        {"REAL", VT_R4},
        {"FLOAT4", VT_R4},
        {"DOUBLE", VT_R8},
        {"FLOAT", VT_R8},
        {"FLOAT8", VT_R8},
        {"DOUBLE PRECISION", VT_R8},
        {"NUMBER", VT_R8},
        {"CURRENCY", VT_CY},
        {"MONEY", VT_CY},
        {"DECIMAL", VT_DECIMAL},
        {"DECIMAL TEXT", VT_DECIMAL},
        {"NUMERIC", VT_DECIMAL},
        {"DATETIME", VT_DATE},
        {"DATE", VT_DATE},
        {"TIME", VT_DATE},
        {"TIMESTAMP", VT_DATE},
        {"BIT", VT_BOOL},
        {"YESNO", VT_BOOL},
        {"LOGICAL", VT_BOOL},
        {"BOOLEAN", VT_BOOL},
        {"BOOL", VT_BOOL},
        {"TEXT", VT_BSTR},
        {"VARCHAR", VT_BSTR},
        {"CHAR", VT_BSTR},
        {"NVARCHAR", VT_BSTR},
        {"NCHAR", VT_BSTR},
        {"STRING", VT_BSTR},
        {"CHARACTER", VT_BSTR},
        {"ALPHANUMERIC", VT_BSTR},
    };
    // Exact names must be tried before the affinity rules: TINYINT and BIGINT both contain INT and
    // would otherwise be read as four-byte integers.
    for (const Map& m : exact) {
        if (base == m.name) {
            info.vt = m.vt;
            return info;
        }
    }
    if (base == "MEMO" || base == "LONGTEXT" || base == "LONGCHAR" || base == "NOTE" || base == "CLOB") {
        info.vt = VT_BSTR;
        info.longText = true;
        return info;
    }
    if (base == "BINARY" || base == "VARBINARY") {
        info.vt = VT_ARRAY | VT_UI1;
        return info;
    }
    if (base == "LONGBINARY" || base == "OLEOBJECT" || base == "BLOB" || base == "IMAGE" ||
        base == "GENERAL") {
        info.vt = VT_ARRAY | VT_UI1;
        info.longBinary = true;
        return info;
    }
    // Anything else by SQLite's affinity rules.
    if (base.find("INT") != std::string::npos) {
        // The INT test stands first, as it does in SQLite, so a type name that contains both INT
        // and CHAR is an integer. A name that fits no rule keeps VT_EMPTY.
        info.vt = VT_I4;
    } else if (base.find("CHAR") != std::string::npos || base.find("CLOB") != std::string::npos ||
               base.find("TEXT") != std::string::npos) {
        info.vt = VT_BSTR;
    } else if (base.find("BLOB") != std::string::npos) {
        info.vt = VT_ARRAY | VT_UI1;
    } else if (base.find("REAL") != std::string::npos || base.find("FLOA") != std::string::npos ||
               base.find("DOUB") != std::string::npos) {
        info.vt = VT_R8;
    }
    return info;
}

} // namespace

std::uint16_t VarTypeFromDeclType(const std::string& declType)
{
    return ParseDecl(declType).vt;
}

// Gives the ADO type together with its defined size. "TEXT(50)" gives adVarWChar with 50, a plain
// "TEXT" gives 255, and an empty or unknown declaration gives adVariant with 0. For the number,
// date and long types a size in the declaration is ignored.
int AdoTypeFromDeclType(const std::string& declType, long* definedSize)
{
    DeclInfo d = ParseDecl(declType);
    long size = 0;
    int type = adVariant;
    switch (d.vt) {
    case VT_UI1:
        type = adUnsignedTinyInt, size = 1;
        break;
    case VT_I2:
        type = adSmallInt, size = 2;
        break;
    case VT_I4:
        type = adInteger, size = 4;
        break;
    case VT_I8:
        type = adBigInt, size = 8;
        break;
    case VT_R4:
        type = adSingle, size = 4;
        break;
    case VT_R8:
        type = adDouble, size = 8;
        break;
    case VT_CY:
        type = adCurrency, size = 8;
        break;
    case VT_DECIMAL:
        type = adNumeric, size = 19;
        break;
    case VT_DATE:
        type = adDate, size = 8;
        break;
    case VT_BOOL:
        type = adBoolean, size = 2;
        break;
    case VT_BSTR:
        if (d.longText) {
            type = adLongVarWChar, size = 536870910;
        } else {
            type = adVarWChar, size = d.size > 0 ? d.size : 255;
        }
        break;
    case VT_ARRAY | VT_UI1:
        if (d.longBinary) {
            type = adLongVarBinary, size = 1073741823;
        } else {
            type = adVarBinary, size = d.size > 0 ? d.size : 510;
        }
        break;
    default:
        break;
    }
    // The size is optional for the caller, who may pass a null pointer to get the type alone.
    if (definedSize) {
        *definedSize = size;
    }
    return type;
}
