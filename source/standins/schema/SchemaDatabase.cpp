/*
 * Opens SQLite files through the ADO-style classes, reads their catalogue into a CSchema and
 * changes them inside transactions. Open must succeed before anything is read or run; Create ends
 * in Open, so both leave the object in the same state. AddMissing reads the present schema, works
 * out the statements for what is lacking and then runs them as one unit, while ExecuteScript cuts
 * a text into statements and runs them the same way. Failures come back as false with a message,
 * and results are handed over only when complete.
 */
#include "standins/schema/SchemaDatabase.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADOException.h"
#include "common/ado/AdoConnection.h"

#include <sqlite3.h> // sqlite3_complete only: where a statement of a script ends

#include <filesystem>

namespace {

// Makes an SQL identifier: the name goes between double quotes and a quote inside it is doubled,
// so a"b becomes "a""b".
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

// Busy time-out for the start-up check: the data manager holds the same file open.
constexpr long kBusyTimeoutSeconds = 5;

// The connection text of a database file: the path quoted (with a quote it does not hold), so that
// a ';' in it stays in it.
std::string ConnectionText(const std::string& path)
{
    const char quote = path.find('"') == std::string::npos ? '"' : '\'';
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + std::string(1, quote) + path + quote + ";";
}

// Prefers the description of a database exception when it has one; other exceptions, and those
// with an empty description, give what().
std::string Why(const std::exception& e)
{
    if (const auto* ado = dynamic_cast<const CADOException*>(&e); ado && !ado->GetDescription().empty())
        return ado->GetDescription();
    return e.what();
}

// True when the text holds nothing but blanks, ';' and comments ("-- ..." to the line end, "/* */").
bool OnlyComments(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';') {
            ++i;
        } else if (text.compare(i, 2, "--") == 0) {
            const std::size_t eol = text.find('\n', i);
            i = eol == std::string::npos ? text.size() : eol + 1;
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t close = text.find("*/", i + 2);
            i = close == std::string::npos ? text.size() : close + 2;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

CSchemaDatabase::CSchemaDatabase() = default;

CSchemaDatabase::~CSchemaDatabase()
{
    Close();
}

bool CSchemaDatabase::IsOpen() const
{
    return m_conn && m_conn->IsOpen();
}

void CSchemaDatabase::Close()
{
    m_conn.reset(); // closes; an open transaction is rolled back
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
    // An empty file would be taken for a new database, and the update would fill it with tables.
    if (const std::string problem = CADODatabase::DatabaseFileProblem(path); !problem.empty()) {
        error = path + ": not a database: " + problem;
        return false;
    }
    // Held locally until the trial read has succeeded. On failure it is destroyed here, and the
    // object stays closed with an empty path.
    auto conn = std::make_unique<AdoConnection>();
    try {
        conn->Open(ConnectionText(path), kBusyTimeoutSeconds);
        // Reading the catalogue tells a database from a damaged file.
        auto st = conn->Backend().Prepare("SELECT count(*) FROM sqlite_master", false);
        st->Step();
    } catch (const std::exception& e) {
        error = path + ": cannot open the database: " + Why(e);
        return false;
    }
    m_conn = std::move(conn);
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
    if (!CADODatabase::CreateDatabaseFile(path, error))
        return false;
    return Open(path, error);
}

// Needs an open connection, since m_conn is used without a check; the callers make sure of it
// first. The error text is written only on failure.
bool CSchemaDatabase::Exec(const std::string& sql, std::string& error)
{
    try {
        m_conn->Backend().Run(sql);
        return true;
    } catch (const std::exception& e) {
        error = Why(e);
        return false;
    }
}

bool CSchemaDatabase::ReadSchema(CSchema& out, std::string& error) const
{
    if (!IsOpen()) {
        error = "no database is open";
        return false;
    }
    // Filled locally and moved to out at the very end, so a failure half-way leaves the caller's
    // schema untouched.
    CSchema schema;
    AdoBackend& db = m_conn->Backend();
    try {
        // In LIKE a bare '_' matches any character, so it is escaped: sqlite_sequence is left out,
        // but a user table named sqliteX is still listed.
        auto st = db.Prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                             "'sqlite\\_%' ESCAPE '\\' ORDER BY rowid",
                             false);
        while (st->Step()) {
            CSchemaTable table;
            table.m_strName = std::string(st->Text(0));
            schema.m_tables.push_back(std::move(table));
        }
    } catch (const std::exception& e) {
        error = m_strPath + ": cannot read the tables: " + Why(e);
        return false;
    }
    for (CSchemaTable& table : schema.m_tables) {
        try {
            auto st = db.Prepare("SELECT name, type FROM pragma_table_info(?1)", false);
            st->Bind(1, Variant::Text(table.m_strName));
            while (st->Step()) {
                CSchemaColumn column;
                column.m_strName = std::string(st->Text(0));
                column.m_strType = std::string(st->Text(1));
                column.m_eClass = ClassOfDeclaredType(column.m_strType);
                table.m_columns.push_back(std::move(column));
            }
        } catch (const std::exception& e) {
            error = m_strPath + ": cannot read the columns of " + table.m_strName + ": " + Why(e);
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

// The table needs at least one column, as SQLite refuses an empty list. CSchemaFile::Parse keeps
// that rule for schemas read from files.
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
    // All statements are worked out before the transaction starts. With T(A) present and T(A, B
    // INTEGER) wanted, the list holds just ALTER TABLE "T" ADD COLUMN "B" INTEGER.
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
    // Nothing is lacking, so no transaction is started and no write lock is taken.
    if (statements.empty())
        return true;
    std::string why;
    // IMMEDIATE takes the write lock now, so a competing writer shows up here and not midway
    // through the statements.
    if (!Exec("BEGIN IMMEDIATE", why)) {
        error = m_strPath + ": cannot start the update: " + why;
        return false;
    }
    for (const std::string& sql : statements) {
        if (!Exec(sql, why)) {
            error = m_strPath + ": " + why + " (in: " + sql + ")";
            // The outcome of the rollback goes to its own string, so that it cannot replace the
            // message about the statement that failed.
            std::string ignored;
            Exec("ROLLBACK", ignored);
            return false;
        }
    }
    // A COMMIT that fails, on a busy file for example, can leave the transaction open, hence the
    // rollback below.
    if (!Exec("COMMIT", why)) {
        error = m_strPath + ": cannot commit the update: " + why;
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return true;
}

// The script must not hold its own BEGIN or COMMIT: SQLite refuses a nested BEGIN, and a COMMIT
// would end the surrounding transaction early.
bool CSchemaDatabase::ExecuteScript(const std::string& sql, const std::string& scriptName, std::string& error)
{
    if (!IsOpen()) {
        error = "no database is open";
        return false;
    }
    std::string why;
    if (!Exec("BEGIN IMMEDIATE", why)) {
        error = scriptName + ": cannot start: " + why;
        return false;
    }
    // Statement after statement: each ends at the first ';' after which the text read so far is a
    // complete statement (a ';' inside quotes, comments or a trigger body does not end it).
    std::size_t pos = 0;
    int line = 1;
    // How far newlines have been counted; it only moves forward, so each character is counted
    // once. In "A;\n\nB;" the second statement starts at offset 4, two newlines are behind it, and
    // line is 3.
    std::size_t counted = 0;
    while (pos < sql.size()) {
        std::size_t start = sql.find_first_not_of(" \t\r\n", pos);
        if (start == std::string::npos)
            break;
        for (; counted < start; ++counted)
            line += sql[counted] == '\n';
        std::size_t end = start;
        std::string statement;
        // Grows the statement one ';' at a time. For INSERT INTO T VALUES('a;b'); the first ';'
        // leaves an open quote, so the search goes on to the last one. Without a further ';' the
        // rest of the text is taken as it is.
        for (;;) {
            const std::size_t semi = sql.find(';', end);
            end = semi == std::string::npos ? sql.size() : semi + 1;
            statement = sql.substr(start, end - start);
            if (semi == std::string::npos || sqlite3_complete(statement.c_str()))
                break;
        }
        // Moved on before the statement runs, so the continue in the handler goes to the next
        // statement and does not repeat this one.
        pos = end;
        try {
            // Stepped to the end so that the statement takes full effect; rows it returns are
            // discarded.
            auto st = m_conn->Backend().Prepare(statement, false);
            while (st->Step()) {
            }
        } catch (const std::exception& e) {
            // Blanks or comments after the last statement are not a statement.
            if (OnlyComments(statement))
                continue;
            error = scriptName + ":" + std::to_string(line) + ": " + Why(e);
            std::string ignored;
            Exec("ROLLBACK", ignored);
            return false;
        }
    }
    if (!Exec("COMMIT", why)) {
        error = scriptName + ": cannot commit: " + why;
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return true;
}
