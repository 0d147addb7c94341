// nv_makedb: creates a database file from a schema file and, optionally, a SQL data script; or
// brings a server database up to a schema file.
//
//   nv_makedb --schema <schema file> [--data <sql file>] --out <database file>
//   nv_makedb --schema <schema file> [--data <sql file>] --connection <PostgreSQL connection text>
//
// Used by the build to generate the template databases. The new file is written beside the output
// under a temporary name, checked against the schema and then renamed over the output, so an
// interrupted or failed run never leaves a half-made database behind. With a connection text the
// server gets the tables and columns it lacks (nothing is dropped or changed) and the data script
// runs, all in one transaction: a failure changes nothing. Exit code 0 on success, 1 on any error
// (the message names the file and line), 2 for wrong arguments.
#include "common/ado/ADODatabase.h"
#include "common/ado/AdoConnection.h"
#include "platform/Text.h"
#include "standins/schema/SchemaDatabase.h"
#include "standins/schema/SchemaFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

int Usage()
{
    std::cerr
        << "usage: nv_makedb --schema <schema file> [--data <sql file>] --out <database file>\n"
           "       nv_makedb --schema <schema file> [--data <sql file>] --connection <connection text>\n";
    return 2;
}

// The server's type for a schema file's type.
std::string ServerType(const CSchemaColumn& column)
{
    const std::string t = plat::ToUpperAscii(column.m_strType);
    if (t == "TINYINT")
        return "SMALLINT";
    if (t == "DOUBLE")
        return "DOUBLE PRECISION";
    if (t == "DATETIME")
        return "TIMESTAMP(0)";
    if (t == "BIT")
        return "BOOLEAN";
    if (t == "BLOB")
        return "BYTEA";
    return t; // INTEGER, SMALLINT, BIGINT, REAL, TEXT, VARCHAR(n)
}

// The statements of a script: split at ';' outside quoted texts and "--" comments, each with the
// line it starts on; blank statements are dropped.
std::vector<std::pair<std::string, int>> SplitScript(const std::string& script)
{
    std::vector<std::pair<std::string, int>> out;
    std::string current;
    int line = 1, start = 1;
    bool quoted = false;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (!quoted && c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
            while (i < script.size() && script[i] != '\n')
                ++i;
            if (i < script.size())
                ++line;
            current += '\n';
            continue;
        }
        if (c == '\'')
            quoted = !quoted;
        if (c == '\n')
            ++line;
        if (!quoted && c == ';') {
            if (!plat::TrimBlanks(current, " \t\r\n").empty())
                out.emplace_back(current, start);
            current.clear();
            start = line;
            continue;
        }
        if (plat::TrimBlanks(current, " \t\r\n").empty() && (c == ' ' || c == '\t' || c == '\r' || c == '\n'))
            start = line;
        current += c;
    }
    if (!plat::TrimBlanks(current, " \t\r\n").empty())
        out.emplace_back(current, start);
    return out;
}

// Brings the server database of `connection` to the schema and runs the script, in one transaction.
int MakeOnServer(const std::string& connection, const CSchema& schema, const std::string& script,
                 const std::string& scriptName)
{
    if (ParseConnectionText(connection).kind != AdoConnectionText::PostgreSql) {
        std::cerr
            << "nv_makedb: --connection takes a PostgreSQL connection text (a database file is made with "
               "--out)\n";
        return 2;
    }
    CADODatabase db(false);
    if (!db.Open(connection)) {
        std::cerr << "nv_makedb: " << MaskConnectionPasswords(db.GetLastErrorString()) << "\n";
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> statements; // statement, where it comes from
    for (const CSchemaTable& table : schema.m_tables) {
        std::string create = "CREATE TABLE IF NOT EXISTS " + table.m_strName + " (";
        for (std::size_t i = 0; i < table.m_columns.size(); ++i)
            create += (i ? ", " : "") + table.m_columns[i].m_strName + " " + ServerType(table.m_columns[i]);
        statements.emplace_back(create + ")", "table " + table.m_strName);
        for (const CSchemaColumn& column : table.m_columns)
            statements.emplace_back("ALTER TABLE " + table.m_strName + " ADD COLUMN IF NOT EXISTS " +
                                        column.m_strName + " " + ServerType(column),
                                    "column " + table.m_strName + "." + column.m_strName);
    }
    for (const auto& [text, line] : SplitScript(script))
        statements.emplace_back(text, scriptName + ":" + std::to_string(line));
    try {
        db.BeginTrans();
        for (const auto& [text, where] : statements) {
            if (!db.Execute(text)) {
                const std::string why = db.GetLastErrorDescription();
                db.RollbackTrans();
                std::cerr << "nv_makedb: " << where << ": " << why << "\n";
                return 1;
            }
        }
        db.CommitTrans();
        db.Close();
    } catch (const CADOException& e) {
        std::cerr << "nv_makedb: " << e.GetErrorMessage() << "\n";
        return 1;
    }
    return 0;
}

int Fail(const std::string& message, const fs::path& temp)
{
    std::error_code ec;
    if (!temp.empty())
        fs::remove(temp, ec);
    std::cerr << "nv_makedb: " << message << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string schemaPath, dataPath, outPath, connection;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (arg == "--schema")
            schemaPath = argv[++i];
        else if (arg == "--data")
            dataPath = argv[++i];
        else if (arg == "--out")
            outPath = argv[++i];
        else if (arg == "--connection")
            connection = argv[++i];
        else
            return Usage();
    }
    if (schemaPath.empty() || outPath.empty() == connection.empty())
        return Usage();

    const fs::path out(outPath);
    const fs::path temp = outPath.empty() ? fs::path() : fs::path(out.string() + ".tmp");
    std::error_code ec;
    if (!temp.empty())
        fs::remove(temp, ec);

    CSchema schema;
    std::string error;
    if (!CSchemaFile::Load(schemaPath, schema, error))
        return Fail(error, temp);

    std::string script;
    if (!dataPath.empty()) {
        std::ifstream in(dataPath, std::ios::binary);
        if (!in || !fs::is_regular_file(dataPath, ec))
            return Fail(dataPath + ": cannot open the data script", temp);
        std::ostringstream buf;
        buf << in.rdbuf();
        script = buf.str();
    }
    if (!connection.empty())
        return MakeOnServer(connection, schema, script, dataPath);

    if (out.has_parent_path())
        fs::create_directories(out.parent_path(), ec);
    {
        CSchemaDatabase db;
        if (!db.Create(temp.string(), error) || !db.AddMissing(schema, error))
            return Fail(error, temp);
        if (!script.empty() && !db.ExecuteScript(script, dataPath, error))
            return Fail(error, temp);
        CSchema made;
        if (!db.ReadSchema(made, error))
            return Fail(error, temp);
        const auto diffs = schema.CompareWith(made);
        if (!diffs.empty())
            return Fail(temp.string() + ": " + diffs.front().Describe(), temp);
    }
    fs::rename(temp, out, ec);
    if (ec)
        return Fail(out.string() + ": cannot replace the file: " + ec.message(), temp);
    return 0;
}
