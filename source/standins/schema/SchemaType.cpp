/*
 * Turns the text of a column type into a type class, by two paths that share only the upper-casing
 * of their input. The strict path takes a fixed list plus VARCHAR(n), rewrites the type in one
 * spelling and explains a refusal in an error text. The lenient path compares whole words and
 * parts of words and ends in a default class, so it has no failure to report.
 */
#include "standins/schema/SchemaType.h"

#include "platform/Text.h"

namespace {

bool Contains(const std::string& s, const char* part)
{
    return s.find(part) != std::string::npos;
}

} // namespace

const char* SchemaTypeClassName(SchemaTypeClass cls)
{
    switch (cls) {
    case SchemaTypeClass::Integer:
        return "integer";
    case SchemaTypeClass::Boolean:
        return "boolean";
    case SchemaTypeClass::Real:
        return "real";
    case SchemaTypeClass::Text:
        return "text";
    case SchemaTypeClass::DateTime:
        return "date-time";
    case SchemaTypeClass::Binary:
        return "binary";
    }
    return "unknown";
}

bool ParseSchemaType(std::string_view token, std::string& canonical, SchemaTypeClass& cls, std::string& error)
{
    struct Plain {
        const char* name;
        SchemaTypeClass cls;
    };
    static const Plain kPlain[] = {
        {"INTEGER", SchemaTypeClass::Integer}, {"SMALLINT", SchemaTypeClass::Integer},
        {"TINYINT", SchemaTypeClass::Integer}, {"BIGINT", SchemaTypeClass::Integer},
        {"REAL", SchemaTypeClass::Real},       {"DOUBLE", SchemaTypeClass::Real},
        {"TEXT", SchemaTypeClass::Text},       {"DATETIME", SchemaTypeClass::DateTime},
        {"BIT", SchemaTypeClass::Boolean},     {"BLOB", SchemaTypeClass::Binary},
    };
    const std::string up = plat::ToUpperAscii(token);
    for (const Plain& p : kPlain) {
        if (up == p.name) {
            canonical = up;
            cls = p.cls;
            return true;
        }
    }
    // VARCHAR(n): a width of 1 to 65535 characters.
    static const std::string kVarchar = "VARCHAR(";
    // At least one character must stand between the parentheses to get in here, so VARCHAR() ends
    // as an unknown type, while VARCHAR(0) gets the message about the width.
    if (up.size() > kVarchar.size() + 1 && up.compare(0, kVarchar.size(), kVarchar) == 0 &&
        up.back() == ')') {
        const std::string digits = up.substr(kVarchar.size(), up.size() - kVarchar.size() - 1);
        // Five digits are enough for 65535 and keep std::stol far from overflow; it runs only when
        // all of them proved to be digits. The width is written back from the number, so
        // varchar(028) becomes VARCHAR(28).
        bool ok = !digits.empty() && digits.size() <= 5;
        for (char c : digits)
            ok = ok && c >= '0' && c <= '9';
        const long width = ok ? std::stol(digits) : 0;
        if (ok && width >= 1 && width <= 65535) {
            canonical = "VARCHAR(" + std::to_string(width) + ")";
            cls = SchemaTypeClass::Text;
            return true;
        }
        error = "VARCHAR width must be a number from 1 to 65535 in '" + std::string(token) + "'";
        return false;
    }
    error =
        "unknown column type '" + std::string(token) +
        "' (use INTEGER, SMALLINT, TINYINT, BIGINT, REAL, DOUBLE, TEXT, VARCHAR(n), DATETIME, BIT or BLOB)";
    return false;
}

SchemaTypeClass ClassOfDeclaredType(std::string_view declared)
{
    const std::string up = plat::ToUpperAscii(declared);
    if (up.empty())
        return SchemaTypeClass::Binary;
    if (Contains(up, "DATE") || Contains(up, "TIME"))
        return SchemaTypeClass::DateTime;
    if (up == "BIT" || Contains(up, "BOOL") || up == "YESNO" || up == "LOGICAL")
        return SchemaTypeClass::Boolean;
    // The first test that matches decides, so a type holding both INT and CHAR is Integer. LONG
    // counts only as the whole word, which lets LONGTEXT go on to the text test below.
    if (Contains(up, "INT") || up == "BYTE" || up == "SHORT" || up == "LONG" || up == "COUNTER" ||
        up == "AUTOINCREMENT")
        return SchemaTypeClass::Integer;
    if (Contains(up, "CHAR") || Contains(up, "CLOB") || Contains(up, "TEXT") || up == "MEMO" ||
        up == "NOTE" || up == "STRING" || up == "ALPHANUMERIC")
        return SchemaTypeClass::Text;
    if (Contains(up, "BLOB") || Contains(up, "BINARY") || Contains(up, "OLEOBJECT") || up == "IMAGE" ||
        up == "GENERAL")
        return SchemaTypeClass::Binary;
    // REAL, DOUBLE, FLOAT, SINGLE, NUMERIC, DECIMAL, CURRENCY, MONEY and everything else with
    // numeric affinity.
    return SchemaTypeClass::Real;
}
