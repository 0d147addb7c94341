/*
 * Turns a schema text into a CSchema, line by line: a TABLE line opens a table and the lines after
 * it add columns to that table. Load reads the file and hands its text to Parse, which stops at
 * the first error with the file name and line. VarcharWidths goes through Load as well and keeps
 * only the column widths. Line numbers are stored with tables and columns so that a duplicate can
 * point to the earlier definition.
 */
#include "standins/schema/SchemaFile.h"
#include "platform/Text.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Plain ASCII ranges, so the result does not depend on the locale and bytes of accented letters
// are refused.
bool IsNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

// Empty when `name` is a valid name, else the reason.
std::string CheckName(const std::string& name)
{
    if (!IsNameStart(name[0]))
        return "'" + name + "' is not a valid name (letters, digits and '_', not starting with a digit)";
    for (char c : name) {
        if (!IsNameChar(c))
            return "'" + name + "' is not a valid name (letters, digits and '_', not starting with a digit)";
    }
    // 7 is the length of "sqlite_". The comparison ignores case, so SQLite_x is refused too;
    // SQLite keeps such names for itself.
    if (name.size() >= 7 && SchemaNameEquals(name.substr(0, 7), "sqlite_"))
        return "'" + name + "' is not a valid name (names starting with sqlite_ are reserved)";
    return {};
}

// Yields no empty tokens, however many blanks stand together or at the ends. A type written with a
// blank inside, such as VARCHAR( 28), becomes two tokens, and Parse then refuses the line.
std::vector<std::string> SplitBlanks(std::string_view line)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            out.emplace_back(line.substr(start, i - start));
    }
    return out;
}

} // namespace

bool CSchemaFile::Parse(std::string_view text, const std::string& fileName, CSchema& out, std::string& error)
{
    CSchema schema;
    int lineNo = 0;
    auto fail = [&](int line, const std::string& message) {
        error = fileName + ":" + std::to_string(line) + ": " + message;
        return false;
    };
    text.remove_prefix(plat::Utf8BomLength(text));

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Steps over the newline. After an unterminated last line this lies beyond the text and
        // ends the loop; a final newline does not produce an extra empty line.
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A '#' anywhere starts a comment. It is cut off before the check for control characters,
        // which therefore does not look inside comments.
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        for (char c : line) {
            if (c == '\0' || c == '\r' || (static_cast<unsigned char>(c) < 0x20 && c != '\t'))
                return fail(lineNo, "control character in the line");
        }
        const std::vector<std::string> tokens = SplitBlanks(line);
        if (tokens.empty())
            continue;

        // Tested before the column rules, so TABLE in any letter case cannot serve as a column
        // name.
        if (SchemaNameEquals(tokens[0], "TABLE")) {
            if (tokens.size() < 2)
                return fail(lineNo, "TABLE without a table name");
            if (tokens.size() > 2)
                return fail(lineNo, "unexpected '" + tokens[2] + "' after the table name");
            if (std::string why = CheckName(tokens[1]); !why.empty())
                return fail(lineNo, why);
            // A table can be known to be empty only when the next one starts, so the error gives
            // the line of the earlier table. The last table gets the same test after the loop.
            if (!schema.m_tables.empty() && schema.m_tables.back().m_columns.empty())
                return fail(schema.m_tables.back().m_nLine,
                            "table " + schema.m_tables.back().m_strName + " has no columns");
            if (const CSchemaTable* prev = schema.FindTable(tokens[1]))
                return fail(lineNo, "table " + tokens[1] + " is already defined on line " +
                                        std::to_string(prev->m_nLine));
            CSchemaTable table;
            table.m_strName = tokens[1];
            table.m_nLine = lineNo;
            schema.m_tables.push_back(std::move(table));
            continue;
        }

        if (schema.m_tables.empty())
            return fail(lineNo, "column '" + tokens[0] + "' before the first TABLE line");
        if (std::string why = CheckName(tokens[0]); !why.empty())
            return fail(lineNo, why);
        if (tokens.size() < 2)
            return fail(lineNo, "column " + tokens[0] + " has no type");
        if (tokens.size() > 2)
            return fail(lineNo, "unexpected '" + tokens[2] + "' after the type of column " + tokens[0]);
        CSchemaTable& table = schema.m_tables.back();
        if (const CSchemaColumn* prev = table.FindColumn(tokens[0]))
            return fail(lineNo, "column " + table.m_strName + "." + tokens[0] +
                                    " is already defined on line " + std::to_string(prev->m_nLine));
        CSchemaColumn column;
        column.m_strName = tokens[0];
        column.m_nLine = lineNo;
        std::string why;
        if (!ParseSchemaType(tokens[1], column.m_strType, column.m_eClass, why))
            return fail(lineNo, why);
        table.m_columns.push_back(std::move(column));
    }

    if (schema.m_tables.empty())
        return fail(lineNo == 0 ? 1 : lineNo, "the schema file names no table");
    if (schema.m_tables.back().m_columns.empty())
        return fail(schema.m_tables.back().m_nLine,
                    "table " + schema.m_tables.back().m_strName + " has no columns");
    // Handed over only now, so after an error the caller's schema is as it was.
    out = std::move(schema);
    error.clear();
    return true;
}

bool CSchemaFile::Load(const std::string& path, CSchema& out, std::string& error)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = path + ": the schema file does not exist";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the schema file";
        return false;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    // Looks at the input stream, not at buf: an empty file sets the fail state of buf alone, and
    // goes on to Parse, which reports that no table is named.
    if (in.bad()) {
        error = path + ": cannot read the schema file";
        return false;
    }
    return Parse(buf.str(), path, out, error);
}

// The keys are table and then column name in upper case, so lookups must use upper case too. A
// file that cannot be loaded gives an empty map, and the reason is dropped.
std::map<std::string, std::map<std::string, std::size_t>> CSchemaFile::VarcharWidths(const std::string& path)
{
    auto upper = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    std::map<std::string, std::map<std::string, std::size_t>> widths;
    CSchema schema;
    std::string error;
    if (path.empty() || !Load(path, schema, error))
        return widths;
    for (const CSchemaTable& table : schema.m_tables)
        for (const CSchemaColumn& column : table.m_columns) {
            const std::string type = upper(column.m_strType);
            if (type.rfind("VARCHAR(", 0) != 0)
                continue;
            // Skips the 8 characters of "VARCHAR(" and reads digits up to the bracket: VARCHAR(28)
            // gives 28. A width of 0 is left out, so an absent entry means that no width is known.
            const std::size_t n = std::strtoul(type.c_str() + 8, nullptr, 10);
            if (n > 0)
                widths[upper(table.m_strName)][upper(column.m_strName)] = n;
        }
    return widths;
}
