#pragma once
// The Jet forms the system's statements use, on SQLite:
//  - #date# literals become quoted texts "YYYY-MM-DD HH:MM:SS" (zero-padded; "#m/d/y#" read US-style);
//  - left(), right() become the registered functions nv_left(), nv_right() (LEFT and RIGHT are
//    SQLite keywords); mid() is registered under its own name;
//  - one trailing ';' (with blanks) is dropped; any other text after it is refused.
// Quoted texts ('..', "..") and bracketed names ([..]) are copied unchanged.
#include <cstdint>
#include <string>

// Returns false and sets `error` for a bad date literal, an unterminated quote or a second statement.
bool RewriteJetSql(const std::string& sql, std::string& out, std::string& error);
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
