#pragma once
// Column types of the schema files and their type classes.
//
// The schema files name a small set of SQLite declared types that the ADO layer maps to variant
// types: INTEGER, SMALLINT, TINYINT, BIGINT, REAL, DOUBLE, TEXT, VARCHAR(n), DATETIME, BIT, BLOB.
// Two declared types of the same class (INTEGER and SMALLINT, VARCHAR(20) and VARCHAR(50)) count as
// equal when a database is compared with its schema; another class is a difference.
#include <string>
#include <string_view>

enum class SchemaTypeClass { Integer, Boolean, Real, Text, DateTime, Binary };

// Lower-case name of a class for messages ("integer", "text", ...).
const char* SchemaTypeClassName(SchemaTypeClass cls);

// Reads a type token of a schema file (any case). On success `canonical` is the declared type to
// create the column with (upper case, "VARCHAR(28)") and `cls` its class; on failure `error` says why.
bool ParseSchemaType(std::string_view token, std::string& canonical, SchemaTypeClass& cls,
                     std::string& error);

// Class of a declared type found in a database (what PRAGMA table_info reports). Accepts every type
// the schema files use and the other spellings an existing database may carry (LONG, MEMO, YESNO,
// DOUBLE PRECISION, ...); anything else follows SQLite's affinity rules, an empty type is Binary.
SchemaTypeClass ClassOfDeclaredType(std::string_view declared);
