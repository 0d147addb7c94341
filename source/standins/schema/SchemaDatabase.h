#pragma once
// A SQLite database file seen through its schema: open (never creating it by accident), read its
// tables and columns, add what a schema file names and it lacks, run a data script. All of it goes
// through the database classes (common/ado), as every database file access of the programs does.
// Not copyable; closes on destruction. Not thread-safe: one user at a time.
#include "standins/schema/Schema.h"

#include <memory>
#include <string>

class AdoConnection;

class CSchemaDatabase {
public:
    CSchemaDatabase();
    ~CSchemaDatabase();
    CSchemaDatabase(const CSchemaDatabase&) = delete;
    CSchemaDatabase& operator=(const CSchemaDatabase&) = delete;

    // Opens an existing database file (a POSIX path) for reading and writing. A missing file is an
    // error and is not created; a file that is not a SQLite database (an empty file among them) is
    // an error. Closes any
    // database this object had open first.
    bool Open(const std::string& path, std::string& error);
    // Creates a new, empty database file; an existing file at the path is an error.
    bool Create(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const;
    const std::string& GetPath() const { return m_strPath; }

    // The user tables of the open database and their columns with their declared types.
    bool ReadSchema(CSchema& out, std::string& error) const;

    // Brings the database to `wanted` by adding what it lacks: CREATE TABLE for a missing table,
    // ALTER TABLE ADD COLUMN for a missing column (new columns are NULL in existing rows). Nothing
    // is ever dropped, renamed or retyped; a column of another type class stays as it is. All in
    // one transaction: on failure nothing is changed.
    bool AddMissing(const CSchema& wanted, std::string& error);

    // Runs a script of SQL statements in one transaction (all or nothing). An error names
    // `scriptName` and the line where the failing statement starts.
    bool ExecuteScript(const std::string& sql, const std::string& scriptName, std::string& error);

    // "CREATE TABLE \"T\" (\"A\" INTEGER, \"B\" VARCHAR(20) COLLATE NOCASE)": text columns compare
    // without regard to case, as the programs expect of their databases.
    static std::string CreateTableSql(const CSchemaTable& table);
    static std::string ColumnSql(const CSchemaColumn& column);

private:
    bool Exec(const std::string& sql, std::string& error);

    std::unique_ptr<AdoConnection> m_conn;
    std::string m_strPath;
};
