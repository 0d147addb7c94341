#pragma once
// Reader of the schema text files (config/VrkSchema.txt, config/VrkSchema_Report.txt).
//
// Format, one item per line:
//   TABLE <name>       starts a table; its columns follow until the next TABLE line
//   <name> <type>      a column of the current table (indentation is optional)
// Blank lines are ignored, and so is everything from a '#' to the end of the line. Keywords and
// types are read without regard to case. Names are letters, digits and '_' and do not start with a
// digit or "sqlite_"; a table name appears once per file and a column name once per table (names
// compare without regard to case). A table has at least one column, a file at least one table.
// Types: see SchemaType.h. A UTF-8 byte-order mark and CR LF line ends are accepted.
//
// Errors name the file and the line: "VrkSchema.txt:12: unknown column type 'NUMBER' ...".
#include "standins/schema/Schema.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

class CSchemaFile {
public:
    // Parses schema text. `fileName` is only used in error messages. Pure: no I/O.
    static bool Parse(std::string_view text, const std::string& fileName, CSchema& out, std::string& error);
    // Reads and parses a schema file (a POSIX path). A missing or unreadable file is an error.
    static bool Load(const std::string& path, CSchema& out, std::string& error);
    // The widths n of the VARCHAR(n) columns of a schema file, by table and column (the names in
    // upper case); empty when the file does not read.
    static std::map<std::string, std::map<std::string, std::size_t>> VarcharWidths(const std::string& path);
};
