#pragma once
// The texts of received files as the database takes them: a file is read in the country's code page
// unless it is valid UTF-8 as a whole, and each text is held to the width of the column it goes to
// (VARCHAR(n) of config/VrkSchema.txt, n characters, as a database server counts them), cut on a
// character boundary. Functions of explicit inputs, so that tests give them tables.
#include "common/scheduler/job/JobPlatform.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace receivedtext {

// VARCHAR widths in characters by table and column, the names in upper case (the schema file's,
// as JobPlatform::columnWidths reads them).
using ColumnWidths = JobColumnWidths;

// The width of a column; 0 when it is no VARCHAR column the table knows.
std::size_t WidthOf(const ColumnWidths& widths, const std::string& table, const std::string& column);

// Rows of a file in UTF-8: left as they are when they are valid UTF-8 together, else decoded from
// `codePage`. True when they were decoded.
bool DecodeRows(std::vector<std::string>& rows, int codePage);

// Cuts a UTF-8 text to at most `characters` characters; true when it was longer.
bool CutToCharacters(std::string& text, std::size_t characters);

// Where a field of a received row goes: its table and column ("" for none), by the row's kind and
// the field's place, as the fixed statements of the import store it.
std::pair<std::string, std::string> ColumnOfField(int kind, std::size_t field);

// Holds each field of a row of `kind` to its column's width; `said` gets one text per field cut
// ("field 4 (PLU_DATA.ID010) cut to 100 characters"). `columnOf` overrides ColumnOfField (import
// mode 1, where a row layout names the columns) when set.
void HoldToWidths(std::vector<std::string>& fields, int kind, const ColumnWidths& widths,
                  const std::function<std::pair<std::string, std::string>(std::size_t)>& columnOf,
                  std::vector<std::string>& said);

} // namespace receivedtext
