#pragma once
// The Jet forms the system's statements use, rewritten per engine.
// Both:
//  - #date# literals become quoted texts "YYYY-MM-DD HH:MM:SS" (zero-padded; "#m/d/y#" read US-style);
//  - one trailing ';' (with blanks) is dropped; any other text after it is refused;
//  - a "dbo." owner prefix is dropped; SELECT TOP n ... becomes SELECT ... LIMIT n.
// SQLite:
//  - left(), right() become the registered functions nv_left(), nv_right() (LEFT and RIGHT are
//    SQLite keywords); mid() is registered under its own name;
//  - DECIMAL and NUMERIC columns keep their declaration (numeric affinity: any SQLite tool reads,
//    compares and sorts their values as numbers); a real number literal with more than 15
//    significant digits (more than a double holds) is passed as the bytes of its text (X'..'), which
//    the engine stores as they are, so that no digit is lost;
//  - SqliteDecimalTexts, for files made before: DECIMAL and NUMERIC columns in CREATE TABLE / ALTER
//    TABLE ... ADD are declared "DECIMAL TEXT" with the NV_DECIMAL collation (decimal texts compared
//    as numbers), and such a literal is passed as a quoted text, as those files hold them;
//  - quoted texts ('..', "..") and bracketed names ([..]) are copied unchanged.
// PostgreSQL:
//  - left(x, n), right(x, n), mid(x, s[, n]) work on CAST(x AS text) (mid as substr);
//  - whole numbers compared with something or listed in IN (...) become quoted literals (the server
//    then reads them as the other side's type, so a text column compares with 5 as Jet's does);
//  - [names] become "names" in lower case (the server's folding); ? markers become $1, $2, ...;
//  - COLLATE NOCASE is dropped; Jet column types in CREATE/ALTER TABLE become the server's;
//  - SQLite's rowid becomes ctid, and its char(a, b, ...) becomes (chr(a) || chr(b) || ...) (a CHAR(n)
//    type stays).
#include <cstdint>
#include <string>
#include <vector>

// A statement cut into tokens; blanks and comments are tokens too, so the texts joined give it back.
struct SqlToken {
    enum Kind { Blank, Word, String, Name, Number, Date, Param, Punct };
    Kind kind;
    std::string text;                // as written ('..' and "..", [..], #..# with their delimiters)
    bool Is(const char* word) const; // a word equal to `word` without regard to case
};
// False and `error` for an unterminated quote, name, comment or date literal.
bool TokenizeSql(const std::string& sql, std::vector<SqlToken>& out, std::string& error);

// The engines the statements are rewritten for.
// SqliteDecimalTexts: a SQLite file whose DECIMAL columns were declared as decimal texts with the
// NV_DECIMAL collation (files made before DECIMAL columns held numbers); it keeps that form.
enum class SqlDialect { Sqlite, SqliteDecimalTexts, Postgres };

// Returns false and sets `error` for a bad date literal, an unterminated quote, a second statement or
// a TOP that is not a whole number of rows. The first form is for SQLite.
bool RewriteJetSql(const std::string& sql, std::string& out, std::string& error);
bool RewriteJetSql(const std::string& sql, SqlDialect dialect, std::string& out, std::string& error);
// What a SELECT statement reads, when each of its rows is one row of one table: SELECT [ALL]
// [TOP n] <list> FROM <table> [[AS] <alias>] [WHERE ...] [ORDER BY ...] [LIMIT ...], with no join,
// DISTINCT, GROUP BY, HAVING, aggregate, set operation or subquery as its source.
struct SqlSingleTable {
    bool single = false;
    std::string table;          // as written ("ITEMS", "[PLU DATA]", "main.T")
    std::string qualifier;      // the alias, or the table as written: what qualifies its columns
    std::size_t fromOffset = 0; // where the FROM keyword begins in the text
};
SqlSingleTable AnalyseSelect(const std::string& sql);
// A name ("PLU DATA", "[PLU DATA]", "\"PLU DATA\"", "main.T") without its quotes or brackets and
// without a schema in front.
std::string UnquoteSqlName(const std::string& name);
// A name exactly as given, in double quotes (quotes inside doubled).
std::string QuoteExactName(const std::string& name);

// The text of a Jet date literal (without the '#') as "YYYY-MM-DD HH:MM:SS"; false when invalid.
bool ParseJetDate(const std::string& literal, std::string& isoText);
// A table or column name, plain ("PLU_DATA") or bracketed ("[PLU DATA]", blanks around it ignored),
// as a quoted SQLite name.
std::string QuoteSqlName(const std::string& name);

// The variant type for a declared column type ("TEXT(50)", "LONG", "DATETIME", ...);
// VT_EMPTY when the declared type is empty or unknown (then the stored value decides).
std::uint16_t VarTypeFromDeclType(const std::string& declType);
// The provider data type code (adVarWChar, adInteger, ...) and defined size for a declared type.
int AdoTypeFromDeclType(const std::string& declType, long* definedSize);
