#include "standins/schema/SchemaDatabase.h"

#include <sqlite3.h>

#include <filesystem>

namespace {

std::string Quote(const std::string& name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

std::string SqliteMessage(sqlite3* db)
{
    return db ? sqlite3_errmsg(db) : "out of memory";
}

// Sets `error` ("<path>: <what>: <engine message>"), closes the handle and gives false.
bool CloseWithError(sqlite3* db, const std::string& path, const char* what, std::string& error)
{
    error = path + ": " + what + ": " + SqliteMessage(db);
    sqlite3_close_v2(db);
    return false;
}

// Busy time-out for the start-up check: the data manager holds the same file open.
constexpr int kBusyTimeoutMs = 5000;

} // namespace

CSchemaDatabase::~CSchemaDatabase()
{
    Close();
}

void CSchemaDatabase::Close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_strPath.clear();
}

bool CSchemaDatabase::Open(const std::string& path, std::string& error)
{
    Close();
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        error = path + ": the database file does not exist";
        return false;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK)
        return CloseWithError(db, path, "cannot open the database", error);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Opening is lazy in SQLite; reading the catalogue tells a database from any other file.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return CloseWithError(db, path, "not a database", error);
    m_db = db;
    m_strPath = path;
    return true;
}

bool CSchemaDatabase::Create(const std::string& path, std::string& error)
{
    Close();
    std::error_code ec;
    if (path.empty() || std::filesystem::exists(path, ec)) {
        error = path + ": the file exists already";
        return false;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK)
        return CloseWithError(db, path, "cannot create the database", error);
    m_db = db;
    m_strPath = path;
    return true;
}

bool CSchemaDatabase::Exec(const std::string& sql, std::string& error)
{
    char* msg = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        error = msg ? msg : SqliteMessage(m_db);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

bool CSchemaDatabase::ReadSchema(CSchema& out, std::string& error) const
{
    if (!m_db) {
        error = "no database is open";
        return false;
    }
    CSchema schema;
    sqlite3_stmt* st = nullptr;
    const char* kTables =
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "ORDER BY rowid";
    if (sqlite3_prepare_v2(m_db, kTables, -1, &st, nullptr) != SQLITE_OK) {
        error = m_strPath + ": cannot read the tables: " + SqliteMessage(m_db);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        CSchemaTable table;
        const unsigned char* name = sqlite3_column_text(st, 0);
        table.m_strName = name ? reinterpret_cast<const char*>(name) : "";
        schema.m_tables.push_back(std::move(table));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        error = m_strPath + ": cannot read the tables: " + SqliteMessage(m_db);
        return false;
    }
    for (CSchemaTable& table : schema.m_tables) {
        if (sqlite3_prepare_v2(m_db, "SELECT name, type FROM pragma_table_info(?1)", -1, &st, nullptr) !=
            SQLITE_OK) {
            error = m_strPath + ": cannot read the columns: " + SqliteMessage(m_db);
            return false;
        }
        sqlite3_bind_text(st, 1, table.m_strName.c_str(), -1, SQLITE_TRANSIENT);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            CSchemaColumn column;
            const unsigned char* name = sqlite3_column_text(st, 0);
            const unsigned char* type = sqlite3_column_text(st, 1);
            column.m_strName = name ? reinterpret_cast<const char*>(name) : "";
            column.m_strType = type ? reinterpret_cast<const char*>(type) : "";
            column.m_eClass = ClassOfDeclaredType(column.m_strType);
            table.m_columns.push_back(std::move(column));
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            error =
                m_strPath + ": cannot read the columns of " + table.m_strName + ": " + SqliteMessage(m_db);
            return false;
        }
    }
    out = std::move(schema);
    return true;
}

std::string CSchemaDatabase::ColumnSql(const CSchemaColumn& column)
{
    std::string sql = Quote(column.m_strName) + " " + column.m_strType;
    if (column.m_eClass == SchemaTypeClass::Text)
        sql += " COLLATE NOCASE";
    return sql;
}

std::string CSchemaDatabase::CreateTableSql(const CSchemaTable& table)
{
    std::string sql = "CREATE TABLE " + Quote(table.m_strName) + " (";
    for (std::size_t i = 0; i < table.m_columns.size(); ++i) {
        if (i)
            sql += ", ";
        sql += ColumnSql(table.m_columns[i]);
    }
    return sql + ")";
}

bool CSchemaDatabase::AddMissing(const CSchema& wanted, std::string& error)
{
    CSchema have;
    if (!ReadSchema(have, error))
        return false;
    std::vector<std::string> statements;
    for (const CSchemaTable& table : wanted.m_tables) {
        const CSchemaTable* existing = have.FindTable(table.m_strName);
        if (!existing) {
            statements.push_back(CreateTableSql(table));
            continue;
        }
        for (const CSchemaColumn& column : table.m_columns) {
            if (!existing->FindColumn(column.m_strName))
                statements.push_back("ALTER TABLE " + Quote(existing->m_strName) + " ADD COLUMN " +
                                     ColumnSql(column));
        }
    }
    if (statements.empty())
        return true;
    std::string why;
    if (!Exec("BEGIN IMMEDIATE", why)) {
        error = m_strPath + ": cannot start the update: " + why;
        return false;
    }
    for (const std::string& sql : statements) {
        if (!Exec(sql, why)) {
            error = m_strPath + ": " + why + " (in: " + sql + ")";
            std::string ignored;
            Exec("ROLLBACK", ignored);
            return false;
        }
    }
    if (!Exec("COMMIT", why)) {
        error = m_strPath + ": cannot commit the update: " + why;
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return true;
}

bool CSchemaDatabase::ExecuteScript(const std::string& sql, const std::string& scriptName, std::string& error)
{
    if (!m_db) {
        error = "no database is open";
        return false;
    }
    std::string why;
    if (!Exec("BEGIN IMMEDIATE", why)) {
        error = scriptName + ": cannot start: " + why;
        return false;
    }
    const char* counted = sql.c_str();
    const char* tail = counted;
    int line = 1;
    while (*tail) {
        // Line of the first non-blank character of the statement, for the error message.
        const char* start = tail;
        while (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n')
            ++start;
        for (; counted < start; ++counted)
            line += (*counted == '\n');
        sqlite3_stmt* st = nullptr;
        const char* next = nullptr;
        int rc = sqlite3_prepare_v2(m_db, tail, -1, &st, &next);
        if (rc == SQLITE_OK && st) {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            }
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        if (rc != SQLITE_OK) {
            error = scriptName + ":" + std::to_string(line) + ": " + SqliteMessage(m_db);
            sqlite3_finalize(st);
            std::string ignored;
            Exec("ROLLBACK", ignored);
            return false;
        }
        sqlite3_finalize(st);
        if (!next || next == tail)
            break;
        tail = next;
    }
    if (!Exec("COMMIT", why)) {
        error = scriptName + ": cannot commit: " + why;
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return true;
}
