#pragma once
// The tables and columns of a database, as a schema file describes them or as they are found in a
// database file, and the comparison of the two. Names compare without regard to case.
#include "standins/schema/SchemaType.h"

#include <string>
#include <vector>

struct CSchemaColumn {
    std::string m_strName;
    std::string m_strType; // declared type, "VARCHAR(28)"
    SchemaTypeClass m_eClass = SchemaTypeClass::Integer;
    int m_nLine = 0; // line in the schema file, 0 when read from a database
};

struct CSchemaTable {
    std::string m_strName;
    std::vector<CSchemaColumn> m_columns;
    int m_nLine = 0;

    const CSchemaColumn* FindColumn(const std::string& name) const;
};

// One way in which a database falls short of its schema file.
struct CSchemaDifference {
    enum class Kind { MissingTable, MissingColumn, TypeClass };
    Kind m_eKind = Kind::MissingTable;
    std::string m_strTable;
    std::string m_strColumn; // empty for MissingTable
    std::string m_strWanted; // declared type in the schema file (TypeClass)
    std::string m_strFound;  // declared type in the database (TypeClass)

    // "table PLU_DATA is missing", "column PLU_DATA.ID120 is missing",
    // "column PLU_DATA.ID010 is integer (INTEGER) in the database, text (VARCHAR(100)) in the schema".
    std::string Describe() const;
};

class CSchema {
public:
    std::vector<CSchemaTable> m_tables;

    const CSchemaTable* FindTable(const std::string& name) const;

    // What `database` lacks of this schema: tables and columns that are missing, and columns whose
    // type is of another class. Tables and columns the database has beyond the schema are not
    // differences. Empty when the database agrees.
    std::vector<CSchemaDifference> CompareWith(const CSchema& database) const;
};

// Case-insensitive (ASCII) name comparison, as the databases compare names.
bool SchemaNameEquals(const std::string& a, const std::string& b);
