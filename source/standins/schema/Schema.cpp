/*
 * Compares two schemas held in memory and words the differences for people. CompareWith walks the
 * wanted tables, looks up each one and its columns in the other schema by linear search, and
 * records what is absent or of another type class. The result follows the order of the wanted
 * schema, and Describe turns an entry into one line of text. All name lookups go through
 * SchemaNameEquals, so both sides treat letter case alike.
 */
#include "standins/schema/Schema.h"

#include "platform/Text.h"

bool SchemaNameEquals(const std::string& a, const std::string& b)
{
    return plat::EqualsNoCase(a, b);
}

const CSchemaColumn* CSchemaTable::FindColumn(const std::string& name) const
{
    for (const CSchemaColumn& c : m_columns) {
        if (SchemaNameEquals(c.m_strName, name))
            return &c;
    }
    return nullptr;
}

const CSchemaTable* CSchema::FindTable(const std::string& name) const
{
    for (const CSchemaTable& t : m_tables) {
        if (SchemaNameEquals(t.m_strName, name))
            return &t;
    }
    return nullptr;
}

std::string CSchemaDifference::Describe() const
{
    switch (m_eKind) {
    case Kind::MissingTable:
        return "table " + m_strTable + " is missing";
    case Kind::MissingColumn:
        return "column " + m_strTable + "." + m_strColumn + " is missing";
    case Kind::TypeClass:
        return "column " + m_strTable + "." + m_strColumn + " is " +
               SchemaTypeClassName(ClassOfDeclaredType(m_strFound)) + " (" + m_strFound +
               ") in the database, " + SchemaTypeClassName(ClassOfDeclaredType(m_strWanted)) + " (" +
               m_strWanted + ") in the schema";
    }
    // Reached only when m_eKind holds a value outside the enumeration.
    return {};
}

std::vector<CSchemaDifference> CSchema::CompareWith(const CSchema& database) const
{
    std::vector<CSchemaDifference> out;
    for (const CSchemaTable& want : m_tables) {
        const CSchemaTable* have = database.FindTable(want.m_strName);
        if (!have) {
            CSchemaDifference d;
            d.m_eKind = CSchemaDifference::Kind::MissingTable;
            d.m_strTable = want.m_strName;
            out.push_back(std::move(d));
            // A missing table is one difference; its columns are not listed as well.
            continue;
        }
        for (const CSchemaColumn& wc : want.m_columns) {
            const CSchemaColumn* hc = have->FindColumn(wc.m_strName);
            if (!hc) {
                CSchemaDifference d;
                d.m_eKind = CSchemaDifference::Kind::MissingColumn;
                d.m_strTable = want.m_strName;
                d.m_strColumn = wc.m_strName;
                out.push_back(std::move(d));
            } else if (ClassOfDeclaredType(hc->m_strType) != wc.m_eClass) {
                // Only the class counts, but both declared types are kept for the message: INTEGER
                // found where VARCHAR(100) is wanted gives one TypeClass entry holding both texts.
                CSchemaDifference d;
                d.m_eKind = CSchemaDifference::Kind::TypeClass;
                d.m_strTable = want.m_strName;
                d.m_strColumn = wc.m_strName;
                d.m_strWanted = wc.m_strType;
                d.m_strFound = hc->m_strType;
                out.push_back(std::move(d));
            }
        }
    }
    return out;
}
